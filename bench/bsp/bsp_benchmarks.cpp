// The triangle BSP against Embree on the same triangles, single-threaded: building (triangles
// per second, against rtcCommitScene on a threads=1 device) and rays per second for the
// nearest hit (rtcIntersect1) and any hit (rtcOccluded1), on a bumpy height field.
#include "bench/ratio_reporter.h"
#include "raytrace/bsp/testing/bsp_fixtures.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

using namespace QV::BSP;
using namespace QV::BSP::TESTING;

struct Scene_fixture {
    Mesh_geometry scene;
    Soup world;
    Bbox3f bounds;
    std::vector<QV::SWRCLIB::Ray_data> rays;
    std::unique_ptr<Triangle_bsp> tree;
    std::unique_ptr<Embree_reference> embree;
};

// Cells of a height field of about n triangles.
std::size_t cells_for(std::int64_t n)
{
    std::size_t c = 1;
    while (2 * (c + 1) * (c + 1) <= std::size_t(n))
        ++c;
    return c;
}

Scene_fixture& fixture(std::int64_t n)
{
    static std::map<std::int64_t, std::unique_ptr<Scene_fixture>> made;
    auto& f = made[n];
    if (!f) {
        f = std::make_unique<Scene_fixture>();
        f->scene.objects.resize(1);
        f->scene.objects[0].regions = {height_field(cells_for(n))};
        f->world = f->scene.world_soup();
        f->bounds = f->scene.bounds();
        std::mt19937 rng(7);
        f->rays = random_rays(rng, f->world, f->bounds, 1u << 16);
    }
    return *f;
}

void bsp_build(benchmark::State& state)
{
    Scene_fixture& f = fixture(state.range(0));
    for (auto _ : state) {
        Triangle_bsp tree(f.scene, whole_arguments(f.bounds, false, 1), f.scene.all_objects());
        benchmark::DoNotOptimize(tree.get_nodes().data());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(f.world.size() / 3));
}

void embree_build(benchmark::State& state)
{
    Scene_fixture& f = fixture(state.range(0));
    for (auto _ : state) {
        Embree_reference e(f.world, "threads=1");
        benchmark::DoNotOptimize(&e);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(f.world.size() / 3));
}

void bsp_rays(benchmark::State& state, bool any_hit)
{
    Scene_fixture& f = fixture(state.range(0));
    if (!f.tree)
        f.tree = std::make_unique<Triangle_bsp>(f.scene, whole_arguments(f.bounds, false, 1),
                                                f.scene.all_objects());
    // The shape of the tree, beside the rate.
    std::uint64_t leaves = 0, refs = 0, full = 0;
    for (const Node& n : f.tree->get_nodes())
        if (!n.is_inner()) {
            ++leaves;
            refs += n.count();
            full += n.count() != 0;
        }
    state.counters["leaves"] = double(leaves);
    state.counters["tris/leaf"] = full ? double(refs) / double(full) : 0.0;
    state.counters["refs/tri"] = double(refs) / double(f.world.size() / 3);
    Bsp_intersector isect(&f.scene);
    isect.get_flags_checker().ray_mask = 0xFFFFFFFFu;
    std::size_t i = 0;
    for (auto _ : state) {
        Bsp_hit hit;
        isect.intersect(*f.tree, f.rays[i++ & (f.rays.size() - 1)], any_hit, &hit);
        benchmark::DoNotOptimize(hit.kind);
    }
    state.SetItemsProcessed(state.iterations());
}

void embree_rays(benchmark::State& state, bool any_hit)
{
    Scene_fixture& f = fixture(state.range(0));
    if (!f.embree)
        f.embree = std::make_unique<Embree_reference>(f.world, "threads=1");
    std::size_t i = 0;
    for (auto _ : state) {
        const QV::SWRCLIB::Ray_data& r = f.rays[i++ & (f.rays.size() - 1)];
        if (any_hit) {
            benchmark::DoNotOptimize(f.embree->occluded(r));
        } else {
            float t;
            unsigned prim;
            benchmark::DoNotOptimize(f.embree->intersect(r, &t, &prim));
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void sizes(benchmark::internal::Benchmark* b)
{
    b->Arg(16384)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
}

BENCHMARK(bsp_build)->Apply(sizes);
BENCHMARK(embree_build)->Apply(sizes);
BENCHMARK_CAPTURE(bsp_rays, nearest, false)->Apply(sizes);
BENCHMARK_CAPTURE(embree_rays, nearest, false)->Apply(sizes);
BENCHMARK_CAPTURE(bsp_rays, any, true)->Apply(sizes);
BENCHMARK_CAPTURE(embree_rays, any, true)->Apply(sizes);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    vesk_bench::Ratio_reporter reporter({
        {"bsp_build/1048576", "embree_build/1048576"},
        {"bsp_rays/nearest/1048576", "embree_rays/nearest/1048576"},
        {"bsp_rays/any/1048576", "embree_rays/any/1048576"},
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}
