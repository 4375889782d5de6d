// The main window on the display, with its questions answered by the test.
#include "prod/veskgui/frame/vesk_frame.h"
#include "prod/veskgui/frame/toolbox_host.h"
#include "prod/veskgui/frame/canvas_drop_host.h"
#include "prod/veskgui/frame/toolbox_sources.h"
#include "prod/veskgui/gwindow/ogl_graphics_window.h"
#include "prod/veskgui/guiactions/veskgui_gui_actions.h"
#include "prod/veskgui/itemview/vexplore_dnd_data_object.h"
#include "prod/veskgui/itemview/vexplore_pathinfo_serializer.h"
#include "prod/veskgui/itemview/vexplore_simple_list_view.h"
#include "prod/veskgui/canvas/graph_view.h"
#include "prod/veskgui/vgraph/command_mgr.h"
#include "prod/veskgui/vdebug/kvd_node_ui.h"
#include "prod/veskgui/canvas/selection_mgr.h"
#include "prod/veskgui/vgraph/code_editor/code_editor_window.h"
#include "prod/veskgui/vgraph/graph_node_ui.h"
#include "prod/veskgui/vtool/vtool_dnd.h"
#include "shadergraph/model/compiler_graph_io.h"

#include "compiler/driver/vesk_graph_impl.h"
#include "qv/vesk_graph.h"
#include "qv/vesk_gui.h"

#include "base/log/testing/log_capture.h"
#include "prod/veskgui/logwin/log_window.h"

#include "preview/module/mod_vrender.h"
#include "preview/renderer/default_renderer.h"
#include "compiler/driver/vesk_graph_impl.h"
#include "prod/veskgui/editor_module/mod_veskgui.h"
#include "prod/veskgui/itemview/vexplore_treeview_panel.h"
#include "prod/veskgui/library_manager/veskgui_library_manager.h"
#include "prod/veskgui/vtool/vtool_toolbox.h"
#include "shadergraph/model/compiler_library.h"
#include "preview/shared/vsettings/vsettings.h"
#include "prod/veskgui/vundo/mod_vundo.h"
#include "shadergraph/model/compiler_graph_class.h"
#include "shadergraph/model/compiler_library.h"
#include "prod/veskgui/vwxhelper/widgets/testing/wx_test_support.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/accel.h>
#include <wx/menu.h>
#include <wx/textctrl.h>
#include <wx/laywin.h>
#include <wx/sashwin.h>
#include <wx/msgdlg.h>
#include <wx/dialog.h>
#include <wx/timer.h>
#include "prod/veskgui/export/export_mgr.h"
#include "prod/veskgui/guiapi/api_views.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace QV::VESKGUI;
namespace T = QV::VWXHELPER::TESTING;

// Answers the frame's questions from a list and records what it shows.
class Scripted_prompts : public Frame_prompts {
public:
    // Takes one answer from the front for each question. With none left it answers cancel, so a
    // question a test did not expect stops the action instead of letting it go on: after
    // {wxID_YES, wxID_NO} a third question gets wxID_CANCEL.
    int ask_yes_no_cancel(wxWindow*, const std::string& text, const std::string& title) override
    {
        shown.push_back(title + ": " + text);
        const int answer = answers.empty() ? wxID_CANCEL : answers.front();
        if (!answers.empty())
            answers.pop_front();
        return answer;
    }
    // An empty chosen plays the user who cancels the chooser. Unlike the answers, the path is not
    // used up, so each later chooser gives the same file until the test sets another.
    bool choose_file(wxWindow*, const std::string& kind, const std::string& mode, std::string& path) override
    {
        shown.push_back("choose " + kind + " " + mode);
        path = chosen;
        return !chosen.empty();
    }
    void warn(wxWindow*, const std::string& text) override { shown.push_back("warning: " + text); }
    // Keeps the caption and drops the list of errors, so a test can compare the whole entry. The
    // entry starts with "errors: ", that of show_error_text with "error: ", which tells the two
    // windows apart.
    void show_errors(wxWindow*, const std::string& caption, const std::vector<QV::COMPILER::Korvid_error>&) override
    {
        shown.push_back("errors: " + caption);
    }
    void show_error_text(wxWindow*, const std::string& caption, const std::string&) override
    {
        shown.push_back("error: " + caption);
    }
    void show_message(wxWindow*, const std::string& text, const std::string& title) override
    {
        shown.push_back(title + ": " + text);
    }

    // Used up from the front, one for each question; a test refills it before the next command
    // that asks.
    std::deque<int> answers;
    std::string chosen;
    // In the order in which things were shown, over all kinds of prompts, so a test can check that
    // a chooser came before a warning.
    std::vector<std::string> shown;
};

// Gives each test a shown main window, a user folder of its own and scripted prompts. The frame
// owns the prompts and the fixture keeps a plain pointer to them, good as long as the frame lives
// and no other prompts are set.
class Vesk_frame_display : public ::testing::Test {
protected:
    // The folder and the environment variable come first, then the module, then the frame, so that
    // whatever reads the user folder from the module's start on finds the test's own. If an
    // assertion fails here the test body is skipped, but TearDown still runs.
    void SetUp() override
    {
        ASSERT_TRUE(T::ensure_wx_app());
        char pattern[] = "/tmp/vesk_frame_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        ::setenv("QV_VESK_USER_DATA", dir.c_str(), 1);
        Mod_veskgui::init();
        mod_veskgui->set_product_name("zelvan vesk");
        mod_veskgui->set_product_version("1.1");
        make_frame();
    }
    // A new main window in place of the one before, its views made by the factories of views;
    // made by the frame's own factory, as the program makes it, or directly.
    enum class Made { DIRECTLY, BY_FACTORY };
    void make_frame(const QV::VESKGUI::Editor_views& views = QV::VESKGUI::Editor_views(),
                    Made made = Made::DIRECTLY)
    {
        if (frame) {
            // Destroy puts a top-level window on the list of windows to be deleted; the events
            // pumped next do the deleting. Without them the old frame would still exist while the
            // new one is made.
            frame->Destroy();
            T::pump_events(30);
        }
        frame = made == Made::BY_FACTORY
                    ? static_cast<Vesk_frame*>(Vesk_frame::factory()(wxPoint(20, 20), wxSize(900, 700), views))
                    : new Vesk_frame(wxPoint(20, 20), wxSize(900, 700), views);
        // Set before the two initialize steps, so that a question asked while the window starts is
        // answered from the script and does not wait for a user.
        prompts = new Scripted_prompts();
        frame->set_prompts(std::unique_ptr<Frame_prompts>(prompts));
        frame->initialize_before_show_window();
        frame->Show();
        // The last step of the start follows the showing of the window, so the window is first
        // awaited on the screen, for at most 3 seconds. A window that does not come up is not
        // reported here.
        T::pump_until([this] { return frame->IsShownOnScreen(); }, 3000);
        frame->initialize_after_show_window();
        // Messages of the start are dropped, so a test counts from its own first command.
        prompts->shown.clear();
    }
    // A test that has already closed its window sets frame to null, as the pointer would otherwise
    // lead to a deleted object. In that case the frame's part is skipped and just the module and
    // the folder are cleared away.
    void TearDown() override
    {
        if (frame) {
            // The undo manager is reached through its own instance and not through the frame, so
            // its mark of unsaved changes is taken off here by hand.
            QV::VUNDO::Undo_mgr::instance()->set_clean();
            frame->Destroy();
            T::pump_events(30);
        }
        Mod_veskgui::exit();
        ::unsetenv("QV_VESK_USER_DATA");
        std::system(("rm -rf '" + dir + "'").c_str());
    }
    std::string title() const { return frame->GetTitle().utf8_string(); }
    std::string status() const { return frame->GetStatusBar()->GetStatusText(0).utf8_string(); }

    std::string dir;
    // Null before the first make_frame and after a test has closed the window itself.
    Vesk_frame* frame = nullptr;
    // Owned by the frame. It has to be set to null when a test gives the frame other prompts,
    // since the old ones go away with that call.
    Scripted_prompts* prompts = nullptr;
};

// The user folder is new and empty, so no stored width or visibility takes part: the numbers are
// the ones the frame starts with when nothing was remembered.
TEST_F(Vesk_frame_display, a_first_start_lays_the_panes_out_as_registered)
{
    EXPECT_EQ(title(), "zelvan vesk 1.1 - untitled");
    EXPECT_EQ(frame->peek_pane(Vesk_frame::ID_TOOLBOX_PANE)->IsShown(), false);
    EXPECT_EQ(frame->peek_pane(Vesk_frame::ID_TREEVIEW_PANE)->IsShown(), true);
    EXPECT_EQ(frame->peek_pane(Vesk_frame::ID_TREEVIEW_PANE)->GetSize().x, 360);
    EXPECT_EQ(frame->peek_pane(Vesk_frame::ID_PARAMETER_PANE)->IsShown(), true);
    EXPECT_EQ(frame->peek_pane(Vesk_frame::ID_PARAMETER_PANE)->GetSize().x, 316);
    // The log window starts hidden, so it is not made yet.
    EXPECT_EQ(frame->peek_log_window(), nullptr);
}

// Checks how the parts are joined: each view sits in its own pane, and the canvas refers to the
// same project, parameter view and tool view as the frame. A view made twice would fail on the
// comparison of pointers.
TEST_F(Vesk_frame_display, the_panes_hold_the_canvas_the_tree_view_and_the_parameter_view)
{
    Canvas_graph_view* canvas = frame->peek_graph_view();
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->GetParent(), frame->peek_pane(Vesk_frame::ID_GRAPH_PANE));
    EXPECT_EQ(canvas->get_project(), frame->peek_project());
    EXPECT_EQ(mod_veskgui->get_graph_view(), canvas->peek_canvas());
    EXPECT_EQ(canvas->get_parameter_view(), frame->peek_parameter_view());
    EXPECT_EQ(canvas->get_tool_view(), frame->peek_tool_view());
    ASSERT_NE(frame->peek_treeview_panel(), nullptr);
    EXPECT_EQ(frame->peek_treeview_panel()->GetParent(), frame->peek_pane(Vesk_frame::ID_TREEVIEW_PANE));
    ASSERT_NE(frame->peek_parameter_view(), nullptr);
    EXPECT_EQ(frame->peek_parameter_view()->get_window()->GetParent(),
              frame->peek_pane(Vesk_frame::ID_PARAMETER_PANE));
    ASSERT_NE(frame->peek_tool_view(), nullptr);
    EXPECT_EQ(frame->peek_tool_view()->get_window()->GetParent(), frame->peek_pane(Vesk_frame::ID_TOOLBOX_PANE));
    // The canvas may start after the window is shown, while events are handled, so the state is
    // polled and not checked once.
    EXPECT_TRUE(T::pump_until([canvas] { return canvas->is_started(); }, 3000));
}

// Two nodes of a packaged class of the file, each with its place on the canvas.
const char* const TWO_NODES =
    "<root>\n  <version major=\"2\" minor=\"0\"/>\n  <ambrel name=\"Pack\"/>\n"
    "  <node name=\"a\" class=\"Pack\"><gui_data position=\"3.5 -2\"/></node>\n"
    "  <node name=\"b\" class=\"Pack\"><gui_data position=\"-1 4\"/></node>\n</root>\n";

// Sorted copies of the names, so tests can compare with a fixed list. A project without a library
// gives an empty list, the same as a library without nodes.
std::vector<std::string> node_names(const Vesk_frame& frame)
{
    std::vector<std::string> names;
    if (QV::COMPILER::Graph_library* library = frame.peek_project()->get_graph_lib())
        for (const auto& node : library->nodes())
            names.push_back(node->get_name());
    // The library keeps its nodes in drawing order, selected ones last.
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(Vesk_frame_display, the_edit_menu_selects_deletes_and_undoes_on_the_canvas)
{
    // As the editor module switches it on from "undo_enabled".
    QV::VUNDO::Undo_mgr::instance()->set_enabled(true);
    std::ofstream(dir + "/two.xkvd") << TWO_NODES;
    ASSERT_TRUE(frame->open_file(dir + "/two.xkvd")) << (prompts->shown.empty() ? "" : prompts->shown.back());
    // begin comes after the file is open, so that the history starts with the two loaded nodes and
    // undo leads back to them.
    QV::VUNDO::Undo_mgr::instance()->begin();
    const std::vector<std::string> both{"a", "b"};
    ASSERT_EQ(node_names(*frame), both);
    EXPECT_EQ(frame->get_selected_node_count(), 0);

    frame->run_menu_command("edit-selectall");
    EXPECT_EQ(frame->get_selected_node_count(), 2);
    frame->run_menu_command("edit-delete");
    // The names are read from the project again after each command, because undo may put another
    // library in place and a kept node pointer would then be stale.
    EXPECT_TRUE(node_names(*frame).empty());
    EXPECT_TRUE(QV::VUNDO::Undo_mgr::instance()->is_dirty());

    frame->run_menu_command("edit-undo");
    EXPECT_EQ(node_names(*frame), both);
    // The restored project keeps its file, and its nodes their places.
    EXPECT_EQ(title(), "zelvan vesk 1.1 - two");
    // The place is looked up in the first node, "a", whose position in the file is 3.5 -2. It
    // shows that the checkpoint carries the nodes' canvas data and not just their names.
    EXPECT_NE(frame->peek_project()->get_graph_lib()->nodes()[0]->gui_data.find("position=\"3.5 -2\""),
              std::string::npos);

    // Redo deletes the nodes again and the undo after it brings them back, so the rest of the test
    // starts from the two nodes.
    frame->run_menu_command("edit-redo");
    EXPECT_TRUE(node_names(*frame).empty());
    frame->run_menu_command("edit-undo");
    EXPECT_EQ(node_names(*frame), both);

    // Nothing selected: delete leaves the project alone.
    frame->clear_node_selection();
    // Nothing is selected here, so both nodes have to remain.
    frame->run_menu_command("edit-delete");
    EXPECT_EQ(node_names(*frame), both);
    // Cut deletes what is selected and keeps it; each paste brings a copy back, selected, as
    // one undo step.
    frame->select_node(frame->peek_project()->get_graph_lib()->nodes()[1].get());
    EXPECT_EQ(frame->get_selected_node_count(), 1);
    frame->run_menu_command("edit-cut");
    EXPECT_EQ(node_names(*frame), std::vector<std::string>{"a"});
    frame->run_menu_command("edit-paste");
    EXPECT_EQ(node_names(*frame).size(), 2u);
    EXPECT_EQ(frame->get_selected_node_count(), 1);
    frame->run_menu_command("edit-paste");
    EXPECT_EQ(node_names(*frame).size(), 3u);
    frame->run_menu_command("edit-undo");
    EXPECT_EQ(node_names(*frame).size(), 2u);
    // Copy keeps the selection where it is.
    frame->run_menu_command("edit-selectall");
    frame->run_menu_command("edit-copy");
    EXPECT_EQ(node_names(*frame).size(), 2u);
    // Both nodes were copied, so one paste takes the count from 2 to 4. The selection counts 2,
    // which means that the copies are selected in place of the originals.
    frame->run_menu_command("edit-paste");
    EXPECT_EQ(node_names(*frame).size(), 4u);
    EXPECT_EQ(frame->get_selected_node_count(), 2);
    // The switch belongs to the shared undo manager and not to this frame, so the test turns it
    // off again before the next one.
    QV::VUNDO::Undo_mgr::instance()->set_enabled(false);
}

TEST_F(Vesk_frame_display, importing_the_open_project_into_itself_tells_what_happened)
{
    std::ofstream(dir + "/two.xkvd") << TWO_NODES;
    ASSERT_TRUE(frame->open_file(dir + "/two.xkvd"));
    // Another file: nothing to tell.
    std::ofstream(dir + "/other.xkvd") << TWO_NODES;
    prompts->shown.clear();
    prompts->chosen = dir + "/other.xkvd";
    // With another file the chooser's entry stays the only one: the import itself shows no
    // message.
    frame->run_menu_command("file-import");
    EXPECT_TRUE(prompts->shown.size() == 1 && prompts->shown[0] == "choose project_files open")
        << (prompts->shown.empty() ? "" : prompts->shown.back());
    // Its own file, named another way.
    prompts->shown.clear();
    // The extra "./" makes the text of the path differ from the open file's while it names the
    // same file. Comparing the two strings would miss it. The message repeats the path as it was
    // chosen.
    prompts->chosen = dir + "/./two.xkvd";
    frame->run_menu_command("file-import");
    ASSERT_EQ(prompts->shown.size(), 2u);
    EXPECT_EQ(prompts->shown[1], "zelvan vesk: '" + dir + "/./two.xkvd' is the open project's own file: its 2 saved "
                                 "node(s) were added to the project again, as copies, and are selected. Edit > Undo "
                                 "takes them out.");
    // Two nodes from the opened file, two from the other file and two more copies of its own make
    // six.
    EXPECT_EQ(node_names(*frame).size(), 6u);
}

TEST_F(Vesk_frame_display, an_import_is_one_undo_step_with_its_nodes_selected)
{
    QV::VUNDO::Undo_mgr::instance()->set_enabled(true);
    std::ofstream(dir + "/two.xkvd") << TWO_NODES;
    prompts->chosen = dir + "/two.xkvd";
    // The import goes into the untitled, empty project the frame starts with, so the two nodes
    // found afterwards can come from nowhere else.
    frame->run_menu_command("file-import");
    const std::vector<std::string> both{"a", "b"};
    ASSERT_EQ(node_names(*frame), both);
    EXPECT_EQ(frame->get_selected_node_count(), 2);
    EXPECT_TRUE(QV::VUNDO::Undo_mgr::instance()->is_dirty());

    // Deleting the imported nodes and undoing brings back the import, not the empty project
    // before it.
    frame->run_menu_command("edit-delete");
    EXPECT_TRUE(node_names(*frame).empty());
    // If the import had recorded no step of its own, this undo would lead back to the empty
    // project, and the two nodes would be lost with the deletion.
    frame->run_menu_command("edit-undo");
    EXPECT_EQ(node_names(*frame), both);
    QV::VUNDO::Undo_mgr* undo = QV::VUNDO::Undo_mgr::instance();
    std::vector<std::string> steps;
    // The names of the recorded steps are searched for "import", wherever it stands, as the queue
    // holds other steps as well.
    for (int i = 0; i < undo->get_queue_length(); ++i)
        steps.push_back(undo->get_checkpoint_name(i));
    EXPECT_NE(std::find(steps.begin(), steps.end(), "import"), steps.end());
    undo->set_enabled(false);
}

TEST_F(Vesk_frame_display, a_saved_project_keeps_the_places_of_its_nodes)
{
    std::ofstream(dir + "/two.xkvd") << TWO_NODES;
    ASSERT_TRUE(frame->open_file(dir + "/two.xkvd"));
    prompts->chosen = dir + "/copy.xkvd";
    // The project is saved under a new name, so the positions found below were written by the save
    // and are not left over from the file that was opened.
    ASSERT_TRUE(frame->file_save_as_gui());
    std::ifstream in(dir + "/copy.xkvd");
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("position=\"3.5 -2\""), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("position=\"-1 4\""), std::string::npos) << text.str();
}

// Filled by record_settings_window and read after the menu command, to see what the frame passed
// on.
unsigned long long g_settings_parent = 0;
QV::VRENDER::Vesk_default_renderer* g_settings_renderer = nullptr;

// Matches the factory the frame takes for its scene settings window. It makes no window and
// returns null; noting the parent and the renderer is enough for the test.
QV::VRENDER::Scene_settings_view* record_settings_window(unsigned long long parent,
                                                          QV::VRENDER::Vesk_default_renderer* renderer,
                                                          QV::VSDK::Invalidate_callback*)
{
    g_settings_parent = parent;
    g_settings_renderer = renderer;
    return nullptr;
}

TEST_F(Vesk_frame_display, the_render_menu_reaches_the_bound_preview_renderer)
{
    // The scene-settings window the frame was handed opens over it.
    QV::VESKGUI::Editor_views views;
    views.scene_settings = &record_settings_window;
    // The views are handed over when a frame is made, so the fixture's first frame has to be
    // replaced to bring in the recording function.
    make_frame(views);
    // The preview module's first renderer, the built-in one, is bound after the window shows.
    ASSERT_NE(frame->peek_renderer(), nullptr);
    EXPECT_EQ(frame->peek_renderer(), QV::VRENDER::Mod_vrender::instance()->get_renderer(0));
    EXPECT_EQ(frame->peek_graph_view()->get_interactive_renderer(), frame->peek_renderer());

    frame->run_menu_command("render-scenesetting");
    // The parent travels as a number. The frame is cast to its wxWindow base first, because the
    // address of a base may differ from that of the derived object, and the comparison is with the
    // base's address.
    EXPECT_EQ(g_settings_parent, reinterpret_cast<unsigned long long>(static_cast<wxWindow*>(frame)));
    EXPECT_EQ(g_settings_renderer, frame->peek_renderer());
    EXPECT_TRUE(prompts->shown.empty());

    // The command finds no renderer besides the built-in one and says so once, through the
    // prompts.
    frame->run_menu_command("render-preview");
    ASSERT_EQ(prompts->shown.size(), 1u);
    EXPECT_EQ(prompts->shown[0], "zelvan vesk: No external renderer found. Please check your installation.");

    // No renderer at that index: nothing to edit, and the canvas draws without one.
    frame->bind_renderer(99);
    EXPECT_EQ(frame->peek_renderer(), nullptr);
    EXPECT_EQ(frame->peek_graph_view()->get_interactive_renderer(), nullptr);
    prompts->shown.clear();
    frame->run_menu_command("render-scenesetting");
    ASSERT_EQ(prompts->shown.size(), 1u);
    EXPECT_EQ(prompts->shown[0], "zelvan vesk: The preview renderer has no scene settings to edit.");
}

// The whole file as one string. A file that cannot be opened gives an empty string, so a search
// for expected text fails without a separate check.
std::string file_text(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(Vesk_frame_display, the_renderer_builds_the_scene_of_a_project_and_saving_writes_it_back)
{
    // The cast is unchecked; the assertion on the next line makes it sound by comparing the
    // address with the one built-in renderer.
    auto* renderer = static_cast<QV::VRENDER::Vesk_default_renderer*>(frame->peek_renderer());
    ASSERT_EQ(renderer, &QV::VRENDER::Vesk_default_renderer::get_singleton());
    // Two lights are written, but the second names the shader "gone", which is no node of the
    // project. One light is expected after loading, and the saved file must not mention the other.
    std::ofstream(dir + "/lit.xkvd")
        << "<root>\n  <version major=\"2\" minor=\"0\"/>\n  <ambrel name=\"Pack\"/>\n"
           "  <node name=\"a\" class=\"Pack\"/>\n  <node name=\"b\" class=\"Pack\"/>\n  <render_data>\n"
           "    <light_list>\n      <light_instance shader=\"a\" selected=\"false\" on_off=\"on\" camera_space=\"false\" "
           "type=\"spot\" position=\"1 2 3\" direction=\"0 0 -1\" spread=\"45\" distance_limit=\"7\"/>\n"
           "      <light_instance shader=\"gone\"/>\n    </light_list>\n"
           "    <environment_shader shader=\"b\"/>\n  </render_data>\n</root>\n";
    ASSERT_TRUE(frame->open_file(dir + "/lit.xkvd"));
    // The project edits the scene's own library: its nodes are the scene's shaders.
    ASSERT_EQ(renderer->get_graph_library_count(), 1u);
    // The renderer hands out an interface object, the project a plain library; unwrapping the
    // first must give the very same library, so that an edit in one is seen in the other.
    EXPECT_EQ(QV::VSDK::unwrap_graph_library(renderer->get_graph_library(0)), frame->peek_project()->get_graph_lib());
    ASSERT_EQ(renderer->get_light_count(), 1u);
    EXPECT_EQ(renderer->get_light(0).shader_name, "a");
    QV::VSDK::IGraph_node* environment = renderer->get_environment_shader();
    ASSERT_NE(environment, nullptr);
    EXPECT_EQ(QV::VSDK::unwrap_graph_node(environment), frame->peek_project()->find_node("b"));
    // The getter hands over a reference, which has to be given back once the node behind it was
    // compared.
    environment->release();

    // What the user changed in the scene is what the saved file holds.
    const float moved[3] = {4, 5, 6};
    // Moves the light in the renderer alone and leaves the project untouched. The 4 5 6 in the
    // saved file therefore shows that saving asks the renderer for its scene.
    renderer->set_light_position(0, moved);
    prompts->chosen = dir + "/saved.xkvd";
    ASSERT_TRUE(frame->file_save_as_gui());
    const std::string saved = file_text(dir + "/saved.xkvd");
    EXPECT_NE(saved.find("<light_instance shader=\"a\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("position=\"4 5 6\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("<environment_shader shader=\"b\"/>"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("gone"), std::string::npos) << saved;

    // An undo step brings the scene back with the project.
    const float back[3] = {0, 0, 9};
    QV::VSDK::IVesk_renderer* named = nullptr;
    // Taken while the light stands at 4 5 6. The call also reports through its argument which
    // renderer the text belongs to, and the restore below is given the same one.
    const std::string checkpoint = frame->project_text(named);
    EXPECT_EQ(named, renderer);
    renderer->set_light_position(0, back);
    // The light was moved to 0 0 9 after the checkpoint, so an x of 4 proves that the scene came
    // back from the text. The count of one library shows that the restored library takes the place
    // of the old one and is not added beside it.
    ASSERT_TRUE(frame->restore_project_text(checkpoint, renderer));
    ASSERT_EQ(renderer->get_light_count(), 1u);
    EXPECT_EQ(renderer->get_light(0).position[0], 4.0f);
    EXPECT_EQ(renderer->get_graph_library_count(), 1u);
    EXPECT_EQ(QV::VSDK::unwrap_graph_library(renderer->get_graph_library(0)), frame->peek_project()->get_graph_lib());
    // The restored text is not a file of its own: the project keeps the name it was last saved
    // under.
    EXPECT_EQ(title(), "zelvan vesk 1.1 - saved");
}

TEST_F(Vesk_frame_display, a_project_that_does_not_load_leaves_the_scene_and_the_settings_file_beside_it_alone)
{
    auto* renderer = static_cast<QV::VRENDER::Vesk_default_renderer*>(frame->peek_renderer());
    // Settings beside a project without render data are the project's scene.
    const std::string beside = "<root>\n  <root>\n    <light_list>\n      <light_instance shader=\"a\"/>\n"
                               "    </light_list>\n  </root>\n</root>\n";
    // Has the project's name with another extension, and the project itself holds no render data.
    // The one light found after opening therefore comes from this file.
    std::ofstream(dir + "/one.xml") << beside;
    std::ofstream(dir + "/one.xkvd") << TWO_NODES;
    ASSERT_TRUE(frame->open_file(dir + "/one.xkvd"));
    ASSERT_EQ(renderer->get_light_count(), 1u);
    EXPECT_EQ(renderer->get_scene_settings_file(), dir + "/one.xml");
    EXPECT_TRUE(renderer->is_scene_settings_file_found());

    // A file that fails to load: the project is empty, the scene and its library stay.
    std::ofstream(dir + "/bad.xkvd") << "<root><node name=\"n\" class=\"No_such\"/></root>";
    QV::VSDK::IGraph_library* before = renderer->get_graph_library(0);
    // open_file called directly empties the project when the load fails, while the scene keeps its
    // light and even the same library object. The file-open command behaves differently and keeps
    // the project.
    EXPECT_FALSE(frame->open_file(dir + "/bad.xkvd"));
    EXPECT_EQ(renderer->get_light_count(), 1u);
    EXPECT_EQ(renderer->get_graph_library(0), before);
    EXPECT_TRUE(node_names(*frame).empty());

    // Saving the project writes the project only: the settings file beside it is untouched.
    ASSERT_TRUE(frame->open_file(dir + "/one.xkvd"));
    ASSERT_TRUE(frame->file_save_gui());
    // The text is compared as a whole, so even a rewrite with the same meaning would be noticed.
    // The light goes into the project file, which had no render data before.
    EXPECT_EQ(file_text(dir + "/one.xml"), beside);
    EXPECT_NE(file_text(dir + "/one.xkvd").find("<light_instance shader=\"a\""), std::string::npos);
}

TEST_F(Vesk_frame_display, saving_asks_for_a_file_and_names_the_project_after_it)
{
    // The empty choice cancels the chooser. The save then reports failure and the project stays
    // untitled.
    prompts->chosen = "";
    EXPECT_FALSE(frame->file_save_gui());
    EXPECT_EQ(title(), "zelvan vesk 1.1 - untitled");

    prompts->chosen = dir + "/car.xkvd";
    // Marked as changed by hand, so that the check after the save can show that saving takes the
    // mark off.
    QV::VUNDO::Undo_mgr::instance()->set_dirty();
    ASSERT_TRUE(frame->file_save_gui());
    EXPECT_EQ(title(), "zelvan vesk 1.1 - car");
    EXPECT_FALSE(QV::VUNDO::Undo_mgr::instance()->is_dirty());
    std::ifstream saved(dir + "/car.xkvd");
    EXPECT_TRUE(saved.good());

    // A folder cannot be written as a file: the warning names it and why, the project keeps
    // its file.
    prompts->chosen = dir;
    prompts->shown.clear();
    EXPECT_FALSE(frame->file_save_as_gui());
    // The first entry is the chooser, the second the warning. The title afterwards is still that
    // of the last save that succeeded.
    ASSERT_EQ(prompts->shown.size(), 2u);
    EXPECT_EQ(prompts->shown[1], "warning: Could not write file '" + dir +
                                     "'\nIs a directory; the file on the disk is as it was.\n"
                                     "Check disk space and permissions.");
    EXPECT_EQ(title(), "zelvan vesk 1.1 - car");
}

TEST_F(Vesk_frame_display, a_cancelled_save_question_stops_the_renderer_switch)
{
    QV::VUNDO::Undo_mgr::instance()->set_dirty();
    // Cancel has to leave all as it was: the old index, the changed mark and, through that mark,
    // the next question.
    prompts->answers = {wxID_CANCEL};
    frame->select_renderer(1);
    EXPECT_EQ(frame->get_renderer_index(), 0);
    ASSERT_EQ(prompts->shown.size(), 1u);
    EXPECT_EQ(prompts->shown[0], "zelvan vesk: File 'untitled' has been modified. Do you want to save it?");
    EXPECT_TRUE(QV::VUNDO::Undo_mgr::instance()->is_dirty());

    // The renderer in use: not even the question.
    prompts->shown.clear();
    frame->select_renderer(0);
    EXPECT_TRUE(prompts->shown.empty());

    prompts->answers = {wxID_NO};
    // With no as the answer the switch goes through without a save, and the mark of unsaved
    // changes goes with it.
    frame->select_renderer(1);
    EXPECT_EQ(frame->get_renderer_index(), 1);
    EXPECT_FALSE(QV::VUNDO::Undo_mgr::instance()->is_dirty());
}

TEST_F(Vesk_frame_display, a_modified_project_closes_only_after_the_question)
{
    QV::VUNDO::Undo_mgr::instance()->set_dirty();
    prompts->answers = {wxID_CANCEL};
    // Close(false) lets the window refuse, and its result tells whether it did. A window that
    // agreed stands in wxPendingDelete until events are handled, so membership there shows the
    // outcome before the object is gone.
    EXPECT_FALSE(frame->Close(false));
    EXPECT_FALSE(wxPendingDelete.Member(frame));
    EXPECT_TRUE(frame->is_alive());

    // Yes with a failing save counts as cancel.
    prompts->answers = {wxID_YES};
    prompts->chosen = "";
    EXPECT_FALSE(frame->Close(false));
    EXPECT_FALSE(wxPendingDelete.Member(frame));

    prompts->answers = {wxID_NO};
    EXPECT_TRUE(frame->Close(false));
    EXPECT_TRUE(wxPendingDelete.Member(frame));
    // Handling events deletes the window for good. The pointer is cleared next, so that TearDown
    // does not destroy it a second time.
    T::pump_events(30);
    frame = nullptr;
}

TEST_F(Vesk_frame_display, the_running_clock_advances_between_events_and_stops_with_the_window)
{
    // Three steps back from zero give frame -3, and the minus sign appears in the last field of
    // the status text.
    frame->view_animate_backword_gui();
    frame->view_animate_backword_gui();
    frame->view_animate_backword_gui();
    EXPECT_EQ(status(), "00:00:-10");
    EXPECT_EQ(frame->get_animation_clock().get_frame(), -3);
    frame->view_animate_reset_gui();
    EXPECT_EQ(status(), "00:00:00");

    // The handler returns at once; the clock moves on while events are handled.
    frame->view_animate_gui();
    EXPECT_TRUE(frame->get_animation_clock().is_running());
    // The clock moves while events are handled, so the test pumps them until two frames have
    // passed, for at most 5 seconds.
    EXPECT_TRUE(T::pump_until([this] { return frame->get_animation_clock().get_frame() >= 2; }, 5000));
    EXPECT_GT(frame->get_animation_clock().get_time(), 0.0f);
    // Manual steps wait while it runs.
    const int frames = frame->get_animation_clock().get_frame();
    frame->view_animate_forward_gui();
    EXPECT_GE(frame->get_animation_clock().get_frame(), frames);

    // Closing a window whose clock runs: the window goes, no handler is left inside it.
    EXPECT_TRUE(frame->Close(false));
    T::pump_events(200);
    frame = nullptr;
}

TEST_F(Vesk_frame_display, a_failed_restore_keeps_the_open_project)
{
    std::ofstream(dir + "/one.xkvd") << "<root>\n  <version major=\"2\" minor=\"0\"/>\n</root>\n";
    ASSERT_TRUE(frame->open_file(dir + "/one.xkvd"));
    EXPECT_EQ(title(), "zelvan vesk 1.1 - one");
    // The text breaks off inside a tag and cannot be parsed. The failed restore may not touch the
    // title or the file path, since the project still belongs to its file.
    EXPECT_FALSE(frame->open_string_as_file("<root><node"));
    EXPECT_EQ(title(), "zelvan vesk 1.1 - one");
    EXPECT_EQ(frame->peek_project()->get_file_path(), dir + "/one.xkvd");

    // A file that does not load: the error window, an empty untitled project.
    std::ofstream(dir + "/bad.xkvd") << "<root><node name=\"n\" class=\"No_such\"/></root>";
    prompts->shown.clear();
    // The direct call, unlike the failed restore above, gives up the old project: its title goes
    // back to untitled.
    EXPECT_FALSE(frame->open_file(dir + "/bad.xkvd"));
    ASSERT_EQ(prompts->shown.size(), 1u);
    EXPECT_EQ(prompts->shown[0], "errors: Error loading file: " + dir + "/bad.xkvd");
    EXPECT_EQ(title(), "zelvan vesk 1.1 - untitled");
}

TEST_F(Vesk_frame_display, the_edit_menu_undoes_and_redoes_changes_of_the_open_project)
{
    std::ofstream(dir + "/one.xkvd") << "<root>\n  <version major=\"2\" minor=\"0\"/>\n</root>\n";
    ASSERT_TRUE(frame->open_file(dir + "/one.xkvd"));
    QV::VUNDO::Undo_mgr* undo = QV::VUNDO::Undo_mgr::instance();
    // The editor's start enables undo from the settings; the frame alone does not.
    const bool was_enabled = undo->get_enabled();
    undo->set_enabled(true);
    // Starts the history with one checkpoint, the project as loaded. This is the state the undo
    // below returns to.
    undo->begin();
    ASSERT_EQ(undo->get_queue_length(), 1);
    {
        // The token turns the changes made during its life into one step, recorded when it goes
        // out of scope. The inner braces end it, so the queue has length 2 before the undo;
        // without them the class would not be recorded yet.
        QV::VUNDO::Undo_token token("library_add_class");
        frame->peek_project()->get_graph_lib()->add_class(
            std::unique_ptr<QV::COMPILER::Graph_node_class>(new QV::COMPILER::Ambrel_node_class("Group", true)));
    }
    EXPECT_EQ(undo->get_queue_length(), 2);
    EXPECT_TRUE(undo->is_dirty());

    frame->edit_undo_gui();
    // The library is fetched from the project anew for each check, as undo and redo may replace
    // it. The null shows that the added class is gone, the path below that the project is still
    // tied to its file.
    EXPECT_EQ(frame->peek_project()->get_graph_lib()->lookup_class("Group"), nullptr);
    EXPECT_EQ(frame->peek_project()->get_file_path(), dir + "/one.xkvd");
    EXPECT_EQ(title(), "zelvan vesk 1.1 - one");
    frame->edit_redo_gui();
    EXPECT_NE(frame->peek_project()->get_graph_lib()->lookup_class("Group"), nullptr);
    // The one step that was undone has been redone, so nothing is left to redo.
    EXPECT_FALSE(undo->can_redo());
    undo->set_enabled(was_enabled);
}

TEST_F(Vesk_frame_display, undo_and_redo_keep_the_view_of_a_packaged_node_stepped_into)
{
    using QV::VGRAPH::Graph_node_ui;
    QV::VUNDO::Undo_mgr* undo = QV::VUNDO::Undo_mgr::instance();
    undo->set_enabled(true);
    std::ofstream(dir + "/two.xkvd") << TWO_NODES;
    ASSERT_TRUE(frame->open_file(dir + "/two.xkvd"));
    undo->begin();
    QV::VGRAPH::Graph_view* canvas = frame->peek_graph_view()->peek_canvas();
    // Stepped into "a" after the first checkpoint, then an edit inside it.
    QV::COMPILER::Graph_node* a = frame->peek_project()->find_node("a");
    // Stepping in takes two parts that have to agree: the open state of the node, which a
    // checkpoint records, and the node the canvas shows as its root.
    Graph_node_ui::from(a)->open_state = Graph_node_ui::MAXIMIZED;
    canvas->maximize_node(a, nullptr);
    { QV::VUNDO::Undo_token edit("ambrel_add_node"); }

    // The checkpoint undone to has "a" merely open: the canvas still shows its inside, with
    // the frame of a maximized node to step out by.
    frame->run_menu_command("edit-undo");
    // The root is asked of the canvas again and compared by name, because the pointer kept in a
    // may belong to the project as it was before the undo.
    QV::COMPILER::Graph_node* root = canvas->get_view_root();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->get_name(), "a");
    EXPECT_EQ(Graph_node_ui::from(root)->open_state, Graph_node_ui::MAXIMIZED);

    // Stepped out, the redone checkpoint says "a" is maximized: it lies open among the others.
    Graph_node_ui::from(root)->open_state = Graph_node_ui::OPEN;
    canvas->unmaximize_node(root);
    frame->run_menu_command("edit-redo");
    // The view the user has now wins over the recorded one: no node is the root, and "a" is turned
    // from maximized to open so that state and view agree.
    EXPECT_EQ(canvas->get_view_root(), nullptr);
    EXPECT_EQ(Graph_node_ui::from(frame->peek_project()->find_node("a"))->open_state, Graph_node_ui::OPEN);
    undo->set_enabled(false);
}

TEST_F(Vesk_frame_display, undo_and_redo_of_a_value_keep_the_nodes_the_previews_were_built_for)
{
    // Node "b" takes its input from the result of "a", so the test can also see whether the
    // connection survives the steps.
    std::ofstream(dir + "/sum.xkvd")
        << "<root><version major=\"2\" minor=\"0\"/><ambrel name=\"Tone\"><input name=\"left\" type=\"float3\"/>"
           "<output name=\"result\" type=\"float3\"/></ambrel>"
           "<node name=\"a\" class=\"Tone\"><input name=\"left\" value=\"0.1 0.2 0.3\"/></node>"
           "<node name=\"b\" class=\"Tone\"><input name=\"left\"><attachment target_name=\"result\" "
           "target_node=\"a\"/></input></node></root>\n";
    ASSERT_TRUE(frame->open_file(dir + "/sum.xkvd")) << (prompts->shown.empty() ? "" : prompts->shown.back());
    QV::VUNDO::Undo_mgr* undo = QV::VUNDO::Undo_mgr::instance();
    undo->set_enabled(true);
    undo->begin();
    QV::COMPILER::Graph_node* a = frame->peek_project()->find_node("a");
    ASSERT_NE(a, nullptr);
    QV::COMPILER::Graph_value typed;
    typed.numbers = {0.5, 0.25, 0.125};
    // Sets the value the way an editor of parameters does, as one step of the history: red goes
    // from 0.1 to 0.5.
    QV::VGRAPH::Command_mgr::set_parameter_value(frame->peek_graph_view()->peek_canvas()->live_values(), a,
                                                 a->inputs().find("left"), typed);
    // Walks the same step back, forth and back again, so red is expected at 0.1, 0.5 and 0.1.
    const struct {
        const char* command;
        double red;
    } steps[] = {{"edit-undo", 0.1}, {"edit-redo", 0.5}, {"edit-undo", 0.1}};
    for (const auto& step : steps) {
        frame->run_menu_command(step.command);
        // The same address means that the value was changed in place. It has to be an assertion
        // that stops the test, as a would point to a deleted node after a reload and is read on
        // the next line.
        ASSERT_EQ(frame->peek_project()->find_node("a"), a) << step.command << ": the scene is not loaded again";
        EXPECT_NEAR(a->inputs().find("left")->get_value().numbers.at(0), step.red, 1e-6) << step.command;
        EXPECT_EQ(frame->peek_project()->find_node("b")->inputs().find("left")->attachments().size(), 1u);
    }
    // A step of the graph itself loads its checkpoint.
    QV::VGRAPH::Command_mgr::remove_input_attachment(frame->peek_project()->find_node("b"), "left");
    frame->run_menu_command("edit-undo");
    ASSERT_NE(frame->peek_project()->find_node("b"), nullptr);
    EXPECT_EQ(frame->peek_project()->find_node("b")->inputs().find("left")->attachments().size(), 1u);
    undo->set_enabled(false);
}

TEST_F(Vesk_frame_display, a_file_that_does_not_open_keeps_the_project_its_view_and_its_history)
{
    using QV::VGRAPH::Graph_node_ui;
    QV::VUNDO::Undo_mgr* undo = QV::VUNDO::Undo_mgr::instance();
    undo->set_enabled(true);
    std::ofstream(dir + "/two.xkvd") << TWO_NODES;
    std::ofstream(dir + "/bad.xkvd") << "<root><node name=\"n\" class=\"No_such\"/></root>";
    // The first 90 characters end inside the class attribute of the first node, so this file is
    // broken as text, while the other one is well formed but names a class that does not exist.
    std::ofstream(dir + "/cut.xkvd") << std::string(TWO_NODES).substr(0, 90);
    ASSERT_TRUE(frame->open_file(dir + "/two.xkvd"));
    undo->begin();
    QV::VGRAPH::Graph_view* canvas = frame->peek_graph_view()->peek_canvas();
    QV::COMPILER::Graph_node* a = frame->peek_project()->find_node("a");
    Graph_node_ui::from(a)->open_state = Graph_node_ui::MAXIMIZED;
    canvas->maximize_node(a, nullptr);
    {
        QV::VUNDO::Undo_token edit("rename_node");
        frame->peek_project()->find_node("b")->set_name("c");
    }
    // Remembered after the rename. A failed open must neither add a step nor clear the history.
    const int steps = undo->get_queue_length();
    for (const char* file : {"bad.xkvd", "cut.xkvd"}) {
        SCOPED_TRACE(file);
        prompts->chosen = dir + "/" + file;
        prompts->answers = {wxID_NO};   // the changes are not saved first
        prompts->shown.clear();
        // The command asks about the unsaved changes first, then for the file. The answer no may
        // not throw the changes away yet: when the load fails, the names, title, path, mark and
        // view all have to be as before.
        frame->run_menu_command("file-open");
        // The save question, the file chooser and the error window.
        ASSERT_EQ(prompts->shown.size(), 3u);
        EXPECT_EQ(prompts->shown[2], "error: Error loading project file: " + prompts->chosen);
        EXPECT_EQ(node_names(*frame), (std::vector<std::string>{"a", "c"}));
        EXPECT_EQ(title(), "zelvan vesk 1.1 - two");
        EXPECT_EQ(frame->peek_project()->get_file_path(), dir + "/two.xkvd");
        EXPECT_TRUE(undo->is_dirty());
        EXPECT_EQ(undo->get_queue_length(), steps);
        // The view root is checked too, because a project loaded again from a copy would have lost
        // the place the user had stepped into.
        ASSERT_NE(canvas->get_view_root(), nullptr);
        EXPECT_EQ(canvas->get_view_root()->get_name(), "a");
    }
    // The history goes on where it was.
    frame->run_menu_command("edit-undo");
    EXPECT_EQ(node_names(*frame), (std::vector<std::string>{"a", "b"}));
    undo->set_enabled(false);
}

TEST_F(Vesk_frame_display, a_digit_key_without_a_selected_node_asks_for_one)
{
    // The event is built by hand and given straight to the frame's handler, so the test does not
    // depend on the window having the keyboard focus.
    wxKeyEvent key(wxEVT_CHAR);
    key.m_keyCode = '3';
    frame->GetEventHandler()->ProcessEvent(key);
    ASSERT_EQ(prompts->shown.size(), 1u);
    EXPECT_EQ(prompts->shown[0], "zelvan vesk: Please select a top level node");
}

// The debugger's side of the digit keys: it keeps the loop counts of code nodes.
class Loop_counts : public QV::VGRAPH::Canvas_debug_host {
public:
    void show_debug_options(QV::COMPILER::Graph_node*) override {}
    void show_debug_variable_filter(QV::COMPILER::Graph_node*) override {}
    // Notes the node and the count as one text, such as "loops_1 8", so a call with the wrong node
    // fails as well as one with the wrong number.
    bool set_loop_count(QV::COMPILER::Graph_node* node, int count) override
    {
        set.push_back(node->get_name() + " " + std::to_string(count));
        return true;
    }
    std::vector<std::string> set;
};

TEST_F(Vesk_frame_display, digit_keys_set_the_loop_count_of_the_selected_code_node)
{
    QV::COMPILER::Graph_library* library = frame->peek_project()->get_graph_lib();
    auto* code = library->add_class(std::unique_ptr<QV::COMPILER::Graph_node_class>(
        new QV::COMPILER::Source_node_class("Loops", "loops.kvd")));
    auto* packaged = library->add_class(
        std::unique_ptr<QV::COMPILER::Graph_node_class>(new QV::COMPILER::Ambrel_node_class("Group", false)));
    // One node of a code class and one of a packaged class, to show that the kind of the node
    // decides whether a digit does anything.
    QV::COMPILER::Graph_node* loops = library->add_node(code->create_instance("loops_1"));
    QV::COMPILER::Graph_node* group = library->add_node(packaged->create_instance("group_1"));
    Loop_counts counts;
    QV::VGRAPH::Canvas_popup_hosts hosts;
    hosts.debug = &counts;
    QV::VGRAPH::Graph_view* canvas = frame->peek_graph_view()->peek_canvas();
    // The canvas keeps a pointer to counts, which lives on this function's stack, so the hosts are
    // set back to empty ones at the end.
    canvas->set_popup_hosts(hosts);
    // The debugger counts from zero and the status line from one: key 1 gives 0, key 9 gives 8.
    // Key 0 stands for ten and gives 9. The packaged node takes no count and leaves the status
    // line empty.
    const struct {
        QV::COMPILER::Graph_node* selected;
        int key;
        const char* set;      // what the debugger was told, empty for nothing
        const char* status;
    } cases[] = {
        {loops, '1', "loops_1 0", "Loop iterations set to 1"},
        {loops, '9', "loops_1 8", "Loop iterations set to 9"},
        {loops, '0', "loops_1 9", "Loop iterations set to 10"},
        {group, '5', "", ""},
    };
    for (const auto& c : cases) {
        // Replaces the selection, so exactly the node of this row is selected when the key
        // arrives.
        QV::VGRAPH::Selection_mgr::instance().select(canvas, QV::VGRAPH::Graph_node_ui::from(c.selected),
                                                    QV::VGRAPH::Selection_mgr::REPLACE);
        counts.set.clear();
        // Emptied before each key, as the text of the row before would otherwise hide that the
        // packaged node sets none.
        frame->SetStatusText("", 0);
        wxKeyEvent key(wxEVT_CHAR);
        key.m_keyCode = c.key;
        frame->GetEventHandler()->ProcessEvent(key);
        EXPECT_EQ(counts.set, *c.set ? std::vector<std::string>({c.set}) : std::vector<std::string>()) << c.key;
        EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0).ToStdString(), c.status) << c.key;
    }
    EXPECT_TRUE(prompts->shown.empty());
    // The selection is kept by a shared manager and not by the project, so it is cleared before
    // the selected nodes go away with the frame.
    QV::VGRAPH::Selection_mgr::instance().clear_selection();
    canvas->set_popup_hosts(QV::VGRAPH::Canvas_popup_hosts());
}

// Without a host handed in by the test, the keys reach the frame's own debugger host, which
// keeps the count in the code node's debug state.
TEST_F(Vesk_frame_display, a_digit_key_sets_the_loops_of_the_code_nodes_debug_state)
{
    QV::COMPILER::Graph_library* library = frame->peek_project()->get_graph_lib();
    auto* code = library->add_class(std::unique_ptr<QV::COMPILER::Graph_node_class>(
        new QV::COMPILER::Source_node_class("Loops", "loops.kvd")));
    QV::COMPILER::Graph_node* loops = library->add_node(code->create_instance("loops_1"));
    QV::VGRAPH::Graph_view* canvas = frame->peek_graph_view()->peek_canvas();
    QV::VGRAPH::Selection_mgr::instance().select(canvas, QV::VGRAPH::Graph_node_ui::from(loops),
                                                QV::VGRAPH::Selection_mgr::REPLACE);
    wxKeyEvent key(wxEVT_CHAR);
    key.m_keyCode = '4';
    frame->GetEventHandler()->ProcessEvent(key);
    // The debug state hangs on the node's user interface part and may be missing, so it is checked
    // for null before it is read. Key 4 is stored as 3, the zero-based count.
    QV::VGRAPH::Kvd_node_ui* state = QV::VGRAPH::Kvd_node_ui::from(QV::VGRAPH::Graph_node_ui::from(loops));
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->loop_iterations, 3u);
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0).ToStdString(), "Loop iterations set to 4");
    QV::VGRAPH::Selection_mgr::instance().clear_selection();
}

TEST_F(Vesk_frame_display, the_about_box_names_product_version_and_build)
{
    frame->help_about_gui();
    ASSERT_EQ(prompts->shown.size(), 1u);
    // The build part varies, so only the beginning is compared: rfind with start 0 gives 0 when
    // the entry starts with this text.
    EXPECT_EQ(prompts->shown[0].rfind("About zelvan vesk: zelvan vesk(R) 1.1, build ", 0), 0u) << prompts->shown[0];
}

} // namespace

namespace {

// The settings entry as text. A missing key gives "<absent>", which cannot be mistaken for an
// entry that is there but empty.
std::string stored(const char* key)
{
    const auto& values = QV::VSETTINGS::Settings::instance()->peek_dict();
    const auto it = values.find(key);
    return it == values.end() ? "<absent>" : it->second.get_text();
}

// Writes a text value straight into the settings, so a test can choose what the frame finds there
// without going through a window or a menu.
void store(const char* key, const char* value)
{
    QV::VSETTINGS::Settings::instance()->peek_dict().insert(key, QV::CONT::Dictionary_value(std::string(value)));
}

TEST_F(Vesk_frame_display, pane_and_log_window_toggles_are_remembered)
{
    // Below the smallest width a toggle keeps, so the effect of the limit shows: 20 comes back as
    // 40.
    store("toolbox_width", "20");
    frame->view_toggle_toolbox_gui();
    EXPECT_TRUE(frame->peek_pane(Vesk_frame::ID_TOOLBOX_PANE)->IsShown());
    EXPECT_EQ(stored("show_toolbox"), "1");
    frame->view_toggle_toolbox_gui();
    EXPECT_FALSE(frame->peek_pane(Vesk_frame::ID_TOOLBOX_PANE)->IsShown());
    // The stored width raised to the smallest a toggle accepts, not the pane's width.
    EXPECT_EQ(stored("toolbox_width"), "40");
    EXPECT_EQ(stored("show_toolbox"), "0");

    // This pane is shown from the start, unlike the toolbox, so the first call hides it and stores
    // 0.
    frame->view_parametereditor_gui();
    EXPECT_FALSE(frame->peek_pane(Vesk_frame::ID_PARAMETER_PANE)->IsShown());
    EXPECT_EQ(stored("show_param_editor"), "0");

    // The first toggle also makes the log window, which does not exist after a first start. The
    // second hides it without deleting it, as the pointer is used again below.
    frame->view_toggle_logwindow_gui();
    EXPECT_TRUE(frame->peek_log_window()->IsShown());
    EXPECT_EQ(stored("show_log_window"), "1");
    frame->view_toggle_logwindow_gui();
    EXPECT_FALSE(frame->peek_log_window()->IsShown());
    EXPECT_EQ(stored("show_log_window"), "0");
}

TEST_F(Vesk_frame_display, the_log_window_made_at_its_first_opening_shows_every_line_before_it_in_order)
{
    QV::LOG::TESTING::Log_capture quiet(0xFFF);
    // The factory is given before the target is installed, because installing it needs the writer
    // the factory makes. From then on the messages have somewhere to go although no log window
    // exists.
    mod_veskgui->set_log_window_factory(
        [] { return std::unique_ptr<QV::LOG::ILog_target>(new QV::VESKGUI::Log_window_writer()); });
    mod_veskgui->set_log_window_target();
    QV::LOG::mod_log->warning(105, QV::LOG::ILogger::MISC, 1, "%s", "first");
    std::thread other([] { QV::LOG::mod_log->error(105, QV::LOG::ILogger::MISC, 2, "%s", "second"); });
    // Joined before the third message is logged, so the order of the three is fixed and can be
    // compared. One comes from another thread to show that its line is kept as well.
    other.join();
    QV::LOG::mod_log->error(105, QV::LOG::ILogger::MISC, 3, "%s", "third");
    // Hiding a window never made makes none, and the choice is remembered.
    frame->view_logwindow_gui(false);
    EXPECT_EQ(frame->peek_log_window(), nullptr);
    EXPECT_EQ(stored("show_log_window"), "0");

    frame->view_toggle_logwindow_gui();
    ASSERT_NE(frame->peek_log_window(), nullptr);
    EXPECT_TRUE(frame->peek_log_window()->IsShown());
    EXPECT_EQ(stored("show_log_window"), "1");
    // The three lines are searched as one piece, which checks both their order and that nothing
    // came between them. Text before or after them does not matter.
    const std::string shown = frame->peek_log_window()->get_control()->GetValue().utf8_string();
    EXPECT_NE(shown.find("Warning: first\nError  : second\nError  : third\n"), std::string::npos) << shown;
    // Takes the writer out of the log again, so that later messages do not go to a writer tied to
    // this test's module.
    QV::LOG::vsdk_log->remove_log_target(mod_veskgui->get_log_writer());
}

TEST_F(Vesk_frame_display, the_view_interface_hands_out_the_selected_node_of_an_opened_project)
{
    std::ofstream(dir + "/two.xkvd") << TWO_NODES;
    ASSERT_TRUE(frame->open_file(dir + "/two.xkvd")) << (prompts->shown.empty() ? "" : prompts->shown.back());
    frame->clear_node_selection();
    // The second node in the library is "b", the name expected through the interface below.
    frame->select_node(frame->peek_project()->get_graph_lib()->nodes()[1].get());
    // What the exporters see: the selected node, through the library's interface object.
    QV::VSDK::IGraph_view* view = frame->new_graph_view_interface();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->get_selected_node_count(), 1u);
    QV::VSDK::IGraph_node* node = view->get_selected_node(0);
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->get_name(), "b");
    QV::VSDK::IGraph_library* library = view->get_graph_library();
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(QV::VSDK::unwrap_graph_library(library), frame->peek_project()->get_graph_lib());
    library->release();
    node->release();
    view->release();
    // A new project: the old library's nodes are no longer handed out.
    prompts->answers = {wxID_NO};
    frame->run_menu_command("file-new");
    ASSERT_EQ(title(), "zelvan vesk 1.1 - untitled");
    // A new view object is asked for after the project changed. With nothing selected the count is
    // 0, and index 0 is out of range and gives null.
    view = frame->new_graph_view_interface();
    EXPECT_EQ(view->get_selected_node_count(), 0u);
    EXPECT_EQ(view->get_selected_node(0), nullptr);
    view->release();
}

TEST_F(Vesk_frame_display, a_script_open_cancelled_at_the_question_counts_as_done)
{
    std::ofstream(dir + "/other.xkvd") << "<root>\n  <version major=\"2\" minor=\"0\"/>\n</root>\n";
    QV::VUNDO::Undo_mgr::instance()->set_dirty();
    prompts->answers = {wxID_CANCEL};
    std::string error;
    // The user's cancel is no failure: the call returns true with an empty error text, although
    // the other project was not opened. The title shows that the old one stayed.
    EXPECT_TRUE(frame->i_file_open_project(dir + "/other.xkvd", error));
    EXPECT_EQ(error, "");
    EXPECT_EQ(title(), "zelvan vesk 1.1 - untitled");

    prompts->answers = {wxID_NO};
    EXPECT_TRUE(frame->i_file_open_project(dir + "/other.xkvd", error));
    EXPECT_EQ(title(), "zelvan vesk 1.1 - other");
    EXPECT_FALSE(QV::VUNDO::Undo_mgr::instance()->is_dirty());

    // No answer is prepared, since the project just opened has no unsaved changes. The failure
    // comes back as text in error, of which just the beginning is fixed.
    EXPECT_FALSE(frame->i_file_open_project(dir + "/missing.xkvd", error));
    EXPECT_EQ(error.rfind("Error! loading file: " + dir + "/missing.xkvd\n", 0), 0u) << error;
}

} // namespace

namespace {

TEST_F(Vesk_frame_display, dragged_side_panes_keep_at_least_235_pixels)
{
    // Each side pane with the settings key that takes its width. The canvas pane has none; its
    // rows check merely that a drag on it is handled.
    const struct {
        int id;
        const char* key; // null: nothing stored
    } panes[] = {{Vesk_frame::ID_TOOLBOX_PANE, "toolbox_width"},
                 {Vesk_frame::ID_TREEVIEW_PANE, "vesk::size::vtool::treeview_toolbox_width"},
                 {Vesk_frame::ID_PARAMETER_PANE, "param_editor_width"},
                 {Vesk_frame::ID_GRAPH_PANE, nullptr}};
    for (const auto& pane : panes) {
        // One width below the limit and one above it: 100 is stored as 235, 300 stays 300.
        for (const int width : {100, 300}) {
            // The sash event is built by hand with the width in its rectangle and passed to the
            // handler directly, so no mouse is needed.
            wxSashEvent drag(pane.id, wxSASH_RIGHT);
            drag.SetDragRect(wxRect(0, 0, width, 10));
            drag.SetDragStatus(wxSASH_STATUS_OK);
            frame->on_sash_drag(drag);
            if (pane.key) {
                EXPECT_EQ(stored(pane.key), std::to_string(width < 235 ? 235 : width)) << pane.key;
            }
        }
    }
    // A drag out of range changes nothing.
    wxSashEvent outside(Vesk_frame::ID_TOOLBOX_PANE, wxSASH_RIGHT);
    outside.SetDragRect(wxRect(0, 0, 500, 10));
    outside.SetDragStatus(wxSASH_STATUS_OUT_OF_RANGE);
    frame->on_sash_drag(outside);
    // 300 is what the loop above stored last for this pane; the 500 of the drag out of range did
    // not replace it.
    EXPECT_EQ(stored("toolbox_width"), "300");
}

TEST_F(Vesk_frame_display, the_user_interface_font_grows_with_its_size_class)
{
    // The classes 1, 2 and 3 give 9, 10 and 11 points. A number outside them, here 0, gets the 11
    // points of the largest.
    const struct {
        int size_class;
        int points;
    } cases[] = {{1, 9}, {2, 10}, {3, 11}, {0, 11}};
    for (const auto& c : cases) {
        const wxFont font = Vesk_frame::get_os_specific_font(c.size_class, wxFONTWEIGHT_BOLD);
        EXPECT_EQ(font.GetPointSize(), c.points) << c.size_class;
        EXPECT_EQ(font.GetWeight(), wxFONTWEIGHT_BOLD);
        EXPECT_EQ(font.GetStyle(), wxFONTSTYLE_NORMAL);
        EXPECT_FALSE(font.GetUnderlined());
    }
}

} // namespace

namespace {

TEST_F(Vesk_frame_display, documents_without_a_viewer_give_logged_warnings_only)
{
    const struct {
        const char* path;
        int number;
        std::string text;
    } cases[] = {
        {"/doc/no_extension", 16, "Can not determine the extension of file '/doc/no_extension'"},
        {"/doc/file.zzqqxx", 13, "Can not determine the file type for extension '.zzqqxx'"},
    };
    for (const auto& c : cases) {
        // A new capture for each row, so a warning of the row before cannot satisfy this one.
        QV::LOG::TESTING::Log_capture log(0xFFF);
        frame->launch_external_viewer(c.path);
        bool found = false;
        // Number and text have to be found on the same line. Other messages may be logged around
        // it, so all captured lines are searched.
        for (const QV::LOG::TESTING::Log_line& line : log.snapshot())
            found = found || (line.number == c.number && line.text.find(c.text) != std::string::npos);
        EXPECT_TRUE(found) << c.path;
        EXPECT_TRUE(prompts->shown.empty());
    }
}

TEST_F(Vesk_frame_display, the_toolbox_commands_reach_the_project_the_canvas_and_the_undo_history)
{
    QV::VUNDO::Undo_mgr::instance()->set_enabled(true);
    std::ofstream(dir + "/two.xkvd") << TWO_NODES;
    ASSERT_TRUE(frame->open_file(dir + "/two.xkvd"));
    QV::VUNDO::Undo_mgr::instance()->begin();
    // The prompts are handed over as a function, so the host asks for them when it needs them. The
    // null is the shader library: this host works with the project's classes alone.
    Toolbox_host host(frame, [this] { return prompts; }, frame->peek_project(), nullptr,
                      frame->peek_graph_view()->peek_canvas());
    EXPECT_FALSE(host.has_library_manager());
    // Points into the project's library, so it is good until an undo replaces that library; it is
    // looked up again further down.
    const QV::COMPILER::Graph_node_class* pack = host.find_project_class("Pack");
    ASSERT_TRUE(pack);
    EXPECT_FALSE(host.find_project_class("Nope"));
    wxSize size;
    ASSERT_TRUE(host.get_graph_view_size(size));
    EXPECT_GT(size.x, 100);
    EXPECT_GT(size.y, 100);

    // A double-click's node lands on the canvas as one undo step.
    host.create_node_from_library(pack, size.x / 2, size.y / 2);
    EXPECT_EQ(node_names(*frame).size(), 3u);
    EXPECT_TRUE(QV::VUNDO::Undo_mgr::instance()->is_dirty());
    frame->run_menu_command("edit-undo");
    EXPECT_EQ(node_names(*frame), (std::vector<std::string>{"a", "b"}));

    // Questions and errors go to the window's prompts; only yes is yes.
    prompts->answers = {wxID_YES, wxID_NO};
    EXPECT_TRUE(host.ask_user("Ask", "Remove?", true));
    EXPECT_FALSE(host.ask_user("Ask", "Remove?", true));
    EXPECT_FALSE(host.ask_user("Ask", "Remove?", true));
    host.show_error("Toolbox", "No such shader.");
    // Three questions and one error make four entries, the error last at index 3.
    ASSERT_EQ(prompts->shown.size(), 4u);
    EXPECT_EQ(prompts->shown[0], "Ask: Remove?");
    EXPECT_EQ(prompts->shown[3], "Toolbox: No such shader.");

    // Changes between the begin and the end of a step undo at once. The undo put another
    // library in place, with its own classes.
    pack = host.find_project_class("Pack");
    ASSERT_TRUE(pack);
    // Without the begin and the end each created node would be a step of its own, as the single
    // one above was. Here one undo takes both away, from four nodes back to two.
    host.begin_undo_step("remove");
    host.create_node_from_library(pack, 10, 10);
    host.create_node_from_library(pack, 40, 40);
    host.end_undo_step();
    EXPECT_EQ(node_names(*frame).size(), 4u);
    frame->run_menu_command("edit-undo");
    EXPECT_EQ(node_names(*frame), (std::vector<std::string>{"a", "b"}));
    QV::VUNDO::Undo_mgr::instance()->set_enabled(false);
}

// Answers the list confirmations from a list, records them, and stands in for the modal
// code editor.
class Scripted_toolbox_host : public Toolbox_host {
public:
    using Toolbox_host::Toolbox_host;
    // Joins all parts into one text with bars between them and each item in brackets, so that a
    // test compares a single string. The items are left as they are.
    bool ask_user_custom(const std::string& caption, const std::string& upper, const std::string& lower,
                         std::vector<std::string>& items, bool remember) override
    {
        std::string list;
        for (const std::string& item : items)
            list += "[" + item + "]";
        asked.push_back(caption + "|" + upper + "|" + lower + "|" + list + (remember ? "|remember" : ""));
        return answer;
    }
    // Replaces the modal loop: notes the title and whether the host says that the editor is open,
    // then resizes the window as a user might, so the test can see the size again afterwards.
    int run_code_editor(QV::VGRAPH::Code_editor_window& editor) override
    {
        titles.push_back(editor.GetTitle().utf8_string());
        open_while_shown.push_back(code_editor_open());
        editor.SetSize(70, 60, 1000, 900);
        return editor_result;
    }
    // An empty list plays the chooser that was cancelled.
    bool choose_shader_files(std::vector<std::string>& files) override
    {
        files = chosen;
        return !chosen.empty();
    }

    bool answer = true;
    // What the editor is said to end with. The default 0 leads to a reload in the editor test,
    // wxID_CANCEL does not.
    int editor_result = 0;
    std::vector<std::string> chosen;
    std::vector<std::string> asked;
    std::vector<std::string> titles;
    std::vector<bool> open_while_shown;
};

TEST_F(Vesk_frame_display, removing_a_class_from_the_project_is_one_undo_step)
{
    QV::VUNDO::Undo_mgr::instance()->set_enabled(true);
    std::ofstream(dir + "/two.xkvd") << TWO_NODES;
    ASSERT_TRUE(frame->open_file(dir + "/two.xkvd"));
    QV::VUNDO::Undo_mgr::instance()->begin();
    Scripted_toolbox_host host(frame, [this] { return prompts; }, frame->peek_project(), nullptr,
                               frame->peek_graph_view()->peek_canvas());
    // Refused first: the host has to ask before it changes anything, so both nodes are still
    // there.
    host.answer = false;
    EXPECT_FALSE(host.remove_nodes_from_project({"Pack"}));
    EXPECT_EQ(node_names(*frame), (std::vector<std::string>{"a", "b"}));

    host.answer = true;
    EXPECT_TRUE(host.remove_nodes_from_project({"Pack"}));
    // The refused question was recorded too, so the accepted one is the second. It names the nodes
    // that will go and not the class.
    ASSERT_EQ(host.asked.size(), 2u);
    EXPECT_EQ(host.asked[1],
              "zelvan vesk|The following node(s) will be removed from project workspace:|Do you want to continue?|[a][b]");
    EXPECT_TRUE(node_names(*frame).empty());
    EXPECT_FALSE(frame->peek_project()->find_node_class("Pack"));
    // Removing the class also took its two nodes. One undo has to bring all of it back, as the
    // nodes cannot stand without their class.
    frame->run_menu_command("edit-undo");
    EXPECT_EQ(node_names(*frame), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(frame->peek_project()->find_node_class("Pack"));
    QV::VUNDO::Undo_mgr::instance()->set_enabled(false);
}

TEST_F(Vesk_frame_display, the_panel_searches_the_open_project)
{
    std::ofstream(dir + "/two.xkvd") << TWO_NODES;
    ASSERT_TRUE(frame->open_file(dir + "/two.xkvd"));
    QV::VEXPLORE::Vexplore_treeview_panel* panel = frame->peek_treeview_panel();
    ASSERT_TRUE(panel);
    panel->search_project_shaders();
    // The list is read after some events were handled, which gives the panel time to fill it.
    T::pump_events(5);
    QV::VEXPLORE::Vexplore_simple_list_view* list = panel->peek_list_view_ref();
    std::vector<std::string> rows;
    for (long row = 0; row < list->GetItemCount(); ++row)
        rows.push_back(list->GetItemText(row).utf8_string());
    EXPECT_NE(std::find(rows.begin(), rows.end(), "Pack"), rows.end()) << rows.size();

    // Built without a shader library. "Pack" then appears in the view of the project but not
    // through has_node_class, which shows that the two sources are kept apart.
    Toolbox_sources sources(nullptr, frame->peek_project());
    EXPECT_EQ(sources.project_view()->get_ambrel_class_names(), std::vector<std::string>{"Pack"});
    EXPECT_TRUE(sources.project_view()->get_korvid_classes().empty());
    EXPECT_TRUE(sources.get_kvd_class_names().empty());
    EXPECT_FALSE(sources.has_node_class("Pack"));
}

TEST_F(Vesk_frame_display, the_built_in_editor_reopens_where_it_closed_and_a_save_reloads)
{
    const std::string file = dir + "/edited.kvd";
    std::ofstream(file) << "shader edited() {}\n";
    Scripted_toolbox_host host(frame, [this] { return prompts; }, frame->peek_project(), nullptr,
                               frame->peek_graph_view()->peek_canvas());
    int reloads = 0;
    // Counts the reloads the host asks for, in place of a real one.
    host.set_reload([&reloads] { ++reloads; });
    // The place and size used before any editor was closed.
    EXPECT_EQ(host.get_editor_rect(), wxRect(50, 40, 800, 700));
    EXPECT_FALSE(host.code_editor_open());
    host.launch_internal_editor(file);
    EXPECT_EQ(reloads, 1);
    // The canvas's own reload waits while the editor is shown; the one after Ok remains.
    EXPECT_EQ(host.open_while_shown, std::vector<bool>{true});
    EXPECT_FALSE(host.code_editor_open());
    ASSERT_EQ(host.titles.size(), 1u);
    EXPECT_EQ(host.titles[0], "Vesk Code Editor:  " + file);
    // The size given to the window while it was shown. It is read from the closing editor, so the
    // next one opens with it.
    EXPECT_EQ(host.get_editor_rect().GetSize(), wxSize(1000, 900));
    // Cancel leaves the count at 1: nothing was saved, so there is nothing to load again.
    host.editor_result = wxID_CANCEL;
    host.launch_internal_editor(file);
    EXPECT_EQ(reloads, 1);

    // Without a shader library no file is chosen or added.
    std::vector<std::string> added, known;
    // A file is offered, yet the result is 0, so it is the missing library and not a cancelled
    // chooser that stops the call.
    host.chosen = {file};
    EXPECT_EQ(host.add_shaders_with_file_chooser(added, known), 0);
    EXPECT_FALSE(host.remove_library_class("edited"));
}

// Finds the project's classes as the shader library would.
class Project_classes : public QV::COMPILER::Graph_library_manager {
public:
    explicit Project_classes(const Project* project) : m_project(project) {}
    // Knows one name, "Library_pack", and answers it with the project's class "Pack". It gives
    // null for "Pack" itself, so a drop of that name has to be found in the project. The class is
    // looked up on each call, so it is current after an undo.
    QV::COMPILER::Graph_node_class* find_node_class(const std::string& name) const override
    {
        return name == "Library_pack" ? m_project->find_node_class("Pack") : nullptr;
    }
    bool has_intrinsics() const override { return false; }
    std::vector<std::string> source_files() const override { return {}; }

private:
    // Not owned; the project has to outlive this object.
    const Project* m_project;
};

TEST_F(Vesk_frame_display, toolbox_entries_dropped_on_the_canvas_become_nodes_in_one_step)
{
    QV::VUNDO::Undo_mgr::instance()->set_enabled(true);
    std::ofstream(dir + "/two.xkvd") << TWO_NODES;
    ASSERT_TRUE(frame->open_file(dir + "/two.xkvd"));
    QV::VUNDO::Undo_mgr::instance()->begin();
    QV::VGRAPH::Graph_view* canvas = frame->peek_graph_view()->peek_canvas();
    wxWindow* window = canvas->get_graphics_window()->get_window();
    // The window takes drops.
    EXPECT_TRUE(dynamic_cast<QV::VTOOL::Graph_view_drop_target*>(window->GetDropTarget()));

    Project_classes library(frame->peek_project());
    Canvas_drop_host host(canvas, &library);
    // Points are in pixels of the canvas window. Zero is the first row and the height is one past
    // the last, so a point at exactly the height is outside, as is a negative one.
    EXPECT_TRUE(host.can_create_node_from_library(5, 5));
    EXPECT_FALSE(host.can_create_node_from_library(-1, 5));
    EXPECT_FALSE(host.can_create_node_from_library(5, window->GetClientSize().y));
    QV::VTOOL::Graph_view_drop_target target(&host);
    // One entry for each way a name can turn out: known to the library, known to the project
    // alone, and known to neither.
    std::vector<QV::VEXPLORE::Vexplore_shader_view_pathinfo> records(3);
    records[0].set_path_by_string("/root/mine/Library_pack", "/");
    records[1].set_path_by_string("/root/mine/Pack", "/");
    records[2].set_path_by_string("/root/mine/Nope", "/");
    for (auto& record : records)
        record.set_nodetype_id("node_class");
    std::string text;
    QV::VEXPLORE::serialize_pathinfo_vector(records, text);
    {
        QV::VEXPLORE::Vexplore_dnd_own_drag own(text);
        target.peek_vexplore_data()->set_text_data(text);
        QV::LOG::TESTING::Log_capture log(0xFFF);
        // The drop counts as a copy although one of its three entries makes no node; that one is
        // told in the log and does not hold up the others.
        EXPECT_EQ(target.process_vexplore_dnd_data_object(60, 50, wxDragCopy), wxDragCopy);
        EXPECT_TRUE(log.contains("Can not instantiate a node [Nope]"));
    }
    // The library's class, then the project's own, both at the drop point.
    EXPECT_EQ(node_names(*frame).size(), 4u);
    // Two nodes were added to the two that were there. One undo leads from four back to two, so
    // the whole drop is one step.
    frame->run_menu_command("edit-undo");
    EXPECT_EQ(node_names(*frame), (std::vector<std::string>{"a", "b"}));
    QV::VUNDO::Undo_mgr::instance()->set_enabled(false);
}

// A shader library of two packaged graphs of its own.
class Two_packs : public QV::COMPILER::Graph_library_manager {
public:
    // The classes belong to the library member, so they live exactly as long as this object;
    // find_node_class hands out plain pointers into it.
    Two_packs()
    {
        for (const char* name : {"Blend_pack", "Color_pack"})
            library.add_class(std::unique_ptr<QV::COMPILER::Graph_node_class>(new QV::COMPILER::Ambrel_node_class(name, true)));
    }
    QV::COMPILER::Graph_node_class* find_node_class(const std::string& name) const override
    {
        return library.lookup_class(name);
    }
    bool has_intrinsics() const override { return false; }
    std::vector<std::string> source_files() const override { return {}; }

    QV::COMPILER::Graph_library library;
};

TEST_F(Vesk_frame_display, nodes_of_two_library_classes_stand_side_by_side)
{
    QV::VUNDO::Undo_mgr::instance()->set_enabled(true);
    QV::VUNDO::Undo_mgr::instance()->begin();
    Two_packs packs;
    Toolbox_host host(frame, [this] { return prompts; }, frame->peek_project(), nullptr,
                      frame->peek_graph_view()->peek_canvas());
    // Each node is named after its class with a number behind it, so the first of each gets _1
    // although both come from the same library.
    host.create_node_from_library(packs.find_node_class("Blend_pack"), 200, 200);
    host.create_node_from_library(packs.find_node_class("Color_pack"), 230, 230);
    EXPECT_EQ(node_names(*frame), (std::vector<std::string>{"Blend_pack_1", "Color_pack_1"}));
    // Thirty pixels apart on the screen are apart in the graph too, whatever the zoom.
    const QV::VGRAPH::Graph_node_ui* blend =
        QV::VGRAPH::Graph_node_ui::from(frame->peek_project()->find_node("Blend_pack_1"));
    const QV::VGRAPH::Graph_node_ui* color =
        QV::VGRAPH::Graph_node_ui::from(frame->peek_project()->find_node("Color_pack_1"));
    // Both coordinates are compared, since two nodes placed on the same line or column would
    // overlap in part.
    EXPECT_NE(blend->position[0], color->position[0]);
    EXPECT_NE(blend->position[1], color->position[1]);
    // Takes back the second node alone. The two were created outside a common step, so each has
    // its own place in the history.
    frame->run_menu_command("edit-undo");
    EXPECT_EQ(node_names(*frame), (std::vector<std::string>{"Blend_pack_1"}));
    QV::VUNDO::Undo_mgr::instance()->set_enabled(false);
}

// A palette view that counts the requests to add shader files.
class Counting_tool_view : public wxPanel, public Api_tool_view {
public:
    // Counts into a variable of the test, because the view itself belongs to its parent window and
    // the test keeps no pointer to it.
    Counting_tool_view(wxWindow* parent, int& requests) : wxPanel(parent, wxID_ANY), m_requests(requests) {}
    wxWindow* get_window() override { return this; }
    QV::COMPILER::Graph_library_manager* get_library_manager() override { return nullptr; }
    void set_library_manager(QV::COMPILER::Graph_library_manager*) override {}
    void populate_from_graph_lib() override {}
    void add_shader() override { ++m_requests; }

private:
    int& m_requests;
};

TEST_F(Vesk_frame_display, add_shaders_asks_the_palette_toolbox)
{
    int requests = 0;
    QV::VESKGUI::Editor_views views;
    // The frame calls this when it builds the toolbox pane and passes the pane as parent. By the
    // rules of wxWidgets the parent deletes the view, so the plain new needs no delete here.
    views.tool = [&requests](int, wxWindow* parent) { return new Counting_tool_view(parent, requests); };
    make_frame(views);
    frame->run_menu_command("file-addshader");
    EXPECT_EQ(requests, 1);
    EXPECT_TRUE(prompts->shown.empty());
}

// A palette view that counts its fills from the library.
class Filling_tool_view : public wxPanel, public Api_tool_view {
public:
    Filling_tool_view(wxWindow* parent, int& fills) : wxPanel(parent, wxID_ANY), m_fills(fills) {}
    wxWindow* get_window() override { return this; }
    QV::COMPILER::Graph_library_manager* get_library_manager() override { return nullptr; }
    void set_library_manager(QV::COMPILER::Graph_library_manager*) override {}
    // Filling may be costly for a real palette, so the count shows how often the frame asks for
    // it.
    void populate_from_graph_lib() override { ++m_fills; }
    void add_shader() override {}

private:
    int& m_fills;
};

TEST_F(Vesk_frame_display, the_palette_view_is_filled_once_when_its_pane_first_shows)
{
    for (const bool shown : {false, true}) {
        SCOPED_TRACE(shown);
        // Stored before the frame is made, because the frame decides while it is built whether the
        // pane is shown.
        store("show_toolbox", shown ? "1" : "0");
        int fills = 0;
        QV::VESKGUI::Editor_views views;
        views.tool = [&fills](int, wxWindow* parent) { return new Filling_tool_view(parent, fills); };
        make_frame(views);
        // A pane shown from the start is filled as it is built; a hidden one waits.
        EXPECT_EQ(fills, shown ? 1 : 0);
        // Starting hidden, the three toggles show, hide and show the pane, and the first one fills
        // it: 0, then 1, then still 1. Starting shown, they hide, show and hide it, and the count
        // stays at 1 throughout.
        frame->view_toggle_toolbox_gui();
        EXPECT_EQ(fills, 1);
        frame->view_toggle_toolbox_gui();
        frame->view_toggle_toolbox_gui();
        EXPECT_EQ(fills, 1);
    }
}

// An exporter that only notes that it ran.
class Noting_exporter : public QV::VSDK::IExporter {
public:
    // The exporter is a local variable of the test, so the counting is switched off: release must
    // not delete it.
    int reference() override { return 1; }
    void release() override {}
    QV::VSDK::Interface* get_interface(int) override { return nullptr; }
    QV::VSDK::Interface* get_interface_target() override { return this; }
    // Counts the call before it looks at the view, so a run is noted even when it reports failure.
    // It succeeds with exactly one selected node.
    bool export_shader(QV::VSDK::IVesk*, QV::VSDK::IGraph_view* view) override
    {
        ++exports;
        return view && view->get_selected_node_count() == 1;
    }
    int create_ui(unsigned long long, int, QV::VSDK::IGraph_view*) override { return 0; }
    bool remove_ui(QV::VSDK::IGraph_view*, bool) override { return true; }
    void set_ui_size(int, int) override {}
    unsigned get_num_settings() override { return 0; }
    const char* get_setting_name(unsigned) override { return nullptr; }
    const char* get_setting_default(unsigned) override { return nullptr; }
    const char* get_setting_value(unsigned) override { return nullptr; }
    void set_setting_value(unsigned, const char*) override {}
    const char* get_name() const override { return "Noting"; }
    int exports = 0;
};

// Whether the window's accelerators take the Up key, which toggles the animation.
bool up_is_taken(wxFrame* window)
{
    wxKeyEvent up(wxEVT_KEY_DOWN);
    up.m_keyCode = WXK_UP;
    const wxAcceleratorTable* table = window->GetAcceleratorTable();
    return table && table->IsOk() && table->GetCommand(up) != -1;
}

TEST_F(Vesk_frame_display, a_text_field_with_the_focus_takes_the_keys_the_menus_bind_alone)
{
    // The menus as the editor module gives the window its dispatcher.
    Veskgui_gui_actions::register_settings(*QV::VSETTINGS::Settings::instance());
    std::unique_ptr<Veskgui_gui_actions> actions(new Veskgui_gui_actions(*QV::VSETTINGS::Settings::instance()));
    // Ownership goes to the frame two lines below, so a plain pointer is kept for the call to
    // initialize.
    Veskgui_gui_actions* dispatcher = actions.get();
    frame->adopt_gui_actions(std::move(actions));
    // The resource file does not exist, and initialize is still expected to succeed, so the menus
    // need no file of the user's.
    ASSERT_TRUE(dispatcher->initialize(frame, dir + "/no_such_resource.vres"));
    frame->menus_built();
    frame->SetMenuBar(frame->get_menu_bar());
    ASSERT_TRUE(up_is_taken(frame));
    wxTextCtrl* field = new wxTextCtrl(frame, wxID_ANY, "0.5");
    wxButton* button = new wxButton(frame, wxID_ANY, "other");
    frame->Raise();
    field->SetFocus();
    // Some displays never give a window the focus. The rest would then say nothing about the
    // frame, so the test is skipped and does not fail.
    if (!T::pump_until([&] { return wxWindow::FindFocus() == field; }, 3000))
        GTEST_SKIP() << "the display gives the window no focus";
    // The keys are given up in reaction to the focus event, so the change is awaited. As long as
    // the field has the focus, Up belongs to it and must not start the animation.
    EXPECT_TRUE(T::pump_until([&] { return !up_is_taken(frame); }, 3000));
    button->SetFocus();
    EXPECT_TRUE(T::pump_until([&] { return up_is_taken(frame); }, 3000));
    // A field that takes no typing leaves the keys with the menus.
    field->SetEditable(false);
    field->SetFocus();
    // No change is expected this time, so there is nothing to wait for: the focus is awaited, some
    // more events are handled, and then the key must still be with the menus.
    T::pump_until([&] { return wxWindow::FindFocus() == field; }, 3000);
    T::pump_events(30);
    EXPECT_TRUE(up_is_taken(frame));
    field->Destroy();
    button->Destroy();
}

// Keeps what the frame warns of where the test reads it after the frame has gone.
struct Keeping_prompts : Scripted_prompts {
    // Holds a reference to the test's own list, which has to outlive the frame. The frame deletes
    // its prompts with itself, so entries kept inside them could no longer be read.
    explicit Keeping_prompts(std::vector<std::string>& kept) : out(kept) {}
    // Stored without the "warning: " the base class puts in front.
    void warn(wxWindow*, const std::string& text) override { out.push_back(text); }
    std::vector<std::string>& out;
};

TEST_F(Vesk_frame_display, the_toolbox_and_its_tree_that_cannot_be_written_at_close_are_told)
{
    std::vector<std::string> shown;
    frame->set_prompts(std::unique_ptr<Frame_prompts>(new Keeping_prompts(shown)));
    // Setting new prompts ends the life of the scripted ones, so the fixture's pointer to them is
    // given up.
    prompts = nullptr;
    // A plain file where the user folder was: nothing can be written into it.
    ASSERT_EQ(std::system(("rm -rf '" + dir + "' && touch '" + dir + "'").c_str()), 0);
    QV::VUNDO::Undo_mgr::instance()->set_clean();
    frame->Destroy();
    frame = nullptr;
    // The window is deleted while these events are handled, and its last writes and their warnings
    // happen then. The folder may be put back only afterwards.
    T::pump_events(30);
    // Puts a folder back under the name the fixture still holds, which TearDown removes.
    ASSERT_EQ(std::system(("rm -f '" + dir + "' && mkdir '" + dir + "'").c_str()), 0);
    std::string all;
    for (const std::string& text : shown)
        all += text + "\n--\n";
    // Each of the two files has to be told with its own full message. The texts are joined first,
    // so it does not matter in which order or how many warnings they came.
    for (const char* name : {"/vesk_treeview.tvx", "/user_toolbox.tbx"})
        EXPECT_NE(all.find("Could not write file '" + dir + name +
                           "'\nNot a directory; the file on the disk is as it was.\nCheck disk space and "
                           "permissions."),
                  std::string::npos)
            << name << "\n" << all;
}

TEST_F(Vesk_frame_display, a_window_its_factory_makes_reads_the_toolbox_the_command_line_names)
{
    // The factory reads the start-up toolbox on a thread of its own while the window is made.
    const auto toolbox = [] {
        auto* library = static_cast<Veskgui_library_manager*>(mod_veskgui->peek_kvd_library_manager());
        return library ? library->get_toolbox() : nullptr;
    };
    ASSERT_TRUE(toolbox());
    make_frame(QV::VESKGUI::Editor_views(), Made::BY_FACTORY);
    ASSERT_TRUE(toolbox());
    // With no name on the command line the toolbox is the user folder's default file, and it holds
    // a standard palette but not the one added below.
    EXPECT_EQ(toolbox()->get_file_path(), dir + "/user_toolbox.tbx");
    EXPECT_TRUE(toolbox()->find_palette("commonly used"));
    EXPECT_FALSE(toolbox()->find_palette("only in mine"));

    // The new palette goes into mine.tbx by way of the toolbox's own text, so it marks that file:
    // a window that finds it must have read that one.
    toolbox()->add_palette("only in mine");
    std::ofstream(dir + "/mine.tbx") << static_cast<Veskgui_library_manager*>(mod_veskgui->peek_kvd_library_manager())
                                            ->get_toolbox_string();
    // The argument names the tree view's file. The toolbox is expected under the same name with
    // the extension tbx, in the user folder, so "mine.tvx" leads to mine.tbx there.
    mod_veskgui->add_command_line_arg("mine.tvx");
    make_frame(QV::VESKGUI::Editor_views(), Made::BY_FACTORY);
    ASSERT_TRUE(toolbox());
    EXPECT_EQ(toolbox()->get_file_path(), dir + "/mine.tbx");
    EXPECT_TRUE(toolbox()->find_palette("only in mine"));
    EXPECT_EQ(mod_veskgui->treeview_file(), "mine.tvx");
}

TEST_F(Vesk_frame_display, export_wants_exactly_one_selected_node)
{
    std::ofstream(dir + "/two.xkvd") << TWO_NODES;
    ASSERT_TRUE(frame->open_file(dir + "/two.xkvd"));
    prompts->shown.clear();
    // No exporter is registered yet, and this is told before the selection is looked at: nothing
    // is selected either, but the message speaks of the exporter.
    frame->run_menu_command("file-newexport");
    EXPECT_EQ(prompts->shown, std::vector<std::string>{"warning: No exporter found. Please check the exporter "
                                                       "plugin.\nThe Log window (View--Log Window) gives more "
                                                       "information."});
    Noting_exporter exporter;
    // The manager keeps a pointer to this local object, so it has to let go of it before the test
    // returns.
    Export_mgr::instance()->add_exporter(&exporter);
    QV::COMPILER::Graph_node* b = frame->peek_project()->get_graph_lib()->nodes()[1].get();
    const struct {
        const char* name;
        int select;
        std::vector<std::string> shown;
    } table[] = {
        {"none", 0, {"warning: Please select one Korvid node to export"}},
        {"both", 2, {"warning: Please select only one Korvid node to export"}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        prompts->shown.clear();
        frame->clear_node_selection();
        if (row.select == 2)
            frame->run_menu_command("edit-selectall");
        // Makes sure that the selection is what the row says, so a wrong message is not blamed on
        // the export command.
        ASSERT_EQ(frame->get_selected_node_count(), row.select);
        frame->run_menu_command("file-newexport");
        EXPECT_EQ(prompts->shown, row.shown);
    }
    // One node: the export dialog comes up, and its OK runs the exporter.
    prompts->shown.clear();
    frame->clear_node_selection();
    frame->select_node(b);
    bool seen = false;
    // The command returns only when its modal dialog is closed, so the closing has to come from
    // inside: the dialog's own event loop still delivers timer events.
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        // Each tick searches the open windows. Until the dialog is modal there is nothing to end
        // and the next tick tries again; once it was seen, later ticks leave all windows alone.
        for (wxWindow* window : wxTopLevelWindows) {
            wxDialog* dialog = dynamic_cast<wxDialog*>(window);
            if (!seen && dialog && dialog->IsModal() && dialog->GetTitle() == "Export options") {
                seen = true;
                dialog->EndModal(wxID_OK);
                return;
            }
        }
    });
    timer.Start(50);
    frame->run_menu_command("file-newexport");
    // Stopped as soon as the command is back, so no tick touches the local variables after this
    // point.
    timer.Stop();
    EXPECT_TRUE(seen);
    // The exporter ran once for the one OK, and no message was shown beside the dialog.
    EXPECT_EQ(exporter.exports, 1);
    EXPECT_TRUE(prompts->shown.empty());
    // Takes the exporter out of the shared manager while the object still exists.
    Export_mgr::instance()->release_exporters();
}

} // namespace
