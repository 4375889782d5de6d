// The light-region map of image-based lighting: the environment particles clustered in a
// two-dimensional particle map over the unit square, a split record per inner cluster that
// makes the cluster tree a kd-tree, light regions (cuts through the cluster tree) computed by
// best-first refinement towards a shading direction, and per partition a kd-tree over the
// unit square whose leaves are its regions.
//
//   IBL::IBL_context_base context;
//   context.init(transaction, texture, map, kd, ranges, options);
//   const auto& regions = context.compute_partition(sample_context, direction);
#ifndef RAYTRACE_IBL_IBL_MAP_H
#define RAYTRACE_IBL_IBL_MAP_H

#include "db/core/types.h"
#include "opengl/samp/samp_halton.h"
#include "raytrace/ibl/envpmap.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace QV {
namespace SERIAL {
class Serializer;
class Deserializer;
} // namespace SERIAL
namespace IBL {

class IBL_map_element;
using Vector3f = qv::math::Vector<float, 3>;
using Env_functor = ENVPMAP::Envpmap_particle_functor;
using Buffered_functor = PMAP::Buffered_particle_functor<Env_functor>;
using IBL_map_data = PMAP::Particle_map_data<Buffered_functor>;
using Cell = BVH::Box<2>;
using Index_ranges = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

struct IBL_options {
    float diffuse = 1.0f;
    float glossy = 1.0f;
    float specular = 1.0f;
    float max_error = 0.02f;
    std::int32_t samples = 256;
    bool jitter = true;
    float desaturation = 0.0f;
    float gamma = 1.0f;
    bool irradiance_legacy = false;

    void serialize(SERIAL::Serializer* serializer) const;
    void deserialize(SERIAL::Deserializer* deserializer);
};

// Direction bins: 16 polar rows (on the poles and every 12 degrees between) by 16 azimuth
// columns of 22.5 degrees, bin = row * 16 + column.
constexpr int BIN_COUNT = 256;
constexpr int GLOBAL_PARTITION = 256;
constexpr int PARTITION_COUNT = 257;
int bin_of(const Vector3f& direction);
const Vector3f& bin_direction(int bin);

struct IBL_kd_node {
    float split = 0.0f;
    std::uint16_t axis = 0;
    std::uint16_t first_is_lower = 0;
};

struct IBL_partition_node {
    PMAP::Particle_map_iterator_id id;
    float priority = 0.0f;
    float value[3] = {0.0f, 0.0f, 0.0f};
    Vector3f direction;
    Cell cell = BVH::empty_box<2>();
};

struct IBL_local_kd_node {
    static constexpr std::uint32_t LEAF = 0x80000000u;
    static constexpr std::uint32_t NO_PARENT = 0xFFFFFFFFu;
    // The leaf of a hole in a cut that is not complete.
    static constexpr std::uint32_t NO_REGION = 0x7FFFFFFFu;
    float split = 0.0f;
    std::uint16_t axis = 0;
    std::uint16_t first_is_lower = 0;
    std::uint32_t child = 0;
    std::uint32_t parent = NO_PARENT;
};

// Region id to its position in the partition; for equal ids the later region wins.
using Region_index = std::map<PMAP::Particle_map_iterator_id, std::uint32_t>;
Region_index index_of(const std::vector<IBL_partition_node>& partition);

// The cells of a split's two children: the first child's cell loses the split's upper or
// lower part as the record says, the second child's the other.
void split_cell(const Cell& cell, float split, int axis, bool first_is_lower, Cell* first, Cell* second);

// Split records for every inner cluster under root; kd must hold one entry per cluster.
void make_kd_tree(const IBL_map_data& map, std::uint32_t root, const Cell& root_cell, std::vector<IBL_kd_node>& kd);

// The kd-tree over the unit square whose leaves are the partition's regions; sets each
// region's cell. False (with a tree that names no region where the cut has a hole) when the
// partition is not a complete cut of the cluster tree.
bool build_local_kd_tree(const IBL_map_data& map, const std::vector<IBL_kd_node>& kd, const Region_index& index,
                         std::vector<IBL_partition_node>& partition, std::vector<IBL_local_kd_node>& out);

// The region holding (u, v), or -1 when the tree names none there. A point on a split goes
// to the upper side.
std::int64_t locate(const std::vector<IBL_local_kd_node>& tree, float u, float v);

// Warns when a particle lies outside its leaf's box or a representative value is out of
// place; changes nothing.
void check_consistency(const IBL_map_data& map, const Buffered_functor& functor);

// The default sampler of the running sampling module, or the process-wide one.
const SAMP::Sampler* ibl_sampler();

class IBL_context_base {
public:
    // The most regions a partition is refined to, whatever the sample count asks: 257
    // partitions of this many regions already take some 240 megabytes.
    static constexpr std::int64_t MAX_REGIONS = 16384;

    IBL_context_base();
    virtual ~IBL_context_base();
    IBL_context_base(const IBL_context_base&) = delete;
    IBL_context_base& operator=(const IBL_context_base&) = delete;

    void init(DB::Transaction* transaction, DB::Tag texture, const IBL_map_data& map,
              const std::vector<IBL_kd_node>& kd, const Index_ranges& ranges, const IBL_options& options);
    // The same over an element's texture, map, kd nodes and ranges, with the transaction
    // given before (none for a fresh context). The element must outlive the context's use.
    void init(const IBL_map_element* element, const IBL_options& options);

    // The regions for a direction ((0, 0, 0): no direction), valid until the next call.
    const std::vector<IBL_partition_node>& compute_partition(const SAMP::Sample_context& context,
                                                             const Vector3f& direction);

    const std::vector<IBL_partition_node>& get_partition() const { return m_partition; }
    const std::vector<IBL_kd_node>* get_kd_nodes() const { return m_kd; }
    const Index_ranges* get_index_ranges() const { return m_ranges; }
    Buffered_functor& get_functor() { return *m_buffered; }

protected:
    void build_partition();
    void process_node();
    // The largest clamped cosine between the direction and up to 16 sample directions in
    // the cluster's box.
    float upper_g(std::uint32_t cluster) const;
    IBL_partition_node region_of(std::uint32_t cluster, float priority) const;

    DB::Transaction* m_transaction = nullptr;
    std::unique_ptr<Env_functor> m_functor;
    std::unique_ptr<Buffered_functor> m_buffered;
    const IBL_map_data* m_map = nullptr;
    std::vector<IBL_partition_node> m_heap;
    std::vector<IBL_partition_node> m_partition;
    const std::vector<IBL_kd_node>* m_kd = nullptr;
    const Index_ranges* m_ranges = nullptr;
    float m_max_error = 0.02f;
    std::int32_t m_samples = 256;
    bool m_jitter = true;
    float m_diffuse = 1.0f;
    float m_glossy = 1.0f;
    float m_specular = 1.0f;
    Vector3f m_direction;
    bool m_directional = false;
    float m_quality = 1.0f;
    std::int64_t m_target = 0;
    float m_error = 0.0f;
    const SAMP::Sample_context* m_context = nullptr;
};

} // namespace IBL
} // namespace QV

#endif
