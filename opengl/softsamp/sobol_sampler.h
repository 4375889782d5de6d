// The Sobol sampler: dimension 0 is the van der Corput sequence in base 2, dimension d >= 1 the
// Sobol sequence of the d-th primitive polynomial over GF(2) (by degree, then by its middle
// coefficients read as a binary number), 1024 dimensions up to degree 13. Point i is the plain
// (not Gray-code ordered) point, drawn in constant time from any index (four table lookups
// for the first 16 dimensions, eight for the others):
//
//   SAMP::Sobol_sampler sobol;
//   double u = sobol.sample(0, 1);      // 0.5
//   double v = sobol.sample(1, 3);      // 0.25
//
// Also here: the first primes and Faure's digit permutations that the Halton tables use.
#ifndef OPENGL_SOFTSAMP_SOBOL_SAMPLER_H
#define OPENGL_SOFTSAMP_SOBOL_SAMPLER_H

#include "opengl/samp/samp_halton.h"

#include <atomic>
#include <cstdint>

namespace QV {
namespace SAMP {

class Sobol_sampler : public Sampler {
public:
    static const unsigned DIMENSIONS = 1024;

    // Dimension modulo 1024 (the table's size is a power of two). The byte-table dimensions
    // are drawn here, inline, since renderers draw them most.
    double sample(unsigned dimension, std::uint32_t index) const override
    {
        dimension &= DIMENSIONS - 1;
        const std::uint32_t(*b)[4][256] = s_byte_xor.load(std::memory_order_acquire);
        if (!b || dimension >= BYTE_DIMENSIONS)
            return sample_from_table(dimension, index);
        const std::uint32_t x = b[dimension][0][index & 255u] ^ b[dimension][1][(index >> 8) & 255u] ^
                                b[dimension][2][(index >> 16) & 255u] ^ b[dimension][3][index >> 24];
        return double(x) * (1.0 / 4294967296.0);
    }
    double sample_safe(unsigned dimension, std::uint32_t index) const override
    {
        return sample(dimension & (DIMENSIONS - 1), index);
    }
    unsigned get_dimensions() const override { return DIMENSIONS; }

    // The 32 direction numbers of a dimension, the least significant index bit first.
    static const std::uint32_t* direction_numbers(unsigned dimension);
    // The primitive polynomial of a dimension: bit s is x^s, bit 0 the constant term
    // (x + 1 is 3); 0 for dimension 0.
    static std::uint32_t polynomial(unsigned dimension);

    // Dimensions drawn from byte tables: four lookups each.
    static const unsigned BYTE_DIMENSIONS = 16;

private:
    static double sample_from_table(unsigned dimension, std::uint32_t index);
    // byte_xor[d][g][n]: the XOR of the direction numbers of the set bits of n, for index
    // bits 8g to 8g + 7; null until the first sample drawn from the tables builds them.
    static std::atomic<const std::uint32_t (*)[4][256]> s_byte_xor;
};

// The first n primes (n at most 6542, the primes below 65536).
void compute_prime_numbers(int n, unsigned short* primes);
// Faure's digit permutation of base b >= 2, into permutation[0 .. b-1].
void compute_permutation(int base, unsigned short* permutation);

} // namespace SAMP
} // namespace QV

#endif
