// Base classes of every element stored in the scene database.
#pragma once

#include "base/serial/serial.h"
#include "db/core/types.h"

#include <cstddef>
#include <set>

namespace QV {
namespace DB {

class Transaction;

class Element_base : public SERIAL::Serializable {
public:
    ~Element_base() override {}

    // get_class_id, serialize, deserialize and dump come from Serializable.
    virtual size_t get_size() const = 0;
    // A new copy of the element, owned by the caller.
    virtual Element_base* copy() const = 0;
    virtual bool is_type_of(unsigned int class_id) const { return get_class_id() == class_id; }
    // What an edit of this element changes; every kind unless the class knows better.
    virtual Journal_type get_journal_flags() const { return JOURNAL_ALL; }
    // Tags worth sending along with this element to another host; none by default.
    virtual unsigned int bundle(Tag* results, unsigned int size) const
    {
        (void)results;
        (void)size;
        return 0;
    }
    // Adds the tags this element refers to.
    virtual void get_references(std::set<Tag>* result) const { (void)result; }
    // Called before the element is stored under its tag.
    virtual void prepare_store(Transaction* transaction, Tag tag)
    {
        (void)transaction;
        (void)tag;
    }
    virtual const char* get_class_name() const { return "Element"; }
};

// Binds class id ID to the element class T, which derives from Element<T, ID, B>.
template <class T, unsigned int ID, class B = Element_base>
class Element : public B {
public:
    static const unsigned int CLASS_ID = ID;

    unsigned int get_class_id() const override { return ID; }
    size_t get_size() const override { return sizeof(T); }
    bool is_type_of(unsigned int class_id) const override
    {
        return class_id == ID || B::is_type_of(class_id);
    }
    Element_base* copy() const override { return new T(static_cast<const T&>(*this)); }

    // A default-constructed T, for the deserialisation manager.
    static SERIAL::Serializable* factory() { return new T; }
};

} // namespace DB
} // namespace QV
