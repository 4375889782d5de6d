/*
 * Builds a kd-tree over the stored triangles and frees it again. MakeBSP sets up the arrays and
 * the scene bounds; DivideWorld then splits nodes with an explicit stack, taking planes from
 * FindSplit, settling straddling triangles with clip_side and closing nodes with make_leaf. The
 * nodes share one working list of triangle indices, partitioned in place, with a side stack for
 * indices that go to both children. Triangles must keep their vertices until the last leaf is
 * written, since planes and clipping read them; only then are they transformed. A failed build
 * frees the whole tree.
 */
#include "raytrace/rtrt/kernel/rti_boundary.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace QV {
namespace RTI {

namespace {

const std::uint32_t LEAF_BIT = 0x80000000u;
// Bits 3-30 of an inner node's word 0 hold the child index.
const std::uint64_t MAX_NODES = std::uint64_t(1) << 28;
const std::uint64_t MAX_REFS = std::uint64_t(1) << 31;
// A node deeper than this becomes a leaf. Each split on a path leaves one sibling pending, so at
// most 100 wait at a time and the stack of 128 is enough.
const std::uint32_t DEPTH_LIMIT = 100;
const unsigned STACK_SIZE = 128;

float half_area(float const mn[3], float const mx[3])
{
    const float dx = mx[0] - mn[0], dy = mx[1] - mn[1], dz = mx[2] - mn[2];
    return dz * dy + (dz + dy) * dx;
}

// Axes by extent, longest first. Among equal extents z goes before y and y before x, so a cube
// gives 2, 1, 0.
void axis_order(float const mn[3], float const mx[3], unsigned order[3])
{
    const float dx = mx[0] - mn[0], dy = mx[1] - mn[1], dz = mx[2] - mn[2];
    if (dx > dy) {
        if (dx > dz) {
            order[0] = 0;
            order[1] = dy > dz ? 1 : 2;
            order[2] = dy > dz ? 2 : 1;
        } else {
            order[0] = 2, order[1] = 0, order[2] = 1;
        }
    } else {
        if (dy > dz) {
            order[0] = 1;
            order[1] = dx > dz ? 0 : 2;
            order[2] = dx > dz ? 2 : 0;
        } else {
            order[0] = 2, order[1] = 1, order[2] = 0;
        }
    }
}

void extent_on(Triangle const& t, unsigned a, float& lo, float& hi)
{
    lo = std::min(t.f[a], std::min(t.f[3 + a], t.f[6 + a]));
    hi = std::max(t.f[a], std::max(t.f[3 + a], t.f[6 + a]));
}

} // namespace

// An upper child that waits while the subtree of its lower sibling is built.
struct Boundary::Pending {
    Box box;
    std::uint32_t node, first, count, depth;
    std::uint32_t saved_both; // both-sides references to copy back in front of the list
};

Boundary::Boundary(Boundary const* viewed) : BoundaryBVH(viewed)
{
    inv_half_area = viewed->inv_half_area;
    ref_capacity = viewed->ref_capacity;
}

Boundary::~Boundary()
{
    if (!is_view)
        FreeBSP();
}

void Boundary::FreeBSP()
{
    if (node_count == 0 && !nodes)
        return;
    delete[] nodes;
    delete[] refs;
    nodes = nullptr;
    refs = nullptr;
    ref_capacity = ref_count = node_capacity = node_count = 0;
}

bool Boundary::grow_nodes(std::uint64_t needed)
{
    return grow_words(nodes, node_capacity, node_count, needed, MAX_NODES, 2);
}

bool Boundary::MakeBSP()
{
    if (triangle_count == 0)
        return true;
    // Arrays of an earlier build are kept and overwritten. Both grow on demand later, so two nodes
    // and four references per triangle are only a starting size.
    if (!nodes) {
        FreeBSP();
        // Room for the root, the unused node 1 and the end marker even for one triangle.
        node_capacity = std::uint32_t(std::min<std::uint64_t>(std::max<std::uint64_t>(2ull * triangle_count, 3),
                                                              MAX_NODES));
        nodes = new std::uint32_t[std::size_t(node_capacity) * 2];
        ref_capacity = std::uint32_t(std::min<std::uint64_t>(4ull * triangle_count, MAX_REFS));
        refs = new std::uint32_t[ref_capacity];
    }
    tri_codes.resize(triangle_count);
    work_refs.resize(triangle_count);
    for (std::uint32_t i = 0; i < triangle_count; ++i) {
        work_refs[i] = i;
        // Taken while the triangles are in vertex form; FindSplit reads the facing axis from the
        // low two bits.
        tri_codes[i] = static_cast<unsigned char>(projection_code(triangles[i]));
    }
    node_count = 2;
    ref_count = 0;
    for (int a = 0; a < 3; ++a)
        bbox_min[a] = bbox_max[a] = triangles[0].f[a];
    for (std::uint32_t i = 0; i < triangle_count; ++i)
        for (int v = 0; v < 3; ++v)
            for (int a = 0; a < 3; ++a) {
                bbox_min[a] = std::min(bbox_min[a], triangles[i].f[3 * v + a]);
                bbox_max[a] = std::max(bbox_max[a], triangles[i].f[3 * v + a]);
            }
    {
        const float dx = bbox_max[0] - bbox_min[0], dy = bbox_max[1] - bbox_min[1], dz = bbox_max[2] - bbox_min[2];
        // Makes node areas relative to the scene's. If all vertices lie on one axis-parallel line
        // the area is 0 and this is infinite; the product in DivideWorld is then NaN, its
        // comparison is false and the root becomes a leaf.
        inv_half_area = 1.0f / ((dz + dy) * dx + dz * dy);
    }
    min_leaf_size = min_depth = 424242;
    max_leaf_size = max_depth = leaf_count = empty_leaf_count = 0;

    const bool built = DivideWorld() && grow_nodes(std::uint64_t(node_count) + 1);
    work_refs = {};
    saved_refs = {};
    scratch = {};
    if (!built || ref_count < triangle_count) {
        tri_codes = {};
        FreeBSP();
        return false;
    }
    nodes[2 * node_count] = LEAF_BIT;
    nodes[2 * node_count + 1] = 0;
    for (std::uint32_t i = 0; i < triangle_count; ++i) {
        const unsigned code = triangles[i].Transform();
        refs[i] |= std::uint32_t(code) << REF_CODE_SHIFT;
    }
    tri_codes = {};
    return true;
}

// Appends the node's slice of the working list to refs and points the node at it. A false return
// stops the whole build. An empty leaf copies nothing.
bool Boundary::make_leaf(std::uint32_t node, std::uint32_t first, std::uint32_t n, std::uint32_t depth)
{
    const std::uint64_t needed = std::uint64_t(ref_count) + n;
    if (needed >= MAX_REFS || !grow_words(refs, ref_capacity, ref_count, needed, MAX_REFS, 1))
        return false;
    nodes[2 * node] = LEAF_BIT | ref_count;
    nodes[2 * node + 1] = n;
    if (n)
        std::memcpy(refs + ref_count, work_refs.data() + first, sizeof(std::uint32_t) * n);
    ref_count = std::uint32_t(needed);
    max_leaf_size = std::max(max_leaf_size, n);
    min_leaf_size = std::min(min_leaf_size, n);
    max_depth = std::max(max_depth, depth);
    min_depth = std::min(min_depth, depth);
    ++leaf_count;
    if (n == 0)
        ++empty_leaf_count;
    return true;
}

// Which side of the plane a straddling triangle keeps inside the node: -1 below, 1 above,
// 0 both. The cut segment is tested against the node's face rectangle on the other two axes.
int Boundary::clip_side(Triangle const& tri, unsigned a, unsigned o, unsigned m, float s, Box const& box) const
{
    float const* v[3] = {tri.f, tri.f + 3, tri.f + 6};
    std::sort(v, v + 3, [a](float const* p, float const* q) { return p[a] < q[a]; });
    // P is the vertex alone on its side, so both edges from it cross the plane and cut never
    // divides by zero. With coordinates 0, 1, 4 and s = 2 the middle one is not above, so P is the
    // vertex at 4, and its edge to 1 is cut at w = -2 / -3 = 2/3.
    const bool p_high = !(v[1][a] > s);
    float const* P = p_high ? v[2] : v[0];
    float const* Q1 = v[1];
    float const* Q2 = p_high ? v[0] : v[2];
    const int p_side = p_high ? 1 : -1;
    auto cut = [&](float const* Q, float out[2]) {
        const float w = (s - P[a]) / (Q[a] - P[a]);
        out[0] = P[o] + (Q[o] - P[o]) * w;
        out[1] = P[m] + (Q[m] - P[m]) * w;
    };
    float s1[2], s2[2];
    cut(Q1, s1);
    cut(Q2, s2);
    // The cut lies wholly beyond this edge of the face, so only one part of the triangle can be in
    // the node. If P is on the inner side, the far part leads further out and P's part stays; if P
    // is beyond the edge too, its whole tip is outside and the other part stays.
    if (std::max(s1[0], s2[0]) < box.min[o])
        return P[o] >= box.min[o] ? p_side : -p_side;
    if (std::max(s1[1], s2[1]) < box.min[m])
        return P[m] >= box.min[m] ? p_side : -p_side;
    if (std::min(s1[0], s2[0]) > box.max[o])
        return P[o] <= box.max[o] ? p_side : -p_side;
    if (std::min(s1[1], s2[1]) > box.max[m])
        return P[m] <= box.max[m] ? p_side : -p_side;
    // The cut may still pass a corner diagonally. Its line misses the face when all four corners
    // are strictly on one side of it, and P's side of the line then decides. A corner exactly on
    // the line counts as touching, and the triangle goes to both.
    const float lo = s2[0] - s1[0], lm = s2[1] - s1[1];
    auto side = [&](float x, float y) { return lo * (y - s1[1]) - lm * (x - s1[0]); };
    const float c[4] = {side(box.min[o], box.min[m]), side(box.max[o], box.min[m]), side(box.min[o], box.max[m]),
                        side(box.max[o], box.max[m])};
    const bool all_pos = c[0] > 0 && c[1] > 0 && c[2] > 0 && c[3] > 0;
    const bool all_neg = c[0] < 0 && c[1] < 0 && c[2] < 0 && c[3] < 0;
    if (all_pos || all_neg) {
        const float fp = side(P[o], P[m]);
        const bool other = all_pos ? fp < 0 : fp > 0;
        return other ? -p_side : p_side;
    }
    return 0;
}

float Boundary::FindSplit(unsigned const axes[3], std::uint32_t count, std::uint32_t depth, float target)
{
    const unsigned a = axes[0];
    std::uint32_t const* list = work_refs.data() + work_first;
    // Large, shallow nodes snap to the vertex coordinate nearest the target, the first one on a
    // tie. Vertices may lie outside the node's box, so the caller still has to check the plane.
    if (depth < 25 && count > 5) {
        float best = -FLOAT33E38;
        float best_distance = INFINITY;
        for (std::uint32_t i = 0; i < count; ++i) {
            Triangle const& t = triangles[list[i]];
            for (int v = 0; v < 3; ++v) {
                const float c = t.f[3 * v + a];
                const float d = std::fabs(c - target);
                if (d < best_distance) {
                    best_distance = d;
                    best = c;
                }
            }
        }
        return best;
    }
    scratch.clear();
    for (std::uint32_t i = 0; i < count; ++i)
        if ((tri_codes[list[i]] & 3u) == a) {
            float lo, hi;
            extent_on(triangles[list[i]], a, lo, hi);
            scratch.push_back(lo);
            scratch.push_back(hi);
        }
    const std::size_t m = scratch.size() / 2;
    if (m == 0)
        return -FLOAT33E38;
    std::vector<float> los(m), his(m);
    for (std::size_t i = 0; i < m; ++i) {
        los[i] = scratch[2 * i];
        his[i] = scratch[2 * i + 1];
    }
    std::sort(los.begin(), los.end());
    std::sort(his.begin(), his.end());
    // True only when the facing triangles all lie in one plane, which is then taken.
    if (his[m - 1] <= los[0])
        return std::fabs(his[m - 1] - target) < std::fabs(los[0] - target) ? his[m - 1] : los[0];
    if (m == 1)
        return -FLOAT33E38;
    // Looks for a plane with m - j triangles wholly at or below it and as many at or above, so the
    // first match is the most balanced. For extents 0-1, 2-3, 4-5 and 6-7, j = 1 fails as 2 < 5, j
    // = 2 matches as 4 >= 3, and of the gap from 3 to 4 the end nearer the target is returned.
    for (std::size_t j = 1; j < m; ++j) {
        if (los[j] >= his[m - 1 - j]) {
            const float below = std::max(his[m - 1 - j], los[j - 1]);
            const float above = std::min(los[j], his[m - j]);
            return std::fabs(below - target) < std::fabs(above - target) ? below : above;
        }
    }
    return -FLOAT33E38;
}

bool Boundary::DivideWorld()
{
    Pending stack[STACK_SIZE];
    unsigned sp = 0;
    Pending cur;
    std::memcpy(cur.box.min, bbox_min, sizeof cur.box.min);
    std::memcpy(cur.box.max, bbox_max, sizeof cur.box.max);
    cur.node = 0;
    cur.first = 0;
    cur.count = triangle_count;
    cur.depth = 1;
    cur.saved_both = 0;
    std::uint32_t* W = work_refs.data();
    for (;;) {
        const std::uint32_t n = cur.count;
        Box const& box = cur.box;
        bool split = false;
        const float area = half_area(box.min, box.max) * inv_half_area;
        if (n >= 2 && cur.depth <= DEPTH_LIMIT && area > 1e-12f && sp + 1 < STACK_SIZE) {
            unsigned order[3];
            axis_order(box.min, box.max, order);
            // Three tries with FindSplit, longest axis first, then three at plain midpoints, which
            // are kept for nodes of 16 triangles or more.
            for (int attempt = 0; attempt < 6 && !split; ++attempt) {
                const bool midpoint = attempt >= 3;
                if (midpoint && n < 16)
                    break;
                const unsigned a = order[attempt % 3];
                if (!(box.max[a] - box.min[a] > SMALLEST_NORMAL))
                    continue;
                unsigned axes[3] = {a, 0, 0};
                for (unsigned i = 0, j = 1; i < 3; ++i)
                    if (order[i] != a)
                        axes[j++] = order[i];
                const float target = (box.min[a] + box.max[a]) * 0.5f;
                work_first = cur.first;
                const float s = midpoint ? target : FindSplit(axes, n, cur.depth, target);
                // A plane on a face of the box would give a child without thickness. This test
                // also turns down the value FindSplit returns when it has no plane.
                if (!(box.min[a] < s && s < box.max[a]))
                    continue;
                // Room for two children and the end marker, made before the writes because growing
                // may replace the array.
                if (!grow_nodes(std::uint64_t(node_count) + 3))
                    return false;
                // A node is 8 bytes, so index << 3 is the byte offset and leaves the low bits to
                // the axis: a pair at node 2 split on axis 1 gives 16 | 1 = 17. If the attempt is
                // refused, the next one or make_leaf overwrites both words.
                nodes[2 * cur.node] = (node_count << 3) | a;
                nodes[2 * cur.node + 1] = bits_of(s);

                // Partition: [lower | both | upper], the both-sides block saved aside.
                std::uint32_t* L = W + cur.first;
                // Lower entries settle in [0, i), open ones are in [i, end), upper ones in [upper,
                // n). The gap from end to upper grows by one with each both-sides entry and later
                // takes exactly that block back.
                std::uint32_t i = 0, end = n, upper = n, in_plane = 0;
                const std::size_t saved_mark = saved_refs.size();
                while (i < end) {
                    const std::uint32_t id = L[i];
                    float lo, hi;
                    extent_on(triangles[id], a, lo, hi);
                    int side;
                    if (lo == s && hi == s) {
                        ++in_plane;
                        // Triangles in the plane itself go to the thinner child, or to the upper
                        // one when the halves are equal.
                        side = s >= target ? 1 : -1;
                    } else if (hi <= s) {
                        side = -1;
                    } else if (lo >= s) {
                        side = 1;
                    } else {
                        side = clip_side(triangles[id], a, axes[1], axes[2], s, box);
                    }
                    if (side < 0) {
                        ++i;
                    } else if (side > 0) {
                        L[i] = L[end - 1];
                        L[upper - 1] = id;
                        --upper;
                        --end;
                    } else {
                        saved_refs.push_back(id);
                        L[i] = L[end - 1];
                        --end;
                    }
                }
                const std::uint32_t nl = end;
                const std::uint32_t nb = std::uint32_t(saved_refs.size() - saved_mark);
                const std::uint32_t nu = n - upper;
                if (nb)
                    std::memcpy(L + nl, saved_refs.data() + saved_mark, sizeof(std::uint32_t) * nb);
                std::uint32_t lower_count = nl + nb, upper_count = nb + nu;
                std::uint32_t upper_first = cur.first + nl;
                std::uint32_t keep_both = nb;
                // When the thinner child would hold nothing, or just one or two in-plane
                // triangles, the other child takes the whole list and the thinner one becomes an
                // empty leaf.
                if (lower_count == in_plane && target > s && upper_count != 0 && in_plane <= 2) {
                    lower_count = 0;
                    upper_count = n;
                    upper_first = cur.first;
                    keep_both = 0;
                } else if (upper_count == in_plane && target <= s && lower_count != 0 && upper_count < 3) {
                    lower_count = n;
                    upper_count = 0;
                    upper_first = cur.first + n;
                    keep_both = 0;
                }
                // At least one child must lose two or more triangles: of 8, counts 7 and 7 are
                // refused, 6 and 8 are taken. A refused attempt leaves the list reordered but
                // complete.
                if (!(lower_count < n - 1 || upper_count < n - 1)) {
                    saved_refs.resize(saved_mark);
                    continue;
                }
                saved_refs.resize(saved_mark + keep_both);
                split = true;
                const std::uint32_t child = node_count;
                node_count += 2;
                // Jumps to depth 96 or beyond, so at most five more splits can follow a midpoint
                // one on a path.
                const std::uint32_t depth = midpoint ? std::max<std::uint32_t>(cur.depth + 1, 96) : cur.depth + 1;
                Pending up;
                up.box = box;
                up.box.min[a] = s;
                up.node = child + 1;
                up.first = upper_first;
                up.count = upper_count;
                up.depth = depth;
                up.saved_both = keep_both;
                // The lower child is worked on first and reorders its part of the list, shared
                // block included, which is why the upper child's copy of that block waits in
                // saved_refs.
                stack[sp++] = up;
                cur.box.max[a] = s;
                cur.node = child;
                cur.count = lower_count;
                cur.depth = depth;
                cur.saved_both = 0;
            }
        }
        if (split)
            continue;
        if (!make_leaf(cur.node, cur.first, n, cur.depth))
            return false;
        if (sp == 0)
            return true;
        cur = stack[--sp];
        // Blocks saved deeper down have been taken back by now, so this child's block is on top.
        if (cur.saved_both) {
            const std::size_t from = saved_refs.size() - cur.saved_both;
            std::memcpy(W + cur.first, saved_refs.data() + from, sizeof(std::uint32_t) * cur.saved_both);
            saved_refs.resize(from);
        }
    }
}

} // namespace RTI
} // namespace QV
