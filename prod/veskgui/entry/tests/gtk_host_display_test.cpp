// A GTK 3 application that embeds the editor's views as a host does: it loads the library,
// asks the root for the GUI interface and hands it the X windows of three sockets of its own
// window. The views must end up inside those sockets (a plug of the same process becomes the
// socket's child widget, its window a child of the socket's) and the graph view must draw
// its canvas there.
#include "base/system/root/root.h"
#include "qv/vesk_gui.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <vector>

// After the test headers: Xlib's macros would clash with their names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <gtk/gtkx.h>

namespace {

using namespace QV::VSDK;

bool iterate_until(const std::function<bool()>& done, int milliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(2000);
    }
    return true;
}

void iterate_for(int milliseconds)
{
    iterate_until([] { return false; }, milliseconds);
}

Window xid_of(GtkWidget* widget)
{
    GdkWindow* window = gtk_widget_get_window(widget);
    return window ? gdk_x11_window_get_xid(window) : 0;
}

std::vector<Window> x_children(Window window)
{
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    Window root = 0, parent = 0, *list = nullptr;
    unsigned count = 0;
    std::vector<Window> result;
    if (XQueryTree(display, window, &root, &parent, &list, &count)) {
        result.assign(list, list + count);
        if (list)
            XFree(list);
    }
    return result;
}

// The grey level of a pixel of the window; -1 when it is no grey.
int grey_at(Window window, int x, int y)
{
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return -1;
    const unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    const int red = int((pixel >> 16) & 0xff), green = int((pixel >> 8) & 0xff), blue = int(pixel & 0xff);
    return red == green && green == blue ? red : -1;
}

void find_plug(GtkWidget* widget, gpointer data)
{
    if (GTK_IS_PLUG(widget))
        *static_cast<GtkWidget**>(data) = widget;
}

GtkWidget* plug_of(GtkWidget* socket)
{
    GtkWidget* plug = nullptr;
    gtk_container_forall(GTK_CONTAINER(socket), &find_plug, &plug);
    return plug;
}

bool window_inside(GdkWindow* window, GdkWindow* ancestor)
{
    for (GdkWindow* w = window; w; w = gdk_window_get_parent(w))
        if (w == ancestor)
            return true;
    return false;
}

struct Socket {
    GtkWidget* widget = nullptr;
    bool plugged = false;
};

void on_plug_added(GtkSocket*, gpointer data) { static_cast<Socket*>(data)->plugged = true; }


TEST(Gtk_host, PutsTheThreeViewsIntoItsOwnWindows)
{
    // No initrc of the user's may change what the library does in the test.
    setenv("HOME", VESK_TEST_BINARY_DIR, 1);
    if (!gtk_init_check(nullptr, nullptr))
        GTEST_SKIP() << "no display";

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "gtk host");
    gtk_window_set_default_size(GTK_WINDOW(window), 720, 360);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_container_add(GTK_CONTAINER(window), box);
    Socket sockets[3];
    const int widths[3] = {320, 200, 200};
    for (int i = 0; i < 3; ++i) {
        sockets[i].widget = gtk_socket_new();
        gtk_widget_set_size_request(sockets[i].widget, widths[i], 360);
        g_signal_connect(sockets[i].widget, "plug-added", G_CALLBACK(on_plug_added), &sockets[i]);
        gtk_box_pack_start(GTK_BOX(box), sockets[i].widget, FALSE, FALSE, 0);
    }
    gtk_widget_show_all(window);
    ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(sockets[2].widget); }, 3000));

    void* library = dlopen(VESKCORE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    using Entry = IVesk* (*)();
    Entry entry = reinterpret_cast<Entry>(dlsym(library, "initialize_vesk"));
    ASSERT_NE(entry, nullptr);
    IVesk* root = entry();
    ASSERT_NE(root, nullptr);
    IVesk_gui* gui = static_cast<IVesk_gui*>(root->get_interface(IVesk_gui::INTERFACE_ID));
    ASSERT_NE(gui, nullptr);

    EXPECT_EQ(gui->create_graph_view(0, 1, nullptr), nullptr);
    IGraph_view* graph = gui->create_graph_view(gtk_socket_get_id(GTK_SOCKET(sockets[0].widget)), 1, nullptr);
    ITool_view* tools = gui->create_tool_view(gtk_socket_get_id(GTK_SOCKET(sockets[1].widget)), 2, nullptr);
    IParameter_view* parameters =
        gui->create_parameter_view(gtk_socket_get_id(GTK_SOCKET(sockets[2].widget)), 3);
    ASSERT_NE(graph, nullptr);
    ASSERT_NE(tools, nullptr);
    ASSERT_NE(parameters, nullptr);

    EXPECT_TRUE(iterate_until([&] { return sockets[0].plugged && sockets[1].plugged && sockets[2].plugged; }, 5000));
    graph->set_size(0, 0, 320, 360);
    tools->set_size(0, 0, 200, 360);
    parameters->set_size(0, 0, 200, 360);
    iterate_for(100);

    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // A plug of this process joins the socket's widget tree, and its window the socket's.
        GtkWidget* plug = plug_of(sockets[i].widget);
        ASSERT_NE(plug, nullptr);
        EXPECT_EQ(gtk_widget_get_parent(plug), sockets[i].widget);
        EXPECT_TRUE(gtk_widget_get_mapped(plug));
        EXPECT_TRUE(window_inside(gtk_widget_get_window(plug), gtk_widget_get_window(sockets[i].widget)));
    }
    // The canvas draws through GLX into an X window of its own, inside the socket's.
    EXPECT_FALSE(x_children(xid_of(sockets[0].widget)).empty());

    // The graph canvas paints its background (grey 191) and grid (greys down to 153) inside
    // the host's socket.
    int grey = -1;
    iterate_until(
        [&] {
            grey = grey_at(xid_of(sockets[0].widget), 160, 180);
            return grey >= 150 && grey <= 200;
        },
        5000);
    EXPECT_TRUE(grey >= 150 && grey <= 200) << grey;

    gui->destroy_graph_view(graph);
    tools->release();
    parameters->release();
    gui->release();
    root->release();
    gtk_widget_destroy(window);
    iterate_for(50);
    dlclose(library);
}

} // namespace
