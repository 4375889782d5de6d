#include "sched/time/time.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/time.h>
#include <unistd.h>

namespace QV {
namespace TIME {

namespace {

// Written by the selector thread, read by any: atomic so that readers never see a torn
// value; relaxed because a reading one iteration old is fine.
std::atomic<double> s_cached_system_time{0.0};
std::atomic<double> s_cached_monotonic_time{0.0};
std::atomic<double (*)()> s_time_of_day_source{nullptr};

double system_time_of_day()
{
    timeval now;
    gettimeofday(&now, nullptr);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_usec) * 1e-6;
}

double time_of_day()
{
    double (*source)() = s_time_of_day_source.load(std::memory_order_acquire);
    return source ? source() : system_time_of_day();
}

} // namespace

Time get_time()
{
    return Time(time_of_day());
}

Time get_wallclock_time()
{
    double (*source)() = s_time_of_day_source.load(std::memory_order_acquire);
    if (source)
        return Time(static_cast<double>(static_cast<long long>(source())));
    return Time(static_cast<double>(std::time(nullptr)));
}

Time get_monotonic_time()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return Time(static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9);
}

int sleep(Time seconds)
{
    const double microseconds = seconds.get_seconds() * 1000000.0;
    // Converting a negative, huge or NaN double to an unsigned integer is undefined; such
    // times are clamped to the representable range first.
    if (!(microseconds > 0.0))
        return usleep(0);
    const double most = 4294967295.0;
    const useconds_t whole = microseconds >= most ? static_cast<useconds_t>(most)
                                                  : static_cast<useconds_t>(microseconds);
    return usleep(whole);
}

Time get_cached_system_time(bool update)
{
    if (update)
        s_cached_system_time.store(time_of_day(), std::memory_order_relaxed);
    return Time(s_cached_system_time.load(std::memory_order_relaxed));
}

Time get_cached_monotonic_time(bool update)
{
    if (update)
        s_cached_monotonic_time.store(get_monotonic_time(), std::memory_order_relaxed);
    return Time(s_cached_monotonic_time.load(std::memory_order_relaxed));
}

void set_time_of_day_source(double (*source)())
{
    s_time_of_day_source.store(source, std::memory_order_release);
}

std::string Time::to_string() const
{
    // Whole seconds; values outside time_t give the text of the nearest representable one
    // rather than an undefined conversion.
    double whole = m_seconds;
    if (!(whole == whole))
        whole = 0.0;
    if (whole > 9.2e18)
        whole = 9.2e18;
    if (whole < -9.2e18)
        whole = -9.2e18;
    const time_t seconds = static_cast<time_t>(whole);
    char buffer[64];
    std::tm calendar;
    if (!localtime_r(&seconds, &calendar) || !asctime_r(&calendar, buffer))
        return std::string();
    std::string text(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

std::string Time::interval_to_string() const
{
    // Whole seconds as an unsigned 32-bit number; durations outside that range are clamped
    // instead of converted with undefined behaviour.
    double value = m_seconds;
    if (!(value > 0.0))
        value = 0.0;
    if (value > 4294967295.0)
        value = 4294967295.0;
    const unsigned int s = static_cast<unsigned int>(value);
    const unsigned int days = s / 86400;
    const unsigned int hundredths =
        static_cast<unsigned int>(static_cast<unsigned long long>(value * 100.0 + 1e-6) % 100);
    char buffer[256];
    int used = 0;
    if (days != 0)
        used = std::snprintf(buffer, sizeof buffer, "%d days, ", static_cast<int>(days));
    std::snprintf(buffer + used, sizeof buffer - used, "%02u:%02u:%02u.%02u", s % 86400 / 3600,
                  s % 3600 / 60, s % 60, hundredths);
    return std::string(buffer);
}

int Time::localtime(std::tm* result)
{
    const time_t now = static_cast<time_t>(get_wallclock_time().get_seconds());
    if (!result || !localtime_r(&now, result))
        return EINVAL;
    return 0;
}

Time Time::mktime(std::tm* calendar)
{
    return Time(static_cast<double>(std::mktime(calendar)));
}

} // namespace TIME
} // namespace QV
