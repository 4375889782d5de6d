// Dynamic regions of a subdivision surface: they travel in their list under their own class,
// a region's kit parts hold its own faces once between them, and the parts' meshes are the
// region's mesh.
#include "geometry/sdstess/sdstess_dynamic.h"
#include "geometry/sdstess/sdstess_job.h"
#include "geometry/sdstess/tests/sds_fixture.h"

#include "base/serial/serial.h"
#include "geometry/gap/testing/gap_fixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>

namespace QV {
namespace SDSTESS {
namespace {

// Checks the dynamic regions and their kits by building small objects, cutting them up and
// comparing the pieces with the whole. One path serializes a region, reads it back and compares
// fields and bytes. The other stores an object in a transaction, gathers a region with its ring,
// splits it into two-part kits and tessellates both ways. Meshes are compared as maps from
// triangle positions to counts, so face order and vertex numbers play no part. The remaining tests
// pin down the refusal to split, the kit without parts, and the step from split level to
// refinement levels.
typedef std::array<float, 9> Tri_key;

// Counts the mesh's triangles by their corner positions. The three rotations of a triangle share
// one key, the lexicographically smallest, so the starting corner does not matter, while the
// mirrored winding gives a different key. Positions are compared as exact floats, so two meshes
// match only if their arithmetic agreed to the last bit.
std::map<Tri_key, int> triangles_of(const SCENE::Object_tri& mesh)
{
    std::map<Tri_key, int> out;
    const auto& v = mesh.get_vectors();
    const auto& c = mesh.get_corners();
    for (size_t t = 0; t + 2 < c.size(); t += 3) {
        const SCENE::Vector3* p[3] = {&v.at(c[t]), &v.at(c[t + 1]), &v.at(c[t + 2])};
        Tri_key best{};
        // Rotation r starts at corner r and goes on in the same direction: r = 1 reads corners 1,
        // 2, 0.
        for (int r = 0; r < 3; ++r) {
            Tri_key k;
            for (int i = 0; i < 3; ++i) {
                k[3 * i] = p[(i + r) % 3]->x;
                k[3 * i + 1] = p[(i + r) % 3]->y;
                k[3 * i + 2] = p[(i + r) % 3]->z;
            }
            // The first rotation is taken unconditionally because best starts as nine zeros, which
            // would beat every key that begins with a positive coordinate.
            if (r == 0 || k < best)
                best = k;
        }
        ++out[best];
    }
    return out;
}

TEST(Subdiv_dynamic_region, travels_in_its_list_under_its_own_class)
{
    // Two registrations are made before reading: one tells the list type about the class id, the
    // other gives the manager the factory that makes a region for that id.
    GAP::Dynamic_region_list::register_region_class(Subdiv_dynamic_region::CLASS_ID);
    std::unique_ptr<SERIAL::Deserialization_manager> manager(SERIAL::Deserialization_manager::create());
    manager->register_class(Subdiv_dynamic_region::CLASS_ID, &Subdiv_dynamic_region::factory);
    GAP::Dynamic_region_list list;
    auto* region = new Subdiv_dynamic_region(DB::Tag(12), true, Region_origin{DB::Tag(0x51), 7});
    // Own faces come first and the ring flags match the tail of the list: three faces with two
    // flags make 4 the own face, and 1 and 3 the ring.
    region->m_region.quad_faces = {4, 1, 3};
    region->m_region.quad_ring_flags = {0x2, 0x10};
    list.append(region);
    SERIAL::Buffer_serializer out;
    list.serialize(&out);
    const std::vector<uint8_t> bytes(out.get_buffer(), out.get_buffer() + out.get_buffer_size());
    SERIAL::Buffer_deserializer in(manager.get());
    GAP::Dynamic_region_list back;
    ASSERT_TRUE(in.deserialize(&back, bytes.data(), bytes.size()));
    ASSERT_EQ(back.size(), 1u);
    ASSERT_EQ(back[0]->get_class_id(), uint32_t(Subdiv_dynamic_region::CLASS_ID));
    // The cast is sound because the class id was asserted just above.
    const auto* r = static_cast<const Subdiv_dynamic_region*>(back[0]);
    EXPECT_EQ(r->object_tag.get_uint(), 12u);
    EXPECT_TRUE(r->has_motion);
    EXPECT_EQ(r->m_region, region->m_region);
    EXPECT_EQ(r->m_origin, region->m_origin);
    // Writing the copy again and comparing bytes also covers stream content that the field checks
    // above do not name.
    SERIAL::Buffer_serializer again;
    back.serialize(&again);
    EXPECT_EQ(std::vector<uint8_t>(again.get_buffer(), again.get_buffer() + again.get_buffer_size()), bytes);
}

TEST(Subdiv_dynamic_region, a_stream_cut_inside_its_origin_fails_and_leaves_the_region_empty)
{
    GAP::Dynamic_region_list::register_region_class(Subdiv_dynamic_region::CLASS_ID);
    std::unique_ptr<SERIAL::Deserialization_manager> manager(SERIAL::Deserialization_manager::create());
    manager->register_class(Subdiv_dynamic_region::CLASS_ID, &Subdiv_dynamic_region::factory);
    Subdiv_dynamic_region region(DB::Tag(12), false, Region_origin{DB::Tag(0x51), 7});
    region.m_region.quad_faces = {4, 1, 3};
    SERIAL::Buffer_serializer out;
    region.serialize(&out);
    // The last four bytes are the leaf index.
    ASSERT_GT(out.get_buffer_size(), 4u);
    SERIAL::Buffer_deserializer in(manager.get());
    // Dropping two bytes leaves half of the leaf index, so the reader fails after the faces have
    // already been read. It has to clear what it took in, not merely stop.
    in.reset(out.get_buffer(), out.get_buffer_size() - 2);
    Subdiv_dynamic_region back;
    back.deserialize(&in);
    EXPECT_FALSE(in.is_valid());
    EXPECT_TRUE(back.m_region.empty());
    EXPECT_EQ(back.m_origin, Region_origin());
}

TEST(Subdiv_dynamic_region, kit_parts_hold_the_own_faces_once_and_mesh_like_the_region)
{
    Control_mesh in = TESTING::quad_grid(6);
    in.quad_edge_sharpness.assign(in.quads.size(), 0.0f);
    // Quad 14 is column 2, row 2 of the grid, and its edge 1 lies on x = 3, shared with quad 15.
    // Both quads are own faces, so a sharp crease runs inside the region.
    in.quad_edge_sharpness[4 * 14 + 1] = 1.0f;
    GAP::TESTING::Job_transaction transaction;
    const DB::Tag tag = transaction.store(TESTING::make_object(in).release());
    // The access is declared after the transaction it points to, so it is destroyed first.
    DB::Access<SCENE::Object> access(DB::Typed_tag<SCENE::Object>(tag), &transaction);
    const SCENE::Object_sds* object = static_cast<const SCENE::Object_sds*>(access.get_ptr());
    Subdiv_dynamic_region region(tag, false, Region_origin{DB::Tag(0x33), 2});
    // Quad q sits in column q % 6 and row q / 6, so the own faces fill columns 1 to 3 and rows 1
    // to 3 except quad 19. The ring widens that to columns and rows 0 to 4.
    region.m_region = build_region(*object, {}, {7, 8, 9, 13, 14, 15, 20, 21});
    // Split level 4 asks for 256 triangles: 16 counted faces (quads count twice) refined twice.
    ASSERT_EQ(region_refinement_levels(region.m_region, 4), 2u);
    std::unique_ptr<SCENE::Object_tri> whole(region.tessellate(access, nullptr, 4));
    const std::map<Tri_key, int> expected = triangles_of(*whole);
    // 256 distinct keys mean that no triangle of the whole mesh occurs twice, so a count of 2 in a
    // later map would be a face held by both parts.
    ASSERT_EQ(expected.size(), 8u * 16 * 2);

    std::unique_ptr<GAP::Region_kit> base_kit(region.split(access, nullptr));
    ASSERT_NE(base_kit, nullptr);
    ASSERT_EQ(base_kit->get_part_count(), 2);
    const Subdiv_region& kit = static_cast<const Subdiv_region&>(*base_kit);
    // The region and its ring span x and y from 0 to 5: cut across x at 2.5, the column of
    // quads centred on the plane going up.
    const std::vector<uint32_t> own[2] = {{7, 13}, {8, 9, 14, 15, 20, 21}};
    // Each half split again across y, through the centre of its own box.
    const std::vector<uint32_t> quarters[2][2] = {{{7}, {13}}, {{8, 9}, {14, 15, 20, 21}}};
    GAP::Bbox3f boxes[2];
    // The boxes of both parts come from one call. The last argument, the motion boxes, is null for
    // this region without motion.
    kit.get_bbox(access, nullptr, nullptr, boxes, nullptr);
    std::map<Tri_key, int> seen;
    for (uint32_t part = 0; part < 2; ++part) {
        const Base_region& half = kit.half(part);
        ASSERT_EQ(half.own_quads(), own[part].size()) << part;
        EXPECT_EQ(std::vector<uint32_t>(half.quad_faces.begin(), half.quad_faces.begin() + half.own_quads()), own[part]);
        EXPECT_EQ(half.own_tris(), 0u);
        // The split level that leaves this half's faces two levels, as the whole region got.
        uint32_t split = 2;
        // The parts must be refined as deeply as the whole, or no triangle would match. Half 0 has
        // two quads, counted as four triangles: split level 2 asks for 16, one level, and split
        // level 3 asks for 64, two levels, so the loop stops at 3.
        while (region_refinement_levels(half, split) < 2)
            ++split;
        ASSERT_EQ(region_refinement_levels(half, split), 2u);
        std::unique_ptr<SCENE::Object_tri> mesh(kit.tessellate(access, nullptr, part, split));
        EXPECT_EQ(mesh->get_tri_count(), own[part].size() * 16 * 2) << part;
        for (const SCENE::Vector3& v : mesh->get_vectors())
            for (int a = 0; a < 3; ++a) {
                // Indexing from x reads y and z as the floats that follow it in the vector.
                // Refined points are averages of the control points of own and ring faces, so a
                // box around those points holds the mesh.
                EXPECT_GE((&v.x)[a], boxes[part].min[a]);
                EXPECT_LE((&v.x)[a], boxes[part].max[a]);
            }
        for (const auto& t : triangles_of(*mesh))
            seen[t.first] += t.second;
        // Splitting a part goes through the kit rather than the region, and the origin has to be
        // handed down to the new kit.
        std::unique_ptr<GAP::Region_kit> sub(kit.split(access, nullptr, part));
        ASSERT_NE(sub, nullptr) << part;
        EXPECT_EQ(static_cast<const Subdiv_region&>(*sub).origin(), region.m_origin);
        for (uint32_t q = 0; q < 2; ++q) {
            const Base_region& quarter = static_cast<const Subdiv_region&>(*sub).half(q);
            EXPECT_EQ(std::vector<uint32_t>(quarter.quad_faces.begin(), quarter.quad_faces.begin() + quarter.own_quads()),
                      quarters[part][q])
                << part << " " << q;
        }
    }
    // Equal maps rule out both gaps and overlaps: a triangle missing from the parts lacks its key,
    // and one made twice has count 2.
    EXPECT_TRUE(seen == expected);
}

TEST(Subdiv_region, refuses_a_lopsided_cut_and_bounds_an_empty_half_by_the_origin)
{
    // Eight unit quads in a row and one tall quad on their far corners: the half's box is tall,
    // so its cut runs across y at 50, with all eight own quads below it.
    Control_mesh in;
    // Vertex (i, j) gets number 9 * j + i, so the row has vertices 0 to 17 and the two added below
    // become 18 and 19.
    for (unsigned j = 0; j < 2; ++j)
        for (unsigned i = 0; i <= 8; ++i)
            in.vertices.insert(in.vertices.end(), {float(i), float(j), 0.0f});
    for (uint32_t i = 0; i < 8; ++i)
        in.quads.insert(in.quads.end(), {i, i + 1, i + 10, i + 9});
    in.vertices.insert(in.vertices.end(), {8.0f, 100.0f, 0.0f, 0.0f, 100.0f, 0.0f});
    // The tall quad, number 8, meets the row only at vertices 9 and 17, corners of quads 0 and 7.
    // It shares no edge, yet touching corners is enough to bring it into the ring.
    in.quads.insert(in.quads.end(), {9, 17, 18, 19});
    GAP::TESTING::Job_transaction transaction;
    const DB::Tag tag = transaction.store(TESTING::make_object(in).release());
    DB::Access<SCENE::Object> access(DB::Typed_tag<SCENE::Object>(tag), &transaction);
    const SCENE::Object_sds& object = *static_cast<const SCENE::Object_sds*>(access.get_ptr());
    const std::vector<uint32_t> tris[2];
    // The halves are handed over directly, not found by a cut, which is how one of them can be
    // empty. The kit gathers the rings itself: eight quads go in and half 0 holds nine.
    const std::vector<uint32_t> quads[2] = {{0, 1, 2, 3, 4, 5, 6, 7}, {}};
    Subdiv_region kit(object, tris, quads, false, Region_origin());
    ASSERT_EQ(kit.half(0).quad_faces.size(), 9u) << "the tall quad is the ring";
    GAP::Bbox3f boxes[2];
    kit.get_bbox(access, nullptr, nullptr, boxes, nullptr);
    EXPECT_EQ(boxes[0].max[1], 100.0f);
    // An empty half gets a box of zero size at the origin, not one with min above max.
    for (int a = 0; a < 3; ++a) {
        EXPECT_EQ(boxes[1].min[a], 0.0f);
        EXPECT_EQ(boxes[1].max[a], 0.0f);
    }
    // 9 faces / 4 = 2 is less than the 8 below: refused.
    EXPECT_EQ(std::unique_ptr<GAP::Region_kit>(kit.split(access, nullptr, 0)), nullptr);
    EXPECT_EQ(std::unique_ptr<GAP::Region_kit>(kit.split(access, nullptr, 1)), nullptr) << "nothing to halve";
}

TEST(Subdiv_hiraregion, leaves_the_boxes_it_is_given_and_makes_nothing)
{
    GAP::TESTING::Job_transaction transaction;
    const DB::Tag tag = transaction.store(TESTING::make_object(TESTING::quad_grid(2)).release());
    DB::Access<SCENE::Object> access(DB::Typed_tag<SCENE::Object>(tag), &transaction);
    const Subdiv_hiraregion kit;
    EXPECT_EQ(kit.get_part_count(), 0);
    EXPECT_FALSE(kit.has_motion());
    GAP::Bbox3f boxes[2], motion[2];
    // The values differ per axis and between min and max, so a box that was cleared, inverted or
    // swapped would show.
    for (GAP::Bbox3f* b : {&boxes[0], &boxes[1], &motion[0], &motion[1]})
        for (int a = 0; a < 3; ++a) {
            b->min[a] = float(a);
            b->max[a] = float(a + 5);
        }
    kit.get_bbox(access, nullptr, nullptr, boxes, motion);
    // The overload that takes a float is given one of the boxes filled above, so the loop below
    // covers it too.
    kit.get_bbox(access, nullptr, 1.0f, nullptr, &boxes[1]);
    for (GAP::Bbox3f* b : {&boxes[0], &boxes[1], &motion[0], &motion[1]})
        for (int a = 0; a < 3; ++a) {
            EXPECT_EQ(b->min[a], float(a));
            EXPECT_EQ(b->max[a], float(a + 5));
        }
    EXPECT_EQ(kit.get_size(), 0u);
    EXPECT_EQ(std::unique_ptr<GAP::Region_kit>(kit.split(access, nullptr, 0)), nullptr);
    EXPECT_EQ(std::unique_ptr<SCENE::Object_tri>(kit.tessellate(access, nullptr, 0, 2)), nullptr);
}

TEST(Subdiv_dynamic_region, a_split_level_asks_the_whole_region_for_four_to_the_level_triangles)
{
    struct Case {
        uint32_t own_tris, own_quads, ring;
        uint32_t level;
        uint32_t levels;
    } cases[] = {
        {16, 0, 5, 4, 2},  // 256 wanted of 16: two levels; ring faces do not count
        {0, 8, 0, 4, 2},   // a quad counts as two triangles
        {16, 0, 0, 2, 0},  // 16 already reach 4^2
        {1, 0, 0, 3, 3},
        {1, 0, 0, 40, 15}, // split levels above 15 count as 15
        {0, 0, 0, 3, 3},
    };
    for (const Case& c : cases) {
        Base_region r;
        // Own and ring faces go into one list, and the number of flags tells them apart: 16 + 5
        // faces with 5 flags leave 16 own. The last case has no own face and must give the same 3
        // levels as a single triangle.
        for (uint32_t i = 0; i < c.own_tris + c.ring; ++i)
            r.tri_faces.push_back(i);
        r.tri_ring_flags.assign(c.ring, 1);
        for (uint32_t i = 0; i < c.own_quads; ++i)
            r.quad_faces.push_back(i);
        EXPECT_EQ(region_refinement_levels(r, c.level), c.levels) << c.own_tris << " " << c.own_quads;
    }
}

} // namespace
} // namespace SDSTESS
} // namespace QV
