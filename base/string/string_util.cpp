/*
 * Rewrites file paths by search and replace rules and supplies helpers for copying, case,
 * stripping, line splitting and number conversion. A Substitute owns a linked list of Rule
 * objects, which its constructor fills with built-in rules and then with those from an environment
 * variable. substitute() first expands variables into a fixed buffer and then runs the text
 * through the rules in list order. Both steps cut their output at BUFFER_SIZE - 1 characters.
 * Messages of these steps go through report(), which also works while there is no logger.
 */
#include "base/string/string_util.h"

#include "base/hal/os.h"
#include "base/log/log.h"
#include "base/system/module_ids.h"

#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <strings.h>

namespace QV {
namespace STRING {

namespace {

// Messages of the substitution. Before the logger runs (and after it stops) errors and
// information still reach standard error, laid out like the logger's own lines.
void report(int severity, int number, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

void report(int severity, int number, const char* format, ...)
{
    // Longer messages are cut to this size by vsnprintf, which still terminates them.
    char text[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);

    const SYSTEM::Module_id module = SYSTEM::M_STRING;
    const LOG::ILogger::Category category = LOG::ILogger::DISK;
    // The finished text is passed as an argument of "%s", so percent signs in a path are not taken
    // as format directives. Only errors carry the number.
    if (LOG::ILogger* log = LOG::mod_log) {
        switch (severity) {
        case LOG::SEV_ERROR: log->error(module, category, number, "%s", text); break;
        case LOG::SEV_INFO: log->info(module, category, "%s", text); break;
        case LOG::SEV_DEBUG: log->debug(module, category, "%s", text); break;
        default: log->vdebug(module, category, "%s", text); break;
        }
        return;
    }
    // Without a logger, debug messages are dropped.
    if (severity == LOG::SEV_ERROR)
        std::fprintf(stderr, "STR  disk error: %s\n", text);
    else if (severity == LOG::SEV_INFO)
        std::fprintf(stderr, "STR  disk info : %s\n", text);
}

bool is_blank(char c)
{
    // A fixed set of characters, so the answer does not depend on the locale as isspace() would.
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_stripped(char c, const std::string& chars)
{
    // An empty set means "strip blanks", not "strip nothing".
    return chars.empty() ? is_blank(c) : chars.find(c) != std::string::npos;
}

template <class T>
std::string to_text(const T& value)
{
    std::ostringstream stream;
    stream << value;
    return stream.str();
}

template <class T>
T lenient(const std::string& text)
{
    // Reads as much of the front as fits the type and ignores the rest: "12abc" gives 12, and text
    // that starts with no number gives 0.
    std::istringstream stream(text);
    T value = T();
    stream >> value;
    return value;
}

// Reads a T; valid when the read succeeded and used the whole text.
template <class T>
STLEXT::Likely<T> strict(const std::string& text)
{
    std::istringstream stream(text);
    T value = T();
    stream >> value;
    // fail() must be asked first, because peek() at the end of the stream can set the fail bit
    // itself. Leading blanks are skipped by the read but trailing ones are not, so " 42" is valid
    // while "42 " and "" are not.
    const bool valid = !stream.fail() && stream.peek() == std::char_traits<char>::eof();
    return STLEXT::Likely<T>(value, valid);
}

bool fits_int_or_unsigned(long long value)
{
    // The range spans int and unsigned int together, so that a bit pattern written as an unsigned
    // number is accepted for an int.
    return value >= static_cast<long long>(INT_MIN) && value <= static_cast<long long>(UINT_MAX);
}

bool is_name_char(char c)
{
    // The cast is needed because isalnum() is undefined for negative values other than EOF, and
    // char may be signed.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

bool is_file_path_kind(const char* path_name)
{
    return path_name &&
           (std::strcmp(path_name, SHADER_PATH_NAME) == 0 ||
            std::strcmp(path_name, IMAGE_PATH_NAME) == 0 ||
            std::strcmp(path_name, INCLUDE_PATH_NAME) == 0);
}

// Reads one part of a rule up to the delimiter and steps over the delimiter. The escape
// character stays in the part (variable expansion drops it later) so that an escaped "$" is
// not expanded. False when the part is unterminated or too long.
bool read_rule_part(const char*& p, char delimiter, std::string& part)
{
    // Leaves room for the terminator, so an accepted part fits a buffer of BUFFER_SIZE.
    const std::size_t limit = Substitute::BUFFER_SIZE - 1;
    while (*p && *p != delimiter) {
        // Copies the escape here and the character after it below, so an escaped delimiter does
        // not end the part. An escape at the very end has nothing to protect and makes the part
        // unterminated.
        if (*p == Substitute::ESCAPE) {
            if (!p[1])
                return false;
            part += *p++;
        }
        part += *p++;
        if (part.size() > limit)
            return false;
    }
    if (!*p)
        return false;
    // Leaves p at the start of the next part: reading "a,b," up to "," yields "a" and stops at
    // "b".
    ++p;
    return true;
}

void append_limited(std::string& out, const char* text)
{
    // Text beyond the limit is dropped silently.
    const std::size_t limit = Substitute::BUFFER_SIZE - 1;
    while (*text && out.size() < limit)
        out += *text++;
}

// bad_syntax tells that the pattern met a malformed "["; such a pattern can match nowhere.
bool match_pattern(const char* text, const char* pattern, int* length, bool verbose,
                   bool& bad_syntax)
{
    // Compares from the start of text only and accepts a prefix; trying other positions is up to
    // the caller.
    const char* t = text;
    const char* q = pattern;
    while (*q) {
        if (!*t) {
            // A final "$" matches the end of the text and consumes nothing. While text remains it
            // is compared as an ordinary character, so ".dll$" fails on ".dllx".
            if (q[0] == '$' && q[1] == '\0')
                break;
            return false;
        }
        if (*q == '?') {
            ++t;
            ++q;
            continue;
        }
        if (*q == '[') {
            // The tests run from left to right and stop at a terminator, so a pattern that ends
            // early is not read past its end.
            if (!(q[1] && q[2] == '-' && q[3] && q[4] == ']')) {
                if (verbose)
                    report(LOG::SEV_ERROR, 7, "path substitution: incorrect [x-y] match syntax");
                bad_syntax = true;
                return false;
            }
            // Compared as unsigned so that bytes above 127 sort after ASCII instead of before it.
            const unsigned char c = static_cast<unsigned char>(*t);
            if (c < static_cast<unsigned char>(q[1]) || c > static_cast<unsigned char>(q[3]))
                return false;
            ++t;
            // Steps over the five characters of "[x-y]", which together matched one character.
            q += 5;
            continue;
        }
        if (*q != *t)
            return false;
        ++t;
        ++q;
    }
    // Counts the consumed text, not the pattern: ".dll$" at the end of a name gives 4.
    if (length)
        *length = static_cast<int>(t - text);
    return true;
}

} // namespace

// The caller owns the copy and must release it with delete[]. Null stays null.
char* dup(const char* text)
{
    if (!text)
        return nullptr;
    const std::size_t length = std::strlen(text);
    char* copy = new char[length + 1];
    std::memcpy(copy, text, length + 1);
    return copy;
}

char* ndup(const char* text, std::size_t n)
{
    if (!text)
        return nullptr;
    // Looks at no more than n characters, so the text needs no terminator within that range. With
    // n = 0 the copy is an empty string.
    std::size_t length = 0;
    while (length < n && text[length])
        ++length;
    char* copy = new char[length + 1];
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

int compare_case_insensitive(const char* a, const char* b)
{
    return ::strcasecmp(a, b);
}

int compare_case_insensitive(const char* a, const char* b, std::size_t n)
{
    return ::strncasecmp(a, b, n);
}

// Works byte by byte through the C library, so the current C locale decides which bytes change and
// the length stays the same.
void to_upper(std::string& text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

void to_lower(std::string& text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

std::string to_upper(const std::string& text)
{
    std::string copy = text;
    to_upper(copy);
    return copy;
}

std::string to_lower(const std::string& text)
{
    std::string copy = text;
    to_lower(copy);
    return copy;
}

std::string lstrip(const std::string& text, const std::string& chars)
{
    std::size_t begin = 0;
    while (begin < text.size() && is_stripped(text[begin], chars))
        ++begin;
    // When everything was stripped, begin equals the size, for which substr() still returns an
    // empty string.
    return text.substr(begin);
}

std::string rstrip(const std::string& text, const std::string& chars)
{
    std::size_t end = text.size();
    while (end > 0 && is_stripped(text[end - 1], chars))
        --end;
    return text.substr(0, end);
}

std::string strip(const std::string& text, const std::string& chars)
{
    return rstrip(lstrip(text, chars), chars);
}

// Calls the receiver once per line, without the line break. Null gives no call and empty text
// gives one empty line. The pointer handed over is valid only during the call, as the line is a
// local copy.
void split_lines(const char* text, const I_line_receiver& receiver)
{
    if (!text)
        return;
    if (!*text) {
        receiver("");
        return;
    }
    const char* p = text;
    while (*p) {
        const char* end = p;
        while (*end && *end != '\n' && *end != '\r')
            ++end;
        const std::string line(p, end);
        receiver(line.c_str());
        if (!*end)
            break;
        const char first = *end++;
        // Two different break characters in a row form one break, so "\r\n" ends one line, while
        // "\n\n" ends two and yields an empty line between them.
        if ((*end == '\n' || *end == '\r') && *end != first)
            ++end;
        // A break at the end of the text stops the loop here, so "a\n" gives just "a" and no empty
        // line after it.
        p = end;
    }
}

std::string btos(bool value)
{
    return value ? "true" : "false";
}

// Default stream formatting keeps six significant digits, so 0.123456789 becomes "0.123457".
std::string ftos(float value) { return to_text(value); }
std::string dtos(double value) { return to_text(value); }
std::string itos(int value) { return to_text(value); }
std::string itos(unsigned int value) { return to_text(value); }
std::string itos(long value) { return to_text(value); }
std::string itos(unsigned long value) { return to_text(value); }
std::string itos(long long value) { return to_text(value); }
std::string itos(unsigned long long value) { return to_text(value); }

int stoi(const std::string& text)
{
    // Read in a wider type so that the range can be checked before narrowing. With a 32-bit int,
    // "4294967295" becomes -1 and "4294967296" becomes 0.
    const long long value = lenient<long long>(text);
    return fits_int_or_unsigned(value) ? static_cast<int>(value) : 0;
}

unsigned int stoui(const std::string& text) { return lenient<unsigned int>(text); }
long stol(const std::string& text) { return lenient<long>(text); }
unsigned long stoul(const std::string& text) { return lenient<unsigned long>(text); }
float stof(const std::string& text) { return lenient<float>(text); }
double stod(const std::string& text) { return lenient<double>(text); }

template <>
STLEXT::Likely<int> lexicographic_cast_s<int, std::string, false>(const std::string& text)
{
    const STLEXT::Likely<long long> wide = strict<long long>(text);
    // Out of range gives 0 and invalid. Otherwise the number is passed on even when the text was
    // not fully used: "12x" yields 12, marked invalid.
    if (!fits_int_or_unsigned(wide.get_value()))
        return STLEXT::Likely<int>(0, false);
    return STLEXT::Likely<int>(static_cast<int>(wide.get_value()), wide.is_valid());
}

template <>
STLEXT::Likely<unsigned int> lexicographic_cast_s<unsigned int, std::string, false>(
    const std::string& text)
{
    return strict<unsigned int>(text);
}

template <>
STLEXT::Likely<float> lexicographic_cast_s<float, std::string, false>(const std::string& text)
{
    return strict<float>(text);
}

template <>
STLEXT::Likely<double> lexicographic_cast_s<double, std::string, false>(const std::string& text)
{
    return strict<double>(text);
}

template <>
STLEXT::Likely<bool> lexicographic_cast_s<bool, std::string, false>(const std::string& text)
{
    // The stream reads bools as numbers, so "0" and "1" are valid while "true" is not.
    return strict<bool>(text);
}

// Null arguments become empty strings, so both members can be used as C strings without a test.
// The rule owns the two copies.
Rule::Rule(const char* search, const char* replace)
    : m_next(nullptr), m_search(dup(search ? search : "")), m_replace(dup(replace ? replace : ""))
{
}

Rule::~Rule()
{
    delete[] m_search;
    delete[] m_replace;
}

Substitute::Substitute() : m_head(nullptr), m_tail(nullptr), m_count(0)
{
    // These come first in the list, so rules from the environment see text they have already
    // changed: apply_rules() turns "lib\foo.dll" into "lib/foo.dll" and then "lib/foo.so". Added
    // directly, they skip the escape and variable handling of rule_parse().
    rule_add("\\", "/");
    rule_add(".dll$", ".so");
    rule_add(".lib$", ".a");
    const std::string rules = HAL::get_env("QV_RAY_SUBSTITUTE");
    if (!rules.empty())
        rule_parse(rules.c_str());
}

Substitute::~Substitute()
{
    while (m_head) {
        // The link has to be read before the rule that holds it is deleted.
        Rule* next = m_head->m_next;
        delete m_head;
        m_head = next;
    }
    m_tail = nullptr;
    m_count = 0;
}

std::string Substitute::substitute(const char* text, bool verbose, const char* path_name)
{
    if (!text)
        return std::string();
    // apply_env_vars() relies on this exact size and terminates the buffer in every case.
    char expanded[BUFFER_SIZE];
    apply_env_vars(expanded, text, path_name, verbose);
    return apply_rules(expanded, verbose);
}

// Reads any number of rules, each naming its own delimiter by its first character after blanks:
// ",a,b, /c/d/" adds a -> b and c -> d. A syntax error ends the parsing, but rules added before it
// stay.
void Substitute::rule_parse(const char* rules)
{
    if (!rules)
        return;
    const char* p = rules;
    for (;;) {
        while (*p == ' ' || *p == '\t')
            ++p;
        if (!*p)
            return;
        const char delimiter = *p++;
        // Catches a delimiter with nothing after it as well as an empty search part.
        if (!*p || *p == delimiter) {
            report(LOG::SEV_ERROR, 1, "path substitution: null search string");
            return;
        }
        std::string search, replace;
        if (!read_rule_part(p, delimiter, search)) {
            report(LOG::SEV_ERROR, 2, "path substitution: unterminated search string");
            return;
        }
        if (!read_rule_part(p, delimiter, replace)) {
            report(LOG::SEV_ERROR, 3, "path substitution: unterminated replace string");
            return;
        }
        char expanded_search[BUFFER_SIZE];
        char expanded_replace[BUFFER_SIZE];
        // Variables are expanded after the split, so a delimiter inside a variable's value cannot
        // end a part. An undefined variable leaves the buffer empty: rule_add() then refuses the
        // search part, whereas an empty replacement is accepted and deletes what matches.
        apply_env_vars(expanded_search, search.c_str(), nullptr, true);
        apply_env_vars(expanded_replace, replace.c_str(), nullptr, true);
        rule_add(expanded_search, expanded_replace);
    }
}

void Substitute::rule_add(const char* search, const char* replace)
{
    // An empty pattern would match everywhere without consuming anything.
    if (!search || !*search) {
        report(LOG::SEV_ERROR, 1, "path substitution: null search string");
        return;
    }
    Rule* rule = new Rule(search, replace);
    // Appending at the tail keeps the rules in the order they were added, which is the order they
    // are applied in.
    if (m_tail)
        m_tail->m_next = rule;
    else
        m_head = rule;
    m_tail = rule;
    ++m_count;
}

void Substitute::set_qv_file_path(const std::string& path)
{
    m_qv_file_path = path;
}

// Copies text to out while replacing $NAME and ${NAME}; out must hold BUFFER_SIZE characters. A
// value is copied without being scanned again, so a "$" inside it stays as it is.
void Substitute::apply_env_vars(char* out, const char* text, const char* path_name, bool verbose)
{
    const std::size_t limit = BUFFER_SIZE - 1;
    std::size_t n = 0;
    out[0] = '\0';
    if (!text)
        return;

    // Looks a name up; false when it is not set.
    auto lookup = [&](const std::string& name, std::string& value) {
        // The stored path serves only these kinds; for others the name is looked up in the
        // environment like any other.
        if (name == "QV_FILE_PATH" && is_file_path_kind(path_name)) {
            value = m_qv_file_path;
            return true;
        }
        // Tells an unset variable, which is an error, from one that is set but empty.
        if (!std::getenv(name.c_str()))
            return false;
        value = HAL::get_env(name);
        return true;
    };
    auto append = [&](const std::string& value) {
        for (std::size_t i = 0; i < value.size() && n < limit; ++i)
            out[n++] = value[i];
    };

    const char* p = text;
    while (*p && n < limit) {
        const char c = *p;
        // The escape is dropped and the next character copied as it is, so an escaped "$" starts
        // no variable. A single escape at the end is kept.
        if (c == ESCAPE) {
            if (p[1]) {
                out[n++] = p[1];
                p += 2;
            }
            else {
                out[n++] = c;
                ++p;
            }
            continue;
        }
        // A "$" that no name or brace follows is plain text, as in "a$/b".
        if (c != '$' || !(is_name_char(p[1]) || p[1] == '{')) {
            out[n++] = c;
            ++p;
            continue;
        }

        const char* name_begin = p + 1;
        bool braced = false;
        bool quiet = false;
        if (*name_begin == '{') {
            braced = true;
            ++name_begin;
            // "${@NAME}" works like "${NAME}" but keeps quiet when the variable is undefined.
            if (*name_begin == '@') {
                quiet = true;
                ++name_begin;
            }
        }
        const char* name_end = name_begin;
        // Without braces the name runs as far as letters, digits and underscores go, so "$A.b"
        // looks up A while "$A_b" looks up A_b.
        while (is_name_char(*name_end))
            ++name_end;
        if (braced && *name_end != '}') {
            if (verbose)
                report(LOG::SEV_ERROR, 4, "path substitution: unterminated $var name \"%s\"",
                       name_begin);
            // Keeps what was written so far and drops the rest: "a/${B" gives "a/".
            break;
        }
        const std::string name(name_begin, name_end);
        std::string value;
        if (!lookup(name, value)) {
            if (verbose && !quiet)
                report(LOG::SEV_ERROR, 5, "path substitution: undefined $var \"%s\"", name.c_str());
            // An undefined variable empties the whole result, not just its own place: "a/$B" gives
            // "" when B is not set.
            n = 0;
            break;
        }
        append(value);
        p = braced ? name_end + 1 : name_end;
    }
    out[n] = '\0';
}

std::string Substitute::apply_rules(const char* text, bool verbose)
{
    const std::string expanded = text ? text : "";
    if (verbose)
        report(LOG::SEV_VDEBUG, 0, "path substitution: apply to %s", expanded.c_str());
    std::string current = expanded;
    std::string result = expanded;
    for (const Rule* rule = m_head; rule; rule = rule->m_next) {
        result = apply_one_rule(current.c_str(), rule->m_search, rule->m_replace, verbose);
        // A rule that leaves nothing does not starve the next one, which starts again from the
        // expanded text. If one rule empties "abc" and the next maps a to x, the result is "xbc";
        // if the emptying rule is the last, the result stays empty.
        current = result.empty() ? expanded : result;
    }
    // Compares the two ends of the chain, so changes that cancel out are not reported.
    if (verbose && result != expanded)
        report(LOG::SEV_DEBUG, 0, "path substitution: %s -> %s", expanded.c_str(),
               result.c_str());
    return result;
}

// Scans from left to right and replaces each match. Scanning goes on after the matched text and
// does not look at the replacement, so a -> aa turns "aba" into "aabaa" and ends.
std::string Substitute::apply_one_rule(const char* text, const char* search, const char* replace,
                                       bool verbose)
{
    std::string out;
    if (!text)
        return out;
    if (!replace)
        replace = "";
    if (!search || !*search) {
        append_limited(out, text);
        return out;
    }
    // Either character in front ties the pattern to the start of the text and is not itself
    // matched.
    const bool anchored = search[0] == '^' || search[0] == '`';
    const char* pattern = anchored ? search + 1 : search;
    const std::size_t limit = BUFFER_SIZE - 1;

    const char* p = text;
    bool may_match = true;
    // Empty text never enters the loop and stays empty, even for a pattern that is just "^". On
    // other text that pattern consumes nothing and puts the replacement in front.
    while (*p && out.size() < limit) {
        int length = 0;
        bool bad_syntax = false;
        if (may_match && match_pattern(p, pattern, &length, verbose, bad_syntax)) {
            append_limited(out, replace);
            p += length;
            // An anchored rule is tried once; a match that consumed nothing must not be tried
            // again at the same place.
            if (anchored)
                may_match = false;
            else if (length == 0 && *p && out.size() < limit)
                out += *p++;
            continue;
        }
        // A malformed pattern is reported once and not tried at the remaining positions.
        if (anchored || bad_syntax)
            may_match = false;
        out += *p++;
    }
    return out;
}

bool Substitute::match(const char* text, const char* pattern, int* length, bool verbose)
{
    bool bad_syntax = false;
    // The syntax flag is dropped here, so false means either no match or a malformed pattern.
    return match_pattern(text, pattern, length, verbose, bad_syntax);
}

void Substitute::print()
{
    for (const Rule* rule = m_head; rule; rule = rule->m_next)
        report(LOG::SEV_INFO, 0, "substitution rule \"%s\" -> \"%s\"", rule->m_search,
               rule->m_replace);
}

} // namespace STRING
} // namespace QV
