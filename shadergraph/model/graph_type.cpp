#include "shadergraph/model/graph_type.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace QV {
namespace COMPILER {

int Graph_type::component_count() const
{
    switch (kind) {
    case Graph_type_kind::Bool: case Graph_type_kind::Int: case Graph_type_kind::Half:
    case Graph_type_kind::Float: case Graph_type_kind::Double: case Graph_type_kind::Enum:
        return 1;
    case Graph_type_kind::Vector: return columns;
    case Graph_type_kind::Matrix: return rows * columns;
    case Graph_type_kind::Spectrum: return 3;
    default: return 0;
    }
}

int Graph_type::field_index(const std::string& field) const
{
    for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i].name == field)
            return static_cast<int>(i);
    return -1;
}

namespace {
int component_index(char c)
{
    switch (c) {
    case 'x': case 'r': return 0;
    case 'y': case 'g': return 1;
    case 'z': case 'b': return 2;
    case 'w': case 'a': return 3;
    default: return -1;
    }
}

const char* scalar_name(Graph_type_kind kind)
{
    switch (kind) {
    case Graph_type_kind::Bool: return "bool";
    case Graph_type_kind::Int: return "int";
    case Graph_type_kind::Half: return "half";
    case Graph_type_kind::Double: return "double";
    default: return "float";
    }
}
} // namespace

Graph_type_ptr member_type(const Graph_type_ptr& type, const std::string& member)
{
    Graph_type_ptr current = type;
    size_t pos = 0;
    while (current && pos < member.size()) {
        if (member[pos] == '[') {
            size_t close = member.find(']', pos);
            if (current->kind != Graph_type_kind::Array || close == std::string::npos || close == pos + 1 ||
                member.find_first_not_of("0123456789", pos + 1) < close)
                return nullptr;
            if (current->array_size >= 0 && std::strtol(member.c_str() + pos + 1, nullptr, 10) >= current->array_size)
                return nullptr;
            current = current->element;
            pos = close + 1;
            continue;
        }
        if (member[pos] == '.')
            ++pos;
        size_t end = member.find_first_of(".[", pos);
        if (end == std::string::npos)
            end = member.size();
        const std::string name = member.substr(pos, end - pos);
        if (name.empty())
            return nullptr;
        pos = end;
        if (current->kind == Graph_type_kind::Struct) {
            int field = current->field_index(name);
            current = field < 0 ? nullptr : current->fields[static_cast<size_t>(field)].type;
            continue;
        }
        if (current->kind != Graph_type_kind::Vector || name.size() > 4)
            return nullptr;
        for (char c : name)
            if (component_index(c) < 0 || component_index(c) >= current->columns)
                return nullptr;
        std::string selected = scalar_name(current->element_kind);
        if (name.size() > 1)
            selected += std::to_string(name.size());
        current = Graph_type_table::builtins().find(selected);
    }
    return current;
}

Graph_value make_zero_value(const Graph_type& type)
{
    Graph_value value;
    value.numbers.assign(static_cast<size_t>(type.component_count()), 0.0);
    if (type.kind == Graph_type_kind::Struct) {
        for (const Graph_field& field : type.fields)
            value.elements.push_back(make_zero_value(*field.type));
    } else if (type.kind == Graph_type_kind::Array && type.array_size > 0 && type.element) {
        value.elements.assign(static_cast<size_t>(type.array_size), make_zero_value(*type.element));
    }
    return value;
}

// to_chars and from_chars with an explicit format are exactly printf's "%g"/"%f" and strtof/
// strtod, without their locale and buffering costs; files keep the same texts.
namespace {

// The "%g" text (precision six) of the decimal digits[0..count) x 10^exponent, the first
// digit not zero and the last one not zero: fixed while the exponent lies in -4..5, otherwise
// scientific with a signed exponent of at least two digits.
void write_g6(bool negative, const char* digits, int count, int exponent, std::string& out)
{
    out.clear();
    if (negative)
        out += '-';
    if (exponent < -4 || exponent >= 6) {
        out += digits[0];
        if (count > 1) {
            out += '.';
            out.append(digits + 1, static_cast<size_t>(count - 1));
        }
        out += 'e';
        out += exponent < 0 ? '-' : '+';
        const int magnitude = exponent < 0 ? -exponent : exponent;
        if (magnitude < 10)
            out += '0';
        out += std::to_string(magnitude);
        return;
    }
    if (exponent < 0) {
        out += "0.";
        out.append(static_cast<size_t>(-exponent - 1), '0');
        out.append(digits, static_cast<size_t>(count));
        return;
    }
    const int whole = exponent + 1;
    if (count <= whole) {
        out.append(digits, static_cast<size_t>(count));
        out.append(static_cast<size_t>(whole - count), '0');
        return;
    }
    out.append(digits, static_cast<size_t>(whole));
    out += '.';
    out.append(digits + whole, static_cast<size_t>(count - whole));
}

// Powers of ten that a double holds exactly.
const double exact_powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
const int exact_power_limit = 22;

double power_of_ten(int exponent)
{
    double power = 1;
    int left = exponent < 0 ? -exponent : exponent;
    while (left > exact_power_limit) {
        power *= exact_powers_of_ten[exact_power_limit];
        left -= exact_power_limit;
    }
    power *= exact_powers_of_ten[left];
    return exponent < 0 ? 1 / power : power;
}

// Whether the decimal digits x 10^shift reads back as `value`, as strtof reads it. Within the
// exact powers one multiplication or division rounds the decimal to a double once, and
// rounding that double to a float gives strtof's float unless the double lies exactly halfway
// between two floats; there, and beyond the exact powers, from_chars reads the text itself.
bool reads_back(long long digits, int shift, float value, const std::string& text)
{
    if (shift >= -exact_power_limit && shift <= exact_power_limit) {
        const double decimal = shift >= 0 ? static_cast<double>(digits) * exact_powers_of_ten[shift]
                                          : static_cast<double>(digits) / exact_powers_of_ten[-shift];
        const float rounded = static_cast<float>(decimal);
        const double near = static_cast<double>(rounded);
        bool halfway = false;
        if (near != decimal) {
            const float other = std::nextafter(rounded, decimal > near ? std::numeric_limits<float>::infinity()
                                                                       : -std::numeric_limits<float>::infinity());
            halfway = (near + static_cast<double>(other)) / 2 == decimal;
        }
        if (!halfway)
            return rounded == std::fabs(value);
    }
    float back = 0;
    const std::from_chars_result read = std::from_chars(text.data(), text.data() + text.size(), back);
    return read.ec == std::errc() && read.ptr == text.data() + text.size() && back == value;
}

// The "%.6g" text of a float that some decimal of at most six digits reads back as, or false.
// Six-digit decimals lie further apart than a normal float's rounding interval is wide, so
// such a decimal is the only one in the interval and is the value rounded to six digits,
// which "%.6g" prints. The candidate is the value scaled to six digits and rounded; it counts
// only when it reads back as the value. Zeros print as "%g" prints them; subnormal floats,
// spaced too widely, and inf and nan are left to the general path.
bool format_six_digit_float(float value, std::string& out)
{
    if (!std::isfinite(value))
        return false;
    if (value == 0) {
        out = std::signbit(value) ? "-0" : "0";
        return true;
    }
    const double magnitude = std::fabs(static_cast<double>(value));
    if (magnitude < static_cast<double>(std::numeric_limits<float>::min()))
        return false;
    // Short decimals, which most stored values are (0.5, 0.25, 1, 12.75): a float times a power
    // of ten up to 10^6 is exact in a double (24 bits and at most 14 more), so a whole product
    // below 10^6 is the value's entire decimal expansion, which "%g" prints as it is.
    for (int shift = 0; shift <= 6; ++shift) {
        const double whole = magnitude * exact_powers_of_ten[shift];
        if (whole >= 1e6)
            break;
        if (whole != std::floor(whole))
            continue;
        long long left = static_cast<long long>(whole);
        char digits[6];
        int count = 0;
        for (long long rest = left; rest; rest /= 10)
            ++count;
        for (int k = count - 1; k >= 0; --k) {
            digits[k] = static_cast<char>('0' + left % 10);
            left /= 10;
        }
        const int exponent = count - 1 - shift;
        while (count > 1 && digits[count - 1] == '0')
            --count;
        write_g6(std::signbit(value), digits, count, exponent, out);
        return true;
    }
    int binary_exponent = 0;
    std::frexp(magnitude, &binary_exponent);
    // log10 of the value, or one less; the scaling below corrects it.
    int exponent = static_cast<int>(std::floor((binary_exponent - 1) * 0.30102999566398120));
    long long scaled = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        scaled = std::llround(magnitude * power_of_ten(5 - exponent));
        if (scaled >= 1000000)
            ++exponent;
        else if (scaled < 100000)
            --exponent;
        else
            break;
    }
    if (scaled < 100000 || scaled >= 1000000)
        return false;
    const long long candidate = scaled;
    char digits[6];
    for (int k = 5; k >= 0; --k) {
        digits[k] = static_cast<char>('0' + scaled % 10);
        scaled /= 10;
    }
    int count = 6;
    while (count > 1 && digits[count - 1] == '0')
        --count;
    write_g6(std::signbit(value), digits, count, exponent, out);
    return reads_back(candidate, exponent - 5, value, out);
}

} // namespace

std::string format_float(float value)
{
    std::string fast;
    if (format_six_digit_float(value, fast))
        return fast;
    char buffer[64];
    std::to_chars_result end{buffer, std::errc()};
    // No decimal of fewer digits than the shortest form's reads back, so precisions below its
    // digit count need no try.
    int first = 6;
    if (std::isfinite(value)) {
        end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
        int digits = 0;
        for (const char* at = buffer; at < end.ptr && *at != 'e'; ++at)
            digits += *at >= '0' && *at <= '9';
        if (digits > first)
            first = digits;
    }
    for (int precision = first; precision <= 9; ++precision) {
        end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, precision);
        float back = 0;
        std::from_chars(buffer, end.ptr, back);
        if (back == value || value != value)
            break;
    }
    return std::string(buffer, end.ptr);
}

std::string format_double(double value)
{
    // Six decimals as long as they say all; otherwise every digit the double needs.
    char buffer[400];
    std::to_chars_result end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    double back = 0;
    std::from_chars(buffer, end.ptr, back);
    if (back == value || value != value)
        return std::string(buffer, end.ptr);
    for (int precision = 15; precision <= 17; ++precision) {
        end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, precision);
        std::from_chars(buffer, end.ptr, back);
        if (back == value)
            break;
    }
    return std::string(buffer, end.ptr);
}

namespace {

// The length of the well-formed UTF-8 sequence at `at`, or 0: no overlong forms, no
// surrogates, nothing above U+10FFFF.
size_t utf8_sequence(const std::string& text, size_t at)
{
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    size_t length;
    unsigned int low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (at + length > text.size())
        return 0;
    for (size_t k = 1; k < length; ++k) {
        const unsigned char next = static_cast<unsigned char>(text[at + k]);
        if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF))
            return 0;
    }
    return length;
}

} // namespace

std::string escape_attribute(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const unsigned char byte = static_cast<unsigned char>(c);
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        // Line breaks and tabs would come back as blanks after attribute normalisation.
        case '\n': out += "&#10;"; break;
        case '\r': out += "&#13;"; break;
        case '\t': out += "&#9;"; break;
        default:
            if (byte < 0x20)
                break; // no XML 1.0 text holds the other control characters
            if (byte < 0x80) {
                out += c;
            } else if (size_t length = utf8_sequence(text, i)) {
                out.append(text, i, length);
                i += length - 1;
            } else {
                // A byte that starts no UTF-8 character is read as the Latin-1 character it
                // names, so the file stays one the parser accepts.
                out += static_cast<char>(0xC0 | (byte >> 6));
                out += static_cast<char>(0x80 | (byte & 0x3F));
            }
            break;
        }
    }
    return out;
}

namespace {

std::string format_number(Graph_type_kind kind, double number)
{
    char buffer[32];
    switch (kind) {
    case Graph_type_kind::Bool: return number != 0.0 ? "true" : "false";
    case Graph_type_kind::Int: case Graph_type_kind::Enum:
        std::snprintf(buffer, sizeof buffer, "%d", static_cast<int>(number));
        return buffer;
    case Graph_type_kind::Double: return format_double(number);
    default: return format_float(static_cast<float>(number));
    }
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool ends_list(char c) { return c == '\0' || c == '\n' || c == '\r'; }

// A plain decimal word [start, end) read with from_chars, which reads such a word exactly as
// strtof and strtod do, both rounding correctly, without their locale costs. False for
// anything else, which the C parsers read: signs other than a leading minus, hexadecimal,
// inf and nan, texts that read nothing, and values that leave the normal range.
template <class T>
bool parse_plain_decimal(const char* start, const char* end, T& number)
{
    const char* first = start + (*start == '-');
    if (!((*first >= '0' && *first <= '9') || *first == '.'))
        return false;
    if (first[0] == '0' && (first[1] == 'x' || first[1] == 'X'))
        return false;
    T read = 0;
    const std::from_chars_result result = std::from_chars(start, end, read);
    if (result.ec != std::errc())
        return false;
    if (read == 0) {
        // A zero from nonzero digits is an underflow, which the C parsers sign their way.
        for (const char* p = start; p < result.ptr && *p != 'e' && *p != 'E'; ++p)
            if (*p >= '1' && *p <= '9')
                return false;
    } else if (std::fabs(read) < std::numeric_limits<T>::min()) {
        return false;
    }
    number = read;
    return true;
}

// A number of an int, enum, float or double component from the word [start, end) of a text
// that goes on after it; the C parsers stop at the blank or line break that ends the word.
double parse_at(Graph_type_kind kind, const char* start, const char* end)
{
    switch (kind) {
    case Graph_type_kind::Int: case Graph_type_kind::Enum: {
        errno = 0;
        long n = std::strtol(start, nullptr, 10);
        if (errno == ERANGE || n > 2147483647L || n < -2147483647L - 1)
            n = n < 0 ? -2147483647L - 1 : 2147483647L;
        return static_cast<double>(static_cast<int>(n));
    }
    case Graph_type_kind::Double: {
        double number = 0;
        return parse_plain_decimal(start, end, number) ? number : std::strtod(start, nullptr);
    }
    default: {
        float number = 0;
        return static_cast<double>(parse_plain_decimal(start, end, number) ? number : std::strtof(start, nullptr));
    }
    }
}

// One number of a simple text, the word [start, end), read where it stands; bool components
// are true when they begin with "true".
double parse_number(Graph_type_kind kind, const char* start, const char* end, bool whole_word_bool)
{
    const size_t length = static_cast<size_t>(end - start);
    if (kind == Graph_type_kind::Bool) {
        const bool starts_true = length >= 4 && std::memcmp(start, "true", 4) == 0;
        return (whole_word_bool ? starts_true && length == 4 : starts_true) ? 1.0 : 0.0;
    }
    // The parsers skip leading white space, which would carry a word that begins with a form
    // feed or a vertical tab into the next word: such a word is read on its own.
    if (std::isspace(static_cast<unsigned char>(*start))) {
        const std::string word(start, end);
        return parse_at(kind, word.c_str(), word.c_str() + word.size());
    }
    return parse_at(kind, start, end);
}

// The next word at or after p (blanks and tabs separate values; a line break ends the list):
// false at the end of the list.
bool next_word(const char*& p, const char*& start, const char*& end)
{
    while (is_blank(*p))
        ++p;
    if (ends_list(*p))
        return false;
    start = p;
    while (!ends_list(*p) && !is_blank(*p))
        ++p;
    end = p;
    return true;
}

} // namespace

std::string format_simple_value(const Graph_type& type, const Graph_value& value)
{
    switch (type.kind) {
    case Graph_type_kind::Texture: case Graph_type_kind::String: return value.text;
    case Graph_type_kind::Shader: case Graph_type_kind::Bsdf: return std::string();
    case Graph_type_kind::Struct: case Graph_type_kind::Array: return std::string();
    default: break;
    }
    Graph_type_kind kind = type.kind;
    if (kind == Graph_type_kind::Vector || kind == Graph_type_kind::Matrix)
        kind = type.element_kind;
    else if (kind == Graph_type_kind::Spectrum)
        kind = Graph_type_kind::Float;
    std::string out;
    for (size_t i = 0; i < value.numbers.size(); ++i) {
        if (i)
            out += ' ';
        out += format_number(kind, value.numbers[i]);
    }
    return out;
}

bool parse_simple_value(const Graph_type& type, const char* text, Graph_value& value)
{
    if (!text)
        return false;
    switch (type.kind) {
    case Graph_type_kind::Texture: case Graph_type_kind::String:
        value.text = text;
        return true;
    case Graph_type_kind::Shader: case Graph_type_kind::Bsdf:
        return true;
    case Graph_type_kind::Struct: case Graph_type_kind::Array:
        return false;
    default: break;
    }
    Graph_type_kind kind = type.kind;
    bool whole_word_bool = true;
    if (kind == Graph_type_kind::Vector || kind == Graph_type_kind::Matrix) {
        kind = type.element_kind;
        whole_word_bool = false;
    } else if (kind == Graph_type_kind::Spectrum) {
        kind = Graph_type_kind::Float;
    }
    const char* p = text;
    const char* start = nullptr;
    const char* end = nullptr;
    bool have_word = next_word(p, start, end);
    if ((kind == Graph_type_kind::Int || kind == Graph_type_kind::Enum) && !have_word)
        return false;
    size_t count = static_cast<size_t>(type.component_count());
    value.numbers.resize(count, 0.0);
    // Values beyond the expected count are ignored.
    for (size_t i = 0; i < count && have_word; ++i) {
        value.numbers[i] = parse_number(kind, start, end, whole_word_bool);
        have_word = next_word(p, start, end);
    }
    return true;
}

namespace {

Graph_type_ptr scalar(Graph_type_kind kind, const char* name)
{
    auto type = std::make_shared<Graph_type>();
    type->kind = kind;
    type->name = name;
    type->element_kind = kind;
    return type;
}

Graph_type_ptr vector(Graph_type_kind element, const std::string& name, int rows, int columns, bool matrix)
{
    auto type = std::make_shared<Graph_type>();
    type->kind = matrix ? Graph_type_kind::Matrix : Graph_type_kind::Vector;
    type->name = name;
    type->element_kind = element;
    type->rows = rows;
    type->columns = columns;
    return type;
}

struct Former_name {
    const char* old_name;
    const char* name;
};

const Former_name former_type_names[] = {
    {"Bool", "bool"}, {"Scalar", "float"}, {"Int", "int"},
    {"Vector2", "float2"}, {"Vector3", "float3"}, {"Vector4", "float4"},
    {"Vector2i", "int2"}, {"Vector3i", "int3"}, {"Vector4i", "int4"},
    {"Vector2b", "bool2"}, {"Vector3b", "bool3"}, {"Vector4b", "bool4"},
    {"Matrix2x2", "float2x2"}, {"Matrix2x3", "float2x3"}, {"Matrix2x4", "float2x4"},
    {"Matrix3x2", "float3x2"}, {"Matrix3x3", "float3x3"}, {"Matrix3x4", "float3x4"},
    {"Matrix4x2", "float4x2"}, {"Matrix4x3", "float4x3"}, {"Matrix4x4", "float4x4"},
    {"Texture1d", "texture1D"}, {"Texture2d", "texture2D"}, {"Texture3d", "texture3D"},
    {"Texture_cube", "textureCUBE"},
};

} // namespace

Graph_type_table::Graph_type_table() = default;

Graph_type_table::Graph_type_table(Builtin_types)
{
    struct Scalar_name {
        Graph_type_kind kind;
        const char* name;
    };
    const Scalar_name scalars[] = {{Graph_type_kind::Bool, "bool"}, {Graph_type_kind::Int, "int"},
                                   {Graph_type_kind::Half, "half"}, {Graph_type_kind::Float, "float"},
                                   {Graph_type_kind::Double, "double"}};
    for (const Scalar_name& s : scalars) {
        add(scalar(s.kind, s.name));
        for (int n = 2; n <= 4; ++n)
            add(vector(s.kind, s.name + std::to_string(n), 1, n, false));
        if (s.kind == Graph_type_kind::Half || s.kind == Graph_type_kind::Float || s.kind == Graph_type_kind::Double)
            for (int r = 2; r <= 4; ++r)
                for (int c = 2; c <= 4; ++c)
                    add(vector(s.kind, std::string(s.name) + std::to_string(r) + "x" + std::to_string(c), r, c, true));
    }
    add(vector(Graph_type_kind::Float, "Color", 1, 4, false));
    add(vector(Graph_type_kind::Float, "Color3", 1, 3, false));
    for (const char* name : {"texture1D", "texture2D", "texture3D", "textureCUBE"})
        add(scalar(Graph_type_kind::Texture, name));
    add(scalar(Graph_type_kind::String, "String"));
    add(scalar(Graph_type_kind::Spectrum, "Spectrum"));
    add(scalar(Graph_type_kind::Shader, "Shader"));
    add(scalar(Graph_type_kind::Bsdf, "Bsdf"));
}

const Graph_type_table& Graph_type_table::builtins()
{
    static const Graph_type_table table{Builtin_types()};
    return table;
}

void Graph_type_table::add(Graph_type_ptr type)
{
    if (type)
        m_types[type->name] = std::move(type);
}

Graph_type_ptr Graph_type_table::find(const std::string& name) const
{
    auto it = m_types.find(name);
    if (it != m_types.end())
        return it->second;
    const Graph_type_table& shared = builtins();
    if (this != &shared) {
        auto builtin = shared.m_types.find(name);
        if (builtin != shared.m_types.end())
            return builtin->second;
    }
    for (const Former_name& f : former_type_names)
        if (name == f.old_name)
            return find(f.name);
    return nullptr;
}

Graph_type_ptr Graph_type_table::make_array(Graph_type_ptr element, int size)
{
    auto type = std::make_shared<Graph_type>();
    type->kind = Graph_type_kind::Array;
    type->name = element->name + (size < 0 ? std::string("[]") : "[" + std::to_string(size) + "]");
    type->array_size = size < 0 ? -1 : size;
    type->element = std::move(element);
    return type;
}

Graph_type_ptr Graph_type_table::parse_type_text(const std::string& text, bool split_arrays) const
{
    size_t bracket = split_arrays ? text.find('[') : std::string::npos;
    Graph_type_ptr type = find(text.substr(0, bracket));
    if (!type || bracket == std::string::npos)
        return type;
    // Each suffix wraps the type built so far.
    // Bounded so a hostile text cannot make a value of millions of elements.
    const long max_elements = 65536;
    long elements = 1;
    size_t pos = bracket;
    int depth = 0;
    while (pos < text.size()) {
        if (text[pos] != '[' || ++depth > 8)
            return nullptr;
        size_t close = text.find(']', pos);
        if (close == std::string::npos)
            return nullptr;
        std::string digits = text.substr(pos + 1, close - pos - 1);
        int size = -1;
        if (!digits.empty()) {
            if (digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string::npos)
                return nullptr;
            size = std::atoi(digits.c_str());
            elements *= std::atoi(digits.c_str());
            if (size <= 0 || elements > max_elements)
                return nullptr;
        }
        type = make_array(type, size);
        pos = close + 1;
    }
    return type;
}

} // namespace COMPILER
} // namespace QV
