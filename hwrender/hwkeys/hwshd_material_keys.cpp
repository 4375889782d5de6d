/*
 * Builds and orders the keys under which generated GPU material code is looked up. A material's
 * parts are first read as instances, then, depending on the sharing mode, swapped for their
 * declarations; a reuse key copies the result and adds the scene's two rendering states and, on
 * request, the scene's identity. The scene key holds such scene values beside a shared, possibly
 * null, set of light keys. Both compare functions walk their fields in a fixed order and stop at
 * the first difference.
 */
#include "hwrender/hwkeys/hwshd_material_keys.h"

#include "scene/element/function.h"

namespace QV {
namespace HWSHADER {

namespace {

// Needs nothing but operator<, so it serves tag integers, versions, states and sizes alike;
// order(2, 5) is -1.
template <class T>
int order(const T& a, const T& b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

const SHADERDB::Shader_code_key& empty_code_key()
{
    // Static, so the reference that get_code_key hands out for an out-of-range part stays valid
    // after the call.
    static const SHADERDB::Shader_code_key empty;
    return empty;
}

struct Function_facts {
    bool found = false;
    DB::Tag declaration;
    DB::Tag material;
};

// The tag and the transaction are tested before the access is opened. found turns true only after
// a function was read, so the caller can tell default tags from read ones.
Function_facts read_function(DB::Tag tag, DB::Transaction* transaction)
{
    Function_facts facts;
    if (!tag.is_valid() || !transaction)
        return facts;
    DB::Access<FUNCTION::Function> function(tag, transaction);
    if (!function.get_ptr() || function.is_empty_stand_in())
        return facts;
    facts.found = true;
    facts.declaration = function->get_decl();
    facts.material = function->get_material();
    return facts;
}

} // namespace

std::int32_t ambient_occlusion_state(const TRAVERSE::Leaf_options& options)
{
    if (options.ao.mode == 0)
        return 0;
    switch (options.ao.gpu_technique) {
    case 0:
        return 1;
    // Technique 2 shares a state with 1 here, but final_gather_state counts it among the others:
    // it gives 2 here and 3 there.
    case 1:
    case 2:
        return 2;
    default:
        return 3;
    }
}

std::int32_t final_gather_state(const TRAVERSE::Leaf_options& options)
{
    if (options.fg.mode == 0)
        return 0;
    switch (options.fg.gpu_technique) {
    case 0:
        return 1;
    case 1:
        return 2;
    default:
        return 3;
    }
}

Material_code_key::Material_code_key(const Material_key& key, const TRAVERSE::Access_scene& scene, Sharing_mode mode)
{
    DB::Transaction* transaction = scene.get_transaction();
    DB::Tag material;
    Function_facts facts[MATERIAL_PART_COUNT];
    // The parts are read as instances first, because the second loop overwrites m_tags with
    // declarations. The first part in index order that names a material supplies it for the whole
    // key.
    for (unsigned i = 0; i < MATERIAL_PART_COUNT; ++i) {
        const SHADERDB::Shader_key part = key.get_submat(Material_subtype(i));
        m_tags[i] = part.get_shader_tag();
        m_instance[i] = true;
        if (m_tags[i].is_valid()) {
            facts[i] = read_function(m_tags[i], transaction);
            if (!material.is_valid() && facts[i].material.is_valid())
                material = facts[i].material;
        }
        // Made from the instance's key whatever the mode; sharing replaces the tag, not this code
        // key.
        m_code_keys[i] = SHADERDB::Shader_code_key(part, scene);
    }
    m_output_key = key.get_output_key();
    for (unsigned i = 0; i < MATERIAL_PART_COUNT; ++i) {
        if (!m_tags[i].is_valid() || mode == SHARE_NONE)
            continue;
        if (mode == SHARE_PLAIN && SHADERDB::is_shadergraph(m_tags[i], transaction))
            continue;
        // A function that cannot be read has no declaration to share; it keeps its instance.
        if (!facts[i].found)
            continue;
        m_tags[i] = facts[i].declaration;
        m_instance[i] = false;
    }
    if (material.is_valid())
        m_material_code_key = SHADERDB::Shader_code_key(material, transaction);
}

const SHADERDB::Shader_code_key& Material_code_key::get_code_key(Material_subtype part) const
{
    return part < MATERIAL_PART_COUNT ? m_code_keys[part] : empty_code_key();
}

Material_reuse_key::Material_reuse_key(const Material_code_key& code, const TRAVERSE::Access_scene& scene,
                                       bool light_korvid)
    : m_code(code)
{
    const TRAVERSE::Scene& element = scene.get_scene();
    // Without light_korvid both fields keep their defaults, so equal materials in two scenes with
    // the same two states compare equal.
    if (light_korvid) {
        m_scene_tag = scene.get_scene_tag();
        m_light_shader_version = element.m_light_shader.fold();
    }
    m_ao_state = ambient_occlusion_state(element.m_options);
    m_fg_state = final_gather_state(element.m_options);
}

int Material_reuse_key::compare(const Material_reuse_key& other) const
{
    // A value that enters the generated code has to be compared here, or materials that need
    // different code would meet in one map entry.
    if (int c = order(m_scene_tag.get_uint(), other.m_scene_tag.get_uint()))
        return c;
    if (int c = order(m_light_shader_version, other.m_light_shader_version))
        return c;
    if (int c = order(m_ao_state, other.m_ao_state))
        return c;
    if (int c = order(m_fg_state, other.m_fg_state))
        return c;
    for (unsigned i = 0; i < MATERIAL_PART_COUNT; ++i)
        if (int c = order(m_code.m_tags[i].get_uint(), other.m_code.m_tags[i].get_uint()))
            return c;
    for (unsigned i = 0; i < MATERIAL_PART_COUNT; ++i)
        if (int c = m_code.m_code_keys[i].compare(other.m_code.m_code_keys[i]))
            return c;
    if (int c = order(m_code.m_output_key, other.m_code.m_output_key))
        return c;
    return m_code.m_material_code_key.compare(other.m_code.m_material_code_key);
}

// Takes the scene tag and the light-shader version unconditionally, unlike Material_reuse_key. The
// lights may be null.
Scene_key::Scene_key(const TRAVERSE::Access_scene& scene, std::shared_ptr<const Global_lights_code_key> lights)
    : m_scene_tag(scene.get_scene_tag()), m_lights(std::move(lights))
{
    const TRAVERSE::Scene& element = scene.get_scene();
    m_light_shader_version = element.m_light_shader.fold();
    m_ao_state = ambient_occlusion_state(element.m_options);
    m_fg_state = final_gather_state(element.m_options);
}

int Scene_key::compare(const Scene_key& other) const
{
    if (int c = order(m_scene_tag.get_uint(), other.m_scene_tag.get_uint()))
        return c;
    if (int c = order(m_ao_state, other.m_ao_state))
        return c;
    if (int c = order(m_fg_state, other.m_fg_state))
        return c;
    // The common prefix decides first, then the length: one light against two that start with the
    // same light gives -1. If both pointers are null, control falls through to the version.
    if (m_lights && other.m_lights) {
        const std::vector<Light_code_key>& a = m_lights->get_light_keys();
        const std::vector<Light_code_key>& b = other.m_lights->get_light_keys();
        const size_t n = a.size() < b.size() ? a.size() : b.size();
        for (size_t i = 0; i < n; ++i)
            if (int c = a[i].compare(b[i]))
                return c;
        if (int c = order(a.size(), b.size()))
            return c;
    } else if (m_lights || other.m_lights) {
        return m_lights ? 1 : -1;
    }
    return order(m_light_shader_version, other.m_light_shader_version);
}

} // namespace HWSHADER
} // namespace QV
