// The GPU renderer's region hierarchy over the boxes of a city (a grid of blocks of random
// heights, a box per region) beside Embree's builder over the same boxes on one thread, both
// down to one region a leaf, in regions per second. The ratio at the end is ours over
// Embree's time.
#include "../ratio_reporter.h"
#include "base/log/testing/log_capture.h"
#include "hwrender/gpurender/hw_bvh.h"

#include <embree3/rtcore.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace QV;

// The boxes both builders read. owned holds the regions and regions points to the same objects in
// the same order; since each is allocated separately, the pointers stay good while the vectors
// grow.
struct City {
    std::vector<std::unique_ptr<HWLIB::Bvh::Region>> owned;
    std::vector<HWLIB::Bvh::Region*> regions;
    explicit City(unsigned count)
    {
        std::mt19937 random(11);
        std::uniform_real_distribution<float> height(1.0f, 40.0f), inset(0.0f, 0.3f);
        // The smallest square grid that holds count boxes: 10000 gives 100 a side, 100000 gives
        // 317 with the end of the grid left empty.
        const unsigned side = unsigned(std::ceil(std::sqrt(double(count))));
        for (unsigned i = 0; i < count; ++i) {
            owned.emplace_back(new HWLIB::Bvh::Region);
            HWLIB::Bvh::Region* r = owned.back().get();
            // Cells are 3 apart and a box spans from in to 2 - in within its cell. With an inset
            // below 0.3 it is over 1.4 wide, and neighbours stay at least 1 apart, so no boxes
            // overlap.
            const float x = float(i % side) * 3.0f, z = float(i / side) * 3.0f, in = inset(random);
            r->m_region_index = i;
            r->m_bbox.min = qv::math::Vector<float, 3>(x + in, 0.0f, z + in);
            r->m_bbox.max = qv::math::Vector<float, 3>(x + 2.0f - in, height(random), z + 2.0f - in);
            regions.push_back(r);
        }
    }
};

// Makes each size once and keeps it until the program ends, so both benchmarks build over the same
// boxes.
City& city(unsigned count)
{
    static std::map<unsigned, std::unique_ptr<City>> cities;
    std::unique_ptr<City>& c = cities[count];
    if (!c)
        c.reset(new City(count));
    return *c;
}

void ours(benchmark::State& state)
{
    City& c = city(unsigned(state.range(0)));
    // Lives outside the loop, so one object is built again and again, and the node count below is
    // that of the last build.
    HWLIB::Bvh tree;
    for (auto _ : state) {
        tree.build(1, c.regions);
        benchmark::DoNotOptimize(tree.nodes().data());
    }
    state.counters["nodes"] = double(tree.nodes().size());
    state.SetItemsProcessed(state.iterations() * std::int64_t(c.regions.size()));
}

// Nodes that keep what ours keep: both children and their boxes.
struct Embree_node {
    void* children[2] = {nullptr, nullptr};
    RTCBounds bounds[2];
    unsigned region = 0;
};

// The memory comes from Embree's own allocator and belongs to the BVH, so no node is deleted
// singly and no destructor runs.
void* create_node(RTCThreadLocalAllocator alloc, unsigned int, void*)
{
    return new (rtcThreadLocalAlloc(alloc, sizeof(Embree_node), 16)) Embree_node;
}
void set_children(void* node, void** children, unsigned int count, void*)
{
    for (unsigned i = 0; i < count && i < 2; ++i)
        static_cast<Embree_node*>(node)->children[i] = children[i];
}
// Copies the children's boxes into their parent, which is why create_leaf stores no box of its
// own.
void set_bounds(void* node, const RTCBounds** bounds, unsigned int count, void*)
{
    for (unsigned i = 0; i < count && i < 2; ++i)
        static_cast<Embree_node*>(node)->bounds[i] = *bounds[i];
}
void* create_leaf(RTCThreadLocalAllocator alloc, const RTCBuildPrimitive* prims, size_t, void*)
{
    auto* n = new (rtcThreadLocalAlloc(alloc, sizeof(Embree_node), 16)) Embree_node;
    // The build is limited to one primitive a leaf, so the first is the only one; its primID
    // carries the region index set in embree().
    n->region = prims[0].primID;
    return n;
}

void embree(benchmark::State& state)
{
    City& c = city(unsigned(state.range(0)));
    std::vector<RTCBuildPrimitive> source;
    // The fields go in Embree's order: lower corner, geometry ID, upper corner, primitive ID.
    // There is one geometry, 0.
    for (const HWLIB::Bvh::Region* r : c.regions)
        source.push_back(RTCBuildPrimitive{r->m_bbox.min[0], r->m_bbox.min[1], r->m_bbox.min[2], 0,
                                           r->m_bbox.max[0], r->m_bbox.max[1], r->m_bbox.max[2],
                                           r->m_region_index});
    RTCDevice device = rtcNewDevice("threads=1");
    RTCBVH bvh = rtcNewBVH(device);
    std::vector<RTCBuildPrimitive> prims;
    for (auto _ : state) {
        state.PauseTiming();
        // The builder may reorder the primitives in place, so each iteration gets a fresh copy,
        // made with the timer stopped.
        prims = source;
        state.ResumeTiming();
        RTCBuildArguments args = rtcDefaultBuildArguments();
        args.byteSize = sizeof(args);
        args.buildQuality = RTC_BUILD_QUALITY_MEDIUM;
        // Two children a node, matching the two slots in Embree_node; the callbacks drop anything
        // beyond them.
        args.maxBranchingFactor = 2;
        args.maxDepth = 64;
        args.sahBlockSize = 1;
        args.minLeafSize = 1;
        args.maxLeafSize = 1;
        args.traversalCost = 1.0f;
        args.intersectionCost = 1.0f;
        args.bvh = bvh;
        args.primitives = prims.data();
        args.primitiveCount = prims.size();
        // Capacity equal to the count leaves no spare room for primitives split in two, so each
        // region stays a single primitive.
        args.primitiveArrayCapacity = prims.size();
        args.createNode = create_node;
        args.setNodeChildren = set_children;
        args.setNodeBounds = set_bounds;
        args.createLeaf = create_leaf;
        benchmark::DoNotOptimize(rtcBuildBVH(&args));
    }
    // Releasing the BVH also frees the nodes the callbacks placed in it.
    rtcReleaseBVH(bvh);
    rtcReleaseDevice(device);
    state.SetItemsProcessed(state.iterations() * std::int64_t(c.regions.size()));
}

// Shared by both registrations so that their sizes agree; the pairs in main spell out the same
// numbers.
void sizes(benchmark::internal::Benchmark* b)
{
    b->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
}

BENCHMARK(ours)->Apply(sizes);
BENCHMARK(embree)->Apply(sizes);

} // namespace

int main(int argc, char** argv)
{
    LOG::TESTING::start_quiet_logger(LOG::TESTING::Quiet::FATAL_ONLY);
    benchmark::Initialize(&argc, argv);
    vesk_bench::Ratio_reporter reporter({
        {"ours/10000", "embree/10000"},
        {"ours/100000", "embree/100000"},
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}
