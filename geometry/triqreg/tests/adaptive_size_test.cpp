// Per-face refinement estimates under length criteria: levels from the longest edge, vertex
// and triangle counts per level, and the view test of pixel lengths.
#include "geometry/triqreg/triqreg_adaptive_size.h"

#include "db/core/testing/map_transaction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace QV;
using QV::SCENE::Object_tri;
using QV::SCENE::Object_triquad;

namespace {

SCENE::Vector3 v3(float x, float y, float z = 0) { return SCENE::make_vector3(x, y, z); }

// Above a ratio of 1, level n covers ratios from 4^(n-1) up to but not including 4^n, since each
// level halves an edge and so quarters its squared length. A ratio of exactly 4 therefore gives 2,
// not 1: the split edges end up strictly shorter than the target. Only a ratio of 1 or less leaves
// the face whole.
TEST(Adaptive_region_size, level_from_the_squared_ratio)
{
    struct Case {
        float s, t;
        uint32_t level;
    };
    // The rows sit on both sides of the steps at 1, 4 and 16. A zero target, a NaN on either side
    // or an infinite length gives level 0, while a huge finite ratio stops at 16.
    const Case cases[] = {
        {1, 1, 0},        {1.0001f, 1, 1}, {3.99f, 1, 1}, {4, 1, 2},      {15, 1, 2},   {16, 1, 3},
        {31, 1, 3},       {64, 1, 4},      {5, 0, 0},     {NAN, 1, 0},    {1, NAN, 0},  {1e30f, 1, 16}, {INFINITY, 1, 0},
        {2147483520.0f, 1, 16}, {0.5f, 1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TRIQREG::level_for(c.s, c.t), c.level) << c.s << " / " << c.t;
}

// With n = 2^level segments per edge, a triangle has (n + 1)(n + 2) / 2 vertices and a quad (n +
// 1)^2, so level 2 on a quad gives 5 * 5 = 25.
TEST(Adaptive_region_size, counts_per_level_do_not_wrap)
{
    EXPECT_EQ(TRIQREG::triangle_vertices(0), 3u);
    EXPECT_EQ(TRIQREG::triangle_vertices(1), 6u);
    EXPECT_EQ(TRIQREG::quad_vertices(0), 4u);
    EXPECT_EQ(TRIQREG::quad_vertices(2), 25u);
    // (2^16 + 1)^2 is past 32 bits.
    EXPECT_EQ(TRIQREG::quad_vertices(16), 4295098369ull);
    // (n + 1)(n + 2) written as n(n + 3) + 2 with n = 65536; the product must be formed in 64 bits
    // before the halving.
    EXPECT_EQ(TRIQREG::triangle_vertices(16), (65536ull * 65539ull + 2) / 2);
}

struct Fixture {
    // Declared first so that it is destroyed last: the context and the mesh access below are built
    // on it.
    DB::TESTING::Map_transaction transaction;
    DB::Tag mesh_tag, camera_tag;
    std::unique_ptr<GAPLIB::Default_gap_context> context;
    std::unique_ptr<SCENE::Access_object<Object_tri>> mesh;

    Fixture(Object_tri* object, uint8_t method, float length, const GAPLIB::Matrix4x4d& obj2cam)
    {
        mesh_tag = transaction.store(object);
        auto* camera = new CAMERA::Camera;
        camera->set_focal(1);
        camera->set_aperture(2);
        camera->set_aspect(1);
        camera->set_resolution_x(100);
        camera->set_resolution_y(100);
        camera_tag = transaction.store(camera);
        DB::Access<CAMERA::Camera> camera_access(DB::Typed_tag<CAMERA::Camera>(camera_tag), &transaction);
        SCENE::Approx approx;
        approx.method = method;
        // The target edge length, in object units for LENGTH_3D and in pixels for LENGTH_PIXEL.
        approx.const_u = length;
        context.reset(new GAPLIB::Default_gap_context(
            DB::Access<SCENE::Object>(DB::Typed_tag<SCENE::Object>(mesh_tag), &transaction), approx, obj2cam,
            DB::Tag(), &camera_access));
        mesh.reset(new SCENE::Access_object<Object_tri>(mesh_tag, &transaction));
    }
};

Object_triquad* one_triangle_one_quad()
{
    auto* q = new Object_triquad;
    // The triangle's longest edge runs from (2, 0) to (0, 2), squared length 8; the quad is a unit
    // square.
    q->edit_vectors() = {v3(0, 0), v3(2, 0), v3(0, 2), v3(10, 0), v3(11, 0), v3(11, 1), v3(10, 1)};
    q->add_tri({{0, 1, 2}});
    q->add_quad({{3, 4, 5, 6}});
    return q;
}

TEST(Adaptive_region_size, object_space_lengths)
{
    Fixture f(one_triangle_one_quad(), SCENE::Approx::LENGTH_3D, 1.0f, GAPLIB::Matrix4x4d::identity());
    TRIQREG::Triquad_adaptive_region_size size(*f.mesh, *f.context);
    // Longest squared edges 8 and 1 against 1: levels 2 and 0... the quad's edges are exactly
    // the target.
    EXPECT_EQ(size.get_levels(), (std::vector<uint32_t>{2, 0}));
    // Level 2 cuts each triangle edge into 4, giving 5 * 6 / 2 = 15 vertices; the whole quad keeps
    // its 4.
    EXPECT_EQ(size.get_vertex_counts(), (std::vector<uint64_t>{15, 4}));
    EXPECT_EQ(size.get_max_vertices(), 15u);
    // The arguments are a first face and a number of faces, so (0, 2) sums 15 + 4 and (1, 1) is
    // the quad alone.
    EXPECT_EQ(size(0, 2), 19u);
    EXPECT_EQ(size(1, 1), 4u);
    const uint32_t faces[2] = {0, 1};
    // Each level multiplies the triangles by 4: 4^2 from the triangle, and 2 from the unsplit
    // quad.
    EXPECT_EQ(size.get_ntri(faces, 2), 16u + 2u);
    EXPECT_EQ(size.get_ntri(faces, 0), 0u);
    EXPECT_EQ(size.get_low_factor(), 0.5f);
}

TEST(Adaptive_region_size, triangle_at_level_2_and_quad_at_level_1_make_24_triangles)
{
    auto* q = one_triangle_one_quad();
    // Stretches the quad's bottom edge to 1.5, squared 2.25, which lies between 1 and 4 and so
    // lifts the quad to level 1. Its 2 * 4 triangles join the other face's 16.
    q->edit_vectors()[4] = v3(11.5f, 0);
    Fixture f(q, SCENE::Approx::LENGTH_3D, 1.0f, GAPLIB::Matrix4x4d::identity());
    TRIQREG::Triquad_adaptive_region_size size(*f.mesh, *f.context);
    ASSERT_EQ(size.get_levels(), (std::vector<uint32_t>{2, 1}));
    const uint32_t faces[2] = {0, 1};
    EXPECT_EQ(size.get_ntri(faces, 2), 24u);
}

TEST(Adaptive_region_size, criteria_without_a_length_keep_faces_whole)
{
    for (uint8_t method : {uint8_t(SCENE::Approx::DIST_RATIO), uint8_t(SCENE::Approx::PARAMETRIC)}) {
        // A length this small would refine both faces deeply if it were read, so level 0 shows
        // that these methods ignore it.
        Fixture f(one_triangle_one_quad(), method, 0.001f, GAPLIB::Matrix4x4d::identity());
        TRIQREG::Triquad_adaptive_region_size size(*f.mesh, *f.context);
        EXPECT_EQ(size.get_levels(), (std::vector<uint32_t>{0, 0}));
        EXPECT_EQ(size.get_vertex_counts(), (std::vector<uint64_t>{3, 4}));
        const uint32_t faces[2] = {0, 1};
        EXPECT_EQ(size.get_ntri(faces, 2), 3u);
    }
}

TEST(Adaptive_region_size, pixel_lengths_ignore_faces_out_of_view)
{
    // Camera space: the object moved 10 along -z, so a unit at the origin is a tenth of the
    // window's width. The second triangle lies far to the side, out of the window.
    GAPLIB::Matrix4x4d m = GAPLIB::Matrix4x4d::identity();
    m(3, 2) = -10;
    auto* mesh = new Object_tri;
    // Both triangles have the same shape and size, so only their position can make their levels
    // differ.
    mesh->edit_vectors() = {v3(0, 0), v3(4, 0), v3(0, 4), v3(500, 0), v3(504, 0), v3(500, 4)};
    mesh->add_tri({{0, 1, 2}});
    mesh->add_tri({{3, 4, 5}});
    Fixture f(mesh, SCENE::Approx::LENGTH_PIXEL, 1.0f, m);
    TRIQREG::Triquad_adaptive_region_size size(*f.mesh, *f.context);
    ASSERT_EQ(size.get_levels().size(), 2u);
    EXPECT_GT(size.get_levels()[0], 0u);
    EXPECT_EQ(size.get_levels()[1], 0u);
}

TEST(Adaptive_region_size, vertex_numbers_past_the_vectors_count_nothing)
{
    auto* mesh = new Object_tri;
    mesh->edit_vectors() = {v3(0, 0), v3(4, 0)};
    // Vector 9 does not exist, so the two edges that end there must be skipped without reading
    // past the array.
    mesh->add_tri({{0, 1, 9}});
    Fixture f(mesh, SCENE::Approx::LENGTH_3D, 1.0f, GAPLIB::Matrix4x4d::identity());
    TRIQREG::Triquad_adaptive_region_size size(*f.mesh, *f.context);
    // Only the edge 0-1 is measured: 16 against 1.
    EXPECT_EQ(size.get_levels(), (std::vector<uint32_t>{3}));
}

} // namespace
