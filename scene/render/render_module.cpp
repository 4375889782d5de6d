/*
 * Starts the modules rendering depends on, collects one renderer from each supplying module that
 * runs, and hands out renderers by name or by the options of a traversed scene.
 * Render_module_impl::init sets the order: the holder opens the modules, the plugin map is filled
 * from the running ones, then capability names and scene data classes are registered. The modules
 * and the plugin map live in the holder, while mod_render publishes the instance to other code.
 * Shader, simplifier and traversal settings are passed straight to the modules that own them.
 */
#include "scene/render/render_module.h"

#include "base/config/config.h"
#include "base/log/log.h"
#include "base/string/string_util.h"
#include "db/core/access.h"
#include "scene/assembly/assembly_module.h"
#include "scene/element/scene_old.h"
#include "scene/render/data/render_scene_data.h"
#include "scene/traverse/traverse_module.h"
#include "scene/traverse/traverse_scene_element.h"
#include "sched/data/data_module.h"
#include "softshader/runtime/softshader_module.h"
#include "softshader/runtime/sw_shader_configuration.h"
#include "softshader/simplify/simshader_module.h"

namespace QV {
namespace RENDER {

Render_module* mod_render = nullptr;

namespace {

SYSTEM::Module_registration<Render_module_impl> s_module(SYSTEM::M_RENDER, "RENDER", "REND");

// The filter for get_capabilities: whatever a renderer reports under a name not listed here is
// dropped, so a new capability has to be added here to become visible.
const char* const CAPABILITIES[] = {
    "raytracing",       "hardware",         "motion",           "korvid",
    "arealight",        "shadow",           "shadowmap_use",    "shadowmap_create",
    "occlusion_use",    "occlusion_create", "irradiance_use",   "irradiance_create",
    "movable_transform", "nonmovable_transform"};

// "has_null_renderer": a bool as it is, a text that reads as a bool, a float other than 0.
// Integers and other types leave the renderer off.
bool has_null_renderer(const CONFIG::Config_registry& registry)
{
    // The pointer form of any_cast gives null on a type mismatch instead of throwing, so each test
    // falls through to the next. An int 1 passes all three and ends at false.
    const detail::any value = registry.get_value("has_null_renderer");
    if (const bool* flag = detail::any_cast<bool>(&value))
        return *flag;
    if (const std::string* text = detail::any_cast<std::string>(&value)) {
        const STLEXT::Likely<bool> read = STRING::lexicographic_cast_s<bool>(*text);
        // Text that does not read as a bool counts as off, not as an error.
        return read.is_valid() && read.get_value();
    }
    if (const float* number = detail::any_cast<float>(&value))
        return *number != 0.0f;
    return false;
}

} // namespace

bool Named_module::open()
{
    // However often open is called, one reference is taken, which matches the single one release
    // gives back. After a failed lookup the entry is still null, so a later call tries again.
    if (!m_entry)
        m_entry = SYSTEM::Module_registration_entry::init_module(m_name);
    return m_entry != nullptr;
}

void Named_module::release()
{
    if (!m_entry)
        return;
    // Cleared before the exit call, so that a nested release finds the module closed and does not
    // give the reference back twice.
    m_entry = nullptr;
    SYSTEM::Module_registration_entry::exit_module(m_name);
}

bool Named_module::is_initialized() const
{
    return m_entry && m_entry->get_status() == SYSTEM::INITIALIZED && m_entry->get_module();
}

bool Named_module::failed() const
{
    // A module that was never opened, or whose name is unknown, has not failed. This is what lets
    // init_modules tell an absent module from a broken one.
    return m_entry && m_entry->get_status() != SYSTEM::INITIALIZED;
}

// The modules rendering needs, in the order they start; they stop in the reverse order.
class Render_module_holder {
public:
    // Also covers a holder whose exit_modules never ran. After exit_modules the named modules are
    // already closed, and releasing them again does nothing.
    ~Render_module_holder() { release_all(); }

    bool init_modules()
    {
        hwrc.open();
        // The sketch renderer is started only on top of a running GPU module that really offers
        // the renderer interface.
        if (hwrc.is_initialized() && hwrc.get_as<Renderer_module>())
            hwcad.open();
        {
            // The block limits the access to the configuration module to this one question; it is
            // given up before the next modules start.
            SYSTEM::Access_module<CONFIG::Config_module> config;
            if (config.get() && config.get_status() == SYSTEM::INITIALIZED &&
                has_null_renderer(*config->get_configuration()))
                has_null_renderer_flag = true;
        }
        if (has_null_renderer_flag)
            swnull.open();
        assembly.bind();
        traverse.bind();
        sims.open();
        // A program that links the loader builds its shaders; without it the software-shader
        // module keeps its configuration and creates none.
        SOFTSHAD::install_linked_software_shader_loader();
        softshader.bind();
        swsh.open();
        scene.bind();
        // The ray tracers and the particle maps are optional: a process without them renders
        // with the others. One that is there but does not start fails the start. They come
        // after the modules their jobs run on: a host of a cluster takes their jobs from other
        // hosts as soon as their classes are registered, which their start does.
        rtrt.open();
        swrc.open();
        // With RTRT absent and SWRC running this is !false && !false, so the start succeeds; with
        // RTRT present but broken it is false. The remaining modules are opened either way.
        bool result = !rtrt.failed() && !swrc.failed();
        particlemap.open();
        if (particlemap.failed())
            result = false;
        // The outcome of these two is not part of the result: if one does not start,
        // init_render_plugins passes over it and its renderer is not registered.
        cuda_rt.open();
        pellar.open();
        return result;
    }

    void exit_modules()
    {
        particlemap.release();
        rtrt.release();
        ptmetro.release();
        pellar.release();
        cuda_rt.release();
        swnull.release();
        swrc.release();
        scene.reset();
        swsh.release();
        softshader.reset();
        sims.release();
        assembly.reset();
        traverse.reset();
        hwcad.release();
        // The threads are stopped while the reference is still held, because get_as answers null
        // once the entry is released.
        if (hwrc.is_initialized()) {
            if (Renderer_module* module = hwrc.get_as<Renderer_module>())
                module->stop_threads();
        }
        hwrc.release();
    }

    void release_all()
    {
        traverse.reset();
        scene.reset();
        assembly.reset();
        hwrc.release();
        swsh.release();
        softshader.reset();
        sims.release();
        ptmetro.release();
        hwcad.release();
        pellar.release();
        cuda_rt.release();
        swnull.release();
        particlemap.release();
        swrc.release();
        rtrt.release();
    }

    // The order of these members does not decide the order of release: the destructor's body has
    // let go of all the modules before the members themselves are destroyed.
    Named_module swnull{MODULE_NAME::SWNULL};
    Named_module cuda_rt{MODULE_NAME::CUDA_RT};
    Named_module pellar{MODULE_NAME::PELLAR};
    Named_module hwcad{MODULE_NAME::HWCAD};
    Named_module ptmetro{MODULE_NAME::PTMETRO};
    Named_module sims{MODULE_NAME::SIMS};
    SYSTEM::Access_module<SOFTSHAD::Softshader_module, SYSTEM::OPTIONAL> softshader{true};
    Named_module swsh{MODULE_NAME::SWSH};
    Named_module hwrc{MODULE_NAME::HWRC};
    SYSTEM::Access_module<ASSEMBLY::Assembly_module> assembly{true};
    SYSTEM::Access_module<SCENE::Scene_module> scene{true};
    SYSTEM::Access_module<TRAVERSE::Traverse_module> traverse{true};
    Named_module rtrt{MODULE_NAME::RTRT};
    Named_module swrc{MODULE_NAME::SWRC};
    Named_module particlemap{MODULE_NAME::PARTICLEMAP};
    Renderer_map plugins;
    bool has_null_renderer_flag = false;
};

SYSTEM::Module_registration_entry* Render_module::get_instance()
{
    return SYSTEM::Module_registration_entry::init_module(s_module.get_name());
}

std::string canonical_renderer_name(const std::string& name)
{
    // "rt" and "default" give "rt_bsp", while "gpu" comes back unchanged. The alias "cad" is not
    // resolved here but in select_plugin.
    return name == "rt" || name == "default" ? std::string("rt_bsp") : name;
}

Render_module_impl::Render_module_impl() : m_holder(new Render_module_holder) {}

Render_module_impl::~Render_module_impl()
{
    // The test keeps the destruction of one instance from clearing a pointer that belongs to
    // another.
    if (mod_render == this)
        mod_render = nullptr;
}

bool Render_module_impl::init()
{
    const bool result = m_holder->init_modules();
    // Published before the plugins are created, so code run by create_render_plugin can already
    // reach the module.
    mod_render = this;
    init_render_plugins();
    for (const char* name : CAPABILITIES)
        m_capabilities.insert(name);
    if (DATA::mod_data)
        register_render_scene_data(DATA::mod_data->get_deserialization_manager());
    // The module system keeps a module whose start failed only to stop it: nothing may reach
    // it through the global meanwhile.
    if (!result)
        mod_render = nullptr;
    return result;
}

void Render_module_impl::exit()
{
    // Withdrawn first, so nothing finds the module through the global while the modules under it
    // stop.
    mod_render = nullptr;
    m_holder->exit_modules();
}

void Render_module_impl::init_render_plugins()
{
    struct Row {
        Named_module* module;
        const char* short_name;
        const char* display_name;
    };
    Render_module_holder& h = *m_holder;
    const bool gpu = h.hwrc.is_initialized() && h.hwrc.get_as<Renderer_module>();
    // The row order matters when two renderers report the same short name: the map keeps the first
    // one inserted. The short names here are not the keys, since add_render_plugin asks the
    // renderer for its own.
    const Row rows[] = {
        {gpu ? &h.hwrc : nullptr, "gpu", "GPU based renderer"},
        {gpu ? &h.hwcad : nullptr, "sketch", "Hardware sketch renderer"},
        {&h.rtrt, "rt_rt", "RTRT renderer"},
        {&h.swrc, "rt_bsp", "SWRC renderer"},
        {&h.swnull, "null", "Null renderer"},
        {&h.cuda_rt, "cuda_rt", "CUDA raytracer"},
        {&h.pellar, "pellar", "Pellar renderer"},
        {&h.ptmetro, "rt_metro", "PTMETRO"},
    };
    for (const Row& row : rows) {
        // A null module marks a GPU row without a usable GPU module.
        if (!row.module || !row.module->is_initialized())
            continue;
        Renderer_module* module = row.module->get_as<Renderer_module>();
        if (!module)
            continue;
        // A module may run and still create no renderer; add_render_plugin then logs the warning
        // with the display name.
        add_render_plugin(Renderer_ptr(module->create_render_plugin()), row.short_name,
                          row.display_name);
    }
}

bool Render_module_impl::add_render_plugin(const Renderer_ptr& renderer, const std::string&,
                                           const std::string& display_name)
{
    if (!renderer.get()) {
        LOG::mod_log->warning(SYSTEM::M_REND, LOG::ILogger::REND, 1, "%s",
                              (display_name + " failed to initialize.").c_str());
        return false;
    }
    const char* key = renderer->get_short_name();
    // An insert leaves an existing entry in place, and the answer is still true. The null test is
    // needed because a std::string cannot be built from a null pointer.
    m_holder->plugins.insert(Renderer_map::value_type(key ? key : "", renderer));
    return true;
}

const Renderer_map& Render_module_impl::get_plugins() const
{
    return m_holder->plugins;
}

Renderer_ptr Render_module_impl::select_plugin(const std::string& name) const
{
    // If only "gpu" and "pellar" are registered, "rt" becomes "rt_bsp", is not found, and the
    // fallback list passes "rt_bsp" and "rt_rt" before it returns "gpu". "null" and "cuda_rt" are
    // not in that list, so they are chosen only when asked for by name.
    std::string wanted = canonical_renderer_name(name);
    if (name == "cad")
        wanted = "sketch";
    const Renderer_map& plugins = m_holder->plugins;
    auto it = plugins.find(wanted);
    if (it != plugins.end())
        return it->second;
    for (const char* fallback : {"rt_bsp", "rt_rt", "gpu", "pellar", "sketch"}) {
        it = plugins.find(fallback);
        if (it != plugins.end())
            return it->second;
    }
    return Renderer_ptr();
}

Renderer_ptr Render_module_impl::select_plugin(DB::Transaction* transaction, DB::Tag scene) const
{
    // Stays empty for an invalid tag, for a scene that cannot be accessed and when no renderer
    // fits; all three end in the same error message.
    Renderer_ptr result;
    if (scene.is_valid()) {
        DB::Access<TRAVERSE::Scene> traversed(scene, transaction);
        if (traversed.get_ptr())
            result = select_plugin(traversed->m_options.get_renderer());
    }
    if (!result.get())
        LOG::mod_log->error(SYSTEM::M_REND, LOG::ILogger::REND, 7,
                            "cannot render, no render plugin available");
    return result;
}

bool Render_module_impl::is_available_renderer(const std::string& name) const
{
    // Reported as unavailable even while registered, although select_plugin still returns it by
    // name. Other names must be registered themselves, as no fallback applies here.
    if (name == "cuda_rt")
        return false;
    return m_holder->plugins.count(canonical_renderer_name(name)) != 0;
}

Capabilities Render_module_impl::get_capabilities(const std::string& name) const
{
    Capabilities result;
    // Goes through the fallback, so an unregistered name yields the capabilities of the renderer
    // that would stand in for it.
    const Renderer_ptr renderer = select_plugin(name);
    if (!renderer.get())
        return result;
    for (const auto& entry : renderer->get_capabilities())
        if (m_capabilities.count(entry.first))
            result.insert(entry);
    return result;
}

namespace {

// Asked anew on each call, so the settings below follow the module's current state. Callers must
// check for null.
SOFTSHAD::Softshader_module* running_softshader()
{
    return SOFTSHAD::Softshader_module::get_running_module();
}

} // namespace

void Render_module_impl::set_reduce_memory_usage(bool on)
{
    if (TRAVERSE::Traverse_module* traverse = m_holder->traverse.get())
        traverse->set_use_bsp_folding(on);
}

void Render_module_impl::set_etc_korvid_directory(const char* directory)
{
    // No copy is kept here: a directory set before the software-shader module runs is lost and has
    // to be set again.
    if (SOFTSHAD::Softshader_module* soft = running_softshader())
        soft->set_etc_korvid_directory(directory);
}

std::string Render_module_impl::get_etc_korvid_directory() const
{
    SOFTSHAD::Softshader_module* soft = running_softshader();
    return soft ? soft->get_config().support_directory : std::string();
}

void Render_module_impl::set_temp_directory(const char* directory)
{
    if (SOFTSHAD::Softshader_module* soft = running_softshader())
        soft->set_temp_directory(directory);
}

std::string Render_module_impl::get_temp_directory() const
{
    SOFTSHAD::Softshader_module* soft = running_softshader();
    return soft ? soft->get_config().temp_directory : std::string();
}

void Render_module_impl::set_use_llvm(bool on)
{
    // The switch travels as shader language 1 for on and 0 for off; get_use_llvm compares with 1,
    // so any other language reads as off.
    if (SOFTSHAD::Softshader_module* soft = running_softshader())
        soft->set_shader_language(on ? 1 : 0);
}

bool Render_module_impl::get_use_llvm() const
{
    SOFTSHAD::Softshader_module* soft = running_softshader();
    return soft && soft->get_config().get_shader_language(0) == 1;
}

void Render_module_impl::set_cplusplus_compiler(const char* command)
{
    if (SOFTSHAD::Softshader_module* soft = running_softshader())
        soft->set_cplusplus_compiler(command);
}

std::string Render_module_impl::get_cplusplus_compiler() const
{
    SOFTSHAD::Softshader_module* soft = running_softshader();
    return soft ? soft->get_config().compiler_command : std::string();
}

void Render_module_impl::set_simshader_rules_files(const char* local_file, const char* system_file)
{
    // Null unless the simplifier was opened by init_modules and its module has this interface.
    if (SSHAD::Simshader_module* sims = m_holder->sims.get_as<SSHAD::Simshader_module>())
        sims->set_shader_rules_files(local_file, system_file);
}

} // namespace RENDER
} // namespace QV
