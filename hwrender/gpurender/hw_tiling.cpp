/*
 * Splits a canvas into a tile grid and maps fragment numbers to rectangles in that grid. The
 * parsed split and the tile size limit feed compute_canvas_tiling, and tile_params then reads the
 * grid it filled. No function keeps state between calls, so a grid depends on its arguments alone.
 */
#include "hwrender/gpurender/hw_tiling.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace QV {
namespace HWRC {

namespace {

// Leading digits as strtol reads them, saturated to int; no number reads as 0.
int leading_integer(const std::string& text)
{
    errno = 0;
    const long v = std::strtol(text.c_str(), nullptr, 10);
    // Where long is wider than int, a plain cast would wrap 4294967297 to 1.
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return int(v);
}

} // namespace

void parse_tile_split(const std::string& text, int split[2])
{
    const size_t x = text.find('x');
    if (x == std::string::npos || x == 0)
        return;
    // "4x" gives 4 and 0, and the loop below turns the 0 into 1.
    split[0] = leading_integer(text.substr(0, x));
    split[1] = leading_integer(text.substr(x + 1));
    static const char* const axis[2] = {"columns", "rows"};
    for (int k = 0; k < 2; ++k)
        if (split[k] < 1) {
            if (LOG::mod_log)
                LOG::mod_log->warning(SYSTEM::M_HWRC, LOG::ILogger::REND, 10,
                                      "tile_split \"%s\" asks for %d %s; using 1.", text.c_str(), split[k],
                                      axis[k]);
            split[k] = 1;
        }
}

int tile_size_limit(int configured, const std::vector<int>& gpu_limits)
{
    int running = 0;
    for (int m : gpu_limits)
        running = running == 0 ? m : std::min(running, m);
    // A GPU reporting 0 leaves the running limit unset; without any, only 64 is safe.
    const int limit = running > 0 ? std::min(configured, running) : 64;
    return std::max(limit, 64);
}

bool compute_canvas_tiling(int width, int height, int ss_width, int ss_height, const int split[2],
                           int tile_max, Canvas_tiling* out)
{
    *out = Canvas_tiling();
    if (width <= 0 || height <= 0 || tile_max <= 0)
        return false;
    const int sx = std::max(split[0], 1), sy = std::max(split[1], 1);
    // The limit is tested on supersampled pixels, but tile sizes are in canvas pixels. Rounding up
    // keeps the requested count: 100 pixels in 3 columns gives 34, where 33 would need a fourth
    // column.
    if (ss_width / sx <= tile_max && ss_height / sy <= tile_max) {
        out->tile_width = (width + sx - 1) / sx;
        out->tile_height = (height + sy - 1) / sy;
    } else {
        // One axis over the limit drops the requested split on both. With a limit of 2048, 5000
        // supersampled pixels take 3 columns.
        int columns = 1, rows = 1;
        while (ss_width / columns > tile_max)
            ++columns;
        while (ss_height / rows > tile_max)
            ++rows;
        out->tile_width = std::max(width / columns, 1);
        out->tile_height = std::max(height / rows, 1);
    }
    // Counted from the final tile size, so a remainder gets its own tile: width 2500 with tiles of
    // 833 gives 4 columns, the last 1 pixel wide.
    out->columns = (width - 1) / out->tile_width + 1;
    out->rows = (height - 1) / out->tile_height + 1;
    return true;
}

Tile_params tile_params(unsigned long long index, int width, int height, const Canvas_tiling& tiling)
{
    Tile_params p;
    // An empty grid would divide by zero below, so it yields an all-zero rectangle.
    if (tiling.columns <= 0)
        return p;
    p.column = int(index % unsigned(tiling.columns));
    p.row = int(index / unsigned(tiling.columns));
    p.x = p.column * tiling.tile_width;
    p.y = p.row * tiling.tile_height;
    // Edge tiles are cut to the canvas: at width 100 and tile width 34, column 2 starts at 68 and
    // is 32 wide.
    p.width = std::max(0, std::min(tiling.tile_width, width - p.x));
    p.height = std::max(0, std::min(tiling.tile_height, height - p.y));
    return p;
}

} // namespace HWRC
} // namespace QV
