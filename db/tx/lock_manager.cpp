#include "db/tx/lock_manager.h"

#include "base/log/log.h"

namespace QV {
namespace DBTX {

void Lock_manager::lock_tag(DB::Tag tag)
{
    std::unique_lock<std::mutex> guard(m_lock);
    m_released.wait(guard, [&] { return m_holders.find(tag) == m_holders.end(); });
    m_holders[tag] = std::this_thread::get_id();
}

void Lock_manager::unlock_tag(DB::Tag tag)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto found = m_holders.find(tag);
        if (found == m_holders.end() || found->second != std::this_thread::get_id()) {
            if (LOG::mod_log)
                LOG::mod_log->error(SYSTEM::M_DB, LOG::ILogger::DB, 13,
                                    "Unlock of tag %u that this thread does not hold.",
                                    tag.get_uint());
            return;
        }
        m_holders.erase(found);
    }
    m_released.notify_all();
}

void Lock_manager::check_is_locked(DB::Tag tag)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = m_holders.find(tag);
    if ((found == m_holders.end() || found->second != std::this_thread::get_id()) &&
        LOG::mod_log)
        LOG::mod_log->error(SYSTEM::M_DB, LOG::ILogger::DB, 14,
                            "Tag %u is not locked by this thread.", tag.get_uint());
}

} // namespace DBTX
} // namespace QV
