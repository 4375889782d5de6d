// Turns a bounding-interval hierarchy into the flattened hierarchy the searches walk: each
// output inner node takes the interval nodes a fixed number of levels below it as children,
// so a branching factor b gives up to 2^ceil(log2 b) children, and clip planes become boxes.
#ifndef RAYTRACE_PARTICLEMAP_INTERVAL_CONVERT_H
#define RAYTRACE_PARTICLEMAP_INTERVAL_CONVERT_H

#include "raytrace/bvh/bvh.h"
#include "raytrace/particlemap/interval_bvh.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace QV {
namespace BVH {

using Ordering = int;

// The most children one output node gathers.
constexpr std::uint32_t CONVERT_MAX_BRANCHING = 64;

// For a branching factor above 2, convert sets group_depth, lets count_nodes size the target array
// and then lets collect_nodes fill it; both must see the same group_depth. Source siblings lie
// side by side, the left child at the node plus child_offset() and the right one directly after
// it, so the nodes must sit in one array.
template <std::size_t D>
class Bvh_convert {
public:
    struct Node_info {
        const Interval_node* node;
        Box<D> box;
    };

    // Source levels folded into one output level. It must be at least 1 in count_nodes, where it
    // is a divisor.
    std::uint32_t group_depth = 1;
    // count_nodes adds to this and does not clear it, so the caller sets it to 0 first.
    std::uint32_t node_count = 0;

    // Each child inherits the parent's box and is cut on the split axis alone. With an extent of 0
    // to 10 there, left_max 6 and right_min 5, the children span 0 to 6 and 5 to 10, so they may
    // overlap.
    static void child_boxes(const Interval_node& n, const Box<D>& box, Box<D>* left, Box<D>* right)
    {
        *left = box;
        *right = box;
        left->max[n.axis()] = n.left_max;
        right->min[n.axis()] = n.right_min;
    }

    // Output nodes of the subtree: its leaves and the nodes at depths that are multiples of
    // group_depth.
    void count_nodes(const Interval_node* root)
    {
        std::vector<std::pair<const Interval_node*, std::uint32_t>> stack{{root, 0u}};
        while (!stack.empty()) {
            const Interval_node* n = stack.back().first;
            const std::uint32_t level = stack.back().second;
            stack.pop_back();
            if (level == 0 || !n->is_inner())
                ++node_count;
            if (n->is_inner()) {
                const Interval_node* l = n + n->child_offset();
                // The level wraps to 0 where a new output node starts. With group_depth 2, depths
                // 0, 2 and 4 count by level, while a leaf at depth 1 or 3 counts because it is a
                // leaf.
                const std::uint32_t next = (level + 1) % group_depth;
                stack.push_back({l + 1, next});
                stack.push_back({l, next});
            }
        }
    }

    // The children of one output node, left to right: descendants group_depth levels down
    // and the leaves met above that depth.
    void collect_children(const Interval_node* node, const Box<D>& box, Node_info* list,
                          std::uint32_t& length) const
    {
        struct Entry {
            const Interval_node* node;
            Box<D> box;
            std::uint32_t depth;
        };
        std::vector<Entry> stack{{node, box, 0u}};
        while (!stack.empty()) {
            const Entry e = stack.back();
            stack.pop_back();
            if (e.depth != group_depth && e.node->is_inner()) {
                Box<D> lb, rb;
                child_boxes(*e.node, e.box, &lb, &rb);
                const Interval_node* l = e.node + e.node->child_offset();
                // The right child is pushed first so that the left one is popped first, which
                // gives the list its left-to-right order.
                stack.push_back({l + 1, rb, e.depth + 1});
                stack.push_back({l, lb, e.depth + 1});
            } else if (length < CONVERT_MAX_BRANCHING) {
                // Entries are appended at length, so the caller passes 0 for a fresh list. convert
                // allows at most 6 levels, hence at most 2^6 = 64 entries, exactly the list's
                // capacity.
                list[length++] = Node_info{e.node, e.box};
            }
        }
    }

    // The root takes slot 0, and each inner node reserves the next free block of slots for its
    // children. The target must have room for total nodes, the count that count_nodes gave for the
    // same group_depth.
    void collect_nodes(const Interval_node* root, const Box<D>& box,
                       typename Bvh_t<D>::Node* target, std::uint32_t total)
    {
        struct Entry {
            const Interval_node* node;
            Box<D> box;
            std::uint32_t index;
        };
        std::uint32_t next = 1;
        std::vector<Entry> stack{{root, box, 0u}};
        Node_info list[CONVERT_MAX_BRANCHING];
        while (!stack.empty()) {
            const Entry e = stack.back();
            stack.pop_back();
            typename Bvh_t<D>::Node& t = target[e.index];
            t.bbox = e.box;
            if (!e.node->is_inner()) {
                t.first_item = e.node->leaf_first;
                t.count = e.node->leaf_count;
                // A leaf's skip leads from its own index to total, one past the last node.
                t.skip = total - e.index;
                continue;
            }
            std::uint32_t length = 0;
            collect_children(e.node, e.box, list, length);
            const std::uint32_t f = next;
            t.first_item = 0xFFFFFFFFu;
            t.count = length;
            // Child k is found at index + skip + k. If node 3 reserves slots 9 to 12, its skip is
            // 6 and its count 4.
            t.skip = f - e.index;
            next += length;
            // Pushing the last child first means the first child is handled next, and if it is an
            // inner node its own children get the block right after this one.
            for (std::uint32_t k = length; k-- > 0;)
                stack.push_back({list[k].node, list[k].box, f + k});
        }
    }
};

// Fills the target from the source; branching factors outside 2 ... 64 are taken as the
// nearest bound.
template <std::size_t D>
void convert(const Interval_bvh_t<D, std::uint32_t>& source, Bvh_t<D>* target,
             std::uint32_t branching, Ordering ordering = 0)
{
    target->layout = ordering;
    if (source.items.empty() || source.nodes.empty()) {
        target->nodes.reset();
        target->items.reset();
        target->node_count = 0;
        target->item_count = 0;
        return;
    }
    branching = std::min(std::max(branching, 2u), CONVERT_MAX_BRANCHING);
    Bvh_convert<D> state;
    state.group_depth = 0;
    // Counts the bits of branching - 1, which is ceil(log2 branching). A factor of 5 gives 4,
    // binary 100, so 3 levels and up to 8 children; a factor of 8 gives 7, also 3 levels.
    for (std::uint32_t v = branching - 1; v != 0; v >>= 1)
        ++state.group_depth;

    const std::uint32_t item_count = static_cast<std::uint32_t>(source.items.size());
    if (target->item_count != item_count) {
        target->items.reset(new std::uint32_t[item_count]);
        target->item_count = item_count;
    }
    std::copy(source.items.begin(), source.items.end(), target->items.get());

    // With a factor of 2 every output node keeps its source node's index, so child_offset()
    // carries over as skip and the boxes are derived from the root down.
    if (branching == 2) {
        const std::uint32_t n = static_cast<std::uint32_t>(source.nodes.size());
        target->resize_nodes(n);
        std::vector<std::pair<std::uint32_t, Box<D>>> stack{{0u, source.bbox}};
        while (!stack.empty()) {
            const std::uint32_t i = stack.back().first;
            const Box<D> box = stack.back().second;
            stack.pop_back();
            const Interval_node& s = source.nodes[i];
            typename Bvh_t<D>::Node& t = target->nodes[i];
            t.bbox = box;
            if (!s.is_inner()) {
                t.first_item = s.leaf_first;
                t.count = s.leaf_count;
                t.skip = n - i;
                continue;
            }
            t.first_item = 0xFFFFFFFFu;
            t.count = 2;
            t.skip = s.child_offset();
            Box<D> lb, rb;
            Bvh_convert<D>::child_boxes(s, box, &lb, &rb);
            const std::uint32_t l = i + s.child_offset();
            stack.push_back({l + 1, rb});
            stack.push_back({l, lb});
        }
    } else {
        state.node_count = 0;
        state.count_nodes(&source.nodes[0]);
        if (state.node_count != target->node_count) {
            target->nodes.reset(new typename Bvh_t<D>::Node[state.node_count]);
            target->node_count = state.node_count;
        }
        state.collect_nodes(&source.nodes[0], source.bbox, target->nodes.get(), state.node_count);
    }
    reorder_leaves(target);
}

} // namespace BVH
} // namespace QV

#endif
