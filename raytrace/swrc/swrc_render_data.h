// What the software ray tracer keeps for one rendered scene: the render data 'rdsw', attached
// to the render scene data under "render_data_swrc", with the traversed scene it renders and
// the intersection context its intersectors are made from; and the render context through
// which the render module renders that scene with "rt_bsp".
#ifndef RAYTRACE_SWRC_SWRC_RENDER_DATA_H
#define RAYTRACE_SWRC_SWRC_RENDER_DATA_H

#include "db/core/element.h"
#include "db/core/types.h"
#include "raytrace/swrc/swrc_map_manager.h"
#include "raytrace/swrclib/swrclib_intersection_context.h"
#include "raytrace/swrclib/swrclib_ior.h"
#include "scene/element/scene.h"
#include "scene/render/render_interfaces.h"
#include "scene/traverse/traverse_leaf.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace QV {
namespace SWRC {

const char* const RENDER_DATA_NAME = "render_data_swrc";

class Render_data_swrc
    : public DB::Element<Render_data_swrc, SCENE::make_class_id('r', 'd', 's', 'w')> {
public:
    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    // A stream that does not read whole leaves empty render data, which the next update
    // fills anew.
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    size_t get_size() const override { return sizeof(*this); }
    void get_references(std::set<DB::Tag>* result) const override;
    std::string get_class_name() const override { return "Render_data_swrc"; }

    // First set-up: the scene, its intersection context and, unless it has one, the job that
    // lists the scene's lights.
    void init(DB::Transaction* transaction, DB::Tag scene);
    // Brings the intersection context up to date with the traversed scene.
    void update(DB::Transaction* transaction);
    // The same, then the camera's media and the precomputed maps; own is the tag this render
    // data is stored under, which the map jobs are given to find the scene again.
    void update(DB::Transaction* transaction, DB::Tag own, bool ibl_map, bool ao_map);
    // The media that enclose the camera, from one ray cast to it from outside the scene;
    // kept as it is while the shading library assumes the camera in vacuum.
    void update_cam_ior_stack(DB::Transaction* transaction);

    DB::Tag get_scene() const { return m_scene; }
    const SWRCLIB::Intersection_context& get_intersection_context() const { return m_context; }
    // The light-list job ('*SLG'); 0 before init.
    DB::Tag get_lights_job() const { return m_lights_job; }
    const Map_manager& get_maps() const { return m_maps; }
    // The stack eye rays start from.
    const SWRCLIB::Ior_stack& get_cam_ior_stack() const { return m_cam_ior_stack; }

    DB::Tag m_scene;
    SWRCLIB::Intersection_context m_context;
    DB::Tag m_lights_job;
    Map_manager m_maps;
    SWRCLIB::Ior_stack m_cam_ior_stack;
};

// The render data of a render scene data, made, stored and attached when it has none; 0 when
// the scene data names no scene.
DB::Tag get_render_data_swrc_attachment(DB::Transaction* transaction,
                                        DB::Typed_tag<RENDER::Render_scene_data> data);

// One object a pick met: the world-space point where it was met first, the distance along
// the unit ray, the object's name and instance path, and the hit primitive's material index.
struct Swrc_pick {
    double point[3] = {0.0, 0.0, 0.0};
    double distance = 0.0;
    std::string name;
    std::vector<DB::Tag> path;
    std::uint32_t material_index = 0;
    TRAVERSE::Leaf_id leaf;
};

class Progressive_context;

class Render_context_swrc : public RENDER::IRender_context {
public:
    Render_context_swrc(DB::Transaction* transaction,
                        DB::Typed_tag<RENDER::Render_scene_data> data);

    ~Render_context_swrc() override;

    // 0 for a finished frame; -1, with an error logged, when nothing could be rendered. A
    // scene that asks for progressive rendering gets one step per call into the first canvas:
    // 0 while steps add samples, 1 once the image has converged.
    int render(DB::Transaction* transaction, RENDER::IRender_target* target,
               RENDER::IProgress_callback* progress) override;
    int render(DB::Transaction* transaction, RENDER::IRender_target* target,
               RENDER::IProgress_callback* progress, RENDER::ITonemap_callback* tonemap) override;
    // The nearest object under the rectangle between the two raster points (at least one
    // pixel): its name, path and distance; 0 when nothing lies there.
    int pick(DB::Transaction* transaction, const qv::math::Vector<float, 2>& from,
             const qv::math::Vector<float, 2>& to, RENDER::Pick_result* result) override;
    // Every object met by the rays through the pixel centres of the rectangle of size around
    // position, each once where the scan first meets it: rows before rows, pixels before
    // pixels, nearer hits of a ray before farther ones. Appends to results; 1.
    int pick(DB::Transaction* transaction, const qv::math::Vector<float, 2>& position,
             const qv::math::Vector<float, 2>& size, std::vector<Swrc_pick>* results);
    // A render in progress ends only when the transaction's jobs are cancelled.
    void cancel_render(int) override {}

    DB::Typed_tag<RENDER::Render_scene_data> get_data() const { return m_data; }

    // The id of this context's shared cache in the module's pool; 0 without a pool.
    std::uint64_t get_cache_id() const { return m_cache_id; }

private:
    DB::Typed_tag<RENDER::Render_scene_data> m_data;
    std::uint64_t m_cache_id = 0;
    const void* m_cache_pool = nullptr;
    // The progressive image of this context, from step to step, and the versions of the
    // traversed scene, its camera leaf and camera it shows: another version starts it over.
    std::unique_ptr<Progressive_context> m_progressive;
    std::vector<DB::Tag_version> m_progressive_versions;
};

} // namespace SWRC
} // namespace QV

#endif
