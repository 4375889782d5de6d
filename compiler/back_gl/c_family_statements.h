// The statement walk both shading-language printers share, and the expressions they print
// alike: blocks, declarations, expression statements, conditionals, loops, returns and jumps,
// names, increments, subscripts, lists and method calls. Each printer supplies its other
// expressions, declarations, loops over lights or samples, switches, loop bodies and the
// debugger's hook, and the few spellings in which their output has always differed.
#pragma once

#include "compiler/back_gl/c_family_printer.h"
#include "compiler/syntax_tree/syntax_tree_node.h"

#include <string>

namespace QV {
namespace GEN_GL {

class C_family_statement_printer : public C_family_printer {
public:
    // Prints the statement at `depth` tabs; a statement that is no block prints as one when
    // it stands where a block belongs.
    void generate_statement(const SYNTAX_TREE::St_node* statement, int depth);
    void generate_blocked_statement(const SYNTAX_TREE::St_node* statement, int depth);
    void generate_statement_list(const SYNTAX_TREE::St_node* list, int depth);

protected:
    // Where the two printers' statement texts differ.
    struct Statement_style {
        const char* if_keyword;
        const char* for_keyword;
        // Whether the conditions of while and for loops are printed parenthesized.
        bool parenthesized_loop_conditions;
        // Whether the debugger's hook follows a foreach loop and the statements that print
        // nothing, as it follows those that set a value; else it comes before them.
        bool debug_hook_after_foreach;
    };

    explicit C_family_statement_printer(const Statement_style& style) : m_style(style) {}
    virtual ~C_family_statement_printer() = default;

    virtual void print_tabs(int n) { print_tab_run(n); }
    // False (the statement is left out) when it lies deeper than the printer goes; a true
    // answer is matched by one leave_statement.
    virtual bool enter_statement(const SYNTAX_TREE::St_node* statement) = 0;
    virtual void leave_statement() = 0;
    // Before any statement is printed.
    virtual void before_statement(const SYNTAX_TREE::St_node*, int) {}
    // The debugger's watch block, printed where the statement on its line stands.
    virtual void check_debug_statement(const SYNTAX_TREE::St_node* statement, int depth) = 0;
    // False when the expression printed nothing that can stand as a statement.
    virtual bool print_expression(const SYNTAX_TREE::St_node* expression, bool parenthesize) = 0;
    // A for loop's initialisation: an expression or a declaration.
    virtual void print_condition(const SYNTAX_TREE::St_node* condition) = 0;
    virtual void print_variable_declaration(const SYNTAX_TREE::St_node* declaration) = 0;
    // True when the printer has printed the expression statement in a form of its own.
    virtual bool print_own_expression_statement(const SYNTAX_TREE::St_node*, int) { return false; }
    virtual void print_loop_body(const SYNTAX_TREE::St_node*, const SYNTAX_TREE::St_node*,
                                 const SYNTAX_TREE::St_node* body, int depth)
    {
        generate_blocked_statement(body, depth);
    }
    virtual void print_foreach(const SYNTAX_TREE::St_node* loop, int depth) = 0;
    virtual void print_switch(const SYNTAX_TREE::St_node* statement, int depth) = 0;
    // A construct the shading languages cannot nest (functions, classes), with its message.
    virtual void report_unsupported(int number, const char* text) = 0;

    // Prints the expressions both languages write alike: names, increments and decrements,
    // subscripts, parenthesized lists and method calls. False, nothing printed, for any other.
    bool print_shared_expression(const SYNTAX_TREE::St_node* expression);
    // The elements of a list, separated as the language writes them.
    virtual void print_expression_list(const SYNTAX_TREE::St_node* list) = 0;
    virtual std::string variable_name(const std::string& name) const = 0;
    virtual std::string function_name(const std::string& name) const = 0;

private:
    void print_statement_body(const SYNTAX_TREE::St_node* statement, int depth);

    Statement_style m_style;
};

} // namespace GEN_GL
} // namespace QV
