// Read and edit handles on database elements, and the per-thread cache of read handles.
//
// A read handle pins the version it returns, or holds it without a pin where it can (see
// record_hold.h), so the element stays in memory while the handle lives. An edit handle gets a private new version, lets the caller change it in place and
// publishes it when the edit is finished (at the latest when the handle is destroyed). A
// handle, and a cache, belong to one thread at a time; nothing in them is locked.
//
// A handle of class T only ever hands out a T: a version whose element is of another class is
// refused with an error and the handle holds nothing.
#pragma once

#include "base/cont/set_intr.h"
#include "db/core/info.h"
#include "db/core/transaction.h"
#include "db/core/types.h"

#include <cstdint>
#include <memory>
#include <typeinfo>
#include <vector>

namespace QV {
namespace DB {

class Access_base {
public:
    Access_base();
    ~Access_base();
    Access_base(const Access_base&) = delete;
    Access_base& operator=(const Access_base&) = delete;

    // Releases what was held and reads tag in transaction (a null transaction keeps the one
    // held). Tag 0 gives nothing. When the transaction has no version to give, a default
    // element of class_id stands in, owned by the handle.
    const Element_base* set_access(Tag tag, Transaction* transaction, unsigned int class_id,
                                   bool wait = true);
    // Holds what other holds, with a pin of its own; an empty element of other is not shared.
    const Element_base* set_access(const Access_base& other);
    // Finishes an open edit, then opens an edit of tag.
    Element_base* set_edit(Tag tag, Transaction* transaction, unsigned int class_id,
                           Journal_type journal);
    // Publishes an open edit through the transaction, which takes the version's pin over.
    void finish_edit();

    Tag get_tag() const { return m_tag; }
    Transaction* get_transaction() const { return m_transaction; }
    Info* get_info() const { return m_info ? m_info.get() : m_hold.get(); }
    Journal_type get_journal() const { return m_journal; }
    // The held version's tag version; all zero when none is held.
    Tag_version get_tag_version() const;
    const Element_base* get_base_ptr() const { return m_element; }
    // Whether the element is a default one made for a transaction that had none to give.
    bool is_empty_stand_in() const { return m_owned; }

protected:
    void release();
    // Keeps the element only when it is of class_id; otherwise releases and logs.
    Element_base* check_class(Element_base* element, unsigned int class_id);

    Tag m_tag;
    Transaction* m_transaction;
    // The pin of the version held; none for a stand-in element or a version held by m_hold.
    Info_ptr m_info;
    Record_hold m_hold;
    Journal_type m_journal;
    Element_base* m_element;
    bool m_owned;
    bool m_editing;
};

template <class T, bool WAIT = true>
class Access : public Access_base {
public:
    Access() {}
    Access(const Typed_tag<T>& tag, Transaction* transaction) { set(tag, transaction); }
    Access(Tag tag, Transaction* transaction) { set(Typed_tag<T>(tag), transaction); }
    Access(const Access& other) : Access_base() { Access_base::set_access(other); }
    explicit Access(const Access_base& other) { Access_base::set_access(other); }
    Access& operator=(const Access& other)
    {
        if (this != &other)
            Access_base::set_access(other);
        return *this;
    }

    const T* set(const Typed_tag<T>& tag, Transaction* transaction)
    {
        Access_base::set_access(tag, transaction, T::CLASS_ID, WAIT);
        return get_ptr();
    }
    const T* set_access(Tag tag, Transaction* transaction)
    {
        return set(Typed_tag<T>(tag), transaction);
    }
    using Access_base::set_access;

    // The element as a T, null when none is held or it is not a T.
    const T* get_ptr() const
    {
        if (m_element != m_checked) {
            m_checked = m_element;
            // An element of exactly T, the usual case, is told by its type alone; only one
            // of a class derived from T walks the hierarchy.
            m_typed = m_element && typeid(*m_element) == typeid(T)
                          ? static_cast<const T*>(m_element)
                          : dynamic_cast<const T*>(m_element);
        }
        return m_typed;
    }
    const T* operator->() const { return get_ptr(); }
    const T& operator*() const { return *get_ptr(); }

private:
    mutable const Element_base* m_checked = nullptr;
    mutable const T* m_typed = nullptr;
};

template <class T>
class Edit : public Access<T, true> {
public:
    Edit() { Access_base::set_edit(Tag(), nullptr, T::CLASS_ID, JOURNAL_ALL); }
    Edit(const Typed_tag<T>& tag, Transaction* transaction, Journal_type journal = JOURNAL_ALL)
    {
        Access_base::set_edit(tag, transaction, T::CLASS_ID, journal);
    }
    Edit(Tag tag, Transaction* transaction, Journal_type journal = JOURNAL_ALL)
    {
        Access_base::set_edit(tag, transaction, T::CLASS_ID, journal);
    }
    Edit(const Access<T, true>& access, Journal_type journal = JOURNAL_ALL)
    {
        Access_base::set_edit(access.get_tag(), access.get_transaction(), T::CLASS_ID, journal);
    }
    ~Edit() { Access_base::finish_edit(); }
    Edit(const Edit&) = delete;
    Edit& operator=(const Edit&) = delete;

    T* set_edit(Tag tag, Transaction* transaction, Journal_type journal = JOURNAL_ALL)
    {
        Access_base::set_edit(tag, transaction, T::CLASS_ID, journal);
        return get_ptr();
    }
    T* get_ptr() const { return const_cast<T*>(Access<T, true>::get_ptr()); }
    T* operator->() const { return get_ptr(); }
    T& operator*() const { return *get_ptr(); }
};

// A direct-mapped and least-recently-used cache of read handles, for readers' inner loops.
// A: a handle class that begins with an Access_base, constructs empty and re-targets with
// set(tag, transaction). A returned handle stays valid until the next lookup, resize, clear
// or destruction.
template <class A>
class Access_cache {
public:
    // n is raised to 1: every lookup of a non-zero tag needs an item.
    Access_cache(Transaction* transaction, unsigned int n) : m_transaction(transaction)
    {
        resize(n);
    }
    ~Access_cache() { m_set.set_root(nullptr); }
    Access_cache(const Access_cache&) = delete;
    Access_cache& operator=(const Access_cache&) = delete;

    A& operator[](Tag tag) { return lookup(tag); }
    A& lookup(Tag tag)
    {
        const uint32_t t = tag.get_uint();
        if (t == 0)
            return get_null_tag_access();
        const size_t line = t & m_mask;
        Item* item = m_lines[line];
        if (item && item->key == t)
            return item->handle;
        return miss(t, line);
    }

    void resize(unsigned int n)
    {
        if (n == 0)
            n = 1;
        // Lines are masked, so their number is a power of two of at most n.
        size_t lines = 1;
        while (lines * 2 <= n)
            lines *= 2;
        if (n == m_items.size() && lines == m_lines.size())
            return;
        m_mask = lines - 1;
        m_set.set_root(nullptr);
        m_set.set_count(0);
        m_items.resize(n);
        for (auto& item : m_items)
            if (!item)
                item.reset(new Item);
        m_lines.assign(lines, nullptr);
        clear();
    }

    void clear()
    {
        for (auto& line : m_lines)
            line = nullptr;
        m_set.set_root(nullptr);
        m_set.set_count(0);
        m_head = m_tail = nullptr;
        for (auto& item : m_items) {
            if (item->key != 0)
                item->handle.set(Tag(), m_transaction);
            item->key = 0;
            item->prev = item->next = nullptr;
            append(item.get());
        }
    }

    static A& get_null_tag_access()
    {
        static A empty;
        return empty;
    }

private:
    struct Item {
        uint32_t key = 0;
        A handle;
        Item* prev = nullptr;
        Item* next = nullptr;
        CONT::Set_link<Item> m_set_link;
        // Tags are ordered as unsigned numbers: a wrapping difference orders no tags that lie
        // 2^31 or more apart.
        static int compare(Item* a, Item* b)
        {
            return a->key < b->key ? -1 : a->key > b->key ? 1 : 0;
        }
    };

    A& miss(uint32_t t, size_t line)
    {
        Item probe;
        probe.key = t;
        Item* item = m_set.find(&probe);
        if (item) {
            unlink(item);
        } else {
            item = m_head;
            unlink(item);
            if (item->key != 0)
                m_set.remove(item);
            item->handle.set(Tag(t), m_transaction);
            item->key = t;
            m_set.insert(item);
        }
        append(item);
        m_lines[line] = item;
        return item->handle;
    }
    void unlink(Item* item)
    {
        (item->prev ? item->prev->next : m_head) = item->next;
        (item->next ? item->next->prev : m_tail) = item->prev;
        item->prev = item->next = nullptr;
    }
    void append(Item* item)
    {
        item->prev = m_tail;
        item->next = nullptr;
        (m_tail ? m_tail->next : m_head) = item;
        m_tail = item;
    }

    Transaction* m_transaction;
    std::vector<Item*> m_lines;
    std::vector<std::unique_ptr<Item>> m_items;
    size_t m_mask = 0;
    CONT::Set_intr<Item, &Item::compare, &Item::m_set_link> m_set;
    Item* m_head = nullptr;
    Item* m_tail = nullptr;
};

} // namespace DB
} // namespace QV
