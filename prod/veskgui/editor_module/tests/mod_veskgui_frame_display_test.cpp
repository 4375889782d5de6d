// The editor module with a main window: made once through the program's factory, given its
// menus, and its drawing surfaces only for OpenGL.
#include "prod/veskgui/editor_module/app_frame.h"
#include "prod/veskgui/editor_module/mod_veskgui.h"

#include "prod/veskgui/gwindow/ogl_graphics_window.h"
#include "preview/shared/vsettings/vsettings.h"
#include "prod/veskgui/vwxhelper/widgets/testing/wx_test_support.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/menu.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace QV::VESKGUI;
namespace T = QV::VWXHELPER::TESTING;

// Takes the place of the editor's main window and notes in calls, in order, what the module asks
// of it. The module gets a plain pointer; the fixture's unique_ptr is the owner.
class Recording_frame : public App_frame {
public:
    Recording_frame() : window(new wxFrame(nullptr, wxID_ANY, "module frame")), bar(new wxMenuBar()) {}
    // The actions go first, then the drawing surface, and the window last. The surface's canvas
    // was made as a child of the window, and wx deletes children with their parent, so the surface
    // has to be gone before that happens.
    ~Recording_frame() override
    {
        actions.reset();
        surface.reset();
        window->Destroy();
    }
    void initialize_before_show_window() override { calls.push_back("before"); }
    void initialize_after_show_window() override
    {
        // Tells whether the window was already visible when the module made this call; the first
        // test expects "after shown".
        calls.push_back(window->IsShown() ? "after shown" : "after");
        // The graphics check that follows reads the current GL context, as the editor's canvas
        // makes it.
        surface.reset(mod_veskgui->create_graphics_window(1, window));
        wxWindow* canvas = surface->get_window();
        // A GL context can be made current only on a canvas that is shown, so events are pumped
        // until the canvas is on screen, and the surface is initialized after that.
        T::pump_until([canvas] { return canvas->IsShownOnScreen(); }, 3000);
        surface->initialize();
    }
    void refresh() override { calls.push_back("refresh"); }
    void adopt_gui_actions(std::unique_ptr<Veskgui_gui_actions> a) override { actions = std::move(a); }
    Veskgui_gui_actions* peek_gui_actions() override { return actions.get(); }
    wxFrame* get_window() override { return window; }
    wxMenuBar* get_menu_bar() override { return bar; }
    void run_menu_command(const std::string& id) override { calls.push_back(id); }
    void view_logwindow_gui(bool show) override { calls.push_back(show ? "log shown" : "log hidden"); }

    wxFrame* window;
    wxMenuBar* bar;
    std::unique_ptr<Veskgui_gui_actions> actions;
    std::unique_ptr<Ogl_graphics_window> surface;
    std::vector<std::string> calls;
};

// Gives each test a user data folder of its own under /tmp and a new module. The frame stays null
// until a test's factory makes one.
class Module_frame_display : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(T::ensure_wx_app());
        // mkdtemp writes the final name over the X's, so the pattern has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/module_frame_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        ::setenv("QV_VESK_USER_DATA", dir.c_str(), 1);
        Mod_veskgui::init();
        // The graphics check's warning box would wait for a person.
        QV::VSETTINGS::Settings::instance()->peek_dict().insert(Mod_veskgui::m_startup_warnings_setting,
                                                                 QV::CONT::Dictionary_value(std::string("0")));
    }
    void TearDown() override
    {
        // gtest runs TearDown even when an assertion has ended SetUp early, so there may be no
        // module here. The module hears that the frame is going before the frame is deleted, so
        // that it holds no pointer to a dead object.
        if (mod_veskgui)
            mod_veskgui->app_frame_destroyed(frame.get());
        frame.reset();
        // wxFrame::Destroy only queues the deletion of the window; pumping events gives wx the
        // chance to carry it out before the module is taken down.
        T::pump_events(30);
        Mod_veskgui::exit();
        ::unsetenv("QV_VESK_USER_DATA");
        std::system(("rm -rf '" + dir + "'").c_str());
    }

    std::string dir;
    std::unique_ptr<Recording_frame> frame;
};

TEST_F(Module_frame_display, the_frame_is_made_once_shown_and_given_its_menus)
{
    // No factory has been set yet, so there is nothing to make a frame with and the answer is
    // null.
    EXPECT_EQ(mod_veskgui->create_app_frame(), nullptr);

    int made = 0;
    // The frame is handed the views the module was given.
    int tool_views = 0;
    Editor_views views;
    // Counts its calls and makes no view. The factory below calls it once, which shows that the
    // views handed to set_views are the ones the factory receives.
    views.tool = [&tool_views](int, wxWindow*) -> Api_tool_view* {
        ++tool_views;
        return nullptr;
    };
    mod_veskgui->set_views(views);
    mod_veskgui->set_graphics_api(Mod_veskgui::GRAPHICS_API_OPENGL);
    mod_veskgui->set_app_frame_factory(
        [this, &made](const wxPoint&, const wxSize&, const Editor_views& given) -> App_frame* {
            ++made;
            if (given.tool)
                given.tool(0, nullptr);
            frame.reset(new Recording_frame());
            return frame.get();
        });
    App_frame* created = mod_veskgui->create_app_frame();
    ASSERT_EQ(created, frame.get());
    // Asking again hands back the same frame without running the factory a second time, so made
    // stays at 1.
    EXPECT_EQ(mod_veskgui->create_app_frame(), created);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(tool_views, 1);
    EXPECT_EQ(mod_veskgui->get_app_frame(), created);
    ASSERT_NE(mod_veskgui->peek_veskgui_gui_actions(), nullptr);
    EXPECT_EQ(frame->window->GetMenuBar(), frame->bar);
    EXPECT_EQ(frame->bar->GetMenuCount(), 5u);
    // "show_log_window" is false after a first start.
    EXPECT_EQ(frame->calls, (std::vector<std::string>{"before", "after shown", "log hidden"}));

    mod_veskgui->refresh_app_frame();
    EXPECT_EQ(frame->calls.back(), "refresh");
    mod_veskgui->app_frame_destroyed(created);
    // The module has let go of the frame and of its actions, although the frame object itself
    // still lives in the fixture.
    EXPECT_EQ(mod_veskgui->get_app_frame(), nullptr);
    EXPECT_EQ(mod_veskgui->peek_veskgui_gui_actions(), nullptr);
    // Without a dispatcher the accelerators are left alone.
    mod_veskgui->disable_accelerators();
    mod_veskgui->enable_accelerators();
}

// The start-up script named on the command line runs once the frame is up; a failing one is
// reported in the log.
TEST_F(Module_frame_display, the_start_up_script_runs_once_the_frame_is_up)
{
    const std::string script = dir + "/start.gsc";
    {
        std::ofstream out(script);
        out << "# gscript 1\nsystem_command \"touch " << dir << "/ran\";\n"
            << "set_option \"app\" \"vesk::test::started\" \"yes\";\nbogus;\n";
    }
    QV::CONT::Dictionary& values = QV::VSETTINGS::Settings::instance()->peek_dict();
    values.insert("veskinternal::io::initial_gscript", QV::CONT::Dictionary_value(script));
    mod_veskgui->set_graphics_api(Mod_veskgui::GRAPHICS_API_OPENGL);
    mod_veskgui->set_app_frame_factory([this](const wxPoint&, const wxSize&, const Editor_views&) -> App_frame* {
        frame.reset(new Recording_frame());
        return frame.get();
    });
    ASSERT_NE(mod_veskgui->create_app_frame(), nullptr);
    // The dictionary is shared by the whole process, so the script is taken out again before
    // another test creates a frame and runs it.
    values.insert("veskinternal::io::initial_gscript", QV::CONT::Dictionary_value(std::string()));
    EXPECT_EQ(::access((dir + "/ran").c_str(), F_OK), 0);
    EXPECT_EQ(values.get<std::string>("vesk::test::started", ""), "yes");
    ASSERT_NE(mod_veskgui->peek_veskgui_gui_actions(), nullptr);
    EXPECT_EQ(mod_veskgui->peek_veskgui_gui_actions()->i_get_last_error(),
              "error: at line 4\nError type: Unknown command [bogus]\n\n");
}

TEST_F(Module_frame_display, drawing_surfaces_exist_for_opengl_only)
{
    wxFrame* parent = new wxFrame(nullptr, wxID_ANY, "surface parent");
    // No graphics API has been chosen at this point, so no surface is made.
    EXPECT_EQ(mod_veskgui->create_graphics_window(1, parent), nullptr);
    mod_veskgui->set_graphics_api(Mod_veskgui::GRAPHICS_API_OPENGL);
    std::unique_ptr<Ogl_graphics_window> surface(mod_veskgui->create_graphics_window(1, parent));
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->get_window()->GetParent(), parent);
    surface.reset();
    parent->Destroy();
}

} // namespace
