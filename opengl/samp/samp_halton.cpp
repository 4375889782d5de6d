#include "opengl/samp/samp_halton.h"

#include <algorithm>

namespace QV {
namespace SAMP {

namespace {

const unsigned PRIME_COUNT = 1024;

double radical_inverse(std::uint32_t base, std::uint32_t index)
{
    if (base == 2) {
        std::uint32_t v = index;
        v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
        v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
        v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
        v = ((v >> 8) & 0x00FF00FFu) | ((v & 0x00FF00FFu) << 8);
        v = (v >> 16) | (v << 16);
        return double(v) * (1.0 / 4294967296.0);
    }
    if (base == 3)
        return radinv3(index);
    double value = 0.0, scale = 1.0 / base;
    while (index != 0) {
        value += double(index % base) * scale;
        index /= base;
        scale /= base;
    }
    // Rounding must not reach 1.
    return std::min(value, 1.0 - 1.0 / 9007199254740992.0);
}

// The low `digits` digits of value in `base`, reversed.
std::uint32_t reverse_digits(std::uint32_t value, std::uint32_t base, unsigned digits)
{
    std::uint32_t out = 0;
    for (unsigned i = 0; i < digits; ++i) {
        out = out * base + value % base;
        value /= base;
    }
    return out;
}

// x with x * a = 1 modulo n, for a and n coprime.
std::uint64_t inverse_mod(std::uint64_t a, std::uint64_t n)
{
    if (n == 1)
        return 0;
    std::int64_t t = 0, new_t = 1;
    std::int64_t r = std::int64_t(n), new_r = std::int64_t(a % n);
    while (new_r != 0) {
        const std::int64_t q = r / new_r;
        std::int64_t tmp = t - q * new_t;
        t = new_t;
        new_t = tmp;
        tmp = r - q * new_r;
        r = new_r;
        new_r = tmp;
    }
    return std::uint64_t(t < 0 ? t + std::int64_t(n) : t);
}

} // namespace

Halton_sampler::Halton_sampler()
{
    m_primes.reserve(PRIME_COUNT);
    for (std::uint32_t candidate = 2; m_primes.size() < PRIME_COUNT; ++candidate) {
        bool prime = true;
        for (std::uint32_t p : m_primes) {
            if (p * p > candidate)
                break;
            if (candidate % p == 0) {
                prime = false;
                break;
            }
        }
        if (prime)
            m_primes.push_back(candidate);
    }
}

double Halton_sampler::sample(unsigned dimension, std::uint32_t index) const
{
    return radical_inverse(m_primes[dimension % m_primes.size()], index);
}

const Sampler* default_sampler()
{
    static const Halton_sampler sampler;
    return &sampler;
}

double Sample_context::sample()
{
    double sum = 0.0;
    unsigned d = dimension;
    for (const Sample_context* level = this; level; level = level->parent) {
        double value;
        if (d < 8 && level->cache[d] >= 0.0) {
            value = level->cache[d];
        } else {
            const Sampler* s = level->sampler ? level->sampler : default_sampler();
            if (level->count == 0)
                value = s->sample(d, level->index);
            else if (d == 0)
                value = double(level->index) / double(level->count);
            else
                value = s->sample(d - 1, level->index);
            if (d < 8)
                level->cache[d] = value;
        }
        sum += value;
        if (sum >= 1.0)
            sum -= 1.0;
        d += level->offset;
    }
    ++dimension;
    return sum;
}

Sample_context Sample_context::sub(const Sample_context& parent, std::uint32_t index,
                                   std::uint32_t count)
{
    Sample_context child;
    child.sampler = parent.sampler;
    child.parent = &parent;
    child.dimension = 0;
    child.index = index;
    child.count = count;
    child.offset = parent.dimension;
    return child;
}

Halton_mapper::Halton_mapper(int width, int height)
{
    const unsigned w = unsigned(std::min(std::max(width, 2), 65536));
    const unsigned h = unsigned(std::min(std::max(height, 2), 59049));
    unsigned bits = 0, trits = 0;
    m_m = 1;
    while (m_m < w) {
        m_m *= 2;
        ++bits;
    }
    m_o = 1;
    while (m_o < h) {
        m_o *= 3;
        ++trits;
    }
    // The first m * o Halton points put one point in every cell of the m x o grid: the point
    // k lies in column reverse2(k mod m) and row reverse3(k mod o), so the index of a cell
    // follows from its two residues by the Chinese remainder theorem.
    const std::uint64_t period = std::uint64_t(m_m) * m_o;
    const std::uint64_t to_x = (std::uint64_t(m_o) * inverse_mod(m_o % m_m, m_m)) % period;
    const std::uint64_t to_y = (std::uint64_t(m_m) * inverse_mod(m_m % m_o, m_o)) % period;
    m_table.resize(size_t(m_m) + m_o);
    for (unsigned x = 0; x < m_m; ++x)
        m_table[x] = std::uint32_t((reverse_digits(x, 2, bits) * to_x) % period);
    for (unsigned y = 0; y < m_o; ++y)
        m_table[m_m + y] = std::uint32_t((reverse_digits(y, 3, trits) * to_y) % period);
}

Sample_context Halton_mapper::context_get(int x, int y, std::uint32_t frame, float* rx,
                                          float* ry) const
{
    const long long m = m_m, o = m_o;
    const long long px = ((x % m) + m) % m, py = ((y % o) + o) % o;
    const std::uint64_t period = std::uint64_t(m_m) * m_o;
    const std::uint64_t cell = (std::uint64_t(m_table[size_t(px)]) + m_table[m_m + size_t(py)]) % period;
    const std::uint32_t index = std::uint32_t(cell + period * frame);
    Sample_context context;
    context.sampler = default_sampler();
    context.dimension = 2;
    context.index = index;
    if (rx)
        *rx = float((x - px) + double(m) * default_sampler()->sample(0, index));
    if (ry)
        *ry = float((y - py) + double(o) * default_sampler()->sample(1, index));
    return context;
}

} // namespace SAMP
} // namespace QV
