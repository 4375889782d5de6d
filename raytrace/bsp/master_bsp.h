// The upper level of the two-level BSP: a kd tree over the static regions of a set of objects
// that cuts only very large scenes (more than 2,828,427 estimated triangles per cell), at the
// estimated triangle median. Every cell gets a triangle BSP built by its own job.
#ifndef RAYTRACE_BSP_MASTER_BSP_H
#define RAYTRACE_BSP_MASTER_BSP_H

#include "raytrace/bsp/tri_bsp_job.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace QV {
namespace BSP {

// 0 top level, 1 object (also movable groups), 2 assembly.
typedef std::int32_t Master_bsp_category;

struct Master_bsp_arguments {
    std::string name;
    Master_bsp_category category = 0;
    Bbox3f bounds = empty_box();
    std::uint64_t reserved_level = 0;
    std::uint64_t assembly_index = NO_INDEX;
    RAL::Scene_params scene_params;
    bool folding = false;
    bool motion = false;
    bool disabled = false;
    bool lazy_build = true;
    std::string filename_prefix;
    std::int32_t file_mode = 0;

    void serialize(SERIAL::Serializer* s) const;
    void deserialize(SERIAL::Deserializer* d);
};

struct Master_leaf_content {
    Bbox3f bbox = empty_box();
    float time_interval[2] = {0.0f, 0.0f};
    std::vector<Region> regions;
    std::vector<std::uint32_t> items; // never filled by the build
    std::uint64_t triangle_count = 0;
    DB::Tag triangle_bsp;
    bool transformed_regions = false;
};

// Numbers the triangle BSPs of one master BSP: 0, 1, 2, ...
class Bsp_id_manager {
public:
    std::uint64_t get_id()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_count++;
    }

private:
    std::mutex m_lock;
    std::uint64_t m_count = 0;
};

// Where the master BSP puts the jobs of its cells: the database stores them for reference
// counting, so that the element naming them keeps them.
class Triangle_bsp_job_store {
public:
    virtual ~Triangle_bsp_job_store() = default;
    virtual DB::Tag store(std::unique_ptr<Triangle_bsp_job> job) = 0;
    // Starts the job at once (no-op by default).
    virtual void advise(DB::Tag) {}
};

class Region_leaf_splitter {
public:
    struct Event {
        float position;
        float density;
    };
    bool find_best_split(const Bbox3f& box, const Master_leaf_content& cell, Split* split);

private:
    std::vector<Event> m_events;
};

class Master_bsp {
public:
    typedef Master_bsp_arguments Arguments;
    static constexpr std::uint32_t MAX_DEPTH = 32;
    static constexpr std::uint64_t MIN_SPLIT_SIZE = 2828427;
    // Every cell is a job of its own; estimates far beyond any scene stop here.
    static constexpr std::size_t MAX_CELLS = 65536;

    // Collects the regions of the objects (all of the scope when empty), subdivides, and
    // stores one triangle-BSP job per cell. The top level leaves out the objects that are
    // placed as instances of their own (excluded, when given).
    Master_bsp(Bsp_geometry& scene, const Arguments& arguments,
               const std::vector<std::uint64_t>& objects, Triangle_bsp_job_store* jobs,
               const std::set<std::uint64_t>* excluded = nullptr);
    Master_bsp();

    const Arguments& get_arguments() const { return m_args; }
    const Bbox3f& get_bbox() const { return m_bbox; }
    const std::vector<Node>& get_nodes() const { return m_nodes; }
    const std::vector<Master_leaf_content>& get_leaves() const { return m_leaves; }
    std::uint64_t get_leaf_size(std::uint64_t node) const
    {
        return m_leaves[m_nodes[node].value].triangle_count;
    }
    const Split_statistics& get_split_statistics() const { return m_split_stats; }
    const Tree_statistics& get_tree_statistics() const { return m_tree_stats; }
    std::uint64_t get_mem_size() const;
    // Every tag the tree names: the jobs of its cells.
    void get_references(std::set<DB::Tag>* result) const;

private:
    void create_root_node(Bsp_geometry& scene, const std::vector<std::uint64_t>& objects,
                          const std::set<std::uint64_t>* excluded);
    void subdivide();
    bool find_split(const Leaf_entry& entry, Region_leaf_splitter& splitter, Split* split);
    void sort_regions(const Split& split, const Master_leaf_content& parent,
                      Master_leaf_content* below, Master_leaf_content* above) const;
    void create_triangle_bsp_jobs(Triangle_bsp_job_store* jobs);
    void gather_statistics();

    Arguments m_args;
    Bbox3f m_bbox = empty_box();
    std::vector<Node> m_nodes;
    std::vector<Master_leaf_content> m_leaves;
    Split_statistics m_split_stats;
    Tree_statistics m_tree_stats;
};

} // namespace BSP
} // namespace QV

#endif
