/*
 * Decides whether a projected triangle or quad overlaps a camera's window. init_frustum derives
 * the window from the camera and widens it. A caller with corners behind the near plane first runs
 * z_clip_to_view in camera space, projects the edges, then passes them to is_in_view with the same
 * clip mask and the returned split flag. is_in_view goes from cheap to costly: a corner inside, an
 * edge across the border, and last a polygon that holds the whole window.
 */
#include "geometry/gaplib/gaplib_view.h"

#include <cmath>
#include <vector>

namespace QV {
namespace GAPLIB {

namespace {

// Positive when v lies counter-clockwise from u: (1, 0) and (0, 1) give 1, swapped they give -1.
template <typename T>
T cross(T ux, T uy, T vx, T vy)
{
    return ux * vy - uy * vx;
}

// Walks the edges of a polygon given as corner lists: every edge must keep the point on the
// inner side, and a point on an edge line must lie between its ends.
template <typename T>
bool inside_edges(const T* x, const T* y, int n, T px, T py, bool ccw)
{
    for (int i = 0; i < n; ++i) {
        const int j = (i + 1) % n;
        const T e = cross(x[j] - x[i], y[j] - y[i], px - x[i], py - y[i]);
        // For a counter-clockwise outline the inside is to the left of each edge, so a negative
        // value puts the point outside; clockwise reverses the sign.
        if (ccw ? e < 0 : e > 0)
            return false;
        if (e == 0 && !Edge2::intersect_with_point(x[i], y[i], x[j], y[j], px, py))
            return false;
    }
    return true;
}

} // namespace

template <typename T>
bool Triangle2::intersect_with_point(T x0, T y0, T x1, T y1, T x2, T y2, T px, T py)
{
    const T o = cross(x1 - x0, y1 - y0, x2 - x0, y2 - y0);
    const T x[3] = {x0, x1, x2};
    const T y[3] = {y0, y1, y2};
    // The sign of o is the winding, which picks the inner side for the edge walk. A NaN counts as
    // counter-clockwise, as in get_epsilon_safe_orientation.
    if (o > 0 || std::isnan(o))
        return inside_edges(x, y, 3, px, py, true);
    if (o < 0)
        return inside_edges(x, y, 3, px, py, false);
    if (Edge2::intersect_with_point(x0, y0, x1, y1, px, py))
        return true;
    if (Edge2::intersect_with_point(x1, y1, x2, y2, px, py))
        return true;
    return Edge2::intersect_with_point(x2, y2, x0, y0, px, py);
}

template <typename T>
bool Quad2::intersect_with_point(T x0, T y0, T x1, T y1, T x2, T y2, T x3, T y3, T px, T py)
{
    // The winding is taken from the first three corners alone, and the edge walk then treats the
    // quad as convex.
    const T o = cross(x1 - x0, y1 - y0, x2 - x0, y2 - y0);
    const T x[4] = {x0, x1, x2, x3};
    const T y[4] = {y0, y1, y2, y3};
    if (o > 0 || std::isnan(o))
        return inside_edges(x, y, 4, px, py, true);
    if (o < 0)
        return inside_edges(x, y, 4, px, py, false);
    if (Edge2::intersect_with_point(x0, y0, x1, y1, px, py))
        return true;
    if (Edge2::intersect_with_point(x1, y1, x2, y2, px, py))
        return true;
    if (Edge2::intersect_with_point(x2, y2, x3, y3, px, py))
        return true;
    return Edge2::intersect_with_point(x3, y3, x0, y0, px, py);
}

// The template bodies live in this source file, so another file can link only against the
// instantiations listed here; a double version would need its own line.
template bool Triangle2::intersect_with_point<float>(float, float, float, float, float, float,
                                                     float, float);
template bool Quad2::intersect_with_point<float>(float, float, float, float, float, float, float,
                                                 float, float, float);

Orientation Triangle2::get_epsilon_safe_orientation(const qv::math::Vector<float, 2>& a,
                                                    const qv::math::Vector<float, 2>& b,
                                                    const qv::math::Vector<float, 2>& c)
{
    const float ux = b.x - a.x, uy = b.y - a.y, vx = c.x - a.x, vy = c.y - a.y;
    const float k = ux * vy - uy * vx;
    if (std::isnan(k))
        return COUNTER_CLOCKWISE;
    // k is |u| |v| sin(angle), so comparing squares tests the sine against 1e-8 (1e-16 squared
    // out) without a root or a division, and independently of the edge lengths.
    const float k2 = k * k;
    const float u2 = ux * ux + uy * uy;
    const float v2 = vx * vx + vy * vy;
    // The product is formed in double because the factor 1e-16 could push small float values to
    // zero.
    if (1e-16 * double(u2) * double(v2) > double(k2))
        return COLLINEAR;
    return k < 0 ? CLOCKWISE : COUNTER_CLOCKWISE;
}

Orientation Triangle2::get_epsilon_safe_orientation(const qv::math::Vector<double, 2>& a,
                                                    const qv::math::Vector<double, 2>& b,
                                                    const qv::math::Vector<double, 2>& c)
{
    const double ux = b.x - a.x, uy = b.y - a.y, vx = c.x - a.x, vy = c.y - a.y;
    const double k = ux * vy - uy * vx;
    if (std::isnan(k))
        return COUNTER_CLOCKWISE;
    if (1e-16 * (ux * ux + uy * uy) * (vx * vx + vy * vy) > k * k)
        return COLLINEAR;
    return k < 0 ? CLOCKWISE : COUNTER_CLOCKWISE;
}

View::View(const DB::Access<CAMERA::Camera>& camera) : m_camera(camera), m_frustum{{0, 0}, {0, 0}}
{
    // Without a camera all four bounds stay 0 until init_frustum is called with one.
    if (m_camera.get_ptr())
        init_frustum(*m_camera);
}

View::View(DB::Transaction* transaction) : m_frustum{{0, 0}, {0, 0}}
{
    m_camera.set(DB::Typed_tag<CAMERA::Camera>(DB::Tag()), transaction);
}

// The window is copied, not derived again: init_frustum may have set it from a camera that the
// access does not hold.
View::View(const View& other) : m_camera(other.m_camera)
{
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            m_frustum[i][j] = other.m_frustum[i][j];
}

View& View::operator=(const View& other)
{
    if (this != &other) {
        m_camera = other.m_camera;
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j)
                m_frustum[i][j] = other.m_frustum[i][j];
    }
    return *this;
}

void View::init_frustum(const CAMERA::Camera& camera)
{
    const float a = camera.get_aperture();
    const float f = camera.get_focal();
    const float r = camera.get_aspect();
    // Half the aperture over the focal length is the half width at unit distance; dividing by the
    // aspect as well gives the half height. Focal length and aspect must not be 0.
    float xh = 0.5f * a / f;
    float xl = -xh;
    float yh = 0.5f * a / (f * r);
    float yl = -yh;
    const float ox = camera.get_offset_x();
    const float oy = camera.get_offset_y();
    // Offsets are in pixels: with aperture and focal length 1 and 100 pixels across, an offset of
    // 10 shifts the window by 0.1. For a negligible offset the resolution is not used at all.
    if (std::fabs(ox) > 1e-6f) {
        const float s = a * ox / float(camera.get_resolution_x()) / f;
        xl += s;
        xh += s;
    }
    if (std::fabs(oy) > 1e-6f) {
        const float s = a * oy / float(camera.get_resolution_y()) / (f * r);
        yl += s;
        yh += s;
    }
    // Each side moves out by a tenth of the full extent, so polygons slightly outside the image
    // still count as in view: -0.5 to 0.5 becomes -0.6 to 0.6.
    const float dx = 0.1f * std::fabs(xh - xl);
    xh += dx;
    xl -= dx;
    const float dy = 0.1f * std::fabs(yh - yl);
    yh += dy;
    yl -= dy;
    m_frustum[0][0] = xl;
    m_frustum[0][1] = xh;
    m_frustum[1][0] = yl;
    m_frustum[1][1] = yh;
}

bool View::does_intersect_border(const Edge3f& segment) const
{
    const float ax = segment.first.x, ay = segment.first.y;
    const float bx = segment.second.x, by = segment.second.y;
    const float xl = m_frustum[0][0], xh = m_frustum[0][1];
    const float yl = m_frustum[1][0], yh = m_frustum[1][1];
    for (float line : {xl, xh})
        if ((ax < line && line < bx) || (bx < line && line < ax)) {
            const float y = ay + (by - ay) * ((ax - line) / (ax - bx));
            if (yl < y && y < yh)
                return true;
        }
    for (float line : {yl, yh})
        if ((ay < line && line < by) || (by < line && line < ay)) {
            const float t = (ay - line) / (ay - by);
            const float x = ax + (bx - ax) * t;
            if (xl < x && x < xh)
                return true;
        }
    return false;
}

bool View::is_one_point_in_view(const Edge3f* edges, bool both_ends, unsigned n) const
{
    // Points on the border count as inside here, unlike in does_intersect_border.
    auto inside = [this](const Vector3f& p) {
        return m_frustum[0][0] <= p.x && p.x <= m_frustum[0][1] && m_frustum[1][0] <= p.y &&
               p.y <= m_frustum[1][1];
    };
    for (unsigned i = 0; i < n; ++i) {
        if (inside(edges[i].first))
            return true;
        // Second ends matter only after a split; otherwise each one is the first end of the next
        // edge and gets its own turn.
        if (both_ends && inside(edges[i].second))
            return true;
    }
    return false;
}

bool View::is_in_view(const Edge3f* edges, unsigned short clip_mask, bool clipped,
                      unsigned n) const
{
    if (n != 3 && n != 4)
        return false;
    if (is_one_point_in_view(edges, clipped, n))
        return true;
    for (unsigned i = 0; i < n; ++i)
        if (does_intersect_border(edges[i]))
            return true;
    if (clipped) {
        for (unsigned i = 0; i < n; ++i)
            if (clip_mask & (1u << i)) {
                // A split corner leaves a gap between the end of the previous edge and the start
                // of this one; the seam closes it along the near plane.
                const Edge3f seam(edges[(i + n - 1) % n].second, edges[i].first);
                if (does_intersect_border(seam))
                    return true;
                break;
            }
    }
    // No corner inside and no edge across the border: the polygon overlaps the window only by
    // holding all of it, which one window corner decides.
    const float cx = m_frustum[0][0], cy = m_frustum[1][0];
    // No corner was moved, so the first ends are the plain outline.
    if ((clip_mask & ((1u << n) - 1)) == 0) {
        if (n == 3)
            return Triangle2::intersect_with_point(edges[0].first.x, edges[0].first.y,
                                                   edges[1].first.x, edges[1].first.y,
                                                   edges[2].first.x, edges[2].first.y, cx, cy);
        return Quad2::intersect_with_point(edges[0].first.x, edges[0].first.y, edges[1].first.x,
                                           edges[1].first.y, edges[2].first.x, edges[2].first.y,
                                           edges[3].first.x, edges[3].first.y, cx, cy);
    }
    if (n == 4 && (clip_mask == 7 || clip_mask == 11 || clip_mask == 13 || clip_mask == 14)) {
        // Three corners behind: what is left is the triangle at the one in front.
        unsigned g = 0;
        // Finds the one clear bit: mask 11 is binary 1011, so g = 2. Edge 2 then gives the front
        // corner and its cut point, and the first end of edge 1 gives the other cut point.
        while (clip_mask & (1u << g))
            ++g;
        const Edge3f& a = edges[g];
        const Edge3f& b = edges[(g + 3) % 4];
        return Triangle2::intersect_with_point(a.first.x, a.first.y, a.second.x, a.second.y,
                                               b.first.x, b.first.y, cx, cy);
    }
    // Clipping may have moved corners onto one another or split them: take the outline as it
    // now runs, without repeated corners, and count its crossings of a ray from the corner.
    std::vector<Vector3f> outline;
    auto add = [&outline](const Vector3f& p) {
        if (outline.empty() || outline.back().x != p.x || outline.back().y != p.y)
            outline.push_back(p);
    };
    for (unsigned i = 0; i < n; ++i) {
        add(edges[i].first);
        add(edges[i].second);
    }
    // The outline is closed implicitly, so a last point equal to the first would be a repeated
    // corner too.
    while (outline.size() > 1 && outline.front().x == outline.back().x &&
           outline.front().y == outline.back().y)
        outline.pop_back();
    // Fewer than three distinct corners enclose nothing.
    if (outline.size() < 3)
        return false;
    bool inside = false;
    for (size_t i = 0, j = outline.size() - 1; i < outline.size(); j = i++) {
        const Vector3f& a = outline[i];
        const Vector3f& b = outline[j];
        // Counting an end exactly on the ray as below it makes a shared corner count once, and
        // guarantees that the two y values differ for the division.
        if ((a.y > cy) != (b.y > cy)) {
            const double x = double(a.x) + (double(cy) - a.y) * (double(b.x) - a.x) /
                                               (double(b.y) - a.y);
            // Only crossings to the right of the corner count; an odd number means it is inside.
            if (double(cx) < x)
                inside = !inside;
        }
    }
    return inside;
}

bool View::z_clip_to_view(Edge3f* edges, unsigned short clip_mask, unsigned n) const
{
    const CAMERA::Camera* camera = m_camera.get_ptr();
    // Without a camera the near plane passes through the origin.
    const float d = camera ? camera->get_clip_min() : 0.0f;
    auto onto_plane = [d](const Vector3f& front, const Vector3f& behind) {
        Vector3f out;
        float t = 0.5f;
        // Solves for z = -d along the edge: with d = 1, front z = -3 and behind z = 1, t = (-1 +
        // 3) / (1 + 3) = 0.5. Storing -d itself keeps rounding from leaving the point off the
        // plane.
        if (front.z != behind.z)
            t = (-d - front.z) / (behind.z - front.z);
        out.x = float(double(t) * behind.x + (1.0 - double(t)) * front.x);
        out.y = float(double(t) * behind.y + (1.0 - double(t)) * front.y);
        out.z = -d;
        return out;
    };
    bool split = false;
    for (unsigned i = 0; i < n; ++i) {
        if (!(clip_mask & (1u << i)))
            continue;
        // Corner i is stored twice, as the start of edge i and the end of edge p, so each branch
        // writes both.
        const unsigned p = (i + n - 1) % n;
        const unsigned q = (i + 1) % n;
        const bool q_behind = clip_mask & (1u << q);
        const bool p_behind = clip_mask & (1u << p);
        if (q_behind && p_behind) {
            // Only a quad can get here with a corner in front: a polygon wholly behind the
            // plane is left as it is.
            if (n != 4)
                continue;
            // Neither neighbour is in front, so no adjacent edge can be cut; the corner collapses
            // onto the opposite one, leaving a triangle with a repeated point.
            edges[i].first = edges[(i + 2) % 4].first;
            edges[p].second = edges[i].first;
        } else if (q_behind) {
            // Slides the corner along the edge to its front neighbour, as the other edge has no
            // part in front.
            const Vector3f moved = onto_plane(edges[p].first, edges[p].second);
            edges[i].first = moved;
            edges[p].second = moved;
        } else if (p_behind) {
            const Vector3f moved = onto_plane(edges[i].second, edges[i].first);
            edges[i].first = moved;
            edges[p].second = moved;
        } else {
            // Both neighbours are in front, so both edges are cut and the corner becomes two
            // points; a triangle is left with four. Both cuts are computed before either is
            // stored.
            const Vector3f along_i = onto_plane(edges[i].second, edges[i].first);
            const Vector3f along_p = onto_plane(edges[p].first, edges[p].second);
            edges[i].first = along_i;
            edges[p].second = along_p;
            split = true;
        }
    }
    return split;
}

double View::get_midpoint_parameter_on_camera_space_edge(const Vector3f& a,
                                                         const Vector3f& b) const
{
    // Gives the parameter from a to b whose projection is the midpoint of the projected ends, t =
    // a.z / (a.z + b.z). For a.z = -1 and b.z = -3 it is 0.25, nearer to the close end. Both z
    // values must have the same sign, or the sum can reach 0. At nearly equal depth the plain
    // midpoint serves.
    if (double(std::fabs(a.z - b.z)) >= double(1e-6f))
        return (0.5 * a.z) / (0.5 * b.z + 0.5 * a.z);
    return 0.5;
}

} // namespace GAPLIB
} // namespace QV
