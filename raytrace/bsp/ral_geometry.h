// What the BSP builds and intersectors read of a scene, read through the ray tracer's view of
// a traversed scene: the objects' static regions and their tessellated meshes, the objects'
// placements and inherited flags. install_ral_geometry makes the jobs open it.
//
// Assembly numbers as the builds pass them: NO_INDEX (or any larger value) names the top
// level, any other value the sub-assembly slot of that number.
#ifndef RAYTRACE_BSP_RAL_GEOMETRY_H
#define RAYTRACE_BSP_RAL_GEOMETRY_H

#include "raytrace/bsp/bsp_records.h"
#include "raytrace/ral/ral_scene.h"

#include <memory>

namespace QV {
namespace BSP {

class Ral_geometry : public Bsp_geometry {
public:
    Ral_geometry(DB::Transaction* transaction, const RAL::Scene_params& params);

    std::uint64_t object_count(std::uint64_t assembly) override;
    std::uint64_t region_count(std::uint64_t assembly, std::uint64_t object) override;
    std::uint64_t triangle_count(std::uint64_t assembly, std::uint64_t object,
                                 std::uint64_t region) override;
    bool get_triangle(std::uint64_t assembly, std::uint64_t object, std::uint64_t region,
                      std::uint64_t triangle, Vector3f out[3]) override;
    bool get_object_to_world(std::uint64_t assembly, std::uint64_t object, Matrix4d* out) override;
    // Top-level objects only: a group inside a sub-assembly is built with the sub-assembly.
    bool get_world_to_group(std::uint64_t assembly, std::uint64_t object, Matrix4d* out) override;
    // 0 for a disabled leaf, so that no ray mask meets it.
    std::uint32_t get_object_flags(std::uint32_t subassembly, std::uint32_t leaf) override;
    bool is_object_moving(std::uint64_t assembly, std::uint64_t object) override;
    // The motion of the object's first region's mesh; every region of an object is
    // tessellated from the same motion data.
    std::uint32_t get_motion_steps(std::uint64_t assembly, std::uint64_t object) override;
    bool get_triangle_at_step(std::uint64_t assembly, std::uint64_t object, std::uint64_t region,
                              std::uint64_t triangle, std::uint64_t step,
                              Vector3f out[3]) override;
    Bbox3f get_region_bbox(std::uint64_t assembly, std::uint64_t object,
                           std::uint64_t region) override;
    std::uint64_t get_region_triangle_estimate(std::uint64_t assembly, std::uint64_t object,
                                               std::uint64_t region) override;
    std::uint32_t get_instance_flags(const Bsp_instance& instance) override;
    std::uint64_t get_geometry_version(std::uint64_t assembly, std::uint64_t object) override;
    bool get_cache_set_state(Cache_set_state* out) override;

    const RAL::Scene& get_scene() const { return m_scene; }

private:
    // The view of the object, its leaf under the scene's cursor; null when there is none.
    const RAL::Object* object(std::uint64_t assembly, std::uint64_t index);
    // Reassigned on each call; valid until the next.
    const RAL::Region* region(std::uint64_t assembly, std::uint64_t object, std::uint64_t index);

    RAL::Scene m_scene;
    RAL::Assembly m_assembly;
    RAL::Object m_top;
    RAL::Object m_inner;
    std::unique_ptr<RAL::Region> m_region;
    const RAL::Object* m_region_object = nullptr;
    std::uint64_t m_region_object_index = RAL::NO_INDEX;
    std::uint64_t m_region_assembly = RAL::NO_INDEX;
};

// Makes the BSP jobs read their scenes through Ral_geometry.
void install_ral_geometry();

} // namespace BSP
} // namespace QV

#endif
