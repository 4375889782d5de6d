// The value iterator of the programming interface.
#include "compiler/driver/value_iterator.h"

#include "base/string/string_util.h"
#include "compiler/value_block/value_block.h"
#include "shadergraph/model/kvd_node_class.h"

#include <cstring>
#include <new>

namespace QV {
namespace VSDK {

namespace {

// The name of the only member in a view made by get_struct(). Members keep the bare pointer, so
// the text needs static storage.
const char struct_member_name[] = "<STRUCT>";

// CODE_COUNT stands for "not atomic" and for a null type; it equals none of the codes the tests in
// this file ask for.
IType_atomic::Code atomic_code(const IType* type)
{
    const IType_atomic* atomic = type ? type->as_atomic() : nullptr;
    return atomic ? atomic->get_code() : IType_atomic::CODE_COUNT;
}

// Vectors and matrices are ruled out before the code is compared, so a test for one float cannot
// let a whole float vector through.
template <IType_atomic::Code C>
bool is_code(const IType* type)
{
    return type && !type->is_vector() && !type->is_matrix() && atomic_code(type) == C;
}

// An enum value is read and written as its int, so both kinds share get_integer() and
// set_integer().
bool is_int_or_enum(const IType* type)
{
    return is_code<IType_atomic::CODE_INT>(type) || (type && type->as_enum());
}

// A vector of exactly N components of 32-bit floats, the only floating vectors the float
// accessors move. Vectors of "double" hold eight bytes a component and would be read as
// garbage: they are refused.
template <int N>
bool is_float_vector(const IType* type)
{
    // check_float_vector_type() has already looked behind the aliases and found a vector, so the
    // chain after it meets no null. What is left to exclude is the double element, which that
    // check lets pass.
    const IType_vector* vector = check_float_vector_type(type, N) ? skip_aliases(type)->as_vector() : nullptr;
    return vector && atomic_code(vector->get_element_type()) != IType_atomic::CODE_DOUBLE;
}

// Does not look behind aliases itself: it relies on checked(), which passes the base type. Size
// and element code must both match, so an int vector of 3 fails the test for 2 and the one for 4.
template <int N, IType_atomic::Code C>
bool is_vector_of(const IType* type)
{
    const IType_vector* vector = type ? type->as_vector() : nullptr;
    return vector && vector->get_size() == N && atomic_code(vector->get_element_type()) == C;
}

// Asks the type exactly as given. The colour accessors must therefore pass the element type with
// its alias still on it.
bool is_color_type(const IType* type)
{
    return type && type->is_color();
}

// Values of the seven types tested from here on are moved as one text pointer by get_text() and
// set_text(). The tests keep the kinds apart, so a 2D texture cannot be read as a 3D one.
bool is_texture1d(const IType* type) { return is_code<IType_atomic::CODE_TEXTURE1D>(type); }
bool is_texture2d(const IType* type) { return is_code<IType_atomic::CODE_TEXTURE2D>(type); }
bool is_texture3d(const IType* type) { return is_code<IType_atomic::CODE_TEXTURE3D>(type); }
bool is_texture_cube(const IType* type) { return is_code<IType_atomic::CODE_TEXTURECUBE>(type); }
bool is_string_type(const IType* type) { return is_code<IType_atomic::CODE_STRING>(type); }
bool is_shader_type(const IType* type) { return is_code<IType_atomic::CODE_SHADER>(type); }
bool is_bsdf_type(const IType* type) { return is_code<IType_atomic::CODE_BSDF>(type); }

// Takes the question as a pointer to a member function of IType and puts it to the type behind the
// aliases, after making sure that this is a struct.
bool is_struct_of_kind(const IType* type, bool (IType::*kind)() const)
{
    const IType* base = skip_aliases(type);
    return base && base->as_struct() && (base->*kind)();
}

bool is_particle_map_type(const IType* type) { return is_struct_of_kind(type, &IType::is_particle_map); }
bool is_light_profile_type(const IType* type) { return is_struct_of_kind(type, &IType::is_light_profile); }

// Floats moved as 32-bit values: the element must not be "double".
bool is_float_matrix(const IType* type)
{
    const IType_matrix* matrix = type ? type->as_matrix() : nullptr;
    if (!matrix)
        return false;
    const IType_atomic::Code code = atomic_code(matrix->get_element_type());
    return IType_atomic::is_floating_code(code) && code != IType_atomic::CODE_DOUBLE;
}

} // namespace

namespace {
// Accepts half, float and double elements and any length. Callers narrow it down:
// check_float_vector_type() adds the length, is_float_vector() also excludes double.
bool is_floating_vector(const IType* type)
{
    const IType* base = skip_aliases(type);
    const IType_vector* vector = base ? base->as_vector() : nullptr;
    if (!vector)
        return false;
    const IType_atomic::Code code = atomic_code(vector->get_element_type());
    return code == IType_atomic::CODE_HALF || code == IType_atomic::CODE_FLOAT || code == IType_atomic::CODE_DOUBLE;
}
} // namespace

bool check_float_vector_type(const IType* type, int n)
{
    // The first test guarantees a vector behind the aliases, so the size can be read without
    // another null check. A vector of 4 asked with n = 3 gives false.
    return is_floating_vector(type) && skip_aliases(type)->as_vector()->get_size() == n;
}

// True for a floating vector of whatever length, doubles included. ray_view() therefore adds
// is_float_vector<3>, which fixes the length and the element size.
bool is_vector3(const IType* type)
{
    return is_floating_vector(type);
}

// ---------------------------------------------------------------------------------------------
// Construction and lifetime

Value_iterator_imp::Value_iterator_imp(IType* type, const void* value)
    : Value_iterator_imp(type, value, nullptr, nullptr)
{
}

// Makes a root: the value is cloned into a block of its own, so the setters change that copy and
// not the caller's memory. The null parent marks the block as owned, which the destructor goes by.
Value_iterator_imp::Value_iterator_imp(IType* type, const void* value, void* graph_node,
                                       void* node_class)
    : m_root_type(type), m_block(nullptr), m_parent(nullptr), m_member_index(0),
      m_array_index(0), m_graph_node(graph_node), m_node_class(node_class)
{
    check_global_vsdk_lock();
    m_block = clone_value_block(type, static_cast<const char*>(value));
    // One nameless member at offset 0 covers the whole value; the fields of a struct are reached
    // from it through get_child().
    add_member(type, "", 0);
}

// Makes a view: block points into storage that the parent owns, and nothing is copied, so a write
// through the view changes the parent's value. With fields set there is one member for each struct
// field, otherwise a single member for the whole struct.
Value_iterator_imp::Value_iterator_imp(IType* type, char* block, Value_iterator_imp* parent,
                                       bool fields)
    : m_root_type(type), m_block(block), m_parent(parent), m_member_index(0), m_array_index(0),
      m_graph_node(parent ? parent->m_graph_node : nullptr),
      m_node_class(parent ? parent->m_node_class : nullptr)
{
    check_global_vsdk_lock();
    // Keeps the owner of the storage alive for as long as the view exists. Without it, releasing
    // the root first would leave m_block dangling.
    if (m_parent)
        m_parent->reference();
    if (!fields) {
        add_member(type, struct_member_name, 0);
        return;
    }
    const IType* base = skip_aliases(type);
    const IType_struct* structure = base ? base->as_struct() : nullptr;
    for (int i = 0; structure && i < structure->get_field_count(); ++i) {
        IType* field = nullptr;
        const char* name = nullptr;
        int offset = 0;
        structure->get_field(i, &field, &name, &offset);
        // The field's offset counts from the start of the struct, which is where the view's block
        // points. A missing name becomes an empty one and a negative offset becomes 0.
        add_member(field, name ? name : "", static_cast<std::uint32_t>(offset < 0 ? 0 : offset));
    }
    // -1 is the end position. With no members, index 0 would name an entry that does not exist.
    if (m_members.empty())
        m_member_index = -1;
}

Value_iterator_imp::~Value_iterator_imp()
{
    // A root's block is freed through its type while the member still holds that type: the
    // member's reference may be the only one left.
    if (!m_parent) {
        // Texts and array buffers are reachable only through pointers inside the block, so they
        // have to be freed before the block itself. Views skip both steps, because the storage is
        // not theirs.
        free_dynamic_members(m_root_type, m_block);
        delete[] m_block;
    }
    for (const Member& member : m_members)
        if (member.type)
            member.type->release();
    // Comes last, because it may be the final reference to the parent, and with the parent goes
    // the block this view points into.
    if (m_parent)
        m_parent->release();
}

// The type is referenced here and released in the destructor. The name is kept as a bare pointer
// and has to outlive the iterator; field names come from the struct type, which the member or the
// parent keeps alive.
void Value_iterator_imp::add_member(IType* type, const char* name, std::uint32_t offset)
{
    if (type)
        type->reference();
    m_members.push_back(Member{type, name, offset});
}

Interface* Value_iterator_imp::get_interface(int id)
{
    if (id != INTERFACE_ID)
        return nullptr;
    // The caller gets a reference of its own and has to release it.
    reference();
    return this;
}

int Value_iterator_imp::get_val_size(const IType* type)
{
    return type ? type->size_of() : 0;
}

// ---------------------------------------------------------------------------------------------
// Position

void Value_iterator_imp::to_first()
{
    // An iterator without members stays at its end.
    m_member_index = m_members.empty() ? -1 : 0;
    m_array_index = 0;
}

// Moves by n members, backwards when n is negative. Leaving the range on either side means the
// end, and only to_first() leads back from there. With 3 members and position 1, n = 1 gives 2,
// while n = 2 and n = -2 both give -1.
void Value_iterator_imp::to_next(int n)
{
    if (m_member_index < 0)
        return;
    // Added in 64 bits, so that a large n cannot overflow the index.
    const long long next = static_cast<long long>(m_member_index) + n;
    m_member_index = next < 0 || next >= static_cast<long long>(m_members.size())
                         ? -1
                         : static_cast<std::int32_t>(next);
    // An array index belongs to the member it was set on; the next member starts at element 0.
    m_array_index = 0;
}

// The search begins at the current member and only goes forward, so asking again for the same name
// stays put and an earlier name is not found without to_first(). A miss, or a null name, runs to
// the end.
void Value_iterator_imp::to_next(const char* name)
{
    while (m_member_index >= 0) {
        const char* current = m_members[static_cast<size_t>(m_member_index)].name;
        if (name && current && std::strcmp(current, name) == 0)
            return;
        to_next(1);
    }
}

IType* Value_iterator_imp::get_type() const
{
    if (at_end())
        return nullptr;
    IType* type = m_members[static_cast<size_t>(m_member_index)].type;
    // This reference is the caller's to release, in contrast to get_element_type(), which lends
    // its pointer.
    if (type)
        type->reference();
    return type;
}

const char* Value_iterator_imp::get_field_name() const
{
    return at_end() ? nullptr : m_members[static_cast<size_t>(m_member_index)].name;
}

// The type that the typed accessors work on: the element type if the member is an array, otherwise
// the member's own type. No reference is added, and the code in this file releases none.
IType* Value_iterator_imp::get_element_type() const
{
    if (at_end())
        return nullptr;
    IType* type = m_members[static_cast<size_t>(m_member_index)].type;
    if (type && type->is_array() && type->as_array())
        return type->as_array()->get_element_type();
    return type;
}

// Finds the address that the accessors read and write. A sized array lies inline in the block, so
// its element is at start + step * index, 8 bytes in for a step of 4 and index 2. An unsized array
// has only a header there, with a count and a pointer to a separate buffer. Null at the end, or
// when the index names no element.
char* Value_iterator_imp::get_current_val() const
{
    if (at_end() || !m_block)
        return nullptr;
    const Member& member = m_members[static_cast<size_t>(m_member_index)];
    char* start = m_block + member.offset;
    const IType_array* array = member.type ? member.type->as_array() : nullptr;
    if (!array)
        return start;
    const IType* element = array->get_element_type();
    const size_t step = static_cast<size_t>(element ? element->size_of() : 0);
    if (array->is_sized()) {
        // set_index() never goes this far, but index 0 does when the array has no elements.
        if (m_array_index >= array->get_size())
            return nullptr;
        return start + step * static_cast<size_t>(m_array_index);
    }
    // An index that a shrink left behind names no element.
    if (m_array_index >= array_count(start))
        return nullptr;
    char* buffer = array_buffer(start);
    return buffer ? buffer + step * static_cast<size_t>(m_array_index) : nullptr;
}

// A member that is no array counts as one value, and the end as none. The count of an unsized
// array is read from its header each time, so it follows set_array_size().
int Value_iterator_imp::get_array_size() const
{
    if (at_end())
        return 0;
    const Member& member = m_members[static_cast<size_t>(m_member_index)];
    const IType_array* array = member.type ? member.type->as_array() : nullptr;
    if (!array)
        return 1;
    if (array->is_sized())
        return array->get_size();
    return m_block ? array_count(m_block + member.offset) : 0;
}

bool Value_iterator_imp::set_index(int index)
{
    if (at_end())
        return false;
    const Member& member = m_members[static_cast<size_t>(m_member_index)];
    // A plain value refuses even index 0, although get_array_size() reports 1 for it. After any
    // refusal the old index stays in place.
    if (!member.type || !member.type->as_array())
        return false;
    if (index < 0 || index >= get_array_size())
        return false;
    m_array_index = index;
    return true;
}

// Resizes an unsized array by moving its elements into a new buffer. The header is changed only at
// the very end, so a refused size or a failed allocation leaves the array as it was.
bool Value_iterator_imp::set_array_size(int size)
{
    if (at_end())
        return false;
    // Asking for the present size succeeds for every member, even a sized array or a plain value
    // that could not be resized.
    if (size == get_array_size())
        return true;
    const Member& member = m_members[static_cast<size_t>(m_member_index)];
    const IType_array* array = member.type ? member.type->as_array() : nullptr;
    if (!array || array->is_sized() || size < 0 || !m_block)
        return false;
    const IType* element = array->get_element_type();
    const size_t step = static_cast<size_t>(element ? element->size_of() : 0);
    char* header = m_block + member.offset;
    const int old_count = array_count(header);
    char* old_buffer = array_buffer(header);
    char* buffer = nullptr;
    if (size > 0 && step > 0) {
        // The trailing parentheses set the new buffer to zero, so elements added by growing start
        // as zeros and any text pointers in them as null.
        buffer = new (std::nothrow) char[step * static_cast<size_t>(size)]();
        if (!buffer)
            return false;
    }
    // From 5 elements to 3, kept is 3 and elements 3 and 4 are freed below; from 3 to 5, kept is
    // again 3 and two zeroed elements follow.
    const int kept = old_count < 0 ? 0 : (size < old_count ? size : old_count);
    // A plain byte copy hands the texts and inner buffers of the kept elements over to the new
    // buffer. That is why the loop below frees only from kept on: freeing the others would pull
    // memory from under the new array.
    if (buffer && old_buffer && kept > 0)
        std::memcpy(buffer, old_buffer, step * static_cast<size_t>(kept));
    for (int i = kept; old_buffer && i < old_count; ++i)
        free_dynamic_members(element, old_buffer + step * static_cast<size_t>(i));
    delete[] old_buffer;
    // m_array_index is left alone. If it now lies past the end, get_current_val() answers null
    // until a valid index is set.
    set_array_header(header, size, buffer);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Views

IValue_iterator* Value_iterator_imp::get_child()
{
    if (at_end())
        return nullptr;
    IType* type = m_members[static_cast<size_t>(m_member_index)].type;
    const IType* base = skip_aliases(type);
    // Only a struct with fields has a field view. An array is refused even when its elements are
    // structs, for which get_struct() on the chosen element is the way in; a string-valued struct
    // has no fields to walk.
    if (!base || base->as_array() || !base->as_struct() || base->is_string_valued() ||
        base->as_struct()->get_field_count() == 0)
        return nullptr;
    char* value = get_current_val();
    if (!value)
        return nullptr;
    // The view holds a reference to this iterator and the caller has to release the view.
    return new Value_iterator_imp(type, value, this, true);
}

IValue_iterator* Value_iterator_imp::get_struct()
{
    // Works on the element type, so for an array of structs it shows the element chosen by
    // set_index().
    IType* element = get_element_type();
    const IType* base = skip_aliases(element);
    if (!base || !base->as_struct())
        return nullptr;
    char* value = get_current_val();
    if (!value)
        return nullptr;
    // The view has the whole struct as its one member, so get_child() on it leads to the fields.
    // For an element of an unsized array it points into the present buffer and must not be used
    // once set_array_size() has replaced that.
    return new Value_iterator_imp(element, value, this, false);
}

bool Value_iterator_imp::set_struct(IValue_iterator* source)
{
    const IType* element = get_element_type();
    const IType* base = skip_aliases(element);
    Value_iterator_imp* from = static_cast<Value_iterator_imp*>(source);
    if (!from || !base || !base->as_struct())
        return false;
    const IType* source_base = skip_aliases(from->get_element_type());
    if (!source_base || !source_base->as_struct())
        return false;
    // A value of another struct type has another layout: copying it would read past its end.
    if (!base->equals(source_base))
        return false;
    char* to = get_current_val();
    const char* value = from->get_current_val();
    if (!to || !value)
        return false;
    // A deep copy and not memcpy: two values sharing one text pointer would both free it.
    deep_copy_value_block(element, to, value);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Typed access

template <typename Check>
char* Value_iterator_imp::checked(Check check) const
{
    // The gate for most typed accessors: the test sees the type behind the aliases, and the
    // address comes back only if it passes. Null therefore covers a wrong type, the end position
    // and an index without an element.
    const IType* element = get_element_type();
    if (!element || !check(skip_aliases(element)))
        return nullptr;
    return get_current_val();
}

template <typename T, int N>
bool Value_iterator_imp::get_values(bool (*check)(const IType*), T* const (&out)[N]) const
{
    const char* value = checked(check);
    if (!value)
        return false;
    // Components lie back to back, at bytes 0, 4 and 8 for three floats. An output the caller
    // passed as null is skipped, and the call still succeeds.
    for (int i = 0; i < N; ++i)
        if (out[i])
            std::memcpy(out[i], value + i * sizeof(T), sizeof(T));
    return true;
}

template <typename T, int N>
bool Value_iterator_imp::set_values(bool (*check)(const IType*), const T (&values)[N])
{
    char* value = checked(check);
    if (!value)
        return false;
    // Writes all N components at once, 12 bytes for three floats. The check passed in has to
    // guarantee that the value is at least that large.
    std::memcpy(value, values, sizeof values);
    return true;
}

// Returns the value's own text and not a copy, so it holds only until the text is replaced or the
// value is freed. Null can mean a wrong type as well as a value without text.
const char* Value_iterator_imp::get_text(bool (*check)(const IType*)) const
{
    const char* value = checked(check);
    if (!value)
        return nullptr;
    const char* text = nullptr;
    std::memcpy(&text, value, sizeof text);
    return text;
}

bool Value_iterator_imp::set_text(bool (*check)(const IType*), const char* text)
{
    char* value = checked(check);
    if (!value)
        return false;
    // The new text first: the caller may hand back the very text the value holds.
    char* copy = text ? STRING::dup(text) : nullptr;
    // The old text is freed while its pointer is still in the value; storing the new pointer first
    // would lose it. A null text stores a null pointer.
    free_dynamic_members(get_element_type(), value);
    std::memcpy(value, &copy, sizeof copy);
    return true;
}

// A half is moved through the interface as a 32-bit float, in the same way as the scalar below;
// only the type test tells the two apart.
bool Value_iterator_imp::get_half(float* value) const
{
    return get_values<float, 1>(&is_code<IType_atomic::CODE_HALF>, {value});
}
bool Value_iterator_imp::set_half(float value)
{
    return set_values<float, 1>(&is_code<IType_atomic::CODE_HALF>, {value});
}
bool Value_iterator_imp::get_scalar(float* value) const
{
    return get_values<float, 1>(&is_code<IType_atomic::CODE_FLOAT>, {value});
}
bool Value_iterator_imp::set_scalar(float value)
{
    return set_values<float, 1>(&is_code<IType_atomic::CODE_FLOAT>, {value});
}
bool Value_iterator_imp::get_double(double* value) const
{
    return get_values<double, 1>(&is_code<IType_atomic::CODE_DOUBLE>, {value});
}
bool Value_iterator_imp::set_double(double value)
{
    return set_values<double, 1>(&is_code<IType_atomic::CODE_DOUBLE>, {value});
}
// Accepts an enum too and gives its number.
bool Value_iterator_imp::get_integer(int* value) const
{
    return get_values<int, 1>(&is_int_or_enum, {value});
}
bool Value_iterator_imp::set_integer(int value)
{
    return set_values<int, 1>(&is_int_or_enum, {value});
}

bool Value_iterator_imp::get_boolean(bool* value) const
{
    // Bools do not go through get_values(): a value takes one byte, and any byte other than 0
    // reads as true, while the setter writes only 0 or 1.
    const char* at = checked(&is_code<IType_atomic::CODE_BOOL>);
    if (!at)
        return false;
    if (value)
        *value = *at != 0;
    return true;
}
bool Value_iterator_imp::set_boolean(bool value)
{
    char* at = checked(&is_code<IType_atomic::CODE_BOOL>);
    if (!at)
        return false;
    *at = value ? 1 : 0;
    return true;
}

// The length must match exactly: get_vector2() on a vector of 3 fails instead of returning its
// first two components. The same holds for every vector accessor below.
bool Value_iterator_imp::get_vector2(float* x, float* y) const
{
    return get_values<float, 2>(&is_float_vector<2>, {x, y});
}
bool Value_iterator_imp::set_vector2(float x, float y)
{
    return set_values<float, 2>(&is_float_vector<2>, {x, y});
}
bool Value_iterator_imp::get_vector3(float* x, float* y, float* z) const
{
    return get_values<float, 3>(&is_float_vector<3>, {x, y, z});
}
bool Value_iterator_imp::set_vector3(float x, float y, float z)
{
    return set_values<float, 3>(&is_float_vector<3>, {x, y, z});
}
bool Value_iterator_imp::get_vector4(float* x, float* y, float* z, float* w) const
{
    return get_values<float, 4>(&is_float_vector<4>, {x, y, z, w});
}
bool Value_iterator_imp::set_vector4(float x, float y, float z, float w)
{
    return set_values<float, 4>(&is_float_vector<4>, {x, y, z, w});
}

bool Value_iterator_imp::get_color(float* r, float* g, float* b, float* a) const
{
    // The colour test needs the alias itself: the plain vector behind it is no colour.
    const IType* element = get_element_type();
    // Cannot use checked(), which strips the alias before testing. Two tests are needed: the alias
    // says that it is a colour, the type behind it that there are four 32-bit floats to move.
    if (!is_color_type(element) || !is_float_vector<4>(skip_aliases(element)))
        return false;
    const char* value = get_current_val();
    if (!value)
        return false;
    float* const out[4] = {r, g, b, a};
    for (int i = 0; i < 4; ++i)
        if (out[i])
            std::memcpy(out[i], value + i * sizeof(float), sizeof(float));
    return true;
}
bool Value_iterator_imp::set_color(float r, float g, float b, float a)
{
    // The same pair of tests as in get_color(), so a plain vector of 4 is refused here and has to
    // go through set_vector4().
    const IType* element = get_element_type();
    if (!is_color_type(element) || !is_float_vector<4>(skip_aliases(element)))
        return false;
    char* value = get_current_val();
    if (!value)
        return false;
    const float values[4] = {r, g, b, a};
    std::memcpy(value, values, sizeof values);
    return true;
}

// Integer vectors need int elements exactly; nothing here lets enum elements through.
bool Value_iterator_imp::get_vector2i(int* x, int* y) const
{
    return get_values<int, 2>(&is_vector_of<2, IType_atomic::CODE_INT>, {x, y});
}
bool Value_iterator_imp::set_vector2i(int x, int y)
{
    return set_values<int, 2>(&is_vector_of<2, IType_atomic::CODE_INT>, {x, y});
}
bool Value_iterator_imp::get_vector3i(int* x, int* y, int* z) const
{
    return get_values<int, 3>(&is_vector_of<3, IType_atomic::CODE_INT>, {x, y, z});
}
bool Value_iterator_imp::set_vector3i(int x, int y, int z)
{
    return set_values<int, 3>(&is_vector_of<3, IType_atomic::CODE_INT>, {x, y, z});
}
bool Value_iterator_imp::get_vector4i(int* x, int* y, int* z, int* w) const
{
    return get_values<int, 4>(&is_vector_of<4, IType_atomic::CODE_INT>, {x, y, z, w});
}
bool Value_iterator_imp::set_vector4i(int x, int y, int z, int w)
{
    return set_values<int, 4>(&is_vector_of<4, IType_atomic::CODE_INT>, {x, y, z, w});
}

namespace {

// Takes the address that checked() returned, so null means the type test failed or there is no
// value. Component i is byte i, and null outputs are skipped.
template <int N>
bool get_bools(const char* value, bool* const (&out)[N])
{
    if (!value)
        return false;
    for (int i = 0; i < N; ++i)
        if (out[i])
            *out[i] = value[i] != 0;
    return true;
}

// Each component is written as 0 or 1 in a byte of its own.
template <int N>
bool set_bools(char* value, const bool (&values)[N])
{
    if (!value)
        return false;
    for (int i = 0; i < N; ++i)
        value[i] = values[i] ? 1 : 0;
    return true;
}

} // namespace

bool Value_iterator_imp::get_vector2b(bool* x, bool* y) const
{
    return get_bools<2>(checked(&is_vector_of<2, IType_atomic::CODE_BOOL>), {x, y});
}
bool Value_iterator_imp::set_vector2b(bool x, bool y)
{
    return set_bools<2>(checked(&is_vector_of<2, IType_atomic::CODE_BOOL>), {x, y});
}
bool Value_iterator_imp::get_vector3b(bool* x, bool* y, bool* z) const
{
    return get_bools<3>(checked(&is_vector_of<3, IType_atomic::CODE_BOOL>), {x, y, z});
}
bool Value_iterator_imp::set_vector3b(bool x, bool y, bool z)
{
    return set_bools<3>(checked(&is_vector_of<3, IType_atomic::CODE_BOOL>), {x, y, z});
}
bool Value_iterator_imp::get_vector4b(bool* x, bool* y, bool* z, bool* w) const
{
    return get_bools<4>(checked(&is_vector_of<4, IType_atomic::CODE_BOOL>), {x, y, z, w});
}
bool Value_iterator_imp::set_vector4b(bool x, bool y, bool z, bool w)
{
    return set_bools<4>(checked(&is_vector_of<4, IType_atomic::CODE_BOOL>), {x, y, z, w});
}

// Points straight into the value, so later writes show through it, and it is good only while the
// value's storage is. Matrices of double give null, since their elements cannot be read as float.
const float* Value_iterator_imp::get_matrix() const
{
    return reinterpret_cast<const float*>(checked(&is_float_matrix));
}

bool Value_iterator_imp::set_matrix(const float* values, int count)
{
    const IType* base = skip_aliases(get_element_type());
    if (!values || !base || !is_float_matrix(base))
        return false;
    const IType_matrix* matrix = base->as_matrix();
    // The count must be the exact number of elements, 12 for 3 rows and 4 columns. It also sets
    // the length of the copy below, so a larger one would write past the matrix.
    if (count != matrix->get_rows() * matrix->get_columns())
        return false;
    char* value = get_current_val();
    if (!value)
        return false;
    std::memcpy(value, values, sizeof(float) * static_cast<size_t>(count));
    return true;
}

// From here to the light profile, each pair differs only in the type test it hands to get_text()
// or set_text(). The getters lend the stored text, the setters store a copy.
const char* Value_iterator_imp::get_string() const { return get_text(&is_string_type); }
bool Value_iterator_imp::set_string(const char* text) { return set_text(&is_string_type, text); }
const char* Value_iterator_imp::get_texture1d() const { return get_text(&is_texture1d); }
bool Value_iterator_imp::set_texture1d(const char* name) { return set_text(&is_texture1d, name); }
const char* Value_iterator_imp::get_texture2d() const { return get_text(&is_texture2d); }
bool Value_iterator_imp::set_texture2d(const char* name) { return set_text(&is_texture2d, name); }
const char* Value_iterator_imp::get_texture3d() const { return get_text(&is_texture3d); }
bool Value_iterator_imp::set_texture3d(const char* name) { return set_text(&is_texture3d, name); }
const char* Value_iterator_imp::get_texture_cube() const { return get_text(&is_texture_cube); }
bool Value_iterator_imp::set_texture_cube(const char* name)
{
    return set_text(&is_texture_cube, name);
}
const char* Value_iterator_imp::get_shader() const { return get_text(&is_shader_type); }
bool Value_iterator_imp::set_shader(const char* name) { return set_text(&is_shader_type, name); }
const char* Value_iterator_imp::get_bsdf() const { return get_text(&is_bsdf_type); }
bool Value_iterator_imp::set_bsdf(const char* name) { return set_text(&is_bsdf_type, name); }
// The type is a struct, yet its value is moved as one text pointer like those above, not field by
// field.
const char* Value_iterator_imp::get_particle_map() const { return get_text(&is_particle_map_type); }
bool Value_iterator_imp::set_particle_map(const char* name)
{
    return set_text(&is_particle_map_type, name);
}
const char* Value_iterator_imp::get_light_profile() const
{
    return get_text(&is_light_profile_type);
}
bool Value_iterator_imp::set_light_profile(const char* name)
{
    return set_text(&is_light_profile_type, name);
}

bool Value_iterator_imp::get_spectrum(float* r, float* g, float* b) const
{
    // A spectrum is an atomic type but holds three floats, hence is_code() together with N = 3.
    return get_values<float, 3>(&is_code<IType_atomic::CODE_SPECTRUM>, {r, g, b});
}
bool Value_iterator_imp::set_spectrum(float r, float g, float b)
{
    return set_values<float, 3>(&is_code<IType_atomic::CODE_SPECTRUM>, {r, g, b});
}

namespace {

bool is_ray_type(const IType* type)
{
    return is_struct_of_kind(type, &IType::is_ray);
}

// The field view of a ray value when it has the two members origin and direction, each a
// floating vector that the float accessors can move as three floats (so that success always
// means the outputs were written); null otherwise.
Value_iterator_imp* ray_view(Value_iterator_imp* self)
{
    if (!is_ray_type(self->get_element_type()))
        return nullptr;
    IValue_iterator* view = self->get_child();
    if (!view)
        return nullptr;
    // The cast holds because get_child() makes nothing but Value_iterator_imp objects.
    Value_iterator_imp* fields = static_cast<Value_iterator_imp*>(view);
    bool fits = true;
    const char* names[2] = {"origin", "direction"};
    fields->to_first();
    // Checks the members in order. If the struct has only one, the second round finds no name and
    // fails.
    for (int i = 0; i < 2 && fits; ++i) {
        const char* name = fields->get_field_name();
        fits = name && std::strcmp(name, names[i]) == 0 &&
               is_vector3(fields->get_element_type()) && is_float_vector<3>(skip_aliases(fields->get_element_type()));
        fields->to_next(1);
    }
    // After two steps the view must be at its end; if it is not, there is a third member and the
    // struct is not taken for a ray.
    if (!fits || !fields->at_end()) {
        fields->release();
        return nullptr;
    }
    // The loop left the view at its end, so it goes back to origin for the caller, who must also
    // release it.
    fields->to_first();
    return fields;
}

} // namespace

bool Value_iterator_imp::get_ray(float* ox, float* oy, float* oz, float* dx, float* dy,
                                 float* dz) const
{
    // get_child() is not const, so the cast is needed; the view is only read from here.
    Value_iterator_imp* view = ray_view(const_cast<Value_iterator_imp*>(this));
    if (!view)
        return false;
    // The results need no check, since ray_view() has already tested both members against what
    // get_vector3() requires. Null outputs are skipped there.
    view->get_vector3(ox, oy, oz);
    view->to_next(1);
    view->get_vector3(dx, dy, dz);
    view->release();
    return true;
}

bool Value_iterator_imp::set_ray(float ox, float oy, float oz, float dx, float dy, float dz)
{
    Value_iterator_imp* view = ray_view(this);
    if (!view)
        return false;
    // The view shares this iterator's storage, so both writes land in the ray value itself.
    view->set_vector3(ox, oy, oz);
    view->to_next(1);
    view->set_vector3(dx, dy, dz);
    // Also gives back the reference that the view took on this iterator.
    view->release();
    return true;
}

} // namespace VSDK
} // namespace QV
