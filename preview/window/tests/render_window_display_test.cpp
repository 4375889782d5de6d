// The render window on a real display: its menu of plug-in renderers, the renderer it starts
// with, switching, resizing and closing.
#include "preview/module/mod_vrender.h"
#include "preview/renderer/render_options.h"
#include "preview/renderer/vesk_renderer.h"
#include "preview/window/render_window.h"

#include "base/log/testing/log_capture.h"
#include "prod/veskgui/vwxhelper/widgets/testing/wx_test_support.h"

#include <gtest/gtest.h>

#include <wx/menu.h>

#include <GL/gl.h>

#include <string>

namespace {

namespace T = QV::VWXHELPER::TESTING;
using QV::VRENDER::Mod_vrender;
using QV::VRENDER::Render_window;

// A plug-in renderer that records what the window asks of it.
struct Recording_renderer : QV::VSDK::IVesk_renderer {
    // Keeps the pointer and no copy, so the name must outlive the renderer; the fixture passes
    // string literals.
    explicit Recording_renderer(const char* name) : m_name(name) {}
    const char* get_name() const override { return m_name; }
    void init(Invalidate_callback*) override { ++inits; }
    void shut_down() override { ++shut_downs; }
    bool load_scene(const char* path, QV::VSDK::IGraph_library_manager*, QV::VSDK::ICompiler_errors*) override
    {
        // A null path is recorded as "(null)" so that it can be told from an empty one.
        loaded = path ? path : "(null)";
        return true;
    }
    bool load_scene_from_string(const char*, QV::VSDK::IGraph_library_manager*, QV::VSDK::ICompiler_errors*) override
    {
        return true;
    }
    void render(QV::VSDK::IVesk_render_options* options, void*) override
    {
        ++renders;
        width = options->get_image_width();
        debug_records = options->get_debug_variable_count();
        // Clearing needs a current GL context, which do_render has made sure of before it calls
        // render.
        glClearColor(0, 1, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    unsigned get_graph_library_count() const override { return 0; }
    QV::VSDK::IGraph_library* get_graph_library(unsigned) const override { return nullptr; }
    QV::VSDK::IGraph_node* get_volume_shader() const override { return nullptr; }
    QV::VSDK::IGraph_node* get_environment_shader() const override { return nullptr; }
    unsigned get_light_count() const override { return 0; }
    bool get_is_light_on(unsigned) const override { return false; }
    QV::VSDK::IGraph_node* get_light_shader(unsigned) const override { return nullptr; }
    void get_light_state_value(unsigned, const char*, void*) const override {}
    void get_state_value(const char*, void*) const override {}
    void manipulate_selected_lights(float, float, const double*) override {}
    bool interactive_parameter_change(const char*, const char*, const char*, const QV::COMPILER::Graph_value&) override
    {
        return false;
    }
    int get_nb_supported_backends() const override { return 0; }
    const char* get_backend(int) const override { return nullptr; }
    void set_backend(const char*) override {}
    bool validate_backend(const char*) const override { return false; }
    void update_custom_object() override {}

    const char* m_name;
    int inits = 0, shut_downs = 0, renders = 0;
    // debug_records starts at 99, so the zero a test looks for must have been written by a render
    // call.
    unsigned width = 0, debug_records = 99;
    std::string loaded;
};

class Render_window_display : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(T::ensure_wx_app(T::Input_use::no_input));
        ASSERT_TRUE(Mod_vrender::init());
        // The module must exist before renderers are added. The tests expect these two at indices
        // 1 and 2, which is why the window starts with "first".
        Mod_vrender::instance()->add_renderer(&m_first);
        Mod_vrender::instance()->add_renderer(&m_second);
    }
    // Runs before the fixture's members are destroyed, so the module is gone before the renderers
    // it was given pointers to.
    void TearDown() override { Mod_vrender::exit(); }

    QV::LOG::TESTING::Log_capture m_log{0xFFF};
    Recording_renderer m_first{"first"};
    Recording_renderer m_second{"second"};
};

TEST_F(Render_window_display, OffersPluginRenderersStartsWithTheFirstAndShutsItDownOnClose)
{
    // Created with new and not deleted here: a top-level frame is destroyed by the toolkit after
    // it is closed.
    Render_window* window = new Render_window(nullptr, nullptr, "/tmp/project.xkvd");
    wxMenuBar* bar = window->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->GetMenuCount(), 1u);
    EXPECT_EQ(bar->GetMenuLabel(0), "&Render");
    wxMenu* menu = bar->GetMenu(0);
    ASSERT_EQ(menu->GetMenuItemCount(), 2u);
    // Plug-in index 1 gives 6151 + 1 = 6152; the entry at index 0 is not in the menu but still
    // takes up an id.
    EXPECT_EQ(menu->FindItemByPosition(0)->GetId(), 6152);
    EXPECT_EQ(menu->FindItemByPosition(0)->GetItemLabelText(), "first");
    EXPECT_EQ(menu->FindItemByPosition(1)->GetId(), 6153);
    // The constructor has already started the renderer and loaded the project, before the window
    // is shown.
    EXPECT_EQ(window->get_renderer(), &m_first);
    EXPECT_EQ(m_first.inits, 1);
    EXPECT_EQ(m_first.loaded, "/tmp/project.xkvd");

    window->SetSize(300, 200);
    window->Show();
    // Drawing needs the canvas on screen, which happens only as events are handled, so the test
    // pumps them until a first frame is counted or the wait runs out.
    ASSERT_TRUE(T::pump_until([&] { return m_first.renders > 0; }, 3000));
    EXPECT_EQ(m_first.debug_records, 0u);
    // Resizing draws at the new size.
    window->SetClientSize(240, 160);
    // Compares the width the renderer was given with both the canvas and the requested 240, which
    // shows that the canvas was resized before the frame was drawn.
    ASSERT_TRUE(T::pump_until([&] { return m_first.width == unsigned(window->get_canvas()->GetClientSize().GetWidth()) &&
                                          m_first.width == 240u; },
                              3000));

    // Index 1 is already current, so nothing may happen; a restart would bring inits to 2 and
    // shut_downs to 1.
    window->choose_renderer(1);
    EXPECT_EQ(m_first.inits, 1);
    EXPECT_EQ(m_first.shut_downs, 0);
    window->choose_renderer(2);
    EXPECT_EQ(m_first.shut_downs, 1);
    EXPECT_EQ(m_second.inits, 1);
    // choose_renderer draws before it returns, so no events need pumping first.
    EXPECT_GT(m_second.renders, 0);
    window->Close(true);
    // Gives the toolkit the chance to carry out the delayed destruction of the frame while the
    // fixture still exists.
    T::pump_events(100);
    EXPECT_EQ(m_second.shut_downs, 1);
}

TEST_F(Render_window_display, WithoutAProjectItOnlyClears)
{
    Render_window* window = new Render_window(nullptr, nullptr, nullptr);
    EXPECT_EQ(window->get_renderer(), &m_first);
    // The null project name becomes an empty string and load_scene is still called with it; a null
    // passed through would have been recorded as "(null)".
    EXPECT_EQ(m_first.loaded, "");
    window->Show();
    // Showing the window may bring size events, and on_size draws without asking for a project.
    // The frame count is therefore taken after things settle, and the test looks only for a change
    // from it.
    T::pump_events(300);
    // A paint only clears: nothing asks the renderer to draw.
    const int renders = m_first.renders;
    window->Refresh();
    // Update handles the pending repaint at once instead of leaving it to the event loop.
    window->Update();
    T::pump_events(200);
    EXPECT_EQ(m_first.renders, renders);
    window->Close(true);
    T::pump_events(100);
    EXPECT_EQ(m_first.shut_downs, 1);
}

} // namespace
