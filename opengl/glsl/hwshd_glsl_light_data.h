// The light data every GLSL material of a frame reads, computed once per scene and
// transaction: one state record per top-level light leaf (camera-space position, direction,
// transforms, type, spread) and the 2-D and cube shadow-map slots handed out in leaf order.
// The caller reads the scene and the renderer's shadow-map records into the plain inputs
// below; the records and value objects sit behind handles that the uniform maps follow.
//
//   Hwshd_glsl_light_data data;
//   if (data.note(scene_id, transaction_id))      // a new scene or transaction
//       data.update(camera_to_world, world_to_camera, lights, shadow_maps, n2d, ncube);
#ifndef OPENGL_GLSL_HWSHD_GLSL_LIGHT_DATA_H
#define OPENGL_GLSL_HWSHD_GLSL_LIGHT_DATA_H

#include "opengl/glsl/hwshd_glsl_light_values.h"

#include <cstdint>
#include <vector>

namespace QV {
namespace HWSHADER {

struct Light_data_input {
    bool active = false;
    int type = 0; // 0 point, 1 spot, 2 infinite, 3 planar
    float spread = 0.0f;
    qv::math::Matrix<double, 4, 4> light_to_world = qv::math::Matrix<double, 4, 4>::identity();
    qv::math::Matrix<double, 4, 4> world_to_light = qv::math::Matrix<double, 4, 4>::identity();
    float shadow_softness = 0.0f;
    float shadow_samples = 0.0f;
    int area_shape = 0; // 0: no area
};

// The renderer's shadow map of one light leaf.
struct Shadow_map_input {
    const HWLIB::Hw_texture* texture = nullptr; // null: the light casts no map
    float world_to_shadow_map[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float near_far[12] = {};                     // (near, far) pairs: 2-D uses the first
    int resolution = 0;                          // texels along a side; 0 when unknown
};

class Hwshd_glsl_light_data {
public:
    typedef Values_handle<Hwshd_glsl_light_state_values> Light_handle;
    typedef Values_handle<Hwshd_glsl_shadow_values> Shadow_handle;

    Hwshd_glsl_light_data();

    // True when the scene or the transaction differs from the one noted last, or the data
    // were cleared since: the caller then updates. Transaction 0 of the first scene too.
    bool note(std::uintptr_t scene, std::uint32_t transaction);
    int get_use_number() const { return m_use_number; }

    // Lights past the shadow-map records have no map; a light type outside 0 to 3 is
    // skipped with a warning, as an inactive light is.
    void update(const qv::math::Matrix<double, 4, 4>& camera_to_world,
                const qv::math::Matrix<double, 4, 4>& world_to_camera,
                const std::vector<Light_data_input>& lights,
                const std::vector<Shadow_map_input>& shadow_maps, int n2d, int ncube);

    // Empties the data; the next note() asks for an update whatever it is given.
    void clear();

    const std::vector<STLEXT::Shared_ptr<Light_handle>>& get_light_states() const { return m_lights; }
    const STLEXT::Shared_ptr<Shadow_handle>& get_shadow_2d_values() const { return m_shadow_2d; }
    const STLEXT::Shared_ptr<Shadow_handle>& get_shadow_cube_values() const { return m_shadow_cube; }

private:
    std::uintptr_t m_scene = 0;
    std::uint32_t m_transaction = 0;
    bool m_noted = false;
    int m_use_number = 0;
    std::vector<STLEXT::Shared_ptr<Light_handle>> m_lights;
    STLEXT::Shared_ptr<Shadow_handle> m_shadow_2d;
    STLEXT::Shared_ptr<Shadow_handle> m_shadow_cube;
};

} // namespace HWSHADER
} // namespace QV

#endif
