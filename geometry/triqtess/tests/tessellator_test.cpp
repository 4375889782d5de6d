// Uniform 4-1 splits and the parametric tessellator: shared split vectors on shared edges,
// coordinates carried across faces, levels, counts, degenerate faces, and closed meshes that
// stay closed.
#include "geometry/triqtess/triqtess_tessellator.h"

#include "base/log/testing/log_capture.h"
#include "db/core/testing/map_transaction.h"
#include "geometry/gaplib/gaplib_gap_context.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <set>

using namespace QV;
using QV::SCENE::Object_tri;
using QV::SCENE::Object_triquad;
using namespace QV::TRIQTESS;

namespace {

SCENE::Vector3 v3(float x, float y, float z = 0) { return SCENE::make_vector3(x, y, z); }

std::unique_ptr<Object_tri> mesh_of(const std::vector<SCENE::Vector3>& vectors, const std::vector<SCENE::Tri>& tris)
{
    std::unique_ptr<Object_tri> m(new Object_tri);
    m->edit_vectors() = vectors;
    for (const SCENE::Tri& t : tris)
        m->add_tri(t);
    return m;
}

// Every undirected edge by its two vector numbers, with how often each direction is used.
std::map<std::pair<uint32_t, uint32_t>, std::pair<int, int>> edge_use(const Object_tri& m)
{
    std::map<std::pair<uint32_t, uint32_t>, std::pair<int, int>> use;
    for (uint32_t t = 0; t < m.get_tri_count(); ++t)
        for (int k = 0; k < 3; ++k) {
            const uint32_t a = m.get_corners()[3 * t + k], b = m.get_corners()[3 * t + (k + 1) % 3];
            auto& u = use[std::make_pair(std::min(a, b), std::max(a, b))];
            (a < b ? u.first : u.second)++;
        }
    return use;
}

// Closed and oriented: every edge once each way, and no two vectors in one place.
void expect_closed_manifold(const Object_tri& m)
{
    for (const auto& e : edge_use(m))
        ASSERT_EQ(e.second, std::make_pair(1, 1)) << e.first.first << "-" << e.first.second;
    std::set<std::tuple<float, float, float>> places;
    for (const SCENE::Vector3& p : m.get_vectors())
        EXPECT_TRUE(places.insert(std::make_tuple(p.x, p.y, p.z)).second) << p.x << " " << p.y << " " << p.z;
    const auto use = edge_use(m);
    EXPECT_EQ(int64_t(m.get_vector_count()) - int64_t(use.size()) + int64_t(m.get_tri_count()), 2);
}

std::unique_ptr<Object_tri> cube()
{
    std::vector<SCENE::Vector3> v;
    for (int i = 0; i < 8; ++i)
        v.push_back(v3(float(i & 1), float((i >> 1) & 1), float(i >> 2)));
    // Outward faces, two triangles each.
    const uint32_t quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    std::vector<SCENE::Tri> tris;
    for (const auto& q : quads) {
        tris.push_back({{q[0], q[1], q[2]}});
        tris.push_back({{q[0], q[2], q[3]}});
    }
    return mesh_of(v, tris);
}

TEST(Parametric_tessellator, closed_cube_at_level_3_stays_a_closed_manifold)
{
    auto base = cube();
    for (bool shared : {true, false}) {
        SCOPED_TRACE(shared);
        Parametric_tessellator tess(SCENE::Access_object<Object_tri>(base.get(), nullptr), 3, shared);
        ASSERT_TRUE(tess.run(nullptr, 0));
        EXPECT_EQ(tess.get_open_edge_count(), 0u);
        std::unique_ptr<Object_tri> out(tess.dump_tessellation(false));
        ASSERT_TRUE(out);
        EXPECT_EQ(out->get_tri_count(), 12u * 64u);
        expect_closed_manifold(*out);
        // Every vector on the cube's surface.
        for (const SCENE::Vector3& p : out->get_vectors()) {
            const bool on = p.x == 0 || p.x == 1 || p.y == 0 || p.y == 1 || p.z == 0 || p.z == 1;
            EXPECT_TRUE(on);
        }
    }
    // The same through a face list of all twelve.
    std::vector<uint32_t> all(12);
    for (uint32_t i = 0; i < 12; ++i)
        all[i] = i;
    Parametric_tessellator tess(SCENE::Access_object<Object_tri>(base.get(), nullptr), 3, false);
    tess.run(all.data(), 12);
    std::unique_ptr<Object_tri> out(tess.dump_tessellation(false));
    expect_closed_manifold(*out);
}

TEST(Parametric_tessellator, neighbours_share_their_edge_splits)
{
    auto base = mesh_of({v3(0, 0), v3(1, 0), v3(1, 1), v3(0, 1)}, {{{0, 1, 2}}, {{0, 2, 3}}});
    Parametric_tessellator tess(SCENE::Access_object<Object_tri>(base.get(), nullptr), 2, true);
    tess.run(nullptr, 0);
    // Five distinct edges of three splits each, three inner vectors per triangle.
    EXPECT_EQ(tess.get_refinement_vectors().size(), 15u + 6u);
    // The shared diagonal's entries were taken by the second triangle; the four outer
    // edges stay open.
    EXPECT_EQ(tess.get_open_edge_count(), 12u);
    std::unique_ptr<Object_tri> out(tess.dump_tessellation(false));
    ASSERT_EQ(out->get_tri_count(), 32u);
    int boundary = 0;
    for (const auto& e : edge_use(*out)) {
        const int total = e.second.first + e.second.second;
        ASSERT_LE(total, 2);
        boundary += total == 1;
        if (total == 2) {
            EXPECT_EQ(e.second, std::make_pair(1, 1));
        }
    }
    EXPECT_EQ(boundary, 16);
}

TEST(Parametric_tessellator, face_list_of_two_triangles_at_level_1)
{
    auto base = mesh_of({v3(0, 0), v3(1, 0), v3(1, 1), v3(0, 1)}, {{{0, 1, 2}}, {{0, 2, 3}}});
    Parametric_tessellator tess(SCENE::Access_object<Object_tri>(base.get(), nullptr), 1, false);
    const uint32_t faces[2] = {0, 1};
    tess.run(faces, 2);
    std::unique_ptr<Object_tri> out(tess.dump_tessellation(false));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->get_vector_count(), 9u);
    EXPECT_EQ(out->get_tri_count(), 8u);
}

TEST(Parametric_tessellator, split_vectors_carry_across_a_quad_and_a_triangle)
{
    // Quad (A, B, C, D) and triangle (C, B, E) on the edge B-C, which they run the other way.
    std::unique_ptr<Object_triquad> base(new Object_triquad);
    base->edit_vectors() = {v3(0, 0), v3(1, 0), v3(1, 1), v3(0, 1), v3(2, 0.5f)};
    base->add_quad({{0, 1, 2, 3}});
    base->add_tri({{2, 1, 4}});
    for (uint32_t level : {1u, 2u}) {
        SCOPED_TRACE(level);
        Parametric_tessellator tess(SCENE::Access_object<Object_tri>(base.get(), nullptr), level, false);
        const uint32_t faces[2] = {QUAD_FACE | 0, 0};
        tess.run(faces, 2);
        std::unique_ptr<Object_tri> out(tess.dump_tessellation(false));
        ASSERT_TRUE(out);
        // Where the faces meet, the split vectors lie on B-C and both faces use them.
        const auto use = edge_use(*out);
        uint32_t on_edge = 0;
        for (uint32_t v = 0; v < out->get_vector_count(); ++v) {
            const SCENE::Vector3& p = out->get_vectors()[v];
            if (p.x == 1 && p.y > 0 && p.y < 1)
                ++on_edge;
        }
        EXPECT_EQ(on_edge, (1u << level) - 1);
        for (const auto& e : use) {
            const SCENE::Vector3& a = out->get_vectors()[e.first.first];
            const SCENE::Vector3& b = out->get_vectors()[e.first.second];
            if (a.x == 1 && b.x == 1) {
                EXPECT_EQ(e.second, std::make_pair(1, 1));
            }
        }
        // The five outer edges keep their splits open for a neighbour.
        EXPECT_EQ(tess.get_open_edge_count(), size_t(5u * ((1u << level) - 1)));
    }
}

TEST(Tessellator, edge_map_shares_one_point_and_not_another)
{
    auto base = mesh_of({v3(0, 0), v3(1, 0), v3(1, 1)}, {{{0, 1, 2}}});
    Parametric_tessellator tess(SCENE::Access_object<Object_tri>(base.get(), nullptr), 1, true);
    tess.set_current_base_tri(0);
    const uint32_t quarter = tess.get_edge_split_vector_index(0, 1, 0, 1, 0.75f);
    // A request for another point of the edge gets a vector of its own...
    const uint32_t half = tess.get_edge_split_vector_index(0, 1, 0, 1, 0.5f);
    EXPECT_NE(quarter, half);
    // ...and the same point asked for from the other end finds the first.
    EXPECT_EQ(tess.get_edge_split_vector_index(1, 0, 1, 0, 0.25f), quarter);
    EXPECT_EQ(tess.get_edge_split_vector_index(1, 0, 1, 0, 0.5f), half);
    EXPECT_EQ(tess.get_open_edge_count(), 0u);
    const Vector2d c = tess.get_refinement_vectors()[quarter - 3].coord;
    EXPECT_DOUBLE_EQ(c.x, 0.25);
    EXPECT_DOUBLE_EQ(c.y, 0.0);
}

TEST(Tessellator, level_0_copies_and_degenerate_triangles_vanish)
{
    auto base = mesh_of({v3(0, 0), v3(1, 0), v3(1, 1)}, {{{0, 1, 2}}, {{0, 1, 0}}});
    {
        Parametric_tessellator tess(SCENE::Access_object<Object_tri>(base.get(), nullptr), 0, true);
        tess.set_current_base_tri(0);
        tess.do_triangle_4_1_split(0);
        EXPECT_TRUE(tess.get_refinement_vectors().empty());
        EXPECT_EQ(tess.get_output()->get_corners(), (std::vector<uint32_t>{0, 1, 2}));
    }
    {
        Parametric_tessellator tess(SCENE::Access_object<Object_tri>(base.get(), nullptr), 2, false);
        const uint32_t degenerate = 1;
        tess.run(&degenerate, 1);
        EXPECT_EQ(tess.get_output()->get_tri_count(), 0u);
        EXPECT_EQ(tess.dump_tessellation(false), nullptr);
    }
    // Level 0 over the whole mesh gives nothing: the caller keeps the base.
    Parametric_tessellator whole(SCENE::Access_object<Object_tri>(base.get(), nullptr), 0, true);
    whole.run(nullptr, 0);
    EXPECT_EQ(whole.dump_tessellation(false), nullptr);
}

TEST(Tessellator, level_0_face_list_copies_quads_as_two_triangles)
{
    std::unique_ptr<Object_triquad> base(new Object_triquad);
    base->edit_vectors() = {v3(0, 0), v3(1, 0), v3(1, 1), v3(0, 1)};
    base->add_quad({{0, 1, 2, 3}});
    Parametric_tessellator tess(SCENE::Access_object<Object_tri>(base.get(), nullptr), 0, false);
    const uint32_t face = QUAD_FACE;
    tess.run(&face, 1);
    std::unique_ptr<Object_tri> out(tess.dump_tessellation(false));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->get_corners(), (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(out->get_vector_count(), 4u);
}

TEST(Tessellator, list_splits_reduce_the_level_for_long_lists)
{
    std::vector<SCENE::Vector3> v = {v3(0, 0), v3(1, 0), v3(1, 1)};
    std::vector<SCENE::Tri> tris(64, SCENE::Tri{{0, 1, 2}});
    auto base = mesh_of(v, tris);
    struct Case {
        uint32_t count, level, triangles;
    };
    for (const Case& c : {Case{5, 3, 5 * 16}, Case{64, 3, 64}, Case{1, 2, 16}, Case{0, 3, 0}}) {
        Data_manager dm(SCENE::Access_object<Object_tri>(base.get(), nullptr), false, false);
        std::vector<uint32_t> faces(c.count);
        for (uint32_t i = 0; i < c.count; ++i)
            faces[i] = i;
        do_list_4_1_split(&dm, faces.data(), c.count, c.level);
        EXPECT_EQ(dm.get_output()->get_tri_count(), c.triangles) << c.count;
        EXPECT_TRUE(dm.get_refinement_vectors().empty());
    }
}

TEST(Parametric_tessellator, level_from_the_context_truncates_and_clamps)
{
    struct Case {
        float const_u;
        uint32_t level;
        bool warned;
    };
    const Case cases[] = {{2.9f, 2, false}, {0.0f, 0, false}, {-0.5f, 0, false}, {-3.0f, 0, true},
                          {NAN, 0, true},   {40.0f, MAX_SPLIT_LEVEL, true},      {1e30f, MAX_SPLIT_LEVEL, true}};
    auto base = mesh_of({v3(0, 0), v3(1, 0), v3(1, 1)}, {{{0, 1, 2}}});
    DB::TESTING::Map_transaction transaction;
    const DB::Tag tag = transaction.store(new Object_tri(*base));
    for (const Case& c : cases) {
        LOG::TESTING::Log_capture log;
        SCENE::Approx approx;
        approx.method = SCENE::Approx::PARAMETRIC;
        approx.const_u = c.const_u;
        GAPLIB::Default_gap_context context(DB::Access<SCENE::Object>(DB::Typed_tag<SCENE::Object>(tag), &transaction),
                                            approx, GAPLIB::Matrix4x4d::identity(), DB::Tag(), nullptr);
        Parametric_tessellator tess(SCENE::Access_object<Object_tri>(tag, &transaction), context, true);
        EXPECT_EQ(tess.get_level(), c.level) << c.const_u;
        EXPECT_EQ(log.contains("out of range"), c.warned) << c.const_u;
    }
    // 2.9: a triangle becomes 16 triangles, a quad 32.
    std::unique_ptr<Object_triquad> q(new Object_triquad);
    q->edit_vectors() = {v3(0, 0), v3(1, 0), v3(1, 1), v3(0, 1)};
    q->add_tri({{0, 1, 2}});
    q->add_quad({{0, 1, 2, 3}});
    Parametric_tessellator tess(SCENE::Access_object<Object_tri>(q.get(), nullptr), 2, true);
    tess.run(nullptr, 0);
    std::unique_ptr<Object_tri> out(tess.dump_tessellation(false));
    EXPECT_EQ(out->get_tri_count(), 16u + 32u);
}

TEST(Parametric_tessellator, corner_numbers_past_the_vectors_drop_their_face)
{
    auto base = mesh_of({v3(0, 0), v3(1, 0), v3(1, 1)}, {{{0, 1, 2}}, {{0, 7, 2}}});
    Parametric_tessellator tess(SCENE::Access_object<Object_tri>(base.get(), nullptr), 1, true);
    tess.run(nullptr, 0);
    std::unique_ptr<Object_tri> out(tess.dump_tessellation(false));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->get_tri_count(), 4u);
    for (uint32_t v : out->get_corners())
        EXPECT_LT(v, out->get_vector_count());
}

} // namespace

namespace {

// A split vector made by one face, seen from the face on the other side of its edge: the same
// point of the edge in the other face's own domain.
TEST(Tessellator, coordinates_carry_across_an_edge_run_the_other_way)
{
    std::unique_ptr<Object_triquad> base(new Object_triquad);
    base->edit_vectors() = {v3(0, 0), v3(1, 0), v3(1, 1), v3(0, 1), v3(2, 0.5f)};
    base->add_quad({{0, 1, 2, 3}});
    base->add_tri({{2, 1, 4}});
    for (bool shared : {true, false}) {
        SCOPED_TRACE(shared);
        Parametric_tessellator tess(SCENE::Access_object<Object_tri>(base.get(), nullptr), 1, shared);
        tess.set_current_base_quad(0);
        const uint32_t* q = tess.get_current_quad();
        // A quarter of the way from C to B, on the quad's edge 1 at (1, s), s = 0.75.
        const uint32_t v = tess.get_edge_split_vector_index(q[1], q[2], 1, 2, 0.25f);
        Vector2d in_quad;
        tess.get_current_base_face_coord(v, &in_quad);
        EXPECT_DOUBLE_EQ(in_quad.x, 1.0);
        EXPECT_DOUBLE_EQ(in_quad.y, 0.75);
        tess.set_current_base_tri(0);
        Vector2d in_tri;
        tess.get_current_base_face_coord(v, &in_tri);
        // The triangle (C, B, E) runs along its edge 0 from C to B: (1 - s, 0).
        EXPECT_FLOAT_EQ(float(in_tri.x), 0.25f);
        EXPECT_DOUBLE_EQ(in_tri.y, 0.0);
        // A split of the triangle's half of that edge, between B and the vector, lands at the
        // point half way in space.
        const uint32_t* t = tess.get_current_tri();
        const uint32_t w = tess.get_edge_split_vector_index(t[1], v, 1, 0, 0.5f);
        std::unique_ptr<Object_tri> out(tess.dump_tessellation(true));
        ASSERT_GT(out->get_vector_count(), w);
        EXPECT_FLOAT_EQ(out->get_vectors()[v].y, 0.75f);
        EXPECT_FLOAT_EQ(out->get_vectors()[w].y, 0.375f);
        EXPECT_FLOAT_EQ(out->get_vectors()[w].x, 1.0f);
    }
}

} // namespace
