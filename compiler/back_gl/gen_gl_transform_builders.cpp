// The node builders every rewrite uses, and the small type queries the rewrites ask. Every
// node made here takes its location from a node the caller names and carries, as its user
// value, the index of its type, so the printers can read the type of every expression.
#include "compiler/back_gl/gen_gl_gen.h"

#include "compiler/vsdk/types.h"

#include <algorithm>
#include <cstdio>

namespace QV {
namespace GEN_GL {

using SYNTAX_TREE::St_node;
using VSDK::IType;
using VSDK::IType_atomic;
typedef VSDK::ISyntax_tree Ist;

namespace {

// A node of `type` at the location of `where`.
St_node* located(Ist::Node_type type, const St_node* where, const char* data = nullptr)
{
    St_node* node = where ? new St_node(type, *where) : new St_node(type, nullptr);
    if (data)
        node->set_data(data, -1);
    return node;
}

// Codes without a case of their own, float among them, give "float".
const char* element_prefix(IType_atomic::Code code)
{
    switch (code) {
    case IType_atomic::CODE_BOOL:
        return "bool";
    case IType_atomic::CODE_INT:
        return "int";
    case IType_atomic::CODE_HALF:
        return "half";
    case IType_atomic::CODE_DOUBLE:
        return "double";
    default:
        return "float";
    }
}

} // namespace

// Joins the element prefix and the count, so an integer code with 3 gives "int3". These are Korvid
// type names, the form that type_index is asked for throughout this code.
std::string Gl_code_generator::vector_type_name(Code code, int count)
{
    char name[32];
    std::snprintf(name, sizeof name, "%s%d", element_prefix(code), count);
    return name;
}

// Copies one node without its children: kind, location, data, type index and declaration. Callers
// add the children themselves, often in another order, as transform_index does. Null gives null.
St_node* Gl_code_generator::copy_root(const St_node* node) const
{
    if (!node)
        return nullptr;
    St_node* copy = new St_node(node->get_node_type(), *node);
    copy->copy_data_of(*node);
    copy->set_user_value(node->get_user_value());
    copy->set_declaration(node->get_declaration());
    return copy;
}

// Wraps an expression as float(expression). The node itself becomes the argument, so the caller
// must use the returned call in its place and not attach the node elsewhere.
St_node* Gl_code_generator::new_scalar(St_node* node)
{
    St_node* call = located(Ist::CONSTRUCTOR_CALL, node);
    call->add_child(located(Ist::SIMPLE_TYPE, node, "float"));
    St_node* arguments = located(Ist::CALL_ARGUMENTS, node);
    arguments->add_child(node);
    call->add_child(arguments);
    call->set_user_value(type_index("float"));
    return call;
}

// The arguments move into the call, so they must not have a parent already. Here node supplies
// only the location. The count picks the type name and is not compared with the number of
// arguments, which lets new_uniform_vector pass a single one.
St_node* Gl_code_generator::new_vector(const St_node* node, Code code, int count, const Node_vector& arguments)
{
    const std::string name = vector_type_name(code, count);
    St_node* call = located(Ist::CONSTRUCTOR_CALL, node);
    call->add_child(located(Ist::SIMPLE_TYPE, node, name.c_str()));
    St_node* list = located(Ist::CALL_ARGUMENTS, node);
    St_node* last = nullptr;
    for (St_node* argument : arguments)
        last = list->append_child(argument, last);
    call->add_child(list);
    call->set_user_value(type_index(name.c_str()));
    return call;
}

// Relies on the GLSL rule that a vector constructor given one scalar spreads it over all
// components: count 3 with argument x makes float3(x).
St_node* Gl_code_generator::new_uniform_vector(const St_node* node, Code code, int count, St_node* argument)
{
    return new_vector(node, code, count, Node_vector{argument});
}

// Takes ownership of the given arguments: each ends up in the call or is freed. The arguments may
// be a single value, one vector per row, or scalars and vectors in row order.
St_node* Gl_code_generator::new_matrix(const St_node* node, int rows, int columns, const Node_vector& given)
{
    // Korvid lists the elements row by row; the GLSL matrix is square, of order N, and filled
    // column by column, so the R-by-C block is transposed into place and framed by the
    // identity.
    char name[32];
    // The type keeps the source's rows and columns although the argument list is filled out to a
    // square, so a 2 by 3 matrix is named float2x3 and carries nine arguments.
    std::snprintf(name, sizeof name, "float%dx%d", rows, columns);
    const int order = std::max(rows, columns);
    // Taken before the list is cut below, so the choice of layout depends on how many arguments
    // were given, not on how many were kept.
    const size_t count = given.size();
    Node_vector arguments(given);
    if (arguments.size() > 16) {
        log_warning(20, "Matrix constructor with %zu arguments: only 16 are used", arguments.size());
        for (size_t k = 16; k < arguments.size(); ++k)
            if (arguments[k])
                arguments[k]->delete_tree();
        arguments.resize(16);
    }

    auto identity = [&](int r, int c) { return new_scalar_constant(node, r == c ? 1.0 : 0.0); };
    // Wraps integer elements in float(...) and passes the others through; the result replaces the
    // element in either case.
    auto as_float = [&](St_node* element) {
        const IType* type = VSDK::skip_type_alias(get_expression_type(element));
        return type && type->is_integer() ? new_scalar(element) : element;
    };

    St_node* call = located(Ist::CONSTRUCTOR_CALL, node);
    call->add_child(located(Ist::SIMPLE_TYPE, node, name));
    St_node* list = located(Ist::CALL_ARGUMENTS, node);
    St_node* last = nullptr;
    auto emit = [&](St_node* element) { last = list->append_child(element, last); };

    const size_t cells = static_cast<size_t>(rows) * static_cast<size_t>(columns);
    // A lone argument is passed on as it is, with no transposing and no identity frame; the loop
    // after the branches checks the count again for this reason.
    if (count == 1) {
        emit(arguments[0]);
    } else if (count != cells && count == static_cast<size_t>(rows)) {
        // One vector per row: element (r, c) is component c of row r.
        for (int c = 0; c < columns; ++c) {
            for (int r = 0; r < rows; ++r) {
                // Each use needs its own tree, so the earlier columns take copies and the last
                // column takes the original, leaving nothing to free.
                St_node* row = arguments[static_cast<size_t>(r)];
                emit(new_index(c + 1 == columns ? row : row->copy(true), c));
            }
            for (int r = rows; r < order; ++r)
                emit(identity(r, c));
        }
    } else {
        Node_vector elements;
        // With one argument per cell the list is already in row order and needs at most the
        // conversion to float.
        if (count == cells) {
            for (St_node* argument : arguments)
                elements.push_back(as_float(argument));
        } else {
            // Mixed arguments are flattened into single elements first: a scalar adds one, and a
            // float3 adds three index expressions over itself.
            for (St_node* argument : arguments) {
                const IType* type = VSDK::skip_type_alias(get_expression_type(argument));
                if (type && type->is_atomic()) {
                    elements.push_back(as_float(argument));
                    continue;
                }
                int length = 0;
                Code code = IType_atomic::CODE_FLOAT;
                get_length_and_base(type, &length, &code);
                // The final component consumes the original argument and the earlier ones use
                // copies, so the tree has exactly one owner.
                for (int k = 0; k < length; ++k)
                    elements.push_back(new_index(k + 1 == length ? argument : argument->copy(true), k));
                // An argument whose length cannot be told adds no element, so it would have no
                // parent and is freed.
                if (length <= 0)
                    argument->delete_tree();
            }
            if (elements.size() > 16) {
                log_warning(20, "Matrix constructor with %zu elements: only 16 are used", elements.size());
                for (size_t k = 16; k < elements.size(); ++k)
                    elements[k]->delete_tree();
                elements.resize(16);
            }
        }
        for (int c = 0; c < columns; ++c) {
            for (int r = 0; r < rows; ++r) {
                // Elements lie row by row while the loops run column by column. With 3 rows and 2
                // columns, column 0 takes elements 0, 2, 4 and column 1 takes 1, 3, 5; each column
                // is then filled from the identity down to the full order.
                const size_t at = static_cast<size_t>(r * columns + c);
                if (at < elements.size()) {
                    emit(elements[at]);
                    // Clearing the slot marks the element as owned by the call, so the cleanup
                    // below frees only those that were not placed.
                    elements[at] = nullptr;
                } else {
                    // A checked constructor has every element; a short one reads zeros.
                    emit(new_scalar_constant(node, 0.0));
                }
            }
            for (int r = rows; r < order; ++r)
                emit(identity(r, c));
        }
        for (St_node* unused : elements)
            if (unused)
                unused->delete_tree();
    }
    // Adds whole identity columns when the matrix has fewer columns than rows: 3 rows and 2
    // columns get a last column of 0, 0, 1.
    for (int c = columns; c < order && count != 1; ++c)
        for (int r = 0; r < order; ++r)
            emit(identity(r, c));
    call->add_child(list);
    call->set_user_value(type_index(name));
    return call;
}

// The object becomes a child of the selection. The index is the type index of the result, not the
// position of the member, and the caller has to know it.
St_node* Gl_code_generator::new_member(St_node* object, const char* member, int index)
{
    St_node* selection = located(Ist::SELECTION_EXPRESSION, object);
    selection->add_child(object);
    selection->add_child(located(Ist::MEMBER_VARIABLE_ID, object, member));
    selection->set_user_value(index);
    return selection;
}

// Works out the result type from the indexed expression: vectors of bool or int keep their element
// type, and a matrix falls to float. Both nodes become children of the new expression.
St_node* Gl_code_generator::new_index(St_node* node, St_node* index)
{
    const IType* type = VSDK::skip_type_alias(get_expression_type(node));
    const char* element = "float";
    if (type && type->is_vector()) {
        const IType* base = VSDK::skip_type_alias(type->as_vector()->get_element_type());
        if (base && base->is_boolean())
            element = "bool";
        else if (base && base->is_integer())
            element = "int";
    }
    St_node* expression = located(Ist::INDEX_EXPRESSION, node);
    expression->add_child(node);
    expression->add_child(index);
    expression->set_user_value(type_index(element));
    return expression;
}

// The constant takes its location from the node being indexed.
St_node* Gl_code_generator::new_index(St_node* node, int index)
{
    return new_index(node, new_int_constant(node, index));
}

St_node* Gl_code_generator::new_int_constant(const St_node* node, int value)
{
    // Sixteen characters hold a 32-bit value with its sign: the longest, -2147483648, needs twelve
    // with the terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    St_node* constant = located(Ist::INT_LITERAL_DEC, node, text);
    constant->set_user_value(type_index("int"));
    return constant;
}

St_node* Gl_code_generator::new_scalar_constant(const St_node* node, double value)
{
    // The fixed notation writes out each digit before the point, up to 309 for the largest double,
    // so the buffer is far longer than usual values need.
    char text[512];
    std::snprintf(text, sizeof text, "%f", value);
    St_node* constant = located(Ist::SCALAR_LITERAL, node, text);
    constant->set_user_value(type_index("float"));
    return constant;
}

// The type name selects the literal kind: "bool" and "int" have their own, and other names give a
// scalar literal that still carries the named type. A null name means float, and null text becomes
// an empty string. The text is not checked against the type.
St_node* Gl_code_generator::new_constant(const St_node* node, const char* type_name, const char* text)
{
    const std::string name = type_name ? type_name : "float";
    Ist::Node_type type = Ist::SCALAR_LITERAL;
    if (name == "bool")
        type = Ist::BOOL_LITERAL;
    else if (name == "int")
        type = Ist::INT_LITERAL_DEC;
    St_node* constant = located(type, node, text ? text : "");
    constant->set_user_value(type_index(name.c_str()));
    return constant;
}

namespace {

// Both operands move under the new node, left first; where lends only its location. The type index
// is left for the caller to set.
St_node* binary(Ist::Node_type type, const St_node* where, const char* op, St_node* left, St_node* right)
{
    St_node* node = located(type, where, op ? op : "");
    node->add_child(left);
    node->add_child(right);
    return node;
}

} // namespace

// The operands must be trees without a parent. The result type is named by the caller, since a
// comparison does not have the type of its operands.
St_node* Gl_code_generator::new_relation(const St_node* node, const char* type_name, St_node* left, const char* op,
                                         St_node* right)
{
    St_node* relation = binary(Ist::RELATIONAL_EXPRESSION, node, op, left, right);
    relation->set_user_value(type_index(type_name));
    return relation;
}

St_node* Gl_code_generator::new_equality(const St_node* node, const char* type_name, St_node* left, const char* op,
                                         St_node* right)
{
    St_node* equality = binary(Ist::EQUALITY_EXPRESSION, node, op, left, right);
    equality->set_user_value(type_index(type_name));
    return equality;
}

// Repeats the expression once per target component, so length 3 gives a constructor over three
// copies of it.
St_node* Gl_code_generator::new_widened_expression(const St_node* expression, int source_length, Code source_code,
                                                   int target_length, Code target_code)
{
    (void)source_length;
    (void)source_code;
    Node_vector copies;
    for (int k = 0; k < target_length; ++k)
        if (St_node* copy = transform_node(expression))
            copies.push_back(copy);
    return new_vector(expression, target_code, target_length, copies);
}

// ---------------------------------------------------------------------------------------------
// Type queries

void Gl_code_generator::get_length_and_base(const IType* type, int* length, Code* code)
{
    // Aliases are resolved first, so a named type is treated like the type it stands for.
    const IType* resolved = VSDK::skip_type_alias(type);
    // For a type that is missing or neither vector nor scalar the outputs are left untouched, so
    // callers must preset them. new_matrix presets the length to 0 and takes that value as a sign
    // that nothing was found.
    if (!resolved)
        return;
    if (resolved->is_vector()) {
        const IType* element = VSDK::skip_type_alias(resolved->as_vector()->get_element_type());
        *length = resolved->as_vector()->get_size();
        // An int3 gives length 3 and the integer code; if the element has no atomic type, the
        // caller's preset code stays.
        if (element && element->as_atomic())
            *code = element->as_atomic()->get_code();
    } else if (resolved->is_atomic() && !resolved->is_spectrum() && resolved->as_atomic()) {
        // A spectrum is atomic in the type system but three components in GLSL: it keeps the
        // caller's presets, like the other non-vectors.
        *length = 1;
        *code = resolved->as_atomic()->get_code();
    }
}

// Returns true for matrices only and doubles as the test for one. On false both outputs are zero,
// so a caller need not preset them.
bool Gl_code_generator::get_num_rows_and_cols(const IType* type, int* rows, int* cols)
{
    const IType* resolved = VSDK::skip_type_alias(type);
    const VSDK::IType_matrix* matrix = resolved ? resolved->as_matrix() : nullptr;
    if (!matrix) {
        *rows = 0;
        *cols = 0;
        return false;
    }
    *rows = matrix->get_rows();
    *cols = matrix->get_columns();
    return true;
}

// True for integer vectors only; a plain integer gives false and is covered by is_int_or_vectori.
bool Gl_code_generator::is_vectori(const IType* type)
{
    const IType* resolved = VSDK::skip_type_alias(type);
    if (!resolved || !resolved->is_vector() || !resolved->as_vector())
        return false;
    const IType* element = VSDK::skip_type_alias(resolved->as_vector()->get_element_type());
    return element && element->is_integer();
}

// The resolved type is passed on; resolving it a second time in is_vectori does no harm.
bool Gl_code_generator::is_int_or_vectori(const IType* type)
{
    const IType* resolved = VSDK::skip_type_alias(type);
    return resolved && (resolved->is_integer() || is_vectori(resolved));
}

// True for literals and plain names, which can be repeated in the output without doing any work
// twice. A call, an index or an operator gives false, and so does a null node.
bool Gl_code_generator::is_simple(const St_node* node)
{
    if (!node)
        return false;
    switch (node->get_node_type()) {
    case Ist::INT_LITERAL_DEC:
    case Ist::INT_LITERAL_OCT:
    case Ist::INT_LITERAL_HEX:
    case Ist::SCALAR_LITERAL:
    case Ist::BOOL_LITERAL:
    case Ist::STRING_LITERAL:
    case Ist::ENUM_MEMBER_REFERENCE:
    case Ist::VARIABLE_ID:
    case Ist::STATE_VARIABLE_REFERENCE:
        return true;
    default:
        return false;
    }
}

} // namespace GEN_GL
} // namespace QV
