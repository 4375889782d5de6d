// Normals of meshes whose vertices are a flat list: zero normals are replaced by the
// area-weighted normal of the triangles around, a vertex among zero-area triangles keeps its
// zero normal with a message, C1 copies get the normal of their own side, and every copy of
// a collapsed border takes the normal of its whole fan, so a sphere displaced along its
// normals stays closed at its poles.
#include "geometry/ffstess/ffstess_tess.h"
#include "geometry/ffstess/tests/ffstess_fixtures.h"

#include "base/log/testing/log_capture.h"
#include "scene/element/scene_object_attr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>

namespace QV {
namespace FFSTESS {
namespace {

SCENE::Approx plain()
{
    SCENE::Approx a;
    a.const_u = a.const_v = 1;
    return a;
}

TEST(Ffstess_flat_normals, zero_normals_take_the_fan_around_them)
{
    auto object = TESTING::plane(1, 1);
    struct Case {
        const char* name;
        float height; // of the apex
        bool flat_fan;
        bool logged;
    } cases[] = {{"cone apex", 1, false, false}, {"zero-area fan", 0, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SCENE::Object_tri mesh;
        Ffs_parm_tessellator t(&mesh, *object, nullptr, 0, DB::Tag(), GAPLIB::Approx_evaluator(plain()),
                               Bbox2d(Vector2d(0, 0), Vector2d(1, 1)), false);
        // An apex over four base points, or five points on one line.
        mesh.add_vector(SCENE::make_vector3(0, 0, c.height));
        for (int k = 0; k < 4; ++k) {
            const double a = k * std::acos(-1.0) / 2;
            mesh.add_vector(c.flat_fan ? SCENE::make_vector3(float(k + 1), 0, 0)
                                       : SCENE::make_vector3(float(std::cos(a)), float(std::sin(a)), 0));
        }
        for (uint32_t k = 0; k < 4; ++k)
            mesh.add_tri(SCENE::Tri{{0, 1 + k, 1 + (k + 1) % 4}});
        std::vector<Vector3f> normals(5, Vector3f(0, 0, 1)), du(5), dv(5);
        normals[0] = Vector3f(0, 0, 0);
        LOG::TESTING::Log_capture log(0xFFF);
        t.state().calc_substitute_vertex_normal(&normals);
        if (c.flat_fan) {
            EXPECT_EQ(qv::math::length(normals[0]), 0.0f);
        } else {
            EXPECT_NEAR(normals[0].z, 1.0f, 1e-6f) << "the fan's normals cancel sideways";
            EXPECT_NEAR(qv::math::length(normals[0]), 1.0f, 1e-6f);
        }
        size_t messages = 0;
        for (const std::string& text : log.texts())
            messages += text.find("Zero substitute normal.") != std::string::npos;
        EXPECT_EQ(messages, c.logged ? 1u : 0u);
        for (int k = 1; k < 5; ++k)
            EXPECT_EQ(normals[k].z, 1.0f) << "other normals stay";
    }
}

TEST(Ffstess_flat_normals, c1_copies_get_the_normal_of_their_side)
{
    // The roof kinked along u = 0.5; its point on the kink at v = 0.5 with one copy, and a
    // plain point beside it.
    auto object = TESTING::bicubic(2, 1, [](uint32_t i, uint32_t) { return i > 3 ? float(i - 3) * 0.2f : 0.0f; });
    SCENE::Object_tri mesh;
    Ffs_parm_tessellator t(&mesh, *object, nullptr, 0, DB::Tag(), GAPLIB::Approx_evaluator(plain()),
                           Bbox2d(Vector2d(0, 0), Vector2d(1, 1)), false);
    FFSCURVE::Curve_point kink(0, 0.5, 0.5, 0x80, FFSCURVE::NO_LABEL, FFSCURVE::NO_LABEL);
    FFSCURVE::Curve_point flat(0, 0.25, 0.5);
    const std::vector<FFSCURVE::Curve_point*> vertices = {&kink, &flat};
    Ffs_surf_evaluator e(*object, &object->get_surfaces()[0]);
    for (const FFSCURVE::Curve_point* p : vertices)
        mesh.add_vector(e.eval(p->m_u, p->m_v));
    const SCENE::Vector3 copy = mesh.get_vectors()[0];
    mesh.add_vector(copy);
    mesh.add_tri(SCENE::Tri{{1, 0, 2}});
    std::vector<Vector3f> normals(3, Vector3f(0, 0, 1)), du(3), dv(3);
    t.state().add_normals_and_derivatives(&normals, &du, &dv, vertices, 1);
    EXPECT_NEAR(normals[0].x, 0.0f, 1e-4f) << "the vertex takes the flat side";
    EXPECT_LT(normals[2].x, -0.1f) << "its copy the rising side";
    EXPECT_EQ(normals[1].z, 1.0f) << "an unflagged vertex keeps its normal";
    const ATTR::Attribute* a = mesh.get_attributes().lookup(SCENE::ATTR_OBJ_NORMAL);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->get_listsize(), 3u);
    const float* stored = reinterpret_cast<const float*>(a->get_values(0));
    EXPECT_EQ(stored[6], normals[2].x);
    ASSERT_NE(mesh.get_attributes().lookup(SCENE::ATTR_OBJ_DERIVS), nullptr);
}

// One texture space of the bilinear grid over the unit square.
void add_unit_texture(SCENE::Object_ffs* object)
{
    const float corners[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    auto* t = new SCENE::Attribute_object(SCENE::ATTR_TEXTURE_0, ATTR::TYPE_SCALAR, 2, 4, SCENE::OBJ_PER_VECTOR);
    std::memcpy(t->set_values(0), corners, sizeof corners);
    t->set_word(2);
    object->get_attributes().attach(ATTR::Attribute_ptr(t));
}

TEST(Ffstess_pole_normals, a_sphere_displaced_along_its_normals_stays_closed)
{
    SCENE::Approx grid;
    grid.const_u = grid.const_v = 3;
    SCENE::Approx ratio;
    ratio.method = SCENE::Approx::DIST_RATIO;
    ratio.const_u = 0.02f;
    struct Case {
        const char* name;
        SCENE::Approx approx;
        bool adaptive, textured;
    } cases[] = {{"grid", grid, false, false},
                 {"grid with a texture space", grid, false, true},
                 {"dist_ratio", ratio, true, false},
                 {"dist_ratio with a texture space", ratio, true, true}};
    const float d = 0.25f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto object = TESTING::sphere(1.0);
        if (c.textured)
            add_unit_texture(object.get());
        SCENE::Object_tri mesh;
        const Bbox2d unit(Vector2d(0, 0), Vector2d(1, 1));
        if (c.adaptive)
            Ffs_adaptive_tessellator(&mesh, *object, nullptr, 0, DB::Tag(), GAPLIB::Approx_evaluator(c.approx), unit).run();
        else
            Ffs_parm_tessellator(&mesh, *object, nullptr, 0, DB::Tag(), GAPLIB::Approx_evaluator(c.approx), unit, false).run();
        ASSERT_GT(mesh.get_tri_count(), 50u);
        const ATTR::Attribute* a = mesh.get_attributes().lookup(SCENE::ATTR_OBJ_NORMAL);
        ASSERT_NE(a, nullptr);
        const float* n = reinterpret_cast<const float*>(a->get_values(0));
        // Displaced points, welded where they coincide.
        const uint32_t count = mesh.get_vector_count();
        std::vector<Vector3f> moved(count);
        for (uint32_t k = 0; k < count; ++k) {
            const SCENE::Vector3& p = mesh.get_vectors()[k];
            moved[k] = Vector3f(p.x + d * n[3 * k], p.y + d * n[3 * k + 1], p.z + d * n[3 * k + 2]);
        }
        std::vector<uint32_t> id(count);
        for (uint32_t k = 0; k < count; ++k) {
            id[k] = k;
            for (uint32_t m = 0; m < k; ++m)
                if (std::fabs(moved[k].x - moved[m].x) < 1e-5f && std::fabs(moved[k].y - moved[m].y) < 1e-5f &&
                    std::fabs(moved[k].z - moved[m].z) < 1e-5f) {
                    id[k] = id[m];
                    break;
                }
        }
        // Closed: every edge is met once each way. A triangle with two corners on one pole has
        // no area and closes nothing.
        std::map<std::pair<uint32_t, uint32_t>, int> edges;
        for (uint32_t t = 0; t < mesh.get_tri_count(); ++t) {
            const uint32_t* v = mesh.get_corners().data() + 3 * t;
            if (id[v[0]] == id[v[1]] || id[v[1]] == id[v[2]] || id[v[2]] == id[v[0]])
                continue;
            for (int e = 0; e < 3; ++e)
                ++edges[{id[v[e]], id[v[(e + 1) % 3]]}];
        }
        size_t open = 0;
        for (const auto& e : edges)
            if (e.second != 1 || edges.count({e.first.second, e.first.first}) == 0 ||
                edges[{e.first.second, e.first.first}] != 1)
                ++open;
        EXPECT_EQ(open, 0u) << "edges without their twin";
        // The displaced poles sit on the axis at 1 + d.
        for (uint32_t t = 0; t < mesh.get_tri_count(); ++t)
            for (int e = 0; e < 3; ++e) {
                const uint32_t k = mesh.get_corners()[3 * t + e];
                const SCENE::Vector3& p = mesh.get_vectors()[k];
                if (std::hypot(p.x, p.y) < 1e-6f) {
                    EXPECT_NEAR(std::hypot(moved[k].x, moved[k].y), 0.0f, 1e-6f) << "vector " << k;
                    EXPECT_NEAR(std::fabs(moved[k].z), 1.0f + d, 1e-6f) << "vector " << k;
                }
            }
    }
}

TEST(Ffstess_pole_normals, a_surface_collapsed_to_a_line_keeps_its_zero_normals)
{
    // Every control point on the y axis: every normal is zero, every vertex has x = 0, and the
    // search for coinciding copies must not compare each pair of them.
    auto object = TESTING::bicubic(4, 4, [](uint32_t, uint32_t) { return 0.0f; });
    for (SCENE::Vector3& v : object->edit_vectors())
        v.x = 0;
    SCENE::Approx grid;
    grid.const_u = grid.const_v = 30;
    SCENE::Object_tri mesh;
    Ffs_parm_tessellator(&mesh, *object, nullptr, 0, DB::Tag(), GAPLIB::Approx_evaluator(grid),
                         Bbox2d(Vector2d(0, 0), Vector2d(1, 1)), false)
        .run();
    ASSERT_GT(mesh.get_vector_count(), 100000u);
    const ATTR::Attribute* a = mesh.get_attributes().lookup(SCENE::ATTR_OBJ_NORMAL);
    ASSERT_NE(a, nullptr);
    const float* n = reinterpret_cast<const float*>(a->get_values(0));
    for (uint32_t k = 0; k < mesh.get_vector_count(); ++k)
        ASSERT_EQ(std::fabs(n[3 * k]) + std::fabs(n[3 * k + 1]) + std::fabs(n[3 * k + 2]), 0.0f) << k;
}

} // namespace
} // namespace FFSTESS
} // namespace QV
