// A two-way bounding-volume hierarchy over scene regions (world boxes of portions of objects),
// built top-down with the surface-area heuristic over sorted region centres. Nodes sit in one
// array, the two children of an interior node side by side; every node carries per-slot state
// words that the occlusion-culled traversal keeps between frames. The tree points at regions
// it does not own.
//
//   Bvh tree;
//   tree.build(1, regions);
//   for (const Bvh::Node& n : tree.nodes()) ...
#ifndef HWRENDER_GPURENDER_HW_BVH_H
#define HWRENDER_GPURENDER_HW_BVH_H

#include "qv/math.h"
#include "scene/traverse/traverse_leaf.h"

#include <cstdint>
#include <limits>
#include <vector>

namespace QV {
namespace HWLIB {

typedef qv::math::Bbox<float, 3> Bvh_box;

// The empty box: every minimum the largest float, every maximum its negative.
Bvh_box empty_bvh_box();
bool is_empty_bvh_box(const Bvh_box& box);

class Bvh {
public:
    static constexpr std::uint32_t NONE = 0xFFFFFFFFu;
    // Nodes this deep (the root is 0) are leaves, whatever they hold.
    static constexpr int DEPTH_LIMIT = 64;

    class Region {
    public:
        virtual ~Region() = default;
        TRAVERSE::Leaf_id m_leaf_id = TRAVERSE::Leaf_id(NONE, NONE);
        std::uint32_t m_region_index = 0;
        Bvh_box m_bbox = empty_bvh_box();

        static bool cmp_x(const Region* a, const Region* b) { return centre(a, 0) < centre(b, 0); }
        static bool cmp_y(const Region* a, const Region* b) { return centre(a, 1) < centre(b, 1); }
        static bool cmp_z(const Region* a, const Region* b) { return centre(a, 2) < centre(b, 2); }

    private:
        // A centre that is not a number sorts last, so that sorting stays well defined.
        static float centre(const Region* r, int axis)
        {
            const float c = (r->m_bbox.min[axis] + r->m_bbox.max[axis]) * 0.5f;
            return c == c ? c : std::numeric_limits<float>::infinity();
        }
    };

    struct Node {
        explicit Node(int slots = 1) : m_visibility(std::size_t(slots < 0 ? 0 : slots), 0u),
                                       m_last_rendered(std::size_t(slots < 0 ? 0 : slots), 0u) {}
        bool is_leaf() const { return m_count != NONE; }

        // Leaf: first region in the region order; interior: the first child (the second
        // follows it).
        std::uint32_t m_first = 0;
        // Leaf: its region count; interior: NONE.
        std::uint32_t m_count = 0;
        std::uint32_t m_parent = NONE;
        Bvh_box m_bbox = empty_bvh_box();
        // Per slot: bit 31 visible, bits 0-30 the frame it was last tested in.
        std::vector<std::uint32_t> m_visibility;
        // Per slot: the frame it was last drawn or collected in.
        std::vector<std::uint32_t> m_last_rendered;
    };

    // Replaces the tree by one over the regions and logs its statistics.
    void build(int slots, const std::vector<Region*>& regions);

    const std::vector<Node>& nodes() const { return m_nodes; }
    std::vector<Node>& edit_nodes() { return m_nodes; }
    // The regions in tree order: every leaf covers a contiguous range.
    const std::vector<Region*>& regions() const { return m_regions; }
    int max_depth() const { return m_max_depth; }
    std::uint32_t depth_limit_count() const { return m_depth_limit_count; }
    std::uint32_t leaf_count() const { return m_leaf_count; }
    int interior_count() const { return m_interior_count; }
    double build_time() const { return m_build_time; }

private:
    void build_rec(std::uint32_t node, std::uint32_t parent, std::uint32_t first, std::uint32_t last,
                   const Bvh_box& box, int depth, int slots);

    std::vector<Node> m_nodes;
    std::vector<Region*> m_regions;
    // Working arrays of a build: the regions' boxes, and the same range of region numbers in
    // the order of each axis' centres. Sorted once; a split keeps them sorted by partitioning
    // the other two axes' ranges stably, so a level costs a sweep, not a sort.
    std::vector<Bvh_box> m_boxes;
    std::vector<std::uint32_t> m_order[3];
    std::vector<std::uint32_t> m_scratch;
    std::vector<unsigned char> m_left;
    std::vector<float> m_left_cost, m_right_cost;
    int m_max_depth = 0;
    std::uint32_t m_depth_limit_count = 0;
    std::uint32_t m_leaf_count = 0;
    int m_interior_count = 0;
    double m_build_time = 0.0;
    double m_build_start = 0.0;
};

} // namespace HWLIB
} // namespace QV

#endif
