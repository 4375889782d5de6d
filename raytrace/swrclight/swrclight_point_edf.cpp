/*
 * Emits equally over the whole sphere: value and density are the same constant 1/(4 pi), so a draw
 * leaves the weight alone, and directions are built about the fixed world y axis without reading
 * the geometry.
 */
#include "raytrace/swrclight/swrclight_point_edf.h"

#include <cmath>

namespace QV {
namespace SWRCLIGHT {

Point_edf::Point_edf() : Abstract_brdf(1, SHADER::NO_GEOMETRY | SHADER::DIFFUSE_EMISSION) {}

void Point_edf::eval(const Brdf_geom&, const Brdf_state&, const Vector&, const Vector&, Spectrum* value, bool,
                     unsigned) const
{
    *value *= INV_FOUR_PI;
}

float Point_edf::pdf(const Brdf_geom&, const Brdf_state&, const Vector&, const Vector&, bool, unsigned) const
{
    return INV_FOUR_PI;
}

unsigned Point_edf::sample(const Brdf_geom&, const Brdf_state&, const Vector&, Vector* dir, double* u, Spectrum*,
                           float* density, bool, unsigned) const
{
    // A cosine uniform in [-1, 1] is uniform in solid angle: u[1] = 0 gives +y, 0.5 the equator
    // and 1 gives -y.
    const float cos_theta = 1.0f - 2.0f * unit_number(u[1]);
    const float sin2 = 1.0f - cos_theta * cos_theta;
    const float sin_theta = sin2 > 0.0f ? std::sqrt(sin2) : 0.0f;
    const float phi = TWO_PI * unit_number(u[2]);
    *dir = Vector(sin_theta * std::cos(phi), cos_theta, -sin_theta * std::sin(phi));
    if (density)
        *density = INV_FOUR_PI;
    return SHADER::DIFFUSE_EMISSION;
}

} // namespace SWRCLIGHT
} // namespace QV
