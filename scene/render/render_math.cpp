/*
 * Sets up and streams the camera sampler and computes upper bounds of cosines for rectangles of
 * spherical angles, spheres and cones. Setup turns the camera leaf's transform and lens values
 * into a corner and two step sizes, so that making an eye ray later takes only a few
 * multiplications. The spherical bounds share a clamp into the box and a fast polynomial sine,
 * whose error they add before limiting the result to 0 to 1. The sphere and cone bounds work with
 * square roots instead and need no angles.
 */
#include "scene/render/render_math.h"

#include "base/serial/serial.h"
#include "db/core/access.h"
#include "scene/element/camera.h"
#include "scene/traverse/traverse_access.h"
#include "scene/traverse/traverse_leaves.h"

#include <algorithm>
#include <cmath>

namespace QV {
namespace RENDERMATH {

namespace {

const float PI = 3.1415927f;
const float HALF_PI = 1.5707964f;
const float TWO_PI = 6.2831855f;

// A zero vector has an infinite reciprocal length and stays as it is, so no NaN gets into the
// camera axes.
void normalize_if_finite(Vector3f* v)
{
    const float length = std::sqrt(((0.0f + v->x * v->x) + v->y * v->y) + v->z * v->z);
    const float factor = 1.0f / length;
    if (!std::isfinite(factor))
        return;
    v->x *= factor;
    v->y *= factor;
    v->z *= factor;
}

// The matrices act on row vectors: rows 0 to 2 hold the axes and row 3 the translation.
Vector3f row(const Matrix4d& m, int r)
{
    return Vector3f(float(m(r, 0)), float(m(r, 1)), float(m(r, 2)));
}

// Sine and cosine of an angle in [0, 2 pi) (or a little outside), each from the polynomial
// sine on an argument brought into [-pi, pi].
float sine_of(float angle)
{
    return fast_sin(angle >= PI ? angle - TWO_PI : angle);
}

float cosine_of(float angle)
{
    // Shifting by a quarter turn can leave the sine's range by more than one turn's half, hence
    // two wraps. An angle of 6 becomes 7.571, then 1.288, whose sine is about 0.96; an angle of 3
    // becomes 4.571 and only the second wrap applies, giving -1.712.
    float x = angle + HALF_PI;
    if (x > TWO_PI)
        x -= TWO_PI;
    if (!(x < PI))
        x -= TWO_PI;
    return fast_sin(x);
}

float cosine_of_theta(float theta)
{
    // Theta goes no further than pi, so the shifted angle stays below 2 pi and one wrap is enough.
    float x = theta + HALF_PI;
    if (x > PI)
        x -= TWO_PI;
    return fast_sin(x);
}

// (theta, phi) clamped into the box, phi the shorter way round the circle.
void clamp_into(float theta, float phi, const Bbox2f& box, float* theta_c, float* phi_c)
{
    float t = std::max(theta, box.min.x);
    if (box.max.x < theta)
        t = box.max.x;
    // Outside the phi range, the direct gap to the nearer bound is compared with the gap across
    // the 0 to 2 pi seam. For a range of 1 to 2 and phi 6, the gap to 2 is 4 but the way round to
    // 1 is only 1.28, so phi becomes 1.
    float p = phi;
    if (phi < box.min.y)
        p = box.min.y - phi < TWO_PI - (box.max.y - phi) ? box.min.y : box.max.y;
    if (phi > box.max.y)
        p = phi - box.max.y < TWO_PI - (phi - box.min.y) ? box.max.y : box.min.y;
    *theta_c = t;
    *phi_c = p;
}

bool inside(float theta, float phi, const Bbox2f& box)
{
    return box.min.x <= theta && theta <= box.max.x && box.min.y <= phi && phi <= box.max.y;
}

// The largest error of a product of two polynomial sines or cosines of at most unit size.
const float PRODUCT_ERROR = 2.0f * FAST_SINE_ERROR + FAST_SINE_ERROR * FAST_SINE_ERROR;
// Float rounding of the sums on top of the polynomial's error.
const float ROUNDING = 1e-5f;

} // namespace

void Camera_sampler::set(DB::Transaction* transaction, DB::Tag scene)
{
    TRAVERSE::Access_scene access(scene, transaction);
    DB::Access<TRAVERSE::Scene_leaf_camera> leaf(access.get_scene().m_camera, transaction);
    // Both early returns come before the first member is written, so a failed set never leaves a
    // half-updated sampler.
    if (!leaf.get_ptr())
        return;
    DB::Access<CAMERA::Camera> camera(leaf->m_camera.m_tag, transaction);
    if (!camera.get_ptr())
        return;
    leaf->get_camera_to_raster(transaction, &m_camera_to_raster);
    m_resolution_x = float(camera->get_resolution_x());
    m_resolution_y = float(camera->get_resolution_y());
    m_orthographic = camera->get_orthographic();
    m_offset_x = camera->get_offset_x();
    m_offset_y = camera->get_offset_y();

    const Matrix4d& camera_to_world = leaf->m_camera.m_obj2world;
    m_origin = row(camera_to_world, 3);
    m_up = row(camera_to_world, 1);
    // The camera looks down its negative third axis, so that row is negated to give the viewing
    // direction.
    const Vector3f back = row(camera_to_world, 2);
    m_direction = Vector3f(-back.x, -back.y, -back.z);
    m_right = row(camera_to_world, 0);
    normalize_if_finite(&m_direction);
    normalize_if_finite(&m_right);
    normalize_if_finite(&m_up);

    // For a perspective camera the image plane lies at distance 1, so its width is aperture over
    // focal length; an orthographic one uses the aperture itself as width.
    const float focal = m_orthographic ? 1.0f : camera->get_focal();
    const float a = camera->get_aperture() / focal;
    const float b = a / camera->get_aspect();
    const Vector3f base = m_orthographic ? m_origin : m_direction;
    // The corner lies half a width and half a height back from the plane's centre. With aperture
    // 2, focal length 4 and aspect 2, the plane is 0.5 by 0.25; at 100 by 50 pixels both steps are
    // 0.005, and raster position (50, 25) lands exactly on the viewing direction.
    for (std::size_t k = 0; k < 3; ++k)
        m_corner[k] = (-(a * 0.5f) * m_right[k] + (-0.5f * b) * m_up[k]) + base[k];
    m_step_x = a / m_resolution_x;
    m_step_y = b / m_resolution_y;
}

void Camera_sampler::serialize(SERIAL::Serializer* serializer) const
{
    // The stream carries no field markers, so reading must follow this exact order and these
    // types; a field added here has to be added at the same place in deserialize.
    serializer->write(m_camera_to_raster);
    serializer->write(m_resolution_x);
    serializer->write(m_resolution_y);
    serializer->write(m_origin);
    serializer->write(m_up);
    serializer->write(m_direction);
    serializer->write(m_right);
    serializer->write(m_corner);
    serializer->write(m_step_x);
    serializer->write(m_step_y);
    serializer->write(m_offset_x);
    serializer->write(m_offset_y);
    serializer->write(m_orthographic);
}

void Camera_sampler::deserialize(SERIAL::Deserializer* deserializer)
{
    deserializer->read(&m_camera_to_raster);
    deserializer->read(&m_resolution_x);
    deserializer->read(&m_resolution_y);
    deserializer->read(&m_origin);
    deserializer->read(&m_up);
    deserializer->read(&m_direction);
    deserializer->read(&m_right);
    deserializer->read(&m_corner);
    deserializer->read(&m_step_x);
    deserializer->read(&m_step_y);
    deserializer->read(&m_offset_x);
    deserializer->read(&m_offset_y);
    deserializer->read(&m_orthographic);
}

// Here dir is the caller's vector for the reference direction, and it is dotted with the spherical
// direction at the clamped angles. The error margin grows with the components of dir: for a unit
// vector along y it is 0.00111.
float upper_cos_angle(float theta, float phi, const Vector3f& dir, const Bbox2f& box)
{
    if (inside(theta, phi, box))
        return 1.0f;
    float theta_c, phi_c;
    clamp_into(theta, phi, box, &theta_c, &phi_c);
    const float cos_t = cosine_of_theta(theta_c);
    const float sin_t = std::fabs(sine_of(theta_c));
    const float sin_p = sine_of(phi_c);
    const float cos_p = cosine_of(phi_c);
    const float d0 = -sin_t * cos_p, d1 = -cos_t, d2 = -sin_t * sin_p;
    const float value = ((0.0f + dir.x * d0) + dir.y * d1) + dir.z * d2;
    // Each component of the spherical direction is off by at most one product's error (the
    // middle one by one sine's), so the dot product by at most this much.
    const float error = (std::fabs(dir.x) + std::fabs(dir.z)) * PRODUCT_ERROR +
                        std::fabs(dir.y) * FAST_SINE_ERROR + ROUNDING;
    // The margin is added before limiting, so it cannot push the result past 1, and directions
    // more than a quarter turn apart give 0 rather than a negative cosine.
    return std::min(1.0f, std::max(0.0f, value + error));
}

float upper_cos_angle(float theta, float phi, const Bbox2f& box)
{
    if (inside(theta, phi, box))
        return 1.0f;
    float theta_c, phi_c;
    clamp_into(theta, phi, box, &theta_c, &phi_c);
    // The spherical law of cosines, with the cosine of the phi difference expanded into products
    // so that the difference itself needs no wrapping.
    const float value =
        cosine_of_theta(theta) * cosine_of_theta(theta_c) +
        std::fabs(sine_of(theta)) * std::fabs(sine_of(theta_c)) *
            (cosine_of(phi) * cosine_of(phi_c) + sine_of(phi) * sine_of(phi_c));
    // The first product and the sine product are each off by one product's error, the
    // bracket by two; every exact factor is at most 1 in size.
    const float error = 4.0f * PRODUCT_ERROR + 2.0f * PRODUCT_ERROR * PRODUCT_ERROR + ROUNDING;
    return std::min(1.0f, std::max(0.0f, value + error));
}

float upper_cos_angle(const Vector3f& n, const Vector3f& v, float r2)
{
    const float l2 = ((0.0f + v.x * v.x) + v.y * v.y) + v.z * v.z;
    const float d = ((0.0f + v.x * n.x) + v.y * n.y) + v.z * n.z;
    // Either the origin lies in the sphere or the line along n meets it, and the bound is 1. This
    // also catches a zero v before the divisions by its squared length.
    if (r2 >= l2 || r2 - (l2 - d * d) >= 0.0f)
        return 1.0f;
    // Here s is the squared sine of the sphere's angular radius and c the squared cosine of the
    // angle to its centre; the sum is the cosine of their difference. For n = (0, 0, 1), v = (3,
    // 0, 4) and r2 = 4, s is 0.16 and c is 0.64, giving about 0.973. Since d enters squared, a
    // centre behind n counts as one in front, which can only raise the bound.
    const float s = r2 / l2, c = d * d / l2;
    return std::max(0.0f, std::sqrt((1.0f - s) * c) + std::sqrt((1.0f - c) * s));
}

float upper_cos_angle(const Cone& a, const Cone& b)
{
    if (a.cos_angle == -1.0f || b.cos_angle == -1.0f)
        return 1.0f;
    const float d = ((0.0f + a.axis.x * b.axis.x) + a.axis.y * b.axis.y) + a.axis.z * b.axis.z;
    // One axis lying inside the other cone means that the cones overlap. Past this test d is below
    // both cosines.
    if (d >= b.cos_angle || d >= a.cos_angle)
        return 1.0f;
    const float sin_theta = std::sqrt(1.0f - d * d);
    const float sin_b = std::sqrt(1.0f - b.cos_angle * b.cos_angle);
    // The cosine of the axis angle less b's half angle; if it exceeds a's cosine, the cones
    // overlap.
    const float c = b.cos_angle * d + sin_theta * sin_b;
    if (c > a.cos_angle)
        return 1.0f;
    const float sin_a = std::sqrt(1.0f - a.cos_angle * a.cos_angle);
    // Takes a's half angle off as well, using the sine of the already reduced angle. Perpendicular
    // axes with half angles of 30 degrees give c = 0.5 and a result of 0.866, the cosine of the
    // remaining 30 degrees.
    return std::max(0.0f, a.cos_angle * c + sin_a * (b.cos_angle * sin_theta - d * sin_b));
}

} // namespace RENDERMATH
} // namespace QV
