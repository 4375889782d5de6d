// The version record: one per stored version of an entry.
//
// A record carries the version's key (scope, transaction, version number), the element (owned;
// null while it is not in memory here), the owners keeping a copy, its pin count, name and the
// flags that transactions and garbage collection read. Records are pinned by whoever holds
// them, or held without a pin by a reader (record_hold.h); a record whose pins reach 0 is not
// freed, only garbage collection frees it, and neither a pinned nor a held one. Pins are
// also references of the cache module while it runs: a record released with memory it could
// give back joins the cache's least-recently-released order, and a flush asks its store to
// drop the element (the record stays filed and is read or computed again on the next use).
#pragma once

#include "base/math/counter/wrap_counter.h"
#include "base/stlext/pointers.h"
#include "base/thread/adaptive_mutex.h"
#include "db/core/element.h"
#include "db/core/job_base.h"
#include "db/core/types.h"
#include "sched/cache/cache.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>

namespace QV {
namespace DBTX {
class Info_container;
class Info_list;
}
namespace DB {

class Transaction;

// A record's place in the list of records of its scope, which the scope's owner keeps: a
// record is linked and unlinked without an allocation, and in constant time however many
// records the scope holds.
struct Scope_link {
    class Info* prev = nullptr;
    class Info* next = nullptr;
    // The list the record is in, null while it is in none.
    const void* list = nullptr;
};

// The key of a version within its tag's list.
class Info_base {
public:
    uint32_t m_scope_id = 0;
    MATH::Wrap_counter m_transaction_id;
    uint32_t m_version = 0;

    // -1, 0 or 1: scope id descending, then newest transaction first, then version
    // descending; the first record of a list is the newest of the innermost scope.
    static int compare(const Info_base* a, const Info_base* b)
    {
        if (a->m_scope_id != b->m_scope_id)
            return a->m_scope_id > b->m_scope_id ? -1 : 1;
        if (a->m_transaction_id != b->m_transaction_id)
            return a->m_transaction_id > b->m_transaction_id ? -1 : 1;
        if (a->m_version != b->m_version)
            return a->m_version > b->m_version ? -1 : 1;
        return 0;
    }
};

class Info;

// What a filed record asks of the store that keeps it when the cache module wants memory back.
class Info_store {
public:
    // Asked without the record's locks by a thread that holds a pin or the record's cache
    // lock, so the element cannot go meanwhile.
    virtual uint64_t get_flushable_size(Info* info) = 0;
    // Called by the cache module with the record's cache lock held: the store must not wait
    // for a lock that a thread pinning or releasing a record may hold.
    virtual uint64_t flush_for_cache(Info* info) = 0;

protected:
    ~Info_store() = default;
};

class Info : public Info_base {
public:
    static const unsigned int MAX_OWNERS = 4;

private:
    friend class DBTX::Info_container;
    friend class DBTX::Info_list;

    // What a lookup and a read of the element read lies on the record's first line, with the
    // key: among many records a read then costs one line of the record, and that line stays
    // clean in every reader's cache, as a hold writes nothing here. The record's lock and the
    // fields of its store come on the second line, the cache module's part, which pins write,
    // on the third: three lines, all of which a store writes.

    // Read with the owners on every last release of a record, to see whether it can be
    // flushed. This and the privacy level are told again by other hosts while readers here
    // hold the record, so each is read and written whole, without the record's locks.
    std::atomic<uint32_t> m_assembly_tag{0};
    STLEXT::Intrusive_ptr<Transaction> m_creator;
    std::atomic<Element_base*> m_element;
    // Owners are moved under the record's lock as copies change hands, and read without it on
    // lookups, so each is read and written whole. The first is here; the others, which only a
    // database on several hosts has, are in the rare part.
    std::atomic<uint32_t> m_first_owner{0};

public:
    Tag m_tag;

private:
    // Another host's announcement may mark a held record a job version while readers ask.
    std::atomic<bool> m_is_job{false};

public:
    // Told again by other hosts too, like the job mark, while readers here hold the record.
    std::atomic<bool> m_removal{false};
    // A version opened by an edit and not finished yet: not filed, seen by nobody.
    bool m_open_edit = false;
    bool m_known = false;
    // The element was written to the assembly's swap file at m_locator.
    bool m_swapped = false;
    std::atomic<bool> m_private_copy{false};

private:
    std::atomic<Privacy_level> m_privacy_level{0};

public:
    // Where the version's data stands once every owner of it has left (changed under
    // m_lock; read without it where tag answers are written): the sweep sees the owners gone,
    // and the lowest host looks for another host that still holds the data; when none does,
    // the data is gone and readers get no element.
    enum Owner_loss : uint8_t { OWNERS_PRESENT, OWNERS_LEFT, DATA_LOST };
    std::atomic<Owner_loss> m_owner_loss{OWNERS_PRESENT};
    // A reader logged that the data is gone: the next ones do not.
    std::atomic<bool> m_loss_reported{false};

private:
    Job_base* m_job = nullptr;

public:
    // The creating transaction, when given, is pinned and gives the transaction id; without
    // one the id is 0 until the caller sets it.
    Info(DBTX::Info_container* container, Tag tag, Transaction* creator, uint32_t scope_id,
         uint32_t version, Element_base* element);
    // The same with a creator the caller pinned for this record already: a transaction
    // storing many records pins itself once for all of them.
    struct Creator_pinned {};
    Info(DBTX::Info_container* container, Tag tag, Transaction* creator, uint32_t scope_id,
         uint32_t version, Element_base* element, Creator_pinned);
    ~Info();
    // Records come from a pool of their own, next to each other in the order they are made;
    // in a build with AddressSanitizer from the heap, where a use after release is caught.
    static void* operator new(std::size_t size);
    static void operator delete(void* record, std::size_t size);
    // Destroys the records (made by new, none of them reachable any more) and gives their
    // slots back to the pool together, in address order, instead of one at a time.
    static void destroy_many(Info* const* records, std::size_t count);
    // Asks for the lines the collector reads: the key and creator on the first, the pins.
    void prefetch() const
    {
        __builtin_prefetch(this);
        __builtin_prefetch(&m_cache);
    }
    // Takes the record out of the cache module, waiting for a flush of it that runs on
    // another thread; the element is final once it returns. Done again by the destructor
    // when not done before.
    void leave_cache()
    {
        if (get_cacheinfo())
            if (CACHE::Cache_module_impl* cache = CACHE::Cache_module_impl::s_module_ptr)
                cache->remove_element(&m_cache);
    }
    Info(const Info&) = delete;
    Info& operator=(const Info&) = delete;

    // Pins are the record's references in the cache module: one count, kept also while no
    // cache module runs.
    void pin()
    {
        if (CACHE::Cache_module_impl* cache = CACHE::Cache_module_impl::s_module_ptr)
            cache->add_ref(&m_cache);
        else
            m_cache.add_ref_quietly();
    }
    // pin for a record no other thread can reach yet, before it is filed.
    void pin_unfiled()
    {
        if (CACHE::Cache_module_impl* cache = CACHE::Cache_module_impl::s_module_ptr)
            cache->add_first_ref(&m_cache);
        else
            m_cache.add_ref_quietly();
    }
    // For a record no other thread can reach yet that is filed without a pin: the cache
    // knows it from here on, and settle_unpinned, once it is filed, leaves it as taking a pin
    // with pin_unfiled and letting go of it there would have.
    void enter_cache_unpinned()
    {
        if (CACHE::Cache_module_impl* cache = CACHE::Cache_module_impl::s_module_ptr)
            cache->register_unreferenced(&m_cache);
    }
    void settle_unpinned()
    {
        if (CACHE::Cache_module_impl* cache = CACHE::Cache_module_impl::s_module_ptr)
            cache->settle_unreferenced(&m_cache);
    }
    void unpin()
    {
        if (CACHE::Cache_module_impl* cache = CACHE::Cache_module_impl::s_module_ptr)
            cache->remove_ref(&m_cache);
        else
            m_cache.remove_ref_quietly();
    }
    // Pins without waiting for the cache, for a lookup that still holds its store's lock (a
    // flush of the record must not be waited for there); the caller announces the pin with
    // announce_pin once that lock is let go, and uses the element only after that.
    void pin_quietly() { m_cache.add_ref_quietly(); }
    void announce_pin()
    {
        if (CACHE::Cache_module_impl* cache = CACHE::Cache_module_impl::s_module_ptr)
            cache->announce_ref(&m_cache);
    }
    // Drops a pin taken with pin_quietly and never announced.
    void unpin_quietly() { m_cache.remove_ref_quietly(); }
    uint32_t get_pin_count() const { return static_cast<uint32_t>(m_cache.get_reference_count()); }
    // The cache module's view of the record: its references are the pins.
    std::int32_t get_reference_count() const { return m_cache.get_reference_count(); }
    const CACHE::Cacheinfo* get_cacheinfo() const { return m_cache.get_cacheinfo(); }

    // The cache's operations, answered by the store the record is filed in (0 before).
    uint64_t flush();
    // Asked twice by every store (as it is registered and as it settles), so without a call
    // of its own.
    uint64_t get_flushable_size() const
    {
        return m_store ? m_store->get_flushable_size(const_cast<Info*>(this)) : 0;
    }
    // Set when the record is filed, before any other thread can reach it.
    void set_store(Info_store* store) { m_store = store; }

    Tag get_tag() const { return m_tag; }
    // Nothing orders other fields by these: a reader needs only the value, whole.
    uint32_t get_assembly_tag() const { return m_assembly_tag.load(std::memory_order_relaxed); }
    void set_assembly_tag(uint32_t tag) { m_assembly_tag.store(tag, std::memory_order_relaxed); }
    Privacy_level get_privacy_level() const
    {
        return m_privacy_level.load(std::memory_order_relaxed);
    }
    void set_privacy_level(Privacy_level level)
    {
        m_privacy_level.store(level, std::memory_order_relaxed);
    }
    Tag_version get_tag_version() const
    {
        return Tag_version(m_tag, m_transaction_id.get_uint(), m_version);
    }
    DBTX::Info_container* get_container() const { return m_container; }

    // The element, null while it is not in memory here. Set once it arrives; readers holding
    // a pin may use it without the record lock.
    Element_base* get_element() const { return m_element.load(std::memory_order_acquire); }
    // Sets the element when none is present and answers true; else leaves it and answers false.
    bool set_element(Element_base* element);
    // Takes the element out (the caller owns it); used to replace an element in place.
    Element_base* take_element() { return m_element.exchange(nullptr); }

    // A job version holds its job (owned) and, once executed, its result as the element.
    bool is_job() const { return m_is_job.load(std::memory_order_relaxed); }
    Job_base* get_job() const { return m_job; }
    // Makes the record a job version owning job; set before the record is filed.
    void set_job(Job_base* job)
    {
        m_job = job;
        m_is_job.store(true, std::memory_order_relaxed);
    }
    // A job version whose job is elsewhere: another host announced it.
    void mark_job() { m_is_job.store(true, std::memory_order_relaxed); }
    // Takes the job out (the caller owns it); the record stays a job version.
    Job_base* take_job()
    {
        Job_base* job = m_job;
        m_job = nullptr;
        return job;
    }

    const char* get_name() const
    {
        const Rare* rare = get_rare();
        return rare && rare->name ? rare->name->c_str() : nullptr;
    }
    void set_name(const char* name) { make_rare().name.reset(new std::string(name)); }
    void clear_name()
    {
        if (Rare* rare = get_rare())
            rare->name.reset();
    }

    // The tags the version's element refers to.
    const std::set<Tag>& get_references() const;
    // Whether it refers to any, asked without a call: most elements refer to none.
    bool has_references() const
    {
        const Rare* rare = get_rare();
        return rare && rare->references && !rare->references->empty();
    }
    // False when the tag was one of them already.
    bool add_reference(Tag tag);
    void set_references(std::set<Tag> references);
    // Adds the tags the element names.
    void add_references_of(const Element_base& element);

    // Owners: host ids filled from the front, 0 for an empty slot.
    using Owner_ids = std::array<uint32_t, MAX_OWNERS>;
    // The first slot, where a new version's storing host goes and which most lookups find
    // their host in, is looked at without a call.
    bool add_owner(uint32_t host)
    {
        if (host != 0 && !get_rare() && m_first_owner.load(std::memory_order_relaxed) == 0) {
            m_first_owner.store(host, std::memory_order_relaxed);
            return true;
        }
        return add_later_owner(host);
    }
    bool remove_owner(uint32_t host);
    bool is_owner(uint32_t host) const
    {
        return host != 0 &&
               (m_first_owner.load(std::memory_order_relaxed) == host || is_later_owner(host));
    }
    unsigned int get_nr_of_owners() const;
    uint32_t get_first_owner() const { return m_first_owner.load(std::memory_order_relaxed); }
    // A copy: without the record's lock, one taken while a copy changes hands.
    Owner_ids get_owners() const
    {
        Owner_ids ids;
        for (unsigned int i = 0; i < MAX_OWNERS; ++i)
            ids[i] = get_owner(i);
        return ids;
    }

    // The transaction that made the version (pinned by the record), null when there is none.
    Transaction* get_creator() const { return m_creator.get(); }
    // Drops the record's pin on its creating transaction.
    void drop_creator();

    // Guards the element's arrival and the waiters for it. Held for a few instructions: one
    // int, where a standard mutex's forty bytes made the record a line longer.
    THREAD::Adaptive_mutex m_lock;
    // Raised (under m_lock) when a job's result that readers wait for will not come, so that
    // they ask the scheduler again instead of waiting for ever.
    uint32_t m_result_epoch = 0;

private:
    Info_store* m_store = nullptr;

public:
    int64_t m_locator = -1;
    Scope_link m_scope_link;

private:
    // The record's references in the cache module, after the lines readers read.
    class Cache_entry final : public CACHE::Cacheable {
    public:
        explicit Cache_entry(Info* record) : m_record(record) {}
        uint64_t flush() override { return m_record->flush(); }
        uint64_t get_flushable_size() const override { return m_record->get_flushable_size(); }
        using Cacheable::add_ref_quietly;
        using Cacheable::remove_ref_quietly;

    private:
        Info* const m_record;
    };

    DBTX::Info_container* m_container;
    // What few versions have: owners on other hosts, a name, tags the element refers to. Kept
    // apart, they leave the record three lines; made at the first need and kept until the
    // record goes, so that a reader without the record's lock may read the owners there.
    struct Rare {
        std::atomic<uint32_t> owners[MAX_OWNERS - 1] = {{0}, {0}, {0}};
        std::unique_ptr<std::string> name;
        std::unique_ptr<std::set<Tag>> references;
    };
    Rare* get_rare() const { return m_rare.load(std::memory_order_acquire); }
    Rare& make_rare();
    // Owner slot `index`, 0 when empty.
    uint32_t get_owner(unsigned int index) const;
    void set_owner(unsigned int index, uint32_t host);
    // add_owner and is_owner past the first slot.
    bool add_later_owner(uint32_t host);
    bool is_later_owner(uint32_t host) const;
    std::atomic<Rare*> m_rare{nullptr};
    Cache_entry m_cache{this};
};

// One pin of a record, dropped when the holder goes; a pin taken elsewhere is adopted with the
// pointer's constructor and handed back with release().
typedef STLEXT::Intrusive_ptr<Info> Info_ptr;

} // namespace DB
} // namespace QV
