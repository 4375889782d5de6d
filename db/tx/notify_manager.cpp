/*
 * Waiters on all tags sleep on one condition variable and compare counters under m_lock: their
 * tag's generation and the manager-wide departures. notify and host_left raise a counter, unlock,
 * then wake everyone. Each sleeper rechecks its own predicate, so a wake meant for another tag
 * sends it back to sleep.
 */
#include "db/tx/notify_manager.h"

#include <chrono>

namespace QV {
namespace DBTX {

bool Notify_manager::wait_for_notify(DB::Tag tag, double time_limit)
{
    std::unique_lock<std::mutex> guard(m_lock);
    // Stays in the map, and the reference good, while it has a waiter.
    Waited& waited = m_waited[tag];
    ++waited.waiters;
    // Read under the lock that the wait releases, so a later notify moves generation from, say, 0
    // to 1 and cannot be missed.
    const uint64_t seen = waited.generation;
    const uint64_t departures = m_departures;
    auto woken = [&] { return waited.generation != seen || m_departures != departures; };
    bool result = true;
    if (time_limit < 0) {
        m_changed.wait(guard, woken);
    } else {
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                  std::chrono::duration<double>(time_limit));
        result = m_changed.wait_until(guard, deadline, woken);
    }
    if (--waited.waiters == 0)
        m_waited.erase(tag);
    return result;
}

void Notify_manager::notify(DB::Tag tag)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto found = m_waited.find(tag);
        if (found == m_waited.end())
            return;
        ++found->second.generation;
    }
    m_changed.notify_all();
}

void Notify_manager::host_left()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_departures;
    }
    m_changed.notify_all();
}

size_t Notify_manager::get_nr_of_tags()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_waited.size();
}

} // namespace DBTX
} // namespace QV
