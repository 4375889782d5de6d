#include "app/zelvanvesk/start_settle.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using QV::VESKAPP::Start_settle;
using Action = Start_settle::Action;

// One event fed to the rule: an idle (with whether the window shows) or the timer running
// out, with the translation count of that moment and what the rule must answer.
struct Step {
    bool timer;
    bool shown;
    unsigned long translations;
    Action expected;
    bool wants_idle_after;
};

Step idle(bool shown, unsigned long translations, Action expected, bool wants_idle_after)
{
    return {false, shown, translations, expected, wants_idle_after};
}

Step timer(unsigned long translations, Action expected, bool wants_idle_after)
{
    return {true, true, translations, expected, wants_idle_after};
}

struct Start_case {
    std::string name;
    std::vector<Step> steps;
};

void PrintTo(const Start_case& start, std::ostream* out) { *out << start.name; }

class Start_settle_rule : public testing::TestWithParam<Start_case> {};

TEST_P(Start_settle_rule, answers_each_event_as_a_start_of_that_kind_needs)
{
    Start_settle settle;
    int n = 0;
    for (const Step& step : GetParam().steps) {
        const Action got = step.timer ? settle.on_timer(step.translations)
                                      : settle.on_idle(step.shown, step.translations);
        EXPECT_EQ(int(got), int(step.expected)) << "step " << n;
        EXPECT_EQ(settle.wants_idle(), step.wants_idle_after) << "step " << n;
        ++n;
    }
}

const Action NONE = Action::NONE, TIME = Action::START_TIMER, GIVE = Action::GIVE_BACK;

INSTANTIATE_TEST_SUITE_P(
    Starts, Start_settle_rule,
    testing::Values(
        // An untitled editor translates nothing: it gives back once the window has shown and
        // stayed quiet, then waits for translations without giving back again.
        Start_case{"untitled",
                   {idle(false, 0, NONE, true), idle(true, 0, TIME, false), timer(0, GIVE, true),
                    idle(true, 0, NONE, true), idle(true, 0, NONE, true)}},
        // Previews translating while the timer runs put the give-back off until they pause;
        // after it the watch ends.
        Start_case{"project with previews",
                   {idle(true, 3, TIME, false), timer(9, TIME, false), timer(14, TIME, false),
                    timer(14, GIVE, false), idle(true, 20, NONE, false), timer(20, NONE, false)}},
        // Previews that begin only after the first give-back get a second one once they
        // pause, and that one ends the watch.
        Start_case{"previews after the first give-back",
                   {idle(true, 0, TIME, false), timer(0, GIVE, true), idle(true, 0, NONE, true),
                    idle(true, 4, TIME, false), timer(7, TIME, false), timer(7, GIVE, false),
                    idle(true, 9, NONE, false)}},
        // A timer event nobody asked for (before the window shows) changes nothing.
        Start_case{"stray timer", {timer(0, NONE, true), idle(false, 2, NONE, true), idle(true, 2, TIME, false)}}),
    [](const testing::TestParamInfo<Start_case>& info) {
        std::string name = info.param.name;
        for (char& c : name)
            if (c == ' ' || c == '-')
                c = '_';
        return name;
    });

} // namespace
