/*
 * Exercises the library manager with a fake compiler and real files in folders of each test's own.
 * The fixture wires the host's callbacks to those folders and starts a manager on them. A typical
 * test declares shaders for a path, reads the file, shifts its time and reloads, then looks at
 * which classes were changed, added or removed. Some tests start a second manager on the same
 * host, to look at the start itself, at what was saved or at a host changed after the fixture's
 * start.
 */
#include "prod/veskgui/library_manager/veskgui_library_manager.h"

#include "base/disk/disk.h"
#include "base/log/testing/log_capture.h"
#include "prod/veskgui/vtool/vtool_io.h"
#include "shadergraph/model/graph_itype.h"
#include "shadergraph/model/testing/graph_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace QV::COMPILER;
using QV::VESKGUI::Library_host;
using QV::VESKGUI::Veskgui_library_manager;

// The result of a successful compile: one entry with a main for each name, in the given order, and
// no errors. An empty list stands for a file that compiles but declares nothing.
Korvid_source_info declaring(const std::vector<std::string>& shaders)
{
    Korvid_source_info info;
    for (const std::string& name : shaders) {
        Korvid_shader_info shader;
        shader.name = name;
        shader.has_main = true;
        info.shaders.push_back(shader);
    }
    return info;
}

// The result of a failed compile: a single error and no shaders. Tests look for its text in the
// errors they get back.
Korvid_source_info failing()
{
    Korvid_source_info info;
    Korvid_message message;
    message.code = 1;
    message.text = "syntax error";
    info.errors.push_back(message);
    return info;
}

// Keeps the order of the classes, so comparisons made with it check the order as well.
std::vector<std::string> names_of(const std::vector<Source_node_class*>& classes)
{
    std::vector<std::string> names;
    for (const Source_node_class* node_class : classes)
        names.push_back(node_class->get_name());
    return names;
}

// Each test has a user folder and a shader folder of its own; files "declare" what the fake
// compiler is told they declare.
class Library : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        const fs::path root = fs::path(VESK_TEST_BINARY_DIR) / "library" / name;
        // Clears what an earlier run left behind. A toolbox saved then would turn a first start
        // into a later one.
        fs::remove_all(root);
        fs::create_directories(root / "user");
        fs::create_directories(root / "shaders");
        user = (root / "user").string();
        shaders = (root / "shaders").string();
        host.userdata_dir = [this]() { return user; };
        // Finds files of the kind "shader" below the test's shader folder; any other kind, or a
        // missing file, gives the empty string.
        host.path_search = [this](const std::string& kind, const std::string& file) {
            const std::string path = shaders + "/" + file;
            return kind == "shader" && fs::exists(path) ? path : std::string();
        };
        host.library_changed = [this]() { ++changes; };
        host.services = compiler.services();
        // The host is filled in completely before the manager is made from it, and the startup
        // toolbox is loaded here, so each test begins with a started library.
        library.reset(new Veskgui_library_manager(host));
        library->load_startup_toolbox(errors, nullptr);
    }

    // A source file on disk that the compiler reads as declaring the shaders.
    std::string source(const std::string& relative, const std::vector<std::string>& shaders_declared)
    {
        const fs::path path = fs::path(shaders) / relative;
        fs::create_directories(path.parent_path());
        // The text does not matter. The file has to exist and have a time, while its shaders come
        // from the entry made for the same path below.
        std::ofstream(path) << "shader";
        compiler.sources[path.string()] = declaring(shaders_declared);
        return path.string();
    }
    static void touch(const std::string& path, int seconds)
    {
        // Shifts the file's present time, so a test needs no waiting and does not depend on how
        // finely the file system keeps time. Repeated shifts add up, and a negative one makes the
        // file older.
        fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(seconds));
    }
    void reload()
    {
        // Emptied first, so that after each reload the lists show that one round only.
        changed.clear();
        added.clear();
        removed.clear();
        reload_errors.clear();
        library->reload_changed_files(changed, added, removed, reload_errors);
    }

    // Declared before the host and the manager and therefore destroyed after them, as the host's
    // services come from it.
    TESTING::Fake_source_compiler compiler;
    std::string user, shaders;
    Library_host host;
    int changes = 0;
    std::vector<Korvid_error> errors;
    std::unique_ptr<Veskgui_library_manager> library;
    std::vector<Source_node_class*> changed, added;
    std::vector<std::string> removed;
    std::vector<Korvid_error> reload_errors;
};

// SetUp has already done the first start in an empty user folder. There is no default toolbox in
// the shader folder either, which is why the new toolbox has no children.
TEST_F(Library, a_first_start_makes_a_toolbox_with_the_built_in_classes_and_the_default_palette)
{
    EXPECT_TRUE(errors.empty());
    ASSERT_NE(library->get_graph_library(), nullptr);
    EXPECT_TRUE(library->has_intrinsics());
    EXPECT_EQ(library->get_graph_library()->get_file_path(), user + "/user_toolbox.xkvd");
    EXPECT_EQ(library->get_toolbox()->get_file_path(), user + "/user_toolbox.tbx");
    const QV::VTOOL::Palette* palette = library->get_toolbox()->find_palette("commonly used");
    ASSERT_NE(palette, nullptr);
    std::vector<std::string> items;
    for (const QV::VTOOL::Palette_item* item : palette->get_item_list())
        items.push_back(item->get_node_class_name());
    EXPECT_EQ(items, (std::vector<std::string>{"Color_brightness", "Component_falloff",
                                               "Component_reflection", "Component_refraction",
                                               "Illumination_phong", "Math_color_add",
                                               "Math_color_multiply", "Math_color_mix",
                                               "Normals_make_normal", "Texture_lookup_2d"}));
    EXPECT_EQ(library->get_toolbox()->get_num_children(), 0u);

    // Saved and started again: the toolbox is the user's now, with nothing added.
    ASSERT_TRUE(library->save_to_disk());
    Veskgui_library_manager again(host);
    std::vector<Korvid_error> again_errors;
    again.load_startup_toolbox(again_errors, nullptr);
    EXPECT_TRUE(again_errors.empty());
    // Still one palette: the default one came back from the saved file and was not added a second
    // time.
    EXPECT_EQ(again.get_toolbox()->get_palette_list(false).size(), 1u);
    EXPECT_EQ(again.get_toolbox()->get_num_children(), 0u);
}

// The default toolbox is written after SetUp, so the fixture's manager did not see it. SetUp calls
// no save, so the fresh manager meets a first start again, this time with the file in the shader
// folder.
TEST_F(Library, the_default_toolbox_becomes_the_child_of_a_new_user_toolbox)
{
    std::ofstream(shaders + "/vesk_toolbox.tbx") << "<root><palette name=\"default\"/></root>";
    QV::LOG::TESTING::Log_capture log(0xFFF);
    Veskgui_library_manager fresh(host);
    std::vector<Korvid_error> fresh_errors;
    fresh.load_startup_toolbox(fresh_errors, nullptr);
    ASSERT_EQ(fresh.get_toolbox()->get_num_children(), 1u);
    // The two palettes stay apart: "default" belongs to the child, "commonly used" to the user's
    // own toolbox.
    EXPECT_NE(fresh.get_toolbox()->get_children()[0]->find_palette("default"), nullptr);
    EXPECT_NE(fresh.get_toolbox()->find_palette("commonly used"), nullptr);
    EXPECT_TRUE(log.contains("No graph library present, adding default toolbox file "
                             "'vesk_toolbox.tbx'..."));
    EXPECT_TRUE(log.contains("Could not load current toolbox, creating a new one (which will "
                             "be saved as '" + user + "/user_toolbox.tbx'"));
}

TEST_F(Library, a_user_toolbox_that_reads_with_errors_is_kept_as_it_is_and_not_saved)
{
    const std::string path = user + "/user_toolbox.tbx";
    const std::string library_path = user + "/user_toolbox.xkvd";
    // One row breaks the toolbox file itself, cut off inside a tag. The other has a well-formed
    // toolbox whose graph library names a shader that fails, so the error comes from a file
    // further down.
    const struct {
        const char* name;
        std::string toolbox;
        std::string library;
    } table[] = {
        {"broken file", "<root><palette name=\"mine\"><palette_item", ""},
        {"a shader that does not compile",
         "<root>\n  <graph_library file_name=\"user_toolbox.xkvd\"/>\n  <palette name=\"mine\"/>\n</root>\n",
         "<root>\n  <version major=\"2\" minor=\"0\"/>\n  <korvid_code file_name=\"" + user +
             "/bad.kvd\"/>\n</root>\n"},
    };
    std::ofstream(user + "/bad.kvd") << "shader Bad { output: Color result; void main() { result = ; } };\n";
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        std::ofstream(path) << row.toolbox;
        if (!row.library.empty())
            std::ofstream(library_path) << row.library;
        // Two runs, each with a change to its toolbox and a save at its exit.
        for (int run = 0; run < 2; ++run) {
            QV::LOG::TESTING::Log_capture log(0xFFF);
            Veskgui_library_manager fresh(host);
            std::vector<Korvid_error> fresh_errors;
            fresh.load_startup_toolbox(fresh_errors, nullptr);
            // The second run has to fail like the first. Had the first one overwritten the file,
            // the second would read it without errors.
            ASSERT_FALSE(fresh_errors.empty()) << run;
            ASSERT_NE(fresh.get_toolbox(), nullptr);
            // A change to save, so that the refusal below is not just a save with nothing to do.
            fresh.get_toolbox()->add_palette("added");
            EXPECT_FALSE(fresh.save_to_disk()) << run;
            // Asked twice, because one refused save must not clear the way for the next.
            EXPECT_FALSE(fresh.save_to_disk()) << run;
            std::string kept;
            ASSERT_TRUE(QV::DISK::read_file_to_string(path, kept)) << run;
            EXPECT_EQ(kept, row.toolbox) << run;
            // The file is not moved aside under another name either.
            EXPECT_FALSE(fs::exists(path + ".unreadable")) << run;
            if (!row.library.empty()) {
                ASSERT_TRUE(QV::DISK::read_file_to_string(library_path, kept)) << run;
                EXPECT_EQ(kept, row.library) << run;
            }
            EXPECT_TRUE(log.contains("The toolbox '" + path + "' could not be read without errors; it is kept as "
                                     "it is and not saved in this run")) << run;
        }
        // Keeps one row's library from reaching the next. Where the row wrote none, fs::remove
        // just returns false.
        fs::remove(library_path);
    }
}

TEST_F(Library, source_files_are_recorded_by_their_whole_path)
{
    // Two files share the name lib.kvd in different folders; a record by file name alone would
    // take the second for a repeat of the first.
    const std::string first = source("a/lib.kvd", {"A1", "A2"});
    const std::string second = source("b/lib.kvd", {"B1"});
    const std::string nothing = source("empty.kvd", {});
    std::vector<Source_node_class*> classes;
    QV::LOG::TESTING::Log_capture log(0xFFF);
    ASSERT_TRUE(library->read_korvid_file(first, classes, errors));
    ASSERT_TRUE(library->read_korvid_file(second, classes, errors));
    EXPECT_EQ(names_of(classes), (std::vector<std::string>{"A1", "A2", "B1"}));
    // The repeat returns false and adds no classes, so the list keeps its three entries.
    EXPECT_FALSE(library->read_korvid_file(first, classes, errors));
    EXPECT_TRUE(log.contains("A file named '" + first + "' already exists, skipping..."));
    EXPECT_TRUE(library->read_korvid_file(nothing, classes, errors));
    EXPECT_EQ(classes.size(), 3u);
    // One notice each for the first, the second and the empty file. The refused repeat gives none,
    // and neither did the startup.
    EXPECT_EQ(changes, 3);
    EXPECT_TRUE(library->contains_file(first));
    EXPECT_TRUE(library->contains_file(second));
    EXPECT_TRUE(library->contains_node_class("B1"));
    EXPECT_EQ(library->find_node_class("A2"), classes[1]);

    // A class of a name the library has already is skipped; the file's others come in.
    const std::string clash = source("c.kvd", {"A1", "C1"});
    ASSERT_TRUE(library->read_korvid_file(clash, classes, errors));
    EXPECT_EQ(classes.back()->get_name(), "C1");
    EXPECT_TRUE(log.contains("We already have the class 'A1', skipping..."));

    compiler.sources[shaders + "/bad.kvd"] = failing();
    std::ofstream(shaders + "/bad.kvd") << "x";
    // Emptied so that the count below covers the failing file only.
    errors.clear();
    EXPECT_FALSE(library->read_korvid_file(shaders + "/bad.kvd", classes, errors));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].first().text, "syntax error");

    // Both files of the same name are watched.
    compiler.sources[second] = declaring({"B1", "B2"});
    touch(second, 10);
    reload();
    EXPECT_EQ(names_of(changed), (std::vector<std::string>{"B1"}));
    EXPECT_EQ(names_of(added), (std::vector<std::string>{"B2"}));
}

TEST_F(Library, changed_files_are_reloaded_and_vanished_classes_remembered)
{
    const std::string path = source("shade.kvd", {"A", "K"});
    std::vector<Source_node_class*> classes;
    ASSERT_TRUE(library->read_korvid_file(path, classes, errors));

    // An older time is no change; a newer one is, even with the same text.
    touch(path, -100);
    reload();
    EXPECT_TRUE(changed.empty());
    // Shifts add up: from the recorded time T the file went to T - 100 and now goes to T + 100. A
    // shift of 100 would only bring it back to T.
    touch(path, 200);
    reload();
    EXPECT_EQ(names_of(changed), (std::vector<std::string>{"A", "K"}));
    EXPECT_TRUE(added.empty());
    reload();
    EXPECT_TRUE(changed.empty()) << "the same edit is reported once";

    // One reload with all three outcomes: A is gone, B is new, and K is in both versions and so
    // counts as changed.
    compiler.sources[path] = declaring({"B", "K"});
    touch(path, 10);
    reload();
    EXPECT_EQ(removed, (std::vector<std::string>{"A"}));
    EXPECT_EQ(names_of(added), (std::vector<std::string>{"B"}));
    EXPECT_EQ(names_of(changed), (std::vector<std::string>{"K"}));
    EXPECT_EQ(library->find_node_class("A"), nullptr);
    EXPECT_EQ(library->get_deleted_class_count(), 1u);
    std::string deleted_path = "unchanged";
    // For a class that was deleted the path is filled in; for an unknown name the string is left
    // alone, which the preset text makes visible.
    library->get_file_path_of_deleted_class("A", deleted_path);
    EXPECT_EQ(deleted_path, path);
    deleted_path = "unchanged";
    library->get_file_path_of_deleted_class("Never", deleted_path);
    EXPECT_EQ(deleted_path, "unchanged");
    EXPECT_EQ(broken_source_files().count(Broken_file_with_xkvd_type{path, 2}), 1u);

    compiler.sources[path] = declaring({"A", "B", "K"});
    touch(path, 10);
    reload();
    ASSERT_EQ(names_of(added), (std::vector<std::string>{"A"}));
    // The class coming back does not have to clear the remembered deletion by itself; this call
    // does it, and the count drops from 1 to 0.
    library->delete_class_from_deleted_classes_list(added[0]);
    EXPECT_EQ(library->get_deleted_class_count(), 0u);
    // This collection comes from a free function and not from the fixture, so SetUp does not reset
    // it and entries left here could reach another test.
    broken_source_files().clear();
}

TEST_F(Library, a_file_that_stops_compiling_loses_its_classes_until_it_is_mended)
{
    const std::string path = source("shade.kvd", {"A", "B"});
    std::vector<Source_node_class*> classes;
    ASSERT_TRUE(library->read_korvid_file(path, classes, errors));
    compiler.sources[path] = failing();
    touch(path, 10);
    reload();
    ASSERT_EQ(reload_errors.size(), 1u);
    EXPECT_EQ(reload_errors[0].first().text, "syntax error");
    // Sorted so that the test does not depend on the order in which the classes are reported.
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, (std::vector<std::string>{"A", "B"}));
    // The record has to stay, as the later reloads find the mended file through it.
    EXPECT_TRUE(library->contains_file(path)) << "the emptied record stays";

    // Without a newer time the file would not be compiled again, and its messages would not be
    // repeated.
    touch(path, 10);
    reload();
    EXPECT_EQ(reload_errors.size(), 1u) << "still broken: the messages again, nothing added";
    EXPECT_TRUE(added.empty());

    compiler.sources[path] = declaring({"A", "B"});
    touch(path, 10);
    reload();
    // The classes were removed when the file broke, so after the mending they are reported as
    // added and not as changed.
    EXPECT_EQ(names_of(added), (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(reload_errors.empty());
    broken_source_files().clear();
}

TEST_F(Library, added_files_report_known_files_and_files_outside_the_shader_path)
{
    const std::string known = source("known.kvd", {"K1", "K2"});
    std::vector<Source_node_class*> classes;
    ASSERT_TRUE(library->read_korvid_file(known, classes, errors));
    const std::string fresh = source("fresh.kvd", {"F"});
    std::vector<std::string> added_names, present;
    int shown = 0;
    QV::LOG::TESTING::Log_capture log(0xFFF);
    // The result counts added shaders, not files: the known file adds none and the fresh one adds
    // F, which makes 1. The classes of the known file go to the list of those present.
    EXPECT_EQ(QV::VESKGUI::add_shader_to_library(*library, {known, fresh}, added_names, present,
                                                 [&shown](const std::vector<Korvid_error>&) { ++shown; }),
              1);
    EXPECT_EQ(added_names, (std::vector<std::string>{"F"}));
    EXPECT_EQ(present, (std::vector<std::string>{"K1", "K2"}));
    EXPECT_EQ(shown, 0);
    EXPECT_TRUE(log.contains("The file '" + fresh + "' is not in the shader path."));
    EXPECT_TRUE(log.contains("It will be written to the toolbox file with an absolute pathname,"));
    EXPECT_TRUE(log.contains("and may not be easily transferable to another machine."));
    EXPECT_TRUE(log.contains("Modify your shader path to include this path to prevent this behavior"));

    const std::string two = source("two.kvd", {"T1", "T2"});
    added_names.clear();
    // A single file with two shaders already gets the plural wording, and its path is logged
    // twice. No error callback is given here, and none is needed as the file compiles.
    EXPECT_EQ(QV::VESKGUI::add_shader_to_library(*library, {two}, added_names, present, nullptr), 2);
    EXPECT_TRUE(log.contains("The following files are not in the shader path."));
    EXPECT_EQ(log.count(QV::LOG::SEV_WARNING, two), 2) << "the file once per shader";
    EXPECT_TRUE(log.contains("They will be written to the toolbox file"));

    compiler.sources[shaders + "/bad.kvd"] = failing();
    std::ofstream(shaders + "/bad.kvd") << "x";
    added_names.clear();
    EXPECT_EQ(QV::VESKGUI::add_shader_to_library(*library, {shaders + "/bad.kvd"}, added_names,
                                                 present,
                                                 [&shown](const std::vector<Korvid_error>& e) {
                                                     // Adds the number of errors, not the number of
                                                     // calls. It started at 0, so the 1 below means a
                                                     // single error was passed on.
                                                     shown += int(e.size());
                                                 }),
              0);
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(added_names.empty());
}

TEST_F(Library, a_copy_of_the_library_uses_its_own_classes)
{
    const std::string path = source("shade.kvd", {"S"});
    std::vector<Source_node_class*> classes;
    ASSERT_TRUE(library->read_korvid_file(path, classes, errors));
    std::unique_ptr<Ambrel_node_class> graph(new Ambrel_node_class("G", false));
    // The graph holds an instance of S, so copying the library has to redirect that node to the
    // copy's own S. Left on the original class, the copied graph would still depend on the first
    // library.
    graph->add_node(classes[0]->create_instance("inner"));
    ASSERT_TRUE(library->add_node_class(std::move(graph)));
    std::unique_ptr<Graph_library> copy = library->create_graph_library();
    const Graph_node_class* copied_source = copy->lookup_class("S");
    // The cast relies on G having been added as an Ambrel_node_class. A failed lookup stays null
    // through it and is caught by the check below.
    const Ambrel_node_class* copied_graph =
        static_cast<const Ambrel_node_class*>(copy->lookup_class("G"));
    ASSERT_NE(copied_source, nullptr);
    ASSERT_NE(copied_graph, nullptr);
    EXPECT_NE(copied_source, classes[0]);
    EXPECT_EQ(copied_graph->nodes()[0]->get_class(), copied_source);

    EXPECT_TRUE(library->remove_node_class("S"));
    EXPECT_FALSE(library->contains_node_class("S"));
    // S was the only class of its file, and the file's record goes with it.
    EXPECT_FALSE(library->contains_file(path));
}

TEST_F(Library, packaged_graphs_are_searched_for_a_class_at_every_depth)
{
    const std::string path = source("used.kvd", {"Used", "Unused"});
    std::vector<Source_node_class*> classes;
    ASSERT_TRUE(library->read_korvid_file(path, classes, errors));
    ASSERT_EQ(classes.size(), 2u);
    std::unique_ptr<Ambrel_node_class> inner(new Ambrel_node_class("Inner", true));
    inner->add_node(classes[0]->create_instance("used"));
    // Taken before the move, since the unique_ptr is empty afterwards. The library owns the class
    // from then on, and the plain pointer serves to make instances and to ask about it.
    Ambrel_node_class* inner_class = inner.get();
    ASSERT_TRUE(library->add_node_class(std::move(inner)));
    std::unique_ptr<Ambrel_node_class> outer(new Ambrel_node_class("Outer", true));
    outer->add_node(inner_class->create_instance("inner"));
    Ambrel_node_class* outer_class = outer.get();
    // A graph read from a file may hold itself; the search still ends.
    outer->add_node(outer_class->create_instance("self"));
    ASSERT_TRUE(library->add_node_class(std::move(outer)));

    // Used is a node of Inner, Inner is a node of Outer, and Outer is a node of itself, so these
    // three are found. Unused was read from the same file but is in no graph, and a null class is
    // simply not referenced.
    EXPECT_TRUE(library->node_class_referenced(classes[0]));
    EXPECT_TRUE(library->node_class_referenced(inner_class));
    EXPECT_TRUE(library->node_class_referenced(outer_class));
    EXPECT_FALSE(library->node_class_referenced(classes[1]));
    EXPECT_FALSE(library->node_class_referenced(nullptr));
}

TEST_F(Library, enumerations_are_found_among_the_sources_user_types)
{
    EXPECT_EQ(library->get_enum_type("Mode"), nullptr);
    const std::string path = source("enums.kvd", {"E"});
    Itype_ref mode = to_itype(*compiler.mode_type);
    ASSERT_TRUE(mode);
    // Comes after source(), which replaces the whole entry for the path, and before the file is
    // read, which is when the types reach the library.
    compiler.sources[path].user_types.push_back(mode);
    std::vector<Source_node_class*> classes;
    ASSERT_TRUE(library->read_korvid_file(path, classes, errors));
    QV::VSDK::IType* found = library->get_enum_type("Mode");
    ASSERT_NE(found, nullptr);
    EXPECT_TRUE(found->is_enum());
    EXPECT_STREQ(found->get_name(), "Mode");
    // Neither this name nor the next was among the types given to the file, so both give null.
    EXPECT_EQ(library->get_enum_type("Light_desc"), nullptr);
    EXPECT_EQ(library->get_enum_type("Other"), nullptr);
}

TEST_F(Library, the_shader_path_is_logged_folder_by_folder)
{
    host.search_paths = [](const std::string& kind) {
        return kind == "shader" ? std::vector<std::string>{"/opt/shaders", "/home/me/kvd"} : std::vector<std::string>();
    };
    // A new manager, because search_paths was set after the fixture had made its own. The capture
    // starts after it, so the two lines come from the check alone, one for each folder in the
    // list's order.
    Veskgui_library_manager checked(host);
    QV::LOG::TESTING::Log_capture log(0xFFF);
    checked.check_shader_path();
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0].text, "shader path: '/opt/shaders'");
    EXPECT_EQ(log.lines[1].text, "shader path: '/home/me/kvd'");
    EXPECT_EQ(log.lines[0].module, 105);
}

TEST_F(Library, classes_are_added_by_their_kind)
{
    Graph_library target;
    // A null class is refused and not passed on.
    EXPECT_FALSE(library->add(target, nullptr));
    // A graph class goes into the target library and leaves the manager's own untouched.
    EXPECT_TRUE(library->add(target, std::unique_ptr<Graph_node_class>(new Ambrel_node_class("Packed", true))));
    EXPECT_NE(target.lookup_class("Packed"), nullptr);
    EXPECT_FALSE(library->contains_node_class("Packed"));

    // A source class is the manager's, under the file the shader path finds.
    source("found.kvd", {"Found"});
    EXPECT_TRUE(library->add(target, std::unique_ptr<Graph_node_class>(new Source_node_class("Found", "found.kvd"))));
    EXPECT_TRUE(library->contains_node_class("Found"));
    EXPECT_EQ(target.lookup_class("Found"), nullptr);
    EXPECT_TRUE(library->contains_file(shaders + "/found.kvd"));
    // No file is made at this place: a whole path is recorded as given, unlike the relative name
    // above, which has to be found first.
    const std::string absolute = shaders + "/elsewhere/abs.kvd";
    EXPECT_TRUE(library->add(target, std::unique_ptr<Graph_node_class>(new Source_node_class("Abs", absolute))));
    EXPECT_TRUE(library->contains_file(absolute));

    QV::LOG::TESTING::Log_capture log(0xFFF);
    // A relative name that path_search does not find is refused. The class reaches no library, and
    // one message names the path as it was given.
    EXPECT_FALSE(library->add(target, std::unique_ptr<Graph_node_class>(new Source_node_class("Lost", "lost/x.kvd"))));
    EXPECT_FALSE(library->contains_node_class("Lost"));
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].text, "can not find path 'lost/x.kvd'");
}

} // namespace
