// Binary encoding of values and objects: abstract writer and reader, the big-endian buffer
// pair, and the registry through which a reader recreates objects by class id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace QV {
namespace SERIAL {

typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;
typedef uint64_t u64;
typedef int8_t i8;
typedef int16_t i16;
typedef int32_t i32;
typedef int64_t i64;

class Serializer;
class Deserializer;

class Serializable {
public:
    virtual ~Serializable() {}
    virtual u32 get_class_id() const = 0;
    virtual const Serializable* serialize(Serializer* serializer) const = 0;
    virtual Serializable* deserialize(Deserializer* deserializer) = 0;
    virtual void dump() const {}
};

class Serializer {
public:
    virtual ~Serializer() {}
    virtual void write(const char* bytes, size_t count) = 0;
    virtual void write(bool value) = 0;
    virtual void write(u8 value) = 0;
    virtual void write(u16 value) = 0;
    virtual void write(u32 value) = 0;
    virtual void write(u64 value) = 0;
    virtual void write(i8 value) = 0;
    virtual void write(i16 value) = 0;
    virtual void write(i32 value) = 0;
    virtual void write(i64 value) = 0;
    virtual void write(float value) = 0;
    virtual void write(double value) = 0;
    // Null is size 0; otherwise size counts the terminating NUL, which is not written.
    virtual void write(const char* text);
    virtual void write(const std::string& text);
    virtual void write_size_t(size_t value);

    // Writes identity, class id and body; a shared object already written is identity only.
    void serialize(const Serializable* object, bool shared);
    void clear_shared_objects() { m_shared.clear(); }

private:
    std::set<u64> m_shared;
};

class Deserialization_manager;

class Deserializer {
public:
    explicit Deserializer(Deserialization_manager* manager) : m_manager(manager) {}
    virtual ~Deserializer() {}
    virtual void read(char* bytes, size_t count) = 0;
    virtual void read(bool* value) = 0;
    virtual void read(u8* value) = 0;
    virtual void read(u16* value) = 0;
    virtual void read(u32* value) = 0;
    virtual void read(u64* value) = 0;
    virtual void read(i8* value) = 0;
    virtual void read(i16* value) = 0;
    virtual void read(i32* value) = 0;
    virtual void read(i64* value) = 0;
    virtual void read(float* value) = 0;
    virtual void read(double* value) = 0;
    // Yields null for size 0, else a new array (freed by the caller with delete[]).
    virtual void read(char** text);
    virtual void read(std::string* text);
    virtual void read_size_t(size_t* value);
    virtual void release(const char* text) { delete[] text; }

    // False once a read ran past the available data; the value read is then zero.
    virtual bool is_valid() const { return true; }
    // Whether count more bytes can still be read; lets text reads refuse absurd sizes
    // before allocating.
    virtual bool can_read(size_t count) const { (void)count; return true; }

    Serializable* deserialize(bool shared);
    void clear_shared_objects() { m_shared.clear(); }
    Deserialization_manager* get_manager() const { return m_manager; }

protected:
    virtual void invalidate() {}

private:
    Deserialization_manager* m_manager;
    std::map<u64, Serializable*> m_shared;
};

class Buffer_serializer : public Serializer {
public:
    Buffer_serializer();
    ~Buffer_serializer() override;
    Buffer_serializer(const Buffer_serializer&) = delete;
    Buffer_serializer& operator=(const Buffer_serializer&) = delete;

    using Serializer::write;
    void write(const char* bytes, size_t count) override;
    void write(bool value) override;
    void write(u8 value) override;
    void write(u16 value) override;
    void write(u32 value) override;
    void write(u64 value) override;
    void write(i8 value) override;
    void write(i16 value) override;
    void write(i32 value) override;
    void write(i64 value) override;
    void write(float value) override;
    void write(double value) override;

    void reset();
    const u8* get_buffer() const { return m_buffer; }
    size_t get_buffer_size() const { return m_size; }
    // The caller owns the returned array; reset() before writing again.
    u8* takeover_buffer();

private:
    void put_big_endian(u64 value, int bytes);
    void reserve(size_t count);

    u8* m_buffer;
    size_t m_capacity;
    size_t m_size;
};

class Buffer_deserializer : public Deserializer {
public:
    explicit Buffer_deserializer(Deserialization_manager* manager);

    using Deserializer::read;
    void read(char* bytes, size_t count) override;
    void read(bool* value) override;
    void read(u8* value) override;
    void read(u16* value) override;
    void read(u32* value) override;
    void read(u64* value) override;
    void read(i8* value) override;
    void read(i16* value) override;
    void read(i32* value) override;
    void read(i64* value) override;
    void read(float* value) override;
    void read(double* value) override;
    bool is_valid() const override { return m_valid; }
    bool can_read(size_t count) const override { return m_valid && count <= m_length - m_position; }

    void reset(const u8* data, size_t length);
    // Reads one object; null unless the whole range was consumed exactly.
    Serializable* deserialize(const u8* data, size_t length);
    // Reads the body of an existing object; false unless the range was consumed exactly.
    bool deserialize(Serializable* object, const u8* data, size_t length);
    size_t get_remaining() const { return m_length - m_position; }

protected:
    void invalidate() override { m_valid = false; }

private:
    bool take(size_t count);
    u64 get_big_endian(int bytes);

    const u8* m_data;
    size_t m_position;
    size_t m_length;
    bool m_valid;
};

typedef Serializable* (*Factory_function)();

template <class T> Serializable* factory() { return new T; }

class Deserialization_manager {
public:
    static Deserialization_manager* create();
    static void release(Deserialization_manager* manager);

    virtual ~Deserialization_manager() {}
    virtual void register_class(u32 class_id, Factory_function factory) = 0;
    virtual Serializable* construct(u32 class_id) = 0;
    virtual bool is_registered(u32 class_id) = 0;
};

class Deserialization_manager_impl : public Deserialization_manager {
public:
    void register_class(u32 class_id, Factory_function factory) override;
    Serializable* construct(u32 class_id) override;
    bool is_registered(u32 class_id) override;

private:
    std::mutex m_lock;
    std::map<u32, Factory_function> m_classes;
};

} // namespace SERIAL
} // namespace QV
