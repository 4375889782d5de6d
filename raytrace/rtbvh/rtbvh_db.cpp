#include "raytrace/rtbvh/rtbvh_db.h"

namespace QV {
namespace RTBVH {

Bvh_element::Bvh_element() : bvh(new BVH::Bvh_t<3>) {}

Bvh_element::Bvh_element(const Bvh_element&) : SCENE::Scene_element<Bvh_element, CLASS_ID>() {}

// The hierarchy goes first, then the regions, from the last to the first as an array's
// delete destroys them.
Bvh_element::~Bvh_element()
{
    bvh.reset();
    regions.reset();
}

void Bvh_element::set_regions(std::unique_ptr<RTREG::Base_region_rt[]> array, std::uint32_t count,
                              DB::Tag scene_tag)
{
    regions = std::move(array);
    region_count = count;
    scene = scene_tag;
}

} // namespace RTBVH
} // namespace QV
