/*
 * Turns the plain light and shadow-map inputs of one scene and transaction into what GLSL
 * materials read: camera-space light records and numbered shadow slots. The caller asks note()
 * whether anything is new and runs update() when it is. update() first makes the value objects fit
 * the counts, then fills them light by light. Records and slot values are reused from one update
 * to the next, so their setters can tell changed values from repeated ones. clear() empties the
 * handles but keeps them, and the next update() refills them.
 */
#include "opengl/glsl/hwshd_glsl_light_data.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"

#include <algorithm>
#include <cmath>

namespace QV {
namespace HWSHADER {

namespace {

typedef qv::math::Matrix<double, 4, 4> Matrix4d;

// Copies element by element, so the floats must already be in the element order of the matrix
// class.
Matrix4d widen(const float* m)
{
    Matrix4d d;
    for (int i = 0; i < 16; ++i)
        d.elements[i] = m[i];
    return d;
}

// A near plane of 1 and a far plane of 5 give 0.25; equal planes give 0.
float reciprocal_range(float near_plane, float far_plane)
{
    // An empty range would give an infinite scale and NaN depths in every lookup.
    const float range = far_plane - near_plane;
    // The finite test also catches a range so small that its reciprocal overflows, and planes that
    // are NaN.
    return range != 0.0f && std::isfinite(1.0f / range) ? 1.0f / range : 0.0f;
}

} // namespace

// Both shadow handles exist from the start with nothing in them, so uniform maps can be tied to
// them before the first update.
Hwshd_glsl_light_data::Hwshd_glsl_light_data()
    : m_shadow_2d(new Shadow_handle), m_shadow_cube(new Shadow_handle)
{
}

bool Hwshd_glsl_light_data::note(std::uintptr_t scene, std::uint32_t transaction)
{
    // Without m_noted, a first scene 0 with transaction 0 would match the initial members and
    // never be updated.
    if (m_noted && scene == m_scene && transaction == m_transaction)
        return false;
    m_noted = true;
    m_scene = scene;
    m_transaction = transaction;
    ++m_use_number;
    return true;
}

void Hwshd_glsl_light_data::clear()
{
    // Handles stay, so maps made before see the emptied data and then the rebuilt ones.
    for (auto& light : m_lights)
        light->current = STLEXT::Shared_ptr<Hwshd_glsl_light_state_values>();
    m_shadow_2d->current = STLEXT::Shared_ptr<Hwshd_glsl_shadow_values>();
    m_shadow_cube->current = STLEXT::Shared_ptr<Hwshd_glsl_shadow_values>();
    // The use number is not reset, so it keeps rising across a clear.
    m_noted = false;
}

void Hwshd_glsl_light_data::update(const Matrix4d& camera_to_world, const Matrix4d& world_to_camera,
                                   const std::vector<Light_data_input>& lights,
                                   const std::vector<Shadow_map_input>& shadow_maps, int n2d,
                                   int ncube)
{
    n2d = std::max(n2d, 0);
    ncube = std::max(ncube, 0);
    // The values object is replaced only when the slot count differs. Keeping it preserves its
    // stamps, so unchanged arrays need not be sent again.
    if (!m_shadow_2d->current || m_shadow_2d->current->get_slot_count() != n2d)
        m_shadow_2d->current =
            STLEXT::Shared_ptr<Hwshd_glsl_shadow_values>(new Hwshd_glsl_shadow_2d_map_values(n2d));
    if (!m_shadow_cube->current || m_shadow_cube->current->get_slot_count() != ncube)
        m_shadow_cube->current = STLEXT::Shared_ptr<Hwshd_glsl_shadow_values>(
            new Hwshd_glsl_shadow_cube_map_values(ncube));
    // The casts hold because this method puts only these two classes into the respective handles.
    auto* flat = static_cast<Hwshd_glsl_shadow_2d_map_values*>(m_shadow_2d->current.get());
    auto* cube = static_cast<Hwshd_glsl_shadow_cube_map_values*>(m_shadow_cube->current.get());

    // On a new light count the old handles are emptied before they are dropped: a map still
    // holding one finds no record and sends nothing.
    if (m_lights.size() != lights.size()) {
        for (auto& light : m_lights)
            light->current = STLEXT::Shared_ptr<Hwshd_glsl_light_state_values>();
        m_lights.clear();
        for (std::size_t i = 0; i < lights.size(); ++i) {
            STLEXT::Shared_ptr<Light_handle> handle(new Light_handle);
            handle->current = STLEXT::Shared_ptr<Hwshd_glsl_light_state_values>(
                new Hwshd_glsl_light_state_values(int(i)));
            m_lights.push_back(handle);
        }
    } else {
        // After a clear the handles are empty: each gets a new record.
        for (std::size_t i = 0; i < m_lights.size(); ++i)
            if (!m_lights[i]->current)
                m_lights[i]->current = STLEXT::Shared_ptr<Hwshd_glsl_light_state_values>(
                    new Hwshd_glsl_light_state_values(int(i)));
    }

    // Slots are counted separately for 2-D and cube maps, in the order of the lights.
    int k2d = 0;
    int kcube = 0;
    for (std::size_t i = 0; i < lights.size(); ++i) {
        const Light_data_input& in = lights[i];
        Hwshd_glsl_light_state_values& record = *m_lights[i]->current;
        // An inactive light uses up no slot, and its record stays as it was.
        if (!in.active)
            continue;
        if (in.type < 0 || in.type > 3) {
            if (LOG::mod_log)
                LOG::mod_log->warning(SYSTEM::M_HWSH, LOG::ILogger::REND, 62,
                                      "Light %lu has the unknown type %i and is not drawn.",
                                      static_cast<unsigned long>(i), in.type);
            record.set_shadow_2d_index(-1);
            record.set_shadow_cube_index(-1);
            continue;
        }
        record.set_type(in.type);
        record.set_spread(in.spread);
        // Transforms apply from left to right here, light to world and then world to camera, which
        // leaves the translation in row 3.
        const Matrix4d light_to_camera = in.light_to_world * world_to_camera;
        qv::math::Vector<float, 3> position;
        position.x = float(light_to_camera(3, 0));
        position.y = float(light_to_camera(3, 1));
        position.z = float(light_to_camera(3, 2));
        record.set_position(position);
        qv::math::Vector<float, 3> direction;
        // The light points along its negative z axis, so the direction is the negated row 2.
        direction.x = float(-light_to_camera(2, 0));
        direction.y = float(-light_to_camera(2, 1));
        direction.z = float(-light_to_camera(2, 2));
        const float length = std::sqrt(direction.x * direction.x + direction.y * direction.y +
                                       direction.z * direction.z);
        // Normalizing removes the scale of the transform. A zero direction has an infinite
        // reciprocal length and is left alone instead of becoming NaN.
        if (std::isfinite(1.0f / length)) {
            direction.x /= length;
            direction.y /= length;
            direction.z /= length;
        }
        record.set_direction(direction);
        record.set_light_to_camera(light_to_camera);

        // Reset before the map is looked at, so a light that lost its map does not keep the slot
        // of an earlier update.
        record.set_shadow_2d_index(-1);
        record.set_shadow_cube_index(-1);
        // The renderer may have fewer records than lights: those have no map.
        const Shadow_map_input* map = i < shadow_maps.size() ? &shadow_maps[i] : nullptr;
        if (!map || !map->texture)
            continue;
        const Matrix4d eye_to_shadow_map = camera_to_world * widen(map->world_to_shadow_map);
        const Matrix4d eye_to_light = camera_to_world * in.world_to_light;
        // Point lights take a cube slot, the other three types a 2-D slot.
        if (in.type != 0) {
            // With n2d = 2, three spot lights with maps get the indices 0, 1 and -1: the counter
            // runs on, but nothing is written past the last slot.
            if (k2d < n2d) {
                record.set_shadow_2d_index(k2d);
                flat->set_shadow_map_texture(k2d, map->texture);
                // Softness alone is not enough: with one sample or fewer the shadow counts as
                // hard.
                const bool soft = in.shadow_softness > 0.0f && in.shadow_samples > 1.0f;
                if (!soft)
                    flat->set_technique(k2d, 0);
                else if (in.area_shape == 0)
                    flat->set_technique(k2d, 1);
                flat->set_eye_to_shadow_map(k2d, eye_to_shadow_map);
                flat->set_eye_to_light(k2d, eye_to_light);
                flat->set_near(k2d, map->near_far[0]);
                flat->set_recipr_far_minus_near(k2d, reciprocal_range(map->near_far[0], map->near_far[1]));
                // The shader gets samples per side: 16 gives 4, and 10 gives 3. The absolute value
                // keeps a negative count from giving NaN.
                flat->set_samples_sqrt(k2d, std::floor(std::sqrt(std::fabs(in.shadow_samples))));
                flat->set_softness(k2d, 0.5f * in.shadow_softness);
                flat->set_adaptive_sampling(k2d, false);
                // A side of 1024 texels gives 1/1024; an unknown resolution gives 1 rather than a
                // division by zero.
                const float texel = map->resolution > 0 ? 1.0f / float(map->resolution) : 1.0f;
                flat->set_one_over_size(k2d, texel, texel);
                // True for infinite and planar lights, false for spots.
                flat->set_directional(k2d, in.type >= 2);
            }
            ++k2d;
        } else {
            if (kcube < ncube) {
                record.set_shadow_cube_index(kcube);
                cube->set_shadow_map_texture(kcube, map->texture);
                cube->set_eye_to_shadow_map(kcube, eye_to_shadow_map);
                cube->set_eye_to_light(kcube, eye_to_light);
                // The twelve values are six (near, far) pairs, two for each axis. Each pair goes
                // up as near and reciprocal range, so (1, 5) becomes 1 and 0.25.
                const float* k = map->near_far;
                cube->set_clip_values_in_x_direction(kcube, k[0], reciprocal_range(k[0], k[1]), k[2],
                                                     reciprocal_range(k[2], k[3]));
                cube->set_clip_values_in_y_direction(kcube, k[4], reciprocal_range(k[4], k[5]), k[6],
                                                     reciprocal_range(k[6], k[7]));
                cube->set_clip_values_in_z_direction(kcube, k[8], reciprocal_range(k[8], k[9]), k[10],
                                                     reciprocal_range(k[10], k[11]));
            }
            ++kcube;
        }
    }
}

} // namespace HWSHADER
} // namespace QV
