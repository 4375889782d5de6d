/*
 * Checks the message windows and the cursor stack against live wx windows. The fixture gives each
 * test a parent frame and two captures, one for the log and one for the facade's messages, so a
 * test can compare both the window and what was reported. Modal boxes block their caller, so a
 * timer finds them, inspects them and closes them from inside their own event loop. The cursor
 * tests use the process-wide manager and must leave it with an empty stack and the arrow shape.
 */
#include "prod/veskgui/dialogs/vesk_cursor.h"
#include "prod/veskgui/dialogs/vesk_dialogs.h"

#include "base/log/testing/log_capture.h"
#include "compiler/syntax_tree/syntax_tree_error.h"
#include "preview/shared/vsettings/vsettings.h"
#include "preview/shared/vwxhelper/log/testing/vwxhelper_log_capture.h"
#include "prod/veskgui/vwxhelper/widgets/testing/wx_test_support.h"
#include "shadergraph/model/korvid_source.h"

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace QV::VESKGUI;
namespace T = QV::VWXHELPER::TESTING;

// Runs `act` on the first modal message dialog that comes up while `show` runs.
template <class Dialog>
bool answer_modal(const std::function<void()>& show, const std::function<void(Dialog*)>& act)
{
    // Stops further ticks from acting on a second dialog. It is also the result, so a caller can
    // assert that no dialog came up at all.
    bool seen = false;
    wxTimer timer;
    // The modal loop started inside show delivers the timer events, which is how this code runs
    // while show is still blocked.
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (seen)
            return;
        for (wxWindow* w : wxTopLevelWindows) {
            Dialog* dialog = dynamic_cast<Dialog*>(w);
            // A dialog can be in the list before its modal loop runs. Such a tick does nothing and
            // a later one tries again, since EndModal is valid only for a modal dialog.
            if (dialog && dialog->IsModal()) {
                seen = true;
                act(dialog);
                // Ends the loop so that show can return; without it the test would wait for a
                // user.
                dialog->EndModal(wxID_OK);
                return;
            }
        }
    });
    timer.Start(50);
    show();
    timer.Stop();
    return seen;
}

class Dialogs_display : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(T::ensure_wx_app(T::Input_use::no_input));
        parent = new wxFrame(nullptr, wxID_ANY, "dialog parent");
    }
    void TearDown() override
    {
        // Destroying a frame is deferred by wx, so events are pumped to let it go before the next
        // test starts.
        parent->Destroy();
        T::pump_events(30);
    }
    wxFrame* parent = nullptr;
    QV::LOG::TESTING::Log_capture log{0xFFF};
    QV::VWXHELPER::TESTING::Facade_capture facade;
};

// A caption that is given wins over the type. An unknown type such as 7 still yields the product
// prefix, with nothing after the dash, and adds one facade error.
TEST_F(Dialogs_display, default_captions)
{
    const struct {
        std::string caption;
        int type;
        std::string result;
        std::string facade;
    } rows[] = {
        {"", MESSAGE_ERROR, "zelvan vesk - Error", ""},
        {"", MESSAGE_WARNING, "zelvan vesk - Warning", ""},
        {"", MESSAGE_INFO, "zelvan vesk - Info", ""},
        {"Mine", MESSAGE_ERROR, "Mine", ""},
        {"", 7, "zelvan vesk - ", "Error: Error! default_caption: unknown message type.\n"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(default_caption(row.caption, row.type), row.result);
        // Taken after each row, so a message caused by one row cannot be counted for the next.
        EXPECT_EQ(facade.take(), row.facade);
    }
}

TEST_F(Dialogs_display, error_windows_log_and_take_their_caption)
{
    // An empty caption falls back to the default for errors. The window is shown without blocking,
    // which is why it can be inspected directly here.
    Error_window* window = display_error_dialog(parent, "", "it broke");
    EXPECT_EQ(window->GetTitle(), "zelvan vesk - Error");
    EXPECT_EQ(window->get_text_control()->GetValue(), "it broke");
    EXPECT_TRUE(window->IsShown());
    EXPECT_FALSE(window->IsModal());
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].severity, 1);
    EXPECT_EQ(log.lines[0].number, 2);
    EXPECT_EQ(log.lines[0].module, 105);
    EXPECT_EQ(log.lines[0].text, "it broke");
    // "Ok" hides and destroys the window.
    wxCommandEvent ok(wxEVT_BUTTON, Error_window::ID_OK);
    // Sends the click straight to the window's handler. Hiding is visible at once, while the
    // destruction waits for the pumped events.
    window->GetEventHandler()->ProcessEvent(ok);
    EXPECT_FALSE(window->IsShown());
    T::pump_events(30);

    Error_window* second = display_error_dialog(nullptr, "Warning", "x");
    EXPECT_EQ(second->GetTitle(), "Warning");
    // A null parent is reported twice, by the display function and by the window it builds; the
    // window is created all the same.
    EXPECT_EQ(facade.take(), "Warn: display_error_dialog: orphan dialog\n"
                             "Warn: Error_window: orphan dialog\n");
    second->Destroy();

    // An empty error list still opens the window, with the file name in the title.
    Error_window* compile = display_compile_error_dialog(parent, {}, "a.kvd");
    EXPECT_EQ(compile->GetTitle(), "There were errors in file:a.kvd");
    compile->Destroy();
}

TEST_F(Dialogs_display, korvid_errors_and_extra_lines)
{
    std::vector<QV::COMPILER::Korvid_error> none;
    Error_window* lines_only = display_korvid_error_dialog(parent, "", none, {"one", "two"});
    // Each extra line gets its own line end, and with no messages before them there is no leading
    // blank line.
    EXPECT_EQ(lines_only->get_text_control()->GetValue(), "one\ntwo\n");
    lines_only->Destroy();

    QV::COMPILER::Korvid_message first, second;
    first.text = "a.kvd(3): error 5: Unknown type 'flot'.";
    second.text = "a.kvd(4): warning 60: unused.";
    second.severity = QV::COMPILER::Korvid_message::WARNING;
    QV::COMPILER::Korvid_error record;
    record.append_message(first);
    record.append_message(second);
    const std::vector<QV::COMPILER::Korvid_error> records{record};
    // One record with two messages gives two lines, so the list is flattened by message, not by
    // record.
    EXPECT_EQ(korvid_error_list_to_string(records), first.text + "\n" + second.text + "\n");
    Error_window* both = display_korvid_error_dialog(parent, "Load", records, {"see the log"});
    EXPECT_EQ(both->GetTitle(), "Load");
    // Messages and extra lines are separated by one empty line: the second message ends its line,
    // a further line end follows, then "see the log".
    EXPECT_EQ(both->get_text_control()->GetValue(),
              wxString(first.text + "\n" + second.text + "\n\nsee the log\n"));
    both->Destroy();
    EXPECT_TRUE(log.contains(first.text));
    // The second message has warning severity, so this shows that logging is not limited to
    // errors.
    EXPECT_TRUE(log.contains(second.text));
    Error_window* bare = display_korvid_error_dialog(nullptr, "", records);
    // Without a parent this path reports three times, in this order, the last one from the window
    // itself.
    EXPECT_EQ(facade.take(), "Warn: display_korvid_error_dialog:1 orphan dialog\n"
                             "Warn: display_korvid_error_dialog:2 orphan dialog\n"
                             "Warn: Error_window: orphan dialog\n");
    bare->Destroy();
}

TEST_F(Dialogs_display, windows_size_themselves_to_their_text)
{
    // One line wider than the window's own least width.
    Error_window* one = new Error_window(parent, "c", std::string(60, 'W'));
    const wxSize text = get_text_size(one->get_text_control());
    // Guards the comparison below: a text measured as nearly nothing would say little about how
    // the window follows its text.
    EXPECT_GT(text.x, 50);
    // The window adds a fixed margin to the measured text, 40 across and 120 down.
    EXPECT_EQ(one->GetSize(), wxSize(text.x + 40, text.y + 120));
    one->Destroy();

    std::string many;
    for (int i = 0; i < 200; ++i)
        many += std::string(300, 'W') + "\n";
    Error_window* big = new Error_window(parent, "c", many);
    // 200 lines of 300 wide letters exceed both limits, so the size stops at 1024 by 800 instead
    // of growing with the text.
    EXPECT_EQ(big->GetSize(), wxSize(1024, 800));
    big->Destroy();

    // A text ending in a line end has one more, empty line.
    wxTextCtrl* control = new wxTextCtrl(parent, wxID_ANY, "abc");
    const wxSize plain = get_text_size(control);
    control->SetValue("abc\n");
    const wxSize ended = get_text_size(control);
    EXPECT_EQ(ended.x, plain.x);
    // "abc" measures one line and "abc\n" two, so the height doubles while the empty line adds no
    // width.
    EXPECT_EQ(ended.y, 2 * plain.y);
}

TEST_F(Dialogs_display, a_warning_the_user_switches_off)
{
    QV::VSETTINGS::Settings settings;
    // The setting must be registered for the box to appear; the last part of this test uses a key
    // that is not.
    settings.register_setting("show_startup_warnings", QV::VSETTINGS::Settings::BOOL, true);
    // Ticked: the setting becomes false and the warning does not come again.
    EXPECT_TRUE(answer_modal<Message_dialog>(
        [&] { display_warning_dialog_with_check(parent, "", "slow card", "show_startup_warnings", settings); },
        [](Message_dialog* d) {
            EXPECT_EQ(d->GetTitle(), "zelvan vesk - Warning");
            EXPECT_EQ(d->get_text_control()->GetValue(), "slow card");
            ASSERT_NE(d->get_checkbox(), nullptr);
            EXPECT_EQ(d->get_checkbox()->GetLabel(), "Don't show this message again");
            d->get_checkbox()->SetValue(true);
        }));
    // The box asks not to show the message, so ticking it stores the opposite value: true becomes
    // "0".
    EXPECT_EQ(settings.peek_dict().find("show_startup_warnings")->second.get_text(), "0");
    // With the setting off the call returns without opening a dialog, the timer finds nothing and
    // answer_modal returns false.
    EXPECT_FALSE(answer_modal<Message_dialog>(
        [&] { display_warning_dialog_with_check(parent, "", "slow card", "show_startup_warnings", settings); },
        [](Message_dialog*) {}));
    // Unticked: it stays on.
    settings.set("show_startup_warnings", true);
    EXPECT_TRUE(answer_modal<Message_dialog>(
        [&] { display_warning_dialog_with_check(parent, "Mine", "m", "show_startup_warnings", settings); },
        [](Message_dialog* d) { EXPECT_EQ(d->GetTitle(), "Mine"); }));
    EXPECT_EQ(settings.peek_dict().find("show_startup_warnings")->second.get_text(), "1");
    // An unregistered key: a complaint and a warning without the box.
    facade.take();
    EXPECT_TRUE(answer_modal<Message_dialog>(
        [&] { display_warning_dialog_with_check(parent, "", "m", "no_such_key", settings); },
        [](Message_dialog* d) { EXPECT_EQ(d->get_checkbox(), nullptr); }));
    // The exact match works because the facade text was emptied just before the call.
    EXPECT_EQ(facade.take(), "Error: display_warning_dialog_with_check: not registered "
                             "[no_such_key], no checkbox is shown.\n");
    // Warnings of this kind leave no log line, unlike the error windows tested above.
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(Dialogs_display, information_is_shown_without_a_box_and_not_logged)
{
    EXPECT_TRUE(answer_modal<Message_dialog>(
        [&] { display_info_dialog(parent, "System Diagnostics", "all fine"); },
        [](Message_dialog* d) {
            EXPECT_EQ(d->GetTitle(), "System Diagnostics");
            EXPECT_EQ(d->get_checkbox(), nullptr);
            // is_checked must be usable on a dialog built without a checkbox and then answers
            // false.
            EXPECT_FALSE(d->is_checked());
        }));
    EXPECT_TRUE(log.lines.empty());
}

// A key as the toolkit hands it to a window before its focused control: pressed in `target`.
bool press_key(wxWindow* target, int key, int modifiers = wxMOD_NONE)
{
    wxKeyEvent hook(wxEVT_CHAR_HOOK);
    hook.m_keyCode = key;
    // Only the control modifier is carried over; other modifier flags passed in have no effect.
    hook.m_controlDown = (modifiers & wxMOD_CONTROL) != 0;
    hook.SetEventObject(target);
    // Lets the event climb from the text control to the window around it, where the closing keys
    // are expected to be handled.
    hook.ResumePropagation(wxEVENT_PROPAGATE_MAX);
    return target->GetEventHandler()->ProcessEvent(hook);
}

TEST_F(Dialogs_display, return_and_escape_close_every_box_from_its_text)
{
    // Each key is tried on three boxes: an error window shown freely, the same kind run modally,
    // and a message dialog.
    for (int key : {WXK_RETURN, WXK_NUMPAD_ENTER, WXK_ESCAPE}) {
        Error_window* window = display_error_dialog(parent, "", "it broke");
        // Copying the text keeps the window.
        press_key(window->get_text_control(), 'C', wxMOD_CONTROL);
        // An ordinary letter without a modifier must not close the window either.
        press_key(window->get_text_control(), 'x');
        EXPECT_TRUE(window->IsShown()) << key;
        press_key(window->get_text_control(), key);
        EXPECT_FALSE(window->IsShown()) << key;
        T::pump_events(30);

        int ended = -1;
        Error_window* modal = display_error_dialog(parent, "", "it broke");
        wxTimer timer;
        timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            if (!modal->IsModal())
                return;
            press_key(modal->get_text_control(), key);
            // If the key did not end the dialog, -7 does, and the check after ShowModal turns that
            // into a failure rather than a stuck test.
            if (modal->IsModal())
                modal->EndModal(-7);   // never left hanging
        });
        timer.Start(50);
        ended = modal->ShowModal();
        timer.Stop();
        EXPECT_NE(ended, -7) << key;
        T::pump_events(30);

        Message_dialog box(parent, "c", "m", false);
        wxTimer again;
        again.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            if (!box.IsModal())
                return;
            press_key(box.get_text_control(), key);
            if (box.IsModal())
                box.EndModal(-7);
        });
        again.Start(50);
        // Escape also ends this box with wxID_OK, so callers cannot tell the keys apart.
        EXPECT_EQ(box.ShowModal(), wxID_OK) << key;
        again.Stop();
    }
}

// ---------------------------------------------------------------------------------------
// Cursors

class Counting_cursor : public Cursor {
public:
    // During a busy period the base constructor already replays the pushed shapes. Virtual calls
    // made there reach Cursor::apply, not the override below, so those first shapes are not
    // recorded in applied.
    explicit Counting_cursor(wxWindow* w) : Cursor(w) {}
    std::vector<Vesk_cursor> applied;

protected:
    void apply(Vesk_cursor shape) override
    {
        applied.push_back(shape);
        // Forwards to the base so that the window really changes; the override only adds the
        // record.
        Cursor::apply(shape);
    }
};

TEST_F(Dialogs_display, nested_busy_cursors_return_every_window_to_its_shape)
{
    Cursor_mgr* mgr = Cursor_mgr::instance();
    // The manager is shared by the whole process, so a push left over from elsewhere would spoil
    // the depths checked here.
    ASSERT_EQ(mgr->depth(), 0u);
    Counting_cursor a(parent);
    mgr->set_cursor(cursor_hand);
    EXPECT_EQ(a.get_current(), cursor_hand);
    {
        Wait_cursor outer;
        EXPECT_EQ(a.get_current(), cursor_wait);
        {
            Wait_cursor inner;
            EXPECT_EQ(mgr->depth(), 2u);
        }
        EXPECT_EQ(a.get_current(), cursor_wait);
        // A window made during the busy period is busy at once, and an arrow afterwards.
        Counting_cursor late(parent);
        EXPECT_EQ(late.get_current(), cursor_wait);
        // Pops the outer token's entry early, to see both windows return while they still exist:
        // late to the arrow, the older one to the hand.
        EXPECT_EQ(mgr->pop_cursor(), cursor_wait);
        EXPECT_EQ(late.get_current(), cursor_arrow);
        EXPECT_EQ(a.get_current(), cursor_hand);
        mgr->push_cursor(cursor_wait); // for the outer token's pop
    }
    EXPECT_EQ(a.get_current(), cursor_hand);
    EXPECT_EQ(mgr->get_current(), cursor_hand);
    // Nothing pushed: a pop returns 0 and changes no window.
    const size_t applied = a.applied.size();
    // The empty stack is reported as cursor_none, and the unchanged count shows that no window was
    // touched.
    EXPECT_EQ(mgr->pop_cursor(), cursor_none);
    EXPECT_EQ(a.applied.size(), applied);
    // The same shape twice is applied once.
    mgr->set_cursor(cursor_cross);
    mgr->set_cursor(cursor_cross);
    EXPECT_EQ(a.applied.size(), applied + 1);
    EXPECT_EQ(a.applied.back(), cursor_cross);
    // Puts the shared manager back to the arrow for whatever runs next.
    mgr->set_cursor(cursor_arrow);
}

TEST_F(Dialogs_display, every_shape_has_a_toolkit_cursor)
{
    for (int shape = cursor_none; shape <= cursor_wait; ++shape)
        EXPECT_TRUE(Cursor::get_cursor_from_id(Vesk_cursor(shape)).IsOk()) << shape;
    // A value outside the enumeration must still give a usable cursor.
    EXPECT_TRUE(Cursor::get_cursor_from_id(Vesk_cursor(42)).IsOk());
    // The two diagonals are mirror images of each other.
    const char* const* a = Cursor_mgr::s_gtk_cursor_diagonal_NWSE_bits;
    const char* const* b = Cursor_mgr::s_gtk_cursor_diagonal_NESW_bits;
    // Four strings, one header and three colours, come before the 17 picture rows. Row 0 of one
    // picture, a[4], must equal the last row of the other, b[20].
    for (int row = 0; row < 17; ++row)
        EXPECT_STREQ(a[4 + row], b[4 + 16 - row]) << row;
}

} // namespace
