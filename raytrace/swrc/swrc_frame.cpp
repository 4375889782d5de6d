#include "raytrace/swrc/swrc_frame.h"

#include "base/log/log.h"
#include "db/core/transaction.h"
#include "image/core/access_canvas.h"
#include "image/core/image.h"
#include "raytrace/swrc/swrc_module.h"
#include "raytrace/swrc/swrc_render_data.h"
#include "scene/render/render_interfaces.h"
#include "scene/render/render_target.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace QV {
namespace SWRC {

namespace {

double radical_inverse(std::uint32_t index, std::uint32_t base)
{
    double result = 0.0, scale = 1.0 / base;
    for (; index != 0; index /= base, scale /= base)
        result += double(index % base) * scale;
    return result;
}

void log_error(int number, const char* text)
{
    LOG::mod_log->error(SYSTEM::M_SWRC, LOG::ILogger::REND, number, "%s", text);
}

} // namespace

Pixel_box make_box(std::int32_t min_x, std::int32_t min_y, std::int32_t max_x, std::int32_t max_y)
{
    Pixel_box box;
    box.min_x = min_x;
    box.min_y = min_y;
    box.max_x = max_x;
    box.max_y = max_y;
    return box;
}

Pixel_box Pixel_box::intersect(const Pixel_box& other) const
{
    Pixel_box box = make_box(std::max(min_x, other.min_x), std::max(min_y, other.min_y),
                             std::min(max_x, other.max_x), std::min(max_y, other.max_y));
    return box.empty() ? Pixel_box() : box;
}

Trace_context::Trace_context(DB::Transaction* transaction, const Render_data_swrc& render_data,
                             const Frame_params* params)
    : m_transaction(transaction), m_params(params)
{
    m_intersector.reset(new SWRCLIB::Scene_intersector(transaction, render_data.get_scene(),
                                                       render_data.get_intersection_context()));
    m_context.reset(new Swrc_context(transaction, render_data.get_scene(), m_intersector.get()));
    init();
}

Trace_context::~Trace_context() = default;

void Trace_context::set(DB::Transaction* transaction, const Render_data_swrc& render_data,
                        const Frame_params* params)
{
    m_transaction = transaction;
    m_params = params;
    m_intersector->set(transaction, render_data.get_scene(), render_data.get_intersection_context());
    m_context->set(transaction, render_data.get_scene(), m_intersector.get());
    init();
}

void Trace_context::init()
{
    Swrc_context& context = *m_context;
    if (!m_params)
        return;
    context.background_top = m_params->m_environment_top_color;
    context.background_bottom = m_params->m_environment_bottom_color;
    context.max_trace_depth = m_params->m_trace.depth;
    context.max_reflection_depth = m_params->m_trace.depth_reflect;
    context.max_refraction_depth = m_params->m_trace.depth_refract;
    context.min_importance_cutoff = m_params->m_trace.importance_cutoff_min;
    context.max_importance_cutoff = m_params->m_trace.importance_cutoff_max;
    context.set_view(m_params->m_camera_leaf);
}

Swrc_fragment_job::Swrc_fragment_job(DB::Transaction* transaction, DB::Tag render_data,
                                     RENDER::IRender_target* target, std::int32_t tile_edge,
                                     RENDER::ITonemap_callback* tonemap)
    : m_render_data_tag(render_data), m_outputs(target), m_tile_edge(tile_edge), m_tonemap(tonemap)
{
    std::memset(m_ray_counts, 0, sizeof(m_ray_counts));
    if (const IMAGE::Canvas* canvas = target ? target->get_canvas(0) : nullptr) {
        m_frame_width = canvas->get_size_x();
        m_frame_height = canvas->get_size_y();
    }
    init(transaction);
}

Swrc_fragment_job::~Swrc_fragment_job()
{
    const std::pair<const char*, std::uint32_t> lines[] = {
        {"eye         rays : %llu", RAY_EYE},       {"transparent rays : %llu", RAY_TRANSPARENT},
        {"shadow      rays : %llu", RAY_SHADOW},    {"occlusion   rays : %llu", RAY_OCCLUSION},
        {"reflection  rays : %llu", RAY_REFLECTION}, {"refraction  rays : %llu", RAY_REFRACTION},
    };
    for (const auto& line : lines)
        LOG::mod_log->vstat(SYSTEM::M_SWRC, LOG::ILogger::REND, line.first,
                            static_cast<unsigned long long>(m_ray_counts[line.second]));
}

void Swrc_fragment_job::init(DB::Transaction* transaction)
{
    if (m_initialized || !transaction)
        return;
    m_render_data.reset(new DB::Access<Render_data_swrc>(m_render_data_tag, transaction));
    if (!m_render_data->get_ptr() || m_render_data->is_empty_stand_in())
        return;
    m_scene = (*m_render_data)->get_scene();
    m_frame_params.set(transaction, m_scene);
    const std::int64_t r = std::max<std::int32_t>(0, m_frame_params.m_filter_radius);
    m_border = m_frame_params.m_filter_kind == FILTER_FAST ? 0 : r;
    m_buffer_width = std::uint64_t(std::max(0, m_frame_width)) + std::uint64_t(2 * m_border);
    m_buffer_height = std::uint64_t(std::max(0, m_frame_height)) + std::uint64_t(2 * m_border);
    m_buffer_area = m_buffer_width * m_buffer_height;

    // The camera window's maxima are inclusive.
    const std::int64_t xh = std::int64_t(m_frame_params.m_window_xh) + 1;
    const std::int64_t yh = std::int64_t(m_frame_params.m_window_yh) + 1;
    m_window = make_box(m_frame_params.m_window_xl, m_frame_params.m_window_yl,
                        std::int32_t(std::min<std::int64_t>(xh, 2147483647)),
                        std::int32_t(std::min<std::int64_t>(yh, 2147483647)))
                   .intersect(make_box(0, 0, m_frame_width, m_frame_height));
    if (!m_window.empty()) {
        const std::int32_t b = std::int32_t(m_border);
        m_support_window = make_box(m_window.min_x, m_window.min_y, m_window.max_x + 2 * b,
                                    m_window.max_y + 2 * b);
        const std::int32_t t = m_tile_edge > 0 ? m_tile_edge : tile_edge_for(DEFAULT_TILE_SIZE);
        m_tile_edge = t;
        m_tile_origin[0] = m_support_window.min_x - m_support_window.min_x % t;
        m_tile_origin[1] = m_support_window.min_y - m_support_window.min_y % t;
        m_tiles_x = std::int32_t((m_support_window.max_x - m_tile_origin[0] + t - 1) / t);
        m_tiles_y = std::int32_t((m_support_window.max_y - m_tile_origin[1] + t - 1) / t);
    }
    m_output_buffers.resize(m_outputs.size());
    for (std::size_t i = 0; i < m_outputs.size(); ++i)
        m_output_buffers[i].assign(std::size_t(m_outputs.get_output_size(i)) * m_buffer_area, 0);

    const std::int32_t samples = std::max(1, m_frame_params.m_max_samples);
    m_sample_offsets.clear();
    for (std::int32_t j = 0; j < samples; ++j)
        m_sample_offsets.push_back({std::fmod(radical_inverse(std::uint32_t(j), 2) + 0.5, 1.0),
                                    std::fmod(radical_inverse(std::uint32_t(j), 3) + 0.5, 1.0)});
    m_initialized = true;
}

Pixel_box Swrc_fragment_job::compute_tile_bbox(std::uint64_t index) const
{
    if (m_tiles_x <= 0)
        return Pixel_box();
    const std::int64_t tx = std::int64_t(index % std::uint64_t(m_tiles_x));
    const std::int64_t ty = std::int64_t(index / std::uint64_t(m_tiles_x));
    const std::int64_t t = m_tile_edge;
    const auto clamp = [](std::int64_t v) {
        return std::int32_t(std::max<std::int64_t>(-2147483647 - 1, std::min<std::int64_t>(v, 2147483647)));
    };
    return make_box(clamp(m_tile_origin[0] + tx * t), clamp(m_tile_origin[1] + ty * t),
                    clamp(m_tile_origin[0] + (tx + 1) * t), clamp(m_tile_origin[1] + (ty + 1) * t))
        .intersect(m_support_window);
}

void Swrc_fragment_job::execute(DB::Transaction* transaction, Exec pass)
{
    m_pass = pass;
    if (m_outputs.size() == 0 || get_tile_count() == 0)
        return;
    transaction->execute_fragmented(this, get_tile_count());
}

void Swrc_fragment_job::execute_fragment(DB::Transaction* transaction, std::uint64_t index,
                                         std::uint64_t)
{
    if (m_cancelled)
        return;
    std::shared_ptr<Tile_context> context = do_execute(transaction, index);
    if (!context)
        return;
    std::lock_guard<std::mutex> guard(m_pool_lock);
    m_context_pool.push_back(std::move(context));
}

std::shared_ptr<Tile_context> Swrc_fragment_job::do_execute(DB::Transaction* transaction,
                                                            std::uint64_t index)
{
    if (!m_initialized)
        return nullptr;
    std::shared_ptr<Tile_context> context;
    {
        std::lock_guard<std::mutex> guard(m_pool_lock);
        if (!m_context_pool.empty()) {
            context = std::move(m_context_pool.back());
            m_context_pool.pop_back();
        }
    }
    if (!context)
        context = std::make_shared<Tile_context>(transaction, **m_render_data, &m_frame_params);
    else if (context->get_transaction() != transaction)
        context->set(transaction, **m_render_data, &m_frame_params);
    context->get_context().share_warning_flag(&m_warned_no_shader);
    context->tile_index = index;
    context->tile_box = compute_tile_bbox(index);
    std::memset(context->get_context().ray_count, 0, sizeof(context->get_context().ray_count));
    if (m_pass == FAST_PRE)
        execute_fast(*context);
    {
        std::lock_guard<std::mutex> guard(m_counters_lock);
        for (int t = 0; t < 256; ++t)
            m_ray_counts[t] += context->get_context().ray_count[t];
    }
    return context;
}

void Swrc_fragment_job::execute_fast(Tile_context& tile)
{
    Swrc_context& context = tile.get_context();
    const Pixel_box& box = tile.tile_box;
    if (box.empty())
        return;
    const std::size_t outputs = m_outputs.size();
    const std::size_t colors = std::size_t(m_outputs.get_num_color_outputs());
    const std::int32_t samples = std::max(1, m_frame_params.m_min_samples);
    const double t_min = std::max(0.0f, m_frame_params.m_clip_min);
    const double t_max = m_frame_params.m_clip_max > 0.0f ? double(m_frame_params.m_clip_max) : 1e36;
    std::vector<unsigned char> sample(64);
    std::vector<float> sums(4 * colors);
    for (std::int32_t y = box.min_y; y < box.max_y; ++y)
        for (std::int32_t x = box.min_x; x < box.max_x; ++x) {
            const std::uint64_t pixel = std::uint64_t(y) * m_buffer_width + std::uint64_t(x);
            std::fill(sums.begin(), sums.end(), 0.0f);
            float nearest = 3.4e38f;
            const std::int32_t fx = x - std::int32_t(m_border), fy = y - std::int32_t(m_border);
            for (std::int32_t j = 0; j < samples; ++j) {
                const std::size_t k = std::size_t(j) % m_sample_offsets.size();
                const float rx = float(fx + m_sample_offsets[k][0]) + m_frame_params.m_offset_x;
                const float ry = float(fy + m_sample_offsets[k][1]) + m_frame_params.m_offset_y;
                const RDIFF::Ray_diff ray = m_frame_params.m_camera_sampler.from_raster(rx, ry);
                SWRCLIB::Intersection_state state;
                const bool hit = context.trace(state, ray, RAY_EYE, t_min, t_max);
                for (std::size_t i = 0; i < colors; ++i) {
                    float value[4] = {0, 0, 0, 0};
                    if (context.write_output(state, m_outputs, i, sample.data()))
                        std::memcpy(value, sample.data(), sizeof(value));
                    for (int c = 0; c < 4; ++c)
                        sums[4 * i + c] += value[c];
                }
                // The other outputs keep the values of the frontmost sample.
                if (hit && float(state.hit.distance) < nearest) {
                    nearest = float(state.hit.distance);
                    for (std::size_t i = colors; i < outputs; ++i) {
                        const std::uint32_t size = m_outputs.get_output_size(i);
                        if (size <= sample.size() && context.write_output(state, m_outputs, i, sample.data()))
                            std::memcpy(&m_output_buffers[i][pixel * size], sample.data(), size);
                    }
                }
            }
            for (std::size_t i = 0; i < colors; ++i) {
                float mean[4];
                for (int c = 0; c < 4; ++c)
                    mean[c] = sums[4 * i + c] / float(samples);
                std::memcpy(&m_output_buffers[i][pixel * m_outputs.get_output_size(i)], mean,
                            std::min<std::size_t>(sizeof(mean), m_outputs.get_output_size(i)));
            }
        }
}

void Swrc_fragment_job::copy_out(RENDER::IRender_target* target) const
{
    if (m_window.empty() || !target)
        return;
    for (std::size_t i = 0; i < m_outputs.size(); ++i) {
        IMAGE::Canvas* canvas = target->get_canvas(int(m_outputs.get_canvas_index(i)));
        if (!canvas)
            continue;
        const std::uint32_t size = m_outputs.get_output_size(i);
        const std::uint64_t first = (std::uint64_t(m_window.min_x + m_border) +
                                     std::uint64_t(m_window.min_y + m_border) * m_buffer_width) *
                                    size;
        IMAGE::Access_canvas access(canvas);
        access.write_rect(m_output_buffers[i].data() + first, false,
                          output_attr_type(m_outputs.get_type_id(i)), m_window.min_x, m_window.min_y,
                          int(m_window.width()), int(m_window.height()), int(m_buffer_width), 0);
    }
}

std::int32_t render_frame(DB::Transaction* transaction, DB::Tag, DB::Tag render_data,
                          RENDER::IRender_target* target, RENDER::IProgress_callback*,
                          RENDER::ITonemap_callback* tonemap)
{
    if (!transaction || !transaction->is_open()) {
        log_error(2, "cannot render the frame: the transaction is closed");
        return -1;
    }
    const std::int32_t tile_size = mod_swrc ? mod_swrc->tile_size.load() : DEFAULT_TILE_SIZE;
    Swrc_fragment_job job(transaction, render_data, target, tile_edge_for(tile_size), tonemap);
    if (!job.is_initialized()) {
        log_error(2, "cannot render the frame: no render data for the scene");
        return -1;
    }
    if (job.get_outputs().size() == 0) {
        log_error(2, "cannot render the frame: no canvas of the render target names a known output");
        return -1;
    }
    if (job.get_window().empty()) {
        log_error(2, "cannot render the frame: the camera window lies outside the frame");
        return -1;
    }
    const Frame_params& params = job.get_frame_params();
    if (params.m_user_pixel_mask && !job.get_outputs().contains_result_output()) {
        log_error(2, "cannot render the frame: a user pixel mask needs the result output");
        return -1;
    }
    if (!params.m_user_pixel_mask)
        job.execute(transaction, Swrc_fragment_job::FAST_PRE);
    job.copy_out(target);
    LOG::mod_log->debug(SYSTEM::M_SWRC, LOG::ILogger::REND, "rendered frame of size %dx%d",
                        target->get_canvas(0)->get_size_x(), target->get_canvas(0)->get_size_y());
    return 0;
}

} // namespace SWRC
} // namespace QV
