/*
 * Renders one frame of a traversed assembly and localizes single maps held by the software
 * renderer. A render call first brings the stored camera leaf in line with the camera instance,
 * then picks a renderer by the name in the scene options and lets a fresh context draw into the
 * target. Localizing a map reads the software renderer's data through the render scene data,
 * creating a context once if that data is not there yet. The two paths share no state except the
 * database; the map path also depends on a locator function installed beforehand.
 */
#include "scene/render/render_module.h"

#include "base/log/log.h"
#include "db/core/access.h"
#include "scene/assembly/assembly_access.h"
#include "scene/element/camera.h"
#include "scene/element/instance.h"
#include "scene/render/data/render_scene_data.h"
#include "scene/render/render_target.h"
#include "scene/traverse/traverse_leaves.h"
#include "scene/traverse/traverse_math.h"
#include "scene/traverse/traverse_scene_element.h"

#include <atomic>
#include <memory>

namespace QV {
namespace RENDER {

namespace {

// Strictly greater or less: a NaN on either side is no difference.
bool differs(const TRAVERSE::Matrix4d& a, const TRAVERSE::Matrix4d& b)
{
    // The comparison is exact, without a tolerance, so the smallest change in one element counts
    // as a move.
    for (std::size_t k = 0; k < 16; ++k)
        if (a[k] > b[k] || a[k] < b[k])
            return true;
    return false;
}

// Moves the camera leaf from the instance transform recorded at traversal to the current one.
void follow_camera_instance(TRAVERSE::Leaf_camera* camera, const TRAVERSE::Matrix4d& current)
{
    if (!differs(current, camera->m_instance_transform))
        return;
    TRAVERSE::Matrix4d undo = camera->m_instance_transform;
    // A singular recorded transform cannot be taken back; the leaf renders as it is.
    if (!TRAVERSE::invert(&undo))
        return;
    TRAVERSE::Matrix4d world_to_camera = camera->m_world2obj;
    // The recorded instance transform is the last factor of the product, so its inverse must be
    // applied before the current one. With a recorded shift of 5 and a current shift of 7, the
    // leaf ends up with 7, not 12.
    world_to_camera *= undo;
    world_to_camera *= current;
    // Recording the transform just applied makes the next call with the same transform return
    // early; otherwise the move would be applied again on top.
    camera->m_instance_transform = current;
    camera->set_world2obj(world_to_camera);
    TRAVERSE::Matrix4d camera_to_world = world_to_camera;
    // A singular result keeps the old camera-to-world transform rather than becoming a copy
    // of the world-to-camera one.
    if (TRAVERSE::invert(&camera_to_world))
        camera->m_obj2world = camera_to_world;
}

// Window bounds are inclusive pixel indices. At a horizontal resolution of 640, a window from 0 to
// 639 is the full width, while an upper bound of 638 already makes it a partial window.
bool renders_a_window(const CAMERA::Camera& camera)
{
    return camera.get_window_xl() > 0 || camera.get_window_yl() > 0 ||
           camera.get_window_xh() < camera.get_resolution_x() - 1 ||
           camera.get_window_yh() < camera.get_resolution_y() - 1;
}

} // namespace

bool Render_module_impl::render(DB::Transaction* transaction, const std::string& assembly_name,
                                DB::Tag camera_instance, IRender_target* target)
{
    const ASSEMBLY::Access_assembly assembly(assembly_name, transaction);
    if (!assembly.is_valid() || !assembly.get_scene().is_valid())
        return false;
    const DB::Access<INSTANCE::Instance> instance(camera_instance, transaction);
    const DB::Access<TRAVERSE::Scene> scene(assembly.get_scene(), transaction);
    if (!scene.get_ptr())
        return false;
    const DB::Tag camera_leaf = scene->m_camera;
    if (!camera_leaf.is_valid()) {
        LOG::mod_log->error(SYSTEM::M_REND, LOG::ILogger::PLUG, 15,
                            "rendering failed: camera needs to be specified in instgroup");
        return false;
    }
    {
        // Published on every call, moved or not.
        DB::Edit<TRAVERSE::Scene_leaf_camera> leaf(camera_leaf, transaction, DB::JOURNAL_ALL);
        if (leaf.get_ptr()) {
            // Without an accessible instance the leaf keeps its last camera transforms and
            // rendering goes on.
            if (instance.get_ptr())
                follow_camera_instance(&leaf->m_camera, instance->get_transform());
            const DB::Access<CAMERA::Camera> camera(leaf->m_camera.m_tag, transaction);
            if (target && camera.get_ptr() && renders_a_window(*camera))
                clear_render_target(*target);
        }
    }
    // The scene is traversed data, so its options decide the renderer; the caller has no say in it
    // here.
    const std::string name = canonical_renderer_name(scene->m_options.get_renderer());
    const Renderer_ptr renderer = mod_render ? mod_render->select_plugin(name) : Renderer_ptr();
    if (!renderer.get()) {
        LOG::mod_log->error(SYSTEM::M_REND, LOG::ILogger::REND, 7,
                            "cannot render, no render plugin available");
        return false;
    }
    // The context is declared after the renderer pointer and is therefore destroyed first, while
    // the renderer is still held. By this point the leaf edit has gone out of scope, so the
    // context is created after the camera update.
    const std::unique_ptr<IRender_context> context(renderer->create_render_context(
        transaction, DB::Typed_tag<Render_scene_data>(assembly.get_render_scene_data())));
    if (!context)
        return false;
    // Renderers answer a negative status when the frame did not come about.
    return context->render(transaction, target, nullptr) >= 0;
}

namespace {

// Process-wide and null until a locator is set; while it is null, localizing a map fails with an
// error.
std::atomic<Software_map_locator> s_map_locator{nullptr};

const char* const MAP_TYPES[] = {"photon", "caustic", "ao", "dl", "fg", "ibl", "glossy", "ibl_part"};

DB::Tag software_render_data(DB::Transaction* transaction, DB::Tag render_scene_data)
{
    const DB::Access<Render_scene_data> data(render_scene_data, transaction);
    return data.get_ptr() && !data.is_empty_stand_in() ? data->get_data("render_data_swrc") : DB::Tag();
}

} // namespace

void set_software_map_locator(Software_map_locator locator)
{
    s_map_locator.store(locator);
}

bool Render_module_impl::localize_map(DB::Transaction* transaction, const std::string& assembly_name,
                                      const std::string& map_type, std::uint8_t privacy_level)
{
    const ASSEMBLY::Access_assembly assembly(assembly_name, transaction);
    if (!assembly.is_valid() || !assembly.get_scene().is_valid()) {
        LOG::mod_log->error(SYSTEM::M_REND, LOG::ILogger::PLUG, 16,
                            "localizing a map failed: this can only be done after preprocessing for the first time");
        return false;
    }
    bool known = false;
    for (const char* type : MAP_TYPES)
        known = known || map_type == type;
    if (!known) {
        LOG::mod_log->error(SYSTEM::M_REND, LOG::ILogger::PLUG, 17, "localizing a map failed: unknown map type %s",
                            map_type.c_str());
        return false;
    }
    // The lookup runs up to twice: once on the data as it stands, and again after a context has
    // been made. A context is therefore only created when the first lookup finds nothing.
    const DB::Typed_tag<Render_scene_data> scene_data(assembly.get_render_scene_data());
    DB::Tag render_data = software_render_data(transaction, scene_data);
    if (!render_data.is_valid()) {
        // The software renderer attaches its render data when it makes a context.
        const Renderer_ptr renderer = select_plugin("rt_bsp");
        if (renderer.get()) {
            std::unique_ptr<IRender_context> context(renderer->create_render_context(transaction, scene_data));
            // The context is needed only for the data it attaches, so it is released before the
            // second lookup and before the renderer pointer goes.
            context.reset();
            render_data = software_render_data(transaction, scene_data);
        }
    }
    // Loaded once into a local, so the null test and the call below use the same function even if
    // another thread replaces the locator in between.
    const Software_map_locator locator = s_map_locator.load();
    if (!render_data.is_valid() || !locator) {
        LOG::mod_log->error(SYSTEM::M_REND, LOG::ILogger::PLUG, 18,
                            "localizing a map failed: the software renderer keeps no render data for %s",
                            assembly_name.c_str());
        return false;
    }
    const DB::Tag map = locator(transaction, render_data, map_type);
    // A map the locator cannot find gives false without a log message, unlike the failures above.
    if (!map.is_valid())
        return false;
    transaction->localize(map, privacy_level, DB::JOURNAL_NONE);
    return true;
}

} // namespace RENDER
} // namespace QV
