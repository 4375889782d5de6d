/*
 * Turns numbers, vectors and typed attribute values into the text a scene file holds, or for
 * vectors into bytes as well. Float and double text comes from number_text, which replaces what
 * the format cannot hold and then lets shortest pick the digits. A replaced NaN is reported in two
 * ways: the vector and number functions tell their caller, while print_values collects one flag
 * over all components and marks the File_context. attribute_line sits on top: it tests whether an
 * attribute can be written at all, takes the value text from print_values or quotes a string
 * itself, and puts the line together.
 */
#include "impexp/qvexport/value_text.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "db/core/types.h"
#include "impexp/qvexport/file_context.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace QV {
namespace EXPQV {

using LOG::ILogger;
using LOG::mod_log;

namespace {

// std::to_chars gives the shortest round-trip text and never looks at the locale.
template <class T>
std::string shortest(T value)
{
    // Without a format argument to_chars takes the shorter of fixed and scientific notation, so
    // even the largest double needs far fewer than 64 characters and the error code need not be
    // looked at.
    char buffer[64];
    std::to_chars_result result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    std::string text(buffer, result.ptr);
    if (text.find_first_of(".e") != std::string::npos)
        return text;
    // The scanner reads a number without point or exponent as an integer: that would lose
    // the sign of -0 and overflow past 32 bits.
    if (value == 0)
        return std::signbit(value) ? "-0.0" : "0";
    // 1e9 lies below the 32-bit limit of 2147483647, so whole numbers under it can stay plain. The
    // double 1234567890 would come out as ten bare digits and is written again as 1.23456789e+09;
    // 999999999 stays as it is.
    if (std::fabs(value) >= T(1e9)) {
        result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::scientific);
        return std::string(buffer, result.ptr);
    }
    return text;
}

template <class T>
std::string number_text(T value, bool* legal)
{
    // NaN has to be caught before shortest, whose text for it would be a word and not a number.
    // The flag is only ever cleared here, so one flag can be passed through a whole row of calls.
    if (std::isnan(value)) {
        if (legal)
            *legal = false;
        return "0";
    }
    // The limit is that of a float for doubles too: an infinite double becomes 3.4028235e+38.
    // Finite doubles beyond that range are not touched, so 1e300 is written as 1e+300. An infinity
    // does not clear the flag.
    if (std::isinf(value))
        return value > 0 ? shortest(FLT_MAX) : shortest(-FLT_MAX);
    return shortest(value);
}

// Reads element `index`, counted in elements and not bytes: for floats, index 2 starts at byte 8.
// The memcpy is there because a char pointer promises no alignment for T.
template <class T>
T read_as(const char* values, size_t index)
{
    T value;
    std::memcpy(&value, values + index * sizeof(T), sizeof(T));
    return value;
}

// The codes whose value is read as a 32-bit tag and printed as the quoted name of the element it
// refers to.
bool is_reference(ATTR::Type_code code)
{
    switch (code) {
    case ATTR::TYPE_TAG:
    case ATTR::TYPE_TEXTURE1D:
    case ATTR::TYPE_TEXTURE2D:
    case ATTR::TYPE_TEXTURE3D:
    case ATTR::TYPE_TEXTURE_CUBE:
    case ATTR::TYPE_BRDF:
    case ATTR::TYPE_LIGHT:
    case ATTR::TYPE_LIGHT_PROFILE:
        return true;
    default:
        return false;
    }
}

} // namespace

std::string float_text(float value, bool* legal) { return number_text(value, legal); }

std::string double_text(double value, bool* legal) { return number_text(value, legal); }

const char* get_bool_rep(bool value) { return value ? "on" : "off"; }

bool get_legal_value(double& value)
{
    if (!std::isnan(value))
        return true;
    value = 0;
    return false;
}

// Goes on after the first NaN, so that all three components are usable afterwards: {NaN, 1, NaN}
// becomes {0, 1, 0} with the result false.
template <class T>
bool checked_copy(T* out, const T* in)
{
    bool legal = true;
    for (int i = 0; i < 3; ++i) {
        out[i] = in[i];
        if (std::isnan(out[i])) {
            out[i] = 0;
            legal = false;
        }
    }
    return legal;
}

bool checked_read(float* out, const float* in) { return checked_copy(out, in); }
bool checked_read(double* out, const double* in) { return checked_copy(out, in); }

namespace {

// Expects components already cleared of NaN by checked_read: the text form passes no flag to
// float_text, and the binary form copies the bits as they are.
bool write_floats(const float* v, File_context* context, bool as_text)
{
    if (as_text)
        return context->write_text("\t\t\t" + float_text(v[0]) + " " + float_text(v[1]) + " " +
                                   float_text(v[2]) + "\n");
    // One backquote, three words of four bytes and a closing backquote make 14 bytes.
    unsigned char bytes[14];
    bytes[0] = bytes[13] = '`';
    for (int i = 0; i < 3; ++i) {
        uint32_t word;
        std::memcpy(&word, &v[i], 4);
        // Shifting by 24, 16, 8 and 0 puts the high byte first whatever the byte order of the
        // machine: 1.0f, which is 0x3F800000, gives 3F 80 00 00.
        for (int b = 0; b < 4; ++b)
            bytes[1 + 4 * i + b] = static_cast<unsigned char>(word >> (24 - 8 * b));
    }
    return context->write_bytes(bytes, sizeof(bytes));
}

} // namespace

bool write_vector(const float* v, File_context* context, bool as_text)
{
    float copy[3];
    const bool legal = checked_read(copy, v);
    write_floats(copy, context, as_text);
    return legal;
}

bool write_vector(const double* v, File_context* context, bool as_text)
{
    double copy[3];
    const bool legal = checked_read(copy, v);
    // The text form keeps the full precision of the double; narrowing to float happens for the
    // binary form alone.
    if (as_text) {
        context->write_text("\t\t\t" + double_text(copy[0]) + " " + double_text(copy[1]) + " " +
                            double_text(copy[2]) + "\n");
        return legal;
    }
    const float narrow[3] = {float(copy[0]), float(copy[1]), float(copy[2])};
    write_floats(narrow, context, false);
    return legal;
}

// Switches on the type code and takes the number of components from it. A vector {1, 0.5, NaN}
// gives " 1 0.5 0" and marks the context. Null `values` gives an empty text without a warning, and
// `context` may be null as long as no reference has to be named.
std::string print_values(const ATTR::Type& type, const char* values, File_context* context)
{
    const ATTR::Type_code code = type.get_code();
    const unsigned count = ATTR::Type::component_count(code);
    std::string text;
    if (!values)
        return text;
    bool legal = true;
    switch (code) {
    case ATTR::TYPE_BOOLEAN:
        return get_bool_rep(values[0] != 0);
    case ATTR::TYPE_INT8:
    case ATTR::TYPE_RGB:
    case ATTR::TYPE_RGBA:
    case ATTR::TYPE_RGBE:
    case ATTR::TYPE_RGBEA:
        // Colour bytes are unsigned; int8 keeps its sign.
        for (unsigned i = 0; i < count; ++i)
            text += " " + std::to_string(code == ATTR::TYPE_INT8 ? int(read_as<int8_t>(values, i))
                                                                 : int(read_as<uint8_t>(values, i)));
        break;
    case ATTR::TYPE_INT16:
    case ATTR::TYPE_RGB_16:
    case ATTR::TYPE_RGBA_16:
        for (unsigned i = 0; i < count; ++i)
            text += " " + std::to_string(code == ATTR::TYPE_INT16
                                             ? int(read_as<int16_t>(values, i))
                                             : int(read_as<uint16_t>(values, i)));
        break;
    case ATTR::TYPE_INT32:
    case ATTR::TYPE_VECTOR2I:
    case ATTR::TYPE_VECTOR3I:
    case ATTR::TYPE_VECTOR4I:
        for (unsigned i = 0; i < count; ++i)
            text += " " + std::to_string(read_as<int32_t>(values, i));
        break;
    case ATTR::TYPE_INT64:
        for (unsigned i = 0; i < count; ++i)
            text += " " + std::to_string(read_as<uint64_t>(values, i));
        break;
    case ATTR::TYPE_SCALAR:
    case ATTR::TYPE_VECTOR2:
    case ATTR::TYPE_VECTOR3:
    case ATTR::TYPE_VECTOR4:
    case ATTR::TYPE_COLOR:
    case ATTR::TYPE_RGB_FP:
    case ATTR::TYPE_MATRIX:
        for (unsigned i = 0; i < count; ++i)
            text += " " + float_text(read_as<float>(values, i), &legal);
        break;
    case ATTR::TYPE_DSCALAR:
    case ATTR::TYPE_DVECTOR2:
    case ATTR::TYPE_DVECTOR3:
    case ATTR::TYPE_DVECTOR4:
    case ATTR::TYPE_DMATRIX:
        for (unsigned i = 0; i < count; ++i)
            text += " " + double_text(read_as<double>(values, i), &legal);
        break;
    // The array code itself carries no components to print, so the text stays empty and no warning
    // is logged.
    case ATTR::TYPE_ARRAY:
        break;
    default:
        if (is_reference(code)) {
            const DB::Tag tag(read_as<uint32_t>(values, 0));
            // A tag whose element is gone has no definition a name could refer to.
            const bool exists = context && tag.is_valid() && context->get_transaction() &&
                                context->get_transaction()->get_class_id(tag) != 0;
            // An invalid tag, a missing context or transaction and a deleted element all end in an
            // empty name, and so in the one warning below.
            const std::string name = exists ? context->reference_name(tag) : std::string();
            if (name.empty()) {
                if (mod_log)
                    mod_log->warning(SYSTEM::M_EQV, ILogger::IO, 15,
                                     "Cannot retrieve the real name of the given Tag anymore. "
                                     "Shader parameter \"%s\" will be invalid and ignored.",
                                     type.get_name().c_str());
                return std::string();
            }
            return "\"" + name + "\"";
        }
        if (mod_log)
            mod_log->warning(SYSTEM::M_EQV, ILogger::IO, 16, "Type %s currently not handled",
                             ATTR::Type::type_name(code));
        break;
    }
    // Done once after the loop over the components, however many of them were NaN.
    if (!legal && context)
        context->set_has_nan_values();
    return text;
}

bool is_legal_text(const char* text)
{
    size_t length = 0;
    // The cast matters where char is signed: without it the bytes of a UTF-8 text above 0x7F would
    // be negative and count as control characters. The limit is in bytes, so 1024 pass and 1025 do
    // not. `text` must not be null.
    for (const char* c = text; *c; ++c, ++length)
        if (*c == '"' || static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F)
            return false;
    return length <= 1024;
}

std::string get_value_string(const ATTR::Attribute& attribute, File_context* context)
{
    // Tested first so that value 0 is not asked for in an empty list.
    if (attribute.get_listsize() == 0)
        return std::string();
    return print_values(attribute.get_type(), attribute.get_values(0), context);
}

const char* attribute_keyword(const ATTR::Type& type)
{
    // Array types and types with child types have no keyword, whatever their code.
    if (type.get_arraysize() != 1 || type.get_child())
        return nullptr;
    switch (type.get_code()) {
    case ATTR::TYPE_BOOLEAN:
        return "boolean";
    case ATTR::TYPE_INT32:
        return "integer";
    case ATTR::TYPE_SCALAR:
        return "scalar";
    case ATTR::TYPE_COLOR:
        return "color";
    case ATTR::TYPE_VECTOR3:
        return "vector";
    case ATTR::TYPE_STRING:
        return "string";
    default:
        return nullptr;
    }
}

std::string attribute_line(const char* indent, const ATTR::Attribute& attribute,
                           const std::string& element, File_context* context)
{
    const char* name = attribute.get_name();
    const char* keyword = attribute_keyword(attribute.get_type());
    // The tests below run in order and the first that fails gives the reason. The order matters:
    // the value is read after the list size is known to be one, and print_values gets just codes
    // that have a keyword.
    const char* why = nullptr;
    std::string values;
    if (!name || !*name || !is_legal_text(name))
        why = "it has no name the format can hold";
    else if (!keyword)
        why = "the format has no notation for its type";
    else if (attribute.get_listsize() != 1)
        why = "it holds other than one value";
    else if (attribute.get_attachments().size() != 0)
        why = "it has attachments";
    else if (attribute.get_type_code() == ATTR::TYPE_STRING) {
        // The value slot of a string attribute holds a pointer to the characters, not the
        // characters, so the pointer is copied out first.
        const char* text = nullptr;
        std::memcpy(&text, attribute.get_values(0), sizeof(text));
        if (!text || !is_legal_text(text))
            why = "its text cannot be quoted";
        else
            values = std::string(" \"") + text + "\"";
    } else {
        values = print_values(attribute.get_type(), attribute.get_values(0), context);
        // print_values puts a blank before numbers but none before on and off.
        if (attribute.get_type_code() == ATTR::TYPE_BOOLEAN)
            values = " " + values;
    }
    if (why) {
        if (mod_log)
            mod_log->warning(SYSTEM::M_EQV, ILogger::IO, 17,
                             "element \"%s\": attribute \"%s\" (%s) is left out because %s",
                             element.c_str(), name ? name : "<unnamed>",
                             ATTR::Type::type_name(attribute.get_type_code()), why);
        return std::string();
    }
    // The flags stand in a fixed order before the keyword. With a tab as indent, a constant
    // override scalar named gain of 0.5 gives: tab, attribute override const scalar "gain" 0.5.
    std::string line = indent;
    line += "attribute ";
    if (attribute.get_propagation() == ATTR::PROPAGATION_OVERRIDE)
        line += "override ";
    if (attribute.is_const())
        line += "const ";
    if (attribute.is_global())
        line += "global ";
    line += keyword;
    line += " \"";
    line += name;
    line += "\"";
    line += values;
    line += "\n";
    return line;
}

} // namespace EXPQV
} // namespace QV
