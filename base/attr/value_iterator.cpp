/*
 * Walks a value block by following its type tree with an explicit stack of frames, one per open
 * chain, struct or array, instead of recursion. Constructing an iterator already runs `step()`
 * once, and each later `step()` resumes the top frame at its saved phase until there is a stop to
 * publish through `emit()`. `enter()` decides whether a chain member is a single value or opens a
 * level of its own. Nodes and block are held as plain pointers, so both must outlive the iterator
 * and the tree must not be relinked during a walk.
 */
#include "base/attr/value_iterator.h"

#include "base/log/log.h"

#include <cstring>

namespace QV {
namespace ATTR {

namespace {

// An array node counts as a level even at size 1, so it still gets its start and end stops.
bool is_array_level(const Type* node)
{
    return node->get_arraysize() != 1 || node->get_code() == TYPE_ARRAY;
}

const char* read_pointer(const char* at)
{
    const char* pointer = nullptr;
    memcpy(&pointer, at, sizeof pointer);
    return pointer;
}

} // namespace

// For a dynamic array, value must point at the start of the slot, where the u32 count lies. A null
// value gives 0 there, while a fixed size is returned without looking at value.
uint64_t get_count(const Type* node, const char* value)
{
    if (node->get_arraysize() != 0 || node->get_code() == TYPE_ARRAY)
        return node->get_arraysize();
    if (!value)
        return 0;
    u32 count = 0;
    memcpy(&count, value, sizeof count);
    return count;
}

Type_value_iterator::Type_value_iterator(const Type* type, const char* data)
    : m_data(data), m_start(0), m_current(nullptr), m_base(data), m_offset(0), m_arraycount(0),
      m_struct_start(false), m_struct_end(false), m_array_start(false), m_array_end(false)
{
    if (!type)
        return;
    // The root goes in as a chain, so its siblings are walked after it.
    m_stack.push_back({Frame::CHAIN, type, nullptr, data, m_start, 0, 0, 0, 0});
    step();
}

const char* Type_value_iterator::get_value() const
{
    // With a null block the walk still visits the nodes, but has no addresses to give.
    if (!m_current || !m_base)
        return nullptr;
    const char* at = m_base + m_offset;
    // On the start or end of a string array the address of the storage is returned instead, since
    // no single string is current there.
    if (m_current->get_code() == TYPE_STRING && !m_struct_start && !m_struct_end &&
        !m_array_start && !m_array_end)
        return read_pointer(at);
    return at;
}

// Publishes a position only. `step()` computes the next one from the frames, so changing
// `m_offset` from outside does not steer the walk.
void Type_value_iterator::emit(const Type* node, const char* base, size_t offset,
                               uint64_t arraycount)
{
    m_current = node;
    m_base = base;
    m_offset = offset;
    m_arraycount = arraycount;
}

// Opens the level of node at base + offset, or stops on it when it is a single value.
void Type_value_iterator::enter(const Type* node, const char* base, size_t offset)
{
    if (is_array_level(node)) {
        Frame frame = {Frame::ARRAY, node, node, base, offset, 0, 0, 0, 0};
        if (node->get_code() == TYPE_ARRAY) {
            frame.element = node->get_child();
            // An array node without element, or with an array as element, holds nothing.
            if (frame.element && frame.element->get_code() != TYPE_ARRAY)
                frame.count = node->get_arraysize();
        } else if (node->get_arraysize() == 0) {
            // The count comes from the slot, but the elements live in separate storage, so base
            // switches to the stored pointer and offsets restart at 0. A null pointer forces the
            // count to 0: the array then shows its start and end with no elements between.
            frame.count = get_count(node, base ? base + offset : nullptr);
            frame.base = base ? read_pointer(base + offset + DYNAMIC_ARRAY_POINTER_OFFSET) : nullptr;
            frame.offset = 0;
            if (!frame.base)
                frame.count = 0;
        } else {
            frame.count = node->get_arraysize();
        }
        if (frame.element)
            frame.element_size = frame.element->sizeof_elem();
        m_stack.push_back(frame);
        return;
    }
    if (node->get_code() == TYPE_STRUCT) {
        m_stack.push_back({Frame::STRUCT, node, nullptr, base, offset, 0, 0, 0, 0});
        return;
    }
    m_struct_start = m_struct_end = m_array_start = m_array_end = false;
    emit(node, base, offset, 0);
}

void Type_value_iterator::step()
{
    m_struct_start = m_struct_end = m_array_start = m_array_end = false;
    while (!m_stack.empty()) {
        Frame& frame = m_stack.back();
        switch (frame.kind) {
        case Frame::CHAIN:
            if (frame.phase == 0) {
                if (!frame.node) {
                    m_stack.pop_back();
                    continue;
                }
                // Padding is added before each member: offset 5 with alignment 4 becomes 8.
                frame.offset = layout::align_up(frame.offset, frame.node->align_all());
                frame.phase = 1;
                // These are copied out because `enter()` may push onto `m_stack`, which can
                // reallocate it and leave `frame` dangling. For the same reason phase is set
                // before the call.
                const Type* node = frame.node;
                const char* base = frame.base;
                size_t offset = frame.offset;
                size_t depth = m_stack.size();
                enter(node, base, offset);
                if (m_stack.size() == depth)
                    return; // a single value
                continue;
            }
            // Reached once the member's own levels have been popped. The chain moves on by the
            // member's size in this block, which for a dynamic array is its slot and not its
            // elements.
            frame.offset = layout::saturating_add(frame.offset, frame.node->sizeof_all());
            frame.node = frame.node->get_next();
            frame.phase = 0;
            continue;
        case Frame::STRUCT:
            if (frame.phase == 0) {
                frame.phase = 1;
                m_struct_start = true;
                emit(frame.node, frame.base, frame.offset, 0);
                return;
            }
            if (frame.phase == 1) {
                frame.phase = 2;
                // A struct without members pushes a chain with a null node, which is popped at
                // once, so the start stop is followed directly by the end stop.
                Frame members = {Frame::CHAIN, frame.node->get_child(), nullptr, frame.base,
                                 frame.offset, 0, 0, 0, 0};
                m_stack.push_back(members);
                continue;
            }
            if (frame.phase == 2) {
                frame.phase = 3;
                m_struct_end = true;
                emit(frame.node, frame.base, frame.offset, 0);
                return;
            }
            m_stack.pop_back();
            continue;
        case Frame::ARRAY:
            if (frame.phase == 0) {
                frame.phase = 1;
                m_array_start = true;
                emit(frame.node, frame.base, frame.offset, frame.count);
                return;
            }
            if (frame.phase == 1) {
                if (frame.index < frame.count) {
                    uint64_t i = frame.index++;
                    // Element i lies i strides past element 0: in the block of `struct params
                    // {scalar x, color c[4]}`, c starts at 4 and c[2] is at 4 + 2 * 16 = 36.
                    size_t offset = layout::saturating_add(
                        frame.offset, layout::saturating_mul(static_cast<size_t>(i),
                                                             frame.element_size));
                    // The struct frame is pushed directly, not through `enter()`: for a struct
                    // node with array size 3 the element is that same node, and `enter()` would
                    // see the size again and reopen the array without end.
                    if (frame.element->get_code() == TYPE_STRUCT) {
                        Frame element = {Frame::STRUCT, frame.element, nullptr, frame.base,
                                         offset, 0, 0, 0, 0};
                        m_stack.push_back(element);
                        continue;
                    }
                    // The count left includes this element, so an array of 3 reports 3, 2, 1.
                    emit(frame.element, frame.base, offset, frame.count - i);
                    return;
                }
                frame.phase = 2;
                m_array_end = true;
                emit(frame.node, frame.base, frame.offset, 0);
                return;
            }
            m_stack.pop_back();
            continue;
        }
    }
    m_current = nullptr;
    m_base = nullptr;
    m_offset = 0;
    m_arraycount = 0;
}

void Type_value_iterator::increment()
{
    pre_increment();
    if (m_current)
        step();
    post_increment();
}

bool Type_value_iterator::equal(const Type_value_iterator& other) const
{
    // Ended iterators are equal whatever block they walked, which lets a default-constructed one
    // serve as the end mark of a loop.
    if (!m_current || !other.m_current)
        return !m_current && !other.m_current;
    return m_data == other.m_data && m_start == other.m_start && m_current == other.m_current &&
           m_base == other.m_base && m_offset == other.m_offset &&
           m_struct_start == other.m_struct_start && m_struct_end == other.m_struct_end &&
           m_array_start == other.m_array_start && m_array_end == other.m_array_end &&
           m_stack.size() == other.m_stack.size();
}

void Type_value_iterator::dump() const
{
    if (!LOG::mod_log)
        return;
    LOG::mod_log->info(SYSTEM::M_ATTR, LOG::ILogger::IO, "Current iterator state");
    if (!m_current)
        LOG::mod_log->debug(SYSTEM::M_ATTR, LOG::ILogger::IO, "\tno further items on the stack");
    else
        // The elements still to come after the current one.
        LOG::mod_log->debug(SYSTEM::M_ATTR, LOG::ILogger::IO, "\t%s, %lu elements left",
                            m_current->type_name(),
                            static_cast<unsigned long>(m_arraycount ? m_arraycount - 1 : 0));
}

Skipping_type_value_iter::Skipping_type_value_iter(const Type* type, const char* data)
    : Type_value_iterator(type, data)
{
    // Virtual calls in the base constructor do not reach this class, so the first stop, possibly a
    // struct or array start, has to be skipped here.
    post_increment();
}

void Skipping_type_value_iter::post_increment()
{
    // Loops because boundaries can follow each other directly, such as an array start and the
    // start of its first struct element. The null check ends it when only boundaries remain.
    while (get_type() &&
           (is_struct_start() || is_struct_end() || is_array_start() || is_array_end()))
        step();
}

} // namespace ATTR
} // namespace QV
