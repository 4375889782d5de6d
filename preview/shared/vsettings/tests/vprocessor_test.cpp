/*
 * Drives the processors that new_vprocessor() makes from a name and a Dictionary, and checks what
 * they return, log, keep as error text and write to stderr. The host classes take the editor's
 * place: they answer from plain members, and some also record the calls they get. A test fills the
 * configuration, builds the processor, then calls initialize() or run_processor(); the exports,
 * selections and dumps already happen inside initialize(). The loop of run_processor() is tested
 * apart from that, with a processor that only counts. Facade_capture::take() hands over the log
 * text and empties it, so each take() covers what was logged since the one before.
 */
#include "preview/shared/vsettings/vprocessor_base.h"
#include "preview/shared/vsettings/vprocessor_export_shader.h"
#include "preview/shared/vsettings/vsettings.h"

#include "preview/shared/vwxhelper/log/testing/vwxhelper_log_capture.h"

#include <gtest/gtest.h>

#include "sched/time/time.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>

namespace {

using namespace QV::VSETTINGS;
using QV::CONT::Dictionary;
using QV::CONT::Dictionary_value;
using QV::VWXHELPER::TESTING::Facade_capture;

// The keys must match the processor's own strings letter for letter, "exporer_type" included; a
// differently spelled key counts as undefined and initialize() fails.
const char* const TYPE_KEY = "veskinternal::vprocessor::export_shader::exporer_type";
const char* const FILE_KEY = "veskinternal::vprocessor::export_shader::output_filename";

// A processor without configuration or host, so that the loop in run_processor() can be tested
// alone. It allows a number of steps and fails at one zero-based index; -1 never equals m_done, so
// no step fails.
class Stepping : public Vprocessor_base
{
public:
    Stepping(int steps, int failing) : m_steps(steps), m_failing(failing) {}
    std::string get_classname() const override { return "Stepping"; }
    bool initialize() override { return true; }
    bool can_next() override { return m_done < m_steps; }
    bool step(Dictionary* data) override
    {
        // run_processor() has no data to hand on, so each step must cope with a null dictionary.
        EXPECT_EQ(data, nullptr);
        // The index is compared before it is counted up, so the failing step counts as done too:
        // with failing = 2, calls 0 and 1 return true, the third returns false and m_done ends at
        // 3.
        return m_done++ != m_failing;
    }
    int m_done = 0;

private:
    int m_steps;
    int m_failing;
};

// One exporter fails with a text and the other succeeds, which covers both ways an export can end.
// The prefix stored with each file name shows which exporter was asked, and the vector keeps the
// order.
class Host : public Export_shader_host
{
public:
    bool export_catia_shader(const std::string& file, std::string& error) override
    {
        files.push_back("catia:" + file);
        // The processor puts this text into its last error as it stands, so the newline at the end
        // is what separates it from the line run_processor() adds.
        error = "Error! export_catia_shader: no node is selected.\n";
        return false;
    }
    bool export_dravix_shader(const std::string& file, std::string&) override
    {
        files.push_back("dravix:" + file);
        return true;
    }
    std::vector<std::string> files;
};

TEST(Vprocessor, names_are_exact)
{
    // With true the capture also takes Debug messages, which the check for the constructed
    // processor needs. The captures made without an argument do not show that line, so their tests
    // can compare the Info text exactly.
    Facade_capture log(true);
    Dictionary configuration;
    // The lookup is case-sensitive: a capital E is enough to get a null pointer and a logged
    // message.
    EXPECT_EQ(new_vprocessor("Export_shader", configuration), nullptr);
    EXPECT_EQ(log.take(), "Info: Error! new_vprocessor: no such processor [Export_shader]\n");
    for (const char* name : {"show_state", "show_node", "node_instance_op", "export_shader"}) {
        // The caller owns the returned processor. An empty configuration is no obstacle here,
        // because keys are looked up in initialize(), not during construction.
        std::unique_ptr<Vprocessor_base> processor(new_vprocessor(name, configuration));
        ASSERT_NE(processor, nullptr) << name;
        EXPECT_NE(log.take().find("Debug: Constructed processor [Vprocessor_"), std::string::npos);
    }
}

TEST(Vprocessor, a_missing_key_is_named_in_the_error_text)
{
    Facade_capture log;
    Dictionary configuration;
    // Only the type is given, so the file name must be the one key listed as undefined.
    configuration.insert(TYPE_KEY, Dictionary_value(std::string("catia")));
    std::unique_ptr<Vprocessor_base> processor(new_vprocessor("export_shader", configuration));
    EXPECT_FALSE(processor->run_processor());
    // The error text grows in order: initialize() writes its report first, then run_processor()
    // appends its own line naming the class.
    EXPECT_EQ(processor->get_last_error(),
              std::string("Vprocessor_export_shader::initialize: undefined keys.\nundefined: ") +
                  FILE_KEY + "\n\nError! Vprocessor_base::run_processor: Vprocessor_export_shader, "
                             "fail to initialize.\n");
}

TEST(Vprocessor, exporter_types_and_the_editors_exports)
{
    Facade_capture log;
    Host host;
    Dictionary configuration;
    configuration.insert(FILE_KEY, Dictionary_value(std::string("/tmp/out.fx")));
    // The key is present but its value has a capital C, so this fails on the exporter's name and
    // not on an undefined key.
    configuration.insert(TYPE_KEY, Dictionary_value(std::string("Catia")));
    std::unique_ptr<Vprocessor_base> processor(new_vprocessor("export_shader", configuration));
    EXPECT_FALSE(processor->initialize());
    EXPECT_EQ(log.take(), "Info: Vprocessor_export_shader::initialize: no such exporter [Catia]");

    // insert() on a key that is already there replaces its value. The rest of the test relies on
    // this to switch exporters within one configuration.
    configuration.insert(TYPE_KEY, Dictionary_value(std::string("catia")));
    processor.reset(new_vprocessor("export_shader", configuration, &host));
    EXPECT_FALSE(processor->run_processor());
    EXPECT_EQ(processor->get_last_error(),
              "Error! export_catia_shader: no node is selected.\nError! Vprocessor_base::run_processor: "
              "Vprocessor_export_shader, fail to initialize.\n");
    configuration.insert(TYPE_KEY, Dictionary_value(std::string("dravix")));
    processor.reset(new_vprocessor("export_shader", configuration, &host));
    EXPECT_TRUE(processor->run_processor());
    // Exactly two entries: each run with a host exported once, and the run that failed still
    // reached the host.
    EXPECT_EQ(host.files, (std::vector<std::string>{"catia:/tmp/out.fx", "dravix:/tmp/out.fx"}));
    processor.reset(new_vprocessor("export_shader", configuration));
    EXPECT_FALSE(processor->run_processor());
    // Searched for instead of compared, since run_processor() appends its own line after this one.
    EXPECT_NE(processor->get_last_error().find("Error! export_dravix_shader: the editor is not running.\n"),
              std::string::npos);
}

// An editor's node instances in memory. Selecting changes the selected list, so a test can check
// both the calls made and the state they leave.
class Nodes : public Node_instance_host
{
public:
    std::vector<std::string> i_get_instantiated_node_name_vector() override { return all; }
    std::vector<std::string> i_get_selected_instanciated_node_vector() override { return selected; }
    bool i_add_select_instanciated_node(const std::string& name) override
    {
        // Recorded before the lookup, so a name that does not exist shows up in calls as well;
        // this is how the test sees where a selection stopped.
        calls.push_back("select " + name);
        for (const std::string& each : all)
            if (each == name) {
                selected.push_back(name);
                return true;
            }
        return false;
    }
    void i_deselect_instanciated_node_all() override
    {
        calls.push_back("deselect");
        selected.clear();
    }
    std::vector<std::string> all;
    std::vector<std::string> selected;
    std::vector<std::string> calls;
};

TEST(Vprocessor, node_instance_operations)
{
    const char* const OPERATION = "veskinternal::vprocessor::node_instance_op::operation";
    const char* const NAMES = "veskinternal::vprocessor::node_instance_op::node_name_list";
    // One row gives the instances, the two configuration values and what must follow: the result
    // of initialize(), the stderr text, the calls on the host and the final selection.
    struct Case {
        const char* name;
        std::vector<std::string> all;
        std::string operation;
        std::string names;
        bool ok;
        std::string written;
        std::vector<std::string> calls;
        std::vector<std::string> selected;
    };
    // An unknown node is reported but initialize() still returns true, while an unknown operation
    // returns false. For "a b c" with instances a and c, a is selected, b is reported and c is
    // never looked up, so calls holds two entries and selected holds only a.
    const std::vector<Case> cases = {
        {"no instances", {}, "show_node", "", true, "# no instanciated node found.\n", {}, {}},
        {"instances", {"a", "b"}, "show_node", "", true, "# [0]: a\n# [1]: b\n", {}, {}},
        {"nothing selected", {"a"}, "show_selected_node", "", true, "# no selected instanciated node found.\n",
         {}, {}},
        {"names split at blanks and tabs", {"a", "b", "c"}, "select_node", " a\tb  c", true,
         "#DEBUG: lookup node [a]\n#DEBUG: lookup node [b]\n#DEBUG: lookup node [c]\n",
         {"select a", "select b", "select c"}, {"a", "b", "c"}},
        {"empty list", {"a"}, "select_node", "", true, "", {}, {}},
        {"unknown name stops the selection", {"a", "c"}, "select_node", "a b c", true,
         "#DEBUG: lookup node [a]\n#DEBUG: lookup node [b]\nError! Vprocessor_node_instance_op::select_node_list: "
         "no such node instance found [b]\n",
         {"select a", "select b"}, {"a"}},
        {"deselect", {"a"}, "deselect_all", "", true, "", {"deselect"}, {}},
        {"unknown operation", {"a"}, "list", "", false,
         "Vprocessor_node_instance_op::initialize: no such operation [list]", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Facade_capture log;
        // A new host for every row, since calls and selected would otherwise carry over into the
        // next one.
        Nodes nodes;
        nodes.all = c.all;
        Dictionary configuration;
        configuration.insert(OPERATION, Dictionary_value(c.operation));
        configuration.insert(NAMES, Dictionary_value(c.names));
        // The third argument is the export host, which this processor does not need; the node host
        // comes fourth.
        std::unique_ptr<Vprocessor_base> processor(
            new_vprocessor("node_instance_op", configuration, nullptr, &nodes));
        ::testing::internal::CaptureStderr();
        // googletest allows one stderr capture at a time, so the text must be fetched before the
        // next row starts its own capture.
        const bool ok = processor->initialize();
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.written);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(nodes.calls, c.calls);
        EXPECT_EQ(nodes.selected, c.selected);
    }
    // The name list is required even where it is not read.
    Facade_capture log;
    Nodes nodes;
    Dictionary configuration;
    configuration.insert(OPERATION, Dictionary_value(std::string("show_node")));
    std::unique_ptr<Vprocessor_base> processor(new_vprocessor("node_instance_op", configuration, nullptr, &nodes));
    EXPECT_FALSE(processor->initialize());
    // initialize() is called directly, so the text ends after the undefined keys, without the line
    // run_processor() would add.
    EXPECT_EQ(processor->get_last_error(), std::string("Vprocessor_node_instance_op::initialize: undefined "
                                                       "keys.\nundefined: ") + NAMES + "\n\n");
}

TEST(Vprocessor, the_settings_dump_is_sorted_between_two_marker_lines)
{
    Facade_capture log;
    // A reference into the registry shared by the whole process, not a copy. What is cleared and
    // inserted through it is seen by the processor and by later tests until the saved values are
    // put back.
    Dictionary& values = Settings::instance()->peek_dict();
    const Dictionary saved = values;
    values.clear();
    // Inserted as b, then a, so the expected order can only come from sorting and not from
    // insertion.
    values.insert("vesk::b", Dictionary_value(std::string("2")));
    values.insert("vesk::a", Dictionary_value(std::string("one")));
    Dictionary configuration;
    configuration.insert("veskinternal::vprocessor::show_state::state_type", Dictionary_value(std::string("settings")));
    std::unique_ptr<Vprocessor_base> processor(new_vprocessor("show_state", configuration));
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(processor->initialize());
    const std::string written = ::testing::internal::GetCapturedStderr();
    // Put back before the text is compared. The check above is an EXPECT, which carries on after a
    // failure, so this line is reached either way.
    values = saved;
    EXPECT_EQ(written, "----- BEGIN Vprocessor_show_state::show_state_vsettings -----\n"
                       "vesk::a = one\nvesk::b = 2\n"
                       "----- END   Vprocessor_show_state::show_state_vsettings -----\n");
}

TEST(Vprocessor, steps_run_until_can_next_stops_or_a_step_fails)
{
    Facade_capture log;
    // can_next() is false from the start: no step runs, and that counts as success.
    Stepping none(0, -1);
    EXPECT_TRUE(none.run_processor());
    // Five steps are allowed but index 2 fails, so the loop ends at the third call and the message
    // names the zero-based iteration 2.
    Stepping three(5, 2);
    EXPECT_FALSE(three.run_processor());
    EXPECT_EQ(three.get_last_error(),
              "Error! Vprocessor_base::run_processor: Stepping, fail to step at iteration 2.\n");
    log.take();
    // Clears the error left by the failed run, so that the appends below start from nothing.
    // Neither an empty set nor an empty append logs anything.
    three.set_last_error("");
    three.append_last_error("");
    EXPECT_EQ(log.take(), "");
    three.append_last_error("a");
    three.append_last_error("b");
    // Each append logs the whole text so far and not just the new piece, without a newline: "a"
    // after the first, "ab" after the second.
    EXPECT_EQ(log.take(), "Info: Append: aInfo: Append: ab");
}

} // namespace

namespace {

// Answers for the editor's shader library and path module. The members are public so a test can
// take either away between runs; paths is borrowed and must outlive each run that uses it.
class State_host : public Editor_state_host
{
public:
    bool get_node_class_listing(std::vector<Node_class_listing>& out) override
    {
        // The classes are handed out even when has_library is false, so a processor that ignored
        // the result would print them and fail the test.
        out = classes;
        return has_library;
    }
    QV::SYSTEM::Access_module<QV::PATH::Path_module>* peek_path_module() override { return paths; }

    bool has_library = true;
    std::vector<Node_class_listing> classes;
    QV::SYSTEM::Access_module<QV::PATH::Path_module>* paths = nullptr;
};

// Runs initialize() on a new processor and returns what it wrote to stderr, with its result in ok.
// A null key leaves the configuration empty, for testing required keys; value is then not read and
// may be null too.
std::string run_written(const char* name, const char* key, const char* value, Editor_state_host* host, bool* ok)
{
    Dictionary configuration;
    if (key)
        configuration.insert(key, Dictionary_value(std::string(value)));
    std::unique_ptr<Vprocessor_base> processor(new_vprocessor(name, configuration, nullptr, nullptr, host));
    ::testing::internal::CaptureStderr();
    *ok = processor->initialize();
    return ::testing::internal::GetCapturedStderr();
}

TEST(Vprocessor, the_node_listing_in_each_format)
{
    Facade_capture log;
    // mkdtemp() writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char folder[] = "/tmp/vprocessor_listing_XXXXXX";
    ASSERT_TRUE(::mkdtemp(folder));
    const std::string present = std::string(folder) + "/wood.kvd";
    // The stream is a temporary that closes at the end of the statement, so the content is on disk
    // before stat() reads the modification time.
    std::ofstream(present) << "shader Wood {};\n";
    struct stat info;
    ASSERT_EQ(::stat(present.c_str(), &info), 0);
    // The expected time comes from the file itself, so the test depends on neither the clock nor
    // the time zone.
    const std::string when = QV::TIME::Time(static_cast<double>(info.st_mtime)).to_string();
    ASSERT_EQ(when.size(), 24u);

    Node_class_listing intrinsic;
    intrinsic.name = "add";
    intrinsic.intrinsic = true;
    intrinsic.instance_count = 2;
    Node_class_listing wood;
    wood.name = "Wood";
    wood.source_file_path = present;
    // The three ways a value is printed: the first is 12 characters long but stops at its null
    // character, giving "grain"; the second has its flag off and prints no value; the third has
    // 300 characters and is cut to 256.
    wood.annotations = {{"hint", "hint", true, std::string("grain\0hidden", 12)},
                        {"shader_type", "shader_type", false, ""},
                        {"long", "long", true, std::string(300, 'x')}};
    Node_class_listing gone;
    gone.name = "Gone";
    // This file is never created, so the vexplore_db format finds no time for it and prints
    // "unknown".
    gone.source_file_path = std::string(folder) + "/deleted.kvd";

    State_host host;
    host.classes = {intrinsic, wood, gone};
    const std::string KEY = "veskinternal::vprocessor::show_node::output_type";
    struct Case {
        const char* format;
        std::string written;
    };
    // The texts repeat the processor's output exactly, "fomrat" and "build-in" included. The
    // unknown format is reported once for each of the three classes, with no newline between, and
    // initialize() still returns true.
    const Case cases[] = {
        {"long", "Graph_node_class: add\n\nis_intrinsic = true, # of instances = 2\nAnnotations: (0)\n"
                 "Graph_node_class: Wood\n" + present + "\nis_intrinsic = false, # of instances = 0\n"
                 "Annotations: (3)\n  [0]: name = hint, typename = hint  value = grain\n"
                 "  [1]: name = shader_type, typename = shader_type\n"
                 "  [2]: name = long, typename = long  value = " + std::string(256, 'x') + "\n"
                 "Graph_node_class: Gone\n" + gone.source_file_path + "\nis_intrinsic = false, # of instances = 0\n"
                 "Annotations: (0)\n"},
        {"vexplore_db", "add intrinsic build-in\nWood " + present + " " + when + "\nGone " + gone.source_file_path +
                            " unknown\n"},
        {"short", std::string("Error! Vprocessor_show_node::print_node_class: no such fomrat [short]") +
                      "Error! Vprocessor_show_node::print_node_class: no such fomrat [short]" +
                      "Error! Vprocessor_show_node::print_node_class: no such fomrat [short]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        bool ok = false;
        EXPECT_EQ(run_written("show_node", KEY.c_str(), c.format, &host, &ok), c.written);
        EXPECT_TRUE(ok);
    }
    // Without a shader library, or without an editor at all: said once, still true.
    host.has_library = false;
    // The casts give both entries one type; a State_host pointer beside a bare nullptr could not
    // form the list.
    for (Editor_state_host* each : {static_cast<Editor_state_host*>(&host), static_cast<Editor_state_host*>(nullptr)}) {
        bool ok = false;
        EXPECT_EQ(run_written("show_node", KEY.c_str(), "long", each, &ok),
                  "Error! Vprocessor_show_node::show_node no veskgui_library_manager resident.");
        EXPECT_TRUE(ok);
    }
    // The format is required.
    bool ok = true;
    // ok starts as true here, so the false below must come from the call.
    EXPECT_EQ(run_written("show_node", nullptr, nullptr, &host, &ok), "");
    EXPECT_FALSE(ok);
    // The file goes first because rmdir() only removes an empty folder.
    std::remove(present.c_str());
    ::rmdir(folder);
}

TEST(Vprocessor, the_path_dump_lists_each_kind)
{
    const char* const KEY = "veskinternal::vprocessor::show_state::state_type";
    State_host host;
    bool ok = false;
    {
        Facade_capture log;
        // No path module: said, and still true.
        EXPECT_EQ(run_written("show_state", KEY, "mod_path", &host, &ok),
                  "Error! Vprocessor_show_state::show_state_mod_path: PATH::Path_module is not initialized.\n");
        EXPECT_TRUE(ok);
        // Made with true, this has no module behind it. The message is the same as for a null
        // pointer, so the processor must look at the module's state and not just at the pointer.
        QV::SYSTEM::Access_module<QV::PATH::Path_module> unbound(true);
        host.paths = &unbound;
        EXPECT_EQ(run_written("show_state", KEY, "mod_path", &host, &ok),
                  "Error! Vprocessor_show_state::show_state_mod_path: PATH::Path_module is not initialized.\n");
    }
    QV::SYSTEM::Access_module<QV::PATH::Path_module> paths;
    // Stops the test here if no module is available, since the next lines reach through paths.
    ASSERT_EQ(paths.get_status(), QV::SYSTEM::INITIALIZED);
    // A colon separates the entries, so this text gives two. The dump keeps the order in which the
    // keys were set: shader, texture, icon.
    paths->set_path("shader", "/opt/zv/data/shaders:/home/u/shaders");
    paths->set_path("texture", "/opt/zv/data/textures");
    paths->set_path("icon", "");
    host.paths = &paths;
    Facade_capture log;
    EXPECT_EQ(run_written("show_state", KEY, "mod_path", &host, &ok),
              "Key = [shader] 2 entries. [0] is the system path (non-changeable).\n"
              "[0]: /opt/zv/data/shaders\n[1]: /home/u/shaders\n"
              "Key = [texture] 1 entries. [0] is the system path (non-changeable).\n[0]: /opt/zv/data/textures\n"
              "Key = [icon] is empty.\n");
    EXPECT_TRUE(ok);
    // Another state type is logged and fails; the type is required.
    EXPECT_EQ(run_written("show_state", KEY, "threads", &host, &ok), "");
    EXPECT_FALSE(ok);
    // Nothing was taken from the log since the path dump, so the exact match also shows that the
    // dump logged no Info message.
    EXPECT_EQ(log.take(), "Info: Vprocessor_show_state::initialize: no such state_type [threads]\n");
    EXPECT_EQ(run_written("show_state", nullptr, nullptr, &host, &ok), "");
    EXPECT_FALSE(ok);
}

} // namespace
