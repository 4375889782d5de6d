// The simplified description of a surface shader: a fixed record of colours, scalars, flags,
// a texture and a BSDF that renderers use when they cannot or need not run the shader. It is
// built from a shader function by the parameter collector and the simplifier's rules, then
// completed by fixed derivations (transparency and reflectivity from their colours, the
// diffuse weight folded into the colour, COLLADA transparency modes, a valid index of
// refraction). It is stored inside the function leaf that owns it, in a fixed 214-byte form.
//
//   SSHAD::Simplify_shader simplified(&evaluator, transaction, shader, function->get_input());
//   if (simplified.is_transparent) ...
//   simplified.serialize(&serializer);
#ifndef SOFTSHADER_SIMPLIFY_SIMPLIFY_SHADER_H
#define SOFTSHADER_SIMPLIFY_SIMPLIFY_SHADER_H

#include "db/core/types.h"
#include "qv/color.h"

#include <cstddef>
#include <string>

namespace QV {
namespace DB {
class Transaction;
}
namespace ATTR {
class Attribute_set;
}
namespace SERIAL {
class Serializer;
class Deserializer;
} // namespace SERIAL
namespace SSHAD {

class IRule_evaluator;

class Simplify_shader {
public:
    // Bytes of the stored form.
    static constexpr std::size_t STORED_SIZE = 214;

    Simplify_shader() { reset_to_defaults(); }
    // `inputs` take part as override values of the top-level shader; the evaluator is only
    // read.
    Simplify_shader(const IRule_evaluator* evaluator, DB::Transaction* transaction, DB::Tag shader,
                    const ATTR::Attribute_set& inputs);

    void reset_to_defaults();

    void serialize(SERIAL::Serializer* serializer) const;
    // A reader that fails part way leaves the record as it was.
    void deserialize(SERIAL::Deserializer* deserializer);

    // Applies the transparency parameters of a COLLADA common-profile shader.
    void check_collada_transparency_mode(DB::Tag shader, DB::Transaction* transaction);
    // The printed form, and the same logged as one verbose debug message.
    std::string to_text(DB::Transaction* transaction, DB::Tag shader) const;
    void print_simplify_shader(DB::Transaction* transaction, DB::Tag shader) const;

    bool operator==(const Simplify_shader& other) const;
    bool operator!=(const Simplify_shader& other) const { return !(*this == other); }

    qv::math::Color ambience;
    qv::math::Color ambient;
    float ambient_occlusion;
    // All four components -1: no rule gave a colour; construction never leaves the mark.
    qv::math::Color diffuse;
    float diffuse_coeff;
    qv::math::Color specular;
    float shininess;
    float transparency;
    qv::math::Color transparency_color;
    float reflectivity;
    qv::math::Color reflectivity_color;
    DB::Tag texture;
    DB::Tag brdf;
    float ior;
    float repu;
    float repv;
    bool altu;
    bool altv;
    bool swap;
    float minu;
    float maxu;
    float minv;
    float maxv;
    bool u_torus;
    bool v_torus;
    int method;
    qv::math::Color env_color1;
    qv::math::Color env_color2;
    float env_gamma;
    float env_brightness;
    float displace_factor;
    int decay_rate;
    float fresnel;
    bool is_transparent;
};

} // namespace SSHAD
} // namespace QV

#endif
