// POSIX regular expressions behind the 4.4BSD interface, matched by RE2 in leftmost-longest
// mode, in time linear in the text. The C library matches only patterns with back-references,
// which RE2 lacks; glibc numbers its compile flags and some error codes differently and cannot
// compile a pattern range, so for it the flags and codes are translated and a range is
// compiled from a terminated copy.

#include "base/util/regex.h"

#include <re2/re2.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace {

// The interface's values under short names; the C library's own are the REG_ macros.
constexpr int k_extended = QV::REGEX::RX_EXTENDED;
constexpr int k_icase = QV::REGEX::RX_ICASE;
constexpr int k_nosub = QV::REGEX::RX_NOSUB;
constexpr int k_newline = QV::REGEX::RX_NEWLINE;
constexpr int k_nospec = QV::REGEX::RX_NOSPEC;
constexpr int k_pend = QV::REGEX::RX_PEND;
constexpr int k_notbol = QV::REGEX::RX_NOTBOL;
constexpr int k_noteol = QV::REGEX::RX_NOTEOL;
constexpr int k_startend = QV::REGEX::RX_STARTEND;

constexpr int k_ok = QV::REGEX::RX_OK;
constexpr int k_nomatch = QV::REGEX::RX_NOMATCH;
constexpr int k_badpat = QV::REGEX::RX_BADPAT;
constexpr int k_eparen = QV::REGEX::RX_EPAREN;
constexpr int k_badbr = QV::REGEX::RX_BADBR;
constexpr int k_espace = QV::REGEX::RX_ESPACE;
constexpr int k_empty = QV::REGEX::RX_EMPTY;
constexpr int k_invarg = QV::REGEX::RX_INVARG;

// Marks a regex_t that holds a compiled expression.
constexpr int k_magic = 0xf265;

} // namespace

#include <regex.h>

namespace QV {
namespace REGEX {

namespace {

struct Engine
{
    bool literal = false;    // compiled with RX_NOSPEC: a plain text search
    bool icase = false;
    bool nosub = false;
    bool posix = false;      // matched by the C library
    std::string text;        // the literal text
    std::unique_ptr<RE2> re2;
    ::regex_t compiled;      // with posix
};

int translate_compile_error(int code)
{
    switch (code) {
    case ::REG_NOERROR: return k_ok;
    case ::REG_EEND: return k_badpat;
    // glibc reports a repetition count above its maximum as a too big expression.
    case ::REG_ESIZE: return k_badbr;
    case ::REG_ERPAREN: return k_eparen;
    default:
        // glibc's codes 1 to 13 are those of 4.4BSD.
        return (code >= 1 && code <= 13) ? code : k_badpat;
    }
}

const char* const k_messages[] = {
    nullptr,
    "regexec() failed to match",
    "invalid regular expression",
    "invalid collating element",
    "invalid character class",
    "trailing backslash (\\)",
    "invalid backreference number",
    "brackets ([ ]) not balanced",
    "parentheses not balanced",
    "braces not balanced",
    "invalid repetition count(s)",
    "invalid character range",
    "out of memory",
    "repetition-operator operand invalid",
    "empty (sub)expression",
    "\"can't happen\" -- you found a bug",
    "invalid argument to regex routine",
};

const char* const k_unknown = "*** unknown regexp error code ***";

bool chars_equal(char a, char b, bool icase)
{
    if (!icase)
        return a == b;
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
}

// Finds needle in [begin, end); returns the offset from begin or -1.
regoff_t find_literal(const char* begin, const char* end, const std::string& needle, bool icase)
{
    const char* found = std::search(begin, end, needle.begin(), needle.end(),
                                    [icase](char a, char b) { return chars_equal(a, b, icase); });
    if (found == end && !needle.empty())
        return -1;
    return found - begin;
}

// A POSIX pattern is rewritten into RE2's own syntax, whose matcher runs in time linear in the
// text whatever the pattern: every character is escaped or spelled as a class, so nothing of
// the POSIX meaning depends on how RE2 would read it. Back-references, which no linear
// matcher can follow, go to the C library, and only in patterns without any repetition and
// with few alternatives, where its backtracking is bounded by the text times the choices.
const int k_max_posix_count = 0x7fff;        // the C library's RE_DUP_MAX
const int k_max_engine_count = 1000;         // RE2's largest count, nested counts multiplied
const double k_max_expanded_size = 262144.0; // characters the expanded pattern may stand for
const double k_max_choices_with_back_references = 16.0;
const std::int64_t k_engine_memory = 64 << 20;

// One part of a concatenation in the rewritten pattern.
struct Piece
{
    std::string text;      // with the groups of the pattern as RE2 groups
    std::string plain;     // with every group non-capturing, for extra copies
    int counted = 1;       // product of the counts inside, as RE2 limits it
    double size = 1;       // characters it stands for once RE2 expands its counts
    bool anchor = false;   // cannot be repeated
    bool empty = false;    // may match the empty text
    bool empty_loop = false; // holds an unbounded repetition of something that may match nothing
};

struct Branch
{
    std::vector<Piece> pieces;
};

struct Group
{
    std::vector<Piece> alternatives;   // each finished alternative as one piece
    Branch current;
    bool capturing = false;
    double branches = 1;
    std::size_t index = 0;             // number of the group, counted from 1
};

struct Rewritten
{
    int code = k_ok;
    std::string text;
    std::size_t groups = 0;
    int back_references = 0;
    int repetitions = 0;
    double choices = 1;
};

Piece concatenate(const std::vector<Piece>& pieces)
{
    Piece whole;
    whole.size = 0;
    whole.empty = true;
    for (const Piece& p : pieces) {
        whole.text += p.text;
        whole.plain += p.plain;
        whole.counted = std::max(whole.counted, p.counted);
        whole.size += p.size;
        whole.empty = whole.empty && p.empty;
        whole.empty_loop = whole.empty_loop || p.empty_loop;
    }
    return whole;
}

std::string hex_escape(unsigned char c)
{
    static const char digits[] = "0123456789abcdef";
    std::string out = "\\x{";
    out += digits[c >> 4];
    out += digits[c & 15];
    out += '}';
    return out;
}

// A character as RE2 reads it literally, inside or outside a class.
std::string literal(unsigned char c)
{
    if (std::isalnum(c) || c == '_' || c == ' ')
        return std::string(1, static_cast<char>(c));
    return hex_escape(c);
}

Piece literal_piece(unsigned char c)
{
    Piece p;
    p.text = p.plain = literal(c);
    return p;
}

Piece text_piece(const std::string& text, double size = 1)
{
    Piece p;
    p.text = p.plain = text;
    p.size = size;
    // A back-reference is written as no text: it may stand for an empty group.
    p.empty = text.empty();
    return p;
}

bool known_class(const std::string& name)
{
    static const char* const names[] = {"alpha", "digit", "alnum", "upper", "lower", "space",
                                        "blank", "punct", "print", "graph", "cntrl", "xdigit"};
    for (const char* n : names)
        if (name == n)
            return true;
    return false;
}

// Reads a bracket expression starting after its "[" into an RE2 class; i ends after the "]".
int read_bracket(const std::string& p, std::size_t& i, bool newline, std::string& out)
{
    std::string items;
    bool negated = false;
    if (i < p.size() && p[i] == '^') {
        negated = true;
        ++i;
    }
    bool first = true;
    int previous = -1;   // the last single character, which may start a range
    for (;;) {
        if (i >= p.size())
            return RX_EBRACK;
        const char c = p[i];
        if (c == ']' && !first)
            break;
        first = false;
        int single = -1;
        if (c == '[' && i + 1 < p.size() &&
            (p[i + 1] == ':' || p[i + 1] == '=' || p[i + 1] == '.')) {
            const char kind = p[i + 1];
            const std::string close = std::string(1, kind) + "]";
            const std::size_t end = p.find(close, i + 2);
            if (end == std::string::npos)
                return RX_EBRACK;
            const std::string name = p.substr(i + 2, end - i - 2);
            i = end + 2;
            if (kind == ':') {
                if (!known_class(name))
                    return RX_ECTYPE;
                items += "[:" + name + ":]";
                previous = -1;
                continue;
            }
            // In the C locale a collating element or an equivalence class is one character.
            if (name.size() != 1)
                return RX_ECOLLATE;
            single = static_cast<unsigned char>(name[0]);
        }
        else {
            single = static_cast<unsigned char>(c);
            ++i;
        }
        if (single == '-' && previous >= 0 && i < p.size() && p[i] != ']') {
            // A range from the previous character.
            int high;
            if (p[i] == '[' && i + 1 < p.size() && (p[i + 1] == '.' || p[i + 1] == '=')) {
                const std::string close = std::string(1, p[i + 1]) + "]";
                const std::size_t end = p.find(close, i + 2);
                if (end == std::string::npos)
                    return RX_EBRACK;
                if (end - i - 2 != 1)
                    return RX_ECOLLATE;
                high = static_cast<unsigned char>(p[i + 2]);
                i = end + 2;
            }
            else {
                high = static_cast<unsigned char>(p[i]);
                ++i;
            }
            if (high < previous)
                return RX_ERANGE;
            items += "-" + literal(static_cast<unsigned char>(high));
            previous = -1;
            continue;
        }
        items += literal(static_cast<unsigned char>(single));
        previous = single;
    }
    ++i;
    if (negated && newline)
        items += "\\n";
    out = std::string(negated ? "[^" : "[") + items + "]";
    return k_ok;
}

// Reads the inside of a count after its "{" up to the closing brace ("}" or "\}"), taking an
// escaped digit or comma as itself, as the C library does; i ends after the brace.
int read_count(const std::string& p, std::size_t& i, bool extended, int& low, int& high)
{
    std::string inside;
    for (;;) {
        if (i >= p.size())
            return RX_EBRACE;
        if (extended && p[i] == '}') {
            ++i;
            break;
        }
        if (p[i] == '\\' && i + 1 < p.size()) {
            if (!extended && p[i + 1] == '}') {
                i += 2;
                break;
            }
            inside += p[i + 1];
            i += 2;
            continue;
        }
        inside += p[i++];
    }
    const std::size_t comma = inside.find(',');
    auto number = [](const std::string& digits, int empty, int& value) {
        if (digits.empty()) {
            value = empty;
            return true;
        }
        value = 0;
        for (char d : digits) {
            if (d < '0' || d > '9')
                return false;
            value = std::min(value * 10 + (d - '0'), k_max_posix_count + 1);
        }
        return true;
    };
    if (comma == std::string::npos) {
        if (inside.empty() || !number(inside, 0, low))
            return RX_EBRACE;
        high = low;
    }
    else if (!number(inside.substr(0, comma), 0, low) ||
             !number(inside.substr(comma + 1), -1, high))
        return RX_EBRACE;
    if (low > k_max_posix_count || high > k_max_posix_count || (high >= 0 && high < low))
        return RX_BADBR;
    return k_ok;
}

std::string count_suffix(int low, int high)
{
    if (low == 0 && high < 0)
        return "*";
    if (low == 1 && high < 0)
        return "+";
    if (low == 0 && high == 1)
        return "?";
    if (low == 1 && high == 1)
        return "";
    if (high < 0)
        return "{" + std::to_string(low) + ",}";
    if (low == high)
        return "{" + std::to_string(low) + "}";
    return "{" + std::to_string(low) + "," + std::to_string(high) + "}";
}

// Repeats a piece low to high times (high -1: without bound). Counts that RE2 would refuse
// are written out as copies; only the last copy keeps the groups, so that, as in POSIX, they
// report the last repetition and keep their numbers.
int repeat_piece(Piece& piece, int low, int high)
{
    const int largest = high < 0 ? std::max(low, 1) : std::max(high, 1);
    const double size = piece.size * largest;
    if (size > k_max_expanded_size)
        return RX_ESPACE;
    const bool simple = (low == 0 || low == 1) && (high < 0 || high == 1);
    const bool loops_over_empty = piece.empty_loop || (high < 0 && piece.empty);
    if (simple || static_cast<double>(piece.counted) * largest <= k_max_engine_count) {
        const std::string suffix = count_suffix(low, high);
        piece.text = "(?:" + piece.text + ")" + suffix;
        piece.plain = "(?:" + piece.plain + ")" + suffix;
        if (!simple)
            piece.counted *= largest;
        piece.size = size;
        piece.empty = piece.empty || low == 0;
        piece.empty_loop = loops_over_empty;
        return k_ok;
    }
    // Copies of a loop over something that may match nothing take RE2 memory far beyond their
    // text: two thousand of "(|a+)*" took hundreds of megabytes.
    if (piece.empty_loop)
        return RX_ESPACE;
    // RE2 takes counts up to a limit, nested counts multiplied: the copies are written as a
    // run of counts each within it.
    const int chunk = std::max(1, k_max_engine_count / piece.counted);
    const std::string plain = "(?:" + piece.plain + ")";
    const std::string last = "(?:" + piece.text + ")";
    if (static_cast<double>(plain.size() + 12) * (largest / chunk + 2) > k_max_expanded_size)
        return RX_ESPACE;
    // RE2 joins neighbouring counts of one operand back into one, in time growing with the
    // square of their number: an empty group between them keeps them apart.
    auto run = [&](int required, int optional) {
        std::string out;
        for (; required > 0; required -= chunk)
            out += plain + count_suffix(std::min(required, chunk), std::min(required, chunk)) +
                   "(?:)";
        if (optional < 0)
            out += plain + "*";
        for (; optional > 0; optional -= chunk)
            out += plain + count_suffix(0, std::min(optional, chunk)) + "(?:)";
        return out;
    };
    if (low == 0) {
        // Nothing, or up to high - 1 copies and the last.
        const std::string before = run(0, high < 0 ? -1 : high - 1);
        piece.text = "(?:" + before + last + ")?";
        piece.plain = "(?:" + before + plain + ")?";
    }
    else {
        const std::string before = run(low - 1, high < 0 ? -1 : high - low);
        piece.text = before + last;
        piece.plain = before + plain;
    }
    piece.counted *= chunk;
    piece.size = size;
    piece.empty = piece.empty || low == 0;
    piece.empty_loop = loops_over_empty;
    return k_ok;
}

// The RE2 text of a POSIX pattern, walked with an explicit stack of open groups.
Rewritten rewrite(const std::string& p, bool extended, bool newline)
{
    Rewritten r;
    std::vector<Group> stack(1);
    std::vector<bool> closed_groups(1, false);
    // True where a repetition has nothing to repeat: at the start of the pattern, of a group
    // or of an alternative, and after an anchor.
    auto at_start = [&]() {
        const Branch& b = stack.back().current;
        return b.pieces.empty() || b.pieces.back().anchor;
    };
    auto add = [&](Piece piece) { stack.back().current.pieces.push_back(std::move(piece)); };
    auto anchor = [&](const std::string& text) {
        Piece piece = text_piece(text, 0);
        piece.anchor = true;
        piece.empty = true;
        add(piece);
    };
    auto end_alternative = [&](Group& g) {
        g.alternatives.push_back(concatenate(g.current.pieces));
        g.current.pieces.clear();
    };
    auto join = [](const Group& g, bool plain) {
        std::string out;
        for (std::size_t k = 0; k < g.alternatives.size(); ++k) {
            if (k > 0)
                out += "|";
            out += plain ? g.alternatives[k].plain : g.alternatives[k].text;
        }
        return out;
    };
    auto group_piece = [&](const Group& g) {
        Piece piece;
        piece.size = 0;
        for (const Piece& a : g.alternatives) {
            piece.counted = std::max(piece.counted, a.counted);
            piece.size = std::max(piece.size, a.size);
            piece.empty = piece.empty || a.empty;
            piece.empty_loop = piece.empty_loop || a.empty_loop;
        }
        piece.size = std::max(piece.size, 1.0);
        piece.text = (g.capturing ? "(" : "(?:") + join(g, false) + ")";
        piece.plain = "(?:" + join(g, true) + ")";
        return piece;
    };
    auto open_group = [&]() {
        stack.emplace_back();
        stack.back().capturing = true;
        stack.back().index = ++r.groups;
        closed_groups.push_back(false);
    };
    auto close_group = [&]() {
        Group g = std::move(stack.back());
        stack.pop_back();
        end_alternative(g);
        r.choices = std::min(r.choices * g.branches, 1e9);
        closed_groups[g.index] = true;
        add(group_piece(g));
    };
    auto alternative = [&]() {
        Group& g = stack.back();
        end_alternative(g);
        g.branches += 1;
    };
    auto repeat = [&](int low, int high) {
        ++r.repetitions;
        return repeat_piece(stack.back().current.pieces.back(), low, high);
    };

    std::size_t i = 0;
    while (i < p.size() && r.code == k_ok) {
        const char c = p[i];
        const bool start = at_start();
        if (c == '\\') {
            if (i + 1 >= p.size()) {
                r.code = RX_EESCAPE;
                break;
            }
            const char next = p[i + 1];
            i += 2;
            if (next >= '1' && next <= '9') {
                const std::size_t n = static_cast<std::size_t>(next - '0');
                if (n >= closed_groups.size() || !closed_groups[n]) {
                    r.code = RX_ESUBREG;
                    break;
                }
                ++r.back_references;
                add(text_piece(""));
            }
            else if (!extended && next == '(')
                open_group();
            else if (!extended && next == ')') {
                if (stack.size() == 1)
                    r.code = RX_EPAREN;
                else
                    close_group();
            }
            else if (!extended && next == '|')
                alternative();
            else if (!extended && (next == '{' || next == '+' || next == '?')) {
                if (start) {
                    r.code = RX_BADRPT;
                    break;
                }
                int low = next == '+' ? 1 : 0, high = next == '{' ? 0 : (next == '+' ? -1 : 1);
                if (next == '{') {
                    r.code = read_count(p, i, false, low, high);
                    if (r.code != k_ok)
                        break;
                }
                r.code = repeat(low, high);
            }
            else if (next == 'w')
                add(text_piece("[0-9A-Za-z_]"));
            else if (next == 'W')
                add(text_piece(newline ? "[^0-9A-Za-z_\\n]" : "[^0-9A-Za-z_]"));
            else if (next == 's')
                add(text_piece("[[:space:]]"));
            else if (next == 'S')
                add(text_piece(newline ? "[^[:space:]\\n]" : "[^[:space:]]"));
            else if (next == 'b')
                anchor("\\b");
            else if (next == 'B')
                anchor("\\B");
            else if (next == '`')
                anchor("\\A");
            else if (next == '\'')
                anchor("\\z");
            else if (next == '<' || next == '>') {
                // A word's start or end needs to see the next character, which RE2 cannot.
                r.code = k_badpat;
                break;
            }
            else
                add(literal_piece(static_cast<unsigned char>(next)));
            continue;
        }
        ++i;
        if (c == '[') {
            std::string cls;
            r.code = read_bracket(p, i, newline, cls);
            if (r.code == k_ok)
                add(text_piece(cls));
        }
        else if (c == '.')
            add(text_piece(newline ? "[^\\n]" : "(?s:.)"));
        else if (extended && c == '(')
            open_group();
        else if (extended && c == ')' && stack.size() > 1)
            close_group();
        else if (extended && c == '|')
            alternative();
        else if (c == '*' || (extended && (c == '+' || c == '?' || c == '{'))) {
            if (start) {
                if (!extended) {
                    add(literal_piece('*'));
                    continue;
                }
                r.code = RX_BADRPT;
                break;
            }
            int low = c == '+' ? 1 : 0, high = c == '?' ? 1 : -1;
            if (c == '{') {
                r.code = read_count(p, i, true, low, high);
                if (r.code != k_ok)
                    break;
            }
            r.code = repeat(low, high);
        }
        else if (c == '^' && (extended || stack.back().current.pieces.empty()))
            anchor(newline ? "(?m:^)" : "\\A");
        else if (c == '$' && (extended || i == p.size() || p.compare(i, 2, "\\)") == 0 ||
                                p.compare(i, 2, "\\|") == 0))
            anchor(newline ? "(?m:$)" : "\\z");
        else
            add(literal_piece(static_cast<unsigned char>(c)));
    }
    if (r.code != k_ok)
        return r;
    if (stack.size() > 1) {
        r.code = RX_EPAREN;
        return r;
    }
    end_alternative(stack.back());
    r.choices = std::min(r.choices * stack.back().branches, 1e9);
    r.text = join(stack.back(), false);
    return r;
}

} // namespace

int regcomp(regex_t* preg, const char* pattern, int cflags)
{
    if (!preg)
        return k_invarg;
    preg->re_magic = 0;
    preg->re_nsub = 0;
    preg->re_g = nullptr;
    if (!pattern)
        return k_invarg;

    std::size_t length;
    if (cflags & k_pend) {
        if (!preg->re_endp || preg->re_endp < pattern)
            return k_invarg;
        length = static_cast<std::size_t>(preg->re_endp - pattern);
    }
    else {
        length = std::strlen(pattern);
    }

    Engine* engine = new (std::nothrow) Engine;
    if (!engine)
        return k_espace;
    engine->icase = (cflags & k_icase) != 0;
    engine->nosub = (cflags & k_nosub) != 0;

    if (cflags & k_nospec) {
        if (cflags & k_extended) {
            delete engine;
            return k_invarg;
        }
        engine->literal = true;
        engine->text.assign(pattern, length);
    }
    else {
        // The C library reads a pattern up to its terminator only; a terminator inside the
        // range cannot be handed on, and cutting the pattern there would change its meaning.
        if (std::memchr(pattern, '\0', length)) {
            delete engine;
            return k_invarg;
        }
        const std::string copy(pattern, length);
        const Rewritten rewritten =
            rewrite(copy, (cflags & k_extended) != 0, (cflags & k_newline) != 0);
        if (rewritten.code != k_ok) {
            delete engine;
            return rewritten.code;
        }
        preg->re_nsub = rewritten.groups;
        if (rewritten.back_references > 0) {
            if (rewritten.repetitions > 0 ||
                rewritten.choices > k_max_choices_with_back_references) {
                delete engine;
                return k_espace;
            }
            int flags = 0;
            if (cflags & k_extended)
                flags |= REG_EXTENDED;
            if (cflags & k_icase)
                flags |= REG_ICASE;
            if (cflags & k_nosub)
                flags |= REG_NOSUB;
            if (cflags & k_newline)
                flags |= REG_NEWLINE;
            const int code = ::regcomp(&engine->compiled, copy.c_str(), flags);
            if (code != 0) {
                delete engine;
                return translate_compile_error(code);
            }
            engine->posix = true;
        }
        else {
            RE2::Options options;
            options.set_encoding(RE2::Options::EncodingLatin1);
            options.set_longest_match(true);
            options.set_log_errors(false);
            options.set_case_sensitive((cflags & k_icase) == 0);
            options.set_never_capture((cflags & k_nosub) != 0);
            options.set_max_mem(k_engine_memory);
            engine->re2.reset(new (std::nothrow) RE2(rewritten.text, options));
            if (!engine->re2 || !engine->re2->ok()) {
                const bool refused = !engine->re2 ||
                                     engine->re2->error_code() == RE2::ErrorPatternTooLarge ||
                                     engine->re2->error_code() == RE2::ErrorRepeatSize;
                delete engine;
                return refused ? k_espace : k_badpat;
            }
        }
    }
    preg->re_g = engine;
    preg->re_magic = k_magic;
    return k_ok;
}

int regexec(const regex_t* preg, const char* string, std::size_t nmatch, regmatch_t pmatch[],
            int eflags)
{
    if (!preg || preg->re_magic != k_magic || !preg->re_g)
        return k_badpat;
    if (!string)
        return k_invarg;
    const Engine* engine = static_cast<const Engine*>(preg->re_g);

    regoff_t start = 0;
    regoff_t stop;
    if (eflags & k_startend) {
        if (!pmatch || pmatch[0].rm_so < 0 || pmatch[0].rm_eo < pmatch[0].rm_so)
            return k_invarg;
        start = pmatch[0].rm_so;
        stop = pmatch[0].rm_eo;
    }
    else {
        stop = static_cast<regoff_t>(std::strlen(string));
    }
    if (engine->nosub)
        nmatch = 0;
    if (nmatch > 0 && !pmatch)
        return k_invarg;

    // Offsets are reported from string, while the text to match begins at string + start.
    const char* base = string + start;
    const regoff_t length = stop - start;

    if (engine->literal) {
        const regoff_t found = find_literal(base, base + length, engine->text, engine->icase);
        if (found < 0)
            return k_nomatch;
        for (std::size_t i = 0; i < nmatch; ++i)
            pmatch[i].rm_so = pmatch[i].rm_eo = -1;
        if (nmatch > 0) {
            pmatch[0].rm_so = start + found;
            pmatch[0].rm_eo = start + found + static_cast<regoff_t>(engine->text.size());
        }
        return k_ok;
    }

    if (engine->re2) {
        // RE2 sees "^" and "$" only at the ends of the text it is given: a character before
        // or after the range, neither a newline nor part of a word, keeps them from matching
        // there.
        const bool before = (eflags & k_notbol) != 0;
        const bool after = (eflags & k_noteol) != 0;
        std::string padded;
        re2::StringPiece text(base, static_cast<std::size_t>(length));
        if (before || after) {
            padded.reserve(static_cast<std::size_t>(length) + 2);
            if (before)
                padded += ' ';
            padded.append(base, static_cast<std::size_t>(length));
            if (after)
                padded += ' ';
            text = re2::StringPiece(padded);
        }
        const std::size_t from = before ? 1 : 0;
        std::vector<re2::StringPiece> found(std::max<std::size_t>(nmatch, 1));
        if (!engine->re2->Match(text, from, from + static_cast<std::size_t>(length),
                                RE2::UNANCHORED, found.data(), static_cast<int>(nmatch)))
            return k_nomatch;
        for (std::size_t i = 0; i < nmatch; ++i) {
            if (!found[i].data()) {
                pmatch[i].rm_so = pmatch[i].rm_eo = -1;
                continue;
            }
            const regoff_t offset =
                static_cast<regoff_t>(found[i].data() - text.data()) - static_cast<regoff_t>(from);
            pmatch[i].rm_so = start + offset;
            pmatch[i].rm_eo = start + offset + static_cast<regoff_t>(found[i].size());
        }
        return k_ok;
    }

    if (length > INT_MAX)
        return k_invarg;
    std::vector<::regmatch_t> matches(std::max<std::size_t>(nmatch, 1));
    matches[0].rm_so = 0;
    matches[0].rm_eo = static_cast<::regoff_t>(length);
    int flags = REG_STARTEND;
    if (eflags & k_notbol)
        flags |= REG_NOTBOL;
    if (eflags & k_noteol)
        flags |= REG_NOTEOL;
    const int code = ::regexec(&engine->compiled, base, nmatch, matches.data(), flags);
    if (code == ::REG_NOMATCH)
        return k_nomatch;
    if (code != 0)
        return translate_compile_error(code);
    for (std::size_t i = 0; i < nmatch; ++i) {
        if (matches[i].rm_so < 0) {
            pmatch[i].rm_so = pmatch[i].rm_eo = -1;
        }
        else {
            pmatch[i].rm_so = start + matches[i].rm_so;
            pmatch[i].rm_eo = start + matches[i].rm_eo;
        }
    }
    return k_ok;
}

std::size_t regerror(int errcode, const regex_t*, char* errbuf, std::size_t errbuf_size)
{
    const int count = static_cast<int>(sizeof(k_messages) / sizeof(k_messages[0]));
    const char* text = (errcode > 0 && errcode < count) ? k_messages[errcode] : k_unknown;
    const std::size_t length = std::strlen(text);
    if (errbuf && errbuf_size > 0) {
        const std::size_t copied = std::min(length, errbuf_size - 1);
        std::memcpy(errbuf, text, copied);
        errbuf[copied] = '\0';
    }
    return length + 1;
}

void regfree(regex_t* preg)
{
    if (!preg || preg->re_magic != k_magic || !preg->re_g)
        return;
    Engine* engine = static_cast<Engine*>(preg->re_g);
    if (engine->posix)
        ::regfree(&engine->compiled);
    delete engine;
    preg->re_g = nullptr;
    preg->re_magic = 0;
    preg->re_nsub = 0;
}

Regex::Regex() : m_regex{0, 0, nullptr, nullptr}, m_status(k_empty) {}

Regex::Regex(const char* pattern, regcomp_flag_t flags) : Regex()
{
    reset(pattern, flags);
}

Regex::Regex(const char* begin, const char* end, regcomp_flag_t flags) : Regex()
{
    reset(begin, end, flags);
}

Regex::~Regex()
{
    reset();
}

void Regex::reset()
{
    regfree(&m_regex);
    m_regex = regex_t{0, 0, nullptr, nullptr};
    m_status = k_empty;
}

int Regex::reset(const char* begin, const char* end, regcomp_flag_t flags)
{
    reset();
    m_regex.re_endp = end;
    m_status = regcomp(&m_regex, begin, flags | k_pend);
    return m_status;
}

int Regex::reset(const char* pattern, regcomp_flag_t flags)
{
    return reset(pattern, pattern ? pattern + std::strlen(pattern) : nullptr, flags);
}

std::size_t Regex::nr_of_matches() const
{
    return m_regex.re_nsub + 1;
}

bool Regex::match(const char* begin, const char* end, regmatch_t* matches,
                  regexec_flag_t flags) const
{
    if (!begin || !end || end < begin)
        return false;
    regmatch_t range[1];
    regmatch_t* positions = matches ? matches : range;
    positions[0].rm_so = 0;
    positions[0].rm_eo = end - begin;
    const std::size_t count = matches ? nr_of_matches() : 0;
    return regexec(&m_regex, begin, count, positions, flags | k_startend) == 0;
}

bool Regex::match(const char* text, regmatch_t* matches, regexec_flag_t flags) const
{
    if (!text)
        return false;
    return match(text, text + std::strlen(text), matches, flags);
}

std::string Regex::error_msg() const
{
    if (m_status == 0)
        return "no error";
    char buffer[1024];
    regerror(m_status, &m_regex, buffer, sizeof buffer);
    return buffer;
}

void Regex::swap(Regex& other)
{
    std::swap(m_regex, other.m_regex);
    std::swap(m_status, other.m_status);
}

} // namespace REGEX
} // namespace QV
