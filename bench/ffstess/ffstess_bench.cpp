// Triangles per second of the parametric grid of an untrimmed bicubic Bezier surface of n x n
// spans at 8 x 8 cells per span, and of GLU's NURBS tessellator on the same net (as a
// B-spline with triple interior knots) with GLU_DOMAIN_DISTANCE steps that give the same
// vertices. Both cases count the same triangles: 2 x (8n)^2. The dist_ratio tessellation of
// the same net on iso trees is compared with GLU's grid by triangles per second.
// Then the same 4 x 4 span surface trimmed by 1, 10 and 100 circular holes of 32 edges, our
// loops handed to GLU as gluPwlCurve trims inside a boundary loop; each side counts the
// triangles it makes; dist_ratio's trimmed surfaces likewise.
#include "geometry/ffstess/ffstess_tess.h"
#include "ratio_reporter.h"

#include <GL/glu.h>

#include <cmath>
#include <vector>
#include <memory>

namespace {

using namespace QV;

// Measures triangles per second of the project's two surface tessellators, one on a parametric
// grid and one adaptive, against GLU's NURBS tessellator on the same control net. bicubic() builds
// the net for all cases; the project's cases tessellate the object directly, while the GLU cases
// flatten its points into float arrays and supply matching knots. For the trimmed cases holes()
// makes the loops for both sides: they are assigned to the tessellator's state before run(), or
// passed to GLU as trim curves. The benchmark arguments become part of the case names, by which
// main pairs the results.
std::unique_ptr<SCENE::Object_ffs> bicubic(uint32_t spans)
{
    std::unique_ptr<SCENE::Object_ffs> object(new SCENE::Object_ffs);
    SCENE::Surface s;
    s.basis_u = s.basis_v = SCENE::Basis(SCENE::BASIS_BEZIER, false, 3);
    s.u_max = s.v_max = 1;
    // Each direction has one parameter value per span border, so 4 spans need 5 values: 0, 0.25,
    // 0.5, 0.75 and 1. The loop below appends the u list and then the v list to the same array.
    // spans must be at least 1, as it is a divisor here and in the net.
    s.param_u = s.param_v = spans + 1;
    for (int d = 0; d < 2; ++d)
        for (uint32_t k = 0; k <= spans; ++k)
            object->edit_parameters().push_back(double(k) / spans);
    // Neighbouring cubic spans share their border control points, so 4 spans need 3 * 4 + 1 = 13
    // points a side, 169 in all. They are stored with i, the u direction, running fastest; the
    // strides given to GLU rely on that order.
    const uint32_t n = 3 * spans + 1;
    s.ctl_count = n * n;
    // A smooth net, so that no span border is a C1 discontinuity.
    for (uint32_t j = 0; j < n; ++j)
        for (uint32_t i = 0; i < n; ++i) {
            const float x = float(i) / float(n - 1), y = float(j) / float(n - 1);
            object->add_vector(SCENE::make_vector3(x, y, 0.25f * x * x - 0.5f * y * y + x * y));
        }
    object->edit_surfaces().push_back(s);
    return object;
}

// GLU hands over three floats per vertex, and data is the pointer registered with
// gluNurbsCallbackData. Vertices and normals go into the same vector in the order of the
// callbacks.
void on_vertex(GLfloat* v, void* data)
{
    auto* out = static_cast<std::vector<float>*>(data);
    out->insert(out->end(), v, v + 3);
}
void on_normal(GLfloat* n, void* data)
{
    auto* out = static_cast<std::vector<float>*>(data);
    out->insert(out->end(), n, n + 3);
}

void ffstess_grid(benchmark::State& state)
{
    const uint32_t spans = uint32_t(state.range(0));
    const auto object = bicubic(spans);
    SCENE::Approx approx;
    // With degree 3, 8/3 comes to 8 cells per span, the density that GLU's steps of 8 * spans
    // produce.
    approx.const_u = approx.const_v = 8.0f / 3;
    const GAPLIB::Approx_evaluator criterion(approx);
    const FFSTESS::Bbox2d range(FFSTESS::Vector2d(0, 0), FFSTESS::Vector2d(1, 1));
    uint64_t triangles = 0;
    for (auto _ : state) {
        SCENE::Object_tri mesh;
        FFSTESS::Ffs_parm_tessellator(&mesh, *object, nullptr, 0, DB::Tag(), criterion, range, false).run();
        // Counted from the mesh itself. For 4 spans the grid is 32 x 32 cells, which is 2048
        // triangles per iteration.
        triangles += mesh.get_tri_count();
        benchmark::DoNotOptimize(mesh.get_vectors().data());
    }
    state.SetItemsProcessed(int64_t(triangles));
}

// dist_ratio on iso trees over the same net; its tolerance refines the spans about as finely
// as the grid above. Compared by triangles per second.
FFSTESS::Ffs_adaptive_tessellator adaptive(SCENE::Object_tri* mesh, const SCENE::Object_ffs& object)
{
    SCENE::Approx approx;
    approx.method = SCENE::Approx::DIST_RATIO;
    approx.const_u = 0.0005f;
    return FFSTESS::Ffs_adaptive_tessellator(mesh, object, nullptr, 0, DB::Tag(), GAPLIB::Approx_evaluator(approx),
                                             FFSTESS::Bbox2d(FFSTESS::Vector2d(0, 0), FFSTESS::Vector2d(1, 1)));
}

void ffstess_adaptive(benchmark::State& state)
{
    const auto object = bicubic(uint32_t(state.range(0)));
    uint64_t triangles = 0;
    for (auto _ : state) {
        SCENE::Object_tri mesh;
        adaptive(&mesh, *object).run();
        // The number of triangles follows from the tolerance, not from a fixed grid, so it differs
        // from GLU's count and the two compare only as rates.
        triangles += mesh.get_tri_count();
        benchmark::DoNotOptimize(mesh.get_vectors().data());
    }
    state.SetItemsProcessed(int64_t(triangles));
}

void glu_nurbs(benchmark::State& state)
{
    const uint32_t spans = uint32_t(state.range(0));
    const auto object = bicubic(spans);
    // Four equal knots at either end clamp the cubic, and triple interior knots make each span a
    // Bezier piece of its own, so the Bezier net serves unchanged. The knot count must be the
    // points per side plus the order: for 4 spans 4 + 9 + 4 = 17 = 13 + 4.
    std::vector<float> knots = {0, 0, 0, 0};
    for (uint32_t s = 1; s < spans; ++s)
        for (int k = 0; k < 3; ++k)
            knots.push_back(float(s) / float(spans));
    for (int k = 0; k < 4; ++k)
        knots.push_back(1);
    std::vector<float> points;
    for (const auto& p : object->get_vectors()) {
        points.push_back(p.x);
        points.push_back(p.y);
        points.push_back(p.z);
    }
    const GLint n = GLint(3 * spans + 1);
    std::vector<float> out;
    GLUnurbs* nurbs = gluNewNurbsRenderer();
    // Tessellator mode returns the geometry through the callbacks instead of drawing it.
    gluNurbsProperty(nurbs, GLU_NURBS_MODE, GLU_NURBS_TESSELLATOR);
    // Otherwise GLU would fetch its matrices from the current GL context, and this program creates
    // none.
    gluNurbsProperty(nurbs, GLU_AUTO_LOAD_MATRIX, GL_FALSE);
    gluNurbsProperty(nurbs, GLU_SAMPLING_METHOD, GLU_DOMAIN_DISTANCE);
    // The step is a number of samples per unit of the parameter. The domain is 0 to 1, so 8 *
    // spans gives 8 per span.
    gluNurbsProperty(nurbs, GLU_U_STEP, float(8 * spans));
    gluNurbsProperty(nurbs, GLU_V_STEP, float(8 * spans));
    gluNurbsCallbackData(nurbs, &out);
    gluNurbsCallback(nurbs, GLU_NURBS_VERTEX_DATA, reinterpret_cast<_GLUfuncptr>(&on_vertex));
    gluNurbsCallback(nurbs, GLU_NURBS_NORMAL_DATA, reinterpret_cast<_GLUfuncptr>(&on_normal));
    // Computed, not counted in the callbacks: 4 spans give 2 * 32 * 32 = 2048, as on the grid
    // side.
    const uint64_t per_run = 2ull * (8 * spans) * (8 * spans);
    uint64_t triangles = 0;
    for (auto _ : state) {
        // Keeps the capacity, so later iterations append without growing the vector again.
        out.clear();
        gluBeginSurface(nurbs);
        // Strides are in floats: 3 to the next point in u, 3 * n to the next row in v. The order 4
        // is the degree plus one.
        gluNurbsSurface(nurbs, GLint(knots.size()), knots.data(), GLint(knots.size()), knots.data(), 3,
                        3 * n, points.data(), 4, 4, GL_MAP2_VERTEX_3);
        gluEndSurface(nurbs);
        triangles += per_run;
        benchmark::DoNotOptimize(out.data());
    }
    gluDeleteNurbsRenderer(nurbs);
    state.SetItemsProcessed(int64_t(triangles));
}

std::vector<FFSCURVE::Curve_loop> holes(int n)
{
    std::vector<FFSCURVE::Curve_loop> loops;
    // The smallest square raster that holds n holes, filled row by row. For n = 10 it is 4 x 4
    // with a pitch of 0.25 and a radius of 0.075, and the rows take 4, 4 and 2 holes. A radius of
    // 0.3 pitch leaves a gap of 0.4 pitch between neighbours.
    const int side = int(std::ceil(std::sqrt(double(n))));
    const double pitch = 1.0 / side, r = pitch * 0.3, pi = std::acos(-1.0);
    for (int k = 0; k < n; ++k) {
        FFSCURVE::Curve_loop loop(1);
        const double cu = (k % side + 0.5) * pitch, cv = (k / side + 0.5) * pitch;
        for (int e = 0; e <= 32; ++e) {
            // The negative angle runs the loop clockwise, which GLU expects of a hole inside a
            // counter-clockwise boundary. e % 32 makes the 33rd point exactly equal to the first;
            // computing it at a full turn would leave a rounding gap.
            const double a = -2 * pi * (e % 32) / 32;
            loop.m_points.push_back(FFSCURVE::Curve_point(e, cu + r * std::cos(a), cv + r * std::sin(a)));
        }
        loops.push_back(loop);
    }
    return loops;
}

// The 4 x 4 span net owning n hole curves; the loops are what their approximation gives.
std::unique_ptr<SCENE::Object_ffs> holed(int n)
{
    auto object = bicubic(4);
    object->edit_parameters().push_back(0);
    object->edit_parameters().push_back(1);
    for (int k = 0; k < n; ++k) {
        SCENE::Curve c;
        c.type = 1;
        c.basis = SCENE::Basis(SCENE::BASIS_BEZIER, false, 1);
        // bicubic(4) stores 2 * 5 = 10 parameters, so the 0 and 1 appended above sit at 10 and 11,
        // and all curves share them. Another span count there needs another index here.
        c.param_index = 10;
        c.param_count = 2;
        // Taken before this curve's two points are appended, so curve k starts at point 2k.
        c.ctl_index = uint32_t(object->get_curve_points().size());
        c.ctl_count = 2;
        c.max = 1;
        object->edit_curve_points().push_back(SCENE::Vector2d(0, 0));
        object->edit_curve_points().push_back(SCENE::Vector2d(1, 0));
        object->edit_curves().push_back(c);
    }
    object->edit_surfaces()[0].curve_count = uint32_t(n);
    return object;
}

void ffstess_trimmed(benchmark::State& state)
{
    const int n = int(state.range(0));
    auto object = holed(n);
    const std::vector<FFSCURVE::Curve_loop> loops = holes(n);
    SCENE::Approx approx;
    approx.const_u = approx.const_v = 8.0f / 3;
    const GAPLIB::Approx_evaluator criterion(approx);
    const FFSTESS::Bbox2d range(FFSTESS::Vector2d(0, 0), FFSTESS::Vector2d(1, 1));
    uint64_t triangles = 0;
    for (auto _ : state) {
        SCENE::Object_tri mesh;
        FFSTESS::Ffs_parm_tessellator t(&mesh, *object, nullptr, 0, DB::Tag(), criterion, range, false);
        // Has to come before run(). The circles enter here, since the curves in the object are
        // just straight segments from (0, 0) to (1, 0). The tessellator is new in each iteration,
        // so the loops are copied again and the copy is part of the time.
        t.state().m_loops = loops;
        t.run();
        triangles += mesh.get_tri_count();
        benchmark::DoNotOptimize(mesh.get_vectors().data());
    }
    state.SetItemsProcessed(int64_t(triangles));
}

void ffstess_adaptive_trimmed(benchmark::State& state)
{
    const int n = int(state.range(0));
    const auto object = holed(n);
    const std::vector<FFSCURVE::Curve_loop> loops = holes(n);
    uint64_t triangles = 0;
    for (auto _ : state) {
        SCENE::Object_tri mesh;
        FFSTESS::Ffs_adaptive_tessellator t = adaptive(&mesh, *object);
        t.state().m_loops = loops;
        t.run();
        triangles += mesh.get_tri_count();
        benchmark::DoNotOptimize(mesh.get_vectors().data());
    }
    state.SetItemsProcessed(int64_t(triangles));
}

// type and vertices describe the primitive now being received, while triangles sums over all
// primitives and iterations.
struct Glu_count {
    GLenum type = 0;
    uint64_t vertices = 0, triangles = 0;
};
void on_begin(GLenum type, void* data)
{
    auto* c = static_cast<Glu_count*>(data);
    c->type = type;
    c->vertices = 0;
}
void on_count_vertex(GLfloat*, void* data) { ++static_cast<Glu_count*>(data)->vertices; }
void on_end(void* data)
{
    auto* c = static_cast<Glu_count*>(data);
    // A quad strip of v vertices has v / 2 - 1 quads of two triangles, again v - 2: 10 vertices
    // make 4 quads and 8 triangles. The minimum counts keep the unsigned subtraction from wrapping
    // on a degenerate primitive. Other primitive types add nothing.
    if (c->type == GL_TRIANGLES)
        c->triangles += c->vertices / 3;
    else if ((c->type == GL_TRIANGLE_STRIP || c->type == GL_TRIANGLE_FAN) && c->vertices >= 3)
        c->triangles += c->vertices - 2;
    else if (c->type == GL_QUAD_STRIP && c->vertices >= 4)
        c->triangles += c->vertices - 2;
}

void glu_trimmed(benchmark::State& state)
{
    const int n = int(state.range(0));
    const uint32_t spans = 4;
    const auto object = bicubic(spans);
    std::vector<float> knots = {0, 0, 0, 0};
    for (uint32_t s = 1; s < spans; ++s)
        for (int k = 0; k < 3; ++k)
            knots.push_back(float(s) / float(spans));
    for (int k = 0; k < 4; ++k)
        knots.push_back(1);
    std::vector<float> points;
    for (const auto& p : object->get_vectors()) {
        points.push_back(p.x);
        points.push_back(p.y);
        points.push_back(p.z);
    }
    std::vector<std::vector<float>> trims;
    // The outer boundary comes first and runs counter-clockwise, so the part inside it is kept and
    // the clockwise loops after it cut holes.
    trims.push_back({0, 0, 1, 0, 1, 1, 0, 1, 0, 0});
    for (const FFSCURVE::Curve_loop& loop : holes(n)) {
        trims.emplace_back();
        for (const auto& p : loop.m_points) {
            trims.back().push_back(float(p.m_u));
            trims.back().push_back(float(p.m_v));
        }
    }
    const GLint cols = GLint(3 * spans + 1);
    Glu_count count;
    GLUnurbs* nurbs = gluNewNurbsRenderer();
    gluNurbsProperty(nurbs, GLU_NURBS_MODE, GLU_NURBS_TESSELLATOR);
    gluNurbsProperty(nurbs, GLU_AUTO_LOAD_MATRIX, GL_FALSE);
    gluNurbsProperty(nurbs, GLU_SAMPLING_METHOD, GLU_DOMAIN_DISTANCE);
    gluNurbsProperty(nurbs, GLU_U_STEP, float(8 * spans));
    gluNurbsProperty(nurbs, GLU_V_STEP, float(8 * spans));
    gluNurbsCallbackData(nurbs, &count);
    gluNurbsCallback(nurbs, GLU_NURBS_BEGIN_DATA, reinterpret_cast<_GLUfuncptr>(&on_begin));
    // Vertices are counted here and not stored, unlike in glu_nurbs, and no normal callback is
    // registered.
    gluNurbsCallback(nurbs, GLU_NURBS_VERTEX_DATA, reinterpret_cast<_GLUfuncptr>(&on_count_vertex));
    gluNurbsCallback(nurbs, GLU_NURBS_END_DATA, reinterpret_cast<_GLUfuncptr>(&on_end));
    for (auto _ : state) {
        gluBeginSurface(nurbs);
        gluNurbsSurface(nurbs, GLint(knots.size()), knots.data(), GLint(knots.size()), knots.data(), 3,
                        3 * cols, points.data(), 4, 4, GL_MAP2_VERTEX_3);
        // Trims belong after the surface they cut and before gluEndSurface. Each loop is a
        // begin/end pair of its own, with size / 2 points of two floats: 5 for the boundary, 33
        // for a hole.
        for (std::vector<float>& trim : trims) {
            gluBeginTrim(nurbs);
            gluPwlCurve(nurbs, GLint(trim.size() / 2), trim.data(), 2, GLU_MAP1_TRIM_2);
            gluEndTrim(nurbs);
        }
        gluEndSurface(nurbs);
    }
    gluDeleteNurbsRenderer(nurbs);
    state.SetItemsProcessed(int64_t(count.triangles));
}

// In these three cases the argument is the number of spans per side; in the trimmed ones below it
// is the number of holes.
BENCHMARK(ffstess_grid)->Arg(1)->Arg(4)->Arg(16);
BENCHMARK(glu_nurbs)->Arg(1)->Arg(4)->Arg(16);
BENCHMARK(ffstess_adaptive)->Arg(1)->Arg(4)->Arg(16);
BENCHMARK(ffstess_trimmed)->Arg(1)->Arg(10)->Arg(100);
BENCHMARK(glu_trimmed)->Arg(1)->Arg(10)->Arg(100);
BENCHMARK(ffstess_adaptive_trimmed)->Arg(1)->Arg(10)->Arg(100);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Each name is the function plus its argument, so a changed Arg above needs the same change
    // here. The grid and the adaptive case share one GLU result as their peer.
    vesk_bench::Ratio_reporter reporter({{"ffstess_grid/1", "glu_nurbs/1"},
                                         {"ffstess_grid/4", "glu_nurbs/4"},
                                         {"ffstess_grid/16", "glu_nurbs/16"},
                                         {"ffstess_adaptive/1", "glu_nurbs/1"},
                                         {"ffstess_adaptive/4", "glu_nurbs/4"},
                                         {"ffstess_adaptive/16", "glu_nurbs/16"},
                                         {"ffstess_trimmed/1", "glu_trimmed/1"},
                                         {"ffstess_trimmed/10", "glu_trimmed/10"},
                                         {"ffstess_trimmed/100", "glu_trimmed/100"},
                                         {"ffstess_adaptive_trimmed/1", "glu_trimmed/1"},
                                         {"ffstess_adaptive_trimmed/10", "glu_trimmed/10"},
                                         {"ffstess_adaptive_trimmed/100", "glu_trimmed/100"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
}
