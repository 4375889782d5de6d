/*
 * Drives the confirmation dialog through its buttons and checks the return code, the optional
 * controls and what ends up in the settings. Each case opens a fresh dialog on one shared frame,
 * while the settings object is common to them all. The order of the cases therefore matters: those
 * that must store nothing run before the key is first registered.
 */
#include "prod/veskgui/itemview/vexplore_listview_confirmation_dialog.h"

#include "preview/shared/vsettings/vsettings.h"
#include "prod/veskgui/vwxhelper/widgets/testing/wx_test_support.h"

#include <gtest/gtest.h>
#include <wx/frame.h>

#include <string>
#include <vector>

namespace QV {
namespace VEXPLORE {
namespace {

namespace T = VWXHELPER::TESTING;
typedef std::vector<std::string> Names;

// Sends the button event straight to the dialog's handler, which runs before this returns, so the
// caller can check the result at once.
void press(Vexplore_listview_confirmation_dialog& dialog, int id)
{
    wxCommandEvent click(wxEVT_BUTTON, id);
    click.SetEventObject(id == VEXPLORE_CONFIRMATION_YES_ID ? dialog.peek_yes_button() : dialog.peek_no_button());
    dialog.GetEventHandler()->ProcessEvent(click);
}

TEST(Listview_confirmation_display, answers_and_remembered_decisions)
{
    ASSERT_TRUE(T::ensure_wx_app(T::Input_use::no_input));
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "confirm");
    frame->Show();
    VSETTINGS::Settings* settings = VSETTINGS::Settings::instance();
    const char* const KEY = "on_project_node_deletion";
    // A key registered beforehand would make the "writes nothing" checks below meaningless.
    ASSERT_FALSE(settings->is_setting_registered(KEY));

    struct Case
    {
        const char* what;
        Names entries;
        bool remember;
        bool tick;
        int button;
        int code;
        const char* stored;
    };
    // The fourth case finds the text stored by the third and must replace it.
    const Case cases[] = {
        {"no box writes nothing", {"b", "a"}, false, false, VEXPLORE_CONFIRMATION_YES_ID, wxID_YES, nullptr},
        {"unticked box writes nothing", {}, true, false, VEXPLORE_CONFIRMATION_NO_ID, wxID_NO, nullptr},
        {"ticked yes registers and stores", {"x"}, true, true, VEXPLORE_CONFIRMATION_YES_ID, wxID_YES,
         "Delete shader classes automatically"},
        {"ticked no stores", {"x"}, true, true, VEXPLORE_CONFIRMATION_NO_ID, wxID_NO, "Do not delete shader classes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Vexplore_listview_confirmation_dialog dialog(frame, c.entries, "zelvan vesk", "The message:", "Go on?",
                                                     c.remember);
        EXPECT_EQ(dialog.GetId(), VEXPLORE_CONFIRMATION_DIALOG_ID);
        EXPECT_EQ(dialog.GetTitle(), "zelvan vesk");
        // The list exists only when there are entries, and the box only when asked for; b, a must
        // be shown sorted as a, b.
        EXPECT_EQ(dialog.peek_list() != nullptr, !c.entries.empty());
        EXPECT_EQ(dialog.peek_remember_box() != nullptr, c.remember);
        if (dialog.peek_list() && c.entries.size() == 2) {
            EXPECT_EQ(dialog.peek_list()->GetString(0), "a");
            EXPECT_EQ(dialog.peek_list()->GetString(1), "b");
        }
        if (c.tick)
            dialog.peek_remember_box()->SetValue(true);
        // Show returns at once, whereas ShowModal would block before the button could be pressed.
        dialog.Show();
        T::pump_events(5);
        press(dialog, c.button);
        EXPECT_EQ(dialog.GetReturnCode(), c.code);
        EXPECT_FALSE(dialog.IsShown());
        std::string value;
        if (c.stored) {
            ASSERT_TRUE(settings->get(KEY, value));
            EXPECT_EQ(value, c.stored);
        } else {
            EXPECT_FALSE(settings->is_setting_registered(KEY));
        }
    }
    frame->Destroy();
    // Destroying a top-level window is deferred, so events must run for the frame to be really
    // deleted.
    T::pump_events(10);
}

} // namespace
} // namespace VEXPLORE
} // namespace QV
