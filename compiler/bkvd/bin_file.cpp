#include "compiler/bkvd/bin_file.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

namespace QV {
namespace BKVD {

namespace {

SERIAL::u64 mix(SERIAL::u64 x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

SERIAL::u64 truncated(double value)
{
    if (std::isnan(value) || value >= 9223372036854775808.0 || value < -9223372036854775808.0)
        return 0x8000000000000000ull;
    return static_cast<SERIAL::u64>(static_cast<SERIAL::i64>(value));
}

void put_le(SERIAL::u8* out, SERIAL::u64 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out[i] = static_cast<SERIAL::u8>(value >> (8 * i));
}

SERIAL::u64 get_le(const SERIAL::u8* in, int bytes)
{
    SERIAL::u64 value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= static_cast<SERIAL::u64>(in[i]) << (8 * i);
    return value;
}

bool check_frame(const SERIAL::u8* frame)
{
    return get_le(frame, 2) == BKVD_MAGIC && frame[2] == BKVD_MAJOR && frame[3] == BKVD_MINOR;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Writer

Bin_file_serializer::Bin_file_serializer(const char* path)
    : m_path(path ? path : ""), m_file(true), m_ok(true), m_sum(0), m_pad_position(-1)
{
    std::memset(m_header, 0, sizeof m_header);
}

Bin_file_serializer::~Bin_file_serializer()
{
    m_file.close();
}

bool Bin_file_serializer::write_header()
{
    std::memset(m_header, 0, sizeof m_header);
    put_le(m_header, BKVD_MAGIC, 2);
    m_header[2] = BKVD_MAJOR;
    m_header[3] = BKVD_MINOR;
    m_ok = true;
    if (m_path.empty() || !m_file.open(m_path.c_str(), DISK::File::MODE_WRITE)) {
        m_ok = false;
        return false;
    }
    const SERIAL::u64 seconds = static_cast<SERIAL::u64>(
        std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::system_clock::now().time_since_epoch())
            .count());
    for (size_t i = 0; i < BKVD_PAD_SIZE; i += 8)
        put_le(m_header + 64 + i, mix(seconds + i), 8);
    m_pad_position = -1;
    write(reinterpret_cast<const char*>(m_header), sizeof m_header);
    m_sum = 0;
    m_pad_position = 0;
    return m_ok;
}

bool Bin_file_serializer::write_footer()
{
    if (m_pad_position < 0) {
        m_ok = false;
        return false;
    }
    SERIAL::u8 footer[BKVD_FOOTER_SIZE];
    std::memset(footer, 0, sizeof footer);
    put_le(footer, BKVD_MAGIC, 2);
    footer[2] = BKVD_MAJOR;
    footer[3] = BKVD_MINOR;
    put_le(footer + 8, m_sum, 8);
    write(reinterpret_cast<const char*>(footer), sizeof footer);
    m_file.flush();
    return m_ok;
}

void Bin_file_serializer::write(const char* bytes, size_t count)
{
    if (count == 0)
        return;
    if (m_pad_position < 0) {
        if (m_file.write(bytes, count) != static_cast<int64_t>(count))
            m_ok = false;
        return;
    }
    std::vector<char> scratch(bytes, bytes + count);
    for (char& c : scratch) {
        c = static_cast<char>(c ^ m_header[64 + m_pad_position]);
        m_pad_position = (m_pad_position + 1) % static_cast<int>(BKVD_PAD_SIZE);
    }
    if (m_file.write(scratch.data(), count) != static_cast<int64_t>(count))
        m_ok = false;
}

void Bin_file_serializer::put(SERIAL::u64 value, int bytes, SERIAL::u64 sum_value)
{
    SERIAL::u8 buffer[8];
    put_le(buffer, value, bytes);
    write(reinterpret_cast<const char*>(buffer), static_cast<size_t>(bytes));
    m_sum += sum_value;
}

void Bin_file_serializer::write(bool value) { put(value ? 1 : 0, 1, value ? 1 : 0); }
void Bin_file_serializer::write(SERIAL::u8 value) { put(value, 1, value); }
void Bin_file_serializer::write(SERIAL::u16 value) { put(value, 2, value); }
void Bin_file_serializer::write(SERIAL::u32 value) { put(value, 4, value); }
void Bin_file_serializer::write(SERIAL::u64 value) { put(value, 8, value); }
void Bin_file_serializer::write(SERIAL::i8 value)
{
    put(static_cast<SERIAL::u8>(value), 1, static_cast<SERIAL::u64>(static_cast<SERIAL::i64>(value)));
}
void Bin_file_serializer::write(SERIAL::i16 value)
{
    put(static_cast<SERIAL::u16>(value), 2, static_cast<SERIAL::u64>(static_cast<SERIAL::i64>(value)));
}
void Bin_file_serializer::write(SERIAL::i32 value)
{
    put(static_cast<SERIAL::u32>(value), 4, static_cast<SERIAL::u64>(static_cast<SERIAL::i64>(value)));
}
void Bin_file_serializer::write(SERIAL::i64 value)
{
    put(static_cast<SERIAL::u64>(value), 8, static_cast<SERIAL::u64>(value));
}
void Bin_file_serializer::write(float value)
{
    SERIAL::u32 bits;
    std::memcpy(&bits, &value, 4);
    put(bits, 4, truncated(value));
}
void Bin_file_serializer::write(double value)
{
    SERIAL::u64 bits;
    std::memcpy(&bits, &value, 8);
    put(bits, 8, truncated(value));
}

// ---------------------------------------------------------------------------------------------
// Reader

Bin_file_deserializer::Bin_file_deserializer(const char* path,
                                             SERIAL::Deserialization_manager* manager)
    : SERIAL::Deserializer(manager), m_path(path ? path : ""), m_file(true), m_sum(0),
      m_pad_position(-1), m_size(0), m_position(0)
{
    std::memset(m_header, 0, sizeof m_header);
    std::memset(m_footer, 0, sizeof m_footer);
}

Bin_file_deserializer::~Bin_file_deserializer()
{
    m_file.close();
}

bool Bin_file_deserializer::get(void* bytes, size_t count)
{
    if (count == 0)
        return true;
    if (m_file.read(bytes, count) != static_cast<int64_t>(count))
        return false;
    m_position += static_cast<int64_t>(count);
    if (m_pad_position >= 0) {
        SERIAL::u8* data = static_cast<SERIAL::u8*>(bytes);
        for (size_t i = 0; i < count; ++i) {
            data[i] ^= m_header[64 + m_pad_position];
            m_pad_position = (m_pad_position + 1) % static_cast<int>(BKVD_PAD_SIZE);
        }
    }
    return true;
}

bool Bin_file_deserializer::read_header()
{
    set_valid(true);
    if (m_path.empty() || !m_file.open(m_path.c_str(), DISK::File::MODE_READ)) {
        invalidate();
        return false;
    }
    m_size = m_file.filesize();
    m_position = 0;
    m_pad_position = -1;
    if (m_size < static_cast<int64_t>(BKVD_HEADER_SIZE + BKVD_FOOTER_SIZE) ||
        !get(m_header, sizeof m_header) || !check_frame(m_header)) {
        fail("%s is no precompiled unit file", m_path.c_str());
        return false;
    }
    m_sum = 0;
    m_pad_position = 0;
    return true;
}

bool Bin_file_deserializer::read_footer()
{
    if (!is_valid() || m_pad_position < 0)
        return false;
    if (m_size - m_position != static_cast<int64_t>(BKVD_FOOTER_SIZE)) {
        fail("%s: the body does not end where the footer begins", m_path.c_str());
        return false;
    }
    if (!get(m_footer, sizeof m_footer) || !check_frame(m_footer)) {
        fail("%s: damaged footer", m_path.c_str());
        return false;
    }
    if (get_le(m_footer + 8, 8) != m_sum) {
        fail("%s: check sum mismatch", m_path.c_str());
        return false;
    }
    return true;
}

SERIAL::Serializable* Bin_file_deserializer::deserialize()
{
    return SERIAL::Deserializer::deserialize(false);
}

bool Bin_file_deserializer::can_read(size_t count) const
{
    if (!is_valid() || m_pad_position < 0)
        return false;
    const int64_t left = m_size - m_position - static_cast<int64_t>(BKVD_FOOTER_SIZE);
    return left >= 0 && count <= static_cast<uint64_t>(left);
}

std::string Bin_file_deserializer::describe_position() const
{
    return "file " + m_path + " at offset " + std::to_string(m_position);
}

void Bin_file_deserializer::read(char* bytes, size_t count)
{
    if (!can_read(count) || !get(bytes, count)) {
        std::memset(bytes, 0, count);
        if (is_valid())
            fail("%zu bytes past the end of the body", count);
    }
}

SERIAL::u64 Bin_file_deserializer::take(int bytes)
{
    SERIAL::u8 buffer[8] = {0};
    if (!can_read(static_cast<size_t>(bytes)) || !get(buffer, static_cast<size_t>(bytes))) {
        if (is_valid())
            fail("%d bytes past the end of the body", bytes);
        return 0;
    }
    return get_le(buffer, bytes);
}

void Bin_file_deserializer::read(bool* value)
{
    const SERIAL::u64 v = take(1);
    *value = v != 0;
    m_sum += v;
}
void Bin_file_deserializer::read(SERIAL::u8* value)
{
    *value = static_cast<SERIAL::u8>(take(1));
    m_sum += *value;
}
void Bin_file_deserializer::read(SERIAL::u16* value)
{
    *value = static_cast<SERIAL::u16>(take(2));
    m_sum += *value;
}
void Bin_file_deserializer::read(SERIAL::u32* value)
{
    *value = static_cast<SERIAL::u32>(take(4));
    m_sum += *value;
}
void Bin_file_deserializer::read(SERIAL::u64* value)
{
    *value = take(8);
    m_sum += *value;
}
void Bin_file_deserializer::read(SERIAL::i8* value)
{
    *value = static_cast<SERIAL::i8>(take(1));
    m_sum += static_cast<SERIAL::u64>(static_cast<SERIAL::i64>(*value));
}
void Bin_file_deserializer::read(SERIAL::i16* value)
{
    *value = static_cast<SERIAL::i16>(take(2));
    m_sum += static_cast<SERIAL::u64>(static_cast<SERIAL::i64>(*value));
}
void Bin_file_deserializer::read(SERIAL::i32* value)
{
    *value = static_cast<SERIAL::i32>(take(4));
    m_sum += static_cast<SERIAL::u64>(static_cast<SERIAL::i64>(*value));
}
void Bin_file_deserializer::read(SERIAL::i64* value)
{
    *value = static_cast<SERIAL::i64>(take(8));
    m_sum += static_cast<SERIAL::u64>(*value);
}
void Bin_file_deserializer::read(float* value)
{
    const SERIAL::u32 bits = static_cast<SERIAL::u32>(take(4));
    std::memcpy(value, &bits, 4);
    m_sum += truncated(*value);
}
void Bin_file_deserializer::read(double* value)
{
    const SERIAL::u64 bits = take(8);
    std::memcpy(value, &bits, 8);
    m_sum += truncated(*value);
}

} // namespace BKVD
} // namespace QV
