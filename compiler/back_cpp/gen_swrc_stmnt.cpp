// Statements of the rewritten tree as indented C++ lines.
#include "compiler/back_cpp/gen_swrc_gen.h"

#include "compiler/syntax_tree/syntax_tree_lists.h"
#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/vsdk/types.h"

namespace QV {
namespace GEN_SWRC {

using SYNTAX_TREE::St_node;
using SYNTAX_TREE::node_text;
using VSDK::IType;
// Turns statement nodes into indented C++ text, appended through the print helpers to the
// generator's shared code buffer. The statement writer recurses over nested statements, passing
// the indentation down and asking the expression generator for the text inside each line. A for
// loop's first part takes a separate path, since it may be an expression or a declaration. Output
// is strictly sequential, so the order of calls is the order of the generated source. Constructs
// with no translation are logged or skipped, and the walk goes on.
typedef VSDK::ISyntax_tree Node;

// Extra indentation for the body of a control statement. A block prints its own braces level with
// the header, so it adds 0, while a single statement moves in by 1: under an "if" at indent 2, a
// block opens at 2 and a lone statement lands at 3. Null gives 1, harmless because the statement
// writer ignores null.
int Swrc_code_generator::block_indent(const St_node* node)
{
    return node && node->get_node_type() == Node::BLOCK ? 0 : 1;
}

bool Swrc_code_generator::needs_state(const St_node* node)
{
    if (!node)
        return false;
    // The iterator takes a non-const node, hence the cast; the loop only reads node types and
    // stops at the first match.
    St_node::Iterator it(const_cast<St_node*>(node));
    for (it.to_first(); !it.at_end(); it.to_next()) {
        const Node::Node_type type = it->get_node_type();
        if (type == Node::STATE_VARIABLE_REFERENCE || type == Node::STATE_FUNCTION_REFERENCE)
            return true;
    }
    return false;
}

// The node's text, not its type, selects the form: "expression" wraps one child, while
// "declaration" holds type, name and initial value in that order. A variable i comes out as its
// mapped type followed by "kvd_i = " and the value. Any other text is logged and leaves this part
// of the loop header empty.
void Swrc_code_generator::generate_cond(const St_node* node, int mode)
{
    const std::string kind = text_of(node);
    if (kind == "expression") {
        generate_expr(node->get_first_child(), false, mode, "state");
    } else if (kind == "declaration") {
        print_code("%s kvd_%s = ", generate_name_str(remap_type(text_of(node->get_child(0)))).c_str(),
                   text_of(node->get_child(1)).c_str());
        generate_expr(node->get_child(2), false, mode, "state");
    } else {
        log_error(43, "System Error: Expected declaration");
    }
}

void Swrc_code_generator::generate_stmnt(const St_node* node, int indent)
{
    if (!node)
        return;
    // Tested before the level is counted, so depths 0 to 399 are translated and a statement met at
    // 400 is dropped with everything below it. The flag keeps the error to one message however
    // many statements are cut.
    if (m_depth >= MAX_DEPTH) {
        if (!m_depth_reported)
            log_error(44, "Statement nested too deeply to translate at %s:%d", node->get_file() ? node->get_file() : "",
                      node->get_line());
        m_depth_reported = true;
        return;
    }
    // Restores the depth on every way out of the function, so siblings start from the same count.
    struct Depth {
        int& depth;
        explicit Depth(int& d) : depth(d) { ++depth; }
        ~Depth() { --depth; }
    } guard(m_depth);
    // The text goes to the string overload of print_code, which appends it unchanged. Passed as a
    // format instead, a "%" operator in an expression would be read as a conversion.
    auto line = [&](int n, const std::string& text) {
        print_tabs(n);
        print_code(text);
        print_code("\n");
    };
    auto expr = [&](const St_node* child) { return generate_expr_str(child, false, 0, "state"); };
    switch (node->get_node_type()) {
    case Node::BLOCK:
        line(indent, "{");
        for (const St_node* child = node->get_first_child(); child; child = child->get_sibling())
            generate_stmnt(child, indent + 1);
        line(indent, "}");
        break;
    case Node::VARIABLE_DECLARATION:
        generate_var_decl(indent, node, false);
        break;
    case Node::EXPRESSION_STATEMENT:
        line(indent, (node->get_child(0) ? expr(node->get_child(0)) : std::string()) + ";");
        break;
    case Node::CONDITIONAL_STATEMENT: {
        line(indent, "if(" + expr(node->get_child(0)) + ")");
        const St_node* yes = node->get_child(1);
        generate_stmnt(yes, indent + block_indent(yes));
        if (const St_node* no = node->get_child(2)) {
            line(indent, "else");
            generate_stmnt(no, indent + block_indent(no));
        }
        break;
    }
    case Node::WHILE_LOOP:
        line(indent, "while(" + expr(node->get_child(0)) + ")");
        generate_stmnt(node->get_child(1), indent + block_indent(node->get_child(1)));
        break;
    case Node::DO_WHILE_LOOP:
        line(indent, "do");
        generate_stmnt(node->get_child(1), indent + block_indent(node->get_child(1)));
        // The semicolon belongs to the do-while syntax, unlike the plain while header above.
        line(indent, "while(" + generate_expr_str(node->get_child(0), true, 0, "state") + ");");
        break;
    case Node::FOR_LOOP: {
        print_tabs(indent);
        print_code("for(");
        const St_node* init = node->get_child(Node::FOR_INIT);
        // Each of the three header parts may be missing, but both separators are always written,
        // so a loop with none of them becomes "for(; ; )".
        if (init && init->get_first_child())
            generate_cond(init->get_first_child(), 0);
        print_code("; ");
        const St_node* condition = node->get_child(Node::FOR_CONDITION);
        if (condition && condition->get_first_child())
            print_code(expr(condition->get_first_child()));
        print_code("; ");
        const St_node* step = node->get_child(Node::FOR_ITERATOR);
        if (step && step->get_first_child())
            print_code(expr(step->get_first_child()));
        print_code(")\n");
        const St_node* body = node->get_child(3);
        generate_stmnt(body, indent + block_indent(body));
        break;
    }
    case Node::FOREACH_LOOP: {
        const St_node* control = node->get_child(0);
        if (!control || control->get_node_type() != Node::VARIABLE_ID) {
            log_error(49, "foreach control needs to be a variable");
            break;
        }
        const std::string name = text_of(control);
        // Aliases are skipped first, so that a renamed sample iterator type is still recognised.
        // An unknown type falls to the pointer-like form that tests the variable itself and
        // advances it with "++".
        const IType* type = VSDK::skip_type_alias(node_type(control));
        const bool samples = type && type->is_sample_iterator();
        line(indent, samples ? "while(!kvd_" + name + ".end()) {" : "while(kvd_" + name + ") {");
        const St_node* body = node->get_child(1);
        // The loop header has already opened a brace, so a block's children are written directly
        // rather than through the block case, which would add a second pair. This keeps the
        // advancing step in the same braces as the body.
        if (body && body->get_node_type() == Node::BLOCK) {
            for (const St_node* child = body->get_first_child(); child; child = child->get_sibling())
                generate_stmnt(child, indent + 1);
        } else if (body) {
            generate_stmnt(body, indent + 1);
        } else {
            print_code("\n");
            print_tabs(indent + 1);
            print_code(";");
        }
        print_tabs(indent + 1);
        print_code(samples ? "kvd_" + name + ".next();\n" : "++kvd_" + name + ";\n");
        line(indent, "}");
        break;
    }
    case Node::RETURN_STATEMENT:
        // Out parameters are worked on as local "kvd_" names and copied back to their "kvdp_"
        // counterparts; for c the line is "kvdp_c = kvd_c;". The copies must come before the
        // return, as nothing after it would run.
        for (const auto& out : m_out_params)
            line(indent, "kvdp_" + out.second + " = kvd_" + out.second + ";");
        line(indent, node->get_child(0) ? "return " + expr(node->get_child(0)) + ";" : std::string("return;"));
        break;
    case Node::BREAK_STATEMENT:
        line(indent, "break;");
        break;
    case Node::CONTINUE_STATEMENT:
        line(indent, "continue;");
        break;
    case Node::SWITCH_STATEMENT:
        line(indent, "switch(" + expr(node->get_child(0)) + ") {");
        for (const St_node* child = node->get_child(1); child; child = child->get_sibling())
            generate_stmnt(child, indent);
        line(indent, "}");
        break;
    case Node::SWITCH_CASE:
        line(indent, "case " + expr(node->get_child(0)) + ":");
        // No break is added: fall-through stays as the tree has it, and a case without statements
        // is just a label sharing the code of the next one.
        for (const St_node* child = node->get_child(1); child; child = child->get_sibling())
            generate_stmnt(child, indent + 1);
        break;
    case Node::SWITCH_DEFAULT:
        line(indent, "default:");
        // A label has to be followed by a statement, so an empty default gets a lone semicolon.
        if (!node->has_children())
            line(indent + 1, ";");
        for (const St_node* child = node->get_first_child(); child; child = child->get_sibling())
            generate_stmnt(child, indent + 1);
        break;
    case Node::FUNCTION_DECLARATION:
    case Node::FUNCTION_DEFINITION:
        log_error(47, "Nested functions are not supported");
        break;
    case Node::CLASS_DECLARATION:
        log_error(48, "Nested classes are not supported");
        break;
    default:
        break;
    }
}

} // namespace GEN_SWRC
} // namespace QV
