// An assembly's file load through the import/export module, into an assembly double that
// stores what the importers hand it.
#include "impexp/module/scene_file_load.h"

#include "base/config/config.h"
#include "base/log/testing/log_capture.h"
#include "db/core/testing/map_transaction.h"
#include "impexp/testing/impexp_testing.h"
#include "scene/element/group.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using QV::DB::Tag;
using QV::IMPEXP::Importer;
using QV::IMPEXP::Scene_file_load;
using QV::LOG::TESTING::Log_capture;
namespace SYSTEM = QV::SYSTEM;

namespace {

// What the scripted importer is told to do and what it was asked.
struct Script {
    // When false, the importer's open fails and stores no root group, so the assembly stays
    // untouched.
    bool open = true;
    int reads_true = 1;       // read answers true this many times, then false
    int complete_after = 1;   // is_parsing_complete answers true after this many reads
    // When false, get_rootgroup answers a null tag even though open did store a group, which
    // separates "opened" from "has a root".
    bool root = true;
    std::vector<std::string> calls;
};
// Shared because the module creates the importer itself through a plain function pointer, leaving
// the test no instance to configure. The fixture's constructor resets it, and the table test
// replaces it before each load.
Script g_script;

// An importer that reads no file: it follows g_script and records the calls made on it there, in
// order. The read count belongs to the instance, so each importer from make starts again at zero.
class Scripted_importer : public Importer {
public:
    bool open(QV::DB::Transaction* t, const char*, Tag context, QV::SCENE::Assembly_base* assembly,
              const char* scope, std::set<std::string>* dirs) override
    {
        // With Room's context and the scope "room" this records "open 5 room". A non-null dirs
        // would append " dirs", so the expected entries also state that the load passes none.
        g_script.calls.push_back("open " + std::to_string(context.get_uint()) + " " +
                                 (scope ? scope : "-") + (dirs ? " dirs" : ""));
        if (g_script.open && assembly)
            m_root = assembly->store_member(t, "room::root", new QV::GROUP::Group, 0);
        return g_script.open;
    }
    bool read(QV::DB::Transaction*) override
    {
        ++m_reads;
        g_script.calls.push_back("read");
        // The count is raised before the comparison: with reads_true 1 the first read answers true
        // and the second false.
        return m_reads <= g_script.reads_true;
    }
    bool is_parsing_complete() const override { return m_reads >= g_script.complete_after; }
    void close() override { g_script.calls.push_back("close"); }
    Tag get_rootgroup() const override { return g_script.root ? m_root : Tag(); }
    static Importer* make() { return new Scripted_importer; }

private:
    int m_reads = 0;
    Tag m_root;
};

// An assembly with a search-path context.
class Room : public QV::IMPEXP::TESTING::Storing_assembly {
public:
    using Storing_assembly::Storing_assembly;
    // An arbitrary non-null value, recognisable as the 5 in the recorded "open 5 room".
    Tag get_context() const override { return Tag(5); }
};

// Runs each test with the configuration and import/export modules bound, and an empty assembly
// over an in-memory transaction.
class Load_test : public ::testing::Test {
protected:
    Load_test() : log(0xFFF), room(&t, Tag(77))
    {
        // The order matters: the OBJ importer's setting is written and the configuration marked
        // complete before the import/export module is bound, so that module starts with the
        // setting already in place.
        m_config.bind();
        QV::CONFIG::Config_registry* registry = m_config->get_configuration();
        registry->overwrite_value("internal_obj_importer", QV::detail::any(std::string("on")));
        m_config->set_initialization_complete(true);
        m_module.bind();
        // From here a file name ending in ".scripted" reaches the scripted importer. No such file
        // need exist, since its open ignores the name.
        QV::IMPEXP::Impexp_module::s_module_ptr->register_importer("scripted",
                                                                   &Scripted_importer::make);
        g_script = Script();
    }
    ~Load_test() override
    {
        for (const std::string& file : m_files)
            std::remove(file.c_str());
    }

    std::string write(const std::string& name, const std::string& text)
    {
        const std::string path = ::testing::TempDir() + std::to_string(getpid()) + "_" + name;
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before a caller hands the path to an importer.
        std::ofstream(path) << text;
        m_files.push_back(path);
        return path;
    }

    Log_capture log;
    // Declared before room, which is constructed with its address and must be destroyed first.
    QV::DB::TESTING::Map_transaction t;
    Room room;

private:
    // Members are destroyed in reverse order, so the import/export module is released before the
    // configuration it was bound after.
    SYSTEM::Access_module<QV::CONFIG::Config_module> m_config{true};
    SYSTEM::Access_module<QV::IMPEXP::Impexp_module> m_module{true};
    std::vector<std::string> m_files;
};

} // namespace

TEST_F(Load_test, an_obj_file_fills_the_assembly_and_names_its_three_elements)
{
    // The smallest useful OBJ file: three vertices and one face, whose indices count from 1.
    const std::string file = write("tri.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    Scene_file_load load = QV::IMPEXP::load_scene_file(&t, file.c_str(), &room, "room");
    ASSERT_TRUE(load.loaded);
    EXPECT_EQ(load.root_group_name, "room::obj_root_group");
    EXPECT_EQ(load.camera_inst_name, "room::obj_camera_inst");
    EXPECT_EQ(load.options_name, "room::obj_options");
    EXPECT_EQ(load.root_group, t.name_to_tag("room::obj_root_group"));
    EXPECT_EQ(load.camera_inst, t.name_to_tag("room::obj_camera_inst"));
    EXPECT_EQ(load.options, t.name_to_tag("room::obj_options"));
    // Every element went through the assembly, and the count says so.
    EXPECT_EQ(load.member_count, room.names.size());
    EXPECT_NE(std::find(room.names.begin(), room.names.end(), "room::object_tri"), room.names.end());
    EXPECT_NE(load.importer, nullptr);
    EXPECT_TRUE(log.contains("loaded assembly \"room\" from file \"" + file + "\", " +
                             std::to_string(room.names.size()) + " elements"));
    EXPECT_TRUE(log.contains("assembly \"room\": root \"room::obj_root_group\", camera instance "
                             "\"room::obj_camera_inst\", options \"room::obj_options\""));
}

TEST_F(Load_test, the_importer_is_driven_as_an_assembly_load_drives_it)
{
    // One scripted run: the outcome, the exact sequence of importer calls and, unless message is
    // null, a piece of a line that must be logged.
    struct Case {
        const char* what;
        Script script;
        bool loaded;
        std::vector<std::string> calls;
        const char* message; // a line the load logs
    };
    auto script = [](bool open, int reads_true, int complete_after, bool root) {
        Script s;
        s.open = open;
        s.reads_true = reads_true;
        s.complete_after = complete_after;
        s.root = root;
        return s;
    };
    // The load reads until parsing is complete or a read fails. With reads_true 5 and
    // complete_after 3 it stops after the third read; with 1 and 9 the second read fails, yet the
    // assembly still counts as loaded. A failed open is followed by neither read nor close, while
    // a missing root is noticed only after reading, so close is still called.
    const Case cases[] = {
        {"one frame", script(true, 1, 1, true), true, {"open 5 room", "read", "close"}, nullptr},
        {"reads until complete", script(true, 5, 3, true), true,
         {"open 5 room", "read", "read", "read", "close"}, nullptr},
        {"a failed read ends it, further frames ignored", script(true, 1, 9, true), true,
         {"open 5 room", "read", "read", "close"}, "ignoring extra frames in assembly \"room\""},
        {"open fails", script(false, 1, 1, true), false, {"open 5 room"},
         "The loading of assembly \"room\" from file \""},
        {"no root group", script(true, 1, 1, false), false, {"open 5 room", "read", "close"},
         "assembly \"room\" in file \""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Replacing the script also empties the recorded calls, and clearing the log keeps a
        // message of an earlier case from satisfying this one.
        g_script = c.script;
        log.clear();
        Scene_file_load load = QV::IMPEXP::load_scene_file(&t, "scene.scripted", &room, "room");
        EXPECT_EQ(load.loaded, c.loaded);
        EXPECT_EQ(g_script.calls, c.calls);
        if (c.message) {
            EXPECT_TRUE(log.contains(c.message));
        }
        if (c.loaded) {
            EXPECT_EQ(load.root_group_name, "room::root");
            EXPECT_EQ(load.camera_inst_name, "");
            EXPECT_EQ(load.camera_inst, Tag());
            EXPECT_TRUE(log.contains("camera instance \"<none>\", options \"<none>\""));
        }
    }
}

TEST_F(Load_test, a_file_no_importer_fits_loads_nothing)
{
    // An unregistered extension, no extension at all and an empty name must all end the same way,
    // without an importer.
    for (const char* file : {"scene.unknown", "scene", ""}) {
        SCOPED_TRACE(file);
        log.clear();
        Scene_file_load load = QV::IMPEXP::load_scene_file(&t, file, &room, "room");
        EXPECT_FALSE(load.loaded);
        EXPECT_EQ(load.importer, nullptr);
        EXPECT_TRUE(log.contains("There seems to be no handler installed for reading the file \"" +
                                 std::string(file) + "\". The assembly \"room\" cannot be loaded."));
    }
    // A missing OBJ file has an importer that cannot open it.
    Scene_file_load load = QV::IMPEXP::load_scene_file(
        &t, (::testing::TempDir() + "no_such_file.obj").c_str(), &room, "room");
    EXPECT_FALSE(load.loaded);
    EXPECT_TRUE(log.contains("The loading of assembly \"room\" from file"));
    // Covers the loads of the loop too, as they all share this room.
    EXPECT_TRUE(room.names.empty());
}

// A plain TEST, not the fixture, so that nothing binds the module. The assertion on s_module_ptr
// checks this precondition, which also needs earlier tests in the process to have released it.
// Even an ".obj" name then gets the same message as an unknown extension.
TEST(Scene_file_load, nothing_loads_while_the_module_is_not_running)
{
    Log_capture log(0xFFF);
    QV::DB::TESTING::Map_transaction t;
    QV::IMPEXP::TESTING::Storing_assembly room(&t, Tag(77));
    ASSERT_EQ(QV::IMPEXP::Impexp_module::s_module_ptr, nullptr);
    Scene_file_load load = QV::IMPEXP::load_scene_file(&t, "room.obj", &room, "room");
    EXPECT_FALSE(load.loaded);
    EXPECT_TRUE(log.contains("There seems to be no handler installed for reading the file "
                             "\"room.obj\". The assembly \"room\" cannot be loaded."));
}
