// Macros and conditions of the preprocessor: define and undef, substitution of object-like and
// function-like macros, the macro-table exchange, and the evaluation of if and elif conditions.
#include "compiler/front12/preprocessor/front12_preprocessor.h"

#include "Korvid_parserTokenTypes.hpp"

#include "compiler/front12/front12_stack.h"
#include "compiler/front12/front12_token.h"
#include "compiler/syntax_tree/syntax_tree_error.h"
#include "compiler/syntax_tree/syntax_tree_node.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <typeinfo>

namespace QV {
namespace FRONT12 {

// Message codes by name, from the compiler's one catalogue.
typedef SYNTAX_TREE::Compiler_error CODES;
typedef Korvid_parserTokenTypes Tokens;
using SYNTAX_TREE::St_node;

namespace {

// A null handle is how Macro_token_stream ends, and EOF is how a lexer ends, so both kinds of
// source can be tested alike. The null test has to come first because the other two dereference
// the handle.
bool is_end(const antlr::RefToken& token)
{
    return !token || token->getType() == antlr::Token::EOF_TYPE ||
           token->getType() == antlr::Token::INVALID_TYPE;
}

// The raw token goes straight into a RefToken, whose reference count frees it; callers have
// nothing to delete.
antlr::RefToken new_token(int type, const std::string& text, int line, int column)
{
    antlr::CommonToken* token = new antlr::CommonToken(type, text);
    token->setLine(line);
    token->setColumn(column);
    return antlr::RefToken(token);
}

// Marks a macro as being expanded for the lifetime of the guard, also when an error unwinds.
class Expansion_guard {
public:
    // Only the flag is set here. The caller must have incremented the depth just before, because
    // the destructor takes one off.
    Expansion_guard(bool* in_use, int* depth) : m_in_use(in_use), m_depth(depth)
    {
        *m_in_use = true;
    }
    ~Expansion_guard()
    {
        *m_in_use = false;
        --*m_depth;
    }

private:
    bool* m_in_use;
    int* m_depth;
};

// The destructor writes false rather than the earlier value, so two of these guards on one flag
// must not be nested: the inner one would switch it off for the rest of the outer one.
class Flag_guard {
public:
    explicit Flag_guard(bool* flag) : m_flag(flag) { *m_flag = true; }
    ~Flag_guard() { *m_flag = false; }

private:
    bool* m_flag;
};

// Works because the evaluator computes in 64 bits: the sum, difference or product of two ints
// cannot overflow there, so the range can be checked afterwards.
bool fits(int64_t value)
{
    return value >= INT_MIN && value <= INT_MAX;
}

// A decimal literal's text as an int; false when it is no decimal number or does not fit.
bool parse_decimal(const char* text, int* value)
{
    if (!text || !*text)
        return false;
    int64_t result = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        // The range is checked after every digit, so result is at most INT_MAX before this step
        // and the multiplication cannot overflow. For "2147483648" the last step gives 214748364 *
        // 10 + 8, one above INT_MAX, and the text is refused with *value untouched.
        result = result * 10 + (*p - '0');
        if (result > INT_MAX)
            return false;
    }
    *value = static_cast<int>(result);
    return true;
}

// One node type covers several operators, and the node's text tells them apart. A node without
// text matches nothing, which leads the evaluator to its error path.
bool is_operator(const St_node* node, const char* text)
{
    const char* data = SYNTAX_TREE::node_text(node);
    return data && strcmp(data, text) == 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Define and undef

void Korvid_preprocessor::create_definition()
{
    antlr::RefToken name = get_input_token();
    const std::string text = name->getText();
    if (name->getType() != Tokens::IDENTIFIER)
        throw_error_exception(CODES::INVALID_IDENTIFIER, name, text.c_str());
    if (m_symbols.count(text))
        throw_error_exception(CODES::MACRO_REDEFINITION, name, text.c_str());
    // The reference stays good while the parameters and body are filled in, since an unordered_map
    // does not move its elements when it grows.
    Symbol_definition& definition = m_symbols[text];
    // Needed with every insertion into m_symbols: send_to_output asks the filter first and would
    // pass over a name it was not told about.
    m_macro_names.add(text);

    bool blank = false;
    // The blank decides the kind of macro. F(x) declares a parameter x, while F (x) is an
    // object-like macro whose body begins with the parenthesis.
    antlr::RefToken t = peek_input_token(&blank);
    if (!blank && t->getType() == Tokens::LP) {
        get_input_token();
        t = get_input_token();
        while (t->getType() != Tokens::RP) {
            if (is_end(t))
                throw_error_exception(CODES::UNEXPECTED_END_OF_FILE, t, nullptr);
            definition.parameters.push_back(t->getText());
            t = get_input_token();
            if (t->getType() == Tokens::COMMA)
                t = get_input_token();
            else if (t->getType() != Tokens::RP)
                throw_error_exception(CODES::MACRO_DEFINITION_SYNTAX, t, nullptr);
        }
    }

    // The body runs to the end of the name's line; a backslash continues it on the next line.
    int line = name->getLine();
    // Line numbers are only comparable within one source. If a peek changes the source stack, the
    // next token may carry a small line number of another file, and the line test alone would take
    // it into the body.
    const size_t sources = m_sources.size();
    t = peek_input_token();
    while (!is_end(t) && t->getLine() <= line && m_sources.size() == sources) {
        definition.body.push_back(get_input_token());
        t = peek_input_token();
        if (t->getType() == Tokens::BACKSLASH) {
            get_input_token();
            ++line;
            t = peek_input_token();
        }
    }
}

// Removing a name that is not defined does nothing. The name stays in m_macro_names, which costs
// only a needless lookup because the map has the final say.
void Korvid_preprocessor::remove_definition()
{
    antlr::RefToken name = get_input_token();
    m_symbols.erase(name->getText());
}

// ---------------------------------------------------------------------------------------------
// Substitution

antlr::RefToken Korvid_preprocessor::read_token(antlr::TokenStream* source)
{
    // A null source means the input itself. Otherwise tokens come from the expansion being
    // rescanned, so a macro named in a body cannot take arguments from the text after the outer
    // macro's use; it meets the empty handle instead.
    return source ? source->nextToken() : get_input_token();
}

// Copies the type and text of `from` but the position of `at`, so that messages and line tests see
// the place where the macro is used. Each copy counts towards the limit: an argument of 10 tokens
// used three times in a body costs 30.
antlr::RefToken Korvid_preprocessor::make_expansion_token(const antlr::RefToken& from,
                                                          const antlr::RefToken& at)
{
    if (++m_expansion_tokens > MAX_EXPANSION_TOKENS) {
        std::string message = "expansion of macro " + m_expansion_root + " exceeds " +
                              std::to_string(MAX_EXPANSION_TOKENS) + " tokens";
        throw_error_exception(CODES::FREE_TEXT, at, message.c_str());
    }
    return new_token(from->getType(), from->getText(), at->getLine(), at->getColumn());
}

// Appends the token to `out`, or what it expands to. It and substitute_token call each other until
// no token names a macro that may still be expanded; `source` is where a macro found here reads
// its arguments.
void Korvid_preprocessor::send_to_output(const antlr::RefToken& token, antlr::TokenStream* source,
                                         Token_list& out)
{
    // The lexer's tokens are read in place: most texts are no macro name, and copying each
    // one only to learn that cost more than the rest of its way to the parser.
    const antlr::Token* read = token.get();
    // The exact type is compared, so any other token class, including the CommonToken copies made
    // for expansions, takes the getText path. `copied` is declared outside the expression to keep
    // that text alive for the reference.
    const Korvid_token* own = typeid(*read) == typeid(Korvid_token) ? static_cast<const Korvid_token*>(read) : nullptr;
    std::string copied;
    const std::string& text = own ? own->text_ref() : (copied = token->getText());
    if (m_macro_names.may_hold(text)) {
        auto entry = m_symbols.find(text);
        // A macro under expansion is put out as a plain token, which ends recursion. With A
        // defined as B and B as A, a use of A gives B, then A again, and stops there.
        if (entry != m_symbols.end() && !entry->second.in_use) {
            substitute_token(token, entry->second, source, out);
            return;
        }
    }
    // Tested after the macro lookup, so a macro named "defined" would take precedence. The flag
    // also holds during nested expansions, so the operator works inside a macro body used in a
    // condition.
    if (m_evaluating_condition && text == "defined") {
        replace_defined(token, source, out);
        return;
    }
    out.push_back(token);
}

// The operator defined "(" name ")" of a condition becomes the number 1 or 0. The name's token
// may belong to a macro body, so a new token carries the value.
void Korvid_preprocessor::replace_defined(const antlr::RefToken& token, antlr::TokenStream* source,
                                          Token_list& out)
{
    // The three tokens are read raw, not through send_to_output. The name is therefore not
    // expanded, and defined(A) gives 1 even when A stands for 0.
    antlr::RefToken open = read_token(source);
    if (!open || open->getType() != Tokens::LP)
        throw_error_exception(CODES::MACRO_EXPRESSION, open ? open : token, nullptr);
    antlr::RefToken name = read_token(source);
    if (is_end(name))
        throw_error_exception(CODES::MACRO_EXPRESSION, name ? name : token, nullptr);
    antlr::RefToken close = read_token(source);
    if (!close || close->getType() != Tokens::RP)
        throw_error_exception(CODES::MACRO_EXPRESSION, close ? close : token, nullptr);
    bool defined = m_symbols.count(name->getText()) != 0;
    out.push_back(new_token(Tokens::INT_CONSTANT, defined ? "1" : "0", name->getLine(),
                            name->getColumn()));
}

// Reads the arguments, builds the expansion with the parameters replaced, then rescans it for
// further macros. The limits are checked before any state changes, so an error thrown there leaves
// the depth as it was.
void Korvid_preprocessor::substitute_token(const antlr::RefToken& token,
                                           Symbol_definition& definition,
                                           antlr::TokenStream* source, Token_list& out)
{
    // Only the outermost expansion sets these; nested ones keep them, so a limit's message names
    // the macro written in the text and the stack is measured from one floor.
    if (m_expansion_depth == 0) {
        m_expansion_root = token->getText();
        m_stack_floor = expansion_stack_floor();
    }
    if (m_expansion_depth >= MAX_EXPANSION_DEPTH) {
        std::string message = "expansion of macro " + m_expansion_root + " nested deeper than " +
                              std::to_string(MAX_EXPANSION_DEPTH) + " macros";
        throw_error_exception(CODES::FREE_TEXT, token, message.c_str());
    }
    // The depth limit counts macros, not bytes, so a thread that has already used much of its
    // stack could run out before 200 levels. This check covers that case.
    if (below_stack_floor(m_stack_floor)) {
        std::string message = "expansion of macro " + m_expansion_root +
                              " nests too deeply to be expanded";
        throw_error_exception(CODES::FREE_TEXT, token, message.c_str());
    }

    // Arguments do not nest: the first "," or ")" ends one.
    std::unordered_map<std::string, std::vector<antlr::RefToken>> arguments;
    // A macro without parameters reads nothing here, so a parenthesis after its name stays in the
    // source.
    const size_t count = definition.parameters.size();
    if (count > 0) {
        antlr::RefToken t = read_token(source);
        // An empty handle has no position, so the error is reported at the macro's name instead.
        if (!t)
            throw_error_exception(CODES::MACRO_PARAMETER_COUNT, token, nullptr);
        if (t->getType() != Tokens::LP)
            throw_error_exception(CODES::MACRO_PARAMETER_COUNT, t, nullptr);
        // A comma must end each argument but the last, and ")" the last. With parameters a and b,
        // F(1 + 2, 3) gives a the tokens 1 + 2 and b the token 3; F(1) fails at ")" and F(1, 2, 3)
        // at the second comma.
        for (size_t i = 0; i < count; ++i) {
            const bool last = i + 1 == count;
            for (;;) {
                t = read_token(source);
                if (!t)
                    throw_error_exception(CODES::MACRO_PARAMETER_COUNT, token, nullptr);
                if (is_end(t))
                    throw_error_exception(CODES::UNEXPECTED_END_OF_FILE, t, nullptr);
                if (t->getType() == Tokens::COMMA) {
                    if (last)
                        throw_error_exception(CODES::MACRO_PARAMETER_COUNT, t, nullptr);
                    break;
                }
                if (t->getType() == Tokens::RP) {
                    if (!last)
                        throw_error_exception(CODES::MACRO_PARAMETER_COUNT, t, nullptr);
                    break;
                }
                arguments[definition.parameters[i]].push_back(t);
            }
        }
    }

    // The parameters are replaced first, so that a function-like macro named in the body that
    // takes its arguments from the rest of the body receives the arguments, not the parameter
    // names. Every token of the expansion is new and carries the macro name's position.
    std::vector<antlr::RefToken> expansion;
    expansion.reserve(definition.body.size());
    for (const antlr::RefToken& b : definition.body) {
        auto argument = arguments.find(b->getText());
        if (argument != arguments.end()) {
            // Arguments go in as bare tokens, without added parentheses. With SQ(x) defined as x *
            // x, SQ(2 + 1) becomes 2 + 1 * 2 + 1, which is 5. Macros inside an argument are
            // expanded in the rescan below.
            for (const antlr::RefToken& a : argument->second)
                expansion.push_back(make_expansion_token(a, token));
        } else {
            expansion.push_back(make_expansion_token(b, token));
        }
    }

    // The increment belongs directly before the guard that undoes it; an exception between the two
    // would leave the depth too high.
    ++m_expansion_depth;
    Expansion_guard guard(&definition.in_use, &m_expansion_depth);
    Macro_token_stream stream(&expansion);
    // Passing the stream on lets a nested function-like macro consume its arguments from the same
    // expansion; this loop then resumes behind its closing parenthesis.
    for (antlr::RefToken t = stream.nextToken(); t; t = stream.nextToken())
        send_to_output(t, &stream, out);
}

// ---------------------------------------------------------------------------------------------
// Macro-table exchange

void Korvid_preprocessor::set_symbols(const Preprocessor_symbols* table)
{
    if (!table)
        return;
    for (const auto& entry : *table) {
        if (m_symbols.count(entry.first))
            continue;
        // in_use is deliberately left at false instead of copied: a table taken during an
        // expansion may hold it as true, and that macro would then not expand here.
        Symbol_definition copy;
        copy.parameters = entry.second.parameters;
        copy.body.reserve(entry.second.body.size());
        for (const antlr::RefToken& t : entry.second.body)
            copy.body.push_back(new_token(t->getType(), t->getText(), t->getLine(), t->getColumn()));
        m_symbols.emplace(entry.first, std::move(copy));
        m_macro_names.add(entry.first);
    }
}

Korvid_preprocessor::Preprocessor_symbols Korvid_preprocessor::get_symbols() const
{
    return m_symbols;
}

// ---------------------------------------------------------------------------------------------
// Conditions

void Korvid_preprocessor::process_expression(bool* result)
{
    *result = false;
    // Gives each condition the full token allowance, whatever earlier expansions used.
    m_expansion_tokens = 0;
    const int line = m_directive_line;
    Token_list condition;
    {
        Flag_guard evaluating(&m_evaluating_condition);
        for (;;) {
            antlr::RefToken next = peek_input_token();
            // The condition ends with the directive's line. The token that ends it is only peeked
            // at, so it remains for the normal token flow.
            if (is_end(next) || next->getLine() != line)
                break;
            send_to_output(get_input_token(), nullptr, condition);
        }
    }
    antlr::RefToken after = peek_input_token();

    // One blank between tokens keeps them apart: "2 - -1" must not become "2--1".
    std::string text;
    for (const antlr::RefToken& t : condition) {
        if (!text.empty())
            text.push_back(' ');
        text += t->getText();
    }

    std::vector<Compiler_error> messages;
    // Null is a valid answer from the host, so a separate flag records that it was asked; testing
    // the pointer would repeat the call for each condition.
    if (m_host && !m_expression_parser_asked) {
        m_expression_parser_asked = true;
        m_expression_parser = m_host->new_expression_parser();
    }
    St_node* tree = m_expression_parser ? m_expression_parser->parse(text.c_str(), &messages)
                    : m_host            ? m_host->parse_expression(text.c_str(), &messages)
                                        : nullptr;
    // A tree that came with messages is refused too. It has to be deleted first, because the throw
    // does not return and nothing else owns it.
    if (!tree || !messages.empty()) {
        if (tree)
            tree->delete_tree();
        throw_error_exception(CODES::MACRO_EXPRESSION, after, nullptr);
    }
    bool error = false;
    // Set anew because evaluate_node is recursive as well and the condition may have contained no
    // macro that set it.
    m_stack_floor = expansion_stack_floor();
    int value = evaluate_node(tree, &error);
    // The value is already extracted, so the tree is freed before the error test, which may throw.
    tree->delete_tree();
    if (error)
        throw_error_exception(CODES::MACRO_EXPRESSION, after, nullptr);
    *result = value != 0;
}

// Integer value of a condition's tree. Anything that is no integer arithmetic, a division by
// zero and a result outside the int range raise the error flag instead of giving a value.
int Korvid_preprocessor::evaluate_node(const St_node* node, bool* error, int depth) const
{
    // The flag is only ever raised during evaluation, never cleared, so one failing node spoils
    // the whole condition. The returned 0 has no meaning then.
    if (!node || depth > MAX_CONDITION_DEPTH || below_stack_floor(m_stack_floor)) {
        *error = true;
        return 0;
    }
    const St_node::Node_type type = node->get_node_type();
    const St_node* first = node->get_child(0);
    const St_node* second = node->get_child(1);

    switch (type) {
    case St_node::CONDITIONAL_EXPRESSION: {
        // Both branches are evaluated whichever is chosen, so 1 ? 2 : 1 / 0 is an error and not 2.
        int condition = evaluate_node(first, error, depth + 1);
        int when_true = evaluate_node(second, error, depth + 1);
        int when_false = evaluate_node(node->get_child(2), error, depth + 1);
        return condition ? when_true : when_false;
    }
    case St_node::OR_EXPRESSION:
    case St_node::XOR_EXPRESSION:
    case St_node::AND_EXPRESSION:
    case St_node::EQUALITY_EXPRESSION:
    case St_node::RELATIONAL_EXPRESSION:
    case St_node::ADDITIVE_EXPRESSION:
    case St_node::MULTIPLICATIVE_EXPRESSION: {
        // Both sides are evaluated even for || and &&; there is no short circuit, and 1 || 1 / 0
        // is an error.
        const int64_t left = evaluate_node(first, error, depth + 1);
        const int64_t right = evaluate_node(second, error, depth + 1);
        if (*error)
            return 0;
        int64_t value = 0;
        switch (type) {
        case St_node::OR_EXPRESSION:
            return left || right;
        case St_node::XOR_EXPRESSION:
            return (left != 0) != (right != 0);
        case St_node::AND_EXPRESSION:
            return left && right;
        case St_node::EQUALITY_EXPRESSION:
            if (is_operator(node, "=="))
                return left == right;
            if (is_operator(node, "!="))
                return left != right;
            break;
        case St_node::RELATIONAL_EXPRESSION:
            if (is_operator(node, "<"))
                return left < right;
            if (is_operator(node, "<="))
                return left <= right;
            if (is_operator(node, ">"))
                return left > right;
            if (is_operator(node, ">="))
                return left >= right;
            break;
        case St_node::ADDITIVE_EXPRESSION:
            if (is_operator(node, "+")) {
                value = left + right;
            } else if (is_operator(node, "-")) {
                value = left - right;
            } else {
                break;
            }
            if (!fits(value))
                break;
            return static_cast<int>(value);
        default:
            if (is_operator(node, "*")) {
                value = left * right;
            } else if (is_operator(node, "/") || is_operator(node, "%")) {
                if (right == 0)
                    break;
                // 64 bits matter here too: (-2147483647 - 1) / -1 gives 2147483648, which fits()
                // refuses, where int division would overflow. Division truncates towards zero, so
                // -7 / 2 is -3 and -7 % 2 is -1.
                value = is_operator(node, "/") ? left / right : left % right;
            } else {
                break;
            }
            if (!fits(value))
                break;
            return static_cast<int>(value);
        }
        *error = true;
        return 0;
    }
    case St_node::UNARY_EXPRESSION: {
        const int64_t operand = evaluate_node(first, error, depth + 1);
        if (*error)
            return 0;
        if (is_operator(node, "+"))
            return static_cast<int>(operand);
        if (is_operator(node, "!"))
            return operand == 0;
        // The negation is done in 64 bits, so INT_MIN can be negated and then refused.
        if (is_operator(node, "-") && fits(-operand))
            return static_cast<int>(-operand);
        *error = true;
        return 0;
    }
    case St_node::INT_LITERAL_DEC: {
        int value = 0;
        if (!parse_decimal(SYNTAX_TREE::node_text(node), &value))
            *error = true;
        return value;
    }
    case St_node::BOOL_LITERAL:
        return is_operator(node, "true") ? 1 : 0;
    default:
        *error = true;
        return 0;
    }
}

} // namespace FRONT12
} // namespace QV
