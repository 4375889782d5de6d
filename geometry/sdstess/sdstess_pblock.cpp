/*
 * Keeps the vertex blocks of a refinement in one float array, each block holding a current and an
 * other half side by side. Switching levels only swaps the two half offsets, so no floats move and
 * indices stay valid. Allocation may move the storage, so pointers into it must be fetched again
 * afterwards, while indices can be kept.
 */
#include "geometry/sdstess/sdstess_pblock.h"

#include <algorithm>
#include <cstring>

namespace QV {
namespace SDSTESS {

Pblock::Pblock(uint32_t capacity, uint32_t dimension)
    : m_data(size_t(capacity) * 2 * dimension),
      m_bits(new uint8_t[capacity / 8 + 1]()),
      m_capacity(capacity),
      m_stride(2 * dimension),
      m_dimension(dimension),
      m_other(dimension)
{
}

void Pblock::grow()
{
    // The extra one lets even a store of capacity 0 grow; 100 blocks become 121.
    const uint64_t wanted = uint64_t(m_capacity) + m_capacity / 5 + 1;
    // Block indices are 32-bit and NONE is reserved.
    const uint32_t capacity = uint32_t(std::min<uint64_t>(wanted, NONE));
    m_data.resize(size_t(capacity) * m_stride);
    std::unique_ptr<uint8_t[]> bits(new uint8_t[capacity / 8 + 1]());
    std::memcpy(bits.get(), m_bits.get(), m_capacity / 8 + 1);
    if (m_limit) {
        std::unique_ptr<float[]> limit(new float[size_t(capacity) * m_dimension]);
        // Only rows in use are copied, as the rest have undefined contents.
        std::memcpy(limit.get(), m_limit.get(), sizeof(float) * size_t(m_count) * m_dimension);
        m_limit = std::move(limit);
    }
    m_bits = std::move(bits);
    m_capacity = capacity;
}

uint32_t Pblock::allocate_posblock()
{
    if (m_count + 1 > m_capacity)
        grow();
    return m_count++;
}

uint32_t Pblock::copy_posblock(uint32_t i)
{
    // Allocation comes first because it may move the arrays both copies address. The done bit is
    // not copied.
    const uint32_t j = allocate_posblock();
    std::memcpy(m_data.data() + size_t(j) * m_stride, m_data.data() + size_t(i) * m_stride, sizeof(float) * m_stride);
    if (m_limit)
        std::memcpy(m_limit.get() + size_t(j) * m_dimension, m_limit.get() + size_t(i) * m_dimension,
                    sizeof(float) * m_dimension);
    return j;
}

void Pblock::allocate_limit()
{
    m_limit.reset(new float[size_t(m_capacity) * m_dimension]);
    clear_done();
}

void Pblock::allocate_derivs()
{
    // The records start uninitialised, so clear_derivs must run before anything is summed into
    // them.
    m_derivs.reset(new Deriv_record[m_count]);
    m_deriv_count = m_count;
}

void Pblock::clear_derivs()
{
    for (uint32_t i = 0; i < m_deriv_count; ++i)
        m_derivs[i] = Deriv_record{{0, 0, 0}, {0, 0, 0}, 0};
}

void Pblock::clear_normal_posblock()
{
    for (uint32_t i = 0; i < m_count; ++i) {
        // Writes three floats, so the dimension must be at least 3.
        float* n = other(i);
        n[0] = n[1] = n[2] = 0.0f;
    }
    clear_done();
}

void Pblock::next_level()
{
    std::swap(m_current, m_other);
    clear_done();
}

void Pblock::release_current(std::vector<float>& points)
{
    // Block i's current half moves down to i x dimension, never above where it was read, so
    // a forward copy in place is safe.
    float* data = m_data.data();
    // With dimension 3 and the current half at offset 3, block 2 moves from float 15 to float 6.
    for (uint32_t i = 0; i < m_count; ++i) {
        const float* from = data + size_t(i) * m_stride + m_current;
        float* to = data + size_t(i) * m_dimension;
        for (uint32_t k = 0; k < m_dimension; ++k)
            to[k] = from[k];
    }
    m_data.resize(size_t(m_count) * m_dimension);
    // The swap leaves the caller's old contents in m_data, which is why it is cleared next.
    points.swap(m_data);
    m_data.clear();
    m_count = 0;
    m_capacity = 0;
    m_current = 0;
    m_other = m_dimension;
    m_bits.reset(new uint8_t[1]());
    m_derivs.reset();
    m_deriv_count = 0;
    m_limit.reset();
}

void Pblock::clear_done()
{
    std::memset(m_bits.get(), 0, m_capacity / 8 + 1);
}

} // namespace SDSTESS
} // namespace QV
