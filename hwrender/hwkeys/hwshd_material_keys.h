// The keys that decide when a compiled GPU material can be reused. A code key names the code a
// material needs, independent of the scene; a reuse key adds the scene state that enters the
// code; a scene key is that scene state alone, with the code keys of all active lights.
//
//   Material_code_key code(key, scene, Material_code_key::SHARE_ALL);
//   Material_reuse_key reuse(code, scene, use_light_korvid);
//   cache.find(reuse)   // a std::map ordered by compare
#ifndef HWRENDER_HWKEYS_HWSHD_MATERIAL_KEYS_H
#define HWRENDER_HWKEYS_HWSHD_MATERIAL_KEYS_H

#include "hwrender/hwkeys/hwshd_lights.h"
#include "hwrender/hwpath/hwshd_material_key.h"

#include <cstdint>
#include <memory>

namespace QV {
namespace HWSHADER {

// The scene's ambient-occlusion state for generated code: 0 off; 1, 2 or 3 by its GPU
// technique (0; 1 or 2; other).
std::int32_t ambient_occlusion_state(const TRAVERSE::Leaf_options& options);
// The final-gather state: 0 off; 1, 2 or 3 by its GPU technique (0; 1; other).
std::int32_t final_gather_state(const TRAVERSE::Leaf_options& options);

class Material_code_key {
public:
    // Which parts give up their instance for their declaration, so that instances of one
    // declaration share code: none, those that are no shader graph, all.
    enum Sharing_mode { SHARE_NONE = 0, SHARE_PLAIN = 1, SHARE_ALL = 2 };

    Material_code_key() = default;
    Material_code_key(const Material_key& key, const TRAVERSE::Access_scene& scene, Sharing_mode mode);

    // The part's instance tag, or its declaration's tag once shared; 0 for an absent part.
    DB::Tag get_tag(Material_subtype part) const { return part < MATERIAL_PART_COUNT ? m_tags[part] : DB::Tag(); }
    bool is_instance(Material_subtype part) const { return part < MATERIAL_PART_COUNT && m_instance[part]; }
    const SHADERDB::Shader_code_key& get_code_key(Material_subtype part) const;
    std::int32_t get_output_key() const { return m_output_key; }
    const SHADERDB::Shader_code_key& get_material_code_key() const { return m_material_code_key; }

private:
    friend class Material_reuse_key;
    DB::Tag m_tags[MATERIAL_PART_COUNT];
    bool m_instance[MATERIAL_PART_COUNT] = {false, false, false};
    SHADERDB::Shader_code_key m_code_keys[MATERIAL_PART_COUNT];
    std::int32_t m_output_key = 0;
    SHADERDB::Shader_code_key m_material_code_key;
};

class Material_reuse_key {
public:
    Material_reuse_key() = default;
    // With Korvid light shaders the scene and its light-shader version enter the key.
    Material_reuse_key(const Material_code_key& code, const TRAVERSE::Access_scene& scene, bool light_korvid);

    // -1, 0 or 1: scene tag, light-shader version, the two states, part tags, part code keys,
    // output key, material code key. Whether a part is shared by declaration plays no part.
    int compare(const Material_reuse_key& other) const;
    bool operator<(const Material_reuse_key& other) const { return compare(other) < 0; }

    const Material_code_key& get_code_key() const { return m_code; }
    DB::Tag get_scene_tag() const { return m_scene_tag; }
    std::uint64_t get_light_shader_version() const { return m_light_shader_version; }
    std::int32_t get_ao_state() const { return m_ao_state; }
    std::int32_t get_fg_state() const { return m_fg_state; }

private:
    Material_code_key m_code;
    DB::Tag m_scene_tag;
    std::uint64_t m_light_shader_version = 0;
    std::int32_t m_ao_state = 3;
    std::int32_t m_fg_state = 3;
};

class Scene_key {
public:
    Scene_key() = default;
    Scene_key(const TRAVERSE::Access_scene& scene, std::shared_ptr<const Global_lights_code_key> lights);

    // -1, 0 or 1: scene tag, the two states, the light keys (a key without lights first), then
    // the light-shader version. Light parameter values play no part.
    int compare(const Scene_key& other) const;
    bool operator<(const Scene_key& other) const { return compare(other) < 0; }

    const std::shared_ptr<const Global_lights_code_key>& get_lights() const { return m_lights; }
    // The scene the key was made for; keys order by it first.
    DB::Tag get_scene_tag() const { return m_scene_tag; }

private:
    std::uint64_t m_light_shader_version = 0;
    DB::Tag m_scene_tag;
    std::int32_t m_ao_state = 3;
    std::int32_t m_fg_state = 3;
    std::shared_ptr<const Global_lights_code_key> m_lights;
};

} // namespace HWSHADER
} // namespace QV

#endif
