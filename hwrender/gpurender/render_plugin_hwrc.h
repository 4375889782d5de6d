// The render plug-in "gpu" and its render context: a frame is cut into tiles per canvas and
// rendered as one tile job on the GPU workers; the context keeps the scene's GPU render data.
#ifndef HWRENDER_GPURENDER_RENDER_PLUGIN_HWRC_H
#define HWRENDER_GPURENDER_RENDER_PLUGIN_HWRC_H

#include "db/core/types.h"
#include "scene/render/render_interfaces.h"

#include <map>
#include <string>
#include <vector>

namespace QV {
namespace HWRC {

class Render_plugin_hwrc : public RENDER::Render_plugin {
public:
    Render_plugin_hwrc();
    const char* get_short_name() const override { return "gpu"; }
    const char* get_name() const { return "GPU accelerated rasterizer renderer"; }
    const std::map<std::string, std::string>& get_capabilities() const override { return m_capabilities; }
    RENDER::IRender_context* create_render_context(DB::Transaction* transaction,
                                                   DB::Typed_tag<RENDER::Render_scene_data> data) override;

private:
    std::map<std::string, std::string> m_capabilities;
};

// Brings the scene's GPU render data up to date before a frame: the software renderer's
// occlusion, image-based-lighting and final-gather maps it draws with, and a baking job for
// every region of every object while per-vertex occlusion or final gather is asked for. The
// jobs of an unchanged scene stay; those of a changed one are run again on their next read;
// those of regions that are gone are dropped.
void update_render_data(DB::Transaction* transaction, DB::Typed_tag<RENDER::Render_scene_data> data, bool blueprint);

class Render_context_hwrc : public RENDER::IRender_context {
public:
    // Attaches a GPU render data element to the scene data when it has none.
    Render_context_hwrc(DB::Transaction* transaction, DB::Typed_tag<RENDER::Render_scene_data> data, bool blueprint);

    // 0; tiles that fail are left black by the job, which reports them.
    int render(DB::Transaction* transaction, RENDER::IRender_target* target, RENDER::IProgress_callback* progress) override;
    using RENDER::IRender_context::render;
    // The nearest object inside the raster rectangle from..to (a rectangle narrower than a
    // pixel is widened to one); 1 when one was found.
    int pick(DB::Transaction* transaction, const qv::math::Vector<float, 2>& from,
             const qv::math::Vector<float, 2>& to, RENDER::Pick_result* result) override;
    // Every object drawn inside the window region of `size` around `position`, nearest first,
    // picked on a GPU worker; true when there is one.
    bool pick(DB::Transaction* transaction, const qv::math::Vector<float, 2>& position,
              const qv::math::Vector<float, 2>& size, std::vector<RENDER::Pick_result>* results);
    void cancel_render(int) override {}

private:
    DB::Typed_tag<RENDER::Render_scene_data> m_data;
    bool m_blueprint;
};

} // namespace HWRC
} // namespace QV

#endif
