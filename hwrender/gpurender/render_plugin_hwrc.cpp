/*
 * Renders and picks a scene on the GPU workers by turning each request into a fragmented job. A
 * new context attaches a Render_data_hwrc element to the scene data if there is none. render()
 * refreshes that element through update_render_data(), plans the tiles of each canvas and runs one
 * fragment per tile; pick() runs a single fragment whose hits come back in the job object.
 * update_render_data() copies the tags of the software renderer's maps and keeps stored value jobs
 * per static region, so that later renders can reuse them.
 */
#include "hwrender/gpurender/render_plugin_hwrc.h"

#include "db/core/access.h"
#include "db/core/transaction.h"
#include "hwrender/gpurender/hw_render_data.h"
#include "hwrender/gpurender/hw_renderer.h"
#include "hwrender/gpurender/hw_renderer_mgr.h"
#include "hwrender/gpurender/hw_tile_job.h"
#include "hwrender/gpurender/hw_vertex_bake.h"
#include "hwrender/gpurender/hwrc_module.h"
#include "hwrender/hwlib/hw_render_output.h"
#include "geometry/gap/gap_static_region.h"
#include "image/core/access_canvas.h"
#include "raytrace/swrc/swrc_render_data.h"
#include "scene/render/data/render_scene_data.h"
#include "scene/render/render_target.h"
#include "scene/traverse/traverse_access.h"
#include "scene/traverse/traverse_leaves.h"
#include "scene/traverse/traverse_scene_element.h"
#include "sched/jobs/job.h"

#include <cmath>

#include <memory>
#include <set>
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
        // Stays invalid when the scene data cannot be read, and then no renderer is asked for. The
        // access closes before the pick starts, which gets the tag and not the open data.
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

    // Filled by the fragment and read after execute_fragmented() returns, so it has no lock. That
    // holds only while the job runs with a count of 1; several fragments would write to the same
    // vector at once.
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
    // Looked up through a read access that closes with its block, before the edit of the same
    // element opens below. A context that finds data attached leaves it as it is, so maps and jobs
    // carry over from earlier contexts.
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

void update_render_data(DB::Transaction* transaction, DB::Typed_tag<RENDER::Render_scene_data> data, bool blueprint)
{
    if (!transaction || !data.is_valid())
        return;
    DB::Tag own, scene_tag;
    {
        DB::Access<RENDER::Render_scene_data> scene_data(data, transaction);
        if (!scene_data.get_ptr())
            return;
        own = scene_data->get_private_renderer_data("HWRC", "data");
        scene_tag = scene_data->get_scene();
    }
    if (!own.is_valid() || !scene_tag.is_valid())
        return;
    const TRAVERSE::Access_scene scene(scene_tag, transaction);
    const TRAVERSE::Scene& traversed = scene.get_scene();
    const TRAVERSE::Leaf_options& options = traversed.m_options;
    const bool ao = options.ao.mode != 0, ibl = options.ibl.mode != 0, fg = options.fg.mode != 0;
    const bool bake_ao = options.ao.gpu_technique == 0;
    // Final gathering alone is not enough for a blueprint: with ao and ibl off, fg on and
    // blueprint true the function stops here, while the same options without blueprint go on.
    if (!(ao || ibl || (fg && !blueprint)))
        return;
    DB::Edit<HWLIB::Render_data_hwrc> hw(DB::Typed_tag<HWLIB::Render_data_hwrc>(own), transaction);
    if (!hw.get_ptr())
        return;
    const DB::Tag software = SWRC::get_render_data_swrc_attachment(transaction, data);
    // Map tags are refreshed only when the software renderer has data attached; otherwise those
    // already held stay. The edit closes before the read access opens, so the tags are read after
    // the update.
    if (software.is_valid()) {
        {
            DB::Edit<SWRC::Render_data_swrc> edit(DB::Typed_tag<SWRC::Render_data_swrc>(software), transaction);
            if (edit.get_ptr())
                edit->update(transaction, software, bake_ao, bake_ao);
        }
        DB::Access<SWRC::Render_data_swrc> maps(DB::Typed_tag<SWRC::Render_data_swrc>(software), transaction);
        if (maps.get_ptr()) {
            const SWRC::Map_manager& m = maps->get_maps();
            // With both ibl and ao on, m_occlusion_map takes the ibl map and the ao map is not
            // used. With bake_ao false it keeps its former tag, even where m_ibl_part_map is
            // renewed.
            if (ibl) {
                if (bake_ao)
                    hw->m_occlusion_map = m.get_ibl_map();
                hw->m_ibl_part_map = m.get_ibl_part_map();
            } else if (bake_ao) {
                hw->m_occlusion_map = m.get_ao_map();
            }
            if (fg) {
                const DB::Tag fg_map = m.get_fg_map();
                // The particle map is made from the final-gather map: a new one makes it stale.
                if (fg_map != hw->m_fg_map)
                    hw->m_fg_particle_map = DB::Tag();
                hw->m_fg_map = fg_map;
            }
        }
    }
    const HWLIB::Version_pair topology{traversed.m_topology.m_host, traversed.m_topology.m_counter};
    const HWLIB::Version_pair assembly{traversed.m_assembly_transform.m_host, traversed.m_assembly_transform.m_counter};
    const HWLIB::Version_pair object{traversed.m_object_transform.m_host, traversed.m_object_transform.m_counter};
    // Equal versions alone do not skip the walk. When baking is switched on after a walk that made
    // no occlusion jobs, m_ao_jobs is still empty and has to be filled although nothing in the
    // scene moved.
    if (hw->m_topology == topology && hw->m_assembly_transform == assembly && hw->m_object_transform == object &&
        (!hw->m_ao_jobs.empty() || !bake_ao) && (!hw->m_fg_jobs.empty() || options.fg.gpu_technique != 0))
        return;
    hw->m_topology = topology;
    hw->m_assembly_transform = assembly;
    hw->m_object_transform = object;
    const bool occlusion_jobs = bake_ao && (ao || ibl);
    const bool gather_jobs = fg && options.fg.gpu_technique == 0;
    std::set<HWLIB::Region_id> live;
    // Takes ownership of the new job: it is stored under the region's id, or deleted when the
    // region already has one. A known region thus keeps its job's tag over updates, and only the
    // results are invalidated.
    auto refresh = [&](HWLIB::Aov_tags* tags, const HWLIB::Region_id& id, SCHED::Job* made) {
        const DB::Tag tag = tags->get(id);
        if (tag.is_valid()) {
            // The region may have changed: its values are computed again when next read.
            transaction->invalidate_job_results(tag);
            delete made;
            return;
        }
        made->set_isshared(true);
        tags->set(id, transaction->store_for_reference_counting(made, nullptr, DB::Tag(), 255));
    };
    TRAVERSE::Access_leaf_object leaf(scene);
    for (TRAVERSE::Leaf_iterator<TRAVERSE::Access_leaf_object, 0> it(&leaf); !it.at_end(); ++it) {
        // Objects without a static region list get no jobs. Their ids do not reach the live set
        // either, so jobs they had from an earlier walk are dropped below.
        if (!leaf.get_record() || !leaf.get_record()->m_static_region_list.is_valid())
            continue;
        DB::Access<GAP::Static_region_list> list(
            DB::Typed_tag<GAP::Static_region_list>(leaf.get_record()->m_static_region_list), transaction);
        if (!list.get_ptr())
            continue;
        for (std::uint32_t r = 0; r < list->size(); ++r) {
            // A region is named by object and index: an object with id 7 and three regions gives
            // (7,0), (7,1) and (7,2). If it later has two, (7,2) is missing from the live set and
            // its jobs go.
            const HWLIB::Region_id id(leaf.get_id(), r);
            live.insert(id);
            if (occlusion_jobs)
                refresh(&hw->m_ao_jobs, id, new HWLIB::Aov_job(id.object, r, data));
            if (gather_jobs)
                refresh(&hw->m_fg_jobs, id, new HWLIB::Finalgather_value_generator_job(id.object, r, data));
        }
    }
    // Jobs of regions that are gone would stay referenced, and stored, for as long as the
    // scene lives.
    hw->m_ao_jobs.keep_only(live);
    hw->m_fg_jobs.keep_only(live);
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
    // Comes before the tile job, so that the fragments find the renewed maps and jobs.
    update_render_data(transaction, m_data, m_blueprint);
    const TRAVERSE::Access_scene scene(data->get_scene(), transaction);
    const TRAVERSE::Option_trace& trace = scene.get_scene().m_options.trace;
    int split[2] = {1, 1};
    module->get_tile_split(split);
    const int tile_max = module->get_tile_size_max();

    // Owns the canvas accesses, while the wrappers only point to them. Each access has its own
    // allocation, so those pointers stay good when the vector grows; the vector must outlive the
    // job.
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
        // A canvas that cannot be tiled is left out, so an index into canvases can differ from the
        // target's own canvas index.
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
    // The corners become a centre and an extent, in either order: x from 10 to 14, or from 14 to
    // 10, gives position 12 and size 4. A click from 10 to 10 gives size 0, which is raised to 1;
    // the negated comparison also turns a NaN size into 1.
    for (int k = 0; k < 2; ++k) {
        position[k] = 0.5f * (from[k] + to[k]);
        size[k] = std::fabs(to[k] - from[k]);
        if (!(size[k] >= 1.0f))
            size[k] = 1.0f;
    }
    std::vector<RENDER::Pick_result> hits;
    // A true answer means at least one hit, so hits[0] exists. Only that first hit is passed on,
    // and 1 tells the caller that the result was written.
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
    // Cleared before the remaining checks, so a pick that cannot run leaves an empty list and not
    // the hits of an earlier call.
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
