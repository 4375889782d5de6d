/*
 * Checks the preferences dialog against a Settings object in memory. Most tests fill the settings,
 * build the dialog, load its pages with TransferDataToWindow and store them again through the
 * dialog, a single page or the Apply button; the settings and a counting callback then show what
 * was written. One test measures the window and its tabs, and the last runs the dialog modally
 * while a timer plays the person. The fixture owns the settings and the parent frame, which
 * outlive the dialogs made in the test bodies.
 */
#include "prod/veskgui/dialogs/preferences/vsettings_preference_dialog.h"

#include "preview/shared/vsettings/vsettings.h"
#include "preview/shared/vwxhelper/log/testing/vwxhelper_log_capture.h"
#include "prod/veskgui/vwxhelper/widgets/testing/wx_test_support.h"

#include <gtest/gtest.h>
#include <wx/bookctrl.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/frame.h>
#include <wx/radiobox.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace QV::VSETTINGS;
namespace T = QV::VWXHELPER::TESTING;

// The settings the pages edit, registered as their modules register them.
void register_page_settings(Settings& settings)
{
    // Each test starts from these values, because the fixture and its settings are built anew per
    // test.
    settings.register_setting("undo_queue_size", Settings::INT, 50);
    settings.register_setting("custom_object", Settings::STRING, "");
    settings.register_setting("on_project_node_deletion", Settings::STRING, "Delete shader classes automatically");
    settings.register_setting("auto_reload_kvd", Settings::BOOL, true);
    settings.register_setting("use_external_editor", Settings::BOOL, false);
    settings.register_setting("external_editor", Settings::STRING, "[path to editor executable]");
    settings.register_setting("external_editor_args", Settings::STRING, "%S");
    settings.register_setting("preview_gamma_enabled", Settings::BOOL, false);
    settings.register_setting("preview_gamma", Settings::FLOAT, 1.8f);
    settings.register_setting("default_backend", Settings::STRING, "CgFX");
    for (const char* kind : {"shader", "texture", "icon"})
        settings.register_setting((std::string("vesk::path::user_extension_pathset::") + kind).c_str(),
                                  Settings::STRING, "");
}

template <typename W>
W* control(wxWindow* page, int id)
{
    // Null when the page has no window with this id or the window is of another class.
    return dynamic_cast<W*>(page->FindWindow(id));
}

class Counting_callback : public Vsettings_preference_dialog::Invalidate_callback {
public:
    // A count lets a test tell one invalidation per store from one per page.
    void invalidate() override { ++calls; }
    int calls = 0;
};

class Preference_dialog_display : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(T::ensure_wx_app());
        frame = T::new_shown_frame("preferences parent");
        register_page_settings(settings);
    }
    void TearDown() override
    {
        frame->Destroy();
        T::pump_events(20);
    }
    wxFrame* frame = nullptr;
    Settings settings;
    Counting_callback callback;
};

TEST_F(Preference_dialog_display, the_pages_show_and_store_the_settings)
{
    struct Case {
        const char* name;
        int stored_size;
        bool infinite_shown;
        int spin_shown;
        int size_kept;
        std::string policy;
        std::string policy_shown;
    };
    // With -1 the box is ticked and the disabled spin control shows 0, yet -1 is stored back and
    // not that 0. A size of 250 is cut to 100 on display, and the 100 is what gets stored. 7
    // passes unchanged.
    const std::vector<Case> cases = {
        {"no limit", -1, true, 0, -1, "Do not delete shader classes", "Do not delete shader classes"},
        {"beyond the range", 250, false, 100, 100, "Prompt to confirm shader class deletion",
         "Prompt to confirm shader class deletion"},
        // A value that is no label is replaced by the label shown.
        {"unknown policy", 7, false, 7, 7, "DELETE_CLASS", "Delete shader classes automatically"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings.set("undo_queue_size", c.stored_size);
        settings.set("on_project_node_deletion", c.policy.c_str());
        settings.set("custom_object", "/tmp/teapot.obj");
        Vsettings_preference_dialog dialog(frame, &settings, &callback);
        ASSERT_EQ(dialog.peek_pages().size(), 4u);
        // wxWidgets makes this call when a dialog is shown; this one is not run, so the test makes
        // it.
        dialog.TransferDataToWindow();
        wxWindow* general = dialog.peek_pages()[0];
        EXPECT_EQ(control<wxCheckBox>(general, Property_general::ID_INFINITE)->GetValue(), c.infinite_shown);
        wxSpinCtrl* spin = control<wxSpinCtrl>(general, Property_general::ID_QUEUE_SIZE);
        EXPECT_EQ(spin->GetValue(), c.spin_shown);
        EXPECT_EQ(spin->IsEnabled(), !c.infinite_shown);
        EXPECT_EQ(control<wxComboBox>(general, Property_general::ID_DELETION)->GetValue(), c.policy_shown);
        EXPECT_EQ(control<wxTextCtrl>(general, Property_general::ID_CUSTOM_OBJECT)->GetValue(), "/tmp/teapot.obj");
        // Reset so that calls made while loading do not count; storing four pages must invalidate
        // once.
        callback.calls = 0;
        dialog.TransferDataFromWindow();
        int size = 0;
        EXPECT_TRUE(settings.get("undo_queue_size", size));
        EXPECT_EQ(size, c.size_kept);
        std::string policy;
        EXPECT_TRUE(settings.get("on_project_node_deletion", policy));
        EXPECT_EQ(policy, c.policy_shown);
        EXPECT_EQ(callback.calls, 1);
    }
}

// Without a registered policy the page registers one whose default is one of its labels.
TEST_F(Preference_dialog_display, the_window_shows_every_tab_and_each_page_at_its_natural_size)
{
    Vsettings_preference_dialog dialog(frame, &settings, &callback);
    wxBookCtrlBase* notebook = dialog.GetBookCtrl();
    ASSERT_EQ(notebook->GetPageCount(), 4u);
    // Label widths depend on the font in use, so the bound is worked out at run time instead of
    // being a fixed number.
    int labels = 0;
    for (size_t i = 0; i < notebook->GetPageCount(); ++i) {
        labels += notebook->GetTextExtent(notebook->GetPageText(i)).x;
        const wxSize page = notebook->GetPage(i)->GetBestSize();
        EXPECT_GE(dialog.GetClientSize().x, page.x) << notebook->GetPageText(i);
        EXPECT_GE(dialog.GetClientSize().y, page.y) << notebook->GetPageText(i);
    }
    // Each tab pads its label on both sides; a window narrower than that hides tabs behind
    // scroll arrows.
    EXPECT_GE(dialog.GetSize().x, labels + 24 * int(notebook->GetPageCount()));
    EXPECT_GE(dialog.GetSize().x, dialog.GetBestSize().x);
    EXPECT_GE(dialog.GetSize().y, dialog.GetBestSize().y);
    EXPECT_GE(dialog.GetSize().x, 315);
    EXPECT_GE(dialog.GetSize().y, 350);
}

TEST_F(Preference_dialog_display, an_unregistered_deletion_policy_gets_a_label_as_its_default)
{
    // The policy is not registered here, so the page has to register it before it can store a
    // choice.
    Settings bare;
    Vsettings_preference_dialog dialog(frame, &bare, nullptr);
    dialog.TransferDataToWindow();
    EXPECT_EQ(control<wxComboBox>(dialog.peek_pages()[0], Property_general::ID_DELETION)->GetValue(),
              "Delete shader classes automatically");
    control<wxComboBox>(dialog.peek_pages()[0], Property_general::ID_DELETION)->SetValue("Do not delete shader classes");
    // Stores this one page; bare does not have the settings of the others.
    static_cast<Property_sheet*>(dialog.peek_pages()[0])->transfer_data_from_sheet();
    ASSERT_TRUE(bare.is_setting_registered("on_project_node_deletion"));
    std::string policy;
    EXPECT_TRUE(bare.get("on_project_node_deletion", policy));
    EXPECT_EQ(policy, "Do not delete shader classes");
    Settings fresh;
    Vsettings_preference_dialog untouched(frame, &fresh, nullptr);
    untouched.TransferDataToWindow();
    // An empty choice is not stored as such, and the default label stays. policy still holds the
    // other label from above, so the last check passes only if get overwrites it.
    control<wxComboBox>(untouched.peek_pages()[0], Property_general::ID_DELETION)->SetValue("");
    static_cast<Property_sheet*>(untouched.peek_pages()[0])->transfer_data_from_sheet();
    EXPECT_TRUE(fresh.get("on_project_node_deletion", policy));
    EXPECT_EQ(policy, "Delete shader classes automatically");
}

TEST_F(Preference_dialog_display, dependent_controls_follow_their_check_boxes)
{
    settings.set("use_external_editor", false);
    settings.set("external_editor", "/usr/bin/vi");
    settings.set("preview_gamma_enabled", true);
    settings.set("preview_gamma", 2.2f);
    Vsettings_preference_dialog dialog(frame, &settings, &callback);
    dialog.TransferDataToWindow();
    wxWindow* edit = dialog.peek_pages()[1];
    EXPECT_FALSE(control<wxTextCtrl>(edit, Property_edit::ID_EDITOR)->IsEnabled());
    EXPECT_FALSE(control<wxButton>(edit, Property_edit::ID_CHOOSE)->IsEnabled());
    EXPECT_FALSE(control<wxTextCtrl>(edit, Property_edit::ID_ARGUMENTS)->IsEnabled());
    EXPECT_EQ(control<wxTextCtrl>(edit, Property_edit::ID_EDITOR)->GetValue(), "/usr/bin/vi");
    // Storing while the field is disabled must keep the editor path and not blank it.
    static_cast<Property_edit*>(dialog.peek_pages()[1])->transfer_data_from_sheet();
    std::string editor;
    EXPECT_TRUE(settings.get("external_editor", editor));
    EXPECT_EQ(editor, "/usr/bin/vi");

    wxWindow* preview = dialog.peek_pages()[2];
    wxTextCtrl* gamma = control<wxTextCtrl>(preview, Property_preview::ID_GAMMA);
    EXPECT_TRUE(gamma->IsEnabled());
    EXPECT_EQ(gamma->GetValue(), "2.2");
    // A gamma text that is no number stores 0; "Apply" stores at once and invalidates.
    gamma->SetValue("bright");
    callback.calls = 0;
    // A command event starts at the button and climbs to its parents, so a handler bound on the
    // page receives it as well.
    wxCommandEvent apply(wxEVT_BUTTON, Property_preview::ID_APPLY);
    control<wxButton>(preview, Property_preview::ID_APPLY)->ProcessWindowEvent(apply);
    // Starts away from 0, so the expected 0 must come from the setting.
    float stored = 1.0f;
    EXPECT_TRUE(settings.get("preview_gamma", stored));
    EXPECT_EQ(stored, 0.0f);
    EXPECT_EQ(callback.calls, 1);
    std::string backend;
    EXPECT_TRUE(settings.get("default_backend", backend));
    EXPECT_EQ(backend, "CgFX");
}

// A person opens the dialog, sees its tabs, unticks "Infinite undo queue", sets 10, presses
// OK, and the preference file holds the new size.
TEST_F(Preference_dialog_display, a_person_sets_the_undo_queue_and_presses_ok)
{
    settings.set("undo_queue_size", -1);
    std::vector<std::string> tabs;
    int state = 0;
    int ticks = 0;
    wxTimer timer;
    // show_preference_dialog does not return until the dialog closes, so the steps run from a
    // timer inside the modal loop. state says which step is due: 0 reads the tabs and unticks the
    // box, 1 types the size, 2 presses OK, 3 is done.
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        Vsettings_preference_dialog* dialog = nullptr;
        // The dialog is made inside show_preference_dialog and the test holds no pointer to it, so
        // it is found by its caption among the shown windows. Ticks before it appears do nothing.
        for (wxWindow* window : wxTopLevelWindows)
            if (window->GetLabel() == "zelvan vesk Preferences" && window->IsShown())
                dialog = dynamic_cast<Vsettings_preference_dialog*>(window);
        if (!dialog)
            return;
        // Ends a stuck run: after 60 ticks of 200 ms, about 12 seconds, the dialog is cancelled
        // and the checks below fail instead of the test hanging.
        if (++ticks > 60) {
            dialog->EndModal(wxID_CANCEL);
            return;
        }
        wxWindow* general = dialog->peek_pages()[0];
        wxCheckBox* infinite = control<wxCheckBox>(general, Property_general::ID_INFINITE);
        wxSpinCtrl* spin = control<wxSpinCtrl>(general, Property_general::ID_QUEUE_SIZE);
        if (state == 0) {
            wxBookCtrlBase* book = dialog->GetBookCtrl();
            for (size_t i = 0; i < book->GetPageCount(); ++i)
                tabs.push_back(std::string(book->GetPageText(i).utf8_str()));
            T::click(infinite);
            state = 1;
        } else if (state == 1 && !infinite->GetValue() && spin->IsEnabled()) {
            // Reached on a later tick, once the click has taken effect. Control+A selects the old
            // text so that 10 replaces it, and Tab leaves the field so that the typed text becomes
            // its value.
            T::focus(spin);
            T::press_key(spin, 'A', wxMOD_CONTROL);
            T::type_text(spin, "10");
            T::press_key(spin, WXK_TAB);
            state = 2;
        } else if (state == 2 && spin->GetValue() == 10) {
            // OK waits until the control reports 10; pressed sooner, it could store the old size.
            T::click(dialog->FindWindow(wxID_OK));
            state = 3;
        }
    });
    timer.Start(200);
    show_preference_dialog(frame, &settings, &callback);
    timer.Stop();
    EXPECT_EQ(tabs, (std::vector<std::string>{"General", "Editor", "Preview Rendering", "Path"}));
    // A lower number tells which step got stuck.
    EXPECT_EQ(state, 3);
    int size = 0;
    EXPECT_TRUE(settings.get("undo_queue_size", size));
    EXPECT_EQ(size, 10);
    // The test writes the file itself from the settings in memory. Searching for the whole element
    // checks name, type and value together.
    const std::string file = ::testing::TempDir() + "preference_dialog_prefs.xml";
    ASSERT_TRUE(settings.write_settings(file));
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("<setting name=\"undo_queue_size\" type=\"int\" value=\"10\"/>"), std::string::npos)
        << text.str();
    std::remove(file.c_str());
}

} // namespace
