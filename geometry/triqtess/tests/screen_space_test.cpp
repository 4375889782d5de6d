// Refinement by projected length: faces in front of, behind and across the near plane, edges
// outside the window, clip points of edges nearly parallel to the plane, quads cut on two
// opposite corners, and the single-face run of dynamic regions.
#include "geometry/triqtess/triqtess_screen_space.h"

#include "base/log/testing/log_capture.h"
#include "db/core/testing/map_transaction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>

using namespace QV;
using QV::SCENE::Object_tri;
using QV::SCENE::Object_triquad;
using namespace QV::TRIQTESS;

namespace {

SCENE::Vector3 v3(float x, float y, float z) { return SCENE::make_vector3(x, y, z); }

// A camera at the origin looking along -z (object space is camera space), 100 by 100 pixels
// over a window of about [-1, 1]^2 at unit distance, and a pixel-length criterion.
struct Screen {
    DB::TESTING::Map_transaction transaction;
    std::unique_ptr<GAPLIB::Default_gap_context> context;
    Screen(float pixels, float near_distance = 0.1f, bool orthographic = false)
    {
        const DB::Tag tag = transaction.store(new Object_tri);
        auto* camera = new CAMERA::Camera;
        camera->set_focal(1);
        camera->set_aperture(2);
        camera->set_aspect(1);
        camera->set_resolution_x(100);
        camera->set_resolution_y(100);
        camera->set_clip_min(near_distance);
        camera->set_orthographic(orthographic);
        DB::Access<CAMERA::Camera> camera_access(DB::Typed_tag<CAMERA::Camera>(transaction.store(camera)),
                                                 &transaction);
        SCENE::Approx approx;
        approx.method = SCENE::Approx::LENGTH_PIXEL;
        approx.const_u = pixels;
        context.reset(new GAPLIB::Default_gap_context(
            DB::Access<SCENE::Object>(DB::Typed_tag<SCENE::Object>(tag), &transaction), approx,
            GAPLIB::Matrix4x4d::identity(), DB::Tag(), &camera_access));
    }
};

std::unique_ptr<Object_tri> triangle(const SCENE::Vector3& a, const SCENE::Vector3& b, const SCENE::Vector3& c)
{
    std::unique_ptr<Object_tri> m(new Object_tri);
    m->edit_vectors() = {a, b, c};
    m->add_tri({{0, 1, 2}});
    return m;
}

SCENE::Vector3 at(const Object_tri& m, uint32_t t, int k) { return m.get_vectors()[m.get_corners()[3 * t + k]]; }

// Undirected edges used once: for a tessellated single face they must all lie on its outline,
// else a T-junction or a hole opened inside.
size_t inner_open_edges(const Object_tri& m, const std::vector<SCENE::Vector3>& outline)
{
    std::map<std::pair<uint32_t, uint32_t>, int> uses;
    for (uint32_t t = 0; t < m.get_tri_count(); ++t)
        for (int k = 0; k < 3; ++k) {
            const uint32_t a = m.get_corners()[3 * t + k], b = m.get_corners()[3 * t + (k + 1) % 3];
            uses[{std::min(a, b), std::max(a, b)}] += a < b ? 1 : -1;
        }
    auto on_outline = [&](const SCENE::Vector3& p) {
        for (size_t k = 0; k < outline.size(); ++k) {
            const SCENE::Vector3& a = outline[k];
            const SCENE::Vector3& b = outline[(k + 1) % outline.size()];
            const double ex = b.x - a.x, ey = b.y - a.y, ez = b.z - a.z;
            const double px = p.x - a.x, py = p.y - a.y, pz = p.z - a.z;
            const double cx = ey * pz - ez * py, cy = ez * px - ex * pz, cz = ex * py - ey * px;
            if (std::sqrt(cx * cx + cy * cy + cz * cz) <= 1e-5 * (ex * ex + ey * ey + ez * ez))
                return true;
        }
        return false;
    };
    size_t open = 0;
    for (const auto& e : uses)
        if (e.second != 0 &&
            !(on_outline(m.get_vectors()[e.first.first]) && on_outline(m.get_vectors()[e.first.second])))
            ++open;
    return open;
}

TEST(Screen_space_tessellator, faces_before_and_behind_the_near_plane)
{
    struct Case {
        const char* name;
        SCENE::Vector3 a, b, c;
        bool refined;
    };
    const Case cases[] = {
        {"in front, large on screen", v3(-1, -1, -2), v3(1, -1, -2), v3(0, 1, -2), true},
        {"in front, a few pixels", v3(-0.01f, -0.01f, -2), v3(0.01f, -0.01f, -2), v3(0, 0.01f, -2), false},
        {"wholly behind", v3(-1, -1, 1), v3(1, -1, 1), v3(0, 1, 1), false},
        {"on the near plane counts as behind", v3(-1, -1, -0.1f), v3(1, -1, -0.1f), v3(0, 1, -0.1f), false},
        {"off to the side, no edge across the window", v3(10, 10, -1), v3(12, 10, -1), v3(11, 12, -1), false},
    };
    for (const Case& c : cases)
        for (bool shared : {true, false}) {
            SCOPED_TRACE(::testing::Message() << c.name << (shared ? " shared" : " face list"));
            Screen screen(4);
            auto base = triangle(c.a, c.b, c.c);
            Screen_space_tessellator tess(SCENE::Access_object<Object_tri>(base.get(), nullptr), *screen.context,
                                          shared);
            const uint32_t face = 0;
            const bool refined = tess.run(shared ? nullptr : &face, shared ? 0 : 1);
            EXPECT_EQ(refined, c.refined);
            std::unique_ptr<Object_tri> out(tess.dump_tessellation(false));
            if (!c.refined) {
                // The face as it was, or (whole mesh, nothing split) no mesh: the base stands.
                if (out) {
                    ASSERT_EQ(out->get_tri_count(), 1u);
                    EXPECT_EQ(at(*out, 0, 1).x, c.b.x);
                }
                continue;
            }
            ASSERT_TRUE(out);
            EXPECT_GT(out->get_tri_count(), 1u);
            EXPECT_EQ(inner_open_edges(*out, {c.a, c.b, c.c}), 0u);
            // Every leaf edge is short enough on screen: 4 pixels of 0.02 at unit distance,
            // with the 0.1 the window was widened by on each side.
            for (uint32_t t = 0; t < out->get_tri_count(); ++t)
                for (int k = 0; k < 3; ++k) {
                    const SCENE::Vector3 p = at(*out, t, k), q = at(*out, t, (k + 1) % 3);
                    const float dx = -q.x / q.z + p.x / p.z, dy = -q.y / q.z + p.y / p.z;
                    EXPECT_LE(dx * dx + dy * dy, tess.get_threshold() * 1.0001f);
                }
        }
}

TEST(Screen_space_tessellator, a_cut_triangle_is_fanned_at_every_vector_on_the_cut)
{
    struct Case {
        const char* name;
        SCENE::Vector3 a, b, c;
        int behind;
    };
    const Case cases[] = {
        {"one corner behind", v3(-0.6f, -0.6f, -3), v3(0.6f, -0.6f, -3), v3(0, 0.6f, 0), 1},
        {"two corners behind", v3(0, -0.6f, -3), v3(0.6f, 0.6f, 0), v3(-0.6f, 0.6f, 0), 2},
        {"second corner behind", v3(-0.6f, -0.6f, -3), v3(0.6f, -0.6f, 0), v3(0, 0.6f, -3), 1},
    };
    // The cut lies in view, two thirds of the way from the corners in front.
    const float near_distance = 1.0f;
    for (const Case& c : cases)
        for (bool shared : {true, false}) {
            SCOPED_TRACE(::testing::Message() << c.name << (shared ? " shared" : " face list"));
            Screen screen(5, near_distance);
            LOG::TESTING::Log_capture log(0xFFFFFFF);
            auto base = triangle(c.a, c.b, c.c);
            Screen_space_tessellator tess(SCENE::Access_object<Object_tri>(base.get(), nullptr), *screen.context,
                                          shared);
            const uint32_t face = 0;
            EXPECT_TRUE(tess.run(shared ? nullptr : &face, shared ? 0 : 1));
            std::unique_ptr<Object_tri> out(tess.dump_tessellation(false));
            ASSERT_TRUE(out);
            EXPECT_EQ(inner_open_edges(*out, {c.a, c.b, c.c}), 0u);
            size_t on_cut = 0;
            for (const SCENE::Vector3& p : out->get_vectors())
                on_cut += std::fabs(p.z + near_distance) < 1e-5f;
            // Triangles behind the plane: those with a corner behind it.
            size_t behind = 0;
            for (uint32_t t = 0; t < out->get_tri_count(); ++t) {
                bool back = false;
                for (int k = 0; k < 3; ++k)
                    back = back || at(*out, t, k).z + near_distance > 1e-5f;
                behind += back;
            }
            // The two ends of the cut and what the refined side put between them: one
            // triangle more than the inner ones when a single corner is behind; with two, the
            // unrefined piece beside the fan adds one.
            ASSERT_GE(on_cut, 2u);
            EXPECT_GT(on_cut, 2u) << "the refined side split the cut";
            EXPECT_EQ(behind, (on_cut - 2) + 1 + (c.behind == 2 ? 1 : 0));
            EXPECT_FALSE(log.contains("max number")) << out->get_tri_count();
        }
}

TEST(Screen_space_tessellator, quads_cut_on_two_opposite_corners_stay_whole)
{
    Screen screen(4);
    Object_triquad base;
    base.edit_vectors() = {v3(-1, -1, 1), v3(1, -1, -2), v3(1, 1, 1), v3(-1, 1, -2)};
    base.add_quad({{0, 1, 2, 3}});
    LOG::TESTING::Log_capture log(0xFFFFFFF);
    Screen_space_tessellator tess(SCENE::Access_object<Object_tri>(&base, nullptr), *screen.context, false);
    const uint32_t face = QUAD_FACE;
    EXPECT_FALSE(tess.run(&face, 1));
    std::unique_ptr<Object_tri> out(tess.dump_tessellation(false));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->get_vector_count(), 4u);
    EXPECT_TRUE(log.contains("Two non-incident clipped vertices (clipped vertices 5)."));
}

TEST(Screen_space_tessellator, cut_quads_leave_no_open_edge_inside)
{
    // The mask's corners behind the plane, the others in front; the cut lies in view.
    for (unsigned mask = 1; mask < 15; ++mask) {
        if (mask == 5 || mask == 10)
            continue;
        for (bool shared : {true, false}) {
            SCOPED_TRACE(::testing::Message() << "mask " << mask << (shared ? " shared" : " face list"));
            Screen screen(5, 1.0f);
            Object_triquad base;
            const float xy[4][2] = {{-0.6f, -0.6f}, {0.6f, -0.6f}, {0.6f, 0.6f}, {-0.6f, 0.6f}};
            for (unsigned k = 0; k < 4; ++k)
                base.edit_vectors().push_back(v3(xy[k][0], xy[k][1], (mask >> k & 1) ? 0.0f : -3.0f));
            base.add_quad({{0, 1, 2, 3}});
            Screen_space_tessellator tess(SCENE::Access_object<Object_tri>(&base, nullptr), *screen.context, shared);
            const uint32_t face = QUAD_FACE;
            EXPECT_TRUE(tess.run(shared ? nullptr : &face, shared ? 0 : 1));
            std::unique_ptr<Object_tri> out(tess.dump_tessellation(false));
            ASSERT_TRUE(out);
            EXPECT_GT(out->get_tri_count(), 3u);
            EXPECT_EQ(inner_open_edges(*out, base.get_vectors()), 0u);
        }
    }
}

TEST(Screen_space_tessellator, an_edge_nearly_parallel_to_the_plane_is_cut_at_its_visible_end)
{
    // Corner 1 lies on the plane (so behind it), corner 0 a hair in front: their edge is cut
    // at corner 0 itself rather than at a point the division would throw anywhere along it.
    Screen screen(5, 1.0f);
    auto base = triangle(v3(-0.5f, 0, -1.0000001f), v3(0.5f, 0, -1), v3(0, 0.5f, -3));
    const SCENE::Vector3 p0 = base->get_vectors()[0];
    ASSERT_LT(p0.z, -1.0f);
    Screen_space_tessellator tess(SCENE::Access_object<Object_tri>(base.get(), nullptr), *screen.context, true);
    tess.run(nullptr, 0);
    std::unique_ptr<Object_tri> out(tess.dump_tessellation(false));
    ASSERT_TRUE(out);
    ASSERT_GT(out->get_vector_count(), 4u);
    // Vectors 3 and 4 are the clip vectors on the edges from corner 1 to 2 and to 0.
    const SCENE::Vector3 m = out->get_vectors()[4];
    EXPECT_EQ(m.x, p0.x);
    EXPECT_EQ(m.y, p0.y);
    EXPECT_EQ(m.z, p0.z);
}

TEST(Screen_space_tessellator, orthographic_cameras_measure_without_the_division_by_depth)
{
    // Far away a face is a few pixels through a perspective camera, but keeps its size
    // through an orthographic one.
    for (bool orthographic : {false, true}) {
        SCOPED_TRACE(orthographic);
        Screen screen(4, 0.1f, orthographic);
        auto base = triangle(v3(-0.5f, -0.5f, -100), v3(0.5f, -0.5f, -100), v3(0, 0.5f, -100));
        Screen_space_tessellator tess(SCENE::Access_object<Object_tri>(base.get(), nullptr), *screen.context, false);
        const uint32_t face = 0;
        EXPECT_EQ(tess.run(&face, 1), orthographic);
    }
}

TEST(Screen_space_tessellator, list_runs_tell_whether_a_face_was_split)
{
    Screen screen(4);
    Object_tri base;
    base.edit_vectors() = {v3(-1, -1, -2), v3(1, -1, -2), v3(0, 1, -2), v3(10, 10, -1), v3(12, 10, -1),
                           v3(11, 12, -1)};
    base.add_tri({{0, 1, 2}});
    base.add_tri({{3, 4, 5}});
    for (uint32_t face : {0u, 1u}) {
        Screen_space_tessellator tess(SCENE::Access_object<Object_tri>(&base, nullptr), *screen.context, false);
        EXPECT_EQ(tess.run(&face, 1), face == 0);
        EXPECT_EQ(tess.was_refined(), face == 0);
    }
}

TEST(Screen_space_tessellator, a_single_face_run_numbers_its_corners_first)
{
    Screen screen(4);
    Object_triquad base;
    base.edit_vectors() = {v3(-1, -1, -2), v3(1, -1, -2), v3(0, 1, -2), v3(-1, 1, -2)};
    base.add_tri({{0, 1, 2}});
    base.add_quad({{0, 1, 2, 3}});
    for (uint32_t face : {0u, QUAD_FACE}) {
        SCOPED_TRACE(face);
        Screen_space_tessellator tess(SCENE::Access_object<Object_tri>(&base, nullptr), *screen.context, false);
        EXPECT_TRUE(tess.run(face));
        EXPECT_TRUE(tess.was_refined());
        const std::vector<Ref_vector>& r = tess.get_refinement_vectors();
        const uint32_t n = face ? 4 : 3;
        ASSERT_GT(r.size(), n);
        for (uint32_t k = 0; k < n; ++k) {
            EXPECT_EQ(r[k].coord.x, base_coord[k].x);
            EXPECT_EQ(r[k].coord.y, base_coord[k].y);
        }
        std::unique_ptr<Object_tri> out(tess.dump_tessellation(false));
        ASSERT_TRUE(out);
        for (uint32_t k = 0; k < n; ++k)
            EXPECT_EQ(out->get_vectors()[k].x, base.get_vectors()[k].x);
    }
}

} // namespace
