/*
 * Turns a shader element of the scene database into a loaded plug-in library and hands out shader
 * objects from it. Sw_shader_mgr::create_shader looks by tag, then by code key, and only when both
 * miss does a Loaded_software_shader generate C++ source, have it built and take the plug-in from
 * the result. Tags with equal code keys share one build through a link. Failed builds are cached
 * too, but those put down to the configuration are forgotten once the settings change. The
 * manager's lock covers lookup and build; each loaded shader has its own lock for making and
 * releasing instances.
 */
#include "softshader/loader/sw_shader_mgr.h"

#include "base/log/log.h"
#include "db/core/access.h"
#include "scene/element/function.h"
#include "shaderdb/shaderdb.h"
#include "shaderdb/shaderdb_mgr.h"
#include "shaderdb/shaderdb_shader_key.h"
#include "shaderdb/shaderdb_utils.h"
#include "softshader/loader/cpp_build.h"
#include "softshader/runtime/shader_log.h"
#include "softshader/runtime/softshader_module.h"

#include <qv/generated_shader.h>

#include <iterator>
#include <unistd.h>
#include <vector>

namespace QV {
namespace SOFTSHAD {

namespace {

void log_error(int number, const std::string& text)
{
    if (LOG::mod_log)
        LOG::mod_log->error(SYSTEM::M_SOFT, LOG::ILogger::PLUG, number, "%s", text.c_str());
}

std::string code_part(VSDK::IGenerated_shader* shader, int index)
{
    int size = shader->get_source_code_size(index);
    if (size <= 0)
        return "";
    // The extra zero byte lies beyond the size passed on, so the text is terminated even when the
    // part fills its whole size. The string ends at the first zero byte.
    std::vector<char> buffer(std::size_t(size) + 1, '\0');
    shader->get_source_code(index, buffer.data(), size);
    return std::string(buffer.data());
}

// Gives generated code back through its own release instead of delete, on whichever path load
// returns.
struct Generated_release {
    void operator()(VSDK::IGenerated_shader* shader) const
    {
        if (shader)
            shader->release();
    }
};

} // namespace

// Keeps the material's key beside the element's own, so two functions share a build only when both
// keys agree. Without a valid material the second key stays as default-constructed.
Sw_shader_code_key::Sw_shader_code_key(DB::Tag tag, DB::Transaction* transaction)
    : code_key(tag, transaction)
{
    DB::Tag material = SHADERDB::get_material(tag, transaction);
    if (material.is_valid())
        material_code_key = SHADERDB::Shader_code_key(material, transaction);
}

bool Sw_shader_code_key::is_shadergraph() const
{
    return code_key.get_graph_key().is_present() || material_code_key.get_graph_key().is_present();
}

// The material's key decides only on a tie of the first. Two keys count as the same cache entry
// when both comparisons give 0.
bool Sw_shader_code_key::operator<(const Sw_shader_code_key& other) const
{
    int c = code_key.compare(other.code_key);
    if (c != 0)
        return c < 0;
    return material_code_key.compare(other.material_code_key) < 0;
}

// Takes down the node names of the graph the shader is built for, in graph order, because the
// parameter name map later matches them by position. An element that is not a function keeps only
// its own names.
Loaded_software_shader::Loaded_software_shader(DB::Tag tag, bool is_brdf, bool is_shadergraph,
                                               DB::Transaction* transaction)
    : m_tag(tag), m_brdf(is_brdf)
{
    m_graph.is_shadergraph = is_shadergraph;
    if (!transaction || !tag.is_valid())
        return;
    m_graph.prefixes = SHADERDB::Shadergraph_info(tag, transaction).get_names();
    if (transaction->get_class_id(tag) != FUNCTION::Function::CLASS_ID)
        return;
    DB::Tag material;
    {
        // The inner scope ends the access to the function before the material's graph is read.
        DB::Access<FUNCTION::Function> function(tag, transaction);
        if (function.get_ptr())
            material = function->get_material();
    }
    if (material.is_valid())
        m_graph.material_prefixes = SHADERDB::Shadergraph_info(material, transaction).get_names();
}

// Shader_plugin_library::take compares this name exactly with the one the plug-in reports. With a
// material component the name comes from the material, not from the tag itself: instance name M
// and component C give "softshader_M_C".
std::string Loaded_software_shader::make_plugin_name(DB::Transaction* transaction, DB::Tag tag)
{
    std::string component = SHADERDB::get_material_component(tag, transaction);
    if (component.empty())
        return "softshader_" + SHADERDB::get_shader_inst_name(transaction, tag);
    return "softshader_" +
           SHADERDB::get_shader_inst_name(transaction, SHADERDB::get_material(tag, transaction)) + "_" +
           component;
}

std::string Loaded_software_shader::get_shader_info(DB::Transaction* transaction) const
{
    std::string info = "'" + m_name + "' (tag:" + std::to_string(m_tag.get_uint());
    if (transaction && transaction->get_class_id(m_tag) == FUNCTION::Function::CLASS_ID) {
        DB::Access<FUNCTION::Function> function(m_tag, transaction);
        DB::Tag declaration = function.get_ptr() ? DB::Tag(function->get_decl()) : DB::Tag();
        // A declaration that is missing and one that has no name both show up as "<invalid>".
        const char* declared = declaration.is_valid() ? transaction->tag_to_name(declaration) : nullptr;
        info += " instance from decl (tag:" + std::to_string(declaration.get_uint()) + ")'" +
                (declared ? declared : "<invalid>") + "'";
    } else if (transaction) {
        info += " <unknown db element type>";
    }
    if (m_brdf)
        info += " is_brdf";
    return info;
}

// Success shows only in m_library, and a call after a success returns at once.
// m_configuration_fault marks a failure that other settings could cure; it is set here for an
// unknown language and handed to build_cpp_library for the same purpose. The transaction must not
// be null, as it is used untested further down.
void Loaded_software_shader::load(SHADERDB::IShader_db* shader_db, const Sw_shader_settings& settings,
                                  DB::Transaction* transaction, Build_directory& directory)
{
    if (m_library || !m_tag.is_valid() || !shader_db)
        return;
    m_name = SHADERDB::get_shader_inst_name(transaction, m_tag);
    int language = settings.get_shader_language(LANGUAGE_LLVM);
    if (language != LANGUAGE_CPP && language != LANGUAGE_LLVM) {
        log_error(1, "Unknown shader_language (" + std::to_string(language) + ")");
        m_configuration_fault = true;
        return;
    }
    SHADERDB::Shaderdb_options options;
    std::string component = SHADERDB::get_material_component(m_tag, transaction);
    if (!component.empty())
        options.set_opt_extra("material_component", component.c_str());
    options.set_opt_shader_name(m_name);
    options.set_opt_shader_tag(m_tag);
    options.set_opt_shader_type("surface");
    if (m_brdf)
        options.set_opt_extra("compile_as_brdf", "true");
    const std::string info = get_shader_info(transaction);
    if (language == LANGUAGE_LLVM) {
        options.set_opt_extra("llvm_interface_mode", "truvex");
        std::unique_ptr<VSDK::IGenerated_shader, Generated_release> generated(
            shader_db->generate_shader(transaction, "llvm", options));
        // No back end of that code type is part of this system, so nothing comes back.
        log_error(2, "Failed to compile Korvid shader for LLVM software rendering " + info +
                         ". Please check if the LLVM Korvid back-end plug-in was loaded correctly.");
        return;
    }
    std::unique_ptr<VSDK::IGenerated_shader, Generated_release> generated(
        shader_db->generate_shader(transaction, "Swrc", options));
    if (!generated) {
        log_error(2, "Failed to compile Korvid shader for C++ software rendering (Korvid compiler "
                     "could not generate .cpp-code) " + info + ".");
        return;
    }
    int parts = generated->get_source_code_count();
    if (parts != 2)
        log_error(3, "Failed to compile Korvid shader for C++ software rendering (Korvid code "
                     "generated wrong number (" + std::to_string(parts) + ") of segments) " + info + ".");
    Cpp_build_request request;
    request.settings = settings;
    request.shader_name = m_name;
    // Process, tag and tag version together tell builds apart: process 812, tag 42 and version 3
    // give "812-42-3", so another process or another version of the element gets another identity.
    request.identity = std::to_string(long(getpid())) + "-" + std::to_string(m_tag.get_uint()) + "-" +
                       std::to_string(transaction->get_tag_version(m_tag).m_version);
    // Part 0 is the source and part 1 the declaration; a part that was not generated goes on as
    // empty text.
    request.source = parts > 0 ? code_part(generated.get(), 0) : "";
    request.declaration = parts > 1 ? code_part(generated.get(), 1) : "";
    request.shader_info = info;
    std::unique_ptr<Checked_library> library =
        build_cpp_library(directory, request, &m_configuration_fault);
    if (!library)
        return;
    m_library = Shader_plugin_library::take(std::move(library), make_plugin_name(transaction, m_tag),
                                            m_name + ".so", info);
}

Shader* Loaded_software_shader::get_shader_instance(Data_block* parameters, Shader_system* system,
                                                    State* setup_state)
{
    if (!m_library || !setup_state)
        return nullptr;
    // The lock spans both creation and uniform set-up, so no other instance is made from this
    // shader until the new one is initialised.
    std::lock_guard<std::mutex> guard(m_lock);
    Shader* shader = m_library->plugin()->new_instance(system, parameters);
    if (shader)
        shader->initialize_uniform(setup_state);
    return shader;
}

Brdf* Loaded_software_shader::get_brdf_shader_instance(Data_block* parameters, Shader_system* system)
{
    if (!m_library)
        return nullptr;
    std::lock_guard<std::mutex> guard(m_lock);
    return m_library->plugin()->new_brdf_instance(system, parameters);
}

// A BRDF instance goes back to the plug-in that made it, so this shader has to stay loaded for as
// long as its instances are in use.
void Loaded_software_shader::release_brdf_shader_instance(Brdf* brdf, Shader_system* system)
{
    if (!brdf || !m_library)
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    m_library->plugin()->delete_brdf_instance(system, brdf);
}

namespace {

// The state a shader instance's uniform set-up sees when it is made outside any shading: the
// interface's neutral answers everywhere, and a real log, since generated code writes its
// messages through the state's log without testing it.
class Neutral_setup_state : public State {
public:
    ~Neutral_setup_state() override {}
    const Frame* get_frame() const override { return nullptr; }
    Log* get_log() const override { return &m_log; }
    Sampler* get_sampler() const override { return nullptr; }

private:
    // Mutable because get_log is const and still hands out a log that can be written to.
    mutable SWSHADER::Shader_log m_log;
};

} // namespace

// The system given by set_system comes first. A shader without one uses that of the running
// module, and the result is null when no module runs.
Shader_system* Loaded_software_shader::system() const
{
    if (m_system)
        return m_system;
    Softshader_module* module = Softshader_module::get_running_module();
    return module ? module->get_system() : nullptr;
}

// The set-up state ends with this call, so an instance must not hold on to it after
// initialize_uniform.
Shader* Loaded_software_shader::new_shader_instance(Data_block* inputs)
{
    Neutral_setup_state setup;
    return get_shader_instance(inputs, system(), &setup);
}

Brdf* Loaded_software_shader::new_brdf_instance(Data_block* inputs)
{
    return get_brdf_shader_instance(inputs, system());
}

// The lock is held through the whole build, so two threads asking for the same tag cannot build it
// twice; the second waits and then finds the cached result. The returned pointer stays owned by
// the caches.
Loaded_software_shader* Sw_shader_mgr::create_shader(const Sw_shader_settings& settings,
                                                     DB::Transaction* transaction, DB::Tag tag)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // This has to precede the lookup, or a failure from the old settings would be found in the
    // cache and returned again.
    forget_configuration_faults(settings);
    auto cached = m_tag_cache.find(tag.get_uint());
    if (cached != m_tag_cache.end())
        return cached->second->resolve();
    if (!m_shader_db || !transaction)
        return nullptr;
    std::string message;
    if (!m_shader_db->is_shader_compilable(tag, transaction, &message)) {
        log_error(17, "Compilation of sw shader not possible. " + message);
        return nullptr;
    }
    bool is_brdf = m_shader_db->is_brdf_shader(tag, transaction);
    Sw_shader_code_key key(tag, transaction);
    auto instance = std::make_shared<Instance>();
    // Entered before the outcome is known, so a tag that fails below is answered from the cache
    // next time, without repeating the work or the error. A tag refused as not compilable returns
    // earlier and is therefore checked again on each request.
    m_tag_cache[tag.get_uint()] = instance;
    auto built = m_code_key_cache.find(key);
    if (built != m_code_key_cache.end()) {
        // If tag 7 was built and tag 9 has an equal key, 9 links to 7's instance and nothing is
        // compiled for it.
        instance->link = built->second;
        return instance->resolve();
    }
    if (transaction->get_class_id(tag) != FUNCTION::Function::CLASS_ID)
        return nullptr;
    {
        DB::Access<FUNCTION::Function> function(tag, transaction);
        if (!function.get_ptr() || !DB::Tag(function->get_decl()).is_valid()) {
            const char* name = transaction->tag_to_name(tag);
            log_error(16, std::string("cannot compile software Korvid shader \"") +
                              (name ? name : "<anonymous>") + "\", it does not reference a declaration");
            return nullptr;
        }
    }
    auto shader = std::make_shared<Loaded_software_shader>(tag, is_brdf, key.is_shadergraph(), transaction);
    shader->set_system(m_system);
    shader->load(m_shader_db, settings, transaction, m_directory);
    // The settings are copied only for a failure they may have caused. Other failures keep no
    // copy, so a change of settings does not bring them up for another try.
    if (!shader->loaded() && shader->configuration_fault())
        instance->failed_configuration.reset(new Sw_shader_settings(settings));
    // A shader that failed to load is dropped, but its instance still enters the code key cache,
    // so other tags with the same key do not start the same build again.
    instance->shader = shader->loaded() ? shader : nullptr;
    m_code_key_cache[key] = instance;
    return instance->resolve();
}

namespace {

// The language value counts only when it is set on both sides: two settings without one agree on
// it whatever their language fields hold.
bool same_configuration(const Sw_shader_settings& a, const Sw_shader_settings& b)
{
    return a.language_set == b.language_set && (!a.language_set || a.language == b.language) &&
           a.support_directory == b.support_directory && a.temp_directory == b.temp_directory &&
           a.compiler_command == b.compiler_command;
}

} // namespace

// Both caches are swept, because a failure left under its code key would be linked to again by the
// next request, and one left under its tag would be returned directly.
void Sw_shader_mgr::forget_configuration_faults(const Sw_shader_settings& settings)
{
    auto stale = [&settings](const std::shared_ptr<Instance>& instance) {
        // A linked tag is judged by the instance that did the build. One step is enough: only
        // instances that went through a build enter the code key cache, so a link never leads to
        // another link.
        const Instance* owner = instance->link ? instance->link.get() : instance.get();
        return owner->failed_configuration &&
               !same_configuration(*owner->failed_configuration, settings);
    };
    for (auto i = m_tag_cache.begin(); i != m_tag_cache.end();)
        i = stale(i->second) ? m_tag_cache.erase(i) : std::next(i);
    for (auto i = m_code_key_cache.begin(); i != m_code_key_cache.end();)
        i = stale(i->second) ? m_code_key_cache.erase(i) : std::next(i);
}

} // namespace SOFTSHAD
} // namespace QV
