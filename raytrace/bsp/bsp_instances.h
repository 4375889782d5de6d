// The instance array '=BIM': the instances placed through the master BVH and the maps from
// geometry, movable group and sub-assembly to the master-BSP jobs made for them. Its
// references keep every such job in the database.
#ifndef RAYTRACE_BSP_BSP_INSTANCES_H
#define RAYTRACE_BSP_BSP_INSTANCES_H

#include "db/core/element.h"
#include "raytrace/bsp/tri_bsp_job.h"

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

    std::map<DB::Tag, DB::Tag> assembly_jobs;
    std::map<std::uint32_t, std::pair<DB::Tag, std::uint32_t>> assembly_instances;
    std::map<RAL::Object_id, std::pair<DB::Tag, Group_version>> group_jobs;
    std::set<RAL::Object_id> object_instances;
    std::map<DB::Tag, DB::Tag> object_jobs;
    std::vector<Bsp_instance> instances;
    std::uint64_t job_count = 0;
};

} // namespace BSP
} // namespace QV

#endif
