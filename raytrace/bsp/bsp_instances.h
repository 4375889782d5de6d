// The instance array '=BIM': the instances placed through the master BVH and the maps from
// geometry, movable group and sub-assembly to the master-BSP jobs made for them. Its
// references keep every such job in the database.
#ifndef RAYTRACE_BSP_BSP_INSTANCES_H
#define RAYTRACE_BSP_BSP_INSTANCES_H

#include "db/core/element.h"
#include "raytrace/bsp/master_bsp.h"
#include "raytrace/ral/ral_scene.h"

#include <map>
#include <set>
#include <utility>
#include <vector>

namespace QV {
namespace BSP {

// The version of a movable group seen when its job was made.
struct Group_version {
    std::uint32_t scene_version = 0;
    std::uint32_t group_version = 0;
    bool operator==(const Group_version& o) const
    {
        return scene_version == o.scene_version && group_version == o.group_version;
    }
};

class Bsp_instance_array_element
    : public DB::Element<Bsp_instance_array_element, bsp_class_id('=', 'B', 'I', 'M')> {
public:
    const SERIAL::Serializable* serialize(SERIAL::Serializer* s) const override;
    // Counts beyond the input fail the reader and leave the element empty.
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* d) override;
    size_t get_size() const override;
    void get_references(std::set<DB::Tag>* result) const override;
    std::string get_class_name() const override { return "Bsp_instance_array_element"; }

    // Empties every map and the instances; the jobs go with the last version naming them.
    void clear();
    // The job made for a static region list (one per distinct object geometry), or 0.
    DB::Tag get_object_bsp_job(DB::Tag region_list) const;
    void set_object_bsp_job(DB::Tag region_list, DB::Tag job);
    const std::vector<Bsp_instance>& get_bsp_instances() const { return instances; }
    // Whether the top-level object of that index is placed through an instance of its own.
    bool has_object_instance(std::uint64_t object) const;

    // Brings the instances up to date with the scene of the arguments, making the master-BSP
    // jobs that new geometry needs (in the arguments' image: scene, folding, motion).
    void update(DB::Transaction* transaction, const Master_bsp::Arguments& arguments);
    void create_object_bsp_tree_jobs(DB::Transaction* transaction,
                                     const Master_bsp::Arguments& arguments);
    // One instance per movable group of the top level, over one job that builds its objects
    // in the group's space; a group that moved is placed anew and its job runs again.
    void create_group_bsp_tree_jobs(DB::Transaction* transaction,
                                    const Master_bsp::Arguments& arguments);
    void create_assembly_bsp_tree_jobs(DB::Transaction* transaction,
                                       const Master_bsp::Arguments& arguments);

    std::map<DB::Tag, DB::Tag> assembly_jobs;
    std::map<std::uint32_t, std::pair<DB::Tag, std::uint32_t>> assembly_instances;
    std::map<RAL::Object_id, std::pair<DB::Tag, Group_version>> group_jobs;
    std::set<RAL::Object_id> object_instances;
    std::map<DB::Tag, DB::Tag> object_jobs;
    std::vector<Bsp_instance> instances;
    std::uint64_t job_count = 0;

private:
    // Stores a master-BSP job for reference counting and counts it.
    DB::Tag create_job(DB::Transaction* transaction, const Master_bsp::Arguments& arguments,
                       const char* name, Master_bsp_category category, std::uint64_t assembly,
                       const std::vector<std::uint64_t>& objects, bool shared);
    // Removes instance k, keeping the positions the assembly entries hold.
    void erase_instance(std::size_t k);
};

// How often each geometry (static region list) is placed in the top level of a scene.
class Object_info {
public:
    explicit Object_info(const RAL::Scene& scene);
    std::uint64_t get_instance_count(DB::Tag region_list) const;

private:
    std::map<DB::Tag, std::uint64_t> m_counts;
};

// Owned by the intersection context of a render scene: the instance array it keeps up to date
// and the master-BSP arguments every update makes its jobs from.
class Bsp_instance_manager {
public:
    // Objects of fewer triangles stay in the top-level master BSP unless they move.
    static constexpr std::uint64_t MIN_INSTANCE_TRIANGLES = 50000;

    void set_bsp_args(const Master_bsp::Arguments& arguments) { m_arguments = arguments; }
    Master_bsp::Arguments get_master_bsp_arguments() const { return m_arguments; }
    DB::Tag get_bsp_instance_array() const { return m_array; }
    void set_bsp_instance_array(DB::Tag tag) { m_array = tag; }

    // Stores the element on the first call; edits it afterwards.
    void update(DB::Transaction* transaction);
    // Empties the element (its tag stays), so that the next update starts afresh.
    void clear(DB::Transaction* transaction);

private:
    Master_bsp::Arguments m_arguments;
    DB::Tag m_array;
};

} // namespace BSP
} // namespace QV

#endif
