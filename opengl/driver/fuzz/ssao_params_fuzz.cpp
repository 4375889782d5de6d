// The ambient-occlusion settings from hostile render options and tiles: the input is
// little-endian 32-bit words, the first two bytes the two mode switches, then the six option
// floats (falloff, radius and samples of ambient occlusion and of image-based lighting), the
// previous direction count and the tile's render size and border; missing bytes read as zero.
// The radius must stay positive and finite with a finite inverse square, the directions within
// 0 to 128, and the G-buffer a positive size.
#include "opengl/driver/ogl_ssao.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

std::uint32_t word(const std::uint8_t* data, std::size_t size, std::size_t n)
{
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i)
        if (4 * n + i < size)
            v |= std::uint32_t(data[4 * n + i]) << (8 * i);
    return v;
}

float real(const std::uint8_t* data, std::size_t size, std::size_t n)
{
    const std::uint32_t bits = word(data, size, n);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace QV::OPENGL;
    const std::uint32_t modes = word(data, size, 0);
    Ssao_options o;
    o.ao_mode = modes & 1;
    o.ibl_mode = (modes >> 8) & 1;
    o.ao_falloff_stop = real(data, size, 1);
    o.ao_radius = real(data, size, 2);
    o.ao_samples = real(data, size, 3);
    o.ibl_falloff_stop = real(data, size, 4);
    o.ibl_radius = real(data, size, 5);
    o.ibl_samples = real(data, size, 6);
    const int previous = int(word(data, size, 7) % 129);
    const Ssao_settings s = Ogl_screen_space_ambient_occlusion::settings_from(o, previous);
    if (!(s.radius > 0.0f) || !std::isfinite(s.radius) || !std::isfinite(1.0f / (s.radius * s.radius)))
        __builtin_trap();
    if (s.directions < 0 || s.directions > 128)
        __builtin_trap();
    Ssao_tile tile;
    tile.render_w = int(word(data, size, 8));
    tile.render_h = int(word(data, size, 9));
    tile.border = int(word(data, size, 10));
    int w = 0, h = 0;
    Ogl_screen_space_ambient_occlusion::gbuffer_size(tile, &w, &h);
    if (w < 257 || h < 257)
        __builtin_trap();
    return 0;
}
