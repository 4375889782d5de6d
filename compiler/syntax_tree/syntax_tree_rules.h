// The checking rules of the default semantic pass. After a unit has been typed and its
// environment built, Compilation_unit::check_unit walks the tree through a table of rules
// keyed by node type: each rule that applies to a node checks the children it cares about
// itself, so the rules drive the walk. Rules report compiler messages into the unit; the
// driver only logs rules that did not apply. The check mode says what an expression may read
// and write: constructor and destructor bodies may not read what varies per shading call.
#pragma once

#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "compiler/syntax_tree/syntax_tree_node.h"

#include <cstring>

namespace QV {
namespace SYNTAX_TREE {

enum Check_mode : int {
    CHECK_MODE_CONST = 0,   // body of a "const" constructor or destructor
    CHECK_MODE_UNIFORM = 1, // body of any other constructor or destructor
    CHECK_MODE_FULL = 2     // everything else
};

typedef Compilation_unit::Check_function Check_rule;

// Deep enough for any shader a person writes; shallow enough that the recursive walks stay
// far inside the stack of a sanitised build. Deeper subtrees are reported once and skipped.
const int MAX_CHECK_DEPTH = 400;

// Whether the node's data is the text `text`; false for no node and for binary data.
inline bool text_is(const St_node* node, const char* text)
{
    const char* data = node_text(node);
    return data && std::strcmp(data, text) == 0;
}

// The node's text for a message: "" where it has none.
inline const char* name_of(const St_node* node)
{
    const char* name = node_text(node);
    return name ? name : "";
}

// The type of a node as the rules see it: its declaration's type, else the instance type at
// its user value; null when it has none. A scene_data call is typed by its node only.
VSDK::IType* get_type(const Compilation_unit* unit, const St_node* node);
// The type with aliases followed; null for null.
const VSDK::IType* base_of(const VSDK::IType* type);

// Type predicates; a null type gives false. These follow aliases.
bool is_scalar(const VSDK::IType* type);
bool is_string(const VSDK::IType* type);
bool is_vector(const VSDK::IType* type);
bool is_matrix(const VSDK::IType* type);
bool is_array(const VSDK::IType* type);
bool is_shader(const VSDK::IType* type);
bool is_texture(const VSDK::IType* type);
bool is_texture_sampler(const VSDK::IType* type);
bool is_light_profile(const VSDK::IType* type);
bool is_particle_map(const VSDK::IType* type);
bool is_particle_map_options(const VSDK::IType* type);
bool is_ray(const VSDK::IType* type);
bool is_trace_options(const VSDK::IType* type);
bool is_occlusion_options(const VSDK::IType* type);
bool is_irradiance_options(const VSDK::IType* type);
bool is_light_iterator(const VSDK::IType* type);
bool is_light_iterator_options(const VSDK::IType* type);
bool is_sample_iterator(const VSDK::IType* type);
bool is_state(const VSDK::IType* type);
// These ask the type for its vector form.
bool is_bool_vector(const VSDK::IType* type);
bool is_int_vector(const VSDK::IType* type);
bool is_scalar_vector(const VSDK::IType* type);
bool is_scalar_vector2(const VSDK::IType* type);
bool is_scalar_vector3(const VSDK::IType* type);
bool is_scalar_vector4(const VSDK::IType* type);
// The type's own answer, aliases not followed.
bool is_color(const VSDK::IType* type);
// A struct with an unsized array field, directly or in a struct field at any depth.
bool type_declares_unsized_array(const VSDK::IType* type);

// String literals naming one of the language's fixed words.
bool is_filter(const St_node* node);
bool is_ray_history_group(const St_node* node);
bool is_shader_group(const St_node* node);
bool is_ray_dispersal_group(const St_node* node);
bool is_ray_type(const St_node* node);
bool is_space(const St_node* node);

// At most four characters, each one of `letters`.
bool is_swizzle(const char* text, const char* letters);
bool name_has_repeats(const char* text);

// What an expression may read and write in a check mode.
bool is_readable(Check_mode mode, const St_node* node, const Compilation_unit* unit);
bool is_writable(Check_mode mode, const St_node* node, const Compilation_unit* unit);

// Literals and enum member names: leaves whose value is fixed.
bool is_constant_leaf(const St_node* node);
bool is_constant(const Compilation_unit* unit, const St_node* expression);
// Reports every initialiser of the declaration that is not constant; false.
bool check_initializers_are_constant(Check_mode mode, Compilation_unit* unit,
                                     St_node* declaration);
// The String and variable pairs of a particle-map lookup, from `argument` at 1-based
// `position`; messages go on `call` under `name`. True.
bool check_particle_map_var_args(Check_mode mode, Compilation_unit* unit, St_node* argument,
                                 int position, const char* name, St_node* call);

// Accepts a node without looking into it.
bool succeed(Check_mode mode, Compilation_unit* unit, St_node* node);

// Declarations and class blocks
bool check_declaration_list(Check_mode, Compilation_unit*, St_node*);
bool check_function_declaration(Check_mode, Compilation_unit*, St_node*);
bool check_function_definition(Check_mode, Compilation_unit*, St_node*);
bool check_constructor_declaration(Check_mode, Compilation_unit*, St_node*);
bool check_constructor_definition(Check_mode, Compilation_unit*, St_node*);
bool check_destructor_declaration(Check_mode, Compilation_unit*, St_node*);
bool check_destructor_definition(Check_mode, Compilation_unit*, St_node*);
bool check_variable_declaration(Check_mode, Compilation_unit*, St_node*);
bool check_enum_declaration(Check_mode, Compilation_unit*, St_node*);
bool check_shader_declaration(Check_mode, Compilation_unit*, St_node*);
bool check_brdf_declaration(Check_mode, Compilation_unit*, St_node*);
bool check_struct_declaration(Check_mode, Compilation_unit*, St_node*);
bool check_input_block(Check_mode, Compilation_unit*, St_node*);
bool check_output_block(Check_mode, Compilation_unit*, St_node*);
bool check_member_block(Check_mode, Compilation_unit*, St_node*);
bool node_declares_name(const Compilation_unit* unit, const St_node* declaration,
                        const std::string& name);
bool node_declares_unsized_array(const Compilation_unit* unit, const St_node* declaration);

// Initialisers
bool check_simple_init_identifier(Check_mode, Compilation_unit*, St_node*);
bool check_unsized_array_init_identifier(Check_mode, Compilation_unit*, St_node*);
bool check_sized_array_init_identifier(Check_mode, Compilation_unit*, St_node*);

// Statements
bool check_statement_block(Check_mode, Compilation_unit*, St_node*);
bool check_expression_statement(Check_mode, Compilation_unit*, St_node*);
bool check_condition_statement(Check_mode, Compilation_unit*, St_node*);
bool check_condition_expression(Check_mode, Compilation_unit*, St_node*);
bool check_condition_declaration(Check_mode, Compilation_unit*, St_node*);
bool check_while_loop(Check_mode, Compilation_unit*, St_node*);
bool check_do_while_loop(Check_mode, Compilation_unit*, St_node*);
bool check_for_loop(Check_mode, Compilation_unit*, St_node*);
bool check_foreach_loop(Check_mode, Compilation_unit*, St_node*);
bool check_switch_statement(Check_mode, Compilation_unit*, St_node*);
bool check_switch_case(Check_mode, Compilation_unit*, St_node*);
bool check_switch_default(Check_mode, Compilation_unit*, St_node*);
bool check_break_statement(Check_mode, Compilation_unit*, St_node*);
bool check_continue_statement(Check_mode, Compilation_unit*, St_node*);
bool check_return_statement(Check_mode, Compilation_unit*, St_node*);

// Expressions
bool check_expression_list(Check_mode, Compilation_unit*, St_node*);
bool check_operator(Check_mode, Compilation_unit*, St_node*);
bool check_conditional_expression(Check_mode, Compilation_unit*, St_node*);
bool check_function_call(Check_mode, Compilation_unit*, St_node*);
bool check_variable_reference(Check_mode, Compilation_unit*, St_node*);
bool check_array_index(Check_mode, Compilation_unit*, St_node*);
bool check_method_call(Check_mode, Compilation_unit*, St_node*);

// Members, methods of the built-in types and state functions
bool check_class_member_ref(Check_mode, Compilation_unit*, St_node*);
bool check_state_function_reference(Check_mode, Compilation_unit*, St_node*);

// A message of error severity on `node`.
void report_rule(Compilation_unit* unit, const St_node* node, int code, const char* text,
                 int number);

} // namespace SYNTAX_TREE
} // namespace QV
