#include "db/core/info.h"

#include "db/core/record_pool.h"
#include "db/core/transaction.h"

#include <new>
#include <vector>

namespace QV {
namespace DB {

// Every store writes all of a record's lines, and the collector reads them on another core.
static_assert(sizeof(Info) <= 3 * 64, "a version record fits in three cache lines");

#ifndef VESK_POOLS_FROM_HEAP
namespace {

Record_pool& record_pool()
{
    // Never destroyed: records of a database still open at exit are released after the
    // static objects went, and threads give their cached slots back when they end. Each
    // thread keeps slots of its own: the collector frees records on one thread while
    // another stores, and one shared free list had the storing thread wait, under the
    // pool's lock, for the line of every slot the collector had just written.
    static Record_pool* pool = new Record_pool(sizeof(Info), Record_pool::Caching::THREAD);
    return *pool;
}

} // namespace
#endif

void* Info::operator new(std::size_t size)
{
#ifndef VESK_POOLS_FROM_HEAP
    if (size == sizeof(Info))
        return record_pool().allocate();
#endif
    return ::operator new(size);
}

void Info::operator delete(void* record, std::size_t size)
{
#ifndef VESK_POOLS_FROM_HEAP
    if (size == sizeof(Info)) {
        record_pool().release(record);
        return;
    }
#else
    (void)size;
#endif
    ::operator delete(record);
}

void Info::destroy_many(Info* const* records, std::size_t count)
{
#ifndef VESK_POOLS_FROM_HEAP
    std::vector<void*> slots;
    slots.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        records[i]->~Info();
        slots.push_back(records[i]);
    }
    record_pool().release_many(slots.data(), slots.size());
#else
    for (std::size_t i = 0; i < count; ++i)
        delete records[i];
#endif
}

Info::Info(DBTX::Info_container* container, Tag tag, Transaction* creator, uint32_t scope_id,
           uint32_t version, Element_base* element)
    : m_creator(STLEXT::pinned(creator)), m_element(element), m_tag(tag), m_container(container)
{
    m_scope_id = scope_id;
    m_version = version;
    if (creator)
        m_transaction_id = creator->get_id();
}

Info::Info(DBTX::Info_container* container, Tag tag, Transaction* creator, uint32_t scope_id,
           uint32_t version, Element_base* element, Creator_pinned)
    : m_creator(creator), m_element(element), m_tag(tag), m_container(container)
{
    m_scope_id = scope_id;
    m_version = version;
    m_transaction_id = creator->get_id();
}

Info::~Info()
{
    // Before the element goes: a flush running on another thread holds the record's cache
    // lock and finishes first.
    leave_cache();
    delete m_element.load();
    delete m_job;
    drop_creator();
    delete m_rare.load(std::memory_order_relaxed);
}

Info::Rare& Info::make_rare()
{
    if (Rare* rare = get_rare())
        return *rare;
    // Two threads may ask at once (an owner added under the record's lock while a store
    // names the version); the one that loses uses the part the other made.
    Rare* made = new Rare;
    Rare* expected = nullptr;
    if (m_rare.compare_exchange_strong(expected, made, std::memory_order_acq_rel,
                                       std::memory_order_acquire))
        return *made;
    delete made;
    return *expected;
}

uint32_t Info::get_owner(unsigned int index) const
{
    if (index == 0)
        return m_first_owner.load(std::memory_order_relaxed);
    const Rare* rare = get_rare();
    return rare ? rare->owners[index - 1].load(std::memory_order_relaxed) : 0;
}

void Info::set_owner(unsigned int index, uint32_t host)
{
    if (index == 0) {
        m_first_owner.store(host, std::memory_order_relaxed);
        return;
    }
    if (host == 0) {
        if (Rare* rare = get_rare())
            rare->owners[index - 1].store(0, std::memory_order_relaxed);
        return;
    }
    make_rare().owners[index - 1].store(host, std::memory_order_relaxed);
}

uint64_t Info::flush()
{
    return m_store ? m_store->flush_for_cache(this) : 0;
}

bool Info::set_element(Element_base* element)
{
    Element_base* expected = nullptr;
    return m_element.compare_exchange_strong(expected, element);
}

const std::set<Tag>& Info::get_references() const
{
    static const std::set<Tag> none;
    const Rare* rare = get_rare();
    return rare && rare->references ? *rare->references : none;
}

bool Info::add_reference(Tag tag)
{
    std::unique_ptr<std::set<Tag>>& references = make_rare().references;
    if (!references)
        references.reset(new std::set<Tag>);
    return references->insert(tag).second;
}

void Info::set_references(std::set<Tag> references)
{
    Rare* rare = get_rare();
    if (references.empty()) {
        if (rare)
            rare->references.reset();
    } else if (rare && rare->references) {
        *rare->references = std::move(references);
    } else {
        make_rare().references.reset(new std::set<Tag>(std::move(references)));
    }
}

void Info::add_references_of(const Element_base& element)
{
    Rare* rare = get_rare();
    if (rare && rare->references) {
        element.get_references(rare->references.get());
        return;
    }
    std::set<Tag> references;
    element.get_references(&references);
    if (!references.empty())
        make_rare().references.reset(new std::set<Tag>(std::move(references)));
}

void Info::drop_creator()
{
    m_creator.reset();
}

bool Info::add_later_owner(uint32_t host)
{
    if (host == 0 || is_owner(host))
        return false;
    for (unsigned int i = 0; i < MAX_OWNERS; ++i)
        if (get_owner(i) == 0) {
            set_owner(i, host);
            return true;
        }
    return false;
}

bool Info::remove_owner(uint32_t host)
{
    for (unsigned int i = 0; i < MAX_OWNERS; ++i)
        if (host != 0 && get_owner(i) == host) {
            for (unsigned int j = i; j + 1 < MAX_OWNERS; ++j)
                set_owner(j, get_owner(j + 1));
            set_owner(MAX_OWNERS - 1, 0);
            return true;
        }
    return false;
}

bool Info::is_later_owner(uint32_t host) const
{
    if (const Rare* rare = get_rare())
        for (const std::atomic<uint32_t>& slot : rare->owners)
            if (slot.load(std::memory_order_relaxed) == host)
                return true;
    return false;
}

unsigned int Info::get_nr_of_owners() const
{
    unsigned int n = 0;
    for (unsigned int i = 0; i < MAX_OWNERS; ++i)
        n += get_owner(i) != 0;
    return n;
}

} // namespace DB
} // namespace QV
