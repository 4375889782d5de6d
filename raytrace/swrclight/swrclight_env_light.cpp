/*
 * Presents the environment sampler to the renderer as a light and as an emission distribution.
 * Draws, densities and colour lookups all go to m_sampler. A direction travels between the calls
 * as a point one unit away from the shading point, so that pdf_light_opt can recover it by
 * subtraction. The sampler is set once in the constructor and only read afterwards.
 */
#include "raytrace/swrclight/swrclight_env_light.h"

namespace QV {
namespace SWRCLIGHT {

Env_light::Env_light(Envmap_sampler sampler)
    : Abstract_brdf(1, SHADER::NO_GEOMETRY | SHADER::DIFFUSE_EMISSION), m_sampler(std::move(sampler))
{
    m_at_infinity = true;
    // 4 pi, the area of the unit sphere.
    m_area = 12.566371f;
    m_edf = static_cast<const SHADER::Brdf*>(this);
}

Spectrum Env_light::get_radiance(const Vector& direction) const { return Spectrum(m_sampler.eval(direction)); }

unsigned Env_light::sample_light_opt(const double* u, const Vector& p, const Vector& n, Vector* point, Vector* normal,
                                     float* density) const
{
    double pdf = 0;
    const Vector dir = m_sampler.sample_opt(&pdf, n, u[0], u[1]);
    *point = p + dir;
    // normal and density may be null, but point is written regardless.
    if (normal)
        *normal = Vector(0.0f);
    if (density)
        *density = float(pdf);
    return LIGHT_SAMPLE;
}

float Env_light::pdf_light_opt(const Vector& p, const Vector& n, const Vector& point) const
{
    // Undoes the p + dir of sample_light_opt. The length is divided out, so any point along the
    // same direction gets the same density.
    Vector dir = point - p;
    normalize_safe(&dir);
    return float(m_sampler.density_opt(dir, n));
}

Spectrum Env_light::get_radiant_exitance(SHADER::State*) const { return Spectrum(1.0f); }

Spectrum Env_light::estimate_power(SHADER::State*, SAMP::Sample_sequence*, unsigned) const
{
    return Spectrum(float(m_sampler.get_total_power()));
}

unsigned Env_light::sample_light(const double*, Vector*, Vector*, float* density) const
{
    *density = 1.0f;
    return LIGHT_SAMPLE;
}

float Env_light::pdf_light(const Vector&) const { return 1.0f; }

bool Env_light::intersect(const RDIFF::Ray& ray, float t_min, float t_max, float* distance, Vector* point,
                          Vector* normal) const
{
    // t_min is inclusive and t_max exclusive around the hit at 1: the range 0 to 1 misses, 0 to
    // 1.5 hits.
    if (t_min > 1.0f || t_max <= 1.0f)
        return false;
    const Vector origin(ray.origin[0], ray.origin[1], ray.origin[2]);
    const Vector direction(ray.direction[0], ray.direction[1], ray.direction[2]);
    *distance = 1.0f;
    *point = origin + direction;
    *normal = direction;
    return true;
}

void Env_light::eval(const Brdf_geom&, const Brdf_state&, const Vector& a, const Vector& b, Spectrum* value,
                     bool adjoint, unsigned) const
{
    *value *= get_radiance(-emitted_direction(a, b, adjoint));
}

float Env_light::pdf(const Brdf_geom&, const Brdf_state&, const Vector&, const Vector&, bool, unsigned) const
{
    return 0.0f;
}

unsigned Env_light::sample(const Brdf_geom&, const Brdf_state&, const Vector&, Vector*, double*, Spectrum*,
                           float*, bool, unsigned) const
{
    return LIGHT_SAMPLE;
}

} // namespace SWRCLIGHT
} // namespace QV
