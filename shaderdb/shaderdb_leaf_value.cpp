/*
 * Holds one typed leaf value, or just an array length, together with a default flag. Traits, count
 * and array size together determine the byte size, and the byte size alone decides whether the
 * data sits inline or in an owned heap block. Those three fields must therefore be set before
 * storage is allocated or accessed, and must stay unchanged until it is released. Construction,
 * copying and cleanup all follow that order.
 */
#include "shaderdb/shaderdb_leaf_value.h"

#include <cstring>
#include <utility>

namespace QV {
namespace SHADERDB {

const Leaf_value_traits bool_traits = {1, "bool", 0};
const Leaf_value_traits int32_traits = {4, "int32", 1};
const Leaf_value_traits float32_traits = {4, "float32", 2};
const Leaf_value_traits float64_traits = {8, "float64", 3};
const Leaf_value_traits tag_traits = {4, "tag", 4};
// An element size of 0, here and for array sizes, gives a data size of 0, so these kinds never own
// storage.
const Leaf_value_traits invalid_traits = {0, "invalid", 5};
const Leaf_value_traits array_traits = {0, "array_size", 6};

Leaf_parameter_value::Leaf_parameter_value()
    : m_traits(&invalid_traits), m_count(0), m_array_size(0), m_storage(), m_default(false)
{
}

// The length is kept in m_array_size itself; there are no items behind it.
Leaf_parameter_value::Leaf_parameter_value(unsigned array_size)
    : m_traits(&array_traits), m_count(0), m_array_size(array_size), m_storage(), m_default(false)
{
}

template <class T>
void Leaf_parameter_value::init(const Leaf_value_traits& traits, const T* data,
                                std::uint64_t count, std::uint64_t array_size)
{
    // These fields come first because allocate_storage works out the size from them.
    m_traits = &traits;
    m_count = static_cast<std::uint32_t>(count);
    m_array_size = static_cast<std::uint32_t>(array_size);
    m_default = false;
    allocate_storage();
    std::size_t size = data_size();
    if (size == 0)
        return;
    // Null data gives a value of the requested shape filled with zeros.
    if (data)
        std::memcpy(this->data(), data, size);
    else
        std::memset(this->data(), 0, size);
}

Leaf_parameter_value::Leaf_parameter_value(const bool* data, std::uint64_t count, std::uint64_t array_size)
    : m_storage()
{
    init(bool_traits, data, count, array_size);
}
Leaf_parameter_value::Leaf_parameter_value(const int* data, std::uint64_t count, std::uint64_t array_size)
    : m_storage()
{
    init(int32_traits, data, count, array_size);
}
Leaf_parameter_value::Leaf_parameter_value(const unsigned* data, std::uint64_t count, std::uint64_t array_size)
    : m_storage()
{
    init(tag_traits, data, count, array_size);
}
Leaf_parameter_value::Leaf_parameter_value(const float* data, std::uint64_t count, std::uint64_t array_size)
    : m_storage()
{
    init(float32_traits, data, count, array_size);
}
Leaf_parameter_value::Leaf_parameter_value(const double* data, std::uint64_t count, std::uint64_t array_size)
    : m_storage()
{
    init(float64_traits, data, count, array_size);
}

Leaf_parameter_value::Leaf_parameter_value(const Leaf_parameter_value& other)
    : m_traits(&invalid_traits), m_count(0), m_array_size(0), m_storage(), m_default(false)
{
    copy_from(other);
}

Leaf_parameter_value& Leaf_parameter_value::operator=(const Leaf_parameter_value& other)
{
    // Without this test, cleanup would discard the very bytes that are to be copied.
    if (this == &other)
        return *this;
    cleanup_storage();
    copy_from(other);
    return *this;
}

Leaf_parameter_value::~Leaf_parameter_value()
{
    cleanup_storage();
}

void Leaf_parameter_value::swap(Leaf_parameter_value& other)
{
    std::swap(m_traits, other.m_traits);
    std::swap(m_count, other.m_count);
    std::swap(m_array_size, other.m_array_size);
    std::swap(m_default, other.m_default);
    unsigned char bytes[INLINE_BYTES];
    // Copying the raw storage moves either the inline bytes or the heap pointer, and ownership
    // moves with the fields swapped above. No block is allocated or freed. INLINE_BYTES must be
    // large enough to cover the pointer.
    std::memcpy(bytes, &m_storage, INLINE_BYTES);
    std::memcpy(&m_storage, &other.m_storage, INLINE_BYTES);
    std::memcpy(&other.m_storage, bytes, INLINE_BYTES);
}

std::uint32_t Leaf_parameter_value::item_count() const
{
    // An array size of 0 means a plain value, not an empty array. Three floats with array size 0
    // are 3 items or 12 bytes; with array size 4 they are 12 items or 48 bytes.
    return m_array_size != 0 ? m_array_size * m_count : m_count;
}

std::size_t Leaf_parameter_value::data_size() const
{
    return static_cast<std::size_t>(item_count()) * static_cast<std::size_t>(m_traits->element_size);
}

bool Leaf_parameter_value::is_allocated() const
{
    // Data of exactly INLINE_BYTES still fits inline. The answer is computed afresh on each call,
    // so changing the fields of a live value would misread its storage.
    return m_traits->element_size != 0 && data_size() > INLINE_BYTES;
}

const unsigned char* Leaf_parameter_value::data() const
{
    return is_allocated() ? m_storage.m_heap : m_storage.m_bytes;
}

unsigned char* Leaf_parameter_value::data()
{
    return is_allocated() ? m_storage.m_heap : m_storage.m_bytes;
}

void Leaf_parameter_value::allocate_storage()
{
    if (is_allocated())
        m_storage.m_heap = new unsigned char[data_size()];
}

void Leaf_parameter_value::cleanup_storage()
{
    // Has to run before the fields are reset, since afterwards the value no longer counts as
    // allocated and the block would leak.
    if (is_allocated()) {
        delete[] m_storage.m_heap;
        m_storage.m_heap = nullptr;
    }
    m_traits = &invalid_traits;
    m_count = 0;
    m_array_size = 0;
}

void Leaf_parameter_value::copy_from(const Leaf_parameter_value& other)
{
    // Overwrites the fields without releasing anything, so the value must not own a block when
    // this is called.
    m_traits = other.m_traits;
    m_count = other.m_count;
    m_array_size = other.m_array_size;
    m_default = other.m_default;
    allocate_storage();
    std::size_t size = data_size();
    if (size != 0)
        std::memcpy(data(), other.data(), size);
}

namespace {
template <class T>
void pointer_if(const Leaf_parameter_value& value, int code, const void* data, const T*& p)
{
    // A type mismatch yields null, with no conversion. Otherwise the pointer leads into the value
    // itself and holds only until that value is changed or destroyed.
    p = value.type() == code ? static_cast<const T*>(data) : nullptr;
}
} // namespace

void Leaf_parameter_value::get_value_p(const bool*& p) const { pointer_if(*this, BOOL, data(), p); }
void Leaf_parameter_value::get_value_p(const int*& p) const { pointer_if(*this, INT32, data(), p); }
void Leaf_parameter_value::get_value_p(const unsigned*& p) const { pointer_if(*this, TAG, data(), p); }
void Leaf_parameter_value::get_value_p(const float*& p) const { pointer_if(*this, FLOAT32, data(), p); }
void Leaf_parameter_value::get_value_p(const double*& p) const { pointer_if(*this, FLOAT64, data(), p); }

bool Leaf_parameter_value::operator==(const Leaf_parameter_value& other) const
{
    // Array sizes have no bytes to compare, so they are told apart here by m_array_size.
    if (type() != other.type() || m_count != other.m_count || m_array_size != other.m_array_size ||
        m_default != other.m_default)
        return false;
    std::size_t size = data_size();
    // Compares bits, not numbers: 0.0 and -0.0 differ, while two NaNs with the same bits are
    // equal.
    return size == 0 || std::memcmp(data(), other.data(), size) == 0;
}

} // namespace SHADERDB
} // namespace QV
