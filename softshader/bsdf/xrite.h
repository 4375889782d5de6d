#ifndef SOFTSHADER_BSDF_XRITE_H
#define SOFTSHADER_BSDF_XRITE_H

// The X-Rite model: per colour channel an isotropic Ashikhmin-Shirley reflection (a diffuse
// term and a half-vector Phong lobe with a Schlick Fresnel factor) under a mirror clear coat
// with a Schlick factor of its own, which passes the rest on to the layers below.

#include "softshader/bsdf/lambert.h"

namespace QV {
namespace BRDF {

struct Xrite_state : Brdf_state
{
    Spectrum diffuse;
    Spectrum glossy_f0;
    Spectrum exponents;
    Spectrum coat_f0;
    // Written by init_state.
    std::uint32_t coat_channel;
    std::uint32_t lobe_channel;
    std::uint32_t component_set;
};

// The density per solid angle of a direction mirrored about a half vector drawn from a
// cosine-power lobe of the exponent: mu the half vector's cosine to the normal, x its cosine
// to the mirrored direction.
float phong_pdf(float exponent, float cosine, float x);

class Xrite_brdf : public SHADER::Abstract_brdf<Xrite_brdf>
{
public:
    Xrite_brdf();

    void init_state(const SHADER::State& state, const Brdf_geom& geom, Brdf_state* brdf_state) const override;
    unsigned get_components(const Brdf_geom& geom, const Brdf_state& state) const override;
    void eval(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, const Vector& in_dir,
              Spectrum* value, bool adjoint, unsigned mask) const override;
    float pdf(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, const Vector& in_dir,
              bool adjoint, unsigned mask) const override;
    unsigned sample(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, Vector* in_dir,
                    double* samples, Spectrum* value, float* pdf, bool adjoint, unsigned mask) const override;

    // The per-hit derivation alone, which reads nothing of the shading state.
    static void derive(Xrite_state* state);
};

} // namespace BRDF
} // namespace QV

#endif
