// Free-form dynamic regions and their kits: parameter boxes of one surface that the ray
// tracer splits and tessellates on demand. Boxes are bounded by the transformed control points
// of the segments a range covers, so that culling by them never drops surface that is there.
#ifndef GEOMETRY_FFSREG_FFSREG_DYNAMIC_H
#define GEOMETRY_FFSREG_FFSREG_DYNAMIC_H

#include "geometry/ffsreg/ffsreg.h"
#include "geometry/gap/gap_dynamic_region.h"

namespace QV {
namespace FFSREG {

class Ffs_region_kit : public GAP::Region_kit {
public:
    Ffs_region_kit() : Region_kit(0, false, false), m_range(empty_range()) {}
    Ffs_region_kit(const SCENE::Object_ffs& object, uint32_t surface, const Bbox2d& range,
                   bool has_motion, bool linear_motion);

    GAP::Region_kit* split(const DB::Access<SCENE::Object>& object, const GAP::Region_data* data,
                           uint32_t part) const override;
    void get_bbox(const DB::Access<SCENE::Object>& object, const GAP::Region_data* data,
                  const GAP::Matrix4x4d* transform, GAP::Bbox3f* part_bboxes,
                  GAP::Bbox3f* part_motion_bboxes) const override;
    using Region_kit::get_bbox;
    size_t get_size() const override { return sizeof(*this); }
    void dump() const override;
    SCENE::Object_tri* tessellate(const DB::Access<SCENE::Object>& object,
                                  const GAP::Region_data* data, uint32_t part,
                                  uint32_t level) const override;

    Bbox2d part_range(uint32_t part) const;

    uint32_t m_surface = 0;
    Bbox2d m_range;
    uint32_t m_split_dir = 0;
};

class Ffs_dynamic_region : public GAP::Dynamic_region {
public:
    static const uint32_t CLASS_ID = 0x5F709872u;

    Ffs_dynamic_region() : Dynamic_region(DB::Tag(), false, false, false), m_range(empty_range()) {}
    Ffs_dynamic_region(DB::Tag object, uint32_t surface, const Bbox2d& range)
        : Dynamic_region(object, false, false, false), m_surface(surface), m_range(range)
    {
    }

    uint32_t get_class_id() const override { return CLASS_ID; }
    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    Dynamic_region* clone() const override { return new Ffs_dynamic_region(*this); }
    GAP::Region_kit* split(const DB::Access<SCENE::Object>& object,
                           const GAP::Region_data* data) const override;
    // Extends bbox; it is not reset first.
    void get_bbox(const DB::Access<SCENE::Object>& object, const GAP::Region_data* data,
                  const GAP::Matrix4x4d* transform, GAP::Bbox3f* bbox,
                  GAP::Bbox3f* motion_bbox) const override;
    void get_bbox(const DB::Access<SCENE::Object>&, const GAP::Region_data*, const float&,
                  const GAP::Matrix4x4d*, GAP::Bbox3f*) const override
    {
    }
    using Dynamic_region::tessellate;
    SCENE::Object_tri* tessellate(const DB::Access<SCENE::Object>& object,
                                  const GAP::Region_data* data, uint32_t level) const override;
    static SERIAL::Serializable* factory() { return new Ffs_dynamic_region; }

    uint32_t m_surface = 0;
    Bbox2d m_range;
};

// The parametric tessellation of one range of a surface at a grid constant; the free-form
// tessellator sets it when it starts. Unset, a regular grid of the constant's cells per
// segment (at most 64) is made.
typedef std::function<SCENE::Object_tri*(const SCENE::Object_ffs&, uint32_t surface,
                                         const Bbox2d& range, float constant)>
    Parametric_tessellator;
Parametric_tessellator& parametric_tessellator();

// Extends box by the Euclidean control points of the segments that range covers, mapped by
// transform when given; false for a surface record that does not fit the object.
bool bound_range(const SCENE::Object_ffs& object, uint32_t surface, const Bbox2d& range,
                 const GAP::Matrix4x4d* transform, GAP::Bbox3f* box);
// The Euclidean surface point at (u, v); zero for a record that does not fit the object.
GAPLIB::Vector3f evaluate_surface(const SCENE::Object_ffs& object, uint32_t surface, double u,
                                  double v);

GAP::Dynamic_region_list* create_dynamic_region_list(const GAPLIB::Dynamic_region_context& context);

} // namespace FFSREG
} // namespace QV

#endif
