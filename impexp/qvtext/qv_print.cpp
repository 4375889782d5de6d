/*
 * Turns typed memory into readable info lines. A set is printed attribute by attribute, and the
 * array size of each type decides whether its data is read as a static array, as a count with a
 * pointer, or as a single value. A second route reads the values of a whole set from one packed
 * block, working out each offset from the sizes and alignments of the types. The text conversion
 * at the end returns its result to the caller and logs only a type it can't convert.
 */
#include "impexp/qvtext/qv_print.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "scene/element/function.h"
#include "scene/element/scene_object_poly.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cstring>

namespace QV {
namespace IMPQV {

using LOG::ILogger;
using LOG::mod_log;

namespace {

// The do/while wrapper makes the macro a single statement, so it can stand unbraced in the if/else
// and for bodies below. Without a log module the arguments aren't evaluated, so they must not have
// side effects that a caller relies on.
#define INFO(...)                                                                                  \
    do {                                                                                           \
        if (mod_log)                                                                               \
            mod_log->info(SYSTEM::M_IQV, ILogger::IO, __VA_ARGS__);                               \
    } while (false)

// The index counts elements of T, not bytes: at<float>(data, 3) reads bytes 12 to 15. Copying with
// memcpy allows data that isn't aligned for T, where a cast pointer would be undefined behaviour.
template <class T>
T at(const char* data, size_t i)
{
    T value;
    std::memcpy(&value, data + i * sizeof(T), sizeof(T));
    return value;
}

const char* truth(bool value) { return value ? "true" : "false"; }

// The parameter is a plain unsigned so that an out-of-range code can be tested before it is cast
// and used for the name lookup.
const char* code_name(unsigned code)
{
    return code < ATTR::TYPE_CODE_COUNT ? ATTR::Type::type_name(ATTR::Type_code(code)) : "undefined";
}

size_t component_size(ATTR::Type_code code)
{
    if (code >= ATTR::TYPE_CODE_COUNT)
        return 1;
    const size_t size = ATTR::Type::get_info(code).component_size;
    // A type without a component size counts as 1, because the result ends up as the divisor in
    // aligned() and must not be zero.
    return size ? size : 1;
}

// The alignment a value of the type takes in a block of values; a struct's deep members are
// walked with a stack, not by recursion.
size_t alignment(const ATTR::Type& type)
{
    if (type.get_code() == ATTR::TYPE_STRUCT) {
        // Starting at 1 gives a struct without members a usable alignment.
        size_t largest = 1;
        std::vector<const ATTR::Type*> pending;
        for (const ATTR::Type* m = type.get_child(); m; m = m->get_next())
            pending.push_back(m);
        while (!pending.empty()) {
            const ATTR::Type* member = pending.back();
            pending.pop_back();
            if (member->get_code() == ATTR::TYPE_STRUCT) {
                // A nested struct adds no alignment of its own, only that of its members. The
                // order in which they leave the stack doesn't matter, since only the maximum is
                // kept.
                for (const ATTR::Type* m = member->get_child(); m; m = m->get_next())
                    pending.push_back(m);
            } else if (member->is_dynamic_array()) {
                // The value block of a dynamic array holds a pointer to its elements, so it is
                // aligned like one, whatever the element type. A struct of a float and such an
                // array therefore gets 8.
                largest = std::max<size_t>(largest, 8);
            } else {
                largest = std::max(largest, component_size(member->get_code()));
            }
        }
        return largest;
    }
    if (type.is_dynamic_array())
        return 8;
    return component_size(type.get_code());
}

// The shortest text that reads back to the value, whatever the locale.
template <class T>
std::string number_text(T value)
{
    // The shortest form of a double takes at most 24 characters, so the conversion can't run out
    // of room and its error code isn't looked at. to_chars writes no terminating zero, which is
    // why the string is built from the two ends.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Rounds value up to the next multiple of alignment, which must not be zero. For example,
// aligned(5, 4) is 8 / 4 * 4 = 8, and aligned(8, 4) is 11 / 4 * 4 = 8, so a value already on a
// boundary stays put.
size_t aligned(size_t value, size_t alignment) { return (value + alignment - 1) / alignment * alignment; }

} // namespace

void print_type(const ATTR::Type* type)
{
    if (!type) {
        INFO("NULL Type");
        return;
    }
    INFO("Type \"%s\" of type %s, arraysize %u", type->get_name().c_str(), code_name(type->get_code()),
         unsigned(type->get_arraysize()));
}

// Elements are read tightly packed, with no padding between them: color 2 starts at float 8 and
// vector 2 at float 6. The data must hold as many elements as the type's array size says. An
// unsupported type gets the header line and a message, and its data isn't touched.
void print_static_array(const ATTR::Type& type, const char* data)
{
    const unsigned long n = type.get_arraysize();
    INFO(" --> print given static array with %lu elements", n);
    switch (type.get_code()) {
    case ATTR::TYPE_SCALAR:
        for (unsigned long i = 0; i < n; ++i)
            INFO("\t%f", double(at<float>(data, i)));
        break;
    case ATTR::TYPE_COLOR:
        for (unsigned long i = 0; i < n; ++i)
            INFO("\t(%f, %f, %f, %f)", double(at<float>(data, 4 * i)), double(at<float>(data, 4 * i + 1)),
                 double(at<float>(data, 4 * i + 2)), double(at<float>(data, 4 * i + 3)));
        break;
    case ATTR::TYPE_VECTOR3:
        for (unsigned long i = 0; i < n; ++i)
            INFO("\t(%f, %f, %f)", double(at<float>(data, 3 * i)), double(at<float>(data, 3 * i + 1)),
                 double(at<float>(data, 3 * i + 2)));
        break;
    default:
        INFO("Cannot print static array of type %s", code_name(type.get_code()));
    }
}

void print_dynamic_array(ATTR::Type_code code, const char* data)
{
    int32_t count = 0;
    const char* elements = nullptr;
    // Null data leaves the count at zero and the pointer null, so the array prints as empty.
    if (data) {
        std::memcpy(&count, data, sizeof count);
        std::memcpy(&elements, data + ATTR::DYNAMIC_ARRAY_POINTER_OFFSET, sizeof elements);
    }
    // The sign is tested before the cast, as a count of -1 would otherwise become a huge unsigned
    // number and send the loops far past the elements. A null element pointer also gives zero,
    // even with a positive count.
    const unsigned long n = elements && count > 0 ? static_cast<unsigned long>(count) : 0;
    INFO(" --> print given dynamic array with %lu elements", n);
    switch (code) {
    case ATTR::TYPE_SCALAR:
        for (unsigned long i = 0; i < n; ++i)
            INFO("\t%f", double(at<float>(elements, i)));
        break;
    case ATTR::TYPE_COLOR:
        for (unsigned long i = 0; i < n; ++i)
            INFO("\t(%f, %f, %f, %f)", double(at<float>(elements, 4 * i)), double(at<float>(elements, 4 * i + 1)),
                 double(at<float>(elements, 4 * i + 2)), double(at<float>(elements, 4 * i + 3)));
        break;
    case ATTR::TYPE_TAG:
        for (unsigned long i = 0; i < n; ++i)
            INFO("\t%d", int(at<uint32_t>(elements, i)));
        break;
    default:
        INFO("Cannot print dynamic array of type %s", code_name(code));
    }
}

// Prints the first value only and states the array size beside it; a scalar whose size isn't 1 is
// the exception and gets a line per element. The data has to hold at least one full value of the
// type, because nothing here checks for null or length.
void print_type_value(const ATTR::Type& type, const char* data)
{
    const char* name = type.get_name().c_str();
    const unsigned long size = type.get_arraysize();
    // Each reader's index counts components of its own type, so d(1) reads bytes 8 to 15 while
    // f(1) reads bytes 4 to 7.
    auto f = [&](size_t i) { return double(at<float>(data, i)); };
    auto d = [&](size_t i) { return at<double>(data, i); };
    auto n = [&](size_t i) { return int(at<int32_t>(data, i)); };
    auto b = [&](size_t i) { return truth(data[i] != 0); };
    // Going through unsigned char keeps a byte of 200 from printing as -56 where plain char is
    // signed.
    auto byte = [&](size_t i) { return int(static_cast<unsigned char>(data[i])); };
    switch (type.get_code()) {
    case ATTR::TYPE_BOOLEAN:
        INFO("  %s (%s) with arraysize %lu", name, b(0), size);
        break;
    case ATTR::TYPE_INT32:
    case ATTR::TYPE_TAG:
    case ATTR::TYPE_LIGHT:
        INFO("  %s (%d) with arraysize %lu", name, n(0), size);
        break;
    case ATTR::TYPE_SCALAR:
        if (size == 1)
            INFO("  %s (%f)", name, f(0));
        else
            for (unsigned long i = 0; i < size; ++i)
                INFO("\t%f", f(i));
        break;
    case ATTR::TYPE_VECTOR2:
        INFO("  %s (%f, %f) with arraysize %lu", name, f(0), f(1), size);
        break;
    case ATTR::TYPE_VECTOR3:
    case ATTR::TYPE_COLOR:
        INFO("  %s (%f, %f, %f) with arraysize %lu", name, f(0), f(1), f(2), size);
        break;
    case ATTR::TYPE_VECTOR4:
        INFO("  %s (%f, %f, %f, %f) with arraysize %lu", name, f(0), f(1), f(2), f(3), size);
        break;
    case ATTR::TYPE_DSCALAR:
        INFO("  %s (%f) with arraysize %lu", name, d(0), size);
        break;
    case ATTR::TYPE_DVECTOR2:
        INFO("  %s (%f, %f) with arraysize %lu", name, d(0), d(1), size);
        break;
    case ATTR::TYPE_DVECTOR3:
        INFO("  %s (%f, %f, %f) with arraysize %lu", name, d(0), d(1), d(2), size);
        break;
    case ATTR::TYPE_DVECTOR4:
        INFO("  %s (%f, %f, %f, %f) with arraysize %lu", name, d(0), d(1), d(2), d(3), size);
        break;
    case ATTR::TYPE_MATRIX:
    case ATTR::TYPE_DMATRIX:
        break;
    case ATTR::TYPE_RGB:
        INFO("  %s (%d, %d, %d) with arraysize %lu", name, byte(0), byte(1), byte(2), size);
        break;
    case ATTR::TYPE_RGBA:
        INFO("  %s (%d, %d, %d, %d) with arraysize %lu", name, byte(0), byte(1), byte(2), byte(3), size);
        break;
    case ATTR::TYPE_VECTOR2I:
        INFO("  %s (%i, %i) with arraysize %lu", name, n(0), n(1), size);
        break;
    case ATTR::TYPE_VECTOR3I:
        INFO("  %s (%d, %d, %d) with arraysize %lu", name, n(0), n(1), n(2), size);
        break;
    case ATTR::TYPE_VECTOR4I:
        INFO("  %s (%d, %d, %d, %d) with arraysize %lu", name, n(0), n(1), n(2), n(3), size);
        break;
    case ATTR::TYPE_VECTOR2B:
        INFO("  %s (%s, %s) with arraysize %lu", name, b(0), b(1), size);
        break;
    case ATTR::TYPE_VECTOR3B:
        INFO("  %s (%s, %s, %s) with arraysize %lu", name, b(0), b(1), b(2), size);
        break;
    case ATTR::TYPE_VECTOR4B:
        INFO("  %s (%s, %s, %s, %s) with arraysize %lu", name, b(0), b(1), b(2), b(3), size);
        break;
    case ATTR::TYPE_STRUCT:
        INFO("\tnow diving into struct \"%s\"...", name);
        break;
    case ATTR::TYPE_ARRAY:
        INFO("Arrays are currently not handled");
        break;
    case ATTR::TYPE_RLE_UINT_PTR: {
        // The data holds a pointer to the run array, not the array itself, so the pointer is
        // copied out first. A null one is reported as zero elements.
        const ATTR::Rle_uint_array* runs = nullptr;
        std::memcpy(&runs, data, sizeof runs);
        INFO("  rle array %s with %lu elements", name, runs ? (unsigned long)runs->size() : 0ul);
        break;
    }
    default:
        INFO("  value of type %s currently not handled", code_name(type.get_code()));
    }
}

void dump_object_poly(const SCENE::Object_poly& object, DB::Transaction*)
{
    INFO("Object_poly's attributes");
    INFO("---dump()");
    object.get_attributes().dump();
    INFO("---print()");
    print_attribute_set(object.get_attributes());
}

void print_attribute(const ATTR::Attribute* attribute)
{
    if (!attribute) {
        INFO("It's not exactly useful to print an empty Attribute. Returning.");
        return;
    }
    INFO(" --> print given attribute with id %s", attribute->get_name() ? attribute->get_name() : "<custom>");
    // The list size is checked before the first value is asked for, so an attribute with an empty
    // list takes the same early exit as one with a null value pointer.
    const char* values = attribute->get_listsize() ? attribute->get_values(0) : nullptr;
    if (!values) {
        INFO("Attribute does not contain any values!");
        return;
    }
    const ATTR::Type& type = attribute->get_type();
    const unsigned size = type.get_arraysize();
    // Sizes above 1 are static arrays, 0 marks a dynamic one, and 1 is a single value. TYPE_ARRAY
    // with size 0 is sent to the static printer, which answers with its message for unsupported
    // types instead of reading a count and pointer.
    if ((size == 0 && type.get_code() == ATTR::TYPE_ARRAY) || size > 1) {
        // One step covers a whole list element with all its array entries. A scalar attribute of
        // array size 3 and list size 2 prints three numbers from values, then three from values +
        // step.
        const size_t step = type.sizeof_all();
        for (unsigned long i = 0; i < attribute->get_listsize(); ++i) {
            INFO("\t\t(list element %lu)", i);
            print_static_array(type, values + i * step);
        }
    } else if (size == 0) {
        print_dynamic_array(type.get_code(), values);
    } else {
        INFO("  type %s with name %s", code_name(type.get_code()), type.get_name().c_str());
        print_type_value(type, values);
        if (type.get_code() == ATTR::TYPE_STRUCT)
            INFO("MISSING IMPLEMENTATION for dumping structs");
    }
    INFO(" <-- print given attribute.");
}

void print_attribute_set(const ATTR::Attribute_set& set)
{
    INFO("--> dump Attribute_set with %lu attrs", (unsigned long)set.get_attributes().size());
    // Null entries need no check here, since print_attribute reports them and returns.
    for (const auto& entry : set.get_attributes())
        print_attribute(entry.second.get());
    INFO("<-- dump Attribute_set");
}

// The block must be laid out in the iteration order of the set. Offsets are counted from zero at
// first, so for a partial range data has to point at the value of first, not at the start of the
// whole block.
unsigned print_set_values(ATTR::Attribute_set::Attributes::const_iterator first,
                          ATTR::Attribute_set::Attributes::const_iterator end, const char* data)
{
    unsigned printed = 0;
    size_t offset = 0;
    for (; first != end; ++first) {
        // A null entry takes no space in the block and isn't counted.
        if (!first->second)
            continue;
        const ATTR::Type& type = first->second->get_type();
        const size_t align = alignment(type);
        // Padding goes in before the value is read. If a type of size and alignment 1 is followed
        // by one of size and alignment 4, the first is read at 0, the offset moves to 1 and is
        // then rounded to 4 for the second.
        offset = aligned(offset, align);
        print_type_value(type, data + offset);
        // The size is rounded up to the type's own alignment as well: a size of 12 with alignment
        // 8 moves the offset by 16.
        offset += aligned(type.sizeof_all(), align);
        ++printed;
    }
    return printed;
}

void print_set_values(const ATTR::Attribute_set& set, const char* data)
{
    const unsigned printed = print_set_values(set.get_attributes().begin(), set.get_attributes().end(), data);
    INFO("Attribute_set with %d values printed", int(printed));
}

void print_function_values(const FUNCTION::Function& function)
{
    for (const auto& entry : function.get_input().get_attributes()) {
        const ATTR::Attribute* argument = entry.second.get();
        // The first argument that is null, has an empty list or has no value pointer ends the
        // walk, and later arguments aren't visited.
        if (!argument || !argument->get_listsize() || !argument->get_values(0)) {
            INFO("Function does not contain any values!");
            return;
        }
        INFO("MISSING IMPLEMENTATION");
    }
}

std::string get_string(ATTR::Type_code code, const char* data)
{
    auto floats = [&](size_t n) {
        std::string text;
        for (size_t i = 0; i < n; ++i)
            text += (i ? " " : "") + number_text(at<float>(data, i));
        return text;
    };
    auto doubles = [&](size_t n) {
        std::string text;
        for (size_t i = 0; i < n; ++i)
            text += (i ? " " : "") + number_text(at<double>(data, i));
        return text;
    };
    switch (code) {
    case ATTR::TYPE_BOOLEAN:
        return truth(data[0] != 0);
    case ATTR::TYPE_SCALAR:
        return floats(1);
    case ATTR::TYPE_DSCALAR:
        return doubles(1);
    case ATTR::TYPE_VECTOR2:
        return floats(2);
    case ATTR::TYPE_VECTOR3:
        return floats(3);
    case ATTR::TYPE_VECTOR4:
    case ATTR::TYPE_COLOR:
        return floats(4);
    case ATTR::TYPE_DVECTOR2:
        return doubles(2);
    case ATTR::TYPE_DVECTOR3:
        return doubles(3);
    case ATTR::TYPE_DVECTOR4:
        return doubles(4);
    case ATTR::TYPE_RGB:
    case ATTR::TYPE_RGBA:
        return std::to_string(int(static_cast<unsigned char>(data[0])));
    // A struct gives an empty string silently, while an unhandled type gives the same result with
    // a log line, so the caller can't tell the two apart from the return value.
    case ATTR::TYPE_STRUCT:
        return std::string();
    default:
        INFO("  value of type %s currently not handled", code_name(code));
        return std::string();
    }
}

// A null declaration prints nothing. The header line counts both inputs and outputs, but only the
// input set is dumped.
void print_function_decl(const FUNCDECL::Function_decl* declaration)
{
    if (!declaration)
        return;
    INFO("Function_decl %s(%lu in, %lu out)", declaration->get_name().c_str(),
         (unsigned long)declaration->get_input().get_attributes().size(),
         (unsigned long)declaration->get_output().get_attributes().size());
    print_attribute_set(declaration->get_input());
}

} // namespace IMPQV
} // namespace QV
