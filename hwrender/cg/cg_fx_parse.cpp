/*
 * Turns the text of an effect into parameters, structs, techniques and a copy of the text with
 * effect-only syntax overwritten by blanks. Reader first cuts the whole text into tokens,
 * following conditions and simple macros on the way; Parser then walks the token list with a
 * single index and fills the result. Token offsets refer to the source text, and because the copy
 * keeps its length they hold there too. The first error stops the parsing, so a caller looks at
 * the error list before using the rest. The error list can be turned into a printable listing.
 */
#include "hwrender/cg/cg_fx_parse.h"

#include <cctype>
#include <map>
#include <clocale>
#include <cstdlib>
#include <sstream>

namespace QV {
namespace CGRT {

namespace {

// begin and end are a half-open range in the source, while text is what the parser compares. The
// two can differ: the string "a\"b" has a three-character text but a range of six, quotes and
// backslash included, and a replaced macro has its value as text and the range of its name.
// Punctuation comes one character per token.
struct Token {
    enum Kind { IDENT, NUMBER, STRING, PUNCT, END };
    Kind kind;
    std::string text;
    size_t begin;
    size_t end;
    int line;
};

// Numbers are read in the C locale whatever the process runs in.
double c_number(const std::string& text)
{
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    double value = 0;
    in >> value;
    // Text that does not read as a number, or is too large for a double such as 1e999, sets the
    // fail bit and gives 0.
    return in.fail() ? 0.0 : value;
}

// Macros and open conditions stay in the members after tokenize, so each text needs a Reader of
// its own. The text is held by reference and must outlive the Reader.
class Reader {
public:
    explicit Reader(const std::string& text) : m_text(text) {}

    bool tokenize(std::vector<Token>& out, Fx_error& error)
    {
        size_t i = 0;
        int line = 1;
        // Only a '#' that comes first on its line, blanks aside, opens a directive; anywhere else
        // it becomes ordinary punctuation.
        bool line_start = true;
        const size_t n = m_text.size();
        while (i < n) {
            const char c = m_text[i];
            if (c == '\n') {
                ++line;
                ++i;
                line_start = true;
                continue;
            }
            if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
                ++i;
                continue;
            }
            if (c == '#' && line_start) {
                // The HLSL compiler preprocesses the programs; the effect's own reading follows
                // the conditions and object-like macros, so that what it reads is what the
                // programs see. A backslash continues a line.
                std::string directive;
                // The loop stops on the newline without taking it, so the main loop counts that
                // line and sets line_start again. Continued lines are counted here, because their
                // newlines are consumed here. A define of A whose value 4 stands on the next line
                // is joined by a space and still gives A the value 4.
                while (i < n && m_text[i] != '\n') {
                    if (m_text[i] == '\\' && i + 1 < n && m_text[i + 1] == '\n') {
                        ++line;
                        i += 2;
                        directive += ' ';
                        continue;
                    }
                    directive += m_text[i];
                    ++i;
                }
                take_directive(directive);
                continue;
            }
            // This test comes after the directive branch, so that #else and #endif are still seen
            // inside unread text. The rest of the line is dropped without being cut into tokens,
            // hence an unclosed string there raises no error.
            if (!active()) {
                while (i < n && m_text[i] != '\n')
                    ++i;
                continue;
            }
            line_start = false;
            if (c == '/' && i + 1 < n && m_text[i + 1] == '/') {
                while (i < n && m_text[i] != '\n')
                    ++i;
                continue;
            }
            if (c == '/' && i + 1 < n && m_text[i + 1] == '*') {
                // The error names the line where the comment opens, since by then line has moved
                // on to the end of the text.
                const int start_line = line;
                i += 2;
                while (i + 1 < n && !(m_text[i] == '*' && m_text[i + 1] == '/')) {
                    if (m_text[i] == '\n')
                        ++line;
                    ++i;
                }
                if (i + 1 >= n) {
                    error = {start_line, "unterminated comment"};
                    return false;
                }
                i += 2;
                continue;
            }
            const size_t begin = i;
            if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
                while (i < n && (std::isalnum(static_cast<unsigned char>(m_text[i])) || m_text[i] == '_'))
                    ++i;
                const std::string word = m_text.substr(begin, i - begin);
                auto macro = m_macros.find(word);
                if (macro != m_macros.end() && !macro->second.empty() && macro->second != UNREAD) {
                    // An object-like macro of one word or number stands for it; longer ones
                    // are the HLSL compiler's alone.
                    const std::string& value = macro->second;
                    const bool number = std::isdigit(static_cast<unsigned char>(value[0])) != 0;
                    // The value replaces the name, but the offsets stay those of the name in the
                    // source. With N defined as 4, "float a[N]" is parsed as an array of 4 while
                    // the token's range still covers the N, so blanking by range hits the right
                    // characters.
                    out.push_back({number ? Token::NUMBER : Token::IDENT, value, begin, i, line});
                    continue;
                }
                out.push_back({Token::IDENT, word, begin, i, line});
                continue;
            }
            if (std::isdigit(static_cast<unsigned char>(c)) ||
                (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(m_text[i + 1])))) {
                // Letters are taken along, so suffixes and hexadecimal digits stay in one token. A
                // sign joins only straight after an exponent letter: "1e-3f" is one token, "1-2"
                // is three. Looking at the character before is within bounds, as the first one is
                // known to be a digit or a dot.
                while (i < n && (std::isalnum(static_cast<unsigned char>(m_text[i])) || m_text[i] == '.' ||
                                 ((m_text[i] == '+' || m_text[i] == '-') &&
                                  (m_text[i - 1] == 'e' || m_text[i - 1] == 'E'))))
                    ++i;
                out.push_back({Token::NUMBER, m_text.substr(begin, i - begin), begin, i, line});
                continue;
            }
            if (c == '"') {
                ++i;
                std::string value;
                // An escape drops the backslash and keeps the next character as it stands, so \"
                // does not close the string and \n gives the letter n. The string has to close on
                // the line it starts on.
                while (i < n && m_text[i] != '"' && m_text[i] != '\n') {
                    if (m_text[i] == '\\' && i + 1 < n && m_text[i + 1] != '\n')
                        ++i;
                    value += m_text[i];
                    ++i;
                }
                if (i >= n || m_text[i] != '"') {
                    error = {line, "unterminated string"};
                    return false;
                }
                ++i;
                out.push_back({Token::STRING, value, begin, i, line});
                continue;
            }
            ++i;
            out.push_back({Token::PUNCT, std::string(1, c), begin, i, line});
        }
        // An unexpected end is reported at the last line that holds anything.
        out.push_back({Token::END, "", n, n, out.empty() ? 1 : out.back().line});
        return true;
    }

private:
    struct Condition {
        bool active;    // this branch is read
        bool taken;     // some branch of the group was read
        bool enclosing; // the group itself lies in read text
    };

    // Looking at the innermost group is enough: enclosing was set from active() when the group was
    // pushed, and an outer group cannot change while an inner one is open. Inside "#if 0", a
    // nested "#if 1" is pushed as active but not enclosed, so its text stays unread.
    bool active() const { return m_conditions.empty() || (m_conditions.back().active && m_conditions.back().enclosing); }

    static std::string first_word(const std::string& text, size_t& at)
    {
        // The position is moved past leading blanks and the word, so calls can be chained along a
        // line. Digits count as word characters; if anything else comes next the result is empty
        // and the position rests on it.
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
            ++at;
        const size_t b = at;
        while (at < text.size() && (std::isalnum(static_cast<unsigned char>(text[at])) || text[at] == '_'))
            ++at;
        return text.substr(b, at - b);
    }

    // "0", "1", a macro's value, "defined(X)", "defined X" and "!" before any of them; any
    // other condition counts as true, as before conditions were followed.
    bool condition(const std::string& text) const
    {
        size_t at = 0;
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
            ++at;
        bool negate = false;
        while (at < text.size() && text[at] == '!') {
            negate = !negate;
            ++at;
        }
        // For "!defined(X) // note" the negation is noted, X is looked up, the ')' is passed and
        // the comment ends the operand, so the result is true when X is not defined. For "A > 2"
        // the '>' is left over, and the result is true whatever A holds.
        std::string word = first_word(text, at);
        bool value = true;
        if (word == "defined") {
            while (at < text.size() && (text[at] == ' ' || text[at] == '(' || text[at] == '\t'))
                ++at;
            value = m_macros.count(first_word(text, at)) != 0;
        } else if (!word.empty() && std::isdigit(static_cast<unsigned char>(word[0]))) {
            value = std::atol(word.c_str()) != 0;
        } else if (!word.empty()) {
            auto found = m_macros.find(word);
            // A name that is not defined counts as false, and so does a macro with an empty value
            // or the value 0.
            value = found != m_macros.end() && !found->second.empty() && found->second != "0";
            if (found != m_macros.end() && found->second == UNREAD)
                value = true;
        }
        if (word == "defined")
            while (at < text.size() && (text[at] == ' ' || text[at] == ')' || text[at] == '\t'))
                ++at;
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r'))
            ++at;
        // More than one operand: an expression this reading does not take apart.
        if (at < text.size() && text.compare(at, 2, "//") != 0 && text.compare(at, 2, "/*") != 0)
            return true;
        return negate ? !value : value;
    }

    void take_directive(const std::string& directive)
    {
        // Starting at 1 passes the '#'; blanks between it and the name are skipped by first_word.
        size_t at = 1;
        const std::string name = first_word(directive, at);
        const std::string rest = directive.substr(at);
        // Directives that open, switch or close a group are handled in unread text too, or the
        // nesting would lose count. Macros change only where the text is read. An #elif, #else or
        // #endif without an open group is ignored, as are directives of other names.
        const bool read = active();
        if (name == "ifdef" || name == "ifndef" || name == "if") {
            size_t w = 0;
            bool value = name == "if" ? condition(rest) : m_macros.count(first_word(rest, w)) != 0;
            if (name == "ifndef")
                value = !value;
            m_conditions.push_back({value, value, read});
        } else if (name == "elif" && !m_conditions.empty()) {
            Condition& group = m_conditions.back();
            // Once a branch was read, taken keeps the later ones off. Through "#if 0", "#elif 1",
            // "#else" the pair active and taken goes from false and false, to true and true, to
            // false and true.
            group.active = !group.taken && condition(rest);
            group.taken = group.taken || group.active;
        } else if (name == "else" && !m_conditions.empty()) {
            Condition& group = m_conditions.back();
            group.active = !group.taken;
            group.taken = true;
        } else if (name == "endif" && !m_conditions.empty()) {
            m_conditions.pop_back();
        } else if (read && name == "define") {
            size_t w = 0;
            const std::string macro = first_word(rest, w);
            if (macro.empty())
                return;
            // A function-like macro is left to the HLSL compiler.
            if (w < rest.size() && rest[w] == '(')
                return;
            size_t v = w;
            const std::string value = first_word(rest, v);
            while (v < rest.size() && (rest[v] == ' ' || rest[v] == '\t'))
                ++v;
            // The value is kept only if a single word makes up all that follows the name. "N 4"
            // stores 4; "S 0.5" stops at the dot and stores UNREAD, so S stays an identifier in
            // the tokens. An empty value is stored as well, which is what lets #ifdef find the
            // name.
            m_macros[macro] = v == rest.size() ? value : std::string(UNREAD);
        } else if (read && name == "undef") {
            size_t w = 0;
            m_macros.erase(first_word(rest, w));
        }
    }

    // The value of a macro of more than one word, which this reading does not evaluate.
    static constexpr const char* UNREAD = "\x01";

    const std::string& m_text;
    std::vector<Condition> m_conditions;
    std::map<std::string, std::string> m_macros;
};

// Testing the kind first keeps a string token whose text is ";" from passing as punctuation.
bool is_punct(const Token& t, char c) { return t.kind == Token::PUNCT && t.text[0] == c; }
bool is_ident(const Token& t, const char* word) { return t.kind == Token::IDENT && t.text == word; }

bool is_modifier(const std::string& w)
{
    // The null pointer ends the list. Having "unsigned" here makes "unsigned int n" a parameter of
    // type int, because the declaration takes its last two words as type and name.
    static const char* const words[] = {"uniform", "static", "const", "extern", "shared", "volatile", "row_major",
                                        "column_major", "inline", "in", "out", "inout", "precise", "nointerpolation",
                                        "unsigned", nullptr};
    for (int i = 0; words[i]; ++i)
        if (w == words[i])
            return true;
    return false;
}

bool is_effect_only_type(const std::string& type)
{
    // A parameter of one of these types is still recorded, but its whole declaration is blanked
    // out of the HLSL text. The comparison is case-sensitive, hence the spellings listed side by
    // side.
    return type == "string" || type == "texture" || type == "Texture" || type == "texture1D" ||
           type == "texture2D" || type == "texture3D" || type == "textureCUBE" || type == "textureRECT" ||
           type == "texture1d" || type == "texture2d" || type == "texture3d" || type == "texturecube";
}

// Recursive descent over the token list. Each parsing method is entered with the index on the
// first token of its construct and, on success, leaves it just behind the last one. On failure the
// index stays wherever the error was found, so callers test ok() before they go on.
class Parser {
public:
    Parser(const std::string& text, Fx_source& out) : m_text(text), m_out(out) {}

    void run()
    {
        // The copy is made before anything can fail, so hlsl is filled even when the text cannot
        // be cut into tokens.
        m_out.hlsl = m_text;
        Fx_error error;
        if (!Reader(m_text).tokenize(m_tokens, error)) {
            m_out.errors.push_back(error);
            return;
        }
        // Every branch either moves the index forward or records an error, which is what ends this
        // loop.
        while (ok() && !at_end()) {
            const Token& t = cur();
            if (is_punct(t, ';'))
                ++m_i;
            else if (is_ident(t, "technique") || is_ident(t, "technique10") || is_ident(t, "technique11"))
                technique();
            else if (is_ident(t, "struct"))
                structure();
            else if (is_ident(t, "interface"))
                interface_block();
            else if (is_ident(t, "typedef"))
                skip_statement();
            else
                declaration();
        }
        // Techniques finished before the error are dropped; parameters and structs read up to then
        // stay in the result.
        if (!m_out.errors.empty())
            m_out.techniques.clear();
    }

private:
    bool ok() const { return m_out.errors.empty(); }
    bool at_end() const { return m_tokens[m_i].kind == Token::END; }
    const Token& cur() const { return m_tokens[m_i]; }
    const Token& peek(size_t k) const
    {
        // Looking past the end yields the END token, so callers need no bounds check of their own.
        return m_i + k < m_tokens.size() ? m_tokens[m_i + k] : m_tokens.back();
    }

    void fail(const Token& t, const std::string& why)
    {
        // Only the first error is kept. A method that fails because a nested one failed can
        // therefore call this again without covering up the cause.
        if (!ok())
            return;
        if (t.kind == Token::END)
            m_out.errors.push_back({t.line, "syntax error, unexpected end of file"});
        else
            m_out.errors.push_back({t.line, "syntax error, unexpected '" + t.text + "'" +
                                                (why.empty() ? std::string() : ", " + why)});
    }

    bool expect(char c, const char* why)
    {
        if (!is_punct(cur(), c)) {
            fail(cur(), why);
            return false;
        }
        ++m_i;
        return true;
    }

    void blank(size_t begin, size_t end)
    {
        // Overwriting rather than erasing keeps token offsets valid in hlsl, and sparing the
        // newlines keeps its line numbers equal to those of the source.
        for (size_t k = begin; k < end && k < m_out.hlsl.size(); ++k)
            if (m_out.hlsl[k] != '\n')
                m_out.hlsl[k] = ' ';
    }

    // Steps past a balanced group that starts at the current token.
    bool skip_group(char open, char close)
    {
        // Only the given pair is counted; brackets of another kind inside the group are passed
        // over unchecked. For "{ { } }" the depth runs 1, 2, 1, 0 and the index ends behind the
        // last brace. Running into the end of the text is an error.
        int depth = 0;
        while (!at_end()) {
            if (is_punct(cur(), open))
                ++depth;
            else if (is_punct(cur(), close)) {
                --depth;
                if (depth == 0) {
                    ++m_i;
                    return true;
                }
            }
            ++m_i;
        }
        fail(cur(), "");
        return false;
    }

    void skip_statement()
    {
        // Semicolons inside braces or parentheses do not end the statement, so a typedef with a
        // struct body is passed as a whole. The text is neither recorded nor blanked, which leaves
        // it to the HLSL compiler.
        int depth = 0;
        while (!at_end()) {
            const Token& t = cur();
            if (is_punct(t, '{') || is_punct(t, '('))
                ++depth;
            else if (is_punct(t, '}') || is_punct(t, ')'))
                --depth;
            else if (is_punct(t, ';') && depth <= 0) {
                ++m_i;
                return;
            }
            ++m_i;
        }
        fail(cur(), "");
    }

    void annotations(std::vector<Fx_annotation>& out)
    {
        const size_t begin = cur().begin;
        ++m_i; // '<'
        while (ok() && !is_punct(cur(), '>')) {
            Fx_annotation a;
            if (cur().kind != Token::IDENT) {
                fail(cur(), "expected an annotation type");
                return;
            }
            a.type = cur().text;
            ++m_i;
            if (cur().kind != Token::IDENT) {
                fail(cur(), "expected an annotation name");
                return;
            }
            a.name = cur().text;
            ++m_i;
            if (!expect('=', "expected '='"))
                return;
            if (cur().kind == Token::STRING) {
                a.value = cur().text;
                a.is_string = true;
                ++m_i;
            } else {
                const size_t vbegin = cur().begin;
                size_t vend = vbegin;
                int depth = 0;
                while (!at_end() && !(depth == 0 && (is_punct(cur(), ';') || is_punct(cur(), '>')))) {
                    if (is_punct(cur(), '{') || is_punct(cur(), '('))
                        ++depth;
                    else if (is_punct(cur(), '}') || is_punct(cur(), ')'))
                        --depth;
                    // The end follows the last token taken, so blanks and comments before the ';'
                    // stay out of the value, while the spacing between its tokens is kept as
                    // written: "{1, 2}" remains just that.
                    vend = cur().end;
                    ++m_i;
                }
                a.value = m_text.substr(vbegin, vend - vbegin);
            }
            if (!expect(';', "expected ';' after an annotation"))
                return;
            out.push_back(a);
        }
        // Blanking waits until the whole list has been read, as the closing '>' gives the end of
        // the range. After an error the list stays in the text.
        if (!ok())
            return;
        const size_t end = cur().end;
        ++m_i; // '>'
        blank(begin, end);
    }

    // "Name [ = value ];" entries up to the closing brace of a pass or a sampler_state.
    void state_block(std::vector<Fx_state>& out)
    {
        if (!expect('{', "expected '{'"))
            return;
        while (ok() && !is_punct(cur(), '}')) {
            Fx_state s;
            if (cur().kind != Token::IDENT) {
                fail(cur(), "expected a state name");
                return;
            }
            s.name = cur().text;
            s.line = cur().line;
            ++m_i;
            if (is_punct(cur(), '[')) {
                ++m_i;
                if (cur().kind != Token::NUMBER) {
                    fail(cur(), "expected an index");
                    return;
                }
                // The token's text is used, so an index given by a one-word macro for a number
                // works like the number itself.
                s.index = std::atoi(cur().text.c_str());
                ++m_i;
                if (!expect(']', "expected ']'"))
                    return;
            }
            if (!expect('=', "expected '='"))
                return;
            if (is_ident(cur(), "compile")) {
                s.is_compile = true;
                ++m_i;
                if (cur().kind != Token::IDENT || peek(1).kind != Token::IDENT) {
                    fail(cur(), "expected a profile and an entry function");
                    return;
                }
                s.profile = cur().text;
                s.entry = peek(1).text;
                m_i += 2;
                if (!is_punct(cur(), '(')) {
                    fail(cur(), "expected '('");
                    return;
                }
                ++m_i;
                // Commas split arguments only at depth 0. For "(a, f(b, c))" the first comma
                // stores "a"; the inner one lies at depth 1 and is passed; the last ')' stores
                // "f(b, c)" and ends the loop. With "()" nothing is stored.
                int depth = 0;
                std::string arg;
                size_t abegin = cur().begin, aend = abegin;
                while (!at_end()) {
                    const Token& t = cur();
                    if (depth == 0 && (is_punct(t, ',') || is_punct(t, ')'))) {
                        // An empty argument in front of a comma leaves the loop with the comma
                        // still current, and the check for ';' further down then reports it.
                        if (aend > abegin)
                            s.args.push_back(m_text.substr(abegin, aend - abegin));
                        else if (is_punct(t, ','))
                            break;
                        ++m_i;
                        if (is_punct(t, ')'))
                            break;
                        abegin = aend = cur().begin;
                        continue;
                    }
                    if (is_punct(t, '(') || is_punct(t, '{'))
                        ++depth;
                    else if (is_punct(t, ')') || is_punct(t, '}'))
                        --depth;
                    aend = t.end;
                    ++m_i;
                }
                // The arguments are left out of this text form; they are found in args alone.
                s.value = "compile " + s.profile + " " + s.entry;
            } else {
                const size_t vbegin = cur().begin;
                size_t vend = vbegin;
                int depth = 0;
                while (!at_end() && !(depth == 0 && is_punct(cur(), ';'))) {
                    if (is_punct(cur(), '(') || is_punct(cur(), '{'))
                        ++depth;
                    else if (is_punct(cur(), ')') || is_punct(cur(), '}')) {
                        // A closing bracket at depth 0 belongs to the block around the state.
                        // Stopping on it makes a forgotten ';' show up as an error at that
                        // bracket, instead of drawing the following states into this value.
                        if (depth == 0)
                            break;
                        --depth;
                    }
                    vend = cur().end;
                    ++m_i;
                }
                s.value = m_text.substr(vbegin, vend - vbegin);
                // "Texture = <name>" names the texture parameter.
                if (s.value.size() > 2 && s.value.front() == '<' && s.value.back() == '>') {
                    // "< tex >" becomes "tex". Brackets with a blank alone between them leave an
                    // empty value, which is refused below.
                    s.value = s.value.substr(1, s.value.size() - 2);
                    while (!s.value.empty() && std::isspace(static_cast<unsigned char>(s.value.front())))
                        s.value.erase(0, 1);
                    while (!s.value.empty() && std::isspace(static_cast<unsigned char>(s.value.back())))
                        s.value.pop_back();
                }
                if (s.value.empty()) {
                    fail(cur(), "expected a state value");
                    return;
                }
            }
            if (!expect(';', "expected ';' after a state assignment"))
                return;
            out.push_back(s);
        }
        if (ok())
            ++m_i; // '}'
    }

    void technique()
    {
        const size_t begin = cur().begin;
        Fx_technique t;
        t.line = cur().line;
        ++m_i;
        if (cur().kind == Token::IDENT) {
            t.name = cur().text;
            ++m_i;
        }
        if (is_punct(cur(), '<'))
            annotations(t.annotations);
        if (!ok() || !expect('{', "expected '{' to open a technique"))
            return;
        while (ok() && !is_punct(cur(), '}')) {
            if (!is_ident(cur(), "pass")) {
                fail(cur(), "expected a pass");
                return;
            }
            ++m_i;
            Fx_pass p;
            if (cur().kind == Token::IDENT) {
                p.name = cur().text;
                ++m_i;
            }
            if (is_punct(cur(), '<'))
                annotations(p.annotations);
            if (!ok())
                return;
            // The pass is stored even if its block failed, but the test behind the loop then
            // returns before the technique reaches the result.
            state_block(p.states);
            t.passes.push_back(std::move(p));
        }
        if (!ok())
            return;
        const size_t end = cur().end;
        ++m_i;
        // The whole technique goes, from its keyword to the closing brace, since the HLSL compiler
        // is not meant to see it. Parts already blanked as annotations are simply overwritten
        // again.
        blank(begin, end);
        m_out.techniques.push_back(std::move(t));
    }

    void structure()
    {
        Fx_struct s;
        ++m_i;
        if (cur().kind == Token::IDENT) {
            s.name = cur().text;
            ++m_i;
        }
        if (is_punct(cur(), ':')) {
            ++m_i;
            if (cur().kind != Token::IDENT) {
                fail(cur(), "expected an interface");
                return;
            }
            s.implements = cur().text;
            ++m_i;
        }
        if (!expect('{', "expected '{' to open a struct"))
            return;
        std::vector<std::string> words;
        Fx_struct_member member;
        while (ok() && !at_end() && !is_punct(cur(), '}')) {
            const Token& t = cur();
            if (t.kind == Token::IDENT) {
                if (words.size() < 64)
                    words.push_back(t.text);
                ++m_i;
            } else if (is_punct(t, '[')) {
                ++m_i;
                // A one-word macro for a number serves as a size here too. Whatever else stands
                // between the brackets is skipped.
                if (cur().kind == Token::NUMBER)
                    member.array_size = std::atoi(cur().text.c_str());
                while (!at_end() && !is_punct(cur(), ']'))
                    ++m_i;
                if (!expect(']', "expected ']'"))
                    return;
            } else if (is_punct(t, ':')) {
                ++m_i;
                if (cur().kind != Token::IDENT) {
                    fail(cur(), "expected a semantic");
                    return;
                }
                // The semantic has to be an identifier but is not stored with the member.
                ++m_i;
            } else if (is_punct(t, '(')) {
                // A method: its parameters, an optional semantic, then its body or ';'.
                if (words.empty() || !skip_group('(', ')'))
                    return fail(t, "in a struct");
                while (!at_end() && !is_punct(cur(), '{') && !is_punct(cur(), ';') && !is_punct(cur(), '}'))
                    ++m_i;
                if (is_punct(cur(), '{') && !skip_group('{', '}'))
                    return;
                // The ';' of a method without a body is left for the next round, where the emptied
                // word list keeps it from adding a member.
                words.clear();
                member = Fx_struct_member();
            } else if (is_punct(t, ';')) {
                // The last two words are the type and the name, so "row_major float4x4 m;" gives
                // float4x4 and m and the modifier is dropped. With fewer than two words there is
                // no member to add.
                if (words.size() >= 2) {
                    member.type = words[words.size() - 2];
                    member.name = words.back();
                    s.members.push_back(member);
                }
                words.clear();
                member = Fx_struct_member();
                ++m_i;
            } else {
                // A comma ends up here as well, so "float a, b;" is refused in a struct: one
                // member per declaration.
                fail(t, "in a struct");
                return;
            }
        }
        if (!ok() || !expect('}', "expected '}'"))
            return;
        // The ';' after the closing brace is left to the loop in run. The struct stays in the HLSL
        // text, where functions may use it.
        m_out.structs.push_back(std::move(s));
    }

    // "interface NAME { methods };": a user type without members, compiled for what is
    // connected to it.
    void interface_block()
    {
        ++m_i;
        if (cur().kind != Token::IDENT) {
            fail(cur(), "expected an interface name");
            return;
        }
        Fx_struct s;
        s.name = cur().text;
        s.is_interface = true;
        ++m_i;
        if (!is_punct(cur(), '{')) {
            fail(cur(), "expected '{' to open an interface");
            return;
        }
        if (!skip_group('{', '}'))
            return;
        m_out.structs.push_back(std::move(s));
    }

    bool is_interface(const std::string& type) const
    {
        // Only interfaces already read are found, so an interface has to be declared ahead of an
        // unsized array of its type.
        for (const Fx_struct& s : m_out.structs)
            if (s.is_interface && s.name == type)
                return true;
        return false;
    }

    void declaration()
    {
        // Reads words until something else comes, and that token decides: '(' makes it a function,
        // anything else a parameter. A parameter's remaining parts are optional but have a fixed
        // order: array size, semantic, annotations, initial value, then ';'.
        const size_t first = m_i;
        const size_t begin = cur().begin;
        std::vector<std::string> words;
        // This is how a forgotten ';' is noticed. In "float a float b;" the second float arrives
        // when the words are float and a; as float is no modifier, the error falls on that second
        // float.
        while (cur().kind == Token::IDENT) {
            // Only modifiers may come before the type and the name.
            if (words.size() >= 2 && !is_modifier(words[words.size() - 2])) {
                fail(cur(), "expected ';'");
                return;
            }
            words.push_back(cur().text);
            ++m_i;
        }
        if (is_punct(cur(), '(')) {
            // A function: its parameter list, an optional semantic, then a body or ';'.
            if (words.empty()) {
                fail(cur(), "");
                return;
            }
            if (!skip_group('(', ')'))
                return;
            while (!at_end() && !is_punct(cur(), '{') && !is_punct(cur(), ';')) {
                if (is_punct(cur(), '(')) {
                    if (!skip_group('(', ')'))
                        return;
                    continue;
                }
                // With '}' or '=' next, neither a body nor a ';' can belong to this function.
                if (is_punct(cur(), '}') || is_punct(cur(), '=')) {
                    fail(cur(), "");
                    return;
                }
                ++m_i;
            }
            if (is_punct(cur(), ';'))
                ++m_i;
            else
                skip_group('{', '}');
            return;
        }
        if (words.size() < 2) {
            // Once a word has been read, the error points at the first one, so "foo;" complains
            // about foo and not about the ';'.
            fail(m_i == first ? cur() : m_tokens[first], "expected a declaration");
            return;
        }
        Fx_parameter p;
        p.type = words[words.size() - 2];
        p.name = words.back();
        p.line = m_tokens[first].line;
        bool is_parameter = true;
        // The bound leaves out the type and the name. Static and const variables are no
        // parameters: their statement is passed over and stays in the HLSL text, initial value
        // included.
        for (size_t k = 0; k + 2 < words.size(); ++k)
            if (words[k] == "static" || words[k] == "const")
                is_parameter = false;
        if (!is_parameter) {
            skip_statement();
            return;
        }
        // Samplers, like interfaces, may come in arrays sized when the textures are known.
        const bool sampler = p.type.compare(0, 7, "sampler") == 0 || p.type.compare(0, 8, "usampler") == 0;
        if (is_punct(cur(), '[') && is_punct(peek(1), ']') && (is_interface(p.type) || sampler)) {
            m_i += 2;
            p.unsized = true;
        } else if (is_punct(cur(), '[')) {
            ++m_i;
            if (cur().kind == Token::NUMBER) {
                const double size = c_number(cur().text);
                // The range is tested on the double because casting one that does not fit an int
                // is undefined. The largest size kept is 65535; 0, 70000 and 0.5 all end as 0,
                // which is refused below.
                p.array_size = size > 0 && size < 65536 ? static_cast<int>(size) : 0;
                ++m_i;
            }
            if (!expect(']', "expected ']'"))
                return;
            if (p.array_size == 0) {
                // The index is already behind the bracket, so the error names the ']' just passed.
                fail(m_tokens[m_i - 1], "an array parameter needs a size");
                return;
            }
        }
        if (is_punct(cur(), ':')) {
            ++m_i;
            if (cur().kind != Token::IDENT) {
                fail(cur(), "expected a semantic");
                return;
            }
            p.semantic = cur().text;
            ++m_i;
            if (is_punct(cur(), '(') && !skip_group('(', ')'))
                return;
        }
        if (is_punct(cur(), '<')) {
            annotations(p.annotations);
            if (!ok())
                return;
        }
        if (is_punct(cur(), '=')) {
            const size_t init_begin = cur().begin;
            ++m_i;
            if (is_ident(cur(), "sampler_state")) {
                ++m_i;
                state_block(p.sampler_states);
                if (!ok())
                    return;
            } else {
                int depth = 0;
                bool negative = false;
                // Numbers are collected in order, whatever groups them. For "float4(1, -2, 3, 4)"
                // the name float4 is one identifier and adds nothing, and the commas lie at depth
                // 1; the '-' turns the next number around, giving 1, -2, 3, 4.
                while (!at_end() && !(depth == 0 && (is_punct(cur(), ';') || is_punct(cur(), ',')))) {
                    const Token& t = cur();
                    if (is_punct(t, '{') || is_punct(t, '('))
                        ++depth;
                    else if (is_punct(t, '}') || is_punct(t, ')')) {
                        if (--depth < 0) {
                            fail(t, "");
                            return;
                        }
                    } else if (t.kind == Token::NUMBER) {
                        // Past 4096 values, further numbers are still parsed but no longer stored.
                        if (p.defaults.size() < 4096)
                            p.defaults.push_back(negative ? -c_number(t.text) : c_number(t.text));
                    } else if (t.kind == Token::STRING) {
                        // Strings that follow one another are joined, so "a" "b" gives ab.
                        p.string_value += t.text;
                    } else if (is_ident(t, "true") || is_ident(t, "false")) {
                        p.defaults.push_back(t.text == "true" ? 1.0 : 0.0);
                    }
                    negative = is_punct(t, '-');
                    ++m_i;
                }
            }
            // Blanks from the '=' up to, but not including, the next token, so "float a = 2;"
            // keeps its ';' and remains a valid declaration. The value itself lives on in the
            // parameter.
            blank(init_begin, cur().begin);
        }
        if (is_punct(cur(), ',')) {
            fail(cur(), "one parameter per declaration");
            return;
        }
        if (!is_punct(cur(), ';')) {
            fail(cur(), "expected ';'");
            return;
        }
        const size_t end = cur().end;
        ++m_i;
        if (is_effect_only_type(p.type))
            blank(begin, end);
        // The range takes in the ';' and holds for both the source and the HLSL text, even where
        // the declaration was blanked.
        p.begin = begin;
        p.end = end;
        m_out.parameters.push_back(std::move(p));
    }

    const std::string& m_text;
    Fx_source& m_out;
    std::vector<Token> m_tokens;
    // Steps are taken only from a token known not to be END, so cur() stays in range without a
    // check. New code has to keep to this.
    size_t m_i = 0;
};

} // namespace

Fx_source parse_effect(const std::string& text)
{
    // The parser holds references to both the text and the result, so it must not outlive this
    // call; the result keeps copies and does not depend on the text afterwards.
    Fx_source out;
    Parser(text, out).run();
    return out;
}

std::string format_listing(const std::vector<Fx_error>& errors)
{
    std::string out;
    for (const Fx_error& e : errors)
        out += "(" + std::to_string(e.line) + ") : error C0000: " + e.message + "\n";
    return out;
}

} // namespace CGRT
} // namespace QV
