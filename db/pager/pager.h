// Paged element vectors. A table of fixed-size records is cut into pages of N entries; each
// page is a database element under its own tag, and the table is a small element holding the
// entry count and the page tags. Copying a table shares its pages; a write copies one page
// the first time it is written in an update (stored for reference counting, so that a page no
// table refers to any more goes) and edits it in place afterwards.
//
// The caller of a batch of writes keeps the set of page tags created in that update.
#pragma once

#include "base/cont/set_intr.h"
#include "db/core/access.h"
#include "db/core/element.h"
#include "db/core/transaction.h"

#include <cstdint>
#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>
#include <set>
#include <string>
#include <vector>

namespace QV {
namespace PAGER {

const unsigned int VECTOR_CLASS_ID = 0x5F504756u; // "_PGV"
const unsigned int SET_CLASS_ID = 0x5F497873u;    // "_Ixs"

typedef std::set<DB::Tag> Created_pages;

#if defined(__GNUC__) || defined(__clang__)
#define PAGER_LIKELY(x) __builtin_expect(!!(x), 1)
#define PAGER_NOINLINE __attribute__((noinline))
#else
#define PAGER_LIKELY(x) (x)
#define PAGER_NOINLINE
#endif

template <class P>
class Access_cache;

// One page: exactly N records held inline. T is a record: default constructible, copyable,
// with serialize(Serializer*) const, deserialize(Deserializer*), get_references(std::set<Tag>*)
// const and get_class_name() const.
template <class T, uint64_t N, unsigned int PAGE_ID>
class Page : public DB::Element<Page<T, N, PAGE_ID>, PAGE_ID> {
public:
    typedef T Record;
    typedef PAGER::Access_cache<Page> Access_cache;
    typedef DB::Edit<Page> Edit;
    static const uint64_t PAGE_SIZE = N;

    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override
    {
        for (const T& entry : m_entries)
            entry.serialize(serializer);
        return this + 1;
    }
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override
    {
        // A short input stops at the first failed record; the rest keep their defaults.
        for (T& entry : m_entries) {
            if (!deserializer->is_valid())
                break;
            entry.deserialize(deserializer);
        }
        return this + 1;
    }
    void get_references(std::set<DB::Tag>* result) const override
    {
        for (const T& entry : m_entries)
            entry.get_references(result);
    }
    std::string get_class_name() const override
    {
        return std::string("PAGER::Vector<") + T().get_class_name() + ">::Page";
    }
    T m_entries[N];
};

// Keeps up to eight pages of one page class open in one transaction. A page found through its
// quick slot (tag & 7), or by its table position through get_page_at, costs one compare and
// changes nothing; other lookups go through a splay tree of the held pages, and a ninth page
// replaces the one that was loaded or found in the tree longest ago. Writers drop a page they changed with invalidate_item; readers' caches are
// never invalidated, so a reader sees each page as its transaction opened it. One thread at a
// time; the cache never allocates.
template <class P>
class Access_cache {
public:
    static const unsigned int ITEMS = 8;
    typedef DB::Access<P> Handle;

    // The size is not used: a cache always has eight items.
    explicit Access_cache(DB::Transaction* transaction, unsigned int size = ITEMS)
        : m_transaction(real_transaction(transaction))
    {
        (void)size;
        initialize();
    }
    ~Access_cache()
    {
        for (unsigned int i = ITEMS; i-- > 0;)
            m_items[i].release();
    }
    Access_cache(const Access_cache&) = delete;
    Access_cache& operator=(const Access_cache&) = delete;

    // Forgets every page; the transaction stays.
    void initialize()
    {
        m_head = m_tail = nullptr;
        for (Item*& slot : m_quick)
            slot = nullptr;
        for (Fast& fast : m_fast)
            fast = Fast();
        for (Fast& memo : m_at)
            memo = Fast();
        m_set.set_root(nullptr);
        m_set.set_count(0);
        for (Item& item : m_items) {
            item.release();
            item.m_tag = 0;
            append(&item);
        }
    }
    // Points the cache at another transaction and forgets every page.
    void rebind(DB::Transaction* transaction)
    {
        m_transaction = real_transaction(transaction);
        initialize();
    }
    DB::Transaction* get_transaction() const { return m_transaction; }

    // The page of tag, pinned until its item is reused; null for tag 0.
    const P* get_page(DB::Tag tag)
    {
        const uint32_t t = tag.get_uint();
        const Fast& fast = m_fast[t & 7];
        if (PAGER_LIKELY(fast.tag == t))
            return fast.page;
        if (t == 0)
            return nullptr;
        return slow(t)->m_page;
    }

    // The same for the page a table holds at position, remembered by position as well: the
    // slot is known before the table's tag is loaded, so a hit waits on one load fewer.
    const P* get_page_at(uint64_t position, DB::Tag tag)
    {
        const uint32_t t = tag.get_uint();
        const Fast& memo = m_at[position & 7];
        if (PAGER_LIKELY(memo.tag == t))
            return memo.page;
        const P* page = get_page(tag);
        if (page)
            m_at[position & 7] = Fast{t, page};
        return page;
    }

    // Forgets the page of tag, if held; its item keeps its place in the use order.
    void invalidate_item(DB::Tag tag)
    {
        const uint32_t t = tag.get_uint();
        if (t == 0)
            return;
        Item* quick = m_quick[t & 7];
        if (quick && quick->m_held == t)
            release(quick);
        Item probe;
        probe.m_tag = t;
        if (Item* found = m_set.find(&probe)) {
            release(found);
            m_set.remove(found);
        }
    }

    // For tests and diagnostics: the item (0 to 7) holding tag, or -1; the pages held.
    int item_of(DB::Tag tag) const
    {
        for (unsigned int i = 0; i < ITEMS; ++i)
            if (tag.is_valid() && m_items[i].m_access.get_tag() == tag)
                return static_cast<int>(i);
        return -1;
    }
    unsigned int pages_held() const { return m_set.get_count(); }

private:
    struct Item {
        uint32_t m_tag = 0;
        // The tag and page the handle holds, read by the quick path without a call.
        uint32_t m_held = 0;
        const P* m_page = nullptr;
        Handle m_access;
        Item* m_next = nullptr;
        Item* m_prev = nullptr;
        CONT::Set_link<Item> m_set_link;
        void release()
        {
            if (m_held != 0 || m_access.get_tag().is_valid())
                m_access.set(DB::Tag(), nullptr);
            m_held = 0;
            m_page = nullptr;
        }
        void hold(uint32_t tag, DB::Transaction* transaction)
        {
            m_page = m_access.set(DB::Tag(tag), transaction);
            m_held = tag;
        }
        // Tags are ordered as unsigned numbers: a wrapping difference is no order at all.
        static int compare(Item* a, Item* b)
        {
            return a->m_tag < b->m_tag ? -1 : a->m_tag > b->m_tag ? 1 : 0;
        }
    };

    // Pages are opened in the transaction given: the real transaction behind a wrapper is a
    // class of the database's own, above this library.
    static DB::Transaction* real_transaction(DB::Transaction* transaction) { return transaction; }

    PAGER_NOINLINE Item* slow(uint32_t t)
    {
        Item probe;
        probe.m_tag = t;
        Item* item = m_set.find(&probe);
        if (item) {
            unlink(item);
        } else {
            item = m_head;
            unlink(item);
            if (item->m_held != 0) {
                release(item);
                m_set.remove(item);
            }
            item->hold(t, m_transaction);
            item->m_tag = t;
            m_set.insert(item);
        }
        append(item);
        m_quick[t & 7] = item;
        m_fast[t & 7] = Fast{t, item->m_page};
        return item;
    }
    // Lets an item's page go, and the copy of its quick slot with it.
    void release(Item* item)
    {
        Fast& fast = m_fast[item->m_held & 7];
        if (item->m_held != 0 && fast.tag == item->m_held)
            fast = Fast();
        if (item->m_held != 0)
            for (Fast& memo : m_at)
                if (memo.tag == item->m_held)
                    memo = Fast();
        item->release();
    }
    void unlink(Item* item)
    {
        (item->m_prev ? item->m_prev->m_next : m_head) = item->m_next;
        (item->m_next ? item->m_next->m_prev : m_tail) = item->m_prev;
        item->m_prev = item->m_next = nullptr;
    }
    void append(Item* item)
    {
        item->m_prev = m_tail;
        item->m_next = nullptr;
        (m_tail ? m_tail->m_next : m_head) = item;
        m_tail = item;
    }

    DB::Transaction* m_transaction;
    // The tag and page of each quick slot's item, copied so that a hit is one load and one
    // compare; kept equal to what the slot's item holds.
    struct Fast {
        uint32_t tag = 0;
        const P* page = nullptr;
    };
    Fast m_fast[ITEMS];
    // The pages last found by position & 7; an entry holds only a page some item holds, and
    // tag 0 has no page, so an empty entry answers null for it.
    Fast m_at[ITEMS];
    Item* m_quick[ITEMS] = {};
    Item m_items[ITEMS];
    CONT::Set_intr<Item, &Item::compare, &Item::m_set_link> m_set;
    Item* m_head = nullptr;
    Item* m_tail = nullptr;
};

// The table's fields, shared by the typed vectors and the generic one that a received '_PGV'
// element is recreated as.
class Vector_base : public DB::Element_base {
public:
    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override
    {
        serializer->write(static_cast<SERIAL::u64>(m_count));
        serializer->write_size_t(m_pages.size());
        for (const DB::Tag& tag : m_pages)
            serializer->write(tag);
        return this + 1;
    }
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override
    {
        SERIAL::u64 count = 0;
        deserializer->read(&count);
        size_t pages = 0;
        deserializer->read_size_t(&pages);
        // A count that the bytes cannot hold is not believed: each tag takes four bytes.
        if (pages > SIZE_MAX / 4 || !deserializer->can_read(pages * 4)) {
            m_count = 0;
            m_pages.clear();
            return this + 1;
        }
        m_count = count;
        m_pages.assign(pages, DB::Tag());
        for (DB::Tag& tag : m_pages)
            deserializer->read(&tag);
        return this + 1;
    }
    void get_references(std::set<DB::Tag>* result) const override
    {
        for (const DB::Tag& tag : m_pages)
            if (tag.is_valid())
                result->insert(tag);
    }
    bool is_type_of(unsigned int class_id) const override
    {
        return class_id == VECTOR_CLASS_ID || class_id == 0;
    }

    uint64_t m_count = 0;
    std::vector<DB::Tag> m_pages;
};

// The generic vector: no entry class, the class recreated for '_PGV'.
class Generic_vector : public DB::Element<Generic_vector, VECTOR_CLASS_ID, Vector_base> {
public:
    std::string get_class_name() const override { return "PAGER::Vector<Page_tag>"; }
};

// The free-index part of a set.
class Set_base : public Vector_base {
public:
    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override
    {
        Vector_base::serialize(serializer);
        serializer->write(static_cast<SERIAL::u64>(m_free.size()));
        for (uint64_t index : m_free)
            serializer->write(static_cast<SERIAL::u64>(index));
        return this + 1;
    }
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override
    {
        Vector_base::deserialize(deserializer);
        m_free.clear();
        SERIAL::u64 count = 0;
        deserializer->read(&count);
        if (!deserializer->check_count(count, 8, "free slots"))
            return this + 1;
        for (SERIAL::u64 i = 0; i < count && deserializer->is_valid(); ++i) {
            SERIAL::u64 index = 0;
            deserializer->read(&index);
            // A free slot past the end would be reused as a slot no page holds.
            if (index < m_count)
                m_free.insert(index);
        }
        return this + 1;
    }
    bool is_type_of(unsigned int class_id) const override
    {
        return class_id == SET_CLASS_ID || Vector_base::is_type_of(class_id);
    }
    std::set<uint64_t> m_free;
};

class Generic_set : public DB::Element<Generic_set, SET_CLASS_ID, Set_base> {
public:
    std::string get_class_name() const override { return "PAGER::Set<Page_index>"; }
};

template <class T, uint64_t N, unsigned int PAGE_ID>
class Vector : public DB::Element<Vector<T, N, PAGE_ID>, VECTOR_CLASS_ID, Vector_base> {
public:
    typedef PAGER::Page<T, N, PAGE_ID> Page;
    static const uint64_t PAGE_SIZE = N;
    std::string get_class_name() const override
    {
        return std::string("PAGER::Vector<") + T().get_class_name() + ">";
    }
};

// A vector whose free slots may be reused; a slot is the record's stable index.
template <class T, uint64_t N, unsigned int PAGE_ID>
class Set : public DB::Element<Set<T, N, PAGE_ID>, SET_CLASS_ID, Set_base> {
public:
    typedef PAGER::Page<T, N, PAGE_ID> Page;
    static const uint64_t PAGE_SIZE = N;
    std::string get_class_name() const override
    {
        return std::string("PAGER::Set<") + T().get_class_name() + ">";
    }
    // The number of records in use.
    uint64_t live_count() const { return this->m_count - this->m_free.size(); }
    bool is_free(uint64_t slot) const
    {
        return slot >= this->m_count || this->m_free.count(slot) != 0;
    }
};

// Registers the generic '_PGV' and '_Ixs' classes, each only when its id is free.
void register_internal_classes(SERIAL::Deserialization_manager* manager);

// Registers the generic classes and the page class of a container.
template <class C>
void register_page_class(SERIAL::Deserialization_manager* manager)
{
    register_internal_classes(manager);
    typedef typename C::Page Page;
    if (!manager->is_registered(Page::CLASS_ID))
        manager->register_class(Page::CLASS_ID, &Page::factory);
}

namespace detail {

template <class T>
const T& default_record()
{
    static const T record;
    return record;
}

// Copies the page at position page the first time this run writes it, so that scene versions
// sharing it keep their records; pages the run made or copied are edited in place. Returns
// the page's tag, now in the table.
template <class P>
DB::Tag writable_page(Vector_base& table, uint64_t page, Created_pages& created,
                      DB::Transaction* transaction, const typename P::Record* record,
                      uint64_t slot)
{
    DB::Tag tag = table.m_pages[page];
    if (created.count(tag)) {
        if (record) {
            DB::Edit<P> edit(tag, transaction, DB::JOURNAL_ALL);
            if (edit.get_ptr())
                edit->m_entries[slot] = *record;
        }
        return tag;
    }
    P* copy;
    {
        DB::Access<P> old(tag, transaction);
        copy = old.get_ptr() ? new P(*old.get_ptr()) : new P;
    }
    if (record)
        copy->m_entries[slot] = *record;
    tag = transaction->store_for_reference_counting(copy, nullptr, DB::Tag(), 0, 255);
    table.m_pages[page] = tag;
    created.insert(tag);
    return tag;
}

template <class P>
void add_pages(Vector_base& table, Created_pages& created, DB::Transaction* transaction,
               uint64_t pages)
{
    while (table.m_pages.size() < pages) {
        const DB::Tag tag =
            transaction->store_for_reference_counting(new P, nullptr, DB::Tag(), 0, 255);
        table.m_pages.push_back(tag);
        created.insert(tag);
    }
}

template <class P>
void write(Vector_base& table, Created_pages& created, DB::Transaction* transaction,
           Access_cache<P>& cache, uint64_t index, const typename P::Record& record)
{
    const uint64_t n = P::PAGE_SIZE;
    // Writers check what readers are given: an index past the end writes nothing.
    if (index >= table.m_count || index / n >= table.m_pages.size())
        return;
    const DB::Tag tag = writable_page<P>(table, index / n, created, transaction, &record,
                                         index % n);
    cache.invalidate_item(tag);
}

} // namespace detail

// The record at index (a slot, for a set) through cache; a default record past the end or
// where the page cannot be read. The reference lives until the page's item is reused, or
// the cache is initialized or destroyed.
template <class C>
const typename C::Page::Record& get(const C& table, typename C::Page::Access_cache& cache,
                                    uint64_t index)
{
    typedef typename C::Page P;
    const uint64_t n = P::PAGE_SIZE;
    if (PAGER_LIKELY(index < table.m_count && index / n < table.m_pages.size())) {
        const P* page = cache.get_page_at(index / n, table.m_pages[index / n]);
        if (PAGER_LIKELY(page != nullptr))
            return page->m_entries[index % n];
    }
    return detail::default_record<typename P::Record>();
}

template <class T, uint64_t N, unsigned int C>
void push_back(Vector<T, N, C>& table, Created_pages& created, DB::Transaction* transaction,
               typename Page<T, N, C>::Access_cache& cache, const T& record)
{
    const uint64_t index = table.m_count;
    table.m_count = index + 1;
    detail::add_pages<Page<T, N, C>>(table, created, transaction, (index + N) / N);
    detail::write(table, created, transaction, cache, index, record);
}

template <class T, uint64_t N, unsigned int C>
void set(Vector<T, N, C>& table, Created_pages& created, DB::Transaction* transaction,
         typename Page<T, N, C>::Access_cache& cache, uint64_t index, const T& record)
{
    detail::write(table, created, transaction, cache, index, record);
}

// Writes a slot of a vector or of a set's vector part, leaving the free slots alone.
template <class V>
void internal_set(V& table, Created_pages& created, DB::Transaction* transaction,
                  typename V::Page::Access_cache& cache, uint64_t index,
                  const typename V::Page::Record& record)
{
    detail::write(table, created, transaction, cache, index, record);
}

// Writes a slot and takes it out of the free slots.
template <class T, uint64_t N, unsigned int C>
void set(Set<T, N, C>& table, Created_pages& created, DB::Transaction* transaction,
         typename Page<T, N, C>::Access_cache& cache, uint64_t index, const T& record)
{
    detail::write(table, created, transaction, cache, index, record);
    if (index < table.m_count)
        table.m_free.erase(index);
}

namespace detail {
template <class P>
typename P::Record* bind(Vector_base& table, Created_pages& created,
                         DB::Transaction* transaction, Access_cache<P>& cache,
                         DB::Edit<P>& edit, uint64_t index)
{
    const uint64_t n = P::PAGE_SIZE;
    if (index >= table.m_count || index / n >= table.m_pages.size())
        return nullptr;
    const DB::Tag tag = writable_page<P>(table, index / n, created, transaction, nullptr, 0);
    edit.set_edit(tag, transaction, DB::JOURNAL_ALL);
    cache.invalidate_item(tag);
    P* page = edit.get_ptr();
    return page ? &page->m_entries[index % n] : nullptr;
}
} // namespace detail

// The writable record at index, valid while edit stays on its page; null past the end or when
// the page cannot be edited (the transaction is no longer open).
template <class T, uint64_t N, unsigned int C>
T* bind(Vector<T, N, C>& table, Created_pages& created, DB::Transaction* transaction,
        typename Page<T, N, C>::Access_cache& cache, typename Page<T, N, C>::Edit& edit,
        uint64_t index)
{
    return detail::bind(table, created, transaction, cache, edit, index);
}

template <class T, uint64_t N, unsigned int C>
T* bind(Set<T, N, C>& table, Created_pages& created, DB::Transaction* transaction,
        typename Page<T, N, C>::Access_cache& cache, typename Page<T, N, C>::Edit& edit,
        uint64_t index)
{
    if (index < table.m_count)
        table.m_free.erase(index);
    return detail::bind(table, created, transaction, cache, edit, index);
}

// Grows or shrinks the table to count records; added pages hold default records, and free
// slots at or past the new end are dropped.
template <class V>
void resize(V& table, Created_pages& created, DB::Transaction* transaction, uint64_t count)
{
    typedef typename V::Page P;
    if (count == table.m_count)
        return;
    const uint64_t n = P::PAGE_SIZE;
    const uint64_t pages = count / n + (count % n != 0);
    if (table.m_pages.size() > pages)
        table.m_pages.resize(pages);
    table.m_count = count;
    detail::add_pages<P>(table, created, transaction, pages);
    if (Set_base* set = dynamic_cast<Set_base*>(&table))
        set->m_free.erase(set->m_free.lower_bound(count), set->m_free.end());
}

// Replaces the table's records with `records` (a container of the page's records, in order),
// in new pages stored for reference counting; `created` (may be null) gets their tags. Records
// handed over as an rvalue are moved into the pages, and the container keeps its size with
// records moved from.
template <class Table, class Records>
void assign(Table* table, Records&& records, DB::Transaction* transaction, Created_pages* created = nullptr)
{
    typedef typename Table::Page Page;
    const uint64_t n = Page::PAGE_SIZE;
    table->m_count = records.size();
    table->m_pages.clear();
    auto next = records.begin();
    for (uint64_t first = 0; first < uint64_t(records.size()); first += n) {
        std::unique_ptr<Page> page(new Page);
        for (uint64_t i = first; i < uint64_t(records.size()) && i < first + n; ++i, ++next) {
            if constexpr (std::is_lvalue_reference<Records>::value)
                page->m_entries[i - first] = *next;
            else
                page->m_entries[i - first] = std::move(*next);
        }
        const DB::Tag tag = transaction->store_for_reference_counting(page.release(), nullptr, DB::Tag(), 0, 255);
        table->m_pages.push_back(tag);
        if (created)
            created->insert(tag);
    }
}

} // namespace PAGER
} // namespace QV
