// The shadow maps of the OpenGL driver: the scene drawn from a light into a map of linear,
// normalised distances, a 2-D depth texture for spot, infinite and planar lights and a cube of
// six distance faces for point lights. A map either carries a slope-dependent bias or is made
// in two passes as a midpoint map (the middle between the nearest and the second-nearest
// surface). Besides the texture it fills the record's texture matrix, the frustum its casters
// are culled with and the depth range of each face, which the shading paths read.
//
// As the driver's shadow-map set, `update` decides per frame which lights' maps are drawn
// again; the plain-description forms below draw one map directly.
//
//   Ogl_shadowmap maps(rc);
//   maps.set_caster_drawer([&](HWLIB::Bvh_oc* bvh, const Light_view& view) { ...draw... });
//   maps.set_shadowmap_texture_resolution(1024, record);
//   maps.render_shadowmap(scene_box, bvh, light, record);
#ifndef OPENGL_DRIVER_OGL_SHADOWMAP_H
#define OPENGL_DRIVER_OGL_SHADOWMAP_H

#include "hwrender/gpurender/hw_shadowmap_set.h"
#include "hwrender/hwlib/hw_shadowmap.h"
#include "opengl/driver/ogl_program_text.h"
#include "opengl/ext/ogl_ext.h"
#include "qv/math.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace QV {
namespace HWSHADER {
class Hwshd_glsl_prog;
}
namespace OPENGL {

class Ogl_framebuffer;
class Ogl_rc;
class Ogl_renderbuffer;
class Ogl_texture;
class Ogl_texture_manager;

// What a map needs of a light: its type (0 point, 1 spot, 2 infinite, 3 planar), the cosine
// of a spot's half angle, the world-to-light matrix (row vectors; the light looks down its -z),
// a planar light's origin in world space and its "shmap_type".
struct Shadow_light {
    int type = 1;
    float spread = 0.5f;
    qv::math::Matrix<double, 4, 4> world_to_light = qv::math::Matrix<double, 4, 4>::identity();
    qv::math::Vector<double, 3> origin;
    int shmap_type = 0;
};

// One view of a light as its casters are drawn: the light's position and view direction in
// world space, the face's near distance, the frustum of the record and the loaded light
// matrices as one world-to-clip matrix (row vectors).
struct Light_view {
    qv::math::Vector<double, 3> eye;
    qv::math::Vector<double, 3> direction;
    float near_distance = 0.0f;
    const BBOX::Frustum* frustum = nullptr;
    int face = 0;
    qv::math::Matrix<double, 4, 4> world_to_clip = qv::math::Matrix<double, 4, 4>::identity();
};

// What a map needs of a traversed light: its element's type and spread, the traversal's
// light view (world to light) and origin, and its "shmap_type"; false when the light's
// element cannot be read.
bool shadow_light_of(const TRAVERSE::Access_leaf_light& light, DB::Transaction* transaction, Shadow_light* out);

class Ogl_shadowmap : public HWLIB::Hw_shadowmap {
public:
    // Draws the casters of one light view; the projection and modelview are loaded.
    typedef std::function<void(HWLIB::Bvh_oc*, const Light_view&)> Caster_drawer;

    // The texts of the programs it builds.
    static std::vector<Program_text> program_texts();
    explicit Ogl_shadowmap(Ogl_rc* rc);
    // Gives every texture back; the context must be current.
    ~Ogl_shadowmap() override;
    Ogl_shadowmap(const Ogl_shadowmap&) = delete;
    Ogl_shadowmap& operator=(const Ogl_shadowmap&) = delete;

    void set_caster_drawer(Caster_drawer drawer) { m_drawer = std::move(drawer); }
    // False when the configuration forbids occlusion queries on several GPUs at once: the
    // casters of a view are then drawn under a process-wide lock.
    void set_draw_unlocked(bool unlocked) { m_draw_unlocked = unlocked; }
    // Plain-versus-midpoint choice for point lights depends on the vendor.
    void set_vendor_ati(bool ati) { m_vendor_ati = ati; }

    // The set's drawing of a traversed light's map, over the traversed scene's box.
    void render_shadowmap(const HWLIB::Scene_context& context, HWLIB::Bvh_oc* bvh,
                          const TRAVERSE::Access_leaf_light& light, HWLIB::Hw_light_shadowmap& record) override;
    void render_point_light(const HWLIB::Scene_context& context, HWLIB::Bvh_oc* bvh,
                            const TRAVERSE::Access_leaf_light& light, HWLIB::Hw_light_shadowmap& record) override;

    // The 2-D map of a spot, infinite or planar light; nothing without a hierarchy.
    void render_shadowmap(const qv::math::Bbox<float, 3>& scene_box, HWLIB::Bvh_oc* bvh, const Shadow_light& light,
                          HWLIB::Hw_light_shadowmap& record);
    // The cube map of a point light.
    void render_point_light(const qv::math::Bbox<float, 3>& scene_box, HWLIB::Bvh_oc* bvh, const Shadow_light& light,
                            HWLIB::Hw_light_shadowmap& record);
    // The smallest of the request and the driver's texture and renderbuffer limits; a record
    // whose size changes loses its texture, so the next render makes one of the new size.
    void set_shadowmap_texture_resolution(unsigned requested, HWLIB::Hw_light_shadowmap& record) const override;
    // Releases a record's texture (the set forgets a light).
    void release(HWLIB::Hw_light_shadowmap& record);

    // Midpoint maps for a record and light: bias not positive and "shmap_type" 0; for point
    // lights only on ATI hardware.
    bool uses_midpoint_map(const HWLIB::Hw_light_shadowmap& record, const Shadow_light& light) const;

    // (near, far) of a light view M (world to the face's view) over the scene box. Near is just
    // short of the nearest corner in front of the light, so casters close to it are kept; a box
    // partly behind the light takes a small fraction of far, one wholly behind 1.0. Far is the
    // largest light-space distance of a corner in front of the light.
    static std::pair<float, float> get_clip_min_max(const qv::math::Bbox<float, 3>& scene_box,
                                                    const qv::math::Matrix<float, 4, 4>& m);
    // The face rotation F(face) of a point light: light view to face view, each face looking
    // down its -z (faces +X, -X, +Y, -Y, +Z, -Z).
    static qv::math::Matrix<float, 4, 4> face_rotation(int face);
    // The light's projection for a face of near n and far f (row vectors, glLoadMatrixf's
    // layout); the window is shifted half a texel towards negative x and y.
    static qv::math::Matrix<double, 4, 4> light_projection(const Shadow_light& light, float n, float f,
                                                           unsigned resolution, double diagonal);
    // Loads the light's projection and modelview for one face and fills the record's frustum,
    // texture matrix and the face's depth range.
    void set_light_matrix(const qv::math::Bbox<float, 3>& scene_box, const Shadow_light& light,
                          HWLIB::Hw_light_shadowmap& record, int face);

    unsigned max_texture_size() const { return m_max_texture_size; }

protected:
    void release_record(HWLIB::Hw_light_shadowmap& record) override { release(record); }

private:
    // The six programs, in the order of the table of sources.
    enum Program { PLAIN_2D, FIRST_2D, SECOND_2D, PLAIN_POINT, FIRST_POINT, SECOND_POINT, PROGRAM_COUNT };

    HWSHADER::Hwshd_glsl_prog* program(Program which);
    Ogl_texture_manager* texture_manager() const;
    const Ogl_extensions* get_ogl_ext() const;
    Ogl_texture* make_float_texture(GLenum target, int size);
    Ogl_texture* create_texture(int hw_format, int size);
    // A depth texture that completes the framebuffer as its depth attachment, or null.
    Ogl_texture* create_depth_texture_render_target(Ogl_framebuffer* framebuffer, int size);
    int depth_format() const;
    void copy_texture(Ogl_texture* texture, unsigned face);
    void render_scene(HWLIB::Bvh_oc* bvh, const Shadow_light& light, const HWLIB::Hw_light_shadowmap& record,
                      int face);
    void free_texture(Ogl_texture*& texture);

    Ogl_rc* m_rc;
    unsigned m_max_texture_size = 0;
    unsigned m_max_renderbuffer_size = 0;
    bool m_draw_unlocked = true;
    bool m_vendor_ati = false;
    Caster_drawer m_drawer;
    std::unique_ptr<Ogl_framebuffer> m_framebuffer_obj;
    std::unique_ptr<Ogl_framebuffer> m_framebuffer_obj_point;
    std::shared_ptr<Ogl_renderbuffer> m_depth_renderbuffer;
    std::shared_ptr<Ogl_renderbuffer> m_color_renderbuffer;
    std::unique_ptr<HWSHADER::Hwshd_glsl_prog> m_programs[PROGRAM_COUNT];
    Ogl_texture* m_intermediate_depth = nullptr;
    Ogl_texture* m_intermediate_color = nullptr;
    // Every record texture handed out, so that destruction gives them back.
    std::vector<Ogl_texture*> m_record_textures;
};

} // namespace OPENGL
} // namespace QV

#endif
