// The shadow maps of a scene's lights, kept from frame to frame: a record per light of the
// top-level scene, redrawn only when a scene counter it depends on moved, the light's bias
// changed or its map was dropped, and handed to the shader manager each frame. The drawing is
// the graphics API's business (its subclass).
//
//   Ogl_shadowmap maps(rc);            // a Hw_shadowmap
//   maps.update(context, bvh);         // once a frame, before the camera is set up
#ifndef HWRENDER_GPURENDER_HW_SHADOWMAP_SET_H
#define HWRENDER_GPURENDER_HW_SHADOWMAP_SET_H

#include "hwrender/hwlib/hw_scene_context.h"
#include "hwrender/hwlib/hw_shadowmap.h"
#include "scene/traverse/traverse_access.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace QV {
namespace HWSHADER {
class Hwshader_manager;
}
namespace HWLIB {

// The counters of the traversed scene a trigger may watch. The scene's object-visible counter
// has no id: showing or hiding an object changes no shadow.
enum Scene_version_id {
    SCENE_VERSION_TOPOLOGY = 0,
    SCENE_VERSION_OBJECT_TOPOLOGY = 1,
    SCENE_VERSION_ASSEMBLY = 2,
    SCENE_VERSION_OBJECT = 3,
    SCENE_VERSION_STATIC_OBJECT = 4,
    SCENE_VERSION_LIGHT = 5,
    SCENE_VERSION_LIGHT_SHADER = 6,
    SCENE_VERSION_SHADER = 7,
    SCENE_VERSION_OBJECT_DISABLE = 8,
    SCENE_VERSION_OBJECT_SHADOW_FLAG = 9,
    SCENE_VERSION_COUNT = 10
};

// Whether any of the watched counters moved since the last update. A new trigger holds zeros.
class Scene_version_trigger {
public:
    void enable_version(Scene_version_id id, bool on);
    // One value per id: the counter's (host << 32 | count) when enabled and the accessor holds
    // a traversed scene, else 0.
    void make_version_list(const TRAVERSE::Access_scene& scene, unsigned long long* out) const;
    bool needs_update(const TRAVERSE::Access_scene& scene) const;
    void update(const TRAVERSE::Access_scene& scene);

private:
    unsigned long long m_versions[SCENE_VERSION_COUNT] = {};
    bool m_enabled[SCENE_VERSION_COUNT] = {};
};

// The light's bias, samples and half its softness into the record; true when the bias changed
// (a NaN on either side counts as a change), which asks for the map to be drawn again.
bool set_shadowmap_parameters(Hw_light_shadowmap& record, const TRAVERSE::Access_leaf_light& light);
bool set_default_shadowmap_parameters(Hw_light_shadowmap& record, const Hw_light_shadowmap& defaults);

class Hw_shadowmap {
public:
    // The manager's shadow-map list is filled by every update; it may be null.
    explicit Hw_shadowmap(HWSHADER::Hwshader_manager* manager);
    virtual ~Hw_shadowmap();
    Hw_shadowmap(const Hw_shadowmap&) = delete;
    Hw_shadowmap& operator=(const Hw_shadowmap&) = delete;

    // Brings the map of every shadow-casting top-level light up to date; always true.
    bool update(const Scene_context& context, Bvh_oc* bvh);

    // The 2-D map of a spot, infinite or planar light into the record.
    virtual void render_shadowmap(const Scene_context& context, Bvh_oc* bvh, const TRAVERSE::Access_leaf_light& light,
                                  Hw_light_shadowmap& record) = 0;
    // The six faces of a point light's cube.
    virtual void render_point_light(const Scene_context& context, Bvh_oc* bvh,
                                    const TRAVERSE::Access_leaf_light& light, Hw_light_shadowmap& record) = 0;
    // The request limited by the hardware; a record whose size changes loses its texture.
    virtual void set_shadowmap_texture_resolution(unsigned requested, Hw_light_shadowmap& record) const = 0;

    const std::vector<Hw_light_shadowmap>& get_shadowmaps() const { return m_shadowmaps; }

protected:
    // Called for records the set drops because the scene has fewer lights; they may hold a
    // texture of the subclass's.
    virtual void release_record(Hw_light_shadowmap& record) { (void)record; }

    std::vector<Hw_light_shadowmap> m_shadowmaps;
    std::unique_ptr<Scene_version_trigger> m_trigger;
    HWSHADER::Hwshader_manager* m_shader_manager;
};

} // namespace HWLIB
} // namespace QV

#endif
