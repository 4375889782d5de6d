// A full traversal of N instances of one cube below a root group, against assimp flattening the
// same tree (aiProcess_PreTransformVertices on a COLLADA scene of N nodes instancing one cube),
// in one run. --instances=N sets the count (10^4 by default); the ratio (traversal time / assimp
// time, per instance) is printed at the end.
#include "bench/ratio_reporter.h"
#include "db/core/scope.h"
#include "db/tx/database_impl.h"
#include "scene/element/group.h"
#include "scene/element/instance.h"
#include "scene/element/options.h"
#include "scene/element/scene_object_tri.h"
#include "scene/element/testing/sample_elements.h"
#include "scene/traverse/traverse_run.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace QV;

// Builds a database and a COLLADA text that hold the same row of placed cubes, then times two ways
// of flattening them. set_up fills the shared g_world once, both benchmarks read from it, and
// tear_down frees it, so main settles the instance count before it hands these two functions to
// run_specified. The traversal runs in a transaction that is aborted afterwards, and the assimp
// side imports the text anew for every iteration, so neither starts from a scene that is already
// flat.
uint64_t g_instances = 10000;

struct World {
    SERIAL::Deserialization_manager* manager = nullptr;
    DBTX::Database_impl* db = nullptr;
    DB::Transaction* setup = nullptr;
    DB::Tag root, options;
    std::string collada;
};
World* g_world = nullptr;

// One cube geometry and N nodes instancing it, each moved along x.
std::string make_collada(uint64_t n)
{
    std::string text =
        "<?xml version=\"1.0\"?><COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" "
        "version=\"1.4.1\"><asset><unit meter=\"1\"/><up_axis>Y_UP</up_axis></asset>"
        "<library_geometries><geometry id=\"cube\"><mesh><source id=\"p\"><float_array id=\"pa\" "
        "count=\"24\">0 0 0 1 0 0 1 1 0 0 1 0 0 0 1 1 0 1 1 1 1 0 1 1</float_array>"
        "<technique_common><accessor source=\"#pa\" count=\"8\" stride=\"3\"><param name=\"X\" "
        "type=\"float\"/><param name=\"Y\" type=\"float\"/><param name=\"Z\" type=\"float\"/>"
        "</accessor></technique_common></source><vertices id=\"v\"><input semantic=\"POSITION\" "
        "source=\"#p\"/></vertices><triangles count=\"2\"><input semantic=\"VERTEX\" "
        "source=\"#v\" offset=\"0\"/><p>0 1 2 0 2 3</p></triangles></mesh></geometry>"
        "</library_geometries><library_visual_scenes><visual_scene id=\"s\">";
    // For n = 2 this adds node n0 at x = 0 and node n1 at x = 1. Both refer to the one geometry by
    // its id, so the text grows by a node and not by a mesh per instance.
    for (uint64_t i = 0; i < n; ++i)
        text += "<node id=\"n" + std::to_string(i) + "\"><translate>" + std::to_string(i) +
                " 0 0</translate><instance_geometry url=\"#cube\"/></node>";
    text += "</visual_scene></library_visual_scenes><scene><instance_visual_scene url=\"#s\"/>"
            "</scene></COLLADA>";
    return text;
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
        TRAVERSE::Matrix4d m = TRAVERSE::Matrix4d::identity();
        // The matrix holds the inverse of the move, with the translation in row 3: instance 5 gets
        // -5 here, where the COLLADA text has a translate of 5 0 0.
        m(3, 0) = -double(i);
        root->attach(tx->store(new INSTANCE::Instance(object, &m)));
    }
    g_world->root = tx->store(root);
    g_world->options = tx->store(new OPTIONS::Options);
    tx->commit();
    tx->unpin();
    g_world->collada = make_collada(g_instances);
}

// The database is closed before the manager it was built with is released, and g_world goes last
// because both pointers are read from it.
void tear_down()
{
    g_world->db->close();
    SERIAL::Deserialization_manager::release(g_world->manager);
    delete g_world;
}

void traverse_instances(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        DB::Transaction* tx = g_world->db->get_global_scope()->start_transaction();
        // Reserved ahead of the traversal because do_traverse takes the tag as an argument, and
        // the finished scene is stored under that same tag.
        const DB::Tag tag = tx->reserve_tag();
        state.ResumeTiming();
        auto* scene = new TRAVERSE::Scene;
        TRAVERSE::do_traverse(scene, "bench", tx, DB::Tag(), tag, false, g_world->root, DB::Tag(),
                              g_world->options);
        tx->store(tag, scene, nullptr, DB::Tag(), 255, DB::JOURNAL_ALL, 255);
        state.PauseTiming();
        // An abort in place of a commit keeps the scenes of earlier iterations from piling up in
        // the database that the next ones traverse.
        tx->abort();
        tx->unpin();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(g_instances));
}
BENCHMARK(traverse_instances)->Unit(benchmark::kMillisecond);

void assimp_pre_transform(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        Assimp::Importer importer;
        // Flags of 0 leave the post-processing to the timed call below. The text comes from memory
        // without a file name, so the "dae" hint tells assimp the format.
        importer.ReadFileFromMemory(g_world->collada.data(), g_world->collada.size(), 0, "dae");
        state.ResumeTiming();
        const aiScene* flat = importer.ApplyPostProcessing(aiProcess_PreTransformVertices);
        benchmark::DoNotOptimize(flat);
        state.PauseTiming();
        // Freed while the timer is paused: the importer's destructor runs at the end of the loop
        // body, after ResumeTiming, and would otherwise free the flattened scene on the clock.
        importer.FreeScene();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(g_instances));
}
BENCHMARK(assimp_pre_transform)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    vesk_bench::take_count_option(argc, argv, "--instances=", g_instances);
    vesk_bench::Ratio_reporter reporter({{"traverse_instances", "assimp_pre_transform"}});
    return vesk_bench::run_specified(argc, argv, reporter, set_up, tear_down);
}
