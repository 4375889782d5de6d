// The light writer: one "light" block with the emitting shader, the fixed origin and
// direction (an instance places the light), energy, photons, area shape and shadow maps.
#include "base/attr/value_iterator.h"
#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "impexp/qvexport/exportable.h"
#include "impexp/qvexport/value_text.h"
#include "scene/element/light.h"
#include "scene/element/material.h"

#include <algorithm>
#include <cstring>

namespace QV {
namespace EXPQV {

using LOG::ILogger;
using LOG::mod_log;

namespace {

enum Light_attribute : unsigned {
    RID_COLOR = 44,
    RID_ENERGY = 45,
    RID_C_PHOTONS_STORE = 46,
    RID_C_PHOTONS_EMIT = 47,
    RID_GI_PHOTONS_STORE = 48,
    RID_GI_PHOTONS_EMIT = 49,
    RID_AREA_SAMPLES = 50,
    RID_SHMAP_TYPE = 51,
    RID_SHMAP_MODE = 52,
    RID_SHMAP_BIAS = 53,
    RID_SHMAP_FILENAME = 54,
    RID_SHMAP_RESOLUTION_X = 55,
    RID_SHMAP_RESOLUTION_Y = 56,
    RID_SHMAP_WINDOW = 57,
    RID_SHMAP_SAMPLES = 58,
    RID_SHMAP_SOFTNESS = 60,
    RID_SHMAP_FILTER = 61,
};

std::string f(float value) { return float_text(value); }

// The first four numbers of the window, whatever struct or array holds them.
bool window_values(const ATTR::Attribute* attribute, int out[4])
{
    if (!attribute || !attribute->get_listsize())
        return false;
    int found = 0;
    for (ATTR::Skipping_type_value_iter it(&attribute->get_type(), attribute->get_values(0)), end;
         it != end && found < 4; ++it) {
        const char* value = it.get_value();
        if (!value)
            continue;
        const ATTR::Type_code code = it->get_code();
        const unsigned count = code == ATTR::TYPE_VECTOR4I ? 4 : code == ATTR::TYPE_INT32 ? 1 : 0;
        for (unsigned c = 0; c < count && found < 4; ++c)
            std::memcpy(&out[found++], value + 4 * c, 4);
        if (code == ATTR::TYPE_SCALAR) {
            float v;
            std::memcpy(&v, value, 4);
            out[found++] = int(v);
        }
    }
    return found == 4;
}

class Exportable_light : public Exportable {
public:
    void collect_prereqs(File_context* context, DB::Tag tag, Tag_queue& queue) override
    {
        DB::Access<LIGHT::Light> light(tag, context->get_transaction());
        if (!light.get_ptr())
            return;
        if (light->get_light_shader().count() != 0) {
            collect_group_prereqs(context, &light->get_light_shader(), queue);
            return;
        }
        if (!light->get_light_def().is_valid())
            return;
        DB::Access<MATERIAL::Material> material(light->get_light_def(), context->get_transaction());
        if (!material.get_ptr())
            return;
        for (int type = 0; type < MATERIAL::SHADER_TYPE_COUNT; ++type)
            collect_group_prereqs(context, material->get_group(MATERIAL::Shader_type(type)), queue);
        collect_value_prereqs(context, material->get_input(), queue);
        if (material->get_decl().is_valid())
            context->enqueue_prereq(material->get_decl(), queue);
    }

    void write_tag(File_context* context, DB::Tag tag) override
    {
        DB::Access<LIGHT::Light> light(tag, context->get_transaction());
        if (!light.get_ptr())
            return;
        const ATTR::Attribute_set* set = &light->get_attributes();
        context->write_element_intro(tag, "light", DB::Tag(), false);
        if (light->get_light_shader().count() != 0) {
            context->write_text("\t");
            write_function_ref(context, &light->get_light_shader());
            context->write_text("\n");
        } else if (light->get_light_def().is_valid()) {
            context->write_text("\t");
            write_material_ref(context, light->get_light_def());
            context->write_text("\n");
        }
        std::string text;
        if (light->get_type() != LIGHT::INFINITE)
            text += "\torigin 0 0 0\n";
        if (light->get_type() != LIGHT::POINT)
            text += "\tdirection 0 0 -1\n";
        if (light->get_type() == LIGHT::SPOT)
            text += "\tspread " + f(light->get_spread()) + "\n";

        SERIAL::Color color(1, 1, 1, 1);
        float energy = 1;
        const bool has_color = lookup(set, RID_COLOR, &color);
        const bool has_energy = lookup(set, RID_ENERGY, &energy);
        if (has_color || has_energy)
            text += "\tenergy " + f(energy * color[0]) + " " + f(energy * color[1]) + " " +
                    f(energy * color[2]) + "\n";
        int store = 0, emit = 0;
        if (lookup(set, RID_C_PHOTONS_STORE, &store, 1))
            text += "\tcaustic photons " + std::to_string(store) +
                    (lookup(set, RID_C_PHOTONS_EMIT, &emit, 1) ? " " + std::to_string(emit) : "") + "\n";
        if (lookup(set, RID_GI_PHOTONS_STORE, &store, 1))
            text += "\tglobillum photons " + std::to_string(store) +
                    (lookup(set, RID_GI_PHOTONS_EMIT, &emit, 1) ? " " + std::to_string(emit) : "") + "\n";
        bool visible = false;
        if (lookup(set, RID_VISIBLE, &visible))
            text += std::string("\tvisible ") + get_bool_rep(visible) + "\n";

        float samples_value = 1;
        const int samples = lookup(set, RID_AREA_SAMPLES, &samples_value) ? int(samples_value) : 1;
        const std::string n = std::to_string(samples);
        switch (light->get_area_shape()) {
        case LIGHT::AREA_RECTANGLE:
            text += "\trectangle " + f(light->get_area_size_x()) + " 0 0  0 " +
                    f(light->get_area_size_y()) + " 0  " + n + "\n";
            break;
        case LIGHT::AREA_DISC:
            text += "\tdisc 0 0 -1  " + f(light->get_area_radius()) + "  " + n + "\n";
            break;
        case LIGHT::AREA_SPHERE:
            text += "\tsphere " + f(light->get_area_radius()) + "  " + n + "\n";
            break;
        case LIGHT::AREA_CYLINDER:
            text += "\tcylinder " + f(light->get_area_size_x()) + " 0 0  " +
                    f(light->get_area_radius()) + "  " + n + "\n";
            break;
        default:
            break;
        }

        int value = 0;
        if (lookup(set, RID_SHMAP_MODE, &value, 1))
            text += std::string("\tshadowmap ") + get_bool_rep(value != 0) + "\n";
        float bias = 0;
        if (lookup(set, RID_SHMAP_BIAS, &bias))
            text += "\tshadowmap bias " + f(bias) + "\n";
        // The kind of shadow map has no statement of its own; its attribute line keeps it.
        if (const ATTR::Attribute* type = set->lookup(RID_SHMAP_TYPE)) {
            const std::string line = attribute_line("\t", *type, context->get_element_name(), context);
            text += line;
        }
        int window[4];
        if (window_values(set->lookup(RID_SHMAP_WINDOW), window))
            text += "\tshadowmap window " + std::to_string(window[0]) + " " + std::to_string(window[1]) +
                    " " + std::to_string(window[2]) + " " + std::to_string(window[3]) + "\n";
        else if (set->lookup(RID_SHMAP_WINDOW) && mod_log)
            mod_log->warning(SYSTEM::M_EQV, ILogger::IO, 28,
                             "light \"%s\": its shadow map window holds no four numbers and is left out",
                             context->get_element_name().c_str());
        int x = 0, y = 0;
        // Both are read whichever is missing.
        const bool has_x = lookup(set, RID_SHMAP_RESOLUTION_X, &x, 1);
        const bool has_y = lookup(set, RID_SHMAP_RESOLUTION_Y, &y, 1);
        if (has_x && has_y)
            text += "\tshadowmap resolution " + std::to_string(std::max(x, y)) + "\n";
        float number = 0;
        if (lookup(set, RID_SHMAP_SOFTNESS, &number))
            text += "\tshadowmap softness " + f(number) + "\n";
        if (lookup(set, RID_SHMAP_SAMPLES, &number))
            text += "\tshadowmap samples " + std::to_string(int(number)) + "\n";
        if (lookup(set, RID_SHMAP_FILTER, &number))
            text += "\tshadowmap filter box " + f(number) + "\n";
        std::string file;
        if (lookup(set, RID_SHMAP_FILENAME, &file) && !file.empty()) {
            if (is_legal_text(file.c_str()))
                text += "\tshadowmap file \"" + file + "\"\n";
            else if (mod_log)
                mod_log->warning(SYSTEM::M_EQV, ILogger::IO, 21,
                                 "light \"%s\": its shadow map file name cannot be quoted and is left out",
                                 context->get_element_name().c_str());
        }
        context->write_text(text);
        context->write_element_exit(tag, "light", true);
    }
};

} // namespace

std::shared_ptr<Exportable> make_light_writer() { return std::make_shared<Exportable_light>(); }

} // namespace EXPQV
} // namespace QV
