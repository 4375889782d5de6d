// Assemblies on their real road: a running data module and database, a host importer that
// stores a small scene through the assembly, assembly_create and traverse.
#include "scene/assembly/assembly_access.h"
#include "scene/assembly/assembly_elements.h"
#include "scene/assembly/assembly_module.h"
#include "scene/assembly/assembly_traverse.h"

#include "base/attr/attribute.h"
#include "base/config/config.h"
#include "base/log/testing/log_capture.h"
#include "base/serial/serial.h"
#include "db/core/database.h"
#include "db/core/scope.h"
#include "scene/assembly/assembly_jobs.h"
#include "scene/element/camera.h"
#include "scene/element/dbassembly.h"
#include "scene/element/function.h"
#include "scene/element/group.h"
#include "scene/element/instance.h"
#include "scene/element/light.h"
#include "scene/element/options.h"
#include "scene/element/scene_module.h"
#include "scene/element/scene_object_tri.h"
#include "scene/element/testing/sample_elements.h"
#include "scene/render/data/render_scene_data.h"
#include "scene/traverse/traverse_access.h"
#include "scene/traverse/traverse_inheritance.h"
#include "scene/traverse/traverse_math.h"
#include "scene/traverse/traverse_module.h"
#include "scene/traverse/traverse_scene_element.h"
#include "sched/data/data_module.h"
#include "sched/http/testing/memory_connection.h"
#include "sched/http/testing/memory_server.h"
#include "sched/msg/selector.h"
#include "scene/assembly/testing/page_request.h"
#include "scene/traverse/testing/scene_dump.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <map>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using namespace QV;
using ASSEMBLY::Assembly_module;
using ASSEMBLY::File_loading_result;
using DB::Tag;
using TRAVERSE::Matrix4d;

// Row 3 holds the translation. As the matrix of an instance it leads from world to object space,
// so the signs are reversed in the scene: translate(-4, 0, 0) puts a box that starts at x = 0 at x
// = 4.
Matrix4d translate(double x, double y, double z)
{
    Matrix4d m = Matrix4d::identity();
    m(3, 0) = x;
    m(3, 1) = y;
    m(3, 2) = z;
    return m;
}

// What the host's importer puts into the assembly.
struct Scene_plan {
    // When false, the importer names no options and the traversal has to add its defaults.
    bool options = true;
    // 0: a camera instance of a camera, 1: of a light, 2: none.
    int camera = 0;
    // When false, the root is an instance of the cube, so nothing can be attached to it.
    bool root_is_group = true;
    // The name reported to the module as the root. The stored root is called "root" whatever
    // stands here, so a different value makes the load fail after the members were stored.
    std::string root_name = "root";
    // A sub-assembly element of this file, placed at x = 20; none when empty.
    std::string sub_file;
    // When false, the sub-assembly element gets no box, and the traversal has to find its extent
    // in another way.
    bool sub_box = true;
};

// Stores the members the plan asks for and returns the names by which the module finds root,
// camera instance and options. Children are stored before the root because groups and instances
// hold tags. The default plan yields six members: cube, moved, target, camera_instance, root and
// opt.
File_loading_result load_plan(const Scene_plan& plan, DB::Transaction* transaction,
                              SCENE::Assembly_base* assembly)
{
    auto* cube = new SCENE::Object_tri;
    SCENE::Bbox box;
    box.min = SCENE::make_vector3(0, 0, 0);
    box.max = SCENE::make_vector3(1, 1, 1);
    cube->set_bbox(box);
    const Tag object = assembly->store_member(transaction, "cube", cube, 0);
    // The cube spans 0 to 1, so this instance shows it from x = 4 to x = 5, apart from the cube
    // that is attached directly.
    const Matrix4d move = translate(-4, 0, 0);
    const Tag moved = assembly->store_member(transaction, "moved",
                                             new INSTANCE::Instance(object, &move), 0);
    File_loading_result result;
    Tag camera_instance;
    if (plan.camera != 2) {
        // With a light as the target the camera instance exists and is named in the result, but it
        // does not instance a camera, so the traversal has to replace it.
        SCENE::Scene_element_base* item = plan.camera == 0
                                              ? static_cast<SCENE::Scene_element_base*>(
                                                    new CAMERA::Camera)
                                              : new LIGHT::Light;
        const Tag target = assembly->store_member(transaction, "target", item, 0);
        const Matrix4d back = translate(0, 0, -10);
        camera_instance = assembly->store_member(transaction, "camera_instance",
                                                 new INSTANCE::Instance(target, &back), 0);
        result.camera_instance = "camera_instance";
    }
    Tag sub_instance;
    if (!plan.sub_file.empty()) {
        auto* sub = new DBASSEMBLY::Assembly;
        sub->set_file(plan.sub_file.c_str());
        if (plan.sub_box) {
            SCENE::Bbox sub_box;
            sub_box.min = SCENE::make_vector3(0, 0, 0);
            sub_box.max = SCENE::make_vector3(2, 2, 2);
            sub->set_bbox(sub_box);
        }
        // The leading "::scope::" is dropped when the sub-assembly is named, which makes it
        // "part::" followed by the file.
        const Tag element = assembly->store_member(transaction, "::scope::part", sub, 0);
        // Puts the element at x = 20, so that a box of size 2 ends at x = 22.
        const Matrix4d far = translate(-20, 0, 0);
        sub_instance = assembly->store_member(transaction, "sub_instance",
                                              new INSTANCE::Instance(element, &far), 0);
    }
    if (plan.root_is_group) {
        auto* root = new GROUP::Group;
        // The tests rely on this order: the moved instance is at index 0, the cube at 1 and the
        // sub-assembly instance, when there is one, at 2. The camera instance comes last.
        root->attach(moved);
        root->attach(object);
        if (sub_instance.is_valid())
            root->attach(sub_instance);
        if (camera_instance.is_valid())
            root->attach(camera_instance);
        assembly->store_member(transaction, "root", root, 0);
    } else {
        // This root reaches the cube alone. The moved instance is still a member of the assembly
        // but is not part of the scene graph.
        assembly->store_member(transaction, "root", new INSTANCE::Instance(object), 0);
    }
    if (plan.options) {
        assembly->store_member(transaction, "opt", new OPTIONS::Options, 0);
        result.options = "opt";
    }
    result.root = plan.root_name;
    return result;
}

// Gives each test a running data module, an assembly module and an open transaction. The importer
// callback reads `plan` at the time of the load, so a test changes the plan first and calls
// create() afterwards; the counters and last_ fields then tell how the importer was called.
class Assembly_road_test : public ::testing::Test {
protected:
    Assembly_road_test() : log(0xFFF), data(new DATA::Data_module_impl)
    {
        EXPECT_TRUE(data->start(nullptr));
        // The scene's and the traversal's classes are registered before the first transaction, so
        // that elements and jobs of these classes can be read back from their stream form.
        SERIAL::Deserialization_manager* manager = data->get_deserialization_manager();
        SCENE::TESTING::register_all(manager);
        TRAVERSE::register_traversal_classes(manager);
        module.reset(new Assembly_module);
        EXPECT_TRUE(module->init());
        transaction = data->get_database()->get_global_scope()->start_transaction();
        // The process id keeps test programs that run side by side from removing each other's
        // file.
        file = ::testing::TempDir() + "assembly_road_" + std::to_string(::getpid()) + ".scene";
        std::ofstream(file) << "scene\n";
        // The callback captures the fixture by pointer, which holds because the destructor drops
        // the module before the members it uses go away.
        module->register_external_importer_cb(
            [this](qv::ICstate*, DB::Transaction* tx, const char* path,
                   SCENE::Assembly_base* assembly, const char*, const std::string& caller) {
                // Counted before the path is looked at, so loads of sub-assemblies count as well.
                ++loads;
                last_file = path;
                last_caller = caller;
                // One callback serves outer and sub-assembly files, and the path decides which
                // scene is stored. Without this branch the sub-assembly would get the outer plan,
                // which contains the sub-assembly again.
                if (!plan.sub_file.empty() && plan.sub_file == path) {
                    // The sub-assembly's own file: one cube of size 2 under a group.
                    auto* cube = new SCENE::Object_tri;
                    SCENE::Bbox box;
                    box.min = SCENE::make_vector3(0, 0, 0);
                    box.max = SCENE::make_vector3(2, 2, 2);
                    cube->set_bbox(box);
                    auto* root = new GROUP::Group;
                    root->attach(assembly->store_member(tx, "part_cube", cube, 0));
                    assembly->store_member(tx, "part_root", root, 0);
                    File_loading_result result;
                    result.root = "part_root";
                    return result;
                }
                return load_plan(plan, tx, assembly);
            });
    }
    // Takes things down in the reverse order of the start: the transaction ends first, then the
    // module goes, and the data module stops last. A test that destroyed the module itself leaves
    // a null pointer here, which reset() accepts.
    ~Assembly_road_test() override
    {
        transaction->commit();
        transaction->unpin();
        module.reset();
        data->stop();
        std::remove(file.c_str());
    }

    // Creates the assembly, or finds the one that already has this name, with an interval of 0,
    // which means it does not expire. The lock is held for this one call; tests that need it over
    // several calls take it themselves and go to the module directly.
    Tag create(const char* name, const char* path)
    {
        ASSEMBLY::Assembly_database_lock lock;
        return module->assembly_create("host", transaction, Tag(), name, path, 0.0, nullptr);
    }

    LOG::TESTING::Log_capture log;
    std::unique_ptr<DATA::Data_module_impl> data;
    std::unique_ptr<Assembly_module> module;
    // The transaction the tests work in. A test that commits has to put a new one here, since the
    // destructor commits and unpins whatever this points to.
    DB::Transaction* transaction = nullptr;
    std::string file;
    Scene_plan plan;
    // Number of times the importer ran. It stays the same when create() reuses a loaded assembly,
    // which is how the tests recognise a reuse.
    int loads = 0;
    std::string last_file;
    std::string last_caller;
};

// Follows one assembly from create() through the first traversal, then checks that creating and
// traversing it again reuses what is there.
TEST_F(Assembly_road_test, a_created_assembly_traverses_into_its_scene)
{
    const Tag assembly = create("a", file.c_str());
    ASSERT_TRUE(assembly.is_valid()) << log.all_text();
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(last_file, file);
    EXPECT_EQ(last_caller, "host");
    // The returned tag is that of the reference, stored under the prefixed name. The resource has
    // a name of its own, the plain name with "--resource" added.
    EXPECT_EQ(transaction->name_to_tag("::int::assembly::a"), assembly);
    EXPECT_TRUE(transaction->name_to_tag("a--resource").is_valid());
    {
        ASSEMBLY::Access_assembly access("a", transaction);
        ASSERT_TRUE(access.is_valid());
        EXPECT_EQ(access.get_tag(), assembly);
        EXPECT_STREQ(transaction->tag_to_name(access.get_root()), "root");
        EXPECT_STREQ(transaction->tag_to_name(access.get_options()), "opt");
        // The six are cube, moved, target, camera_instance, root and opt, as load_plan stores them
        // for the default plan.
        EXPECT_EQ(access.get_element()->get_members().size(), 6u);
        // Renderers find the traversed scene, and attach their data, through the render
        // scene data of the top-level assembly.
        DB::Access<RENDER::Render_scene_data> frames(access.get_render_scene_data(), transaction);
        ASSERT_TRUE(frames.get_ptr());
        // The scene's tag is valid here although nothing has been traversed yet, and both places
        // have to agree on it.
        EXPECT_TRUE(frames->get_scene().is_valid());
        EXPECT_EQ(frames->get_scene(), access.get_element()->get_scene());
    }

    Tag scene_tag;
    {
        ASSEMBLY::Assembly_database_lock lock;
        scene_tag = TRAVERSE::traverse("host", assembly, transaction);
    }
    ASSERT_TRUE(scene_tag.is_valid());
    // The plan supplied options and a proper camera instance, so no defaults may be announced.
    EXPECT_FALSE(log.contains("doesn't provide"));
    TRAVERSE::Access_scene scene(scene_tag, transaction);
    ASSERT_EQ(scene.nr_of_objects(TRAVERSE::Leaf_id::TOP_LEVEL), 2u);
    // Leaves come in the order in which the root holds its members: the moved cube at x = 4 first,
    // then the cube itself at 0.
    const float min_x[] = {4, 0};
    for (std::uint32_t i = 0; i < 2; ++i) {
        const TRAVERSE::Leaf_object* leaf =
            scene.get_object(TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, i));
        ASSERT_NE(leaf, nullptr);
        EXPECT_FLOAT_EQ(TRAVERSE::transform_point(leaf->m_obj2world, leaf->m_bbox).min[0],
                        min_x[i]);
    }
    EXPECT_TRUE(scene.get_scene().m_camera.is_valid());
    // The scene's box covers both cubes, and the moved one reaches furthest: 4 + 1 = 5.
    EXPECT_FLOAT_EQ(scene.get_scene().m_bbox.max[0], 5.0f);

    // Creating it again reuses it: nothing is loaded twice; another file is only reported.
    EXPECT_EQ(create("a", file.c_str()), assembly);
    EXPECT_EQ(loads, 1);
    EXPECT_FALSE(log.contains("ignoring new file"));
    EXPECT_EQ(create("a", "other.scene"), assembly);
    EXPECT_TRUE(log.contains("assembly \"a\" already loaded from file \"" + file +
                             "\", ignoring new file \"other.scene\""));

    // A second traversal stores a fresh scene under the same tag.
    {
        ASSEMBLY::Assembly_database_lock lock;
        EXPECT_EQ(TRAVERSE::traverse("host", assembly, transaction), scene_tag);
    }
    TRAVERSE::Access_scene again(scene_tag, transaction);
    EXPECT_EQ(again.nr_of_objects(TRAVERSE::Leaf_id::TOP_LEVEL), 2u);
}

// A sub-assembly element becomes a leaf whose scene is traversed only when it is read.
TEST_F(Assembly_road_test, a_sub_assembly_is_loaded_and_traversed_when_its_scene_is_read)
{
    const std::string part = file + ".part";
    // The file has to exist, because a load from a path with no file fails before it gets to the
    // importer.
    std::ofstream(part) << "part\n";
    // The first round gives the sub-assembly element a box, the second leaves it out. The
    // resulting scene has to be the same apart from the message about the box.
    for (bool with_box : {true, false}) {
        SCOPED_TRACE(with_box);
        // Messages of the first round would otherwise satisfy or spoil the check for the box
        // message in the second.
        log.clear();
        plan.sub_file = part;
        plan.sub_box = with_box;
        // A name for each round makes the second create() load a new outer assembly in place of
        // reusing the first, whose element already has its box.
        const std::string name = with_box ? "outer" : "outer_flat";
        const Tag assembly = create(name.c_str(), file.c_str());
        ASSERT_TRUE(assembly.is_valid());
        Tag scene_tag;
        {
            ASSEMBLY::Assembly_database_lock lock;
            scene_tag = TRAVERSE::traverse("host", assembly, transaction);
        }
        TRAVERSE::Access_scene scene(scene_tag, transaction);
        ASSERT_EQ(scene.nr_of_assembly_slots(), 1u);
        const TRAVERSE::Leaf_assembly* leaf = scene.lookup_assembly(0);
        ASSERT_NE(leaf, nullptr);
        // The element named "::scope::part" in the file names the sub-assembly "part::<file>".
        const Tag reference =
            transaction->name_to_tag(ASSEMBLY::prefix_tag_name("part::" + part).c_str());
        // The leaf points to the reference under its prefixed name, not to the element that stands
        // in the outer file.
        EXPECT_EQ(leaf->m_assembly, reference);
        EXPECT_EQ(log.contains("has no bbox or a zero-volume bbox"), !with_box);
        // The world box of the leaf reaches from x = 20 to 22 either way.
        EXPECT_FLOAT_EQ(scene.get_scene().m_bbox.max[0], 22.0f);
        // The sub-assembly has a scene of its own, not marked as top level, with the single cube
        // that the importer stored for the part file. The box height of 2 shows that this cube
        // arrived, and not the cube of size 1 from the outer plan.
        DB::Access<TRAVERSE::Scene> sub(leaf->m_scene, transaction);
        ASSERT_NE(sub.get_ptr(), nullptr);
        EXPECT_FALSE(sub->m_top_level);
        EXPECT_EQ(sub->m_objects.m_count, 1u);
        EXPECT_FLOAT_EQ(sub->m_bbox.max[1], 2.0f);
    }
    // Both outer assemblies share the one sub-assembly of the file.
    EXPECT_EQ(loads, 3);
    std::remove(part.c_str());
}

// One leading scope is dropped when it is enclosed in double colons, so "::scope::a::b" becomes
// "a::b" before the file is added. "::only" has no closing pair and "::scope:x" just a single
// colon, so both stay whole, as does "a::b", which does not start with a pair.
TEST(Assembly_names, sub_assembly_names_drop_the_scope_and_add_the_file)
{
    const std::pair<const char*, const char*> cases[] = {
        {"::scope::rest", "rest::f.scene"},
        {"::scope::a::b", "a::b::f.scene"},
        {"plain", "plain::f.scene"},
        {"::only", "::only::f.scene"},
        {"::scope:x", "::scope:x::f.scene"},
        {"a::b", "a::b::f.scene"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ASSEMBLY::sub_assembly_name(c.first, "f.scene"), c.second) << c.first;
}

// The traversal's two switches decide whether a traversed scene is updated from the journal
// or traversed anew: "force_scene_rebuild" always traverses anew, and without
// "support_topology_update" a member joining a group does, while a move is still updated.
TEST_F(Assembly_road_test, the_rebuild_switches_decide_between_update_and_a_new_traversal)
{
    struct Case {
        const char* what;
        bool force_rebuild;
        bool topology_update;
        bool move_is_new;      // a moved instance: traversed anew?
        bool attach_is_new;    // a member added to the root group: traversed anew?
    } const cases[] = {
        {"the defaults", false, true, false, false},
        {"forced rebuilds", true, true, true, true},
        {"no topology updates", false, false, false, true},
    };
    // Held for the whole test because each round overwrites both switches through it.
    SYSTEM::Access_module<CONFIG::Config_module> config;
    ASSERT_NE(config.get(), nullptr);
    SYSTEM::Access_module<NSCENE::Scene_module> scene_module;
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both values are in place before the traversal module is asked for below. That access
        // ends with the round, so the next round asks for the module again under its own values.
        config->get_configuration()->overwrite_value("force_scene_rebuild", c.force_rebuild);
        config->get_configuration()->overwrite_value("support_topology_update", c.topology_update);
        SYSTEM::Access_module<TRAVERSE::Traverse_module> traversal;
        ASSERT_NE(traversal.get(), nullptr);
        // With a repeated name the next round would get the assembly whose instance was already
        // moved and whose root already grew.
        const std::string name = "switches" + std::to_string(round++);
        const Tag assembly = create(name.c_str(), file.c_str());
        ASSERT_TRUE(assembly.is_valid()) << log.all_text();
        // Traverses and returns the time stamp of the scene. A new traversal gives the scene a new
        // stamp and an update from the journal keeps the old one, so comparing stamps tells the
        // two apart. The tag cannot serve for this, as it stays the same in both cases. A scene
        // that cannot be read gives 0.
        auto traverse_and_stamp = [&](Tag* scene_tag) {
            ASSEMBLY::Assembly_database_lock lock;
            *scene_tag = TRAVERSE::traverse("host", assembly, transaction);
            DB::Access<TRAVERSE::Scene> scene(*scene_tag, transaction);
            return scene.get_ptr() ? scene->m_timestamp : 0;
        };
        Tag scene_tag;
        const std::uint64_t first = traverse_and_stamp(&scene_tag);
        ASSERT_NE(first, 0u);

        Tag root, moved;
        {
            ASSEMBLY::Access_assembly access(name.c_str(), transaction);
            root = access.get_root();
            DB::Access<GROUP::Group> group(root, transaction);
            ASSERT_NE(group.get_ptr(), nullptr);
            // Index 0 is the instance that load_plan placed at x = 4.
            moved = group->get(0);
        }
        {
            // The journal flag names the kind of change. A transform change can be patched in even
            // with topology updates switched off, which is what the third case depends on. The
            // edit ends with this block, before the next traversal.
            DB::Edit<INSTANCE::Instance> edit(moved, transaction, SCENE::JOURNAL_CHANGE_TRANSFORM);
            ASSERT_TRUE(edit.get_ptr());
            edit->set_transform(translate(-6, 0, 0));
        }
        Tag again;
        const std::uint64_t after_move = traverse_and_stamp(&again);
        EXPECT_EQ(again, scene_tag);
        // With the defaults the stamp stays the same; with forced rebuilds it has to differ,
        // although the change itself was small.
        EXPECT_EQ(after_move != first, c.move_is_new);
        {
            // Whichever way the scene was brought up to date, the cube now has to start at x = 6,
            // the reverse of the -6 in the matrix.
            TRAVERSE::Access_scene scene(scene_tag, transaction);
            const TRAVERSE::Leaf_object* leaf =
                scene.get_object(TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, 0));
            ASSERT_NE(leaf, nullptr);
            EXPECT_FLOAT_EQ(TRAVERSE::transform_point(leaf->m_obj2world, leaf->m_bbox).min[0], 6);
        }

        {
            // A group that holds nothing yet: joining members of this kind is what the update
            // handles in place.
            const Matrix4d far = translate(-10, 0, 0);
            const Tag added = transaction->store(
                new INSTANCE::Instance(transaction->store(new GROUP::Group), &far));
            // Attaching changes the graph and not just a placement, so it is recorded as a
            // topology change. This is the kind that the third case is not allowed to patch.
            DB::Edit<GROUP::Group> group(root, transaction, SCENE::JOURNAL_CHANGE_TOPOLOGY);
            ASSERT_TRUE(group.get_ptr());
            group->attach(added);
        }
        log.clear();
        const std::uint64_t after_attach = traverse_and_stamp(&again);
        // Compared with the stamp after the move, not with the first one: under forced rebuilds
        // the move has already changed the stamp, and a comparison with the first would prove
        // nothing about the attach.
        EXPECT_EQ(after_attach != after_move, c.attach_is_new) << log.all_text();
        TRAVERSE::Access_scene scene(scene_tag, transaction);
        // The added instance leads to an empty group, so the number of leaves stays at two, both
        // after an update and after a new traversal.
        EXPECT_EQ(scene.nr_of_objects(TRAVERSE::Leaf_id::TOP_LEVEL), 2u);
    }
}

// Leaves out options, camera or a group root in turn and checks that the traversal adds what is
// missing, reports it, and leaves alone what was already good.
TEST_F(Assembly_road_test, missing_options_and_camera_are_added_before_traversal)
{
    struct Case {
        const char* name;
        bool options;
        int camera;
        bool root_is_group;
    };
    // The number is the plan's camera choice: 0 for a camera, 1 for a light, 2 for no camera
    // instance. The last case joins a missing camera with a root that cannot take the default one
    // as a member.
    const Case cases[] = {
        {"no_options", false, 0, true},
        {"light_camera", true, 1, true},
        {"no_camera", false, 2, true},
        {"instance_root", true, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        plan.options = c.options;
        plan.camera = c.camera;
        plan.root_is_group = c.root_is_group;
        const std::string path = file;
        const Tag assembly = create(c.name, path.c_str());
        ASSERT_TRUE(assembly.is_valid());
        Tag scene_tag;
        {
            ASSEMBLY::Assembly_database_lock lock;
            scene_tag = TRAVERSE::traverse("host", assembly, transaction);
        }
        const std::string n = c.name;
        // Compares two truth values, so the message has to appear when the options are missing and
        // has to be absent when they were given.
        EXPECT_EQ(log.contains("assembly \"" + n + "\" doesn't provide options - default \"" + n +
                               "::defaultOptions\" are added."),
                  !c.options);
        // A camera instance that leads to a light is treated like a missing one: in both cases a
        // default is added.
        const bool replace = c.camera != 0;
        EXPECT_EQ(log.contains("assembly \"" + n +
                               "\" doesn't provide a correct camera instance - a default  \"" +
                               n + "::defaultCameraInstance\" is added."),
                  replace);
        ASSEMBLY::Access_assembly access(assembly, transaction);
        ASSERT_TRUE(access.is_valid());
        EXPECT_TRUE(access.get_options().is_valid());
        const Tag camera_instance = access.get_camera_inst();
        // For the light this also shows that the default took the place of the plan's instance,
        // which is still a member but no longer the assembly's camera instance.
        if (replace) {
            EXPECT_STREQ(transaction->tag_to_name(camera_instance),
                         (n + "::defaultCameraInstance").c_str());
        }
        if (!c.options) {
            EXPECT_STREQ(transaction->tag_to_name(access.get_options()),
                         (n + "::defaultOptions").c_str());
            DB::Access<OPTIONS::Options> options(access.get_options(), transaction);
            // The default options are not empty: they carry attribute 21 with the value 1.
            const ATTR::Attribute* face_front = options->get_attributes().lookup(21u);
            ASSERT_NE(face_front, nullptr);
            EXPECT_EQ(face_front->get_values(0)[0], 1);
        }
        // The new instance hangs at the end of a group root; another root stays as it was.
        if (c.root_is_group) {
            DB::Access<GROUP::Group> root(access.get_root(), transaction);
            ASSERT_GT(root->count(), 0u);
            // This holds for "no_options" too, where no camera instance is added, because
            // load_plan attaches the plan's own as the last member.
            EXPECT_EQ(root->get(root->count() - 1), camera_instance);
        }
        TRAVERSE::Access_scene scene(scene_tag, transaction);
        // A camera is found in all four cases, even where the instance hangs nowhere in the graph.
        EXPECT_TRUE(scene.get_scene().m_camera.is_valid());
        // An unattached default camera instance is still found by the traversal.
        EXPECT_EQ(log.contains("is not attached to the scene graph"), !c.root_is_group);
    }
}

// Goes through the ways a load can fail. Each has to return an invalid tag, report one error and
// leave no assembly behind under the name.
TEST_F(Assembly_road_test, failed_loads_store_no_assembly)
{
    struct Case {
        const char* name;
        std::string path;
        bool importer;
        std::string root_name;
        const char* message;
    };
    // "no_root_name" runs the importer but gets an empty root back, which is reported as if no
    // importer had handled the file. "unknown_root" returns a name that no stored member has,
    // which counts as an empty assembly.
    const Case cases[] = {
        {"missing", "/nonexistent/dir/x.scene", true, "root",
         "cannot be loaded, no file /nonexistent/dir/x.scene can be found"},
        {"no_root_name", file, true, "", "There seems to be no handler installed"},
        {"unknown_root", file, true, "nothing_by_this_name", "is empty (no geometry root"},
        {"no_importer", file, false, "root", "There seems to be no handler installed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        plan.root_name = c.root_name;
        // An empty callback takes the importer out. Nothing puts it back, so this case has to stay
        // the last one in the table.
        if (!c.importer)
            module->register_external_importer_cb(ASSEMBLY::External_importer_cb());
        EXPECT_FALSE(create(c.name, c.path.c_str()).is_valid());
        // Exactly one error with this text, so a failure that is reported twice on its way up
        // breaks the test as well.
        EXPECT_EQ(log.count(LOG::SEV_ERROR, c.message), 1) << log.all_text();
        // If a failed load left the reference behind, the next create() would find the name taken
        // by an assembly with no content.
        EXPECT_FALSE(transaction->name_to_tag(ASSEMBLY::prefix_tag_name(c.name).c_str()).is_valid());
    }
    // An expiry interval that is no number is refused.
    {
        ASSEMBLY::Assembly_database_lock lock;
        EXPECT_FALSE(module->assembly_create("host", transaction, Tag(), "nan", file.c_str(),
                                             std::nan(""), nullptr)
                         .is_valid());
    }
    EXPECT_TRUE(log.contains("assembly \"nan\": the expiry interval is not a number"));
    // A name that belongs to something else is no assembly.
    transaction->store(new GROUP::Group, "::int::assembly::taken");
    // The group above was stored under the full prefixed name, so the lookup finds an element, but
    // one of the wrong class. It must be refused and not opened as a reference.
    EXPECT_FALSE(create("taken", file.c_str()).is_valid());
    EXPECT_TRUE(log.contains("attempted to access the DB element named \"taken\" as an assembly"));
}

// An assembly can be created first and filled later: the second create() keeps the tag and loads
// the file, because nothing was loaded before. Had it been loaded already, a different file would
// just be reported.
TEST_F(Assembly_road_test, an_assembly_without_file_loads_when_a_file_is_given)
{
    const Tag assembly = create("late", nullptr);
    ASSERT_TRUE(assembly.is_valid());
    // Without a path the importer is not called at all.
    EXPECT_EQ(loads, 0);
    EXPECT_EQ(create("late", file.c_str()), assembly);
    EXPECT_EQ(loads, 1);
    ASSEMBLY::Access_assembly access(assembly, transaction);
    ASSERT_TRUE(access.is_valid());
    // The element takes over the path that came with the second call.
    EXPECT_STREQ(access.get_element()->get_file(), file.c_str());
    EXPECT_TRUE(access.get_root().is_valid());
}

// Makes the first load fail after the importer has stored its members, then loads again into the
// same assembly.
TEST_F(Assembly_road_test, a_failed_load_leaves_no_members_and_the_next_load_works)
{
    const Tag assembly = create("retry", nullptr);
    ASSERT_TRUE(assembly.is_valid());
    // The importer will store a root called "root" but report this name, so the failure comes at
    // the end of the load, when there are members to take back.
    plan.root_name = "nothing_by_this_name";
    {
        ASSEMBLY::Edit_assembly edit(assembly, transaction);
        EXPECT_FALSE(edit.file_load("host", transaction, file.c_str(), nullptr));
        // The members of the failed attempt have to be gone. If they stayed, the next load would
        // find them and report them as added before.
        EXPECT_TRUE(edit.get_element()->get_members().empty());
        EXPECT_FALSE(edit.get_root().is_valid());
        plan.root_name = "root";
        // The assembly was created without a file and none is given here, so the path has to come
        // from the failed attempt, which left it in the element.
        EXPECT_TRUE(edit.file_load("host", transaction, nullptr, nullptr)) << log.all_text();
    }
    // Both attempts got as far as the importer, and the failed one did not leave the assembly
    // marked as loaded.
    EXPECT_EQ(loads, 2);
    EXPECT_FALSE(log.contains("already loaded"));
    ASSEMBLY::Access_assembly access(assembly, transaction);
    EXPECT_STREQ(transaction->tag_to_name(access.get_root()), "root");
}

TEST_F(Assembly_road_test, delete_removes_reference_and_resource)
{
    // Held for the whole test, since creating and deleting are called on the module directly and
    // not through create().
    ASSEMBLY::Assembly_database_lock lock;
    EXPECT_FALSE(module->assembly_delete(transaction, "ghost"));
    EXPECT_TRUE(log.contains("assembly \"ghost\" does not exist, cannot delete"));
    const Tag assembly =
        module->assembly_create("host", transaction, Tag(), "gone", file.c_str(), 0.0, nullptr);
    ASSERT_TRUE(assembly.is_valid());
    EXPECT_EQ(module->assembly_get_tag(transaction, "gone"), assembly);
    // Looked up before the deletion, because the tag is needed afterwards to check that the
    // resource was removed with the reference.
    const Tag resource = transaction->name_to_tag("gone--resource");
    EXPECT_TRUE(module->assembly_delete(transaction, "gone"));
    EXPECT_TRUE(transaction->get_tag_is_removed(assembly));
    EXPECT_TRUE(transaction->get_tag_is_removed(resource));
    // The name has to lead nowhere once the assembly is deleted, just as for one that never
    // existed.
    EXPECT_FALSE(module->assembly_get_tag(transaction, "gone").is_valid());
    EXPECT_TRUE(log.contains("unloading and deleting assembly \"gone\""));
}

TEST_F(Assembly_road_test, members_are_stored_once_and_declarations_stay_outside)
{
    // A bare element with no file and no stored reference: the member list is tested here without
    // a load.
    ASSEMBLY::Assembly_impl assembly("m", nullptr, Tag(), Tag());
    // Both calls below get the same reserved tag. With a tag chosen by the database each call
    // might make a member of its own, and the duplicate would not show.
    const Tag tag = transaction->reserve_tag();
    assembly.store_member(transaction, "g", new GROUP::Group, tag, 0);
    assembly.store_member(transaction, "g", new GROUP::Group, tag, 0);
    EXPECT_TRUE(log.contains("not adding tag \"g\" to assembly \"m\" because it was added "
                             "previously"));
    // A duplicate is reported and the member set keeps a single entry.
    EXPECT_EQ(assembly.get_members().size(), 1u);
    // A function declaration is stored and gets a valid tag, but it does not become a member of
    // the assembly that brought it in.
    const Tag decl = assembly.store_member(transaction, "d", new FUNCDECL::Function_decl, 0);
    EXPECT_TRUE(decl.is_valid());
    EXPECT_EQ(assembly.get_members().count(decl), 0u);
    assembly.delete_member(transaction, tag);
    EXPECT_TRUE(assembly.get_members().empty());
    assembly.delete_member(transaction, tag);
    EXPECT_TRUE(log.contains("not removing tag \"g\" from assembly \"m\" (file \"<none>\"), not a "
                             "member"));
}

// The element read back from its form with the last `cut` bytes missing; null when the
// reader did not consume the input exactly.
template <class T>
std::unique_ptr<T> round_trip(const T& element, std::size_t cut = 0)
{
    SERIAL::Buffer_serializer out;
    element.serialize(&out);
    std::string bytes(reinterpret_cast<const char*>(out.get_buffer()), out.get_buffer_size());
    // The minimum matters because the sizes are unsigned: a cut longer than the form gives empty
    // input, where a plain subtraction would wrap round to a huge size.
    bytes.resize(bytes.size() - std::min(cut, bytes.size()));
    SERIAL::Buffer_deserializer in(nullptr);
    std::unique_ptr<T> back(new T);
    if (!in.deserialize(static_cast<SERIAL::Serializable*>(back.get()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()))
        return nullptr;
    return back;
}

// Writes each of the three elements and reads it back, then cuts bytes off the end and expects the
// reader to refuse the rest.
TEST(Assembly_elements, stream_forms_round_trip_and_cut_input_is_refused)
{
    LOG::TESTING::Log_capture log(0xFFF);
    // Tags 7, 9, 11 and 13 all differ, so two fields that were swapped between writing and reading
    // would show.
    ASSEMBLY::Assembly_impl impl("n", "f.scene", Tag(7), Tag(9));
    impl.set_root(Tag(11));
    impl.set_context(Tag(13));
    const auto back = round_trip(impl);
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back->get_name(), "n");
    EXPECT_STREQ(back->get_file(), "f.scene");
    EXPECT_EQ(back->get_tag(), Tag(7));
    EXPECT_EQ(back->get_scene(), Tag(9));
    EXPECT_EQ(back->get_root(), Tag(11));
    EXPECT_EQ(back->get_context(), Tag(13));

    ASSEMBLY::Assembly_reference reference(Tag(3), 2.5, Tag(4));
    // Raises the count from 0 to 1, so that the check below cannot be met by the initial value of
    // a new element.
    reference.increment_load_count();
    const auto ref = round_trip(reference);
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->get_assembly_impl_tag(), Tag(3));
    EXPECT_EQ(ref->get_scene_tag(), Tag(4));
    EXPECT_EQ(ref->get_load_count(), 1u);
    EXPECT_EQ(ref->get_expire_interval(), 2.5);
    // The first call brings the count from 1 to 0. The second finds it at 0 and leaves it there,
    // so an extra release does not wrap the unsigned count.
    EXPECT_EQ(reference.decrement_load_count(), 0u);
    EXPECT_EQ(reference.decrement_load_count(), 0u);

    ASSEMBLY::Assembly_resource resource;
    // Registered out of order and with "/b" twice, to show that duplicates are dropped and the
    // order of the calls does not reach the form.
    resource.register_importer_directory("/b");
    resource.register_importer_directory("/a");
    resource.register_importer_directory("/b");
    const auto res = round_trip(resource);
    ASSERT_NE(res, nullptr);
    EXPECT_EQ(res->get_importer_dirs(), (std::set<std::string>{"/a", "/b"}));
    // The form lists the directories in ascending order after their count.
    SERIAL::Buffer_serializer out;
    resource.serialize(&out);
    const std::string bytes(reinterpret_cast<const char*>(out.get_buffer()), out.get_buffer_size());
    // The count takes four bytes with the highest first, so two directories give 0, 0, 0, 2. The
    // length is passed because a string made from the literal alone would end at its first zero
    // byte.
    EXPECT_EQ(bytes.substr(0, 4), std::string("\0\0\0\2", 4));
    EXPECT_LT(bytes.find("/a"), bytes.find("/b"));

    // Cut input leaves a reader that says so, never a crash.
    for (std::size_t cut = 1; cut < 12; ++cut) {
        // Each cut from 1 to 11 bytes is tried, so the end falls between fields as well as inside
        // them.
        EXPECT_EQ(round_trip(impl, cut), nullptr) << cut;
        EXPECT_EQ(round_trip(resource, cut), nullptr) << cut;
        EXPECT_EQ(round_trip(reference, cut), nullptr) << cut;
    }
    // The prefix is added to an empty name too; the function does not check the name.
    EXPECT_EQ(ASSEMBLY::prefix_tag_name(""), "::int::assembly::");
}

} // namespace

namespace {

// A traversed assembly is patched from the journal on the next traverse: the scene keeps its
// tag, only the moved object's page is written, and an unchanged scene is left alone.
TEST_F(Assembly_road_test, a_second_traverse_patches_the_scene_from_the_journal)
{
    const Tag assembly = create("inc", file.c_str());
    ASSERT_TRUE(assembly.is_valid()) << log.all_text();
    Tag scene_tag;
    {
        ASSEMBLY::Assembly_database_lock lock;
        scene_tag = TRAVERSE::traverse("host", assembly, transaction);
    }
    ASSERT_TRUE(scene_tag.is_valid());
    // A copy of the page tags, since the access they come from ends with the block and the
    // traversal below changes the scene.
    std::vector<Tag> pages;
    {
        TRAVERSE::Access_scene scene(scene_tag, transaction);
        pages = scene.get_scene().m_objects.m_pages;
    }
    Tag moved;
    {
        ASSEMBLY::Access_assembly access("inc", transaction);
        DB::Access<GROUP::Group> root(access.get_root(), transaction);
        ASSERT_NE(root.get_ptr(), nullptr);
        moved = root->get(0);
    }
    // The tag was taken by its position in the root. This makes sure it is an instance before it
    // is opened for editing as one.
    ASSERT_EQ(transaction->get_class_id(moved), SCENE::make_class_id('_', 'I', 'n', 's'));
    {
        // The edit has to end before the traversal, which is why it has a block of its own. It is
        // recorded with all journal flags, not with the transform flag alone.
        DB::Edit<INSTANCE::Instance> edit(moved, transaction, DB::JOURNAL_ALL);
        edit->set_transform(translate(-8, 0, 0));
    }
    log.clear();
    EXPECT_EQ(TRAVERSE::traverse("host", assembly, transaction), scene_tag);
    // This closing message is the sign, here and in the later journal test, that the update ran to
    // its end and was not given up for a new traversal.
    EXPECT_TRUE(log.contains("): end.")) << log.all_text();
    {
        TRAVERSE::Access_scene scene(scene_tag, transaction);
        // The page with the moved leaf was written again under another tag, so the list of pages
        // cannot be equal to the old one.
        EXPECT_NE(scene.get_scene().m_objects.m_pages, pages);
        const TRAVERSE::Leaf_object* leaf =
            scene.get_object(TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, 0));
        ASSERT_NE(leaf, nullptr);
        // The matrix holds -8, so the cube starts at x = 8 and ends at 9, where the scene's box
        // has to reach as well.
        EXPECT_FLOAT_EQ(TRAVERSE::transform_point(leaf->m_obj2world, leaf->m_bbox).min[0], 8.0f);
        // The box grows to take the moved object in.
        EXPECT_FLOAT_EQ(scene.get_scene().m_bbox.max[0], 9.0f);
    }
    // Taken after the update and compared after a traversal with nothing to do: an equal version
    // means the scene was not stored again.
    const DB::Tag_version version = transaction->get_tag_version(scene_tag);
    log.clear();
    EXPECT_EQ(TRAVERSE::traverse("host", assembly, transaction), scene_tag);
    EXPECT_TRUE(log.contains("no changes")) << log.all_text();
    EXPECT_TRUE(transaction->get_tag_version(scene_tag) == version);
}

// Fills a leaf state with values that differ from a fresh one, resets it for an assembly, and
// checks what is cleared, what is kept and what comes in from the options.
TEST_F(Assembly_road_test, a_leaf_state_is_reset_to_the_top_of_an_assembly)
{
    const Tag assembly = create("top", file.c_str());
    ASSERT_TRUE(assembly.is_valid()) << log.all_text();
    {
        ASSEMBLY::Access_assembly access("top", transaction);
        // One id inside the flag range of 0 to 25 and one outside it, to show that the options
        // hand on both kinds.
        DB::Edit<OPTIONS::Options> options(access.get_options(), transaction, DB::JOURNAL_ALL);
        options->get_attributes().set_bool_attrib(1, true, true); // visible
        options->get_attributes().set_bool_attrib(40, true, true);
    }
    struct Case {
        const char* assembly;
        bool visible;
    };
    // "missing" names no assembly. The state is reset all the same, but there are no options to
    // merge, so ids 1 and 40 stay absent.
    const Case cases[] = {{"top", true}, {"missing", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.assembly);
        TRAVERSE::Leaf_inh inh(nullptr, true);
        // All three matrices and the mirror mark are set away from their reset values; one that
        // was forgotten in the reset would keep its numbers.
        inh.set_world2obj(translate(1, 2, 3));
        inh.m_obj2world = translate(-1, -2, -3);
        inh.m_transform_motion = translate(0, 1, 0);
        inh.m_mirrored = true;
        inh.m_attributes.set_bool_attrib(0, true, true);  // disable
        inh.m_attributes.set_bool_attrib(30, true, true); // kept: not a flag
        TRAVERSE::update_leaf_inh_assembly(&inh, transaction, c.assembly);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                const double want = i == j ? 1.0 : 0.0;
                EXPECT_EQ(inh.m_world2obj(i, j), want);
                EXPECT_EQ(inh.m_obj2world(i, j), want);
                EXPECT_EQ(inh.m_transform_motion(i, j), want);
            }
        EXPECT_FALSE(inh.m_mirrored);
        // Id 0 is a flag and is cleared, while id 30 lies beyond the flags and survives the reset.
        EXPECT_EQ(inh.m_attributes.lookup(0u), nullptr);
        EXPECT_NE(inh.m_attributes.lookup(30u), nullptr);
        // Id 1 is a flag as well, so the flags have to be cleared before the options are merged.
        // In the other order the value from the options would be lost.
        EXPECT_EQ(inh.m_attributes.lookup(1u) != nullptr, c.visible);
        EXPECT_EQ(inh.m_attributes.lookup(40u) != nullptr, c.visible);
    }
}

} // namespace

namespace {

using ASSEMBLY::TESTING::Page_request;

// Hands the module a series of references for one tag and follows the expiry time it keeps.
TEST_F(Assembly_road_test, stored_references_keep_the_latest_expiry_time)
{
    struct Step {
        double timestamp;
        double interval;
        bool queued;
        double expiry;
    };
    // An interval of 0 or NaN names no expiry; a later time moves it, an earlier one not.
    const Step steps[] = {{10.0, 0.0, false, 0.0},
                          {10.0, std::nan(""), false, 0.0},
                          {10.0, 2.0, true, 12.0},
                          {20.0, 2.0, true, 22.0},
                          {5.0, 2.0, true, 22.0}};
    // One tag for all steps, so that they act on the same entry and the order of the table
    // matters.
    const Tag tag = transaction->reserve_tag();
    for (const Step& step : steps) {
        // A reference as another host sends it, with its own time stamp.
        SERIAL::Buffer_serializer out;
        // The form is written by hand to choose the time stamp: three zero words, the time stamp,
        // the interval. The check after reading it back confirms that this order is the one the
        // reader expects.
        out.write(SERIAL::u32(0));
        out.write(SERIAL::u32(0));
        out.write(SERIAL::u32(0));
        out.write(step.timestamp);
        out.write(step.interval);
        ASSEMBLY::Assembly_reference stamped;
        SERIAL::Buffer_deserializer in(nullptr);
        ASSERT_TRUE(in.deserialize(&stamped, out.get_buffer(), out.get_buffer_size()));
        ASSERT_EQ(stamped.get_timestamp(), step.timestamp);
        // The module is told of the element directly and nothing is stored in the database, as the
        // expiry times are all that is looked at.
        module->add_element(DB::Tag_version(tag, 1, 1), nullptr, &stamped);
        double expiry = 0.0;
        // The first two steps must leave the tag without an entry, so the lookup fails and the
        // expiry is not compared.
        EXPECT_EQ(module->get_expiry(tag, &expiry), step.queued);
        if (step.queued) {
            EXPECT_DOUBLE_EQ(expiry, step.expiry);
        }
    }
}

// Makes an assembly due by name and runs the timer by hand: one that nobody holds is unloaded, one
// with a load count is put off.
TEST_F(Assembly_road_test, a_due_assembly_nobody_uses_is_unloaded_by_the_timer)
{
    struct Case {
        const char* name;
        bool loaded; // a host holds it
    };
    const Case cases[] = {{"due", false}, {"held", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Tag assembly = create(c.name, file.c_str());
        ASSERT_TRUE(assembly.is_valid()) << log.all_text();
        if (c.loaded) {
            DB::Edit<ASSEMBLY::Assembly_reference> reference(assembly, transaction,
                                                             DB::JOURNAL_ALL);
            // Stands for a host that has the assembly loaded. The count is what keeps the timer
            // from removing it.
            reference->increment_load_count();
        }
        // The reference and its count have to be committed before the module looks at them, as the
        // timer is not given this transaction.
        transaction->commit();
        transaction->unpin();
        module->expire_assembly(c.name);
        // An unknown name and a null pointer have to be accepted without an effect on the entry
        // that was just made due.
        module->expire_assembly("no such assembly");
        module->expire_assembly(nullptr);
        double due = 0.0;
        // The time is kept because the held case compares the next attempt with it.
        ASSERT_TRUE(module->get_expiry(assembly, &due));
        log.clear();
        module->timer_callback();
        transaction = data->get_database()->get_global_scope()->start_transaction();
        // A deletion can show in two ways, as a tag marked as removed or as a name that no longer
        // resolves; either counts.
        const bool removed = transaction->get_tag_is_removed(assembly) ||
                             !transaction->name_to_tag(("::int::assembly::" + std::string(c.name))
                                                           .c_str())
                                  .is_valid();
        EXPECT_EQ(removed, !c.loaded);
        EXPECT_EQ(log.contains("unloading and deleting assembly \"" + std::string(c.name) + "\""),
                  !c.loaded);
        double again = 0.0;
        // An unloaded assembly leaves the list of expiry times. A held one stays in it with a time
        // one second later, so the timer tries again.
        EXPECT_EQ(module->get_expiry(assembly, &again), c.loaded);
        if (c.loaded) {
            EXPECT_DOUBLE_EQ(again, due + 1.0);
        }
    }
}

// Sends the removal page five requests in turn, for an assembly whose name contains markup, and
// checks both the answer and whether the assembly became due.
TEST_F(Assembly_road_test, the_removal_page_lists_escaped_names_and_acts_only_on_its_form)
{
    ASSERT_TRUE(create("<b>odd&", file.c_str()).is_valid()) << log.all_text();
    // The page is answered without this transaction, so the assembly has to be committed to be
    // listed.
    transaction->commit();
    transaction->unpin();
    transaction = data->get_database()->get_global_scope()->start_transaction();
    const Tag tag = transaction->name_to_tag("::int::assembly::<b>odd&");
    ASSERT_TRUE(tag.is_valid());
    double expiry = 0.0;
    struct Case {
        const char* method;
        std::map<std::string, std::string> arguments;
        bool allowed;
        const char* shows;
        bool due;
    };
    // The order matters: the posted request with the right name comes last, because the entry it
    // makes would stay and spoil the checks of the cases before it. The second case sends the same
    // name by GET, which must change nothing.
    const Case cases[] = {
        {"GET", {}, false, "Remove assembly &quot;::int::assembly::&lt;b&gt;odd&amp;&quot;", false},
        {"GET", {{"name", "::int::assembly::<b>odd&"}}, false, "Nothing was changed", false},
        {"POST", {{"name", "wrong"}}, true, "Cannot remove assembly: Wrong prefix.", false},
        {"POST", {{"name", "::int::assembly::none"}}, true, "No such assembly.", false},
        {"POST", {{"name", "::int::assembly::<b>odd&"}}, true, "<H2>Assembly Removal</H2>", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        Page_request request(c.method, c.arguments, c.allowed);
        EXPECT_TRUE(module->expire_assembly_handler(&request));
        EXPECT_EQ(request.m_headers["Content-Type"], "text/html");
        EXPECT_NE(request.m_body.find(c.shows), std::string::npos) << request.m_body;
        // The name must not appear unescaped in any of the answers, including those that list it
        // beside an error message.
        EXPECT_EQ(request.m_body.find("<b>odd"), std::string::npos);
        // Having an entry is not enough: the assembly is due when its time has also been reached
        // on the data module's own clock.
        const bool due = module->get_expiry(tag, &expiry) &&
                         expiry <= data->get_synchronized_time();
        EXPECT_EQ(due, c.due);
    }
}

} // namespace

namespace {

// A sub-assembly leaf is patched like any other: it moves, or it goes when its instance leaves
// the root; either way the scene equals one traversed anew.
TEST_F(Assembly_road_test, a_sub_assembly_leaf_is_patched_from_the_journal)
{
    const std::string part = file + ".sub";
    std::ofstream(part) << "part\n";
    plan.sub_file = part;
    struct Case {
        const char* name;
        bool remove;
        bool join_again;
    };
    // "moves" shifts the instance, "goes" detaches it, and "returns" detaches it, traverses, and
    // attaches it again, which takes a second update.
    const Case cases[] = {{"moves", false, false}, {"goes", true, false}, {"returns", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Tag assembly = create(c.name, file.c_str());
        ASSERT_TRUE(assembly.is_valid()) << log.all_text();
        Tag scene_tag, root, sub_instance;
        {
            ASSEMBLY::Assembly_database_lock lock;
            scene_tag = TRAVERSE::traverse("host", assembly, transaction);
            ASSEMBLY::Access_assembly access(assembly, transaction);
            root = access.get_root();
            DB::Access<GROUP::Group> group(root, transaction);
            // The third member of the root, after the moved instance and the cube.
            sub_instance = group->get(2);
        }
        ASSERT_EQ(transaction->get_class_id(sub_instance), SCENE::make_class_id('_', 'I', 'n', 's'));
        if (c.remove) {
            DB::Edit<GROUP::Group> group(root, transaction, DB::JOURNAL_ALL);
            group->detach(sub_instance);
        } else {
            DB::Edit<INSTANCE::Instance> edit(sub_instance, transaction, DB::JOURNAL_ALL);
            // Changes x and y together: the sub-assembly goes from x = 20 to 30 and from y = 0 to
            // 1.
            edit->set_transform(translate(-30, -1, 0));
        }
        log.clear();
        {
            ASSEMBLY::Assembly_database_lock lock;
            EXPECT_EQ(TRAVERSE::traverse("host", assembly, transaction), scene_tag);
        }
        EXPECT_TRUE(log.contains("): end.")) << log.all_text();
        const bool gone = c.remove && !c.join_again;
        if (c.join_again) {
            // It joins again at the end, into the slot it left.
            {
                DB::Edit<GROUP::Group> group(root, transaction, DB::JOURNAL_ALL);
                group->attach(sub_instance);
            }
            log.clear();
            // The lock lasts to the end of this block and so covers the traversal below.
            ASSEMBLY::Assembly_database_lock lock;
            EXPECT_EQ(TRAVERSE::traverse("host", assembly, transaction), scene_tag);
            EXPECT_TRUE(log.contains("): end.")) << log.all_text();
        }
        TRAVERSE::Access_scene scene(scene_tag, transaction);
        // A removed sub-assembly leaves a free slot, which readers pass over.
        ASSERT_EQ(scene.nr_of_assembly_slots(), 1u);
        // The number of slots stays at 1 in all cases. For "goes" the lookup gives null, so a
        // reader has to check each slot before using it.
        EXPECT_EQ(scene.lookup_assembly(0) == nullptr, gone);
        // This container holds the taken slots: none after the detach, one in the other two cases,
        // while the slot count above still includes the free one.
        EXPECT_EQ(scene.get_scene().m_assembly_slots.size(), gone ? 0u : 1u);
        ASSEMBLY::Access_assembly access(assembly, transaction);
        // A second scene is traversed from the same root, camera and options and stored under a
        // tag of its own, so the patched scene stays as it is for the comparison.
        auto* fresh = new TRAVERSE::Scene;
        const Tag fresh_tag = transaction->reserve_tag();
        TRAVERSE::do_traverse(fresh, "host", transaction, assembly, fresh_tag, true,
                              access.get_root(), access.get_camera_inst(), access.get_options());
        transaction->store(fresh_tag, fresh, nullptr, Tag(), 255, DB::JOURNAL_ALL, 255);
        // The tags of the two scenes differ, so their dumps are compared. An update that missed
        // something or left something behind shows here.
        EXPECT_EQ(TRAVERSE::TESTING::canonical_dump(scene_tag, transaction),
                  TRAVERSE::TESTING::canonical_dump(fresh_tag, transaction));
    }
    std::remove(part.c_str());
}

} // namespace

namespace {

// The administration server of this program keeps its pages in memory: no port to share
// with tests running beside it.
struct Memory_http_module : HTTP::Http_module {
    bool init() { return true; }
    void exit() {}
    HTTP::Server* create_server(MSG::Selector*) override { return new HTTP::TESTING::Memory_server; }
};
// Registered while the program's static objects are set up, before a fixture starts a data module.
// It therefore holds for all tests of this program, not just for those below.
SYSTEM::Module_registration<Memory_http_module> s_http_registration(185, "HTTP", "THTP");

// Adds what is needed to watch the module at work on the data module's own thread: its selector,
// its pages, and a way to see what that thread has committed.
class Assembly_expiry_host_test : public Assembly_road_test {
protected:
    // Null when the data module has no such selector or one of another class, so the caller has to
    // check it.
    MSG::Selector_impl* system_loop()
    {
        return dynamic_cast<MSG::Selector_impl*>(data->get_system_thread_selector());
    }
    // The first handler of the administration server that answers the URL, as the server asks
    // them; false when none does.
    bool serve(HTTP::TESTING::Memory_connection& connection)
    {
        // The server can be missing; the loop condition tests for that, and the answer is then
        // false.
        HTTP::Server* server = data->get_admin_http_server();
        for (unsigned i = 0; server && i < server->get_request_handler_count(); ++i)
            if (server->get_request_handler(i)->handle(&connection))
                return true;
        return false;
    }
    // Commits the running transaction and opens a new one, because the old one would not show what
    // the timer has removed since it began. This replaces the fixture's transaction, so no access
    // made through the old one may still be open.
    bool assembly_named(const std::string& name)
    {
        transaction->commit();
        transaction->unpin();
        transaction = data->get_database()->get_global_scope()->start_transaction();
        const Tag tag = transaction->name_to_tag(("::int::assembly::" + name).c_str());
        return tag.is_valid() && !transaction->get_tag_is_removed(tag);
    }
};

// The host hands the module the data module's system thread: there the timer unloads a due
// assembly nobody holds, with no call from the test, and stops with the module while that
// thread still runs.
TEST_F(Assembly_expiry_host_test, the_timer_on_the_system_thread_unloads_what_is_due_and_ends_with_the_module)
{
    // The timer needs this loop, and without it the rest of the test would just wait for the
    // deadline.
    MSG::Selector_impl* loop = system_loop();
    ASSERT_NE(loop, nullptr);
    Tag kept;
    {
        ASSEMBLY::Assembly_database_lock lock;
        // "kept" has an interval of 0 and does not expire. "brief" gets 0.05 seconds, so it is due
        // soon after its creation. Both become visible to the timer with the commit in the first
        // assembly_named() call.
        kept = module->assembly_create("host", transaction, Tag(), "kept", file.c_str(), 0.0,
                                       nullptr);
        ASSERT_TRUE(module->assembly_create("host", transaction, Tag(), "brief", file.c_str(),
                                            0.05, nullptr)
                        .is_valid())
            << log.all_text();
    }
    ASSERT_TRUE(kept.is_valid());
    // A second hand-over replaces the first timer and keeps the one page.
    module->set_selector(loop);
    module->set_selector(loop);
    // The wait normally ends as soon as the assembly is gone; the 30 seconds limit a run in which
    // the timer does not work.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (assembly_named("brief") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Asked again because the loop also ends when the deadline has passed.
    EXPECT_FALSE(assembly_named("brief")) << log.all_text();
    EXPECT_TRUE(assembly_named("kept"));

    HTTP::TESTING::Memory_connection menu("/menu.html");
    ASSERT_TRUE(data->menu_page_handler(&menu));
    const std::string entry = "Assembly Removal";
    const size_t first = menu.text().find(entry);
    ASSERT_NE(first, std::string::npos) << menu.text();
    // The entry must be there once, although the selector was handed over twice.
    EXPECT_EQ(menu.text().find(entry, first + 1), std::string::npos) << menu.text();
    HTTP::TESTING::Memory_connection page("/assembly/remove_assembly.html");
    ASSERT_TRUE(serve(page));
    EXPECT_NE(page.text().find("::int::assembly::kept"), std::string::npos) << page.text();

    // Gone while the system thread runs: its timer with it, and the page answers nothing.
    const auto started = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The system thread has to be in its loop before the module goes, or the test would not cover
    // taking a timer away from a running thread. Here `started` is the deadline of the wait, not
    // the time of a start.
    while (!loop->is_looping() && std::chrono::steady_clock::now() < started)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(loop->is_looping());
    module.reset();
    HTTP::TESTING::Memory_connection after("/assembly/remove_assembly.html");
    // The page's handler has to leave the server together with the module. One that stayed behind
    // would be called on an object that no longer exists.
    EXPECT_FALSE(serve(after));
}

} // namespace
