// Enumerations, texture samplers and the any and error types.
#include "compiler/vsdk/types.h"

#include "compiler/vsdk/type_text.h"

#include <cctype>
#include <cstring>

namespace QV {
namespace VSDK {

// Follows a chain of aliases down to the first type that is not one. A null input, or an alias
// without a target, gives null, so callers must test the result.
const IType* skip_type_alias(const IType* type)
{
    while (type && type->is_alias()) {
        const IType_alias* alias = type->as_alias();
        type = alias ? alias->get_aliased_type() : nullptr;
    }
    return type;
}

IType* skip_type_alias(IType* type)
{
    // The cast to const selects the other overload; without it this function would call itself
    // without end.
    return const_cast<IType*>(skip_type_alias(static_cast<const IType*>(type)));
}

// ---------------------------------------------------------------------------------------------
// Enumerations

Type_enum* Type_enum::get_instance(const char* name)
{
    return new Type_enum(name);
}

Type_enum::Type_enum(const char* name) : Type<IType_enum>(KIND_ENUM), m_name(name ? name : "") {}

// Values are appended unchecked, so duplicate names are kept and lookup finds the first of them.
// The order of calls matters to equals, which compares by position.
void Type_enum::add_value(const char* name, int value)
{
    m_values.emplace_back(name ? name : "", value);
}

void Type_enum::get_value(int index, const char** name, int* value) const
{
    if (index < 0 || index >= get_value_count())
        return;
    const auto& entry = m_values[static_cast<size_t>(index)];
    if (name)
        *name = entry.first.c_str();
    if (value)
        *value = entry.second;
}

// Accepts a plain member name or one qualified with the enumeration's own scope. For an
// enumeration "Foo::Kind", the name "Foo::a" has its separator at 3, the same as the
// enumeration's, and the scopes match, so "a" is searched for. An enumeration without a scope
// rejects qualified names.
bool Type_enum::lookup(const char* name, int* value) const
{
    if (!name)
        return false;
    std::string member = name;
    size_t separator = member.find("::");
    if (separator != std::string::npos) {
        size_t own = m_name.find("::");
        if (own == std::string::npos || m_name.compare(0, own, member, 0, separator) != 0 ||
            own != separator)
            return false;
        member = member.substr(separator + 2);
    }
    // The output is written for each entry tried, so it holds the value asked for only when the
    // result is true.
    for (const auto& entry : m_values) {
        if (value)
            *value = entry.second;
        if (entry.first == member)
            return true;
    }
    return false;
}

bool Type_enum::equals(const IType* other) const
{
    if (other == this)
        return true;
    const IType_enum* enumeration = other->as_enum();
    if (!enumeration || m_name != enumeration->get_name() ||
        enumeration->get_value_count() != get_value_count())
        return false;
    // The counts are equal by now, so each index is valid in both enumerations. The same members
    // in another order make the types unequal.
    for (int i = 0; i < get_value_count(); ++i) {
        const char* name = nullptr;
        int value = 0;
        enumeration->get_value(i, &name, &value);
        const auto& entry = m_values[static_cast<size_t>(i)];
        if (entry.first != name || entry.second != value)
            return false;
    }
    return true;
}

const char* Type_enum::to_string(int indent) const
{
    if (indent < 0)
        return get_name();
    // Members "a" with 0 and "b" with 1 in an enumeration E print as "enum E { a = 0, b = 1 }".
    std::string text = indent_tabs(indent) + "enum " + m_name + " {";
    for (size_t i = 0; i < m_values.size(); ++i) {
        if (i > 0)
            text += ",";
        text += " " + m_values[i].first + " = " + std::to_string(m_values[i].second);
    }
    return keep_text(text + " }");
}

// ---------------------------------------------------------------------------------------------
// Texture samplers

namespace {

const char* texture_word(int code)
{
    switch (code) {
    case IType_atomic::CODE_TEXTURE1D: return "Texture1D";
    case IType_atomic::CODE_TEXTURE2D: return "Texture2D";
    case IType_atomic::CODE_TEXTURE3D: return "Texture3D";
    case IType_atomic::CODE_TEXTURECUBE: return "TextureCUBE";
    default: return nullptr;
    }
}

// Builds names such as "Texture2D_sampler_float3". An empty string means that the combination has
// no name: a code that is not a texture, an int result, or a vector outside two to four
// components.
std::string sampler_name(int texture_code, const IType* result)
{
    const char* word = texture_word(texture_code);
    if (!word)
        return "";
    std::string prefix = std::string(word) + "_sampler_";
    // The color test comes before the shape tests, so a color result is named as such even if it
    // would also answer as a vector.
    if (result->is_color())
        return prefix + "color";
    if (const IType_vector* vector = result->as_vector()) {
        const IType_atomic* element = vector->get_element_type();
        int size = vector->get_size();
        if (IType_atomic::is_floating_code(element->get_code()) && size >= 2 && size <= 4)
            return prefix + element->get_name() + std::to_string(size);
        return "";
    }
    if (const IType_atomic* atomic = result->as_atomic()) {
        if (IType_atomic::is_floating_code(atomic->get_code()))
            return prefix + atomic->get_name();
        if (atomic->get_code() == IType_atomic::CODE_SPECTRUM)
            return prefix + "spectrum";
        return "";
    }
    return "";
}

// Gives the lookup coordinates with a reference for the caller: float for 1D, float2 for 2D, and
// float3 for both 3D and cube textures. Other codes give null, which is why the sampler's
// destructor tests m_coord before releasing it.
IType* coordinates_of(IType_atomic::Code code)
{
    switch (code) {
    case IType_atomic::CODE_TEXTURE1D: return Type_atomic::get_instance(IType_atomic::CODE_FLOAT);
    case IType_atomic::CODE_TEXTURE2D: return Type_vector::get_instance(IType_atomic::CODE_FLOAT, 2);
    case IType_atomic::CODE_TEXTURE3D:
    case IType_atomic::CODE_TEXTURECUBE:
        return Type_vector::get_instance(IType_atomic::CODE_FLOAT, 3);
    default: return nullptr;
    }
}

// The shared lookup returns null for a code outside the atomic table; the private object made then
// keeps m_texture non-null, so it can be used and released without a test.
IType_atomic* texture_of(IType_atomic::Code code)
{
    if (Type_atomic* shared = Type_atomic::get_instance(code))
        return shared;
    return new Type_atomic(code);
}

} // namespace

Type_texture_sampler* Type_texture_sampler::get_instance(IType_atomic::Code code,
                                                         IType* return_type)
{
    return new Type_texture_sampler(code, return_type);
}

Type_texture_sampler::Type_texture_sampler(IType_atomic::Code code, IType* return_type)
    : Type<IType_texture_sampler>(KIND_TEXTURE_SAMPLER), m_texture(texture_of(code)),
      m_coord(coordinates_of(code)), m_return_type(return_type),
      m_name(sampler_name(code, return_type))
{
    // The texture and coordinate types arrive with a reference for this object, but the return
    // type is the caller's, so one is taken here. It must not be null.
    m_return_type->reference();
}

Type_texture_sampler::~Type_texture_sampler()
{
    m_texture->release();
    if (m_coord)
        m_coord->release();
    m_return_type->release();
}

const char* Type_texture_sampler::to_string(int indent) const
{
    if (indent < 0)
        return get_name();
    // This text is put together afresh and does not depend on sampler_name, so a 2D sampler with
    // an int result still prints as "Texture2D_sampler_int".
    std::string body = std::string(m_texture->get_name()) + "_sampler_";
    std::string result = m_return_type->get_name();
    if (!result.empty())
        result[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(result[0])));
    body += result;
    // The texture's own name starts in lower case, so "texture2D" becomes "Texture2D". The
    // "_sampler_" part ensures that body has a first character.
    body[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(body[0])));
    return keep_text(indent_tabs(indent) + body);
}

// The coordinate type is not compared, because it follows from the texture code alone.
bool Type_texture_sampler::equals(const IType* other) const
{
    if (other == this)
        return true;
    const IType_texture_sampler* sampler = other->as_texture_sampler();
    return sampler && m_texture->equals(sampler->get_texture_type()) &&
           m_return_type->equals(sampler->get_return_type());
}

// ---------------------------------------------------------------------------------------------
// The any and error types

Type_any* Type_any::m_instance = nullptr;
Type_error* Type_error::m_instance = nullptr;

Type_any* Type_any::get_instance()
{
    // m_instance counts no reference of its own: a new object's first reference goes to the
    // caller, and later callers get one each here. The object therefore dies with its last user.
    if (m_instance) {
        m_instance->reference();
        return m_instance;
    }
    m_instance = new Type_any();
    return m_instance;
}

// Emptying the pointer makes the next get_instance build a new object instead of handing out the
// destroyed one.
Type_any::~Type_any()
{
    if (m_instance == this)
        m_instance = nullptr;
}

const char* Type_any::to_string(int indent) const
{
    if (indent < 0)
        return get_name();
    return keep_text(indent_tabs(indent) + "<Any>");
}

bool Type_any::equals(const IType* other) const
{
    if (other == this)
        return true;
    // Aliases are skipped on the other side, so an alias of the any type also compares equal.
    const IType* target = skip_type_alias(other);
    return target && target->get_kind() == KIND_ANY;
}

Type_error* Type_error::get_instance()
{
    // Works as in Type_any: the static pointer is uncounted, and the caller owns one reference
    // either way.
    if (m_instance) {
        m_instance->reference();
        return m_instance;
    }
    m_instance = new Type_error();
    return m_instance;
}

Type_error::~Type_error()
{
    if (m_instance == this)
        m_instance = nullptr;
}

const char* Type_error::to_string(int indent) const
{
    // A literal outlives the call, so only the indented text has to go through keep_text.
    if (indent < 0)
        return "<Error>";
    return keep_text(indent_tabs(indent) + "<Error>");
}

} // namespace VSDK
} // namespace QV
