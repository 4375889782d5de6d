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
#include "base/thread/thread.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace QV {
namespace CACHE {

class Cache_module_impl;

// The module's record of one registered object.
class Cacheinfo {
public:
    void set_time_stamp(std::uint32_t stamp) { m_time_stamp = stamp; }
    std::uint32_t get_time_stamp() const { return m_time_stamp; }
    void set_in_flushable_list(bool in_list) { m_in_list = in_list; }
    bool get_in_flushable_list() const { return m_in_list; }
    std::uint64_t get_flushable_size() const { return m_flushable_size; }
    void set_flushable_size(std::uint64_t size) { m_flushable_size = size; }

private:
    std::uint64_t m_flushable_size = 0;
    bool m_in_list = false;
    std::uint32_t m_time_stamp = 0;
};

// Base of objects that hold memory they can give back on request. The base destructor
// unregisters the object, but by then the derived parts are gone: a class whose objects may be
// destroyed while another thread flushes calls Cache_module::remove_element in its own
// destructor first.
class Cacheable {
public:
    Cacheable();
    // Unregisters the object from the running cache module.
    virtual ~Cacheable();

    Cacheable(const Cacheable&) = delete;
    Cacheable& operator=(const Cacheable&) = delete;

    // Frees what it can; returns the bytes freed.
    virtual std::uint64_t flush() = 0;
    // The bytes a flush would free now; 0 means not flushable.
    virtual std::uint64_t get_flushable_size() const = 0;

    std::int32_t get_reference_count() const { return m_ref_count; }
    const Cacheinfo* get_cacheinfo() const { return m_info; }

private:
    friend class Cache_module_impl;

    Cacheable* m_newer;
    Cacheable* m_older;
    // A standard mutex: the flush takes it with try_lock while it holds the list lock.
    std::mutex m_lock;
    std::int32_t m_ref_count;
    Cacheinfo* m_info;
};

// The module's counters, each read and changed under its lock.
class Cachemgr_http {
public:
    std::uint64_t get_elements() const;
    std::uint64_t get_flushable_elements() const;
    std::uint64_t get_flushed_elements() const;
    std::uint64_t get_flushable_memory() const;
    std::uint64_t get_flushed_memory() const;

private:
    friend class Cache_module_impl;
    mutable THREAD::Lock m_lock;
    std::uint64_t m_elements = 0;
    std::uint64_t m_flushable_elements = 0;
    std::uint64_t m_flushed_elements = 0;
    std::uint64_t m_flushable_memory = 0;
    std::uint64_t m_flushed_memory = 0;
};

class Cache_module : public SYSTEM::IModule {
public:
    // Starts the module through the registry ("CACH", id 2) and returns its entry.
    static SYSTEM::Module_registration_entry* get_instance();

    // Unregisters an object (its destructor calls this).
    virtual void remove_element(Cacheable* element) = 0;
    // Takes a reference; registers an object on its first reference.
    virtual void add_ref(Cacheable* element) = 0;
    // Gives a reference back; the last one lists a flushable object.
    virtual void remove_ref(Cacheable* element) = 0;
    // Flushes listed objects, least recently released first, until `bytes` are freed or
    // none is left. Returns the bytes freed.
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

    void remove_element(Cacheable* element) override;
    void add_ref(Cacheable* element) override;
    void remove_ref(Cacheable* element) override;
    std::uint64_t flush(unsigned long long bytes) override;

    const Cachemgr_http& get_statistics() const { return m_statistics; }

    // The running module, or null.
    static Cache_module_impl* s_module_ptr;

private:
    void add_element_to_list(Cacheable* element);
    void remove_element_from_list(Cacheable* element);
    // The same with the list lock already held.
    void unlink_from_list(Cacheable* element);
    // The least recently released listed object whose lock is free, unlisted, with its lock
    // held; null when none is listed or every listed one is busy.
    Cacheable* find_and_remove_next_element();

    SYSTEM::Access_module<MEM::Mem_module> m_mem_module;
    Cachemgr_http m_statistics;
    std::atomic<std::uint32_t> m_release_counter;
    MEM::Flush_callback* m_flush_callback;

    // The flushable order: oldest release first.
    THREAD::Lock m_list_lock;
    Cacheable* m_oldest;
    Cacheable* m_newest;
    std::uint64_t m_list_count;
};

} // namespace CACHE
} // namespace QV

#endif
