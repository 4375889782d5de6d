#include "db/tx/tag_questions.h"

#include "db/tx/net_link.h"
#include "sched/dbnet/messages.h"

#include <algorithm>
#include <chrono>

namespace QV {
namespace DBTX {

uint32_t Tag_questions::host_to_ask() const
{
    const uint32_t own = m_net->get_own_host_id();
    DBNET::Dbnet_manager* dbnet = m_net->get_dbnet();
    if (m_taken_back.load()) {
        // Others may have been away with this one, the lowest id among them: the host that has
        // been a member the longest without a break knows what happened meanwhile.
        const uint32_t stayed = dbnet->get_longest_member(own);
        if (stayed != 0)
            return stayed;
        const uint32_t lowest = dbnet->get_next_host(0);
        return lowest != own ? lowest : dbnet->get_next_host(own);
    }
    // Not the longest member: a host that stayed asks about versions it let go when one that
    // was away comes back with a commit they belong to, and only the lowest id, the
    // synchronizer that returned, holds them then.
    uint32_t host = dbnet->get_oldest_host();
    if (host == own || host == 0)
        host = m_net->get_synchronizer_id();
    return host == own ? 0 : host; // this host is the one every other would ask
}

bool Tag_questions::ask(DB::Tag tag, double seconds)
{
    return wait_for_answer(tag, seconds, false);
}

void Tag_questions::refresh(DB::Tag tag, double seconds)
{
    if (!m_any_stale.load())
        return;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (find_stale(tag.get_uint()) == m_stale.size())
            return;
    }
    wait_for_answer(tag, seconds, true);
}

size_t Tag_questions::find_stale(uint32_t tag) const
{
    auto found = std::lower_bound(m_stale.begin(), m_stale.end(), tag);
    const size_t at = static_cast<size_t>(found - m_stale.begin());
    return found == m_stale.end() || *found != tag || m_tries[at] == DONE ? m_stale.size() : at;
}

bool Tag_questions::wait_for_answer(DB::Tag tag, double seconds, bool refresh)
{
    if (!tag.is_valid() || !is_clustered(m_net))
        return false;
    const uint32_t host = host_to_ask();
    if (host == 0)
        return false;
    std::unique_lock<std::mutex> guard(m_lock);
    Question& question = m_questions[tag.get_uint()];
    if (question.waiters == 0) {
        question = Question();
        question.host = host;
        DBNET::Tag_info_req request;
        request.tag = tag.get_uint();
        MSG::Iovector_ref built(DBNET::build(request));
        m_net->send(built.get(), host);
    }
    question.refresh = question.refresh || refresh;
    ++question.waiters;
    m_changed.wait_for(guard, std::chrono::duration<double>(seconds),
                       [&question] { return question.ended; });
    const bool answered = question.answered;
    // Asked until answered: an answer late on a busy host is waited for again at the next
    // read, a few times (the last reader to give up counts one), and a host that left before
    // it answered is not counted.
    const size_t stale = refresh && !question.left ? find_stale(tag.get_uint()) : m_stale.size();
    if (stale != m_stale.size() &&
        (answered || (question.waiters == 1 && ++m_tries[stale] == TRIES))) {
        m_tries[stale] = DONE;
        if (--m_unasked == 0) {
            m_stale.clear();
            m_tries.clear();
            m_any_stale.store(false);
        }
    }
    if (--question.waiters == 0)
        m_questions.erase(tag.get_uint());
    return answered;
}

void Tag_questions::taken_back(std::vector<uint32_t> known)
{
    m_taken_back.store(true);
    ask_again(std::move(known));
}

void Tag_questions::ask_again(std::vector<uint32_t> known)
{
    std::sort(known.begin(), known.end());
    known.erase(std::unique(known.begin(), known.end()), known.end());
    std::lock_guard<std::mutex> guard(m_lock);
    m_stale.swap(known);
    m_tries.assign(m_stale.size(), 0);
    m_unasked = m_stale.size();
    m_any_stale.store(m_unasked != 0);
}

bool Tag_questions::is_refreshing(DB::Tag tag, uint32_t host)
{
    if (!m_any_stale.load())
        return false;
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = m_questions.find(tag.get_uint());
    return found != m_questions.end() && found->second.refresh && found->second.host == host &&
           !found->second.ended;
}

void Tag_questions::answered(DB::Tag tag, uint32_t host)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = m_questions.find(tag.get_uint());
    if (found == m_questions.end() || (found->second.refresh && found->second.host != host))
        return;
    found->second.ended = true;
    found->second.answered = true;
    m_changed.notify_all();
}

void Tag_questions::host_left(uint32_t host)
{
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto& entry : m_questions)
        if (entry.second.host == host && !entry.second.ended) {
            entry.second.ended = true;
            entry.second.left = true;
        }
    m_changed.notify_all();
}

size_t Tag_questions::get_nr_of_questions()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_questions.size();
}

unsigned int Tag_questions::get_nr_of_waiters(DB::Tag tag)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = m_questions.find(tag.get_uint());
    return found == m_questions.end() ? 0 : found->second.waiters;
}

size_t Tag_questions::get_nr_of_stale()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_unasked;
}

} // namespace DBTX
} // namespace QV
