// Dynamic regions of a subdivision-surface leaf: pieces cut over a bounding-volume hierarchy
// until the approximation's test no longer asks for a finer cut, each with the ring of faces
// around it, tessellated on demand at a split level, and split across their control points'
// box into kits of two halves of their own faces (each with a ring of its own, so that no two
// halves hold a face alike).
#ifndef GEOMETRY_SDSTESS_SDSTESS_DYNAMIC_H
#define GEOMETRY_SDSTESS_SDSTESS_DYNAMIC_H

#include "geometry/gap/gap_dynamic_region.h"
#include "geometry/gaplib/gaplib_gap_context.h"
#include "geometry/sdstess/sdstess_object.h"

namespace QV {
namespace SDSTESS {

// Where a region came from: the surface's face-adjacency element and the scene leaf of the
// object instance. Every kit split from the region carries them on unchanged.
struct Region_origin {
    DB::Tag dual_tag;
    uint32_t leaf_index = UINT32_MAX;

    bool operator==(const Region_origin& other) const
    {
        return dual_tag == other.dual_tag && leaf_index == other.leaf_index;
    }
};

class Subdiv_dynamic_region : public GAP::Dynamic_region {
public:
    // Its own class, not the base's, so that a region swapped out is read back as itself.
    static const uint32_t CLASS_ID = SCENE::make_class_id('_', 'S', 'D', 'r');

    Subdiv_dynamic_region() : Dynamic_region(DB::Tag(), false, false, false) {}
    Subdiv_dynamic_region(DB::Tag object, bool has_motion, const Region_origin& origin = Region_origin())
        : Dynamic_region(object, has_motion, false, false), m_origin(origin)
    {
    }

    uint32_t get_class_id() const override { return CLASS_ID; }
    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    // A region the stream cannot hold fails the reader and leaves the region empty.
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    Dynamic_region* clone() const override { return new Subdiv_dynamic_region(*this); }
    GAP::Region_kit* split(const DB::Access<SCENE::Object>& object, const GAP::Region_data* data) const override;
    // Extends bbox by the corners of the region's faces, ring included; the motion box is the
    // object's.
    void get_bbox(const DB::Access<SCENE::Object>& object, const GAP::Region_data* data,
                  const GAP::Matrix4x4d* transform, GAP::Bbox3f* bbox, GAP::Bbox3f* motion_bbox) const override;
    void get_bbox(const DB::Access<SCENE::Object>&, const GAP::Region_data*, const float&, const GAP::Matrix4x4d*,
                  GAP::Bbox3f*) const override
    {
    }
    using Dynamic_region::tessellate;
    SCENE::Object_tri* tessellate(const DB::Access<SCENE::Object>& object, const GAP::Region_data* data,
                                  uint32_t level) const override;
    static SERIAL::Serializable* factory() { return new Subdiv_dynamic_region; }

    Base_region m_region;
    Region_origin m_origin;
};

// Two halves of a region's own faces, each with a ring of its own. A half splits again across
// the longest axis of its control points' box, unless nearly all its faces lie on one side.
class Subdiv_region : public GAP::Region_kit {
public:
    Subdiv_region(const SCENE::Object_sds& object, const std::vector<uint32_t> (&tris)[2],
                  const std::vector<uint32_t> (&quads)[2], bool has_motion, const Region_origin& origin);

    GAP::Region_kit* split(const DB::Access<SCENE::Object>& object, const GAP::Region_data* data,
                           uint32_t part) const override;
    // A half without faces is bounded by the origin alone.
    void get_bbox(const DB::Access<SCENE::Object>& object, const GAP::Region_data* data,
                  const GAP::Matrix4x4d* transform, GAP::Bbox3f* part_bboxes,
                  GAP::Bbox3f* part_motion_bboxes) const override;
    void get_bbox(const DB::Access<SCENE::Object>&, const GAP::Region_data*, const float&, const GAP::Matrix4x4d*,
                  GAP::Bbox3f*) const override
    {
    }
    // The kit and the face lists it holds, in bytes.
    size_t get_size() const override;
    void dump() const override;
    SCENE::Object_tri* tessellate(const DB::Access<SCENE::Object>& object, const GAP::Region_data* data,
                                  uint32_t part, uint32_t level) const override;

    const Base_region& half(uint32_t part) const { return m_halves[part]; }
    const Region_origin& origin() const { return m_origin; }

private:
    Base_region m_halves[2];
    Region_origin m_origin;
};

// A kit of no parts, for a caller that must hand on a kit where nothing is left to split: every
// operation leaves what it is given as it is and makes nothing.
class Subdiv_hiraregion : public GAP::Region_kit {
public:
    Subdiv_hiraregion() : Region_kit(0, false, false) {}

    GAP::Region_kit* split(const DB::Access<SCENE::Object>&, const GAP::Region_data*, uint32_t) const override
    {
        return nullptr;
    }
    void get_bbox(const DB::Access<SCENE::Object>&, const GAP::Region_data*, const GAP::Matrix4x4d*, GAP::Bbox3f*,
                  GAP::Bbox3f*) const override
    {
    }
    void get_bbox(const DB::Access<SCENE::Object>&, const GAP::Region_data*, const float&, const GAP::Matrix4x4d*,
                  GAP::Bbox3f*) const override
    {
    }
    size_t get_size() const override { return 0; }
    void dump() const override {}
    SCENE::Object_tri* tessellate(const DB::Access<SCENE::Object>&, const GAP::Region_data*, uint32_t,
                                  uint32_t) const override
    {
        return nullptr;
    }
};

// The region's own faces refined into a new triangle object, as many levels as the split
// level `level` (0..15, for the whole region) leaves each own face; an empty one when the
// access holds no subdivision-surface object.
SCENE::Object_tri* tessellate_region(const DB::Access<SCENE::Object>& object, const Base_region& region,
                                     uint32_t level);
// Levels per face for a region asked for split level `level`: the whole region is to reach
// 4^level triangles, counting each own quad as two.
uint32_t region_refinement_levels(const Base_region& region, uint32_t level);
// Extends box by the corners of the region's faces, mapped by transform when given.
void bound_region(const DB::Access<SCENE::Object>& object, const Base_region& region,
                  const GAP::Matrix4x4d* transform, GAP::Bbox3f* box);

GAP::Dynamic_region_list* create_dynamic_region_list(const GAPLIB::Dynamic_region_context& context);

} // namespace SDSTESS
} // namespace QV

#endif
