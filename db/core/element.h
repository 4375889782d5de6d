// Base classes of every element stored in the scene database.
//
// The database knows an element only by its class id: every class that can arrive from another
// host or come back from a swap file registers a factory under its id with the deserialisation
// manager. Bookkeeping of a stored version (tag, transaction, pins, owners, name) lives in the
// version record, never in the element.
#pragma once

#include "base/serial/serial.h"
#include "db/core/types.h"

#include <cstddef>
#include <new>
#include <set>
#include <string>

namespace QV {
namespace DB {

class Transaction;

class Element_base : public SERIAL::Serializable {
public:
    // Handles of any element class ask for class 0, which every element is.
    static const unsigned int CLASS_ID = 0;

    ~Element_base() override {}

    // Small elements come from a pool of slots that each thread takes ahead of its stores, as
    // the version records do: the collector frees elements on its own core, and a store
    // otherwise waited at its first lock for the line of an element the heap had handed back.
    static void* operator new(std::size_t size);
    static void operator delete(void* element, std::size_t size);
    // Over-aligned classes keep the heap's aligned forms, which the ones above would hide.
    static void* operator new(std::size_t size, std::align_val_t align)
    {
        return ::operator new(size, align);
    }
    static void operator delete(void* element, std::size_t size, std::align_val_t align)
    {
        (void)size;
        ::operator delete(element, align);
    }

    // get_class_id, serialize, deserialize and dump come from Serializable.
    // Bytes the element occupies in memory (the object, not what it points to).
    virtual size_t get_size() const { return 0; }
    // A new copy of the element, owned by the caller.
    virtual Element_base* copy() const = 0;
    // Whether class_id is this element's class or one it derives from; 0 is every element.
    virtual bool is_type_of(unsigned int class_id) const { return class_id == 0; }
    // The change bits a store or edit of this element may record.
    virtual Journal_type get_journal_flags() const { return JOURNAL_NONE; }
    // Tags worth sending along with this element to another host; none by default.
    virtual unsigned int bundle(Tag* results, unsigned int size) const
    {
        (void)results;
        (void)size;
        return 0;
    }
    // Adds the tags this element refers to.
    virtual void get_references(std::set<Tag>* result) const { (void)result; }
    // Called right before the element becomes a stored version under tag.
    virtual void prepare_store(Transaction* transaction, Tag tag)
    {
        (void)transaction;
        (void)tag;
    }
    // The class id's four characters, or its decimal value when one of its bytes is zero.
    virtual std::string get_class_name() const { return class_id_name(get_class_id()); }

    static std::string class_id_name(unsigned int class_id)
    {
        char text[16];
        text[0] = static_cast<char>(class_id >> 24);
        text[1] = static_cast<char>(class_id >> 16);
        text[2] = static_cast<char>(class_id >> 8);
        text[3] = static_cast<char>(class_id);
        text[4] = 0;
        if (text[0] && text[1] && text[2] && text[3])
            return std::string(text, 4);
        return std::to_string(class_id);
    }
};

// Binds class id ID to the element class T, which derives from Element<T, ID, B>.
template <class T, unsigned int ID, class B = Element_base>
class Element : public B {
public:
    static const unsigned int CLASS_ID = ID;

    ~Element() override {}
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
