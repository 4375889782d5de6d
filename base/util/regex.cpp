// The C library's regular-expression engine behind the 4.4BSD interface. glibc numbers its
// compile flags and some error codes differently and cannot compile a pattern range, so the
// flags and codes are translated here and a range is compiled from a terminated copy.

#include "base/util/regex.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <climits>
#include <cstring>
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
    std::string text;        // the literal text
    ::regex_t compiled;      // everything else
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

// The C library's compiler takes time and memory far beyond the pattern's length for some
// patterns, which are refused before it sees them:
// - bounded repetitions are expanded into copies of what they repeat, so nested counts
//   multiply: "a{255}{255}{255}" takes seconds and gigabytes. "+" counts as two copies, since
//   "x+" is compiled as "xx*".
// - repeating what can match the empty string makes its closure computation grow with the
//   square of the copies: "()" followed by twelve "+" takes seconds.
// - with an anchor ("^", "$", "\b", "\<" ...) anywhere, the closure computation grows
//   exponentially with the nesting of repetitions: nested "(^(|y))*" ten deep takes seconds.
// - back-references are matched by backtracking over every way the rest of the pattern can
//   split the text: with any repetition, in time that grows with a power of the text's
//   length ("(a*)(a*)\1\2b" on 80 characters, ".*(a)\1b" on 500, even "(a?){30}\1b" take
//   seconds); without, it grows with the text times the product of the alternatives. So a
//   pattern with back-references may repeat nothing and choose among few alternatives.
// - copying (with "+" or a count) an operand that can match the empty string and already
//   holds a repetition of such an operand makes the closure computation grow steeply with
//   both the copies and the nesting: "a" followed by twelve "?" and five "+", or
//   "(a?????){1000}", or "(a?+?+?+){100}" take seconds to minutes.
// - every optional part ("?", "*", and each copy beyond the lower bound of a count) can be
//   skipped, and the closure of each reaches the optional parts after it: memory grows with
//   the square of their number ("a{0,10000}" takes 800 megabytes). The star of "x+", which
//   is compiled as "xx*", always follows a copy that cannot be skipped and is not counted.
// - the closure of every unbounded or optional repetition walks the copies it repeats, so
//   stacking repetitions costs the copies times their nesting: "." followed by seventeen "+"
//   is 131072 copies under seventeen levels of stars and takes seconds, where the same
//   copies made by counts alone take milliseconds. Each repetition of an operand that can
//   match the empty text walks them all once more: thirty-two of them after "." and
//   thirteen "+" take seconds.
// - the closure of a repetition of what can already match the empty text ("x**", "(a*)*") is
//   computed again along every way of skipping the optional parts around it, once for each
//   such loop among them: "a", "b", "c" and "d" each followed by thirty "?", then "x**",
//   take a quarter of a second. With an anchor among those parts the cost grows with the cube
//   of the routes: "^(x" with a hundred empty alternatives and "y)+" takes half a second.
// - the C library's matcher never returns when it records sub-matches of a group that holds
//   an anchor and can match the empty text, repeated without bound: "(^a|)+" on "aa"; nor of
//   such a group with alternatives repeated at least once: "(||x||)+" on "x"; nor of a loop
//   over three or more alternatives of which two can match the empty text: "(a?|b?|c?)*" on
//   "abcabc".
const double k_max_starred_size = 65536.0;
const double k_max_loop_walks = 4096.0;
const double k_max_starred_walks = 131072.0;
const double k_max_expanded_size = 262144.0;
const double k_max_repeated_empty_size = 1024.0;
const int k_max_repeat_depth_with_anchors = 4;
const double k_max_choices_with_back_references = 16.0;
const double k_max_optional_parts = 2048.0;

struct Pattern_cost
{
    double size = 0;
    double repeated_empty_size = 0;   // copies of repeated operands that match the empty text
    int repeat_depth = 0;
    int anchors = 0;
    int back_references = 0;
    int repetitions = 0;
    double choices = 1;   // product of the alternatives' counts of every group
    bool copied_nested_empty = false;
    double optional_parts = 0;
    double starred = 0;   // copies under each repetition that may repeat or skip them, summed
    double empty_repetitions = 0;   // copies of repetitions of empty-matching operands
    // Ways of skipping through a run of skippable parts times the loops over the empty text
    // in it, at most over all runs.
    double loop_walks = 0;
    bool endless_submatch_loop = false;   // see the matcher's endless case above

    bool acceptable() const
    {
        return size <= k_max_expanded_size && starred <= k_max_starred_size &&
               starred * (1 + empty_repetitions) <= k_max_starred_walks &&
               repeated_empty_size <= k_max_repeated_empty_size &&
               loop_walks <= k_max_loop_walks && !endless_submatch_loop &&
               (anchors == 0 || repeat_depth <= k_max_repeat_depth_with_anchors) &&
               (back_references == 0 ||
                (repetitions == 0 && choices <= k_max_choices_with_back_references)) &&
               !copied_nested_empty && optional_parts <= k_max_optional_parts;
    }
};

// One group (or the whole pattern) while it is read.
struct Group_cost
{
    double total = 0;               // copies in the group so far
    int depth = 0;                  // deepest nesting of repetitions inside
    bool some_branch_empty = false; // a finished alternative can match the empty text
    bool branch_empty = true;       // the current alternative can, so far
    double branches = 1;            // alternatives of the group so far
    // Deepest nesting inside of repetitions applied to operands that match the empty text.
    int empty_depth = 0;
    double optional = 0;            // optional parts in the group so far
    double starred = 0;             // starred copies in the group so far
    double empty_repetitions = 0;   // copies of repetitions of empty-matching operands
    // The last atom, which a repetition applies to.
    double last = 0;
    int last_depth = 0;
    bool last_empty = false;
    int last_empty_depth = 0;
    double last_optional = 0;
    double last_starred = 0;
    double last_empty_repetitions = 0;
    bool branch_empty_before_last = true;
    // Ways of skipping, without matching a character, from further back up to the current
    // place: the product of the ways of skipping each part of the run of skippable parts
    // just before it. At the group's start, before the last atom and after matching it.
    double routes_at_open = 1;
    double routes_before_last = 1;
    double routes_after_match = 1;
    double last_skips = 0;          // ways of skipping the last atom (0: it must match)
    double branch_routes = 0;       // the sum over the finished alternatives
    bool has_anchor = false;        // an anchor stands somewhere inside
    bool last_is_anchored_group = false;
    double last_group_branches = 0;   // alternatives of the last atom when it is a group
    double empty_branches = 0;        // finished alternatives that can match the empty text
    double last_group_empty_branches = 0;
    // The run's anchor and loops where the group starts: every alternative starts there.
    bool anchor_at_open = false;
    double loops_at_open = 0;
};

// Reads an interval starting after its "{" (or "\{"); returns the position after the closing
// brace, or npos when the interval is malformed (the engine reports that).
std::size_t read_interval(const std::string& p, std::size_t i, bool extended, double& low,
                          double& copies, double& optional, bool& unbounded)
{
    low = 0;
    double high = -1;
    bool comma = false;
    bool any_digit = false;
    for (; i < p.size(); ++i) {
        char c = p[i];
        // The C library reads an escaped character that has no meaning of its own as that
        // character, also inside a count: "{1\0\,}" is "{10,}".
        if (c == '\\' && i + 1 < p.size() && (p[i + 1] == ',' || p[i + 1] == '0')) {
            ++i;
            c = p[i];
        }
        if (c >= '0' && c <= '9') {
            double& bound = comma ? high : low;
            if (comma && high < 0)
                high = 0;
            bound = std::min(bound * 10 + (c - '0'), 1e9);
            any_digit = true;
        }
        else if (c == ',' && !comma) {
            comma = true;
        }
        else if (extended && c == '}') {
            break;
        }
        else if (!extended && c == '\\' && i + 1 < p.size() && p[i + 1] == '}') {
            ++i;
            break;
        }
        else {
            return std::string::npos;
        }
    }
    // The C library takes a missing lower bound as 0: "{,}" is "*" and "{,n}" is "{0,n}".
    if (i >= p.size() || (!any_digit && !comma))
        return std::string::npos;
    // "{m,}" becomes m copies and a starred one.
    copies = std::max(comma ? (high < 0 ? low + 1 : high) : low, 1.0);
    optional = comma ? (high < 0 ? 1.0 : std::max(high - low, 0.0)) : 0.0;
    unbounded = comma && high < 0;
    return i + 1;
}

// i is just after "["; returns the position after the closing "]".
std::size_t skip_bracket(const std::string& p, std::size_t i)
{
    if (i < p.size() && p[i] == '^')
        ++i;
    if (i < p.size() && p[i] == ']')
        ++i;
    while (i < p.size() && p[i] != ']') {
        if (p[i] == '[' && i + 1 < p.size() &&
            (p[i + 1] == '.' || p[i + 1] == ':' || p[i + 1] == '=')) {
            const char kind = p[i + 1];
            std::size_t j = i + 2;
            while (j + 1 < p.size() && !(p[j] == kind && p[j + 1] == ']'))
                ++j;
            i = j + 2;
            continue;
        }
        ++i;
    }
    return i + 1;
}

Pattern_cost pattern_cost(const std::string& p, bool extended)
{
    Pattern_cost cost;
    std::vector<Group_cost> stack(1);
    const double cap = k_max_expanded_size * 2;
    double routes = 1;   // skip routes up to the current place
    // Loops over the empty text in the current run of skippable parts: the closure of each is
    // computed along every route through the run, before and after it.
    double loops_in_run = 0;
    bool anchor_in_run = false;
    auto note_run = [&](double run_routes, bool cubed = false) {
        const double r = std::min(run_routes, cap);
        const double weight = cubed ? std::min(r * r * r, cap) : r;
        cost.loop_walks = std::max(cost.loop_walks, std::min(weight * loops_in_run, cap));
    };
    auto end_run = [&]() { note_run(routes); };
    // The last atom must match a character unless a repetition after it allows skipping it;
    // only when the next part starts is that known, and the run ends before that atom.
    bool last_must_match = false;
    auto settle = [&]() {
        if (!last_must_match)
            return;
        last_must_match = false;
        note_run(stack.back().routes_before_last);
        loops_in_run = 0;
        anchor_in_run = false;
    };

    // A measure kept as the group's sum and the last atom's share of it: a new atom adds its
    // share, and a repetition of the last atom replaces its share by the repeated one.
    auto add_last = [&](double& sum, double& last, double value) {
        sum = std::min(sum + value, cap);
        last = value;
    };
    auto repeat_last = [&](double& sum, double& last, double copies, double added) {
        const double repeated = std::min(last * copies + added, cap);
        sum = std::min(sum + repeated - last, cap);
        last = repeated;
    };

    auto atom = [&](double size, int depth, bool empty, int empty_depth = 0,
                    double optional = 0, double starred = 0, double empty_repetitions = 0) {
        settle();
        Group_cost& g = stack.back();
        g.last_is_anchored_group = false;
        g.last_group_branches = 0;
        add_last(g.empty_repetitions, g.last_empty_repetitions, empty_repetitions);
        add_last(g.starred, g.last_starred, starred);
        add_last(g.optional, g.last_optional, optional);
        add_last(g.total, g.last, size);
        g.last_depth = depth;
        g.last_empty = empty;
        g.last_empty_depth = empty_depth;
        g.empty_depth = std::max(g.empty_depth, empty_depth);
        g.branch_empty_before_last = g.branch_empty;
        g.branch_empty = g.branch_empty && empty;
        g.depth = std::max(g.depth, depth);
        // An atom that must match a character ends every skip route; an empty one passes
        // them on.
        g.routes_before_last = routes;
        g.last_skips = empty ? 1 : 0;
        if (!empty) {
            last_must_match = true;
            routes = 1;
        }
        g.routes_after_match = routes;
    };
    auto anchor = [&]() {
        ++cost.anchors;
        stack.back().has_anchor = true;
        atom(0, 0, true);
        anchor_in_run = true;
    };
    auto alternative = [&]() {
        settle();
        Group_cost& g = stack.back();
        g.some_branch_empty = g.some_branch_empty || g.branch_empty;
        if (g.branch_empty)
            g.empty_branches = std::min(g.empty_branches + 1, cap);
        g.branch_empty = true;
        g.branches = std::min(g.branches + 1, cap);
        g.last = 0;
        g.last_empty = false;
        g.last_empty_depth = 0;
        g.last_optional = 0;
        g.last_starred = 0;
        g.last_empty_repetitions = 0;
        g.last_is_anchored_group = false;
        g.last_group_branches = 0;
        g.branch_empty_before_last = true;
        // Each alternative is one more way through the group.
        g.branch_routes = std::min(g.branch_routes + routes, cap);
        end_run();
        routes = g.routes_at_open;
        anchor_in_run = anchor_in_run || g.anchor_at_open;
        loops_in_run = std::max(loops_in_run, g.loops_at_open);
        g.routes_before_last = routes;
        g.routes_after_match = routes;
        g.last_skips = 0;
    };
    auto open_group = [&]() {
        settle();
        stack.emplace_back();
        stack.back().routes_at_open = routes;
        stack.back().anchor_at_open = anchor_in_run;
        stack.back().loops_at_open = loops_in_run;
    };
    auto close_group = [&]() {
        if (stack.size() == 1) {
            atom(1, 0, false);
            return;
        }
        settle();
        const Group_cost g = stack.back();
        stack.pop_back();
        cost.choices = std::min(cost.choices * g.branches, cap);
        const bool empty = g.some_branch_empty || g.branch_empty;
        const double end_routes = std::min(g.branch_routes + routes, cap);
        end_run();
        const double loops_before = std::max(loops_in_run, g.loops_at_open);
        const bool anchor_before = anchor_in_run || g.anchor_at_open;
        atom(std::max(g.total, 1.0), g.depth, empty, g.empty_depth, g.optional, g.starred,
             g.empty_repetitions);
        // Routes that start inside the group run on past its end.
        Group_cost& outer = stack.back();
        outer.has_anchor = outer.has_anchor || g.has_anchor;
        outer.last_is_anchored_group = g.has_anchor;
        outer.last_group_branches = g.branches;
        outer.last_group_empty_branches = g.empty_branches + (g.branch_empty ? 1 : 0);
        outer.routes_before_last = g.routes_at_open;
        outer.last_skips = empty ? std::max(1.0, end_routes / std::max(g.routes_at_open, 1.0)) : 0;
        // A group is not seen as cutting a run: its last alternative's run may go on.
        last_must_match = false;
        routes = end_routes;
        loops_in_run = loops_before;
        anchor_in_run = anchor_before;
        outer.routes_after_match = end_routes;
    };
    auto repeat = [&](double copies, bool may_be_absent, double optional, bool unbounded) {
        ++cost.repetitions;
        Group_cost& g = stack.back();
        if (g.last_empty && unbounded) {
            if (g.last_is_anchored_group || (copies > 1 && g.last_group_branches > 1) ||
                (g.last_group_branches >= 3 && g.last_group_empty_branches >= 2))
                cost.endless_submatch_loop = true;
            loops_in_run = std::min(loops_in_run + 1, cap);
            note_run(g.routes_before_last * std::max(g.last_skips, 1.0), anchor_in_run);
        }
        double skips = 0;
        if (g.last_empty)
            skips = std::min(std::pow(std::max(g.last_skips, 1.0), copies), cap);
        if (may_be_absent)
            skips = std::min(skips + 1, cap);
        g.last_skips = skips;
        if (skips > 0)
            last_must_match = false;
        routes = skips > 0
                     ? std::max(std::min(g.routes_before_last * skips, cap), g.routes_after_match)
                     : g.routes_after_match;
        // Every copy keeps the stars inside it; a repetition that may repeat or skip its
        // operand adds one more star over one copy of it.
        const bool starred = unbounded || may_be_absent || optional > 0;
        repeat_last(g.starred, g.last_starred, copies, starred ? g.last : 0);
        repeat_last(g.empty_repetitions, g.last_empty_repetitions, copies, g.last_empty ? 1 : 0);
        repeat_last(g.optional, g.last_optional, copies, optional);
        repeat_last(g.total, g.last, copies, 0);
        if (g.last_empty) {
            cost.repeated_empty_size = std::min(cost.repeated_empty_size + g.last, cap);
            if (copies > 1 && g.last_empty_depth > 0)
                cost.copied_nested_empty = true;
            ++g.last_empty_depth;
            g.empty_depth = std::max(g.empty_depth, g.last_empty_depth);
        }
        g.last_empty = g.last_empty || may_be_absent;
        g.branch_empty = g.branch_empty_before_last && g.last_empty;
        ++g.last_depth;
        g.depth = std::max(g.depth, g.last_depth);
        cost.repeat_depth = std::max(cost.repeat_depth, g.last_depth);
    };
    auto interval = [&](std::size_t& i) {
        double low = 0, copies = 1, optional = 0;
        bool unbounded = false;
        const std::size_t after = read_interval(p, i, extended, low, copies, optional, unbounded);
        if (after == std::string::npos)
            return false;
        repeat(copies, low == 0, optional, unbounded);
        i = after;
        return true;
    };

    std::size_t i = 0;
    while (i < p.size()) {
        const char c = p[i];
        if (c == '\\' && i + 1 < p.size()) {
            const char next = p[i + 1];
            i += 2;
            if (next == 'b' || next == 'B' || next == '<' || next == '>' || next == '`' ||
                next == '\'')
                anchor();
            else if (next >= '1' && next <= '9') {
                ++cost.back_references;
                atom(1, 0, false);
            }
            else if (!extended && next == '(')
                open_group();
            else if (!extended && next == ')')
                close_group();
            else if (!extended && next == '|')
                alternative();
            else if (!extended && next == '+')   // the C library's extension, compiled as "+"
                repeat(2, false, 0, true);
            else if (!extended && next == '?')
                repeat(1, true, 1, false);
            else if (!extended && next == '{')
                interval(i);
            else
                atom(1, 0, false);
            continue;
        }
        ++i;
        if (c == '[') {
            i = skip_bracket(p, i);
            atom(1, 0, false);
        }
        else if (extended && c == '(')
            open_group();
        else if (extended && c == ')')
            close_group();
        else if (extended && c == '|')
            alternative();
        else if (extended && c == '{') {
            if (!interval(i))
                atom(1, 0, false);
        }
        else if (extended && c == '+')
            repeat(2, false, 0, true);
        else if (c == '*')
            repeat(1, true, 1, true);
        else if (extended && c == '?')
            repeat(1, true, 1, false);
        else if (c == '^' || c == '$')
            anchor();
        else
            atom(1, 0, false);
    }
    while (stack.size() > 1)
        close_group();
    settle();
    end_run();
    cost.size = stack.back().total;
    cost.choices = std::min(cost.choices * stack.back().branches, cap);
    cost.optional_parts = stack.back().optional;
    cost.starred = stack.back().starred;
    cost.empty_repetitions = stack.back().empty_repetitions;
    return cost;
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
        if (!pattern_cost(copy, (cflags & k_extended) != 0).acceptable()) {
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
        preg->re_nsub = engine->compiled.re_nsub;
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
    if (!engine->literal)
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
