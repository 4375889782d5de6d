// The unit's type lists (user-defined types by name, and the instance types that node user
// values index), the language's implicit-conversion rule, and the enumeration records with
// the maps that resolve enumeration names and member names.
#pragma once

#include "base/cont/array.h"
#include "base/serial/serial.h"
#include "compiler/syntax_tree/syntax_tree_node.h"
#include "compiler/syntax_tree/syntax_tree_ref_pointer.h"
#include "compiler/vsdk/itype.h"

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace QV {
namespace SYNTAX_TREE {

// Singly linked list of node references in insertion order; it owns its cells, never the
// nodes.
class St_node_list {
public:
    struct Cell {
        Cell* next;
        St_node* node;
        // The library's list alone holds thousands: pooled, as nodes are.
        static void* operator new(std::size_t size) { return take_tree_cell(size); }
        static void operator delete(void* cell, std::size_t size) { give_tree_cell(cell, size); }
    };

    St_node_list() = default;
    St_node_list(const St_node_list& other);
    St_node_list& operator=(const St_node_list& other);
    ~St_node_list();

    void append(St_node* node);
    // Puts `node` right before the first cell naming `before`; false, and the list as it
    // was, when no cell names it.
    bool insert_before(const St_node* before, St_node* node);
    void clear();
    Cell* get_first() const { return m_first; }
    Cell* get_last() const { return m_last; }
    int get_count() const { return m_count; }
    // Null for a position outside the list.
    St_node* get(int index) const;

private:
    Cell* m_first = nullptr;
    Cell* m_last = nullptr;
    int m_count = 0;
};

class Type_list {
public:
    Type_list() = default;
    // The index's keys view the list's own copies of the names, so a copy indexes its own.
    Type_list(const Type_list& other);
    Type_list& operator=(const Type_list& other);

    // Appends with one reference and returns the position; a name seen before keeps its
    // first position in the name index.
    int add(VSDK::IType* type);
    int lookup_index(const char* name) const;
    int lookup_index(const VSDK::IType* type) const;
    // The position the name of the type at `position`, aliases skipped, is indexed at; -1 when
    // there is none. Overload lookups ask it for every argument of every call.
    int unaliased_index(int position) const;
    VSDK::IType* lookup(const char* name) const;
    bool test_conversion(const VSDK::IType* from, const VSDK::IType* to) const;
    bool can_cast(int from_index, int to_index) const;
    void clear();

    int get_count() const { return static_cast<int>(m_types.size()); }
    // Null for a position outside the list.
    VSDK::IType* get(int index) const;
    // Names what the positions held so far stand for: a list never had the number of another,
    // and it takes a new one whenever a position may come to stand for another type (cleared,
    // assigned). Appending keeps it. Answers remembered per position ask for it.
    std::uint64_t get_contents_id() const { return m_contents_id; }

private:
    static std::uint64_t next_contents_id();

    // One indexed name: its text is one of m_names, so a lookup makes no string of its own.
    struct Name_slot {
        const char* text;
        std::uint64_t hash;
        std::uint32_t length;
        std::int32_t position; // -1: the slot is free
    };
    // Where `name` (hash and length as name_hash gives them) is indexed, or the free slot
    // where it would go.
    std::size_t slot_of(const char* name, std::uint64_t hash, std::uint32_t length) const;
    void index_name(const std::string& name, int position);
    void index_all_names();

    std::uint64_t m_contents_id = next_contents_id();
    // Looked up by C string on every typed expression, among hundreds of names that share
    // long prefixes: hashed, so that a lookup compares one name, not a dozen down a tree. The
    // name is hashed as it is measured, and the table is open, a power of two in size and at
    // most half full, so a lookup reads one or two slots and divides nothing.
    std::vector<Name_slot> m_name_slots;
    std::size_t m_indexed_names = 0;
    // Each indexed name as it was when added, with its position; a deque never moves them.
    std::deque<std::pair<std::string, int>> m_names;
    CONT::Array<RefPointer<VSDK::IType>> m_types;
    // unaliased_index of each position when it was known as the position was added: a type
    // that is no alias is indexed under the first position of its name, which stays. -1:
    // looked up by name when asked (aliases, nameless types).
    CONT::Array<std::int32_t> m_unaliased;
};

class Enum_type : public SERIAL::Serializable {
public:
    static const SERIAL::u32 CLASS_ID = 0x5F456E54; // "_EnT"

    Enum_type();
    Enum_type(VSDK::IType_enum* type, const char* shader_scope);
    Enum_type(const Enum_type& other) = default;
    Enum_type& operator=(const Enum_type& other) = default;
    ~Enum_type() override = default;

    const char* get_name() const;
    VSDK::IType_enum* get_type() const { return m_type.get(); }
    const char* get_shader_scope() const;
    void add_member(const char* name, int value);
    // Accepts the plain member name and, with a shader scope S, "S::member".
    bool lookup(const char* text, int* value) const;

    Enum_type* copy() const;
    void copy(Copy_helper* helper, Enum_type** result) const;

    SERIAL::u32 get_class_id() const override { return CLASS_ID; }
    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    size_t get_size() const { return 0; }
    size_t sizeof_all() const { return 0; }
    static SERIAL::Serializable* factory();
    bool test_serializer() const;

private:
    RefPointer<VSDK::IType_enum> m_type;
    std::string m_shader_scope;
};

class Enum_value_list;

class Enum_type_list {
public:
    Enum_type_list();
    Enum_type_list(const Enum_type_list& other);
    Enum_type_list& operator=(const Enum_type_list& other);
    ~Enum_type_list();

    // Takes ownership and returns true; when the name is present already the list keeps its
    // own record, returns false and the caller keeps `e`.
    bool add(Enum_type* e);
    Enum_type* lookup(const char* name) const;
    // Copies the records of `other` whose names are new here, mapping their members in
    // `values` when given.
    void merge(const Enum_type_list& other, Enum_value_list* values);
    void clear();
    size_t get_count() const { return m_types.size(); }

    struct Hash {
        size_t operator()(const std::string& text) const;
    };

private:
    std::unordered_map<std::string, Enum_type*, Hash> m_types;
};

class Enum_value_list {
public:
    Enum_value_list() : m_enum_types(nullptr) {}
    Enum_value_list(const Enum_value_list& other);
    Enum_value_list& operator=(const Enum_value_list& other);

    void set_enum_types(const Enum_type_list* types) { m_enum_types = types; }
    const Enum_type_list* get_enum_types() const { return m_enum_types; }
    void add(const char* member, const Enum_type* e);
    Enum_type* lookup(const char* member) const;
    void clear() { m_values.clear(); }
    size_t get_count() const { return m_values.size(); }

private:
    std::map<std::string, std::string> m_values;
    const Enum_type_list* m_enum_types;
};

} // namespace SYNTAX_TREE
} // namespace QV
