/*
 * Estimates per face how deep a length criterion will refine a mesh, and how many vertices and
 * triangles result. The constructor does the work once: it projects the points if lengths are in
 * pixels, finds each face's longest squared edge, turns it into a level and stores level and
 * vertex count. Both arrays hold the triangles first and the quads after them, and the queries
 * rely on that numbering. The queries afterwards only sum stored values, so they can be asked
 * repeatedly while regions are being cut.
 */
#include "geometry/triqreg/triqreg_adaptive_size.h"

#include <algorithm>
#include <cmath>

namespace QV {
namespace TRIQREG {

// Counts the grid points of a triangle with l = 2^level segments per edge, (l + 1)(l + 2) / 2.
// Level 1 gives (2 * 5 + 2) / 2 = 6, level 2 gives 15.
uint64_t triangle_vertices(uint32_t level)
{
    // At level 32 the product l * (l + 3) would no longer fit in 64 bits; at 31 it stays near
    // 2^62.
    const uint64_t l = uint64_t(1) << std::min<uint32_t>(level, 31);
    return (l * (l + 3) + 2) / 2;
}

// Counts a square grid of l + 1 points a side, so level 1 gives 9 and level 2 gives 25. The level
// is capped as for triangles, and for the same reason.
uint64_t quad_vertices(uint32_t level)
{
    const uint64_t l = uint64_t(1) << std::min<uint32_t>(level, 31);
    return (l + 1) * (l + 1);
}

// Works on squared lengths, where one halving of the edge divides by four; the level is therefore
// half the bit length of the quotient, rounded up. For s = 100 and t = 1 the quotient has 7 bits,
// giving level 4: an edge of 10 shrinks to 0.625, while level 3 would leave 1.25.
uint32_t level_for(float s, float t)
{
    // Written as a negation so that a NaN on either side also ends here.
    if (!(s > t))
        return 0;
    const double q = std::floor(double(s) / double(t));
    // No target (t = 0, or an infinite edge) leaves the face as it is; a finite quotient past
    // the integers is a face far too long for its target and gets the deepest level, not none.
    if (!std::isfinite(q) || !(t > 0))
        return 0;
    // Such a quotient would not fit the int32_t conversion below. The largest one that does fit
    // has 31 bits and also gives 16, so there is no jump at this limit.
    if (q >= 2147483648.0)
        return 16;
    const int32_t k = int32_t(q);
    if (k < 1)
        return 0;
    uint32_t bits = 0;
    for (uint32_t v = uint32_t(k); v; v >>= 1)
        ++bits;
    return (bits + 1) / 2;
}

// Without a mesh the arrays stay empty and the sums come out as 0.
Triquad_adaptive_region_size::Triquad_adaptive_region_size(const SCENE::Access_object<SCENE::Object_tri>& mesh,
                                                           const GAPLIB::Default_gap_context& context)
{
    const SCENE::Object_tri* object = mesh.get_ptr();
    if (!object)
        return;
    m_triangles = object->get_tri_count();
    const bool triquad = object->is_type_of(SCENE::Object_triquad::CLASS_ID);
    const std::vector<uint32_t>& tri = object->get_corners();
    static const std::vector<uint32_t> no_quads;
    const std::vector<uint32_t>& quad =
        triquad ? static_cast<const SCENE::Object_triquad*>(object)->get_quad_corners() : no_quads;
    const uint32_t quads = uint32_t(quad.size() / 4);

    const GAPLIB::Approx_evaluator& approx = context.get_approx();
    const bool pixel = approx.method == SCENE::Approx::LENGTH_PIXEL;
    // The target is a squared length, like the edges it is compared with. For other methods it is
    // 0, which level_for() turns into level 0 for each face.
    const float target =
        approx.method == SCENE::Approx::LENGTH_3D || pixel ? approx.m_max_sq_length : 0.0f;

    const std::vector<SCENE::Vector3>& vectors = mesh.get_vectors();
    std::vector<SCENE::Vector3> points;
    std::vector<bool> in_view;
    const std::vector<SCENE::Vector3>* at = &vectors;
    if (pixel) {
        const CAMERA::Camera* camera = context.m_view.m_camera.get_ptr();
        const bool orthographic = camera && camera->get_orthographic();
        const float(&f)[2][2] = context.m_view.m_frustum;
        points.reserve(vectors.size());
        in_view.reserve(vectors.size());
        // Points and view flags are appended in step with the vectors, so a corner number indexes
        // all three alike.
        for (const SCENE::Vector3& v : vectors) {
            SCENE::Vector3 p = GAPLIB::transform_point(context.m_obj2cam, v);
            // A depth of 0 cannot be divided by, so such a point keeps its x and y. Otherwise the
            // point is projected to unit distance along negative z: x = 1 at z = -2 becomes 0.5.
            // Depth is dropped so that lengths are measured in the image plane only.
            if (orthographic || p.z == 0 || p.z == 1)
                p = SCENE::make_vector3(p.x, p.y, 0);
            else
                p = SCENE::make_vector3(-p.x / p.z, -p.y / p.z, 0);
            points.push_back(p);
            in_view.push_back(f[0][0] <= p.x && p.x <= f[0][1] && f[1][0] <= p.y && p.y <= f[1][1]);
        }
        at = &points;
    }
    const uint32_t count = uint32_t(at->size());
    // Longest squared edge of a loop of corners; edges at vertex numbers past the vectors and,
    // for pixel lengths, edges out of view count nothing.
    auto longest = [&](const uint32_t* corners, int n) {
        float best = 0;
        for (int k = 0; k < n; ++k) {
            // Pairs each corner with the one before it, wrapping around, so a triangle yields the
            // edges 2-0, 0-1 and 1-2.
            const uint32_t a = corners[(k + n - 1) % n], b = corners[k];
            if (a >= count || b >= count)
                continue;
            const SCENE::Vector3& p = (*at)[a];
            const SCENE::Vector3& q = (*at)[b];
            // Two end points outside are not enough to drop an edge, since a long one can still
            // cross the view.
            if (pixel && !in_view[a] && !in_view[b] &&
                !context.m_view.does_intersect_border(GAPLIB::Edge3f(p, q)))
                continue;
            const float dx = q.x - p.x, dy = q.y - p.y, dz = q.z - p.z;
            const float s = dx * dx + dy * dy + dz * dz;
            if (s > best)
                best = s;
        }
        return best;
    };
    m_vertex_counts.reserve(size_t(m_triangles) + quads);
    m_levels.reserve(size_t(m_triangles) + quads);
    for (uint32_t t = 0; t < m_triangles; ++t) {
        const uint32_t level = level_for(longest(&tri[3 * size_t(t)], 3), target);
        m_levels.push_back(level);
        m_vertex_counts.push_back(triangle_vertices(level));
    }
    for (uint32_t q = 0; q < quads; ++q) {
        const uint32_t level = level_for(longest(&quad[4 * size_t(q)], 4), target);
        m_levels.push_back(level);
        m_vertex_counts.push_back(quad_vertices(level));
    }
    for (uint64_t v : m_vertex_counts)
        m_max_vertices = std::max(m_max_vertices, v);
}

// The end is computed in 64 bits, so first + n cannot wrap, and faces past the last one add
// nothing.
uint64_t Triquad_adaptive_region_size::operator()(uint32_t first, uint32_t n) const
{
    uint64_t sum = 0;
    const uint64_t end = std::min<uint64_t>(uint64_t(first) + n, m_vertex_counts.size());
    for (uint64_t f = first; f < end; ++f)
        sum += m_vertex_counts[size_t(f)];
    return sum;
}

// Level k makes 4^k parts, and a quad counts twice: a triangle at level 1 and a quad at level 2
// give 4 + 32 = 36. Unknown face numbers are skipped.
uint64_t Triquad_adaptive_region_size::get_ntri(const uint32_t* faces, uint32_t n) const
{
    uint64_t sum = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t f = faces[i];
        if (f >= m_levels.size())
            continue;
        const uint64_t parts = uint64_t(1) << (2 * std::min<uint32_t>(m_levels[f], 31));
        sum += f < m_triangles ? parts : 2 * parts;
    }
    return sum;
}

} // namespace TRIQREG
} // namespace QV
