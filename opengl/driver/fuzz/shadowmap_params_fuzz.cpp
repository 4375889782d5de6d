// The light views of the shadow maps on hostile scene boxes, light matrices and light settings:
// the input is little-endian 32-bit words read as floats (box minimum and maximum, the 16 light
// view elements, the spread, near and far, the box diagonal) and one word each for the light type
// and the resolution; missing bytes read as zero. For any input the depth range must be finite
// with far above near, and the projection finite.
#include "opengl/driver/ogl_shadowmap.h"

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
    qv::math::Bbox<float, 3> box;
    for (std::size_t i = 0; i < 3; ++i) {
        box.min[i] = real(data, size, i);
        box.max[i] = real(data, size, 3 + i);
    }
    qv::math::Matrix<float, 4, 4> view;
    for (std::size_t k = 0; k < 16; ++k)
        view[k] = real(data, size, 6 + k);
    const std::pair<float, float> range = Ogl_shadowmap::get_clip_min_max(box, view);
    if (!std::isfinite(range.first) || !std::isfinite(range.second) || !(range.first > 0.0f) ||
        !(range.second > range.first) || !std::isfinite(1.0f / (range.second - range.first)))
        __builtin_trap();
    Shadow_light light;
    light.type = int(word(data, size, 26) % 4);
    light.spread = real(data, size, 22);
    const unsigned resolution = word(data, size, 27);
    const qv::math::Matrix<double, 4, 4> p = Ogl_shadowmap::light_projection(
        light, real(data, size, 23), real(data, size, 24), resolution, double(real(data, size, 25)));
    for (double v : p.elements)
        if (!std::isfinite(v))
            __builtin_trap();
    const qv::math::Matrix<double, 4, 4> fitted =
        Ogl_shadowmap::light_projection(light, range.first, range.second, resolution, 1.0);
    for (double v : fitted.elements)
        if (!std::isfinite(v))
            __builtin_trap();
    const qv::math::Matrix<float, 4, 4> face = Ogl_shadowmap::face_rotation(int(word(data, size, 26)));
    if (face(3, 3) != 1.0f)
        __builtin_trap();
    return 0;
}
