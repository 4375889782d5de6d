// The default semantic pass. One walk enters the function signatures of the built-in types'
// methods and constructors, the standard library, the imports and the unit into nested
// scopes, then walks the global declarations and each shader's blocks, methods, constructors
// and destructors in their scopes: every declaration and expression gets the index of its
// type in the unit's instance types, implicit conversions become constructor calls, calls of
// deprecated state functions are rewritten, and every problem becomes a message in the unit.
// A unit without errors then gets its environment, its rule checks and its state usage. In
// the scope-at-line mode the walk records the chain of scopes in effect after the last node
// of one source line.
#pragma once

#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "compiler/syntax_tree/syntax_tree_scope.h"
#include "compiler/syntax_tree/syntax_tree_shader_decl.h"
#include "compiler/syntax_tree/syntax_tree_traverse.h"
#include "compiler/vsdk/types.h"

namespace QV {
namespace SYNTAX_TREE {

// The bitwise OR of the modifiers of every alias met walking through aliases and arrays.
unsigned get_type_modifiers(const VSDK::IType* type);

class Tree_traverser_semantic_pass : public Tree_traverser_base {
public:
    enum Traverse_mode { CHECK = 0, SCOPE_AT_LINE = 1, DECLARATIONS = 2 };
    typedef Overloaded_function_type::Parameter_set Parameter_set;
    typedef Overloaded_function_type::Parameter_set_qualifiers Parameter_set_qualifiers;

    explicit Tree_traverser_semantic_pass(Compilation_unit* unit);
    ~Tree_traverser_semantic_pass() override;

    // Borrowed for the pass; its calls come between the walk and the environment.
    void set_standard_handover(const Standard_handover* handover) { m_handover = handover; }
    // Whether the unit's environment gets the state functions, the methods of the built-in
    // classes and the sampler lookups (the default); a unit whose text calls none of them
    // is spared their hundreds of declarations.
    void set_enters_state_functions(bool enters) { m_enters_state_functions = enters; }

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

    // Declarations and statements.
    void traverse_misc(St_node* node);
    int add_inst_type(VSDK::IType* type);
    int add_inst_type(const char* name);
    // Reports an unknown type name; an unsized dimension takes its size from `initializer`.
    int add_inst_type(St_node* type_node, St_node* array_dimension, St_node* initializer);
    int add_var_to_scope(const char* name, St_node* type_node, St_node* array_dimension,
                         St_node* initializer);
    int add_var_to_scope(const char* name, VSDK::IType* type);
    // Wraps the child at `child_index` into a conversion to the type at `type_index`.
    bool insert_constructor(St_node* parent, int child_index, int type_index);
    bool enforce_state_fcn_implicits(St_node* node);

    // Conversions of arguments and initialisers.
    bool cast_params(St_node* arguments, const Parameter_set& actual, const Parameter_set& formal,
                     const Parameter_set_qualifiers& qualifiers);
    bool cast_var_initializer(St_node* declarator);
    bool is_ray(const VSDK::IType* type) const;
    bool is_trace_options(const VSDK::IType* type) const;
    bool is_string(const VSDK::IType* type) const;

    // The methods of the built-in types, into the current scope.
    void add_builtin_type_methods_to_scope();

    // Return paths of a function body.
    bool all_paths_return_value(const St_node* node, bool in_loop);
    bool all_paths_return_value_or_fall_through(const St_node* node, bool in_loop);
    bool any_path_continues(const St_node* node);

    // Deprecated state functions and the functions generated for them.
    bool handle_deprecated_functions(St_node* node, Compilation_unit::Shader_decl* shader);
    bool create_trace_options_fcn(Compilation_unit::Shader_decl* shader);
    bool is_defined_decl(const char* name, int parameter_count,
                         Compilation_unit::Shader_decl* shader) const;
    St_node* create_ast_declaration(const char* type_name, const char* variable_name,
                                    St_node* initializer);
    St_node* create_ast_constructor(const float* values, int count, const char* type_name);
    St_node* create_ast_state_reference(int state_variable);
    St_node* create_ast_type_specifier(const VSDK::IType* type);

    // Expressions.
    void traverse_expression(St_node* node);
    int lookup_operator(const char* name, St_node* node, bool assignment);
    int get_swizzle_result_type(VSDK::IType* type, const char* member);
    // `type` itself, or a new type (one reference for the caller) with the modifiers added.
    VSDK::IType* decorate_type(bool make_const, bool make_uniform, VSDK::IType* type);
    int decorate_type(bool make_const, bool make_uniform, int index);

private:
    void enter_constructors();
    void enter_unit_functions(const Compilation_unit* unit);
    // The same for the standard unit, from the walk its declarations describe once.
    void enter_standard_functions(const Compilation_unit* unit);
    // Index of the type `type_node` names, an array of it with `dimension`; -1 when it names
    // no known type. Reports nothing.
    int type_index_of(const St_node* type_node, const St_node* dimension);
    void traverse_list(const St_node_list& list);
    VSDK::IType* type_at(int index) const;
    void report(const St_node* node, int code, const char* argument,
                const char* second = nullptr);
    void report(const St_node* node, int code, const char* argument, int number);

    void traverse_declarator(St_node* node);
    void traverse_variable_declaration(St_node* node);
    void traverse_condition(St_node* node);
    void traverse_for_loop(St_node* node);
    void traverse_foreach_loop(St_node* node);
    void traverse_return(St_node* node);
    void convert_resource_test(St_node* statement);
    bool switch_returns(const St_node* node);
    // How a run of statements from `first` on ends: in a statement that returns a value on
    // every path, in one that stops some path short of the end, or by falling off its end.
    enum class Run_end { RETURNS, STOPS, FALLS_THROUGH };
    Run_end statements_end(const St_node* first, bool in_loop);
    void generate_environment_function(const char* name, int parameter_count,
                                       Compilation_unit::Shader_decl* shader);
    void add_generated_function(St_node* definition, Compilation_unit::Shader_decl* shader);
    St_node* make_node(VSDK::ISyntax_tree::Node_type type, const char* data, const char* type_name);

    void type_call(St_node* node, bool all_const, bool all_uniform);
    void type_selection(St_node* node, bool all_const, bool all_uniform);
    void type_index(St_node* node, bool all_const, bool all_uniform);
    void type_conditional(St_node* node);
    void type_array_literal(St_node* node);
    void type_name(St_node* node);
    void type_state_function(St_node* node);
    void report_overload(const St_node* node, const char* name, const Parameter_set& actual,
                         int failure);

    Compilation_unit::Shader_decl* m_current_shader = nullptr;
    Scope* m_current_scope = nullptr;
    const char* m_block_kind = nullptr;
    St_node* m_decl_type_node = nullptr;
    int m_decl_flags = 0;
    int m_var_type_index = -1;
    const char* m_var_name = nullptr;
    St_node* m_function_node = nullptr;
    int m_return_type_index = -1;
    Traverse_mode m_mode = CHECK;
    Parameter_set m_param_types;
    Parameter_set_qualifiers m_param_qualifiers;
    int m_target_line = -1;
    const char* m_target_file = nullptr;
    Scope* m_scope_at_line = nullptr;
    St_node* m_stdlib_decls = nullptr;
    const Standard_handover* m_handover = nullptr;
    bool m_enters_state_functions = true;
    const char* m_generated_file = "__generated__";
    // The top-level declaration outside shaders being walked: functions generated for it go
    // ahead of it, so that everything resolving names in order meets them before their use.
    St_node* m_current_global = nullptr;
    // Set while a parameter is entered: its array size was checked with its signature.
    bool m_quiet_array_size = false;
    // Nesting of the return-path predicates, bounded like the walk itself.
    int m_path_depth = 0;
};

} // namespace SYNTAX_TREE
} // namespace QV
