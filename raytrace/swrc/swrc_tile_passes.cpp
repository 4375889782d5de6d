/*
 * Packs colours into shared-exponent bytes and back, marks the pixels whose surroundings vary in
 * brightness, and unpacks one tile's result from a stream. The reader takes the expected shape
 * from its caller and checks what the stream says against it before sizing buffers. Each colour
 * then passes through rgbe_colour and from_rgbe, with its alpha byte scaled beside it. No state is
 * shared except the decoding table, which is built on first use and only read afterwards.
 */
#include "raytrace/swrc/swrc_tile_passes.h"

#include "base/serial/serial.h"

#include <algorithm>
#include <cmath>

namespace QV {
namespace SWRC {

namespace {

// 2^(e - 136) for e > 0: the scale of a mantissa byte, already divided by 256.
struct Rgbe_scales {
    // Indexed by the exponent byte: entry 129 is 2^-7, or 1/128. Entry 0 stands for black.
    float value[256];
    Rgbe_scales()
    {
        value[0] = 0.0f;
        for (int e = 1; e < 256; ++e)
            value[e] = float(std::ldexp(1.0, e - 136));
    }
};

const Rgbe_scales& scales()
{
    static const Rgbe_scales table;
    return table;
}

} // namespace

// The largest component sets the exponent and gets a mantissa from 128 to 255; the others are
// scaled by the same factor and truncated. For (1, 0.5, 0), frexp gives m = 0.5 and e = 1, so f is
// 128 and the bytes are 128, 64, 0 and 129.
void to_rgbe(const float color[3], unsigned char out[4])
{
    float c[3];
    for (int k = 0; k < 3; ++k)
        c[k] = color[k] > 0.0f ? color[k] : 0.0f; // NaN counts as 0 as well
    const float v = std::max(c[0], std::max(c[1], c[2]));
    // The limit is about 2^-128. Above it e is at least -127, so the exponent byte is at least 1
    // and cannot be mistaken for the 0 that means black.
    if (v <= 2.938736e-39f) {
        out[0] = out[1] = out[2] = out[3] = 0;
        return;
    }
    // From 2^127 on, e would be 128 and the exponent byte would wrap to 0, turning the brightest
    // colours black. They saturate instead, infinity included.
    if (v >= 1.7014118e38f) {
        out[0] = out[1] = out[2] = out[3] = 255;
        return;
    }
    int e = 0;
    const float m = std::frexp(v, &e);
    const float f = m * 256.0f / v;
    for (int k = 0; k < 3; ++k)
        out[k] = static_cast<unsigned char>(static_cast<std::uint32_t>(c[k] * f) & 255u);
    out[3] = static_cast<unsigned char>((e + 128) & 255);
}

// Adding one half puts the value in the middle of the step that truncation cut off. Bytes 128, 64,
// 0, 129 give 128.5/128, 64.5/128 and 0.5/128, so a zero mantissa comes back as exactly 0 only
// when the exponent byte is 0 too.
void from_rgbe(const unsigned char in[4], float color[3])
{
    const float scale = scales().value[in[3]];
    for (int k = 0; k < 3; ++k)
        color[k] = in[3] == 0 ? 0.0f : (float(in[k]) + 0.5f) * scale;
}

std::uint32_t rgbe_word(const float color[3])
{
    unsigned char b[4];
    to_rgbe(color, b);
    // Shifts fix the byte order whatever the host's is: bytes 128, 64, 0, 129 make 0x81004080.
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
           std::uint32_t(b[3]) << 24;
}

void rgbe_colour(std::uint32_t word, float color[3])
{
    const unsigned char b[4] = {static_cast<unsigned char>(word), static_cast<unsigned char>(word >> 8),
                                static_cast<unsigned char>(word >> 16), static_cast<unsigned char>(word >> 24)};
    from_rgbe(b, color);
}

// The negated comparison sends NaN to 255. The second test keeps the conversion to int32 in range,
// so values at or below -2^31 give 0. Other negative values wrap: -1.5 truncates to -1, whose low
// byte is 255.
std::uint8_t alpha_byte(float a)
{
    if (!(a < 255.0f))
        return 255;
    if (!(a > -2147483648.0f))
        return 0;
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(static_cast<std::int32_t>(a)) & 255u);
}

float luminance(const float* rgba)
{
    return 0.299f * rgba[0] + 0.587f * rgba[1] + 0.114f * rgba[2];
}

// Marks are only ever set to 1, never cleared, so the caller provides a zeroed vector that covers
// the buffer.
void mark_contrast(const float* colors, std::uint64_t buffer_width, const Pixel_box& support,
                   const Pixel_box& box, float contrast, std::vector<unsigned char>* marks)
{
    const Pixel_box area = box.intersect(support);
    if (area.empty())
        return;
    for (std::int64_t y = area.min_y; y < area.max_y; ++y)
        for (std::int64_t x = area.min_x; x < area.max_x; ++x) {
            const std::uint64_t pixel = std::uint64_t(y) * buffer_width + std::uint64_t(x);
            // With a support from 0 to 10 only x = 2 to 7 have all five columns; pixels nearer the
            // edge are marked without reading colours outside the window.
            if (x - 2 < support.min_x || y - 2 < support.min_y || x + 2 >= support.max_x ||
                y + 2 >= support.max_y) {
                (*marks)[pixel] = 1;
                continue;
            }
            // The start values lie outside the usual range, so the first luminance replaces both.
            // A NaN luminance loses both comparisons and is passed over.
            float low = 3.4e38f, high = -3.4e38f;
            for (std::int64_t j = y - 2; j <= y + 2; ++j)
                for (std::int64_t i = x - 2; i <= x + 2; ++i) {
                    const float l = luminance(colors + 4 * (std::uint64_t(j) * buffer_width + std::uint64_t(i)));
                    low = std::min(low, l);
                    high = std::max(high, l);
                }
            if (high - low >= contrast)
                (*marks)[pixel] = 1;
        }
}

// The stream carries the colours first and the other outputs after them, and the fields must be
// read in exactly this order.
bool read_tile_result(SERIAL::Deserializer* d, const Tile_result_shape& shape, Tile_result* result,
                      std::string* why)
{
    const std::uint64_t colors = shape.colors;
    if (shape.filtered) {
        std::int32_t b[4] = {0, 0, 0, 0};
        for (std::int32_t& v : b)
            d->read(&v);
        size_t count = 0;
        d->read_size_t(&count);
        // Tested before the comparison below, so that a short stream is reported as such and not
        // as a wrong box.
        if (!d->is_valid()) {
            *why = "the stream ends early";
            return false;
        }
        const Pixel_box& want = shape.fragment_box;
        if (b[0] != want.min_x || b[1] != want.min_y || b[2] != want.max_x || b[3] != want.max_y ||
            count != colors) {
            *why = "its box or colour count is not the tile's";
            return false;
        }
        // Only the box is set, to learn the pixel count before the real buffer is sized.
        Fragment_buffer probe;
        probe.box = want;
        const std::uint64_t n = probe.pixel_count();
        // Each pixel takes a 4-byte weight, then 4 colour bytes and 1 alpha byte per colour
        // output: 14 bytes for two colours.
        if (!d->check_count(n, 4 + 5 * colors, "filtered tile pixels")) {
            *why = "the stream ends early";
            return false;
        }
        result->buffer.reset(want, colors);
        for (std::uint64_t k = 0; k < n && d->is_valid(); ++k) {
            float w = 0.0f;
            d->read(&w);
            // A weight that is not a finite non-negative number adds nothing.
            if (!(w >= 0.0f && w < 3.4e38f))
                w = 0.0f;
            result->buffer.weights[std::size_t(k)] = w;
            for (std::uint64_t c = 0; c < colors; ++c) {
                SERIAL::u32 word = 0;
                SERIAL::u8 alpha = 0;
                d->read(&word);
                d->read(&alpha);
                std::array<float, 4>& sum = result->buffer.colors[std::size_t(k * colors + c)];
                rgbe_colour(word, sum.data());
                // Only alpha is multiplied by the weight here; the colour stays as decoded. Weight
                // 2 with alpha byte 255 gives 2.0.
                sum[3] = w * float(alpha) / 255.0f;
            }
        }
    } else {
        if (!d->check_count(shape.sent_pixels * colors, 5, "tile colours")) {
            *why = "the stream ends early";
            return false;
        }
        result->colors.assign(std::size_t(shape.sent_pixels * colors), std::array<float, 4>{});
        for (std::array<float, 4>& c : result->colors) {
            SERIAL::u32 word = 0;
            SERIAL::u8 alpha = 0;
            d->read(&word);
            d->read(&alpha);
            rgbe_colour(word, c.data());
            c[3] = float(alpha) / 255.0f;
        }
    }
    // Entries are appended to rest below, so leftovers from an earlier use of the result would
    // shift the outputs.
    result->rest.clear();
    result->flags.clear();
    if (shape.flagged) {
        if (shape.other_sizes.empty())
            return true;
        if (!d->is_valid() || !d->check_count(shape.sent_pixels, 1, "tile pixel flags")) {
            *why = "the stream ends early";
            return false;
        }
        // Bytes that follow a flag of 1, over all other outputs: sizes 4 and 12 make 16. After a
        // flag of 0 nothing follows, and the pixel's entries keep their zeros.
        std::uint64_t entry = 0;
        for (std::uint32_t size : shape.other_sizes) {
            result->rest.emplace_back(std::size_t(shape.sent_pixels * size), 0);
            entry += size;
        }
        result->flags.assign(std::size_t(shape.sent_pixels), 0);
        for (std::uint64_t k = 0; k < shape.sent_pixels && d->is_valid(); ++k) {
            SERIAL::u8 flag = 0;
            d->read(&flag);
            if (flag > 1) {
                *why = "a pixel flag is neither 0 nor 1";
                return false;
            }
            result->flags[std::size_t(k)] = flag;
            if (!flag)
                continue;
            // The flags decide how long the data is, so it can only be checked pixel by pixel.
            if (!d->check_count(entry, 1, "tile pixel bytes")) {
                *why = "the stream ends early";
                return false;
            }
            for (std::size_t i = 0; i < shape.other_sizes.size(); ++i)
                d->read_array(result->rest[i].data() + k * shape.other_sizes[i], shape.other_sizes[i]);
        }
        if (!d->is_valid()) {
            *why = "the stream ends early";
            return false;
        }
        return true;
    }
    // Unflagged outputs come whole, one block per output in the order of other_sizes.
    for (std::uint32_t size : shape.other_sizes) {
        const std::uint64_t bytes = shape.tile_pixels * size;
        if (!d->is_valid() || !d->check_count(bytes, 1, "tile output bytes")) {
            *why = "the stream ends early";
            return false;
        }
        result->rest.emplace_back(std::size_t(bytes));
        d->read_array(result->rest.back().data(), result->rest.back().size());
    }
    if (!d->is_valid()) {
        *why = "the stream ends early";
        return false;
    }
    return true;
}

} // namespace SWRC
} // namespace QV
