// One frame of the real-time ray tracer: a tile of the whole frame, each image row cut into
// pieces that run as fragments of the tile job '*FjR' on the scheduler's workers or on other
// hosts, and the tile copied into the render target's first canvas. A fragment traces its
// piece in packets of four primary rays through a render cache from the job's pool and a
// shading context of its own.
//
// A job that crosses to another host travels as 32 bytes (scene, tree job, width, height,
// raster origin, pixel type, pieces per row); a remote fragment answers one tile of its piece's
// width by one pixel.
#ifndef RAYTRACE_RTRT_RTRT_FRAME_H
#define RAYTRACE_RTRT_RTRT_FRAME_H

#include "base/attr/type.h"
#include "db/core/fragmented_job.h"
#include "db/core/types.h"
#include "scene/element/scene.h"
#include "scene/traverse/traverse_options.h"

#include <qv/color.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace QV {
namespace DBFRAME {
class Fb_tile;
}
namespace RENDER {
class IRender_target;
class IProgress_callback;
}
namespace RTRT {

class Rtrt_render_cache;

// Frames wider or higher than this are refused, from other hosts too.
const std::uint32_t MAX_FRAME_SIZE = 1u << 16;
// A trace option "samples" beyond this is taken as this.
const std::uint32_t MAX_SAMPLES = 4096;

class Rtrt_fragmented_tile_job : public DB::Fragmented_job {
public:
    static const std::uint32_t CLASS_ID = SCENE::make_class_id('*', 'F', 'j', 'R');

    Rtrt_fragmented_tile_job();
    Rtrt_fragmented_tile_job(DBFRAME::Fb_tile* frame_tile, DB::Tag scene, DB::Tag bsp_job, std::uint32_t width,
                             std::uint32_t height, ATTR::Type_code pixel_type, std::uint32_t fragments_per_row);
    ~Rtrt_fragmented_tile_job() override;

    SERIAL::u32 get_class_id() const override { return CLASS_ID; }
    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    // Refuses sizes and pixel types no frame has, leaving the job empty.
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    bool is_local_only() override { return false; }
    void execute_fragment(DB::Transaction* transaction, std::uint64_t index, std::uint64_t count) override;
    void execute_fragment_remote(SERIAL::Serializer* serializer, DB::Transaction* transaction, std::uint64_t index,
                                 std::uint64_t count) override;
    // Takes only a tile of exactly the piece's width by one pixel in the job's pixel type.
    void receive_remote_result(SERIAL::Deserializer* deserializer, DB::Transaction* transaction,
                               std::uint64_t index, std::uint64_t count) override;

    void setup(DB::Transaction* transaction);
    void do_execute_fragment(DB::Transaction* transaction, std::uint64_t index, DBFRAME::Fb_tile* tile, bool local);

    // The piece of fragment index: first column and width.
    void piece_of(std::uint64_t index, std::uint32_t* x0, std::uint32_t* width, std::uint32_t* row) const;
    bool is_valid() const { return m_valid; }
    std::uint32_t get_width() const { return width; }
    std::uint32_t get_height() const { return height; }
    std::uint32_t get_fragments_per_row() const { return fragments_per_row; }
    ATTR::Type_code get_pixel_type() const { return pixel_type; }
    DB::Tag get_scene() const { return scene; }
    DB::Tag get_bsp_job() const { return bsp_job; }
    // Lattice point i of the pixel samples, after setup.
    void lattice_point(std::uint32_t i, float* x, float* y) const;
    std::uint32_t get_samples() const { return samples; }

private:
    // Taken and changed by every fragment: on lines of their own, away from the fields the
    // fragments only read while they trace.
    alignas(64) std::mutex mutex;
    std::vector<std::unique_ptr<Rtrt_render_cache>> cache_pool;
    std::atomic<bool> set_up{false};
    alignas(64) DBFRAME::Fb_tile* frame_tile = nullptr;
    DB::Tag scene;
    DB::Tag bsp_job;
    qv::math::Color env_color1, env_color2;
    DB::Tag env_texture;
    float view_dir[3] = {0, 0, -1};
    float position[3] = {0, 0, 0};
    float pixel_height = 0;
    float res_x = 0, res_y = 0;
    bool orthographic = false;
    std::uint32_t samples = 0;
    TRAVERSE::Option_trace trace_options;
    float up[3] = {0, 1, 0};
    float corner[3] = {0, 0, 0};
    std::uint32_t width = 0, height = 0;
    float pixel_width = 0;
    float lattice_step = 0;
    float inv_samples = 1;
    float right[3] = {1, 0, 0};
    std::uint32_t x_start = 0, y_start = 0;
    float offset_x = 0, offset_y = 0;
    ATTR::Type_code pixel_type = ATTR::TYPE_RGBA;
    std::uint32_t fragments_per_row = 1;
    bool m_valid = true;
};

SERIAL::Serializable* rtrt_fragmented_tile_job_factory();

// Whether frames are made in this pixel type.
bool is_frame_pixel_type(ATTR::Type_code type);

// Renders the frame into canvas 0 of the target; 0.
int render(DB::Transaction* transaction, DB::Tag scene, DB::Tag bsp_job, RENDER::IRender_target* target,
           RENDER::IProgress_callback* progress);

} // namespace RTRT
} // namespace QV

#endif
