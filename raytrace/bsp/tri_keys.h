// How a triangle BSP names its triangles: a key (object, region, triangle) and its key index,
// the key's position in the tree's sorted, run-length compressed key vector.
#ifndef RAYTRACE_BSP_TRI_KEYS_H
#define RAYTRACE_BSP_TRI_KEYS_H

#include "base/cont/rle_array.h"
#include "raytrace/bsp/bsp_records.h"

#include <cstdint>
#include <vector>

namespace QV {
namespace BSP {

struct Triangle_key {
    std::uint32_t object = 0;
    std::uint32_t region = 0;
    std::uint32_t triangle = 0;

    bool operator<(const Triangle_key& o) const
    {
        if (object != o.object)
            return object < o.object;
        if (region != o.region)
            return region < o.region;
        return triangle < o.triangle;
    }
    bool operator==(const Triangle_key& o) const
    {
        return object == o.object && region == o.region && triangle == o.triangle;
    }
};

// A triangle of an object without motion, as the build handles it.
struct Static_triangle {
    Triangle_key key;
    std::uint32_t key_index = 0;
    std::uint32_t own_index = 0;
    Vector3f v[3];
};

// A triangle of an object with motion: its extent as the last overlap test found it.
struct Moving_triangle {
    Triangle_key key;
    std::uint32_t key_index = 0;
    Bbox3f bbox = empty_box();
};

class Rle_triangle_key_vector {
public:
    typedef CONT::Rle_array<std::uint32_t, CONT::Array<std::uint32_t>, CONT::Array<std::uint32_t>>
        Runs;

    // Appends the sorted keys, then packs the triangle numbers in the fewest bits that hold
    // their spread. Called once on a fresh vector.
    void insert(const std::vector<Triangle_key>& keys);
    // Position of the first key not less than key (count when all are smaller); the vector
    // must not be empty.
    std::int64_t find(const Triangle_key& key) const;
    Triangle_key get(std::uint64_t index) const;

    void serialize(SERIAL::Serializer* s) const;
    // A stored form whose runs do not cover exactly its keys fails the reader.
    void deserialize(SERIAL::Deserializer* d);
    std::uint64_t get_mem_size() const;

    std::uint64_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    const Runs& object_runs() const { return m_objects; }
    const Runs& region_runs() const { return m_regions; }
    std::uint32_t triangle_min() const { return m_tri_min; }
    std::uint32_t triangle_max() const { return m_tri_max; }
    std::uint64_t triangle_width() const { return m_width; }
    const std::vector<std::uint64_t>& packed_words() const { return m_words; }

private:
    void reset_packing();
    void append_triangle(std::uint32_t t);
    std::uint64_t entry(std::uint64_t i, std::uint64_t width) const;
    void set_entry(std::uint64_t i, std::uint64_t width, std::uint64_t value);

    Runs m_objects;
    Runs m_regions;
    std::uint32_t m_tri_min = 0;
    std::uint32_t m_tri_max = 0xFFFFFFFFu;
    std::uint64_t m_width = 32;
    std::vector<std::uint64_t> m_words;
    std::uint64_t m_count = 0;
};

} // namespace BSP
} // namespace QV

#endif
