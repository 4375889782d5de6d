/*
 * Renders one frame of a scene by tracing eye rays tile by tile and writes it to the target's
 * canvases. render_frame builds a Swrc_fragment_job, whose init derives buffers, tile grid and
 * sample pattern, then runs its passes over the tiles as fragments of the transaction. Without a
 * filter, one pass averages a few samples and a second refines the pixels set in a mask. With a
 * filter, tiles gather weighted colours, which integrate adds to the frame under locks and
 * normalize_weights divides at the end. Fragments borrow their Tile_context, with its lights and
 * maps, from a pool kept across passes.
 */
#include "raytrace/swrc/swrc_frame.h"

#include "base/log/log.h"
#include "db/core/transaction.h"
#include "image/core/access_canvas.h"
#include "image/core/image.h"
#include "opengl/samp/samp_halton.h"
#include "raytrace/irradcache/ic_map.h"
#include "raytrace/irradcache/ic_map_element.h"
#include "raytrace/photonmap/photon_map_lookup.h"
#include "raytrace/swrc/swrc_lighting.h"
#include "raytrace/photonmap/photon_map_element.h"
#include "raytrace/photonmap/photon_map_lookup.h"
#include "raytrace/swrclib/swrclib_ibl_context.h"
#include "raytrace/swrc/swrc_module.h"
#include "raytrace/swrc/swrc_render_data.h"
#include "raytrace/swrc/swrc_tile_passes.h"
#include "scene/render/render_interfaces.h"
#include "scene/render/render_target.h"
#include "scene/traverse/traverse_access.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace QV {
namespace SWRC {

namespace {

const std::int64_t MAX_BORDER = 8;

// Mirrors the digits of index in the given base about the point, lowest digit first, for a value
// in [0, 1). Index 6 in base 2 is 110 and adds 0 * 0.5, 1 * 0.25 and 1 * 0.125 to give 0.375;
// index 0 gives 0.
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

// Minima are inclusive and maxima exclusive, as the pixel loops below rely on.
Pixel_box make_box(std::int32_t min_x, std::int32_t min_y, std::int32_t max_x, std::int32_t max_y)
{
    Pixel_box box;
    box.min_x = min_x;
    box.min_y = min_y;
    box.max_x = max_x;
    box.max_y = max_y;
    return box;
}

// An empty overlap comes back as the default box, not with crossed edges: columns 0 to 10 against
// 20 to 30 would give a minimum of 20 and a maximum of 10.
Pixel_box Pixel_box::intersect(const Pixel_box& other) const
{
    Pixel_box box = make_box(std::max(min_x, other.min_x), std::max(min_y, other.min_y),
                             std::min(max_x, other.max_x), std::min(max_y, other.max_y));
    return box.empty() ? Pixel_box() : box;
}

// The intersector comes first because the context is given a plain pointer to it, and
// install_lights runs once both exist. Precomputed maps are turned on separately by
// use_precomputed_maps.
Trace_context::Trace_context(DB::Transaction* transaction, const Render_data_swrc& render_data,
                             const Frame_params* params)
    : m_transaction(transaction), m_params(params)
{
    m_intersector.reset(new SWRCLIB::Scene_intersector(transaction, render_data.get_scene(),
                                                       render_data.get_intersection_context()));
    m_context.reset(new Swrc_context(transaction, render_data.get_scene(), m_intersector.get()));
    install_lights(render_data);
    init();
}

// Owns the opened maps and photon lookups. The lighting options only refer to them, so a Maps
// object may be dropped only after the lighting that uses it has been replaced.
struct Trace_context::Maps {
    std::unique_ptr<Built_ic_map> final_gather, direct_light, glossy, occlusion, ibl;
    std::unique_ptr<PHOTONMAP::Photon_map_lookup> global_photons, caustic_photons;
};

// The IBL context may still hold the transaction from open_ibl and has to let go of it before it
// is destroyed.
Trace_context::~Trace_context()
{
    if (m_ibl)
        m_ibl->release_transaction();
}

// Binds the IBL context to the current transaction and returns a pointer that m_ibl still owns, or
// null when the map is off, has no partition or fails to initialize. The old transaction is
// released first, so that an early return does not leave it bound.
SWRCLIB::IBL_context* Trace_context::open_ibl(const Render_data_swrc& render_data)
{
    if (m_ibl)
        m_ibl->release_transaction();
    const Map_manager& maps = render_data.get_maps();
    const IBL_options& options = maps.get_options().ibl;
    const DB::Tag partition = maps.get_ibl_part_map();
    if (options.interpolation.type == 0 || !partition.is_valid())
        return nullptr;
    if (!m_ibl)
        m_ibl.reset(new SWRCLIB::IBL_context);
    // The ray count and the reach of the shadow rays are the second and sixth values of the
    // interpolation options.
    SWRCLIB::Ibl_settings settings;
    settings.map_options = options.ibl;
    settings.ray_count = std::max(0, options.interpolation.build_int);
    settings.max_distance = options.interpolation.build_float_c > 0.0f ? options.interpolation.build_float_c : 1e36f;
    m_ibl->set_transaction(m_transaction);
    return m_ibl->init(partition, settings) ? m_ibl.get() : nullptr;
}

// Unbinds everything so that the context can outlive its transaction; set must be called before it
// is used again. m_use_maps is kept, so that set opens the precomputed maps anew.
void Trace_context::park()
{
    // The lighting points into the maps and the regions: it goes first.
    m_context->install_lighting(nullptr, Lighting_options());
    m_context->get_shading().image_based_lighting = false;
    // The flag belongs to the fragment job, which may be gone before this context is.
    m_context->share_warning_flag(nullptr);
    if (m_ibl)
        m_ibl->release_transaction();
    m_ibl.reset();
    m_ibl_open = nullptr;
    m_maps.reset();
    // The structures, meshes, scene and textures it read are let go too: a rebind compares
    // transactions by address, and a later transaction may be made where this one was.
    m_intersector->set(nullptr, DB::Tag(), SWRCLIB::Intersection_context());
    m_context->set(nullptr, DB::Tag(), m_intersector.get());
    m_transaction = nullptr;
    m_params = nullptr;
}

// Sets the flag before installing the lights again, since install_lights reads it to decide which
// maps to open. Later calls of set keep the maps on.
void Trace_context::use_precomputed_maps(const Render_data_swrc& render_data)
{
    m_use_maps = true;
    install_lights(render_data);
}

// Rebinds the context to another transaction without building it anew. The members are assigned
// first because install_lights and init read them.
void Trace_context::set(DB::Transaction* transaction, const Render_data_swrc& render_data,
                        const Frame_params* params)
{
    m_transaction = transaction;
    m_params = params;
    m_intersector->set(transaction, render_data.get_scene(), render_data.get_intersection_context());
    m_context->set(transaction, render_data.get_scene(), m_intersector.get());
    install_lights(render_data);
    init();
}

// Collects the scene's lights and turns the options of the scene and its maps into one
// Lighting_options, opening the maps and photon lookups it refers to. The lighting is installed
// twice: first without lights or maps, so that nothing refers to the old maps when they are
// dropped, and at the end with everything. A map that cannot be opened is left out of the options.
void Trace_context::install_lights(const Render_data_swrc& render_data)
{
    // Eye rays start in the media that enclose the camera.
    SWRCLIB::Ior_stack& stack = m_context->get_shading().get_ior_stack();
    stack = render_data.get_cam_ior_stack();
    stack.set_initial_size(stack.size());
    stack.mark();
    auto lights = std::make_shared<Frame_lights>();
    collect_frame_lights(m_transaction, render_data.get_scene(), lights.get());
    Lighting_options options;
    // The module's configuration: lights choose their points for the shading point, and
    // final-gather rays run the compiled shaders.
    options.optimal_light_sampling = mod_swrc ? mod_swrc->use_opt_light_sampling : true;
    m_context->get_shading().use_korvid_fg = mod_swrc ? mod_swrc->use_korvid_fg : true;
    const TRAVERSE::Access_scene scene(render_data.get_scene(), m_transaction);
    const TRAVERSE::Option_trace& fg = scene.get_scene().m_options.fg;
    // Final gathering: its mode switches it on, its samples are the rays of one gather (at
    // least one) and its falloff end the rays' reach (none for 0).
    if (fg.mode != 0) {
        // A value below 1 or a NaN gives one ray, and the count is held to 65536: 0.5 becomes 1,
        // 64.7 becomes 64.
        options.final_gather_rays = fg.samples >= 1.0f ? std::uint32_t(std::min(fg.samples, 65536.0f)) : 1u;
        options.final_gather_max_distance = fg.falloff_stop > 0.0f ? fg.falloff_stop : 0.0f;
    }
    // Built maps answer wherever their records reach; the first read of a map's tag builds it.
    m_context->install_lighting(nullptr, options);
    const Map_manager& manager = render_data.get_maps();
    const Map_manager::Options& o = manager.get_options();
    // Drops the old maps; the lighting installed just above no longer refers to them.
    m_maps.reset(new Maps);
    if (m_use_maps) {
        if (fg.mode != 0 && fg.radius != 0.0f) {
            m_maps->final_gather = open_ic_map(manager.get_fg_map(), m_transaction, o.fg.ic.smoothing);
            if (m_maps->final_gather) {
                options.final_gather_map = m_maps->final_gather->slot();
                options.final_gather_radius_factor = fg.radius;
            }
        }
        // The direct-light map is offered to final gathering only, and only with a radius.
        if (fg.mode != 0 && o.dl.type != 0 && o.dl.build_float_a != 0.0f) {
            m_maps->direct_light = open_ic_map(manager.get_dl_map(), m_transaction, o.dl.smoothing);
            if (m_maps->direct_light)
                options.gather_maps.direct_light = m_maps->direct_light->slot();
        }
    }
    // Photon maps are looked up, not interpolated: a lookup of this thread's own for each map
    // that is on, whether or not the interpolated maps are used.
    m_maps->global_photons = open_photon_lookup(manager.get_global_photon_map(), m_transaction, o.global_photon);
    options.gather_maps.global_photons = m_maps->global_photons.get();
    options.gather_maps.global_radius2 = o.global_photon.radius2;
    m_maps->caustic_photons = open_photon_lookup(manager.get_caustic_photon_map(), m_transaction, o.caustic_photon);
    options.gather_maps.caustic_photons = m_maps->caustic_photons.get();
    options.gather_maps.caustic_radius2 = o.caustic_photon.radius2;
    // Ambient occlusion as the map's options ask; a built map answers first.
    const ICMAP::IC_options& ao = render_data.get_maps().get_options().ao;
    options.occlusion.take_map_options(ao);
    // As with the other maps, a radius of 0 means that the built map is not used; occlusion itself
    // keeps the options taken above.
    if (ao.type != 0) {
        if (m_use_maps && ao.build_float_a != 0.0f) {
            m_maps->occlusion = open_ic_map(render_data.get_maps().get_ao_map(), m_transaction, ao.smoothing, 1);
            if (m_maps->occlusion)
                options.occlusion.map = m_maps->occlusion->slot();
        }
    }
    // Image-based lighting: what misses every surface is lit by the environment's regions,
    // so a final-gather ray that misses brings back nothing.
    options.ibl = m_ibl_open = open_ibl(render_data);
    options.ibl_as_indirect = scene.get_scene().m_options.ibl_irradiance_legacy;
    // The visibility map stands for the shadow rays towards the regions where its radius is
    // not 0. A map without records would leave the environment black: it is not offered.
    const IBL_options& ibl = o.ibl;
    if (options.ibl && m_use_maps && ibl.interpolation.build_float_a != 0.0f) {
        m_maps->ibl = open_ic_map(manager.get_ibl_map(), m_transaction, ibl.interpolation.smoothing, 1);
        if (m_maps->ibl && m_maps->ibl->record_count() > 0) {
            options.ibl_map = m_maps->ibl->slot();
            options.ibl_radius_factor = ibl.interpolation.build_float_a;
        }
    }
    m_context->get_shading().image_based_lighting = options.ibl != nullptr;
    // Glossy interreflection: the same with the glossy settings, its depth the trace depth
    // past which one ray stands for all.
    const TRAVERSE::Option_trace& glossy = scene.get_scene().m_options.glossy;
    if (glossy.mode != 0) {
        options.glossy_rays = glossy.samples >= 1.0f ? std::uint32_t(std::min(glossy.samples, 65536.0f)) : 1u;
        options.glossy_trace_depth = glossy.depth;
        if (m_use_maps && glossy.radius != 0.0f) {
            const Map_manager::Options& o = render_data.get_maps().get_options();
            m_maps->glossy = open_ic_map(render_data.get_maps().get_glossy_map(), m_transaction, o.glossy.ic.smoothing);
            if (m_maps->glossy) {
                options.glossy_map = m_maps->glossy->slot();
                options.glossy_radius_factor = glossy.radius;
            }
        }
    }
    // From here on the context uses the slots, lookups and regions named in options, so m_maps and
    // m_ibl must stay until the next install_lighting.
    m_context->install_lighting(std::move(lights), options);
}

// Copies the frame's environment, depth limits and importance cutoffs into the render context.
// Without parameters nothing is changed, and the context keeps the values it had.
void Trace_context::init()
{
    Swrc_context& context = *m_context;
    if (!m_params)
        return;
    context.background_top = m_params->m_environment_top_color;
    context.background_bottom = m_params->m_environment_bottom_color;
    // The camera's environment picture, for the rays that leave the scene.
    context.get_shading().set_environment_map(m_params->m_environment_map);
    context.max_trace_depth = m_params->m_trace.depth;
    context.max_reflection_depth = m_params->m_trace.depth_reflect;
    context.max_refraction_depth = m_params->m_trace.depth_refract;
    context.min_importance_cutoff = m_params->m_trace.importance_cutoff_min;
    context.max_importance_cutoff = m_params->m_trace.importance_cutoff_max;
    context.set_view(m_params->m_camera_leaf);
}

// Sets the box first, as pixel_count reads it, and zeroes the sums. Colours are interleaved by
// pixel: output c of pixel k lies at k * colours + c.
void Fragment_buffer::reset(const Pixel_box& to, std::uint64_t colours)
{
    box = to;
    color_outputs = colours;
    const std::uint64_t n = pixel_count();
    weights.assign(std::size_t(n), 0.0f);
    colors.assign(std::size_t(n * colours), std::array<float, 4>{{0.0f, 0.0f, 0.0f, 0.0f}});
}

std::uint64_t Fragment_buffer::pixel_count() const
{
    if (box.empty())
        return 0;
    return std::uint64_t(std::max<std::int64_t>(0, box.width())) *
           std::uint64_t(std::max<std::int64_t>(0, box.height()));
}

// Takes the frame's size from the target's first canvas, which has to happen before init sizes the
// buffers from it.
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
    init(transaction, true);
}

Swrc_fragment_job::Swrc_fragment_job()
{
    std::memset(m_ray_counts, 0, sizeof(m_ray_counts));
}

// Logs the ray totals of the whole job, since do_execute adds the counters of each tile and pass
// to the same array.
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

// Derives what the passes share from the render data and sets m_initialized only at the very end,
// so a return on the way leaves a job that do_execute ignores. The lock and the flags let one call
// do the work: a success is not repeated and a refusal is final, while a missing transaction or
// missing render data lets a later call try again.
void Swrc_fragment_job::init(DB::Transaction* transaction, bool local)
{
    std::lock_guard<std::mutex> guard(m_init_lock);
    if (m_initialized || m_refused || !transaction)
        return;
    m_render_data.reset(new DB::Access<Render_data_swrc>(m_render_data_tag, transaction));
    if (!m_render_data->get_ptr() || m_render_data->is_empty_stand_in())
        return;
    m_scene = (*m_render_data)->get_scene();
    m_frame_params.set(transaction, m_scene);
    // A filter reaching further than the border only loses weights that are next to 0 at
    // that distance; a border of a million pixels would make a grid of billions of tiles.
    const std::int64_t r = std::min<std::int64_t>(MAX_BORDER, std::max<std::int32_t>(0, m_frame_params.m_filter_radius));
    m_border = m_frame_params.m_filter_kind == FILTER_FAST ? 0 : r;
    // The border lies on all sides: a border of 3 turns a 640 x 480 frame into a 646 x 486 buffer,
    // with frame pixel (0, 0) at buffer pixel (3, 3).
    m_buffer_width = std::uint64_t(std::max(0, m_frame_width)) + std::uint64_t(2 * m_border);
    m_buffer_height = std::uint64_t(std::max(0, m_frame_height)) + std::uint64_t(2 * m_border);
    m_buffer_area = m_buffer_width * m_buffer_height;
    // A job from a stream was sent with the mask of its frame: another size means a peer
    // whose frame is not this one.
    if (!local && m_pass == FAST_POST && m_aa_mask.size() != m_buffer_area) {
        log_error(3, "cannot render remote tiles: the antialiasing mask does not fit the frame");
        m_refused = true;
        return;
    }

    // The camera window's maxima are inclusive.
    const std::int64_t xh = std::int64_t(m_frame_params.m_window_xh) + 1;
    const std::int64_t yh = std::int64_t(m_frame_params.m_window_yh) + 1;
    m_window = make_box(m_frame_params.m_window_xl, m_frame_params.m_window_yl,
                        std::int32_t(std::min<std::int64_t>(xh, 2147483647)),
                        std::int32_t(std::min<std::int64_t>(yh, 2147483647)))
                   .intersect(make_box(0, 0, m_frame_width, m_frame_height));
    if (!m_window.empty()) {
        const std::int32_t b = std::int32_t(m_border);
        // In buffer coordinates, where a frame pixel sits m_border further right and down. Growing
        // the window by the border on each side therefore leaves its minima as they are and adds 2
        // * b to the maxima: 0..640 with b = 3 becomes 0..646.
        m_support_window = make_box(m_window.min_x, m_window.min_y, m_window.max_x + 2 * b,
                                    m_window.max_y + 2 * b);
        const std::int32_t t = m_tile_edge > 0 ? m_tile_edge : tile_edge_for(DEFAULT_TILE_SIZE);
        m_tile_edge = t;
        // The grid starts at a multiple of the edge at or before the window: with t = 32 and
        // columns 70 to 170 the origin is 70 - 70 % 32 = 64, and (170 - 64 + 31) / 32 = 4 tiles
        // reach column 192.
        m_tile_origin[0] = m_support_window.min_x - m_support_window.min_x % t;
        m_tile_origin[1] = m_support_window.min_y - m_support_window.min_y % t;
        m_tiles_x = std::int32_t((m_support_window.max_x - m_tile_origin[0] + t - 1) / t);
        m_tiles_y = std::int32_t((m_support_window.max_y - m_tile_origin[1] + t - 1) / t);
    }
    const bool filtered = m_frame_params.m_filter_kind != FILTER_FAST;
    try {
        m_output_buffers.resize(m_outputs.size());
        for (std::size_t i = 0; i < m_outputs.size(); ++i) {
            // On another host filtered colours stay in the tiles' own buffers.
            const bool sized = local || i >= m_outputs.get_num_color_outputs() || !filtered;
            m_output_buffers[i].assign(sized ? std::size_t(m_outputs.get_output_size(i)) * m_buffer_area : 0, 0);
        }
        if (local && filtered) {
            m_tile_locks.clear();
            for (std::uint64_t i = 0; i < get_tile_count(); ++i)
                m_tile_locks.emplace_back(new std::mutex);
            m_weights.assign(std::size_t(m_buffer_area), 0.0f);
        }
    } catch (const std::bad_alloc&) {
        log_error(3, "cannot render the frame: its buffers do not fit in memory");
        m_output_buffers.clear();
        m_tile_locks.clear();
        m_weights.clear();
        m_refused = true;
        return;
    }

    m_mapper = get_halton_mapper(std::uint32_t(std::min<std::uint64_t>(m_buffer_width, 0xffffffffu)),
                                 std::uint32_t(std::min<std::uint64_t>(m_buffer_height, 0xffffffffu)));
    // More samples than the mapper has frames would leave no room for the frame number's
    // offset (and a remainder by 0).
    const std::uint32_t frames = m_mapper->get_max_frame();
    if (std::uint32_t(std::max(1, m_frame_params.m_max_samples)) > frames)
        m_frame_params.m_max_samples = std::int32_t(std::min<std::uint32_t>(frames, 2147483647u));
    m_frame_params.m_min_samples = std::min(m_frame_params.m_min_samples, m_frame_params.m_max_samples);
    {
        const std::uint32_t most = std::uint32_t(std::max(1, m_frame_params.m_max_samples));
        // Consecutive values of m_sample_offset take consecutive runs of samples: with 16 samples
        // and 1000 mapper frames, 3 starts at 3 * 16 % (1000 - 16 + 2) = 48. The remainder is at
        // most frames - most + 1, so the last index used, offset + most - 1, does not pass frames.
        m_sample_index_offset = most * m_frame_params.m_sample_offset % (frames - most + 2u);
    }
    const std::int32_t samples = std::max(1, m_frame_params.m_max_samples);
    m_sample_offsets.clear();
    // Positions for sampling without jitter: a base 2 and base 3 pattern shifted by half a pixel
    // and wrapped, so that the first sample falls on the pixel centre. j = 0 gives (0.5, 0.5) and
    // j = 1 gives (0, 0.833).
    for (std::int32_t j = 0; j < samples; ++j)
        m_sample_offsets.push_back({std::fmod(radical_inverse(std::uint32_t(j), 2) + 0.5, 1.0),
                                    std::fmod(radical_inverse(std::uint32_t(j), 3) + 0.5, 1.0)});
    m_initialized = true;
}

// Tiles are numbered row by row. The square is cut to the support window, so edge tiles can be
// smaller and an index beyond the grid gives an empty box: with edge 32, origin 64 and window
// columns 70 to 170, tile column 0 covers 70 to 96 and column 3 covers 160 to 170.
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

// The pass is a member because the fragments read it, so passes must run one after the other.
void Swrc_fragment_job::execute(DB::Transaction* transaction, Exec pass)
{
    m_pass = pass;
    if (m_outputs.size() == 0 || get_tile_count() == 0)
        return;
    transaction->execute_fragmented(this, get_tile_count());
}

void Swrc_fragment_job::push_context(std::shared_ptr<Tile_context> context)
{
    if (!context)
        return;
    std::lock_guard<std::mutex> guard(m_pool_lock);
    m_context_pool.push_back(std::move(context));
}

void Swrc_fragment_job::execute_fragment(DB::Transaction* transaction, std::uint64_t index,
                                         std::uint64_t)
{
    if (m_cancelled)
        return;
    push_context(do_execute(transaction, index, true));
}

// Renders one tile of the current pass: takes a pooled context or builds one, resets its per-tile
// state, runs the pass and adds up the ray counts. The context is returned rather than pooled,
// since it still holds the tile's buffer and marks; execute_fragment puts it back.
std::shared_ptr<Tile_context> Swrc_fragment_job::do_execute(DB::Transaction* transaction,
                                                            std::uint64_t index, bool local)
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
    if (!context) {
        context = std::make_shared<Tile_context>(transaction, **m_render_data, &m_frame_params);
        context->use_precomputed_maps(**m_render_data);
        const std::size_t colours = std::size_t(m_outputs.get_num_color_outputs());
        context->sample_colors.assign(colours, std::array<float, 4>{{0.0f, 0.0f, 0.0f, 0.0f}});
        context->accumulators = context->sample_colors;
        context->produced.assign(m_outputs.size(), 0);
    } else if (context->get_transaction() != transaction) {
        context->set(transaction, **m_render_data, &m_frame_params);
    }
    context->get_context().share_warning_flag(&m_warned_no_shader);
    context->tile_index = index;
    context->tile_box = compute_tile_bbox(index);
    if (m_frame_params.m_filter_kind != FILTER_FAST) {
        if (!context->fragment_buffer)
            context->fragment_buffer.reset(new Fragment_buffer);
        const Pixel_box& t = context->tile_box;
        const std::int32_t r = std::int32_t(m_border);
        // The box reaches m_border past the tile, with one more row and column at the far edges,
        // so footprints of edge pixels fit: columns 32 to 64 with a border of 3 become 29 to 68.
        // It may go past the frame, even below 0; integrate cuts it.
        Pixel_box grown = t.empty() ? Pixel_box()
                                    : make_box(t.min_x - r, t.min_y - r, t.max_x + r + 1, t.max_y + r + 1);
        context->fragment_buffer->reset(grown, m_outputs.get_num_color_outputs());
    }
    {
        const Pixel_box& t = context->tile_box;
        context->written.assign(t.empty() ? 0 : std::size_t(t.width() * t.height()), 0);
    }
    // Zeroed per tile, so that the sum below counts this tile's rays alone although the context is
    // used again.
    std::memset(context->get_context().ray_count, 0, sizeof(context->get_context().ray_count));
    switch (m_pass) {
    case FAST_PRE: execute_fast_pre(*context); break;
    case FAST_POST: execute_fast_post(*context, local); break;
    case FILTER: execute_filter(*context, local); break;
    }
    {
        std::lock_guard<std::mutex> guard(m_counters_lock);
        for (int t = 0; t < 256; ++t)
            m_ray_counts[t] += context->get_context().ray_count[t];
    }
    return context;
}

// Sets the nearest distance beyond the reach of the eye rays, so that the pixel's first hit is
// accepted. It must run before the pixel's first sample.
void Swrc_fragment_job::prepare_pixel(Tile_context& context, std::int32_t, std::int32_t)
{
    context.nearest = 3.4e38f;
}

// Traces one eye ray for sample n of buffer pixel (x, y). Colours land in the tile context, with
// produced telling which outputs have a value, and the calling pass sums or weights them. The
// other outputs go straight into the frame buffers, which needs no lock because a pixel belongs to
// one tile.
void Swrc_fragment_job::sample(Tile_context& tile, std::int32_t x, std::int32_t y, std::int32_t n,
                               double* sx, double* sy)
{
    Swrc_context& context = tile.get_context();
    const std::size_t outputs = m_outputs.size();
    const std::size_t colors = std::size_t(m_outputs.get_num_color_outputs());
    const double t_min = std::max(0.0f, m_frame_params.m_clip_min);
    const double t_max = m_frame_params.m_clip_max > 0.0f ? double(m_frame_params.m_clip_max) : 1e36;
    sample_position(x, y, n, sx, sy, &context.eye_sample);
    // Sample positions count from the buffer's corner; the border is taken off to get frame
    // coordinates for the camera.
    const float rx = float(*sx - double(m_border)) + m_frame_params.m_offset_x;
    const float ry = float(*sy - double(m_border)) + m_frame_params.m_offset_y;
    const RDIFF::Ray_diff ray = m_frame_params.m_camera_sampler.from_raster(rx, ry);
    SWRCLIB::Intersection_state state;
    const bool hit = context.trace(state, ray, RAY_EYE, t_min, t_max);
    unsigned char value[64];
    for (std::size_t i = 0; i < colors; ++i) {
        std::array<float, 4>& c = tile.sample_colors[i];
        c = {{0.0f, 0.0f, 0.0f, 0.0f}};
        tile.produced[i] = context.write_output(state, m_outputs, i, value);
        if (!tile.produced[i])
            continue;
        std::memcpy(c.data(), value, sizeof(float) * 4);
        // One NaN or infinity would spoil the sum of the whole pixel, or of each pixel under the
        // filter, so the sample counts as black.
        if (!(std::isfinite(c[0]) && std::isfinite(c[1]) && std::isfinite(c[2]) && std::isfinite(c[3]))) {
            // fetch_add returns the count before this one: 0 to 9 are logged, 9 adds the last
            // notice, and later ones stay silent. Without a module the 10 logs nothing.
            const std::int32_t count = mod_swrc ? mod_swrc->nonfinite_warnings.fetch_add(1) : 10;
            if (count < 10) {
                LOG::mod_log->warning(SYSTEM::M_SWRC, LOG::ILogger::REND, 4,
                                      "Non-finite color encountered at pixel position (%d, %d): (%f, %f, %f, %f)",
                                      x, y, double(c[0]), double(c[1]), double(c[2]), double(c[3]));
                if (count == 9)
                    LOG::mod_log->info(SYSTEM::M_SWRC, LOG::ILogger::REND,
                                       "Suppressing further warnings about non-finite pixel colors.");
            }
            c = {{0.0f, 0.0f, 0.0f, 0.0f}};
        }
        const ATTR::Type_code type = m_outputs.get_attr_type(i);
        // RGB and RGBA outputs are held to 0..1 before averaging, so one very bright sample counts
        // as 1. Other types keep colours above 1 and lose only negative ones, while their alpha is
        // still held to 0..1.
        if (type == ATTR::TYPE_RGB || type == ATTR::TYPE_RGBA) {
            for (float& v : c)
                v = std::min(1.0f, std::max(0.0f, v));
        } else {
            for (int j = 0; j < 3; ++j)
                c[j] = std::max(0.0f, c[j]);
            c[3] = std::min(1.0f, std::max(0.0f, c[3]));
        }
    }
    // The other outputs keep the values of the frontmost sample.
    if (hit && float(state.hit.distance) < tile.nearest) {
        tile.nearest = float(state.hit.distance);
        const Pixel_box& box = tile.tile_box;
        if (!box.empty())
            tile.written[std::size_t(std::int64_t(y - box.min_y) * box.width() + (x - box.min_x))] = 1;
        const std::uint64_t pixel = std::uint64_t(y) * m_buffer_width + std::uint64_t(x);
        for (std::size_t i = colors; i < outputs; ++i) {
            const std::uint32_t size = m_outputs.get_output_size(i);
            if (size <= sizeof(value) && context.write_output(state, m_outputs, i, value))
                std::memcpy(&m_output_buffers[i][pixel * size], value, size);
        }
    }
}

// Picks the sample's place in the buffer and fills the sample context that goes with it. The
// mapper is asked in both cases, because that context is wanted even when the fixed offsets
// replace its position.
void Swrc_fragment_job::sample_position(std::int32_t x, std::int32_t y, std::int32_t n, double* sx, double* sy,
                                        SAMP::Sample_context* sample) const
{
    double mx = double(x) + 0.5, my = double(y) + 0.5;
    const unsigned index = unsigned(std::uint32_t(n) + m_sample_index_offset);
    *sample = m_mapper->context_get(unsigned(std::max(0, x)), unsigned(std::max(0, y)), index, &mx, &my);
    if (m_frame_params.m_jitter) {
        *sx = mx;
        *sy = my;
        return;
    }
    const std::size_t count = m_sample_offsets.size();
    const std::size_t k = std::size_t(n) < count ? std::size_t(n) : std::size_t(n) % count;
    *sx = double(x) + m_sample_offsets[k][0];
    *sy = double(y) + m_sample_offsets[k][1];
}

// First pass without a filter: sums the samples in the frame buffer, which init filled with zeros,
// and scales the sum to a mean. Cancelling is checked between pixels, so a pixel is either
// untouched or finished.
void Swrc_fragment_job::execute_fast_pre(Tile_context& tile)
{
    const Pixel_box& box = tile.tile_box;
    if (box.empty())
        return;
    const std::size_t colors = std::size_t(m_outputs.get_num_color_outputs());
    const std::int32_t samples = std::max(1, m_frame_params.m_min_samples);
    for (std::int32_t y = box.min_y; y < box.max_y; ++y)
        for (std::int32_t x = box.min_x; x < box.max_x; ++x) {
            if (m_cancelled)
                return;
            const std::uint64_t pixel = std::uint64_t(y) * m_buffer_width + std::uint64_t(x);
            prepare_pixel(tile, x, y);
            for (std::int32_t n = 0; n < samples; ++n) {
                double sx, sy;
                sample(tile, x, y, n, &sx, &sy);
                for (std::size_t i = 0; i < colors; ++i)
                    if (tile.produced[i])
                        for (int c = 0; c < 4; ++c)
                            color_pixel(i, pixel)[c] += tile.sample_colors[i][c];
            }
            // Divides by the samples taken, not by those that produced a colour: one sample of 1.0
            // out of four gives 0.25.
            const float scale = 1.0f / float(samples);
            for (std::size_t i = 0; i < colors; ++i)
                for (int c = 0; c < 4; ++c)
                    color_pixel(i, pixel)[c] *= scale;
        }
}

// Second pass: takes samples low to high - 1 for the pixels in the mask. A local job weights the
// stored mean by its sample count: a mean of 0.5 over 4 samples and a sum of 9.0 over 12 more give
// (4 * 0.5 + 9.0) / 16 = 0.6875. Otherwise only the mean of the new samples is stored, here 9.0 /
// 12 = 0.75.
void Swrc_fragment_job::execute_fast_post(Tile_context& tile, bool local)
{
    const Pixel_box& box = tile.tile_box;
    if (box.empty())
        return;
    const std::size_t colors = std::size_t(m_outputs.get_num_color_outputs());
    // May be 0, while the first pass takes at least one sample; in a local job that sample then
    // has weight 0 and is replaced.
    const std::int32_t low = std::max(0, m_frame_params.m_min_samples);
    const std::int32_t high = std::max(low, m_frame_params.m_max_samples);
    if (high == low)
        return;
    const float u = local ? 1.0f / float(high) : 1.0f / float(high - low);
    for (std::int32_t y = box.min_y; y < box.max_y; ++y)
        for (std::int32_t x = box.min_x; x < box.max_x; ++x) {
            if (m_cancelled)
                return;
            const std::uint64_t pixel = std::uint64_t(y) * m_buffer_width + std::uint64_t(x);
            if (pixel >= m_aa_mask.size() || !m_aa_mask.test(pixel))
                continue;
            prepare_pixel(tile, x, y);
            for (auto& a : tile.accumulators)
                a = {{0.0f, 0.0f, 0.0f, 0.0f}};
            for (std::int32_t n = low; n < high; ++n) {
                double sx, sy;
                sample(tile, x, y, n, &sx, &sy);
                for (std::size_t i = 0; i < colors; ++i)
                    if (tile.produced[i])
                        for (int c = 0; c < 4; ++c)
                            tile.accumulators[i][c] += tile.sample_colors[i][c];
            }
            for (std::size_t i = 0; i < colors; ++i) {
                float* p = color_pixel(i, pixel);
                for (int c = 0; c < 4; ++c)
                    p[c] = local ? (float(low) * p[c] + tile.accumulators[i][c]) * u
                                 : tile.accumulators[i][c] * u;
            }
        }
}

// Spreads each sample over the pixels around it, into the tile's own buffer of weighted sums, so
// colours need no lock while tracing. Afterwards a local job adds the buffer to the frame;
// otherwise it stays in the context.
void Swrc_fragment_job::execute_filter(Tile_context& tile, bool local)
{
    const Pixel_box& box = tile.tile_box;
    Fragment_buffer* buffer = tile.fragment_buffer.get();
    if (box.empty() || !buffer)
        return;
    const std::size_t colors = std::size_t(m_outputs.get_num_color_outputs());
    const std::int32_t samples = std::max(1, m_frame_params.m_max_samples);
    const FRAMEBUFFER::Filter_function<float>* filter = m_frame_params.get_filter();
    const double fw = std::max(0.5f, m_frame_params.m_filter_size);
    // The footprint ends at the border, also for a filter held to a smaller border.
    const double reach = std::min(fw, double(m_border) + 0.5);
    const std::int64_t bw = buffer->box.width();
    for (std::int32_t y = box.min_y; y < box.max_y; ++y)
        for (std::int32_t x = box.min_x; x < box.max_x; ++x) {
            if (m_cancelled)
                return;
            prepare_pixel(tile, x, y);
            for (std::int32_t n = 0; n < samples; ++n) {
                double sx, sy;
                sample(tile, x, y, n, &sx, &sy);
                if (colors == 0)
                    continue;
                // Shifted so that whole numbers are pixel centres, which makes px - i the distance
                // to column i.
                const double px = sx - 0.5, py = sy - 0.5;
                // The columns and rows closer than reach. px = 10 with a reach of 2 gives
                // int(9.000001) = 9 to int(12.999999) = 12, that is 9, 10 and 11; without the
                // 1e-6, column 12, exactly 2 away, would count and column 8 would not.
                const Pixel_box foot =
                    make_box(std::int32_t(px - reach + 1e-6 + 1), std::int32_t(py - reach + 1e-6 + 1),
                             std::int32_t(px + reach - 1e-6 + 1), std::int32_t(py + reach - 1e-6 + 1))
                        .intersect(m_support_window)
                        .intersect(buffer->box);
                if (foot.empty())
                    continue;
                for (std::int32_t j = foot.min_y; j < foot.max_y; ++j) {
                    const float wy = filter ? filter->filter(float(std::fabs(py - j) / fw)) : 1.0f;
                    for (std::int32_t i = foot.min_x; i < foot.max_x; ++i) {
                        const float wx = filter ? filter->filter(float(std::fabs(px - i) / fw)) : 1.0f;
                        // The floor keeps the weight positive where the filter falls to 0 or
                        // below, so normalize_row has a positive sum to divide by for each pixel
                        // reached.
                        const float w = std::max(wy * wx, 0.001f);
                        const std::uint64_t k = std::uint64_t(j - buffer->box.min_y) * std::uint64_t(bw) +
                                                std::uint64_t(i - buffer->box.min_x);
                        // The weight is added even when an output was not produced, so a missing
                        // colour counts as black.
                        buffer->weights[k] += w;
                        for (std::size_t c = 0; c < colors; ++c)
                            if (tile.produced[c])
                                for (int e = 0; e < 4; ++e)
                                    buffer->colors[k * colors + c][e] += w * tile.sample_colors[c][e];
                    }
                }
            }
        }
    if (local && colors > 0)
        integrate(tile.tile_index, *buffer);
}

// Adds a tile's weighted sums to the frame. Buffers of neighbouring tiles overlap, so a tile locks
// itself and its left, upper and upper left neighbours; two tiles that touch, even at a corner,
// then share at least one lock.
void Swrc_fragment_job::integrate(std::uint64_t index, const Fragment_buffer& buffer)
{
    const std::size_t colors = std::size_t(m_outputs.get_num_color_outputs());
    if (colors == 0 || m_tile_locks.empty() || buffer.box.empty())
        return;
    std::vector<std::mutex*> locks;
    // Beyond this width the buffers of tiles two apart would overlap, and those tiles share none
    // of the neighbour locks, so a single lock serves all. With a border of 3 that concerns edges
    // below 7.
    if (2 * m_border + 1 > m_tile_edge) {
        locks.push_back(m_tile_locks[0].get());
    } else {
        const std::int64_t tx = std::int64_t(index % std::uint64_t(m_tiles_x));
        const std::int64_t ty = std::int64_t(index / std::uint64_t(m_tiles_x));
        // Locks are gathered by row and then column, in rising index order for every tile, which
        // prevents a deadlock between two that want the same ones.
        for (std::int64_t j = std::max<std::int64_t>(0, ty - 1); j <= ty && j < m_tiles_y; ++j)
            for (std::int64_t i = std::max<std::int64_t>(0, tx - 1); i <= tx && i < m_tiles_x; ++i)
                locks.push_back(m_tile_locks[std::size_t(j * m_tiles_x + i)].get());
    }
    for (std::mutex* lock : locks)
        lock->lock();
    const Pixel_box area = buffer.box.intersect(make_box(0, 0, std::int32_t(m_buffer_width),
                                                         std::int32_t(m_buffer_height)));
    const std::int64_t bw = buffer.box.width();
    // A buffer whose counts of pixels or outputs do not match is ignored rather than read out of
    // bounds.
    if (!area.empty() && std::uint64_t(buffer.weights.size()) == buffer.pixel_count() &&
        buffer.color_outputs == colors)
        for (std::int32_t j = area.min_y; j < area.max_y; ++j)
            for (std::int32_t i = area.min_x; i < area.max_x; ++i) {
                const std::uint64_t k = std::uint64_t(j - buffer.box.min_y) * std::uint64_t(bw) +
                                        std::uint64_t(i - buffer.box.min_x);
                const float w = buffer.weights[k];
                if (!(w > 0.0f))
                    continue;
                const std::uint64_t pixel = std::uint64_t(j) * m_buffer_width + std::uint64_t(i);
                m_weights[pixel] += w;
                for (std::size_t c = 0; c < colors; ++c)
                    for (int e = 0; e < 4; ++e)
                        color_pixel(c, pixel)[e] += buffer.colors[k * colors + c][e];
            }
    for (auto it = locks.rbegin(); it != locks.rend(); ++it)
        (*it)->unlock();
}

namespace {

// Runs a job's per-row or per-tile helper as fragments of one transaction execution.
template <typename Function>
class Each_fragment_job : public DB::Fragmented_job {
public:
    explicit Each_fragment_job(Function function) : m_function(function) {}
    void execute_fragment(DB::Transaction*, std::uint64_t index, std::uint64_t) override
    {
        m_function(index);
    }

private:
    // Called from several fragments at a time, so it must change only what belongs to its index.
    Function m_function;
};

template <typename Function>
void run_fragments(DB::Transaction* transaction, std::uint64_t count, Function function)
{
    if (count == 0)
        return;
    Each_fragment_job<Function> job(function);
    transaction->execute_fragmented(&job, count);
}

} // namespace

// Turns the weighted sums of a row into weighted means: 0.2 with weight 0.5 and 0.6 with weight
// 1.5 sum to 1.0 over 2.0, which gives 0.5. Pixels no sample reached become 0. It divides in
// place, so it may run only once per frame, after the tiles are integrated.
void Swrc_fragment_job::normalize_row(std::uint64_t row)
{
    const std::size_t colors = std::size_t(m_outputs.get_num_color_outputs());
    if (row >= m_buffer_height || m_weights.size() != m_buffer_area)
        return;
    for (std::uint64_t x = 0; x < m_buffer_width; ++x) {
        const std::uint64_t pixel = row * m_buffer_width + x;
        const float w = m_weights[pixel];
        for (std::size_t c = 0; c < colors; ++c) {
            float* p = color_pixel(c, pixel);
            for (int e = 0; e < 4; ++e)
                p[e] = w > 0.0f ? p[e] / w : 0.0f;
        }
    }
}

// One fragment per row; rows share no pixels, so no lock is needed.
void Swrc_fragment_job::normalize_weights(DB::Transaction* transaction)
{
    run_fragments(transaction, m_buffer_height, [this](std::uint64_t row) { normalize_row(row); });
}

// Marks the pixels whose contrast in the first output calls for more samples. The mask starts
// empty and stays so without a colour output of four floats per pixel, in which case the second
// pass changes nothing.
void Swrc_fragment_job::compute_adaptive_AA_mask(DB::Transaction* transaction)
{
    m_aa_mask = CONT::Bitvector(m_buffer_area);
    if (m_outputs.get_num_color_outputs() == 0 || m_output_buffers.empty() ||
        m_output_buffers[0].size() != m_buffer_area * 16u)
        return;
    // The fragments mark bytes, and the bits are set afterwards by this thread alone.
    std::vector<unsigned char> marks(std::size_t(m_buffer_area), 0);
    const float* colors = reinterpret_cast<const float*>(m_output_buffers[0].data());
    run_fragments(transaction, get_tile_count(), [&](std::uint64_t index) {
        mark_contrast(colors, m_buffer_width, m_support_window, compute_tile_bbox(index),
                      m_frame_params.m_contrast, &marks);
    });
    for (std::uint64_t i = 0; i < m_buffer_area; ++i)
        if (marks[std::size_t(i)])
            m_aa_mask.set(i);
}

// Fills the mask from the canvas: a pixel whose byte is not 0 gets samples. A failed read or a
// missing canvas leaves the mask empty. Frame coordinates serve as buffer coordinates, which holds
// because render_frame uses this mask only without a filter, where m_border is 0.
void Swrc_fragment_job::process_user_pixel_mask(DB::Transaction*, IMAGE::Canvas* canvas)
{
    m_aa_mask = CONT::Bitvector(m_buffer_area);
    if (!canvas || m_window.empty())
        return;
    const std::int64_t w = m_window.width(), h = m_window.height();
    std::vector<unsigned char> bytes(std::size_t(w * h), 0);
    IMAGE::Access_canvas access(canvas);
    if (!access.read_rect(bytes.data(), false, ATTR::TYPE_INT8, m_window.min_x, m_window.min_y,
                          int(w), int(h), int(w), 0))
        return;
    for (std::int64_t b = 0; b < h; ++b)
        for (std::int64_t a = 0; a < w; ++a)
            if (bytes[std::size_t(b * w + a)])
                m_aa_mask.set(std::uint64_t(m_window.min_y + b) * m_buffer_width +
                              std::uint64_t(m_window.min_x + a));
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
        // Byte offset of the window's first pixel inside the buffer: window (0, 0), border 3,
        // width 646 and 16 bytes a pixel give (3 + 3 * 646) * 16 = 31056. Passing m_buffer_width
        // as the row length below steps over the border.
        const std::uint64_t first = (std::uint64_t(m_window.min_x + m_border) +
                                     std::uint64_t(m_window.min_y + m_border) * m_buffer_width) *
                                    size;
        IMAGE::Access_canvas access(canvas);
        access.write_rect(m_output_buffers[i].data() + first, false,
                          output_attr_type(m_outputs.get_type_id(i)), m_window.min_x, m_window.min_y,
                          int(m_window.width()), int(m_window.height()), int(m_buffer_width), 0);
    }
}

// Renders the frame in one call and returns 0, or -1 after logging the reason when a check fails.
// The checks run before the first pass, so a refused frame leaves the canvases unwritten.
std::int32_t render_frame(DB::Transaction* transaction, DB::Tag, DB::Tag render_data,
                          RENDER::IRender_target* target, RENDER::IProgress_callback*,
                          RENDER::ITonemap_callback* tonemap)
{
    if (!transaction || !transaction->is_open()) {
        log_error(2, "cannot render the frame: the transaction is closed");
        return -1;
    }
    // Read once, so that the whole frame uses one tile size even if the setting changes meanwhile.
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
    if (params.m_filter_kind == FILTER_FAST) {
        if (!params.m_user_pixel_mask)
            job.execute(transaction, Swrc_fragment_job::FAST_PRE);
        // With equal minimum and maximum the second pass has no samples to add, so the mask is not
        // built either.
        if (params.m_min_samples < params.m_max_samples && job.get_outputs().contains_result_output()) {
            if (params.m_user_pixel_mask)
                job.process_user_pixel_mask(transaction,
                                            target->get_canvas(int(job.get_outputs().get_canvas_index(0))));
            else
                job.compute_adaptive_AA_mask(transaction);
            job.execute(transaction, Swrc_fragment_job::FAST_POST);
        }
    } else {
        job.execute(transaction, Swrc_fragment_job::FILTER);
        // Has to wait for the filter pass to end, since the weights are complete only when the
        // tiles are integrated.
        job.normalize_weights(transaction);
    }
    job.copy_out(target);
    LOG::mod_log->debug(SYSTEM::M_SWRC, LOG::ILogger::REND, "rendered frame of size %dx%d",
                        target->get_canvas(0)->get_size_x(), target->get_canvas(0)->get_size_y());
    return 0;
}

} // namespace SWRC
} // namespace QV
