// The mathematics the ray-tracing renderers share: the camera sampler, which turns a raster
// position into an eye ray with its differentials, and upper bounds of the cosine of the
// angle between a direction and a set of directions (a rectangle in spherical angles, a
// sphere seen from the origin, or a cone).
//
//   Camera_sampler camera(transaction, scene);
//   RDIFF::Ray_diff eye = camera.from_raster(x + 0.5f, y + 0.5f);
#ifndef SCENE_RENDER_RENDER_MATH_H
#define SCENE_RENDER_RENDER_MATH_H

#include "db/core/types.h"
#include "scene/render/rdiff.h"

#include <qv/math.h>

namespace QV {
namespace DB {
class Transaction;
}
namespace SERIAL {
class Serializer;
class Deserializer;
}
namespace RENDERMATH {

typedef qv::math::Vector<float, 3> Vector3f;
typedef qv::math::Bbox<float, 2> Bbox2f;
typedef qv::math::Matrix<double, 4, 4> Matrix4d;

class Camera_sampler {
public:
    Camera_sampler() = default;
    Camera_sampler(DB::Transaction* transaction, DB::Tag scene) { set(transaction, scene); }

    // Everything from the traversed scene's camera leaf and its camera. A scene without a
    // camera leaf or camera leaves the sampler as it was.
    void set(DB::Transaction* transaction, DB::Tag scene);

    // The eye ray through the raster position; the caller picks the point inside the pixel.
    // A perspective ray starts at the camera with an unnormalised direction.
    RDIFF::Ray_diff from_raster(float x, float y) const
    {
        RDIFF::Ray_diff ray;
        const float u = x * m_step_x, v = y * m_step_y;
        const Vector3f on_plane(m_right.x * u + m_up.x * v + m_corner.x,
                                m_right.y * u + m_up.y * v + m_corner.y,
                                m_right.z * u + m_up.z * v + m_corner.z);
        const Vector3f along_x(m_right.x * m_step_x, m_right.y * m_step_x, m_right.z * m_step_x);
        const Vector3f along_y(m_up.x * m_step_y, m_up.y * m_step_y, m_up.z * m_step_y);
        if (m_orthographic) {
            ray.origin = on_plane;
            ray.direction = m_direction;
            ray.dx.origin = along_x;
            ray.dy.origin = along_y;
        } else {
            ray.origin = m_origin;
            ray.direction = on_plane;
            ray.dx.direction = along_x;
            ray.dy.direction = along_y;
        }
        return ray;
    }

    // Sixteen doubles, two floats, five 3-vectors, four floats and a bool: 213 bytes.
    void serialize(SERIAL::Serializer* serializer) const;
    void deserialize(SERIAL::Deserializer* deserializer);

    // Computed from the fields: for tests, the renderers' cameras and their dumps.
    const Matrix4d& get_camera_to_raster() const { return m_camera_to_raster; }
    float get_resolution_x() const { return m_resolution_x; }
    float get_resolution_y() const { return m_resolution_y; }
    const Vector3f& get_origin() const { return m_origin; }
    const Vector3f& get_up() const { return m_up; }
    const Vector3f& get_direction() const { return m_direction; }
    const Vector3f& get_right() const { return m_right; }
    const Vector3f& get_corner() const { return m_corner; }
    float get_step_x() const { return m_step_x; }
    float get_step_y() const { return m_step_y; }
    float get_offset_x() const { return m_offset_x; }
    float get_offset_y() const { return m_offset_y; }
    bool get_orthographic() const { return m_orthographic; }

private:
    Matrix4d m_camera_to_raster = Matrix4d::identity();
    float m_resolution_x = 0.0f;
    float m_resolution_y = 0.0f;
    Vector3f m_origin;
    Vector3f m_up;
    Vector3f m_direction;
    Vector3f m_right;
    // The ray direction (perspective) or origin (orthographic) of raster position (0, 0).
    Vector3f m_corner;
    float m_step_x = 0.0f;
    float m_step_y = 0.0f;
    float m_offset_x = 0.0f;
    float m_offset_y = 0.0f;
    bool m_orthographic = false;
};

// A unit axis and the cosine of the half opening angle; a cosine of -1 is the whole sphere.
struct Cone {
    Vector3f axis;
    float cos_angle = 1.0f;
};

// The largest error of fast_sin over [-pi, pi].
const float FAST_SINE_ERROR = 0.0011f;

// A polynomial sine for x in [-pi, pi].
inline float fast_sin(float x)
{
    const float s = 1.2732395f * x - 0.40528473f * x * std::fabs(x);
    return 0.775f * s + 0.225f * s * std::fabs(s);
}

// Bounds of the cosine between a direction and the directions of a box of spherical angles
// (theta, phi) holding (theta min, phi min) and (theta max, phi max); 1 when (theta, phi) lies
// inside. The spherical direction of (theta, phi) is (-|sin theta| cos phi, -cos theta,
// -|sin theta| sin phi). The polynomial sine's error is added, so the result never lies below
// the value with exact sines.
float upper_cos_angle(float theta, float phi, const Vector3f& dir, const Bbox2f& box);
float upper_cos_angle(float theta, float phi, const Bbox2f& box);
// For the sphere of centre v and squared radius r2 seen from the origin, n a unit direction.
float upper_cos_angle(const Vector3f& n, const Vector3f& v, float r2);
// For the directions of two cones: the cosine of the axis angle less both half angles.
float upper_cos_angle(const Cone& a, const Cone& b);

} // namespace RENDERMATH
} // namespace QV

#endif
