/*
 * Walks a tree of statements and appends C-like source text to the printer's output, leaving
 * whatever differs between shading languages to hooks and to the style settings. Control circles
 * through generate_statement: it brackets a statement with the enter and leave hooks, places the
 * watch block and has the body printed, and the body comes back to it for nested statements.
 * Expressions go the other way: the shared part prints the kinds it knows and reports whether it
 * did. Depth is the number of tabs and grows by one inside braces.
 */
#include "compiler/back_gl/c_family_statements.h"

#include "compiler/back_gl/gen_gl_print.h"

namespace QV {
namespace GEN_GL {

using SYNTAX_TREE::St_node;
typedef VSDK::ISyntax_tree Node;

// Prints nothing for a null or empty list.
void C_family_statement_printer::generate_statement_list(const St_node* list, int depth)
{
    for (const St_node* child = list ? list->get_first_child() : nullptr; child; child = child->get_sibling())
        generate_statement(child, depth);
}

// Puts braces round a branch that is not a block already. One statement may print several lines,
// such as a watch block before it, and without braces only the first would belong to the branch. A
// null statement gives an empty pair of braces.
void C_family_statement_printer::generate_blocked_statement(const St_node* statement, int depth)
{
    if (statement && statement->get_node_type() == Node::BLOCK) {
        generate_statement(statement, depth);
        return;
    }
    print_tabs(depth);
    print_code("{\n");
    generate_statement(statement, depth + 1);
    print_tabs(depth);
    print_code("}\n");
}

void C_family_statement_printer::generate_statement(const St_node* statement, int depth)
{
    // A refusal by enter_statement drops the statement whole: nothing is printed and
    // leave_statement is not called, because the guard below does not exist yet.
    if (!statement || !enter_statement(statement))
        return;
    // Pairs each successful enter with one leave, also when printing throws.
    struct Leave {
        C_family_statement_printer* printer;
        ~Leave() { printer->leave_statement(); }
    } leave{this};
    before_statement(statement, depth);
    // The watch block stands after the statements that set a value and before those that
    // leave or repeat.
    const Node::Node_type kind = statement->get_node_type();
    // For example, a declaration is watched after its line, when the variable has its value, but a
    // return is watched before it, as code behind it would not be reached.
    bool after = kind == Node::VARIABLE_DECLARATION || kind == Node::EXPRESSION_STATEMENT || kind == Node::BLOCK ||
                 kind == Node::FUNCTION_DECLARATION || kind == Node::FUNCTION_DEFINITION ||
                 kind == Node::CLASS_DECLARATION;
    // Widens the set to every kind not listed here. A foreach loop is thus watched before it
    // without this setting and after it with it.
    if (m_style.debug_hook_after_foreach)
        after = after || !(kind == Node::SWITCH_STATEMENT || kind == Node::DO_WHILE_LOOP || kind == Node::WHILE_LOOP ||
                           kind == Node::FOR_LOOP || kind == Node::CONDITIONAL_STATEMENT ||
                           kind == Node::RETURN_STATEMENT || kind == Node::BREAK_STATEMENT ||
                           kind == Node::CONTINUE_STATEMENT);
    if (!after)
        check_debug_statement(statement, depth);
    // The same flag guards the calls on both sides, so the hook runs exactly once per statement.
    print_statement_body(statement, depth);
    if (after)
        check_debug_statement(statement, depth);
}

// Prints one statement without hooks. The meaning of the first two children depends on the kind:
// for while and do loops they are the condition and the body, for a conditional the condition and
// the first branch. Unknown kinds print nothing.
void C_family_statement_printer::print_statement_body(const St_node* statement, int depth)
{
    const St_node* c0 = statement->get_child(0);
    const St_node* c1 = statement->get_child(1);
    switch (statement->get_node_type()) {
    case Node::BLOCK:
        print_tabs(depth);
        print_code("{\n");
        generate_statement_list(statement, depth + 1);
        print_tabs(depth);
        print_code("}\n");
        return;
    case Node::VARIABLE_DECLARATION:
        print_tabs(depth);
        print_variable_declaration(statement);
        return;
    case Node::EXPRESSION_STATEMENT: {
        // Asked before the tabs are printed, because a back end that takes the statement over
        // prints the whole line, indentation included.
        if (print_own_expression_statement(statement, depth))
            return;
        print_tabs(depth);
        // Marks the place after the tabs. If the expression declines, whatever it had already
        // appended is cut back to here, and the line ends without a stray semicolon.
        const size_t start = m_code.size();
        if (c0 && print_expression(c0, false)) {
            print_code(";\n");
        } else {
            m_code.resize(start);
            print_code("\n");
        }
        return;
    }
    case Node::CONDITIONAL_STATEMENT:
        print_tabs(depth);
        // The keyword text from the style has to include the opening parenthesis, since only the
        // closing one is printed below. The same holds for the for keyword.
        print_code("%s", m_style.if_keyword);
        print_expression(c0, false);
        print_code(")\n");
        generate_blocked_statement(c1, depth);
        if (const St_node* otherwise = statement->get_child(2)) {
            print_tabs(depth);
            print_code("else\n");
            // An else-if is a conditional in the else branch, so it comes out nested in braces one
            // level deeper rather than on the else line.
            generate_blocked_statement(otherwise, depth);
        }
        return;
    case Node::DO_WHILE_LOOP:
        print_tabs(depth);
        print_code("do\n");
        // The body is printed first although the condition is the first child; the condition is
        // also passed along, as in the other loops.
        print_loop_body(statement, c0, c1, depth);
        print_tabs(depth);
        print_code("while(");
        print_expression(c0, true);
        print_code(");\n");
        return;
    case Node::WHILE_LOOP:
        print_tabs(depth);
        print_code("while (");
        print_expression(c0, m_style.parenthesized_loop_conditions);
        print_code(")\n");
        print_loop_body(statement, c0, c1, depth);
        return;
    // The three header parts are wrapper nodes whose first child is the actual content. A missing
    // or empty part leaves its place blank, but both semicolons are still printed, as the syntax
    // needs them.
    case Node::FOR_LOOP: {
        const St_node* init = statement->get_child(Node::FOR_INIT);
        const St_node* condition = statement->get_child(Node::FOR_CONDITION);
        const St_node* iterator = statement->get_child(Node::FOR_ITERATOR);
        print_tabs(depth);
        print_code("%s", m_style.for_keyword);
        if (init && init->get_first_child())
            print_condition(init->get_first_child());
        print_code("; ");
        if (condition && condition->get_first_child())
            print_expression(condition->get_first_child(), m_style.parenthesized_loop_conditions);
        print_code("; ");
        if (iterator && iterator->get_first_child())
            print_expression(iterator->get_first_child(), false);
        print_code(")\n");
        // Unwraps the condition so that the loop body gets the bare expression, as it does for a
        // while loop; null when there is none.
        print_loop_body(statement, condition ? condition->get_first_child() : nullptr, statement->get_child(3), depth);
        return;
    }
    case Node::FOREACH_LOOP:
        print_foreach(statement, depth);
        return;
    case Node::RETURN_STATEMENT:
        print_tabs(depth);
        if (c0) {
            print_code("return ");
            print_expression(c0, false);
            print_code(";\n");
        } else {
            print_code("return;\n");
        }
        return;
    case Node::BREAK_STATEMENT:
        print_tabs(depth);
        print_code("break;\n");
        return;
    case Node::CONTINUE_STATEMENT:
        print_tabs(depth);
        print_code("continue;\n");
        return;
    case Node::SWITCH_STATEMENT:
        print_switch(statement, depth);
        return;
    case Node::FUNCTION_DECLARATION:
    case Node::FUNCTION_DEFINITION:
        // Nothing is printed for the nested function itself, only the report is made.
        report_unsupported(8, "Nested functions are not supported");
        return;
    case Node::CLASS_DECLARATION:
        report_unsupported(9, "Nested classes are not supported");
        return;
    default:
        return;
    }
}

// Returns true once the expression is printed. False means that nothing was appended, so the
// caller can still print the kind in its own way. The expression must not be null, as its type is
// read at once.
bool C_family_statement_printer::print_shared_expression(const St_node* expression)
{
    const Node::Node_type type = expression->get_node_type();
    const St_node* left = expression->get_first_child();
    switch (type) {
    case Node::IDENTIFIER:
    case Node::MEMBER_VARIABLE_ID:
        // The name passes through the back end's own mapping, so the output may differ from the
        // source spelling.
        print_text(variable_name(SYNTAX_TREE::text_of(expression)));
        return true;
    case Node::EXPRESSION_LIST:
        print_code("(");
        print_expression_list(expression);
        print_code(")");
        return true;
    case Node::PRE_INCREMENT_EXPRESSION:
    case Node::PRE_DECREMENT_EXPRESSION:
        print_code("%s", type == Node::PRE_INCREMENT_EXPRESSION ? "++" : "--");
        print_expression(left, true);
        return true;
    case Node::POST_INCREMENT_EXPRESSION:
    case Node::POST_DECREMENT_EXPRESSION:
        print_expression(left, true);
        print_code("%s", type == Node::POST_INCREMENT_EXPRESSION ? "++" : "--");
        return true;
    case Node::INDEX_EXPRESSION:
        print_expression(left, true);
        print_code("[");
        // The index is the sibling of the indexed expression, so it can be reached only when that
        // expression exists.
        print_expression(left ? left->get_sibling() : nullptr, true);
        print_code("]");
        return true;
    case Node::METHOD_CALL:
        print_text(function_name(SYNTAX_TREE::text_of(expression)) + "(");
        print_expression_list(call_arguments(expression));
        print_code(")");
        return true;
    default:
        return false;
    }
}

} // namespace GEN_GL
} // namespace QV
