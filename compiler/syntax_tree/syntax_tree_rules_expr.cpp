// Rules of the expressions: operands and arguments against the parameters of the chosen
// declaration, what is written is writable and what is read readable in the check mode,
// tests and indexes of the right types.
#include "compiler/syntax_tree/syntax_tree_rules.h"

#include "compiler/vsdk/types.h"

#include <cstring>
#include <string>
#include <vector>

namespace QV {
namespace SYNTAX_TREE {

// These rules check expressions by comparing operand and argument types with the parameters of the
// declaration a node was resolved to. Two predicates support them: is_readable collects the
// operands of an expression and tests each one, while is_writable follows an assignment target
// down to the variable it changes. Both decide by the check mode, by whether the declaration is
// local, and by the const and uniform flags gathered along the variable's type. Errors go out
// through report_rule, and checking mostly continues with the next operand, so one expression can
// give several reports. Operands are passed back to the unit, which carries the walk further down.
typedef VSDK::ISyntax_tree Ist;
using VSDK::IType;

namespace {

// These are separate bits of one modifier word, so a value of 6 means both const and uniform.
const unsigned MODIFIER_CONST = 2;
const unsigned MODIFIER_UNIFORM = 4;

// Modifier flags of the aliases on the way from a variable's type down to its base, arrays
// looked through.
unsigned modifiers_of(const IType* type)
{
    unsigned flags = 0;
    // The walk ends after 10000 steps even if the types form a cycle. Flags add up on the way: an
    // alias with 4 over an array whose element is an alias with 2 gives 6.
    for (int guard = 0; type && guard < 10000; ++guard) {
        if (type->is_alias()) {
            const VSDK::IType_alias* alias = type->as_alias();
            if (!alias)
                break;
            flags |= alias->get_type_modifiers();
            type = alias->get_aliased_type();
        } else if (type->is_array()) {
            const VSDK::IType_array* array = type->as_array();
            type = array ? array->get_element_type() : nullptr;
        } else {
            break;
        }
    }
    return flags;
}

// The node's user value is the key into the unit's instance type list, so the node must already
// have been given its type there.
unsigned variable_modifiers(const Compilation_unit* unit, const St_node* node)
{
    return modifiers_of(unit->get_instance_type_list().get(node->get_user_value()));
}

int state_id(const St_node* node)
{
    // Data that is absent or shorter than four bytes leaves -1, which neither
    // uniform_state_variable nor is_writable accepts. The bytes are copied because the data
    // pointer need not be aligned for an int.
    int id = -1;
    if (node->get_data() && node->get_data_size() >= 4)
        std::memcpy(&id, node->get_data(), sizeof id);
    return id;
}

bool uniform_state_variable(int id)
{
    // Ids that may be read in uniform mode. The list is searched from end to end, so its order
    // does not matter, and an id not entered here is refused.
    static const int readable[] = {24, 26, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39,
                                   40, 41, 42, 43, 44, 66, 75, 76, 77, 78, 79};
    for (int candidate : readable)
        if (candidate == id)
            return true;
    return false;
}

// Null means either no declaration or an index past the last parameter; callers use it to stop at
// the end of the parameter list.
const Declaration* parameter_of(const Declaration* declaration, unsigned index)
{
    return declaration && index < declaration->m_parameters.size()
               ? declaration->m_parameters[index]
               : nullptr;
}

} // namespace

bool is_constant_leaf(const St_node* node)
{
    return node->is_literal_node() || node->get_node_type() == Ist::ENUM_MEMBER_REFERENCE;
}

namespace {

// The operands still to look at: most expressions need a few places, kept in the frame; a
// long chain moves them to the heap.
class Operand_stack {
public:
    bool empty() const { return m_count == 0; }
    void push_back(const St_node* node)
    {
        // The first 16 entries go into the array and the 17th starts the vector, so the usual
        // small expression allocates nothing.
        if (m_count < IN_PLACE)
            m_in_place[m_count] = node;
        else
            m_more.push_back(node);
        ++m_count;
    }
    // Must not be called when empty() is true, because the unsigned count would wrap. With 17
    // entries the count drops to 16 and the node comes from the vector; the next call drops it to
    // 15 and reads the last array slot.
    const St_node* take()
    {
        --m_count;
        if (m_count < IN_PLACE)
            return m_in_place[m_count];
        const St_node* node = m_more.back();
        m_more.pop_back();
        return node;
    }

private:
    static const size_t IN_PLACE = 16;
    // Left uninitialised: only the slots below m_count hold valid pointers.
    const St_node* m_in_place[IN_PLACE];
    // Counts both stores together; above 16, the vector holds m_count - 16 entries. push_back and
    // take rely on this relation to pick the store.
    size_t m_count = 0;
    std::vector<const St_node*> m_more;
};

} // namespace

// True only if each operand reached may be read in the given mode; the first that may not ends the
// search. The order in which operands are taken does not affect the answer.
bool is_readable(Check_mode mode, const St_node* root, const Compilation_unit* unit)
{
    // Operands are collected in a list of their own: long operator chains stay off the
    // stack.
    Operand_stack pending;
    pending.push_back(root);
    while (!pending.empty()) {
        const St_node* node = pending.take();
        // A missing operand, such as an absent second child of a binary node, arrives as null and
        // makes the whole expression unreadable.
        if (!node)
            return false;
        switch (node->get_node_type()) {
        case Ist::EXPRESSION_LIST:
            for (const St_node* child = node->get_first_child(); child;
                 child = child->get_sibling())
                pending.push_back(child);
            break;
        case Ist::ASSIGNMENT_EXPRESSION:
        case Ist::OR_EXPRESSION:
        case Ist::XOR_EXPRESSION:
        case Ist::AND_EXPRESSION:
        case Ist::EQUALITY_EXPRESSION:
        case Ist::RELATIONAL_EXPRESSION:
        case Ist::ADDITIVE_EXPRESSION:
        case Ist::MULTIPLICATIVE_EXPRESSION:
            pending.push_back(node->get_child(0));
            pending.push_back(node->get_child(1));
            break;
        case Ist::CONDITIONAL_EXPRESSION:
            pending.push_back(node->get_child(0));
            pending.push_back(node->get_child(1));
            pending.push_back(node->get_child(2));
            break;
        // Only the first child is followed. For a selection or an index that is the object, so
        // neither the member name nor the index expression affects the result here;
        // check_array_index sends the index to the unit separately.
        case Ist::PRE_INCREMENT_EXPRESSION:
        case Ist::PRE_DECREMENT_EXPRESSION:
        case Ist::UNARY_EXPRESSION:
        case Ist::POST_INCREMENT_EXPRESSION:
        case Ist::POST_DECREMENT_EXPRESSION:
        case Ist::SELECTION_EXPRESSION:
        case Ist::INDEX_EXPRESSION:
            pending.push_back(node->get_first_child());
            break;
        case Ist::VARIABLE_ID: {
            const Declaration* declaration = node->get_declaration();
            // Locals are readable in each mode, whatever their modifiers.
            if (declaration && declaration->is_local())
                break;
            // Const mode needs bit 2, uniform mode needs bit 2 or bit 4, and other modes accept
            // any flags. A variable with flags 4 is therefore readable in uniform mode but not in
            // const mode.
            const unsigned flags = variable_modifiers(unit, node);
            if (mode == CHECK_MODE_CONST && !(flags & MODIFIER_CONST))
                return false;
            if (mode == CHECK_MODE_UNIFORM && !(flags & (MODIFIER_CONST | MODIFIER_UNIFORM)))
                return false;
            break;
        }
        case Ist::STATE_VARIABLE_REFERENCE:
            // No state variable is readable in const mode, the listed ones are in uniform mode,
            // and other modes accept them all.
            if (mode == CHECK_MODE_CONST)
                return false;
            if (mode == CHECK_MODE_UNIFORM && !uniform_state_variable(state_id(node)))
                return false;
            break;
        default:
            // Node kinds not handled above pass only as literals or enum members, so a new kind of
            // expression is unreadable until it gets a case.
            if (!is_constant_leaf(node))
                return false;
            break;
        }
    }
    return true;
}

// Strips indexes and selections until a variable or state variable decides, so for "a[i].x" the
// answer is that of "a". A null node gives false.
bool is_writable(Check_mode mode, const St_node* node, const Compilation_unit* unit)
{
    while (node) {
        const Declaration* declaration = node->get_declaration();
        // Tested at each level, so an input refuses the write wherever it appears along the chain.
        if (declaration && declaration->is_input())
            return false;
        switch (node->get_node_type()) {
        case Ist::INDEX_EXPRESSION:
            node = node->get_first_child();
            break;
        case Ist::SELECTION_EXPRESSION: {
            const St_node* object = node->get_first_child();
            const IType* type =
                object ? unit->get_instance_type_list().get(object->get_user_value()) : nullptr;
            // A selection such as "xx" on a vector names one component twice, which gives an
            // assignment no single value to store, so it is no target.
            if (type && is_vector(type) && name_has_repeats(node_text(node->get_child(1))))
                return false;
            node = object;
            break;
        }
        case Ist::VARIABLE_ID: {
            if (declaration && declaration->is_local())
                return true;
            const unsigned flags = variable_modifiers(unit, node);
            if (mode == CHECK_MODE_CONST)
                return true;
            // In uniform mode only const blocks the write; in the modes that reach the last
            // return, uniform blocks it too. Flags 4 thus give true here and false there.
            if (mode == CHECK_MODE_UNIFORM)
                return !(flags & MODIFIER_CONST);
            return !(flags & (MODIFIER_CONST | MODIFIER_UNIFORM));
        }
        case Ist::STATE_VARIABLE_REFERENCE: {
            const int id = state_id(node);
            return id == 0 || id == 2;
        }
        // Anything else, a literal for example, names no storage to write to.
        default:
            return false;
        }
    }
    return false;
}

bool check_expression_list(Check_mode mode, Compilation_unit* unit, St_node* node)
{
    for (St_node* child = node->get_first_child(); child; child = child->get_sibling())
        unit->check(mode, child);
    return true;
}

// Relies on the node already carrying the operator declaration chosen for it. Each operand is
// passed to the unit before its type is compared, so errors inside it are reported even if the
// operand itself does not fit.
bool check_operator(Check_mode mode, Compilation_unit* unit, St_node* node)
{
    // The uniform operator is handled before the declaration is looked up, because only its
    // operand needs checking. Without an operand it is reported and the result is false.
    if (node->get_node_type() == Ist::UNIFORM_OPERATOR_EXPRESSION) {
        if (St_node* operand = node->get_first_child()) {
            unit->check(mode, operand);
            return true;
        }
        report_rule(unit, node, Compiler_error::LEFT_OPERATOR_ARGUMENT, "uniform", 0);
        return false;
    }
    const std::string op = name_of(node);
    const Declaration* declaration = node->get_declaration();
    // With no matching declaration there are no parameters to compare with, so the operator is
    // reported once and its operands are not walked from here.
    if (!declaration) {
        report_rule(unit, node, Compiler_error::NO_MATCHING_OVERLOAD, ("operator" + op).c_str(), 0);
        return true;
    }
    const int count = node->get_child_count();
    int i = 0;
    for (St_node* operand = node->get_first_child(); operand;
         operand = operand->get_sibling(), ++i) {
        // A single operand is reported as position 0, the operands of a binary operator as 1 and
        // 2.
        const int position = count == 1 ? 0 : i + 1;
        unit->check(mode, operand);
        const IType* given = get_type(unit, operand);
        const Declaration* parameter = parameter_of(declaration, static_cast<unsigned>(i));
        if (!parameter)
            break;
        const IType* expected = parameter->get_type();
        if (!expected)
            return false;
        given = base_of(given);
        expected = base_of(expected);
        // An out parameter needs a writable operand. After this report the type comparison is
        // skipped, so one operand is not reported twice.
        if (parameter->has_mode_out() && !is_writable(mode, operand, unit)) {
            report_rule(unit, node, Compiler_error::LEFT_OPERATOR_ARGUMENT, op.c_str(), position);
            continue;
        }
        // For an assignment the given type is reduced to its innermost element before comparing:
        // an operand of type float[3] is compared as float. The expected type is not reduced.
        if (op == "=")
            while (given && given->is_array()) {
                const VSDK::IType_array* array = given->as_array();
                given = array ? base_of(array->get_element_type()) : nullptr;
            }
        // Types must be equal, apart from an enum given for an integer. Unlike in
        // check_function_call, an integer is not accepted here for a floating parameter.
        const bool accepted =
            given && expected &&
            (given->equals(expected) || (given->is_enum() && expected->is_integer()));
        if (!accepted)
            report_rule(unit, node, Compiler_error::LEFT_OPERATOR_ARGUMENT, op.c_str(), position);
    }
    return true;
}

bool check_conditional_expression(Check_mode mode, Compilation_unit* unit, St_node* node)
{
    St_node* test = node->get_child(0);
    St_node* first = node->get_child(1);
    St_node* second = node->get_child(2);
    const IType* type = base_of(get_type(unit, test));
    // An unknown or error type is passed over, so a failure in the test expression does not bring
    // a second report.
    if (type && !type->is_error() && !type->is_boolean() && !is_bool_vector(type))
        report_rule(unit, node, Compiler_error::TEST_NOT_BOOL, "conditional expression", 0);
    const IType* a = base_of(get_type(unit, first));
    const IType* b = base_of(get_type(unit, second));
    // Without both value types nothing can be compared; the function leaves before any of the
    // three parts is walked.
    if (!a || !b)
        return false;
    if (!a->equals(b)) {
        report_rule(unit, node, Compiler_error::CONDITIONAL_TYPES, nullptr, 0);
    } else if (is_bool_vector(type)) {
        // A vector test chooses component by component, so the values must be vectors of the same
        // size: a bool3 test with float3 values passes, with float2 or plain float values it is
        // reported.
        const VSDK::IType_vector* test_vector = type->as_vector();
        const VSDK::IType_vector* value_vector = a->as_vector();
        if (!test_vector || !value_vector || test_vector->get_size() != value_vector->get_size())
            report_rule(unit, node, Compiler_error::CONDITIONAL_TYPES, nullptr, 0);
    }
    unit->check(mode, test);
    unit->check(mode, first);
    unit->check(mode, second);
    return true;
}

bool check_function_call(Check_mode mode, Compilation_unit* unit, St_node* node)
{
    St_node* arguments = node->get_child(Ist::CALL_ARGUMENTS);
    // The argument expressions are checked whether or not the call matched: what they read
    // and write follows the same rules as anywhere else.
    for (St_node* argument = arguments ? arguments->get_first_child() : nullptr; argument;
         argument = argument->get_sibling())
        unit->check(mode, argument);
    const Declaration* declaration = node->get_declaration();
    if (!declaration || !arguments)
        return true;
    const char* name = name_of(node);
    std::string constructed;
    // For a constructor the reported name is the text of its type node. The string is declared
    // outside this block because name points into it until the end of the loop.
    if (node->get_node_type() == Ist::CONSTRUCTOR_CALL) {
        const St_node* type_node = node->get_first_child();
        constructed = text_of(type_node);
        name = constructed.c_str();
    }
    const IType* call_type = get_type(unit, node);
    // A call yielding a texture sampler with exactly three arguments needs a string literal as the
    // third; a computed string is not enough.
    if (call_type && call_type->is_texture_sampler() && arguments->get_child_count() == 3) {
        const St_node* third = arguments->get_child(2);
        if (!third || third->get_node_type() != Ist::STRING_LITERAL)
            report_rule(unit, node, Compiler_error::CALL_ARGUMENT, name, 3);
    }
    int i = 0;
    for (St_node* argument = arguments->get_first_child(); argument;
         argument = argument->get_sibling(), ++i) {
        const int position = i + 1;
        const Declaration* parameter = parameter_of(declaration, static_cast<unsigned>(i));
        // Arguments beyond the declared parameters belong to a variadic declaration, which
        // says nothing about them.
        if (!parameter)
            break;
        const IType* given = get_type(unit, argument);
        const IType* expected = parameter->get_type();
        // A missing type ends the comparison with false; reports already made for earlier
        // arguments stand.
        if (!given || !expected)
            return false;
        if (parameter->has_mode_out() && !is_writable(mode, argument, unit)) {
            report_rule(unit, node, Compiler_error::CALL_ARGUMENT, name, position);
            continue;
        }
        given = base_of(given);
        expected = base_of(expected);
        if (!given || !expected)
            return false;
        // Beyond what can_assign_param allows, an integer may be passed for a floating parameter,
        // and a string for a texture, light profile or particle map. A floating value for an
        // integer parameter gets no such exception here.
        const bool accepted =
            can_assign_param(expected, given) || (given->is_integer() && expected->is_floating()) ||
            (given->is_string() &&
             (is_texture(expected) || expected->is_light_profile() || expected->is_particle_map()));
        if (!accepted)
            report_rule(unit, node, Compiler_error::CALL_ARGUMENT, name, position);
    }
    return true;
}

// The node is handed to is_readable as the root, so a single reference is judged by the same mode
// rules as a whole expression.
bool check_variable_reference(Check_mode mode, Compilation_unit* unit, St_node* node)
{
    if (!is_readable(mode, node, unit))
        report_rule(unit, node, Compiler_error::NOT_READABLE, name_of(node), 0);
    return true;
}

bool check_array_index(Check_mode mode, Compilation_unit* unit, St_node* node)
{
    St_node* indexed = node->get_child(0);
    St_node* index = node->get_child(1);
    const IType* type = base_of(get_type(unit, indexed));
    const IType* index_type = base_of(get_type(unit, index));
    // Without types the indexing was reported where they were lost; its parts are still
    // checked.
    if (!type || type->is_error() || !index_type || index_type->is_error()) {
        unit->check(mode, indexed);
        unit->check(mode, index);
        return true;
    }
    // Only vectors, matrices and arrays can be indexed. Otherwise one report covers the expression
    // and its parts are not walked.
    if (!(type->is_vector() || type->is_matrix() || type->is_array())) {
        report_rule(unit, node, Compiler_error::ILLEGAL_INDEX, nullptr, 0);
        return true;
    }
    // Enums count as integers for indexing. With another index type the report replaces the walk
    // of both parts.
    if (index_type->is_integer() || index_type->is_enum()) {
        unit->check(mode, indexed);
        unit->check(mode, index);
    } else {
        report_rule(unit, node, Compiler_error::ILLEGAL_INDEX, nullptr, 0);
    }
    return true;
}

// Takes the arguments in pairs, a string followed by a writable value. Starting at position 3, the
// string is 3 and its value 4, and the next pair starts at 5. An empty list is accepted.
bool check_particle_map_var_args(Check_mode mode, Compilation_unit* unit, St_node* argument,
                                 int position, const char* name, St_node* call)
{
    while (argument) {
        if (!is_string(get_type(unit, argument))) {
            report_rule(unit, call, Compiler_error::CALL_ARGUMENT, name, position);
            // Stops at the first argument that is not a string, because from there on names and
            // values can no longer be told apart.
            return true;
        }
        unit->check(mode, argument);
        St_node* value = argument->get_sibling();
        // A string without a value after it is an error of the argument count, not of one
        // argument, hence position 0.
        if (!value) {
            report_rule(unit, call, Compiler_error::CALL_ARGUMENT_COUNT, name, 0);
            return true;
        }
        // Does not stop the loop: the pairing is still intact, so later pairs are checked too.
        if (!is_writable(mode, value, unit))
            report_rule(unit, call, Compiler_error::CALL_ARGUMENT, name, position + 1);
        unit->check(mode, value);
        argument = value->get_sibling();
        position += 2;
    }
    return true;
}

} // namespace SYNTAX_TREE
} // namespace QV
