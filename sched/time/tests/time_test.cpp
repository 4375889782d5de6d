/*
 * Covers the double-backed time value, sleeping, the text forms and the clock readings with their
 * caches. Two tests change state shared by the whole process, the TZ variable and the time-of-day
 * source, and each puts it back before it ends so that later tests see the real zone and clock.
 * Comparisons between separate clock readings use tolerances, while fixed values are compared
 * exactly.
 */
#include "sched/time/time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <string>

using QV::TIME::Time;

namespace {

// The values are sums of powers of two, such as 10.75 and 0.5, so a double holds them exactly and
// equality is a fair check.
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
    EXPECT_EQ(QV::TIME::sleep(0.0000005), 0);
}

TEST(Time_sleep, times_that_cannot_be_slept_do_not_sleep)
{
    // None of these passes the greater-than-zero test in sleep, NaN included because its
    // comparisons are false, so each ends as a sleep of zero microseconds.
    for (double seconds : {-1.0, -1e300, -std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()})
        EXPECT_EQ(QV::TIME::sleep(seconds), 0) << seconds;
}

TEST(Time_text, interval_forms)
{
    // 90061.5 is one day of 86400 plus 3661.5 seconds. 1e20 is clamped to 4294967295, which is
    // 49710 days and 23295 seconds, or 06:28:15; the clamp also drops any fraction. -5.0 is
    // clamped to zero.
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {3661.25, "01:01:01.25"},
        {90061.5, "1 days, 01:01:01.50"},
        {0.0, "00:00:00.00"},
        {59.99, "00:00:59.99"},
        {-5.0, "00:00:00.00"},
        {1e20, "49710 days, 06:28:15.00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Time(c.seconds).interval_to_string(), c.text) << c.seconds;
}

TEST(Time_text, epoch_in_utc_has_the_ctime_form_without_line_feed)
{
    const char* old = std::getenv("TZ");
    // The text is copied because setenv may invalidate the pointer getenv returned; afterwards the
    // pointer only tells whether TZ was set.
    const std::string saved = old ? old : "";
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(Time(0.0).to_string(), "Thu Jan  1 00:00:00 1970");
    EXPECT_EQ(Time(0.0).to_string().size(), 24u);
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(Time_text, mktime_inverts_localtime)
{
    std::tm calendar;
    ASSERT_EQ(Time::localtime(&calendar), 0);
    const double now = QV::TIME::get_wallclock_time();
    // The calendar keeps whole seconds and is filled before the second reading, so a second
    // boundary may fall between them.
    EXPECT_NEAR(Time::mktime(&calendar).get_seconds(), now, 2.0);
}

TEST(Time_clock, readings)
{
    const double t = QV::TIME::get_time();
    const double w = QV::TIME::get_wallclock_time();
    EXPECT_NEAR(t, w, 2.0);
    EXPECT_EQ(w, static_cast<double>(static_cast<long long>(w)));
    const double m1 = QV::TIME::get_monotonic_time();
    QV::TIME::sleep(0.002);
    const double m2 = QV::TIME::get_monotonic_time();
    // Only a lower bound is checked, since the scheduler may wake the thread late.
    EXPECT_GE(m2 - m1, 0.0015);
}

// A fixed time so far from the present that equality shows the replaced source was read.
double stepped_clock()
{
    return 1000.0;
}

TEST(Time_clock, caches_start_at_zero_and_follow_updates)
{
    // A fresh process, whatever ran before in this one: nothing has updated the caches yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child process reports through its exit code: 0 only if both caches, read without
    // updating, still hold zero.
    EXPECT_EXIT(std::exit(QV::TIME::get_cached_system_time(false).get_seconds() == 0.0 &&
                                  QV::TIME::get_cached_monotonic_time(false).get_seconds() == 0.0
                              ? 0
                              : 1),
                ::testing::ExitedWithCode(0), "");
    QV::TIME::set_time_of_day_source(&stepped_clock);
    EXPECT_EQ(QV::TIME::update_cached_system_time().get_seconds(), 1000.0);
    // Reading without an update returns what the previous call stored.
    EXPECT_EQ(QV::TIME::get_cached_system_time().get_seconds(), 1000.0);
    EXPECT_EQ(QV::TIME::get_wallclock_time().get_seconds(), 1000.0);
    // A stepped time of day leaves the monotonic clock alone.
    const double m = QV::TIME::get_cached_monotonic_time(true);
    EXPECT_GT(m, 0.0);
    EXPECT_NEAR(m, QV::TIME::get_monotonic_time(), 1.0);
    QV::TIME::set_time_of_day_source(nullptr);
    // 1e9 seconds falls in 2001, so a present-day reading passes while the fixed 1000.0 would
    // fail.
    EXPECT_GT(QV::TIME::get_time().get_seconds(), 1e9);
}

} // namespace
