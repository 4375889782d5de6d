// Rules of the statements: tests of type bool, switch labels that are integers and not
// repeated, break and continue inside what they leave, returned values that fit the
// function's result type. The loop depth and the switch stack follow the walk.
#include "compiler/syntax_tree/syntax_tree_rules.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "compiler/vsdk/types.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace QV {
namespace SYNTAX_TREE {

// Checks statements by comparing the types of their parts, reporting mismatches through
// report_rule and handing children to unit->check to go on with the walk. A reported violation
// still returns true; false comes back only where a node's text does not match or a needed type is
// missing. The functions share state in the Compilation_unit: loops raise m_loop_depth around
// their bodies and switches push an entry on m_switch_stack, and the break, continue, case and
// default checks read these. Return statements are compared with m_current_return_type, which must
// be set before the body is walked.
typedef VSDK::ISyntax_tree Ist;
using VSDK::IType;

namespace {

// Resolves through base_of, so the tests below see the underlying type and an alias of bool passes
// as bool.
const IType* base_type(const Compilation_unit* unit, const St_node* node)
{
    return base_of(get_type(unit, node));
}

bool is_bool(const IType* type)
{
    return type && type->is_boolean();
}

bool is_int(const IType* type)
{
    return type && type->is_integer();
}

// Labels and controlling values of a switch: bool, int or an enumeration.
bool is_switch_value(const IType* type)
{
    return type && (type->is_boolean() || type->is_integer() || type->is_enum());
}

// A missing type (or the error type) is taken as reported where it arose: the test is
// skipped and the construct still walked.
bool known(const IType* type)
{
    return type && !type->is_error();
}

// The report is placed on the whole statement, not on the test, and `what` names the construct in
// the message. Callers still walk the test afterwards, so errors inside it are found as well.
void test_bool(Compilation_unit* unit, St_node* statement, const St_node* test, const char* what)
{
    const IType* type = base_type(unit, test);
    if (known(type) && !is_bool(type))
        report_rule(unit, statement, Compiler_error::TEST_NOT_BOOL, what, 0);
}

// The depth is raised only around the body, so the test and the other loop parts are checked at
// the outer depth. It is a counter rather than a flag so that leaving an inner loop still leaves
// the outer one open.
void check_body(Check_mode mode, Compilation_unit* unit, St_node* body)
{
    ++unit->m_loop_depth;
    unit->check(mode, body);
    --unit->m_loop_depth;
}

Position position_of(const St_node* node)
{
    Position position;
    // Building a std::string from a null pointer is undefined, so a node without a file gets an
    // empty name.
    position.m_file = node->get_file() ? node->get_file() : "";
    position.m_line = node->get_line();
    return position;
}

std::string describe(const Position& position)
{
    return position.m_file + ":" + std::to_string(position.m_line);
}

// Tells which types may stand in for a spectrum in a return: a color, or a vector of three or four
// elements whose code is exactly CODE_FLOAT. Vectors of other element types, double included, do
// not qualify.
bool spectrum_like(const IType* type)
{
    if (!type)
        return false;
    if (type->is_color())
        return true;
    const VSDK::IType_vector* vector = type->as_vector();
    if (!vector || !vector->get_element_type())
        return false;
    return vector->get_element_type()->get_code() == VSDK::IType_atomic::CODE_FLOAT &&
           (vector->get_size() == 3 || vector->get_size() == 4);
}

// A loop whose first child is its test and whose second is its body; `loop` names it in
// messages.
bool check_test_and_body(Check_mode mode, Compilation_unit* unit, St_node* node,
                         const char* loop)
{
    St_node* test = node->get_first_child();
    test_bool(unit, node, test, loop);
    unit->check(mode, test);
    // The body is the sibling right after the test. Without a test there is no body to find, and
    // null is passed on.
    check_body(mode, unit, test ? test->get_sibling() : nullptr);
    return true;
}

} // namespace

bool check_statement_block(Check_mode mode, Compilation_unit* unit, St_node* node)
{
    for (St_node* child = node->get_first_child(); child; child = child->get_sibling())
        unit->check(mode, child);
    return true;
}

bool check_expression_statement(Check_mode mode, Compilation_unit* unit, St_node* node)
{
    unit->check(mode, node->get_first_child());
    return true;
}

// The first child is the test and the others are the branches. They are walked without touching
// the loop depth, so a break inside an if still belongs to the loop or switch around it.
bool check_condition_statement(Check_mode mode, Compilation_unit* unit, St_node* node)
{
    test_bool(unit, node, node->get_first_child(), "if statement");
    for (St_node* child = node->get_first_child(); child; child = child->get_sibling())
        unit->check(mode, child);
    return true;
}

bool check_condition_expression(Check_mode mode, Compilation_unit* unit, St_node* node)
{
    if (!text_is(node, "expression"))
        return false;
    unit->check(mode, node->get_first_child());
    return true;
}

// Child 1 is the declared variable and child 2 its initialiser. If either has no type the function
// returns false before anything is reported or walked. Otherwise only the initialiser is walked,
// whatever the comparison found.
bool check_condition_declaration(Check_mode mode, Compilation_unit* unit, St_node* node)
{
    if (!text_is(node, "declaration"))
        return false;
    St_node* variable = node->get_child(1);
    St_node* initialiser = node->get_child(2);
    const IType* declared = base_type(unit, variable);
    const IType* given = base_type(unit, initialiser);
    if (!declared || !given)
        return false;
    // Equal types pass, and so does an integer given to a floating variable. The opposite
    // direction loses the fraction and is only warned about below; every other pairing is a rule
    // violation.
    if (declared->equals(given) || (is_scalar(declared) && is_int(given))) {
        // accepted
    } else if (is_int(declared) && is_scalar(given)) {
        if (LOG::mod_log)
            LOG::mod_log->warning(SYSTEM::M_CL12, LOG::ILogger::COMP, 6,
                                  "initializing integer variable %s with floating point value",
                                  node_text(variable) ? node_text(variable) : "");
    } else {
        report_rule(unit, node, Compiler_error::INITIALIZER_TYPE, "declaration", 0);
    }
    unit->check(mode, initialiser);
    return true;
}

bool check_while_loop(Check_mode mode, Compilation_unit* unit, St_node* node)
{
    return check_test_and_body(mode, unit, node, "while loop");
}

bool check_do_while_loop(Check_mode mode, Compilation_unit* unit, St_node* node)
{
    return check_test_and_body(mode, unit, node, "do-while loop");
}

// The three header parts are reached through fixed child slots and may be empty, as in `for (;;)`.
// An empty condition is skipped altogether, so no bool test is demanded of it.
bool check_for_loop(Check_mode mode, Compilation_unit* unit, St_node* node)
{
    St_node* init = node->get_child(Ist::FOR_INIT);
    St_node* condition = node->get_child(Ist::FOR_CONDITION);
    St_node* iterator = node->get_child(Ist::FOR_ITERATOR);
    if (init && init->get_first_child())
        unit->check(mode, init->get_first_child());
    if (condition && condition->get_first_child()) {
        test_bool(unit, node, condition->get_first_child(), "for loop");
        unit->check(mode, condition);
    }
    if (iterator && iterator->get_first_child())
        unit->check(mode, iterator->get_first_child());
    St_node* body = nullptr;
    // The body has no slot of its own: it is the last child that is none of the three header
    // nodes. It stays null if there is no such child.
    for (St_node* child = node->get_first_child(); child; child = child->get_sibling())
        if (child != init && child != condition && child != iterator)
            body = child;
    check_body(mode, unit, body);
    return true;
}

bool check_foreach_loop(Check_mode mode, Compilation_unit* unit, St_node* node)
{
    St_node* control = node->get_first_child();
    const IType* type = get_type(unit, control);
    // The iterator predicates resolve aliases themselves, so they are given the unresolved type;
    // only the test for a known type needs base_of here.
    if (known(base_of(type)) && !is_light_iterator(type) && !is_sample_iterator(type))
        report_rule(unit, node, Compiler_error::FOREACH_TYPE, nullptr, 0);
    unit->check(mode, control);
    check_body(mode, unit, control ? control->get_sibling() : nullptr);
    return true;
}

bool check_switch_statement(Check_mode mode, Compilation_unit* unit, St_node* node)
{
    St_node* control = node->get_first_child();
    const IType* type = base_type(unit, control);
    if (known(type) && !is_switch_value(type))
        report_rule(unit, node, Compiler_error::SWITCH_TYPE, nullptr, 0);
    unit->check(mode, control);
    // Each switch gets an entry of its own, so an inner switch may reuse the label values of the
    // outer one. The control expression is walked before the push, and the entry must be popped
    // again or later break statements would seem to be inside a switch.
    unit->m_switch_stack.emplace_back();
    for (St_node* label = control ? control->get_sibling() : nullptr; label;
         label = label->get_sibling())
        unit->check(mode, label);
    unit->m_switch_stack.pop_back();
    return true;
}

bool check_switch_case(Check_mode mode, Compilation_unit* unit, St_node* node)
{
    St_node* label = node->get_first_child();
    const IType* type = base_type(unit, label);
    if (known(type) && !is_switch_value(type)) {
        report_rule(unit, node, Compiler_error::CASE_TYPE, nullptr, 0);
        return true;
    }
    // Repeats can be looked for only when a switch is open, because the labels seen so far live in
    // the top entry of its stack.
    if (known(type) && !unit->m_switch_stack.empty() && label->is_expression_node()) {
        // A name that is no enumeration value reads as 0 here; its uses are the other
        // analyses' to judge, and a label of unknown value never counts as a repeat.
        const bool named = label->get_node_type() == Ist::ENUM_MEMBER_REFERENCE ||
                           label->get_node_type() == Ist::VARIABLE_ID;
        const Enum_type* enumeration =
            named ? unit->get_enum_value_list().lookup(node_text(label)) : nullptr;
        // A label is readable if it is a literal, a known enumeration value, or a unary expression
        // directly on a literal: `-1` qualifies, `-(1 + 2)` does not. Other labels are left out of
        // the comparison.
        const bool readable = label->is_literal_node() || enumeration ||
                              (label->get_node_type() == Ist::UNARY_EXPRESSION &&
                               label->get_first_child() &&
                               label->get_first_child()->is_literal_node());
        if (readable) {
            std::int32_t value = 0;
            int member = 0;
            if (enumeration) {
                if (enumeration->lookup(node_text(label), &member))
                    value = member;
            } else if (type->is_boolean()) {
                // A bool literal is fetched into a single byte and then reduced to 0 or 1, so
                // every non-zero byte gives the same key.
                unsigned char flag = 0;
                label->fetch_literal_value(&flag, type, unit->get_enum_value_list());
                value = flag ? 1 : 0;
            } else {
                label->fetch_literal_value(&value, type, unit->get_enum_value_list());
            }
            // The reference is used only before the statements below are walked, since a nested
            // switch pushes to and pops from the same stack.
            Compilation_unit::Switch_info& info = unit->m_switch_stack.back();
            auto found = info.m_cases.find(value);
            // Only the first label with a value is stored. With three `case 2` labels, the second
            // and the third are both reported with the position of the first.
            if (found == info.m_cases.end())
                info.m_cases.emplace(value, position_of(node));
            else
                report_rule(unit, node, Compiler_error::DUPLICATE_CASE,
                            describe(found->second).c_str(), 0);
        }
    }
    // Every statement after the label is checked, not only the first.
    for (St_node* statement = label ? label->get_sibling() : nullptr; statement;
         statement = statement->get_sibling())
        unit->check(mode, statement);
    return true;
}

bool check_switch_default(Check_mode mode, Compilation_unit* unit, St_node* node)
{
    // A second default is reported under the same code as a repeated label, with the position of
    // the first, which stays recorded. Outside a switch there is nothing to compare with, and only
    // the statements are walked.
    if (!unit->m_switch_stack.empty()) {
        Compilation_unit::Switch_info& info = unit->m_switch_stack.back();
        if (info.m_default)
            report_rule(unit, node, Compiler_error::DUPLICATE_CASE,
                        describe(*info.m_default).c_str(), 0);
        else
            info.m_default.reset(new Position(position_of(node)));
    }
    for (St_node* statement = node->get_first_child(); statement;
         statement = statement->get_sibling())
        unit->check(mode, statement);
    return true;
}

bool check_break_statement(Check_mode, Compilation_unit* unit, St_node* node)
{
    // A break may leave a loop or a switch, so it is wrong only when neither is open.
    if (unit->m_loop_depth == 0 && unit->m_switch_stack.empty())
        report_rule(unit, node, Compiler_error::BREAK_OUTSIDE, nullptr, 0);
    return true;
}

bool check_continue_statement(Check_mode, Compilation_unit* unit, St_node* node)
{
    // The switch stack is not consulted: a switch alone gives continue nothing to go on with,
    // while a switch inside a loop leaves the depth above zero and is accepted.
    if (unit->m_loop_depth == 0)
        report_rule(unit, node, Compiler_error::CONTINUE_OUTSIDE, nullptr, 0);
    return true;
}

bool check_return_statement(Check_mode mode, Compilation_unit* unit, St_node* node)
{
    const IType* result = unit->m_current_return_type.get();
    const char* function = unit->m_current_function.c_str();
    St_node* value = node->get_first_child();
    // A bare return fits only a void function. Without a recorded result type the question cannot
    // be decided and false is returned.
    if (!value) {
        if (!result)
            return false;
        const IType* base = base_of(result);
        if (!base || !base->is_void())
            report_rule(unit, node, Compiler_error::MISSING_RETURN, function, 0);
        return true;
    }
    const IType* given = get_type(unit, value);
    if (!result || !given)
        return false;
    result = base_of(result);
    given = base_of(given);
    // The value is walked before the null test on the resolved types, so errors inside it are
    // reported even when the comparison has to be dropped.
    unit->check(mode, value);
    if (!result || !given)
        return true;
    // Besides equal types, spectrum and the types accepted by spectrum_like convert both ways: a
    // color may be returned as a spectrum, and a spectrum from a function declared to give a
    // color.
    const bool accepted = result->equals(given) ||
                          (result->is_spectrum() && spectrum_like(given)) ||
                          (given->is_spectrum() && spectrum_like(result));
    if (!accepted)
        report_rule(unit, node,
                    result->is_void() ? Compiler_error::RETURN_IN_VOID
                                      : Compiler_error::RETURN_INCOMPATIBLE,
                    function, 0);
    return true;
}

} // namespace SYNTAX_TREE
} // namespace QV
