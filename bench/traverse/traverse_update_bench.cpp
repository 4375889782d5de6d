// One instance of N moves, and the traversed scene is brought up to date from the journal,
// against Embree re-committing a two-level scene of the same N instances after the same move,
// in one run. --instances=N sets the count (10^5 by default); the ratio (update time / Embree
// commit time) is printed at the end.
#include "bench/ratio_reporter.h"
#include "db/core/access.h"
#include "db/core/scope.h"
#include "db/tx/database_impl.h"
#include "scene/element/group.h"
#include "scene/element/instance.h"
#include "scene/element/options.h"
#include "scene/element/scene_object_tri.h"
#include "scene/element/testing/sample_elements.h"
#include "scene/traverse/traverse_run.h"
#include "scene/traverse/traverse_scene_element.h"

#include <benchmark/benchmark.h>
#include <embree3/rtcore.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace QV;

// Keeps one row of cubes twice, as a traversed scene in the database and as a two-level Embree
// scene, and times how each takes in a single moved instance. set_up commits the traversed scene
// before the benchmarks run, because their transactions update that stored scene and don't build
// one. Both benchmarks draw the instance to move from the shared counter in g_world, and an index
// means the same cube in instances and in placed. A move made on one side is not carried over to
// the other.
uint64_t g_instances = 100000;

struct World {
    SERIAL::Deserialization_manager* manager = nullptr;
    DBTX::Database_impl* db = nullptr;
    DB::Tag root, options, scene;
    std::vector<DB::Tag> instances;
    RTCDevice device = nullptr;
    RTCScene cube = nullptr;
    RTCScene top = nullptr;
    std::vector<RTCGeometry> placed;
    uint64_t moves = 0;
};
World* g_world = nullptr;

// Returns the inverse of the placement, so the signs are opposite to the Embree matrices: a cube
// at x = 7, y = 2 gets -7 and -2 in row 3 here, and 7 and 2 in the last column there.
TRAVERSE::Matrix4d placed_at(double x, double y)
{
    TRAVERSE::Matrix4d m = TRAVERSE::Matrix4d::identity();
    m(3, 0) = -x;
    m(3, 1) = -y;
    return m;
}

void set_up_embree()
{
    g_world->device = rtcNewDevice(nullptr);
    g_world->cube = rtcNewScene(g_world->device);
    RTCGeometry mesh = rtcNewGeometry(g_world->device, RTC_GEOMETRY_TYPE_TRIANGLE);
    auto* v = static_cast<float*>(rtcSetNewGeometryBuffer(
        mesh, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), 8));
    for (int i = 0; i < 8; ++i) {
        // The three low bits of i are the corner's x, y and z: corner 5 is binary 101 and lands at
        // (1, 0, 1). The face indices below rely on this numbering.
        v[3 * i] = float(i & 1);
        v[3 * i + 1] = float((i >> 1) & 1);
        v[3 * i + 2] = float((i >> 2) & 1);
    }
    auto* t = static_cast<unsigned*>(rtcSetNewGeometryBuffer(
        mesh, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), 2));
    const unsigned faces[6] = {0, 1, 3, 0, 3, 2};
    std::memcpy(t, faces, sizeof faces);
    rtcCommitGeometry(mesh);
    rtcAttachGeometry(g_world->cube, mesh);
    // The scene holds its own reference after the attach, so the local one can go. The instances
    // further down keep theirs, since later moves need the handles.
    rtcReleaseGeometry(mesh);
    // The cube's scene is committed before the instances refer to it, because the top-level build
    // needs its finished bounds.
    rtcCommitScene(g_world->cube);
    g_world->top = rtcNewScene(g_world->device);
    for (uint64_t i = 0; i < g_instances; ++i) {
        RTCGeometry instance = rtcNewGeometry(g_world->device, RTC_GEOMETRY_TYPE_INSTANCE);
        rtcSetGeometryInstancedScene(instance, g_world->cube);
        // Column-major 3x4: three columns of the identity, then the translation in elements 9 to
        // 11. Instance 7 gets 7, 0, 0 there.
        const float m[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, float(i), 0, 0};
        rtcSetGeometryTransform(instance, 0, RTC_FORMAT_FLOAT3X4_COLUMN_MAJOR, m);
        rtcCommitGeometry(instance);
        rtcAttachGeometry(g_world->top, instance);
        g_world->placed.push_back(instance);
    }
    rtcCommitScene(g_world->top);
}

void set_up()
{
    g_world = new World;
    g_world->manager = SERIAL::Deserialization_manager::create();
    SCENE::TESTING::register_all(g_world->manager);
    TRAVERSE::register_traversal_classes(g_world->manager);
    g_world->db = new DBTX::Database_impl(g_world->manager, 4, false);
    DB::Transaction* tx = g_world->db->get_global_scope()->start_transaction();
    auto* cube = new SCENE::Object_tri;
    SCENE::Bbox box;
    box.min = SCENE::make_vector3(0, 0, 0);
    box.max = SCENE::make_vector3(1, 1, 1);
    cube->set_bbox(box);
    const DB::Tag object = tx->store(cube);
    auto* root = new GROUP::Group;
    for (uint64_t i = 0; i < g_instances; ++i) {
        const TRAVERSE::Matrix4d m = placed_at(double(i), 0.0);
        g_world->instances.push_back(tx->store(new INSTANCE::Instance(object, &m)));
        root->attach(g_world->instances.back());
    }
    g_world->root = tx->store(root);
    g_world->options = tx->store(new OPTIONS::Options);
    // The tag is kept in g_world because each timed update names the scene by it. Traversal and
    // store both use it, and the commit makes the scene visible to the transactions of the
    // benchmark.
    g_world->scene = tx->reserve_tag();
    auto* scene = new TRAVERSE::Scene;
    TRAVERSE::do_traverse(scene, "bench", tx, DB::Tag(), g_world->scene, true, g_world->root,
                          DB::Tag(), g_world->options);
    tx->store(g_world->scene, scene, nullptr, DB::Tag(), 255, DB::JOURNAL_ALL, 255);
    tx->commit();
    tx->unpin();
    set_up_embree();
}

void tear_down()
{
    // These are the references kept by set_up_embree. The scenes and the device follow, so that
    // the device is released after what was created from it.
    for (RTCGeometry geometry : g_world->placed)
        rtcReleaseGeometry(geometry);
    rtcReleaseScene(g_world->top);
    rtcReleaseScene(g_world->cube);
    rtcReleaseDevice(g_world->device);
    g_world->db->close();
    SERIAL::Deserialization_manager::release(g_world->manager);
    delete g_world;
}

void update_after_one_move(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        DB::Transaction* tx = g_world->db->get_global_scope()->start_transaction();
        // 7919 is prime, so unless N is a multiple of it, N moves in a row touch N different
        // instances, spread over the whole range. With N = 100000, move 12 picks 95028 and move 13
        // picks 2947, since 102947 wraps around.
        const uint64_t k = (g_world->moves++ * 7919) % g_instances;
        {
            // The braces end the edit before the update starts, so the changed transform is in
            // place, with its journal flags, when the scene is patched. The edit itself stays
            // outside the timed part.
            DB::Edit<INSTANCE::Instance> edit(g_world->instances[k], tx, DB::JOURNAL_ALL);
            edit->set_transform(placed_at(double(k), double(g_world->moves % 5)));
        }
        state.ResumeTiming();
        const bool patched = TRAVERSE::Scene::update("bench", tx, g_world->scene, g_world->root,
                                                     DB::Tag(), g_world->options);
        state.PauseTiming();
        // A false result means the scene was not patched from the journal, so the time would not
        // be that of an update, and the run is marked as an error.
        if (!patched)
            state.SkipWithError("the update asked for a new traversal");
        // The commit keeps both the move and the patched scene, so the next iteration has one new
        // move to take in and not a backlog.
        tx->commit();
        tx->unpin();
        state.ResumeTiming();
    }
    // One update per iteration: the ratio compares updates per second.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(update_after_one_move)->Unit(benchmark::kMicrosecond);

void embree_commit_after_one_move(benchmark::State& state)
{
    for (auto _ : state) {
        const uint64_t k = (g_world->moves++ * 7919) % g_instances;
        // The counter was already advanced on the line above, so y starts one step ahead of k: the
        // first move of a fresh counter has k = 0 and y = 1, and y then runs through 2, 3, 4 and
        // 0.
        const float m[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, float(k), float(g_world->moves % 5), 0};
        RTCGeometry instance = g_world->placed[k];
        rtcSetGeometryTransform(instance, 0, RTC_FORMAT_FLOAT3X4_COLUMN_MAJOR, m);
        rtcCommitGeometry(instance);
        // The instance has to be committed before the top scene, which otherwise would not pick up
        // the new transform. The cube's own scene is untouched and needs no commit.
        rtcCommitScene(g_world->top);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(embree_commit_after_one_move)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    vesk_bench::take_count_option(argc, argv, "--instances=", g_instances);
    vesk_bench::Ratio_reporter reporter({{"update_after_one_move", "embree_commit_after_one_move"}});
    return vesk_bench::run_specified(argc, argv, reporter, set_up, tear_down);
}
