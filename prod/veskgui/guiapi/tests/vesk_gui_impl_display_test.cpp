// The GUI interface in this process: views in toolkit windows of the test and in a bare X
// window standing for a host's, with a scripted preview renderer behind them.
#include "prod/veskgui/guiapi/vesk_gui_impl.h"

#include "base/log/testing/log_capture.h"
#include "compiler/driver/vesk_graph_impl.h"
#include "preview/renderer/vesk_renderer.h"
#include "preview/module/mod_vrender.h"
#include "prod/veskgui/project/project.h"
#include "preview/shared/vsettings/vsettings.h"
#include "prod/veskgui/vwxhelper/widgets/testing/wx_test_support.h"
#include "shadergraph/model/compiler_graph_io.h"
#include "shadergraph/model/compiler_library.h"

#include <gtest/gtest.h>
#include <wx/frame.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// After the test and toolkit headers: Xlib's macros would clash with their names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace {

using namespace QV::VESKGUI;
using namespace QV::VSDK;
namespace T = QV::VWXHELPER::TESTING;

// A renderer with two lights whose answers the tests set.
class Scripted_renderer : public IVesk_renderer {
public:
    const char* get_name() const override { return "Scripted"; }
    // Starts and stops are merely counted, which lets the tests check how often the shared
    // renderer is started and that it stops once, with its last user.
    void init(Invalidate_callback*) override { ++inits; }
    void shut_down() override { ++shut_downs; }
    bool load_scene_from_string(const char*, IGraph_library_manager*, ICompiler_errors*) override { return false; }
    void render(IVesk_render_options*, void*) override {}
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
    // The name is recorded before the outcome is decided, so refused loads show up in the list
    // too. A load succeeds just for the name in loadable; it then replaces the library with a new
    // one, while a refused load keeps the earlier library.
    bool load_scene(const char* file, IGraph_library_manager*, ICompiler_errors*) override
    {
        loads.push_back(file);
        if (loadable.empty() || loadable != file)
            return false;
        set_library(get_vesk_graph_interface_library());
        return true;
    }
    unsigned get_graph_library_count() const override { return library ? 1 : 0; }
    // There is at most one library, at index 0. A reference is added for the caller, who has to
    // release it.
    IGraph_library* get_graph_library(unsigned index) const override
    {
        if (index != 0 || !library)
            return nullptr;
        library->reference();
        return library;
    }
    IGraph_node* get_volume_shader() const override { return nullptr; }
    IGraph_node* get_environment_shader() const override { return nullptr; }
    unsigned get_light_count() const override { return 2; }
    // Light 1 is on and any other index is off, without a range check, so a query past the end can
    // be seen to reach the renderer.
    bool get_is_light_on(unsigned light) const override { return light == 1; }
    IGraph_node* get_light_shader(unsigned) const override { return nullptr; }
    // The values are derived from the light's index so that a mixed-up index shows: light 0 has
    // type 1, spread 0.25 and position 0.5, light 1 has type 2, spread 1.25 and position 1.5. The
    // name decides what out points to: a float, an int, a bool or three floats. An unknown name
    // writes nothing.
    void get_light_state_value(unsigned light, const char* name, void* out) const override
    {
        const std::string key = name;
        if (key == "light_spread" || key == "light_distance_limit")
            *static_cast<float*>(out) = 0.25f + float(light);
        else if (key == "light_type")
            *static_cast<int*>(out) = int(light) + 1;
        else if (key == "world_space")
            *static_cast<bool*>(out) = light == 1;
        else if (key == "light_position" || key == "light_direction")
            std::fill_n(static_cast<float*>(out), 3, float(light) + 0.5f);
    }
    void get_state_value(const char* name, void* out) const override
    {
        if (std::string(name) == "scene_ambient")
            std::fill_n(static_cast<float*>(out), 3, 0.125f);
    }

    // Takes over the caller's reference instead of adding one, and gives back the one held before.
    // Null just empties the slot.
    void set_library(IGraph_library* made)
    {
        if (library)
            library->release();
        library = made;
    }
    // Makes a library that the caller owns. The graph interface is needed just for the making and
    // is released at once.
    static IGraph_library* get_vesk_graph_interface_library()
    {
        IVesk_graph* graph = get_vesk_graph_interface();
        IGraph_library* made = graph->create_graph_library();
        graph->release();
        return made;
    }
    // The renderer lives as long as the process, so its counts, its script and its library have to
    // be put back around each test.
    void reset()
    {
        set_library(nullptr);
        inits = shut_downs = 0;
        loads.clear();
        loadable.clear();
    }

    // Holds one reference, or null while no scene has been loaded.
    IGraph_library* library = nullptr;
    int inits = 0;
    int shut_downs = 0;
    std::vector<std::string> loads;
    // The one file name that load_scene accepts; while it is empty every load is refused.
    std::string loadable;
};

// Starting the module and registering the renderer must happen once, so both stand in the
// initialiser of a static. All tests share the object, and it is not deleted here.
Scripted_renderer& renderer()
{
    static Scripted_renderer* made = [] {
        QV::VRENDER::Mod_vrender::init();
        Scripted_renderer* r = new Scripted_renderer;
        QV::VRENDER::Mod_vrender::instance()->add_renderer(r);
        return r;
    }();
    return *made;
}

// This is the toolkit's own connection to the X server, so requests made by the tests and by the
// toolkit go through one queue in order.
Display* display() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }

// Gives 0 for a widget that has no GDK window yet.
Window x_window_of(wxWindow* window)
{
    GdkWindow* gdk = gtk_widget_get_window(static_cast<GtkWidget*>(window->GetHandle()));
    return gdk ? gdk_x11_window_get_xid(gdk) : 0;
}

// Gives each test a GUI object on the scripted renderer and a shown frame to build views in.
class Gui_interface : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping leaves SetUp early, yet TearDown still runs. That is why it checks both
        // pointers for null.
        if (!T::ensure_wx_app(T::Input_use::no_input))
            GTEST_SKIP() << "no display";
        renderer().reset();
        gui = new Vesk_gui_impl(&renderer());
        frame = new wxFrame(nullptr, wxID_ANY, "gui interface", wxPoint(20, 20), wxSize(400, 300));
        frame->Show();
    }
    void TearDown() override
    {
        // The GUI object starts with one reference, which is given back here. The frame and the
        // views in it go next, and the renderer's library is dropped after events have been pumped
        // for them.
        if (gui)
            gui->release();
        if (frame)
            frame->Destroy();
        T::pump_events(30);
        renderer().reset();
    }

    Vesk_gui_impl* gui = nullptr;
    wxFrame* frame = nullptr;
};

// Covers both ways of naming a parent, the X window id and the toolkit pointer. The init count of
// 0 shows that the call is turned away before the renderer is touched.
TEST_F(Gui_interface, CreatesNothingWithoutAWindow)
{
    EXPECT_EQ(gui->create_graph_view(0, 1, nullptr), nullptr);
    EXPECT_EQ(gui->create_graph_view_wx(nullptr, 1, nullptr), nullptr);
    EXPECT_EQ(gui->create_tool_view(0, 2, nullptr), nullptr);
    EXPECT_EQ(gui->create_tool_view_wx(nullptr, 2, nullptr), nullptr);
    EXPECT_EQ(gui->create_parameter_view(0, 3), nullptr);
    EXPECT_EQ(gui->create_parameter_view_wx(nullptr, 3), nullptr);
    EXPECT_EQ(renderer().inits, 0);
}

// A matching id returns the same object with one more reference, which the test has to give back.
// A wrong id returns null and leaves the count alone.
TEST_F(Gui_interface, WrappersAnswerTheirOwnIdOnly)
{
    EXPECT_EQ(gui->get_interface(1), gui);
    EXPECT_EQ(gui->get_reference_count(), 2);
    gui->release();
    EXPECT_EQ(gui->get_interface(4), nullptr);

    IGraph_view* view = gui->create_graph_view_wx(frame, 7, nullptr);
    ASSERT_NE(view, nullptr);
    // The cast gives access to the reference count; create_graph_view_wx returns this wrapper
    // type.
    Graph_view_wrapper* wrapper = static_cast<Graph_view_wrapper*>(view);
    EXPECT_EQ(wrapper->get_reference_count(), 1);
    EXPECT_EQ(view->get_interface(4), view);
    EXPECT_EQ(wrapper->get_reference_count(), 2);
    view->release();
    EXPECT_EQ(view->get_interface(5), nullptr);
    EXPECT_EQ(view->get_interface(1), nullptr);
    EXPECT_NE(view->get_interface_target(), nullptr);
    EXPECT_EQ(renderer().inits, 1);
    // The view's drawing surface stands inside the host's window.
    Api_graph_view* canvas = unwrap_graph_view(view);
    ASSERT_NE(canvas, nullptr);
    // One window stands between the drawing surface and the host's frame, hence the two steps up.
    EXPECT_EQ(canvas->get_window()->GetParent()->GetParent(), frame);
    EXPECT_NE(canvas->get_project(), nullptr);
    EXPECT_EQ(canvas->get_interactive_renderer(), &renderer());

    ITool_view* tools = gui->create_tool_view_wx(frame, 42, nullptr);
    ASSERT_NE(tools, nullptr);
    EXPECT_EQ(tools->get_interface(5), tools);
    tools->release();
    EXPECT_EQ(tools->get_interface(4), nullptr);
    // The panel takes any id, whatever was asked.
    EXPECT_EQ(unwrap_tool_view(tools)->get_window()->GetId() < 0, true);
    // The toolkit generates negative ids for wxID_ANY, so the 42 that was asked for cannot turn
    // up.
    EXPECT_NE(unwrap_tool_view(tools)->get_window()->GetId(), 42);

    IParameter_view* parameters = gui->create_parameter_view_wx(frame, 9);
    ASSERT_NE(parameters, nullptr);
    EXPECT_EQ(parameters->get_interface(6), parameters);
    parameters->release();
    // Unlike the tool panel, the parameter view keeps the id it was asked to have.
    EXPECT_EQ(unwrap_parameter_view(parameters)->get_window()->GetId(), 9);

    // The graph view goes through destroy_graph_view because it counts as a user of the renderer.
    // The other two wrappers have no such count, and a release is enough.
    gui->destroy_graph_view(view);
    tools->release();
    parameters->release();
}

TEST_F(Gui_interface, LightQueriesGiveNeutralAnswersPastTheLastLight)
{
    IGraph_view* view = gui->create_graph_view_wx(frame, 1, nullptr);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->get_render_light_count(), 2u);

    struct Case {
        unsigned light;
        int type;
        float spread;
        float limit;
        bool world;
        float position;
    };
    // No scripted answer has this value, so finding it afterwards shows that the array was not
    // written.
    const float untouched = -7.0f;
    // Index 2 is the first past the two lights and 1000 is far beyond; both must give zeros and
    // leave the arrays alone.
    const Case cases[] = {
        {0, 1, 0.25f, 0.25f, false, 0.5f},
        {1, 2, 1.25f, 1.25f, true, 1.5f},
        {2, 0, 0.0f, 0.0f, false, untouched},
        {1000, 0, 0.0f, 0.0f, false, untouched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.light);
        EXPECT_EQ(view->get_render_light(c.light), nullptr);
        EXPECT_EQ(view->get_render_light_state_type(c.light), c.type);
        EXPECT_EQ(view->get_render_light_state_spread(c.light), c.spread);
        EXPECT_EQ(view->get_render_light_state_distance_limit(c.light), c.limit);
        EXPECT_EQ(view->get_render_light_state_worldspace(c.light), c.world);
        float position[3] = {untouched, untouched, untouched};
        view->get_render_light_state_position(c.light, position);
        EXPECT_EQ(position[2], c.position);
        float direction[3] = {untouched, untouched, untouched};
        view->get_render_light_state_direction(c.light, direction);
        EXPECT_EQ(direction[0], c.position);
    }
    // The on flag is the renderer's to check.
    EXPECT_TRUE(view->get_is_light_on(1));
    // The index is passed on unchecked, and the false is the script's own answer for any light but
    // 1.
    EXPECT_FALSE(view->get_is_light_on(5));
    float ambient[3] = {0, 0, 0};
    view->get_scene_state_ambient(ambient);
    EXPECT_EQ(ambient[1], 0.125f);
    gui->destroy_graph_view(view);
}

TEST_F(Gui_interface, PreviewAnswersWithoutPreviewData)
{
    IGraph_view* view = gui->create_graph_view_wx(frame, 1, nullptr);
    ASSERT_NE(view, nullptr);
    float matrix[16];
    // Filled with a value that the identity does not contain, so an element that was skipped would
    // show.
    std::fill_n(matrix, 16, 9.0f);
    view->get_preview_object_transform(nullptr, matrix);
    // In a 4x4 matrix the indices 0, 5, 10 and 15 are the diagonal, which are the multiples of 5.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(matrix[i], i % 5 == 0 ? 1.0f : 0.0f) << i;
    EXPECT_STREQ(view->get_preview_object(nullptr), "Sphere");
    EXPECT_EQ(view->get_selected_node_count(), 0u);
    EXPECT_EQ(view->get_selected_node(0), nullptr);
    gui->destroy_graph_view(view);

    // Kind 5 is left out because get_preview_object answers it from a setting before it comes to
    // this table.
    const struct {
        int kind;
        const char* name;
    } names[] = {{0, "Plane"}, {1, "Cube"}, {2, "Sphere"}, {3, "Torus"}, {4, "Terrain"}, {6, "Sphere"}, {7, "Sphere"}};
    for (const auto& n : names)
        EXPECT_STREQ(Graph_view_wrapper::object_name(n.kind), n.name) << n.kind;

    // A preview without height (or of a width below its height) never divides by zero and
    // keeps its fraction.
    const struct {
        unsigned width, height;
        float aspect;
    } ratios[] = {{320, 240, 320.0f / 240.0f}, {240, 320, 0.75f}, {100, 0, 1.0f}, {0, 0, 1.0f}, {0, 10, 0.0f}};
    // The wrapper's helper divides as floats: 240 by 320 gives 0.75 where whole numbers would give
    // 0, and a height of 0 gives 1.
    for (const auto& r : ratios)
        EXPECT_FLOAT_EQ(Graph_view_wrapper::aspect_ratio(r.width, r.height), r.aspect)
            << r.width << "x" << r.height;
}

// Users are counted by renderer and not by GUI object, so views made through two GUI objects on
// one renderer add up to 2.
TEST_F(Gui_interface, DestroyingAViewKeepsTheSharedRendererForTheOthers)
{
    IGraph_view* first = gui->create_graph_view_wx(frame, 1, nullptr);
    Vesk_gui_impl* other_gui = new Vesk_gui_impl(&renderer());
    IGraph_view* second = other_gui->create_graph_view_wx(frame, 2, nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Vesk_gui_impl::renderer_users(&renderer()), 2);

    // Someone else holds the first wrapper too: destroying gives back only the caller's one.
    IGraph_view* held = static_cast<IGraph_view*>(first->get_interface(4));
    // The count goes from 2 to 1, so the renderer keeps running, and the held reference keeps the
    // wrapper usable.
    gui->destroy_graph_view(first);
    EXPECT_EQ(renderer().shut_downs, 0);
    EXPECT_EQ(held->get_render_light_count(), 2u);
    // A second destroy of the same wrapper is no second use of the renderer gone.
    held->reference();
    // This call gives back the reference just added. The first destroy already cleared the
    // wrapper's mark as a user, so the count stays at 1.
    gui->destroy_graph_view(held);
    EXPECT_EQ(renderer().shut_downs, 0);
    EXPECT_EQ(Vesk_gui_impl::renderer_users(&renderer()), 1);
    held->release();

    // The last user goes: the count falls from 1 to 0, its entry disappears and the renderer is
    // shut down once.
    other_gui->destroy_graph_view(second);
    EXPECT_EQ(renderer().shut_downs, 1);
    EXPECT_EQ(Vesk_gui_impl::renderer_users(&renderer()), 0);
    // Not a wrapper of ours, or none: nothing happens.
    gui->destroy_graph_view(nullptr);
    other_gui->release();
}

TEST_F(Gui_interface, LoadingALibraryAsksTheRendererAndTheProjectAdoptsIt)
{
    IGraph_view* view = gui->create_graph_view_wx(frame, 1, nullptr);
    ASSERT_NE(view, nullptr);
    // Nothing is loadable yet and there is no earlier library, so both answers are negative.
    EXPECT_FALSE(view->load_graph_library("missing.xkvd"));
    EXPECT_EQ(view->get_graph_library(), nullptr);

    renderer().loadable = "scene.xkvd";
    EXPECT_TRUE(view->load_graph_library("scene.xkvd"));
    IGraph_library* shown = view->get_graph_library();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(unwrap_graph_library(shown), unwrap_graph_view(view)->get_project()->get_graph_lib());
    // get_graph_library hands out a reference that belongs to the caller.
    shown->release();
    // A file it cannot read leaves the earlier library, so there still is one.
    EXPECT_TRUE(view->load_graph_library("other.xkvd"));
    EXPECT_EQ(renderer().loads, (std::vector<std::string>{"missing.xkvd", "scene.xkvd", "other.xkvd"}));
    // A null name is turned away by the wrapper and does not reach the renderer.
    EXPECT_FALSE(view->load_graph_library(nullptr));

    // The host's own library replaces it; the view keeps it alive after the host lets go.
    IGraph_library* own = Scripted_renderer::get_vesk_graph_interface_library();
    view->set_graph_library(own);
    QV::COMPILER::Graph_library* model = unwrap_graph_library(own);
    // From here on the reference taken by set_graph_library is what keeps the library alive for
    // the project.
    own->release();
    EXPECT_EQ(unwrap_graph_view(view)->get_project()->get_graph_lib(), model);
    IGraph_library* again = view->get_graph_library();
    EXPECT_EQ(unwrap_graph_library(again), model);
    again->release();
    gui->destroy_graph_view(view);
}

TEST_F(Gui_interface, ToolViewHandsItsManagerToTheGraphView)
{
    IGraph_view* view = gui->create_graph_view_wx(frame, 1, nullptr);
    ITool_view* tools = gui->create_tool_view_wx(frame, 2, nullptr);
    ASSERT_NE(view, nullptr);
    ASSERT_NE(tools, nullptr);
    struct Manager : QV::COMPILER::Graph_library_manager {
        QV::COMPILER::Graph_node_class* find_node_class(const std::string&) const override { return nullptr; }
        bool has_intrinsics() const override { return false; }
    } manager;
    // This has to come before set_tool_view, which reads the panel's manager at the moment of the
    // call.
    unwrap_tool_view(tools)->set_library_manager(&manager);

    EXPECT_EQ(view->get_tool_view(), nullptr);
    EXPECT_EQ(view->get_graph_library_manager(), nullptr);
    view->set_tool_view(tools);
    // Each query makes a new wrapper, so the views behind the wrappers are compared and not the
    // wrappers themselves.
    ITool_view* got = view->get_tool_view();
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(unwrap_tool_view(got), unwrap_tool_view(tools));
    got->release();
    IGraph_library_manager* taken = view->get_graph_library_manager();
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(unwrap_graph_lib_mgr(taken), &manager);
    taken->release();

    // Clearing the tool view leaves the manager.
    view->set_tool_view(nullptr);
    EXPECT_EQ(view->get_tool_view(), nullptr);
    taken = view->get_graph_library_manager();
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(unwrap_graph_lib_mgr(taken), &manager);
    view->set_graph_library_manager(nullptr);
    EXPECT_EQ(view->get_graph_library_manager(), nullptr);
    taken->release();

    IParameter_view* parameters = gui->create_parameter_view_wx(frame, 3);
    view->set_parameter_view(parameters);
    IParameter_view* got_parameters = view->get_parameter_view();
    ASSERT_NE(got_parameters, nullptr);
    EXPECT_EQ(unwrap_parameter_view(got_parameters), unwrap_parameter_view(parameters));
    got_parameters->release();
    parameters->release();
    tools->release();
    gui->destroy_graph_view(view);
}

TEST_F(Gui_interface, UserSettingsAreReadAsBooleansOnly)
{
    QV::VSETTINGS::Settings* settings = QV::VSETTINGS::Settings::instance();
    settings->register_setting("guiapi_test::flag", QV::VSETTINGS::Settings::BOOL, true);
    // The text could be taken for a true value, but the type is checked first and the read is
    // refused.
    settings->register_setting("guiapi_test::text", QV::VSETTINGS::Settings::STRING, "1");
    bool value = false;
    EXPECT_TRUE(gui->get_user_setting("guiapi_test::flag", value));
    EXPECT_TRUE(value);
    // Reset so that the last check shows whether a refused read wrote to the value.
    value = false;
    QV::LOG::TESTING::Log_capture capture;
    EXPECT_FALSE(gui->get_user_setting("guiapi_test::text", value));
    EXPECT_FALSE(gui->get_user_setting("guiapi_test::missing", value));
    EXPECT_FALSE(gui->get_user_setting(nullptr, value));
    EXPECT_FALSE(value);
}

TEST_F(Gui_interface, WrappersOutliveTheHostsWindowHarmlessly)
{
    wxFrame* host = new wxFrame(nullptr, wxID_ANY, "going", wxPoint(20, 20), wxSize(200, 200));
    host->Show();
    IGraph_view* view = gui->create_graph_view_wx(host, 1, nullptr);
    ITool_view* tools = gui->create_tool_view_wx(host, 2, nullptr);
    IParameter_view* parameters = gui->create_parameter_view_wx(host, 3);
    ASSERT_NE(view, nullptr);
    // The destruction is queued and happens while events are pumped. The host takes its child
    // views along, and the wrappers, which the test still holds, must notice.
    host->Destroy();
    T::pump_events(50);
    EXPECT_EQ(view->get_interface_target(), nullptr);
    EXPECT_EQ(unwrap_graph_view(view), nullptr);
    EXPECT_EQ(unwrap_tool_view(tools), nullptr);
    EXPECT_EQ(unwrap_parameter_view(parameters), nullptr);
    // These calls have no view left to act on and must simply return.
    view->zoom_extents();
    view->layout_graph();
    view->set_size(0, 0, 10, 10);
    view->delete_selected_nodes();
    tools->set_size(0, 0, 10, 10);
    parameters->set_size(0, 0, 10, 10);
    EXPECT_EQ(view->get_render_light_count(), 0u);
    EXPECT_EQ(view->get_graph_library(), nullptr);
    EXPECT_FALSE(view->load_graph_library("scene.xkvd"));
    // The wrappers are the test's to give back even though their windows are gone.
    gui->destroy_graph_view(view);
    tools->release();
    parameters->release();
}

TEST_F(Gui_interface, GraphViewForAnXWindowLivesInItAndDraws)
{
    Display* d = display();
    // The white background matters: white is grey too in the sense of equal channels, but at 255
    // it cannot be taken for the canvas's 191 or 192.
    const Window host = XCreateSimpleWindow(d, DefaultRootWindow(d), 40, 40, 320, 240, 0, 0,
                                            WhitePixel(d, DefaultScreen(d)));
    XMapWindow(d, host);
    // Waits until the server has handled the requests, so the window exists before its id is
    // handed over.
    XSync(d, False);
    IGraph_view* view = gui->create_graph_view(host, 1, nullptr);
    ASSERT_NE(view, nullptr);
    wxWindow* canvas = unwrap_graph_view(view)->get_window();
    // The window made around the host's id is a top-level window to the toolkit, so it is found by
    // going up from the canvas.
    wxWindow* plug = wxGetTopLevelParent(canvas);
    ASSERT_NE(plug, nullptr);
    T::pump_events(50);
    const Window plug_window = x_window_of(plug);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    // XQueryTree lists the direct children, so the plug must stand in the host itself and not
    // deeper. The list is allocated by Xlib and has to be freed with XFree.
    ASSERT_TRUE(XQueryTree(d, host, &root, &parent, &children, &count));
    const bool child = std::find(children, children + count, plug_window) != children + count;
    XFree(children);
    EXPECT_TRUE(child);

    // What an embedder does once it takes the plug: map it at its size.
    XMapWindow(d, plug_window);
    XSync(d, False);
    view->set_size(0, 0, 320, 240);
    plug->SetSize(0, 0, 320, 240);
    int grey = -1;
    // Drawing happens while events are handled, so the pixel is read again and again until the
    // colour appears or the time runs out.
    T::pump_until(
        [&] {
            // Reads the single pixel at the centre of the 320 by 240 window.
            XImage* image = XGetImage(d, host, 160, 120, 1, 1, AllPlanes, ZPixmap);
            if (!image)
                return false;
            const unsigned long pixel = XGetPixel(image, 0, 0);
            XDestroyImage(image);
            const int red = int((pixel >> 16) & 0xff), green = int((pixel >> 8) & 0xff), blue = int(pixel & 0xff);
            // Equal channels mean grey, whichever order the channels come in; -1 marks any other
            // colour. A background of 0.75 times 255 is 191.25, so 191 and 192 are both accepted
            // to allow for rounding.
            grey = (red == green && green == blue) ? red : -1;
            // The graph canvas's own background (0.75) inside the host's window.
            return grey == 191 || grey == 192;
        },
        5000);
    EXPECT_TRUE(grey == 191 || grey == 192) << grey;
    gui->destroy_graph_view(view);
    // Destroying the view's wrapper leaves the window standing, and no frame of the test owns the
    // plug. It goes before the X window it lives in.
    plug->Destroy();
    T::pump_events(30);
    XDestroyWindow(d, host);
    XSync(d, False);
}

} // namespace
