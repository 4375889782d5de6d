// The back-end registry: built-in back ends, plug-in back ends and their adapters.
#include "compiler/driver/mod_back12.h"

#include "base/hal/ospath.h"
#include "base/log/log.h"
#include "compiler/back_cpp/back_cpp.h"
#include "compiler/back_fx/back_fx.h"
#include "compiler/back_gl/back_gl.h"
#include "compiler/driver/compiler_options.h"
#include "compiler/driver/mod_compiler.h"

#include <cstring>
#include <unistd.h>

namespace QV {
namespace BACK12 {

// Keeps the compiler's list of back ends and hands each generate request to the first one whose
// language name matches. The list fills in two ways: the first request enters the built-in
// generators and the plug-ins loaded so far, and a library load runs the plug-in pass again at
// once. Plug-in generators enter through an adapter that holds one plug-in reference, and their
// results are wrapped in shader adapters that copy the code text and keep the plug-in's shader
// until they go. The references tie the order down: adapters must go while the plug-in module is
// still held.
Mod_back12* mod_back12 = nullptr;

const char* const Mod_back12::PLUGIN_TYPE = Code_generator12_plugin::PLUGIN_TYPE;

namespace {

// The longest program path read from /proc.
const size_t PROGRAM_PATH_LIMIT = 2048;

void log_no_plugin_module()
{
    if (LOG::mod_log)
        LOG::mod_log->error(SYSTEM::M_COMP, LOG::ILogger::COMP, 12, "No plugin module");
}

// The directory of the running program; empty when it cannot be told. The working directory
// is no fallback: whoever controls it would choose the code the compiler runs.
std::string program_directory()
{
    // readlink writes no terminator, so one byte of the buffer is held back for the zero set
    // below.
    char buffer[PROGRAM_PATH_LIMIT];
    const std::string link = "/proc/" + std::to_string(getpid()) + "/exe";
    const ssize_t length = readlink(link.c_str(), buffer, sizeof buffer - 1);
    if (length <= 0)
        return std::string();
    buffer[length] = '\0';
    return HAL::Ospath::dirname(buffer);
}

// A library name names a file inside the searched directories only.
bool is_bare_library_name(const std::string& name)
{
    // With "/" refused, the name cannot leave the directory it is appended to; "..", refused
    // anywhere, also rules out a name such as "a..b".
    return !name.empty() && name.find('/') == std::string::npos &&
           name.find("..") == std::string::npos;
}

// The text of one part of a plug-in's result, or null when the part has none.
bool copy_part(VSDK::IGenerated_shader* shader, int index, std::string& code)
{
    // A negative size means the part is absent, while size 0 is a present but empty part. For size
    // 5 the buffer has 6 bytes and the shader is told 6.
    const int size = shader->get_source_code_size(index);
    if (size < 0)
        return false;
    std::vector<char> buffer(static_cast<size_t>(size) + 1, '\0');
    shader->get_source_code(index, buffer.data(), size + 1);
    // Set again after the shader wrote into the buffer, because the assignment below reads up to
    // the first zero byte.
    buffer[static_cast<size_t>(size)] = '\0';
    code.assign(buffer.data());
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Registry

Mod_back12::Mod_back12() : SYSTEM::Module(SYSTEM::M_CB12, "CB12"), m_plug(true) {}

Mod_back12::~Mod_back12()
{
    // Cleared in the body because members are destroyed in reverse order: m_plug, declared last,
    // would otherwise go before the adapters that still have plug-ins to give back.
    m_back_ends.clear();
    if (mod_back12 == this)
        mod_back12 = nullptr;
}

bool Mod_back12::init()
{
    if (!mod_back12) {
        mod_back12 = new Mod_back12;
        mod_back12->set_status(1);
    }
    return true;
}

void Mod_back12::exit()
{
    delete mod_back12;
    mod_back12 = nullptr;
}

// Hands the module out only once its status is INITIALIZED. The pointer is borrowed from m_plug,
// so callers must expect null and must not keep it past the registry's life.
PLUG::Plug_module* Mod_back12::plug_module()
{
    m_plug.bind();
    if (m_plug.get_status() != SYSTEM::INITIALIZED || !m_plug.get())
        return nullptr;
    return m_plug.get();
}

void Mod_back12::set_plugin_path(const char* text)
{
    // Null clears the list, which sends later loads back to the program's directory.
    m_plugin_path = text ? text : "";
}

bool Mod_back12::load_library_from_file(const char* name)
{
    if (!name || !is_bare_library_name(name))
        return false;
    // An unknown program directory gives an empty list, so the loop does not run and the load
    // fails.
    const std::string directories = m_plugin_path.empty() ? program_directory() : m_plugin_path;
    PLUG::Plug_module* plug = plug_module();
    if (!plug) {
        log_no_plugin_module();
        return false;
    }
    // With the path "/opt/a:plugins:/opt/b" and the name "gen", "/opt/a/gen.so" is tried,
    // "plugins" is skipped as relative, then "/opt/b/gen.so" is tried. A failed load moves on to
    // the next directory and the first success ends the search.
    for (const std::string& directory : COMPILER::split_path_list(directories)) {
        if (directory[0] != '/')
            continue;
        const std::string candidate = directory + "/" + name + ".so";
        if (plug->load_library(candidate.c_str(), false, "", false)) {
            register_plugin_backends();
            return true;
        }
    }
    return false;
}

bool Mod_back12::load_library_from_function(const char* name,
                                            qv::base::Plugin* (*factory)(unsigned int, void*))
{
    PLUG::Plug_module* plug = plug_module();
    if (!plug) {
        log_no_plugin_module();
        return false;
    }
    const bool loaded = plug->load_library_from_function(name ? name : "", factory, "");
    if (loaded)
        register_plugin_backends();
    return loaded;
}

void Mod_back12::add_back_end(Code_generator12_plugin* back_end)
{
    // The list frees its entries with delete, not release(), so a back end passed in must come
    // from new and have no other owner.
    if (back_end)
        m_back_ends.emplace_back(back_end);
}

void Mod_back12::add_back_end(VSDK::ICode_generator12_plugin* plugin)
{
    if (plugin)
        m_back_ends.emplace_back(new Code_generator12_plugin_adapter(plugin, plug_module()));
}

void Mod_back12::register_on_first_use()
{
    // The acquire load pairs with the release store at the end of register_backends: a thread that
    // reads true here also sees the filled list and needs no lock.
    if (m_back_ends_registered.load(std::memory_order_acquire))
        return;
    std::lock_guard<std::mutex> hold(m_registering);
    // Checked again because another thread may have registered while this one waited; relaxed is
    // enough, as the mutex already orders the two.
    if (!m_back_ends_registered.load(std::memory_order_relaxed))
        register_backends();
}

// Appends the built-ins without looking for earlier ones, so it should run once, through
// register_on_first_use.
void Mod_back12::register_backends()
{
    m_back_ends.emplace_back(new GEN_SWRC::Swrc_code_generator_plugin);
    m_back_ends.emplace_back(new GEN_FX::Fx_code_generator_plugin);
    m_back_ends.emplace_back(new GEN_GL::Gl_code_generator_plugin);
    // A missing plug-in module does not fail the registration: the built-ins stay usable and the
    // flag below is still set, so later requests do not try again.
    if (!plug_module()) {
        log_no_plugin_module();
    } else if (!m_plugins_registered) {
        load_backend_plugins();
        m_plugins_registered = true;
    }
    // Stored last, since readers skip the lock as soon as they see it.
    m_back_ends_registered.store(true, std::memory_order_release);
}

// Walks the plug-in module's whole list and settles the reference for each index: a new code
// generator's goes into its adapter, every other one is released. If A and B are registered and C
// was just loaded, the references to A and B go back and C's is kept, leaving one per adapter.
void Mod_back12::register_plugin_backends()
{
    PLUG::Plug_module* plug = plug_module();
    if (!plug) {
        log_no_plugin_module();
        return;
    }
    for (unsigned int index = 0; index < plug->get_plugin_count(); ++index) {
        qv::base::Plugin* plugin = plug->get_plugin(index);
        if (!plugin) {
            if (LOG::mod_log)
                LOG::mod_log->error(SYSTEM::M_CB12, LOG::ILogger::COMP, 2,
                                    "get_plugin returned zero");
            continue;
        }
        const char* type = plugin->get_type();
        bool taken = false;
        // This match is what makes the downcast below valid; a plug-in with a null type is passed
        // over.
        if (type && std::strcmp(type, PLUGIN_TYPE) == 0) {
            // A back end the list holds already stays where it is: each load runs a pass
            // over every plug-in loaded so far.
            VSDK::ICode_generator12_plugin* generator =
                static_cast<VSDK::ICode_generator12_plugin*>(plugin);
            bool present = false;
            for (const auto& back_end : m_back_ends) {
                // Built-in back ends are not adapters, so the cast gives null for them and they
                // cannot match.
                auto* adapter = dynamic_cast<Code_generator12_plugin_adapter*>(back_end.get());
                if (adapter && adapter->get_plugin() == generator)
                    present = true;
            }
            if (!present) {
                m_back_ends.emplace_back(new Code_generator12_plugin_adapter(generator, plug));
                taken = true;
                if (LOG::mod_log) {
                    const char* name = generator->get_name();
                    const char* language = generator->get_language_name();
                    LOG::mod_log->info(SYSTEM::M_CB12, LOG::ILogger::COMP, "loaded plugin %s %s",
                                       name ? name : "", language ? language : "");
                }
            }
        }
        if (!taken)
            plug->release_plugin(plugin);
    }
}

int Mod_back12::get_back_end_count()
{
    register_on_first_use();
    return static_cast<int>(m_back_ends.size());
}

const char* Mod_back12::get_back_end_type(int index)
{
    register_on_first_use();
    if (index < 0 || index >= static_cast<int>(m_back_ends.size()))
        return nullptr;
    // Despite the method's name this is the language name, the same string generate_code compares.
    return m_back_ends[static_cast<size_t>(index)]->get_language_name();
}

COMPILER::Generated_shader* Mod_back12::generate_code(const VSDK::ICompilation_unit* unit,
                                                      const char* language,
                                                      const VSDK::ICompiler_options* options)
{
    register_on_first_use();
    if (!language)
        return nullptr;
    // The earliest match wins and the search ends there, even if that back end returns null; a
    // later one with the same language name is not reached. Back ends without a name are skipped.
    for (const auto& back_end : m_back_ends) {
        const char* name = back_end->get_language_name();
        if (name && std::strcmp(name, language) == 0)
            return back_end->generate_code(unit, options);
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Plug-in adapter

Code_generator12_plugin_adapter::Code_generator12_plugin_adapter(
    VSDK::ICode_generator12_plugin* plugin, PLUG::Plug_module* plug)
    : m_plugin(plugin), m_plug(plug)
{
}

Code_generator12_plugin_adapter::~Code_generator12_plugin_adapter()
{
    give_back();
}

// Clears the pointer so that release(), which runs the destructor after calling this, gives the
// plug-in back once only.
void Code_generator12_plugin_adapter::give_back()
{
    if (m_plugin && m_plug)
        m_plug->release_plugin(m_plugin);
    m_plugin = nullptr;
}

const char* Code_generator12_plugin_adapter::get_name() const
{
    return m_plugin ? m_plugin->get_name() : "";
}

const char* Code_generator12_plugin_adapter::get_type() const
{
    return m_plugin ? m_plugin->get_type() : PLUGIN_TYPE;
}

int Code_generator12_plugin_adapter::get_version() const
{
    return m_plugin ? m_plugin->get_version() : 0;
}

void Code_generator12_plugin_adapter::release()
{
    // The count starts at 1 and nothing in the adapter raises it, so the first release deletes. An
    // adapter in the registry's list is deleted by the list and must not be released as well.
    if (--m_count > 0)
        return;
    give_back();
    delete this;
}

const char* Code_generator12_plugin_adapter::get_language_name() const
{
    // Null without a plug-in, which makes the registry's search pass over this adapter.
    return m_plugin ? m_plugin->get_language_name() : nullptr;
}

int Code_generator12_plugin_adapter::get_code_type() const
{
    return m_plugin && m_plugin->get_code_type() == 0 ? 0 : 1;
}

COMPILER::Generated_shader*
Code_generator12_plugin_adapter::generate_code(const VSDK::ICompilation_unit* unit,
                                               const VSDK::ICompiler_options* options)
{
    if (!m_plugin)
        return nullptr;
    VSDK::ICode_generator12* generator = m_plugin->get_code_generator();
    if (!generator)
        return nullptr;
    COMPILER::Log_wrapper* log = new COMPILER::Log_wrapper;
    VSDK::IGenerated_shader* result = generator->generate(log, unit, options);
    COMPILER::Generated_shader* shader = nullptr;
    // Asks the plug-in rather than this adapter's get_code_type(), which turns 2 into 1: here a 2
    // has to stay visible to be refused.
    const int code_type = m_plugin->get_code_type();
    if (result) {
        if (code_type == 0) {
            shader = new Hardware_shader_adapter(result);
        } else if (code_type == 1) {
            shader = new Software_shader_adapter(result);
        } else {
            if (LOG::mod_log)
                LOG::mod_log->error(SYSTEM::M_CB12, LOG::ILogger::COMP, 1, "unknown code type %d",
                                    code_type);
            // No shader adapter took over the result, so its reference is given back here.
            result->release();
        }
    }
    log->release();
    return shader;
}

// ---------------------------------------------------------------------------------------------
// Generated-shader adapters

Software_shader_adapter::Software_shader_adapter(VSDK::IGenerated_shader* shader)
    : m_wrapped(shader)
{
    set_compilation_options(shader->get_compilation_options());
    set_plugin_shader(shader);
    const int count = shader->get_source_code_count();
    // Absent parts are left out and the others keep the extension of their own index: of three
    // parts with the second absent, 0 and 2 are added.
    for (int index = 0; index < count; ++index) {
        std::string code;
        if (copy_part(shader, index, code))
            add_part(shader->get_source_code_ext(index), std::move(code));
    }
}

Software_shader_adapter::~Software_shader_adapter()
{
    // The base class destructor runs after this body, so both pointers are cleared before the
    // release that may end the objects they point to.
    set_compilation_options(nullptr);
    set_plugin_shader(nullptr);
    m_wrapped->release();
}

const char* Software_shader_adapter::get_language_id() const
{
    return m_wrapped->get_language();
}

Hardware_shader_adapter::Hardware_shader_adapter(VSDK::IGenerated_shader* shader)
    : m_wrapped(shader)
{
    set_compilation_options(shader->get_compilation_options());
    const int count = shader->get_source_code_count();
    std::string code;
    // The parts are independent: a count of 1 gives vertex code alone, and an absent part 0 does
    // not keep part 1 from being added.
    if (count > 0 && copy_part(shader, 0, code))
        add_vertex_code(shader->get_source_code_ext(0), code);
    if (count > 1 && copy_part(shader, 1, code))
        add_fragment_code(shader->get_source_code_ext(1), code);
}

Hardware_shader_adapter::~Hardware_shader_adapter()
{
    // Cleared before the release for the same reason as in the software adapter; no plug-in shader
    // was attached here, so the options are all there is to detach.
    set_compilation_options(nullptr);
    m_wrapped->release();
}

const char* Hardware_shader_adapter::get_language_id() const
{
    return m_wrapped->get_language();
}

} // namespace BACK12
} // namespace QV
