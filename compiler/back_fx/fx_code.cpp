// The shader's own code as effect text: expressions, statements (switches become if/else chains
// through the lowering the GLSL back end uses too), functions and methods, the main method, the
// user types and the declarations of parameters and locals with their annotations and samplers.
#include "compiler/back_fx/fx_gen.h"

#include "compiler/back_fx/back_fx.h"
#include "compiler/back_gl/gen_gl_case_lowering.h"
#include "compiler/back_gl/gen_gl_gen.h"
#include "compiler/back_gl/gen_gl_print.h"
#include "compiler/syntax_tree/syntax_tree_lists.h"
#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/vsdk/itype.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <unordered_map>

namespace QV {
namespace GEN_FX {

using GEN_GL::call_arguments;
using GEN_GL::is_simple_expression;
using GEN_GL::matrix_shape;
using GEN_GL::resolved;
using SYNTAX_TREE::text_of;
using GEN_GL::vector_size;
using SYNTAX_TREE::St_node;
// The node kinds tested below are enumerators of the ISyntax_tree interface, while the trees
// themselves are walked as St_node. This alias is what lets the switch labels be written in a
// short form.
typedef VSDK::ISyntax_tree Node;

namespace {

// Raises a depth counter for the life of a scope and lowers it on the way out, whichever return is
// taken. It holds a reference, so the counter must outlive the guard. Statements do not use it:
// enter_statement raises the same counter by hand and leaves the lowering to its caller.
struct Depth_guard {
    int& depth;
    explicit Depth_guard(int& d) : depth(d) { ++depth; }
    ~Depth_guard() { --depth; }
};

// Lets a unique_ptr own a syntax tree built during generation. Such a tree is released through
// delete_tree on its root, not by a plain delete of the root node. The block made in
// generate_case_statements is held this way.
struct Tree_deleter {
    void operator()(St_node* node) const
    {
        if (node)
            node->delete_tree();
    }
};

// True for node kinds whose text holds together without parentheses: names, selections, subscripts
// and the kinds in the enumerator range below. Other kinds are wrapped by generate_expression when
// its caller asks for parentheses.
bool bare(Node::Node_type type)
{
    // The range comparison depends on the order of the enumerators between INT_LITERAL_DEC and
    // MEMBER_VARIABLE_ID. A new kind placed between them would print unwrapped, so an operator
    // kind there would change how the surrounding text groups.
    return type == Node::IDENTIFIER || type == Node::SELECTION_EXPRESSION || type == Node::INDEX_EXPRESSION ||
           (type >= Node::INT_LITERAL_DEC && type <= Node::MEMBER_VARIABLE_ID);
}

// Null gives false. The type must be atomic too: vectors are left to the caller, which asks about
// their element type instead, as generate_expression_list does for integer vectors.
bool is_integer_or_enum(const VSDK::IType* type)
{
    type = resolved(type);
    return type && (type->is_integer() || type->is_enum()) && type->is_atomic();
}

// A missing argument list and a missing argument both come back as null. Callers build on that:
// the loops over trace payloads in generate_state_func_call run until a position yields null.
const St_node* argument(const St_node* arguments, int index)
{
    return arguments ? arguments->get_child(index) : nullptr;
}

// Gives the text of a string literal, and an empty string for null or for another kind of node.
// Callers can therefore compare the result with a word directly; a computed argument simply
// matches no word.
std::string literal_of(const St_node* node)
{
    if (!node || node->get_node_type() != Node::STRING_LITERAL)
        return std::string();
    return text_of(node);
}

} // namespace

// Tests the nesting depth without changing it; raising the counter is the job of Depth_guard or
// enter_statement. On false the caller must stop descending, which bounds the recursion on deeply
// nested shader code.
bool Fx_code_generator::guard_depth(const St_node* node)
{
    if (m_depth < MAX_DEPTH)
        return true;
    // The error is logged for the first node past the limit and then suppressed. One deep
    // expression can hit the limit again for many sibling nodes, and each would repeat the same
    // message.
    if (!m_depth_reported) {
        m_depth_reported = true;
        log_error(14, "Code nested too deeply to translate at %s:%d", node && node->get_file() ? node->get_file() : "",
                  node ? node->get_line() : 0);
    }
    return false;
}

// The node's user value is an index into the instance type list of a compilation unit, so the
// answer is meaningful only while m_current_unit is the unit that owns the node. Code that prints
// another unit's functions has to switch the unit first, which is what Unit_scope is for.
const VSDK::IType* Fx_code_generator::get_expression_type(const St_node* node) const
{
    if (!node || !m_current_unit)
        return nullptr;
    const int index = node->get_user_value();
    const SYNTAX_TREE::Type_list& types = m_current_unit->get_instance_type_list();
    // An index outside the list means that no type is recorded. With ten types, the indices 0 to 9
    // are answered and -1 or 10 gives null. Callers treat null as an unknown type and take their
    // general path.
    if (index < 0 || index >= types.get_count())
        return nullptr;
    return types.get(index);
}

// Looks in the current unit first and then among the built-in types, so a type of the unit hides a
// built-in one with the same name. Null when neither knows the name, or when there is neither a
// unit nor a syntax tree module.
const VSDK::IType* Fx_code_generator::type_of_name(const std::string& name) const
{
    const VSDK::IType* type = m_current_unit ? m_current_unit->get_instance_type_list().lookup(name.c_str()) : nullptr;
    if (!type && SYNTAX_TREE::mod_syntax_tree)
        type = SYNTAX_TREE::mod_syntax_tree->lookup_builtin_type(name.c_str());
    return type;
}

// Reads a type name from any node that carries one. Variable declarations keep the type under
// their specifiers, other holders directly beneath themselves; the second lookup covers holders
// whose specifiers contain no type. An empty string means that none was found.
std::string Fx_code_generator::type_text(const St_node* holder) const
{
    const St_node* specifiers = holder ? holder->get_child(Node::VARIABLE_SPECIFIERS) : nullptr;
    const St_node* type = St_node::get_type_child(specifiers ? specifiers : holder);
    if (!type && holder)
        type = St_node::get_type_child(holder);
    // build_type_name hands over a character array that the caller must free, hence the array form
    // of unique_ptr. The text is copied into the returned string before the array goes away.
    std::unique_ptr<char[]> name(type ? type->build_type_name() : nullptr);
    return name ? name.get() : "";
}

// ---- Expressions

void Fx_code_generator::generate_expression_list(const St_node* list, bool cast_integers, bool leading_separator)
{
    // With leading_separator the first element is preceded by a comma as well. generate_call asks
    // for this after it has printed the state argument, so that f(a, b) comes out as f(state, a,
    // b).
    bool first = true;
    for (const St_node* element = list ? list->get_first_child() : nullptr; element; element = element->get_sibling()) {
        if (!first || leading_separator)
            print_code(", ");
        first = false;
        const VSDK::IType* type = resolved(get_expression_type(element));
        // Integer and enum arguments are converted explicitly when the caller asks for it, which
        // generate_call does for the intrinsics in m_float_cast_intrinsics. A scalar i prints as
        // (float)i, and a three-component integer vector v as (float3)v.
        if (cast_integers && type) {
            if (is_integer_or_enum(type))
                print_code("(float)");
            else if (type->is_vector() && type->as_vector() && is_integer_or_enum(type->as_vector()->get_element_type()))
                print_code("(float%d)", vector_size(type));
        }
        // Parentheses are requested because a cast printed just before binds tighter than an
        // operator: i + 1 has to become (float)(i + 1), or the cast would reach i alone.
        generate_expression(element, true);
        // A texture argument is followed by its float4 companion, and under HLSL a light profile
        // by its sampler. generate_function_head appends the same extra parameters in the same
        // places, so the two must change together. The companion's name is built from the text of
        // the argument node, as in f(t, t_props).
        if (type && type->is_light_profile() && m_hlsl)
            print_code(", %s_sampler", remap_variable_id(text_of(element)).c_str());
        else if (type && type->is_texture())
            print_code(", %s_props", remap_variable_id(text_of(element)).c_str());
    }
}

void Fx_code_generator::generate_condition(const St_node* condition)
{
    if (!condition)
        return;
    // The node's own text tells the two forms of a condition apart. An expression condition has
    // the expression as its first child; otherwise the children are a type, a name and a value,
    // and the result is a declaration such as int x = f(y). Enclosing parentheses are left to the
    // caller.
    if (text_of(condition) == "expression") {
        generate_expression(condition->get_first_child(), false);
        return;
    }
    const St_node* type = condition->get_first_child();
    const St_node* name = type ? type->get_sibling() : nullptr;
    const St_node* value = name ? name->get_sibling() : nullptr;
    std::unique_ptr<char[]> type_name(type ? type->build_type_name() : nullptr);
    print_code("%s %s = ", remap_type(type_name ? type_name.get() : "").c_str(),
               remap_variable_id(text_of(name)).c_str());
    generate_expression(value, false);
}

// Appends the effect text of one expression to m_code. The result is 0 for a null node or for a
// state function that has no usable text, else 1. print_own_expression_statement relies on the 0
// to take back what was printed. With parenthesize set, the text is wrapped unless its kind is
// bare.
int Fx_code_generator::generate_expression(const St_node* node, bool parenthesize)
{
    if (!node)
        return 0;
    // The limit is tested before the guard object exists, so giving up here leaves the counter as
    // it was. The result is still 1: the node is then missing from the text, and the logged error
    // reports it.
    if (!guard_depth(node))
        return 1;
    Depth_guard guard(m_depth);
    const Node::Node_type type = node->get_node_type();
    // A sum printed as an operand becomes (a + b), while a lone variable stays a. Wrapping by node
    // kind spares the generator from comparing operator precedence between the shader language and
    // the effect language.
    const bool parens = parenthesize && !bare(type);
    if (parens)
        print_code("(");
    int result = 1;
    const St_node* left = node->get_first_child();
    const St_node* right = left ? left->get_sibling() : nullptr;
    const std::string op = text_of(node);
    switch (type) {
    // Assignments go through the same path as comparisons and sums, because all of them may need
    // the right operand adapted to the width of the left one.
    case Node::ASSIGNMENT_EXPRESSION:
    case Node::OR_EXPRESSION:
    case Node::AND_EXPRESSION:
    case Node::EQUALITY_EXPRESSION:
    case Node::RELATIONAL_EXPRESSION:
    case Node::ADDITIVE_EXPRESSION:
        generate_binary(node, op);
        break;
    case Node::CONDITIONAL_EXPRESSION:
        generate_expression(left, true);
        print_code(" ? ");
        generate_expression(right, true);
        print_code(" : ");
        generate_expression(right ? right->get_sibling() : nullptr, true);
        break;
    // Logical exclusive or is expressed as an inequality of two booleans. The conversions matter:
    // the integers 1 and 2 differ as numbers, but both convert to true, so the result is false as
    // it should be.
    case Node::XOR_EXPRESSION:
        print_code("bool(");
        generate_expression(left, true);
        print_code(") != bool(");
        generate_expression(right, true);
        print_code(")");
        break;
    case Node::MULTIPLICATIVE_EXPRESSION:
        generate_multiplicative(node);
        break;
    // An operand that is itself an operator expression gets parentheses, which keeps two signs
    // apart: a negated negation prints as -(-a) and cannot run together into a decrement.
    case Node::UNARY_EXPRESSION:
        print_text(op);
        generate_expression(left, true);
        break;
    case Node::SELECTION_EXPRESSION:
        generate_selection(node);
        break;
    case Node::FUNCTION_CALL:
    case Node::CONSTRUCTOR_CALL:
        generate_call(node);
        break;
    case Node::INT_LITERAL_DEC:
    case Node::INT_LITERAL_OCT:
    case Node::INT_LITERAL_HEX:
    case Node::BOOL_LITERAL:
        print_text(op);
        break;
    // The suffixes keep the precision of the source: 1.5 prints as 1.5f, and a half literal takes
    // an h. A double has no suffix here and is written as a conversion, double(1.5).
    case Node::SCALAR_LITERAL:
        print_text(op + "f");
        break;
    case Node::HALF_LITERAL:
        print_text(op + "h");
        break;
    case Node::DOUBLE_LITERAL:
        print_text("double(" + op + ")");
        break;
    case Node::STRING_LITERAL:
        // Shader strings have no string value in effect code, so the literal is replaced by
        // whatever map_string_literal returns for it. A literal node that has no text prints as 0.
        print_text(SYNTAX_TREE::node_text(node) ? map_string_literal(op) : "0");
        break;
    // Enum members are written as their integer value, since no enum types are declared in the
    // effect by this code. The current unit is asked for the enum that owns the member name, and
    // that enum for the value. When either step fails an error is logged and the mapped name is
    // printed in place of a number.
    case Node::ENUM_MEMBER_REFERENCE: {
        int value = 0;
        SYNTAX_TREE::Enum_type* found =
            m_current_unit ? m_current_unit->get_enum_value_list().lookup(op.c_str()) : nullptr;
        if (found && found->lookup(op.c_str(), &value)) {
            print_code("%d", value);
        } else {
            log_error(1, "Unknown enum member: %s", op.c_str());
            print_text(remap_variable_id(op));
        }
        break;
    }
    case Node::VARIABLE_ID:
        generate_variable(node);
        break;
    case Node::STATE_VARIABLE_REFERENCE: {
        // The transposition below applies to a run of ids, so the matrix state variables must stay
        // contiguous and in order from SV_INTERNAL_TO_OBJECT to SV_RASTER_TO_CAMERA. The name must
        // also begin with two underscores; a matrix whose mapped text starts otherwise is printed
        // as it is.
        const int id = node->get_int_value();
        const std::string text = remap_state_variable(id);
        // With vectors multiplied as rows the host's matrices are the transposes of the
        // shader's: the shader reads them in its own convention.
        if (m_swap_matrix_multiply && id >= SV_INTERNAL_TO_OBJECT && id <= SV_RASTER_TO_CAMERA &&
            text.compare(0, 2, "__") == 0)
            print_text("transpose(" + text + ")");
        else
            print_text(text);
        break;
    }
    case Node::STATE_FUNCTION_REFERENCE:
        // A state function may report that it printed nothing usable, as clear_ray_data does after
        // logging its error. That report becomes the 0 result, which lets a statement printer drop
        // the text.
        result = generate_state_func_call(node->get_int_value(), node->get_child(Node::CALL_ARGUMENTS)) ? 1 : 0;
        break;
    default:
        print_shared_expression(node);
        break;
    }
    if (parens)
        print_code(")");
    return result;
}

// Prints a binary operation, adapting the right operand to the left one's width where the effect
// language would not convert as the shader language does. Rays and textures are compared in their
// own way first, because neither can be an operand of the plain operators. Operand types come from
// get_expression_type, and an unknown type means no adaptation.
void Fx_code_generator::generate_binary(const St_node* node, const std::string& op)
{
    const St_node* left = node->get_first_child();
    const St_node* right = left ? left->get_sibling() : nullptr;
    const VSDK::IType* tl = resolved(get_expression_type(left));
    const VSDK::IType* tr = resolved(get_expression_type(right));
    // A ray is a structure in the effect, so equality is a helper call. a == b prints as
    // Ray_equal(a,b), and a != b as the same call with a leading exclamation mark.
    if (tl && tl->is_ray() && (op == "==" || op == "!=")) {
        print_code("%sRay_equal(", op == "!=" ? "!" : "");
        generate_expression(left, true);
        print_code(",");
        generate_expression(right, true);
        print_code(")");
        return;
    }
    // Texture equality is settled during generation: two references are equal when they lead to
    // the same declaration. Two different textures compared with != give same as false and the
    // test for == as false; these agree, so the text is true.
    if (tl && tl->is_texture() && (op == "==" || op == "!=")) {
        const bool same = left->get_declaration() && left->get_declaration() == right->get_declaration();
        print_code("%s", same == (op == "==") ? "true" : "false");
        return;
    }
    generate_expression(left, true);
    print_code(" %s ", op.c_str());
    // A scalar on the right of a vector is widened by hand. A spectrum has three components, so
    // next to a four-component vector it gets 1.0 as the fourth. Other scalars go through the
    // vector's constructor: v + x with a float3 v prints the right side as __float3_ctor(x) for
    // HLSL and as float3(x) otherwise.
    if (tl && tr && tl->is_vector() && tr->is_atomic()) {
        if (vector_size(tl) == 4 && tr->is_spectrum()) {
            print_code("float4(");
            generate_expression(right, true);
            print_code(",1.0)");
        } else {
            const std::string name = remap_type(tl->get_name() ? tl->get_name() : "");
            print_text(m_hlsl ? "__" + name + "_ctor(" : name + "(");
            generate_expression(right, true);
            print_code(")");
        }
    } else if (tl && tr && tl->is_spectrum() && vector_size(tr) == 4) {
        // With a spectrum on the left the operation stays at three components, so the fourth
        // component of a right-hand vector is cut off instead of the spectrum being widened.
        print_code("(");
        generate_expression(right, true);
        print_code(").xyz");
    } else {
        generate_expression(right, true);
    }
    // Other state values derive from the position and the ray origin, so a write to either is
    // followed by a helper call that refreshes them. The appended text begins with a semicolon to
    // close the assignment and has none at its end, because the printer of the surrounding
    // statement adds it. That fits an assignment standing as a statement.
    if (node->get_node_type() == Node::ASSIGNMENT_EXPRESSION && left &&
        left->get_node_type() == Node::STATE_VARIABLE_REFERENCE &&
        (left->get_int_value() == SV_POSITION || left->get_int_value() == SV_ORIGIN))
        print_code("; __update_state_origin_or_position(state)");
}

// Prints a product, quotient or remainder. Operands with a matrix shape go through mul, since the
// plain operator works on matrices component by component in the effect language. The remaining
// branches settle the width when a spectrum meets a four-component vector.
void Fx_code_generator::generate_multiplicative(const St_node* node)
{
    const St_node* left = node->get_first_child();
    const St_node* right = left ? left->get_sibling() : nullptr;
    const VSDK::IType* tl = resolved(get_expression_type(left));
    const VSDK::IType* tr = resolved(get_expression_type(right));
    const std::string op = text_of(node);
    // Internal space coincides with world space or with camera space, as m_internal_world says.
    // The matrices between internal space and the one it coincides with are identities, and a
    // product with one is reduced to the other operand. map_state_transform_functions applies the
    // same rule and must agree with this one.
    auto is_identity = [&](const St_node* n) {
        if (!n || n->get_node_type() != Node::STATE_VARIABLE_REFERENCE)
            return false;
        const int id = n->get_int_value();
        return m_internal_world ? (id == SV_INTERNAL_TO_WORLD || id == SV_WORLD_TO_INTERNAL)
                                : (id == SV_INTERNAL_TO_CAMERA || id == SV_CAMERA_TO_INTERNAL);
    };
    int rows = 0, columns = 0;
    // The row and column counts are not used afterwards; matrix_shape is called for its answer
    // alone. With internal space equal to world space, internal_to_world times p prints just p,
    // while object_to_internal times p prints a mul call with the operands in source order.
    if ((tl && matrix_shape(tl, &rows, &columns)) || (tr && matrix_shape(tr, &rows, &columns))) {
        if (tl && tl->is_matrix() && is_identity(left)) {
            generate_expression(right, true);
        } else if (tr && tr->is_matrix() && is_identity(right)) {
            generate_expression(left, true);
        } else {
            // The shader's own values keep the language's order; host matrices of the other
            // convention are turned where they are read (state variables, get_transform).
            print_code("mul(");
            generate_expression(left, false);
            print_code(", ");
            generate_expression(right, false);
            print_code(")");
        }
        return;
    }
    // Here the vector gives way to the spectrum: its fourth component is dropped and the product
    // has three. generate_binary differs when the vector stands on the left, where it widens the
    // spectrum instead. The next branch is the mirror image, with the vector as the left operand.
    if (tl && tr && tl->is_spectrum() && tr->is_vector() && vector_size(tr) == 4) {
        generate_expression(left, true);
        print_code(" %s (", op.c_str());
        generate_expression(right, true);
        print_code(").xyz");
        return;
    }
    if (tl && tr && tl->is_vector() && vector_size(tl) == 4 && tr->is_spectrum()) {
        print_code("(");
        generate_expression(left, true);
        print_code(").xyz %s ", op.c_str());
        generate_expression(right, true);
        return;
    }
    generate_expression(left, true);
    print_code(" %s ", op.c_str());
    generate_expression(right, true);
}

// Prints a member access or a method call on an object. Data members come first and return early;
// after them the member is taken as a call and handled by the type of its object. Most of these
// types have no methods in the effect, so their calls turn into constants, field assignments or
// helper functions.
void Fx_code_generator::generate_selection(const St_node* node)
{
    const St_node* object = node->get_first_child();
    const St_node* member = object ? object->get_sibling() : nullptr;
    if (!member)
        return;
    const VSDK::IType* type = resolved(get_expression_type(object));
    const std::string name = text_of(member);
    if (member->get_node_type() == Node::MEMBER_VARIABLE_ID) {
        if (type && type->is_array()) {
            // HLSL arrays have no length member; the size is known here.
            const VSDK::IType_array* array = type->as_array();
            // A sized array of eight elements prints the bare number 8, and the object expression
            // is not written at all. An array without a known size falls back to a length member
            // on the object.
            if (array && array->is_sized()) {
                print_code("%d", array->get_size());
            } else {
                generate_expression(object, false);
                print_code(".length");
            }
        } else if (type && type->is_texture()) {
            // Texture properties live in the float4 companion declared beside the texture: width
            // is x, height is y, depth is z and any other member name reads w. t.height therefore
            // prints as t_props.y. The w component is also what generate_call tests when a texture
            // is converted to a boolean.
            generate_expression(object, true);
            print_code("_props.%s", name == "width" ? "x" : name == "height" ? "y" : name == "depth" ? "z" : "w");
        } else {
            // Members of built-in values are component names and swizzles, which must stay as
            // written. Members of other types are mapped through remap_variable_id, since
            // generate_user_type declares structure fields under their mapped names.
            generate_expression(object, true);
            const bool plain = type && (type->is_boolean() || type->is_integer() || type->is_floating() ||
                                        type->is_vector() || type->is_color() || type->is_spectrum());
            print_text("." + (plain ? name : remap_variable_id(name)));
        }
        return;
    }
    const St_node* arguments = call_arguments(member);
    // With sampling iterators in use the sample methods are passed straight on to the iterator.
    // Other methods of the iterator print nothing.
    if (type && type->is_sample_iterator() && m_use_sampling_iterator) {
        if (name == "sample" || name == "sample2" || name == "sample3" || name == "sample4") {
            generate_expression(object, true);
            print_text("." + name + "()");
        }
        return;
    }
    if (type && type->is_sample_iterator()) {
        // Without sampling iterators a sample becomes zeros of the width its method promises, so
        // sample2 gives float2(0.0,0.0). This goes with generate_foreach, which then writes the
        // loop body for a single pass.
        static const std::pair<const char*, const char*> zeros[] = {
            {"sample", "0.0"}, {"sample2", "float2(0.0,0.0)"}, {"sample3", "float3(0.0,0.0,0.0)"},
            {"sample4", "float4(0.0,0.0,0.0,0.0)"}};
        for (const auto& z : zeros)
            if (name == z.first)
                print_code("%s", z.second);
        return;
    }
    // The two setters become assignments to fields of the options structure, because there is no
    // method to call. A ray type is written as the mapped form of its string. A setter without an
    // argument does not match, passes the later type tests and prints nothing.
    if (type && type->is_trace_options()) {
        const St_node* first = argument(arguments, 0);
        if (name == "set_ray_type" && first) {
            print_text(remap_variable_id(text_of(object)) + ".ray_type = " + map_string_literal(text_of(first)));
            return;
        }
        if (name == "enable_environment" && first) {
            print_text(remap_variable_id(text_of(object)) + ".enable_environment = ");
            generate_expression(first, true);
            return;
        }
    }
    if (type && type->is_light_iterator()) {
        print_code("false");
        return;
    }
    if (type && type->is_light_profile()) {
        std::string profile;
        {
            // Expression printers write only into m_code, so the object's text is obtained by
            // generating it, copying the new tail and cutting the buffer back to its old length.
            // Nothing may be printed between the two sizes, or it would be swallowed as well.
            const size_t start = m_code.size();
            generate_expression(object, true);
            profile = m_code.substr(start);
            m_code.resize(start);
        }
        // Under HLSL the sampler of the profile travels with it as a second argument. Its name is
        // made from the object's own text, in the form that the parameter declarations and
        // function heads use.
        if (m_hlsl)
            profile += "," + remap_variable_id(text_of(object)) + "_sampler";
        const int count = arguments ? arguments->get_child_count() : 0;
        const St_node* a = argument(arguments, 0);
        const St_node* b = argument(arguments, 1);
        const St_node* c = argument(arguments, 2);
        auto normalized = [&](const St_node* s) { return literal_of(s) == "normalized" ? "true" : "false"; };
        // The overload is recognised by argument count and by whether the last argument is a
        // string. No argument, or a lone string, takes the direction from the state and
        // __internal_to_light. Two arguments, or three ending in a string, supply their own. The
        // last parameter is true when the string is normalized or absent, and false for another
        // string. Other shapes give a zero float3.
        if (count == 0) {
            print_text("lookup_light_profile(" + profile + ",state,__internal_to_light,true)");
        } else if (count == 1 && a->get_node_type() == Node::STRING_LITERAL) {
            print_text("lookup_light_profile(" + profile + ",state,__internal_to_light," + normalized(a) + ")");
        } else if (count == 2 || (count == 3 && c->get_node_type() == Node::STRING_LITERAL)) {
            print_text("lookup_light_profile(" + profile + ",");
            generate_expression(a, true);
            print_code(",");
            generate_expression(b, true);
            print_text(std::string(",") + (count == 3 ? normalized(c) : "true") + ")");
        } else {
            print_code("float3(0.0,0.0,0.0)");
        }
        return;
    }
    if (type && type->is_texture_sampler())
        generate_texture_sampler_lookup(type, object, member);
}

// Finds the texture behind a sampler variable by looking at the sampler's declaration: when it is
// initialised by a constructor call, the first constructor argument is the texture. HLSL output
// declares no sampler locals, so references to them have to be replaced this way. The output
// pointer is set only on success.
bool Fx_code_generator::inline_texture_sampler_reference(const St_node* reference, const St_node** texture) const
{
    const SYNTAX_TREE::Declaration* declaration = reference ? reference->get_declaration() : nullptr;
    // A parameter is refused because its texture is chosen by whoever calls the function; the
    // declaration shows nothing to put in its place. The reference then keeps its own name.
    if (!declaration || declaration->is_parameter() || !declaration->m_node)
        return false;
    const St_node* call = declaration->m_node->get_first_child();
    // A sampler copied from another variable has no constructor call as initialiser, so it is
    // refused as well, and the caller prints the reference unchanged.
    if (!call || call->get_node_type() != Node::CONSTRUCTOR_CALL)
        return false;
    const St_node* arguments = call_arguments(call);
    const St_node* first = arguments ? arguments->get_first_child() : nullptr;
    if (!first)
        return false;
    *texture = first;
    return true;
}

// Prints a lookup made through a texture sampler object. The intrinsic follows from the sampler's
// texture type, and the result is then narrowed to the type the sampler returns. HLSL passes the
// texture itself; the other target reads the tex and blur fields of a sampler structure.
void Fx_code_generator::generate_texture_sampler_lookup(const VSDK::IType* type, const St_node* object,
                                                        const St_node* call)
{
    const VSDK::IType_texture_sampler* sampler = type->as_texture_sampler();
    const VSDK::IType* texture = sampler ? resolved(sampler->get_texture_type()) : nullptr;
    const VSDK::IType_atomic* atomic = texture ? texture->as_atomic() : nullptr;
    // When the texture type cannot be determined the lookup is treated as two-dimensional, the
    // same default that the intrinsic choice below ends in.
    const int code = atomic ? atomic->get_code() : VSDK::IType_atomic::CODE_TEXTURE2D;
    const char* function = code == VSDK::IType_atomic::CODE_TEXTURE1D   ? "tex1D"
                           : code == VSDK::IType_atomic::CODE_TEXTURE3D ? "tex3D"
                           : code == VSDK::IType_atomic::CODE_TEXTURECUBE ? "texCUBE"
                                                                          : "tex2D";
    // The vertical flip concerns two-dimensional textures alone, so the other kinds keep their
    // plain intrinsic even when m_flip_tex2d_v is set.
    const bool flip = m_flip_tex2d_v && code == VSDK::IType_atomic::CODE_TEXTURE2D;
    const St_node* arguments = call_arguments(call);
    if (m_hlsl) {
        // HLSL takes the texture and the first argument, the coordinates; further arguments are
        // left out. A local sampler s built from t prints as tex2D(t,uv).
        print_code("%s(", flip ? "__tex2D_flip_v" : function);
        const St_node* inlined = nullptr;
        if (inline_texture_sampler_reference(object, &inlined))
            generate_expression(inlined, false);
        else
            generate_expression(object, false);
        print_code(",");
        generate_expression(argument(arguments, 0), false);
        print_code(")");
    } else {
        // Here the arguments go between the two fields of the sampler object, giving
        // __tex2D(s.tex,uv,s.blur). The object's text appears twice, so it should be an expression
        // that can be repeated.
        print_code("%s(", flip ? "__tex2D_flip_v" : (std::string("__") + function).c_str());
        generate_expression(object, true);
        print_code(".tex,");
        generate_expression_list(arguments, false, false);
        print_code(",");
        generate_expression(object, true);
        print_code(".blur)");
    }
    const VSDK::IType* result = sampler ? resolved(sampler->get_return_type()) : nullptr;
    // The lookup function delivers four components. A scalar result takes .x, a two-component one
    // .xy and a three-component one .xyz; a four-component result needs no selection and gets
    // none.
    const int size = result && result->is_vector() ? vector_size(result) : 0;
    if (!result || !result->is_vector())
        print_code(".x");
    else if (size == 1)
        print_code(".x");
    else if (size == 2)
        print_code(".xy");
    else if (size == 3)
        print_code(".xyz");
}

// Handles direct calls of the texture intrinsics. False means that nothing was printed and the
// call is an ordinary one, so generate_call can try its next interpretation.
bool Fx_code_generator::generate_texture_lookup(const St_node* call)
{
    if (call->get_node_type() != Node::FUNCTION_CALL)
        return false;
    // The comparison is made on the mapped name, so a shader function that remap_function turns
    // into one of these intrinsics is treated as a lookup too.
    const std::string name = remap_function(text_of(call));
    if (name != "tex1D" && name != "tex2D" && name != "tex3D" && name != "texCUBE")
        return false;
    print_code("%s(", name == "tex2D" && m_flip_tex2d_v ? "__tex2D_flip_v" : name.c_str());
    const St_node* arguments = call_arguments(call);
    int index = 0;
    for (const St_node* a = arguments ? arguments->get_first_child() : nullptr; a; a = a->get_sibling(), ++index) {
        // HLSL output keeps the sampler and the coordinates and stops there. The other target
        // receives the remaining arguments as well.
        if (m_hlsl && index >= 2)
            break;
        if (index)
            print_code(",");
        // Rotating a cube map means swapping y and z of the direction. If the shader already
        // swapped them with .xzy, the two swaps cancel: (1,2,3) becomes (1,3,2) and then (1,2,3)
        // again. In that case the inner object is printed with a plain .xyz instead of two
        // swizzles.
        if (index == 1 && m_rotate_cube_map && name == "texCUBE") {
            const St_node* object = a->get_first_child();
            const St_node* member = object ? object->get_sibling() : nullptr;
            if (a->get_node_type() == Node::SELECTION_EXPRESSION && member && text_of(member) == "xzy") {
                generate_expression(object, true);
                print_code(".xyz");
            } else {
                generate_expression(a, true);
                print_code(".xzy");
            }
            continue;
        }
        generate_expression(a, true);
    }
    print_code(")");
    return true;
}

// Screen-space derivatives are multiplied by __differential_scale, so ddx(uv) prints as the scale
// times the mapped function applied to uv. False with nothing printed means that the call is
// something else. Unlike texture lookups, the test is made on the name in the source.
bool Fx_code_generator::generate_differential(const St_node* call)
{
    if (call->get_node_type() != Node::FUNCTION_CALL)
        return false;
    const std::string name = text_of(call);
    if (name != "ddx" && name != "ddy")
        return false;
    print_text("__differential_scale * " + remap_function(name) + "(");
    const St_node* arguments = call_arguments(call);
    bool first = true;
    for (const St_node* a = arguments ? arguments->get_first_child() : nullptr; a; a = a->get_sibling()) {
        if (!first)
            print_code(", ");
        first = false;
        generate_expression(a, true);
    }
    print_code(")");
    return true;
}

// Prints a function or constructor call. Texture lookups and derivatives are tried first. Then the
// name is settled, the constructors with no direct counterpart in the effect are rewritten, and
// what remains prints as a normal call with the state in front where the callee expects it. The
// special cases return early, so their order decides which one applies.
void Fx_code_generator::generate_call(const St_node* node)
{
    if (generate_texture_lookup(node) || generate_differential(node))
        return;
    const bool constructor = node->get_node_type() == Node::CONSTRUCTOR_CALL;
    const St_node* arguments = call_arguments(node);
    const int count = arguments ? arguments->get_child_count() : 0;
    std::string name;
    if (constructor) {
        name = text_of(node);
        // A structure declared inside a shader is written by its short name; the table of
        // flattened names knows it by its full one.
        const VSDK::IType* constructed = resolved(get_expression_type(node));
        if (constructed && constructed->is_struct() && constructed->get_name() &&
            m_nested_types.count(constructed->get_name()))
            name = constructed->get_name();
        // Some constructor nodes carry no text of their own. Their name is then taken from the
        // type recorded for the expression, which may be an unresolved alias or have qualifiers in
        // front.
        if (name.empty()) {
            const VSDK::IType* type = get_expression_type(node);
            name = type && type->get_name() ? type->get_name() : "";
        }
        // Qualifiers of the constructed value are no part of the type's name.
        const size_t blank = name.find_last_of(' ');
        // The part after the last blank is kept, so const float3 becomes float3. A name without a
        // blank is left alone.
        if (blank != std::string::npos)
            name = name.substr(blank + 1);
    } else {
        name = text_of(node);
        // Renames apply to functions only; constructor names skip this step because they denote
        // types.
        auto renamed = m_call_renames.find(name);
        if (renamed != m_call_renames.end())
            name = renamed->second;
    }
    const St_node* first = argument(arguments, 0);
    // Constructing a texture sampler. In HLSL the sampler is the texture itself, so the first
    // argument stands for the whole call. Elsewhere a structure is built whose name follows the
    // texture kind, for example Texture2D_sampler(t,t_props,1.0), where 1.0 fills in for a missing
    // second argument.
    if (SYNTAX_TREE::mod_syntax_tree && SYNTAX_TREE::mod_syntax_tree->get_texture_sampler_index(name.c_str()) >= 0) {
        if (m_hlsl) {
            generate_expression(first, false);
        } else {
            const VSDK::IType* type = type_of_name(name);
            const VSDK::IType* r = resolved(type);
            const VSDK::IType_texture_sampler* sampler = r ? r->as_texture_sampler() : nullptr;
            const VSDK::IType* texture = sampler ? resolved(sampler->get_texture_type()) : nullptr;
            const char* kind = "2D";
            if (texture && texture->as_atomic()) {
                const int code = texture->as_atomic()->get_code();
                kind = code == VSDK::IType_atomic::CODE_TEXTURE1D   ? "1D"
                       : code == VSDK::IType_atomic::CODE_TEXTURE3D ? "3D"
                       : code == VSDK::IType_atomic::CODE_TEXTURECUBE ? "CUBE"
                                                                      : "2D";
            }
            print_code("Texture%s_sampler(", kind);
            generate_expression(first, false);
            print_code(",");
            generate_expression(first, false);
            print_code("_props,");
            if (const St_node* second = argument(arguments, 1))
                generate_expression(second, false);
            else
                print_code("1.0");
            print_code(")");
        }
        return;
    }
    const VSDK::IType* named = resolved(type_of_name(name));
    // Shader values do not exist in the effect, so constructing one leaves a 0 that keeps the
    // surrounding text complete.
    if (constructor && named && named->is_shader()) {
        print_code("0");
        return;
    }
    const std::string f = remap_function(name);
    const VSDK::IType* first_type = resolved(get_expression_type(first));
    // A texture converted to a boolean asks whether there is a texture to read. The answer comes
    // from the w component of its companion, so bool(t) prints as bool(t_props.w != 0).
    if (f == "bool" && count == 1 && first_type && first_type->is_texture()) {
        print_code("bool(");
        generate_expression(first, true);
        print_code("_props.w != 0)");
        return;
    }
    // A light iterator with arguments cannot be expressed. The error is logged, and an iterator
    // with zero in its fields is written so that the rest of the expression still has a value of
    // the right type.
    if (name == "Light_iterator" && count >= 1) {
        log_error(7, "Light_iterator parameters not supported");
        print_code("Light_iterator(float3(0,0,0),float4(0,0,0,0),float4(0,0,0,0),0,float3(0,0,0),0,float4(0,0,0,0),0)");
        return;
    }
    if (name == "Sample_iterator") {
        if (count == 1) {
            print_code("Sample_iterator(");
            generate_expression(first, false);
            print_code(", 0)");
        } else if (count == 0) {
            print_code("Sample_iterator(0)");
        }
        return;
    }
    // A spectrum supplies three components, so the fourth is given as 1.0, the same filler
    // generate_binary uses when it widens a spectrum.
    if (f == "float4" && count == 1 && first_type && first_type->is_spectrum()) {
        print_code("float4(");
        generate_expression(first, true);
        print_code(",1.0)");
        return;
    }
    // HLSL constructors want as many components as the type has, while the shader language lets
    // one value fill or convert a whole object. The cases here rewrite such single-argument
    // constructions; one that fits none of them goes on to the general call below.
    if (m_hlsl && constructor && count == 1 && first_type) {
        if ((first_type->is_floating() || first_type->is_integer() || first_type->is_enum()) && first_type->is_atomic() &&
            (f == "float2" || f == "float3" || f == "float4")) {
            // The sixth character of the mapped name is the component count: for float3 it is the
            // digit 3, so n becomes 3. The condition above admits only float2, float3 and float4,
            // which keeps the arithmetic valid.
            const int n = f[5] - '0';
            // Initialisers of effect parameters cannot call a helper function, so the value is
            // written out once per component: float3(0.5) becomes float3(0.5f, 0.5f, 0.5f). In
            // function bodies the __float3_ctor helper is used instead, which evaluates its
            // argument a single time.
            if (m_inputs_being_written) {
                print_code("float%d(", n);
                for (int i = 0; i < n; ++i) {
                    if (i)
                        print_code(", ");
                    generate_expression(first, false);
                }
                print_code(")");
            } else {
                print_code("__float%d_ctor(", n);
                generate_expression(first, false);
                print_code(")");
            }
            return;
        }
        // Matches names shaped like float3x3: eight characters, with an x at index 6. Conversion
        // from another matrix is written as a cast, because HLSL cuts a larger matrix down that
        // way.
        if (first_type->is_matrix() && f.size() == 8 && f.compare(0, 5, "float") == 0 && f[6] == 'x') {
            print_text("(" + f + ")");
            generate_expression(first, true);
            return;
        }
        if (first_type->is_vector() && vector_size(first_type) == 4 && f == "float3") {
            generate_expression(first, true);
            print_code(".xyz");
            return;
        }
    }
    // The unit's own type list is asked, so built-in types do not count as user types here. The
    // flag steers two later decisions: brace initialisers for parameters, and no state argument
    // for the constructor.
    const bool user_type = m_current_unit && m_current_unit->get_instance_type_list().lookup(name.c_str()) &&
                           resolved(m_current_unit->get_instance_type_list().lookup(name.c_str()))->is_struct();
    // A parameter initialiser cannot call the generated constructor function, so a structure is
    // given as a brace list of its field values. The surrounding declaration supplies the type.
    if (m_hlsl && m_inputs_being_written && (name == "Ray" || user_type)) {
        print_code("{");
        generate_expression_list(arguments, false, false);
        print_code("}");
        return;
    }
    print_text(f + "(");
    const SYNTAX_TREE::Declaration* declaration = node->get_declaration();
    const bool builtin_type = SYNTAX_TREE::mod_syntax_tree && SYNTAX_TREE::mod_syntax_tree->lookup_builtin_type(name.c_str());
    // Functions of the shader receive the state as their first argument, matching the parameter
    // that generate_function_head adds. Intrinsics, native functions, constructors and type names
    // have no such parameter. Parameter initialisers are excluded too, because no state exists at
    // the point where they are evaluated.
    const bool with_state = m_temp_global_state && declaration && (declaration->is_function() || declaration->is_method()) &&
                            !m_intrinsics.count(f) && !declaration->is_native() &&
                            !(declaration->m_node && text_of(declaration->m_node) == "native") && !user_type &&
                            !builtin_type && !constructor && !m_inputs_being_written;
    if (with_state)
        print_code("state");
    // The separator in front is requested only if there are arguments, so that a call without any
    // prints as f(state) with no trailing comma.
    generate_expression_list(arguments, m_float_cast_intrinsics.count(name) > 0, with_state && count > 0);
    print_code(")");
}

void Fx_code_generator::generate_variable(const St_node* node)
{
    const std::string name = text_of(node);
    // The numeric limits are recognised only when the name has no declaration. A shader variable
    // that happens to be called INT_MAX has one and is printed like other variables.
    if (!node->get_declaration()) {
        if (name == "INT_MIN") {
            // -2147483648 is no literal: the minus would apply to a number out of range.
            print_code("(%d - 1)", -2147483647);
            return;
        }
        if (name == "INT_MAX") {
            print_code("%d", 2147483647);
            return;
        }
        if (name == "FLOAT_MIN") {
            print_code("1.17549435e-38f");
            return;
        }
        if (name == "FLOAT_MAX") {
            print_code("3.40282347e+38f");
            return;
        }
        if (name == "DOUBLE_MIN") {
            // HLSL output uses the single-precision limits for the double names, while the other
            // target gets the true double range.
            print_code(m_hlsl ? "1.17549435e-38f" : "double(2.2250738585072014e-308)");
            return;
        }
        if (name == "DOUBLE_MAX") {
            print_code(m_hlsl ? "3.40282347e+38f" : "double(1.7976931348623157e+308)");
            return;
        }
        if (name == "HALF_MIN") {
            // This is two to the power of -24, the smallest positive half value, with the h suffix
            // that half literals take elsewhere.
            print_code("5.96046448e-08h");
            return;
        }
        if (name == "HALF_MAX") {
            print_code("65504.0h");
            return;
        }
    }
    const VSDK::IType* type = resolved(get_expression_type(node));
    // Under HLSL a local sampler variable is never declared, so a reference to it prints the
    // texture it was built from. A sampler parameter is declared, has no such replacement and
    // keeps its name.
    if (m_hlsl && type && type->is_texture_sampler()) {
        const St_node* texture = nullptr;
        if (inline_texture_sampler_reference(node, &texture)) {
            generate_expression(texture, false);
            return;
        }
    }
    print_text(remap_variable_id(name));
}

// ---- State functions

bool Fx_code_generator::map_state_transform_functions(const St_node* arguments, int id)
{
    // Works in steps: read the two space names, choose the matrix between them, then apply it to
    // the value or print the matrix itself for get_transform. False tells the caller that the call
    // cannot be expressed; the caller logs the error and prints a substitute.
    const St_node* a0 = argument(arguments, 0);
    const St_node* a1 = argument(arguments, 1);
    const St_node* a2 = argument(arguments, 2);
    if (!a0 || !a1)
        return false;
    // Normals transform by the inverse transpose. The inverse is obtained by swapping the spaces,
    // so a normal going from object to world fetches the world-to-object matrix. The transpose
    // comes from multiplying on the opposite side further down, and the two belong together.
    const St_node* from = id == SF_TRANSFORM_NORMAL ? a1 : a0;
    const St_node* to = id == SF_TRANSFORM_NORMAL ? a0 : a1;
    const std::string f = literal_of(from);
    const std::string t = literal_of(to);
    const bool swap = m_swap_matrix_multiply;
    std::string matrix;
    if (f != "light" && t != "light") {
        int state = -1;
        // A result of 0 means that no matrix connects the spaces, and 1 that both are the same
        // space. For other results the state variable holding the matrix is left in state.
        const int kind = get_space_matrix(from, to, id == SF_GET_TRANSFORM || id == SF_TRANSFORM_POINT, &state);
        if (kind == 0)
            return false;
        // Between equal spaces nothing has to be computed: get_transform yields an identity matrix
        // and the other functions print their value unchanged.
        if (kind == 1) {
            if (id == SF_GET_TRANSFORM)
                print_code("float4x4(1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1)");
            else
                generate_expression(a2, true);
            return true;
        }
        // The shader receives the matrix as a value and will multiply with it in its own order. A
        // host matrix of the other convention is therefore transposed here. The transforms below
        // need no transposition, since they choose the order of the operands instead.
        if (id == SF_GET_TRANSFORM) {
            print_text(m_swap_matrix_multiply ? "transpose(" + remap_state_variable(state) + ")"
                                               : remap_state_variable(state));
            return true;
        }
        if (!a2)
            return false;
        // The same identity rule as in generate_multiplicative: where internal space is world
        // space, a point taken from internal to world is printed as it stands.
        const bool identity = m_internal_world ? (state == SV_INTERNAL_TO_WORLD || state == SV_WORLD_TO_INTERNAL)
                                               : (state == SV_INTERNAL_TO_CAMERA || state == SV_CAMERA_TO_INTERNAL);
        if (identity) {
            generate_expression(a2, true);
            return true;
        }
        matrix = remap_state_variable(state);
    } else {
        const char* identity = "float4x4(1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1)";
        if (t != "light") {
            const std::string x = t == "raster" ? remap_state_variable(SV_RASTER_TO_INTERNAL)
                                  : t == "object" ? remap_state_variable(SV_OBJECT_TO_INTERNAL)
                                  : t == "world" ? remap_state_variable(SV_WORLD_TO_INTERNAL)
                                                 : identity;
            matrix = "mul(__light_to_internal," + x + ")";
        } else {
            const std::string y = f == "raster" ? remap_state_variable(SV_INTERNAL_TO_RASTER)
                                  : f == "object" ? remap_state_variable(SV_INTERNAL_TO_OBJECT)
                                  : f == "world" ? remap_state_variable(SV_INTERNAL_TO_WORLD)
                                                 : identity;
            matrix = "mul(__internal_to_light," + y + ")";
        }
        if (id == SF_GET_TRANSFORM) {
            print_text(m_swap_matrix_multiply ? "transpose(" + matrix + ")" : matrix);
            return true;
        }
        if (!a2)
            return false;
    }
    // The value is generated into the output buffer, copied and cut off again, because it has to
    // be placed before or after the matrix depending on the convention.
    const size_t start = m_code.size();
    generate_expression(a2, true);
    const std::string v = m_code.substr(start);
    m_code.resize(start);
    // A point gets a fourth component of 1.0 so that the translation applies. With the matrix
    // first this prints mul(M,float4(p,1.0)).xyz, and with rows first mul(float4(p,1.0),M).xyz.
    if (id == SF_TRANSFORM_POINT) {
        auto space = m_spaces.find(t);
        // Raster space lies behind a projection. The product is divided by its perspective
        // component, given w = 1 again and carried through __ndc_to_raster. The opening printed
        // here and the closing after the product must match for both multiplication orders.
        const bool projected = space != m_spaces.end() && space->second == SPACE_RASTER;
        if (projected)
            print_text(swap ? std::string("mul(float4(__perspective_divide(") : "mul(__ndc_to_raster, float4(__perspective_divide(");
        print_text("mul(" + (swap ? "float4(" + v + ",1.0)," + matrix : matrix + ",float4(" + v + ",1.0)") + ")");
        if (!projected)
            print_code(".xyz");
        else if (swap)
            print_code("),1.0),__ndc_to_raster)");
        else
            print_code("),1.0))");
        return true;
    }
    if (id == SF_TRANSFORM_VECTOR || id == SF_TRANSFORM_NORMAL) {
        // The 3x3 part leaves out the translation, which directions must not receive. Without
        // swapping, a vector has false == false, so the matrix comes first; a normal has true ==
        // false, so it comes second, which equals multiplying by the transpose. With swapping both
        // orders reverse.
        const bool matrix_first = (id == SF_TRANSFORM_NORMAL) == swap;
        print_text("mul(" + (matrix_first ? "(float3x3)" + matrix + "," + v : v + ",(float3x3)" + matrix) + ")");
        return true;
    }
    return false;
}

// Prints the replacement for one call of a state function. Which text is chosen depends on the
// options for interfaces, occlusion and irradiance, and often it is a constant for something the
// effect cannot do. False means that no usable text was printed; generate_expression passes this
// on as 0.
bool Fx_code_generator::generate_state_func_call(int id, const St_node* arguments)
{
    const St_node* a0 = argument(arguments, 0);
    switch (id) {
    case SF_GET_TEXTURE_COMPONENT:
        print_text(remap_state_variable(SV_TEXTURE_COORDINATE) + "[");
        generate_expression(a0, false);
        print_code("][");
        generate_expression(argument(arguments, 1), false);
        print_code("]");
        return true;
    case SF_GET_TEXTURE_DIMENSION:
        print_code("4");
        return true;
    case SF_TRACE:
    case SF_TRACE_IMMEDIATE:
        if (m_is_lens) {
            // A lens reads what the scene pass left: colour and depth at the fragment.
            print_code("(");
            // Payload arguments follow from index 4 as pairs of name and value. Each supported one
            // adds an assignment to a comma expression that ends in true, so the whole can stand
            // where the shader tests the trace result. With one colour payload c it reads (c =
            // tex2D(SceneSampler, state.scene_uv), true).
            for (int i = 4; argument(arguments, i) && argument(arguments, i + 1); i += 2) {
                const St_node* name = argument(arguments, i);
                const St_node* value = argument(arguments, i + 1);
                if (name->get_node_type() != Node::STRING_LITERAL)
                    continue;
                const VSDK::IType* declared = get_expression_type(value);
                const VSDK::IType* type = resolved(declared);
                if (!type)
                    continue;
                const std::string n = literal_of(name);
                // Depth goes to State::ray_length when that is a floating scalar, and the scene
                // colour to colour values whose names are outside State::. Other payload entries
                // are passed over and keep the value they had.
                if (n == "State::ray_length" && type->is_floating() && type->is_atomic()) {
                    generate_expression(value, true);
                    print_code(" = tex2D(DepthSampler, state.scene_uv), ");
                } else if (n.compare(0, 7, "State::") != 0 && declared->is_color()) {
                    generate_expression(value, true);
                    print_code(" = tex2D(SceneSampler, state.scene_uv), ");
                }
            }
            print_code("true)");
            return true;
        }
        // With interfaces a trace is answered by the environment shader, which can fill one
        // payload value. The entry named result is preferred, and the first other entry is used
        // when there is none. Without a payload there is nothing to fill, and the trace reports
        // false.
        if (m_interfaces && !m_light_interfaces_only) {
            const St_node* result = nullptr;
            const St_node* fallback = nullptr;
            bool pairs = false;
            for (int i = 5; argument(arguments, i - 1) && argument(arguments, i); i += 2) {
                pairs = true;
                if (literal_of(argument(arguments, i - 1)) == "result")
                    result = argument(arguments, i);
                else if (!fallback)
                    fallback = argument(arguments, i);
            }
            if (!result)
                result = fallback;
            if (!pairs || !result) {
                print_code("false");
                return true;
            }
            print_code("__trace(state, __environment_shader, ");
            generate_expression(a0, false);
            print_code(", ");
            generate_expression(argument(arguments, 3), false);
            print_code(", ");
            generate_expression(result, false);
            print_code(")");
            return true;
        }
        print_code("false");
        return true;
    case 2:
    case 3:
    case 9:
        print_code("false");
        return true;
    // Without a shadow interface nothing casts shadows, so the factor is 1.0 in each component.
    // With one, __shadow_receive decides when the effect runs whether the shadow shader is
    // evaluated.
    case SF_SHADOWING:
        if (!m_interfaces || m_light_interfaces_only || m_no_shadow_interface)
            print_code("float3(1.0,1.0,1.0)");
        else
            print_code("(__shadow_receive ? __shadow_shader.eval(state).xyz : float3(1.0,1.0,1.0))");
        return true;
    case SF_GET_TRACE_DEPTH:
        print_code("0");
        return true;
    // A value cached per vertex or in screen space comes first, then a function that the user of
    // the effect provides, and finally 0 for no occlusion. generate_global_decls writes the
    // declaration of the user's function under the same name.
    case SF_OCCLUSION:
        if (m_vertex_occlusion || m_screen_occlusion)
            print_code("__cached_ambient_occlusion");
        else if (!m_native_occlusion.empty())
            print_text(m_native_occlusion + "()");
        else
            print_code("0");
        return true;
    case 10:
    case 11:
    case 12:
    case 13:
        return false;
    case SF_GET_TRANSFORM:
        if (!map_state_transform_functions(arguments, id)) {
            log_error(2, "Unsupported call to get_transform()");
            print_code("float4x4(1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,0)");
        }
        return true;
    case SF_TRANSFORM_POINT:
    case SF_TRANSFORM_VECTOR:
    case SF_TRANSFORM_NORMAL:
        // When the transform cannot be expressed an error is logged and the value is printed
        // untransformed. The text then keeps an operand of the expected type.
        if (!map_state_transform_functions(arguments, id)) {
            if (id == SF_TRANSFORM_POINT)
                log_error(3, "Unsupported call to transform_point()");
            else
                log_error(4, "Unsupported call to transform_vector/normal()");
            generate_expression(argument(arguments, 2), true);
        }
        return true;
    case SF_REFLECT_ENVIRONMENT:
    case SF_REFRACT_ENVIRONMENT:
    case SF_TRACE_ENVIRONMENT:
        // These functions all depend on an environment shader reached through an interface.
        // Without one the result is a zero float4, so the environment contributes nothing.
        if (!m_interfaces || m_light_interfaces_only) {
            print_code("float4(0,0,0,0)");
        } else if (id == SF_REFLECT_ENVIRONMENT) {
            print_code("__reflect_environment(state, __environment_shader)");
        } else if (id == SF_REFRACT_ENVIRONMENT) {
            print_text("__refract_environment(state, __environment_shader, " + remap_state_variable(SV_REFRACTED_IOR) +
                       "/" + remap_state_variable(SV_INCIDENT_IOR) + ")");
        } else {
            print_code("__trace_environment(state, __environment_shader,");
            generate_expression(a0, false);
            print_code(")");
        }
        return true;
    case SF_DIRECT_LIGHT:
    case SF_INDIRECT_LIGHT: {
        // The results of these functions are output arguments. Each colour or spectrum argument is
        // set to zero in a comma list such as a=0, b=0, and arguments of other types are skipped.
        // The declared type is asked as well as the resolved one, so that a colour known by its
        // alias is recognised.
        bool first = true;
        for (const St_node* a = arguments ? arguments->get_first_child() : nullptr; a; a = a->get_sibling()) {
            const VSDK::IType* declared = get_expression_type(a);
            const VSDK::IType* type = resolved(declared);
            if (!((declared && declared->is_color()) || (type && (type->is_color() || type->is_spectrum()))))
                continue;
            if (!first)
                print_code(", ");
            first = false;
            generate_expression(a, true);
            print_code("=0");
        }
        return true;
    }
    case SF_IRRADIANCE:
        // Irradiance comes from the cache when it is computed per vertex or in screen space, from
        // image-based lighting when that is enabled, or from both added together. With neither,
        // the user's function or the scene's ambient colour stands in. The image-based part is
        // scaled by 1 minus the cached occlusion, so an occlusion of 0.25 lets 0.75 of it through.
        if (m_vertex_irradiance || m_screen_final_gather) {
            if (!m_use_ibl)
                print_code("__cached_irradiance");
            else
                print_code("(__cached_irradiance + %s(1.0-__cached_ambient_occlusion) * "
                           "__compute_ibl(state,__world_to_camera,__camera_to_world).xyz)",
                           m_hlsl ? "__float3_ctor" : "float3");
        } else if (!m_use_ibl) {
            if (!m_native_irradiance.empty())
                print_text(m_native_irradiance + "()");
            else
                print_code("__scene_ambient.xyz");
        } else {
            print_code("(%s(1.0-__cached_ambient_occlusion) * __compute_ibl(state,__world_to_camera,__camera_to_world).xyz)",
                       m_hlsl ? "__float3_ctor" : "float3");
        }
        return true;
    case SF_GET_RAY_DATA:
        // Ray data has no counterpart in the effect. After the error nothing is printed, and the
        // false result allows a statement made of this call to be dropped.
        log_error(6, "Unsupported call to get_ray_data()");
        return false;
    case SF_CLEAR_RAY_DATA:
        log_error(5, "Unsupported call to clear_ray_data()");
        return false;
    case SF_EXISTS_SCENE_DATA:
    case SF_SCENE_DATA:
    case SF_GET_SCENE_DATA: {
        // Scene data names may contain characters that an identifier cannot, so the name is
        // encoded before it becomes part of a macro name.
        const std::string h = bytes_to_nibbles(a0 ? text_of(a0) : "");
        if (id == SF_EXISTS_SCENE_DATA) {
            print_text("EXISTS_SCENE_DATA_" + h);
            return true;
        }
        // The count includes the name argument, although the name itself is not printed as an
        // argument. A call with a name and one further value x therefore ends in _2(x). The test
        // for existence takes no arguments and has no count in its name.
        const int count = arguments ? arguments->get_child_count() : 0;
        print_code("%s_%s_%d(", id == SF_SCENE_DATA ? "SCENE_DATA" : "GET_SCENE_DATA", h.c_str(), count);
        bool first = true;
        for (const St_node* a = a0 ? a0->get_sibling() : nullptr; a; a = a->get_sibling()) {
            if (!first)
                print_code(",");
            first = false;
            generate_expression(a, true);
        }
        print_code(")");
        return true;
    }
    default:
        return false;
    }
}

// ---- Statements

bool Fx_code_generator::enter_statement(const St_node* statement)
{
    // On true the depth has been raised, and the caller must lower it again once the statement is
    // finished. On false nothing was raised and nothing may be lowered. A Depth_guard would not do
    // here, as it would lower the counter when this method returns.
    if (!guard_depth(statement))
        return false;
    ++m_depth;
    return true;
}

// Offers to print an expression statement in a special way. False means that nothing was written
// and the usual printing applies. It steps in only for HLSL, and only for a list of at least two
// expressions of which one is a void call.
bool Fx_code_generator::print_own_expression_statement(const St_node* statement, int level)
{
    // HLSL has no comma operator over void calls: such a list prints as one statement each.
    const St_node* c0 = statement->get_child(0);
    if (!m_hlsl || !c0 || c0->get_node_type() != Node::EXPRESSION_LIST || c0->get_child_count() < 2)
        return false;
    bool has_void = false;
    for (const St_node* e = c0->get_first_child(); e; e = e->get_sibling()) {
        const VSDK::IType* type = resolved(get_expression_type(e));
        has_void = has_void || (type && type->is_void());
    }
    if (!has_void)
        return false;
    for (const St_node* e = c0->get_first_child(); e; e = e->get_sibling()) {
        print_tabs(level);
        // The buffer length is noted after the indentation, so an element that reports 0 has its
        // partial text removed and leaves just an ended line. The remaining elements still print
        // as statements of their own.
        const size_t start = m_code.size();
        if (generate_expression(e, false))
            print_code(";\n");
        else {
            m_code.resize(start);
            m_code += '\n';
        }
    }
    return true;
}

// Inserts the debugging output at the first statement found on the requested source line. A
// negative line switches the feature off. The flag is set before the output is written, so later
// statements on the same line do not repeat it.
void Fx_code_generator::check_debug_statement(const St_node* node, int level)
{
    if (!m_cu || m_cu->get_debug_line() < 0 || m_debug_statement_seen || !node || node->get_line() != m_cu->get_debug_line())
        return;
    // An empty file name matches every file, in which case the line number alone decides. A
    // statement without a file counts as having an empty name and so matches no named file.
    const std::string& file = m_cu->get_debug_file();
    if (!file.empty() && file != (node->get_file() ? node->get_file() : ""))
        return;
    m_debug_statement_seen = true;
    generate_debug(m_cu->get_debug_variable_name(), m_cu->get_debug_variable_type(), m_cu->get_debug_matrix_index(),
                   level);
}

// Writes the text that shows one variable at a chosen statement. Nothing is written for HLSL;
// there the debug value is shown at the end of the main method.
void Fx_code_generator::generate_debug(const std::string& name, const VSDK::IType* type, int index, int level)
{
    if (m_hlsl)
        return;
    // The name goes into the effect: only a variable with selections and subscripts is taken.
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
              c == '[' || c == ']'))
            return;
    if (name.empty())
        return;
    // The name is split into the variable and the selections after it, because only the variable
    // part can name a state variable. For a.b[1] the base is a and the suffix is .b[1].
    const std::string base = base_name_from_variable_name(name);
    std::string suffix = name.substr(base.size());
    const int id = SYNTAX_TREE::mod_syntax_tree ? SYNTAX_TREE::mod_syntax_tree->variable_name_to_state_id(base.c_str()) : -1;
    std::string value;
    if (id < 0) {
        value = remap_variable_id(name);
    } else {
        // These state variables are arrays. Without a subscript the first element is shown, since
        // a whole array cannot be turned into a colour.
        if (suffix.empty() && (id == SV_TEXTURE_TANGENT_U || id == SV_TEXTURE_TANGENT_V || id == SV_TANGENT_SPACE))
            suffix = "[0]";
        value = remap_state_variable(id) + suffix;
    }
    // The counter lets one pass of a loop be picked: the statement counts how often it is reached
    // and shows the value when the count equals __debug_loop_break, so 0 means the first pass. The
    // flag set afterwards tells the main method that the statement was reached.
    print_code("if (__debug_loop_count++==__debug_loop_break) {\n");
    map_to_color_and_debug(type, value, index, level);
    print_code("__debug_generated_flag = true;\n}\n");
}

// Writes effect code that turns the value v into a colour and hands it to debug. In mapped mode a
// value becomes (v - min) / (max - min): with a range from 2 to 4, the value 3 shows as 0.5. The
// text v is repeated several times, so it must be an expression without side effects. A type that
// has no branch here prints no debug call.
void Fx_code_generator::map_to_color_and_debug(const VSDK::IType* declared, const std::string& v, int index, int level)
{
    print_tabs(level);
    const char* M = "__debug_map_to_color";
    const char* MIN = "__debug_range_min";
    const char* MAX = "__debug_range_max";
    const char* W = "__debug_wrap";
    const VSDK::IType* type = resolved(declared);
    if (!type)
        return;
    // The declared type is asked as well, so that a colour is found whether it is known by its
    // alias or by the type behind it. A colour already has four components; a spectrum gets an
    // alpha of 1.0 first.
    const bool colour = declared->is_color() || type->is_color();
    if (colour || type->is_spectrum()) {
        if (colour)
            print_code("float4 __debug_color = (%s-%s)/(%s-%s);\n", v.c_str(), MIN, MAX, MIN);
        else
            print_code("float4 __debug_color = (float4(%s,1.0)-%s)/(%s-%s);\n", v.c_str(), MIN, MAX, MIN);
        print_code("if(%s && %s) {\n", M, W);
        // In wrap mode a colour outside 0 to 1 is marked instead of being shown. A component
        // changed by saturate counts as clipped, and alpha is ignored. If only red is out of
        // range, the clip value is (1,0,0,0) and the result 1 minus that, which is cyan.
        print_code("\tfloat4 __debug_clip = saturate(__debug_color)!=__debug_color;\n");
        print_code("\t__debug_clip.a = 0;\n");
        print_code("\tif (any(__debug_clip)) debug(1.-__debug_clip);\n");
        print_code("\telse debug(__apply_debug_gamma(__debug_color));\n");
        print_code("} else {\n");
        if (colour)
            print_code("\tdebug(%s ? __apply_debug_gamma(__debug_color) : %s);\n", M, v.c_str());
        else
            print_code("\tdebug(%s ? __apply_debug_gamma(__debug_color) : float4(%s,1.0));\n", M, v.c_str());
        print_code("}\n");
        return;
    }
    const VSDK::IType_atomic* atomic = type->is_atomic() ? type->as_atomic() : nullptr;
    if (atomic) {
        const int code = atomic->get_code();
        if (code == VSDK::IType_atomic::CODE_BOOL) {
            print_code("debug(%s ? float4(1,1,1,1) : float4(0,0,0,0));\n", v.c_str());
        } else if (code == VSDK::IType_atomic::CODE_INT || code == VSDK::IType_atomic::CODE_FLOAT) {
            print_code("if (%s) {\n", M);
            print_code("float4 __debug_color = (float(%s)-%s)/(%s-%s);\n", v.c_str(), MIN, MAX, MIN);
            // Wrapping keeps the fractional part, so 1.25 shows as 0.25. A nonzero whole number
            // would wrap to black and look like zero, so it is shown as 1, while a true zero stays
            // 0.
            print_code("if (%s) {float4 __debug_color_mod = abs(fmod(__debug_color, 1.));\n", W);
            print_code("debug(__apply_debug_gamma((__debug_color!=0&&__debug_color_mod==0)? 1 :__debug_color_mod));\n");
            print_code("} else debug(__apply_debug_gamma(__debug_color));\n");
            print_code("} else debug(float(%s));\n", v.c_str());
        }
        return;
    }
    if (type->is_vector()) {
        const VSDK::IType_vector* vector = type->as_vector();
        const VSDK::IType* element = vector ? resolved(vector->get_element_type()) : nullptr;
        const VSDK::IType_atomic* e = element ? element->as_atomic() : nullptr;
        const int n = vector_size(type);
        // Vectors outside two to four components cannot be laid out in a float4 and are left out,
        // as are vectors whose element type is unknown.
        if (!e || n < 2 || n > 4)
            return;
        if (e->get_code() == VSDK::IType_atomic::CODE_BOOL) {
            // Shorter vectors are padded to four components: two get a blue of 0 and an alpha of
            // 1, three get the alpha alone. The numeric branches below fill up in the same manner.
            print_code(n == 2 ? "debug(float4((%s), 0., 1.));\n" : n == 3 ? "debug(float4((%s), 1.));\n"
                                                                        : "debug(float4((%s)));\n",
                       v.c_str());
            return;
        }
        if (e->get_code() != VSDK::IType_atomic::CODE_INT && e->get_code() != VSDK::IType_atomic::CODE_FLOAT)
            return;
        print_code("if (%s) {\n", M);
        if (n == 2)
            print_code("float4 __debug_color = float4((%s-%s)/(%s-%s), 0., 1.);\n", v.c_str(), MIN, MAX, MIN);
        else if (n == 3)
            print_code("float4 __debug_color = float4((%s-%s)/(%s-%s), 1.);\n", v.c_str(), MIN, MAX, MIN);
        else
            print_code("float4 __debug_color = (float4(%s)-%s)/(%s-%s);\n", v.c_str(), MIN, MAX, MIN);
        print_code("if (%s) {\n", W);
        print_code("float4 __debug_color_mod = abs(fmod(__debug_color, 1.));\n");
        print_code("debug(__apply_debug_gamma(((__debug_color!=0)&&(__debug_color_mod==0))? 1 :__debug_color_mod));\n");
        print_code("} else debug(__apply_debug_gamma(__debug_color));\n");
        if (n == 2)
            print_code("} else debug(float4((%s), 0., 1.));\n", v.c_str());
        else if (n == 3)
            print_code("} else debug(float4((%s), 1.));\n", v.c_str());
        else
            print_code("} else debug(%s);\n", v.c_str());
        return;
    }
    int rows = 0, columns = 0;
    if (matrix_shape(type, &rows, &columns) && rows >= 2 && rows <= 4 && columns >= 2 && columns <= 4) {
        // In mapped mode a square matrix shows the absolute value of its determinant in red. Other
        // shapes have no determinant and show their first element as a grey. Without mapping, one
        // row is shown instead.
        if (rows == columns)
            print_code("if (%s) debug(float4(abs(determinant(%s)), 0, 0, 1));\n", M, v.c_str());
        else
            print_code("if (%s) debug(float4(%s[0][0], %s[0][0], %s[0][0], 1));\n", M, v.c_str(), v.c_str(), v.c_str());
        // Only a row the matrix has is shown.
        const int row = index >= 0 && index < rows ? index : 0;
        // A row is padded to four components according to the column count. For a matrix of three
        // rows, an index of 2 shows the last row, while 5 or -1 shows row 0.
        if (columns == 2)
            print_code("else debug(float4(%s[%d], 0, 1));\n", v.c_str(), row);
        else if (columns == 3)
            print_code("else debug(float4(%s[%d], 1));\n", v.c_str(), row);
        else if (rows == 4)
            print_code("else debug(%s[%d]);\n", v.c_str(), row);
        else
            print_code("else debug(float4(%s[%d]));\n", v.c_str(), row);
    }
}

// Translates a loop over samples or over lights. The result depends on which iterators the target
// supports: a counted loop over the samples, a loop over the attached lights, a single pass of the
// body, or an empty statement.
void Fx_code_generator::generate_foreach(const St_node* node, int level)
{
    const St_node* iterator = node->get_child(0);
    const St_node* body = node->get_child(1);
    const VSDK::IType* type = resolved(get_expression_type(iterator));
    if (type && type->is_sample_iterator()) {
        if (!m_use_sampling_iterator) {
            // Without the sample iterator a loop over samples runs once.
            generate_blocked_statement(body, level);
            return;
        }
        // The loop variable is numbered by nesting depth, so an inner loop does not hide the outer
        // one's counter. The number is given back after the body, and a following loop at the same
        // level uses it again.
        const int k = ++m_sample_iterator_depth;
        // The iterator's text is needed more than once, so it is generated into the buffer, copied
        // and removed again before the loop is written.
        const size_t start = m_code.size();
        generate_expression(iterator, true);
        const std::string it = m_code.substr(start);
        m_code.resize(start);
        print_tabs(level);
        // The iterator is initialised on the line before the loop, because the loop condition
        // already reads its iteration count.
        print_text(it + ".init();\n");
        print_tabs(level);
        // Two conditions end the loop. The constant MAX_NUMBER_OF_SAMPLE_ITERATIONS gives the
        // effect compiler a fixed upper bound, and the count held by the iterator gives the number
        // wanted when the effect runs.
        print_code("for(int sampler_iterator_i_%i=0; sampler_iterator_i_%i<%s && sampler_iterator_i_%i<(", k, k,
                   "MAX_NUMBER_OF_SAMPLE_ITERATIONS", k);
        print_text(it);
        print_code(").kvd_nb_iterations; sampler_iterator_i_%i++)\n", k);
        generate_blocked_statement(body, level);
        --m_sample_iterator_depth;
        return;
    }
    // A light loop needs interfaces through which lights are attached, and an iterator that is a
    // plain variable: the evaluation at the top of the loop body assigns to it by name.
    if (type && type->is_light_iterator() && m_interfaces && iterator &&
        iterator->get_node_type() == Node::VARIABLE_ID) {
        line(level, "for (int light_index=0;");
        print_tabs(level);
        print_text("     light_index < " + m_light_list_name + ".length;\n");
        line(level, "     light_index++)");
        line(level, "{");
        generate_light_eval(remap_variable_id(text_of(iterator)), "light_index", level + 1);
        // The light has to be evaluated before the first statement of the body, so the braces are
        // written here. A block then contributes its statements without its own braces, and a
        // single statement goes in as it is.
        if (body && body->get_node_type() == Node::BLOCK)
            generate_statement_list(body, level + 1);
        else
            generate_statement(body, level + 1);
        line(level, "}");
        return;
    }
    // Without light attachment points the light loop runs no light.
    line(level, ";");
}

// Writes the assignment that fills the iterator for one light. The count is set after the
// evaluation, because eval returns a whole iterator and would overwrite an earlier value. The
// index is passed as effect text, not as a number.
void Fx_code_generator::generate_light_eval(const std::string& variable, const std::string& index, int level)
{
    print_tabs(level);
    print_text(variable + " = " + m_light_list_name + "[" + index + "].eval(state); " + variable + ".kvd_count = " +
               index + ";\n");
}

// Searches the declared outputs by their source name and returns the type of the match. Null also
// covers an output whose type is unknown, so callers treat that output as absent.
const VSDK::IType* Fx_code_generator::shader_has_output(const std::string& name) const
{
    for (auto* cell = m_shader ? m_shader->outputs.get_first() : nullptr; cell; cell = cell->next) {
        const St_node* names = cell->node ? cell->node->get_child(Node::INIT_IDENTIFIER_LIST) : nullptr;
        for (const St_node* d = names ? names->get_first_child() : nullptr; d; d = d->get_sibling())
            if (text_of(d) == name)
                return type_of_name(type_text(cell->node));
    }
    return nullptr;
}

// Writes the end of a light shader's main method: an iterator is filled from the contribution and
// the state. When complete is false the iterator is returned to the surface that loops over its
// lights. When it is true the shadowed contribution becomes the colour of a light drawn on its
// own.
void Fx_code_generator::generate_light_shader_output(const VSDK::IType* type, const std::string& contribution,
                                                     bool complete)
{
    print_code("\t\tLight_iterator __light_out;\n");
    if (m_debug)
        map_to_color_and_debug(type, contribution, m_cu ? m_cu->get_debug_matrix_index() : 0, 2);
    const VSDK::IType* r = resolved(type);
    // The iterator's contribution has three components, so a colour or a four-component vector is
    // cut with .xyz. Other types are assigned as they are.
    const bool four = (type && type->is_color()) || (r && r->is_vector() && vector_size(r) == 4);
    print_text("\t\t__light_out.kvd_raw_contribution = " + contribution + (four ? ".xyz" : ""));
    if (m_use_light_area_scaling)
        print_text(" * " + remap_state_variable(SV_LIGHT_AREA));
    print_code(";\n");
    // A light_shadow output takes the place of the shadowing state function. In both branches the
    // shadow ends up in the iterator and the contribution is the raw value times that shadow. The
    // raw value is assigned before this point, as the product reads it.
    if (const VSDK::IType* shadow = shader_has_output("light_shadow")) {
        const VSDK::IType* rs = resolved(shadow);
        const bool four_shadow = shadow->is_color() || (rs && rs->is_vector() && vector_size(rs) == 4);
        const std::string v = remap_variable_id("light_shadow") + (four_shadow ? ".xyz" : "");
        print_text("\t\t__light_out.kvd_contribution = __light_out.kvd_raw_contribution * " + v + ";\n");
        print_text("\t\t__light_out.kvd_shadow = " + v + ";\n");
    } else {
        print_code("\t\t__light_out.kvd_shadow = ");
        // Shadowing reads no arguments, which is why null can be passed for the list. It prints
        // either the call of the shadow shader or a constant 1.0 per component.
        generate_state_func_call(SF_SHADOWING, nullptr);
        print_code(";\n\t\t__light_out.kvd_contribution = __light_out.kvd_raw_contribution * __light_out.kvd_shadow;\n");
    }
    print_text("\t\t__light_out.kvd_point     = " + remap_state_variable(SV_LIGHT_POSITION) + ";\n");
    print_code("\t\t__light_out.kvd_distance  = state.light_distance;\n");
    print_code("\t\t__light_out.kvd_dot_nl    = state.light_dotnl;\n");
    // The iterator points from the surface to the light, while the state holds the opposite
    // direction, hence the minus.
    print_code("\t\t__light_out.kvd_direction = -state.light_to_surface;\n");
    if (!complete) {
        print_code("\t\treturn __light_out;\n");
        return;
    }
    // In HLSL output the debug value is kept in a variable and replaces the result here, at the
    // end of the function. This has to come before the normal result is written and returned.
    if (m_debug && m_hlsl) {
        line(1, "if (__debug_shown) {");
        line(2, "eval_out = __debug_value;");
        line(2, "return __debug_value;");
        line(1, "}");
    }
    print_code("\t\teval_out = float4(__light_out.kvd_contribution, 1.0);\n");
    print_code("\t\treturn eval_out;\n");
}

void Fx_code_generator::generate_case_statements(const St_node* case_node, int level)
{
    // The index of the bool type in the unit's type list is what get_expression_type needs to find
    // a type for a node, so it is passed on for the lowering. It is -1 when there is no current
    // unit.
    const int bool_type = m_current_unit ? m_current_unit->get_instance_type_list().lookup_index("bool") : -1;
    // The lowering returns a new tree that belongs to this method. It is printed like other
    // statements and freed when the method ends, so no pointer into it may be kept.
    std::unique_ptr<St_node, Tree_deleter> block(GEN_GL::lower_case_group(case_node, "exit", bool_type, nullptr));
    generate_statement(block.get(), level);
}

void Fx_code_generator::generate_switch(const St_node* node, int level)
{
    // A switch becomes a chain of if and else. The first child is the value, and the children
    // after it are the cases. Labels without statements are collected into the condition of the
    // next case that has some: two labels 1 and 2 before one group give if((v == 1) || (v == 2)).
    const St_node* value = node->get_first_child();
    if (!value)
        return;
    int L = level;
    std::string temporary;
    // The value is repeated in each comparison, so anything but a simple expression is computed
    // once into a temporary. The extra braces keep that name local, and the running number keeps
    // nested switches apart.
    if (!is_simple_expression(value)) {
        temporary = "__switch_value" + std::to_string(m_switch_temp_count++);
        line(L, "{");
        ++L;
        print_tabs(L);
        print_code("int %s = ", temporary.c_str());
        generate_expression(value, true);
        print_code(";\n");
    }
    // The block with the exit flag is opened at the first case label. A switch that has nothing
    // but a default needs neither and prints none.
    bool opened = false;
    int open_labels = 0;
    const St_node* default_case = nullptr;
    for (const St_node* c = value->get_sibling(); c; c = c->get_sibling()) {
        // The default group is set aside wherever it stands, because in the chain it has to be the
        // last else branch.
        if (c->get_node_type() == Node::SWITCH_DEFAULT) {
            default_case = c;
            continue;
        }
        if (c->get_node_type() != Node::SWITCH_CASE)
            continue;
        // A positive count means that an if condition is already open and waits for more labels.
        // Otherwise a new one is begun, along with the surrounding block if this is the first
        // label.
        if (open_labels > 0) {
            print_code(" || ");
        } else {
            if (!opened) {
                line(L, "{");
                ++L;
                line(L, "bool kvd_exit = false;");
                opened = true;
            }
            print_tabs(L);
            print_code("if(");
        }
        ++open_labels;
        print_code("(");
        if (temporary.empty())
            generate_expression(value, true);
        else
            print_text(temporary);
        print_code(" == ");
        generate_expression(c->get_first_child(), true);
        print_code(")");
        // The first child of a case is its label value, so more than one child means that
        // statements follow. Then the condition is closed and the group is printed as its branch.
        if (c->get_child_count() > 1) {
            print_code(")\n");
            open_labels = 0;
            generate_case_statements(c, L);
            // An else is written only if something will follow it. The search looks at the later
            // cases and at a default seen earlier; otherwise the chain would end in an else
            // without a statement.
            bool more = default_case != nullptr;
            for (const St_node* n = c->get_sibling(); n && !more; n = n->get_sibling())
                more = n->get_node_type() == Node::SWITCH_CASE || n->get_node_type() == Node::SWITCH_DEFAULT;
            if (more)
                line(L, "else");
        }
    }
    if (open_labels > 0) {
        // Labels without statements at the end: they do nothing, but an else may follow.
        print_code(")\n");
        // The pending condition needs a statement to be complete, so an empty block is written for
        // it. The else after it then leads to the default group.
        line(L, "{");
        line(L, "}");
        if (default_case)
            line(L, "else");
    }
    if (default_case) {
        generate_case_statements(default_case, L);
        m_code += '\n';
    }
    // The indentation was raised when the block opened, so its closing brace goes one level back.
    // The braces around a temporary are closed after it, at the original level.
    if (opened)
        line(L - 1, "}");
    if (!temporary.empty())
        line(level, "}");
}

// ---- Declarations

namespace {

// The values 1 to 3 follow the order of the words clamp, wrap and mirror in
// generate_texture_sampler_decl, because single_string_argument_mode returns the word's position
// plus one. Zero stands for no mode, and no state line is written for it.
enum Wrap { WRAP_NONE = 0, WRAP_CLAMP, WRAP_WRAP, WRAP_MIRROR };

// The two effect formats differ in the word for clamping and share the others. A mode of 0 would
// come out as Wrap, so callers test for it and skip the line.
const char* wrap_text(bool hlsl, int mode)
{
    if (mode == WRAP_CLAMP)
        return hlsl ? "Clamp" : "ClampToEdge";
    if (mode == WRAP_MIRROR)
        return "Mirror";
    return "Wrap";
}

// Returns the position of the annotation's string argument in a word list, counted from 1. With
// the words clamp, wrap and mirror, wrap gives 2. A missing argument, a non-literal or an unlisted
// word gives 0.
int single_string_argument_mode(const St_node* annotation, const char* const* words, int count)
{
    const St_node* arguments = annotation ? annotation->get_first_child() : nullptr;
    const St_node* first = arguments ? arguments->get_first_child() : nullptr;
    const std::string text = literal_of(first);
    for (int i = 0; i < count; ++i)
        if (text == words[i])
            return i + 1;
    return 0;
}

// Prepares text for use between double quotes in the effect. Quotes and backslashes get a
// backslash, tab and line ends become their escapes, and other control characters turn into a
// blank. The cast to unsigned char keeps bytes from 0x80 upward out of the control range where
// char is signed.
std::string escape_string(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '"' || c == '\\')
            out += std::string("\\") + c;
        else if (static_cast<unsigned char>(c) < 0x20)
            out += ' ';
        else
            out += c;
    }
    return out;
}

} // namespace

// Succeeds only for an annotation with exactly one argument that is a string literal. On false the
// output string is left as it was, so the caller's earlier value survives.
bool parse_single_param_anno(const St_node* annotation, std::string* out)
{
    const St_node* arguments = annotation ? annotation->get_first_child() : nullptr;
    if (!arguments || arguments->get_node_type() != Node::CALL_ARGUMENTS || arguments->get_child_count() != 1)
        return false;
    const St_node* value = arguments->get_first_child();
    if (!value || value->get_node_type() != Node::STRING_LITERAL)
        return false;
    *out = text_of(value);
    return true;
}

// Picks the semantic written after a parameter's name. The annotation map's entry for the variable
// comes before a semantic annotation in the source. Under SAS conformance an annotation other than
// light_index suppresses the semantic altogether. An empty string means that none is written.
std::string Fx_code_generator::annotation_semantic(const St_node* annotations, const std::string& variable) const
{
    if (m_sas_conformance)
        for (const St_node* a = annotations ? annotations->get_first_child() : nullptr; a; a = a->get_sibling())
            if (text_of(a) != "light_index")
                return std::string();
    if (const Semantic_map_entry* entry = lookup_semantic(variable))
        return entry->semantic;
    for (const St_node* a = annotations ? annotations->get_first_child() : nullptr; a; a = a->get_sibling())
        if (text_of(a) == "semantic") {
            const std::string text = literal_of(a->get_first_child() ? a->get_first_child()->get_first_child() : nullptr);
            // The semantic goes into the effect as it stands: only an identifier is taken.
            bool ok = !text.empty();
            for (size_t i = 0; i < text.size(); ++i) {
                const char c = text[i];
                // Digits are accepted after the first character only: TEXCOORD0 passes, while a
                // text beginning with a digit is refused. The first semantic annotation decides,
                // even when its text is refused.
                ok = ok && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (i && c >= '0' && c <= '9'));
            }
            return ok ? text : std::string();
        }
    return std::string();
}

// Writes one annotation line from a value in the source, typed by the value itself. An index of 0
// or more is appended to the name, so index 1 turns range into range1. A value without a known
// type writes nothing.
void Fx_code_generator::generate_unmapped_annotation(const std::string& name, const St_node* value, int index)
{
    const VSDK::IType* type = resolved(get_expression_type(value));
    if (!type)
        return;
    const std::string written = index >= 0 ? name + std::to_string(index) : name;
    print_tabs(1);
    if (type->is_string()) {
        print_text("string " + written + " = \"" + escape_string(text_of(value)) + "\";\n");
    } else {
        print_text(remap_type(type->get_name() ? type->get_name() : "float") + " " + written + " = ");
        generate_expression(value, false);
        print_code(";\n");
    }
}

// Writes the annotations of one parameter from several sources: those in the source code, the SAS
// binding, and the map's entries for the variable and for its type. The set holds the names
// already used, including those the caller writes itself, so that a name is not given twice. The
// earlier source wins.
void Fx_code_generator::generate_annotation_block(const St_node* annotations, const std::string& variable,
                                                  const std::string& type, std::set<std::string>& written)
{
    for (const St_node* a = annotations ? annotations->get_first_child() : nullptr; a; a = a->get_sibling()) {
        const std::string name = text_of(a);
        const St_node* arguments = a->get_first_child();
        if (const Fx_annotation_list* mapped = lookup_annotation(name)) {
            for (const Fx_annotation& item : *mapped) {
                if (written.count(item.name))
                    continue;
                written.insert(item.name);
                // A fixed item prints the value stored in the map. An item with an index takes
                // that argument of the source annotation and is printed with the argument's own
                // type; if the argument is missing, no line appears.
                if (item.member_index < 0) {
                    print_tabs(1);
                    print_text(item.type + " " + item.name + " = " + item.value + ";\n");
                } else if (const St_node* value = argument(arguments, item.member_index)) {
                    generate_unmapped_annotation(item.name, value, -1);
                }
            }
            continue;
        }
        // Annotations unknown to the map are written only on request, and only when they have
        // arguments, since an effect annotation needs a value.
        if (!m_unmapped_annotations || !arguments || arguments->get_child_count() == 0)
            continue;
        // The annotation's name becomes an effect identifier: only plain names are written.
        bool identifier = !name.empty();
        for (char c : name)
            identifier = identifier && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (c >= '0' && c <= '9'));
        if (!identifier)
            continue;
        // A single argument keeps the annotation's name. Several arguments become numbered
        // annotations, so range(0, 1) gives range0 and range1, and each numbered name is checked
        // against the set on its own.
        if (arguments->get_child_count() == 1) {
            if (!written.count(name)) {
                generate_unmapped_annotation(name, arguments->get_first_child(), -1);
                written.insert(name);
            }
        } else {
            int i = 0;
            for (const St_node* value = arguments->get_first_child(); value; value = value->get_sibling(), ++i) {
                const std::string indexed = name + std::to_string(i);
                if (!written.count(indexed)) {
                    generate_unmapped_annotation(name, value, i);
                    written.insert(indexed);
                }
            }
        }
    }
    if (m_sas_conformance) {
        // The binding needs all three pieces: a light type, a light index and a parameter source
        // that names a position, direction or colour. They are collected from annotations with a
        // single string argument, and the line is left out if one of them is missing.
        std::string light_type, light_index, source;
        for (const St_node* a = annotations ? annotations->get_first_child() : nullptr; a; a = a->get_sibling()) {
            const std::string name = text_of(a);
            std::string value;
            if (!parse_single_param_anno(a, &value))
                continue;
            if (name == "light_type")
                light_type = value;
            else if (name == "light_index")
                light_index = value;
            else if (name == "parameter_source")
                source = value;
        }
        // The cast avoids passing a negative value to toupper, which is undefined for plain char
        // values beyond ASCII. The check for an empty string protects the access to the first
        // character.
        if (!light_type.empty())
            light_type[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(light_type[0])));
        const char* member = source == "light_position"    ? "Position"
                             : source == "light_direction" ? "Direction"
                             : source == "light_color"     ? "Color"
                                                           : nullptr;
        if (!light_type.empty() && !light_index.empty() && member) {
            print_tabs(1);
            print_text("string SasBindAddress = \"Sas." + escape_string(light_type) + "lights[" +
                       escape_string(light_index) + "]." + member + "\";\n");
        }
    }
    // Only fixed values can be used here. An entry found through the variable's name has no source
    // annotation whose arguments an index could refer to. The lookup by type below is limited in
    // the same way.
    if (const Semantic_map_entry* entry = lookup_semantic(variable))
        for (const Fx_annotation& item : entry->annotations)
            if (item.member_index < 0 && !written.count(item.name)) {
                print_tabs(1);
                print_text(item.type + " " + item.name + " = " + item.value + ";\n");
                written.insert(item.name);
            }
    if (const Fx_annotation_list* items = lookup_type_annotation(type))
        for (const Fx_annotation& item : *items)
            if (item.member_index < 0 && !written.count(item.name)) {
                print_tabs(1);
                print_text(item.type + " " + item.name + " = " + item.value + ";\n");
            }
}

// Declares texture parameters. For a texture t the effect gets a texture object __t with
// annotations, a sampler t that refers to it, and the float4 t_props holding its size. Code that
// reads the texture uses the sampler's name, which is why that one keeps the plain name.
void Fx_code_generator::generate_texture_sampler_decl(const std::string& type, const St_node* declaration)
{
    const VSDK::IType* texture = resolved(type_of_name(type));
    const int code = texture && texture->as_atomic() ? texture->as_atomic()->get_code() : VSDK::IType_atomic::CODE_TEXTURE2D;
    const char* resource = code == VSDK::IType_atomic::CODE_TEXTURE1D   ? "1D"
                           : code == VSDK::IType_atomic::CODE_TEXTURE3D ? "3D"
                           : code == VSDK::IType_atomic::CODE_TEXTURECUBE ? "Cube"
                                                                          : "2D";
    const std::string sampler = remap_type(type);
    const St_node* names = declaration->get_child(Node::INIT_IDENTIFIER_LIST);
    for (const St_node* declarator = names ? names->get_first_child() : nullptr; declarator;
         declarator = declarator->get_sibling()) {
        const std::string n = remap_variable_id(text_of(declarator));
        const std::string t = "__" + n;
        // Address modes are preset only for the coordinates the texture kind has: u for 1D, u and
        // v for 2D, and all three for 3D. The preset is wrap or, without the option, no mode at
        // all. Cube maps start with clamp for all three.
        const int d = m_sampler_default_address_mode ? WRAP_WRAP : WRAP_NONE;
        int u = d, v = WRAP_NONE, w = WRAP_NONE;
        if (code == VSDK::IType_atomic::CODE_TEXTURE2D)
            v = d;
        if (code == VSDK::IType_atomic::CODE_TEXTURE3D)
            v = w = d;
        if (code == VSDK::IType_atomic::CODE_TEXTURECUBE)
            u = v = w = WRAP_CLAMP;
        int filter = 0;
        const St_node* annotations = declarator->get_child(Node::ANNOTATION_BLOCK);
        static const char* const filters[] = {"none", "bilinear", "trilinear", "point"};
        static const char* const wraps[] = {"clamp", "wrap", "mirror"};
        // Annotations override the presets. A word that is not in the list gives 0, which removes
        // the preset, so no address line is written for that coordinate.
        for (const St_node* a = annotations ? annotations->get_first_child() : nullptr; a; a = a->get_sibling()) {
            const std::string name = text_of(a);
            if (name == "filtering")
                filter = single_string_argument_mode(a, filters, 4);
            else if (name == "disable_filtering")
                filter = 1;
            else if (name == "texture_coord_u")
                u = single_string_argument_mode(a, wraps, 3);
            else if (name == "texture_coord_v")
                v = single_string_argument_mode(a, wraps, 3);
            else if (name == "texture_coord_w")
                w = single_string_argument_mode(a, wraps, 3);
        }
        // A texture's initialiser is the name of its file. It cannot be an initial value in the
        // effect, so it travels as an annotation string.
        std::string file;
        const St_node* first = declarator->get_first_child();
        if (first && first->get_node_type() == Node::STRING_LITERAL)
            file = escape_string(text_of(first));
        // An interface implementation declares just the sampler and its companion. It leaves out
        // annotations, texture object and sampler states.
        if (m_interface_impl) {
            print_text(sampler + " " + n + ";\n\n");
            print_text("float4 " + n + "_props;\n");
            continue;
        }
        // The texture object is written first, since the sampler state refers to it by name. The
        // sampler_state block opened in either branch stays open for the filter and address lines
        // and is closed after them.
        if (m_generate_texture_parameters) {
            print_text("texture " + t + " ");
            if (annotations) {
                const std::string semantic = annotation_semantic(annotations, n);
                if (!semantic.empty())
                    print_text(" : " + semantic + " ");
            }
            print_code("<\n");
            if (annotations) {
                // UIName and ResourceType are written below with values of their own, and the
                // resource annotation too when there is a file. Marking them as used beforehand
                // keeps the annotation block from producing them a second time.
                std::set<std::string> written{"UIName", "ResourceType"};
                if (!file.empty())
                    written.insert(m_texture_resource_annotation);
                generate_annotation_block(annotations, n, type, written);
            }
            print_text("\tstring UIName = \"" + n + "\";\n");
            if (!file.empty())
                print_text("\tstring " + m_texture_resource_annotation + " = \"" + file + "\";\n");
            print_text(std::string("\tstring ResourceType = \"") + resource + "\";\n>;\n\n");
            print_text(sampler + " " + n + " = sampler_state {\n\tTexture = <" + t + ">;\n");
        } else {
            print_text(sampler + " " + n + "\n<\n\tstring File = \"" + (file.empty() ? "default.dds" : file) +
                       "\";\n> = sampler_state {\n");
        }
        if (m_generate_sampler_states) {
            if (m_hlsl) {
                // Filter numbers are positions in the word list above, with 0 for no annotation.
                // No filtering gives None, point gives Point and the rest Linear. Bilinear differs
                // from trilinear only between mip levels, where it uses Point.
                const char* f = filter == 1 ? "None" : filter == 4 ? "Point" : "Linear";
                const char* mip = filter == 1 ? "None" : (filter == 2 || filter == 4) ? "Point" : "Linear";
                print_code("\tMinFilter = %s;\n\tMagFilter = %s;\n\tMipFilter = %s;\n", f, f, mip);
                if (u)
                    print_code("\tAddressU = %s;\n", wrap_text(true, u));
                if (v)
                    print_code("\tAddressV = %s;\n", wrap_text(true, v));
                if (w)
                    print_code("\tAddressW = %s;\n", wrap_text(true, w));
            } else {
                // In this format the minification filter also names the mip behaviour. An unset
                // filter is treated as trilinear, and bilinear filtering uses Linear without mip
                // levels. The wrap states S, T and R stand for u, v and w.
                if (filter == 0 || filter == 3)
                    print_code("\tMinFilter = LinearMipMapLinear;\n\tMagFilter = Linear;\n");
                else if (filter == 1)
                    print_code("\tMinFilter = Nearest;\n\tMagFilter = Nearest;\n");
                else if (filter == 2)
                    print_code("\tMinFilter = Linear;\n\tMagFilter = Linear;\n");
                else
                    print_code("\tMinFilter = Nearest;\n\tMagFilter = Nearest;\n");
                if (w)
                    print_code("\tWrapR = %s;\n", wrap_text(false, w));
                if (u)
                    print_code("\tWrapS = %s;\n", wrap_text(false, u));
                if (v)
                    print_code("\tWrapT = %s;\n", wrap_text(false, v));
            }
        }
        print_code("}");
        print_code(";\n\n");
        // The companion follows the sampler declaration, outside its block. The host fills it;
        // width, height and depth selections read x, y and z, and the boolean test reads w.
        print_text("float4 " + n + "_props;\n");
    }
}

// Tells whether an initialiser would put a string into a texture, directly or somewhere inside an
// array or structure. Such an initialiser cannot be written as effect code, so
// generate_variable_decl leaves it out.
bool Fx_code_generator::is_string_texture_init(const VSDK::IType* variable, const VSDK::IType* value_type,
                                               const St_node* value) const
{
    // Texture file names travel in annotations; nested initialisers are walked with a stack.
    struct Item {
        const VSDK::IType* variable;
        const VSDK::IType* value_type;
        const St_node* value;
    };
    // Each entry pairs a target type with the type and node of the value meant for it. A structure
    // with a texture field first, constructed from a file name and a number, pushes both fields;
    // the texture entry meets a string, and the answer is true.
    std::vector<Item> pending{{variable, value_type, value}};
    while (!pending.empty()) {
        const Item item = pending.back();
        pending.pop_back();
        const VSDK::IType* target = resolved(item.variable);
        const VSDK::IType* given = resolved(item.value_type);
        if (!target)
            continue;
        if (target->is_texture()) {
            if (given && given->is_string())
                return true;
            continue;
        }
        if (!item.value)
            continue;
        if (target->is_array() && target->as_array() && item.value->get_node_type() == Node::ARRAY_LITERAL) {
            const VSDK::IType* element = target->as_array()->get_element_type();
            for (const St_node* child = item.value->get_first_child(); child; child = child->get_sibling()) {
                // Elements whose type is unknown cannot be compared, and the walk over their
                // siblings ends there. What was pushed before is still examined.
                const VSDK::IType* type = get_expression_type(child);
                if (!type)
                    break;
                pending.push_back({element, type, child});
            }
        } else if (target->is_struct() && target->as_struct() &&
                   (item.value->get_node_type() == Node::CONSTRUCTOR_CALL ||
                    item.value->get_node_type() == Node::FUNCTION_CALL)) {
            const VSDK::IType_struct* structure = target->as_struct();
            const St_node* arguments = call_arguments(item.value);
            int i = 0;
            // Constructor arguments correspond to fields by position, so the walk stops at
            // whichever runs out first.
            for (const St_node* child = arguments ? arguments->get_first_child() : nullptr;
                 child && i < structure->get_field_count(); child = child->get_sibling(), ++i) {
                const VSDK::IType* type = get_expression_type(child);
                if (!type)
                    break;
                VSDK::IType* field = nullptr;
                structure->get_field(i, &field, nullptr, nullptr);
                pending.push_back({field, type, child});
            }
        }
    }
    return false;
}

// Writes a declaration of a parameter or a local variable with its declarators, array sizes,
// annotations and initial values, and afterwards the companions that textures and light profiles
// need. Parameters ask for annotations; no_initialiser suppresses the values.
void Fx_code_generator::generate_variable_decl(const St_node* declaration, bool no_initialiser, bool with_annotations)
{
    const std::string tn = type_text(declaration);
    const VSDK::IType* declared_raw = type_of_name(tn);
    const VSDK::IType* declared = resolved(declared_raw);
    // These types have no counterpart in the effect, so the declaration shrinks to an empty line.
    // Sample iterators belong here only while sampling iterators are not in use.
    if (declared && ((declared->is_sample_iterator() && !m_use_sampling_iterator) || declared->is_occlusion_options() ||
                     declared->is_irradiance_options() || declared->is_light_iterator_options())) {
        m_code += '\n';
        return;
    }
    // Texture parameters need sampler states and a texture object and are handed over completely.
    // A texture declared without annotations stays on the path below.
    if (with_annotations && declared && declared->is_texture()) {
        generate_texture_sampler_decl(tn, declaration);
        return;
    }
    if (declared && declared->is_texture_sampler()) {
        // In HLSL output a sampler variable disappears; references to it are replaced by its
        // texture through inline_texture_sampler_reference. The other target declares the
        // structure that generate_call constructs under the same name.
        if (m_hlsl) {
            m_code += '\n';
            return;
        }
        const VSDK::IType_texture_sampler* sampler = declared->as_texture_sampler();
        const VSDK::IType* texture = sampler ? resolved(sampler->get_texture_type()) : nullptr;
        const int code = texture && texture->as_atomic() ? texture->as_atomic()->get_code() : VSDK::IType_atomic::CODE_TEXTURE2D;
        print_code("Texture%s_sampler ", code == VSDK::IType_atomic::CODE_TEXTURE1D   ? "1D"
                                         : code == VSDK::IType_atomic::CODE_TEXTURE3D ? "3D"
                                         : code == VSDK::IType_atomic::CODE_TEXTURECUBE ? "CUBE"
                                                                                        : "2D");
    } else {
        print_text(remap_type(tn) + " ");
    }
    const bool texture = declared && declared->is_texture();
    const St_node* names = declaration->get_child(Node::INIT_IDENTIFIER_LIST);
    std::string props;
    for (const St_node* declarator = names ? names->get_first_child() : nullptr; declarator;
         declarator = declarator->get_sibling()) {
        const std::string n = remap_variable_id(text_of(declarator));
        print_text(n);
        const St_node* dimension = declarator->get_child(Node::ARRAY_DIMENSION);
        const St_node* literal = declarator->get_child(Node::ARRAY_LITERAL);
        int size = -1;
        if (dimension) {
            // One number for the size, read from the dimension's value: the text and the value
            // of a size expression can differ (a constant, a hexadecimal literal).
            if (const St_node* given = dimension->get_first_child()) {
                // Integer literals are read directly. For another kind of expression the evaluated
                // constant is preferred, and the directly parsed number remains when no value can
                // be fetched.
                size = given->parse_to_int();
                if (given->get_node_type() != Node::INT_LITERAL_DEC && given->get_node_type() != Node::INT_LITERAL_HEX &&
                    given->get_node_type() != Node::INT_LITERAL_OCT) {
                    int value = 0;
                    size = given->fetch_int_value(&value, 1) == 1 ? value : size;
                }
            } else if (literal) {
                // An array without a stated size takes the number of elements in its initialiser,
                // so a declaration with three values gets [3].
                size = literal->get_child_count();
            }
            // An effect array needs at least one element, so a size that is unknown, zero or
            // negative is written as [1].
            if (size > 0)
                print_code("[%d]", size);
            else
                print_code("[1]");
        }
        if (with_annotations) {
            if (const St_node* annotations = declarator->get_child(Node::ANNOTATION_BLOCK)) {
                const std::string semantic = annotation_semantic(annotations, n);
                if (!semantic.empty())
                    print_text(" : " + semantic + " ");
                print_code("\n<\n");
                std::set<std::string> written;
                generate_annotation_block(annotations, n, tn, written);
                print_code(">");
            }
        }
        // The first child is the initial value only if it is none of the other parts a declarator
        // can have. An array literal is excluded as well, because it is found through its own
        // lookup above.
        const St_node* first = declarator->get_first_child();
        const St_node* initial = first && first->get_node_type() != Node::ARRAY_DIMENSION &&
                                         first->get_node_type() != Node::EXTERNAL_NAME &&
                                         first->get_node_type() != Node::ANNOTATION_BLOCK &&
                                         first->get_node_type() != Node::ARRAY_LITERAL
                                     ? first
                                     : nullptr;
        if (!no_initialiser) {
            auto string_texture = [&](const St_node* value) {
                return is_string_texture_init(declared, get_expression_type(value), value);
            };
            // Arrays of textures never get an initialiser, whatever their elements are. For other
            // types the elements are examined until one is found that would give a string to a
            // texture; then the whole list is left out.
            bool literal_strings = declared && declared->is_texture();
            for (const St_node* e = literal ? literal->get_first_child() : nullptr; e && !literal_strings;
                 e = e->get_sibling())
                literal_strings = is_string_texture_init(declared, get_expression_type(e), e);
            if (literal && literal->get_child_count() > 0 && !literal_strings) {
                print_code(" = {");
                bool separator = false;
                for (const St_node* element = literal->get_first_child(); element; element = element->get_sibling()) {
                    if (separator)
                        print_code(", ");
                    separator = true;
                    generate_expression(element, false);
                }
                print_code("}");
            } else if (initial && !string_texture(initial) && !(declared && declared->is_light_profile()) &&
                       !(m_hlsl && declared && declared->is_light_iterator())) {
                print_code(" = ");
                generate_expression(initial, false);
            } else if (!initial && declared && declared->is_trace_options()) {
                // Trace options without an initial value start with the reflect ray type and the
                // environment enabled. The helper constructor is used for HLSL and the type's own
                // name otherwise.
                print_text(std::string(" = ") + (m_hlsl ? "__Trace_options_ctor(" : "Trace_options(") +
                           map_string_literal("reflect") + ",true)");
            }
        }
        // The companion of a texture array is an array of the same size, with the same minimum of
        // one element. The text is collected here and printed after the semicolon, because the
        // type float4 cannot join the list of declarators.
        if (texture)
            props += "float4 " + n + "_props" + (dimension ? "[" + std::to_string(size > 0 ? size : 1) + "]" : "") + ";\n";
        if (declarator->get_sibling())
            print_code(", ");
        else
            print_code(";\n");
    }
    if (!props.empty()) {
        // After the whole declaration, so that several declarators stay one list.
        print_text(props);
    }
    if (m_hlsl && declared && declared->is_light_profile() && names && names->get_first_child())
        print_text("sampler2D " + remap_variable_id(text_of(names->get_first_child())) + "_sampler;\n");
}

void Fx_code_generator::generate_shader_parameters()
{
    // The heading is written only when there are inputs to follow it.
    if (m_shader->inputs.get_count() > 0) {
        line(0, "//");
        line(0, "// The following are free parameters of the shader");
        line(0, "// that should be set by the application at runtime.");
        line(0, "//");
    }
    // While this flag is set, generate_call avoids helper functions and the state argument, since
    // neither can be used in the initialiser of an effect parameter. It must be cleared before
    // function bodies are generated.
    m_inputs_being_written = true;
    for (auto* cell = m_shader->inputs.get_first(); cell; cell = cell->next) {
        if (!cell->node || cell->node->get_node_type() != Node::VARIABLE_DECLARATION)
            continue;
        print_tabs(0);
        // An interface implementation gets neither initial values nor annotations. Otherwise
        // annotations are written, and initial values unless m_no_param_init turns them off.
        generate_variable_decl(cell->node, m_no_param_init || m_interface_impl, !m_interface_impl);
    }
    m_inputs_being_written = false;
    m_code += "\n\n";
}

// ---- User types and global functions

void Fx_code_generator::generate_user_types()
{
    // A structure has to be declared before another one uses it as a field, so the unit's types
    // are brought into dependency order before printing. The set of finished names is carried from
    // call to call, so that a type used by several others is listed once.
    std::vector<const VSDK::IType*> list;
    for (int k = 0; m_unit && k < m_unit->get_type_definition_count(); ++k)
        if (const VSDK::IType* type = m_unit->get_type_definition_type(k))
            list.push_back(type);
    std::unordered_set<std::string> done;
    std::vector<const VSDK::IType*> ordered;
    for (const VSDK::IType* type : list)
        GEN_GL::add_type_to_ordered_list(type, done, ordered, list);
    for (const VSDK::IType* type : ordered)
        generate_user_type(type);
}

void Fx_code_generator::generate_user_type(const VSDK::IType* type)
{
    // Writes a structure and, for HLSL, a function that constructs it. Types that are not
    // structures, or have no name, are passed over.
    const VSDK::IType* r = resolved(type);
    const VSDK::IType_struct* structure = r ? r->as_struct() : nullptr;
    if (!structure || !r->get_name())
        return;
    const std::string n = remap_type(r->get_name());
    struct Field {
        std::string type, name, suffix;
    };
    std::vector<Field> fields;
    for (int i = 0; i < structure->get_field_count(); ++i) {
        VSDK::IType* field = nullptr;
        const char* name = nullptr;
        structure->get_field(i, &field, &name, nullptr);
        const VSDK::IType* ft = resolved(field);
        Field f;
        // Field names are mapped as in generate_selection, so that declarations and accesses
        // agree.
        f.name = remap_variable_id(name ? name : "");
        if (ft && ft->is_array() && ft->as_array()) {
            // The size of an array field belongs after its name, so it is kept apart from the
            // element type: four floats named w become float w[4]. An array of unknown size gets
            // one element.
            const VSDK::IType_array* array = ft->as_array();
            const VSDK::IType* element = array->get_element_type();
            f.type = remap_type(element && element->get_name() ? element->get_name() : "float");
            f.suffix = array->is_sized() ? "[" + std::to_string(array->get_size()) + "]" : "[1]";
        } else {
            f.type = remap_type(field && field->get_name() ? field->get_name() : "float");
        }
        fields.push_back(f);
    }
    // With interfaces the light, environment and volume implementations are generated apart
    // and compiled together with the surface that includes them; a library's structure is in
    // each, so each defines it only once.
    std::string guard;
    if (m_interfaces) {
        // The guard name is the structure's name in upper case behind a prefix, so my_type gives
        // __STRUCT_MY_TYPE. Only ASCII letters are converted, and other characters stay.
        guard = "__STRUCT_" + n;
        for (char& c : guard)
            c = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
        print_text("#ifndef " + guard + "\n#define " + guard + "\n");
    }
    print_text("struct " + n + " {\n");
    for (const Field& f : fields)
        print_text("\t" + f.type + " " + f.name + f.suffix + ";\n");
    print_code(guard.empty() ? "};\n\n" : "};\n#endif\n\n");
    if (!m_hlsl)
        return;
    // HLSL structures have no constructors, so a function takes the fields in order and returns
    // the filled structure. For a structure named Hit it is called __Hit_ctor.
    print_text(n + " __" + n + "_ctor(\n");
    for (size_t i = 0; i < fields.size(); ++i)
        print_text("\t" + fields[i].type + " " + fields[i].name + fields[i].suffix + (i + 1 < fields.size() ? ",\n" : "\n"));
    print_text(")\n{\n\t" + n + " s;\n");
    for (const Field& f : fields)
        print_text("\ts." + f.name + " = " + f.name + ";\n");
    print_code("\treturn s;\n}\n\n");
}

// Writes the return type, name and parameters, ending in a semicolon for a prototype. The order of
// the parameters must match what generate_call and generate_expression_list print for the
// arguments: the state first, and companions directly after their texture or light profile.
void Fx_code_generator::generate_function_head(const St_node* declaration, const std::string& name, bool prototype)
{
    const std::string result = type_text(declaration);
    print_text(remap_type(result) + " " + name + "(");
    bool first = true;
    if (m_temp_global_state && text_of(declaration) != "native") {
        m_code += "\n";
        print_tabs(1);
        m_code += "inout State state";
        first = false;
    }
    const St_node* parameters = declaration->get_child(Node::PARAMETER_LIST);
    for (const St_node* parameter = parameters ? parameters->get_first_child() : nullptr; parameter;
         parameter = parameter->get_sibling()) {
        const std::string type = type_text(parameter);
        // A State parameter of the source is dropped when the state is passed implicitly, because
        // the parameter added above takes its place.
        if (type == "State" && m_temp_global_state)
            continue;
        if (!first)
            m_code += ",";
        first = false;
        m_code += "\n";
        print_tabs(1);
        if (const St_node* mode = parameter->get_child(Node::PARAMETER_MODE))
            print_text(text_of(mode) + " ");
        const std::string n = remap_variable_id(text_of(parameter));
        print_text(remap_type(type) + " " + n);
        if (const St_node* dimension = parameter->get_child(Node::ARRAY_DIMENSION)) {
            const St_node* size = dimension->get_first_child();
            // The size is taken from the literal in the brackets. A missing or non-positive size
            // becomes 1, as in variable declarations.
            print_code("[%d]", size && size->parse_to_int() > 0 ? size->parse_to_int() : 1);
        }
        const VSDK::IType* t = resolved(type_of_name(type));
        if (m_hlsl && t && t->is_light_profile())
            print_text(", sampler2D " + n + "_sampler");
        if (t && t->is_texture())
            print_text(", float4 " + n + "_props");
    }
    print_code(prototype ? ");\n" : ")\n");
}

// Writes a complete function from its definition. The name arrives already mapped, since callers
// differ in where they get it. A definition without a declaration prints nothing.
void Fx_code_generator::generate_function_definition(const St_node* definition, const std::string& name)
{
    const St_node* declaration = definition->get_child(Node::FUNCTION_DECLARATION);
    if (!declaration)
        return;
    generate_function_head(declaration, name, false);
    line(0, "{");
    generate_statement_list(definition->get_child(Node::BLOCK), 1);
    line(0, "}");
}

// Makes another unit current for the life of a scope and restores the former one at the end. Type
// indices and type names in a function belong to the unit that defines it, so printing an imported
// function under the importing unit would look them up in the wrong list.
struct Fx_code_generator::Unit_scope {
    Unit_scope(const SYNTAX_TREE::Compilation_unit*& current, const SYNTAX_TREE::Compilation_unit* unit)
        : m_current(current), m_saved(current)
    {
        current = unit;
    }
    ~Unit_scope() { m_current = m_saved; }
    const SYNTAX_TREE::Compilation_unit*& m_current;
    const SYNTAX_TREE::Compilation_unit* m_saved;
};

void Fx_code_generator::generate_import_decls(const SYNTAX_TREE::Compilation_unit* unit)
{
    // Imports are written after what they import; the chain is walked with a stack.
    struct Frame {
        const SYNTAX_TREE::Compilation_unit* unit;
        int next;
    };
    // Each frame remembers how many of its unit's imports have been visited. A unit is printed
    // once its imports are done, so the functions it calls come first. The starting unit is not
    // printed here: after its frame is removed the stack is empty, and the condition below fails.
    std::vector<Frame> stack{{unit, 0}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (!top.unit || top.next >= top.unit->get_import_count()) {
            // The pointer is copied before the frame is removed, because the reference into the
            // vector is no longer valid afterwards.
            const SYNTAX_TREE::Compilation_unit* done = top.unit;
            stack.pop_back();
            if (!stack.empty() && done) {
                Unit_scope scope(m_current_unit, done);
                generate_global_decls(done);
            }
            continue;
        }
        const int index = top.next++;
        // The reference returned by this call is released at once. The pointer used below then
        // depends on the importing unit to keep the imported one alive.
        VSDK::ICompilation_unit* imported = top.unit->get_import_compilation_unit(index);
        if (imported)
            imported->release();
        const char* name = top.unit->get_import_file_name(index);
        const SYNTAX_TREE::Compilation_unit* cu = dynamic_cast<const SYNTAX_TREE::Compilation_unit*>(imported);
        if (!cu || m_imported_units.count(cu) || (name && std::strcmp(name, "standard") == 0))
            continue;
        // A unit is marked when it is found, not when it is finished. Units that import each other
        // therefore end the walk, and one imported along several paths is printed once.
        m_imported_units.insert(cu);
        stack.push_back({cu, 0});
    }
}

// Writes the prototypes and definitions of a unit's global functions, limited to those in
// m_referenced_functions. Type lookups use the current unit, so the caller must have made this
// unit current.
void Fx_code_generator::generate_global_decls(const SYNTAX_TREE::Compilation_unit* unit)
{
    if (!unit)
        return;
    for (auto* cell = unit->m_global_declarations.get_first(); cell; cell = cell->next) {
        const St_node* node = cell->node;
        if (!node)
            continue;
        if (node->get_node_type() == Node::FUNCTION_DECLARATION) {
            const char* name = node->get_name();
            if (name && std::strcmp(name, "annotation") != 0 && m_referenced_functions.count(name))
                generate_function_head(node, remap_function(name), true);
            continue;
        }
        if (node->get_node_type() != Node::FUNCTION_DEFINITION)
            continue;
        const St_node* declaration = node->get_child(Node::FUNCTION_DECLARATION);
        const char* name = declaration ? declaration->get_name() : nullptr;
        if (!name || !m_referenced_functions.count(name))
            continue;
        // The guard tells overloads apart by their parameter types.
        std::string guard;
        // The guard is made of the name's parts, the return type and the parameter types. A
        // function f taking a float3 and an int and returning float gets f__float__float3__int.
        // Array parameters add a marker and the size text, so that overloads differing only there
        // stay distinct.
        const St_node* declarator = declaration->get_child(Node::FUNCTION_DECLARATOR);
        for (const St_node* part = declarator ? declarator->get_first_child() : nullptr; part; part = part->get_sibling()) {
            if (part->get_node_type() != Node::IDENTIFIER)
                continue;
            if (!guard.empty())
                guard += "__";
            guard += text_of(part);
        }
        guard += "__" + type_text(declaration);
        const St_node* parameters = declaration->get_child(Node::PARAMETER_LIST);
        for (const St_node* parameter = parameters ? parameters->get_first_child() : nullptr; parameter;
             parameter = parameter->get_sibling()) {
            guard += "__" + type_text(parameter);
            if (const St_node* dimension = parameter->get_child(Node::ARRAY_DIMENSION)) {
                guard += "__ARRAY";
                if (dimension->get_first_child())
                    guard += "_" + text_of(dimension->get_first_child());
            }
        }
        // Type names may contain blanks, colons or brackets. Each such character becomes an
        // underscore, which leaves a valid macro name.
        for (char& c : guard)
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
                c = '_';
        print_text("#ifndef " + guard + "\n#define " + guard + " 1\n");
        generate_function_definition(node, remap_function(name));
        print_code("#endif\n\n");
    }
    // The functions that the user must provide are declared with the unit being compiled and not
    // with its imports, so their declarations appear a single time.
    if (unit == m_cu) {
        if (!m_native_occlusion.empty())
            print_text("// function implementing the occlusion state function\n// needs to be provided by the user\nfloat " +
                       m_native_occlusion + "();\n");
        if (!m_native_irradiance.empty())
            // Irradiance is a spectrum wherever the shader uses it.
            print_text("// function implementing the irradiance state function\n// needs to be provided by the user\nfloat3 " +
                       m_native_irradiance + "();\n");
        m_code += '\n';
    }
}

// ---- Methods and the main method

void Fx_code_generator::generate_methods()
{
    // A light implementation gets a helper that computes the state values depending on the light.
    // It is written ahead of the methods, and the main method calls it first.
    if (m_interface_impl && m_request.shader_type.kind == Shader_type::LIGHT) {
        line(0, "void __update_light_state_dependants(inout State state)");
        line(0, "{");
        generate_light_state_computed_values();
        line(0, "}");
        line(0, "");
    }
    line(0, "// ");
    line(0, "// The following functions are generated from the Korvid implementation");
    line(0, "// of the shaders that are part of the compiled shader graph.");
    line(0, "// ");
    line(0, "");
    struct Entry {
        const St_node* definition;
        bool generated;
    };
    // Methods are found by declaration record and not by name, so overloads do not mix. A call to
    // something else, such as an intrinsic or a global function, is not in the map and is ignored.
    std::unordered_map<const SYNTAX_TREE::Declaration*, Entry> sequencer;
    for (auto* cell = m_shader->methods.get_first(); cell; cell = cell->next) {
        const St_node* declaration = cell->node ? cell->node->get_child(Node::FUNCTION_DECLARATION) : nullptr;
        const SYNTAX_TREE::Declaration* record = declaration ? declaration->get_declaration() : nullptr;
        if (!record) {
            log_warning(3, "Missing declaration, generated code will not be complete.");
            continue;
        }
        sequencer[record] = {cell->node, false};
    }
    // Depth-first over the calls, each method written after the methods it calls.
    struct Frame {
        const St_node* definition;
        std::vector<const St_node*> calls;
        size_t next;
    };
    // Lists the calls in a tree in source order. Children are pushed from last to first, so the
    // first child is taken from the stack first.
    auto calls_in = [&](const St_node* root) {
        std::vector<const St_node*> found;
        std::vector<const St_node*> pending;
        if (root)
            pending.push_back(root);
        while (!pending.empty()) {
            const St_node* node = pending.back();
            pending.pop_back();
            if (node->get_node_type() == Node::FUNCTION_CALL || node->get_node_type() == Node::METHOD_CALL)
                found.push_back(node);
            std::vector<const St_node*> children;
            for (const St_node* child = node->get_first_child(); child; child = child->get_sibling())
                children.push_back(child);
            for (size_t i = children.size(); i-- > 0;)
                pending.push_back(children[i]);
        }
        return found;
    };
    const St_node* main_body = m_shader->main_method ? m_shader->main_method->get_child(Node::BLOCK) : nullptr;
    // The walk starts from the calls in the main method, so a method that cannot be reached from
    // there is not written. The starting frame has no definition, because the main method itself
    // is printed elsewhere.
    std::vector<Frame> stack{{nullptr, calls_in(main_body), 0}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next >= top.calls.size()) {
            // A frame whose calls are exhausted has had its callees printed, so its own method can
            // follow. If the main method calls a and a calls b, the output has b first and then a.
            if (top.definition) {
                const St_node* declaration = top.definition->get_child(Node::FUNCTION_DECLARATION);
                const char* name = declaration ? declaration->get_name() : nullptr;
                generate_function_definition(top.definition, remap_function(name ? name : ""));
                m_code += '\n';
            }
            stack.pop_back();
            continue;
        }
        // The position is advanced before a new frame is pushed, since pushing may move the frames
        // and invalidate the reference.
        const St_node* call = top.calls[top.next++];
        auto found = sequencer.find(call->get_declaration());
        if (found == sequencer.end() || found->second.generated)
            continue;
        // Marking the method before descending keeps a method that calls itself, or is called from
        // several places, from being visited again.
        found->second.generated = true;
        stack.push_back({found->second.definition, calls_in(found->second.definition->get_child(Node::BLOCK)), 0});
    }
}

// Returns an expression that shows a value of the given type as a float4, without writing
// anything. The text e can appear more than once in the result, so it should be free of side
// effects. Declared colours, and values of unknown type, are simply wrapped.
std::string Fx_code_generator::generate_float4_result(const VSDK::IType* declared, const std::string& e) const
{
    if (declared && declared->is_color())
        return "float4(" + e + ")";
    const VSDK::IType* type = resolved(declared);
    if (!type)
        return "float4(" + e + ")";
    if (type->is_boolean() && type->is_atomic())
        return "(" + e + " ? float4(1,1,1,1) : float4(0,0,0,1))";
    // Textures, strings and structures have no value that could be shown, so a neutral grey stands
    // for them.
    if (type->is_texture() || type->is_string() || type->is_struct())
        return "float4(0.5, 0.5, 0.5, 1.0)";
    // A spectrum is an atomic type as well, so it must be tested before the general atomic case,
    // which would pass three components to a constructor as though they were one.
    if (type->is_spectrum())
        return "float4(" + e + ",1.0)";
    if (type->is_atomic())
        return "float4(" + e + ")";
    if (type->is_vector()) {
        const VSDK::IType_vector* vector = type->as_vector();
        const VSDK::IType* element = vector ? resolved(vector->get_element_type()) : nullptr;
        const int n = vector_size(type);
        if (element && element->is_boolean()) {
            // Boolean components are turned into 1 or 0 one by one. Two components leave blue at
            // 0, and alpha is 1.
            if (n == 2)
                return "float4(" + e + ".x?1:0, " + e + ".y?1:0, 0, 1)";
            return "float4(" + e + ".x?1:0, " + e + ".y?1:0, " + e + ".z?1:0, 1)";
        }
        // Missing components are filled with 0.0 and the alpha with 1.0, so a two-component value
        // (0.2, 0.7) shows as (0.2, 0.7, 0.0, 1.0).
        if (n == 2)
            return "float4(" + e + ".x, " + e + ".y, 0.0, 1.0)";
        if (n == 3)
            return "float4(" + e + ".x, " + e + ".y, " + e + ".z, 1.0)";
        return "float4(" + e + ")";
    }
    if (type->is_matrix())
        return "float4(" + e + "[0][0])";
    return "float4(" + e + ")";
}

// Writes the root function. The outputs become local variables, the shader's main body follows,
// and the end converts the primary output into the result that the kind of shader calls for: an
// iterator for an attached light, a colour, or a set of render targets. One loop both declares the
// outputs and finds the primary one.
void Fx_code_generator::generate_main_method(const St_node* definition)
{
    const int L = 0;
    line(L, "//");
    line(L, "// The following method is the root function of the shader graph");
    line(L, "//");
    const bool light = m_interface_impl && m_request.shader_type.kind == Shader_type::LIGHT;
    print_tabs(L);
    // An attached light returns an iterator and another interface implementation returns a colour,
    // both from a method called eval. A root shader has a name of its own and an additional output
    // parameter.
    if (light)
        print_text("Light_iterator eval(State state)\n");
    else if (m_interface_impl)
        print_text("float4 eval(State state)\n");
    else
        print_text("float4 " + get_shader_main_name() + "(State state, out FS_OUT eval_out)\n");
    line(L, "{");
    // The computed light values must be in the state before the body reads them, so this call
    // comes first.
    if (light)
        line(1, "__update_light_state_dependants(state);");
    std::string primary = m_request.primary_output;
    // The primary output names an output of the shader and selections of it: its text goes
    // into the effect, so anything else is refused.
    for (char c : primary)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
              c == '[' || c == ']')) {
            log_error(11, "Invalid primary output: %s", primary.c_str());
            // After a refused text the name is empty, and the loop below then takes the first
            // declared output as the primary one.
            primary.clear();
            break;
        }
    print_tabs(1);
    print_text("// primary_out: " + primary + "\n");
    std::string primary_base = base_name_from_variable_name(primary);
    const VSDK::IType* primary_type = nullptr;
    // One entry per render target, holding the type of the output assigned to it. An entry that
    // stays null has no output behind it and is written as zero.
    std::vector<const VSDK::IType*> slots(static_cast<size_t>(m_mrtargets), nullptr);
    bool has_transparency = false;
    bool transparency_colour = false;
    for (auto* cell = m_shader->outputs.get_first(); cell; cell = cell->next) {
        const St_node* output = cell->node;
        if (!output || output->get_node_type() != Node::VARIABLE_DECLARATION)
            continue;
        const std::string tn = type_text(output);
        const std::string t = remap_type(tn);
        const St_node* names = output->get_child(Node::INIT_IDENTIFIER_LIST);
        for (const St_node* declarator = names ? names->get_first_child() : nullptr; declarator;
             declarator = declarator->get_sibling()) {
            const std::string p = text_of(declarator);
            const std::string v = remap_variable_id(p);
            const St_node* dimension = declarator->get_child(Node::ARRAY_DIMENSION);
            const St_node* literal = declarator->get_child(Node::ARRAY_LITERAL);
            int count = 1;
            print_tabs(1);
            // The size comes from the brackets, or from the number of initial values when the
            // brackets are empty, and is at least 1. The initial values themselves are not printed
            // at this point.
            if (dimension && dimension->get_first_child()) {
                count = dimension->get_first_child()->parse_to_int();
                if (count < 1)
                    count = 1;
                print_text(t + " " + v + "[" + std::to_string(count) + "];\n");
            } else if (dimension && literal) {
                count = literal->get_child_count() > 0 ? literal->get_child_count() : 1;
                print_text(t + " " + v + "[" + std::to_string(count) + "];\n");
            } else if (dimension) {
                print_text(t + " " + v + "[1];\n");
            } else {
                print_text(t + " " + v + ";\n");
            }
            // Without a requested output the first declared one becomes the primary output, so a
            // shader with outputs still has a result.
            if (primary.empty()) {
                primary = p;
                primary_base = p;
            }
            int target = -1;
            // An output is matched to a target by its position in the list of requested names, and
            // the search stops at the number of targets. With the names a and b, output b goes to
            // target 1.
            const size_t limit = std::min(static_cast<size_t>(m_mrtargets), m_output_names.size());
            for (size_t i = 0; i < limit && target < 0; ++i)
                if (m_output_names[i] == p)
                    target = static_cast<int>(i);
            const VSDK::IType* type = type_of_name(tn);
            // An array output answers with its first element.
            const bool array = dimension != nullptr;
            if (p == primary_base) {
                // A request without a selection takes the output's own type. With one, the type
                // has to be that of the selected member, since it decides how the value becomes a
                // colour.
                if (primary == p || primary.find_first_of(".[") == std::string::npos) {
                    primary_type = type;
                } else {
                    const VSDK::IType* member = nullptr;
                    // The path is the part after the output's name. A leading dot is dropped and a
                    // bracket is kept: result.tint gives tint, while result[1] gives [1].
                    const std::string path = primary.substr(primary.find_first_of(".[") + (primary[primary.find_first_of(".[")] == '.' ? 1 : 0));
                    if (SYNTAX_TREE::mod_syntax_tree &&
                        SYNTAX_TREE::mod_syntax_tree->type_lookup_member_nested(type, nullptr, path.c_str(), &member, nullptr))
                        primary_type = member;
                    else {
                        log_error(11, "Invalid primary output: %s", primary.c_str());
                        // A selection the type does not have is reported, and the whole output is
                        // used in its place.
                        primary = p;
                        primary_type = type;
                    }
                }
                if (array && primary == p)
                    primary += "[0]";
            }
            if (target >= 0)
                slots[static_cast<size_t>(target)] = type;
            // Transparency matters only for surfaces, and only when the option for it is on. It
            // has to be a colour or a floating type; the two are combined into the alpha value in
            // different ways below.
            if (m_alpha_transparency && m_request.shader_type.kind == Shader_type::SURFACE && p == "transparency") {
                const VSDK::IType* r = resolved(type);
                if (type && type->is_color()) {
                    has_transparency = true;
                    transparency_colour = true;
                } else if (r && r->is_floating()) {
                    has_transparency = true;
                }
            }
        }
    }
    // The body is written after the output declarations, because it assigns to those variables.
    generate_statement_list(definition->get_child(Node::BLOCK), 1);
    const std::string text = remap_variable_selector(primary);
    // An attached light ends with its own iterator code. If no primary output has a known type, an
    // iterator made of zeros is returned.
    if (light) {
        if (primary_type)
            generate_light_shader_output(primary_type, text);
        else
            line(1, "return (Light_iterator)0;");
        line(L, "}");
        line(L, "");
        return;
    }
    // A light drawn on its own shows what it gives, its contribution after shadowing, as the
    // GL programs of a light do; its outputs as written are not that value.
    if (primary_type && m_request.shader_type.kind == Shader_type::LIGHT && !m_interface_impl && m_mrtargets == 0) {
        // The last argument selects the form for a light drawn on its own, which writes a colour
        // to eval_out and returns it.
        generate_light_shader_output(primary_type, text, true);
        line(L, "}");
        line(L, "");
        return;
    }
    if (primary_type) {
        if (primary_type->is_color()) {
            // Alpha is the opposite of transparency. For a colour the three components are
            // averaged first, so a transparency of 0.3 in each gives an alpha of about 0.7. A
            // surface without a transparency output is made opaque with an alpha of 1.0.
            if (has_transparency) {
                print_tabs(1);
                if (transparency_colour)
                    print_text(text + ".a = 1.0 - dot(" + remap_variable_id("transparency") +
                               ".xyz,float3(0.333333333333f,0.333333333333f,0.333333333333f));\n");
                else
                    print_text(text + ".a = 1.0 - " + remap_variable_id("transparency") + ";\n");
            } else if (m_alpha_transparency && m_request.shader_type.kind == Shader_type::SURFACE) {
                print_tabs(1);
                print_text(text + ".a = 1.0;\n");
            }
        }
        if (m_interface_impl) {
        } else if (m_mrtargets == 0) {
            print_tabs(1);
            print_text("eval_out = " + generate_float4_result(primary_type, text) + ";\n");
        } else {
            // Each render target gets a value. Names beginning with State:: or Renderer:: are not
            // outputs of the shader; such targets, those without a name and those without a
            // matching output receive zeros.
            for (int i = 0; i < m_mrtargets; ++i) {
                std::string value = "float4(0,0,0,0)";
                if (i < static_cast<int>(m_output_names.size())) {
                    const std::string& name = m_output_names[static_cast<size_t>(i)];
                    if (name.compare(0, 7, "State::") != 0 && name.compare(0, 10, "Renderer::") != 0 &&
                        slots[static_cast<size_t>(i)])
                        value = generate_float4_result(slots[static_cast<size_t>(i)], remap_variable_selector(name));
                }
                print_tabs(1);
                print_text("eval_out.target[" + std::to_string(i) + "] = " + value + ";\n");
            }
        }
        if (m_debug) {
            // When a debug line is set but its statement was not reached for this fragment, the
            // fragment can be discarded, so that only fragments which executed the line remain
            // visible.
            if (m_cu && m_cu->get_debug_line() >= 0)
                print_code("if (!__debug_generated_flag && __debug_use_discard) discard;\n");
            map_to_color_and_debug(primary_type, text, m_cu ? m_cu->get_debug_matrix_index() : 0, 1);
            // In HLSL the debug value replaces the result at this point. With several render
            // targets it goes to the first one, and the return leaves the function before the
            // normal value is returned.
            if (m_hlsl && !m_interface_impl) {
                line(1, "if (__debug_shown) {");
                line(2, m_mrtargets == 0 ? "eval_out = __debug_value;" : "eval_out.target[0] = __debug_value;");
                line(2, "return __debug_value;");
                line(1, "}");
            }
        }
        print_tabs(1);
        // The result is also returned as a value, in addition to being written to eval_out. An
        // interface implementation has only this return value.
        print_text("return " + generate_float4_result(primary_type, text) + ";\n");
    } else {
        // The result is defined on every path: a root function that falls off its end returns
        // nothing the compiler accepts.
        if (!m_interface_impl)
            line(1, "eval_out = (FS_OUT)0;");
        line(1, "return float4(0,0,0,0);");
    }
    line(L, "}");
    line(L, "");
}

} // namespace GEN_FX
} // namespace QV
