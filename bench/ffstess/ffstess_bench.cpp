// Triangles per second of the parametric grid of an untrimmed bicubic Bezier surface of n x n
// spans at 8 x 8 cells per span, and of GLU's NURBS tessellator on the same net (as a
// B-spline with triple interior knots) with GLU_DOMAIN_DISTANCE steps that give the same
// vertices. Both cases count the same triangles: 2 x (8n)^2.
#include "geometry/ffstess/ffstess_tess.h"
#include "ratio_reporter.h"

#include <GL/glu.h>

#include <cmath>
#include <memory>

namespace {

using namespace QV;

std::unique_ptr<SCENE::Object_ffs> bicubic(uint32_t spans)
{
    std::unique_ptr<SCENE::Object_ffs> object(new SCENE::Object_ffs);
    SCENE::Surface s;
    s.basis_u = s.basis_v = SCENE::Basis(SCENE::BASIS_BEZIER, false, 3);
    s.u_max = s.v_max = 1;
    s.param_u = s.param_v = spans + 1;
    for (int d = 0; d < 2; ++d)
        for (uint32_t k = 0; k <= spans; ++k)
            object->edit_parameters().push_back(double(k) / spans);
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
    approx.const_u = approx.const_v = 8.0f / 3;
    const GAPLIB::Approx_evaluator criterion(approx);
    const FFSTESS::Bbox2d range(FFSTESS::Vector2d(0, 0), FFSTESS::Vector2d(1, 1));
    uint64_t triangles = 0;
    for (auto _ : state) {
        SCENE::Object_tri mesh;
        FFSTESS::Ffs_parm_tessellator(&mesh, *object, nullptr, 0, DB::Tag(), criterion, range, false).run();
        triangles += mesh.get_tri_count();
        benchmark::DoNotOptimize(mesh.get_vectors().data());
    }
    state.SetItemsProcessed(int64_t(triangles));
}

void glu_nurbs(benchmark::State& state)
{
    const uint32_t spans = uint32_t(state.range(0));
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
    const GLint n = GLint(3 * spans + 1);
    std::vector<float> out;
    GLUnurbs* nurbs = gluNewNurbsRenderer();
    gluNurbsProperty(nurbs, GLU_NURBS_MODE, GLU_NURBS_TESSELLATOR);
    gluNurbsProperty(nurbs, GLU_AUTO_LOAD_MATRIX, GL_FALSE);
    gluNurbsProperty(nurbs, GLU_SAMPLING_METHOD, GLU_DOMAIN_DISTANCE);
    gluNurbsProperty(nurbs, GLU_U_STEP, float(8 * spans));
    gluNurbsProperty(nurbs, GLU_V_STEP, float(8 * spans));
    gluNurbsCallbackData(nurbs, &out);
    gluNurbsCallback(nurbs, GLU_NURBS_VERTEX_DATA, reinterpret_cast<_GLUfuncptr>(&on_vertex));
    gluNurbsCallback(nurbs, GLU_NURBS_NORMAL_DATA, reinterpret_cast<_GLUfuncptr>(&on_normal));
    const uint64_t per_run = 2ull * (8 * spans) * (8 * spans);
    uint64_t triangles = 0;
    for (auto _ : state) {
        out.clear();
        gluBeginSurface(nurbs);
        gluNurbsSurface(nurbs, GLint(knots.size()), knots.data(), GLint(knots.size()), knots.data(), 3,
                        3 * n, points.data(), 4, 4, GL_MAP2_VERTEX_3);
        gluEndSurface(nurbs);
        triangles += per_run;
        benchmark::DoNotOptimize(out.data());
    }
    gluDeleteNurbsRenderer(nurbs);
    state.SetItemsProcessed(int64_t(triangles));
}

BENCHMARK(ffstess_grid)->Arg(1)->Arg(4)->Arg(16);
BENCHMARK(glu_nurbs)->Arg(1)->Arg(4)->Arg(16);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    vesk_bench::Ratio_reporter reporter({{"ffstess_grid/1", "glu_nurbs/1"},
                                         {"ffstess_grid/4", "glu_nurbs/4"},
                                         {"ffstess_grid/16", "glu_nurbs/16"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
}
