#ifndef RAYTRACE_SWRCLIGHT_SWRCLIGHT_PARALLEL_EDF_H
#define RAYTRACE_SWRCLIGHT_SWRCLIGHT_PARALLEL_EDF_H

// The emission of an infinite or planar light: all of it along the light's normal. A delta
// distribution, so it has no finite value and is reached only by sampling.

#include "raytrace/swrclight/swrclight_edf_common.h"

namespace QV {
namespace SWRCLIGHT {

class Parallel_edf : public SHADER::Abstract_brdf<Parallel_edf>
{
public:
    Parallel_edf();

    void eval(const Brdf_geom& geom, const Brdf_state& state, const Vector& a, const Vector& b, Spectrum* value,
              bool adjoint, unsigned mask) const override;
    float pdf(const Brdf_geom& geom, const Brdf_state& state, const Vector& a, const Vector& b, bool adjoint,
              unsigned mask) const override;
    unsigned sample(const Brdf_geom& geom, const Brdf_state& state, const Vector& a, Vector* dir, double* u,
                    Spectrum* weight, float* density, bool adjoint, unsigned mask) const override;
};

} // namespace SWRCLIGHT
} // namespace QV

#endif
