// The position-block store of one refinement: every vertex of every level is one block of
// `dimension` floats held twice, the current level's half and the half the next level is
// written to; the halves swap roles at each level, so a vertex keeps its block (and its index)
// from the level it appears on to the last. A done bit per block lets the faces that share a
// vertex have its next position computed once. Faces hold block indices only, so growing the
// store moves nothing a face refers to.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace QV {
namespace SDSTESS {

// Sums of per-face surface derivatives at one block and the number of faces that gave one.
struct Deriv_record {
    float dpdu[3];
    float dpdv[3];
    uint32_t count;
};

class Pblock {
public:
    static constexpr uint32_t NONE = 0xffffffffu;

    Pblock(uint32_t capacity, uint32_t dimension);
    Pblock(const Pblock&) = delete;
    Pblock& operator=(const Pblock&) = delete;

    // A new block with undefined contents; the store grows by a fifth and one block when full.
    uint32_t allocate_posblock();
    // A new block holding block i's two halves and, when limits exist, its limit row.
    uint32_t copy_posblock(uint32_t i);
    // Creates the limit rows (undefined contents) and clears every done bit.
    void allocate_limit();
    // One derivative record per block in use now; blocks allocated later get none.
    void allocate_derivs();
    void clear_derivs();
    // Zeroes the first three floats of every block's other half (where normals are summed)
    // and clears every done bit.
    void clear_normal_posblock();
    // The next level becomes the current one.
    void next_level();
    // Hands the current halves over as `dimension` floats per block, in block order, and
    // leaves the store empty: the finest level keeps the store's memory instead of a copy.
    void release_current(std::vector<float>& points);

    uint32_t get_dimension() const { return m_dimension; }
    uint32_t get_no_posblocks() const { return m_count; }
    uint32_t capacity() const { return m_capacity; }
    uint32_t stride() const { return m_stride; }
    uint32_t current_offset() const { return m_current; }
    uint32_t other_offset() const { return m_other; }

    float* current(uint32_t i) { return m_data.data() + size_t(i) * m_stride + m_current; }
    const float* current(uint32_t i) const { return m_data.data() + size_t(i) * m_stride + m_current; }
    float* other(uint32_t i) { return m_data.data() + size_t(i) * m_stride + m_other; }
    const float* other(uint32_t i) const { return m_data.data() + size_t(i) * m_stride + m_other; }
    // The start of the current halves, `stride` floats apart.
    const float* current_base() const { return m_data.data() + m_current; }
    float* limit(uint32_t i) { return m_limit ? m_limit.get() + size_t(i) * m_dimension : nullptr; }
    bool has_limit() const { return m_limit != nullptr; }
    Deriv_record* derivs() { return m_derivs.get(); }
    uint32_t deriv_count() const { return m_deriv_count; }

    bool done(uint32_t i) const { return (m_bits[i >> 3] >> (i & 7u)) & 1u; }
    void set_done(uint32_t i) { m_bits[i >> 3] |= uint8_t(1u << (i & 7u)); }
    // Sets block i's bit and says whether it was clear: the caller then computes the block.
    bool claim(uint32_t i)
    {
        uint8_t& byte = m_bits[i >> 3];
        const uint8_t bit = uint8_t(1u << (i & 7u));
        if (byte & bit)
            return false;
        byte |= bit;
        return true;
    }
    void clear_done();

private:
    void grow();

    std::vector<float> m_data;
    std::unique_ptr<uint8_t[]> m_bits; // capacity / 8 + 1 bytes
    uint32_t m_capacity;
    uint32_t m_stride;
    uint32_t m_dimension;
    uint32_t m_count = 0;
    uint32_t m_current = 0;
    uint32_t m_other;
    std::unique_ptr<Deriv_record[]> m_derivs;
    uint32_t m_deriv_count = 0;
    std::unique_ptr<float[]> m_limit;
};

} // namespace SDSTESS
} // namespace QV
