// Progressive rendering: each call adds one step of samples to an image that lives in the
// progressive context from call to call, and shows the current estimate in the first canvas.
// The first steps trace one pixel of every block (coarse previews), then every pixel gets
// full passes, and then only the pixels whose estimated error is still above the threshold,
// until no tile needs samples any more.
#ifndef RAYTRACE_SWRC_SWRC_PROGRESSIVE_H
#define RAYTRACE_SWRC_SWRC_PROGRESSIVE_H

#include "db/core/access.h"
#include "db/core/fragmented_job.h"
#include "raytrace/swrc/swrc_frame.h"
#include "raytrace/swrc/swrc_progressive_context.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace QV {
namespace SAMP {
inline namespace QMC {
class Halton_mapper;
}
}
namespace SWRC {

class Render_context_cache;

// The edge of a progressive tile for a tile size: the square root rounded up, then up to a
// multiple of the block size, and at most 256 (sample offsets travel in a byte).
std::int32_t progressive_tile_edge(std::int32_t tile_size, std::uint32_t block);

class Swrc_progressive_job : public DB::Fragmented_job {
public:
    static const SERIAL::u32 CLASS_ID = SCENE::make_class_id('s', 'p', 'r', 'j');

    // Builds the step over canvas 0 of the target and initialises it. The trace contexts come
    // from and go back to the shared cache of the render context's id in the module's pool,
    // so that the steps of one image rebind them instead of building them again; an id the
    // pool does not know (0 among them) keeps them to the job.
    Swrc_progressive_job(DB::Transaction* transaction, std::uint64_t render_context_id,
                         Progressive_context* context, DB::Tag render_data,
                         RENDER::IRender_target* target, std::int32_t tile_edge);
    // An empty job that a stream fills, on a host that traces for another.
    Swrc_progressive_job();
    ~Swrc_progressive_job() override;
    static SERIAL::Serializable* factory() { return new Swrc_progressive_job; }

    SERIAL::u32 get_class_id() const override { return CLASS_ID; }
    bool is_local_only() override { return false; }
    // The step's sample set travels with the job; a set that could not be compressed fails
    // the job rather than going out incomplete.
    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    // A stream whose fields do not hold together, or whose samples leave the frame, fails the
    // reader and leaves a job whose fragments do nothing.
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    void execute_fragment(DB::Transaction* transaction, std::uint64_t index,
                          std::uint64_t count) override;
    // Traces a fragment here and writes one colour per sample: three bytes for 8-bit
    // canvases, else a shared-exponent word.
    void execute_fragment_remote(SERIAL::Serializer* serializer, DB::Transaction* transaction,
                                 std::uint64_t index, std::uint64_t count) override;
    // Adds a peer's colours; a result that does not hold the fragment's samples is logged and
    // adds nothing.
    void receive_remote_result(SERIAL::Deserializer* deserializer, DB::Transaction* transaction,
                               std::uint64_t index, std::uint64_t count) override;
    void cancel() override { m_cancelled = true; }

    // Plans the step; false when nothing is left to refine. fragment_count() then says how
    // many fragments trace it.
    bool plan(DB::Transaction* transaction);
    std::uint64_t fragment_count() const;
    const Progressive_sample_set& get_sample_set() const { return m_set; }

    bool is_initialized() const { return m_initialized; }
    std::uint64_t get_render_context_id() const { return m_render_context_id; }
    // The shared cache the contexts go back to; null when they stay with the job.
    Render_context_cache* get_context_cache() const { return m_cache; }
    const Pixel_box& get_window() const { return m_window; }
    const Framebuffer_outputs& get_outputs() const { return m_outputs; }
    std::uint64_t get_ray_count(std::uint32_t type) const { return m_ray_counts[type & 255u]; }
    std::uint64_t get_tile_count() const { return std::uint64_t(m_tiles_x) * std::uint64_t(m_tiles_y); }
    Pixel_box compute_tile_bbox(std::uint64_t index) const;

    // Plans and traces one step; false when nothing was left to refine.
    bool execute(DB::Transaction* transaction);
    // Turns the sums into the result image and writes the window into canvas 0.
    void show(DB::Transaction* transaction, RENDER::IRender_target* target);

    // The colour of sample n of pixel (x, y).
    void trace(Trace_context& context, std::uint32_t x, std::uint32_t y, std::uint32_t n, float out[4]);

private:
    void init(DB::Transaction* transaction, RENDER::IRender_target* target);
    // The peer's set-up from the stream's fields and the database.
    void init_remote(DB::Transaction* transaction);
    void init_frame(DB::Transaction* transaction);
    // The pixels and sample numbers of fragment index, in tracing order.
    template <typename Visit>
    void for_each_sample(std::uint64_t index, Visit visit) const;
    std::unique_ptr<Trace_context> take_context(DB::Transaction* transaction);
    void give_back(std::unique_ptr<Trace_context> context);
    bool byte_colours() const;

    // The shared cache of the id's trace contexts in this host's pool, else null.
    void find_context_cache();

    std::uint64_t m_render_context_id = 0;
    Render_context_cache* m_cache = nullptr;
    Progressive_context* m_context = nullptr;
    DB::Tag m_render_data_tag;
    std::unique_ptr<DB::Access<Render_data_swrc>> m_render_data;
    Frame_params m_frame_params;
    Framebuffer_outputs m_outputs;
    std::int32_t m_frame_width = 0, m_frame_height = 0;
    Pixel_box m_window;
    std::int32_t m_tile_edge = 16;
    std::int32_t m_tiles_x = 0, m_tiles_y = 0;
    std::shared_ptr<const SAMP::QMC::Halton_mapper> m_mapper;
    Progressive_sample_set m_set;
    bool m_initialized = false;
    bool m_refused = false;
    std::mutex m_init_lock;
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_warned_no_shader{false};
    std::mutex m_pool_lock;
    std::vector<std::unique_ptr<Trace_context>> m_pool;
    std::mutex m_counters_lock;
    std::uint64_t m_ray_counts[256];
};

// One progressive step into canvas 0 of the target: 1 when the image has converged (the
// estimate is still shown), 0 after a step that added samples or was cancelled, -1 with an
// error logged when the transaction is closed, the first canvas names no colour output or
// the camera window misses the frame.
std::int32_t render_progressive(DB::Transaction* transaction, std::uint64_t render_context_id,
                                Progressive_context* context, DB::Tag render_data,
                                RENDER::IRender_target* target);

} // namespace SWRC
} // namespace QV

#endif
