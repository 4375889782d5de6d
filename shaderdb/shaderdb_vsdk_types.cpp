/*
 * Copies single shader parameter values between a VSDK value iterator and Value_buffer, which
 * holds typed components or one string, and finds the type a member path leads to. Reading and
 * writing take the same route: get the iterator's current type, peel off one array level, then
 * pick the getter or setter by the type's kind. Color aliases must be recognised before aliases
 * are stripped, since the stripped type no longer tells a color from a plain vector. A buffer's
 * base type and count decide which getters succeed, so a buffer of the wrong type is refused
 * before any setter runs.
 */
#include "shaderdb/shaderdb_vsdk_types.h"

#include "shaderdb/shaderdb_log.h"
#include "qv/value_iterator.h"

#include <cstring>

namespace QV {
namespace SHADERDB {

using VSDK::IType_alias;
using VSDK::IType_atomic;
using VSDK::IType_matrix;
using VSDK::IType_vector;

namespace {

// Bytes one component takes in the raw storage. The 0 for strings and invalid buffers doubles as
// the mark for "no raw form", which get_raw tests.
std::size_t component_size(Value_buffer::Base_type type)
{
    switch (type) {
    case Value_buffer::BOOL: return 1;
    case Value_buffer::INT:
    case Value_buffer::FLOAT: return 4;
    case Value_buffer::DOUBLE: return 8;
    default: return 0;
    }
}

// Maps a C++ type to its buffer tag for access_storage. The general template has no definition, so
// a type without a specialisation fails to compile instead of getting a wrong tag.
template <class T> struct Base_of;
template <> struct Base_of<bool> { static const Value_buffer::Base_type value = Value_buffer::BOOL; };
template <> struct Base_of<int> { static const Value_buffer::Base_type value = Value_buffer::INT; };
template <> struct Base_of<float> { static const Value_buffer::Base_type value = Value_buffer::FLOAT; };
template <> struct Base_of<double> { static const Value_buffer::Base_type value = Value_buffer::DOUBLE; };

// Holds the reference that get_type hands out.
class Held_type {
public:
    // Takes over a reference the caller already owns and adds none. Null is accepted and skipped
    // at release.
    explicit Held_type(IType* type) : m_type(type) {}
    ~Held_type()
    {
        if (m_type)
            m_type->release();
    }
    // A copy would release the same reference twice.
    Held_type(const Held_type&) = delete;
    Held_type& operator=(const Held_type&) = delete;
    IType* get() const { return m_type; }

private:
    IType* m_type;
};

// Follows alias links to the type beneath. After 64 steps it returns whatever it has reached,
// which can still be an alias, and a null link gives null.
IType* strip_aliases(IType* type)
{
    // Alias chains are short and acyclic by construction, but a bound keeps a broken type
    // from looping.
    for (int guard = 0; type && type->is_alias() && guard < 64; ++guard)
        type = type->as_alias()->get_aliased_type();
    return type;
}

// For an array, the type of its elements; any other type, null included, comes back as it is. Only
// one level is peeled, so an array of arrays still yields an array.
IType* value_type(IType* type)
{
    if (type && type->is_array())
        return type->as_array()->get_element_type();
    return type;
}

// Gives text that can go straight to a "%s": a null type or a null name becomes "".
const char* name_of(IType* type)
{
    const char* name = type ? type->get_name() : nullptr;
    return name ? name : "";
}

} // namespace

// Resets only the type and count. The old bytes and string stay in place, but the getters check
// type and count first and so no longer hand them out.
void Value_buffer::invalidate()
{
    m_base_type = INVALID;
    m_count = 0;
}

// Sets the count for a coming write. A count outside 1 to MAX_COMPONENTS empties the whole buffer,
// so a refused write also discards the value held before.
bool Value_buffer::check_comps(int n)
{
    if (n < 1 || n > MAX_COMPONENTS) {
        invalidate();
        return false;
    }
    m_count = n;
    return true;
}

// Shared body of the typed write overloads. T must be the C++ type that matches the tag, because
// the byte count comes from T while later readers go by the tag.
template <class T>
bool Value_buffer::write_values(Base_type type, const T* source, int n)
{
    if (!check_comps(n))
        return false;
    m_base_type = type;
    // With a null source the type and count still change, but the storage keeps its earlier bytes.
    if (source)
        std::memcpy(m_storage, source, sizeof(T) * static_cast<std::size_t>(n));
    return true;
}

bool Value_buffer::write(const bool* source, int n) { return write_values(BOOL, source, n); }
bool Value_buffer::write(const int* source, int n) { return write_values(INT, source, n); }
bool Value_buffer::write(const float* source, int n) { return write_values(FLOAT, source, n); }
bool Value_buffer::write(const double* source, int n) { return write_values(DOUBLE, source, n); }

// A string counts as one component and lives outside the raw storage, so get_raw gives null for it
// and get_raw_size gives 0.
void Value_buffer::write_string(const std::string& text)
{
    m_base_type = STRING;
    m_count = 1;
    m_string = text;
}

// Sets type and count first, then hands out the storage for the caller to fill. The buffer
// therefore already counts as valid before anything is written, which is why the readers below
// zero the components when a getter fails. An unusable n gives null.
template <class T>
T* Value_buffer::access_storage(int n)
{
    if (!check_comps(n))
        return nullptr;
    m_base_type = Base_of<T>::value;
    return reinterpret_cast<T*>(m_storage);
}

// The template body is visible only in this file, so the four supported types are instantiated
// here for callers elsewhere.
template bool* Value_buffer::access_storage<bool>(int);
template int* Value_buffer::access_storage<int>(int);
template float* Value_buffer::access_storage<float>(int);
template double* Value_buffer::access_storage<double>(int);

const void* Value_buffer::get_raw() const
{
    return component_size(m_base_type) != 0 ? m_storage : nullptr;
}

// Size in bytes of the components in use: three floats give 3 * 4 = 12, and a string or an invalid
// buffer gives 0.
std::size_t Value_buffer::get_raw_size() const
{
    return component_size(m_base_type) * static_cast<std::size_t>(m_count);
}

const std::string& Value_buffer::get_string() const
{
    // A static object, so that a reference can be returned even when the buffer holds no string.
    static const std::string empty;
    return m_base_type == STRING ? m_string : empty;
}

namespace {
// Converts n packed components by static_cast, so going from float to int cuts off the fraction:
// 2.7 becomes 2 and -2.7 becomes -2.
template <class From, class To>
void convert_all(const unsigned char* from, unsigned char* to, int n)
{
    for (int k = 0; k < n; ++k) {
        From value;
        // Copying through locals keeps the byte arrays free of any alignment demand and avoids
        // reading them through a pointer of another type.
        std::memcpy(&value, from + sizeof(From) * static_cast<std::size_t>(k), sizeof(From));
        To converted = static_cast<To>(value);
        std::memcpy(to + sizeof(To) * static_cast<std::size_t>(k), &converted, sizeof(To));
    }
}

// Picks the source type at run time for a target fixed at compile time. Other source types copy
// nothing; convert_to turns them away beforehand.
template <class To>
void convert_from(Value_buffer::Base_type source, const unsigned char* from, unsigned char* to, int n)
{
    switch (source) {
    case Value_buffer::INT: convert_all<int, To>(from, to, n); break;
    case Value_buffer::FLOAT: convert_all<float, To>(from, to, n); break;
    case Value_buffer::DOUBLE: convert_all<double, To>(from, to, n); break;
    default: break;
    }
}
} // namespace

// Converts between int, float and double, keeping the count. Bool and string sources are refused
// and leave `out` untouched. `out` must be a different buffer, because its type is overwritten
// before the source type is read for the conversion.
bool Value_buffer::convert_to(Base_type target, Value_buffer& out) const
{
    if (target != INT && target != FLOAT && target != DOUBLE)
        return false;
    // An empty buffer converts to an empty buffer and counts as success. This has to come before
    // the source type check, which would refuse an invalid buffer.
    if (m_count == 0) {
        out.invalidate();
        return true;
    }
    if (m_base_type != INT && m_base_type != FLOAT && m_base_type != DOUBLE)
        return false;
    out.m_base_type = target;
    out.m_count = m_count;
    switch (target) {
    case INT: convert_from<int>(m_base_type, m_storage, out.m_storage, m_count); break;
    case FLOAT: convert_from<float>(m_base_type, m_storage, out.m_storage, m_count); break;
    default: convert_from<double>(m_base_type, m_storage, out.m_storage, m_count); break;
    }
    return true;
}

// Copies the first n components, narrowing doubles to float. The buffer may hold more than n,
// which lets a spectrum stored as four floats be written back from its first three. Ints are not
// converted here, and `out` is untouched on failure.
bool Value_buffer::get_floats(float* out, int n) const
{
    if (n < 1 || m_count < n)
        return false;
    if (m_base_type == FLOAT)
        convert_all<float, float>(m_storage, reinterpret_cast<unsigned char*>(out), n);
    else if (m_base_type == DOUBLE)
        convert_all<double, float>(m_storage, reinterpret_cast<unsigned char*>(out), n);
    else
        return false;
    return true;
}

// The counterpart of get_floats: floats are widened, doubles copied, and other types refused.
bool Value_buffer::get_doubles(double* out, int n) const
{
    if (n < 1 || m_count < n)
        return false;
    if (m_base_type == FLOAT)
        convert_all<float, double>(m_storage, reinterpret_cast<unsigned char*>(out), n);
    else if (m_base_type == DOUBLE)
        convert_all<double, double>(m_storage, reinterpret_cast<unsigned char*>(out), n);
    else
        return false;
    return true;
}

// Accepts int buffers only, so a float is never silently truncated on its way to an int or enum
// parameter.
bool Value_buffer::get_ints(int* out, int n) const
{
    if (n < 1 || m_count < n || m_base_type != INT)
        return false;
    std::memcpy(out, m_storage, sizeof(int) * static_cast<std::size_t>(n));
    return true;
}

bool Value_buffer::get_bools(bool* out, int n) const
{
    if (n < 1 || m_count < n || m_base_type != BOOL)
        return false;
    // Copies n bytes, which relies on a bool taking one byte, as component_size also does.
    std::memcpy(out, m_storage, static_cast<std::size_t>(n));
    return true;
}

// These two struct kinds are read and written whole, as one string, by read_value and write_value,
// while other structs are refused there.
bool is_special_struct(const IType_struct* type)
{
    return type && (type->is_light_profile() || type->is_particle_map());
}

// Walks from the type of a parameter to the type of a member. Text before the first "." or "[" is
// skipped as the parameter's own name, and a path without either returns the type itself. For
// "a.b[2].c" the steps are field b, element type, field c. Null means a step did not fit. No
// reference is added to the result.
IType* lookup_subtype(IType* type, const std::string& path)
{
    std::size_t start = path.find_first_of(".[");
    if (start == std::string::npos)
        return type;
    if (!type)
        return nullptr;
    IType* current = type;
    std::size_t pos = start;
    while (pos < path.size()) {
        // Separators are skipped one by one, so the piece cut out below has at least one character
        // and piece[0] can be read.
        if (path[pos] == '.' || path[pos] == '[' || path[pos] == ']') {
            ++pos;
            continue;
        }
        std::size_t end = path.find_first_of(".[]", pos);
        if (end == std::string::npos)
            end = path.size();
        std::string piece = path.substr(pos, end - pos);
        pos = end;
        // Aliases are stripped before each step but not after the last, so the result can itself
        // be an alias and a color stays recognisable.
        current = strip_aliases(current);
        if (!current)
            return nullptr;
        // A piece starting with a digit is an index. Its value is not used, since the elements of
        // an array share one type.
        if (piece[0] >= '0' && piece[0] <= '9') {
            if (!current->is_array())
                return nullptr;
            current = current->as_array()->get_element_type();
            continue;
        }
        // Only structs have named members here, so a path such as "v.x" into a vector gives null.
        IType_struct* as_struct = current->is_struct() ? current->as_struct() : nullptr;
        if (!as_struct || as_struct->get_field_count() == 0)
            return nullptr;
        IType* member = nullptr;
        for (int k = 0; k < as_struct->get_field_count(); ++k) {
            IType* field_type = nullptr;
            const char* field_name = nullptr;
            int offset = 0;
            as_struct->get_field(k, &field_type, &field_name, &offset);
            if (field_name && piece == field_name) {
                member = field_type;
                break;
            }
        }
        if (!member)
            return nullptr;
        current = member;
    }
    return current;
}

// Builds one error line from the text, the current field name and the type description. A null
// iterator leaves just the text.
void log_vsdk_ivalue_error(int code, const char* text, IValue_iterator* iterator)
{
    std::string line = "VSDK::IValue_iterator error ";
    if (text)
        line += text;
    // At the end there is no current element, so neither field name nor type is asked for.
    if (iterator && iterator->at_end()) {
        line += "<at_end>";
    } else if (iterator) {
        const char* field = iterator->get_field_name();
        if (field && *field) {
            line += " field:'";
            line += field;
            line += "' ";
        }
        // The description is copied into the line while the type is still held; the reference is
        // released when this block ends.
        Held_type type(iterator->get_type());
        if (type.get()) {
            const char* description = type.get()->to_string(0);
            line += description ? description : "";
        }
    }
    QV_SHDB_ERROR(code, "%s", line.c_str());
}

namespace {

// A string getter that yields null gives "" and counts as success.
void put_string(Value_buffer& buffer, const char* text)
{
    buffer.write_string(text ? text : "");
}

// Reads one atomic value with the getter that fits its code. Numeric getters write straight into
// the buffer's storage, and a failed one leaves zeros and returns false. Half values are stored as
// float.
bool read_atomic(IValue_iterator* it, IType_atomic::Code code, Value_buffer& buffer)
{
    switch (code) {
    case IType_atomic::CODE_BOOL: {
        bool* v = buffer.access_storage<bool>(1);
        if (!it->get_boolean(v)) { v[0] = false; return false; }
        return true;
    }
    case IType_atomic::CODE_INT: {
        int* v = buffer.access_storage<int>(1);
        if (!it->get_integer(v)) { v[0] = 0; return false; }
        return true;
    }
    case IType_atomic::CODE_HALF: {
        float* v = buffer.access_storage<float>(1);
        if (!it->get_half(v)) { v[0] = 0; return false; }
        return true;
    }
    case IType_atomic::CODE_FLOAT: {
        float* v = buffer.access_storage<float>(1);
        if (!it->get_scalar(v)) { v[0] = 0; return false; }
        return true;
    }
    case IType_atomic::CODE_DOUBLE: {
        double* v = buffer.access_storage<double>(1);
        if (!it->get_double(v)) { v[0] = 0; return false; }
        return true;
    }
    case IType_atomic::CODE_TEXTURE1D: put_string(buffer, it->get_texture1d()); return true;
    case IType_atomic::CODE_TEXTURE2D: put_string(buffer, it->get_texture2d()); return true;
    case IType_atomic::CODE_TEXTURE3D: put_string(buffer, it->get_texture3d()); return true;
    case IType_atomic::CODE_TEXTURECUBE: put_string(buffer, it->get_texture_cube()); return true;
    case IType_atomic::CODE_STRING: put_string(buffer, it->get_string()); return true;
    case IType_atomic::CODE_SHADER: put_string(buffer, it->get_shader()); return true;
    case IType_atomic::CODE_BSDF: put_string(buffer, it->get_bsdf()); return true;
    case IType_atomic::CODE_SPECTRUM: {
        float* v = buffer.access_storage<float>(4);
        // A spectrum has three values but is stored as four floats, the last set to 1. So (0.2,
        // 0.5, 0.7) becomes (0.2, 0.5, 0.7, 1), and write_atomic later takes only the first three.
        v[3] = 1.0f;
        if (!it->get_spectrum(&v[0], &v[1], &v[2])) {
            v[0] = v[1] = v[2] = v[3] = 0;
            return false;
        }
        return true;
    }
    default: return false;
    }
}

// Reads 2 to 4 floats into v, which must have room for `size` of them. A failed getter leaves
// zeros; an unsupported size leaves v untouched.
bool read_float_vector(IValue_iterator* it, int size, float* v)
{
    bool ok = false;
    switch (size) {
    case 2: ok = it->get_vector2(&v[0], &v[1]); break;
    case 3: ok = it->get_vector3(&v[0], &v[1], &v[2]); break;
    case 4: ok = it->get_vector4(&v[0], &v[1], &v[2], &v[3]); break;
    default: return false;
    }
    if (!ok)
        for (int k = 0; k < size; ++k)
            v[k] = 0;
    return ok;
}

// Handles vectors of 2 to 4 elements. The size is checked first because the choices below treat
// anything other than 2 or 3 as 4.
bool read_vector(IValue_iterator* it, IType_vector* vector, Value_buffer& buffer)
{
    int size = vector->get_size();
    IType_atomic* element = vector->get_element_type();
    if (size < 2 || size > 4 || !element)
        return false;
    switch (element->get_code()) {
    case IType_atomic::CODE_BOOL: {
        bool* v = buffer.access_storage<bool>(size);
        bool ok = size == 2 ? it->get_vector2b(&v[0], &v[1])
                : size == 3 ? it->get_vector3b(&v[0], &v[1], &v[2])
                            : it->get_vector4b(&v[0], &v[1], &v[2], &v[3]);
        if (!ok)
            for (int k = 0; k < size; ++k)
                v[k] = false;
        return ok;
    }
    case IType_atomic::CODE_INT: {
        int* v = buffer.access_storage<int>(size);
        bool ok = size == 2 ? it->get_vector2i(&v[0], &v[1])
                : size == 3 ? it->get_vector3i(&v[0], &v[1], &v[2])
                            : it->get_vector4i(&v[0], &v[1], &v[2], &v[3]);
        if (!ok)
            for (int k = 0; k < size; ++k)
                v[k] = 0;
        return ok;
    }
    case IType_atomic::CODE_HALF:
    case IType_atomic::CODE_FLOAT:
        return read_float_vector(it, size, buffer.access_storage<float>(size));
    case IType_atomic::CODE_DOUBLE: {
        // Double vectors are read through the float getters and then widened, so they carry float
        // precision only.
        float f[4] = {0, 0, 0, 0};
        bool ok = read_float_vector(it, size, f);
        double* v = buffer.access_storage<double>(size);
        for (int k = 0; k < size; ++k)
            v[k] = f[k];
        return ok;
    }
    default: return false;
    }
}

// Reads a matrix as one run of rows * columns floats, in the order the iterator delivers them; a 3
// by 4 matrix gives 12 components. The count is checked against the buffer's limit before any data
// is fetched.
bool read_matrix(IValue_iterator* it, IType_matrix* matrix, Value_buffer& buffer)
{
    IType_atomic* element = matrix->get_element_type();
    int n = matrix->get_rows() * matrix->get_columns();
    if (!element || n < 1 || n > Value_buffer::MAX_COMPONENTS)
        return false;
    IType_atomic::Code code = element->get_code();
    if (code != IType_atomic::CODE_HALF && code != IType_atomic::CODE_FLOAT &&
        code != IType_atomic::CODE_DOUBLE)
        return false;
    const float* data = it->get_matrix();
    if (!data)
        return false;
    if (code == IType_atomic::CODE_DOUBLE) {
        double* v = buffer.access_storage<double>(n);
        for (int k = 0; k < n; ++k)
            v[k] = data[k];
    } else {
        buffer.write(data, n);
    }
    return true;
}

// Chooses the reader by kind. With `strip` false an alias is first tested for being a color; any
// other alias comes back through here with `strip` true and is read as the type beneath it.
bool read_value(IValue_iterator* it, IType* type, Value_buffer& buffer, bool strip)
{
    if (strip)
        type = strip_aliases(type);
    if (!type)
        return false;
    switch (type->get_kind()) {
    case IType::KIND_ALIAS:
        if (type->is_color()) {
            // A color is stored as four floats and a color3 as three, so write_simple_vsdk_value
            // asks for the same counts.
            float* v = buffer.access_storage<float>(4);
            if (!it->get_color(&v[0], &v[1], &v[2], &v[3])) {
                v[0] = v[1] = v[2] = v[3] = 0;
                return false;
            }
            return true;
        }
        if (type->is_color3())
            return read_float_vector(it, 3, buffer.access_storage<float>(3));
        return read_value(it, type, buffer, true);
    case IType::KIND_ATOMIC:
        return read_atomic(it, type->as_atomic()->get_code(), buffer);
    case IType::KIND_VECTOR:
        return read_vector(it, type->as_vector(), buffer);
    case IType::KIND_MATRIX:
        return read_matrix(it, type->as_matrix(), buffer);
    case IType::KIND_STRUCT:
        if (type->is_light_profile()) {
            put_string(buffer, it->get_light_profile());
            return true;
        }
        if (type->is_particle_map()) {
            put_string(buffer, it->get_particle_map());
            return true;
        }
        return false;
    // An enum value is held as one int, so write_value needs an int buffer to set it again.
    case IType::KIND_ENUM: {
        int* v = buffer.access_storage<int>(1);
        if (!it->get_integer(v)) {
            v[0] = 0;
            return false;
        }
        return true;
    }
    default:
        QV_SHDB_ERROR(35, "Unexpected VSDK parameter kind to copy: '%s'.", name_of(type));
        return false;
    }
}

} // namespace

// Reads the iterator's current value into the buffer. The buffer is emptied first, and again on
// failure, so the zeros left by a failed getter are not taken for a value. A null iterator returns
// false without a log line.
bool read_simple_vsdk_value(IValue_iterator* iterator, Value_buffer& buffer)
{
    buffer.invalidate();
    if (!iterator)
        return false;
    // Must stay alive to the end of the function: the element type and the name in the error
    // message are reached through it.
    Held_type held(iterator->get_type());
    IType* type = value_type(held.get());
    if (read_value(iterator, type, buffer, false))
        return true;
    buffer.invalidate();
    QV_SHDB_ERROR(36, "VSDK parameter type could not be read: '%s'.", name_of(type));
    return false;
}

namespace {

// What a write found: done (with its setter's answer), a kind it does not handle, or a
// buffer that does not fit the type.
enum Write_result { WRITE_OK, WRITE_FAILED, WRITE_UNEXPECTED };

// Turns a setter's success flag into a result. WRITE_UNEXPECTED is kept apart because it adds a
// log line of its own.
Write_result answer(bool ok)
{
    return ok ? WRITE_OK : WRITE_FAILED;
}

bool is_string_buffer(const Value_buffer& buffer)
{
    return buffer.get_base_type() == Value_buffer::STRING;
}

// Writes one atomic value. In each case the buffer is checked before the setter, and && stops
// there on a mismatch, so an unfilled local is not passed on.
Write_result write_atomic(const Value_buffer& b, IValue_iterator* it, IType_atomic::Code code)
{
    float f[4];
    int i;
    bool flag;
    double d;
    // For a buffer without a string this points to "". The is_string_buffer tests below keep that
    // from being written as if it were a real value.
    const char* text = b.get_string().c_str();
    switch (code) {
    case IType_atomic::CODE_BOOL: return answer(b.get_bools(&flag, 1) && it->set_boolean(flag));
    case IType_atomic::CODE_INT: return answer(b.get_ints(&i, 1) && it->set_integer(i));
    case IType_atomic::CODE_HALF: return answer(b.get_floats(f, 1) && it->set_half(f[0]));
    case IType_atomic::CODE_FLOAT: return answer(b.get_floats(f, 1) && it->set_scalar(f[0]));
    case IType_atomic::CODE_DOUBLE: return answer(b.get_doubles(&d, 1) && it->set_double(d));
    case IType_atomic::CODE_TEXTURE1D: return answer(is_string_buffer(b) && it->set_texture1d(text));
    case IType_atomic::CODE_TEXTURE2D: return answer(is_string_buffer(b) && it->set_texture2d(text));
    case IType_atomic::CODE_TEXTURE3D: return answer(is_string_buffer(b) && it->set_texture3d(text));
    case IType_atomic::CODE_TEXTURECUBE: return answer(is_string_buffer(b) && it->set_texture_cube(text));
    case IType_atomic::CODE_STRING: return answer(is_string_buffer(b) && it->set_string(text));
    case IType_atomic::CODE_SHADER: return answer(is_string_buffer(b) && it->set_shader(text));
    case IType_atomic::CODE_BSDF: return answer(is_string_buffer(b) && it->set_bsdf(text));
    case IType_atomic::CODE_SPECTRUM: return answer(b.get_floats(f, 3) && it->set_spectrum(f[0], f[1], f[2]));
    default: return WRITE_FAILED;
    }
}

// The buffer needs at least `size` components of a fitting type. Only that many locals are filled,
// and the setter chosen by size uses no more.
Write_result write_vector(const Value_buffer& b, IValue_iterator* it, IType_vector* vector)
{
    int size = vector->get_size();
    IType_atomic* element = vector->get_element_type();
    if (size < 2 || size > 4 || !element)
        return WRITE_FAILED;
    switch (element->get_code()) {
    case IType_atomic::CODE_BOOL: {
        bool v[4];
        if (!b.get_bools(v, size))
            return WRITE_FAILED;
        return answer(size == 2 ? it->set_vector2b(v[0], v[1])
                    : size == 3 ? it->set_vector3b(v[0], v[1], v[2])
                                : it->set_vector4b(v[0], v[1], v[2], v[3]));
    }
    case IType_atomic::CODE_INT: {
        int v[4];
        if (!b.get_ints(v, size))
            return WRITE_FAILED;
        return answer(size == 2 ? it->set_vector2i(v[0], v[1])
                    : size == 3 ? it->set_vector3i(v[0], v[1], v[2])
                                : it->set_vector4i(v[0], v[1], v[2], v[3]));
    }
    case IType_atomic::CODE_HALF:
    case IType_atomic::CODE_FLOAT:
    // Doubles share the float setters, so get_floats narrows them first, mirroring read_vector.
    case IType_atomic::CODE_DOUBLE: {
        float v[4];
        if (!b.get_floats(v, size))
            return WRITE_FAILED;
        return answer(size == 2 ? it->set_vector2(v[0], v[1])
                    : size == 3 ? it->set_vector3(v[0], v[1], v[2])
                                : it->set_vector4(v[0], v[1], v[2], v[3]));
    }
    default: return WRITE_FAILED;
    }
}

// Applies the same element and size limits as read_matrix, then passes the values on as floats in
// their stored order.
Write_result write_matrix(const Value_buffer& b, IValue_iterator* it, IType_matrix* matrix)
{
    IType_atomic* element = matrix->get_element_type();
    int n = matrix->get_rows() * matrix->get_columns();
    if (!element || n < 1 || n > Value_buffer::MAX_COMPONENTS)
        return WRITE_FAILED;
    IType_atomic::Code code = element->get_code();
    if (code != IType_atomic::CODE_HALF && code != IType_atomic::CODE_FLOAT &&
        code != IType_atomic::CODE_DOUBLE)
        return WRITE_FAILED;
    float v[Value_buffer::MAX_COMPONENTS];
    if (!b.get_floats(v, n))
        return WRITE_FAILED;
    return answer(it->set_matrix(v, n));
}

// Expects aliases to be stripped already. An alias that still arrives, as after a chain longer
// than strip_aliases follows, is a failed write.
Write_result write_value(const Value_buffer& b, IValue_iterator* it, IType* type)
{
    if (!type)
        return WRITE_FAILED;
    switch (type->get_kind()) {
    case IType::KIND_ATOMIC: return write_atomic(b, it, type->as_atomic()->get_code());
    case IType::KIND_ENUM: {
        int i;
        return answer(b.get_ints(&i, 1) && it->set_integer(i));
    }
    case IType::KIND_VECTOR: return write_vector(b, it, type->as_vector());
    case IType::KIND_MATRIX: return write_matrix(b, it, type->as_matrix());
    case IType::KIND_STRUCT: {
        const char* text = b.get_string().c_str();
        if (type->is_light_profile())
            return answer(is_string_buffer(b) && it->set_light_profile(text));
        if (type->is_particle_map())
            return answer(is_string_buffer(b) && it->set_particle_map(text));
        return WRITE_FAILED;
    }
    case IType::KIND_ALIAS: return WRITE_FAILED;
    default: return WRITE_UNEXPECTED;
    }
}

} // namespace

// Writes the buffer to the iterator's current element. A null iterator gives false without a log
// line.
bool write_simple_vsdk_value(const Value_buffer& buffer, IValue_iterator* iterator)
{
    if (!iterator)
        return false;
    Held_type held(iterator->get_type());
    IType* type = value_type(held.get());
    // Colors go first, while the alias still shows them. A color needs four float or double
    // components and a color3 needs three, and the result is returned directly. Other aliases are
    // stripped and handled by kind.
    if (type && type->is_alias()) {
        float f[4];
        if (type->is_color())
            return buffer.get_floats(f, 4) && iterator->set_color(f[0], f[1], f[2], f[3]);
        if (type->is_color3())
            return buffer.get_floats(f, 3) && iterator->set_vector3(f[0], f[1], f[2]);
        type = strip_aliases(type);
    }
    Write_result result = write_value(buffer, iterator, type);
    if (result == WRITE_OK)
        return true;
    // An unhandled kind logs code 54 and then 55; a value that does not fit or a refused setter
    // logs 55 alone.
    if (result == WRITE_UNEXPECTED)
        log_vsdk_ivalue_error(54, "Unexpected simple type.", iterator);
    log_vsdk_ivalue_error(55, "Could not write simple type.", iterator);
    return false;
}

} // namespace SHADERDB
} // namespace QV
