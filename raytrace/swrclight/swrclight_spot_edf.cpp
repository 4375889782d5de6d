#include "raytrace/swrclight/swrclight_spot_edf.h"

#include <algorithm>
#include <cmath>

namespace QV {
namespace SWRCLIGHT {

namespace {

const Spot_state& spot(const Brdf_state& state) { return static_cast<const Spot_state&>(state); }

// The density per projected solid angle of a direction at cosine c to the normal, for the
// density k per solid angle. A cone wider than the hemisphere reaches directions at or
// below the light's plane, where the magnitude of the cosine counts and a vanishing one is
// kept from giving an infinite density.
float projected_density(float k, float c) { return k / std::max(std::fabs(c), 1e-30f); }

} // namespace

Spot_edf::Spot_edf() : Abstract_brdf(sizeof(Spot_state), SHADER::GLOSSY_EMISSION) {}

void Spot_edf::set_state(float cos_spread, Spot_state* state)
{
    // The densities are per projected solid angle, which has no meaning at or below the
    // light's plane: a cone wider than the hemisphere is taken as the hemisphere.
    float c = std::isnan(cos_spread) ? 0.0f : std::max(0.0f, std::min(1.0f - 1e-6f, cos_spread));
    state->cos_spread = c;
    state->inv_solid_angle = 0.15915494f / (1.0f - c);
}

void Spot_edf::init_state(const SHADER::State& state, const Brdf_geom&, Brdf_state* brdf_state) const
{
    set_state(state.get_scalar(SHADER::State_sym::LIGHT_SPREAD_COS), static_cast<Spot_state*>(brdf_state));
}

void Spot_edf::eval(const Brdf_geom& geom, const Brdf_state& state, const Vector& a, const Vector& b,
                    Spectrum* value, bool adjoint, unsigned) const
{
    const Spot_state& s = spot(state);
    if (s.cos_spread <= dot(emitted_direction(a, b, adjoint), geom.normal_geom))
        *value *= s.inv_solid_angle;
    else
        *value = Spectrum(0.0f);
}

float Spot_edf::pdf(const Brdf_geom& geom, const Brdf_state& state, const Vector&, const Vector& b, bool,
                    unsigned) const
{
    const Spot_state& s = spot(state);
    const float c = dot(b, geom.normal_geom);
    // A density per projected solid angle means nothing at or below the light's plane.
    return c > 0.0f && s.cos_spread <= c ? s.inv_solid_angle / c : 0.0f;
}

unsigned Spot_edf::sample(const Brdf_geom& geom, const Brdf_state& state, const Vector&, Vector* dir, double* u,
                          Spectrum* weight, float* density, bool, unsigned) const
{
    const Spot_state& s = spot(state);
    const float cos_theta = std::min(1.0f, unit_number(u[1]) * (1.0f - s.cos_spread) + s.cos_spread);
    const float sin_theta = std::sqrt(std::max(0.0f, 1.0f - cos_theta * cos_theta));
    const float phi = TWO_PI * unit_number(u[2]);
    const Vector local(sin_theta * std::cos(phi), cos_theta, sin_theta * std::sin(phi));
    *dir = SHADER::to_world(local, geom.normal_geom, geom.tangent_geom, geom.binormal_geom);
    const float c = dot(*dir, geom.normal_geom);
    if (density)
        *density = projected_density(s.inv_solid_angle, c);
    *weight *= std::fabs(c);
    return SHADER::GLOSSY_EMISSION;
}

} // namespace SWRCLIGHT
} // namespace QV
