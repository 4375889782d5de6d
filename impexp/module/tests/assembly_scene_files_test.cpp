// An assembly reads its scene file, and writes its scene back, through the import/export
// module when no host callback takes over: the module lends its importers and exporters to
// the assemblies while it runs.
#include "impexp/module/scene_file_load.h"

#include "base/config/config.h"
#include "base/log/testing/log_capture.h"
#include "db/core/database.h"
#include "db/core/scope.h"
#include "scene/assembly/assembly_access.h"
#include "scene/assembly/assembly_module.h"
#include "scene/assembly/assembly_scene_files.h"
#include "scene/assembly/assembly_traverse.h"
#include "scene/element/testing/sample_elements.h"
#include "scene/element/instance.h"
#include "scene/traverse/traverse_access.h"
#include "scene/traverse/traverse_math.h"
#include "scene/traverse/traverse_scene_element.h"
#include "sched/data/data_module.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace QV;
using DB::Tag;

// Fixture that starts the modules in dependency order and takes them down in reverse. The
// constructor binds config and impexp by hand because both are declared with `true`, which leaves
// them unbound until bind() is called; data is usable at once.
class Assembly_files_test : public ::testing::Test {
protected:
    // The data module the binary reader makes its elements through is the registry's.
    Assembly_files_test() : log(0xFFF)
    {
        EXPECT_TRUE(data->start(nullptr));
        SERIAL::Deserialization_manager* manager = data->get_deserialization_manager();
        // Both registrations must come before any .qvb file is read: the binary reader makes its
        // elements through this manager.
        SCENE::TESTING::register_all(manager);
        TRAVERSE::register_traversal_classes(manager);
        config.bind();
        // Written before impexp is bound, because the module decides at its start whether .obj
        // files get an importer.
        config->get_configuration()->overwrite_value("internal_obj_importer",
                                                     detail::any(std::string("on")));
        config->set_initialization_complete(true);
        impexp.bind();
        assembly.reset(new ASSEMBLY::Assembly_module);
        EXPECT_TRUE(assembly->init());
        transaction = data->get_database()->get_global_scope()->start_transaction();
    }
    ~Assembly_files_test() override
    {
        // The transaction has to end while the database still exists. The data member is released
        // only after this body has run, so committing here comes early enough.
        transaction->commit();
        transaction->unpin();
        assembly.reset();
        // One test has already reset this access by the time it gets here, so the call must also
        // work on a released module.
        impexp.reset();
        for (const std::string& file : files)
            std::remove(file.c_str());
    }
    std::string path(const std::string& name)
    {
        // The process id keeps parallel runs apart, and the name stays last so that its extension
        // still chooses the importer. Each path is remembered for the destructor, which also tries
        // those that were never written.
        files.push_back(::testing::TempDir() + std::to_string(getpid()) + "_" + name);
        return files.back();
    }
    Tag create(const char* name, const std::string& file)
    {
        // Held until the return, so the whole creation, file load included, runs under the
        // assembly database lock.
        ASSEMBLY::Assembly_database_lock lock;
        return assembly->assembly_create("host", transaction, Tag(), name, file.c_str(), 0.0,
                                         nullptr);
    }
    // The x extent of the one object of the traversed assembly.
    std::vector<float> traversed_x(Tag reference)
    {
        Tag scene_tag;
        {
            // The inner block gives the lock back once the traversal is done, before the resulting
            // scene is read.
            ASSEMBLY::Assembly_database_lock lock;
            scene_tag = TRAVERSE::traverse("host", reference, transaction);
        }
        TRAVERSE::Access_scene scene(scene_tag, transaction);
        std::vector<float> out;
        for (std::uint64_t i = 0; i < scene.nr_of_objects(TRAVERSE::Leaf_id::TOP_LEVEL); ++i) {
            const TRAVERSE::Leaf_object* leaf = scene.get_object(
                TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, std::uint32_t(i)));
            if (!leaf)
                continue;
            // The box is in the object's own space, so it goes through the object's matrix before
            // its x bounds are taken. Each object adds two numbers, so comparing with {1, 3} also
            // proves that there is exactly one object.
            const auto box = TRAVERSE::transform_point(leaf->m_obj2world, leaf->m_bbox);
            out.push_back(box.min[0]);
            out.push_back(box.max[0]);
        }
        return out;
    }

    // Declared first and therefore destroyed last, so it still captures what the modules log while
    // they shut down.
    LOG::TESTING::Log_capture log;
    SYSTEM::Access_module<DATA::Data_module> data;
    SYSTEM::Access_module<CONFIG::Config_module> config{true};
    SYSTEM::Access_module<IMPEXP::Impexp_module> impexp{true};
    std::unique_ptr<ASSEMBLY::Assembly_module> assembly;
    DB::Transaction* transaction = nullptr;
    std::vector<std::string> files;
};

} // namespace

TEST_F(Assembly_files_test, a_scene_file_loads_by_its_extension_and_exports_to_a_file_that_loads_again)
{
    const std::string obj = path("wedge.obj");
    // The stream is a temporary: it closes at the end of this statement, so the file is complete
    // before create() reads it. The vertices have x values 1, 3 and 1, which gives the extent 1 to
    // 3.
    std::ofstream(obj) << "v 1 0 0\nv 3 0 0\nv 1 2 0\nf 1 2 3\n";
    const Tag tri = create("wedge", obj);
    ASSERT_TRUE(tri.is_valid()) << log.all_text();
    {
        // The block ends this access before the assembly is traversed and exported.
        ASSEMBLY::Access_assembly access("wedge", transaction);
        ASSERT_TRUE(access.is_valid());
        EXPECT_STREQ(transaction->tag_to_name(access.get_root()), "wedge::obj_root_group");
        EXPECT_STREQ(transaction->tag_to_name(access.get_options()), "wedge::obj_options");
    }
    EXPECT_EQ(traversed_x(tri), (std::vector<float>{1, 3}));

    const std::string qvb = path("wedge.qvb");
    EXPECT_TRUE(assembly->assembly_export(transaction, "wedge", qvb.c_str())) << log.all_text();
    EXPECT_TRUE(log.contains("exporting assembly \"wedge\" to file \"" + qvb + "\""));
    // A second assembly name keeps the result apart from "wedge", which is still in the database.
    const Tag again = create("wedge_again", qvb);
    ASSERT_TRUE(again.is_valid()) << log.all_text();
    EXPECT_EQ(traversed_x(again), (std::vector<float>{1, 3}));
}

TEST_F(Assembly_files_test, failed_loads_and_exports_say_why)
{
    // `what` serves as trace text and as assembly name, so each case creates its own assembly.
    // With `write` false the path stays without a file.
    struct Case {
        const char* what;
        std::string file;
        bool write;
        const char* message;
    } const cases[] = {
        {"no importer fits", path("scene.unknown"), true, "There seems to be no handler installed"},
        {"no such file", path("missing.obj"), false, "cannot be loaded, no file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.write)
            std::ofstream(c.file) << "# nothing\n";
        // Cleared for each case, so that a message from the case before cannot satisfy the check.
        log.clear();
        EXPECT_FALSE(create(c.what, c.file).is_valid());
        EXPECT_TRUE(log.contains(c.message)) << log.all_text();
    }
    log.clear();
    EXPECT_FALSE(assembly->assembly_export(transaction, "nobody", path("out.qvb").c_str()));
    EXPECT_TRUE(log.contains("assembly \"nobody\" does not exist, cannot export"));

    // A binary file whose first element is damaged: its scene is not there, and nothing is
    // left that a reader of its tags would wait for.
    const std::string obj = path("late.obj");
    std::ofstream(obj) << "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    ASSERT_TRUE(create("late", obj).is_valid());
    const std::string qvb = path("late.qvb");
    ASSERT_TRUE(assembly->assembly_export(transaction, "late", qvb.c_str()));
    std::string bytes;
    {
        std::ifstream in(qvb, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The element's class id ('_ObT') as the serializer writes numbers, ahead of the table of
    // contents that names it again.
    const size_t element = bytes.find(std::string("\x54\x62\x4f\x5f", 4), 1024);
    ASSERT_NE(element, std::string::npos);
    // Four bytes replace four, so everything behind them keeps its offset and only the class id is
    // wrong.
    bytes.replace(element, 4, "XXXX");
    std::ofstream(qvb, std::ios::binary | std::ios::trunc) << bytes;
    log.clear();
    EXPECT_FALSE(create("damaged", qvb).is_valid());
    EXPECT_TRUE(log.contains("is empty (no geometry root")) << log.all_text();
    for (const char* name : {"damaged::object_tri", "damaged::obj_root_group",
                             "damaged::obj_scene_inst", "damaged::obj_camera",
                             "damaged::obj_camera_inst", "damaged::obj_options"}) {
        SCOPED_TRACE(name);
        const Tag tag = transaction->name_to_tag(name);
        // A name may be unknown or its tag removed; both are fine. A tag that is still live must
        // have an element behind it.
        if (tag.is_valid() && !transaction->get_tag_is_removed(tag)) {
            DB::Access<DB::Element_base> element(tag, transaction);
            EXPECT_NE(element.get_ptr(), nullptr);
        }
    }

    // Once the import/export module has ended nothing reads files for the assemblies.
    impexp.reset();
    // The module withdraws its link to the assemblies when it ends.
    EXPECT_EQ(ASSEMBLY::get_scene_file_link(), nullptr);
    log.clear();
    // The same .obj file loaded as "late" above, so this failure comes from the missing module and
    // not from the file.
    EXPECT_FALSE(create("after", obj).is_valid());
    EXPECT_TRUE(log.contains("There seems to be no handler installed")) << log.all_text();
}
