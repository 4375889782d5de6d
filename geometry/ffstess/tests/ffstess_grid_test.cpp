// The tessellation state and the parametric grid: iso lines from the Bezier segments, kinks
// that flag C1 discontinuities, fitting to a range, the regular grid of region tessellation,
// the triangles and vertex copies of the grid, the normals of the sphere (poles included),
// materials, caps on the grid size, and split ranges that together cover a surface once.
#include "geometry/ffstess/ffstess_tess.h"
#include "geometry/ffstess/tests/ffstess_fixtures.h"

#include "base/log/testing/log_capture.h"
#include "scene/element/scene_object_attr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>

namespace QV {
namespace FFSTESS {
namespace {

GAPLIB::Approx_evaluator parametric(float cu, float cv)
{
    SCENE::Approx a;
    a.method = SCENE::Approx::PARAMETRIC;
    a.const_u = cu;
    a.const_v = cv;
    return GAPLIB::Approx_evaluator(a);
}

Bbox2d box(double u0, double v0, double u1, double v1) { return Bbox2d(Vector2d(u0, v0), Vector2d(u1, v1)); }

const float* normals_of(const SCENE::Object_tri& mesh)
{
    const ATTR::Attribute* a = mesh.get_attributes().lookup(SCENE::ATTR_OBJ_NORMAL);
    return a ? reinterpret_cast<const float*>(a->get_values(0)) : nullptr;
}

double area_uv(const SCENE::Object_tri& mesh)
{
    // The plain fixtures have x = u and y = v.
    double sum = 0;
    for (uint32_t t = 0; t < mesh.get_tri_count(); ++t) {
        const uint32_t* c = mesh.get_corners().data() + 3 * t;
        const auto& a = mesh.get_vectors()[c[0]];
        const auto& b = mesh.get_vectors()[c[1]];
        const auto& d = mesh.get_vectors()[c[2]];
        sum += 0.5 * ((double(b.x) - a.x) * (double(d.y) - a.y) - (double(b.y) - a.y) * (double(d.x) - a.x));
    }
    return sum;
}

TEST(Ffstess_state, iso_lines_per_degree_and_span)
{
    // Three u values (two spans) and two v values, bicubic.
    std::unique_ptr<SCENE::Object_ffs> object = TESTING::plane(2, 1);
    struct Case {
        float cu, cv;
        size_t nu, nv;
    } cases[] = {{1, 1, 7, 4}, {0, -2, 3, 2}, {2, 0.5f, 13, 3}, {0.1f, 0.2f, 3, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cu);
        SCENE::Object_tri mesh;
        Ffs_parm_tessellator t(&mesh, *object, nullptr, 0, DB::Tag(), parametric(c.cu, c.cv),
                               empty_range(), false);
        t.state().create_iso();
        EXPECT_EQ(t.state().m_iso.iso[0].size(), c.nu);
        EXPECT_EQ(t.state().m_iso.iso[1].size(), c.nv);
        EXPECT_EQ(t.state().m_iso.iso[0].back(), 1.0);
    }
    SCENE::Object_tri mesh;
    Ffs_parm_tessellator t(&mesh, *object, nullptr, 0, DB::Tag(), parametric(1, 1), empty_range(), false);
    t.state().create_iso();
    EXPECT_DOUBLE_EQ(t.state().m_iso.iso[0][1], 0.5 / 3);
    EXPECT_DOUBLE_EQ(t.state().m_iso.iso[0][3], 0.5);
}

TEST(Ffstess_state, a_kinked_control_net_flags_its_border_iso_only)
{
    // Two spans in u; the net bends at the middle column when kinked, else stays flat.
    for (bool kinked : {false, true}) {
        auto object = TESTING::bicubic(2, 2, [kinked](uint32_t i, uint32_t) {
            return kinked && i > 3 ? float(i - 3) * 0.2f : 0.0f;
        });
        SCENE::Object_tri mesh;
        Ffs_parm_tessellator t(&mesh, *object, nullptr, 0, DB::Tag(), parametric(1, 1),
                               empty_range(), false);
        t.state().create_iso();
        const std::vector<bool>& u = t.state().m_iso.discon[0];
        for (size_t k = 0; k < u.size(); ++k)
            EXPECT_EQ(u[k], kinked && k == 3) << k;
        for (bool flag : t.state().m_iso.discon[1])
            EXPECT_FALSE(flag);
    }
}

TEST(Ffstess_state, fitting_to_a_range)
{
    auto object = TESTING::plane(1, 1);
    struct Case {
        const char* name;
        bool trimmed;
        double lo, hi;
        std::vector<double> expected;
    } cases[] = {
        // isos 0, 1/3, 2/3, 1
        {"untrimmed, border between isos", false, 0.2, 0.9, {0.2, 1.0 / 3, 2.0 / 3, 0.9}},
        {"untrimmed, border just below an iso", false, 1.0 / 3 - 1e-10, 1.0, {1.0 / 3 - 1e-10, 2.0 / 3, 1.0}},
        {"untrimmed, the whole range", false, 0, 1, {0, 1.0 / 3, 2.0 / 3, 1}},
        {"trimmed, isos inside", true, -1, 2, {-2, 0, 1.0 / 3, 2.0 / 3, 1, 3}},
        {"trimmed, several isos beyond", true, 0.4, 0.5, {1.0 / 3, 2.0 / 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SCENE::Object_tri mesh;
        // The state intersects the range with the surface's; set it afterwards for the
        // trimmed cases that reach beyond.
        Ffs_parm_tessellator t(&mesh, *object, nullptr, 0, DB::Tag(), parametric(1, 1),
                               box(c.lo, c.lo, c.hi, c.hi), false);
        t.state().m_range = box(c.lo, c.lo, c.hi, c.hi);
        t.state().create_iso();
        t.state().adjust_face_range(c.trimmed);
        const std::vector<double>& u = t.state().m_iso.iso[0];
        ASSERT_EQ(u.size(), c.expected.size());
        for (size_t k = 0; k < u.size(); ++k)
            EXPECT_NEAR(u[k], c.expected[k], 1e-15) << k;
        EXPECT_EQ(t.state().m_iso.discon[0].size(), u.size());
    }
    // The empty box leaves an untrimmed surface without isos, so nothing is emitted.
    SCENE::Object_tri mesh;
    Ffs_parm_tessellator t(&mesh, *object, nullptr, 0, DB::Tag(), parametric(1, 1), empty_range(), false);
    t.run();
    EXPECT_EQ(mesh.get_tri_count(), 0u);
    EXPECT_EQ(mesh.get_vector_count(), 0u);
}

TEST(Ffstess_grid, regular_grid_always_ends_at_the_range_border)
{
    auto object = TESTING::plane(1, 1);
    struct Case {
        float constant;
        std::vector<double> expected;
    } cases[] = {
        {2, {0, 0.5, 1}},
        {2.5f, {0, 0.4, 0.8, 1}}, // no strip left uncovered
        {0, {0, 1}},              // one cell
        {1, {0, 1}},
        {-1, {}},
        {std::nanf(""), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.constant);
        SCENE::Object_tri mesh;
        Ffs_parm_tessellator t(&mesh, *object, nullptr, 0, DB::Tag(), parametric(c.constant, c.constant),
                               box(0, 0, 1, 1), true);
        t.state().subdiv_iso_grid();
        const std::vector<double>& u = t.state().m_iso.iso[0];
        ASSERT_EQ(u.size(), c.expected.size());
        for (size_t k = 0; k < u.size(); ++k)
            EXPECT_NEAR(u[k], c.expected[k], 1e-15);
        if (!u.empty()) {
            EXPECT_EQ(u.back(), 1.0);
        }
        t.state().tessellate();
        EXPECT_NEAR(area_uv(mesh), c.expected.empty() ? 0.0 : 1.0, 1e-6) << "covers the range";
    }
}

TEST(Ffstess_grid, one_cell_gives_two_counter_clockwise_triangles)
{
    auto object = TESTING::plane(1, 1);
    SCENE::Object_tri mesh;
    Ffs_parm_tessellator t(&mesh, *object, nullptr, 0, DB::Tag(), parametric(1, 1), box(0, 0, 1, 1), true);
    t.run();
    EXPECT_EQ(mesh.get_corners(), (std::vector<uint32_t>{0, 3, 2, 0, 1, 3}));
    EXPECT_NEAR(area_uv(mesh), 1.0, 1e-12);
    const float* n = normals_of(mesh);
    ASSERT_NE(n, nullptr);
    for (uint32_t k = 0; k < 4; ++k)
        EXPECT_FLOAT_EQ(n[3 * k + 2], 1.0f);
    const ATTR::Attribute* d = mesh.get_attributes().lookup(SCENE::ATTR_OBJ_DERIVS);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->get_arraysize(), 2u);
    EXPECT_EQ(d->get_listsize(), 4u);
}

TEST(Ffstess_grid, sphere_vertices_lie_on_it_with_outward_normals_and_no_pole_slivers)
{
    const double r = 1.5;
    auto object = TESTING::sphere(r);
    SCENE::Object_tri mesh;
    Ffs_parm_tessellator t(&mesh, *object, nullptr, 0, DB::Tag(), parametric(3, 3), box(0, 0, 1, 1), false);
    t.run();
    ASSERT_GT(mesh.get_tri_count(), 100u);
    const float* n = normals_of(mesh);
    ASSERT_NE(n, nullptr);
    const std::set<uint32_t> used(mesh.get_corners().begin(), mesh.get_corners().end());
    for (uint32_t k = 0; k < mesh.get_vector_count(); ++k) {
        const auto& p = mesh.get_vectors()[k];
        const double len = std::sqrt(double(p.x) * p.x + double(p.y) * p.y + double(p.z) * p.z);
        EXPECT_NEAR(len, r, 1e-5) << k;
        // Every vertex of a pole that a triangle uses has the normal of the whole fan, along z.
        if (used.count(k)) {
            EXPECT_NEAR(n[3 * k] * p.x + n[3 * k + 1] * p.y + n[3 * k + 2] * p.z, r, 1e-4) << k;
        }
    }
    // 25 x 13 grid vertices (6 lines per span of degree 2); the redirected border triangles
    // use one vertex of the north pole and two of the south pole (the last cell of the bottom
    // row keeps its own corner).
    ASSERT_EQ(mesh.get_vector_count(), 25u * 13u);
    EXPECT_EQ(used.size(), 25u * 13u - 24 - 23);
    // The angular step bounds the chord deviation: midpoints of edges stay within
    // r (1 - cos(step / 2)) of the sphere, step pi / 12 along either iso, a diagonal sqrt(2)
    // times that, and the rational quarter arcs run up to a quarter faster than uniform.
    const double pi = std::acos(-1.0);
    const double bound = r * (1 - std::cos(1.25 * std::sqrt(2.0) * pi / 12 / 2));
    for (uint32_t tri = 0; tri < mesh.get_tri_count(); ++tri) {
        const uint32_t* c = mesh.get_corners().data() + 3 * tri;
        const auto& a = mesh.get_vectors()[c[0]];
        const auto& b = mesh.get_vectors()[c[1]];
        const auto& d = mesh.get_vectors()[c[2]];
        const double ux = double(b.x) - a.x, uy = double(b.y) - a.y, uz = double(b.z) - a.z;
        const double vx = double(d.x) - a.x, vy = double(d.y) - a.y, vz = double(d.z) - a.z;
        const double cross = std::sqrt(std::pow(uy * vz - uz * vy, 2) + std::pow(uz * vx - ux * vz, 2) +
                                       std::pow(ux * vy - uy * vx, 2));
        EXPECT_GT(cross, 1e-9) << "no zero-area triangle at a pole, triangle " << tri;
        const double mx = (a.x + b.x) / 2.0, my = (a.y + b.y) / 2.0, mz = (a.z + b.z) / 2.0;
        EXPECT_LT(r - std::sqrt(mx * mx + my * my + mz * mz), bound);
    }
}

TEST(Ffstess_grid, c1_discontinuities_get_vertex_copies_with_their_own_normals)
{
    // A roof: both spans plane, kinked along the middle u iso; with kinked_v also along v.
    for (bool both : {false, true}) {
        SCOPED_TRACE(both);
        auto object = TESTING::bicubic(2, 2, [both](uint32_t i, uint32_t j) {
            float z = i > 3 ? float(i - 3) * 0.2f : 0.0f;
            if (both && j > 3)
                z += float(j - 3) * 0.3f;
            return z;
        });
        SCENE::Object_tri mesh;
        Ffs_parm_tessellator t(&mesh, *object, nullptr, 0, DB::Tag(), parametric(1.0f / 3, 1.0f / 3),
                               box(0, 0, 1, 1), false);
        LOG::TESTING::Log_capture log(0xFFF);
        t.run();
        // 3 x 3 grid vertices; the middle u iso is flagged (and the middle v iso).
        // One copy on each flagged iso, three where both meet.
        const uint32_t copies = both ? 3 + 1 + 1 + 1 + 1 : 3;
        EXPECT_EQ(mesh.get_vector_count(), 9u + copies);
        EXPECT_NE(log.all_text().find(std::to_string(copies) + " C1-discontinuities"), std::string::npos)
            << log.all_text();
        // The four cells around the centre vertex (1, 1) name it differently when both flags
        // are set; left and right cells never share a vertex on the middle u iso.
        std::set<uint32_t> centre;
        std::set<uint32_t> left, right;
        for (uint32_t tri = 0; tri < mesh.get_tri_count(); ++tri)
            for (int k = 0; k < 3; ++k) {
                const uint32_t v = mesh.get_corners()[3 * tri + k];
                const auto& p = mesh.get_vectors()[v];
                if (std::fabs(p.x - 0.5f) > 1e-6f)
                    continue;
                // Triangles left of the iso have their centroid at u < 0.5.
                double cu = 0;
                for (int q = 0; q < 3; ++q)
                    cu += mesh.get_vectors()[mesh.get_corners()[3 * tri + q]].x / 3.0;
                (cu < 0.5 ? left : right).insert(v);
                if (std::fabs(p.y - 0.5f) < 1e-6f)
                    centre.insert(v);
            }
        for (uint32_t v : left)
            EXPECT_EQ(right.count(v), 0u) << v;
        EXPECT_EQ(centre.size(), both ? 4u : 2u);
        // Normals of a copy follow its own side of the roof.
        const float* n = normals_of(mesh);
        ASSERT_NE(n, nullptr);
        for (uint32_t v : left)
            EXPECT_NEAR(n[3 * v + 0], 0.0f, 1e-5f) << "flat left half";
        for (uint32_t v : right)
            EXPECT_LT(n[3 * v + 0], -0.1f) << "rising right half";
    }
}

TEST(Ffstess_grid, materials_follow_the_object_attribute)
{
    for (bool with : {false, true}) {
        auto object = TESTING::plane(2, 1);
        object->edit_surfaces().push_back(object->get_surfaces()[0]);
        if (with) {
            auto* runs = new ATTR::Rle_uint_array;
            runs->push_back(4, 1);
            runs->push_back(9, 1);
            ATTR::Attribute_ptr materials(new SCENE::Attribute_object(
                SCENE::ATTR_OBJ_MATERIAL_INDEX, ATTR::TYPE_RLE_UINT_PTR, 1, 1, SCENE::OBJ_PER_OBJECT));
            std::memcpy(materials->set_values(0), &runs, sizeof runs);
            object->get_attributes().attach(materials);
        }
        SCENE::Object_tri mesh;
        Ffs_parm_tessellator(&mesh, *object, nullptr, 1, DB::Tag(), parametric(1, 1), box(0, 0, 1, 1), false)
            .run();
        const ATTR::Attribute* a = mesh.get_attributes().lookup(SCENE::ATTR_OBJ_MATERIAL_INDEX);
        ASSERT_EQ(a != nullptr, with);
        if (!with)
            continue;
        const ATTR::Rle_uint_array* runs = nullptr;
        std::memcpy(&runs, a->get_values(0), sizeof runs);
        EXPECT_EQ(runs->size(), mesh.get_tri_count());
        EXPECT_EQ((*runs)[0], 9u);
        EXPECT_EQ((*runs)[mesh.get_tri_count() - 1], 9u);
    }
}

TEST(Ffstess_grid, huge_constants_are_thinned_with_a_warning_not_overflowed)
{
    auto object = TESTING::plane(3, 3);
    for (bool grid : {false, true}) {
        SCOPED_TRACE(grid);
        SCENE::Object_tri mesh;
        LOG::TESTING::Log_capture log(0xFFF);
        Ffs_parm_tessellator t(&mesh, *object, nullptr, 0, DB::Tag(), parametric(3e9f, 1e30f),
                               box(0, 0, 1, 1), grid);
        t.run();
        EXPECT_NE(log.all_text().find("thinned"), std::string::npos) << log.all_text();
        EXPECT_LE(uint64_t(mesh.get_vector_count()), MAX_GRID_VERTICES + 2 * MAX_ISO_LINES);
        EXPECT_NEAR(area_uv(mesh), 1.0, 1e-4);
    }
}

TEST(Ffstess_grid, split_ranges_cover_the_surface_once)
{
    auto object = TESTING::bicubic(2, 2, [](uint32_t i, uint32_t j) { return float((i * 7 + j * 3) % 5) * 0.1f; });
    double whole = 0, parts = 0;
    {
        SCENE::Object_tri mesh;
        Ffs_parm_tessellator(&mesh, *object, nullptr, 0, DB::Tag(), parametric(2, 2), box(0, 0, 1, 1), false).run();
        whole = mesh.get_tri_count();
    }
    const Bbox2d halves[4] = {box(0, 0, 0.5, 0.5), box(0.5, 0, 1, 0.5), box(0, 0.5, 0.5, 1), box(0.5, 0.5, 1, 1)};
    for (const Bbox2d& half : halves) {
        SCENE::Object_tri mesh;
        Ffs_parm_tessellator(&mesh, *object, nullptr, 0, DB::Tag(), parametric(2, 2), half, false).run();
        parts += mesh.get_tri_count();
        for (const auto& p : mesh.get_vectors()) {
            EXPECT_GE(p.x, half.min.x - 1e-6);
            EXPECT_LE(p.x, half.max.x + 1e-6);
        }
    }
    EXPECT_EQ(parts, whole);
}

TEST(Ffstess_grid, grid_mode_keeps_the_cells_inside_the_exact_trimming_curves)
{
    // A unit square trimmed by a circle of radius 0.3 about its centre: one rational
    // quadratic Bezier curve of four quarter segments.
    auto object = TESTING::plane(1, 1);
    const double h = std::sqrt(0.5), c = 0.5, r = 0.3;
    const double xy[9][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}};
    SCENE::Curve curve;
    curve.basis = SCENE::Basis(SCENE::BASIS_BEZIER, true, 2);
    curve.param_index = uint32_t(object->get_parameters().size());
    curve.param_count = 5;
    curve.ctl_count = 9;
    curve.max = 1;
    for (double k : {0.0, 0.25, 0.5, 0.75, 1.0})
        object->edit_parameters().push_back(k);
    for (int i = 0; i < 9; ++i) {
        const double w = i % 2 ? h : 1.0;
        object->edit_curve_points().push_back(Vector2d((c + r * xy[i][0]) * w, (c + r * xy[i][1]) * w));
        object->edit_curve_weights().push_back(w);
    }
    object->edit_curves().push_back(curve);
    object->edit_surfaces()[0].curve_count = 1;
    SCENE::Object_tri mesh;
    Ffs_parm_tessellator(&mesh, *object, nullptr, 0, DB::Tag(), parametric(16, 16), box(0, 0, 1, 1), true).run();
    ASSERT_GT(mesh.get_tri_count(), 0u);
    const double pi = std::acos(-1.0);
    EXPECT_NEAR(area_uv(mesh), pi * r * r, 0.03);
    for (uint32_t t = 0; t < mesh.get_tri_count(); ++t) {
        double cu = 0, cv = 0;
        for (int k = 0; k < 3; ++k) {
            cu += mesh.get_vectors()[mesh.get_corners()[3 * t + k]].x / 3.0;
            cv += mesh.get_vectors()[mesh.get_corners()[3 * t + k]].y / 3.0;
        }
        EXPECT_LT(std::hypot(cu - c, cv - c), r + 1.0 / 16) << t;
    }
}

TEST(Ffstess_grid, the_inside_test_counts_any_number_of_curves)
{
    // A square trim loop of four lines around [0.25, 0.75]^2, then 600 tiny closed loops far
    // from every cell centre: more curves than a fixed set of marks could hold.
    auto object = TESTING::plane(1, 1);
    auto line = [&](double u0, double v0, double u1, double v1) {
        SCENE::Curve c;
        c.type = object->get_curves().empty() ? 0 : 2;
        c.basis = SCENE::Basis(SCENE::BASIS_BEZIER, false, 1);
        c.param_index = 4;
        c.param_count = 2;
        c.ctl_index = uint32_t(object->get_curve_points().size());
        c.ctl_count = 2;
        c.max = 1;
        object->edit_curve_points().push_back(Vector2d(u0, v0));
        object->edit_curve_points().push_back(Vector2d(u1, v1));
        object->edit_curves().push_back(c);
    };
    object->edit_parameters().push_back(0);
    object->edit_parameters().push_back(1);
    line(0.25, 0.25, 0.75, 0.25);
    line(0.75, 0.25, 0.75, 0.75);
    line(0.75, 0.75, 0.25, 0.75);
    line(0.25, 0.75, 0.25, 0.25);
    for (int k = 0; k < 300; ++k) {
        const double v = 0.001 + k * 1e-6;
        line(0.001, v, 0.002, v + 1e-7);
        line(0.002, v + 1e-7, 0.001, v);
    }
    object->edit_surfaces()[0].curve_count = uint32_t(object->get_curves().size());
    SCENE::Object_tri mesh;
    Ffs_parm_tessellator(&mesh, *object, nullptr, 0, DB::Tag(), parametric(8, 8), box(0, 0, 1, 1), true).run();
    EXPECT_NEAR(area_uv(mesh), 0.25, 1e-6) << "the cells of the square, 4 x 4 of 8 x 8";
}

TEST(Ffstess_grid, surfaces_that_do_not_fit_their_object_are_refused_with_a_warning)
{
    struct Case {
        const char* name;
        void (*spoil)(SCENE::Object_ffs*);
    } cases[] = {
        {"control points beyond", [](SCENE::Object_ffs* o) { o->edit_surfaces()[0].ctl_index = 5; }},
        {"NaN parameter", [](SCENE::Object_ffs* o) { o->edit_parameters()[1] = std::nan(""); }},
        {"decreasing parameters", [](SCENE::Object_ffs* o) { o->edit_parameters()[1] = -1; }},
        {"B-spline basis", [](SCENE::Object_ffs* o) { o->edit_surfaces()[0].basis_u.type = SCENE::BASIS_BSPLINE; }},
        {"curves beyond", [](SCENE::Object_ffs* o) { o->edit_surfaces()[0].curve_count = 3; }},
        {"no such surface", [](SCENE::Object_ffs* o) { o->edit_surfaces().clear(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto object = TESTING::plane(2, 2);
        c.spoil(object.get());
        SCENE::Object_tri mesh;
        LOG::TESTING::Log_capture log(0xFFF);
        Ffs_parm_tessellator(&mesh, *object, nullptr, 0, DB::Tag(), parametric(1, 1), box(0, 0, 1, 1), false).run();
        EXPECT_EQ(mesh.get_tri_count(), 0u);
        EXPECT_NE(log.all_text().find("cannot be tessellated"), std::string::npos) << log.all_text();
    }
}

} // namespace
} // namespace FFSTESS
} // namespace QV
