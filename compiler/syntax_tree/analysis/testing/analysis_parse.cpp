/*
 * Turns a program text into a tree and a tree into text. Parsing is all or nothing: lexer, blank
 * filter and parser live for one call, and the caller gets either a whole tree or null with at
 * least one error. The dump lists parents before children, so two trees can be compared as
 * strings.
 */
#include "compiler/syntax_tree/analysis/testing/analysis_parse.h"

#include "Korvid_lexer.hpp"
#include "Korvid_parser.hpp"
#include "compiler/front12/token_filter.h"

#include <antlr/ANTLRException.hpp>

#include <sstream>
#include <utility>

namespace QV {
namespace SYNTAX_TREE {
namespace TESTING {

Tree parse_program(const std::string& text, const char* file, std::vector<Compiler_error>* errors)
{
    std::istringstream in(text);
    FRONT12::Korvid_lexer lexer(in);
    // With a tab size of 1 a tab advances the column by one, like other characters.
    lexer.setTabsize(1);
    FRONT12::Without_blanks filtered(lexer);
    FRONT12::Korvid_parser parser(filtered);
    parser.file_name = file;
    St_node* root = nullptr;
    try {
        root = parser.program();
        // The parser may stop before the text does, so a look-ahead token other than the end
        // counts as an error.
        antlr::RefToken next = parser.LT(1);
        if (next->getType() != antlr::Token::EOF_TYPE && next->getType() != 0) {
            parser.errors.push_back(Compiler_error(file, next->getLine(), -1, -1,
                                                   Compiler_error::SYNTAX_ERROR,
                                                   "unexpected token", 0));
            parser.has_errors = true;
        }
    } catch (antlr::ANTLRException& e) {
        parser.errors.push_back(Compiler_error(file, 0, -1, -1, Compiler_error::SYNTAX_ERROR,
                                               e.toString().c_str(), 0));
        parser.has_errors = true;
    }
    // Takes ownership before the error test, so a partial tree is deleted on the null return.
    Tree tree(root);
    if (parser.has_errors || !parser.errors.empty()) {
        if (errors)
            *errors = parser.errors;
        // The flag can be set with an empty list; callers still get one entry.
        if (errors && errors->empty())
            errors->push_back(Compiler_error(file, 0, -1, -1, Compiler_error::SYNTAX_ERROR,
                                             "syntax error", 0));
        return Tree();
    }
    return tree;
}

std::string dump_tree(const St_node* root)
{
    std::string text;
    std::vector<std::pair<const St_node*, int>> stack;
    if (root)
        stack.emplace_back(root, 0);
    while (!stack.empty()) {
        const St_node* node = stack.back().first;
        int depth = stack.back().second;
        stack.pop_back();
        text += std::string(size_t(depth) * 2, ' ');
        text += St_node::get_node_type_name(node->get_node_type());
        if (const char* data = node_text(node)) {
            text += " '";
            text += data;
            text += "'";
        }
        text += " @" + std::to_string(node->get_line()) + "\n";
        std::vector<const St_node*> children;
        for (const St_node* child = node->get_first_child(); child; child = child->get_sibling())
            children.push_back(child);
        // Pushed last to first, so the first child is popped, and printed, first.
        for (auto child = children.rbegin(); child != children.rend(); ++child)
            stack.emplace_back(*child, depth + 1);
    }
    return text;
}

} // namespace TESTING
} // namespace SYNTAX_TREE
} // namespace QV
