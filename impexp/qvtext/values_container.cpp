/*
 * Gathers values one at a time into contiguous bytes for element types known only at run time.
 * Values_container::create() picks one of two local classes: simple kinds go into fixed-size
 * slots, structs into a block filled member by member. A struct needs start_element() before the
 * add_value() calls that fill it, while a simple value is appended by add_value() alone. The
 * result is read through get_values() and get_count(). Once struct bytes are copied into an
 * attribute, hand_over() must be called, because the struct container's destructor otherwise
 * releases what its elements point to.
 */
#include "impexp/qvtext/values_container.h"

#include "impexp/qvtext/qv_log.h"
#include "impexp/qvtext/qv_print.h"

#include "base/attr/attribute.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace QV {
namespace IMPQV {
namespace {

// Elements of one fixed size, kept as bytes so that one class serves every simple kind.
class Simple_typed_container : public Values_container {
public:
    Simple_typed_container(const ATTR::Type& type, size_t element_size)
        : Values_container(type), m_element_size(element_size)
    {
    }
    // The pointer holds until the next add, which may move the bytes. After a clear the old bytes
    // are still there, so get_count() alone says how many are valid.
    const void* get_values() const override { return m_bytes.data(); }
    size_t get_count() const override { return m_count; }

protected:
    void do_add(const void* value, const ATTR::Type*, size_t) override
    {
        const size_t used = m_count * m_element_size;
        if (m_bytes.size() < used + m_element_size) {
            // Growing by half avoids a reallocation at each add. Room for 4 elements becomes 6,
            // but 0 and 1 would not grow that way, so m_count + 1 is the lower bound.
            const size_t grown = std::max(m_bytes.size() / m_element_size * 3 / 2, m_count + 1);
            m_bytes.resize(grown * m_element_size);
        }
        std::memcpy(m_bytes.data() + used, value, m_element_size);
        ++m_count;
    }
    // The bytes stay allocated, so values added after a clear reuse the room.
    void do_clear() override { m_count = 0; }

private:
    size_t m_element_size;
    size_t m_count = 0;
    std::vector<unsigned char> m_bytes;
};

// Struct values laid out as the attribute layout lays them out; members land at offsets.
class Block_container : public Values_container {
public:
    // The base is built first, so get_type() already returns the stored type here.
    explicit Block_container(const ATTR::Type& type)
        : Values_container(type), m_element_size(get_type().sizeof_elem())
    {
    }
    ~Block_container() override
    {
        if (handed_over() || m_count == 0 || m_count > UINT32_MAX)
            return;
        // The texts the elements name go with a list of them that an attribute releases.
        ATTR::Type list = get_type();
        list.set_arraysize(0);
        ATTR::Attribute holder(0, list);
        char* record = holder.set_values();
        if (!record)
            return;
        // The attribute releases this block when holder goes out of scope. It therefore gets its
        // own copy, since the vector frees its buffer itself.
        char* block = new char[m_bytes.size()];
        std::memcpy(block, m_bytes.data(), m_bytes.size());
        const uint32_t count = uint32_t(m_count);
        std::memcpy(record, &count, sizeof count);
        std::memcpy(record + ATTR::DYNAMIC_ARRAY_POINTER_OFFSET, &block, sizeof block);
    }
    const void* get_values() const override { return m_bytes.data(); }
    size_t get_count() const override { return m_count; }

protected:
    void do_start_element() override
    {
        // The zero fill gives members that are never added a defined value.
        m_bytes.resize(m_bytes.size() + m_element_size, 0);
        ++m_count;
    }
    void do_add(const void* value, const ATTR::Type* member, size_t offset) override
    {
        // Without a started element or a member type the value has no place, so it is dropped.
        if (m_count == 0 || !member)
            return;
        // A dynamic array inside the struct is its array record.
        const size_t bytes = member->get_arraysize() == 0
                                 ? 16
                                 : size_t(member->get_arraysize()) *
                                       ATTR::Type::component_count(member->get_code()) *
                                       ATTR::Type::sizeof_one(
                                           ATTR::Type::component_type(member->get_code()));
        // Comparing with the space left avoids the sum offset + bytes, which could wrap. In a
        // 32-byte element, 16 bytes fit at offset 16 but not at 20.
        if (offset > m_element_size || bytes > m_element_size - offset)
            return;
        std::memcpy(m_bytes.data() + (m_count - 1) * m_element_size + offset, value, bytes);
    }
    void do_clear() override {}

private:
    size_t m_element_size;
    size_t m_count = 0;
    std::vector<unsigned char> m_bytes;
};

} // namespace

Values_container* Values_container::create(const ATTR::Type* type)
{
    const ATTR::Type* element = type;
    // An array is judged by its element. A null type, or an array without a child, ends at the
    // warning below.
    if (element && element->get_code() == ATTR::TYPE_ARRAY)
        element = element->get_child();
    if (element) {
        const ATTR::Type_code code = element->get_code();
        if (ATTR::Type::component_type(code) == ATTR::TYPE_TAG)
            return new Simple_typed_container(*type, sizeof(uint32_t));
        switch (code) {
        case ATTR::TYPE_BOOLEAN:
            return new Simple_typed_container(*type, 1);
        case ATTR::TYPE_INT32:
            return new Simple_typed_container(*type, sizeof(int32_t));
        case ATTR::TYPE_SCALAR:
            return new Simple_typed_container(*type, sizeof(float));
        case ATTR::TYPE_VECTOR3:
            return new Simple_typed_container(*type, 3 * sizeof(float));
        case ATTR::TYPE_MATRIX:
            return new Simple_typed_container(*type, 16 * sizeof(float));
        case ATTR::TYPE_COLOR:
            return new Simple_typed_container(*type, 4 * sizeof(float));
        case ATTR::TYPE_STRUCT:
            // The struct itself is passed, not the array around it, because the slot size and the
            // destructor's list are both derived from it.
            return new Block_container(*element);
        default:
            break;
        }
    }
    qv_module_log(LOG_WARNING, 28, "Type %s is still not handled in Values_container::create()",
                  element ? element->type_name() : "<illegal>");
    return nullptr;
}

void Values_container::dump() const
{
    // size_t need not be as wide as the unsigned long that %lu reads, hence the cast.
    qv_module_log(LOG_INFO, 0, "Dump out Values_container with %lu elements",
                  static_cast<unsigned long>(get_count()));
    const char* values = static_cast<const char*>(get_values());
    const size_t step = m_type.sizeof_all();
    for (size_t i = 0; values && step && i < get_count(); ++i)
        print_type_value(m_type, values + i * step);
}

} // namespace IMPQV
} // namespace QV
