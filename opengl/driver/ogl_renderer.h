// The set-up of the OpenGL driver of the GPU scene renderer: it opens a full rendering context
// on a display, checks that the graphics processor can run the renderer, creates the objects
// it draws with (vertex-buffer builder, streaming buffer, vertex-buffer cache, primitive
// renderer) and sets the texture and vertex-buffer cache limits.
//
//   Ogl_renderer driver(options);
//   if (driver.init(":0")) ... driver.get_context() ...
#ifndef OPENGL_DRIVER_OGL_RENDERER_H
#define OPENGL_DRIVER_OGL_RENDERER_H

#include "hwrender/hwlib/hw_driver.h"
#include "opengl/driver/ogl_module.h"
#include "opengl/driver/ogl_picking.h"
#include "opengl/driver/ogl_oit.h"
#include "opengl/ogl_rc.h"
#include "qv/math.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace SCENE {
template <class T>
class Access_object;
class Object_tri;
}
namespace HWSHADER {
class Hwshd_glsl_prog;
}
namespace TRAVERSE {
class Access_leaf_object;
struct Section_cull_options;
}
namespace OPENGL {

class Cuda_rt_tracer;
class Ogl_extensions;
class Ogl_frame_techniques;
class Ogl_ambient_occlusion_texture_technique;
class Ogl_blueprint_renderer;
class Ogl_cuda_shadows_texture_technique;
class Ogl_dynamic_ibl;
class Ogl_particle_map_access_technique;
class Ogl_picking;
class Ogl_pmap;
class Ogl_pmap_renderer_ao;
class Ogl_screen_space_ambient_occlusion;
class Ogl_shadowmap;
class Ogl_texture_technique;
class Ogl_primitive_renderer;
class Ogl_rc;
class Vbo_builder;
class Vbo_cache;
class Vertex_buffer_object;

class Ogl_renderer : public HWLIB::I_hw_driver {
public:
    // Extensions the renderer cannot run without, in the order the messages list them.
    static const char* const s_required_opengl_extensions[];
    // Extensions of one vendor that nothing draws with; they are reported when present and
    // never refuse a driver.
    static const char* const s_optional_opengl_extensions[];

    explicit Ogl_renderer(const Opengl_options& options = Opengl_options());
    ~Ogl_renderer() override;
    Ogl_renderer(const Ogl_renderer&) = delete;
    Ogl_renderer& operator=(const Ogl_renderer&) = delete;

    // Opens the context and creates everything; a second call first destroys what the first
    // made, with the old context current, then starts again on a new context.
    bool init(const char* display);

    bool required_opengl_version_supported() const;
    bool required_opengl_extensions_present();
    const std::vector<std::string>& get_missing_extensions() const { return m_missing_extensions; }
    // The requirement messages for a version text and the missing extensions, as init logs
    // them; empty when both pass.
    static std::vector<std::string> requirement_messages(const std::string& version, bool version_ok,
                                                         const std::vector<std::string>& missing);
    // Limits in bytes from the options and the first GPU's memory in kB.
    static void resource_limits(const Opengl_options& options, unsigned gpu_memory_kb, bool vbo_cache,
                                long long* texture_limit, long long* vbo_limit);
    void setup_resource_limits();

    Ogl_rc* get_context() const override { return m_context.get(); }
    const Ogl_extensions* get_ogl_ext() const;
    Ogl_primitive_renderer* get_primitive_renderer() const { return m_primitive_renderer.get(); }
    Vbo_builder* get_vbo_builder() const { return m_vbo_builder.get(); }
    Vertex_buffer_object* get_stream_vbo() const { return m_stream_vbo.get(); }
    Vbo_cache* get_vbo_cache() const { return m_vbo_cache.get(); }
    bool uses_vbo_cache() const { return m_use_vbo_cache; }
    int get_max_vertex_attribs() const { return m_max_vertex_attribs; }
    // Owned by the driver; null before a successful init.
    Ogl_shadowmap* get_shadowmap() const { return m_shadowmap.get(); }
    // Made on the first request and kept; null without a context.
    Ogl_picking* get_picking() override;
    Ogl_oit* get_oit() override;
    // Made at init with the context; null before a successful init.
    Ogl_dynamic_ibl* get_dynamic_ibl() const { return m_dynamic_ibl.get(); }
    Ogl_pmap* get_pmap() const { return m_pmap.get(); }
    Ogl_pmap_renderer_ao* get_pmap_renderer_ao() const { return m_pmap_renderer_ao.get(); }
    // The context's; made with the context, or by init when no maker was installed.
    Ogl_blueprint_renderer* get_blueprint_renderer() const;
    Ogl_screen_space_ambient_occlusion* get_ssao() const { return m_ssao.get(); }
    // The G-buffer techniques by number: 0 ray-traced ambient occlusion, 3 the final-gather
    // particle map, 4 ray-traced shadows; null for other numbers. Without the outside CUDA
    // components they are unavailable and publish results that add nothing.
    Ogl_texture_technique* get_technique(int number) const;
    // The techniques and dynamic image-based lighting as the scene renderer's frame runs them.
    HWLIB::Hw_technique* frame_technique(int id) override;
    HWLIB::Hw_dynamic_ibl* frame_dynamic_ibl() override;
    bool occlusion_query_supported() const;
    bool geometry_shader_available() const;

    // Occlusion queries on boxes and by hand; identifiers come from the context's query manager.
    bool supports_occlusion_queries() const override { return occlusion_query_supported(); }
    unsigned generate_occlusion_query(const qv::math::Bbox<float, 3>& box) override;
    bool begin_manual_occlusion_query() override;
    unsigned end_manual_occlusion_query() override;
    unsigned query_occlusion(unsigned id) override;
    bool is_query_occlusion_available(unsigned id) override;
    bool discard_occlusion_query_id(unsigned id) override;

    // Draws every light's map that must be drawn again, its casters through `draw`, and hands
    // the maps to the context's shader manager.
    void update_shadowmaps(const HWLIB::Scene_context& context, HWLIB::Bvh_oc* bvh,
                           const HWLIB::Shadow_caster_drawer& draw) override;

    // Stencil shadow volumes: depth-fail counting unless set_shadow_method(true).
    bool begin_shadow_volumes(bool visible) override;
    bool end_shadow_volumes(float darkness) override;
    void set_shadow_method(bool depth_pass) override;
    // The samples of the shadow volume a box casts away from a light (w 1: a position, w 0:
    // the direction towards the light).
    unsigned box_shadow_vol_occlusion_query(const qv::math::Bbox<float, 3>& box,
                                            const qv::math::Vector<float, 4>& light);
    // The shadow volume of a triangle mesh as two consecutive display lists, the extruded
    // silhouette quads and (identifier + 1) the front and back caps; the caller draws and deletes
    // both. The adjacency holds three neighbours a triangle, negative for an open edge; a list
    // too short for the mesh counts its missing entries as open.
    unsigned generate_volume_mesh_id(const TRAVERSE::Access_leaf_object& leaf,
                                     const SCENE::Access_object<SCENE::Object_tri>& object,
                                     const qv::math::Vector<float, 4>& light, const std::vector<int>& adjacency,
                                     bool two_sided);
    unsigned generate_volume_mesh_id(const qv::math::Matrix<double, 4, 4>& object_to_world,
                                     const SCENE::Access_object<SCENE::Object_tri>& object,
                                     const qv::math::Vector<float, 4>& light, const std::vector<int>& adjacency,
                                     bool two_sided) override;
    // One list of triangles with adjacency in object space, for geometry shaders; an open edge
    // has a vertex of w 0 across it.
    unsigned generate_adjacency_mesh_id(const TRAVERSE::Access_leaf_object& leaf,
                                        const SCENE::Access_object<SCENE::Object_tri>& object,
                                        const std::vector<int>& adjacency);
    unsigned generate_adjacency_mesh_id(const SCENE::Access_object<SCENE::Object_tri>& object,
                                        const std::vector<int>& adjacency) override;
    // The built-in shadow-volume program is built on the first call.
    bool gpu_shadow_volumes_available() override;
    void render_gpu_shadow_volume(unsigned id, const qv::math::Vector<float, 4>& light_in_camera, bool open,
                                  bool depth_pass) override;
    void render_mesh_id(unsigned id) override;
    void delete_mesh_id(unsigned id) override;

    // Section planes: clipping by the plane, the stencil of the cut objects, and the cap.
    void set_section_culling(const TRAVERSE::Section_cull_options& options) override;
    void begin_render_section_stencil() override;
    void end_render_section_stencil() override;
    void render_section_plane(const TRAVERSE::Section_cull_options& options) override;
    // Two unit directions spanning the plane of normal n: the first is the cross product of
    // the axis least parallel to n with n, so no normal loses its cap; false for a zero or
    // undefined normal.
    static bool section_plane_axes(const float n[3], float t1[3], float t2[3]);
    // The plane equation of the clip plane: the normal and minus its dot with the origin.
    static void section_plane_equation(const TRAVERSE::Section_cull_options& options, double equation[4]);

    // The frame: fixed-function defaults, the tile's camera, render state and primitives.
    void draw_light(int type, float spread) override;
    // Shade 1 draws in the constant colour; 2 draws hidden lines, the faces in the background
    // colour pushed back on pass 0, the edges in the constant colour on pass 1; 3 gives each
    // call the next colour of a cycle of seven that all drivers of the process share.
    bool set_diag_material(int shade, int render, int pass) override;
    void render_normals(const HWLIB::Prim_arrays& arrays, float length) override;
    void render_bbox(const float min[3], const float max[3]) override;
    bool begin_render() override;
    void end_render() override;
    bool init_camera(const TRAVERSE::Access_scene& scene, const HWLIB::Hw_render_tile& tile, bool supersampled,
                     HWLIB::Hw_view_state* view) override;
    void render_primitive(HWLIB::Primitive_type type, const HWLIB::Prim_arrays& arrays,
                          const HWLIB::Vertex_attribute_set& attributes, std::uint32_t first, std::uint32_t end) override;
    HWLIB::Intrusive_ptr<HWLIB::Render_mesh_info> cache_primitive(const HWLIB::Vbo_cache_key& key,
                                                                  const HWLIB::Intrusive_ptr<HWLIB::I_mesh_meta_data>& meta,
                                                                  HWLIB::Primitive_type type,
                                                                  const HWLIB::Prim_arrays& arrays,
                                                                  const HWLIB::Vertex_attribute_set& attributes) override;
    HWLIB::Intrusive_ptr<HWLIB::Render_mesh_info> get_cached_primitive(const HWLIB::Vbo_cache_key& key) override;
    void render_cached_primitive(const HWLIB::Render_mesh_info& mesh, HWLIB::Primitive_type type,
                                 const HWLIB::Vertex_attribute_set& attributes, std::uint32_t first,
                                 std::uint32_t end) override;
    void push_transform(const qv::math::Matrix<double, 4, 4>& object_to_world) override;
    void pop_transform() override;
    void set_face_culling(bool front, bool back) override;
    void set_frontface(bool keeps_handedness) override;
    void enable_blend() override;
    void disable_blend() override;
    void enable_color_write() override;
    void disable_color_write() override;
    void enable_depth_write() override;
    void disable_depth_write() override;
    void clear_buffers() override;
    bool read_depth(int width, int height, float* depth) override;
    void set_stats(HWRC::Hw_stats* stats) override { m_stats = stats; }

    // The near and far planes for a scene box in camera space (an empty box stands for the
    // unit cube around the origin) within the camera's clipping range.
    static void fit_clip_planes(const qv::math::Bbox<float, 3>& camera_box, float clip_min, float clip_max,
                                double* near_plane, double* far_plane);

private:
    // Draws [first, end) of the bound buffer, end cut to its index count, and counts it.
    void draw_bound(const Vertex_buffer_object& vbo, unsigned mode, std::uint32_t first, std::uint32_t end);

    // Releases every object in the order of destruction, the context last.
    void destroy();

    Opengl_options m_options;
    std::unique_ptr<Ogl_rc> m_context;
    std::unique_ptr<Ogl_primitive_renderer> m_primitive_renderer;
    int m_max_vertex_attribs = 0;
    bool m_use_vbo_cache = true;
    std::unique_ptr<Vbo_builder> m_vbo_builder;
    std::unique_ptr<Vertex_buffer_object> m_stream_vbo;
    std::unique_ptr<Vbo_cache> m_vbo_cache;
    std::unique_ptr<Ogl_shadowmap> m_shadowmap;
    std::unique_ptr<Ogl_picking> m_picking;
    // The shadow-volume program and its uniforms; tried once a context.
    std::unique_ptr<HWSHADER::Hwshd_glsl_prog> m_shadow_volume_program;
    bool m_shadow_volume_program_tried = false;
    int m_loc_l_pos = -1, m_loc_robust = -1, m_loc_zpass = -1;
    std::unique_ptr<Ogl_oit> m_oit;
    std::unique_ptr<Ogl_dynamic_ibl> m_dynamic_ibl;
    std::unique_ptr<Ogl_pmap> m_pmap;
    std::unique_ptr<Ogl_pmap_renderer_ao> m_pmap_renderer_ao;
    std::unique_ptr<Ogl_screen_space_ambient_occlusion> m_ssao;
    // The outside ray tracer of the techniques, null without CUDA; it outlives them.
    std::unique_ptr<Cuda_rt_tracer> m_cuda_tracer;
    std::unique_ptr<Ogl_ambient_occlusion_texture_technique> m_ao_technique;
    std::unique_ptr<Ogl_particle_map_access_technique> m_final_gather_technique;
    std::unique_ptr<Ogl_cuda_shadows_texture_technique> m_shadows_technique;
    std::unique_ptr<Ogl_frame_techniques> m_frame_techniques;
    std::vector<std::string> m_missing_extensions;
    HWRC::Hw_stats* m_stats = nullptr;
};

} // namespace OPENGL
} // namespace QV

#endif
