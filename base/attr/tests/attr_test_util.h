// Byte helpers shared by the attribute tests.
#pragma once

#include "base/attr/attribute.h"
#include "base/attr/attribute_set.h"
#include "base/serial/serial.h"

#include <cstring>
#include <memory>
#include <vector>

namespace attr_test {

typedef std::vector<QV::SERIAL::u8> Bytes;

inline Bytes body_of(const QV::SERIAL::Serializable& object)
{
    QV::SERIAL::Buffer_serializer writer;
    object.serialize(&writer);
    return Bytes(writer.get_buffer(), writer.get_buffer() + writer.get_buffer_size());
}

inline Bytes object_bytes(const QV::SERIAL::Serializable* object)
{
    QV::SERIAL::Buffer_serializer writer;
    writer.serialize(object, false);
    return Bytes(writer.get_buffer(), writer.get_buffer() + writer.get_buffer_size());
}

// Appends value big-endian in width bytes.
inline void put(Bytes& out, unsigned long long value, int width)
{
    for (int i = width - 1; i >= 0; --i)
        out.push_back(static_cast<QV::SERIAL::u8>(value >> (8 * i)));
}

inline void put_float(Bytes& out, float value)
{
    QV::SERIAL::u32 bits;
    memcpy(&bits, &value, 4);
    put(out, bits, 4);
}

// A type body of one node without siblings or children.
inline void put_type(Bytes& out, QV::SERIAL::u8 code, QV::SERIAL::u32 array_size)
{
    put(out, 1, 8); // the empty name
    out.push_back(code);
    out.push_back(0);
    out.push_back(0);
    put(out, array_size, 4);
    out.push_back(0);
    out.push_back(0);
}

// A manager with the attribute classes registered.
class Manager {
public:
    Manager() : m_manager(QV::SERIAL::Deserialization_manager::create())
    {
        m_manager->register_class(QV::ATTR::Attribute_set::CLASS_ID, &QV::ATTR::Attribute_set::factory);
        m_manager->register_class(QV::ATTR::Attribute::CLASS_ID, &QV::ATTR::Attribute::factory);
        m_manager->register_class(QV::ATTR::Type::CLASS_ID, &QV::ATTR::Type::factory);
    }
    ~Manager() { QV::SERIAL::Deserialization_manager::release(m_manager); }
    QV::SERIAL::Deserialization_manager* get() const { return m_manager; }

private:
    QV::SERIAL::Deserialization_manager* m_manager;
};

// Reads the body of a fresh T from bytes; null unless the bytes were consumed exactly.
template <typename T>
std::unique_ptr<T> read_body(const Bytes& bytes, std::string* error = nullptr)
{
    Manager manager;
    QV::SERIAL::Buffer_deserializer reader(manager.get());
    std::unique_ptr<T> object(new T);
    bool ok = reader.deserialize(object.get(), bytes.data(), bytes.size());
    if (error)
        *error = reader.get_error();
    if (!ok)
        return nullptr;
    return object;
}

} // namespace attr_test
