// The cache module.
#include "sched/cache/cache.h"

#include "base/log/log.h"


namespace QV {
namespace CACHE {

namespace {

SYSTEM::Module_registration<Cache_module_impl> s_registration(SYSTEM::M_CACH, "CACH", "CACH");

// Forwards the memory module's requests to the cache module.
class Flush_forwarder : public MEM::Flush_callback {
public:
    explicit Flush_forwarder(Cache_module_impl* module) : m_module(module) {}
    unsigned long handle(unsigned long bytes) override
    {
        return static_cast<unsigned long>(m_module->flush(static_cast<unsigned long long>(bytes)));
    }

private:
    Cache_module_impl* m_module;
};

} // namespace

// --- statistics -----------------------------------------------------------------------

std::uint64_t Cachemgr_http::get_elements() const
{
    THREAD::Lock::Block block(&m_lock);
    return m_elements;
}
std::uint64_t Cachemgr_http::get_flushable_elements() const
{
    THREAD::Lock::Block block(&m_lock);
    return m_flushable_elements;
}
std::uint64_t Cachemgr_http::get_flushed_elements() const
{
    THREAD::Lock::Block block(&m_lock);
    return m_flushed_elements;
}
std::uint64_t Cachemgr_http::get_flushable_memory() const
{
    THREAD::Lock::Block block(&m_lock);
    return m_flushable_memory;
}
std::uint64_t Cachemgr_http::get_flushed_memory() const
{
    THREAD::Lock::Block block(&m_lock);
    return m_flushed_memory;
}

// --- cacheable ------------------------------------------------------------------------

Cacheable::Cacheable()
    : m_newer(nullptr), m_older(nullptr), m_ref_count(0), m_info(nullptr)
{
}

Cacheable::~Cacheable()
{
    if (Cache_module_impl::s_module_ptr)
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
    : m_mem_module(true), m_release_counter(0), m_flush_callback(nullptr), m_oldest(nullptr),
      m_newest(nullptr), m_list_count(0)
{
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
    m_flush_callback = new Flush_forwarder(this);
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

void Cache_module_impl::add_ref(Cacheable* element)
{
    std::lock_guard<std::mutex> block(element->m_lock);
    if (!element->m_info) {
        element->m_info = new Cacheinfo;
        element->m_info->set_flushable_size(element->get_flushable_size());
        element->m_ref_count = 1;
        THREAD::Lock::Block stats(&m_statistics.m_lock);
        ++m_statistics.m_elements;
        return;
    }
    if (element->m_ref_count == 0 && element->m_info->get_in_flushable_list())
        remove_element_from_list(element);
    ++element->m_ref_count;
}

void Cache_module_impl::remove_ref(Cacheable* element)
{
    std::lock_guard<std::mutex> block(element->m_lock);
    const std::uint32_t stamp = m_release_counter.fetch_add(1) + 1;
    if (element->m_info)
        element->m_info->set_time_stamp(stamp);
    if (element->m_ref_count <= 0)
        return;
    --element->m_ref_count;
    if (element->m_ref_count == 0 && element->m_info && element->get_flushable_size() != 0 &&
        !element->m_info->get_in_flushable_list())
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
    THREAD::Lock::Block stats(&m_statistics.m_lock);
    --m_statistics.m_elements;
}

void Cache_module_impl::add_element_to_list(Cacheable* element)
{
    THREAD::Lock::Block block(&m_list_lock);
    element->m_newer = nullptr;
    element->m_older = m_newest;
    if (m_newest)
        m_newest->m_newer = element;
    else
        m_oldest = element;
    m_newest = element;
    ++m_list_count;
    element->m_info->set_in_flushable_list(true);
    const std::uint64_t size = element->get_flushable_size();
    element->m_info->set_flushable_size(size);
    THREAD::Lock::Block stats(&m_statistics.m_lock);
    ++m_statistics.m_flushable_elements;
    m_statistics.m_flushable_memory += size;
}

void Cache_module_impl::remove_element_from_list(Cacheable* element)
{
    THREAD::Lock::Block block(&m_list_lock);
    unlink_from_list(element);
}

void Cache_module_impl::unlink_from_list(Cacheable* element)
{
    if (!element->m_info->get_in_flushable_list())
        return;
    if (element->m_newer)
        element->m_newer->m_older = element->m_older;
    else
        m_newest = element->m_older;
    if (element->m_older)
        element->m_older->m_newer = element->m_newer;
    else
        m_oldest = element->m_newer;
    element->m_newer = element->m_older = nullptr;
    --m_list_count;
    element->m_info->set_in_flushable_list(false);
    THREAD::Lock::Block stats(&m_statistics.m_lock);
    --m_statistics.m_flushable_elements;
    m_statistics.m_flushable_memory -= element->m_info->get_flushable_size();
}

Cacheable* Cache_module_impl::find_and_remove_next_element()
{
    // Everywhere else an object's lock is taken before the list lock. Here the object is
    // only known through the list, and once the list lock is let go it may be destroyed, so
    // its lock is only tried while the list lock is held. An object whose lock is busy is
    // in use at this moment (being referenced, released or destroyed) and is passed over for
    // the next older one; when every listed object is busy nothing is taken, so a flush
    // requested by a thread that holds an object's lock itself ends instead of waiting on it.
    THREAD::Lock::Block block(&m_list_lock);
    for (Cacheable* candidate = m_oldest; candidate; candidate = candidate->m_newer) {
        if (candidate->m_lock.try_lock()) {
            unlink_from_list(candidate);
            return candidate;
        }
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
            THREAD::Lock::Block stats(&m_statistics.m_lock);
            m_statistics.m_flushed_memory += result;
            ++m_statistics.m_flushed_elements;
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
