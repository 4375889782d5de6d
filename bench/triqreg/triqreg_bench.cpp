// Static regions of a triangle grid at the default budget, and dynamic regions of the same
// grid (the whole hierarchy down to two faces, walked by the camera-distance criterion),
// beside Embree's builder over the same face boxes on one thread, in faces per second. The
// ratios at the end are ours over Embree's time.
#include "../ratio_reporter.h"

#include "base/log/testing/log_capture.h"
#include "db/core/testing/map_transaction.h"
#include "geometry/gap/testing/gap_fixtures.h"
#include "geometry/triqreg/triqreg_builder.h"
#include "geometry/triqreg/triqreg_static.h"

#include <embree3/rtcore.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace {

using namespace QV;

// Builds a bumpy triangle grid per requested size and times region building on it against Embree's
// BVH builder. The world function makes a grid at its first use and keeps it until the program
// ends, so benchmarks of one size share a mesh and its construction stays out of the timed loops.
// The two Embree benchmarks run the same build and differ in the leaf size alone, which sets how
// deep the tree goes. Rates are computed from the real face count of the grid, which can be lower
// than the size in the benchmark's name.
struct World {
    // Declared first so that it is destroyed last: context and mesh are both built with its
    // address.
    DB::TESTING::Map_transaction transaction;
    DB::Tag tag;
    std::unique_ptr<GAPLIB::Default_gap_context> context;
    std::unique_ptr<SCENE::Access_object<SCENE::Object_tri>> mesh;
    uint32_t triangles = 0;

    explicit World(uint32_t wanted)
    {
        // Each cell gives two faces, and the root is rounded down: 16384 yields n = 90 and 16200
        // faces, 1048576 yields n = 724 and 1048352 faces.
        const uint32_t n = uint32_t(std::sqrt(wanted / 2.0));
        auto* object = new SCENE::Object_tri;
        for (uint32_t y = 0; y <= n; ++y)
            for (uint32_t x = 0; x <= n; ++x)
                object->add_vector(SCENE::make_vector3(float(x), float(y), std::sin(float(x * y))));
        for (uint32_t y = 0; y < n; ++y)
            for (uint32_t x = 0; x < n; ++x) {
                // A row has n + 1 vertices, so a + n + 1 is the vertex above a. With n = 90, the
                // cell x = 2, y = 1 has a = 93 and the corners 93, 94, 184 and 185; its two faces
                // share the diagonal from 94 to 184.
                const uint32_t a = y * (n + 1) + x;
                object->add_tri(SCENE::Tri{{a, a + 1, a + n + 1}});
                object->add_tri(SCENE::Tri{{a + 1, a + n + 2, a + n + 1}});
            }
        object->bbox_recalculate(nullptr);
        triangles = object->get_tri_count();
        // From here on the mesh is reached through its tag, so the box and the face count are
        // settled before the store.
        tag = transaction.store(object);
        SCENE::Approx approx;
        context.reset(new GAPLIB::Default_gap_context(
            DB::Access<SCENE::Object>(DB::Typed_tag<SCENE::Object>(tag), &transaction), approx,
            GAPLIB::Matrix4x4d::identity(), DB::Tag(), nullptr));
        mesh.reset(new SCENE::Access_object<SCENE::Object_tri>(tag, &transaction));
    }
};

World& world(uint32_t triangles)
{
    static std::map<uint32_t, std::unique_ptr<World>> worlds;
    // The lookup inserts an empty pointer for a new size, which the test below then fills. The map
    // holds pointers, so a returned World stays at its address when other sizes are added.
    std::unique_ptr<World>& w = worlds[triangles];
    if (!w)
        w.reset(new World(triangles));
    return *w;
}

void ours_regions(benchmark::State& state)
{
    World& w = world(uint32_t(state.range(0)));
    size_t regions = 0;
    const TRIQREG::Region_job_factory no_jobs;
    for (auto _ : state) {
        // A fresh list per iteration keeps regions from adding up across iterations. Its
        // destruction falls inside the timed loop.
        GAP::Static_region_list list;
        TRIQREG::Triquad_region_size size(*w.mesh, 0);
        TRIQREG::build_static_regions(&list, *w.context, *w.mesh, size, no_jobs, w.triangles, 0);
        regions = list.size();
    }
    state.counters["regions"] = double(regions);
    state.SetItemsProcessed(state.iterations() * w.triangles);
}

// The least a node can hold. The two empty callbacks below drop child pointers and bounds, so
// little of the measured time goes into storing a tree that nobody walks.
struct Embree_node {
    bool leaf;
    unsigned count;
};

void* create_node(RTCThreadLocalAllocator alloc, unsigned int child_count, void*)
{
    // The memory comes from the allocator of the BVH being built, so nodes are not freed one by
    // one; they go with the BVH.
    auto* n = static_cast<Embree_node*>(rtcThreadLocalAlloc(alloc, sizeof(Embree_node), 16));
    n->leaf = false;
    n->count = child_count;
    return n;
}
void set_children(void*, void**, unsigned int, void*) {}
void set_bounds(void*, const RTCBounds**, unsigned int, void*) {}
void* create_leaf(RTCThreadLocalAllocator alloc, const RTCBuildPrimitive*, size_t count, void*)
{
    auto* n = static_cast<Embree_node*>(rtcThreadLocalAlloc(alloc, sizeof(Embree_node), 16));
    n->leaf = true;
    n->count = static_cast<unsigned>(count);
    return n;
}

// The dynamic builder over the grid: the hierarchy in camera space and the regions the
// criterion accepts.
void ours_dynamic(benchmark::State& state)
{
    World& w = world(uint32_t(state.range(0)));
    GAP::TESTING::Scene_builder scene;
    scene.add_leaf(w.tag);
    GAPLIB::Dynamic_region_context context(&w.transaction, scene.store(&w.transaction), 0);
    // Regions of a few dozen faces on the grid of unit cells.
    context.m_approx.m_max_sq_length = 50.0f;
    size_t regions = 0;
    for (auto _ : state) {
        // The builder is made anew for each iteration while the context is reused. The list that
        // run returns is owned by the pointer below, so freeing it is timed too.
        TRIQREG::Region_builder builder(context);
        builder.init(DB::Access<SCENE::Object_tri>(DB::Typed_tag<SCENE::Object_tri>(w.tag), &w.transaction));
        std::unique_ptr<GAP::Dynamic_region_list> list(builder.run());
        regions = list->size();
    }
    state.counters["regions"] = double(regions);
    state.SetItemsProcessed(state.iterations() * w.triangles);
}

void embree_build(benchmark::State& state, size_t leaf_size)
{
    World& w = world(uint32_t(state.range(0)));
    const TRIQREG::Triquad_bbox boxes(*w.mesh);
    std::vector<RTCBuildPrimitive> source(w.triangles);
    for (uint32_t t = 0; t < w.triangles; ++t) {
        const GAP::Bbox3f b = boxes(t);
        // The field order is lower corner, geometry id, upper corner, primitive id. With a single
        // mesh the geometry id is 0, and the primitive id is the face index.
        source[t] = RTCBuildPrimitive{b.min[0], b.min[1], b.min[2], 0, b.max[0], b.max[1], b.max[2], t};
    }
    RTCDevice device = rtcNewDevice("threads=1");
    RTCBVH bvh = rtcNewBVH(device);
    std::vector<RTCBuildPrimitive> prims;
    for (auto _ : state) {
        state.PauseTiming();
        // Embree reorders the primitive array while it builds, so each build gets a new copy in
        // the original order, made off the clock.
        prims = source;
        state.ResumeTiming();
        RTCBuildArguments args = rtcDefaultBuildArguments();
        args.byteSize = sizeof(args);
        args.buildQuality = RTC_BUILD_QUALITY_MEDIUM;
        args.maxBranchingFactor = 2;
        args.maxDepth = 1024;
        args.sahBlockSize = 1;
        args.minLeafSize = 1;
        // An upper bound on the faces in a leaf: the 16200 faces of the small grid need at least
        // 16 leaves at 1024, and at least 8100 at 2.
        args.maxLeafSize = leaf_size;
        args.traversalCost = 1.0f;
        args.intersectionCost = 1.0f;
        args.bvh = bvh;
        args.primitives = prims.data();
        args.primitiveCount = prims.size();
        // No spare room is needed, because at medium quality the builder doesn't split primitives
        // into extra ones.
        args.primitiveArrayCapacity = prims.size();
        args.createNode = create_node;
        args.setNodeChildren = set_children;
        args.setNodeBounds = set_bounds;
        args.createLeaf = create_leaf;
        void* root = rtcBuildBVH(&args);
        benchmark::DoNotOptimize(root);
    }
    rtcReleaseBVH(bvh);
    rtcReleaseDevice(device);
    state.SetItemsProcessed(state.iterations() * w.triangles);
}

// Leaves of about the static regions' size: a region's faces at the default budget.
void embree_regions(benchmark::State& state) { embree_build(state, 1024); }
// Leaves of two faces, as the dynamic builder's hierarchy has them.
void embree_dynamic(benchmark::State& state) { embree_build(state, 2); }

// The arguments become part of the benchmark names, with 1 << 20 written out as 1048576. The pairs
// in main spell these names, so a size changed here has to change there too.
void sizes(benchmark::internal::Benchmark* b)
{
    b->Arg(16384)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
}

BENCHMARK(ours_regions)->Apply(sizes);
BENCHMARK(embree_regions)->Apply(sizes);
BENCHMARK(ours_dynamic)->Apply(sizes);
BENCHMARK(embree_dynamic)->Apply(sizes);

} // namespace

int main(int argc, char** argv)
{
    LOG::TESTING::start_quiet_logger(LOG::TESTING::Quiet::FATAL_ONLY);
    benchmark::Initialize(&argc, argv);
    vesk_bench::Ratio_reporter reporter({
        {"ours_regions/16384", "embree_regions/16384"},
        {"ours_regions/1048576", "embree_regions/1048576"},
        {"ours_dynamic/16384", "embree_dynamic/16384"},
        {"ours_dynamic/1048576", "embree_dynamic/1048576"},
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}
