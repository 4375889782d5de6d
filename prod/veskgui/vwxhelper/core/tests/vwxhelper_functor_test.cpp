/*
 * Checks the functors that bind an object, a member function and its arguments for a later call,
 * and the manager that hands out numeric ids. The functor tests read a string that the called
 * members append to, so one comparison shows which members ran, in what order and with which
 * values. The id test walks the whole id range and depends on the order of its calls, since the
 * counters belong to a shared instance.
 */
#include "prod/veskgui/vwxhelper/core/vwxhelper_functor.h"
#include "prod/veskgui/vwxhelper/core/vwxhelper_wxidmanager.h"

#include "prod/veskgui/vwxhelper/log/testing/vwxhelper_log_capture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace QV::VWXHELPER;
using QV::VWXHELPER::TESTING::Facade_capture;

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
    // The member is named through Base, but a call through a pointer to a virtual member still
    // dispatches on the object, so "derived3" is expected and not "base3".
    Vwxhelper_class_member_functor_arg1<Base*, void (Base::*)(int), int> one(
        &object, &Base::selected_action, 3);
    one.callback();
    std::string text = "copied";
    Vwxhelper_class_member_functor_arg2<Base*, void (Base::*)(const std::string&, int),
                                        std::string, int>
        two(&object, &Base::two, text, 7);
    // Changed between binding and call: the functor must hold its own string, although the member
    // takes a reference.
    text = "changed";
    two.callback();
    EXPECT_EQ(object.calls, "plainderived3copied7");
}

TEST(Vwxhelper_functor, a_missing_object_or_member_is_reported)
{
    Facade_capture log;
    // The cast gives the null pointer a type, from which the template can deduce the class.
    std::unique_ptr<Vwxhelper_functor> no_object(new_functor(static_cast<Base*>(nullptr), &Base::plain));
    no_object->callback();
    Base object;
    void (Base::*none)() = nullptr;
    std::unique_ptr<Vwxhelper_functor> no_member(new_functor(&object, none));
    no_member->callback();
    EXPECT_EQ(log.take(), "Info: Error! no object pointer || no method pointer.\n"
                          "Info: Error! no object pointer || no method pointer.\n");
}

// The only test of this program that asks for ids, so that it sees the first ones.
TEST(Vwxhelper_wxidmanager, ids_rise_and_trace_only_when_asked)
{
    Facade_capture log(true);
    Vwxhelper_wxidmanager* ids = Vwxhelper_wxidmanager::instance();
    EXPECT_EQ(ids->get_repository_uid(), 1);
    EXPECT_EQ(ids->get_repository_uid(), 2);
    // The same arguments twice give two different ids: the name is not a key that finds an earlier
    // one.
    EXPECT_EQ(ids->get_wxid(7, "file-open"), 18403);
    EXPECT_EQ(ids->get_wxid(7, "file-open"), 18404);
    EXPECT_TRUE(ids->peek_trace_table().empty());
    EXPECT_EQ(log.take(), "");
    ids->set_id_trace_mode(true);
    EXPECT_EQ(ids->get_wxid(1, "file-open"), 18405);
    EXPECT_EQ(ids->peek_trace_table().get<std::string>("1:18405", ""), "file-open");
    EXPECT_EQ(log.take(),
              "Debug: Vwxhelper_wxidmanager::get_next_wxid: generated [1:18405 -> file-open]\n");
    ids->set_id_trace_mode(false);
    log.take();
    int last = 0;
    // 18403 to 18405 are already handed out, so this asks once for each id left, and the next
    // request has to wrap around. Tracing is off by now, which keeps the log down to the one
    // warning.
    for (int id = 18406; id <= Vwxhelper_wxidmanager::LAST_WXID; ++id)
        last = ids->get_wxid(1, "x");
    EXPECT_EQ(last, Vwxhelper_wxidmanager::LAST_WXID);
    EXPECT_EQ(ids->get_wxid(1, "x"), 18403);
    EXPECT_EQ(log.take(), "Info: Warning! Vwxhelper_wxidmanager::get_next_wxid: toolkit ids ran "
                          "out, counting again from 18403.\n");
}

} // namespace
