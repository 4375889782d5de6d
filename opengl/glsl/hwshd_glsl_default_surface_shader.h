// The built-in default surface as a material shader: Lambert plus Phong from the material's
// simplified description, lit by the drawn object's lights (its light list, or every light
// of the scene when lists are off), plus the diffuse share of the final gather the renderer
// baked per vertex when the scene gathers. Its program follows the scene's lights, shadow
// maps and occlusion, lighting and gathering options, and is built again when they change. It stands in for every material the native GLSL path
// cannot compile, and draws keys without parts as the "fallback material".
#ifndef OPENGL_GLSL_HWSHD_GLSL_DEFAULT_SURFACE_SHADER_H
#define OPENGL_GLSL_HWSHD_GLSL_DEFAULT_SURFACE_SHADER_H

#include "opengl/glsl/hwshd_glsl_default_surface_uniforms.h"
#include "opengl/glsl/hwshd_glsl_shader.h"

#include <memory>
#include <string>

namespace QV {
namespace TRAVERSE {
class Access_scene;
}
namespace HWSHADER {

class Hwshd_native_ogl;

class Hwshd_glsl_default_surface_shader : public Hwshd_glsl_shader {
public:
    Hwshd_glsl_default_surface_shader(Hwshd_native_ogl* path, const std::string& name);

    // Compiles and links the program for the scene's light counts; false when it failed (the
    // shader then draws nothing, and says so once).
    bool build(const TRAVERSE::Access_scene& scene);
    bool activate(const HWLIB::Scene_context& context, const Material_key& key) override;
    int get_light_slots() const { return m_header.number_of_lights; }
    int get_shadow_slots_2d() const { return m_built_2d; }
    int get_shadow_slots_cube() const { return m_built_cube; }
    // The program's own attributes, and the per-vertex occlusion it reads under its own name.
    HWLIB::Vertex_attribute_set get_vertex_attribute_flags() override;

    // What of the scene's render options the program text depends on.
    struct Scene_features {
        bool occlusion = false;   // ambient occlusion or map-based image-based lighting
        bool screen_occlusion = false; // the occlusion comes from a GPU technique
        bool ibl = false;         // map-based image-based lighting
        bool dibl = false;        // "ext_hwdibl_enable" above 0
        bool finalgather = false; // vertex-based final gathering
        bool adaptive = false;    // "ext_use_adaptive_shadow_map_sampling" above 0
        bool operator==(const Scene_features& o) const
        {
            return occlusion == o.occlusion && screen_occlusion == o.screen_occlusion && ibl == o.ibl && dibl == o.dibl && finalgather == o.finalgather &&
                   adaptive == o.adaptive;
        }
        bool operator!=(const Scene_features& o) const { return !(*this == o); }
    };
    static Scene_features scene_features(const TRAVERSE::Access_scene& scene);
    const Scene_features& get_built_features() const { return m_built_features; }
    const Default_surface_header& get_header() const { return m_header; }

private:
    // As many slots as the longest light list, or as the scene has lights without lists.
    int wanted_lights(const TRAVERSE::Access_scene& scene) const;
    // Shadow-map slots of each kind: the most shadow-mapped lights of that kind on one object.
    void wanted_shadow_slots(int* slots_2d, int* slots_cube) const;

    Hwshd_native_ogl* m_path;
    Default_surface_header m_header;
    std::unique_ptr<Hwshd_glsl_default_surface_uniforms> m_uniforms;
    int m_camera_to_world = -1;
    int m_using_depth = -1;
    int m_depth_texture = -1;
    int m_ao_texture = -1;
    int m_built_lights = -1;
    int m_built_2d = 0;
    int m_built_cube = 0;
    Scene_features m_built_features;
    bool m_reads_occlusion = false;
};

} // namespace HWSHADER
} // namespace QV

#endif
