// The triangle hierarchy beside Embree on one thread: build rate (triangles per second, with
// the area-heuristic cost of both trees as a counter) and incoherent nearest-hit rays per
// second. The ratios at the end are ours over Embree's time.
#include "../ratio_reporter.h"

#include "raytrace/rtreg/rtreg_object_tri_rt.h"
#include "raytrace/rtreg/testing/rt_fixtures.h"

#include <embree3/rtcore.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace {

using namespace QV;
using RTREG::testing::Plain_mesh;

// Each mesh is generated on the first request for its kind and size and then kept for the process,
// so both sides of a comparison time the same triangles. Kind 0 is the sphere and any other value
// the soup. The returned reference stays valid because a std::map does not move its elements when
// others are added.
const Plain_mesh& fixture(int kind, std::uint32_t triangles)
{
    static std::map<std::pair<int, std::uint32_t>, Plain_mesh> meshes;
    auto it = meshes.find({kind, triangles});
    if (it == meshes.end()) {
        // The sphere is sized at two triangles per grid cell: 16384 gives sqrt(8192) = 90.5, cut
        // to 90 and raised to 91. The real triangle count can therefore differ from the argument,
        // which is why the build rates use triangle_count().
        const std::uint32_t side = static_cast<std::uint32_t>(std::sqrt(triangles / 2.0)) + 1;
        it = meshes
                 .emplace(std::make_pair(kind, triangles),
                          kind == 0 ? RTREG::testing::make_sphere(side, side)
                                    : RTREG::testing::make_soup(triangles, 0.02f, 5))
                 .first;
    }
    return it->second;
}

// Sums the three distinct face areas, so a 1 × 2 × 3 box gives (2 + 3) · 1 + 6 = 11, half of its
// surface of 22. Both pointers must lead to three consecutive floats. An inverted box, recognised
// by its first axis alone, counts as zero.
float half_area(const float* lo, const float* hi)
{
    const float e0 = hi[0] - lo[0], e1 = hi[1] - lo[1], e2 = hi[2] - lo[2];
    return e0 < 0 ? 0.0f : (e1 + e2) * e0 + e1 * e2;
}

// Cost of a tree relative to its root's area: one per inner node visited, one per triangle
// tested, each weighted by the chance of entering its box.
double sah_cost(const BVH::Bvh_t<3>& bvh)
{
    const float root = half_area(&bvh.nodes[0].bbox.min.x, &bvh.nodes[0].bbox.max.x);
    double cost = 0;
    // A node's weight depends only on its own box and the root's, so a flat pass over the array
    // replaces a walk down the tree. The root sits at index 0 and weighs 1.
    for (std::uint32_t i = 0; i < bvh.node_count; ++i) {
        const auto& n = bvh.nodes[i];
        const double p = half_area(&n.bbox.min.x, &n.bbox.max.x) / root;
        // A leaf of 4 triangles with a quarter of the root's area adds 0.25 · 4 = 1, while an
        // inner node of that size adds 0.25.
        cost += n.is_leaf() ? p * n.count : p;
    }
    return cost;
}

// Just enough of a tree for embree_cost() to walk. In an inner node count is the number of
// children, in a leaf the number of triangles, and a leaf's children and bounds are never filled.
// A node's box is held by its parent, so the root's has to be supplied separately.
struct Embree_node {
    bool leaf;
    unsigned count;
    Embree_node* children[8];
    RTCBounds bounds[8];
};

// The memory comes from Embree's allocator and belongs to the BVH, so nodes are never deleted one
// by one. It arrives uninitialised: children and bounds hold nothing usable until the two setters
// below have run.
void* create_node(RTCThreadLocalAllocator alloc, unsigned int child_count, void*)
{
    auto* n = static_cast<Embree_node*>(rtcThreadLocalAlloc(alloc, sizeof(Embree_node), 16));
    n->leaf = false;
    n->count = child_count;
    return n;
}
void set_children(void* node, void** children, unsigned int count, void*)
{
    for (unsigned i = 0; i < count; ++i)
        static_cast<Embree_node*>(node)->children[i] = static_cast<Embree_node*>(children[i]);
}
void set_bounds(void* node, const RTCBounds** bounds, unsigned int count, void*)
{
    for (unsigned i = 0; i < count; ++i)
        static_cast<Embree_node*>(node)->bounds[i] = *bounds[i];
}
// The primitives themselves are dropped, since the cost needs only how many there are.
void* create_leaf(RTCThreadLocalAllocator alloc, const RTCBuildPrimitive*, size_t count, void*)
{
    auto* n = static_cast<Embree_node*>(rtcThreadLocalAlloc(alloc, sizeof(Embree_node), 16));
    n->leaf = true;
    n->count = static_cast<unsigned>(count);
    return n;
}

// Starts at 1 for the root, which matches the weight sah_cost() gives its own root, then adds each
// child from the box stored in its parent. The root must be an inner node; with leaves capped at 8
// triangles, meshes of these sizes give one.
double embree_cost(const Embree_node* root_node, float root_area)
{
    double cost = 1.0;
    std::vector<const Embree_node*> stack{root_node};
    while (!stack.empty()) {
        const Embree_node* n = stack.back();
        stack.pop_back();
        for (unsigned i = 0; i < n->count; ++i) {
            const RTCBounds& b = n->bounds[i];
            const double p = half_area(&b.lower_x, &b.upper_x) / root_area;
            const Embree_node* c = n->children[i];
            cost += c->leaf ? p * c->count : p;
            if (!c->leaf)
                stack.push_back(c);
        }
    }
    return cost;
}

void ours_build(benchmark::State& state, int kind)
{
    const Plain_mesh& mesh = fixture(kind, static_cast<std::uint32_t>(state.range(0)));
    double cost = 0;
    for (auto _ : state) {
        // A fresh object is made for each pass because set() is handed it by move; the conversion
        // from the plain mesh stays off the clock.
        state.PauseTiming();
        RTREG::Object_tri_rt rt;
        auto object = RTREG::testing::to_object(mesh);
        state.ResumeTiming();
        rt.set(std::move(object));
        // The cost is worked out while the clock runs, as it is in embree_build(), so both rates
        // include it.
        cost = sah_cost(*rt.get_bvh());
        state.PauseTiming();
        rt.flush();
        state.ResumeTiming();
    }
    state.counters["sah"] = cost;
    state.SetItemsProcessed(state.iterations() * mesh.triangle_count());
}

void embree_build(benchmark::State& state, int kind)
{
    const Plain_mesh& mesh = fixture(kind, static_cast<std::uint32_t>(state.range(0)));
    std::vector<RTCBuildPrimitive> source(mesh.triangle_count());
    // Bounds start inverted, so the first vertex replaces both ends without a special case.
    float root_lo[3] = {INFINITY, INFINITY, INFINITY}, root_hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (std::uint32_t t = 0; t < mesh.triangle_count(); ++t) {
        float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
        for (int k = 0; k < 3; ++k)
            for (int a = 0; a < 3; ++a) {
                // corners gives the vertex number of corner k of triangle t, and that number times
                // three is where its coordinates start in positions.
                const float v = mesh.positions[3 * mesh.corners[3 * t + k] + a];
                lo[a] = std::min(lo[a], v);
                hi[a] = std::max(hi[a], v);
                root_lo[a] = std::min(root_lo[a], v);
                root_hi[a] = std::max(root_hi[a], v);
            }
        // The fields run lower bound, geometry id, upper bound, primitive id.
        source[t] = RTCBuildPrimitive{lo[0], lo[1], lo[2], 0, hi[0], hi[1], hi[2], t};
    }
    RTCDevice device = rtcNewDevice("threads=1");
    RTCBVH bvh = rtcNewBVH(device);
    std::vector<RTCBuildPrimitive> prims;
    double cost = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The builder may reorder the array it is given, so every pass starts from an untouched
        // copy, made off the clock.
        prims = source;
        state.ResumeTiming();
        RTCBuildArguments args = rtcDefaultBuildArguments();
        args.byteSize = sizeof(args);
        // Medium quality does not split primitives, so the array needs no spare room and its
        // capacity below equals its count.
        args.buildQuality = RTC_BUILD_QUALITY_MEDIUM;
        args.maxBranchingFactor = 4;
        args.maxDepth = 1024;
        args.sahBlockSize = 1;
        args.minLeafSize = 1;
        args.maxLeafSize = 8;
        // Both costs are 1 to agree with the measure used by sah_cost() and embree_cost().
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
        void* root = rtcBuildBVH(&args);
        benchmark::DoNotOptimize(root);
        // The tree has to be read before the next pass builds into the same bvh, and before the
        // release below frees its nodes.
        cost = embree_cost(static_cast<Embree_node*>(root), half_area(root_lo, root_hi));
    }
    rtcReleaseBVH(bvh);
    rtcReleaseDevice(device);
    state.counters["sah"] = cost;
    state.SetItemsProcessed(state.iterations() * mesh.triangle_count());
}

void ours_rays(benchmark::State& state, int kind)
{
    const Plain_mesh& mesh = fixture(kind, static_cast<std::uint32_t>(state.range(0)));
    RTREG::Object_tri_rt rt;
    rt.set(RTREG::testing::to_object(mesh));
    const auto rays = RTREG::testing::random_rays(mesh, 1u << 16, 3);
    RTREG::Object_tri_rt_ctxt* ctxt = RTREG::Object_tri_rt::begin();
    std::size_t i = 0;
    for (auto _ : state) {
        // The mask wraps the index only because the number of rays is a power of two: 65536 &
        // 65535 is 0 again.
        const RDIFF::Ray& r = rays[i++ & (rays.size() - 1)];
        // Set up anew inside the timed loop, so what a ray needs before traversal is part of its
        // price.
        RDIFF::Ray_info info;
        info.set(r);
        double t = RTBVH::FAR_DISTANCE;
        RTTRI::Vector2d b;
        benchmark::DoNotOptimize(rt.intersect(ctxt, r, info, 0.0f, 0.0, RTBVH::FAR_DISTANCE, &t, &b));
    }
    RTREG::Object_tri_rt::end(ctxt);
    state.SetItemsProcessed(state.iterations());
}

void embree_rays(benchmark::State& state, int kind)
{
    const Plain_mesh& mesh = fixture(kind, static_cast<std::uint32_t>(state.range(0)));
    const RTREG::testing::Embree_mesh embree(mesh);
    // The same count and seed as in ours_rays(), so both sides trace the same rays.
    const auto rays = RTREG::testing::random_rays(mesh, 1u << 16, 3);
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(embree.intersect(rays[i++ & (rays.size() - 1)], 0.0f, INFINITY));
    state.SetItemsProcessed(state.iterations());
}

// The argument becomes the last part of each benchmark's name. 1 << 20 appears there as 1048576,
// so changing it means changing the pairs in main() as well.
void sizes(benchmark::internal::Benchmark* b)
{
    b->Arg(16384)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
}

BENCHMARK_CAPTURE(ours_build, sphere, 0)->Apply(sizes);
BENCHMARK_CAPTURE(embree_build, sphere, 0)->Apply(sizes);
BENCHMARK_CAPTURE(ours_build, soup, 1)->Apply(sizes);
BENCHMARK_CAPTURE(embree_build, soup, 1)->Apply(sizes);
BENCHMARK_CAPTURE(ours_rays, sphere, 0)->Apply(sizes);
BENCHMARK_CAPTURE(embree_rays, sphere, 0)->Apply(sizes);
BENCHMARK_CAPTURE(ours_rays, soup, 1)->Apply(sizes);
BENCHMARK_CAPTURE(embree_rays, soup, 1)->Apply(sizes);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Pairs are matched by full name, made of function, capture name and argument. Only the larger
    // size is compared; the 16384 cases run without a ratio.
    vesk_bench::Ratio_reporter reporter({
        {"ours_build/sphere/1048576", "embree_build/sphere/1048576"},
        {"ours_build/soup/1048576", "embree_build/soup/1048576"},
        {"ours_rays/sphere/1048576", "embree_rays/sphere/1048576"},
        {"ours_rays/soup/1048576", "embree_rays/soup/1048576"},
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}
