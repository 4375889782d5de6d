// A generic bounding-volume hierarchy over items that have a float box in D dimensions.
//
// Bvh_t::init builds it from a box functor (item number -> box) and a split functor that may
// end the division of a range early (needs_splitting) or set a finished group aside to become
// a child of the root (sets_aside). The result is one flat node array, depth-first (layout 1)
// or breadth-first, and one item array in which every leaf owns a contiguous run.
//
// The build (Bvh_tmp) divides the items top-down into leaves by a surface-area heuristic,
// then joins the leaves level by level into inner nodes of at most node_group_limit children.
// Both passes keep their pending ranges on explicit stacks, and every walk over the finished
// tree is iterative, so neither the item count nor the tree's height costs call stack.
//
// Ranges whose box centres all coincide (duplicate faces, identical instances, nested boxes)
// are divided at half their length: a search by centre could only peel one item at a time
// off them, which makes the tree as high as the range is long.
#ifndef RAYTRACE_BVH_BVH_H
#define RAYTRACE_BVH_BVH_H

#include "raytrace/bvh/bvh_split.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace QV {
namespace BVH {

// Running box, centre average and count of a group of boxes. insert adds min + max per axis into
// center, so until finalize has run that field is a sum of doubled centres, not a position.
template <std::size_t D>
struct Bbox_stats {
    Box<D> bbox = empty_box<D>();
    qv::math::Vector<float, D> center;
    std::uint32_t count = 0;

    void insert(const Box<D>& b)
    {
        bbox.insert(b);
        for (std::size_t a = 0; a < D; ++a)
            center[a] += b.min[a] + b.max[a];
        ++count;
    }

    // Divides by 2 * count because insert adds min + max without halving: on one axis the boxes
    // 0..2 and 4..8 sum to 14, and 14 / 4 = 3.5 is the mean of the centres 1 and 6. Call it once,
    // after the last insert and with at least one box in; a second call would divide again.
    void finalize()
    {
        const float twice = 2.0f * static_cast<float>(count);
        for (std::size_t a = 0; a < D; ++a)
            center[a] /= twice;
    }
};

// Whether a split functor can set groups aside: its type's can_set_aside when it states one,
// else yes. Only then does a build keep a list of set-aside groups.
template <typename S, typename = void>
struct split_sets_aside : std::true_type {};
// Chosen when S declares can_set_aside; for any other S the void_t expression drops out and the
// primary template's yes stands.
template <typename S>
struct split_sets_aside<S, std::void_t<decltype(S::can_set_aside)>>
    : std::integral_constant<bool, S::can_set_aside> {};

// The finished tree in two flat arrays. nodes[0] is the root, and a leaf owns the items from
// first_item up to first_item + count - 1. After a build over zero items both pointers are null
// and both counts are zero.
template <std::size_t D>
struct Bvh_t {
    struct Node {
        Box<D> bbox = empty_box<D>();
        // Items in a leaf, children in an inner node.
        std::uint32_t count = 0;
        // Start of a leaf's run in items; 0xFFFFFFFF marks an inner node. A default node therefore
        // reads as an empty leaf.
        std::uint32_t first_item = 0;
        // An offset from the node's own index whose meaning follows the layout. Depth-first it is
        // the size of the subtree, so i + skip is the node after it. Breadth-first it leads an
        // inner node to its first child and a leaf to one past the last node.
        std::uint32_t skip = 0;

        bool is_leaf() const { return first_item != 0xFFFFFFFFu; }
    };

    // Tuning of a build. Ranges up to the sah limit are divided by the full sweep, larger ones up
    // to the best_axis limit by the best-axis search, and still larger ones at one position on the
    // longest axis. The leaf limits count items, the node limits count nodes of the level being
    // grouped.
    struct Options {
        int layout;
        int leaf_size;
        int leaf_best_axis_limit;
        int leaf_sah_limit;
        int node_best_axis_limit;
        int node_sah_limit;
        // 0 asks the box functor anew each time, a value of at least the item count keeps all
        // boxes, and a value between gives a direct-mapped cache with a power of two of slots.
        int box_cache_size;
        int node_group_limit;
        float axis_weights[D];
    };

    // The plain split functor: leaf_size alone ends the division. Its can_set_aside of false
    // spares the build the list of set-aside groups.
    struct Split_always {
        static constexpr bool can_set_aside = false;
        bool needs_splitting(const Box<D>&, int, const std::uint32_t*) const { return true; }
        bool sets_aside(const Box<D>&) const { return false; }
    };

    std::unique_ptr<Node[]> nodes;
    std::uint32_t node_count = 0;
    std::unique_ptr<std::uint32_t[]> items;
    std::uint32_t item_count = 0;
    int layout = 1;

    template <typename F, typename S>
    void init(const Options& options, std::uint32_t count, const F& bbox_functor, S& split_functor);

    // An unchanged size keeps the present array with its old contents, so the caller has to write
    // all nodes itself. A new size gives default nodes, and zero frees the array.
    void resize_nodes(std::uint32_t n)
    {
        if (n != node_count) {
            nodes.reset();
            if (n != 0)
                nodes.reset(new Node[n]);
        }
        node_count = n;
    }
};

// Renumbers the items so that the leaves' runs follow a depth-first walk that visits the
// children of every node from the last to the first.
template <std::size_t D>
void reorder_leaves(Bvh_t<D>* bvh)
{
    if (bvh->node_count == 0)
        return;
    // The runs are rewritten in place, so the old order has to be read from a copy; otherwise an
    // early run would overwrite items that a later leaf still needs.
    std::vector<std::uint32_t> scratch(bvh->items.get(), bvh->items.get() + bvh->item_count);
    std::vector<std::uint32_t> stack;
    stack.push_back(0);
    std::uint32_t p = 0;
    const bool depth_first = bvh->layout == 1;
    while (!stack.empty()) {
        const std::uint32_t i = stack.back();
        stack.pop_back();
        typename Bvh_t<D>::Node& node = bvh->nodes[i];
        if (node.is_leaf()) {
            const std::uint32_t old_first = node.first_item;
            // With a root over leaf A of 2 items and leaf B of 3, B is popped first and gets
            // first_item 0, then A gets 3.
            node.first_item = p;
            for (std::uint32_t k = 0; k < node.count; ++k)
                bvh->items[p++] = scratch[old_first + k];
        } else if (depth_first) {
            std::uint32_t child = i + 1;
            for (std::uint32_t k = 0; k < node.count; ++k) {
                stack.push_back(child);
                // The child's subtree size leads to its next sibling, since depth-first siblings
                // are separated by whole subtrees.
                child += bvh->nodes[child].skip;
            }
        } else {
            // Breadth-first siblings are adjacent, starting skip nodes after their parent.
            for (std::uint32_t k = 0; k < node.count; ++k)
                stack.push_back(i + node.skip + k);
        }
    }
}

// The build state of one hierarchy: a temporary tree whose inner nodes name their children
// through consecutive slots of node_slots (slot 0 is reserved and means none).
template <std::size_t D, typename F, typename S>
class Bvh_tmp {
public:
    using Options = typename Bvh_t<D>::Options;

    // A node of the temporary tree. first_child 0 means a leaf, whose items point into the build's
    // item array; an inner node has items null and count children in consecutive slots from
    // first_child.
    struct Node {
        std::int32_t count = 0;
        std::uint32_t first_child = 0;
        std::uint32_t* items = nullptr;
        std::uint32_t skip_node = 0;
        Box<D> bbox = empty_box<D>();

        // Number of nodes below this one.
        std::int32_t count_child_nodes(const Bvh_tmp& tmp) const
        {
            std::int32_t total = 0;
            std::vector<const Node*> pending{this};
            while (!pending.empty()) {
                const Node* node = pending.back();
                pending.pop_back();
                if (node->first_child == 0)
                    continue;
                // Children are counted at their parent, so the starting node is left out and a
                // leaf gives 0.
                total += node->count;
                for (std::int32_t c = 0; c < node->count; ++c)
                    pending.push_back(&tmp.child(*node, c));
            }
            return total;
        }

        // Links every node of the subtree to the slot of the node that follows its subtree in
        // depth-first pre-order; skip is that of this node.
        void set_skip_node(Bvh_tmp& tmp, std::uint32_t skip)
        {
            // Each entry pairs a node with the slot that follows its subtree.
            std::vector<std::pair<Node*, std::uint32_t>> pending{{this, skip}};
            while (!pending.empty()) {
                Node* node = pending.back().first;
                std::uint32_t s = pending.back().second;
                pending.pop_back();
                for (;;) {
                    node->skip_node = s;
                    if (node->first_child == 0)
                        break;
                    // A child is followed by its next sibling, and the last child by whatever
                    // follows the parent. With first_child 5, count 3 and s = 9 the children get
                    // 6, 7 and 9.
                    for (std::int32_t c = 0; c + 1 < node->count; ++c)
                        pending.emplace_back(&tmp.child(*node, c),
                                             node->first_child + static_cast<std::uint32_t>(c) + 1);
                    // The last child keeps s and is handled in the same loop, so it needs no entry
                    // in pending.
                    node = &tmp.child(*node, node->count - 1);
                }
            }
        }
    };

    // Centre-sum bounds of a range: where its box centres lie, as min + max per axis.
    // The range of the centre sums per axis. It starts at infinities, not at the empty box's
    // largest floats: a sum of +inf (a box reaching to infinity) would otherwise raise the top
    // without lowering the bottom, and a range of identical such boxes would seem to spread.
    struct Centre_bounds {
        Box<D> sums = unbounded_empty();
        static Box<D> unbounded_empty()
        {
            Box<D> b;
            for (std::size_t a = 0; a < D; ++a) {
                b.min[a] = std::numeric_limits<float>::infinity();
                b.max[a] = -std::numeric_limits<float>::infinity();
            }
            return b;
        }
        void insert(const Box<D>& b)
        {
            for (std::size_t a = 0; a < D; ++a) {
                // The two tests are independent because the first sum has to replace both
                // infinities. A sum that is not a number fails both and leaves the bounds alone.
                const float s = centre_sum<D>(b, a);
                if (s < sums.min[a])
                    sums.min[a] = s;
                if (s > sums.max[a])
                    sums.max[a] = s;
            }
        }
        // False for a range that has had no insert, since its top is still below its bottom, and
        // false when all the sums agree on each axis.
        bool has_extent() const
        {
            for (std::size_t a = 0; a < D; ++a)
                if (sums.max[a] > sums.min[a])
                    return true;
            return false;
        }
    };

    // A range still to be divided, used by both passes, with the box and centre bounds its
    // division is chosen from.
    struct Stack_node {
        Bbox_stats<D> stats;
        std::int32_t count;
        // In the leaf pass an offset from items_base, in the node pass a position in nodes.
        std::uint32_t first;
        std::int32_t depth;
        Centre_bounds centres;
    };
    using Inline_stack_node = Stack_node;

    struct Inline_node_functor {
        const Box<D>& operator()(const Node& node) const { return node.bbox; }
    };

    // Working storage shared by all steps of one build. The scratch arrays are sized once in init
    // to the largest range the sweep can be given, so the steps do not allocate them.
    struct Build_data {
        Bvh_tmp* tmp;
        Options options;
        std::uint32_t item_count;
        const F* bbox_functor;
        S* split_functor;
        std::vector<Box<D>> left_boxes;
        std::vector<Box<D>> right_boxes;
        std::vector<std::uint32_t> scratch_items;
        std::vector<Node> scratch_nodes;
        // Positions in nodes of the level being grouped; next_level takes the positions of the
        // groups made from it.
        std::vector<std::uint32_t> level;
        std::vector<std::uint32_t> next_level;
        std::vector<std::uint32_t> top_list;
        std::vector<Box<D>> boxes;
        std::unique_ptr<Cache> cache;
        std::uint32_t* items_base = nullptr;
    };

    std::vector<std::uint32_t> items;
    std::vector<Node> nodes;
    // Groups set aside wait here and not in nodes, because the nodes of a level must stay
    // consecutive there. init moves them over once the levels are done.
    std::vector<Node> top_nodes;
    std::vector<std::uint32_t> node_slots;
    // Points into nodes, so init sets it after the last push_back; adding nodes later would leave
    // it dangling.
    Node* root = nullptr;

    Node& child(const Node& node, std::int32_t c)
    {
        return nodes[node_slots[node.first_child + static_cast<std::uint32_t>(c)]];
    }
    const Node& child(const Node& node, std::int32_t c) const
    {
        return nodes[node_slots[node.first_child + static_cast<std::uint32_t>(c)]];
    }
    // init appends the root's slot last, which is why the last slot is the root's.
    std::uint32_t root_slot() const { return static_cast<std::uint32_t>(node_slots.size() - 1); }

    void init(const Options& options, std::uint32_t count, const F& bbox_functor, S& split_functor);

    template <typename B>
    void build_leaves(const B& bbox_functor, const Bbox_stats<D>& stats, int count,
                      std::uint32_t* items_start, std::uint32_t& leaf_count,
                      std::uint32_t* leaf_ids, Build_data* build_data);

    bool build_nodes(const Bbox_stats<D>& stats, int count, const std::uint32_t* level,
                     std::uint32_t& next_count, std::uint32_t* next_level,
                     std::uint32_t& top_count, std::uint32_t* top_list, int depth,
                     Build_data* build_data);

private:
    template <typename B>
    bool build_leaves_step(const B& bbox_functor, std::vector<Stack_node>& stack,
                           std::uint32_t& leaf_count, std::uint32_t* leaf_ids, Build_data* bd);
    void build_nodes_step(std::vector<Inline_stack_node>& stack, std::uint32_t& next_count,
                          std::uint32_t* next_level, std::uint32_t& top_count,
                          std::uint32_t* top_list, Build_data* bd);
};

namespace detail {

template <std::size_t D>
inline std::size_t longest_axis(const Box<D>& b, const float* weights)
{
    // On a tie the lower axis stays. Extents 4, 3, 1 with weights 1, 2, 1 compare as 4, 6, 1 and
    // give axis 1.
    std::size_t axis = 0;
    float g = (b.max[0] - b.min[0]) * weights[0];
    for (std::size_t a = 1; a < D; ++a) {
        const float e = (b.max[a] - b.min[a]) * weights[a];
        if (e > g) {
            axis = a;
            g = e;
        }
    }
    return axis;
}

// A range whose box weighs nothing (items on one line, or empty or non-finite boxes) costs
// 0 or no number at every cut of the sweep, which would then take its first cut and peel one
// item off per division: a tree as high as the range is long, and a node pass that shrinks
// each level by a few nodes only, cubic in time. Such a range is cut at its middle instead.
template <std::size_t D>
inline bool weighs_something(const Area_heuristic<D>& heuristic, const Box<D>& box)
{
    // An area that is not a number also fails this test, so such boxes take the cut at the middle
    // as well.
    return heuristic.area(box) > 0.0f;
}

// When a division by position fails to separate a range whose centres do spread, the range
// is cut at the middle of its centres along the axis where they spread most.
template <std::size_t D, typename E, typename P, typename C>
inline void split_at_centre_middle(int n, E* range, const P& partitioner, const C& centres,
                                   const float* weights, int* left_count)
{
    std::size_t axis = 0;
    float g = -1.0f;
    for (std::size_t a = 0; a < D; ++a) {
        const float e = centres.sums.max[a] - centres.sums.min[a];
        if (!(e > 0.0f))
            continue;
        // Starting g at -1 lets an axis of weight 0 win when no weighted axis has any spread, so
        // the cut still falls on an axis where the centres differ.
        const float we = weights[a] > 0.0f ? e * weights[a] : 0.0f;
        if (we > g) {
            g = we;
            axis = a;
        }
    }
    // The sums are doubled centres, so their middle is halved once more: centres from 1 to 5 have
    // sums 2 to 10, and (2 + 10) * 0.25 = 3.
    const float position = (centres.sums.min[axis] + centres.sums.max[axis]) * 0.25f;
    Bbox_partitioner<D, E, P>::run(n, range, partitioner, static_cast<int>(axis), position,
                                   left_count);
}

} // namespace detail

// Divides the items into leaves, appending each leaf to nodes and its position to leaf_ids. The
// item array is permuted in place and the leaves keep pointers into it, so it must not be
// reallocated afterwards.
template <std::size_t D, typename F, typename S>
template <typename B>
void Bvh_tmp<D, F, S>::build_leaves(const B& bbox_functor, const Bbox_stats<D>& stats, int count,
                                    std::uint32_t* items_start, std::uint32_t& leaf_count,
                                    std::uint32_t* leaf_ids, Build_data* build_data)
{
    std::vector<Stack_node> stack;
    build_data->items_base = items_start;
    Stack_node first{stats, count, 0, 0, Centre_bounds()};
    for (int i = 0; i < count; ++i)
        first.centres.insert(bbox_functor(items_start[i]));
    stack.push_back(first);
    while (!stack.empty())
        build_leaves_step(bbox_functor, stack, leaf_count, leaf_ids, build_data);
}

template <std::size_t D, typename F, typename S>
template <typename B>
bool Bvh_tmp<D, F, S>::build_leaves_step(const B& bbox_functor, std::vector<Stack_node>& stack,
                                         std::uint32_t& leaf_count, std::uint32_t* leaf_ids,
                                         Build_data* bd)
{
    // Taken by value, because the pushes at the end may move the stack's storage while the range
    // is still being described by top.
    const Stack_node top = stack.back();
    stack.pop_back();
    const int n = top.count;
    std::uint32_t* range = bd->items_base + top.first;
    const Box<D>& box = top.stats.bbox;
    const Options& o = bd->options;

    // The functor can end the division early, so a leaf may hold more than leaf_size items. It is
    // asked only for ranges above that size, which are also the ones with at least two items.
    if (n <= o.leaf_size || !bd->split_functor->needs_splitting(box, n, range)) {
        Node leaf;
        leaf.count = n;
        leaf.first_child = 0;
        leaf.items = range;
        leaf.skip_node = 0;
        leaf.bbox = box;
        nodes.push_back(leaf);
        // leaf_ids needs at most one place per item, since no range on the stack is empty.
        leaf_ids[leaf_count++] = static_cast<std::uint32_t>(nodes.size() - 1);
        return false;
    }

    using P = Bbox_partitioner_functor<B>;
    using Splitter = Split<D, std::uint32_t, B, P, Area_heuristic<D>>;
    const P partitioner{&bbox_functor};
    Area_heuristic<D> heuristic;
    for (std::size_t a = 0; a < D; ++a)
        heuristic.weights[a] = o.axis_weights[a];

    int axis = 0;
    int left_count = 0;
    if (!top.centres.has_extent()) {
        left_count = n / 2;
    } else if (n <= o.leaf_sah_limit && detail::weighs_something(heuristic, box)) {
        // The sweep writes into the scratch arrays, which have room for leaf_sah_limit items or
        // the whole count if that is less; the test on n above keeps it within them.
        Splitter::SAH(box, n, range, bbox_functor, partitioner, &axis, &left_count,
                      bd->left_boxes.data(), bd->right_boxes.data(), bd->scratch_items.data(),
                      heuristic);
    } else if (n <= o.leaf_sah_limit) {
        detail::split_at_centre_middle<D>(n, range, partitioner, top.centres, o.axis_weights,
                                          &left_count);
    } else if (n > o.leaf_best_axis_limit) {
        const std::size_t a = detail::longest_axis<D>(box, o.axis_weights);
        const float p = (box.min[a] + box.max[a]) * 0.5f;
        Bbox_partitioner<D, std::uint32_t, P>::run(n, range, partitioner, static_cast<int>(a), p,
                                                   &left_count);
        // A cut that leaves one side with at most one item counts as failed: of 100 items a left
        // part of 0, 1, 99 or 100 is tried again, first at the mean centre and then at the middle
        // of the centres.
        if (left_count <= 1 || left_count >= n - 1)
            Bbox_partitioner<D, std::uint32_t, P>::run(n, range, partitioner, static_cast<int>(a),
                                                       top.stats.center[a], &left_count);
        if (left_count <= 1 || left_count >= n - 1)
            detail::split_at_centre_middle<D>(n, range, partitioner, top.centres, o.axis_weights,
                                              &left_count);
    } else {
        qv::math::Vector<float, D> m;
        for (std::size_t a = 0; a < D; ++a)
            m[a] = (box.min[a] + box.max[a]) * 0.5f;
        Splitter::best_axis(m, n, range, bbox_functor, partitioner, &axis, &left_count, heuristic);
        if (left_count == 0 || left_count == n)
            detail::split_at_centre_middle<D>(n, range, partitioner, top.centres, o.axis_weights,
                                              &left_count);
    }
    // A division that separated nothing (no cut below the cost limit, every centre on one
    // side) halves the range by position instead of peeling off one item.
    if (left_count <= 0 || left_count >= n)
        left_count = n / 2;

    Stack_node left{Bbox_stats<D>(), left_count, top.first, top.depth + 1, Centre_bounds()};
    Stack_node right{Bbox_stats<D>(), n - left_count,
                     top.first + static_cast<std::uint32_t>(left_count), top.depth + 1,
                     Centre_bounds()};
    // The division has put the left part in the first left_count places, so one pass over the
    // range gives both halves their boxes and centre bounds. Both halves have at least one item
    // here, as finalize needs.
    for (int i = 0; i < n; ++i) {
        const Box<D> b = bbox_functor(range[i]);
        Stack_node& part = i < left_count ? left : right;
        part.stats.insert(b);
        part.centres.insert(b);
    }
    left.stats.finalize();
    right.stats.finalize();
    stack.push_back(right);
    // Pushed last and so divided first: the leaves come out in the order of their runs in the item
    // array.
    stack.push_back(left);
    return true;
}

// Groups one level into parents. It reads only level[0] and takes the count nodes from there on,
// so the level must lie consecutively in nodes. True means that more than one node is left and
// another level is needed.
template <std::size_t D, typename F, typename S>
bool Bvh_tmp<D, F, S>::build_nodes(const Bbox_stats<D>& stats, int count,
                                   const std::uint32_t* level, std::uint32_t& next_count,
                                   std::uint32_t* next_level, std::uint32_t& top_count,
                                   std::uint32_t* top_list, int depth, Build_data* build_data)
{
    std::vector<Inline_stack_node> stack;
    Inline_stack_node first{stats, count, level[0], depth, Centre_bounds()};
    for (int i = 0; i < count; ++i)
        first.centres.insert(nodes[level[0] + static_cast<std::uint32_t>(i)].bbox);
    stack.push_back(first);
    while (!stack.empty())
        build_nodes_step(stack, next_count, next_level, top_count, top_list, build_data);
    return next_count > 1;
}

template <std::size_t D, typename F, typename S>
void Bvh_tmp<D, F, S>::build_nodes_step(std::vector<Inline_stack_node>& stack,
                                        std::uint32_t& next_count, std::uint32_t* next_level,
                                        std::uint32_t& top_count, std::uint32_t* top_list,
                                        Build_data* bd)
{
    const Inline_stack_node top = stack.back();
    stack.pop_back();
    const int n = top.count;
    const Options& o = bd->options;
    // A limit of 1 would make no progress: two nodes would be divided into two single ones again
    // and again. With at least 2, a divided range has three or more nodes and some part of it ends
    // as a real group, so each level is smaller than the one before.
    const int group_limit = o.node_group_limit < 2 ? 2 : o.node_group_limit;

    if (n > group_limit) {
        // Whole nodes are moved within the level here. That is allowed because no parent names
        // them yet, and their own children are found through slots that do not depend on where the
        // node lies. The pointer holds only until the next push_back to nodes, which this branch
        // does not do.
        Node* range = nodes.data() + top.first;
        using B = Inline_node_functor;
        using P = Bbox_partitioner_functor<B>;
        using Splitter = Split<D, Node, B, P, Area_heuristic<D>>;
        const B functor;
        const P partitioner{&functor};
        Area_heuristic<D> heuristic;
        for (std::size_t a = 0; a < D; ++a)
            heuristic.weights[a] = o.axis_weights[a];
        const Box<D>& box = top.stats.bbox;
        int axis = 0;
        int left_count = 0;
        if (!top.centres.has_extent()) {
            left_count = n / 2;
        } else if (n <= o.node_sah_limit && detail::weighs_something(heuristic, box)) {
            Splitter::SAH(box, n, range, functor, partitioner, &axis, &left_count,
                          bd->left_boxes.data(), bd->right_boxes.data(), bd->scratch_nodes.data(),
                          heuristic);
        } else if (n <= o.node_sah_limit) {
            detail::split_at_centre_middle<D>(n, range, partitioner, top.centres, o.axis_weights,
                                              &left_count);
        } else if (n <= o.node_best_axis_limit) {
            Splitter::best_axis(top.stats.center, n, range, functor, partitioner, &axis,
                                &left_count, heuristic);
            if (left_count == 0 || left_count == n)
                detail::split_at_centre_middle<D>(n, range, partitioner, top.centres,
                                                  o.axis_weights, &left_count);
        } else {
            const std::size_t a = detail::longest_axis<D>(box, o.axis_weights);
            Bbox_partitioner<D, Node, P>::run(n, range, partitioner, static_cast<int>(a),
                                              top.stats.center[a], &left_count);
            if (left_count == 0 || left_count == n)
                detail::split_at_centre_middle<D>(n, range, partitioner, top.centres,
                                                  o.axis_weights, &left_count);
        }
        // Keeps both parts non-empty, so the stack shrinks towards groups even when the cut
        // separated nothing.
        if (left_count <= 0 || left_count >= n)
            left_count = n / 2;
        Inline_stack_node left{Bbox_stats<D>(), left_count, top.first, top.depth + 1,
                               Centre_bounds()};
        Inline_stack_node right{Bbox_stats<D>(), n - left_count,
                                top.first + static_cast<std::uint32_t>(left_count), top.depth + 1,
                                Centre_bounds()};
        for (int i = 0; i < n; ++i) {
            Inline_stack_node& part = i < left_count ? left : right;
            part.stats.insert(range[i].bbox);
            part.centres.insert(range[i].bbox);
        }
        left.stats.finalize();
        right.stats.finalize();
        stack.push_back(left);
        stack.push_back(right);
        return;
    }

    if (n >= 2) {
        Node group;
        group.count = n;
        // The slots about to be appended start here. Slot 0 is taken from the outset, so this
        // cannot be mistaken for the 0 of a leaf.
        group.first_child = static_cast<std::uint32_t>(node_slots.size());
        group.items = nullptr;
        group.skip_node = 0;
        group.bbox = top.stats.bbox;
        // From here on these nodes must keep their positions, since the parent refers to them
        // through the slots.
        for (int i = 0; i < n; ++i)
            node_slots.push_back(top.first + static_cast<std::uint32_t>(i));
        // Only groups of two or more nodes can be set aside, not a lone node carried up. A group
        // set aside leaves the following levels and returns as a child of the root.
        if (top_list != nullptr && bd->split_functor->sets_aside(group.bbox)) {
            top_nodes.push_back(group);
            top_list[top_count++] = static_cast<std::uint32_t>(top_nodes.size() - 1);
        } else {
            nodes.push_back(group);
            next_level[next_count++] = static_cast<std::uint32_t>(nodes.size() - 1);
        }
        return;
    }

    // A lone node is copied to the end so that the next level is consecutive as well. The old
    // entry stays behind unreferenced, so nodes can hold more entries than the tree has.
    const Node copy = nodes[top.first];
    nodes.push_back(copy);
    next_level[next_count++] = static_cast<std::uint32_t>(nodes.size() - 1);
}

template <std::size_t D, typename F, typename S>
void Bvh_tmp<D, F, S>::init(const Options& options_in, std::uint32_t count, const F& bbox_functor,
                            S& split_functor)
{
    // Sizes below what a build can work with are raised to the least that makes progress.
    Options options = options_in;
    if (options.leaf_size < 1)
        options.leaf_size = 1;
    if (options.node_group_limit < 2)
        options.node_group_limit = 2;

    // Starts as the identity; the leaf pass permutes it.
    items.resize(count);
    for (std::uint32_t i = 0; i < count; ++i)
        items[i] = i;
    nodes.clear();
    top_nodes.clear();
    // The reserved slot 0, which lets first_child 0 mean a leaf and skip 0 mean that nothing
    // follows.
    node_slots.assign(1, 0u);
    root = nullptr;

    // A single leaf is the whole tree here, and the split functor is not asked.
    if (count <= static_cast<std::uint32_t>(options.leaf_size)) {
        Node leaf;
        leaf.count = static_cast<std::int32_t>(count);
        leaf.items = items.data();
        for (std::uint32_t i = 0; i < count; ++i)
            leaf.bbox.insert(bbox_functor(i));
        nodes.push_back(leaf);
        node_slots.push_back(0);
        root = &nodes[0];
        root->set_skip_node(*this, 0);
        return;
    }

    node_slots.reserve(count / static_cast<std::uint32_t>(options.leaf_size) + 1);
    Build_data bd;
    bd.tmp = this;
    bd.options = options;
    bd.item_count = count;
    bd.bbox_functor = &bbox_functor;
    bd.split_functor = &split_functor;
    // A negative limit counts as 0, which turns its method off, and keeps it from becoming a huge
    // unsigned size.
    auto non_negative = [](int v) { return v < 0 ? 0u : static_cast<std::uint32_t>(v); };
    // No range is longer than count, so scratch space beyond that would stay untouched.
    const std::uint32_t leaf_sah = std::min(count, non_negative(options.leaf_sah_limit));
    const std::uint32_t node_sah = std::min(count, non_negative(options.node_sah_limit));
    // The two passes run one after the other and share the box arrays, so the larger need is
    // enough.
    const std::uint32_t k = std::max(leaf_sah, node_sah);
    bd.left_boxes.resize(k);
    bd.right_boxes.resize(k);
    bd.scratch_items.resize(leaf_sah);
    bd.scratch_nodes.resize(node_sah);
    bd.level.resize(count);
    bd.next_level.resize(count);
    constexpr bool sets_aside = split_sets_aside<S>::value;
    if (sets_aside)
        bd.top_list.resize(count);

    std::uint32_t leaf_count = 0;
    std::uint32_t next_count = 0;
    std::uint32_t top_count = 0;

    Bbox_stats<D> stats;
    const std::uint32_t cache_size = non_negative(options.box_cache_size);
    // Ranges are counted in int throughout the build, so count has to fit in one.
    const int n_items = static_cast<int>(count);
    if (count <= cache_size) {
        bd.boxes.resize(count, empty_box<D>());
        for (std::uint32_t i = 0; i < count; ++i)
            bd.boxes[i] = bbox_functor(i);
        for (std::uint32_t i = 0; i < count; ++i)
            stats.insert(bd.boxes[i]);
        stats.finalize();
        const Simple_bbox_functor<D> source{&bd.boxes};
        build_leaves(source, stats, n_items, items.data(), leaf_count, bd.level.data(), &bd);
    } else if (cache_size == 0) {
        for (std::uint32_t i = 0; i < count; ++i)
            stats.insert(bbox_functor(i));
        stats.finalize();
        build_leaves(bbox_functor, stats, n_items, items.data(), leaf_count, bd.level.data(), &bd);
    } else {
        // The slot count must be a power of two for the mask below. It is the limit rounded up:
        // 1000 items with a limit of 100 go 4, 8, 16, 32, 64, 128 and stop at 128.
        std::uint32_t slots = 2;
        if (count > 2 && cache_size > 2) {
            slots = 4;
            while (slots < count && slots < cache_size)
                slots *= 2;
        }
        bd.boxes.resize(slots, empty_box<D>());
        bd.cache.reset(new Cache(slots));
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t slot = i & (slots - 1);
            // The tag names the item whose box the slot holds, so tag and box have to change
            // together. With 128 slots the items 3 and 131 share slot 3 and push each other out.
            if (bd.cache->tags[slot] != i) {
                bd.cache->tags[slot] = i;
                bd.boxes[slot] = bbox_functor(i);
            }
            stats.insert(bd.boxes[slot]);
        }
        stats.finalize();
        const Cached_bbox_functor<D, F> source{&bbox_functor, bd.cache.get(), &bd.boxes};
        build_leaves(source, stats, n_items, items.data(), leaf_count, bd.level.data(), &bd);
        // The leaves now carry their own boxes, and the node pass reads only those.
        bd.boxes.clear();
        bd.cache.reset();
    }

    std::uint32_t n = leaf_count;
    // Each turn groups the n nodes of level into next_level until at most one is left outside the
    // set-aside groups.
    for (;;) {
        Bbox_stats<D> level_stats;
        for (std::uint32_t j = 0; j < n; ++j)
            level_stats.insert(nodes[bd.level[j]].bbox);
        level_stats.finalize();
        const bool more = build_nodes(level_stats, static_cast<int>(n), bd.level.data(), next_count,
                                      bd.next_level.data(), top_count,
                                      sets_aside ? bd.top_list.data() : nullptr, 0, &bd);
        // Leaving before the swap means that the last result is in next_level, which is where the
        // root is looked up below.
        if (!more)
            break;
        n = next_count;
        next_count = 0;
        std::swap(bd.level, bd.next_level);
    }

    std::uint32_t root_position;
    if (top_count == 0) {
        // Without set-aside groups each level yields at least one node, and the loop ended with no
        // more than one, so this entry is the root.
        root_position = bd.next_level[0];
    } else {
        for (std::uint32_t j = 0; j < top_count; ++j) {
            nodes.push_back(top_nodes[bd.top_list[j]]);
            // The list held positions in top_nodes; from here on it holds positions in nodes. The
            // groups' child slots stay valid through the move.
            bd.top_list[j] = static_cast<std::uint32_t>(nodes.size() - 1);
        }
        // What was not set aside has been joined into one node, which becomes one more child of
        // the root.
        if (next_count == 1) {
            bd.top_list[top_count++] = bd.next_level[0];
            next_count = 0;
        }
        if (top_count >= 2) {
            // This root gets one child per set-aside group plus the remaining node, so
            // node_group_limit does not bound its count.
            Node joined;
            joined.count = static_cast<std::int32_t>(top_count);
            joined.first_child = static_cast<std::uint32_t>(node_slots.size());
            for (std::uint32_t j = 0; j < top_count; ++j) {
                joined.bbox.insert(nodes[bd.top_list[j]].bbox);
                node_slots.push_back(bd.top_list[j]);
            }
            nodes.push_back(joined);
            root_position = static_cast<std::uint32_t>(nodes.size() - 1);
        } else {
            root_position = bd.top_list[0];
        }
    }
    // Must be the last slot appended, because root_slot relies on it.
    node_slots.push_back(root_position);
    root = &nodes[root_position];
    root->set_skip_node(*this, 0);
}

template <std::size_t D>
template <typename F, typename S>
void Bvh_t<D>::init(const Options& options, std::uint32_t count, const F& bbox_functor,
                    S& split_functor)
{
    nodes.reset();
    items.reset();
    node_count = 0;
    item_count = 0;
    // Kept with the tree because the meaning of skip depends on it, and reorder_leaves reads it at
    // the end.
    layout = options.layout;
    if (count == 0)
        return;

    using Tmp = Bvh_tmp<D, F, S>;
    using Tmp_node = typename Tmp::Node;
    // The temporary tree owns the item array its leaves point into, so it has to live until the
    // runs have been copied out.
    Tmp tmp;
    tmp.init(options, count, bbox_functor, split_functor);

    // Subtree sizes, by position in tmp.nodes, from one pre-order walk read backwards.
    std::vector<std::uint32_t> order;
    std::vector<std::uint32_t> pending{tmp.root_slot()};
    while (!pending.empty()) {
        const std::uint32_t slot = pending.back();
        pending.pop_back();
        const std::uint32_t position = tmp.node_slots[slot];
        order.push_back(position);
        const Tmp_node& node = tmp.nodes[position];
        // Pushed from last to first, so that the first child is popped next and order is a true
        // pre-order.
        if (node.first_child != 0)
            for (std::int32_t c = node.count - 1; c >= 0; --c)
                pending.push_back(node.first_child + static_cast<std::uint32_t>(c));
    }
    std::vector<std::uint32_t> subtree(tmp.nodes.size(), 1u);
    // Children come after their parent in pre-order, so going backwards their sizes are known
    // first. A root over a leaf and a node with two leaves gives 3 for that node and 1 + 1 + 3 = 5
    // for the root.
    for (std::size_t k = order.size(); k-- > 0;) {
        const Tmp_node& node = tmp.nodes[order[k]];
        if (node.first_child == 0)
            continue;
        std::uint32_t size = 1;
        for (std::int32_t c = 0; c < node.count; ++c)
            size += subtree[tmp.node_slots[node.first_child + static_cast<std::uint32_t>(c)]];
        subtree[order[k]] = size;
    }

    // Counts the nodes reached from the root; tmp.nodes may also hold entries that were copied up
    // a level.
    const std::uint32_t total = static_cast<std::uint32_t>(order.size());
    resize_nodes(total);
    item_count = count;
    items.reset(new std::uint32_t[count]);

    std::uint32_t p = 0;
    // Copies one node into the flat array and, for a leaf, appends its items at p. The runs thus
    // follow the order of the calls until reorder_leaves lays them out anew.
    auto write = [&](Node& flat, const Tmp_node& node) {
        flat.bbox = node.bbox;
        flat.count = static_cast<std::uint32_t>(node.count);
        if (node.items != nullptr) {
            flat.first_item = p;
            for (std::int32_t k = 0; k < node.count; ++k)
                items[p++] = node.items[k];
        } else {
            flat.first_item = 0xFFFFFFFFu;
        }
    };

    if (options.layout == 1) {
        // The pre-order walk above is the depth-first layout's node order.
        for (std::uint32_t i = 0; i < total; ++i) {
            const Tmp_node& node = tmp.nodes[order[i]];
            write(nodes[i], node);
            nodes[i].skip = subtree[order[i]];
        }
    } else {
        // Flat index by slot, filled as the queue is worked off.
        std::vector<std::uint32_t> map(tmp.node_slots.size(), 0u);
        std::vector<std::uint32_t> queue{tmp.root_slot()};
        // The queue grows inside the loop, so its size is read again each turn. The place in the
        // queue is the flat index, and children queued together end up side by side.
        for (std::size_t q = 0; q < queue.size(); ++q) {
            const std::uint32_t slot = queue[q];
            const Tmp_node& node = tmp.nodes[tmp.node_slots[slot]];
            const std::uint32_t i = static_cast<std::uint32_t>(q);
            map[slot] = i;
            write(nodes[i], node);
            // Holds the first child's slot for now, because that child has no entry in map until
            // the queue reaches it.
            nodes[i].skip = node.first_child != 0 ? node.first_child : 0xFFFFFFFFu;
            if (node.first_child != 0)
                for (std::int32_t c = 0; c < node.count; ++c)
                    queue.push_back(node.first_child + static_cast<std::uint32_t>(c));
        }
        // Turns slots into offsets. With a root and 3 leaves, total is 4: the root gets 1 - 0 = 1,
        // and the leaf at index 2 gets 4 - 2 = 2, one past the end.
        for (std::uint32_t i = 0; i < total; ++i)
            nodes[i].skip = nodes[i].skip != 0xFFFFFFFFu ? map[nodes[i].skip] - i : total - i;
    }
    // Comes last, since it walks the tree by the final skip values.
    reorder_leaves(this);
}

} // namespace BVH
} // namespace QV

#endif
