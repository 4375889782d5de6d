// Runs the lexer and parser over a text the way the front end does, without a preprocessor:
// white space is dropped between the two, as the preprocessor would.
#pragma once

#include "Korvid_lexer.hpp"
#include "Korvid_parser.hpp"
#include "compiler/front12/token_filter.h"

#include <antlr/ANTLRException.hpp>
#include <antlr/TokenStreamException.hpp>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace korvid_test {

using QV::FRONT12::Korvid_lexer;
using QV::FRONT12::Korvid_parser;
using QV::FRONT12::Korvid_parserTokenTypes;
using QV::SYNTAX_TREE::St_node;
using QV::FRONT12::Without_blanks;

struct Tree_deleter {
    void operator()(St_node* n) const
    {
        if (n)
            n->delete_tree();
    }
};
typedef std::unique_ptr<St_node, Tree_deleter> Tree;

struct Parse {
    Tree root;
    std::vector<std::string> messages;
    bool has_errors = false;
};

inline std::string message_text(const QV::SYNTAX_TREE::Compiler_error& e)
{
    std::unique_ptr<char[]> s(e.get_error_string());
    return s.get();
}

// How the parser takes its tokens: straight from the stream, as the front end has it, or
// through the runtime's token buffer.
enum class Reading { OWN, RUNTIME_BUFFER };

// Runs `rule` (the whole program by default) over `text` with file name "t.kvd".
inline Parse parse(const std::string& text,
                   std::function<St_node*(Korvid_parser&)> rule = nullptr,
                   Korvid_parser::Version_handler versions = nullptr, Reading reading = Reading::OWN)
{
    Parse result;
    std::istringstream in(text);
    Korvid_lexer lexer(in);
    lexer.setTabsize(1);
    Without_blanks filtered(lexer);
    Korvid_parser parser(filtered);
    if (reading == Reading::OWN)
        parser.read_tokens_from(&filtered);
    parser.file_name = "t.kvd";
    if (versions)
        parser.version_handler = versions;
    St_node* root = nullptr;
    try {
        root = rule ? rule(parser) : parser.program();
        if (!rule) {
            antlr::RefToken t = parser.LT(1);
            if (t->getType() != antlr::Token::EOF_TYPE && t->getType() != 0) {
                std::string quoted = "unexpected token \"" + t->getText() + "\"";
                parser.errors.push_back(QV::SYNTAX_TREE::Compiler_error(
                    "t.kvd", t->getLine(), t->getColumn(),
                    t->getColumn() + static_cast<int>(t->getText().size()),
                    QV::SYNTAX_TREE::Compiler_error::SYNTAX_ERROR, quoted.c_str(), 0));
                parser.has_errors = true;
            }
        }
    } catch (antlr::TokenStreamException& e) {
        parser.errors.push_back(QV::SYNTAX_TREE::Compiler_error(
            "t.kvd", 0, 0, 0, QV::SYNTAX_TREE::Compiler_error::SYNTAX_ERROR, e.toString().c_str(),
            0));
        parser.has_errors = true;
    }
    result.root.reset(root);
    if (root && !parser.has_errors)
        root->update_offsets_from_children();
    result.has_errors = parser.has_errors;
    for (const auto& e : parser.errors)
        result.messages.push_back(message_text(e));
    return result;
}

// Parses a preprocessor condition as a preprocessor host does: one expression with only the
// ";" put behind the text after it. Null with the parser's messages in `errors` when it does
// not parse.
inline St_node* parse_condition(const char* text,
                                std::vector<QV::SYNTAX_TREE::Compiler_error>* errors)
{
    using QV::SYNTAX_TREE::Compiler_error;
    std::string source = std::string(text) + ";";
    std::istringstream in(source);
    Korvid_lexer lexer(in);
    lexer.setTabsize(1);
    Without_blanks filtered(lexer);
    Korvid_parser parser(filtered);
    St_node* tree = nullptr;
    try {
        tree = parser.expression();
        if (tree && parser.LA(1) != Korvid_parserTokenTypes::SEMI) {
            parser.errors.push_back(Compiler_error("<no file>", 0, 0, 0,
                                                   Compiler_error::SYNTAX_ERROR,
                                                   "token after the expression", 0));
            parser.has_errors = true;
        }
    } catch (antlr::ANTLRException& e) {
        parser.errors.push_back(Compiler_error("<no file>", 0, 0, 0, Compiler_error::SYNTAX_ERROR,
                                               e.toString().c_str(), 0));
        parser.has_errors = true;
    }
    if (parser.has_errors) {
        if (tree)
            tree->delete_tree();
        *errors = parser.errors;
        return nullptr;
    }
    return tree;
}

// A compact picture of a tree: TYPE "data" [line:start-end] (children).
inline std::string shape(const St_node* n, bool positions = false)
{
    if (!n)
        return "null";
    std::string s = St_node::get_node_type_name(n->get_node_type());
    if (n->get_data_size() < 0)
        s += std::string(" \"") + n->get_data_str() + "\"";
    if (positions)
        s += " [" + std::to_string(n->get_line()) + ":" + std::to_string(n->get_start_offset()) +
             "-" + std::to_string(n->get_end_offset()) + "]";
    if (n->has_children()) {
        s += " (";
        for (const St_node* c = n->get_first_child(); c; c = c->get_sibling()) {
            if (c != n->get_first_child())
                s += ", ";
            s += shape(c, positions);
        }
        s += ")";
    }
    return s;
}

} // namespace korvid_test
