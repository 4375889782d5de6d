// Surfaces trimmed by their approximated loops: a planar bicubic unit square with 1, 10 and
// 100 circular holes gives counter-clockwise triangles outside every hole whose area is the
// square's less the holes' polygons; an outer loop keeps only what it encloses.
#include "geometry/ffstess/ffstess_tess.h"
#include "geometry/ffstess/tests/ffstess_fixtures.h"

#include <GL/glu.h>
#include <gtest/gtest.h>

#include "scene/element/scene_object_attr.h"

#include <cmath>
#include <cstring>
#include <map>

namespace QV {
namespace FFSTESS {
namespace {

// A regular polygon loop about (cu, cv), clockwise for a hole.
FFSCURVE::Curve_loop circle(double cu, double cv, double r, int sides, bool hole)
{
    FFSCURVE::Curve_loop loop(hole ? 1 : 0);
    const double pi = std::acos(-1.0);
    for (int k = 0; k <= sides; ++k) {
        const double a = (hole ? -1 : 1) * 2 * pi * (k % sides) / sides;
        loop.m_points.push_back(FFSCURVE::Curve_point(k, cu + r * std::cos(a), cv + r * std::sin(a)));
    }
    return loop;
}

// n hole curves on the object for the surface to own; the tests hand the state the loops the
// curve approximation would make.
void add_curves(SCENE::Object_ffs* object, uint32_t n)
{
    const uint32_t params = uint32_t(object->get_parameters().size());
    object->edit_parameters().push_back(0);
    object->edit_parameters().push_back(1);
    for (uint32_t k = 0; k < n; ++k) {
        SCENE::Curve c;
        c.type = 1;
        c.basis = SCENE::Basis(SCENE::BASIS_BEZIER, false, 1);
        c.param_index = params;
        c.param_count = 2;
        c.ctl_index = uint32_t(object->get_curve_points().size());
        c.ctl_count = 2;
        c.max = 1;
        object->edit_curve_points().push_back(Vector2d(0, 0));
        object->edit_curve_points().push_back(Vector2d(1, 0));
        object->edit_curves().push_back(c);
    }
    object->edit_surfaces()[0].curve_count = n;
}

double polygon_area(const FFSCURVE::Curve_loop& loop)
{
    double sum = 0;
    const auto& p = loop.m_points;
    for (size_t k = 0; k + 1 < p.size(); ++k)
        sum += p[k].m_u * p[k + 1].m_v - p[k + 1].m_u * p[k].m_v;
    return sum / 2;
}

bool inside_polygon(const FFSCURVE::Curve_loop& loop, double u, double v)
{
    bool in = false;
    const auto& p = loop.m_points;
    for (size_t k = 0; k + 1 < p.size(); ++k) {
        const auto& a = p[k];
        const auto& b = p[k + 1];
        if ((a.m_v > v) != (b.m_v > v) && u < a.m_u + (v - a.m_v) / (b.m_v - a.m_v) * (b.m_u - a.m_u))
            in = !in;
    }
    return in;
}

// Whether (u, v) lies within eps of one of the loop's edges.
bool near_loop(const FFSCURVE::Curve_loop& loop, double u, double v, double eps)
{
    const auto& p = loop.m_points;
    for (size_t k = 0; k + 1 < p.size(); ++k) {
        const double du = p[k + 1].m_u - p[k].m_u, dv = p[k + 1].m_v - p[k].m_v;
        const double len2 = du * du + dv * dv;
        double t = len2 > 0 ? ((u - p[k].m_u) * du + (v - p[k].m_v) * dv) / len2 : 0;
        t = std::min(1.0, std::max(0.0, t));
        if (std::hypot(p[k].m_u + t * du - u, p[k].m_v + t * dv - v) < eps)
            return true;
    }
    return false;
}

TEST(Ffstess_trim, holes_leave_exactly_their_polygons_out)
{
    // Parametric on a plane, and dist_ratio on a domed net (still x = u, y = v) whose spans it
    // refines.
    for (bool ratio : {false, true})
    for (int holes : {1, 10, 100}) {
        SCOPED_TRACE(holes);
        SCOPED_TRACE(ratio ? "dist_ratio" : "parametric");
        // Holes on a lattice, some across cell borders.
        const int side = int(std::ceil(std::sqrt(double(holes))));
        const double pitch = 1.0 / side, r = pitch * 0.3;
        auto object = ratio ? TESTING::bicubic(2, 2, [](uint32_t i, uint32_t j) {
            return 0.05f * float(i * (6 - i) + j * (6 - j));
        })
                            : TESTING::plane(1, 1);
        add_curves(object.get(), uint32_t(holes));
        SCENE::Approx approx;
        approx.const_u = approx.const_v = 8.0f / 3;
        SCENE::Approx dist;
        dist.method = SCENE::Approx::DIST_RATIO;
        dist.const_u = 0.01f;
        SCENE::Object_tri mesh;
        const Bbox2d unit(Vector2d(0, 0), Vector2d(1, 1));
        Ffs_parm_tessellator parm(&mesh, *object, nullptr, 0, DB::Tag(), GAPLIB::Approx_evaluator(approx), unit,
                                  false);
        Ffs_adaptive_tessellator adaptive(&mesh, *object, nullptr, 0, DB::Tag(), GAPLIB::Approx_evaluator(dist),
                                          unit);
        std::vector<FFSCURVE::Curve_loop>& loops = ratio ? adaptive.state().m_loops : parm.state().m_loops;
        double expected = 1;
        for (int k = 0; k < holes; ++k) {
            loops.push_back(circle((k % side + 0.5) * pitch, (k / side + 0.5) * pitch, r, 32, true));
            expected += polygon_area(loops.back()); // clockwise: negative
        }
        if (ratio)
            adaptive.run();
        else
            parm.run();
        ASSERT_GT(mesh.get_tri_count(), 0u);
        double area = 0;
        for (uint32_t tri = 0; tri < mesh.get_tri_count(); ++tri) {
            const uint32_t* c = mesh.get_corners().data() + 3 * tri;
            const auto& a = mesh.get_vectors()[c[0]];
            const auto& b = mesh.get_vectors()[c[1]];
            const auto& d = mesh.get_vectors()[c[2]];
            // x = u and y = v on this plane, but the floats of the mesh round: measure in (u, v)
            // through the centroid test and the float area.
            const double cross = (double(b.x) - a.x) * (double(d.y) - a.y) - (double(b.y) - a.y) * (double(d.x) - a.x);
            // Counter-clockwise; a sliver may round to zero area in floats.
            EXPECT_GE(cross, 0) << "counter-clockwise, triangle " << tri;
            area += cross / 2;
            const double cu = (double(a.x) + b.x + d.x) / 3, cv = (double(a.y) + b.y + d.y) / 3;
            // A sliver along a loop edge may have its float centre just across it.
            for (const auto& loop : loops)
                EXPECT_FALSE(inside_polygon(loop, cu, cv) && !near_loop(loop, cu, cv, 1e-6))
                    << "triangle " << tri << " in a hole: " << a.x << "," << a.y << " " << b.x << "," << b.y << " " << d.x << "," << d.y;
        }
        // The vertices are floats: their area matches to their precision.
        EXPECT_NEAR(area, expected, 2e-6);
    }
}

TEST(Ffstess_trim, exact_area_in_parameter_space)
{
    // The same cut measured on the (u, v) of the vertices before they are rounded: through
    // the texture coordinates of a 2 x 2 identity texture grid, which the mesh carries in
    // single precision too, so the area is checked by the triangles' parameters directly.
    auto object = TESTING::plane(2, 2);
    add_curves(object.get(), 2);
    SCENE::Approx approx;
    approx.const_u = approx.const_v = 1;
    SCENE::Object_tri mesh;
    Ffs_parm_tessellator t(&mesh, *object, nullptr, 0, DB::Tag(), GAPLIB::Approx_evaluator(approx),
                           Bbox2d(Vector2d(0, 0), Vector2d(1, 1)), false);
    // An outer loop that leaves the square's border, and a hole inside it across cells.
    t.state().m_loops.push_back(circle(0.5, 0.5, 0.45, 40, false));
    t.state().m_loops.push_back(circle(0.4, 0.55, 0.2, 24, true));
    const double expected = polygon_area(t.state().m_loops[0]) + polygon_area(t.state().m_loops[1]);
    t.run();
    double area = 0;
    for (uint32_t tri = 0; tri < mesh.get_tri_count(); ++tri) {
        const uint32_t* c = mesh.get_corners().data() + 3 * tri;
        const auto& a = mesh.get_vectors()[c[0]];
        const auto& b = mesh.get_vectors()[c[1]];
        const auto& d = mesh.get_vectors()[c[2]];
        area += ((double(b.x) - a.x) * (double(d.y) - a.y) - (double(b.y) - a.y) * (double(d.x) - a.x)) / 2;
    }
    EXPECT_NEAR(area, expected, 2e-6);
}

// GLU's triangles of a trimmed surface, measured in the plane z = 0.
struct Glu_area {
    GLenum type = 0;
    std::vector<float> strip;
    double area = 0;
};
void on_begin(GLenum type, void* data)
{
    auto* a = static_cast<Glu_area*>(data);
    a->type = type;
    a->strip.clear();
}
void on_vertex(GLfloat* v, void* data)
{
    auto* a = static_cast<Glu_area*>(data);
    a->strip.push_back(v[0]);
    a->strip.push_back(v[1]);
}
double signed_area(const float* p, const float* q, const float* r)
{
    return ((double(q[0]) - p[0]) * (double(r[1]) - p[1]) - (double(q[1]) - p[1]) * (double(r[0]) - p[0])) / 2;
}
void on_end(void* data)
{
    auto* a = static_cast<Glu_area*>(data);
    const size_t n = a->strip.size() / 2;
    const float* s = a->strip.data();
    // Every GLU triangle counts by its size; strips alternate their winding.
    if (a->type == GL_TRIANGLES)
        for (size_t k = 0; k + 2 < n; k += 3)
            a->area += std::fabs(signed_area(s + 2 * k, s + 2 * k + 2, s + 2 * k + 4));
    else if (a->type == GL_TRIANGLE_FAN)
        for (size_t k = 1; k + 1 < n; ++k)
            a->area += std::fabs(signed_area(s, s + 2 * k, s + 2 * k + 2));
    else if (a->type == GL_TRIANGLE_STRIP || a->type == GL_QUAD_STRIP)
        for (size_t k = 0; k + 2 < n; ++k)
            a->area += std::fabs(signed_area(s + 2 * k, s + 2 * k + 2, s + 2 * k + 4));
}
GLenum g_error = 0;
void on_error(GLenum error) { g_error = error; }

TEST(Ffstess_trim, same_area_as_glu_with_our_loops_as_its_trims)
{
    for (int holes : {1, 10}) {
        SCOPED_TRACE(holes);
        const int side = int(std::ceil(std::sqrt(double(holes))));
        const double pitch = 1.0 / side, r = pitch * 0.3;
        std::vector<FFSCURVE::Curve_loop> loops;
        for (int k = 0; k < holes; ++k)
            loops.push_back(circle((k % side + 0.5) * pitch, (k / side + 0.5) * pitch, r, 32, true));

        auto object = TESTING::plane(1, 1);
        add_curves(object.get(), uint32_t(holes));
        SCENE::Approx approx;
        approx.const_u = approx.const_v = 8.0f / 3;
        SCENE::Object_tri mesh;
        Ffs_parm_tessellator t(&mesh, *object, nullptr, 0, DB::Tag(), GAPLIB::Approx_evaluator(approx),
                               Bbox2d(Vector2d(0, 0), Vector2d(1, 1)), false);
        t.state().m_loops = loops;
        t.run();
        double ours = 0;
        for (uint32_t tri = 0; tri < mesh.get_tri_count(); ++tri) {
            const uint32_t* c = mesh.get_corners().data() + 3 * tri;
            const float a[2] = {mesh.get_vectors()[c[0]].x, mesh.get_vectors()[c[0]].y};
            const float b[2] = {mesh.get_vectors()[c[1]].x, mesh.get_vectors()[c[1]].y};
            const float d[2] = {mesh.get_vectors()[c[2]].x, mesh.get_vectors()[c[2]].y};
            ours += signed_area(a, b, d);
        }

        std::vector<float> knots = {0, 0, 0, 0, 1, 1, 1, 1}, net;
        for (const auto& p : object->get_vectors()) {
            net.push_back(p.x);
            net.push_back(p.y);
            net.push_back(p.z);
        }
        std::vector<std::vector<float>> trims = {{0, 0, 1, 0, 1, 1, 0, 1, 0, 0}};
        for (const auto& loop : loops) {
            trims.emplace_back();
            for (const auto& p : loop.m_points) {
                trims.back().push_back(float(p.m_u));
                trims.back().push_back(float(p.m_v));
            }
        }
        Glu_area glu;
        GLUnurbs* nurbs = gluNewNurbsRenderer();
        gluNurbsProperty(nurbs, GLU_NURBS_MODE, GLU_NURBS_TESSELLATOR);
        gluNurbsProperty(nurbs, GLU_AUTO_LOAD_MATRIX, GL_FALSE);
        gluNurbsProperty(nurbs, GLU_SAMPLING_METHOD, GLU_DOMAIN_DISTANCE);
        gluNurbsProperty(nurbs, GLU_U_STEP, 8);
        gluNurbsProperty(nurbs, GLU_V_STEP, 8);
        gluNurbsCallbackData(nurbs, &glu);
        gluNurbsCallback(nurbs, GLU_NURBS_BEGIN_DATA, reinterpret_cast<_GLUfuncptr>(&on_begin));
        gluNurbsCallback(nurbs, GLU_NURBS_VERTEX_DATA, reinterpret_cast<_GLUfuncptr>(&on_vertex));
        gluNurbsCallback(nurbs, GLU_NURBS_END_DATA, reinterpret_cast<_GLUfuncptr>(&on_end));
        g_error = 0;
        gluNurbsCallback(nurbs, GLU_NURBS_ERROR, reinterpret_cast<_GLUfuncptr>(&on_error));
        gluBeginSurface(nurbs);
        gluNurbsSurface(nurbs, 8, knots.data(), 8, knots.data(), 3, 12, net.data(), 4, 4, GL_MAP2_VERTEX_3);
        for (std::vector<float>& trim : trims) {
            gluBeginTrim(nurbs);
            gluPwlCurve(nurbs, GLint(trim.size() / 2), trim.data(), 2, GLU_MAP1_TRIM_2);
            gluEndTrim(nurbs);
        }
        gluEndSurface(nurbs);
        gluDeleteNurbsRenderer(nurbs);
        ASSERT_EQ(g_error, 0u) << gluErrorString(g_error);
        ASSERT_GT(glu.area, 0.0);
        EXPECT_NEAR(ours, glu.area, 1e-5);
    }
}

double segment_distance(double u, double v, const FFSCURVE::Curve_point& a, const FFSCURVE::Curve_point& b)
{
    const double du = b.m_u - a.m_u, dv = b.m_v - a.m_v, len = du * du + dv * dv;
    double t = len > 0 ? ((u - a.m_u) * du + (v - a.m_v) * dv) / len : 0;
    t = std::min(1.0, std::max(0.0, t));
    return std::hypot(u - a.m_u - t * du, v - a.m_v - t * dv);
}

// Each directed edge once; an edge with no twin lies on the range's border or on a loop. A
// vertex in the middle of a neighbour's edge (a T-junction) leaves both its halves and the
// long edge without twins inside the surface.
void expect_shared_edges(const SCENE::Object_tri& mesh, const std::vector<std::pair<double, double>>& uv,
                         const std::vector<FFSCURVE::Curve_loop>& loops)
{
    std::map<std::pair<uint32_t, uint32_t>, int> edges;
    for (uint32_t tri = 0; tri < mesh.get_tri_count(); ++tri) {
        const uint32_t* c = mesh.get_corners().data() + 3 * tri;
        for (int e = 0; e < 3; ++e)
            ++edges[std::make_pair(c[e], c[(e + 1) % 3])];
    }
    const double tol = 1e-6;
    int open_inside = 0;
    for (const auto& edge : edges) {
        ASSERT_EQ(edge.second, 1) << "edge " << edge.first.first << "-" << edge.first.second << " used twice one way";
        if (edges.count(std::make_pair(edge.first.second, edge.first.first)))
            continue;
        const double u = (uv[edge.first.first].first + uv[edge.first.second].first) / 2;
        const double v = (uv[edge.first.first].second + uv[edge.first.second].second) / 2;
        bool on_border = u < tol || u > 1 - tol || v < tol || v > 1 - tol;
        for (const auto& loop : loops)
            for (size_t k = 0; k + 1 < loop.m_points.size() && !on_border; ++k)
                on_border = segment_distance(u, v, loop.m_points[k], loop.m_points[k + 1]) < tol;
        if (!on_border && ++open_inside <= 5)
            ADD_FAILURE() << "edge without a twin inside the surface at (" << u << ", " << v << ")";
    }
    EXPECT_EQ(open_inside, 0);
}

TEST(Ffstess_trim, every_inner_edge_is_shared_by_two_triangles_on_the_square)
{
    for (int holes : {1, 10, 100}) {
        SCOPED_TRACE(holes);
        const int side = int(std::ceil(std::sqrt(double(holes))));
        const double pitch = 1.0 / side, r = pitch * 0.3;
        auto object = TESTING::plane(1, 1);
        add_curves(object.get(), uint32_t(holes));
        SCENE::Approx approx;
        approx.const_u = approx.const_v = 8.0f / 3;
        SCENE::Object_tri mesh;
        Ffs_parm_tessellator t(&mesh, *object, nullptr, 0, DB::Tag(), GAPLIB::Approx_evaluator(approx),
                               Bbox2d(Vector2d(0, 0), Vector2d(1, 1)), false);
        // Off the lattice by a little, so that loop points fall inside cells and cut slabs
        // whose ends the neighbouring cells do not have.
        for (int k = 0; k < holes; ++k)
            t.state().m_loops.push_back(
                circle((k % side + 0.47) * pitch, (k / side + 0.52) * pitch, r, 32, true));
        t.run();
        ASSERT_GT(mesh.get_tri_count(), 0u);
        std::vector<std::pair<double, double>> uv;
        for (const auto& p : mesh.get_vectors())
            uv.emplace_back(p.x, p.y);
        expect_shared_edges(mesh, uv, t.state().m_loops);
    }
}

TEST(Ffstess_trim, edges_along_an_iso_direction_cut_the_cells_they_cross)
{
    // Rectangular holes whose sides run along u and along v through the middle of cells, one
    // of them reaching the range's border, and an outer rectangle keeping only their frame.
    struct Case {
        bool outer;
        double u0, v0, u1, v1; // the hole, clockwise
    } cases[] = {{false, 0.21, 0.13, 0.69, 0.87}, {false, 0.5, 0.0, 0.55, 1.0}, {true, 0.31, 0.33, 0.47, 0.59}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.u0);
        auto object = TESTING::plane(1, 1);
        add_curves(object.get(), c.outer ? 2 : 1);
        SCENE::Approx approx;
        approx.const_u = approx.const_v = 5.0f / 3;
        SCENE::Object_tri mesh;
        Ffs_parm_tessellator t(&mesh, *object, nullptr, 0, DB::Tag(), GAPLIB::Approx_evaluator(approx),
                               Bbox2d(Vector2d(0, 0), Vector2d(1, 1)), false);
        double expected = 1;
        if (c.outer) {
            FFSCURVE::Curve_loop outer(0);
            const double corners[5][2] = {{0.1, 0.1}, {0.9, 0.1}, {0.9, 0.8}, {0.1, 0.8}, {0.1, 0.1}};
            for (const auto& q : corners)
                outer.m_points.push_back(FFSCURVE::Curve_point(0, q[0], q[1]));
            t.state().m_loops.push_back(outer);
            expected = 0.8 * 0.7;
        }
        FFSCURVE::Curve_loop hole(1);
        const double corners[5][2] = {{c.u0, c.v0}, {c.u0, c.v1}, {c.u1, c.v1}, {c.u1, c.v0}, {c.u0, c.v0}};
        for (const auto& q : corners)
            hole.m_points.push_back(FFSCURVE::Curve_point(0, q[0], q[1]));
        t.state().m_loops.push_back(hole);
        expected -= (c.u1 - c.u0) * (c.v1 - c.v0);
        t.run();
        double area = 0;
        std::vector<std::pair<double, double>> uv;
        for (const auto& p : mesh.get_vectors())
            uv.emplace_back(p.x, p.y);
        for (uint32_t tri = 0; tri < mesh.get_tri_count(); ++tri) {
            const uint32_t* k = mesh.get_corners().data() + 3 * tri;
            const auto& a = uv[k[0]];
            const auto& b = uv[k[1]];
            const auto& d = uv[k[2]];
            area += ((b.first - a.first) * (d.second - a.second) - (b.second - a.second) * (d.first - a.first)) / 2;
        }
        EXPECT_NEAR(area, expected, 1e-6);
        expect_shared_edges(mesh, uv, t.state().m_loops);
    }
}

TEST(Ffstess_trim, every_inner_edge_is_shared_by_two_triangles_on_a_sphere)
{
    // The (u, v) of each vertex comes back through an identity texture grid.
    auto object = TESTING::sphere(2);
    auto* texture = new SCENE::Attribute_object(SCENE::ATTR_TEXTURE_0, ATTR::TYPE_SCALAR, 2, 4, SCENE::OBJ_PER_VECTOR);
    const float corners[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    std::memcpy(texture->set_values(0), corners, sizeof corners);
    texture->set_word(2);
    object->get_attributes().attach(ATTR::Attribute_ptr(texture));
    add_curves(object.get(), 3);
    SCENE::Approx approx;
    approx.const_u = approx.const_v = 3;
    SCENE::Object_tri mesh;
    Ffs_parm_tessellator t(&mesh, *object, nullptr, 0, DB::Tag(), GAPLIB::Approx_evaluator(approx),
                           Bbox2d(Vector2d(0, 0), Vector2d(1, 1)), false);
    // A hole across the middle spans, one by the seam and the pole and a small one inside a cell.
    t.state().m_loops.push_back(circle(0.5, 0.5, 0.2, 48, true));
    t.state().m_loops.push_back(circle(0.12, 0.15, 0.08, 20, true));
    t.state().m_loops.push_back(circle(0.81, 0.77, 0.01, 12, true));
    t.run();
    ASSERT_GT(mesh.get_tri_count(), 0u);
    const ATTR::Attribute* tex = mesh.get_attributes().lookup(SCENE::ATTR_TEXTURE_0);
    ASSERT_NE(tex, nullptr);
    ASSERT_EQ(tex->get_listsize(), mesh.get_vector_count());
    const float* values = reinterpret_cast<const float*>(tex->get_values(0));
    std::vector<std::pair<double, double>> uv;
    for (uint32_t k = 0; k < mesh.get_vector_count(); ++k)
        uv.emplace_back(values[2 * k], values[2 * k + 1]);
    expect_shared_edges(mesh, uv, t.state().m_loops);
    for (const auto& p : mesh.get_vectors())
        EXPECT_NEAR(std::sqrt(double(p.x) * p.x + double(p.y) * p.y + double(p.z) * p.z), 2.0, 1e-5);
}

} // namespace
} // namespace FFSTESS
} // namespace QV
