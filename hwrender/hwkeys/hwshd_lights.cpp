/*
 * Answers questions about a scene's light leaves and turns them into shading keys. An accessor
 * pointing at one leaf leads to its inherited flags and its light shader index, and the index
 * leads to a shader key, from which the activity test and the code keys are built. Names, light
 * type and shape area come from database elements instead, so they need a transaction. The
 * scene-wide key walks the top-level lights and keeps those that pass the activity test. The
 * installed area measure is the only state shared between calls.
 */
#include "hwrender/hwkeys/hwshd_lights.h"

#include "scene/element/function.h"
#include "scene/element/light.h"
#include "scene/element/material.h"
#include "scene/traverse/traverse_func.h"
#include "scene/traverse/traverse_scene.h"
#include "shaderdb/shaderdb.h"
#include "shaderdb/shaderdb_leaf_params.h"

#include <atomic>
#include <cmath>

namespace QV {
namespace HWSHADER {

namespace {

// Bit 8 (value 256) of the flag word. It is tested on the inherited word, so scene options and the
// assembly have already had their say.
const std::uint32_t FLAG_SHADOW_CAST = 1u << 8;

const TRAVERSE::Scene* scene_of(const TRAVERSE::Access_leaf_light& light)
{
    return &light.get_scene_access().get_scene();
}

// Callers take index 0 to mean that the light has no shader of its own.
std::uint32_t light_shader_index(const TRAVERSE::Leaf_light& leaf)
{
    return leaf.m_materials.lookup(MATERIAL::SHADER_LIGHT, 0);
}

} // namespace

// A light without a record, or one whose assembly cannot be found, reports FLAG_DISABLE alone, so
// callers can test that one bit without handling those cases themselves.
std::uint32_t effective_light_flags(const TRAVERSE::Access_leaf_light& light)
{
    const TRAVERSE::Leaf_light* leaf = light.get_record();
    if (!leaf)
        return TRAVERSE::FLAG_DISABLE;
    const TRAVERSE::Leaf_options& options = scene_of(light)->m_options;
    // Stays null for a top-level light, so inherited_flags then works from the scene options and
    // the leaf alone.
    const TRAVERSE::Leaf_assembly* assembly = nullptr;
    if (light.get_id().m_assembly != TRAVERSE::Leaf_id::TOP_LEVEL) {
        assembly = light.get_scene_access().lookup_assembly(light.get_id().m_assembly);
        if (!assembly)
            return TRAVERSE::FLAG_DISABLE;
    }
    return TRAVERSE::inherited_flags(options.flag_values, options.flag_override, assembly, *leaf);
}

SHADERDB::Shader_key light_shader_key(const TRAVERSE::Access_leaf_light& light,
                                      const TRAVERSE::Access_scene& scene)
{
    const TRAVERSE::Leaf_light* leaf = light.get_record();
    if (!leaf)
        return SHADERDB::Shader_key();
    const std::uint32_t index = light_shader_index(*leaf);
    if (index == 0 || index == TRAVERSE::Leaf_id::NO_LEAF)
        return SHADERDB::Shader_key();
    // The shader index is relative to the light's own assembly, so the two must be paired: a light
    // in assembly 2 with shader index 7 gives leaf id (2, 7).
    return SHADERDB::make_shader_key(TRAVERSE::Leaf_id(light.get_id().m_assembly, index), scene);
}

bool is_light_active(const TRAVERSE::Access_leaf_light& light, const TRAVERSE::Access_scene& scene)
{
    // Flags are tested before the key is made, so a disabled light costs no key lookup.
    if (!light.get_record() || (effective_light_flags(light) & TRAVERSE::FLAG_DISABLE))
        return false;
    return light_shader_key(light, scene).get_shader_tag().is_valid();
}

bool light_uses_shadows(const TRAVERSE::Access_leaf_light& light)
{
    if (!light.get_record())
        return false;
    const std::uint32_t flags = effective_light_flags(light);
    return !(flags & TRAVERSE::FLAG_DISABLE) && (flags & FLAG_SHADOW_CAST);
}

bool light_uses_shadowmap(const TRAVERSE::Access_leaf_light& light)
{
    const TRAVERSE::Leaf_light* leaf = light.get_record();
    // light_uses_shadows must stay first: it is false for a null leaf, which keeps the later
    // operands from dereferencing it. Both sides must exceed 1, so a 1 by 512 map does not count.
    return light_uses_shadows(light) && leaf->m_shmap_mode != 0 && leaf->m_shmap_resolution_x > 1 &&
           leaf->m_shmap_resolution_y > 1;
}

unsigned long count_active_lights(const TRAVERSE::Access_scene& scene)
{
    TRAVERSE::Access_leaf_light light(scene);
    unsigned long count = 0;
    const std::uint64_t n = scene.nr_of_lights();
    for (std::uint64_t i = 0; i < n; ++i) {
        // One accessor is moved from light to light. Only top-level ids are visited, so lights
        // inside sub-assemblies are not counted.
        light.set(TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, static_cast<std::uint32_t>(i)));
        if (is_light_active(light, scene))
            ++count;
    }
    return count;
}

// Gathers what the simplified light needs into a view and builds the result from it. The leaf's
// own flags and the scene options go in separately, not merged by effective_light_flags.
SSHAD::Simplify_shader_light simplify_light(const TRAVERSE::Access_leaf_light& light,
                                            const TRAVERSE::Access_scene& scene)
{
    SSHAD::Light_leaf_view view;
    const TRAVERSE::Leaf_light* leaf = light.get_record();
    if (!leaf)
        return SSHAD::Simplify_shader_light(view);
    const TRAVERSE::Leaf_options& options = scene.get_scene().m_options;
    view.transaction = scene.get_transaction();
    view.has_leaf = true;
    view.options_flags = options.flag_values;
    view.options_override = options.flag_override;
    view.light_flags = leaf->m_flags;
    view.light_override = leaf->m_flags_present;
    view.light = leaf->m_tag;
    const TRAVERSE::Leaf_func* function = nullptr;
    const std::uint32_t index = light_shader_index(*leaf);
    if (index != 0)
        function = scene.function_ptr(TRAVERSE::Leaf_id(light.get_id().m_assembly, index));
    // Declared outside the block below because view.shader_values may point into this element,
    // which must still be held when the result is built from the view.
    std::unique_ptr<DB::Access<FUNCTION::Function>> element;
    if (function && function->m_function.is_valid() && view.transaction) {
        view.shader = function->m_function;
        element.reset(new DB::Access<FUNCTION::Function>(function->m_function, view.transaction));
        // If the function element cannot be read, the view keeps the shader tag but gets no
        // parameter values.
        if (element->get_ptr() && !element->is_empty_stand_in())
            view.shader_values = &(*element)->get_input();
    }
    return SSHAD::Simplify_shader_light(view);
}

// The material's name wins over the function's, and the suffix is added only to a material name.
// With material "lamp" the result is "lamp_light" or "lamp"; without a material the function's
// name comes back bare even when the suffix was asked for.
std::string get_light_shader_name(DB::Tag function, DB::Transaction* transaction, bool light_suffix)
{
    if (!function.is_valid() || !transaction)
        return std::string();
    DB::Access<FUNCTION::Function> element(function, transaction);
    if (!element.get_ptr() || element.is_empty_stand_in())
        return std::string();
    const DB::Tag material = element->get_material();
    if (material.is_valid()) {
        std::string name = SHADERDB::get_shader_inst_name(transaction, material);
        if (light_suffix)
            name += "_light";
        return name;
    }
    return SHADERDB::get_shader_inst_name(transaction, function);
}

// Never has the "_light" suffix, so for a light named "lamp_light" through its material the prefix
// is "lamp".
std::string get_light_shader_parameter_prefix(DB::Tag function, DB::Transaction* transaction)
{
    return get_light_shader_name(function, transaction, false);
}

std::string get_light_shader_name(const TRAVERSE::Access_leaf_light& light)
{
    const TRAVERSE::Leaf_light* leaf = light.get_record();
    if (!leaf)
        return std::string();
    const std::uint32_t index = light_shader_index(*leaf);
    // Scene and transaction both come from the light's accessor, so the shader index is resolved
    // in the scene the light belongs to.
    const TRAVERSE::Access_scene_impl& scene = light.get_scene_access();
    const TRAVERSE::Leaf_func* function =
        index == 0 ? nullptr : scene.function_ptr(TRAVERSE::Leaf_id(light.get_id().m_assembly, index));
    if (!function)
        return std::string();
    return get_light_shader_name(function->m_function, scene.get_transaction(), true);
}

namespace {
// Process-wide and null until a measure is installed; atomic so that it can be replaced while
// other threads ask for areas.
std::atomic<Light_area_measure> s_area_measure{nullptr};
}

void set_light_area_measure(Light_area_measure measure)
{
    s_area_measure.store(measure);
}

// Sizes may be negative: a rectangle of 2 by -3 gives 6. A cylinder counts its side without the
// end caps, so radius 0.5 and size_x 4 give about 12.57. An unknown shape gives 0.
float light_shape_area(int shape, float radius, float size_x, float size_y)
{
    const float pi = 3.14159265358979f;
    float area = 0.0f;
    switch (shape) {
    case LIGHT::AREA_RECTANGLE:
        area = std::fabs(size_x * size_y);
        break;
    case LIGHT::AREA_DISC:
        area = pi * radius * radius;
        break;
    case LIGHT::AREA_SPHERE:
        area = 4.0f * pi * radius * radius;
        break;
    case LIGHT::AREA_CYLINDER:
        area = std::fabs(2.0f * pi * radius * size_x);
        break;
    default:
        break;
    }
    // Overflow and NaN become 0: a disc of radius 1e20 squares to 1e40, beyond float range, and so
    // reports no area.
    return std::isfinite(area) ? area : 0.0f;
}

float get_light_area(const TRAVERSE::Access_leaf_light& light, const TRAVERSE::Access_scene& scene,
                     DB::Transaction* transaction)
{
    const TRAVERSE::Leaf_light* leaf = light.get_record();
    if (!leaf)
        return 0.0f;
    // Loaded once into a local, so the null test and the call use the same pointer even if another
    // thread replaces it in between. This comes before the tag and transaction checks, so the
    // measure can be called with a null transaction.
    if (const Light_area_measure measure = s_area_measure.load())
        return measure(scene.get_scene_tag(), light.get_id().m_index, transaction);
    if (!leaf->m_tag.is_valid() || !transaction)
        return 0.0f;
    DB::Access<LIGHT::Light> element(leaf->m_tag, transaction);
    if (!element.get_ptr() || element.is_empty_stand_in())
        return 0.0f;
    return light_shape_area(element->get_area_shape(), element->get_area_radius(), element->get_area_size_x(),
                            element->get_area_size_y());
}

// Without a leaf both members keep their defaults. If only the light element cannot be read, the
// type stays -1 but the code key is still made from the leaf's shader.
Light_code_key::Light_code_key(const TRAVERSE::Access_leaf_light& light, const TRAVERSE::Access_scene& scene)
{
    const TRAVERSE::Leaf_light* leaf = light.get_record();
    if (!leaf)
        return;
    if (leaf->m_tag.is_valid() && scene.get_transaction()) {
        DB::Access<LIGHT::Light> element(leaf->m_tag, scene.get_transaction());
        if (element.get_ptr() && !element.is_empty_stand_in())
            m_type = static_cast<std::int32_t>(element->get_type());
    }
    m_code_key = SHADERDB::Shader_code_key(light_shader_key(light, scene), scene);
}

// The type decides first: type 1 sorts before type 2 whatever their code keys are.
int Light_code_key::compare(const Light_code_key& other) const
{
    if (m_type != other.m_type)
        return m_type < other.m_type ? -1 : 1;
    return m_code_key.compare(other.m_code_key);
}

namespace {

// Keeps only the values and drops each parameter's index and name, so afterwards position alone
// identifies a parameter. The vector is borrowed and must outlive the receiver.
class Leaf_value_receiver : public SHADERDB::Leaf_parameter_receiver {
public:
    explicit Leaf_value_receiver(std::vector<SHADERDB::Leaf_parameter_value>* values) : m_values(values) {}
    void add_parameter(int, const char*, const SHADERDB::Leaf_parameter_value& value) override
    {
        m_values->push_back(value);
    }

private:
    std::vector<SHADERDB::Leaf_parameter_value>* m_values;
};

} // namespace

Global_lights_code_key::Global_lights_code_key(const TRAVERSE::Access_scene& scene)
{
    TRAVERSE::Access_leaf_light light(scene);
    Leaf_value_receiver receiver(&m_parameters);
    const std::uint64_t n = scene.nr_of_lights();
    for (std::uint64_t i = 0; i < n; ++i) {
        light.set(TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, static_cast<std::uint32_t>(i)));
        // The same filter as in count_active_lights, so for an unchanged scene the number of light
        // keys equals that count.
        if (!is_light_active(light, scene))
            continue;
        m_keys.push_back(Light_code_key(light, scene));
        // Values of all lights go into one flat list without boundaries: two active lights with 3
        // and 1 parameters leave two keys and four values.
        SHADERDB::collect_leaf_parameters(receiver, light_shader_key(light, scene), scene);
    }
}

// Compares values by position and ignores the light keys, so equal parameters do not imply equal
// code; the keys have to be compared separately.
bool Global_lights_code_key::light_parameters_equal(const Global_lights_code_key& other) const
{
    if (m_parameters.size() != other.m_parameters.size())
        return false;
    for (size_t i = 0; i < m_parameters.size(); ++i)
        if (!(m_parameters[i] == other.m_parameters[i]))
            return false;
    return true;
}

} // namespace HWSHADER
} // namespace QV
