// The GPU renderer's data of one render scene data ("=RDH"): the scene versions it was last
// brought up to date with, the per-vertex baking jobs of every (object leaf, region) pair, and
// the software renderer's lighting maps it draws with.
//
//   Render_data_hwrc* data = new Render_data_hwrc;
//   data->m_ao_jobs.set(Region_id(leaf, 2), job);
//   tx->store_for_reference_counting(data, nullptr, DB::Tag(), 0, 255);
#ifndef HWRENDER_GPURENDER_HW_RENDER_DATA_H
#define HWRENDER_GPURENDER_HW_RENDER_DATA_H

#include "db/core/element.h"
#include "db/core/types.h"
#include "scene/traverse/traverse_leaf.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <tuple>

namespace QV {
namespace SERIAL {
class Deserialization_manager;
class Deserializer;
class Serializer;
} // namespace SERIAL
namespace HWLIB {

// A region of an object leaf, ordered by sub-assembly word, leaf word and region index.
struct Region_id {
    TRAVERSE::Leaf_id object;
    std::uint32_t region = 0;

    Region_id() = default;
    Region_id(const TRAVERSE::Leaf_id& o, std::uint32_t r) : object(o), region(r) {}
    bool operator<(const Region_id& o) const
    {
        return std::tie(object.m_assembly, object.m_index, region) <
               std::tie(o.object.m_assembly, o.object.m_index, o.region);
    }
    bool operator==(const Region_id& o) const
    {
        return object.m_assembly == o.object.m_assembly && object.m_index == o.object.m_index && region == o.region;
    }
};

// The tag of the baking job of each region.
class Aov_tags {
public:
    typedef std::map<Region_id, DB::Tag> Map;

    // 0 when the region has no job.
    DB::Tag get(const Region_id& id) const;
    void set(const Region_id& id, DB::Tag tag) { m_tags[id] = tag; }
    bool empty() const { return m_tags.empty(); }
    // Drops the entries of regions outside `live`, whose jobs then go with their last
    // reference; the number dropped.
    std::size_t keep_only(const std::set<Region_id>& live);
    const Map& get_all() const { return m_tags; }
    void get_references(std::set<DB::Tag>* result) const;

    void serialize(SERIAL::Serializer* serializer) const;
    // A key read twice keeps the later tag; a stream that fails keeps the entries read before.
    void deserialize(SERIAL::Deserializer* deserializer);

    bool operator==(const Aov_tags& o) const { return m_tags == o.m_tags; }

private:
    Map m_tags;
};

// A host id and a counter, as the traversed scene's version kinds hold them.
struct Version_pair {
    std::uint32_t host = 0xFFFFFFFFu;
    std::uint32_t counter = 0xFFFFFFFFu;
    bool operator==(const Version_pair& o) const { return host == o.host && counter == o.counter; }
};

const unsigned int RENDER_DATA_HWRC_CLASS_ID = 0x3D524448u; // "=RDH"

class Render_data_hwrc : public DB::Element<Render_data_hwrc, RENDER_DATA_HWRC_CLASS_ID> {
public:
    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    // The particle map tag is not in the stream: it is 0 after a read.
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    // Both job sets and a particle map; the map tags belong to the software renderer.
    void get_references(std::set<DB::Tag>* result) const override;
    std::string get_class_name() const override { return "Render_data_hwrc"; }
    size_t get_size() const override { return 144; }

    // All bits set in a new element, so that the first update always runs.
    Version_pair m_topology;
    Version_pair m_assembly_transform;
    Version_pair m_object_transform;
    Aov_tags m_ao_jobs;
    Aov_tags m_fg_jobs;
    DB::Tag m_occlusion_map;
    DB::Tag m_fg_map;
    DB::Tag m_fg_particle_map;
    DB::Tag m_ibl_part_map;
};

void register_render_data_hwrc(SERIAL::Deserialization_manager* manager);

} // namespace HWLIB
} // namespace QV

#endif
