// The prepass that collects a unit's declarations from its tree, and the default semantic
// pass. The prepass resolves imports, enters typedefs, structs, enumerations, shaders and
// global declarations, rewrites typedef names, transformation state variables and
// out-of-class method qualifiers, and reports declaration errors. The semantic pass here
// builds the environment of an error-free unit and its state usage.
#pragma once

#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "compiler/syntax_tree/syntax_tree_scope.h"
#include "compiler/syntax_tree/syntax_tree_shader_decl.h"
#include "compiler/syntax_tree/syntax_tree_traverse.h"
#include "compiler/vsdk/types.h"

#include <map>
#include <set>
#include <string>
#include <unordered_map>

namespace QV {
namespace SYNTAX_TREE {

// Checks the name of a shader's constructor or destructor definition: true when it is the
// shader's name; otherwise the problem is logged into `unit`.
bool check_ctor_dtor(Compilation_unit* unit, const Compilation_unit::Shader_decl& shader,
                     St_node* definition);

class Tree_traverser_prepass : public Tree_traverser_base {
public:
    Tree_traverser_prepass(bool use_new_semantic, Compilation_unit* unit, bool standard);
    ~Tree_traverser_prepass() override;

    void start_traverse() override;
    St_node* traverse(St_node* node) override;
    void traverse_imports(Compilation_unit* imported);

    Compilation_unit::Shader_decl* lookup_shader_decl(const char* name) const;
    // Stores a copy of `decl` in the unit and indexes it under its class name unless that
    // name is indexed already.
    Compilation_unit::Shader_decl* add_shader_decl(Compilation_unit::Shader_decl& decl);
    // "S::f(float, int)": declarator names joined by "::", then the parameter types as
    // written, Color spelled float4.
    static std::string get_fcn_decl(const St_node* declaration);

    // Alias name to base type name; every alias maps straight to a type that is no alias.
    const std::map<std::string, std::string>& get_typedefs() const { return m_typedefs; }

private:
    void import_module(St_node* node);
    St_node* traverse_declarator(St_node* node);
    St_node* traverse_function_declaration(St_node* node);
    St_node* traverse_function_definition(St_node* node);
    St_node* traverse_variable_declaration(St_node* node);
    St_node* traverse_class_declaration(St_node* node);
    St_node* traverse_class_block(St_node* node);
    St_node* traverse_function_call(St_node* node);
    St_node* traverse_state_variable(St_node* node);
    St_node* traverse_enum_declaration(St_node* node);
    St_node* traverse_enum_member(St_node* node);
    St_node* traverse_typedef(St_node* node);
    const char* map_typedef(const char* name) const;
    std::string qualified(const char* name) const;
    void report(const St_node* node, int code, const char* argument);

    bool m_use_new_semantic;
    bool m_standard;
    Compilation_unit::Shader_decl* m_shader = nullptr;
    VSDK::Type_struct* m_struct = nullptr;
    VSDK::IType* m_field_type = nullptr;
    std::map<std::string, Compilation_unit::Shader_decl*> m_shader_index;
    const char* m_block = nullptr;
    St_node* m_method = nullptr;
    St_node* m_global_function = nullptr;
    Enum_type* m_enum = nullptr;
    int m_next_enum_value = 0;
    std::unordered_map<std::string, St_node*> m_pending_methods;
    std::map<std::string, std::string> m_typedefs;
    // Modules whose typedefs and structs are entered already: a module reached through two
    // imports is entered once, so its typedefs are no redefinitions.
    std::set<const Compilation_unit*> m_imported_units;
};

// The default semantic pass. One walk enters the function signatures of the built-in
// types' constructors, the standard unit, the imports and the unit into nested scopes, then
// walks the global declarations and each shader's blocks, methods, constructors and
// destructors in their scopes. A unit without errors then gets its environment and its
// state usage. In the scope-at-line mode the walk records the chain of scopes in effect
// after the last node of one source line.
class Tree_traverser_semantic_pass : public Tree_traverser_base {
public:
    enum Traverse_mode { CHECK = 0, SCOPE_AT_LINE = 1, DECLARATIONS = 2 };

    explicit Tree_traverser_semantic_pass(Compilation_unit* unit);
    ~Tree_traverser_semantic_pass() override;

    void start_traverse() override;
    St_node* traverse(St_node* node) override;
    // The chain of scopes after the last node of `line` in `file`, or null when no node lies
    // there; the caller frees it with Scope::destroy.
    Scope* compute_scope_at_line(const char* file, int line);

    void traverse_scoped(St_node* node);
    void traverse_func_decls(St_node* node);
    void traverse_imports(const Compilation_unit* unit);
    void push_scope();
    void pop_scope();

    Scope* get_current_scope() const { return m_current_scope; }

private:
    void enter_constructors();
    void enter_unit_functions(const Compilation_unit* unit);
    // Index in the unit's instance type list of the type `type_node` names, an array of it
    // with `dimension`; -1 when it names no known type.
    int type_index_of(const St_node* type_node, const St_node* dimension);
    void traverse_list(const St_node_list& list);

    Compilation_unit::Shader_decl* m_current_shader = nullptr;
    Scope* m_current_scope = nullptr;
    const char* m_block_kind = nullptr;
    St_node* m_function_node = nullptr;
    int m_return_type_index = -1;
    Traverse_mode m_mode = CHECK;
    Scope::Parameter_set m_param_types;
    Scope::Parameter_set_qualifiers m_param_qualifiers;
    int m_target_line = -1;
    const char* m_target_file = nullptr;
    Scope* m_scope_at_line = nullptr;
};

} // namespace SYNTAX_TREE
} // namespace QV
