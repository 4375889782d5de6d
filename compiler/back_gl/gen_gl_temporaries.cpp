// Temporaries: many rewrites use an operand several times (a scalar spread over a vector, a
// vector taken apart by index, the nested conditionals of an integer abs or clamp). Before a
// statement is rewritten its operands are examined; each one a rewrite will repeat, and that
// is not a plain name or literal, is computed once into a local declared just before the
// statement, and every copy of the operand then reads that local.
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

namespace {

// Whether GLSL can hold a value of the type in a local variable initialised once.
bool can_hold(const IType* type)
{
    // An expression whose type is unknown gets no temporary, as the declaration would have no type
    // to name.
    if (!type)
        return false;
    if (type->is_vector() || type->is_matrix() || type->is_struct() || type->is_enum())
        return true;
    if (!type->is_atomic() || !type->as_atomic())
        return false;
    // Of the atomic types only numbers, booleans and spectra qualify. For the others the caller
    // receives an empty name and the operand stays where it is.
    switch (type->as_atomic()->get_code()) {
    case IType_atomic::CODE_BOOL:
    case IType_atomic::CODE_INT:
    case IType_atomic::CODE_HALF:
    case IType_atomic::CODE_FLOAT:
    case IType_atomic::CODE_DOUBLE:
    case IType_atomic::CODE_SPECTRUM:
        return true;
    default:
        return false;
    }
}

// Booleans do not count as numbers here, and an unknown type gives false.
bool is_scalar_number(const IType* type)
{
    return type && (type->is_integer() || type->is_floating());
}

} // namespace

// Finds how many components a call works on. A negative count looks at all arguments, otherwise
// only the first count of them. Scalars give 1, vectors their size and a spectrum 3, and the
// largest wins: a float beside a float3 yields 3. The result is 0 when no argument has such a
// type.
int Gl_code_generator::call_width(const St_node* first, int count) const
{
    int width = 0;
    int k = 0;
    for (const St_node* argument = first; argument && (count < 0 || k < count); argument = argument->get_sibling(), ++k) {
        const IType* type = VSDK::skip_type_alias(get_expression_type(argument));
        if (!type)
            continue;
        // A scalar sets the width only when nothing was found yet, so it never lowers the width of
        // a vector seen before it.
        if (is_scalar_number(type))
            width = width ? width : 1;
        else if (type->is_vector() && type->as_vector())
            width = std::max(width, type->as_vector()->get_size());
        else if (type->is_spectrum() && width <= 2)
            width = 3;
    }
    return width;
}

std::string Gl_code_generator::new_tmp(St_node* block, const St_node* statement, const St_node* expression)
{
    // The type is tested before the expression is transformed, so no tree is built for a value
    // that cannot be held. An empty name means that no temporary was made.
    if (!block || !can_hold(VSDK::skip_type_alias(get_expression_type(expression))))
        return std::string();
    return new_tmp_from(block, statement, transform_node(expression));
}

// Takes ownership of value. On success it becomes the initialiser inside the new declaration; when
// no temporary can be made it is deleted here, so callers must not touch it after the call.
std::string Gl_code_generator::new_tmp_from(St_node* block, const St_node* statement, St_node* value)
{
    const IType* type = VSDK::skip_type_alias(get_expression_type(value));
    if (!block || !value || !can_hold(type)) {
        if (value)
            value->delete_tree();
        return std::string();
    }
    // Names come from a running count, so each declaration made here takes the next number.
    const std::string name = std::to_string(m_temporary_count++);
    St_node* declaration = new St_node(Ist::VARIABLE_DECLARATION, *statement);
    St_node* specifiers = new St_node(Ist::VARIABLE_SPECIFIERS, *statement);
    St_node* type_node = new St_node(Ist::SIMPLE_TYPE, *statement);
    // The declaration names the type behind any alias, since the type was resolved above.
    type_node->set_data(type->get_name(), -1);
    specifiers->add_child(type_node);
    St_node* list = new St_node(Ist::INIT_IDENTIFIER_LIST, *statement);
    St_node* identifier = new St_node(Ist::INIT_IDENTIFIER, *statement);
    identifier->set_data(name.c_str(), -1);
    // The identifier carries the type index as well as the name, so its type can be found from the
    // node itself.
    identifier->set_user_value(type_index(type->get_name()));
    identifier->add_child(value);
    list->add_child(identifier);
    declaration->add_child(specifiers);
    declaration->add_child(list);
    // Declarations enter the block in the order of the calls. An operand inside another must
    // therefore get its temporary first, or the outer initialiser would stand before the local it
    // reads.
    append_to_block(block, declaration);
    return name;
}

// The entry is keyed by the node and not by its text, so two equal expressions at different places
// get a local each. No earlier entry is looked up: a second call for the same node would declare
// another local and replace the first name, so each operand should be offered once.
void Gl_code_generator::give_temporary(St_node* block, const St_node* statement, const St_node* expression)
{
    if (!expression || is_simple(expression))
        return;
    const std::string name = new_tmp(block, statement, expression);
    if (!name.empty())
        m_temporaries[expression] = name;
}

// Handles the operands below a node. The cases that give a temporary to an operand call this
// first, so that the innermost values are declared before the values built from them.
void Gl_code_generator::examine_children(St_node* block, const St_node* statement, const St_node* node)
{
    for (const St_node* child = node->get_first_child(); child; child = child->get_sibling())
        introduce_temporaries(block, statement, child);
}

// Handles m[i] on a matrix, which reads one element from each GLSL column. Anything that is not an
// indexed matrix is left alone.
void Gl_code_generator::temporaries_for_matrix_row(St_node* block, const St_node* statement, const St_node* node)
{
    const St_node* matrix = node->get_child(0);
    const St_node* index = node->get_child(1);
    const IType* type = VSDK::skip_type_alias(get_expression_type(matrix));
    int rows = 0, columns = 0;
    if (!index || !get_num_rows_and_cols(type, &rows, &columns))
        return;
    // The matrix and the index are read once per column, so m[i + 1] with four columns would
    // compute i + 1 four times. Both must have their temporaries before the row is transformed
    // below, or the row would be built from the full expressions.
    give_temporary(block, statement, matrix);
    give_temporary(block, statement, index);
    // Row i of the Korvid matrix, gathered from the GLSL columns, is read from a temporary.
    St_node* row = transform_node(node);
    const std::string name = new_tmp_from(block, statement, row);
    // Recorded only after the row was built and stored; from here on the index expression as a
    // whole stands for the local.
    if (!name.empty())
        m_temporaries[node] = name;
}

// Picks the arguments by function name and operand types. A function not listed gets no temporary
// here, though its arguments have been examined already. These choices have to agree with the
// rewrites: an operand that a rewrite repeats but that is missed here would be evaluated several
// times.
void Gl_code_generator::temporaries_for_call(St_node* block, const St_node* statement, const St_node* call)
{
    const St_node* arguments = call->get_child(Ist::CALL_ARGUMENTS);
    const char* name_text = node_text(call);
    if (!arguments || !name_text)
        return;
    const std::string_view name = name_text;
    const St_node* x = arguments->get_child(0);
    const St_node* y = arguments->get_child(1);
    auto type_of = [this](const St_node* argument) { return VSDK::skip_type_alias(get_expression_type(argument)); };
    auto give = [&](const St_node* argument) { give_temporary(block, statement, argument); };
    const IType* tx = type_of(x);
    const IType* ty = type_of(y);
    if (name == "abs" || name == "sign") {
        // Only the integer forms are rewritten as conditionals. A floating operand goes to the
        // GLSL function, which reads it once.
        if (is_int_or_vectori(tx))
            give(x);
    } else if (name == "all" || name == "any") {
        int length = 0;
        // The start value is no number, so when the type yields no base code the test below is
        // false.
        Code code = IType_atomic::CODE_VOID;
        get_length_and_base(tx, &length, &code);
        // GLSL's all and any accept only boolean vectors, so a numeric vector or a spectrum has to
        // be tested one component at a time. A boolean vector needs no temporary.
        const bool numeric_vector = tx && tx->is_vector() &&
                                    (code == IType_atomic::CODE_INT || code == IType_atomic::CODE_HALF ||
                                     code == IType_atomic::CODE_FLOAT || code == IType_atomic::CODE_DOUBLE);
        if (numeric_vector || (tx && tx->is_spectrum()))
            give(x);
    } else if (name == "clamp") {
        // Integer arguments are given in any case, floating ones only when some argument is wider
        // than a scalar. In clamp(v, 0.0, x + 1.0) with a three-component v the width is 3: x +
        // 1.0 gets a local, while v and 0.0 are a name and a literal and are passed over.
        const int width = call_width(x, -1);
        for (const St_node* argument = x; argument; argument = argument->get_sibling()) {
            const IType* type = type_of(argument);
            if (is_int_or_vectori(type) || (width > 1 && type && type->is_floating()))
                give(argument);
        }
    } else if (name == "dot") {
        // GLSL's dot takes only floating operands, so an integer product is spelled out and reads
        // each vector once per component.
        if (is_vectori(tx)) {
            give(x);
            give(y);
        }
    } else if (name == "min" || name == "max") {
        // The two operands are judged separately, so a floating one beside an integer one is left
        // alone.
        if (is_int_or_vectori(tx))
            give(x);
        if (is_int_or_vectori(ty))
            give(y);
    } else if (name == "pow") {
        // Only the first two arguments set the width. A scalar next to a vector is repeated to
        // fill it, and an integer vector is taken apart for conversion. With two scalars the width
        // is 1 and nothing is given.
        const int width = call_width(x, 2);
        auto needs = [&](const IType* type) {
            return (is_scalar_number(type) && width > 1) || is_vectori(type);
        };
        if (needs(tx))
            give(x);
        if (needs(ty))
            give(y);
    } else if (name == "saturate") {
        if (tx && tx->is_floating())
            give(x);
    } else if (name == "fmod" || name == "lerp" || name == "smoothstep" || name == "step" || name == "cross" ||
               name == "distance" || name == "faceforward") {
        // Only scalars are given, because they are spread to the width of the others. In lerp(v1,
        // v2, a * b) on three-component vectors a * b gets a local. If all arguments are scalars
        // the width is 1 and the call needs nothing.
        if (call_width(x, -1) > 1)
            for (const St_node* argument = x; argument; argument = argument->get_sibling())
                if (is_scalar_number(type_of(argument)))
                    give(argument);
    }
}

// Walks a statement's expressions before the rewrite. Each node kind first examines its operands
// and then decides which of them its own rewrite will read more than once. Children of unknown
// kind are still searched, so a repeated operand deeper down is found.
void Gl_code_generator::introduce_temporaries(St_node* block, const St_node* statement, const St_node* node)
{
    if (!node)
        return;
    if (m_examine_depth >= MAX_REWRITE_DEPTH)
        return; // the rewrite reports the depth and copies such a subtree unchanged
    ++m_examine_depth;
    // Lowers the depth again on each way out, as the switch below returns from many places.
    struct Leave {
        int& depth;
        ~Leave() { --depth; }
    } leave{m_examine_depth};

    // The first two children are the operands of a binary node. Either may be null on a leaf, so
    // each case tests for what it needs.
    const St_node* left = node->get_child(0);
    const St_node* right = left ? left->get_sibling() : nullptr;
    auto resolved = [this](const St_node* operand) { return VSDK::skip_type_alias(get_expression_type(operand)); };
    auto is_vector = [](const IType* type) { return type && type->is_vector(); };

    switch (node->get_node_type()) {
    case Ist::BLOCK:
        return; // a nested block gets its temporaries when it is rewritten itself
    case Ist::CONDITIONAL_STATEMENT:
    case Ist::SWITCH_STATEMENT:
        // Only the condition or the switch value is evaluated ahead of the statement. The branches
        // may not run at all, and their values must not be computed early.
        introduce_temporaries(block, statement, left);
        return;
    case Ist::FOR_LOOP:
        // The initialiser runs once, before the loop; the condition and the iterator run on
        // every pass, so a value computed once before the loop would go stale: their operands
        // are repeated instead.
        introduce_temporaries(block, statement, left);
        return;
    // A while or do-while condition is tested again on each pass, so no operand of it may be
    // computed ahead of the loop.
    case Ist::WHILE_LOOP:
    case Ist::DO_WHILE_LOOP:
    case Ist::FOREACH_LOOP:
        return;
    case Ist::ASSIGNMENT_EXPRESSION: {
        if (!left || !right)
            return;
        // Only the right side is examined. The left side names the place to be written; a local in
        // its stead would receive the value and the variable would stay unchanged.
        introduce_temporaries(block, statement, right);
        const IType* left_type = get_expression_type(left);
        const IType* right_type = get_expression_type(right);
        const IType* l = VSDK::skip_type_alias(left_type);
        const IType* r = VSDK::skip_type_alias(right_type);
        if (left->get_node_type() == Ist::INDEX_EXPRESSION) {
            int rows = 0, columns = 0;
            // Writing a matrix row m[i] = v touches one element in each GLSL column, so the index
            // and the value are read once per column. The matrix itself is the target and gets no
            // temporary.
            if (get_num_rows_and_cols(resolved(left->get_child(0)), &rows, &columns)) {
                give_temporary(block, statement, left->get_child(1));
                give_temporary(block, statement, right);
                return;
            }
        }
        if (!l || !r)
            return;
        // Colour is asked of the type as written and everything else of the type behind the alias,
        // so a colour can be told apart from an ordinary vector.
        const bool left_colour = left_type->is_color();
        const bool right_colour = right_type->is_color();
        const bool left_vector = l->is_vector() && !left_colour;
        const bool right_vector = r->is_vector() && !right_colour;
        int left_length = 0, right_length = 0;
        Code left_code = IType_atomic::CODE_FLOAT, right_code = IType_atomic::CODE_FLOAT;
        get_length_and_base(l, &left_length, &left_code);
        get_length_and_base(r, &right_length, &right_code);
        // Only a plain number is spread over a vector (a matrix or structure is no scalar).
        const bool right_scalar = r->is_atomic() && !r->is_spectrum() && (r->is_integer() || r->is_floating() || r->is_boolean());
        const bool left_float = left_code == IType_atomic::CODE_FLOAT || left_code == IType_atomic::CODE_HALF ||
                                left_code == IType_atomic::CODE_DOUBLE;
        const bool right_float = right_code == IType_atomic::CODE_FLOAT || right_code == IType_atomic::CODE_HALF ||
                                 right_code == IType_atomic::CODE_DOUBLE;
        // The right side is repeated when a number is spread over a vector or colour, or when
        // integer and floating components have to be converted one by one. With a three-component
        // v, v = a + b reads the sum three times. Vectors of the same component kind are assigned
        // whole and need nothing.
        if ((left_vector || left_colour) && right_scalar)
            give_temporary(block, statement, right);
        else if (left_vector && right_vector &&
                 ((left_float && right_code == IType_atomic::CODE_INT) ||
                  (left_code == IType_atomic::CODE_INT && right_float)))
            give_temporary(block, statement, right);
        else if (left_colour && right_vector && right_code == IType_atomic::CODE_INT)
            give_temporary(block, statement, right);
        else if (left_vector && right_colour && left_code == IType_atomic::CODE_INT)
            give_temporary(block, statement, right);
        return;
    }
    case Ist::OR_EXPRESSION:
    case Ist::AND_EXPRESSION:
    case Ist::EQUALITY_EXPRESSION:
    case Ist::RELATIONAL_EXPRESSION: {
        examine_children(block, statement, node);
        const char* op = node_text(node);
        static const char* const spread[] = {"<", "<=", "==", "!=", ">=", ">", "&&", "||"};
        // Operators outside the list get no temporaries of their own, although their operands were
        // examined above.
        const bool listed = op && std::any_of(std::begin(spread), std::end(spread),
                                              [op](const char* s) { return std::strcmp(s, op) == 0; });
        // One vector operand is enough: the other is then read once per component too, so both are
        // offered. With two scalars the operator is printed once and nothing is repeated.
        if (listed && (is_vector(resolved(left)) || is_vector(resolved(right)))) {
            give_temporary(block, statement, left);
            give_temporary(block, statement, right);
        }
        return;
    }
    case Ist::XOR_EXPRESSION: {
        examine_children(block, statement, node);
        // Keeps a colour as it is and resolves other types, so that the test below can leave
        // colours out and treat only true vectors as such.
        auto colour_or_resolved = [this](const St_node* operand) {
            const IType* type = get_expression_type(operand);
            return type && type->is_color() ? type : VSDK::skip_type_alias(type);
        };
        const IType* a = colour_or_resolved(left);
        const IType* b = colour_or_resolved(right);
        if ((a && !a->is_color() && a->is_vector()) || (b && !b->is_color() && b->is_vector())) {
            give_temporary(block, statement, left);
            give_temporary(block, statement, right);
        }
        return;
    }
    case Ist::ADDITIVE_EXPRESSION:
        examine_children(block, statement, node);
        // Both operands are offered as soon as one is a vector, since a scalar beside it is spread
        // over its components. Plain names and literals drop out in give_temporary.
        if (is_vector(resolved(left)) || is_vector(resolved(right))) {
            give_temporary(block, statement, left);
            give_temporary(block, statement, right);
        }
        return;
    case Ist::MULTIPLICATIVE_EXPRESSION: {
        examine_children(block, statement, node);
        const IType* a = resolved(left);
        const IType* b = resolved(right);
        const bool a_matrix = a && a->is_matrix();
        const bool b_matrix = b && b->is_matrix();
        // Without a matrix the product follows the same rule as a sum. With one, the shapes
        // decide, and the cases below offer operands only for the forms that are spelled out by
        // element.
        if (!a_matrix && !b_matrix) {
            if (is_vector(a) || is_vector(b)) {
                give_temporary(block, statement, left);
                give_temporary(block, statement, right);
            }
            return;
        }
        // A product with an identity matrix prints as its other operand, which was examined
        // above; examining it again would compute its temporaries twice.
        if (optimize_identity_multiply(get_expression_type(left), const_cast<St_node*>(left),
                                       get_expression_type(right), const_cast<St_node*>(right)))
            return;
        const IType* a_type = get_expression_type(left);
        const IType* b_type = get_expression_type(right);
        int rows = 0, columns = 0;
        if (a_matrix && b_matrix) {
            // A product of other shapes reads every element of both operands several times.
            int b_rows = 0, b_columns = 0;
            get_num_rows_and_cols(a, &rows, &columns);
            get_num_rows_and_cols(b, &b_rows, &b_columns);
            // Two square matrices of equal size are multiplied by GLSL directly, such as 3 by 3
            // with 3 by 3. For 2 by 3 with 3 by 2 the first test already fails and both operands
            // are given.
            if (!(rows == columns && b_rows == b_columns && rows == b_rows)) {
                give_temporary(block, statement, left);
                give_temporary(block, statement, right);
            }
            return;
        }
        if (a_matrix && is_vector(b) && !(b_type && b_type->is_color())) {
            get_num_rows_and_cols(a, &rows, &columns);
            // The vector is given when its size differs from the larger matrix dimension. A matrix
            // with dimensions 4 and 3 and a three-component vector gives 3 against 4, so the
            // vector gets a local; a 4 by 4 matrix with four components does not. The mirrored
            // case below follows the same rule for the left operand.
            if (b->as_vector()->get_size() != std::max(rows, columns))
                give_temporary(block, statement, right);
        } else if (is_vector(a) && !(a_type && a_type->is_color()) && b_matrix) {
            get_num_rows_and_cols(b, &rows, &columns);
            if (a->as_vector()->get_size() != std::max(rows, columns))
                give_temporary(block, statement, left);
        }
        return;
    }
    case Ist::SELECTION_EXPRESSION: {
        examine_children(block, statement, node);
        const IType* object = resolved(left);
        // GLSL has no swizzle on a scalar, so a member such as xxx on a float is written by
        // repeating the value: (a + b).xxx would compute the sum three times. Vector operands keep
        // their GLSL swizzle.
        if (right && right->get_node_type() == Ist::MEMBER_VARIABLE_ID && object &&
            (object->is_boolean() || object->is_integer() || object->is_floating()))
            give_temporary(block, statement, left);
        return;
    }
    case Ist::INDEX_EXPRESSION: {
        int rows = 0, columns = 0;
        // An element m[i][j] is read directly from its GLSL column: no row is gathered.
        if (left && left->get_node_type() == Ist::INDEX_EXPRESSION &&
            get_num_rows_and_cols(resolved(left->get_child(0)), &rows, &columns)) {
            // Examines the matrix and the row index of the inner expression and then the column
            // index, but never the inner expression as a whole, which would gather the row after
            // all.
            examine_children(block, statement, left);
            introduce_temporaries(block, statement, right);
            return;
        }
        // Operands first, so a value the index or the object repeats is computed once too.
        examine_children(block, statement, node);
        if (get_num_rows_and_cols(resolved(left), &rows, &columns))
            temporaries_for_matrix_row(block, statement, node);
        return;
    }
    case Ist::FUNCTION_CALL:
        if (node->get_child(Ist::CALL_ARGUMENTS)) {
            examine_children(block, statement, node->get_child(Ist::CALL_ARGUMENTS));
            // Has to follow the examination of the arguments, so that a local made for an argument
            // can read the locals of its own operands.
            temporaries_for_call(block, statement, node);
        }
        return;
    case Ist::CONSTRUCTOR_CALL: {
        const St_node* arguments = node->get_child(Ist::CALL_ARGUMENTS);
        if (!arguments)
            return;
        examine_children(block, statement, arguments);
        // The type name is built as a new array, which this pointer frees on return.
        std::unique_ptr<char[]> name(node->get_first_child() ? node->get_first_child()->build_type_name() : nullptr);
        // Only built-in types are looked up. A user-defined type, a missing name or a missing
        // module gives null, and then the arguments get no temporaries beyond those inside them.
        const IType* type = name && SYNTAX_TREE::mod_syntax_tree
                                ? SYNTAX_TREE::mod_syntax_tree->lookup_builtin_type(name.get())
                                : nullptr;
        // A matrix constructor distributes its arguments over GLSL columns, so a single argument
        // can be read for several elements. Each is offered, whatever its type, and new_tmp turns
        // down those that cannot be held.
        if (type && type->is_matrix())
            for (const St_node* argument = arguments->get_first_child(); argument; argument = argument->get_sibling())
                give_temporary(block, statement, argument);
        return;
    }
    default:
        // Other nodes repeat nothing themselves, but an expression below them may.
        examine_children(block, statement, node);
        return;
    }
}

} // namespace GEN_GL
} // namespace QV
