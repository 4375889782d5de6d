// Dual graph build against OpenSubdiv's TopologyRefinerFactory on the same closed triangle
// meshes (a torus grid, split into triangles), in triangles per second. The ratio is the dual
// graph's time over the refiner's.
#include "geometry/topology/topology_dual.h"

#include "ratio_reporter.h"

#include <opensubdiv/far/topologyDescriptor.h>
#include <opensubdiv/far/topologyRefinerFactory.h>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <vector>

namespace {

// The closed mesh both benchmarks read: corners is a flat list with three vertex indices a
// triangle, and vertices is the number of vertices those indices may refer to.
struct Torus {
    std::vector<uint32_t> corners;
    uint32_t vertices = 0;
};

// Builds the mesh for n on the first call and returns the same one afterwards, so the two sides
// share their input. The reference stays good as sizes are added, since a std::map doesn't move
// its elements.
const Torus& torus(int n)
{
    static std::map<int, Torus> made;
    Torus& t = made[n];
    if (t.corners.empty()) {
        t.vertices = uint32_t(n * n);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                // The modulo joins the last row and column to the first, which closes the surface.
                // With n = 32, i = 0 and j = 31 the cell is a = 31, b = 0, c = 63, d = 32.
                const uint32_t a = uint32_t(i * n + j), b = uint32_t(i * n + (j + 1) % n);
                const uint32_t c = uint32_t(((i + 1) % n) * n + j),
                               d = uint32_t(((i + 1) % n) * n + (j + 1) % n);
                // The triangles (a, b, d) and (a, d, c) run along their shared diagonal in
                // opposite directions, so the winding agrees over the whole mesh. n = 32 gives
                // 2048 triangles and 6144 corners.
                for (uint32_t v : {a, b, d, a, d, c})
                    t.corners.push_back(v);
            }
    }
    return t;
}

void dual_graph(benchmark::State& state)
{
    const Torus& t = torus(int(state.range(0)));
    QV::SCENE::Object_tri mesh;
    // Every vertex lies at the origin; the loop is there to give the mesh as many vectors as the
    // corner indices refer to.
    for (uint32_t i = 0; i < t.vertices; ++i)
        mesh.add_vector(QV::SCENE::make_vector3(0, 0, 0));
    mesh.edit_corners() = t.corners;
    QV::SCENE::Access_object<QV::SCENE::Object_tri> access(&mesh, nullptr);
    for (auto _ : state) {
        QV::TOPOLOGY::Dual_tri dual;
        QV::TOPOLOGY::build_dual(&dual, access, false);
        benchmark::DoNotOptimize(dual.m_tri_dual.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(t.corners.size() / 3));
}

void opensubdiv_refiner(benchmark::State& state)
{
    using namespace OpenSubdiv;
    const Torus& t = torus(int(state.range(0)));
    const int faces = int(t.corners.size() / 3);
    // The descriptor keeps bare pointers to counts and indices, so both vectors have to outlive
    // every Create call.
    std::vector<int> counts(size_t(faces), 3);
    std::vector<int> indices(t.corners.begin(), t.corners.end());
    Far::TopologyDescriptor descriptor;
    descriptor.numVertices = int(t.vertices);
    descriptor.numFaces = faces;
    descriptor.numVertsPerFace = counts.data();
    descriptor.vertIndicesPerFace = indices.data();
    typedef Far::TopologyRefinerFactory<Far::TopologyDescriptor> Factory;
    const Factory::Options options(Sdc::SCHEME_LOOP, Sdc::Options());
    for (auto _ : state) {
        // No refine call follows, so the time is that of building the base level and freeing it
        // again.
        std::unique_ptr<Far::TopologyRefiner> refiner(Factory::Create(descriptor, options));
        benchmark::DoNotOptimize(refiner.get());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * faces);
}

BENCHMARK(dual_graph)->Arg(32)->Arg(256);
BENCHMARK(opensubdiv_refiner)->Arg(32)->Arg(256);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    vesk_bench::Ratio_reporter reporter({{"dual_graph/32", "opensubdiv_refiner/32"},
                                         {"dual_graph/256", "opensubdiv_refiner/256"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}
