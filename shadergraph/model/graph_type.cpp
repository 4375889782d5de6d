#include "shadergraph/model/graph_type.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
std::string format_float(float value)
{
    char buffer[64];
    std::to_chars_result end{buffer, std::errc()};
    for (int precision = 6; precision <= 9; ++precision) {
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

std::string escape_attribute(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        // Line breaks and tabs would come back as blanks after attribute normalisation.
        case '\n': out += "&#10;"; break;
        case '\r': out += "&#13;"; break;
        case '\t': out += "&#9;"; break;
        default: out += c; break;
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

// One number of a simple text; bool components are true when they begin with "true".
double parse_number(Graph_type_kind kind, const std::string& word, bool whole_word_bool)
{
    switch (kind) {
    case Graph_type_kind::Bool:
        return (whole_word_bool ? word == "true" : word.compare(0, 4, "true") == 0) ? 1.0 : 0.0;
    case Graph_type_kind::Int: case Graph_type_kind::Enum: {
        errno = 0;
        long n = std::strtol(word.c_str(), nullptr, 10);
        if (errno == ERANGE || n > 2147483647L || n < -2147483647L - 1)
            n = n < 0 ? -2147483647L - 1 : 2147483647L;
        return static_cast<double>(static_cast<int>(n));
    }
    case Graph_type_kind::Double: return std::strtod(word.c_str(), nullptr);
    default: return static_cast<double>(std::strtof(word.c_str(), nullptr));
    }
}

std::vector<std::string> split_words(const char* text)
{
    // Blanks and tabs separate values; a line break ends the list.
    std::vector<std::string> words;
    const char* p = text;
    while (*p && *p != '\n' && *p != '\r') {
        while (*p == ' ' || *p == '\t')
            ++p;
        const char* start = p;
        while (*p && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r')
            ++p;
        if (p > start)
            words.emplace_back(start, p);
    }
    return words;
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
    std::vector<std::string> words = split_words(text);
    Graph_type_kind kind = type.kind;
    bool whole_word_bool = true;
    if (kind == Graph_type_kind::Vector || kind == Graph_type_kind::Matrix) {
        kind = type.element_kind;
        whole_word_bool = false;
    } else if (kind == Graph_type_kind::Spectrum) {
        kind = Graph_type_kind::Float;
    }
    if ((kind == Graph_type_kind::Int || kind == Graph_type_kind::Enum) && words.empty())
        return false;
    size_t count = static_cast<size_t>(type.component_count());
    value.numbers.resize(count, 0.0);
    // Values beyond the expected count are ignored.
    for (size_t i = 0; i < count && i < words.size(); ++i)
        value.numbers[i] = parse_number(kind, words[i], whole_word_bool);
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

Graph_type_table::Graph_type_table()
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
    static const Graph_type_table table;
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
