// The order in which a renderer works through the tiles of an image of nx by ny tiles: row by
// row from the top, as a square spiral from the centre outward, or along a Hilbert curve.
//
//   std::vector<Tile_position> order(nx * ny);
//   list_tiles(TILE_ORDERING_SPIRAL, nx, ny, order.data());
#ifndef SCENE_RENDER_TILE_ORDER_H
#define SCENE_RENDER_TILE_ORDER_H

#include <cstdint>

namespace QV {
namespace RENDER {

enum Tile_ordering : std::uint32_t {
    TILE_ORDERING_ROWS = 0,
    TILE_ORDERING_SPIRAL = 1,
    TILE_ORDERING_HILBERT = 2
};

// Tile column and row.
struct Tile_position {
    std::int32_t x;
    std::int32_t y;
};

// Writes every tile exactly once into out, which has room for nx * ny positions. A mode other
// than spiral and Hilbert lists rows.
void list_tiles(std::uint32_t mode, unsigned nx, unsigned ny, Tile_position* out);

// Emits the cells of the square of side size at (x, y) that lie inside nx by ny along the
// Hilbert curve of the orientation, from out[*count] on.
void hilbert_rec(Tile_position* out, unsigned* count, unsigned x, unsigned y, unsigned size,
                 unsigned nx, unsigned ny, unsigned orientation);

} // namespace RENDER
} // namespace QV

#endif
