/*
 * Tests list_tiles() against short orders written out by hand and against properties that hold for
 * larger grids. Most tests go through order_of(), which supplies the buffer, checks its end and
 * returns the positions as comparable pairs. The properties are that each tile appears once, that
 * an empty grid writes nothing, and that Hilbert steps join neighbours.
 */
#include "scene/render/tile_order.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

namespace {

using namespace QV::RENDER;

// Pairs bring the equality and ordering that EXPECT_EQ and std::set need; Tile_position defines
// neither.
typedef std::vector<std::pair<int, int>> Order;

Order order_of(std::uint32_t mode, unsigned nx, unsigned ny)
{
    // One slot more than the tiles, marked, to catch a write past the end.
    std::vector<Tile_position> out(std::size_t(nx) * ny + 1, Tile_position{-7, -7});
    list_tiles(mode, nx, ny, out.data());
    EXPECT_EQ(out.back().x, -7) << "written past nx * ny";
    Order order;
    // Stops before the marker slot, so the result has exactly nx * ny entries.
    for (std::size_t i = 0; i + 1 < out.size(); ++i)
        order.emplace_back(out[i].x, out[i].y);
    return order;
}

TEST(Tile_order, known_orders)
{
    struct Case {
        std::uint32_t mode;
        unsigned nx, ny;
        Order expect;
    };
    // Row 0 is the bottom one, so ROWS on 3 by 2 starts with y = 1. The 4 by 1 spiral starts at
    // column 4 / 2 = 2, steps right to 3, and reaches 1 and 0 only after passing through positions
    // above the image.
    const Case cases[] = {
        {TILE_ORDERING_ROWS, 3, 2, {{0, 1}, {1, 1}, {2, 1}, {0, 0}, {1, 0}, {2, 0}}},
        {TILE_ORDERING_SPIRAL,
         3,
         3,
         {{1, 1}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}, {0, 0}, {1, 0}, {2, 0}}},
        {TILE_ORDERING_SPIRAL, 4, 1, {{2, 0}, {3, 0}, {1, 0}, {0, 0}}},
        {TILE_ORDERING_HILBERT, 2, 2, {{0, 1}, {0, 0}, {1, 0}, {1, 1}}},
        {TILE_ORDERING_HILBERT, 3, 1, {{0, 0}, {1, 0}, {2, 0}}},
        // Any other mode lists rows.
        {7, 2, 2, {{0, 1}, {1, 1}, {0, 0}, {1, 0}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(order_of(c.mode, c.nx, c.ny), c.expect)
            << "mode " << c.mode << " " << c.nx << "x" << c.ny;
}

TEST(Tile_order, empty_images_write_nothing)
{
    for (std::uint32_t mode : {0u, 1u, 2u})
        for (auto size : {std::make_pair(0u, 5u), std::make_pair(5u, 0u), std::make_pair(0u, 0u)}) {
            // A lone position is the whole buffer, so even one write would change it.
            Tile_position marker{-7, -7};
            list_tiles(mode, size.first, size.second, &marker);
            EXPECT_EQ(marker.x, -7) << mode;
        }
}

TEST(Tile_order, every_order_visits_each_tile_once)
{
    for (std::uint32_t mode : {0u, 1u, 2u})
        for (unsigned nx : {1u, 2u, 3u, 5u, 8u, 13u})
            for (unsigned ny : {1u, 2u, 4u, 7u, 16u}) {
                const Order order = order_of(mode, nx, ny);
                std::set<std::pair<int, int>> seen;
                for (const auto& p : order) {
                    EXPECT_TRUE(p.first >= 0 && p.first < int(nx) && p.second >= 0 &&
                                p.second < int(ny))
                        << mode << " " << nx << "x" << ny;
                    seen.insert(p);
                }
                // The set drops duplicates. As the order has nx * ny entries, all in range, an
                // equal set size means that no tile is repeated or left out.
                EXPECT_EQ(seen.size(), std::size_t(nx) * ny) << mode << " " << nx << "x" << ny;
            }
}

TEST(Tile_order, hilbert_steps_are_neighbours_on_power_of_two_squares)
{
    for (unsigned side : {2u, 4u, 8u, 32u}) {
        const Order order = order_of(TILE_ORDERING_HILBERT, side, side);
        // A distance of 1 rules out jumps and diagonal steps. Other sizes are cut from a larger
        // square and can jump: 3 by 3 goes from (2, 0) to (2, 2), because column 3 is skipped.
        for (std::size_t i = 1; i < order.size(); ++i)
            ASSERT_EQ(std::abs(order[i].first - order[i - 1].first) +
                          std::abs(order[i].second - order[i - 1].second),
                      1)
                << side << " step " << i;
    }
}

} // namespace
