// Attribute sets: the attributes of one database element, keyed by id.
//
// A set holds its attributes through shared pointers, so inheritance can attach the very
// attribute of a parent element to a child's set; a copy of a set (construction or
// assignment) copies every attribute deeply instead.
//
//   Attribute_set set;
//   set.attach(Shared_ptr<Attribute>(new Attribute(TYPE_SCALAR, "weight")));
//   set.set_bool_attrib(1, true, true);        // reserved id 1 as a global boolean
//   std::set<DB::Tag> tags;
//   set.get_references(&tags);                 // every tag held in a value
#ifndef BASE_ATTR_ATTRIBUTE_SET_H
#define BASE_ATTR_ATTRIBUTE_SET_H

#include "base/attr/attribute.h"
#include "base/attr/value_iterator.h"
#include "base/serial/serial.h"
#include "base/stlext/pointers.h"
#include "db/core/types.h"

#include <map>
#include <set>
#include <string>

namespace QV {
namespace DB {
class Transaction;
}
namespace ATTR {

typedef STLEXT::Shared_ptr<Attribute> Attribute_ptr;

class Attribute_set : public SERIAL::Serializable {
public:
    static const u32 CLASS_ID = 0x5F417453; // '_AtS'
    typedef std::map<u32, Attribute_ptr> Attributes;

    Attribute_set() {}
    Attribute_set(const Attribute_set& other);
    Attribute_set& operator=(const Attribute_set& other);
    ~Attribute_set() override {}

    u32 get_class_id() const override { return CLASS_ID; }
    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    // Adds the attributes of the stream; ids already present keep their attribute. A stream
    // that does not hold together marks the reader failed; what was read stays.
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    void dump() const override;
    size_t get_size() const { return sizeof(*this); }
    static SERIAL::Serializable* factory();

    // Inserts a copy of every attribute of other whose id is not present yet.
    void deep_copy(const Attribute_set& other);
    void swap(Attribute_set& other) { m_attributes.swap(other.m_attributes); }

    // False (with an error message) when the id is present already; the present one stays.
    bool attach(const Attribute_ptr& attribute);
    Attribute_ptr detach(u32 id);
    // Detaches ids first, first + 1, ..., last - 1.
    void clear_attributes(u32 first, u32 last);
    void clear() { m_attributes.clear(); }

    Attribute* lookup(u32 id);
    const Attribute* lookup(u32 id) const;
    const Attribute* lookup(const char* name) const;
    Attribute_ptr lookup_shared_ptr(u32 id) const;
    Attributes& get_attributes() { return m_attributes; }
    const Attributes& get_attributes() const { return m_attributes; }

    // Makes sure an attribute name of type code exists (one zero-filled value) and sets its
    // propagation; an existing attribute of another code is refused with an error, and its
    // global and const flags never change (a warning says so).
    void set_attribute(const std::string& name, Type_code code, bool is_const, bool global,
                       Attribute_propagation propagation);
    // Sets the first byte of the attribute id's first value to value (1 or 0), first attaching
    // a global boolean when create is set. An attribute whose first value is a text, a
    // run-length array, a dynamic array or a tag is left alone with a warning.
    void set_bool_attrib(u32 id, bool value, bool create);

    // Merges source into this set: see the rules in the implementation.
    void inherit(const Attribute_set* source, bool leaf, u32 first_id = 0);

    // Adds every non-zero tag held in the first value of every attribute.
    void get_references(std::set<DB::Tag>* tags) const;
    // Byte size of all attributes laid out one after another.
    size_t sizeof_all() const;
    // The diagnostic listing; tag names come from transaction when it is not null.
    void print(DB::Transaction* transaction) const;

private:
    Attributes m_attributes;
};

// Whether node (or an array node's element) holds tags.
bool is_tag(const Type& node);
// Inserts the non-zero tags of the values from begin to end.
void collect_tags(const Skipping_type_value_iter& begin, const Skipping_type_value_iter& end,
                  std::set<DB::Tag>* tags);

// Walks the types of a set's attributes, each attribute's type depth first (or only its
// top node).
class Attribute_set_type_iterator {
public:
    Attribute_set_type_iterator();
    Attribute_set_type_iterator(Attribute_set::Attributes::const_iterator position,
                                const Attribute_set::Attributes* attributes, bool top_level_only);

    const Type& operator*();
    const Type* operator->();
    Attribute_set_type_iterator& operator++();
    Attribute_set_type_iterator operator++(int);
    bool operator==(const Attribute_set_type_iterator& other) const;
    bool operator!=(const Attribute_set_type_iterator& other) const { return !(*this == other); }
    bool is_toplevel_only() const { return m_top_level_only; }

private:
    void restart();

    Attribute_set::Attributes::const_iterator m_position;
    const Attribute_set::Attributes* m_attributes;
    Type_iterator_rec m_types;
    bool m_top_level_only;
};

} // namespace ATTR
} // namespace QV

#endif
