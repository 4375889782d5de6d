#include "raytrace/swrclight/swrclight_envmap_sampler.h"

#include <algorithm>
#include <cmath>

namespace QV {
namespace SWRCLIGHT {

Envmap_sampler::Envmap_sampler(unsigned width, unsigned height, std::vector<float> rgba)
    : m_width(width), m_height(height), m_rgba(std::move(rgba))
{
    if (m_width == 0 || m_height == 0 || m_rgba.size() != std::size_t(4) * m_width * m_height) {
        m_width = m_height = 0;
        m_rgba.clear();
    }
}

MATH::Vector4 Envmap_sampler::eval(const SHADER::Vector& direction) const
{
    SHADER::Vector d = direction;
    if (m_width == 0 || !SHADER::normalize_in_place(&d) || !std::isfinite(d.x + d.y + d.z))
        return MATH::Vector4(0.0f);
    const double pi = 3.141592653589793;
    const double u = (std::atan2(double(d.z), double(d.x)) + pi) / (2.0 * pi);
    const double w = std::acos(std::max(-1.0, std::min(1.0, -double(d.y)))) / pi;
    const unsigned x = std::min(m_width - 1, unsigned(std::max(0.0, u * m_width)));
    const unsigned y = std::min(m_height - 1, unsigned(std::max(0.0, w * m_height)));
    const float* t = &m_rgba[(std::size_t(y) * m_width + x) * 4];
    return MATH::Vector4(t[0], t[1], t[2], t[3]);
}

} // namespace SWRCLIGHT
} // namespace QV
