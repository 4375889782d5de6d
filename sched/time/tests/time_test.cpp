#include "sched/time/time.h"

#include <gtest/gtest.h>

#include <limits>

using QV::TIME::Time;

namespace {

TEST(Time_value, holds_seconds_as_a_double)
{
    const Time zero;
    EXPECT_EQ(zero.get_seconds(), 0.0);
    const Time t = 1.25;
    EXPECT_EQ(t.get_seconds(), 1.25);
    const double back = t;
    EXPECT_EQ(back, 1.25);
    Time sum = 2.0;
    sum += Time(0.5);
    EXPECT_EQ(sum.get_seconds(), 2.5);
    sum -= 1.0;
    EXPECT_EQ(sum.get_seconds(), 1.5);
    // Differences of two readings are plain durations.
    EXPECT_EQ(Time(10.75) - Time(10.5), 0.25);
}

TEST(Time_sleep, returns_the_system_sleep_result_for_ordinary_times)
{
    EXPECT_EQ(QV::TIME::sleep(0.0), 0);
    EXPECT_EQ(QV::TIME::sleep(0.001), 0);
    // Below one microsecond truncates to no sleep at all.
    EXPECT_EQ(QV::TIME::sleep(0.0000004), 0);
}

TEST(Time_sleep, times_that_cannot_be_slept_do_not_sleep)
{
    for (double seconds : {-1.0, -1e300, -std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()})
        EXPECT_EQ(QV::TIME::sleep(seconds), 0) << seconds;
}

} // namespace
