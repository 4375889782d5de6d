/*
 * Builds syntax tree pieces for generated shader code, from single literals up to whole shader
 * declarations. A model value becomes source in two steps: `Value_block` lays it out as bytes in
 * the layout of its type, and `literal_at` reads those bytes back as a literal tree. Both steps
 * recurse over the type in parallel, so they must agree on strides and offsets. A node takes over
 * the children given to it, and a literal that cannot be finished discards its parts and gives
 * null. The only shared state is a chain of `Known_enumerations` scopes per thread, which must be
 * in place before enumeration literals are made.
 */
#include "compiler/graph_compiler/graph_compiler_ast.h"

#include "compiler/graph_compiler/graph_compiler.h"
#include "compiler/syntax_tree/syntax_tree_node.h"
#include "compiler/value_block/value_block.h"
#include "shadergraph/model/compiler_graph_node.h"
#include "shadergraph/model/graph_itype.h"

#include "base/string/string_util.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

namespace QV {
namespace GRAPH_COMPILER {
namespace AST {

namespace {

using Ist = VSDK::ISyntax_tree;
using VSDK::IType;
using VSDK::IType_atomic;

// Types nest no deeper than this in any shader a graph shows; deeper ones have no literal.
constexpr int MAX_LITERAL_DEPTH = 64;

// A null `data` makes a node without text, while an empty string still makes one with text.
St_node* node(Ist::Node_type type, const char* data = nullptr)
{
    return data ? new St_node(type, Graph_compiler::s_generated_file, data)
                : new St_node(type, Graph_compiler::s_generated_file);
}

// Null children are left out, so callers can list optional parts in place. The position of a child
// therefore depends on which ones before it are present.
St_node* node(Ist::Node_type type, const char* data, std::initializer_list<St_node*> children)
{
    St_node* made = node(type, data);
    for (St_node* child : children)
        if (child)
            made->add_child(child);
    return made;
}

// Accepts null, so error paths can drop a part that may not have been made.
void discard(St_node* tree)
{
    if (tree)
        tree->delete_tree();
}

St_node* literal_of(Ist::Node_type type, const std::string& text) { return node(type, text.c_str()); }

// Null for an infinity or NaN, which has no literal text; the constructors built on this then fail
// as a whole.
St_node* float_literal(Ist::Node_type type, double value, bool is_double)
{
    std::string text;
    return format_float_literal(value, is_double, text) ? literal_of(type, text) : nullptr;
}

// Writes `count` values as a constructor call: `{1, 2}` with "float2" becomes `float2(1.000000,
// 2.000000)`. With null `values` each maker gets null and gives its zero, so the result is the
// zero of the type. If one element has no literal, the arguments made so far are freed and the
// result is null.
template <class T, class Make>
St_node* constructor_of(const T* values, int count, const char* type_name, Make make)
{
    St_node* arguments = node(Ist::CALL_ARGUMENTS);
    for (int i = 0; i < count; ++i) {
        St_node* literal = make(values ? &values[i] : nullptr);
        if (!literal) {
            discard(arguments);
            return nullptr;
        }
        arguments->add_child(literal);
    }
    return node(Ist::CONSTRUCTOR_CALL, nullptr, {node(Ist::SIMPLE_TYPE, type_name), arguments});
}

// These makers share one form so that `constructor_of` can take them: a pointer to the value,
// where null stands for false or zero.
St_node* bool_literal(const bool* v) { return node(Ist::BOOL_LITERAL, v && *v ? "true" : "false"); }
St_node* int_literal(const int* v) { return literal_of(Ist::INT_LITERAL_DEC, std::to_string(v ? *v : 0)); }
St_node* scalar_literal(const float* v) { return float_literal(Ist::SCALAR_LITERAL, v ? *v : 0.0f, false); }
St_node* half_literal(const float* v) { return float_literal(Ist::HALF_LITERAL, v ? *v : 0.0f, false); }
St_node* double_literal(const double* v) { return float_literal(Ist::DOUBLE_LITERAL, v ? *v : 0.0, true); }

template <class T>
const T* at(const void* value, size_t offset)
{
    return value ? reinterpret_cast<const T*>(static_cast<const char*>(value) + offset) : nullptr;
}

// Values are read through memcpy: a block's bytes need not be aligned for the element type.
template <class T>
bool read(const void* value, size_t offset, T& out)
{
    // On null `out` keeps what it held. Callers set it to zero first, so a missing value is
    // written as the zero of its type.
    if (!value)
        return false;
    std::memcpy(&out, static_cast<const char*>(value) + offset, sizeof out);
    return true;
}

// The literal of one value as it lies in a block: one byte for a bool, four for an int, half or
// float, eight for a double. Codes without a simple literal of their own give null.
St_node* atomic_literal(IType_atomic::Code code, const void* value)
{
    switch (code) {
    case IType_atomic::CODE_BOOL: {
        unsigned char byte = 0;
        read(value, 0, byte);
        return node(Ist::BOOL_LITERAL, byte ? "true" : "false");
    }
    case IType_atomic::CODE_INT: {
        int32_t v = 0;
        read(value, 0, v);
        return literal_of(Ist::INT_LITERAL_DEC, std::to_string(v));
    }
    // A half is read as a full four-byte float as well; only the node type of the literal differs.
    case IType_atomic::CODE_HALF:
    case IType_atomic::CODE_FLOAT: {
        float v = 0;
        read(value, 0, v);
        return float_literal(code == IType_atomic::CODE_HALF ? Ist::HALF_LITERAL : Ist::SCALAR_LITERAL, v, false);
    }
    case IType_atomic::CODE_DOUBLE: {
        double v = 0;
        read(value, 0, v);
        return double_literal(&v);
    }
    default: return nullptr;
    }
}

// `count` numbers of the element code laid one after the other, as a constructor call.
St_node* components_literal(IType_atomic::Code code, const void* value, int count, const char* type_name)
{
    St_node* arguments = node(Ist::CALL_ARGUMENTS);
    // The distance between elements in bytes. Halves are spaced like floats, so element 2 lies at
    // offset 8 for both and at 16 for a double. `fill_block` writes with the element type's own
    // size, which has to agree with these numbers.
    int stride = 4;
    if (code == IType_atomic::CODE_BOOL)
        stride = 1;
    else if (code == IType_atomic::CODE_DOUBLE)
        stride = 8;
    else if (code != IType_atomic::CODE_INT && code != IType_atomic::CODE_HALF && code != IType_atomic::CODE_FLOAT) {
        discard(arguments);
        return nullptr;
    }
    for (int i = 0; i < count; ++i) {
        // A null value is passed on as null instead of being offset, so each component comes out
        // as zero.
        St_node* literal = atomic_literal(code, value ? static_cast<const char*>(value) + stride * i : nullptr);
        if (!literal) {
            discard(arguments);
            return nullptr;
        }
        arguments->add_child(literal);
    }
    return node(Ist::CONSTRUCTOR_CALL, nullptr, {node(Ist::SIMPLE_TYPE, type_name), arguments});
}

St_node* literal_at(const IType* type, const void* value, bool call_form, int depth);

// The head of this thread's chain of scopes, null while none is open.
thread_local const Known_enumerations* innermost_enumerations = nullptr;

// Turns the bytes at `value` into a literal by the kind of the type, calling itself for the parts
// of arrays and structs. A null `value` means the zero of the type. `call_form` concerns a struct
// at the top: its parts are written in the ordinary form.
St_node* literal_at(const IType* type, const void* value, bool call_form, int depth)
{
    if (!type || depth > MAX_LITERAL_DEPTH)
        return nullptr;
    // The block holds a pointer to the text, and a null pointer is written as an empty string.
    // Shaders and Bsdfs are excluded because they have constructor forms of their own below.
    if (type->is_string_valued() && !type->is_shader() && !type->is_bsdf()) {
        const char* text = nullptr;
        read(value, 0, text);
        return node(Ist::STRING_LITERAL, text ? text : "");
    }
    // The alias itself does not appear in the literal, which is that of the type behind it. Each
    // alias also counts towards the depth limit.
    if (const VSDK::IType_alias* alias = type->as_alias())
        return literal_at(alias->get_aliased_type(), value, call_form, depth + 1);
    if (const IType_atomic* atomic = type->as_atomic()) {
        switch (atomic->get_code()) {
        case IType_atomic::CODE_SPECTRUM: {
            // Four floats are read and the result is wrapped twice, as `Spectrum(Color(...))`.
            St_node* color = components_literal(IType_atomic::CODE_FLOAT, value, 4, "Color");
            return color ? node(Ist::CONSTRUCTOR_CALL, nullptr,
                                {node(Ist::SIMPLE_TYPE, "Spectrum"), node(Ist::CALL_ARGUMENTS, nullptr, {color})})
                         : nullptr;
        }
        // These two carry no contents, so `value` is not read and only the type is named.
        case IType_atomic::CODE_SHADER: return node(Ist::CONSTRUCTOR_CALL, nullptr, {node(Ist::SIMPLE_TYPE, "Shader")});
        case IType_atomic::CODE_BSDF: return node(Ist::CONSTRUCTOR_CALL, nullptr, {node(Ist::SIMPLE_TYPE, "Bsdf")});
        default: return atomic_literal(atomic->get_code(), value);
        }
    }
    if (const VSDK::IType_vector* vector = type->as_vector())
        return components_literal(vector->get_element_type()->get_code(), value, vector->get_size(), type->get_name());
    if (const VSDK::IType_matrix* matrix = type->as_matrix()) {
        const IType_atomic::Code code = matrix->get_element_type()->get_code();
        if (code != IType_atomic::CODE_HALF && code != IType_atomic::CODE_FLOAT && code != IType_atomic::CODE_DOUBLE)
            return nullptr;
        // A matrix is written flat, its elements in the order they are stored: one of 4 by 4 gives
        // 16 arguments.
        return components_literal(code, value, matrix->get_rows() * matrix->get_columns(), type->get_name());
    }
    if (const VSDK::IType_array* array = type->as_array()) {
        const IType* element = array->get_element_type();
        const int stride = element ? element->size_of() : 0;
        const char* elements = static_cast<const char*>(value);
        int count = array->get_size();
        // The block of an open array holds only a count and a pointer to the elements, which lie
        // in a buffer of their own. Without a value there is no count to go by, and an empty array
        // has no literal either, so both give null. A sized array has its elements in the block
        // itself and is written as zeros when the value is null.
        if (!array->is_sized()) {
            if (!value)
                return nullptr;
            count = VSDK::array_count(static_cast<const char*>(value));
            elements = VSDK::array_buffer(static_cast<const char*>(value));
            if (count <= 0 || !elements)
                return nullptr;
        }
        if (!element || stride <= 0 || count < 0)
            return nullptr;
        St_node* list = node(Ist::ARRAY_LITERAL);
        for (int i = 0; i < count; ++i) {
            // The elements lie one after the other without gaps, so element `i` begins at `stride
            // * i`: with 12 bytes each, element 2 is at 24.
            St_node* item = literal_at(element, elements ? elements + static_cast<size_t>(stride) * i : nullptr, false,
                                       depth + 1);
            if (!item) {
                discard(list);
                return nullptr;
            }
            list->add_child(item);
        }
        return list;
    }
    if (const VSDK::IType_struct* record = type->as_struct()) {
        St_node* arguments = node(Ist::CALL_ARGUMENTS);
        for (int i = 0; i < record->get_field_count(); ++i) {
            IType* field = nullptr;
            int offset = 0;
            // The offset comes from the type, so gaps between fields need no handling here.
            record->get_field(i, &field, nullptr, &offset);
            St_node* item = literal_at(field, value ? static_cast<const char*>(value) + offset : nullptr, false,
                                       depth + 1);
            if (!item) {
                discard(arguments);
                return nullptr;
            }
            arguments->add_child(item);
        }
        // The call form names the struct as a function, as an annotation is written. The other
        // form is a constructor call with a type node in front of the arguments.
        if (call_form)
            return node(Ist::FUNCTION_CALL, type->get_name(), {arguments});
        return node(Ist::CONSTRUCTOR_CALL, type->get_name(),
                    {St_node::create_from_type_name(type->get_name(), Graph_compiler::s_generated_file), arguments});
    }
    if (const VSDK::IType_enum* enumeration = type->as_enum()) {
        // A type that lists no values cannot name its members, so a fuller definition of the same
        // name is looked for in the open scopes. If none is found the number form at the end is
        // used.
        if (enumeration->get_value_count() == 0)
            if (const VSDK::IType_enum* known = Known_enumerations::find(type->get_name()))
                enumeration = known;
        int32_t v = 0;
        read(value, 0, v);
        for (int i = 0; i < enumeration->get_value_count(); ++i) {
            const char* member = nullptr;
            int member_value = 0;
            enumeration->get_value(i, &member, &member_value);
            // The first member with this value is taken when several share it.
            if (member_value != v)
                continue;
            if (!member)
                break;
            const std::string type_name = type->get_name();
            const size_t colon = type_name.find(':');
            // A member is named in the scope of its type, not under the type: `fast` of
            // `Space::Mode` becomes `Space::fast`, and `fast` of plain `Mode` stays `fast`.
            const std::string text = colon == std::string::npos ? std::string(member)
                                                                : type_name.substr(0, colon) + "::" + member;
            return node(Ist::ENUM_MEMBER_REFERENCE, text.c_str());
        }
        // No named member has this value, so the number is kept in a constructor call such as
        // `Mode(7)`.
        return node(Ist::CONSTRUCTOR_CALL, nullptr,
                    {St_node::create_from_type_name(type->get_name(), Graph_compiler::s_generated_file),
                     node(Ist::CALL_ARGUMENTS, nullptr, {literal_of(Ist::INT_LITERAL_DEC, std::to_string(v))})});
    }
    return nullptr;
}

// Fills a zeroed block laid out as `type` from a model value; false when the value does not
// have the type's shape.
bool fill_block(const IType* type, const COMPILER::Graph_value& value, char* block, int depth)
{
    // The same depth limit as in `literal_at`, so a value that nests too deep is refused before a
    // literal is tried.
    if (!type || depth > MAX_LITERAL_DEPTH)
        return false;
    if (type->is_string_valued() && !type->is_shader() && !type->is_bsdf()) {
        // The block gets its own copy of the text, which is released with the block's other
        // dynamic members.
        char* text = STRING::dup(value.text.c_str());
        std::memcpy(block, &text, sizeof text);
        return true;
    }
    if (const VSDK::IType_alias* alias = type->as_alias())
        return fill_block(alias->get_aliased_type(), value, block, depth + 1);
    auto put = [&](IType_atomic::Code code, char* at, double number) {
        switch (code) {
        case IType_atomic::CODE_BOOL: *at = number != 0 ? 1 : 0; return true;
        case IType_atomic::CODE_INT: {
            // Converting a double outside the range of an int is undefined in C++, so such a
            // number becomes 0, as does NaN, which fails both comparisons. 3000000000 gives 0,
            // while 3.9 is cut to 3.
            const int32_t v = number >= -2147483648.0 && number <= 2147483647.0 ? static_cast<int32_t>(number) : 0;
            std::memcpy(at, &v, sizeof v);
            return true;
        }
        case IType_atomic::CODE_HALF:
        case IType_atomic::CODE_FLOAT: {
            const float v = static_cast<float>(number);
            std::memcpy(at, &v, sizeof v);
            return true;
        }
        case IType_atomic::CODE_DOUBLE: std::memcpy(at, &number, sizeof number); return true;
        default: return false;
        }
    };
    // Writes the first `count` numbers at a fixed distance. Too few numbers fail before a byte is
    // written; extra ones are ignored. A vector of three given two numbers is refused.
    auto numbers = [&](IType_atomic::Code code, int count, int stride) {
        if (static_cast<int>(value.numbers.size()) < count)
            return false;
        for (int i = 0; i < count; ++i)
            if (!put(code, block + stride * i, value.numbers[static_cast<size_t>(i)]))
                return false;
        return true;
    };
    if (const IType_atomic* atomic = type->as_atomic()) {
        // Three numbers are enough for a spectrum. With 16 bytes, `min(3, 16 / 4)` is 3, and the
        // fourth float keeps the zero it had.
        if (atomic->get_code() == IType_atomic::CODE_SPECTRUM)
            return numbers(IType_atomic::CODE_FLOAT, std::min(3, type->size_of() / 4), 4);
        // There is nothing to store, but the value still counts as fitting.
        if (atomic->get_code() == IType_atomic::CODE_SHADER || atomic->get_code() == IType_atomic::CODE_BSDF)
            return true;
        return numbers(atomic->get_code(), 1, 0);
    }
    if (const VSDK::IType_vector* vector = type->as_vector())
        return numbers(vector->get_element_type()->get_code(), vector->get_size(), vector->get_element_type()->size_of());
    if (const VSDK::IType_matrix* matrix = type->as_matrix())
        return numbers(matrix->get_element_type()->get_code(), matrix->get_rows() * matrix->get_columns(),
                       matrix->get_element_type()->size_of());
    // An enumeration is stored as an int, which is how `literal_at` reads it.
    if (type->as_enum())
        return numbers(IType_atomic::CODE_INT, 1, 0);
    if (const VSDK::IType_struct* record = type->as_struct()) {
        // Fields are matched by position, so the value needs at least as many elements as the
        // struct has fields.
        if (static_cast<int>(value.elements.size()) < record->get_field_count())
            return false;
        for (int i = 0; i < record->get_field_count(); ++i) {
            IType* field = nullptr;
            int offset = 0;
            record->get_field(i, &field, nullptr, &offset);
            // A failure leaves the earlier fields filled. `Value_block` frees what they hold, so
            // nothing is undone here.
            if (!fill_block(field, value.elements[static_cast<size_t>(i)], block + offset, depth + 1))
                return false;
        }
        return true;
    }
    if (const VSDK::IType_array* array = type->as_array()) {
        const IType* element = array->get_element_type();
        const int stride = element ? element->size_of() : 0;
        if (stride <= 0)
            return false;
        char* elements = block;
        // An open array takes its size from the value. A sized one needs at least its own number
        // of elements, and further ones are ignored.
        const int count = array->is_sized() ? array->get_size() : static_cast<int>(value.elements.size());
        if (count < 0 || static_cast<int>(value.elements.size()) < count)
            return false;
        if (!array->is_sized()) {
            // The header stays zero for an empty array, for which `literal_at` then gives no
            // literal.
            if (count == 0)
                return true;
            // The trailing `()` zeroes the buffer. If filling stops halfway, the strings and
            // arrays not reached yet are null pointers instead of random bytes when the members
            // are freed.
            elements = new char[static_cast<size_t>(stride) * static_cast<size_t>(count)]();
            // Set before the elements are filled, so that the buffer can be reached through the
            // block and freed if one of them fails.
            VSDK::set_array_header(block, count, elements);
        }
        for (int i = 0; i < count; ++i)
            if (!fill_block(element, value.elements[static_cast<size_t>(i)], elements + static_cast<size_t>(stride) * i,
                            depth + 1))
                return false;
        return true;
    }
    return false;
}

// Builds the left side of an assignment from a name and a member path: names after ".",
// integer indexes in "[]". Null for anything else.
St_node* member_path(const char* target, const char* suffix)
{
    // The tree grows from the inside out, each step wrapping what was built so far. For target `m`
    // and suffix `.color[2].x` it is first `m`, then `m.color`, then that indexed by 2, then the
    // selection of `x`.
    St_node* left = node(Ist::VARIABLE_ID, target);
    std::string path = suffix ? suffix : "";
    size_t i = 0;
    // Only the first name may come without a dot: `color` and `.color` mean the same, but
    // `[0]color` is refused.
    bool first = true;
    while (i < path.size()) {
        if (path[i] == '[') {
            const size_t close = path.find(']', i);
            // A missing bracket leaves `digits` empty, so `[2`, `[]` and `[-1]` all fail in the
            // test below, before `close` is used to move on.
            const std::string digits = close == std::string::npos ? std::string() : path.substr(i + 1, close - i - 1);
            if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) {
                discard(left);
                return nullptr;
            }
            left = node(Ist::INDEX_EXPRESSION, nullptr, {left, node(Ist::INT_LITERAL_DEC, digits.c_str())});
            i = close + 1;
        } else {
            if (path[i] == '.')
                ++i;
            else if (!first) {
                discard(left);
                return nullptr;
            }
            size_t end = i;
            while (end < path.size() && path[end] != '.' && path[end] != '[')
                ++end;
            const std::string name = path.substr(i, end - i);
            // `make_legal_variable_name` returns a legal name unchanged, so comparing finds
            // illegal characters. The empty name is tested separately, which refuses `a..b` and a
            // dot at the end, and so is a leading digit, which that function keeps.
            const bool legal = !name.empty() && !(name[0] >= '0' && name[0] <= '9') &&
                               make_legal_variable_name(name.c_str()) == name;
            if (!legal) {
                discard(left);
                return nullptr;
            }
            left = node(Ist::SELECTION_EXPRESSION, nullptr, {left, node(Ist::MEMBER_VARIABLE_ID, name.c_str())});
            i = end;
        }
        first = false;
    }
    return left;
}

// Wraps the assignment as a statement. Both sides then belong to it.
St_node* assignment(St_node* left, St_node* right, const char* op = "=")
{
    return node(Ist::EXPRESSION_STATEMENT, nullptr, {node(Ist::ASSIGNMENT_EXPRESSION, op, {left, right})});
}

} // namespace

// ---- Numbers

bool format_float_literal(double value, bool is_double, std::string& text)
{
    // Infinities and NaN have no literal, and `text` is left untouched.
    if (!std::isfinite(value))
        return false;
    // Fixed text: at most 309 digits before the point and six after it.
    char buffer[400];
    std::to_chars_result made =
        is_double ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6)
                  : std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(value), std::chars_format::fixed, 6);
    if (made.ec != std::errc())
        return false;
    // Six decimals are kept only if they read back to the same value. 0.5 stays `0.500000`, while
    // 0.0000001 would become `0.000000` and therefore goes on to the shortest form, `1e-07`.
    bool exact = false;
    if (is_double) {
        double back = 0;
        exact = std::from_chars(buffer, made.ptr, back).ec == std::errc() && back == value;
    } else {
        // Read back as a float, because the nearest float and the nearest double to the same text
        // differ. Compared as a double, 0.1 held in a float would seem inexact.
        float back = 0;
        exact = std::from_chars(buffer, made.ptr, back).ec == std::errc() && back == static_cast<float>(value);
    }
    if (!exact) {
        // The shortest text that reads back to the value.
        made = is_double ? std::to_chars(buffer, buffer + sizeof buffer, value)
                         : std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(value));
        if (made.ec != std::errc())
            return false;
    }
    text.assign(buffer, made.ptr);
    // Without a point or an exponent the text would be read as an integer.
    if (text.find_first_of(".e") == std::string::npos)
        text += ".0";
    return true;
}

// ---- Enumerations known by name

Known_enumerations::Known_enumerations(const std::unordered_map<std::string, VSDK::IType*>& types)
    : m_types(types), m_outer(innermost_enumerations)
{
    // The new scope becomes the innermost one and remembers the one before it. Scopes must
    // therefore end in the reverse order of their making and on the same thread, as local objects
    // do.
    innermost_enumerations = this;
}

Known_enumerations::~Known_enumerations() { innermost_enumerations = m_outer; }

// Searches from the innermost scope outwards. A scope whose entry is null, is no enumeration or
// has no values is passed over, so an outer one can still supply the full definition. A null name
// finds nothing.
const VSDK::IType_enum* Known_enumerations::find(const char* name)
{
    for (const Known_enumerations* scope = innermost_enumerations; scope && name; scope = scope->m_outer) {
        auto found = scope->m_types.find(name);
        const VSDK::IType_enum* known = found != scope->m_types.end() && found->second ? found->second->as_enum() : nullptr;
        if (known && known->get_value_count() > 0)
            return known;
    }
    return nullptr;
}

// ---- Value blocks

Value_block::Value_block(const VSDK::IType* type, const COMPILER::Graph_value& value)
{
    // With no type there is neither block nor type reference, and the destructor has nothing to
    // do.
    if (!type)
        return;
    // With no source value given, this provides the block that `fill_block` expects to be zeroed.
    char* block = VSDK::clone_value_block(type, nullptr);
    if (!block)
        return;
    m_type = const_cast<VSDK::IType*>(type);
    // The type has to outlive the block, since freeing the dynamic members needs it to find them.
    m_type->reference();
    m_block = block;
    // The value did not fit, but strings and array buffers may already hang from the block. They
    // are freed before the block that points to them. The null block left behind is how callers
    // learn of the failure.
    if (!fill_block(type, value, m_block, 0)) {
        VSDK::free_dynamic_members(m_type, m_block);
        delete[] m_block;
        m_block = nullptr;
    }
}

Value_block::~Value_block()
{
    // Members first, then the block that points to them, and the type last because freeing the
    // members still uses it.
    if (m_block) {
        VSDK::free_dynamic_members(m_type, m_block);
        delete[] m_block;
    }
    if (m_type)
        m_type->release();
}

// ---- Expressions

St_node* create_ast_or_expression(St_node* left, St_node* right)
{
    return node(Ist::OR_EXPRESSION, "||", {left, right});
}

St_node* create_ast_equality_expression(const char* op, St_node* left, St_node* right)
{
    return node(Ist::EQUALITY_EXPRESSION, op, {left, right});
}

St_node* create_ast_negate_expression(St_node* operand) { return node(Ist::UNARY_EXPRESSION, "-", {operand}); }

St_node* create_ast_multiplicative_expression(const char* op, St_node* left, St_node* right)
{
    return node(Ist::MULTIPLICATIVE_EXPRESSION, op, {left, right});
}

St_node* create_ast_additive_expression(const char* op, St_node* left, St_node* right)
{
    return node(Ist::ADDITIVE_EXPRESSION, op, {left, right});
}

St_node* create_ast_variable_reference(const char* name) { return node(Ist::VARIABLE_ID, name); }

// The number is stored as four raw bytes, not as text, so the node must be read as data and not
// through `get_data_str`.
St_node* create_ast_state_reference(int state_variable)
{
    St_node* reference = node(Ist::STATE_VARIABLE_REFERENCE);
    int32_t number = state_variable;
    reference->set_data(static_cast<int>(sizeof number), &number);
    return reference;
}

St_node* create_ast_class_member_reference(St_node* object, const char* member)
{
    return node(Ist::SELECTION_EXPRESSION, nullptr, {object, node(Ist::MEMBER_VARIABLE_ID, member)});
}

// Null arguments are dropped, so the same function makes calls with no, one or two arguments.
St_node* create_ast_function_call_expression(const char* name, St_node* first, St_node* second)
{
    return node(Ist::FUNCTION_CALL, name, {node(Ist::CALL_ARGUMENTS, nullptr, {first, second})});
}

St_node* create_ast_function_call_expression(const char* name, St_node* arguments)
{
    // A finished argument list is used as it is; wrapping it again would make the list itself the
    // single argument. Anything else becomes the one argument, and null gives an empty list.
    if (arguments && arguments->get_node_type() == Ist::CALL_ARGUMENTS)
        return node(Ist::FUNCTION_CALL, name, {arguments});
    return node(Ist::FUNCTION_CALL, name, {node(Ist::CALL_ARGUMENTS, nullptr, {arguments})});
}

// A null argument gives a call with an empty argument list.
St_node* create_ast_constructor(St_node* argument, const char* type_name)
{
    return node(Ist::CONSTRUCTOR_CALL, nullptr,
                {node(Ist::SIMPLE_TYPE, type_name), node(Ist::CALL_ARGUMENTS, nullptr, {argument})});
}

St_node* create_ast_constructor(const bool* values, int count, const char* type_name)
{
    return constructor_of(values, count, type_name, bool_literal);
}

St_node* create_ast_constructor(const int* values, int count, const char* type_name)
{
    return constructor_of(values, count, type_name, int_literal);
}

St_node* create_ast_constructor(const float* values, int count, const char* type_name)
{
    return constructor_of(values, count, type_name, scalar_literal);
}

St_node* create_ast_double_constructor(const double* values, int count, const char* type_name)
{
    return constructor_of(values, count, type_name, double_literal);
}

// The values come in as floats, and only the literals are marked as halves.
St_node* create_ast_half_constructor(const float* values, int count, const char* type_name)
{
    return constructor_of(values, count, type_name, half_literal);
}

// The entry to the recursion, starting at depth 0. A null `value` gives the zero of the type,
// except for an open array, which has no literal without a value.
St_node* create_ast_literal_expression(const VSDK::IType* type, const void* value, bool call_form)
{
    return literal_at(type, value, call_form, 0);
}

// The second string is optional and its absence leaves one argument. A missing first string is
// written as an empty one, so the first argument keeps its place.
St_node* create_ast_string_annotation(const char* name, const char* first, const char* second)
{
    return node(Ist::FUNCTION_CALL, name,
                {node(Ist::CALL_ARGUMENTS, nullptr,
                      {node(Ist::STRING_LITERAL, first ? first : ""),
                       second ? node(Ist::STRING_LITERAL, second) : nullptr})});
}

St_node* create_ast_annotation(const COMPILER::Graph_annotation& annotation)
{
    if (!annotation.type)
        return nullptr;
    const COMPILER::Itype_ref type = COMPILER::to_itype(*annotation.type);
    if (!type)
        return nullptr;
    // The struct is the annotation: its name is the one called and its fields are the arguments.
    if (type->as_struct()) {
        const Value_block block(type.get(), annotation.value);
        // A missing block is a failure only if the type has contents. A struct of size 0 needs no
        // bytes and is written without reading them.
        if (!block.get() && type->size_of() > 0)
            return nullptr;
        return literal_at(type.get(), block.get(), true, 0);
    }
    const Value_block block(type.get(), annotation.value);
    St_node* literal = literal_at(type.get(), block.get(), false, 0);
    // A type that is no struct gives one argument, and the name called is that of the annotation.
    return literal ? node(Ist::FUNCTION_CALL, annotation.get_name().c_str(),
                          {node(Ist::CALL_ARGUMENTS, nullptr, {literal})})
                   : nullptr;
}

// An annotation that cannot be written is left out and the rest are kept. The block is returned
// even when it ends up empty, so callers that want none must check the list first.
St_node* create_ast_annotation_block(const std::vector<COMPILER::Graph_annotation>& annotations)
{
    St_node* block = node(Ist::ANNOTATION_BLOCK);
    for (const COMPILER::Graph_annotation& annotation : annotations)
        if (St_node* made = create_ast_annotation(annotation))
            block->add_child(made);
    return block;
}

// ---- Statements

St_node* create_ast_condition(St_node* condition, St_node* then_part, St_node* else_part)
{
    // A null `else_part` gives a statement without an else branch.
    return node(Ist::CONDITIONAL_STATEMENT, nullptr, {condition, then_part, else_part});
}

St_node* create_ast_function_call(const char* name, St_node* arguments)
{
    // `arguments` is attached as it stands, without the wrapping that
    // `create_ast_function_call_expression` does.
    return node(Ist::EXPRESSION_STATEMENT, nullptr, {node(Ist::FUNCTION_CALL, name, {arguments})});
}

St_node* create_ast_assignment(const char* op, const char* left, const char* right)
{
    // Both names become plain variable references, so neither may be a path with members or
    // indexes.
    return assignment(node(Ist::VARIABLE_ID, left), node(Ist::VARIABLE_ID, right), op);
}

St_node* create_ast_assignment(const char* left, const char* right) { return create_ast_assignment("=", left, right); }

St_node* create_ast_assignment(const char* left, St_node* right) { return assignment(node(Ist::VARIABLE_ID, left), right); }

St_node* create_ast_member_path(const char* target, const char* suffix) { return member_path(target, suffix); }

St_node* create_ast_assignment(const char* target, const char* suffix, St_node* right)
{
    St_node* left = member_path(target, suffix);
    // `right` is taken over in either case. When the path is not legal it is deleted, and the
    // caller must not use it after a null result.
    if (!left) {
        discard(right);
        return nullptr;
    }
    return assignment(left, right);
}

St_node* create_ast_class_member_assignment(const char* object, const char* member, St_node* right)
{
    return assignment(create_ast_class_member_reference(node(Ist::VARIABLE_ID, object), member), right);
}

St_node* create_ast_class_member_assignment(const char* object, const char* member, const char* right)
{
    return create_ast_class_member_assignment(object, member, node(Ist::VARIABLE_ID, right));
}

St_node* create_ast_state_assignment(int state_variable, const char* variable, const char* member)
{
    St_node* right = node(Ist::VARIABLE_ID, variable);
    // Without a member the whole variable is assigned, otherwise `variable.member`.
    if (member)
        right = create_ast_class_member_reference(right, member);
    return assignment(create_ast_state_reference(state_variable), right);
}

// ---- Declarations and definitions

St_node* create_ast_type_specifier(const VSDK::IType* type)
{
    // An array is declared in two parts: the element type stands here and the size in the
    // dimension. For three floats this gives `float`, and `create_ast_array_specifier` gives the
    // `[3]`.
    if (const VSDK::IType_array* array = type ? type->as_array() : nullptr)
        type = array->get_element_type();
    return St_node::create_from_type_name(type ? type->get_name() : "", Graph_compiler::s_generated_file);
}

St_node* create_ast_array_specifier(const VSDK::IType_array* type)
{
    if (!type)
        return nullptr;
    // An open array gets a dimension without a child, the form that `resolve_unsized_arrays` later
    // fills with a size.
    if (!type->is_sized())
        return node(Ist::ARRAY_DIMENSION);
    return node(Ist::ARRAY_DIMENSION, nullptr, {literal_of(Ist::INT_LITERAL_DEC, std::to_string(type->get_size()))});
}

// Null for a type that is no array, which `node` then leaves out, so declarations can pass their
// type without asking what it is.
St_node* create_ast_array_specifier(const VSDK::IType* type)
{
    return type && type->as_array() ? create_ast_array_specifier(type->as_array()) : nullptr;
}

St_node* create_ast_declaration(St_node* specifiers, const char* name)
{
    return node(Ist::VARIABLE_DECLARATION, nullptr,
                {specifiers, node(Ist::INIT_IDENTIFIER_LIST, nullptr, {node(Ist::INIT_IDENTIFIER, name)})});
}

St_node* create_ast_declaration(const St_node* specifiers, const St_node* init_identifier, const char* name)
{
    // The arguments are copied and stay with the caller, unlike in the overload above, which takes
    // its specifiers over. The copied identifier brings along what hangs below it, such as a
    // dimension or an initializer, and only its name is replaced.
    St_node* identifier = init_identifier ? init_identifier->copy(true) : node(Ist::INIT_IDENTIFIER);
    identifier->set_string_data(name);
    return node(Ist::VARIABLE_DECLARATION, nullptr,
                {specifiers ? specifiers->copy(true) : nullptr, node(Ist::INIT_IDENTIFIER_LIST, nullptr, {identifier})});
}

St_node* create_ast_declaration(const char* type_name, const char* name, St_node* first, St_node* second)
{
    // `first` and `second` become children of the identifier in this order, so an initializer has
    // to be passed before a dimension.
    return node(Ist::VARIABLE_DECLARATION, nullptr,
                {node(Ist::VARIABLE_SPECIFIERS, nullptr,
                      {St_node::create_from_type_name(type_name, Graph_compiler::s_generated_file)}),
                 node(Ist::INIT_IDENTIFIER_LIST, nullptr, {node(Ist::INIT_IDENTIFIER, name, {first, second})})});
}

St_node* create_ast_declaration(const VSDK::IType* type, const char* name, St_node* initializer, St_node* annotations,
                                const char* external_name)
{
    // The order under the identifier matters: the initializer comes before the dimension, the
    // annotations and the external name. The array pass takes the first child as the initializer
    // unless it is one of those three, so an initializer behind them would not be found.
    return node(Ist::VARIABLE_DECLARATION, nullptr,
                {node(Ist::VARIABLE_SPECIFIERS, nullptr, {create_ast_type_specifier(type)}),
                 node(Ist::INIT_IDENTIFIER_LIST, nullptr,
                      {node(Ist::INIT_IDENTIFIER, name,
                            {initializer, create_ast_array_specifier(type), annotations,
                             external_name ? node(Ist::EXTERNAL_NAME, external_name) : nullptr})})});
}

St_node* create_ast_declaration(const COMPILER::Graph_parameter& parameter, const char* name,
                                const COMPILER::Graph_value* value, St_node* extra_annotation, bool local,
                                const char* external_name)
{
    // A name given by the caller is used as it is; only the parameter's own name is made legal.
    const std::string own_name = name ? std::string(name) : make_legal_variable_name(parameter.get_name().c_str());
    const COMPILER::Itype_ref type = parameter.get_itype();
    if (!type) {
        // `extra_annotation` was handed over, so it is freed here when no declaration can be made.
        discard(extra_annotation);
        return nullptr;
    }
    St_node* initializer = nullptr;
    // The value passed in goes before the parameter's own. If there is neither, the declaration
    // has no initializer.
    const COMPILER::Graph_value* shown = value ? value : parameter.has_value() ? &parameter.get_value() : nullptr;
    // A local variable of one of these types is declared without an initializer, even if a value
    // is there.
    const bool skip = local && (type->is_texture() || type->is_light_profile() || type->is_particle_map());
    if (shown && !skip) {
        // A value that does not fit the type leaves the block null, and the variable is then
        // declared without an initializer.
        const Value_block block(type.get(), *shown);
        if (block.get())
            initializer = literal_at(type.get(), block.get(), false, 0);
    }
    St_node* annotations = nullptr;
    // The parameter's own annotations are written only when it is not local. The extra one is
    // written in both cases, joining that block or getting one of its own.
    if (!parameter.annotations().empty() && !local) {
        annotations = create_ast_annotation_block(parameter.annotations());
        if (extra_annotation)
            annotations->add_child(extra_annotation);
    } else if (extra_annotation) {
        annotations = node(Ist::ANNOTATION_BLOCK, nullptr, {extra_annotation});
    }
    return create_ast_declaration(type.get(), own_name.c_str(), initializer, annotations, external_name);
}

St_node* create_ast_function_parameter_declaration(St_node* type_specifier, St_node* array_specifier,
                                                   const char* name, const char* mode)
{
    // The name is the text of the declaration node itself, not of a child, and that is where
    // `find_or_add` reads it. A null `mode` or array part is left out.
    return node(Ist::PARAMETER_DECLARATION, name,
                {type_specifier, array_specifier, mode ? node(Ist::PARAMETER_MODE, mode) : nullptr});
}

St_node* create_ast_function_parameter_declaration(const VSDK::IType* type, const char* name, const char* mode)
{
    return create_ast_function_parameter_declaration(create_ast_type_specifier(type), create_ast_array_specifier(type),
                                                     name, mode);
}

St_node* create_ast_function_definition(const St_node* definition)
{
    const St_node* declaration = definition ? definition->get_child(Ist::FUNCTION_DECLARATION) : nullptr;
    // Repeats the signature with an empty body for the caller to fill. The given definition is
    // only read.
    return node(Ist::FUNCTION_DEFINITION, nullptr,
                {declaration ? declaration->copy(true) : nullptr, node(Ist::BLOCK)});
}

St_node* create_ast_function_definition(const char* name, const VSDK::IType* return_type)
{
    // The parameter list and the body are made empty but present, so callers can find them by type
    // and add to them.
    return node(Ist::FUNCTION_DEFINITION, nullptr,
                {node(Ist::FUNCTION_DECLARATION, nullptr,
                      {create_ast_type_specifier(return_type),
                       node(Ist::FUNCTION_DECLARATOR, nullptr, {node(Ist::IDENTIFIER, name)}),
                       node(Ist::PARAMETER_LIST)}),
                 node(Ist::BLOCK)});
}

St_node* create_ast_ctor_dtor_definition(const char* class_name, bool constructor, bool is_const, St_node* body)
{
    // A const constructor or destructor is marked by the text of its declaration, which
    // `modify_ast_rename_method` clears again.
    St_node* declaration = node(constructor ? Ist::CONSTRUCTOR_DECLARATION : Ist::DESTRUCTOR_DECLARATION,
                                is_const ? "const" : nullptr,
                                {node(Ist::FUNCTION_DECLARATOR, nullptr, {node(Ist::IDENTIFIER, class_name)})});
    return node(constructor ? Ist::CONSTRUCTOR_DEFINITION : Ist::DESTRUCTOR_DEFINITION, nullptr, {declaration, body});
}

St_node* create_ast_shader_declaration(const char* name)
{
    // The three blocks start empty. `get_ast_parameter_block` finds them by these names.
    return node(Ist::CLASS_DECLARATION, "shader",
                {node(Ist::IDENTIFIER, name),
                 node(Ist::CLASS_BLOCK_LIST, nullptr,
                      {node(Ist::CLASS_BLOCK, "input"), node(Ist::CLASS_BLOCK, "output"), node(Ist::CLASS_BLOCK, "member")})});
}

St_node* create_ast_shader_declaration(const char* name, const char* keyword, St_node** body)
{
    St_node* main_body = node(Ist::BLOCK);
    // The caller gets a pointer to the body of `main` to add statements to. The tree still owns
    // it, so it must not be deleted on its own.
    if (body)
        *body = main_body;
    St_node* main_method = node(Ist::FUNCTION_DEFINITION, nullptr,
                                {node(Ist::FUNCTION_DECLARATION, nullptr,
                                      {node(Ist::SIMPLE_TYPE, "void"),
                                       node(Ist::FUNCTION_DECLARATOR, nullptr, {node(Ist::IDENTIFIER, "main")})}),
                                 main_body});
    return node(Ist::CLASS_DECLARATION, keyword,
                {node(Ist::IDENTIFIER, name),
                 node(Ist::CLASS_BLOCK_LIST, nullptr, {node(Ist::CLASS_BLOCK, "member", {main_method})})});
}

St_node* get_ast_parameter_block(const St_node* declaration, const char* block)
{
    const St_node* list = declaration && block ? declaration->get_child(Ist::CLASS_BLOCK_LIST) : nullptr;
    for (St_node* child = list ? list->get_first_child() : nullptr; child; child = child->get_sibling()) {
        // The text may only be read when the data size is negative, so a block without text is
        // passed over. The block returned is still part of the tree.
        const char* data = child->get_data_size() < 0 ? child->get_data_str() : nullptr;
        if (data && std::strcmp(data, block) == 0)
            return child;
    }
    return nullptr;
}

void modify_ast_rename_method(St_node* definition, const char* name)
{
    if (!definition)
        return;
    const Ist::Node_type kind = definition->get_node_type();
    // A constructor or destructor cannot carry a name of its own, so it is turned into an ordinary
    // function: both node types change, the const mark goes, and a `void` return type is put in.
    if (kind == Ist::CONSTRUCTOR_DEFINITION || kind == Ist::DESTRUCTOR_DEFINITION) {
        St_node* declaration = definition->get_child(kind == Ist::CONSTRUCTOR_DEFINITION ? Ist::CONSTRUCTOR_DECLARATION
                                                                                          : Ist::DESTRUCTOR_DECLARATION);
        if (!declaration)
            return;
        definition->set_node_type(Ist::FUNCTION_DEFINITION);
        declaration->set_node_type(Ist::FUNCTION_DECLARATION);
        declaration->set_string_data("");
        St_node* declarator = declaration->get_child(Ist::FUNCTION_DECLARATOR);
        if (St_node* identifier = declarator ? declarator->get_child(Ist::IDENTIFIER) : nullptr)
            identifier->set_string_data(name);
        // A constructor declaration has no return type, but a function declaration needs one.
        declaration->insert_child(node(Ist::SIMPLE_TYPE, "void"));
        return;
    }
    St_node* declaration = definition->get_child(Ist::FUNCTION_DECLARATION);
    St_node* declarator = declaration ? declaration->get_child(Ist::FUNCTION_DECLARATOR) : nullptr;
    // Only the definition is renamed. Calls to it elsewhere in the tree keep the old name.
    if (St_node* identifier = declarator ? declarator->get_child(Ist::IDENTIFIER) : nullptr)
        identifier->set_string_data(name);
}

std::string make_legal_variable_name(const char* text)
{
    std::string name = text ? text : "";
    // Works byte by byte, so the length stays the same: `my color-2` becomes `my_color_2`, and a
    // character of two bytes in UTF-8 gives two underscores. A leading digit is kept, and
    // different texts can end up equal, as `a b` and `a-b` do, so callers that need unique names
    // must see to that themselves.
    for (char& c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            c = '_';
    return name;
}

} // namespace AST
} // namespace GRAPH_COMPILER
} // namespace QV
