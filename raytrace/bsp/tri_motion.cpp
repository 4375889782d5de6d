/*
 * Tells where a moving triangle is during a time interval and whether the solid it sweeps meets a
 * box. Motion is given by s + 1 evenly spaced keys over times 0 to 1 and is linear between them,
 * so an interval is cut at the keys into pieces of 18 floats, a start and an end triangle. One box
 * test subdivides a piece and answers yes or no; the other clips it and gathers the extent inside
 * the box, which ends up in the triangle's bbox. Vertices come through the cache or, in the direct
 * variants, straight from the scene.
 */
#include "raytrace/bsp/tri_motion.h"

#include "base/math/bbox.h"

#include <algorithm>
#include <cmath>

namespace QV {
namespace BSP {

namespace {

// Just below the largest float, so finite coordinates in practice replace it on the first insert.
const float BIG = 3.4e38f;

// The box is inverted, minimum above maximum: the first point inserted sets both sides, and a box
// that got no point can be recognised later.
Bbox3f open_box(float big)
{
    return Bbox3f(Vector3f{big, big, big}, Vector3f{-big, -big, -big});
}

float clamp_time(float t)
{
    // A NaN fails the first comparison and becomes 0.
    return t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f;
}

Vector3f lerp(const Vector3f& a, const Vector3f& b, float w)
{
    // Written with two products so that w = 0 gives a and w = 1 gives b exactly; a + w * (b - a)
    // could miss b by rounding.
    return Vector3f{(1.0f - w) * a.x + w * b.x, (1.0f - w) * a.y + w * b.y,
                    (1.0f - w) * a.z + w * b.z};
}

// Key i of the triangle, from the cache or straight from the scene.
struct Keys {
    Bsp_geometry& scene;
    std::uint64_t assembly;
    // Null selects the direct path to the scene.
    Bsp_triangle_vertex_cache* cache;
    const Moving_triangle& tri;
    bool world;

    // The index is passed on unchecked, so callers keep i within 0 to s.
    void get(std::uint64_t i, Vector3f out[3]) const
    {
        if (cache)
            cache->get(scene, assembly, tri.key, tri.key_index, i, world, out);
        else
            fetch_triangle_vertices(scene, assembly, tri.key, world, out, i);
    }
    void at_time(std::uint32_t s, float time, Vector3f out[3]) const
    {
        // With s = 4, time 0.3 gives f = 1.2, so the result lies 0.2 of the way from key 1 to key
        // 2.
        const float f = float(s) * clamp_time(time);
        std::uint32_t k = std::uint32_t(f);
        // For very large s, float(s) can round up and carry k past the last key.
        if (k > s)
            k = s;
        // Exactly on a key one fetch is enough, and at the last key there is no key k + 1 to read.
        if (!(f > float(k)) || k >= s) {
            get(k, out);
            return;
        }
        Vector3f a[3], b[3];
        get(k, a);
        get(k + 1, b);
        const float w = f - float(k);
        for (int j = 0; j < 3; ++j)
            out[j] = lerp(a[j], b[j], w);
    }
};

void put(const Vector3f a[3], const Vector3f b[3], float piece[18])
{
    // Vertex j, component c is at 3 * j + c for the start triangle and 9 floats later for the end
    // triangle, so y of end vertex 1 is at 13.
    for (int j = 0; j < 3; ++j)
        for (int c = 0; c < 3; ++c) {
            piece[3 * j + c] = a[j][c];
            piece[9 + 3 * j + c] = b[j][c];
        }
}

Vector3f vertex(const float* p, int j)
{
    return Vector3f{p[3 * j], p[3 * j + 1], p[3 * j + 2]};
}

Bbox3f vertex_box(const float* tri)
{
    Bbox3f b = open_box(BIG);
    for (int j = 0; j < 3; ++j)
        b.insert(vertex(tri, j));
    return b;
}

bool disjoint(const Bbox3f& a, const Bbox3f& b)
{
    // The comparisons are strict, so boxes that merely touch are not disjoint.
    for (int o = 0; o < 3; ++o)
        if (a.min[o] > b.max[o] || a.max[o] < b.min[o])
            return true;
    return false;
}

bool inside(const Bbox3f& in, const Bbox3f& box)
{
    // Shared faces still count as inside.
    for (int o = 0; o < 3; ++o)
        if (in.min[o] < box.min[o] || in.max[o] > box.max[o])
            return false;
    return true;
}

float volume(const Bbox3f& b)
{
    return (b.max.x - b.min.x) * (b.max.y - b.min.y) * (b.max.z - b.min.z);
}

float length2(const Vector3f& a, const Vector3f& b)
{
    // Stays squared because callers only compare lengths with each other.
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return x * x + y * y + z * z;
}

Vector3f mid(const Vector3f& a, const Vector3f& b)
{
    return Vector3f{(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f};
}

// The point where segment p -> q meets the plane at c on axis o.
Vector3f on_plane(const Vector3f& p, const Vector3f& q, int o, float c)
{
    // p and q must differ on axis o. Callers ensure it by calling only when the segment crosses
    // the plane. From 2 to 6 with c = 3, w is 0.25.
    const float w = (c - p[o]) / (q[o] - p[o]);
    Vector3f r = lerp(p, q, w);
    // Interpolation may round off the plane, so the coordinate is set exactly.
    r[o] = c;
    return r;
}

// The parts of one end triangle inside the slab [lo, hi] of axis o.
void clip_triangle(const float* tri, const Bbox3f& h, int o, float lo, float hi, Bbox3f* out)
{
    // This test has to come first: a triangle lying flat in the plane at lo or hi also satisfies
    // the rejection below, yet it belongs to the slab.
    if (lo <= h.min[o] && h.max[o] <= hi) {
        out->insert(h.min);
        out->insert(h.max);
        return;
    }
    if (lo >= h.max[o] || hi <= h.min[o])
        return;
    for (int j = 0; j < 3; ++j) {
        const Vector3f v = vertex(tri, j);
        if (lo <= v[o] && v[o] <= hi)
            out->insert(v);
    }
    // Together with the vertices inside, the edge crossings are the corners of the clipped
    // triangle, so their box encloses it exactly.
    for (int j = 0; j < 3; ++j) {
        const Vector3f a = vertex(tri, j);
        const Vector3f b = vertex(tri, (j + 1) % 3);
        if ((a[o] < lo) != (b[o] < lo))
            out->insert(on_plane(a, b, o, lo));
        if ((a[o] > hi) != (b[o] > hi))
            out->insert(on_plane(a, b, o, hi));
    }
}

// The pieces of the solid over [t0, t1]: one per key segment it crosses.
template <typename Test>
bool for_each_piece(const Keys& keys, std::uint32_t s, float t0, float t1, bool stop_early,
                    Test test)
{
    t0 = clamp_time(t0);
    // A reversed interval collapses to the single time t0.
    t1 = std::max(t0, clamp_time(t1));
    const std::uint32_t k0 = std::min(std::uint32_t(float(s) * t0), s);
    const std::uint32_t whole = std::min(std::uint32_t(float(s) * t1), s);
    // kl is the key that ends the last segment. For s = 4 and times 0.3 to 0.8, k0 is 1 and kl is
    // 4, giving the pieces 0.3 to key 2, key 2 to key 3 and key 3 to 0.8. If t1 falls on an inner
    // key, the last piece may have no duration, which does no harm.
    const std::uint32_t kl = whole < s ? whole + 1 : s;
    float piece[18];
    Vector3f a[3], b[3];
    // Both times lie in one segment, so the motion between them is a single straight piece.
    if (k0 + 1 == kl) {
        keys.at_time(s, t0, a);
        keys.at_time(s, t1, b);
        put(a, b, piece);
        return test(piece);
    }
    bool any = false;
    keys.at_time(s, t0, a);
    for (std::uint32_t i = k0 + 1; i < kl; ++i) {
        keys.get(i, b);
        put(a, b, piece);
        if (test(piece)) {
            any = true;
            if (stop_early)
                return true;
        }
        // The end of this piece starts the next, so an inner key is fetched once.
        for (int j = 0; j < 3; ++j)
            a[j] = b[j];
    }
    keys.at_time(s, t1, b);
    put(a, b, piece);
    // The test comes before any, so the last piece is examined even after an earlier hit; a test
    // that accumulates an extent depends on that.
    return test(piece) || any;
}

} // namespace

void get_triangle_vertices(Bsp_geometry& scene, std::uint64_t assembly,
                           Bsp_triangle_vertex_cache& cache, const Moving_triangle& tri,
                           std::uint32_t s, float time, bool world, Vector3f out[3])
{
    Keys{scene, assembly, &cache, tri, world}.at_time(s, time, out);
}

void get_triangle_vertices_direct(Bsp_geometry& scene, std::uint64_t assembly,
                                  const Moving_triangle& tri, std::uint32_t s, float time,
                                  bool world, Vector3f out[3])
{
    Keys{scene, assembly, nullptr, tri, world}.at_time(s, time, out);
}

void get_triangle_vertices(Bsp_geometry& scene, std::uint64_t assembly,
                           Bsp_triangle_vertex_cache& cache, const Moving_triangle& tri,
                           std::uint32_t s, float t0, float t1, std::uint32_t k, bool world,
                           float piece[18])
{
    const Keys keys{scene, assembly, &cache, tri, world};
    Vector3f a[3], b[3];
    // There is no segment after the last key, so the piece stands still at that key.
    if (s == 0 || k >= s) {
        keys.get(std::min(k, s), a);
        put(a, a, piece);
        return;
    }
    keys.get(k, a);
    keys.get(k + 1, b);
    // Times become fractions of segment k: with s = 4 and k = 1, 0.25 to 0.5 becomes 0 to 1. They
    // are not clamped here, so times outside the segment extrapolate.
    const float f0 = float(s) * t0 - float(k);
    const float f1 = float(s) * t1 - float(k);
    Vector3f p[3], q[3];
    for (int j = 0; j < 3; ++j) {
        p[j] = lerp(a[j], b[j], f0);
        q[j] = lerp(a[j], b[j], f1);
    }
    put(p, q, piece);
}

Bbox3f compute_triangle_bbox(Bsp_geometry& scene, std::uint64_t assembly,
                             Bsp_triangle_vertex_cache& cache, const Moving_triangle& tri,
                             std::uint32_t s, float t0, float t1, bool world)
{
    return cache.compute_triangle_bbox_v(scene, assembly, tri.key, tri.key_index, s, t0, t1,
                                         world);
}

Bbox3f compute_triangle_bbox_direct(Bsp_geometry& scene, std::uint64_t assembly,
                                    const Moving_triangle& tri, std::uint32_t s, float t0,
                                    float t1, bool world)
{
    const Keys keys{scene, assembly, nullptr, tri, world};
    Bbox3f box = empty_box();
    Vector3f v[3];
    // Motion is linear between keys, so each vertex has its extremes at the two end times or at a
    // key between them; those are the only positions needed.
    keys.at_time(s, t0, v);
    for (const Vector3f& p : v)
        box.insert(p);
    keys.at_time(s, t1, v);
    for (const Vector3f& p : v)
        box.insert(p);
    if (s == 0)
        return box;
    const float a = float(s) * clamp_time(t0);
    const float e = float(s) * clamp_time(t1);
    std::uint32_t last = std::uint32_t(e);
    if (e > float(last))
        ++last;
    // Visits only keys strictly between the times: 1.2 to 3.2 in key units gives keys 2 and 3,
    // while 1 to 3 gives key 2 alone, as its ends are already in the box.
    for (std::uint32_t k = std::uint32_t(a) + 1; k + 1 <= last && k <= s; ++k) {
        keys.get(k, v);
        for (const Vector3f& p : v)
            box.insert(p);
    }
    return box;
}

bool intersects_direct(Bsp_geometry& scene, std::uint64_t assembly, const Bbox3f& box,
                       const Moving_triangle& tri, std::uint32_t s, float t0, float t1,
                       bool world)
{
    // Compares boxes only, so it can say yes for a triangle that passes near the box without
    // meeting it.
    return !disjoint(compute_triangle_bbox_direct(scene, assembly, tri, s, t0, t1, world), box);
}

bool triangle_meets_box(const Bbox3f& box, const Vector3f& a, const Vector3f& b, const Vector3f& c)
{
    // The same test that the functions below use for triangles without motion, so the answers
    // agree.
    return BBOX::intersects(box, a, b, c);
}

bool Obbox::tri_vs_aabb(const float piece[18], const Bbox3f& box, int depth) const
{
    // The swept solid lies within the box of its six end vertices, so if that box misses, the
    // solid does too.
    Bbox3f h = vertex_box(piece);
    const Bbox3f hb = vertex_box(piece + 9);
    h.insert(hb.min);
    h.insert(hb.max);
    if (disjoint(h, box))
        return false;
    // At the depth limit the answer is yes: the test may report a near miss as a hit but does not
    // drop a possible one. With a limit of 0 only the box comparison is left.
    if (depth + 1 > m_max_depth)
        return true;
    if (inside(h, box))
        return true;
    Bbox3f overlap;
    for (int o = 0; o < 3; ++o) {
        overlap.min[o] = std::max(h.min[o], box.min[o]);
        overlap.max[o] = std::min(h.max[o], box.max[o]);
    }
    // An overlap above an eighth of the piece's box is taken as a hit without further splitting. A
    // flat box has volume 0 and never passes here, so it goes on to be split.
    if (volume(overlap) > 0.125f * volume(h))
        return true;
    Vector3f a[3], b[3];
    for (int j = 0; j < 3; ++j) {
        a[j] = vertex(piece, j);
        b[j] = vertex(piece + 9, j);
    }
    float path = 0.0f;
    float edge = 0.0f;
    for (int j = 0; j < 3; ++j) {
        path = std::max(path, length2(a[j], b[j]));
        edge = std::max(edge, std::max(length2(a[j], a[(j + 1) % 3]), length2(b[j], b[(j + 1) % 3])));
    }
    float next[18];
    // Cuts the longer direction, the path or the triangle's edges, so that pieces become compact
    // and their boxes fit better. Here the motion is halved in time; which end comes first does
    // not matter to the test.
    if (path > edge) {
        Vector3f m[3];
        for (int j = 0; j < 3; ++j)
            m[j] = mid(a[j], b[j]);
        put(b, m, next);
        if (tri_vs_aabb(next, box, depth + 1))
            return true;
        put(a, m, next);
        return tri_vs_aabb(next, box, depth + 1);
    }
    const Vector3f a01 = mid(a[0], a[1]), a12 = mid(a[1], a[2]), a02 = mid(a[0], a[2]);
    const Vector3f b01 = mid(b[0], b[1]), b12 = mid(b[1], b[2]), b02 = mid(b[0], b[2]);
    // Each row is one of the four quarter triangles, its three start vertices followed by the
    // matching end vertices.
    const Vector3f parts[4][6] = {{a[0], a01, a02, b[0], b01, b02},
                                  {a01, a[1], a12, b01, b[1], b12},
                                  {a02, a12, a[2], b02, b12, b[2]},
                                  {a01, a12, a02, b01, b12, b02}};
    for (const auto& p : parts) {
        put(p, p + 3, next);
        // Quartering counts as two halvings, which keeps the work bounded alike for both cuts: a
        // limit of 4 allows two quarterings or four halvings, 16 pieces either way.
        if (tri_vs_aabb(next, box, depth + 2))
            return true;
    }
    return false;
}

bool Obbox::tri_vs_aabb_2(const float piece[18], const Bbox3f& box)
{
    const Bbox3f ha = vertex_box(piece);
    const Bbox3f hb = vertex_box(piece + 9);
    Bbox3f h = ha;
    h.insert(hb.min);
    h.insert(hb.max);
    Bbox3f per_axis[3];
    for (int o = 0; o < 3; ++o) {
        const float lo = box.min[o], hi = box.max[o];
        Bbox3f& p = per_axis[o];
        // The solid does not leave the slab on this axis, so its whole box counts.
        if (lo <= h.min[o] && h.max[o] <= hi) {
            p = h;
            continue;
        }
        p = open_box(BIG);
        for (int j = 0; j < 3; ++j) {
            const Vector3f a = vertex(piece, j);
            const Vector3f b = vertex(piece + 9, j);
            const float l = std::min(a[o], b[o]), u = std::max(a[o], b[o]);
            // Paths outside the slab or wholly within it cross neither plane; ends that lie inside
            // are picked up by clip_triangle. A path from -1 to 3 through the slab 0 to 1 adds its
            // points at w = 0.25 and w = 0.5.
            if (lo >= u || hi <= l || (lo <= l && u <= hi))
                continue;
            if (l < lo)
                p.insert(on_plane(a, b, o, lo));
            if (u > hi)
                p.insert(on_plane(a, b, o, hi));
        }
        clip_triangle(piece, ha, o, lo, hi, &p);
        clip_triangle(piece + 9, hb, o, lo, hi, &p);
    }
    Bbox3f r;
    for (int o = 0; o < 3; ++o) {
        // Each per-axis box respects the query box along its own axis, so the intersection of the
        // three stays within it on all axes.
        r.min[o] = std::max(per_axis[0].min[o], std::max(per_axis[1].min[o], per_axis[2].min[o]));
        r.max[o] = std::min(per_axis[0].max[o], std::min(per_axis[1].max[o], per_axis[2].max[o]));
        // A slab that received no point still has its inverted box and fails here. The negated
        // form also rejects a NaN bound, while a flat result passes.
        if (!(r.min[o] <= r.max[o]))
            return false;
    }
    // The extent grows over all pieces that hit, so one Obbox must serve exactly one triangle and
    // interval.
    m_acc.insert(r.min);
    m_acc.insert(r.max);
    return true;
}

bool is_moving_triangle_intersects_bb(Bsp_geometry& scene, std::uint64_t assembly,
                                      Bsp_triangle_vertex_cache& cache, const Moving_triangle& tri,
                                      std::uint32_t s, float t0, float t1, bool world,
                                      const Bbox3f& box, std::uint32_t split_axis,
                                      float split_position, bool flag, int max_depth)
{
    const Keys keys{scene, assembly, &cache, tri, world};
    if (s == 0) {
        Vector3f v[3];
        keys.get(0, v);
        return BBOX::intersects(box, v[0], v[1], v[2]);
    }
    const Obbox test(max_depth, split_axis, split_position, flag);
    // One hit settles the question, so later pieces are skipped.
    return for_each_piece(keys, s, t0, t1, true,
                          [&](const float* piece) { return test.tri_vs_aabb(piece, box, 0); });
}

bool is_moving_triangle_intersects_bb_ext(Bsp_geometry& scene, std::uint64_t assembly,
                                          Bsp_triangle_vertex_cache& cache, Moving_triangle& tri,
                                          std::uint32_t s, float t0, float t1, bool world,
                                          const Bbox3f& box, std::uint32_t split_axis,
                                          float split_position, bool flag, int max_depth)
{
    const Keys keys{scene, assembly, &cache, tri, world};
    if (s == 0) {
        Vector3f v[3];
        keys.get(0, v);
        // Without motion the bbox becomes that of the whole triangle, not clipped to the box, and
        // it is set even when the test below says no.
        tri.bbox = empty_box();
        for (const Vector3f& p : v)
            tri.bbox.insert(p);
        return BBOX::intersects(box, v[0], v[1], v[2]);
    }
    Obbox test(max_depth, split_axis, split_position, flag);
    // Does not stop at the first hit, because every piece that meets the box must add to the
    // extent.
    const bool hit = for_each_piece(keys, s, t0, t1, false,
                                    [&](const float* piece) { return test.tri_vs_aabb_2(piece, box); });
    // On a miss the bbox keeps its previous value, so callers should read it only after a hit.
    if (hit)
        tri.bbox = test.accumulated();
    return hit;
}

} // namespace BSP
} // namespace QV
