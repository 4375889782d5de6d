/*
 * Decides whether an edge or a box is still larger than a criterion allows, always by comparing
 * squared sizes with m_max_sq_length. The plain evaluator uses the squared length alone; the
 * camera one divides it by the squared distance from the camera and lowers the result outside the
 * view. Each constructor settles method and const_u first and calls set_limit last, and a later
 * change to either needs another set_limit. The camera variant expects camera space: the eye at
 * the origin, looking along negative z.
 */
#include "geometry/gaplib/gaplib_approx_evaluator.h"

#include "geometry/gaplib/gaplib_settings.h"

#include <algorithm>
#include <cmath>

namespace QV {
namespace GAPLIB {

const SCENE::Approx& default_approx()
{
    // Built once, on the first call, and then shared by reference.
    static const SCENE::Approx record = [] {
        SCENE::Approx a;
        a.const_u = 0.0f;
        a.const_v = 0.0f;
        a.method = SCENE::Approx::PARAMETRIC;
        a.sharp = 255;
        return a;
    }();
    return record;
}

float pixel_size(const CAMERA::Camera& camera)
{
    const float a = camera.get_aperture();
    const float r = camera.get_aspect();
    // Squared in 64 bits: a resolution above 46340 would overflow 32.
    const int64_t rx = camera.get_resolution_x();
    const float ry = float(camera.get_resolution_y());
    // The pixel is a / rx wide and a / (r * ry) high, and dividing the diagonal by the focal
    // length moves it to unit distance. With a, r and focal length 1 and 100 by 100 pixels this
    // gives sqrt(0.0002), about 0.0141. Resolution, aspect and focal length must not be zero.
    const float sum = a * a / float(rx * rx) + a * a / ((r * r * ry) * ry);
    return std::sqrt(sum) / camera.get_focal();
}

Approx_evaluator::Approx_evaluator() : SCENE::Approx(default_approx()) { set_limit(); }

Approx_evaluator::Approx_evaluator(const SCENE::Approx& approx) : SCENE::Approx(approx)
{
    set_limit();
}

Approx_evaluator::Approx_evaluator(const DB::Access<CAMERA::Camera>& camera,
                                   const SCENE::Approx& approx)
    : SCENE::Approx(approx)
{
    if (method == LENGTH_PIXEL && camera.get_ptr())
        const_u *= pixel_size(*camera);
    // Has to come after the scaling, as the limit is the square of the final constant.
    set_limit();
}

void Approx_evaluator::set_limit()
{
    // For other methods the limit is 0, so anything with a squared length above zero asks for
    // refinement.
    m_max_sq_length = (method == LENGTH_3D || method == LENGTH_PIXEL) ? const_u * const_u : 0.0f;
}

namespace {
float dot(const Vector3f& a, const Vector3f& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vector3f sub(const Vector3f& a, const Vector3f& b) { return Vector3f(a.x - b.x, a.y - b.y, a.z - b.z); }
} // namespace

bool Approx_evaluator::needs_refinement(const Vector3f& p0, const Vector3f& p1) const
{
    const Vector3f d = sub(p0, p1);
    return dot(d, d) > m_max_sq_length;
}

bool Approx_evaluator::needs_refinement(const Bbox3f& box) const
{
    const Vector3f d = sub(box.max, box.min);
    return dot(d, d) > m_max_sq_length;
}

Camera_dist_approx_evaluator::Camera_dist_approx_evaluator() {}

Camera_dist_approx_evaluator::Camera_dist_approx_evaluator(
    const DB::Access<CAMERA::Camera>& camera, float length)
{
    const_u = length;
    const_v = 0.0f;
    method = LENGTH_PIXEL;
    sharp = 255;
    // Without a camera the length stays in pixels, and the near distance and view cone keep their
    // defaults.
    if (const CAMERA::Camera* c = camera.get_ptr()) {
        const_u *= pixel_size(*c);
        const float near_distance = c->get_clip_min();
        m_near_sq = near_distance * near_distance;
        const float a = c->get_aperture(), f = c->get_focal(), r = c->get_aspect();
        // Half the window's width at unit distance; a shifted window adds its offset, converted
        // from pixels to the same scale.
        float hx = 0.5f * a / f;
        if (std::fabs(c->get_offset_x()) > 1e-6f)
            hx += a * c->get_offset_x() / float(c->get_resolution_x()) / f;
        float hy = 0.5f * a / (f * r);
        if (std::fabs(c->get_offset_y()) > 1e-6f)
            hy += a * c->get_offset_y() / float(c->get_resolution_y()) / (f * r);
        // Later compared with z * z / |p|^2, so it acts as the squared cosine of a cone around the
        // view axis. Half extents of 0.5 and 0.5 give 1 / 2, a half angle of 45 degrees.
        m_view_cone = 1.0f / (1.0f + hx + hy);
    }
    set_limit();
}

// M and D of an edge: its squared length over the squared distance of its nearest point from
// the camera, that distance at least the near clipping distance.
void Camera_dist_approx_evaluator::measure_plain(const Vector3f& P, const Vector3f& Q, bool relax,
                                                 float* num, float* den) const
{
    const Vector3f d = sub(P, Q);
    const float L = dot(d, d);
    // Very short edges return their plain squared length, which avoids working with a nearly zero
    // L below.
    if (L < 1e-6f) {
        *num = L;
        *den = 1.0f;
        return;
    }
    const float k = dot(d, P);
    const float p2 = dot(P, P), q2 = dot(Q, Q);
    float M, D;
    // The point of the line nearest to the camera is P - (k / L) * d. When k / L is outside 0 to 1
    // that point is off the edge, and the nearer end counts instead.
    if (k <= 0 || k >= L) {
        M = L;
        D = std::max(std::min(p2, q2), m_near_sq);
    } else {
        // e is L times the squared distance of the line, so L * L / e equals length over distance
        // without a division. For P (1, 0, -1) and Q (-1, 0, -1): L = 4, k = 2, e = 8 - 4 = 4, and
        // 16 / 4 = 4 is the squared length 4 at distance 1.
        const float e = p2 * L - k * k;
        if (m_near_sq * L > e) {
            M = L;
            D = m_near_sq;
        } else {
            M = L * L;
            D = e;
        }
    }
    const float O = get_approx_settings().dynamic_region_size_outside_view_factor;
    *num = M;
    *den = relax ? D + O * D : D;
}

void Camera_dist_approx_evaluator::measure(const Vector3f& p0, const Vector3f& p1, float* num,
                                           float* den, bool* in_view) const
{
    if (in_view)
        *in_view = false;
    // Q becomes the end with the larger z, ties going to the larger y. The tests below rely on P
    // being the end that lies further along the view direction.
    const bool p1_is_q = p1.z > p0.z || (p1.z == p0.z && p1.y > p0.y);
    const Vector3f Q = p1_is_q ? p1 : p0;
    const Vector3f P = p1_is_q ? p0 : p1;
    Vector3f d = sub(P, Q);
    float L = dot(d, d);
    if (L < 1e-6f) {
        *num = L;
        *den = 1.0f;
        return;
    }
    const float F = m_view_cone;
    const float O = get_approx_settings().dynamic_region_size_outside_view_factor;
    float M, D;
    {
        float n, dd;
        measure_plain(P, Q, false, &n, &dd);
        M = n;
        D = dd;
    }
    // If even P is behind the camera plane the whole edge is, and it gets the full relaxation, a
    // factor of 1 + O on the denominator.
    if (P.z > 0) {
        *num = M;
        *den = D + O * D;
        return;
    }
    const float p2 = dot(P, P), q2 = dot(Q, Q);
    // One end inside the view cone is enough for the strict, unrelaxed measure.
    if (P.z * P.z >= F * p2 || (Q.z <= 0 && Q.z * Q.z >= F * q2)) {
        *num = M;
        *den = D;
        if (in_view)
            *in_view = true;
        return;
    }
    bool cut = false;
    // Only the part in front of the camera plane can be seen, so d is shortened until P - d lies
    // at z = 0. M and D still describe the whole edge.
    if (Q.z > 0 && d.z < -1e-6f) {
        const float s = P.z / d.z;
        d = Vector3f(d.x * s, d.y * s, d.z * s);
        L = dot(d, d);
        cut = true;
    }
    const float k = dot(d, P);
    // Along P - t * d, the value F * |X|^2 - z^2 is stationary at t = a / b. X is thus the point
    // of the edge taken as closest to the view cone, limited to the two ends.
    const float a = F * k - P.z * d.z;
    const float b = F * L - d.z * d.z;
    Vector3f X;
    const Vector3f far_end = cut ? sub(P, d) : Q;
    if (a >= b) {
        X = far_end;
    } else if (a < 1e-6f) {
        X = P;
    } else if (std::fabs(b) < 1e-6f) {
        *num = 0.0f;
        *den = 1.0f;
        return;
    } else {
        const float t = a / b;
        if (t == 1.0f)
            X = far_end;
        else if (t == 0.0f)
            X = P;
        else
            X = Vector3f(P.x - t * d.x, P.y - t * d.y, P.z - t * d.z);
    }
    const float rho = F * dot(X, X);
    const float zmin = std::min(0.0f, X.z);
    const float mu = zmin * zmin;
    // X inside the cone means that the edge crosses the view although both ends are outside.
    // Otherwise the denominator grows by 1 + O * (rho - mu) / rho: with rho = 1, mu = 0.5 and O =
    // 1 that is 1.5, and it reaches 1 + O when X is not in front of the camera.
    if (mu >= rho) {
        *num = M;
        *den = D;
        if (in_view)
            *in_view = true;
        return;
    }
    *num = M * rho;
    *den = (rho + O * (rho - mu)) * D;
}

float Camera_dist_approx_evaluator::get_square_length(const Vector3f& p0, const Vector3f& p1,
                                                      bool* in_view) const
{
    float num, den;
    measure(p0, p1, &num, &den, in_view);
    return num / den;
}

bool Camera_dist_approx_evaluator::needs_refinement(const Vector3f& p0, const Vector3f& p1) const
{
    float num, den;
    measure(p0, p1, &num, &den, nullptr);
    return num > den * m_max_sq_length;
}

bool Camera_dist_approx_evaluator::needs_refinement(const Bbox3f& box) const
{
    const Vector3f& lo = box.min;
    const Vector3f& hi = box.max;
    if (lo.z > 0 || (lo.x <= 0 && 0 <= hi.x && lo.y <= 0 && 0 <= hi.y)) {
        // Wholly behind the camera plane (fully relaxed) or around the view axis (not at all).
        const bool p1_is_q = hi.z > lo.z || (hi.z == lo.z && hi.y > lo.y);
        const Vector3f Q = p1_is_q ? hi : lo;
        const Vector3f P = p1_is_q ? lo : hi;
        float num, den;
        // Only the first of the two cases, a box behind the camera, passes relax as true.
        measure_plain(P, Q, lo.z > 0, &num, &den);
        return num > den * m_max_sq_length;
    }
    Vector3f B, A;
    // The nearer value of each axis goes to B; ties give B the maximum.
    const bool x_low_nearer = std::fabs(hi.x) > std::fabs(lo.x);
    const bool y_low_nearer = std::fabs(hi.y) > std::fabs(lo.y);
    B.x = x_low_nearer ? lo.x : hi.x;
    A.x = x_low_nearer ? hi.x : lo.x;
    B.y = y_low_nearer ? lo.y : hi.y;
    A.y = y_low_nearer ? hi.y : lo.y;
    // B is the corner nearest the view axis at the far depth, A the outermost corner at the near
    // depth. An x range of 1 to 3 gives B.x = 1 and A.x = 3; the box is then judged by the edge
    // between them.
    B.z = lo.z;
    A.z = hi.z;
    return needs_refinement(B, A);
}

} // namespace GAPLIB
} // namespace QV
