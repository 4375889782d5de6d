#include "opengl/samp/samp_halton.h"

#include <algorithm>
#include <cmath>

namespace QV {
namespace SAMP {

namespace {

const std::uint32_t REV9[9] = {0, 3, 6, 1, 4, 7, 2, 5, 8};
const std::uint64_t THREE_TO_TWENTY = 3486784401ull;
// Beyond this many entries (256 KiB) the mapper computes its table entries at each lookup.
const std::uint64_t MAX_TABLE_ENTRIES = 1u << 16;

// x with x * a = 1 modulo n, for a and n coprime (0 for n = 1).
std::uint64_t inverse_mod(std::uint64_t a, std::uint64_t n)
{
    if (n <= 1)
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

// Division by a prime through one multiplication and two shifts (exact for every 32-bit
// dividend).
struct Division {
    std::uint8_t pre_shift = 0;
    std::uint8_t post_shift = 0;
    std::uint32_t multiplier = 1;
    std::uint32_t divisor = 1;

    std::uint32_t quotient(std::uint32_t n) const
    {
        const std::uint32_t t = std::uint32_t((std::uint64_t(n) * multiplier) >> 32);
        return (t + ((n - t) >> pre_shift)) >> post_shift;
    }
};

struct Tables {
    std::uint16_t primes[Halton_sampler::DIMENSIONS];
    std::vector<std::uint16_t> perm_raw;
    const std::uint16_t* perm[Halton_sampler::DIMENSIONS];
    Division bdiv[Halton_sampler::DIMENSIONS];

    Tables()
    {
        // The first 1024 primes: 2, then odd candidates tested against the odd primes up to
        // their square root.
        unsigned n = 0;
        primes[n++] = 2;
        for (unsigned candidate = 3; n < Halton_sampler::DIMENSIONS; candidate += 2) {
            bool prime = true;
            for (unsigned j = 1; j < n && unsigned(primes[j]) * primes[j] <= candidate; ++j)
                if (candidate % primes[j] == 0) {
                    prime = false;
                    break;
                }
            if (prime)
                primes[n++] = std::uint16_t(candidate);
        }

        std::size_t total = 0;
        for (unsigned d = 0; d < Halton_sampler::DIMENSIONS; ++d) {
            const std::uint32_t p = primes[d];
            unsigned bits = 0;
            while ((1u << bits) < p)
                ++bits;
            Division& div = bdiv[d];
            div.divisor = p;
            if (p == 2) {
                div.multiplier = 1;
                div.pre_shift = 1;
                div.post_shift = 0;
            } else {
                div.multiplier = std::uint32_t((((std::uint64_t(1) << bits) - p) << 32) / p + 1);
                div.pre_shift = 1;
                div.post_shift = std::uint8_t(bits - 1);
            }
            total += p;
        }

        perm_raw.resize(total);
        std::size_t at = 0;
        std::vector<std::uint16_t> scratch;
        for (unsigned d = 0; d < Halton_sampler::DIMENSIONS; ++d) {
            faure(primes[d], scratch);
            std::copy(scratch.begin(), scratch.end(), perm_raw.begin() + std::ptrdiff_t(at));
            perm[d] = perm_raw.data() + at;
            at += primes[d];
        }
    }

    // Faure's permutation of 0 .. n-1: for even n the doubled permutation of n / 2 followed by
    // the same values plus 1; for odd n = 2c + 1 the permutation of 2c with the values from c
    // on raised by 1 and c inserted at position c. The chain of sizes is walked downwards
    // first, then built upwards, so no recursion is needed.
    static void faure(unsigned n, std::vector<std::uint16_t>& out)
    {
        std::vector<unsigned> chain;
        for (unsigned m = n; m > 2; m = (m % 2 == 0) ? m / 2 : m - 1)
            chain.push_back(m);
        out.assign({0, 1});
        std::vector<std::uint16_t> next;
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            const unsigned m = *it;
            next.clear();
            if (m % 2 == 0) {
                for (std::uint16_t v : out)
                    next.push_back(std::uint16_t(2 * v));
                for (std::uint16_t v : out)
                    next.push_back(std::uint16_t(2 * v + 1));
            } else {
                const unsigned c = m / 2;
                for (unsigned i = 0; i < out.size(); ++i) {
                    if (i == c)
                        next.push_back(std::uint16_t(c));
                    next.push_back(std::uint16_t(out[i] >= c ? out[i] + 1 : out[i]));
                }
                if (c == out.size())
                    next.push_back(std::uint16_t(c));
            }
            out.swap(next);
        }
    }
};

const Tables& tables()
{
    static const Tables t;
    return t;
}

// The scrambled radical inverse in a fixed base, so the compiler divides by a constant. The
// numerator reaches p^m for p^m above the index, beyond 32 bits; it and the denominator are
// kept in 64 bits, where they stay exact (below 2^45).
template <std::uint32_t P>
double scrambled(const std::uint16_t* perm, std::uint32_t a)
{
    std::uint64_t r = perm[a % P], denominator = P;
    for (std::uint32_t q = a / P; q != 0; q /= P) {
        r = r * P + perm[q % P];
        denominator *= P;
    }
    return double(r) / double(denominator);
}

double scrambled(const Division& div, const std::uint16_t* perm, std::uint32_t a)
{
    const std::uint32_t p = div.divisor;
    std::uint32_t q = div.quotient(a);
    std::uint64_t r = perm[a - q * p], denominator = p;
    while (q != 0) {
        const std::uint32_t next = div.quotient(q);
        r = r * p + perm[q - next * p];
        denominator *= p;
        q = next;
    }
    return double(r) / double(denominator);
}

} // namespace

std::uint64_t halton_int3(std::uint64_t& denominator, std::uint32_t a)
{
    std::uint64_t r = REV9[a % 9];
    std::uint64_t d = 9;
    for (std::uint32_t q = a / 9; q != 0; q /= 9) {
        r = r * 9 + REV9[q % 9];
        d *= 9;
    }
    denominator = d;
    return r;
}

std::uint32_t halton_int_inv3(std::uint32_t a, std::uint64_t range)
{
    std::uint64_t r = REV9[range % 9];
    std::uint64_t weight = 1, value = a;
    for (std::uint64_t d = range / 9; d != 0; d /= 9) {
        r += weight * REV9[(value / d) % 9];
        weight *= 9;
        value %= d;
    }
    return std::uint32_t(r);
}

Halton_sampler::Halton_sampler()
{
    init_tables();
}

void Halton_sampler::init_tables()
{
    tables();
}

unsigned Halton_sampler::prime(unsigned dimension)
{
    return tables().primes[dimension & (DIMENSIONS - 1)];
}

const std::uint16_t* Halton_sampler::permutation(unsigned dimension)
{
    return tables().perm[dimension & (DIMENSIONS - 1)];
}

double Halton_sampler::sample(unsigned dimension, std::uint32_t index) const
{
    const Tables& t = tables();
    switch (dimension) {
    case 0: return double(reverse32(index)) * (1.0 / 4294967296.0);
    case 1: return radinv3(index);
    case 2: return scrambled<5>(t.perm[2], index);
    case 3: return scrambled<7>(t.perm[3], index);
    case 4: return scrambled<11>(t.perm[4], index);
    case 5: return scrambled<13>(t.perm[5], index);
    case 6: return scrambled<17>(t.perm[6], index);
    case 7: return scrambled<19>(t.perm[7], index);
    case 8: return scrambled<23>(t.perm[8], index);
    case 9: return scrambled<29>(t.perm[9], index);
    default: {
        const unsigned d = dimension & (DIMENSIONS - 1);
        return scrambled(t.bdiv[d], t.perm[d], index);
    }
    }
}

Restricted_halton_sampler::Restricted_halton_sampler(const std::vector<unsigned>& dimensions)
    : m_dimensions(dimensions.begin(),
                   dimensions.begin() + std::ptrdiff_t(std::min<std::size_t>(dimensions.size(), DIMENSIONS)))
{
    if (m_dimensions.empty())
        m_dimensions.push_back(0);
    m_num_dimensions = unsigned(m_dimensions.size());
}

const Sampler* default_sampler()
{
    static const Halton_sampler sampler;
    return &sampler;
}

Sample_context::Sample_context(const Sample_context& p, std::uint32_t instance, std::uint32_t n)
    : sampler(p.sampler), parent(&p), dimension(0), index(instance), count(n), offset(p.dimension)
{
}

double Sample_context::sample()
{
    const Sampler* s = sampler ? sampler : default_sampler();
    double sum = 0.0;
    unsigned d = dimension;
    for (const Sample_context* node = this; node; node = node->parent) {
        double value;
        if (d < 8 && node->cache[d] >= 0.0) {
            value = node->cache[d];
        } else {
            if (node->count == 0)
                value = s->sample_safe(d, node->index);
            else if (d == 0)
                // An instance beyond the count wraps, so the value stays below 1.
                value = double(node->index % node->count) / double(node->count);
            else
                value = s->sample_safe(d - 1, node->index);
            if (d < 8)
                node->cache[d] = value;
        }
        sum += value;
        if (sum >= 1.0)
            sum -= 1.0;
        d += node->offset;
    }
    ++dimension;
    return sum;
}

inline namespace QMC {

Sequence_mapper::~Sequence_mapper() = default;

Halton_mapper::Halton_mapper(unsigned width, unsigned height)
{
    build(width, height, 0);
}

Halton_mapper::Halton_mapper(unsigned width, unsigned height, unsigned min_frames)
{
    build(width, height, min_frames);
}

Halton_mapper::~Halton_mapper() = default;

void Halton_mapper::build(unsigned width, unsigned height, unsigned min_frames)
{
    m_width = std::max(width, 2u);
    m_height = std::max(height, 2u);

    // Wide enough for any 32-bit raster; the shrinking below brings the tile back under 3^20
    // indexes, so that at least one frame fits and every index stays in 32 bits.
    std::uint64_t tw = 1, th = 1;
    unsigned k = 0, l = 0;
    do {
        tw *= 2;
        ++k;
    } while (tw < m_width);
    while (th < m_height) {
        th *= 3;
        ++l;
    }
    auto frames = [&] { return THREE_TO_TWENTY / (tw * th); };
    // A tile of 2 x 3 already allows more frames than any 32-bit minimum can ask for
    // except the last few hundred million, where the tile stops shrinking.
    while ((frames() == 0 || frames() - 1 < min_frames) && (k > 1 || l > 1)) {
        if (th < tw || l == 1) {
            tw /= 2;
            --k;
        } else {
            th /= 3;
            --l;
        }
    }

    m_tile_width = unsigned(tw);
    m_tile_bits = k;
    m_tile_height = unsigned(th);
    m_tile_digits = l;
    m_scale_x = double(tw);
    m_scale_y = double(th);
    m_tile_mask = m_tile_width - 1;
    m_y_factor = (l % 2 == 1) ? 3u : 1u;
    m_y_range = (l % 2 == 1) ? 3 * th : th;
    m_increment = unsigned(tw * th);
    m_max_frame = unsigned(frames() - 1);

    // Index i lies in pixel (X, Y) of the tile, where i mod 2^k = w is the reversed column
    // and i mod 3^l = s the reversed row; i = w + 2^k t with t = (s - w) / 2^k modulo 3^l, so
    // t depends on s - w alone and one entry per difference holds it. The entries follow from
    // the inverse of 2^k modulo 3^l directly, at a cost of the table size rather than of one
    // step per index of the tile; a table too large to keep is not kept, and the entries are
    // computed at each lookup instead.
    m_inverse = inverse_mod(tw % th, th);
    m_index_table.clear();
    const std::uint64_t entries = tw + th;
    if (entries <= MAX_TABLE_ENTRIES) {
        m_index_table.resize(std::size_t(entries));
        for (std::uint64_t slot = 0; slot < entries; ++slot)
            m_index_table[std::size_t(slot)] = quotient_of(slot);
    }
}

std::uint32_t Halton_mapper::quotient_of(std::uint64_t slot) const
{
    // slot = 2^k - 1 - w + s; the difference s - w taken modulo 3^l.
    const std::uint64_t th = m_tile_height;
    const std::uint64_t difference = (slot + th * (std::uint64_t(m_tile_width) / th + 2) - (m_tile_width - 1)) % th;
    return std::uint32_t(difference * m_inverse % th);
}

void Halton_mapper::get_raster_coords(double& x, double& y, unsigned& index, unsigned px,
                                      unsigned py, unsigned frame) const
{
    const std::uint32_t w = reverse32((px & m_tile_mask) << (32 - m_tile_bits));
    const std::uint32_t s = halton_int_inv3(m_y_factor * (py % m_tile_height), m_y_range);
    const std::size_t slot = std::size_t(m_tile_width) + s - w - 1;
    const std::uint32_t t = m_index_table.empty() ? quotient_of(slot) : m_index_table[slot];
    index = w + frame * m_increment + m_tile_width * t;
    x = (double(px >> m_tile_bits) + double(reverse32(index)) * (1.0 / 4294967296.0)) * m_scale_x;
    y = m_scale_y * (double(py / m_tile_height) + radinv3(index));
    // The products round; a point on the edge of its pixel must not slip into the neighbour.
    x = std::min(std::max(x, double(px)), std::nextafter(double(px) + 1.0, 0.0));
    y = std::min(std::max(y, double(py)), std::nextafter(double(py) + 1.0, 0.0));
}

Sample_context Halton_mapper::context_get(unsigned px, unsigned py, unsigned frame, double* x,
                                          double* y) const
{
    double rx, ry;
    unsigned index;
    get_raster_coords(rx, ry, index, px, py, frame);
    if (x)
        *x = rx;
    if (y)
        *y = ry;
    Sample_context context;
    context.sampler = default_sampler();
    context.dimension = 2;
    context.index = index;
    return context;
}

} // namespace QMC

} // namespace SAMP
} // namespace QV
