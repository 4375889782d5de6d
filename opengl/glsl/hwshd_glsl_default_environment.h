// The built-in default environment as a material shader: the background behind every object,
// looked up by view direction in the texture of the camera's environment shader (a cube map
// by direction, a 2-D map as a latitude-longitude image), black without a usable texture.
// The native GLSL path draws with it an environment that has no compiled program.
#ifndef OPENGL_GLSL_HWSHD_GLSL_DEFAULT_ENVIRONMENT_H
#define OPENGL_GLSL_HWSHD_GLSL_DEFAULT_ENVIRONMENT_H

#include "opengl/glsl/hwshd_glsl_shader.h"

#include <qv/math.h>

#include <string>

namespace QV {
namespace TRAVERSE {
class Access_scene;
}
namespace HWLIB {
class Hw_texture;
}
namespace HWSHADER {

class Hwshd_native_ogl;

// The GPU copy of the camera environment's texture, or null; `tag` receives its texture tag.
HWLIB::Hw_texture* camera_environment_texture(const Hwshd_native_ogl& owner, const TRAVERSE::Access_scene& scene,
                                              DB::Tag* tag);
// The definition of environment() for the scene: the cube or lat-long lookup for a texture of
// that kind, else black with alpha 0. `uses_texture` is set when the environment has a GPU
// texture, of whatever kind.
std::string generate_environment(const Hwshd_native_ogl& owner, const TRAVERSE::Access_scene& scene,
                                 bool* uses_texture);

class Hwshd_glsl_default_environment : public Hwshd_glsl_shader {
public:
    // Builds the program at once; a null or empty name stands for "unknown env material".
    Hwshd_glsl_default_environment(const TRAVERSE::Access_scene& scene, Hwshd_native_ogl* owner, const char* name);

    // Nothing when the key's environment function does not exist.
    bool activate(const HWLIB::Scene_context& context, const Material_key& key) override;
    void update_per_frame_values(const TRAVERSE::Access_scene& scene);

    int get_environment_location() const { return m_environment_location; }
    unsigned get_environment_sampler_type() const { return m_environment_sampler_type; }

private:
    Hwshd_native_ogl* m_owner;
    qv::math::Matrix<double, 4, 4> m_camera_to_world = qv::math::Matrix<double, 4, 4>::identity();
    int m_camera_to_world_location = -1;
    int m_environment_location = -1;
    unsigned m_environment_sampler_type = 0;
};

} // namespace HWSHADER
} // namespace QV

#endif
