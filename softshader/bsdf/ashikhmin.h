#ifndef SOFTSHADER_BSDF_ASHIKHMIN_H
#define SOFTSHADER_BSDF_ASHIKHMIN_H

// The anisotropic Phong model after Ashikhmin and Shirley: a diffuse term that keeps the
// energy the glossy layer does not reflect, and a half-vector lobe with one exponent along
// each tangent and a Schlick Fresnel factor.

#include "softshader/bsdf/lambert.h"

namespace QV {
namespace BRDF {

struct Ashikhmin_state : Brdf_state
{
    Spectrum diffuse;
    Spectrum glossy;
    float exponent_u;
    float exponent_v;
    float norm; // written per hit from the exponents
};

class Ashikhmin_brdf : public SHADER::Abstract_brdf<Ashikhmin_brdf>
{
public:
    Ashikhmin_brdf();

    void init_state(const SHADER::State& state, const Brdf_geom& geom, Brdf_state* brdf_state) const override;
    unsigned get_components(const Brdf_geom& geom, const Brdf_state& state) const override;
    void eval(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, const Vector& in_dir,
              Spectrum* value, bool adjoint, unsigned mask) const override;
    float pdf(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, const Vector& in_dir,
              bool adjoint, unsigned mask) const override;
    unsigned sample(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, Vector* in_dir,
                    double* samples, Spectrum* value, float* pdf, bool adjoint, unsigned mask) const override;

    static void derive_norm(Ashikhmin_state* state);
};

} // namespace BRDF
} // namespace QV

#endif
