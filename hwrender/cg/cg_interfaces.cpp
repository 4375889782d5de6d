/*
 * Turns shader text that uses interfaces into plain HLSL for one given set of connections. An
 * interface becomes a struct holding an integer, and a call on it goes through a generated
 * dispatcher that compares the integer with the slots of the connected objects. The text is first
 * copied with comments and strings blanked at unchanged offsets; tokens are found in that copy,
 * while replacement ranges are cut from the real source. Replacements are gathered as edits
 * against the original offsets and applied together, and then instances and dispatcher bodies are
 * appended. Open arrays of other types are sized last, by a fresh scan of the rewritten text.
 */
#include "hwrender/cg/cg_interfaces.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

namespace QV {
namespace CGRT {

namespace {

// A half-open range of offsets. The blanked copy has the same length as the source, so one token
// can index either text.
struct Token {
    size_t begin;
    size_t end;
    // True for words, keywords included; false for numbers and single punctuation characters.
    // Bracket counters skip words by this flag and look at the first character of the rest.
    bool ident;
};

// The cast matters: std::isalpha has undefined behaviour for a negative char, which a byte above
// 127 can be.
bool ident_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool ident_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Spaces over [from, to) of the text, its newlines left where they are, so that lines and
// columns after it keep their places.
void blank_range(std::string& text, size_t from, size_t to)
{
    // `to` may lie past the end of the text, so the size is tested too.
    for (size_t k = from; k < to && k < text.size(); ++k)
        if (text[k] != '\n')
            text[k] = ' ';
}

// The source with comments and strings blanked (newlines kept), so that nothing in them is
// taken for code.
std::string code_only(const std::string& s)
{
    // Blanking a copy in place, rather than cutting pieces out, keeps offsets equal in both texts;
    // the edits depend on it.
    std::string out = s;
    const size_t n = s.size();
    size_t i = 0;
    const auto blank = [&out](size_t from, size_t to) { blank_range(out, from, to); };
    while (i < n) {
        if (s[i] == '/' && i + 1 < n && s[i + 1] == '/') {
            const size_t b = i;
            while (i < n && s[i] != '\n')
                ++i;
            blank(b, i);
        } else if (s[i] == '/' && i + 1 < n && s[i + 1] == '*') {
            const size_t b = i;
            i += 2;
            while (i + 1 < n && !(s[i] == '*' && s[i + 1] == '/'))
                ++i;
            // An unclosed comment stops the loop one character short of the end; the clamp then
            // makes it run to the end of the text.
            i = std::min(n, i + 2);
            blank(b, i);
        } else if (s[i] == '"') {
            const size_t b = i++;
            // A backslash takes the next character with it, so an escaped quote does not close the
            // string. A string without a closing quote ends at its line, so the code on later
            // lines is still seen.
            while (i < n && s[i] != '"' && s[i] != '\n')
                i += s[i] == '\\' ? 2 : 1;
            i = std::min(n, i + 1);
            blank(b, i);
        } else {
            ++i;
        }
    }
    return out;
}

// Splits blanked code into words, numbers and single characters. Operators are not joined: "::"
// gives two tokens, which is why callers match sequences such as "." then "length".
std::vector<Token> tokens_of(const std::string& code)
{
    std::vector<Token> out;
    const size_t n = code.size();
    size_t i = 0;
    while (i < n) {
        const char c = code[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (ident_start(c)) {
            const size_t b = i;
            while (i < n && ident_char(code[i]))
                ++i;
            out.push_back({b, i, true});
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            // Letters, digits and dots are taken together, so "1.5f" is one token and its dot
            // cannot be mistaken for a member access.
            const size_t b = i;
            while (i < n && (ident_char(code[i]) || code[i] == '.'))
                ++i;
            out.push_back({b, i, false});
        } else {
            out.push_back({i, i + 1, false});
            ++i;
        }
    }
    return out;
}

int line_of(const std::string& s, size_t at)
{
    return 1 + static_cast<int>(std::count(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(std::min(at, s.size())), '\n'));
}

std::string trimmed(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return s.substr(b, e - b);
}

// One text in place of a range, with as many newlines as the range held.
std::string keeping_lines(const std::string& text, const std::string& old)
{
    std::string out = text;
    out.append(static_cast<size_t>(std::count(old.begin(), old.end(), '\n')), '\n');
    return out;
}

// One method of an interface, cut into the pieces needed to write its prototype, its forwarding
// body and its dispatcher.
struct Method {
    std::string result;
    std::string name;
    std::string parameters; // as written, between the parentheses
    // The bare parameter names, for passing the values on: "float3 P, float k" gives P and k.
    std::vector<std::string> arguments;
};

struct Interface {
    std::string name;
    std::vector<Method> methods;
};

// Replaces [begin, end) of the original source by `text`. Offsets never refer to text already
// edited, so passes can add edits in whatever order they find them.
struct Edit {
    size_t begin;
    size_t end;
    std::string text;
};

// Each "name.length" of an array in `counts` becomes the array's element count.
void edit_lengths(const std::string& code, const std::string& source, const std::vector<Token>& tokens,
                  const std::map<std::string, std::string>& counts, std::vector<Edit>* edits)
{
    // False past the last token, so callers may look ahead without a bounds test.
    auto is = [&](size_t t, const char* word) {
        return t < tokens.size() && code.compare(tokens[t].begin, tokens[t].end - tokens[t].begin, word) == 0;
    };
    for (size_t t = 0; t + 2 < tokens.size(); ++t) {
        // A name that itself follows a dot is a field of something else that happens to share the
        // array's name, so it is left alone.
        if (!tokens[t].ident || !is(t + 1, ".") || !is(t + 2, "length") || (t > 0 && is(t - 1, ".")))
            continue;
        auto found = counts.find(code.substr(tokens[t].begin, tokens[t].end - tokens[t].begin));
        if (found == counts.end())
            continue;
        // The range runs from the name to the end of "length", so "lights.length" as a whole
        // becomes, say, "3".
        const size_t b = tokens[t].begin, e = tokens[t + 2].end;
        edits->push_back({b, e, keeping_lines(found->second, source.substr(b, e - b))});
        t += 2;
    }
}

// The source with the edits made, in the order of their places; an edit inside one made
// before it is dropped.
std::string with_edits(const std::string& source, std::vector<Edit> edits)
{
    // The edits come from several scans and so arrive out of order; the single forward copy below
    // needs them by rising begin.
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
    std::string out;
    size_t at = 0;
    for (const Edit& edit : edits) {
        if (edit.begin < at)
            continue;
        out.append(source, at, edit.begin - at);
        out += edit.text;
        at = edit.end;
    }
    out.append(source, at, std::string::npos);
    return out;
}

// The arrays of other types declared without a size at the top level ("usamplerRECT t[];")
// take the element count of what is connected to them, at least one, and so do their
// ".length"s: HLSL has no open arrays, and a new count compiles anew.
std::string size_open_arrays(const std::string& source, const std::vector<Interface_connection>& connections)
{
    // Keyed by parameter name. An open array without an entry here is left as written.
    std::map<std::string, size_t> counts;
    for (const Interface_connection& c : connections)
        counts[c.parameter] = c.types.size();
    const std::string code = code_only(source);
    const std::vector<Token> tokens = tokens_of(code);
    auto is = [&](size_t t, const char* word) {
        return t < tokens.size() && code.compare(tokens[t].begin, tokens[t].end - tokens[t].begin, word) == 0;
    };
    // Gives the count as text, or an empty string when nothing is recorded for the name; "0" is
    // therefore a found count, not a missing one.
    auto count_of = [&](size_t t) {
        auto found = tokens[t].ident ? counts.find(code.substr(tokens[t].begin, tokens[t].end - tokens[t].begin))
                                     : counts.end();
        return found == counts.end() ? std::string() : std::to_string(found->second);
    };
    std::vector<Edit> edits;
    std::map<std::string, std::string> sized;
    int depth = 0, parens = 0;
    for (size_t t = 0; t < tokens.size(); ++t) {
        const char ch = code[tokens[t].begin];
        if (!tokens[t].ident) {
            depth += ch == '{' ? 1 : ch == '}' ? -1 : 0;
            parens += ch == '(' ? 1 : ch == ')' ? -1 : 0;
            continue;
        }
        // Accepts a type word, a name and an empty "[]" outside braces and parentheses, which
        // leaves out locals, struct fields and function parameters. Interface arrays already have
        // a number between their brackets by now and do not match.
        if (depth != 0 || parens != 0 || t == 0 || !tokens[t - 1].ident || !is(t + 1, "[") || !is(t + 2, "]"))
            continue;
        const std::string count = count_of(t);
        if (count.empty())
            continue;
        const std::string name = code.substr(tokens[t].begin, tokens[t].end - tokens[t].begin);
        // Keeps the true count, even 0, for ".length", while the declaration below is given at
        // least one element. With nothing connected, "t[]" becomes "t[1]" and "t.length" becomes
        // "0", so a loop up to the length does not run.
        sized[name] = count;
        const size_t b = tokens[t + 1].begin, e = tokens[t + 2].end;
        edits.push_back({b, e, keeping_lines("[" + (count == "0" ? std::string("1") : count) + "]", source.substr(b, e - b))});
        t += 2;
    }
    // With no array sized there is no ".length" to replace either.
    if (sized.empty())
        return source;
    edit_lengths(code, source, tokens, sized, &edits);
    return with_edits(source, std::move(edits));
}

// Declared ahead for the public function below; the second unnamed namespace holding its body is
// the same one within a translation unit.
Interface_rewrite rewrite_interfaces_only(const std::string& source, const std::vector<Interface_connection>& connections);

} // namespace

// Interfaces go first because their arrays leave that step with sizes and lengths filled in. The
// second step tokenizes the new text itself, since offsets into the old source no longer fit.
// After a failure it is skipped, and the result carries the listing with an empty source.
Interface_rewrite rewrite_interfaces(const std::string& source, const std::vector<Interface_connection>& connections)
{
    Interface_rewrite result = rewrite_interfaces_only(source, connections);
    if (result.ok)
        result.source = size_open_arrays(result.source, connections);
    return result;
}

namespace {

// Works in three scans of one token list: interfaces become handle structs, user types are
// searched for interface members, and global interface parameters become static handles with
// numbered slots. The later scans rely on the names found by the earlier ones. Edits are applied
// after the last scan, and the generated instances and dispatchers are then appended.
Interface_rewrite rewrite_interfaces_only(const std::string& source, const std::vector<Interface_connection>& connections)
{
    Interface_rewrite result;
    const std::string code = code_only(source);
    const std::vector<Token> tokens = tokens_of(code);
    auto text = [&](size_t t) { return code.substr(tokens[t].begin, tokens[t].end - tokens[t].begin); };
    auto is = [&](size_t t, const char* word) {
        return t < tokens.size() && code.compare(tokens[t].begin, tokens[t].end - tokens[t].begin, word) == 0;
    };
    // Clears what was gathered so far, since instances may already have been recorded when a later
    // declaration fails, and returns a copy so that callers can write `return fail(...)`.
    auto fail = [&](size_t at, const std::string& message) {
        result.ok = false;
        result.source.clear();
        result.instances.clear();
        result.listing = "(" + std::to_string(line_of(source, at)) + ") : error C0000: " + message + "\n";
        return result;
    };
    // The token closing the one at `open`, counting only its own kind of bracket.
    auto closing = [&](size_t open, char o, char c) -> size_t {
        // An unclosed bracket gives tokens.size(), which callers compare against before using the
        // result as an index.
        int depth = 0;
        for (size_t t = open; t < tokens.size(); ++t) {
            if (tokens[t].ident)
                continue;
            const char ch = code[tokens[t].begin];
            if (ch == o)
                ++depth;
            else if (ch == c && --depth == 0)
                return t;
        }
        return tokens.size();
    };

    std::vector<Edit> edits;
    std::map<std::string, Interface> interfaces;
    std::vector<std::string> order;
    // The interfaces, each at the top level of the source.
    int depth = 0;
    for (size_t t = 0; t < tokens.size(); ++t) {
        if (!tokens[t].ident) {
            const char ch = code[tokens[t].begin];
            depth += ch == '{' ? 1 : ch == '}' ? -1 : 0;
            continue;
        }
        if (depth != 0 || !is(t, "interface"))
            continue;
        if (t + 2 >= tokens.size() || !tokens[t + 1].ident || !is(t + 2, "{"))
            return fail(tokens[t].begin, "an interface needs a name and a body");
        Interface face;
        face.name = text(t + 1);
        const size_t close = closing(t + 2, '{', '}');
        if (close >= tokens.size())
            return fail(tokens[t].begin, "interface " + face.name + " has no end");
        // Its methods, one per ';'.
        size_t first = t + 3;
        // `first` marks where the current method starts, and a ';' ends it. In "float3
        // illuminate(float3 P);" the word before "(" is the name, what precedes it is the result
        // type, and what the parentheses hold is the parameter text.
        for (size_t k = first; k < close; ++k) {
            if (!is(k, ";"))
                continue;
            size_t open = first;
            while (open < k && !is(open, "("))
                ++open;
            const size_t shut = open < k ? closing(open, '(', ')') : k;
            // Rejects a declaration without "(", one with nothing or no word before it, and one
            // whose ")" comes after the ';'. For a lone ';', `first` equals k and the error points
            // at the ';' itself.
            if (open >= k || open == first || !tokens[open - 1].ident || shut >= k)
                return fail(tokens[first < k ? first : k].begin, "interface " + face.name + " holds something that is no method");
            Method m;
            m.name = text(open - 1);
            m.result = trimmed(source.substr(tokens[first].begin, tokens[open - 1].begin - tokens[first].begin));
            if (m.result.empty())
                return fail(tokens[first].begin, "method " + m.name + " of " + face.name + " has no result type");
            m.parameters = trimmed(source.substr(tokens[open].end, tokens[shut].begin - tokens[open].end));
            // Each parameter's name is its last word before a semantic, a default or its end.
            size_t from = open + 1;
            // Commas inside brackets, as in a default of "float3(0, 0, 0)", must not split the
            // list, so separators count at nesting zero.
            int nest = 0;
            std::string last;
            bool stopped = false;
            for (size_t p = open + 1; p <= shut; ++p) {
                if (p == shut || (nest == 0 && is(p, ","))) {
                    // Traced on "float3 P : TEXCOORD0, float w[2]": `last` goes from float3 to P,
                    // the colon stops it there, and the comma stores P; then w is stored at the
                    // end, as the bracket content is nested. A list that is the single word "void"
                    // stores nothing.
                    if (!last.empty() && !(p == shut && from + 1 == shut && last == "void"))
                        m.arguments.push_back(last);
                    last.clear();
                    stopped = false;
                    from = p;
                    continue;
                }
                if (is(p, "(") || is(p, "["))
                    ++nest;
                else if (is(p, ")") || is(p, "]"))
                    --nest;
                else if (nest == 0 && (is(p, ":") || is(p, "=")))
                    stopped = true;
                else if (nest == 0 && !stopped && tokens[p].ident)
                    last = text(p);
            }
            // Otherwise the dispatcher's signature would read "(int __which, void)".
            if (m.parameters == "void")
                m.parameters.clear();
            face.methods.push_back(m);
            first = k + 1;
        }
        size_t end_token = close;
        if (is(close + 1, ";"))
            end_token = close + 1;
        // The handle: prototypes of the dispatchers, then a struct whose methods call them.
        std::string handle;
        // The prototypes are needed because the struct's methods call dispatchers whose bodies
        // come at the very end of the output. For an interface ILight this writes "float3
        // ILight__illuminate(int __which, float3 P);" and then a struct ILight whose illuminate(P)
        // returns ILight__illuminate(__which, P). The struct keeps the interface's name, so
        // existing uses of it as a type still read correctly.
        for (const Method& m : face.methods)
            handle += m.result + " " + face.name + "__" + m.name + "(int __which" +
                      (m.parameters.empty() ? "" : ", " + m.parameters) + "); ";
        handle += "struct " + face.name + " { int __which; ";
        for (const Method& m : face.methods) {
            std::string call = face.name + "__" + m.name + "(__which";
            for (const std::string& a : m.arguments)
                call += ", " + a;
            call += ")";
            handle += m.result + " " + m.name + "(" + m.parameters + ") { " + (m.result == "void" ? "" : "return ") +
                      call + "; } ";
        }
        handle += "};";
        const size_t b = tokens[t].begin, e = tokens[end_token].end;
        edits.push_back({b, e, keeping_lines(handle, source.substr(b, e - b))});
        if (interfaces.count(face.name))
            return fail(tokens[t].begin, "interface " + face.name + " is declared twice");
        // The map iterates by name; this list keeps the order of declaration for the generated
        // text.
        order.push_back(face.name);
        interfaces[face.name] = face;
        // Jumps over the whole body, braces included, so `depth` stays at zero.
        t = end_token;
    }
    // Without interfaces the source is returned unchanged and counts as a success, whatever the
    // connections say.
    if (interfaces.empty()) {
        result.ok = true;
        result.source = source;
        return result;
    }

    // The user types at the top level, and the interface members each declares: a member
    // interface is compiled for what is connected to it in each instance of its type.
    struct Member {
        std::string face;
        std::string name;
        size_t first; // its declaration's tokens
        size_t last;
    };
    // Token indices of a struct definition, kept so that its original text can be copied again for
    // an instance.
    struct User_type {
        size_t first; // "struct" to the closing ";" or "}"
        size_t last;
        std::vector<Member> members;
    };
    std::map<std::string, User_type> user_types;
    depth = 0;
    for (size_t t = 0; t < tokens.size(); ++t) {
        if (!tokens[t].ident) {
            const char ch = code[tokens[t].begin];
            depth += ch == '{' ? 1 : ch == '}' ? -1 : 0;
            continue;
        }
        if (depth != 0 || !is(t, "struct") || t + 2 >= tokens.size() || !tokens[t + 1].ident)
            continue;
        size_t open = t + 2;
        // Steps over ": ILight" in "struct Spot : ILight {" to reach the brace.
        if (is(open, ":") && open + 1 < tokens.size() && tokens[open + 1].ident)
            open += 2;
        if (!is(open, "{"))
            continue;
        const size_t close = closing(open, '{', '}');
        if (close >= tokens.size())
            break;
        User_type type{t, is(close + 1, ";") ? close + 1 : close, {}};
        // Counts braces and parentheses inside the struct, so locals and parameters of its methods
        // are not taken for members.
        int nest = 0;
        for (size_t k = open + 1; k < close; ++k) {
            if (!tokens[k].ident) {
                const char ch = code[tokens[k].begin];
                nest += ch == '{' || ch == '(' ? 1 : ch == '}' || ch == ')' ? -1 : 0;
                continue;
            }
            // A declaration can start after a ';', after the opening brace or after a method's
            // closing brace. Together with the test below, this accepts just "Face name;".
            const bool starts = is(k - 1, ";") || is(k - 1, "{") || is(k - 1, "}");
            if (nest == 0 && starts && interfaces.count(text(k)) && k + 2 < close && tokens[k + 1].ident &&
                is(k + 2, ";"))
                type.members.push_back({text(k), text(k + 1), k, k + 2});
        }
        user_types[text(t + 1)] = type;
        t = type.last;
    }

    // Points into the caller's vector, which outlives this call. If a parameter name occurs twice,
    // the later connection wins.
    std::map<std::string, const Interface_connection*> connected;
    for (const Interface_connection& c : connections)
        connected[c.parameter] = &c;
    // One connected object. Its position in the interface's list is the value a handle's __which
    // holds, so entries are appended and never moved.
    struct Slot {
        std::string global;
        std::string type;
    };
    std::map<std::string, std::vector<Slot>> slots; // by interface
    // The types made for instances whose type has interface members, with the handles they read.
    std::string specialised;
    // Returns the type name to declare an instance with. A type without interface members is used
    // as it is; otherwise a renamed copy is written for this one instance, since two instances of
    // a type may have different objects connected to the same member. The member's declaration is
    // dropped from the copy, and its uses are pointed at a static handle.
    auto specialise = [&](const Interface_instance& instance, const std::string& owner) -> std::string {
        const auto found = user_types.find(instance.type);
        if (found == user_types.end() || found->second.members.empty())
            return instance.type;
        const User_type& type = found->second;
        const std::string name = instance.type + "__for" + instance.global;
        std::vector<Edit> inner;
        // The copy is cut from the original source, so the struct must be renamed here and its ":
        // Face" removed separately from the edit made on the main text.
        inner.push_back({tokens[type.first + 1].begin, tokens[type.first + 1].end, name});
        if (is(type.first + 2, ":"))
            inner.push_back({tokens[type.first + 2].begin, tokens[type.first + 3].end, ""});
        for (const Member& m : type.members) {
            const std::string handle = instance.global + "__h" + m.name;
            // Members are looked up by path. For the instance lights__0 with owner "lights[0]", a
            // member falloff is sought as "lights[0].falloff"; its handle is lights__0__hfalloff
            // and its object lights__0__mfalloff.
            const Interface_connection* c = connected.count(owner + "." + m.name) ? connected[owner + "." + m.name] : nullptr;
            // Stays -1 when nothing is connected; no dispatcher branch tests for -1, so calls
            // reach the fallback.
            int which = -1;
            if (c && !c->types.empty() && !c->types[0].empty()) {
                Interface_instance member;
                member.global = instance.global + "__m" + m.name;
                member.parameter = c->parameter;
                member.type = c->types[0];
                which = static_cast<int>(slots[m.face].size());
                slots[m.face].push_back({member.global, member.type});
                result.instances.push_back(member);
            }
            specialised += "static " + m.face + " " + handle + " = {" + std::to_string(which) + "};\n";
            inner.push_back({tokens[m.first].begin, tokens[m.last].end, ""});
            // Its uses, but a field of that name reached through something else.
            for (size_t k = type.first + 2; k < type.last; ++k)
                if (tokens[k].ident && (k < m.first || k > m.last) && text(k) == m.name && !is(k - 1, "."))
                    inner.push_back({tokens[k].begin, tokens[k].end, handle});
        }
        std::sort(inner.begin(), inner.end(), [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
        // Copies just the struct's own range, while the edits keep offsets into the whole source.
        size_t at = tokens[type.first].begin;
        for (const Edit& edit : inner) {
            specialised.append(source, at, edit.begin - at);
            specialised += edit.text;
            at = edit.end;
        }
        specialised.append(source, at, tokens[type.last].end - at);
        specialised += "\n";
        return name;
    };
    std::map<std::string, std::string> lengths;     // array parameter -> its element count
    depth = 0;
    int parens = 0;
    for (size_t t = 0; t < tokens.size(); ++t) {
        if (!tokens[t].ident) {
            const char ch = code[tokens[t].begin];
            depth += ch == '{' ? 1 : ch == '}' ? -1 : 0;
            parens += ch == '(' ? 1 : ch == ')' ? -1 : 0;
            continue;
        }
        // A user type that implements an interface implements nothing here.
        if (is(t, "struct") && t + 3 < tokens.size() && tokens[t + 1].ident && is(t + 2, ":") && tokens[t + 3].ident &&
            interfaces.count(text(t + 3))) {
            // Blanks of equal length, with newlines kept, leave the rest of the struct at the same
            // line and column.
            const size_t b = tokens[t + 2].begin, e = tokens[t + 3].end;
            std::string blank = source.substr(b, e - b);
            blank_range(blank, 0, blank.size());
            edits.push_back({b, e, blank});
            t += 3;
            continue;
        }
        // Inside braces or parentheses an interface name is left as it is: it now names the handle
        // struct, so a local or a function parameter of that type simply carries the index.
        if (depth != 0 || parens != 0 || !interfaces.count(text(t)) || t + 2 >= tokens.size() || !tokens[t + 1].ident)
            continue;
        if (t > 0 && (is(t - 1, "struct") || is(t - 1, "interface")))
            continue;
        const std::string face = text(t);
        const std::string name = text(t + 1);
        size_t last = t + 2;
        bool array = false;
        if (is(last, "[")) {
            array = true;
            last = closing(last, '[', ']');
            if (last >= tokens.size())
                return fail(tokens[t].begin, "parameter " + name + " has no end");
            ++last;
        }
        // Other uses at the top level, such as a function returning the interface, have no ';'
        // here and need no change.
        if (!is(last, ";"))
            continue;
        size_t b = tokens[t].begin;
        // The replacement is declared static, so a leading "uniform" must go with the old
        // declaration.
        if (t > 0 && is(t - 1, "uniform"))
            b = tokens[t - 1].begin;
        const size_t e = tokens[last].end;
        const Interface_connection* c = connected.count(name) ? connected[name] : nullptr;
        std::vector<std::string> types = c ? c->types : std::vector<std::string>();
        // A parameter that is not an array has one handle and can use just the first connected
        // type.
        if (!array && types.size() > 1)
            types.resize(1);
        std::vector<int> which;
        for (size_t k = 0; k < types.size(); ++k) {
            // An unconnected element keeps its place in the array with -1, but gets no slot and no
            // instance.
            if (types[k].empty()) {
                which.push_back(-1);
                continue;
            }
            Interface_instance instance;
            // Element 1 of "lights" is named lights__1; a single parameter "key" gives key__c.
            instance.global = name + (array ? "__" + std::to_string(k) : std::string("__c"));
            instance.parameter = name;
            instance.element = array ? static_cast<int>(k) : -1;
            instance.type = types[k];
            // An index is kept, not a reference: specialise may append to this same vector and
            // reallocate it. The slot is filled before that call so that the number stored in
            // `which` stays right.
            const size_t slot = slots[face].size();
            which.push_back(static_cast<int>(slot));
            slots[face].push_back({instance.global, instance.type});
            result.instances.push_back(instance);
            // Its members' instances take the slots after it.
            const std::string type =
                specialise(instance, name + (array ? "[" + std::to_string(k) + "]" : std::string()));
            // The generated declaration needs the specialised name, while the entry in
            // result.instances keeps the type as it was connected.
            slots[face][slot].type = type;
        }
        std::string decl;
        if (array) {
            // With three types, the middle one empty and the others without interface members, in
            // an interface with no earlier slots, this gives "lights[3] = {{0}, {-1}, {1}};" and a
            // length of 3. With none connected it gives "lights[1] = {{-1}};" and a length of 0.
            lengths[name] = std::to_string(types.size());
            decl = "static " + face + " " + name + "[" + std::to_string(std::max<size_t>(types.size(), 1)) + "] = {";
            if (which.empty())
                which.push_back(-1);
            for (size_t k = 0; k < which.size(); ++k)
                decl += (k ? ", {" : "{") + std::to_string(which[k]) + "}";
            decl += "};";
        } else {
            decl = "static " + face + " " + name + " = {" + std::to_string(which.empty() ? -1 : which[0]) + "};";
        }
        edits.push_back({b, e, keeping_lines(decl, source.substr(b, e - b))});
        t = last;
    }
    // The element count of an array parameter is known now.
    edit_lengths(code, source, tokens, lengths, &edits);

    // A ".length" found within a range that is replaced as a whole is dropped here, as its edit
    // starts inside the earlier one.
    std::string out = with_edits(source, std::move(edits));
    // The instances and the dispatchers come last, after every user type.
    out += "\n" + specialised;
    // Specialised types are already in the text at this point, so the instances can name them; the
    // dispatcher bodies that follow then see all the instances.
    for (const std::string& face : order)
        for (const Slot& s : slots[face])
            out += s.type + " " + s.global + ";\n";
    for (const std::string& face : order) {
        const Interface& f = interfaces[face];
        for (const Method& m : f.methods) {
            // A void dispatcher simply ends when no slot matches, since it has no value to give
            // back.
            const bool none = m.result == "void";
            out += m.result + " " + face + "__" + m.name + "(int __which" + (m.parameters.empty() ? "" : ", " + m.parameters) +
                   ")\n{\n";
            const std::vector<Slot>& list = slots[face];
            // `j` has to be the slot position written into the handles. For slot 0 the line reads
            // "if (__which == 0) return lights__0.illuminate(P);". An interface with nothing
            // connected gets no branches at all.
            for (size_t j = 0; j < list.size(); ++j) {
                std::string call = list[j].global + "." + m.name + "(";
                for (size_t a = 0; a < m.arguments.size(); ++a)
                    call += (a ? ", " : "") + m.arguments[a];
                call += ")";
                out += "    if (__which == " + std::to_string(j) + ") " +
                       (none ? "{ " + call + "; return; }\n" : "return " + call + ";\n");
            }
            // An element left unconnected answers zeros.
            if (!none)
                out += "    " + m.result + " __none = (" + m.result + ")0;\n    return __none;\n";
            out += "}\n";
        }
    }
    result.ok = true;
    result.source = out;
    return result;
}

} // namespace

} // namespace CGRT
} // namespace QV
