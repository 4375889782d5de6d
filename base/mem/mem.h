// The memory module: process-wide allocation statistics, the flush thresholds at which the
// cache manager is asked to give memory back, an optional outside allocator and an
// allocator object for plug-ins.
//
// Blocks come from alloc_block() and go back through free_block(); each block carries its
// payload size in an 8-byte header so that the statistics stay exact. alloc_block() never
// returns null: when memory runs out it asks the cache manager to flush, tries once more and
// ends the process with a fatal message when that fails too.
//
// Statistics and blocks work before the module starts and after it stops; while it runs,
// updates are locked and an allocation above the high-water mark triggers a flush.
#ifndef BASE_MEM_MEM_H
#define BASE_MEM_MEM_H

#include "base/system/module.h"
#include "base/thread/thread.h"
#include "qv/interface.h"
#include "sched/event/event.h"

#include <cstddef>
#include <cstdint>

namespace qv {
namespace base {

// Memory for plug-ins.
class IAllocator : public IInterface {
public:
    static Uuid IID()
    {
        return Uuid{0xa1836db8, 0x6f63, 0x4079, 0x82, 0x82, 0xb3, 0x5d, 0x17, 0x36, 0x96, 0xef};
    }

    virtual void* malloc(std::size_t size) = 0;
    virtual void free(void* pointer) = 0;

protected:
    ~IAllocator() = default;
};

// Base of interface implementations that exist once per process: references are not
// counted and the object answers for its own interface and the base.
template <class I>
class Interface_implement_singleton : public I {
public:
    std::uint32_t retain() const override { return 1; }
    std::uint32_t release() const override { return 1; }
    const IInterface* get_interface(const Uuid& interface_id) const override
    {
        if (interface_id == I::IID() || interface_id == IInterface::IID())
            return static_cast<const I*>(this);
        return nullptr;
    }
    IInterface* get_interface(const Uuid& interface_id) override
    {
        if (interface_id == I::IID() || interface_id == IInterface::IID())
            return static_cast<I*>(this);
        return nullptr;
    }

protected:
    virtual ~Interface_implement_singleton() = default;
};

} // namespace base

namespace truvexlib {

// An allocator a host application may hand in; blocks are then delegated to it.
class IAllocator : public qv::base::IInterface {
public:
    virtual void* malloc(std::size_t size) = 0;
    virtual void free(void* pointer) = 0;
    // The bytes it currently holds.
    virtual std::uint64_t get_allocated_size() = 0;

protected:
    ~IAllocator() = default;
};

} // namespace truvexlib
} // namespace qv

namespace QV {
namespace MEM {

// Empty base of classes whose objects are created with the ordinary allocation operators.
class Allocatable {};

// Statistics, read without a lock (values may be a moment old).
struct Mem_statistics {
    std::uint32_t m_nr_of_allocations;
    std::uint32_t m_nr_of_flushings;
    std::uint64_t m_max_allocated_size;
    std::uint64_t m_currently_allocated_size;
};

// Called with a number of bytes the cache manager should give back; returns what it freed.
// Installed by the cache module; the memory module owns it.
typedef EVENT::Event1r_base<unsigned long, unsigned long> Flush_callback;

class Mem_module : public SYSTEM::IModule {
public:
    Mem_module();
    // Deletes the flush callback, clears the allocation options.
    ~Mem_module() override;

    Mem_module(const Mem_module&) = delete;
    Mem_module& operator=(const Mem_module&) = delete;

    // Starts the module through the registry ("MEM", id 36) and returns its entry.
    static SYSTEM::Module_registration_entry* get_instance();

    bool init() { return true; }
    void exit() {}

    // A high-water mark of 0 turns flushing on allocation off.
    static void set_flush_parameters(std::uint64_t highwater, std::uint64_t lowwater);
    // Stores both marks when both pointers are given; otherwise does nothing.
    static void get_flush_parameters(std::uint64_t* highwater, std::uint64_t* lowwater);

    // Null removes the outside allocator. Returns 0.
    static int set_allocator(qv::truvexlib::IAllocator* allocator);
    static qv::truvexlib::IAllocator* get_allocator();

    static Mem_statistics get_statistics();
    // Writes the statistics to standard error when allocation options are set.
    static void dump(unsigned long unused = 0);

    // Installs the flush callback (taking ownership) and deletes the previous one; null
    // removes it. Waits for a flush in progress.
    static void set_flush_callback(Flush_callback* callback);
    static Flush_callback* get_flush_callback();

    // The process's allocator object for plug-ins.
    static qv::base::IAllocator* get_plugin_allocator();

    // The running module, or null.
    static Mem_module* s_module_ptr;
};

// The plug-in allocator: blocks of alloc_block()/free_block() behind the plug-in interface.
class Truvex_plugin_allocator : public qv::base::Interface_implement_singleton<qv::base::IAllocator> {
public:
    void* malloc(std::size_t size) override;
    void free(void* pointer) override;
    ~Truvex_plugin_allocator() override = default;

    static Truvex_plugin_allocator* get_instance();
};

// Does nothing; kept for callers that pass options at start-up.
void init_mem_module(unsigned int options);

// A block of `size` payload bytes; never null.
void* alloc_block(std::size_t size);
// Gives a block of alloc_block() back; null does nothing.
void free_block(void* pointer);
// Flushes the cache and tries once more to obtain `size` raw bytes; ends the process when
// that fails.
void* emergency_alloc(std::size_t size);

// Process-wide state.
extern THREAD::Lock g_allocation_lock;
extern THREAD::Lock g_flush_lock;
extern std::uint64_t g_highwater_mark;
extern std::uint64_t g_lowwater_mark;
extern std::uint32_t g_nr_of_allocations;
extern std::uint32_t g_nr_of_flushings;
extern std::uint64_t g_max_allocated_size;
extern std::uint64_t g_currently_allocated_truvex_size;
extern std::uint64_t g_currently_allocated_size;
extern qv::truvexlib::IAllocator* s_iallocator;
extern Flush_callback* flush_callback;
// The dump is written only when this is not 0.
extern std::uint32_t g_allocation_options;

} // namespace MEM
} // namespace QV

#endif
