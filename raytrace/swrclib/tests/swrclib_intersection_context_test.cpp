// The intersection context of a scene: what a fresh context builds, what later updates
// rebuild (the top level under its tag, the instance arrays after any change of topology or
// placement), the prefixes it hands on, its stored form and its references.
#include "raytrace/swrclib/swrclib_intersection_context.h"

#include "base/log/testing/log_capture.h"
#include "base/serial/serial.h"
#include "geometry/gap/testing/gap_fixtures.h"
#include "raytrace/bsp/bsp_jobs.h"
#include "scene/traverse/traverse_scene_element.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace QV {
namespace SWRCLIB {
namespace {

// Drives an intersection context through update calls on a small stored scene and checks what each
// call rebuilt, by the returned flags, by the tags that stay or change and by the transaction's
// count of executed jobs. The fixture gives its scene versions (1, 1) to start from; a test then
// edits versions or options in that scene and calls update again, which compares them with what
// the context kept from the call before. The fixture also brackets the BSP module: init runs
// before the scene is stored, and exit runs in the destructor body while the transaction still
// exists.
struct Scene_fixture {
    GAP::TESTING::Job_transaction transaction;
    GAP::TESTING::Scene_builder builder;
    DB::Tag tag;
    TRAVERSE::Scene scene;

    Scene_fixture()
    {
        BSP::Mod_bsp::init(nullptr);
        tag = builder.store(&transaction);
        scene.m_topology = TRAVERSE::Scene_topology_version(1, 1);
        scene.m_object_topology = TRAVERSE::Scene_object_topology_version(1, 1);
        scene.m_object_transform = TRAVERSE::Scene_object_transform_version(1, 1);
        scene.m_static_object_transform = TRAVERSE::Scene_static_object_transform_version(1, 1);
    }
    ~Scene_fixture() { BSP::Mod_bsp::exit(); }
};

// One context lives through the whole test, so each update is measured against the state the
// previous one left. The first call finds nothing stored and has to build everything, which gives
// the tags that the later steps are compared with.
TEST(Intersection_context, updates_rebuild_what_the_changes_touch)
{
    Scene_fixture f;
    Intersection_context context;
    std::set<DB::Tag> references;
    context.get_references(&references);
    EXPECT_TRUE(references.empty()) << "a fresh context names nothing";

    Intersection_context::Update_result r = context.update(&f.transaction, f.tag, f.scene);
    EXPECT_TRUE(r.rebuilt_top_level);
    EXPECT_TRUE(r.made_instances_job);
    EXPECT_TRUE(r.updated_instances);
    const DB::Tag top = context.get_top_level_tag(), instances = context.get_instances_tag();
    ASSERT_TRUE(top.is_valid());
    ASSERT_TRUE(instances.is_valid());
    ASSERT_TRUE(context.get_instance_manager().get_bsp_instance_array().is_valid());
    context.get_references(&references);
    // As many as the tags just found valid: the top level, the instances job and the instance
    // array.
    EXPECT_EQ(references.size(), 3u);
    EXPECT_EQ(f.transaction.executed, 0u) << "lazy building leaves the jobs to the first ray";

    struct Step {
        const char* name;
        void (*change)(TRAVERSE::Scene&);
        bool cleared, updated, rebuilt_top;
    };
    // The rows build on each other. A version raised to (1, 2) stays raised, so "objects moved"
    // runs with the static transform already at (1, 2) and still expects no rebuilt top level: the
    // update of the row before has taken that version over. Reordering the rows is harmless, but a
    // row that repeats a version expects no change.
    const Step steps[] = {
        {"no change", [](TRAVERSE::Scene&) {}, false, false, false},
        {"static objects moved",
         [](TRAVERSE::Scene& s) { s.m_static_object_transform = TRAVERSE::Scene_static_object_transform_version(1, 2); },
         false, false, true},
        {"objects moved", [](TRAVERSE::Scene& s) { s.m_object_transform = TRAVERSE::Scene_object_transform_version(1, 2); },
         false, true, false},
        // Clearing alone would leave every instance out of the scene.
        {"objects added", [](TRAVERSE::Scene& s) { s.m_object_topology = TRAVERSE::Scene_object_topology_version(1, 2); },
         true, true, true},
        {"scene topology", [](TRAVERSE::Scene& s) { s.m_topology = TRAVERSE::Scene_topology_version(1, 2); },
         false, true, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.change(f.scene);
        r = context.update(&f.transaction, f.tag, f.scene);
        EXPECT_EQ(r.cleared_instances, s.cleared);
        EXPECT_EQ(r.updated_instances, s.updated);
        EXPECT_EQ(r.rebuilt_top_level, s.rebuilt_top);
        EXPECT_FALSE(r.made_instances_job) << "the instance array keeps its tag";
        EXPECT_EQ(context.get_top_level_tag(), top) << "rebuilt under the same tag";
        EXPECT_EQ(context.get_instances_tag(), instances);
    }

    // A new instance array (another host's, say) gets a new instances job over it.
    context.edit_instance_manager().set_bsp_instance_array(f.transaction.store(new BSP::Bsp_instance_array_element));
    // No scene version has moved since the last step. The new array alone forces a new job, since
    // the old one was made over the array that has just been replaced.
    r = context.update(&f.transaction, f.tag, f.scene);
    EXPECT_TRUE(r.made_instances_job);
    EXPECT_NE(context.get_instances_tag(), instances);
}

TEST(Intersection_context, eager_building_runs_both_jobs_before_returning)
{
    Scene_fixture f;
    f.scene.m_options.bsp.lazy_build = false;
    Intersection_context context;
    context.update(&f.transaction, f.tag, f.scene);
    // With lazy building off the jobs run inside update, where the first test counted 0 after the
    // same call. The bound is two because the top level and the instances have a job each.
    EXPECT_GE(f.transaction.executed, 2u);
}

TEST(Intersection_context, only_prefixes_inside_the_cache_directory_are_handed_on)
{
    struct Case {
        const char* prefix;
        bool kept;
    };
    // The two dots are refused as a whole path component, whether alone, leading or in the middle,
    // while "a..b/" merely has them inside a name and passes. An absolute path and a backslash are
    // refused as well; a subdirectory and the empty prefix are fine.
    const Case table[] = {{"", true},           {"scene_", true},  {"bsp/scene_", true},
                          {"../scene_", false}, {"/tmp/x", false}, {"a/../../b", false},
                          {"a\\b", false},      {"..", false},     {"a..b/", true}};
    for (const Case& c : table) {
        SCOPED_TRACE(c.prefix);
        EXPECT_EQ(bsp_prefix_acceptable(c.prefix), c.kept);
        // Capture and fixture are made anew for each row, so that a message logged for one prefix
        // is not found again when the next row is checked.
        LOG::TESTING::Log_capture log(0xFFF);
        Scene_fixture f;
        f.scene.m_options.bsp.filename_prefix = c.prefix;
        Intersection_context context;
        context.update(&f.transaction, f.tag, f.scene);
        // A refused prefix does not fail the update: it is replaced by the empty one, and the
        // message tested below is the sign that this happened.
        EXPECT_EQ(context.get_instance_manager().get_master_bsp_arguments().filename_prefix,
                  c.kept ? std::string(c.prefix) : std::string());
        EXPECT_EQ(log.contains("would leave the cache directory"), !c.kept);
    }
}

TEST(Intersection_context, stored_form_reads_back_and_a_broken_one_leaves_a_fresh_context)
{
    Scene_fixture f;
    f.scene.m_options.bsp.filename_prefix = "cache_";
    f.scene.m_options.bsp.folding = true;
    Intersection_context context;
    context.update(&f.transaction, f.tag, f.scene);
    SERIAL::Buffer_serializer out;
    context.serialize(&out);
    // When the variable is set, the run also saves the stored form to the file it names, as a byte
    // 1 followed by the serialised context. The checks below do not depend on it.
    if (const char* seed = std::getenv("VESK_WRITE_CONTEXT_SEED")) {
        std::ofstream file(seed, std::ios::binary);
        file.put(1);
        file.write(reinterpret_cast<const char*>(out.get_buffer()), std::streamsize(out.get_buffer_size()));
    }

    SERIAL::Buffer_deserializer in(nullptr);
    in.reset(out.get_buffer(), out.get_buffer_size());
    Intersection_context read;
    read.deserialize(&in);
    ASSERT_TRUE(in.is_valid());
    // The reader has to consume exactly what the writer produced; a byte left over would shift
    // whatever is stored after the context.
    EXPECT_EQ(in.get_remaining(), 0u);
    EXPECT_EQ(read.get_top_level_tag(), context.get_top_level_tag());
    EXPECT_EQ(read.get_instances_tag(), context.get_instances_tag());
    EXPECT_EQ(read.get_instance_manager().get_bsp_instance_array(),
              context.get_instance_manager().get_bsp_instance_array());
    EXPECT_TRUE(read.get_versions().static_object == context.get_versions().static_object);
    EXPECT_TRUE(read.get_versions().scene_topology == TRAVERSE::Scene_version(1, 1));
    const BSP::Master_bsp::Arguments a = read.get_instance_manager().get_master_bsp_arguments();
    EXPECT_EQ(a.filename_prefix, "cache_");
    EXPECT_TRUE(a.folding);
    // Read back, an unchanged scene rebuilds nothing.
    const Intersection_context::Update_result r = read.update(&f.transaction, f.tag, f.scene);
    // The versions must travel with the tags. If they were lost, the context read back would take
    // the unchanged scene for a new one and build it again.
    EXPECT_FALSE(r.rebuilt_top_level || r.made_instances_job || r.updated_instances);

    SERIAL::Buffer_deserializer cut(nullptr);
    // Three bytes short, reading runs past the end of the buffer. Whatever had been read by then
    // must be dropped too, so that the context names no elements and gives no top-level tag, just
    // like a fresh one.
    cut.reset(out.get_buffer(), out.get_buffer_size() - 3);
    Intersection_context broken;
    broken.deserialize(&cut);
    EXPECT_FALSE(cut.is_valid());
    std::set<DB::Tag> references;
    broken.get_references(&references);
    EXPECT_TRUE(references.empty());
    EXPECT_FALSE(broken.get_top_level_tag().is_valid());
}

} // namespace
} // namespace SWRCLIB
} // namespace QV
