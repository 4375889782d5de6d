// Small text functions: C-string copies, case, stripping, line splitting, number conversions
// and the substitution of environment variables and search-and-replace rules in paths.
#ifndef BASE_STRING_STRING_UTIL_H
#define BASE_STRING_STRING_UTIL_H

#include "base/stlext/pointers.h"

#include <cstddef>
#include <string>

namespace QV {
namespace STRING {

// Names of the search-path kinds.
inline constexpr const char* SHADER_PATH_NAME = "shader";
inline constexpr const char* TEXTURE_PATH_NAME = "texture";
inline constexpr const char* IMAGE_PATH_NAME = "image";
inline constexpr const char* INCLUDE_PATH_NAME = "include";
inline constexpr const char* ICON_PATH_NAME = "icon";

// A copy allocated with new[] (free it with delete[]); null for null.
char* dup(const char* text);
// A copy of at most n characters plus a terminator; null for null.
char* ndup(const char* text, std::size_t n);

int compare_case_insensitive(const char* a, const char* b);
int compare_case_insensitive(const char* a, const char* b, std::size_t n);

void to_upper(std::string& text);
void to_lower(std::string& text);
std::string to_upper(const std::string& text);
std::string to_lower(const std::string& text);

// Copies without leading, trailing or both kinds of the characters in chars; an empty chars
// means white space (blank, tab, line feed, vertical tab, form feed, carriage return).
std::string lstrip(const std::string& text, const std::string& chars = std::string());
std::string rstrip(const std::string& text, const std::string& chars = std::string());
std::string strip(const std::string& text, const std::string& chars = std::string());

// Receives one line at a time.
class I_line_receiver
{
public:
    virtual ~I_line_receiver() = default;
    virtual void operator()(const char* line) const = 0;
};

// Hands every line of text to receiver, without its line end. A line ends at "\n", "\r",
// "\r\n" or "\n\r"; a line end at the very end adds no empty line, an empty text is one empty
// line and a null text gives none.
void split_lines(const char* text, const I_line_receiver& receiver);

std::string btos(bool value);
std::string ftos(float value);
std::string dtos(double value);
std::string itos(int value);
std::string itos(unsigned int value);
std::string itos(long value);
std::string itos(unsigned long value);
std::string itos(long long value);
std::string itos(unsigned long long value);

// Lenient conversions: leading white space is skipped, as many characters as form a number
// are read and the rest is ignored; nothing readable gives 0. stoi also gives 0 for a value
// that fits neither int nor unsigned int.
int stoi(const std::string& text);
unsigned int stoui(const std::string& text);
long stol(const std::string& text);
unsigned long stoul(const std::string& text);
float stof(const std::string& text);
double stod(const std::string& text);

namespace detail {
template <class T>
struct Same
{
    typedef T type;
};
} // namespace detail

// Strict conversion: valid only when the whole text (leading white space allowed, nothing
// after the number, not even a blank) reads as a T. The value is what was read, 0 when
// nothing was. For bool only "0" and "1" are valid. Defined for int, unsigned int, float,
// double and bool.
template <class T, class S = std::string, bool B = false>
STLEXT::Likely<T> lexicographic_cast_s(const typename detail::Same<S>::type& text);

template <>
STLEXT::Likely<int> lexicographic_cast_s<int, std::string, false>(const std::string& text);
template <>
STLEXT::Likely<unsigned int> lexicographic_cast_s<unsigned int, std::string, false>(
    const std::string& text);
template <>
STLEXT::Likely<float> lexicographic_cast_s<float, std::string, false>(const std::string& text);
template <>
STLEXT::Likely<double> lexicographic_cast_s<double, std::string, false>(const std::string& text);
template <>
STLEXT::Likely<bool> lexicographic_cast_s<bool, std::string, false>(const std::string& text);

// One search-and-replace rule of a Substitute.
class Rule
{
public:
    Rule(const char* search, const char* replace);
    ~Rule();
    Rule(const Rule&) = delete;
    Rule& operator=(const Rule&) = delete;

    Rule* m_next;
    char* m_search;
    char* m_replace;
};

// Substitution applied to file names before they are opened: environment variables ($NAME,
// ${NAME}, ${@NAME} quiet) are expanded, then the rules are applied in order. Built-in rules
// turn "\" into "/", a ".dll" ending into ".so" and a ".lib" ending into ".a"; further rules
// come from the environment variable QV_RAY_SUBSTITUTE, written as
// <delimiter>search<delimiter>replace<delimiter>, e.g. "|/net/a|/mnt/a|".
//
// In a search pattern "?" matches any one character, "[x-y]" one character from x to y, a
// leading "^" or "`" anchors it at the start and a trailing "$" at the end. The character
// with code 27 makes the character after it literal. Problems are logged, never fatal.
class Substitute
{
public:
    // Texts of expansions and rule results are cut to this many characters less one.
    static const std::size_t BUFFER_SIZE = 1024;
    static const char ESCAPE = 27;

    Substitute();
    ~Substitute();
    Substitute(const Substitute&) = delete;
    Substitute& operator=(const Substitute&) = delete;

    // "" for null; otherwise the expanded text with the rules applied. path_name is the
    // search-path kind the text belongs to, or null.
    std::string substitute(const char* text, bool verbose = true,
                           const char* path_name = nullptr);

    // Appends the rules written in rules; a malformed rule is reported and ends the parsing.
    void rule_parse(const char* rules);
    // Appends one rule; an empty search pattern is reported and the rule dropped.
    void rule_add(const char* search, const char* replace);

    // The value of QV_FILE_PATH in the paths of the kinds "shader", "image" and "include".
    void set_qv_file_path(const std::string& path);
    const std::string& get_qv_file_path() const { return m_qv_file_path; }

    // Expands the variables of text into out, which holds BUFFER_SIZE characters.
    void apply_env_vars(char* out, const char* text, const char* path_name, bool verbose);
    // Applies every rule to text.
    std::string apply_rules(const char* text, bool verbose);
    // Applies one rule to text.
    std::string apply_one_rule(const char* text, const char* search, const char* replace,
                               bool verbose);
    // Whether pattern matches at the start of text; length receives the matched characters.
    bool match(const char* text, const char* pattern, int* length, bool verbose);

    // Logs every rule.
    void print();

    std::size_t rule_count() const { return m_count; }
    const Rule* first_rule() const { return m_head; }

private:
    Rule* m_head;
    Rule* m_tail;
    std::size_t m_count;
    std::string m_qv_file_path;
};

} // namespace STRING
} // namespace QV

#endif
