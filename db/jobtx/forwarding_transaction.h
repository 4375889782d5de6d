// A transaction that hands every operation to another one: the base of the wrappers that
// change only a few operations. A wrapper lives as long as whoever made it: pin and unpin do
// nothing, and it neither commits nor aborts the wrapped transaction.
//
// store_deferred and overwrite_element are not handed on here: they keep Transaction's
// defaults (nothing stored, nothing overwritten) unless a wrapper forwards them itself.
#pragma once

#include "db/core/transaction.h"

namespace QV {
namespace DB {

// Calls land on the wrapped object's own virtual methods and do not come back through the wrapper.
// A store without a tag, for instance, does not pass through a derived class's override of the
// store that takes one, even if the wrapped transaction uses its own tagged store internally. A
// wrapper that must see an operation has to override each overload that performs it.
class Forwarding_transaction : public Transaction {
public:
    // The pointer is neither pinned nor checked: it must not be null, and the wrapped transaction
    // must outlive the wrapper, including any work a derived destructor still does, such as the
    // flush in Caching_transaction.
    explicit Forwarding_transaction(Transaction* wrapped) : m_wrapped(wrapped) {}

    void pin() override {}
    void unpin() override {}
    // The false is fixed and says nothing about the wrapped transaction, which its owner must
    // commit directly, after a wrapper that holds work back has handed it on.
    bool commit() override { return false; }
    void abort() override {}
    // Follows the wrapped transaction, so calling commit() or abort() on the wrapper does not
    // change the answer.
    bool is_open() const override { return m_wrapped->is_open(); }

    Tag reserve_tag() override { return m_wrapped->reserve_tag(); }
    // Default arguments come from the static type at the call, so they are repeated here and then
    // passed on explicitly; the wrapped transaction's own defaults play no part. Both levels have
    // the same type, so swapping them would still compile.
    Tag store(Element_base* element, const char* name = nullptr, Tag assembly_tag = Tag(),
              Privacy_level privacy_level = 0, Privacy_level store_level = 255) override
    {
        return m_wrapped->store(element, name, assembly_tag, privacy_level, store_level);
    }
    // Overriding one store in a derived class hides the other overloads by name, which is why
    // Caching_transaction needs its using declaration.
    void store(Tag tag, Element_base* element, const char* name = nullptr,
               Tag assembly_tag = Tag(), Privacy_level privacy_level = 0,
               Journal_type journal = JOURNAL_NONE, Privacy_level store_level = 255) override
    {
        m_wrapped->store(tag, element, name, assembly_tag, privacy_level, journal, store_level);
    }
    Tag store_for_reference_counting(Element_base* element, const char* name = nullptr,
                                     Tag assembly_tag = Tag(), Privacy_level privacy_level = 0,
                                     Privacy_level store_level = 255) override
    {
        return m_wrapped->store_for_reference_counting(element, name, assembly_tag,
                                                       privacy_level, store_level);
    }
    void store_for_reference_counting(Tag tag, Element_base* element,
                                      const char* name = nullptr, Tag assembly_tag = Tag(),
                                      Privacy_level privacy_level = 0,
                                      Journal_type journal = JOURNAL_NONE,
                                      Privacy_level store_level = 255) override
    {
        m_wrapped->store_for_reference_counting(tag, element, name, assembly_tag, privacy_level,
                                                journal, store_level);
    }
    // The job forms are separate virtual methods: overriding the element form leaves them going
    // straight through.
    Tag store(Job_base* job, const char* name = nullptr, Tag assembly_tag = Tag(),
              Privacy_level privacy_level = 0, Privacy_level store_level = 255) override
    {
        return m_wrapped->store(job, name, assembly_tag, privacy_level, store_level);
    }
    void store(Tag tag, Job_base* job, const char* name = nullptr, Tag assembly_tag = Tag(),
               Privacy_level privacy_level = 0, Journal_type journal = JOURNAL_NONE,
               Privacy_level store_level = 255) override
    {
        m_wrapped->store(tag, job, name, assembly_tag, privacy_level, journal, store_level);
    }
    Tag store_for_reference_counting(Job_base* job, const char* name = nullptr,
                                     Tag assembly_tag = Tag(), Privacy_level privacy_level = 0,
                                     Privacy_level store_level = 255) override
    {
        return m_wrapped->store_for_reference_counting(job, name, assembly_tag, privacy_level,
                                                       store_level);
    }
    void store_for_reference_counting(Tag tag, Job_base* job, const char* name = nullptr,
                                      Tag assembly_tag = Tag(), Privacy_level privacy_level = 0,
                                      Journal_type journal = JOURNAL_NONE,
                                      Privacy_level store_level = 255) override
    {
        m_wrapped->store_for_reference_counting(tag, job, name, assembly_tag, privacy_level,
                                                journal, store_level);
    }
    void invalidate_job_results(Tag tag) override { m_wrapped->invalidate_job_results(tag); }
    // The transaction id goes on unchanged. It agrees with what get_id() reports, because a
    // wrapper has no id of its own.
    Tag store_child_tag(Tag tag, Element_base* element, const char* name, Tag assembly_tag,
                        Privacy_level privacy_level, MATH::Wrap_counter transaction_id,
                        Privacy_level store_level = 255) override
    {
        return m_wrapped->store_child_tag(tag, element, name, assembly_tag, privacy_level,
                                          transaction_id, store_level);
    }
    Tag store_child_tag(Tag tag, Job_base* job, const char* name, Tag assembly_tag,
                        Privacy_level privacy_level, MATH::Wrap_counter transaction_id,
                        Privacy_level store_level = 255) override
    {
        return m_wrapped->store_child_tag(tag, job, name, assembly_tag, privacy_level,
                                          transaction_id, store_level);
    }
    bool remove(Tag tag, bool own_scope_only = false) override
    {
        return m_wrapped->remove(tag, own_scope_only);
    }
    void advise(Tag tag) override { m_wrapped->advise(tag); }
    void localize(Tag tag, Privacy_level level, Journal_type journal) override
    {
        m_wrapped->localize(tag, level, journal);
    }

    // Nothing is copied here, so how long the string stays valid depends on the wrapped
    // transaction.
    const char* tag_to_name(Tag tag) override { return m_wrapped->tag_to_name(tag); }
    Tag name_to_tag(const char* name) override { return m_wrapped->name_to_tag(name); }
    unsigned int get_class_id(Tag tag) override { return m_wrapped->get_class_id(tag); }
    Tag_version get_tag_version(Tag tag) override { return m_wrapped->get_tag_version(tag); }
    uint32_t get_update_sequence_number() override
    {
        return m_wrapped->get_update_sequence_number();
    }
    uint32_t get_tag_reference_count(Tag tag) override
    {
        return m_wrapped->get_tag_reference_count(tag);
    }
    bool can_reference_tag(Tag tag, Tag referenced) override
    {
        return m_wrapped->can_reference_tag(tag, referenced);
    }
    bool get_tag_is_removed(Tag tag) override { return m_wrapped->get_tag_is_removed(tag); }
    bool get_tag_is_job(Tag tag) override { return m_wrapped->get_tag_is_job(tag); }
    Privacy_level get_tag_privacy_level(Tag tag) override
    {
        return m_wrapped->get_tag_privacy_level(tag);
    }
    // Work started through the wrapper or directly on the wrapped transaction carries the same id.
    MATH::Wrap_counter get_id() const override { return m_wrapped->get_id(); }
    Journal_list* get_journal(MATH::Wrap_counter id, uint32_t number, Journal_type mask) override
    {
        return m_wrapped->get_journal(id, number, mask);
    }

    // The wrapper does not put itself forward as the transaction the fragments receive; that
    // choice lies with the wrapped one.
    void execute_fragmented(Fragmented_job* job, uint64_t count) override
    {
        m_wrapped->execute_fragmented(job, count);
    }
    // The wrapper keeps no list of jobs it passed on, so this cannot be limited to those.
    void cancel_fragmented_jobs() override { m_wrapped->cancel_fragmented_jobs(); }
    bool get_fragmented_jobs_cancelled() override
    {
        return m_wrapped->get_fragmented_jobs_cancelled();
    }

    Scope* get_scope() override { return m_wrapped->get_scope(); }
    Info* get_job(Tag tag) override { return m_wrapped->get_job(tag); }
    void store_job_result(Tag tag, Element_base* element) override
    {
        m_wrapped->store_job_result(tag, element);
    }
    void send_element_to_host(Tag tag, uint32_t host) override
    {
        m_wrapped->send_element_to_host(tag, host);
    }

    // Pairs with finish_edit: a wrapper that keeps edits open, as Caching_transaction does, must
    // override both so that each real edit is finished once.
    Info* edit_element(Tag tag) override { return m_wrapped->edit_element(tag); }
    void finish_edit(Info* info, Journal_type journal) override
    {
        m_wrapped->finish_edit(info, journal);
    }
    // The pin that comes with the result passes to the caller; none is added here, so the count
    // stays balanced.
    Info* get_element(Tag tag, bool wait) override { return m_wrapped->get_element(tag, wait); }
    Element_base* construct_empty_element(unsigned int class_id) override
    {
        return m_wrapped->construct_empty_element(class_id);
    }
    // With wrappers stacked, the call travels down through each of them. Work done on the result
    // bypasses their overrides.
    DBTX::Transaction_impl* get_real_transaction() override
    {
        return m_wrapped->get_real_transaction();
    }

protected:
    // Protected, so a wrapper cannot be deleted through this type. Derived destructors run first,
    // while m_wrapped can still be used.
    ~Forwarding_transaction() override {}

    // Fixed for the wrapper's lifetime and not owned. Derived classes call it directly to reach
    // the wrapped transaction without re-entering their own overrides.
    Transaction* const m_wrapped;
};

} // namespace DB
} // namespace QV
