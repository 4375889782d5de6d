#include "base/serial/serial.h"

#include <cstring>

namespace QV {
namespace SERIAL {

void Serializer::write(const char* text)
{
    if (!text) {
        write_size_t(0);
        return;
    }
    size_t length = strlen(text);
    write_size_t(length + 1);
    write(text, length);
}

void Serializer::write(const std::string& text)
{
    write(text.c_str());
}

void Serializer::write_size_t(size_t value)
{
    write(static_cast<u64>(value));
}

void Serializer::serialize(const Serializable* object, bool shared)
{
    u64 identity = reinterpret_cast<uintptr_t>(object);
    write(identity);
    if (!object)
        return;
    if (shared && !m_shared.insert(identity).second)
        return;
    write(object->get_class_id());
    object->serialize(this);
}

void Deserializer::read(char** text)
{
    size_t size = 0;
    read_size_t(&size);
    *text = nullptr;
    if (size == 0 || !is_valid())
        return;
    if (!can_read(size - 1)) {
        invalidate();
        return;
    }
    char* result = new char[size];
    read(result, size - 1);
    result[size - 1] = 0;
    *text = result;
}

void Deserializer::read(std::string* text)
{
    size_t size = 0;
    read_size_t(&size);
    text->clear();
    if (size == 0 || !is_valid())
        return;
    if (!can_read(size - 1)) {
        invalidate();
        return;
    }
    for (size_t i = 0; i + 1 < size && is_valid(); ++i) {
        u8 c = 0;
        read(&c);
        text->push_back(static_cast<char>(c));
    }
}

void Deserializer::read_size_t(size_t* value)
{
    u64 v = 0;
    read(&v);
    *value = static_cast<size_t>(v);
}

Serializable* Deserializer::deserialize(bool shared)
{
    u64 identity = 0;
    read(&identity);
    if (identity == 0 || !is_valid())
        return nullptr;
    if (shared) {
        auto found = m_shared.find(identity);
        if (found != m_shared.end())
            return found->second;
    }
    u32 class_id = 0;
    read(&class_id);
    if (!is_valid() || !m_manager)
        return nullptr;
    Serializable* object = m_manager->construct(class_id);
    if (!object)
        return nullptr;
    if (shared)
        m_shared[identity] = object;
    object->deserialize(this);
    return object;
}

// ---------------------------------------------------------------------------------------------

namespace {
const size_t initial_capacity = 1024;
}

Buffer_serializer::Buffer_serializer()
    : m_buffer(new u8[initial_capacity]), m_capacity(initial_capacity), m_size(0)
{
}

Buffer_serializer::~Buffer_serializer()
{
    delete[] m_buffer;
}

void Buffer_serializer::reset()
{
    delete[] m_buffer;
    m_buffer = new u8[initial_capacity];
    m_capacity = initial_capacity;
    m_size = 0;
    clear_shared_objects();
}

u8* Buffer_serializer::takeover_buffer()
{
    u8* buffer = m_buffer;
    m_buffer = nullptr;
    m_capacity = 0;
    m_size = 0;
    return buffer;
}

void Buffer_serializer::reserve(size_t count)
{
    if (m_capacity - m_size >= count && m_buffer)
        return;
    size_t capacity = m_capacity ? m_capacity : initial_capacity;
    while (capacity - m_size < count)
        capacity *= 2;
    u8* buffer = new u8[capacity];
    if (m_size)
        memcpy(buffer, m_buffer, m_size);
    delete[] m_buffer;
    m_buffer = buffer;
    m_capacity = capacity;
}

void Buffer_serializer::put_big_endian(u64 value, int bytes)
{
    reserve(bytes);
    for (int i = bytes - 1; i >= 0; --i)
        m_buffer[m_size++] = static_cast<u8>(value >> (8 * i));
}

void Buffer_serializer::write(const char* bytes, size_t count)
{
    if (count == 0)
        return;
    reserve(count);
    memcpy(m_buffer + m_size, bytes, count);
    m_size += count;
}

void Buffer_serializer::write(bool value) { put_big_endian(value ? 1 : 0, 1); }
void Buffer_serializer::write(u8 value) { put_big_endian(value, 1); }
void Buffer_serializer::write(u16 value) { put_big_endian(value, 2); }
void Buffer_serializer::write(u32 value) { put_big_endian(value, 4); }
void Buffer_serializer::write(u64 value) { put_big_endian(value, 8); }
void Buffer_serializer::write(i8 value) { put_big_endian(static_cast<u8>(value), 1); }
void Buffer_serializer::write(i16 value) { put_big_endian(static_cast<u16>(value), 2); }
void Buffer_serializer::write(i32 value) { put_big_endian(static_cast<u32>(value), 4); }
void Buffer_serializer::write(i64 value) { put_big_endian(static_cast<u64>(value), 8); }

void Buffer_serializer::write(float value)
{
    u32 bits;
    memcpy(&bits, &value, 4);
    put_big_endian(bits, 4);
}

void Buffer_serializer::write(double value)
{
    u64 bits;
    memcpy(&bits, &value, 8);
    put_big_endian(bits, 8);
}

// ---------------------------------------------------------------------------------------------

Buffer_deserializer::Buffer_deserializer(Deserialization_manager* manager)
    : Deserializer(manager), m_data(nullptr), m_position(0), m_length(0), m_valid(true)
{
}

void Buffer_deserializer::reset(const u8* data, size_t length)
{
    m_data = data;
    m_position = 0;
    m_length = data ? length : 0;
    m_valid = true;
    clear_shared_objects();
}

Serializable* Buffer_deserializer::deserialize(const u8* data, size_t length)
{
    reset(data, length);
    Serializable* object = Deserializer::deserialize(false);
    bool exact = m_valid && m_position == m_length;
    clear_shared_objects();
    if (!exact) {
        delete object;
        return nullptr;
    }
    return object;
}

bool Buffer_deserializer::deserialize(Serializable* object, const u8* data, size_t length)
{
    reset(data, length);
    if (object)
        object->deserialize(this);
    bool exact = m_valid && m_position == m_length;
    clear_shared_objects();
    return exact;
}

bool Buffer_deserializer::take(size_t count)
{
    // Checked before any byte is touched, so a short range never reads outside itself.
    if (!m_valid || count > m_length - m_position) {
        m_valid = false;
        return false;
    }
    return true;
}

u64 Buffer_deserializer::get_big_endian(int bytes)
{
    if (!take(bytes))
        return 0;
    u64 value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | m_data[m_position++];
    return value;
}

void Buffer_deserializer::read(char* bytes, size_t count)
{
    if (count == 0)
        return;
    if (!take(count)) {
        memset(bytes, 0, count);
        return;
    }
    memcpy(bytes, m_data + m_position, count);
    m_position += count;
}

void Buffer_deserializer::read(bool* value) { *value = get_big_endian(1) != 0; }
void Buffer_deserializer::read(u8* value) { *value = static_cast<u8>(get_big_endian(1)); }
void Buffer_deserializer::read(u16* value) { *value = static_cast<u16>(get_big_endian(2)); }
void Buffer_deserializer::read(u32* value) { *value = static_cast<u32>(get_big_endian(4)); }
void Buffer_deserializer::read(u64* value) { *value = get_big_endian(8); }
void Buffer_deserializer::read(i8* value) { *value = static_cast<i8>(get_big_endian(1)); }
void Buffer_deserializer::read(i16* value) { *value = static_cast<i16>(get_big_endian(2)); }
void Buffer_deserializer::read(i32* value) { *value = static_cast<i32>(get_big_endian(4)); }
void Buffer_deserializer::read(i64* value) { *value = static_cast<i64>(get_big_endian(8)); }

void Buffer_deserializer::read(float* value)
{
    u32 bits = static_cast<u32>(get_big_endian(4));
    memcpy(value, &bits, 4);
}

void Buffer_deserializer::read(double* value)
{
    u64 bits = get_big_endian(8);
    memcpy(value, &bits, 8);
}

// ---------------------------------------------------------------------------------------------

Deserialization_manager* Deserialization_manager::create()
{
    return new Deserialization_manager_impl;
}

void Deserialization_manager::release(Deserialization_manager* manager)
{
    delete manager;
}

void Deserialization_manager_impl::register_class(u32 class_id, Factory_function factory)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_classes.emplace(class_id, factory);
}

Serializable* Deserialization_manager_impl::construct(u32 class_id)
{
    Factory_function factory = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto found = m_classes.find(class_id);
        if (found == m_classes.end())
            return nullptr;
        factory = found->second;
    }
    return factory ? factory() : nullptr;
}

bool Deserialization_manager_impl::is_registered(u32 class_id)
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_classes.count(class_id) != 0;
}

} // namespace SERIAL
} // namespace QV
