// The system's representation of time: a number of seconds held as a double. An absolute
// time counts seconds since the Unix epoch; a duration is a plain number of seconds.
//
// Two clocks are read here. The time of day (get_time) gives absolute times for statistics,
// notifications and text forms; it can step when the system clock is set. Timers measure
// intervals on the monotonic clock (get_monotonic_time), which never steps, so that setting
// the clock neither stalls timers nor makes them fire once for every interval it skipped.
//
// Both clocks have a cached reading that the selector loop refreshes; other threads read the
// caches without refreshing and may see a value up to one loop iteration old.
#ifndef SCHED_TIME_TIME_H
#define SCHED_TIME_TIME_H

#include <ctime>
#include <string>

namespace QV {
namespace TIME {

class Time {
public:
    Time(double seconds = 0.0) : m_seconds(seconds) {}

    double get_seconds() const { return m_seconds; }
    operator double() const { return m_seconds; }

    Time& operator+=(Time other) { m_seconds += other.m_seconds; return *this; }
    Time& operator-=(Time other) { m_seconds -= other.m_seconds; return *this; }

    // The local date and time of the whole seconds in the C library's 24-character ctime
    // form ("Thu Jan  1 00:00:00 1970"), without the line feed.
    std::string to_string() const;
    // The duration as "[D days, ]HH:MM:SS.hh" (D only when not 0); at most 255 characters.
    std::string interval_to_string() const;

    // Fills `result` with the local time of get_wallclock_time(); 0, or 22 when the
    // conversion fails.
    static int localtime(std::tm* result);
    // The time of a local calendar record, in whole seconds.
    static Time mktime(std::tm* calendar);

private:
    double m_seconds;
};

// The time of day with microsecond resolution.
Time get_time();
// The time of day in whole seconds.
Time get_wallclock_time();
// Seconds on a clock that only moves forward at the rate of real time and never steps; its
// origin is arbitrary, so only differences of two readings mean anything.
Time get_monotonic_time();

// Suspends the calling thread for `seconds`, truncated to whole microseconds, and returns the
// result of the system's microsecond sleep (0 on success). A negative or not-a-number time
// sleeps not at all.
int sleep(Time seconds);

// The cached time of day, 0 until first updated; with `update` it is first set to get_time().
Time get_cached_system_time(bool update = false);
inline Time update_cached_system_time() { return get_cached_system_time(true); }
// The cached monotonic reading; with `update` it is first set to get_monotonic_time().
Time get_cached_monotonic_time(bool update = false);

// Replaces the time-of-day reading by `source` (null restores the system clock). For tests
// that step the clock; the monotonic clock is not affected.
void set_time_of_day_source(double (*source)());

} // namespace TIME
} // namespace QV

#endif
