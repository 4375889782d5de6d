/*
 * Gives a diffuse emitter its value, density and directions. Directions come from a mapping of the
 * unit square to a disc that is then lifted to the hemisphere. The densities are constant because
 * they leave out the cosine, which eval_contribution applies separately for lights with an area.
 */
#include "raytrace/swrclight/swrclight_lambert_edf.h"

#include <cmath>

namespace QV {
namespace SWRCLIGHT {

Vector cosine_hemisphere_direction(float a, float b)
{
    const Vector axis(0.0f, 1.0f, 0.0f);
    if (a == 0.0f && b == 0.0f)
        return axis;
    // Doubling and wrapping takes [0, 1) to [-1, 1), so 0.25 becomes 0.5 and 0.75 becomes -0.5.
    // Only the input (0, 0) lands on the centre, and it has already returned, which keeps r from
    // being zero in the divisions below.
    a = 2.0f * a;
    if (a >= 1.0f)
        a -= 2.0f;
    b = 2.0f * b;
    if (b >= 1.0f)
        b -= 2.0f;
    // True when a has the larger magnitude; that coordinate becomes the signed radius and the
    // ratio of the two sets the angle.
    const bool first = (a > -b) != (b > a);
    const float r = first ? a : b;
    const float lift = 1.0f - r * r;
    // Also the corners of the square, where r is -1 and the disc point is on the rim.
    if (!(lift > 0.0f))
        return axis;
    const float phi = first ? -b * 0.7853982f / r + 4.712389f : a * 0.7853982f / r + 3.1415927f;
    return Vector(r * std::sin(phi), std::sqrt(lift), r * std::cos(phi));
}

Lambert_edf::Lambert_edf() : Abstract_brdf(1, SHADER::DIFFUSE_EMISSION) {}

void Lambert_edf::eval(const Brdf_geom& geom, const Brdf_state&, const Vector& a, const Vector& b, Spectrum* value,
                       bool adjoint, unsigned) const
{
    if (dot(emitted_direction(a, b, adjoint), geom.normal_geom) > 0.0f)
        *value *= INV_PI;
    else
        *value = Spectrum(0.0f);
}

float Lambert_edf::pdf(const Brdf_geom& geom, const Brdf_state&, const Vector&, const Vector& b, bool,
                       unsigned) const
{
    return dot(b, geom.normal_geom) > 0.0f ? INV_PI : 0.0f;
}

unsigned Lambert_edf::sample(const Brdf_geom& geom, const Brdf_state&, const Vector&, Vector* dir, double* u,
                             Spectrum*, float* density, bool, unsigned) const
{
    const Vector local = cosine_hemisphere_direction(unit_number(u[1]), unit_number(u[2]));
    *dir = SHADER::to_world(local, geom.normal_geom, geom.tangent_geom, geom.binormal_geom);
    if (density)
        *density = INV_PI;
    return SHADER::DIFFUSE_EMISSION;
}

} // namespace SWRCLIGHT
} // namespace QV
