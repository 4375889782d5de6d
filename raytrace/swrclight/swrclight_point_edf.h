#ifndef RAYTRACE_SWRCLIGHT_SWRCLIGHT_POINT_EDF_H
#define RAYTRACE_SWRCLIGHT_SWRCLIGHT_POINT_EDF_H

// The emission of a point light: the same in every direction of the sphere. It needs no
// surface frame, so the BSDF geometry is zeroed rather than read from the state.

#include "raytrace/swrclight/swrclight_edf_common.h"

namespace QV {
namespace SWRCLIGHT {

class Point_edf : public SHADER::Abstract_brdf<Point_edf>
{
public:
    Point_edf();

    void eval(const Brdf_geom& geom, const Brdf_state& state, const Vector& a, const Vector& b, Spectrum* value,
              bool adjoint, unsigned mask) const override;
    // Per unit solid angle: there is no surface to project onto.
    float pdf(const Brdf_geom& geom, const Brdf_state& state, const Vector& a, const Vector& b, bool adjoint,
              unsigned mask) const override;
    unsigned sample(const Brdf_geom& geom, const Brdf_state& state, const Vector& a, Vector* dir, double* u,
                    Spectrum* weight, float* density, bool adjoint, unsigned mask) const override;
};

} // namespace SWRCLIGHT
} // namespace QV

#endif
