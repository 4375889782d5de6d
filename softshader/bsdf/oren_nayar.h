#ifndef SOFTSHADER_BSDF_OREN_NAYAR_H
#define SOFTSHADER_BSDF_OREN_NAYAR_H

// The rough diffuse lobe after the qualitative Oren-Nayar model: a Lambert lobe scaled by
// A + B max(0, cos of the azimuth difference) sin(alpha) tan(beta). A roughness of zero or
// less leaves a Lambert lobe.

#include "softshader/bsdf/lambert.h"

namespace QV {
namespace BRDF {

struct Oren_nayar_state : Brdf_state
{
    Spectrum color;
    float roughness;
    float coeff_a; // written per hit from the roughness
    float coeff_b;
};

// The factor that scales color / pi for the pair; symmetric in p and q.
float eval_oren_nayar(const Brdf_geom& geom, const Oren_nayar_state& state, const Vector& p, const Vector& q);

class Oren_nayar_brdf : public SHADER::Abstract_brdf<Oren_nayar_brdf>
{
public:
    Oren_nayar_brdf();

    void init_state(const SHADER::State& state, const Brdf_geom& geom, Brdf_state* brdf_state) const override;
    unsigned get_components(const Brdf_geom& geom, const Brdf_state& state) const override;
    void eval(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, const Vector& in_dir,
              Spectrum* value, bool adjoint, unsigned mask) const override;
    float pdf(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, const Vector& in_dir,
              bool adjoint, unsigned mask) const override;
    unsigned sample(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, Vector* in_dir,
                    double* samples, Spectrum* value, float* pdf, bool adjoint, unsigned mask) const override;

    // The coefficients of a roughness, as init_state writes them.
    static void derive_coefficients(Oren_nayar_state* state);
};

} // namespace BRDF
} // namespace QV

#endif
