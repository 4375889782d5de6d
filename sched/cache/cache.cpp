// The cache module.
#include "sched/cache/cache.h"

#include "base/log/log.h"

#include <chrono>


namespace QV {
namespace CACHE {

namespace {

SYSTEM::Module_registration<Cache_module_impl> s_registration(SYSTEM::M_CACH, "CACH", "CACH");

} // namespace

// --- statistics -----------------------------------------------------------------------

std::uint64_t Cachemgr_http::get_elements() const
{
    return m_elements.load(std::memory_order_relaxed);
}
std::uint64_t Cachemgr_http::get_flushable_elements() const
{
    return m_module ? m_module->get_listed_count() : 0;
}
std::uint64_t Cachemgr_http::get_flushed_elements() const
{
    return m_flushed_elements.load(std::memory_order_relaxed);
}
std::uint64_t Cachemgr_http::get_flushable_memory() const
{
    return m_module ? m_module->get_listed_memory() : 0;
}
std::uint64_t Cachemgr_http::get_flushed_memory() const
{
    return m_flushed_memory.load(std::memory_order_relaxed);
}

void Cachemgr_http::setup_web(HTTP::Server* server, const char* prefix)
{
    if (!server)
        return;
    m_server = server;
    m_prefix = prefix ? prefix : "";
}

// --- pin cache ------------------------------------------------------------------------

Pin_cache::Pin_cache(std::uint64_t n)
    : m_count(n ? n : 1), m_slots(new Cacheable*[m_count]()), m_hits(0), m_misses(0)
{
}

Pin_cache::~Pin_cache()
{
    unpin_all();
    delete[] m_slots;
}

std::uint64_t Pin_cache::slot_of(const Cacheable* element) const
{
    return (reinterpret_cast<std::uintptr_t>(element) >> 3) & (m_count - 1);
}

void Pin_cache::pin(Cacheable* element)
{
    Cacheable*& slot = m_slots[slot_of(element)];
    if (slot == element) {
        ++m_hits;
        return;
    }
    ++m_misses;
    Cache_module_impl* module = Cache_module_impl::s_module_ptr;
    if (!module)
        return;
    if (slot)
        module->remove_ref(slot);
    module->add_ref(element);
    slot = element;
}

void Pin_cache::unpin_all()
{
    Cache_module_impl* module = Cache_module_impl::s_module_ptr;
    for (std::uint64_t i = 0; i < m_count; ++i) {
        if (m_slots[i] && module)
            module->remove_ref(m_slots[i]);
        m_slots[i] = nullptr;
    }
}

// --- cacheable ------------------------------------------------------------------------

Cacheable::Cacheable()
    : m_newer(nullptr), m_older(nullptr), m_ref_count(0), m_info(nullptr)
{
}

Cacheable::~Cacheable()
{
    // An object never referenced has nothing to unregister; no other thread can register it
    // while it is being destroyed.
    if (m_info && Cache_module_impl::s_module_ptr)
        Cache_module_impl::s_module_ptr->remove_element(this);
    delete m_info;
}

// --- module ---------------------------------------------------------------------------

Cache_module_impl* Cache_module_impl::s_module_ptr = nullptr;

SYSTEM::Module_registration_entry* Cache_module::get_instance()
{
    return SYSTEM::Module_registration_entry::init_module(s_registration.get_name());
}

Cache_module_impl::Cache_module_impl()
    : m_mem_module(true), m_flush_callback(nullptr)
{
    m_statistics.m_module = this;
    s_module_ptr = this;
}

Cache_module_impl::~Cache_module_impl()
{
    if (s_module_ptr == this)
        s_module_ptr = nullptr;
}

bool Cache_module_impl::init()
{
    m_mem_module.bind();
    m_flush_callback =
        new EVENT::Event1r<Cache_module_impl, unsigned long, unsigned long>(this,
                                                                          &Cache_module_impl::flush_bytes);
    MEM::Mem_module::set_flush_callback(m_flush_callback);
    return true;
}

void Cache_module_impl::exit()
{
    // A flush request after this point must not reach the ended module.
    if (m_flush_callback && MEM::Mem_module::get_flush_callback() == m_flush_callback)
        MEM::Mem_module::set_flush_callback(nullptr);
    m_flush_callback = nullptr;
    m_mem_module.reset();
}

unsigned long Cache_module_impl::flush_bytes(unsigned long bytes)
{
    return static_cast<unsigned long>(flush(static_cast<unsigned long long>(bytes)));
}

void Cache_module_impl::setup_web(HTTP::Server* server, const char* prefix)
{
    m_statistics.setup_web(server, prefix);
}

int Cache_module_impl::list_of_thread_id(std::int32_t thread_id)
{
    if (thread_id >= 0 && thread_id <= 512)
        return thread_id;
    if (thread_id > 512)
        return thread_id % 512;
    return 512;
}

int Cache_module_impl::list_of_calling_thread()
{
    const THREAD::Thread_attr* attr = THREAD::Thread_attr::get();
    if (attr)
        return list_of_thread_id(attr->m_thread_id);
    // A thread not started through the thread library has no id: each gets a list of its own
    // instead of all of them sharing the first one's lock.
    static std::atomic<unsigned int> s_next_unnamed{0};
    thread_local const int list = static_cast<int>(s_next_unnamed.fetch_add(1) % 512u);
    return list;
}

std::uint64_t Cache_module_impl::get_list_count(int list) const
{
    if (list < 0 || list >= NR_OF_LISTS)
        return 0;
    THREAD::Lock::Block block(&m_lists[list].lock);
    return m_lists[list].count;
}

std::uint64_t Cache_module_impl::get_listed_count() const
{
    std::uint64_t n = 0;
    for (const List& list : m_lists) {
        THREAD::Lock::Block block(&list.lock);
        n += list.count;
    }
    return n;
}

std::uint64_t Cache_module_impl::get_listed_memory() const
{
    std::uint64_t n = 0;
    for (const List& list : m_lists) {
        THREAD::Lock::Block block(&list.lock);
        n += list.memory;
    }
    return n;
}

void Cache_module_impl::add_ref(Cacheable* element)
{
    std::lock_guard<std::mutex> block(element->m_lock);
    if (!element->m_info) {
        element->m_info = new Cacheinfo;
        element->m_info->set_flushable_size(element->get_flushable_size());
        element->m_ref_count = 1;
        m_statistics.m_elements.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    if (element->m_ref_count == 0 && element->m_info->get_in_flushable_list())
        remove_element_from_list(element);
    ++element->m_ref_count;
}

void Cache_module_impl::remove_ref(Cacheable* element)
{
    std::lock_guard<std::mutex> block(element->m_lock);
    if (element->m_ref_count <= 0)
        return;
    --element->m_ref_count;
    if (element->m_ref_count != 0 || !element->m_info)
        return;
    // Only the last release of a listed object orders the flushes: the shared counter is
    // left alone on every other release, which keeps readers on many threads apart.
    if (element->m_info->get_in_flushable_list() || element->get_flushable_size() == 0)
        return;
    // The monotonic clock orders releases on every thread without a counter they all share.
    element->m_info->set_time_stamp(static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now().time_since_epoch())
            .count()));
    add_element_to_list(element);
}

void Cache_module_impl::remove_element(Cacheable* element)
{
    std::lock_guard<std::mutex> block(element->m_lock);
    if (!element->m_info)
        return;
    if (element->m_info->get_in_flushable_list())
        remove_element_from_list(element);
    delete element->m_info;
    element->m_info = nullptr;
    m_statistics.m_elements.fetch_sub(1, std::memory_order_relaxed);
}

void Cache_module_impl::add_element_to_list(Cacheable* element)
{
    const int index = list_of_calling_thread();
    List& list = m_lists[index];
    THREAD::Lock::Block block(&list.lock);
    element->m_info->set_thread_id(index);
    element->m_newer = nullptr;
    element->m_older = list.newest;
    if (list.newest)
        list.newest->m_newer = element;
    else
        list.oldest = element;
    list.newest = element;
    ++list.count;
    element->m_info->set_in_flushable_list(true);
    const std::uint64_t size = element->get_flushable_size();
    element->m_info->set_flushable_size(size);
    list.memory += size;
}

void Cache_module_impl::remove_element_from_list(Cacheable* element)
{
    const int index = element->m_info->get_thread_id();
    if (index < 0 || index >= NR_OF_LISTS)
        return;
    List& list = m_lists[index];
    THREAD::Lock::Block block(&list.lock);
    unlink_from_list(list, element);
}

void Cache_module_impl::unlink_from_list(List& list, Cacheable* element)
{
    if (!element->m_info->get_in_flushable_list())
        return;
    if (element->m_newer)
        element->m_newer->m_older = element->m_older;
    else
        list.newest = element->m_older;
    if (element->m_older)
        element->m_older->m_newer = element->m_newer;
    else
        list.oldest = element->m_newer;
    element->m_newer = element->m_older = nullptr;
    --list.count;
    element->m_info->set_in_flushable_list(false);
    element->m_info->set_thread_id(0);
    list.memory -= element->m_info->get_flushable_size();
}

Cacheable* Cache_module_impl::find_and_remove_next_element()
{
    // The lists are visited one at a time, each under its own lock, for the oldest release
    // of each. Everywhere else an object's lock is taken before a list lock; here the object
    // is only known through its list, and once that list's lock is let go it may be
    // destroyed, so its lock is only tried while the list lock is held again. An object whose
    // lock is busy is in use at this moment (being referenced, released or destroyed) and is
    // passed over for the next older one of its list; a list that yields nothing is left out
    // of the next search. When every listed object is busy nothing is taken, so a flush
    // requested by a thread that holds an object's lock itself ends instead of waiting.
    bool skipped[NR_OF_LISTS] = {};
    for (int round = 0; round < NR_OF_LISTS; ++round) {
        int best = -1;
        std::uint64_t best_stamp = 0;
        for (int i = 0; i < NR_OF_LISTS; ++i) {
            if (skipped[i])
                continue;
            THREAD::Lock::Block block(&m_lists[i].lock);
            const Cacheable* oldest = m_lists[i].oldest;
            if (!oldest)
                continue;
            const std::uint64_t stamp = oldest->m_info->get_time_stamp();
            if (best < 0 || stamp < best_stamp) {
                best = i;
                best_stamp = stamp;
            }
        }
        if (best < 0)
            return nullptr;
        List& list = m_lists[best];
        THREAD::Lock::Block block(&list.lock);
        for (Cacheable* candidate = list.oldest; candidate; candidate = candidate->m_newer) {
            if (candidate->m_lock.try_lock()) {
                unlink_from_list(list, candidate);
                return candidate;
            }
        }
        skipped[best] = true;
    }
    return nullptr;
}

std::uint64_t Cache_module_impl::flush(unsigned long long bytes)
{
    if (LOG::mod_log)
        LOG::mod_log->debug(SYSTEM::M_CACH, LOG::ILogger::DB,
                            "trying to flush %ld bytes from the cache", static_cast<long>(bytes));
    std::uint64_t freed = 0;
    while (freed < bytes) {
        Cacheable* element = find_and_remove_next_element();
        if (!element)
            break;
        const std::uint64_t result = element->flush();
        {
            m_statistics.m_flushed_memory.fetch_add(result, std::memory_order_relaxed);
            m_statistics.m_flushed_elements.fetch_add(1, std::memory_order_relaxed);
        }
        element->m_lock.unlock();
        freed += result;
    }
    if (LOG::mod_log)
        LOG::mod_log->debug(SYSTEM::M_CACH, LOG::ILogger::DB, "flushed %ld bytes from the cache",
                            static_cast<long>(freed));
    return freed;
}

} // namespace CACHE
} // namespace QV
