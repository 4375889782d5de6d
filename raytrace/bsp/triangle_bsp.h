// The second level of the ray tracer's acceleration structure: an axis-aligned BSP over the
// triangles of the regions of one master-BSP cell, subdivided best first under a budget of
// triangle references, with surface-area-heuristic planes. Once built and packed it holds
// only its nodes, its keys and the packed runs, and is read by any number of threads.
#ifndef RAYTRACE_BSP_TRIANGLE_BSP_H
#define RAYTRACE_BSP_TRIANGLE_BSP_H

#include "raytrace/bsp/bsp_statistics.h"
#include "raytrace/bsp/tri_split.h"
#include "raytrace/bsp/tri_vertex_cache.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace BSP {

class Triangle_bsp {
public:
    typedef Triangle_bsp_arguments Arguments;
    static constexpr std::uint32_t MAX_DEPTH = 64;

    // Passes a build may add between subdividing and packing: dropping from every static leaf
    // the triangles that do not reach into its cell, and laying node pairs out four levels at
    // a time in 64-byte blocks with the runs in the order of their leaves.
    // A tree without moving leaves may also be packed into one block of triangle records
    // (first vertex, edges, normal, plane, projection; layout id 1) that its leaves index.
    struct Optional_passes {
        bool refine_leaves = false;
        bool optimize_layout = false;
        bool single_block = false;
    };
    static constexpr std::uint32_t SINGLE_BLOCK_LAYOUT = 1;

    // Builds over the regions of one master cell. Never fails: no triangles give one empty
    // leaf.
    Triangle_bsp(Bsp_geometry& scene, const Arguments& arguments, const std::vector<Region>& regions);
    Triangle_bsp(Bsp_geometry& scene, const Arguments& arguments, const std::vector<Region>& regions,
                 const Optional_passes& passes);
    // A single empty leaf, to be filled by deserialize.
    Triangle_bsp();
    Triangle_bsp(const Triangle_bsp&) = delete;
    Triangle_bsp& operator=(const Triangle_bsp&) = delete;

    void serialize(SERIAL::Serializer* s) const;
    // Checks everything the traversal relies on against the input; anything else fails the
    // reader and leaves the default empty tree.
    void deserialize(SERIAL::Deserializer* d);
    std::uint64_t get_mem_size() const;

    const Arguments& get_arguments() const { return m_args; }
    bool is_built() const { return m_built; }
    bool has_time_splits() const { return m_time_splits; }
    const std::vector<Node>& get_nodes() const { return m_nodes; }
    std::uint64_t get_root_offset() const { return m_root_offset; }
    // The same tree laid out for walking: root first, children at child() itself. Leaves
    // keep their runs; only the order of the nodes differs from get_nodes().
    const std::vector<Node>& get_walk_nodes() const { return m_walk_nodes; }
    const Rle_triangle_key_vector& get_keys() const { return m_keys; }
    const std::uint32_t* get_static_run_data() const { return m_static_first; }
    std::uint64_t get_static_run_data_size() const { return m_static_size; }
    const std::uint32_t* get_moving_run_data() const { return m_moving_first; }
    std::uint64_t get_moving_run_data_size() const { return m_moving_size; }
    // Bytes of the single block; 0 for trees packed in runs.
    std::uint64_t get_layout0_bytes() const { return m_layout0_bytes; }
    const Split_statistics& get_split_statistics() const { return m_split_stats; }
    // The shape of the tree as built; a tree read from its stored form keeps a fresh one.
    const Tree_statistics& get_tree_statistics() const { return m_tree_stats; }
    // Triangles without area, left out of the build.
    std::uint64_t get_degenerate_count() const { return m_degenerate; }
    // Triangles in the root after collecting.
    std::uint64_t get_triangle_count() const { return m_initial_count; }

    // A text dump of the tree: a line per node with its cell, and the triangles of the
    // static leaves of a tree that is not folded. Written beside path and renamed; false (and
    // no file) when it cannot be written.
    bool dump_to_disk(const std::string& path) const;
    std::string dump() const;

    // The reason a stored tree cannot be used, or empty when it can.
    std::string validate() const;
    // Unique in the process for every tree built or read, so that caches of unfolded runs
    // never take one tree's runs for another's.
    std::uint64_t get_serial() const { return m_serial; }

private:
    void create_root_node(Bsp_geometry& scene, const std::vector<Region>& regions,
                          std::vector<Triangle_key>* keys);
    void subdivide(Bsp_geometry& scene);
    bool find_split(Bsp_geometry& scene, const Leaf_entry& entry,
                    Triangle_leaf_splitter& splitter, Split* split);
    void refine_split(std::uint64_t left_count, std::uint64_t right_count, const Bbox3f& parent,
                      Split* split, Bbox3f* left, float lowest_start, float highest_end,
                      Bbox3f* right) const;
    void sort_triangles(const Split& split, const Bbox3f& left_cell, const Bbox3f& right_cell,
                        const Static_triangle_run& parent, Static_triangle_run* left,
                        Static_triangle_run* right, float* lowest_start, float* highest_end) const;
    void sort_triangles(Bsp_geometry& scene, const Split& split, const Bbox3f& left_cell,
                        const Bbox3f& right_cell, const Moving_triangle_run& parent,
                        Moving_triangle_run* left, Moving_triangle_run* right, bool* left_moving,
                        bool* right_moving);
    bool find_moving_split(Bsp_geometry& scene, const Bbox3f& cell,
                           const Moving_triangle_run& run, Triangle_leaf_splitter& splitter,
                           Split* split);
    // Turns a child of a moving leaf into a static leaf over its triangles' first keys.
    std::uint32_t add_static_run(Bsp_geometry& scene, const Moving_triangle_run& run);
    std::uint32_t motion_steps_of(std::uint32_t object) const
    {
        return object < m_motion_steps.size() ? m_motion_steps[object] : 0u;
    }
    std::uint64_t get_leaf_size(std::uint64_t node) const;
    void refine_leafs(std::uint64_t node, const Bbox3f& cell);
    void optimize_tree_layout();
    void gather_statistics();
    void pack_triangle_runs();
    void pack_triangle_runs_into_layout_id0();
    void release_runs();
    void make_walk_nodes();
    void reset_to_default();

    Arguments m_args;
    bool m_built = false;
    bool m_time_splits = false;
    std::vector<Node> m_nodes;
    std::uint64_t m_root_offset = 0;
    std::vector<Node> m_walk_nodes;
    Rle_triangle_key_vector m_keys;
    Static_run_vector m_static_runs;
    Moving_run_vector m_moving_runs;
    // While building: motion samples by object number, and the vertices of the keys.
    std::vector<std::uint32_t> m_motion_steps;
    std::unique_ptr<Bsp_triangle_vertex_cache> m_cache;
    // The boxes of the moving leaf being split, as the heuristic reads them.
    Bbox_vector m_split_boxes;
    Static_triangle_run m_split_view;
    Static_triangle_vector m_static_triangles;
    Bbox_vector m_triangle_bboxes;
    std::vector<std::uint32_t> m_static_run_data;
    std::uint32_t* m_static_first = nullptr;
    std::uint64_t m_static_size = 0;
    std::vector<std::uint32_t> m_moving_run_data;
    std::uint32_t* m_moving_first = nullptr;
    std::uint64_t m_moving_size = 0;
    std::uint64_t m_layout0_bytes = 0;
    Split_statistics m_split_stats;
    Tree_statistics m_tree_stats;
    std::uint64_t m_degenerate = 0;
    std::uint64_t m_initial_count = 0;
    std::uint64_t m_serial = 0;
};

} // namespace BSP
} // namespace QV

#endif
