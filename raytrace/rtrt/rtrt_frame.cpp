/*
 * Turns one frame into fragments, each a piece of an image row, and gathers their pixels into the
 * render target's first canvas. render picks the pixel type and either the canvas's own tile or a
 * private frame, clears it, runs the job on it and, for a private frame, copies the result out.
 * Each fragment first goes through setup, which reads camera, environment and trace options once
 * per job, then borrows a render cache from the pool and traces its piece four pixels at a time.
 * Local fragments write straight into the shared frame tile, which needs no lock because their
 * pieces do not overlap. Remote ones fill a small tile that is serialized back and checked before
 * its pixels are accepted.
 */
#include "raytrace/rtrt/rtrt_frame.h"

#include "base/log/log.h"
#include "base/serial/serial.h"
#include "db/core/access.h"
#include "db/core/transaction.h"
#include "image/core/image.h"
#include "opengl/samp/samp_halton.h"
#include "raytrace/rtrt/rtrt_cache.h"
#include "raytrace/rtrt/rtrt_module.h"
#include "raytrace/rtrt/rtrt_shader.h"
#include "scene/element/camera.h"
#include "scene/element/dbframe.h"
#include "scene/render/render_target.h"
#include "scene/traverse/traverse_func.h"
#include "scene/traverse/traverse_leaves.h"
#include "scene/traverse/traverse_scene_element.h"
#include "softshader/simplify/simplify_shader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace QV {
namespace RTRT {

namespace {

// Vectors of almost no length are left as they are, since dividing by such a length would spread
// infinities or NaNs into the ray directions.
void scale_unit(float v[3])
{
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length > 1e-10f)
        for (int k = 0; k < 3; ++k)
            v[k] /= length;
}

// For non-negative input the result lies in [0, 1); fmod keeps the sign, so a negative input would
// give a negative result.
float frac(float v)
{
    return std::fmod(v, 1.0f);
}

} // namespace

// Both render and deserialize ask this, so a job built here has a pixel type that the receiving
// host accepts as well.
bool is_frame_pixel_type(ATTR::Type_code type)
{
    switch (type) {
    case ATTR::TYPE_INT8:
    case ATTR::TYPE_SCALAR:
    case ATTR::TYPE_COLOR:
    case ATTR::TYPE_RGB:
    case ATTR::TYPE_RGBA:
    case ATTR::TYPE_RGBE:
    case ATTR::TYPE_RGB_16:
    case ATTR::TYPE_RGBA_16:
    case ATTR::TYPE_RGB_FP: return true;
    default: return false;
    }
}

SERIAL::Serializable* rtrt_fragmented_tile_job_factory()
{
    return new Rtrt_fragmented_tile_job;
}

Rtrt_fragmented_tile_job::Rtrt_fragmented_tile_job() = default;

// A piece count of at least 1 is kept here because piece_of divides by it. The raster origin stays
// at 0, 0.
Rtrt_fragmented_tile_job::Rtrt_fragmented_tile_job(DBFRAME::Fb_tile* tile, DB::Tag scene_tag, DB::Tag job,
                                                   std::uint32_t w, std::uint32_t h, ATTR::Type_code type,
                                                   std::uint32_t per_row)
    : frame_tile(tile), scene(scene_tag), bsp_job(job), width(w), height(h), pixel_type(type),
      fragments_per_row(per_row < 1 ? 1 : per_row)
{
}

Rtrt_fragmented_tile_job::~Rtrt_fragmented_tile_job() = default;

// The order of the fields is the wire format: deserialize reads the two tags and then six words in
// exactly this sequence, so both must change together.
const SERIAL::Serializable* Rtrt_fragmented_tile_job::serialize(SERIAL::Serializer* serializer) const
{
    serializer->write(scene);
    serializer->write(bsp_job);
    serializer->write(SERIAL::u32(width));
    serializer->write(SERIAL::u32(height));
    serializer->write(SERIAL::u32(x_start));
    serializer->write(SERIAL::u32(y_start));
    serializer->write(SERIAL::u32(pixel_type));
    serializer->write(SERIAL::u32(fragments_per_row));
    return this + 1;
}

SERIAL::Serializable* Rtrt_fragmented_tile_job::deserialize(SERIAL::Deserializer* deserializer)
{
    SERIAL::u32 f[6] = {};
    deserializer->read(&scene);
    deserializer->read(&bsp_job);
    deserializer->read_array(f, 6);
    // The job counts as invalid until every check has passed, and do_execute_fragment returns at
    // once for an invalid job.
    m_valid = false;
    if (!deserializer->is_valid())
        return this + 1;
    // Width and height must be at least 1, while the raster origin may be 0. With each value at
    // most 65536, origin plus column stays far inside 32 bits.
    const bool sizes = f[0] >= 1 && f[0] <= MAX_FRAME_SIZE && f[1] >= 1 && f[1] <= MAX_FRAME_SIZE &&
                       f[2] <= MAX_FRAME_SIZE && f[3] <= MAX_FRAME_SIZE;
    const bool type = f[4] < SERIAL::u32(ATTR::TYPE_CODE_COUNT) && is_frame_pixel_type(ATTR::Type_code(f[4]));
    // At most one piece per column, so that the integer division in piece_of gives each piece at
    // least one pixel; at least one, so that it never divides by zero.
    const bool pieces = f[5] >= 1 && f[5] <= f[0];
    if (!SCENE::check_read(deserializer, sizes, "tile job frame size out of range") ||
        !SCENE::check_read(deserializer, type, "tile job pixel type unknown") ||
        !SCENE::check_read(deserializer, pieces, "tile job pieces per row out of range"))
        return this + 1;
    width = f[0];
    height = f[1];
    x_start = f[2];
    y_start = f[3];
    pixel_type = ATTR::Type_code(f[4]);
    fragments_per_row = f[5];
    m_valid = true;
    return this + 1;
}

// Fragments are numbered along each row, then row by row. The last piece of a row takes the
// remainder: with width 1000 and 7 pieces, each is 1000 / 7 = 142 wide, and the last starts at 852
// and is 148 wide. Index 9 is then row 1, column 2, starting at 284. The row is not checked
// against the height here; callers do that.
void Rtrt_fragmented_tile_job::piece_of(std::uint64_t index, std::uint32_t* x0, std::uint32_t* w,
                                        std::uint32_t* row) const
{
    const std::uint32_t F = fragments_per_row;
    const std::uint32_t column = std::uint32_t(index % F);
    *row = std::uint32_t(index / F);
    const std::uint32_t piece = width / F;
    *x0 = column * piece;
    *w = column == F - 1 ? width - piece * (F - 1) : piece;
}

// Both coordinates are fractions of a pixel. With 4 samples y runs through 0, 0.25, 0.5 and 0.75,
// while x advances by lattice_step and wraps at 1. Point 0 is the pixel's own corner, 0, 0.
void Rtrt_fragmented_tile_job::lattice_point(std::uint32_t i, float* x, float* y) const
{
    *x = frac(float(i) * lattice_step);
    *y = frac(float(i) * inv_samples);
}

// Every fragment calls this, but only the first does the work. The others either see the flag set,
// with the acquire load pairing with the release store at the end so that all fields are visible,
// or wait for the mutex and find the flag on the second look. The same non-recursive mutex guards
// the cache pool, so this must not be called while holding it.
void Rtrt_fragmented_tile_job::setup(DB::Transaction* transaction)
{
    if (set_up.load(std::memory_order_acquire))
        return;
    std::lock_guard<std::mutex> guard(mutex);
    if (set_up.load(std::memory_order_relaxed))
        return;
    TRAVERSE::Access_scene access(scene, transaction);
    const TRAVERSE::Scene& top = access.get_scene();
    trace_options = top.m_options.trace;
    const float s = trace_options.samples;
    // Negative or huge counts would make the sample loop endless in practice.
    samples = !(s >= 1.0f) ? 0u : s > float(MAX_SAMPLES) ? MAX_SAMPLES : std::uint32_t(s);
    const int n = int(samples);
    const int g = lattice_generator(n);
    lattice_step = n > 0 ? float(g) / float(n) : 0.0f;
    inv_samples = n > 0 ? 1.0f / float(n) : 1.0f;

    // Without a usable camera the resolution stays 0, so the pixel loop ends at its first packet
    // and nothing is traced.
    DB::Access<TRAVERSE::Scene_leaf_camera> leaf(top.m_camera, transaction);
    if (leaf.get_ptr() && !leaf.is_empty_stand_in()) {
        const TRAVERSE::Leaf_camera& c = leaf->m_camera;
        // Index 0 means no environment function. The texture and the two colours are taken only
        // from a function that has a simplified form; otherwise they keep their defaults.
        if (c.m_environment_function != 0) {
            const TRAVERSE::Leaf_func* function =
                access.function_ptr(TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, c.m_environment_function));
            if (function && function->m_simplified) {
                env_texture = function->m_simplified->texture;
                env_color1 = function->m_simplified->env_color1;
                env_color2 = function->m_simplified->env_color2;
            }
        }
        DB::Access<CAMERA::Camera> camera(c.m_tag, transaction);
        if (camera.get_ptr() && !camera.is_empty_stand_in()) {
            orthographic = camera->get_orthographic();
            // The matrix follows the row vector convention: rows 0 and 1 are the camera's right
            // and up axes, row 3 its position, and the view direction is row 2 negated, because
            // the camera looks down its negative z axis.
            const TRAVERSE::Matrix4d& m = c.m_obj2world;
            for (int k = 0; k < 3; ++k) {
                position[k] = float(m(3, k));
                view_dir[k] = -float(m(2, k));
                right[k] = float(m(0, k));
                up[k] = float(m(1, k));
            }
            scale_unit(view_dir);
            scale_unit(right);
            scale_unit(up);
            // The image plane lies at distance 1, so aperture over focal length is its width
            // there. Aperture 36 and focal 50 give 0.72, and at 720 pixels across each pixel is
            // 0.001 wide. An orthographic view uses the aperture itself as width.
            const float focal = orthographic ? 1.0f : camera->get_focal();
            const float a = camera->get_aperture() / focal;
            const float aspect = camera->get_aspect();
            res_x = float(camera->get_resolution_x());
            res_y = float(camera->get_resolution_y());
            pixel_width = a / res_x;
            pixel_height = a / aspect / res_y;
            // The corner is where right and up offsets are both smallest. In perspective it is a
            // direction from the eye; in an orthographic view it is a point in space, hence the
            // position in place of the view direction.
            for (int k = 0; k < 3; ++k)
                corner[k] = -0.5f * (a / aspect) * up[k] - 0.5f * a * right[k] +
                            (orthographic ? position[k] : view_dir[k]);
            offset_x = camera->get_offset_x();
            offset_y = camera->get_offset_y();
        }
    }
    // Must stay the last step: once this is stored, other fragments read the fields without the
    // lock.
    set_up.store(true, std::memory_order_release);
}

void Rtrt_fragmented_tile_job::do_execute_fragment(DB::Transaction* transaction, std::uint64_t index,
                                                   DBFRAME::Fb_tile* tile, bool local)
{
    if (!m_valid || !tile || !transaction)
        return;
    setup(transaction);
    std::uint32_t x0, piece, row;
    piece_of(index, &x0, &piece, &row);
    if (row >= height)
        return;
    // A cache belongs to one fragment at a time. A new one is built only when the pool is empty,
    // so a job makes no more caches than it has fragments running at once.
    std::unique_ptr<Rtrt_render_cache> cache;
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (cache_pool.empty()) {
            cache.reset(new Rtrt_render_cache(transaction, scene, bsp_job));
        } else {
            cache = std::move(cache_pool.back());
            cache_pool.pop_back();
        }
    }
    RTI::Boundary view(cache->get_boundary());
    unsigned rays_shot = 0;
    {
        Rtrt_shader shader(transaction, env_texture, env_color1, env_color2, view, int(samples), cache->vertex_normals,
                           cache->vertex_uvs, cache->triangle_materials, cache->lights, trace_options.depth,
                           trace_options.depth_refract, trace_options.depth_reflect,
                           trace_options.importance_cutoff_min, trace_options.importance_cutoff_max, *cache,
                           cache->visibility_cache, cache->func_cache);
        const SAMP::Sampler* sampler = SAMP::default_sampler();
        // The raster origin shifts which camera pixels are traced, not where they land: it is
        // subtracted again when a local fragment writes to the tile.
        const std::uint32_t y = y_start + row;
        const std::uint32_t first = x_start + x0;
        const std::uint32_t last = first + piece;
        // The row's starting point on the image plane, shared by the whole piece when there is one
        // sample per pixel. The lattice path starts from the corner instead, as its height changes
        // with each sample.
        float Ry[3];
        for (int k = 0; k < 3; ++k)
            Ry[k] = corner[k] + ((float(y) + offset_y) * pixel_height) * up[k];
        bool stopped = false;
        bool offsets_wanted = false;
        // The last packet may reach past the piece. Its surplus rays are traced but their colours
        // are dropped when the pixels are written.
        for (std::uint32_t x = first; x < last; x += 4) {
            // A closed transaction ends the piece early; the pixels done so far stay, and the
            // cache still goes back to the pool.
            if (!transaction->is_open()) {
                stopped = true;
                break;
            }
            if (float(x) >= res_x || float(y) >= res_y)
                break;
            const float weights[4] = {1, 1, 1, 1};
            RTI::V2D offsets[4] = {};
            // Numbered across the camera's full resolution, not within the piece, so a pixel's
            // offsets do not depend on how the row was cut.
            const std::uint32_t pixel = std::uint32_t(float(y) * res_x + float(x));
            // The pixels' sample offsets cost more than a primary hit and only measured
            // materials read them: they are worked out once the fragment has read them.
            auto work_out_offsets = [&] {
                for (std::uint32_t k = 0; k < 4; ++k) {
                    const std::uint32_t p = pixel + k;
                    // Dimension 3 of the sampler, scaled by the pixel number, picks the index at
                    // which dimensions 0 and 1 are read. Without a sampler all offsets are 0.
                    const std::uint32_t j = sampler ? std::uint32_t(double(p) * sampler->sample(3, p)) : 0u;
                    offsets[k].u = sampler ? float(sampler->sample(0, j)) : 0.0f;
                    offsets[k].v = sampler ? float(sampler->sample(1, j)) : 0.0f;
                }
            };
            if (offsets_wanted)
                work_out_offsets();
            Color4 sum{};
            // Sample counts 0 and 1 both mean a single ray at the camera's pixel offset, without
            // the lattice.
            const std::uint32_t count = samples <= 1 ? 1u : samples;
            for (std::uint32_t i = 0; i < count; ++i) {
                alignas(16) RTI::SSE_Rays rays{};
                for (std::uint32_t k = 0; k < 4; ++k) {
                    float Q[3];
                    if (samples <= 1) {
                        for (int c = 0; c < 3; ++c)
                            Q[c] = Ry[c] + ((float(x + k) + offset_x) * pixel_width) * right[c];
                    } else {
                        float lx, ly;
                        lattice_point(i, &lx, &ly);
                        for (int c = 0; c < 3; ++c)
                            Q[c] = corner[c] + ((float(y) + offset_y + ly) * pixel_height) * up[c] +
                                   ((float(x + k) + offset_x + lx) * pixel_width) * right[c];
                    }
                    // Orthographic rays are parallel and start on the image plane; perspective
                    // rays all start at the eye and point through it. The perspective direction is
                    // not scaled to unit length here.
                    rays.org_x[k] = orthographic ? Q[0] : position[0];
                    rays.org_y[k] = orthographic ? Q[1] : position[1];
                    rays.org_z[k] = orthographic ? Q[2] : position[2];
                    rays.dir_x[k] = orthographic ? view_dir[0] : Q[0];
                    rays.dir_y[k] = orthographic ? view_dir[1] : Q[1];
                    rays.dir_z[k] = orthographic ? view_dir[2] : Q[2];
                }
                const Color4 c = shader.execute(rays, int(i), offsets, weights);
                if (!offsets_wanted && shader.offsets_read()) {
                    // Shaded with offsets not yet worked out: again from the first sample.
                    offsets_wanted = true;
                    work_out_offsets();
                    sum = Color4{};
                    // The loop's increment wraps this to 0, so the packet starts over with an
                    // empty sum. It happens at most once per fragment, since offsets_wanted stays
                    // set and later packets work out their offsets beforehand.
                    i = std::uint32_t(-1);
                    continue;
                }
                for (int k = 0; k < 4; ++k) {
                    sum.r[k] += c.r[k];
                    sum.g[k] += c.g[k];
                    sum.b[k] += c.b[k];
                    sum.a[k] += c.a[k];
                }
            }
            const float scale = samples <= 1 ? 1.0f : inv_samples;
            for (std::uint32_t k = 0; k < 4; ++k) {
                // Columns past the piece belong to the next fragment, which may be writing them
                // now. A piece of 142 from column 0 ends with a packet at 140, of which only 140
                // and 141 are kept.
                if (x + k >= last || double(pixel) + k >= double(res_x) * double(res_y))
                    continue;
                const float rgba[4] = {sum.r[k] * scale, sum.g[k] * scale, sum.b[k] * scale, sum.a[k] * scale};
                // The local tile is the whole frame, addressed by frame column and row; the remote
                // one holds just this piece, so its column 0 is the piece's first and its row is
                // 0.
                if (local)
                    tile->set_pixel(int(x + k - x_start), int(y - y_start), rgba);
                else
                    tile->set_pixel(int(x + k - first), 0, rgba);
            }
        }
        rays_shot = shader.get_ray_count();
        if (!stopped)
            if (LOG::ILogger* l = SCENE::logger())
                l->debug(SYSTEM::M_RTRT, LOG::ILogger::REND, "end ray tracing: shot rays %d", int(rays_shot));
    }
    // The shader works on this cache's data and has gone out of scope by now, so the next fragment
    // can take the cache over.
    std::lock_guard<std::mutex> guard(mutex);
    cache_pool.push_back(std::move(cache));
}

void Rtrt_fragmented_tile_job::execute_fragment(DB::Transaction* transaction, std::uint64_t index, std::uint64_t)
{
    do_execute_fragment(transaction, index, frame_tile, true);
}

void Rtrt_fragmented_tile_job::execute_fragment_remote(SERIAL::Serializer* serializer, DB::Transaction* transaction,
                                                       std::uint64_t index, std::uint64_t)
{
    std::uint32_t x0, piece, row;
    piece_of(index, &x0, &piece, &row);
    // An invalid job still answers, but with a tile of no size, which the sending host refuses
    // because it differs from the piece.
    DBFRAME::Fb_tile tile(m_valid ? int(piece) : 0, m_valid ? 1 : 0, pixel_type);
    do_execute_fragment(transaction, index, &tile, false);
    tile.serialize(serializer);
}

// Copies a remote piece into the frame after checking it. The bounds tests keep the writes inside
// the frame tile whatever arrives; a refused piece leaves its pixels as they were and logs a
// warning.
void Rtrt_fragmented_tile_job::receive_remote_result(SERIAL::Deserializer* deserializer, DB::Transaction*,
                                                     std::uint64_t index, std::uint64_t)
{
    std::uint32_t x0, piece, row;
    piece_of(index, &x0, &piece, &row);
    DBFRAME::Fb_tile tile;
    tile.deserialize(deserializer);
    ATTR::Type_code type = ATTR::TYPE_ILLEGAL;
    int components = 0;
    tile.get_format(&type, &components);
    // A tile of another size or type than the piece's is not this piece's answer.
    if (!deserializer->is_valid() || !frame_tile || row >= height || tile.get_tilesize_x() != int(piece) ||
        tile.get_tilesize_y() != 1 || type != pixel_type || frame_tile->get_tilesize_y() <= int(row) ||
        frame_tile->get_tilesize_x() < int(x0 + piece)) {
        if (LOG::ILogger* l = SCENE::logger())
            l->warning(SYSTEM::M_RTRT, LOG::ILogger::REND, 5, "remote tile of fragment %llu refused",
                       static_cast<unsigned long long>(index));
        return;
    }
    for (std::uint32_t i = 0; i < piece; ++i) {
        float rgba[4];
        tile.get_pixel(int(i), 0, rgba);
        frame_tile->set_pixel(int(x0 + i), int(row), rgba);
    }
}

// Every path returns 0, so the result does not tell a rendered frame from a refused one.
int render(DB::Transaction* transaction, DB::Tag scene, DB::Tag bsp_job, RENDER::IRender_target* target,
           RENDER::IProgress_callback*)
{
    if (!transaction || !transaction->is_open() || !target || target->get_canvas_count() < 1)
        return 0;
    IMAGE::Canvas* canvas = target->get_canvas(0);
    if (!canvas)
        return 0;
    const int w = canvas->get_size_x(), h = canvas->get_size_y();
    if (w < 1 || h < 1 || std::uint32_t(w) > MAX_FRAME_SIZE || std::uint32_t(h) > MAX_FRAME_SIZE)
        return 0;
    ATTR::Type_code type = ATTR::TYPE_RGBA;
    int components = 0;
    canvas->get_format(&type, &components, 0);
    // A canvas in another type is still served: the frame is traced as RGBA and converted pixel by
    // pixel when copied out.
    if (!is_frame_pixel_type(type))
        type = ATTR::TYPE_RGBA;
    // A canvas that is one frame buffer tile of the frame's size and type is traced into
    // directly: a frame of its own would be new memory to clear and copy on every frame.
    DBFRAME::Fb_tile* direct = nullptr;
    // The tile found here stays pinned while it is traced into and is released after the job; one
    // that does not fit is released at once.
    if (canvas->get_tiles_x() == 1 && canvas->get_tiles_y() == 1)
        if (IMAGE::Tile* only = canvas->get_tile(0, 0, 0)) {
            auto* tile = dynamic_cast<DBFRAME::Fb_tile*>(only);
            ATTR::Type_code tile_type = ATTR::TYPE_ILLEGAL;
            int tile_components = 0;
            only->get_format(&tile_type, &tile_components);
            if (tile && tile_type == type && tile->get_tilesize_x() == w && tile->get_tilesize_y() == h &&
                tile->get_data())
                direct = tile;
            else
                only->unpin();
        }
    std::unique_ptr<DBFRAME::Fb_tile> own;
    if (!direct)
        own.reset(new DBFRAME::Fb_tile(w, h, type));
    DBFRAME::Fb_tile& frame = direct ? *direct : *own;
    // Pixels no fragment traces (beyond the camera's resolution) stay black.
    std::memset(frame.get_data(), 0, size_t(w) * size_t(h) * size_t(frame.get_bytes_per_pixel()));
    int pixels = mod_rtrt ? int(mod_rtrt->pixels_per_fragment.load()) : 128;
    if (pixels < 1)
        pixels = 1;
    // The division rounds down, so pieces are usually somewhat wider than asked: 1000 / 128 gives
    // 7 pieces of at least 142 pixels. A row narrower than one piece gives 0 and is raised to 1.
    std::uint32_t per_row = std::uint32_t(w) / std::uint32_t(pixels);
    if (per_row < 1)
        per_row = 1;
    Rtrt_fragmented_tile_job job(&frame, scene, bsp_job, std::uint32_t(w), std::uint32_t(h), type, per_row);
    // The product is formed in 64 bits because 65536 rows of 65536 one-pixel pieces would overflow
    // 32. The job lives on the stack and the frame is used right after, so all fragments must have
    // finished when this returns.
    transaction->execute_fragmented(&job, std::uint64_t(per_row) * std::uint64_t(h));
    if (direct) {
        direct->unpin();
        return 0;
    }
    const int tsx = canvas->get_tile_size_x(), tsy = canvas->get_tile_size_y();
    // A tile size below 1 would keep the loops below from advancing.
    if (tsx < 1 || tsy < 1)
        return 0;
    for (int ty = 0; ty < h; ty += tsy)
        for (int tx = 0; tx < w; tx += tsx) {
            IMAGE::Tile* tile = canvas->get_tile(tx, ty, 0);
            if (!tile)
                continue;
            // Tiles at the right and top edge may reach past the frame: with width 1000 and tiles
            // of 256, the one at column 768 gets only 232 columns.
            const int ex = std::min(w, tx + std::min(tsx, tile->get_tilesize_x()));
            const int ey = std::min(h, ty + std::min(tsy, tile->get_tilesize_y()));
            ATTR::Type_code tile_type = ATTR::TYPE_ILLEGAL;
            int tile_components = 0;
            tile->get_format(&tile_type, &tile_components);
            // A frame buffer tile of the frame's own type takes whole rows.
            auto* same = dynamic_cast<DBFRAME::Fb_tile*>(tile);
            if (same && tile_type == type && same->get_bytes_per_pixel() == frame.get_bytes_per_pixel() &&
                same->get_data() && ex > tx) {
                const size_t bpp = size_t(frame.get_bytes_per_pixel());
                const size_t row = size_t(ex - tx) * bpp;
                // Source and target rows have different lengths: the frame steps by its full
                // width, the tile by its own, even when only part of the tile's row is filled.
                for (int y = ty; y < ey; ++y)
                    std::memcpy(static_cast<unsigned char*>(same->get_data()) +
                                    size_t(y - ty) * size_t(same->get_tilesize_x()) * bpp,
                                static_cast<const unsigned char*>(frame.get_data()) +
                                    (size_t(y) * size_t(w) + size_t(tx)) * bpp,
                                row);
                tile->unpin();
                continue;
            }
            // Other tiles go through float RGBA, which lets get_pixel and set_pixel convert
            // between the two pixel types.
            for (int y = ty; y < ey; ++y)
                for (int x = tx; x < ex; ++x) {
                    float rgba[4];
                    frame.get_pixel(x, y, rgba);
                    tile->set_pixel(x - tx, y - ty, rgba);
                }
            tile->unpin();
        }
    return 0;
}

} // namespace RTRT
} // namespace QV
