// Binary encoding of values and objects: the abstract writer and reader with their composite
// operations, the big-endian buffer pair, the host-order file pair, compressed blocks, and the
// registry through which a reader recreates objects by class id.
//
// Values follow one another back to back with no tags or padding; only a writer and a reader
// that agree on the sequence of calls make sense of a stream. An object is written as a u64
// identity (0 for null), its u32 class id and its body; an object written as shared is
// written in full once and as its identity alone afterwards. Identities are numbers given in
// order of first appearance (1, 2, ...) per writer, never memory addresses.
//
// Readers take their input as untrusted: it comes from files and from other hosts. Every
// size, count and class id is checked before it is used; the first failure marks the reader
// invalid, keeps a message (get_error()) and logs it, and every later read yields zero
// without touching the input. Callers test is_valid() after reading.
#pragma once

#include "base/cont/array.h"
#include "base/cont/bitvector.h"
#include "base/thread/thread.h"
#include "base/cont/set_intr.h"
#include "db/core/types.h"
#include "qv/math.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <new>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace QV {
namespace CONT {
class Dictionary;
}
namespace DISK {
class File;
}
namespace SERIAL {

typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;
typedef uint64_t u64;
typedef int8_t i8;
typedef int16_t i16;
typedef int32_t i32;
typedef int64_t i64;

// Four floats r, g, b, a.
typedef qv::math::Vector<float, 4> Color;

// The unsigned number of the same width that a scalar is encoded as: bool as 0 or 1 in one
// byte, signed numbers in two's complement, floating-point numbers as their IEEE bits. Each
// writer and reader puts the bytes of that number in its own order.
template <typename T>
struct Stored_bits {
    typedef typename std::make_unsigned<T>::type type;
};
template <>
struct Stored_bits<bool> {
    typedef u8 type;
};
template <>
struct Stored_bits<float> {
    typedef u32 type;
};
template <>
struct Stored_bits<double> {
    typedef u64 type;
};

template <typename T>
typename Stored_bits<T>::type to_stored_bits(T value)
{
    typedef typename Stored_bits<T>::type U;
    if constexpr (std::is_same<T, bool>::value) {
        return value ? 1 : 0;
    } else if constexpr (std::is_floating_point<T>::value) {
        U bits;
        std::memcpy(&bits, &value, sizeof bits);
        return bits;
    } else {
        return static_cast<U>(value);
    }
}

// Any byte other than 0 reads as true.
template <typename T>
T from_stored_bits(typename Stored_bits<T>::type bits)
{
    if constexpr (std::is_same<T, bool>::value) {
        return bits != 0;
    } else if constexpr (std::is_floating_point<T>::value) {
        T value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    } else {
        return static_cast<T>(bits);
    }
}

// The element types whose arrays go through write_array and read_array in one piece.
template <typename T>
struct Is_array_scalar
    : std::integral_constant<bool, std::is_same<T, u8>::value || std::is_same<T, u16>::value ||
                                       std::is_same<T, u32>::value || std::is_same<T, u64>::value ||
                                       std::is_same<T, i8>::value || std::is_same<T, i16>::value ||
                                       std::is_same<T, i32>::value || std::is_same<T, i64>::value ||
                                       std::is_same<T, float>::value ||
                                       std::is_same<T, double>::value> {
};

class Serializer;
class Deserializer;

// The fewest bytes one value of a type takes in a stream. Stored counts are checked against
// the rest of the input at this size per element, so that a count the input cannot back is
// refused before anything is allocated for it.
template <typename T>
struct Least_stored_size {
    static constexpr u64 value = std::is_arithmetic<T>::value ? sizeof(T) : 1;
};
template <>
struct Least_stored_size<bool> {
    static constexpr u64 value = 1;
};
// Texts, vectors, bit vectors and dictionaries start with a size.
template <>
struct Least_stored_size<std::string> {
    static constexpr u64 value = 8;
};
template <>
struct Least_stored_size<char*> {
    static constexpr u64 value = 8;
};
template <>
struct Least_stored_size<CONT::Bitvector> {
    static constexpr u64 value = 16;
};
template <>
struct Least_stored_size<CONT::Dictionary> {
    static constexpr u64 value = 8;
};
template <typename U, typename A>
struct Least_stored_size<std::vector<U, A>> {
    static constexpr u64 value = 8;
};
// Arrays start with a u32 count.
template <typename U, typename A>
struct Least_stored_size<CONT::Array<U, A>> {
    static constexpr u64 value = 4;
};
template <>
struct Least_stored_size<DB::Tag> {
    static constexpr u64 value = 4;
};
template <typename U, size_t N>
struct Least_stored_size<qv::math::Vector<U, N>> {
    static constexpr u64 value = N * Least_stored_size<U>::value;
};
template <typename U, size_t R, size_t C>
struct Least_stored_size<qv::math::Matrix<U, R, C>> {
    static constexpr u64 value = R * C * Least_stored_size<U>::value;
};

class Serializable {
public:
    Serializable() : m_object_key(next_object_key()) {}
    // A copy is another object and gets its own key; assignment keeps the target's.
    Serializable(const Serializable&) : m_object_key(next_object_key()) {}
    Serializable& operator=(const Serializable&) { return *this; }
    virtual ~Serializable() {}
    virtual u32 get_class_id() const = 0;
    // Both return the address just past the object (this + 1); callers use them for effect.
    virtual const Serializable* serialize(Serializer* serializer) const = 0;
    virtual Serializable* deserialize(Deserializer* deserializer) = 0;
    virtual void dump() const {}

    // A number no other object of the process ever has, so that a writer recognises an
    // object it has written as shared by it and not by its address, which a later object
    // may reuse.
    u64 get_object_key() const { return m_object_key; }

private:
    static u64 next_object_key();

    u64 m_object_key;
};

// How the composite dictionary operations reach a dictionary, whose class lives above this
// layer. The dictionary's owner installs one with set_dictionary_access() while its code is
// linked in; without one, writing or reading a dictionary fails with a message.
class Dictionary_access {
public:
    virtual ~Dictionary_access() {}
    virtual size_t count(const CONT::Dictionary& dictionary) const = 0;
    // Calls visit with each key and the value's text, in the dictionary's iteration order.
    virtual void visit(const CONT::Dictionary& dictionary,
                       const std::function<void(const std::string& key,
                                                const std::string& text)>& visit) const = 0;
    virtual void clear(CONT::Dictionary* dictionary) const = 0;
    // Inserts, or replaces the value of an existing key, from the value's text.
    virtual void insert(CONT::Dictionary* dictionary, const std::string& key,
                        const std::string& text) const = 0;
};
void set_dictionary_access(const Dictionary_access* access);
const Dictionary_access* get_dictionary_access();

class Serializer {
public:
    Serializer() = default;
    Serializer(const Serializer&) = delete;
    Serializer& operator=(const Serializer&) = delete;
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
    virtual void write(const DB::Tag& tag);
    virtual void write(const qv::math::Matrix<float, 4, 4>& matrix);
    virtual void write(const qv::math::Matrix<double, 4, 4>& matrix);
    // Null is size 0; otherwise size counts the terminating NUL, which is not written.
    virtual void write(const char* text);
    // As the C string of its text: cut at the first zero byte.
    virtual void write(const std::string& text);
    virtual void write(const Color& color);
    virtual void write(const qv::math::Vector<float, 3>& vector);
    virtual void write(const qv::math::Vector<float, 2>& vector);
    virtual void write(const qv::math::Vector<double, 2>& vector);
    // Size in bits, size of the storage in bytes, then each storage byte.
    virtual void write(const CONT::Bitvector& bits);
    // Entry count, then key and value text of each entry as strings.
    virtual void write(const CONT::Dictionary& dictionary);
    virtual void write_size_t(size_t value);
    // count scalars: the same bytes as writing each by its own operation, which is what
    // these do unless a writer has a faster way.
    virtual void write_array(const u8* values, size_t count);
    virtual void write_array(const u16* values, size_t count);
    virtual void write_array(const u32* values, size_t count);
    virtual void write_array(const u64* values, size_t count);
    virtual void write_array(const i8* values, size_t count);
    virtual void write_array(const i16* values, size_t count);
    virtual void write_array(const i32* values, size_t count);
    virtual void write_array(const i64* values, size_t count);
    virtual void write_array(const float* values, size_t count);
    virtual void write_array(const double* values, size_t count);
    // Hooks to defer an object or a block of data under a number.
    virtual void enqueue(const Serializable* object, u32 number) = 0;
    virtual void enqueue(void* data, void (*callback)(void*, Serializer*), u32 number) = 0;

    // u32 element count, then each element by its own operation.
    template <typename T, typename A>
    void write(const CONT::Array<T, A>& array)
    {
        write(static_cast<u32>(array.size()));
        if constexpr (Is_array_scalar<T>::value) {
            write_array(array.data(), static_cast<size_t>(array.size()));
            return;
        }
        for (uint64_t i = 0; i < array.size(); ++i)
            write(array[i]);
    }

    // Identity, class id and body; a shared object already written is its identity alone.
    // A shared object is remembered by its object key until reset or clear_shared_objects().
    void serialize(const Serializable* object, bool shared);
    // Forgets the shared objects written so far and restarts the identities at 1.
    void clear_shared_objects();

private:
    // Object key of each shared object written so far, and the identity it was given.
    std::unordered_map<u64, u64> m_shared;
    u64 m_next_identity = 1;
};

class Deserialization_manager;

class Deserializer {
public:
    // Objects may nest inside object bodies at most this deep.
    static const unsigned int MAX_NESTING = 1000;

    explicit Deserializer(Deserialization_manager* manager) : m_manager(manager) {}
    Deserializer(const Deserializer&) = delete;
    Deserializer& operator=(const Deserializer&) = delete;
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
    virtual void read(DB::Tag* tag);
    virtual void read(qv::math::Matrix<float, 4, 4>* matrix);
    virtual void read(qv::math::Matrix<double, 4, 4>* matrix);
    // Null for size 0, else a new array of size bytes ending in zero; give it back through
    // release().
    virtual void read(char** text);
    virtual void read(std::string* text);
    virtual void read(Color* color);
    virtual void read(qv::math::Vector<float, 3>* vector);
    virtual void read(qv::math::Vector<float, 2>* vector);
    virtual void read(qv::math::Vector<double, 2>* vector);
    virtual void read(CONT::Bitvector* bits);
    virtual void read(CONT::Dictionary* dictionary);
    virtual void read_size_t(size_t* value);
    // count scalars, each as its own operation reads it; after a failure the rest are zero.
    // Readers that can check the whole array at once override these.
    virtual void read_array(u8* values, size_t count);
    virtual void read_array(u16* values, size_t count);
    virtual void read_array(u32* values, size_t count);
    virtual void read_array(u64* values, size_t count);
    virtual void read_array(i8* values, size_t count);
    virtual void read_array(i16* values, size_t count);
    virtual void read_array(i32* values, size_t count);
    virtual void read_array(i64* values, size_t count);
    virtual void read_array(float* values, size_t count);
    virtual void read_array(double* values, size_t count);
    virtual void release(const char* text) { delete[] text; }
    virtual void enqueue(Serializable* object, u32 number) = 0;
    virtual void enqueue(void* data, void (*callback)(void*, Deserializer*), u32 number) = 0;

    // Sets the count to the stored count (zero-filled), then reads each element. A failed
    // read leaves the array empty.
    template <typename T, typename A>
    void read(CONT::Array<T, A>* array)
    {
        u32 count = 0;
        read(&count);
        if (!check_count(count, Least_stored_size<T>::value, "array")) {
            array->clear();
            return;
        }
        try {
            array->resize(count, T());
            if constexpr (Is_array_scalar<T>::value) {
                read_array(array->data(), count);
            } else {
                for (u32 i = 0; i < count && is_valid(); ++i)
                    read(&(*array)[i]);
            }
        } catch (const std::bad_alloc&) {
            fail("array of %u elements does not fit in memory", count);
        }
        if (!is_valid())
            array->clear();
    }

    // Reads one object: null for identity 0, for a failed read or for an unknown class id.
    Serializable* deserialize(bool shared);
    // Reads the body of an existing object; an allocation failure inside it fails the reader
    // instead of escaping.
    void read_body(Serializable* object);
    // The same for a class that reads and writes itself like a Serializable without being
    // one: a class made in millions (syntax-tree nodes) saves the base's table pointer and key.
    template <typename T>
    typename std::enable_if<!std::is_convertible<T*, Serializable*>::value>::type
    read_body(T* object)
    {
        try {
            object->deserialize(this);
        } catch (const std::bad_alloc&) {
            fail("object of class 0x%08x does not fit in memory", object->get_class_id());
        }
    }
    void clear_shared_objects();
    Deserialization_manager* get_manager() const { return m_manager; }

    // False once a read failed; later reads yield zero.
    virtual bool is_valid() const { return m_valid; }
    void set_valid(bool valid);
    // Whether count more bytes can still be read: lets a reader refuse a size before
    // allocating for it.
    virtual bool can_read(size_t count) const
    {
        (void)count;
        return m_valid;
    }
    // The first failure's message; empty while valid.
    const std::string& get_error() const { return m_error; }

    // Marks the reader invalid and, for the first failure, keeps and logs the message.
    void fail(const char* format, ...)
#if defined(__GNUC__) || defined(__clang__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;
    // Checks a stored count whose elements take at least min_bytes each in the stream;
    // fails (naming what) when the rest of the input cannot hold them.
    bool check_count(u64 count, u64 min_bytes, const char* what);

protected:
    // Reads the size of a C string or string; false for size 0 (nothing follows) and when
    // the text cannot fit in the rest of the input.
    bool read_text_size(size_t* size);
    virtual void invalidate() { m_valid = false; }
    // Where the reader is, for messages ("offset 12", "file x.qvb at offset 12").
    virtual std::string describe_position() const { return std::string(); }

private:
    Serializable* find_shared(u64 identity) const;
    void remember_shared(u64 identity, Serializable* object);

    Deserialization_manager* m_manager;
    // Shared objects read so far by identity. A writer numbers objects 1, 2, 3, ... as it
    // writes them, so identities index a vector (slot identity - 1, null while unknown). The
    // vector grows only within twice the objects read so far, so input cannot make it large;
    // identities beyond that, which no writer gives, are kept in the map.
    std::vector<Serializable*> m_shared;
    std::map<u64, Serializable*> m_sparse_shared;
    u64 m_objects_read = 0;
    bool m_valid = true;
    unsigned int m_depth = 0;
    std::string m_error;
};

// The standard vector of any element type: size = element count, then each element.
template <typename T>
void write(Serializer* serializer, const std::vector<T>& values)
{
    serializer->write_size_t(values.size());
    for (const T& v : values)
        serializer->write(v);
}

// A failed read leaves the vector empty.
template <typename T>
void read(Deserializer* deserializer, std::vector<T>* values)
{
    size_t count = 0;
    deserializer->read_size_t(&count);
    values->clear();
    if (!deserializer->check_count(count, Least_stored_size<T>::value, "vector"))
        return;
    try {
        values->resize(count);
        for (size_t i = 0; i < count && deserializer->is_valid(); ++i) {
            T value{};
            deserializer->read(&value);
            (*values)[i] = value;
        }
    } catch (const std::bad_alloc&) {
        deserializer->fail("vector of %zu elements does not fit in memory", count);
    }
    if (!deserializer->is_valid())
        std::vector<T>().swap(*values);
}

// Vectors of scalars: the same bytes as above, handed over as one array.
namespace detail {
template <typename T>
void write_scalars(Serializer* serializer, const std::vector<T>& values)
{
    serializer->write_size_t(values.size());
    serializer->write_array(values.data(), values.size());
}

template <typename T>
void read_scalars(Deserializer* deserializer, std::vector<T>* values)
{
    size_t count = 0;
    deserializer->read_size_t(&count);
    if (!deserializer->check_count(count, Least_stored_size<T>::value, "vector")) {
        values->clear();
        return;
    }
    try {
        // Elements the vector holds already are overwritten, not zeroed first: a vector read
        // again at its length has its memory written once.
        values->resize(count);
        deserializer->read_array(values->data(), count);
    } catch (const std::bad_alloc&) {
        deserializer->fail("vector of %zu elements does not fit in memory", count);
    }
    if (!deserializer->is_valid())
        std::vector<T>().swap(*values);
}
} // namespace detail

#define QV_SERIAL_SCALAR_VECTOR(T)                                                      \
    inline void write(Serializer* serializer, const std::vector<T>& values)             \
    {                                                                                   \
        detail::write_scalars(serializer, values);                                      \
    }                                                                                   \
    inline void read(Deserializer* deserializer, std::vector<T>* values)                \
    {                                                                                   \
        detail::read_scalars(deserializer, values);                                     \
    }
QV_SERIAL_SCALAR_VECTOR(u8)
QV_SERIAL_SCALAR_VECTOR(u16)
QV_SERIAL_SCALAR_VECTOR(u32)
QV_SERIAL_SCALAR_VECTOR(u64)
QV_SERIAL_SCALAR_VECTOR(i8)
QV_SERIAL_SCALAR_VECTOR(i16)
QV_SERIAL_SCALAR_VECTOR(i32)
QV_SERIAL_SCALAR_VECTOR(i64)
QV_SERIAL_SCALAR_VECTOR(float)
QV_SERIAL_SCALAR_VECTOR(double)
#undef QV_SERIAL_SCALAR_VECTOR

// The scalar operations of a writer whose every scalar goes one way: each write hands its
// value to Impl::put_scalar(T), a member template of the writer, for bool and each number
// type. The writer names this class a friend and instantiates it (`template class
// Scalar_serializer<Impl>;`) in the source file that defines put_scalar; its header declares
// the instantiation extern. A write stays one virtual call with its body formed inline.
template <class Impl>
class Scalar_serializer : public Serializer {
public:
    using Serializer::write;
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
};

// The same, and arrays of scalars go in one piece through Impl::put_array(const T*, size_t).
template <class Impl>
class Scalar_array_serializer : public Scalar_serializer<Impl> {
public:
    void write_array(const u8* values, size_t count) override;
    void write_array(const u16* values, size_t count) override;
    void write_array(const u32* values, size_t count) override;
    void write_array(const u64* values, size_t count) override;
    void write_array(const i8* values, size_t count) override;
    void write_array(const i16* values, size_t count) override;
    void write_array(const i32* values, size_t count) override;
    void write_array(const i64* values, size_t count) override;
    void write_array(const float* values, size_t count) override;
    void write_array(const double* values, size_t count) override;
};

// The reading side: each scalar read goes to Impl::get_scalar(T*), and with
// Scalar_array_deserializer each array to Impl::get_array(T*, size_t); made and instantiated
// as the writers are.
template <class Impl>
class Scalar_deserializer : public Deserializer {
public:
    using Deserializer::Deserializer;
    using Deserializer::read;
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
};

template <class Impl>
class Scalar_array_deserializer : public Scalar_deserializer<Impl> {
public:
    using Scalar_deserializer<Impl>::Scalar_deserializer;
    void read_array(u8* values, size_t count) override;
    void read_array(u16* values, size_t count) override;
    void read_array(u32* values, size_t count) override;
    void read_array(u64* values, size_t count) override;
    void read_array(i8* values, size_t count) override;
    void read_array(i16* values, size_t count) override;
    void read_array(i32* values, size_t count) override;
    void read_array(i64* values, size_t count) override;
    void read_array(float* values, size_t count) override;
    void read_array(double* values, size_t count) override;
};

// Out of the class bodies, so that a writer's extern instantiation keeps every other source
// file from instantiating them.
#define QV_SERIAL_SCALAR_OPERATIONS(T)                                                       \
    template <class Impl>                                                                   \
    void Scalar_serializer<Impl>::write(T value)                                            \
    {                                                                                       \
        static_cast<Impl*>(this)->put_scalar(value);                                        \
    }                                                                                       \
    template <class Impl>                                                                   \
    void Scalar_deserializer<Impl>::read(T* value)                                          \
    {                                                                                       \
        static_cast<Impl*>(this)->get_scalar(value);                                        \
    }
#define QV_SERIAL_ARRAY_OPERATIONS(T)                                                        \
    template <class Impl>                                                                   \
    void Scalar_array_serializer<Impl>::write_array(const T* values, size_t count)          \
    {                                                                                       \
        static_cast<Impl*>(this)->put_array(values, count);                                 \
    }                                                                                       \
    template <class Impl>                                                                   \
    void Scalar_array_deserializer<Impl>::read_array(T* values, size_t count)               \
    {                                                                                       \
        static_cast<Impl*>(this)->get_array(values, count);                                 \
    }
QV_SERIAL_SCALAR_OPERATIONS(bool)
QV_SERIAL_SCALAR_OPERATIONS(u8)
QV_SERIAL_SCALAR_OPERATIONS(u16)
QV_SERIAL_SCALAR_OPERATIONS(u32)
QV_SERIAL_SCALAR_OPERATIONS(u64)
QV_SERIAL_SCALAR_OPERATIONS(i8)
QV_SERIAL_SCALAR_OPERATIONS(i16)
QV_SERIAL_SCALAR_OPERATIONS(i32)
QV_SERIAL_SCALAR_OPERATIONS(i64)
QV_SERIAL_SCALAR_OPERATIONS(float)
QV_SERIAL_SCALAR_OPERATIONS(double)
QV_SERIAL_ARRAY_OPERATIONS(u8)
QV_SERIAL_ARRAY_OPERATIONS(u16)
QV_SERIAL_ARRAY_OPERATIONS(u32)
QV_SERIAL_ARRAY_OPERATIONS(u64)
QV_SERIAL_ARRAY_OPERATIONS(i8)
QV_SERIAL_ARRAY_OPERATIONS(i16)
QV_SERIAL_ARRAY_OPERATIONS(i32)
QV_SERIAL_ARRAY_OPERATIONS(i64)
QV_SERIAL_ARRAY_OPERATIONS(float)
QV_SERIAL_ARRAY_OPERATIONS(double)
#undef QV_SERIAL_ARRAY_OPERATIONS
#undef QV_SERIAL_SCALAR_OPERATIONS

class Buffer_serializer;
class Buffer_deserializer;
class File_serializer;
class File_deserializer;
extern template class Scalar_serializer<Buffer_serializer>;
extern template class Scalar_array_serializer<Buffer_serializer>;
extern template class Scalar_deserializer<Buffer_deserializer>;
extern template class Scalar_array_deserializer<Buffer_deserializer>;
extern template class Scalar_serializer<File_serializer>;
extern template class Scalar_array_serializer<File_serializer>;
extern template class Scalar_deserializer<File_deserializer>;
extern template class Scalar_array_deserializer<File_deserializer>;

class Buffer_serializer : public Scalar_array_serializer<Buffer_serializer> {
public:
    Buffer_serializer();
    ~Buffer_serializer() override;

    using Scalar_array_serializer::write;
    void write(const char* bytes, size_t count) override;
    void enqueue(const Serializable*, u32) override {}
    void enqueue(void*, void (*)(void*, Serializer*), u32) override {}

    // Nothing written, no shared objects remembered; the buffer is a fresh 1024-byte one
    // unless the one it has is small enough to be written again.
    void reset();
    const u8* get_buffer() const { return m_buffer; }
    size_t get_buffer_size() const { return m_size; }
    // The caller owns the returned array (delete[]); reset() before writing again.
    u8* takeover_buffer();

private:
    friend class Scalar_serializer<Buffer_serializer>;
    friend class Scalar_array_serializer<Buffer_serializer>;

    template <typename T>
    void put_scalar(T value);
    template <typename U>
    void put_big_endian(U value);
    template <typename T>
    void put_array(const T* values, size_t count);
    void reserve(size_t count);
    void grow(size_t count);

    u8* m_buffer;
    size_t m_capacity;
    size_t m_size;
};

class Buffer_deserializer : public Scalar_array_deserializer<Buffer_deserializer> {
public:
    explicit Buffer_deserializer(Deserialization_manager* manager);

    using Scalar_array_deserializer::read;
    void read(char* bytes, size_t count) override;
    void enqueue(Serializable*, u32) override {}
    void enqueue(void*, void (*)(void*, Deserializer*), u32) override {}
    bool can_read(size_t count) const override
    {
        return is_valid() && count <= m_length - m_position;
    }

    // Points the reader at a range it borrows, makes it valid and forgets shared objects.
    void reset(const u8* data, size_t length);
    // Reads one object; null (the object deleted) unless the whole range was consumed
    // exactly. The shared objects are forgotten afterwards.
    Serializable* deserialize(const u8* data, size_t length);
    // Reads the body of an existing object; false unless the range was consumed exactly.
    bool deserialize(Serializable* object, const u8* data, size_t length);
    template <typename T>
    typename std::enable_if<!std::is_convertible<T*, Serializable*>::value, bool>::type
    deserialize(T* object, const u8* data, size_t length)
    {
        return deserialize_body(object, data, length);
    }
    using Deserializer::deserialize;
    size_t get_remaining() const { return m_length - m_position; }
    size_t get_position() const { return m_position; }

protected:
    std::string describe_position() const override;

private:
    friend class Scalar_deserializer<Buffer_deserializer>;
    friend class Scalar_array_deserializer<Buffer_deserializer>;

    template <typename T>
    void get_scalar(T* value);
    bool take(size_t count);
    template <typename U>
    U get_big_endian();
    template <typename T>
    void get_array(T* values, size_t count);
    bool require_all_consumed();
    // The body of either kind of object, the range consumed exactly.
    template <typename T>
    bool deserialize_body(T* object, const u8* data, size_t length)
    {
        reset(data, length);
        if (object)
            read_body(object);
        const bool exact = require_all_consumed();
        clear_shared_objects();
        return exact;
    }

    const u8* m_data;
    size_t m_position;
    size_t m_length;
};

class File_serializer : public Scalar_array_serializer<File_serializer> {
public:
    File_serializer() = default;

    using Scalar_array_serializer::write;
    void write(const char* bytes, size_t count) override;
    void enqueue(const Serializable*, u32) override {}
    void enqueue(void*, void (*)(void*, Serializer*), u32) override {}

    // Borrows the file; valid when it is open and not at its end.
    void set_output_file(DISK::File* file);
    DISK::File* peek_output_file() const { return m_file; }
    // False once a write transferred fewer bytes than asked; later writes are still tried.
    bool is_valid() const { return m_valid; }
    void set_valid(bool valid) { m_valid = valid; }

private:
    friend class Scalar_serializer<File_serializer>;
    friend class Scalar_array_serializer<File_serializer>;

    template <typename T>
    void put_scalar(T value);
    template <typename T>
    void put_array(const T* values, size_t count);
    void put(const void* bytes, size_t count);

    DISK::File* m_file = nullptr;
    bool m_valid = false;
};

class File_deserializer : public Scalar_array_deserializer<File_deserializer> {
public:
    // A file whose size cannot be found allows sizes up to this many bytes.
    static const size_t UNKNOWN_SIZE_LIMIT = 16u << 20;

    explicit File_deserializer(Deserialization_manager* manager);

    using Scalar_array_deserializer::read;
    void read(char* bytes, size_t count) override;
    void enqueue(Serializable*, u32) override {}
    void enqueue(void*, void (*)(void*, Deserializer*), u32) override {}
    bool can_read(size_t count) const override;

    // Borrows the file; valid when it is open and not at its end.
    void set_input_file(DISK::File* file);
    // One object from the file; null with the reader invalid when the file is not usable.
    Serializable* deserialize_file();
    DISK::File* peek_input_file() const { return m_file; }

protected:
    std::string describe_position() const override;

private:
    friend class Scalar_deserializer<File_deserializer>;
    friend class Scalar_array_deserializer<File_deserializer>;

    template <typename T>
    void get_scalar(T* value);
    void get(void* bytes, size_t count);
    template <typename T>
    void get_array(T* values, size_t count);

    DISK::File* m_file = nullptr;
    // Bytes of the file, or -1 when unknown.
    int64_t m_file_size = -1;
};

// ---------------------------------------------------------------------------------------------
// Registry of classes

typedef Serializable* (*Factory_function)();

template <class T>
Serializable* factory()
{
    return new T;
}

class IDeserialization_factory {
public:
    virtual ~IDeserialization_factory() {}
    virtual Serializable* create(u32 class_id) = 0;
};

class Deserialization_manager {
public:
    static Deserialization_manager* create();
    // Null is ignored.
    static void release(Deserialization_manager* manager);

    virtual ~Deserialization_manager() {}
    // A class id registered before keeps its first factory.
    virtual void register_class(u32 class_id, Factory_function factory) = 0;
    // The factory object stays owned by the caller.
    virtual void register_class(u32 class_id, IDeserialization_factory* factory) = 0;
    // A new object of the class, or null when nobody registered it.
    virtual Serializable* construct(u32 class_id) = 0;
    virtual bool is_registered(u32 class_id) = 0;
};

// One registered class.
struct Deserialization_class {
    u32 m_class_id = 0;
    Factory_function m_function = nullptr;
    IDeserialization_factory* m_factory = nullptr;
    CONT::Set_link<Deserialization_class> m_link;

    static int compare(const Deserialization_class* a, const Deserialization_class* b)
    {
        return a->m_class_id < b->m_class_id ? -1 : (a->m_class_id > b->m_class_id ? 1 : 0);
    }
};

class Deserialization_manager_impl : public Deserialization_manager {
public:
    Deserialization_manager_impl() = default;
    ~Deserialization_manager_impl() override;

    void register_class(u32 class_id, Factory_function factory) override;
    void register_class(u32 class_id, IDeserialization_factory* factory) override;
    Serializable* construct(u32 class_id) override;
    bool is_registered(u32 class_id) override;
    u32 get_class_count();

private:
    Deserialization_class* find(u32 class_id);
    void insert(Deserialization_class* entry);

    typedef CONT::Set_intr<Deserialization_class, &Deserialization_class::compare,
                           &Deserialization_class::m_link>
        Class_set;
    Class_set m_classes;
    u32 m_count = 0;
    THREAD::Lock m_lock;
};

// ---------------------------------------------------------------------------------------------
// Compressed blocks of trivially copyable elements: element count (size), compressed length
// (size) and the zlib bytes. The elements travel as raw memory in host order, whatever the
// form of the surrounding stream.

namespace detail {
bool compress_block(Serializer* serializer, const void* data, size_t count, size_t element_size,
                    std::vector<u8>* scratch, int level);
// Reads a block into storage that resize(count) grows to `count` elements, keeping what it
// held, and that is asked only for room the stream really fills: a stored count sizes nothing
// by itself. False on any failure, including a block that inflates to fewer or more bytes than
// its element count promises and storage that does not fit in memory.
bool decompress_block(Deserializer* deserializer, const std::function<void*(size_t)>& resize,
                      size_t element_size, std::vector<u8>* scratch);
} // namespace detail

template <typename T>
bool compress_and_serialize(Serializer* serializer, const std::vector<T>& data,
                            std::vector<u8>& scratch, int level)
{
    static_assert(std::is_trivially_copy_constructible<T>::value &&
                      std::is_trivially_destructible<T>::value,
                  "elements travel as raw memory");
    return detail::compress_block(serializer, data.data(), data.size(), sizeof(T), &scratch,
                                  level);
}

template <typename T>
bool deserialize_and_decompress(Deserializer* deserializer, std::vector<T>& data,
                                std::vector<u8>& scratch)
{
    static_assert(std::is_trivially_copy_constructible<T>::value &&
                      std::is_trivially_destructible<T>::value,
                  "elements travel as raw memory");
    data.clear();
    const bool ok = detail::decompress_block(
        deserializer,
        [&data](size_t count) -> void* {
            data.resize(count);
            return data.data();
        },
        sizeof(T), &scratch);
    if (!ok)
        data.clear();
    return ok;
}

} // namespace SERIAL
} // namespace QV
