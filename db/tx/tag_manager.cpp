#include "db/tx/tag_manager.h"

#include "base/log/log.h"
#include "db/tx/net_link.h"
#include "sched/dbnet/messages.h"

#include <algorithm>
#include <chrono>
#include <string>

namespace QV {
namespace DBTX {

namespace {

const uint64_t TAG_SPACE_END = 0x100000000ull;

uint64_t block_after(uint64_t x)
{
    return x - ((x - 1) % Tag_manager::BLOCK_SIZE) + Tag_manager::BLOCK_SIZE;
}

} // namespace

Tag_manager::Tag_manager(Net_link* net) : m_net(net), m_local_blocks(NR_OF_BLOCKS, false) {}

DB::Tag Tag_manager::allocate_tag_from_pool()
{
    if (m_pool.empty())
        return DB::Tag();
    // Ranges are found by their last tag, so that taking the first tag of the lowest range
    // changes a value in place: no node moves and the tree is not rebalanced.
    auto first = m_pool.begin();
    const uint32_t tag = first->second;
    if (tag == first->first)
        m_pool.erase(first);
    else
        first->second = tag + 1;
    return DB::Tag(tag);
}

void Tag_manager::add_local_block(uint64_t first)
{
    const uint64_t last = std::min(first + BLOCK_SIZE - 1, TAG_SPACE_END - 1);
    m_pool[static_cast<uint32_t>(last)] = static_cast<uint32_t>(first);
    m_local_blocks[(first - 1) / BLOCK_SIZE] = true;
}

uint32_t Tag_manager::take_block()
{
    if (m_next_block_start >= TAG_SPACE_END)
        return 0;
    const uint32_t first = static_cast<uint32_t>(m_next_block_start);
    m_next_block_start += BLOCK_SIZE;
    return first;
}

void Tag_manager::allocate_tags(DB::Tag* tags, size_t count)
{
    size_t done = 0;
    for (;;) {
        {
            std::lock_guard<SCHED::Brief_mutex> guard(m_lock);
            while (done < count) {
                const DB::Tag tag = allocate_tag_from_pool();
                if (!tag.is_valid())
                    break;
                tags[done++] = tag;
            }
        }
        if (done == count)
            return;
        // The pool ran dry: a block is taken or asked for, as one tag at a time does, and
        // the tags after its first come from the pool again, under one hold of the lock.
        const DB::Tag tag = allocate_tag();
        tags[done++] = tag;
        if (!tag.is_valid())
            break;
    }
    // No block came: each tag left tries again, with its message, as it would alone.
    for (; done < count; ++done)
        tags[done] = allocate_tag();
}

DB::Tag Tag_manager::allocate_tag()
{
    // Nearly every call finds a free range: that way takes the lock with a plain guard and
    // leaves the waits for a block to a call of their own.
    {
        std::lock_guard<SCHED::Brief_mutex> guard(m_lock);
        const DB::Tag tag = allocate_tag_from_pool();
        if (tag.is_valid())
            return tag;
    }
    return allocate_tag_after_block();
}

DB::Tag Tag_manager::allocate_tag_after_block()
{
    std::unique_lock<SCHED::Brief_mutex> guard(m_lock);
    for (;;) {
        DB::Tag tag = allocate_tag_from_pool();
        if (tag.is_valid())
            return tag;
        const bool clustered = m_net && m_net->is_clustered();
        const bool synchronizer = !clustered || m_net->is_global_synchronizer();
        uint32_t first = 0;
        if (synchronizer && m_pending_reports.empty() && !(clustered && change_unseen())) {
            // Alone, or the synchronizer: the block is taken here.
            first = take_block();
        } else if (!m_exhausted) {
            bool woken = false;
            m_waiting.push_back(Waiting{0, &woken});
            // One request serves every thread that waits meanwhile; a synchronizer that
            // waits for reports asks nobody and wakes its threads when the last has come.
            if (!synchronizer && !m_request_outstanding) {
                m_request_outstanding = true;
                MSG::Iovector_ref request(DBNET::build(DBNET::Tags_allocate_req()));
                m_net->send(request.get(), m_net->get_synchronizer_id());
            }
            const auto deadline =
                std::chrono::steady_clock::now() +
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                    std::chrono::duration<double>(m_block_wait));
            if (m_woken.wait_until(guard, deadline, [&woken] { return woken; }))
                continue;
            // The store that needs the tag fails rather than waits on a synchronizer that may
            // never answer. The next thread to wait asks again, in case the request was lost.
            for (auto it = m_waiting.begin(); it != m_waiting.end(); ++it)
                if (it->m_woken == &woken) {
                    m_waiting.erase(it);
                    break;
                }
            if (!synchronizer)
                m_request_outstanding = false;
            const std::string awaited = describe_synchronizer_wait(m_net, m_pending_reports);
            if (LOG::mod_log)
                LOG::mod_log->error(SYSTEM::M_DB, LOG::ILogger::DB, 18,
                                    "No tag block came within %g s: %s.", m_block_wait,
                                    awaited.c_str());
            return DB::Tag();
        }
        if (first == 0) {
            if (LOG::mod_log)
                LOG::mod_log->error(SYSTEM::M_DB, LOG::ILogger::DB, 12,
                                    "No tags left to store new elements under.");
            return DB::Tag();
        }
        add_local_block(first);
    }
}

void Tag_manager::answer(uint32_t host, uint32_t first)
{
    DBNET::Tags_allocate_conf conf;
    conf.first_tag = first; // 0: no block is left
    MSG::Iovector_ref built(DBNET::build(conf));
    m_net->send(built.get(), host);
}

void Tag_manager::wake_all()
{
    while (!m_waiting.empty()) {
        const Waiting waiting = m_waiting.front();
        m_waiting.pop_front();
        if (waiting.m_woken)
            *waiting.m_woken = true;
        else
            answer(waiting.m_host, take_block());
    }
    m_woken.notify_all();
}

void Tag_manager::tags_allocate_req_pdu_callback(const MSG::Iovector* message, uint32_t host)
{
    DBNET::Tags_allocate_req request;
    if (!DBNET::parse(message, &request) || host == 0 || !m_net)
        return;
    std::lock_guard<SCHED::Brief_mutex> guard(m_lock);
    // A host that still takes this one for the synchronizer asks the new one again once it
    // has learnt of the change; a block handed out here would not be in the new one's count.
    if (!m_net->is_clustered() || !m_net->is_global_synchronizer())
        return;
    if (!m_pending_reports.empty() || change_unseen()) {
        m_waiting.push_back(Waiting{host, nullptr});
        return;
    }
    answer(host, take_block());
}

bool Tag_manager::change_unseen() const
{
    return m_armed && m_net->is_global_synchronizer() &&
           m_last_synchronizer != m_net->get_own_host_id();
}

void Tag_manager::tags_allocate_conf_pdu_callback(const MSG::Iovector* message, uint32_t host)
{
    DBNET::Tags_allocate_conf conf;
    if (!DBNET::parse(message, &conf) || !m_net)
        return;
    std::lock_guard<SCHED::Brief_mutex> guard(m_lock);
    // Only the synchronizer's counter hands out blocks; a late answer of a former one would
    // give this host a block the new one hands out again.
    if (!m_net->is_clustered() || m_net->is_global_synchronizer() ||
        host != m_net->get_synchronizer_id())
        return;
    m_request_outstanding = false;
    if (conf.first_tag == 0) {
        m_exhausted = true;
    } else {
        add_local_block(conf.first_tag);
        m_next_block_start =
            std::max<uint64_t>(m_next_block_start, uint64_t(conf.first_tag) + BLOCK_SIZE);
    }
    wake_all();
}

void Tag_manager::tags_report_ind_pdu_callback(const MSG::Iovector* message, uint32_t host)
{
    DBNET::Tags_report_ind report;
    if (!DBNET::parse(message, &report) || !m_net)
        return;
    std::lock_guard<SCHED::Brief_mutex> guard(m_lock);
    m_next_block_start = std::max<uint64_t>(m_next_block_start, report.next_block_start);
    // Only the report of a host waited for ends the recovery: a stray one moving the counter
    // on by a block each time would let a peer use up the tag space.
    if (!m_pending_reports.erase(host))
        return;
    m_unreported.erase(host);
    if (m_pending_reports.empty())
        recovery_finished();
}

void Tag_manager::membership_callback(unsigned int host, bool joined)
{
    std::lock_guard<SCHED::Brief_mutex> guard(m_lock);
    if (joined) {
        m_members.insert(host);
        m_away.erase(host);
        // Its report comes again with its answer to the synchronizer's join message; until
        // then no block goes out that it may have handed out as a synchronizer itself.
        if (m_unreported.count(host) && m_net && m_net->is_clustered() &&
            m_net->is_global_synchronizer())
            m_pending_reports.insert(host);
        return;
    }
    m_members.erase(host);
    m_away.insert(host);
    // A block for a host that went would be lost with it.
    for (auto it = m_waiting.begin(); it != m_waiting.end();)
        it = it->m_host == host && !it->m_woken ? m_waiting.erase(it) : std::next(it);
    if (!m_pending_reports.count(host))
        return;
    m_unreported.insert(host);
    // A new incarnation whose join follows at once: its report, which holds the blocks it
    // handed out as a stand-in, is awaited still, or a block would go out twice.
    if (m_net && m_net->is_returning(host))
        return;
    m_pending_reports.erase(host);
    if (m_pending_reports.empty())
        recovery_finished();
}

void Tag_manager::synchronizer_callback()
{
    std::lock_guard<SCHED::Brief_mutex> guard(m_lock);
    const bool was_synchronizer =
        m_net && m_last_synchronizer == m_net->get_own_host_id();
    if (m_net)
        m_last_synchronizer = m_net->get_synchronizer_id();
    if (!m_armed) {
        m_armed = true;
        return;
    }
    if (!m_net || !m_net->is_clustered())
        return;
    // Let go together with starting the recovery, so that no thread of this host takes a
    // block of the counter as it was before the others' reports came.
    if (was_synchronizer && m_net->is_global_synchronizer())
        drop_pool();
    // A request to the former synchronizer is not answered any more.
    m_request_outstanding = false;
    if (!m_net->is_global_synchronizer()) {
        m_pending_reports.clear();
        m_unreported.clear();
        // Remote requests waited here for a recovery this host no longer runs.
        for (auto it = m_waiting.begin(); it != m_waiting.end();)
            it = it->m_woken ? std::next(it) : m_waiting.erase(it);
        const uint32_t synchronizer = m_net->get_synchronizer_id();
        send_report(synchronizer);
        // The report travels first, so the new synchronizer counts it before it answers.
        if (!m_waiting.empty()) {
            m_request_outstanding = true;
            MSG::Iovector_ref request(DBNET::build(DBNET::Tags_allocate_req()));
            m_net->send(request.get(), synchronizer);
        }
        return;
    }
    m_pending_reports = m_members;
    m_unreported.clear();
    // Told again: one seen to leave while this host still took itself for the synchronizer
    // may have handed out blocks standing in, which the recovery's end skips, and it is
    // awaited once back.
    if (was_synchronizer)
        m_unreported = m_away;
    // With nobody to wait for, the threads that asked the former synchronizer get their
    // blocks here at once.
    if (m_pending_reports.empty())
        recovery_finished();
}

void Tag_manager::taken_back()
{
    std::lock_guard<SCHED::Brief_mutex> guard(m_lock);
    if (!m_net || !m_net->is_clustered())
        return;
    drop_pool();
    if (m_net->is_global_synchronizer())
        return;
    // Tags this host used while the others could not hear it are past what they know: the
    // synchronizer's counter moves past them too.
    send_report(m_net->get_synchronizer_id());
}

void Tag_manager::report_again()
{
    std::lock_guard<SCHED::Brief_mutex> guard(m_lock);
    if (m_net && m_net->is_clustered() && !m_net->is_global_synchronizer())
        send_report(m_net->get_synchronizer_id());
}

void Tag_manager::send_report(uint32_t synchronizer)
{
    DBNET::Tags_report_ind report;
    report.next_block_start =
        static_cast<uint32_t>(std::min<uint64_t>(m_next_block_start, TAG_SPACE_END - 1));
    MSG::Iovector_ref built(DBNET::build(report));
    m_net->send(built.get(), synchronizer);
}

void Tag_manager::drop_pool()
{
    m_pool.clear();
    // A tag of those blocks given back later must not come into the pool again.
    m_local_blocks.assign(NR_OF_BLOCKS, false);
}

void Tag_manager::ask_again()
{
    std::lock_guard<SCHED::Brief_mutex> guard(m_lock);
    if (!m_net || !m_net->is_clustered() || m_net->is_global_synchronizer())
        return;
    bool waiting_here = false;
    for (const Waiting& waiting : m_waiting)
        waiting_here = waiting_here || waiting.m_woken != nullptr;
    // A block that comes twice is one more block in the pool.
    if (!waiting_here)
        return;
    m_request_outstanding = true;
    MSG::Iovector_ref request(DBNET::build(DBNET::Tags_allocate_req()));
    m_net->send(request.get(), m_net->get_synchronizer_id());
}

void Tag_manager::recovery_finished()
{
    if (m_next_block_start < TAG_SPACE_END)
        m_next_block_start = block_after(m_next_block_start);
    // A host that left unreported may have handed out blocks as a stand-in that nobody here
    // heard of: they lie below the gap.
    if (!m_unreported.empty())
        m_next_block_start = std::min<uint64_t>(
            m_next_block_start + uint64_t(RECOVERY_BLOCK_GAP) * BLOCK_SIZE, TAG_SPACE_END);
    wake_all();
}

bool Tag_manager::is_recovering()
{
    std::lock_guard<SCHED::Brief_mutex> guard(m_lock);
    return !m_pending_reports.empty();
}

void Tag_manager::set_block_wait(double seconds)
{
    std::lock_guard<SCHED::Brief_mutex> guard(m_lock);
    m_block_wait = seconds;
}

size_t Tag_manager::get_nr_of_waiting()
{
    std::lock_guard<SCHED::Brief_mutex> guard(m_lock);
    return m_waiting.size();
}

void Tag_manager::release_tag(DB::Tag tag)
{
    const uint32_t t = tag.get_uint();
    if (t == 0)
        return;
    std::lock_guard<SCHED::Brief_mutex> guard(m_lock);
    if (!m_local_blocks[(t - 1) / BLOCK_SIZE])
        return;
    // The first range that ends at t or later: t is free already when it starts at t or
    // before, and is joined to it when it starts right after t.
    auto after = m_pool.lower_bound(t);
    if (after != m_pool.end() && after->second <= t)
        return; // free already: adding it again would make ranges overlap
    const bool joins_after = after != m_pool.end() && after->second == t + 1;
    if (after != m_pool.begin()) {
        auto before = std::prev(after);
        if (before->first == t - 1) {
            if (joins_after) {
                after->second = before->second;
                m_pool.erase(before);
                return;
            }
            auto node = m_pool.extract(before);
            node.key() = t;
            m_pool.insert(after, std::move(node));
            return;
        }
    }
    if (joins_after) {
        after->second = t;
        return;
    }
    m_pool.emplace_hint(after, t, t);
}

void Tag_manager::register_tag(DB::Tag tag)
{
    std::lock_guard<SCHED::Brief_mutex> guard(m_lock);
    const uint64_t t = tag.get_uint();
    if (t < m_next_block_start)
        return;
    m_next_block_start = block_after(std::max(m_next_block_start, t + 1));
}

void Tag_manager::set_lowest_tag(DB::Tag tag)
{
    std::lock_guard<SCHED::Brief_mutex> guard(m_lock);
    m_next_block_start = tag.get_uint();
}

uint64_t Tag_manager::get_next_block_start()
{
    std::lock_guard<SCHED::Brief_mutex> guard(m_lock);
    return m_next_block_start;
}

size_t Tag_manager::get_nr_of_ranges()
{
    std::lock_guard<SCHED::Brief_mutex> guard(m_lock);
    return m_pool.size();
}

bool Tag_manager::get_local_tag_flag(DB::Tag tag)
{
    if (!tag.is_valid())
        return false;
    std::lock_guard<SCHED::Brief_mutex> guard(m_lock);
    return m_local_blocks[(tag.get_uint() - 1) / BLOCK_SIZE];
}

} // namespace DBTX
} // namespace QV
