// Static regions: bounded pieces of one object leaf, each with the tag of the job whose result
// is the piece's triangle mesh; the list element that holds them; the region kit interface
// through which the ray tracer splits and tessellates parts of a region on demand.
#ifndef GEOMETRY_GAP_GAP_STATIC_REGION_H
#define GEOMETRY_GAP_GAP_STATIC_REGION_H

#include "db/core/access.h"
#include "db/core/element.h"
#include "scene/element/scene_object_tri.h"

#include "qv/math.h"

#include <cstdint>
#include <memory>

namespace QV {
namespace GAP {

typedef qv::math::Bbox<float, 3> Bbox3f;
typedef qv::math::Matrix<double, 4, 4> Matrix4x4d;

// Minimum +FLT_MAX, maximum -FLT_MAX on every axis.
Bbox3f empty_bbox();
bool is_empty_bbox(const Bbox3f& box);

class Static_region : public SERIAL::Serializable {
public:
    static const uint32_t CLASS_ID = SCENE::make_class_id('_', 'G', 'S', 'r');
    // Bytes of one region in the stream.
    static const uint32_t STORED_SIZE = 64;

    Static_region();
    // Both tag fields take tess_job.
    Static_region(const Bbox3f& bbox, const Bbox3f& motion_bbox, DB::Tag tess_job,
                  uint32_t triangle_estimate, uint32_t material_index);

    uint32_t get_class_id() const override { return CLASS_ID; }
    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    void dump() const override;

    Bbox3f bbox;
    Bbox3f motion_bbox;
    DB::Tag tess_job_tag;
    DB::Tag hw_tess_job_tag;
    uint32_t triangle_estimate = 0xFFFFFFFFu;
    uint32_t material_index = 0xFFFFFFFFu;
};

class Static_region_list
    : public DB::Element<Static_region_list, SCENE::make_class_id('_', 'G', 'S', 'l')> {
public:
    Static_region_list() {}
    Static_region_list(const Static_region_list& other);
    Static_region_list& operator=(const Static_region_list&) = delete;

    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    // Refuses a count the rest of the input cannot hold.
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    void dump() const override;
    size_t get_size() const override { return sizeof(*this); }

    void append(const Static_region& region);
    uint32_t size() const { return m_count; }
    uint32_t capacity() const { return m_capacity; }
    const Static_region& operator[](uint32_t i) const { return m_regions[i]; }

private:
    // Grows by half, and to at least `needed`.
    void reserve_for(uint32_t needed);
    void resize(uint32_t count);

    std::unique_ptr<Static_region[]> m_regions;
    uint32_t m_count = 0;
    uint32_t m_capacity = 0;
};

// Per-object scratch data that regions may hand to their kits; no region of the system makes
// one, so every operation takes it as possibly null.
class Region_data {
public:
    virtual ~Region_data() {}
};

// A group of parts of a region that splits into further kits and tessellates its parts.
class Region_kit {
public:
    Region_kit(uint8_t parts, bool has_motion, bool linear_motion)
        : m_parts(parts), m_has_motion(has_motion), m_linear_motion(linear_motion)
    {
    }
    virtual ~Region_kit() {}
    // The kit of part `part`; the caller owns it.
    virtual Region_kit* split(const DB::Access<SCENE::Object>& object, const Region_data* data,
                              uint32_t part) const = 0;
    // One box per part, transformed by transform when given; motion boxes only with motion.
    virtual void get_bbox(const DB::Access<SCENE::Object>& object, const Region_data* data,
                          const Matrix4x4d* transform, Bbox3f* part_bboxes,
                          Bbox3f* part_motion_bboxes) const = 0;
    // Kept for the interface; nothing gives it a meaning.
    virtual void get_bbox(const DB::Access<SCENE::Object>&, const Region_data*, const float&,
                          const Matrix4x4d*, Bbox3f* bbox) const
    {
        if (bbox)
            *bbox = empty_bbox();
    }
    virtual size_t get_size() const = 0;
    virtual void dump() const = 0;
    // A new mesh of one part at a subdivision level; the caller owns it.
    virtual SCENE::Object_tri* tessellate(const DB::Access<SCENE::Object>& object,
                                          const Region_data* data, uint32_t part,
                                          uint32_t level) const = 0;

    uint8_t get_part_count() const { return m_parts; }
    bool has_motion() const { return m_has_motion; }
    bool linear_motion() const { return m_linear_motion; }

protected:
    uint8_t m_parts;
    bool m_has_motion;
    bool m_linear_motion;
};

} // namespace GAP
} // namespace QV

#endif
