// Operator rewriting: Korvid mixes scalars and vectors, integer and floating elements, spectra
// and four-component vectors, and matrices of any shape with vectors; it also applies "&&",
// "||" and xor to bool vectors component by component. GLSL accepts much less: both operands
// are brought to one vector type, matrix operands meet vectors of their GLSL order, and the
// component-wise logic is spelled out per component.
#include "compiler/back_gl/gen_gl_gen.h"

#include "compiler/vsdk/types.h"

#include <algorithm>
#include <cstring>

namespace QV {
namespace GEN_GL {

using SYNTAX_TREE::St_node;
using VSDK::IType;
using VSDK::IType_atomic;
typedef VSDK::ISyntax_tree Ist;

namespace {

// What the operator rules ask of one operand.
struct Operand {
    const St_node* node = nullptr;
    const IType* resolved = nullptr;
    int length = 0;
    IType_atomic::Code code = IType_atomic::CODE_FLOAT;
    bool vector = false;
    bool matrix = false;
    bool spectrum = false;
    bool colour = false;
};

Operand describe(const Gl_code_generator& generator, const St_node* node, bool keep_colour = false)
{
    Operand operand;
    operand.node = node;
    const IType* type = generator.get_expression_type(node);
    operand.colour = type && type->is_color();
    if (keep_colour && operand.colour) {
        operand.resolved = type;
        return operand;
    }
    operand.resolved = VSDK::skip_type_alias(type);
    if (!operand.resolved)
        return operand;
    Gl_code_generator::get_length_and_base(operand.resolved, &operand.length, &operand.code);
    operand.vector = operand.resolved->is_vector();
    operand.matrix = operand.resolved->is_matrix();
    operand.spectrum = operand.resolved->is_spectrum();
    return operand;
}

const char* zero_text(IType_atomic::Code code)
{
    switch (code) {
    case IType_atomic::CODE_BOOL:
        return "false";
    case IType_atomic::CODE_INT:
        return "0";
    default:
        return "0.0";
    }
}

const char* scalar_name(IType_atomic::Code code)
{
    switch (code) {
    case IType_atomic::CODE_BOOL:
        return "bool";
    case IType_atomic::CODE_INT:
        return "int";
    default:
        return "float";
    }
}

} // namespace

Gl_code_generator::Code Gl_code_generator::compute_lub(Code a, Code b)
{
    switch (a) {
    case IType_atomic::CODE_BOOL:
        return b == IType_atomic::CODE_INT || b == IType_atomic::CODE_HALF || b == IType_atomic::CODE_FLOAT ||
                       b == IType_atomic::CODE_DOUBLE
                   ? b
                   : IType_atomic::CODE_BOOL;
    case IType_atomic::CODE_INT:
        return b == IType_atomic::CODE_HALF || b == IType_atomic::CODE_FLOAT || b == IType_atomic::CODE_DOUBLE
                   ? b
                   : IType_atomic::CODE_INT;
    case IType_atomic::CODE_HALF:
        if (b == IType_atomic::CODE_FLOAT)
            return IType_atomic::CODE_FLOAT;
        return b == IType_atomic::CODE_DOUBLE ? IType_atomic::CODE_DOUBLE : IType_atomic::CODE_HALF;
    case IType_atomic::CODE_FLOAT:
        return b == IType_atomic::CODE_DOUBLE ? IType_atomic::CODE_DOUBLE : IType_atomic::CODE_FLOAT;
    default:
        return IType_atomic::CODE_DOUBLE;
    }
}

namespace {

// The rules need the generator's builders; they live here to keep the header small.
class Operator_rewriter {
public:
    Operator_rewriter(Gl_code_generator& generator, const St_node* node)
        : g(generator), m_node(node), left(describe(generator, node->get_child(0))),
          right(describe(generator, node->get_child(1)))
    {
    }

    bool complete() const { return left.node && right.node; }

    // A new node of the source's type, operator and type with the two operands.
    St_node* binary(St_node* a, St_node* b) const
    {
        St_node* result = g.copy_root(m_node);
        result->add_child(a);
        result->add_child(b);
        return result;
    }

    // The operand as a vector of `count` components of `code`: a scalar fills every component,
    // a vector of the same type stays, any other vector is taken apart by index (components it
    // lacks read zero).
    St_node* widened(const Operand& operand, IType_atomic::Code code, int count) const
    {
        St_node* copy = g.transform_node(operand.node);
        if (!copy)
            return nullptr;
        if (!operand.vector)
            return g.new_uniform_vector(operand.node, code, count, copy);
        if (operand.code == code && operand.length == count)
            return copy;
        Gl_code_generator::Node_vector parts;
        for (int i = 0; i < count; ++i) {
            if (i < operand.length)
                parts.push_back(g.new_index(i == 0 ? copy : g.transform_node(operand.node), i));
            else
                parts.push_back(g.new_constant(operand.node, scalar_name(code), zero_text(code)));
        }
        if (operand.length <= 0)
            copy->delete_tree();
        return g.new_vector(operand.node, code, count, parts);
    }

    int common_length() const { return std::max(left.length, right.length); }
    IType_atomic::Code common_code() const { return Gl_code_generator::compute_lub(left.code, right.code); }

    St_node* common_widening() const
    {
        const int count = common_length();
        const IType_atomic::Code code = common_code();
        return binary(widened(left, code, count), widened(right, code, count));
    }

    St_node* spectrum_operand(const Operand& operand, const Operand& other) const
    {
        St_node* copy = g.transform_node(operand.node);
        if (!copy || operand.spectrum)
            return copy;
        if (!operand.vector)
            return g.new_uniform_vector(operand.node, IType_atomic::CODE_FLOAT, 3, copy);
        if (operand.length == 4)
            return g.new_member(copy, "xyz", other.node->get_user_value());
        return copy;
    }

    St_node* spectrum_operands() const
    {
        return binary(spectrum_operand(left, right), spectrum_operand(right, left));
    }

    // Component i of an operand for component-wise logic: a scalar is used whole.
    St_node* component(const Operand& operand, int i) const
    {
        St_node* copy = g.transform_node(operand.node);
        if (!copy || operand.length < 2)
            return copy;
        return g.new_index(copy, i);
    }

    // `count` nodes of the source's type and operator over the operands' components.
    Gl_code_generator::Node_vector componentwise(int count) const
    {
        Gl_code_generator::Node_vector parts;
        const int bool_index = g.type_index("bool");
        for (int i = 0; i < count; ++i) {
            St_node* part = g.copy_root(m_node);
            part->add_child(component(left, i));
            part->add_child(component(right, i));
            part->set_user_value(bool_index);
            parts.push_back(part);
        }
        return parts;
    }

    Gl_code_generator& g;
    const St_node* m_node;
    Operand left;
    Operand right;
};

} // namespace

St_node* Gl_code_generator::transform_additive_expression(const St_node* node)
{
    Operator_rewriter rewrite(*this, node);
    if (!rewrite.complete())
        return plain_copy(node);
    if (rewrite.left.spectrum || rewrite.right.spectrum)
        return rewrite.spectrum_operands();
    if (!rewrite.left.vector && !rewrite.right.vector)
        return plain_copy(node);
    return rewrite.common_widening();
}

St_node* Gl_code_generator::transform_multiplicative_expression(const St_node* node)
{
    Operator_rewriter rewrite(*this, node);
    if (!rewrite.complete())
        return plain_copy(node);
    const Operand& left = rewrite.left;
    const Operand& right = rewrite.right;
    if (left.matrix || right.matrix) {
        const bool matrix_vector = left.matrix && right.vector && !right.colour;
        const bool vector_matrix = left.vector && !left.colour && right.matrix;
        if (left.matrix && right.matrix)
            return matrix_product(node, left.node, right.node);
        if (!matrix_vector && !vector_matrix)
            return plain_copy(node);
        const Operand& matrix = matrix_vector ? left : right;
        const Operand& vector = matrix_vector ? right : left;
        int rows = 0, columns = 0;
        get_num_rows_and_cols(matrix.resolved, &rows, &columns);
        // The GLSL matrix printed for a Korvid one is square of this order.
        const int order = std::max(rows, columns);
        St_node* product = nullptr;
        if (vector.length == order) {
            product = plain_copy(node);
        } else {
            Node_vector parts;
            for (int i = 0; i < std::min(vector.length, order); ++i)
                if (St_node* copy = transform_node(vector.node))
                    parts.push_back(new_index(copy, i));
            while (static_cast<int>(parts.size()) < order)
                parts.push_back(new_constant(node, "float", "0.0"));
            St_node* padded = new_vector(vector.node, vector.code, order, parts);
            St_node* kept = transform_node(matrix.node);
            product = matrix_vector ? rewrite.binary(kept, padded) : rewrite.binary(padded, kept);
        }
        // The square product has `order` components; a Korvid result with fewer (a 3x4 matrix
        // times a float4 is a float3) takes the leading ones, or GLSL would refuse to assign it.
        const IType* result = VSDK::skip_type_alias(get_expression_type(node));
        const VSDK::IType_vector* result_vector = result ? result->as_vector() : nullptr;
        if (result_vector && result->is_vector() && result_vector->get_size() < order) {
            product->set_user_value(type_index(vector_type_name(vector.code, order).c_str()));
            return new_member(product, std::string("xyzw", static_cast<size_t>(result_vector->get_size())).c_str(),
                              node->get_user_value());
        }
        return product;
    }
    if (left.spectrum || right.spectrum)
        return rewrite.spectrum_operands();
    if (!left.vector && !right.vector)
        return plain_copy(node);
    return rewrite.common_widening();
}

St_node* Gl_code_generator::matrix_product(const St_node* node, const St_node* a, const St_node* b)
{
    int a_rows = 0, a_columns = 0, b_rows = 0, b_columns = 0;
    get_num_rows_and_cols(get_expression_type(a), &a_rows, &a_columns);
    get_num_rows_and_cols(get_expression_type(b), &b_rows, &b_columns);
    const bool same_square = a_rows == a_columns && b_rows == b_columns && a_rows == b_rows;
    if (same_square || a_columns != b_rows ||
        optimize_identity_multiply(get_expression_type(a), const_cast<St_node*>(a), get_expression_type(b),
                                   const_cast<St_node*>(b)))
        return plain_copy(node);
    // The square GLSL matrices of other shapes have identity entries outside the Korvid block,
    // which a GLSL product would mix into the result (or GLSL refuses matrices of two orders):
    // each element is the sum over k of a[r][k] * b[k][c], read column first.
    const int float_index = type_index("float");
    Node_vector elements;
    for (int r = 0; r < a_rows; ++r) {
        for (int c = 0; c < b_columns; ++c) {
            St_node* sum = nullptr;
            for (int k = a_columns - 1; k >= 0; --k) {
                St_node* product = new St_node(Ist::MULTIPLICATIVE_EXPRESSION, *node);
                product->set_data("*", -1);
                product->add_child(new_index(new_index(transform_node(a), k), r));
                product->add_child(new_index(new_index(transform_node(b), c), k));
                product->set_user_value(float_index);
                if (!sum) {
                    sum = product;
                    continue;
                }
                St_node* add = new St_node(Ist::ADDITIVE_EXPRESSION, *node);
                add->set_data("+", -1);
                add->add_child(product);
                add->add_child(sum);
                add->set_user_value(float_index);
                sum = add;
            }
            elements.push_back(sum ? sum : new_scalar_constant(node, 0.0));
        }
    }
    St_node* matrix = new_matrix(node, a_rows, b_columns, elements);
    matrix->set_user_value(node->get_user_value());
    return matrix;
}

St_node* Gl_code_generator::transform_relational_expression(const St_node* node)
{
    Operator_rewriter rewrite(*this, node);
    if (!rewrite.complete() || (!rewrite.left.vector && !rewrite.right.vector))
        return plain_copy(node);
    const char* op = node_text(node);
    const std::string text = op ? op : "";
    if (text == "&&" || text == "||") {
        const IType* own = VSDK::skip_type_alias(get_expression_type(node));
        const std::string name = own ? own->get_name() : vector_type_name(IType_atomic::CODE_BOOL, rewrite.common_length());
        St_node* call = new St_node(Ist::CONSTRUCTOR_CALL, *node);
        St_node* type = new St_node(Ist::SIMPLE_TYPE, *node);
        type->set_data(name.c_str(), -1);
        call->add_child(type);
        St_node* arguments = new St_node(Ist::CALL_ARGUMENTS, *node);
        for (St_node* part : rewrite.componentwise(rewrite.common_length()))
            arguments->add_child(part);
        call->add_child(arguments);
        call->set_user_value(node->get_user_value());
        return call;
    }
    if (text == "<" || text == "<=" || text == "==" || text == "!=" || text == ">=" || text == ">") {
        const int count = rewrite.common_length();
        const Code code = rewrite.common_code();
        St_node* a = rewrite.widened(rewrite.left, code, count);
        St_node* b = rewrite.widened(rewrite.right, code, count);
        return new_relation(node, vector_type_name(code, count).c_str(), a, text.c_str(), b);
    }
    return plain_copy(node);
}

St_node* Gl_code_generator::transform_xor_expression(const St_node* node)
{
    Operator_rewriter rewrite(*this, node);
    if (!rewrite.complete())
        return plain_copy(node);
    // A colour counts as itself here, not as the vector it names.
    rewrite.left = describe(*this, node->get_child(0), true);
    rewrite.right = describe(*this, node->get_child(1), true);
    if (!rewrite.left.vector && !rewrite.right.vector)
        return plain_copy(node);
    const int count = rewrite.common_length();
    return new_vector(node, IType_atomic::CODE_BOOL, count, rewrite.componentwise(count));
}

} // namespace GEN_GL
} // namespace QV
