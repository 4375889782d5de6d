// The region-hierarchy element ('=BVH'): one hierarchy over all ray-traced base regions of a
// traversed scene, and the regions, whose numbers are the hierarchy's items. Both stay in the
// process that built them: the element's stream is empty, so a copy, a transfer or a swapped
// element comes back empty.
#ifndef RAYTRACE_RTBVH_RTBVH_DB_H
#define RAYTRACE_RTBVH_RTBVH_DB_H

#include "raytrace/bvh/bvh.h"
#include "raytrace/rtreg/rtreg_ctxt.h"
#include "scene/element/scene.h"

#include <cstdint>
#include <memory>

namespace QV {
namespace RTBVH {

class Bvh_element : public SCENE::Scene_element<Bvh_element, SCENE::make_class_id('=', 'B', 'V', 'H')> {
public:
    Bvh_element();
    // Carries nothing of the source: no hierarchy, no regions, an empty attribute set.
    Bvh_element(const Bvh_element&);
    Bvh_element& operator=(const Bvh_element&) = delete;
    ~Bvh_element() override;

    const SERIAL::Serializable* serialize(SERIAL::Serializer*) const override
    {
        return static_cast<const SERIAL::Serializable*>(this) + 1;
    }
    SERIAL::Serializable* deserialize(SERIAL::Deserializer*) override
    {
        return static_cast<SERIAL::Serializable*>(this) + 1;
    }
    size_t get_size() const override { return 0; }
    std::string get_class_name() const override { return "Bvh_element"; }
    void get_scene_element_references(std::set<DB::Tag>*) const override {}

    // Null for a copied element.
    BVH::Bvh_t<3>* get_bvh() { return bvh.get(); }
    const BVH::Bvh_t<3>* get_bvh() const { return bvh.get(); }
    RTREG::Base_region_rt* get_regions() const { return regions.get(); }
    std::uint32_t get_region_count() const { return region_count; }
    // The traversed scene whose leaves the regions name; 0 until a job fills the element.
    DB::Tag get_scene() const { return scene; }

    // Filled once by the job.
    void set_regions(std::unique_ptr<RTREG::Base_region_rt[]> array, std::uint32_t count,
                     DB::Tag scene_tag);

private:
    std::unique_ptr<BVH::Bvh_t<3>> bvh;
    std::unique_ptr<RTREG::Base_region_rt[]> regions;
    std::uint32_t region_count = 0;
    DB::Tag scene;
};

} // namespace RTBVH
} // namespace QV

#endif
