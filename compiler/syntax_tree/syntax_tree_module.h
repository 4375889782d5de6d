// The syntax-tree module ("SYNT") with its built-in type table, state-name tables and class
// registry; the declaration records and scopes of the default semantic pass; and the two
// passes the compilation unit reruns when it is read back. The passes here collect what the
// unit's own operations need (shader records, global declarations, struct types, imports and
// the state usage); type checking and the rule table come with the full semantic pass.
#pragma once

#include "base/path/path.h"
#include "base/serial/serial.h"
#include "base/system/module.h"
#include "base/thread/adaptive_mutex.h"
#include "compiler/syntax_tree/syntax_tree_node.h"
#include "compiler/syntax_tree/syntax_tree_ref_pointer.h"
#include "compiler/vsdk/isyntax_tree.h"
#include "compiler/vsdk/itype.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <string>
#include <string_view>
#include <vector>

namespace QV {
namespace VSDK {
class ICompilation_unit;
}
namespace SYNTAX_TREE {

class Compilation_unit;

// Order of name-keyed containers: a null name before every other, two nulls equal, else
// byte-wise.
int compare_strings(const char* const& a, const char* const& b);
// Orders of id-keyed containers, ascending: state variables and state functions by their ids,
// plain integers by value. The sign of a - b, so ids far apart cannot overflow the result.
int compare_state_vars(const St_node::State_variable& a, const St_node::State_variable& b);
int compare_state_funcs(const St_node::State_function& a, const St_node::State_function& b);
int compare_ints(const int& a, const int& b);
bool can_assign_param(const VSDK::IType* parameter, const VSDK::IType* argument);

// The record of one named thing: a variable, input, output, member, local, function,
// method, parameter or built-in declaration. The scope that declares it owns it; everything
// else holds plain references.
class Declaration : public VSDK::IDeclaration {
public:
    enum Kind : unsigned {
        KIND_INPUT = 0x1,
        KIND_OUTPUT = 0x2,
        KIND_MEMBER = 0x4,
        KIND_LOCAL = 0x8,
        KIND_METHOD = 0x10,
        KIND_FUNCTION = 0x20,
        KIND_PARAMETER = 0x40,
        KIND_ARRAY = 0x80,
        KIND_UNSIZED_ARRAY = 0x100,
        KIND_MODE_IN = 0x200,
        KIND_MODE_OUT = 0x400,
        KIND_STATIC = 0x800,
        KIND_VERSION = 0x1000, // deprecated
        KIND_CONST = 0x2000,
        KIND_CONST_REFERENCE = 0x4000,
        KIND_NATIVE = 0x8000
    };

    // Identified as `prefix` (the declaring scope's identifier), "_" and the index; holds a
    // reference of its own on the type.
    Declaration(int index, const char* prefix, int scope_depth, St_node* node, VSDK::IType* type);
    // The same, declared as `source_name`.
    Declaration(int index, const std::string& prefix, int scope_depth, St_node* node,
                VSDK::IType* type, const char* source_name);
    // Everything but the owner and the parameters, which the copier links again.
    Declaration(const Declaration& other);
    Declaration& operator=(const Declaration& other);
    ~Declaration() override;

    // The standard unit alone declares thousands: pooled cells, not a heap block each.
    static void* operator new(std::size_t size) { return take_tree_cell(size); }
    static void operator delete(void* cell, std::size_t size) { give_tree_cell(cell, size); }

    // Interface: not reference counted.
    int reference() override { return 1; }
    void release() override {}
    VSDK::Interface* get_interface(int) override { return nullptr; }
    VSDK::Interface* get_interface_target() override { return this; }

    // IDeclaration
    const char* get_id() const override { return m_names.c_str(); }
    int get_scope_depth() const override { return m_scope_depth; }
    // None of input, output, member, local, method and parameter.
    bool is_global() const override;
    bool is_input() const override { return m_kind & KIND_INPUT; }
    bool is_output() const override { return m_kind & KIND_OUTPUT; }
    bool is_member() const override { return m_kind & KIND_MEMBER; }
    bool is_local() const override { return m_kind & KIND_LOCAL; }
    bool is_function() const override { return m_kind & KIND_FUNCTION; }
    bool is_native() const override { return m_kind & KIND_NATIVE; }
    bool is_method() const override { return m_kind & KIND_METHOD; }
    bool is_parameter() const override { return m_kind & KIND_PARAMETER; }
    bool is_array() const override { return m_kind & KIND_ARRAY; }
    bool is_deprecated() const override { return m_kind & KIND_VERSION; }
    bool is_const_reference() const override { return m_kind & KIND_CONST_REFERENCE; }
    bool is_dynamic() const override { return m_kind & KIND_UNSIZED_ARRAY; }
    bool has_mode_in() const override { return m_kind & KIND_MODE_IN; }
    bool has_mode_out() const override { return m_kind & KIND_MODE_OUT; }
    int get_size() const override { return m_size; }
    int get_position() const override { return m_position; }
    VSDK::IType* get_type() const override { return m_type.get(); }
    unsigned get_parameter_count() const override
    {
        return static_cast<unsigned>(m_parameters.size());
    }
    VSDK::IDeclaration* get_parameter(unsigned index) const override;
    // The declaring node, attached with its subtree to the recorded unit first.
    VSDK::ISyntax_tree* get_syntax_tree() override;
    bool is_static() const override { return m_kind & KIND_STATIC; }
    int get_variadic() const override { return m_variadic; }

    // The name as declared; fixed, as the declaring scope's entry is keyed by a view of it.
    std::string_view source_name() const;
    void set_compilation_unit(Compilation_unit* unit) { m_unit = unit; }
    // Writes the record to the log, each line indented by `depth` tabs.
    void dump(int depth) const;

    // The numbers side by side, ahead of the pointers: the standard unit declares thousands,
    // each in a cell of the record's size rounded up.
    //
    // Position among the declaring scope's declarations.
    int m_id;
    int m_scope_depth;
    unsigned m_kind;
    int m_size;
    int m_position;
    // 0: exactly the declared parameters; -1: any further arguments; N > 0: the last N
    // parameters may repeat.
    int m_variadic;
    St_node* m_node;
    RefPointer<VSDK::IType> m_type;
    Declaration* m_owner;
    std::vector<Declaration*> m_parameters;
    Compilation_unit* m_unit;

private:
    // The identifier (scope identifier, "_", index), a NUL and the name as declared: one
    // string holds both, most often within itself, where two took a string's room each.
    std::string m_names;
};

// The per-unit tree of scopes. Lookups go from the current scope outwards; lookups with
// argument types score every overload and report ties. Deep trees are copied, dumped and
// destroyed without recursion.
class Environment {
public:
    class Scope {
    public:
        Scope(int index, Scope* parent, const St_node* node);
        // A deep copy under `parent`; its parameters are linked to the copied owners.
        Scope(Scope* parent, const Scope& source);
        // A deep copy keeping the source's parent.
        explicit Scope(const Scope& source);
        // The source's entries, and one empty child per source child.
        Scope& operator=(const Scope& source);
        ~Scope();

        // A scope per function's parameters, thousands in the standard unit: pooled cells.
        static void* operator new(std::size_t size) { return take_tree_cell(size); }
        static void operator delete(void* cell, std::size_t size) { give_tree_cell(cell, size); }

        Scope* push_scope(const St_node* node);
        Scope* pop_scope() const { return m_parent; }
        int depth() const;
        // "0" for the root, else the parent's identifier, "_" and the index.
        std::string id() const;
        Declaration* find_id(int index) const;

        // Never refuses: whether a second declaration of a name is an error is the caller's.
        Declaration* declare(St_node* node, const char* name, VSDK::IType* type);
        // The earliest declaration of the name, here or further out.
        Declaration* find_declaration(const char* name) const;
        // The best-scored overload, here or further out; see evaluate_match. `overloaded` is
        // only ever set; ties go to `ambiguous` and the first of them is returned.
        Declaration* find_declaration(const char* name,
                                      const std::vector<const VSDK::IType*>& argument_types,
                                      bool& overloaded,
                                      std::vector<Declaration*>* ambiguous) const;
        Declaration* find_declaration_at_this_scope(const char* name) const;
        Declaration* find_declaration_at_this_scope(
            const char* name, const std::vector<const VSDK::IType*>& argument_types) const;
        // -1 for no match, else 2 per parameter taking its argument as it is and 1 per
        // parameter needing a conversion.
        static int evaluate_match(const Declaration* declaration,
                                  const std::vector<const VSDK::IType*>& argument_types);
        // False when another entry of the enclosing scope named `name` has the parameter
        // types of the function being defined there (the enclosing scope's last function).
        bool define_function(St_node* node, const char* name, VSDK::IType* type);
        bool define_method(St_node* node, const char* name);
        void dump(int depth) const;

        // The declarations of `name` made in this scope, in order.
        std::vector<Declaration*> find(const char* name) const;
        // Drops what lookups learnt of a name declared here, as when a declaration of it
        // gains a parameter.
        void forget_name(std::string_view name);

        Scope* get_parent() const { return m_parent; }
        const St_node* get_node() const { return m_node; }
        int get_depth() const { return depth(); }
        int get_index() const { return m_index; }
        const std::vector<std::unique_ptr<Scope>>& get_children() const { return m_children; }
        // The function or method whose parameters the next child scope declares.
        Declaration* get_last_function() const { return m_last_function; }
        void set_last_function(Declaration* declaration) { m_last_function = declaration; }

    private:
        friend class Environment;
        // Name order, equal names in declaration order; owns the declarations. Ordered with a
        // transparent comparison, so lookups by a C string build no string; nodes from pooled
        // cells, one per declaration. The key views the source name of the declaration it
        // holds, which lives as long as the entry: no second copy of each name.
        typedef std::multimap<std::string_view, std::unique_ptr<Declaration>, std::less<>,
                              Tree_cell_allocator<std::pair<const std::string_view, std::unique_ptr<Declaration>>>>
            Entries;
        typedef Entries::iterator Entry_iterator_mut;
        void copy_entries(const Scope& source, bool keep_positions);
        // The argument types with their aliases skipped, and evaluate_match on those.
        static std::vector<const VSDK::IType*> actual_types(
            const std::vector<const VSDK::IType*>& argument_types);
        static int score_overload(const Declaration* declaration,
                                  const std::vector<const VSDK::IType*>& actual);
        // The declarations of the name made here, in order; null when there are none. Called
        // with m_cache_lock held.
        const std::vector<Declaration*>* declarations_named(const std::string& name) const;
        // What this scope's own declarations of a name answer a call with these argument
        // types (aliases skipped): the best-scored overload and, on a tie, every declaration
        // of that score.
        struct Local_match {
            bool named = false;      // the name is declared here at all
            bool overloaded = false; // more than once
            Declaration* chosen = nullptr;
            std::vector<Declaration*> ties;
        };
        Local_match match_here(const std::string& name, const std::vector<const VSDK::IType*>& actual) const;
        // The bit of m_name_bits a name sets.
        static std::uint64_t name_bit(std::string_view name);
        void forget_all();
        // Moves every scope below this one out, so that destroying them never recurses.
        void release_children(std::vector<std::unique_ptr<Scope>>* out);

        // The numbers and the lock side by side, ahead of the pointers: the standard unit keeps
        // thousands of scopes, each in a cell of the record's size rounded up.
        int m_index;
        int m_depth;
        int m_count;
        // Guards what m_caches holds. Both caches fill on lookups, and the standard unit's
        // scopes are looked in by every compile, on whichever thread it runs.
        mutable THREAD::Adaptive_mutex m_cache_lock;
        Scope* m_parent;
        // The identifier, spelt when the first declaration here needs it and kept: every
        // declaration made here is named after it. Spelt lazily, as a deep chain of scopes
        // that declare nothing would hold identifiers of quadratic total length.
        std::string m_id;
        const St_node* m_node;
        Declaration* m_last_function;
        Entries m_entries;
        // The entry declared last, or the end: declarations of one name often come one after
        // another, and placing the next right after it saves a walk down the tree of names.
        Entry_iterator_mut m_last_declared = m_entries.end();
        // One bit for each name declared here (a few names share a bit): a call's lookup
        // passes a scope whose bit for the name is clear without locking it or searching its
        // names, as most scopes of a chain declare few names. Never cleared: a set bit only
        // sends a lookup the long way.
        std::atomic<std::uint64_t> m_name_bits{0};
        std::vector<std::unique_ptr<Scope>> m_children;
        // The functions of one name by a key of their parameter types that equal types share,
        // so a definition is compared with the few of its key, not with every overload. Kept
        // up to date when the next definition of the name is checked.
        typedef Entries::const_iterator Entry_iterator;
        struct Overloads {
            bool started = false;
            Entry_iterator last;
            std::unordered_map<std::string, std::vector<const Declaration*>> by_key;
            std::vector<const Declaration*> any_key; // a parameter of any type, or none known
        };
        // The answers match_here gave, per name: a unit calls the same few operators with the
        // same types again and again, and scoring hundreds of overloads each time was most of
        // a compile. Each answer holds its argument types, so no other type can come to take
        // a freed one's address and be answered for it. A few answers per name are kept; a
        // call beyond them is scored as before.
        struct Resolution {
            std::vector<RefPointer<VSDK::IType>> types;
            Local_match match;
        };
        static const size_t MAX_RESOLUTIONS_PER_NAME = 32;
        // A scope of thousands of names has every bit of m_name_bits set, so each name it
        // lacks would be searched for down its tree on every call; that many such names are
        // remembered as absent, and no more.
        static const size_t MAX_ABSENT_NAMES = 1024;
        // What lookups and definitions learn here, made when a lookup first finds a name here
        // or finds one absent, or a definition of a name here is first checked: most scopes (a
        // function's parameters, a block) never hold any, and empty tables are most of a
        // scope's size.
        struct Caches {
            // The declarations of a name in m_entries' order, for calls: a call walks every
            // overload of its name (hundreds for an operator), and a vector walks faster than
            // the tree. Gone when the name is declared here again.
            std::unordered_map<std::string, std::vector<Declaration*>> by_name;
            std::unordered_map<std::string, std::vector<Resolution>> resolved;
            std::unordered_set<std::string> absent;
            std::unordered_map<std::string, Overloads> overloads;
        };
        // Owned; made and dropped under m_cache_lock, and read without it only to learn that
        // there is none: a scope being filled declares thousands of names and has answered no
        // lookup yet, so it need not lock to forget.
        mutable std::atomic<Caches*> m_caches{nullptr};
        // The caches, made when there are none; m_cache_lock held.
        Caches& caches() const;
    };

    // An empty root scope, current.
    Environment();
    // A deep copy whose current scope is the root.
    Environment(const Environment& other);
    Environment& operator=(const Environment& other);
    ~Environment();

    Scope* push_scope(const St_node* node);
    // The parent becomes current and is returned; null (and no current scope) at the root.
    Scope* pop_scope();
    void enter_scope(Scope* scope) { m_current = scope; }
    Declaration* declare(St_node* node, const char* name, VSDK::IType* type);
    Declaration* find_declaration(const char* name) const;
    Declaration* find_declaration(const char* name,
                                  const std::vector<const VSDK::IType*>& argument_types,
                                  bool& overloaded, std::vector<Declaration*>* ambiguous) const;
    Declaration* find_declaration_at_current_scope(const char* name) const;
    Declaration* find_declaration_at_current_scope(
        const char* name, const std::vector<const VSDK::IType*>& argument_types) const;
    // A parameter of the enclosing scope's last function, at the next position.
    Declaration* declare_parameter(St_node* node, const char* name, VSDK::IType* type);
    void dump() const;
    Scope* get_root() const { return m_root.get(); }

    Scope* m_current;

private:
    std::unique_ptr<Scope> m_root;
};

// Values a constant expression may name: a name to the value's type and a pointer to a value
// laid out as that type. Only the value pointer is read.
typedef std::unordered_map<std::string, std::pair<const VSDK::IType*, const void*>>
    Constant_name_table;

// The language's built-in vocabulary for the whole process: the built-in type table, the
// reserved words, the state variables and state functions and the texture samplers, all
// filled when the module is constructed and read-only until it stops; and the class registry
// through which stored units are rebuilt. One instance exists between init() and exit().
class Mod_syntax_tree : public SYSTEM::Module {
public:
    enum {
        STATE_VARIABLE_SLOTS = 83,
        STATE_VARIABLE_NAMED = 81,
        STATE_FUNCTION_SLOTS = 29,
        TEXTURE_SAMPLER_COUNT = 56
    };

    static bool init();
    // Safe to call when the module is not started.
    static void exit();

    // The type stored under the name, borrowed (no reference); null for an unknown name.
    VSDK::IType* lookup_builtin_type(const char* name) const;
    // The built-in name of a type; "" for a type that has none (arrays, functions,
    // enumerations, user structures).
    const char* get_builtin_type_name(const VSDK::IType* type) const;
    // The scene-file parser's type name: "Tag" for textures and light profiles, else the
    // name itself (the same pointer).
    const char* convert_name_to_qv_parser_name(const char* name) const;
    bool is_reserved_word(const char* name) const;
    SERIAL::Deserialization_manager* get_deserialization_manager() const { return m_manager; }

    // State variables: -1 for an unknown name; ids outside 0 to 82, and 81 and 82 themselves,
    // have neither name nor type.
    int variable_name_to_state_id(const char* name) const;
    const char* state_id_to_state_name(int id) const;
    VSDK::IType* state_id_to_type(int id) const;
    // State functions: -1 for an unknown name, null outside 0 to 28.
    int function_name_to_state_func_id(const char* name) const;
    const char* get_state_function_name(int id) const;
    const char* get_state_function_return_type_name(int id) const;

    // Texture samplers by index 0 to 55; an index at or above the count gives null (0 for the
    // numbers).
    unsigned get_texture_sampler_type_count() const;
    int get_texture_sampler_index(const char* name) const;
    const char* get_texture_sampler_name(unsigned index) const;
    const char* get_texture_sampler_coord_type(unsigned index) const;
    const char* get_texture_sampler_result_type(unsigned index) const;
    const char* get_texture_sampler_texture_type(unsigned index) const;
    int get_texture_sampler_result_components(unsigned index) const;
    int get_texture_sampler_group(unsigned index) const;
    VSDK::IType_texture_sampler* get_texture_sampler(unsigned index) const;

    // Walks a member path ("colors[2].weight") through `type` and, when `value` is given,
    // through a value laid out as that type. True when the whole path resolved; then the
    // member's type (borrowed) and its value's address (null without a value) are stored
    // where the out-pointers are not null.
    bool type_lookup_member_nested(const VSDK::IType* type, void* value, const char* path,
                                   const VSDK::IType** member_type, void** member_value) const;

    // Evaluates a constant expression for `type` into `out`, which holds type->size_of()
    // zero-filled bytes; the caller owns what is written, texts and array storage included
    // (free_dynamic_members). False when the expression is no constant this evaluator
    // computes; `out` may then hold part of a value.
    bool evaluate_ast(const VSDK::ICompilation_unit* unit, const Constant_name_table& names,
                      const St_node* node, const VSDK::IType* type, void* out) const;

private:
    Mod_syntax_tree();
    ~Mod_syntax_tree() override;
    Mod_syntax_tree(const Mod_syntax_tree&) = delete;
    Mod_syntax_tree& operator=(const Mod_syntax_tree&) = delete;

    void build_type_table();
    void build_samplers(const std::vector<VSDK::IType*>& results);
    void build_state_tables();
    void build_reserved_words();
    // Enters `type` under `name`, handing its reference to the table; a name entered before
    // keeps its first entry.
    void enter(const char* name, VSDK::IType* type);
    void release_all();

    // Keeps the path module started while this module lives; released last.
    SYSTEM::Access_module<PATH::Path_module> m_path_access{true};
    std::map<std::string, int> m_state_variable_ids;
    std::map<std::string, int> m_state_function_ids;
    // Looked up by name for many typed expressions; hashed rather than searched down a tree.
    std::unordered_map<std::string, VSDK::IType*> m_builtin_types;
    std::vector<const char*> m_state_variable_names;
    std::vector<VSDK::IType*> m_state_variable_types;
    std::vector<const char*> m_state_function_names;
    std::vector<const char*> m_state_function_result_names;
    std::map<std::string, unsigned> m_sampler_indexes;
    std::vector<VSDK::IType_texture_sampler*> m_samplers;
    std::set<std::string> m_reserved_words;
    SERIAL::Deserialization_manager* m_manager;
};

extern Mod_syntax_tree* mod_syntax_tree;

} // namespace SYNTAX_TREE
} // namespace QV
