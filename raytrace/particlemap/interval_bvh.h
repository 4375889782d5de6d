// A bounding-interval hierarchy over D-dimensional points: every inner node splits its run
// of items on one axis and keeps two clip planes, the upper bound of its left child and the
// lower bound of its right child, so that a child's box is its parent's with one face moved.
//
// A leaf keeps its item count and first item as integers in the words an inner node uses for
// its planes: stored as floats they would round above 2^24, and a leaf would name items that
// are not its own.
//
// The build takes pending nodes from an explicit stack, tries a cascade of split strategies
// per node and makes a node at depth 256 a leaf whatever it holds, so neither the item count
// nor a degenerate distribution costs call stack or runs without end.
#ifndef RAYTRACE_PARTICLEMAP_INTERVAL_BVH_H
#define RAYTRACE_PARTICLEMAP_INTERVAL_BVH_H

#include "base/log/log.h"
#include "raytrace/bvh/bvh_split.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace QV {
namespace BVH {

// Bit 0 of the header decides which member of each union is live, so test is_inner() before
// reading planes or leaf words.
struct Interval_node {
    // Bit 0: inner node. Bits 1-3: split axis. Bits 4-31: offset to the left child; the right
    // child follows it.
    std::uint32_t header = 0;
    union {
        float left_max = 0.0f; // inner node
        std::uint32_t leaf_count;
    };
    union {
        float right_min = 0.0f; // inner node
        std::uint32_t leaf_first;
    };

    bool is_inner() const { return (header & 1u) != 0; }
    // Three bits hold axes 0 to 7, which limits a tree to eight dimensions.
    unsigned axis() const { return (header >> 1) & 7u; }
    // The offset counts from this node's own index, not from the root: the left child of node i is
    // i + child_offset().
    std::uint32_t child_offset() const { return header >> 4; }

    void set_leaf(std::uint32_t count, std::uint32_t first)
    {
        header = 0;
        leaf_count = count;
        leaf_first = first;
    }
    void set_inner(unsigned axis_, std::uint32_t offset, float lmax, float rmin)
    {
        // Axis 2 with offset 5 packs to 1 + 4 + 80 = 85; reading back, (85 >> 1) & 7 is 2 and 85
        // >> 4 is 5.
        header = 1u | (static_cast<std::uint32_t>(axis_) << 1) | (offset << 4);
        left_max = lmax;
        right_min = rmin;
    }
};

// The deepest node the build splits; deeper nodes become leaves.
constexpr unsigned INTERVAL_MAX_DEPTH = 255;
// The most nodes whose offsets the header can hold.
constexpr std::size_t INTERVAL_MAX_NODES = std::size_t(1) << 28;

template <std::size_t D, typename T>
struct Interval_bvh_t {
    struct Options {
        std::uint32_t unused0 = 0;
        // A node with this many items or fewer becomes a leaf. It is a target and not a limit,
        // since a node that no strategy can split, or one at the depth limit, becomes a larger
        // leaf.
        std::uint32_t leaf_size = 1;
        // Nodes with more items than this try halving their cell first, the others the cheapest
        // axis plane; with 0 halving comes first for every node that has extent.
        std::uint32_t bsp_threshold = 0;
        std::uint32_t unused3 = 0;
        std::uint32_t unused4 = 0;
        std::uint32_t unused5 = 0;
        std::uint32_t unused6 = 262144;
        float weights[D];
        Options()
        {
            for (std::size_t i = 0; i < D; ++i)
                weights[i] = 1.0f;
        }
    };

    // An empty tag that selects the init overload; its value is not read.
    struct Split_always {};

    std::vector<Interval_node> nodes;
    // The build reorders this array in place so that each subtree covers one contiguous run, which
    // is what lets a leaf be a first index and a count.
    std::vector<T> items;
    Box<D> bbox = empty_box<D>();

    // Over item numbers 0 ... count-1.
    template <typename B>
    void init(const Options& options, std::uint32_t count, const B& bbox_functor,
              const B& split_functor, const Split_always& policy);
    // Over a copy of count given points.
    template <typename B>
    void init(const Options& options, std::uint32_t count, const T* points,
              const B& bbox_functor, const B& split_functor, const Split_always& policy);

private:
    template <typename B>
    void build(const Options& options, const B& bbox_functor, const B& split_functor);
};

// The interval split choice at a centre point: the box of the node being split and the
// extent weights. The per-axis pairs are filled for statistics but not read.
template <std::size_t D>
struct Interval_heuristic {
    Box<D> bounds;
    std::pair<float, float> per_axis[D];
    float weights[D];

    float area(const Box<D>& b) const
    {
        Area_heuristic<D> h;
        for (std::size_t i = 0; i < D; ++i)
            h.weights[i] = weights[i];
        return h.area(b);
    }
};

// Builds one tree and gathers its leaf statistics on the way. It keeps pointers to the tree, the
// options and both functors, so these must outlive it; build() uses it within a single call.
template <std::size_t D, typename T, typename B>
class Interval_bvh_builder {
public:
    using Tree = Interval_bvh_t<D, T>;
    using Options = typename Tree::Options;

    // A node still to be split. The bounds enclose its items and shrink to the clip planes, while
    // the cell is the region left by cutting at split positions, so the two can differ. The items
    // pointer leads into the tree's own array, which must not be resized while entries are
    // pending.
    struct Stack_node {
        std::uint32_t node;
        Box<D> bounds;
        Box<D> cell;
        std::int32_t count;
        T* items;
        std::uint32_t depth;
    };

    Interval_bvh_builder(Tree* tree, const Options* options, const B* bbox, const B* split)
        : m_tree(tree), m_options(options), m_bbox(bbox), m_split(split)
    {
    }

    std::int32_t max_leaf_size = 0;
    std::int32_t min_leaf_size = 0;
    std::int64_t leaf_item_total = 0;
    std::uint32_t leaf_count = 0;
    std::uint32_t max_depth = 0;
    std::uint64_t depth_total = 0;

    void split(std::int32_t count, T* items, Box<D>& bbox)
    {
        max_leaf_size = 0;
        // Starts at the total, the largest a leaf can be, so the first leaf made can only lower it
        // or leave it.
        min_leaf_size = count;
        Box<D> box = empty_box<D>();
        for (std::int32_t i = 0; i < count; ++i)
            box.insert((*m_bbox)(items[i]));
        std::vector<Stack_node> stack;
        stack.push_back(Stack_node{0, box, box, count, items, 0});
        while (!stack.empty())
            split(&stack);
        bbox = box;
    }

    void print_stats() const
    {
        LOG::ILogger* log = LOG::mod_log;
        if (!log)
            return;
        // A tree without items never reaches make_leaf, so the leaf count can be zero here and
        // must not be divided by.
        const double avg_size =
            leaf_count ? static_cast<double>(static_cast<float>(leaf_item_total) /
                                             static_cast<float>(leaf_count))
                       : 0.0;
        const double avg_depth =
            leaf_count ? static_cast<double>(static_cast<float>(depth_total) /
                                             static_cast<float>(leaf_count))
                       : 0.0;
        log->vstat(SYSTEM::M_BVH, LOG::ILogger::GEO, "interval bvh statistics:");
        log->vstat(SYSTEM::M_BVH, LOG::ILogger::GEO, "    min leaf size : %d", min_leaf_size);
        log->vstat(SYSTEM::M_BVH, LOG::ILogger::GEO, "    max leaf size : %d", max_leaf_size);
        log->vstat(SYSTEM::M_BVH, LOG::ILogger::GEO, "    avg leaf size : %g", avg_size);
        log->vstat(SYSTEM::M_BVH, LOG::ILogger::GEO, "    leaf count    : %u", leaf_count);
        log->vstat(SYSTEM::M_BVH, LOG::ILogger::GEO, "    max depth     : %u", max_depth);
        log->vstat(SYSTEM::M_BVH, LOG::ILogger::GEO, "    avg depth     : %g", avg_depth);
    }

private:
    float coord(const T& item, std::size_t axis) const { return (*m_split)(item).min[axis]; }

    // Items whose coordinate lies strictly below the position come first; returns their count.
    std::int32_t partition(T* items, std::int32_t count, std::size_t axis, float position) const
    {
        // Items before j are below the position and items after k are not; the range between is
        // still unread. Values 1, 5, 2 at position 3: 1 stays, 5 trades places with 2, 2 stays,
        // giving 1, 2, 5 and a count of 2. An item exactly at the position goes to the upper side,
        // and the order within a side is not kept.
        std::int32_t j = 0;
        std::int32_t k = count - 1;
        while (k >= j) {
            if (position > coord(items[j], axis)) {
                ++j;
            } else {
                std::swap(items[j], items[k]);
                --k;
            }
        }
        return j;
    }

    bool compute_partition_info(const T* items, std::int32_t count, std::int32_t split,
                                const Box<D>& bounds, std::size_t axis, float* left_max,
                                float* right_min) const
    {
        // Starting from the opposite faces of the node's box gives an empty side a plane of zero
        // thickness. Items with extent can reach across the split, so the left maximum may exceed
        // the right minimum and the children may overlap.
        float lmax = bounds.min[axis];
        float rmin = bounds.max[axis];
        for (std::int32_t i = 0; i < split; ++i) {
            const float v = (*m_bbox)(items[i]).max[axis];
            if (v > lmax)
                lmax = v;
        }
        for (std::int32_t i = split; i < count; ++i) {
            const float v = (*m_bbox)(items[i]).min[axis];
            if (v < rmin)
                rmin = v;
        }
        *left_max = lmax;
        *right_min = rmin;
        // False when one side is empty. The planes have been written by then, but the caller must
        // try another split, as such a child would hold the same items again.
        return split > 0 && split < count;
    }

    // Axis 0's extent enters unweighted; ties go to the lower axis.
    std::size_t widest_axis(const Box<D>& b, const bool* allowed = nullptr) const
    {
        std::size_t best = D;
        float best_value = 0.0f;
        for (std::size_t a = 0; a < D; ++a) {
            if (allowed && !allowed[a])
                continue;
            float e = b.max[a] - b.min[a];
            if (a > 0)
                e *= m_options->weights[a];
            // The first allowed axis is taken whatever its extent, and a later one must be
            // strictly wider. A box of 640 by 480 gives axis 0; with a weight of 2 on axis 1 the
            // extents compare as 640 to 960 and axis 1 wins.
            if (best == D || e > best_value) {
                best = a;
                best_value = e;
            }
        }
        return best == D ? 0 : best;
    }

    // Split is the number of items on the left; position is the cutting coordinate, while left_max
    // and right_min are the planes fitted to the items on either side of it.
    struct Split_result {
        std::size_t axis = 0;
        float position = 0.0f;
        std::int32_t split = 0;
        float left_max = 0.0f;
        float right_min = 0.0f;
    };

    // Splits at the middle of the cell's widest axis rather than that of the items' box. The cell
    // is narrowed through the pointer as the search goes on, and the caller hands the narrowed
    // cell to the children.
    bool split_bsp(const Stack_node& e, Split_result* r, Box<D>* cell) const
    {
        // An axis may produce two one-sided partitions before it is left out. They occur even when
        // the position lies inside the bounds, since a split tightens one axis and leaves the box
        // loose on the others.
        int budget[D];
        for (std::size_t a = 0; a < D; ++a)
            budget[a] = 2;
        // Each pass halves the cell or spends budget; a float cell halves only so often, and
        // the bound keeps a cell of odd values from circling.
        for (int guard = 0; guard < 4096; ++guard) {
            bool allowed[D];
            bool any = false;
            for (std::size_t a = 0; a < D; ++a) {
                allowed[a] = budget[a] > 0;
                any = any || allowed[a];
            }
            if (!any)
                return false;
            const std::size_t a = widest_axis(*cell, allowed);
            const float pos = (cell->min[a] + cell->max[a]) * 0.5f;
            // Once the ends are equal or neighbouring floats, the middle rounds onto one of them
            // and halving can go no further.
            if (!(pos != cell->min[a] && pos != cell->max[a]))
                return false;
            if (e.bounds.min[a] >= pos) {
                cell->min[a] = pos;
            } else if (pos >= e.bounds.max[a]) {
                // No item lies above the middle, so the cell shrinks without a partition. On one
                // axis, a cell of 0 to 8 around bounds of 1 to 3 becomes 0 to 4, and the next
                // middle, 2, falls between the items.
                cell->max[a] = pos;
                continue;
            }
            const std::int32_t split = partition(e.items, e.count, a, pos);
            if (compute_partition_info(e.items, e.count, split, e.bounds, a, &r->left_max,
                                       &r->right_min)) {
                r->axis = a;
                r->position = pos;
                r->split = split;
                return true;
            }
            --budget[a];
            // A one-sided partition keeps the half that holds the items: a split of 0 means that
            // all lie at or above the position, otherwise all lie below it.
            if (split == 0)
                cell->min[a] = pos;
            else
                cell->max[a] = pos;
        }
        return false;
    }

    // Tries one plane per axis through c and partitions at the cheapest. One pass over the items
    // collects the boxes and counts for all axes, so the items are moved just once, after the
    // choice.
    bool split_best_axis(const Stack_node& e, const qv::math::Vector<float, D>& c,
                         Split_result* r) const
    {
        Interval_heuristic<D> h;
        h.bounds = e.bounds;
        for (std::size_t a = 0; a < D; ++a)
            h.weights[a] = m_options->weights[a];
        Box<D> lower[D];
        Box<D> upper[D];
        std::int32_t lower_count[D];
        for (std::size_t a = 0; a < D; ++a) {
            lower[a] = empty_box<D>();
            upper[a] = empty_box<D>();
            lower_count[a] = 0;
        }
        for (std::int32_t i = 0; i < e.count; ++i) {
            const Box<D> b = (*m_bbox)(e.items[i]);
            const Box<D> s = (*m_split)(e.items[i]);
            for (std::size_t a = 0; a < D; ++a) {
                if (c[a] > s.min[a]) {
                    lower[a].insert(b);
                    ++lower_count[a];
                } else {
                    upper[a].insert(b);
                }
            }
        }
        float best = NO_COST;
        std::size_t axis = 0;
        for (std::size_t a = 0; a < D; ++a) {
            // A plane with all items on one side separates nothing. If that holds for every axis,
            // axis 0 stays chosen, its partition is one-sided too and the method returns false.
            if (lower_count[a] == 0 || lower_count[a] == e.count)
                continue;
            // The cost is taken on the boxes the children will really get, the parent's with one
            // face moved, and not on the tighter boxes of their items. Each area is weighted by
            // the number of items in it.
            Box<D> lo = e.bounds;
            lo.max[a] = std::max(lower[a].max[a], e.bounds.min[a]);
            Box<D> hi = e.bounds;
            hi.min[a] = std::min(upper[a].min[a], e.bounds.max[a]);
            const float cost = static_cast<float>(lower_count[a]) * h.area(lo) +
                               static_cast<float>(e.count - lower_count[a]) * h.area(hi);
            if (best > cost) {
                best = cost;
                axis = a;
            }
        }
        const std::int32_t split = partition(e.items, e.count, axis, c[axis]);
        r->axis = axis;
        r->position = c[axis];
        r->split = split;
        return compute_partition_info(e.items, e.count, split, e.bounds, axis, &r->left_max,
                                      &r->right_min);
    }

    bool split_at(const Stack_node& e, std::size_t axis, float pos, Split_result* r) const
    {
        r->axis = axis;
        r->position = pos;
        r->split = partition(e.items, e.count, axis, pos);
        return compute_partition_info(e.items, e.count, r->split, e.bounds, axis, &r->left_max,
                                      &r->right_min);
    }

    void make_leaf(const Stack_node& e)
    {
        // The first item is the distance from the start of the tree's array, which is valid
        // because every pending run points into that array.
        m_tree->nodes[e.node].set_leaf(static_cast<std::uint32_t>(e.count),
                                       static_cast<std::uint32_t>(e.items - m_tree->items.data()));
        if (e.count > max_leaf_size)
            max_leaf_size = e.count;
        if (e.count < min_leaf_size)
            min_leaf_size = e.count;
        leaf_item_total += e.count;
        depth_total += e.depth;
        ++leaf_count;
    }

    void split(std::vector<Stack_node>* stack)
    {
        // Taken by value: the entry is popped at once, and the pushes below may move the stack's
        // storage.
        const Stack_node e = stack->back();
        stack->pop_back();
        if (e.depth > max_depth)
            max_depth = e.depth;
        // A child offset has 28 bits; a tree that would need more stops splitting.
        if (e.count <= static_cast<std::int32_t>(m_options->leaf_size) ||
            e.depth > INTERVAL_MAX_DEPTH || m_tree->nodes.size() + 2 > INTERVAL_MAX_NODES) {
            make_leaf(e);
            return;
        }
        bool extent = false;
        for (std::size_t a = 0; a < D; ++a)
            extent = extent || e.bounds.max[a] > e.bounds.min[a];
        std::vector<Interval_node>& nodes = m_tree->nodes;
        // With no extent on any axis no plane can separate the items, so they are divided by
        // count. Five items at leaf size 2 give 2 and 3, and the 3 then gives 1 and 2: three
        // leaves.
        if (!extent) {
            const std::uint32_t f = static_cast<std::uint32_t>(nodes.size());
            nodes.emplace_back();
            nodes.emplace_back();
            const std::int32_t half = e.count / 2;
            stack->push_back(
                Stack_node{f + 1, e.bounds, e.bounds, e.count - half, e.items + half, e.depth + 1});
            stack->push_back(Stack_node{f, e.bounds, e.bounds, half, e.items, e.depth + 1});
            // The box is a single point here, so its minimum serves as both planes and each child
            // keeps the parent's box.
            nodes[e.node].set_inner(0, f - e.node, e.bounds.min[0], e.bounds.min[0]);
            return;
        }

        Split_result r;
        // A copy, because split_bsp narrows it while the stack entry stays as it was.
        Box<D> cell = e.cell;
        qv::math::Vector<float, D> centre;
        for (std::size_t a = 0; a < D; ++a)
            centre[a] = (e.bounds.min[a] + e.bounds.max[a]) * 0.5f;
        bool ok;
        if (e.count > static_cast<std::int32_t>(m_options->bsp_threshold))
            ok = split_bsp(e, &r, &cell);
        else
            ok = split_best_axis(e, centre, &r);
        // The fallbacks run from here, each only if those before it left a side empty: the middle
        // of the widest axis, the mean on that axis, then the cheapest axis through the centre and
        // through the centroid.
        const std::size_t wide = widest_axis(e.bounds);
        if (!ok)
            ok = split_at(e, wide, (e.bounds.min[wide] + e.bounds.max[wide]) * 0.5f, &r);
        if (!ok) {
            float sum = 0.0f;
            for (std::int32_t i = 0; i < e.count; ++i) {
                const Box<D> b = (*m_bbox)(e.items[i]);
                sum += b.min[wide] + b.max[wide];
            }
            // The mean follows the items where the box is loose. Points 1 and 2 in bounds of 0 to
            // 16 are not parted by the middle, 8, but the sum 2 + 4 over 2 * 2 gives 1.5, which
            // parts them.
            ok = split_at(e, wide, sum / (2.0f * static_cast<float>(e.count)), &r);
        }
        if (!ok)
            ok = split_best_axis(e, centre, &r);
        if (!ok) {
            qv::math::Vector<float, D> centroid;
            float sums[D] = {};
            for (std::int32_t i = 0; i < e.count; ++i) {
                const Box<D> b = (*m_bbox)(e.items[i]);
                for (std::size_t a = 0; a < D; ++a)
                    sums[a] += b.min[a] + b.max[a];
            }
            for (std::size_t a = 0; a < D; ++a)
                centroid[a] = static_cast<float>(static_cast<double>(sums[a]) /
                                                 (2.0 * static_cast<double>(e.count)));
            ok = split_best_axis(e, centroid, &r);
        }
        if (!ok) {
            make_leaf(e);
            return;
        }

        // Both children are appended together, so a single offset finds the pair. Appending may
        // move the array, which is why nodes are addressed by index and not by a kept reference.
        const std::uint32_t f = static_cast<std::uint32_t>(nodes.size());
        nodes.emplace_back();
        nodes.emplace_back();
        Stack_node right{f + 1, e.bounds, cell, e.count - r.split, e.items + r.split, e.depth + 1};
        // The bounds take the plane fitted to the items, the cell takes the split position itself;
        // the left child below does the same with its upper face.
        right.bounds.min[r.axis] = r.right_min;
        right.cell.min[r.axis] = r.position;
        Stack_node left{f, e.bounds, cell, r.split, e.items, e.depth + 1};
        left.bounds.max[r.axis] = r.left_max;
        left.cell.max[r.axis] = r.position;
        // The right child goes on first so that the left one is popped and finished before it.
        stack->push_back(right);
        stack->push_back(left);
        nodes[e.node].set_inner(static_cast<unsigned>(r.axis), f - e.node, r.left_max,
                                r.right_min);
    }

    Tree* m_tree;
    const Options* m_options;
    const B* m_bbox;
    const B* m_split;
};

template <std::size_t D, typename T>
template <typename B>
void Interval_bvh_t<D, T>::build(const Options& options, const B& bbox_functor,
                                 const B& split_functor)
{
    const std::uint32_t count = static_cast<std::uint32_t>(items.size());
    nodes.clear();
    // The test avoids a division by zero. The reservation is only a first guess, as a tree of n
    // leaves has 2n - 1 nodes and the array may still grow.
    if (options.leaf_size > 0)
        nodes.reserve(count / options.leaf_size);
    // The root exists even without items, as a leaf of count 0, so a reader can start at node 0 of
    // any built tree.
    nodes.emplace_back();
    nodes[0].set_leaf(count, 0);
    Interval_bvh_builder<D, T, B> builder(this, &options, &bbox_functor, &split_functor);
    if (count > 0)
        builder.split(static_cast<std::int32_t>(count), items.data(), bbox);
    builder.print_stats();
}

template <std::size_t D, typename T>
template <typename B>
void Interval_bvh_t<D, T>::init(const Options& options, std::uint32_t count,
                                const B& bbox_functor, const B& split_functor,
                                const Split_always&)
{
    items.resize(count);
    for (std::uint32_t i = 0; i < count; ++i)
        items[i] = i;
    build(options, bbox_functor, split_functor);
}

template <std::size_t D, typename T>
template <typename B>
void Interval_bvh_t<D, T>::init(const Options& options, std::uint32_t count, const T* points,
                                const B& bbox_functor, const B& split_functor,
                                const Split_always&)
{
    // The points are copied and it is the copy that gets reordered, so the caller's array stays as
    // it was and need not outlive the call.
    items.assign(points, points + count);
    build(options, bbox_functor, split_functor);
}

// Per node, the first item and item count of its subtree. Returns the root's item count.
inline std::uint32_t compute_node_ranges(const Interval_node* nodes, std::uint32_t index,
                                         std::pair<std::uint32_t, std::uint32_t>* ranges)
{
    // Children after parents in a pre-order list; walking it backwards sees children first.
    std::vector<std::uint32_t> order;
    std::vector<std::uint32_t> stack{index};
    while (!stack.empty()) {
        const std::uint32_t i = stack.back();
        stack.pop_back();
        order.push_back(i);
        if (nodes[i].is_inner()) {
            const std::uint32_t l = i + nodes[i].child_offset();
            stack.push_back(l + 1);
            stack.push_back(l);
        }
    }
    // The ranges are indexed by node number, so the output needs room for the whole node array
    // even when the walk starts at a lower node.
    for (std::size_t k = order.size(); k-- > 0;) {
        const std::uint32_t i = order[k];
        const Interval_node& n = nodes[i];
        if (!n.is_inner()) {
            ranges[i] = {n.leaf_first, n.leaf_count};
        } else {
            const std::uint32_t l = i + n.child_offset();
            // The left child's items lie directly before the right child's, so the left start and
            // the two counts describe the pair: (4, 3) and (7, 2) give (4, 5).
            ranges[i] = {ranges[l].first, ranges[l].second + ranges[l + 1].second};
        }
    }
    return ranges[index].second;
}

// Copies the source with every subtree of at most max_items items collapsed into one leaf.
template <std::size_t D>
void prune(const Interval_bvh_t<D, std::uint32_t>& source, Interval_bvh_t<D, std::uint32_t>* target,
           std::uint32_t max_items)
{
    // Without a root there is nothing to walk, so the empty tree is copied as it stands.
    if (source.nodes.empty()) {
        target->nodes = source.nodes;
        target->items = source.items;
        target->bbox = source.bbox;
        return;
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges(source.nodes.size());
    compute_node_ranges(source.nodes.data(), 0, ranges.data());
    std::vector<Interval_node> out(1);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> stack{{0u, 0u}}; // (source, target)
    while (!stack.empty()) {
        const std::uint32_t s = stack.back().first;
        const std::uint32_t t = stack.back().second;
        stack.pop_back();
        const Interval_node& sn = source.nodes[s];
        // A collapsed subtree is already one contiguous run, so its range serves as the leaf and
        // the items need no reordering. A source leaf larger than max_items is kept whole, since
        // pruning merges and does not split.
        if (!sn.is_inner() || ranges[s].second <= max_items) {
            out[t].set_leaf(ranges[s].second, ranges[s].first);
            continue;
        }
        const std::uint32_t m = static_cast<std::uint32_t>(out.size());
        out.emplace_back();
        out.emplace_back();
        // The planes carry over unchanged, but the offset is worked out anew because dropped nodes
        // shift the positions of those that follow.
        out[t].set_inner(sn.axis(), m - t, sn.left_max, sn.right_min);
        const std::uint32_t l = s + sn.child_offset();
        stack.push_back({l + 1, m + 1});
        stack.push_back({l, m});
    }
    target->nodes = std::move(out);
    target->items = source.items;
    target->bbox = source.bbox;
}

} // namespace BVH
} // namespace QV

#endif
