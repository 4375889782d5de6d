/*
 * Drives a real Log_window and its writer in a running toolkit and checks the shown text, the
 * popup menu and the stored settings. The window holds the fixture's settings by reference and its
 * writer by pointer, so each test destroys its window and pumps events before the fixture goes
 * away. Events are also pumped where the window reacts only later, as with lines from other
 * threads, key presses and resizing. Menu choices and the close request are sent straight to the
 * window.
 */
#include "prod/veskgui/logwin/log_window.h"

#include "base/log/testing/log_capture.h"
#include "preview/shared/vsettings/vsettings.h"
#include "prod/veskgui/vwxhelper/widgets/testing/wx_test_support.h"

#include <gtest/gtest.h>
#include <wx/menu.h>

#include <string>
#include <thread>

namespace {

using namespace QV::VESKGUI;
using QV::VSETTINGS::Settings;
namespace T = QV::VWXHELPER::TESTING;

class Log_window_display : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(T::ensure_wx_app());
        // The starting values differ from what the tests look for later: the rectangle is 10 by 10
        // and the verbosity 5, so finding 333 by 222 or 8 means that the window wrote them.
        settings.register_setting("show_log_window", Settings::BOOL, true);
        settings.register_setting("log_window_rect", Settings::RECT, wxRect(0, 0, 10, 10));
        settings.register_setting("log_verbosity", Settings::INT, 5);
    }
    // The caller must end the window with Destroy; it has no parent that would delete it.
    Log_window* make(int severity, Log_window_writer* w)
    {
        return new Log_window(nullptr, [this] { ++activations; }, w, wxPoint(40, 40),
                              wxSize(400, 300), severity, settings);
    }
    std::string text(Log_window* window)
    {
        return window->get_control()->GetValue().ToStdString();
    }
    bool setting(const char* key)
    {
        bool value = false;
        settings.get(key, value);
        return value;
    }

    Settings settings;
    Log_window_writer writer;
    int activations = 0;
};

TEST_F(Log_window_display, lines_kept_before_the_window_appear_in_order_with_prefixes)
{
    const struct {
        int severity;
        const char* text;
    } lines[] = {{0, "fatal one"}, {1, "an error"}, {2, "a warning"}, {8, "info"},
                 {9, nullptr},     {3, "stat"}};
    for (const auto& line : lines)
        EXPECT_TRUE(writer.message(105, QV::LOG::ILogger::MISC, 0, line.severity, "VESK 0.0 ",
                                   line.text, false));
    // Six messages went in. The one with null text is not kept while no window is attached, though
    // message returns true for it as well.
    EXPECT_EQ(writer.pending_count(), 5u);
    Log_window* window = make(8, &writer);
    EXPECT_EQ(writer.pending_count(), 0u);
    // Severities 0 and 1 share the error prefix, 2 has the warning prefix, 3 and 8 have none. The
    // header given with each line is nowhere in the text.
    EXPECT_EQ(text(window), "Error  : fatal one\nError  : an error\nWarning: a warning\ninfo\nstat\n");
    // From now on each line is appended at once, shown or not, without its header.
    writer.message(105, QV::LOG::ILogger::MISC, 0, 2, "HEADER ", "later", false);
    // With a window attached, null text is not dropped as it was above: it shows as an empty line.
    writer.message(105, QV::LOG::ILogger::MISC, 0, 4, "HEADER ", nullptr, false);
    // "Warning: later" has 14 characters; its line end and the empty line add 2, hence 16.
    EXPECT_EQ(text(window).substr(text(window).size() - 16), "Warning: later\n\n");
    window->Destroy();
    // Destroy only schedules the deletion of a top-level window; it takes place while events are
    // handled.
    T::pump_events(50);
    // A destroyed window sends the writer back to keeping lines.
    writer.message(105, QV::LOG::ILogger::MISC, 0, 1, "", "after", false);
    EXPECT_EQ(writer.pending_count(), 1u);
}

TEST_F(Log_window_display, the_logger_feeds_the_window_through_the_writer)
{
    QV::LOG::TESTING::Log_capture quiet(0xFFF);
    QV::LOG::vsdk_log->add_log_target(&writer);
    Log_window* window = make(8, &writer);
    QV::LOG::mod_log->warning(105, QV::LOG::ILogger::MISC, 3, "%s", "low disk");
    EXPECT_NE(text(window).find("Warning: low disk\n"), std::string::npos) << text(window);
    // A line of another thread reaches the window on the toolkit's thread.
    std::thread other([] { QV::LOG::mod_log->error(105, QV::LOG::ILogger::MISC, 4, "%s", "from a worker"); });
    // No events are pumped until the join returns, so the worker's call must not wait for the
    // toolkit's thread; otherwise both threads would stand still here.
    other.join();
    EXPECT_TRUE(T::pump_until([&] { return text(window).find("Error  : from a worker\n") != std::string::npos; }, 2000));
    // The logger was given the address of a fixture member, so the target has to come out before
    // that member is destroyed.
    QV::LOG::vsdk_log->remove_log_target(&writer);
    window->Destroy();
    T::pump_events(50);
}

TEST_F(Log_window_display, a_line_of_the_toolkits_thread_waits_for_the_lines_another_thread_gave_first)
{
    Log_window* window = make(8, &writer);
    std::thread other([this] { writer.message(105, QV::LOG::ILogger::MISC, 0, 2, "", "from a worker", false); });
    other.join();
    // The worker's line waits for the toolkit's thread; a line given here before that comes
    // after it all the same.
    writer.message(105, QV::LOG::ILogger::MISC, 0, 1, "", "from the toolkit", false);
    // No events have been pumped yet: the worker's line is here because the second message handed
    // over the kept lines before its own.
    EXPECT_EQ(text(window), "Warning: from a worker\nError  : from the toolkit\n");
    T::pump_events(50);
    // Whatever hand-over was still queued has run by now and must not add the worker's line a
    // second time.
    EXPECT_EQ(text(window), "Warning: from a worker\nError  : from the toolkit\n");
    window->Destroy();
    T::pump_events(50);
}

TEST_F(Log_window_display, closing_hides_and_escape_closes)
{
    Log_window* window = make(8, nullptr);
    window->Show(true);
    T::pump_until([window] { return window->IsShownOnScreen(); }, 2000);
    EXPECT_TRUE(setting("show_log_window"));
    EXPECT_FALSE(window->Close(false)); // vetoed: hidden, not destroyed
    T::pump_events(50);
    EXPECT_FALSE(window->IsShown());
    EXPECT_FALSE(setting("show_log_window"));
    EXPECT_FALSE(window->IsBeingDeleted());

    window->Show(true);
    T::pump_until([window] { return window->IsShownOnScreen(); }, 2000);
    // Focus makes the dialog active, which runs the callback passed in make. How often that
    // happens is left open, so only a count above 0 is asked for.
    T::focus(window);
    T::pump_events(100);
    EXPECT_GT(activations, 0);
    // The key goes to the text control, not the dialog, so Escape has to work from inside the
    // control.
    T::press_key(window->get_control(), WXK_ESCAPE);
    EXPECT_TRUE(T::pump_until([window] { return !window->IsShown(); }, 2000));
    EXPECT_FALSE(setting("show_log_window"));
    window->Destroy();
    T::pump_events(50);
}

TEST_F(Log_window_display, the_popup_menu_chooses_the_logger_severity)
{
    QV::LOG::TESTING::Log_capture quiet(0xFFF);
    Log_window* window = make(2, nullptr);
    // An id is ID_SEVERITY_0 plus the severity: 16829 + 3 = 16832 for the first item, 16829 + 9 =
    // 16838 for the last.
    const struct {
        int id;
        const char* label;
        const char* help;
    } items[] = {{16832, "  &3", "Stat messages"}, {16833, "  &4", "Verbose Stat messages"},
                 {16834, "  &5", ""},              {16835, "  &6", ""},
                 {16836, "  &7", ""},              {16837, "  &8", "Info messages"},
                 {16838, "  &9", "Debug messages"}};
    {
        std::unique_ptr<wxMenu> menu(window->build_popup_menu());
        EXPECT_EQ(menu->GetLabel(16827), "&Clear");
        EXPECT_EQ(menu->GetHelpString(16827), "Clear out the window");
        EXPECT_EQ(menu->GetLabel(16828), "&Copy");
        EXPECT_EQ(menu->GetHelpString(16828), "Copy text from log window");
        EXPECT_EQ(menu->FindItemByPosition(2)->GetItemLabel(), "Set Severity to Display");
        for (const auto& item : items) {
            EXPECT_EQ(menu->GetLabel(item.id), item.label);
            EXPECT_EQ(menu->GetHelpString(item.id), item.help);
            // Severity 2 is not in the menu: nothing is chosen.
            EXPECT_FALSE(menu->IsChecked(item.id)) << item.label;
        }
    }
    wxCommandEvent choose(wxEVT_MENU, 16837);
    window->GetEventHandler()->ProcessEvent(choose);
    EXPECT_EQ(window->get_severity(), 8);
    int verbosity = 0;
    EXPECT_TRUE(settings.get("log_verbosity", verbosity));
    EXPECT_EQ(verbosity, 8);
    // The limit is a mask with one bit for each severity up to the chosen one: 8 sets bits 0 to 8,
    // which is 0x1FF.
    EXPECT_EQ(QV::LOG::vsdk_log->get_severity_limit(), 0x1FFu);
    {
        // The check mark is looked for in a newly built menu, since the earlier one was made while
        // the severity was 2.
        std::unique_ptr<wxMenu> menu(window->build_popup_menu());
        for (const auto& item : items)
            EXPECT_EQ(menu->IsChecked(item.id), item.id == 16837) << item.label;
    }
    window->add_line(8, nullptr, "some text");
    wxCommandEvent clear(wxEVT_MENU, 16827);
    window->GetEventHandler()->ProcessEvent(clear);
    EXPECT_EQ(text(window), "");
    window->Destroy();
    T::pump_events(50);
}

TEST_F(Log_window_display, placement_is_remembered_unless_iconised)
{
    Log_window* window = make(8, nullptr);
    window->Show(true);
    T::pump_until([window] { return window->IsShownOnScreen(); }, 2000);
    window->SetSize(wxSize(333, 222));
    T::pump_events(100);
    wxRect rect;
    EXPECT_TRUE(settings.get("log_window_rect", rect));
    EXPECT_EQ(rect.width, 333);
    EXPECT_EQ(rect.height, 222);
    window->Iconize(true);
    T::pump_events(100);
    // A marker value that no real placement would produce; if the move event below were stored, it
    // would be overwritten.
    settings.set("log_window_rect", wxRect(1, 2, 3, 4));
    wxMoveEvent move(wxPoint(99, 98), window->GetId());
    move.SetEventObject(window);
    window->GetEventHandler()->ProcessEvent(move);
    EXPECT_TRUE(settings.get("log_window_rect", rect));
    // Iconising is a request that a window manager may ignore, so the marker is checked only if
    // the window really is iconised.
    if (window->IsIconized()) {
        EXPECT_EQ(rect, wxRect(1, 2, 3, 4));
    }
    window->Destroy();
    T::pump_events(50);
}

} // namespace
