/*
 * Checks how the source behind a node is opened for editing and reloaded, through an outside
 * program or the built-in editor. For an outside editor the settings string is split into words,
 * the path is put in place of %S and the list goes to a Process_launcher. The built-in editor runs
 * through the host, which then reloads the class, redraws and shows compile messages. Recorders
 * take the place of launcher and host, so a test can set their answers and compare the order of
 * requests, while two tests use the real Spawn_launcher. If a project is passed, its set of broken
 * files follows the outcome of each compile.
 */
#include "prod/veskgui/vgraph/code_node_commands.h"

#include "base/log/testing/log_capture.h"
#include "prod/veskgui/vgraph/graph_node_ui.h"
#include "prod/veskgui/vgraph/mod_vgraph.h"
#include "prod/veskgui/vgraph/tests/graph_test_support.h"
#include "preview/shared/vsettings/vsettings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace QV::VGRAPH;
using QV::COMPILER::Graph_node;
using QV::VSETTINGS::Settings;

struct Recording_launcher : Process_launcher {
    bool ok = true;
    std::vector<std::vector<std::string>> started;
    bool start(const std::vector<std::string>& arguments, std::string& error) override
    {
        // The arguments are recorded before the outcome is decided, so a start that is made to
        // fail can still be examined.
        started.push_back(arguments);
        if (!ok)
            error = "No such file or directory";
        return ok;
    }
};

// Answers from the fields a test sets and writes each request as one line into events, which makes
// the order of different calls comparable.
struct Host : Code_node_host {
    // Zero stands for an editor closed with OK. The tests use 5101 for one that was cancelled.
    int editor_result = 0;
    bool reload_ok = true;
    std::vector<std::string> compile_messages;
    std::vector<std::string> events;
    // The host does not own the launcher. The pointer stays null until the fixture's constructor
    // sets it.
    Process_launcher* chosen = nullptr;
    int launch_internal_editor(const std::string& path, const QV::COMPILER::Source_node_class* c) override
    {
        events.push_back("editor " + path + " " + c->get_name());
        return editor_result;
    }
    bool reload_class(QV::COMPILER::Source_node_class* c, std::vector<std::string>& messages) override
    {
        events.push_back("reload " + c->get_name());
        // Messages are passed on whatever reload_ok says, so a test can also have a reload that
        // succeeds and still reports something.
        messages = compile_messages;
        return reload_ok;
    }
    void show_error(const std::string& caption, const std::string& text) override
    {
        events.push_back("error " + caption + ": " + text);
    }
    void show_compile_errors(const std::string& file, const std::vector<std::string>& messages) override
    {
        events.push_back("compile errors " + file + " " + std::to_string(messages.size()));
    }
    void refresh_search_results() override { events.push_back("refresh"); }
    void redraw() override { events.push_back("redraw"); }
    Process_launcher* launcher() override { return chosen; }
};

TEST(Code_node_arguments, each_word_is_one_argument_with_the_path_in_place)
{
    // Spaces, quotes, a semicolon and $(x) would be split or acted on if a command line were put
    // together as text. Here they must stay inside one argument, unchanged.
    const std::string path = "/home/u/my \"odd\" dir/a;b $(x).kvd";
    // Words are split at spaces first and %S is replaced afterwards, also inside a word.
    // "--file=%S  +1" has two spaces and still gives two words, with no empty one between.
    // Lower-case %s and a lone % are kept as they are, and empty arguments leave just the program,
    // whose own path may contain a space.
    const struct {
        const char* args;
        std::vector<std::string> arguments;
        bool placeholder;
    } cases[] = {
        {"%S", {"/opt/my editor/bin/ed", path}, true},
        {"-n %S -x %S", {"/opt/my editor/bin/ed", "-n", path, "-x", path}, true},
        {"--file=%S  +1", {"/opt/my editor/bin/ed", "--file=" + path, "+1"}, true},
        {"-n -x", {"/opt/my editor/bin/ed", "-n", "-x"}, false},
        {"", {"/opt/my editor/bin/ed"}, false},
        {"%s %", {"/opt/my editor/bin/ed", "%s", "%"}, false},
    };
    for (const auto& c : cases) {
        // Starts as the opposite of what is expected, so a call that forgets to write the flag
        // fails the check.
        bool placeholder = !c.placeholder;
        EXPECT_EQ(Code_node_commands::external_editor_arguments("/opt/my editor/bin/ed", c.args, path, placeholder),
                  c.arguments)
            << c.args;
        EXPECT_EQ(placeholder, c.placeholder) << c.args;
    }
}

class Code_node_commands_test : public ::testing::Test, public TESTING::Graph_fixture {
protected:
    Code_node_commands_test()
    {
        Mod_vgraph::init();
        Settings::instance()->set("use_external_editor", true);
        Settings::instance()->set("external_editor", "/opt/ed");
        Settings::instance()->set("external_editor_args", "%S");
        host.chosen = &launcher;
    }
    ~Code_node_commands_test() override
    {
        // The settings outlive the test, so the outside editor is switched off again for whatever
        // runs next in this process.
        Settings::instance()->set("use_external_editor", false);
        Mod_vgraph::exit();
    }
    Host host;
    Recording_launcher launcher;
    // As a member it is built before the constructor's body runs and destroyed after the
    // destructor's, so it hears everything that is logged during the test.
    QV::LOG::TESTING::Log_capture log{0xFFF};
};

TEST_F(Code_node_commands_test, the_outside_editor_gets_the_path_as_one_argument)
{
    Graph_node* n = add("Vec", "v");
    EXPECT_TRUE(Code_node_commands::edit_shader_source(n, &host));
    ASSERT_EQ(launcher.started.size(), 1u);
    EXPECT_EQ(launcher.started[0], (std::vector<std::string>{"/opt/ed", "test.kvd"}));
    // Starting an outside editor asks nothing of the host. Reload and redraw belong to the
    // built-in editor's path.
    EXPECT_TRUE(host.events.empty());
}

TEST_F(Code_node_commands_test, arguments_without_the_path_are_warned_about)
{
    Settings::instance()->set("external_editor_args", "-x");
    EXPECT_TRUE(Code_node_commands::edit_shader_source(add("Vec", "v"), &host));
    // A missing %S is only worth a warning: the editor is still started, without the path, and the
    // call counts as a success.
    EXPECT_TRUE(log.contains("No '%S' found in external editor args"));
    EXPECT_EQ(launcher.started.at(0), (std::vector<std::string>{"/opt/ed", "-x"}));
}

TEST_F(Code_node_commands_test, an_editor_that_does_not_start_is_reported)
{
    launcher.ok = false;
    EXPECT_FALSE(Code_node_commands::edit_shader_source(add("Vec", "v"), &host));
    EXPECT_TRUE(log.contains("Execution of '/opt/ed test.kvd' failed."));
    // The log line ends at "failed." while the message for the user goes on with the reason the
    // launcher gave.
    EXPECT_EQ(host.events, std::vector<std::string>{
                               "error zelvan vesk: Execution of '/opt/ed test.kvd' failed: No such file or directory"});
    // The real launcher says so too for a program that is not there.
    Spawn_launcher spawn;
    std::string error;
    // The launcher must know that the program could not be started before it returns, because the
    // system's text has to come back from this very call.
    EXPECT_FALSE(spawn.start({"/nonexistent/vesk-editor", "x"}, error));
    EXPECT_EQ(error, "No such file or directory");
}

TEST_F(Code_node_commands_test, the_real_launcher_passes_odd_paths_unchanged)
{
    char pattern[] = "/tmp/vesk_editor_XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    // A shell would act on the quotes, the semicolon and $(x). Passed straight to touch as one
    // argument, they are simply part of a file name.
    const std::string odd = std::string(pattern) + "/a \"b\" ;touch c; $(x)";
    Spawn_launcher spawn;
    std::string error;
    ASSERT_TRUE(spawn.start({"touch", odd}, error)) << error;
    struct stat info;
    bool made = false;
    // The launcher does not wait for the program to end, so the file may appear a little later.
    // The loop polls up to 500 times at 10 ms, about five seconds, and stops as soon as the file
    // is there.
    for (int i = 0; i < 500 && !made; ++i) {
        made = stat(odd.c_str(), &info) == 0;
        if (!made)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(made);
    EXPECT_NE(stat((std::string(pattern) + "/c").c_str(), &info), 0);
    // rmdir removes only an empty directory, so the file has to go first.
    std::remove(odd.c_str());
    rmdir(pattern);
}

TEST_F(Code_node_commands_test, an_unset_editor_is_a_warning)
{
    // The entry is erased, not set to an empty text, to get the case of a setting that was never
    // made. The fixture's constructor sets it again for the next test.
    Settings::instance()->peek_dict().erase("external_editor");
    EXPECT_FALSE(Code_node_commands::edit_shader_source(add("Vec", "v"), &host));
    EXPECT_EQ(host.events, std::vector<std::string>{
                               "error Warning: No external editor set (but settings specify to use an external editor)"});
    EXPECT_TRUE(launcher.started.empty());
}

TEST_F(Code_node_commands_test, the_built_in_editor_reloads_only_after_ok)
{
    Settings::instance()->set("use_external_editor", false);
    host.compile_messages = {"e1"};
    host.editor_result = 0;
    EXPECT_TRUE(Code_node_commands::edit_shader_source(add("Vec", "v"), &host));
    // The redraw comes before the window with the compile errors. The reload itself succeeded
    // here, so one message is enough to open that window.
    EXPECT_EQ(host.events, (std::vector<std::string>{"editor test.kvd Vec", "reload Vec", "redraw",
                                                     "compile errors test.kvd 1"}));
    host.events.clear();
    host.editor_result = 5101;
    EXPECT_TRUE(Code_node_commands::edit_shader_source(project.get_graph_lib()->lookup_node("v"), &host));
    // After a cancel the class is not reloaded and the prepared message is not shown. Only the
    // redraw remains.
    EXPECT_EQ(host.events, (std::vector<std::string>{"editor test.kvd Vec", "redraw"}));
}

TEST_F(Code_node_commands_test, reloading_records_broken_files)
{
    Graph_node* n = add("Vec", "v");
    host.compile_messages = {"e1", "e2"};
    EXPECT_TRUE(Code_node_commands::reload_shader_source(&project, n, &host));
    // The reload returned true, yet the file counts as broken because there were messages. An
    // empty message list on the next reload takes the mark away again.
    EXPECT_EQ(project.get_broken_shader_files().count("test.kvd"), 1u);
    EXPECT_EQ(host.events, (std::vector<std::string>{"reload Vec", "redraw", "compile errors test.kvd 2", "refresh"}));
    host.compile_messages.clear();
    EXPECT_TRUE(Code_node_commands::reload_shader_source(&project, n, &host));
    EXPECT_EQ(project.get_broken_shader_files().count("test.kvd"), 0u);
}

TEST_F(Code_node_commands_test, a_source_that_no_longer_compiles_is_listed_broken_until_it_compiles)
{
    // The reload of a file with errors fails: the class keeps what it had, the messages tell.
    const struct {
        // Chooses the route: the built-in editor if true, a direct reload if false. Both have to
        // keep the same record of broken files.
        bool built_in_editor;
        int editor_result;
        bool reload_ok;
        std::vector<std::string> messages;
        std::size_t broken;
    } steps[] = {
        {false, 0, false, {"test.kvd(3): syntax error"}, 1},
        {false, 0, true, {}, 0},
        {true, 0, false, {"test.kvd(3): syntax error"}, 1},
        {true, 5101, true, {}, 1},    // cancelled: nothing was compiled, the mark stays
        {true, 0, true, {}, 0},
    };
    Graph_node* n = add("Vec", "v");
    Settings::instance()->set("use_external_editor", false);
    int step = 0;
    // The steps share one project, so a mark carries over. Step 2 marks test.kvd as broken, step 3
    // is cancelled and keeps the mark although its prepared reload would succeed, and step 4
    // compiles and clears it.
    for (const auto& s : steps) {
        host.editor_result = s.editor_result;
        host.reload_ok = s.reload_ok;
        host.compile_messages = s.messages;
        // Editing returns true even when the reload after it fails, whereas a direct reload
        // returns the reload's own result.
        if (s.built_in_editor)
            EXPECT_TRUE(Code_node_commands::edit_shader_source(n, &host, &project));
        else
            EXPECT_EQ(Code_node_commands::reload_shader_source(&project, n, &host), s.reload_ok);
        EXPECT_EQ(project.get_broken_shader_files().count("test.kvd"), s.broken) << "step " << step;
        ++step;
    }
}

TEST_F(Code_node_commands_test, reloads_tell_the_debug_state_of_every_instance)
{
    struct Counting_state : Node_debug_state {
        // The node's UI owns the state object, so the count is kept outside it, in the test's own
        // variable.
        int* reads;
        explicit Counting_state(int* count) : reads(count) {}
        void source_code_changed() override { ++*reads; }
    };
    int first = 0, second = 0;
    Graph_node* a = add("Vec", "a");
    Graph_node* b = add("Vec", "b");
    Graph_node_ui::from(a)->set_debug_state(std::unique_ptr<Node_debug_state>(new Counting_state(&first)));
    Graph_node_ui::from(b)->set_debug_state(std::unique_ptr<Node_debug_state>(new Counting_state(&second)));
    // A reload that fails still reads the source again: the code view shows its errors.
    host.reload_ok = false;
    EXPECT_FALSE(Code_node_commands::reload_shader_source(&project, a, &host));
    EXPECT_EQ(first, 1);
    // The reload was asked for through node a, but b is an instance of the same class and shows
    // the same source, so its state is told as well.
    EXPECT_EQ(second, 1);
    host.reload_ok = true;
    Settings::instance()->set("use_external_editor", false);
    host.editor_result = 5101;
    EXPECT_TRUE(Code_node_commands::edit_shader_source(a, &host));
    // A cancelled edit changes no source, so the count stays at 1 until the editor is closed with
    // OK.
    EXPECT_EQ(first, 1);
    host.editor_result = 0;
    EXPECT_TRUE(Code_node_commands::edit_shader_source(a, &host));
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 2);
}

TEST_F(Code_node_commands_test, only_source_classes_with_a_file)
{
    // A packaged graph has no source class behind it and is turned away at the first check. The
    // source class further down passes that one, but its empty file name stops it at the next.
    QV::COMPILER::Ambrel_node_class graph("Pack", false);
    std::unique_ptr<Graph_node> packaged = graph.create_instance("p");
    EXPECT_FALSE(Code_node_commands::edit_shader_source(packaged.get(), &host));
    EXPECT_TRUE(log.contains("could not find kvd_class!"));
    QV::COMPILER::Source_node_class intrinsic("Intr", "");
    std::unique_ptr<Graph_node> inner = intrinsic.create_instance("i");
    EXPECT_FALSE(Code_node_commands::edit_shader_source(inner.get(), &host));
    EXPECT_TRUE(log.contains("could not find shader source"));
    EXPECT_FALSE(Code_node_commands::reload_shader_source(&project, packaged.get(), &host));
    // These refusals are only logged. The user sees no message, and no reload or redraw is
    // requested.
    EXPECT_TRUE(host.events.empty());
}

} // namespace
