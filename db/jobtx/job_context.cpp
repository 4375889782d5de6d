#include "db/jobtx/job_context.h"

namespace QV {
namespace DB {

Transaction_job_context::Transaction_job_context(Transaction* parent, std::vector<Tag>* tags,
                                                 MATH::Wrap_counter transaction_id)
    : Forwarding_transaction(parent), m_record(tags->empty()), m_tags(tags), m_transaction_id(transaction_id)
{
}

Transaction_job_context::~Transaction_job_context()
{
    if (m_wrapped->is_open())
        return;
    for (const Tag& tag : *m_tags)
        m_wrapped->remove(tag, false);
    m_tags->clear();
}

Tag Transaction_job_context::next_tag()
{
    // A replay that creates more tags than the first run recorded goes on recording: taking
    // tags past the end of the list would read beyond it.
    if (!m_record && m_next_index < m_tags->size())
        return (*m_tags)[m_next_index++];
    return Tag();
}

void Transaction_job_context::record(Tag tag, Tag given)
{
    if (given.is_valid() || !tag.is_valid())
        return;
    m_tags->push_back(tag);
    m_next_index = m_tags->size();
}

Tag Transaction_job_context::reserve_tag()
{
    const Tag given = next_tag();
    if (given.is_valid())
        return given;
    const Tag tag = m_wrapped->reserve_tag();
    record(tag, given);
    return tag;
}

// A job's stores carry its creation transaction id and refer to no transaction: whoever sees
// the job sees what it made, also when another transaction's read ran it. Elements and jobs
// are stored alike.
template <class Object>
Tag Transaction_job_context::store_new(Object* object, const char* name, Tag assembly_tag,
                                       Privacy_level privacy_level, Privacy_level store_level)
{
    const Tag given = next_tag();
    const Tag tag = m_wrapped->store_child_tag(given, object, name, assembly_tag, privacy_level,
                                               m_transaction_id, store_level);
    record(tag, given);
    return tag;
}

template <class Object>
void Transaction_job_context::store_at(Tag tag, Object* object, const char* name,
                                       Tag assembly_tag, Privacy_level privacy_level,
                                       Privacy_level store_level)
{
    if (!tag.is_valid()) {
        delete object;
        return;
    }
    m_wrapped->store_child_tag(tag, object, name, assembly_tag, privacy_level, m_transaction_id,
                               store_level);
}

Tag Transaction_job_context::store(Element_base* element, const char* name, Tag assembly_tag,
                                   Privacy_level privacy_level, Privacy_level store_level)
{
    return store_new(element, name, assembly_tag, privacy_level, store_level);
}

void Transaction_job_context::store(Tag tag, Element_base* element, const char* name,
                                    Tag assembly_tag, Privacy_level privacy_level, Journal_type,
                                    Privacy_level store_level)
{
    store_at(tag, element, name, assembly_tag, privacy_level, store_level);
}

Tag Transaction_job_context::store(Job_base* job, const char* name, Tag assembly_tag,
                                   Privacy_level privacy_level, Privacy_level store_level)
{
    return store_new(job, name, assembly_tag, privacy_level, store_level);
}

void Transaction_job_context::store(Tag tag, Job_base* job, const char* name, Tag assembly_tag,
                                    Privacy_level privacy_level, Journal_type,
                                    Privacy_level store_level)
{
    store_at(tag, job, name, assembly_tag, privacy_level, store_level);
}

// Inside a job a store for reference counting is a plain store: the job's versions refer to
// no transaction of their own.
Tag Transaction_job_context::store_for_reference_counting(Element_base* element,
                                                          const char* name, Tag assembly_tag,
                                                          Privacy_level privacy_level,
                                                          Privacy_level store_level)
{
    return store(element, name, assembly_tag, privacy_level, store_level);
}

void Transaction_job_context::store_for_reference_counting(Tag tag, Element_base* element,
                                                           const char* name, Tag assembly_tag,
                                                           Privacy_level privacy_level,
                                                           Journal_type journal,
                                                           Privacy_level store_level)
{
    store(tag, element, name, assembly_tag, privacy_level, journal, store_level);
}

} // namespace DB
} // namespace QV
