#include "db/jobtx/job_context.h"

namespace QV {
namespace DB {

Transaction_job_context::Transaction_job_context(Transaction* parent, std::vector<Tag>* tags,
                                                 MATH::Wrap_counter transaction_id)
    : m_parent(parent), m_record(tags->empty()), m_tags(tags), m_transaction_id(transaction_id)
{
}

Transaction_job_context::~Transaction_job_context()
{
    if (m_parent->is_open())
        return;
    for (const Tag& tag : *m_tags)
        m_parent->remove(tag, false);
    m_tags->clear();
}

Tag Transaction_job_context::next_tag(Element_base* element, const char* name,
                                      Tag assembly_tag, Privacy_level privacy_level,
                                      Privacy_level store_level, bool* stored)
{
    // A replay that creates more tags than the first run recorded goes on recording: taking
    // tags past the end of the list would read beyond it.
    if (!m_record && m_next_index < m_tags->size()) {
        *stored = false;
        return (*m_tags)[m_next_index++];
    }
    *stored = true;
    const Tag tag = m_parent->store(element, name, assembly_tag, privacy_level, store_level);
    if (tag.is_valid()) {
        m_tags->push_back(tag);
        m_next_index = m_tags->size();
    }
    return tag;
}

Tag Transaction_job_context::reserve_tag()
{
    if (!m_record && m_next_index < m_tags->size())
        return (*m_tags)[m_next_index++];
    const Tag tag = m_parent->reserve_tag();
    if (tag.is_valid()) {
        m_tags->push_back(tag);
        m_next_index = m_tags->size();
    }
    return tag;
}

Tag Transaction_job_context::store(Element_base* element, const char* name, Tag assembly_tag,
                                   Privacy_level privacy_level, Privacy_level store_level)
{
    bool stored = false;
    const Tag tag = next_tag(element, name, assembly_tag, privacy_level, store_level, &stored);
    if (!stored)
        m_parent->store(tag, element, name, assembly_tag, privacy_level, JOURNAL_NONE,
                        store_level);
    return tag;
}

void Transaction_job_context::store(Tag tag, Element_base* element, const char* name,
                                    Tag assembly_tag, Privacy_level privacy_level,
                                    Journal_type journal, Privacy_level store_level)
{
    (void)journal;
    m_parent->store(tag, element, name, assembly_tag, privacy_level, JOURNAL_NONE, store_level);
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
