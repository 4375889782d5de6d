// Per-vertex values baked from the software renderer's lighting caches for the GPU renderer:
// the occlusion of each vertex of a region (two values a vertex: along its normal and against
// it) and its final-gather light (three channels a vertex, on each side). The mesh cache
// uploads them as vertex attributes.
#ifndef HWRENDER_GPURENDER_HW_VERTEX_BAKE_H
#define HWRENDER_GPURENDER_HW_VERTEX_BAKE_H

#include "db/core/element.h"
#include "db/core/types.h"
#include "scene/traverse/traverse_leaf.h"
#include "sched/jobs/job.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace QV {
namespace ICMAP {
class IC_map_element;
}
namespace SERIAL {
class Deserialization_manager;
}
namespace HWLIB {

const unsigned int AOV_ELEMENT_CLASS_ID = 0x3D414F56u;       // "=AOV"
const unsigned int FG_VERTEX_ELEMENT_CLASS_ID = 0x3D664F57u; // "=fOW"

class Aov_element : public DB::Element<Aov_element, AOV_ELEMENT_CLASS_ID> {
public:
    explicit Aov_element(std::size_t n = 0) : m_values(n, 0.0f) {}
    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    // A count beyond what the stream holds ends with the values that were there.
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    std::string get_class_name() const override { return "Aov_element"; }
    size_t get_size() const override { return 4 * m_values.size(); }

    std::vector<float>& occlusion_values() { return m_values; }
    const std::vector<float>& occlusion_values() const { return m_values; }
    const float* occlusion_values_ptr() const { return m_values.empty() ? nullptr : m_values.data(); }

private:
    std::vector<float> m_values;
};

class Finalgather_vertex_attribute_element
    : public DB::Element<Finalgather_vertex_attribute_element, FG_VERTEX_ELEMENT_CLASS_ID> {
public:
    explicit Finalgather_vertex_attribute_element(std::size_t n = 0) : m_front(n, 0.0f), m_back(n, 0.0f) {}
    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    // Both arrays keep one length: a stream whose sides differ is cut to the shorter.
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    std::string get_class_name() const override { return "Finalgather_vertex_attribute_element"; }
    size_t get_size() const override { return 4 * m_front.size(); }

    std::vector<float>& finalgather_values(bool front) { return front ? m_front : m_back; }
    const std::vector<float>& finalgather_values(bool front) const { return front ? m_front : m_back; }
    const float* finalgather_values_ptr(bool front) const
    {
        const std::vector<float>& v = finalgather_values(front);
        return v.empty() ? nullptr : v.data();
    }

private:
    std::vector<float> m_front, m_back;
};

const unsigned int AOV_JOB_CLASS_ID = 708923222u;       // "*AOV"
const unsigned int FG_VERTEX_JOB_CLASS_ID = 708923223u; // "*AOW"

// The vertices of one region as the renderer draws its mesh, in world space: three floats of
// position and three of unit normal a vertex (a zero normal stays zero).
struct Baked_vertices {
    std::vector<float> positions, normals;
    std::size_t count() const { return positions.size() / 3; }
};

// The drawn vertices of region `region` of the object leaf, placed by the leaf's transform
// (its normals by the inverse transpose). False when the leaf, its region list, the region or
// its mesh is missing. *baked is false when the object is disabled or casts no final gather:
// its values are then all 0.
bool region_vertices(DB::Transaction* transaction, DB::Tag scene, const TRAVERSE::Leaf_id& object,
                     std::uint32_t region, Baked_vertices* vertices, bool* baked);

// The first `dimension` values of the lighting cache read at each vertex along its normal
// (front) and against it (back), handed to `store`; a side the cache cannot answer reads 0.
void bake_with_map(const ICMAP::IC_map_element& map, unsigned dimension, const Baked_vertices& vertices,
                   const std::function<void(std::size_t vertex, const float* front, const float* back)>& store);

// The per-vertex occlusion of one region from the software renderer's occlusion map ("=AOV"
// element: front and back a vertex, one minus the map's value with image-based lighting).
class Aov_job : public SCHED::Job_template<Aov_job, AOV_JOB_CLASS_ID> {
public:
    Aov_job() = default;
    Aov_job(const TRAVERSE::Leaf_id& object, std::uint32_t region, DB::Tag scene_data);
    // Never null: a region that cannot be read gets an empty element, one whose object casts
    // no final gather all zeros.
    DB::Element_base* execute(DB::Transaction* transaction) const override;
    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;

    TRAVERSE::Leaf_id m_object;
    std::uint32_t m_region = 0;
    DB::Tag m_scene_data;
};

// The per-vertex final-gather light of one region from the software renderer's final-gather
// map ("=fOW" element: three channels a vertex on each side).
class Finalgather_value_generator_job
    : public SCHED::Job_template<Finalgather_value_generator_job, FG_VERTEX_JOB_CLASS_ID> {
public:
    Finalgather_value_generator_job() = default;
    Finalgather_value_generator_job(const TRAVERSE::Leaf_id& object, std::uint32_t region, DB::Tag scene_data);
    DB::Element_base* execute(DB::Transaction* transaction) const override;
    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;

    TRAVERSE::Leaf_id m_object;
    std::uint32_t m_region = 0;
    DB::Tag m_scene_data;
};

// The two elements and the two jobs.
void register_vertex_bake_elements(SERIAL::Deserialization_manager* manager);

} // namespace HWLIB
} // namespace QV

#endif
