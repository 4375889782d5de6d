// The syntax-tree module ("SYNT") with its built-in type table, state-name tables and class
// registry; the declaration records and scopes of the default semantic pass; and the two
// passes the compilation unit reruns when it is read back. The passes here collect what the
// unit's own operations need (shader records, global declarations, struct types, imports and
// the state usage); type checking and the rule table come with the full semantic pass.
#pragma once

#include "base/path/path.h"
#include "base/serial/serial.h"
#include "base/system/module.h"
#include "compiler/syntax_tree/syntax_tree_node.h"
#include "compiler/vsdk/itype.h"

#include <map>
#include <set>
#include <unordered_map>
#include <memory>
#include <string>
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
bool can_assign_param(const VSDK::IType* parameter, const VSDK::IType* argument);

class Declaration {
public:
    enum Kind : unsigned {
        KIND_INPUT = 0x1,
        KIND_OUTPUT = 0x2,
        KIND_MEMBER = 0x4,
        KIND_LOCAL = 0x8,
        KIND_METHOD = 0x10,
        KIND_FUNCTION = 0x20,
        KIND_PARAMETER = 0x40,
        KIND_UNSIZED_ARRAY = 0x100,
        KIND_MODE_IN = 0x200,
        KIND_MODE_OUT = 0x400,
        KIND_STATIC = 0x800,
        KIND_VERSION = 0x1000,
        KIND_CONST = 0x2000,
        KIND_CONST_REFERENCE = 0x4000
    };

    // Named `name` followed by "_" and the id; holds a reference on the type.
    Declaration(int id, const char* name, int scope_depth, St_node* node, VSDK::IType* type);
    Declaration(const Declaration& other);
    Declaration& operator=(const Declaration&) = delete;
    ~Declaration();

    bool is_global() const { return m_scope_depth == 0; }
    void dump(int depth) const;

    int m_id;
    std::string m_name;
    // The name as declared, without the id.
    std::string m_source_name;
    int m_scope_depth;
    St_node* m_node;
    VSDK::IType* m_type;
    unsigned m_kind;
    int m_size;
    Declaration* m_owner;
    int m_position;
    std::vector<Declaration*> m_parameters;
};

class Environment {
public:
    class Scope {
    public:
        Scope(Scope* parent, const St_node* node, int depth, int* next_id);

        // A new declaration owned by the scope.
        Declaration* declare(St_node* node, const char* name, VSDK::IType* type);
        // False when the name is defined here already with an equal type.
        bool define_function(St_node* node, const char* name, VSDK::IType* type);
        // False when a method of that name is defined here already.
        bool define_method(St_node* node, const char* name);
        // The declarations of `name` made in this scope, in order.
        std::vector<Declaration*> find(const char* name) const;

        Scope* get_parent() const { return m_parent; }
        const St_node* get_node() const { return m_node; }
        int get_depth() const { return m_depth; }
        Declaration* get_last_function() const { return m_last_function; }
        void set_last_function(Declaration* declaration) { m_last_function = declaration; }

    private:
        friend class Environment;
        Scope* m_parent;
        const St_node* m_node;
        int m_depth;
        int* m_next_id;
        Declaration* m_last_function;
        std::vector<std::unique_ptr<Declaration>> m_declarations;
        std::multimap<std::string, Declaration*> m_names;
        std::vector<std::pair<std::string, VSDK::IType*>> m_defined_functions;
        std::vector<std::string> m_defined_methods;
    };

    // One global scope, current.
    Environment();
    Environment(const Environment& other);
    Environment& operator=(const Environment& other);
    ~Environment();

    Scope* push_scope(const St_node* node);
    // The global scope is never closed: popping it returns null.
    Scope* pop_scope();
    void enter_scope(Scope* scope) { m_current = scope; }
    Declaration* find_declaration(const char* name) const;
    Declaration* find_declaration(const char* name,
                                  const std::vector<const VSDK::IType*>& argument_types,
                                  bool& ambiguous, std::vector<Declaration*>* candidates) const;
    Declaration* find_declaration_at_current_scope(const char* name) const;
    Declaration* declare_parameter(St_node* node, const char* name, VSDK::IType* type);

    Scope* m_current;

private:
    void copy_from(const Environment& other);

    std::vector<std::unique_ptr<Scope>> m_scopes;
    int m_next_id;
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
    std::map<std::string, VSDK::IType*> m_builtin_types;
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
