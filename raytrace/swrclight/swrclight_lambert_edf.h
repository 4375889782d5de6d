#ifndef RAYTRACE_SWRCLIGHT_SWRCLIGHT_LAMBERT_EDF_H
#define RAYTRACE_SWRCLIGHT_SWRCLIGHT_LAMBERT_EDF_H

// The emission of an area light: cosine-distributed over the hemisphere the light's normal
// faces, nothing behind it.

#include "raytrace/swrclight/swrclight_edf_common.h"

namespace QV {
namespace SWRCLIGHT {

class Lambert_edf : public SHADER::Abstract_brdf<Lambert_edf>
{
public:
    Lambert_edf();

    void eval(const Brdf_geom& geom, const Brdf_state& state, const Vector& a, const Vector& b, Spectrum* value,
              bool adjoint, unsigned mask) const override;
    float pdf(const Brdf_geom& geom, const Brdf_state& state, const Vector& a, const Vector& b, bool adjoint,
              unsigned mask) const override;
    unsigned sample(const Brdf_geom& geom, const Brdf_state& state, const Vector& a, Vector* dir, double* u,
                    Spectrum* weight, float* density, bool adjoint, unsigned mask) const override;
};

// The local direction (y along the axis) of the cosine-weighted draw from (u1, u2), by the
// concentric mapping of the square onto the disc lifted onto the hemisphere.
Vector cosine_hemisphere_direction(float u1, float u2);

} // namespace SWRCLIGHT
} // namespace QV

#endif
