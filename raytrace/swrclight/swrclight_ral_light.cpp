/*
 * Fills a light description in two stages: the view's shape, sizes and transform are copied first,
 * then the leaf's flags and light shader are put into a leaf view from which the simplified light
 * works out the colour and the power flag. A light without a usable shader function still goes
 * through the second stage, with the view's shader fields left at their defaults.
 */
#include "raytrace/swrclight/swrclight_ral_light.h"

#include "db/core/access.h"
#include "raytrace/ral/ral_light.h"
#include "raytrace/ral/ral_scene.h"
#include "scene/element/function.h"
#include "scene/element/material.h"
#include "scene/traverse/traverse_func.h"
#include "scene/traverse/traverse_scene.h"
#include "softshader/simplight/simplify_shader_light.h"

#include <memory>

namespace QV {
namespace SWRCLIGHT {

bool describe_light(const RAL::Scene& scene, const RAL::Light& light, Light_desc* desc)
{
    const TRAVERSE::Leaf_light* leaf = light.get_leaf_light();
    // Tested before anything is written, so a false return leaves the description as it was.
    if (!leaf)
        return false;
    desc->shape = light.get_type();
    desc->emission = light.get_emission();
    desc->flags = light.get_flags();
    desc->spread_cos = light.get_spread();
    desc->radius = light.get_radius();
    desc->size_x = light.get_size_x();
    desc->size_y = light.get_size_y();
    const RAL::Matrix4d& m = light.get_transform();
    // Stored row by row: element (3, 0) lands at entry 12.
    for (std::size_t i = 0; i < 4; ++i)
        for (std::size_t j = 0; j < 4; ++j)
            desc->transform[i * 4 + j] = m(i, j);
    const TRAVERSE::Leaf_id id = light.get_light_def();
    desc->def.assembly = -1;
    desc->def.index = std::int32_t(id.m_index);
    desc->name = light.get_name();

    // The simplified light: the colour times intensity and whether it gives the power.
    const TRAVERSE::Access_scene& access = scene.get_scene_access();
    SSHAD::Light_leaf_view view;
    view.transaction = scene.get_transaction();
    view.has_leaf = true;
    const TRAVERSE::Leaf_options& options = access.get_scene().m_options;
    view.options_flags = options.flag_values;
    view.options_override = options.flag_override;
    view.light_flags = leaf->m_flags;
    view.light_override = leaf->m_flags_present;
    view.light = leaf->m_tag;
    // Declared outside the branch because the view keeps a pointer into this element's input,
    // which must stay alive until the simplified light is built.
    std::unique_ptr<DB::Access<FUNCTION::Function>> element;
    const std::uint32_t index = leaf->m_materials.lookup(MATERIAL::SHADER_LIGHT, 0);
    // Index 0 counts as no shader light.
    const TRAVERSE::Leaf_func* function =
        index != 0 ? access.function_ptr(TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, index)) : nullptr;
    if (function && function->m_function.is_valid() && view.transaction) {
        view.shader = function->m_function;
        element.reset(new DB::Access<FUNCTION::Function>(function->m_function, view.transaction));
        if (element->get_ptr() && !element->is_empty_stand_in())
            view.shader_values = &(*element)->get_input();
    }
    const SSHAD::Simplify_shader_light simple(view);
    desc->colour = Spectrum(simple.color.r, simple.color.g, simple.color.b);
    desc->input_is_power = simple.input_is_power;
    return true;
}

} // namespace SWRCLIGHT
} // namespace QV
