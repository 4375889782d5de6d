// The simplified description of one placed light, for renderers that do not run light
// shaders: its type, colour times intensity, spot cone, distance limit, attenuation, shadow
// switch and photon counts. It uses no rules: the light shader's top-level values are
// recognised by a fixed list of names. It is rebuilt from the scene whenever it is needed.
//
//   SSHAD::Light_leaf_view view;            // filled by the traversal's light accessor
//   view.transaction = t; view.has_leaf = true; view.light = light_tag; ...
//   SSHAD::Simplify_shader_light light(view);
#ifndef SOFTSHADER_SIMPLIGHT_SIMPLIFY_SHADER_LIGHT_H
#define SOFTSHADER_SIMPLIGHT_SIMPLIFY_SHADER_LIGHT_H

#include "db/core/types.h"
#include "qv/color.h"

#include <cstdint>
#include <string>

namespace QV {
namespace ATTR {
class Attribute_set;
}
namespace DB {
class Transaction;
}
namespace SSHAD {

// What a traversed light offers: the flag words and override masks (one bit per reserved
// attribute) of the scene options, of the sub-assembly that holds the light (if any) and of
// the light leaf, the light element, and the light's first shader with its top-level input
// values.
struct Light_leaf_view {
    DB::Transaction* transaction = nullptr;
    bool has_leaf = false;
    std::uint32_t options_flags = 0;
    std::uint32_t options_override = 0;
    bool in_sub_assembly = false;
    std::uint32_t assembly_flags = 0;
    std::uint32_t assembly_override = 0;
    std::uint32_t assembly_inherited_override = 0;
    std::uint32_t light_flags = 0;
    std::uint32_t light_override = 0;
    DB::Tag light;                                   // the light element
    DB::Tag shader;                                  // the function element of its first shader; 0 for none
    const ATTR::Attribute_set* shader_values = nullptr; // that shader's top-level input values
};

class Simplify_shader_light {
public:
    Simplify_shader_light() { reset(); }
    explicit Simplify_shader_light(const Light_leaf_view& light) { retrieve_light_parameters(light); }

    void reset();
    // Rebuilds the record from the defaults; nothing of its earlier contents stays.
    void retrieve_light_parameters(const Light_leaf_view& light);
    // A hook for defaults by the class of the light shader; it changes nothing.
    void set_defaults_by_shader_class_name(const std::string& class_name) { (void)class_name; }

    int light_type;
    qv::math::Color color;
    float cone;
    float spread;
    float distance;
    int attenuation_type;
    float attenuation_start;
    float attenuation_stop;
    float attenuation_decay;
    float factor;
    bool shadow;
    int gi_photons_store;
    int gi_photons_emit;
    int c_photons_store;
    int c_photons_emit;
    bool input_is_power;
};

// The shader name of the declaration of the function element `shader`, as the shader
// database forms it; empty when the element cannot be read or has no declaration.
std::string get_light_shader_class_name(DB::Transaction* transaction, DB::Tag shader);

} // namespace SSHAD
} // namespace QV

#endif
