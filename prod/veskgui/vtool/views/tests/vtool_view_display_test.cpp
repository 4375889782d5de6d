/*
 * Drives the palette views through a hidden layer of scripted dialogs: a test sets the answers,
 * sends the panel a menu command, and then checks the frames shown, the toolbox behind them, the
 * files on disk and the recorded prompts. The fixture's manager, toolbox and panel all describe
 * the same palettes, so a command has to change model and view together. Commands that concern one
 * palette need do_popup first, which tells the panel what was clicked. Settings are shared by the
 * whole process, and the fixture resets the view type before each test.
 */
#include "prod/veskgui/vtool/views/vtool_collapse_box.h"
#include "prod/veskgui/vtool/views/vtool_palette_listctrl.h"
#include "prod/veskgui/vtool/views/vtool_view.h"

#include "prod/veskgui/library_manager/veskgui_library_manager.h"
#include "preview/shared/vsettings/vsettings.h"
#include "base/log/testing/log_capture.h"
#include "preview/shared/vwxhelper/log/testing/vwxhelper_log_capture.h"
#include "prod/veskgui/vwxhelper/widgets/testing/wx_test_support.h"

#include "base/disk/disk.h"
#include "prod/veskgui/vtool/vtool_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <wx/frame.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace T = QV::VWXHELPER::TESTING;
using namespace QV::VTOOL;
using QV::COMPILER::Ambrel_node_class;
using QV::COMPILER::Graph_node_class;
typedef std::vector<std::string> Names;

// Scripted answers in place of the panel's dialogs.
class Scripted_panel : public Tool_panel {
public:
    using Tool_panel::Tool_panel;
    // Answers as if the user had confirmed, whatever the text. An empty answer therefore means
    // that nothing was typed, not that the dialog was cancelled.
    bool ask_text(const std::string& prompt, const std::string&, std::string& text) override
    {
        prompts.push_back(prompt);
        text = answer;
        return true;
    }
    // Records the question and gives the preset answer. A test can thus tell a declined question
    // from one that was not asked.
    bool confirm(const std::string& message, bool) override
    {
        prompts.push_back(message);
        return yes;
    }
    // Shows nothing and returns at once, so do_popup runs without waiting for a user and the test
    // picks the command through run_command.
    void show_menu(wxMenu&, const wxPoint&) override {}
    // Takes the first chosen path; an empty list plays the part of a cancelled dialog, with the
    // path emptied and false returned.
    bool choose_file(const std::string& kind, std::string& path) override
    {
        prompts.push_back("choose " + kind);
        path = chosen.empty() ? std::string() : chosen[0];
        return !chosen.empty();
    }
    // An empty save_to stands for a cancelled dialog. The prompt is recorded either way, which
    // shows that the question was reached.
    bool choose_save_file(const std::string& kind, std::string& path) override
    {
        prompts.push_back("save " + kind);
        path = save_to;
        return !save_to.empty();
    }
    bool choose_directory(const std::string& title, std::string& path) override
    {
        prompts.push_back(title);
        path = folder;
        return !folder.empty();
    }
    // Shares its list and its prompt text with choose_file, so the record doesn't show which of
    // the two was called.
    bool choose_files(const std::string& kind, std::vector<std::string>& paths) override
    {
        prompts.push_back("choose " + kind);
        paths = chosen;
        return !chosen.empty();
    }
    // Packs an error window into one line: caption, number of errors, the extra lines, and the
    // window it belongs to. With an empty caption, one error and the top-level window as parent
    // that reads "errors  1 on the window", with two spaces.
    void show_errors(wxWindow* parent, const std::string& caption, const std::vector<QV::COMPILER::Korvid_error>& errors,
                     const std::vector<std::string>& lines) override
    {
        std::string shown = "errors " + caption + " " + std::to_string(errors.size());
        for (const std::string& line : lines)
            shown += " | " + line;
        prompts.push_back(shown + (parent == this ? " on the panel" : parent == wxGetTopLevelParent(this) ? " on the window" : ""));
    }
    void show_error(const std::string& caption, const std::string& message) override
    {
        prompts.push_back("error " + caption + " " + message);
    }

    std::vector<std::string> chosen;
    std::string save_to, folder;
    std::string answer;
    bool yes = true;
    // The dialogs in the order they came up. It only grows, so tests clear it before a step whose
    // prompts they compare.
    Names prompts;
};

// Sets up three classes and two palettes in a toolbox whose path lies in a temporary folder.
// "first" holds beta and "second" is empty, which gives the removal test one palette of either
// kind.
class Tool_view_display : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(T::ensure_wx_app(T::Input_use::no_input));
        // mkdtemp replaces the X's in place, so the pattern must be a writable array and not a
        // string literal. The folder gets a name of its own on each run.
        char pattern[] = "/tmp/vtool_views_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        QV::VSETTINGS::Settings::instance()->register_setting("toolbox_view_type", QV::VSETTINGS::Settings::STRING,
                                                               "list");
        // Registering supplies a default, but the settings object is a single instance and other
        // tests here store "icons" or "details" in it. Setting the value again brings each test
        // back to the list view before its panel is made.
        QV::VSETTINGS::Settings::instance()->set("toolbox_view_type", "list");
        toolbox = Toolbox::create_empty_toolbox((dir + "/mine.tbx").c_str());
        toolbox->set_graph_library_ref(new QV::COMPILER::Graph_library());
        for (const char* name : {"beta", "Alpha", "gamma"})
            toolbox->add_node_class(std::unique_ptr<Graph_node_class>(new Ambrel_node_class(name, true)));
        toolbox->add_palette("first")->add_item("beta");
        toolbox->add_palette("second");
        // Ties the palette's item to its class before the panel is filled from the toolbox.
        toolbox->resolve_node_classes();
        manager.add_toolbox(toolbox);
        frame = new wxFrame(nullptr, wxID_ANY, "palettes", wxDefaultPosition, wxSize(300, 700));
        panel = new Scripted_panel(frame, &manager);
        frame->Show();
        panel->populate(toolbox, false, {});
        T::pump_events(20);
    }
    void TearDown() override
    {
        // The frame is deleted only while events are handled, so the pump lets the panel go before
        // the manager and the folder it refers to.
        frame->Destroy();
        T::pump_events(10);
        std::system(("rm -rf '" + dir + "'").c_str());
    }
    // The names in the order shown. The "All" palette is held apart as the default frame and
    // doesn't appear here.
    Names frame_names() const
    {
        Names names;
        for (Palette_frame* shown : panel->get_frames())
            names.push_back(shown->get_name());
        return names;
    }

    std::string dir;
    QV::VESKGUI::Veskgui_library_manager manager{QV::VESKGUI::Library_host()};
    Toolbox* toolbox = nullptr;
    wxFrame* frame = nullptr;
    Scripted_panel* panel = nullptr;
};

// The collapse box draws its sign into the title and reacts to clicks on it. Clicks are passed
// straight to the handler, so no real mouse is needed.
TEST(Collapse_box_display, the_sign_toggles_the_children_and_tells_the_parent)
{
    ASSERT_TRUE(T::ensure_wx_app(T::Input_use::no_input));
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "box");
    Collapse_box* box = new Collapse_box(frame, 1001, "mine", false);
    wxWindow* child = new wxWindow(box, wxID_ANY);
    std::vector<int> sent;
    // Bound on the frame, not on the box: command events travel up to the parent, and the id 1001
    // picks out this box. The integer is 1 after collapsing and 0 after expanding.
    frame->Bind(COLLAPSE_EVENT, [&sent](wxCommandEvent& event) { sent.push_back(event.GetInt()); }, 1001);
    EXPECT_EQ(box->adorned_name(), " -  mine");
    // The hit area runs from x 5 to 20 and y 2 to 12, borders included. (5, 2) and (20, 12) are
    // its opposite corners; the other three points lie one pixel outside it, to the left, below
    // and to the right.
    const struct {
        int x, y;
        bool toggles;
    } clicks[] = {{4, 5, false}, {10, 13, false}, {5, 2, true}, {20, 12, true}, {21, 5, false}};
    bool collapsed = false;
    for (const auto& c : clicks) {
        wxMouseEvent up(wxEVT_LEFT_UP);
        up.m_x = c.x, up.m_y = c.y;
        box->on_left_click(up);
        // The expected state flips on a hit and stays on a miss, so the five clicks go through
        // collapsed and back to expanded. The misses add nothing to the events sent.
        collapsed = collapsed != c.toggles;
        EXPECT_EQ(box->is_collapsed(), collapsed) << c.x << "," << c.y;
    }
    EXPECT_EQ(sent, (std::vector<int>{1, 0}));
    // The two hits left the box expanded, so this call collapses it: the sign turns to plus and
    // the child window is hidden until the next toggle.
    box->toggle_collapse();
    EXPECT_EQ(box->adorned_name(), " +  mine");
    EXPECT_FALSE(child->IsShown());
    box->toggle_collapse();
    EXPECT_TRUE(child->IsShown());
    frame->Destroy();
}

// Stands in for measuring with a font, so the results don't depend on the fonts of the machine.
// The second parameter is for measuring functions that need a context; here it is unused.
int eight_per_character(const std::string& text, void*) { return int(text.size()) * 8; }
int no_width(const std::string&, void*) { return 0; }

TEST(Collapse_box_display, a_long_title_is_cut_behind_the_sign)
{
    // Nine characters at 8 pixels take 72 of the 200 available, so the title comes back unchanged.
    EXPECT_EQ(Collapse_box::fitted_title(" -  short", 200, eight_per_character, nullptr), " -  short");
    // 8 pixels a character: (100 - 18 - 32) / 8 - 3 = 3 characters of the name are kept.
    EXPECT_EQ(Collapse_box::fitted_title(" -  a_rather_long_palette", 100, eight_per_character, nullptr), " -  a_r...");
    // Characters without width are never divided by.
    EXPECT_EQ(Collapse_box::fitted_title(" -  " + std::string(40, 'x'), 0, no_width, nullptr), " -  ...");
}

// A size out of range is replaced by the default of its kind and not moved to the nearest limit:
// as "small", both 100 and 3 become 20. As "normal", 161 becomes 40. An unknown kind gives 20
// whatever the size.
TEST(Palette_item_ui_display, icon_sizes_stay_in_their_ranges)
{
    QV::VWXHELPER::TESTING::Facade_capture log;
    const struct {
        int size;
        const char* kind;
        int result;
    } cases[] = {{100, "small", 20}, {16, "normal", 16}, {3, "small", 20}, {161, "normal", 40}, {30, "huge", 20}};
    for (const auto& c : cases)
        EXPECT_EQ(check_bitmap_size_range(c.size, c.kind), c.result) << c.size << " " << c.kind;
    const std::string text = log.take();
    EXPECT_NE(text.find("Error! check_bitmap_size_range:  length (100) of small is out of range. Use default 20\n"),
              std::string::npos) << text;
    EXPECT_NE(text.find("Error! check_bitmap_size_range: unknown type [huge]\n"), std::string::npos);
}

TEST_F(Tool_view_display, palettes_come_in_order_and_all_holds_every_class_by_name)
{
    // The palettes keep the toolbox's order, whereas "All" sorts its entries by name: the classes
    // were added as beta, Alpha, gamma.
    EXPECT_EQ(frame_names(), (Names{"first", "second"}));
    Palette_frame* all = panel->get_default_frame();
    EXPECT_EQ(all->get_name(), "All");
    EXPECT_TRUE(all->is_read_only());
    EXPECT_EQ(all->item_names(), (Names{"Alpha", "beta", "gamma"}));
    // A name that differs only in case takes the entry's place.
    all->append_item_ui(new Palette_item_ui(nullptr, nullptr, false));
    Palette_item named("ALPHA");
    all->append_item_ui(new Palette_item_ui(&named, nullptr));
    // An entry without a palette item gets a placeholder name, whose "<" sorts ahead of the
    // letters. ALPHA replaces Alpha, so two appends make the three entries four and not five.
    EXPECT_EQ(all->item_names(), (Names{"<no name found>", "ALPHA", "beta", "gamma"}));
    EXPECT_EQ(panel->get_frames()[0]->item_names(), Names{"beta"});
}

TEST_F(Tool_view_display, a_burst_of_appends_rebuilds_the_list_once_on_the_next_tick)
{
    Palette_frame* second = panel->find_palette_frame("second");
    ASSERT_TRUE(second);
    // Carries out a rebuild that filling the panel may have left over, so the list remembered next
    // is a settled one.
    second->run_pending();
    Palette_listctrl* before = second->peek_list();
    for (int i = 0; i < 100; ++i)
        second->append_item(toolbox->find_palette("second")->add_item(("shader_" + std::to_string(i)).c_str()));
    // Appending only marks the list as out of date; the old control stays in place. The next run
    // replaces it by a new one that holds all hundred entries, so the cost of building is paid
    // once.
    EXPECT_TRUE(second->is_rebuild_pending());
    EXPECT_EQ(second->peek_list(), before);
    second->run_pending();
    EXPECT_FALSE(second->is_rebuild_pending());
    EXPECT_NE(second->peek_list(), before);
    EXPECT_EQ(second->peek_list()->GetItemCount(), 100);
}

// The height depends on the view type and the number of rows while the palette is open. Collapsed,
// it is 20 pixels at either width, the height of the title alone.
TEST_F(Tool_view_display, heights_follow_the_view_type_and_the_collapsed_state)
{
    Palette_frame* first = panel->find_palette_frame("first");
    first->set_view_type(Palette_frame::DETAILS);
    for (const char* name : {"a1", "a2", "a3", "a4"})
        first->append_item(toolbox->find_palette("first")->add_item(name));
    // The four appended items reach the list only with the rebuild; with beta already there the
    // frame then has five rows to measure.
    first->run_pending();
    EXPECT_EQ(first->item_count(), 5);
    EXPECT_EQ(first->calc_height(200), 145);
    first->set_size_from_width(240);
    EXPECT_EQ(first->GetClientSize().y, 175);
    first->toggle_collapse();
    EXPECT_EQ(first->calc_height(200), 20);
    first->set_size_from_width(240);
    EXPECT_EQ(first->GetClientSize().y, 20);
}

TEST_F(Tool_view_display, the_menu_fits_what_was_clicked)
{
    // Turns a menu into comparable text: separators are left out and a disabled entry gets "
    // (off)" behind its label.
    auto labels = [](wxMenu& menu) {
        Names names;
        for (wxMenuItem* item : menu.GetMenuItems())
            if (!item->IsSeparator())
                names.push_back(item->GetItemLabelText().utf8_string() + (item->IsEnabled() ? "" : " (off)"));
        return names;
    };
    std::unique_ptr<wxMenu> background = panel->build_popup_menu(nullptr, nullptr);
    EXPECT_EQ(labels(*background), (Names{"New palette...", "View by", "Show", "Sort", "Add shader(s)...",
                                          "Add toolbox...", "Write toolbox...", "Write shader list of folder..."}));
    // One item per frame and the last for "All", ticked while expanded.
    wxMenu* show = background->FindItem(background->FindItem("Show"))->GetSubMenu();
    ASSERT_TRUE(show);
    // Two palettes and "All" make three entries, with ids counted up from ID_FIRST_SHOW. "All" has
    // offset 2 and no tick, because it starts collapsed.
    EXPECT_EQ(show->GetMenuItemCount(), 3u);
    EXPECT_TRUE(show->FindItem(Tool_panel::ID_FIRST_SHOW));
    EXPECT_TRUE(show->FindItem(Tool_panel::ID_FIRST_SHOW + 2));
    EXPECT_FALSE(show->IsChecked(Tool_panel::ID_FIRST_SHOW + 2));

    Palette_frame* all = panel->get_default_frame();
    // "All" is read-only, so the entries that would change the palette itself are disabled:
    // removing from it, renaming it, adding shaders to it and deleting it. Removing a class from
    // the toolbox stays possible. The label says "Expand" since the palette is collapsed.
    std::unique_ptr<wxMenu> on_all = panel->build_popup_menu(all, all->get_item_ui(0));
    EXPECT_EQ(labels(*on_all),
              (Names{"Choose image...", "Remove from palette (off)", "Remove from toolbox", "Expand palette",
                     "Rename palette... (off)", "New palette...", "View by", "Show", "Sort",
                     "Add shader(s)... (off)", "Add toolbox...", "Write toolbox...", "Write shader list of folder...",
                     "Remove palette (off)"}));

    // "Show" toggles the frame of its place; past "All" nothing happens.
    panel->run_command(Tool_panel::ID_FIRST_SHOW + 2);
    EXPECT_FALSE(all->is_collapsed());
    panel->run_command(Tool_panel::ID_FIRST_SHOW + 3);
    // Offset 3 lies one past the last entry and must change nothing, neither "All" nor the other
    // frames.
    EXPECT_FALSE(all->is_collapsed());
    EXPECT_TRUE(panel->find_palette_frame("first") && !panel->find_palette_frame("first")->is_collapsed());
}

TEST_F(Tool_view_display, details_sort_and_the_writers_are_offered_by_their_ids)
{
    std::unique_ptr<wxMenu> menu = panel->build_popup_menu(nullptr, nullptr);
    struct Entry {
        int id;
        const char* label;
    };
    // The ids are written out as numbers and not taken from Tool_panel's constants, so renumbering
    // those makes this test fail.
    for (const Entry& entry : {Entry{16978, "  Icon"}, Entry{16979, "  List"}, Entry{16980, "  Details"},
                               Entry{16981, "Sort"}, Entry{16984, "Write toolbox..."},
                               Entry{16985, "Write shader list of folder..."}}) {
        wxMenuItem* item = menu->FindItem(entry.id);
        ASSERT_TRUE(item) << entry.id;
        EXPECT_EQ(item->GetItemLabel().utf8_string(), entry.label) << entry.id;
        EXPECT_TRUE(item->IsEnabled()) << entry.id;
    }
    EXPECT_TRUE(menu->IsChecked(Tool_panel::ID_LIST));
    EXPECT_FALSE(menu->IsChecked(Tool_panel::ID_DETAILS));

    // One command has three effects: the setting is stored, the frames already shown switch over,
    // and menus built from now on tick the new type.
    panel->run_command(Tool_panel::ID_DETAILS);
    std::string text;
    ASSERT_TRUE(QV::VSETTINGS::Settings::instance()->get("toolbox_view_type", text));
    EXPECT_EQ(text, "details");
    EXPECT_EQ(panel->find_palette_frame("first")->get_view_type(), Palette_frame::DETAILS);
    EXPECT_TRUE(panel->build_popup_menu(nullptr, nullptr)->IsChecked(Tool_panel::ID_DETAILS));
    // Sorting may reorder the entries but must neither lose nor double one of the three.
    panel->run_command(Tool_panel::ID_SORT);
    EXPECT_EQ(panel->get_default_frame()->item_count(), 3);

    // The toolbox as it stands, into the file chosen; nothing without a choice.
    panel->prompts.clear();
    panel->run_command(Tool_panel::ID_WRITE_TOOLBOX);
    // save_to is still empty, so the dialog counts as cancelled: the question is recorded and
    // nothing more happens.
    EXPECT_EQ(panel->prompts, (Names{"save toolbox_files"}));
    panel->save_to = dir + "/copy.tbx";
    panel->run_command(Tool_panel::ID_WRITE_TOOLBOX);
    std::string written;
    ASSERT_TRUE(QV::DISK::read_file_to_string(panel->save_to, written));
    EXPECT_EQ(written, write_toolbox_string(*toolbox));

    // A folder's shader list: the folder first, then the file; an unreadable folder writes none.
    const std::string shaders = dir + "/shaders";
    // The shader file made here stays empty, and is listed all the same: the scan goes by file
    // names and not by content.
    ASSERT_EQ(::mkdir(shaders.c_str(), 0755), 0);
    std::FILE* shader = std::fopen((shaders + "/tint.kvd").c_str(), "w");
    ASSERT_TRUE(shader);
    std::fclose(shader);
    panel->prompts.clear();
    panel->folder = shaders;
    panel->save_to = dir + "/list.tbx";
    panel->run_command(Tool_panel::ID_WRITE_XKVD);
    EXPECT_EQ(panel->prompts, (Names{"Select directory to scan", "save toolbox_files"}));
    ASSERT_TRUE(QV::DISK::read_file_to_string(panel->save_to, written));
    EXPECT_EQ(written, "<root>\n  <korvid_code file_name=\"tint.kvd\"/>\n</root>\n");
    QV::VWXHELPER::TESTING::Facade_capture log;
    // A file to write to is given as well, so only the failed scan can keep none.tbx from
    // appearing. The message names the folder that could not be read.
    panel->folder = dir + "/absent";
    panel->save_to = dir + "/none.tbx";
    panel->run_command(Tool_panel::ID_WRITE_XKVD);
    EXPECT_NE(::access(panel->save_to.c_str(), F_OK), 0);
    EXPECT_TRUE(log.contains("Error! Tool_panel::write_source_list: can not read the folder [" + dir + "/absent]\n"))
        << log.take();
}

// Each change goes through a menu command and has to show up both in the frames and in the
// toolbox.
TEST_F(Tool_view_display, palettes_are_made_renamed_and_removed_with_the_toolbox_saved)
{
    panel->answer = "my palette!";
    panel->run_command(Tool_panel::ID_NEW_PALETTE);
    ASSERT_EQ(frame_names().size(), 3u);
    // The typed name is changed before use, so the test takes the real one from the view and
    // checks that the toolbox knows the palette under the same name.
    const std::string made = frame_names()[2];
    EXPECT_NE(made, "my palette!");
    EXPECT_TRUE(toolbox->find_palette(made.c_str()));
    // Nothing in the set-up saves the toolbox, so the file exists only because making the palette
    // wrote it.
    EXPECT_EQ(::access((dir + "/mine.tbx").c_str(), F_OK), 0);

    // Confirming with an empty name makes no palette.
    panel->answer = "";
    panel->run_command(Tool_panel::ID_NEW_PALETTE);
    EXPECT_EQ(frame_names().size(), 3u);

    // A palette with entries asks first; an empty one goes at once.
    panel->do_popup(panel->find_palette_frame("first"), 0, 0, nullptr);
    // The palette popped up before is "first", which holds beta. The question comes up, is
    // declined, and the palette stays.
    panel->yes = false;
    panel->run_command(Tool_panel::ID_REMOVE_PALETTE);
    EXPECT_TRUE(panel->find_palette_frame("first"));
    // With the record emptied, an empty one at the end proves that no question came up for
    // "second". The answer is also still no, so a question would have kept the palette.
    panel->prompts.clear();
    panel->do_popup(panel->find_palette_frame("second"), 0, 0, nullptr);
    panel->run_command(Tool_panel::ID_REMOVE_PALETTE);
    EXPECT_FALSE(panel->find_palette_frame("second"));
    EXPECT_FALSE(toolbox->find_palette("second"));
    EXPECT_TRUE(panel->prompts.empty());

    // After the removals the panel needs a new target; popping up on "first" makes it the palette
    // that the rename applies to.
    panel->do_popup(panel->find_palette_frame("first"), 0, 0, nullptr);
    panel->answer = "renamed";
    panel->run_command(Tool_panel::ID_RENAME_PALETTE);
    EXPECT_TRUE(panel->find_palette_frame("renamed"));
    EXPECT_TRUE(toolbox->find_palette("renamed"));
}

// More palettes than the view shows, the toolbox's own and a child toolbox's: the first ones
// are shown in order, the rest are named in one warning and stay in the toolbox, the "Show"
// menu's last entry is still "All", and no palette is made that could not be shown.
TEST_F(Tool_view_display, palettes_beyond_the_views_bound_are_kept_unshown_with_a_warning)
{
    QV::LOG::TESTING::Log_capture log(0xFFF);
    Names expected{"first", "second"};
    for (int i = 0; i < 100; ++i) {
        toolbox->add_palette(("own_" + std::to_string(i)).c_str());
        expected.push_back("own_" + std::to_string(i));
    }
    Toolbox* child = Toolbox::create_empty_toolbox((dir + "/child.tbx").c_str());
    toolbox->add_child(child);
    // With 2 + 100 own palettes, 98 of the child's 128 fit within the 200, so child_0 to child_97
    // are expected. That leaves 230 - 200 = 30 unshown, the number in the warning.
    for (int i = 0; i < 128; ++i) {
        child->add_palette(("child_" + std::to_string(i)).c_str());
        if (expected.size() < Tool_panel::MAX_FRAMES)
            expected.push_back("child_" + std::to_string(i));
    }
    ASSERT_EQ(expected.size(), 200u);
    // The fixture's panel was filled while the toolbox had two palettes, so a second panel is made
    // and filled from the full toolbox.
    Scripted_panel* big = new Scripted_panel(frame, &manager);
    big->populate(toolbox, false, {});
    Names shown;
    for (Palette_frame* palette : big->get_frames())
        shown.push_back(palette->get_name());
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(log.count(QV::LOG::SEV_WARNING, "30 palettes of the toolbox are not shown: the palette view "
                                              "shows 200 palettes at most. The toolbox keeps them."),
              1);
    EXPECT_EQ(toolbox->get_palette_list(true).size(), 230u);

    std::unique_ptr<wxMenu> menu = big->build_popup_menu(nullptr, nullptr);
    wxMenu* show = menu->FindItem(menu->FindItem("Show"))->GetSubMenu();
    ASSERT_TRUE(show);
    // The 200 frames and "All" make 201 entries, and ID_LAST_SHOW still belongs to "All" when all
    // the places before it are taken.
    ASSERT_EQ(show->GetMenuItemCount(), 201u);
    EXPECT_EQ(show->FindItem(Tool_panel::ID_LAST_SHOW)->GetItemLabelText().utf8_string(), "  All");
    ASSERT_TRUE(big->get_default_frame()->is_collapsed());
    big->run_command(Tool_panel::ID_LAST_SHOW);
    EXPECT_FALSE(big->get_default_frame()->is_collapsed());

    big->answer = "one_more";
    big->run_command(Tool_panel::ID_NEW_PALETTE);
    // The name is asked for first and the refusal follows. The toolbox must not have received the
    // palette by then, or it would hold one that the user was told does not exist.
    EXPECT_EQ(big->prompts, (Names{"Palette name:", "error zelvanvesk The palette view shows 200 palettes "
                                                    "already; no palette is added."}));
    EXPECT_FALSE(toolbox->find_palette("one_more"));
    EXPECT_EQ(big->get_frames().size(), 200u);
    // One made elsewhere is kept by the toolbox and named, not shown.
    big->append_palette(toolbox->add_palette("elsewhere"));
    EXPECT_EQ(big->get_frames().size(), 200u);
    EXPECT_EQ(log.count(QV::LOG::SEV_WARNING, "The palette 'elsewhere' is not shown: the palette view shows "
                                              "200 palettes at most. The toolbox keeps it."),
              1);
}

TEST_F(Tool_view_display, an_added_toolbox_shows_its_palettes_read_only_after_the_others)
{
    const std::string file = dir + "/extra.tbx";
    FILE* out = std::fopen(file.c_str(), "w");
    ASSERT_TRUE(out);
    // The added file has no library of its own; its palette refers to beta, a class that the
    // fixture's toolbox provides.
    std::fputs("<root>\n  <palette name=\"extra\">\n    <palette_item type=\"node_class\" node_class=\"beta\"/>\n"
               "  </palette>\n</root>\n",
               out);
    std::fclose(out);
    panel->chosen = {file};
    panel->run_command(Tool_panel::ID_ADD_TOOLBOX);
    EXPECT_EQ(frame_names(), (Names{"first", "second", "extra"}));
    // Outside every shader folder: the error window says that the path will be written in full.
    EXPECT_EQ(panel->prompts,
              (Names{"choose toolbox_files",
                     "error zelvanvesk The toolbox you selected is not in the shader path.It will be written to the "
                     "toolbox file with a full pathname,\nand may not be easily transferable to another machine.\n"
                     "Modify your shader path to include this path to prevent this behavior"}));
    // The palette belongs to the added toolbox and not to the user's own, so the view doesn't let
    // it be edited.
    EXPECT_TRUE(panel->find_palette_frame("extra")->is_read_only());
    // A palette the user makes now goes above the added one.
    panel->answer = "later";
    panel->run_command(Tool_panel::ID_NEW_PALETTE);
    EXPECT_EQ(frame_names(), (Names{"first", "second", "later", "extra"}));

    // A shader file that does not load adds nothing and says why, once.
    panel->prompts.clear();
    panel->chosen = {dir + "/missing.kvd"};
    const int before = panel->get_default_frame()->item_count();
    // The chosen file was not created. The failure shows as one error in a single window, and
    // "All" keeps its number of entries.
    panel->run_command(Tool_panel::ID_ADD_SHADER);
    EXPECT_EQ(panel->prompts, (Names{"choose shader_files", "errors  1 on the window"}));
    EXPECT_EQ(panel->get_default_frame()->item_count(), before);

    // A file the library has read already is named in the same window, and read no more.
    const std::string known = dir + "/known.kvd";
    std::ofstream(known) << "shader known() {}\n";
    // Registers the class by hand with its path, which makes the library regard the file as read
    // already without loading it.
    ASSERT_TRUE(manager.add_kvd_node_class(
        std::unique_ptr<QV::COMPILER::Source_node_class>(new QV::COMPILER::Source_node_class("known", known)), known));
    panel->prompts.clear();
    panel->chosen = {known};
    panel->run_command(Tool_panel::ID_ADD_SHADER);
    // No error is counted; the file appears as an extra line, by its name alone and without the
    // folder.
    EXPECT_EQ(panel->prompts,
              (Names{"choose shader_files", "errors  0 | The file 'known.kvd' already exists in the library on the window"}));
}

TEST_F(Tool_view_display, a_shader_leaves_the_toolbox_only_while_no_packaged_shader_uses_it)
{
    std::unique_ptr<Ambrel_node_class> pack(new Ambrel_node_class("pack", true));
    // Puts an instance of beta inside the packaged shader, so removing the class beta would leave
    // that instance without its class.
    pack->add_node(toolbox->find_node_class("beta")->create_instance("inside"));
    ASSERT_TRUE(toolbox->add_node_class(std::move(pack)));
    // Searches the "All" palette afresh on each call, as its entries may change with a removal.
    // Null means that no entry has the name.
    auto item_named = [this](const std::string& name) -> Palette_item_ui* {
        Palette_frame* all = panel->get_default_frame();
        for (int row = 0; row < all->item_count(); ++row)
            if (all->get_item_ui(row)->get_item_name() == name)
                return all->get_item_ui(row);
        return nullptr;
    };
    ASSERT_TRUE(item_named("beta"));
    QV::LOG::TESTING::Log_capture log(0xFFF);
    panel->remove_item_from_toolbox(item_named("beta"));
    // A refusal must leave nothing half done: the class stays in the library, and its entries stay
    // both in "All" and in the palette "first".
    EXPECT_TRUE(toolbox->find_node_class("beta"));
    EXPECT_TRUE(item_named("beta"));
    EXPECT_EQ(panel->find_palette_frame("first")->item_count(), 1);
    EXPECT_TRUE(log.contains("The shader 'beta' is used by a packaged shader of the toolbox and is not removed"));

    ASSERT_TRUE(item_named("gamma"));
    // No packaged shader contains gamma, so both the class and its entry in "All" go.
    panel->remove_item_from_toolbox(item_named("gamma"));
    EXPECT_FALSE(toolbox->find_node_class("gamma"));
    EXPECT_FALSE(item_named("gamma"));
}

TEST_F(Tool_view_display, the_view_type_is_kept_in_the_settings)
{
    panel->run_command(Tool_panel::ID_ICONS);
    std::string text;
    ASSERT_TRUE(QV::VSETTINGS::Settings::instance()->get("toolbox_view_type", text));
    EXPECT_EQ(text, "icons");
    EXPECT_EQ(panel->get_default_frame()->get_view_type(), Palette_frame::ICONS);
    // A new panel takes its view type from the stored setting when it is constructed. This one is
    // a local, which wxWidgets allows for a child window: its destructor takes it out of the frame
    // before the frame itself is deleted.
    Scripted_panel again(frame, &manager);
    EXPECT_EQ(again.get_view_type(), Palette_frame::ICONS);
}

TEST_F(Tool_view_display, the_factory_makes_palette_views_for_the_manager)
{
    QV::VESKGUI::Editor_views views;
    views.tool = palette_view_factory();
    QV::VESKGUI::Api_tool_view* view = QV::VESKGUI::make_tool_view(views, 1, frame);
    // The assertion on the dynamic cast stops the test for a view of another type, before the
    // static cast relies on it.
    ASSERT_TRUE(dynamic_cast<Tool_view*>(view));
    Tool_view* tool_view = static_cast<Tool_view*>(view);
    // The factory gives no manager: the panel is made once, when the view is first filled
    // after the manager came; a view that stays hidden and untouched never makes one.
    EXPECT_EQ(tool_view->peek_panel(), nullptr);
    EXPECT_EQ(tool_view->find_palette_frame("first"), nullptr);
    view->populate_from_graph_lib();
    // Filling without a manager makes no panel and has to return quietly. Setting the manager
    // alone doesn't make one either; only the next fill does.
    EXPECT_EQ(tool_view->peek_panel(), nullptr);
    view->set_library_manager(&manager);
    EXPECT_EQ(tool_view->peek_panel(), nullptr);
    EXPECT_EQ(tool_view->find_palette_frame("first"), nullptr);
    view->populate_from_graph_lib();
    ASSERT_NE(tool_view->peek_panel(), nullptr);
    EXPECT_TRUE(tool_view->find_palette_frame("first"));
    // The three entries are the fixture's classes; a repeated fill has to replace them and not
    // append to them.
    EXPECT_EQ(tool_view->peek_panel()->get_default_frame()->item_count(), 3);
    // A second fill shows nothing twice.
    view->populate_from_graph_lib();
    EXPECT_EQ(tool_view->peek_panel()->get_default_frame()->item_count(), 3);
}

} // namespace
