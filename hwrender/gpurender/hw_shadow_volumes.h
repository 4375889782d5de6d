// Stencil shadow volumes of the GPU renderer's frame: after the opaque pass, every
// shadow-casting light left to volumes has the volumes of the opaque shadow-casting regions
// counted into the stencil buffer, and the pixels inside them are darkened by the light's
// shadow factor. Volumes are made on the processor, in world space, one pair of meshes per
// region and light (sides, and caps for depth-fail counting); or, when the options ask for
// "ext_dynamic_gpu_shadow_volumes" and the driver's geometry shader builds, extruded on the GPU
// from one mesh with adjacency per region, whatever the lights. Either kind is kept until the
// scene's geometry, its shadow flags, its lights or the kind asked for change. A region whose
// box's volume holds the eye is counted depth-fail, every other one depth-pass.
//
//   Hw_shadow_volumes volumes(driver);
//   volumes.update(context, objects, is_transparent);   // each frame, after the camera
//   volumes.render(context, eye, world_to_camera);      // after the opaque objects
#ifndef HWRENDER_GPURENDER_HW_SHADOW_VOLUMES_H
#define HWRENDER_GPURENDER_HW_SHADOW_VOLUMES_H

#include "db/core/types.h"
#include "hwrender/hwlib/hw_driver.h"
#include "scene/traverse/traverse_access.h"
#include "scene/traverse/traverse_version.h"

#include <functional>
#include <vector>

namespace QV {
namespace SCENE {
class Object_tri;
}
namespace HWLIB {

class Hw_shadow_volumes {
public:
    // Whether an object is transparent: such objects cast no volume.
    typedef std::function<bool(const TRAVERSE::Access_leaf_object& object)> Transparency;

    explicit Hw_shadow_volumes(I_hw_driver* driver) : m_driver(driver) {}
    // Deletes the driver's meshes; the driver's context must be current.
    ~Hw_shadow_volumes();
    Hw_shadow_volumes(const Hw_shadow_volumes&) = delete;
    Hw_shadow_volumes& operator=(const Hw_shadow_volumes&) = delete;

    // Which lights volumes shadow: the top-level lights that cast shadows and have no shadow
    // map of their own (those are shadowed by their maps).
    static bool light_uses_volumes(const TRAVERSE::Access_leaf_light& light);

    // Collects the lights and the regions of the objects again, and makes their volumes,
    // when anything they depend on changed. True when the volumes were made again.
    bool update(const Scene_context& context, const std::vector<TRAVERSE::Leaf_id>& objects,
                const Transparency& is_transparent);
    // Counts and darkens the volumes of each light; `eye` is the camera's position in world
    // space, `world_to_camera` its matrix (row vectors). The current transform must be the
    // camera's.
    void render(const Scene_context& context, const float eye[3],
                const qv::math::Matrix<double, 4, 4>& world_to_camera);

    // The light as the volumes take it: the origin of a point or spot light (w 1), the unit
    // direction towards an infinite or planar light (w 0).
    static void get_lightpos(const TRAVERSE::Leaf_light& leaf, int type, float out[4]);
    // Whether the eye may lie in the shadow volume the box casts; never false when it does.
    static bool pos_in_bbox_vol(const float box_min[3], const float box_max[3], const float eye[3],
                                const float light[4]);
    // The fraction of its colour a pixel in the light's shadow keeps: the light shader's
    // "factor", 0.3 when its shader cannot be found.
    static float get_shadow_factor(const TRAVERSE::Access_leaf_light& light, const TRAVERSE::Access_scene& scene);
    // Three neighbours a triangle across its edges 0-1, 1-2 and 2-0, -1 for none; `open` when
    // an edge has none or a corner is singular.
    static std::vector<int> neighbours(const SCENE::Access_object<SCENE::Object_tri>& object, bool* open);

    std::size_t region_count() const { return m_regions.size(); }
    std::size_t light_count() const { return m_lights.size(); }
    unsigned volumes_drawn() const { return m_drawn; }
    // Whether the volumes are extruded on the GPU.
    bool on_gpu() const { return m_use_gpu; }

private:
    struct Light {
        TRAVERSE::Leaf_id id;
        DB::Tag_version version;
        int type = 0;
        float position[4] = {0, 0, 0, 1};
    };
    struct Region {
        float box_min[3], box_max[3];
        // On the processor: one id a light, in the order of the lights; on the GPU: the one
        // adjacency mesh. 0 where none could be made.
        std::vector<unsigned> meshes;
        // The adjacency mesh's place, and whether the mesh is not closed.
        qv::math::Matrix<double, 4, 4> obj2world;
        bool open = false;
    };

    void clear();
    bool changed(const TRAVERSE::Access_scene& scene) const;

    I_hw_driver* m_driver;
    std::vector<Light> m_lights;
    std::vector<Region> m_regions;
    TRAVERSE::Scene_version m_versions[7];
    std::vector<std::pair<std::uint32_t, std::uint32_t>> m_objects;
    unsigned m_drawn = 0;
    bool m_use_gpu = false;
};

} // namespace HWLIB
} // namespace QV

#endif
