#include "db/tx/notify_manager.h"

#include <chrono>

namespace QV {
namespace DBTX {

bool Notify_manager::wait_for_notify(DB::Tag tag, double time_limit)
{
    std::unique_lock<std::mutex> guard(m_lock);
    const uint64_t seen = m_generation[tag];
    auto notified = [&] { return m_generation[tag] != seen; };
    if (time_limit < 0) {
        m_changed.wait(guard, notified);
        return true;
    }
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(time_limit));
    return m_changed.wait_until(guard, deadline, notified);
}

void Notify_manager::notify(DB::Tag tag)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_generation[tag];
    }
    m_changed.notify_all();
}

} // namespace DBTX
} // namespace QV
