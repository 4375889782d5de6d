// What the tile passes use apart from the job: the shared-exponent colour form in
// which tile results travel, the alpha byte beside it, and the contrast test that chooses the
// pixels the antialiasing pass refines.
#ifndef RAYTRACE_SWRC_SWRC_TILE_PASSES_H
#define RAYTRACE_SWRC_SWRC_TILE_PASSES_H

#include "raytrace/swrc/swrc_frame.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace QV {
namespace SERIAL {
class Deserializer;
}
}

namespace QV {
namespace SWRC {

// Red, green and blue in three 8-bit mantissas and one exponent byte; negative components
// count as 0. On a stream the four bytes are one 32-bit word, red the least significant.
void to_rgbe(const float color[3], unsigned char out[4]);
void from_rgbe(const unsigned char in[4], float color[3]);
std::uint32_t rgbe_word(const float color[3]);
void rgbe_colour(std::uint32_t word, float color[3]);

// The low 8 bits of trunc(a) below 255, else 255 (also for infinities and NaN).
std::uint8_t alpha_byte(float a);

float luminance(const float* rgba);

// For each pixel of box (buffer coordinates, inside support): 1 when its 5 x 5 neighbourhood
// leaves the support window or holds two colours whose luminances differ by contrast or
// more. colors holds four floats per buffer pixel, rows buffer_width pixels apart; marks one
// byte per buffer pixel, so that tiles marking at once never share a byte.
void mark_contrast(const float* colors, std::uint64_t buffer_width, const Pixel_box& support,
                   const Pixel_box& box, float contrast, std::vector<unsigned char>* marks);

// What the owner of a tile job expects back for one tile.
struct Tile_result_shape {
    bool filtered = false;
    // Filtered: the tile's fragment box. Fast passes: the number of pixels sent per colour
    // output (all of the tile, or its marked pixels).
    Pixel_box fragment_box;
    std::uint64_t sent_pixels = 0;
    std::uint64_t colors = 0;
    // Pixels of the tile, and the pixel size of each output that is not a colour output.
    std::uint64_t tile_pixels = 0;
    std::vector<std::uint32_t> other_sizes;
    // After the antialiasing pass the other outputs come only for the sent pixels, each
    // behind a byte that says whether a new sample wrote them.
    bool flagged = false;
};

// A tile result read whole. Filtered: the fragment buffer. Fast: the colours, colour output
// after colour output. Then the bytes of each other output, tile rows one after another, or
// when flagged one entry per sent pixel, with the flags beside them.
struct Tile_result {
    Fragment_buffer buffer;
    std::vector<std::array<float, 4>> colors;
    std::vector<std::vector<unsigned char>> rest;
    std::vector<unsigned char> flags;
};

// False, with the reason, when the stream does not hold a result of this shape; the reader
// may then be failed and the result is to be dropped.
bool read_tile_result(SERIAL::Deserializer* deserializer, const Tile_result_shape& shape,
                      Tile_result* result, std::string* why);

} // namespace SWRC
} // namespace QV

#endif
