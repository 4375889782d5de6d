// The hand-written half of the Korvid parser: node building, error reporting and recovery,
// directives, trial parses with memoised results, and the depth bound.

#include "Korvid_parser.hpp"

#include "base/log/log.h"
#include "compiler/front12/front12_stack.h"
#include "base/system/module_ids.h"

#include <antlr/RecognitionException.hpp>

#include <algorithm>
#include <cstring>
#include <exception>

#include "compiler/front12/korvid_token_sets.inc"

namespace QV {
namespace FRONT12 {

typedef QV::SYNTAX_TREE::St_node St_node;
typedef QV::SYNTAX_TREE::Compiler_error Compiler_error;

// ---------------------------------------------------------------------------------------------
// Token sets

const antlr::BitSet& Korvid_parser::token_set(int index)
{
    static const std::vector<antlr::BitSet> sets = [] {
        std::vector<antlr::BitSet> built;
        for (const Token_set_ranges& entry : token_set_table) {
            antlr::BitSet set(256);
            for (int i = 0; i < entry.count; ++i)
                for (int t = entry.ranges[i].first; t <= entry.ranges[i].last; ++t)
                    set.add(t);
            built.push_back(set);
        }
        return built;
    }();
    return sets[index];
}

// ---------------------------------------------------------------------------------------------
// Errors

void Korvid_parser::reportError(const antlr::RecognitionException& ex)
{
    errors.push_back(Compiler_error(file_name, ex.getLine(), 0, 0, Compiler_error::SYNTAX_ERROR,
                                    ex.getMessage().c_str(), 0));
    has_errors = true;
}

void Korvid_parser::reportError(const std::string& text)
{
    if (LOG::mod_log) {
        std::string name = getFilename();
        if (name.empty())
            LOG::mod_log->error(SYSTEM::M_CF12, LOG::ILogger::PLUG, 7, "syntax error %s",
                                text.c_str());
        else
            LOG::mod_log->error(SYSTEM::M_CF12, LOG::ILogger::PLUG, 8,
                                "syntax error %s in file \"%s\"", text.c_str(), name.c_str());
    }
    has_errors = true;
}

void Korvid_parser::recover_rule(const antlr::RecognitionException& ex, int set)
{
    reportError(ex);
    consume();
    consumeUntil(token_set(set));
}

// ---------------------------------------------------------------------------------------------
// Position bookkeeping. Trial parses re-read their tokens; the absolute token position lets a
// rule that already succeeded or failed at a position during one trial answer at once in the
// next, so nested constructor calls and casts cost linear instead of exponential time.

void Korvid_parser::consume()
{
    ++m_position;
    if (!m_source) {
        antlr::LLkParser::consume();
        return;
    }
    ++m_next;
    if (m_open_marks > 0)
        return;
    // As the runtime's buffer does, a consume beyond what was read is forgotten when no trial
    // is open. Consumed tokens go a run at a time, so that few are moved each time.
    if (m_next > m_tokens.size())
        m_next = m_tokens.size();
    if (m_next >= 64) {
        m_tokens.erase(m_tokens.begin(), m_tokens.begin() + static_cast<std::ptrdiff_t>(m_next));
        m_next = 0;
    }
}

unsigned int Korvid_parser::mark()
{
    unsigned int marker;
    if (m_source) {
        ++m_open_marks;
        marker = static_cast<unsigned int>(m_next);
    } else {
        marker = antlr::LLkParser::mark();
    }
    m_marks.push_back(std::make_pair(marker, m_position));
    return marker;
}

void Korvid_parser::rewind(unsigned int marker)
{
    if (m_source) {
        m_next = marker;
        if (m_open_marks > 0)
            --m_open_marks;
    } else {
        antlr::LLkParser::rewind(marker);
    }
    while (!m_marks.empty()) {
        std::pair<unsigned int, long> top = m_marks.back();
        m_marks.pop_back();
        if (top.first == marker) {
            m_position = top.second;
            break;
        }
    }
}

void Korvid_parser::seek(long position)
{
    // Only used while guessing: an outer mark keeps every token since it in the buffer, and
    // buffer markers count tokens from the buffer's start.
    if (m_source) {
        m_next = static_cast<size_t>(static_cast<long>(m_next) + position - m_position);
        m_position = position;
        return;
    }
    unsigned int here = antlr::LLkParser::mark();
    antlr::LLkParser::rewind(here + static_cast<unsigned int>(position - m_position));
    m_position = position;
}

namespace {

long long memo_key(int rule, long position)
{
    return static_cast<long long>(position) * 8 + rule;
}

} // namespace

namespace {

// Scans never look further than this many tokens ahead; past it they leave the answer to the
// trial parse, so a broken text never costs a long scan per declaration.
const int MAX_SCAN = 4096;

bool builtin_type_token(int t)
{
    return t >= Korvid_parserTokenTypes::LITERAL_void &&
           t <= Korvid_parserTokenTypes::LITERAL_double4x4;
}

// The tokens a prefix expression may start with.
bool starts_prefix_expression(int t)
{
    typedef Korvid_parserTokenTypes T;
    if (builtin_type_token(t) || (t >= T::INT_CONSTANT && t <= T::DOUBLE_CONSTANT))
        return true;
    switch (t) {
    case T::LITERAL_uniform:
    case T::MINUS:
    case T::NOT:
    case T::PLUS:
    case T::PLUSPLUS:
    case T::MINUSMINUS:
    case T::LITERAL_operator:
    case T::LITERAL_true:
    case T::LITERAL_false:
    case T::STRING_CONSTANT:
    case T::LP:
    case T::IDENTIFIER:
    case T::CLCL:
        return true;
    default:
        return false;
    }
}

} // namespace

// The position after a type name that starts at lookahead position `i`, or 0.
int Korvid_parser::scan_type(int i)
{
    int t = LA(i);
    if (builtin_type_token(t))
        return i + 1;
    if (t == CLCL) {
        if (LA(i + 1) != IDENTIFIER)
            return 0;
        i += 2;
    } else if (t == IDENTIFIER) {
        ++i;
    } else {
        return 0;
    }
    while (LA(i) == CLCL && LA(i + 1) == IDENTIFIER && i < MAX_SCAN)
        i += 2;
    return i;
}

// A constructor or destructor declaration followed by its body: its tokens alone tell.
bool Korvid_parser::definition_ahead(bool destructor)
{
    int i = 1;
    if (LA(i) == LITERAL_uniform || LA(i) == LITERAL_const)
        ++i;
    if (destructor && LA(i++) != TILDE)
        return false;
    if (LA(i) != IDENTIFIER)
        return false;
    while (LA(i + 1) == CLCL) {
        if (LA(i + 2) != IDENTIFIER || i > MAX_SCAN)
            return false;
        i += 2;
    }
    return LA(i + 1) == LP && LA(i + 2) == RP && LA(i + 3) == LC;
}

bool Korvid_parser::may_match(int kind)
{
    switch (kind) {
    case TRIAL_QUALIFIED:
        return LA(1) == IDENTIFIER && LA(2) == CLCL && LA(3) == IDENTIFIER;
    case TRIAL_CONSTRUCTOR: {
        int i = scan_type(1);
        return i && LA(i) == LP;
    }
    case TRIAL_CAST: {
        if (LA(1) != LP)
            return false;
        int i = scan_type(2);
        return i && LA(i) == RP && starts_prefix_expression(LA(i + 1));
    }
    case TRIAL_CONDITION:
        // A built-in type name starts an expression only as a constructor call.
        return !(builtin_type_token(LA(1)) && LA(2) != LP);
    case TRIAL_VARIABLE: {
        int i = 1;
        if (LA(i) == LITERAL_uniform || LA(i) == LITERAL_const)
            ++i;
        i = scan_type(i);
        if (!i || LA(i) != IDENTIFIER)
            return false;
        switch (LA(i + 1)) {
        case LP:
            break;
        case LB:
        case LITERAL_extern:
        case ASSIGN:
        case LC:
        case COMMA:
        case SEMI:
            return true;
        default:
            return false; // nothing else may follow a declared name ("T A::f(...)")
        }
        // Constructor arguments: never empty, never a parameter ("in T a", "T a", "float a").
        int a = LA(i + 2), b = LA(i + 3);
        if (a == RP || a == LITERAL_in || a == LITERAL_out || a == LITERAL_inout)
            return false;
        if (builtin_type_token(a) && b != LP && !(a == LITERAL_void && b == RP))
            return false;
        return !(a == IDENTIFIER && b == IDENTIFIER);
    }
    case TRIAL_FUNCTION: {
        // A declaration ends with the parenthesis that closes its first one; a ";" must follow.
        int i = 1;
        for (;; ++i) {
            int t = LA(i);
            if (t == LP)
                break;
            if (t == SEMI || t == LC || t == RC || t == RP || t == antlr::Token::EOF_TYPE ||
                t == antlr::Token::INVALID_TYPE)
                return false;
            if (i > MAX_SCAN)
                return true;
        }
        for (int depth = 1; depth > 0;) {
            int t = LA(++i);
            if (t == LP)
                ++depth;
            else if (t == RP)
                --depth;
            else if (t == antlr::Token::EOF_TYPE || t == antlr::Token::INVALID_TYPE)
                return false;
            else if (t == SEMI || t == LC || t == RC || i > MAX_SCAN)
                return true; // only inside a parameter's array size: the trial parse decides
        }
        return LA(i + 1) == SEMI;
    }
    default:
        return true;
    }
}

bool Korvid_parser::trial(int kind)
{
    // Outside trials the parse only moves forward: entries behind it are never asked again.
    if (!guessing() && m_position > m_memo_end && !m_memo.empty())
        m_memo.clear();
    if (!may_match(kind))
        return false;
    if (kind == TRIAL_QUALIFIED)
        return true;
    long long key = memo_key(kind, m_position);
    auto found = m_memo.find(key);
    if (found != m_memo.end())
        return found->second >= 0;
    unsigned int marker = mark();
    ++inputState->guessing;
    bool ok = true;
    try {
        switch (kind) {
        case TRIAL_CAST:
            match(LP);
            simple_type_specifier();
            match(RP);
            prefix_expression();
            break;
        case TRIAL_CONSTRUCTOR:
            constructor_call();
            break;
        case TRIAL_VARIABLE:
            variable_declaration();
            break;
        case TRIAL_FUNCTION:
            function_declaration();
            match(SEMI);
            break;
        case TRIAL_CONDITION:
            expression();
            break;
        default:
            ok = false;
            break;
        }
    } catch (antlr::RecognitionException&) {
        ok = false;
    } catch (...) {
        rewind(marker);
        --inputState->guessing;
        throw;
    }
    rewind(marker);
    --inputState->guessing;
    remember(key, ok ? 1 : -1);
    return ok;
}

void Korvid_parser::remember(long long key, long value)
{
    m_memo[key] = value;
    long position = static_cast<long>(key / 8);
    if (position > m_memo_end)
        m_memo_end = position;
}

void Korvid_parser::Rule_guard::enter()
{
    Korvid_parser* parser = m_parser;
    // Only memoised trial rules and the outermost rule ask how they ended: the others skip the
    // cost of counting exceptions on the way in and out.
    if ((m_memo >= 0 && m_guessing) || parser->m_depth == 0)
        m_exceptions = std::uncaught_exceptions();
    // The depth bound keeps messages the same everywhere; the stack floor protects threads
    // with small stacks.
    if (parser->m_depth == 0)
        parser->m_stack_floor = rule_stack_floor();
    if (parser->m_depth >= MAX_RULE_DEPTH || below_stack_floor(parser->m_stack_floor)) {
        antlr::RefToken t = parser->LT(1);
        std::string message = "line " + std::to_string(t ? t->getLine() : 0) + ":" +
                              std::to_string(t ? t->getColumn() : 0) +
                              ": text nests too deeply to be parsed";
        throw Nesting_too_deep(message);
    }
    ++parser->m_depth;
    if (m_memo >= 0 && m_guessing) {
        auto found = parser->m_memo.find(memo_key(m_memo, m_start));
        if (found != parser->m_memo.end()) {
            if (found->second < 0) {
                --parser->m_depth;
                throw antlr::RecognitionException("no match");
            }
            parser->seek(found->second);
            m_memo = -1;
            m_skipped = true;
        }
    }
}

void Korvid_parser::Rule_guard::leave()
{
    const bool failed = m_exceptions >= 0 && std::uncaught_exceptions() > m_exceptions;
    if (m_memo >= 0 && m_guessing)
        m_parser->remember(memo_key(m_memo, m_start), failed ? -1 : m_parser->m_position);
    if (--m_parser->m_depth == 0)
        m_parser->finish_outermost(failed || !m_result ? nullptr : *m_result);
}

namespace {

// The nodes of a subtree, the root counted.
size_t subtree_size(const St_node* root)
{
    size_t count = 0;
    std::vector<const St_node*> pending(1, root);
    while (!pending.empty()) {
        const St_node* n = pending.back();
        pending.pop_back();
        ++count;
        for (const St_node* c = n->get_first_child(); c; c = c->get_sibling())
            pending.push_back(c);
    }
    return count;
}

} // namespace

void Korvid_parser::settle_declaration(St_node* list, St_node* declaration, size_t made_before)
{
    // Only a parse that went well so far, whose every node it made itself, at the top level.
    // There a declaration's nodes are exactly those made since the previous one (and the list
    // itself, made just now for the first declaration): when the counts agree, none of them
    // can be left out of the tree.
    if (guessing() || !list || !declaration || has_errors || m_adopted || m_depth != 2 ||
        made_before > m_created.size() || (m_settled_list && m_settled_list != list))
        return;
    size_t count = 0, chain = 0;
    for (const St_node* n = declaration; n; n = n->get_sibling()) {
        count += subtree_size(n);
        ++chain;
    }
    const size_t made = m_created.size() - made_before;
    const bool list_made_now = made == count + 1 && m_created.back() == list;
    if (made != count && !list_made_now)
        return;
    if (list_made_now)
        m_created.pop_back();
    m_created.resize(made_before);
    if (list_made_now)
        m_created.push_back(list);
    m_settled.push_back(std::make_pair(declaration, chain));
    m_settled_list = list;
    m_settled_nodes += count;
}

void Korvid_parser::finish_outermost(St_node* result)
{
    // Nodes of failed rules and abandoned partial results are in no tree: free them here,
    // once the outermost rule knows what it hands out. A parse without such nodes hands out
    // every node it made, which the count of the result's nodes shows without a lookup per
    // node (nodes adopted from included files are not counted among the made ones, so a parse
    // that adopted some takes the long road).
    struct Clear {
        Korvid_parser* p;
        ~Clear()
        {
            p->m_created.clear();
            p->m_settled.clear();
            p->m_settled_list = nullptr;
            p->m_settled_nodes = 0;
            p->m_adopted = false;
        }
    } clear{this};
    if (m_created.empty() && m_settled.empty())
        return;
    // Every declaration settled in the list handed out and nothing else made but the list:
    // every node is in the result.
    if (result && result == m_settled_list && !m_adopted && m_created.size() == 1 &&
        m_created.front() == result)
        return;
    std::vector<const St_node*> pending;
    if (result)
        pending.push_back(result);
    size_t reached = 0;
    while (!pending.empty()) {
        const St_node* n = pending.back();
        pending.pop_back();
        ++reached;
        for (const St_node* c = n->get_first_child(); c; c = c->get_sibling())
            pending.push_back(c);
    }
    if (reached == m_created.size() + m_settled_nodes && !m_adopted)
        return;
    std::vector<const St_node*> kept;
    kept.reserve(reached);
    if (result)
        pending.push_back(result);
    while (!pending.empty()) {
        const St_node* n = pending.back();
        pending.pop_back();
        kept.push_back(n);
        for (const St_node* c = n->get_first_child(); c; c = c->get_sibling())
            pending.push_back(c);
    }
    std::sort(kept.begin(), kept.end());
    const auto in_tree = [&kept](const St_node* n) {
        return std::binary_search(kept.begin(), kept.end(), n);
    };
    // Settled declarations outside the result (the parse failed after them) go whole: their
    // nodes are in no list of made ones any more.
    std::vector<St_node*> lost;
    for (const auto& settled : m_settled) {
        St_node* n = settled.first;
        for (size_t i = 0; i < settled.second && n; ++i, n = n->get_sibling())
            if (!in_tree(n))
                lost.push_back(n);
    }
    for (St_node* n : m_created)
        if (!in_tree(n))
            delete n;
    for (St_node* n : lost)
        n->delete_tree();
}

// ---------------------------------------------------------------------------------------------
// Node building

const char* Korvid_parser::file_of(const antlr::RefToken& token) const
{
    const Korvid_token* own = token ? dynamic_cast<const Korvid_token*>(token.get()) : nullptr;
    return own && own->file ? own->file->c_str() : file_name;
}

St_node* Korvid_parser::track(St_node* n)
{
    m_created.push_back(n);
    return n;
}

St_node* Korvid_parser::node(St_node::Node_type type, const char* data)
{
    if (guessing())
        return nullptr;
    return track(data ? new St_node(type, file_name, data) : new St_node(type, file_name));
}

St_node* Korvid_parser::leaf(St_node::Node_type type, const antlr::RefToken& token)
{
    if (guessing() || !token)
        return nullptr;
    std::string text = token->getText();
    return track(new St_node(type, file_of(token), token->getLine(), token->getColumn() - 1,
                             text.c_str(), -1, -1));
}

St_node* Korvid_parser::leaf(St_node::Node_type type, const String_offset& where)
{
    if (guessing())
        return nullptr;
    return track(new St_node(type, where.file ? where.file->c_str() : file_name, where.line, where.offset, where.text.c_str(), -1,
                             -1));
}

St_node* Korvid_parser::keyword_node(St_node::Node_type type, const antlr::RefToken& token,
                                     bool with_data)
{
    if (guessing() || !token)
        return nullptr;
    if (with_data)
        return leaf(type, token);
    return track(new St_node(type, file_of(token), token->getLine(), token->getColumn() - 1, nullptr,
                             0, 0));
}

St_node* Korvid_parser::literal(St_node::Node_type type, const antlr::RefToken& token,
                                const char* suffix)
{
    if (guessing() || !token)
        return nullptr;
    std::string text = token->getText();
    if (suffix && !text.empty() && strchr(suffix, text.back()))
        text.erase(text.size() - 1);
    return track(new St_node(type, file_of(token), token->getLine(), token->getColumn() - 1,
                             text.c_str(), -1, -1));
}

St_node* Korvid_parser::string_leaf(St_node::Node_type type, const antlr::RefToken& token,
                                    int column_shift)
{
    if (guessing() || !token)
        return nullptr;
    std::string quoted = token->getText();
    std::string text;
    if (quoted.size() >= 2)
        quoted = quoted.substr(1, quoted.size() - 2);
    else
        quoted.clear();
    for (size_t i = 0; i < quoted.size(); ++i) {
        char c = quoted[i];
        if (c != '\\') {
            text.push_back(c);
            continue;
        }
        if (++i >= quoted.size())
            break;
        switch (quoted[i]) {
        case '"':
        case '\'':
        case '\\':
            text.push_back(quoted[i]);
            break;
        case 'a':
            text.push_back('\a');
            break;
        case 'b':
            text.push_back('\b');
            break;
        case 'f':
            text.push_back('\f');
            break;
        case 'n':
            text.push_back('\n');
            break;
        case 't':
            text.push_back('\t');
            break;
        default:
            break; // the pair vanishes
        }
    }
    return track(new St_node(type, file_of(token), token->getLine(), token->getColumn() + column_shift,
                             text.c_str(), -1, -1));
}

St_node* Korvid_parser::make(St_node::Node_type type, const char* data, St_node* a, St_node* b,
                             St_node* c, St_node* d, St_node* e)
{
    if (guessing())
        return nullptr;
    St_node* n = node(type, data);
    n->add_child(a);
    n->add_child(b);
    n->add_child(c);
    n->add_child(d);
    n->add_child(e);
    return n;
}

St_node* Korvid_parser::operator_name(const antlr::RefToken& keyword, const char* op,
                                      St_node::Node_type type)
{
    if (guessing() || !keyword)
        return nullptr;
    // Operator names live in a buffer of 32 characters.
    std::string name = keyword->getText() + (op ? op : "");
    if (name.size() > 31)
        name.resize(31);
    return track(new St_node(type, file_of(keyword), keyword->getLine(), keyword->getColumn() - 1,
                             name.c_str(), -1, -1));
}

St_node* Korvid_parser::joined_name(const antlr::RefToken& a, const antlr::RefToken& b)
{
    if (guessing() || !a || !b)
        return nullptr;
    std::string name = a->getText() + "::" + b->getText();
    return track(new St_node(St_node::VARIABLE_ID, file_of(a), a->getLine(), a->getColumn() - 1,
                             name.c_str(), -1, -1));
}

String_offset Korvid_parser::offset_of(const antlr::RefToken& token) const
{
    if (!token)
        return String_offset();
    String_offset where(token->getText(), token->getLine(), token->getColumn() - 1);
    if (const Korvid_token* own = dynamic_cast<const Korvid_token*>(token.get()))
        where.file = own->file;
    return where;
}

St_node* Korvid_parser::assignment(St_node** top, St_node** latest, const char* op, St_node* left,
                                   St_node* right)
{
    if (guessing())
        return nullptr;
    if (!*latest) {
        *latest = make(St_node::ASSIGNMENT_EXPRESSION, op, left, right);
        *top = *latest;
        return *top;
    }
    // Assignments group to the right: the new operator takes over the latest right side.
    St_node* taken = (*latest)->acquire_child(1);
    if (!taken)
        return *top;
    St_node* next = make(St_node::ASSIGNMENT_EXPRESSION, op, taken, right);
    (*latest)->add_child(next);
    *latest = next;
    return *top;
}

void Korvid_parser::place_label_statement(St_node* statement, const St_node* label)
{
    if (!statement || !label || statement->has_children())
        return;
    statement->set_line(label->get_line());
    statement->set_file(label->get_file());
    statement->set_start_offset(label->get_start_offset());
    statement->set_end_offset(label->get_start_offset());
}

// ---------------------------------------------------------------------------------------------
// Directives

Include_import_version Korvid_parser::directive(int kind, const antlr::RefToken& token) const
{
    Include_import_version v;
    if (!token)
        return v;
    v.kind = kind;
    v.token = token;
    v.offset = token->getColumn() - 1;
    v.line = token->getLine();
    std::string text = token->getText();
    if (kind == 2) {
        v.text = text;
        return v;
    }
    size_t open = text.find('<');
    size_t begin = open == std::string::npos ? 0 : open + 1;
    size_t close = text.rfind('>');
    if (close == std::string::npos || close < begin)
        v.text = text.substr(begin);
    else
        v.text = text.substr(begin, close - begin);
    return v;
}

bool Korvid_parser::accept_known_version(const std::string& version)
{
    return version == "0.9" || version == "1" || version == "1.0" || version == "1.1" ||
           version == "1.2";
}

void Korvid_parser::append(St_node* list, St_node* child, St_node** last)
{
    if (list && child)
        *last = list->append_child(child, *last);
}

void Korvid_parser::handle_directive(St_node** list, St_node** last, const Include_import_version& d)
{
    if (guessing())
        return;
    if (!*list)
        *list = node(St_node::DECLARATION_LIST);
    switch (d.kind) {
    case 1: {
        version_allowed = false;
        St_node* import = track(new St_node(St_node::IMPORT_DECLARATION, file_name, d.line, d.offset,
                                            d.text.c_str(), -1, -1));
        append(*list, import, last);
        break;
    }
    case 0:
        version_allowed = false;
        if (include_handler) {
            m_adopted = true;
            include_handler(this, file_name, d.token, d.text.c_str(), *list);
        }
        break;
    case 2: {
        int end = d.offset + static_cast<int>(d.text.size());
        if (!version_allowed) {
            errors.push_back(Compiler_error(file_name, d.line, d.offset, end,
                                            Compiler_error::VERSION_NOT_FIRST, nullptr, 0));
            has_errors = true;
            break;
        }
        version_allowed = false;
        // The directive text without "#version" and the blanks after it.
        std::string version = d.text.size() > 8 ? d.text.substr(8) : std::string();
        size_t first = version.find_first_not_of(" \t");
        version = first == std::string::npos ? std::string() : version.substr(first);
        if (!version_handler || !version_handler(version)) {
            errors.push_back(Compiler_error(file_name, d.line, d.offset, end,
                                            Compiler_error::INCOMPATIBLE_VERSION, version.c_str(),
                                            0));
            has_errors = true;
        }
        break;
    }
    default:
        break;
    }
}

} // namespace FRONT12
} // namespace QV
