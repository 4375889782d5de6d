// The database side of image-based lighting. The software renderer's map manager stores an
// IBL map job ('=IBM') with the tag of the baked environment texture; reading the job's tag
// runs it and yields the map element ('*IBM'): the light-region map, a partition of light
// regions per direction bin plus a global one, each with its kd-tree over the unit square,
// and the Lambertian and glossy tables the GPU path uploads.
//
// The element's stream carries the map itself with the options it was built with, and the
// partitions are computed again from them whenever an element arrives or is copied, so that
// a swapped-out map comes back whole.
#ifndef RAYTRACE_IBL_IBL_MAP_ELEMENT_H
#define RAYTRACE_IBL_IBL_MAP_ELEMENT_H

#include "raytrace/ibl/ibl_map.h"
#include "scene/element/scene.h"
#include "sched/jobs/job.h"

#include <array>
#include <memory>
#include <vector>

namespace QV {
namespace SERIAL {
class Deserialization_manager;
}
namespace IBL {

class IBL_map_element : public SCENE::Scene_element<IBL_map_element, SCENE::make_class_id('*', 'I', 'B', 'M')> {
public:
    using Partitions = std::array<std::vector<IBL_partition_node>, PARTITION_COUNT>;
    using Local_trees = std::array<std::vector<IBL_local_kd_node>, PARTITION_COUNT>;

    struct Impl {
        DB::Tag texture;
        IBL_options options;
        IBL_map_data map;
        Index_ranges ranges;
        std::vector<IBL_kd_node> kd;
        Partitions partitions;
        Local_trees trees;
        Impl();
    };

    IBL_map_element();
    // Texture, options, map, ranges and kd nodes; the partitions are computed again.
    IBL_map_element(const IBL_map_element& other);
    IBL_map_element& operator=(const IBL_map_element&) = delete;
    ~IBL_map_element() override;

    DB::Tag get_texture() const { return m_impl->texture; }
    void set_texture(DB::Tag tag) { m_impl->texture = tag; }
    const IBL_options& get_options() const { return m_impl->options; }
    void set_options(const IBL_options& options) { m_impl->options = options; }
    IBL_map_data& get_map() { return m_impl->map; }
    const IBL_map_data& get_map() const { return m_impl->map; }
    Index_ranges& get_index_ranges() { return m_impl->ranges; }
    const Index_ranges& get_index_ranges() const { return m_impl->ranges; }
    std::vector<IBL_kd_node>& get_kd_tree() { return m_impl->kd; }
    const std::vector<IBL_kd_node>& get_kd_tree() const { return m_impl->kd; }
    const Partitions& get_ibl_partitions() const { return m_impl->partitions; }
    const Local_trees& get_ibl_kd_trees() const { return m_impl->trees; }
    const std::vector<IBL_partition_node>& get_ibl_partition() const { return m_impl->partitions[GLOBAL_PARTITION]; }
    const std::vector<IBL_local_kd_node>& get_ibl_kd_tree() const { return m_impl->trees[GLOBAL_PARTITION]; }
    const std::vector<IBL_partition_node>& get_ibl_partition(const Vector3f& d) const
    {
        return m_impl->partitions[bin_of(d)];
    }
    const std::vector<IBL_local_kd_node>& get_ibl_kd_tree(const Vector3f& d) const
    {
        return m_impl->trees[bin_of(d)];
    }

    // The 257 partitions and their kd-trees from the map, the kd nodes and the options.
    void compute_partitions();

    // 768 floats: diffuse irradiance per normal bin and channel.
    void get_lambertian_table(std::vector<float>& out, const IBL_options& options) const;
    // 196,608 floats: entry ((view * 256 + normal) * 3 + channel) for a Phong exponent.
    void get_glossy_table(std::vector<float>& out, float exponent, const IBL_options& options) const;

    std::string get_class_name() const override { return "IBL_map_element"; }
    size_t get_size() const override;
    void get_scene_element_references(std::set<DB::Tag>* result) const override;
    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;

private:
    std::unique_ptr<Impl> m_impl;
};

class IBL_map_job : public SCHED::Job_template<IBL_map_job, SCENE::make_class_id('=', 'I', 'B', 'M')> {
public:
    IBL_map_job();

    void set(DB::Tag texture, const IBL_options& options);
    DB::Tag get_texture() const { return m_texture; }
    const IBL_options& get_options() const { return m_options; }

    unsigned int pre_exec(DB::Tag* tags, unsigned int max) override;
    DB::Element_base* execute(DB::Transaction* transaction) const override;
    // The element the job makes, owned by the caller.
    IBL_map_element* build(DB::Transaction* transaction) const;

    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;

private:
    DB::Tag m_texture;
    IBL_options m_options;
};

// Registers '*IBM' and '=IBM' with a deserialisation manager.
void register_classes(SERIAL::Deserialization_manager* manager);

// The regions a table reads: the global partition's directions and values.
void lambertian_table(const std::vector<IBL_partition_node>& regions, float diffuse, std::vector<float>& out);
void glossy_table(const std::vector<IBL_partition_node>& regions, float exponent, float glossy,
                  std::vector<float>& out);

} // namespace IBL
} // namespace QV

#endif
