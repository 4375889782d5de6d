// The real-time ray tracer's kd-tree (and its bounding-interval hierarchy) against Embree on one thread each: primary rays of a
// camera (single rays and packets of 2 × 2 pixels against rtcIntersect1), primary rays plus
// one shadow ray per hit, and the build. The argument is the sphere's row count; the sphere
// has 4 · rows² triangles (500 rows: one million).
#include "bench/ratio_reporter.h"
#include "raytrace/rtrt/kernel/rti_boundary.h"
#include "raytrace/rtrt/kernel/rti_bvh.h"
#include "raytrace/rtrt/testing/rtrt_scenes.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <vector>

namespace {

using namespace QV::RTI;

// Times tracing and building one sphere with the kd-tree, the bounding-interval hierarchy and
// Embree. setup makes the triangles, camera rays and all three structures once per row count, and
// the tracing benchmarks share them, so they differ only in the loop around the query. The build
// benchmarks borrow just the triangles and make a new structure in every iteration. Items are
// camera rays or triangles, and main pairs the results by name, ours first and the Embree peer
// second.
const unsigned IMAGE = 256;

struct Setup {
    std::vector<Triangle> triangles;
    std::vector<Ray> rays;
    Boundary tree;
    BVH intervals;
    std::unique_ptr<testing::Embree_scene> embree;
};

// Builds the scene of a row count on the first call and hands out the same one afterwards. Callers
// fetch it before their timing loop, so its cost stays out of the figures even though the library
// may run a benchmark function several times to settle its iteration count. The reference stays
// valid because the map never drops an entry.
Setup& setup(unsigned rows)
{
    static std::map<unsigned, std::unique_ptr<Setup>> cache;
    // A new row count gets an empty pointer here, and s refers to the map's own slot, so the reset
    // below fills the cache.
    std::unique_ptr<Setup>& s = cache[rows];
    if (!s) {
        s.reset(new Setup);
        s->triangles = testing::sphere(rows, 2 * rows);
        s->rays = testing::camera_rays(IMAGE, IMAGE, {0.3f, 0.4f, 2.5f});
        s->tree.AppendCopyOf(s->triangles.data(), unsigned(s->triangles.size()));
        s->tree.MakeBSP();
        s->intervals.AppendCopyOf(s->triangles.data(), unsigned(s->triangles.size()));
        s->intervals.MakeBSP();
        s->embree.reset(new testing::Embree_scene(s->triangles, 1));
    }
    return *s;
}

// The light of the shadow rays.
const float LIGHT[3] = {4, 5, 6};

Ray shadow_ray(Ray const& primary, float t)
{
    Ray r{};
    for (int a = 0; a < 3; ++a) {
        // Stops 0.1% short of the hit, so that the shadow ray starts just before the surface
        // instead of on it: a hit at t = 2 gives the point at 1.998.
        r.org[a] = primary.org[a] + primary.dir[a] * t * 0.999f;
        r.dir[a] = LIGHT[a] - r.org[a];
    }
    // The direction is not normalised but spans the whole way to the light, so t = 1 is the light
    // and nothing behind it counts: from x = 1 the direction is 3, and 1 + 3 · 1 = 4.
    r.t_max = 1.0f;
    return r;
}

void kd_primary_single(benchmark::State& state)
{
    Setup& s = setup(unsigned(state.range(0)));
    Leaf_flag_cache flags;
    int hits = 0;
    for (auto _ : state)
        for (Ray const& ray : s.rays) {
            // The query gets a copy, so the shared rays stay unchanged for later iterations and
            // benchmarks.
            Ray r = ray;
            hits += s.tree.Intersect(r, flags).id >= 0;
        }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(s.rays.size()));
}

void bih_primary_single(benchmark::State& state)
{
    Setup& s = setup(unsigned(state.range(0)));
    Leaf_flag_cache flags;
    int hits = 0;
    for (auto _ : state)
        for (Ray const& ray : s.rays) {
            Ray r = ray;
            hits += s.intervals.Intersect(r, flags).id >= 0;
        }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(s.rays.size()));
}

void bih_build(benchmark::State& state)
{
    Setup& s = setup(unsigned(state.range(0)));
    for (auto _ : state) {
        // Made and destroyed within the iteration, so the time covers taking in the triangles and
        // freeing the tree as well as MakeBSP.
        BVH tree;
        tree.AppendCopyOf(s.triangles.data(), unsigned(s.triangles.size()));
        tree.MakeBSP();
        benchmark::DoNotOptimize(tree.node_count);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(s.triangles.size()));
}

void kd_primary_packets(benchmark::State& state)
{
    Setup& s = setup(unsigned(state.range(0)));
    Leaf_flag_cache flags;
    int hits = 0;
    for (auto _ : state)
        for (unsigned y = 0; y < IMAGE; y += 2)
            for (unsigned x = 0; x < IMAGE; x += 2) {
                SSE_Rays p;
                // Row-major indices of the block: x = 2, y = 4 gives 1026, 1027, 1282 and 1283. It
                // reaches to x + 1 and y + 1, so IMAGE has to be even.
                const unsigned index[4] = {y * IMAGE + x, y * IMAGE + x + 1, (y + 1) * IMAGE + x,
                                           (y + 1) * IMAGE + x + 1};
                for (int i = 0; i < 4; ++i) {
                    Ray const& r = s.rays[index[i]];
                    p.dir_x[i] = r.dir[0], p.dir_y[i] = r.dir[1], p.dir_z[i] = r.dir[2];
                    p.org_x[i] = r.org[0], p.org_y[i] = r.org[1], p.org_z[i] = r.org[2];
                    p.t_max[i] = r.t_max;
                }
                // Only lane 0 is counted: the sum keeps the queries from being optimised away and
                // is not the number of rays that hit.
                hits += s.tree.OctantCheckIntersect(p, flags).id[0] >= 0;
            }
    benchmark::DoNotOptimize(hits);
    // Rays, not packets: 65536 an iteration from 16384 packets, which keeps the rate comparable
    // with single rays.
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(s.rays.size()));
}

void embree_primary(benchmark::State& state)
{
    Setup& s = setup(unsigned(state.range(0)));
    int hits = 0;
    for (auto _ : state)
        for (Ray const& ray : s.rays)
            hits += s.embree->intersect(ray).id >= 0;
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(s.rays.size()));
}

void kd_primary_shadow(benchmark::State& state)
{
    Setup& s = setup(unsigned(state.range(0)));
    Leaf_flag_cache flags;
    int lit = 0;
    for (auto _ : state)
        for (Ray const& ray : s.rays) {
            Ray r = ray;
            const Intersection hit = s.tree.Intersect(r, flags);
            if (hit.id < 0)
                continue;
            // Built from ray rather than r, which the first query was free to change.
            Ray shadow = shadow_ray(ray, hit.t);
            lit += s.tree.IntersectShadow(shadow, flags).id < 0;
        }
    benchmark::DoNotOptimize(lit);
    // A camera ray counts once whether or not it led to a shadow ray.
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(s.rays.size()));
}

void embree_primary_shadow(benchmark::State& state)
{
    Setup& s = setup(unsigned(state.range(0)));
    int lit = 0;
    for (auto _ : state)
        for (Ray const& ray : s.rays) {
            const Intersection hit = s.embree->intersect(ray);
            if (hit.id < 0)
                continue;
            lit += !s.embree->occluded(shadow_ray(ray, hit.t));
        }
    benchmark::DoNotOptimize(lit);
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(s.rays.size()));
}

void kd_build(benchmark::State& state)
{
    Setup& s = setup(unsigned(state.range(0)));
    for (auto _ : state) {
        Boundary tree;
        tree.AppendCopyOf(s.triangles.data(), unsigned(s.triangles.size()));
        tree.MakeBSP();
        benchmark::DoNotOptimize(tree.node_count);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(s.triangles.size()));
}

void embree_build(benchmark::State& state)
{
    Setup& s = setup(unsigned(state.range(0)));
    for (auto _ : state) {
        testing::Embree_scene scene(s.triangles, 1);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(s.triangles.size()));
}

// The argument becomes part of the benchmark's name, as in kd_build/64, and main pairs by these
// names, so a size changed here has to change there too.
#define SIZES Arg(64)->Arg(500)->Unit(benchmark::kMillisecond)
BENCHMARK(kd_primary_single)->SIZES;
BENCHMARK(kd_primary_packets)->SIZES;
BENCHMARK(bih_primary_single)->SIZES;
BENCHMARK(bih_build)->SIZES;
BENCHMARK(embree_primary)->SIZES;
BENCHMARK(kd_primary_shadow)->SIZES;
BENCHMARK(embree_primary_shadow)->SIZES;
BENCHMARK(kd_build)->SIZES;
BENCHMARK(embree_build)->SIZES;

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    vesk_bench::Ratio_reporter reporter({
        {"kd_primary_single/64", "embree_primary/64"},
        {"kd_primary_packets/64", "embree_primary/64"},
        {"kd_primary_shadow/64", "embree_primary_shadow/64"},
        {"kd_build/64", "embree_build/64"},
        {"bih_primary_single/64", "embree_primary/64"},
        {"bih_build/64", "embree_build/64"},
        {"kd_primary_single/500", "embree_primary/500"},
        {"kd_primary_packets/500", "embree_primary/500"},
        {"kd_primary_shadow/500", "embree_primary_shadow/500"},
        {"kd_build/500", "embree_build/500"},
        {"bih_primary_single/500", "embree_primary/500"},
        {"bih_build/500", "embree_build/500"},
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
}
