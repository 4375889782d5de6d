// Expressions of the rewritten tree as GLSL text. There is no precedence table: every compound
// operand is parenthesised, and the integer/floating conversions GLSL refuses to make on its
// own are written out.
#include "compiler/back_gl/gen_gl_gen.h"
#include "compiler/back_gl/gen_gl_print.h"
#include "compiler/back_gl/gl_uniform_names.h"

#include "compiler/syntax_tree/syntax_tree_lists.h"
#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/vsdk/itype.h"

#include <cstring>
#include <string>

namespace QV {
namespace GEN_GL {

using SYNTAX_TREE::St_node;
// generate_expression is a recursive switch over the node kind that prints literals and simple
// operators itself and sends assignments, selections, variables and calls to helpers, which come
// back to it for their operands. The choice between GLSL forms rests on the operand types,
// compared after resolved has stripped their aliases. The caller asks for parentheses, and bare
// decides whether the node kind needs them. Output is appended as the tree is walked, so the
// opening of a cast must be printed before its operand and the closing after it. The nesting depth
// is a member shared by the whole recursion.
typedef VSDK::ISyntax_tree Node;

// Null comes back as null, so a caller has to test the result before using it. An alias that
// yields no alias interface is returned as it is.
const VSDK::IType* resolved(const VSDK::IType* type)
{
    // Alias chains are short, but a cycle must not hang the printer.
    for (int hops = 0; type && type->is_alias() && hops < 64; ++hops) {
        const VSDK::IType_alias* alias = type->as_alias();
        if (!alias)
            break;
        type = alias->get_aliased_type();
    }
    return type;
}

bool is_floating_type(const VSDK::IType* type)
{
    type = resolved(type);
    return type && type->is_floating();
}

// An enum does not count as an integer here, so an enum operand beside a float is printed without
// a conversion.
bool is_integer_type(const VSDK::IType* type)
{
    type = resolved(type);
    return type && type->is_integer() && !type->is_enum();
}

// Returns 0 for null and for whatever is no vector; generate_integer_remainder reads that 0 as a
// scalar.
int vector_size(const VSDK::IType* type)
{
    type = resolved(type);
    const VSDK::IType_vector* vector = type ? type->as_vector() : nullptr;
    return vector ? vector->get_size() : 0;
}

// Both outputs are written even when the type is no matrix, where they become 0, so the pointers
// must not be null.
bool matrix_shape(const VSDK::IType* type, int* rows, int* columns)
{
    type = resolved(type);
    const VSDK::IType_matrix* matrix = type ? type->as_matrix() : nullptr;
    *rows = matrix ? matrix->get_rows() : 0;
    *columns = matrix ? matrix->get_columns() : 0;
    return matrix != nullptr;
}

const St_node* call_arguments(const St_node* node)
{
    return node ? node->get_child(Node::CALL_ARGUMENTS) : nullptr;
}

namespace {

// Lists the kinds whose text already holds together as one operand. In a product, a name or a call
// stays as it is while a sum is wrapped, giving a * (b + c).
bool bare(Node::Node_type type)
{
    switch (type) {
    case Node::IDENTIFIER:
    case Node::SELECTION_EXPRESSION:
    case Node::INDEX_EXPRESSION:
    case Node::FUNCTION_CALL:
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
        return true;
    default:
        return false;
    }
}

// The returned text ends with an open parenthesis, so the caller must add the comma and the
// closing one. Null means the operator has no component-wise function, as with &&, and the caller
// falls back to the infix form.
const char* vector_relation(const std::string& op)
{
    if (op == "<")
        return "lessThan(";
    if (op == "<=")
        return "lessThanEqual(";
    if (op == "==")
        return "equal(";
    if (op == "!=")
        return "notEqual(";
    if (op == ">=")
        return "greaterThanEqual(";
    if (op == ">")
        return "greaterThan(";
    return nullptr;
}

// An int or a vector of ints.
bool has_integer_elements(const VSDK::IType* type)
{
    type = resolved(type);
    const VSDK::IType_vector* vector = type ? type->as_vector() : nullptr;
    return vector ? is_integer_type(vector->get_element_type()) : is_integer_type(type);
}

const SYNTAX_TREE::Declaration* declaration_of(const St_node* node)
{
    return node ? node->get_declaration() : nullptr;
}

} // namespace

// Arguments are requested with parentheses, so a sum in the list appears as (a + b). A null or
// empty list prints nothing.
void Gl_code_generator::generate_expression_list(const St_node* list)
{
    bool first = true;
    for (const St_node* child = list ? list->get_first_child() : nullptr; child; child = child->get_sibling()) {
        if (!first)
            print_code(",");
        first = false;
        generate_expression(child, true);
    }
}

// Prints one node with its whole subtree. A null node prints nothing and counts as success, which
// lets callers pass optional children unchecked. The result can become false only through
// generate_state_func_call for this very node; the results of nested operands are not passed up.
// The parenthesize flag is a request that bare kinds ignore.
bool Gl_code_generator::generate_expression(const St_node* node, bool parenthesize)
{
    if (!node)
        return true;
    // The analysis refuses trees nested deeper than this, so only a broken tree gets here.
    if (m_expression_depth >= max_print_depth) {
        log_error(10, "Expression nested too deeply to translate at %s:%d", node->get_file() ? node->get_file() : "",
                  node->get_line());
        return true;
    }
    // The destructor lowers the depth again however the function is left, so sibling operands
    // start from the same depth and only real nesting counts towards the limit.
    struct Depth {
        int& depth;
        explicit Depth(int& d) : depth(d) { ++depth; }
        ~Depth() { --depth; }
    } guard(m_expression_depth);

    const Node::Node_type type = node->get_node_type();
    const bool parens = parenthesize && !bare(type) && type != Node::FUNCTION_CALL &&
                        type != Node::CONSTRUCTOR_CALL;
    if (parens)
        print_code("(");
    bool result = true;
    // The first two children serve as the operands of the binary kinds; for a unary node right is
    // null. The node's own text supplies the operator or the literal.
    const St_node* left = node->get_first_child();
    const St_node* right = left ? left->get_sibling() : nullptr;
    const std::string op = text_of(node);
    switch (type) {
    case Node::INT_LITERAL_DEC:
    case Node::INT_LITERAL_OCT:
    case Node::INT_LITERAL_HEX:
    case Node::SCALAR_LITERAL:
    case Node::HALF_LITERAL:
    case Node::DOUBLE_LITERAL:
    case Node::BOOL_LITERAL:
        print_code("%s", op.c_str());
        break;
    case Node::STRING_LITERAL:
        // A string node that carries no text at all is printed as 0 instead of being mapped.
        print_code("%s", SYNTAX_TREE::node_text(node) ? map_string_literal(op).c_str() : "0");
        break;
    // GLSL has no enums, so the member is replaced by its number. The name is looked up twice:
    // first for the enum type that owns it, then inside that type for the value. An unknown name
    // is logged and still printed, which keeps the surrounding text complete.
    case Node::ENUM_MEMBER_REFERENCE: {
        int value = 0;
        SYNTAX_TREE::Enum_type* found = m_cu ? m_cu->get_enum_value_list().lookup(op.c_str()) : nullptr;
        if (found && found->lookup(op.c_str(), &value)) {
            print_code("%d", value);
        } else {
            log_error(1, "Unknown enum member: %s", op.c_str());
            print_code("%s", remap_variable_id("kvd_" + op).c_str());
        }
        break;
    }
    case Node::VARIABLE_ID:
        generate_variable(node);
        break;
    case Node::STATE_VARIABLE_REFERENCE: {
        const int id = node->get_int_value();
        // These two are read as members of the state structure; the other state variables are
        // printed by their remapped name alone.
        if (id == SV_REFRACTED_IOR || id == SV_INCIDENT_IOR)
            print_code("state.%s", remap_state_variable(id).c_str());
        else
            print_code("%s", remap_state_variable(id).c_str());
        break;
    }
    case Node::STATE_FUNCTION_REFERENCE:
        result = generate_state_func_call(node->get_int_value(), call_arguments(node));
        break;
    case Node::ASSIGNMENT_EXPRESSION:
        generate_assignment(left, right, op);
        break;
    case Node::CONDITIONAL_EXPRESSION: {
        const St_node* when_true = right;
        const St_node* when_false = when_true ? when_true->get_sibling() : nullptr;
        const VSDK::IType* whole = expression_type(node);
        const VSDK::IType* first = expression_type(when_true);
        // The cast is chosen by comparing the whole expression with its first branch and then
        // wraps both branches. With condition c, the values 1 and 0.5 and a floating whole, the
        // text is c ? float(1) : float(0.5).
        const char* cast = nullptr;
        if (is_floating_type(whole) && is_integer_type(first))
            cast = "float";
        else if (is_integer_type(whole) && is_floating_type(first))
            cast = "int";
        generate_expression(left, true);
        print_code(" ? ");
        for (const St_node* branch : {when_true, when_false}) {
            if (branch == when_false)
                print_code(" : ");
            if (cast)
                print_code("%s(", cast);
            generate_expression(branch, true);
            if (cast)
                print_code(")");
        }
        break;
    }
    case Node::OR_EXPRESSION:
    case Node::AND_EXPRESSION:
    case Node::EQUALITY_EXPRESSION:
    case Node::RELATIONAL_EXPRESSION: {
        const VSDK::IType* lt = resolved(expression_type(left));
        const VSDK::IType* rt = resolved(expression_type(right));
        // GLSL orders only scalars with < and its relatives, and == on vectors yields a single
        // bool. The component-wise result therefore needs functions, such as lessThan(a,b) for a <
        // b.
        const char* vector_form = vector_relation(op);
        if (lt && rt && lt->is_vector() && rt->is_vector() && vector_form) {
            print_code("%s", vector_form);
            generate_expression(left, true);
            print_code(",");
            generate_expression(right, true);
            print_code(")");
        } else if (lt && rt && lt->is_texture() && rt->is_texture() && (op == "==" || op == "!=")) {
            // GLSL cannot compare samplers, so the answer is settled while printing: two
            // references are equal when they share a declaration. One declaration with == gives
            // true and with != gives false; two different ones give the reverse. A missing
            // declaration counts as different.
            const bool same = declaration_of(left) && declaration_of(left) == declaration_of(right);
            print_code("%s", (same == (op == "==")) ? "true" : "false");
        } else {
            generate_binary(left, right, op, false);
        }
        break;
    }
    case Node::XOR_EXPRESSION:
        generate_expression(left, true);
        print_code(" != ");
        generate_expression(right, true);
        break;
    case Node::ADDITIVE_EXPRESSION:
        generate_binary(left, right, op, false);
        break;
    case Node::MULTIPLICATIVE_EXPRESSION: {
        const VSDK::IType* lt = expression_type(left);
        const VSDK::IType* rt = expression_type(right);
        int rows = 0, columns = 0;
        // Only the presence of a matrix matters here; the second call overwrites the numbers of
        // the first, and they are not read afterwards.
        if (matrix_shape(lt, &rows, &columns) || matrix_shape(rt, &rows, &columns)) {
            // optimize_identity_multiply returns the other factor when a matrix factor is one of
            // the two transforms between internal and camera space, and null when both must be
            // printed. It changes neither node, which is what makes the const_cast acceptable.
            if (const St_node* only = optimize_identity_multiply(lt, const_cast<St_node*>(left), rt,
                                                                  const_cast<St_node*>(right))) {
                generate_expression(only, true);
            } else {
                generate_expression(left, true);
                print_code(" * ");
                generate_expression(right, true);
            }
        } else if (op == "%" && has_integer_elements(lt) && has_integer_elements(rt)) {
            generate_integer_remainder(left, right, false);
        } else {
            generate_binary(left, right, op, false);
        }
        break;
    }
    case Node::UNARY_EXPRESSION: {
        const VSDK::IType* operand = resolved(expression_type(left));
        // The ! operator of GLSL takes a single bool, so a vector is negated component by
        // component with not().
        if (op == "!" && operand && operand->is_vector() && !operand->is_color() && !operand->is_color3()) {
            print_code("not(");
            generate_expression(left, true);
            print_code(")");
        } else {
            // A nested unary operand is wrapped in parentheses, so a double minus comes out as -
            // (- x) and not as the decrement operator.
            print_code("%s ", op.c_str());
            generate_expression(left, true);
        }
        break;
    }
    case Node::SELECTION_EXPRESSION:
        generate_selection(left, right);
        break;
    case Node::FUNCTION_CALL:
        generate_function_call(node);
        break;
    case Node::CONSTRUCTOR_CALL:
        generate_constructor_call(node);
        break;
    default:
        print_shared_expression(node);
        break;
    }
    if (parens)
        print_code(")");
    return result;
}

// Converts the integer side when the other side is floating: n * x with an integer n becomes
// float(n) * x. With fixed_times set, the operator in op is ignored and * is printed.
void Gl_code_generator::generate_binary(const St_node* left, const St_node* right, const std::string& op,
                                        bool fixed_times)
{
    const VSDK::IType* lt = expression_type(left);
    const VSDK::IType* rt = expression_type(right);
    const char* text = fixed_times ? "*" : op.c_str();
    if (is_integer_type(lt) && is_floating_type(rt)) {
        print_code("float(");
        generate_expression(left, true);
        print_code(") %s ", text);
        generate_expression(right, true);
    } else if (is_floating_type(lt) && is_integer_type(rt)) {
        generate_expression(left, true);
        print_code(" %s float(", text);
        generate_expression(right, true);
        print_code(")");
    } else {
        generate_expression(left, true);
        print_code(" %s ", text);
        generate_expression(right, true);
    }
}

void Gl_code_generator::generate_variable(const St_node* node)
{
    const std::string name = text_of(node);
    // The names of limits are replaced only when no declaration is attached, so a user variable
    // called INT_MAX is still printed as a variable.
    if (!node->get_declaration()) {
        if (name == "INT_MIN") {
            // -2147483648 is no literal in GLSL: the minus applies to a number out of range.
            print_code("(%d - 1)", -2147483647);
            return;
        }
        if (name == "INT_MAX") {
            print_code("2147483647");
            return;
        }
        if (name == "FLOAT_MAX" || name == "DOUBLE_MAX" || name == "HALF_MAX") {
            // The format writes the largest single-precision value as plain digits with a decimal
            // point, which GLSL reads as a floating literal. The double and half names share this
            // number.
            print_code("%f", 3.4028234663852886e38);
            return;
        }
        if (name == "FLOAT_MIN" || name == "DOUBLE_MIN" || name == "HALF_MIN") {
            // Nine significant digits read back as the same single-precision value.
            print_code("1.17549435e-38");
            return;
        }
    }
    const VSDK::IType* type = resolved(expression_type(node));
    // A sampler is printed as the first argument of its constructor call, its texture. When no
    // such call is found, as for a parameter, the name itself is printed below.
    if (type && type->is_texture_sampler()) {
        const St_node* a0 = nullptr;
        const St_node* a1 = nullptr;
        const St_node* a2 = nullptr;
        if (inline_texture_sampler_reference(node, &a0, &a1, &a2)) {
            generate_expression(a0, false);
            return;
        }
    }
    append_collapsed(m_code, "kvd_", name.c_str());
}

// Builds the helper call that stands for % or, with assign set, for %=, where the target is the
// first argument. A three-component v and a scalar n give integer_remainder(v,ivec3(n)). The
// operands need no parentheses since the comma separates them.
void Gl_code_generator::generate_integer_remainder(const St_node* left, const St_node* right, bool assign)
{
    // A scalar beside a vector is spread over it, since the helpers take equal types.
    const int left_size = vector_size(expression_type(left));
    const int right_size = vector_size(expression_type(right));
    print_code("%s(", assign ? "integer_remainder_assign" : "integer_remainder");
    if (left_size == 0 && right_size > 0)
        print_code("ivec%d(", right_size);
    generate_expression(left, false);
    if (left_size == 0 && right_size > 0)
        print_code(")");
    print_code(",");
    if (right_size == 0 && left_size > 0)
        print_code("ivec%d(", left_size);
    generate_expression(right, false);
    if (right_size == 0 && left_size > 0)
        print_code(")");
    print_code(")");
}

// The branches run from special to general: remainder, matrix row, the conversions, then the plain
// form. The first match wins, so a matrix row must be caught before the type tests, which would
// print it as an ordinary indexed target.
void Gl_code_generator::generate_assignment(const St_node* target, const St_node* value, const std::string& op)
{
    const VSDK::IType* lt = resolved(expression_type(target));
    const VSDK::IType* rt = resolved(expression_type(value));
    if (op == "%=" && has_integer_elements(lt) && has_integer_elements(rt)) {
        generate_integer_remainder(target, value, true);
        return;
    }
    int rows = 0, columns = 0;
    const St_node* matrix = target && target->get_node_type() == Node::INDEX_EXPRESSION ? target->get_first_child()
                                                                                         : nullptr;
    // GLSL indexes a matrix by column first, so a row cannot be assigned as one value. With three
    // columns, m[r] = v becomes (m[0][r] = v[0],m[1][r] = v[1],m[2][r] = v[2]). The outer
    // parentheses keep the comma sequence together as one expression.
    if (matrix && matrix_shape(expression_type(matrix), &rows, &columns)) {
        // One Korvid row is one component of every GLSL column.
        const St_node* row = matrix->get_sibling();
        print_code("(");
        for (int i = 0; i < columns; ++i) {
            if (i)
                print_code(",");
            generate_expression(matrix, true);
            print_code("[%d][", i);
            generate_expression(row, true);
            print_code("] %s ", op.c_str());
            generate_expression(value, true);
            print_code("[%d]", i);
        }
        print_code(")");
    } else if (is_floating_type(lt) && is_integer_type(rt)) {
        // Only the right side is converted and the operator is kept: x += n becomes x += float(n).
        generate_expression(target, true);
        print_code(" %s float(", op.c_str());
        generate_expression(value, false);
        print_code(")");
    } else if (is_integer_type(lt) && is_floating_type(rt)) {
        generate_expression(target, true);
        print_code(" %s int(", op.c_str());
        generate_expression(value, false);
        print_code(")");
    } else if (lt && rt && lt->is_vector() && rt->is_atomic()) {
        generate_expression(target, true);
        print_code(" %s ", op.c_str());
        // The three components of a spectrum leave the fourth open, and it is set to 1.0. Any
        // other atomic value is spread by the vector's constructor below.
        if (vector_size(lt) == 4 && rt->is_spectrum()) {
            print_code("vec4(");
            generate_expression(value, false);
            print_code(",1.0)");
        } else {
            print_code("%s(", remap_type(lt->get_name()).c_str());
            generate_expression(value, false);
            print_code(")");
        }
    } else if (lt && rt && lt->is_spectrum() && vector_size(rt) == 4) {
        // The opposite case drops the fourth component. The parentheses make .xyz apply to the
        // whole value and not just to its last operand.
        generate_expression(target, true);
        print_code(" %s (", op.c_str());
        generate_expression(value, false);
        print_code(").xyz");
    } else {
        generate_expression(target, true);
        print_code(" %s ", op.c_str());
        generate_expression(value, false);
    }
    // Origin and position are tied together, so writing either one appends a call that updates the
    // state. The text then holds two statements, and such an assignment may only be printed where
    // a statement can end.
    if (target && target->get_node_type() == Node::STATE_VARIABLE_REFERENCE &&
        (target->get_int_value() == SV_POSITION || target->get_int_value() == SV_ORIGIN))
        print_code("; %s(state)", "_update_state_origin_or_position");
}

// Covers data members and passes the remaining selections to generate_method_selection. For a
// constructor call the type is taken from the constructed type instead of the expression type. A
// null member prints nothing.
void Gl_code_generator::generate_selection(const St_node* object, const St_node* member)
{
    const VSDK::IType* declared =
        object && object->get_node_type() == Node::CONSTRUCTOR_CALL ? constructed_type(object) : expression_type(object);
    const VSDK::IType* type = resolved(declared);
    const std::string name = text_of(member);
    if (!member)
        return;
    if (member->get_node_type() == Node::MEMBER_VARIABLE_ID) {
        if (type && type->is_array() && name == "count") {
            // The count is a constant taken from the recorded inputs. An array recorded with size
            // 0 prints 0 here although generate_variable_decl gives it one element, so a loop
            // running up to count never reaches that filler.
            const Gl_inputs::Value* size = object && object->get_node_type() == Node::VARIABLE_ID
                                               ? m_inputs.get_value(text_of(object).c_str())
                                               : nullptr;
            print_code("%d", size && *size >= 0 ? *size : 0);
        } else if (type && type->is_texture()) {
            // Sizes are whole numbers in Korvid; the properties vector holds them as floats.
            const bool size = name == "width" || name == "height" || name == "depth";
            if (size)
                print_code("int(");
            // The object's text must run straight into _props to name the companion that
            // generate_variable_decl declared. For a texture T, width becomes int(T_props.x),
            // height uses y and depth z; other members read w without a conversion.
            generate_expression(object, true);
            if (size)
                print_code("_props.%s)", name == "width" ? "x" : name == "height" ? "y" : "z");
            else
                print_code("_props.w");
        } else {
            // Anything but a plain variable is wrapped so that the member applies to the whole
            // object, as in (a + b).x. The parentheses are written here, hence the false passed to
            // generate_expression.
            const bool plain = object && object->get_node_type() == Node::VARIABLE_ID;
            if (!plain)
                print_code("(");
            generate_expression(object, false);
            if (!plain)
                print_code(")");
            // Colours and spectra are GLSL vectors: their members are swizzles.
            const bool swizzle = (declared && declared->is_color()) ||
                                 (type && (type->is_vector() || type->is_color() || type->is_spectrum()));
            // A swizzle keeps the member name untouched, since GLSL defines it; a structure field
            // gets the prefix and the remapped name.
            print_code("%s%s", swizzle ? "." : ".kvd_", (swizzle ? name : remap_variable_id(name)).c_str());
        }
        return;
    }
    generate_method_selection(object, type, member, name);
}

} // namespace GEN_GL
} // namespace QV
