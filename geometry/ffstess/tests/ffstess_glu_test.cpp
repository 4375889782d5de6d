// The parametric grid against GLU's NURBS tessellator at the same sampling: GLU, asked for
// GLU_DOMAIN_DISTANCE steps that match our lines per span, must put its vertices where ours
// are, and ours where its are.
#include "geometry/ffstess/ffstess_tess.h"
#include "geometry/ffstess/tests/ffstess_fixtures.h"

#include <GL/glu.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace QV {
namespace FFSTESS {
namespace {

// The callbacks receive no pointer to user data, so they leave their results in globals. Both must
// be reset before each GLU run, or vertices and errors of an earlier run would be counted again.
std::vector<float> g_positions;
// Three floats are copied per vertex, for the sphere's four-component net too, since the
// comparison is between plain positions.
void on_vertex(GLfloat* v) { g_positions.insert(g_positions.end(), v, v + 3); }
GLenum g_error = 0;
void on_error(GLenum error) { g_error = error; }

// GLU's vertices of the Bezier net of surface 0 as a B-spline with knots of multiplicity 3.
std::vector<float> glu_vertices(const SCENE::Object_ffs& object, uint32_t spans, int lines_per_span)
{
    // Inner knots of multiplicity 3 make a cubic B-spline's control points the same as its Bezier
    // points, so the net is passed on unchanged. Two spans give 4 + 3 + 4 = 11 knots for 7 points,
    // the points plus the order 4.
    std::vector<float> knots = {0, 0, 0, 0};
    for (uint32_t s = 1; s < spans; ++s)
        for (int k = 0; k < 3; ++k)
            knots.push_back(float(s) / float(spans));
    for (int k = 0; k < 4; ++k)
        knots.push_back(1);
    std::vector<float> points;
    for (const auto& p : object.get_vectors()) {
        points.push_back(p.x);
        points.push_back(p.y);
        points.push_back(p.z);
    }
    // One knot vector and one n serve both directions, so the object must have the same number of
    // spans in u and v.
    const GLint n = GLint(3 * spans + 1);
    g_positions.clear();
    g_error = 0;
    GLUnurbs* nurbs = gluNewNurbsRenderer();
    // In this mode GLU hands the tessellated primitives to the callbacks instead of drawing them.
    gluNurbsProperty(nurbs, GLU_NURBS_MODE, GLU_NURBS_TESSELLATOR);
    // With GL_TRUE GLU would fetch the matrices and viewport from the current GL context, and the
    // test creates none.
    gluNurbsProperty(nurbs, GLU_AUTO_LOAD_MATRIX, GL_FALSE);
    gluNurbsProperty(nurbs, GLU_SAMPLING_METHOD, GLU_DOMAIN_DISTANCE);
    // The step property counts samples per unit of parameter, not per span. Four spans over [0, 1]
    // at 8 lines each need 32, which gives 32 * 1/4 = 8 in each span.
    gluNurbsProperty(nurbs, GLU_U_STEP, float(lines_per_span * int(spans)));
    gluNurbsProperty(nurbs, GLU_V_STEP, float(lines_per_span * int(spans)));
    gluNurbsCallback(nurbs, GLU_NURBS_VERTEX, reinterpret_cast<_GLUfuncptr>(&on_vertex));
    gluNurbsCallback(nurbs, GLU_NURBS_ERROR, reinterpret_cast<_GLUfuncptr>(&on_error));
    gluBeginSurface(nurbs);
    // The strides count floats: 3 to the next point in u and 3 * n to the next row in v. The two
    // 4s are orders, degree plus one.
    gluNurbsSurface(nurbs, GLint(knots.size()), knots.data(), GLint(knots.size()), knots.data(), 3,
                    3 * n, points.data(), 4, 4, GL_MAP2_VERTEX_3);
    gluEndSurface(nurbs);
    gluDeleteNurbsRenderer(nurbs);
    return g_positions;
}

TEST(Ffstess_glu, untrimmed_bicubic_grid_has_glu_vertices)
{
    std::mt19937 random(37103);
    std::uniform_real_distribution<float> height(-0.5f, 0.5f);
    // Spans of dyadic length: GLU counts its steps per span from float knots, and 1/3 of 24
    // steps rounds up to 9.
    for (uint32_t spans : {1u, 2u, 4u}) {
        SCOPED_TRACE(spans);
        auto object = TESTING::bicubic(spans, spans, [&](uint32_t, uint32_t) { return height(random); });
        SCENE::Object_tri mesh;
        SCENE::Approx approx;
        // The constant is multiplied by the degree to give lines per span: 8/3 * 3 = 8 here, and 4
        // * 2 = 8 for the quadratic sphere below.
        approx.const_u = approx.const_v = 8.0f / 3; // 8 lines per bicubic span
        Ffs_parm_tessellator(&mesh, *object, nullptr, 0, DB::Tag(), GAPLIB::Approx_evaluator(approx),
                             Bbox2d(Vector2d(0, 0), Vector2d(1, 1)), false)
            .run();
        // Random heights kink the net at span borders, whose vertices get copies (at the same
        // places).
        ASSERT_GE(mesh.get_vector_count(), (8 * spans + 1) * (8 * spans + 1));
        const std::vector<float> glu = glu_vertices(*object, spans, 8);
        ASSERT_EQ(g_error, 0u) << gluErrorString(g_error);
        ASSERT_GT(glu.size(), 0u);
        // The distance is the sum of the coordinate differences, which is never less than the
        // straight-line distance, so the bound holds for that as well. An empty list yields 1e30
        // and fails.
        auto nearest = [](const float* p, const float* list, size_t n) {
            double best = 1e30;
            for (size_t k = 0; k < n; ++k) {
                const double d = std::fabs(double(p[0]) - list[3 * k]) +
                                 std::fabs(double(p[1]) - list[3 * k + 1]) +
                                 std::fabs(double(p[2]) - list[3 * k + 2]);
                best = std::min(best, d);
            }
            return best;
        };
        std::vector<float> ours;
        for (const auto& p : mesh.get_vectors()) {
            ours.push_back(p.x);
            ours.push_back(p.y);
            ours.push_back(p.z);
        }
        // Both directions are needed: this loop finds GLU vertices that our mesh lacks, the next
        // one finds vertices of ours that GLU does not have. Counts are not compared, as GLU
        // repeats a vertex for each primitive that uses it.
        for (size_t k = 0; k < glu.size() / 3; ++k)
            EXPECT_LT(nearest(&glu[3 * k], ours.data(), ours.size() / 3), 3e-5) << "GLU vertex " << k;
        for (size_t k = 0; k < ours.size() / 3; ++k)
            EXPECT_LT(nearest(&ours[3 * k], glu.data(), glu.size() / 3), 3e-5) << "our vertex " << k;
    }
}

TEST(Ffstess_glu, rational_sphere_grid_has_glu_vertices)
{
    // The NURBS sphere as GLU takes it (homogeneous control points), and its Bezier form at
    // 8 lines per span: spans of 1/4 in u and 1/2 in v.
    const float h = std::sqrt(0.5f);
    std::vector<float> ku = {0, 0, 0, 0.25f, 0.25f, 0.5f, 0.5f, 0.75f, 0.75f, 1, 1, 1};
    std::vector<float> kv = {0, 0, 0, 0.5f, 0.5f, 1, 1, 1};
    const float xy[9][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}};
    const float rz[5][2] = {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}};
    std::vector<float> net;
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 9; ++i) {
            // The weight is the product of the circle's and the half circle's, so where i and j
            // are both odd it is h * h = 0.5.
            const float w = (i % 2 ? h : 1.0f) * (j % 2 ? h : 1.0f);
            // GL_MAP2_VERTEX_4 takes homogeneous points, so x, y and z go in already multiplied by
            // w.
            net.push_back(xy[i][0] * rz[j][0] * w);
            net.push_back(xy[i][1] * rz[j][0] * w);
            net.push_back(rz[j][1] * w);
            net.push_back(w);
        }
    g_positions.clear();
    g_error = 0;
    GLUnurbs* nurbs = gluNewNurbsRenderer();
    gluNurbsProperty(nurbs, GLU_NURBS_MODE, GLU_NURBS_TESSELLATOR);
    gluNurbsProperty(nurbs, GLU_AUTO_LOAD_MATRIX, GL_FALSE);
    gluNurbsProperty(nurbs, GLU_SAMPLING_METHOD, GLU_DOMAIN_DISTANCE);
    // Spans are 1/4 long in u and 1/2 in v, so 32 and 16 steps per unit both come to 8 per span.
    gluNurbsProperty(nurbs, GLU_U_STEP, 32);
    gluNurbsProperty(nurbs, GLU_V_STEP, 16);
    gluNurbsCallback(nurbs, GLU_NURBS_VERTEX, reinterpret_cast<_GLUfuncptr>(&on_vertex));
    gluNurbsCallback(nurbs, GLU_NURBS_ERROR, reinterpret_cast<_GLUfuncptr>(&on_error));
    gluBeginSurface(nurbs);
    // A point has four floats and a row nine points, hence the strides 4 and 36. The order is 3
    // for degree 2.
    gluNurbsSurface(nurbs, GLint(ku.size()), ku.data(), GLint(kv.size()), kv.data(), 4, 4 * 9, net.data(), 3,
                    3, GL_MAP2_VERTEX_4);
    gluEndSurface(nurbs);
    gluDeleteNurbsRenderer(nurbs);
    ASSERT_EQ(g_error, 0u) << gluErrorString(g_error);
    const std::vector<float> glu = g_positions;
    ASSERT_GT(glu.size(), 0u);

    auto object = TESTING::sphere(1.0);
    SCENE::Object_tri mesh;
    SCENE::Approx approx;
    approx.const_u = approx.const_v = 4; // 8 lines per quadratic span
    Ffs_parm_tessellator(&mesh, *object, nullptr, 0, DB::Tag(), GAPLIB::Approx_evaluator(approx),
                         Bbox2d(Vector2d(0, 0), Vector2d(1, 1)), false)
        .run();
    // 4 * 8 + 1 = 33 columns and 2 * 8 + 1 = 17 rows. The count is exact: the seam and the poles
    // keep a vertex for each grid position although the places coincide, and no span border adds
    // copies.
    ASSERT_EQ(mesh.get_vector_count(), 33u * 17u);
    auto nearest = [&](const float* p) {
        double best = 1e30;
        for (const auto& q : mesh.get_vectors())
            best = std::min(best, std::fabs(double(p[0]) - q.x) + std::fabs(double(p[1]) - q.y) +
                                      std::fabs(double(p[2]) - q.z));
        return best;
    };
    for (size_t k = 0; k < glu.size() / 3; ++k)
        EXPECT_LT(nearest(&glu[3 * k]), 1e-5) << "GLU vertex " << k;
    // This is the reverse search, which would expose a vertex of ours lying between GLU's sample
    // positions.
    for (uint32_t k = 0; k < mesh.get_vector_count(); ++k) {
        const auto& p = mesh.get_vectors()[k];
        double best = 1e30;
        for (size_t g = 0; g < glu.size() / 3; ++g)
            best = std::min(best, std::fabs(double(p.x) - glu[3 * g]) + std::fabs(double(p.y) - glu[3 * g + 1]) +
                                      std::fabs(double(p.z) - glu[3 * g + 2]));
        EXPECT_LT(best, 1e-5) << "our vertex " << k;
    }
}

} // namespace
} // namespace FFSTESS
} // namespace QV
