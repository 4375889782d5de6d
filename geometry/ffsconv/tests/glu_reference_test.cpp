// B-spline surfaces converted to Bezier patches evaluate where GLU's NURBS tessellator puts
// its vertices: a linear texture-coordinate surface carries (u, v) to each vertex, and the
// converted patches, evaluated there, must give the vertex's position.
#include "geometry/ffsconv/ffsconv.h"

#include <GL/glu.h>
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <random>
#include <vector>

namespace QV {
namespace FFSCONV {
namespace {

// Global because the callbacks registered below receive nothing but the vertex data or the error
// code. The vertex callbacks append, so the test has to clear both vectors before each
// tessellation.
std::vector<float> g_positions, g_coordinates;
void on_vertex(GLfloat* v) { g_positions.insert(g_positions.end(), v, v + 3); }
void on_coordinate(GLfloat* t) { g_coordinates.insert(g_coordinates.end(), t, t + 2); }
GLenum g_error = 0;
// Keeps the latest error code, and 0 means that none was reported.
void on_error(GLenum error) { g_error = error; }

// Greville abscissae: the control values of the linear function t on a knot vector.
std::vector<float> greville(const std::vector<float>& knots, uint32_t p, uint32_t n)
{
    // Each value is the mean of the p knots after knot i. For p = 2 and knots 0, 0, 0, 1, 1, 1 the
    // result is 0, 0.5, 1. The degree must be at least 1, and knots must reach index n - 1 + p.
    std::vector<float> g(n);
    for (uint32_t i = 0; i < n; ++i) {
        double sum = 0;
        for (uint32_t k = 1; k <= p; ++k)
            sum += knots[i + k];
        g[i] = float(sum / p);
    }
    return g;
}

// Evaluates the first surface of a converted object at (u, v) in the original knot range. Weights
// are not read, so it suits non-rational surfaces only.
std::array<double, 3> evaluate(const SCENE::Object_ffs& o, double u, double v)
{
    const SCENE::Surface& s = o.get_surfaces()[0];
    const uint32_t du = s.basis_u.degree, dv = s.basis_v.degree;
    const double* us = o.get_parameters().data() + s.param_index;
    // The v values follow directly after the u values.
    const double* vs = us + s.param_u;
    uint32_t su = 0, sv = 0;
    // Stops at the last segment at the latest, so u equal to the final value is evaluated at the
    // end of that segment and not beyond it.
    while (su + 2 < s.param_u && us[su + 1] <= u)
        ++su;
    while (sv + 2 < s.param_v && vs[sv + 1] <= v)
        ++sv;
    // Position within the segment, from 0 to 1. The values must be strictly increasing, or this
    // would divide by zero.
    const double fu = (u - us[su]) / (us[su + 1] - us[su]);
    const double fv = (v - vs[sv]) / (vs[sv + 1] - vs[sv]);
    // Neighbouring patches share a column: three values at degree 2 make two patches and (3 - 1) *
    // 2 + 1 = 5 columns, the second patch starting at column 2.
    const uint32_t cols = (s.param_u - 1) * du + 1;
    std::vector<std::array<double, 3>> column;
    for (uint32_t r = 0; r <= dv; ++r) {
        std::vector<std::array<double, 3>> row;
        for (uint32_t c = 0; c <= du; ++c) {
            const auto& p = o.get_vectors()[s.ctl_index + (sv * dv + r) * cols + su * du + c];
            row.push_back({p.x, p.y, p.z});
        }
        // De Casteljau along u reduces the row to one point, which becomes a control point for the
        // same scheme along v.
        for (size_t n = row.size(); n > 1; --n)
            for (size_t i = 0; i + 1 < n; ++i)
                for (int k = 0; k < 3; ++k)
                    row[i][k] = (1 - fu) * row[i][k] + fu * row[i + 1][k];
        column.push_back(row[0]);
    }
    for (size_t n = column.size(); n > 1; --n)
        for (size_t i = 0; i + 1 < n; ++i)
            for (int k = 0; k < 3; ++k)
                column[i][k] = (1 - fv) * column[i][k] + fv * column[i + 1][k];
    return column[0];
}

// Takes the sample positions from GLU itself: each vertex arrives with its (u, v), so the test
// needs no knowledge of how GLU divides the surface.
TEST(Ffsconv_glu, converted_bsplines_meet_glu_tessellation_vertices)
{
    std::mt19937 random(35108);
    std::uniform_real_distribution<float> coordinate(-1, 1);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        // Four successive rounds cover the pairings of degrees 2 and 3. Together with the three
        // sizes of nu, the twelve rounds meet each combination once.
        const uint32_t pu = 2 + round % 2, pv = 2 + (round / 2) % 2;
        const uint32_t nu = pu + 1 + round % 3, nv = pv + 2;
        auto knots_of = [&](uint32_t p, uint32_t n) {
            std::vector<float> k;
            float t = 0;
            for (uint32_t i = 0; i < n + p + 1; ++i) {
                // Even rounds repeat the first and the last p + 1 knots. Odd rounds grow at each
                // step, which gives an unclamped vector whose surface does not start at its corner
                // control points.
                const bool clamped_end = round % 2 == 0 && (i <= p || i > n);
                if (i > 0 && !clamped_end)
                    t += 0.25f * float(1 + random() % 3);
                k.push_back(t);
            }
            return k;
        };
        const std::vector<float> ku = knots_of(pu, nu), kv = knots_of(pv, nv);
        std::vector<float> points(size_t(nu) * nv * 3);
        for (float& c : points)
            c = coordinate(random);
        const std::vector<float> gu = greville(ku, pu, nu), gv = greville(kv, pv, nv);
        std::vector<float> coordinates(size_t(nu) * nv * 2);
        for (uint32_t j = 0; j < nv; ++j)
            for (uint32_t i = 0; i < nu; ++i) {
                // The u coordinate depends on the column alone and v on the row alone, so this
                // surface returns its own parameters at each point.
                coordinates[(j * nu + i) * 2] = gu[i];
                coordinates[(j * nu + i) * 2 + 1] = gv[j];
            }

        g_positions.clear();
        g_coordinates.clear();
        GLUnurbs* nurbs = gluNewNurbsRenderer();
        // Tessellator mode hands the vertices to the callbacks instead of drawing them.
        gluNurbsProperty(nurbs, GLU_NURBS_MODE, GLU_NURBS_TESSELLATOR);
        // Keeps GLU from fetching matrices from the GL state. Sampling by domain distance works in
        // parameter space and does not depend on a view.
        gluNurbsProperty(nurbs, GLU_AUTO_LOAD_MATRIX, GL_FALSE);
        gluNurbsProperty(nurbs, GLU_SAMPLING_METHOD, GLU_DOMAIN_DISTANCE);
        // Samples per unit of parameter length, not per surface.
        gluNurbsProperty(nurbs, GLU_U_STEP, 12);
        gluNurbsProperty(nurbs, GLU_V_STEP, 12);
        gluNurbsCallback(nurbs, GLU_NURBS_VERTEX, reinterpret_cast<_GLUfuncptr>(&on_vertex));
        gluNurbsCallback(nurbs, GLU_NURBS_TEXTURE_COORD, reinterpret_cast<_GLUfuncptr>(&on_coordinate));
        gluNurbsCallback(nurbs, GLU_NURBS_ERROR, reinterpret_cast<_GLUfuncptr>(&on_error));
        g_error = 0;
        // Both maps are given within one begin and end pair, so they are tessellated together and
        // each vertex gets its matching coordinate.
        gluBeginSurface(nurbs);
        // The strides count floats: 2 to the next point in u and 2 * nu to the next row, matching
        // the layout j * nu + i. GLU expects the order, which is degree + 1.
        gluNurbsSurface(nurbs, GLint(ku.size()), const_cast<float*>(ku.data()), GLint(kv.size()),
                        const_cast<float*>(kv.data()), 2, GLint(2 * nu), coordinates.data(),
                        GLint(pu + 1), GLint(pv + 1), GL_MAP2_TEXTURE_COORD_2);
        gluNurbsSurface(nurbs, GLint(ku.size()), const_cast<float*>(ku.data()), GLint(kv.size()),
                        const_cast<float*>(kv.data()), 3, GLint(3 * nu), points.data(),
                        GLint(pu + 1), GLint(pv + 1), GL_MAP2_VERTEX_3);
        gluEndSurface(nurbs);
        gluDeleteNurbsRenderer(nurbs);
        ASSERT_EQ(g_error, 0u) << gluErrorString(g_error);
        // Position i and coordinate i are paired by index below, so the counts must agree.
        ASSERT_EQ(g_positions.size() / 3, g_coordinates.size() / 2);
        // More than ten vertices, so that the comparison loop cannot pass by having nothing to
        // compare.
        ASSERT_GT(g_positions.size(), 30u);

        // The same knots and points as given to GLU, in the same order with u fastest.
        SCENE::Object_ffs object;
        SCENE::Surface s;
        s.basis_u = SCENE::Basis(SCENE::BASIS_BSPLINE, false, pu);
        s.basis_v = SCENE::Basis(SCENE::BASIS_BSPLINE, false, pv);
        s.param_u = uint32_t(ku.size());
        s.param_v = uint32_t(kv.size());
        s.ctl_count = nu * nv;
        for (float k : ku)
            object.edit_parameters().push_back(k);
        for (float k : kv)
            object.edit_parameters().push_back(k);
        for (size_t i = 0; i < points.size(); i += 3)
            object.add_vector(SCENE::make_vector3(points[i], points[i + 1], points[i + 2]));
        object.edit_surfaces().push_back(s);
        std::unique_ptr<SCENE::Object_ffs> out(convert_to_bezier(object, "glu"));
        ASSERT_EQ(out->get_surfaces().size(), 1u);
        for (size_t i = 0; i < g_coordinates.size() / 2; ++i) {
            // Evaluates the Bezier patches at the parameters GLU reported for this vertex.
            const auto p = evaluate(*out, g_coordinates[2 * i], g_coordinates[2 * i + 1]);
            // GLU takes and returns single precision here, which limits how closely the two can
            // agree.
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(p[k], g_positions[3 * i + k], 1e-5) << "vertex " << i;
        }
    }
}

} // namespace
} // namespace FFSCONV
} // namespace QV
