// The scene's environment as a latitude-longitude image, for image-based lighting of an
// environment that is a shader: the job samples the environment over all directions into a
// colour image R x R/2 (R the scene's IBL texture resolution held to 2..8192), in parallel
// fragments of 4096 pixels that reuse their render contexts.
//
//   auto* job = new Env_baking_job(render_data_tag);
//   job->set_islocal(true);
//   job->set_isshared(true);
//   DB::Tag environment = transaction->store_for_reference_counting(job);
#ifndef RAYTRACE_SWRC_SWRC_ENV_BAKING_H
#define RAYTRACE_SWRC_SWRC_ENV_BAKING_H

#include "db/core/fragmented_job.h"
#include "db/core/types.h"
#include "scene/element/scene.h"
#include "sched/jobs/job.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace QV {
namespace IMAGE {
class Tile;
}
namespace SERIAL {
class Deserialization_manager;
}
namespace SWRC {

class Swrc_context;

const std::uint32_t ENV_BAKING_PIXELS_PER_FRAGMENT = 4096;

// The resolution a bake uses for the scene's IBL texture resolution.
std::uint32_t env_baking_resolution(std::int64_t resolution);

// The direction pixel (x, y) of a bake of resolution R sees: row 0 looks along -y, the last
// row along +y.
void env_baking_direction(std::uint32_t x, std::uint32_t y, std::uint32_t resolution, float direction[3]);

class Env_baking_job : public SCHED::Job_template<Env_baking_job, SCENE::make_class_id('=', 'T', 'F', 'E')> {
public:
    explicit Env_baking_job(DB::Tag render_data = DB::Tag()) : m_render_data(render_data) {}

    unsigned int pre_exec(DB::Tag*, unsigned int) override { return 0; }
    // The image element; an empty one without render data or scene.
    DB::Element_base* execute(DB::Transaction* transaction) const override;

    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;

    DB::Tag get_render_data() const { return m_render_data; }

private:
    DB::Tag m_render_data;
};

// The fragments of one bake; local only, never streamed.
class Env_baking_frag_job : public DB::Fragmented_job {
public:
    Env_baking_frag_job(DB::Transaction* transaction, DB::Tag render_data, IMAGE::Tile* tile,
                        std::uint32_t resolution, std::uint32_t pixels_per_fragment);
    ~Env_baking_frag_job() override;
    Env_baking_frag_job(const Env_baking_frag_job&) = delete;
    Env_baking_frag_job& operator=(const Env_baking_frag_job&) = delete;

    void execute_fragment(DB::Transaction* transaction, std::uint64_t index, std::uint64_t count) override;

    std::uint64_t fragment_count() const;

private:
    struct Context;
    std::unique_ptr<Context> take(DB::Transaction* transaction);
    void give_back(std::unique_ptr<Context> context);

    DB::Tag m_render_data;
    IMAGE::Tile* m_tile;
    std::uint32_t m_resolution;
    std::uint32_t m_pixels_per_fragment;
    std::mutex m_lock;
    std::vector<std::unique_ptr<Context>> m_idle;
};

void register_env_baking_classes(SERIAL::Deserialization_manager* manager);

} // namespace SWRC
} // namespace QV

#endif
