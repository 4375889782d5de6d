// Walks a built hierarchy without recursion and states the first broken invariant: node 0 is
// the root, links stay inside the array and reach every node once, every item lies in exactly
// one leaf whose box holds the item's box, every inner box holds its children's boxes, and the
// leaves' runs tile the item array in last-child-first depth-first order.
#ifndef RAYTRACE_BVH_TESTING_BVH_INVARIANTS_H
#define RAYTRACE_BVH_TESTING_BVH_INVARIANTS_H

#include "raytrace/bvh/bvh.h"

#include <cstdint>
#include <string>
#include <vector>

namespace QV {
namespace BVH {
namespace testing {

template <std::size_t D>
bool box_holds(const Box<D>& outer, const Box<D>& inner)
{
    for (std::size_t a = 0; a < D; ++a) {
        // A NaN coordinate of the inner box is held by anything: unions skip it.
        if (inner.min[a] == inner.min[a] && inner.min[a] < outer.min[a])
            return false;
        if (inner.max[a] == inner.max[a] && inner.max[a] > outer.max[a])
            return false;
    }
    return true;
}

struct Tree_shape {
    std::uint32_t height = 0;
    std::uint32_t leaves = 0;
    std::uint32_t max_children = 0;
};

// Empty when every invariant holds, else the first fault found. boxes[i] is item i's box.
template <std::size_t D>
std::string check_bvh(const Bvh_t<D>& bvh, const std::vector<Box<D>>& boxes,
                      Tree_shape* shape = nullptr)
{
    using Node = typename Bvh_t<D>::Node;
    if (bvh.item_count != boxes.size())
        return "item_count differs from the number of items";
    if (boxes.empty())
        return bvh.node_count == 0 && !bvh.nodes && !bvh.items ? "" : "an empty build holds nodes";
    if (bvh.node_count == 0)
        return "no nodes";
    const std::uint32_t n = bvh.node_count;
    std::vector<std::uint8_t> node_seen(n, 0);
    std::vector<std::uint8_t> item_seen(boxes.size(), 0);
    struct Pending {
        std::uint32_t node;
        std::uint32_t depth;
    };
    std::vector<Pending> stack{{0, 1}};
    std::uint32_t run_end = 0;
    Tree_shape local;
    while (!stack.empty()) {
        const Pending at = stack.back();
        stack.pop_back();
        if (at.node >= n)
            return "a link leaves the node array";
        if (node_seen[at.node]++)
            return "node " + std::to_string(at.node) + " reached twice";
        const Node& node = bvh.nodes[at.node];
        local.height = std::max(local.height, at.depth);
        if (node.is_leaf()) {
            ++local.leaves;
            if (bvh.layout == 1 && node.skip != 1)
                return "depth-first leaf skip is not 1";
            if (bvh.layout != 1 && node.skip != n - at.node)
                return "breadth-first leaf skip is not the distance to the end";
            if (node.first_item != run_end)
                return "leaf runs do not tile the items in order";
            if (std::uint64_t(node.first_item) + node.count > bvh.item_count)
                return "leaf run leaves the item array";
            for (std::uint32_t k = 0; k < node.count; ++k) {
                const std::uint32_t item = bvh.items[node.first_item + k];
                if (item >= boxes.size())
                    return "item number out of range";
                if (item_seen[item]++)
                    return "item " + std::to_string(item) + " in two leaves";
                if (!box_holds<D>(node.bbox, boxes[item]))
                    return "leaf box misses item " + std::to_string(item);
            }
            run_end += node.count;
            continue;
        }
        if (node.count == 0)
            return "inner node without children";
        local.max_children = std::max(local.max_children, node.count);
        std::vector<std::uint32_t> children;
        if (bvh.layout == 1) {
            std::uint32_t child = at.node + 1;
            for (std::uint32_t c = 0; c < node.count; ++c) {
                if (child >= n)
                    return "depth-first child past the end";
                children.push_back(child);
                child += bvh.nodes[child].skip;
            }
            if (child != at.node + node.skip)
                return "depth-first children do not end at the node's skip";
            if (at.node == 0 && node.skip != n)
                return "root skip is not the node count";
        } else {
            if (node.skip == 0)
                return "breadth-first child before its parent";
            for (std::uint32_t c = 0; c < node.count; ++c)
                children.push_back(at.node + node.skip + c);
        }
        for (std::uint32_t child : children) {
            if (child >= n)
                return "child past the end";
            if (!box_holds<D>(node.bbox, bvh.nodes[child].bbox))
                return "inner box misses a child's box";
            // Pushed first to last, so the last child is walked first: the item order.
            stack.push_back({child, at.depth + 1});
        }
    }
    for (std::uint32_t i = 0; i < n; ++i)
        if (!node_seen[i])
            return "node " + std::to_string(i) + " unreachable";
    for (std::size_t i = 0; i < boxes.size(); ++i)
        if (!item_seen[i])
            return "item " + std::to_string(i) + " in no leaf";
    if (shape)
        *shape = local;
    return "";
}

} // namespace testing
} // namespace BVH
} // namespace QV

#endif
