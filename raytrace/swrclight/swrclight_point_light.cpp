/*
 * Models a light without extent: a draw returns the stored position with the delta density, while
 * the density query gives 0 and no ray hits it, so only sampling reaches it.
 */
#include "raytrace/swrclight/swrclight_point_light.h"

namespace QV {
namespace SWRCLIGHT {

Point_light::Point_light(const Light_desc& desc) : Light(desc)
{
    // A plain point light has no cone axis and keeps the base's direction; other kinds point along
    // the frame's -z.
    if (desc.emission != EMIT_POINT) {
        m_direction = world_vector(desc, 0, 0, -1);
        normalize_safe(&m_direction);
    }
    m_area = SHADER::Brdf::DIRAC_DELTA;
    make_edf(desc.emission);
}

unsigned Point_light::sample_light(const double*, Vector* point, Vector* normal, float* density) const
{
    *point = m_position;
    if (normal)
        *normal = m_direction;
    if (density)
        *density = SHADER::Brdf::DIRAC_DELTA;
    return DELTA_LIGHT_SAMPLE;
}

float Point_light::pdf_light(const Vector&) const { return 0.0f; }

Spectrum Point_light::estimate_power(SHADER::State* state, SAMP::Sample_sequence*, unsigned) const
{
    if (state) {
        state->set_vector3(SHADER::State_sym::LIGHT_POINT, m_position);
        state->set_vector3(SHADER::State_sym::LIGHT_NORMAL, m_direction);
    }
    return get_radiant_exitance(state);
}

bool Point_light::intersect(const RDIFF::Ray&, float, float, float*, Vector*, Vector*) const { return false; }

} // namespace SWRCLIGHT
} // namespace QV
