// The semantic walk: the checks that need names and types in place (control flow,
// writability, switch cases, reachability), after the call graph's recursion search.
#include "compiler/syntax_tree/analysis/syntax_tree_walks.h"

#include "compiler/syntax_tree/analysis/syntax_tree_backstore.h"
#include "compiler/syntax_tree/analysis/syntax_tree_semantics.h"
#include "compiler/syntax_tree/analysis/syntax_tree_type_analysis.h"
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "compiler/syntax_tree/syntax_tree_node.h"
#include "compiler/vsdk/types.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace QV {
namespace SYNTAX_TREE {
namespace WALKS {

using VSDK::ISyntax_tree;
using VSDK::IType;

namespace {

// Walks the whole tree once, carrying a flag for whether control can reach the current node, and
// checks jumps, written operands, switch cases, missing returns and unused variables against it.
// The enter step saves state and opens functions, branches, loops and cases; the leave step
// combines what the children left behind and reports errors, once operands and bodies have been
// visited. The stacks filled on entry must be popped by the matching leave, since nested
// constructs read only the top. Dead nodes are only collected during the walk; remove_unreachable
// takes them out of the tree and has to run after it.
class Sema_walk : public Sema_analysis {
public:
    using Sema_analysis::Sema_analysis;

    bool enter(St_node* node, St_node* parent)
    {
        // Returns before anything is pushed on m_dead, so this relies on the walk not calling
        // leave for a node whose enter returned false; the pop there would otherwise take the
        // parent's entry.
        if (node == N::ANNOTATION_BLOCK)
            return false;
        if (m_current_function && parent && node->is_statement_node() &&
            (parent == N::BLOCK || parent == N::SWITCH_CASE || parent == N::SWITCH_DEFAULT)) {
            // Warns only where reachability changes from true to false, so a run of dead
            // statements gives one warning. In "return; a; b;" the statement a sees previous true
            // and is reported, then previous becomes false and b stays silent.
            if (!m_reachable && m_previous_reachable)
                warning(Compiler_error(message_node(node), Compiler_error::UNREACHABLE, nullptr,
                                       nullptr));
            m_previous_reachable = m_reachable;
        }
        switch (node->St_node::get_node_type()) {
        case N::FUNCTION_DEFINITION: case N::CONSTRUCTOR_DEFINITION: case N::DESTRUCTOR_DEFINITION: {
            St_node* declaration = node->get_first_child();
            m_current_function = declaration ? declaration->get_definition() : nullptr;
            // Despite its name, this mask holds the modifiers the function may write: a set bit
            // permits the change. It starts empty for each function, so a function without either
            // constructor flag may write neither const nor uniform data.
            m_assignment_restrictions = 0;
            m_restricted = false;
            if (m_current_function) {
                unsigned flags = m_current_function->flags;
                if (flags & Definition::FROM_CONSTRUCTOR)
                    m_assignment_restrictions |= VSDK::IType_alias::MODIFIER_CONST;
                if (flags & Definition::FROM_MUTATING_CONSTRUCTOR)
                    m_assignment_restrictions |= VSDK::IType_alias::MODIFIER_UNIFORM;
                // A function that is allowed such writes but can also be reached from main gets
                // m_restricted, which turns an otherwise permitted write into
                // ILLEGAL_MAIN_ASSIGNMENT in check_written_operand.
                m_restricted = m_assignment_restrictions != 0 && (flags & Definition::FROM_MAIN);
            }
            m_reachable = m_previous_reachable = true;
            get_node_info(node).bits |= REACHED;
            break;
        }
        case N::INIT_IDENTIFIER:
            // Variables whose type is absent or an error are not registered, so a bad declaration
            // does not also bring an unused variable report.
            if (m_current_function && node->get_definition() && node->get_definition()->type &&
                !node->get_definition()->type->is_error()) {
                add_local_variable(node->get_definition());
                // The READ flag is cleared at the declaration, so only uses the walk meets
                // afterwards can set it again.
                node->get_definition()->flags &= ~unsigned(Definition::READ);
            }
            break;
        case N::ASSIGNMENT_EXPRESSION:
            // The target of a plain "=" is remembered so that visiting it next does not count as a
            // read. In "a = b" only b is read, while "a += b" reads both, and "a[i] = b" reads a
            // because the left child is then no plain variable.
            if (node_text(node) && std::string(node_text(node)) == "=" &&
                node->get_first_child() == N::VARIABLE_ID)
                m_written = node->get_first_child();
            break;
        case N::VARIABLE_ID:
            // A use in dead code does not set READ, so a variable read only after a return still
            // counts as unread.
            if (m_reachable && node != m_written && node->get_definition())
                node->get_definition()->flags |= Definition::READ;
            break;
        case N::CONDITIONAL_STATEMENT:
            // Saves the state at the if, because each branch starts from it whatever the other
            // branch did. The matching m_branch_end entry starts false and turns true once some
            // branch runs through to its end.
            m_branch_entry.push_back(m_reachable);
            m_branch_end.push_back(false);
            break;
        case N::SWITCH_STATEMENT:
            enter_switch(node);
            break;
        case N::SWITCH_CASE:
        case N::SWITCH_DEFAULT:
            enter_case(node);
            break;
        default:
            if (is_loop(node)) {
                enter_loop(node);
                // Loops push an entry state but no m_branch_end entry, so leaving a loop must pop
                // only this one stack.
                m_branch_entry.push_back(m_reachable);
            }
            break;
        }
        // Entry actions come first: a case starts where its switch started. Only switches,
        // their cases and the statements of a case are asked whether control reached them.
        if (m_reachable && (node == N::SWITCH_STATEMENT || node == N::SWITCH_CASE ||
                            node == N::SWITCH_DEFAULT ||
                            (parent && (parent == N::SWITCH_CASE || parent == N::SWITCH_DEFAULT))))
            get_node_info(node).bits |= REACHED;
        // Deadness is inherited: a node below a dead one is dead even if m_reachable has been set
        // again in between, as entering a function definition does. The entry is pushed after the
        // entry actions so that it records the state they produced.
        m_dead.push_back(!m_reachable || (!m_dead.empty() && m_dead.back()));
        return true;
    }

    void leave(St_node* node, St_node* parent)
    {
        // Code control never reaches leaves the tree; the outermost such node goes with
        // everything below it once the walk is over.
        bool dead = m_dead.back();
        m_dead.pop_back();
        // After the pop, the top of m_dead belongs to the parent. Recording a dead node only under
        // a live parent keeps just the root of each dead subtree, which remove_unreachable depends
        // on.
        if (parent && dead && !m_dead.empty() && !m_dead.back())
            m_unreachable[parent].insert(node);
        switch (node->St_node::get_node_type()) {
        case N::BREAK_STATEMENT:
            if (get_loop_depth() == 0 && get_switch_depth() == 0)
                error(Compiler_error(node, Compiler_error::BREAK_OUTSIDE, nullptr, nullptr));
            else if (m_reachable)
                for (auto it = m_control_stack.rbegin(); it != m_control_stack.rend(); ++it) {
                    if (is_loop(*it)) {
                        get_node_info(*it).bits |= LOOP_BREAKS;
                        break;
                    }
                    if (*it == N::SWITCH_CASE || *it == N::SWITCH_DEFAULT) {
                        get_node_info(*it).bits |= CASE_BREAKS;
                        break;
                    }
                }
            m_reachable = false;
            break;
        case N::CONTINUE_STATEMENT:
            if (get_loop_depth() == 0)
                error(Compiler_error(node, Compiler_error::CONTINUE_OUTSIDE, nullptr, nullptr));
            m_reachable = false;
            break;
        case N::RETURN_STATEMENT:
            m_reachable = false;
            break;
        case N::ASSIGNMENT_EXPRESSION:
            // Cleared once the assignment is done, so a later node is not compared with a stale
            // target. The left operand has been visited by then, so a nested "a = b = c" may
            // overwrite the pointer without harm.
            m_written = nullptr;
            // The check waits for leave, when the operands below the operator have already been
            // walked.
            check_operator_parameter_assignments(node);
            break;
        case N::OR_EXPRESSION: case N::XOR_EXPRESSION: case N::AND_EXPRESSION:
        case N::EQUALITY_EXPRESSION: case N::RELATIONAL_EXPRESSION: case N::ADDITIVE_EXPRESSION:
        case N::MULTIPLICATIVE_EXPRESSION: case N::UNARY_EXPRESSION:
        case N::PRE_INCREMENT_EXPRESSION: case N::PRE_DECREMENT_EXPRESSION:
        case N::POST_INCREMENT_EXPRESSION: case N::POST_DECREMENT_EXPRESSION:
            check_operator_parameter_assignments(node);
            break;
        case N::CONDITIONAL_STATEMENT: {
            // The children are the condition, the then branch and an optional else branch, so
            // three or more mean an else exists. Without one, a false condition goes straight on
            // and the code after the if is reachable even if the then branch returns.
            bool has_else = node->get_child_count() >= 3;
            m_reachable = m_branch_end.back() || !has_else;
            m_branch_entry.pop_back();
            m_branch_end.pop_back();
            m_previous_reachable = m_reachable;
            break;
        }
        case N::SWITCH_CASE:
        case N::SWITCH_DEFAULT:
            leave_case(node);
            break;
        case N::SWITCH_STATEMENT: {
            leave_switch(node);
            // The bit was set on entry only if control reached the switch, so a dead switch gets
            // no reports about its cases.
            if (!(get_node_info(node).bits & REACHED))
                break;
            bool unhandled = check_switch_cases(node);
            // Values no case names go past the switch unless a default takes them; only
            // enumerations and bool have a value set the cases can exhaust.
            const IType* control = node->get_first_child() && node->get_first_child()->get_type()
                                       ? VSDK::skip_type_alias(node->get_first_child()->get_type())
                                       : nullptr;
            bool closed = control && (control->as_enum() || (control->as_atomic() && control->as_atomic()->get_code() == VSDK::IType_atomic::CODE_BOOL));
            bool open_values = !node->get_child(N::SWITCH_DEFAULT) && !closed;
            // For an int switch without a default, open_values is true and control goes on, since
            // some value may match no case. With a default, the cases themselves decide through
            // one_case_reachable.
            m_reachable = unhandled || open_values || one_case_reachable(node);
            m_previous_reachable = m_reachable;
            break;
        }
        case N::FUNCTION_DEFINITION: case N::CONSTRUCTOR_DEFINITION: case N::DESTRUCTOR_DEFINITION: {
            const VSDK::IType_function* function =
                m_current_function && m_current_function->type
                    ? VSDK::skip_type_alias(m_current_function->type)->as_function()
                    : nullptr;
            IType* result = function ? function->get_return_type() : nullptr;
            // Control that still flows at the end of the body would leave without a value. An
            // error type is skipped because the return type has already failed.
            if (m_reachable && result && !result->is_void() && !result->is_error()) {
                const St_node* name = declarator_name(node->get_first_child());
                error(Compiler_error(name, Compiler_error::MISSING_RETURN,
                                     m_current_function->symbol->name.c_str(), nullptr));
            }
            report_unused_variables();
            m_current_function = nullptr;
            // Reset so that whatever follows the definition does not inherit a body that ended in
            // a return.
            m_reachable = true;
            break;
        }
        default:
            if (is_loop(node)) {
                leave_loop(node);
                // The condition may fail at once, so control goes on where the loop started.
                m_reachable = m_branch_entry.back();
                m_branch_entry.pop_back();
                m_previous_reachable = m_reachable;
            }
            break;
        }
        // Runs after the node's own case above, so a nested if or loop has already popped its
        // entries and the tops of both stacks belong to this parent. The condition is excluded
        // because it is no branch and must not set the end flag.
        if (parent == N::CONDITIONAL_STATEMENT && node != parent->get_first_child()) {
            // End of the then or else branch: the next branch starts where the if started.
            m_branch_end.back() = m_branch_end.back() || m_reachable;
            m_reachable = m_branch_entry.back();
        }
    }

private:
    // Collects modifiers through any chain of aliases and arrays, so a const alias of an array
    // whose elements are uniform yields both bits. It stops at the first other type and does not
    // look into the members of a struct. A null type gives 0.
    static unsigned modifier_bits(const IType* type)
    {
        unsigned bits = 0;
        while (type) {
            if (const VSDK::IType_alias* alias = type->as_alias()) {
                bits |= alias->get_type_modifiers();
                type = alias->get_aliased_type();
            } else if (const VSDK::IType_array* array = type->as_array()) {
                type = array->get_element_type();
            } else {
                break;
            }
        }
        return bits;
    }

    // Judges only the form of the operand, such as a variable, an element or a selected member.
    // Modifiers in its type are left to check_written_operand.
    bool is_lvalue(const St_node* argument) const
    {
        switch (argument->St_node::get_node_type()) {
        case N::SELECTION_EXPRESSION: {
            const St_node* selector = argument->get_child(1);
            if (!selector || selector == N::METHOD_CALL)
                return false;
            const St_node* object = argument->get_first_child();
            if (object && object->get_type() && type_can_be_swizzled(object->get_type()) &&
                node_text(selector)) {
                // Writing through a swizzle needs distinct components, or two values would compete
                // for one place: "v.xy" passes, "v.xx" fails at the second x. The cast to unsigned
                // char keeps the index within 0 to 255 even for characters that are negative as
                // plain char.
                bool seen[256] = {};
                for (const char* letter = node_text(selector); *letter; ++letter) {
                    unsigned char code = static_cast<unsigned char>(*letter);
                    if (seen[code])
                        return false;
                    seen[code] = true;
                }
            }
            return true;
        }
        case N::INDEX_EXPRESSION: case N::MEMBER_VARIABLE_ID: case N::STATE_VARIABLE_REFERENCE:
            return true;
        case N::VARIABLE_ID: {
            const Symbol* symbol = argument->get_symbol();
            const Definition* definition = argument->get_definition();
            bool constant = symbol && symbol->id >= Symbol::SYM_INT_MIN &&
                            symbol->id <= Symbol::SYM_DOUBLE_MAX;
            // A value of an enumeration is a constant like a literal.
            if (definition && definition->node && definition->node == N::ENUM_MEMBER)
                return false;
            // Both conditions are needed: a user variable that reuses one of these symbols lacks
            // the BUILTIN flag and stays writable.
            return !(constant && definition && (definition->flags & Definition::BUILTIN));
        }
        default:
            return false;
        }
    }

    // An operator resolved to a declaration writes the operands in its out and inout
    // positions; one typed by the built-in rules writes the first operand of an assignment,
    // increment or decrement.
    void check_operator_parameter_assignments(const St_node* operation)
    {
        // A missing or error type leaves function null, and so does a type that is no function.
        // The cast to a function type is only tried on a usable type.
        const Definition* definition = operation->get_definition();
        const VSDK::IType_function* function =
            definition && definition->type && !definition->type->is_error()
                ? VSDK::skip_type_alias(definition->type)->as_function()
                : nullptr;
        if (function) {
            check_parameter_assignment(definition->symbol, function, operation->get_first_child());
            return;
        }
        // The built-in rules below apply only to an operation with no definition at all. One with
        // a definition that has no usable function type is not checked further.
        if (definition)
            return;
        switch (operation->St_node::get_node_type()) {
        case N::PRE_INCREMENT_EXPRESSION: check_written_operand(operation->get_first_child(), "operand of pre-increment"); break;
        case N::PRE_DECREMENT_EXPRESSION: check_written_operand(operation->get_first_child(), "operand of pre-decrement"); break;
        case N::POST_INCREMENT_EXPRESSION: check_written_operand(operation->get_first_child(), "operand of post-increment"); break;
        case N::POST_DECREMENT_EXPRESSION: check_written_operand(operation->get_first_child(), "operand of post-decrement"); break;
        case N::ASSIGNMENT_EXPRESSION: check_written_operand(operation->get_first_child(), "left operand of assignment"); break;
        default: break;
        }
    }

    // What an operand in position `position` is called in message 85.
    static std::string operand_description(const Symbol* symbol, int position, int count)
    {
        const unsigned id = symbol ? symbol->id : 0;
        // Relies on the operator ids being contiguous from OPERATOR_PLUS to OPERATOR_DECREMENT.
        // Other symbols, and a null one, get a number counted from one, so position 0 reads
        // "parameter 1".
        if (id < Symbol::OPERATOR_PLUS || id > Symbol::OPERATOR_DECREMENT)
            return "parameter " + std::to_string(position + 1);
        std::string name = symbol->name;
        switch (id) {
        case Symbol::OPERATOR_ASSIGN: case Symbol::OPERATOR_PLUS_ASSIGN:
        case Symbol::OPERATOR_MINUS_ASSIGN: case Symbol::OPERATOR_STAR_ASSIGN:
        case Symbol::OPERATOR_SLASH_ASSIGN: case Symbol::OPERATOR_PERCENT_ASSIGN:
            name = "assignment";
            break;
        case Symbol::OPERATOR_INCREMENT:
            // The postfix form is told apart by its declaration having two parameters, the prefix
            // form by having one.
            name = count == 2 ? "post-increment" : "pre-increment";
            break;
        case Symbol::OPERATOR_DECREMENT:
            name = count == 2 ? "post-decrement" : "pre-decrement";
            break;
        default:
            break;
        }
        // Increment and decrement say just "operand of" even with two parameters, because the
        // second is no operand in the source. A plain assignment at position 0 gives "left operand
        // of assignment". Later positions use the symbol's own name instead of the replaced one.
        if (position == 0)
            return (count == 1 || id == Symbol::OPERATOR_INCREMENT || id == Symbol::OPERATOR_DECREMENT
                        ? "operand of "
                        : "left operand of ") +
                   name;
        if (position == 1)
            return "right operand of " + symbol->name;
        return std::to_string(position + 1) + ". operand of " + symbol->name;
    }

    // The operands in the out and inout positions of `function`, from `argument` on.
    void check_parameter_assignment(const Symbol* symbol, const VSDK::IType_function* function,
                                    const St_node* argument)
    {
        const int count = function->get_parameter_count();
        // Parameters and operands advance together and the loop ends with the shorter list, so an
        // operand that is not there is not checked.
        for (int position = 0; position < count && argument;
             ++position, argument = argument->get_sibling()) {
            IType* type = nullptr;
            const char* name = nullptr;
            VSDK::IType_function::Mode mode = VSDK::IType_function::MODE_IN;
            function->get_parameter(position, &type, &name, &mode);
            if (mode == VSDK::IType_function::MODE_IN)
                continue;
            // The temporary string lives until the end of this full expression, so the pointer
            // stays valid throughout the call.
            check_written_operand(argument, operand_description(symbol, position, count).c_str());
        }
    }

    // A written operand must be writable and may change only where the function's callers
    // allow.
    void check_written_operand(const St_node* argument, const char* description)
    {
        if (!argument)
            return;
        const IType* type = argument->get_type();
        unsigned bits = modifier_bits(type);
        // A component or element belongs to its object: writing it changes the object.
        for (const St_node* object = argument;
             object && (object == N::SELECTION_EXPRESSION || object == N::INDEX_EXPRESSION);) {
            if (object == N::SELECTION_EXPRESSION && object->get_child(1) == N::METHOD_CALL)
                break;
            object = object->get_first_child();
            if (object)
                bits |= modifier_bits(object->get_type());
        }
        // An operand with an error type is skipped to avoid a follow-up message.
        if (type && !type->is_error() &&
            ((bits & VSDK::IType_alias::MODIFIER_READ_ONLY) || !is_lvalue(argument))) {
            error(Compiler_error(message_node(argument), Compiler_error::LVALUE_REQUIRED,
                                 description, nullptr));
        }
        unsigned change = bits & ~unsigned(VSDK::IType_alias::MODIFIER_READ_ONLY);
        if (!type || !change)
            return;
        // Any modifier outside the permitted mask is an error. With only const permitted, writing
        // const data leaves 0 here and goes on to the main check, while const and uniform together
        // leave the uniform bit and are reported.
        if (change & ~unsigned(m_assignment_restrictions))
            error(Compiler_error(message_node(argument), Compiler_error::ILLEGAL_ASSIGNMENT,
                                 type->get_name(),
                                 nullptr));
        else if (m_restricted && m_current_function && m_current_function->symbol)
            error(Compiler_error(message_node(argument), Compiler_error::ILLEGAL_MAIN_ASSIGNMENT,
                                 type->get_name(),
                                 m_current_function->symbol->name.c_str()));
    }

    // The value of a case label, when the label is a constant the switch can compare.
    bool label_value(const St_node* label, long long* value)
    {
        bool negative = false;
        while (label && label == N::UNARY_EXPRESSION && node_text(label) &&
               std::string(node_text(label)) == "-") {
            // Each minus flips the sign, so "- -3" gives 3.
            negative = !negative;
            label = label->get_first_child();
        }
        if (!label)
            return false;
        const char* text = node_text(label);
        switch (label->St_node::get_node_type()) {
        case N::INT_LITERAL_DEC: case N::INT_LITERAL_HEX: case N::INT_LITERAL_OCT:
            if (!text)
                return false;
            *value = std::strtoll(text, nullptr, label == N::INT_LITERAL_DEC ? 10 : 0);
            break;
        case N::BOOL_LITERAL:
            *value = text && std::string(text) == "true";
            break;
        case N::VARIABLE_ID: case N::ENUM_MEMBER_REFERENCE: {
            const Definition* definition = label->get_definition();
            const IType* type = definition && definition->type
                                    ? VSDK::skip_type_alias(definition->type)
                                    : nullptr;
            const VSDK::IType_enum* enumeration = type ? type->as_enum() : nullptr;
            if (!enumeration || !text)
                return false;
            // One table per enumeration, so a switch naming each of many values stays linear.
            auto& values = m_enum_values[enumeration];
            // The table is filled on the first label of an enumeration and reused for later labels
            // and later switches in the same walk.
            if (values.empty())
                for (int index = 0; index < enumeration->get_value_count(); ++index) {
                    const char* name = nullptr;
                    int number = 0;
                    enumeration->get_value(index, &name, &number);
                    if (name)
                        values.emplace(name, number);
                }
            auto found = values.find(text);
            if (found == values.end())
                return false;
            *value = found->second;
            break;
        }
        default:
            return false;
        }
        if (negative)
            *value = -*value;
        return true;
    }

    // Reports repeated labels and the values of an enumeration or bool no case names; true
    // when such a value was reported.
    bool check_switch_cases(const St_node* statement)
    {
        std::unordered_map<long long, const St_node*> seen;
        const St_node* control = statement->get_first_child();
        // Starts at the sibling after the control expression, which is the first child.
        for (const St_node* item = control ? control->get_sibling() : nullptr; item;
             item = item->get_sibling()) {
            if (!(item == N::SWITCH_CASE))
                continue;
            const St_node* label = item->get_first_child();
            long long value = 0;
            if (!label_value(label, &value))
                continue;
            auto first = seen.find(value);
            // Only the first case with a value is stored, so a third repeat points back to the
            // first one and not to the second.
            if (first == seen.end()) {
                seen.emplace(value, item);
                continue;
            }
            const St_node* earlier = message_node(first->second);
            std::string where = std::string(earlier && earlier->get_file() ? earlier->get_file() : "") +
                                ":" + std::to_string(earlier ? earlier->get_line() : 0);
            error(Compiler_error(message_node(item), Compiler_error::DUPLICATE_CASE, where.c_str(),
                                 nullptr));
            const St_node* earlier_label = first->second->get_first_child();
            Compiler_error previous(earlier, Compiler_error::PREVIOUS_DEFINITION,
                                    earlier_label && node_text(earlier_label)
                                        ? node_text(earlier_label)
                                        : "case",
                                    nullptr);
            // The severity must be changed before the note is handed on, right after the error it
            // belongs to.
            previous.severity = Compiler_error::NOTE;
            note(previous);
        }
        const IType* type = control && control->get_type() ? VSDK::skip_type_alias(control->get_type())
                                                           : nullptr;
        bool unhandled = false;
        if (const VSDK::IType_enum* enumeration = type ? type->as_enum() : nullptr) {
            // By value, not position: an enumeration may number its values freely.
            for (int index = 0; index < enumeration->get_value_count(); ++index) {
                const char* name = nullptr;
                int number = 0;
                enumeration->get_value(index, &name, &number);
                // Two names with the same number are both covered by one case. With A = 1 and B =
                // 1, a case for A also handles B.
                if (seen.count(number))
                    continue;
                warning(Compiler_error(message_node(statement), Compiler_error::UNHANDLED_CASE,
                                       name, nullptr));
                unhandled = true;
            }
        } else if (type && type->as_atomic() && type->as_atomic()->get_code() == VSDK::IType_atomic::CODE_BOOL) {
            for (int value = 0; value < 2; ++value)
                if (!seen.count(value)) {
                    warning(Compiler_error(message_node(statement), Compiler_error::UNHANDLED_CASE,
                                           value ? "true" : "false", nullptr));
                    unhandled = true;
                }
        }
        return unhandled;
    }

public:
    // Each parent's child list is rebuilt once, so a long run of dead statements costs one
    // pass over its block.
    void remove_unreachable()
    {
        // Each key is a live parent, and deadness passes down, so no key can lie inside a subtree
        // deleted here. That is why the unordered order of the map does not matter.
        for (auto& entry : m_unreachable) {
            St_node* parent = entry.first;
            std::vector<St_node*> children;
            // The children are gathered before the list is cleared, because the sibling links are
            // needed to find them all.
            for (St_node* child = parent->get_first_child(); child; child = child->get_sibling())
                children.push_back(child);
            parent->clear_children(false);
            St_node* last = nullptr;
            for (St_node* child : children) {
                if (entry.second.count(child))
                    child->delete_tree();
                else
                    last = parent->append_child(child, last);
            }
        }
        m_unreachable.clear();
    }

private:
    // Maps a live parent to those of its children that are roots of dead subtrees.
    std::unordered_map<St_node*, std::unordered_set<St_node*>> m_unreachable;
    // Per node on the walk's path: whether it or an enclosing node is unreachable.
    std::vector<bool> m_dead;
    // The variable being assigned by the innermost open "=", or null; compared by node, so other
    // uses of the same variable still count as reads.
    St_node* m_written = nullptr;
    std::unordered_map<const VSDK::IType_enum*, std::unordered_map<std::string, int>> m_enum_values;
    // One entry for each open if or loop, while m_branch_end has entries for ifs only, so the two
    // stacks can differ in depth.
    std::vector<bool> m_branch_entry;
    std::vector<bool> m_branch_end;
};

} // namespace

void run_sema_walk(Compilation_unit* unit, Definition_table& table, Symbol_table& symbols,
                   Call_graph& graph, const Semantic_inputs& inputs, const Analysis& builtins)
{
    Sema_walk sema(unit, &table, &symbols, &graph, inputs.language_compatibility,
                   inputs.standard_unit, &builtins);
    // One Sema_walk object serves the call graph pass and the walk. The graph comes first because
    // entering a function reads the FROM_ flags of its definition, which must be settled by then.
    graph.finalize(sema, &Sema_analysis::process_scc);
    walk_tree(unit->get_root(), sema);
    // Deleting nodes has to wait until here, since the walk still follows the sibling and child
    // links of the tree.
    sema.remove_unreachable();
}

} // namespace WALKS
} // namespace SYNTAX_TREE
} // namespace QV
