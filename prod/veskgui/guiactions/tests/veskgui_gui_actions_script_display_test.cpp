// The dispatcher as scripts, processors and the debug menu drive it, over a frame that
// records what it is asked to do.
#include "prod/veskgui/guiactions/veskgui_gui_actions.h"

#include "base/log/testing/log_capture.h"
#include "compiler/back_gl/testing/gl_test_units.h"
#include "prod/veskgui/project/project.h"
#include "prod/veskgui/shader_export/shader_export.h"
#include "prod/veskgui/shader_export/testing/export_fakes.h"
#include "preview/shared/vsettings/vprocessor_base.h"
#include "preview/shared/vsettings/vsettings.h"
#include "preview/shared/vwxhelper/log/testing/vwxhelper_log_capture.h"
#include "prod/veskgui/vwxhelper/widgets/testing/wx_test_support.h"
#include "prod/veskgui/vwxhelper/widgets/vwxhelper_menu.h"
#include "prod/veskgui/vwxhelper/widgets/vwxhelper_tabnotebook.h"
#include "shadergraph/model/compiler_graph_class.h"
#include "shadergraph/model/compiler_graph_node.h"
#include "shadergraph/model/compiler_library.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/menu.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

using namespace QV::VESKGUI;
using QV::VSETTINGS::Settings;
using QV::VWXHELPER::TESTING::Facade_capture;
namespace T = QV::VWXHELPER::TESTING;

// Writes what the dispatcher asks of its frame into one list of texts, so a test can compare
// content and order together. The project, view, node classes and path module it hands out are
// borrowed from the test, which sets them and must clear or outlive them.
class Script_frame : public Gui_actions_frame {
public:
    explicit Script_frame(wxFrame* f) : frame(f), bar(new wxMenuBar()) { frame->SetMenuBar(bar); }
    wxFrame* get_window() override { return frame; }
    wxMenuBar* get_menu_bar() override { return bar; }
    void run_menu_command(const std::string& id) override { calls.push_back("command " + id); }
    Project* peek_project() override { return project; }
    // Hands out the test's own view each time. It stays null until a test sets it, which is how
    // the editor looks without a graph view.
    QV::VSDK::IGraph_view* new_graph_view_interface() override { return view; }
    void select_node(QV::COMPILER::Graph_node* node) override { selected.insert(node); }
    void clear_node_selection() override { selected.clear(); }
    // Decides by name alone and opens nothing: "good.xkvd" succeeds and any other path fails with
    // a text appended to error.
    bool i_file_open_project(const std::string& path, std::string& error) override
    {
        calls.push_back("open " + path);
        if (path == "good.xkvd")
            return true;
        error += "Error! loading file: " + path + "\n";
        return false;
    }
    void file_exit_gui() override { calls.push_back("exit"); }
    void update_treeview_panel_option() override { calls.push_back("update panel"); }
    void apply_treeview_panel_option() override { calls.push_back("apply panel"); }
    // An empty list counts as failure, which stands for an editor without a shader library.
    bool list_node_classes(std::vector<const QV::COMPILER::Graph_node_class*>& out) override
    {
        out = classes;
        return !classes.empty();
    }
    QV::SYSTEM::Access_module<QV::PATH::Path_module>* peek_path_module() override { return paths; }

    wxFrame* frame;
    wxMenuBar* bar;
    Project* project = nullptr;
    QV::VSDK::IGraph_view* view = nullptr;
    Veskgui_gui_actions* actions = nullptr;
    // The selection lives here and not in the project, so the project must be given a test
    // function that looks into this set.
    std::set<const QV::COMPILER::Graph_node*> selected;
    std::vector<std::string> calls;
    std::vector<const QV::COMPILER::Graph_node_class*> classes;
    QV::SYSTEM::Access_module<QV::PATH::Path_module>* paths = nullptr;
};

// The built-in menus with a debug menu and the debug options notebook, one item missing.
std::string debug_resource()
{
    // The additions follow the built-in text because their modify blocks refer to menu-bar, which
    // that text declares. The item left out is debug-load-toolbox1-treeview-panel, so that binding
    // the debug actions reports one failure.
    return std::string(Veskgui_gui_actions::s_fallback_resource) + R"(
new GVMenu debug-popup;
new GVTabNotebook dlg-debug with { TAB_1 = "General"; TITLE = "Debug options"; };
modify menu-bar {
  add GVMenu debug-popup = "&Debug";
};
modify debug-popup {
  add GVMenuItem debug-vprocessor-run = "Run processor";
  add GVMenuItem debug-vprocessor-initialize = "Initialize processor";
  add GVMenuItem debug-vprocessor-step = "Step processor";
  add GVMenuItem debug-run-gscript-file = "Run script...";
  add GVMenuItem debug-toggle-treeview-panel = "Toggle panel";
  add GVMenuItem debug-reset-treeview-panel = "Reset panel";
  add GVMenuItem debug-save-serialized-treeview-panel = "Save panel";
  add GVMenuItem debug-load-serialized-treeview-panel = "Load panel";
};
modify dlg-debug.General {
  add GVCheckBox veskinternal::io::vwxhelper_log_verbose = "0" with { LABEL = "Verbose"; };
  add GVComboBox veskinternal::io::output_device = "Mod_log:" with { ITEMS = "stdout: stderr: Mod_log: null:"; };
};
)";
}

// Holds a dispatcher built in SetUp but not yet initialized, so a test can install captures or
// settings before start() loads a resource. These tests drive callbacks and script commands
// directly and send no key presses.
class Gui_actions_script : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Asks for the wx application without simulated input, since the window is never shown or
        // focused here.
        ASSERT_TRUE(T::ensure_wx_app(T::Input_use::no_input));
        wx = new wxFrame(nullptr, wxID_ANY, "script", wxPoint(20, 20), wxSize(300, 200));
        frame.reset(new Script_frame(wx));
        Veskgui_gui_actions::register_settings(settings);
        // Set before the dispatcher is created, so that its log goes to a device the captures can
        // read.
        settings.set("veskinternal::io::output_device", "stdout:");
        actions.reset(new Veskgui_gui_actions(settings));
        frame->actions = actions.get();
    }
    void TearDown() override
    {
        // The dispatcher is destroyed while the frame still exists, and the frame before the
        // window it points at.
        actions.reset();
        frame.reset();
        wx->Destroy();
        T::pump_events(20);
    }
    // Takes the text of a resource, not a path, and writes it to a file that initialize() then
    // loads.
    bool start(const std::string& resource)
    {
        // A file of each test's own: the tests run side by side as processes of their own.
        const std::string path = std::string(VESK_TEST_BINARY_DIR) + "/script_test_" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".vres";
        std::ofstream(path, std::ios::binary) << resource;
        return actions->initialize(frame.get(), path);
    }

    wxFrame* wx = nullptr;
    Settings settings;
    std::unique_ptr<Script_frame> frame;
    std::unique_ptr<Veskgui_gui_actions> actions;
};

// Replaces the text a key already has. The processor test relies on this when it changes
// state_type from "settings" to "bogus".
void put(QV::CONT::Dictionary& dictionary, const std::string& key, const std::string& text)
{
    dictionary.insert(key, QV::CONT::Dictionary_value(text));
}

// The start shared by several expected errors. The rows append the rest, where the counts include
// the command name itself: "2 instead of 1" is the command without its file name.
const std::string CHECK_ARGS =
    "Error! Veskgui_gui_actions::i_menu_action_check_args: wrong number of arguments. It should be ";

TEST_F(Gui_actions_script, the_script_command_checks_its_arguments_and_runs_the_frame)
{
    ASSERT_TRUE(start(""));
    const std::string help = "Info: Help: veskgui_gui_actions \"command\" \"arg0\" \"arg1\" ...\n"
                             "[command]\n  - help ... this message.\n  - i_file_open_project filename\n"
                             "         ... open project file of filename\n";
    struct Case {
        std::vector<std::string> arguments;
        bool result;
        // The value error must have afterwards. "untouched" is what it is set to before the call,
        // so that value means the dispatcher did not write to it.
        std::string error;
        std::string logged;
        std::vector<std::string> calls;
    };
    // A wrong argument count is reported in error and never reaches the frame. A project that
    // fails to load is different: the call returns false, but the reason goes to the log and error
    // stays as it was. Extra arguments are accepted by help and refused by i_file_exit.
    const Case cases[] = {
        {{}, false, "Error! Veskgui_gui_actions::i_menu_action: wrong number of arguments. At least one argument should exist.", "", {}},
        {{"i_file_open_project"}, false, CHECK_ARGS + "2 instead of 1\n", "", {}},
        {{"i_file_open_project", "a", "b"}, false, CHECK_ARGS + "2 instead of 3\n", "", {}},
        {{"i_file_open_project", "bad.xkvd"}, false, "untouched",
         "Info: Error! Veskgui_gui_actions::i_menu_action: Error! loading file: bad.xkvd\n", {"open bad.xkvd"}},
        {{"i_file_open_project", "good.xkvd"}, true, "untouched", "", {"open good.xkvd"}},
        {{"i_file_exit"}, true, "untouched", "", {"exit"}},
        {{"i_file_exit", "now"}, false, CHECK_ARGS + "1 instead of 2\n", "", {}},
        {{"help", "x"}, true, "untouched", help, {}},
        {{"i_file_new"}, false,
         "Error! Veskgui_gui_actions::i_menu_action: Error! unknow menu command. See veskgui_gui_actions \"help\"", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments[0]);
        Facade_capture log;
        // The frame outlives the loop, so the calls of the previous row have to be dropped.
        frame->calls.clear();
        std::string error = "untouched";
        EXPECT_EQ(actions->i_menu_action(c.arguments, error), c.result);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(log.take(), c.logged);
        EXPECT_EQ(frame->calls, c.calls);
    }
}

TEST_F(Gui_actions_script, options_merge_into_the_settings_and_reach_the_tabs)
{
    ASSERT_TRUE(start(""));
    Facade_capture log;
    QV::CONT::Dictionary options;
    put(options, "veskinternal::vprocessor::vprocessor_type", "show_state");
    actions->i_set_option(options);
    EXPECT_EQ(settings.peek_dict().get<std::string>("veskinternal::vprocessor::vprocessor_type", ""), "show_state");
    // The loaded resource declares no notebook, so the merged options have no tab to go to; that
    // is logged, and the setting is changed all the same.
    EXPECT_EQ(log.take(), "Info: No tabs, no data.\n");
    // i_peek_option returns the dispatcher's own dictionary, so source and target are the same
    // object here. The call warns and still goes on to the tabs.
    actions->i_set_option(actions->i_peek_option());
    EXPECT_EQ(log.take(), "Info: Warning! Veskgui_gui_actions::i_set_option: identical option substitution\n"
                          "Info: No tabs, no data.\n");
    QV::CONT::Dictionary collected;
    actions->get_gui_data_from_tabs(collected);
    EXPECT_EQ(log.take(), "Info: No tabs, no data.\n");
}

TEST_F(Gui_actions_script, tabs_of_the_debug_notebook_exchange_values)
{
    // Installed before start() because the binding messages are written while the resource is
    // being loaded.
    Facade_capture log;
    ASSERT_TRUE(start(debug_resource()));
    const std::string started = log.take();
    EXPECT_NE(started.find("Info: Error! Veskgui_gui_actions::bind_debug_actions: failed to bound 1 items.\n"),
              std::string::npos)
        << started;
    EXPECT_NE(started.find("debug-popup has no menu [debug-load-toolbox1-treeview-panel]"), std::string::npos);
    // Both keys name a control in the General tab, a combo box and a check box, so the values make
    // a round trip through real widgets.
    QV::CONT::Dictionary values;
    put(values, "veskinternal::io::output_device", "stderr:");
    put(values, "veskinternal::io::vwxhelper_log_verbose", "1");
    actions->set_gui_data_to_tabs(values);
    // A second, empty dictionary, so that the values found in it can only have come from the tabs.
    QV::CONT::Dictionary collected;
    actions->get_gui_data_from_tabs(collected);
    EXPECT_EQ(collected.get<std::string>("veskinternal::io::output_device", ""), "stderr:");
    EXPECT_EQ(collected.get<std::string>("veskinternal::io::vwxhelper_log_verbose", ""), "1");
    EXPECT_EQ(log.take(), "");

    // The notebook's update hook lets the frame store the panel state first.
    actions->debug_preference_update_callback();
    EXPECT_EQ(frame->calls, std::vector<std::string>{"update panel"});
    // The apply hook sets the log facade from the tab values.
    QV::CONT::Dictionary stdout_values;
    put(stdout_values, "veskinternal::io::output_device", "null:");
    put(stdout_values, "veskinternal::io::vwxhelper_log_verbose", "1");
    // Puts the values in the tabs first, because the apply hook reads them from there and takes no
    // argument.
    actions->set_gui_data_to_tabs(stdout_values);
    actions->debug_preference_apply_callback();
    // The log facade is a single shared object, so the device and the verbose mode set here are
    // still in force when this test ends.
    EXPECT_EQ(QV::VWXHELPER::Vwxhelper_log::instance()->get_output_device(), "null:");
    EXPECT_TRUE(QV::VWXHELPER::Vwxhelper_log::instance()->get_verbose_mode());
    // The panel is asked to apply its options as the last step of the hook.
    EXPECT_EQ(frame->calls.back(), "apply panel");

    // A bound debug item runs its command.
    QV::VWXHELPER::Vwxhelper_menu* menu = actions->peek_repository().peek_vwxhelpermenu("debug-popup");
    ASSERT_NE(menu, nullptr);
    menu->peek_menu("debug-toggle-treeview-panel")->callback();
    // The item's own id and the command it runs differ: debug-toggle-treeview-panel reaches the
    // frame as view-toggle-treeview-toolbox.
    EXPECT_EQ(frame->calls.back(), "command view-toggle-treeview-toolbox");
}

TEST_F(Gui_actions_script, nodes_are_named_and_selected_by_name)
{
    ASSERT_TRUE(start(""));
    QV::COMPILER::Graph_library library;
    QV::COMPILER::Graph_node_class* kind = library.add_class(
        std::unique_ptr<QV::COMPILER::Graph_node_class>(new QV::COMPILER::Ambrel_node_class("kind", true)));
    // Added out of alphabetical order, so that the name lists below show whether the library's
    // order is kept or the names are sorted.
    for (const char* name : {"b_node", "a_node", "c_node"})
        library.add_node(std::unique_ptr<QV::COMPILER::Graph_node>(new QV::COMPILER::Graph_node(kind, name)));
    Project project;
    project.set_graph_lib(&library);
    // Connects the project to the frame's selection set. Without it the selected names could not
    // be derived from what select_node recorded.
    project.set_selection_test([this](const QV::COMPILER::Graph_node* node) { return frame->selected.count(node) > 0; });
    frame->project = &project;

    EXPECT_EQ(actions->i_get_instantiated_node_name_vector(), (std::vector<std::string>{"b_node", "a_node", "c_node"}));
    EXPECT_TRUE(actions->i_add_select_instanciated_node("c_node"));
    EXPECT_TRUE(actions->i_add_select_instanciated_node("b_node"));
    // Selected as c_node, then b_node, but listed as b_node, c_node: the result follows the order
    // of the library, not the order of selection.
    EXPECT_EQ(actions->i_get_selected_instanciated_node_vector(), (std::vector<std::string>{"b_node", "c_node"}));
    EXPECT_FALSE(actions->i_add_select_instanciated_node("x"));
    EXPECT_FALSE(actions->i_add_select_instanciated_node("y"));
    // The two failures are joined in the last error with nothing between them, since selecting
    // appends its message and does not replace the text.
    EXPECT_EQ(actions->i_get_last_error(),
              "Error! Veskgui_gui_actions::i_add_select_instanciated_node: no such node instance [x]"
              "Error! Veskgui_gui_actions::i_add_select_instanciated_node: no such node instance [y]");
    actions->i_deselect_instanciated_node_all();
    EXPECT_TRUE(actions->i_get_selected_instanciated_node_vector().empty());
    EXPECT_EQ(actions->i_get_igraph_view(), nullptr);
    // The project is a local of this test, and the frame lives on until TearDown, so its pointer
    // must not be left behind.
    frame->project = nullptr;
}

TEST_F(Gui_actions_script, a_processor_is_made_stepped_and_dropped)
{
    ASSERT_TRUE(start(""));
    QV::LOG::TESTING::Log_capture capture;
    Facade_capture log;
    const std::string step = "Error! Veskgui_gui_actions::i_debug_vprocessor_step: ";
    // Stepping before a processor has been initialized fails with a message and creates none.
    EXPECT_FALSE(actions->i_debug_vprocessor_step());
    EXPECT_EQ(actions->i_get_last_error(), step + "no processor resident.\n");

    settings.set("veskinternal::vprocessor::vprocessor_type", "no_such");
    EXPECT_FALSE(actions->i_debug_vprocessor_initialize());
    const std::string unknown = "Error! Veskgui_gui_actions::i_debug_vprocessor_new_processor: can not "
                                "initialize vprocessor [no_such]\nNo such processor?\n";
    // The text is compared whole, so nothing of the earlier step error may still be in it.
    EXPECT_EQ(actions->i_get_last_error(), unknown);
    EXPECT_EQ(actions->peek_debug_processor(), nullptr);
    // Throws away what was logged so far, so that the check of logged further down sees only later
    // messages.
    log.take();

    // The state processor is done once initialised: it stays resident but steps no further.
    settings.set("veskinternal::vprocessor::vprocessor_type", "show_state");
    put(settings.peek_dict(), "veskinternal::vprocessor::show_state::state_type", "settings");
    EXPECT_TRUE(actions->i_debug_vprocessor_initialize());
    ASSERT_NE(actions->peek_debug_processor(), nullptr);
    // False here means that the processor has nothing left to do, not that it broke; it is still
    // resident afterwards.
    EXPECT_FALSE(actions->i_debug_vprocessor_step());
    EXPECT_EQ(actions->i_get_last_error(), step + "can not step further.\n");
    EXPECT_NE(actions->peek_debug_processor(), nullptr);
    // A full run succeeds with the same processor type that refused a single step, because
    // initializing it already does the whole work.
    EXPECT_TRUE(actions->i_debug_vprocessor_run());

    put(settings.peek_dict(), "veskinternal::vprocessor::show_state::state_type", "bogus");
    EXPECT_FALSE(actions->i_debug_vprocessor_initialize());
    const std::string failed = "Error! Veskgui_gui_actions::i_debug_vprocessor_initialize: Fail to initialize "
                               "the vprocessor.\n";
    EXPECT_EQ(actions->i_get_last_error(), failed);
    // The processor logs the type it does not know; the whole last error goes to the log too.
    const std::string logged = log.take();
    EXPECT_NE(logged.find("Info: Vprocessor_show_state::initialize: no such state_type [bogus]\n"), std::string::npos)
        << logged;
    ASSERT_GE(logged.size(), failed.size());
    // The 6 is the length of "Info: ". The comparison takes the end of the log, so the error has
    // to be the last thing written.
    EXPECT_EQ(logged.substr(logged.size() - failed.size() - 6), "Info: " + failed);
    // A failed initialization drops the processor that was resident from the successful one
    // before.
    EXPECT_EQ(actions->peek_debug_processor(), nullptr);
    // Running makes its own attempt to initialize and fails for the same bad state_type. The error
    // then holds two lines, the dispatcher's and the one from the processor's base class.
    EXPECT_FALSE(actions->i_debug_vprocessor_run());
    EXPECT_EQ(actions->i_get_last_error(), "Error! Veskgui_gui_actions::i_debug_vprocessor_run: Fail to run "
                                           "the vprocessor.\nError! Vprocessor_base::run_processor: "
                                           "Vprocessor_show_state, fail to initialize.\n");
}

TEST_F(Gui_actions_script, scripts_run_through_the_gscript_interpreter_or_an_installed_runner)
{
    ASSERT_TRUE(start(""));
    Facade_capture log;
    // Placed there to show that a script run starts with a fresh last error: "old" must not appear
    // in the text expected below.
    actions->i_append_last_error("old");
    EXPECT_FALSE(actions->i_debug_run_gscript_file("a.gsc"));
    EXPECT_EQ(log.take(), "Info: # Run gscript [a.gsc].\n");
    EXPECT_EQ(actions->i_get_last_error(),
              "Error! Vsettings_gscript::run_script_file: can not open [a.gsc].\n");

    // The interpreter reaches the registry and the menu commands through the dispatcher.
    const std::string script = ::testing::TempDir() + "gui_actions_script.gsc";
    {
        // The inner block closes the stream, so the script is fully written before it is run.
        std::ofstream out(script);
        out << "# gscript 1\nset_option \"app\" \"vesk::test::from_script\" \"7\";\n"
               "veskgui_gui_actions \"help\";\nprint_option \"app\" \"vesk::test::from_script\";\n";
    }
    EXPECT_TRUE(actions->i_debug_run_gscript_file(script));
    EXPECT_EQ(actions->i_get_last_error(), "");
    const std::string logged = log.take();
    EXPECT_NE(logged.find("Help: veskgui_gui_actions \"command\""), std::string::npos);
    // The value 7 was set by the first script command and printed by the third, so both worked on
    // the same registry.
    EXPECT_NE(logged.find("Info: vesk::test::from_script = 7\n"), std::string::npos);
    std::remove(script.c_str());

    std::vector<std::string> ran;
    // From here on the installed function takes the place of the interpreter, so neither
    // "good.gsc" nor "bad.gsc" has to exist as a file.
    actions->set_script_runner(
        [&ran](Veskgui_gui_actions& dispatcher, const std::string& path, std::string& error) {
            ran.push_back(path);
            // A script may call back into the dispatcher.
            dispatcher.i_append_last_error("from script;");
            error = "line 3: unknown command\n";
            return path == "good.gsc";
        });
    EXPECT_TRUE(actions->i_debug_run_gscript_file("good.gsc"));
    EXPECT_FALSE(actions->i_debug_run_gscript_file("bad.gsc"));
    // The dispatcher keeps what the script appended during the run and adds the runner's error
    // after it. Both runs append "from script;", yet it appears once, because the second run began
    // with the text cleared.
    EXPECT_EQ(actions->i_get_last_error(), "from script;line 3: unknown command\n");
    EXPECT_EQ(ran, (std::vector<std::string>{"good.gsc", "bad.gsc"}));
}

// A script exports the selected node for both outside applications through the processor.
TEST_F(Gui_actions_script, a_script_exports_the_selected_node_through_the_export_processor)
{
    ASSERT_TRUE(start(""));
    // Keeps the compiler running for as long as the graph interface and the library are used
    // below.
    QV::GEN_GL::TESTING::Compiler_session session;
    ASSERT_TRUE(session.running());
    const std::string dir = ::testing::TempDir() + "script_export";
    ::mkdir(dir.c_str(), 0700);
    const std::string classes = dir + "/classes.kvd";
    std::ofstream(classes) << "shader Plain { input: Color tint = Color(1.0, 0.5, 0.25, 1.0); output: Color result;\n"
                              "  void main() { result = tint; } };\n";
    QV::VSDK::IVesk_graph* graph = QV::VSDK::get_vesk_graph_interface();
    QV::SHADER_EXPORT::TESTING::Fake_view view;
    // The library text loads the shader from classes.kvd and makes one node, "plain", of its class
    // Plain, so the file must have been written before.
    view.library = graph->load_graph_library_from_string(
        ("<root><version major=\"2\" minor=\"0\"/><korvid_code intrinsic_nodes=\"true\"/><korvid_code file_name=\"" +
         classes + "\"/><node name=\"plain\" class=\"Plain\"/></root>").c_str(),
        nullptr);
    ASSERT_TRUE(view.library);
    view.selected = "plain";
    QV::SHADER_EXPORT::TESTING::Fake_root root;
    frame->view = &view;
    // The export needs both this interface and the frame's view; with either missing it stops with
    // an error before any file is written.
    actions->set_vesk_interface(&root);

    const std::string script = dir + "/export.gsc";
    {
        std::ofstream out(script);
        out << "# gscript 1\n"
               "set_option \"app\" \"veskinternal::vprocessor::vprocessor_type\" \"export_shader\";\n";
        // One script does both exports. For each type it sets the exporter and the output file and
        // then initializes the processor, which is the step that writes, so the options must come
        // before vsettings_proc.
        for (const char* type : {"dravix", "catia"})
            out << "set_option \"app\" \"veskinternal::vprocessor::export_shader::exporer_type\" \"" << type
                << "\";\nset_option \"app\" \"veskinternal::vprocessor::export_shader::output_filename\" \"" << dir
                << "/" << type << ".fx\";\nvsettings_proc \"initialize\";\n";
    }
    Facade_capture log;
    EXPECT_TRUE(actions->i_debug_run_gscript_file(script)) << actions->i_get_last_error();
    // A file that is missing reads as an empty string, so a failed export shows up in the
    // comparisons below and not as an exception.
    auto read = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    };
    const std::string dravix = read(dir + "/dravix.fx");
    EXPECT_NE(dravix.find(QV::SHADER_EXPORT::dravix_long_header()), std::string::npos) << dravix;
    const std::string catia = read(dir + "/catia.fx");
    const std::string& block = QV::SHADER_EXPORT::catia_light_block();
    // Checked first because the sizes are unsigned: with a text shorter than the block the
    // subtraction below would wrap around and substr would throw.
    ASSERT_GT(catia.size(), block.size());
    EXPECT_EQ(catia.substr(catia.size() - block.size()), block);

    // The view is a local object, so the frame has to forget it before this test returns.
    frame->view = nullptr;
    view.library->release();
    graph->release();
    // rmdir removes only an empty directory, so the two exports, the class file and the script
    // have to be deleted before it.
    std::remove((dir + "/dravix.fx").c_str());
    std::remove((dir + "/catia.fx").c_str());
    std::remove(classes.c_str());
    std::remove(script.c_str());
    ::rmdir(dir.c_str());
}

} // namespace

namespace {

TEST_F(Gui_actions_script, the_listing_and_path_processors_read_the_main_window)
{
    ASSERT_TRUE(start(""));
    QV::LOG::TESTING::Log_capture capture;
    Facade_capture log;
    // A source-code class with an annotation of two members and one without a value, and a
    // graph class with an instance.
    QV::COMPILER::Source_node_class wood("Wood", "/nowhere/wood.kvd");
    auto hint = std::make_shared<QV::COMPILER::Graph_type>();
    hint->kind = QV::COMPILER::Graph_type_kind::Struct;
    hint->name = "hint";
    auto text_type = std::make_shared<QV::COMPILER::Graph_type>();
    text_type->kind = QV::COMPILER::Graph_type_kind::String;
    text_type->name = "String";
    auto int_type = std::make_shared<QV::COMPILER::Graph_type>();
    int_type->kind = QV::COMPILER::Graph_type_kind::Int;
    int_type->name = "int";
    // The order of the fields matters, since values are matched to them by position: the first
    // element is formatted as a String and the second as an int.
    hint->fields = {{"label", text_type}, {"order", int_type}};
    QV::COMPILER::Graph_annotation with_value;
    with_value.type = hint;
    with_value.value.elements.resize(2);
    with_value.value.elements[0].text = "grain";
    // Together with "grain" in the first element this gives the text "grain, 3" in the listing.
    with_value.value.elements[1].numbers = {3};
    auto flag = std::make_shared<QV::COMPILER::Graph_type>();
    flag->kind = QV::COMPILER::Graph_type_kind::Struct;
    flag->name = "hidden";
    // Has a type but no value elements, so has_value is false and its line in the listing ends
    // after the typename.
    QV::COMPILER::Graph_annotation without_value;
    without_value.type = flag;
    wood.annotations() = {with_value, without_value};
    QV::COMPILER::Source_node_class add("add", "");
    // Pointers to locals of this test. The listing keeps the order given here, so add comes before
    // Wood.
    frame->classes = {&add, &wood};

    const std::string script = ::testing::TempDir() + "listing.gsc";
    // Runs two processors one after the other: a long node listing, then the state processor
    // showing the module paths. The output expected below has the same order.
    std::ofstream(script) << "# gscript 1\n"
                             "set_option \"app\" \"veskinternal::vprocessor::vprocessor_type\" \"show_node\";\n"
                             "set_option \"app\" \"veskinternal::vprocessor::show_node::output_type\" \"long\";\n"
                             "vsettings_proc \"initialize\";\n"
                             "set_option \"app\" \"veskinternal::vprocessor::vprocessor_type\" \"show_state\";\n"
                             "set_option \"app\" \"veskinternal::vprocessor::show_state::state_type\" \"mod_path\";\n"
                             "vsettings_proc \"initialize\";\n";
    QV::SYSTEM::Access_module<QV::PATH::Path_module> paths;
    ASSERT_EQ(paths.get_status(), QV::SYSTEM::INITIALIZED);
    paths->set_path("shader", "/opt/zv/data/shaders");
    paths->set_path("texture", "");
    paths->set_path("icon", "");
    frame->paths = &paths;
    ::testing::internal::CaptureStderr();
    // The result is kept and checked only after the capture has ended, so that a failure message
    // from the test does not end up in the captured text.
    const bool ok = actions->i_debug_run_gscript_file(script);
    const std::string written = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ok) << actions->i_get_last_error();
    EXPECT_EQ(written, "Graph_node_class: add\n\nis_intrinsic = true, # of instances = 0\nAnnotations: (0)\n"
                       "Graph_node_class: Wood\n/nowhere/wood.kvd\nis_intrinsic = false, # of instances = 0\n"
                       "Annotations: (2)\n  [0]: name = hint, typename = hint  value = grain, 3\n"
                       "  [1]: name = hidden, typename = hidden\n"
                       "Key = [shader] 1 entries. [0] is the system path (non-changeable).\n"
                       "[0]: /opt/zv/data/shaders\nKey = [texture] is empty.\nKey = [icon] is empty.\n");
    // Without a shader library the listing says so.
    frame->classes.clear();
    frame->paths = nullptr;
    ::testing::internal::CaptureStderr();
    // The same script again. Both messages are expected, so the second processor must still run
    // after the first has found no library.
    actions->i_debug_run_gscript_file(script);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Error! Vprocessor_show_node::show_node no veskgui_library_manager resident."
              "Error! Vprocessor_show_state::show_state_mod_path: PATH::Path_module is not initialized.\n");
    std::remove(script.c_str());
}

} // namespace
