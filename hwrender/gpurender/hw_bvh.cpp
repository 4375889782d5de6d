/*
 * Builds a binary tree of boxes over a set of regions, choosing at each node the split with the
 * lowest surface-area cost. build() copies the region boxes, sorts region numbers once per axis
 * and hands the full range to build_rec(), which cuts it in two and recurses on both parts. A node
 * is a range of positions that holds the same regions in all three axis orders, and each split
 * keeps it so. At the end the region pointers are put into the x order, so a leaf's range indexes
 * regions() directly.
 */
#include "hwrender/gpurender/hw_bvh.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"

#include <algorithm>
#include <cfloat>
#include <chrono>

namespace QV {
namespace HWLIB {

namespace {

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A bound of the second box that is not a number changes nothing: the comparison fails and the old
// bound is kept.
void grow(Bvh_box* box, const Bvh_box& by)
{
    for (int k = 0; k < 3; ++k) {
        box->min[k] = std::min(box->min[k], by.min[k]);
        box->max[k] = std::max(box->max[k], by.max[k]);
    }
}

// A box of 1 x 2 x 3 gives 2 * (2 + 3 + 6) = 22. An empty box gives infinity, because its extents
// overflow to minus infinity and their products are positive.
float area(const Bvh_box& b)
{
    const float dx = b.max[0] - b.min[0], dy = b.max[1] - b.min[1], dz = b.max[2] - b.min[2];
    return 2.0f * (dx * dy + dx * dz + dy * dz);
}

} // namespace

Bvh_box empty_bvh_box()
{
    Bvh_box b;
    for (int k = 0; k < 3; ++k) {
        b.min[k] = FLT_MAX;
        b.max[k] = -FLT_MAX;
    }
    return b;
}

// The comparison is exact, so a box that is merely inverted does not count as empty.
bool is_empty_bvh_box(const Bvh_box& b)
{
    for (int k = 0; k < 3; ++k)
        if (b.min[k] != FLT_MAX || b.max[k] != -FLT_MAX)
            return false;
    return true;
}

void Bvh::build(int slots, const std::vector<Region*>& regions)
{
    m_max_depth = 0;
    m_depth_limit_count = 0;
    m_leaf_count = 0;
    m_interior_count = 0;
    m_build_time = 0.0;
    m_build_start = now();
    m_nodes.clear();
    m_regions = regions;
    // A null region has no box to sort by; it is left out.
    m_regions.erase(std::remove(m_regions.begin(), m_regions.end(), nullptr), m_regions.end());
    LOG::ILogger* log = LOG::mod_log;
    // A tree over nothing has no nodes, not even a root, so a traversal must check for that before
    // it takes node 0.
    if (m_regions.empty()) {
        if (log)
            log->vstat(SYSTEM::M_HLIB, LOG::ILogger::GPU, "  Tree is empty.");
        return;
    }
    // From here on a region is known by its position in m_regions, so that list must keep its
    // order until the tree is done.
    const std::uint32_t n = std::uint32_t(m_regions.size());
    Bvh_box all = empty_bvh_box();
    m_boxes.resize(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        m_boxes[i] = m_regions[i]->m_bbox;
        grow(&all, m_boxes[i]);
    }
    bool (*const compare[3])(const Region*, const Region*) = {Region::cmp_x, Region::cmp_y, Region::cmp_z};
    for (int axis = 0; axis < 3; ++axis) {
        std::vector<std::uint32_t>& order = m_order[axis];
        order.resize(n);
        for (std::uint32_t i = 0; i < n; ++i)
            order[i] = i;
        std::sort(order.begin(), order.end(),
                  [&](std::uint32_t a, std::uint32_t b) { return compare[axis](m_regions[a], m_regions[b]); });
    }
    m_scratch.resize(n);
    m_left.assign(n, 0);
    m_left_cost.assign(n, 0.0f);
    m_right_cost.assign(n, 0.0f);
    // Each split leaves both sides non-empty, so n regions give at most n leaves and n - 1
    // interior nodes, and the array does not grow past this.
    m_nodes.reserve(std::size_t(n) * 2);
    m_nodes.push_back(Node(slots));
    build_rec(0, NONE, 0, n, all, 0, slots);
    // Every leaf's range holds the same regions in each axis order; the x order is kept.
    std::vector<Region*> ordered(n);
    for (std::uint32_t i = 0; i < n; ++i)
        ordered[i] = m_regions[m_order[0][i]];
    m_regions.swap(ordered);
    m_build_time += now() - m_build_start;
    if (log) {
        log->vstat(SYSTEM::M_HLIB, LOG::ILogger::GPU, "  Build time %f s", m_build_time);
        log->vstat(SYSTEM::M_HLIB, LOG::ILogger::GPU, "  Regions: %d", int(n));
        log->vstat(SYSTEM::M_HLIB, LOG::ILogger::GPU, "  Nodes %d (%d leaf, %d interior)", int(m_nodes.size()),
                   int(m_leaf_count), m_interior_count);
        log->vstat(SYSTEM::M_HLIB, LOG::ILogger::GPU, "  Max tree depth: %d", m_max_depth);
        log->vstat(SYSTEM::M_HLIB, LOG::ILogger::GPU, "  Reached tree depth limit %d times", int(m_depth_limit_count));
    }
}

// Recursion is bounded by the depth limit, so no input can make it deep.
void Bvh::build_rec(std::uint32_t node, std::uint32_t parent, std::uint32_t first, std::uint32_t last,
                    const Bvh_box& box, int depth, int slots)
{
    const std::uint32_t len = last - first;
    m_max_depth = std::max(m_max_depth, depth);
    if (len <= 1 || depth >= DEPTH_LIMIT) {
        Node& leaf = m_nodes[node];
        leaf.m_first = first;
        leaf.m_count = len;
        leaf.m_parent = parent;
        leaf.m_bbox = box;
        ++m_leaf_count;
        // A leaf at the limit counts here even if it holds one region and would have ended anyway.
        if (depth >= DEPTH_LIMIT)
            ++m_depth_limit_count;
        return;
    }
    float best[3] = {1e36f, 1e36f, 1e36f};
    // Without a finite candidate (boxes of non-finite size) the middle is as good as any.
    std::uint32_t split[3] = {len / 2 - 1, len / 2 - 1, len / 2 - 1};
    for (int axis = 0; axis < 3; ++axis) {
        const std::uint32_t* order = m_order[axis].data() + first;
        float* left_cost = m_left_cost.data() + first;
        float* right_cost = m_right_cost.data() + first;
        Bvh_box left = empty_bvh_box(), right = empty_bvh_box();
        // Candidate k splits after position k. With len 4 and k = 1 the cost is 2 * area(first two
        // boxes) + 2 * area(last two).
        for (std::uint32_t k = 0; k + 1 < len; ++k) {
            grow(&left, m_boxes[order[k]]);
            left_cost[k] = float(k + 1) * area(left);
        }
        // The test comes before the decrement, so the unsigned k runs from len - 2 down to 0
        // inside the loop.
        for (std::uint32_t k = len - 1; k-- > 0;) {
            grow(&right, m_boxes[order[k + 1]]);
            right_cost[k] = float(len - 1 - k) * area(right);
        }
        // Among equal costs the smallest index wins.
        for (std::uint32_t k = 0; k + 1 < len; ++k) {
            const float cost = left_cost[k] + right_cost[k];
            if (cost < best[axis]) {
                best[axis] = cost;
                split[axis] = k;
            }
        }
    }
    // Equal costs go to the later axis.
    const int axis = best[0] < best[1] && best[0] < best[2] ? 0 : best[1] <= best[0] && best[1] < best[2] ? 1 : 2;
    // The split is at most len - 2, so neither side is empty: first 10, len 5 and split 1 give mid
    // 12, with 2 regions on the left and 3 on the right.
    const std::uint32_t mid = first + split[axis] + 1;
    Bvh_box left = empty_bvh_box(), right = empty_bvh_box();
    for (std::uint32_t i = first; i < last; ++i) {
        const std::uint32_t r = m_order[axis][i];
        m_left[r] = i < mid;
        grow(i < mid ? &left : &right, m_boxes[r]);
    }
    // The other axes keep their order within each side.
    for (int other = 0; other < 3; ++other) {
        if (other == axis)
            continue;
        std::uint32_t* order = m_order[other].data();
        std::uint32_t l = first, r = mid;
        for (std::uint32_t i = first; i < last; ++i) {
            const std::uint32_t region = order[i];
            // With a and b on the left, the order c a d b becomes a b c d.
            m_scratch[m_left[region] ? l++ : r++] = region;
        }
        std::copy(m_scratch.begin() + first, m_scratch.begin() + last, order + first);
    }

    // The children are kept as indices, and both entries are added before either subtree is built,
    // which puts them side by side.
    const std::uint32_t child = std::uint32_t(m_nodes.size());
    {
        Node& inner = m_nodes[node];
        inner.m_first = child;
        inner.m_parent = parent;
        inner.m_bbox = box;
        inner.m_count = NONE;
    }
    m_nodes.push_back(Node(slots));
    m_nodes.push_back(Node(slots));
    build_rec(child, node, first, mid, left, depth + 1, slots);
    build_rec(child + 1, node, mid, last, right, depth + 1, slots);
    ++m_interior_count;
}

} // namespace HWLIB
} // namespace QV
