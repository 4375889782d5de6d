// The Halton raster mapper and sampler on hostile raster sizes, frame minimums and pixel
// positions: the input is six little-endian 32-bit words (width, height, minimum frame count,
// x, y, frame), missing bytes read as zero. The point found for a pixel must lie in that pixel
// by its exact digits, and every sample value in [0, 1).
#include "opengl/samp/samp_halton.h"

#include <cstddef>
#include <cstdint>

namespace {

std::uint32_t word(const std::uint8_t* data, std::size_t size, std::size_t n)
{
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i)
        if (4 * n + i < size)
            v |= std::uint32_t(data[4 * n + i]) << (8 * i);
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace QV::SAMP;
    const std::uint32_t width = word(data, size, 0), height = word(data, size, 1);
    const std::uint32_t min_frames = word(data, size, 2);
    const std::uint32_t px = word(data, size, 3), py = word(data, size, 4);
    const Halton_mapper mapper(width, height, min_frames);
    if (std::uint64_t(mapper.get_tile_width()) * mapper.get_tile_height() != mapper.get_increment())
        __builtin_trap();
    if (std::uint64_t(mapper.get_increment()) * (std::uint64_t(mapper.get_max_frame()) + 1) > 3486784401ull)
        __builtin_trap();
    const std::uint32_t frame = word(data, size, 5) % (mapper.get_max_frame() + 1);

    double x, y;
    unsigned index;
    mapper.get_raster_coords(x, y, index, px, py, frame);
    if (index / mapper.get_increment() != frame)
        __builtin_trap();
    const unsigned k = mapper.get_tile_bits();
    if ((reverse32(index) >> (32 - k)) != (px & (mapper.get_tile_width() - 1)))
        __builtin_trap();
    std::uint32_t row = 0, rest = index;
    for (unsigned d = 0; d < mapper.get_tile_digits(); ++d) {
        row = row * 3 + rest % 3;
        rest /= 3;
    }
    if (row != py % mapper.get_tile_height())
        __builtin_trap();
    if (!(x >= double(px) && x < double(px) + 1 && y >= double(py) && y < double(py) + 1))
        __builtin_trap();

    Sample_context context = mapper.context_get(px, py, frame, nullptr, nullptr);
    Sample_context child(context, width, height);
    for (int i = 0; i < 12; ++i) {
        const double a = context.sample(), b = child.sample();
        if (!(a >= 0.0 && a < 1.0 && b >= 0.0 && b < 1.0))
            __builtin_trap();
    }
    const Halton_sampler& sampler = *static_cast<const Halton_sampler*>(default_sampler());
    const double v = sampler.sample_safe(width, px ^ py);
    if (!(v >= 0.0 && v < 1.0))
        __builtin_trap();
    return 0;
}
