#include "prod/veskgui/frame/startup_style_hold.h"

#include <wx/window.h>

#ifdef __WXGTK3__
#include <gtk/gtk.h>

#include <cstring>
#include <mutex>
#endif

namespace QV {
namespace VESKGUI {

#ifdef __WXGTK3__

namespace {

// The settings answer every change of gtk-enable-animations by restyling each control on the
// screen, the whole window's styles computed again after its first paint. Handing the setting
// back needs none of that: no control's look depends on it, and the toolkit asks it afresh
// when a control's look next changes, which is then animated. Only that one change is kept
// quiet; every other notice of the settings reaches the toolkit as before.
bool quiet_animation_setting = false;

void notify_settings(GObject* settings, GParamSpec* property)
{
    if (quiet_animation_setting && property && std::strcmp(property->name, "gtk-enable-animations") == 0)
        return;
    g_signal_chain_from_overridden_handler(settings, property);
}

void reset_animations_quietly(GtkSettings* settings)
{
    static std::once_flag overridden;
    std::call_once(overridden, [] {
        g_signal_override_class_handler("notify", GTK_TYPE_SETTINGS, G_CALLBACK(&notify_settings));
    });
    quiet_animation_setting = true;
    gtk_settings_reset_property(settings, "gtk-enable-animations");
    quiet_animation_setting = false;
}

} // namespace

struct Startup_style_hold::Impl {
    GtkSettings* settings = nullptr;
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
        // Back to the session's own choice, which follows the desktop's changes again.
        if (settings) {
            reset_animations_quietly(settings);
            g_object_unref(settings);
        }
        settings = nullptr;
    }

    static void painted(GdkFrameClock*, gpointer data) { static_cast<Impl*>(data)->release(); }
};

Startup_style_hold::Startup_style_hold() : m_impl(new Impl())
{
    GtkSettings* settings = gtk_settings_get_default();
    gboolean animated = FALSE;
    if (settings)
        g_object_get(settings, "gtk-enable-animations", &animated, nullptr);
    if (!animated)
        return;
    // Without animations the toolkit gives a control its new look in one step; only that
    // changes, never a colour or a size.
    m_impl->settings = GTK_SETTINGS(g_object_ref(settings));
    g_object_set(settings, "gtk-enable-animations", FALSE, nullptr);
}

Startup_style_hold::~Startup_style_hold() { m_impl->release(); }

void Startup_style_hold::release_after_next_paint(wxWindow* top)
{
    if (!m_impl->settings)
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
    m_impl->painted_handler = g_signal_connect(clock, "after-paint", G_CALLBACK(&Impl::painted), m_impl.get());
    gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_AFTER_PAINT);
}

void Startup_style_hold::release() { m_impl->release(); }

bool Startup_style_hold::holding() const { return m_impl->settings != nullptr; }

#else

struct Startup_style_hold::Impl {};

Startup_style_hold::Startup_style_hold() = default;
Startup_style_hold::~Startup_style_hold() = default;
void Startup_style_hold::release_after_next_paint(wxWindow*) {}
void Startup_style_hold::release() {}
bool Startup_style_hold::holding() const { return false; }

#endif

} // namespace VESKGUI
} // namespace QV
