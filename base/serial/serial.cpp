/*
 * Turns values and object graphs into a byte stream and back, over a memory buffer or an open
 * file. The base writer and reader break composite values into scalars, sizes and raw bytes, and
 * the buffer and file classes move those: big-endian in a buffer, host order in a file. An object
 * is stored as identity, class id and body; the reader asks a registry to construct the class and
 * then lets the object read its own body. The first failure makes a reader invalid until it is set
 * up again, so callers can read a whole sequence and check once. The shared-object tables of
 * writer and reader must be cleared at matching points of the stream.
 */
#include "base/serial/serial.h"

#include "base/disk/file.h"
#include "base/log/invariant.h"
#include "base/log/log.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

namespace QV {
namespace SERIAL {

namespace {

// Null until set_dictionary_access() is called. Only the pointer is kept, so the object behind it
// must outlive every dictionary read and write.
std::atomic<const Dictionary_access*> g_dictionary_access{nullptr};

// Message numbers of the reader failures.
enum Message {
    MSG_READ_FAILED = 1,
    MSG_NO_DICTIONARY = 2
};

// The text goes through "%s" because it can hold a file path, whose percent signs would otherwise
// be taken as format directives.
void log_error(int number, const char* text)
{
    if (LOG::mod_log)
        LOG::mod_log->error(SYSTEM::M_DATA, LOG::ILogger::IO, number, "%s", text);
}

// Unsigned type of the same size, in which a value's bytes are reordered.
template <size_t Size>
struct Bits;
template <>
struct Bits<1> {
    typedef u8 type;
};
template <>
struct Bits<2> {
    typedef u16 type;
};
template <>
struct Bits<4> {
    typedef u32 type;
};
template <>
struct Bits<8> {
    typedef u64 type;
};

// A single byte has no order; this overload lets the templates below accept one-byte types as
// well.
inline u8 swap_bytes(u8 value) { return value; }
inline u16 swap_bytes(u16 value) { return __builtin_bswap16(value); }
inline u32 swap_bytes(u32 value) { return __builtin_bswap32(value); }
inline u64 swap_bytes(u64 value) { return __builtin_bswap64(value); }

// Host order to big-endian and back: the same operation.
template <typename U>
inline U big_endian(U value)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return value;
#else
    return swap_bytes(value);
#endif
}

// Copies count values between memory and big-endian bytes, in either direction.
template <typename T>
inline void copy_big_endian_loop(void* to, const void* from, size_t count)
{
    // The value is held as an unsigned integer while its bytes are reordered, so a swapped pattern
    // never exists as a float or double, where loading it could alter it.
    typedef typename Bits<sizeof(T)>::type U;
    u8* out = static_cast<u8*>(to);
    const u8* in = static_cast<const u8*>(from);
    for (size_t i = 0; i < count; ++i) {
        U bits;
        // Copied with memcpy because a stream position need not be aligned for U: a u32 written
        // after one u8 starts at offset 1.
        memcpy(&bits, in + i * sizeof(U), sizeof(U));
        bits = big_endian(bits);
        memcpy(out + i * sizeof(U), &bits, sizeof(U));
    }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The same loop where the processor reorders 32 bytes in one instruction; the baseline
// instruction set needs eight for 16.
template <typename T>
__attribute__((target("avx2"))) void copy_big_endian_avx2(void* to, const void* from,
                                                          size_t count)
{
    // Must be reached only after has_avx2() returned true; on another processor the instructions
    // generated here would be illegal.
    copy_big_endian_loop<T>(to, from, count);
}

bool has_avx2()
{
    // Needed when the first array is copied during static initialization, before the runtime has
    // filled in its processor data. Repeating the call does no harm.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
#endif

// Chooses the fastest copy for the element size and the processor. All paths give the same bytes,
// so streams do not depend on the machine that wrote them. The two ranges must not overlap.
template <typename T>
void copy_big_endian(void* to, const void* from, size_t count)
{
    if (sizeof(T) == 1) {
        memcpy(to, from, count);
        return;
    }
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    // Asked once per element type and then remembered; the initialization of a local static is
    // thread-safe.
    static const bool avx2 = has_avx2();
    if (avx2) {
        copy_big_endian_avx2<T>(to, from, count);
        return;
    }
#endif
    copy_big_endian_loop<T>(to, from, count);
}

} // namespace

void set_dictionary_access(const Dictionary_access* access)
{
    // Passing null takes the dictionary support away again: from then on dictionary writes log an
    // error and dictionary reads fail.
    g_dictionary_access.store(access);
}

const Dictionary_access* get_dictionary_access()
{
    return g_dictionary_access.load();
}

// ---------------------------------------------------------------------------------------------
// Composite writes

void Serializer::write(const DB::Tag& tag)
{
    write(static_cast<u32>(tag.m_tag));
}

void Serializer::write(const qv::math::Matrix<float, 4, 4>& matrix)
{
    for (size_t i = 0; i < 16; ++i)
        write(matrix[i]);
}

void Serializer::write(const qv::math::Matrix<double, 4, 4>& matrix)
{
    for (size_t i = 0; i < 16; ++i)
        write(matrix[i]);
}

// Stores the length plus one, so that null and empty text stay distinct: null is size 0, "" is
// size 1 with no bytes, and "ab" is size 3 followed by two bytes. The terminator is counted but
// not stored; the reader adds it.
void Serializer::write(const char* text)
{
    if (!text) {
        write_size_t(0);
        return;
    }
    const size_t length = strlen(text);
    write_size_t(length + 1);
    write(text, length);
}

void Serializer::write(const std::string& text)
{
    // Uses the C string's format, so text written in one form can be read in the other. An empty
    // string is stored as size 1, not as null.
    write(text.c_str());
}

void Serializer::write(const Color& color)
{
    write(color.x);
    write(color.y);
    write(color.z);
    write(color.w);
}

void Serializer::write(const qv::math::Vector<float, 3>& vector)
{
    write(vector.x);
    write(vector.y);
    write(vector.z);
}

void Serializer::write(const qv::math::Vector<float, 2>& vector)
{
    write(vector.x);
    write(vector.y);
}

void Serializer::write(const qv::math::Vector<double, 2>& vector)
{
    write(vector.x);
    write(vector.y);
}

void Serializer::write(const CONT::Bitvector& bits)
{
    write_size_t(bits.size());
    // The capacity is the number of bytes that follow. It may exceed what the bits need, which is
    // why it is stored beside the bit count instead of being derived from it.
    write_size_t(bits.get_capacity());
    const u8* bytes = bits.get_bytes();
    for (uint64_t i = 0; i < bits.get_capacity(); ++i)
        write(static_cast<u8>(bytes[i]));
}

void Serializer::write(const CONT::Dictionary& dictionary)
{
    const Dictionary_access* access = get_dictionary_access();
    if (!access) {
        // Writing nothing keeps the stream's sequence broken in a way the reader detects
        // rather than a silently empty dictionary.
        log_error(MSG_NO_DICTIONARY, "Serializer: no dictionary support is linked in");
        return;
    }
    // The reader fetches exactly this many key and text pairs, so visit() has to deliver as many
    // entries as count() announced.
    write_size_t(access->count(dictionary));
    access->visit(dictionary, [this](const std::string& key, const std::string& text) {
        write(key);
        write(text);
    });
}

void Serializer::write_size_t(size_t value)
{
    // Sizes take eight bytes in the stream whatever the width of size_t, so the layout is the same
    // for 32-bit and 64-bit programs.
    write(static_cast<u64>(value));
}

// The element types that get an array function here. A type added to this list also needs a
// matching scalar write() and read().
#define QV_SERIAL_EACH_SCALAR(X) \
    X(u8) X(u16) X(u32) X(u64) X(i8) X(i16) X(i32) X(i64) X(float) X(double)

#define QV_SERIAL_WRITE_EACH(T)                                       \
    void Serializer::write_array(const T* values, size_t count)      \
    {                                                                 \
        for (size_t i = 0; i < count; ++i)                            \
            write(values[i]);                                         \
    }
// Writes element by element through write(), which fixes the stream layout that the faster array
// paths of the derived classes have to reproduce.
QV_SERIAL_EACH_SCALAR(QV_SERIAL_WRITE_EACH)
#undef QV_SERIAL_WRITE_EACH

u64 Serializable::next_object_key()
{
    // Threads that make elements at once would all write one counter's line; each takes keys
    // from a block of its own instead. Keys need only differ, not follow the order of making.
    constexpr u64 BLOCK = 1024;
    // Starts at 1, so key 0 is never handed out. The first thread to ask gets keys 1 to 1024, the
    // next block begins at 1025.
    static std::atomic<u64> next_block(1);
    // Both start at 0 and are therefore equal, which makes a thread's first call fetch a block.
    thread_local u64 next = 0, end = 0;
    if (next == end) {
        // Relaxed order is enough: the addition is atomic, so no two threads get the same block,
        // and no other data is published through the counter.
        next = next_block.fetch_add(BLOCK, std::memory_order_relaxed);
        end = next + BLOCK;
    }
    return next++;
}

// Writes 0 for null, the identity alone for a shared object already in this stream, and identity,
// class id and body otherwise. If A holds two shared references to B, the stream has A as 1, B as
// 2 with its body, and then a bare 2. The reader has to use the same shared flag at the same
// place, or it would expect a class id where none was written.
void Serializer::serialize(const Serializable* object, bool shared)
{
    if (!object) {
        write(static_cast<u64>(0));
        return;
    }
    const u32 class_id = object->get_class_id();
    if (shared) {
        auto found = m_shared.find(object->get_object_key());
        if (found != m_shared.end()) {
            write(found->second);
            return;
        }
    }
    // Unshared objects use up a number too, so an identity in the stream never stands for two
    // objects.
    const u64 identity = m_next_identity++;
    // Entered before the body is written: if the body leads back to this object, the inner call
    // finds it and writes only the identity instead of recursing without end.
    if (shared)
        m_shared[object->get_object_key()] = identity;
    write(identity);
    write(class_id);
    object->serialize(this);
}

void Serializer::clear_shared_objects()
{
    m_shared.clear();
    // Numbering restarts at 1, so the reader must drop its own table at the same point; otherwise
    // a new object's identity would resolve to an old object.
    m_next_identity = 1;
}

// ---------------------------------------------------------------------------------------------
// Composite reads

void Deserializer::set_valid(bool valid)
{
    // Making the reader valid again also forgets the old message; making it invalid leaves the
    // message in place.
    m_valid = valid;
    if (valid)
        m_error.clear();
}

void Deserializer::fail(const char* format, ...)
{
    // Only the first failure is formatted and logged. Later ones mostly follow from it and would
    // hide where the data went wrong.
    const bool first = m_valid;
    invalidate();
    if (!first)
        return;
    // Longer messages are cut to fit by vsnprintf, which still terminates them.
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    m_error = text;
    // Asked at the moment of failure, while the stream still stands where the read went wrong.
    const std::string where = describe_position();
    if (!where.empty())
        m_error += " (" + where + ")";
    log_error(MSG_READ_FAILED, m_error.c_str());
}

// To be called before allocating for a count taken from the stream. It tests that count elements
// of at least min_bytes each can still follow. With min_bytes of 0 every count passes, so the
// caller then needs a bound of its own.
bool Deserializer::check_count(u64 count, u64 min_bytes, const char* what)
{
    if (!is_valid())
        return false;
    // The product saturates instead of wrapping. With min_bytes 16, a count of 2^60 would multiply
    // to 2^64 and wrap to 0, which would pass as an empty list.
    const u64 bytes = min_bytes && count > UINT64_MAX / min_bytes ? UINT64_MAX : count * min_bytes;
    if (bytes > SIZE_MAX || !can_read(static_cast<size_t>(bytes))) {
        fail("%s of %" PRIu64 " elements does not fit in the rest of the data", what, count);
        return false;
    }
    return true;
}

void Deserializer::read(DB::Tag* tag)
{
    u32 value = 0;
    read(&value);
    tag->m_tag = value;
}

void Deserializer::read(qv::math::Matrix<float, 4, 4>* matrix)
{
    for (size_t i = 0; i < 16; ++i)
        read(&(*matrix)[i]);
}

void Deserializer::read(qv::math::Matrix<double, 4, 4>* matrix)
{
    for (size_t i = 0; i < 16; ++i)
        read(&(*matrix)[i]);
}

// Returns true only if text bytes are to be read. False means either null text, with the reader
// still valid, or a failure; is_valid() tells them apart. A stored size of 3 requires two more
// bytes in the data, a size of 1 requires none.
bool Deserializer::read_text_size(size_t* size)
{
    *size = 0;
    read_size_t(size);
    if (*size == 0 || !is_valid())
        return false;
    if (!can_read(*size - 1)) {
        fail("text of %zu bytes does not fit in the rest of the data", *size - 1);
        return false;
    }
    return true;
}

void Deserializer::read(char** text)
{
    *text = nullptr;
    size_t size = 0;
    if (!read_text_size(&size))
        return;
    // The size was checked against the remaining data first, so a corrupt size fails there rather
    // than causing a huge allocation. The nothrow form turns lack of memory into a reader failure
    // instead of an exception.
    char* result = new (std::nothrow) char[size];
    if (!result) {
        fail("text of %zu bytes does not fit in memory", size - 1);
        return;
    }
    read(result, size - 1);
    result[size - 1] = 0;
    // A partly read text is not handed out: the caller sees null and has nothing to free.
    if (!is_valid()) {
        delete[] result;
        return;
    }
    *text = result;
}

// Null and empty text both end up as an empty string here, so a caller that must distinguish them
// needs the char** form.
void Deserializer::read(std::string* text)
{
    text->clear();
    size_t size = 0;
    if (!read_text_size(&size))
        return;
    try {
        text->resize(size - 1);
    } catch (const std::bad_alloc&) {
        fail("text of %zu bytes does not fit in memory", size - 1);
        return;
    }
    // Size 1 is the empty text, which has no bytes to fetch.
    if (size > 1)
        read(&(*text)[0], size - 1);
    if (!is_valid())
        text->clear();
}

void Deserializer::read(Color* color)
{
    read(&color->x);
    read(&color->y);
    read(&color->z);
    read(&color->w);
}

void Deserializer::read(qv::math::Vector<float, 3>* vector)
{
    read(&vector->x);
    read(&vector->y);
    read(&vector->z);
}

void Deserializer::read(qv::math::Vector<float, 2>* vector)
{
    read(&vector->x);
    read(&vector->y);
}

void Deserializer::read(qv::math::Vector<double, 2>* vector)
{
    read(&vector->x);
    read(&vector->y);
}

void Deserializer::read(CONT::Bitvector* bits)
{
    size_t count = 0, stored = 0;
    read_size_t(&count);
    read_size_t(&stored);
    if (!is_valid())
        return;
    // Rounds up without adding to count first: 13 bits give 1 + 1 = 2 bytes. Computing (count + 7)
    // / 8 would wrap for a count near the maximum and yield a tiny size.
    const size_t needed = count / 8 + (count % 8 != 0);
    // A writer always stores at least ceil(bits / 8) bytes; fewer would leave bits unread
    // and more storage than the input could back.
    if (stored < needed) {
        fail("bit vector of %zu bits stores only %zu bytes", count, stored);
        return;
    }
    if (!can_read(stored)) {
        fail("bit vector of %zu bytes does not fit in the rest of the data", stored);
        return;
    }
    try {
        // The bytes go to temporary storage first, so a failed read leaves the caller's bit vector
        // as it was.
        std::vector<u8> bytes(stored);
        if (stored)
            read(reinterpret_cast<char*>(bytes.data()), stored);
        if (!is_valid())
            return;
        // Storage beyond the needed bytes has been consumed as well, so the stream stands at the
        // next value even if the writer had spare capacity.
        bits->assign(count, bytes.data());
    } catch (const std::bad_alloc&) {
        fail("bit vector of %zu bytes does not fit in memory", stored);
    }
}

void Deserializer::read(CONT::Dictionary* dictionary)
{
    const Dictionary_access* access = get_dictionary_access();
    if (!access) {
        fail("no dictionary support is linked in");
        return;
    }
    // Cleared before the count is known, so after a bad count the dictionary is empty rather than
    // holding old entries.
    access->clear(dictionary);
    size_t count = 0;
    read_size_t(&count);
    // Each entry is two strings of at least their 8-byte size each.
    if (!check_count(count, 16, "dictionary"))
        return;
    // Declared outside the loop so that their storage can be reused from entry to entry.
    std::string key, text;
    try {
        for (size_t i = 0; i < count && is_valid(); ++i) {
            read(&key);
            read(&text);
            // A pair whose key or text failed is not inserted. The pairs before it stay, so a
            // caller must check is_valid() before relying on the dictionary.
            if (is_valid())
                access->insert(dictionary, key, text);
        }
    } catch (const std::bad_alloc&) {
        fail("dictionary of %zu entries does not fit in memory", count);
    }
}

void Deserializer::read_size_t(size_t* value)
{
    u64 v = 0;
    read(&v);
    *value = static_cast<size_t>(v);
}

#define QV_SERIAL_READ_EACH(T)                                        \
    void Deserializer::read_array(T* values, size_t count)           \
    {                                                                 \
        for (size_t i = 0; i < count && is_valid(); ++i)              \
            read(&values[i]);                                         \
    }
// Stops after the element that fails; the elements behind it keep the values they had before the
// call.
QV_SERIAL_EACH_SCALAR(QV_SERIAL_READ_EACH)
#undef QV_SERIAL_READ_EACH

void Deserializer::clear_shared_objects()
{
    // The tables hold plain pointers and delete nothing: the objects belong to whoever received
    // them.
    m_shared.clear();
    m_sparse_shared.clear();
    m_objects_read = 0;
}

// Returns null for an identity not met yet, which tells deserialize() that a class id and body
// follow.
Serializable* Deserializer::find_shared(u64 identity) const
{
    // Identities start at 1, so identity 1 sits in slot 0. Identity 0 would wrap to the largest
    // value and miss the vector; deserialize() has already returned for it as the null object.
    if (identity - 1 < m_shared.size())
        return m_shared[static_cast<size_t>(identity - 1)];
    if (m_sparse_shared.empty())
        return nullptr;
    auto found = m_sparse_shared.find(identity);
    return found != m_sparse_shared.end() ? found->second : nullptr;
}

// Normal streams number objects densely, so a vector indexed by identity serves them without
// hashing. The map takes identities far ahead of the number of objects read.
void Deserializer::remember_shared(u64 identity, Serializable* object)
{
    const u64 slot = identity - 1;
    if (slot < m_shared.size()) {
        m_shared[static_cast<size_t>(slot)] = object;
    } else if (slot < 2 * m_objects_read + 64) {
        // The vector's length is tied to the objects really read. After the first object the limit
        // is 2 * 1 + 64 = 66, so identity 66 (slot 65) still goes here and identity 67 goes to the
        // map.
        m_shared.resize(static_cast<size_t>(slot) + 1, nullptr);
        m_shared[static_cast<size_t>(slot)] = object;
    } else {
        // A stream that claims an enormous identity costs one map entry here instead of a vector
        // of that length.
        m_sparse_shared[identity] = object;
    }
}

// Reads what serialize() wrote. Null is returned for a stored null object as well as for several
// failures, and an object whose body failed is still returned, so is_valid() has to be checked in
// either case.
Serializable* Deserializer::deserialize(bool shared)
{
    u64 identity = 0;
    read(&identity);
    // Identity 0 is the null object and ends the record: no class id follows it.
    if (identity == 0 || !is_valid())
        return nullptr;
    if (shared) {
        // A bare reference: the stream holds nothing more for this object, so nothing further may
        // be read.
        if (Serializable* known = find_shared(identity))
            return known;
    }
    u32 class_id = 0;
    read(&class_id);
    if (!is_valid())
        return nullptr;
    if (!m_manager) {
        fail("object of class 0x%08x and no class registry to create it", class_id);
        return nullptr;
    }
    // Nested objects are read by recursion, so the depth the stream asks for is limited here
    // before it can exhaust the stack.
    if (m_depth >= MAX_NESTING) {
        fail("objects nested deeper than %u", MAX_NESTING);
        return nullptr;
    }
    Serializable* object = nullptr;
    try {
        object = m_manager->construct(class_id);
    } catch (const std::bad_alloc&) {
        fail("object of class 0x%08x does not fit in memory", class_id);
        return nullptr;
    }
    if (!object) {
        // Shows the class id as four characters, highest byte first: 0x41424344 becomes "ABCD".
        // Bytes outside printable ASCII become '?' to keep the log readable.
        char name[5];
        for (int i = 0; i < 4; ++i) {
            const unsigned char c = static_cast<unsigned char>(class_id >> (24 - 8 * i));
            name[i] = c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
        }
        name[4] = 0;
        // The stream carries no body length, so nothing after this point can be read.
        fail("unknown class id 0x%08x ('%s')", class_id, name);
        return nullptr;
    }
    // Counted before the object is remembered, because remember_shared() derives its vector limit
    // from this number.
    ++m_objects_read;
    // Must come before the body is read, so that a reference inside the body back to this object
    // finds it. This mirrors the order in serialize().
    if (shared)
        remember_shared(identity, object);
    ++m_depth;
    read_body(object);
    --m_depth;
    // Returned even if the body failed: the shared table and other objects may already point to
    // it, so deleting it here would leave them dangling.
    return object;
}

void Deserializer::read_body(Serializable* object)
{
    // An object left half read by an allocation failure is still whole enough to be deleted;
    // the reader is marked invalid so that nobody takes it for a read object.
    try {
        object->deserialize(this);
    } catch (const std::bad_alloc&) {
        fail("object of class 0x%08x does not fit in memory", object->get_class_id());
    }
}

// ---------------------------------------------------------------------------------------------
// Buffer writer

namespace {
const size_t initial_capacity = 1024;
// reset() keeps a buffer of at most this many bytes however little of it was used.
const size_t kept_capacity = 256u << 10;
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
    // The buffer is written again from its start while it is of modest size or the last
    // stream used a fair part of it: a writer reset once per message would otherwise
    // allocate and regrow for every one. A large buffer that a short stream left mostly
    // empty is given back.
    if (!m_buffer || (m_capacity > kept_capacity && m_size < m_capacity / 4)) {
        // Allocated before the old buffer is freed, so the writer stays intact if this throws.
        // With 1 MiB of capacity, a stream of 200 KiB leads here, while one of 300 KiB keeps the
        // buffer.
        u8* buffer = new u8[initial_capacity];
        delete[] m_buffer;
        m_buffer = buffer;
        m_capacity = initial_capacity;
    }
    m_size = 0;
    clear_shared_objects();
}

// The caller owns the returned array and frees it with delete[]. The size has to be taken before
// this call, which sets it to 0. The writer stays usable: its next write allocates a new buffer.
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
    // The size never exceeds the capacity, so the subtraction cannot wrap, whereas adding count to
    // the size could. The buffer test matters for a count of 0 after takeover_buffer().
    if (m_buffer && m_capacity - m_size >= count)
        return;
    grow(count);
}

// Kept out of line so that the writes of single values stay a compare, a store and an add.
__attribute__((noinline)) void Buffer_serializer::grow(size_t count)
{
    // The capacity is 0 after takeover_buffer(), and doubling 0 would never end. With 1024 bytes
    // of which 1000 are used, a request for 3000 doubles twice, to 4096.
    size_t capacity = m_capacity ? m_capacity : initial_capacity;
    while (capacity - m_size < count) {
        if (capacity > SIZE_MAX / 2)
            throw std::bad_alloc();
        capacity *= 2;
    }
    // Allocating first means that a throw leaves the old buffer and its contents in place.
    u8* buffer = new u8[capacity];
    if (m_size)
        memcpy(buffer, m_buffer, m_size);
    delete[] m_buffer;
    m_buffer = buffer;
    m_capacity = capacity;
}

template <typename U>
inline void Buffer_serializer::put_big_endian(U value)
{
    // Without a buffer the capacity is 0, so one comparison covers both cases.
    if (__builtin_expect(m_capacity - m_size < sizeof(U), 0))
        grow(sizeof(U));
    value = big_endian(value);
    memcpy(m_buffer + m_size, &value, sizeof(U));
    m_size += sizeof(U);
}

// One size check and one pass of byte reordering for the whole array.
template <typename T>
void Buffer_serializer::put_array(const T* values, size_t count)
{
    if (count == 0)
        return;
    // Checked before multiplying: a wrapped product would reserve too little for the copy that
    // follows.
    if (count > SIZE_MAX / sizeof(T))
        throw std::bad_alloc();
    reserve(count * sizeof(T));
    // Gives the same bytes as writing the elements singly, so the reader is free to fetch them
    // either way.
    copy_big_endian<T>(m_buffer + m_size, values, count);
    m_size += count * sizeof(T);
}

void Buffer_serializer::write(const char* bytes, size_t count)
{
    if (count == 0)
        return;
    reserve(count);
    memcpy(m_buffer + m_size, bytes, count);
    m_size += count;
}

template <typename T>
inline void Buffer_serializer::put_scalar(T value)
{
    put_big_endian(to_stored_bits(value));
}

// Instantiated in this file because the put_ templates it relies on are defined only here; the
// same holds for the other instantiations below.
template class Scalar_serializer<Buffer_serializer>;
template class Scalar_array_serializer<Buffer_serializer>;

// ---------------------------------------------------------------------------------------------
// Buffer reader

Buffer_deserializer::Buffer_deserializer(Deserialization_manager* manager)
    : Scalar_array_deserializer(manager), m_data(nullptr), m_position(0), m_length(0)
{
}

// The bytes are not copied, so they must stay in place until reading is done. Null data counts as
// an empty stream whatever the length says.
void Buffer_deserializer::reset(const u8* data, size_t length)
{
    m_data = data;
    m_position = 0;
    m_length = data ? length : 0;
    set_valid(true);
    clear_shared_objects();
}

std::string Buffer_deserializer::describe_position() const
{
    return "offset " + std::to_string(m_position) + " of " + std::to_string(m_length);
}

// Left-over bytes mean that writer and reader disagree about the layout, even though each single
// read succeeded. A reader that failed earlier keeps its first message.
bool Buffer_deserializer::require_all_consumed()
{
    if (is_valid() && m_position != m_length)
        fail("%zu bytes left unread after the object", m_length - m_position);
    return is_valid();
}

Serializable* Buffer_deserializer::deserialize(const u8* data, size_t length)
{
    reset(data, length);
    // The root is read unshared and so is not entered in the table, which matches a root written
    // with shared set to false.
    Serializable* object = Deserializer::deserialize(false);
    const bool exact = require_all_consumed();
    // The table must not outlive the call: the objects it points to may be deleted just below or
    // later by the caller.
    clear_shared_objects();
    if (!exact) {
        // The object may be null here, for instance for a stored null followed by extra bytes;
        // deleting null does nothing.
        delete object;
        return nullptr;
    }
    return object;
}

bool Buffer_deserializer::deserialize(Serializable* object, const u8* data, size_t length)
{
    return deserialize_body(object, data, length);
}

// Checks a read of count bytes but does not move the position; the caller advances it after
// copying.
bool Buffer_deserializer::take(size_t count)
{
    VESK_INVARIANT(SYSTEM::M_DATA, m_position <= m_length);
    // Checked before any byte is touched, so a short range never reads outside itself.
    if (!is_valid())
        return false;
    // Compared with what is left rather than with position plus count, which could wrap for a huge
    // count and appear to fit.
    if (count > m_length - m_position) {
        fail("read of %zu bytes passes the end of the data", count);
        return false;
    }
    return true;
}

template <typename U>
U Buffer_deserializer::get_big_endian()
{
    // A failed read gives 0, so callers that check validity only later still work with a defined
    // value.
    if (!take(sizeof(U)))
        return 0;
    U value;
    memcpy(&value, m_data + m_position, sizeof(U));
    m_position += sizeof(U);
    return big_endian(value);
}

// One bounds check and one pass of byte reordering when the whole array is there; otherwise
// element by element, so that a short input fails where and as it always did.
template <typename T>
void Buffer_deserializer::get_array(T* values, size_t count)
{
    if (count == 0)
        return;
    // Dividing avoids the overflow of count * sizeof(T). With 10 bytes left and four-byte elements
    // 10 / 4 is 2, so a count of 3 takes the slow path: two elements are read, the third fails and
    // becomes 0.
    if (!is_valid() || count > (m_length - m_position) / sizeof(T)) {
        Deserializer::read_array(values, count);
        return;
    }
    copy_big_endian<T>(values, m_data + m_position, count);
    m_position += count * sizeof(T);
}

void Buffer_deserializer::read(char* bytes, size_t count)
{
    if (count == 0)
        return;
    if (!take(count)) {
        // The destination is zeroed so that no uninitialized bytes reach the caller; the position
        // stays where it was.
        memset(bytes, 0, count);
        return;
    }
    memcpy(bytes, m_data + m_position, count);
    m_position += count;
}

template <typename T>
inline void Buffer_deserializer::get_scalar(T* value)
{
    *value = from_stored_bits<T>(get_big_endian<typename Stored_bits<T>::type>());
}

template class Scalar_deserializer<Buffer_deserializer>;
template class Scalar_array_deserializer<Buffer_deserializer>;

// ---------------------------------------------------------------------------------------------
// File writer

void File_serializer::set_output_file(DISK::File* file)
{
    m_file = file;
    // Judged anew for each file, so a good file makes the writer valid again after an earlier
    // failure.
    m_valid = file && file->is_open() && !file->eof();
}

void File_serializer::put(const void* bytes, size_t count)
{
    if (count == 0)
        return;
    if (!m_file) {
        m_valid = false;
        return;
    }
    // A short write and an error return both differ from count. The flag only records that
    // something failed and later writes are still attempted, so checking it once at the end is
    // enough.
    if (m_file->write(bytes, count) != static_cast<int64_t>(count))
        m_valid = false;
}

void File_serializer::write(const char* bytes, size_t count) { put(bytes, count); }

template <typename T>
inline void File_serializer::put_scalar(T value)
{
    // A bool is stored as one byte of 0 or 1, independent of the size and representation the
    // compiler gives it.
    if constexpr (std::is_same<T, bool>::value) {
        const u8 byte = value ? 1 : 0;
        put(&byte, 1);
    } else {
        // The bytes go out in host order, so such a file is readable only on machines with the
        // same byte order, and not through the buffer reader on a little-endian one.
        put(&value, sizeof value);
    }
}

// Host order: the array's memory is the bytes of its elements one after another.
template <typename T>
inline void File_serializer::put_array(const T* values, size_t count)
{
    put(values, count * sizeof(T));
}

template class Scalar_serializer<File_serializer>;
template class Scalar_array_serializer<File_serializer>;

// ---------------------------------------------------------------------------------------------
// File reader

File_deserializer::File_deserializer(Deserialization_manager* manager)
    : Scalar_array_deserializer(manager)
{
    // There is nothing to read until set_input_file() supplies a file, so reads before that yield
    // zeros.
    set_valid(false);
}

void File_deserializer::set_input_file(DISK::File* file)
{
    m_file = file;
    const bool usable = file && file->is_open() && !file->eof();
    set_valid(usable);
    // Measured once, here; can_read() compares against this value, and -1 marks the size as
    // unknown.
    m_file_size = usable ? file->filesize() : -1;
}

// Answers whether count more bytes can be expected. With a known size this is exact: at offset 60
// of a 100-byte file up to 40 bytes pass.
bool File_deserializer::can_read(size_t count) const
{
    if (!is_valid() || !m_file)
        return false;
    // Without a size the end cannot be foreseen. The limit then only bounds what callers allocate,
    // and the read itself finds out whether the bytes exist.
    if (m_file_size < 0)
        return count <= UNKNOWN_SIZE_LIMIT;
    const int64_t position = m_file->tell();
    if (position < 0 || position > m_file_size)
        return count <= UNKNOWN_SIZE_LIMIT;
    return count <= static_cast<uint64_t>(m_file_size - position);
}

std::string File_deserializer::describe_position() const
{
    if (!m_file)
        return "no input file";
    const int64_t position = m_file->tell();
    return "file " + m_file->get_path() + " at offset " +
           std::to_string(position < 0 ? 0 : position);
}

// Does not demand that the file ends after the object, unlike the buffer form, so several objects
// can be read in turn. Each call makes the reader valid again, so is_valid() must be checked after
// each one.
Serializable* File_deserializer::deserialize_file()
{
    if (!m_file || !m_file->is_open() || m_file->eof()) {
        set_valid(false);
        return nullptr;
    }
    set_valid(true);
    return Deserializer::deserialize(false);
}

void File_deserializer::get(void* bytes, size_t count)
{
    if (count == 0)
        return;
    if (!is_valid() || !m_file) {
        memset(bytes, 0, count);
        return;
    }
    // A short read leaves the bytes it transferred in place and the rest of the destination
    // as it was; the reader is invalid from here on.
    const int64_t done = m_file->read(bytes, count);
    if (done != static_cast<int64_t>(count)) {
        // An error return is negative and is reported as 0 bytes found.
        fail("read of %zu bytes found only %lld", count, static_cast<long long>(done < 0 ? 0 : done));
    }
}

void File_deserializer::read(char* bytes, size_t count) { get(bytes, count); }

template <typename T>
inline void File_deserializer::get_scalar(T* value)
{
    if constexpr (std::is_same<T, bool>::value) {
        // A stored byte other than 0 or 1 is not a valid bool object; it reads as true.
        u8 byte = 0;
        get(&byte, 1);
        *value = byte != 0;
    } else {
        get(value, sizeof *value);
    }
}

// One read for the whole array when the file holds it; otherwise, or should the file come up
// short after all, element by element from the array's start, so that a failure is reported
// where and as it always was.
template <typename T>
void File_deserializer::get_array(T* values, size_t count)
{
    // The size must be known, because otherwise can_read() only tests a limit and says nothing
    // about the bytes being there. The division comes before can_read() so that the product passed
    // to it cannot wrap.
    if (count && is_valid() && m_file && m_file_size >= 0 && count <= SIZE_MAX / sizeof(T) &&
        can_read(count * sizeof(T))) {
        // Remembered so that a short read can be undone and the elements read again singly from
        // the same place.
        const int64_t start = m_file->tell();
        if (start >= 0) {
            const int64_t done = m_file->read(values, count * sizeof(T));
            if (done == static_cast<int64_t>(count * sizeof(T)))
                return;
            // Wipes what the short read left behind, so that elements not reached by the second
            // attempt are 0 rather than fragments.
            memset(values, 0, count * sizeof(T));
            // Without going back, the element reads would start in the middle of the array, so the
            // failure is reported here instead.
            if (!m_file->seek(start)) {
                fail("read of %zu bytes found only %lld", count * sizeof(T),
                     static_cast<long long>(done < 0 ? 0 : done));
                return;
            }
        }
    }
    // Also takes a count of 0 and an invalid reader, for which the loop does nothing.
    Deserializer::read_array(values, count);
}

template class Scalar_deserializer<File_deserializer>;
template class Scalar_array_deserializer<File_deserializer>;

// ---------------------------------------------------------------------------------------------
// Registry

Deserialization_manager* Deserialization_manager::create()
{
    return new Deserialization_manager_impl;
}

void Deserialization_manager::release(Deserialization_manager* manager)
{
    delete manager;
}

Deserialization_manager_impl::~Deserialization_manager_impl()
{
    while (Deserialization_class* root = m_classes.get_root()) {
        // The entries are themselves the tree's nodes, so each is unlinked before it is freed;
        // otherwise the tree would follow a pointer into freed memory.
        m_classes.remove(root);
        delete root;
    }
}

// The caller must hold m_lock; this function does not take it, since register_class() calls it
// with the lock already held.
Deserialization_class* Deserialization_manager_impl::find(u32 class_id)
{
    return m_classes.find_key(class_id, [](const Deserialization_class* node, u32 key) {
        // Compared rather than subtracted: a difference of two u32 values wraps and would give the
        // wrong sign for ids far apart.
        return node->m_class_id < key ? -1 : (node->m_class_id > key ? 1 : 0);
    });
}

void Deserialization_manager_impl::insert(Deserialization_class* entry)
{
    m_classes.insert(entry);
    // Kept in step with the tree under the same lock. Callers have ruled out a duplicate id before
    // coming here.
    ++m_count;
}

void Deserialization_manager_impl::register_class(u32 class_id, Factory_function factory)
{
    // Held across both the search and the insertion, so two threads registering the same id cannot
    // both add it. The first registration wins and later ones are ignored.
    THREAD::Lock::Block block(&m_lock);
    if (find(class_id))
        return;
    Deserialization_class* entry = new Deserialization_class;
    entry->m_class_id = class_id;
    entry->m_function = factory;
    insert(entry);
}

void Deserialization_manager_impl::register_class(u32 class_id, IDeserialization_factory* factory)
{
    THREAD::Lock::Block block(&m_lock);
    if (find(class_id))
        return;
    Deserialization_class* entry = new Deserialization_class;
    entry->m_class_id = class_id;
    entry->m_factory = factory;
    insert(entry);
}

Serializable* Deserialization_manager_impl::construct(u32 class_id)
{
    Factory_function function = nullptr;
    IDeserialization_factory* factory = nullptr;
    {
        THREAD::Lock::Block block(&m_lock);
        Deserialization_class* entry = find(class_id);
        // Null makes deserialize() report an unknown class id. A factory that returns null itself
        // has the same effect.
        if (!entry)
            return nullptr;
        // The pointers are copied out so that the entry is no longer needed once the lock is
        // released.
        function = entry->m_function;
        factory = entry->m_factory;
    }
    // Outside the lock: factories may themselves read or register.
    if (function)
        return function();
    if (factory)
        return factory->create(class_id);
    return nullptr;
}

bool Deserialization_manager_impl::is_registered(u32 class_id)
{
    THREAD::Lock::Block block(&m_lock);
    return find(class_id) != nullptr;
}

u32 Deserialization_manager_impl::get_class_count()
{
    THREAD::Lock::Block block(&m_lock);
    return m_count;
}

// ---------------------------------------------------------------------------------------------
// Compressed blocks

namespace detail {

// Writes the element count, the compressed size and then the zlib data. The element size is not
// stored, so the reader must pass the same one. Every false return comes before the first write,
// so a failed call leaves the stream unchanged.
bool compress_block(Serializer* serializer, const void* data, size_t count, size_t element_size,
                    std::vector<u8>* scratch, int level)
{
    if (element_size && count > SIZE_MAX / element_size)
        return false;
    const size_t length = count * element_size;
    // zlib counts in uLong, which has only 32 bits on some 64-bit platforms; a longer input would
    // be cut by the cast.
    if (length > static_cast<size_t>(ULONG_MAX))
        return false;
    // The worst-case size for this length, so incompressible data still fits in the output.
    uLongf compressed = compressBound(static_cast<uLong>(length));
    scratch->resize(compressed);
    // Gives zlib a valid address when there is no input. An empty array thus still becomes a
    // complete zlib stream, and the reader needs no special case.
    static const Bytef empty = 0;
    // On entry compressed holds the room in scratch, on return the bytes produced; only those are
    // written.
    const int status = compress2(scratch->data(), &compressed,
                                 length ? static_cast<const Bytef*>(data) : &empty,
                                 static_cast<uLong>(length), level);
    if (status != Z_OK)
        return false;
    serializer->write_size_t(count);
    serializer->write_size_t(compressed);
    serializer->write(reinterpret_cast<const char*>(scratch->data()), compressed);
    return true;
}

namespace {

void log_block_error(const char* format, ...)
#if defined(__GNUC__) || defined(__clang__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Only logs and leaves the reader valid. By the time it is used, the block's compressed bytes have
// been consumed, so the stream stands behind the block and only the false return tells the caller
// of the failure.
void log_block_error(const char* format, ...)
{
    if (!LOG::mod_log)
        return;
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    LOG::mod_log->error(SYSTEM::M_DATA, LOG::ILogger::IO, MSG_READ_FAILED, "%s", text);
}

struct Inflate_stream {
    z_stream stream;
    bool started;
    // The stream is zeroed first, which makes zlib use its default allocator. The member order
    // matters: stream has to be initialized before started, whose initializer uses it.
    Inflate_stream() : stream(), started(inflateInit(&stream) == Z_OK) {}
    ~Inflate_stream()
    {
        if (started)
            inflateEnd(&stream);
    }
};

// The output storage grows from this many bytes, doubling as the stream really fills it.
const size_t first_inflate_step = 64u << 10;

} // namespace

// Reads what compress_block() wrote. The resize callback provides storage for the given number of
// elements and returns its start; it is called with growing numbers and must preserve the earlier
// contents. For a count of 0 it is not called at all. After a false return the storage may hold
// part of the data.
bool decompress_block(Deserializer* deserializer, const std::function<void*(size_t)>& resize,
                      size_t element_size, std::vector<u8>* scratch)
{
    size_t count = 0, compressed = 0;
    deserializer->read_size_t(&count);
    deserializer->read_size_t(&compressed);
    if (!deserializer->is_valid())
        return false;
    if (!deserializer->can_read(compressed)) {
        deserializer->fail("compressed block of %zu bytes does not fit in the rest of the data",
                           compressed);
        return false;
    }
    // Deflate expands by at most about 1032 to 1: a larger promise is not a real block.
    const size_t max_ratio = 1032;
    // The tests run in this order so that neither the division nor the product can go wrong. For
    // 100 compressed bytes and elements of 8 bytes, 13157 elements (105256 bytes) still pass,
    // while 13158 give 105264 / 1032 = 102, which is more than 101.
    if (element_size == 0 || count > SIZE_MAX / element_size ||
        count * element_size / max_ratio > compressed + 1) {
        deserializer->fail("compressed block of %zu bytes cannot hold %zu elements", compressed,
                           count);
        return false;
    }
    const size_t length = count * element_size;
    try {
        scratch->resize(compressed);
    } catch (const std::bad_alloc&) {
        deserializer->fail("compressed block of %zu bytes does not fit in memory", compressed);
        return false;
    }
    if (compressed)
        deserializer->read(reinterpret_cast<char*>(scratch->data()), compressed);
    if (!deserializer->is_valid())
        return false;

    // Inflated in bounded steps into storage that grows only with what really comes out, so
    // that a block claiming far more than it holds costs no more than it holds.
    Inflate_stream inflater;
    if (!inflater.started) {
        log_block_error("compressed block: zlib does not start");
        return false;
    }
    z_stream& zs = inflater.stream;
    const u8* in = scratch->data();
    size_t in_left = compressed;
    u8* out = nullptr;
    size_t capacity = 0;
    size_t produced = 0;
    // Receives output once the real storage is full. zlib may need a further call to consume the
    // checksum after the last data byte, and this gives that call a place to write.
    u8 spare = 0;
    for (;;) {
        if (produced == capacity && capacity < length) {
            size_t want = capacity ? capacity * 2 : first_inflate_step;
            // The second test catches a doubling that wrapped around.
            if (want > length || want < capacity)
                want = length;
            // Rounded up to whole elements: 65536 bytes of 12-byte elements become 5462 elements,
            // so capacity is then 65544.
            size_t elements = want / element_size + (want % element_size != 0);
            if (elements > count)
                elements = count;
            try {
                out = static_cast<u8*>(resize(elements));
            } catch (const std::bad_alloc&) {
                log_block_error("compressed block of %zu elements does not fit in memory", count);
                return false;
            }
            capacity = elements * element_size;
        }
        // Once the promised bytes are all there, one more byte would make the block too long.
        u8* dest = produced < capacity ? out + produced : &spare;
        const size_t room = produced < capacity ? capacity - produced : 1;
        // zlib's counters are uInt, so input and output beyond that range are handed over in
        // pieces across several rounds.
        const uInt in_chunk = static_cast<uInt>(std::min<size_t>(in_left, UINT_MAX));
        const uInt out_chunk = static_cast<uInt>(std::min<size_t>(room, UINT_MAX));
        // zlib declares the input pointer without const by default, but inflate() does not write
        // through it.
        zs.next_in = const_cast<Bytef*>(in);
        zs.avail_in = in_chunk;
        zs.next_out = dest;
        zs.avail_out = out_chunk;
        const int status = inflate(&zs, Z_NO_FLUSH);
        // zlib counts both fields down, so the differences are what this round consumed and
        // produced.
        const size_t used = in_chunk - zs.avail_in;
        const size_t made = out_chunk - zs.avail_out;
        in += used;
        in_left -= used;
        if (dest == &spare) {
            // One byte here proves that the block holds more than its count promised.
            if (made) {
                log_block_error("compressed block inflates to more than %zu bytes", length);
                return false;
            }
        } else {
            produced += made;
        }
        if (status == Z_STREAM_END)
            break;
        // This also ends the loop for truncated data: with no input left and nothing to produce,
        // inflate() returns Z_BUF_ERROR, so a round without progress is never repeated.
        if (status != Z_OK) {
            log_block_error("compressed block does not inflate (zlib status %d)", status);
            return false;
        }
    }
    // A block that inflates to fewer bytes than its count promises leaves elements unfilled.
    if (produced != length) {
        log_block_error("compressed block inflates to %zu bytes instead of %zu", produced,
                        length);
        return false;
    }
    return true;
}

} // namespace detail

} // namespace SERIAL
} // namespace QV
