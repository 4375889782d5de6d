// The one node class of every Korvid syntax tree: node type, data block, source location,
// analysis links and children kept as a first-child / sibling list.
//
// A parse makes about one node per three bytes of text, so the node is kept at 56 bytes: what
// only analysis sets (the unit, the result type number, the links to declarations and types)
// lives in a block made on first use, the file name is a number in a table of the process's
// names, and the node reads and writes its stored form without being a SERIAL::Serializable
// (whose table pointer and object key would take 16 more bytes; the buffer reader takes a node
// all the same).
#pragma once

#include "base/serial/serial.h"
#include "compiler/vsdk/isyntax_tree.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace QV {
namespace SYNTAX_TREE {

class Compilation_unit;
class Declaration;
class Definition;
class Symbol;
class Environment_scope;
class Enum_value_list;

// Cells of the pools nodes come from, for the other records a unit makes by the thousand
// (declarations, scopes, list cells, longer texts): a heap block each was a large part of
// building the standard unit. Sizes above 256 bytes come from the heap. A cell goes back
// with the size it was taken for.
void* take_tree_cell(std::size_t size);
void give_tree_cell(void* cell, std::size_t size);
// Gives the system the pages of the pools that hold only free cells, for a program that has
// freed many trees and goes idle. Takes a lock per pool and sorts its free cells.
void trim_tree_cells();

// Pooled cells for a container's nodes, as a scope's map of names holds one per declaration.
template <class T>
struct Tree_cell_allocator {
    typedef T value_type;
    Tree_cell_allocator() = default;
    template <class U>
    Tree_cell_allocator(const Tree_cell_allocator<U>&) noexcept
    {
    }
    T* allocate(std::size_t count)
    {
        if (count > static_cast<std::size_t>(-1) / sizeof(T))
            throw std::bad_array_new_length();
        return static_cast<T*>(take_tree_cell(count * sizeof(T)));
    }
    void deallocate(T* cell, std::size_t count) noexcept { give_tree_cell(cell, count * sizeof(T)); }
    template <class U>
    bool operator==(const Tree_cell_allocator<U>&) const noexcept
    {
        return true;
    }
    template <class U>
    bool operator!=(const Tree_cell_allocator<U>&) const noexcept
    {
        return false;
    }
};

// Source object (node, declaration, enumeration record ...) to its copy during a unit copy
// that keeps sharing; a null copy means "requested, not made yet".
typedef std::map<const void*, void*> Copy_helper;

class St_node : public VSDK::ISyntax_tree {
public:
    static const SERIAL::u32 CLASS_ID = 0x5F53744E; // "_StN"
    static const int INTERFACE_ID = 24;

    enum State_variable {
        STATE_VARIABLE_COUNT = 81
    };
    enum State_function {
        STATE_FUNCTION_COUNT = 29
    };

    St_node();
    St_node(Node_type type, const char* file);
    St_node(Node_type type, const char* file, const char* data);
    St_node(Node_type type, const St_node& where);
    St_node(Node_type type, const char* file, int line, int start_offset, const char* data,
            int data_size, int length);
    St_node(const St_node& other);
    St_node& operator=(const St_node& other);
    ~St_node() override;

    // Trees hold millions of nodes: they come from a pool of equal cells instead of one heap
    // block each.
    static void* operator new(std::size_t size);
    static void operator delete(void* cell, std::size_t size);

    // Null children are skipped.
    static St_node* new_with_children(Node_type type, const char* file, const char* data,
                                      int count, ...);
    static St_node* new_with_children(Node_type type, const char* file, int count, ...);

    // Interface
    // Nodes belong to their tree and count no references.
    int reference() override { return 1; }
    void release() override {}
    VSDK::Interface* get_interface(int id) override;
    VSDK::Interface* get_interface_target() override { return static_cast<ISyntax_tree*>(this); }

    // Stored form, read and written the way a Serializable's body is. Both return the
    // address just past the node (this + 1); callers use them for effect.
    SERIAL::u32 get_class_id() const { return CLASS_ID; }
    const St_node* serialize(SERIAL::Serializer* serializer) const;
    St_node* deserialize(SERIAL::Deserializer* deserializer);

    // Children
    void add_child(St_node* child);
    void add_child(ISyntax_tree* child) override;
    // add_child for long lists: the search for the last child starts at `last_hint` (null, or
    // a child of this node), and the new last child is returned for the next call.
    St_node* append_child(St_node* child, St_node* last_hint);
    void insert_child(St_node* child);
    // Puts `child` right before the child `before`; false, and nothing changed, when
    // `before` is no child of this node.
    bool insert_child_before(St_node* child, const St_node* before);
    void remove_child(St_node* child);
    St_node* acquire_child(int index) override;
    void acquire_children(St_node* other);
    void replace_child(St_node* old_child, St_node* replacement);
    St_node* set_child(int index, St_node* node);
    ISyntax_tree* set_child(int index, ISyntax_tree* node) override;
    void clear_children(bool delete_children);
    int get_child_count() const override;
    St_node* get_child(int index) const override;
    St_node* get_child(Node_type type) const;
    St_node* get_first_child() const { return m_first_child; }
    St_node* get_last_child() const;
    St_node* get_sibling() const { return m_sibling; }
    bool has_children() const { return m_first_child != nullptr; }

    // Deletion: the node with its children (never the node's own siblings), or the children.
    void delete_tree();
    void delete_subtree();

    // Data
    void set_data(const char* data, int size);
    // The data of `other` as set_data would store it; data held in the node is copied as it
    // lies, without measuring it again.
    void copy_data_of(const St_node& other);
    void set_data(int size, void* data) override;
    void set_string_data(const char* text) override;
    void set_int_data(int value) override;
    void set_scalar_data(double value) override;
    void set_bool_data(bool value) override;
    const void* get_data() const override;
    int get_data_size() const override;
    // The data as text. Binary blocks are kept with a zero behind their bytes, so this always
    // ends, but their bytes are no text: node_text() reads texts only.
    const char* get_data_str() const;
    const char* get_string_value() const override;
    bool get_bool_value() const override;
    double get_scalar_value() const override;
    // State references: their number (-1 without data). Other nodes: the constant value of
    // the node as its result type in its unit gives it (node_int_value), 0 without a unit.
    int get_int_value() const override;

    // Attributes and links
    Node_type get_node_type() const override { return m_node_type; }
    void set_node_type(Node_type type) { m_node_type = type; }
    int get_line() const override { return m_line; }
    void set_line(int line) { m_line = line; }
    int get_start_offset() const { return m_start_offset; }
    void set_start_offset(int offset) { m_start_offset = offset; }
    int get_end_offset() const { return m_end_offset; }
    void set_end_offset(int offset) { m_end_offset = offset; }
    int get_user_value() const { return m_cold ? block()->user_value : -1; }
    void set_user_value(int value);
    int get_result_type() const { return get_user_value(); }
    const char* get_file() const override;
    void set_file(const char* file);
    Declaration* get_declaration() const override
    {
        return m_cold ? block()->declaration : nullptr;
    }
    void set_declaration(Declaration* declaration);
    Definition* get_definition() const { return whole_block() ? whole_block()->definition : nullptr; }
    void set_definition(Definition* definition);
    Symbol* get_symbol() const { return whole_block() ? whole_block()->symbol : nullptr; }
    void set_symbol(Symbol* symbol);
    Environment_scope* get_associated_scope() const
    {
        return whole_block() ? whole_block()->associated_scope : nullptr;
    }
    void set_associated_scope(Environment_scope* scope);
    Compilation_unit* cunit() const { return whole_block() ? whole_block()->unit : nullptr; }
    void set_compilation_unit(Compilation_unit* unit);
    VSDK::IType* get_type() const override;
    void set_type(VSDK::IType* type);
    void set_type(const VSDK::IType* type);

    // Classification by node type
    bool is_expression_node() const;
    bool is_literal_node() const;
    bool is_decl_node() const;
    bool is_scoped_node() const;
    // A statement of a block: what analysis and code generation take one at a time.
    bool is_statement_node() const;

    // Names; null where the name node is missing or holds binary data.
    const char* get_simple_type_name() const;
    const char* get_name() const;
    static const char* get_node_type_name(int type);
    static const char* get_state_variable_name(int index);
    static const char* get_state_function_name(int index);

    // Type nodes: a SIMPLE_TYPE holds one type name, a NESTED_TYPE one IDENTIFIER child per
    // part of a qualified name.
    bool is_type_node() const;
    // The first SIMPLE_TYPE child of `node`, else its first NESTED_TYPE child, else null.
    static St_node* get_type_child(const St_node* node);
    // The type text ("float3", "Outer::Inner") in a new array the caller frees with delete[].
    char* build_type_name() const;
    // A new type node for a type name (leading "const " and "uniform " words dropped), every
    // node of it with `file`; owned by the caller.
    static St_node* create_from_type_name(const char* type_name, const char* file);

    // Constant values of literal and constructor trees as plain numbers: each returns the
    // number of values written, at most `count`. A comma expression gives the value of its
    // last element.
    int fetch_int_value(int* out, int count) const;
    int fetch_bool_value(bool* out, int count) const;
    int fetch_float_value(float* out, int count) const;
    int fetch_double_value(double* out, int count) const;
    // One value of `type` into `out`, which holds type->size_of() bytes (see
    // syntax_tree_value.h for who owns its texts and array blocks).
    void fetch_literal_value(void* out, const VSDK::IType* type,
                             const Enum_value_list& enums) const;

    // Literal text read as numbers (0, 0.0 or false when the text does not convert)
    int parse_to_int() const;
    float parse_to_float() const;
    double parse_to_double() const;
    bool parse_to_bool() const;

    // Tree operations
    void update_offsets_from_children();
    void remap_reference(const char* old_name, const char* new_name);
    void print_tree(int depth) const;
    static bool compare_tree(const St_node* a, const St_node* b);
    static bool compare_function_parameters(St_node* a, St_node* b);
    St_node* copy() const;
    St_node* copy(bool keep_location) const;
    St_node* tree_copy(bool keep_location) const;
    St_node* copy(Copy_helper* helper, St_node** out) const;

    // Pre-order walk below one root, keeping the path of ancestors.
    class Iterator {
    public:
        explicit Iterator(St_node* root);
        void to_first();
        void to_next();
        bool at_end() const { return m_current == nullptr; }
        St_node* operator->() const { return m_current; }
        St_node* get_current() const { return m_current; }
        St_node* get_ancestor(unsigned index) const;
        unsigned get_ancestor_count() const;
        bool replace(St_node* node);

    private:
        std::vector<St_node*> m_stack;
        St_node* m_current;
    };

private:
    // What analysis gives a node, and a file name the process's table could not take; a
    // parsed tree has none of it, so its nodes carry one pointer for all of it. Most nodes
    // that get anything get a declaration and its number alone (every declaring node of the
    // standard unit, which stays for the process's life): they take a quarter of the block,
    // its head, until anything else is set. The pointer's lowest bit tells the head alone.
    struct Node_cold_head {
        Declaration* declaration = nullptr;
        int user_value = -1;
    };
    struct Node_cold : Node_cold_head {
        Compilation_unit* unit = nullptr;
        VSDK::IType* type = nullptr;
        Definition* definition = nullptr;
        Symbol* symbol = nullptr;
        Environment_scope* associated_scope = nullptr;
        char* own_file = nullptr;
    };
    static const std::uintptr_t HEAD_ONLY = 1;
    bool head_only() const { return reinterpret_cast<std::uintptr_t>(m_cold) & HEAD_ONLY; }
    // The head, of either form; null for none.
    Node_cold_head* block() const
    {
        if (head_only())
            return reinterpret_cast<Node_cold_head*>(reinterpret_cast<std::uintptr_t>(m_cold) & ~HEAD_ONLY);
        return m_cold;
    }
    // The whole block; null for none or the head alone.
    Node_cold* whole_block() const { return head_only() ? nullptr : m_cold; }
    // The head, made when there is none.
    Node_cold_head& head();
    // The whole block, made from the head or afresh when there is none.
    Node_cold& cold();
    void free_cold();
    // What the node owns besides its children: file copy, data block, cold block.
    void free_fields();
    VSDK::IType* own_type() const { return whole_block() ? whole_block()->type : nullptr; }
    void set_unit_field(Compilation_unit* unit);

    // How the data is kept: none (size 0), a text in the node (size -1), a binary block of
    // fewer than INLINE_DATA_BYTES bytes in the node (its size in the form's upper bits), or
    // a block that starts with its size.
    enum Data_form { DATA_NONE = 0, DATA_INLINE_TEXT = 1, DATA_INLINE_BINARY = 2, DATA_BLOCK = 3 };
    static const std::size_t BLOCK_HEADER_BYTES = 8;
    // A block of at most SMALL_BLOCK_BYTES, header included, is a pooled cell, and its form
    // carries POOLED_BLOCK: most texts that outgrow the node are names and types of a few
    // dozen characters, and a heap block each was a large part of building the library.
    static const std::size_t SMALL_BLOCK_BYTES = 32;
    static const unsigned POOLED_BLOCK = 4;
    // Whether a block of count data bytes is a pooled cell: the block's making and its form
    // must agree, as free_data gives a pooled block back to the pool and deletes any other.
    static bool pooled_block(std::size_t count) { return BLOCK_HEADER_BYTES + count <= SMALL_BLOCK_BYTES; }
    Data_form data_form() const { return static_cast<Data_form>(m_data_form & 3u); }
    // The data bytes, kept in the node itself when they and their closing zero fit.
    const char* data_bytes() const
    {
        return data_form() == DATA_BLOCK ? m_data + BLOCK_HEADER_BYTES : m_inline_data;
    }
    void store_data(const char* bytes, std::size_t count, int size);
    // Takes a block made by new_block(count) whose bytes are already written.
    void adopt_block(char* block, std::size_t count, int size);
    static char* new_block(std::size_t count);
    void free_data();

    void init_defaults();
    // One node's own fields as assignment takes them; links to children and siblings stay.
    void assign_fields(const St_node& other);
    // The file name as the process's shared copy of it (a copy of the node's own when the
    // table is full), as another node's name, or none.
    void share_file(const char* file);
    void take_file_of(const St_node& other);
    static bool same_file(const St_node& a, const St_node& b);
    void release_file();
    void assign_from(const St_node& other);
    St_node* copy_node(bool keep_location) const;
    // Deserialises without recursing through long sibling chains.
    bool deserialize_fields(SERIAL::Deserializer* deserializer, SERIAL::u8* flags);

    static const std::size_t INLINE_DATA_BYTES = sizeof(char*);

    St_node* m_first_child;
    St_node* m_sibling;
    union {
        char* m_data;
        char m_inline_data[INLINE_DATA_BYTES];
    };
    Node_cold* m_cold;
    int m_line;
    int m_start_offset;
    int m_end_offset;
    // Stored node types are one byte.
    Node_type m_node_type : 8;
    unsigned m_data_form : 8;
    // The name's number in the process's table of file names, NO_FILE, or OWN_FILE for a copy
    // of its own in the cold block.
    unsigned m_file : 16;
};

// The node's data when it is a text (names, keywords, operators, literal texts); null for
// binary data, for no data and for no node.
inline const char* node_text(const St_node* node)
{
    return node && node->get_data_size() < 0 ? node->get_data_str() : nullptr;
}

// The node's data text as node_text() reads it, empty where that is null. A string rather
// than a pointer, so that comparing it with a literal compares the texts.
inline std::string text_of(const St_node* node)
{
    const char* text = node_text(node);
    return text ? text : "";
}

// The built-in type every literal of a node type has; null for a node type that is no
// literal.
const char* literal_type_name(St_node::Node_type type);

// What a kind of statement is to the passes that take statements one at a time. One table
// holds every kind, so that a kind added to the language is classified once for all of them.
enum Statement_trait : unsigned {
    // Stands in a block: analysis and code generation take it one at a time.
    STATEMENT = 1u << 0,
    // Does something when it runs: dead-code elimination cuts a block only at one of these and
    // lets one of these alone stand in an emptied block, so declarations and skips are none.
    ACTS = 1u << 1,
    // Traced by the debugger after its line: a block's own statements are, the block is not,
    // and a skip leaves nothing to trace.
    TRACED = 1u << 2,
};
// The Statement_trait bits of a node type; 0 for a node type that is no statement.
unsigned statement_traits(St_node::Node_type type);

} // namespace SYNTAX_TREE
} // namespace QV
