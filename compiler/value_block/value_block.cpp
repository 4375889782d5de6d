/*
 * Copies, frees and compares value blocks whose layout is described by a type; texts and unsized
 * array buffers hang off a block by pointer and belong to it. Copying and freeing share one walk
 * over an explicit stack, and comparing runs a similar loop over two blocks at once. A clone takes
 * the bytes first and then swaps each owned pointer for a private copy; a deep copy frees the
 * destination's old members before doing the same. Memory comes from new[] and goes with delete[].
 */
#include "compiler/value_block/value_block.h"

#include "base/string/string_util.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace QV {
namespace VSDK {

// Follows aliases to the first type that is not one. A link that is null or points to itself ends
// the search at that alias, so a non-null type never gives null.
const IType* skip_aliases(const IType* type)
{
    // An alias chain is finite, but a broken one must not hang us.
    for (int guard = 0; type && type->is_alias() && guard < 1000000; ++guard) {
        const IType* next = type->as_alias() ? type->as_alias()->get_aliased_type() : nullptr;
        if (!next || next == type)
            break;
        type = next;
    }
    return type;
}

int array_count(const char* header)
{
    std::int32_t count = 0;
    // memcpy keeps the read valid whatever the alignment of the header.
    std::memcpy(&count, header + ARRAY_COUNT_OFFSET, sizeof count);
    return count;
}

char* array_buffer(const char* header)
{
    char* buffer = nullptr;
    std::memcpy(&buffer, header + ARRAY_BUFFER_OFFSET, sizeof buffer);
    return buffer;
}

void set_array_header(char* header, int count, char* buffer)
{
    const std::int32_t stored = count;
    std::memcpy(header + ARRAY_COUNT_OFFSET, &stored, sizeof stored);
    std::memcpy(header + ARRAY_BUFFER_OFFSET, &buffer, sizeof buffer);
}

namespace {

char* text_at(const char* block)
{
    char* text = nullptr;
    std::memcpy(&text, block, sizeof text);
    return text;
}

void set_text_at(char* block, char* text)
{
    std::memcpy(block, &text, sizeof text);
}

// The bytes of `count` elements of `size` bytes, or 0 when that does not fit in memory.
size_t buffer_bytes(int count, int size)
{
    if (count <= 0 || size <= 0)
        return 0;
    // Two positive 32-bit values multiply to less than 2^62, so this cannot overflow; 3 elements
    // of 8 bytes give 24. The limit is 2^40 bytes.
    const std::uint64_t bytes = static_cast<std::uint64_t>(count) * static_cast<std::uint64_t>(size);
    return bytes > (static_cast<std::uint64_t>(1) << 40) ? 0 : static_cast<size_t>(bytes);
}

// COPY expects a byte copy of a live block and replaces the pointers it shares with the source;
// FREE deletes what the block owns and nulls the pointers.
enum class Walk { COPY, FREE };

// One pending piece of the walk: a value of a type at an address, or (for freeing) an
// unsized array's buffer whose elements are done and which is to go now.
struct Pending {
    const IType* type;
    char* block;
    bool release_buffer;
};

// Uses a last-in, first-out list instead of recursion, so deep nesting costs heap and not call
// stack. Children are pushed backwards and so handled in forward order.
void walk(const IType* type, char* block, Walk mode)
{
    if (!type || !block)
        return;
    std::vector<Pending> pending;
    pending.push_back(Pending{type, block, false});
    while (!pending.empty()) {
        const Pending item = pending.back();
        pending.pop_back();
        if (item.release_buffer) {
            delete[] array_buffer(item.block);
            set_array_header(item.block, 0, nullptr);
            continue;
        }
        if (const IType_array* array = item.type->as_array()) {
            const IType* element = array->get_element_type();
            const int element_size = element ? element->size_of() : 0;
            // A sized array keeps its elements in the block itself, so there is no buffer to copy
            // or free.
            if (array->is_sized()) {
                if (element_size > 0)
                    for (int i = array->get_size() - 1; i >= 0; --i)
                        pending.push_back(Pending{element, item.block + static_cast<size_t>(i) * element_size, false});
                continue;
            }
            const int count = array_count(item.block);
            char* buffer = array_buffer(item.block);
            const size_t bytes = buffer_bytes(count, element_size);
            if (mode == Walk::COPY) {
                char* copy = nullptr;
                if (bytes > 0 && buffer) {
                    copy = new (std::nothrow) char[bytes];
                    if (copy)
                        std::memcpy(copy, buffer, bytes);
                }
                // A buffer that cannot be had leaves an empty array, not a shared one.
                set_array_header(item.block, copy ? count : (count > 0 ? 0 : count), copy);
                // The copied elements still point to the source's texts and inner buffers.
                // Visiting them in the copy gives it its own and leaves the source untouched.
                if (copy)
                    for (int i = count - 1; i >= 0; --i)
                        pending.push_back(Pending{element, copy + static_cast<size_t>(i) * element_size, false});
            } else {
                // Pushed before the elements and therefore popped after them: their texts and
                // inner buffers are reached through this buffer, so it has to outlive them. It is
                // queued for counts of 0 or below too, so their buffer is deleted as well.
                pending.push_back(Pending{item.type, item.block, true});
                if (buffer && bytes > 0)
                    for (int i = count - 1; i >= 0; --i)
                        pending.push_back(Pending{element, buffer + static_cast<size_t>(i) * element_size, false});
            }
            continue;
        }
        const IType* base = skip_aliases(item.type);
        // Comes before the struct case because a struct can be string-valued; its block is then
        // one text pointer and must not be walked field by field.
        if (base->is_string_valued()) {
            char* text = text_at(item.block);
            if (mode == Walk::COPY) {
                // The old pointer is not freed, as it still belongs to the source.
                set_text_at(item.block, text ? STRING::dup(text) : nullptr);
            } else {
                delete[] text;
                set_text_at(item.block, nullptr);
            }
            continue;
        }
        if (const IType_struct* structure = base->as_struct()) {
            for (int i = structure->get_field_count() - 1; i >= 0; --i) {
                IType* field = nullptr;
                int offset = 0;
                structure->get_field(i, &field, nullptr, &offset);
                if (field && offset >= 0)
                    pending.push_back(Pending{field, item.block + offset, false});
            }
        }
    }
}

} // namespace

void copy_dynamic_members(const IType* type, char* block)
{
    walk(type, block, Walk::COPY);
}

void free_dynamic_members(const IType* type, char* block)
{
    walk(type, block, Walk::FREE);
}

// The caller owns the result and ends it with free_dynamic_members and then delete[]. Null means
// no type, a size of 0 or less, or no memory for the block; a null source gives a zeroed block.
char* clone_value_block(const IType* type, const char* source)
{
    const int size = type ? type->size_of() : 0;
    if (size <= 0)
        return nullptr;
    char* block = new (std::nothrow) char[static_cast<size_t>(size)];
    if (!block)
        return nullptr;
    if (!source) {
        std::memset(block, 0, static_cast<size_t>(size));
        return block;
    }
    std::memcpy(block, source, static_cast<size_t>(size));
    copy_dynamic_members(type, block);
    return block;
}

void deep_copy_value_block(const IType* type, char* destination, const char* source)
{
    const int size = type ? type->size_of() : 0;
    if (destination == source || size <= 0 || !destination || !source)
        return;
    // Has to precede the memcpy, which overwrites the only pointers to the old members. When both
    // addresses are the same this would destroy the source, hence the early return; a null source
    // leaves the destination as it is.
    free_dynamic_members(type, destination);
    std::memcpy(destination, source, static_cast<size_t>(size));
    copy_dynamic_members(type, destination);
}

bool type_values_equal(const IType* first_type, const char* first, const IType* second_type,
                       const char* second)
{
    // The same address, or two nulls, is equal before the types are even looked at.
    if (first == second)
        return true;
    if (!first || !second || !first_type || !second_type)
        return false;
    {
        const IType* a = skip_aliases(first_type);
        const IType* b = skip_aliases(second_type);
        // Types are compared just once, here; afterwards the first type describes both blocks.
        if (!a->equals(b))
            return false;
    }
    struct Pair {
        const IType* type;
        const char* a;
        const char* b;
    };
    std::vector<Pair> pending(1, Pair{skip_aliases(first_type), first, second});
    while (!pending.empty()) {
        const Pair item = pending.back();
        pending.pop_back();
        const IType* type = skip_aliases(item.type);
        if (!type)
            continue;
        const IType_array* array = type->as_array();
        if (array && !array->is_sized()) {
            const int count = array_count(item.a);
            if (count != array_count(item.b))
                return false;
            const IType* element = array->get_element_type();
            const int element_size = element ? element->size_of() : 0;
            const char* buffer_a = array_buffer(item.a);
            const char* buffer_b = array_buffer(item.b);
            // Equal counts of 0 or below match whatever the buffers are, and a shared buffer needs
            // no visit.
            if (count <= 0 || element_size <= 0 || buffer_a == buffer_b)
                continue;
            if (!buffer_a || !buffer_b)
                return false;
            for (int i = count - 1; i >= 0; --i)
                pending.push_back(Pair{element, buffer_a + static_cast<size_t>(i) * element_size,
                                       buffer_b + static_cast<size_t>(i) * element_size});
            continue;
        }
        // Comparing field by field keeps padding out of the result, such as bytes 4 to 7 between a
        // 4-byte number and a pointer at 8. String-valued structs go on to the text comparison.
        if (const IType_struct* structure = type->is_string_valued() ? nullptr : type->as_struct()) {
            for (int i = structure->get_field_count() - 1; i >= 0; --i) {
                IType* field = nullptr;
                int offset = 0;
                structure->get_field(i, &field, nullptr, &offset);
                if (field && offset >= 0)
                    pending.push_back(Pair{field, item.a + offset, item.b + offset});
            }
            continue;
        }
        if (type->is_string_valued()) {
            const char* text_a = text_at(item.a);
            const char* text_b = text_at(item.b);
            // Covers two nulls as well; a null against an empty text is unequal.
            if (text_a == text_b)
                continue;
            if (!text_a || !text_b || std::strcmp(text_a, text_b) != 0)
                return false;
            continue;
        }
        // What is left compares as raw bytes, sized arrays included, so pointers inside those
        // count by address.
        const int size = type->size_of();
        if (size > 0 && std::memcmp(item.a, item.b, static_cast<size_t>(size)) != 0)
            return false;
    }
    return true;
}

} // namespace VSDK
} // namespace QV
