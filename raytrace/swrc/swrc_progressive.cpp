/*
 * Adds one step of samples to a progressive image and shows the estimate so far.
 * render_progressive builds a job for a single step; the job plans a sample set, traces it in
 * fragments into the framebuffer of the progressive context, and copies the result to the canvas.
 * The context carries the image and the step number from call to call, while the job is discarded.
 * A fragment may also run on another host, which rebuilds the job from a stream and sends back
 * bare colours; both hosts walk the samples in the same order, and that order alone matches
 * colours to pixels.
 */
#include "raytrace/swrc/swrc_progressive.h"

#include "base/log/log.h"
#include "db/core/transaction.h"
#include "image/core/access_canvas.h"
#include "image/core/image.h"
#include "opengl/samp/samp_halton.h"
#include "raytrace/swrc/swrc_context_cache.h"
#include "raytrace/swrc/swrc_module.h"
#include "raytrace/swrc/swrc_render_data.h"
#include "raytrace/swrc/swrc_tile_passes.h"
#include "scene/render/render_target.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>

namespace QV {
namespace SWRC {

namespace {

void log_error(const char* text)
{
    LOG::mod_log->error(SYSTEM::M_SWRC, LOG::ILogger::REND, 2, "%s", text);
}

// Canvas 0 of a target alone: the outputs of a progressive image are those of its first
// canvas.
class First_canvas : public RENDER::IRender_target {
public:
    explicit First_canvas(RENDER::IRender_target* target) : m_target(target) {}
    // A null target or a missing first canvas counts as no canvases. The two getters below use the
    // target unchecked, so they may be asked for index 0 only when this count is 1.
    int get_canvas_count() const override { return m_target && m_target->get_canvas(0) ? 1 : 0; }
    const char* get_canvas_name(int i) const override { return i == 0 ? m_target->get_canvas_name(0) : nullptr; }
    IMAGE::Canvas* get_canvas(int i) const override { return i == 0 ? m_target->get_canvas(0) : nullptr; }

private:
    // Borrowed from the caller, which has to keep the target alive while this wrapper is in use.
    RENDER::IRender_target* m_target;
};

// Runs the fragments of a helper job through the transaction, so that they spread over the
// scheduler's workers.
Fragment_runner runner_of(DB::Transaction* transaction)
{
    // The lambda holds the bare transaction pointer, so it may not outlive the transaction. A job
    // without fragments is not submitted at all.
    return [transaction](DB::Fragmented_job& job, std::uint64_t count) {
        if (count > 0)
            transaction->execute_fragmented(&job, count);
    };
}

} // namespace

// A tile size of 500 with blocks of 8 gives ceil(22.4) = 23, raised to 24. A size of 100000 with
// blocks of 24 gives 317, raised to 336, and is then cut to 256 - 16 = 240. Sizes of zero or less
// take the default, and a block of 0 counts as 1.
std::int32_t progressive_tile_edge(std::int32_t tile_size, std::uint32_t block)
{
    const std::uint32_t size = std::uint32_t(tile_size > 0 ? tile_size : DEFAULT_TILE_SIZE);
    std::uint32_t edge = std::uint32_t(std::ceil(std::sqrt(float(size))));
    const std::uint32_t b = std::max(1u, block);
    while (edge % b != 0)
        ++edge;
    // A larger edge would not fit the byte offsets; the largest multiple of the block that
    // does keeps the previews aligned.
    if (edge > 256)
        edge = std::max(b, 256 - 256 % b);
    return std::int32_t(edge);
}

// Failure shows as is_initialized() being false, which the caller has to test before going on. The
// id must be set before the cache is looked up, and the outputs are taken from the first canvas
// alone.
Swrc_progressive_job::Swrc_progressive_job(DB::Transaction* transaction, std::uint64_t render_context_id,
                                           Progressive_context* context, DB::Tag render_data,
                                           RENDER::IRender_target* target, std::int32_t tile_edge)
    : m_render_context_id(render_context_id), m_context(context), m_render_data_tag(render_data),
      m_tile_edge(std::max(1, tile_edge))
{
    std::memset(m_ray_counts, 0, sizeof(m_ray_counts));
    find_context_cache();
    First_canvas first(target);
    m_outputs = Framebuffer_outputs(&first);
    init(transaction, target);
}

Swrc_progressive_job::Swrc_progressive_job()
{
    std::memset(m_ray_counts, 0, sizeof(m_ray_counts));
}

Swrc_progressive_job::~Swrc_progressive_job()
{
    // The contexts wait for the next step in the shared cache, let go of this job's
    // transaction, parameters and maps.
    if (m_cache) {
        // Contexts hold a pointer to this job's frame parameters, so they have to be parked before
        // another job can take them from the cache.
        for (std::unique_ptr<Trace_context>& context : m_pool) {
            context->park();
            m_cache->give_back(std::move(context));
        }
    }
    // Without a shared cache this destroys the contexts; otherwise it drops the slots emptied by
    // the moves above.
    m_pool.clear();
}

// Runs once the id is known: in the constructor for a local job, after the stream has been read
// for a remote one.
void Swrc_progressive_job::find_context_cache()
{
    m_cache = mod_swrc && mod_swrc->context_caches && m_render_context_id != 0
                  ? mod_swrc->context_caches->get_known(m_render_context_id)
                  : nullptr;
}

// On the host that owns the image the frame size comes from the canvas; a remote job has it from
// the stream and goes straight to init_frame.
void Swrc_progressive_job::init(DB::Transaction* transaction, RENDER::IRender_target* target)
{
    const IMAGE::Canvas* canvas = target ? target->get_canvas(0) : nullptr;
    if (!transaction || !canvas || !m_context)
        return;
    m_frame_width = canvas->get_size_x();
    m_frame_height = canvas->get_size_y();
    init_frame(transaction);
}

// Every remote fragment calls this. The first one to get the lock does the work while the others
// wait, and a refused stream is never initialised. If the render data could not be opened, the
// next fragment tries again. Taking the lock also makes the plain m_initialized flag readable by
// the caller afterwards.
void Swrc_progressive_job::init_remote(DB::Transaction* transaction)
{
    std::lock_guard<std::mutex> guard(m_init_lock);
    if (m_initialized || m_refused || !transaction)
        return;
    init_frame(transaction);
}

void Swrc_progressive_job::init_frame(DB::Transaction* transaction)
{
    // The access stays open as long as the job, because take_context binds trace contexts to this
    // render data.
    m_render_data.reset(new DB::Access<Render_data_swrc>(m_render_data_tag, transaction));
    if (!m_render_data->get_ptr() || m_render_data->is_empty_stand_in())
        return;
    m_frame_params.set(transaction, (*m_render_data)->get_scene());
    // The camera window includes its last pixel, while a Pixel_box ends one past it: 0 to 99
    // becomes 0 to 100. The addition is done in 64 bits and then clamped, so that an upper bound
    // of 2147483647 does not overflow.
    const std::int64_t xh = std::int64_t(m_frame_params.m_window_xh) + 1;
    const std::int64_t yh = std::int64_t(m_frame_params.m_window_yh) + 1;
    m_window = make_box(m_frame_params.m_window_xl, m_frame_params.m_window_yl,
                        std::int32_t(std::min<std::int64_t>(xh, 2147483647)),
                        std::int32_t(std::min<std::int64_t>(yh, 2147483647)))
                   .intersect(make_box(0, 0, m_frame_width, m_frame_height));
    // Rounded up, so that the last tile may be narrower: a window 100 wide with an edge of 16
    // gives (100 + 15) / 16 = 7 tiles, the last one 4 pixels wide. An empty window leaves both
    // counts at zero.
    if (!m_window.empty()) {
        m_tiles_x = std::int32_t((m_window.width() + m_tile_edge - 1) / m_tile_edge);
        m_tiles_y = std::int32_t((m_window.height() + m_tile_edge - 1) / m_tile_edge);
    }
    m_mapper = get_halton_mapper(std::uint32_t(std::max(1, m_frame_width)), std::uint32_t(std::max(1, m_frame_height)));
    // Set for an empty window too; plan and render_progressive test the window separately.
    m_initialized = true;
}

// Decides the format of the remote colours. The outputs travel with the job, so the host that
// writes and the host that reads reach the same answer.
bool Swrc_progressive_job::byte_colours() const
{
    const ATTR::Type_code type = m_outputs.size() ? m_outputs.get_attr_type(0) : ATTR::TYPE_COLOR;
    return type == ATTR::TYPE_RGB || type == ATTR::TYPE_RGBA;
}

// Tiles are numbered row by row from the window's corner, not the frame's. With 7 tiles per row
// and an edge of 16, index 8 is column 1 of row 1 and starts 16 pixels in from the corner both
// ways. Tiles at the far sides are cut to the window.
Pixel_box Swrc_progressive_job::compute_tile_bbox(std::uint64_t index) const
{
    if (m_tiles_x <= 0)
        return Pixel_box();
    const std::int64_t tx = std::int64_t(index % std::uint64_t(m_tiles_x));
    const std::int64_t ty = std::int64_t(index / std::uint64_t(m_tiles_x));
    const std::int64_t x0 = m_window.min_x + tx * m_tile_edge, y0 = m_window.min_y + ty * m_tile_edge;
    return make_box(std::int32_t(x0), std::int32_t(y0),
                    std::int32_t(std::min<std::int64_t>(m_window.max_x, x0 + m_tile_edge)),
                    std::int32_t(std::min<std::int64_t>(m_window.max_y, y0 + m_tile_edge)));
}

// Needs the progressive context, so it can only succeed on the host that owns the image; a remote
// job gets the finished set from the stream.
bool Swrc_progressive_job::plan(DB::Transaction* transaction)
{
    if (!m_initialized || m_window.empty() || !m_context)
        return false;
    std::vector<FRAMEBUFFER::Progressive_task> tiles;
    for (std::uint64_t i = 0; i < get_tile_count(); ++i) {
        const Pixel_box box = compute_tile_bbox(i);
        FRAMEBUFFER::Progressive_task task;
        task.x0 = std::uint64_t(box.min_x);
        // A task includes its last pixel, unlike the box: a tile from 96 to 100 becomes x0 = 96
        // and x1 = 99. The subtraction cannot wrap, since no tile of a non-empty window is empty.
        task.x1 = std::uint64_t(box.max_x) - 1;
        task.y0 = std::uint64_t(box.min_y);
        task.y1 = std::uint64_t(box.max_y) - 1;
        tiles.push_back(task);
    }
    return plan_progressive_step(*m_context, tiles, m_mapper->get_max_frame(), &m_set, runner_of(transaction));
}

// A subsampling step has one fragment per tile, any other step one per sample list.
// for_each_sample reads the index by the same rule, and the count is meaningful only after plan.
std::uint64_t Swrc_progressive_job::fragment_count() const
{
    return m_set.m_subsampling ? get_tile_count() : m_set.m_samples.size();
}

bool Swrc_progressive_job::execute(DB::Transaction* transaction)
{
    // Cancellation answers true because false means converged to render_progressive.
    if (transaction->get_fragmented_jobs_cancelled())
        return true;
    if (!plan(transaction))
        return false;
    transaction->execute_fragmented(this, fragment_count());
    return true;
}

// Calls visit with the pixel and sample number for each sample of a fragment. The order must
// depend on nothing but the set, the tiles and the frame size: receive_remote_result repeats this
// walk to learn which pixel each incoming colour belongs to.
template <typename Visit>
void Swrc_progressive_job::for_each_sample(std::uint64_t index, Visit visit) const
{
    const std::uint64_t width = std::uint64_t(std::max(0, m_frame_width));
    const std::uint64_t height = std::uint64_t(std::max(0, m_frame_height));
    if (m_set.m_subsampling) {
        const Pixel_box box = compute_tile_bbox(index);
        if (box.empty())
            return;
        const std::uint64_t step_x = std::max<std::uint64_t>(1, m_set.m_size_x);
        const std::uint64_t step_y = std::max<std::uint64_t>(1, m_set.m_size_y);
        // Takes the same cell of every block: a tile from 32 to 48 with a step of 8 and cell 3
        // visits x = 35 and 43. Cancellation is looked at once per row.
        for (std::uint64_t y = std::uint64_t(box.min_y) + m_set.m_cell_y; y < std::uint64_t(box.max_y); y += step_y) {
            if (m_cancelled)
                return;
            for (std::uint64_t x = std::uint64_t(box.min_x) + m_set.m_cell_x; x < std::uint64_t(box.max_x); x += step_x)
                visit(x, y, 0u);
        }
    } else if (index < m_set.m_samples.size() && index < m_set.m_origins.size()) {
        const Progressive_sample_set::Origin origin = m_set.m_origins[index];
        for (const Progressive_sample& s : m_set.m_samples[index]) {
            if (m_cancelled)
                return;
            // Samples are stored as offsets from their fragment's origin.
            const std::uint64_t x = std::uint64_t(origin.first) + s.x, y = std::uint64_t(origin.second) + s.y;
            // Pixels outside the frame are skipped identically on both hosts, so the colour stream
            // stays in step.
            if (x >= width || y >= height)
                continue;
            // Repeated samples of a pixel take consecutive numbers, so that each gets its own
            // Halton point: first_sample 4 with count 3 traces 4, 5 and 6.
            for (std::uint32_t i = 0; i < s.count; ++i)
                visit(x, y, s.first_sample + i);
        }
    }
}

// Looks in the job's own pool first, then in the shared cache, and builds a context as a last
// resort. The pool lock covers only the removal, so that a slow build or rebind does not hold up
// other fragments.
std::unique_ptr<Trace_context> Swrc_progressive_job::take_context(DB::Transaction* transaction)
{
    std::unique_ptr<Trace_context> context;
    {
        std::lock_guard<std::mutex> guard(m_pool_lock);
        if (!m_pool.empty()) {
            context = std::move(m_pool.back());
            m_pool.pop_back();
        }
    }
    if (!context && m_cache)
        context = m_cache->take();
    if (!context) {
        context.reset(new Trace_context(transaction, **m_render_data, &m_frame_params));
        context->use_precomputed_maps(**m_render_data);
    } else if (context->get_transaction() != transaction) {
        context->set(transaction, **m_render_data, &m_frame_params);
    }
    // All contexts of the job share one flag, which lives in the job.
    context->get_context().share_warning_flag(&m_warned_no_shader);
    // give_back adds these counts to the job's totals, so a reused context that kept its old ones
    // would have them counted twice.
    std::memset(context->get_context().ray_count, 0, sizeof(context->get_context().ray_count));
    return context;
}

// The counts are read before the context enters the pool, because from then on another thread may
// take it and zero them. The two locks are not held at the same time.
void Swrc_progressive_job::give_back(std::unique_ptr<Trace_context> context)
{
    {
        std::lock_guard<std::mutex> guard(m_counters_lock);
        for (int t = 0; t < 256; ++t)
            m_ray_counts[t] += context->get_context().ray_count[t];
    }
    std::lock_guard<std::mutex> guard(m_pool_lock);
    m_pool.push_back(std::move(context));
}

void Swrc_progressive_job::trace(Trace_context& tile, std::uint32_t x, std::uint32_t y, std::uint32_t n,
                                 float out[4])
{
    double sx = 0.5, sy = 0.5;
    Swrc_context& context = tile.get_context();
    // The sample's light, BSDF and gather samples continue the Halton point of its position.
    context.eye_sample = m_mapper->context_get(x, y, n, &sx, &sy);
    // The mapper returns a position in the frame, not within the pixel, so the window offset is
    // all that is added.
    const float rx = float(sx) + m_frame_params.m_offset_x;
    const float ry = float(sy) + m_frame_params.m_offset_y;
    const RDIFF::Ray_diff ray = m_frame_params.m_camera_sampler.from_raster(rx, ry);
    // A negative near clip is raised to 0, and a far clip of 0 or less means no far limit.
    const double t_min = std::max(0.0f, m_frame_params.m_clip_min);
    const double t_max = m_frame_params.m_clip_max > 0.0f ? double(m_frame_params.m_clip_max) : 1e36;
    SWRCLIB::Intersection_state state;
    context.trace(state, ray, RAY_EYE, t_min, t_max);
    unsigned char value[64] = {};
    float c[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // If no output is written the colour stays at transparent black. The bytes are copied because
    // the buffer is untyped.
    if (context.write_output(state, m_outputs, 0, value))
        std::memcpy(c, value, sizeof(c));
    // One NaN or infinity added to a pixel's running sum would spoil it for all later steps, so
    // such a sample is replaced by zeros and still goes in as a sample.
    if (!(std::isfinite(c[0]) && std::isfinite(c[1]) && std::isfinite(c[2]) && std::isfinite(c[3]))) {
        // The counter belongs to the module, so the limit of ten warnings spans jobs. fetch_add
        // returns the old value: counts 0 to 9 are logged, and 9 also announces the silence.
        // Without a module nothing is logged.
        const std::int32_t count = mod_swrc ? mod_swrc->nonfinite_warnings.fetch_add(1) : 10;
        if (count < 10) {
            LOG::mod_log->warning(SYSTEM::M_SWRC, LOG::ILogger::REND, 4,
                                  "Non-finite color encountered at pixel position (%u, %u): (%f, %f, %f, %f)",
                                  x, y, double(c[0]), double(c[1]), double(c[2]), double(c[3]));
            if (count == 9)
                LOG::mod_log->info(SYSTEM::M_SWRC, LOG::ILogger::REND,
                                   "Suppressing further warnings about non-finite pixel colors.");
        }
        c[0] = c[1] = c[2] = c[3] = 0.0f;
    }
    // 8-bit canvases clamp each sample to 0 to 1 before it is averaged, which also keeps 255 times
    // the value within a byte for the remote stream. Other types keep bright values: 3.0 stays 3.0
    // there but becomes 1.0 here.
    const ATTR::Type_code type = m_outputs.get_attr_type(0);
    if (type == ATTR::TYPE_RGB || type == ATTR::TYPE_RGBA) {
        for (float& v : c)
            v = std::min(1.0f, std::max(0.0f, v));
    } else {
        for (int k = 0; k < 3; ++k)
            c[k] = std::max(0.0f, c[k]);
        c[3] = std::min(1.0f, std::max(0.0f, c[3]));
    }
    std::memcpy(out, c, sizeof(c));
}

// May run on several threads at once: each call has a trace context to itself and treats the
// sample set as read-only.
void Swrc_progressive_job::execute_fragment(DB::Transaction* transaction, std::uint64_t index,
                                            std::uint64_t)
{
    if (m_cancelled || !m_initialized || !m_context || !m_context->m_progressive_fb)
        return;
    std::unique_ptr<Trace_context> context = take_context(transaction);
    FRAMEBUFFER::Progressive_fb& fb = *m_context->m_progressive_fb;
    const bool single = m_set.m_subsampling;
    for_each_sample(index, [&](std::uint64_t x, std::uint64_t y, std::uint32_t n) {
        float c[4];
        trace(*context, std::uint32_t(x), std::uint32_t(y), n, c);
        // receive_remote_result has to make the same choice, or local and remote fragments of one
        // step would enter the image differently.
        if (single)
            fb.set_single_sample(x, y, c);
        else
            fb.add_sample(x, y, c);
    });
    give_back(std::move(context));
}

// The order of the fields has to match deserialize. The progressive context stays behind, so a
// remote job has no image to write to.
const SERIAL::Serializable* Swrc_progressive_job::serialize(SERIAL::Serializer* serializer) const
{
    serializer->write(SERIAL::u64(m_render_context_id));
    serializer->write(m_render_data_tag);
    serializer->write(m_tile_edge);
    serializer->write(m_frame_width);
    serializer->write(m_frame_height);
    m_outputs.serialize(serializer);
    if (!m_set.serialize(serializer))
        LOG::mod_log->error(SYSTEM::M_SWRC, LOG::ILogger::REND, 76,
                            "the progressive step cannot go to other hosts: its sample set did not compress");
    // The null object written here is the one that deserialize reads back and deletes; the two
    // calls have to stay paired.
    serializer->serialize(nullptr, false);
    return this + 1;
}

SERIAL::Serializable* Swrc_progressive_job::deserialize(SERIAL::Deserializer* deserializer)
{
    SERIAL::u64 id = 0;
    deserializer->read(&id);
    m_render_context_id = std::uint64_t(id);
    deserializer->read(&m_render_data_tag);
    deserializer->read(&m_tile_edge);
    deserializer->read(&m_frame_width);
    deserializer->read(&m_frame_height);
    m_outputs.deserialize(deserializer);
    m_set.deserialize(deserializer);
    delete deserializer->deserialize(false);
    // The fields size loops and divisions later on, so they are checked before any use. A tile
    // edge of 0, for one, would divide by zero in init_frame.
    if (deserializer->is_valid()) {
        if (m_tile_edge < 1 || m_tile_edge > 256)
            deserializer->fail("progressive job: tile edge %d outside 1 to 256", m_tile_edge);
        else if (m_frame_width < 0 || m_frame_height < 0 || m_frame_width > 65536 || m_frame_height > 65536)
            deserializer->fail("progressive job: frame of %d x %d pixels", m_frame_width, m_frame_height);
        else if (m_outputs.get_num_color_outputs() == 0)
            deserializer->fail("progressive job: no colour output");
        else if (!m_set.fits(std::uint64_t(m_frame_width), std::uint64_t(m_frame_height)))
            deserializer->fail("progressive job: samples outside the frame");
    }
    // Covers a short stream as well as a failed check above. m_refused keeps init_remote from ever
    // setting the job up, so its fragments return at once.
    if (!deserializer->is_valid())
        m_refused = true;
    else
        find_context_cache();
    return this + 1;
}

void Swrc_progressive_job::execute_fragment_remote(SERIAL::Serializer* serializer,
                                                   DB::Transaction* transaction, std::uint64_t index,
                                                   std::uint64_t)
{
    if (m_cancelled)
        return;
    init_remote(transaction);
    if (!m_initialized)
        return;
    std::unique_ptr<Trace_context> context = take_context(transaction);
    const bool bytes = byte_colours();
    for_each_sample(index, [&](std::uint64_t x, std::uint64_t y, std::uint32_t n) {
        float c[4];
        trace(*context, std::uint32_t(x), std::uint32_t(y), n, c);
        if (bytes) {
            // The fraction is cut off: 0.5 becomes 127 and arrives as 127 / 255, about 0.498.
            for (int k = 0; k < 3; ++k)
                serializer->write(SERIAL::u8(std::uint32_t(255.0f * c[k]) & 255u));
        } else {
            serializer->write(rgbe_word(c));
        }
    });
    give_back(std::move(context));
}

void Swrc_progressive_job::receive_remote_result(SERIAL::Deserializer* deserializer, DB::Transaction*,
                                                 std::uint64_t index, std::uint64_t)
{
    if (m_cancelled || !m_initialized || !m_context || !m_context->m_progressive_fb)
        return;
    // Pixel positions do not travel; they are rebuilt here from the host's own copy of the set.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> pixels;
    for_each_sample(index, [&](std::uint64_t x, std::uint64_t y, std::uint32_t) { pixels.push_back({x, y}); });
    const bool bytes = byte_colours();
    // Checked before the colours are allocated: 100 samples need 300 bytes for an 8-bit canvas and
    // 400 as shared-exponent words.
    if (!deserializer->check_count(pixels.size(), bytes ? 3 : 4, "progressive samples")) {
        LOG::mod_log->error(SYSTEM::M_SWRC, LOG::ILogger::REND, 3,
                            "refused the remote result of progressive fragment %llu: the stream ends early",
                            static_cast<unsigned long long>(index));
        return;
    }
    // All colours are decoded before the first one is added, so a stream that fails midway leaves
    // the image unchanged.
    std::vector<std::array<float, 4>> colours(pixels.size());
    for (std::array<float, 4>& c : colours) {
        if (bytes) {
            for (int k = 0; k < 3; ++k) {
                SERIAL::u8 b = 0;
                deserializer->read(&b);
                c[std::size_t(k)] = float(b) / 255.0f;
            }
        } else {
            SERIAL::u32 word = 0;
            deserializer->read(&word);
            rgbe_colour(word, c.data());
        }
        // Alpha does not travel: a remote sample counts as covering.
        c[3] = 1.0f;
    }
    if (!deserializer->is_valid()) {
        LOG::mod_log->error(SYSTEM::M_SWRC, LOG::ILogger::REND, 3,
                            "refused the remote result of progressive fragment %llu: the stream ends early",
                            static_cast<unsigned long long>(index));
        return;
    }
    FRAMEBUFFER::Progressive_fb& fb = *m_context->m_progressive_fb;
    for (std::size_t k = 0; k < pixels.size(); ++k) {
        if (m_set.m_subsampling)
            fb.set_single_sample(pixels[k].first, pixels[k].second, colours[k].data());
        else
            fb.add_sample(pixels[k].first, pixels[k].second, colours[k].data());
    }
}

// Expects a progressive context, and has to run before the step number moves on, since the
// transfer takes the number of the step just traced.
void Swrc_progressive_job::show(DB::Transaction* transaction, RENDER::IRender_target* target)
{
    IMAGE::Canvas* canvas = target ? target->get_canvas(0) : nullptr;
    FRAMEBUFFER::Progressive_fb* fb = m_context->m_progressive_fb.get();
    if (!canvas || !fb || m_window.empty())
        return;
    FRAMEBUFFER::Result_transfer_job transfer(fb, m_context->m_pattern.get(), m_context->m_task_set.get(),
                                              m_context->m_step, FRAMEBUFFER::SUBSAMPLING_STRETCH, nullptr,
                                              FRAMEBUFFER::TRANSFER_RESULT, false, 0, nullptr, nullptr);
    runner_of(transaction)(transfer, transfer.get_fragment_count());
    // Index of the window's first float, at three per pixel: in a framebuffer 100 wide, a window
    // starting at (10, 2) begins at 3 * (200 + 10) = 630. The row length passed below is therefore
    // the framebuffer's width, not the window's.
    const std::uint64_t first = 3u * (std::uint64_t(m_window.min_y) * fb->get_width() + std::uint64_t(m_window.min_x));
    IMAGE::Access_canvas access(canvas);
    access.write_rect(reinterpret_cast<const unsigned char*>(fb->get_result() + first), false, ATTR::TYPE_RGB_FP,
                      m_window.min_x, m_window.min_y, int(m_window.width()), int(m_window.height()),
                      int(fb->get_width()), 0);
}

std::int32_t render_progressive(DB::Transaction* transaction, std::uint64_t render_context_id,
                                Progressive_context* context, DB::Tag render_data,
                                RENDER::IRender_target* target)
{
    if (!transaction || !transaction->is_open()) {
        log_error("cannot render progressively: the transaction is closed");
        return -1;
    }
    if (!context || !target || !target->get_canvas(0)) {
        log_error("cannot render progressively: no canvas to render into");
        return -1;
    }
    const auto start = std::chrono::steady_clock::now();
    const std::int32_t tile_size = mod_swrc ? mod_swrc->tile_size.load() : DEFAULT_TILE_SIZE;
    // Tiles are whole multiples of the pattern's block, so that the preview grid runs on unbroken
    // from tile to tile; without a pattern any edge will do.
    const std::uint32_t block = context->m_pattern ? context->m_pattern->get_size_x() : 1u;
    Swrc_progressive_job job(transaction, render_context_id, context, render_data, target,
                             progressive_tile_edge(tile_size, block));
    if (!job.is_initialized()) {
        log_error("cannot render progressively: no render data for the scene");
        return -1;
    }
    if (job.get_outputs().size() == 0 || job.get_outputs().get_num_color_outputs() == 0) {
        log_error("cannot render progressively: the first canvas names no colour output");
        return -1;
    }
    if (job.get_window().empty()) {
        log_error("cannot render progressively: the camera window lies outside the frame");
        return -1;
    }
    // execute returns false when nothing was left to refine; the job was checked above, so that
    // means converged here.
    const bool finished = !job.execute(transaction);
    // A cancelled step leaves the canvas and the step number alone, so the next call plans the
    // same step number again.
    if (transaction->get_fragmented_jobs_cancelled())
        return 0;
    job.show(transaction, target);
    // Moves on only after show has used the number, and not at all once the image has converged.
    if (!finished)
        ++context->m_step;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    LOG::mod_log->info(SYSTEM::M_SWRC, LOG::ILogger::REND, "Progressive rendering frame took %.02f ms", ms);
    return finished ? 1 : 0;
}

} // namespace SWRC
} // namespace QV
