/*
 * Fills a caller's array with tile positions in one of three orders. list_tiles() picks the walk
 * by mode. The spiral and Hilbert walks cover an area that can reach beyond the image and store
 * just the positions inside it, so the output has no gaps.
 */
#include "scene/render/tile_order.h"

namespace QV {
namespace RENDER {

namespace {

// Row 0 is at the bottom, so y counts down from ny - 1. With ny = 0 the loop never runs and the
// subtraction cannot wrap.
void rows(unsigned nx, unsigned ny, Tile_position* out)
{
    unsigned n = 0;
    for (unsigned i = 0; i < ny; ++i)
        for (unsigned x = 0; x < nx; ++x)
            out[n++] = Tile_position{std::int32_t(x), std::int32_t(ny - 1 - i)};
}

void spiral(unsigned nx, unsigned ny, Tile_position* out)
{
    const std::uint64_t total = std::uint64_t(nx) * ny;
    if (total == 0)
        return;
    static const int step[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    // Signed 64-bit walk: positions left of or below the image are walked over, never wrap.
    std::int64_t x = nx / 2, y = ny / 2;
    std::uint64_t emitted = 0;
    // Legs grow after every second turn: 1, 1, 2, 2, 3, 3 and so on, which winds around the centre
    // without crossing a position twice.
    unsigned leg = 1, k = 0;
    while (emitted < total) {
        // The leg is finished even once the last tile is stored. That cannot write past the end,
        // since no inside position is left to meet.
        for (unsigned i = 0; i < leg; ++i) {
            if (x >= 0 && x < std::int64_t(nx) && y >= 0 && y < std::int64_t(ny))
                out[emitted++] = Tile_position{std::int32_t(x), std::int32_t(y)};
            x += step[k % 4][0];
            y += step[k % 4][1];
        }
        ++k;
        if (k % 2 == 0)
            ++leg;
    }
}

} // namespace

// size must be a power of two, at least 1, so that halving ends at single cells. Orientation 0 at
// size 2 gives (0, 1), (0, 0), (1, 0), (1, 1). All recursion levels share *count, which keeps the
// output in curve order.
void hilbert_rec(Tile_position* out, unsigned* count, unsigned x, unsigned y, unsigned size,
                 unsigned nx, unsigned ny, unsigned orientation)
{
    // Per orientation, the quadrants (as x and y offsets in halves) and their orientations.
    static const unsigned quadrant[4][4][3] = {
        {{0, 1, 1}, {0, 0, 0}, {1, 0, 0}, {1, 1, 3}},
        {{0, 1, 0}, {1, 1, 1}, {1, 0, 1}, {0, 0, 2}},
        {{1, 0, 3}, {1, 1, 2}, {0, 1, 2}, {0, 0, 1}},
        {{1, 0, 2}, {0, 0, 3}, {0, 1, 3}, {1, 1, 0}},
    };
    // Three quadrants recurse, the fourth continues here: the depth stays at log2(size).
    while (size != 1) {
        const unsigned h = size / 2;
        const unsigned(*q)[3] = quadrant[orientation % 4];
        for (int i = 0; i < 3; ++i)
            hilbert_rec(out, count, x + q[i][0] * h, y + q[i][1] * h, h, nx, ny, q[i][2]);
        x += q[3][0] * h;
        y += q[3][1] * h;
        orientation = q[3][2];
        size = h;
    }
    if (x < nx && y < ny)
        out[(*count)++] = Tile_position{std::int32_t(x), std::int32_t(y)};
}

void list_tiles(std::uint32_t mode, unsigned nx, unsigned ny, Tile_position* out)
{
    switch (mode) {
    case TILE_ORDERING_SPIRAL:
        spiral(nx, ny, out);
        break;
    case TILE_ORDERING_HILBERT: {
        // No cell could pass the range test, so the walk is skipped.
        if (nx == 0 || ny == 0)
            return;
        const unsigned larger = nx > ny ? nx : ny;
        unsigned size = 1;
        // Finds the smallest power of two that covers the longer side: 3 by 1 gives 4. The cap
        // stops the doubling before it wraps to 0, which would loop forever.
        while (size < larger && size < 0x80000000u)
            size *= 2;
        unsigned count = 0;
        hilbert_rec(out, &count, 0, 0, size, nx, ny, 0);
        break;
    }
    default:
        rows(nx, ny, out);
        break;
    }
}

} // namespace RENDER
} // namespace QV
