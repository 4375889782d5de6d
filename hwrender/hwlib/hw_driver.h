// The scene renderer's graphics-API-neutral driver: frame brackets, the camera of a tile,
// transforms and render state, and primitives drawn uncached or from cached vertex buffers.
// The OpenGL driver implements it; every call runs on the thread whose context is current.
#ifndef HWRENDER_HWLIB_HW_DRIVER_H
#define HWRENDER_HWLIB_HW_DRIVER_H

#include "hwrender/hwlib/hw_mesh.h"
#include "hwrender/hwlib/hw_rc.h"
#include "hwrender/hwlib/hw_render_output.h"
#include "hwrender/hwlib/hw_scene_context.h"
#include "hwrender/hwlib/hw_technique.h"

#include "qv/math.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace QV {
namespace TRAVERSE {
class Access_scene;
struct Section_cull_options;
}
namespace SCENE {
template <class T>
class Access_object;
class Object_tri;
}
namespace HWLIB {

class Hw_rc;
class Hw_picking;

// One tile of a frame: the supersampling of its colour output and its origin in the target.
struct Hw_render_tile {
    Hw_supersampling ss;
    int x = 0;
    int y = 0;
};

// The camera of a tile as the driver sets it up; matrices take row vectors on the left.
struct Hw_view_state {
    qv::math::Matrix<double, 4, 4> projection = qv::math::Matrix<double, 4, 4>::identity();
    qv::math::Matrix<double, 4, 4> world_to_camera = qv::math::Matrix<double, 4, 4>::identity();
    Hw_render_tile tile;
    View_state view;
};

class Bvh_oc;
class Hw_oit;

// One view of a light as its shadow casters are drawn into a map, the light's projection and
// modelview loaded: where the light is, where it looks, the view's near distance and its
// world-to-clip matrix (row vectors), and the cube face (0 for other maps).
struct Hw_shadow_view {
    float eye[3] = {0, 0, 0};
    float direction[3] = {0, 0, -1};
    float near_distance = 0.0f;
    qv::math::Matrix<double, 4, 4> world_to_clip = qv::math::Matrix<double, 4, 4>::identity();
    int face = 0;
};
// Draws the casters of one light view through the hierarchy.
typedef std::function<void(Bvh_oc* bvh, const Hw_shadow_view& view)> Shadow_caster_drawer;

enum Primitive_type { PRIM_TRIANGLES = 0, PRIM_TRIANGLE_STRIP = 1, PRIM_LINES = 2, PRIM_POINTS = 3 };

class I_hw_driver {
public:
    virtual ~I_hw_driver() = default;

    // False when nothing of the frame can be drawn; end_render follows only a true.
    virtual bool begin_render() = 0;
    virtual void end_render() = 0;
    // The projection of the tile within the camera's full raster, and the world-to-camera
    // matrix; false when the scene has no usable camera.
    virtual bool init_camera(const TRAVERSE::Access_scene& scene, const Hw_render_tile& tile, bool supersampled,
                             Hw_view_state* view) = 0;
    // Indices [first, end) of the arrays; an end past the index count is cut to it.
    virtual void render_primitive(Primitive_type type, const Prim_arrays& arrays, const Vertex_attribute_set& attributes,
                                  std::uint32_t first, std::uint32_t end) = 0;
    // Null when the mesh does not fit the cache.
    virtual Intrusive_ptr<Render_mesh_info> cache_primitive(const Vbo_cache_key& key,
                                                            const Intrusive_ptr<I_mesh_meta_data>& meta,
                                                            Primitive_type type, const Prim_arrays& arrays,
                                                            const Vertex_attribute_set& attributes) = 0;
    virtual Intrusive_ptr<Render_mesh_info> get_cached_primitive(const Vbo_cache_key& key) = 0;
    virtual void render_cached_primitive(const Render_mesh_info& mesh, Primitive_type type,
                                         const Vertex_attribute_set& attributes, std::uint32_t first,
                                         std::uint32_t end) = 0;
    // The glyph of a light of the scene's type (0 point, 1 spot, 2 infinite, 3 planar; a spot
    // shows its spread, the cosine of its cone's half angle) at the current transform.
    virtual void draw_light(int type, float spread)
    {
        (void)type;
        (void)spread;
    }
    // A box, faces outwards, under the current transform.
    virtual void render_bbox(const float min[3], const float max[3])
    {
        (void)min;
        (void)max;
    }
    // The vertex normals (and derivatives, when there are any) of the arrays as lines of the
    // length, under the current transform.
    virtual void render_normals(const Prim_arrays& arrays, float length)
    {
        (void)arrays;
        (void)length;
    }
    // Draws what follows in the diagnostic colours of the options' shading mode (`shade`, not
    // 0) instead of its material, for pass `pass` of it with the options' render mode; true
    // when the mode draws another pass.
    virtual bool set_diag_material(int shade, int render, int pass)
    {
        (void)shade;
        (void)render;
        (void)pass;
        return false;
    }
    virtual void push_transform(const qv::math::Matrix<double, 4, 4>& object_to_world) = 0;
    virtual void pop_transform() = 0;
    virtual void set_face_culling(bool front, bool back) = 0;
    // True when the object-to-world transform keeps handedness.
    virtual void set_frontface(bool keeps_handedness) = 0;
    virtual void enable_blend() = 0;
    virtual void disable_blend() = 0;
    virtual void enable_color_write() = 0;
    virtual void disable_color_write() = 0;
    virtual void enable_depth_write() = 0;
    virtual void disable_depth_write() = 0;
    // Clears colour to transparent black, depth to the far plane and stencil to 0.
    virtual void clear_buffers() = 0;
    // Never null for a driver that was set up.
    virtual Hw_rc* get_context() const = 0;
    // The record the driver counts its draws into, its GPU's own; null counts nothing.
    virtual void set_stats(HWRC::Hw_stats* stats) = 0;

    // Occlusion queries. A driver without them says so, and the culling traversal then opens
    // every node in view.
    virtual bool supports_occlusion_queries() const { return false; }
    // Draws the box without colour or depth writes inside a query; its id, 0 for none.
    virtual unsigned generate_occlusion_query(const qv::math::Bbox<float, 3>& box)
    {
        (void)box;
        return 0;
    }
    // A query around what is drawn until end_manual_occlusion_query, which gives its id.
    virtual bool begin_manual_occlusion_query() { return false; }
    virtual unsigned end_manual_occlusion_query() { return 0; }
    // The samples that passed (waiting for the result); 0 for an unknown id.
    virtual unsigned query_occlusion(unsigned id)
    {
        (void)id;
        return 0;
    }
    virtual bool is_query_occlusion_available(unsigned id)
    {
        (void)id;
        return true;
    }
    virtual bool discard_occlusion_query_id(unsigned id)
    {
        (void)id;
        return false;
    }

    // The picking object, made on the first request and kept; null when the driver has none.
    virtual Hw_picking* get_picking() { return nullptr; }
    // The window depth (0 near to 1 far) of the first width x height pixels of the current
    // output, rows from the bottom; false when the driver cannot read it.
    virtual bool read_depth(int width, int height, float* depth)
    {
        (void)width;
        (void)height;
        (void)depth;
        return false;
    }

    // Brings the shadow maps of the scene's lights up to date; runs before init_camera, since
    // the maps are drawn with the lights' views. A driver without maps does nothing.
    virtual void update_shadowmaps(const Scene_context& context, Bvh_oc* bvh, const Shadow_caster_drawer& draw)
    {
        (void)context;
        (void)bvh;
        (void)draw;
    }

    // The order-independent transparency of the driver's context; null without one.
    virtual Hw_oit* get_oit() { return nullptr; }
    // The technique of a number (Hw_technique::Id), kept by the driver; null when it has none.
    virtual Hw_technique* frame_technique(int id)
    {
        (void)id;
        return nullptr;
    }
    // Dynamic image-based lighting of the driver's context; null without it.
    virtual Hw_dynamic_ibl* frame_dynamic_ibl() { return nullptr; }

    // Stencil shadow volumes. A driver without them refuses begin_shadow_volumes, and nothing
    // else of the pass is called.
    // Clears the stencil and sets up counting; with `visible` the volumes also blend into the
    // picture.
    virtual bool begin_shadow_volumes(bool visible)
    {
        (void)visible;
        return false;
    }
    // Darkens the counted pixels to `darkness` (at least 0.25) of their colour.
    virtual bool end_shadow_volumes(float darkness)
    {
        (void)darkness;
        return false;
    }
    // Depth-pass counting where the eye is surely outside the volumes, depth-fail elsewhere.
    virtual void set_shadow_method(bool depth_pass) { (void)depth_pass; }
    // The volume of a triangle mesh placed by `object_to_world` away from the light (w 1: a
    // position, w 0: the direction towards it), in world space: the id of its sides; id + 1
    // draws its caps. Three neighbours a triangle, negative for an open edge; `two_sided` for
    // meshes that are not closed. 0 when none could be made.
    virtual unsigned generate_volume_mesh_id(const qv::math::Matrix<double, 4, 4>& object_to_world,
                                             const SCENE::Access_object<SCENE::Object_tri>& object,
                                             const qv::math::Vector<float, 4>& light,
                                             const std::vector<int>& adjacency, bool two_sided)
    {
        (void)object_to_world;
        (void)object;
        (void)light;
        (void)adjacency;
        (void)two_sided;
        return 0;
    }
    virtual void render_mesh_id(unsigned id) { (void)id; }
    virtual void delete_mesh_id(unsigned id) { (void)id; }

    // Section planes: what lies on the side the plane's normal points away from is clipped
    // away until the frame ends; the plane is given in world space and set under the camera's
    // transform.
    virtual void set_section_culling(const TRAVERSE::Section_cull_options& options) { (void)options; }
    // Between these two, the objects drawn mark in the stencil where the plane cuts into them;
    // render_section_plane then caps those holes.
    virtual void begin_render_section_stencil() {}
    virtual void end_render_section_stencil() {}
    virtual void render_section_plane(const TRAVERSE::Section_cull_options& options) { (void)options; }

    // Volumes extruded on the GPU, by a geometry shader, from meshes that carry their
    // triangles' neighbours. False when the driver has no geometry shaders or its program
    // does not build; nothing else of these is called then.
    virtual bool gpu_shadow_volumes_available() { return false; }
    // The mesh in object space with three neighbours a triangle (negative for an open edge),
    // drawn under the current transform; deleted by delete_mesh_id. 0 when none was made.
    virtual unsigned generate_adjacency_mesh_id(const SCENE::Access_object<SCENE::Object_tri>& object,
                                                const std::vector<int>& adjacency)
    {
        (void)object;
        (void)adjacency;
        return 0;
    }
    // Counts the volume of an adjacency mesh away from the light (in the camera's space: w 1 a
    // position, w 0 the direction towards it), between begin_shadow_volumes and
    // end_shadow_volumes. `open` for a mesh that is not closed; without `depth_pass` the volume
    // is capped for depth-fail counting.
    virtual void render_gpu_shadow_volume(unsigned id, const qv::math::Vector<float, 4>& light_in_camera, bool open,
                                          bool depth_pass)
    {
        (void)id;
        (void)light_in_camera;
        (void)open;
        (void)depth_pass;
    }
};

} // namespace HWLIB
} // namespace QV

#endif
