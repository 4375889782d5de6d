/*
 * Routes GPU shading calls to one of three path objects. The constructor builds the paths through
 * a process-wide table of makers, and select() picks one for a language, stepping down from CgFX
 * to GLSL to fixed function. set_shader_language() stores the language and Korvid switches that
 * the forwarding calls then read, so it belongs before them in a frame. update_shader_workingset()
 * compares the scene's versions and sub-assembly checksum with those of the last call and flushes
 * the paths' caches on a difference.
 */
#include "hwrender/hwshader/hwshader_manager.h"

#include "base/log/log.h"
#include "base/util/checksum.h"
#include "hwrender/hwlib/hw_texture.h"
#include "scene/traverse/traverse_func.h"
#include "scene/traverse/traverse_options.h"
#include "scene/traverse/traverse_scene.h"
#include "shaderdb/shaderdb.h"
#include "softshader/simplify/simplify_shader.h"

#include <atomic>
#include <cmath>

namespace QV {
namespace HWSHADER {

namespace {

std::unique_ptr<Hwshd_base> make_absent_native(Hwshader_manager* manager)
{
    return std::unique_ptr<Hwshd_base>(new Hwshd_native_absent(manager));
}

std::unique_ptr<Hwshd_base> make_absent_cgfx(Hwshader_manager* manager)
{
    return std::unique_ptr<Hwshd_base>(new Hwshd_cgfx_absent(manager));
}

// Indexed by Shader_language, so the order must stay CGFX, NATIVE, FFP. The null fixed-function
// entry leaves m_ffp null unless a maker is installed.
std::atomic<Path_maker> s_makers[3] = {{make_absent_cgfx}, {make_absent_native}, {nullptr}};

// The maker is loaded once, so the pointer tested is the pointer called, even if another thread
// replaces the entry in between.
std::unique_ptr<Hwshd_base> make_path(Shader_language language, Hwshader_manager* manager)
{
    const Path_maker maker = s_makers[language].load();
    return maker ? maker(manager) : nullptr;
}

bool same(const TRAVERSE::Scene_version& a, const TRAVERSE::Scene_version& b)
{
    return a.m_host == b.m_host && a.m_counter == b.m_counter;
}

// The CRC-32 over the positions of the sub-assembly leaves that are enabled, with the scene
// itself enabled, as little-endian 64-bit words.
std::uint32_t assembly_checksum(const TRAVERSE::Access_scene& scene)
{
    const TRAVERSE::Scene& element = scene.get_scene();
    // A disabled scene yields 0, the same as a scene without an enabled sub-assembly, so going
    // from one to the other is no change.
    if (element.m_options.flag_values & TRAVERSE::FLAG_DISABLE)
        return 0;
    std::vector<unsigned char> bytes;
    const std::uint64_t slots = scene.nr_of_assembly_slots();
    std::uint64_t live = 0;
    for (std::uint64_t slot = 0; slot < slots; ++slot) {
        const TRAVERSE::Leaf_assembly* assembly = scene.lookup_assembly(slot);
        if (!assembly)
            continue;
        // Empty slots use up no position, but disabled leaves do. With slot 0 empty, 1 enabled, 2
        // disabled and 3 enabled, the positions are 0, 1 and 2 and the checksum covers 0 and 2.
        // Disabling a leaf thus does not shift those behind it.
        const std::uint64_t position = live++;
        if (assembly->m_flags & TRAVERSE::FLAG_DISABLE)
            continue;
        for (int b = 0; b < 8; ++b)
            bytes.push_back(static_cast<unsigned char>(position >> (8 * b)));
    }
    return bytes.empty() ? 0 : ZLIB::crc32(bytes.data(), bytes.size());
}

} // namespace

const char* shader_language_display_name(int language)
{
    switch (language) {
    case CGFX:
        return "CgFX";
    case NATIVE:
        return "GLSL";
    case FFP:
        return "FFP";
    default:
        return "unknown";
    }
}

void set_path_maker(Shader_language language, Path_maker maker)
{
    if (language >= CGFX && language <= FFP)
        s_makers[language].store(maker);
}

Path_maker get_path_maker(Shader_language language)
{
    return language >= CGFX && language <= FFP ? s_makers[language].load() : nullptr;
}

// Configured values win over CgFX and Korvid on, the defaults used until set_shader_language()
// runs. The light list is made even for a null or limited context; the IBL tables and paths are
// not.
Hwshader_manager::Hwshader_manager(HWLIB::Hw_rc* rc) : m_rc(rc)
{
    m_default_shading_info = std::make_shared<SSHAD::Simplify_shader>();
    m_default_shading_info->reset_to_defaults();
    m_default_shading_info->ambient = qv::math::Color{0.75f, 0.0f, 0.75f, 0.75f};
    m_default_shading_info->diffuse = qv::math::Color{0.3f, 0.0f, 0.3f, 0.3f};
    if (Hwshader_module* module = m_module.get()) {
        m_language = module->get_shader_language(CGFX);
        m_use_korvid = module->use_korvid(true);
    }
    const HWLIB::Hw_configuration* config = rc ? rc->get_config() : nullptr;
    m_light_list.reset(new Hwshd_light_list(config ? config->use_light_lists() : true));
    if (rc && !rc->is_limited()) {
        m_ibl.reset(new Hwshd_ibl(rc));
        // The makers receive this manager while its constructor still runs. The light list and IBL
        // tables exist by now, but m_cgfx is still null while the other two paths are made.
        m_ffp = make_path(FFP, this);
        m_native = make_path(NATIVE, this);
        m_cgfx = make_path(CGFX, this);
    }
}

Hwshader_manager::~Hwshader_manager()
{
    cleanup_api_resources();
}

// Resetting an empty pointer does nothing, so a second call has no effect. Afterwards select()
// returns null and the light and IBL queries give their empty answers.
void Hwshader_manager::cleanup_api_resources()
{
    m_ibl.reset();
    m_light_list.reset();
    m_ffp.reset();
    m_native.reset();
    m_cgfx.reset();
}

// With CgFX unsupported, CGFX yields the GLSL path if that is supported, else the fixed-function
// one. The search never goes up, so NATIVE does not end at CgFX. Support is asked at the time of
// the call, not remembered.
Hwshd_base* Hwshader_manager::select(Shader_language language) const
{
    switch (language) {
    case CGFX:
        if (m_cgfx && m_cgfx->is_supported())
            return m_cgfx.get();
        // fall through
    case NATIVE:
        if (m_native && m_native->is_supported())
            return m_native.get();
        return m_ffp.get();
    case FFP:
        if (m_ffp)
            m_ffp->is_supported();
        return m_ffp.get();
    default:
        if (!m_bad_language_reported) {
            // Changed from a const method, hence mutable. Without it a bad korvid_target would log
            // this error at every forwarded call.
            m_bad_language_reported = true;
            if (LOG::ILogger* log = LOG::mod_log) log->error(SYSTEM::M_HWSH, LOG::ILogger::REND, 17,
                                "Shader language must be CGFX, NATIVE, or FFP. FFP will be used");
        }
        return m_ffp.get();
    }
}

Hwshd_base* Hwshader_manager::get_shader_system(Shader_language language)
{
    return select(language);
}

const Hwshd_base* Hwshader_manager::get_shader_system(Shader_language language) const
{
    return select(language);
}

// Asks the path that select() lands on, after any fallback, and ignores m_use_shaders, unlike the
// forwarding calls.
bool Hwshader_manager::is_shading_feature_supported(Shader_language language, HWLIB::Shading_feature feature) const
{
    const Hwshd_base* path = select(language);
    return path && path->is_feature_supported(feature);
}

void Hwshader_manager::set_light_shaders(const HWLIB::Scene_context& context)
{
    if (!m_use_shaders)
        return;
    if (Hwshd_base* path = select(m_language))
        path->set_light_shaders(context);
}

void Hwshader_manager::set_scene_states(const HWLIB::Scene_context& context, const HWLIB::View_state& view)
{
    if (!m_use_shaders)
        return;
    if (Hwshd_base* path = select(m_language))
        path->set_scene_states(context, view);
}

void Hwshader_manager::set_object_states(const HWLIB::Scene_context& context, const TRAVERSE::Access_leaf_object& object)
{
    if (!m_use_shaders)
        return;
    if (Hwshd_base* path = select(m_language))
        path->set_object_states(context, object);
}

// The caller counts pass up from 0 while this returns true, so false also ends the loop when
// shaders are off or no path exists.
bool Hwshader_manager::activate_material(const HWLIB::Scene_context& context, const Material_key& key, int pass,
                                         const HWLIB::Output_names& output_names)
{
    if (!m_use_shaders)
        return false;
    Hwshd_base* path = select(m_language);
    if (!path)
        return false;
    bool more_passes = false;
    path->activate_material(context, key, pass, output_names, &more_passes);
    return more_passes;
}

void Hwshader_manager::deactivate_material()
{
    if (!m_use_shaders)
        return;
    if (Hwshd_base* path = select(m_language))
        path->deactivate_material();
    // Comes after the path's own deactivation, and also runs when there is no path.
    if (HWLIB::Hw_texture_manager* textures = m_rc ? m_rc->get_texture_manager() : nullptr)
        textures->unpin_textures(0);
}

// First the path, or without Korvid a fallback built from the simplified shader, names the
// attributes the material needs; then the scene options strike the unused ones. The result is the
// path's own, or true for the fallback.
bool Hwshader_manager::get_material_vertex_attributes(const HWLIB::Scene_context& context, const Material_key& key,
                                                      HWLIB::Vertex_attribute_set* attributes)
{
    HWLIB::Vertex_attribute_set scratch;
    if (!attributes)
        attributes = &scratch;
    bool result = true;
    Hwshd_base* path = m_use_shaders && m_use_korvid ? select(m_language) : nullptr;
    if (path) {
        result = path->get_vertex_attributes(context, key, attributes);
    } else {
        attributes->reset();
        attributes->set(HWLIB::VERTEX_NORMALS);
        const std::shared_ptr<SSHAD::Simplify_shader> info = get_surface_shading_info(context, key);
        if (info && info->texture.is_valid())
            attributes->set(HWLIB::VERTEX_TEXTURE_SPACE_0);
    }
    const TRAVERSE::Leaf_options& options = context.get_access_scene().get_scene().m_options;
    // Per-vertex occlusion needs a non-zero mode and technique 0: mode 1 with technique 0 keeps
    // the bit, mode 1 with technique 1 clears it.
    if (options.ao.gpu_technique != 0 || options.ao.mode == 0)
        attributes->reset(HWLIB::VERTEX_AMBIENT_OCCLUSION);
    if (options.fg.mode == 0) {
        attributes->reset(HWLIB::VERTEX_FINAL_GATHER_FRONT);
        attributes->reset(HWLIB::VERTEX_FINAL_GATHER_BACK);
    }
    return result;
}

// The default is one shared object, so changing a returned shader can change it for every surface
// without its own.
std::shared_ptr<SSHAD::Simplify_shader> Hwshader_manager::get_surface_shading_info(const HWLIB::Scene_context& context,
                                                                                   const Material_key& key)
{
    const TRAVERSE::Leaf_func* function = context.get_access_scene().function_ptr(key.get_submat(SURFACE).get_leaf_id());
    if (function && function->m_simplified)
        return function->m_simplified;
    return m_default_shading_info;
}

Material_reuse_key Hwshader_manager::get_material_reuse_key(const Material_code_key& code,
                                                            const HWLIB::Scene_context& context) const
{
    return Material_reuse_key(code, context.get_access_scene(), m_use_light_korvid);
}

// The outputs are cleared first, so no old pointer survives when there are no tables.
void Hwshader_manager::get_ibl(const HWLIB::Scene_context& context, const Material_key& key, HWLIB::Hw_texture** first,
                               HWLIB::Hw_texture** second) const
{
    if (first)
        *first = nullptr;
    if (second)
        *second = nullptr;
    if (m_ibl)
        m_ibl->get_ibl(context, key, first, second);
}

bool Hwshader_manager::update_object_light_list(const HWLIB::Scene_context& context)
{
    return m_light_list ? m_light_list->update_object_light_list(context.get_access_scene()) : true;
}

Light_range Hwshader_manager::get_light_list(const TRAVERSE::Leaf_id& object) const
{
    return m_light_list ? m_light_list->get_light_list(object) : Light_range();
}

int Hwshader_manager::get_max_nb_light(int kind, bool shadowed) const
{
    if (!m_light_list)
        return 0;
    if (kind == 4)
        return static_cast<int>(m_light_list->get_max_list_length());
    return m_light_list->get_light_count(kind, shadowed);
}

// Settles the Korvid switches before the language, because the language step can still turn Korvid
// off. For the switches, a configured value wins over the option. Null options keep the previous
// choice.
void Hwshader_manager::set_shader_language(const TRAVERSE::Leaf_options* options)
{
    if (!options)
        return;
    float quality = -1.0f;
    // A missing attribute keeps -1, meaning no quality given. A failed read resets the value in
    // case the call wrote to it.
    if (options->get_attributes().lookup("ext_shader_quality") &&
        !TRAVERSE::get_scene_option(*options, "ext_shader_quality", quality))
        quality = -1.0f;
    Hwshader_module* module = m_module.get();
    m_use_korvid = module ? module->use_korvid(!options->korvid_disable) : !options->korvid_disable;
    m_use_light_korvid =
        module ? module->use_light_korvid(!options->korvid_disable_light) : !options->korvid_disable_light;
    if (m_use_light_korvid && options->light_max_count != 0) {
        if (LOG::ILogger* log = LOG::mod_log) log->warning(SYSTEM::M_HWSH, LOG::ILogger::REND, 28,
                              "Disabling Korvid lights because light_max_count is set");
        m_use_light_korvid = false;
    }
    if (!m_use_korvid)
        m_use_light_korvid = false;
    // Compared as the single-precision value it is: 0.9 stored as a float must ask for CgFX.
    if (!(quality >= 0.0f)) {
        // Reached for a negative quality, and for NaN too because the test is negated. A
        // configured language wins over korvid_target here, but is not consulted below.
        const Shader_language fallback = static_cast<Shader_language>(options->korvid_target);
        m_language = module ? module->get_shader_language(fallback) : fallback;
    } else if (quality >= 0.9f) {
        m_language = CGFX;
    } else if (quality >= 0.3f) {
        m_language = NATIVE;
        // GLSL chosen by quality, such as 0.5, drops Korvid materials, whereas GLSL chosen by a
        // korvid_target of 1 keeps them.
        m_use_korvid = false;
    } else {
        m_language = FFP;
    }
    if (LOG::ILogger* log = LOG::mod_log) log->vstat(SYSTEM::M_HWSH, LOG::ILogger::GPU, "Korvid          : %s",
                        m_use_korvid ? "enabled" : "disabled");
    if (LOG::ILogger* log = LOG::mod_log) log->vstat(SYSTEM::M_HWSH, LOG::ILogger::GPU, "Korvid light    : %s",
                        m_use_light_korvid ? "enabled" : "disabled");
    if (LOG::ILogger* log = LOG::mod_log) log->vstat(SYSTEM::M_HWSH, LOG::ILogger::GPU, "Rendering using : %s",
                        shader_language_display_name(m_language));
}

// A new manager compares against default versions and a checksum of 0. A change of the shader
// version alone is recorded but does not flush.
void Hwshader_manager::update_shader_workingset(const HWLIB::Scene_context& context)
{
    const TRAVERSE::Access_scene& scene = context.get_access_scene();
    const TRAVERSE::Scene& element = scene.get_scene();
    const std::uint32_t checksum = assembly_checksum(scene);
    bool changed = !same(element.m_topology, m_topology_version) || checksum != m_assembly_checksum;
    if (m_use_light_korvid && !same(element.m_light_shader, m_light_shader_version)) {
        if (LOG::ILogger* log = LOG::mod_log) log->vstat(SYSTEM::M_HWSH, LOG::ILogger::REND, "light shaders changed");
        changed = true;
    }
    if (changed) {
        if (LOG::ILogger* log = LOG::mod_log) log->vstat(SYSTEM::M_HWSH, LOG::ILogger::REND, "flushing cached shaders");
        if (LOG::ILogger* log = LOG::mod_log) log->vstat(SYSTEM::M_HWSH, LOG::ILogger::REND,
                            "scene versions:  topo %d %d  shader %d %d  lights %d %d  assm %d %d",
                            int(m_topology_version.m_counter), int(element.m_topology.m_counter),
                            int(m_shader_version.m_counter), int(element.m_shader.m_counter),
                            int(m_light_shader_version.m_counter), int(element.m_light_shader.m_counter),
                            int(m_assembly_checksum), int(checksum));
        flush_shaders();
    }
    // Recorded whether or not anything was flushed, and after the log has shown the old values, so
    // one change does not flush again next time.
    m_topology_version = element.m_topology;
    m_shader_version = element.m_shader;
    m_light_shader_version = element.m_light_shader;
    m_assembly_checksum = checksum;
}

// Paths can be null on a limited context; the working set is cleared even then.
void Hwshader_manager::flush_shaders()
{
    for (Hwshd_base* path : {m_ffp.get(), m_native.get(), m_cgfx.get()})
        if (path)
            path->flush_shader_caches();
    m_working_set.clear_workingset();
}

// Uses find() because the index operator would insert a null entry for an unknown kind.
HWLIB::Hw_texture* Hwshader_manager::get_intermediate_rendering(const Intermediate_rendering_result& kind) const
{
    auto found = m_intermediate_renderings.find(kind.kind);
    return found == m_intermediate_renderings.end() ? nullptr : found->second;
}

void Hwshader_manager::set_cuda_shadow_textures(HWLIB::Hw_texture* const* first, HWLIB::Hw_texture* const* last)
{
    m_cuda_shadow_textures.assign(first, last);
}

// Null unless the module is registered, initialised and of the expected type; get_shaderdb()
// passes that null on.
SHADERDB::Shaderdb_module* Hwshader_manager::get_shaderdb_module() const
{
    SYSTEM::Module_registration_entry* entry = SYSTEM::Module_registration_entry::find("SHADERDB");
    if (!entry || entry->get_status() != SYSTEM::INITIALIZED)
        return nullptr;
    return dynamic_cast<SHADERDB::Shaderdb_module*>(entry->get_module());
}

SHADERDB::IShader_db* Hwshader_manager::get_shaderdb() const
{
    SHADERDB::Shaderdb_module* module = get_shaderdb_module();
    return module ? module->get_shaderdb() : nullptr;
}

} // namespace HWSHADER
} // namespace QV
