/*
 * Turns one frame's camera and viewport values into the matrices and scalars held by a
 * Hwshd_glsl_state_values. Matrices here follow the row-vector convention: translation sits in row
 * 3, and a product applies its left factor first. Products and inverses are formed in double, then
 * narrowed to float as they are stored. Nothing is kept between calls, so a changed camera or
 * viewport needs a new call.
 */
#include "opengl/glsl/hwshd_glsl_scene_matrices.h"

namespace QV {
namespace HWSHADER {

namespace {

typedef qv::math::Matrix<float, 4, 4> Matrix4f;
typedef qv::math::Matrix<double, 4, 4> Matrix4d;

Matrix4d widen(const Matrix4f& m)
{
    Matrix4d d;
    for (int i = 0; i < 16; ++i)
        d.elements[i] = m.elements[i];
    return d;
}

Matrix4f narrow(const Matrix4d& m)
{
    Matrix4f f;
    for (int i = 0; i < 16; ++i)
        f.elements[i] = float(m.elements[i]);
    return f;
}

// In double, so that a far clip plane does not cost the inverse its precision; a singular
// matrix stays as it is.
Matrix4f inverse_of(const Matrix4d& m)
{
    // Inverts a copy in place, so m is still intact for the fallback.
    Matrix4d inverse = m;
    if (!qv::math::Matrix_inverter<double>::invert(inverse))
        return narrow(m);
    return narrow(inverse);
}

} // namespace

Matrix4f ndc_to_raster_matrix(float x, float y, float width, float height)
{
    // With x = 10 and width = 200, NDC -1 lands on -100 + 110 = 10 and +1 on 210. Depth passes
    // through unchanged. Because the offset is in row 3 it is multiplied by w, so the matrix also
    // works on clip coordinates before the perspective divide.
    Matrix4f n = Matrix4f::identity();
    n(0, 0) = width * 0.5f;
    n(1, 1) = height * 0.5f;
    n(3, 0) = x + width * 0.5f;
    n(3, 1) = y + height * 0.5f;
    return n;
}

void set_scene_state_values(Hwshd_glsl_state_values& values, const Scene_camera_values& c)
{
    Matrix4f projection;
    for (int i = 0; i < 16; ++i)
        projection.elements[i] = c.projection[i];
    const Matrix4f ndc_to_raster =
        ndc_to_raster_matrix(c.viewport_x, c.viewport_y, c.viewport_width, c.viewport_height);
    // Kept in double for the product and inverse below; narrowing first would lose digits in both.
    const Matrix4d camera_to_raster = widen(projection) * widen(ndc_to_raster);
    const Matrix4d world_to_raster = c.world_to_camera * camera_to_raster;
    const Matrix4f identity = Matrix4f::identity();

    values.set_camera_to_world(narrow(c.camera_to_world));
    values.set_world_to_camera(narrow(c.world_to_camera));
    values.set_object_to_world(identity);
    values.set_world_to_object(identity);
    values.set_object_to_raster(identity);
    values.set_raster_to_object(identity);
    values.set_world_to_raster(narrow(world_to_raster));
    // A viewport of zero width or height makes this singular, and the forward matrix is then
    // stored here.
    values.set_raster_to_world(inverse_of(world_to_raster));
    values.set_camera_to_raster(narrow(camera_to_raster));
    values.set_ndc_to_raster(ndc_to_raster);
    values.set_raster_to_camera(inverse_of(camera_to_raster));
    values.set_animation_time(c.frame_time);
    values.set_animation_frame(c.frame_number);
    values.set_image_x_resolution(c.resolution_x);
    values.set_image_y_resolution(c.resolution_y);
    values.set_orthographic(static_cast<unsigned char>(c.orthographic ? 1 : 0));
    values.set_focal_length(c.focal_length);
    values.set_aperture(c.aperture);
    values.set_aspect_ratio(c.aspect_ratio);
    values.set_near_clip(c.clip_min);
    values.set_far_clip(c.clip_max);
    Hwshd_glsl_state_values::Vector2 offset;
    offset.x = c.offset_x;
    offset.y = c.offset_y;
    values.set_camera_offset(offset);
    values.set_dof_radius(c.dof_radius);
    values.set_window_bottom(c.window_yl);
    values.set_window_left(c.window_xl);
    values.set_window_right(c.window_xh);
    values.set_window_top(c.window_yh);
    // From here to the shutter close time the values are constants, independent of the camera.
    values.set_refracted_ior(1.01f);
    values.set_incident_ior(1.0f);
    values.set_shutter_time(0.0f);
    values.set_shutter_duration(1.0f);
    values.set_shutter_position(0.0f);
    values.set_shutter_open(0.0f);
    values.set_shutter_close(0.0f);
    values.set_differential_scale(c.differential_scale);
}

} // namespace HWSHADER
} // namespace QV
