/*
 * Sets up one Cg runtime context for a GPU rendering context and keeps the global tables through
 * which an error callback finds its owner. The constructor enters the object in the tables,
 * installs cgErrorHandler, then fills the profiles, shared parameters and compiler arguments that
 * later calls read. Both tables sit behind one lock, which the lookup helpers expect their caller
 * to hold. The destructor leaves the tables first and passes the handler on before it destroys the
 * runtime context. Cg_context itself only forwards to Cg_context_imp.
 */
#include "hwrender/cgfx/cg_context.h"

#include "base/disk/file.h"
#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "base/util/tokenizer.h"
#include "hwrender/cgfx/cg_context_imp.h"

#include <set>
#include <vector>

namespace QV {
namespace HWSHADER {

namespace {

// A row with a null name ends the table, so create_global needs no count and new rows go before
// it.
struct Global_row {
    const char* name;
    CGtype type;
};

// The contract with effect code that declares parameters of the same names.
const Global_row Cg_global_table[] = {
    {"qvOrigin", CG_FLOAT3},           {"qvGlobalTime", CG_FLOAT},        {"qvAnimationFrame", CG_FLOAT},
    {"qvWorldToObject", CG_FLOAT4x4},  {"qvWorldToCamera", CG_FLOAT4x4},  {"qvWorldToRaster", CG_FLOAT4x4},
    {"qvObjectToWorld", CG_FLOAT4x4},  {"qvObjectToCamera", CG_FLOAT4x4}, {"qvObjectToRaster", CG_FLOAT4x4},
    {"qvCameraToWorld", CG_FLOAT4x4},  {"qvCameraToObject", CG_FLOAT4x4}, {"qvCameraToRaster", CG_FLOAT4x4},
    {"qvOrthographic", CG_BOOL},       {"qvFocalLength", CG_FLOAT},       {"qvAperture", CG_FLOAT},
    {"qvAspectRatio", CG_FLOAT},       {"qvNearClip", CG_FLOAT},          {"qvFarClip", CG_FLOAT},
    {"qvCameraOffset", CG_FLOAT2},     {"qvDOFRadius", CG_FLOAT},         {"qvImageXResolution", CG_INT},
    {"qvImageYResolution", CG_INT},    {"qvWindowLeft", CG_INT},          {"qvWindowRight", CG_INT},
    {"qvWindowTop", CG_INT},           {"qvWindowBottom", CG_INT},        {nullptr, CG_UNKNOWN_TYPE},
};

std::map<CGcontext, Cg_context_imp*>& registry()
{
    static std::map<CGcontext, Cg_context_imp*> live;
    return live;
}

// Holds each object from the start of its constructor to its destructor, even one whose runtime
// context could not be created and which registry() therefore lacks.
std::set<const Cg_context_imp*>& live_imps()
{
    static std::set<const Cg_context_imp*> live;
    return live;
}

// A file that cannot be opened is skipped silently, so the caller cannot tell whether the text was
// written.
void write_file(const std::string& name, const char* text)
{
    DISK::File file(true);
    if (!file.open(name.c_str(), DISK::File::MODE_WRITE))
        return;
    file.writeline(text);
    file.close();
}

} // namespace

std::mutex& context_registry_lock()
{
    static std::mutex lock;
    return lock;
}

Cg_context_imp* find_context_imp(CGcontext context)
{
    auto it = registry().find(context);
    return it == registry().end() ? nullptr : it->second;
}

bool is_context_imp(const Cg_context_imp* imp) { return live_imps().count(imp) != 0; }

// "version" has 7 characters, so p + 8 also skips the one behind it. In "#version 120\n" p is 1,
// the text starts at 9, the newline is at 12 and the result is "120". A last line without a
// newline gives the fallback.
std::string version_from_program(const char* compiled, const std::string& fallback)
{
    if (!compiled || !*compiled)
        return fallback;
    const std::string text = compiled;
    const size_t p = text.find("version");
    if (p == std::string::npos || p + 8 >= text.size())
        return fallback;
    const size_t n = text.find('\n', p + 8);
    if (n == std::string::npos)
        return fallback;
    return text.substr(p + 8, n - (p + 8));
}

Cg_context_imp::Cg_context_imp(HWLIB::Hw_rc* rc)
    : m_error_context(std::make_unique<Cg_error_context>()), m_explorer(std::make_unique<Cg_explore>()), m_rc(rc)
{
    {
        // Held for the insert alone: cgErrorHandler takes the same non-recursive mutex, so a Cg
        // call that raised an error under this lock would deadlock.
        std::lock_guard<std::mutex> guard(context_registry_lock());
        live_imps().insert(this);
    }
    m_context = cgCreateContext();
    if (!m_context) {
        if (LOG::ILogger* log = LOG::mod_log)
            log->error(SYSTEM::M_HWSH, LOG::ILogger::REND, 9, "Cg context cannot be created.");
        // The object stays as an empty shell: null runtime context, unknown profiles, null
        // arguments and no globals.
        return;
    }
    {
        std::lock_guard<std::mutex> guard(context_registry_lock());
        registry()[m_context] = this;
    }
    // Comes after the registration, so errors raised by the calls below already reach this
    // object's error context. The newest context becomes the handler's data.
    cgSetErrorHandler(cgErrorHandler, this);
    cgSetAutoCompile(m_context, CG_COMPILE_MANUAL);
    // The choice depends on what the OpenGL context supports, so that must be current on this
    // thread.
    m_vertex_profile = cgGLGetLatestProfile(CG_GL_VERTEX);
    m_fragment_profile = cgGLGetLatestProfile(CG_GL_FRAGMENT);
    cgGLSetOptimalOptions(m_vertex_profile);
    cgGLSetOptimalOptions(m_fragment_profile);
    // The runtime then does not enable textures when a program is bound, which is why set_texture
    // does it explicitly.
    cgGLSetManageTextureParameters(m_context, CG_FALSE);
    // CgFX passes can use the standard OpenGL states only once these are registered, so this
    // precedes any effect created in the context.
    cgGLRegisterStates(m_context);
    create_global();
    create_arguments();
}

Cg_context_imp::~Cg_context_imp()
{
    Cg_context_imp* heir = nullptr;
    {
        std::lock_guard<std::mutex> guard(context_registry_lock());
        registry().erase(m_context);
        live_imps().erase(this);
        // The handler serves every live context: while one is left, it is handed on to it
        // rather than removed under the feet of contexts working on other threads.
        if (!registry().empty())
            heir = registry().begin()->second;
    }
    if (m_context && cgIsContext(m_context)) {
        void* data = nullptr;
        // If a newer context has installed itself since, its registration is left alone. Without
        // an heir the handler is removed, as its data would point to a destroyed object.
        if (cgGetErrorHandler(&data) == cgErrorHandler && data == this)
            cgSetErrorHandler(heir ? cgErrorHandler : nullptr, heir);
    }
    m_compiler_version.clear();
    m_argument_pointers.clear();
    m_argument_words.clear();
    m_globals.clear();
    // The runtime context, with its effects and shared parameters, ends with its owner.
    if (m_context)
        cgDestroyContext(m_context);
    m_explorer.reset();
    m_error_context.reset();
}

void Cg_context_imp::create_global()
{
    for (int i = 0; Cg_global_table[i].name; ++i)
        m_globals[Cg_global_table[i].name] = cgCreateParameter(m_context, Cg_global_table[i].type);
}

void Cg_context_imp::create_arguments()
{
    UTIL::Tokenizer::parse("-unroll count=4000 -O2", " ", m_argument_words);
    // Three words give four slots; the last stays null and ends the list for the Cg runtime.
    m_argument_pointers.assign(m_argument_words.size() + 1, nullptr);
    // The pointers aim into the strings, so m_argument_words must not change afterwards: growing
    // it could move the strings and leave the pointers dangling.
    for (size_t i = 0; i < m_argument_words.size(); ++i)
        m_argument_pointers[i] = m_argument_words[i].c_str();
}

const char** Cg_context_imp::get_compiler_args() const
{
    return m_argument_pointers.empty() ? nullptr : m_argument_pointers.data();
}

// Programs see the texture through connections, so these are followed until a parameter belonging
// to a program is met; that one is enabled and not followed further. The given parameter itself is
// set up but not enabled.
void Cg_context_imp::set_texture(CGparameter parameter, unsigned texture) const
{
    cgGLSetupSampler(parameter, texture);
    struct Work {
        CGparameter p;
        int depth;
    };
    // The connections are walked with a work list; a parameter reached twice (connections
    // that meet again) is enabled once.
    std::vector<Work> work{{parameter, 0}};
    std::set<CGparameter> visited{parameter};
    while (!work.empty()) {
        const Work w = work.back();
        work.pop_back();
        // The start has depth 0, so parameters down to depth 10 are expanded, while one at depth
        // 11 is logged and dropped. The remaining work goes on.
        if (w.depth > 10) {
            if (LOG::ILogger* log = LOG::mod_log)
                log->warning(SYSTEM::M_HWSH, LOG::ILogger::REND, 49, "set_cgtexture_recurse recursion error.");
            continue;
        }
        const int n = cgGetNumConnectedToParameters(w.p);
        for (int i = n - 1; i >= 0; --i) {
            CGparameter to = cgGetConnectedToParameter(w.p, i);
            if (!to || !visited.insert(to).second)
                continue;
            if (cgGetParameterProgram(to))
                cgGLEnableTextureParameter(to);
            else
                work.push_back({to, w.depth + 1});
        }
    }
}

// The global is the source and the effect's parameter the destination, so a value set on the
// global reaches each connected effect. Globals that the effect does not declare are passed over.
void Cg_context_imp::connect_to_global(CGeffect effect) const
{
    for (const auto& g : m_globals)
        if (CGparameter p = cgGetNamedEffectParameter(effect, g.first.c_str()))
            cgConnectParameter(g.second, p);
}

void Cg_context_imp::connect_to_global(CGparameter parameter) const
{
    for (const auto& g : m_globals)
        if (CGparameter p = cgGetNamedStructParameter(parameter, g.first.c_str()))
            cgConnectParameter(g.second, p);
}

const char* Cg_context_imp::get_compiler_version()
{
    if (!m_compiler_version.empty())
        return m_compiler_version.c_str();
    const char* runtime = cgGetString(CG_VERSION);
    // The runtime's own version is kept if the small program cannot be created or its compiled
    // text names no version.
    m_compiler_version = runtime ? runtime : "";
    CGprogram program = cgCreateProgram(m_context, CG_SOURCE, "float4 main():POSITION { return float4(1,1,1,1); }",
                                         m_vertex_profile, nullptr, nullptr);
    if (!program)
        return m_compiler_version.c_str();
    // Needed because the context is set to manual compilation; without it there would be no
    // compiled text to read.
    cgCompileProgram(program);
    // The text belongs to the program, so the version is copied out before the program is
    // destroyed.
    m_compiler_version = version_from_program(cgGetProgramString(program, CG_COMPILED_PROGRAM), m_compiler_version);
    cgDestroyProgram(program);
    return m_compiler_version.c_str();
}

// Dumps without a name share unknown_shader_error.txt and unknown_shader_code.txt.
void Cg_context_imp::dump_error(const char* name, const char* source) const
{
    const char* listing = cgGetLastListing(m_context);
    const std::string base = name ? name : "unknown_shader";
    write_file(base + "_error.txt", listing ? listing : "[no listing]");
    write_file(base + "_code.txt", source ? source : "[no source]");
}

CGparameter Cg_context_imp::get_global(const char* name) const
{
    if (!name)
        return nullptr;
    auto it = m_globals.find(name);
    return it == m_globals.end() ? nullptr : it->second;
}

Cg_context::Cg_context(HWLIB::Hw_rc* rc) : m_imp(std::make_unique<Cg_context_imp>(rc)) {}
// Defined here, where Cg_context_imp is complete, as unique_ptr needs the full type to delete it.
Cg_context::~Cg_context() = default;
CGcontext Cg_context::get_cgcontext() const { return m_imp->get_cgcontext(); }
CGprofile Cg_context::get_vertex_profile() const { return m_imp->get_vertex_profile(); }
CGprofile Cg_context::get_fragment_profile() const { return m_imp->get_fragment_profile(); }
const char** Cg_context::get_compiler_args() const { return m_imp->get_compiler_args(); }
Cg_error_context* Cg_context::get_error_context() { return m_imp->get_error_context(); }
const Cg_error_context* Cg_context::get_error_context() const { return m_imp->get_error_context(); }
Cg_explore* Cg_context::get_explorer() const { return m_imp->get_explorer(); }
HWLIB::Hw_rc* Cg_context::get_rc() const { return m_imp->get_rc(); }
void Cg_context::set_texture(CGparameter parameter, unsigned texture) const { m_imp->set_texture(parameter, texture); }
void Cg_context::connect_to_global(CGeffect effect) const { m_imp->connect_to_global(effect); }
void Cg_context::connect_to_global(CGparameter parameter) const { m_imp->connect_to_global(parameter); }
const char* Cg_context::get_compiler_version() { return m_imp->get_compiler_version(); }
void Cg_context::dump_error(const char* name, const char* source) const { m_imp->dump_error(name, source); }
CGparameter Cg_context::get_global(const char* name) const { return m_imp->get_global(name); }

} // namespace HWSHADER
} // namespace QV
