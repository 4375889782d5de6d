// Building an irradiance-cache map by tracing. The map job runs passes of numbered samples
// until a pass adds hardly any point or the sample budget is spent; each pass sorts its
// samples spatially and traces them in fragments through trace contexts of the renderer,
// whose shading inserts a point wherever the map built so far cannot answer. Then the base
// map and every pass are joined into one map, each point's value is filtered against its
// neighbours, and the map is written to its file when the passes added points.
//
//   IC_map_job job;
//   job.set(&factory, scene, MAP_FINAL_GATHER, 0, 8.0f, 0.1f, 0, 3, 0, {}, {}, "scene.fgm", 0);
//   transaction->store(tag, new IC_map_job(job));   // read as '=FGM'
#ifndef RAYTRACE_IRRADCACHE_IC_MAP_JOB_H
#define RAYTRACE_IRRADCACHE_IC_MAP_JOB_H

#include "raytrace/irradcache/ic_map_element.h"
#include "raytrace/irradcache/ic_trace_context.h"
#include "db/core/fragmented_job.h"
#include "sched/jobs/job.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace QV {
namespace ICMAP {

class IC_map;

// Traces one pass's samples in fragments and collects the points the tracing adds.
class IC_particles_frag_job : public DB::Fragmented_job {
public:
    static const SERIAL::u32 CLASS_ID = SCENE::make_class_id('*', 'F', 'G', 'P');

    struct Fragment_output {
        std::vector<IC_particle> points;
        std::vector<float> values;
        std::vector<unsigned char> data;
    };

    IC_particles_frag_job();
    ~IC_particles_frag_job() override;
    IC_particles_frag_job(const IC_particles_frag_job&) = delete;
    IC_particles_frag_job& operator=(const IC_particles_frag_job&) = delete;

    static SERIAL::Serializable* factory() { return new IC_particles_frag_job; }

    // Keeps a copy of the factory.
    void set(const IC_context_factory* factory, DB::Tag scene, DB::Tag samples, unsigned map_kind,
             float sample_spacing, float accuracy, int axis, unsigned value_dimension, unsigned data_dimension,
             DB::Typed_tag<IC_map_element> sampling_map, unsigned sample_count, unsigned fragment_size);

    SERIAL::u32 get_class_id() const override { return CLASS_ID; }
    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    bool is_local_only() override { return false; }

    void pre_execute(DB::Transaction* transaction, unsigned fragments);
    void execute_fragment(DB::Transaction* transaction, uint64_t index, uint64_t count) override;
    void cancel() override { m_cancelled.store(true); }
    // The fragment's points as an '=FGP' object; its reception fills the fragment's slot as a
    // local run would.
    void execute_fragment_remote(SERIAL::Serializer* serializer, DB::Transaction* transaction, uint64_t index,
                                 uint64_t count) override;
    void receive_remote_result(SERIAL::Deserializer* deserializer, DB::Transaction* transaction, uint64_t index,
                               uint64_t count) override;
    // Every fragment's points in fragment order, owned by the caller; null when there are none.
    IC_particles_element* post_execute() const;

    // Traces positions first ... first + n - 1 of the pass's sample order into the vectors.
    void execute(DB::Transaction* transaction, std::size_t first, std::size_t n, std::vector<IC_particle>& points,
                 std::vector<float>& values, std::vector<unsigned char>& data);

    const std::vector<Fragment_output>& get_outputs() const { return m_outputs; }
    const IC_context_factory* get_factory() const { return m_factory.get(); }
    DB::Tag get_scene() const { return m_scene; }
    DB::Tag get_samples() const { return m_samples; }
    unsigned get_map_kind() const { return m_map_kind; }
    int get_axis() const { return m_axis; }
    unsigned get_sample_count() const { return m_sample_count; }
    unsigned get_fragment_size() const { return m_fragment_size; }
    float get_accuracy() const { return m_accuracy; }

private:
    // The positions of fragment i; false when it has none.
    bool fragment_range(uint64_t index, std::size_t* first, std::size_t* n) const;

    std::unique_ptr<IC_context_factory> m_factory;
    DB::Tag m_scene;
    DB::Tag m_samples;
    unsigned m_map_kind = 0;
    float m_sample_spacing = 0.0f;
    float m_accuracy = 0.0f;
    int m_axis = -1;
    unsigned m_value_dimension = 0;
    unsigned m_data_dimension = 0;
    DB::Typed_tag<IC_map_element> m_sampling_map;
    unsigned m_sample_count = 0;
    unsigned m_fragment_size = 0;

    std::atomic<bool> m_cancelled{false};
    std::mutex m_pool_lock;
    std::deque<IC_map*> m_pool;
    std::vector<Fragment_output> m_outputs;
};

class IC_map_job : public SCHED::Job_template<IC_map_job, SCENE::make_class_id('*', 'F', 'G', 'M')> {
public:
    IC_map_job();
    IC_map_job(const IC_map_job& other);
    IC_map_job& operator=(const IC_map_job&) = delete;
    ~IC_map_job() override;

    // Keeps a copy of the factory; the caller keeps its own.
    void set(const IC_context_factory* factory, DB::Tag scene, unsigned map_kind, IC_options::IC_type reuse_mode,
             float sample_spacing, float accuracy, unsigned sample_budget, unsigned value_dimension,
             unsigned data_dimension, DB::Typed_tag<IC_particles_element> seed, DB::Typed_tag<IC_map_element> base,
             const std::string& file_name, std::int32_t file_mode);

    unsigned int pre_exec(DB::Tag*, unsigned int) override { return 0; }
    // The new map element, owned by the caller; an empty one when the job's settings or the
    // scene leave nothing to sample (with an error in the log).
    DB::Element_base* execute(DB::Transaction* transaction) const override;
    // The map of the file, or null.
    IC_map_element* load_map() const;
    void save_map(const IC_map_element* element) const;

    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;

    const IC_context_factory* get_factory() const { return m_factory.get(); }
    DB::Tag get_scene() const { return m_scene; }
    unsigned get_map_kind() const { return m_map_kind; }
    IC_options::IC_type get_reuse_mode() const { return m_reuse_mode; }
    float get_sample_spacing() const { return m_sample_spacing; }
    float get_accuracy() const { return m_accuracy; }
    unsigned get_sample_budget() const { return m_sample_budget; }
    unsigned get_value_dimension() const { return m_value_dimension; }
    unsigned get_data_dimension() const { return m_data_dimension; }
    DB::Typed_tag<IC_particles_element> get_seed() const { return m_seed; }
    DB::Typed_tag<IC_map_element> get_base() const { return m_base; }
    const std::string& get_file_name() const { return m_file_name; }
    std::int32_t get_file_mode() const { return m_file_mode; }
    float get_convergence_threshold() const { return m_convergence; }

private:
    const char* kind_name() const;
    // The map file's path inside the map folder; empty when there is no file or its name may
    // not be used.
    std::string file_path() const;

    std::unique_ptr<IC_context_factory> m_factory;
    DB::Tag m_scene;
    unsigned m_map_kind = 0;
    IC_options::IC_type m_reuse_mode = 0;
    float m_sample_spacing = 0.0f;
    float m_accuracy = 0.0f;
    unsigned m_sample_budget = 0;
    unsigned m_value_dimension = 0;
    unsigned m_data_dimension = 0;
    DB::Typed_tag<IC_particles_element> m_seed;
    DB::Typed_tag<IC_map_element> m_base;
    std::string m_file_name;
    std::int32_t m_file_mode = 0;
    float m_convergence = 0.01f;
};

// The folder map files are read from and written to ("" for the working folder). Map names
// come from scenes and peers: only relative names without ".." are taken, inside it.
void set_map_folder(const std::string& folder);
std::string get_map_folder();
// The path of a map name inside the folder; false (with an error naming it) for an absolute
// name, one with a ".." component, or an empty one.
bool map_file_path(const std::string& folder, const std::string& name, std::string* path);

} // namespace ICMAP
} // namespace QV

#endif
