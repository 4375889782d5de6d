/*
 * Chooses into how many equal pieces each knot span is cut, so that the control points of its
 * Bezier patches lie close to their chords. Each patch is halved recursively, separately in u and
 * in v, until its pieces pass the flatness test. A span takes the largest depth found among the
 * patches it crosses, because its lines run over the whole surface. The resulting powers of two go
 * to m_span_lines in the state, after both directions have been brought down towards the bound on
 * iso lines.
 */
#include "geometry/ffstess/ffstess_tess.h"

#include "geometry/ffstess/eval/ffs_surface.h"

#include <algorithm>

namespace QV {
namespace FFSTESS {

namespace {

// Whether every row of the patch along dir keeps its inner control points within T times
// its chord of the chord; rows of zero length never pass.
bool accept_patch_dist_ratio(const std::vector<Vector3f>& points, const std::vector<float>& weights,
                             bool rational, uint32_t du, uint32_t dv, int dir, float t)
{
    // A tolerance that is zero, negative or NaN switches the test off, so the patch needs no
    // halving.
    if (!(t > 0))
        return true;
    // Control points are stored with u running fastest. With du = 3 and dv = 2, direction 0 has 3
    // rows of 4 points at step 1, and direction 1 has 4 rows of 3 points at step 4.
    const uint32_t step = dir == 0 ? 1 : du + 1, count = dir == 0 ? du + 1 : dv + 1;
    const uint32_t rows = dir == 0 ? dv + 1 : du + 1;
    auto at = [&](uint32_t i) {
        const Vector3f& p = points[i];
        if (!rational)
            return p;
        return Vector3f(p.x / weights[i], p.y / weights[i], p.z / weights[i]);
    };
    float longest = 0;
    for (uint32_t r = 0; r < rows; ++r) {
        const uint32_t start = dir == 0 ? r * (du + 1) : r;
        const Vector3f p0 = at(start), pn = at(start + (count - 1) * step);
        const Vector3f d(pn.x - p0.x, pn.y - p0.y, pn.z - p0.z);
        const float dd = d.x * d.x + d.y * d.y + d.z * d.z;
        longest = std::max(longest, dd);
        for (uint32_t k = 1; k + 1 < count; ++k) {
            const Vector3f q = at(start + k * step);
            const Vector3f e(q.x - p0.x, q.y - p0.y, q.z - p0.z);
            const Vector3f c(d.y * e.z - d.z * e.y, d.z * e.x - d.x * e.z, d.x * e.y - d.y * e.x);
            // The cross product's length is distance times chord, so comparing squares avoids both
            // root and division. For t = 0.1 and a chord of 2, dd is 4 and the limit 0.16, which
            // is reached at distance 0.2.
            if (c.x * c.x + c.y * c.y + c.z * c.z > t * t * dd * dd)
                return false;
        }
    }
    return longest > 0;
}

// Halvings along dir that make the patch and all its pieces pass, at most 7.
uint32_t halvings(const FFS::Ffs_surface& surface, const std::vector<Vector3f>& points,
                  const std::vector<float>& weights, int dir, float t, uint32_t depth)
{
    const uint32_t du = surface.m_surface->basis_u.degree, dv = surface.m_surface->basis_v.degree;
    // The depth is both the recursion level and the result; 7 means 128 pieces.
    if (depth >= 7 || accept_patch_dist_ratio(points, weights, surface.is_rational(), du, dv, dir, t))
        return depth;
    std::vector<Vector3f> a(points.size()), b(points.size());
    std::vector<float> wa(weights.size()), wb(weights.size());
    if (dir == 0)
        surface.split_U(points.data(), weights.data(), a.data(), wa.data(), b.data(), wb.data());
    else
        surface.split_V(points.data(), weights.data(), a.data(), wa.data(), b.data(), wb.data());
    const uint32_t low = halvings(surface, a, wa, dir, t, depth + 1);
    // The other half could not raise the result above the ceiling, so its work is saved.
    if (low >= 7)
        return low;
    return std::max(low, halvings(surface, b, wb, dir, t, depth + 1));
}

} // namespace

void choose_span_lines(Ffstess_impl* state)
{
    const SCENE::Surface* s = state->m_surface;
    const FFS::Ffs_surface surface(&state->m_object, s);
    const uint32_t su = s->param_u - 1, sv = s->param_v - 1;
    const size_t size = size_t(s->basis_u.degree + 1) * (s->basis_v.degree + 1);
    std::vector<Vector3f> points(size);
    std::vector<float> weights(size, 1.0f);
    std::vector<uint32_t> depth_u(su, 0), depth_v(sv, 0);
    const float t = state->m_const[0];
    for (uint32_t a = 0; a < su; ++a)
        for (uint32_t b = 0; b < sv; ++b) {
            surface.make_patch(points.data(), weights.data(), a, b);
            depth_u[a] = std::max(depth_u[a], halvings(surface, points, weights, 0, t, 0));
            depth_v[b] = std::max(depth_v[b], halvings(surface, points, weights, 1, t, 0));
        }
    // The lines of one direction stay within the grid's bound.
    for (int dir = 0; dir < 2; ++dir) {
        std::vector<uint32_t>& depth = dir == 0 ? depth_u : depth_v;
        uint64_t total = 0;
        for (uint32_t d : depth)
            total += uint64_t(1) << d;
        // Each round takes one halving from every span that has any: depths 7, 7, 0 give 257
        // lines, then 6, 6, 0 give 129. It ends at one line per span even if that is still above
        // the bound.
        while (total > MAX_ISO_LINES) {
            total = 0;
            for (uint32_t& d : depth) {
                d = d > 0 ? d - 1 : 0;
                total += uint64_t(1) << d;
            }
            if (total == depth.size())
                break;
        }
        state->m_span_lines[dir].clear();
        for (uint32_t d : depth)
            state->m_span_lines[dir].push_back(1u << d);
    }
}

} // namespace FFSTESS
} // namespace QV
