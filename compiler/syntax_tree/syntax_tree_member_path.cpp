// Member paths ("colors[2].weight") through a type and a value laid out as that type.
#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/vsdk/types.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace QV {
namespace SYNTAX_TREE {

using VSDK::IType;

// Walks the path one step at a time, moving a type and an address together, so the address always
// points at data laid out as the current type. With a null `value` only the type moves, and array
// indexes are then not checked against any bounds. Both outputs are written only after the whole
// path resolves, so a failed lookup leaves them untouched.
bool Mod_syntax_tree::type_lookup_member_nested(const IType* type, void* value, const char* path,
                                                const IType** member_type,
                                                void** member_value) const
{
    if (!path)
        return false;
    unsigned char* at = static_cast<unsigned char*>(value);
    // One step per round: paths come from users and files, so their length costs no stack.
    for (;;) {
        type = VSDK::skip_type_alias(type);
        if (!type)
            return false;
        if (*path == '\0') {
            // Reached with an empty path or after a trailing dot. A path that ends right after a
            // name or "]" leaves the loop below instead, and so may yield a whole array or struct.
            if (type->as_array() || type->as_struct())
                return false;
            break;
        }
        if (*path == '[') {
            const VSDK::IType_array* array = type->as_array();
            if (!array)
                return false;
            const IType* element = array->get_element_type();
            const char* close = std::strchr(path + 1, ']');
            if (!close || !element)
                return false;
            const long index = std::strtol(path + 1, nullptr, 10);
            if (at) {
                const std::int64_t step = element->size_of();
                unsigned char* elements = at;
                std::int64_t count = array->get_size();
                // The value of an unsized array is a header, not the elements: a 32-bit count at
                // byte 0 and the element pointer at byte 8.
                if (!array->is_sized()) {
                    std::int32_t stored = 0;
                    std::memcpy(&stored, at, sizeof stored);
                    std::memcpy(&elements, at + 8, sizeof elements);
                    count = stored;
                }
                if (index < 0 || index >= count || !elements)
                    return false;
                // With elements of 16 bytes, "[2]" moves 32 bytes past the first element.
                at = elements + static_cast<std::int64_t>(index) * step;
            }
            type = element;
            path = close + 1;
            if (*path == '\0')
                break;
            if (*path == '.')
                ++path;
            continue;
        }
        // A member name runs to the next "[" or "." after its first character.
        size_t length = 1;
        // For "colors[2].weight" this stops at 6, leaving "[2].weight" for the next round.
        while (path[length] != '\0' && path[length] != '[' && path[length] != '.')
            ++length;
        if (path[0] == '.')
            length = 0;
        const VSDK::IType_struct* structure = type->as_struct();
        if (!structure)
            return false;
        const std::string name(path, length);
        const int field = structure->find_field(name.c_str());
        if (field < 0)
            return false;
        IType* field_type = nullptr;
        int offset = 0;
        structure->get_field(field, &field_type, nullptr, &offset);
        if (at)
            at += offset;
        type = field_type;
        path += length;
        if (*path == '\0')
            break;
        if (*path == '.')
            ++path;
    }
    // After a final name or index this is the type as declared, its aliases not skipped.
    if (member_type)
        *member_type = type;
    if (member_value)
        *member_value = at;
    return true;
}

} // namespace SYNTAX_TREE
} // namespace QV
