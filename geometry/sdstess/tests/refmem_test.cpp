// The refinement memory: two face slots reserved once for the deepest level each takes, so
// faces never move during a run; the store sized from 64-bit estimates; the final level in
// slot 1, made as kits and holding no faces; own-face counts carried to the final level.
#include "geometry/sdstess/sdstess_refmem.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace QV {
namespace SDSTESS {
namespace {

// n separate triangles and q separate quads, every edge open.
Level make_level(uint32_t n, uint32_t q, bool creased = false)
{
    Level level;
    for (uint32_t t = 0; t < n + q; ++t) {
        Face f;
        const unsigned corners = t < n ? 3 : 4;
        if (t >= n)
            f.face_flags |= FACE_QUAD;
        for (unsigned c = 0; c < corners; ++c) {
            f.v[c] = uint32_t(level.corner.size());
            level.corner.push_back(0);
            level.points.insert(level.points.end(), {float(t), float(c), 0.0f});
            f.face_flags |= 1u << (FACE_BOUNDARY_EDGE + c);
        }
        level.faces.push_back(f);
    }
    if (creased)
        level.crease_ids.resize(4 * level.faces.size());
    return level;
}

TEST(Refmem, reserves_each_slot_once_for_its_deepest_level_and_never_moves_it)
{
    struct Case {
        unsigned levels;
        uint32_t triangles, quads;
        size_t slot0, slot1; // faces reserved
    } cases[] = {
        {1, 10, 0, 0, 0},
        {2, 10, 0, 40, 0},
        {3, 10, 0, 160, 40}, // level 1 in slot 1; the final level's 640 faces are kits
        {3, 2, 3, 80, 20},
        {4, 10, 0, 640, 160},
    };
    for (const Case& c : cases) {
        const Level start = make_level(c.triangles, c.quads, true);
        Refmem mem(start, c.levels, Own_faces{c.triangles, c.quads});
        EXPECT_EQ(mem.reserved_faces(0), c.slot0) << c.levels;
        EXPECT_EQ(mem.reserved_faces(1), c.slot1) << c.levels;
        EXPECT_EQ(mem.parity(), c.levels % 2);
        const Face* slot_start[2] = {nullptr, nullptr};
        size_t faces = start.faces.size();
        for (unsigned l = 1; l <= c.levels; ++l) {
            if (l == 1) {
                EXPECT_EQ(&mem.current(), &start) << "the first level is refined where it lives";
            }
            faces *= 4;
            const unsigned slot = mem.parity();
            EXPECT_EQ(slot, (c.levels - l + 1) % 2) << l;
            if (l == c.levels) {
                mem.next().corner.assign(7, 1);
                mem.next_level();
                break;
            }
            Face* first = mem.add_faces(faces / 2);
            Face* second = mem.add_faces(faces - faces / 2);
            EXPECT_EQ(second, first + faces / 2);
            if (!slot_start[slot])
                slot_start[slot] = first;
            EXPECT_EQ(first, slot_start[slot]) << "slot " << slot << " moved at level " << l;
            mem.next_level();
            EXPECT_EQ(mem.current().faces.size(), faces) << l;
            EXPECT_EQ(mem.level_counter(), l);
        }
        EXPECT_EQ(mem.parity(), 0u) << "the final level is in slot 1";
        EXPECT_EQ(mem.reserved_faces(0), c.slot0) << "emptied, not freed";
        // The final level hands over its corner flags, and none of the faces a level before
        // it reserved.
        const Level final_level = mem.take_current();
        EXPECT_EQ(final_level.corner.size(), 7u);
        EXPECT_EQ(final_level.faces.capacity(), 0u);
        EXPECT_EQ(final_level.dimension, start.dimension);
    }
}

// A ring quad along one edge of the region keeps 2^L faces at level L, one at a corner keeps
// one; the slots and the store are sized for that, not for the ring refined whole.
TEST(Refmem, a_ring_band_reserves_what_its_bytes_refine)
{
    struct Case {
        unsigned levels;
        size_t slot0, slot1;
        uint32_t capacity;
    } cases[] = {
        {1, 0, 0, Refmem::block_capacity(0, 2, 0, 1, 12)},
        {3, 16 + 4 + 1, 4 + 2 + 1, Refmem::block_capacity(0, 2, 0, 3, 12)},
        {5, 256 + 16 + 1, 64 + 8 + 1, Refmem::block_capacity(0, 2, 0, 5, 12)},
    };
    for (const Case& c : cases) {
        Level start = make_level(0, 3);
        start.faces[1].crease_flags |= 0x1;  // edge 0
        start.faces[2].crease_flags |= 0x40; // corner 2
        Refmem mem(start, c.levels, Own_faces{0, 1});
        EXPECT_EQ(mem.reserved_faces(0), c.slot0) << c.levels;
        EXPECT_EQ(mem.reserved_faces(1), c.slot1) << c.levels;
        EXPECT_EQ(mem.blocks().capacity(), c.capacity) << c.levels;
        EXPECT_LT(mem.blocks().capacity(), Refmem::block_capacity(0, 3, 0, c.levels, 12)) << c.levels;
    }
}

TEST(Refmem, refuses_faces_beyond_the_reservation)
{
    const Level start = make_level(2, 0);
    Refmem mem(start, 2, Own_faces{2, 0});
    mem.add_faces(7);
    EXPECT_THROW(mem.add_faces(2), std::length_error);
    EXPECT_NO_THROW(mem.add_faces(1));
}

TEST(Refmem, final_region_counts_follow_the_own_faces_down_the_levels)
{
    const Level start = make_level(5, 4);
    Refmem mem(start, 3, Own_faces{3, 1});
    EXPECT_EQ(mem.final_region_triangles(), 3u * 64u);
    EXPECT_EQ(mem.final_region_quads(), 64u);
}

TEST(Refmem, block_capacity_is_a_64_bit_estimate_held_below_the_no_block_index)
{
    struct Case {
        uint64_t triangles, quads, sharp;
        unsigned levels;
        uint32_t start_vertices;
        uint32_t capacity;
    } cases[] = {
        {10, 2, 3, 2, 0, 32 + 5 * 3 + 80 + 4},
        {10, 2, 3, 0, 0, 2 + 2 * 3 + 5 + 4}, // no refinement: the base counts
        {1, 0, 0, 0, 100, 100},              // never below the start level's vertices
        // 2^31 triangles at 15 levels pass 2^32 many times over: held, not wrapped.
        {uint64_t(1) << 31, 0, 0, 15, 0, Pblock::NONE - 1},
        {0, 1, 0, 40, 0, (1u << 30) + 4}, // levels above 15 count as 15
    };
    for (const Case& c : cases)
        EXPECT_EQ(Refmem::block_capacity(c.triangles, c.quads, c.sharp, c.levels, c.start_vertices), c.capacity)
            << c.triangles << " " << c.levels;
}

TEST(Refmem, a_run_fills_the_store_from_the_start_level_in_vertex_order)
{
    const Level start = make_level(1, 1);
    Refmem mem(start, 2, Own_faces{1, 1});
    ASSERT_EQ(mem.blocks().get_no_posblocks(), 7u);
    for (uint32_t v = 0; v < 7; ++v)
        for (unsigned k = 0; k < 3; ++k)
            EXPECT_EQ(mem.blocks().current(v)[k], start.point(v)[k]) << v;
    EXPECT_GE(mem.blocks().capacity(), Refmem::block_capacity(1, 1, 0, 2, 7));
}

} // namespace
} // namespace SDSTESS
} // namespace QV
