// A frame of the software ray tracer: render_frame builds the tile job 'sfrj' over the render
// target's outputs, runs one fragment per tile and copies the finished pixels into the
// canvases. Each fragment borrows a tile context from the job's pool: the trace context (the
// scene intersector and the render context of one thread) with the tile's place in the frame.
#ifndef RAYTRACE_SWRC_SWRC_FRAME_H
#define RAYTRACE_SWRC_SWRC_FRAME_H

#include "db/core/access.h"
#include "db/core/fragmented_job.h"
#include "db/core/types.h"
#include "raytrace/swrc/swrc_context.h"
#include "raytrace/swrc/swrc_frame_params.h"
#include "raytrace/swrc/swrc_framebuffer_outputs.h"
#include "raytrace/swrclib/swrclib_intersection_context.h"
#include "scene/element/scene.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace QV {
namespace RENDER {
class IRender_target;
class IProgress_callback;
class ITonemap_callback;
}
namespace SWRC {

class Render_data_swrc;

// An integer pixel box, maxima exclusive.
struct Pixel_box {
    std::int32_t min_x = 2147483647, min_y = 2147483647;
    std::int32_t max_x = -2147483647 - 1, max_y = -2147483647 - 1;

    bool empty() const { return min_x > max_x || min_y > max_y; }
    // The larger minima and the smaller maxima; the empty box when nothing is shared.
    Pixel_box intersect(const Pixel_box& other) const;
    std::int64_t width() const { return std::int64_t(max_x) - min_x; }
    std::int64_t height() const { return std::int64_t(max_y) - min_y; }
};

Pixel_box make_box(std::int32_t min_x, std::int32_t min_y, std::int32_t max_x, std::int32_t max_y);

// What one thread traces with: the scene intersector of the render data's scene and the
// render context over it. Never copied or moved: the render context points at the intersector.
class Trace_context {
public:
    Trace_context(DB::Transaction* transaction, const Render_data_swrc& render_data,
                  const Frame_params* params);
    virtual ~Trace_context();
    Trace_context(const Trace_context&) = delete;
    Trace_context& operator=(const Trace_context&) = delete;

    // Rebinds to another transaction, render data or parameters.
    void set(DB::Transaction* transaction, const Render_data_swrc& render_data,
             const Frame_params* params);

    DB::Transaction* get_transaction() const { return m_transaction; }
    Swrc_context& get_context() { return *m_context; }

private:
    void init();

    DB::Transaction* m_transaction = nullptr;
    const Frame_params* m_params = nullptr;
    std::unique_ptr<SWRCLIB::Scene_intersector> m_intersector;
    std::unique_ptr<Swrc_context> m_context;
};

// A trace context with the tile it works on.
class Tile_context : public Trace_context {
public:
    using Trace_context::Trace_context;
    std::uint64_t tile_index = 0;
    Pixel_box tile_box;
};

class Swrc_fragment_job : public DB::Fragmented_job {
public:
    static const SERIAL::u32 CLASS_ID = SCENE::make_class_id('s', 'f', 'r', 'j');
    enum Exec { FAST_PRE = 0, FAST_POST = 1, FILTER = 2 };

    // Builds the job over the target's outputs and initialises it.
    Swrc_fragment_job(DB::Transaction* transaction, DB::Tag render_data,
                      RENDER::IRender_target* target, std::int32_t tile_edge,
                      RENDER::ITonemap_callback* tonemap);
    ~Swrc_fragment_job() override;

    SERIAL::u32 get_class_id() const override { return CLASS_ID; }
    // Tiles are rendered on this host: the job has no stored form.
    bool is_local_only() override { return true; }
    void execute_fragment(DB::Transaction* transaction, std::uint64_t index,
                          std::uint64_t count) override;
    void cancel() override { m_cancelled = true; }

    // Runs one pass over every tile; nothing without outputs.
    void execute(DB::Transaction* transaction, Exec pass);
    Pixel_box compute_tile_bbox(std::uint64_t index) const;
    // Writes every output's window into its canvas.
    void copy_out(RENDER::IRender_target* target) const;

    bool is_initialized() const { return m_initialized; }
    const Framebuffer_outputs& get_outputs() const { return m_outputs; }
    const Frame_params& get_frame_params() const { return m_frame_params; }
    const Pixel_box& get_window() const { return m_window; }
    std::uint64_t get_tile_count() const { return std::uint64_t(m_tiles_x) * std::uint64_t(m_tiles_y); }
    RENDER::ITonemap_callback* get_tonemap_callback() const { return m_tonemap; }
    std::uint64_t get_ray_count(std::uint32_t type) const { return m_ray_counts[type & 255u]; }
    const std::vector<unsigned char>& get_output_buffer(std::size_t i) const { return m_output_buffers[i]; }

private:
    void init(DB::Transaction* transaction);
    std::shared_ptr<Tile_context> do_execute(DB::Transaction* transaction, std::uint64_t index);
    void execute_fast(Tile_context& context);

    DB::Tag m_render_data_tag;
    DB::Tag m_scene;
    std::unique_ptr<DB::Access<Render_data_swrc>> m_render_data;
    Frame_params m_frame_params;
    std::int32_t m_frame_width = 0, m_frame_height = 0;
    Pixel_box m_window;
    std::int64_t m_border = 0;
    Pixel_box m_support_window;
    std::int32_t m_tile_origin[2] = {0, 0};
    std::vector<std::array<double, 2>> m_sample_offsets;
    Framebuffer_outputs m_outputs;
    std::uint64_t m_buffer_width = 0, m_buffer_height = 0, m_buffer_area = 0;
    std::vector<std::vector<unsigned char>> m_output_buffers;
    std::int32_t m_tile_edge = 0;
    std::int32_t m_tiles_x = 0, m_tiles_y = 0;
    Exec m_pass = FAST_PRE;
    bool m_initialized = false;
    std::mutex m_pool_lock;
    std::vector<std::shared_ptr<Tile_context>> m_context_pool;
    std::mutex m_counters_lock;
    std::uint64_t m_ray_counts[256];
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_warned_no_shader{false};
    RENDER::ITonemap_callback* m_tonemap = nullptr;
};

// Renders one frame into the target's canvases. 0 when the frame was rendered; -1, with an
// error logged, when the transaction is closed, no canvas names a known output, the camera
// window misses the frame, or a user pixel mask comes without a result output.
std::int32_t render_frame(DB::Transaction* transaction, DB::Tag scene, DB::Tag render_data,
                          RENDER::IRender_target* target, RENDER::IProgress_callback* progress,
                          RENDER::ITonemap_callback* tonemap);

} // namespace SWRC
} // namespace QV

#endif
