// The cache module.
#include "sched/cache/cache.h"

#include "base/log/log.h"
#include "base/mem/mem.h"
#include "sched/http/handlers.h"

#include <utility>
#include <vector>


namespace QV {
namespace CACHE {

namespace {

SYSTEM::Module_registration<Cache_module_impl> s_registration(SYSTEM::M_CACH, "CACH", "CACH");

// The work handed to run_after_flush by the object being flushed on this thread.
thread_local std::vector<std::function<void()>>* t_after_flush = nullptr;

// One thread's count of registrations less removals, written by that thread alone with a plain
// store and read by anyone. Cells are never freed: a thread that ends leaves its count in its
// cell for the next thread to take on.
struct alignas(64) Count_cell {
    std::atomic<std::int64_t> value{0};
    std::atomic<bool> taken{true};
    // Fixed before the cell is published.
    Count_cell* next = nullptr;
};

std::atomic<Count_cell*> s_cells{nullptr};
// What threads count after their cell went back, as their last thread-local objects go.
std::atomic<std::int64_t> s_late_count{0};

Count_cell* take_cell()
{
    for (Count_cell* cell = s_cells.load(std::memory_order_acquire); cell; cell = cell->next) {
        bool expected = false;
        // Acquires the count the cell's last thread left.
        if (!cell->taken.load(std::memory_order_relaxed) &&
            cell->taken.compare_exchange_strong(expected, true, std::memory_order_acquire,
                                                std::memory_order_relaxed))
            return cell;
    }
    Count_cell* cell = new Count_cell;
    cell->next = s_cells.load(std::memory_order_relaxed);
    while (!s_cells.compare_exchange_weak(cell->next, cell, std::memory_order_release,
                                          std::memory_order_relaxed)) {
    }
    return cell;
}

enum class Cell_state : unsigned char { NONE, HELD, RETURNED };
// Plain thread-locals, still readable while the thread's other thread-local objects go.
thread_local Count_cell* t_cell = nullptr;
thread_local Cell_state t_cell_state = Cell_state::NONE;

// Gives the thread's cell back when the thread ends.
struct Cell_return {
    ~Cell_return()
    {
        if (t_cell)
            t_cell->taken.store(false, std::memory_order_release);
        t_cell = nullptr;
        t_cell_state = Cell_state::RETURNED;
    }
};

Count_cell* bind_cell()
{
    if (t_cell_state == Cell_state::RETURNED)
        return nullptr;
    thread_local Cell_return giver;
    (void)giver;
    t_cell = take_cell();
    t_cell_state = Cell_state::HELD;
    return t_cell;
}

} // namespace

std::int64_t Cachemgr_http::count_all_elements()
{
    std::int64_t sum = s_late_count.load(std::memory_order_relaxed);
    for (const Count_cell* cell = s_cells.load(std::memory_order_acquire); cell; cell = cell->next)
        sum += cell->value.load(std::memory_order_relaxed);
    return sum;
}

void Cachemgr_http::count_elements(std::int64_t change)
{
    Count_cell* cell = t_cell ? t_cell : bind_cell();
    if (!cell) {
        s_late_count.fetch_add(change, std::memory_order_relaxed);
        return;
    }
    cell->value.store(cell->value.load(std::memory_order_relaxed) + change,
                      std::memory_order_relaxed);
}

// --- statistics -----------------------------------------------------------------------

std::uint64_t Cachemgr_http::get_elements() const
{
    return static_cast<std::uint64_t>(count_all_elements() - m_elements_base);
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
    HTTP::install_callback(server, m_prefix, "cachemgr.html", this, &Cachemgr_http::cachemgr_page);
    HTTP::install_callback(server, m_prefix, "statistics.xml", this,
                           &Cachemgr_http::xml_statistics_page);
}

void Cachemgr_http::convert_unit(std::uint64_t bytes, unsigned int* whole,
                                 unsigned int* hundredths, const char** unit)
{
    const std::uint64_t gb = 1ull << 30, mb = 1ull << 20;
    if (bytes > gb) {
        *whole = static_cast<unsigned int>(bytes / gb);
        *hundredths = static_cast<unsigned int>((bytes % gb) * 25 / (1ull << 28));
        *unit = "gb";
    } else if (bytes > mb) {
        *whole = static_cast<unsigned int>(bytes / mb);
        *hundredths = static_cast<unsigned int>((bytes % mb) * 25 / (1ull << 18));
        *unit = "mb";
    } else if (bytes > 1024) {
        *whole = static_cast<unsigned int>(bytes / 1024);
        *hundredths = 0;
        *unit = "kb";
    } else {
        *whole = static_cast<unsigned int>(bytes);
        *hundredths = 0;
        *unit = "bytes";
    }
}

namespace {

void print_size(HTTP::Connection* connection, std::uint64_t bytes)
{
    unsigned int whole = 0, hundredths = 0;
    const char* unit = "";
    Cachemgr_http::convert_unit(bytes, &whole, &hundredths, &unit);
    if (hundredths != 0)
        connection->printf("</td><td>%u.%.2u %s</td></tr>\r\n", whole, hundredths, unit);
    else
        connection->printf("</td><td>%u %s</td></tr>\r\n", whole, unit);
}

struct Snapshot {
    unsigned long long elements, flushable, flushed, flushable_memory, flushed_memory;
    MEM::Mem_statistics memory;
};

Snapshot take_snapshot(const Cachemgr_http& counters)
{
    return {counters.get_elements(), counters.get_flushable_elements(),
            counters.get_flushed_elements(), counters.get_flushable_memory(),
            counters.get_flushed_memory(), MEM::Mem_module::get_statistics()};
}

} // namespace

bool Cachemgr_http::cachemgr_page(HTTP::Connection* connection)
{
    const Snapshot s = take_snapshot(*this);
    if (HTTP::Response* response = connection->get_response())
        response->set_header("Content-Type", "text/html");
    connection->printf("<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">\r\n<HTML><HEAD>\r\n"
                       "<META HTTP-EQUIV=\"Refresh\" CONTENT=\"3\">\r\n"
                       "<TITLE>Cache manager summary</TITLE>\r\n</HEAD><BODY>\r\n"
                       "<H1>Cache manager summary</H1>\r\n");
    connection->printf("<table cellspacing=0 cellpadding=3>\r\n");
    connection->printf("<tr><td>Number of cached elements:</td><td>%llu</td></tr>\r\n", s.elements);
    connection->printf("<tr><td>Currently flushable elements:</td><td>%llu</td></tr>\r\n",
                       s.flushable);
    connection->printf("<tr><td>Currently flushable memory:");
    print_size(connection, s.flushable_memory);
    connection->printf("<tr><td>Total number of flushed elements:</td><td>%llu</td></tr>\r\n",
                       s.flushed);
    connection->printf("<tr><td>Total amount of memory flushed:");
    print_size(connection, s.flushed_memory);
    connection->printf("<td></td></tr>\r\n");
    connection->printf("<tr><td>Total number of memory allocations:</td><td>%u</td></tr>\r\n",
                       s.memory.m_nr_of_allocations);
    connection->printf("<tr><td>Number of flush calls from MEM:</td><td>%u</td></tr>\r\n",
                       s.memory.m_nr_of_flushings);
    connection->printf("<tr><td>Maximum amount of memory allocated:");
    print_size(connection, s.memory.m_max_allocated_size);
    connection->printf("<tr><td>Currently allocated memory:");
    print_size(connection, s.memory.m_currently_allocated_size);
    // Closed, unlike the rows before: a page left open is a broken document.
    connection->printf("</table>\r\n</BODY></HTML>\r\n");
    return true;
}

bool Cachemgr_http::xml_statistics_page(HTTP::Connection* connection)
{
    const Snapshot s = take_snapshot(*this);
    if (HTTP::Response* response = connection->get_response())
        response->set_header("Content-Type", "text/xml");
    connection->printf("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<cache>\r\n");
    connection->printf("    <cache_statistics>\r\n");
    connection->printf("        <number_of_cached_elements value=\"%llu\"/>\r\n", s.elements);
    connection->printf("        <number_of_flushable_elements value=\"%llu\"/>\r\n", s.flushable);
    connection->printf("        <number_of_flushed_elements value=\"%llu\"/>\r\n", s.flushed);
    connection->printf("        <flushable_memory value=\"%lu\"/>\r\n",
                       static_cast<unsigned long>(s.flushable_memory));
    connection->printf("        <flush_memory value=\"%lu\"/>\r\n",
                       static_cast<unsigned long>(s.flushed_memory));
    connection->printf("    </cache_statistics>\r\n    <memory>\r\n");
    connection->printf("        <number_of_allocations value=\"%lu\"/>\r\n",
                       static_cast<unsigned long>(s.memory.m_nr_of_allocations));
    connection->printf("        <max_allocated_size value=\"%lu\"/>\r\n",
                       static_cast<unsigned long>(s.memory.m_max_allocated_size));
    connection->printf("        <allocated_size value=\"%lu\"/>\r\n",
                       static_cast<unsigned long>(s.memory.m_currently_allocated_size));
    connection->printf("        <number_of_flush_calls value=\"%lu\"/>\r\n",
                       static_cast<unsigned long>(s.memory.m_nr_of_flushings));
    connection->printf("    </memory>\r\n</cache>\r\n");
    return true;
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

// The database keeps one per version record, and each line of it is one more a store writes.
static_assert(sizeof(Cacheable) <= 64, "the cache module's part of an object is one cache line");

Cacheable::Cacheable()
    : m_ref_count(0), m_newer(nullptr), m_older(nullptr)
{
}

Cacheable::~Cacheable()
{
    // An object never referenced has nothing to unregister; no other thread can register it
    // while it is being destroyed.
    if (is_registered() && Cache_module_impl::s_module_ptr)
        Cache_module_impl::s_module_ptr->remove_element(this);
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

void Cache_module_impl::register_element(Cacheable* element)
{
    Cacheinfo* info = &element->m_record;
    info->reset();
    info->set_flushable_size(element->get_flushable_size());
    info->m_registered.store(true, std::memory_order_release);
    Cachemgr_http::count_elements(1);
}

void Cache_module_impl::add_ref(Cacheable* element)
{
    if (element->registered_record(std::memory_order_acquire)) {
        const std::int32_t before = element->m_ref_count.fetch_add(1, std::memory_order_acq_rel);
        // A flush of the object runs: its lock is held until the flush is over.
        if (before & Cacheable::FLUSHING) {
            std::lock_guard<THREAD::Adaptive_mutex> wait(element->m_lock);
        }
        return;
    }
    std::lock_guard<THREAD::Adaptive_mutex> block(element->m_lock);
    element->m_ref_count.fetch_add(1, std::memory_order_acq_rel);
    if (!element->registered_record(std::memory_order_relaxed))
        register_element(element);
}

void Cache_module_impl::add_first_ref(Cacheable* element)
{
    if (element->registered_record(std::memory_order_relaxed)) {
        add_ref(element);
        return;
    }
    // Counted without a locked instruction: no other thread reads the count yet, and a locked
    // one waited first for every store into the object's fresh lines before it.
    element->m_ref_count.store(element->m_ref_count.load(std::memory_order_relaxed) + 1,
                               std::memory_order_relaxed);
    register_element(element);
}

void Cache_module_impl::register_unreferenced(Cacheable* element)
{
    if (!element->registered_record(std::memory_order_relaxed))
        register_element(element);
}

void Cache_module_impl::settle_unreferenced(Cacheable* element)
{
    Cacheinfo* info = element->registered_record(std::memory_order_acquire);
    if (!info || info->get_in_flushable_list())
        return;
    // A holder's last release lists the object; until it is listed no flush reaches it, so
    // its size is read safely without a reference.
    if ((element->m_ref_count.load(std::memory_order_acquire) & ~Cacheable::FLUSHING) != 0 ||
        element->get_flushable_size() == 0)
        return;
    std::lock_guard<THREAD::Adaptive_mutex> block(element->m_lock);
    if (element->m_ref_count.load(std::memory_order_acquire) != 0 ||
        info->get_in_flushable_list())
        return;
    add_element_to_list(element);
}

void Cache_module_impl::announce_ref(Cacheable* element)
{
    if (element->registered_record(std::memory_order_acquire)) {
        if (element->m_ref_count.load(std::memory_order_acquire) & Cacheable::FLUSHING) {
            std::lock_guard<THREAD::Adaptive_mutex> wait(element->m_lock);
        }
        return;
    }
    std::lock_guard<THREAD::Adaptive_mutex> block(element->m_lock);
    if (!element->registered_record(std::memory_order_relaxed))
        register_element(element);
}

void Cacheable::remove_ref_quietly()
{
    std::int32_t count = m_ref_count.load(std::memory_order_relaxed);
    do {
        if ((count & ~FLUSHING) <= 0)
            return;
    } while (!m_ref_count.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel,
                                                std::memory_order_relaxed));
}

void Cache_module_impl::remove_ref(Cacheable* element)
{
    Cacheinfo* info = element->registered_record(std::memory_order_acquire);
    // A listed object stays listed while a reference is held (a flush takes only objects
    // without one), so nothing needs sizing: the count goes down in one step.
    if (info && info->get_in_flushable_list()) {
        const std::int32_t before = element->m_ref_count.fetch_sub(1, std::memory_order_acq_rel);
        if ((before & ~Cacheable::FLUSHING) <= 0) {
            // Released more often than referenced: the count stays where it was.
            element->m_ref_count.fetch_add(1, std::memory_order_acq_rel);
            return;
        }
        // The flush that reaches it moves it to the newest end. The flag is written only when
        // it changes, so readers of one object on many threads do not keep writing its line.
        if ((before & ~Cacheable::FLUSHING) == 1 && !info->m_released.load(std::memory_order_relaxed))
            info->m_released.store(true, std::memory_order_relaxed);
        return;
    }
    std::int32_t count = element->m_ref_count.load(std::memory_order_relaxed);
    bool last;
    std::uint64_t size;
    do {
        // Released more often than referenced: nothing to give back.
        if ((count & ~Cacheable::FLUSHING) <= 0)
            return;
        last = (count & ~Cacheable::FLUSHING) == 1;
        // Sized while the reference is still held, so no flush frees the memory meanwhile,
        // and without the lock: most releases are of objects with nothing to give back.
        size = last && info && !info->get_in_flushable_list() ? element->get_flushable_size() : 0;
    } while (!element->m_ref_count.compare_exchange_weak(count, count - 1,
                                                         std::memory_order_acq_rel,
                                                         std::memory_order_relaxed));
    if (!last || !info)
        return;
    if (info->get_in_flushable_list()) {
        // Listed by another release meanwhile.
        if (!info->m_released.load(std::memory_order_relaxed))
            info->m_released.store(true, std::memory_order_relaxed);
        return;
    }
    if (size == 0)
        return;
    std::lock_guard<THREAD::Adaptive_mutex> block(element->m_lock);
    if (element->m_ref_count.load(std::memory_order_acquire) != 0 ||
        info->get_in_flushable_list())
        return;
    add_element_to_list(element);
}

void Cache_module_impl::remove_element(Cacheable* element)
{
    std::lock_guard<THREAD::Adaptive_mutex> block(element->m_lock);
    Cacheinfo* info = element->registered_record(std::memory_order_relaxed);
    if (!info)
        return;
    if (info->get_in_flushable_list())
        remove_element_from_list(element);
    element->m_record.m_registered.store(false, std::memory_order_release);
    Cachemgr_http::count_elements(-1);
}

void Cache_module_impl::add_element_to_list(Cacheable* element)
{
    const int index = list_of_calling_thread();
    List& list = m_lists[index];
    Cacheinfo* info = element->registered_record(std::memory_order_relaxed);
    // Sized again under the object's lock: a flush may have freed it since it was released.
    const std::uint64_t size = element->get_flushable_size();
    if (size == 0)
        return;
    THREAD::Lock::Block block(&list.lock);
    info->set_thread_id(index);
    info->set_time_stamp(m_release_counter.fetch_add(1, std::memory_order_relaxed) + 1);
    info->m_released.store(false, std::memory_order_relaxed);
    element->m_newer = nullptr;
    element->m_older = list.newest;
    if (list.newest)
        list.newest->m_newer = element;
    else
        list.oldest = element;
    list.newest = element;
    ++list.count;
    info->set_in_flushable_list(true);
    info->set_flushable_size(size);
    list.memory += size;
}

void Cache_module_impl::remove_element_from_list(Cacheable* element)
{
    const int index = element->registered_record(std::memory_order_relaxed)->get_thread_id();
    if (index < 0 || index >= NR_OF_LISTS)
        return;
    List& list = m_lists[index];
    THREAD::Lock::Block block(&list.lock);
    unlink_from_list(list, element);
}

void Cache_module_impl::unlink_from_list(List& list, Cacheable* element)
{
    Cacheinfo* info = element->registered_record(std::memory_order_relaxed);
    if (!info->get_in_flushable_list())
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
    info->set_in_flushable_list(false);
    info->set_thread_id(0);
    list.memory -= info->get_flushable_size();
}

void Cache_module_impl::requeue(List& list, Cacheable* element)
{
    // Links and stamps belong to the list lock, so a busy object moves without its own lock.
    Cacheinfo* info = element->registered_record(std::memory_order_relaxed);
    info->set_time_stamp(m_release_counter.fetch_add(1, std::memory_order_relaxed) + 1);
    info->m_released.store(false, std::memory_order_relaxed);
    if (list.newest == element)
        return;
    if (element->m_older)
        element->m_older->m_newer = element->m_newer;
    else
        list.oldest = element->m_newer;
    element->m_newer->m_older = element->m_older;
    element->m_older = list.newest;
    element->m_newer = nullptr;
    list.newest->m_newer = element;
    list.newest = element;
}

Cacheable* Cache_module_impl::find_and_remove_next_element(std::uint64_t horizon)
{
    // The lists are visited one at a time, each under its own lock, for the oldest listing
    // of each. Everywhere else an object's lock is taken before a list lock; here the object
    // is only known through its list, and once that list's lock is let go it may be
    // destroyed, so its lock is only tried while the list lock is held again. An object in use
    // (referenced, released again, or with its lock busy: being listed, flushed elsewhere or
    // destroyed) is moved to the newest end with a stamp past the horizon, so every object is
    // looked at once per horizon and a flush requested by a thread that holds an object's lock
    // itself ends instead of waiting.
    for (;;) {
        int best = -1;
        std::uint64_t best_stamp = 0;
        std::uint64_t next_stamp = horizon;
        for (int i = 0; i < NR_OF_LISTS; ++i) {
            THREAD::Lock::Block block(&m_lists[i].lock);
            const Cacheable* oldest = m_lists[i].oldest;
            if (!oldest)
                continue;
            const std::uint64_t stamp = oldest->registered_record(std::memory_order_relaxed)->get_time_stamp();
            if (stamp >= horizon)
                continue;
            if (best < 0 || stamp < best_stamp) {
                if (best >= 0)
                    next_stamp = best_stamp;
                best = i;
                best_stamp = stamp;
            } else if (stamp < next_stamp) {
                next_stamp = stamp;
            }
        }
        if (best < 0)
            return nullptr;
        // The chosen list is walked while its objects are older than every other list's
        // oldest; then the lists are compared again.
        List& list = m_lists[best];
        THREAD::Lock::Block block(&list.lock);
        Cacheable* candidate = list.oldest;
        while (candidate) {
            Cacheinfo* info = candidate->registered_record(std::memory_order_relaxed);
            if (info->get_time_stamp() >= horizon || info->get_time_stamp() > next_stamp)
                break;
            Cacheable* newer = candidate->m_newer;
            if (candidate->m_ref_count.load(std::memory_order_acquire) == 0 &&
                !info->get_released_since_listed() && candidate->m_lock.try_lock()) {
                std::int32_t expected = 0;
                // A reference taken from here on waits for the flush.
                if (candidate->m_ref_count.compare_exchange_strong(expected, Cacheable::FLUSHING,
                                                                   std::memory_order_acq_rel)) {
                    unlink_from_list(list, candidate);
                    return candidate;
                }
                candidate->m_lock.unlock();
            }
            requeue(list, candidate);
            candidate = newer;
        }
    }
}

void Cache_module_impl::flush_before(std::uint64_t horizon, unsigned long long bytes,
                                     std::uint64_t* freed)
{
    while (*freed < bytes) {
        Cacheable* element = find_and_remove_next_element(horizon);
        if (!element)
            break;
        std::vector<std::function<void()>> after;
        std::vector<std::function<void()>>* outer = t_after_flush;
        t_after_flush = &after;
        const std::uint64_t result = element->flush();
        t_after_flush = outer;
        // Nothing freed while there is something to free: the object was busy or could not
        // give its memory back now; it is looked at again by a later flush.
        if (result == 0 && element->get_flushable_size() != 0)
            add_element_to_list(element);
        m_statistics.m_flushed_memory.fetch_add(result, std::memory_order_relaxed);
        m_statistics.m_flushed_elements.fetch_add(1, std::memory_order_relaxed);
        element->m_ref_count.fetch_sub(Cacheable::FLUSHING, std::memory_order_acq_rel);
        element->m_lock.unlock();
        for (std::function<void()>& work : after)
            work();
        *freed += result;
    }
}

std::uint64_t Cache_module_impl::flush(unsigned long long bytes)
{
    if (LOG::mod_log)
        LOG::mod_log->debug(SYSTEM::M_CACH, LOG::ILogger::DB,
                            "trying to flush %ld bytes from the cache", static_cast<long>(bytes));
    std::uint64_t freed = 0;
    // First what was not used since it was listed; then, when that is not enough, what was
    // passed over the first time and is not in use now.
    for (int pass = 0; pass < 2 && freed < bytes; ++pass)
        flush_before(m_release_counter.load(std::memory_order_relaxed) + 1, bytes, &freed);
    if (LOG::mod_log)
        LOG::mod_log->debug(SYSTEM::M_CACH, LOG::ILogger::DB, "flushed %ld bytes from the cache",
                            static_cast<long>(freed));
    return freed;
}

void Cache_module_impl::run_after_flush(std::function<void()> work)
{
    if (t_after_flush)
        t_after_flush->push_back(std::move(work));
    else
        work();
}

} // namespace CACHE
} // namespace QV
