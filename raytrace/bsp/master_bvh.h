// The top level for everything placed as an instance of its own master BSP: a hierarchy of
// two-child nodes over the instances' world boxes, walked nearest box first, each entered
// instance asked through its master BSP with the ray carried into its space.
#ifndef RAYTRACE_BSP_MASTER_BVH_H
#define RAYTRACE_BSP_MASTER_BVH_H

#include "raytrace/bsp/bsp_intersector.h"
#include "raytrace/bvh/bvh.h"

#include <string>
#include <vector>

namespace QV {
namespace BSP {

class Master_bvh {
public:
    Master_bvh();
    // Instances with an empty box are left out: an enlarged empty box would cover all space.
    Master_bvh(const std::string& name, const std::vector<Bsp_instance>& instances);

    const std::string& get_name() const { return m_name; }
    // In the hierarchy's leaf order.
    const std::vector<Bsp_instance>& get_instances() const { return m_instances; }
    const BVH::Bvh_t<3>& get_bvh() const { return m_bvh; }
    const Bbox3f& get_bbox() const { return m_bbox; }
    std::uint64_t get_mem_size() const;

private:
    std::string m_name;
    std::vector<Bsp_instance> m_instances;
    BVH::Bvh_t<3> m_bvh;
    Bbox3f m_bbox;
};

// The master BSPs of instances by tag.
class Master_bsp_source {
public:
    virtual ~Master_bsp_source() = default;
    virtual const Master_bsp* get_master_bsp(DB::Tag tag) = 0;
};

class Master_bvh_intersector {
public:
    Master_bvh_intersector(Bsp_geometry* scene, Master_bsp_source* masters,
                           Triangle_bsp_source* trees);

    Bsp_intersector& get_bsp_intersector() { return m_bsp; }

    // The nearest hit (or any hit) over all instances; kind 0 when none.
    void intersect(const Master_bvh* bvh, const SWRCLIB::Ray_data& ray, bool any_hit,
                   Bsp_hit* hit);

private:
    // Returns true when an any-hit query may stop.
    bool visit_leaf(const Master_bvh& bvh, const BVH::Bvh_t<3>::Node& leaf,
                    const SWRCLIB::Ray_data& ray, double start, double end, bool any_hit,
                    Bsp_hit* kept);

    struct Entry {
        float key;
        std::uint32_t node;
    };

    Bsp_geometry* m_scene;
    Master_bsp_source* m_masters;
    Bsp_intersector m_bsp;
    std::vector<Entry> m_heap;
};

// The ray in an instance's space: origin as a point, direction as a vector (not normalised,
// so distances keep their meaning), reciprocal and signs recomputed.
SWRCLIB::Ray_data to_instance_space(const SWRCLIB::Ray_data& ray, const Matrix4d& world_to_instance);

} // namespace BSP
} // namespace QV

#endif
