#include "db/tx/tag_questions.h"

#include "db/tx/net_link.h"
#include "sched/dbnet/messages.h"

#include <chrono>

namespace QV {
namespace DBTX {

bool Tag_questions::ask(DB::Tag tag, double seconds)
{
    if (!tag.is_valid() || !is_clustered(m_net))
        return false;
    const uint32_t own = m_net->get_own_host_id();
    uint32_t host = m_net->get_dbnet()->get_oldest_host();
    if (host == own || host == 0)
        host = m_net->get_synchronizer_id();
    if (host == own || host == 0)
        return false; // this host is the one every other would ask
    std::unique_lock<std::mutex> guard(m_lock);
    Question& question = m_questions[tag.get_uint()];
    if (question.waiters == 0) {
        question.host = host;
        question.ended = false;
        question.answered = false;
        DBNET::Tag_info_req request;
        request.tag = tag.get_uint();
        MSG::Iovector_ref built(DBNET::build(request));
        m_net->send(built.get(), host);
    }
    ++question.waiters;
    m_changed.wait_for(guard, std::chrono::duration<double>(seconds),
                       [&question] { return question.ended; });
    const bool answered = question.answered;
    if (--question.waiters == 0)
        m_questions.erase(tag.get_uint());
    return answered;
}

void Tag_questions::answered(DB::Tag tag)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = m_questions.find(tag.get_uint());
    if (found == m_questions.end())
        return;
    found->second.ended = true;
    found->second.answered = true;
    m_changed.notify_all();
}

void Tag_questions::host_left(uint32_t host)
{
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto& entry : m_questions)
        if (entry.second.host == host)
            entry.second.ended = true;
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

} // namespace DBTX
} // namespace QV
