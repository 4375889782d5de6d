// Walks a built three-dimensional hierarchy (depth-first layout) along a ray, nearest boxes
// first, and hands the items of each leaf it reaches to a leaf intersector, which lowers the
// distance limit on every hit. Pending boxes the ray enters beyond the limit are dropped.
//
// The stack is the caller's and grows when a hierarchy needs more pending entries than it
// holds; entry 0 is a sentinel at 1e36 that ends the ordered insertion.
#ifndef RAYTRACE_BVH_BVH_RT_H
#define RAYTRACE_BVH_BVH_RT_H

#include "raytrace/bvh/bvh.h"
#include "scene/render/rdiff.h"

#include <cstdint>
#include <vector>

namespace QV {
namespace RTBVH {

// Pushes onto a nearest-first traversal stack (entries 1 to top, the top popped first) with a
// bounded insertion: the new entry moves down past at most seven nearer entries, so the stack
// is nearly sorted at a constant cost per push. The entry type has a `dist`.
template <class Entry>
inline void push_by_distance(Entry* stack, std::size_t& top, const Entry& entry)
{
    std::size_t at = top + 1;
    for (int k = 0; k < 7 && at >= 2; ++k) {
        if (stack[at - 1].dist >= entry.dist)
            break;
        stack[at] = stack[at - 1];
        --at;
    }
    stack[at] = entry;
    ++top;
}

// The double nearest to the float 1e36: no hit yet, infinitely far.
constexpr double FAR_DISTANCE = static_cast<double>(1e36f);

template <typename Intersector>
class Bvh_rt {
public:
    struct Node {
        double dist;
        const BVH::Bvh_t<3>::Node* node;
    };
    typedef std::vector<Node> Stack;

    static void intersect(const BVH::Bvh_t<3>* bvh, Intersector* intersector,
                          const RDIFF::Ray& ray, const RDIFF::Ray_info& ray_info, double t_min,
                          double t_max, Stack& stack)
    {
        if (!bvh->nodes)
            return;
        const unsigned signs = (ray_info.dir_sign[0] ? 4u : 0u) | (ray_info.dir_sign[1] ? 2u : 0u) |
                               (ray_info.dir_sign[2] ? 1u : 0u);
        switch (signs) {
        case 0: intersect_signed<0, 0, 0>(bvh, intersector, ray, ray_info, t_min, t_max, stack); break;
        case 1: intersect_signed<0, 0, 1>(bvh, intersector, ray, ray_info, t_min, t_max, stack); break;
        case 2: intersect_signed<0, 1, 0>(bvh, intersector, ray, ray_info, t_min, t_max, stack); break;
        case 3: intersect_signed<0, 1, 1>(bvh, intersector, ray, ray_info, t_min, t_max, stack); break;
        case 4: intersect_signed<1, 0, 0>(bvh, intersector, ray, ray_info, t_min, t_max, stack); break;
        case 5: intersect_signed<1, 0, 1>(bvh, intersector, ray, ray_info, t_min, t_max, stack); break;
        case 6: intersect_signed<1, 1, 0>(bvh, intersector, ray, ray_info, t_min, t_max, stack); break;
        default: intersect_signed<1, 1, 1>(bvh, intersector, ray, ray_info, t_min, t_max, stack); break;
        }
    }

    template <int SX, int SY, int SZ>
    static void intersect_signed(const BVH::Bvh_t<3>* bvh, Intersector* intersector,
                                 const RDIFF::Ray& ray, const RDIFF::Ray_info& ray_info,
                                 double t_min, double t_max, Stack& stack)
    {
        if (stack.size() < 16)
            stack.resize(16);
        const BVH::Bvh_t<3>::Node* nodes = bvh->nodes.get();
        const std::uint32_t* items = bvh->items.get();
        Node* entries = stack.data();
        entries[0] = Node{FAR_DISTANCE, nullptr};
        entries[1] = Node{0.0, nodes};
        std::size_t top = 1;
        double limit = t_max;
        const float ox = ray.origin.x, oy = ray.origin.y, oz = ray.origin.z;
        const float ix = ray_info.inv_direction.x, iy = ray_info.inv_direction.y,
                    iz = ray_info.inv_direction.z;
        while (top >= 1) {
            const Node entry = entries[top--];
            if (entry.dist > limit)
                continue;
            const BVH::Bvh_t<3>::Node* node = entry.node;
            if (node->is_leaf()) {
                intersector->intersect(ray, ray_info, t_min, limit, items + node->first_item,
                                       node->count);
                continue;
            }
            // Room for every child before the pushes, so that the insertion can move entries.
            if (stack.size() < top + node->count + 2) {
                stack.resize((top + node->count + 2) * 2);
                entries = stack.data();
            }
            const BVH::Bvh_t<3>::Node* child = node + 1;
            for (std::uint32_t c = 0; c < node->count; ++c, child += child[0].skip) {
                // Widening a float to double is exact and keeps order, so the plane distances
                // are compared with one another as floats; only the interval is in double.
                const BVH::Box<3>& b = child->bbox;
                const float nx = ((SX ? b.min.x : b.max.x) - ox) * ix;
                const float fy = ((SY ? b.max.y : b.min.y) - oy) * iy;
                if (nx > fy)
                    continue;
                const float ny = ((SY ? b.min.y : b.max.y) - oy) * iy;
                const float fx = ((SX ? b.max.x : b.min.x) - ox) * ix;
                if (ny > fx)
                    continue;
                float far = fy < fx ? fy : fx;
                const float nz = ((SZ ? b.min.z : b.max.z) - oz) * iz;
                if (nz > far)
                    continue;
                float near = ny > nx ? ny : nx;
                const float fz = ((SZ ? b.max.z : b.min.z) - oz) * iz;
                if (near > fz)
                    continue;
                far = fz < far ? fz : far;
                if (t_min > static_cast<double>(far))
                    continue;
                near = nz > near ? nz : near;
                if (static_cast<double>(near) > limit)
                    continue;
                push(entries, top, Node{0.0f < near ? static_cast<double>(near) : 0.0, child});
            }
        }
    }

private:
    static void push(Node* stack, std::size_t& top, const Node& entry) { push_by_distance(stack, top, entry); }
};

} // namespace RTBVH
} // namespace QV

#endif
