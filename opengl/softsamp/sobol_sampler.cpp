#include "opengl/softsamp/sobol_sampler.h"

#include <vector>

namespace QV {
namespace SAMP {

namespace {

const unsigned MAX_DEGREE = 13;

// Polynomials over GF(2) as bit masks, multiplied modulo p of degree s.
std::uint32_t multiply_mod(std::uint32_t a, std::uint32_t b, std::uint32_t p, unsigned s)
{
    std::uint32_t result = 0;
    while (b) {
        if (b & 1u)
            result ^= a;
        b >>= 1;
        a <<= 1;
        if (a & (1u << s))
            a ^= p;
    }
    return result;
}

std::uint32_t power_of_x(std::uint64_t exponent, std::uint32_t p, unsigned s)
{
    std::uint32_t result = 1, base = 2 % (1u << s);
    if (s == 1)
        base = 1; // x = 1 modulo x + 1
    while (exponent) {
        if (exponent & 1u)
            result = multiply_mod(result, base, p, s);
        base = multiply_mod(base, base, p, s);
        exponent >>= 1;
    }
    return result;
}

// Primitive: x has order exactly 2^s - 1 modulo p.
bool is_primitive(std::uint32_t p, unsigned s)
{
    if (s == 1)
        return p == 3;
    std::uint64_t order = (std::uint64_t(1) << s) - 1;
    if (power_of_x(order, p, s) != 1)
        return false;
    std::uint64_t rest = order;
    for (std::uint64_t q = 2; q * q <= rest; ++q) {
        if (rest % q)
            continue;
        while (rest % q == 0)
            rest /= q;
        if (power_of_x(order / q, p, s) == 1)
            return false;
    }
    if (rest > 1 && rest != order && power_of_x(order / rest, p, s) == 1)
        return false;
    return true;
}

unsigned degree_of(std::uint32_t p)
{
    unsigned s = 0;
    while (p >> (s + 1))
        ++s;
    return s;
}

struct Sobol_table {
    std::uint32_t polynomials[Sobol_sampler::DIMENSIONS];
    // direction[d][k] for index bit k; groups of four lanes for the four bits of a nibble.
    std::uint32_t direction[Sobol_sampler::DIMENSIONS][32];
    // nibble_xor[d][g][n]: the XOR of the direction numbers of the set bits of n, for index
    // bits 4g to 4g + 3, so a sample is eight lookups and seven XORs.
    std::uint32_t nibble_xor[Sobol_sampler::DIMENSIONS][8][16];
    // byte_xor[d][g][n] alike for bytes, for the first dimensions that renderers draw most:
    // four lookups there.
    static const unsigned BYTE_DIMENSIONS = Sobol_sampler::BYTE_DIMENSIONS;
    std::uint32_t byte_xor[BYTE_DIMENSIONS][4][256];

    Sobol_table()
    {
        polynomials[0] = 0;
        unsigned d = 1;
        for (unsigned s = 1; s <= MAX_DEGREE && d < Sobol_sampler::DIMENSIONS; ++s) {
            for (std::uint32_t middle = 0; middle < (1u << (s - 1)) && d < Sobol_sampler::DIMENSIONS;
                 ++middle) {
                std::uint32_t p = (1u << s) | (middle << 1) | 1u;
                if (s == 1)
                    p = 3;
                if (is_primitive(p, s))
                    polynomials[d++] = p;
                if (s == 1)
                    break;
            }
        }

        for (unsigned k = 0; k < 32; ++k)
            direction[0][k] = 0x80000000u >> k;
        // Initial values that fix the first rows; the others come from a fixed generator,
        // odd and below 2^j as the construction needs.
        static const std::vector<std::uint32_t> fixed[] = {
            {}, {1}, {1, 3}, {1, 1, 5}, {1, 3, 7}, {1, 1, 1, 9}, {1, 3, 7, 15}, {1, 1, 1, 9, 9},
            {1, 1, 5, 5, 21}};
        static const std::vector<std::uint32_t> last = {1,   3,   3,    11,   11,   43,  107,
                                                        107, 363, 363, 1387, 3435, 7531};
        std::uint64_t state = 0x9E3779B97F4A7C15ull;
        for (d = 1; d < Sobol_sampler::DIMENSIONS; ++d) {
            std::uint32_t p = polynomials[d];
            unsigned s = degree_of(p);
            std::vector<std::uint32_t> m;
            if (d < sizeof fixed / sizeof fixed[0])
                m = fixed[d];
            else if (d == Sobol_sampler::DIMENSIONS - 1)
                m = last;
            else
                for (unsigned j = 1; j <= s; ++j) {
                    state = state * 6364136223846793005ull + 1442695040888963407ull;
                    std::uint32_t bits = std::uint32_t(state >> 33);
                    m.push_back((bits & ((1u << j) - 1)) | 1u);
                }
            std::uint32_t* v = direction[d];
            for (unsigned k = 0; k < s && k < 32; ++k)
                v[k] = m[k] << (31 - k);
            for (unsigned k = s; k < 32; ++k) {
                std::uint32_t value = v[k - s] ^ (v[k - s] >> s);
                for (unsigned i = 1; i < s; ++i)
                    if ((p >> (s - i)) & 1u)
                        value ^= v[k - i];
                v[k] = value;
            }
        }
        for (d = 0; d < Sobol_sampler::DIMENSIONS; ++d)
            for (unsigned g = 0; g < 8; ++g)
                for (unsigned n = 0; n < 16; ++n) {
                    std::uint32_t x = 0;
                    for (unsigned i = 0; i < 4; ++i)
                        if ((n >> i) & 1u)
                            x ^= direction[d][4 * g + i];
                    nibble_xor[d][g][n] = x;
                }
        for (d = 0; d < BYTE_DIMENSIONS; ++d)
            for (unsigned g = 0; g < 4; ++g)
                for (unsigned n = 0; n < 256; ++n) {
                    std::uint32_t x = 0;
                    for (unsigned i = 0; i < 8; ++i)
                        if ((n >> i) & 1u)
                            x ^= direction[d][8 * g + i];
                    byte_xor[d][g][n] = x;
                }
    }
};

const Sobol_table& table()
{
    // 512 KiB: on the heap, built at the first sample or look-up, not when the library loads:
    // every process linking it (each compile among them) paid for it at start-up, most never
    // drawing a sample.
    static const Sobol_table* instance = new Sobol_table;
    return *instance;
}

} // namespace

std::atomic<const std::uint32_t (*)[4][256]> Sobol_sampler::s_byte_xor{nullptr};

double Sobol_sampler::sample_from_table(unsigned dimension, std::uint32_t index)
{
    const Sobol_table& all = table();
    // The inline path draws the byte-table dimensions from here on. Written once only: every
    // thread drawing the other dimensions comes here, and would take the line from the others.
    if (!s_byte_xor.load(std::memory_order_relaxed))
        s_byte_xor.store(all.byte_xor, std::memory_order_release);
    dimension &= DIMENSIONS - 1;
    if (dimension < Sobol_table::BYTE_DIMENSIONS) {
        const std::uint32_t(*b)[256] = all.byte_xor[dimension];
        std::uint32_t x = b[0][index & 255u] ^ b[1][(index >> 8) & 255u] ^
                          b[2][(index >> 16) & 255u] ^ b[3][index >> 24];
        return double(x) * (1.0 / 4294967296.0);
    }
    const std::uint32_t(*t)[16] = all.nibble_xor[dimension];
    std::uint32_t x = t[0][index & 15u] ^ t[1][(index >> 4) & 15u] ^ t[2][(index >> 8) & 15u] ^
                      t[3][(index >> 12) & 15u] ^ t[4][(index >> 16) & 15u] ^
                      t[5][(index >> 20) & 15u] ^ t[6][(index >> 24) & 15u] ^ t[7][index >> 28];
    return double(x) * (1.0 / 4294967296.0);
}

const std::uint32_t* Sobol_sampler::direction_numbers(unsigned dimension)
{
    return table().direction[dimension & (DIMENSIONS - 1)];
}

std::uint32_t Sobol_sampler::polynomial(unsigned dimension)
{
    return table().polynomials[dimension & (DIMENSIONS - 1)];
}

void compute_prime_numbers(int n, unsigned short* primes)
{
    if (n < 1)
        return;
    primes[0] = 2;
    int count = 1;
    for (unsigned c = 3; count < n; c += 2) {
        bool prime = true;
        for (int i = 1; i < count; ++i) {
            unsigned d = primes[i];
            if (c / d < d)
                break;
            if (c % d == 0) {
                prime = false;
                break;
            }
        }
        if (prime)
            primes[count++] = static_cast<unsigned short>(c);
    }
}

void compute_permutation(int base, unsigned short* permutation)
{
    if (base < 2)
        return;
    // The chain from the base down to 2: odd steps take one off, even steps halve.
    std::vector<bool> odd_steps;
    for (int v = base; v > 2;) {
        if (v & 1) {
            odd_steps.push_back(true);
            --v;
        } else {
            odd_steps.push_back(false);
            v /= 2;
        }
    }
    std::vector<unsigned short> p = {0, 1};
    for (auto step = odd_steps.rbegin(); step != odd_steps.rend(); ++step) {
        int j = int(p.size());
        if (!*step) {
            std::vector<unsigned short> doubled(2 * j);
            for (int i = 0; i < j; ++i) {
                doubled[i] = static_cast<unsigned short>(2 * p[i]);
                doubled[j + i] = static_cast<unsigned short>(2 * p[i] + 1);
            }
            p.swap(doubled);
        } else {
            unsigned short middle = static_cast<unsigned short>(j / 2);
            for (unsigned short& entry : p)
                if (entry >= middle)
                    ++entry;
            p.insert(p.begin() + middle, middle);
        }
    }
    for (int i = 0; i < base; ++i)
        permutation[i] = p[i];
}

} // namespace SAMP
} // namespace QV
