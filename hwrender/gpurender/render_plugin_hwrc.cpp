#include "hwrender/gpurender/render_plugin_hwrc.h"

#include "db/core/access.h"
#include "db/core/transaction.h"
#include "hwrender/gpurender/hw_render_data.h"
#include "hwrender/gpurender/hw_renderer.h"
#include "hwrender/gpurender/hw_renderer_mgr.h"
#include "hwrender/gpurender/hw_tile_job.h"
#include "hwrender/gpurender/hwrc_module.h"
#include "hwrender/hwlib/hw_render_output.h"
#include "image/core/access_canvas.h"
#include "scene/render/data/render_scene_data.h"
#include "scene/render/render_target.h"
#include "scene/traverse/traverse_access.h"
#include "scene/traverse/traverse_scene_element.h"
#include "sched/jobs/job.h"

#include <cmath>

#include <memory>
#include <vector>

namespace QV {
namespace HWRC {

namespace {

// A pick of one fragment: it runs on a GPU worker, where that GPU's renderers live.
class Pickjob : public DB::Fragmented_job {
public:
    Pickjob(DB::Tag data, const qv::math::Vector<float, 2>& position, const qv::math::Vector<float, 2>& size)
        : m_data(data), m_position(position), m_size(size)
    {
    }
    bool needs_gpu() override { return true; }
    void execute_fragment(DB::Transaction* transaction, uint64_t, uint64_t,
                          const SCHED::Job_execution_context* context) override
    {
        Hwrc_module* module = Hwrc_module::access_module();
        HWLIB::Hw_renderer_mgr* manager =
            module && context ? module->get_device_renderer_manager(context->device_index) : nullptr;
        DB::Tag scene;
        {
            DB::Access<RENDER::Render_scene_data> data(DB::Typed_tag<RENDER::Render_scene_data>(m_data), transaction);
            if (data.get_ptr())
                scene = data->get_scene();
        }
        // Without a renderer there is nothing to pick, as a tile without one renders nothing.
        HWLIB::Hw_renderer* renderer = manager && scene.is_valid() ? manager->get_scene_renderer(scene, transaction)
                                                                   : nullptr;
        if (renderer)
            renderer->pick(transaction, m_data, m_position, m_size, &results);
    }

    std::vector<RENDER::Pick_result> results;

private:
    DB::Tag m_data;
    qv::math::Vector<float, 2> m_position, m_size;
};

} // namespace

Render_plugin_hwrc::Render_plugin_hwrc()
{
    m_capabilities["hardware"] = "true";
    m_capabilities["korvid"] = "1";
    m_capabilities["shadow"] = "true";
    m_capabilities["shadowmap_use"] = "true";
    m_capabilities["shadowmap_create"] = "true";
    m_capabilities["movable_transform"] = "fast";
    m_capabilities["nonmovable_transform"] = "fast";
}

RENDER::IRender_context* Render_plugin_hwrc::create_render_context(DB::Transaction* transaction,
                                                                   DB::Typed_tag<RENDER::Render_scene_data> data)
{
    return new Render_context_hwrc(transaction, data, false);
}

Render_context_hwrc::Render_context_hwrc(DB::Transaction* transaction, DB::Typed_tag<RENDER::Render_scene_data> data,
                                         bool blueprint)
    : m_data(data), m_blueprint(blueprint)
{
    if (!transaction || !data.is_valid())
        return;
    DB::Tag attached;
    {
        DB::Access<RENDER::Render_scene_data> scene_data(data, transaction);
        if (!scene_data.get_ptr())
            return;
        attached = scene_data->get_private_renderer_data("HWRC", "data");
    }
    if (attached.is_valid())
        return;
    const DB::Tag element = transaction->store_for_reference_counting(new HWLIB::Render_data_hwrc, nullptr, DB::Tag(), 255);
    DB::Edit<RENDER::Render_scene_data> edit(data, transaction);
    if (edit.get_ptr())
        edit->attach_private_renderer_data("HWRC", "data", element);
}

int Render_context_hwrc::render(DB::Transaction* transaction, RENDER::IRender_target* target,
                                RENDER::IProgress_callback*)
{
    Hwrc_module* module = Hwrc_module::access_module();
    if (!transaction || !target || !module || target->get_canvas_count() <= 0)
        return 0;
    DB::Access<RENDER::Render_scene_data> data(m_data, transaction);
    if (!data.get_ptr())
        return 0;
    const TRAVERSE::Access_scene scene(data->get_scene(), transaction);
    const TRAVERSE::Option_trace& trace = scene.get_scene().m_options.trace;
    int split[2] = {1, 1};
    module->get_tile_split(split);
    const int tile_max = module->get_tile_size_max();

    std::vector<std::unique_ptr<IMAGE::Access_canvas>> accesses;
    std::vector<Canvas_wrapper_hwrc> canvases;
    for (int i = 0; i < target->get_canvas_count(); ++i) {
        IMAGE::Canvas* canvas = target->get_canvas(i);
        if (!canvas)
            continue;
        accesses.emplace_back(new IMAGE::Access_canvas(canvas));
        Canvas_wrapper_hwrc c;
        c.canvas = accesses.back().get();
        const char* name = target->get_canvas_name(i);
        c.name = name ? name : "";
        int components = 0;
        canvas->get_format(&c.type, &components, 0);
        c.width = canvas->get_size_x();
        c.height = canvas->get_size_y();
        const HWLIB::Hw_supersampling ss(output_filter(trace.filter), trace.radius, sample_rate(trace.samples),
                                         c.width, c.height);
        Canvas_tiling tiling;
        if (!compute_canvas_tiling(c.width, c.height, ss.ss_width, ss.ss_height, split, tile_max, &tiling))
            continue;
        c.tile_width = tiling.tile_width;
        c.tile_height = tiling.tile_height;
        c.tile_columns = tiling.columns;
        c.tile_rows = tiling.rows;
        canvases.push_back(c);
    }
    // The job's grid is the first canvas's; a target without pixels renders nothing.
    if (canvases.empty())
        return 0;
    Render_tile_job_hwrc job(canvases, m_blueprint, m_data);
    transaction->execute_fragmented(&job, job.get_num_tiles());
    return 0;
}

int Render_context_hwrc::pick(DB::Transaction* transaction, const qv::math::Vector<float, 2>& from,
                              const qv::math::Vector<float, 2>& to, RENDER::Pick_result* result)
{
    qv::math::Vector<float, 2> position, size;
    for (int k = 0; k < 2; ++k) {
        position[k] = 0.5f * (from[k] + to[k]);
        size[k] = std::fabs(to[k] - from[k]);
        if (!(size[k] >= 1.0f))
            size[k] = 1.0f;
    }
    std::vector<RENDER::Pick_result> hits;
    if (!pick(transaction, position, size, &hits) || !result)
        return 0;
    *result = hits[0];
    return 1;
}

bool Render_context_hwrc::pick(DB::Transaction* transaction, const qv::math::Vector<float, 2>& position,
                               const qv::math::Vector<float, 2>& size, std::vector<RENDER::Pick_result>* results)
{
    if (!results)
        return false;
    results->clear();
    if (!transaction || !Hwrc_module::access_module())
        return false;
    Pickjob job(m_data, position, size);
    transaction->execute_fragmented(&job, 1);
    *results = job.results;
    return !results->empty();
}

} // namespace HWRC
} // namespace QV
