// A transaction for a walk that reads the same tags again and again: one pinned version per
// tag is kept, and edits stay open until the cache is flushed, so that repeated reads and
// edits of a tag reach the wrapped transaction once. Belongs to one thread; it neither
// commits nor aborts the wrapped transaction. The destructor flushes.
#pragma once

#include "db/jobtx/forwarding_transaction.h"

#include <map>

namespace QV {
namespace DB {

class Caching_transaction : public Forwarding_transaction {
public:
    explicit Caching_transaction(Transaction* transaction) : Forwarding_transaction(transaction) {}
    ~Caching_transaction() override { flush_cache(); }

    // Finishes every cached edit in ascending tag order, then drops every entry.
    void flush_cache();
    size_t get_nr_of_entries() const { return m_cache.size(); }

    Info* get_element(Tag tag, bool wait) override;
    Info* edit_element(Tag tag) override;
    void finish_edit(Info* info, Journal_type journal) override;
    using Forwarding_transaction::store;
    void store(Tag tag, Element_base* element, const char* name = nullptr,
               Tag assembly_tag = Tag(), Privacy_level privacy_level = 0,
               Journal_type journal = JOURNAL_NONE, Privacy_level store_level = 255) override;
    void advise(Tag tag) override
    {
        flush_cache();
        m_wrapped->advise(tag);
    }
    // store_deferred and overwrite_element are not handed on: they keep Transaction's
    // defaults.

private:
    struct Cache_entry {
        Journal_type m_journal = JOURNAL_NONE;
        int32_t m_open_edits = 0;
        bool m_edited = false;
        Info_ptr m_version; // one pin held by the entry
    };
    void drop(Cache_entry* entry);

    std::map<uint32_t, Cache_entry> m_cache;
};

} // namespace DB
} // namespace QV
