#include "base/cont/halton_mapper.h"

namespace QV {
namespace SAMP {

const uint32_t Halton_mapper::s_digit_reversal[9] = {0, 3, 6, 1, 4, 7, 2, 5, 8};

namespace {

const uint64_t three_to_twenty = 3486784401ull;
const uint32_t min_frames = 16382;

uint32_t reverse_bits(uint32_t v)
{
    v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
    v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
    v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
    v = ((v >> 8) & 0x00FF00FFu) | ((v & 0x00FF00FFu) << 8);
    return (v >> 16) | (v << 16);
}

// The last frame a tile of `tile` samples allows. A tile larger than 3^20 allows none; in
// plain unsigned arithmetic it would wrap to the largest number and stop the shrinking.
uint64_t max_frame_of(uint64_t tile)
{
    const uint64_t frames = three_to_twenty / tile;
    return frames == 0 ? 0 : frames - 1;
}

} // namespace

Halton_mapper::Halton_mapper(uint32_t width, uint32_t height)
{
    m_width = width < 2 ? 2 : width;
    m_height = height < 2 ? 2 : height;

    // Wide enough not to wrap for any 32-bit resolution; the shrinking below brings both
    // powers back far under 2^32.
    uint64_t p2 = 1, p3 = 1;
    uint32_t a = 0, b = 0;
    while (p2 < m_width) {
        p2 *= 2;
        ++a;
    }
    while (p3 < m_height) {
        p3 *= 3;
        ++b;
    }
    uint64_t tile = p2 * p3;
    uint64_t max_frame = max_frame_of(tile);
    while (max_frame <= min_frames) {
        if (p2 > p3) {
            p2 /= 2;
            --a;
        } else {
            p3 /= 3;
            --b;
        }
        tile = p2 * p3;
        max_frame = max_frame_of(tile);
    }
    m_p2 = static_cast<uint32_t>(p2);
    m_a = a;
    m_p3 = static_cast<uint32_t>(p3);
    m_b = b;
    m_tile_size = static_cast<uint32_t>(tile);
    m_max_frame = static_cast<uint32_t>(max_frame);

    m_mask = m_p2 - 1;
    m_p2_double = m_p2;
    m_p3_double = m_p3;
    if (m_b % 2 == 0) {
        m_base9_factor = 1;
        m_base9_modulus = m_p3;
    } else {
        m_base9_factor = 3;
        m_base9_modulus = 3ull * m_p3;
    }

    const uint32_t entries = m_p2 + m_p3;
    m_table = new int32_t[entries];
    for (uint32_t k = 0; k < entries; ++k)
        m_table[k] = -1;

    for (uint32_t i = 0; i < m_tile_size; ++i) {
        const uint32_t x =
            static_cast<uint32_t>((static_cast<uint64_t>(reverse_bits(i)) * m_p2) >> 32);
        if (x >= m_width)
            continue;

        // Base-3 radical inverse of i through its base-9 digits.
        uint64_t p = 0, q = 1;
        uint32_t rest = i;
        do {
            p = p * 9 + s_digit_reversal[rest % 9];
            q *= 9;
            rest /= 9;
        } while (rest);
        const uint64_t y = static_cast<uint64_t>(m_p3) * p / q;
        if (y >= m_height)
            continue;

        const uint32_t r2 = m_a ? (reverse_bits(x) >> (32 - m_a)) : 0;

        uint64_t v = y * m_base9_factor;
        uint64_t r3 = s_digit_reversal[m_base9_modulus % 9];
        uint64_t scale = 1;
        for (uint64_t d = m_base9_modulus / 9; d >= 1; d /= 9) {
            r3 += scale * s_digit_reversal[(v / d) % 9];
            v %= d;
            scale *= 9;
        }

        m_table[m_p2 - 1 - r2 + r3] = static_cast<int32_t>(i >> m_a);
    }
}

Halton_mapper::~Halton_mapper()
{
    delete[] m_table;
}

} // namespace SAMP

namespace SWRC {

STLEXT::Shared_ptr<SAMP::Halton_mapper>
Halton_mapper_factory::operator()(const Halton_mapper_key& key) const
{
    return STLEXT::Shared_ptr<SAMP::Halton_mapper>(new SAMP::Halton_mapper(key.first, key.second));
}

} // namespace SWRC
} // namespace QV
