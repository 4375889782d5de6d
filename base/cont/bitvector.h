// Growable bit set. Bit i is bit (i mod 8) of byte i / 8, least significant bit first; bits
// at or above the size are kept at zero so that a grown vector reads zero in its new bits.
#pragma once

#include <cstdint>
#include <cstring>

namespace QV {
namespace CONT {

class Bitvector {
public:
    Bitvector() = default;
    explicit Bitvector(uint64_t bits) { resize(bits); }
    Bitvector(const Bitvector& other) { *this = other; }
    Bitvector& operator=(const Bitvector& other)
    {
        if (this == &other)
            return *this;
        uint8_t* block = other.m_capacity ? new uint8_t[other.m_capacity] : nullptr;
        if (block)
            memcpy(block, other.m_bytes, other.m_capacity);
        delete[] m_bytes;
        m_bytes = block;
        m_size = other.m_size;
        m_capacity = other.m_capacity;
        return *this;
    }
    ~Bitvector() { delete[] m_bytes; }

    void resize(uint64_t bits)
    {
        if (m_capacity * 8 < bits) {
            const uint64_t capacity = bits / 8 + (bits % 8 != 0);
            uint8_t* block = new uint8_t[capacity];
            const uint64_t used = m_size / 8 + (m_size % 8 != 0);
            if (used)
                memcpy(block, m_bytes, used);
            delete[] m_bytes;
            m_bytes = block;
            m_capacity = capacity;
        }
        if (bits > m_size) {
            const uint64_t first_whole = m_size / 8 + (m_size % 8 != 0);
            if (m_capacity > first_whole)
                memset(m_bytes + first_whole, 0, m_capacity - first_whole);
            if (m_size % 8)
                m_bytes[m_size / 8] &= static_cast<uint8_t>((1u << (m_size % 8)) - 1);
        }
        m_size = bits;
    }

    void set(uint64_t i) { m_bytes[i / 8] |= static_cast<uint8_t>(1u << (i % 8)); }
    void clear(uint64_t i) { m_bytes[i / 8] &= static_cast<uint8_t>(~(1u << (i % 8))); }
    bool test(uint64_t i) const { return (m_bytes[i / 8] >> (i % 8)) & 1; }
    bool operator[](uint64_t i) const { return test(i); }

    uint64_t size() const { return m_size; }
    uint64_t get_capacity() const { return m_capacity; }
    const uint8_t* get_bytes() const { return m_bytes; }

    // Replaces the contents by `bits` bits taken from `bytes`, which holds at least
    // ceil(bits / 8) bytes; the capacity becomes exactly that many bytes.
    void assign(uint64_t bits, const uint8_t* bytes)
    {
        const uint64_t capacity = bits / 8 + (bits % 8 != 0);
        uint8_t* block = capacity ? new uint8_t[capacity] : nullptr;
        if (capacity)
            memcpy(block, bytes, capacity);
        delete[] m_bytes;
        m_bytes = block;
        m_capacity = capacity;
        m_size = bits;
        // Bits past the size read zero whatever the source held.
        if (bits % 8)
            m_bytes[bits / 8] &= static_cast<uint8_t>((1u << (bits % 8)) - 1);
    }

private:
    uint8_t* m_bytes = nullptr;
    uint64_t m_size = 0;
    uint64_t m_capacity = 0;
};

} // namespace CONT
} // namespace QV
