// The expression side of the default semantic pass: every expression node gets the index of
// its result type, bottom-up; calls, operators and names are resolved through the pass's
// scopes, and conversions, constructor calls, state-function and enumeration references are
// written into the tree on the way.
#include "compiler/syntax_tree/syntax_tree_default_pass.h"
#include "compiler/syntax_tree/syntax_tree_default_pass_nodes.h"

#include "base/log/log.h"

#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/vsdk/types.h"

#include <cstring>
#include <memory>
#include <string>

namespace QV {
namespace SYNTAX_TREE {

// Types expressions in post-order: traverse_expression visits the children, works out whether the
// operands are const or uniform, then hands the node to the helper for its kind or to
// lookup_operator. Types travel as indices into the unit's instance type list, kept in the node's
// user value; a negative index means no type. Overload lookups receive a formal set that starts as
// a copy of the actual one, and cast_params then gets both to write the conversions. Resolving a
// name or call can change the node's kind, so a later visit takes the branch for the new kind. The
// current scope, shader and declaration state are read here but not set, so they must be in place
// beforehand.
typedef VSDK::ISyntax_tree Ist;

namespace {

using PASS_NODES::equals;
using PASS_NODES::id_of;

// These bits are tested against get_type_modifiers and also handed to Type_alias::get_instance, so
// their values must agree with the modifier bits of the type library.
const unsigned MOD_CONST = 2;
const unsigned MOD_UNIFORM = 4;

// One row maps a node type and its token to the function name that is looked up for it. The
// assignment flag makes lookup_operator keep the left operand's own type.
struct Operator_name {
    Ist::Node_type type;
    const char* token; // null: any token
    const char* function;
    bool assignment;
};

// Order matters, because operator_of takes the first match. A row with a null token catches
// whatever the rows of its type above it did not: an equality node with "==" stops at
// "operator==", and one with another token falls to "operator!=". A new token row must therefore
// stand before the null row of its type.
const Operator_name OPERATORS[] = {
    {Ist::ASSIGNMENT_EXPRESSION, "=", "operator=", true},
    {Ist::ASSIGNMENT_EXPRESSION, "+=", "operator+=", true},
    {Ist::ASSIGNMENT_EXPRESSION, "-=", "operator-=", true},
    {Ist::ASSIGNMENT_EXPRESSION, "*=", "operator*=", true},
    {Ist::ASSIGNMENT_EXPRESSION, "/=", "operator/=", true},
    {Ist::ASSIGNMENT_EXPRESSION, "%=", "operator%=", true},
    {Ist::OR_EXPRESSION, nullptr, "operator||", false},
    {Ist::XOR_EXPRESSION, nullptr, "operator^^", false},
    {Ist::AND_EXPRESSION, nullptr, "operator&&", false},
    {Ist::EQUALITY_EXPRESSION, "==", "operator==", false},
    {Ist::EQUALITY_EXPRESSION, nullptr, "operator!=", false},
    {Ist::RELATIONAL_EXPRESSION, "<", "operator<", false},
    {Ist::RELATIONAL_EXPRESSION, "<=", "operator<=", false},
    {Ist::RELATIONAL_EXPRESSION, ">", "operator>", false},
    {Ist::RELATIONAL_EXPRESSION, ">=", "operator>=", false},
    {Ist::ADDITIVE_EXPRESSION, "+", "operator+", false},
    {Ist::ADDITIVE_EXPRESSION, nullptr, "operator-", false},
    {Ist::MULTIPLICATIVE_EXPRESSION, "*", "operator*", false},
    {Ist::MULTIPLICATIVE_EXPRESSION, "/", "operator/", false},
    {Ist::MULTIPLICATIVE_EXPRESSION, "%", "operator%", false},
    {Ist::PRE_INCREMENT_EXPRESSION, nullptr, "operator++", false},
    {Ist::POST_INCREMENT_EXPRESSION, nullptr, "operator++", false},
    {Ist::PRE_DECREMENT_EXPRESSION, nullptr, "operator--", false},
    {Ist::POST_DECREMENT_EXPRESSION, nullptr, "operator--", false},
};

// The operator function of an operator node, or null (an assignment or comparison written
// with a token of no operator, or no operator node at all).
const Operator_name* operator_of(const St_node* node)
{
    const char* token = node_text(node);
    bool known_type = false;
    for (const Operator_name& entry : OPERATORS) {
        if (entry.type != node->get_node_type())
            continue;
        known_type = true;
        if (!entry.token || equals(entry.token, token))
            return &entry;
    }
    (void)known_type;
    return nullptr;
}

// Looks at the node type alone, so it can be true where operator_of returns null, as for an
// assignment whose token has no row. The caller relies on this to tell such a node from an
// unexpected node type.
bool is_operator_node(Ist::Node_type type)
{
    for (const Operator_name& entry : OPERATORS)
        if (entry.type == type)
            return true;
    return false;
}

// An operand without a type was reported where it failed: nothing more is said about the
// expressions built on it.
bool all_typed(const Type_list& types, const Overloaded_function_type::Parameter_set& actual)
{
    for (size_t k = 0; k < actual.size(); ++k)
        if (!types.get(actual[k]))
            return false;
    return true;
}

} // namespace

// Adds only the modifiers that the type lacks, by wrapping it in an alias of the same name. A
// const type asked for both gets a wrapper with uniform alone; a plain type asked for both gets 2
// | 4 = 6. The result is either the argument itself or a new instance whose reference the caller
// must release.
VSDK::IType* Tree_traverser_semantic_pass::decorate_type(bool make_const, bool make_uniform,
                                                         VSDK::IType* type)
{
    // Null, error and any types pass through unwrapped, so callers can decorate a failed lookup
    // without checking it first.
    if (!type || type->is_error() || type->is_any())
        return type;
    const unsigned modifiers = get_type_modifiers(type);
    unsigned wrapper = 0;
    if (make_const && !(modifiers & MOD_CONST))
        wrapper = make_uniform ? (MOD_CONST | MOD_UNIFORM) : MOD_CONST;
    else if (make_uniform && !(modifiers & MOD_UNIFORM))
        wrapper = MOD_UNIFORM;
    // Returning the same pointer is a signal: the overload on indices compares pointers to learn
    // that there is nothing to add and nothing to release.
    if (!wrapper)
        return type;
    // Arrays take the modifiers on their element type.
    return VSDK::Type_alias::get_instance(type, type->get_name(), wrapper);
}

// Index form of the same operation. An index without a type comes back unchanged, which lets a
// failure value travel through to the node.
int Tree_traverser_semantic_pass::decorate_type(bool make_const, bool make_uniform, int index)
{
    VSDK::IType* type = type_at(index);
    if (!type)
        return index;
    VSDK::IType* decorated = decorate_type(make_const, make_uniform, type);
    if (decorated == type)
        return index;
    // The alias is entered in the type list before the reference obtained from its creation is
    // dropped; the reverse order could destroy it while it is still needed.
    const int result = add_inst_type(decorated);
    decorated->release();
    return result;
}

// Turns a failed lookup into a message with the signature built from the actual argument types.
// NOT_FOUND gives code 13, AMBIGUOUS gives 16, and other failures, such as NOT_FITTING, give 15.
void Tree_traverser_semantic_pass::report_overload(const St_node* node, const char* name,
                                                   const Parameter_set& actual, int failure)
{
    const std::string signature = Overloaded_function_type::get_signature(m_unit, name, actual);
    const int code = failure == Overloaded_function_type::NOT_FOUND   ? 13
                     : failure == Overloaded_function_type::AMBIGUOUS ? 16
                                                                      : 15;
    report(node, code, signature.c_str());
}

// The children must be typed first, since both the operand flags and the helpers read the
// children's user values.
void Tree_traverser_semantic_pass::traverse_expression(St_node* node)
{
    traverse_children(node);

    // Operand flags: the typed children, and the typed arguments of a call.
    bool all_const = true;
    // A const operand also counts as uniform. For a const literal times a uniform variable,
    // all_const becomes false and all_uniform stays true, so the result is decorated as uniform
    // only. Without typed operands both flags keep their initial true.
    bool all_uniform = true;
    auto count = [&](const St_node* operand) {
        const VSDK::IType* type = type_at(operand->get_user_value());
        // An untyped operand, such as a child that is no expression, leaves both flags as they
        // are.
        if (!type)
            return;
        const unsigned modifiers = get_type_modifiers(type);
        all_const = all_const && (modifiers & MOD_CONST);
        all_uniform = all_uniform && (modifiers & (MOD_CONST | MOD_UNIFORM));
    };
    for (const St_node* child = node->get_first_child(); child; child = child->get_sibling()) {
        // The arguments sit one level deeper, below the CALL_ARGUMENTS node, so they are counted
        // one by one in place of the list node.
        if (child->get_node_type() == Ist::CALL_ARGUMENTS)
            for (const St_node* a = child->get_first_child(); a; a = a->get_sibling())
                count(a);
        else
            count(child);
    }

    const Ist::Node_type kind = node->get_node_type();
    switch (kind) {
    case Ist::INT_LITERAL_DEC:
    case Ist::INT_LITERAL_OCT:
    case Ist::INT_LITERAL_HEX:
    case Ist::SCALAR_LITERAL:
    case Ist::HALF_LITERAL:
    case Ist::DOUBLE_LITERAL:
    case Ist::BOOL_LITERAL:
    case Ist::STRING_LITERAL:
        // Literals are marked const only; the uniform flag is not needed, because the operand
        // count accepts const where it asks for uniform.
        node->set_user_value(decorate_type(true, false, add_inst_type(literal_type_name(kind))));
        return;
    case Ist::EXPRESSION_LIST: {
        // A list has the type of its last expression, as with the comma operator, and an empty
        // list is void.
        const St_node* last = node->get_last_child();
        node->set_user_value(last ? last->get_user_value() : add_inst_type("void"));
        return;
    }
    case Ist::UNARY_EXPRESSION:
        // The operand's index is taken over whole, so its const and uniform modifiers carry over
        // to the unary expression.
        if (const St_node* operand = node->get_first_child())
            node->set_user_value(operand->get_user_value());
        return;
    case Ist::UNIFORM_OPERATOR_EXPRESSION:
        node->set_user_value(add_inst_type("bool"));
        return;
    case Ist::ARRAY_LITERAL:
        type_array_literal(node);
        return;
    case Ist::CONDITIONAL_EXPRESSION:
        type_conditional(node);
        return;
    case Ist::SELECTION_EXPRESSION:
        type_selection(node, all_const, all_uniform);
        return;
    case Ist::INDEX_EXPRESSION:
        type_index(node, all_const, all_uniform);
        return;
    case Ist::FUNCTION_CALL:
    case Ist::CONSTRUCTOR_CALL:
        type_call(node, all_const, all_uniform);
        return;
    case Ist::VARIABLE_ID:
    case Ist::ENUM_MEMBER_REFERENCE:
    case Ist::STATE_VARIABLE_REFERENCE:
        type_name(node);
        return;
    case Ist::STATE_FUNCTION_REFERENCE:
        type_state_function(node);
        return;
    case Ist::METHOD_CALL:
    case Ist::MEMBER_VARIABLE_ID:
        // Typed by their selection.
        return;
    default:
        break;
    }
    if (is_operator_node(node->get_node_type())) {
        const Operator_name* entry = operator_of(node);
        // The token belongs to no operator function, so the node is left without a new type and
        // without a message.
        if (!entry)
            return;
        const int result = lookup_operator(entry->function, node, entry->assignment);
        node->set_user_value(decorate_type(all_const, all_uniform, result));
        return;
    }
    if (LOG::mod_log)
        LOG::mod_log->error(SYSTEM::M_SYNT, LOG::ILogger::COMP, 9,
                            "unexpected node type in traverse_expression (%s)",
                            St_node::get_node_type_name(node->get_node_type()));
}

// Finds the operator function for the node's operands, writes the needed conversions into the tree
// and returns the index of the result type. It returns -1 on failure; a failed overload lookup is
// reported, while untyped operands or a missing scope end it quietly.
int Tree_traverser_semantic_pass::lookup_operator(const char* name, St_node* node,
                                                  bool assignment)
{
    Parameter_set actual(node);
    // The lookup receives this copy and may replace its entries with the parameter types it chose,
    // while actual keeps the types as written. cast_params needs the two sets side by side.
    Parameter_set formal(actual);
    Parameter_set_qualifiers qualifiers;
    const Type_list& types = m_unit->get_instance_type_list();
    if (!all_typed(types, actual))
        return -1;
    std::string function = name ? name : "";
    // A name that denotes a type alias is replaced by the name of the aliased type, so the lookup
    // runs on the underlying name.
    if (const VSDK::IType* named = types.lookup(function.c_str()))
        if (named->is_alias())
            function = VSDK::skip_type_alias(named)->get_name();

    // Array assignment is settled here without an overload: both sides are peeled dimension by
    // dimension until the element types can be compared. float[3] = float[3] reaches float on both
    // sides and yields the left operand's type, while float[3] = float[4] stops at the sizes and
    // goes on to the ordinary lookup.
    if (function == "operator=" && actual.size() == 2) {
        const VSDK::IType* left = VSDK::skip_type_alias(type_at(actual[0]));
        const VSDK::IType* right = VSDK::skip_type_alias(type_at(actual[1]));
        bool comparable = left && right;
        while (comparable && left->is_array() && right->is_array()) {
            const VSDK::IType_array* l = left->as_array();
            const VSDK::IType_array* r = right->as_array();
            // An unsized left array accepts a right array of any size, but a sized left array
            // needs a right side that is sized and equally long.
            if (l->is_sized() && (!r->is_sized() || l->get_size() != r->get_size())) {
                comparable = false;
                break;
            }
            left = VSDK::skip_type_alias(l->get_element_type());
            right = VSDK::skip_type_alias(r->get_element_type());
            comparable = left && right;
        }
        // Aliases were skipped on the way down, so differing modifiers or alias names do not
        // prevent a match. The return comes before cast_params, as equal types need no conversion.
        if (comparable && !(left->is_array() && right->is_array()) && left->equals(right))
            return actual[0];
    }

    if (!m_current_scope)
        return -1;
    int result = m_current_scope->lookup_function_type(types, function.c_str(), formal,
                                                       qualifiers, true, true);
    const Ist::Node_type type = node->get_node_type();
    if (result < 0 && actual.size() == 1 &&
        (type == Ist::POST_INCREMENT_EXPRESSION || type == Ist::POST_DECREMENT_EXPRESSION)) {
        // The postfix forms are declared with an extra "int".
        formal = Parameter_set();
        // The set is rebuilt from the operand, because the failed first lookup was given the old
        // one and may have altered it. The qualifiers are reset for the same reason.
        formal.append(actual[0]);
        formal.append(add_inst_type("int"));
        qualifiers = Parameter_set_qualifiers();
        result = m_current_scope->lookup_function_type(types, function.c_str(), formal,
                                                       qualifiers, true, true);
    }
    if (assignment && actual.size() >= 1 && formal.size() >= 1) {
        // The left operand is never converted.
        formal[0] = actual[0];
        const VSDK::IType* right = actual.size() > 1 ? type_at(actual[1]) : nullptr;
        const VSDK::IType* left = type_at(actual[0]);
        // When a four-component vector is assigned to a color, the right parameter is set to the
        // left operand's type, so the vector is converted to that color type whatever the chosen
        // overload declares.
        if (right && left && formal.size() > 1 && right->is_vector() &&
            right->as_vector()->get_size() == 4 && left->is_color())
            formal[1] = actual[0];
    }
    if (result < 0) {
        report_overload(node, function.c_str(), actual, result);
        return -1;
    }
    cast_params(node, actual, formal, qualifiers);
    return result;
}

// Returns the type index for a component selection, or -1 if the member is no swizzle of this
// type; it reports nothing, so type_selection can go on to try other kinds of member. A scalar
// counts as one component, so "xxx" on a float gives a three-component float vector.
int Tree_traverser_semantic_pass::get_swizzle_result_type(VSDK::IType* type, const char* member)
{
    if (!member || std::strlen(member) > 4 || !*member)
        return -1;
    type = VSDK::skip_type_alias(type);
    if (!type)
        return -1;
    int components = 0;
    VSDK::IType* element = nullptr;
    if (VSDK::IType_atomic* atomic = type->as_atomic()) {
        const int code = atomic->get_code();
        // Only atomic types whose code lies between bool and double, both included, can be
        // swizzled.
        if (code < VSDK::IType_atomic::CODE_BOOL || code > VSDK::IType_atomic::CODE_DOUBLE)
            return -1;
        components = 1;
        element = atomic;
    } else if (VSDK::IType_vector* vector = type->as_vector()) {
        components = vector->get_size();
        element = vector->get_element_type();
    } else {
        return -1;
    }
    static const char POSITION[] = "xyzw";
    static const char COLOUR[] = "rgba";
    // Offsets must stay below the component count, with 4 as the upper limit. On a float3, "z" has
    // offset 2 and is accepted, while "w" has offset 3 and is refused.
    const int allowed = components >= 4 ? 4 : components;
    int set = -1;
    const size_t length = std::strlen(member);
    for (size_t k = 0; k < length; ++k) {
        const char* at_position = std::strchr(POSITION, member[k]);
        const char* at_colour = std::strchr(COLOUR, member[k]);
        int this_set;
        int offset;
        if (at_position && member[k]) {
            this_set = 0;
            offset = static_cast<int>(at_position - POSITION);
        } else if (at_colour && member[k]) {
            this_set = 1;
            offset = static_cast<int>(at_colour - COLOUR);
        } else {
            return -1;
        }
        // All letters must come from one set: "xy" and "rg" pass, while "xg" changes from set 0 to
        // set 1 and is refused. Repeated letters are allowed.
        if ((set >= 0 && set != this_set) || offset >= allowed)
            return -1;
        set = this_set;
    }
    // One letter selects the element type itself, not a vector of length one.
    if (length == 1)
        return add_inst_type(element);
    VSDK::IType_atomic* base = element->as_atomic();
    if (!base)
        return -1;
    VSDK::IType* vector = VSDK::Type_vector::get_instance(base->get_code(), static_cast<int>(length));
    const int index = add_inst_type(vector);
    vector->release();
    return index;
}

// An array literal is accepted only while a declaration is being processed. Its element type comes
// from the first element alone and its size from the number of children, so three elements
// starting with a float give float[3].
void Tree_traverser_semantic_pass::type_array_literal(St_node* node)
{
    if (!m_decl_type_node) {
        report(node, Compiler_error::ARRAY_INIT_OUTSIDE_DECLARATION, nullptr);
        return;
    }
    const St_node* first = node->get_first_child();
    VSDK::IType* element = first ? type_at(first->get_user_value()) : nullptr;
    // Without a declared variable type, or with an empty literal or an untyped first element, the
    // literal is marked untyped and nothing is reported here.
    if (m_var_type_index < 0 || !element) {
        node->set_user_value(-1);
        return;
    }
    VSDK::IType* array = VSDK::Type_array::get_instance(element, node->get_child_count());
    node->set_user_value(add_inst_type(array));
    array->release();
}

// Child 0 is the condition and plays no part in the result type. Equal branch types are used as
// they are; otherwise one branch is converted to the other's type, and if neither conversion
// exists the method returns without setting a type.
void Tree_traverser_semantic_pass::type_conditional(St_node* node)
{
    const St_node* then_branch = node->get_child(1);
    const St_node* else_branch = node->get_child(2);
    if (!then_branch || !else_branch)
        return;
    const int t1 = then_branch->get_user_value();
    const int t2 = else_branch->get_user_value();
    const VSDK::IType* a = VSDK::skip_type_alias(type_at(t1));
    const VSDK::IType* b = VSDK::skip_type_alias(type_at(t2));
    if (!a || !b)
        return;
    // Types are compared by pointer after skipping aliases, so branches that differ only in
    // modifiers match. The result then keeps the first branch's index, modifiers included.
    if (a == b) {
        node->set_user_value(t1);
        return;
    }
    // Differing array types are never converted into each other.
    if (a->is_array() || b->is_array())
        return;
    const Type_list& types = m_unit->get_instance_type_list();
    // Converting the first branch is tried before the second, so if both directions are possible
    // the second branch's type wins. With an int and a float branch, the int one is wrapped in a
    // constructor if int converts to float.
    if (types.test_conversion(a, b)) {
        const int r = decorate_type(false, false, t2);
        node->set_user_value(r);
        insert_constructor(node, 1, r);
    } else if (types.test_conversion(b, a)) {
        const int r = decorate_type(false, false, t1);
        node->set_user_value(r);
        insert_constructor(node, 2, r);
    }
}

// Resolves a method call or a member of the object. Members are tried in a fixed order: array
// count, swizzle, texture size, then structure field; a type that fits none of them gets an error.
void Tree_traverser_semantic_pass::type_selection(St_node* node, bool all_const, bool all_uniform)
{
    St_node* object = node->get_child(0);
    St_node* member = node->get_child(1);
    if (!object)
        return;
    if (!object->is_expression_node())
        report(object, Compiler_error::NOT_A_STRUCT, nullptr);
    VSDK::IType* object_type = type_at(object->get_user_value());
    if (!object_type || !member)
        return;
    const unsigned modifiers = get_type_modifiers(object_type);
    // A member is const or uniform only if its object carries that very modifier. Unlike in the
    // operand count, const does not stand in for uniform here: an object that is const only clears
    // all_uniform.
    if (!(modifiers & MOD_CONST))
        all_const = false;
    if (!(modifiers & MOD_UNIFORM))
        all_uniform = false;
    VSDK::IType* type = VSDK::skip_type_alias(object_type);
    if (!type)
        return;
    const char* name = node_text(member);
    if (member->get_node_type() == Ist::METHOD_CALL) {
        St_node* arguments = member->get_child(Ist::CALL_ARGUMENTS);
        Parameter_set actual(arguments);
        Parameter_set formal(actual);
        Parameter_set_qualifiers qualifiers;
        if (!all_typed(m_unit->get_instance_type_list(), actual))
            return;
        // The method is looked up by the name of the type with aliases skipped, so an object
        // declared through an alias finds the methods of the underlying type.
        const int result =
            m_current_scope ? m_current_scope->lookup_method_type(
                                  type->get_name(), m_unit->get_instance_type_list(), name,
                                  formal, qualifiers, true)
                            : Overloaded_function_type::NOT_FOUND;
        if (result >= 0)
            cast_params(arguments, actual, formal, qualifiers);
        else
            report_overload(member, name, actual, result);
        node->set_user_value(decorate_type(all_const, all_uniform, result));
        return;
    }
    int result = -1;
    if (type->is_array() && equals(name, "count")) {
        // The count is const even when the array is not; it is uniform as well only if the array
        // is.
        result = decorate_type(true, all_uniform, add_inst_type("int"));
        node->set_user_value(result);
        return;
    }
    const int swizzle = get_swizzle_result_type(type, name);
    if (swizzle >= 0) {
        result = swizzle;
    } else if (type->is_texture() &&
               (equals(name, "width") || equals(name, "height") || equals(name, "depth"))) {
        result = add_inst_type("int");
    } else if (const VSDK::IType_struct* structure = type->as_struct()) {
        const int field = structure->find_field(name);
        if (field < 0) {
            report(member, Compiler_error::UNKNOWN_MEMBER, name);
            return;
        }
        VSDK::IType* field_type = nullptr;
        structure->get_field(field, &field_type, nullptr, nullptr);
        result = add_inst_type(field_type);
    } else {
        report(member, Compiler_error::NO_SUCH_MEMBER, name);
        // The swizzle index is negative on this path, so storing it marks the selection as
        // untyped.
        node->set_user_value(swizzle);
        return;
    }
    node->set_user_value(decorate_type(all_const, all_uniform, result));
}

// Finds the element type of the indexed expression, stores it on the node and then checks a
// literal index against the size. The type is set before the check, so an index out of range is
// reported while the expression stays typed.
void Tree_traverser_semantic_pass::type_index(St_node* node, bool all_const, bool all_uniform)
{
    const St_node* indexed = node->get_child(0);
    const St_node* index = node->get_child(1);
    VSDK::IType* type = indexed ? type_at(indexed->get_user_value()) : nullptr;
    if (!type)
        return;
    VSDK::IType* element = nullptr;
    // Holds only a type created here, which must be released; element types taken from a vector or
    // array are not released by this method.
    VSDK::IType* made = nullptr;
    // How many elements a literal index may reach; -1 when the size is open.
    int extent = -1;
    // Each round either finds an element type, unwraps one alias or gives up, so nested aliases
    // are followed down to something that can be indexed.
    while (!element) {
        if (const VSDK::IType_alias* alias = type->as_alias()) {
            // A color is recognised while it is still an alias, before unwrapping loses that
            // information. It is indexed as four floats.
            if (type->is_color()) {
                made = VSDK::Type_atomic::get_instance(VSDK::IType_atomic::CODE_FLOAT);
                element = made;
                extent = 4;
            } else {
                type = alias->get_aliased_type();
                if (!type)
                    break;
            }
        } else if (const VSDK::IType_vector* vector = type->as_vector()) {
            element = vector->get_element_type();
            extent = vector->get_size();
        } else if (const VSDK::IType_array* array = type->as_array()) {
            element = array->get_element_type();
            extent = array->is_sized() ? array->get_size() : -1;
        } else if (const VSDK::IType_matrix* matrix = type->as_matrix()) {
            // One row: as many components as the matrix has columns, as many rows to index.
            made = VSDK::Type_vector::get_instance(matrix->get_element_type()->get_code(),
                                                   matrix->get_columns());
            element = made;
            // With 4 columns and 3 rows, an index yields a four-component vector and the literals
            // 0 to 2 are valid; 3 is reported.
            extent = matrix->get_rows();
        } else {
            break;
        }
    }
    if (!element) {
        report(node, Compiler_error::INDEX_NON_ARRAY, nullptr);
        return;
    }
    node->set_user_value(decorate_type(all_const, all_uniform, add_inst_type(element)));
    // element may be the same object as made, so the release has to wait until add_inst_type has
    // used it.
    if (made)
        made->release();
    if (!index)
        return;
    int value = 0;
    bool literal = false;
    if (index->is_literal_node() && index->get_node_type() != Ist::STRING_LITERAL) {
        value = index->parse_to_int();
        literal = true;
    } else if (index->get_node_type() == Ist::UNARY_EXPRESSION && equals(node_text(index), "-") &&
               index->get_first_child() && index->get_first_child()->is_literal_node()) {
        value = -index->get_first_child()->parse_to_int();
        literal = true;
    }
    if (!literal)
        return;
    // Negative values are reported even for an array of open size; the upper bound is tested only
    // when the extent is known.
    if (value < 0)
        report(node, Compiler_error::NEGATIVE_INDEX, nullptr);
    else if (extent >= 0 && value >= extent)
        report(node, Compiler_error::INDEX_RANGE, std::to_string(value).c_str());
}

// Resolves a call in a fixed order: constructor, function under the written name, state function,
// then function under the current shader's name. Each stage is reached only if the earlier ones
// gave no type, so an ordinary function hides a state function of the same name.
void Tree_traverser_semantic_pass::type_call(St_node* node, bool all_const, bool all_uniform)
{
    const Type_list& types = m_unit->get_instance_type_list();
    St_node* arguments = node->get_child(Ist::CALL_ARGUMENTS);
    Parameter_set actual(arguments);
    Parameter_set formal(actual);
    Parameter_set_qualifiers qualifiers;
    if (!all_typed(types, actual))
        return;
    const char* called = node_text(node);
    // For a shader S and a call of foo this is "S::foo". It stays empty without a current shader,
    // a shader name or a called name, which switches off both qualified lookups below.
    const std::string qualified =
        m_current_shader && m_current_shader->get_shader_name() && called
            ? std::string(m_current_shader->get_shader_name()) + "::" + called
            : std::string();

    // A function call whose name is really a type is turned into a constructor call and then
    // handled by the constructor branch below in the same visit.
    if (node->get_node_type() == Ist::FUNCTION_CALL && called && m_current_scope) {
        const VSDK::IType* named = types.lookup(called);
        if (!named)
            named = m_unit->lookup_base_type(called, false);
        bool rewrite = false;
        if (named) {
            // The test lookup works on its own copies, so formal and qualifiers are still
            // unaltered for the real lookup that follows.
            Parameter_set probe(actual);
            Parameter_set_qualifiers probe_qualifiers;
            rewrite = m_current_scope->lookup_function_type(types, called, probe, probe_qualifiers,
                                                            true, false) < 0;
        } else if (!qualified.empty()) {
            named = types.lookup(qualified.c_str());
            if (!named)
                named = m_unit->lookup_base_type(qualified.c_str(), false);
            rewrite = named != nullptr;
        }
        if (rewrite) {
            St_node* type_node =
                St_node::create_from_type_name(VSDK::skip_type_alias(named)->get_name(), node->get_file());
            if (type_node) {
                // The new type node takes the call's line and offsets, so messages about it point
                // at the source of the call.
                type_node->set_line(node->get_line());
                type_node->set_start_offset(node->get_start_offset());
                type_node->set_end_offset(node->get_end_offset());
                node->set_node_type(Ist::CONSTRUCTOR_CALL);
                node->insert_child(type_node);
            }
        }
    }

    if (node->get_node_type() == Ist::CONSTRUCTOR_CALL) {
        St_node* type_node = make_type_reference_explicit(node, m_current_shader);
        // build_type_name hands over a character array, which the unique_ptr frees with delete[];
        // the text is copied into name before further use.
        std::unique_ptr<char[]> built(type_node ? type_node->build_type_name() : nullptr);
        std::string name = built ? built.get() : "";
        if (const VSDK::IType* named = types.lookup(name.c_str()))
            if (named->is_alias())
                name = VSDK::skip_type_alias(named)->get_name();
        const int result = m_current_scope
                               ? m_current_scope->lookup_function_type(types, name.c_str(), formal,
                                                                       qualifiers, true, true)
                               : -1;
        if (result >= 0) {
            // A constructor result inherits the operand flags: with const arguments only, the
            // constructed value is const too. Results of functions found under their written name,
            // further down, are stored without such decoration.
            node->set_user_value(decorate_type(all_const, all_uniform, result));
            cast_params(arguments, actual, formal, qualifiers);
        } else {
            const std::string signature =
                Overloaded_function_type::get_signature(m_unit, name.c_str(), actual);
            report(node, Compiler_error::NO_MATCHING_OVERLOAD, signature.c_str());
        }
        return;
    }

    int result = m_current_scope ? m_current_scope->lookup_function_type(
                                       types, called, formal, qualifiers, true, true)
                                 : Overloaded_function_type::NOT_FOUND;
    if (result >= 0) {
        cast_params(arguments, actual, formal, qualifiers);
        node->set_user_value(result);
        return;
    }
    const int state_function =
        mod_syntax_tree && called ? mod_syntax_tree->function_name_to_state_func_id(called) : -1;
    // The name lives in the node's data, which the state function's number replaces; a call
    // that stays untyped is still reported by the name it was written with.
    std::string called_name;
    if (state_function >= 0) {
        // called is pointed at the copy before the node's data is overwritten, so the later report
        // does not read the replaced name.
        called_name = called;
        called = called_name.c_str();
        node->set_node_type(Ist::STATE_FUNCTION_REFERENCE);
        node->set_data(4, const_cast<int*>(&state_function));
        handle_deprecated_functions(node, m_current_shader);
        // A deprecated call rewritten into another state function takes that function's
        // result, as the rewritten node does when a stored unit is checked again; one turned
        // into a call of a generated function keeps the deprecated function's result, which
        // the generated function returns.
        const int current = node->get_node_type() == Ist::STATE_FUNCTION_REFERENCE
                                ? id_of(node)
                                : state_function;
        int typed = result;
        if (current == Compilation_unit::STATE_FUNCTION_SCENE_DATA) {
            // A scene data call has the type of its second argument. With no second argument,
            // typed keeps the negative lookup result and the state function gives no type.
            St_node* list = node->get_child(Ist::CALL_ARGUMENTS);
            const St_node* second = list ? list->get_child(1) : nullptr;
            if (second)
                typed = second->get_user_value();
        } else {
            typed = add_inst_type(mod_syntax_tree->get_state_function_return_type_name(current));
        }
        if (current >= 15 && current <= 17)
            enforce_state_fcn_implicits(node);
        if (typed >= 0) {
            // The arguments stay as written: a state function has no overload to convert to.
            node->set_user_value(typed);
            return;
        }
    }
    if (!qualified.empty()) {
        Parameter_set own(actual);
        Parameter_set_qualifiers own_qualifiers;
        const int found = m_current_scope
                              ? m_current_scope->lookup_function_type(types, qualified.c_str(), own,
                                                                      own_qualifiers, true, true)
                              : -1;
        if (found >= 0) {
            // The qualified name is written into the node, so the tree names the function that was
            // found and not the shorter name used in the source.
            node->set_string_data(qualified.c_str());
            node->set_user_value(decorate_type(all_const, all_uniform, found));
            return;
        }
        // A function that exists under the shader's name but does not take these arguments says
        // more than a plain miss, so this failure replaces the first one in the report.
        if (found == Overloaded_function_type::NOT_FITTING)
            result = Overloaded_function_type::NOT_FITTING;
    }
    report_overload(node, called, actual, result);
}

// Resolves a plain name in this order: variable in scope, enumeration value, enumeration value of
// the current shader, state variable, numeric limit. The first hit wins, so a local variable hides
// a state variable of the same name. Nodes that already are enumeration or state references are
// only typed again.
void Tree_traverser_semantic_pass::type_name(St_node* node)
{
    const char* name = node_text(node);
    switch (node->get_node_type()) {
    case Ist::VARIABLE_ID: {
        if (VSDK::IType* variable = m_current_scope ? m_current_scope->lookup_var_type(name, true) : nullptr) {
            node->set_user_value(add_inst_type(variable));
            return;
        }
        const Enum_value_list& values = m_unit->get_enum_value_list();
        if (const Enum_type* enumeration = name ? values.lookup(name) : nullptr) {
            node->set_node_type(Ist::ENUM_MEMBER_REFERENCE);
            const int index = add_inst_type(enumeration->get_type());
            node->set_user_value(index);
            if (index < 0)
                report(node, Compiler_error::UNKNOWN_VARIABLE, name);
            return;
        }
        if (m_current_shader && m_current_shader->get_shader_name() && name) {
            const std::string qualified = std::string(m_current_shader->get_shader_name()) + "::" + name;
            if (const Enum_type* enumeration = values.lookup(qualified.c_str())) {
                // The full name has to be stored, because a later visit finds an
                // ENUM_MEMBER_REFERENCE and looks up the stored name without adding the shader's
                // name.
                node->set_string_data(qualified.c_str());
                node->set_node_type(Ist::ENUM_MEMBER_REFERENCE);
                const int index = add_inst_type(enumeration->get_type());
                node->set_user_value(index);
                if (index < 0)
                    report(node, Compiler_error::UNKNOWN_VARIABLE, qualified.c_str());
                return;
            }
        }
        const int state = mod_syntax_tree && name ? mod_syntax_tree->variable_name_to_state_id(name) : -1;
        if (state >= 0) {
            node->set_node_type(Ist::STATE_VARIABLE_REFERENCE);
            // The node now carries the state variable's number in place of its name; the
            // STATE_VARIABLE_REFERENCE case below reads it back with id_of.
            node->set_data(4, const_cast<int*>(&state));
            const int index = add_inst_type(mod_syntax_tree->state_id_to_type(state));
            node->set_user_value(index);
            if (index < 0)
                report(node, Compiler_error::UNKNOWN_VARIABLE, name);
            return;
        }
        // Names of numeric limits get their type here but remain VARIABLE_ID nodes. As they come
        // last, a variable in scope with the same name takes precedence.
        static const char* const LIMITS[][2] = {
            {"FLOAT_MIN", "float"}, {"FLOAT_MAX", "float"}, {"DOUBLE_MIN", "double"},
            {"DOUBLE_MAX", "double"}, {"HALF_MIN", "half"},  {"HALF_MAX", "half"},
            {"INT_MIN", "int"},     {"INT_MAX", "int"}};
        for (const auto& limit : LIMITS)
            if (equals(name, limit[0])) {
                node->set_user_value(add_inst_type(limit[1]));
                return;
            }
        report(node, Compiler_error::UNKNOWN_VARIABLE, name);
        node->set_user_value(-1);
        return;
    }
    // Reached for nodes that are already enumeration references. Only the type is looked up again,
    // by the name stored in the node.
    case Ist::ENUM_MEMBER_REFERENCE: {
        const Enum_type* enumeration = name ? m_unit->get_enum_value_list().lookup(name) : nullptr;
        const int index = enumeration ? add_inst_type(enumeration->get_type()) : -1;
        if (index < 0)
            report(node, Compiler_error::UNKNOWN_TYPE, name);
        node->set_user_value(index);
        return;
    }
    case Ist::STATE_VARIABLE_REFERENCE:
        node->set_user_value(mod_syntax_tree ? add_inst_type(mod_syntax_tree->state_id_to_type(id_of(node))) : -1);
        return;
    default:
        return;
    }
}

// Types a node that already is a state function reference, by the same rules that type_call
// applies when it first turns a call into one.
void Tree_traverser_semantic_pass::type_state_function(St_node* node)
{
    // This has to come before the number is read, since replacing a deprecated function can change
    // the number in the node.
    handle_deprecated_functions(node, m_current_shader);
    const int id = id_of(node);
    if (!mod_syntax_tree || id < 0)
        return;
    // The result type depends on the call and not on the function: it is that of the second
    // argument. Without one, the method leaves the node's user value alone.
    if (id == Compilation_unit::STATE_FUNCTION_SCENE_DATA) {
        const St_node* list = node->get_child(Ist::CALL_ARGUMENTS);
        const St_node* second = list ? list->get_child(1) : nullptr;
        if (second)
            node->set_user_value(second->get_user_value());
        return;
    }
    node->set_user_value(add_inst_type(mod_syntax_tree->get_state_function_return_type_name(id)));
    if (id >= 15 && id <= 17)
        enforce_state_fcn_implicits(node);
}

} // namespace SYNTAX_TREE
} // namespace QV
