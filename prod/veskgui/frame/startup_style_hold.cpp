#include "prod/veskgui/frame/startup_style_hold.h"

#include <wx/window.h>

#ifdef __WXGTK3__
#include <gtk/gtk.h>
#endif

namespace QV {
namespace VESKGUI {

#ifdef __WXGTK3__

struct Startup_style_hold::Impl {
    GtkCssProvider* provider = nullptr;
    GdkScreen* screen = nullptr;
    GdkFrameClock* clock = nullptr;
    gulong painted_handler = 0;

    void disconnect()
    {
        if (clock && painted_handler)
            g_signal_handler_disconnect(clock, painted_handler);
        if (clock)
            g_object_unref(clock);
        clock = nullptr;
        painted_handler = 0;
    }

    void release()
    {
        disconnect();
        if (provider && screen)
            gtk_style_context_remove_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider));
        if (provider)
            g_object_unref(provider);
        if (screen)
            g_object_unref(screen);
        provider = nullptr;
        screen = nullptr;
    }

    static void painted(GdkFrameClock*, gpointer data) { static_cast<Impl*>(data)->release(); }
};

Startup_style_hold::Startup_style_hold() : m_impl(new Impl())
{
    GdkScreen* screen = gdk_screen_get_default();
    if (!screen)
        return;
    // Above the user's own style sheet, so nothing animates however it is themed; only the
    // transitions are touched, never a colour or a size.
    m_impl->provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(m_impl->provider, "* { transition: none; }", -1, nullptr);
    m_impl->screen = GDK_SCREEN(g_object_ref(screen));
    gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(m_impl->provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_USER + 1);
}

Startup_style_hold::~Startup_style_hold()
{
    m_impl->release();
    delete m_impl;
}

void Startup_style_hold::release_after_next_paint(wxWindow* top)
{
    if (!m_impl->provider)
        return;
    GtkWidget* widget = top ? static_cast<GtkWidget*>(top->GetHandle()) : nullptr;
    GdkFrameClock* clock = widget && gtk_widget_get_realized(widget) ? gtk_widget_get_frame_clock(widget) : nullptr;
    if (!clock) {
        m_impl->release();
        return;
    }
    m_impl->disconnect();
    // The styles of the controls realized so far are settled in the layout step of the next
    // frame, before it paints: released after that paint, no change of theirs is animated.
    m_impl->clock = GDK_FRAME_CLOCK(g_object_ref(clock));
    m_impl->painted_handler = g_signal_connect(clock, "after-paint", G_CALLBACK(&Impl::painted), m_impl);
    gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_AFTER_PAINT);
}

void Startup_style_hold::release() { m_impl->release(); }

bool Startup_style_hold::holding() const { return m_impl->provider != nullptr; }

#else

struct Startup_style_hold::Impl {};

Startup_style_hold::Startup_style_hold() : m_impl(nullptr) {}
Startup_style_hold::~Startup_style_hold() {}
void Startup_style_hold::release_after_next_paint(wxWindow*) {}
void Startup_style_hold::release() {}
bool Startup_style_hold::holding() const { return false; }

#endif

} // namespace VESKGUI
} // namespace QV
