// Transactions and read accesses of the scene database, with a single-host transaction over
// an in-memory store (Local_transaction).
#pragma once

#include "db/core/element.h"
#include "db/core/types.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>

namespace QV {
namespace SERIAL {
class Deserialization_manager;
}
namespace DB {

class Transaction {
public:
    // Pins counted atomically; the last unpin ends the transaction's life.
    virtual void pin() = 0;
    virtual void unpin() = 0;

    // Stores element under a new tag (the database owns it from now on) and returns the tag.
    virtual Tag store(Element_base* element, const char* name = nullptr, Tag tag = Tag(),
                      unsigned char privacy_level = 0, unsigned char store_level = 255) = 0;
    // The name stored with tag, owned by the database; null for an unknown or unnamed tag.
    virtual const char* tag_to_name(Tag tag) = 0;

    // The element of tag, pinned, or null when the transaction cannot provide it.
    virtual Element_base* access_element(Tag tag) = 0;
    // Gives back a pin taken by access_element.
    virtual void release_element(Tag tag) = 0;
    // A new default element of class_id (owned by the caller), or null for an unknown class.
    virtual Element_base* construct_empty_element(unsigned int class_id) = 0;

    virtual bool is_open() const = 0;

protected:
    virtual ~Transaction() {}
};

// A transaction of one host over its own store. Created with one pin.
class Local_transaction : public Transaction {
public:
    // manager: where empty elements come from; may be null.
    explicit Local_transaction(SERIAL::Deserialization_manager* manager = nullptr);

    void pin() override;
    void unpin() override;
    Tag store(Element_base* element, const char* name = nullptr, Tag tag = Tag(),
              unsigned char privacy_level = 0, unsigned char store_level = 255) override;
    const char* tag_to_name(Tag tag) override;
    Element_base* access_element(Tag tag) override;
    void release_element(Tag tag) override;
    Element_base* construct_empty_element(unsigned int class_id) override;
    bool is_open() const override { return m_open.load(); }

    // After this, accesses get empty elements.
    void close() { m_open.store(false); }
    unsigned int get_pin_count() const { return m_pins.load(); }
    unsigned int get_element_pins(Tag tag);

private:
    ~Local_transaction() override;

    struct Entry {
        Element_base* element = nullptr;
        std::string name;
        bool has_name = false;
        unsigned int pins = 0;
    };

    SERIAL::Deserialization_manager* m_manager;
    std::atomic<unsigned int> m_pins;
    std::atomic<bool> m_open;
    std::mutex m_lock;
    uint32_t m_next_tag;
    std::map<uint32_t, Entry> m_entries;
};

// Read access on one element. Pins the element (and its transaction) while it holds it.
class Access_base {
public:
    Access_base();
    Access_base(const Access_base& other);
    Access_base& operator=(const Access_base& other);
    ~Access_base();

    // Releases what was held and accesses tag in transaction; tag 0 gives no element. When
    // the transaction has none to give, a new empty element of class_id stands in.
    const Element_base* set_access(Tag tag, Transaction* transaction, unsigned int class_id,
                                   bool unused = false);
    const Element_base* set_access(const Access_base& other);

    Tag get_tag() const { return m_tag; }
    Transaction* get_transaction() const { return m_transaction; }
    const Element_base* get_base_ptr() const { return m_element; }
    // Whether the element is a stand-in made for a transaction that had none to give.
    bool is_empty_stand_in() const { return m_stand_in; }

protected:
    void release();

    Tag m_tag;
    Transaction* m_transaction;
    Element_base* m_element;
    unsigned int m_class_id;
    bool m_stand_in;
};

template <class T>
class Access : public Access_base {
public:
    Access() = default;
    Access(Tag tag, Transaction* transaction) { set_access(tag, transaction, T::CLASS_ID); }

    const T* set_access(Tag tag, Transaction* transaction)
    {
        return static_cast<const T*>(Access_base::set_access(tag, transaction, T::CLASS_ID));
    }
    using Access_base::set_access;

    const T* get_ptr() const { return static_cast<const T*>(m_element); }
    const T* operator->() const { return get_ptr(); }
    const T& operator*() const { return *get_ptr(); }
};

} // namespace DB
} // namespace QV
