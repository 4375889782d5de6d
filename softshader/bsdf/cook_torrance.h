#ifndef SOFTSHADER_BSDF_COOK_TORRANCE_H
#define SOFTSHADER_BSDF_COOK_TORRANCE_H

// The microfacet glossy lobe: Beckmann facet slopes, the Cook-Torrance shadowing term and an
// unpolarised dielectric Fresnel term per channel. It is sampled like a diffuse lobe.

#include "softshader/bsdf/lambert.h"

namespace QV {
namespace BRDF {

struct Cook_torrance_state : Brdf_state
{
    Spectrum color;
    Spectrum ior;
    float unused;
    float roughness;
};

// The microfacet value of the pair (p, q) per channel, without the colour.
Spectrum eval_cook_torrance(const Brdf_geom& geom, const Cook_torrance_state& state, const Vector& p,
                            const Vector& q);

class Cook_torrance_brdf : public SHADER::Abstract_brdf<Cook_torrance_brdf>
{
public:
    Cook_torrance_brdf();

    unsigned get_components(const Brdf_geom& geom, const Brdf_state& state) const override;
    void eval(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, const Vector& in_dir,
              Spectrum* value, bool adjoint, unsigned mask) const override;
    float pdf(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, const Vector& in_dir,
              bool adjoint, unsigned mask) const override;
    unsigned sample(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, Vector* in_dir,
                    double* samples, Spectrum* value, float* pdf, bool adjoint, unsigned mask) const override;
};

} // namespace BRDF
} // namespace QV

#endif
