// A frame of the GPU renderer as one fragmented job ("*Hwr"), one fragment per tile: each
// fragment renders its tile of every canvas on a GPU worker, reads the pixels back and writes
// them into the canvases, or, on another host, sends the tiles back to the host that started
// the job, which checks each against its canvas before writing it.
#ifndef HWRENDER_GPURENDER_HW_TILE_JOB_H
#define HWRENDER_GPURENDER_HW_TILE_JOB_H

#include "base/attr/type.h"
#include "db/core/fragmented_job.h"
#include "db/core/types.h"
#include "hwrender/gpurender/hw_tiling.h"

#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace DBFRAME {
class Fb_tile;
}
namespace IMAGE {
class Access_canvas;
}
namespace SERIAL {
class Deserialization_manager;
}
namespace HWLIB {
class Hw_renderer_mgr;
}
namespace HWRC {

struct Canvas_wrapper_hwrc {
    // Valid on the host that built the job; null after a read.
    IMAGE::Access_canvas* canvas = nullptr;
    std::string name;
    int width = 0;
    int height = 0;
    int tile_width = 0;
    int tile_height = 0;
    int tile_columns = 0;
    int tile_rows = 0;
    ATTR::Type_code type = ATTR::TYPE_ILLEGAL;

    // What the renderer reads back for this canvas: 8-bit RGBA for labels, else the canvas's
    // own type.
    ATTR::Type_code tile_type() const;
    Canvas_tiling tiling() const;
};

// The options' filter and sample rate as outputs take them: a filter outside the table is the
// box filter, and fewer samples than one per pixel is one.
int output_filter(int option_filter);
float sample_rate(float option_samples);

const unsigned int RENDER_TILE_JOB_HWRC_CLASS_ID = 0x2A487772u; // "*Hwr"

typedef std::vector<std::unique_ptr<DBFRAME::Fb_tile>> Tile_list;

class Render_tile_job_hwrc : public DB::Fragmented_job {
public:
    Render_tile_job_hwrc() = default;
    Render_tile_job_hwrc(const std::vector<Canvas_wrapper_hwrc>& canvases, bool blueprint, DB::Tag scene_data);

    SERIAL::u32 get_class_id() const override { return RENDER_TILE_JOB_HWRC_CLASS_ID; }
    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    // A canvas whose sizes, grid or type cannot be a canvas's ends the read.
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    bool is_local_only() override { return false; }
    bool needs_gpu() override { return true; }

    void execute_fragment(DB::Transaction* transaction, uint64_t index, uint64_t count,
                          const SCHED::Job_execution_context* context) override;
    void execute_fragment_remote(SERIAL::Serializer* serializer, DB::Transaction* transaction, uint64_t index,
                                 uint64_t count, const SCHED::Job_execution_context* context) override;
    // Tiles whose count, size or type do not fit their canvas are logged and replaced by zeros.
    void receive_remote_result(SERIAL::Deserializer* deserializer, DB::Transaction* transaction, uint64_t index,
                               uint64_t count) override;

    uint64_t get_num_tiles() const;
    Tile_params compute_tile_params(uint64_t index) const;
    const std::vector<Canvas_wrapper_hwrc>& get_canvases() const { return m_canvases; }
    bool get_blueprint() const { return m_blueprint; }
    DB::Tag get_scene_data() const { return m_scene_data; }

    // One tile per canvas rendered by the GPU of the manager; all zero on any failure.
    Tile_list render_tile(DB::Transaction* transaction, uint64_t index, uint64_t count, const Tile_params& params,
                          HWLIB::Hw_renderer_mgr* manager) const;
    // One zero tile per canvas.
    Tile_list empty_tiles() const;
    // Writes tile i into canvas i at the fragment's rectangle.
    void write_tiles(const Tile_list& tiles, const Tile_params& params) const;

private:
    std::vector<Canvas_wrapper_hwrc> m_canvases;
    bool m_blueprint = false;
    DB::Tag m_scene_data;
};

void register_render_tile_job(SERIAL::Deserialization_manager* manager);

} // namespace HWRC
} // namespace QV

#endif
