// Pieces of the tile passes that stand apart from the job: the shared-exponent colour form in
// which tile results travel, the alpha byte beside it, and the contrast test that chooses the
// pixels the antialiasing pass refines.
#ifndef RAYTRACE_SWRC_SWRC_TILE_PASSES_H
#define RAYTRACE_SWRC_SWRC_TILE_PASSES_H

#include "raytrace/swrc/swrc_frame.h"

#include <cstdint>
#include <vector>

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

} // namespace SWRC
} // namespace QV

#endif
