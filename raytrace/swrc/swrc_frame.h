// A frame of the software ray tracer: render_frame builds the tile job 'sfrj' over the render
// target's outputs, runs one fragment per tile and copies the finished pixels into the
// canvases. Each fragment borrows a tile context from the job's pool: the trace context (the
// scene intersector and the render context of one thread) with the tile's place in the frame.
#ifndef RAYTRACE_SWRC_SWRC_FRAME_H
#define RAYTRACE_SWRC_SWRC_FRAME_H

#include "base/cont/bitvector.h"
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
namespace SAMP {
inline namespace QMC {
class Halton_mapper;
}
} // namespace SAMP
namespace IMAGE {
class Canvas;
}
namespace RENDER {
class IRender_target;
class IProgress_callback;
class ITonemap_callback;
}
namespace SWRCLIB {
class IBL_context;
}
namespace PHOTONMAP {
class Photon_map_lookup;
}
namespace SWRC {

class Render_data_swrc;
struct Photon_map_options;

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
    // Lets go of the job it worked for, so that it can wait for a later one: it keeps what it
    // allocated and holds nothing of the database (structures, meshes, scene, textures, maps,
    // lights), and the next user must set() it, even when its transaction happens to lie where
    // the last one lay.
    void park();
    // Lights with the render data's precomputed maps from now on. Contexts that build those
    // maps must not: their first read would wait on the map being built.
    void use_precomputed_maps(const Render_data_swrc& render_data);
    // This thread's view of the environment's light regions; null without image-based lighting.
    SWRCLIB::IBL_context* get_ibl() const { return m_ibl_open; }

private:
    void init();
    // The lights of the render data's scene, lighting this thread's hits.
    void install_lights(const Render_data_swrc& render_data);

    DB::Transaction* m_transaction = nullptr;
    const Frame_params* m_params = nullptr;
    std::unique_ptr<SWRCLIB::Scene_intersector> m_intersector;
    std::unique_ptr<Swrc_context> m_context;
    // The render data's built maps as this thread reads them: the final-gather, direct-light,
    // glossy and ambient-occlusion maps, and the photon lookups; null while maps are not used.
    struct Maps;
    std::unique_ptr<Maps> m_maps;
    // The environment's light regions as this thread samples them; null without image-based
    // lighting.
    std::unique_ptr<SWRCLIB::IBL_context> m_ibl;
    // Opens the render data's light-region map for image-based lighting; null when it is off
    // or the map holds no regions.
    SWRCLIB::IBL_context* open_ibl(const Render_data_swrc& render_data);
    SWRCLIB::IBL_context* m_ibl_open = nullptr;
    bool m_use_maps = false;
};

// What one filtered tile contributes: per pixel of its box a weight sum and, the colour
// outputs of a pixel adjacent, the weighted colour sums.
struct Fragment_buffer {
    std::vector<float> weights;
    std::vector<std::array<float, 4>> colors;
    Pixel_box box;
    std::uint64_t color_outputs = 0;

    // Sizes both vectors to the box (a negative extent counts as 0) and zeroes them.
    void reset(const Pixel_box& to, std::uint64_t colours);
    std::uint64_t pixel_count() const;
};

// A trace context with the tile it works on.
class Tile_context : public Trace_context {
public:
    using Trace_context::Trace_context;
    std::uint64_t tile_index = 0;
    Pixel_box tile_box;
    std::unique_ptr<Fragment_buffer> fragment_buffer;
    // The colours of the current sample, per colour output, and whether each output got one.
    std::vector<std::array<float, 4>> sample_colors;
    std::vector<unsigned char> produced;
    // Sums of the current pixel's extra samples in the antialiasing pass.
    std::vector<std::array<float, 4>> accumulators;
    // Distance of the pixel's frontmost hit so far.
    float nearest = 3.4e38f;
    // Per pixel of the tile box: whether a sample of this fragment wrote the other outputs.
    std::vector<unsigned char> written;
};

class Swrc_fragment_job : public DB::Fragmented_job {
public:
    static const SERIAL::u32 CLASS_ID = SCENE::make_class_id('s', 'f', 'r', 'j');
    enum Exec { FAST_PRE = 0, FAST_POST = 1, FILTER = 2 };

    // Builds the job over the target's outputs and initialises it.
    Swrc_fragment_job(DB::Transaction* transaction, DB::Tag render_data,
                      RENDER::IRender_target* target, std::int32_t tile_edge,
                      RENDER::ITonemap_callback* tonemap);
    // An empty job that a stream fills; its first remote fragment initialises it.
    Swrc_fragment_job();
    ~Swrc_fragment_job() override;
    static SERIAL::Serializable* factory() { return new Swrc_fragment_job; }

    SERIAL::u32 get_class_id() const override { return CLASS_ID; }
    // Tiles may be rendered on other hosts; see swrc_remote_tiles.cpp for the stream forms.
    bool is_local_only() override { return false; }
    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    // A stream whose fields do not hold together fails the reader and leaves a job whose
    // fragments do nothing.
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    void execute_fragment(DB::Transaction* transaction, std::uint64_t index,
                          std::uint64_t count) override;
    void execute_fragment_remote(SERIAL::Serializer* serializer, DB::Transaction* transaction,
                                 std::uint64_t index, std::uint64_t count) override;
    // A result that does not fit the tile (box, counts, bytes) is logged and the tile's
    // pixels become zero; nothing of it reaches the buffers.
    void receive_remote_result(SERIAL::Deserializer* deserializer, DB::Transaction* transaction,
                               std::uint64_t index, std::uint64_t count) override;
    void cancel() override { m_cancelled = true; }

    // Marks the pixels the antialiasing pass refines: from the pass-0 colours, or from the
    // non-zero pixels of a canvas.
    void compute_adaptive_AA_mask(DB::Transaction* transaction);
    void process_user_pixel_mask(DB::Transaction* transaction, IMAGE::Canvas* canvas);
    const CONT::Bitvector& get_aa_mask() const { return m_aa_mask; }
    // Divides the filtered colours by their weight sums, one frame row per fragment.
    void normalize_weights(DB::Transaction* transaction);
    void normalize_row(std::uint64_t row);
    // Adds a filtered tile to the job's weights and colours under the tile locks.
    void integrate(std::uint64_t index, const Fragment_buffer& buffer);

    // Runs one pass over every tile; nothing without outputs.
    void execute(DB::Transaction* transaction, Exec pass);
    // Names the pass that fragments run and that the stream form carries.
    void set_pass(Exec pass) { m_pass = pass; }
    Pixel_box compute_tile_bbox(std::uint64_t index) const;
    // Where sample n of buffer pixel (x, y) lies, in buffer coordinates: the mapper's point
    // with jitter, else the n-th of the fixed offsets; the sample set of its shading.
    void sample_position(std::int32_t x, std::int32_t y, std::int32_t n, double* sx, double* sy,
                         SAMP::Sample_context* sample) const;
    std::uint32_t get_sample_index_offset() const { return m_sample_index_offset; }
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
    void init(DB::Transaction* transaction, bool local);
    std::shared_ptr<Tile_context> do_execute(DB::Transaction* transaction, std::uint64_t index,
                                             bool local);
    void prepare_pixel(Tile_context& context, std::int32_t x, std::int32_t y);
    // Traces sample n of buffer pixel (x, y): the processed colours go to the context's
    // sample colours, the other outputs to their buffers when the hit is the frontmost.
    void sample(Tile_context& context, std::int32_t x, std::int32_t y, std::int32_t n,
                double* sx, double* sy);
    void execute_fast_pre(Tile_context& context);
    void execute_fast_post(Tile_context& context, bool local);
    void execute_filter(Tile_context& context, bool local);
    void push_context(std::shared_ptr<Tile_context> context);
    float* color_pixel(std::size_t output, std::uint64_t pixel)
    {
        return reinterpret_cast<float*>(m_output_buffers[output].data() + pixel * 16u);
    }
    void write_tile_result(SERIAL::Serializer* serializer, const Tile_context& context);
    bool read_tile_result(SERIAL::Deserializer* deserializer, std::uint64_t index);
    void zero_tile(std::uint64_t index);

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
    // Sample positions and sample sets of the buffer's pixels; the frame number moves the
    // sample numbers along, so that successive frames sample elsewhere.
    std::shared_ptr<const SAMP::QMC::Halton_mapper> m_mapper;
    std::uint32_t m_sample_index_offset = 0;
    Framebuffer_outputs m_outputs;
    std::uint64_t m_buffer_width = 0, m_buffer_height = 0, m_buffer_area = 0;
    std::vector<std::vector<unsigned char>> m_output_buffers;
    std::int32_t m_tile_edge = 0;
    std::int32_t m_tiles_x = 0, m_tiles_y = 0;
    Exec m_pass = FAST_PRE;
    CONT::Bitvector m_aa_mask;
    std::vector<float> m_weights;
    std::vector<std::unique_ptr<std::mutex>> m_tile_locks;
    // A job read from a stream that did not hold together renders nothing.
    bool m_refused = false;
    std::mutex m_init_lock;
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
