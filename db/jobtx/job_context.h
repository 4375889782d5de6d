// The transaction a job executes in. It forwards to the real transaction and records the tags
// the job creates, in order, so that a later run of the same job (after its result was
// flushed) stores under the same tags and every reference to them stays valid. The context
// cannot commit or abort: the job's versions belong to the transaction that reads the job.
#pragma once

#include "db/jobtx/forwarding_transaction.h"

#include <vector>

namespace QV {
namespace DB {

class Transaction_job_context : public Forwarding_transaction {
public:
    // tags belongs to the scheduler's record of the job; an empty list means the job runs for
    // the first time and its new tags are recorded.
    Transaction_job_context(Transaction* parent, std::vector<Tag>* tags,
                            MATH::Wrap_counter transaction_id);
    // When the parent ended while the job ran, the recorded tags are removed and the list is
    // emptied, so that the next run records anew.
    ~Transaction_job_context() override;

    bool is_recording() const { return m_record; }
    // The job's own creation transaction id, which its stores carry.
    MATH::Wrap_counter get_job_transaction_id() const { return m_transaction_id; }

    // New tags are recorded, or replayed from the first run.
    Tag reserve_tag() override;
    Tag store(Element_base* element, const char* name = nullptr, Tag assembly_tag = Tag(),
              Privacy_level privacy_level = 0, Privacy_level store_level = 255) override;
    void store(Tag tag, Element_base* element, const char* name = nullptr,
               Tag assembly_tag = Tag(), Privacy_level privacy_level = 0,
               Journal_type journal = JOURNAL_NONE, Privacy_level store_level = 255) override;
    Tag store_for_reference_counting(Element_base* element, const char* name = nullptr,
                                     Tag assembly_tag = Tag(), Privacy_level privacy_level = 0,
                                     Privacy_level store_level = 255) override;
    void store_for_reference_counting(Tag tag, Element_base* element,
                                      const char* name = nullptr, Tag assembly_tag = Tag(),
                                      Privacy_level privacy_level = 0,
                                      Journal_type journal = JOURNAL_NONE,
                                      Privacy_level store_level = 255) override;
    Tag store(Job_base* job, const char* name = nullptr, Tag assembly_tag = Tag(),
              Privacy_level privacy_level = 0, Privacy_level store_level = 255) override;
    void store(Tag tag, Job_base* job, const char* name = nullptr, Tag assembly_tag = Tag(),
               Privacy_level privacy_level = 0, Journal_type journal = JOURNAL_NONE,
               Privacy_level store_level = 255) override;
    Tag store_for_reference_counting(Job_base* job, const char* name = nullptr,
                                     Tag assembly_tag = Tag(), Privacy_level privacy_level = 0,
                                     Privacy_level store_level = 255) override
    {
        return store(job, name, assembly_tag, privacy_level, store_level);
    }
    void store_for_reference_counting(Tag tag, Job_base* job, const char* name = nullptr,
                                      Tag assembly_tag = Tag(), Privacy_level privacy_level = 0,
                                      Journal_type journal = JOURNAL_NONE,
                                      Privacy_level store_level = 255) override
    {
        store(tag, job, name, assembly_tag, privacy_level, journal, store_level);
    }
    Journal_list* get_journal(MATH::Wrap_counter, uint32_t, Journal_type) override
    {
        return nullptr;
    }
    // Unlike the plain wrappers, a job's deferred stores and in-place overwrites reach the
    // parent.
    Tag store_deferred(const char* name, Tag assembly_tag, Privacy_level privacy_level,
                       int64_t locator, const std::set<Tag>* references) override
    {
        return m_wrapped->store_deferred(name, assembly_tag, privacy_level, locator, references);
    }
    void overwrite_element(Tag tag, Element_base* element) override
    {
        m_wrapped->overwrite_element(tag, element);
    }

private:
    // The tag of the next new store: the next recorded one on a replay, else 0 (the store
    // makes one, which is then recorded).
    Tag next_tag();
    // Records tag when the store made it (given was 0).
    void record(Tag tag, Tag given);
    // A store under the next tag (recorded or replayed), and one under a tag of the job's own.
    template <class Object>
    Tag store_new(Object* object, const char* name, Tag assembly_tag, Privacy_level privacy_level,
                  Privacy_level store_level);
    template <class Object>
    void store_at(Tag tag, Object* object, const char* name, Tag assembly_tag,
                  Privacy_level privacy_level, Privacy_level store_level);

    bool m_record;
    size_t m_next_index = 0;
    std::vector<Tag>* m_tags;
    MATH::Wrap_counter m_transaction_id;
};

} // namespace DB
} // namespace QV
