// The database's one store of version lists and names.
//
// A tag's list is found through a three-level page table; the version a transaction sees is
// picked by walking its scope chain; names resolve through their own lists; garbage
// collection works through the tags marked by every change; readers wait here for elements
// that are not present yet.
#pragma once

#include "base/math/counter/wrap_counter.h"
#include "base/thread/thread.h"
#include "db/core/database.h"
#include "db/core/info.h"
#include "db/core/record_hold.h"
#include "db/tx/reader_lock.h"
#include "db/tx/tag_bits.h"
#include "db/tx/version_set.h"

#include <atomic>
#include <functional>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

namespace QV {
namespace SERIAL {
class Deserialization_manager;
}
namespace SCHED {
class IScheduler;
}
namespace DBTX {

class Net_link;
class Scope_impl;
class Scope_manager;
class Transaction_manager;


// All versions of one tag on this host.
class Info_list final {
public:
    explicit Info_list(DB::Tag tag) : m_tag(tag) {}
    ~Info_list();
    Info_list(const Info_list&) = delete;
    Info_list& operator=(const Info_list&) = delete;
    // Lists come from a pool of their own, each on one cache line: from the heap, a list made
    // by the storing thread and freed by the collector cost both threads the heap's locks.
    static void* operator new(std::size_t size);
    static void operator delete(void* list, std::size_t size);
    // Destroys the lists (empty them first) and gives their slots back together.
    static void destroy_many(std::vector<std::unique_ptr<Info_list>>* lists);

    DB::Tag get_tag() const { return m_tag; }
    size_t count() const { return m_versions.size(); }
    const Version_set& versions() const { return m_versions; }
    // False (nothing inserted) when a record with an equal key is present.
    bool store_info(DB::Info* info) { return m_versions.insert(info).second; }
    DB::Info* lookup_info_exact(uint32_t scope_id, MATH::Wrap_counter transaction_id,
                                uint32_t version);
    // The version a reader of scope with id reader sees, or null; not pinned. Every version,
    // also the only one of its tag, must pass the scope and visibility rules.
    DB::Info* lookup_info(Scope_impl* scope, MATH::Wrap_counter reader);
    // The same for a list whose one version is info, without reading the list.
    static DB::Info* lookup_only_info(DB::Info* info, Scope_impl* scope,
                                      MATH::Wrap_counter reader);

    uint64_t m_reference_count = 1;
    bool m_complete = false;
    bool m_removed = false;

private:
    friend class Info_container;

    DB::Tag m_tag;
    Version_set m_versions;
};

// Whether a reader with id reader sees the version of info.
bool is_visible_to(const DB::Info* info, MATH::Wrap_counter reader);

// What another host tells of a version besides its key.
struct Announced_version {
    bool removal = false;
    bool job = false;
    DB::Privacy_level privacy_level = 0;
    uint32_t assembly_tag = 0;
};

class Info_container final : public DB::Info_store {
public:
    Info_container(Transaction_manager* transactions, Net_link* net,
                   SERIAL::Deserialization_manager* deserializer, Scope_manager* scopes);
    ~Info_container();

    // Files a new version (named before anybody can see it): the tag's list is made when
    // missing, the record joins its scope,
    // its references are counted, the tag is marked for collection and listeners are told.
    // False when a record with the same key is filed already: then nothing is done and the
    // caller keeps the record.
    // A record stored in a scope its caller holds pinned (own_scope, the record's scope) joins
    // it under this container's lock alone.
    bool store_info(DB::Tag tag, DB::Info* info, bool known, const char* name = nullptr,
                    Scope_impl* own_scope = nullptr);
    // store_info(tags[i], records[i], true, nullptr, own_scope) for each record, under one
    // hold of the lock and of the scopes' lock; filed[i] says whether records[i] was filed.
    // Records without a name only. Listeners hear of the records once all are filed.
    void store_infos(const DB::Tag* tags, DB::Info* const* records, size_t count, bool* filed,
                     Scope_impl* own_scope = nullptr);
    // The version the reader sees, pinned, or null. Given a hold, a version whose element is
    // here and that the cache would never flush is held by it instead of pinned.
    DB::Info* lookup_info(DB::Tag tag, Scope_impl* scope, MATH::Wrap_counter reader,
                          DB::Record_hold* hold = nullptr);
    DB::Info* lookup_info_exact(DB::Tag tag, uint32_t scope_id, MATH::Wrap_counter id,
                                uint32_t version);
    // The exact version record, pinned for the caller; one without element is made and filed
    // when this host has none yet, for the creating transaction when it is known here (else
    // under its id alone). With known set the record, and so its tag's list, counts as known.
    // What announced tells of it is set under the lock lookups take, and on a new record
    // before any reader can find it: a version filed as a removal never shows as one that is
    // not, and a lookup never reads the mark while it is written.
    DB::Info* get_info_exact(DB::Tag tag, uint32_t scope_id, MATH::Wrap_counter id,
                             uint32_t version, DB::Transaction* creator, bool known,
                             const Announced_version* announced = nullptr);
    // Adds tags another host reported to the record's references; only those it did not
    // hold yet are counted, so a report that arrives twice counts once.
    void add_received_references(DB::Info* info, const std::vector<uint32_t>& tags);
    // Attaches a name to a record filed without one.
    void attach_name(DB::Info* info, const char* name);
    // The tag the name designates for the reader, 0 when none.
    DB::Tag lookup_named_tag(const char* name, Scope_impl* scope, MATH::Wrap_counter reader);
    // The smallest name greater than name in strcmp order; empty when none.
    std::string get_next_name(const char* name);

    uint32_t get_tag_reference_count(DB::Tag tag);
    bool get_tag_is_removed(DB::Tag tag);
    // Number of version records of tag on this host.
    size_t get_nr_of_versions(DB::Tag tag);

    // Elements arriving and readers waiting for them.
    // Gives the record its element and wakes its readers; a second element is destroyed.
    void store_element(DB::Info* info, DB::Element_base* element);
    // What a reader saw before it asked another host for an element: the wait that follows
    // ends early when where the element can come from may have changed since.
    struct Element_wait_mark {
        uint32_t epoch;
        uint64_t host_changes;
    };
    Element_wait_mark mark_element_wait(DB::Info* info);
    // Blocks until the record has its element (true), or until its owners changed or a host
    // left or came back after mark was taken (false: ask again).
    bool wait_for_element(DB::Info* info, const Element_wait_mark& mark);
    // A host left or came back: every reader waiting for an element asks again, as the host
    // it asked may be the one that went, and one that found its owner gone asked nobody and
    // would wait for an owner change that the owner's return cancels.
    void hosts_changed();
    // Readers waiting for an element or a job's result.
    size_t get_nr_of_element_waits();
    // A job version's result: the epoch to pass to wait_for_result, read before asking the
    // scheduler.
    uint32_t get_result_epoch(DB::Info* info);
    // Blocks until the record has its element (true) or the result it waited for was given
    // up since epoch (false: ask again).
    bool wait_for_result(DB::Info* info, uint32_t epoch);
    // The result readers wait for will not come: they are woken to ask again.
    void abandon_result(DB::Info* info);

    // Jobs: where their results come from, and dropping a result so the job runs again.
    // Returns once no collection step or flush still uses the scheduler set before.
    void set_job_scheduler(SCHED::IScheduler* scheduler)
    {
        std::unique_lock<std::shared_mutex> hold(m_scheduler_lock);
        m_scheduler.store(scheduler);
    }
    SCHED::IScheduler* get_job_scheduler() const { return m_scheduler.load(); }
    // What flushing the record would free: 0 for a job whose result must stay, for an
    // element that is not here, and for this host's own copy of an element that cannot be
    // written to a swap file. Reads no lock: what it reads is fixed once the record is filed,
    // but the element, which the caller's pin or cache lock keeps.
    uint64_t get_flushable_size(DB::Info* info) override;
    // Frees the element of a record nobody holds: a job's result (the scheduler is told, so
    // the next read executes the job again), an element of this host written to the swap
    // file first, any other host's element dropped. Answers the size freed, 0 for nothing.
    uint64_t flush(DB::Info* info);
    // The same for the cache module, which holds the record's cache lock: a record whose
    // locks are busy is passed over instead of waited for, and the scheduler is told once
    // the cache has let go of the record.
    uint64_t flush_for_cache(DB::Info* info) override;
    // Reads a swapped element back; false when it cannot be.
    bool load_element(DB::Info* info);
    void set_assembly_manager(DB::Assembly_manager_interface* manager)
    {
        m_assembly_manager.store(manager);
    }
    DB::Assembly_manager_interface* get_assembly_manager() const
    {
        return m_assembly_manager.load();
    }

    void register_tag_listener(DB::ITag_listener* listener);
    void unregister_tag_listener(DB::ITag_listener* listener);
    void register_element_listener(DB::IElement_listener* listener);
    void unregister_element_listener(DB::IElement_listener* listener);

    // Garbage collection.
    void mark_for_garbage_collection(DB::Tag tag);
    // One collection step; answers the delay in seconds until the next one.
    double garbage_collection_step();
    size_t get_nr_of_pending_tags();

    // The smallest tag at or above from that has versions here, 0 when none; walking with
    // get_next_tag(Tag(t + 1)) lists every tag in order.
    DB::Tag get_next_tag(DB::Tag from);
    // Writes the tag's versions, first to last, to standard error.
    void dump_info_list(DB::Tag tag);

    size_t get_nr_of_tags();
    size_t get_nr_of_names();

    // Read-only walks for the administration pages, each under the container's lock shared
    // with other readers; a visit returns false to stop the walk.
    // The version lists from the tag from on, in tag order.
    void visit_lists(DB::Tag from, const std::function<bool(const Info_list&)>& visit);
    // The tag's list, null when it has none.
    void visit_list(DB::Tag tag, const std::function<void(const Info_list*)>& visit);
    // The names after `after` (all names for an empty text) in strcmp order.
    void visit_names(const std::string& after,
                     const std::function<bool(const std::string&, const Version_set&)>& visit);
    // The versions of one name, null when it has none.
    void visit_name(const std::string& name, const std::function<void(const Version_set*)>& visit);
    // The tags waiting for garbage collection, in ascending order.
    std::vector<DB::Tag> get_pending_tags();
    // The records readers wait on for their elements.
    void visit_element_waits(const std::function<void(const DB::Info&)>& visit);
    uint32_t get_nr_of_cached_elements() const
    {
        // The other count first: an element it has seen go was counted in before, and is in
        // the filed count read after it.
        const uint32_t other = m_cached_elements.load();
        return other + m_filed_elements.load();
    }
    SERIAL::Deserialization_manager* get_deserializer() const { return m_deserializer; }

    static const size_t GC_TAGS_PER_STEP = 100;
    // Tags a step tidies before it lets a waiting store or lookup in.
    static const size_t GC_TAGS_BEFORE_GIVING_WAY = 64;

private:
    // With the single version, the element it had when filed, on the same line: a lookup
    // fetches the record and the element at once instead of one after the other.
    //
    // When everything a held read depends on is settled for the version (no creator left to
    // ask, not a removal, not a job, this host an owner, no assembly to swap it to), the
    // slot also keeps its key and its element's class: a lookup without a network then
    // reads this line alone and hands the element over with the hold, not the record's line,
    // which among many records is a miss of its own after this one. The element is then
    // more than a hint: a flush clears it here before it takes the element out of the
    // record, so a reader that sees it still here after its hold was seen is safe, as one
    // that reads the record's own pointer is. Only the element changes under the lock
    // shared; the rest is written with the lock alone.
    struct Only_slot {
        DB::Info* info = nullptr;
        std::atomic<DB::Element_base*> element{nullptr};
        uint32_t scope_id = 0;
        uint32_t transaction_id = 0;
        // The element's class id when the element is of it (is_type_of says so), else 0.
        uint32_t class_id = 0;
        bool settled = false;
    };
    struct Minor_page {
        std::unique_ptr<Info_list> lists[1024];
        // The version of a list that holds exactly one, else null: most tags have one
        // version, and a lookup of it then reads neither the list nor its set, which in a
        // large database are two cache misses of their own.
        Only_slot only[1024];
        // Lists in the page: the page goes with its last one, so that tags used once and
        // collected leave no page behind, and the next tags' page is made in memory the heap
        // has at hand instead of in pages it must map and fault in.
        uint32_t nr_of_lists = 0;
    };
    struct Major_page {
        std::unique_ptr<Minor_page> pages[2048];
    };
    // A collected job version's job, kept until the scheduler forgot its record.
    struct Removed_job {
        DB::Tag tag;
        MATH::Wrap_counter creation_id;
        DB::Job_base* job;
    };
    // Outside the container lock.
    void forget_jobs(std::vector<Removed_job>* jobs);
    uint64_t flush(DB::Info* info, bool from_cache);
    // Tells the scheduler that a job's result went and wakes the readers waiting for it, so
    // they ask for the job again; drops the pin the flush took to keep the record meanwhile.
    void result_flushed(DB::Info* info);
    struct Element_wait {
        DB::Info* info;
        THREAD::Condition* condition;
    };

    Info_list* find_list(DB::Tag tag) const;
    // Under the lock shared: holds info found by a lookup when hold is given and info may be
    // held; false when it is to be pinned instead.
    bool hold_found(DB::Info* info, DB::Record_hold* hold);
    const Minor_page* find_minor_page(uint32_t tag) const;
    // Keeps the list's entry of Minor_page::only up to date after its versions changed, or
    // what a held read depends on changed for its one version; m_lock held alone.
    void note_versions(Info_list* list);
    // The same, for the stores in this container's source alone.
    void note_versions_inline(Info_list* list);
    // The lookup of a settled single version (see Only_slot), held by hold; null when the
    // slot does not answer for the reader and the lookup goes the long way.
    DB::Info* hold_settled(const Only_slot& slot, Scope_impl* scope, MATH::Wrap_counter reader,
                           DB::Record_hold* hold);
    // Clears the element of the tag's settled slot before a flush takes it out of info;
    // m_lock held, shared or alone.
    void unsettle(DB::Info* info);
    Info_list* make_list(DB::Tag tag);
    // Takes an empty list out of the page table, for the caller to destroy.
    std::unique_ptr<Info_list> take_list(Info_list* list);
    void add_references(DB::Info* info);
    void remove_references(DB::Info* info);
    void call_add_element_listeners(DB::Info* info);
    void call_remove_element_listeners(DB::Info* info);
    // Asks for the lines of the tag's list, of its array of versions or of its records, in
    // that order some tags ahead of their use; m_lock held.
    enum class Prefetch { LIST, VERSIONS, RECORDS };
    void prefetch_list(uint32_t tag, Prefetch what) const;
    // Tidies one tag; true when it needs another look later.
    bool cleanup(Info_list* list, MATH::Wrap_counter lowest_open);
    // Takes the record out of its list and the names, and keeps it for the end of the step.
    void remove_info(Info_list* list, DB::Info* info);
    // Destroys records nothing reaches any more, without the container's lock; the jobs of
    // job versions are handed to the caller.
    void destroy_infos(const std::vector<DB::Info*>& infos, std::vector<Removed_job>* jobs);

    // Readers share it: a lookup only pins, which is atomic; every change takes it alone.
    Reader_lock m_lock;
    Transaction_manager* m_transactions;
    Net_link* m_net;
    SERIAL::Deserialization_manager* m_deserializer;
    Scope_manager* m_scopes;
    std::unique_ptr<Major_page> m_tree[2048];
    size_t m_nr_of_lists = 0;
    std::map<std::string, Version_set> m_names;
    // Guards m_element_waits alone. It is taken with a record's lock held, so it is not the
    // container lock: the collector holds that one while it waits for the cache's lock of a
    // record it destroys, and a thread releasing a record holds the cache's lock while it
    // waits for the record's lock.
    std::mutex m_waits_lock;
    std::list<Element_wait> m_element_waits;
    // Hosts that left or came back so far; guarded by m_waits_lock.
    uint64_t m_host_changes = 0;
    // Elements in memory: those that came with a record as it was filed, counted under m_lock
    // held alone and so without a locked instruction, and the others (arrived later), less
    // those flushed or destroyed, counted from any thread. Their sum is the count; it wraps.
    std::atomic<uint32_t> m_filed_elements{0};
    std::atomic<uint32_t> m_cached_elements{0};
    void count_filed_elements(uint32_t count)
    {
        m_filed_elements.store(m_filed_elements.load(std::memory_order_relaxed) + count,
                               std::memory_order_release);
    }
    std::vector<DB::IElement_listener*> m_element_listeners;
    std::vector<DB::ITag_listener*> m_tag_listeners;

    std::atomic<SCHED::IScheduler*> m_scheduler{nullptr};
    // Held shared while the collector or a flush calls the scheduler, so that detaching it
    // waits for them.
    std::shared_mutex m_scheduler_lock;
    std::atomic<DB::Assembly_manager_interface*> m_assembly_manager{nullptr};
    // Guarded by m_lock: what the step at hand took out, destroyed once it lets the lock go.
    std::vector<DB::Info*> m_doomed;
    // Guarded by m_lock: the tags of the step at hand.
    std::vector<uint32_t> m_step_tags;
    std::vector<std::unique_ptr<Info_list>> m_doomed_lists;
    std::vector<std::unique_ptr<Minor_page>> m_doomed_pages;

    std::mutex m_gc_lock;
    // Marks as they come, duplicates and all: a change appends without an allocation of its
    // own; they are sorted and merged when the collector takes them or they are counted.
    // Guarded by m_gc_lock, for changes made without m_lock.
    std::vector<DB::Tag> m_marked;
    // The same for changes made holding m_lock alone, which the collector's merge holds too:
    // a store then takes no second lock to mark its tag.
    std::vector<DB::Tag> m_marked_locked;
    // m_lock held alone.
    void mark_locked(DB::Tag tag) { m_marked_locked.push_back(tag); }
    // Guarded by m_lock: the versions cleanup walks.
    std::vector<DB::Info*> m_cleanup_order;
    // Guarded by m_lock: the records readers held when the step took the lock alone; no
    // hold is taken while it keeps the lock.
    std::vector<const DB::Info*> m_held;
    // Whether a reader has info in hand, pinned or held; m_lock held alone.
    bool in_use(const DB::Info* info) const
    {
        return info->get_pin_count() != 0 || DB::Record_hold::contains(m_held, info);
    }
    // m_lock held alone and m_gc_lock held: the marks join the pending tags.
    void merge_marks();
    // Guarded by m_lock.
    Tag_bits m_pending;
    DB::Tag m_cursor;
    bool m_sweeping = false;
    MATH::Wrap_counter m_last_lowest_open;
};

} // namespace DBTX
} // namespace QV
