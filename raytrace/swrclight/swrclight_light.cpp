#include "raytrace/swrclight/swrclight_light.h"

#include <limits>

namespace QV {
namespace SWRCLIGHT {

Light::Light() : m_position(0.0f), m_direction(0.0f), m_spread_cos(std::numeric_limits<float>::quiet_NaN()) {}

Light::~Light() = default;

unsigned Light::sample_light_opt(const double* u, const Vector&, const Vector&, Vector* point, Vector* normal,
                                 float* density) const
{
    return sample_light(u, point, normal, density);
}

float Light::pdf_light_opt(const Vector&, const Vector&, const Vector& point) const { return pdf_light(point); }

void Light::set_owned_edf(std::unique_ptr<SHADER::Brdf> edf)
{
    m_owned_edf = std::move(edf);
    m_edf = m_owned_edf.get();
}

} // namespace SWRCLIGHT
} // namespace QV
