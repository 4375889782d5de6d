// Atomic, vector and matrix types.
#include "compiler/vsdk/types.h"

#include "compiler/vsdk/type_text.h"

namespace QV {
namespace VSDK {

namespace {

// Name, size and alignment of one atomic type, the last two in bytes.
struct Atomic_layout {
    const char* name;
    int size;
    int alignment;
};

// Indexed directly by the type code, so the rows must stay in the order of the codes and a new
// code needs its row here. Spectrum takes 12 bytes but is aligned to 4, like three floats.
const Atomic_layout atomic_layouts[IType_atomic::CODE_COUNT] = {
    {"void", 1, 1},       {"bool", 1, 1},      {"int", 4, 4},
    {"half", 4, 4},       {"float", 4, 4},     {"double", 8, 8},
    {"texture1D", 8, 8},  {"texture2D", 8, 8}, {"texture3D", 8, 8},
    {"textureCUBE", 8, 8}, {"Spectrum", 12, 4}, {"String", 8, 8},
    {"Shader", 8, 8},     {"Bsdf", 8, 8},
};

// Guards the lookups in atomic_layouts and in the table of shared instances; codes such as -1 do
// reach this test.
bool valid_code(int code)
{
    return code >= 0 && code < IType_atomic::CODE_COUNT;
}

// The shared atomic type of `code` with a reference for the caller; a code outside the table
// gets an object of its own.
IType_atomic* element_of(IType_atomic::Code code)
{
    if (Type_atomic* shared = Type_atomic::get_instance(code))
        return shared;
    return new Type_atomic(code);
}

// Gives the row of shared vectors for an element code, indexed by size. Null means that no vectors
// of that element exist, and get_instance passes this on as a null result.
Type_vector** vector_table(int code)
{
    switch (code) {
    case IType_atomic::CODE_BOOL: return Type_vector::m_bool_instances;
    case IType_atomic::CODE_INT: return Type_vector::m_int_instances;
    case IType_atomic::CODE_HALF: return Type_vector::m_half_instances;
    case IType_atomic::CODE_FLOAT: return Type_vector::m_float_instances;
    case IType_atomic::CODE_DOUBLE: return Type_vector::m_double_instances;
    default: return nullptr;
    }
}

// Only the three floating element types have matrices; bool and int give null here although they
// do have vectors.
Type_matrix** matrix_table(int code)
{
    switch (code) {
    case IType_atomic::CODE_HALF: return Type_matrix::m_half_instances;
    case IType_atomic::CODE_FLOAT: return Type_matrix::m_float_instances;
    case IType_atomic::CODE_DOUBLE: return Type_matrix::m_double_instances;
    default: return nullptr;
    }
}

// Matches the instance tables, which have 5 entries for each dimension. Sizes 0 and 1 are
// therefore accepted, although get_name has no names for them.
bool in_shape(int n)
{
    return n >= 0 && n <= 4;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Atomic types

Type_atomic* Type_atomic::m_instances[CODE_COUNT] = {};

// Returns the one shared object of a code with a reference for the caller, or null for a code
// outside the table.
Type_atomic* Type_atomic::get_instance(Code code)
{
    if (!valid_code(code))
        return nullptr;
    // This is a reference to the table entry itself, so the assignment below publishes the new
    // object. The entry holds no counted reference, and the destructor empties it.
    Type_atomic*& entry = m_instances[code];
    if (entry) {
        entry->reference();
        return entry;
    }
    entry = new Type_atomic(code);
    return entry;
}

Type_atomic::Type_atomic(Code code) : Type<IType_atomic>(KIND_ATOMIC), m_code(code) {}

Type_atomic::~Type_atomic()
{
    // Only the shared object empties its entry; an unshared twin must leave it alone.
    if (valid_code(m_code) && m_instances[m_code] == this)
        m_instances[m_code] = nullptr;
}

const char* Type_atomic::code_name(int code)
{
    return valid_code(code) ? atomic_layouts[code].name : "<undefined>";
}

const char* Type_atomic::get_name() const
{
    return code_name(m_code);
}

const char* Type_atomic::to_string(int indent) const
{
    if (indent < 0)
        return get_name();
    return keep_text(indent_tabs(indent) + get_name());
}

bool Type_atomic::is_void() const { return m_code == CODE_VOID; }
bool Type_atomic::is_boolean() const { return m_code == CODE_BOOL; }
bool Type_atomic::is_integer() const { return m_code == CODE_INT; }
bool Type_atomic::is_floating() const
{
    return is_floating_code(m_code);
}
bool Type_atomic::is_string() const { return m_code == CODE_STRING; }
bool Type_atomic::is_shader() const { return m_code == CODE_SHADER; }
bool Type_atomic::is_bsdf() const { return m_code == CODE_BSDF; }
bool Type_atomic::is_spectrum() const { return m_code == CODE_SPECTRUM; }
bool Type_atomic::is_texture() const
{
    // Relies on the four texture codes being consecutive, from 1D up to cube.
    return m_code >= CODE_TEXTURE1D && m_code <= CODE_TEXTURECUBE;
}
bool Type_atomic::is_string_valued() const
{
    // All the codes accepted here have rows of size 8 and alignment 8 in atomic_layouts.
    return is_texture() || m_code == CODE_STRING || m_code == CODE_SHADER || m_code == CODE_BSDF;
}

bool Type_atomic::equals(const IType* other) const
{
    if (other == this)
        return true;
    const IType_atomic* atomic = other->as_atomic();
    // Comparing codes and not addresses makes an unshared object equal to the shared one of the
    // same code.
    return atomic && atomic->get_code() == m_code;
}

int Type_atomic::alignment() const
{
    if (valid_code(m_code))
        return atomic_layouts[m_code].alignment;
    // Codes outside the table have no row: -1 counts as 1 byte and the others as 4. size_of uses
    // the same rule, so both must change together.
    return m_code == -1 ? 1 : 4;
}

int Type_atomic::size_of() const
{
    if (valid_code(m_code))
        return atomic_layouts[m_code].size;
    return m_code == -1 ? 1 : 4;
}

// ---------------------------------------------------------------------------------------------
// Vector types

Type_vector* Type_vector::m_bool_instances[5] = {};
Type_vector* Type_vector::m_int_instances[5] = {};
Type_vector* Type_vector::m_half_instances[5] = {};
Type_vector* Type_vector::m_float_instances[5] = {};
Type_vector* Type_vector::m_double_instances[5] = {};

// Returns the shared vector with a reference for the caller. An element type without vectors, or a
// size outside 0 to 4, gives null.
Type_vector* Type_vector::get_instance(IType_atomic::Code code, int size)
{
    Type_vector** table = vector_table(code);
    if (!table || !in_shape(size))
        return nullptr;
    Type_vector*& entry = table[size];
    if (entry) {
        entry->reference();
        return entry;
    }
    entry = new Type_vector(code, size);
    return entry;
}

Type_vector::Type_vector(IType_atomic::Code code, int size)
    : Type<IType_vector>(KIND_VECTOR), m_element(element_of(code)), m_size(size)
{
}

Type_vector::~Type_vector()
{
    // The element's code selects the table, so this has to happen before the element is released
    // below.
    Type_vector** table = vector_table(m_element->get_code());
    if (table && in_shape(m_size) && table[m_size] == this)
        table[m_size] = nullptr;
    m_element->release();
}

const char* Type_vector::get_name() const
{
    static const char* const names[5][3] = {
        {"bool2", "bool3", "bool4"},       {"int2", "int3", "int4"},
        {"half2", "half3", "half4"},       {"float2", "float3", "float4"},
        {"double2", "double3", "double4"},
    };
    int row;
    switch (m_element->get_code()) {
    case IType_atomic::CODE_BOOL: row = 0; break;
    case IType_atomic::CODE_INT: row = 1; break;
    case IType_atomic::CODE_HALF: row = 2; break;
    case IType_atomic::CODE_FLOAT: row = 3; break;
    case IType_atomic::CODE_DOUBLE: row = 4; break;
    default: return "";
    }
    // Sizes 0, 1 and anything above 4 have no name. The test also keeps the column index below
    // within 0 to 2.
    if (m_size < 2 || m_size > 4)
        return "";
    // For float with size 3 this is names[3][1], which is "float3".
    return names[row][m_size - 2];
}

const char* Type_vector::to_string(int indent) const
{
    if (indent < 0)
        return get_name();
    // Composed from element and size, so sizes without an entry in the name table still print, for
    // example "float1".
    return keep_text(indent_tabs(indent) + m_element->get_name() + std::to_string(m_size));
}

bool Type_vector::equals(const IType* other) const
{
    if (other == this)
        return true;
    const IType_vector* vector = other->as_vector();
    if (!vector || vector->get_size() != m_size)
        return false;
    return m_element->equals(vector->get_element_type());
}

int Type_vector::alignment() const
{
    // A vector is aligned like a single element: a float4 has size 16 but alignment 4.
    return m_element->alignment();
}

int Type_vector::size_of() const
{
    return m_size * m_element->size_of();
}

// ---------------------------------------------------------------------------------------------
// Matrix types

Type_matrix* Type_matrix::m_half_instances[25] = {};
Type_matrix* Type_matrix::m_float_instances[25] = {};
Type_matrix* Type_matrix::m_double_instances[25] = {};

// Returns the shared matrix with a reference for the caller, or null if the element has no
// matrices or a dimension lies outside 0 to 4.
Type_matrix* Type_matrix::get_instance(IType_atomic::Code code, int rows, int columns)
{
    Type_matrix** table = matrix_table(code);
    if (!table || !in_shape(rows) || !in_shape(columns))
        return nullptr;
    // The pair is flattened with 5 entries to a row: 3 by 4 lands at 19, and the largest pair, 4
    // by 4, at 24, the last of the 25. The destructor must use the same formula.
    Type_matrix*& entry = table[rows * 5 + columns];
    if (entry) {
        entry->reference();
        return entry;
    }
    entry = new Type_matrix(code, rows, columns);
    return entry;
}

Type_matrix::Type_matrix(IType_atomic::Code code, int rows, int columns)
    : Type<IType_matrix>(KIND_MATRIX), m_element(element_of(code)), m_rows(rows),
      m_columns(columns)
{
    // The name is built once, such as "float3x4", because get_name returns a pointer into it.
    // Other shapes keep an empty name.
    if (matrix_table(code) && rows >= 2 && rows <= 4 && columns >= 2 && columns <= 4)
        m_name = std::string(m_element->get_name()) + std::to_string(rows) + "x" +
                 std::to_string(columns);
}

Type_matrix::~Type_matrix()
{
    // As with vectors, the entry is cleared only if it is this object, and while the element can
    // still be read.
    Type_matrix** table = matrix_table(m_element->get_code());
    if (table && in_shape(m_rows) && in_shape(m_columns) &&
        table[m_rows * 5 + m_columns] == this)
        table[m_rows * 5 + m_columns] = nullptr;
    m_element->release();
}

const char* Type_matrix::get_name() const
{
    return m_name.c_str();
}

const char* Type_matrix::to_string(int indent) const
{
    if (indent < 0)
        return get_name();
    return keep_text(indent_tabs(indent) + m_element->get_name() + std::to_string(m_rows) + "x" +
                     std::to_string(m_columns));
}

bool Type_matrix::equals(const IType* other) const
{
    if (other == this)
        return true;
    const IType_matrix* matrix = other->as_matrix();
    // Rows and columns are compared separately, so 2 by 3 differs from 3 by 2 although both have
    // six elements.
    if (!matrix || matrix->get_rows() != m_rows || matrix->get_columns() != m_columns)
        return false;
    return m_element->equals(matrix->get_element_type());
}

int Type_matrix::alignment() const
{
    return m_element->alignment();
}

int Type_matrix::size_of() const
{
    // No padding between rows or columns: a float 3 by 4 matrix takes 3 * 4 * 4 = 48 bytes.
    return m_rows * m_columns * m_element->size_of();
}

} // namespace VSDK
} // namespace QV
