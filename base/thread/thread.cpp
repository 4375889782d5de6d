#include "base/thread/thread.h"

#include <cerrno>

namespace QV {
namespace THREAD {

STLEXT::Atomic_counter s_thread_id_counter(1);

pthread_key_t Thread_attr::m_key;

namespace {

enum Thread_state : std::uint32_t { NOT_STARTED = 0, STARTED = 1, JOINED = 2 };

pthread_once_t s_key_once = PTHREAD_ONCE_INIT;
bool s_key_created = false;

// A copy of the calling thread's record pointer, stored beside it at every store: the
// scheduler asks a thread's kind for every job it runs, and the key's lookup (its once-guard
// and the library call) costs several times this read.
thread_local Thread_attr* t_record = nullptr;

void store_record(Thread_attr* record)
{
    pthread_setspecific(Thread_attr::m_key, record);
    t_record = record;
}

void create_key_once()
{
    s_key_created = pthread_key_create(&Thread_attr::m_key, nullptr) == 0;
}

// The key is made on first need, so that threads started or registered during static
// initialisation, before this file's own initialiser has run, still get records.
bool key_ready()
{
    pthread_once(&s_key_once, create_key_once);
    return s_key_created;
}

// The record of the thread that initialises the library. It is never freed.
Thread_attr* initial_record()
{
    static Thread_attr thr_data = {0, THR_NONE};
    return &thr_data;
}

// Gives the calling thread a new record with the next thread number, freeing a record it had
// (other than the static one) so that nothing leaks when a thread registers twice.
Thread_attr* install_new_record(std::int32_t type)
{
    if (!key_ready())
        return nullptr;
    Thread_attr* old = static_cast<Thread_attr*>(pthread_getspecific(Thread_attr::m_key));
    Thread_attr* record = new Thread_attr;
    record->m_thread_type = type;
    store_record(record);
    record->m_thread_id = static_cast<std::int32_t>(s_thread_id_counter.increment());
    if (old && old != initial_record())
        delete old;
    return record;
}

void free_current_record()
{
    if (!key_ready())
        return;
    Thread_attr* record = static_cast<Thread_attr*>(pthread_getspecific(Thread_attr::m_key));
    store_record(nullptr);
    if (record != initial_record())
        delete record;
}

// The library's initialising thread gets its static record during static initialisation.
const bool s_initialised = Thread_attr::create();

} // namespace

// Lock

Lock::~Lock()
{
    pthread_mutex_destroy(&m_mutex);
}

void Lock::lock()
{
    pthread_mutex_lock(&m_mutex);
}

void Lock::unlock()
{
    pthread_mutex_unlock(&m_mutex);
}

Lock::Block::Block(Lock* lock) : m_lock(lock)
{
    if (m_lock)
        m_lock->lock();
}

Lock::Block::~Block()
{
    if (m_lock)
        m_lock->unlock();
}

void Lock::Block::set(Lock* lock)
{
    if (m_lock)
        m_lock->unlock();
    m_lock = lock;
    if (m_lock)
        m_lock->lock();
}

// Condition

Condition::Condition() : m_signaled(false)
{
    pthread_mutex_init(&m_mutex, nullptr);
    pthread_cond_init(&m_condvar, nullptr);
}

Condition::~Condition()
{
    pthread_cond_destroy(&m_condvar);
    pthread_mutex_destroy(&m_mutex);
}

void Condition::signal()
{
    pthread_mutex_lock(&m_mutex);
    m_signaled = true;
    pthread_cond_signal(&m_condvar);
    pthread_mutex_unlock(&m_mutex);
}

void Condition::wait()
{
    pthread_mutex_lock(&m_mutex);
    while (!m_signaled)
        pthread_cond_wait(&m_condvar, &m_mutex);
    m_signaled = false;
    pthread_mutex_unlock(&m_mutex);
}

// Thread_attr

bool Thread_attr::create()
{
    if (!key_ready())
        return false;
    store_record(initial_record());
    return true;
}

Thread_attr* Thread_attr::get()
{
    return t_record;
}

std::int32_t Thread_attr::get_thread_id()
{
    const Thread_attr* record = get();
    return record ? record->m_thread_id : 0;
}

std::int32_t Thread_attr::get_thread_type()
{
    const Thread_attr* record = get();
    return record ? record->m_thread_type : THR_NONE;
}

// Thread

Thread::Thread() : m_thread(), m_state(NOT_STARTED), m_priority(0)
{
    pthread_attr_init(&m_attr);
}

Thread::~Thread()
{
    pthread_attr_destroy(&m_attr);
}

int Thread::start()
{
    // A second start would lose the handle of the first thread, which could then never be
    // joined.
    if (m_state != NOT_STARTED)
        return EBUSY;
    const int result = pthread_create(&m_thread, &m_attr, &Thread::do_run, this);
    if (result == 0)
        m_state = STARTED;
    return result;
}

int Thread::join()
{
    // Joining a handle that was never made, or joining twice, is undefined for POSIX threads.
    if (m_state != STARTED)
        return ESRCH;
    const int result = pthread_join(m_thread, nullptr);
    if (result == 0)
        m_state = JOINED;
    return result;
}

void Thread::set_priority(int priority)
{
    m_priority = priority;
}

int Thread::get_priority() const
{
    return m_priority;
}

void* Thread::do_run(void* self)
{
    install_new_record(THR_NONE);
    static_cast<Thread*>(self)->run();
    free_current_record();
    return nullptr;
}

Thread_attr* Thread::register_thread()
{
    return install_new_record(THR_REGISTERED);
}

void Thread::unregister_thread()
{
    free_current_record();
}

void Thread::exit()
{
    free_current_record();
    pthread_exit(nullptr);
}

Processors_elsewhere::Processors_elsewhere() : m_allowed(), m_here(-1)
{
    CPU_ZERO(&m_allowed);
    if (pthread_getaffinity_np(pthread_self(), sizeof m_allowed, &m_allowed) == 0)
        m_here = sched_getcpu();
}

bool Processors_elsewhere::move(pthread_t made) const
{
    if (m_here < 0 || !CPU_ISSET(m_here, &m_allowed) || CPU_COUNT(&m_allowed) < 2)
        return false;
    cpu_set_t others = m_allowed;
    CPU_CLR(m_here, &others);
    return pthread_setaffinity_np(made, sizeof others, &others) == 0;
}

void Processors_elsewhere::settle() const
{
    if (m_here >= 0)
        pthread_setaffinity_np(pthread_self(), sizeof m_allowed, &m_allowed);
}

} // namespace THREAD
} // namespace QV
