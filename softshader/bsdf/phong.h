#ifndef SOFTSHADER_BSDF_PHONG_H
#define SOFTSHADER_BSDF_PHONG_H

// The energy-normalised Phong lobe about the mirror direction of the shading normal.

#include "softshader/bsdf/lambert.h"

namespace QV {
namespace BRDF {

struct Phong_state : Brdf_state
{
    Spectrum color;
    float exponent;
};

class Phong_brdf : public SHADER::Abstract_brdf<Phong_brdf>
{
public:
    Phong_brdf();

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
