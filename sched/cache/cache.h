// The cache module: keeps count of memory that cacheable objects could give back and, when
// the memory module runs short, flushes the least recently released objects first.
//
// An object derived from Cacheable is referenced and released through the module; when its
// last reference goes while it holds flushable memory it joins the flushable order. The
// module installs itself as the memory module's flush callback while it runs.
#ifndef SCHED_CACHE_CACHE_H
#define SCHED_CACHE_CACHE_H

#include "base/mem/mem.h"
#include "base/system/module.h"
#include "base/thread/adaptive_mutex.h"
#include "base/thread/thread.h"
#include "sched/event/event.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace QV {
namespace HTTP {
class Connection;
class Server;
}
namespace CACHE {

class Cache_module_impl;

// The module's record of one registered object.
class Cacheinfo {
public:
    // The order of the object's listing: the value of the module's release counter when it
    // was last put at the newest end of its list.
    void set_time_stamp(std::uint64_t stamp) { m_time_stamp = stamp; }
    std::uint64_t get_time_stamp() const { return m_time_stamp; }
    // The flushable list the object was put in.
    void set_thread_id(std::int32_t list) { m_list_index = list; }
    std::int32_t get_thread_id() const { return m_list_index; }
    void set_in_flushable_list(bool in_list) { m_in_list.store(in_list, std::memory_order_release); }
    bool get_in_flushable_list() const { return m_in_list.load(std::memory_order_acquire); }
    std::uint64_t get_flushable_size() const { return m_flushable_size; }
    void set_flushable_size(std::uint64_t size) { m_flushable_size = size; }
    // Released again since it was listed: a flush moves it to the newest end instead of
    // taking it.
    bool get_released_since_listed() const { return m_released.load(std::memory_order_relaxed); }

private:
    friend class Cache_module_impl;
    friend class Cacheable;
    // Leaves the registration flag alone: it is raised only once the rest is set.
    void reset()
    {
        m_list_index = 0;
        m_flushable_size = 0;
        m_in_list.store(false, std::memory_order_relaxed);
        m_time_stamp = 0;
        m_released.store(false, std::memory_order_relaxed);
    }

    // The wide fields first and the flags packed after them: the record is part of every
    // version record the database keeps, where each line less is one the collector does not
    // fetch from the storing core.
    std::uint64_t m_time_stamp = 0;
    std::uint64_t m_flushable_size = 0;
    std::int32_t m_list_index = 0;
    std::atomic<bool> m_in_list{false};
    std::atomic<bool> m_released{false};
    // Whether the object is registered, that is whether the rest of this record is in use:
    // raised with release once the rest is set, so a reader that sees it reads a whole record.
    std::atomic<bool> m_registered{false};
};

// Base of objects that hold memory they can give back on request. The base destructor
// unregisters the object, but by then the derived parts are gone: a class whose objects may be
// destroyed while another thread flushes calls Cache_module::remove_element in its own
// destructor first.
//
// References are counted without a lock, and a referenced object stays in its list: only the
// first reference (registration), the release that lists an object and a flush take the
// object's lock. A reference taken while a flush of the object runs waits for that flush to
// end, so once add_ref returns the object's memory stays until the reference is released.
class Cacheable {
public:
    Cacheable();
    // Unregisters the object from the running cache module.
    virtual ~Cacheable();

    Cacheable(const Cacheable&) = delete;
    Cacheable& operator=(const Cacheable&) = delete;

    // Frees what it can; returns the bytes freed. Runs with the object's lock held: work that
    // must not be done there (telling other modules, taking their locks) is handed to
    // Cache_module_impl::run_after_flush.
    virtual std::uint64_t flush() = 0;
    // The bytes a flush would free now; 0 means not flushable. Asked without the object's
    // lock, by a thread that holds a reference or by the flush itself.
    virtual std::uint64_t get_flushable_size() const = 0;

    std::int32_t get_reference_count() const
    {
        return m_ref_count.load(std::memory_order_acquire) & ~FLUSHING;
    }
    const Cacheinfo* get_cacheinfo() const { return registered_record(); }

protected:
    // For objects whose references are their own count of users, also while no cache module
    // runs: the same count, changed without the module. A reference taken this way is not
    // safe to use before Cache_module_impl::announce_ref returned.
    void add_ref_quietly() { m_ref_count.fetch_add(1, std::memory_order_acq_rel); }
    void remove_ref_quietly();

private:
    friend class Cache_module_impl;
    // Set in the reference count while a flush of the object runs.
    static const std::int32_t FLUSHING = 1 << 30;

    bool is_registered() const { return registered_record() != nullptr; }
    // The record while the object is registered, null before and after.
    Cacheinfo* registered_record(std::memory_order order = std::memory_order_acquire)
    {
        return m_record.m_registered.load(order) ? &m_record : nullptr;
    }
    const Cacheinfo* registered_record(std::memory_order order = std::memory_order_acquire) const
    {
        return m_record.m_registered.load(order) ? &m_record : nullptr;
    }

    // Every user of the object writes the count. The whole base is one cache line (the
    // database keeps one per version record, and a store writes all of them), so a derived
    // class's first fields share the line with it.
    std::atomic<std::int32_t> m_ref_count;
    // Four bytes beside the count, where a standard mutex took forty: the flush takes it with
    // try_lock while it holds the list lock.
    THREAD::Adaptive_mutex m_lock;
    // Guarded by the lock of the list the object is in.
    Cacheable* m_newer;
    Cacheable* m_older;
    // Kept with the object, so that registering one costs no allocation.
    Cacheinfo m_record;
};

// The module's counters and the administration server its pages are installed on.
class Cachemgr_http {
public:
    std::uint64_t get_elements() const;
    // Listed objects and their memory as listed, also of those referenced again since, which
    // a flush passes over until they are released.
    std::uint64_t get_flushable_elements() const;
    std::uint64_t get_flushed_elements() const;
    std::uint64_t get_flushable_memory() const;
    std::uint64_t get_flushed_memory() const;

    // Keeps the server and the page prefix and installs the pages prefix + "cachemgr.html"
    // and prefix + "statistics.xml"; nothing happens without a server.
    void setup_web(HTTP::Server* server, const char* prefix);
    // The summary page and its XML form.
    bool cachemgr_page(HTTP::Connection* connection);
    bool xml_statistics_page(HTTP::Connection* connection);
    // A size as its whole part, hundredths and unit ("gb", "mb", "kb", "bytes").
    static void convert_unit(std::uint64_t bytes, unsigned int* whole, unsigned int* hundredths,
                             const char** unit);
    HTTP::Server* get_server() const { return m_server; }
    const std::string& get_prefix() const { return m_prefix; }

private:
    friend class Cache_module_impl;
    HTTP::Server* m_server = nullptr;
    // The listed objects and their memory are counted per list, under the list locks.
    const Cache_module_impl* m_module = nullptr;
    std::string m_prefix;
    // Registrations are counted per thread (cache.cpp): a store files a record and so
    // registers one each time, and a counter shared by all threads cost it a locked
    // instruction. The module's figure is the sum of all counts less the sum at its start.
    static std::int64_t count_all_elements();
    static void count_elements(std::int64_t change);
    const std::int64_t m_elements_base = count_all_elements();
    // Atomic counters instead of one lock: flushes on any thread change them.
    std::atomic<std::uint64_t> m_flushed_elements{0};
    std::atomic<std::uint64_t> m_flushed_memory{0};
};

// Keeps up to n objects referenced for a user that visits them again and again: each object
// maps to one slot by its address; a new object in a taken slot releases the old one.
class Pin_cache {
public:
    // n must be a power of two.
    explicit Pin_cache(std::uint64_t n);
    ~Pin_cache();
    Pin_cache(const Pin_cache&) = delete;
    Pin_cache& operator=(const Pin_cache&) = delete;

    void pin(Cacheable* element);
    // Releases every object held.
    void unpin_all();
    std::uint64_t get_hits() const { return m_hits; }
    std::uint64_t get_misses() const { return m_misses; }
    std::uint64_t slot_of(const Cacheable* element) const;

private:
    std::uint64_t m_count;
    Cacheable** m_slots;
    std::uint64_t m_hits;
    std::uint64_t m_misses;
};

class Cache_module : public SYSTEM::IModule {
public:
    // Starts the module through the registry ("CACH", id 2) and returns its entry.
    static SYSTEM::Module_registration_entry* get_instance();

    // Hands the server and page prefix to the statistics object.
    virtual void setup_web(HTTP::Server* server, const char* prefix) = 0;
    // Unregisters an object (its destructor calls this).
    virtual void remove_element(Cacheable* element) = 0;
    // Takes a reference; registers an object on its first reference.
    virtual void add_ref(Cacheable* element) = 0;
    // Gives a reference back; the last one lists a flushable object.
    virtual void remove_ref(Cacheable* element) = 0;
    // Completes a reference counted with add_ref_quietly: registers the object when it is new
    // and waits for a flush of it that runs.
    virtual void announce_ref(Cacheable* element) = 0;
    // Flushes listed objects, least recently released first, until `bytes` are freed or
    // none is left. Referenced objects and objects released again since they were listed are
    // passed over and move to the newest end of their list. Returns the bytes freed.
    virtual std::uint64_t flush(unsigned long long bytes) = 0;
};

class Cache_module_impl : public Cache_module {
public:
    Cache_module_impl();
    ~Cache_module_impl() override;

    // Takes the memory module and installs the flush callback there.
    virtual bool init();
    // Takes the flush callback back and releases the memory module.
    virtual void exit();

    void setup_web(HTTP::Server* server, const char* prefix) override;
    void remove_element(Cacheable* element) override;
    void add_ref(Cacheable* element) override;
    void remove_ref(Cacheable* element) override;
    void announce_ref(Cacheable* element) override;
    // add_ref for an object no other thread can reach yet, such as a record before it is
    // filed: its first reference registers it without taking its lock, which a store of many
    // records paid for each one.
    void add_first_ref(Cacheable* element);
    // Registers an object no other thread can reach yet without referencing it, for a
    // record that is filed and then has nothing to hand its reference on to (no network):
    // taking the first reference and giving it back cost a locked instruction and a sizing
    // for every record stored. Once the object is published, settle_unreferenced lists it
    // as giving that reference back would have.
    void register_unreferenced(Cacheable* element);
    void settle_unreferenced(Cacheable* element);
    std::uint64_t flush(unsigned long long bytes) override;
    // The memory module's flush callback.
    unsigned long flush_bytes(unsigned long bytes);

    // Called from an object's flush(): runs work once the flush has let go of the object's
    // lock (and of every list lock), on the flushing thread. Outside a flush it runs at once.
    static void run_after_flush(std::function<void()> work);

    const Cachemgr_http& get_statistics() const { return m_statistics; }

    // Flushable lists: one per thread id 0 to 511, and the last for id -1 (the system
    // thread) and 512.
    static const int NR_OF_LISTS = 513;
    // The list of the calling thread. Thread ids are never reused, so ids above 512 (a long
    // running process starts more threads than that) share the lists by their remainder
    // instead of reaching past the table.
    static int list_of_calling_thread();
    static int list_of_thread_id(std::int32_t thread_id);
    std::uint64_t get_list_count(int list) const;
    std::uint64_t get_listed_count() const;
    std::uint64_t get_listed_memory() const;

    // The running module, or null.
    static Cache_module_impl* s_module_ptr;

private:
    struct List {
        mutable THREAD::Lock lock;
        Cacheable* oldest = nullptr;
        Cacheable* newest = nullptr;
        std::uint64_t count = 0;
        std::uint64_t memory = 0;
    };

    // Registers an object, with its lock held.
    void register_element(Cacheable* element);
    void add_element_to_list(Cacheable* element);
    void remove_element_from_list(Cacheable* element);
    // The same with the list lock already held.
    void unlink_from_list(List& list, Cacheable* element);
    // Puts a listed object at the newest end of its list, with the list lock held.
    void requeue(List& list, Cacheable* element);
    // The least recently listed object listed before `horizon`, not referenced and not
    // released since it was listed, unlisted, with its lock held and marked as flushing;
    // null when there is none. The objects passed over move to the newest end of their
    // lists, past the horizon.
    Cacheable* find_and_remove_next_element(std::uint64_t horizon);
    // Flushes what was listed before horizon until freed reaches bytes.
    void flush_before(std::uint64_t horizon, unsigned long long bytes, std::uint64_t* freed);

    SYSTEM::Access_module<MEM::Mem_module> m_mem_module;
    Cachemgr_http m_statistics;
    MEM::Flush_callback* m_flush_callback;
    // Orders the listings; only listing and moving an object to the newest end count, so
    // references and releases on many threads do not share it.
    std::atomic<std::uint64_t> m_release_counter{0};
    List m_lists[NR_OF_LISTS];
};

} // namespace CACHE
} // namespace QV

#endif
