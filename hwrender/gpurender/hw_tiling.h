// How the GPU renderer cuts a frame into tiles: the "tile_split" setting, the largest tile the
// GPUs can render, each canvas's tile grid and the rectangle of one fragment.
#ifndef HWRENDER_GPURENDER_HW_TILING_H
#define HWRENDER_GPURENDER_HW_TILING_H

#include <list>
#include <string>
#include <vector>

namespace QV {
namespace HWRC {

// Columns and rows of "CxR": the text before the first "x" and after it, each read as an
// integer (text that is no number reads as 0). A text without "x", or starting with it,
// leaves the split as it is. Counts below 1 become 1, each with a warning, since the tile size
// divides by them.
void parse_tile_split(const std::string& text, int split[2]);

// The tile size maximum once every GPU's smallest of texture and renderbuffer limits is
// known: the smallest non-zero limit, never more than `configured` and never less than 64.
int tile_size_limit(int configured, const std::vector<int>& gpu_limits);

// One canvas's tiles. The supersampled size is what the GPU renders for the canvas size.
struct Canvas_tiling {
    int tile_width = 0;
    int tile_height = 0;
    int columns = 0;
    int rows = 0;
};
// False for a canvas without pixels, which gets no tiles.
bool compute_canvas_tiling(int width, int height, int ss_width, int ss_height, const int split[2],
                           int tile_max, Canvas_tiling* out);

struct Tile_params {
    int column = 0;
    int row = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
// Fragments are numbered row by row from the tile at (0, 0).
Tile_params tile_params(unsigned long long index, int width, int height, const Canvas_tiling& tiling);

} // namespace HWRC
} // namespace QV

#endif
