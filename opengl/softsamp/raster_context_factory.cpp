#include "opengl/softsamp/raster_context_factory.h"

#include <cstdint>

namespace QV {
namespace SAMP {

namespace {

// Sobol dimension 1: the XOR of c_k over the set bits k of v, c_0 = 2^31,
// c_(k+1) = c_k XOR (c_k >> 1).
std::uint32_t sobol1(std::uint32_t v)
{
    std::uint32_t out = 0;
    for (std::uint32_t c = 0x80000000u; v != 0; v >>= 1, c ^= c >> 1)
        if (v & 1u)
            out ^= c;
    return out;
}

std::uint32_t reverse_bits(std::uint32_t v, unsigned bits)
{
    std::uint32_t out = 0;
    for (unsigned i = 0; i < bits; ++i, v >>= 1)
        out = (out << 1) | (v & 1u);
    return out;
}

// Corrections of the row bits for a period of 128 pixels: entry k undoes bit k of the row
// mismatch by changing the index above its low 14 bits.
const std::uint32_t CORRECTIONS[7] = {0x55, 0x66, 0x22, 0x1E, 0x0A, 0x06, 0x02};

class Raster_context_factory_impl : public Raster_context_factory {
public:
    Sample_context context_get(int x, int y, unsigned sample, double* dx, double* dy) const override
    {
        const std::uint32_t x7 = std::uint32_t(x) & 127u, y7 = std::uint32_t(y) & 127u;
        const std::uint32_t rx = reverse_bits(x7, 7);
        const std::uint32_t a = sobol1(rx) >> 25;
        const std::uint32_t s = std::uint32_t(sample) << 14;
        const std::uint32_t b = sobol1(s) >> 25;
        const std::uint32_t f = a ^ y7 ^ b;
        std::uint32_t m = 0;
        for (unsigned k = 0; k < 7; ++k)
            if (f & (1u << k))
                m ^= CORRECTIONS[k];
        const std::uint32_t o = rx ^ s ^ (m << 7);
        if (dx)
            *dx = double(reverse_bits(o, 32)) * (128.0 / 4294967296.0) - double(x7) - 0.5;
        if (dy)
            *dy = double(sobol1(o)) * (128.0 / 4294967296.0) - double(y7) - 0.5;
        Sample_context context;
        context.sampler = default_sampler();
        context.dimension = 1;
        context.index = o;
        return context;
    }
};

} // namespace

std::unique_ptr<Raster_context_factory> Raster_context_factory::create()
{
    return std::unique_ptr<Raster_context_factory>(new Raster_context_factory_impl);
}

} // namespace SAMP
} // namespace QV
