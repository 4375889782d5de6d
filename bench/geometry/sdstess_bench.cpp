// Uniform subdivision of a closed 100k-triangle torus (every vertex of valence 6) against
// OpenSubdiv's Loop scheme: set-up, RefineUniform and Interpolate level by level, in refined
// triangles per second; and a closed 50k-quad torus against OpenSubdiv's Catmull-Clark, which
// grows the same way (time only: the schemes differ). The ratio is our time over OpenSubdiv's.
// The heap's state shows in every ratio up to level 3: glibc raises its mmap threshold to the
// largest block freed so far (up to 32 MB) and trims the heap top above twice that, so a
// peer whose buffers lie above the threshold, or whose run frees more than twice it, takes
// its page faults again on every iteration, and which peer does depends on the blocks the
// cases before it freed. For a steady-state comparison fix both:
//   GLIBC_TUNABLES=glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=4294967296
// The output's own time, assembling the triangle mesh of a surface refined beforehand, is
// timed alone: OpenSubdiv has no counterpart.
#include "geometry/sdstess/sdstess_surface.h"

#include "ratio_reporter.h"

#include <opensubdiv/far/primvarRefiner.h>
#include <opensubdiv/far/topologyDescriptor.h>
#include <opensubdiv/far/topologyRefinerFactory.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace OpenSubdiv;

QV::SDSTESS::Control_mesh make_torus(bool quads)
{
    QV::SDSTESS::Control_mesh m;
    {
        const unsigned nu = 250, nv = 200;
        for (unsigned j = 0; j < nv; ++j)
            for (unsigned i = 0; i < nu; ++i) {
                const double u = 2 * M_PI * i / nu, v = 2 * M_PI * j / nv;
                m.vertices.push_back(float((3 + std::cos(v)) * std::cos(u)));
                m.vertices.push_back(float((3 + std::cos(v)) * std::sin(u)));
                m.vertices.push_back(float(std::sin(v)));
            }
        for (unsigned j = 0; j < nv; ++j)
            for (unsigned i = 0; i < nu; ++i) {
                const uint32_t a = j * nu + i, b = j * nu + (i + 1) % nu, c = ((j + 1) % nv) * nu + (i + 1) % nu,
                               d = ((j + 1) % nv) * nu + i;
                if (quads) {
                    m.quads.insert(m.quads.end(), {a, b, c, d});
                } else {
                    const uint32_t t[6] = {a, b, c, a, c, d};
                    m.triangles.insert(m.triangles.end(), t, t + 6);
                }
            }
    }
    return m;
}

const QV::SDSTESS::Control_mesh& torus()
{
    static const QV::SDSTESS::Control_mesh m = make_torus(false);
    return m;
}

const QV::SDSTESS::Control_mesh& quad_torus()
{
    static const QV::SDSTESS::Control_mesh m = make_torus(true);
    return m;
}

// The closed tori grow fourfold per level.
int64_t refined_faces(const QV::SDSTESS::Control_mesh& m, unsigned levels)
{
    return int64_t(m.triangles.size() / 3 + m.quads.size() / 4) << (2 * levels);
}

void run_sdstess(benchmark::State& state, const QV::SDSTESS::Control_mesh& m)
{
    const unsigned levels = unsigned(state.range(0));
    for (auto _ : state) {
        QV::SDSTESS::Subdiv_surface surface(m);
        surface.refine(levels, uint64_t(1) << 26);
        benchmark::DoNotOptimize(surface);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * refined_faces(m, levels));
}

void sdstess_refine(benchmark::State& state) { run_sdstess(state, torus()); }
void sdstess_quads(benchmark::State& state) { run_sdstess(state, quad_torus()); }

void run_output(benchmark::State& state, const QV::SDSTESS::Control_mesh& m)
{
    const unsigned levels = unsigned(state.range(0));
    QV::SDSTESS::Subdiv_surface surface(m);
    surface.refine(levels, uint64_t(1) << 26);
    for (auto _ : state) {
        const QV::SDSTESS::Triangle_mesh out = surface.triangle_mesh();
        benchmark::DoNotOptimize(out.triangles.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * refined_faces(m, levels));
}

void sdstess_output(benchmark::State& state) { run_output(state, torus()); }
void sdstess_quad_output(benchmark::State& state) { run_output(state, quad_torus()); }

struct Osd_point {
    float p[3];
    void Clear(void* = nullptr) { p[0] = p[1] = p[2] = 0.0f; }
    void AddWithWeight(Osd_point const& s, float w)
    {
        p[0] += w * s.p[0];
        p[1] += w * s.p[1];
        p[2] += w * s.p[2];
    }
};

void run_opensubdiv(benchmark::State& state, const QV::SDSTESS::Control_mesh& m, Sdc::SchemeType scheme)
{
    const int levels = int(state.range(0));
    const bool quads = !m.quads.empty();
    const int nv = int(m.vertices.size() / 3), nf = int(quads ? m.quads.size() / 4 : m.triangles.size() / 3);
    std::vector<int> counts(nf, quads ? 4 : 3);
    std::vector<int> indices(quads ? m.quads.begin() : m.triangles.begin(), quads ? m.quads.end() : m.triangles.end());
    size_t faces = 0;
    for (auto _ : state) {
        Far::TopologyDescriptor desc;
        desc.numVertices = nv;
        desc.numFaces = nf;
        desc.numVertsPerFace = counts.data();
        desc.vertIndicesPerFace = indices.data();
        Sdc::Options options;
        options.SetVtxBoundaryInterpolation(Sdc::Options::VTX_BOUNDARY_EDGE_ONLY);
        typedef Far::TopologyRefinerFactory<Far::TopologyDescriptor> Factory;
        std::unique_ptr<Far::TopologyRefiner> refiner(Factory::Create(desc, Factory::Options(scheme, options)));
        refiner->RefineUniform(Far::TopologyRefiner::UniformOptions(levels));
        std::vector<Osd_point> points(refiner->GetNumVerticesTotal());
        for (int i = 0; i < nv; ++i)
            for (int k = 0; k < 3; ++k)
                points[i].p[k] = m.vertices[3 * i + k];
        Far::PrimvarRefiner primvar(*refiner);
        Osd_point* src = points.data();
        for (int l = 1; l <= levels; ++l) {
            Osd_point* dst = src + refiner->GetLevel(l - 1).GetNumVertices();
            Osd_point const* from = src;
            primvar.Interpolate(l, from, dst);
            src = dst;
        }
        faces = size_t(refiner->GetLevel(levels).GetNumFaces());
        benchmark::DoNotOptimize(src);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(faces));
}

void opensubdiv_loop(benchmark::State& state) { run_opensubdiv(state, torus(), Sdc::SCHEME_LOOP); }
void opensubdiv_catmark(benchmark::State& state) { run_opensubdiv(state, quad_torus(), Sdc::SCHEME_CATMARK); }

// Level 4 of the 100k mesh holds 25.6 million triangles, a few seconds a run for either peer:
// its runs are few, and each peer's memory is gone before the other starts.
BENCHMARK(sdstess_refine)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(sdstess_refine)->Arg(4)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(opensubdiv_loop)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(opensubdiv_loop)->Arg(4)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(sdstess_quads)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(sdstess_quads)->Arg(4)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(opensubdiv_catmark)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(opensubdiv_catmark)->Arg(4)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(sdstess_output)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(sdstess_quad_output)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    vesk_bench::Ratio_reporter reporter({{"sdstess_refine/1", "opensubdiv_loop/1"},
                                         {"sdstess_refine/2", "opensubdiv_loop/2"},
                                         {"sdstess_refine/3", "opensubdiv_loop/3"},
                                         {"sdstess_refine/4/iterations:2", "opensubdiv_loop/4/iterations:2"},
                                         {"sdstess_quads/1", "opensubdiv_catmark/1"},
                                         {"sdstess_quads/2", "opensubdiv_catmark/2"},
                                         {"sdstess_quads/3", "opensubdiv_catmark/3"},
                                         {"sdstess_quads/4/iterations:2", "opensubdiv_catmark/4/iterations:2"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}
