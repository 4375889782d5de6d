#include "db/tx/lock_manager.h"

#include "base/log/log.h"
#include "db/tx/net_link.h"
#include "db/tx/tx_log.h"
#include "sched/dbnet/messages.h"

#include <vector>

namespace QV {
namespace DBTX {

uint32_t Lock_manager::own_id() const
{
    const uint32_t own = m_net ? m_net->get_own_host_id() : 1;
    return own ? own : 1;
}

void Lock_manager::send_tag(int type, DB::Tag tag, uint32_t host, uint8_t flags)
{
    MSG::Iovector_ref built;
    if (type == DBNET::LOCK_TAG_REQ) {
        DBNET::Lock_tag_req message;
        message.tag = tag.get_uint();
        built.reset(DBNET::build(message));
    } else if (type == DBNET::LOCK_TAG_IND) {
        DBNET::Lock_tag_ind message;
        message.tag = tag.get_uint();
        built.reset(DBNET::build(message));
    } else {
        DBNET::Unlock_tag_req message;
        message.tag = tag.get_uint();
        built.reset(DBNET::build(message));
    }
    built->data(0)[1] = static_cast<char>(flags);
    m_net->send(built.get(), host);
}

void Lock_manager::lose_holder(Locked_tag& locked)
{
    locked.m_lost_owner = locked.m_owner;
    locked.m_lost_nesting = locked.m_nesting;
    locked.m_told = false;
    locked.m_owner_host = 0;
    locked.m_owner = std::thread::id();
    locked.m_nesting = 0;
}

void Lock_manager::tell_lost(DB::Tag tag, Locked_tag& locked)
{
    if (locked.m_told)
        return;
    locked.m_told = true;
    if (LOG::mod_log)
        LOG::mod_log->error(SYSTEM::M_DB, LOG::ILogger::DB, 16,
                            "Lock %u was lost while this host was cut off from the cluster\n",
                            tag.get_uint());
}

bool Lock_manager::give_back_to_lost_holder(Locked_tag& locked)
{
    if (locked.m_lost_nesting == 0)
        return false;
    locked.m_owner_host = own_id();
    locked.m_owner = locked.m_lost_owner;
    locked.m_nesting = locked.m_lost_nesting;
    locked.m_lost_owner = std::thread::id();
    locked.m_lost_nesting = 0;
    locked.m_told = false;
    return true;
}

void Lock_manager::forget_if_unused(Iterator found)
{
    const Locked_tag& locked = found->second;
    if (locked.m_owner_host == 0 && locked.m_waiters.empty() && locked.m_lost_nesting == 0 &&
        !locked.m_asked_again)
        m_locked.erase(found);
}

void Lock_manager::lock_tag(DB::Tag tag)
{
    std::unique_lock<std::mutex> guard(m_lock);
    Locked_tag& locked = m_locked[tag];
    const std::thread::id self = std::this_thread::get_id();
    const uint32_t own = own_id();
    if (locked.m_owner_host == own && locked.m_owner == self) {
        ++locked.m_nesting;
        return;
    }
    // A holder the cluster dropped nests on: it cannot be stopped.
    if (has_lost_holder(locked, self)) {
        ++locked.m_lost_nesting;
        return;
    }
    const bool arbiter = decides_as_synchronizer(m_net);
    if (arbiter && m_pending_reports.empty() && locked.m_owner_host == 0 &&
        locked.m_waiters.empty()) {
        locked.m_owner_host = own;
        locked.m_owner = self;
        locked.m_nesting = 1;
        return;
    }
    // Each waiting thread asks once, also while another thread of this host holds the lock:
    // the synchronizer grants one request at a time, in order.
    if (!arbiter)
        send_tag(DBNET::LOCK_TAG_REQ, tag, m_net->get_synchronizer_id());
    Request request;
    request.m_thread = self;
    locked.m_waiters.push_back(Waiter{own, &request});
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
    const std::thread::id self = std::this_thread::get_id();
    if ((locked.m_owner_host != own_id() || locked.m_owner != self) &&
        has_lost_holder(locked, self)) {
        // Nothing is given back: the cluster does not count this host as the holder, and an
        // unlock sent now would free a grant on its way here for a thread waiting here.
        if (--locked.m_lost_nesting > 0)
            return;
        locked.m_lost_owner = std::thread::id();
        locked.m_held_through_take_back = false;
        if (decides_as_synchronizer(m_net)) {
            // Its request to hold again is withdrawn.
            std::deque<Waiter>& waiters = locked.m_waiters;
            for (auto it = waiters.begin(); it != waiters.end();)
                it = !it->m_request && it->m_host == own_id() ? waiters.erase(it) : std::next(it);
            wakeup_waiting_request(found);
            return;
        }
        forget_if_unused(found);
        return;
    }
    if (locked.m_owner_host != own_id()) {
        if (LOG::mod_log)
            LOG::mod_log->error(SYSTEM::M_DB, LOG::ILogger::DB, 7,
                                "Unlocking lock %u not held by this host\n", tag.get_uint());
        return;
    }
    if (locked.m_owner != self) {
        if (LOG::mod_log)
            LOG::mod_log->error(SYSTEM::M_DB, LOG::ILogger::DB, 8,
                                "Unlocking lock %u not held by calling thread\n",
                                tag.get_uint());
        return;
    }
    if (--locked.m_nesting > 0)
        return;
    locked.m_owner_host = 0;
    locked.m_owner = std::thread::id();
    locked.m_held_through_take_back = false;
    if (decides_as_synchronizer(m_net)) {
        wakeup_waiting_request(found);
        return;
    }
    // The next waiter here, if any, is granted by the synchronizer in its turn.
    forget_if_unused(found);
    send_tag(DBNET::UNLOCK_TAG_REQ, tag, m_net->get_synchronizer_id());
}

void Lock_manager::wakeup_waiting_request(Iterator found)
{
    Locked_tag& locked = found->second;
    if (!m_pending_reports.empty() || locked.m_owner_host != 0)
        return;
    const uint32_t own = own_id();
    while (!locked.m_waiters.empty()) {
        const Waiter waiter = locked.m_waiters.front();
        locked.m_waiters.pop_front();
        if (waiter.m_request) {
            locked.m_owner_host = own;
            locked.m_owner = waiter.m_request->m_thread;
            locked.m_nesting = 1;
            waiter.m_request->m_granted = true;
            waiter.m_request->m_granted_condition.notify_one();
            return;
        }
        if (waiter.m_host == own) {
            if (give_back_to_lost_holder(locked))
                return;
            continue;
        }
        locked.m_owner_host = waiter.m_host;
        locked.m_owner = std::thread::id();
        locked.m_nesting = 1;
        send_tag(DBNET::LOCK_TAG_IND, found->first, waiter.m_host);
        return;
    }
    forget_if_unused(found);
}

void Lock_manager::check_is_locked(DB::Tag tag)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = m_locked.find(tag);
    const std::thread::id self = std::this_thread::get_id();
    // A holder the cluster dropped passes until it is told that another host took the lock.
    const bool held = found != m_locked.end() &&
                      ((found->second.m_owner_host == own_id() && found->second.m_owner == self) ||
                       (has_lost_holder(found->second, self) && !found->second.m_told));
    if (!held && LOG::mod_log)
        LOG::mod_log->error(SYSTEM::M_DB, LOG::ILogger::DB, 9,
                            "Internal error: Check, if db lock %u is owned failed.",
                            tag.get_uint());
}

size_t Lock_manager::get_nr_of_locked_tags()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_locked.size();
}

uint32_t Lock_manager::get_owner_host(DB::Tag tag)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = m_locked.find(tag);
    return found == m_locked.end() ? 0 : found->second.m_owner_host;
}

bool Lock_manager::is_recovering()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return !m_pending_reports.empty();
}

void Lock_manager::lock_tag_req_pdu_callback(const MSG::Iovector* message, uint32_t host)
{
    DBNET::Lock_tag_req request;
    if (!DBNET::parse(message, &request) || request.tag == 0 || host == 0)
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    if (!serves_as_synchronizer(m_net) || host == own_id())
        return;
    const bool again = (DBNET::Pdu(message, 2).get_u8(1) & DBNET::LOCK_FLAG_AGAIN) != 0;
    const DB::Tag tag(request.tag);
    Locked_tag& locked = m_locked[tag];
    if (again && locked.m_owner_host == host) {
        // Asked again for what it holds: not queued behind itself.
        send_tag(DBNET::LOCK_TAG_IND, tag, host);
        return;
    }
    if (!m_pending_reports.empty() || locked.m_owner_host != 0 || !locked.m_waiters.empty()) {
        Waiter waiter{host, nullptr};
        // Told that it waits, so that the thread that held the lock there learns it lost it;
        // during a recovery, once it is known whether the lock is free.
        if (again && m_pending_reports.empty())
            send_tag(DBNET::LOCK_TAG_IND, tag, host, DBNET::LOCK_FLAG_AGAIN);
        else
            waiter.m_owes_answer = again;
        locked.m_waiters.push_back(waiter);
        return;
    }
    locked.m_owner_host = host;
    locked.m_nesting = 1;
    send_tag(DBNET::LOCK_TAG_IND, tag, host);
}

void Lock_manager::lock_tag_ind_pdu_callback(const MSG::Iovector* message, uint32_t host)
{
    DBNET::Lock_tag_ind grant;
    if (!DBNET::parse(message, &grant) || grant.tag == 0)
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    // Only the synchronizer grants; a grant of a former one may have been given again.
    if (!from_synchronizer(m_net, host))
        return;
    const DB::Tag tag(grant.tag);
    const uint32_t own = own_id();
    auto found = m_locked.find(tag);
    if ((DBNET::Pdu(message, 2).get_u8(1) & DBNET::LOCK_FLAG_AGAIN) != 0) {
        // No grant: a request for a lock that a thread here held waits behind another host.
        if (found == m_locked.end())
            return;
        Locked_tag& locked = found->second;
        if (locked.m_owner_host == own) {
            // The synchronizer counts another host as the holder.
            lose_holder(locked);
            locked.m_asked_again = true;
        }
        if (locked.m_asked_again)
            tell_lost(tag, locked);
        return;
    }
    if (found != m_locked.end() && found->second.m_asked_again &&
        found->second.m_owner_host == 0) {
        // The first grant is for the request asked again; its holder, if still there, holds
        // again, and otherwise the grant goes on as any other.
        found->second.m_asked_again = false;
        if (give_back_to_lost_holder(found->second))
            return;
    }
    if (found == m_locked.end() || found->second.m_owner_host == own ||
        found->second.m_waiters.empty()) {
        // Nobody here asked for it: given straight back, or the synchronizer would take this
        // host for the holder for ever and nobody else would get it.
        if (found == m_locked.end() || found->second.m_owner_host != own) {
            send_tag(DBNET::UNLOCK_TAG_REQ, tag, host);
            if (found != m_locked.end())
                forget_if_unused(found);
        }
        return;
    }
    Locked_tag& locked = found->second;
    const Waiter waiter = locked.m_waiters.front();
    locked.m_waiters.pop_front();
    locked.m_owner_host = own;
    locked.m_owner = waiter.m_request->m_thread;
    locked.m_nesting = 1;
    waiter.m_request->m_granted = true;
    waiter.m_request->m_granted_condition.notify_one();
}

void Lock_manager::unlock_tag_req_pdu_callback(const MSG::Iovector* message, uint32_t host)
{
    DBNET::Unlock_tag_req release;
    if (!DBNET::parse(message, &release) || release.tag == 0)
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    if (!serves_as_synchronizer(m_net))
        return;
    auto found = m_locked.find(DB::Tag(release.tag));
    // A host gives back only what it holds.
    if (found == m_locked.end() || found->second.m_owner_host != host || host == own_id())
        return;
    found->second.m_owner_host = 0;
    found->second.m_nesting = 0;
    wakeup_waiting_request(found);
}

void Lock_manager::lock_report_ind_pdu_callback(const MSG::Iovector* message, uint32_t host)
{
    DBNET::Lock_report_ind report;
    if (!DBNET::parse(message, &report))
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    if (!serves_as_synchronizer(m_net))
        return;
    // A report counts once: a duplicate would queue the host's waiters twice.
    if (!m_pending_reports.erase(host))
        return;
    m_unreported.erase(host);
    const uint32_t own = own_id();
    for (const DBNET::Lock_record& record : report.locks) {
        if (record.tag == 0)
            continue;
        const DB::Tag tag(record.tag);
        Locked_tag& locked = m_locked[tag];
        if (record.flags & 0x80) {
            if (locked.m_owner_host == 0) {
                locked.m_owner_host = host;
                locked.m_nesting = 1;
            } else if (locked.m_owner_host == own && locked.m_held_through_take_back) {
                // The synchronizer standing in for this host granted it meanwhile: the thread
                // here holds it no more, and asks for it first once the reporter gives it back.
                lose_holder(locked);
                tell_lost(tag, locked);
                locked.m_owner_host = host;
                locked.m_nesting = 1;
                locked.m_waiters.push_front(Waiter{own, nullptr});
            } else if (locked.m_owner_host != host) {
                // Two hosts say they hold it: the later one waits, and is told so.
                locked.m_waiters.push_back(Waiter{host, nullptr, true});
            }
        } else {
            locked.m_waiters.push_back(Waiter{host, nullptr});
        }
    }
    log_debug("Received lock report from host %u. Still %u pending reports.", host,
              static_cast<unsigned int>(m_pending_reports.size()));
    if (m_pending_reports.empty()) {
        log_debug("Lock manager recovery finished.");
        recovery_finished();
    }
}

void Lock_manager::recovery_finished()
{
    if (!m_pending_reports.empty())
        return;
    for (auto it = m_locked.begin(); it != m_locked.end();) {
        auto next = std::next(it);
        wakeup_waiting_request(it);
        it = next;
    }
    // Hosts taken back that asked again during the recovery, and still wait, are told now.
    for (auto& entry : m_locked)
        for (Waiter& waiter : entry.second.m_waiters)
            if (waiter.m_owes_answer) {
                waiter.m_owes_answer = false;
                send_tag(DBNET::LOCK_TAG_IND, entry.first, waiter.m_host, DBNET::LOCK_FLAG_AGAIN);
            }
}

void Lock_manager::send_lock_report(bool held_only)
{
    DBNET::Lock_report_ind report;
    const uint32_t own = own_id();
    for (const auto& entry : m_locked) {
        if (entry.second.m_owner_host == own) {
            DBNET::Lock_record held;
            held.tag = entry.first.get_uint();
            held.flags = 0x80;
            report.locks.push_back(held);
        }
        if (held_only)
            continue;
        // The request asked again waits as any other; its grant is matched to it first.
        if (entry.second.m_asked_again) {
            DBNET::Lock_record waiting;
            waiting.tag = entry.first.get_uint();
            report.locks.push_back(waiting);
        }
        for (const Waiter& waiter : entry.second.m_waiters)
            if (waiter.m_request) {
                DBNET::Lock_record waiting;
                waiting.tag = entry.first.get_uint();
                report.locks.push_back(waiting);
            }
    }
    MSG::Iovector_ref built(DBNET::build(report));
    m_net->send(built.get(), m_net->get_synchronizer_id());
}

void Lock_manager::membership_callback(unsigned int host, bool joined)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (joined) {
        m_members.insert(host);
        m_away.erase(host);
        log_debug("Lock manager found new host %u. Host count is now %u.", host,
                  static_cast<unsigned int>(m_members.size()));
        // Its report comes again with its answer to the join message; until then no lock
        // goes out that it may hold.
        if (m_unreported.count(host) && serves_as_synchronizer(m_net))
            m_pending_reports.insert(host);
        return;
    }
    m_members.erase(host);
    m_away.insert(host);
    log_debug("Lock manager found leaving host %u. Host count is now %u.", host,
              static_cast<unsigned int>(m_members.size()));
    if (!serves_as_synchronizer(m_net))
        return;
    // What the host held is free and what it waited for it will never take: granted to it,
    // a lock would stay held by nobody for ever.
    for (auto& entry : m_locked) {
        std::deque<Waiter>& waiters = entry.second.m_waiters;
        for (auto it = waiters.begin(); it != waiters.end();)
            it = !it->m_request && it->m_host == host ? waiters.erase(it) : std::next(it);
        if (entry.second.m_owner_host == host) {
            entry.second.m_owner_host = 0;
            entry.second.m_nesting = 0;
        }
    }
    // Left during the recovery: awaited again if it joins again, whether or not its report
    // had come, as what it reported was freed now. A new incarnation, whose join follows at
    // once, is awaited still, also after the recovery: its threads hold what they held, and
    // until its report says so nothing it held goes to another.
    const bool returning = m_net && m_net->is_returning(host);
    const bool awaited = m_pending_reports.erase(host) != 0;
    if (awaited || returning || !m_pending_reports.empty())
        m_unreported.insert(host);
    if (returning) {
        m_pending_reports.insert(host);
        return;
    }
    if (awaited && m_pending_reports.empty())
        log_debug("Lock manager recovery finished.");
    recovery_finished();
}

void Lock_manager::ask_again()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!is_clustered(m_net) || m_net->is_global_synchronizer())
        return;
    // A grant that comes for a lock held here, or for nobody waiting, is kept or given back
    // as any other.
    const uint32_t own = own_id();
    const uint32_t synchronizer = m_net->get_synchronizer_id();
    for (auto& entry : m_locked) {
        // The synchronizer freed it when it dropped this host: until it grants it again,
        // another host may hold it.
        if (entry.second.m_owner_host == own) {
            lose_holder(entry.second);
            entry.second.m_asked_again = true;
        }
        if (entry.second.m_asked_again)
            send_tag(DBNET::LOCK_TAG_REQ, entry.first, synchronizer, DBNET::LOCK_FLAG_AGAIN);
        for (const Waiter& waiter : entry.second.m_waiters)
            if (waiter.m_request)
                send_tag(DBNET::LOCK_TAG_REQ, entry.first, synchronizer);
    }
}

void Lock_manager::report_again()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (is_clustered(m_net) && !m_net->is_global_synchronizer())
        send_lock_report(true);
}

void Lock_manager::synchronizer_callback()
{
    std::lock_guard<std::mutex> guard(m_lock);
    const uint32_t own = own_id();
    const bool was_synchronizer = m_last_synchronizer == own;
    m_last_synchronizer = m_net ? m_net->get_synchronizer_id() : own;
    if (!m_armed) {
        m_armed = true;
        return;
    }
    if (!is_clustered(m_net))
        return;
    // What this host knew of other hosts' locks is the synchronizer's now, which learns it
    // from their reports: a synchronizer the others dropped and took back knew holders and
    // waiters that the one standing in for it has since served.
    for (auto it = m_locked.begin(); it != m_locked.end();) {
        Locked_tag& locked = it->second;
        for (auto w = locked.m_waiters.begin(); w != locked.m_waiters.end();) {
            if (w->m_request) {
                ++w;
                continue;
            }
            // The lost holder's request is asked of the synchronizer as this host's own.
            if (w->m_host == own)
                locked.m_asked_again = true;
            w = locked.m_waiters.erase(w);
        }
        if (locked.m_owner_host != own)
            locked.m_owner_host = 0;
        auto next = std::next(it);
        forget_if_unused(it);
        it = next;
    }
    m_unreported.clear();
    if (m_net->is_global_synchronizer()) {
        // Taken back, what its threads hold another host may have been granted since.
        for (auto& entry : m_locked) {
            entry.second.m_held_through_take_back =
                was_synchronizer && entry.second.m_owner_host == own;
            if (entry.second.m_asked_again) {
                entry.second.m_asked_again = false;
                entry.second.m_waiters.push_front(Waiter{own, nullptr});
            }
        }
        m_pending_reports = m_members;
        // Told again: one seen to leave while this host still took itself for the
        // synchronizer may hold a lock it took standing in, and it is awaited once back.
        if (was_synchronizer)
            m_unreported = m_away;
        if (!m_pending_reports.empty()) {
            log_debug("Lock manager starting synchronizer recovery. Expecting %u lock reports.",
                      static_cast<unsigned int>(m_pending_reports.size()));
            return;
        }
        // Nobody to wait for: this host's threads that asked the former synchronizer are
        // served from here.
        recovery_finished();
        return;
    }
    m_pending_reports.clear();
    for (auto& entry : m_locked)
        entry.second.m_held_through_take_back = false;
    log_debug("Synchronizer changed. Lock manager sending lock report to host %u.",
              m_net->get_synchronizer_id());
    send_lock_report();
}

} // namespace DBTX
} // namespace QV
