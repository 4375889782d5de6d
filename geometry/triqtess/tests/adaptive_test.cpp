// Adaptive refinement in object space: which split each face gets, what a whole-mesh run
// writes, the depth limit, thresholds that allow no refinement, and closed meshes that stay
// closed when neighbouring faces refine to different depths.
#include "geometry/triqtess/triqtess_adaptive.h"

#include "base/log/testing/log_capture.h"
#include "db/core/testing/map_transaction.h"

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

// A context whose criterion is length_3d with the given length (any object stands in).
struct Context {
    DB::TESTING::Map_transaction transaction;
    std::unique_ptr<GAPLIB::Default_gap_context> context;
    Context(float length, uint8_t method = SCENE::Approx::LENGTH_3D)
    {
        const DB::Tag tag = transaction.store(new Object_tri);
        SCENE::Approx approx;
        approx.method = method;
        approx.const_u = length;
        context.reset(new GAPLIB::Default_gap_context(
            DB::Access<SCENE::Object>(DB::Typed_tag<SCENE::Object>(tag), &transaction), approx,
            GAPLIB::Matrix4x4d::identity(), DB::Tag(), nullptr));
    }
};

std::unique_ptr<Object_tri> refine(const Object_tri& base, float length, bool shared, bool* refined = nullptr,
                                   const std::vector<uint32_t>& faces = {})
{
    Context c(length);
    Object_space_tessellator tess(SCENE::Access_object<Object_tri>(&base, nullptr), *c.context, shared);
    const bool r = tess.run(faces.empty() ? nullptr : faces.data(), uint32_t(faces.size()));
    if (refined)
        *refined = r;
    return std::unique_ptr<Object_tri>(tess.dump_tessellation(false));
}

double area(const Object_tri& m)
{
    double sum = 0;
    for (uint32_t t = 0; t < m.get_tri_count(); ++t) {
        const auto& a = m.get_vectors()[m.get_corners()[3 * t]];
        const auto& b = m.get_vectors()[m.get_corners()[3 * t + 1]];
        const auto& c = m.get_vectors()[m.get_corners()[3 * t + 2]];
        sum += ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x)) / 2.0;
    }
    return sum;
}

float longest_edge(const Object_tri& m)
{
    float best = 0;
    for (uint32_t t = 0; t < m.get_tri_count(); ++t)
        for (int k = 0; k < 3; ++k) {
            const auto& a = m.get_vectors()[m.get_corners()[3 * t + k]];
            const auto& b = m.get_vectors()[m.get_corners()[3 * t + (k + 1) % 3]];
            best = std::max(best, std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) + (b.z - a.z) * (b.z - a.z)));
        }
    return best;
}

TEST(Adaptive_tessellator, split_choices)
{
    struct Case {
        const char* name;
        std::vector<SCENE::Vector3> corners;
        float length;
        uint32_t triangles;
    };
    const Case cases[] = {
        // Every edge exactly at the length: nothing to split.
        {"edge at the length", {v3(0, 0), v3(1, 0), v3(0.5f, std::sqrt(0.75f))}, 1.0f, 1},
        // Longest edge twice the shorter other (squared lengths 4 and 2): 1-4.
        {"ratio two", {v3(0, 0), v3(2, 0), v3(1, 1)}, 1.3f, 4},
        // A sliver: only its long edge is split, in two.
        {"sliver", {v3(0, 0), v3(3, 0), v3(1.5f, 0.2f)}, 2.0f, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Object_tri base;
        base.edit_vectors() = c.corners;
        base.add_tri({{0, 1, 2}});
        auto out = refine(base, c.length, false, nullptr, {0});
        ASSERT_TRUE(out);
        EXPECT_EQ(out->get_tri_count(), c.triangles);
        EXPECT_NEAR(area(*out), area(base), 1e-5);
    }
}

TEST(Adaptive_tessellator, quads_split_across_the_long_edges)
{
    struct Case {
        const char* name;
        float width, height, length;
        uint32_t triangles;
    };
    // Two quads (four triangles) across edges 0 and 2; a quad and a triangle (three) when only
    // edge 0 is too long; four quads (eight) when all are.
    const Case cases[] = {{"long in x", 2, 0.5f, 1, 4}, {"all long", 2, 2, 1, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Object_triquad base;
        base.edit_vectors() = {v3(0, 0), v3(c.width, 0), v3(c.width, c.height), v3(0, c.height)};
        base.add_quad({{0, 1, 2, 3}});
        auto out = refine(base, c.length, false, nullptr, {QUAD_FACE});
        ASSERT_TRUE(out);
        EXPECT_EQ(out->get_tri_count(), c.triangles);
        EXPECT_NEAR(area(*out), c.width * c.height, 1e-5);
    }
    Object_triquad trapezoid;
    trapezoid.edit_vectors() = {v3(0, 0), v3(2, 0), v3(1.2f, 0.5f), v3(0.8f, 0.5f)};
    trapezoid.add_quad({{0, 1, 2, 3}});
    auto out = refine(trapezoid, 1.0f, false, nullptr, {QUAD_FACE});
    // A quad and a triangle: 2 + 1.
    EXPECT_EQ(out->get_tri_count(), 3u);
}

TEST(Adaptive_tessellator, whole_mesh_without_long_edges_writes_nothing)
{
    Object_tri base;
    base.edit_vectors() = {v3(0, 0), v3(1, 0), v3(1, 1)};
    base.add_tri({{0, 1, 2}});
    bool refined = true;
    auto out = refine(base, 5.0f, true, &refined);
    EXPECT_FALSE(refined);
    EXPECT_EQ(out, nullptr);
}

TEST(Adaptive_tessellator, first_split_brings_the_faces_before_it)
{
    Object_triquad base;
    for (int i = 0; i < 7; ++i)
        for (int y = 0; y < 2; ++y)
            base.edit_vectors().push_back(v3(float(i), float(y)));
    base.add_tri({{0, 2, 1}});
    base.add_tri({{1, 2, 3}});
    // Five small quads, then a long one.
    for (uint32_t q = 0; q < 5; ++q)
        base.add_quad({{2 * q, 2 * q + 2, 2 * q + 3, 2 * q + 1}});
    base.edit_vectors().push_back(v3(20, 0));
    base.edit_vectors().push_back(v3(20, 1));
    base.add_quad({{12, 14, 15, 13}});
    bool refined = false;
    auto out = refine(base, 2.0f, true, &refined);
    EXPECT_TRUE(refined);
    ASSERT_TRUE(out);
    const std::vector<uint32_t> start(out->get_corners().begin(), out->get_corners().begin() + 6 + 6 * 5);
    std::vector<uint32_t> expected = {0, 2, 1, 1, 2, 3};
    for (uint32_t q = 0; q < 5; ++q)
        expected.insert(expected.end(), {2 * q, 2 * q + 2, 2 * q + 3, 2 * q, 2 * q + 3, 2 * q + 1});
    EXPECT_EQ(start, expected);
    // Quads come out as two triangles, whose diagonal may exceed the length.
    EXPECT_LE(longest_edge(*out), 2.0f * std::sqrt(2.0f) + 1e-5f);
}

TEST(Adaptive_tessellator, no_length_no_refinement)
{
    Object_tri base;
    base.edit_vectors() = {v3(0, 0), v3(100, 0), v3(100, 100)};
    base.add_tri({{0, 1, 2}});
    for (float length : {0.0f, -1.0f, NAN}) {
        LOG::TESTING::Log_capture log;
        auto out = refine(base, length, false, nullptr, {0});
        ASSERT_TRUE(out) << length;
        EXPECT_EQ(out->get_tri_count(), 1u) << length;
        EXPECT_TRUE(log.contains("allows no adaptive refinement")) << length;
    }
    // dist_ratio keeps no length either.
    LOG::TESTING::Log_capture log;
    Context c(0.5f, SCENE::Approx::DIST_RATIO);
    Object_space_tessellator tess(SCENE::Access_object<Object_tri>(&base, nullptr), *c.context, false);
    const uint32_t face = 0;
    tess.run(&face, 1);
    std::unique_ptr<Object_tri> out(tess.dump_tessellation(false));
    EXPECT_EQ(out->get_tri_count(), 1u);
}

TEST(Adaptive_tessellator, depth_limit_bounds_one_face)
{
    Object_tri base;
    base.edit_vectors() = {v3(0, 0), v3(1e6f, 0), v3(1e6f, 1e6f)};
    base.add_tri({{0, 1, 2}});
    LOG::TESTING::Log_capture log;
    auto out = refine(base, 1e-3f, false, nullptr, {0});
    ASSERT_TRUE(out);
    EXPECT_LE(out->get_tri_count(), 1u << MAX_SPLIT_DEPTH);
    EXPECT_EQ(log.count(LOG::SEV_WARNING, "reached max number of recursive splits"), 1);
    EXPECT_NEAR(area(*out), area(base), 1e-6 * area(base));
}

// Every undirected edge once each way.
void expect_closed(const Object_tri& m)
{
    std::map<std::pair<uint32_t, uint32_t>, int> directed;
    for (uint32_t t = 0; t < m.get_tri_count(); ++t)
        for (int k = 0; k < 3; ++k)
            directed[std::make_pair(m.get_corners()[3 * t + k], m.get_corners()[3 * t + (k + 1) % 3])]++;
    for (const auto& e : directed) {
        ASSERT_EQ(e.second, 1) << e.first.first << "-" << e.first.second;
        ASSERT_EQ(directed.count(std::make_pair(e.first.second, e.first.first)), 1u)
            << e.first.first << "-" << e.first.second;
    }
}

TEST(Adaptive_tessellator, uneven_closed_meshes_stay_closed)
{
    // A box with one long side, so that neighbours refine to different depths; triangles and
    // quads mixed.
    for (bool shared : {true, false})
        for (float length : {0.9f, 0.4f, 0.17f}) {
            SCOPED_TRACE(::testing::Message() << "shared " << shared << " length " << length);
            Object_triquad base;
            for (int i = 0; i < 8; ++i)
                base.edit_vectors().push_back(v3(float(i & 1) * 3, float((i >> 1) & 1), float(i >> 2) * 0.7f));
            const uint32_t sides[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
            for (int s = 0; s < 6; ++s) {
                const auto& q = sides[s];
                if (s % 2)
                    base.add_quad({{q[0], q[1], q[2], q[3]}});
                else {
                    base.add_tri({{q[0], q[1], q[2]}});
                    base.add_tri({{q[0], q[2], q[3]}});
                }
            }
            auto out = refine(base, length, shared);
            ASSERT_TRUE(out);
            expect_closed(*out);
            EXPECT_LE(longest_edge(*out), length * std::sqrt(2.0f) * 1.0001f);
        }
}

} // namespace

namespace {

struct Border_case {
    const char* name;
    bool quad;
    std::vector<SCENE::Vector3> corners;
    float length;
    uint8_t flags;
    uint32_t triangles;
};

// One border face refined by the border pass after a face-list run: which of its pieces are
// followed, by its flags.
TEST(Adaptive_border, pieces_followed_by_their_flags)
{
    const std::vector<SCENE::Vector3> tri = {v3(0, 0), v3(2, 0), v3(1, 1.8f)};
    const std::vector<SCENE::Vector3> sliver = {v3(0, 0), v3(3, 0), v3(1.5f, 0.2f)};
    const std::vector<SCENE::Vector3> square = {v3(0, 0), v3(2, 0), v3(2, 2), v3(0, 2)};
    const std::vector<SCENE::Vector3> long_quad = {v3(0, 0), v3(2, 0), v3(2, 0.5f), v3(0, 0.5f)};
    const Border_case cases[] = {
        // Child 0 and child 1 with E0, the centre with C0.
        {"triangle E0, 1-4", false, tri, 1.5f, 0x01, 3},
        {"triangle C0 C1, 1-4: child 0 alone", false, tri, 1.5f, 0x30, 1},
        {"triangle without flags, no split", false, tri, 5.0f, 0x00, 1},
        {"triangle without flags, 1-2: nothing", false, sliver, 2.0f, 0x00, 0},
        {"triangle without flags, 1-4: the centre", false, tri, 1.5f, 0x00, 1},
        // Two quads, two triangles each.
        {"quad E0, 1-4: first two children", true, square, 1.5f, 0x01, 4},
        {"quad E1, two quads across edge 0: second half", true, long_quad, 1.5f, 0x02, 2},
        {"edge bits win over corner bits", true, square, 1.5f, 0x11, 4},
    };
    for (const Border_case& c : cases) {
        SCOPED_TRACE(c.name);
        Object_triquad base;
        base.edit_vectors() = c.corners;
        if (c.quad)
            base.add_quad({{0, 1, 2, 3}});
        else
            base.add_tri({{0, 1, 2}});
        Context ctx(c.length);
        Object_space_tessellator tess(SCENE::Access_object<Object_tri>(&base, nullptr), *ctx.context, false);
        Object_tri border;
        tess.switch_to_border_tessellation(&border);
        const uint32_t face = c.quad ? QUAD_FACE : 0;
        tess.run_border_tessellation(&face, 1, &c.flags, &c.flags);
        EXPECT_EQ(border.get_tri_count(), c.triangles);
    }
}

TEST(Adaptive_border, border_meets_the_refined_region)
{
    // Two triangles sharing an edge: the first is the region, the second its border face
    // with that edge flagged. Refined with a length that splits both, the border piece
    // along the shared edge uses the region's split vectors.
    Object_tri base;
    base.edit_vectors() = {v3(0, 0), v3(2, 0), v3(2, 2), v3(0, 2)};
    base.add_tri({{0, 1, 2}});
    base.add_tri({{0, 2, 3}});
    Context ctx(0.8f);
    Object_space_tessellator tess(SCENE::Access_object<Object_tri>(&base, nullptr), *ctx.context, false);
    const uint32_t region = 0;
    tess.run(&region, 1);
    std::unique_ptr<Object_tri> inside(tess.dump_tessellation(false));
    ASSERT_TRUE(inside);
    Object_tri border;
    tess.switch_to_border_tessellation(&border);
    const uint32_t other = 1;
    // Edge 0 of triangle (0, 2, 3) runs 0 -> 2, the shared diagonal.
    const uint8_t flags[2] = {255, 0x01};
    tess.run_border_tessellation(&other, 1, flags, nullptr);
    ASSERT_EQ(tess.dump_tessellation(false), &border);
    ASSERT_GT(border.get_tri_count(), 0u);
    std::vector<SCENE::Vector3> joint = inside->get_vectors();
    joint.insert(joint.end(), border.get_vectors().begin(), border.get_vectors().end());
    std::map<std::pair<uint32_t, uint32_t>, int> border_edges;
    for (uint32_t t = 0; t < border.get_tri_count(); ++t)
        for (int k = 0; k < 3; ++k)
            border_edges[std::make_pair(border.get_corners()[3 * t + k], border.get_corners()[3 * t + (k + 1) % 3])]++;
    // Every region edge segment on the diagonal appears in the border the other way round.
    uint32_t on_diagonal = 0;
    for (uint32_t t = 0; t < inside->get_tri_count(); ++t)
        for (int k = 0; k < 3; ++k) {
            const uint32_t a = inside->get_corners()[3 * t + k], b = inside->get_corners()[3 * t + (k + 1) % 3];
            if (joint[a].x == joint[a].y && joint[b].x == joint[b].y) {
                ++on_diagonal;
                EXPECT_EQ(border_edges[std::make_pair(b, a)], 1) << a << "-" << b;
            }
        }
    EXPECT_GE(on_diagonal, 4u);
}

} // namespace
