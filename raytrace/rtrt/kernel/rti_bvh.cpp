/*
 * Builds a bounding hierarchy over the triangle array and searches it for the nearest hit of one
 * ray or of four together. MakeBSP sets up the arrays and scene box, and DivideWorld then splits
 * the references in place until each triangle lies in one leaf. An inner node stores two planes on
 * one axis, either the facing bounds of two children or both bounds of a single child, so empty
 * space can be cut away without dividing triangles. The searches carry a near and far distance
 * down the tree and stack the farther child. Children may overlap, so a hit does not end the
 * search; it only shortens what is still waiting. The tree must be built before a query, which
 * otherwise reports a miss.
 */
#include "raytrace/rtrt/kernel/rti_bvh.h"
#include "raytrace/rtrt/kernel/rti_packet.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <immintrin.h>

namespace QV {
namespace RTI {

using namespace packet_detail;

namespace {

// First word of a node: bit 31 marks a leaf, whose remaining bits are its start in refs. In an
// inner node bit 30 marks a single child, bits 2-29 hold the child's byte offset and bits 0-1 the
// axis. Offsets are multiples of 12, so their two low bits are free for the axis.
const std::uint32_t LEAF_BIT = 0x80000000u;
const std::uint32_t SINGLE_BIT = 0x40000000u;
const std::uint32_t OFFSET_MASK = 0x3FFFFFFCu;
// Byte offsets of 12-byte nodes must fit bits 2-29.
const std::uint64_t MAX_NODES = (std::uint64_t(1) << 30) / 12;
// Pairs are made only at this depth or above it, so at most 100 siblings wait at once, both while
// building and while searching, and STACK_SIZE leaves room to spare. Single-child cuts may still
// add a few levels below.
const std::uint32_t DEPTH_LIMIT = 100;
const unsigned STACK_SIZE = 128;

struct Box {
    float min[3], max[3];
};

// Relies on f holding three vertices of three coordinates each, so the values for one axis lie
// three apart.
void extent_on(Triangle const& t, unsigned a, float& lo, float& hi)
{
    lo = std::min(t.f[a], std::min(t.f[3 + a], t.f[6 + a]));
    hi = std::max(t.f[a], std::max(t.f[3 + a], t.f[6 + a]));
}

// Equal lengths go to the higher axis: sides 4, 4, 3 give axis 1, and a cube gives axis 2.
unsigned longest(Box const& b)
{
    const float dx = b.max[0] - b.min[0], dy = b.max[1] - b.min[1], dz = b.max[2] - b.min[2];
    if (dx <= dy)
        return dy <= dz ? 2u : 1u;
    return dx <= dz ? 2u : 0u;
}

// Scene-box clip of one ray; false on a miss.
bool clip(float const bmin[3], float const bmax[3], float const o[3], float const inv[3], float t_max, float& t_near,
          float& t_far)
{
    // Intersects the three slabs. If x is crossed from 1 to 4 and y from 2 to 6, the ray is inside
    // both from 2 to 4; a y entry of 5 would exceed the exit at 4 and miss.
    float entry[3], exit[3];
    for (int a = 0; a < 3; ++a) {
        const bool neg = sign_of(inv[a]);
        entry[a] = ((neg ? bmax[a] : bmin[a]) - o[a]) * inv[a];
        exit[a] = ((neg ? bmin[a] : bmax[a]) - o[a]) * inv[a];
    }
    float tn = entry[0], tf = exit[0];
    for (int a = 1; a < 3; ++a) {
        if (entry[a] > tf || tn > exit[a])
            return false;
        tn = std::max(tn, entry[a]);
        tf = std::min(tf, exit[a]);
    }
    if (sign_of(tf) || tn > t_max)
        return false;
    // The outputs are written only on a hit: near is never below 0 and far never beyond t_max.
    t_near = std::max(tn, 0.0f);
    t_far = std::min(t_max, tf);
    return true;
}

} // namespace

// A view borrows its arrays, so only an owner may release them.
BVH::~BVH()
{
    if (!is_view)
        FreeBSP();
}

// Releases nodes and references but not the triangles. The pointers are cleared, so a second call
// does nothing and later queries report a miss.
void BVH::FreeBSP()
{
    if (node_count == 0 && !nodes)
        return;
    delete[] nodes;
    delete[] refs;
    nodes = nullptr;
    refs = nullptr;
    node_count = node_capacity = ref_count = 0;
}

bool BVH::grow(std::uint64_t needed)
{
    return grow_words(nodes, node_capacity, node_count, needed, MAX_NODES, 3);
}

// Returns false if the tree cannot be completed, and then leaves no nodes behind. With no
// triangles there is nothing to build and it reports success.
bool BVH::MakeBSP()
{
    if (triangle_count == 0)
        return true;
    if (!nodes) {
        FreeBSP();
        // Two nodes per triangle is a first estimate, capped at MAX_NODES; DivideWorld asks for
        // more as it goes. A node array left from an earlier build is reused.
        node_capacity = std::uint32_t(std::min<std::uint64_t>(std::max<std::uint64_t>(2ull * triangle_count, 1),
                                                              MAX_NODES));
        nodes = new std::uint32_t[std::size_t(node_capacity) * 3];
    }
    delete[] refs;
    refs = new std::uint32_t[triangle_count];
    // Starts as the identity order with all code bits zero. The build only permutes the ids, so
    // each triangle stays referenced exactly once.
    for (std::uint32_t i = 0; i < triangle_count; ++i)
        refs[i] = i;
    for (int a = 0; a < 3; ++a)
        bbox_min[a] = bbox_max[a] = triangles[0].f[a];
    for (std::uint32_t i = 0; i < triangle_count; ++i)
        for (int v = 0; v < 3; ++v)
            for (int a = 0; a < 3; ++a) {
                bbox_min[a] = std::min(bbox_min[a], triangles[i].f[3 * v + a]);
                bbox_max[a] = std::max(bbox_max[a], triangles[i].f[3 * v + a]);
            }
    min_leaf_size = min_depth = 424242;
    max_leaf_size = max_depth = leaf_count = empty_leaf_count = 0;
    // Node 0 is reserved for the root before dividing, so the first children are placed from index
    // 1.
    node_count = 1;
    ref_count = 0;
    // A partial tree holds child links to nodes not yet written, so it is dropped as a whole.
    if (!DivideWorld(0)) {
        FreeBSP();
        return false;
    }
    return true;
}

// Works depth first with its own stack instead of recursion, finishing the lower child before the
// upper one. Because of that order, ref_count is always the start of the current node's range in
// refs.
bool BVH::DivideWorld(unsigned node_offset)
{
    // node_box is the region the stored planes leave to a node; split_box is the coarser cell
    // whose middle gives the next split plane.
    struct Pending {
        std::uint32_t node, count, depth;
        Box node_box, split_box;
    } stack[STACK_SIZE];
    unsigned sp = 0;
    Pending cur;
    cur.node = node_offset;
    cur.count = triangle_count;
    cur.depth = 1;
    std::memcpy(cur.node_box.min, bbox_min, sizeof bbox_min);
    std::memcpy(cur.node_box.max, bbox_max, sizeof bbox_max);
    cur.split_box = cur.node_box;
    // Budgets for unproductive halvings on each axis and for the extra cuts below. They carry over
    // into the child handled next and are refilled only when a waiting sibling is taken up.
    int tries[3] = {2, 2, 2};
    int cuts = 0;
    auto id_at = [this](std::uint32_t pos) { return refs[pos] & REF_ID_MASK; };
    // Swaps the ids but leaves the high bits in place: those belong to the triangle whose id
    // equals the position, and an earlier leaf may already have stored its code there.
    auto swap_ids = [this](std::uint32_t p, std::uint32_t q) {
        const std::uint32_t a = refs[p] & REF_ID_MASK, b = refs[q] & REF_ID_MASK;
        refs[p] = (refs[p] & ~REF_ID_MASK) | b;
        refs[q] = (refs[q] & ~REF_ID_MASK) | a;
    };
    for (;;) {
        const std::uint32_t n = cur.count;
        const std::uint32_t first = ref_count;
        Box& nb = cur.node_box;
        Box& sb = cur.split_box;
        // What the node becomes: 0 leaf, 1 single child, 2 pair.
        int kind = 0;
        unsigned a = 0;
        float w1 = 0, w2 = 0, mid = 0;
        std::uint32_t lower = 0;
        bool all_up = false;
        bool main_done = false;
        // Fewer than 6 triangles are not divided further. Some passes only shrink split_box and
        // try again without making a node.
        while (n >= 6 && cur.depth <= DEPTH_LIMIT && (tries[0] > 0 || tries[1] > 0 || tries[2] > 0)) {
            a = longest(sb);
            mid = (sb.min[a] + sb.max[a]) * 0.5f;
            // The cell is flat or too thin for a float to lie strictly inside it, so halving can
            // make no more progress.
            if (mid == sb.min[a] || mid == sb.max[a])
                break;
            // The node lies wholly in the upper half, so that half becomes the cell. With a cell
            // of 0 to 8 and a node starting at 5, the cell becomes 4 to 8 and the next middle is
            // 6.
            if (nb.min[a] >= mid) {
                sb.min[a] = mid;
                continue;
            }
            if (nb.max[a] <= mid) {
                sb.max[a] = mid;
                continue;
            }
            float clip0 = nb.min[a], clip1 = nb.max[a];
            float objlo = INFINITY, objhi = -INFINITY;
            std::uint32_t i = first, end = first + n;
            while (i < end) {
                float lo, hi;
                extent_on(triangles[id_at(i)], a, lo, hi);
                objlo = std::min(objlo, lo);
                objhi = std::max(objhi, hi);
                // Sorts by which side of the plane the triangle reaches further into, with ties
                // going up. At mid 5 a triangle from 3 to 6 has 2 > 1 and goes to the lower side,
                // raising clip0 to 6; clip0 may therefore end up above clip1.
                if (mid - lo > hi - mid) {
                    clip0 = std::max(clip0, hi);
                    ++i;
                } else {
                    clip1 = std::min(clip1, lo);
                    // The triangle swapped in from the end has not been examined yet, so i stays
                    // where it is.
                    swap_ids(i, end - 1);
                    --end;
                }
            }
            const float extent = objhi - objlo;
            // The triangles leave over a tenth of the node empty on this axis, so a single child
            // trims that off before any split. Its box then fits them exactly, so the same test
            // cannot fire again at once.
            if (0 < extent && extent < 0.9f * (nb.max[a] - nb.min[a])) {
                kind = 1;
                // True when more space is free below than above. In a node from 0 to 10 with
                // triangles from 4 to 9, 10 - 9 = 1 is less than 4 - 0 = 4, so the cell's lower
                // end is the one moved.
                all_up = nb.max[a] - objhi < objlo - nb.min[a];
                w1 = objhi;
                w2 = objlo;
                main_done = true;
                break;
            }
            lower = i - first;
            const std::uint32_t upper = n - lower;
            // All triangles fell on one side and already touch the node's bound facing the plane's
            // empty side, so a node here would cut off nothing. The cell is halved instead, at the
            // cost of one try.
            if ((lower == 0 || upper == 0) && clip0 == clip1) {
                --tries[a];
                if (lower == 0)
                    sb.min[a] = mid;
                else
                    sb.max[a] = mid;
                continue;
            }
            if (lower && upper) {
                kind = 2;
                w1 = clip0;
                w2 = clip1;
            } else {
                kind = 1;
                all_up = lower == 0;
                w1 = objhi;
                w2 = objlo;
            }
            main_done = true;
            break;
        }
        // No split was found, but a small cluster in a large node may still deserve a tighter box
        // before it becomes a leaf.
        if (!main_done && cuts < 3) {
            Box vb;
            for (int k = 0; k < 3; ++k)
                vb.min[k] = INFINITY, vb.max[k] = -INFINITY;
            for (std::uint32_t k = first; k < first + n; ++k)
                for (int v = 0; v < 3; ++v)
                    for (int c = 0; c < 3; ++c) {
                        const float x = triangles[id_at(k)].f[3 * v + c];
                        vb.min[c] = std::min(vb.min[c], x);
                        vb.max[c] = std::max(vb.max[c], x);
                    }
            const float dx = nb.max[0] - nb.min[0], dy = nb.max[1] - nb.min[1], dz = nb.max[2] - nb.min[2];
            const float ox = vb.max[0] - vb.min[0], oy = vb.max[1] - vb.min[1], oz = vb.max[2] - vb.min[2];
            // Picks the axis on which the vertices fill the smallest share of the node, compared
            // by cross products so that no division is needed. With node sides of 10 and vertex
            // extents 2, 8 and 5, 80 > 20 and 50 > 20 choose axis 0, and 2 < 5 allows the cut.
            if (ox > 0 && oy * dx > ox * dy)
                a = oz * dx > ox * dz ? 0u : 2u;
            else
                a = oy > 0 && oz * dy > oy * dz ? 1u : 2u;
            const float ext = vb.max[a] - vb.min[a];
            if (ext > 0 && ext < 0.5f * (nb.max[a] - nb.min[a])) {
                all_up = nb.max[a] - vb.max[a] < vb.min[a] - nb.min[a];
                ++cuts;
                kind = 1;
                w1 = vb.max[a];
                w2 = vb.min[a];
            }
        }
        if (kind == 0) {
            for (std::uint32_t k = first; k < first + n; ++k) {
                const std::uint32_t id = id_at(k);
                const unsigned code = triangles[id].Transform();
                // The code goes to the slot numbered by the triangle's id, not to its position in
                // the leaf, and the id already in that slot must survive. Each triangle is in one
                // leaf, so Transform runs once for it.
                refs[id] = (refs[id] & REF_ID_MASK) | (std::uint32_t(code) << REF_CODE_SHIFT);
            }
            nodes[3 * cur.node] = LEAF_BIT | ref_count;
            nodes[3 * cur.node + 1] = n;
            nodes[3 * cur.node + 2] = 0;
            // Moves the start of the next range past this leaf; the sibling taken from the stack
            // depends on it.
            ref_count += n;
            max_leaf_size = std::max(max_leaf_size, n);
            min_leaf_size = std::min(min_leaf_size, n);
            max_depth = std::max(max_depth, cur.depth);
            min_depth = std::min(min_depth, cur.depth);
            ++leaf_count;
            if (sp == 0)
                return true;
            cur = stack[--sp];
            tries[0] = tries[1] = tries[2] = 2;
            cuts = 0;
            continue;
        }
        const std::uint32_t child = node_count;
        // Room is secured before the parent is written, so no node can refer to children beyond
        // the array.
        if (!grow(std::uint64_t(node_count) + std::uint64_t(kind)))
            return false;
        nodes[3 * cur.node] = a | (12u * child) | (kind == 1 ? SINGLE_BIT : 0u);
        nodes[3 * cur.node + 1] = bits_of(w1);
        nodes[3 * cur.node + 2] = bits_of(w2);
        // The children of a pair take neighbouring indices, which lets the parent store one offset
        // and the searches reach the upper child as child + 1.
        node_count += std::uint32_t(kind);
        const std::uint32_t depth = cur.depth + 1;
        if (kind == 2) {
            if (sp + 1 >= STACK_SIZE)
                return false;
            // The copy must be made before cur is narrowed to the lower child, since both start
            // from the parent's boxes.
            Pending up = cur;
            up.node = child + 1;
            up.count = n - lower;
            up.depth = depth;
            up.node_box.min[a] = w2;
            up.split_box.min[a] = mid;
            // The upper child's references follow the lower child's, which are placed first.
            stack[sp++] = up;
            cur.node = child;
            cur.count = lower;
            cur.depth = depth;
            cur.node_box.max[a] = w1;
            cur.split_box.max[a] = mid;
        } else {
            cur.node = child;
            cur.depth = depth;
            cur.node_box.min[a] = w2;
            cur.node_box.max[a] = w1;
            if (all_up)
                cur.split_box.min[a] = w2;
            else
                cur.split_box.max[a] = w1;
        }
    }
}

// Keeps the stretch of ray inside the current node as tn to tf. The caller's ray.t_max is
// overwritten with the end of the stretch inside the scene box.
Intersection BVH::Intersect(Ray& ray, Leaf_flag_cache const& flags)
{
    Intersection best = {ray.t_max, -1};
    if (!nodes)
        return best;
    inverse_direction(ray.dir, ray.inv_dir);
    float const* o = ray.org;
    float const* inv = ray.inv_dir;
    float tn, tf;
    if (!clip(bbox_min, bbox_max, o, inv, ray.t_max, tn, tf))
        return best;
    ray.t_max = tf;
    struct Entry {
        float tn, tf;
        std::uint32_t node;
    } stack[STACK_SIZE];
    unsigned sp = 0;
    stack[0] = {-FLOAT34E38, -FLOAT34E38, 0};
    std::uint32_t node = 0;
    for (;;) {
        const std::uint32_t w0 = nodes[3 * node];
        bool descend = false;
        if (w0 & LEAF_BIT) {
            const std::uint32_t first = w0 & ~LEAF_BIT, count = nodes[3 * node + 1];
            for (std::uint32_t i = 0; i < count; ++i) {
                const std::uint32_t id = refs[first + i] & REF_ID_MASK;
                if (flags.visible(id))
                    hit_single(triangles[id], refs[id] >> REF_CODE_SHIFT, o, ray.dir, std::int32_t(id), best);
            }
        } else {
            const unsigned a = w0 & 3u;
            const bool neg = sign_of(inv[a]);
            const float c0 = float_of(nodes[3 * node + 1]), c1 = float_of(nodes[3 * node + 2]);
            // d_near is where the ray leaves the near child's side and d_far where it reaches the
            // far child's. With planes 4 and 6, origin 0 and direction 1 they are 4 and 6, so a
            // stretch from 4.5 to 5.5 passes through the gap and visits neither child.
            const float d_near = ((neg ? c1 : c0) - o[a]) * inv[a];
            const float d_far = ((neg ? c0 : c1) - o[a]) * inv[a];
            const std::uint32_t child = (w0 & OFFSET_MASK) / 12;
            if (w0 & SINGLE_BIT) {
                // For a single child the two distances swap roles: d_far is the entry and d_near
                // the exit. Planes 9 and 4 seen from origin 0 keep the stretch from 4 to 9.
                if (d_far <= tf && tn <= d_near) {
                    tn = std::max(tn, d_far);
                    tf = std::min(tf, d_near);
                    node = child;
                    descend = true;
                }
            } else {
                const std::uint32_t near_child = neg ? child + 1 : child, far_child = neg ? child : child + 1;
                if (tn <= d_near) {
                    // The far child must be stacked with the old tf, before the next line shortens
                    // it for the near child.
                    if (d_far <= tf && sp + 1 < STACK_SIZE)
                        stack[++sp] = {std::max(tn, d_far), tf, far_child};
                    tf = std::min(tf, d_near);
                    node = near_child;
                    descend = true;
                } else if (d_far <= tf) {
                    tn = std::max(tn, d_far);
                    node = far_child;
                    descend = true;
                }
            }
        }
        if (descend)
            continue;
        // Entries that start beyond the best hit cannot improve on it. One starting exactly at
        // that distance is still searched.
        while (sp > 0 && stack[sp].tn > best.t)
            --sp;
        if (sp == 0)
            return best;
        tn = stack[sp].tn;
        // The entry was stacked before later hits were found, so its end is pulled in to the best
        // distance now.
        tf = std::min(stack[sp].tf, best.t);
        node = stack[sp].node;
        --sp;
    }
}

// Follows one path for all four lanes and visits a child if any active lane needs it. Lane 0
// decides which child is near, so the lanes' directions must agree in sign on each axis.
SSE_Intersection BVH::Intersect(SSE_Rays& r, Leaf_flag_cache const& flags)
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
    float near_d[4], far_d[4];
    bool inactive[4];
    int missed = 0;
    for (int i = 0; i < 4; ++i) {
        const float o[3] = {org[0][i], org[1][i], org[2][i]};
        const float id[3] = {inv[0][i], inv[1][i], inv[2][i]};
        float tn, tf;
        if (clip(bbox_min, bbox_max, o, id, r.t_max[i], tn, tf)) {
            near_d[i] = tn, far_d[i] = tf, inactive[i] = false;
        } else {
            // The empty interval 0 to -1 keeps a missed lane inactive: later steps only raise its
            // near end and lower its far end, also in stacked entries.
            near_d[i] = 0, far_d[i] = -1, inactive[i] = true;
            ++missed;
        }
    }
    if (missed == 4)
        return best;
    struct Entry {
        float near_d[4], far_d[4];
        std::uint32_t node;
    } stack[STACK_SIZE];
    unsigned sp = 0;
    std::uint32_t node = 0;
    // Lanes dropped here stay out for the rest of this descent; popping an entry works their state
    // out again from its own interval.
    auto narrow = [&] {
        for (int i = 0; i < 4; ++i)
            inactive[i] = inactive[i] || far_d[i] < near_d[i];
    };
    for (;;) {
        const std::uint32_t w0 = nodes[3 * node];
        bool descend = false;
        if (w0 & LEAF_BIT) {
            const std::uint32_t first = w0 & ~LEAF_BIT, count = nodes[3 * node + 1];
            const __m128 idle = _mm_castsi128_ps(_mm_set_epi32(inactive[3] ? -1 : 0, inactive[2] ? -1 : 0,
                                                               inactive[1] ? -1 : 0, inactive[0] ? -1 : 0));
            for (std::uint32_t i = 0; i < count; ++i) {
                const std::uint32_t id = refs[first + i] & REF_ID_MASK;
                if (flags.visible(id))
                    hit_packet(triangles[id], refs[id] >> REF_CODE_SHIFT, r, std::int32_t(id), best, idle);
            }
        } else {
            const unsigned a = w0 & 3u;
            const bool neg = sign_of(inv[a][0]);
            const float c0 = float_of(nodes[3 * node + 1]), c1 = float_of(nodes[3 * node + 2]);
            float d_near[4], d_far[4];
            bool need_near = false, need_far = false, need_single = false;
            for (int i = 0; i < 4; ++i) {
                d_near[i] = ((neg ? c1 : c0) - org[a][i]) * inv[a][i];
                d_far[i] = ((neg ? c0 : c1) - org[a][i]) * inv[a][i];
                // Inactive lanes have no say, so if all four are out no child is needed and the
                // walk goes back to the stack.
                if (inactive[i])
                    continue;
                need_near = need_near || d_near[i] >= near_d[i];
                need_far = need_far || d_far[i] <= far_d[i];
                need_single = need_single || (d_far[i] <= far_d[i] && near_d[i] <= d_near[i]);
            }
            const std::uint32_t child = (w0 & OFFSET_MASK) / 12;
            if (w0 & SINGLE_BIT) {
                if (need_single) {
                    for (int i = 0; i < 4; ++i) {
                        near_d[i] = std::max(near_d[i], d_far[i]);
                        far_d[i] = std::min(far_d[i], d_near[i]);
                    }
                    narrow();
                    node = child;
                    descend = true;
                }
            } else {
                const std::uint32_t near_child = neg ? child + 1 : child, far_child = neg ? child : child + 1;
                if (need_near && need_far && sp + 1 < STACK_SIZE) {
                    Entry& e = stack[++sp];
                    e.node = far_child;
                    for (int i = 0; i < 4; ++i) {
                        // The far child's interval uses far_d as it was on entering the node, so
                        // it is stored before the near child shortens it.
                        e.near_d[i] = std::max(near_d[i], d_far[i]);
                        e.far_d[i] = far_d[i];
                    }
                }
                if (need_near) {
                    for (int i = 0; i < 4; ++i)
                        far_d[i] = std::min(far_d[i], d_near[i]);
                    narrow();
                    node = near_child;
                    descend = true;
                } else if (need_far) {
                    for (int i = 0; i < 4; ++i)
                        near_d[i] = std::max(near_d[i], d_far[i]);
                    narrow();
                    node = far_child;
                    descend = true;
                }
            }
        }
        if (descend)
            continue;
        // An entry is dropped only if it starts beyond the best hit in all four lanes. With starts
        // of 5 and best distances 3, 3, 3 and 7 it stays for the last lane, and the other three
        // get an end of 3 below 5 and sit out.
        for (; sp > 0; --sp) {
            bool beyond = true;
            for (int i = 0; i < 4; ++i)
                beyond = beyond && stack[sp].near_d[i] > best.t[i];
            if (!beyond)
                break;
        }
        if (sp == 0)
            return best;
        Entry const& e = stack[sp];
        for (int i = 0; i < 4; ++i) {
            near_d[i] = e.near_d[i];
            far_d[i] = std::min(best.t[i], e.far_d[i]);
            inactive[i] = far_d[i] < near_d[i];
        }
        node = e.node;
        --sp;
    }
}

// Uses the full nearest search, including the clip to the scene box, so secondary rays need no
// special origin.
Intersection BVH::IntersectSecondary(Ray& ray, Leaf_flag_cache const& flags)
{
    return Intersect(ray, flags);
}

// Returns the nearest visible hit rather than stopping at the first one found, so the distance is
// meaningful for shadow rays too.
Intersection BVH::IntersectShadow(Ray& ray, Leaf_flag_cache const& flags)
{
    return Intersect(ray, flags);
}

SSE_Intersection BVH::IntersectSecondary(SSE_Rays& rays, Leaf_flag_cache const& flags)
{
    return Intersect(rays, flags);
}

// Each lane gets its own nearest visible hit, with the same demand for matching direction signs as
// the search it calls.
SSE_Intersection BVH::IntersectShadow(SSE_Rays& rays, Leaf_flag_cache const& flags)
{
    return Intersect(rays, flags);
}

} // namespace RTI
} // namespace QV
