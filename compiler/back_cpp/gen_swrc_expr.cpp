// Expressions of the rewritten tree as C++ expressions over the software-shader runtime.
// Swizzles and component-wise conditionals are written here so that every operand is
// evaluated once: an operand that is not a plain variable is bound once inside a lambda.
#include "compiler/back_cpp/back_cpp.h"
#include "compiler/back_cpp/gen_swrc_gen.h"

#include "compiler/syntax_tree/syntax_tree_lists.h"
#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/vsdk/types.h"

#include <cstring>
#include <sstream>

namespace QV {
namespace GEN_SWRC {

using SYNTAX_TREE::St_node;
using SYNTAX_TREE::node_text;
using VSDK::IType;
typedef VSDK::ISyntax_tree Node;

namespace {

// Tells whether the text generated for a node kind has to be wrapped when it becomes an operand.
// The kinds listed below print as one self-contained piece, such as a name, a call or a literal,
// or, for EXPRESSION_LIST, bring their own parentheses. A kind that is not listed gets
// parentheses, so forgetting to list a new one costs only redundant brackets and never changes
// operator grouping.
bool encloses(Node::Node_type type)
{
    switch (type) {
    case Node::IDENTIFIER:
    case Node::SELECTION_EXPRESSION:
    case Node::INDEX_EXPRESSION:
    case Node::FUNCTION_CALL:
    case Node::METHOD_CALL:
    case Node::CONSTRUCTOR_CALL:
    case Node::INT_LITERAL_DEC:
    case Node::INT_LITERAL_OCT:
    case Node::INT_LITERAL_HEX:
    case Node::SCALAR_LITERAL:
    case Node::BOOL_LITERAL:
    case Node::STRING_LITERAL:
    case Node::ENUM_MEMBER_REFERENCE:
    case Node::VARIABLE_ID:
    case Node::MEMBER_VARIABLE_ID:
    case Node::EXPRESSION_LIST:
        return false;
    default:
        return true;
    }
}

// Maps both letter sets, xyzw and rgba, to the field name used in the generated code; 'g' and 'y'
// both give "y". Null marks a letter that is no component, which is how is_swizzle_member rejects
// ordinary member names.
const char* component_of(char letter)
{
    switch (letter) {
    case 'x': case 'r': return "x";
    case 'y': case 'g': return "y";
    case 'z': case 'b': return "z";
    case 'w': case 'a': return "w";
    default: return nullptr;
    }
}

// Texture-space state variables read through an index: accessor and symbol.
struct Indexed_state {
    // Compared with the integer value of a STATE_VARIABLE_REFERENCE node.
    int variable;
    // Appended to "get_" for reads, while setter is appended to "set_" for writes.
    const char* accessor;
    // Enumerator of State_sym to which the index is added. Reads may append "_DX" or "_DY" to it,
    // so a symbol placed here needs those two variants as well.
    const char* symbol;
    const char* setter;
};
// A row turns into text like state->get_vector4(static_cast<State_sym::Id>(State_sym::TEXTURE+i)).
// State variables without a row are handled separately in index_str, and assignment_str rejects an
// indexed write to them.
const Indexed_state indexed_states[] = {
    {7, "vector4", "TEXTURE", "vector4"},
    {8, "vector3", "TEXTURE_TANGENT", "vector3"},
    {9, "vector3", "TEXTURE_BINORMAL", "vector3"},
    {18, "vector3", "TEXTURE_DU", "vector3"},
    {19, "vector3", "TEXTURE_DV", "vector3"},
    {72, "vector4", "LIGHT_TEXTURE", "vector4"},
    {73, "vector3", "LIGHT_TEXTURE_TANGENT", "vector3"},
    {74, "vector3", "LIGHT_TEXTURE_BINORMAL", "vector3"},
};

// Finds the table row for the base of an index expression. Null covers a missing node, a node that
// is not a state variable and a state variable without a row, so callers can pass any child
// unchecked.
const Indexed_state* indexed_state(const St_node* node)
{
    if (!node || node->get_node_type() != Node::STATE_VARIABLE_REFERENCE)
        return nullptr;
    const int v = node->get_int_value();
    for (const Indexed_state& row : indexed_states)
        if (row.variable == v)
            return &row;
    return nullptr;
}

} // namespace

bool Swrc_code_generator::is_constructor(const St_node* node)
{
    return node && node->get_node_type() == Node::CONSTRUCTOR_CALL;
}

// Compares the written SIMPLE_TYPE text, not the resolved type. An alias of type_name therefore
// does not match, and neither does a constructor written with a nested type, since that has no
// SIMPLE_TYPE child.
bool Swrc_code_generator::is_constructor(const St_node* node, const char* type_name)
{
    if (!is_constructor(node))
        return false;
    const St_node* type = node->get_child(Node::SIMPLE_TYPE);
    return type && type_name && text_of(type) == type_name;
}

// Looks the name up among the methods of the current shader declaration; the name sits on the
// first child of each method node. function_call_str uses the answer twice, for the name and for
// the argument list of one call, and the two must agree. Outside a shader declaration nothing is
// local.
bool Swrc_code_generator::is_local_method(const char* name) const
{
    if (!m_shader_decl || !name)
        return false;
    for (auto* cell = m_shader_decl->methods.get_first(); cell; cell = cell->next) {
        const St_node* declaration = cell->node ? cell->node->get_first_child() : nullptr;
        const char* own = declaration ? declaration->get_name() : nullptr;
        if (own && std::strcmp(own, name) == 0)
            return true;
    }
    return false;
}

// Only whole one-letter names are mapped, so "rgb" comes back unchanged and is left to the swizzle
// path. An unmapped name is returned as the caller's own pointer, so the result may be used only
// as long as the argument lives.
const char* Swrc_code_generator::remap_color_member(const char* name)
{
    if (!name)
        return name;
    if (!std::strcmp(name, "r")) return "x";
    if (!std::strcmp(name, "g")) return "y";
    if (!std::strcmp(name, "b")) return "z";
    if (!std::strcmp(name, "a")) return "w";
    return name;
}

// The runtime's ray uses shorter field names. As with remap_color_member, other names, null
// included, are handed back as the same pointer.
const char* Swrc_code_generator::remap_ray_member(const char* name)
{
    if (name && !std::strcmp(name, "origin"))
        return "org";
    if (name && !std::strcmp(name, "direction"))
        return "dir";
    return name;
}

// Gives the text that reads a state variable. The mode selects the plain value (0) or the
// derivative that ddx (1) or ddy (2) asked for. With no plugin the state expression itself is
// returned.
std::string Swrc_code_generator::get_state_var(int variable, int mode, const std::string& state) const
{
    return m_plugin ? m_plugin->get_state_var(variable, mode, state) : state;
}

// Returns the beginning of a setter call with its parenthesis still open; the caller appends the
// value and the closing ")". The form without a plugin is a lone "(", which keeps that contract
// and leaves the brackets balanced.
std::string Swrc_code_generator::set_state_var(int variable, const std::string& state) const
{
    return m_plugin ? m_plugin->set_state_var(variable, state) : "(";
}

// Looks through aliases first. Both outputs are written on either result, to 0 for a type that is
// null or no matrix, so the pointers must not be null but the values may be read without testing
// the return.
bool Swrc_code_generator::get_num_rows_and_cols(const IType* type, int* rows, int* columns)
{
    const IType* resolved = VSDK::skip_type_alias(type);
    const VSDK::IType_matrix* matrix = resolved ? resolved->as_matrix() : nullptr;
    *rows = matrix ? matrix->get_rows() : 0;
    *columns = matrix ? matrix->get_columns() : 0;
    return matrix != nullptr;
}

// Builds the shader-language name first and then maps it: an int element and a count of 3 give
// "int3", which goes through remap_type. Null, non-atomic and unlisted element types fall back to
// "float".
std::string Swrc_code_generator::vector_type_str(const IType* element, int count) const
{
    const IType* e = VSDK::skip_type_alias(element);
    const VSDK::IType_atomic* atomic = e ? e->as_atomic() : nullptr;
    const char* prefix = "float";
    if (atomic) {
        switch (atomic->get_code()) {
        case VSDK::IType_atomic::CODE_BOOL: prefix = "bool"; break;
        case VSDK::IType_atomic::CODE_INT: prefix = "int"; break;
        case VSDK::IType_atomic::CODE_DOUBLE: prefix = "double"; break;
        default: break;
        }
    }
    return remap_type(std::string(prefix) + std::to_string(count));
}

// Requires at least two letters, all of them components. A single letter such as "x" is an
// ordinary field access and takes the remap_color_member route in selection_str. There is no upper
// limit here; swizzle_read_str deals with more than four letters.
bool Swrc_code_generator::is_swizzle_member(const char* member)
{
    if (!member || std::strlen(member) < 2)
        return false;
    for (const char* p = member; *p; ++p)
        if (!component_of(*p))
            return false;
    return true;
}

void Swrc_code_generator::generate_expr(const St_node* node, bool parenthesise, int mode, const std::string& state)
{
    print_code(generate_expr_str(node, parenthesise, mode, state));
}

void Swrc_code_generator::generate_expr_list(const St_node* node, const std::string& state)
{
    print_code(generate_expr_list_str(node, state));
}

// Joins the children of a list node with commas. Children are generated without outer parentheses,
// because the comma already separates them, and in mode 0, so a surrounding ddx or ddy does not
// reach into them. A null node gives an empty string.
std::string Swrc_code_generator::generate_expr_list_str(const St_node* node, const std::string& state)
{
    std::string out;
    for (const St_node* child = node ? node->get_first_child() : nullptr; child; child = child->get_sibling()) {
        if (!out.empty())
            out += ", ";
        out += generate_expr_str(child, false, 0, state);
    }
    return out;
}

// Central dispatcher: turns one node into text and calls the helpers below, which come back here
// for their operands. With parenthesise set, the result can be placed next to any operator. The
// mode is passed down through operators to the state variable reads, and state is the text by
// which the generated code names the state object. A null node gives an empty string.
std::string Swrc_code_generator::generate_expr_str(const St_node* node, bool parenthesise, int mode,
                                                   const std::string& state)
{
    if (!node)
        return std::string();
    // The helpers recurse through this function, so one check here limits the nesting of them all
    // and keeps a very deep tree from exhausting the stack. The flag holds the error to one
    // message however many branches reach the limit.
    if (m_depth >= MAX_DEPTH) {
        if (!m_depth_reported)
            log_error(4, "Expression nested too deeply to translate at %s:%d", node->get_file() ? node->get_file() : "",
                      node->get_line());
        m_depth_reported = true;
        // A literal keeps the surrounding text a well-formed expression after the error.
        return "0";
    }
    // Counts the level down again on each way out, including the early returns inside the switch.
    // A plain decrement at the end would be skipped by those and the depth would creep up.
    struct Depth {
        int& depth;
        explicit Depth(int& d) : depth(d) { ++depth; }
        ~Depth() { --depth; }
    } guard(m_depth);

    const Node::Node_type type = node->get_node_type();
    const bool enclose = parenthesise && encloses(type);
    // "on" is for operands next to an operator or a member access, "off" for places already
    // delimited by commas or brackets. Both keep the current mode and state.
    auto on = [&](const St_node* child) { return generate_expr_str(child, true, mode, state); };
    auto off = [&](const St_node* child) { return generate_expr_str(child, false, mode, state); };
    std::string out;
    switch (type) {
    case Node::IDENTIFIER:
    case Node::MEMBER_VARIABLE_ID:
        out = text_of(node);
        break;
    case Node::EXPRESSION_LIST:
        // Returns directly since the parentheses are part of this form; falling through to the end
        // would gain nothing.
        return "(" + generate_expr_list_str(node, state) + ")";
    case Node::ASSIGNMENT_EXPRESSION:
        out = assignment_str(node, mode, state);
        break;
    case Node::CONDITIONAL_EXPRESSION: {
        // A vector condition cannot drive the C++ ?: operator, so it needs the runtime function,
        // which as a call evaluates all three operands. The scalar form below keeps ?: and
        // evaluates only the chosen branch.
        const IType* condition = VSDK::skip_type_alias(node_type(node->get_child(0)));
        if (condition && condition->is_vector())
            // Each operand once; the runtime picks component by component.
            out = "select_components(" + off(node->get_child(0)) + "," + off(node->get_child(1)) + "," +
                  off(node->get_child(2)) + ")";
        else
            out = on(node->get_child(0)) + " ? " + on(node->get_child(1)) + " : " + on(node->get_child(2));
        break;
    }
    case Node::OR_EXPRESSION:
    case Node::AND_EXPRESSION:
    case Node::EQUALITY_EXPRESSION:
    case Node::RELATIONAL_EXPRESSION:
    case Node::ADDITIVE_EXPRESSION:
    case Node::MULTIPLICATIVE_EXPRESSION:
        // The operator is the node's own text. Operands are generated with parentheses, so the
        // tree's grouping survives whatever the C++ precedence is: a product whose left operand is
        // the sum a + b prints as (a + b) * c.
        out = on(node->get_child(0)) + " " + text_of(node) + " " + on(node->get_child(1));
        break;
    case Node::XOR_EXPRESSION:
        out = on(node->get_child(0)) + " ^ " + on(node->get_child(1));
        break;
    case Node::PRE_INCREMENT_EXPRESSION:
        out = "++" + on(node->get_child(0));
        break;
    case Node::PRE_DECREMENT_EXPRESSION:
        out = "--" + on(node->get_child(0));
        break;
    case Node::POST_INCREMENT_EXPRESSION:
        out = on(node->get_child(0)) + "++";
        break;
    case Node::POST_DECREMENT_EXPRESSION:
        out = on(node->get_child(0)) + "--";
        break;
    case Node::UNARY_EXPRESSION:
        // The operand's parentheses matter here: a minus applied to another minus prints as -(-x),
        // where bare concatenation would give the decrement operator.
        out = text_of(node) + on(node->get_child(0));
        break;
    case Node::UNIFORM_OPERATOR_EXPRESSION: {
        // The answer is a constant known at translation time, taken from the operand's type alone;
        // the operand itself is not printed. Modifiers are collected from each alias met on the
        // way down, also below array types, so an array of a modified element type counts too. The
        // bound of 64 steps ends the walk should the type chain loop.
        unsigned modifiers = 0;
        const IType* t = node_type(node->get_child(0));
        for (int guard_count = 0; t && guard_count < 64; ++guard_count) {
            if (const VSDK::IType_alias* alias = t->as_alias()) {
                modifiers |= alias->get_type_modifiers();
                t = alias->get_aliased_type();
            } else if (const VSDK::IType_array* array = t->as_array()) {
                t = array->get_element_type();
            } else {
                break;
            }
        }
        out = (modifiers & (2u | 4u)) ? "true" : "false";
        break;
    }
    case Node::STATE_VARIABLE_REFERENCE:
        out = get_state_var(node->get_int_value(), mode, state);
        break;
    case Node::STATE_FUNCTION_REFERENCE:
        // State functions are generated in mode 0, whatever the mode of the surrounding
        // expression.
        out = generate_state_func_call_str(node->get_int_value(), node, 0, state);
        break;
    case Node::ENUM_MEMBER_REFERENCE:
        // Enumerators share the "kvd_" prefix with variables, so a reference must be spelled the
        // same way as the declaration. The prefix also keeps shader names apart from C++ keywords
        // and runtime names.
        out = "kvd_" + generate_name_str(text_of(node));
        break;
    case Node::INT_LITERAL_DEC:
    case Node::INT_LITERAL_OCT:
    case Node::INT_LITERAL_HEX:
    case Node::BOOL_LITERAL:
    case Node::DOUBLE_LITERAL:
        out = text_of(node);
        break;
    case Node::SCALAR_LITERAL:
    case Node::HALF_LITERAL: {
        // Examples: "1" becomes "1.0f", "1.5" becomes "1.5f" and "2e3" becomes "2e3f". Half
        // literals are treated as float literals; double literals take the case above and get no
        // suffix.
        out = text_of(node);
        // A literal without a point or exponent ("1") would become the integer suffix form.
        if (out.find_first_of(".eE") == std::string::npos)
            out += ".0";
        out += "f";
        break;
    }
    case Node::STRING_LITERAL:
        out = "String(\"" + escape_string_literal(node_text(node)) + "\")";
        break;
    case Node::VARIABLE_ID: {
        const std::string name = text_of(node);
        const std::string n = generate_name_str(name);
        const SYNTAX_TREE::Declaration* declaration = node->get_declaration();
        // No declaration means a predefined word or an unresolved name. The words in "same" are
        // printed unchanged, those in "renamed" become the C limit macros, with half using the
        // float limits, and anything else gets the prefix after identifier_safe has been applied.
        if (!declaration) {
            static const char* const same[] = {"MODULE_INIT", "MODULE_EXIT", "CLASS_INIT", "CLASS_EXIT",
                                               "INSTANCE_INIT", "INSTANCE_EXIT", "FRAME_INIT", "FRAME_EXIT",
                                               "PRIMITIVE_INIT", "PRIMITIVE_EXIT", "INT_MIN", "INT_MAX"};
            static const char* const renamed[][2] = {{"FLOAT_MIN", "FLT_MIN"}, {"FLOAT_MAX", "FLT_MAX"},
                                                     {"DOUBLE_MIN", "DBL_MIN"}, {"DOUBLE_MAX", "DBL_MAX"},
                                                     {"HALF_MIN", "FLT_MIN"},   {"HALF_MAX", "FLT_MAX"}};
            for (const char* word : same)
                if (name == word)
                    return name;
            for (const auto& row : renamed)
                if (name == row[0])
                    return row[1];
            // Declared names choose between three homes: outputs live in result, inputs in inputs,
            // and the rest are plain variables. The "kvd_" prefix is common to them except for
            // outputs under compile_as_brdf.
            out = "kvd_" + identifier_safe(n);
        } else if (declaration->is_output()) {
            // With compile_as_brdf on, result has to be cast to the state struct of the BRDF type,
            // whose fields carry the name without the prefix.
            out = m_options && m_options->test("compile_as_brdf", "true")
                      ? "static_cast<" + std::string(get_brdf_type()) + "_state*>(result)->" + n
                      : "result->kvd_" + n;
        } else if (declaration->is_input()) {
            out = "inputs->kvd_" + n;
        } else {
            out = "kvd_" + n;
        }
        break;
    }
    case Node::INDEX_EXPRESSION:
        out = index_str(node, mode, state);
        break;
    case Node::SELECTION_EXPRESSION:
        out = selection_str(node, mode, state);
        break;
    case Node::FUNCTION_CALL:
        out = function_call_str(node, mode, state);
        break;
    case Node::METHOD_CALL: {
        // A method receives state, factory, inputs and result ahead of its own arguments, the same
        // leading list that function_call_str writes for a local method. Changing one means
        // changing the other and the printed signatures. The comma before the arguments is written
        // only if there are some.
        const St_node* arguments = node->get_child(Node::CALL_ARGUMENTS);
        out = "kvd_" + remap_function(text_of(node), true) + "(" + state + ",factory,inputs,result";
        if (arguments && arguments->has_children())
            out += "," + generate_expr_list_str(arguments, state);
        out += ")";
        break;
    }
    case Node::CONSTRUCTOR_CALL:
        out = constructor_str(node, mode, state);
        break;
    default:
        // An unknown node is a warning, not an error: it yields empty text, or "()" where
        // parentheses were asked for, and generation goes on.
        log_warning(1, "unsupported AST node in generate_expr");
        break;
    }
    return enclose ? "(" + out + ")" : out;
}

// Chooses the form of a write by its target: a state variable becomes a setter call, an indexed
// state variable a setter call on a symbol plus index, a swizzle a lambda, and the rest an
// ordinary C++ assignment. Parentheses around the whole are left to generate_expr_str.
std::string Swrc_code_generator::assignment_str(const St_node* node, int mode, const std::string& state)
{
    const St_node* target = node->get_child(0);
    const St_node* value = node->get_child(1);
    const std::string op = text_of(node);
    // Generated with parentheses because compound operators are unfolded below: x *= a + b on a
    // state variable must end as x * (a + b), not x * a + b.
    const std::string v = generate_expr_str(value, true, mode, state);
    const IType* target_type = node_type(target);
    const IType* value_type = VSDK::skip_type_alias(node_type(value));
    // The colour test uses the target's type as declared, while the value's type is taken with
    // aliases removed. When both hold, the spectrum is converted explicitly with to_vector4().
    const bool spectrum_to_colour = target_type && target_type->is_color() && value_type && value_type->is_spectrum();
    if (target && target->get_node_type() == Node::STATE_VARIABLE_REFERENCE) {
        const int variable = target->get_int_value();
        // A setter has no compound form, so "+=" is written as set(get + value). The spaces in the
        // second column are part of the output. An operator outside this table is reported and
        // gives empty text.
        static const char* const ops[][2] = {{"+=", " + "}, {"-=", " - "}, {"*=", " * "}, {"/=", " / "}, {"%=", " % "}};
        if (op == "=") {
            // set already contains the opening parenthesis; the final ")" in the two forms below
            // closes it.
            const std::string set = set_state_var(variable, state);
            return spectrum_to_colour ? set + "(" + v + ").to_vector4()" + ")" : set + v + ")";
        }
        for (const auto& row : ops)
            if (op == row[0]) {
                const std::string set = set_state_var(variable, state);
                return set + get_state_var(variable, mode, state) + row[1] + v + ")";
            }
        log_error(1, "Illegal operator %s", op.c_str());
        return std::string();
    }
    if (target && target->get_node_type() == Node::INDEX_EXPRESSION) {
        // Writes go to the symbol without suffix even in a derivative mode; only the read half of
        // a compound operator uses "_DX" or "_DY". For "+=" the result has the shape
        // state->set_vector4(id, state->get_vector4(id) + v).
        if (const Indexed_state* row = indexed_state(target->get_child(0))) {
            const std::string index = generate_expr_str(target->get_child(1), true, mode, state);
            std::string out = state + "->set_" + row->setter + "(static_cast<State_sym::Id>(State_sym::" + row->symbol +
                              "+" + index + "),";
            static const char* const ops[][2] = {{"+=", " + "}, {"-=", " - "}, {"*=", " * "}, {"%=", " % "}, {"/=", " / "}};
            for (const auto& o : ops)
                if (op == o[0]) {
                    const char* suffix = mode == 1 ? "_DX" : mode == 2 ? "_DY" : "";
                    out += state + "->get_" + row->accessor + "(static_cast<State_sym::Id>(State_sym::" + row->symbol +
                           suffix + "+" + index + "))" + o[1];
                }
            return out + v + ")";
        }
        // A state variable without a table row has no indexed setter. After the error the bare
        // value is returned, so the text stays a valid expression without the write.
        if (target->get_child(0) && target->get_child(0)->get_node_type() == Node::STATE_VARIABLE_REFERENCE) {
            log_error(2, "Illegal assignment");
            return "(" + v + ")";
        }
    }
    // Must come before the general form: a swizzle read builds a new vector, so assigning to that
    // text would change a temporary and leave the object as it was.
    if (target && target->get_node_type() == Node::SELECTION_EXPRESSION && is_swizzle(target))
        return swizzle_assign_str(node, mode, state);
    const std::string t = generate_expr_str(target, true, mode, state);
    if (op == "=" && spectrum_to_colour)
        return t + " = (" + v + ").to_vector4()";
    return t + " " + op + " " + v;
}

// Reads one element. State variables in the table go through a getter with symbol plus index,
// where the mode picks the derivative symbol: mode 1 on the first row reads
// State_sym::TEXTURE_DX+i. Other bases are subscripted in place, and there the index needs no
// parentheses because the brackets delimit it.
std::string Swrc_code_generator::index_str(const St_node* node, int mode, const std::string& state)
{
    const St_node* base = node->get_child(0);
    const St_node* index = node->get_child(1);
    if (const Indexed_state* row = indexed_state(base)) {
        const char* suffix = mode == 1 ? "_DX" : mode == 2 ? "_DY" : "";
        return state + "->get_" + row->accessor + "(static_cast<State_sym::Id>(State_sym::" + row->symbol + suffix + "+" +
               generate_expr_str(index, true, mode, state) + "))";
    }
    if (base && base->get_node_type() == Node::STATE_VARIABLE_REFERENCE) {
        // State variable 12 is not subscripted: the index is passed to get_tangent_space and the
        // matrix it yields is copied in transposed form.
        if (base->get_int_value() == 12)
            return "Matrix3x3f(Matrix3x3f::TRANSPOSED_COPY_TAG," + state + "->get_tangent_space(" +
                   generate_expr_str(index, true, mode, state) + "))";
        return get_state_var(base->get_int_value(), mode, state) + "[" + generate_expr_str(index, false, mode, state) + "]";
    }
    return generate_expr_str(base, true, mode, state) + "[" + generate_expr_str(index, false, mode, state) + "]";
}

// Separates a swizzle from a struct field that happens to be spelled with component letters. The
// member must be a plain member name of at least two letters, and the operand must resolve to a
// vector or a scalar. An operand without a known type is refused, so such a selection is printed
// as written.
bool Swrc_code_generator::is_swizzle(const St_node* node) const
{
    if (!node || node->get_node_type() != Node::SELECTION_EXPRESSION)
        return false;
    const St_node* member = node->get_child(1);
    if (!member || member->get_node_type() != Node::MEMBER_VARIABLE_ID || !is_swizzle_member(node_text(member)))
        return false;
    const IType* operand = VSDK::skip_type_alias(node_type(node->get_child(0)));
    return operand && (operand->is_vector() || operand->is_floating() || operand->is_integer() || operand->is_boolean());
}

// Builds a new vector from the chosen components. For v.bgr on a float vector the parts are
// v.z,v.y,v.x, wrapped in the mapped name of float3. A scalar operand has no fields, so its own
// text is repeated once per letter.
std::string Swrc_code_generator::swizzle_read_str(const St_node* node, int mode, const std::string& state)
{
    const St_node* operand = node->get_child(0);
    const std::string letters = text_of(node->get_child(1));
    const IType* t = VSDK::skip_type_alias(node_type(operand));
    const bool scalar = t && !t->is_vector();
    const IType* element = t && t->is_vector() ? t->as_vector()->get_element_type() : t;
    const int count = static_cast<int>(letters.size());
    // There is no vector type with more than four components, so the selection is printed as it
    // was written.
    if (count > 4)
        return generate_expr_str(operand, true, mode, state) + "." + letters;
    // A variable's name can be repeated without side effects, so no lambda is needed. Any other
    // operand, a call for instance, is bound to s_v first.
    const bool plain = operand && operand->get_node_type() == Node::VARIABLE_ID;
    const std::string source = plain ? generate_expr_str(operand, true, mode, state) : "s_v";
    std::string parts;
    for (int i = 0; i < count; ++i) {
        if (i)
            parts += ",";
        parts += scalar ? source : source + "." + component_of(letters[static_cast<size_t>(i)]);
    }
    const std::string made = vector_type_str(element, count) + "(" + parts + ")";
    if (plain)
        return made;
    // The operand is the argument of the lambda call and stands outside its body. A swizzle nested
    // in the operand therefore has its own s_v, and the two names do not clash.
    return "([&](const auto& s_v) { return " + made + "; }(" + generate_expr_str(operand, false, mode, state) + "))";
}

// Writes the named components one by one. Target letters choose the destination, while source
// components are taken in order: v.xz = w becomes s_v.x = s_t.x; s_v.z = s_t.y. Compound operators
// are applied per component in the same way. At most four letters are used.
std::string Swrc_code_generator::swizzle_assign_str(const St_node* node, int mode, const std::string& state)
{
    const St_node* target = node->get_child(0);
    const St_node* object = target->get_child(0);
    const std::string letters = text_of(target->get_child(1));
    const std::string op = text_of(node);
    const IType* value_type = VSDK::skip_type_alias(node_type(node->get_child(1)));
    // A scalar value is spread over all written components by using s_t without a field. A value
    // of unknown type is treated as a vector.
    const bool scalar_value = value_type && !value_type->is_vector();
    const IType* object_type = VSDK::skip_type_alias(node_type(object));
    // A scalar object has no components to address, so the swizzle is dropped and the assignment
    // is made to the object itself.
    if (object_type && !object_type->is_vector())
        return generate_expr_str(object, true, mode, state) + " " + op + " " +
               generate_expr_str(node->get_child(1), true, mode, state);
    // Target and value are each evaluated once, before any component is written.
    std::string body;
    static const char* const sources[] = {"x", "y", "z", "w"};
    for (size_t i = 0; i < letters.size() && i < 4; ++i) {
        body += " s_v.";
        body += component_of(letters[i]);
        body += " " + op + " ";
        body += scalar_value ? std::string("s_t") : std::string("s_t.") + sources[i];
        body += ";";
    }
    // s_v is a non-const reference, so the object must print as something modifiable. s_t is a
    // const reference and accepts temporaries. The lambda returns the object by reference, which
    // lets the whole assignment serve as an operand; its value is the complete object, not just
    // the written components.
    return "([&](auto& s_v, const auto& s_t) -> auto& {" + body + " return s_v; }(" +
           generate_expr_str(object, false, mode, state) + "," + generate_expr_str(node->get_child(1), false, mode, state) +
           "))";
}

// Text for the name part of a shader call argument. Only string literals are interpreted:
// "State::" plus a known name gives a State_sym enumerator, while "Shader::result" or plain
// "result" gives the factory's result string, and likewise for transparency. Other names, and
// nodes that are no literals, are generated as ordinary expressions.
std::string Swrc_code_generator::variable_name_text(const St_node* name_node, const std::string& state)
{
    const std::string text = text_of(name_node);
    auto special = [](const std::string& rest) -> std::string {
        if (rest == "result")
            return "factory->get_result_string()";
        if (rest == "transparency")
            return "factory->get_transparency_string()";
        return std::string();
    };
    // 7 is the length of "State::", and 8 below that of "Shader::"; compare and substr must use
    // the same number.
    if (name_node && name_node->get_node_type() == Node::STRING_LITERAL && text.compare(0, 7, "State::") == 0) {
        int id = 0;
        if (state_var_name_to_sym_id(text.substr(7), &id))
            return "State_sym::" + sym_id_to_name(id);
        log_warning(2, "did not find state variable '%s'", text.substr(7).c_str());
        // An unknown state name is only warned about and then passed on as a normal string, prefix
        // included.
        return generate_expr_str(name_node, false, 0, state);
    }
    if (name_node && name_node->get_node_type() == Node::STRING_LITERAL && text.compare(0, 8, "Shader::") == 0) {
        const std::string rest = text.substr(8);
        const std::string known = special(rest);
        // The rest is the shader's own text: written as an escaped literal, never as code.
        return known.empty() ? "\"" + escape_string_literal(rest.c_str()) + "\"" : known;
    }
    if (name_node && name_node->get_node_type() == Node::STRING_LITERAL) {
        const std::string known = special(text);
        if (!known.empty())
            return known;
    }
    return generate_expr_str(name_node, false, 0, state);
}

// Prints a call to a numbered helper. The number is the node's position in m_shader_calls, so the
// order of that list must stay fixed while names are generated. Arguments come in triples of
// direction word, name and value; the division by 3 ignores an incomplete last group.
std::string Swrc_code_generator::shader_call_str(const St_node* node, const St_node* object, const St_node* arguments,
                                                 int mode, const std::string& state)
{
    const int k = list_position(m_shader_calls, node);
    std::string out = "shader_call_" + std::to_string(k) + index_suffix() + "(" + state + "," +
                      generate_expr_str(object, true, mode, state);
    const int count = arguments ? arguments->get_child_count() / 3 : 0;
    for (int j = 0; j < count; ++j) {
        const St_node* word = arguments->get_child(3 * j);
        const St_node* name = arguments->get_child(3 * j + 1);
        const St_node* value = arguments->get_child(3 * j + 2);
        // Any word other than "input" is treated as an output.
        out += text_of(word) == "input" ? ",Variable_in(" : ",Variable_out(";
        // The address of the value is passed along with its type code, so the value has to print
        // as something C++ can take the address of, such as a variable.
        out += "Variable_def(" + variable_name_text(name, state) + ")," + generate_type_code_str(node_type(value)) + ",&" +
               generate_expr_str(value, false, 0, state) + ")";
    }
    return out + ")";
}

// Handles member access and member calls, choosing by the object's type. The order of the tests
// matters: swizzles come first, then colours, then objects of unknown type, then each built-in
// kind, and user structs last. A member that is not a MEMBER_VARIABLE_ID counts as a method call.
std::string Swrc_code_generator::selection_str(const St_node* node, int mode, const std::string& state)
{
    const St_node* object = node->get_child(0);
    const St_node* member_node = node->get_child(1);
    const std::string member = text_of(member_node);
    const bool method = member_node && member_node->get_node_type() != Node::MEMBER_VARIABLE_ID;
    const St_node* arguments = member_node ? member_node->get_child(Node::CALL_ARGUMENTS) : nullptr;
    const IType* r = node_type(node);
    // o is the type as declared and u the same with aliases removed. The colour tests use o, the
    // remaining kinds use u.
    const IType* o = node_type(object);
    const IType* u = VSDK::skip_type_alias(o);
    auto on = [&](const St_node* child) { return generate_expr_str(child, true, mode, state); };
    auto off = [&](const St_node* child) { return generate_expr_str(child, false, mode, state); };
    auto args = [&]() {
        std::string out;
        for (const St_node* a = arguments ? arguments->get_first_child() : nullptr; a; a = a->get_sibling())
            out += (out.empty() ? "" : ",") + off(a);
        return out;
    };
    // Null when there is no argument node; the generator calls below accept a null node and give
    // empty text.
    auto argument = [&](int i) { return arguments ? arguments->get_child(i) : nullptr; };
    if (!method && is_swizzle(node))
        return swizzle_read_str(node, mode, state);
    // Longer swizzles were taken above, so what arrives here is mainly single letters: c.g becomes
    // c.y.
    if (o && (o->is_color() || o->is_color3()))
        return on(object) + "." + remap_color_member(member.c_str());
    // Without a type nothing can be mapped, so the member is printed as written, with an argument
    // list only if it is a call.
    if (!u)
        return on(object) + "." + member + (method ? "(" + args() + ")" : "");
    if (u->is_array() && member == "count")
        return "static_cast<int>(" + on(object) + ".get_count())";
    if (u->is_shader() && member == "call")
        return shader_call_str(node, object, arguments, mode, state);
    if (u->is_light_iterator_options()) {
        // Like shader calls, each of these calls uses a helper numbered by its position in a
        // collected list. Arguments are handed over as C strings, hence the c_str() on each.
        if (member == "set_categories") {
            std::string out = "light_iterator_options_set_categories_" +
                              std::to_string(list_position(m_light_category_calls, node)) + index_suffix() + "(" +
                              on(object);
            for (const St_node* a = arguments ? arguments->get_first_child() : nullptr; a; a = a->get_sibling())
                out += "," + off(a) + ".c_str()";
            return out + ")";
        }
        return on(object) + "." + member + "(" + args() + ")";
    }
    if (u->is_light_iterator()) {
        const std::string l = remap_light_member(member.c_str());
        // Colour and spectrum results are wrapped in an explicit conversion, so the value has the
        // type the shader expects whatever the light iterator's member returns. The colour test
        // must come first, as it looks at the unresolved type.
        if (r && r->is_color())
            return "Vector4(" + on(object) + "." + l + ")";
        if (r && VSDK::skip_type_alias(r)->is_spectrum())
            return "Spectrum(" + on(object) + "." + l + ")";
        std::string out = on(object) + "." + l;
        // The parameter is returned through a pointer: name, type code of the receiving variable,
        // then its address. The second argument must therefore be addressable.
        if (member == "get_light_parameter")
            out += "(" + off(argument(0)) + "," + generate_type_code_str(node_type(argument(1))) + ",&" + off(argument(1)) + ")";
        return out;
    }
    if (u->is_trace_options()) {
        std::string out = on(object) + "." + member;
        if (!method)
            return out;
        const std::string a0 = text_of(argument(0));
        if (member == "set_ray_type") {
            static const char* const types[] = {"eye", "transparent", "refract", "reflect", "shadow", "occlusion", "environment"};
            static const char* const codes[] = {"(RAY_EYE)",    "(RAY_TRANSPARENT)", "(RAY_REFRACT)", "(RAY_REFLECT)",
                                                "(RAY_SHADOW)", "(RAY_OCCLUSION)",   "(RAY_ENVIRONMENT)"};
            // Used when the argument's text matches none of the names above. The two arrays are
            // parallel, and the loop bound of 7 must follow their length.
            const char* code = "(RAY_REFLECT)";
            for (int i = 0; i < 7; ++i)
                if (a0 == types[i])
                    code = codes[i];
            return out + code;
        }
        if (member == "set_ray_dispersal_group")
            return out + (a0 == "glossy" ? "(RAY_GLOSSY)" : a0 == "diffuse" ? "(RAY_DIFFUSE)" : "(RAY_SPECULAR)");
        // The second argument appears twice in the output, but sizeof does not evaluate its
        // operand, so a side effect in it happens once.
        if (member == "set_data")
            return out + "(" + off(argument(0)) + ".c_str()," + generate_type_code_str(node_type(argument(1))) + ",sizeof(" +
                   off(argument(1)) + "),&" + off(argument(1)) + ")";
        return out + "(" + args() + ")";
    }
    if (u->is_occlusion_options() || u->is_irradiance_options())
        return on(object) + "." + member + (method ? "(" + args() + ")" : "");
    // Particle maps have no counterpart in the output. Options members vanish, while lookup and
    // search become the constants false and 0 so that code testing their result still compiles.
    if (u->is_particle_map_options())
        return std::string();
    if (u->is_particle_map())
        return member == "lookup" ? "false" : member == "search" ? "0" : "";
    if (u->is_light_profile()) {
        const std::string obj = generate_expr_str(object, true, 0, state);
        auto n = [&](const St_node* a) { return text_of(a) == "normalized" ? "true" : "false"; };
        auto t = [&](int i) { return VSDK::skip_type_alias(node_type(argument(i))); };
        auto a = [&](int i) { return generate_expr_str(argument(i), true, 0, state); };
        // -1 stands for a member used without an argument list, so it cannot be confused with a
        // call that has zero arguments.
        const int count = arguments ? arguments->get_child_count() : -1;
        if (!arguments)
            return "Spectrum(" + state + "->lookup_light_profile(" + obj + "))";
        // The accepted shapes are one string, two floating values, or two floating values and a
        // string. The string matters only as "normalized", which gives true; other text gives
        // false. Any other combination ends in the zero spectrum below.
        if (count == 1 && t(0) && t(0)->is_string())
            return "Spectrum(" + state + "->lookup_light_profile(" + obj + ", " + n(argument(0)) + "))";
        if (count == 2 && t(0) && t(0)->is_floating() && t(1) && t(1)->is_floating())
            return "Spectrum(" + state + "->lookup_light_profile(" + obj + ", Vector2(" + a(0) + ", " + a(1) + ")))";
        if (count == 3 && t(0) && t(0)->is_floating() && t(1) && t(1)->is_floating() && t(2) && t(2)->is_string())
            return "Spectrum(" + state + "->lookup_light_profile(" + obj + ",Vector2(" + a(0) + "," + a(1) + ")," +
                   n(argument(2)) + "))";
        return "Spectrum(0.0f)";
    }
    if (u->is_texture_sampler()) {
        const IType* ret = u->as_texture_sampler()->get_return_type();
        const bool colour = ret && ret->is_color();
        // Samplers are reached through "->", unlike the other objects. A sampler that returns a
        // colour gets its result wrapped in Vector4.
        return std::string(colour ? "Vector4(" : "") + on(object) + "->" + member + "(" + args() + ")" + (colour ? ")" : "");
    }
    if (u->is_vector() && u->as_vector()->get_size() == 4 && u->as_vector()->get_element_type() &&
        u->as_vector()->get_element_type()->is_floating())
        return on(object) + "." + remap_color_member(member.c_str());
    if (u->is_vector())
        return on(object) + "." + remap_color_member(member.c_str());
    if (u->is_ray())
        return off(object) + "." + remap_ray_member(member.c_str());
    // A texture value has no members of its own here: an info object is created from it and asked
    // through a getter, so t.width prints as ...->get_width().
    if (u->is_texture())
        return "Texture_info_access(factory->create_texture_info(" + off(object) + "))->get_" + member + "()";
    // Struct fields are renamed by field_name, which has to give the same spelling as the printed
    // struct declaration.
    if (!method && is_user_struct(u))
        return on(object) + "." + field_name(member.c_str());
    return on(object) + "." + member + (method ? "(" + args() + ")" : "");
}

// Joins call arguments and adds the int-to-float conversion that the shader language makes
// implicitly: an int i passed to a floating parameter prints as float(i). Without a declaration,
// or beyond its last parameter, arguments pass through unconverted. They are generated in mode 0.
std::string Swrc_code_generator::call_arguments_str(const St_node* arguments, const SYNTAX_TREE::Declaration* declaration,
                                                    const std::string& state)
{
    std::string out;
    unsigned i = 0;
    for (const St_node* a = arguments ? arguments->get_first_child() : nullptr; a; a = a->get_sibling(), ++i) {
        if (i)
            out += ",";
        std::string text = generate_expr_str(a, false, 0, state);
        const IType* at = VSDK::skip_type_alias(node_type(a));
        const VSDK::IDeclaration* p =
            declaration && i < declaration->get_parameter_count() ? declaration->get_parameter(i) : nullptr;
        const IType* pt = p ? VSDK::skip_type_alias(p->get_type()) : nullptr;
        if (at && at->is_integer() && pt && pt->is_floating())
            text = "float(" + text + ")";
        out += text;
    }
    return out;
}

std::string Swrc_code_generator::function_call_str(const St_node* node, int mode, const std::string& state)
{
    const std::string name = text_of(node);
    const SYNTAX_TREE::Declaration* declaration = node->get_declaration();
    const St_node* arguments = node->get_child(Node::CALL_ARGUMENTS);
    // ddx and ddy are not calls in the output. Their argument is generated again in mode 1 or 2,
    // which makes the state variable reads inside it choose derivatives. The mode follows
    // operators and selections but stops at ordinary function calls, whose arguments use mode 0.
    if (name == "ddx" || name == "ddy") {
        const St_node* first = arguments ? arguments->get_first_child() : nullptr;
        return "(" + generate_expr_str(first, false, name == "ddx" ? 1 : 2, state) + ")";
    }
    (void)mode;
    // A function declared in an inner scope may carry the name of a built-in. It must then be
    // called as the user's function, so the two name tables below are skipped. A name without a
    // declaration counts as built-in.
    const bool local = declaration && declaration->get_scope_depth() != 0;
    static const char* const textures[] = {"tex1D", "tex2D", "tex3D", "texCUBE", "tex1d", "tex2d", "tex3d", "texcube"};
    if (!local)
        for (const char* t : textures)
            if (name == t) {
                std::string mapped = remap_function(name, true);
                // The table's name reads the state through "state"; the caller may name it
                // otherwise.
                if (mapped.compare(0, 7, "state->") == 0)
                    mapped = state + "->" + mapped.substr(7);
                return "Vector4(" + mapped + "(" + call_arguments_str(arguments, declaration, state) + "))";
            }
    static const char* const builtins[] = {
        "abs",       "acos",   "all",   "any",     "asin",    "atan",       "atan2",     "ceil",   "clamp",
        "cos",       "degrees", "exp",  "exp2",    "floor",   "fmod",       "frac",      "isfinite", "is_finite",
        "isnan",     "is_nan", "lerp",  "log",     "log2",    "log10",      "max",       "min",    "modf",
        "pow",       "radians", "round", "rsqrt",  "saturate", "sign",      "sin",       "sincos", "smoothstep",
        "sqrt",      "step",   "tan",   "transpose", "cross", "distance",   "dot",       "faceforward", "length",
        "normalize", "reflect", "refract", "illumination"};
    // Built-ins receive only their own arguments; state and factory are added just for the
    // functions handled after this loop.
    if (!local)
        for (const char* b : builtins)
            if (name == b)
                return generate_name_str(remap_function(name, true)) + "(" +
                       call_arguments_str(arguments, declaration, state) + ")";
    // A method of the current shader gets its declaration's id in its name, which keeps overloads
    // apart. It is also given inputs and result, since its body may use them; free functions get
    // state and factory only.
    std::string out = is_local_method(name.c_str())
                          ? "kvd_" + generate_name_str(name) + "_" + identifier_safe(declaration ? declaration->get_id() : "")
                          : function_name(node, name.c_str());
    out += "(" + state + (is_local_method(name.c_str()) ? ",factory,inputs,result" : ",factory");
    if (arguments && arguments->has_children())
        out += "," + call_arguments_str(arguments, declaration, state);
    return out + ")";
}

// Assembles "head(body)": the first chain picks the head from the type, the second picks how the
// arguments are written. The two test the type separately, so a new kind usually needs a branch in
// both.
std::string Swrc_code_generator::constructor_str(const St_node* node, int mode, const std::string& state)
{
    std::string type_name;
    if (const St_node* simple = node->get_child(Node::SIMPLE_TYPE)) {
        type_name = text_of(simple);
    } else if (const St_node* nested = node->get_child(Node::NESTED_TYPE)) {
        // The parts of a nested name are joined with two underscores: A::B gives "A__B".
        for (const St_node* part = nested->get_first_child(); part; part = part->get_sibling())
            type_name += (type_name.empty() ? "" : "__") + text_of(part);
    }
    const IType* t = node_type(node);
    const IType* u = VSDK::skip_type_alias(t);
    const St_node* arguments = node->get_child(Node::CALL_ARGUMENTS);
    const St_node* first = arguments ? arguments->get_first_child() : nullptr;
    const int count = arguments ? arguments->get_child_count() : 0;
    auto list = [&]() { return generate_expr_list_str(arguments, state); };
    const bool colour = t && t->is_color();
    std::string head;
    std::string body;
    bool sampler = false;
    // A conversion of a shader or texture to bool asks whether the object is valid and returns at
    // once; other operands use the normal bool conversion.
    if (u && u->is_boolean()) {
        const IType* ft = VSDK::skip_type_alias(node_type(first));
        if (ft && ft->is_shader())
            return generate_expr_str(first, false, 0, state) + ".is_valid()";
        if (ft && ft->is_texture())
            return "Texture_info_access(factory->create_texture_info(" + generate_expr_str(first, false, 0, state) +
                   "))->is_valid()";
        head = "bool";
    } else if (u && u->is_integer()) {
        head = "int";
    } else if (u && u->is_floating()) {
        head = remap_type(type_name);
    } else if (u && u->is_matrix()) {
        int rows = 0, columns = 0;
        get_num_rows_and_cols(u, &rows, &columns);
        // One argument means a conversion from another matrix, so the target's element type, rows
        // and columns go into the sub_matrix template. A missing element type is taken as float.
        if (count == 1) {
            const IType* element = VSDK::skip_type_alias(u->as_matrix()->get_element_type());
            head = "sub_matrix<" + remap_type(element ? element->get_name() : "float") + "," + std::to_string(rows) + "," +
                   std::to_string(columns) + ">";
        } else {
            head = generate_name_str(remap_type(type_name));
        }
    } else if (u && u->is_texture_sampler()) {
        // Opens a parenthesis that the body does not close: the shape is
        // Type(function(arguments)). The sampler flag makes the end of the function add the
        // missing ")".
        head = generate_name_str(remap_type(type_name)) + "(" + generate_name_str(remap_function(type_name, false));
        sampler = true;
    } else if (is_user_struct(t)) {
        // The written name may be a nested type's short name; the type's own name is the one
        // its declaration was printed under.
        head = remap_type(u->get_name());
    } else {
        head = generate_name_str(remap_type(type_name));
    }

    if (u && u->is_matrix()) {
        int rows = 0, columns = 0;
        get_num_rows_and_cols(u, &rows, &columns);
        // One argument, or as many arguments as rows, can be passed on unchanged. Otherwise they
        // are grouped into rows: a 2x2 matrix from a, b, c, d becomes
        // Row_vector(a,b),Row_vector(c,d), each with the type name in front.
        if (count == 1 || count == rows) {
            body = list();
        } else {
            const std::string row_type = remap_type(type_name) + "::Row_vector";
            const St_node* a = first;
            for (int r = 0; r < rows && a; ++r) {
                if (r)
                    body += ",";
                const IType* at = VSDK::skip_type_alias(node_type(a));
                const int size = at && at->is_vector() ? at->as_vector()->get_size() : 1;
                // A vector as long as a row already is one, so it is passed without a Row_vector
                // around it.
                if (size == columns && at && at->is_vector()) {
                    body += generate_expr_str(a, false, mode, state);
                    a = a->get_sibling();
                    continue;
                }
                std::string row;
                int filled = 0;
                // Takes arguments until the row is full; with 3 columns, a two-component vector
                // and a scalar make one row. Arguments are taken whole and never split over two
                // rows.
                while (a && filled < columns) {
                    const IType* et = VSDK::skip_type_alias(node_type(a));
                    filled += et && et->is_vector() && !(node_type(a) && node_type(a)->is_color())
                                  ? et->as_vector()->get_size()
                                  : 1;
                    row += (row.empty() ? "" : ",") + generate_expr_str(a, false, mode, state);
                    a = a->get_sibling();
                }
                body += row_type + "(" + row + ")";
            }
        }
    } else if (u && u->is_vector()) {
        const IType* ft = VSDK::skip_type_alias(node_type(first));
        // A spectrum is converted by a method named after the vector's size, such as to_vector3()
        // for three components.
        if (ft && ft->is_spectrum())
            body = "(" + list() + ").to_vector" + std::to_string(u->as_vector()->get_size()) + "()";
        else
            body = list();
    } else if (u && u->is_light_iterator()) {
        const IType* ft = VSDK::skip_type_alias(node_type(first));
        // Three cases: no arguments gives the factory pointer alone, a single light iterator is a
        // copy and is passed as it is, and anything else gets the factory pointer in front.
        // operator->() is called by name to obtain the raw pointer from the factory handle.
        body = count == 0 ? "factory.operator->()"
                          : (count == 1 && ft && ft->is_light_iterator() ? list() : "factory.operator->()," + list());
    } else if (u && u->is_sample_iterator()) {
        const IType* ft = VSDK::skip_type_alias(node_type(first));
        // Same three cases as for light iterators, with the state's sampler in front and a count
        // of 0 when no argument is given.
        body = count == 0 ? state + "->get_sampler(),0"
                          : (count == 1 && ft && ft->is_sample_iterator() ? list() : state + "->get_sampler()," + list());
    } else if (u && u->is_trace_options()) {
        body = count ? list() : "factory.operator->()";
    } else if (u && (u->is_occlusion_options() || u->is_irradiance_options() || u->is_light_iterator_options() ||
                     u->is_particle_map() || u->is_light_profile())) {
        body = list();
    } else if (sampler) {
        body = generate_texture_sampler_arguments_str(u, arguments);
    } else if (u && u->is_struct()) {
        const IType* ft = VSDK::skip_type_alias(node_type(first));
        // One argument of the same struct type is a copy. Without this test it would be taken as
        // the value of the first field.
        if (count == 1 && ft && ft->equals(u)) {
            body = generate_expr_str(first, false, 0, state);
        } else {
            int i = 0;
            for (const St_node* a = first; a; a = a->get_sibling(), ++i) {
                IType* field = nullptr;
                const char* fname = nullptr;
                int offset = 0;
                // Arguments beyond the last field leave field null and are printed without special
                // treatment.
                if (i < u->as_struct()->get_field_count())
                    u->as_struct()->get_field(i, &field, &fname, &offset);
                const IType* field_type = VSDK::skip_type_alias(field);
                const IType* at = VSDK::skip_type_alias(node_type(a));
                body += i ? "," : "";
                // A string given for a texture field is replaced by 0, since the generated field
                // does not take a string.
                body += field_type && field_type->is_texture() && at && at->is_string()
                            ? std::string("0")
                            : generate_expr_str(a, false, 0, state);
            }
        }
    } else {
        body = list();
    }
    // The closings must follow the order of the openings: the sampler's extra parenthesis first,
    // then the Vector4 that wraps a colour.
    std::string out = (colour ? "Vector4(" : "") + head + "(" + body + ")";
    if (sampler)
        out += ")";
    if (colour)
        out += ")";
    return out;
}

} // namespace GEN_SWRC
} // namespace QV
