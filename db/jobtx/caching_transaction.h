// A transaction for a walk that reads the same tags again and again: one pinned version per
// tag is kept, and edits stay open until the cache is flushed, so that repeated reads and
// edits of a tag reach the wrapped transaction once. Belongs to one thread; it neither
// commits nor aborts the wrapped transaction. The destructor flushes.
#pragma once

#include "db/core/transaction.h"

#include <map>

namespace QV {
namespace DB {

class Caching_transaction : public Transaction {
public:
    explicit Caching_transaction(Transaction* transaction) : m_transaction(transaction) {}
    ~Caching_transaction() override { flush_cache(); }

    // Finishes every cached edit in ascending tag order, then drops every entry.
    void flush_cache();
    size_t get_nr_of_entries() const { return m_cache.size(); }

    Info* get_element(Tag tag, bool wait) override;
    Info* edit_element(Tag tag) override;
    void finish_edit(Info* info, Journal_type journal) override;
    void store(Tag tag, Element_base* element, const char* name = nullptr,
               Tag assembly_tag = Tag(), Privacy_level privacy_level = 0,
               Journal_type journal = JOURNAL_NONE, Privacy_level store_level = 255) override;
    void advise(Tag tag) override
    {
        flush_cache();
        m_transaction->advise(tag);
    }

    void pin() override {}
    void unpin() override {}
    bool commit() override { return false; }
    void abort() override {}
    bool is_open() const override { return m_transaction->is_open(); }
    Tag reserve_tag() override { return m_transaction->reserve_tag(); }
    Tag store(Element_base* element, const char* name = nullptr, Tag assembly_tag = Tag(),
              Privacy_level privacy_level = 0, Privacy_level store_level = 255) override
    {
        return m_transaction->store(element, name, assembly_tag, privacy_level, store_level);
    }
    Tag store_for_reference_counting(Element_base* element, const char* name = nullptr,
                                     Tag assembly_tag = Tag(), Privacy_level privacy_level = 0,
                                     Privacy_level store_level = 255) override
    {
        return m_transaction->store_for_reference_counting(element, name, assembly_tag,
                                                           privacy_level, store_level);
    }
    void store_for_reference_counting(Tag tag, Element_base* element,
                                      const char* name = nullptr, Tag assembly_tag = Tag(),
                                      Privacy_level privacy_level = 0,
                                      Journal_type journal = JOURNAL_NONE,
                                      Privacy_level store_level = 255) override
    {
        m_transaction->store_for_reference_counting(tag, element, name, assembly_tag,
                                                    privacy_level, journal, store_level);
    }
    bool remove(Tag tag, bool own_scope_only = false) override
    {
        return m_transaction->remove(tag, own_scope_only);
    }
    void localize(Tag tag, Privacy_level level, Journal_type journal) override
    {
        m_transaction->localize(tag, level, journal);
    }
    const char* tag_to_name(Tag tag) override { return m_transaction->tag_to_name(tag); }
    Tag name_to_tag(const char* name) override { return m_transaction->name_to_tag(name); }
    unsigned int get_class_id(Tag tag) override { return m_transaction->get_class_id(tag); }
    Tag_version get_tag_version(Tag tag) override { return m_transaction->get_tag_version(tag); }
    uint32_t get_update_sequence_number() override
    {
        return m_transaction->get_update_sequence_number();
    }
    uint32_t get_tag_reference_count(Tag tag) override
    {
        return m_transaction->get_tag_reference_count(tag);
    }
    bool can_reference_tag(Tag tag, Tag referenced) override
    {
        return m_transaction->can_reference_tag(tag, referenced);
    }
    bool get_tag_is_removed(Tag tag) override { return m_transaction->get_tag_is_removed(tag); }
    Privacy_level get_tag_privacy_level(Tag tag) override
    {
        return m_transaction->get_tag_privacy_level(tag);
    }
    MATH::Wrap_counter get_id() const override { return m_transaction->get_id(); }
    Journal_list* get_journal(MATH::Wrap_counter id, uint32_t number, Journal_type mask) override
    {
        return m_transaction->get_journal(id, number, mask);
    }
    Scope* get_scope() override { return m_transaction->get_scope(); }
    Element_base* construct_empty_element(unsigned int class_id) override
    {
        return m_transaction->construct_empty_element(class_id);
    }
    DBTX::Transaction_impl* get_real_transaction() override
    {
        return m_transaction->get_real_transaction();
    }
    Tag store(Job_base* job, const char* name = nullptr, Tag assembly_tag = Tag(),
              Privacy_level privacy_level = 0, Privacy_level store_level = 255) override
    {
        return m_transaction->store(job, name, assembly_tag, privacy_level, store_level);
    }
    void store(Tag tag, Job_base* job, const char* name = nullptr, Tag assembly_tag = Tag(),
               Privacy_level privacy_level = 0, Journal_type journal = JOURNAL_NONE,
               Privacy_level store_level = 255) override
    {
        m_transaction->store(tag, job, name, assembly_tag, privacy_level, journal, store_level);
    }
    Tag store_for_reference_counting(Job_base* job, const char* name = nullptr,
                                     Tag assembly_tag = Tag(), Privacy_level privacy_level = 0,
                                     Privacy_level store_level = 255) override
    {
        return m_transaction->store_for_reference_counting(job, name, assembly_tag, privacy_level,
                                                  store_level);
    }
    void store_for_reference_counting(Tag tag, Job_base* job, const char* name = nullptr,
                                      Tag assembly_tag = Tag(), Privacy_level privacy_level = 0,
                                      Journal_type journal = JOURNAL_NONE,
                                      Privacy_level store_level = 255) override
    {
        m_transaction->store_for_reference_counting(tag, job, name, assembly_tag, privacy_level, journal,
                                           store_level);
    }
    void invalidate_job_results(Tag tag) override { m_transaction->invalidate_job_results(tag); }
    Tag store_child_tag(Tag tag, Element_base* element, const char* name, Tag assembly_tag,
                        Privacy_level privacy_level, MATH::Wrap_counter transaction_id,
                        Privacy_level store_level = 255) override
    {
        return m_transaction->store_child_tag(tag, element, name, assembly_tag, privacy_level,
                                     transaction_id, store_level);
    }
    Tag store_child_tag(Tag tag, Job_base* job, const char* name, Tag assembly_tag,
                        Privacy_level privacy_level, MATH::Wrap_counter transaction_id,
                        Privacy_level store_level = 255) override
    {
        return m_transaction->store_child_tag(tag, job, name, assembly_tag, privacy_level,
                                     transaction_id, store_level);
    }
    bool get_tag_is_job(Tag tag) override { return m_transaction->get_tag_is_job(tag); }
    void execute_fragmented(Fragmented_job* job, uint64_t count) override
    {
        m_transaction->execute_fragmented(job, count);
    }
    void cancel_fragmented_jobs() override { m_transaction->cancel_fragmented_jobs(); }
    bool get_fragmented_jobs_cancelled() override
    {
        return m_transaction->get_fragmented_jobs_cancelled();
    }
    Info* get_job(Tag tag) override { return m_transaction->get_job(tag); }
    void store_job_result(Tag tag, Element_base* element) override
    {
        m_transaction->store_job_result(tag, element);
    }
    void send_element_to_host(Tag tag, uint32_t host) override
    {
        m_transaction->send_element_to_host(tag, host);
    }

private:
    struct Cache_entry {
        Journal_type m_journal = JOURNAL_NONE;
        int32_t m_open_edits = 0;
        bool m_edited = false;
        Info* m_version = nullptr; // one pin held by the entry
    };
    void drop(Cache_entry* entry);

    Transaction* m_transaction;
    std::map<uint32_t, Cache_entry> m_cache;
};

} // namespace DB
} // namespace QV
