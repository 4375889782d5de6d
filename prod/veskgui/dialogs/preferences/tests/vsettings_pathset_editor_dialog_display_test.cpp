/*
 * Exercises the path list editor at two levels. The first two tests run the list functions on
 * plain rows without a window and compare the text that order() makes of the result. The fixture
 * tests drive a real dialog, and the panel that opens it, inside a temporary folder. Prompts are
 * replaced through the function members choose_directory, show_message and run_editor, so no modal
 * window waits for a person.
 */
#include "prod/veskgui/dialogs/preferences/vsettings_pathset_editor_dialog.h"

#include "prod/veskgui/dialogs/preferences/vsettings_property_pathset.h"
#include "preview/shared/vsettings/vsettings.h"
#include "prod/veskgui/vwxhelper/widgets/testing/wx_test_support.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/listbox.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace QV::VSETTINGS;
namespace T = QV::VWXHELPER::TESTING;

// Rows R0 .. Rn-1 with the given rows selected.
Path_entries rows(int count, std::vector<int> selected)
{
    // The indexes in selected must lie below count, since they are used unchecked.
    Path_entries made;
    for (int i = 0; i < count; ++i)
        made.push_back({"R" + std::to_string(i), 0});
    for (int i : selected)
        made[static_cast<std::size_t>(i)].selected = 1;
    return made;
}

std::string order(const Path_entries& entries)
{
    // A selected row gets a trailing star, so one string checks order and selection together.
    std::string text;
    for (const Path_entry& entry : entries)
        text += (text.empty() ? "" : " ") + entry.folder + (entry.selected ? "*" : "");
    return text;
}

TEST(Path_list_moves, moves_keep_the_selection_and_gather_it_in_merge_mode)
{
    struct Case {
        const char* name;
        int count;
        std::vector<int> selected;
        bool up;
        bool merge;
        std::string after;
    };
    // Without merging, selected rows 1 and 3 step past one neighbour each and the gap between them
    // stays; with merging they first close up and then step as a block. A selected row at the edge
    // stops the step but not the gathering, hence "R0* R2* R1 R3 R4" for rows 0 and 2 moved up
    // merged.
    const std::vector<Case> cases = {
        {"up", 5, {1, 3}, true, false, "R1* R0 R3* R2 R4"},
        {"up merged", 5, {1, 3}, true, true, "R1* R3* R0 R2 R4"},
        {"down", 5, {1, 3}, false, false, "R0 R2 R1* R4 R3*"},
        {"down merged", 5, {1, 3}, false, true, "R0 R2 R4 R1* R3*"},
        {"up with the first row selected", 5, {0, 2}, true, false, "R0* R1 R2* R3 R4"},
        {"up merged with the first row selected", 5, {0, 2}, true, true, "R0* R2* R1 R3 R4"},
        {"down with the last row selected", 5, {1, 4}, false, false, "R0 R1* R2 R3 R4*"},
        {"down merged with the last row selected", 5, {1, 4}, false, true, "R0 R2 R3 R1* R4*"},
        {"a block moves up whole", 5, {2, 3}, true, false, "R0 R2* R3* R1 R4"},
        {"a block moves down whole", 5, {1, 2}, false, true, "R0 R3 R1* R2* R4"},
        {"nothing selected", 3, {}, true, true, "R0 R1 R2"},
        {"empty", 0, {}, false, true, ""},
    };
    for (const Case& c : cases) {
        Path_entries list = rows(c.count, c.selected);
        if (c.up)
            one_up_selection(list, c.merge);
        else
            one_down_selection(list, c.merge);
        EXPECT_EQ(order(list), c.after) << c.name;
    }
}

TEST(Path_list_moves, adding_and_deleting)
{
    struct Case {
        const char* name;
        int count;
        std::vector<int> selected;
        std::string after;
    };
    // With rows 1 and 3 selected the new row lands above row 3, the one furthest down, and comes
    // in unselected.
    for (const Case& c : std::vector<Case>{{"empty list", 0, {}, "new"},
                                           {"above the lowest selected row", 5, {1, 3}, "R0 R1* R2 new R3* R4"},
                                           {"appended without a selection", 2, {}, "R0 R1 new"}}) {
        Path_entries list = rows(c.count, c.selected);
        add_path_above_selection(list, "new");
        EXPECT_EQ(order(list), c.after) << c.name;
    }
    // Rows 2 and 3 are neighbours, so a deletion that skipped the row sliding into a freed place
    // would show here.
    Path_entries list = rows(5, {0, 2, 3});
    delete_selection(list);
    EXPECT_EQ(order(list), "R1 R4");
}

class Pathset_editor_display : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(T::ensure_wx_app(T::Input_use::no_input));
        frame = T::new_shown_frame("editor parent");
        char pattern[] = "/tmp/pathset_editor_XXXXXX";
        // mkdtemp writes the generated name into the array, so the pattern must be writable and is
        // copied to dir afterwards.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        for (const char* folder : {"/top", "/top/a", "/top/b", "/other"})
            ::mkdir((dir + folder).c_str(), 0700);
    }
    void TearDown() override
    {
        // Destroy queues a top-level window for deletion; pumping events lets that happen before
        // the next test.
        frame->Destroy();
        T::pump_events(20);
        std::system(("rm -rf '" + dir + "'").c_str());
    }
    wxFrame* frame = nullptr;
    std::string dir;
};

TEST_F(Pathset_editor_display, the_dialog_edits_its_list)
{
    Vsettings_pathset_editor_dialog editor(frame, wxID_ANY, "Edit texture search path");
    EXPECT_EQ(editor.get_current_working_path(), ".");
    EXPECT_EQ(editor.get_dir_chooser_title(), "Choose a directory");
    editor.set_path_list({"x", "y", "z"});
    EXPECT_EQ(editor.get_current_working_path(), "x");
    // The flag arrives as the text "1" and is read as a bool. With x and z selected, merging turns
    // x y z into y x z; without it the selected last row would block the move and nothing would
    // change.
    QV::CONT::Dictionary configuration;
    configuration.insert("Vsettings_pathset_editor_dialog::is_merge_move", QV::CONT::Dictionary_value(std::string("1")));
    editor.set_configuration(configuration);
    editor.peek_list()->SetSelection(0, true);
    editor.peek_list()->SetSelection(2, true);
    editor.one_down_selection();
    EXPECT_EQ(editor.get_path_list(), (std::vector<std::string>{"y", "x", "z"}));
    std::vector<std::string> selected;
    // The move clears and refills the list box, so this also checks that the selection is put back
    // on the same folders.
    EXPECT_EQ(editor.get_selected_items(&selected), 2);
    EXPECT_EQ(selected, (std::vector<std::string>{"x", "z"}));

    // Two selections are not expanded.
    std::vector<std::string> shown;
    editor.show_message = [&shown](const std::string& text, const std::string& caption) {
        shown.push_back(caption + "|" + text);
    };
    editor.expand_selection();
    EXPECT_EQ(shown, (std::vector<std::string>{"zelvan vesk -- path editor warning.|Expanding multiple subdirectories "
                                               "is not permitted.\nPlease select only one path for expanding."}));
    // One folder's subfolders go to the top, in the expander's order.
    editor.set_path_list({dir + "/other", dir + "/top"});
    editor.peek_list()->SetSelection(1, true);
    editor.expand_selection();
    const std::vector<std::string> listed = editor.get_path_list();
    // The two old rows plus at least the two subfolders of /top.
    ASSERT_GE(listed.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(listed.end() - 2, listed.end()),
              (std::vector<std::string>{dir + "/other", dir + "/top"}));
    EXPECT_EQ(editor.get_current_working_path(), listed.front());

    // Add asks for a folder; a cancelled choice adds nothing.
    editor.set_path_list({"p"});
    std::string answer;
    // answer is captured by reference, so changing it later changes what the next press receives.
    editor.choose_directory = [&answer] { return answer; };
    wxWindow* add = editor.FindWindowByLabel("Add");
    ASSERT_NE(add, nullptr);
    auto press = [add] {
        wxCommandEvent click(wxEVT_BUTTON, add->GetId());
        click.SetEventObject(add);
        add->ProcessWindowEvent(click);
    };
    press();
    EXPECT_EQ(editor.get_path_list(), (std::vector<std::string>{"p"}));
    answer = "q";
    press();
    EXPECT_EQ(editor.get_path_list(), (std::vector<std::string>{"p", "q"}));
    EXPECT_EQ(editor.get_current_working_path(), "p");
}

TEST_F(Pathset_editor_display, edit_replaces_the_field_only_on_ok)
{
    Vsettings_pathset_panel_gui panel(frame);
    panel.set_pathset_str("shader", "a:b");
    std::vector<std::string> given;
    std::string title;
    // Runs in place of the modal loop, with the editor already filled from the field. Returning
    // false means cancel, so the list set here must be dropped.
    panel.run_editor = [&](Vsettings_pathset_editor_dialog& editor) {
        given = editor.get_path_list();
        title = std::string(editor.GetTitle().utf8_str());
        editor.set_path_list({"b", "a", "c"});
        return false;
    };
    panel.set_pathset_by_dialog("shader");
    EXPECT_EQ(given, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(title, "Edit shader search path");
    EXPECT_EQ(panel.get_pathset_str("shader"), "a:b");
    panel.run_editor = [](Vsettings_pathset_editor_dialog& editor) {
        editor.set_path_list({"b", "a", "c"});
        return true;
    };
    panel.set_pathset_by_dialog("shader");
    EXPECT_EQ(panel.get_pathset_str("shader"), "b:a:c");
}

} // namespace
