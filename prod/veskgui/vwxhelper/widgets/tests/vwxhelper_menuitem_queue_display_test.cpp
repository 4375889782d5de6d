/*
 * These tests import a small resource text into a repository, attach a Recent_projects queue to
 * the popup it declares, and check the live wxMenu after each action. The fixture's start() must
 * run first, because shown() and choose() look the popup up in the repository and use the result
 * without a null check. Messages are compared through Facade_capture, whose take() also empties
 * the buffer, so a take() with no comparison discards what earlier steps logged.
 */
#include "prod/veskgui/vwxhelper/widgets/vwxhelper_menuitem_queue.h"

#include "preview/shared/vwxhelper/log/testing/vwxhelper_log_capture.h"
#include "prod/veskgui/vwxhelper/widgets/testing/wx_test_support.h"

#include <gtest/gtest.h>
#include <wx/frame.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace QV::VWXHELPER;
using QV::VWXHELPER::TESTING::Facade_capture;
namespace T = QV::VWXHELPER::TESTING;

// Records what the base class reports through its two virtual hooks, so a test can tell which
// entry was selected and how often the clear hook ran.
class Recent_projects : public Vwxhelper_menuitem_queue
{
public:
    // The position is zero-based and is turned into text at the time of the call, so the recorded
    // string is the entry that held this position at that moment.
    void selected_action(int position) override { chosen.push_back(get_display_entry_by_position(position)); }
    void after_clear_action_hook() override { ++clears; }
    std::vector<std::string> chosen;
    int clears = 0;
};

// Builds the popup in the order items, separator, clear item. Ids count from 0 while labels count
// from 1: resource(3) gives item-0 to item-2, labelled "1." to "3.". The placeholder text must
// never be seen, since the queue shows its own entries instead.
std::string resource(int items, bool with_separator = true, bool with_clear = true)
{
    std::string text = "# zever 1 -- recent projects\nnew GVMenu file-recently-used-0-popup;\n"
                       "modify file-recently-used-0-popup {\n";
    for (int i = 0; i < items; ++i)
        text += " add GVMenuItem file-recently-used-0-item-" + std::to_string(i) +
                " = \"" + std::to_string(i + 1) + ". (placeholder should not shown up)\";\n";
    if (with_separator)
        text += " add GVMenuSeparator file-recently-used-0-item-separator = \"\";\n";
    if (with_clear)
        text += " add GVMenuItem file-recently-used-0-item-clear = \"Clear recent project list\";\n";
    return text + "};\n";
}

class Queue_display : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(T::ensure_wx_app());
        frame = T::new_shown_frame("recent");
        repository.reset(new Vwxhelper_repository());
        repository->set_main_window(frame);
    }
    void TearDown() override
    {
        // The queue was given a raw pointer to the repository and has callbacks on its menu items,
        // so it goes before the repository, and the frame goes last.
        queue.reset();
        repository.reset();
        frame->Destroy();
        T::pump_events(50);
    }
    // The import has to come first, because initialize() looks the ids up in the repository. A
    // failed import is only recorded as a test failure; the return value speaks for initialize()
    // alone, which lets a test expect false from it.
    bool start(const std::string& text)
    {
        EXPECT_TRUE(repository->import(text));
        queue.reset(new Recent_projects());
        return queue->initialize(repository.get(), "file-recently-used-0-popup",
                                 "file-recently-used-0-item-clear", "file-recently-used-0-item-",
                                 false);
    }
    // Reads the items attached to the wxMenu itself, so a hidden entry has to be absent from the
    // menu and not just greyed out.
    std::vector<std::string> shown() const
    {
        std::vector<std::string> out;
        wxMenu* menu = repository->peek_vwxhelpermenu("file-recently-used-0-popup")->peek_wxmenu();
        for (wxMenuItem* item : menu->GetMenuItems())
            out.push_back(item->IsSeparator() ? "---" : from_wx(item->GetItemLabel()));
        return out;
    }
    // Runs the item's callback directly, without a wx event, and finds the item by its resource id
    // and not by its label.
    void choose(const std::string& id)
    {
        repository->peek_vwxhelpermenu("file-recently-used-0-popup")->peek_menu(id)->callback();
    }
    wxFrame* frame = nullptr;
    std::unique_ptr<Vwxhelper_repository> repository;
    std::unique_ptr<Recent_projects> queue;
};

TEST_F(Queue_display, shows_the_newest_first_and_drops_the_oldest)
{
    Facade_capture log;
    ASSERT_TRUE(start(resource(8)));
    EXPECT_EQ(queue->get_entry_capacity(), 8);
    EXPECT_EQ(shown(), (std::vector<std::string>{"---", "Clear recent project list"}));
    // Nine entries go into eight places, so /p/1 falls out. The labels are renumbered on each
    // push: /p/9 ends as "1." and /p/2 as "8.".
    for (int i = 1; i <= 9; ++i)
        queue->push_front_entry_with_keep_capacity("/p/" + std::to_string(i) + ".xkvd");
    EXPECT_EQ(shown(), (std::vector<std::string>{"1. /p/9.xkvd", "2. /p/8.xkvd", "3. /p/7.xkvd",
                                                 "4. /p/6.xkvd", "5. /p/5.xkvd", "6. /p/4.xkvd",
                                                 "7. /p/3.xkvd", "8. /p/2.xkvd", "---",
                                                 "Clear recent project list"}));
    // An entry already in the queue moves to the front and is not doubled: 9, 8, 7 becomes 7, 9,
    // 8.
    queue->push_front_entry_with_keep_capacity("/p/7.xkvd");
    EXPECT_EQ(queue->get_display_entry_by_position(0), "/p/7.xkvd");
    EXPECT_EQ(queue->get_display_entry_by_position(1), "/p/9.xkvd");
    EXPECT_EQ(queue->get_display_entry_by_position(2), "/p/8.xkvd");
    log.take();
    // Pushing the entry that is already in front, or an empty one, only logs a message. The choice
    // below still finds /p/9 at position 1, so the order was not disturbed.
    queue->push_front_entry_with_keep_capacity("/p/7.xkvd");
    queue->push_front_entry_with_keep_capacity("");
    EXPECT_EQ(log.take(), "Info: The same with the last one is selected.\n"
                          "Info: An empty entry does not make sense.\n");
    choose("file-recently-used-0-item-1");
    EXPECT_EQ(queue->chosen, (std::vector<std::string>{"/p/9.xkvd"}));
}

TEST_F(Queue_display, clearing_hides_the_items_and_greys_the_clear_item)
{
    ASSERT_TRUE(start(resource(3)));
    queue->push_front_entry_with_keep_capacity("/a");
    queue->push_front_entry_with_keep_capacity("/b");
    // The clear item empties the queue and then reaches the derived hook once. The separator and
    // the clear item itself stay in the menu, the latter disabled because nothing is left to
    // clear.
    choose("file-recently-used-0-item-clear");
    EXPECT_EQ(queue->clears, 1);
    EXPECT_EQ(queue->get_current_entry_size(), 0);
    EXPECT_EQ(shown(), (std::vector<std::string>{"---", "Clear recent project list"}));
    Vwxhelper_menu* clear_item =
        repository->peek_vwxhelpermenu("file-recently-used-0-popup")->peek_menu("file-recently-used-0-item-clear");
    EXPECT_FALSE(clear_item->peek_one_menu_item()->IsEnabled());
}

TEST_F(Queue_display, a_destroyed_queue_leaves_no_item_calling_it)
{
    Facade_capture log;
    ASSERT_TRUE(start(resource(2)));
    queue->push_front_entry_with_keep_capacity("/a");
    // The menu items belong to the repository and outlive the queue. Its destruction must detach
    // their callbacks, otherwise choosing an item would call into a freed object; here both kinds
    // of item report that they have no functor.
    queue.reset();
    log.take();
    choose("file-recently-used-0-item-0");
    choose("file-recently-used-0-item-clear");
    EXPECT_EQ(log.take(), "Info: Vwxhelper_menu:[file-recently-used-0-item-0] has no callback functor.\n"
                          "Info: Vwxhelper_menu:[file-recently-used-0-item-clear] has no callback functor.\n");
}

TEST_F(Queue_display, initialization_failures)
{
    Facade_capture log;
    // The resource has no clear item, so initialize() fails and the queue is left with no
    // capacity. A later push is then refused with a message.
    EXPECT_FALSE(start(resource(2, true, false)));
    EXPECT_NE(log.take().find("Error! Vwxhelper_menuitem_queue::initialize: no such clear menuitem "
                              "key [file-recently-used-0-item-clear] in the repository.\n"),
              std::string::npos);
    queue->push_front_entry_with_keep_capacity("/a");
    EXPECT_EQ(log.take(), "Info:  Vwxhelper_menuitem_queue::push_front_entry_with_keep_capacity: no "
                          "capacity for menuitem queue. Check the zider resource file.\n");
    // A failed first attempt still counts as the initialization, so the same object cannot be
    // tried again; a new queue is needed.
    EXPECT_FALSE(queue->initialize(repository.get(), "x", "y", "z", false));
    EXPECT_EQ(log.take(), "Info: Error! Vwxhelper_menuitem_queue::initialize: This has been already "
                          "initialized.\n");
    Recent_projects other;
    EXPECT_FALSE(other.initialize(nullptr, "x", "y", "z", false));
    EXPECT_EQ(log.take(), "Info: Error! Vwxhelper_menuitem_queue::initialize: null repository.\n");
}

TEST_F(Queue_display, an_interrupted_run_and_the_maximum)
{
    Facade_capture log;
    // Item 2 is missing. Items are counted from 0 up to the first gap, so the capacity is 2 and
    // item 3 is not used. The separator is absent as well, and initialize() accepts that.
    std::string text = "# zever 1 -- recent projects\nnew GVMenu file-recently-used-0-popup;\n"
                       "modify file-recently-used-0-popup {\n"
                       " add GVMenuItem file-recently-used-0-item-0 = \"a\";\n"
                       " add GVMenuItem file-recently-used-0-item-1 = \"b\";\n"
                       " add GVMenuItem file-recently-used-0-item-3 = \"d\";\n"
                       " add GVMenuItem file-recently-used-0-item-clear = \"Clear\";\n};\n";
    ASSERT_TRUE(start(text));
    EXPECT_EQ(queue->get_entry_capacity(), 2);
    // The second resource declares the same popup id, so it needs a new repository, and the queue
    // holding a pointer to the old one is released before that.
    queue.reset();
    repository.reset(new Vwxhelper_repository());
    repository->set_main_window(frame);
    log.take();
    // With 65 items, one more than the maximum, initialize() still succeeds: it takes 64 and logs
    // that the rest is ignored.
    ASSERT_TRUE(start(resource(65)));
    EXPECT_EQ(queue->get_entry_capacity(), 64);
    EXPECT_TRUE(log.contains("hit the maximal count of menu item entry (64). More entries are ignored.\n"));
}

} // namespace
