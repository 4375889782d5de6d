// Image pixel types and the conversion of pixels between them.
//
// Nine type codes are image pixel types: int8, scalar, color, rgb, rgba, rgbe, rgb_16,
// rgba_16 and rgb_fp. Components lie in the order red, green, blue, alpha without gaps, 16-bit
// and float components in the machine's byte order. Every pair of these types converts:
//
//   QV::IMAGE::convert(ATTR::TYPE_RGBA, ATTR::TYPE_COLOR, src, dst);           // one pixel
//   QV::IMAGE::Pixel_segment_converter<ATTR::TYPE_RGBA, ATTR::TYPE_COLOR>()(src, dst, n);
//
// Both forms share one rule per pair, so they agree pixel for pixel. Float to 8 or 16 bits
// truncates after scaling by 255 or 65535 (0.5 becomes 127, NaN becomes full); 8-bit channels
// widen by 257 and 16-bit channels narrow to the nearest 8-bit value, so white stays white
// and every byte survives a round trip through 16 bits. Pairs without a direct rule go
// through the float colour.
#ifndef IMAGE_CORE_PIXEL_H
#define IMAGE_CORE_PIXEL_H

#include "base/attr/type.h"
#include "base/math/math_module.h"
#include "qv/color.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace QV {
namespace IMAGE {

using ATTR::Type_code;

class Tile;

// True for the nine image pixel types; rgbea is a type code but no image pixel type.
bool is_valid_color_format(Type_code type);

// Sets the tile's tile size x times y pixels to zero bytes.
void clear_tile(Tile* tile);

// One pixel of `from` at src becomes one pixel of `to` at dst. Codes outside the nine write
// nothing.
void convert(Type_code from, Type_code to, const void* src, void* dst);

// Writes the Radiance shared-exponent form of red, green and blue (alpha is not read).
void to_rgbe(const float* rgb, unsigned char* out);

namespace PIXEL {

const float INV_255 = 1.0f / 255.0f;
const float INV_65535 = 1.0f / 65535.0f;
const float GREY_R = 0.212671f;
const float GREY_G = 0.71516f;
const float GREY_B = 0.072169f;

inline unsigned char q8(float v)
{
    if (!(255.0f > v))
        return 255;
    if (v > 0.0f)
        return static_cast<unsigned char>(v);
    return 0;
}

inline std::uint16_t q16(float v)
{
    if (!(65535.0f > v))
        return 65535;
    if (v > 0.0f)
        return static_cast<std::uint16_t>(v);
    return 0;
}

inline std::uint16_t widen(unsigned char v) { return static_cast<std::uint16_t>(v * 257u); }
inline unsigned char narrow(std::uint16_t v)
{
    return static_cast<unsigned char>((static_cast<std::uint32_t>(v) * 255u + 32767u) / 65535u);
}

inline float luminance(float r, float g, float b) { return (GREY_R * r + GREY_G * g) + GREY_B * b; }

template <class T>
inline T load(const unsigned char* p, unsigned i)
{
    T v;
    std::memcpy(&v, p + i * sizeof(T), sizeof(T));
    return v;
}

template <class T>
inline void store(unsigned char* p, unsigned i, T v)
{
    std::memcpy(p + i * sizeof(T), &v, sizeof(T));
}

inline void decode_rgbe(const unsigned char* s, float* c)
{
    float f = MATH::s_rgbe_powers[s[3]];
    c[0] = (s[0] + 0.5f) * f;
    c[1] = (s[1] + 0.5f) * f;
    c[2] = (s[2] + 0.5f) * f;
}

template <Type_code T>
struct Layout;
template <> struct Layout<ATTR::TYPE_INT8> { static const unsigned size = 1; };
template <> struct Layout<ATTR::TYPE_SCALAR> { static const unsigned size = 4; };
template <> struct Layout<ATTR::TYPE_COLOR> { static const unsigned size = 16; };
template <> struct Layout<ATTR::TYPE_RGB> { static const unsigned size = 3; };
template <> struct Layout<ATTR::TYPE_RGBA> { static const unsigned size = 4; };
template <> struct Layout<ATTR::TYPE_RGBE> { static const unsigned size = 4; };
template <> struct Layout<ATTR::TYPE_RGB_16> { static const unsigned size = 6; };
template <> struct Layout<ATTR::TYPE_RGBA_16> { static const unsigned size = 8; };
template <> struct Layout<ATTR::TYPE_RGB_FP> { static const unsigned size = 12; };

// A pixel as four floats (alpha 1 where the type has none).
template <Type_code T>
inline void decode(const unsigned char* s, float* c);
template <> inline void decode<ATTR::TYPE_INT8>(const unsigned char* s, float* c)
{
    c[0] = c[1] = c[2] = s[0] * INV_255;
    c[3] = 1.0f;
}
template <> inline void decode<ATTR::TYPE_SCALAR>(const unsigned char* s, float* c)
{
    c[0] = c[1] = c[2] = load<float>(s, 0);
    c[3] = 1.0f;
}
template <> inline void decode<ATTR::TYPE_COLOR>(const unsigned char* s, float* c)
{
    std::memcpy(c, s, 16);
}
template <> inline void decode<ATTR::TYPE_RGB>(const unsigned char* s, float* c)
{
    c[0] = s[0] * INV_255;
    c[1] = s[1] * INV_255;
    c[2] = s[2] * INV_255;
    c[3] = 1.0f;
}
template <> inline void decode<ATTR::TYPE_RGBA>(const unsigned char* s, float* c)
{
    for (int i = 0; i < 4; ++i)
        c[i] = s[i] * INV_255;
}
template <> inline void decode<ATTR::TYPE_RGBE>(const unsigned char* s, float* c)
{
    decode_rgbe(s, c);
    c[3] = 1.0f;
}
template <> inline void decode<ATTR::TYPE_RGB_16>(const unsigned char* s, float* c)
{
    for (unsigned i = 0; i < 3; ++i)
        c[i] = load<std::uint16_t>(s, i) * INV_65535;
    c[3] = 1.0f;
}
template <> inline void decode<ATTR::TYPE_RGBA_16>(const unsigned char* s, float* c)
{
    for (unsigned i = 0; i < 4; ++i)
        c[i] = load<std::uint16_t>(s, i) * INV_65535;
}
template <> inline void decode<ATTR::TYPE_RGB_FP>(const unsigned char* s, float* c)
{
    std::memcpy(c, s, 12);
    c[3] = 1.0f;
}

// Four floats as a pixel.
template <Type_code T>
inline void encode(const float* c, unsigned char* d);
template <> inline void encode<ATTR::TYPE_INT8>(const float* c, unsigned char* d)
{
    d[0] = q8(luminance(c[0], c[1], c[2]) * 255.0f);
}
template <> inline void encode<ATTR::TYPE_SCALAR>(const float* c, unsigned char* d)
{
    store<float>(d, 0, luminance(c[0], c[1], c[2]));
}
template <> inline void encode<ATTR::TYPE_COLOR>(const float* c, unsigned char* d)
{
    std::memcpy(d, c, 16);
}
template <> inline void encode<ATTR::TYPE_RGB>(const float* c, unsigned char* d)
{
    d[0] = q8(c[0] * 255.0f);
    d[1] = q8(c[1] * 255.0f);
    d[2] = q8(c[2] * 255.0f);
}
template <> inline void encode<ATTR::TYPE_RGBA>(const float* c, unsigned char* d)
{
    for (int i = 0; i < 4; ++i)
        d[i] = q8(c[i] * 255.0f);
}
template <> inline void encode<ATTR::TYPE_RGBE>(const float* c, unsigned char* d)
{
    to_rgbe(c, d);
}
template <> inline void encode<ATTR::TYPE_RGB_16>(const float* c, unsigned char* d)
{
    for (unsigned i = 0; i < 3; ++i)
        store<std::uint16_t>(d, i, q16(c[i] * 65535.0f));
}
template <> inline void encode<ATTR::TYPE_RGBA_16>(const float* c, unsigned char* d)
{
    for (unsigned i = 0; i < 4; ++i)
        store<std::uint16_t>(d, i, q16(c[i] * 65535.0f));
}
template <> inline void encode<ATTR::TYPE_RGB_FP>(const float* c, unsigned char* d)
{
    std::memcpy(d, c, 12);
}

// The rule of one pair. Pairs without a rule of their own go through four floats.
template <Type_code F, Type_code T>
struct Rule {
    static void apply(const unsigned char* s, unsigned char* d)
    {
        float c[4];
        decode<F>(s, c);
        encode<T>(c, d);
    }
};

template <Type_code T>
struct Copy_rule {
    static void apply(const unsigned char* s, unsigned char* d) { std::memcpy(d, s, Layout<T>::size); }
};
#define QV_IMAGE_SAME(T) \
    template <> struct Rule<ATTR::T, ATTR::T> : Copy_rule<ATTR::T> {};
QV_IMAGE_SAME(TYPE_INT8)
QV_IMAGE_SAME(TYPE_SCALAR)
QV_IMAGE_SAME(TYPE_COLOR)
QV_IMAGE_SAME(TYPE_RGB)
QV_IMAGE_SAME(TYPE_RGBA)
QV_IMAGE_SAME(TYPE_RGBE)
QV_IMAGE_SAME(TYPE_RGB_16)
QV_IMAGE_SAME(TYPE_RGBA_16)
QV_IMAGE_SAME(TYPE_RGB_FP)
#undef QV_IMAGE_SAME

#define QV_IMAGE_RULE(F, T) \
    template <> struct Rule<ATTR::F, ATTR::T> { \
        static void apply(const unsigned char* s, unsigned char* d); \
    }; \
    inline void Rule<ATTR::F, ATTR::T>::apply(const unsigned char* s, unsigned char* d)

// Byte-exact rules: grey and 8-bit channels copied, not scaled through floats.
QV_IMAGE_RULE(TYPE_INT8, TYPE_RGB) { d[0] = d[1] = d[2] = s[0]; }
QV_IMAGE_RULE(TYPE_INT8, TYPE_RGBA)
{
    d[0] = d[1] = d[2] = s[0];
    d[3] = 255;
}
QV_IMAGE_RULE(TYPE_INT8, TYPE_SCALAR) { store<float>(d, 0, s[0] * INV_255); }
QV_IMAGE_RULE(TYPE_INT8, TYPE_RGB_16)
{
    for (unsigned i = 0; i < 3; ++i)
        store<std::uint16_t>(d, i, widen(s[0]));
}
QV_IMAGE_RULE(TYPE_INT8, TYPE_RGBA_16)
{
    for (unsigned i = 0; i < 3; ++i)
        store<std::uint16_t>(d, i, widen(s[0]));
    store<std::uint16_t>(d, 3, 65535);
}
QV_IMAGE_RULE(TYPE_SCALAR, TYPE_RGBA)
{
    unsigned char c = q8(load<float>(s, 0) * 255.0f);
    d[0] = d[1] = d[2] = c;
    d[3] = 255;
}
QV_IMAGE_RULE(TYPE_SCALAR, TYPE_RGB)
{
    unsigned char c = q8(load<float>(s, 0) * 255.0f);
    d[0] = d[1] = d[2] = c;
}
QV_IMAGE_RULE(TYPE_SCALAR, TYPE_INT8) { d[0] = q8(load<float>(s, 0) * 255.0f); }
QV_IMAGE_RULE(TYPE_RGB, TYPE_RGBA)
{
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
    d[3] = 255;
}
QV_IMAGE_RULE(TYPE_RGB, TYPE_RGB_16)
{
    for (unsigned i = 0; i < 3; ++i)
        store<std::uint16_t>(d, i, widen(s[i]));
}
QV_IMAGE_RULE(TYPE_RGB, TYPE_RGBA_16)
{
    for (unsigned i = 0; i < 3; ++i)
        store<std::uint16_t>(d, i, widen(s[i]));
    store<std::uint16_t>(d, 3, 65535);
}
QV_IMAGE_RULE(TYPE_RGBA, TYPE_INT8)
{
    float y = (s[0] * INV_255 * GREY_R + s[1] * INV_255 * GREY_G) + s[2] * INV_255 * GREY_B;
    d[0] = q8(y * 255.0f);
}
QV_IMAGE_RULE(TYPE_RGB, TYPE_INT8)
{
    float y = (s[0] * INV_255 * GREY_R + s[1] * INV_255 * GREY_G) + s[2] * INV_255 * GREY_B;
    d[0] = q8(y * 255.0f);
}
QV_IMAGE_RULE(TYPE_RGBA, TYPE_SCALAR)
{
    store<float>(d, 0, (s[0] * INV_255 * GREY_R + s[1] * INV_255 * GREY_G) + s[2] * INV_255 * GREY_B);
}
QV_IMAGE_RULE(TYPE_RGBA, TYPE_RGB)
{
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
}
QV_IMAGE_RULE(TYPE_RGBA, TYPE_RGB_16)
{
    for (unsigned i = 0; i < 3; ++i)
        store<std::uint16_t>(d, i, widen(s[i]));
}
QV_IMAGE_RULE(TYPE_RGBA, TYPE_RGBA_16)
{
    for (unsigned i = 0; i < 4; ++i)
        store<std::uint16_t>(d, i, widen(s[i]));
}
QV_IMAGE_RULE(TYPE_RGBE, TYPE_RGBA)
{
    float c[3];
    decode_rgbe(s, c);
    d[0] = q8(c[0] * 255.0f);
    d[1] = q8(c[1] * 255.0f);
    d[2] = q8(c[2] * 255.0f);
    d[3] = 255;
}
QV_IMAGE_RULE(TYPE_RGB_16, TYPE_RGBA)
{
    for (unsigned i = 0; i < 3; ++i)
        d[i] = narrow(load<std::uint16_t>(s, i));
    d[3] = 255;
}
QV_IMAGE_RULE(TYPE_RGB_16, TYPE_RGB)
{
    for (unsigned i = 0; i < 3; ++i)
        d[i] = narrow(load<std::uint16_t>(s, i));
}
QV_IMAGE_RULE(TYPE_RGB_16, TYPE_RGBA_16)
{
    std::memcpy(d, s, 6);
    store<std::uint16_t>(d, 3, 65535);
}
QV_IMAGE_RULE(TYPE_RGBA_16, TYPE_RGBA)
{
    for (unsigned i = 0; i < 4; ++i)
        d[i] = narrow(load<std::uint16_t>(s, i));
}
QV_IMAGE_RULE(TYPE_RGBA_16, TYPE_RGB)
{
    for (unsigned i = 0; i < 3; ++i)
        d[i] = narrow(load<std::uint16_t>(s, i));
}
QV_IMAGE_RULE(TYPE_RGBA_16, TYPE_RGB_16) { std::memcpy(d, s, 6); }
QV_IMAGE_RULE(TYPE_RGB_FP, TYPE_RGBA)
{
    float c[3];
    std::memcpy(c, s, 12);
    d[0] = q8(c[0] * 255.0f);
    d[1] = q8(c[1] * 255.0f);
    d[2] = q8(c[2] * 255.0f);
    d[3] = 255;
}
#undef QV_IMAGE_RULE

} // namespace PIXEL

// Converts runs of pixels of one pair; the choice of rule is made by the template argument,
// so the loop holds only that pair's arithmetic.
template <Type_code F, Type_code T>
struct Pixel_segment_converter {
    void operator()(const unsigned char* src, unsigned char* dst, std::size_t n) const
    {
        for (std::size_t i = 0; i < n; ++i) {
            PIXEL::Rule<F, T>::apply(src, dst);
            src += PIXEL::Layout<F>::size;
            dst += PIXEL::Layout<T>::size;
        }
    }
};

namespace PIXEL {

// Calls f.template run<F>() for a run-time image pixel type; false for other codes.
template <class Fn>
bool dispatch_type(Type_code t, Fn& f)
{
    switch (t) {
    case ATTR::TYPE_INT8: f.template run<ATTR::TYPE_INT8>(); return true;
    case ATTR::TYPE_SCALAR: f.template run<ATTR::TYPE_SCALAR>(); return true;
    case ATTR::TYPE_COLOR: f.template run<ATTR::TYPE_COLOR>(); return true;
    case ATTR::TYPE_RGB: f.template run<ATTR::TYPE_RGB>(); return true;
    case ATTR::TYPE_RGBA: f.template run<ATTR::TYPE_RGBA>(); return true;
    case ATTR::TYPE_RGBE: f.template run<ATTR::TYPE_RGBE>(); return true;
    case ATTR::TYPE_RGB_16: f.template run<ATTR::TYPE_RGB_16>(); return true;
    case ATTR::TYPE_RGBA_16: f.template run<ATTR::TYPE_RGBA_16>(); return true;
    case ATTR::TYPE_RGB_FP: f.template run<ATTR::TYPE_RGB_FP>(); return true;
    default: return false;
    }
}

} // namespace PIXEL
} // namespace IMAGE
} // namespace QV

#endif
