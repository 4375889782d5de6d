// The unit of database work. A transaction belongs to one scope, has an id handed out in
// creation order and sees a snapshot: the versions of every transaction that committed before
// it was created, plus its own changes. Every change adds a version record; nothing stored is
// overwritten.
//
// Every version record an operation returns carries one pin for the caller: a read handle
// unpins it, an edit handle gives it to finish_edit, which takes the pin over.
#pragma once

#include "base/math/counter/wrap_counter.h"
#include "base/stlext/pointers.h"
#include "db/core/element.h"
#include "db/core/info.h"
#include "db/core/job_base.h"
#include "db/core/record_hold.h"
#include "db/core/types.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

namespace QV {
namespace DBTX {
class Transaction_impl;
}
namespace DB {

class Fragmented_job;
class Scope;

typedef std::vector<std::pair<Tag, Journal_type>> Journal_list;

class Transaction : private STLEXT::Non_copyable {
public:
    virtual void pin() = 0;
    // Drops one reference; the last one destroys the transaction.
    virtual void unpin() = 0;
    // False when the transaction was already aborted.
    virtual bool commit() = 0;
    virtual void abort() = 0;
    virtual bool is_open() const = 0;

    virtual Tag reserve_tag() = 0;
    // Stores element under a new tag (the database owns it from now on).
    virtual Tag store(Element_base* element, const char* name = nullptr,
                      Tag assembly_tag = Tag(), Privacy_level privacy_level = 0,
                      Privacy_level store_level = 255) = 0;
    // Stores count elements under new tags, written to tags, as count calls of store(element)
    // would; an implementation may prepare every element for storing before it files the
    // first, and take its locks once for all of them.
    virtual void store_many(Element_base* const* elements, size_t count, Tag* tags)
    {
        for (size_t i = 0; i < count; ++i)
            tags[i] = store(elements[i]);
    }
    // Stores a new version of tag.
    virtual void store(Tag tag, Element_base* element, const char* name = nullptr,
                       Tag assembly_tag = Tag(), Privacy_level privacy_level = 0,
                       Journal_type journal = JOURNAL_NONE, Privacy_level store_level = 255) = 0;
    // A version that is removed at once: it lives while other versions refer to it.
    virtual Tag store_for_reference_counting(Element_base* element, const char* name = nullptr,
                                             Tag assembly_tag = Tag(),
                                             Privacy_level privacy_level = 0,
                                             Privacy_level store_level = 255) = 0;
    virtual void store_for_reference_counting(Tag tag, Element_base* element,
                                              const char* name = nullptr,
                                              Tag assembly_tag = Tag(),
                                              Privacy_level privacy_level = 0,
                                              Journal_type journal = JOURNAL_NONE,
                                              Privacy_level store_level = 255) = 0;
    // Jobs: stored like elements; the first read of the tag executes the job and keeps its
    // result as the version's element.
    virtual Tag store(Job_base* job, const char* name = nullptr, Tag assembly_tag = Tag(),
                      Privacy_level privacy_level = 0, Privacy_level store_level = 255) = 0;
    virtual void store(Tag tag, Job_base* job, const char* name = nullptr,
                       Tag assembly_tag = Tag(), Privacy_level privacy_level = 0,
                       Journal_type journal = JOURNAL_NONE, Privacy_level store_level = 255) = 0;
    virtual Tag store_for_reference_counting(Job_base* job, const char* name = nullptr,
                                             Tag assembly_tag = Tag(),
                                             Privacy_level privacy_level = 0,
                                             Privacy_level store_level = 255) = 0;
    virtual void store_for_reference_counting(Tag tag, Job_base* job,
                                              const char* name = nullptr,
                                              Tag assembly_tag = Tag(),
                                              Privacy_level privacy_level = 0,
                                              Journal_type journal = JOURNAL_NONE,
                                              Privacy_level store_level = 255) = 0;
    // Stores a fresh copy of the visible job, so that the next read executes it again.
    virtual void invalidate_job_results(Tag tag) = 0;
    // A store made by a job executing for a transaction: the version refers to no transaction
    // and carries transaction_id (the job's creation transaction), so everybody who sees the
    // job sees it. A new tag when tag is 0; answers the tag.
    virtual Tag store_child_tag(Tag tag, Element_base* element, const char* name,
                                Tag assembly_tag, Privacy_level privacy_level,
                                MATH::Wrap_counter transaction_id,
                                Privacy_level store_level = 255) = 0;
    virtual Tag store_child_tag(Tag tag, Job_base* job, const char* name, Tag assembly_tag,
                                Privacy_level privacy_level, MATH::Wrap_counter transaction_id,
                                Privacy_level store_level = 255) = 0;
    // Stores a removal; with own_scope_only only when the visible version is in this
    // transaction's scope. True when a removal was stored.
    virtual bool remove(Tag tag, bool own_scope_only = false) = 0;
    // Prefetch hint.
    virtual void advise(Tag tag) = 0;
    // Stores a copy of the visible version at another privacy level.
    virtual void localize(Tag tag, Privacy_level privacy_level, Journal_type journal) = 0;

    virtual const char* tag_to_name(Tag tag) = 0;
    virtual Tag name_to_tag(const char* name) = 0;
    virtual unsigned int get_class_id(Tag tag) = 0;
    virtual Tag_version get_tag_version(Tag tag) = 0;
    virtual uint32_t get_update_sequence_number() = 0;
    virtual uint32_t get_tag_reference_count(Tag tag) = 0;
    virtual bool can_reference_tag(Tag tag, Tag referenced_tag) = 0;
    virtual bool get_tag_is_removed(Tag tag) = 0;
    virtual bool get_tag_is_job(Tag tag) = 0;
    virtual Privacy_level get_tag_privacy_level(Tag tag) = 0;
    virtual MATH::Wrap_counter get_id() const = 0;
    // The changes since (start id, start number) that share a bit with mask, owned by the
    // caller; null when the journal no longer reaches back that far.
    virtual Journal_list* get_journal(MATH::Wrap_counter start_id, uint32_t start_number,
                                      Journal_type mask) = 0;

    // Runs every fragment of job and returns when all ran.
    virtual void execute_fragmented(Fragmented_job* job, uint64_t count) = 0;
    // Fragments not started yet are skipped and running jobs read empty elements.
    virtual void cancel_fragmented_jobs() = 0;
    virtual bool get_fragmented_jobs_cancelled() = 0;

    // A version whose element is read later from locator; every transaction sees it.
    virtual Tag store_deferred(const char* name, Tag assembly_tag, Privacy_level privacy_level,
                               int64_t locator, const std::set<Tag>* references)
    {
        (void)name;
        (void)assembly_tag;
        (void)privacy_level;
        (void)locator;
        (void)references;
        return Tag();
    }
    // Gives the visible version its element in place.
    virtual void overwrite_element(Tag tag, Element_base* element)
    {
        (void)tag;
        (void)element;
    }
    virtual Scope* get_scope() = 0;
    // The job's version record, pinned (a transaction's own copy of a job that is not
    // shared); null when the tag names no visible version.
    virtual Info* get_job(Tag tag) = 0;
    // Gives the visible version its result element (destroyed when there is none).
    virtual void store_job_result(Tag tag, Element_base* element) = 0;
    virtual void send_element_to_host(Tag tag, uint32_t host) = 0;

    // A new version for editing, pinned; null when the transaction is no longer open.
    virtual Info* edit_element(Tag tag) = 0;
    // Publishes an edit opened by edit_element; takes the record's pin over.
    virtual void finish_edit(Info* info, Journal_type journal) = 0;
    // The visible version, pinned; null when the transaction cannot provide it.
    virtual Info* get_element(Tag tag, bool wait) = 0;
    // The same for a reader: when the version's element is here already and the calling
    // thread has a slot free, the version is held by hold instead of pinned (hold says which).
    virtual Info* read_element(Tag tag, bool wait, Record_hold* hold)
    {
        (void)hold;
        return get_element(tag, wait);
    }
    // A new default element of class_id owned by the caller, or null for an unknown class.
    virtual Element_base* construct_empty_element(unsigned int class_id) = 0;
    virtual DBTX::Transaction_impl* get_real_transaction() = 0;

protected:
    virtual ~Transaction() {}
};

} // namespace DB
} // namespace QV

#include "db/core/access.h"
