#include "db/tx/lock_manager.h"

#include "base/log/log.h"

namespace QV {
namespace DBTX {

void Lock_manager::lock_tag(DB::Tag tag)
{
    std::unique_lock<std::mutex> guard(m_lock);
    Locked_tag& locked = m_locked[tag];
    const std::thread::id self = std::this_thread::get_id();
    if (locked.m_held && locked.m_owner == self) {
        ++locked.m_nesting;
        return;
    }
    if (!locked.m_held && locked.m_waiters.empty()) {
        locked.m_held = true;
        locked.m_owner = self;
        locked.m_nesting = 1;
        return;
    }
    Request request;
    request.m_thread = self;
    locked.m_waiters.push_back(&request);
    // Whoever grants the request has made this thread the owner already.
    request.m_granted_condition.wait(guard, [&] { return request.m_granted; });
}

void Lock_manager::unlock_tag(DB::Tag tag)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = m_locked.find(tag);
    if (found == m_locked.end()) {
        if (LOG::mod_log)
            LOG::mod_log->error(SYSTEM::M_DB, LOG::ILogger::DB, 6, "Unlocking unknown lock %u\n",
                                tag.get_uint());
        return;
    }
    Locked_tag& locked = found->second;
    if (!locked.m_held) {
        if (LOG::mod_log)
            LOG::mod_log->error(SYSTEM::M_DB, LOG::ILogger::DB, 7,
                                "Unlocking lock %u not held by this host\n", tag.get_uint());
        return;
    }
    if (locked.m_owner != std::this_thread::get_id()) {
        if (LOG::mod_log)
            LOG::mod_log->error(SYSTEM::M_DB, LOG::ILogger::DB, 8,
                                "Unlocking lock %u not held by calling thread\n",
                                tag.get_uint());
        return;
    }
    if (--locked.m_nesting > 0)
        return;
    locked.m_held = false;
    locked.m_owner = std::thread::id();
    wakeup_waiting_request(found);
}

void Lock_manager::wakeup_waiting_request(std::map<DB::Tag, Locked_tag>::iterator found)
{
    Locked_tag& locked = found->second;
    if (locked.m_held)
        return;
    if (locked.m_waiters.empty()) {
        m_locked.erase(found);
        return;
    }
    Request* request = locked.m_waiters.front();
    locked.m_waiters.pop_front();
    locked.m_held = true;
    locked.m_owner = request->m_thread;
    locked.m_nesting = 1;
    request->m_granted = true;
    request->m_granted_condition.notify_one();
}

void Lock_manager::check_is_locked(DB::Tag tag)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = m_locked.find(tag);
    if ((found == m_locked.end() || !found->second.m_held ||
         found->second.m_owner != std::this_thread::get_id()) &&
        LOG::mod_log)
        LOG::mod_log->error(SYSTEM::M_DB, LOG::ILogger::DB, 9,
                            "Internal error: Check, if db lock %u is owned failed.",
                            tag.get_uint());
}

size_t Lock_manager::get_nr_of_locked_tags()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_locked.size();
}

} // namespace DBTX
} // namespace QV
