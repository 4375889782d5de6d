/*
 * Describes emission along a single direction, the geometric normal. Evaluation and density are
 * zero because no given direction can match a delta exactly; only sample yields the direction,
 * with the delta marker as its density so that nobody divides by it.
 */
#include "raytrace/swrclight/swrclight_parallel_edf.h"

namespace QV {
namespace SWRCLIGHT {

Parallel_edf::Parallel_edf() : Abstract_brdf(1, SHADER::SPECULAR_EMISSION) {}

void Parallel_edf::eval(const Brdf_geom&, const Brdf_state&, const Vector&, const Vector&, Spectrum* value, bool,
                        unsigned) const
{
    *value = Spectrum(0.0f);
}

float Parallel_edf::pdf(const Brdf_geom&, const Brdf_state&, const Vector&, const Vector&, bool, unsigned) const
{
    return 0.0f;
}

unsigned Parallel_edf::sample(const Brdf_geom& geom, const Brdf_state&, const Vector&, Vector* dir, double*,
                              Spectrum*, float* density, bool, unsigned) const
{
    *dir = geom.normal_geom;
    if (density)
        *density = SHADER::Brdf::DIRAC_DELTA;
    return SHADER::SPECULAR_EMISSION;
}

} // namespace SWRCLIGHT
} // namespace QV
