// POSIX regular expressions with the 4.4BSD interface: compiling a range of a pattern
// (RX_PEND), matching a range of a text (RX_STARTEND), and the 4.4BSD flag and error values
// whatever C library is underneath.
//
// The flags and codes are the engine's REG_EXTENDED, REG_STARTEND, REG_EPAREN and so on, with
// the 4.4BSD values, spelled RX_ here: the C library's <regex.h> (which GoogleTest and others
// include) turns the REG_ names into macros of its own values.
#ifndef BASE_UTIL_REGEX_H
#define BASE_UTIL_REGEX_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace QV {
namespace REGEX {

// Flags of regcomp, combined with "|"; plain numbers (0, 1) work as well.
typedef int regcomp_flag_t;
enum : int {
    RX_BASIC    = 0,
    RX_EXTENDED = 1,
    RX_ICASE    = 2,
    RX_NOSUB    = 4,
    RX_NEWLINE  = 8,
    RX_NOSPEC   = 16,   // the whole pattern is literal text
    RX_PEND     = 32    // the pattern ends at re_endp, not at a terminator
};

// Flags of regexec.
typedef int regexec_flag_t;
enum : int {
    RX_NONE     = 0,
    RX_NOTBOL   = 1,
    RX_NOTEOL   = 2,
    RX_STARTEND = 4     // the text is the range pmatch[0].rm_so to pmatch[0].rm_eo
};

// Result codes of regcomp and regexec.
enum : int {
    RX_OK       = 0,
    RX_NOMATCH  = 1,
    RX_BADPAT   = 2,
    RX_ECOLLATE = 3,
    RX_ECTYPE   = 4,
    RX_EESCAPE  = 5,
    RX_ESUBREG  = 6,
    RX_EBRACK   = 7,
    RX_EPAREN   = 8,
    RX_EBRACE   = 9,
    RX_BADBR    = 10,
    RX_ERANGE   = 11,
    RX_ESPACE   = 12,
    RX_BADRPT   = 13,
    RX_EMPTY    = 14,
    RX_ASSERT   = 15,
    RX_INVARG   = 16
};

typedef std::int64_t regoff_t;

struct regmatch_t
{
    regoff_t rm_so;   // start of the match
    regoff_t rm_eo;   // just after its end
};

// A compiled expression.
struct regex_t
{
    int re_magic;          // set while an expression is compiled
    std::size_t re_nsub;   // number of parenthesised sub-expressions
    const char* re_endp;   // end of the pattern, read with RX_PEND
    void* re_g;            // the engine's own data
};

int regcomp(regex_t* preg, const char* pattern, int cflags);
int regexec(const regex_t* preg, const char* string, std::size_t nmatch, regmatch_t pmatch[],
            int eflags);
// Writes the text of errcode into errbuf (cut to errbuf_size - 1 characters, terminated) and
// returns the size the whole text needs, terminator included.
std::size_t regerror(int errcode, const regex_t* preg, char* errbuf, std::size_t errbuf_size);
void regfree(regex_t* preg);

// A compiled expression with its status.
class Regex
{
public:
    // Nothing compiled: status RX_EMPTY.
    Regex();
    Regex(const char* pattern, regcomp_flag_t flags);
    Regex(const char* begin, const char* end, regcomp_flag_t flags);
    ~Regex();

    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;

    // Frees the compiled expression; status becomes RX_EMPTY.
    void reset();
    // Compiles the range [begin, end) and returns the new status.
    int reset(const char* begin, const char* end, regcomp_flag_t flags);
    int reset(const char* pattern, regcomp_flag_t flags);

    // True exactly when an expression is compiled.
    explicit operator bool() const { return m_status == 0; }

    int status() const { return m_status; }

    // Sub-expressions plus one (the whole match).
    std::size_t nr_of_matches() const;

    // Matches the range [begin, end). With matches not null, it must hold nr_of_matches()
    // entries; they receive offsets counted from begin (-1 for groups that took no part).
    bool match(const char* begin, const char* end, regmatch_t* matches,
               regexec_flag_t flags = RX_NONE) const;
    bool match(const char* text, regmatch_t* matches, regexec_flag_t flags = RX_NONE) const;

    // "no error" while compiled, else the engine's text for the status.
    std::string error_msg() const;

    void swap(Regex& other);

private:
    regex_t m_regex;
    int m_status;
};

} // namespace REGEX
} // namespace QV

#endif
