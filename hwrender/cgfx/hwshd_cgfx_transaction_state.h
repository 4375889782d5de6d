// What the CgFX path computes once per database transaction and scene for every material it
// activates: the scene key its compiled materials are filed under, the generated code of
// shaders shared by many materials, and one light record per light leaf, whose camera-space
// cells are computed again only when the camera moves.
//
//   state.enter_scene(scene);               // at every activation; may flush and rebuild
//   ... state.get_light_states() ...
//   state.leave_scene();
//
// A new transaction, or another scene, flushes every per-transaction cache; only a new
// transaction advances the use stamp and lets the owner evict old materials.
#ifndef HWRENDER_CGFX_HWSHD_CGFX_TRANSACTION_STATE_H
#define HWRENDER_CGFX_HWSHD_CGFX_TRANSACTION_STATE_H

#include "hwrender/hwkeys/hwshd_lights.h"
#include "hwrender/hwkeys/hwshd_material_keys.h"
#include <qv/math.h>
#include "db/core/types.h"
#include "scene/traverse/traverse_access.h"
#include "softshader/simplight/simplify_shader_light.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace HWSHADER {

class Hwshader_manager;

// One light as every activated material receives it: 92 four-byte cells, matrices in the
// row-vector convention. A record with a negative type is an inactive light.
struct Cgfx_light_state {
    float position[3];            // in camera space
    float direction[3];           // the light's -Z axis in camera space, normalised
    float spread_angle;           // arc cosine of the spread
    float spread_cos;             // the spread as the light stores it
    std::int32_t type;            // the light element's type; -1 inactive
    float eye_to_shadow_map[16];  // camera-to-world x the shadow map's world-to-map
    float eye_to_light[16];       // camera-to-world x the leaf's world-to-light
    float light_to_eye[16];       // inverse of eye_to_light
    float internal_to_light[16];  // inverse of light_to_internal
    float light_to_internal[16];  // light-to-world x world-to-camera
    std::uint8_t shadow;          // the simplified light's shadow flag
    std::uint8_t uses_shadow_map; // shadow-map parameters rather than CUDA shadow ones
    std::uint8_t unused[2];
    std::int32_t cuda_shadow_index;
    float area; // 1 with legacy area scaling or without a positive area

    Cgfx_light_state();
};
static_assert(sizeof(Cgfx_light_state) == 92 * 4, "a light record is 92 cells");

class Hwshd_cgfx_transaction_state {
public:
    // The path behind the state: its manager (shadow maps, CUDA shadow textures) and the
    // eviction of its caches at every new transaction.
    class Owner {
    public:
        virtual const Hwshader_manager* get_manager() const = 0;
        virtual void evict_caches() = 0;

    protected:
        ~Owner() = default;
    };

    explicit Hwshd_cgfx_transaction_state(Owner* owner);

    void enter_scene(const TRAVERSE::Access_scene& scene);
    void leave_scene() { m_scene = nullptr; }
    void note_transaction(const TRAVERSE::Access_scene& scene);

    const Scene_key& get_scene_key() const { return m_scene_key; }
    // Made from the entered scene at first need; empty without a scene and without a key.
    std::shared_ptr<const Global_lights_code_key> get_global_light_code_key();
    // The first code given for a tag stays.
    void cache_shader(DB::Tag tag, const std::string& code) { m_code_cache.emplace(tag, code); }
    // Null when the tag has no code in this transaction.
    const std::string* get_cached_shader(DB::Tag tag) const;

    void update_light_data(const TRAVERSE::Access_scene& scene);
    void update_view_dependent_light_data(const TRAVERSE::Access_scene& scene);
    void flush_caches();

    const std::vector<Cgfx_light_state>& get_light_states() const { return m_light_states; }
    const std::vector<SSHAD::Simplify_shader_light>& get_simple_lights() const { return m_simple_lights; }
    std::uint32_t get_transaction_id() const { return m_transaction_id; }
    // The number of transactions noted; the use stamp of compiled materials.
    std::uint32_t get_transaction_count() const { return m_transaction_count; }
    const qv::math::Matrix<float, 4, 4>& get_light_view_matrix() const { return m_light_view_matrix; }
    const TRAVERSE::Access_scene* get_scene() const { return m_scene; }

private:
    Owner* m_owner;
    const TRAVERSE::Access_scene* m_scene = nullptr;
    std::uint32_t m_transaction_id = 0;
    DB::Tag m_scene_tag;
    qv::math::Matrix<float, 4, 4> m_light_view_matrix = qv::math::Matrix<float, 4, 4>::identity();
    // The camera leaf's version the view matrix above was taken from.
    DB::Tag_version m_camera_version;
    // The number of the manager's CUDA shadow textures the records were made with.
    std::size_t m_cuda_textures = 0;
    std::uint32_t m_transaction_count = 0;
    // False after a flush: the next activation rebuilds what the flush emptied, even within
    // the same transaction.
    bool m_noted = false;
    std::shared_ptr<const Global_lights_code_key> m_global_lights_key;
    Scene_key m_scene_key;
    std::map<DB::Tag, std::string> m_code_cache;
    std::vector<Cgfx_light_state> m_light_states;
    std::vector<SSHAD::Simplify_shader_light> m_simple_lights;
};

} // namespace HWSHADER
} // namespace QV

#endif
