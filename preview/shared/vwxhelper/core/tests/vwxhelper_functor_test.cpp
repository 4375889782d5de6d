/*
 * Tests the functors that bind an object, a member function and its arguments for a later
 * callback, and the manager that hands out repository numbers and toolkit ids. The functor tests
 * read the order and arguments of calls from a string that the target object builds up. The id
 * manager is one object per process whose counters keep rising, so its tests either run in a
 * process of their own or compare ids with earlier ones.
 */
#include "preview/shared/vwxhelper/core/vwxhelper_functor.h"
#include "preview/shared/vwxhelper/core/vwxhelper_wxidmanager.h"

#include "preview/shared/vwxhelper/log/testing/vwxhelper_log_capture.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <memory>
#include <string>

namespace {

using namespace QV::VWXHELPER;
using QV::VWXHELPER::TESTING::Facade_capture;

// Call target that appends each call and its arguments to one string, so a single comparison
// checks order, values and the override reached.
struct Base {
    virtual ~Base() {}
    virtual void selected_action(int position) { calls += "base" + std::to_string(position); }
    void plain() { calls += "plain"; }
    void two(const std::string& text, int number) { calls += text + std::to_string(number); }
    std::string calls;
};

struct Derived : Base {
    void selected_action(int position) override { calls += "derived" + std::to_string(position); }
};

TEST(Vwxhelper_functor, calls_bind_values_and_reach_overrides)
{
    Derived object;
    std::unique_ptr<Vwxhelper_functor> plain(new_functor(&object, &Base::plain));
    plain->callback();
    // The pointer names Base's method but the object is a Derived, so virtual dispatch must add
    // "derived3", not "base3".
    Vwxhelper_class_member_functor_arg1<Base*, void (Base::*)(int), int> one(
        &object, &Base::selected_action, 3);
    one.callback();
    std::string text = "copied";
    Vwxhelper_class_member_functor_arg2<Base*, void (Base::*)(const std::string&, int),
                                        std::string, int>
        two(&object, &Base::two, text, 7);
    // Changed between binding and calling: the expected "copied7" shows that the functor holds its
    // own string.
    text = "changed";
    two.callback();
    EXPECT_EQ(object.calls, "plainderived3copied7");
}

TEST(Vwxhelper_functor, a_missing_object_or_member_is_reported)
{
    Facade_capture log;
    std::unique_ptr<Vwxhelper_functor> no_object(new_functor(static_cast<Base*>(nullptr), &Base::plain));
    // Must return after logging, without calling through the null pointer.
    no_object->callback();
    Base object;
    void (Base::*none)() = nullptr;
    std::unique_ptr<Vwxhelper_functor> no_member(new_functor(&object, none));
    no_member->callback();
    EXPECT_EQ(log.take(), "Info: Error! no object pointer || no method pointer.\n"
                          "Info: Error! no object pointer || no method pointer.\n");
}

// Ids rise from the first ones in a fresh process, whatever ran before in this one.
TEST(Vwxhelper_wxidmanager, a_fresh_process_starts_at_the_first_ids)
{
    // This style starts the test program anew for the child. A plain fork would inherit counters
    // that earlier tests had already moved.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Vwxhelper_wxidmanager* ids = Vwxhelper_wxidmanager::instance();
            const bool first = ids->get_repository_uid() == 1 && ids->get_repository_uid() == 2 &&
                               ids->get_wxid(7, "file-open") == Vwxhelper_wxidmanager::FIRST_WXID;
            std::exit(first ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Vwxhelper_wxidmanager, ids_rise_and_trace_only_when_asked)
{
    Facade_capture log(true);
    Vwxhelper_wxidmanager* ids = Vwxhelper_wxidmanager::instance();
    const int uid = ids->get_repository_uid();
    EXPECT_EQ(ids->get_repository_uid(), uid + 1);
    // The id expected next, with the step from the last one back to the first, as earlier use may
    // have brought the counter near its end.
    auto after = [](int id) {
        return id == Vwxhelper_wxidmanager::LAST_WXID ? Vwxhelper_wxidmanager::FIRST_WXID : id + 1;
    };
    const int id = ids->get_wxid(7, "file-open");
    EXPECT_GE(id, Vwxhelper_wxidmanager::FIRST_WXID);
    EXPECT_LE(id, Vwxhelper_wxidmanager::LAST_WXID);
    // The same repository and name still get a new id on each call.
    EXPECT_EQ(ids->get_wxid(7, "file-open"), after(id));
    // Untraced ids are not recorded.
    EXPECT_FALSE(ids->peek_trace_table().is_defined("7:" + std::to_string(id)));
    EXPECT_EQ(log.take(), "");
    ids->set_id_trace_mode(true);
    // Under a repository number of its own: ids come round again once they ran out.
    const int traced = ids->get_wxid(uid, "file-open");
    // Two steps past id: one was used up by the comparison above, one by this call.
    EXPECT_EQ(traced, after(after(id)));
    const std::string key = std::to_string(uid) + ":" + std::to_string(traced);
    EXPECT_EQ(ids->peek_trace_table().get<std::string>(key, ""), "file-open");
    EXPECT_EQ(log.take(), "Debug: Vwxhelper_wxidmanager::get_next_wxid: generated [" + key +
                              " -> file-open]\n");
    ids->set_id_trace_mode(false);
    // Empties the capture, so the search below sees only what is logged from here on.
    log.take();
    int last = traced;
    // Uses up the remaining ids, so that the next request must wrap around and warn.
    while (last != Vwxhelper_wxidmanager::LAST_WXID)
        last = ids->get_wxid(1, "x");
    EXPECT_EQ(ids->get_wxid(1, "x"), Vwxhelper_wxidmanager::FIRST_WXID);
    EXPECT_NE(log.take().find("Info: Warning! Vwxhelper_wxidmanager::get_next_wxid: toolkit ids ran "
                              "out, counting again from 18403.\n"),
              std::string::npos);
}

} // namespace
