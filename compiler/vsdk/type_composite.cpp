// Array and alias types.
#include "compiler/vsdk/types.h"

#include "compiler/vsdk/type_text.h"

#include <climits>
#include <vector>

namespace QV {
namespace VSDK {

// Builds a declaration in which array sizes follow the member name: a float array of 2 named x
// gives "float x[2]". A null name counts as empty and leaves the space after the type.
std::string member_text(const IType* type, const char* name)
{
    const char* member = name ? name : "";
    if (!type->is_array())
        return std::string(type->get_name()) + " " + member;
    std::vector<int> sizes;
    const IType* element = type;
    while (element->is_array()) {
        const IType_array* array = element->as_array();
        sizes.push_back(array->get_size());
        element = array->get_element_type();
    }
    std::string text = std::string(element->get_name()) + " " + member;
    // The walk met the outermost array first, so the sizes are written in reverse, innermost
    // first: an array of 3 whose elements are float[2] gives "float x[2][3]". An unsized level
    // prints as "[]".
    for (auto it = sizes.rbegin(); it != sizes.rend(); ++it)
        text += *it >= 0 ? "[" + std::to_string(*it) + "]" : std::string("[]");
    return text;
}

// ---------------------------------------------------------------------------------------------
// Arrays

Type_array* Type_array::get_instance(IType* element)
{
    return new Type_array(element, -1);
}

Type_array* Type_array::get_instance(IType* element, int size)
{
    // Negative sizes are folded to -1, the mark of an unsized array; 0 is kept as a real size.
    return new Type_array(element, size < 0 ? -1 : size);
}

Type_array::Type_array(IType* element, int size)
    : Type<IType_array>(KIND_ARRAY), m_element(element), m_size(size)
{
    m_element->reference();
    // to_string reads m_element and m_size, so the name can be built only after both are set.
    m_name = to_string(0);
}

Type_array::~Type_array()
{
    m_element->release();
}

const char* Type_array::to_string(int indent) const
{
    // A negative indent leaves out the brackets, so that a typedef can put them after its name.
    if (indent < 0)
        return m_element->to_string(indent);
    std::string text = indent_tabs(indent) + m_element->to_string(-1) + "[";
    if (m_size >= 0)
        text += std::to_string(m_size);
    return keep_text(text + "]");
}

bool Type_array::equals(const IType* other) const
{
    if (other == this)
        return true;
    const IType_array* array = other->as_array();
    if (!array)
        return false;
    if (m_size < 0)
        return !array->is_sized();
    if (!array->is_sized() || array->get_size() != m_size)
        return false;
    return m_element->equals(array->get_element_type());
}

int Type_array::alignment() const
{
    return m_element->alignment();
}

int Type_array::size_of() const
{
    // An unsized array is stored as a count and a pointer to its elements. Sizes come from
    // source text: one too large for an int is answered as INT_MAX, which no caller can
    // allocate, instead of wrapping round to a small or negative size.
    if (m_size < 0)
        return 16;
    // The product is formed in long long, where two ints cannot overflow: 1000000000 elements of
    // 12 bytes give 12000000000, which is above INT_MAX and is answered as INT_MAX.
    const long long bytes = static_cast<long long>(m_size) * m_element->size_of();
    return bytes > INT_MAX ? INT_MAX : static_cast<int>(bytes);
}

// ---------------------------------------------------------------------------------------------
// Aliases

Type_alias* Type_alias::m_instance_color = nullptr;
Type_alias* Type_alias::m_instance_color3 = nullptr;

// The caller gets one reference on every path, but not always on an alias. An error or any type
// comes back itself with a reference added. Modifiers on an array move to its element, recursing
// through nested arrays, and the given name is dropped: const on a float[3] gives an array of 3
// "const float".
IType* Type_alias::get_instance(IType* type, const char* name, unsigned modifiers)
{
    if (type->is_error() || type->is_any()) {
        type->reference();
        return type;
    }
    if (IType_array* array = type->as_array()) {
        if (modifiers != 0) {
            IType* element = array->get_element_type();
            IType* element_alias = get_instance(element, element->get_name(), modifiers);
            Type_array* result = array->is_sized()
                                     ? Type_array::get_instance(element_alias, array->get_size())
                                     : Type_array::get_instance(element_alias);
            element_alias->release();
            return result;
        }
    }
    return new Type_alias(type, name, modifiers);
}

Type_alias::Type_alias(IType* type, const char* name, unsigned modifiers)
    : Type<IType_alias>(KIND_ALIAS), m_aliased(type), m_modifiers(modifiers)
{
    m_aliased->reference();
    // The modifiers become part of the name in this fixed order; const with uniform on float gives
    // "const uniform readonly float".
    if (modifiers & MODIFIER_CONST)
        m_name += "const ";
    if (modifiers & MODIFIER_UNIFORM)
        m_name += "uniform readonly ";
    if (name)
        m_name += name;
}

Type_alias::~Type_alias()
{
    // The slots hold no reference of their own. Without this a slot would keep pointing at a
    // destroyed alias, and the next shared_color call would add a reference to it.
    if (m_instance_color == this)
        m_instance_color = nullptr;
    if (m_instance_color3 == this)
        m_instance_color3 = nullptr;
    m_aliased->release();
}

Type_alias* Type_alias::shared_color(Type_alias** slot, int size, const char* name)
{
    if (*slot) {
        (*slot)->reference();
        return *slot;
    }
    Type_vector* vector = Type_vector::get_instance(IType_atomic::CODE_FLOAT, size);
    Type_alias* alias = new Type_alias(vector, name, 0);
    // The alias has taken its own reference on the vector, so the local one is given back; the
    // reference the alias starts with passes to the caller.
    vector->release();
    *slot = alias;
    return alias;
}

Type_alias* Type_alias::get_instance_color()
{
    return shared_color(&m_instance_color, 4, "Color");
}

Type_alias* Type_alias::get_instance_color3()
{
    return shared_color(&m_instance_color3, 3, "Color3");
}

const IType* Type_alias::target() const
{
    return skip_type_alias(m_aliased);
}

IType* Type_alias::target()
{
    return skip_type_alias(m_aliased);
}

const char* Type_alias::to_string(int indent) const
{
    if (indent < 0)
        return get_name();
    std::string text = indent_tabs(indent) + "typedef " + m_aliased->to_string(-1) + " " + m_name;
    // Array sizes go after the name, as in C: Pair over float[2] prints "typedef float Pair[2]".
    // Only an array aliased directly gets them; over another alias the inner alias name is enough.
    if (m_aliased->get_kind() == KIND_ARRAY) {
        const IType_array* array = m_aliased->as_array();
        text += "[";
        if (array->is_sized())
            text += std::to_string(array->get_size());
        text += "]";
    }
    return keep_text(text);
}

namespace {

// Whether `instance` is met on the chain of aliases that starts at `type`.
bool on_alias_chain(const IType* type, const IType* instance)
{
    while (type && type->is_alias()) {
        // Compared by address, not by shape: an alias of Color meets the shared object on the way
        // down, while a separate alias of float4 does not and answers false.
        if (type == instance)
            return true;
        const IType_alias* alias = type->as_alias();
        type = alias ? alias->get_aliased_type() : nullptr;
    }
    return false;
}

} // namespace

bool Type_alias::is_color() const
{
    return m_instance_color && on_alias_chain(this, m_instance_color);
}

bool Type_alias::is_color3() const
{
    return m_instance_color3 && on_alias_chain(this, m_instance_color3);
}

bool Type_alias::equals(const IType* other) const
{
    // Name and modifiers play no part: the aliased type decides, so "const float" equals float.
    return other == this || m_aliased->equals(other);
}

int Type_alias::alignment() const
{
    return m_aliased->alignment();
}

int Type_alias::size_of() const
{
    return m_aliased->size_of();
}

#define VESK_ALIAS_CAST(kind)                                                                   \
    IType_##kind* Type_alias::as_##kind()                                                       \
    {                                                                                           \
        IType* type = target();                                                                 \
        return type ? type->as_##kind() : nullptr;                                              \
    }                                                                                           \
    const IType_##kind* Type_alias::as_##kind() const                                           \
    {                                                                                           \
        const IType* type = target();                                                           \
        return type ? type->as_##kind() : nullptr;                                              \
    }

// as_alias is not among these, since on_alias_chain needs it to answer for the alias itself and
// not for the type at the end.
VESK_ALIAS_CAST(atomic)
VESK_ALIAS_CAST(vector)
VESK_ALIAS_CAST(matrix)
VESK_ALIAS_CAST(array)
VESK_ALIAS_CAST(function)
VESK_ALIAS_CAST(struct)
VESK_ALIAS_CAST(enum)
VESK_ALIAS_CAST(texture_sampler)

#undef VESK_ALIAS_CAST

} // namespace VSDK
} // namespace QV
