// Token flow of the preprocessor: the source stack, blank removal and string joining, the
// directive dispatch, conditional compilation, include and import, and error reporting.
#include "compiler/front12/preprocessor/front12_preprocessor.h"

#include "Korvid_lexer.hpp"
#include "Korvid_parserTokenTypes.hpp"

#include "compiler/front12/front12_token.h"

#include "base/hal/ospath.h"
#include "base/log/invariant.h"
#include "compiler/syntax_tree/syntax_tree_error.h"

#include <algorithm>
#include <cstring>
#include <sstream>

namespace QV {
namespace FRONT12 {

// Message codes by name, from the compiler's one catalogue.
typedef SYNTAX_TREE::Compiler_error CODES;
typedef Korvid_parserTokenTypes Tokens;

namespace {

// A null handle counts as an end too, so a stream that simply runs dry and a lexer that fails are
// handled alike. The null test must come first because the type is read through the handle.
bool is_end(const antlr::RefToken& token)
{
    return !token || token->getType() == antlr::Token::EOF_TYPE ||
           token->getType() == antlr::Token::INVALID_TYPE;
}

// Turns the escapes backslash-t and backslash-n of a string constant into a tab and a line
// feed. Every other escape pair is left for the parser exactly as written, and a pair is never
// looked at twice, so the backslash of an escaped backslash never starts a second escape.
std::string convert_escapes(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // A backslash in the last position has no partner and is copied as it is.
        if (c != '\\' || i + 1 == text.size()) {
            out.push_back(c);
            continue;
        }
        char next = text[++i];
        if (next == 't') {
            out.push_back('\t');
        } else if (next == 'n') {
            out.push_back('\n');
        } else {
            // Both characters go out and the index has already passed both. For two backslashes
            // followed by n, the first two form one pair and the n is then copied as an ordinary
            // letter, so no line feed appears.
            out.push_back('\\');
            out.push_back(next);
        }
    }
    return out;
}

// Gives paths one separator before they are split, normalised or compared: a\b/c becomes a/b/c.
std::string with_forward_slashes(const std::string& path)
{
    std::string out = path;
    for (char& c : out)
        if (c == '\\')
            c = '/';
    return out;
}

// The text between the first "<" and the last ">" of an include or import directive.
std::string bracketed_name(const std::string& text)
{
    // In "#include <a/b.h>" the brackets stand at 9 and 15, so five characters from position 10
    // are taken: a/b.h. A missing bracket or a reversed pair gives an empty name instead of an
    // error.
    size_t open = text.find('<');
    size_t close = text.rfind('>');
    if (open == std::string::npos || close == std::string::npos || close <= open)
        return std::string();
    return text.substr(open + 1, close - open - 1);
}

// Frees the host's array on every way out of process_include, including the exceptions its limit
// checks throw. The text must come from new[], and a null pointer is harmless to delete.
struct Buffer_owner {
    char* text;
    ~Buffer_owner() { delete[] text; }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Token sources

antlr::RefToken Korvid_preprocessor::Macro_token_stream::nextToken()
{
    // Running out is answered with a null token, which is_end treats as an end. The position moves
    // forward with each token handed out, so the list is read once.
    if (!m_tokens || m_position >= static_cast<int>(m_tokens->size()))
        return antlr::RefToken();
    return (*m_tokens)[m_position++];
}

// The lexer passed in stays the caller's: m_owned_lexer is not set. token_file stays empty as
// well, so tokens of this source get no file mark. If the stream is not a Korvid_lexer, the cast
// gives null and next_lexer_token reads through the plain interface.
Korvid_preprocessor::Input_lexer_stream::Input_lexer_stream(const char* name_,
                                                            antlr::TokenStream* lexer_)
    : name(name_ ? name_ : ""), lexer(lexer_), korvid_lexer(dynamic_cast<Korvid_lexer*>(lexer_))
{
}

// token_file copies the member name, not the parameter, so name has to be declared before it in
// the class.
Korvid_preprocessor::Input_lexer_stream::Input_lexer_stream(const char* name_, const char* text)
    : name(name_ ? name_ : ""),
      token_file(std::make_shared<const std::string>(name)),
      input(new Text_input(std::string(text ? text : ""))),
      lexer(nullptr)
{
    Korvid_lexer* own = new Korvid_lexer(*input);
    // A tab then counts as one column, which keeps column minus one equal to the character offset
    // used in messages.
    own->setTabsize(1);
    m_owned_lexer.reset(own);
    lexer = own;
    korvid_lexer = own;
}

Korvid_preprocessor::Input_lexer_stream::~Input_lexer_stream() {}

// ---------------------------------------------------------------------------------------------
// Construction and the parser's side

Korvid_preprocessor::Korvid_preprocessor(const char* file_name, antlr::TokenStream* lexer)
    : m_taken_depth(0),
      m_evaluating_condition(false),
      m_dependencies(nullptr),
      m_host(nullptr),
      m_budget(&m_own_budget),
      m_directive_line(-1),
      m_expansion_depth(0),
      m_expansion_tokens(0),
      m_stack_floor(nullptr)
{
    m_sources.emplace_back(file_name, lexer);
}

Korvid_preprocessor::~Korvid_preprocessor() {}

// g++ 12 mistakes the count of ANTLR's token handle for a use after free when the copy
// taken here outlives the popped original; the count keeps the token alive.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuse-after-free"
#endif
// Refills the queue only when it is empty, so text is read on demand. An error in fill_output
// leaves here as a PreprocessorException, after its message was stored.
antlr::RefToken Korvid_preprocessor::nextToken()
{
    if (m_output.empty())
        fill_output();
    // Nothing left: the runtime's invalid token, which no rule matches, rather than an end of
    // input the parser would take for a whole text.
    if (m_output.empty())
        return antlr::RefToken(new antlr::CommonToken(antlr::Token::INVALID_TYPE, "<no text>"));
    antlr::RefToken token = m_output.front();
    m_output.pop_front();
    return token;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// The comparison is exact and respects case. An unlisted word gives DIRECTIVE_NONE, which
// fill_output reports as an error but skip_conditional_text passes over.
Korvid_preprocessor::Directive Korvid_preprocessor::get_directive(const std::string& word)
{
    static const struct {
        const char* word;
        Directive directive;
    } words[] = {
        {"define", DIRECTIVE_DEFINE}, {"undef", DIRECTIVE_UNDEF},     {"if", DIRECTIVE_IF},
        {"ifdef", DIRECTIVE_IFDEF},   {"ifndef", DIRECTIVE_IFNDEF},   {"else", DIRECTIVE_ELSE},
        {"elif", DIRECTIVE_ELIF},     {"endif", DIRECTIVE_ENDIF},     {"include", DIRECTIVE_INCLUDE},
        {"import", DIRECTIVE_IMPORT}, {"version", DIRECTIVE_VERSION},
    };
    for (const auto& entry : words)
        if (word == entry.word)
            return entry.directive;
    return DIRECTIVE_NONE;
}

void Korvid_preprocessor::throw_error_exception(Compiler_error::Error_code code,
                                                const antlr::RefToken& token,
                                                const char* argument)
{
    // Offsets count from 0 as the nodes' do; the lexer's columns count from 1.
    int line = 0;
    int start = 0;
    int length = 0;
    if (token) {
        line = token->getLine();
        start = token->getColumn() > 0 ? token->getColumn() - 1 : 0;
        length = static_cast<int>(token->getText().size());
    }
    // The message names the source on top of the stack, so an error about an included file must be
    // raised before that file is popped.
    m_error_list.push_back(Compiler_error(m_sources.back().name.c_str(), line, start,
                                          start + length, code, argument, 0));
    throw PreprocessorException();
}

// ---------------------------------------------------------------------------------------------
// Reading input tokens

antlr::RefToken Korvid_preprocessor::next_lexer_token(bool* skipped_blank)
{
    // A finished source keeps answering with its end until fill_output removes it, so that no
    // directive, string or macro argument ever runs on from an included file into its includer.
    VESK_INVARIANT(SYSTEM::M_FRONT12, !m_sources.empty());
    Input_lexer_stream& source = m_sources.back();
    if (source.end)
        return source.end;
    antlr::RefToken token;
    if (source.korvid_lexer) {
        // Blank tokens are dropped on arrival; most of them need not be made at all.
        if (source.korvid_lexer->skip_blanks())
            *skipped_blank = true;
        token = source.korvid_lexer->plain_token();
    }
    if (!token && source.lexer)
        token = source.lexer->nextToken();
    // The nodes made of an included file's tokens say which file they come from.
    if (source.token_file && token)
        if (Korvid_token* own = dynamic_cast<Korvid_token*>(token.get()))
            own->file = source.token_file;
    if (is_end(token)) {
        // A real token replaces null here, so callers may read its type and text without a test,
        // and a non-null source.end makes later calls answer at once.
        if (!token)
            token = antlr::RefToken(new antlr::CommonToken(antlr::Token::EOF_TYPE, ""));
        source.end = token;
    }
    return token;
}

// Keeps one token of lookahead in m_pending and returns a reference to it, which the next read
// changes; copy the handle to keep the token. The blank flag covers this call alone: if a token
// was already pending, it reports false.
const antlr::RefToken& Korvid_preprocessor::peek_input_token(bool* skipped_blank)
{
    bool skipped = false;
    if (!m_pending)
        m_pending = next_lexer_token(&skipped);
    while (m_pending->getType() == Tokens::WS_) {
        skipped = true;
        m_pending = next_lexer_token(&skipped);
    }
    if (skipped_blank)
        *skipped_blank = skipped;
    return m_pending;
}

antlr::RefToken Korvid_preprocessor::get_input_token()
{
    antlr::RefToken result = peek_input_token();
    m_pending = antlr::RefToken();
    // Taking an end clears m_pending, but the next read finds the same end again through
    // source.end.
    if (is_end(result) || result->getType() != Tokens::STRING_CONSTANT)
        return result;

    // Neighbouring strings become one token with the first one's position, even when they stand on
    // different lines. The first loses its closing quote and the next its opening one: "ab" "cd"
    // becomes "abcd".
    std::string text = result->getText();
    peek_input_token();
    while (m_pending->getType() == Tokens::STRING_CONSTANT) {
        std::string next = m_pending->getText();
        if (!text.empty())
            text.pop_back();
        // The start index is 0 for an empty text because append throws when the index lies beyond
        // the end.
        text.append(next, next.empty() ? 0 : 1, std::string::npos);
        m_pending = antlr::RefToken();
        peek_input_token();
    }
    // Escapes are converted once, on the joined text; doing it per piece would examine earlier
    // pairs again.
    result->setText(convert_escapes(text));
    return result;
}

// ---------------------------------------------------------------------------------------------
// Giving tokens to the parser

void Korvid_preprocessor::fill_output()
{
    // Directives and macros with empty expansions may yield nothing, so the loop runs until the
    // parser has at least one token.
    while (m_output.empty()) {
        antlr::RefToken t = peek_input_token();
        if (is_end(t)) {
            if (m_sources.size() > 1) {
                finish_included_source(t);
                continue;
            }
            m_pending = antlr::RefToken();
            m_output.push_back(t);
            return;
        }
        switch (t->getType()) {
        case Tokens::INCLUDE:
            // The directive must be taken before a new source is pushed. m_pending is shared by
            // all sources, so a token left there would be read again ahead of the included text.
            get_input_token();
            process_include(t);
            continue;
        case Tokens::IMPORT:
            get_input_token();
            process_import(t);
            m_output.push_back(t);
            continue;
        case Tokens::VERSION:
            get_input_token();
            m_output.push_back(t);
            continue;
        case Tokens::POUND: {
            get_input_token();
            antlr::RefToken word = get_input_token();
            m_directive_line = word->getLine();
            Directive directive = get_directive(word->getText());
            switch (directive) {
            case DIRECTIVE_DEFINE:
                create_definition();
                break;
            case DIRECTIVE_UNDEF:
                remove_definition();
                break;
            case DIRECTIVE_IF:
            case DIRECTIVE_IFDEF:
            case DIRECTIVE_IFNDEF:
                start_if(directive);
                break;
            case DIRECTIVE_ELSE:
            case DIRECTIVE_ELIF:
                // m_taken_depth counts the open taken branches of all sources, and base_depth is
                // its value when this source was pushed. In a file included inside one taken #if
                // both are 1, so a stray #else there is an error and cannot close the includer's
                // branch.
                if (m_taken_depth <= m_sources.back().base_depth)
                    throw_error_exception(CODES::UNEXPECTED_ELSE, t, nullptr);
                // Meeting #else or #elif in live text means the branch before it was taken. The
                // rest is skipped through the matching #endif, which therefore has to be uncounted
                // here.
                skip_conditional_text(SKIP_TO_ENDIF);
                --m_taken_depth;
                break;
            case DIRECTIVE_ENDIF:
                if (m_taken_depth <= m_sources.back().base_depth)
                    throw_error_exception(CODES::UNEXPECTED_ENDIF, word, nullptr);
                --m_taken_depth;
                break;
            // The words include, import and version also end here when they follow a separate
            // POUND token; the working forms arrive as single INCLUDE, IMPORT and VERSION tokens.
            default:
                throw_error_exception(CODES::UNKNOWN_DIRECTIVE, word, word->getText().c_str());
            }
            continue;
        }
        default:
            break;
        }

        // The line rule: the tokens of one source line go through macro substitution together.
        m_expansion_tokens = 0;
        const int line = t->getLine();
        for (;;) {
            const antlr::RefToken& next = peek_input_token();
            if (is_end(next)) {
                // The main source's end goes to the parser behind its last line. An included
                // source's end stays pending, so that the next round passes it to
                // finish_included_source.
                if (m_sources.size() == 1) {
                    m_output.push_back(next);
                    m_pending = antlr::RefToken();
                }
                break;
            }
            if (next->getLine() != line)
                break;
            send_to_output(get_input_token(), nullptr, m_output);
        }
    }
}

void Korvid_preprocessor::finish_included_source(const antlr::RefToken& end)
{
    // The main source is never finished this way: only what an #include put above it.
    VESK_INVARIANT(SYSTEM::M_FRONT12, m_sources.size() > 1);
    // Conditionals opened in an included file must be closed in it.
    if (m_taken_depth > m_sources.back().base_depth)
        throw_error_exception(CODES::UNEXPECTED_END_OF_FILE, end, nullptr);
    // Without this the included file's end would stay pending, and with just the main source left
    // fill_output would hand it on as the end of the whole text.
    m_pending = antlr::RefToken();
    m_sources.pop_back();
}

// ---------------------------------------------------------------------------------------------
// Conditional compilation

void Korvid_preprocessor::start_if(Directive directive)
{
    bool condition = false;
    if (directive == DIRECTIVE_IF) {
        process_expression(&condition);
    } else {
        antlr::RefToken name = get_input_token();
        bool defined = m_symbols.count(name->getText()) != 0;
        condition = directive == DIRECTIVE_IFDEF ? defined : !defined;
    }
    // A taken branch is just counted, and its text then flows through fill_output until #else,
    // #elif or #endif.
    if (condition)
        ++m_taken_depth;
    else
        skip_conditional_text(SKIP_TO_TAKEN_BRANCH);
}

// Skips the text of a false condition up to `end`. Skipped text is not expanded and not
// included; its own conditionals nest.
void Korvid_preprocessor::skip_conditional_text(Skip_end end)
{
    antlr::RefToken t = get_input_token();
    // Starts at 1 for the conditional being skipped. An inner #if raises it to 2, its #endif
    // brings it back to 1, and the next #endif ends the skip.
    long nesting = 1;
    for (;;) {
        if (is_end(t))
            throw_error_exception(CODES::UNEXPECTED_END_OF_FILE, t, nullptr);
        if (t->getType() == Tokens::POUND) {
            antlr::RefToken word = get_input_token();
            switch (get_directive(word->getText())) {
            case DIRECTIVE_IF:
            case DIRECTIVE_IFDEF:
            case DIRECTIVE_IFNDEF:
                ++nesting;
                break;
            case DIRECTIVE_ELSE:
                // At an inner level, or when a branch was already taken, #else is passed over.
                // Otherwise its text is live and is counted, to be uncounted by the later #endif.
                if (nesting == 1 && end == SKIP_TO_TAKEN_BRANCH) {
                    ++m_taken_depth;
                    return;
                }
                break;
            case DIRECTIVE_ELIF:
                if (nesting == 1 && end == SKIP_TO_TAKEN_BRANCH) {
                    bool condition = false;
                    m_directive_line = word->getLine();
                    process_expression(&condition);
                    if (condition) {
                        ++m_taken_depth;
                        return;
                    }
                }
                break;
            case DIRECTIVE_ENDIF:
                // The depth is left alone: a conditional with no taken branch was not counted, and
                // for a taken one fill_output does the subtraction.
                if (nesting == 1)
                    return;
                --nesting;
                break;
            default:
                break;
            }
        }
        t = get_input_token();
    }
}

// ---------------------------------------------------------------------------------------------
// Include and import

std::string Korvid_preprocessor::directory_of_current_source() const
{
    return HAL::Ospath::dirname(with_forward_slashes(m_sources.back().name));
}

// Tries the name as written, then relative to the including source's directory. All checks precede
// the budget update and the push, so a refused include changes neither.
void Korvid_preprocessor::process_include(const antlr::RefToken& token)
{
    std::string name = bracketed_name(token->getText());
    std::string found;
    Buffer_owner text = {m_host ? m_host->read_source_file(name.c_str(), &found) : nullptr};
    if (!text.text) {
        name = HAL::Ospath::join(directory_of_current_source(), name);
        text.text = m_host ? m_host->read_source_file(name.c_str(), &found) : nullptr;
    }
    if (!text.text)
        throw_error_exception(CODES::FAILED_TO_OPEN_FILE, token, name.c_str());

    // Normalising lets different spellings match, such as a/../b.h and b.h. When the host reports
    // no path the recursion test is passed over, and the depth limit below still stops endless
    // nesting.
    std::string path = HAL::Ospath::normpath(with_forward_slashes(found));
    for (const Input_lexer_stream& source : m_sources) {
        if (!path.empty() && source.path == path) {
            std::string message = "recursive include of file '" + name + "'";
            throw_error_exception(CODES::FREE_TEXT, token, message.c_str());
        }
    }
    // The stack also holds the main source, so exactly MAX_INCLUDE_DEPTH includes may be open at
    // once.
    if (static_cast<int>(m_sources.size()) > MAX_INCLUDE_DEPTH) {
        std::string message = "includes nested deeper than " + std::to_string(MAX_INCLUDE_DEPTH) +
                              " files at '" + name + "'";
        throw_error_exception(CODES::FREE_TEXT, token, message.c_str());
    }

    const size_t size = strlen(text.text);
    if (m_budget->files >= Parse_budget::MAX_FILES) {
        std::string message = "more than " + std::to_string(Parse_budget::MAX_FILES) +
                              " included files in one parse at '" + name + "'";
        throw_error_exception(CODES::FREE_TEXT, token, message.c_str());
    }
    // Compares with what is left instead of adding, so no sum can overflow. With a limit of 100
    // and 90 used, 11 bytes are refused; std::min keeps the remainder at 0 if the total is already
    // past the limit.
    if (size > Parse_budget::MAX_BYTES - std::min(m_budget->bytes, Parse_budget::MAX_BYTES)) {
        std::string message = "more than " + std::to_string(Parse_budget::MAX_BYTES) +
                              " bytes of source in one parse at '" + name + "'";
        throw_error_exception(CODES::FREE_TEXT, token, message.c_str());
    }
    ++m_budget->files;
    m_budget->bytes += size;

    if (m_dependencies)
        m_dependencies->insert(found);
    // The stream makes its own string from the text, so the host's buffer can be freed on return.
    m_sources.emplace_back(name.c_str(), text.text);
    m_sources.back().path = path;
    m_sources.back().base_depth = m_taken_depth;
}

// Puts the found path into the token, which fill_output then queues for the parser. An import that
// is not found keeps its written text and raises no error here; Korvid_parser::directive reads
// names with or without brackets.
void Korvid_preprocessor::process_import(const antlr::RefToken& token)
{
    std::string name = bracketed_name(token->getText());
    if (!m_host)
        return;
    std::string path = m_host->find_shaderfile(name);
    if (path.empty())
        path = m_host->find_shaderfile(HAL::Ospath::join(directory_of_current_source(), name));
    if (!path.empty())
        token->setText(path);
}

} // namespace FRONT12
} // namespace QV
