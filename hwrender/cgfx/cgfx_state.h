// The two state records a CgFX material reads per draw: the scene's (camera, raster, time)
// and the drawn object's; and the serial order of the use stamps by which the path's caches
// drop their least recently used materials.
//
// Matrices are 16 floats in row order in the traversal's row-vector convention (a point is a
// row vector times the matrix), so a chain of transforms is the product in the order applied.
#ifndef HWRENDER_CGFX_CGFX_STATE_H
#define HWRENDER_CGFX_CGFX_STATE_H

#include <cstdint>

namespace QV {
namespace HWSHADER {

struct Cgfx_state {
    Cgfx_state();

    // World to camera and camera to raster, with their inverses, and the world-raster pair
    // made from both: world_to_raster = world_to_camera · camera_to_raster, and
    // raster_to_world its inverse. False, with nothing changed, when either is singular.
    bool set_camera(const float world_to_camera_in[16], const float camera_to_raster_in[16]);

    float world_to_camera[16];
    float camera_to_world[16];
    float camera_to_raster[16];
    float raster_to_camera[16];
    float world_to_raster[16];
    float raster_to_world[16];
    float ndc_to_raster[16];
    float incident_ior = 0;
    float animation_time = 0;
    float animation_frame = 0;
    float shutter_time = 0;
    float shutter_duration = 0;
    float shutter_position = 0;
    float shutter_open = 0;
    float shutter_close = 0;
    float orthographic = 0;
    float focal_length = 0;
    float aperture = 0;
    float aspect_ratio = 0;
    float near_clip = 0;
    float far_clip = 0;
    float camera_offset[2] = {0, 0};
    float dof_radius = 0;
    float image_x_resolution = 0;
    float image_y_resolution = 0;
    float window_left = 0;
    float window_right = 0;
    float window_top = 0;
    float window_bottom = 0;
    float differential_scale = 0;
    float clip_plane[4] = {0, 0, 0, 0};
};

struct Cgfx_object_state {
    Cgfx_object_state() { reset(); }
    // Identity matrices, label 0.
    void reset();
    // The instance transform, its inverse, and its products with the scene's raster pair
    // (object_to_raster = object_to_world · world_to_raster). False, with nothing changed,
    // when the transform is singular. The same transform under the same camera changes nothing
    // and is not computed again.
    bool set_transform(const float object_to_world_in[16], const Cgfx_state& scene);

    float object_to_world[16];
    float world_to_object[16];
    float object_to_raster[16];
    float raster_to_object[16];
    std::int32_t object_label = 0;

private:
    // The transform and the scene's world-raster matrix the matrices above were made from,
    // once made.
    bool m_made = false;
    float m_made_from[16] = {};
    float m_made_with[16] = {};
};

namespace HWSHD_CGFX {

// Whether stamp a was written before stamp b, reading both as serial numbers: for stamps
// less than 2^31 apart the older comes first also across the wrap of the 32-bit counter.
// Equal stamps are neither.
bool is_older_stamp(std::uint32_t a, std::uint32_t b);

// a ← a · b.
void multiply(float a[16], const float b[16]);
// The inverse into out; false, out unchanged, for a singular or not finite matrix.
bool invert(const float in[16], float out[16]);
void set_identity(float m[16]);

} // namespace HWSHD_CGFX
} // namespace HWSHADER
} // namespace QV

#endif
