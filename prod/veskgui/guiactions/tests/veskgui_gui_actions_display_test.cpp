/*
 * Runs the action dispatcher against a real wx window and checks what a user would see: menu
 * labels, shortcuts, message boxes and the settings behind them. The fixture owns the window, a
 * recording frame and the settings, and start() builds a dispatcher on a resource path. Settings
 * that initialization reads must therefore be set before start() is called. Expected messages are
 * read from a log capture, and some tests send real key presses, so the window has to be shown and
 * able to take the focus.
 */
#include "prod/veskgui/guiactions/veskgui_gui_actions.h"

#include "base/log/testing/log_capture.h"
#include "preview/shared/vsettings/vsettings.h"
#include "shadergraph/model/compiler_graph_class.h"
#include "shadergraph/model/compiler_graph_node.h"
#include "shadergraph/model/compiler_library.h"
#include "preview/shared/vwxhelper/log/testing/vwxhelper_log_capture.h"
#include "prod/veskgui/vwxhelper/widgets/testing/wx_test_support.h"
#include "prod/veskgui/vwxhelper/widgets/vwxhelper_accelerator.h"
#include "prod/veskgui/vwxhelper/widgets/vwxhelper_menu.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace QV::VESKGUI;
using QV::VSETTINGS::Settings;
using QV::VWXHELPER::Vwxhelper_menu;
namespace T = QV::VWXHELPER::TESTING;

// Records the commands and shortcut functors the dispatcher hands to its frame, so a test can
// compare them or call the functors itself.
class Test_frame : public Gui_actions_frame {
public:
    // SetMenuBar gives the bar to the wx frame, which deletes it; bar is only a pointer for
    // looking at it.
    explicit Test_frame(wxFrame* f) : frame(f), bar(new wxMenuBar()) { frame->SetMenuBar(bar); }
    wxFrame* get_window() override { return frame; }
    wxMenuBar* get_menu_bar() override { return bar; }
    bool is_alive() const override { return alive; }
    void run_menu_command(const std::string& id) override { commands.push_back(id); }
    // A null functor means that the dispatcher takes its earlier one back. It is recorded as
    // "withdrawn" and also overwrites the stored pointer, so no pointer to a dead functor remains.
    void set_shortcut_workaround(const std::string& name, QV::VWXHELPER::Vwxhelper_functor* f) override
    {
        workarounds.push_back(name + (f ? "" : " withdrawn"));
        (name == "remove_shortcut" ? remove : restore) = f;
    }

    wxFrame* frame;
    wxMenuBar* bar;
    // A test sets this to false to play a frame that is closing; the shortcut functors must then
    // leave the menus alone.
    bool alive = true;
    std::vector<std::string> commands, workarounds;
    QV::VWXHELPER::Vwxhelper_functor* remove = nullptr;
    QV::VWXHELPER::Vwxhelper_functor* restore = nullptr;
};

class Gui_actions_display : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(T::ensure_wx_app());
        wx = T::new_shown_frame("actions");
        // A child window that can hold the keyboard focus, used as the target of simulated key
        // presses. Its parent wx deletes it.
        panel = new wxPanel(wx);
        frame.reset(new Test_frame(wx));
        Veskgui_gui_actions::register_settings(settings);
        // The facade writes where the tests capture it.
        settings.set("veskinternal::io::output_device", "stdout:");
        dir = std::string(VESK_TEST_BINARY_DIR);
    }
    void TearDown() override
    {
        // The dispatcher goes first because its destructor still calls the frame to withdraw the
        // shortcut functors. The frame in turn points at the window, which goes last.
        actions.reset();
        frame.reset();
        wx->Destroy();
        // wx delays the deletion of a top-level window, so events are pumped to let it happen
        // before the next test.
        T::pump_events(30);
    }
    // The dispatcher started on a resource path.
    bool start(const std::string& path)
    {
        // An earlier dispatcher is destroyed by this reset, before the new one is initialized, so
        // its withdrawals reach the frame ahead of the new functors.
        actions.reset(new Veskgui_gui_actions(settings));
        return actions->initialize(frame.get(), path);
    }
    std::string write(const std::string& name, const std::string& text)
    {
        const std::string path = dir + "/" + name;
        // The temporary stream closes at the end of the statement, so the file is complete when
        // the path is returned.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    Vwxhelper_menu* item(const char* menu, const char* id)
    {
        // A menu that does not exist gives null here instead of a call through a null pointer.
        Vwxhelper_menu* m = actions->peek_repository().peek_vwxhelpermenu(menu);
        return m ? m->peek_menu(id) : nullptr;
    }
    std::string label(const char* menu, const char* id)
    {
        Vwxhelper_menu* i = item(menu, id);
        // A readable marker makes a comparison fail with a clear text where a missing item would
        // otherwise crash the test.
        return i ? i->peek_one_menu_item()->GetItemLabel().ToStdString() : "<missing>";
    }
    std::string setting(const std::string& key)
    {
        const auto it = settings.peek_dict().find(key);
        // Tells a key that is not registered from one whose text is empty; a rejected shortcut is
        // cleared but stays registered.
        return it == settings.peek_dict().end() ? "<absent>" : it->second.get_text();
    }

    wxFrame* wx = nullptr;
    wxPanel* panel = nullptr;
    Settings settings;
    std::unique_ptr<Test_frame> frame;
    std::unique_ptr<Veskgui_gui_actions> actions;
    std::string dir;
};

TEST_F(Gui_actions_display, the_built_in_resource_declares_the_editor_menus)
{
    QV::VWXHELPER::TESTING::Facade_capture facade(true);
    ASSERT_TRUE(start(dir + "/no_such_resource.vres"));
    EXPECT_EQ(actions->get_gui_spec(), Veskgui_gui_actions::s_fallback_resource);
    // rfind with start position 0 can match only at the beginning, so this tests that the resource
    // starts with this header.
    EXPECT_EQ(std::string(Veskgui_gui_actions::s_fallback_resource).rfind("# yam 1\n#\n# zelvan vesk menu settings.\n#\n", 0), 0u);
    ASSERT_EQ(wx->GetMenuBar()->GetMenuCount(), 5u);
    const char* labels[] = {"&File", "&Edit", "&View", "&Render", "&Help"};
    for (unsigned i = 0; i < 5; ++i)
        EXPECT_EQ(wx->GetMenuBar()->GetMenuLabel(i), labels[i]);
    QV::VWXHELPER::Vwxhelper_accelerator* accelerator = actions->peek_repository().peek_accelerator_map("accelerator");
    ASSERT_NE(accelerator, nullptr);
    int with_key = 0, without = 0;
    // Picks the counter by whether the entry has a key. The 25 and 11 below add up to 36 entries,
    // so adding or removing an accelerator in the built-in resource means changing these numbers.
    for (const auto& entry : *accelerator)
        (entry.second.get_key_sequence().is_empty() ? without : with_key)++;
    EXPECT_EQ(with_key, 25);
    EXPECT_EQ(without, 11);
    for (int i = 0; i < 8; ++i) {
        // Ids count from 0 and labels from 1: item-0 carries "1. (placeholder...", item-7 carries
        // "8. (placeholder...".
        const std::string id = "file-recently-used-0-item-" + std::to_string(i);
        EXPECT_EQ(label("file-recently-used-0-popup", id.c_str()),
                  std::to_string(i + 1) + ". (placeholder should not shown up)");
    }
    EXPECT_EQ(label("file-popup", "file-save"), "&Save  \tCtrl+S");
    EXPECT_EQ(item("file-popup", "file-save")->peek_one_menu_item()->GetHelp(), "Save a project");
    EXPECT_EQ(label("view-popup", "view-logwindow"), "Log &Window  \tCtrl+Alt+L");
    EXPECT_EQ(actions->peek_repository().peek_vwxhelpermenu("debug-popup"), nullptr);
    // Two entries of the table are not in the built-in resource.
    const std::string text = facade.take();
    EXPECT_NE(text.find("Warning! Veskgui_gui_actions::bind_actions: 2 items are not bound.\n"
                        "Error! Veskgui_gui_actions::bind_item: view-popup has no menu "
                        "[view-toggle-toolbox]. can not set a functor.\n"
                        "Error! Veskgui_gui_actions::bind_item: help-popup has no menu "
                        "[help-tutorial]. can not set a functor.\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Can not load vesk GUI resource file [" + dir + "/no_such_resource.vres], using fallback resource.\n"),
              std::string::npos);
    EXPECT_EQ(frame->workarounds, (std::vector<std::string>{"restore_shortcut", "remove_shortcut"}));
    actions.reset();
    // Destruction adds one withdrawal for each of the two functors, 2 + 2 = 4, and the one
    // registered last is withdrawn first.
    EXPECT_EQ(frame->workarounds.size(), 4u);
    EXPECT_EQ(frame->workarounds[2], "remove_shortcut withdrawn");
}

// The letter after the single '&' of a label, lower case; 0 without one.
char mnemonic(const wxString& label)
{
    // Stops one short of the end so that label[i + 1] exists. A '&' as the last character
    // therefore counts as no mnemonic.
    for (size_t i = 0; i + 1 < label.size(); ++i) {
        if (label[i] != '&')
            continue;
        // A doubled '&' is how wx writes a literal ampersand, so both are skipped. In "A && &B"
        // the pair at 2 and 3 is passed over and the '&' at 5 gives 'b'.
        if (label[i + 1] == '&') {
            ++i;
            continue;
        }
        return char(std::tolower(int(label[i + 1].GetValue())));
    }
    return 0;
}

TEST_F(Gui_actions_display, no_two_entries_of_a_menu_share_a_mnemonic)
{
    ASSERT_TRUE(start(dir + "/no_such_resource.vres"));
    wxMenuBar* bar = wx->GetMenuBar();
    ASSERT_GT(bar->GetMenuCount(), 0u);
    std::vector<wxMenu*> menus;
    for (size_t i = 0; i < bar->GetMenuCount(); ++i)
        menus.push_back(bar->GetMenu(i));
    // The size is read again on each pass because submenus found below are appended, so nested
    // menus get their turn as well. Appending only moves the pointers in the vector; the item list
    // being walked belongs to the wxMenu.
    for (size_t m = 0; m < menus.size(); ++m) {
        // One map for each menu, since the same letter may be used again in a different menu or
        // submenu.
        std::map<char, std::string> taken;
        for (wxMenuItem* entry : menus[m]->GetMenuItems()) {
            if (entry->IsSubMenu())
                menus.push_back(entry->GetSubMenu());
            // Cuts off the shortcut text after the tab, which is not part of the label proper.
            const wxString text = entry->GetItemLabel().BeforeFirst('\t');
            const char letter = mnemonic(text);
            if (!letter)
                continue;
            // emplace keeps the entry that is already there, so the failure message can name both
            // the first holder and the newcomer.
            const auto held = taken.emplace(letter, text.ToStdString());
            EXPECT_TRUE(held.second) << "\"" << text << "\" and \"" << held.first->second << "\" share '" << letter
                                     << "'";
        }
    }
}

TEST_F(Gui_actions_display, the_resource_file_or_the_built_in_one)
{
    const std::string own = "# zever 1\nnew GVMenuBar menu-bar;\nnew GVMenu file-popup;\n";
    // A row with an empty last_error leaves the error text unchecked. The file "seven.vres" holds
    // the 7 characters of "# yam 1", which is below the accepted size, and the third row passes a
    // directory where a file is expected.
    const struct {
        std::string path;
        bool fallback;
        std::string last_error;
    } rows[] = {
        {dir + "/absent.vres", true, "Error! Veskgui_gui_actions::import_gui_resource_veskres: can not read file [" + dir + "/absent.vres] use fallback resource.\n"},
        {write("seven.vres", "# yam 1"), true, "Error! Veskgui_gui_actions::import_gui_resource_veskres: file size is too small, check the file [" + dir + "/seven.vres] use fallback resource\n"},
        {dir, true, ""},
        {write("own.vres", own), false, ""},
    };
    for (const auto& row : rows) {
        // A new dispatcher for each row keeps the last error of one row out of the next.
        Veskgui_gui_actions a(settings);
        a.import_gui_resource(row.path);
        EXPECT_EQ(a.get_gui_spec() == Veskgui_gui_actions::s_fallback_resource, row.fallback) << row.path;
        if (!row.last_error.empty()) {
            EXPECT_EQ(a.get_last_error(), row.last_error);
        }
    }
    // A file that loads but does not parse binds nothing; there is no second fallback.
    QV::VWXHELPER::TESTING::Facade_capture facade(true);
    EXPECT_FALSE(start(write("broken.vres", "# yam 1\nnew GVMenu ;;;\n")));
    // Neither menus nor shortcut functors may be left behind by a start that fails, so the bar
    // stays empty and the frame has recorded nothing.
    EXPECT_EQ(wx->GetMenuBar()->GetMenuCount(), 0u);
    EXPECT_TRUE(frame->workarounds.empty());
    EXPECT_NE(facade.take().find("Error! Veskgui_gui_actions::setup_repository: Vwxhelper_repository import = failed\n"),
              std::string::npos);
    // A resource without the main menus fails the binding.
    EXPECT_FALSE(start(write("own2.vres", own)));
}

TEST_F(Gui_actions_display, shortcut_settings_are_checked_and_applied)
{
    // The overrides are set before start() because initialization is where they are checked and
    // applied to the menus.
    settings.set("vesk::shortcut::file-new", "Control+s");   // the same as file-save
    settings.set("vesk::shortcut::file-open", "Control+Bogus+");
    settings.set("vesk::shortcut::edit-preferences", "Control+p");
    settings.set("vesk::shortcut::no-such-item", "Control+q");
    QV::VWXHELPER::TESTING::Facade_capture facade(true);
    ASSERT_TRUE(start(dir + "/absent.vres"));
    const std::string text = facade.take();
    // One of the two keeps Control+s, the other loses it in the menu and in the registry.
    const bool new_kept = setting("vesk::shortcut::file-new") == "Control+s";
    // The two comparisons must differ, which means exactly one item holds the key. Which one wins
    // is left open, and the lines below follow new_kept.
    EXPECT_NE(new_kept, setting("vesk::shortcut::file-save") == "Control+s");
    EXPECT_EQ(setting(new_kept ? "vesk::shortcut::file-save" : "vesk::shortcut::file-new"), "");
    EXPECT_EQ(label("file-popup", new_kept ? "file-new" : "file-save"),
              new_kept ? "&New   \tCtrl+S" : "&Save  \tCtrl+S");
    // The loser's label ends before the tab but keeps its padding: "&Save  \tCtrl+S" becomes
    // "&Save  ".
    EXPECT_EQ(label("file-popup", new_kept ? "file-save" : "file-new"), new_kept ? "&Save  " : "&New   ");
    EXPECT_NE(text.find("duplicated key sequence. [Control+s] of vesk::shortcut::file-"), std::string::npos);
    // An illegal one is cleared and the item has no shortcut.
    EXPECT_EQ(setting("vesk::shortcut::file-open"), "");
    EXPECT_EQ(label("file-popup", "file-open"), "&Open...  ");
    EXPECT_NE(text.find("Error! Veskgui_gui_actions::is_shortcuts_valid: illegal key sequence. "
                        "[Control+Bogus+]. ignored.\n"),
              std::string::npos);
    // A new one appears; an id without an accelerator entry is only reported.
    EXPECT_EQ(label("edit-popup", "edit-preferences"), "Pr&eferences...\tCtrl+P");
    EXPECT_NE(text.find("Warning: no such accel entry. [no-such-item], ignored.\n"), std::string::npos);
}

TEST_F(Gui_actions_display, without_shortcut_settings_the_resource_keys_stay)
{
    Settings bare;
    // Only the log device is registered, so the dispatcher finds no shortcut key at all, unlike
    // with the fixture's settings, where register_settings has run.
    bare.register_setting("veskinternal::io::output_device", Settings::STRING, "stdout:");
    actions.reset(new Veskgui_gui_actions(bare));
    QV::VWXHELPER::TESTING::Facade_capture facade(true);
    ASSERT_TRUE(actions->initialize(frame.get(), dir + "/absent.vres"));
    EXPECT_NE(facade.take().find("Veskgui_gui_actions::customize_repository. No shortcut setting.\n"),
              std::string::npos);
    EXPECT_EQ(label("edit-popup", "edit-copy"), "&Copy  \tCtrl+C");
}

TEST_F(Gui_actions_display, menu_choices_and_shortcuts_run_their_commands)
{
    ASSERT_TRUE(start(dir + "/absent.vres"));
    // Calls the item's callback directly, without opening the menu. The real keyboard route is
    // tested at the end.
    item("file-popup", "file-open")->callback();
    item("help-popup", "help-about")->callback();
    // The language reference keeps the id a user's own resource file names it by.
    ASSERT_NE(item("help-popup", "help-korvidspec"), nullptr);
    EXPECT_EQ(label("help-popup", "help-korvidspec"), "&Korvid Reference");
    item("help-popup", "help-korvidspec")->callback();
    EXPECT_EQ(frame->commands, (std::vector<std::string>{"file-open", "help-about", "help-korvidspec"}));
    // As a person presses Control+S on the window.
    T::press_key(panel, 'S', wxMOD_CONTROL);
    // The key press arrives through the event loop some time later, so events are pumped until the
    // fourth command is recorded or 2000 ms pass.
    EXPECT_TRUE(T::pump_until([this] { return frame->commands.size() == 4; }, 2000));
    // Stops the test if the key never arrived, because index 3 would otherwise be out of range.
    ASSERT_EQ(frame->commands.size(), 4u);
    EXPECT_EQ(frame->commands[3], "file-save");
}

TEST_F(Gui_actions_display, a_focused_text_field_keeps_the_editing_shortcuts)
{
    ASSERT_TRUE(start(dir + "/absent.vres"));
    ASSERT_NE(frame->remove, nullptr);
    ASSERT_NE(frame->restore, nullptr);
    // Plays the moment a text field takes the focus; calling restore further down plays the moment
    // it loses it.
    frame->remove->callback();
    for (const char* id : {"edit-copy", "edit-cut", "edit-paste", "edit-selectall"})
        EXPECT_EQ(label("edit-popup", id).find('\t'), std::string::npos) << id;
    // Undo is not among the excluded keys, so its accelerator stays in the menu while the four
    // editing items lose theirs.
    EXPECT_EQ(label("edit-popup", "edit-undo"), "&Undo  \tCtrl+Z");
    frame->restore->callback();
    EXPECT_EQ(label("edit-popup", "edit-copy"), "&Copy  \tCtrl+C");
    // Once the frame closes nothing changes any more.
    frame->alive = false;
    frame->remove->callback();
    EXPECT_EQ(label("edit-popup", "edit-copy"), "&Copy  \tCtrl+C");
    frame->alive = true;
    // A token that is no key sequence is reported; the others still apply.
    settings.set("veskinternal::gui::exclude_shortcut_list", "Control+c Bogus+ Control+v");
    QV::VWXHELPER::TESTING::Facade_capture facade;
    const QV::VWXHELPER::Vwxhelper_key_sequence_set set = actions->get_excluded_key_sequence_set();
    EXPECT_TRUE(set.is_has_one_key_sequence_set());
    EXPECT_EQ(facade.take(), "Info: Error! Vwxhelper_key_sequence::set_x11_key_sequence: no such keycode [Bogus]\n"
                             "Error: Error! Veskgui_gui_actions::get_excluded_key_sequence_set: "
                             "invalid key sequence [Bogus+]\n");
    frame->remove->callback();
    EXPECT_EQ(label("edit-popup", "edit-copy").find('\t'), std::string::npos);
    // Control+x is not in the new list, so cut keeps its key while copy loses it. This shows that
    // the changed setting is used without a new start.
    EXPECT_EQ(label("edit-popup", "edit-cut"), "Cu&t   \tCtrl+X");
}

TEST_F(Gui_actions_display, the_recent_projects_count_is_kept_in_range)
{
    const struct {
        const char* count; // null: no such key
        int used;
        // Whether the out-of-range message must open the captured log.
        bool message;
    } rows[] = {{"0", 8, true}, {"-3", 8, true}, {"65", 8, true}, {nullptr, 8, true},
                {"64", 64, false}, {"1", 1, false}, {"x", 8, true}};
    for (const auto& row : rows) {
        Settings s;
        if (row.count)
            s.register_setting("vesk::gui::recent_projects_count", Settings::INT, row.count);
        Veskgui_gui_actions a(s);
        QV::VWXHELPER::TESTING::Facade_capture facade;
        a.setup_recently_used_project_menu();
        const std::string text = facade.take();
        // Compares two booleans, so a row fails both when an expected message is missing and when
        // an unexpected one appears.
        EXPECT_EQ(text.find("Info: Error! vesk::gui::recent_projects_count is out of range (") == 0, row.message)
            << (row.count ? row.count : "null") << ": " << text;
        int count = 0;
        EXPECT_TRUE(s.get("vesk::gui::recent_projects_count", count));
        EXPECT_EQ(count, row.used);
        // Runs one past the upper limit. With a count of 8, paths 1 to 8 must be registered and 9
        // to 65 must not; with 64 only number 65 is left out.
        for (int n = 1; n <= 65; ++n)
            EXPECT_EQ(s.is_setting_registered("vesk::gui::recent_projects_path::" + std::to_string(n)),
                      n <= row.used)
                << n;
    }
}

} // namespace

namespace {

TEST_F(Gui_actions_display, illegal_names_in_a_project_become_korvid_identifiers)
{
    QV::LOG::TESTING::Log_capture log(0xFFF);
    QV::COMPILER::Graph_library library;
    QV::COMPILER::Graph_node_class* floats =
        library.add_class(std::unique_ptr<QV::COMPILER::Graph_node_class>(new QV::COMPILER::Ambrel_node_class("float", true)));
    QV::COMPILER::Graph_node_class* good =
        library.add_class(std::unique_ptr<QV::COMPILER::Graph_node_class>(new QV::COMPILER::Ambrel_node_class("good_one", true)));
    ASSERT_NE(floats, nullptr);
    ASSERT_NE(good, nullptr);
    library.add_node(std::unique_ptr<QV::COMPILER::Graph_node>(new QV::COMPILER::Graph_node(good, "1st node")));
    library.add_node(std::unique_ptr<QV::COMPILER::Graph_node>(new QV::COMPILER::Graph_node(good, "fine")));
    // Neither a frame nor initialize() is needed here, because the renaming works on the library
    // it is given.
    Veskgui_gui_actions a(settings);
    a.fix_project_identifiers(library);
    EXPECT_EQ(floats->get_name(), "kvd_float_");
    EXPECT_EQ(good->get_name(), "good_one");
    EXPECT_EQ(library.nodes()[0]->get_name(), "kvd_1st_node");
    EXPECT_EQ(library.nodes()[1]->get_name(), "fine");
    std::vector<std::string> warnings;
    for (const auto& line : log.lines)
        if (line.module == 105 && line.severity == 2) {
            EXPECT_EQ(line.number, 16);
            EXPECT_EQ(line.category, int(QV::LOG::ILogger::COMP));
            warnings.push_back(line.text);
        }
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "illegal Korvid identifier \"float\". Ambrel will be renamed to \"kvd_float_\".",
                            "illegal Korvid identifier \"1st node\". Node will be renamed to \"kvd_1st_node\"."}));
}

TEST_F(Gui_actions_display, a_question_answered_with_return_takes_its_default)
{
    ASSERT_TRUE(start(dir + "/absent.vres"));
    for (const bool default_yes : {false, true}) {
        wxTimer timer;
        bool pressed = false;
        // The dialog blocks the test in its own event loop, so the answer has to come from a timer
        // that fires inside that loop.
        timer.Bind(wxEVT_TIMER, [&pressed](wxTimerEvent&) {
            // Waits until the box has the focus and presses Return once; a second press could land
            // in another window.
            if (pressed || !T::focus_window_titled("Question"))
                return;
            pressed = true;
            wxUIActionSimulator().Char(WXK_RETURN);
        });
        timer.Start(200);
        EXPECT_EQ(actions->show_yes_or_no_dialog("Overwrite the project?", default_yes), default_yes);
        EXPECT_TRUE(pressed);
        timer.Stop();
    }
}

} // namespace

namespace {

TEST_F(Gui_actions_display, recent_projects_fill_the_file_menu_most_recent_first)
{
    const std::string key = "vesk::gui::recent_projects_path::";
    settings.register_setting((key + "1").c_str(), Settings::STRING, "/p/a.xkvd");
    settings.register_setting((key + "2").c_str(), Settings::STRING, "");
    settings.register_setting((key + "3").c_str(), Settings::STRING, "/p/b.xkvd");
    ASSERT_TRUE(start(dir + "/no_such_resource.vres"));
    Veskgui_recently_used_menu& recent = actions->peek_recent_menu();
    // Three slots are registered but only two hold a path, so the menu positions 0 and 1 come from
    // slots 1 and 3.
    ASSERT_EQ(recent.get_current_entry_size(), 2);
    EXPECT_EQ(recent.get_display_entry_by_position(0), "/p/a.xkvd");
    EXPECT_EQ(recent.get_display_entry_by_position(1), "/p/b.xkvd");

    // Stored again, the empty slot leaves no gap.
    recent.get_entry_from_menu(settings.peek_dict());
    EXPECT_EQ(setting(key + "1"), "/p/a.xkvd");
    EXPECT_EQ(setting(key + "2"), "/p/b.xkvd");
    EXPECT_EQ(setting(key + "3"), "");

    // A saved or opened project goes first; one that is listed already moves there.
    actions->record_recent_project("/p/c.xkvd");
    actions->record_recent_project("/p/b.xkvd");
    // Starting from a, b: recording c gives c, a, b, and recording b moves it to the front, giving
    // b, c, a. The list still has three entries.
    const char* const expected[] = {"/p/b.xkvd", "/p/c.xkvd", "/p/a.xkvd"};
    for (int n = 0; n < 3; ++n)
        EXPECT_EQ(setting(key + std::to_string(n + 1)), expected[n]) << n;
    EXPECT_EQ(setting(key + "4"), "");
    EXPECT_EQ(recent.get_current_entry_size(), 3);
    EXPECT_EQ(Veskgui_recently_used_menu::get_key(key, 12), key + "12");

    // Clear empties every numbered key the registry knows, up to the capacity.
    recent.after_clear_action_hook();
    for (int n = 1; n <= 8; ++n)
        EXPECT_EQ(setting(key + std::to_string(n)), "") << n;
}

} // namespace

namespace {

// Answers the next modal box titled `title` with Return, and keeps what it said.
class Box_answerer {
public:
    // The timer handler keeps the title pointer and this object's address, so the title must
    // outlive the object; the tests pass literals.
    explicit Box_answerer(const char* title)
    {
        m_timer.Bind(wxEVT_TIMER, [this, title](wxTimerEvent&) {
            if (pressed || !T::focus_window_titled(title))
                return;
            pressed = true;
            wxUIActionSimulator().Char(WXK_RETURN);
        });
        m_timer.Start(200);
    }
    // Stops the timer so that its handler cannot run once the object is going away.
    ~Box_answerer() { m_timer.Stop(); }
    // Lets the test check that a box really appeared, and keeps the handler from answering twice.
    bool pressed = false;

private:
    wxTimer m_timer;
};

// The frame's script-style open: answers as told and records the paths.
class Opening_frame : public Test_frame {
public:
    using Test_frame::Test_frame;
    bool i_file_open_project(const std::string& path, std::string& error) override
    {
        // The path is recorded before the outcome is decided, so a failed attempt shows up in the
        // list too.
        opened.push_back(path);
        if (!opens)
            error += "Error! loading file: " + path + "\n";
        return opens;
    }
    bool opens = true;
    std::vector<std::string> opened;
};

TEST_F(Gui_actions_display, choosing_a_recent_project_opens_it_or_drops_it)
{
    std::unique_ptr<Opening_frame> opening(new Opening_frame(wx));
    const std::string key = "vesk::gui::recent_projects_path::";
    const std::string present = write("present.xkvd", "<root/>");
    // This content could be the same as the good file's, because it is the opens flag of the
    // frame, not the file, that makes loading fail.
    const std::string broken = write("broken.xkvd", "<root/>");
    settings.register_setting((key + "1").c_str(), Settings::STRING, (dir + "/deleted.xkvd").c_str());
    settings.register_setting((key + "2").c_str(), Settings::STRING, broken.c_str());
    settings.register_setting((key + "3").c_str(), Settings::STRING, present.c_str());
    actions.reset(new Veskgui_gui_actions(settings));
    // Calls initialize itself because start() would pass the fixture's frame, which does not
    // override i_file_open_project.
    ASSERT_TRUE(actions->initialize(opening.get(), dir + "/no_such_resource.vres"));
    Veskgui_recently_used_menu& recent = actions->peek_recent_menu();
    ASSERT_EQ(recent.get_current_entry_size(), 3);

    // An entry that opens moves to the front, and the settings follow.
    recent.selected_action(2);
    EXPECT_EQ(opening->opened, std::vector<std::string>{present});
    EXPECT_EQ(recent.get_display_entry_by_position(0), present);
    EXPECT_EQ(setting(key + "1"), present);

    // A deleted file is reported and dropped without an attempt to open it.
    {
        Box_answerer answer("Error");
        recent.selected_action(1);
        EXPECT_TRUE(answer.pressed);
    }
    EXPECT_EQ(opening->opened.size(), 1u);
    ASSERT_EQ(recent.get_current_entry_size(), 2);
    EXPECT_EQ(recent.get_display_entry_by_position(1), broken);

    // A file that does not load is reported with the reason and dropped.
    opening->opens = false;
    {
        Box_answerer answer("Error");
        // With the deleted entry gone, position 1 now holds the broken project.
        recent.selected_action(1);
        EXPECT_TRUE(answer.pressed);
    }
    EXPECT_EQ(opening->opened.back(), broken);
    EXPECT_EQ(actions->get_last_error(), "Error! loading file: " + broken + "\n");
    ASSERT_EQ(recent.get_current_entry_size(), 1);
    EXPECT_EQ(recent.get_display_entry_by_position(0), present);
    // The local frame dies at the end of this test, before TearDown, and the dispatcher's
    // destructor still calls its frame, so the dispatcher has to go now.
    actions.reset();
}

} // namespace
