// A dynamic region over a set of a triangle mesh's triangles, for the ray-traced regions'
// tests: its kits divide the set spatially into up to four parts, down to single triangles,
// and every tessellation, at any level, gives exactly the region's (or part's) triangles, so
// that rays through regions can be compared with rays through the whole mesh.
#ifndef RAYTRACE_RTREG_TESTING_RT_REGION_FIXTURES_H
#define RAYTRACE_RTREG_TESTING_RT_REGION_FIXTURES_H

#include "geometry/gap/gap_dynamic_region.h"
#include "geometry/gaplib/gaplib_gap_context.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace QV {
namespace RTREG {
namespace testing {

class Mesh_region : public GAP::Dynamic_region {
public:
    static const uint32_t CLASS_ID = SCENE::make_class_id('t', 'M', 's', 'r');
    Mesh_region() : GAP::Dynamic_region(DB::Tag(), false, false, false) {}
    // `motion`: one object-space motion vector for all of it; zero for none.
    Mesh_region(DB::Tag object, std::vector<uint32_t> triangles,
                const GAPLIB::Vector3f& motion = GAPLIB::Vector3f(0, 0, 0));

    uint32_t get_class_id() const override { return CLASS_ID; }
    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    GAP::Dynamic_region* clone() const override { return new Mesh_region(*this); }
    // Null for fewer than two triangles, or when splitting is turned off.
    GAP::Region_kit* split(const DB::Access<SCENE::Object>& object,
                           const GAP::Region_data* data) const override;
    void get_bbox(const DB::Access<SCENE::Object>& object, const GAP::Region_data* data,
                  const GAP::Matrix4x4d* transform, GAP::Bbox3f* bbox,
                  GAP::Bbox3f* motion_bbox) const override;
    void get_bbox(const DB::Access<SCENE::Object>&, const GAP::Region_data*, const float&,
                  const GAP::Matrix4x4d*, GAP::Bbox3f*) const override
    {
    }
    SCENE::Object_tri* tessellate(const DB::Access<SCENE::Object>& object,
                                  const GAP::Region_data* data, uint32_t level) const override;
    static SERIAL::Serializable* factory() { return new Mesh_region; }

    std::vector<uint32_t> m_triangles;
    GAPLIB::Vector3f m_motion{0, 0, 0};
    bool m_splits = true;
};

// Calls seen by every region and kit of the process: tessellations by level and splits.
struct Mesh_region_calls {
    std::atomic<uint64_t> tessellations[16];
    std::atomic<uint64_t> splits{0};
    void reset();
};
Mesh_region_calls& mesh_region_calls();

void register_mesh_region(SERIAL::Deserialization_manager* manager);

// The mesh's triangles in regions of about `per_region` each, spatially grouped; an object that
// is no triangle mesh gives an empty list.
GAP::Dynamic_region_list* make_mesh_regions(const GAPLIB::Dynamic_region_context& context,
                                            uint32_t per_region);
GAP::Dynamic_region_list* make_mesh_regions(const SCENE::Object_tri& mesh, DB::Tag object,
                                            uint32_t per_region);

} // namespace testing
} // namespace RTREG
} // namespace QV

#endif
