// The transaction a job executes in. It forwards to the real transaction and records the tags
// the job creates, in order, so that a later run of the same job (after its result was
// flushed) stores under the same tags and every reference to them stays valid. The context
// cannot commit or abort: the job's versions belong to the transaction that reads the job.
#pragma once

#include "db/core/transaction.h"

#include <vector>

namespace QV {
namespace DB {

class Transaction_job_context : public Transaction {
public:
    // tags belongs to the scheduler's record of the job; an empty list means the job runs for
    // the first time and its new tags are recorded.
    Transaction_job_context(Transaction* parent, std::vector<Tag>* tags,
                            MATH::Wrap_counter transaction_id);
    // When the parent ended while the job ran, the recorded tags are removed and the list is
    // emptied, so that the next run records anew.
    ~Transaction_job_context() override;

    bool is_recording() const { return m_record; }

    void pin() override {}
    void unpin() override {}
    bool commit() override { return false; }
    void abort() override {}
    bool is_open() const override { return m_parent->is_open(); }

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
    bool remove(Tag tag, bool own_scope_only = false) override
    {
        return m_parent->remove(tag, own_scope_only);
    }
    void advise(Tag tag) override { m_parent->advise(tag); }
    void localize(Tag tag, Privacy_level level, Journal_type journal) override
    {
        m_parent->localize(tag, level, journal);
    }
    const char* tag_to_name(Tag tag) override { return m_parent->tag_to_name(tag); }
    Tag name_to_tag(const char* name) override { return m_parent->name_to_tag(name); }
    unsigned int get_class_id(Tag tag) override { return m_parent->get_class_id(tag); }
    Tag_version get_tag_version(Tag tag) override { return m_parent->get_tag_version(tag); }
    uint32_t get_update_sequence_number() override
    {
        return m_parent->get_update_sequence_number();
    }
    uint32_t get_tag_reference_count(Tag tag) override
    {
        return m_parent->get_tag_reference_count(tag);
    }
    bool can_reference_tag(Tag tag, Tag referenced) override
    {
        return m_parent->can_reference_tag(tag, referenced);
    }
    bool get_tag_is_removed(Tag tag) override { return m_parent->get_tag_is_removed(tag); }
    Privacy_level get_tag_privacy_level(Tag tag) override
    {
        return m_parent->get_tag_privacy_level(tag);
    }
    MATH::Wrap_counter get_id() const override { return m_parent->get_id(); }
    // The job's own creation transaction id, which its stores carry.
    MATH::Wrap_counter get_job_transaction_id() const { return m_transaction_id; }
    Journal_list* get_journal(MATH::Wrap_counter, uint32_t, Journal_type) override
    {
        return nullptr;
    }
    Tag store_deferred(const char* name, Tag assembly_tag, Privacy_level privacy_level,
                       int64_t locator, const std::set<Tag>* references) override
    {
        return m_parent->store_deferred(name, assembly_tag, privacy_level, locator, references);
    }
    void overwrite_element(Tag tag, Element_base* element) override
    {
        m_parent->overwrite_element(tag, element);
    }
    Scope* get_scope() override { return m_parent->get_scope(); }
    Info* edit_element(Tag tag) override { return m_parent->edit_element(tag); }
    void finish_edit(Info* info, Journal_type journal) override
    {
        m_parent->finish_edit(info, journal);
    }
    Info* get_element(Tag tag, bool wait) override { return m_parent->get_element(tag, wait); }
    Element_base* construct_empty_element(unsigned int class_id) override
    {
        return m_parent->construct_empty_element(class_id);
    }
    DBTX::Transaction_impl* get_real_transaction() override
    {
        return m_parent->get_real_transaction();
    }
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
    void invalidate_job_results(Tag tag) override { m_parent->invalidate_job_results(tag); }
    Tag store_child_tag(Tag tag, Element_base* element, const char* name, Tag assembly_tag,
                        Privacy_level privacy_level, MATH::Wrap_counter transaction_id,
                        Privacy_level store_level = 255) override
    {
        return m_parent->store_child_tag(tag, element, name, assembly_tag, privacy_level,
                                     transaction_id, store_level);
    }
    Tag store_child_tag(Tag tag, Job_base* job, const char* name, Tag assembly_tag,
                        Privacy_level privacy_level, MATH::Wrap_counter transaction_id,
                        Privacy_level store_level = 255) override
    {
        return m_parent->store_child_tag(tag, job, name, assembly_tag, privacy_level,
                                     transaction_id, store_level);
    }
    bool get_tag_is_job(Tag tag) override { return m_parent->get_tag_is_job(tag); }
    void execute_fragmented(Fragmented_job* job, uint64_t count) override
    {
        m_parent->execute_fragmented(job, count);
    }
    void cancel_fragmented_jobs() override { m_parent->cancel_fragmented_jobs(); }
    bool get_fragmented_jobs_cancelled() override
    {
        return m_parent->get_fragmented_jobs_cancelled();
    }
    Info* get_job(Tag tag) override { return m_parent->get_job(tag); }
    void store_job_result(Tag tag, Element_base* element) override
    {
        m_parent->store_job_result(tag, element);
    }
    void send_element_to_host(Tag tag, uint32_t host) override
    {
        m_parent->send_element_to_host(tag, host);
    }

private:
    // The tag of the next new store: the next recorded one on a replay, else 0 (the store
    // makes one, which is then recorded).
    Tag next_tag();
    // Records tag when the store made it (given was 0).
    void record(Tag tag, Tag given);

    Transaction* m_parent;
    bool m_record;
    size_t m_next_index = 0;
    std::vector<Tag>* m_tags;
    MATH::Wrap_counter m_transaction_id;
};

} // namespace DB
} // namespace QV
