#include "prod/veskgui/vwxhelper/widgets/vwxhelper_repository.h"

#include "preview/shared/vwxhelper/log/testing/vwxhelper_log_capture.h"
#include "prod/veskgui/vwxhelper/widgets/testing/wx_test_support.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/panel.h>

#include <memory>

namespace {

using namespace QV::VWXHELPER;
using QV::VWXHELPER::TESTING::Facade_capture;
namespace T = QV::VWXHELPER::TESTING;

// The raw string opens directly with the header, since a leading line break would make the header
// check fail. The accelerator is declared before the items with ACCELKEY, because such an item is
// refused while no accelerator exists. Menus and the notebook are likewise created by "new" before
// a "modify" block or an option refers to them.
const char* const EDITOR_RESOURCE = R"(# zever 1
# The editor's menus, as the shell would declare them.
new GVMenuBar menu-bar;
new GVAccelerator accelerator with {
  ADD_SHORTCUT_STRING_ON_MENU = "1";
  KEY_SEQUENCE_DEFAULT_FORMAT = "X11";
};
new GVMenu file-popup;
new GVMenu file-recent-popup;
new GVMenu context-popup;
new GVTabNotebook dlg-debug with {
  TAB_1 = "General"; TAB_2 = "Output";
  TITLE = "Debug " "options";
};
modify menu-bar {
  add GVMenu file-popup = "&File";
};
modify file-popup {
  add GVMenuItem file-open = "&Open..." with { ACCELKEY = "Control+o"; HELP = "Opens a project"; };
  add GVMenuItem file-save = "&Save" with { ACCELKEY = "Control+s"; };
  add GVMenuSeparator file-sep = "";
  add GVMenu file-recent-popup = "Recent";
  add GVMenuItem view-grid = "Grid" with { CHECKABLE = "1"; CHECKVALUE = "1"; };
  add GVMenuItem debug-options = "Debug..." with { DIALOG = "dlg-debug"; };
  add GVMenuItem file-context = "Context" with { POPUPMENU = "context-popup"; };
};
modify dlg-debug.General {
  add GVCheckBox veskinternal::io::vwxhelper_log_verbose = "0" with { LABEL = "Verbose"; };
  add GVComboBox veskinternal::io::output_device = "Mod_log:" with { ITEMS = "stdout: stderr: Mod_log: null:"; };
};
)";

// A target for new_functor() that counts calls, so a test can tell one call from none or two.
struct Counter {
    void hit() { ++count; }
    int count = 0;
};

class Repository_display : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(T::ensure_wx_app());
        frame = T::new_shown_frame("repository");
        // Gives the frame a child window that can receive the simulated key press for the
        // accelerator test.
        panel = new wxPanel(frame);
        repository.reset(new Vwxhelper_repository());
        repository->set_main_window(frame);
    }
    void TearDown() override
    {
        // The repository holds the frame as its main window, so it is released while the frame
        // still exists. The events pumped afterwards let wx carry out the deferred deletion that
        // Destroy() may leave pending.
        repository.reset();
        frame->Destroy();
        T::pump_events(50);
    }
    // Imports the body under a valid header; the header line is long enough by itself.
    bool import_body(const std::string& body)
    {
        // The header takes one line, so line n of the body is reported as line n + 1.
        return repository->import("# zever 1 -- test resource\n" + body);
    }
    wxFrame* frame = nullptr;
    wxPanel* panel = nullptr;
    std::unique_ptr<Vwxhelper_repository> repository;
};

// The magic has to start at the very first character and be followed by a space; a line break in
// front or "# zever1" is refused. "# yam 1" is accepted as well. The whole number is read, so "10"
// is version 10 and not 1, and text that is no number counts as version 0. A bare "# zever 1" is
// correct but too short, which is why the other rows carry padding.
TEST_F(Repository_display, headers)
{
    struct Case {
        std::string text;
        bool ok;
        std::string message;
    } cases[] = {
        {"# zever 1", false,
         "Error! Vwxhelper_repository::check_header: resource string is too short. At least a "
         "header is needed.\nfor example, \"# zever 1\"\n"},
        {"# zever 1\n# padding to be long enough", true, ""},
        {"# yam 1\n# padding to be long enough", true, ""},
        {"# zever 2\n# padding to be long enough", false,
         "Error! Vwxhelper_repository::check_header: Unknown version number 2 (should be 1).\n"},
        {"# zever 10\n# padding to be long enough", false,
         "Error! Vwxhelper_repository::check_header: Unknown version number 10 (should be 1).\n"},
        {"# zever x\n# padding to be long enough", false,
         "Error! Vwxhelper_repository::check_header: Unknown version number 0 (should be 1).\n"},
        {"\n# zever 1\n# padding to be long enough", false,
         "Error! Vwxhelper_repository::check_header: can not find the magic. A header line, "
         "\"# zever 1\", is needed.\n"},
        {"# zever1\n# padding to be long enough", false,
         "Error! Vwxhelper_repository::check_header: can not find the magic. A header line, "
         "\"# zever 1\", is needed.\n"},
    };
    for (const Case& c : cases) {
        // A fresh string for each row, so the rows expecting success prove that check_header()
        // leaves the message empty.
        std::string message;
        EXPECT_EQ(Vwxhelper_repository::check_header(c.text, message), c.ok) << c.text;
        EXPECT_EQ(message, c.message) << c.text;
    }
    Facade_capture log;
    // import() refuses the text with false and puts its own line in front of the one from
    // check_header(), both in a single log entry.
    EXPECT_FALSE(repository->import("# zever 2\n# padding to be long enough"));
    EXPECT_EQ(log.take(), "Info: Error! Vwxhelper_repository::import: illegal header. Is it a "
                          "zider resouce file?\nError! Vwxhelper_repository::check_header: Unknown "
                          "version number 2 (should be 1).\n");
}

TEST_F(Repository_display, the_editor_resource_builds_and_is_found_by_id)
{
    Facade_capture log;
    // The bar is registered under its id before the import. The resource's own "new GVMenuBar
    // menu-bar" then keeps this bar, so the menus appear directly in the frame.
    repository->set_menubar("menu-bar", frame->GetMenuBar() ? frame->GetMenuBar() : new wxMenuBar());
    frame->SetMenuBar(repository->peek_menubar("menu-bar"));
    ASSERT_TRUE(repository->import(EDITOR_RESOURCE)) << log.take();
    // Four objects of menu kind are declared, but only file-popup is added to the bar, hence a
    // count of 1.
    EXPECT_EQ(frame->GetMenuBar()->GetMenuCount(), 1u);
    EXPECT_EQ(from_wx(frame->GetMenuBar()->GetMenuLabel(0)), "&File");
    Vwxhelper_menu* file = repository->peek_vwxhelpermenu("file-popup");
    ASSERT_NE(file, nullptr);
    Vwxhelper_menu* open = file->peek_menu("file-open");
    ASSERT_NE(open, nullptr);
    // The ACCELKEY text "Control+o" is normalized and appended to the label after a tab, where wx
    // expects the shortcut: "\tCtrl+O".
    EXPECT_EQ(from_wx(open->peek_one_menu_item()->GetItemLabel()), "&Open...\tCtrl+O");
    EXPECT_EQ(from_wx(open->peek_one_menu_item()->GetHelp()), "Opens a project");
    EXPECT_TRUE(file->peek_menu("view-grid")->peek_one_menu_item()->IsChecked());
    EXPECT_TRUE(file->peek_menu("file-sep")->is_separator());
    // Items with DIALOG or POPUPMENU receive a functor during the import, before any code binds an
    // action to them.
    EXPECT_NE(file->peek_menu("debug-options")->peek_functor_ref(), nullptr);
    EXPECT_NE(file->peek_menu("file-context")->peek_functor_ref(), nullptr);
    // A tab is a symbol of its own, under the notebook id and the tab name joined by a dot. That
    // is how "modify dlg-debug.General" finds its target.
    EXPECT_EQ(repository->get_symbol_typename("dlg-debug.General"), "GVTabNotebook.Tab");
    Vwxhelper_tabnotebook* dialog = repository->peek_tabnotebook("dlg-debug");
    ASSERT_NE(dialog, nullptr);
    // The two adjacent strings "Debug " and "options" of the resource are joined into one value.
    EXPECT_EQ(from_wx(dialog->GetTitle()), "Debug options");
    EXPECT_EQ(repository->peek_tab_by_full_tabid("dlg-debug.General")->iowidget_size(), 2);
    Vwxhelper_accelerator* accelerator = repository->peek_accelerator_map("accelerator");
    ASSERT_NE(accelerator, nullptr);
    // Only file-open and file-save carry an ACCELKEY, so two shortcuts are registered.
    EXPECT_EQ(accelerator->size(), 2);

    // The shell binds its actions; the shortcut and the menu choice run them once each.
    Counter counter;
    // set_functor_ref() is given a raw pointer while ownership stays here, so the functor and the
    // counter must live as long as the item can be invoked.
    std::unique_ptr<Vwxhelper_functor> functor(new_functor(&counter, &Counter::hit));
    open->set_functor_ref(functor.get());
    // The shortcut was registered during the import and the functor bound only afterwards, yet the
    // key reaches it. Actions may therefore be bound after the resource is loaded.
    T::press_key(panel, 'O', wxMOD_CONTROL);
    EXPECT_EQ(counter.count, 1);

    // Choosing the dialog item shows the option dialog.
    file->peek_menu("debug-options")->callback();
    // Waits for the dialog while events are processed, with a bound, so a dialog that does not
    // appear fails the test instead of hanging it.
    EXPECT_TRUE(T::pump_until([dialog] { return dialog->IsShown(); }, 2000));
    dialog->Hide();
}

TEST_F(Repository_display, parse_errors_report_their_line)
{
    struct Case {
        const char* body;
        bool ok;
        const char* part;
    } cases[] = {
        {";\nnew GVMenu m;\n", true, "Error! Vwxhelper_repository::import: parse error.\nunexpected token [;] at line 2\n"},
        {"new GVMenuBar bar;\n", false, "expected 'menu-bar' after 'new GVMenuBar' in the current implementation2.\n"},
        {"new GVMenu m;\nnew GVMenu m;\n", false, "duplicated GVMenu [m] at 3\n"},
        {"new GVMenu m;\nmodify m {\n};\n", false, "expected at least one 'add' line in 'modify' at line 4.\n"},
        {"new GVMenu m;\nmodify m {\n add GVMenuItem i = \"I\";\n}\n", false, "expected ';' after '}' at line 6.\n"},
        {"modify nothing {\n add GVMenuItem i = \"I\";\n};\n", false, "GVMenuItem [i] has no valid parent at line 3.\n"},
        {"new GVMenuBar menu-bar;\nmodify menu-bar {\n add GVMenuItem i = \"I\";\n};\n", false,
         "GVMenuBar can only accept GVMenu widget. [i] can not add. line = 4.\n"},
        {"new GVMenu m;\nmodify m {\n add GVMenu undeclared = \"U\";\n add GVMenuItem i = \"I\";\n};\n", true, ""},
        {"new GVMenu m;\nmodify m {\n add GVMenuItem i = \"I\" with { KEY = \"a\" \"b\"; ACCELKEY = \"Control+k\"; };\n};\n",
         false, "no accelerator resident at line 4\n"},
        {"new GVMenu m with {\n};\n", false, "expected at least one 'with option' line in 'with' at line 3.\n"},
        {"new GVTabNotebook dlg with { WIDTH = \"300\"; };\n", false, "GVTabNotebook [dlg] has no tabs.\n"},
        {"new Thing t;\n", false, "unexpedted token [Thing]. lexer status  at line 2.\n"},
        {"new GVMenu m;\n\"broken\n", false, "Error: Error! end of line without close \". at line 3\n"},
    };
    for (const Case& c : cases) {
        Facade_capture log;
        // A new repository for each row keeps symbols apart; "m" is declared in many rows and
        // would otherwise be reported as a duplicate.
        Vwxhelper_repository fresh;
        fresh.set_main_window(frame);
        EXPECT_EQ(fresh.import(std::string("# zever 1 -- test resource\n") + c.body), c.ok) << c.body;
        const std::string printed = log.take();
        EXPECT_NE(printed.find(c.part), std::string::npos) << c.body << "\n" << printed;
    }
}

// Adjacent strings are concatenated without a space, so "wxWid" "gets" reads as "wxWidgets". An
// option may be given with no value, and when a key appears twice the later one counts, here "1".
// The values are read back through get_configuration() to show that they reached the accelerator.
TEST_F(Repository_display, options_join_strings_and_keep_the_last_value)
{
    Facade_capture log;
    ASSERT_TRUE(import_body("new GVMenu m;\nnew GVAccelerator accelerator with {\n"
                            " KEY_SEQUENCE_DEFAULT_FORMAT = \"wxWid\" \"gets\";\n"
                            " ADD_SHORTCUT_STRING_ON_MENU = ;\n ADD_SHORTCUT_STRING_ON_MENU = \"1\";\n};\n"));
    QV::CONT::Dictionary options;
    repository->peek_accelerator_map("accelerator")->get_configuration(&options);
    EXPECT_EQ(options.get<std::string>("KEY_SEQUENCE_DEFAULT_FORMAT", ""), "wxWidgets");
    EXPECT_EQ(options.get<std::string>("ADD_SHORTCUT_STRING_ON_MENU", ""), "1");
}

TEST_F(Repository_display, a_menu_added_twice_into_itself_or_below_itself_is_refused)
{
    // Each of these made the toolkit crash or loop; a resource file is a user's file.
    struct Case {
        const char* body;
        const char* message;
    } cases[] = {
        {"new GVMenu a;\nnew GVMenu b;\nmodify a {\n add GVMenu b = \"B\";\n add GVMenu b = \"again\";\n};\n",
         "Error! Vwxhelper_repository::add_menu_to_menu: menu [b] is inserted already. line 6.\n"},
        {"new GVMenu a;\nmodify a {\n add GVMenu a = \"self\";\n};\n",
         "Error! Vwxhelper_repository::add_menu_to_menu: a menu can not be inserted into itself. line 4.\n"},
        {"new GVMenu a;\nnew GVMenu b;\nmodify a {\n add GVMenu b = \"B\";\n};\nmodify b {\n add GVMenu a = \"A\";\n};\n",
         "Error! Vwxhelper_repository::add_menu_to_menu: menu [a] can not be inserted into its own sub-menu [b]. line 8.\n"},
        {"new GVMenu a;\nnew GVMenu b;\nnew GVMenu c;\nmodify a {\n add GVMenu c = \"C\";\n};\nmodify b {\n add GVMenu c = \"C\";\n};\n",
         "Error! Vwxhelper_repository::add_menu_to_menu: menu [c] is inserted already. line 9.\n"},
        {"new GVMenuBar menu-bar;\nnew GVMenu a;\nmodify menu-bar {\n add GVMenu a = \"A\";\n add GVMenu a = \"A\";\n};\n",
         "Error! Vwxhelper_repository::add_menu_to_menubar: GVMenu [a] is inserted already at line 6.\n"},
    };
    for (const Case& c : cases) {
        Facade_capture log;
        Vwxhelper_repository fresh;
        fresh.set_main_window(frame);
        // The result of the import is not looked at here; what counts is the message and that the
        // call returns at all.
        fresh.import(std::string("# zever 1 -- test resource\n") + c.body);
        const std::string printed = log.take();
        EXPECT_NE(printed.find(c.message), std::string::npos) << c.body << "\n" << printed;
    }
}

// The two options exclude each other, so the import reports failure. The item was already added to
// the menu by then and remains there, so a false result does not mean that nothing was built.
TEST_F(Repository_display, popup_and_dialog_together_fail_but_the_item_stays)
{
    Facade_capture log;
    EXPECT_FALSE(import_body("new GVMenu m;\nnew GVMenu p;\nnew GVTabNotebook d with { TAB_1 = \"T\"; };\n"
                             "modify m {\n add GVMenuItem both = \"Both\" with { POPUPMENU = \"p\"; DIALOG = \"d\"; };\n};\n"));
    EXPECT_NE(log.take().find("Can not exists both POPUPMENU and DIALOG at line 6\n"), std::string::npos);
    EXPECT_NE(repository->peek_vwxhelpermenu("m")->peek_menu("both"), nullptr);
}

TEST_F(Repository_display, symbols_tabs_and_full_ids)
{
    Facade_capture log;
    // Two kinds of object may share an id. The import succeeds with a warning, the symbol table
    // keeps the type declared first, and each object is still found through the lookup for its own
    // kind.
    ASSERT_TRUE(import_body("new GVMenu same;\nnew GVAccelerator same;\n"));
    EXPECT_NE(log.take().find("Warning: symbol [same] exists.\n"), std::string::npos);
    EXPECT_EQ(repository->get_symbol_typename("same"), "GVMenu");
    EXPECT_NE(repository->peek_accelerator_map("same"), nullptr);
    // A full tab id needs the dot between notebook and tab. Without it the lookup logs the format
    // error and returns null.
    EXPECT_EQ(repository->peek_tab_by_full_tabid("nodot"), nullptr);
    EXPECT_EQ(log.take(), "Info: Error! Vwxhelper_repository::peek_tab_by_full_tabid: [nodot] is "
                          "not in full tab id format.\n");
    ASSERT_TRUE(import_body("new GVTabNotebook n with { TAB_1 = \"T\"; };\n"));
    EXPECT_NE(repository->peek_tab_by_full_tabid("n.T"), nullptr);
    EXPECT_EQ(repository->tabnotebook_size(), 1);
}

} // namespace

namespace {

// A resource file nesting sub-menus 5,000 deep: the level past the limit is refused with its
// line, and the repository frees the rest (the toolkit's recursive disposal ran off the stack).
// The toolkit walks every live menu as it makes or frees one: ten thousand menus in one file
// took minutes, so the menu past the bound stops the import with its line, and what was made
// before stays.
TEST_F(Repository_display, menus_past_the_bound_of_one_repository_are_refused_with_their_line)
{
    // The expected message and the ids m999 and m1000 are written for a bound of 1000, so they
    // have to change together with MAX_MENUS.
    const std::size_t bound = Vwxhelper_repository::MAX_MENUS;
    std::string body = "new GVMenuBar menu-bar;\n";
    // The loop includes the bound itself and so declares one menu too many: m0 to m999 fit and
    // m1000 is refused.
    for (std::size_t i = 0; i <= bound; ++i)
        body += "new GVMenu m" + std::to_string(i) + ";\n";
    // This block stands after the refused menu and must not be carried out; the menu count checked
    // further down depends on that.
    body += "modify menu-bar {\n add GVMenu m0 = \"M\";\n};\n";
    Facade_capture log;
    EXPECT_FALSE(import_body(body));
    const std::string printed = log.take();
    // The header, the menu bar, then one line a menu: m1000 stands on line 1003.
    EXPECT_NE(printed.find("Error! Vwxhelper_repository::parse_new_block: the repository holds 1000 "
                              "menus already; GVMenu [m1000] at line 1003 is not made.\n"),
              std::string::npos);
    EXPECT_TRUE(repository->peek_vwxhelpermenu("m999"));
    EXPECT_FALSE(repository->peek_vwxhelpermenu("m1000"));
    // A menu made before the refusal serves, and another repository makes menus of its own.
    EXPECT_TRUE(import_body("modify menu-bar {\n add GVMenu m999 = \"Last\";\n};\n"));
    // The count is 1 with only m999 in the bar. Had the first import gone on to its modify block,
    // m0 would be there too and the count would be 2.
    EXPECT_EQ(repository->peek_menubar("menu-bar")->GetMenuCount(), 1u);
    // The bound belongs to each repository and not to the process: a second one can still make
    // menus while the first is full.
    Vwxhelper_repository other;
    other.set_main_window(frame);
    EXPECT_TRUE(other.import("# zever 1 -- test resource\nnew GVMenu m0;\n"));
    EXPECT_TRUE(other.peek_vwxhelpermenu("m0"));
}

TEST_F(Repository_display, sub_menus_nested_past_the_limit_are_refused_with_their_line)
{
    // Exactly as many menus as one repository may hold, so each declaration is accepted and the
    // refusal comes from the nesting alone.
    const int levels = static_cast<int>(Vwxhelper_repository::MAX_MENUS);
    std::string body;
    for (int i = 0; i < levels; ++i)
        body += "new GVMenu m" + std::to_string(i) + ";\n";
    // Each menu receives the next one as its sub-menu, from the top down, so the chain grows by
    // one level with every block of three lines.
    for (int i = 0; i + 1 < levels; ++i)
        body += "modify m" + std::to_string(i) + " {\n add GVMenu m" + std::to_string(i + 1) + " = \"M\";\n};\n";
    Facade_capture log;
    {
        // The inner scope destroys the repository before the log is read. Freeing the nested menus
        // is thus part of the test.
        Vwxhelper_repository deep;
        deep.set_main_window(frame);
        deep.import("# zever 1 -- test resource\n" + body);
    }
    const std::string printed = log.take();
    // m100 would be the 101st level; its line is the second of its modify block.
    const int line = 1 + levels + 3 * 99 + 2;
    // Traced for 1000 menus: one header line, 1000 declarations, 99 blocks of three lines for m0
    // to m98, then the second line of the block for m99, which gives 1 + 1000 + 297 + 2 = 1300.
    EXPECT_NE(printed.find("Error! Vwxhelper_repository::add_menu_to_menu: menu [m100] would nest menus "
                           "deeper than 100 levels in [m99]. line " +
                           std::to_string(line) + ".\n"),
              std::string::npos)
        << printed.substr(0, 2000);
}

} // namespace
