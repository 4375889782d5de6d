/*
 * Averages an environment lookup into a grid of RGBA floats, one texel at a time. execute_fragment
 * turns a fragment number into a texel range and hands it to bake_range, which calls the lookup
 * along each direction from sample_direction. Fragments share only the buffer and the lookup, so a
 * lookup used by fragments running at once must bear concurrent calls. take_picture moves the
 * buffer out and therefore comes after all baking.
 */
#include "raytrace/swrclight/swrclight_env_bake.h"

#include <algorithm>
#include <cmath>

namespace QV {
namespace SWRCLIGHT {

namespace {

double radical_inverse_2(std::uint32_t j)
{
    // Reverses the 32 bits by swapping ever smaller groups, then reads them as a binary fraction:
    // 1 gives 0.5, 2 gives 0.25 and 3 gives 0.75.
    j = (j << 16) | (j >> 16);
    j = ((j & 0x00ff00ffu) << 8) | ((j & 0xff00ff00u) >> 8);
    j = ((j & 0x0f0f0f0fu) << 4) | ((j & 0xf0f0f0f0u) >> 4);
    j = ((j & 0x33333333u) << 2) | ((j & 0xccccccccu) >> 2);
    j = ((j & 0x55555555u) << 1) | ((j & 0xaaaaaaaau) >> 1);
    return j * (1.0 / 4294967296.0);
}

double fraction(double x) { return x - std::floor(x); }

} // namespace

Env_bake::Env_bake(unsigned width, unsigned height, unsigned samples)
    : m_width(width), m_height(height), m_samples(std::max(1u, samples)),
      m_rgba(std::size_t(4) * width * height, 0.0f)
{
}

void Env_bake::fragment_range(std::uint64_t k, std::uint64_t m, std::uint64_t* first, std::uint64_t* end) const
{
    const std::uint64_t n = std::uint64_t(m_width) * m_height;
    // Also keeps the division below from seeing m = 0. Otherwise neighbours compute their common
    // border alike: 10 texels in 3 fragments give 0 to 3, 3 to 6 and 6 to 10.
    if (m == 0 || k >= m) {
        *first = *end = n;
        return;
    }
    *first = k * n / m;
    *end = std::min(n, (k + 1) * n / m);
}

SHADER::Vector Env_bake::sample_direction(unsigned x, unsigned y, unsigned j, unsigned n) const
{
    const double s = fraction(double(j) / n + 0.5);
    const double t = fraction(radical_inverse_2(j) + 0.5);
    // In a 4 x 2 picture a single sample of texel (0, 0) has theta = phi = pi / 4, hence the
    // direction (-0.5, -0.707, -0.5).
    const double theta = (t + y) / m_height * 3.141592653589793;
    const double phi = (s + x) / m_width * 6.283185307179586;
    const float cos_t = float(std::cos(float(theta)));
    const float sin_t = std::sqrt(std::max(0.0f, 1.0f - cos_t * cos_t));
    return SHADER::Vector(-sin_t * std::cos(float(phi)), -cos_t, -sin_t * std::sin(float(phi)));
}

void Env_bake::bake_range(const Environment_lookup& lookup, std::uint64_t first, std::uint64_t end)
{
    const std::uint64_t n = std::uint64_t(m_width) * m_height;
    end = std::min(end, n);
    for (std::uint64_t i = first; i < end; ++i) {
        const unsigned x = unsigned(i % m_width), y = unsigned(i / m_width);
        double sum[4] = {0, 0, 0, 0};
        if (lookup)
            for (unsigned j = 0; j < m_samples; ++j) {
                MATH::Vector4 c(0.0f);
                // A failed lookup adds black but still counts in the divisor, so it darkens the
                // mean.
                if (lookup(sample_direction(x, y, j, m_samples), &c))
                    for (int k = 0; k < 4; ++k)
                        sum[k] += c[std::size_t(k)];
            }
        float* texel = &m_rgba[std::size_t(i) * 4];
        for (int k = 0; k < 4; ++k)
            texel[k] = float(sum[k] / m_samples);
    }
}

void Env_bake::execute_fragment(const Environment_lookup& lookup, std::uint64_t k, std::uint64_t m)
{
    std::uint64_t first = 0, end = 0;
    fragment_range(k, m, &first, &end);
    bake_range(lookup, first, end);
}

} // namespace SWRCLIGHT
} // namespace QV
