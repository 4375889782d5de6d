// The 48-bit linear congruential generator of the drand48 family, and the table of
// shared-exponent colours.
#include "base/math/math_module.h"

#include <cmath>
#include <cstdint>

namespace QV {
namespace MATH {

// Steps a 48-bit generator whose state is three 16-bit words, and fills the exponent table during
// static initialisation. random_init and srandom set the shared state that random advances;
// erandom on a caller's own array leaves it alone.
unsigned short random_seed[3] = {0x330E, 0xABCD, 0x1234};

double erandom(unsigned short state[3])
{
    const std::uint64_t mask = (std::uint64_t(1) << 48) - 1;
    std::uint64_t x = std::uint64_t(state[0]) | (std::uint64_t(state[1]) << 16) |
                      (std::uint64_t(state[2]) << 32);
    // The 64-bit product may wrap, but the low 48 bits that the mask keeps are unaffected.
    x = (0x5DEECE66Dull * x + 11) & mask;
    state[0] = static_cast<unsigned short>(x);
    state[1] = static_cast<unsigned short>(x >> 16);
    state[2] = static_cast<unsigned short>(x >> 32);
    // A double holds all 48 bits exactly, so the sum stays below 1; the words 0, 0, 0x8000 give
    // 0.5.
    return std::ldexp(double(state[0]), -48) + std::ldexp(double(state[1]), -32) +
           std::ldexp(double(state[2]), -16);
}

void random_init()
{
    random_seed[0] = 0x330E;
    random_seed[1] = 0xABCD;
    random_seed[2] = 0x1234;
}

void srandom(unsigned int seed)
{
    random_seed[0] = 0x330E;
    random_seed[1] = static_cast<unsigned short>(seed & 0xFFFF);
    random_seed[2] = static_cast<unsigned short>(seed >> 16);
}

double random()
{
    return erandom(random_seed);
}

namespace {

struct Rgbe_table_filler {
    Rgbe_table_filler()
    {
        s_rgbe_powers[0] = 0.0f;
        for (int e = 1; e < 256; ++e)
            s_rgbe_powers[e] = std::ldexp(1.0f, e - 136);
    }
};

} // namespace

float s_rgbe_powers[256];

namespace {
// Constructing this object fills the table; until then its entries are zero. Entry 136 becomes 1.
const Rgbe_table_filler s_rgbe_filler;
}

} // namespace MATH
} // namespace QV
