// The BSDF of a material whose function brings none: a Lambert and a Phong lobe whose colours
// and exponent come from the function leaf's simplified shader, the diffuse colour textured
// by its texture. The scene's function leaf owns the simplified shader, which must outlive the
// BSDF; the BSDF keeps nothing per hit, so one serves every thread.
//
//   Shared_ptr<Brdf> brdf(surface_brdf_factory(leaf_simplified_shader), Brdf_deleter());
#ifndef SOFTSHADER_BUILTIN_SIMP_PHONG_BRDF_H
#define SOFTSHADER_BUILTIN_SIMP_PHONG_BRDF_H

#include "softshader/bsdf/lambert.h"
#include "softshader/bsdf/phong.h"
#include "softshader/bsdf/simple_brdf.h"
#include "softshader/simplify/simplify_shader.h"

namespace QV {
namespace SWBUILTIN {

using Lambert_phong_brdf = BRDF::Simple_brdf<BRDF::Lambert_brdf, BRDF::Lambert_state, BRDF::Phong_brdf,
                                             BRDF::Phong_state, BRDF::No_fresnel>;

class Simp_phong_brdf : public Lambert_phong_brdf {
public:
    explicit Simp_phong_brdf(const SSHAD::Simplify_shader* shader) : m_shader(shader) {}

    // The Lambert colour diffuse_coeff * diffuse * (1 - transparency_color), times the texture
    // at the placed coordinates when there is one; the Phong colour and exponent untextured.
    void get_inputs(SHADER::State* state, SHADER::Brdf_state* brdf_state) const override;

private:
    const SSHAD::Simplify_shader* m_shader; // not owned
};

// A new BSDF bound to `shader`; the caller owns it and ends it through its virtual destructor.
SHADER::Brdf* surface_brdf_factory(const SSHAD::Simplify_shader* shader);

} // namespace SWBUILTIN
} // namespace QV

#endif
