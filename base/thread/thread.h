#ifndef BASE_THREAD_THREAD_H
#define BASE_THREAD_THREAD_H

// The threading layer over POSIX threads: a mutex with a scoped holder, an auto-resetting
// signal, a thread object with an overridable run operation and the per-thread record that
// carries each thread's small, process-unique number.

#include <pthread.h>
#include <sched.h>

#include <cstdint>
#include <thread>

#include "base/stlext/atomic_counter.h"
#include "base/stlext/pointers.h"

namespace QV {
namespace THREAD {

// A mutex with default attributes. It is not recursive: a thread that locks a Lock it already
// holds blocks itself.
class Lock : private STLEXT::Non_copyable
{
public:
    // Constant-initialised, so that a Lock at namespace scope is usable from any static
    // initialiser, whatever the order of initialisation between files.
    constexpr Lock() noexcept : m_mutex(PTHREAD_MUTEX_INITIALIZER) {}
    ~Lock();

    void lock();
    void unlock();

    // Holds at most one Lock, from construction or set() until destruction or set(nullptr).
    class Block : private STLEXT::Non_copyable
    {
    public:
        // Locks `lock` unless it is null.
        explicit Block(Lock* lock = nullptr);
        ~Block();

        // Unlocks what the block holds, then locks and holds `lock` (if not null). set(nullptr)
        // releases early.
        void set(Lock* lock);

    private:
        Lock* m_lock;
    };

private:
    pthread_mutex_t m_mutex;
};

// An auto-resetting signal. One signal() releases exactly one wait(), whether the wait comes
// earlier or later; signals given while the flag is already set do not accumulate. A waiter
// may destroy the condition as soon as its wait() returns.
class Condition : private STLEXT::Non_copyable
{
public:
    Condition();
    ~Condition();

    // Sets the flag and wakes one waiter.
    void signal();
    // Blocks until the flag is set (returns at once when it already is), then clears it.
    void wait();

private:
    pthread_mutex_t m_mutex;
    pthread_cond_t m_condvar;
    bool m_signaled;
};

// The kinds of thread recorded in a thread's record. Whoever runs a thread sets its kind.
enum Thr_type : std::int32_t {
    THR_NONE = 0,       // the initialising thread, or a thread started through Thread
    THR_CPU_WORKER = 1, // scheduler worker on the CPU
    THR_GPU_WORKER = 2, // scheduler worker driving a GPU
    THR_SYSTEM = 3,     // the data module's system (selector) thread
    THR_REGISTERED = 5  // a thread of a host or toolkit that registered itself
};

// The per-thread record, reached through one thread-specific key.
struct Thread_attr
{
    std::int32_t m_thread_id;   // the thread's number
    std::int32_t m_thread_type; // a Thr_type

    // The key under which every thread's record is stored. It is created on first need; read
    // records through get(), which reads a thread-local copy kept at every store.
    static pthread_key_t m_key;

    // Creates the key (once per process) and stores the initialising thread's static record
    // (number 0, type 0) as the calling thread's record. False when no key could be created;
    // threads then have no records and read number 0.
    static bool create();

    // The calling thread's record, or null when it has none.
    static Thread_attr* get();
    // The calling thread's number; 0 when it has no record.
    static std::int32_t get_thread_id();
    // The calling thread's kind; THR_NONE when it has no record.
    static std::int32_t get_thread_type();
};

// Base of objects that own a thread. The owner starts it once and joins it before destroying
// the object; the destructor neither stops nor joins the thread.
class Thread : private STLEXT::Non_copyable
{
public:
    Thread();
    virtual ~Thread();

    // Creates the POSIX thread, which runs run() with a fresh record and the next thread
    // number. Returns the pthread_create result (0 on success); EBUSY when already started.
    int start();
    // Waits for the thread's end. Returns the pthread_join result; ESRCH when the thread was
    // never started or has been joined already.
    int join();

    // The priority is stored only; it is not applied to the operating-system thread.
    void set_priority(int priority);
    int get_priority() const;

    // Gives a thread that was not started through Thread (a host or toolkit thread) a record
    // with the next thread number and the type THR_REGISTERED, and returns it.
    static Thread_attr* register_thread();
    // Frees the calling thread's record; the thread then reads number 0.
    static void unregister_thread();
    // Frees the calling thread's record and ends the calling thread.
    [[noreturn]] static void exit();

    // The thread's work; start() runs it on the new thread.
    virtual void run() = 0;

private:
    static void* do_run(void* self);

    pthread_t m_thread;
    std::uint32_t m_state; // not started, running or ended, joinable or joined
    int m_priority;
    pthread_attr_t m_attr;
};

// A thread just made is queued on its maker's processor. Where the scheduler takes idle
// processors for busy ones (a virtual machine's halted processors read as taken by the host),
// it waits there until its maker stops or a balancing pass moves it, which can be
// milliseconds. A maker that wants its new thread running beside it notes its processors
// before making the thread, moves it right after, and the new thread settles first thing.
class Processors_elsewhere
{
public:
    // The calling thread's processors and the one it is running on.
    Processors_elsewhere();

    // Lets `made` run on the noted processors other than the maker's. False, and nothing
    // changed, when there is no other or the processors could not be read.
    bool move(pthread_t made) const;
    // Called on the moved thread: it may run on all the noted processors again. A thread that
    // got to run elsewhere before its maker moved it settles first and keeps off the maker's
    // processor for its life, which suits the short helpers this is for.
    void settle() const;

private:
    cpu_set_t m_allowed;
    int m_here;
};

// A std::thread that is joined, when it still can be, as it goes.
struct Joined_thread {
    std::thread thread;

    Joined_thread() = default;
    Joined_thread(const Joined_thread&) = delete;
    Joined_thread& operator=(const Joined_thread&) = delete;
    ~Joined_thread()
    {
        if (thread.joinable())
            thread.join();
    }
};

// The next thread number; the initialising thread has 0, the first started thread 1.
extern STLEXT::Atomic_counter s_thread_id_counter;

} // namespace THREAD
} // namespace QV

#endif
