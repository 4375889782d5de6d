/*
 * Keeps, per transaction and scene, the scene key, shared shader code and light records that CgFX
 * materials draw on. Entering a scene stores its pointer and then checks transaction id, scene
 * tag, CUDA texture count and camera, in that order, to choose between a full rebuild, a refresh
 * of the camera-dependent light cells, or nothing. A rebuild flushes first, then makes the keys,
 * then the light records. The light arrays run parallel to the scene's light leaves, so an index
 * means the same light in both, and inactive lights keep their slot with type -1.
 */
#include "hwrender/cgfx/hwshd_cgfx_transaction_state.h"

#include "hwrender/hwshader/hwshader_manager.h"
#include "scene/element/light.h"
#include "scene/traverse/traverse_leaves.h"
#include "scene/traverse/traverse_scene_element.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace QV {
namespace HWSHADER {

namespace {

typedef qv::math::Matrix<double, 4, 4> Matrix4d;
typedef qv::math::Matrix<float, 4, 4> Matrix4f;

// The products below are formed in float from cells already narrowed, not in double and rounded at
// the end.
Matrix4f narrow(const Matrix4d& m)
{
    Matrix4f f;
    for (int i = 0; i < 16; ++i)
        f.elements[i] = static_cast<float>(m.elements[i]);
    return f;
}

Matrix4f from_cells(const float* cells)
{
    Matrix4f f;
    std::copy(cells, cells + 16, f.elements);
    return f;
}

void to_cells(const Matrix4f& m, float* cells) { std::copy(m.elements, m.elements + 16, cells); }

// In place; a singular matrix stays as it is.
Matrix4f inverted(Matrix4f m)
{
    qv::math::Matrix_inverter<float>::invert(m);
    return m;
}

// Both directions are read from the camera leaf, so neither is obtained by inverting the other.
struct Camera_matrices {
    Matrix4f camera_to_world = Matrix4f::identity();
    Matrix4f world_to_camera = Matrix4f::identity();
};

// A scene that is not drawn may have no camera leaf: identities then.
Camera_matrices camera_of(const TRAVERSE::Access_scene& scene)
{
    Camera_matrices c;
    DB::Access<TRAVERSE::Scene_leaf_camera> leaf(scene.get_scene().m_camera, scene.get_transaction());
    if (leaf.get_ptr()) {
        c.camera_to_world = narrow(leaf->m_camera.m_obj2world);
        c.world_to_camera = narrow(leaf->m_camera.m_world2obj);
    }
    return c;
}

// All zero without a transaction or a camera leaf, or when the transaction keeps no versions.
DB::Tag_version camera_version(const TRAVERSE::Access_scene& scene)
{
    const DB::Tag camera = scene.get_scene().m_camera;
    DB::Transaction* transaction = scene.get_transaction();
    return transaction && camera.is_valid() ? transaction->get_tag_version(camera) : DB::Tag_version();
}

// Null for a light without a record or one that is not active; the index must be below the scene's
// light count.
const TRAVERSE::Access_leaf_light* active_light(const TRAVERSE::Access_scene& scene, std::uint64_t i)
{
    const TRAVERSE::Access_leaf_light& light = scene.get_leaf_light(static_cast<std::uint32_t>(i));
    return light.get_record() && is_light_active(light, scene) ? &light : nullptr;
}

} // namespace

// Clears the unused bytes too. A fresh record has type 0, which does not read as inactive, so
// update_light_data has to set the type before the record is used.
Cgfx_light_state::Cgfx_light_state() { std::memset(static_cast<void*>(this), 0, sizeof *this); }

// The owner is not owned and may be null: there are then no shadow maps, a CUDA texture count of 0
// and no eviction.
Hwshd_cgfx_transaction_state::Hwshd_cgfx_transaction_state(Owner* owner) : m_owner(owner) {}

void Hwshd_cgfx_transaction_state::enter_scene(const TRAVERSE::Access_scene& scene)
{
    // Set before the check below, because a rebuild makes the global lights key from this pointer.
    m_scene = &scene;
    note_transaction(scene);
}

void Hwshd_cgfx_transaction_state::note_transaction(const TRAVERSE::Access_scene& scene)
{
    DB::Transaction* transaction = scene.get_transaction();
    const std::uint32_t id = transaction ? transaction->get_id().get_uint() : 0;
    // The count test makes the very first call a new transaction even when its id is 0, which
    // equals the initial m_transaction_id.
    const bool new_transaction = id != m_transaction_id || m_transaction_count == 0;
    // Lights and the scene key belong to one scene: another scene drawn in the same
    // transaction gets its own.
    if (!new_transaction && m_noted && scene.get_scene_tag() == m_scene_tag) {
        // The renderer hands the manager new CUDA shadow textures each frame: which lights
        // read them, and by which id, follows their count.
        const Hwshader_manager* manager = m_owner ? m_owner->get_manager() : nullptr;
        if ((manager ? manager->get_num_cuda_shadow_textures() : 0) != m_cuda_textures) {
            update_view_dependent_light_data(scene);
            return;
        }
        // Every activation passes here: a camera leaf whose stored version is the one the
        // records were made from cannot have moved.
        const DB::Tag_version camera = camera_version(scene);
        // A zero tag means the version is unknown and proves nothing, so the matrices are compared
        // instead.
        if (camera.m_tag != 0 && camera == m_camera_version)
            return;
        const Matrix4f world_to_camera = camera_of(scene).world_to_camera;
        // An exact cell-by-cell comparison without tolerance: the smallest change in one cell
        // refreshes the records.
        for (int i = 0; i < 16; ++i)
            if (world_to_camera.elements[i] < m_light_view_matrix.elements[i] ||
                world_to_camera.elements[i] > m_light_view_matrix.elements[i]) {
                update_view_dependent_light_data(scene);
                break;
            }
        return;
    }
    m_transaction_id = id;
    m_scene_tag = scene.get_scene_tag();
    if (new_transaction)
        ++m_transaction_count;
    // Comes before the keys and lights are built, since it empties them and clears m_noted, which
    // is set again at the end.
    flush_caches();
    m_scene_key = Scene_key(scene, get_global_light_code_key());
    // Runs after the count has advanced, so the owner sees the new use stamp while evicting.
    // Another scene in the same transaction evicts nothing.
    if (new_transaction && m_owner)
        m_owner->evict_caches();
    update_light_data(scene);
    m_noted = true;
}

std::shared_ptr<const Global_lights_code_key> Hwshd_cgfx_transaction_state::get_global_light_code_key()
{
    // Made once and kept until the next flush; being shared, a key already handed out outlives
    // that flush.
    if (!m_global_lights_key && m_scene)
        m_global_lights_key = std::make_shared<const Global_lights_code_key>(*m_scene);
    return m_global_lights_key;
}

const std::string* Hwshd_cgfx_transaction_state::get_cached_shader(DB::Tag tag) const
{
    // The pointer refers into the map. Later cache_shader calls leave it valid, flush_caches does
    // not.
    auto found = m_code_cache.find(tag);
    return found == m_code_cache.end() ? nullptr : &found->second;
}

void Hwshd_cgfx_transaction_state::update_light_data(const TRAVERSE::Access_scene& scene)
{
    const std::uint64_t n = scene.nr_of_lights();
    m_light_states.resize(static_cast<std::size_t>(n));
    const bool legacy_area = scene.get_scene().m_options.light_shader_area_scaling_legacy;
    for (std::uint64_t i = 0; i < n; ++i) {
        Cgfx_light_state& record = m_light_states[static_cast<std::size_t>(i)];
        const TRAVERSE::Access_leaf_light* light = active_light(scene, i);
        DB::Access<LIGHT::Light> element(light ? light->get_record()->m_tag : DB::Tag(), scene.get_transaction());
        // A light without its element cannot be described; it is left out like an inactive one.
        if (!light || !element.get_ptr()) {
            record.type = -1;
            continue;
        }
        record.spread_cos = element->get_spread();
        // Clamped because acos gives NaN outside -1 to 1: a stored 1.0000001 yields angle 0, and
        // 0.5 about 1.047 radians. spread_cos itself stays unclamped.
        record.spread_angle = std::acos(std::max(-1.0f, std::min(1.0f, record.spread_cos)));
        record.type = static_cast<std::int32_t>(element->get_type());
        const float area = legacy_area ? 1.0f : get_light_area(*light, scene, scene.get_transaction());
        // Zero, negative and NaN areas all fail the test and become 1.
        record.area = area > 0.0f ? area : 1.0f;
    }
    update_view_dependent_light_data(scene);
    m_simple_lights.resize(static_cast<std::size_t>(n));
    // The pass above has set type -1 wherever active_light returns null, so a type of 0 or more
    // makes the dereference below valid.
    for (std::uint64_t i = 0; i < n; ++i)
        if (m_light_states[static_cast<std::size_t>(i)].type >= 0)
            m_simple_lights[static_cast<std::size_t>(i)] = simplify_light(*active_light(scene, i), scene);
}

// Expects records already sized and typed by update_light_data for the same scene. A record at -1
// stays inactive here, as the type is read from the element only there.
void Hwshd_cgfx_transaction_state::update_view_dependent_light_data(const TRAVERSE::Access_scene& scene)
{
    const Camera_matrices camera = camera_of(scene);
    // Stored together with the camera version as the reference note_transaction compares against.
    m_light_view_matrix = camera.world_to_camera;
    m_camera_version = camera_version(scene);
    const Hwshader_manager* manager = m_owner ? m_owner->get_manager() : nullptr;
    static const std::vector<Hwshader_manager::Shadowmap> none;
    const std::vector<Hwshader_manager::Shadowmap>& maps = manager ? manager->get_shadowmaps() : none;
    const std::size_t cuda_textures = manager ? manager->get_num_cuda_shadow_textures() : 0;
    m_cuda_textures = cuda_textures;
    std::int32_t cuda_index = 0;
    for (std::size_t i = 0; i < m_light_states.size(); ++i) {
        Cgfx_light_state& record = m_light_states[i];
        const TRAVERSE::Access_leaf_light* light = active_light(scene, i);
        if (!light || record.type < 0) {
            record.type = -1;
            continue;
        }
        const TRAVERSE::Leaf_light& leaf = *light->get_record();
        // Row vectors multiply from the left, so the product reads in order of application: light
        // to world, then world to camera. The translation is in cells 12 to 14 and the Z axis in
        // cells 8 to 10.
        const Matrix4f light_to_camera = narrow(leaf.m_obj2world) * camera.world_to_camera;
        to_cells(light_to_camera, record.light_to_internal);
        to_cells(inverted(light_to_camera), record.internal_to_light);
        for (int k = 0; k < 3; ++k)
            record.position[k] = light_to_camera.elements[12 + k];
        float axis[3] = {-light_to_camera.elements[8], -light_to_camera.elements[9], -light_to_camera.elements[10]};
        // Removes any scaling: an axis of (0, 0, -2) gives scale 0.5 and direction (0, 0, -1). A
        // zero axis gives an infinite scale and is stored as it is.
        const float scale = 1.0f / std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
        for (int k = 0; k < 3; ++k)
            record.direction[k] = std::isfinite(scale) ? axis[k] * scale : axis[k];
        const Matrix4f eye_to_light = camera.camera_to_world * narrow(leaf.m_world2obj);
        to_cells(eye_to_light, record.eye_to_light);
        to_cells(inverted(eye_to_light), record.light_to_eye);
        // A light past the shadow-map records has none of its own.
        const Matrix4f world_to_map =
            i < maps.size() ? from_cells(maps[i].world_to_shadowmap) : Matrix4f::identity();
        to_cells(camera.camera_to_world * world_to_map, record.eye_to_shadow_map);
        // Whether the light casts shadows now, as the shadow-map pass decides it; the simplified
        // light's flag only says what its shader asks for.
        record.shadow = light_uses_shadows(*light) ? 1 : 0;
        if (light_uses_shadowmap(*light) || cuda_textures == 0) {
            record.uses_shadow_map = 1;
            record.cuda_shadow_index = 0;
        } else {
            // Indices run in light order over the lights that reach this branch. With CUDA
            // textures present and three active lights of which only the first uses a shadow map,
            // the second gets 0 and the third 1.
            record.uses_shadow_map = 0;
            record.cuda_shadow_index = cuda_index++;
        }
    }
}

void Hwshd_cgfx_transaction_state::flush_caches()
{
    // Transaction id, scene tag and count are kept, so the next activation in the same transaction
    // and scene rebuilds without advancing the use stamp or evicting.
    m_noted = false;
    m_camera_version = DB::Tag_version();
    m_code_cache.clear();
    m_global_lights_key.reset();
    m_scene_key = Scene_key();
    m_light_states.clear();
    m_simple_lights.clear();
}

} // namespace HWSHADER
} // namespace QV
