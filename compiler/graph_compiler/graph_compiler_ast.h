// Syntax-tree builders of the graph compiler. The graph compiler never writes Korvid text: it
// assembles the flattened shader as a syntax tree, and every node it makes comes from one of
// these functions, each of which fixes one node shape. Every node made here carries the file
// name Graph_compiler::s_generated_file.
//
// Ownership: a builder returns a new tree owned by the caller; nodes passed in as children
// move into it (a null child is left out). Builders that take const nodes copy what they use
// and leave their arguments alone.
//
// Values: the literal builders read value blocks laid out as their type says (see
// compiler/value_block/value_block.h). Numbers are written in the C locale, with six decimals
// where that text gives the value back exactly and with as many digits as the value needs
// otherwise, so no value is lost in the text; a value with no literal text (not a number, an
// infinity) gives no literal (null), and callers leave the initialiser out.
#pragma once

#include "compiler/vsdk/itype.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace QV {
namespace SYNTAX_TREE {
class St_node;
}
namespace COMPILER {
class Graph_parameter;
struct Graph_annotation;
struct Graph_type;
struct Graph_value;
} // namespace COMPILER
namespace GRAPH_COMPILER {
namespace AST {

using SYNTAX_TREE::St_node;

// ---- Enumerations known by name

// The model's types keep only an enumeration's name. While one of these lives on a thread, the
// literal builders write such an enumeration's values with the members of the enumeration of
// that name among `types` (the declarations the compile has read), rather than as a conversion
// the language does not have. Scopes nest; the innermost that knows the name wins.
class Known_enumerations {
public:
    explicit Known_enumerations(const std::unordered_map<std::string, VSDK::IType*>& types);
    ~Known_enumerations();
    Known_enumerations(const Known_enumerations&) = delete;
    Known_enumerations& operator=(const Known_enumerations&) = delete;

    // The enumeration with members named `name`, or null.
    static const VSDK::IType_enum* find(const char* name);

private:
    const std::unordered_map<std::string, VSDK::IType*>& m_types;
    const Known_enumerations* m_outer;
};

// ---- Value blocks of model values

// A value block of a model value laid out as `type`, released with its dynamic members when
// the holder goes. Empty when the type has size 0, the value does not have the type's shape,
// or the type nests beyond what any parameter shows.
class Value_block {
public:
    Value_block(const VSDK::IType* type, const COMPILER::Graph_value& value);
    ~Value_block();
    Value_block(const Value_block&) = delete;
    Value_block& operator=(const Value_block&) = delete;

    const char* get() const { return m_block; }

private:
    VSDK::IType* m_type = nullptr;
    char* m_block = nullptr;
};

// ---- Expressions

St_node* create_ast_or_expression(St_node* left, St_node* right);
St_node* create_ast_equality_expression(const char* op, St_node* left, St_node* right);
St_node* create_ast_negate_expression(St_node* operand);
St_node* create_ast_multiplicative_expression(const char* op, St_node* left, St_node* right);
St_node* create_ast_additive_expression(const char* op, St_node* left, St_node* right);
St_node* create_ast_variable_reference(const char* name);
// STATE_VARIABLE_REFERENCE holding the state variable's number.
St_node* create_ast_state_reference(int state_variable);
St_node* create_ast_class_member_reference(St_node* object, const char* member);
// A reference to `target` followed by a member path of names and integer indexes ("x",
// "[2].r"); null for a path that is no such path.
St_node* create_ast_member_path(const char* target, const char* suffix);
St_node* create_ast_function_call_expression(const char* name, St_node* first, St_node* second);
// `arguments` is used as the argument list when it is one, else it becomes the only argument.
St_node* create_ast_function_call_expression(const char* name, St_node* arguments);
St_node* create_ast_constructor(St_node* argument, const char* type_name);
// type_name(one literal per value); null values give the zero literal of the form. Null
// when a value has no literal text.
St_node* create_ast_constructor(const bool* values, int count, const char* type_name);
St_node* create_ast_constructor(const int* values, int count, const char* type_name);
St_node* create_ast_constructor(const float* values, int count, const char* type_name);
St_node* create_ast_double_constructor(const double* values, int count, const char* type_name);
St_node* create_ast_half_constructor(const float* values, int count, const char* type_name);
// The literal of a value of the type (a null value: the zero literal); struct values as
// Name(fields...) calls when `call_form` is set, as constructor calls otherwise. Null for a
// type or value without literal.
St_node* create_ast_literal_expression(const VSDK::IType* type, const void* value, bool call_form);
St_node* create_ast_string_annotation(const char* name, const char* first, const char* second);
St_node* create_ast_annotation(const COMPILER::Graph_annotation& annotation);
St_node* create_ast_annotation_block(const std::vector<COMPILER::Graph_annotation>& annotations);

// ---- Statements

St_node* create_ast_condition(St_node* condition, St_node* then_part, St_node* else_part);
St_node* create_ast_function_call(const char* name, St_node* arguments);
St_node* create_ast_assignment(const char* op, const char* left, const char* right);
St_node* create_ast_assignment(const char* left, const char* right);
St_node* create_ast_assignment(const char* left, St_node* right);
// Assigns to target, target[i] (a suffix from "[") or target.suffix; the suffix is a member
// path of names and integer indexes ("x", "[2].r", "colors[1].weight"). Null, with `right`
// deleted, for a suffix that is no such path.
St_node* create_ast_assignment(const char* target, const char* suffix, St_node* right);
St_node* create_ast_class_member_assignment(const char* object, const char* member, St_node* right);
St_node* create_ast_class_member_assignment(const char* object, const char* member, const char* right);
St_node* create_ast_state_assignment(int state_variable, const char* variable, const char* member);

// ---- Declarations and definitions

St_node* create_ast_type_specifier(const VSDK::IType* type);
St_node* create_ast_array_specifier(const VSDK::IType_array* type);
// Null for a type that is no array.
St_node* create_ast_array_specifier(const VSDK::IType* type);
St_node* create_ast_declaration(St_node* specifiers, const char* name);
St_node* create_ast_declaration(const St_node* specifiers, const St_node* init_identifier, const char* name);
St_node* create_ast_declaration(const char* type_name, const char* name, St_node* first, St_node* second);
St_node* create_ast_declaration(const VSDK::IType* type, const char* name, St_node* initializer,
                                St_node* annotations, const char* external_name);
// A parameter's declaration: named `name` (or the parameter's name made a legal variable
// name), initialised with `value` or the parameter's own value, with its annotations (not for
// a local) and `extra_annotation`, and the external name when one is given.
St_node* create_ast_declaration(const COMPILER::Graph_parameter& parameter, const char* name,
                                const COMPILER::Graph_value* value, St_node* extra_annotation, bool local,
                                const char* external_name);
St_node* create_ast_function_parameter_declaration(St_node* type_specifier, St_node* array_specifier,
                                                   const char* name, const char* mode);
St_node* create_ast_function_parameter_declaration(const VSDK::IType* type, const char* name, const char* mode);
// The definition's declaration copied, with an empty body.
St_node* create_ast_function_definition(const St_node* definition);
St_node* create_ast_function_definition(const char* name, const VSDK::IType* return_type);
St_node* create_ast_ctor_dtor_definition(const char* class_name, bool constructor, bool is_const, St_node* body);
// shader name { input: output: member: }
St_node* create_ast_shader_declaration(const char* name);
// keyword name { member: void main() {} }, main's body stored into `body` when given.
St_node* create_ast_shader_declaration(const char* name, const char* keyword, St_node** body);
// The class block of that name, or null.
St_node* get_ast_parameter_block(const St_node* declaration, const char* block);
// Makes a method, constructor or destructor a method named `name` (constructors and
// destructors become void methods).
void modify_ast_rename_method(St_node* definition, const char* name);
// Every character that is not an ASCII letter or digit replaced by "_".
std::string make_legal_variable_name(const char* text);

// The text a float, half or double literal is written with; false for a value without one.
bool format_float_literal(double value, bool is_double, std::string& text);

} // namespace AST
} // namespace GRAPH_COMPILER
} // namespace QV
