/*
 * Decides once a frame which lights need their shadow maps drawn again, has the subclass draw
 * them, and copies the resulting records into the shader manager's list. Scene_version_trigger
 * holds the folded scene counters of the last update, and a difference from the present ones asks
 * for new maps. The order inside update matters: the trigger is asked first and brought up to date
 * last, and a light's parameters and resolution go into its record before the decision to draw.
 * Lights, records and list entries share one index, that of the top-level light.
 */
#include "hwrender/gpurender/hw_shadowmap_set.h"

#include "db/core/access.h"
#include "db/core/transaction.h"
#include "hwrender/gpurender/hw_shadow_volumes.h"
#include "hwrender/hwkeys/hwshd_lights.h"
#include "hwrender/hwlib/hw_rc.h"
#include "hwrender/hwshader/hwshader_manager.h"
#include "scene/element/light.h"
#include "scene/traverse/traverse_leaves.h"
#include "scene/traverse/traverse_scene_element.h"

#include <algorithm>
#include <cmath>

namespace QV {
namespace HWLIB {

namespace {

const TRAVERSE::Scene_version& counter(const TRAVERSE::Scene& scene, int id)
{
    // Called with ids 0 to 9 only, so the default case stands for
    // SCENE_VERSION_OBJECT_SHADOW_FLAG.
    switch (id) {
    case SCENE_VERSION_TOPOLOGY: return scene.m_topology;
    case SCENE_VERSION_OBJECT_TOPOLOGY: return scene.m_object_topology;
    case SCENE_VERSION_ASSEMBLY: return scene.m_assembly_transform;
    case SCENE_VERSION_OBJECT: return scene.m_object_transform;
    case SCENE_VERSION_STATIC_OBJECT: return scene.m_static_object_transform;
    case SCENE_VERSION_LIGHT: return scene.m_light_transform;
    case SCENE_VERSION_LIGHT_SHADER: return scene.m_light_shader;
    case SCENE_VERSION_SHADER: return scene.m_shader;
    case SCENE_VERSION_OBJECT_DISABLE: return scene.m_object_disable;
    default: return scene.m_object_shadow;
    }
}

// A NaN is never equal, so a map with an undefined bias is drawn again each time.
bool bias_changed(float before, float after)
{
    return !(before == after);
}

} // namespace

void Scene_version_trigger::enable_version(Scene_version_id id, bool on)
{
    // SCENE_VERSION_COUNT is itself an enumerator and would index one past the array, so it is
    // refused along with values cast from outside the enum.
    if (id >= 0 && id < SCENE_VERSION_COUNT)
        m_enabled[id] = on;
}

void Scene_version_trigger::make_version_list(const TRAVERSE::Access_scene& scene, unsigned long long* out) const
{
    const bool traversed = scene.get_scene_tag().is_valid();
    // A disabled counter is written as 0 into both the stored and the fresh list, so its movement
    // never shows as a difference.
    for (int id = 0; id < SCENE_VERSION_COUNT; ++id)
        out[id] = m_enabled[id] && traversed ? counter(scene.get_scene(), id).fold() : 0ull;
}

bool Scene_version_trigger::needs_update(const TRAVERSE::Access_scene& scene) const
{
    unsigned long long now[SCENE_VERSION_COUNT];
    make_version_list(scene, now);
    // Tests for inequality, not for growth: a counter that went back, or a switch to a scene with
    // other counters, asks for a redraw too.
    return !std::equal(now, now + SCENE_VERSION_COUNT, m_versions);
}

void Scene_version_trigger::update(const TRAVERSE::Access_scene& scene)
{
    make_version_list(scene, m_versions);
}

bool set_shadowmap_parameters(Hw_light_shadowmap& record, const TRAVERSE::Access_leaf_light& light)
{
    const TRAVERSE::Leaf_light* leaf = light.get_record();
    if (!leaf)
        return false;
    // The old bias must be compared before the next line overwrites it. Only the bias is reported,
    // because samples and softness are handed to the shader manager each frame and need no new
    // map.
    const bool changed = bias_changed(record.m_bias, leaf->m_shmap_bias);
    record.m_bias = leaf->m_shmap_bias;
    record.m_samples = leaf->m_shmap_samples;
    // The record holds half the light's value: a softness of 4 is kept as 2. The defaults are
    // copied unhalved, being in the record's own measure already.
    record.m_softness = 0.5f * leaf->m_shmap_softness;
    return changed;
}

bool set_default_shadowmap_parameters(Hw_light_shadowmap& record, const Hw_light_shadowmap& defaults)
{
    const bool changed = bias_changed(record.m_bias, defaults.m_bias);
    record.m_bias = defaults.m_bias;
    record.m_samples = defaults.m_samples;
    record.m_softness = defaults.m_softness;
    return changed;
}

Hw_shadowmap::Hw_shadowmap(HWSHADER::Hwshader_manager* manager)
    : m_trigger(new Scene_version_trigger), m_shader_manager(manager)
{
    // Materials, light shaders and the object topology and static object counters are not watched.
    // A changed bias is found light by light in update instead.
    for (Scene_version_id id : {SCENE_VERSION_TOPOLOGY, SCENE_VERSION_ASSEMBLY, SCENE_VERSION_OBJECT,
                                SCENE_VERSION_LIGHT, SCENE_VERSION_OBJECT_DISABLE, SCENE_VERSION_OBJECT_SHADOW_FLAG})
        m_trigger->enable_version(id, true);
}

Hw_shadowmap::~Hw_shadowmap() = default;

bool Hw_shadowmap::update(const Scene_context& context, Bvh_oc* bvh)
{
    const TRAVERSE::Access_scene& scene = context.get_access_scene();
    // The maps are drawn with the set's own programs; materials stay out of them.
    if (m_shader_manager)
        m_shader_manager->set_use_shaders(false);
    // Asked once for the whole scene, so a single moved counter redraws the map of each light that
    // reaches the drawing step below.
    const bool changed = m_trigger->needs_update(scene);

    const std::size_t count = scene.get_scene_tag().is_valid() ? std::size_t(scene.nr_of_lights()) : 0;
    // Must come before the resize, which destroys the records and would lose the textures they
    // hold. With five records and three lights left, records 3 and 4 are released; without a
    // traversed scene the count is 0 and all are.
    for (std::size_t i = count; i < m_shadowmaps.size(); ++i)
        release_record(m_shadowmaps[i]);
    m_shadowmaps.resize(count);

    Hw_light_shadowmap defaults;
    defaults.m_resolution = 1024;
    defaults.m_bias = 0.0f;
    defaults.m_samples = 1.0f;
    defaults.m_softness = 0.0f;

    // A light without shadow-map settings of its own is shadowed by stencil volumes when the
    // frame draws them; a map of the defaults would shadow it twice.
    const Hw_rc* rc = m_shader_manager ? m_shader_manager->get_rc() : nullptr;
    const Hw_configuration* config = rc ? rc->get_config() : nullptr;
    const bool volumes = config && config->use_shadow_volume();
    // Remembers which lights the volumes shadow, so that the list below hides their maps while
    // their records stay untouched.
    std::vector<bool> by_volumes(count, false);

    DB::Transaction* transaction = context.get_transaction();
    TRAVERSE::Access_leaf_light light(scene);
    for (std::size_t i = 0; i < count; ++i) {
        Hw_light_shadowmap& record = m_shadowmaps[i];
        const TRAVERSE::Leaf_light* leaf =
            light.set(TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, std::uint32_t(i)));
        // A light that casts no shadow keeps what it had.
        if (!leaf || !HWSHADER::light_uses_shadows(light))
            continue;
        if (volumes && Hw_shadow_volumes::light_uses_volumes(light)) {
            by_volumes[i] = true;
            continue;
        }
        // A light whose element cannot be read has no type to draw a map for.
        if (!transaction || !leaf->m_tag.is_valid())
            continue;
        DB::Access<LIGHT::Light> element(DB::Typed_tag<LIGHT::Light>(leaf->m_tag), transaction);
        if (!element.get_ptr())
            continue;
        const DB::Tag_version version = transaction->get_tag_version(leaf->m_tag);
        // Set before the drawing, as it chooses between the cube and the 2-D map.
        record.m_is_point_light = element->get_type() == LIGHT::POINT;
        bool redraw = false;
        if (HWSHADER::light_uses_shadowmap(light)) {
            redraw = set_shadowmap_parameters(record, light);
            set_shadowmap_texture_resolution(leaf->m_shmap_resolution_x, record);
        } else {
            // Shadows without a map of the light's own still get one of the defaults.
            redraw = set_default_shadowmap_parameters(record, defaults);
            set_shadowmap_texture_resolution(defaults.m_resolution, record);
        }
        // The missing texture also covers a new resolution: set_shadowmap_texture_resolution drops
        // the texture of a record whose size changes, so it has to run before this test.
        if (changed || redraw || !record.m_texture) {
            if (record.m_is_point_light)
                render_point_light(context, bvh, light, record);
            else
                render_shadowmap(context, bvh, light, record);
        }
        record.m_light_version[0] = version.m_tag;
        record.m_light_version[1] = version.m_transaction_id;
        record.m_light_version[2] = version.m_version;
    }
    // Moving this above the needs_update call would make the counters look unchanged and leave old
    // maps in place.
    m_trigger->update(scene);

    if (m_shader_manager) {
        std::vector<HWSHADER::Hwshader_manager::Shadowmap>& list = m_shader_manager->access_shadowmaps();
        // Skipped lights get an entry too, which keeps the list's indices equal to the light
        // indices.
        list.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            const Hw_light_shadowmap& r = m_shadowmaps[i];
            HWSHADER::Hwshader_manager::Shadowmap& entry = list[i];
            entry.texture = by_volumes[i] ? nullptr : r.m_texture;
            std::copy(r.m_texture_matrix, r.m_texture_matrix + 16, entry.world_to_shadowmap);
            // Clamped before the cast to signed: 0xFFFFFFFF becomes 0x7FFFFFFF instead of turning
            // negative.
            entry.resolution = std::int32_t(std::min<std::uint32_t>(r.m_resolution, 0x7FFFFFFFu));
            for (int k = 0; k < 6; ++k) {
                entry.near_far[k][0] = r.m_near_far[k][0];
                entry.near_far[k][1] = r.m_near_far[k][1];
            }
            entry.samples = r.m_samples;
            entry.softness = r.m_softness;
            entry.cube = r.m_is_point_light;
        }
        // Undoes the switch made at the top of the method, so that the frame's own objects are
        // drawn with their materials again.
        m_shader_manager->set_use_shaders(true);
    }
    return true;
}

} // namespace HWLIB
} // namespace QV
