/*
 * Turns rule texts into terms and defines the comparisons that lookups rely on. A collection rule
 * splits an optional subscript off its parameter and compares by class and parameter. An
 * evaluation rule goes through one scan from left to right, in which each step starts where the
 * previous operand ended, and its result name is checked against a fixed table last. Operands are
 * cut out as text, without deciding whether they are names or numbers.
 */
#include "softshader/simplify/rule_terms.h"

#include "base/log/log.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace QV {
namespace SSHAD {

namespace {

// Positions in this table index the rule counts of Rule_evaluator, so a new name needs the bound
// 33 raised in the lookups here, in num_eval_results and in that array.
const char* const eval_results[33] = {
    "ambience",     "ambient",         "ambient_occlusion", "diffuse",  "diffuse_coeff",
    "specular",     "shininess",       "transparency",      "transparency_color",
    "reflectivity", "reflectivity_color", "texture",         "brdf",     "ior",
    "repu",         "repv",            "altu",              "altv",     "swap",
    "minu",         "minv",            "maxu",              "maxv",     "u_torus",
    "v_torus",      "method",          "env_color1",        "env_color2", "env_gamma",
    "env_brightness", "displace_factor", "decay_rate",      "fresnel"};

// The order is that of Rule_operation, since operator_code returns the position as the operation:
// '*' stands at 2, which is OP_MULTIPLY.
const char arithmetic_ops[4] = {'+', '-', '*', '/'};

int byte_compare(const std::string& a, const std::string& b)
{
    std::size_t n = a.size() < b.size() ? a.size() : b.size();
    // memcmp compares bytes as unsigned, so the order does not depend on the signedness of char.
    int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
    if (c != 0)
        return c;
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

bool is_operator(char c)
{
    return c == '+' || c == '-' || c == '*' || c == '/';
}

int operator_code(char c)
{
    for (int i = 0; i < 4; ++i)
        if (arithmetic_ops[i] == c)
            return i;
    return OP_NONE;
}

void warn(int number, const char* format, const std::string& a, const std::string& b = "")
{
    if (LOG::mod_log)
        LOG::mod_log->warning(SYSTEM::M_SIMS, LOG::ILogger::DISK, number, format, a.c_str(),
                              b.c_str());
}

// The end of the operand that starts at `at`: a number (digits, point, exponent with its
// sign, and a leading sign when `signed_number`) or a name, which ends at a blank or an
// operator character.
std::size_t operand_end(const std::string& text, std::size_t at, bool signed_number)
{
    std::size_t i = at;
    if (signed_number && i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;
    bool number = i < text.size() && ((text[i] >= '0' && text[i] <= '9') || text[i] == '.');
    if (!number) {
        if (i != at)
            return i; // a lone sign
        while (i < text.size() && text[i] != ' ' && !is_operator(text[i]))
            ++i;
        return i;
    }
    while (i < text.size() && ((text[i] >= '0' && text[i] <= '9') || text[i] == '.'))
        ++i;
    // An exponent is taken only with a digit behind it. "1e-3" is read whole, while in "1e-x" the
    // 'e' falls to the last loop and '-' becomes the operator.
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            ++j;
        if (j < text.size() && text[j] >= '0' && text[j] <= '9') {
            while (j < text.size() && text[j] >= '0' && text[j] <= '9')
                ++j;
            i = j;
        }
    }
    // Whatever else stands in the operand belongs to it ("2x" is one operand, and no number).
    while (i < text.size() && text[i] != ' ' && !is_operator(text[i]))
        ++i;
    return i;
}

std::size_t skip_blanks(const std::string& text, std::size_t at)
{
    while (at < text.size() && text[at] == ' ')
        ++at;
    return at;
}

} // namespace

Collect_rule::Collect_rule(const char* shader_class_text, const char* parameter_text,
                           const char* destination_text)
    : shader_class(shader_class_text ? shader_class_text : "")
{
    // With "repeatUV[1]" and a null destination, parameter and destination both become "repeatUV",
    // element_index is 1 and has_index is true.
    if (parameter_text) {
        std::size_t length = 0;
        int subscript = get_subscript(parameter_text, length);
        parameter.assign(parameter_text, length);
        has_index = subscript >= 0;
        element_index = subscript >= 0 ? subscript : 0;
    }
    destination = destination_text ? std::string(destination_text) : parameter;
}

bool Collect_rule::operator<(const Collect_rule& other) const
{
    // A "*" on either side leaves the decision to the parameter. This is no strict weak ordering:
    // classes "a" and "b" differ, yet both equal "*" for the same parameter, so sorted containers
    // and binary search must not use it.
    if (shader_class != "*" && other.shader_class != "*") {
        int c = byte_compare(shader_class, other.shader_class);
        if (c != 0)
            return c < 0;
    }
    return byte_compare(parameter, other.parameter) < 0;
}

bool Result_key::operator<(const Result_key& other) const
{
    int c = byte_compare(name, other.name);
    if (c != 0)
        return c < 0;
    return index < other.index;
}

const char* Result_key::eval_result(int i)
{
    return i >= 0 && i < 33 ? eval_results[i] : "";
}

int Result_key::find_eval_result(const std::string& name)
{
    for (int i = 0; i < 33; ++i)
        if (name == eval_results[i])
            return i;
    return -1;
}

bool Result_key::parse(const std::string& text, Rule_value* out, std::string& result_name)
{
    std::size_t start = skip_blanks(text, 0);
    std::size_t equal = text.find('=');
    if (equal == std::string::npos) {
        warn(3, "Unable to parse evaluation rule %s because there is no equal sign", text);
        return false;
    }
    if (equal == start) {
        warn(4, "Unable to parse evaluation rule %s because there is no result", text);
        return false;
    }
    // The first operand takes no sign: "ior = -1" ends here with warning 5.
    std::size_t right = skip_blanks(text, equal + 1);
    if (right >= text.size() || is_operator(text[right])) {
        warn(5, "Unable to parse evaluation rule %s because there is no right hand term", text);
        return false;
    }
    std::size_t first_end = operand_end(text, right, false);
    std::size_t op_at = skip_blanks(text, first_end);
    int operation = OP_NONE;
    std::size_t second = std::string::npos, second_end = std::string::npos;
    if (op_at < text.size()) {
        if (!is_operator(text[op_at])) {
            warn(8, "Unable to parse evaluation rule %s because %s follows its first operand", text,
                 text.substr(op_at));
            return false;
        }
        operation = operator_code(text[op_at]);
        second = skip_blanks(text, op_at + 1);
        if (second >= text.size()) {
            warn(6, "Unable to parse evaluation rule %s because the operation %s needs two operands",
                 text, std::string(1, text[op_at]));
            return false;
        }
        // In "diffuse = a * -1" the right side starts at 10, the operator is at 12 and the second
        // operand runs from 14 to 16. A sign is allowed here because the operator is already
        // taken.
        second_end = operand_end(text, second, true);
        std::size_t rest = skip_blanks(text, second_end);
        // An operand that ends where it starts is a further operator, as in "a * * b"; text left
        // after the operand, as in "a * b + c", would need a third one.
        if (second_end == second || rest < text.size()) {
            warn(8, "Unable to parse evaluation rule %s because %s follows its second operand",
                 text, text.substr(second_end == second ? second : rest));
            return false;
        }
    }
    std::size_t name_end = start;
    while (name_end < text.size() && text[name_end] != ' ' && text[name_end] != '=')
        ++name_end;
    result_name = text.substr(start, name_end - start);
    if (find_eval_result(result_name) < 0) {
        warn(7, "Unable to parse evaluation rule %s because %s is not a legal result", text,
             result_name);
        return false;
    }
    // Written only once the whole text has passed, so a failed parse leaves the caller's value
    // alone.
    if (out) {
        out->operand1 = text.substr(right, first_end - right);
        out->operand2 = operation == OP_NONE ? std::string() : text.substr(second, second_end - second);
        out->operation = operation;
    }
    return true;
}

int get_subscript(const char* text, std::size_t& length)
{
    if (!text)
        return -1;
    length = std::strlen(text);
    const char* lb = std::strchr(text, '[');
    const char* rb = std::strchr(text, ']');
    // The ']' must stand at offset 3 or later with at least one character between the brackets, so
    // "a[0]" passes and "[0]" or "a[]" does not.
    if (!lb || !rb || rb - text < 3 || !(lb < rb - 1))
        return -1;
    // strtol's reading, by hand, so that a huge subscript saturates instead of overflowing.
    const char* p = lb + 1;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v')
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    if (*p < '0' || *p > '9')
        return -1;
    long long value = 0;
    // Once value reaches INT_MAX, further digits are skipped. The last step starts below INT_MAX,
    // so value stays under about 2.2e10 and fits a long long before it is capped.
    for (; *p >= '0' && *p <= '9'; ++p)
        if (value < INT_MAX)
            value = value * 10 + (*p - '0');
    if (value > INT_MAX)
        value = INT_MAX;
    length = std::size_t(lb - text);
    return negative ? -int(value) : int(value);
}

bool parse_rule_number(const std::string& operand, double& value)
{
    if (operand.empty())
        return false;
    const char* begin = operand.data();
    const char* end = begin + operand.size();
    // from_chars rejects a leading plus sign, so it is stepped over.
    if (*begin == '+')
        ++begin;
    double parsed = 0;
    std::from_chars_result result = std::from_chars(begin, end, parsed, std::chars_format::general);
    // Stopping before the end rejects "2x"; value stays untouched on failure.
    if (result.ec != std::errc() || result.ptr != end)
        return false;
    value = parsed;
    return true;
}

} // namespace SSHAD
} // namespace QV
