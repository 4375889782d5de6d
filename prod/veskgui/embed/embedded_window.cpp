#include "prod/veskgui/embed/embedded_window.h"

#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <wx/app.h>

#include <algorithm>

const char wxEmbeddedWindowNameStr[] = "embeddedWindow";

wxIMPLEMENT_DYNAMIC_CLASS(wxEmbeddedWindow, wxTopLevelWindow);

wxBEGIN_EVENT_TABLE(wxEmbeddedWindow, wxTopLevelWindow)
    EVT_TIMER(wxEmbeddedWindow::ID_REFRESH_TIMER, wxEmbeddedWindow::on_idle_refresh_timer)
wxEND_EVENT_TABLE()

wxEmbeddedWindow::wxEmbeddedWindow() : m_refresh_timer(this, ID_REFRESH_TIMER) {}

wxEmbeddedWindow::wxEmbeddedWindow(unsigned long long x_window, wxWindow* parent, wxWindowID id,
                                   const wxPoint& pos, const wxSize& size, long style,
                                   const wxString& name)
    : m_refresh_timer(this, ID_REFRESH_TIMER)
{
    Create(x_window, parent, id, pos, size, style, name);
}

wxEmbeddedWindow::~wxEmbeddedWindow()
{
    // The timer must not fire into a window the toolkit is taking apart.
    m_refresh_timer.Stop();
}

bool wxEmbeddedWindow::Create(unsigned long long x_window, wxWindow* parent, wxWindowID id,
                              const wxPoint& pos, const wxSize& size, long style,
                              const wxString& name)
{
    if (m_has_plug)
        return true;
    // The toolkit takes a top-level widget that is there already instead of making a
    // GtkWindow of its own.
    m_widget = gtk_plug_new(static_cast<Window>(x_window));
    // The toolkit holds a reference of the top-level widget it makes, and drops it when the
    // window goes.
    g_object_ref(m_widget);
    m_has_plug = true;
    m_x_window = x_window;
    g_signal_connect(m_widget, "embedded", G_CALLBACK(gtk_plug_embedded_callback), this);
    return wxTopLevelWindow::Create(parent, id, wxString(), pos, size, style, name);
}

int wxEmbeddedWindow::gtk_plug_embedded_callback(void* widget, void* window)
{
    GtkWidget* plug = static_cast<GtkWidget*>(widget);
    gtk_widget_show(plug);
    gtk_window_set_type_hint(GTK_WINDOW(plug), GDK_WINDOW_TYPE_HINT_NORMAL);
    gtk_window_set_position(GTK_WINDOW(plug), GTK_WIN_POS_CENTER_ON_PARENT);
    if (window)
        static_cast<wxEmbeddedWindow*>(window)->m_embedded = true;
    // Layout and painting that waited for the plug run at the next idle time.
    if (wxTheApp)
        wxTheApp->WakeUpIdle();
    return TRUE;
}

void wxEmbeddedWindow::Refresh(bool, const wxRect*)
{
    m_refresh_timer.StartOnce(1);
}

void wxEmbeddedWindow::on_idle_refresh_timer(wxTimerEvent&)
{
    ++m_refresh_passes;
    // Invalidating gives each window a real draw of GTK, inside which a paint handler can
    // make its device context; a paint event made up here would have none under GTK 3.
    wxTopLevelWindow::Refresh(false, nullptr);
    for (wxWindow* child : GetChildren())
        child->Refresh(false);
}

void wxEmbeddedWindow::DoSetSize(int x, int y, int width, int height, int flags)
{
    if (m_sizing)
        return;
    m_sizing = true;

    const int old_x = m_x, old_y = m_y, old_width = m_width, old_height = m_height;
    int new_x = m_x, new_y = m_y;
    if (flags & wxSIZE_ALLOW_MINUS_ONE) {
        new_x = x;
        new_y = y;
    } else {
        if (x != -1)
            new_x = x;
        if (y != -1)
            new_y = y;
    }
    int new_width = width != -1 ? width : m_width;
    int new_height = height != -1 ? height : m_height;

    const wxSize min_size = GetMinSize();
    const wxSize max_size = GetMaxSize();
    if (min_size.x != -1)
        new_width = std::max(new_width, min_size.x);
    if (min_size.y != -1)
        new_height = std::max(new_height, min_size.y);
    if (max_size.x != -1)
        new_width = std::min(new_width, max_size.x);
    if (max_size.y != -1)
        new_height = std::min(new_height, max_size.y);
    // GTK refuses windows of no pixels.
    new_width = std::max(new_width, 1);
    new_height = std::max(new_height, 1);

    if ((new_x != -1 || new_y != -1) && (new_x != old_x || new_y != old_y)) {
        gtk_window_move(GTK_WINDOW(m_widget), new_x, new_y);
        m_x = new_x;
        m_y = new_y;
    }
    if (new_width != old_width || new_height != old_height) {
        gtk_window_resize(GTK_WINDOW(m_widget), new_width, new_height);
        ++m_gtk_resizes;
        m_width = new_width;
        m_height = new_height;
    }
    // The views inside learn the size now, not when the embedder gets round to allocating.
    if (!IsBeingDeleted()) {
        wxSizeEvent event(wxSize(new_width, new_height), GetId());
        event.SetEventObject(this);
        HandleWindowEvent(event);
    }
    m_sizing = false;
}

namespace QV {
namespace VESKGUI {

Api_window::Api_window(unsigned long long x_window)
    : wxEmbeddedWindow(x_window, nullptr, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                       wxBORDER_NONE | wxWANTS_CHARS | wxFULL_REPAINT_ON_RESIZE,
                       wxEmbeddedWindowNameStr)
{
}

} // namespace VESKGUI
} // namespace QV
