// Computing a photon map. The map job, stored under a tag and run by its first reader, reads
// the map from a photon-map file or emits it: each light that can emit photons is traced in
// fragments of about 10,000 stored photons on the scheduler's threads, each fragment over its
// own run of Sobol indexes, and the light's photons are then scaled by the number of photons
// it emitted and gathered into the element, light by light, fragment by fragment. The
// renderer supplies what the fragments trace through (its lights, shading contexts,
// intersectors and surfaces) as a photon scene.
//
//   Photon_map_job job;
//   job.set(render_data, DB::Tag(), {}, 0, "", ZR_PHOTON_MAP_GLOBAL, 1);
//   transaction->store(tag, new Photon_map_job(job));   // read as '=GIM'
#ifndef RAYTRACE_PHOTONMAP_TRACER_PHOTON_MAP_JOB_H
#define RAYTRACE_PHOTONMAP_TRACER_PHOTON_MAP_JOB_H

#include "raytrace/photonmap/photon_map_element.h"
#include "raytrace/photonmap/photon_map_read.h"
#include "raytrace/photonmap/tracer/photon_tracer.h"
#include "db/core/fragmented_job.h"
#include "sched/jobs/job.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace QV {
namespace PHOTONMAP {

// What one fragment traces through; it serves one fragment at a time.
class Photon_trace_context {
public:
    virtual ~Photon_trace_context() = default;
    virtual SWRCLIB::Swrclib_context& get_context() = 0;
    virtual PTLIB::Intersector& get_intersector() = 0;
    virtual Photon_surface_source& get_surfaces() = 0;
};

class Photon_context_allocator {
public:
    virtual ~Photon_context_allocator() = default;
    // Called from several fragments at once.
    virtual Photon_trace_context* alloc() = 0;
    virtual void destroy(Photon_trace_context* context) = 0;
};

// A light as the emission sees it: its light-source object (with the emission distribution
// photons leave by), whether it lies at infinity, and its photon counts of both maps.
struct Photon_light {
    const SWRCLIGHT::Light* source = nullptr;
    bool infinite = false;
    std::uint32_t gi_photons_store = 0;
    std::uint32_t gi_photons_emit = 0;
    std::uint32_t c_photons_store = 0;
    std::uint32_t c_photons_emit = 0;
};

// Whether the light can emit photons; the reason it cannot goes to the log when warn is set.
bool is_valid_light(const Photon_light& light, bool warn);
// The light's count to store and limit to emit (0: none) for the map; null pointers are skipped.
void get_photon_params(const Photon_light& light, Photon_map_type type, unsigned* store, unsigned* emit);

const unsigned PHOTONS_PER_FRAGMENT = 10000;

// One fragment's share of a light: what it stores and emits at most, and its run of indexes
// [first_index, end_index).
struct Fragment_plan {
    unsigned store_target = 0;
    unsigned emit_limit = 0;
    std::uint64_t first_index = 0;
    std::uint64_t end_index = 0;
};
Fragment_plan plan_fragment(unsigned store, unsigned emit, std::uint64_t index, std::uint64_t count);
// The fragments of a light that stores `store` photons: one per 10,000.
std::uint64_t fragment_count(unsigned store);

class Photon_emission_frag_job : public DB::Fragmented_job {
public:
    // outputs must hold one vector per fragment; shots receives the photons emitted.
    Photon_emission_frag_job(Photon_context_allocator& contexts, const Photon_light& light, Photon_map_type type,
                             unsigned photons_per_fragment, std::vector<std::vector<Photon_particle>>& outputs,
                             std::uint64_t& shots);
    ~Photon_emission_frag_job() override;
    Photon_emission_frag_job(const Photon_emission_frag_job&) = delete;
    Photon_emission_frag_job& operator=(const Photon_emission_frag_job&) = delete;

    SERIAL::u32 get_class_id() const override { return 0x3D807269u; }
    bool is_local_only() override { return true; }
    void execute_fragment(DB::Transaction* transaction, uint64_t index, uint64_t count) override;
    // The work of one fragment; the photons emitted.
    unsigned emit_photons(Photon_trace_context& context, std::uint64_t index, std::uint64_t count);
    bool gave_up() const { return m_give_up.load(); }

private:
    Photon_context_allocator& m_contexts;
    const Photon_light& m_light;
    Photon_map_type m_type;
    std::vector<std::vector<Photon_particle>>& m_outputs;
    std::uint64_t& m_shots;
    std::mutex m_shots_lock;
    std::atomic<bool> m_give_up{false};
    std::mutex m_pool_lock;
    std::vector<Photon_trace_context*> m_pool;
};

// Appends the outputs' photons to the element in order, each power times scale (negative
// channels clamped to 0), and empties the outputs.
void rescale_and_move_photons(Photon_map_element& element, std::vector<std::vector<Photon_particle>>& outputs,
                              float scale);

// Emits every valid light of the list for the map into the element, in list order; the
// element's photon count.
std::size_t emit_photon_map(DB::Transaction* transaction, Photon_context_allocator& contexts,
                            const std::vector<Photon_light>& lights, Photon_map_type type,
                            Photon_map_element* element);

// The renderer's side of a map job: the lights of its render data and the contexts to trace
// them through. Lights stay owned by the scene.
class Photon_scene {
public:
    virtual ~Photon_scene() = default;
    virtual const std::vector<Photon_light>& get_lights() const = 0;
    virtual Photon_context_allocator& get_contexts() = 0;
};
// Makes the photon scene of a render data; null when it has none.
using Photon_scene_maker = std::unique_ptr<Photon_scene> (*)(DB::Transaction* transaction, DB::Tag render_data);
void set_photon_scene_maker(Photon_scene_maker maker);

class Photon_map_job
    : public SCHED::Job_template<Photon_map_job, SCENE::make_class_id('*', 'P', 'M', 'M')> {
public:
    Photon_map_job();

    void set(DB::Tag render_data, DB::Tag second, DB::Typed_tag<Photon_particles_element> previous,
             unsigned long long previous_shots, const std::string& file_name, ZR_Photon_map_type type,
             std::uint32_t file_mode);

    unsigned int pre_exec(DB::Tag*, unsigned int) override { return 0; }
    // A new map element, built; without photons when neither the file nor the emission gave any.
    DB::Element_base* execute(DB::Transaction* transaction) const override;

    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;

    DB::Tag get_render_data() const { return m_render_data; }
    DB::Tag get_second() const { return m_second; }
    DB::Typed_tag<Photon_particles_element> get_previous() const { return m_previous; }
    unsigned long long get_previous_shots() const { return m_previous_shots; }
    const std::string& get_file_name() const { return m_file_name; }
    ZR_Photon_map_type get_map_type() const { return m_type; }
    std::uint32_t get_file_mode() const { return m_file_mode; }

private:
    DB::Tag m_render_data;
    DB::Tag m_second;
    DB::Typed_tag<Photon_particles_element> m_previous;
    unsigned long long m_previous_shots = 0;
    std::string m_file_name;
    ZR_Photon_map_type m_type = ZR_PHOTON_MAP_GLOBAL;
    std::uint32_t m_file_mode = 0;
};

// Registers '=GIM', '=GIP' and '*PMM' with a deserialisation manager, so that maps and jobs
// that cross the wire are made again on arrival.
void register_photon_classes(SERIAL::Deserialization_manager* manager);

} // namespace PHOTONMAP
} // namespace QV

#endif
