/*
 * Turns an environment texture into a grid of equal-area cells on the sphere and computes a
 * position and a colour for each. Binding a texture fixes the grid size and the solid angle of a
 * cell, which the later queries depend on. A value query goes from the index to the cell centre,
 * then to a direction, a texture lookup and the final colour steps. The fast logarithm and power
 * at the top serve only the gamma step.
 */
#include "raytrace/ibl/envpmap.h"

#include "scene/element/access_texture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace QV {
namespace ENVPMAP {

namespace {

const float PI = 3.14159265358979323846f;

// Read as an integer and divided by 2^23, the bits of a positive float give the biased exponent
// plus the mantissa fraction, a straight-line logarithm between powers of two. The quadratic term
// bends it towards the true curve: for 3, l = 1.5 and f = 0.5, giving about 1.587 against 1.585.
// Powers of two come out exact.
float fast_log2(float x)
{
    std::int32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const float l = static_cast<float>(bits) * (1.0f / 8388608.0f) - 127.0f;
    const float f = l - std::floor(l);
    return l + (f - f * f) * 0.346607f;
}

// 2^y from the bit pattern; the exponent field is checked before it is formed, so a result
// beyond the float range is the largest float and never a wrapped integer.
float fast_pow2(float y)
{
    if (std::isnan(y))
        return 0.0f;
    if (y >= 128.0f)
        return std::numeric_limits<float>::max();
    if (y <= -127.0f)
        return 0.0f;
    const float g = y - std::floor(y);
    const float e = (y + 127.0f - (g - g * g) * 0.33971f) * 8388608.0f;
    if (!(e > 0.0f))
        return 0.0f;
    // An exponent field of 255 is the pattern of infinity, and rounding can reach it for y just
    // below 128.
    if (e >= 255.0f * 8388608.0f)
        return std::numeric_limits<float>::max();
    const std::int32_t bits = static_cast<std::int32_t>(e);
    float result;
    std::memcpy(&result, &bits, sizeof result);
    return result >= 0.0f ? result : 0.0f;
}

} // namespace

// The second component is the vertical axis, so u = 0 is straight up. The point (0.5, 0.25) gives
// z = 0, s = 1 and the direction (0, 0, -1), up to rounding.
Vector3f direction_of(float u, float v)
{
    const float z = 1.0f - 2.0f * u;
    // Rounding near the poles must not hand a negative number to the square root.
    const float q = 1.0f - z * z;
    const float s = q > 0.0f ? std::sqrt(q) : 0.0f;
    const float phi = 2.0f * PI * v;
    return Vector3f(s * std::cos(phi), z, -s * std::sin(phi));
}

float fast_gamma(float x, float gamma)
{
    // Written as a negated comparison so that a NaN x is caught too; a NaN gamma passes the test
    // against zero and needs its own.
    if (!(x > 0.0f) || !(gamma != 0.0f) || std::isnan(gamma))
        return 0.0f;
    if (std::isinf(x))
        return std::numeric_limits<float>::max();
    return fast_pow2(fast_log2(x) * (1.0f / gamma));
}

Envpmap_particle_functor::Envpmap_particle_functor()
    : m_range_min(0.0f, 0.0f, 0.0f), m_range_max(1e36f, 1e36f, 1e36f)
{
}

Envpmap_particle_functor::Envpmap_particle_functor(DB::Tag tag, DB::Transaction* transaction)
    : Envpmap_particle_functor()
{
    set(tag, transaction);
}

Envpmap_particle_functor::~Envpmap_particle_functor() = default;

void Envpmap_particle_functor::set(DB::Tag tag, DB::Transaction* transaction)
{
    // Everything tied to the old texture is cleared before the early returns, so a failed binding
    // leaves an empty grid and not the previous one.
    m_texture.reset();
    m_columns = m_rows = m_count = 0;
    m_cube_map = false;
    m_solid_angle = 1.0f;
    m_range_min = Vector3f(0.0f, 0.0f, 0.0f);
    m_range_max = Vector3f(1e36f, 1e36f, 1e36f);
    if (!tag.is_valid() || !transaction)
        return;
    m_texture.reset(new SCENE::Access_texture(tag, transaction));
    const IMAGE::Mipmap* mipmap = m_texture->get_mipmap();
    if (!mipmap || mipmap->get_level_count() == 0)
        return;
    const IMAGE::Miplevel* level = mipmap->get_miplevel(0);
    if (!level)
        return;
    std::uint64_t w = level->get_resolution_x(), h = level->get_resolution_y();
    if (level->get_layers() == 6 && w == h && mipmap->get_cubemap()) {
        // The six square faces are counted as 3 by 2, so faces of 256 give a grid of 768 by 512.
        m_cube_map = true;
        w *= 3;
        h *= 2;
    }
    // An 8192 by 4096 image becomes 4096 by 2048. The floor of 1 keeps a one-row image from losing
    // its only row, and the limit ensures that the 32-bit product below cannot overflow.
    while (w * h > MAX_PARTICLES) {
        w = std::max<std::uint64_t>(1, w / 2);
        h = std::max<std::uint64_t>(1, h / 2);
    }
    m_columns = static_cast<std::uint32_t>(w);
    m_rows = static_cast<std::uint32_t>(h);
    m_count = m_columns * m_rows;
    // The full sphere, 4 pi, shared equally among the cells.
    if (m_count > 0)
        m_solid_angle = 12.566371f / static_cast<float>(m_count);
}

void Envpmap_particle_functor::release()
{
    m_texture.reset();
}

void Envpmap_particle_functor::set_desaturation(float d)
{
    m_desaturation = std::isnan(d) ? 0.0f : std::min(1.0f, std::max(0.0f, d));
}

PMAP::Vec<2> Envpmap_particle_functor::get_position(std::size_t i) const
{
    PMAP::Vec<2> p;
    if (m_columns == 0 || m_rows == 0)
        return p;
    // Rows run along u and columns along v: with 4 columns and 2 rows, particle 5 is row 1, column
    // 1, at (0.75, 0.375).
    const std::size_t r = i / m_columns, c = i % m_columns;
    p[0] = (static_cast<float>(r) + 0.5f) / static_cast<float>(m_rows);
    p[1] = (static_cast<float>(c) + 0.5f) / static_cast<float>(m_columns);
    return p;
}

void Envpmap_particle_functor::finish_value(const float in[3], float out[3]) const
{
    float c[3];
    for (int k = 0; k < 3; ++k) {
        const float x = std::isnan(in[k]) ? 0.0f : in[k];
        // Clamping comes first, so an infinite channel is already finite when the mean is formed.
        c[k] = std::min(std::max(x, m_range_min[k]), m_range_max[k]);
    }
    // Towards the grey of the same mean, so that desaturating leaves the brightness alone.
    const float mean = (c[0] + c[1] + c[2]) / 3.0f;
    for (int k = 0; k < 3; ++k)
        c[k] = (1.0f - m_desaturation) * c[k] + m_desaturation * mean;
    // Skipped at 1 because the fast power is approximate and would alter the colour.
    if (m_gamma != 1.0f)
        for (int k = 0; k < 3; ++k)
            c[k] = c[k] == 0.0f ? 0.0f : fast_gamma(c[k], m_gamma);
    for (int k = 0; k < 3; ++k)
        out[k] = c[k] * m_solid_angle;
}

void Envpmap_particle_functor::get_value(std::size_t i, float* out) const
{
    float looked[3] = {0.0f, 0.0f, 0.0f};
    if (m_texture && i < m_count) {
        const PMAP::Vec<2> p = get_position(i);
        const Vector3f d = direction_of(p[0], p[1]);
        SCENE::Color colour(0.0f, 0.0f, 0.0f, 0.0f);
        bool found;
        if (m_cube_map) {
            found = m_texture->lookup_cm(colour, SCENE::TEXFILTER_NEAREST, d);
        } else {
            // Image rows are even in angle while grid rows are even in height, so the coordinates
            // are derived from the direction: u = 0.25 has height 0.5 and lands at t = 2/3.
            const float s = (std::atan2(d.z, d.x) + PI) / (2.0f * PI);
            const float t = std::acos(std::min(1.0f, std::max(-1.0f, -d.y))) / PI;
            found = m_texture->lookup_2d(colour, SCENE::TEXFILTER_BILINEAR, s, t, SCENE::Vector2(1.0f, 1.0f));
        }
        if (found) {
            looked[0] = colour.r;
            looked[1] = colour.g;
            looked[2] = colour.b;
        }
    }
    // A particle without a looked-up colour still passes through here as black, so a raised lower
    // clamp applies to it as well.
    finish_value(looked, out);
}

} // namespace ENVPMAP
} // namespace QV
