// The start-up hold on the toolkit's style transitions, on real toolkit windows: a control whose
// look changes after it was made on a shown window takes its new look in one step while held,
// and is animated again once the hold has let go after a painted frame.
#include "prod/veskgui/frame/startup_style_hold.h"

#include "prod/veskgui/vwxhelper/widgets/testing/wx_test_support.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/frame.h>

namespace {

using QV::VESKGUI::Startup_style_hold;
namespace T = QV::VWXHELPER::TESTING;

// Counts the style updates of one widget and the frames its window paints.
class Style_watch {
public:
    Style_watch(wxWindow* control, wxWindow* top)
        : m_widget(static_cast<GtkWidget*>(control->GetHandle())),
          m_clock(gtk_widget_get_frame_clock(static_cast<GtkWidget*>(top->GetHandle())))
    {
        m_style_handler = g_signal_connect(m_widget, "style-updated", G_CALLBACK(&Style_watch::styled), this);
        m_paint_handler = g_signal_connect(m_clock, "after-paint", G_CALLBACK(&Style_watch::painted), this);
        m_layout_handler = g_signal_connect(m_clock, "layout", G_CALLBACK(&Style_watch::laid_out), this);
    }
    ~Style_watch()
    {
        g_signal_handler_disconnect(m_widget, m_style_handler);
        g_signal_handler_disconnect(m_clock, m_paint_handler);
        g_signal_handler_disconnect(m_clock, m_layout_handler);
    }

    // Pumps until the window has painted that many more frames; false when it did not.
    bool wait_frames(int count)
    {
        const int until = frames + count;
        return T::pump_until(
            [this, until] {
                gdk_frame_clock_request_phase(m_clock, GDK_FRAME_CLOCK_PHASE_AFTER_PAINT);
                return frames >= until;
            },
            5000);
    }

    int updates = 0;
    int frames = 0;
    // Frames whose layout step ran: the toolkit asks for one only when a control's style or
    // size has to be worked out again.
    int layouts = 0;

private:
    static void styled(GtkWidget*, gpointer data) { ++static_cast<Style_watch*>(data)->updates; }
    static void painted(GdkFrameClock*, gpointer data) { ++static_cast<Style_watch*>(data)->frames; }
    static void laid_out(GdkFrameClock*, gpointer data) { ++static_cast<Style_watch*>(data)->layouts; }

    GtkWidget* m_widget;
    GdkFrameClock* m_clock;
    gulong m_style_handler = 0;
    gulong m_paint_handler = 0;
    gulong m_layout_handler = 0;
};

bool animations_enabled()
{
    gboolean enabled = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-enable-animations", &enabled, nullptr);
    return enabled;
}

class Startup_style_hold_display : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(T::ensure_wx_app(T::Input_use::no_input));
        frame = T::new_shown_frame("style hold");
        T::pump_until([this] { return frame->IsShownOnScreen(); }, 3000);
    }
    void TearDown() override
    {
        if (frame)
            frame->Destroy();
        T::pump_events(50);
    }

    // Disables a button made on the shown window and counts its style updates over the next
    // ten painted frames.
    int updates_of_a_disabled_button()
    {
        wxButton* button = new wxButton(frame, wxID_ANY, "button");
        Style_watch watch(button, frame);
        EXPECT_TRUE(watch.wait_frames(2));
        const int made = watch.updates;
        button->Disable();
        EXPECT_TRUE(watch.wait_frames(10));
        return watch.updates - made;
    }

    wxFrame* frame = nullptr;
};

TEST_F(Startup_style_hold_display, a_held_change_of_look_is_one_step_and_animated_again_after_the_release)
{
    if (!animations_enabled())
        GTEST_SKIP() << "the toolkit's animations are off here";
    Startup_style_hold hold;
    ASSERT_TRUE(hold.holding());
    EXPECT_EQ(updates_of_a_disabled_button(), 1);

    hold.release_after_next_paint(frame);
    EXPECT_TRUE(T::pump_until([&hold] { return !hold.holding(); }, 5000));
    // The theme's transition restyles the button frame by frame once the hold is gone.
    EXPECT_GT(updates_of_a_disabled_button(), 2);
}

TEST_F(Startup_style_hold_display, letting_go_restyles_no_control_and_the_settings_tell_their_other_changes)
{
    if (!animations_enabled())
        GTEST_SKIP() << "the toolkit's animations are off here";
    Startup_style_hold hold;
    wxButton* button = new wxButton(frame, wxID_ANY, "button");
    Style_watch watch(button, frame);
    ASSERT_TRUE(watch.wait_frames(2));
    const int settled = watch.updates;
    const int laid_out = watch.layouts;
    int told = 0;
    GtkSettings* settings = gtk_settings_get_default();
    const gulong handler = g_signal_connect_swapped(settings, "notify::gtk-enable-animations",
                                                    G_CALLBACK(+[](int* count) { ++*count; }), &told);
    hold.release_after_next_paint(frame);
    EXPECT_TRUE(T::pump_until([&hold] { return !hold.holding(); }, 5000));
    EXPECT_TRUE(watch.wait_frames(2));
    EXPECT_EQ(watch.layouts, laid_out);
    EXPECT_EQ(watch.updates, settled);
    EXPECT_TRUE(animations_enabled());
    EXPECT_EQ(told, 1);

    // A change of another setting still restyles the screen's controls, as the toolkit does.
    gchar* font = nullptr;
    g_object_get(settings, "gtk-font-name", &font, nullptr);
    g_object_set(settings, "gtk-font-name", "Sans 13", nullptr);
    EXPECT_TRUE(watch.wait_frames(2));
    EXPECT_GT(watch.layouts, laid_out);
    EXPECT_GT(watch.updates, settled);
    g_object_set(settings, "gtk-font-name", font, nullptr);
    g_free(font);
    g_signal_handler_disconnect(settings, handler);
}

TEST_F(Startup_style_hold_display, a_hold_lets_go_at_once_without_a_window_on_the_screen_and_when_it_goes)
{
    {
        Startup_style_hold hold;
        hold.release_after_next_paint(nullptr);
        EXPECT_FALSE(hold.holding());
    }
    {
        wxFrame* hidden = new wxFrame(nullptr, wxID_ANY, "never shown");
        Startup_style_hold hold;
        hold.release_after_next_paint(hidden);
        EXPECT_FALSE(hold.holding());
        hidden->Destroy();
    }
    if (!animations_enabled())
        return;
    {
        // Dropped while it waits for a paint: nothing of it stays behind.
        Startup_style_hold hold;
        hold.release_after_next_paint(frame);
        EXPECT_TRUE(hold.holding());
    }
    EXPECT_GT(updates_of_a_disabled_button(), 2);
}

} // namespace
