// The plug window inside a bare X window of this process, which stands for the host: the
// plug must become the host window's child, and the embedder's part (mapping the plug) is
// done by the test as an XEMBED embedder would.
#include "prod/veskgui/embed/embedded_window.h"

#include "prod/veskgui/vwxhelper/widgets/testing/wx_test_support.h"

#include <gtest/gtest.h>
#include <wx/dcclient.h>
#include <wx/panel.h>

// After the test and toolkit headers: Xlib's macros would clash with their names.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <vector>

namespace {

namespace T = QV::VWXHELPER::TESTING;
using QV::VESKGUI::Api_window;

// This is the X connection GDK itself has open, so the raw Xlib calls in these tests and the
// toolkit's own requests reach the server in one order. GTK must be started first, which SetUp
// sees to.
Display* display() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }

// A mapped top-level X window of 320 by 240 made without the toolkit.
class Host_window {
public:
    Host_window()
    {
        Display* d = display();
        m_window = XCreateSimpleWindow(d, DefaultRootWindow(d), 10, 10, 320, 240, 0, 0,
                                       WhitePixel(d, DefaultScreen(d)));
        XMapWindow(d, m_window);
        // The round trip makes sure the server has handled the create and map requests before a
        // plug is made for this window's id.
        XSync(d, False);
    }
    ~Host_window()
    {
        // Destroying an X window takes its child windows with it, so each test ends by destroying
        // the plug and pumping events while the host still exists.
        XDestroyWindow(display(), m_window);
        XSync(display(), False);
    }
    unsigned long id() const { return m_window; }
    std::vector<Window> children() const
    {
        Window root = 0, parent = 0, *list = nullptr;
        unsigned count = 0;
        std::vector<Window> result;
        // The list holds direct children only, so a plug nested deeper in the tree would not be
        // found. Xlib allocates the list, hence the XFree after copying.
        if (XQueryTree(display(), m_window, &root, &parent, &list, &count)) {
            result.assign(list, list + count);
            XFree(list);
        }
        return result;
    }

private:
    Window m_window = 0;
};

// Gives 0 for a widget that is not realized yet, since it has no GdkWindow until then.
Window x_window_of(wxWindow* window)
{
    GdkWindow* gdk = gtk_widget_get_window(static_cast<GtkWidget*>(window->GetHandle()));
    return gdk ? gdk_x11_window_get_xid(gdk) : 0;
}

class Paint_counter : public wxPanel {
public:
    explicit Paint_counter(wxWindow* parent) : wxPanel(parent)
    {
        Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
            wxPaintDC dc(this);
            ++paints;
        });
    }
    int paints = 0;
};

class EmbeddedWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GTEST_SKIP leaves the test body unrun, so a machine without a display reports skipped
        // tests and not failures.
        if (!T::ensure_wx_app(T::Input_use::no_input))
            GTEST_SKIP() << "no display";
    }
};

TEST_F(EmbeddedWindow, PlugBecomesAChildOfTheHostWindowAndHasItsName)
{
    Host_window host;
    Api_window* plug = new Api_window(host.id());
    plug->Show(true);
    T::pump_events(100);

    EXPECT_EQ(plug->GetName(), "embeddedWindow");
    EXPECT_EQ(plug->get_x_window(), host.id());
    const long style = plug->GetWindowStyleFlag();
    EXPECT_TRUE(style & wxBORDER_NONE);
    EXPECT_TRUE(style & wxWANTS_CHARS);
    EXPECT_TRUE(style & wxFULL_REPAINT_ON_RESIZE);
    const Window own = x_window_of(plug);
    ASSERT_NE(own, 0u);
    const std::vector<Window> children = host.children();
    EXPECT_NE(std::find(children.begin(), children.end(), own), children.end());
    // A second Create keeps the one plug.
    EXPECT_TRUE(plug->Create(host.id(), nullptr, wxID_ANY));
    // A second gtk_plug_new would bring a widget with another X id, so the same id shows that
    // Create returned early on m_has_plug.
    EXPECT_EQ(x_window_of(plug), own);
    plug->Destroy();
    T::pump_events(50);
}

TEST_F(EmbeddedWindow, SameSizeTwiceResizesOnceAndTellsBothTimes)
{
    Host_window host;
    Api_window* plug = new Api_window(host.id());
    plug->Show(true);
    T::pump_events(50);
    std::vector<wxSize> told;
    plug->Bind(wxEVT_SIZE, [&told](wxSizeEvent& event) {
        told.push_back(event.GetSize());
        // Skip passes the event on to the window's own size handling, which this handler would
        // otherwise cut off.
        event.Skip();
    });
    const int before = plug->get_gtk_resize_count();
    plug->SetSize(0, 0, 200, 150);
    plug->SetSize(0, 0, 200, 150);
    // The first call resizes the GTK window; the second finds m_width and m_height already at 200
    // by 150 and leaves GTK alone, yet still sends its size event.
    EXPECT_EQ(plug->get_gtk_resize_count() - before, 1);
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0], wxSize(200, 150));
    EXPECT_EQ(told[1], wxSize(200, 150));
    // The minimum size bounds what the host asks for.
    plug->SetMinSize(wxSize(120, 100));
    plug->SetSize(0, 0, 50, 40);
    // DoSetSize takes the larger value on each axis: max(50, 120) = 120 and max(40, 100) = 100.
    EXPECT_EQ(told.back(), wxSize(120, 100));
    plug->Destroy();
    T::pump_events(50);
}

TEST_F(EmbeddedWindow, RefreshesWithinAMillisecondRunTogether)
{
    Host_window host;
    Api_window* plug = new Api_window(host.id());
    Paint_counter* first = new Paint_counter(plug);
    Paint_counter* second = new Paint_counter(plug);
    first->SetSize(0, 0, 100, 100);
    second->SetSize(100, 0, 100, 100);
    plug->Show(true);
    plug->SetSize(0, 0, 200, 100);
    XMapWindow(display(), x_window_of(plug));
    XSync(display(), False);
    ASSERT_TRUE(T::pump_until([&] { return first->paints > 0 && second->paints > 0; }, 3000));
    // Draws left over from showing and sizing must come in before the counts are taken, or they
    // would be added to those of the refreshes below.
    T::pump_events(50);

    const int passes = plug->get_refresh_pass_count();
    const int first_paints = first->paints, second_paints = second->paints;
    // Each call restarts the same one-shot timer, and no events are pumped inside the loop, so ten
    // calls end in one pass.
    for (int i = 0; i < 10; ++i)
        plug->Refresh();
    ASSERT_TRUE(T::pump_until([&] { return first->paints > first_paints && second->paints > second_paints; }, 3000));
    // A surplus pass or paint gets time to show up here; comparing at once could miss it.
    T::pump_events(50);
    EXPECT_EQ(plug->get_refresh_pass_count() - passes, 1);
    EXPECT_EQ(first->paints - first_paints, 1);
    EXPECT_EQ(second->paints - second_paints, 1);
    plug->Destroy();
    T::pump_events(50);
}

} // namespace
