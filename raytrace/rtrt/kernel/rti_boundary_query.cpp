/*
 * Walks a tree of axis-aligned split planes front to back to find the triangle a ray hits, for one
 * ray or for four at a time. The six public queries pick a mode and hand over to one of two
 * template walks, which clip the ray as that mode asks, step down to a leaf while stacking the
 * farther children, test the leaf's triangles and then take the next stacked child. The caller's
 * ray receives its inverse direction, and the single-ray walk also uses the ray's t_max as its
 * running cell end. A ray needs its t_max set afresh before it is used again.
 */
#include "raytrace/rtrt/kernel/rti_boundary.h"
#include "raytrace/rtrt/kernel/rti_packet.h"

#include <algorithm>
#include <cmath>
#include <immintrin.h>

namespace QV {
namespace RTI {

using namespace packet_detail;

namespace {

// NEAREST clips the ray to the scene box and can miss it outright, SECONDARY pulls in only the far
// end, and SHADOW leaves the ray unclipped.
enum { NEAREST = 0, SECONDARY = 1, SHADOW = 2 };
// Set in the first word of a leaf, whose other 31 bits give the leaf's start in refs; the second
// word is then the triangle count instead of a split position.
const std::uint32_t LEAF_BIT = 0x80000000u;

} // namespace

// The stretch of ray inside the current cell runs from t_near to ray.t_max, while best.t starts
// from the caller's limit. An unbuilt tree gives id -1 at that limit.
template <int Mode>
Intersection Boundary::single(Ray& ray, Leaf_flag_cache const& flags)
{
    Intersection best = {ray.t_max, -1};
    if (!nodes)
        return best;
    inverse_direction(ray.dir, ray.inv_dir);
    float const* o = ray.org;
    float const* inv = ray.inv_dir;
    float t_near = 0;
    if (Mode == NEAREST) {
        float entry[3], exit[3];
        for (int a = 0; a < 3; ++a) {
            // A ray running down an axis enters through the upper plane. With a box of 2 to 6,
            // origin 10 and direction -1, entry is (6 - 10) * -1 = 4 and exit is (2 - 10) * -1 =
            // 8.
            const bool neg = sign_of(inv[a]);
            entry[a] = ((neg ? bbox_max[a] : bbox_min[a]) - o[a]) * inv[a];
            exit[a] = ((neg ? bbox_min[a] : bbox_max[a]) - o[a]) * inv[a];
        }
        float tn = entry[0], tf = exit[0];
        for (int a = 1; a < 3; ++a) {
            if (entry[a] > tf || tn > exit[a])
                return best;
            tn = std::max(tn, entry[a]);
            tf = std::min(tf, exit[a]);
        }
        // A negative exit puts the whole box behind the origin; an entry past t_max puts it out of
        // reach.
        if (sign_of(tf) || tn > ray.t_max)
            return best;
        ray.t_max = std::min(ray.t_max, tf);
        t_near = std::max(tn, 0.0f);
    } else if (Mode == SECONDARY) {
        // No entry distance is worked out and t_near stays 0, so the walk starts at the ray's
        // origin.
        float tf = ray.t_max;
        for (int a = 0; a < 3; ++a)
            tf = std::min(tf, ((sign_of(inv[a]) ? bbox_min[a] : bbox_max[a]) - o[a]) * inv[a]);
        ray.t_max = tf;
    }
    const float entry_far = best.t;
    unsigned mask[3];
    bool parallel[3];
    for (int a = 0; a < 3; ++a) {
        // XOR with this mask turns a node's first word into its near child: siblings differ only
        // in the lowest index bit, which is bit 3 of the word. For axis 1 and child 6 the word is
        // 49; a negative direction gives 49 ^ 9 = 56, so child 7 is near and 6 is far.
        mask[a] = unsigned(a) | (sign_of(inv[a]) ? 8u : 0u);
        parallel[a] = ray.dir[a] == 0.0f;
    }

    // Slot 0 holds the end marker, which leaves 127 slots for waiting far children; the tree's
    // depth must stay within that.
    struct Entry {
        float far;
        std::uint32_t node;
    } stack[128];
    unsigned sp = 0;
    stack[0] = {FLOAT34E38, node_count};
    std::uint32_t node = 0;
    for (;;) {
        std::uint32_t w0 = nodes[2 * node];
        while (!(w0 & LEAF_BIT)) {
            const unsigned a = w0 & 3u;
            float t_split = (float_of(nodes[2 * node + 1]) - o[a]) * inv[a];
            // A ray parallel to the plane never crosses it, however close it runs: the
            // stand-in inverse of a zero direction would let it cross after a tiny distance.
            if (parallel[a] && t_split != 0.0f)
                t_split = t_split > 0.0f ? FLOAT34E38 : -FLOAT34E38;
            const std::uint32_t near_child = (w0 ^ mask[a]) >> 3;
            const std::uint32_t far_child = ((w0 ^ mask[a]) ^ 8u) >> 3;
            // For a cell from 2 to 8, a split at 9 leaves only the near child and a split at 1
            // only the far one. A split at 5 stacks the far child with end 8 and goes on in the
            // near child with 2 to 5. A split exactly on either end visits both.
            if (t_split > ray.t_max) {
                node = near_child;
            } else if (t_split < t_near) {
                node = far_child;
            } else {
                stack[++sp] = {ray.t_max, far_child};
                ray.t_max = t_split;
                node = near_child;
            }
            w0 = nodes[2 * node];
        }
        const std::uint32_t first = w0 & ~LEAF_BIT;
        const std::uint32_t count = nodes[2 * node + 1];
        for (std::uint32_t i = 0; i < count; ++i) {
            // refs answers two lookups: the low bits at a leaf position name a triangle, and the
            // high bits at a triangle's own id hold its code for the hit test.
            const std::uint32_t id = refs[first + i] & REF_ID_MASK;
            if (Mode != SHADOW && !flags.visible(id))
                continue;
            if (hit_single(triangles[id], refs[id] >> REF_CODE_SHIFT, o, ray.dir, std::int32_t(id), best) &&
                Mode == SHADOW)
                return best;
        }
        if (Mode == SHADOW) {
            if (entry_far < ray.t_max)
                return {entry_far, -1};
        } else if (best.t < ray.t_max) {
            // Later cells start at ray.t_max, so a hit before it is final. A triangle can reach
            // past its cell: a hit at 5 found in a cell ending at 4 is kept, but returned only
            // after the next cell has been searched.
            return best;
        }
        // The next cell begins where this one ended, so entries need no near distance. This must
        // be read before ray.t_max is replaced.
        t_near = ray.t_max;
        ray.t_max = stack[sp].far;
        node = stack[sp].node;
        if (sp == 0) {
            // The end marker: an empty leaf whose far distance ends every search.
            return Mode == SHADOW ? Intersection{entry_far, -1} : best;
        }
        --sp;
    }
}

// Four lanes share one path through the tree. The order of near and far child is taken from lane
// 0, so on each axis the four directions must have the same sign.
template <int Mode>
SSE_Intersection Boundary::packet(SSE_Rays& r, Leaf_flag_cache const& flags)
{
    SSE_Intersection best;
    for (int i = 0; i < 4; ++i) {
        best.t[i] = r.t_max[i];
        best.id[i] = -1;
    }
    if (!nodes)
        return best;
    packet_inverse(r);
    float const* org[3] = {r.org_x, r.org_y, r.org_z};
    float const* inv[3] = {r.inv_dir_x, r.inv_dir_y, r.inv_dir_z};
    float const* dir[3] = {r.dir_x, r.dir_y, r.dir_z};
    float near_d[4], far_d[4];
    bool inactive[4] = {false, false, false, false};
    for (int i = 0; i < 4; ++i) {
        near_d[i] = 0;
        far_d[i] = r.t_max[i];
        if (Mode == SHADOW)
            continue;
        float entry[3], exit[3];
        for (int a = 0; a < 3; ++a) {
            const bool neg = sign_of(inv[a][i]);
            entry[a] = ((neg ? bbox_max[a] : bbox_min[a]) - org[a][i]) * inv[a][i];
            exit[a] = ((neg ? bbox_min[a] : bbox_max[a]) - org[a][i]) * inv[a][i];
        }
        if (Mode == SECONDARY) {
            far_d[i] = std::min(r.t_max[i], std::min(exit[0], std::min(exit[1], exit[2])));
            continue;
        }
        float tn = entry[0], tf = exit[0];
        bool miss = false;
        for (int a = 1; a < 3 && !miss; ++a) {
            if (entry[a] > tf || tn > exit[a])
                miss = true;
            tn = std::max(tn, entry[a]);
            tf = std::min(tf, exit[a]);
        }
        if (miss || sign_of(tf) || tn > r.t_max[i]) {
            // An end of -1 lies below any near distance derived from 0, so each child stacked for
            // this lane is empty and the lane turns idle again when it is popped.
            far_d[i] = -1;
            near_d[i] = 0;
            inactive[i] = true;
        } else {
            // Searched up to the box exit; the hit test's bound is the lane's t_max.
            far_d[i] = tf;
            near_d[i] = std::max(tn, 0.0f);
        }
    }
    if (inactive[0] && inactive[1] && inactive[2] && inactive[3])
        return best;
    unsigned mask[3];
    bool parallel[3];
    for (int a = 0; a < 3; ++a) {
        mask[a] = unsigned(a) | (sign_of(inv[a][0]) ? 8u : 0u);
        parallel[a] = dir[a][0] == 0.0f || dir[a][1] == 0.0f || dir[a][2] == 0.0f || dir[a][3] == 0.0f;
    }

    // The walk itself runs on the four lanes at once; each step rounds as the lane-wise
    // form it stands for.
    const __m128 o4[3] = {_mm_loadu_ps(org[0]), _mm_loadu_ps(org[1]), _mm_loadu_ps(org[2])};
    const __m128 i4[3] = {_mm_loadu_ps(inv[0]), _mm_loadu_ps(inv[1]), _mm_loadu_ps(inv[2])};
    const __m128 zero_dir[3] = {_mm_cmpeq_ps(_mm_loadu_ps(dir[0]), _mm_setzero_ps()),
                                _mm_cmpeq_ps(_mm_loadu_ps(dir[1]), _mm_setzero_ps()),
                                _mm_cmpeq_ps(_mm_loadu_ps(dir[2]), _mm_setzero_ps())};
    const __m128 big = _mm_set1_ps(FLOAT34E38);
    const __m128 sign_bit = _mm_set1_ps(-0.0f);
    __m128 near4 = _mm_loadu_ps(near_d);
    __m128 far4 = _mm_loadu_ps(far_d);
    __m128 idle = _mm_castsi128_ps(_mm_set_epi32(inactive[3] ? -1 : 0, inactive[2] ? -1 : 0,
                                                 inactive[1] ? -1 : 0, inactive[0] ? -1 : 0));

    struct Entry {
        __m128 near_d, far_d;
        std::uint32_t node;
    };
    Entry stack[128];
    unsigned sp = 0;
    stack[0] = {_mm_setzero_ps(), big, node_count};
    std::uint32_t node = 0;
    for (;;) {
        std::uint32_t w0 = nodes[2 * node];
        while (!(w0 & LEAF_BIT)) {
            const unsigned a = w0 & 3u;
            const __m128 split = _mm_set1_ps(float_of(nodes[2 * node + 1]));
            __m128 ts = _mm_mul_ps(_mm_sub_ps(split, o4[a]), i4[a]);
            if (parallel[a]) {
                // A lane running along the plane is wholly on one side of it.
                const __m128 fix = _mm_andnot_ps(_mm_cmpeq_ps(ts, _mm_setzero_ps()), zero_dir[a]);
                // Gives +FLOAT34E38 where the split distance is positive and -FLOAT34E38
                // otherwise; a distance of exactly 0 is left out by the fix mask.
                const __m128 side = _mm_or_ps(big, _mm_and_ps(_mm_cmpngt_ps(ts, _mm_setzero_ps()), sign_bit));
                ts = _mm_or_ps(_mm_and_ps(fix, side), _mm_andnot_ps(fix, ts));
            }
            // Idle lanes vote for both answers so that they cannot force a visit. If lanes 0, 1
            // and 3 lie before the plane and lane 2 is idle, the mask is 1011 | 0100 = 15 and the
            // far child is skipped.
            const int near_only = _mm_movemask_ps(_mm_or_ps(idle, _mm_cmplt_ps(far4, ts)));
            const int far_only = _mm_movemask_ps(_mm_or_ps(idle, _mm_cmplt_ps(ts, near4)));
            const std::uint32_t near_child = (w0 ^ mask[a]) >> 3;
            const std::uint32_t far_child = ((w0 ^ mask[a]) ^ 8u) >> 3;
            if (near_only == 15) {
                node = near_child;
            } else if (far_only == 15) {
                node = far_child;
            } else {
                Entry& e = stack[++sp];
                e.node = far_child;
                // The far child must take the old far4 before the next step shortens it to the
                // near side.
                e.near_d = _mm_max_ps(ts, near4);
                e.far_d = far4;
                far4 = _mm_min_ps(ts, far4);
                idle = _mm_or_ps(idle, _mm_cmplt_ps(far4, near4));
                node = near_child;
            }
            w0 = nodes[2 * node];
        }
        const std::uint32_t first = w0 & ~LEAF_BIT;
        const std::uint32_t count = nodes[2 * node + 1];
        // The leaf's triangles lie anywhere in memory: their loads are started together.
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t id = refs[first + i] & REF_ID_MASK;
            _mm_prefetch(reinterpret_cast<const char*>(triangles + id), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(refs + id), _MM_HINT_T0);
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t id = refs[first + i] & REF_ID_MASK;
            if (!flags.visible(id))
                continue;
            hit_packet(triangles[id], refs[id] >> REF_CODE_SHIFT, r, std::int32_t(id), best, idle);
        }
        // A lane is finished once its hit lies before the end of its cell. The load needs best.t
        // on a 16-byte boundary.
        const __m128 found = _mm_cmplt_ps(_mm_load_ps(best.t), far4);
        // An empty stack alone does not end the walk, because the last real child is also visited
        // with sp at 0. Only the marker node, read from the array at index node_count as an empty
        // leaf, does.
        if (_mm_movemask_ps(found) == 15 || (sp == 0 && node == node_count))
            return best;
        Entry const& e = stack[sp];
        idle = _mm_or_ps(found, _mm_cmplt_ps(e.far_d, e.near_d));
        near4 = e.near_d;
        far4 = e.far_d;
        node = e.node;
        // Slot 0 is never popped, so the marker is there whenever the real entries run out.
        if (sp > 0)
            --sp;
    }
}

Intersection Boundary::Intersect(Ray& ray, Leaf_flag_cache const& flags)
{
    return single<NEAREST>(ray, flags);
}

Intersection Boundary::IntersectSecondary(Ray& ray, Leaf_flag_cache const& flags)
{
    return single<SECONDARY>(ray, flags);
}

// The first accepted hit ends the search, so the result tells that something blocks the ray, not
// what is nearest.
Intersection Boundary::IntersectShadow(Ray& ray, Leaf_flag_cache const& flags)
{
    return single<SHADOW>(ray, flags);
}

SSE_Intersection Boundary::Intersect(SSE_Rays& rays, Leaf_flag_cache const& flags)
{
    return packet<NEAREST>(rays, flags);
}

SSE_Intersection Boundary::IntersectSecondary(SSE_Rays& rays, Leaf_flag_cache const& flags)
{
    return packet<SECONDARY>(rays, flags);
}

// Unlike the single-ray form, this does not stop at a lane's first hit; it differs from the
// nearest search only in skipping the box clip.
SSE_Intersection Boundary::IntersectShadow(SSE_Rays& rays, Leaf_flag_cache const& flags)
{
    return packet<SHADOW>(rays, flags);
}

} // namespace RTI
} // namespace QV
