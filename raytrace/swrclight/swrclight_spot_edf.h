#ifndef RAYTRACE_SWRCLIGHT_SWRCLIGHT_SPOT_EDF_H
#define RAYTRACE_SWRCLIGHT_SWRCLIGHT_SPOT_EDF_H

// The emission of a spot light: uniform per solid angle inside the cone of the light's spread
// around its normal, nothing outside.

#include "raytrace/swrclight/swrclight_edf_common.h"

namespace QV {
namespace SWRCLIGHT {

// The per-hit block: the cone's cosine and the reciprocal of its solid angle.
struct Spot_state : Brdf_state
{
    float cos_spread;
    float inv_solid_angle;
};

class Spot_edf : public SHADER::Abstract_brdf<Spot_edf>
{
public:
    Spot_edf();

    // Reads the light's spread cosine from the state.
    void init_state(const SHADER::State& state, const Brdf_geom& geom, Brdf_state* brdf_state) const override;
    // The same block for a spread cosine given directly. A cosine that is not a number counts
    // as 0 (the hemisphere); one of 1 or more, a zero-width cone that would emit infinitely
    // much per solid angle, is narrowed to the least cone of cosine 1 - 1e-6.
    static void set_state(float cos_spread, Spot_state* state);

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
