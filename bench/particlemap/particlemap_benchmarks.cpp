// Particle maps against Embree on surface photons: k-nearest queries with the facing-normal
// test (ours: the map's search; Embree: rtcPointQuery over the same points with a k-heap
// callback that applies the same test and shrinks the query radius), and the map's build
// against rtcBuildBVH over the same point boxes (Embree's are three-dimensional).
#include "bench/ratio_reporter.h"
#include "raytrace/particlemap/particlemap_build.h"
#include "raytrace/particlemap/particlemap_knn.h"
#include "raytrace/particlemap/testing/particle_fixtures.h"

#include <benchmark/benchmark.h>
#include <embree3/rtcore.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace QV::PMAP;
using QV::PMAP::TESTING::Test_functor;

constexpr float QUERY_RADIUS = 0.1f;

// Keeps one point set per n, so benchmarks of one size work on identical points and only the first
// caller pays for making them. The returned reference stays valid when other sizes are added
// later, because std::map never moves its elements.
const Test_functor& photons(std::uint32_t n)
{
    static std::map<std::uint32_t, Test_functor> cache;
    auto it = cache.find(n);
    if (it == cache.end())
        it = cache.emplace(n, QV::PMAP::TESTING::mesh_particles(n, 7)).first;
    return it->second;
}

// The photon map's options: binary tree, four per leaf, direction weighted by the diagonal.
Particle_map_data<Test_functor>::Options photon_options(const Test_functor& f)
{
    Particle_map_data<Test_functor>::Options o;
    o.child_limit = 2;
    o.leaf_size = 4;
    o.vector_rep_mode = 1;
    o.value_rep_mode = 3;
    // Starting from an inverted, infinite box lets the first point set both corners. At least one
    // point is needed: with none, the diagonal and so the weights come out infinite.
    float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (const auto& p : f.points)
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], p[static_cast<std::size_t>(a)]);
            hi[a] = std::max(hi[a], p[static_cast<std::size_t>(a)]);
        }
    const float d = std::sqrt((hi[0] - lo[0]) * (hi[0] - lo[0]) + (hi[1] - lo[1]) * (hi[1] - lo[1]) +
                              (hi[2] - lo[2]) * (hi[2] - lo[2]));
    // Components 3 to 5 of a point hold its direction. Scaling them by the diagonal keeps their
    // share of the distance in step with the scene size: a box of 3 by 4 by 0 has d = 5, so each
    // weight is 0.1.
    for (int a = 3; a < 6; ++a)
        o.weights[a] = d / 50.0f;
    return o;
}

struct Query {
    float p[3];
    float n[3];
};

// The generator's seed is fixed, so ours_knn and embree_knn get the same queries in the same order
// for the same points. The set must not be empty, since its size is the divisor of the remainder
// that picks a photon.
std::vector<Query> queries(const Test_functor& f, std::size_t count)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> jitter(-0.01f, 0.01f);
    std::vector<Query> out(count);
    for (auto& q : out) {
        const auto& p = f.points[rng() % f.points.size()];
        for (int a = 0; a < 3; ++a) {
            // Each axis moves by at most 0.01, so a query lies no more than about 0.017 from its
            // source photon, well inside QUERY_RADIUS. Taking that photon's own normal as well
            // means the search has a facing photon to find.
            q.p[a] = p[static_cast<std::size_t>(a)] + jitter(rng);
            q.n[a] = p[static_cast<std::size_t>(a) + 3];
        }
    }
    return out;
}

void ours_knn(benchmark::State& state)
{
    const std::uint32_t n = static_cast<std::uint32_t>(state.range(0));
    const std::uint64_t k = static_cast<std::uint64_t>(state.range(1));
    // A copy, because the map's edit is given a non-const pointer to the points and the cached set
    // is shared with the other benchmarks.
    Test_functor f = photons(n);
    Particle_map_data<Test_functor> data;
    Particle_map_edit<Test_functor>{&data, &f}.init(photon_options(f));
    kNN<Test_functor> search(Particle_map_access<Test_functor>{&data, &f});
    const auto qs = queries(f, 1u << 14);
    std::size_t i = 0;
    std::uint64_t found = 0;
    for (auto _ : state) {
        // The mask stands in for a remainder and works only while the number of queries is a power
        // of two: with 16384 queries the mask is 16383, and i = 16384 starts again at query 0.
        const Query& q = qs[i++ & (qs.size() - 1)];
        const Kernel_record<Test_functor> kernel(&f, q.p, q.n);
        // The limit is passed squared here, 0.1 * 0.1 = 0.01, while embree_knn sets the plain
        // radius.
        found += search.eval(Facing_distance<Test_functor>{&kernel}, k, 0.0f,
                             QUERY_RADIUS * QUERY_RADIUS, 0);
    }
    // An average per query, to be held against the same counter of embree_knn as a check that both
    // do equal work. Small differences can come from the two runs stopping at different places in
    // the query list.
    state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations());
}

struct Embree_points {
    const Test_functor* f;
};

// Gives each photon a box of zero size, with both corners at its position. The primitive number is
// the index into points, which knn_callback relies on too.
void point_bounds(const RTCBoundsFunctionArguments* args)
{
    const auto* pts = static_cast<const Embree_points*>(args->geometryUserPtr);
    const auto& p = pts->f->points[args->primID];
    *args->bounds_o = RTCBounds{p[0], p[1], p[2], 0, p[0], p[1], p[2], 0};
}

// The k best so far as a max-heap on squared distance, and the facing test.
struct Knn_heap {
    const Test_functor* f;
    const Query* q;
    std::size_t k;
    // Pairs of squared distance and point index. Pairs compare by distance first, so the front is
    // the farthest photon still kept, the one to drop when a nearer one arrives.
    std::vector<std::pair<float, unsigned>> heap;
};

// Called by Embree for candidate points during the traversal. The result says whether the query
// radius was changed: true must be returned after shrinking it, or the traversal goes on with the
// old radius, and false leaves it as it was. k must be at least 1, as the full-heap branch reads
// the front of the heap.
bool knn_callback(RTCPointQueryFunctionArguments* args)
{
    auto* h = static_cast<Knn_heap*>(args->userPtr);
    const auto& p = h->f->points[args->primID];
    const Query& q = *h->q;
    // Written as a negated comparison so that a NaN is rejected along with photons facing away or
    // exactly side-on.
    if (!(p[3] * q.n[0] + p[4] * q.n[1] + p[5] * q.n[2] > 0.0f))
        return false;
    const float dx = p[0] - q.p[0], dy = p[1] - q.p[1], dz = p[2] - q.p[2];
    const float d2 = dx * dx + dy * dy + dz * dz;
    const float r = args->query->radius;
    if (d2 > r * r)
        return false;
    if (h->heap.size() < h->k) {
        h->heap.emplace_back(d2, args->primID);
        std::push_heap(h->heap.begin(), h->heap.end());
        // Until k photons are held, farther ones are still wanted, so the radius must stay. The
        // k-th one falls through to the shrink: with k = 2 and squared distances 0.0016 and
        // 0.0025, the radius becomes 0.05.
        if (h->heap.size() < h->k)
            return false;
    } else {
        if (!(d2 < h->heap.front().first))
            return false;
        // pop_heap moves the farthest entry to the back, where it is overwritten in place, so the
        // heap stays at k entries.
        std::pop_heap(h->heap.begin(), h->heap.end());
        h->heap.back() = {d2, args->primID};
        std::push_heap(h->heap.begin(), h->heap.end());
    }
    args->query->radius = std::sqrt(h->heap.front().first);
    return true;
}

void embree_knn(benchmark::State& state)
{
    const std::uint32_t n = static_cast<std::uint32_t>(state.range(0));
    const std::size_t k = static_cast<std::size_t>(state.range(1));
    const Test_functor& f = photons(n);
    RTCDevice device = rtcNewDevice("threads=1");
    RTCScene scene = rtcNewScene(device);
    RTCGeometry geom = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_USER);
    Embree_points pts{&f};
    rtcSetGeometryUserPrimitiveCount(geom, n);
    // point_bounds gets its points through this pointer when the scene is committed, so pts has to
    // live at least that long.
    rtcSetGeometryUserData(geom, &pts);
    rtcSetGeometryBoundsFunction(geom, point_bounds, &pts);
    rtcCommitGeometry(geom);
    rtcAttachGeometry(scene, geom);
    // The scene holds its own reference after the attach, so releasing the scene later frees the
    // geometry as well.
    rtcReleaseGeometry(geom);
    rtcCommitScene(scene);
    const auto qs = queries(f, 1u << 14);
    Knn_heap heap{&f, nullptr, k, {}};
    // The callback never holds more than k entries and clear keeps the capacity, so the timed loop
    // does no allocation for the heap.
    heap.heap.reserve(k);
    std::size_t i = 0;
    std::uint64_t found = 0;
    for (auto _ : state) {
        const Query& q = qs[i++ & (qs.size() - 1)];
        heap.q = &q;
        heap.heap.clear();
        // Set up afresh for every query, because the callback shrinks the radius of the one it is
        // given.
        RTCPointQuery query;
        query.x = q.p[0];
        query.y = q.p[1];
        query.z = q.p[2];
        query.time = 0.0f;
        query.radius = QUERY_RADIUS;
        RTCPointQueryContext context;
        rtcInitPointQueryContext(&context);
        rtcPointQuery(scene, &query, &context, knn_callback, &heap);
        found += heap.heap.size();
    }
    rtcReleaseScene(scene);
    rtcReleaseDevice(device);
    state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations());
}

void ours_build(benchmark::State& state)
{
    const std::uint32_t n = static_cast<std::uint32_t>(state.range(0));
    const Test_functor& source = photons(n);
    const auto options = photon_options(source);
    for (auto _ : state) {
        state.PauseTiming();
        Test_functor f = source;
        auto data = std::make_unique<Particle_map_data<Test_functor>>();
        state.ResumeTiming();
        Particle_map_edit<Test_functor>{data.get(), &f}.init(options);
        benchmark::DoNotOptimize(data->bvh.node_count);
        state.PauseTiming();
        // Freed by hand while the clock is stopped, so that tearing down the map is not counted as
        // build time.
        data.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// The four callbacks only allocate fixed-size blocks and discard the children, bounds and
// primitives they are handed. The measured time is thus the builder's own work plus allocation,
// without the cost of storing a usable tree.
void* create_node(RTCThreadLocalAllocator alloc, unsigned int, void*)
{
    return rtcThreadLocalAlloc(alloc, 64, 16);
}
void set_children(void*, void**, unsigned int, void*) {}
void set_bounds(void*, const RTCBounds**, unsigned int, void*) {}
void* create_leaf(RTCThreadLocalAllocator alloc, const RTCBuildPrimitive*, size_t, void*)
{
    return rtcThreadLocalAlloc(alloc, 16, 16);
}

void embree_build(benchmark::State& state)
{
    const std::uint32_t n = static_cast<std::uint32_t>(state.range(0));
    const Test_functor& f = photons(n);
    std::vector<RTCBuildPrimitive> source(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        const auto& p = f.points[i];
        source[i] = RTCBuildPrimitive{p[0], p[1], p[2], 0, p[0], p[1], p[2], i};
    }
    RTCDevice device = rtcNewDevice("threads=1");
    RTCBVH bvh = rtcNewBVH(device);
    std::vector<RTCBuildPrimitive> prims;
    for (auto _ : state) {
        state.PauseTiming();
        // The builder may reorder the primitives it is given, so each iteration starts again from
        // the untouched order, copied outside the timing.
        prims = source;
        state.ResumeTiming();
        RTCBuildArguments args = rtcDefaultBuildArguments();
        args.byteSize = sizeof(args);
        // Left at the builder's default quality, the one a caller of rtcBuildBVH gets.
        args.maxBranchingFactor = 2;
        args.maxDepth = 1024;
        args.sahBlockSize = 1;
        args.minLeafSize = 1;
        // Together with the branching factor of 2, this matches child_limit and leaf_size in
        // photon_options, so both builders aim at binary trees with up to four points per leaf.
        args.maxLeafSize = 4;
        args.traversalCost = 1.0f;
        args.intersectionCost = 1.0f;
        args.bvh = bvh;
        args.primitives = prims.data();
        args.primitiveCount = prims.size();
        args.primitiveArrayCapacity = prims.size();
        args.createNode = create_node;
        args.setNodeChildren = set_children;
        args.setNodeBounds = set_bounds;
        args.createLeaf = create_leaf;
        benchmark::DoNotOptimize(rtcBuildBVH(&args));
    }
    rtcReleaseBVH(bvh);
    rtcReleaseDevice(device);
    state.SetItemsProcessed(state.iterations() * n);
}

// Registers four cases, with n as range(0) and k as range(1). The arguments become part of the
// benchmark's name, such as ours_knn/1000000/16, and the pairs in main must spell those names
// exactly.
void knn_sizes(benchmark::internal::Benchmark* b)
{
    for (long n : {16384L, 1000000L})
        for (long k : {16L, 50L})
            b->Args({n, k});
}

BENCHMARK(ours_knn)->Apply(knn_sizes);
BENCHMARK(embree_knn)->Apply(knn_sizes);
BENCHMARK(ours_build)->Arg(16384)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(embree_build)->Arg(16384)->Arg(1000000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    vesk_bench::Ratio_reporter reporter({
        {"ours_knn/1000000/16", "embree_knn/1000000/16"},
        {"ours_knn/1000000/50", "embree_knn/1000000/50"},
        {"ours_build/1000000", "embree_build/1000000"},
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
}
