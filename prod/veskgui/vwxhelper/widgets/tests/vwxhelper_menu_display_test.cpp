/*
 * Runs menu wrappers and keyboard shortcuts against a live frame and checks them by return value,
 * by captured log text and by what the toolkit's own menu shows. The fixture hangs one popup in a
 * menu bar, and tests fill it through add_item. An item is then fired in one of two ways: choose()
 * hands a menu event to the frame directly, while press_key sends a real key that has to find its
 * way through the accelerators. Wrappers own neither the toolkit menus nor the functors given to
 * them, so a test that makes a menu outside the frame has to delete it itself.
 */
#include "prod/veskgui/vwxhelper/widgets/vwxhelper_accelerator.h"
#include "prod/veskgui/vwxhelper/widgets/vwxhelper_menu.h"

#include "preview/shared/vwxhelper/log/testing/vwxhelper_log_capture.h"
#include "prod/veskgui/vwxhelper/widgets/testing/wx_test_support.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/panel.h>

#include <memory>
#include <vector>

namespace {

using namespace QV::VWXHELPER;
using QV::VWXHELPER::TESTING::Facade_capture;
namespace T = QV::VWXHELPER::TESTING;

// Target of the functors. A count, not a flag, so that a choice answered twice shows up as 2. The
// test keeps both this and the functor alive until the last choice, as the menu gets a bare
// pointer.
struct Counter {
    void hit() { ++count; }
    int count = 0;
};

// Each test gets a new frame with an empty File popup. The bare pointers belong to the toolkit:
// the frame frees its panel and its menu bar, and the bar frees file_menu. The unique_ptrs hold
// the wrappers, which must go before the frame does.
class Menu_display : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(T::ensure_wx_app());
        frame = T::new_shown_frame("menus");
        panel = new wxPanel(frame);
        frame->SetMenuBar(new wxMenuBar());
        file_menu = new wxMenu();
        file.reset(new Vwxhelper_menu("file-popup", "GVMenu:file-popup", 18000, file_menu, frame));
        frame->GetMenuBar()->Append(file_menu, "&File");
        file->set_in_menu_bar(true);
        // The menu bar came after the frame was shown, so the layout is run again and its events
        // are handled before a test sends any input.
        frame->SendSizeEvent();
        T::pump_events(100);
    }
    void TearDown() override
    {
        // From the user to the used: the accelerator refers to items and frame, the items hang in
        // file, and file wraps a toolkit menu that dies with the frame.
        accelerator.reset();
        items.clear();
        file.reset();
        frame->Destroy();
        // Destroy() may put off the real deletion to the event loop, so the loop runs here and the
        // old frame is gone before the next test wants the focus.
        T::pump_events(50);
    }
    // Makes an item, hangs it in the File popup and keeps it until TearDown. The returned pointer
    // stays good when the vector grows, since just the unique_ptrs move. A refused insertion fails
    // the test but still returns the item.
    Vwxhelper_menu* add_item(const std::string& id, const std::string& label, int wxid,
                             bool checkable = false, bool value = false)
    {
        items.emplace_back(new Vwxhelper_menu(id, label, wxid, checkable, value));
        EXPECT_TRUE(file->insert_menu(frame, items.back().get()));
        return items.back().get();
    }
    // Works at once and without focus: the functor has run by the time this returns. The event
    // carries nothing but the id, so when several items share one, the item connected for it last
    // answers, which need not be the one passed in.
    void choose(Vwxhelper_menu* item)
    {
        wxCommandEvent event(wxEVT_MENU, item->get_wxid());
        event.SetEventObject(frame);
        frame->GetEventHandler()->ProcessEvent(event);
    }
    // Reads the toolkit's menu and not the wrappers, so it proves what is really shown: order from
    // top to bottom, with the & marks and the shortcut text behind its tab.
    std::vector<std::string> labels() const
    {
        std::vector<std::string> out;
        for (wxMenuItem* item : file_menu->GetMenuItems())
            out.push_back(item->IsSeparator() ? "---" : from_wx(item->GetItemLabel()));
        return out;
    }

    wxFrame* frame = nullptr;
    wxPanel* panel = nullptr;
    wxMenu* file_menu = nullptr;
    std::unique_ptr<Vwxhelper_menu> file;
    std::vector<std::unique_ptr<Vwxhelper_menu>> items;
    std::unique_ptr<Vwxhelper_accelerator> accelerator;
};

TEST_F(Menu_display, choosing_an_item_runs_its_functor)
{
    Facade_capture log;
    Counter counter;
    std::unique_ptr<Vwxhelper_functor> functor(new_functor(&counter, &Counter::hit));
    Vwxhelper_menu* open = add_item("file-open", "&Open...", 18001);
    open->set_functor_ref(functor.get());
    choose(open);
    EXPECT_EQ(counter.count, 1);
    Vwxhelper_menu* bare = add_item("file-bare", "Bare", 18002);
    choose(bare);
    // The whole log is compared, so this also shows that the choice of file-open logged nothing.
    // The message names the item by its id, not its label.
    EXPECT_EQ(log.take(), "Info: Vwxhelper_menu:[file-bare] has no callback functor.\n");
}

TEST_F(Menu_display, children_are_unique_and_found_in_id_order)
{
    Facade_capture log;
    add_item("b", "B", 18011);
    add_item("a", "A", 18012);
    // Shares just the id with the item above; label and toolkit id differ. That is enough for a
    // refusal, and the list below shows that no row was added.
    Vwxhelper_menu twin("a", "other", 18013, false, false);
    EXPECT_FALSE(file->insert_menu(frame, &twin));
    EXPECT_EQ(log.take(), "Info: Error! menu [a] exists.\n");
    EXPECT_EQ(labels(), (std::vector<std::string>{"B", "A"}));
    std::vector<std::string> order;
    for (auto it = file->menu_begin(); it != file->menu_end(); ++it)
        order.push_back(it->first);
    // Two orders exist side by side: the screen keeps the order of insertion (B, A), while
    // iterating over the wrapper goes by id (a, b).
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b"}));
    Vwxhelper_menu separator("sep", "", -2, false, false);
    EXPECT_FALSE(separator.is_attached());
    EXPECT_TRUE(file->insert_separator(&separator));
    EXPECT_TRUE(separator.is_separator());
    separator.set_display_name("renamed");
    // A new name changes what the wrapper reports; the row in the toolkit's menu stays a
    // separator.
    EXPECT_EQ(separator.get_display_name(), "renamed");
    EXPECT_EQ(labels(), (std::vector<std::string>{"B", "A", "---"}));
    EXPECT_TRUE(file->detach_item(&separator));
}

TEST_F(Menu_display, detached_items_come_back_at_the_end_and_still_work)
{
    Facade_capture log;
    Counter counter;
    std::unique_ptr<Vwxhelper_functor> functor(new_functor(&counter, &Counter::hit));
    Vwxhelper_menu* first = add_item("i0", "zero", 18021);
    add_item("i1", "one", 18022);
    add_item("i2", "two", 18023);
    first->set_functor_ref(functor.get());
    // Detaching takes the row off the screen but leaves the wrapper usable. The rows go from zero,
    // one, two to one, two, and attaching appends, which gives one, two, zero and not the old
    // place.
    EXPECT_TRUE(file->detach_item(first));
    EXPECT_FALSE(first->is_attached());
    EXPECT_FALSE(file->detach_item(first));
    EXPECT_EQ(log.take(), "Info: Error! Vwxhelper_menu::detach_item: already detached.\n");
    EXPECT_EQ(labels(), (std::vector<std::string>{"one", "two"}));
    EXPECT_TRUE(file->attach_item(first));
    EXPECT_FALSE(file->attach_item(first));
    EXPECT_EQ(log.take(), "Info: Error! Vwxhelper_menu::attach_item: already attached.\n");
    EXPECT_EQ(labels(), (std::vector<std::string>{"one", "two", "zero"}));
    EXPECT_EQ(file->peek_menu("i0"), first);
    // The functor was set before the detach and is not set again, so a count of 1 shows that the
    // connection survives the round trip.
    choose(first);
    EXPECT_EQ(counter.count, 1);
    Vwxhelper_menu loose("loose", "Loose", 18024, false, false);
    EXPECT_FALSE(first->attach_item(&loose));
    EXPECT_EQ(log.take(), "Info: Error! Vwxhelper_menu::attach_item: this is one menu item, can "
                          "not attach anything to this.\n");
}

TEST_F(Menu_display, a_menu_hangs_in_one_place_only)
{
    Facade_capture log;
    wxMenu* sub_menu = new wxMenu();
    Vwxhelper_menu sub("sub", "Sub", 18031, sub_menu, frame);
    wxMenu* deeper_menu = new wxMenu();
    Vwxhelper_menu deeper("deeper", "Deeper", 18032, deeper_menu, frame);
    // Builds file > sub > deeper, the tree that the refusals below are tried on.
    EXPECT_TRUE(file->insert_menu(frame, &sub));
    EXPECT_TRUE(sub.insert_menu(frame, &deeper));

    // Twice, into itself, into its own sub-menu: each is refused and nothing changes.
    wxMenu* other_menu = new wxMenu();
    Vwxhelper_menu other("other", "Other", 18033, other_menu, frame);
    EXPECT_TRUE(file->insert_menu(frame, &other));
    EXPECT_FALSE(other.insert_menu(frame, &sub));
    EXPECT_EQ(log.take(), "Info: Error! Vwxhelper_menu::insert_menu: menu [sub] is inserted already.\n");
    EXPECT_FALSE(deeper.insert_menu(frame, &deeper));
    EXPECT_EQ(log.take(), "Info: Error! Vwxhelper_menu::insert_menu: a menu can not be inserted "
                          "into itself.\n");
    Vwxhelper_menu loose_root("root", "Root", 18034, new wxMenu(), frame);
    // Here file is an ancestor of deeper, yet the answer is that it is inserted already: hanging
    // in the menu bar counts as a place, and that check comes before the one for ancestors. To
    // reach the latter, the test needs a root that hangs nowhere, which is loose_root.
    EXPECT_FALSE(deeper.insert_menu(frame, file.get()));
    EXPECT_EQ(log.take(), "Info: Error! Vwxhelper_menu::insert_menu: menu [file-popup] is inserted "
                          "already.\n");
    Vwxhelper_menu* top_menu = &loose_root;
    wxMenu* child_menu = new wxMenu();
    Vwxhelper_menu child("child", "Child", 18036, child_menu, frame);
    EXPECT_TRUE(top_menu->insert_menu(frame, &child));
    EXPECT_FALSE(child.insert_menu(frame, top_menu));
    EXPECT_EQ(log.take(), "Info: Error! Vwxhelper_menu::insert_menu: menu [root] can not be "
                          "inserted into its own sub-menu [child].\n");
    // A refusal must leave no half-made state, so both sides are checked: the wrapper's children
    // and the toolkit's rows.
    EXPECT_EQ(other.size(), 0u);
    EXPECT_EQ(other_menu->GetMenuItemCount(), 0u);
    // No toolkit menu holds this one, so nobody else frees it; child_menu goes with it as its
    // sub-menu. The menus below file go with the frame.
    delete loose_root.peek_wxmenu();
}

TEST_F(Menu_display, options_in_and_out)
{
    Facade_capture log;
    Vwxhelper_menu* check = add_item("view-grid", "Grid", 18041, true, true);
    EXPECT_TRUE(check->peek_one_menu_item()->IsChecked());
    // Asks for a set check value on an item that can not be checked. The value is dropped, so it
    // is reported as 0.
    Vwxhelper_menu* plain = add_item("view-plain", "Plain", 18042, false, true);
    QV::CONT::Dictionary options;
    plain->get_configuration(&options);
    EXPECT_EQ(options.get<std::string>("CHECKVALUE", ""), "0");
    QV::CONT::Dictionary disable;
    disable.insert("ENABLE", QV::CONT::Dictionary_value(std::string("0")));
    disable.insert("HELP", QV::CONT::Dictionary_value(std::string("Shows the grid")));
    check->set_configuration(disable);
    EXPECT_FALSE(check->peek_one_menu_item()->IsEnabled());
    EXPECT_EQ(from_wx(check->peek_one_menu_item()->GetHelp()), "Shows the grid");
    check->get_configuration(&options);
    EXPECT_EQ(options.get<std::string>("ENABLE", ""), "0");
    EXPECT_EQ(options.get<std::string>("CHECKABLE", ""), "1");
    // The same options that an item takes are refused by file: it hangs in the bar and not in
    // another menu, so there is no menu item to carry them. Both refusals arrive in one take().
    file->set_configuration(disable);
    EXPECT_EQ(log.take(), "Info: Error! Vwxhelper_menu::set_configuration: Can not set ENABLE opt "
                          "to GVMenu in current implementation.\n"
                          "Info: Error! Vwxhelper_menu::set_configuration: Can not set HELP opt "
                          "to GVMenu. No menu's menu item found. Have you inserted a menu?\n");
    // Labels travel as UTF-8 whatever the locale.
    check->set_display_name("Gitter \xc3\xbc");
    EXPECT_EQ(from_wx(check->peek_one_menu_item()->GetItemLabel()), "Gitter \xc3\xbc");
}

TEST_F(Menu_display, a_shortcut_pressed_on_the_window_runs_its_functor_exactly_once)
{
    Facade_capture log;
    Counter save_count;
    Counter open_count;
    std::unique_ptr<Vwxhelper_functor> save_functor(new_functor(&save_count, &Counter::hit));
    std::unique_ptr<Vwxhelper_functor> open_functor(new_functor(&open_count, &Counter::hit));
    Vwxhelper_menu* save = add_item("file-save", "&Save", 18051);
    // The trailing blanks are there on purpose: the shortcut text goes behind them after a tab,
    // and taking it off must give back the label with its blanks intact.
    Vwxhelper_menu* open = add_item("file-open", "&Open...  ", 18052);
    save->set_functor_ref(save_functor.get());
    open->set_functor_ref(open_functor.get());
    accelerator.reset(new Vwxhelper_accelerator("accelerator", frame, 77));
    QV::CONT::Dictionary options;
    options.insert("ADD_SHORTCUT_STRING_ON_MENU", QV::CONT::Dictionary_value(std::string("1")));
    options.insert("KEY_SEQUENCE_DEFAULT_FORMAT", QV::CONT::Dictionary_value(std::string("X11")));
    // Set before the first add, so that each add also writes its shortcut on the label.
    accelerator->set_configuration(options);
    ASSERT_TRUE(accelerator->add_accelerator(Vwxhelper_key_sequence("Control+s", "X11"), save));
    ASSERT_TRUE(accelerator->add_accelerator(Vwxhelper_key_sequence("Control+o", "X11"), open));
    EXPECT_EQ(from_wx(open->peek_one_menu_item()->GetItemLabel()), "&Open...  \tCtrl+O");

    // The toolkit also answers a shortcut written on a label, so the same key is known in two
    // places, the label and the table. The count must still be 1. The key goes to the panel, as a
    // shortcut has to work from a child of the frame.
    T::press_key(panel, 'S', wxMOD_CONTROL);
    EXPECT_EQ(save_count.count, 1);
    EXPECT_EQ(open_count.count, 0);

    // Switched off, the key does nothing; switched on again it works again.
    accelerator->delete_accel_table();
    // The text must go along with the table, or the label would keep the key alive.
    EXPECT_EQ(from_wx(open->peek_one_menu_item()->GetItemLabel()), "&Open...  ");
    T::press_key(panel, 'S', wxMOD_CONTROL);
    EXPECT_EQ(save_count.count, 1);
    // An empty set excludes nothing, so every entry gets its key back.
    accelerator->renew_accel_table(Vwxhelper_key_sequence_set());
    T::press_key(panel, 'O', wxMOD_CONTROL);
    EXPECT_EQ(open_count.count, 1);

    // An exclusion set with the has-one flag leaves plain and Shift keys to text fields.
    Vwxhelper_menu* frame_all = add_item("view-frameall", "Frame all", 18053);
    Counter frame_count;
    std::unique_ptr<Vwxhelper_functor> frame_functor(new_functor(&frame_count, &Counter::hit));
    frame_all->set_functor_ref(frame_functor.get());
    ASSERT_TRUE(accelerator->add_accelerator(Vwxhelper_key_sequence("F5", "X11"), frame_all));
    Vwxhelper_key_sequence_set excluded(true);
    accelerator->delete_accel_table();
    accelerator->wxwidgets_delete_accelerator_strings_on_menu();
    // The same exclusion set has to go to both calls. F5 has no modifier, so it stays out of the
    // table and off the label; were it on the label alone, the key would still fire. Control+s
    // passes in both.
    accelerator->renew_accel_table(excluded);
    accelerator->wxwidgets_add_accelerator_strings_on_menu(excluded);
    EXPECT_EQ(from_wx(frame_all->peek_one_menu_item()->GetItemLabel()), "Frame all");
    EXPECT_EQ(from_wx(save->peek_one_menu_item()->GetItemLabel()), "&Save\tCtrl+S");
    T::press_key(panel, WXK_F5);
    EXPECT_EQ(frame_count.count, 0);
    T::press_key(panel, 'S', wxMOD_CONTROL);
    // One from the first press, none while the table was off, one now.
    EXPECT_EQ(save_count.count, 2);
    accelerator->renew_accel_table(Vwxhelper_key_sequence_set());
    accelerator->wxwidgets_add_accelerator_strings_on_menu(Vwxhelper_key_sequence_set());
    T::press_key(panel, WXK_F5);
    EXPECT_EQ(frame_count.count, 1);
}

// Each add shows the new shortcut and leaves the others' labels as they are; an add after the
// texts came off, or after the texts were switched on, shows every shortcut again, as the
// table it renews makes every key live again.
TEST_F(Menu_display, an_added_shortcut_shows_on_its_label_and_every_label_after_the_texts_came_off)
{
    const char* const keys[] = {"Control+a", "Control+b", "Control+c", "Control+d"};
    std::vector<Vwxhelper_menu*> menus;
    for (int i = 0; i < 4; ++i)
        menus.push_back(add_item("file-item" + std::to_string(i), "Item " + std::to_string(i), 18071 + i));
    accelerator.reset(new Vwxhelper_accelerator("accelerator", frame, 79));
    // The label option is off by default, so this add makes the key work without showing it.
    ASSERT_TRUE(accelerator->add_accelerator(Vwxhelper_key_sequence(keys[0], "X11"), menus[0]));
    EXPECT_EQ(labels(), (std::vector<std::string>{"Item 0", "Item 1", "Item 2", "Item 3"}));
    QV::CONT::Dictionary options;
    options.insert("ADD_SHORTCUT_STRING_ON_MENU", QV::CONT::Dictionary_value(std::string("1")));
    accelerator->set_configuration(options);
    // One add brings two texts: its own and that of Item 0, which was added while the option was
    // off.
    ASSERT_TRUE(accelerator->add_accelerator(Vwxhelper_key_sequence(keys[1], "X11"), menus[1]));
    EXPECT_EQ(labels(), (std::vector<std::string>{"Item 0\tCtrl+A", "Item 1\tCtrl+B", "Item 2", "Item 3"}));
    ASSERT_TRUE(accelerator->add_accelerator(Vwxhelper_key_sequence(keys[2], "X11"), menus[2]));
    EXPECT_EQ(labels(),
              (std::vector<std::string>{"Item 0\tCtrl+A", "Item 1\tCtrl+B", "Item 2\tCtrl+C", "Item 3"}));
    accelerator->delete_accel_table();
    EXPECT_EQ(labels(), (std::vector<std::string>{"Item 0", "Item 1", "Item 2", "Item 3"}));
    ASSERT_TRUE(accelerator->add_accelerator(Vwxhelper_key_sequence(keys[3], "X11"), menus[3]));
    EXPECT_EQ(labels(), (std::vector<std::string>{"Item 0\tCtrl+A", "Item 1\tCtrl+B", "Item 2\tCtrl+C",
                                                  "Item 3\tCtrl+D"}));
}

TEST_F(Menu_display, duplicate_shortcuts_and_assignments_are_refused)
{
    Facade_capture log;
    Vwxhelper_menu* save = add_item("file-save", "Save", 18061);
    Vwxhelper_menu* other = add_item("file-other", "Other", 18062);
    Vwxhelper_menu* third = add_item("file-third", "Third", 18063);
    accelerator.reset(new Vwxhelper_accelerator("accelerator", frame, 78));
    ASSERT_TRUE(accelerator->add_accelerator(Vwxhelper_key_sequence("Control+s", "X11"), save));
    // The same key spelt in the other format. The refusal shows that parsed keys are compared and
    // not their text; the message names the item that holds the key.
    EXPECT_FALSE(accelerator->add_accelerator(Vwxhelper_key_sequence("wxACCEL_CTRL+s", "wxWidgets"),
                                              other));
    EXPECT_EQ(log.take(), "Info: Error! Vwxhelper_accelerator::add_accelerator: duplicate "
                          "accelerator key sequence with file-save\n");
    // The toolkit takes Control+S for Control+s.
    EXPECT_FALSE(accelerator->add_accelerator(Vwxhelper_key_sequence("Control+S", "X11"), other));
    EXPECT_EQ(log.take(), "Info: Error! Vwxhelper_accelerator::add_accelerator: duplicate "
                          "accelerator key sequence with file-save\n");
    // The opposite case: the key is free, but the menu has an entry already. One menu takes one
    // shortcut.
    EXPECT_FALSE(accelerator->add_accelerator(Vwxhelper_key_sequence("Control+q", "X11"), save));
    EXPECT_EQ(log.take(), "Info: Error! Vwxhelper_accelerator::add_accelerator: duplicate "
                          "assignment to menu file-save\n");
    // A placeholder without a key, then a key set through the entry.
    ASSERT_TRUE(accelerator->add_accelerator(Vwxhelper_key_sequence(), third));
    EXPECT_FALSE(accelerator->add_accelerator(Vwxhelper_key_sequence("Control+t", "X11"), third));
    // Drops the refusal just caused, so that the check for an empty log further down sees nothing
    // but what came after.
    log.take();
    EXPECT_EQ(accelerator->size(), 2);
    Vwxhelper_accelerator::Accelerator_data* data = accelerator->peek_accelerator_data("file-third");
    ASSERT_NE(data, nullptr);
    // Entries are found by the plain id of their menu; a longer name built around it finds
    // nothing.
    EXPECT_EQ(accelerator->peek_accelerator_data("ACCEL:file-third:"), nullptr);
    Counter counter;
    std::unique_ptr<Vwxhelper_functor> functor(new_functor(&counter, &Counter::hit));
    third->set_functor_ref(functor.get());
    // The key is changed on the entry itself, so the table and the label texts are then brought up
    // to date by two calls of their own.
    data->set_key_sequence(Vwxhelper_key_sequence("Control+t", "X11"));
    accelerator->renew_accel_table(Vwxhelper_key_sequence_set());
    accelerator->wxwidgets_add_accelerator_strings_on_menu(Vwxhelper_key_sequence_set());
    EXPECT_EQ(from_wx(third->peek_one_menu_item()->GetItemLabel()), "Third\tCtrl+T");
    T::press_key(panel, 'T', wxMOD_CONTROL);
    EXPECT_EQ(counter.count, 1);
    EXPECT_TRUE(accelerator->remove_accelerator("file-third"));
    // Removing what is not there returns false and, unlike a duplicate add, logs nothing.
    EXPECT_FALSE(accelerator->remove_accelerator("file-third"));
    EXPECT_EQ(log.take(), "");
    // The removed shortcut leaves the label too, or the label itself would still answer it.
    EXPECT_EQ(from_wx(third->peek_one_menu_item()->GetItemLabel()), "Third");
    T::press_key(panel, 'T', wxMOD_CONTROL);
    EXPECT_EQ(counter.count, 1);
}

TEST_F(Menu_display, accelerator_options)
{
    Facade_capture log;
    accelerator.reset(new Vwxhelper_accelerator("accelerator", frame, 79));
    QV::CONT::Dictionary out;
    accelerator->get_configuration(&out);
    EXPECT_EQ(out.get<std::string>("ADD_SHORTCUT_STRING_ON_MENU", ""), "0");
    EXPECT_EQ(out.get<std::string>("KEY_SEQUENCE_DEFAULT_FORMAT", ""), "wxWidgets");
    QV::CONT::Dictionary in;
    // Format names are matched with their case: X11 is accepted in the other tests, x11 is not. A
    // refused name leaves the earlier format in force.
    in.insert("KEY_SEQUENCE_DEFAULT_FORMAT", QV::CONT::Dictionary_value(std::string("x11")));
    accelerator->set_configuration(in);
    EXPECT_EQ(log.take(), "Info: Error! Vwxhelper_accelerator::set_configuration: no such default "
                          "format [x11], ignored.\n");
    EXPECT_EQ(accelerator->get_key_sequence_default_format(), "wxWidgets");
}

} // namespace

namespace {

// 50,000 items on one window, in 500 menus of 100 (the toolkit's own appending grows with the
// items of one menu), are connected and destroyed in moments; a choice on the window still
// reaches the items that are left, and no more the ones that went.
TEST_F(Menu_display, fifty_thousand_items_on_a_window_go_at_once_and_the_rest_still_work)
{
    Counter kept_count, gone_count;
    std::unique_ptr<Vwxhelper_functor> kept_functor(new_functor(&kept_count, &Counter::hit));
    std::unique_ptr<Vwxhelper_functor> gone_functor(new_functor(&gone_count, &Counter::hit));
    Vwxhelper_menu* kept = add_item("kept", "Kept", 18100);
    kept->set_functor_ref(kept_functor.get());
    std::vector<std::unique_ptr<Vwxhelper_menu>> menus;
    std::vector<std::unique_ptr<Vwxhelper_menu>> many;
    for (int m = 0; m < 500; ++m) {
        menus.emplace_back(new Vwxhelper_menu("menu-" + std::to_string(m), "Menu", 18200, new wxMenu(), frame));
        for (int i = 0; i < 100; ++i) {
            // The toolkit takes ids below 32767 only: later items share the ids of earlier ones.
            const int n = m * 100 + i;
            many.emplace_back(new Vwxhelper_menu("item-" + std::to_string(n), "Item", 1000 + n % 30000,
                                                 false, false));
            ASSERT_TRUE(menus.back()->insert_menu(frame, many.back().get()));
        }
    }
    // Of the items that share an id, the one connected last answers.
    many[40000]->set_functor_ref(gone_functor.get());
    choose(many[40000].get());
    EXPECT_EQ(gone_count.count, 1);
    // The items go before the menus they hang in. The wrappers of the menus go next, and the
    // toolkit menu is fetched before that because its wrapper does not free it.
    many.clear();
    for (auto& menu : menus) {
        wxMenu* toolkit_menu = menu->peek_wxmenu();
        menu.reset();
        delete toolkit_menu;
    }
    // Items 17100 and 47100 had the id 18100 too and were connected after kept. With them gone,
    // the event has to reach kept again.
    choose(kept);
    EXPECT_EQ(kept_count.count, 1);
    // The id of a destroyed item reaches nothing any more.
    wxCommandEvent event(wxEVT_MENU, 1000 + 40000 % 30000);
    event.SetEventObject(frame);
    frame->GetEventHandler()->ProcessEvent(event);
    EXPECT_EQ(gone_count.count, 1);
}

// Menus nested past the limit are refused with a message, wherever the deep part is built
// first; the toolkit frees menus recursively and ran off its stack at a few thousand levels.
TEST_F(Menu_display, menus_nested_past_the_limit_are_refused)
{
    Facade_capture log;
    std::vector<std::unique_ptr<Vwxhelper_menu>> chain;
    // Five menus more than the limit, all loose at first, so that the loop below is sure to meet
    // the refusal.
    for (int i = 0; i < Vwxhelper_menu::MAX_MENU_DEPTH + 5; ++i)
        chain.emplace_back(new Vwxhelper_menu("m" + std::to_string(i), "M", 19000 + i, new wxMenu(), frame));
    // Built from the top: the first level past the limit is refused.
    std::size_t first_refused = 0;
    for (std::size_t i = 1; i < chain.size() && !first_refused; ++i)
        if (!chain[i - 1]->insert_menu(frame, chain[i].get()))
            first_refused = i;
    // Inserting chain[i] makes i + 1 levels: chain[99] completes 100, and chain[100] would be the
    // 101st. The loop stops there, so the menus after it stay loose.
    EXPECT_EQ(first_refused, static_cast<std::size_t>(Vwxhelper_menu::MAX_MENU_DEPTH));
    EXPECT_NE(log.take().find("would nest menus deeper than 100 levels"), std::string::npos);
    // A tree already as deep as allowed, put under a menu that hangs somewhere.
    EXPECT_FALSE(file->insert_menu(frame, chain[0].get()));
    EXPECT_NE(log.take().find("menu [m0] would nest menus deeper than 100 levels in [file-popup]."),
              std::string::npos);
    // Freed from the innermost menu out, each toolkit menu with its children.
    for (std::size_t i = chain.size(); i-- > 0;) {
        wxMenu* menu = chain[i]->peek_wxmenu();
        // Asked before the wrapper goes. A menu that hangs is freed by its parent's toolkit menu,
        // and deleting it here would free it twice; only chain[0] and the loose ones from
        // chain[100] on are deleted.
        const bool hangs = chain[i]->is_inserted();
        chain[i].reset();
        if (!hangs)
            delete menu;
    }
}

// Each toolkit append walks the menu's list: a menu of tens of thousands of items took minutes
// to build, so items past the limit are refused with a message, separators as well.
TEST_F(Menu_display, items_past_the_limit_of_one_menu_are_refused)
{
    Facade_capture log;
    wxMenu* toolkit_menu = new wxMenu();
    std::unique_ptr<Vwxhelper_menu> menu(new Vwxhelper_menu("big", "Big", 18900, toolkit_menu, frame));
    std::vector<std::unique_ptr<Vwxhelper_menu>> items;
    const std::size_t limit = Vwxhelper_menu::MAX_MENU_ITEMS;
    for (std::size_t i = 0; i < limit; ++i) {
        items.emplace_back(new Vwxhelper_menu("i" + std::to_string(i), "I", 1000 + int(i % 30000), false, false));
        // Every tenth row is a separator (i = 9, 19, ...), so the limit is reached by a mix and
        // separators are shown to count towards it.
        const bool separator = i % 10 == 9;
        ASSERT_TRUE(separator ? menu->insert_separator(items.back().get())
                              : menu->insert_menu(frame, items.back().get()))
            << i;
    }
    EXPECT_EQ(toolkit_menu->GetMenuItemCount(), limit);
    EXPECT_EQ(log.take(), "");
    struct Case {
        const char* kind;
        bool separator;
        bool popup;
    };
    // Three kinds of row are tried on the full menu, as items, separators and sub-menus must not
    // slip past the limit by different ways in.
    for (const Case& c : {Case{"item", false, false}, Case{"separator", true, false},
                          Case{"sub-menu", false, true}}) {
        std::unique_ptr<Vwxhelper_menu> extra(
            c.popup ? new Vwxhelper_menu("extra", "E", 18901, new wxMenu(), frame)
                    : new Vwxhelper_menu("extra", "E", 18901, false, false));
        EXPECT_FALSE(c.separator ? menu->insert_separator(extra.get()) : menu->insert_menu(frame, extra.get()))
            << c.kind;
        EXPECT_NE(log.take().find("menu [big] holds 1000 items already; [extra] is not added."), std::string::npos)
            << c.kind;
        EXPECT_FALSE(extra->is_inserted()) << c.kind;
        // The sub-menu was refused, so the full menu does not own its toolkit menu and the test
        // has to delete it. The other two kinds have none, and deleting null does nothing.
        wxMenu* own = c.popup ? extra->peek_wxmenu() : nullptr;
        extra.reset();
        delete own;
    }
    EXPECT_EQ(toolkit_menu->GetMenuItemCount(), limit);
    items.clear();
    menu.reset();
    delete toolkit_menu;
}

} // namespace
