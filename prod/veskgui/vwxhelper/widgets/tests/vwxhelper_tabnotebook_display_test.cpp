/*
 * These tests build option widgets and option dialogs on a shown frame, drive them with simulated
 * clicks and typing, and read the values back as text. Single widgets come from
 * new_vwxhelper_io_widget() through the fixture's make(); in a dialog they are added to tabs that
 * apply_options() must have created before. Values enter and leave a dialog as a Dictionary keyed
 * by widget id, and the dialog calls functors that it does not own when it is shown, applied or
 * updated. Widgets are given a size and events are pumped before input is simulated, so that there
 * is a laid-out control to hit.
 */
#include "prod/veskgui/vwxhelper/widgets/vwxhelper_io_widget.h"
#include "prod/veskgui/vwxhelper/widgets/vwxhelper_tabnotebook.h"

#include "preview/shared/vwxhelper/log/testing/vwxhelper_log_capture.h"
#include "prod/veskgui/vwxhelper/widgets/testing/wx_test_support.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/filedlg.h>
#include <wx/image.h>

#include <memory>

namespace {

using namespace QV::VWXHELPER;
using QV::CONT::Dictionary;
using QV::CONT::Dictionary_value;
using QV::VWXHELPER::TESTING::Facade_capture;
namespace T = QV::VWXHELPER::TESTING;

// Wraps each value in a std::string, so numbers such as "640" reach the code under test as text,
// like the quoted values of a resource file.
Dictionary options(std::initializer_list<std::pair<const char*, const char*>> entries)
{
    Dictionary out;
    for (const auto& entry : entries)
        out.insert(entry.first, Dictionary_value(std::string(entry.second)));
    return out;
}

struct Counter {
    void hit() { ++count; }
    int count = 0;
};

class Option_display : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(T::ensure_wx_app());
        frame = T::new_shown_frame("options");
    }
    void TearDown() override
    {
        // Destroy() may defer the deletion of a top-level window, so events are pumped to let it
        // happen before the next test.
        frame->Destroy();
        T::pump_events(50);
    }
    // Creates a widget with the fixed id "w" under the frame and hands its ownership to the
    // caller. Any text in the error stream fails the test, so it suits only input that is expected
    // to be valid.
    std::unique_ptr<Vwxhelper_io_interface> make(const std::string& type, const std::string& value,
                                                 Dictionary opts = Dictionary())
    {
        std::stringstream errors;
        std::unique_ptr<Vwxhelper_io_interface> widget(
            new_vwxhelper_io_widget(frame, type, "w", value, opts, errors));
        EXPECT_EQ(errors.str(), "");
        return widget;
    }
    wxFrame* frame = nullptr;
};

TEST_F(Option_display, unknown_types_give_null_and_leave_the_stream_alone)
{
    Facade_capture log;
    Dictionary none;
    std::stringstream errors;
    // Type names are case-sensitive: "GVCheckbox" is not "GVCheckBox". This failure goes to the
    // log and the null result, so a caller who looks only at the stream would miss it.
    EXPECT_EQ(new_vwxhelper_io_widget(frame, "GVCheckbox", "w", "1", none, errors), nullptr);
    EXPECT_EQ(errors.str(), "");
    EXPECT_EQ(log.take(), "Info: Error! Vwxhelper_io_interface: no such widget type [GVCheckbox].\n");
}

TEST_F(Option_display, check_box_follows_clicks)
{
    Facade_capture log;
    auto box = make("GVCheckBox", "1", options({{"LABEL", "Show grid"}, {"HELP", "tip"}}));
    ASSERT_TRUE(box);
    EXPECT_EQ(box->get_classname(), "Vwxhelper_checkbox");
    EXPECT_EQ(box->get_value().get_text(), "1");
    wxCheckBox* check = static_cast<Vwxhelper_checkbox*>(box.get())->peek_checkbox();
    EXPECT_EQ(from_wx(check->GetLabel()), "Show grid");
    box->peek_widget()->SetSize(0, 0, 300, 60);
    T::pump_events(100);
    T::click(check);
    EXPECT_EQ(box->get_value().get_text(), "0");
    // The text "true" does not switch the box on; the value stays "0" as the click left it.
    box->set_value(Dictionary_value(std::string("true")));
    EXPECT_EQ(box->get_value().get_text(), "0");
}

TEST_F(Option_display, combo_box_items_and_selection)
{
    Facade_capture log;
    // ITEMS is split at blanks and tabs alike, so this text gives three entries. The initial value
    // selects one of them by its text.
    auto combo = make("GVComboBox", "medium", options({{"ITEMS", "low medium\thigh"}}));
    wxComboBox* list = static_cast<Vwxhelper_combobox*>(combo.get())->peek_combobox();
    EXPECT_EQ(list->GetCount(), 3u);
    EXPECT_EQ(combo->get_value().get_text(), "medium");
    // A value outside the list is refused with a message and the earlier selection stays.
    combo->set_value(Dictionary_value(std::string("ultra")));
    EXPECT_EQ(log.take(), "Info: Error! Vwxhelper_combobox::set_value: no such item [ultra]\n");
    EXPECT_EQ(combo->get_value().get_text(), "medium");
    // ITEMS with nothing but blanks is logged as an error, yet the widget is still made, with an
    // empty list.
    auto empty = make("GVComboBox", "x", options({{"ITEMS", "  "}}));
    ASSERT_TRUE(empty);
    EXPECT_EQ(static_cast<Vwxhelper_combobox*>(empty.get())->peek_combobox()->GetCount(), 0u);
    EXPECT_TRUE(log.contains("Error! Vwxhelper_combobox::apply_option: ITEMS is empty. Can not set the ITEMS\n"));
}

TEST_F(Option_display, line_input_returns_what_the_user_typed)
{
    Facade_capture log;
    auto line = make("GVLineInput", "start");
    wxTextCtrl* text = static_cast<Vwxhelper_lineinput*>(line.get())->peek_text();
    // No LABEL option was given, so the placeholder text stays in the label.
    EXPECT_EQ(from_wx(static_cast<Vwxhelper_lineinput*>(line.get())->peek_label()->GetLabel()),
              "<label>");
    line->peek_widget()->SetSize(0, 0, 380, 60);
    T::pump_events(100);
    // In wx, a selection from -1 to -1 covers the whole text, so the typed characters replace
    // "start" and are not added to it.
    text->SetSelection(-1, -1);
    T::type_text(text, "typed 42");
    EXPECT_EQ(line->get_value().get_text(), "typed 42");
    // The two bytes c3 a4 are one character in UTF-8. Getting the same bytes back shows that the
    // conversion to wxString and back loses nothing.
    line->set_value(Dictionary_value(std::string("\xc3\xa4rger")));
    EXPECT_EQ(line->get_value().get_text(), "\xc3\xa4rger");
}

// Takes the place of the file dialog. A wrong start folder or style gives an empty path, which the
// button treats as a cancelled dialog, so a mistake there shows up as an unchanged value in the
// test.
wxString choose_map(const wxString&, const wxString& directory, const wxString&, const wxString&,
                    int style, wxWindow*)
{
    // What the person picked in the dialog; the dialog must have opened where it was told.
    return directory == "/data/start" && style == (wxFD_SAVE | wxFD_OVERWRITE_PROMPT)
               ? wxString("/data/maps/a.png")
               : wxString();
}

// Returns an empty path, which is how a cancelled dialog is reported to the button.
wxString cancel(const wxString&, const wxString&, const wxString&, const wxString&, int, wxWindow*)
{
    return wxString();
}

TEST_F(Option_display, file_button_browses_and_remembers_the_folder)
{
    Facade_capture log;
    auto button = make("GVFileButton", "old.png",
                       options({{"FILE_PATH", "/data/start"}, {"DIALOG_FLAG", "wxOVERWRITE_PROMPT"}}));
    Vwxhelper_file_button* file = static_cast<Vwxhelper_file_button*>(button.get());
    // The flag from DIALOG_FLAG is combined with wxFD_SAVE, although the option names only the
    // overwrite prompt.
    EXPECT_EQ(file->get_dialog_style(), wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    button->peek_widget()->SetSize(0, 0, 380, 70);
    T::pump_events(100);
    file->set_file_selector(&choose_map);
    T::click(file->peek_button());
    EXPECT_EQ(button->get_value().get_text(), "/data/maps/a.png");
    // After a choice, the folder of the chosen file replaces the FILE_PATH given at creation.
    EXPECT_EQ(file->get_directory(), "/data/maps");
    EXPECT_EQ(log.take(), "Info: DEBUG: fname = /data/maps/a.png\nInfo: DEBUG: path  = /data/maps\n");
    // Cancelling must leave the earlier choice in place, and only a message is logged.
    file->set_file_selector(&cancel);
    T::click(file->peek_button());
    EXPECT_EQ(button->get_value().get_text(), "/data/maps/a.png");
    EXPECT_EQ(log.take(), "Info: DEBUG: Vwxhelper_file_button::on_push_file_button: canceled\n");
    file->set_file_selector(nullptr);
    // An unsupported flag is logged and the whole earlier style is kept.
    Dictionary bad = options({{"DIALOG_FLAG", "wxMULTIPLE"}});
    button->apply_option(bad);
    EXPECT_EQ(file->get_dialog_style(), wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    EXPECT_EQ(log.take(), "Info: Error! Vwxhelper_file_button::apply_option: dialog flag "
                          "[wxMULTIPLE] is not supported.\n");
}

TEST_F(Option_display, notebook_tabs_come_from_sorted_tab_keys)
{
    Facade_capture log;
    // A raw pointer, since the dialog is a wx window with the frame as its parent; it is removed
    // with Destroy() and not with delete.
    Vwxhelper_tabnotebook* note = new Vwxhelper_tabnotebook("dlg", frame, 400, 300, 5);
    Dictionary none = options({{"WIDTH", "640"}});
    // Without any TAB_ key there is nothing to build, so apply_options() returns false even though
    // WIDTH is a known option.
    EXPECT_FALSE(note->apply_options(none));
    EXPECT_EQ(note->size(), 0);
    // Keys are sorted as text, not as numbers: TAB_10, TAB_2, TAB_a, TAB_b. "General" is therefore
    // the first page and "Advanced" the second. TAB_a and TAB_b both name X, so the second is
    // refused with two messages and three tabs remain, while the call still returns true.
    Dictionary tabs = options({{"TAB_b", "X"}, {"TAB_a", "X"}, {"TAB_2", "Advanced"},
                               {"TAB_10", "General"}, {"TITLE", "Debug options"}});
    EXPECT_TRUE(note->apply_options(tabs));
    EXPECT_EQ(note->size(), 3);
    EXPECT_EQ(log.take(), "Info: Error! Vwxhelper_tabnotebook::add_new_tab: tabfullid [dlg.X] "
                          "exists already.\nInfo: Error! Vwxhelper_tabnotebook::apply_option: "
                          "duplicated tab X\n");
    ASSERT_EQ(note->peek_notebook()->GetPageCount(), 3u);
    EXPECT_EQ(from_wx(note->peek_notebook()->GetPageText(0)), "General");
    EXPECT_EQ(from_wx(note->peek_notebook()->GetPageText(1)), "Advanced");
    EXPECT_EQ(from_wx(note->GetTitle()), "Debug options");
    EXPECT_NE(note->peek_tab("dlg.General"), nullptr);
    EXPECT_EQ(note->get_wxid(), -1);
    EXPECT_EQ(note->get_display_name(), "");

    std::stringstream errors;
    Dictionary empty;
    EXPECT_FALSE(note->new_add_io_widget_to_tab("dlg.Misc", "GVCheckBox", "k", "1", empty, errors));
    EXPECT_EQ(errors.str(), "Error! Vwxhelper_tabnotebook::new_add_io_widget_to_tab: tabfullid "
                            "[dlg.Misc] does not exist.");
    // The stream collects text from one call to the next, so it is emptied before the next message
    // is compared.
    errors.str("");
    EXPECT_TRUE(note->new_add_io_widget_to_tab("dlg.General", "GVCheckBox", "k", "1", empty, errors));
    // A widget id must be unique within its tab. The refused widget changes nothing.
    EXPECT_FALSE(note->new_add_io_widget_to_tab("dlg.General", "GVCheckBox", "k", "0", empty, errors));
    EXPECT_EQ(errors.str(), "Error! Vwxhelper_tab::new_add_simple_io_widget: duplicate widget id.");
    errors.str("");
    // The same id "k" is accepted in another tab, because uniqueness is checked per tab only.
    EXPECT_TRUE(note->new_add_io_widget_to_tab("dlg.X", "GVLineInput", "k", "later", empty, errors));
    Dictionary values;
    // get_configuration() empties the dictionary first, so the stale key disappears. Both tabs
    // have a widget "k" and one entry results, with the value from tab X, the later page.
    values.insert("stale", Dictionary_value(std::string("gone")));
    note->get_configuration(&values);
    EXPECT_EQ(values.size(), 1u);
    EXPECT_EQ(values.get<std::string>("k", ""), "later");
    note->Destroy();
}

// Plays the program behind the dialog: apply() takes the values out and reload() puts stored
// settings in. The dialog is held by a plain pointer and must outlive the use of both functors.
class Apply_recorder
{
public:
    explicit Apply_recorder(Vwxhelper_tabnotebook* note) : m_note(note) {}
    void apply()
    {
        m_note->get_configuration(&applied);
        ++applies;
    }
    // Sets only two of the three ids. The check box has no entry here, and the test later finds it
    // at its own "0".
    void reload()
    {
        Dictionary current;
        current.insert("dlg::level", Dictionary_value(std::string("high")));
        current.insert("dlg::name", Dictionary_value(std::string("from settings")));
        m_note->set_configuration(current);
        ++reloads;
    }
    Dictionary applied;
    int applies = 0;
    int reloads = 0;

private:
    Vwxhelper_tabnotebook* m_note;
};

TEST_F(Option_display, an_option_dialog_carries_values_in_and_out)
{
    Facade_capture log;
    Vwxhelper_tabnotebook* note = new Vwxhelper_tabnotebook("dlg-debug", frame, 400, 300, 6);
    Dictionary tabs = options({{"TAB_1", "General"}, {"TITLE", "Debug"}});
    ASSERT_TRUE(note->apply_options(tabs));
    std::stringstream errors;
    Dictionary level = options({{"ITEMS", "low medium high"}, {"LABEL", "Level"}});
    Dictionary name = options({{"LABEL", "Name"}});
    Dictionary flag = options({{"LABEL", "Verbose"}});
    ASSERT_TRUE(note->new_add_io_widget_to_tab("dlg-debug.General", "GVComboBox", "dlg::level",
                                               "low", level, errors));
    ASSERT_TRUE(note->new_add_io_widget_to_tab("dlg-debug.General", "GVLineInput", "dlg::name",
                                               "initial", name, errors));
    ASSERT_TRUE(note->new_add_io_widget_to_tab("dlg-debug.General", "GVCheckBox", "dlg::verbose",
                                               "0", flag, errors));
    // The functors refer to the recorder and the dialog stores only references to them, so these
    // locals stay in place for as long as its buttons are used.
    Apply_recorder recorder(note);
    std::unique_ptr<Vwxhelper_functor> apply(new_functor(&recorder, &Apply_recorder::apply));
    std::unique_ptr<Vwxhelper_functor> reload(new_functor(&recorder, &Apply_recorder::reload));
    note->set_apply_functor_ref(apply.get());
    note->set_update_functor_ref(reload.get());
    // One functor serves both the Update button and the hook before showing, so the reload counter
    // adds up both causes.
    note->set_before_show_hook_functor_ref(reload.get());

    note->show();
    T::pump_until([note] { return note->IsShownOnScreen(); }, 2000);
    T::pump_events(300);
    // Showing the dialog loaded the settings once and applied nothing.
    EXPECT_EQ(recorder.reloads, 1);
    EXPECT_EQ(recorder.applies, 0);

    // The dialog as the user sees it is drawn, not blank.
    const wxBitmap shot = T::grab(note);
    // The picture is saved and read back, and its width is compared with that of the dialog. More
    // than eight colours tells a drawn dialog from an empty surface.
    ASSERT_TRUE(shot.IsOk());
    const std::string path = std::string(VESK_TEST_BINARY_DIR) + "/option_dialog.png";
    ASSERT_TRUE(shot.ConvertToImage().SaveFile(path, wxBITMAP_TYPE_PNG));
    EXPECT_GT(T::count_colours(shot), 8);
    wxImage saved(path, wxBITMAP_TYPE_PNG);
    EXPECT_EQ(saved.GetWidth(), note->GetSize().GetWidth());

    // The person edits the name, presses Apply, then Ok.
    Vwxhelper_lineinput* line = static_cast<Vwxhelper_lineinput*>(
        note->peek_tab("dlg-debug.General")->find_io_widget("dlg::name"));
    ASSERT_NE(line, nullptr);
    // The widget was created with "initial"; the hook before showing has already replaced that.
    EXPECT_EQ(line->get_value().get_text(), "from settings");
    line->peek_text()->SetSelection(-1, -1);
    T::type_text(line->peek_text(), "edited");
    T::click(note->peek_button(Vwxhelper_tabnotebook::BUTTON_APPLY));
    EXPECT_EQ(recorder.applies, 1);
    // Apply passes the values on but keeps the dialog open, unlike Ok.
    EXPECT_TRUE(note->IsShown());
    EXPECT_EQ(recorder.applied.get<std::string>("dlg::name", ""), "edited");
    // "high" comes from the reload before showing, as the level was created with "low". The
    // applied set thus holds edited, reloaded and untouched values together.
    EXPECT_EQ(recorder.applied.get<std::string>("dlg::level", ""), "high");
    EXPECT_EQ(recorder.applied.get<std::string>("dlg::verbose", ""), "0");

    // Update reloads the settings and so discards the typed "edited", even though it had been
    // applied.
    T::click(note->peek_button(Vwxhelper_tabnotebook::BUTTON_UPDATE));
    EXPECT_EQ(recorder.reloads, 2);
    EXPECT_EQ(line->get_value().get_text(), "from settings");

    // Ok runs the apply functor once more and then closes with wxID_OK.
    T::click(note->peek_button(Vwxhelper_tabnotebook::BUTTON_OK));
    EXPECT_EQ(recorder.applies, 2);
    EXPECT_FALSE(note->IsShown());
    EXPECT_EQ(note->GetReturnCode(), wxID_OK);

    // Cancel calls nothing; Ok without functor still closes.
    note->set_apply_functor_ref(nullptr);
    note->show();
    T::pump_events(300);
    T::click(note->peek_button(Vwxhelper_tabnotebook::BUTTON_CANCEL));
    EXPECT_EQ(note->GetReturnCode(), wxID_CANCEL);
    EXPECT_EQ(recorder.applies, 2);
    // Drops what was logged so far, so that the exact comparison below sees only the message
    // caused by Ok.
    log.take();
    note->show();
    T::pump_events(300);
    T::click(note->peek_button(Vwxhelper_tabnotebook::BUTTON_OK));
    EXPECT_FALSE(note->IsShown());
    EXPECT_EQ(log.take(), "Info: Vwxhelper_tabnotebook:[dlg-debug] has no callback functor.\n");
    note->Destroy();
}

} // namespace
