/*
 * Models light that arrives from one direction and has no area, as a delta light. The object
 * doubles as its own emission distribution: both constructors point m_edf at the object itself, so
 * no separate EDF is owned. The delta density of a shading-point sample tells the wrappers in
 * Light to leave the exitance undivided.
 */
#include "raytrace/swrclight/swrclight_infinite_light.h"

namespace QV {
namespace SWRCLIGHT {

Infinite_light::Infinite_light(const Vector& direction)
    : Abstract_brdf(1, SHADER::NO_GEOMETRY | SHADER::SPECULAR_EMISSION)
{
    m_direction = direction;
    m_area = SHADER::Brdf::DIRAC_DELTA;
    m_edf = static_cast<const SHADER::Brdf*>(this);
}

Infinite_light::Infinite_light(const Light_desc& desc)
    : Light(desc), Abstract_brdf(1, SHADER::NO_GEOMETRY | SHADER::SPECULAR_EMISSION)
{
    m_direction = world_vector(desc, 0, 0, -1);
    m_area = SHADER::Brdf::DIRAC_DELTA;
    m_edf = static_cast<const SHADER::Brdf*>(this);
}

// Subtracting the travel direction puts the point upstream: for p at the origin and direction (0,
// 0, -1) it is (0, 0, 1).
unsigned Infinite_light::sample_light_opt(const double*, const Vector& p, const Vector&, Vector* point,
                                          Vector* normal, float* density) const
{
    *point = p - m_direction;
    *normal = Vector(0.0f);
    *density = SHADER::Brdf::DIRAC_DELTA;
    return DELTA_LIGHT_SAMPLE;
}

float Infinite_light::pdf_light_opt(const Vector&, const Vector&, const Vector&) const
{
    return SHADER::Brdf::DIRAC_DELTA;
}

// With no shading point there is no point to give, so point and normal stay as the caller set
// them, and a density of 1 makes the wrapper's division change nothing.
unsigned Infinite_light::sample_light(const double*, Vector*, Vector*, float* density) const
{
    *density = 1.0f;
    return DELTA_LIGHT_SAMPLE;
}

float Infinite_light::pdf_light(const Vector&) const { return 1.0f; }

bool Infinite_light::intersect(const RDIFF::Ray&, float, float, float*, Vector*, Vector*) const { return false; }

void Infinite_light::eval(const Brdf_geom&, const Brdf_state&, const Vector&, const Vector&, Spectrum*, bool,
                          unsigned) const
{
}

float Infinite_light::pdf(const Brdf_geom&, const Brdf_state&, const Vector&, const Vector&, bool, unsigned) const
{
    return 0.0f;
}

unsigned Infinite_light::sample(const Brdf_geom&, const Brdf_state&, const Vector&, Vector*, double*, Spectrum*,
                                float*, bool, unsigned) const
{
    return SHADER::SPECULAR_EMISSION;
}

} // namespace SWRCLIGHT
} // namespace QV
