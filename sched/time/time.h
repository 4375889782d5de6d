// The system's representation of time: a number of seconds held as a double. An absolute
// time counts seconds since the Unix epoch; a duration is a plain number of seconds.

#ifndef SCHED_TIME_TIME_H
#define SCHED_TIME_TIME_H

namespace QV {
namespace TIME {

class Time {
public:
    Time(double seconds = 0.0) : m_seconds(seconds) {}

    double get_seconds() const { return m_seconds; }
    operator double() const { return m_seconds; }

    Time& operator+=(Time other) { m_seconds += other.m_seconds; return *this; }
    Time& operator-=(Time other) { m_seconds -= other.m_seconds; return *this; }

private:
    double m_seconds;
};

// Suspends the calling thread for `seconds`, truncated to whole microseconds, and returns the
// result of the system's microsecond sleep (0 on success). A negative or not-a-number time
// sleeps not at all.
int sleep(Time seconds);

} // namespace TIME
} // namespace QV

#endif
