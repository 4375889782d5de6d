#include "db/core/info.h"

#include "db/core/record_pool.h"
#include "db/core/transaction.h"

#include <new>
#include <vector>

namespace QV {
namespace DB {

#ifndef VESK_POOLS_FROM_HEAP
namespace {

Record_pool& record_pool()
{
    // Never destroyed: records of a database still open at exit are released after the
    // static objects went, and threads give their cached slots back when they end. Each
    // thread keeps slots of its own: the collector frees records on one thread while
    // another stores, and one shared free list had the storing thread wait, under the
    // pool's lock, for the line of every slot the collector had just written.
    static Record_pool* pool = new Record_pool(sizeof(Info), true);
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
}

uint64_t Info::flush()
{
    return m_store ? m_store->flush_for_cache(this) : 0;
}

uint64_t Info::get_flushable_size() const
{
    return m_store ? m_store->get_flushable_size(const_cast<Info*>(this)) : 0;
}

bool Info::set_element(Element_base* element)
{
    Element_base* expected = nullptr;
    return m_element.compare_exchange_strong(expected, element);
}

const std::set<Tag>& Info::get_references() const
{
    static const std::set<Tag> none;
    return m_references ? *m_references : none;
}

bool Info::add_reference(Tag tag)
{
    if (!m_references)
        m_references.reset(new std::set<Tag>);
    return m_references->insert(tag).second;
}

void Info::set_references(std::set<Tag> references)
{
    if (references.empty())
        m_references.reset();
    else if (m_references)
        *m_references = std::move(references);
    else
        m_references.reset(new std::set<Tag>(std::move(references)));
}

void Info::add_references_of(const Element_base& element)
{
    if (m_references) {
        element.get_references(m_references.get());
        return;
    }
    std::set<Tag> references;
    element.get_references(&references);
    if (!references.empty())
        m_references.reset(new std::set<Tag>(std::move(references)));
}

void Info::drop_creator()
{
    m_creator.reset();
}

bool Info::add_owner(uint32_t host)
{
    if (host == 0 || is_owner(host))
        return false;
    for (std::atomic<uint32_t>& slot : m_owners)
        if (slot.load(std::memory_order_relaxed) == 0) {
            slot.store(host, std::memory_order_relaxed);
            return true;
        }
    return false;
}

bool Info::remove_owner(uint32_t host)
{
    for (unsigned int i = 0; i < MAX_OWNERS; ++i)
        if (host != 0 && m_owners[i].load(std::memory_order_relaxed) == host) {
            for (unsigned int j = i; j + 1 < MAX_OWNERS; ++j)
                m_owners[j].store(m_owners[j + 1].load(std::memory_order_relaxed),
                                  std::memory_order_relaxed);
            m_owners[MAX_OWNERS - 1].store(0, std::memory_order_relaxed);
            return true;
        }
    return false;
}

bool Info::is_owner(uint32_t host) const
{
    for (const std::atomic<uint32_t>& slot : m_owners)
        if (host != 0 && slot.load(std::memory_order_relaxed) == host)
            return true;
    return false;
}

unsigned int Info::get_nr_of_owners() const
{
    unsigned int n = 0;
    for (const std::atomic<uint32_t>& slot : m_owners)
        n += slot.load(std::memory_order_relaxed) != 0;
    return n;
}

} // namespace DB
} // namespace QV
