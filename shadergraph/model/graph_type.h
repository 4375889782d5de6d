// Value types and values of graph parameters, and their one-line text form in graph-library
// files. The graph model needs only a value's shape (scalars, vectors, matrices, texts,
// structs, arrays), so it describes types by that shape; the compiler's type objects are
// mapped onto it where classes come from Korvid source.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace COMPILER {

enum class Graph_type_kind {
    Bool, Int, Half, Float, Double,   // scalars
    Vector, Matrix,                   // of a scalar element kind
    Texture, String, Spectrum, Shader, Bsdf, Enum,
    Struct, Array
};

struct Graph_type;
using Graph_type_ptr = std::shared_ptr<const Graph_type>;

struct Graph_field {
    std::string name;
    Graph_type_ptr type;
};

struct Graph_type {
    Graph_type_kind kind = Graph_type_kind::Float;
    std::string name;                  // the name written to files
    Graph_type_kind element_kind = Graph_type_kind::Float;  // of vectors and matrices
    int rows = 1, columns = 1;         // vector: columns components; matrix: rows x columns
    std::vector<Graph_field> fields;   // of structs
    Graph_type_ptr element;            // of arrays
    int array_size = -1;               // of arrays; -1 dynamic

    bool is_compound() const { return kind == Graph_type_kind::Struct || kind == Graph_type_kind::Array; }
    // Numbers in the simple text of the type; 0 for texts and compounds.
    int component_count() const;
    int field_index(const std::string& field) const;
};

// A value: numbers for scalars, vectors, matrices, enums and spectra; a text for strings and
// texture names; elements for struct fields (in field order) and array elements.
struct Graph_value {
    std::vector<double> numbers;
    std::string text;
    std::vector<Graph_value> elements;

    bool operator==(const Graph_value& other) const
    {
        return numbers == other.numbers && text == other.text && elements == other.elements;
    }
    bool operator!=(const Graph_value& other) const { return !(*this == other); }
};

// The type of a member of a value of `type`: ".field" of a struct, "[n]" of an array, and
// component selections of vectors (".x", ".rgb", up to four of x, y, z, w or r, g, b, a);
// members nest ("a.b[2].x", the leading "." optional). Null when a step does not resolve.
Graph_type_ptr member_type(const Graph_type_ptr& type, const std::string& member);

// The zero value of a type: zero numbers, empty texts, every field, sized arrays filled.
Graph_value make_zero_value(const Graph_type& type);

// The simple text of a value of a type that is neither an array nor a struct.
std::string format_simple_value(const Graph_type& type, const Graph_value& value);
// Reads a simple text into value (which keeps its shape); false when the type has no simple
// text or an int text is empty.
bool parse_simple_value(const Graph_type& type, const char* text, Graph_value& value);

// Shortest text that reads back to the same float or double.
std::string format_float(float value);
std::string format_double(double value);

// Escapes "<", ">", "&", the quotation mark, line breaks and tabs so an attribute stays
// well-formed and reads back the same; the result is UTF-8 (well-formed sequences are kept,
// other bytes above 127 taken as Latin-1) without control characters the XML text cannot hold.
std::string escape_attribute(const std::string& text);

// Built-in types by name, and user types (structs, enums) added by loaded classes. Every table
// answers the built-in types of builtins() (one object per built-in type in the process) after
// its own; it holds only what was added to it, so tables are cheap to make and copy.
class Graph_type_table {
public:
    Graph_type_table();

    Graph_type_ptr find(const std::string& name) const;
    void add(Graph_type_ptr type);
    // Array of element with that size (-1 dynamic), named element name + "[n]" or "[]".
    static Graph_type_ptr make_array(Graph_type_ptr element, int size);
    // Parses a type text: a name and any "[]" or "[n]" suffixes; null when malformed or
    // unknown. Former type names map through the compatibility table.
    Graph_type_ptr parse_type_text(const std::string& text, bool split_arrays = true) const;

    static const Graph_type_table& builtins();

private:
    struct Builtin_types {};
    explicit Graph_type_table(Builtin_types);

    std::map<std::string, Graph_type_ptr> m_types;
};

} // namespace COMPILER
} // namespace QV
