/*
 * Splits a text into tokens on demand: one read position moves through a copy of the input as
 * callers ask for the next token. Separators are skipped first, then a single character decides
 * whether a string, comment, punctuation mark or identifier follows, and identifiers go through
 * the keyword map. A token code is also the index of its name, so the keyword map and the name
 * table must agree. Both are filled before the input is set, which the derived tokenizer does in
 * its constructor.
 */
#include "preview/shared/vwxhelper/core/vwxhelper_lex.h"

#include "preview/shared/vwxhelper/log/vwxhelper_log.h"

#include <algorithm>
#include <iterator>

namespace QV {
namespace VWXHELPER {

namespace {

// Plain range tests keep the result independent of the locale; a byte above 127 is neither letter
// nor digit and cannot belong to an identifier.
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c)
{
    return is_letter(c) || is_digit(c) || c == '-' || c == '.' || c == ':' || c == '_';
}

} // namespace

Vwxhelper_lex::Vwxhelper_lex() : m_line(0), m_position(0), m_separators(" \t\r\n")
{
    fill_separator_table();
}

void Vwxhelper_lex::fill_separator_table()
{
    std::fill(std::begin(m_is_separator), std::end(m_is_separator), false);
    // The cast keeps bytes above 127 from becoming negative indexes where char is signed.
    for (char c : m_separators)
        m_is_separator[static_cast<unsigned char>(c)] = true;
}

Vwxhelper_lex::~Vwxhelper_lex() {}

// Clears the keywords too, so a language adds its own after this call. The names follow the order
// of the Token enum because lookup_token() uses the code as index.
void Vwxhelper_lex::initialize_vwxhelper_lex()
{
    m_keywords.clear();
    m_token_names.clear();
    const char* const names[] = {"Token_error",      "Token_eos",         "Token_comment",
                                 "Token_string",     "Token_open_brace",  "Token_close_brace",
                                 "Token_semicolon",  "Token_equal",       "Token_identifier"};
    for (const char* name : names)
        m_token_names.push_back(name);
}

void Vwxhelper_lex::set_input_string(const std::string& text)
{
    m_input = text;
    reset();
}

void Vwxhelper_lex::reset()
{
    m_line = 1;
    m_position = 0;
    m_status.clear();
    if (m_token_names.empty())
        Vwxhelper_log::instance()->out(
            "Error! Vwxhelper_lex::reset: token table is empty.\nHave you call "
            "initialize_vwxhelper_lex() or initialized the table yourself?\nWithout initializing "
            "causes crash.\n");
}

// Replaces the whole set rather than extending it; after an empty argument the former set stays in
// force. Without the line feed in the set, get_next_token() reports a line feed between tokens as
// an error.
bool Vwxhelper_lex::set_separators(const std::string& chars)
{
    if (chars.empty()) {
        Vwxhelper_log::instance()->out("Error! Vwxhelper_lex::set_separators: void separators.\n");
        return false;
    }
    m_separators = chars;
    fill_separator_table();
    return true;
}

// The status text is not cleared here: after an error it stays until reset() or the next error.
int Vwxhelper_lex::get_next_token(std::string& token_text)
{
    token_text.clear();
    if (is_end_of_string())
        return TOKEN_EOS;
    for (;;) {
        if (is_end_of_string())
            return TOKEN_EOS;
        const char c = get_next_char();
        if (!is_separator(c)) {
            unget_next_char();
            break;
        }
        if (c == '\n')
            ++m_line;
    }
    const char c = get_next_char();
    if (c == '"') {
        // The opening quote stays in the token and the closing one is added on success;
        // strip_doublequotes() takes both off.
        token_text = c;
        return find_close_double_quote(token_text);
    }
    if (c == '#') {
        // The comment without its line feed, which is passed over.
        const std::size_t begin = std::size_t(m_position) - 1;
        std::size_t end = m_input.find('\n', begin);
        if (end == std::string::npos)
            end = m_input.size();
        token_text.assign(m_input, begin, end - begin);
        m_position = int(end == m_input.size() ? end : end + 1);
        // The line feed passed over here never reaches the separator loop, so the line is counted
        // at this point.
        ++m_line;
        return TOKEN_COMMENT;
    }
    switch (c) {
    case ';':
        token_text = c;
        return TOKEN_SEMICOLON;
    case '=':
        token_text = c;
        return TOKEN_EQUAL;
    case '{':
        token_text = c;
        return TOKEN_OPEN_BRACE;
    case '}':
        token_text = c;
        return TOKEN_CLOSE_BRACE;
    default:
        break;
    }
    if (is_letter(c)) {
        const std::size_t begin = std::size_t(m_position) - 1;
        std::size_t end = std::size_t(m_position);
        // For "new;" begin is 0 and end stops at 3, so the next call starts at the semicolon. The
        // lookup sees the whole run, which makes "new-item" an identifier, not a keyword.
        while (end < m_input.size() && is_identifier_char(m_input[end]))
            ++end;
        token_text.assign(m_input, begin, end - begin);
        m_position = int(end);
        return lookup_keyword(token_text);
    }
    // One character is used up, so a caller can go on: "3x" gives an error for "3", then the
    // identifier "x".
    m_status = std::string("Error! identifier should start with isaplpha character  or string "
                           "literal should start with \" but [") +
               c + "].";
    token_text = c;
    return TOKEN_ERROR;
}

// Appends to token_text, which already holds the opening quote. Escapes are decoded on the way, so
// a finished token can contain quotes in its middle.
int Vwxhelper_lex::find_close_double_quote(std::string& token_text)
{
    for (;;) {
        if (is_end_of_string()) {
            m_status = "Error! unexpected end of string. unclosed \".";
            return TOKEN_ERROR;
        }
        // The plain characters up to the next quote, line feed or escape go in at once.
        const std::size_t begin = std::size_t(m_position);
        std::size_t end = begin;
        while (end < m_input.size() && m_input[end] != '"' && m_input[end] != '\n' &&
               m_input[end] != '\\')
            ++end;
        if (end > begin) {
            token_text.append(m_input, begin, end - begin);
            m_position = int(end);
            continue;
        }
        const char c = get_next_char();
        if (c == '"') {
            token_text += c;
            return TOKEN_STRING;
        }
        if (c == '\n') {
            m_status = "Error! end of line without close \".";
            // Moving to the end makes the next call return TOKEN_EOS, so the remains of a broken
            // string are not read as tokens.
            set_eos();
            return TOKEN_ERROR;
        }
        if (c == '\\') {
            if (is_end_of_string()) {
                m_status = "Error! unexpected end of string, expect \".";
                set_eos();
                return TOKEN_ERROR;
            }
            const char e = get_next_char();
            switch (e) {
            case '"':
                token_text += '"';
                break;
            case '\\':
                token_text += '\\';
                break;
            case 'n':
                token_text += '\n';
                break;
            case 'r':
                token_text += '\r';
                break;
            case 't':
                token_text += '\t';
                break;
            default:
                m_status = "Error! unknown escape sequence.";
                set_eos();
                return TOKEN_ERROR;
            }
            continue;
        }
        token_text += c;
    }
}

int Vwxhelper_lex::get_next_token_with_skip_comment(std::string& token_text)
{
    int code;
    do
        code = get_next_token(token_text);
    while (code == TOKEN_COMMENT);
    return code;
}

std::string Vwxhelper_lex::lookup_token(int code) const
{
    if (code < 0 || std::size_t(code) >= m_token_names.size())
        return "No such token";
    return m_token_names[std::size_t(code)];
}

int Vwxhelper_lex::lookup_keyword(const std::string& text) const
{
    std::map<std::string, int>::const_iterator found = m_keywords.find(text);
    return found == m_keywords.end() ? int(TOKEN_IDENTIFIER) : found->second;
}

bool Vwxhelper_lex::strip_doublequotes(const std::string& source, std::string& result)
{
    // Searching from both ends keeps decoded quotes inside the text: for "a"b" first is 0 and last
    // is 4, which leaves the three characters a"b. A lone quote gives first == last and counts as
    // not quoted.
    const std::size_t first = source.find('"');
    const std::size_t last = source.rfind('"');
    if (first == std::string::npos || first >= last) {
        result = source;
        Vwxhelper_log::instance()->out("Warning: [" + source + "] is not double quoted.\n");
        return false;
    }
    result = source.substr(first + 1, last - first - 1);
    return true;
}

void Vwxhelper_lex::debug_dump_token_table() const
{
    std::string text;
    for (std::size_t i = 0; i < m_token_names.size(); ++i) {
        text += "token [" + std::to_string(i) + "]= " + m_token_names[i];
        // Codes up to 8 are the fixed kinds and have no keyword. For the others the map is
        // searched by value, and the first key in map order is shown.
        if (i > 8) {
            std::string keyword;
            for (const auto& entry : m_keywords)
                if (entry.second == int(i)) {
                    keyword = entry.first;
                    break;
                }
            if (!keyword.empty())
                text += ", should has string id [" + keyword + "]";
            else
                text += "Error! inconsistent table. Can not find the corresponding string id.";
        }
        text += "\n";
    }
    Vwxhelper_log::instance()->out(text);
}

void Vwxhelper_lex::debug_dump_key_table() const
{
    std::string text;
    for (const auto& entry : m_keywords)
        text += "key[" + entry.first + "] = " + std::to_string(entry.second) + "\n";
    Vwxhelper_log::instance()->out(text);
}

Vwxhelper_repository_lex::Vwxhelper_repository_lex()
{
    // Must come first, since it empties both tables. The names pushed below then land at indexes 9
    // to 12, behind the nine fixed ones, and match the Keyword codes.
    initialize_vwxhelper_lex();
    peek_key_table()["new"] = TOKEN_NEW;
    peek_key_table()["add"] = TOKEN_ADD;
    peek_key_table()["modify"] = TOKEN_MODIFY;
    peek_key_table()["with"] = TOKEN_WITH;
    peek_token_table().push_back("Token_new");
    peek_token_table().push_back("Token_add");
    peek_token_table().push_back("Token_modify");
    peek_token_table().push_back("Token_with_option");
}

Vwxhelper_repository_lex::~Vwxhelper_repository_lex() {}

} // namespace VWXHELPER
} // namespace QV
