// The uniforms of the built-in default surface in one program and what goes into them each
// activation: the material from its simplified description, and every light slot of the
// drawn object with its 2-D or cube shadow map. The caller reads the scene (the object's
// light list, the lights, the renderer's shadow maps) into the plain inputs below and binds
// the shadow textures where this says.
#ifndef OPENGL_GLSL_HWSHD_GLSL_DEFAULT_SURFACE_UNIFORMS_H
#define OPENGL_GLSL_HWSHD_GLSL_DEFAULT_SURFACE_UNIFORMS_H

#include "opengl/glsl/hwshd_glsl_default_header.h"
#include "opengl/glsl/hwshd_glsl_prog.h"

#include <array>
#include <functional>
#include <vector>

namespace QV {
namespace HWLIB {
class Hw_texture;
}
namespace SSHAD {
class Simplify_shader;
}
namespace HWSHADER {

struct Default_light_slot_input {
    bool active = false;       // the light exists, is enabled and has a shader
    int type = 0;              // 0 point, 1 spot, 2 infinite, 3 planar
    qv::math::Color color = qv::math::Color(1, 1, 1, 1);
    float spread_cos = 0.0f;
    float cone = 1.0f;
    float factor = 0.0f;
    int attenuation_type = 0;
    float attenuation_start = 0.0f, attenuation_stop = 0.0f, attenuation_exponent = 0.0f;
    bool shadow = false;       // the light asks for shadows
    qv::math::Matrix<double, 4, 4> light_to_camera = qv::math::Matrix<double, 4, 4>::identity();
    qv::math::Matrix<double, 4, 4> world_to_light = qv::math::Matrix<double, 4, 4>::identity();
    float shadow_softness = 0.0f;
    float shadow_samples = 0.0f;
    int area_shape = 0;
    int shadow_map = -1;       // index into the shadow-map inputs, -1 for none
};

struct Default_shadow_map_input {
    const HWLIB::Hw_texture* texture = nullptr;
    float world_to_shadow_map[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    int resolution = 0;
    float near_far[12] = {};
};

class Hwshd_glsl_default_surface_uniforms {
public:
    enum Material_uniform {
        AMBIENT, DIFFUSE, SPECULAR, SHININESS, TRANSP, REFLECTIVITY, REFLECTIVITY_COLOR,
        MAT_FRESNEL, USE_TEX, TEXTURE, REPUV, ENV_TEXTURE, CAMERA_TO_WORLD, IOR_RATIO, TORUS,
        SWAPUV, WORLD_TO_CAMERA, USING_DEPTH, DEPTH_TEXTURE, JITTER_MATRIX, JITTER_MATRIX_SIZE,
        RECIPR_NB_JITTER_SAMPLES, ONE_OVER_RESOLUTION, USING_DIBL, DIBL_TEXTURE,
        IBL_DIFF_TEXTURE, IBL_GLOSSY_TEXTURE, MATERIAL_UNIFORM_COUNT
    };
    enum Light_member {
        ENABLED, TYPE, POSITION, DIRECTION, COLOR, ATTENUATION_TYPE, ATTENUATION, SPREAD,
        SPREAD_COS, CONE, FACTOR, SHADOW, SHADOW_2D_TECHNIQUE, SHADOW_CUBE_TECHNIQUE,
        LIGHT_MEMBER_COUNT
    };
    enum Shadow_2d_member {
        SM_TECHNIQUE, SM_TEXTURE, SM_EYE_TO_SHADOW_MAP, SM_EYE_TO_LIGHT, SM_NEAR,
        SM_RECIPR_FAR_MINUS_NEAR, SM_ONE_OVER_SIZE, SM_SAMPLES_SQRT, SM_SOFTNESS,
        SM_ADAPTIVE_SAMPLING, SHADOW_2D_MEMBER_COUNT
    };
    enum Shadow_cube_member {
        SC_TEXTURE, SC_EYE_TO_SHADOW_MAP, SC_EYE_TO_LIGHT, SC_CLIP_X, SC_CLIP_Y, SC_CLIP_Z,
        SHADOW_CUBE_MEMBER_COUNT
    };

    // The material texture is bound to unit 0 by the caller; shadow maps of slot i go to
    // header.next_unit + i while that stays below the unit limit.
    typedef std::function<void(int unit, const HWLIB::Hw_texture* texture)> Bind;

    Hwshd_glsl_default_surface_uniforms(const Default_surface_header& header, int nb_2d,
                                        int nb_cube, bool adaptive_sampling, int max_texture_units);

    void locate(const Hwshd_glsl_prog& program);
    int get_material_location(Material_uniform u) const { return m_material[u]; }
    int get_light_location(int slot, Light_member m) const;

    // The material values, with a transparent material of transparency 0 drawn half
    // transparent.
    void upload_material(const Hwshd_glsl_prog& program, const SSHAD::Simplify_shader& s) const;

    // Every light slot: the object's lights in list order, then the rest switched off. A
    // light type outside 0 to 3 is not drawn (with a warning); a shadow map goes to a free
    // slot of its kind on a texture unit below the limit, else the light is unshadowed.
    void upload_lights(const Hwshd_glsl_prog& program, const std::vector<Default_light_slot_input>& lights,
                       const std::vector<Default_shadow_map_input>& shadow_maps, bool receives,
                       const qv::math::Matrix<double, 4, 4>& camera_to_world, const Bind& bind) const;

private:
    Default_surface_header m_header;
    int m_nb_2d;
    int m_nb_cube;
    bool m_adaptive;
    int m_max_units;
    int m_material[MATERIAL_UNIFORM_COUNT];
    int m_first_light_enabled = -1;
    std::vector<std::array<int, LIGHT_MEMBER_COUNT>> m_lights;
    std::vector<std::array<int, SHADOW_2D_MEMBER_COUNT>> m_shadow_2d;
    std::vector<std::array<int, SHADOW_CUBE_MEMBER_COUNT>> m_shadow_cube;
};

} // namespace HWSHADER
} // namespace QV

#endif
