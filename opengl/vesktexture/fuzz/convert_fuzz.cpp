// Texture planning and pixel conversion of hostile images: the input picks a pixel type, a
// target format, a level size, a row pitch and the texel bytes; the conversion must either
// refuse or fill exactly the rows it was given, and the size planning must never wrap.
//   byte 0 pixel type, 1 target format, 2-4 width, height, depth (0-31), 5 level (0-2),
//   6 pitch change (signed), 7 on: texels; then four 32-bit words for the size planning.
#include "opengl/vesktexture/hwtex_manager.h"
#include "opengl/vesktexture/hwtex_manager_ogl.h"

#include "base/attr/type.h"
#include "base/log/testing/log_capture.h"
#include "image/core/mipmap.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

const QV::ATTR::Type_code TYPES[] = {
    QV::ATTR::TYPE_BOOLEAN, QV::ATTR::TYPE_INT8,     QV::ATTR::TYPE_INT16,    QV::ATTR::TYPE_INT32,
    QV::ATTR::TYPE_INT64,   QV::ATTR::TYPE_SCALAR,   QV::ATTR::TYPE_VECTOR2,  QV::ATTR::TYPE_VECTOR3,
    QV::ATTR::TYPE_VECTOR4, QV::ATTR::TYPE_DSCALAR,  QV::ATTR::TYPE_COLOR,    QV::ATTR::TYPE_RGB,
    QV::ATTR::TYPE_RGBA,    QV::ATTR::TYPE_RGBE,     QV::ATTR::TYPE_RGBEA,    QV::ATTR::TYPE_RGB_16,
    QV::ATTR::TYPE_RGBA_16, QV::ATTR::TYPE_RGB_FP,   QV::ATTR::TYPE_VECTOR3B, QV::ATTR::TYPE_VECTOR4B,
    QV::ATTR::TYPE_VECTOR3I, QV::ATTR::TYPE_VECTOR4I, QV::ATTR::TYPE_QUATERNION};

std::uint32_t word(const std::uint8_t* data, std::size_t size, std::size_t at)
{
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i)
        if (at + i < size)
            v |= std::uint32_t(data[at + i]) << (8 * i);
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace QV;
    using VESKTEXTURE::Hw_texture;
    LOG::TESTING::start_quiet_logger();
    if (size < 7)
        return 0;
    const ATTR::Type_code type = TYPES[data[0] % (sizeof(TYPES) / sizeof(TYPES[0]))];
    const auto target = HWLIB::Hw_pixmap_format_enum(data[1] % HWLIB::PIXFMT_COUNT);
    const unsigned w = data[2] % 32, h = data[3] % 32, d = data[4] % 32, level = data[5] % 3;
    const int slack = int(std::int8_t(data[6]));

    IMAGE::Mipmap mipmap(type, false);
    if (w && h && d && !mipmap.create_level(type, w, h, d, level, 0, 0, false))
        return 0;
    const unsigned bpp = unsigned(ATTR::Type::sizeof_one(type));
    std::size_t at = 7;
    if (w && h && d)
        for (unsigned z = 0; z < d; ++z)
            for (unsigned y = 0; y < h; ++y)
                for (unsigned x = 0; x < w && at < size; ++x) {
                    unsigned char* texel = mipmap.get_pixel_3d(x, y, z, level, nullptr);
                    if (!texel)
                        __builtin_trap();
                    for (unsigned b = 0; b < bpp; ++b)
                        texel[b] = at < size ? data[at++] : 0;
                }

    const unsigned texel = Hw_texture::converted_texel_size(target, type);
    const long long pitch = (long long)(w) * texel + slack;
    if (pitch >= 0 && pitch < (1 << 20)) {
        const std::size_t bytes = std::size_t(pitch) * h * (d ? d : 1) + 1;
        std::vector<unsigned char> buffer(bytes, 0xA5);
        const bool made = Hw_texture::convert_pixels(target, mipmap, level, buffer.data(), unsigned(pitch));
        if (made && (texel == 0 || pitch < (long long)(w) * texel))
            __builtin_trap();
        // The guard byte past the last row stays.
        if (buffer.back() != 0xA5)
            __builtin_trap();
        if (!made)
            for (unsigned char b : buffer)
                if (b != 0xA5)
                    __builtin_trap();
    }

    // Size planning in 64 bits.
    const std::uint64_t a = word(data, size, 7), b = word(data, size, 11), c = word(data, size, 15),
                        e = word(data, size, 19) % 64;
    std::uint64_t total = 0;
    if (VESKTEXTURE::texel_bytes(a, b, c, e, &total)) {
        const unsigned __int128 exact = (unsigned __int128)(a) * b * c * e;
        if (exact != total)
            __builtin_trap();
    }
    const unsigned p = Hw_texture::make_nearest_pow2(unsigned(a));
    if (p == 0 || (p & (p - 1)) != 0)
        __builtin_trap();
    return 0;
}
