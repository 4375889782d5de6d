// The expression rewrites the dispatcher does itself: assignments whose value must be widened
// or converted to the target's vector type, conditionals with a vector condition (GLSL selects
// with a scalar bool only), swizzles of scalars (GLSL swizzles vectors only) and matrix
// constructors (Korvid lists elements row by row and has non-square shapes; the GLSL matrices
// printed for them are square and filled column by column).
#include "compiler/back_gl/gen_gl_gen.h"

#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/vsdk/types.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace QV {
namespace GEN_GL {

using SYNTAX_TREE::St_node;
using VSDK::IType;
using VSDK::IType_atomic;
typedef VSDK::ISyntax_tree Ist;

// Sorts both sides by shape and base type, then builds a new value only for the pairings in the
// chain below. A pairing the chain does not list, such as two vectors of the same base type, goes
// to assignment_copy.
St_node* Gl_code_generator::transform_assignment(const St_node* node)
{
    const St_node* left = node->get_child(0);
    const St_node* right = node->get_child(1);
    if (!left || !right)
        return assignment_copy(node);
    const IType* left_type = get_expression_type(left);
    const IType* right_type = get_expression_type(right);
    const IType* l = VSDK::skip_type_alias(left_type);
    const IType* r = VSDK::skip_type_alias(right_type);
    if (!l || !r)
        return assignment_copy(node);
    // Colour is asked of the types as get_expression_type gives them, the other questions of the
    // types with their aliases removed.
    const bool left_colour = left_type->is_color();
    const bool right_colour = right_type->is_color();
    int left_length = 0, right_length = 0;
    Code left_code = IType_atomic::CODE_FLOAT, right_code = IType_atomic::CODE_FLOAT;
    get_length_and_base(l, &left_length, &left_code);
    get_length_and_base(r, &right_length, &right_code);
    // A colour counts as four floats here, whatever get_length_and_base found for it. Both flags
    // also keep colours out of left_vector and right_vector, so each side is a colour or a vector
    // but never both.
    if (left_colour) {
        left_length = 4;
        left_code = IType_atomic::CODE_FLOAT;
    }
    if (right_colour) {
        right_length = 4;
        right_code = IType_atomic::CODE_FLOAT;
    }
    const bool left_vector = l->is_vector() && !left_colour;
    const bool right_vector = r->is_vector() && !right_colour;

    // Component i of the value, read by index; a value shorter than the target reads zeros.
    auto components = [&](Code code, int count) {
        Node_vector parts;
        for (int i = 0; i < count; ++i) {
            // For three ints assigned to four floats, i = 0, 1 and 2 index the value and i = 3
            // adds 0.0; for a target of two, the third component is not read. Each index node gets
            // its own transformed copy as a child, so the value expression occurs once per
            // component read.
            if (i < right_length) {
                if (St_node* copy = transform_node(right))
                    parts.push_back(new_index(copy, i));
            } else {
                parts.push_back(code == IType_atomic::CODE_INT ? new_int_constant(right, 0)
                                                                : new_scalar_constant(right, 0.0));
            }
        }
        return new_vector(left, code, count, parts);
    };

    St_node* value = nullptr;
    // Only a plain number is spread over a vector's components: a spectrum (three components
    // in GLSL, which the printer converts), a matrix or a structure would give a constructor
    // with too many or wrong arguments.
    const bool right_scalar = r->is_atomic() && !r->is_spectrum() && (r->is_integer() || r->is_floating() || r->is_boolean());
    // The order matters little, since the cases exclude one another: the first two take a plain
    // number, the others a vector or colour whose base differs from the target's. Vectors of two
    // different floating codes match none of them and are copied.
    if (left_vector && right_scalar)
        value = new_widened_expression(right, 1, right_code, left_length, left_code);
    else if (left_colour && right_scalar)
        value = new_widened_expression(right, 1, right_code, 4, IType_atomic::CODE_FLOAT);
    else if (left_vector && IType_atomic::is_floating_code(left_code) && right_vector && right_code == IType_atomic::CODE_INT)
        value = components(IType_atomic::CODE_FLOAT, left_length);
    else if (left_vector && left_code == IType_atomic::CODE_INT && right_vector && IType_atomic::is_floating_code(right_code))
        value = components(IType_atomic::CODE_INT, left_length);
    else if (left_colour && right_vector && right_code == IType_atomic::CODE_INT)
        value = components(IType_atomic::CODE_FLOAT, 4);
    else if (left_vector && left_code == IType_atomic::CODE_INT && right_colour)
        value = components(IType_atomic::CODE_INT, left_length);
    else
        return assignment_copy(node);

    // The root carries the assignment itself, and its children must be added target first, as
    // child 0 is read as the left side and child 1 as the right.
    St_node* result = copy_root(node);
    result->add_child(transform_target(left));
    result->add_child(value);
    return result;
}

// Splits a choice with a vector condition into a constructor of scalar choices. With size 3, c ? a
// : b becomes T(c.x ? a.x : b.x, c.y ? a.y : b.y, c.z ? a.z : b.z), where T is the name of the
// result's type. Conditions that are no vectors are copied as they stand.
St_node* Gl_code_generator::transform_conditional_expression(const St_node* node)
{
    const St_node* condition = node->get_child(0);
    const St_node* then_value = node->get_child(1);
    const St_node* else_value = node->get_child(2);
    if (!condition || !then_value || !else_value)
        return plain_copy(node);
    const IType* condition_type = VSDK::skip_type_alias(get_expression_type(condition));
    if (!condition_type || !condition_type->is_vector())
        return plain_copy(node);

    // The shape of the result: the then-value's vector type, else the expression's own.
    const IType* shape = VSDK::skip_type_alias(get_expression_type(then_value));
    // Reached when the then-value is a scalar and only the else-value or the whole expression
    // shows the vector type.
    if (!shape || !shape->is_vector())
        shape = VSDK::skip_type_alias(get_expression_type(node));
    const VSDK::IType_vector* vector = shape ? shape->as_vector() : nullptr;
    const int size = vector ? vector->get_size() : 0;
    // A missing shape or a shape that is no vector gives size 0, so this test also guards the uses
    // of vector and shape below, and it keeps k inside the four letters.
    if (size < 2 || size > 4) {
        log_warning(22, "%s(%d): a conditional expression with a vector condition and values that are no "
                        "vectors is not translated",
                    node->get_file() ? node->get_file() : "", node->get_line());
        return plain_copy(node);
    }
    const IType* element = VSDK::skip_type_alias(vector->get_element_type());
    // An element that is neither integer nor boolean, or whose type is not known, is labelled
    // float.
    const char* element_name = "float";
    if (element && element->is_integer())
        element_name = "int";
    else if (element && element->is_boolean())
        element_name = "bool";
    const int element_index = type_index(element_name);
    const int bool_index = type_index("bool");

    static const char* const letters[] = {"x", "y", "z", "w"};
    // Component k of an operand: a vector's member k, or the scalar itself.
    auto component = [&](const St_node* operand, int k, int index) -> St_node* {
        St_node* copy = transform_node(operand);
        if (!copy)
            return nullptr;
        const IType* type = VSDK::skip_type_alias(get_expression_type(operand));
        // A scalar operand is repeated whole in every component; one of unknown type is taken for
        // a vector and gets a member access.
        if (type && !type->is_vector())
            return copy;
        return new_member(copy, letters[k], index);
    };

    const std::string name = shape->get_name();
    St_node* call = new St_node(Ist::CONSTRUCTOR_CALL, *node);
    call->add_child(new St_node(Ist::SIMPLE_TYPE, *node));
    call->get_first_child()->set_data(name.c_str(), -1);
    St_node* arguments = new St_node(Ist::CALL_ARGUMENTS, *node);
    for (int k = 0; k < size; ++k) {
        // Each pass makes a new conditional node with condition, then-value and else-value in that
        // order, the order in which this method reads them. Its user value is the element's type
        // index, since the node now yields one component and not the vector.
        St_node* select = copy_root(node);
        select->add_child(component(condition, k, bool_index));
        select->add_child(component(then_value, k, element_index));
        select->add_child(component(else_value, k, element_index));
        select->set_user_value(element_index);
        arguments->add_child(select);
    }
    call->add_child(arguments);
    const IType* then_type = VSDK::skip_type_alias(get_expression_type(then_value));
    // A scalar then-value carries the index of a scalar type, which would be wrong for the
    // constructor, so the index is then looked up from the shape's name.
    call->set_user_value(then_type && then_type->is_vector() ? then_value->get_user_value()
                                                             : type_index(name.c_str()));
    return call;
}

// Replaces a swizzle of a scalar by a vector constructor: s.xxx becomes a three-component
// constructor with three copies of s. The letters are only counted, because each of them selects
// the same value.
St_node* Gl_code_generator::transform_selection(const St_node* node)
{
    const St_node* object = node->get_child(0);
    const St_node* member = node->get_child(1);
    if (!object || !member || member->get_node_type() != Ist::MEMBER_VARIABLE_ID)
        return plain_copy(node);
    const IType* type = VSDK::skip_type_alias(get_expression_type(object));
    if (!type || type->is_array() || !type->is_atomic())
        return plain_copy(node);
    Code code;
    if (type->is_boolean())
        code = IType_atomic::CODE_BOOL;
    else if (type->is_integer())
        code = IType_atomic::CODE_INT;
    else if (type->is_floating())
        code = IType_atomic::CODE_FLOAT;
    else
        return plain_copy(node);
    const char* letters = node_text(member);
    // A member without text counts as 0 and is handled like one letter; more than four letters are
    // cut to four, the longest GLSL vector.
    const int count = std::min(4, static_cast<int>(letters ? std::strlen(letters) : 0));
    // One letter of a scalar is the scalar itself: GLSL has no one-component vector type.
    if (count <= 1)
        return transform_node(object);
    Node_vector copies;
    for (int k = 0; k < count; ++k)
        if (St_node* copy = transform_node(object))
            copies.push_back(copy);
    return new_vector(node, code, count, copies);
}

St_node* Gl_code_generator::transform_constructor_call(const St_node* node)
{
    const St_node* arguments = node->get_child(Ist::CALL_ARGUMENTS);
    const St_node* type_node = node->get_first_child();
    if (!arguments || !type_node || !SYNTAX_TREE::mod_syntax_tree)
        return plain_copy(node);
    // build_type_name hands over a char array that must be released here, hence the array form of
    // unique_ptr. The name may be null, in which case no type is looked up.
    std::unique_ptr<char[]> name(type_node->build_type_name());
    const IType* type = name ? SYNTAX_TREE::mod_syntax_tree->lookup_builtin_type(name.get()) : nullptr;
    int rows = 0, columns = 0;
    // Types without rows and columns end here, so constructors of scalars, vectors and structures
    // are copied and only matrices go on.
    if (!type || !get_num_rows_and_cols(type, &rows, &columns))
        return plain_copy(node);
    // The arguments are transformed in source order, and new_matrix gets them with the Korvid
    // shape, rows first, to arrange them.
    Node_vector rewritten;
    for (const St_node* argument = arguments->get_first_child(); argument; argument = argument->get_sibling())
        if (St_node* copy = transform_node(argument))
            rewritten.push_back(copy);
    St_node* matrix = new_matrix(node, rows, columns, rewritten);
    // The matrix takes over the type index of the call it replaces, so the expression around it
    // sees the same type as before.
    matrix->set_user_value(node->get_user_value());
    return matrix;
}

} // namespace GEN_GL
} // namespace QV
