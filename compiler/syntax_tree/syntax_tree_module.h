// The syntax-tree module ("SYNT") with its built-in type table, state-name tables and class
// registry; the declaration records and scopes of the default semantic pass; and the two
// passes the compilation unit reruns when it is read back. The passes here collect what the
// unit's own operations need (shader records, global declarations, struct types, imports and
// the state usage); type checking and the rule table come with the full semantic pass.
#pragma once

#include "base/serial/serial.h"
#include "base/system/module.h"
#include "compiler/syntax_tree/syntax_tree_node.h"
#include "compiler/vsdk/itype.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace SYNTAX_TREE {

class Compilation_unit;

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

class Mod_syntax_tree : public SYSTEM::Module {
public:
    static bool init();
    static void exit();

    VSDK::IType* lookup_builtin_type(const char* name) const;
    int variable_name_to_state_id(const char* name) const;
    int function_name_to_state_func_id(const char* name) const;
    const char* state_id_to_state_name(int index) const;
    // The parser spells every built-in name as the language does.
    const char* convert_name_to_qv_parser_name(const char* name) const { return name; }
    SERIAL::Deserialization_manager* get_deserialization_manager() const { return m_manager; }

private:
    Mod_syntax_tree();
    ~Mod_syntax_tree() override;

    void enter(VSDK::IType* type);

    std::map<std::string, VSDK::IType*> m_builtin_types;
    SERIAL::Deserialization_manager* m_manager;
};

extern Mod_syntax_tree* mod_syntax_tree;

} // namespace SYNTAX_TREE
} // namespace QV
