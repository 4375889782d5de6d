// A toolkit top-level window whose GTK widget is a GtkPlug for another application's X
// window: what is built inside it lives in that application's window tree (XEMBED). The
// embedder maps the plug once it accepts it (a GtkSocket does this by itself).
//
//   Api_window* parent = new Api_window(host_x_window_id);
//   parent->Show(true);
//   new wxPanel(parent, wxID_ANY);
#ifndef PROD_VESKGUI_EMBED_EMBEDDED_WINDOW_H
#define PROD_VESKGUI_EMBED_EMBEDDED_WINDOW_H

#include <wx/timer.h>
#include <wx/toplevel.h>

extern const char wxEmbeddedWindowNameStr[];

class wxEmbeddedWindow : public wxTopLevelWindow {
public:
    enum { ID_REFRESH_TIMER = 6099 };

    wxEmbeddedWindow();
    wxEmbeddedWindow(unsigned long long x_window, wxWindow* parent, wxWindowID id,
                     const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                     long style = 0, const wxString& name = wxEmbeddedWindowNameStr);
    ~wxEmbeddedWindow() override;

    // Once the window has its plug, true without anything else.
    bool Create(unsigned long long x_window, wxWindow* parent, wxWindowID id,
                const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                long style = 0, const wxString& name = wxEmbeddedWindowNameStr);

    // Refreshes that come within a millisecond are run together: the window and each of its
    // direct children repaint once when the timer fires.
    void Refresh(bool erase_background = true, const wxRect* rect = nullptr) override;

    // The X window the plug belongs to; 0 before Create.
    unsigned long long get_x_window() const { return m_x_window; }
    // How often the refresh timer ran, and how often the GTK window was resized.
    int get_refresh_pass_count() const { return m_refresh_passes; }
    int get_gtk_resize_count() const { return m_gtk_resizes; }
    // Whether the embedder has told the plug that it took it.
    bool is_embedded() const { return m_embedded; }

    // Handler of the plug's "embedded" signal; data is the window.
    static int gtk_plug_embedded_callback(void* widget, void* window);

protected:
    void DoSetSize(int x, int y, int width, int height, int flags) override;

private:
    void on_idle_refresh_timer(wxTimerEvent& event);

    wxTimer m_refresh_timer;
    unsigned long long m_x_window = 0;
    bool m_has_plug = false;
    bool m_sizing = false;
    bool m_embedded = false;
    int m_refresh_passes = 0;
    int m_gtk_resizes = 0;

    wxDECLARE_DYNAMIC_CLASS(wxEmbeddedWindow);
    wxDECLARE_EVENT_TABLE();
};

namespace QV {
namespace VESKGUI {

// The parent of the views made for a host's X window: no border, wants characters, repaints
// fully on resize.
class Api_window : public wxEmbeddedWindow {
public:
    explicit Api_window(unsigned long long x_window);
};

} // namespace VESKGUI
} // namespace QV

#endif
