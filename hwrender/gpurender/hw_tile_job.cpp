/*
 * Renders one tile of a frame on the GPU, once for each canvas of the job, and writes the pixels
 * into the canvases. A tile index becomes a rectangle through the first canvas's grid, render_tile
 * draws it into a list of tiles, and write_tiles copies that list out. On a remote host the list
 * is serialized instead, and receive_remote_result checks and writes it on the host that owns the
 * canvases. A tile belongs to the canvas at the same place in the list, so failures yield a full
 * list of black tiles, not a shorter one.
 */
#include "hwrender/gpurender/hw_tile_job.h"

#include "base/log/log.h"
#include "base/serial/serial.h"
#include "base/system/module_ids.h"
#include "db/core/access.h"
#include "db/core/transaction.h"
#include "hwrender/gpurender/hw_renderer.h"
#include "hwrender/gpurender/hw_renderer_mgr.h"
#include "hwrender/gpurender/hwrc_module.h"
#include "hwrender/hwlib/hw_pixmap_format.h"
#include "hwrender/hwlib/hw_render_output.h"
#include "image/core/access_canvas.h"
#include "scene/element/camera.h"
#include "scene/element/dbframe.h"
#include "scene/render/data/render_scene_data.h"
#include "scene/traverse/traverse_access.h"
#include "scene/traverse/traverse_leaves.h"
#include "scene/traverse/traverse_scene_element.h"
#include "sched/jobs/job.h"

#include <chrono>
#include <cstring>
#include <vector>

namespace QV {
namespace HWRC {

namespace {

const char* const LABEL_CANVAS = "Renderer::label";
// A scalar canvas of this name holds the camera-space depth of the nearest surface.
const char* const DEPTH_CANVAS = "Renderer::z";
// Larger canvases would not fit the GPU's buffers nor the tiles' 32-bit byte counts.
const int MAX_CANVAS_EDGE = 1 << 16;

void warn(int number, const char* text)
{
    // The log module may not exist, so its pointer is tested before each use throughout.
    if (LOG::mod_log)
        LOG::mod_log->warning(SYSTEM::M_HWRC, LOG::ILogger::REND, number, "%s", text);
}

double now()
{
    // The steady clock never runs backwards, so differences of two readings are never negative.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool is_supersampled(ATTR::Type_code type, const std::string& name)
{
    // Labels, depths and vectors are values of one pixel each: averaging them means nothing.
    return name != LABEL_CANVAS && HWLIB::Hw_supersampling::is_supersampled(int(type));
}

// A canvas a reader may build a job on: positive sizes within bounds, a grid that covers the
// canvas, and a pixel type with a size.
bool plausible(const Canvas_wrapper_hwrc& c)
{
    if (c.width <= 0 || c.height <= 0 || c.width > MAX_CANVAS_EDGE || c.height > MAX_CANVAS_EDGE)
        return false;
    // Positive tile sizes are settled here because the next test divides by them.
    if (c.tile_width <= 0 || c.tile_height <= 0 || c.tile_width > c.width || c.tile_height > c.height)
        return false;
    // The grid is the size divided by the tile size, rounded up: a width of 1000 with tiles of 256
    // gives 999 / 256 + 1 = 4 columns, and a width of 512 gives 511 / 256 + 1 = 2.
    if (c.tile_columns != (c.width - 1) / c.tile_width + 1 || c.tile_rows != (c.height - 1) / c.tile_height + 1)
        return false;
    // Only types the GPU can render into make canvases of this job; labels are rendered as
    // 8-bit RGBA and converted.
    if (c.type <= 0 || c.type >= ATTR::TYPE_CODE_COUNT)
        return false;
    // A label canvas of integers passes without a look at its own format, since its tiles are RGBA
    // whatever the canvas holds.
    if (c.name == LABEL_CANVAS && c.type == ATTR::TYPE_INT32)
        return true;
    return HWLIB::find_hardware_format(c.type, HWLIB::Hw_pixmap_format::COLOR, 0) != HWLIB::PIXFMT_UNDEFINED;
}

} // namespace

int output_filter(int option_filter)
{
    // An option outside the range from FILTER_BOX to FILTER_FAST falls back to the box filter
    // instead of reaching the renderer.
    return option_filter >= HWLIB::FILTER_BOX && option_filter <= HWLIB::FILTER_FAST ? option_filter
                                                                                     : int(HWLIB::FILTER_BOX);
}

float sample_rate(float option_samples)
{
    // Rates below one sample a pixel are raised to one: 0.25 gives 1, 4 stays 4. A NaN fails the
    // comparison and gives 1 as well.
    return option_samples >= 1.0f ? option_samples : 1.0f;
}

ATTR::Type_code Canvas_wrapper_hwrc::tile_type() const
{
    // The single place that settles a tile's pixel type. Rendering, writing and the check of
    // remote results all rely on it, so a change here changes the layout on both ends of the
    // connection.
    return name == LABEL_CANVAS ? ATTR::Type_code(ATTR::TYPE_RGBA) : type;
}

Canvas_tiling Canvas_wrapper_hwrc::tiling() const
{
    Canvas_tiling t;
    t.tile_width = tile_width;
    t.tile_height = tile_height;
    t.columns = tile_columns;
    t.rows = tile_rows;
    return t;
}

Render_tile_job_hwrc::Render_tile_job_hwrc(const std::vector<Canvas_wrapper_hwrc>& canvases, bool blueprint,
                                           DB::Tag scene_data)
    : m_canvases(canvases), m_blueprint(blueprint), m_scene_data(scene_data)
{
}

// The order of the fields is the format: deserialize reads them back in exactly this order, so the
// two must be changed together. The canvas access itself is not sent, since the remote host
// returns its pixels instead of writing them.
const SERIAL::Serializable* Render_tile_job_hwrc::serialize(SERIAL::Serializer* serializer) const
{
    serializer->write(SERIAL::u32(m_canvases.size()));
    for (const Canvas_wrapper_hwrc& c : m_canvases) {
        serializer->write(c.name.c_str());
        serializer->write(SERIAL::i32(c.width));
        serializer->write(SERIAL::i32(c.height));
        serializer->write(SERIAL::i32(c.tile_columns));
        serializer->write(SERIAL::i32(c.tile_rows));
        serializer->write(SERIAL::u32(c.type));
        serializer->write(SERIAL::i32(c.tile_width));
        serializer->write(SERIAL::i32(c.tile_height));
    }
    serializer->write(m_blueprint);
    serializer->write(m_scene_data);
    return this + 1;
}

// Input that fails at any point leaves the job without canvases, so get_num_tiles gives 0 and
// nothing is rendered from half-read data. Of the 33 bytes demanded for a canvas, seven four-byte
// numbers take 28 and the name the rest.
SERIAL::Serializable* Render_tile_job_hwrc::deserialize(SERIAL::Deserializer* deserializer)
{
    m_canvases.clear();
    SERIAL::u32 count = 0;
    deserializer->read(&count);
    // A canvas takes at least 33 bytes: the count is checked against the rest of the input
    // before anything is reserved for it.
    if (!deserializer->check_count(count, 33, "canvases"))
        return this + 1;
    for (SERIAL::u32 i = 0; i < count && deserializer->is_valid(); ++i) {
        Canvas_wrapper_hwrc c;
        deserializer->read(&c.name);
        // Width, height, columns and rows, in the order they were written; the pixel type comes
        // between these and the tile's two sizes.
        SERIAL::i32 v[4] = {0, 0, 0, 0};
        for (SERIAL::i32& x : v)
            deserializer->read(&x);
        SERIAL::u32 type = 0;
        deserializer->read(&type);
        SERIAL::i32 tile[2] = {0, 0};
        for (SERIAL::i32& x : tile)
            deserializer->read(&x);
        c.width = v[0];
        c.height = v[1];
        c.tile_columns = v[2];
        c.tile_rows = v[3];
        // The number is compared with the count before the cast, so a value outside the enum never
        // becomes a type code.
        c.type = type < ATTR::TYPE_CODE_COUNT ? ATTR::Type_code(type) : ATTR::Type_code(ATTR::TYPE_ILLEGAL);
        c.tile_width = tile[0];
        c.tile_height = tile[1];
        // Leaves before a partly read canvas is judged or added; the check after the loop then
        // empties the list.
        if (!deserializer->is_valid())
            break;
        // Names are written as C strings: one holding a NUL would not read back the same.
        if (!plausible(c) || c.name.find('\0') != std::string::npos) {
            // One bad canvas refuses the whole job: dropping it alone would shift the canvases
            // behind it against the tiles of a result.
            deserializer->fail("canvas %u of the tile job: sizes, grid or pixel type of no canvas", unsigned(i));
            m_canvases.clear();
            return this + 1;
        }
        m_canvases.push_back(c);
    }
    deserializer->read(&m_blueprint);
    deserializer->read(&m_scene_data);
    if (!deserializer->is_valid())
        m_canvases.clear();
    return this + 1;
}

// The first canvas's grid stands for the job. The product is taken in 64 bits, because 65536
// columns by 65536 rows make 4294967296 tiles, one more than 32 bits can hold.
uint64_t Render_tile_job_hwrc::get_num_tiles() const
{
    if (m_canvases.empty())
        return 0;
    const Canvas_wrapper_hwrc& c = m_canvases[0];
    return c.tile_columns > 0 && c.tile_rows > 0 ? uint64_t(c.tile_columns) * uint64_t(c.tile_rows) : 0;
}

Tile_params Render_tile_job_hwrc::compute_tile_params(uint64_t index) const
{
    // Without a canvas there is no grid to place the index in, so default parameters are returned.
    if (m_canvases.empty())
        return Tile_params();
    const Canvas_wrapper_hwrc& c = m_canvases[0];
    return tile_params(index, c.width, c.height, c.tiling());
}

// The stand-by result of each failure: one zeroed tile a canvas, with the size and type a rendered
// one would have, so that write_tiles and the remote checks take it like any other.
Tile_list Render_tile_job_hwrc::empty_tiles() const
{
    Tile_list tiles;
    for (const Canvas_wrapper_hwrc& c : m_canvases) {
        std::unique_ptr<DBFRAME::Fb_tile> tile(new DBFRAME::Fb_tile(c.tile_width, c.tile_height, c.tile_type()));
        if (void* data = tile->get_data())
            std::memset(data, 0, size_t(c.tile_width) * size_t(c.tile_height) * size_t(tile->get_bytes_per_pixel()));
        tiles.push_back(std::move(tile));
    }
    return tiles;
}

void Render_tile_job_hwrc::write_tiles(const Tile_list& tiles, const Tile_params& params) const
{
    // Bounded by both lists, so a list shorter than the canvases leaves the remaining canvases as
    // they are.
    for (size_t i = 0; i < m_canvases.size() && i < tiles.size(); ++i) {
        // The buffer's rows are as long as the tile even where fewer pixels are to be written,
        // which is why tile_width is passed besides the rectangle's width.
        const Canvas_wrapper_hwrc& c = m_canvases[i];
        if (!c.canvas || !tiles[i] || params.width <= 0 || params.height <= 0)
            continue;
        // A label tile holds 8-bit RGBA: the canvas access converts it into the canvas's type.
        c.canvas->write_rect(static_cast<const unsigned char*>(tiles[i]->get_data()), false, c.tile_type(), params.x,
                             params.y, params.width, params.height, c.tile_width, 0);
    }
}

// Renders and writes on the host that holds the canvases. Without a module or an execution context
// the manager is null; render_tile then logs a warning and returns black tiles, which are written
// all the same.
void Render_tile_job_hwrc::execute_fragment(DB::Transaction* transaction, uint64_t index, uint64_t count,
                                            const SCHED::Job_execution_context* context)
{
    const Tile_params params = compute_tile_params(index);
    Hwrc_module* module = Hwrc_module::access_module();
    HWLIB::Hw_renderer_mgr* manager =
        module && context ? module->get_device_renderer_manager(context->device_index) : nullptr;
    const Tile_list tiles = render_tile(transaction, index, count, params, manager);
    write_tiles(tiles, params);
}

// Same rendering as execute_fragment, but the tiles go to the serializer: first their number, then
// each in canvas order. As render_tile returns one tile a canvas even when it fails, the receiver
// can demand an exact count.
void Render_tile_job_hwrc::execute_fragment_remote(SERIAL::Serializer* serializer, DB::Transaction* transaction,
                                                   uint64_t index, uint64_t count,
                                                   const SCHED::Job_execution_context* context)
{
    const Tile_params params = compute_tile_params(index);
    Hwrc_module* module = Hwrc_module::access_module();
    HWLIB::Hw_renderer_mgr* manager =
        module && context ? module->get_device_renderer_manager(context->device_index) : nullptr;
    const Tile_list tiles = render_tile(transaction, index, count, params, manager);
    serializer->write(SERIAL::u32(tiles.size()));
    for (const auto& tile : tiles)
        tile->serialize(serializer);
}

// Counterpart of execute_fragment_remote. The rectangle is computed again from the index, as only
// pixels travel back.
void Render_tile_job_hwrc::receive_remote_result(SERIAL::Deserializer* deserializer, DB::Transaction*,
                                                 uint64_t index, uint64_t)
{
    const Tile_params params = compute_tile_params(index);
    SERIAL::u32 count = 0;
    deserializer->read(&count);
    Tile_list tiles;
    // Once false, the loop stops: after one misfit the position in the input no longer marks the
    // start of a tile.
    bool sound = deserializer->is_valid() && count == m_canvases.size();
    for (size_t i = 0; sound && i < m_canvases.size(); ++i) {
        const Canvas_wrapper_hwrc& c = m_canvases[i];
        std::unique_ptr<DBFRAME::Fb_tile> tile(new DBFRAME::Fb_tile);
        tile->deserialize(deserializer);
        ATTR::Type_code type = ATTR::TYPE_ILLEGAL;
        int components = 0;
        tile->get_format(&type, &components);
        // write_tiles hands on the raw buffer with the canvas's own tile size and type, so a
        // smaller tile or one of smaller pixels would be read past its end.
        sound = deserializer->is_valid() && tile->get_tilesize_x() == c.tile_width &&
                tile->get_tilesize_y() == c.tile_height && type == c.tile_type();
        tiles.push_back(std::move(tile));
    }
    if (!sound) {
        if (LOG::mod_log)
            LOG::mod_log->error(SYSTEM::M_HWRC, LOG::ILogger::REND, 6,
                                "Remote result of tile %llu does not fit its canvases; the tile stays black.",
                                static_cast<unsigned long long>(index));
        // Replaces the whole list, including tiles that were read well before the misfit.
        tiles = empty_tiles();
    }
    write_tiles(tiles, params);
}

// Draws the rectangle once for each canvas and returns the tiles in canvas order. Problems found
// before the drawing, and a failed colour pass, give black tiles for the whole list; a failed
// readback blackens only its own canvas.
Tile_list Render_tile_job_hwrc::render_tile(DB::Transaction* transaction, uint64_t index, uint64_t count,
                                            const Tile_params& params, HWLIB::Hw_renderer_mgr* manager) const
{
    // Failures are gathered instead of returned at once, so that each cause is logged. A closed
    // transaction leaves the scene tag invalid and hence no renderer, and logs both warning 5 and
    // warning 3.
    bool failed = false;
    HWLIB::Hw_renderer* renderer = nullptr;
    DB::Tag scene;
    if (transaction && transaction->is_open()) {
        DB::Access<RENDER::Render_scene_data> data(DB::Typed_tag<RENDER::Render_scene_data>(m_scene_data),
                                                   transaction);
        if (data.get_ptr())
            scene = data->get_scene();
    }
    if (manager && scene.is_valid())
        renderer = manager->get_scene_renderer(scene, transaction);
    if (!renderer) {
        warn(5, "Render tile without renderer, failed.");
        failed = true;
    }
    if (!transaction || !transaction->is_open()) {
        warn(3, "Render tile without open transaction, failed.");
        failed = true;
    }
    // The formats of all canvases are settled before anything is drawn, so an unsupported one
    // costs no rendering.
    std::vector<HWLIB::Hw_pixmap_format_enum> formats;
    for (const Canvas_wrapper_hwrc& c : m_canvases) {
        // A label canvas is drawn as 8-bit RGBA whatever its type.
        const HWLIB::Hw_pixmap_format_enum f =
            c.name == LABEL_CANVAS ? HWLIB::PIXFMT_R8G8B8A8
                                   : HWLIB::find_hardware_format(c.type, HWLIB::Hw_pixmap_format::COLOR, 0);
        if (f == HWLIB::PIXFMT_UNDEFINED) {
            warn(9, "Unsupported framebuffer format for hw rendering, failed.");
            return empty_tiles();
        }
        formats.push_back(f);
    }
    // Past this point the renderer, the manager and the transaction are known to be there, and
    // m_canvases[0] exists.
    if (failed || m_canvases.empty())
        return empty_tiles();
    renderer->m_cuda_device = manager->get_cuda_device();

    const TRAVERSE::Access_scene access(scene, transaction);
    DB::Access<TRAVERSE::Scene_leaf_camera> leaf(DB::Typed_tag<TRAVERSE::Scene_leaf_camera>(access.get_scene().m_camera),
                                                 transaction);
    // A scene without a readable camera leaf or camera element has no view to draw, so its tiles
    // stay black.
    if (!leaf.get_ptr())
        return empty_tiles();
    DB::Access<CAMERA::Camera> camera(DB::Typed_tag<CAMERA::Camera>(leaf->m_camera.m_tag), transaction);
    if (!camera.get_ptr())
        return empty_tiles();
    {
        const Canvas_wrapper_hwrc& first = m_canvases[0];
        // Places the camera's window relative to the tile's corner to skip tiles outside it. The
        // window's upper edges are inclusive, hence the + 1. For a tile at x 256, 256 wide, a
        // window from 600 to 799 gives wxl 344, beyond 256, and one from 0 to 99 gives wxh -156:
        // both are skipped. A window that only touches the tile's edge is still rendered.
        const long long wxl = camera->get_window_xl() - params.x, wyl = camera->get_window_yl() - params.y;
        const long long wxh = (long long)camera->get_window_xh() - params.x + 1;
        const long long wyh = (long long)camera->get_window_yh() - params.y + 1;
        if (wxl > first.tile_width || wyl > first.tile_height || wxh < 0 || wyh < 0)
            return empty_tiles();
    }

    const TRAVERSE::Option_trace& trace = access.get_scene().m_options.trace;
    const float samples = trace.samples;
    HWLIB::Hw_rc* rc = renderer->get_hwrc();
    Tile_list tiles;
    // Each canvas gets a pass of its own, because the output set carries one colour format and one
    // sample rate.
    for (size_t i = 0; i < m_canvases.size(); ++i) {
        const Canvas_wrapper_hwrc& c = m_canvases[i];
        const bool supersampled = is_supersampled(c.type, c.name);
        HWLIB::Hw_render_output_param colour;
        colour.width = c.tile_width;
        colour.height = c.tile_height;
        colour.name = c.name;
        colour.filter = output_filter(trace.filter);
        colour.filter_width = trace.radius;
        // Canvases that must not be averaged are drawn with one sample a pixel, whatever the
        // scene's options ask for.
        colour.samples = supersampled ? sample_rate(samples) : 1.0f;
        colour.target_kind = 0;
        colour.output_type = HWLIB::Hw_render_output_param::COLOR;
        colour.format = formats[i];
        colour.type_code = c.type;
        // Vectors of two are drawn into a three-channel float target and read back as vectors of
        // three; the third component is dropped after the readback.
        if (c.type == ATTR::TYPE_VECTOR2) {
            colour.format = HWLIB::PIXFMT_R16G16B16F;
            colour.type_code = ATTR::TYPE_VECTOR3;
        }
        if (c.name == LABEL_CANVAS) {
            colour.format = HWLIB::PIXFMT_R8G8B8A8;
            colour.type_code = ATTR::TYPE_RGBA;
        }
        // Copied from the finished colour description, so that both buffers agree in size and
        // sample count; only kind, format and type differ.
        HWLIB::Hw_render_output_param depth = colour;
        depth.output_type = HWLIB::Hw_render_output_param::DEPTH_STENCIL;
        depth.format = HWLIB::PIXFMT_D24S8;
        depth.type_code = ATTR::TYPE_INT32;
        // A renderer without a resource context ends in the same error as a set that could not be
        // made.
        HWLIB::Hw_render_output_set* set = rc ? rc->set_current_output_set({colour, depth}) : nullptr;
        if (!set) {
            if (LOG::mod_log)
                LOG::mod_log->error(SYSTEM::M_HWRC, LOG::ILogger::REND, 3,
                                    "Hardware renderer failed to create tile frame buffer (FBO)");
            return empty_tiles();
        }
        if (!set->activate(0)) {
            if (LOG::mod_log)
                LOG::mod_log->error(SYSTEM::M_HWRC, LOG::ILogger::REND, 4,
                                    "Hardware renderer failed to bind tile frame buffer (FBO)");
            return empty_tiles();
        }
        HWLIB::Hw_render_tile tile;
        if (std::shared_ptr<HWLIB::Hw_render_output> out = (*set)[0])
            tile.ss = out->get_ss_descriptor();
        tile.x = params.x;
        tile.y = params.y;
        if (LOG::mod_log)
            LOG::mod_log->vstat(SYSTEM::M_OGL, LOG::ILogger::GPU, "Rendering Tile %d/%d. Size: %d,%d Samples: %2.2f",
                                int(index + 1), int(count), tile.ss.width, tile.ss.height, double(samples));
        // Both name and type must match: a scalar canvas of another name is drawn like a colour
        // canvas.
        const bool depth_canvas = c.name == DEPTH_CANVAS && c.type == ATTR::TYPE_SCALAR;
        std::vector<float> depths;
        bool depth_read = false;
        const double t0 = now();
        bool rendered = true;
        // Depth takes precedence over the blueprint mode. Its failure is kept apart from
        // `rendered`, so a missing depth costs only the depth canvas and not the whole tile.
        if (depth_canvas)
            depth_read = renderer->render_depth(transaction, m_scene_data, tile, &depths);
        else if (m_blueprint)
            rendered = renderer->render_blueprint(transaction, m_scene_data, tile);
        else
            rendered = renderer->render(transaction, m_scene_data, tile, supersampled);
        const double t1 = now();
        if (!rendered) {
            if (LOG::mod_log)
                LOG::mod_log->error(SYSTEM::M_HWRC, LOG::ILogger::REND, 4, "hardware renderer failed to render %dx%d tile",
                                    c.tile_width, c.tile_height);
            // The output set must be released on this way out as well. Tiles already finished for
            // earlier canvases are given up, and the caller gets a full black list.
            set->deactivate();
            return empty_tiles();
        }
        const double t2 = now();
        std::unique_ptr<DBFRAME::Fb_tile> out(new DBFRAME::Fb_tile(c.tile_width, c.tile_height, c.tile_type()));
        const size_t pixels = size_t(c.tile_width) * size_t(c.tile_height);
        bool read = false;
        if (depth_canvas) {
            // The number of depths is checked against the tile before the copy, which would
            // otherwise read past the vector's end.
            read = depth_read && depths.size() == pixels;
            if (read)
                std::memcpy(out->get_data(), depths.data(), pixels * sizeof(float));
            else
                warn(11, "Render tile without a readable depth, its depth canvas stays 0.");
        } else if (c.type == ATTR::TYPE_VECTOR2) {
            std::vector<float> three(pixels * 3);
            read = set->get_image_data(0, three.data());
            float* two = static_cast<float*>(out->get_data());
            // Packs three floats a pixel into two: for pixel 5, elements 15 and 16 go to 10 and
            // 11, and element 17 is dropped. Nothing is copied after a failed readback.
            for (size_t p = 0; read && p < pixels; ++p) {
                two[2 * p] = three[3 * p];
                two[2 * p + 1] = three[3 * p + 1];
            }
        } else {
            read = set->get_image_data(0, out->get_data());
        }
        // Clears the tile after a failed readback, so that the canvas shows black and not whatever
        // the buffer held.
        if (!read)
            std::memset(out->get_data(), 0, pixels * size_t(out->get_bytes_per_pixel()));
        tiles.push_back(std::move(out));
        const double t3 = now();
        // The first figure is the sum of the two in brackets, drawing and then readback; the
        // moment between t1 and t2 is left out.
        if (LOG::mod_log)
            LOG::mod_log->vstat(SYSTEM::M_HWRC, LOG::ILogger::GPU, "Rendering Time Tile %d/%d: %4.3fs (%4.3fs + %4.3fs)\n",
                                int(index + 1), int(count), (t1 - t0) + (t3 - t2), t1 - t0, t3 - t2);
        // Released before the next canvas, which sets and activates an output set of its own.
        set->deactivate();
    }
    return tiles;
}

void register_render_tile_job(SERIAL::Deserialization_manager* manager)
{
    // The test makes repeated calls harmless: a class id the manager already knows is not
    // registered again.
    if (manager && !manager->is_registered(RENDER_TILE_JOB_HWRC_CLASS_ID))
        manager->register_class(RENDER_TILE_JOB_HWRC_CLASS_ID, +[]() -> SERIAL::Serializable* {
            // Makes an empty job that deserialize fills afterwards. The plus sign turns the
            // lambda, which captures nothing, into a plain function pointer.
            return new Render_tile_job_hwrc;
        });
}

} // namespace HWRC
} // namespace QV
