/*
 * Bakes a scene's environment into a latitude-longitude colour image by tracing one ray per pixel
 * from the origin. Env_baking_job reads the resolution from the scene, creates the mipmap with its
 * single tile, and runs an Env_baking_frag_job over that tile. Each fragment takes a render
 * context from a pool guarded by a lock, fills a run of consecutive pixels and gives the context
 * back. No two fragments write the same pixel, so the tile itself is written without a lock.
 */
#include "raytrace/swrc/swrc_env_baking.h"

#include "base/log/log.h"
#include "base/serial/serial.h"
#include "base/system/module_ids.h"
#include "db/core/access.h"
#include "db/core/transaction.h"
#include "image/core/image.h"
#include "image/core/mipmap.h"
#include "raytrace/swrc/swrc_context.h"
#include "raytrace/swrc/swrc_frame_params.h"
#include "raytrace/swrc/swrc_render_data.h"
#include "raytrace/swrclib/swrclib_render_context.h"
#include "scene/element/dbimage.h"
#include "scene/traverse/traverse_access.h"
#include "scene/traverse/traverse_scene_element.h"

#include <algorithm>
#include <cmath>

namespace QV {
namespace SWRC {

namespace {

// Environment rays of the main trace: the environment alone is seen.
const std::uint32_t ENVIRONMENT_TRACE_FLAGS = 0x80040u;
const std::uint32_t MIN_RESOLUTION = 2, MAX_RESOLUTION = 8192;

} // namespace

// The bounds are applied in 64 bits before narrowing, so a negative setting becomes 2 and a huge
// one 8192 instead of wrapping. The lower bound also keeps the image height, resolution / 2, at 1
// or more.
std::uint32_t env_baking_resolution(std::int64_t resolution)
{
    return std::uint32_t(std::min<std::int64_t>(std::max<std::int64_t>(resolution, MIN_RESOLUTION), MAX_RESOLUTION));
}

// Takes the pixel's centre as a polar angle theta measured from -y and an azimuth phi, and gives a
// unit vector. With resolution 4, pixel (0, 0) has theta = phi = pi / 4 and looks along about
// (-0.5, -0.707, -0.5).
void env_baking_direction(std::uint32_t x, std::uint32_t y, std::uint32_t resolution, float direction[3])
{
    const float pi = 3.1415927f, two_pi = 6.2831855f;
    const float theta = (float(y) + 0.5f) / float(resolution / 2) * pi;
    const float phi = (float(x) + 0.5f) / float(resolution) * two_pi;
    const float cos_theta = std::cos(theta);
    // The max keeps a rounding error near the poles from putting a negative number under the root.
    const float sin_theta = std::sqrt(std::max(0.0f, 1.0f - cos_theta * cos_theta));
    direction[0] = -sin_theta * std::cos(phi);
    direction[1] = -cos_theta;
    direction[2] = -sin_theta * std::sin(phi);
}

const SERIAL::Serializable* Env_baking_job::serialize(SERIAL::Serializer* serializer) const
{
    Job::serialize(serializer);
    serializer->write(m_render_data);
    return this + 1;
}

SERIAL::Serializable* Env_baking_job::deserialize(SERIAL::Deserializer* deserializer)
{
    Job::deserialize(deserializer);
    deserializer->read(&m_render_data);
    // A stream that failed leaves the job with no render data instead of a half-read tag.
    if (!deserializer->is_valid())
        m_render_data = DB::Tag();
    return this + 1;
}

DB::Element_base* Env_baking_job::execute(DB::Transaction* transaction) const
{
    LOG::mod_log->stat(SYSTEM::M_SWRC, LOG::ILogger::REND, "sampling the environment shader...");
    std::uint32_t resolution = 0;
    {
        const DB::Access<Render_data_swrc> data(m_render_data, transaction);
        if (!data.get_ptr() || data.is_empty_stand_in() || !data->get_scene().is_valid()) {
            LOG::mod_log->error(SYSTEM::M_SWRC, LOG::ILogger::REND, 42,
                                "cannot sample the environment: no render data under tag %u",
                                m_render_data.get_uint());
            return new DBIMAGE::Image;
        }
        const TRAVERSE::Access_scene scene(data->get_scene(), transaction);
        resolution = env_baking_resolution(std::int64_t(scene.get_scene().m_options.ibl_texture_resolution));
    }
    const std::uint32_t width = resolution, height = resolution / 2;
    auto* mipmap = new IMAGE::Mipmap(ATTR::TYPE_COLOR, false);
    IMAGE::Tile* tile = nullptr;
    // The tile stays null when the level cannot be created; the sampling is then skipped and the
    // image still returned.
    if (mipmap->create_level(ATTR::TYPE_COLOR, width, height, 1, 0, width, height, false))
        tile = mipmap->create_tile(0, 0, 0, 0, true);
    if (tile) {
        // The fragment job lives on this stack and borrows the tile, so it depends on
        // execute_fragmented returning only after the last fragment.
        Env_baking_frag_job fragments(transaction, m_render_data, tile, resolution, ENV_BAKING_PIXELS_PER_FRAGMENT);
        const std::uint64_t count = fragments.fragment_count();
        if (count > 0)
            transaction->execute_fragmented(&fragments, count);
    }
    LOG::mod_log->stat(SYSTEM::M_SWRC, LOG::ILogger::REND, "sampling the environment shader... done.");
    return new DBIMAGE::Image(mipmap);
}

// A render context of the render data's scene that sees its environment only.
struct Env_baking_frag_job::Context {
    // Declared before context and so built first; the constructor body copies the environment
    // settings out of it.
    Frame_params params;
    Swrc_context context;

    Context(DB::Transaction* transaction, DB::Tag scene) : params(transaction, scene), context(transaction, scene, nullptr)
    {
        SWRCLIB::Swrclib_render_context& shading = context.get_shading();
        shading.environment_function = params.m_environment_function;
        shading.set_environment_map(params.m_environment_map);
        const SERIAL::Color& top = params.m_environment_top_color;
        const SERIAL::Color& bottom = params.m_environment_bottom_color;
        shading.background_top = SOFTSHAD::Vector4(top[0], top[1], top[2], top[3]);
        shading.background_bottom = SOFTSHAD::Vector4(bottom[0], bottom[1], bottom[2], bottom[3]);
    }
};

// Holds the fragment size to at least one pixel, since fragment_count divides by it.
Env_baking_frag_job::Env_baking_frag_job(DB::Transaction*, DB::Tag render_data, IMAGE::Tile* tile,
                                         std::uint32_t resolution, std::uint32_t pixels_per_fragment)
    : m_render_data(render_data), m_tile(tile), m_resolution(resolution),
      m_pixels_per_fragment(std::max<std::uint32_t>(1, pixels_per_fragment))
{
}

// Defined here, where Context is complete, because destroying the pool's unique pointers needs the
// full type.
Env_baking_frag_job::~Env_baking_frag_job() = default;

// Rounds up so that a last, shorter fragment covers the remainder: resolution 100 gives 100 * 50 =
// 5000 pixels and (5000 + 4095) / 4096 = 2 fragments.
std::uint64_t Env_baking_frag_job::fragment_count() const
{
    const std::uint64_t pixels = std::uint64_t(m_resolution) * (m_resolution / 2);
    return (pixels + m_pixels_per_fragment - 1) / m_pixels_per_fragment;
}

// Prefers an idle context and builds one only when the pool is empty. The building is done outside
// the lock, to let other fragments go on meanwhile. Returns null when there is no scene to build
// for.
std::unique_ptr<Env_baking_frag_job::Context> Env_baking_frag_job::take(DB::Transaction* transaction)
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (!m_idle.empty()) {
            std::unique_ptr<Context> context = std::move(m_idle.back());
            m_idle.pop_back();
            return context;
        }
    }
    DB::Tag scene;
    {
        const DB::Access<Render_data_swrc> data(m_render_data, transaction);
        if (data.get_ptr() && !data.is_empty_stand_in())
            scene = data->get_scene();
    }
    if (!scene.is_valid())
        return nullptr;
    return std::unique_ptr<Context>(new Context(transaction, scene));
}

void Env_baking_frag_job::give_back(std::unique_ptr<Context> context)
{
    if (!context)
        return;
    std::lock_guard<std::mutex> hold(m_lock);
    m_idle.push_back(std::move(context));
}

void Env_baking_frag_job::execute_fragment(DB::Transaction* transaction, std::uint64_t index, std::uint64_t)
{
    std::unique_ptr<Context> context = take(transaction);
    if (!context || !m_tile)
        return;
    const std::uint64_t width = m_resolution, pixels = width * (m_resolution / 2);
    const std::uint64_t first = index * m_pixels_per_fragment;
    // The last fragment stops at the image's end: with resolution 100, fragment 1 covers pixels
    // 4096 to 4999 and begins at x = 4096 % 100 = 96, y = 40.
    const std::uint64_t end = std::min<std::uint64_t>(first + m_pixels_per_fragment, pixels);
    SAMP::Sample_context sample;
    for (std::uint64_t p = first; p < end; ++p) {
        const std::uint32_t x = std::uint32_t(p % width), y = std::uint32_t(p / width);
        float d[3];
        env_baking_direction(x, y, m_resolution, d);
        RDIFF::Ray_diff ray;
        ray.origin = RDIFF::Vector3f(0.0f, 0.0f, 0.0f);
        ray.direction = RDIFF::Vector3f(d[0], d[1], d[2]);
        ray.dx.origin = ray.dx.direction = ray.dy.origin = ray.dy.direction = RDIFF::Vector3f(0.0f, 0.0f, 0.0f);
        const SOFTSHAD::Vector4 colour =
            context->context.get_shading().trace_main(ray, ENVIRONMENT_TRACE_FLAGS, 0.0, 1e36, &sample, false);
        const float rgba[4] = {colour[0], colour[1], colour[2], colour[3]};
        m_tile->set_pixel(int(x), int(y), rgba);
    }
    give_back(std::move(context));
}

void register_env_baking_classes(SERIAL::Deserialization_manager* manager)
{
    if (manager)
        manager->register_class(Env_baking_job::CLASS_ID, &Env_baking_job::factory);
}

} // namespace SWRC
} // namespace QV
