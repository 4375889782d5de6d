// The per-frame scene state of the native GLSL path, from the camera and the tile being
// drawn: the transforms between world, camera and raster space, the camera's values and the
// fixed shutter and index values. The caller reads the camera from the scene; this is the
// arithmetic, so it can be checked against OpenGL's own projection of a point.
#ifndef OPENGL_GLSL_HWSHD_GLSL_SCENE_MATRICES_H
#define OPENGL_GLSL_HWSHD_GLSL_SCENE_MATRICES_H

#include "opengl/glsl/hwshd_glsl_state_values.h"

namespace QV {
namespace HWSHADER {

struct Scene_camera_values {
    qv::math::Matrix<double, 4, 4> camera_to_world = qv::math::Matrix<double, 4, 4>::identity();
    qv::math::Matrix<double, 4, 4> world_to_camera = qv::math::Matrix<double, 4, 4>::identity();
    // OpenGL's projection matrix as glGetFloatv gives it: read row by row, the row-vector
    // form of camera to clip space.
    float projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float viewport_x = 0, viewport_y = 0, viewport_width = 1, viewport_height = 1;
    float frame_time = 0, frame_number = 0;
    int resolution_x = 0, resolution_y = 0;
    bool orthographic = false;
    float focal_length = 0, aperture = 0, aspect_ratio = 1;
    float clip_min = 0, clip_max = 0;
    float offset_x = 0, offset_y = 0;
    float dof_radius = 0;
    int window_xl = 0, window_yl = 0, window_xh = 0, window_yh = 0;
    float differential_scale = 1;
};

// NDC to raster for a viewport: x and y scaled by half the size and moved to its centre.
qv::math::Matrix<float, 4, 4> ndc_to_raster_matrix(float x, float y, float width, float height);

// Sets the frame's values: camera to raster is the projection followed by NDC to raster,
// world to raster world to camera followed by that, the raster-to ones their inverses; the
// object transforms start as identity.
void set_scene_state_values(Hwshd_glsl_state_values& values, const Scene_camera_values& camera);

} // namespace HWSHADER
} // namespace QV

#endif
