/*
 * Turns pixel type codes known only at run time into the compile-time conversion rules of pixel.h,
 * one pixel per call. convert checks both codes, then two nested dispatches fix the source and the
 * target type before the pair's rule runs. The shared-exponent encoder here also serves those
 * rules, and clearing a tile stands apart from conversion.
 */
#include "image/core/pixel.h"

#include "image/core/image.h"

#include <cstring>

namespace QV {
namespace IMAGE {

// Must accept the same codes as PIXEL::dispatch_type, so a new pixel type needs a case in both.
bool is_valid_color_format(Type_code type)
{
    switch (type) {
    case ATTR::TYPE_INT8:
    case ATTR::TYPE_SCALAR:
    case ATTR::TYPE_COLOR:
    case ATTR::TYPE_RGB:
    case ATTR::TYPE_RGBA:
    case ATTR::TYPE_RGBE:
    case ATTR::TYPE_RGB_16:
    case ATTR::TYPE_RGBA_16:
    case ATTR::TYPE_RGB_FP:
        return true;
    default:
        return false;
    }
}

void clear_tile(Tile* tile)
{
    if (!tile)
        return;
    Type_code type = ATTR::TYPE_ILLEGAL;
    int components = 0;
    tile->get_format(&type, &components);
    int sx = tile->get_tilesize_x();
    int sy = tile->get_tilesize_y();
    // A negative size cast to size_t below would become a huge byte count.
    if (sx <= 0 || sy <= 0)
        return;
    std::memset(tile->get_data(), 0,
                static_cast<std::size_t>(sx) * static_cast<std::size_t>(sy) * ATTR::Type::sizeof_one(type));
}

void to_rgbe(const float* rgb, unsigned char* out)
{
    static const float low = std::ldexp(1.0f, -128);
    static const float high = std::ldexp(1.0f, 127);
    // The comparison is false for NaN too, so negative and NaN channels both become 0.
    float r = rgb[0] > 0.0f ? rgb[0] : 0.0f;
    float g = rgb[1] > 0.0f ? rgb[1] : 0.0f;
    float b = rgb[2] > 0.0f ? rgb[2] : 0.0f;
    float m = r > g ? r : g;
    if (b > m)
        m = b;
    // With both limits cut off, e + 128 stays within 1 to 255.
    if (m <= low) {
        out[0] = out[1] = out[2] = out[3] = 0;
        return;
    }
    if (m >= high) {
        out[0] = out[1] = out[2] = out[3] = 255;
        return;
    }
    int e = 0;
    const float f = std::frexp(m, &e);
    // In single precision the scale overflows to infinity for a largest channel below 2^-126,
    // and a channel times infinity has no byte.
    const double s = (static_cast<double>(f) * 256.0) / static_cast<double>(m);
    // For (1, 0.5, 0.25), f is 0.5, e is 1 and s is 128, giving bytes 128, 64, 32, 129.
    out[0] = static_cast<unsigned char>(static_cast<double>(r) * s);
    out[1] = static_cast<unsigned char>(static_cast<double>(g) * s);
    out[2] = static_cast<unsigned char>(static_cast<double>(b) * s);
    out[3] = static_cast<unsigned char>((e + 128) & 0xff);
}

namespace {

template <Type_code F>
struct Convert_to {
    const unsigned char* src;
    unsigned char* dst;
    template <Type_code T>
    void run()
    {
        PIXEL::Rule<F, T>::apply(src, dst);
    }
};

// Its run fixes F, then dispatches again on the target code, so all 81 pairs are instantiated.
struct Convert_from {
    Type_code to;
    const unsigned char* src;
    unsigned char* dst;
    template <Type_code F>
    void run()
    {
        Convert_to<F> inner{src, dst};
        PIXEL::dispatch_type(to, inner);
    }
};

} // namespace

void convert(Type_code from, Type_code to, const void* src, void* dst)
{
    if (!is_valid_color_format(from) || !is_valid_color_format(to))
        return;
    Convert_from outer{to, static_cast<const unsigned char*>(src), static_cast<unsigned char*>(dst)};
    PIXEL::dispatch_type(from, outer);
}

} // namespace IMAGE
} // namespace QV
