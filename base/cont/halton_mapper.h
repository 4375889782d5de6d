// Construction of the mapper that assigns the samples of the two-dimensional Halton sequence
// (base 2 for x, base 3 for y) to the pixels of a tile of 2^a x 3^b pixels, and the factory
// and hash through which the render module caches one mapper per image resolution.
#pragma once

#include "base/cont/lru_cache.h"
#include "base/stlext/pointers.h"

#include <cstdint>
#include <utility>

namespace QV {
namespace SAMP {

class Sequence_mapper {
public:
    virtual ~Sequence_mapper() = default;
};

class Halton_mapper : public Sequence_mapper {
public:
    Halton_mapper(uint32_t width, uint32_t height);
    ~Halton_mapper() override;
    Halton_mapper(const Halton_mapper&) = delete;
    Halton_mapper& operator=(const Halton_mapper&) = delete;

    uint32_t get_width() const { return m_width; }
    uint32_t get_height() const { return m_height; }
    uint32_t get_p2() const { return m_p2; }
    uint32_t get_a() const { return m_a; }
    uint32_t get_p3() const { return m_p3; }
    uint32_t get_b() const { return m_b; }
    double get_p2_double() const { return m_p2_double; }
    double get_p3_double() const { return m_p3_double; }
    uint32_t get_mask() const { return m_mask; }
    uint32_t get_base9_factor() const { return m_base9_factor; }
    uint64_t get_base9_modulus() const { return m_base9_modulus; }
    uint32_t get_tile_size() const { return m_tile_size; }
    uint32_t get_max_frame() const { return m_max_frame; }
    // P2 + P3 entries; those no sample inside the image reaches hold -1.
    const int32_t* get_table() const { return m_table; }
    uint32_t get_table_size() const { return m_p2 + m_p3; }

    // The base-9 digit reversal table: 3l + h for the digit 3h + l.
    static const uint32_t s_digit_reversal[9];

private:
    uint32_t m_width;
    uint32_t m_height;
    uint32_t m_p2;
    uint32_t m_a;
    uint32_t m_p3;
    uint32_t m_b;
    double m_p2_double;
    double m_p3_double;
    uint32_t m_mask;
    uint32_t m_base9_factor;
    uint64_t m_base9_modulus;
    uint32_t m_tile_size;
    uint32_t m_max_frame;
    int32_t* m_table;
};

} // namespace SAMP

namespace SWRC {

typedef std::pair<uint32_t, uint32_t> Halton_mapper_key;

struct Halton_mapper_factory {
    STLEXT::Shared_ptr<SAMP::Halton_mapper> operator()(const Halton_mapper_key& key) const;
};

struct Halton_mapper_hash {
    size_t operator()(const Halton_mapper_key& key) const { return key.first ^ key.second; }
};

typedef CONT::LRU_cache<Halton_mapper_factory, Halton_mapper_key,
                        STLEXT::Shared_ptr<SAMP::Halton_mapper>, Halton_mapper_hash>
    Halton_mapper_cache;

} // namespace SWRC
} // namespace QV
