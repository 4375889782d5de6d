// The GPU renderer's culling of scene regions: region hierarchies of the opaque and the
// transparent regions of the frame's objects, drawn nearest first while hardware occlusion
// queries hide whole subtrees. What was visible in one view steers the next: interior nodes
// visible last time are opened without a query, others are tested by their box first, and
// query results are taken while the traversal goes on. The visible opaque leaves of a view
// are kept, so that later passes of that view draw exactly them again; the visible
// transparent leaves are collected and ordered by distance for blending.
//
//   Bvh_oc culling(driver);
//   culling.set_regions(opaque, transparent);     // or update_from_scene
//   culling.prepare(eye, view_dir, near, world_to_clip);
//   culling.traverse_and_render_opaque(draw, 0, threshold, stats);
#ifndef HWRENDER_GPURENDER_HW_BVH_OC_H
#define HWRENDER_GPURENDER_HW_BVH_OC_H

#include "hwrender/gpurender/hw_bvh.h"
#include "hwrender/hwlib/hw_driver.h"
#include "scene/traverse/traverse_version.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace QV {
namespace TRAVERSE {
class Access_scene;
class Access_leaf_object;
}
namespace HWRC {
struct Hw_stats;
}
namespace HWLIB {

class Bvh_oc {
public:
    enum Mode { MODE_OPAQUE = 0, MODE_TRANSPARENT = 1 };
    enum Rendering_order { NEAREST_FIRST = 0, FARTHEST_FIRST = 1 };
    typedef std::vector<std::unique_ptr<Bvh::Region>> Regions;
    // Draws region `region` of object leaf `leaf` in a rendering pass.
    typedef std::function<void(const TRAVERSE::Leaf_id& leaf, std::uint32_t region, int pass)> Draw_region;
    // Whether region `region` of the object is transparent.
    // Whether the object is transparent; the region asked about is its first.
    typedef std::function<bool(const TRAVERSE::Access_leaf_object& object, std::uint32_t region)> Transparency;

    explicit Bvh_oc(I_hw_driver* driver);
    Bvh_oc(const Bvh_oc&) = delete;
    Bvh_oc& operator=(const Bvh_oc&) = delete;

    // Regions of the objects (skipping disabled, hull and invisible non-casting ones, and
    // empty boxes) in world space, collected again when the scene's topology, disable,
    // visibility or shader counter moved, their boxes and trees made again when a transform
    // counter moved. True when the trees were built again.
    bool update_from_scene(const TRAVERSE::Access_scene& scene, const std::vector<TRAVERSE::Leaf_id>& objects,
                           const Transparency& is_transparent);
    // Whether the trees hold the object, and in the tree its transparency asks for; when not,
    // the next update collects the regions again.
    bool holds(const TRAVERSE::Leaf_id& id, bool transparent) const;
    void invalidate() { m_topology = TRAVERSE::Scene_version(); }
    // Takes the regions and builds both trees; every node starts hidden.
    void set_regions(Regions opaque, Regions transparent);

    // The view of the following traversals; every call is a new view.
    void prepare(const float eye[3], const float view_dir[3], float near_distance,
                 const qv::math::Matrix<double, 4, 4>& world_to_clip);

    // Draws the visible opaque regions nearest first. A node whose query counts fewer than
    // `threshold` samples is hidden with its subtree. The second call for a view draws the
    // leaves of the first again, in their order.
    void traverse_and_render_opaque(const Draw_region& draw, int pass, unsigned threshold, HWRC::Hw_stats* stats);
    // Collects the visible transparent leaves, farthest first.
    void traverse_transparent(unsigned threshold, HWRC::Hw_stats* stats);
    void render_transparent(const Draw_region& draw, Rendering_order order, int pass) const;
    // Every opaque leaf in view, nearest first, without queries.
    void render_opaque_simple(const Draw_region& draw, int pass) const;

    // Whether the box reaches the near plane or lies partly behind the eye, where its query
    // would be clipped and count too few samples.
    bool aabb_nearplane_test(const Bvh_box& box) const;
    // Whether the box lies wholly outside one plane of the view.
    bool outside_view(const Bvh_box& box) const;

    void get_opaque_object_ids(std::set<std::pair<std::uint32_t, std::uint32_t>>* ids) const;
    std::size_t get_nb_opaque_leaves() const { return m_opaque_leaves.size(); }
    std::size_t get_nb_transparent_leaves() const { return m_transparent_leaves.size(); }
    const Bvh& opaque_tree() const { return m_bvh_opaque; }
    const Bvh& transparent_tree() const { return m_bvh_transparent; }
    std::uint32_t frame() const { return m_frame; }

private:
    typedef std::pair<const Bvh::Node*, float> Node_dist;
    struct Node_dist_cmp {
        bool operator()(const Node_dist& a, const Node_dist& b) const { return a.second > b.second; }
    };
    struct Traverse_context {
        Bvh* bvh;
        Mode mode;
        int pass;
        const Draw_region* draw;
        unsigned threshold;
        HWRC::Hw_stats* stats;
    };

    float distance2(const Bvh_box& box) const;
    void traverse(const Traverse_context& tc);
    template <class Queue> void traverse_node(const Traverse_context& tc, Bvh::Node* node, Queue& queue);
    void render_leaf(const Bvh& bvh, const Bvh::Node* leaf, const Draw_region& draw, int pass) const;
    void rebuild_trees();

    I_hw_driver* m_driver;
    Bvh m_bvh_opaque, m_bvh_transparent;
    Regions m_opaque_regions, m_transparent_regions;
    std::vector<Bvh::Region*> m_opaque_list, m_transparent_list;
    // The objects of the trees, and whether each went to the transparent one.
    std::map<std::pair<std::uint32_t, std::uint32_t>, bool> m_objects;
    float m_eye[3] = {0, 0, 0};
    float m_view_dir[3] = {0, 0, -1};
    float m_near = 0;
    // The six planes of the view, a·x + b·y + c·z + d >= 0 inside.
    double m_planes[6][4] = {};
    std::uint32_t m_frame = 1;
    std::vector<Node_dist> m_opaque_leaves;
    std::uint32_t m_opaque_leaves_frame = 0;
    std::vector<Node_dist> m_transparent_leaves;
    TRAVERSE::Scene_version m_topology, m_object_transform, m_assembly_transform, m_object_disable, m_object_visible,
        m_shader;
};

} // namespace HWLIB
} // namespace QV

#endif
