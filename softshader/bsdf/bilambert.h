#ifndef SOFTSHADER_BSDF_BILAMBERT_H
#define SOFTSHADER_BSDF_BILAMBERT_H

// A diffuse reflection lobe whose colour blends from a face colour along the normal to an
// edge colour at grazing views; distributed and sampled like the Lambert lobe.

#include "softshader/bsdf/lambert.h"

#include <cmath>

namespace QV {
namespace BRDF {

struct Bilambert_state : Brdf_state
{
    Spectrum color;
    Spectrum edge_color;
    float edge_exponent;
};

class Bilambert_brdf : public SHADER::Abstract_brdf<Bilambert_brdf>
{
public:
    Bilambert_brdf();

    unsigned get_components(const Brdf_geom& geom, const Brdf_state& state) const override;
    void eval(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, const Vector& in_dir,
              Spectrum* value, bool adjoint, unsigned mask) const override;
    float pdf(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, const Vector& in_dir,
              bool adjoint, unsigned mask) const override;
    unsigned sample(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, Vector* in_dir,
                    double* samples, Spectrum* value, float* pdf, bool adjoint, unsigned mask) const override;

    // The colour seen from the direction v.
    static Spectrum blended_color(const Brdf_geom& geom, const Bilambert_state& state, const Vector& v)
    {
        float t = 1.0f - std::fabs(dot(v, geom.normal));
        if (t < 0.0f)
            t = 0.0f;
        const float w = std::pow(t, state.edge_exponent);
        return state.color * (1.0f - w) + state.edge_color * w;
    }
};

} // namespace BRDF
} // namespace QV

#endif
