// Patch extraction and halving, and the distance-ratio choice of strips per Bezier span that
// the dist_ratio tessellation uses: flat patches stay whole, curved ones are halved until
// their control rows lie within the tolerance of their chords, and the mesh keeps its chord
// deviation within that bound.
#include "geometry/ffstess/eval/ffs_surface.h"
#include "geometry/ffstess/ffstess_tess.h"
#include "geometry/ffstess/tests/ffstess_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace QV {
namespace FFSTESS {
namespace {

TEST(Ffs_surface, patches_and_their_halves)
{
    auto object = TESTING::bicubic(2, 3, [](uint32_t i, uint32_t j) { return float(i * i) * 0.1f - float(j); });
    const FFS::Ffs_surface surface(object.get(), 0u);
    std::vector<Vector3f> patch(16), low(16), high(16);
    std::vector<float> w(16, -7.0f), wl(16, -7.0f), wh(16, -7.0f);
    // The last patch ends at the surface's last control point.
    surface.make_patch(patch.data(), w.data(), 1, 2);
    EXPECT_EQ(patch[15], object->get_vectors().back());
    EXPECT_EQ(w[0], -7.0f) << "a plain surface leaves the weights alone";
    // x of a cubic row 0, 1, 2, 3 (scaled): halves 0, 0.5, 1, 1.5 and 1.5, 2, 2.5, 3.
    surface.make_patch(patch.data(), w.data(), 0, 0);
    surface.split_U(patch.data(), w.data(), low.data(), wl.data(), high.data(), wh.data());
    const float unit = 1.0f / 6;
    const float lx[4] = {0, 0.5f, 1, 1.5f}, hx[4] = {1.5f, 2, 2.5f, 3};
    for (int k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(low[k].x, lx[k] * unit);
        EXPECT_FLOAT_EQ(high[k].x, hx[k] * unit);
    }
    EXPECT_EQ(wl[0], -7.0f);
    // The halves meet where the whole patch is at its middle.
    Ffs_surf_evaluator e(*object, &object->get_surfaces()[0]);
    for (int dir = 0; dir < 2; ++dir) {
        if (dir == 0)
            surface.split_U(patch.data(), w.data(), low.data(), wl.data(), high.data(), wh.data());
        else
            surface.split_V(patch.data(), w.data(), low.data(), wl.data(), high.data(), wh.data());
        for (int k = 0; k < 4; ++k) {
            // Row (dir 0) or column (dir 1) k of the halves: the low half's last point is the
            // high half's first, on the surface at the patch's middle.
            const int last = dir == 0 ? 4 * k + 3 : 12 + k, first = dir == 0 ? 4 * k : k;
            EXPECT_EQ(low[last], high[first]);
        }
        const Vector3f mid = e.eval(dir == 0 ? 0.25 : 0.0, dir == 0 ? 0.0 : 1.0 / 6);
        const Vector3f joint = dir == 0 ? low[3] : low[12];
        EXPECT_NEAR(mid.x, joint.x, 1e-6f);
        EXPECT_NEAR(mid.y, joint.y, 1e-6f);
        EXPECT_NEAR(mid.z, joint.z, 1e-6f);
    }
}

GAPLIB::Approx_evaluator ratio(float t)
{
    SCENE::Approx a;
    a.method = SCENE::Approx::DIST_RATIO;
    a.const_u = t;
    return GAPLIB::Approx_evaluator(a);
}

TEST(Ffstess_dist_ratio, strips_per_span_from_the_control_rows)
{
    // One bicubic span whose rows are (0,0), (1,1), (2,1), (3,0) in (x, z): its inner points
    // lie 1 from a chord of 3.
    auto arch = [](uint32_t i, uint32_t) { return i == 1 || i == 2 ? 1.0f / 3 : 0.0f; };
    struct Case {
        const char* name;
        std::unique_ptr<SCENE::Object_ffs> object;
        float t;
        uint32_t u, v;
    } cases[] = {
        {"plane", TESTING::plane(1, 1), 0.001f, 1, 1},
        {"arch, tight", TESTING::bicubic(1, 1, arch), 0.25f, 2, 1},
        {"arch, loose", TESTING::bicubic(1, 1, arch), 0.4f, 1, 1},
        {"no tolerance", TESTING::bicubic(1, 1, arch), 0.0f, 1, 1},
        {"one point", TESTING::bicubic(1, 1, [](uint32_t, uint32_t) { return 0.0f; }), 0.1f, 128, 128},
    };
    // All control points at one place: every chord is zero.
    for (auto& p : cases[4].object->edit_vectors())
        p = SCENE::make_vector3(0.5f, 0.5f, 0.5f);
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        SCENE::Object_tri mesh;
        Ffs_parm_tessellator t(&mesh, *c.object, nullptr, 0, DB::Tag(), ratio(c.t),
                               Bbox2d(Vector2d(0, 0), Vector2d(1, 1)), false);
        choose_span_lines(&t.state());
        EXPECT_EQ(t.state().m_span_lines[0], std::vector<uint32_t>{c.u});
        EXPECT_EQ(t.state().m_span_lines[1], std::vector<uint32_t>{c.v});
    }
}

TEST(Ffstess_dist_ratio, sphere_mesh_keeps_its_chords_within_the_ratio)
{
    auto object = TESTING::sphere(1.0);
    for (float t : {0.05f, 0.01f}) {
        SCOPED_TRACE(t);
        SCENE::Object_tri mesh;
        Ffs_parm_tessellator tess(&mesh, *object, nullptr, 0, DB::Tag(), ratio(t),
                                  Bbox2d(Vector2d(0, 0), Vector2d(1, 1)), false);
        Ffstess_parm_impl& state = tess.state();
        choose_span_lines(&state);
        state.create_iso();
        state.adjust_face_range(false);
        state.tessellate();
        ASSERT_GT(mesh.get_tri_count(), 0u);
        for (const auto& p : mesh.get_vectors())
            EXPECT_NEAR(std::sqrt(double(p.x) * p.x + double(p.y) * p.y + double(p.z) * p.z), 1.0, 1e-5);
        // Along every iso line the surface between two neighbouring vertices stays within
        // t of the chord's length from the chord.
        Ffs_surf_evaluator e(*object, &object->get_surfaces()[0]);
        const std::vector<double>& us = state.m_iso.iso[0];
        const std::vector<double>& vs = state.m_iso.iso[1];
        for (int dir = 0; dir < 2; ++dir) {
            const std::vector<double>& along = dir == 0 ? us : vs;
            const std::vector<double>& across = dir == 0 ? vs : us;
            for (double c : across)
                for (size_t k = 0; k + 1 < along.size(); ++k) {
                    auto at = [&](double x) { return dir == 0 ? e.eval(x, c) : e.eval(c, x); };
                    const Vector3f a = at(along[k]), b = at(along[k + 1]);
                    const Vector3f m = at((along[k] + along[k + 1]) / 2);
                    const double chord = std::sqrt(std::pow(b.x - a.x, 2.0) + std::pow(b.y - a.y, 2.0) +
                                                   std::pow(b.z - a.z, 2.0));
                    const double dev = std::sqrt(std::pow(m.x - (a.x + b.x) / 2.0, 2.0) +
                                                 std::pow(m.y - (a.y + b.y) / 2.0, 2.0) +
                                                 std::pow(m.z - (a.z + b.z) / 2.0, 2.0));
                    EXPECT_LE(dev, t * chord + 1e-6) << dir << " " << c << " " << along[k];
                }
        }
    }
}

} // namespace
} // namespace FFSTESS
} // namespace QV
