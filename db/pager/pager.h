// Paged element vectors. A table of fixed-size records is cut into pages of N entries; each
// page is a database element under its own tag, and the table is a small element holding the
// entry count and the page tags. Copying a table shares its pages; a write copies one page
// the first time it is written in an update (stored for reference counting, so that a page no
// table refers to any more goes) and edits it in place afterwards.
//
// The caller of a batch of writes keeps the set of page tags created in that update.
#pragma once

#include "db/core/access.h"
#include "db/core/element.h"
#include "db/core/transaction.h"

#include <cstdint>
#include <cstddef>
#include <set>
#include <string>
#include <vector>

namespace QV {
namespace PAGER {

const unsigned int VECTOR_CLASS_ID = 0x5F504756u; // "_PGV"
const unsigned int SET_CLASS_ID = 0x5F497873u;    // "_Ixs"

typedef std::set<DB::Tag> Created_pages;

// One page: exactly N entries held inline. T has a default constructor, a copy constructor,
// serialize(Serializer*) const, deserialize(Deserializer*) and a static get_class_name().
template <class T, uint64_t N, unsigned int PAGE_ID>
class Page : public DB::Element<Page<T, N, PAGE_ID>, PAGE_ID> {
public:
    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override
    {
        for (const T& entry : m_entries)
            entry.serialize(serializer);
        return this + 1;
    }
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override
    {
        for (T& entry : m_entries)
            entry.deserialize(deserializer);
        return this + 1;
    }
    std::string get_class_name() const override
    {
        return std::string("PAGER::Vector<") + T::get_class_name() + ">::Page";
    }
    T m_entries[N];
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
        for (SERIAL::u64 i = 0; i < count && deserializer->can_read(8); ++i) {
            SERIAL::u64 index = 0;
            deserializer->read(&index);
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
        return std::string("PAGER::Vector<") + T::get_class_name() + ">";
    }
};

template <class T, uint64_t N, unsigned int PAGE_ID>
class Set : public DB::Element<Set<T, N, PAGE_ID>, SET_CLASS_ID, Set_base> {
public:
    typedef PAGER::Page<T, N, PAGE_ID> Page;
    static const uint64_t PAGE_SIZE = N;
    std::string get_class_name() const override
    {
        return std::string("PAGER::Set<") + T::get_class_name() + ">";
    }
};

// Registers the generic '_PGV' and '_Ixs' classes, each only when its id is free.
void register_internal_classes(SERIAL::Deserialization_manager* manager);

// Entry index of table (a Vector or Set of page class P); a default entry when the page
// cannot be read.
template <class P, class V>
typename std::remove_reference<decltype(P().m_entries[0])>::type
get(const V& table, DB::Transaction* transaction, uint64_t index)
{
    typedef typename std::remove_reference<decltype(P().m_entries[0])>::type T;
    const uint64_t n = sizeof(P::m_entries) / sizeof(T);
    if (index >= table.m_count || index / n >= table.m_pages.size())
        return T();
    DB::Access<P> page(table.m_pages[index / n], transaction);
    return page.get_ptr() ? page->m_entries[index % n] : T();
}

namespace detail {
// The page to write: a copy stored as a new page the first time in this update, the page
// itself afterwards.
template <class P>
DB::Tag writable_page(Vector_base* table, uint64_t page, Created_pages* created,
                      DB::Transaction* transaction)
{
    DB::Tag tag = table->m_pages[page];
    if (created->count(tag))
        return tag;
    P* copy;
    {
        DB::Access<P> old(tag, transaction);
        copy = old.get_ptr() ? static_cast<P*>(old->copy()) : new P;
    }
    tag = transaction->store_for_reference_counting(copy, nullptr, DB::Tag(), 0, 255);
    table->m_pages[page] = tag;
    created->insert(tag);
    return tag;
}
} // namespace detail

// Grows or shrinks the table to count entries; new pages hold default entries.
template <class P>
void resize(Vector_base* table, Created_pages* created, DB::Transaction* transaction,
            uint64_t count)
{
    const uint64_t n = sizeof(P::m_entries) / sizeof(P::m_entries[0]);
    const uint64_t pages = (count + n - 1) / n;
    while (table->m_pages.size() < pages) {
        const DB::Tag tag = transaction->store_for_reference_counting(new P, nullptr, DB::Tag(),
                                                                      0, 255);
        table->m_pages.push_back(tag);
        created->insert(tag);
    }
    table->m_pages.resize(pages);
    table->m_count = count;
    if (Set_base* set = dynamic_cast<Set_base*>(table))
        set->m_free.erase(set->m_free.lower_bound(count), set->m_free.end());
}

template <class P, class T>
void set(Vector_base* table, Created_pages* created, DB::Transaction* transaction,
         uint64_t index, const T& value)
{
    const uint64_t n = sizeof(P::m_entries) / sizeof(P::m_entries[0]);
    if (index >= table->m_count)
        return;
    const DB::Tag tag = detail::writable_page<P>(table, index / n, created, transaction);
    {
        DB::Edit<P> page(tag, transaction, DB::JOURNAL_ALL);
        if (page.get_ptr())
            page->m_entries[index % n] = value;
    }
    if (Set_base* set = dynamic_cast<Set_base*>(table))
        set->m_free.erase(index);
}

template <class P, class T>
void push_back(Vector_base* table, Created_pages* created, DB::Transaction* transaction,
               const T& value)
{
    const uint64_t index = table->m_count;
    resize<P>(table, created, transaction, index + 1);
    set<P>(table, created, transaction, index, value);
}

} // namespace PAGER
} // namespace QV
