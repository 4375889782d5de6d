#ifndef SOFTSHADER_BSDF_THINGLASS_H
#define SOFTSHADER_BSDF_THINGLASS_H

// A thin transparent sheet as one surface: light is mirrored or passes straight through,
// split by a reflectance that blends from normal toward grazing incidence.

#include "softshader/bsdf/lambert.h"

namespace QV {
namespace BRDF {

struct Thinglass_state : Brdf_state
{
    Spectrum color;
    Spectrum normal_reflectance;
    Spectrum grazing_reflectance;
    float reflectance_exponent;
};

class Thinglass_brdf : public SHADER::Abstract_brdf<Thinglass_brdf>
{
public:
    Thinglass_brdf();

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
