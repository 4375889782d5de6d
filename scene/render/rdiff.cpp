/*
 * Carries ray differentials, the offsets to the neighbouring rays in x and y, through a plane hit,
 * a size estimate and a new hemisphere direction. The hit turns the offsets into changes of
 * distance and of the two edge coordinates. The hemisphere functions replace the direction and its
 * offsets but leave the origins alone, and they read the origin offsets to orient their frame. So
 * the origin and its offsets must already be those of the new ray when they are called.
 */
#include "scene/render/rdiff.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace QV {
namespace RDIFF {

namespace {

Vector3f add(const Vector3f& a, const Vector3f& b)
{
    return Vector3f(a.x + b.x, a.y + b.y, a.z + b.z);
}

Vector3f sub(const Vector3f& a, const Vector3f& b)
{
    return Vector3f(a.x - b.x, a.y - b.y, a.z - b.z);
}

Vector3f scale(const Vector3f& a, float s)
{
    return Vector3f(a.x * s, a.y * s, a.z * s);
}

float dot(const Vector3f& a, const Vector3f& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vector3f cross(const Vector3f& a, const Vector3f& b)
{
    return Vector3f(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// Scaled by the reciprocal length; left alone where that is not finite.
void normalize_if_finite(Vector3f* v)
{
    // A zero vector gives 1 / 0, which is infinite, and so stays zero instead of turning into NaN.
    const float factor = 1.0f / std::sqrt(dot(*v, *v));
    if (std::isfinite(factor))
        *v = scale(*v, factor);
}

float squared_distance(const Vector3f& a, const Vector3f& b)
{
    const Vector3f d = sub(a, b);
    return dot(d, d);
}

const double TWO_PI = 6.283185307179586;

// The point of the hemisphere about +z for the sample (u, phi): uniform in solid angle or
// cosine weighted.
Vector3f local_point(bool cosine, float u, double phi)
{
    // Both forms give a point of unit length. For u = 0.25 the uniform one has z = 0.25 and r =
    // 0.968, the cosine one z = 0.5 and r = 0.866. In both, u = 1 is the pole and u = 0 the
    // horizon.
    const float z = cosine ? std::sqrt(u) : u;
    const float r = cosine ? std::sqrt(1.0f - u) : std::sqrt(1.0f - u * u);
    return Vector3f(r * float(std::cos(phi)), r * float(std::sin(phi)), z);
}

// Builds the direction and two offset samples around +z, then turns all three into the frame of n.
// The normal is used as given, so it must have unit length for the direction to have it too.
void hemi_dir(Ray_diff* ray, bool cosine, const Vector3f& n, float u, float v, float du, float dv)
{
    const double phi = TWO_PI * double(v);
    const Vector3f l = local_point(cosine, u, phi);

    // An offset sample past the pole is folded back; one too far for that lies on the horizon.
    float s = u + du;
    Vector3f offset;
    // Written as a negation so that a NaN also takes this branch.
    if (!(s < 2.0f)) {
        offset = Vector3f(float(std::cos(phi)), float(std::sin(phi)), 0.0f);
    } else {
        // Folding mirrors the sample at the pole: s = 1.25 becomes 0.75.
        if (s > 1.0f)
            s = 1.0f - (s - 1.0f);
        offset = local_point(cosine, s, phi);
    }
    // A plain difference between two samples, not an analytic derivative, so it already includes
    // the size of du.
    const Vector3f lx = sub(offset, l);

    // Moving v turns the sample about the axis at the same height, so the z difference is zero. A
    // sum above 1 needs no wrapping because sine and cosine are periodic.
    const double phi_y = TWO_PI * double(v + dv);
    const float r = cosine ? std::sqrt(1.0f - u) : std::sqrt(1.0f - u * u);
    const Vector3f ly =
        sub(Vector3f(r * float(std::cos(phi_y)), r * float(std::sin(phi_y)), l.z), l);

    // The frame follows the origin derivatives where both exist, so that neighbouring rays
    // turn the same way; otherwise it comes from the normal alone.
    Vector3f a, b;
    if (dot(ray->dx.origin, ray->dx.origin) > 0.0f && dot(ray->dy.origin, ray->dy.origin) > 0.0f) {
        // With a unit normal, n x (dx x n) is the part of the x origin offset that lies in the
        // surface, so a points the way the neighbouring origin moved.
        b = cross(ray->dx.origin, n);
        normalize_if_finite(&b);
        a = cross(n, b);
        // Points b to the side of the y origin offset. This may change the handedness of the
        // frame, which a hemisphere symmetric about n allows.
        if (dot(b, ray->dy.origin) < 0.0f)
            b = scale(b, -1.0f);
    } else {
        // Choosing by the larger of x and y keeps the vector from vanishing for any nonzero
        // normal. For n = (0, 0, 1) it gives a = (1, 0, 0) and b = (0, -1, 0).
        a = std::fabs(n.y) > std::fabs(n.x) ? Vector3f(0.0f, -n.z, n.y) : Vector3f(n.z, 0.0f, -n.x);
        normalize_if_finite(&a);
        b = cross(a, n);
    }
    auto to_world = [&](const Vector3f& p) {
        return add(add(scale(a, p.x), scale(b, p.y)), scale(n, p.z));
    };
    // The mapping is linear with no translation, so it serves the differences lx and ly as well as
    // the direction.
    ray->direction = to_world(l);
    ray->dx.direction = to_world(lx);
    ray->dy.direction = to_world(ly);
    // Flips an offset that runs against its origin offset, so the neighbouring rays spread apart
    // instead of crossing. A zero origin offset gives a product of 0 and no flip.
    if (dot(ray->dx.direction, ray->dx.origin) < 0.0f)
        ray->dx.direction = scale(ray->dx.direction, -1.0f);
    if (dot(ray->dy.direction, ray->dy.origin) < 0.0f)
        ray->dy.direction = scale(ray->dy.direction, -1.0f);
}

} // namespace

// Intersects the plane through p spanned by e1 and e2. Whether the hit lies inside a triangle or
// in front of the origin is left to the caller, who can tell from t, u and v.
void Ray_diff::intersect(const Vector3f& p, const Vector3f& e1, const Vector3f& e2, float* t,
                         float* dt_dx, float* dt_dy, Ray_footprint_basis* basis) const
{
    // Not normalized: its length appears in both numerator and denominator of t and cancels.
    const Vector3f n = cross(e1, e2);
    const float w = 1.0f / dot(n, direction);
    *t = (dot(n, p) - dot(n, origin)) * w;
    // How far the neighbouring ray has moved from this one at the same t. That point is generally
    // off the plane, and dt_dx is the change in t that brings it back: n . (sx + direction *
    // dt_dx) = 0.
    const Vector3f sx = add(dx.origin, scale(dx.direction, *t));
    const Vector3f sy = add(dy.origin, scale(dy.direction, *t));
    *dt_dx = -dot(n, sx) * w;
    *dt_dy = -dot(n, sy) * w;

    // Solve on the two axes that remain after dropping the normal's dominant one: the best
    // conditioned 2 x 2 system.
    std::size_t A = 0, B = 1;
    // For n = (0, 0, 2) the axes stay x and y; for n = (3, 1, 0) they become y and z.
    const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    if (ax > ay && ax > az) {
        A = 1;
        B = 2;
    } else if (ay > az) {
        A = 0;
        B = 2;
    }
    // Up to its sign this is the dominant component of n, so it is zero when the edges are
    // parallel or one is zero. The basis then keeps its default values.
    const float det = e1[A] * e2[B] - e2[A] * e1[B];
    *basis = Ray_footprint_basis();
    if (det == 0.0f)
        return;
    const float q = 1.0f / det;
    // Cramer's rule for h = u * e1 + v * e2. With e1 = (1, 0, 0), e2 = (0, 2, 0) and h = (0.5,
    // 0.5, 0), det is 2, u is 0.5 and v is 0.25.
    auto solve = [&](const Vector3f& h, double* u, double* v) {
        *u = double(q * (e2[B] * h[A] - e2[A] * h[B]));
        *v = double(q * (e1[A] * h[B] - e1[B] * h[A]));
    };
    solve(sub(add(origin, scale(direction, *t)), p), &basis->u, &basis->v);
    solve(add(sx, scale(direction, *dt_dx)), &basis->du_dx, &basis->dv_dx);
    solve(add(sy, scale(direction, *dt_dy)), &basis->du_dy, &basis->dv_dy);
}

// Smallest squared distance to the x and y neighbours at the two ray parameters, with the offsets
// scaled by sx and sy. With zero origin offsets, direction offsets of length 0.01 and unit scales,
// t = 1 and t = 10 give 0.0001 and 0.01, and 0.0001 is returned.
float Ray_diff::sq_size(float sx, float sy, float t0, float t1) const
{
    float best = std::numeric_limits<float>::infinity();
    for (float t : {t0, t1}) {
        const Vector3f main = add(origin, scale(direction, t));
        const Vector3f x = add(add(origin, scale(dx.origin, sx)),
                               scale(add(direction, scale(dx.direction, sx)), t));
        const Vector3f y = add(add(origin, scale(dy.origin, sy)),
                               scale(add(direction, scale(dy.direction, sy)), t));
        best = std::min(best, std::min(squared_distance(main, x), squared_distance(main, y)));
    }
    return best;
}

// Unlike the scaled form, this takes whole offsets and normalizes the neighbours' directions, so t
// measures true distance along them. The main direction is used as it is.
float Ray_diff::sq_size(float t0, float t1) const
{
    Vector3f x_direction = add(direction, dx.direction);
    Vector3f y_direction = add(direction, dy.direction);
    x_direction = scale(x_direction, 1.0f / std::sqrt(dot(x_direction, x_direction)));
    y_direction = scale(y_direction, 1.0f / std::sqrt(dot(y_direction, y_direction)));
    const Vector3f x_origin = add(origin, dx.origin);
    const Vector3f y_origin = add(origin, dy.origin);
    float best = std::numeric_limits<float>::infinity();
    for (float t : {t0, t1}) {
        const Vector3f main = add(origin, scale(direction, t));
        best = std::min(best, std::min(squared_distance(main, add(x_origin, scale(x_direction, t))),
                                       squared_distance(main, add(y_origin, scale(y_direction, t)))));
    }
    return best;
}

// The two unnamed vectors are ignored: the frame comes from n and the origin offsets.
void Ray_diff::hemi_uniform_dir(const Vector3f& n, const Vector3f&, const Vector3f&, float u,
                                float v, float du, float dv)
{
    hemi_dir(this, false, n, u, v, du, dv);
}

void Ray_diff::hemi_cosine_dir(const Vector3f& n, const Vector3f&, const Vector3f&, float u,
                               float v, float du, float dv)
{
    hemi_dir(this, true, n, u, v, du, dv);
}

} // namespace RDIFF
} // namespace QV
