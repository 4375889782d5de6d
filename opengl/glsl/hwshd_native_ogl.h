// The native GLSL shading path: materials drawn with GLSL programs. Per activation a material
// is looked up in the caches of its scene; on a miss in the map of compiled programs keyed by
// what the code depends on (so materials whose parts share their declarations and scene
// settings share one program), and only then is a material shader made. The path also owns
// what every GLSL material reads: the frame's scene-state values, the light data of the
// transaction being drawn and the parameter sets of traversed shader instances.
//
//   manager.set_scene_states(context, view);          // per frame
//   manager.set_object_states(context, object);       // per object
//   manager.activate_material(context, key, 0, names); // draws with the material's program
//
// Old entries are evicted when a new transaction is met and a cache has passed its limit:
// shader instances per scene above 10000 (7500 stay), compiled materials above 100 (50 stay),
// the most recently used staying.
#ifndef OPENGL_GLSL_HWSHD_NATIVE_OGL_H
#define OPENGL_GLSL_HWSHD_NATIVE_OGL_H

#include "opengl/glsl/hwshd_glsl_light_data.h"
#include "opengl/glsl/hwshd_glsl_shader.h"
#include "opengl/glsl/hwshd_glsl_shader_instance.h"
#include "opengl/glsl/hwshd_glsl_state_values.h"
#include "hwrender/hwkeys/hwshd_material_keys.h"
#include "hwrender/hwpath/hwshd_base.h"
#include "scene/traverse/traverse_access.h"

#include <cstdint>
#include <map>
#include <unordered_map>
#include <memory>
#include <vector>

namespace QV {
namespace OPENGL {
class Ogl_extensions;
}
namespace HWSHADER {

class Hwshd_native_ogl;

// The database transaction the scene is drawn under, and the light data computed once for it.
class Hwshd_ogl_transaction_state {
public:
    explicit Hwshd_ogl_transaction_state(Hwshd_native_ogl* owner) : m_owner(owner) {}

    // At the start and on every way out of an activation. The transaction is the render's,
    // the scene's own when null.
    void enter_scene(const TRAVERSE::Access_scene& scene, DB::Transaction* transaction = nullptr);
    void leave_scene() { m_scene = nullptr; }
    // A new transaction advances the use number, lets the path evict and recomputes the
    // light data; the data are also recomputed for another scene or after a flush.
    void note_transaction(const TRAVERSE::Access_scene& scene, DB::Transaction* transaction = nullptr);
    void update_light_data(const TRAVERSE::Access_scene& scene);
    void clear_light_data() { m_light_data.clear(); }
    void flush_caches() { clear_light_data(); }

    const TRAVERSE::Access_scene* get_scene() const { return m_scene; }
    std::uint32_t get_transaction_id() const { return m_transaction_id; }
    int get_use_number() const { return m_use_number; }
    const Hwshd_glsl_light_data& get_light_data() const { return m_light_data; }

private:
    Hwshd_native_ogl* m_owner;
    const TRAVERSE::Access_scene* m_scene = nullptr;
    std::uint32_t m_transaction_id = 0;
    int m_use_number = 0;
    Hwshd_glsl_light_data m_light_data;
};

// Hashes of the cache keys: an activation per drawn object looks both up, and a scene holds
// thousands of them.
struct Shader_key_hash {
    std::size_t operator()(const SHADERDB::Shader_key& k) const
    {
        std::uint64_t h = 0xcbf29ce484222325ull;
        auto mix = [&h](std::uint64_t v) {
            h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
        };
        const TRAVERSE::Leaf_id id = k.get_leaf_id();
        mix((std::uint64_t(id.m_assembly) << 32) | id.m_index);
        mix(k.get_shader_tag().get_uint());
        mix(k.get_function_version());
        mix(k.get_tag_version());
        return std::size_t(h);
    }
};
struct Material_key_hash {
    std::size_t operator()(const Material_key& k) const
    {
        Shader_key_hash part;
        std::size_t h = std::size_t(std::uint32_t(k.get_output_key()));
        for (unsigned i = 0; i < MATERIAL_PART_COUNT; ++i)
            h = h * 1000003u ^ part(k.get_submat(Material_subtype(i)));
        return h;
    }
};

// The per-scene caches.
struct Glsl_scene_state {
    std::unordered_map<SHADERDB::Shader_key, std::shared_ptr<Glsl_shader_instance>, Shader_key_hash> shader_instances;
    // A material's shader, and the instances of its parts once its activation asked for them:
    // a drawn object then finds them without a second look-up.
    struct Material_entry {
        std::shared_ptr<Hwshd_glsl_shader> shader;
        std::shared_ptr<Glsl_shader_instance> instances[MATERIAL_PART_COUNT];
    };
    std::unordered_map<Material_key, Material_entry, Material_key_hash> materials;

    Glsl_scene_state() = default;
    Glsl_scene_state(const Glsl_scene_state&) = delete;
    Glsl_scene_state& operator=(const Glsl_scene_state&) = delete;
    // Materials may hold instances; they go first.
    ~Glsl_scene_state()
    {
        materials.clear();
        shader_instances.clear();
    }
};

// Oldest first by a use number that wraps: a before b when b - a (mod 2^32) lies in
// (0, 2^31), or is 2^31 with a the greater as unsigned numbers.
bool use_number_precedes(std::uint32_t a, std::uint32_t b);

class Hwshd_native_ogl : public Hwshd_native {
public:
    static const std::size_t MAX_SHADER_INSTANCES = 10000;
    static const std::size_t KEPT_SHADER_INSTANCES = 7500;
    static const std::size_t MAX_CODE_MAP = 100;
    static const std::size_t KEPT_CODE_MAP = 50;

    // A null table: the path is never supported.
    Hwshd_native_ogl(Hwshader_manager* manager, const OPENGL::Ogl_extensions* ext);
    ~Hwshd_native_ogl() override;

    bool activate_material(const HWLIB::Scene_context& context, const Material_key& key, int pass,
                           const HWLIB::Output_names& output_names, bool* more_passes) override;
    void deactivate_material() override;
    bool is_supported() override { return m_ext != nullptr; }
    bool is_feature_supported(HWLIB::Shading_feature feature) const override
    {
        return feature == HWLIB::Shading_feature::ORDER_INDEPENDENT_TRANSPARENCY;
    }
    void set_light_shaders(const HWLIB::Scene_context&) override {}
    void set_scene_states(const HWLIB::Scene_context& context, const HWLIB::View_state& view) override;
    void set_object_states(const HWLIB::Scene_context& context, const TRAVERSE::Access_leaf_object& object) override;
    bool get_vertex_attributes(const HWLIB::Scene_context& context, const Material_key& key,
                               HWLIB::Vertex_attribute_set* attributes) override;
    void flush_shader_caches() override;

    std::shared_ptr<Hwshd_glsl_shader> find_material(const TRAVERSE::Access_scene& scene, const Material_key& key) const;
    std::shared_ptr<Hwshd_glsl_shader> create_material(const HWLIB::Scene_context& context, const Material_key& key);
    void cache_material(const TRAVERSE::Access_scene& scene, const Material_key& key,
                        std::shared_ptr<Hwshd_glsl_shader> shader);
    // Null outside an activation.
    std::shared_ptr<Glsl_shader_instance> get_shader_instance(const SHADERDB::Shader_key& key);
    void evict_caches();

    const std::vector<STLEXT::Shared_ptr<Hwshd_glsl_light_data::Light_handle>>& get_light_states() const
    {
        return m_transaction_state.get_light_data().get_light_states();
    }
    const STLEXT::Shared_ptr<Hwshd_glsl_light_data::Shadow_handle>& get_shadow_2d_mapping_values() const
    {
        return m_transaction_state.get_light_data().get_shadow_2d_values();
    }
    const STLEXT::Shared_ptr<Hwshd_glsl_light_data::Shadow_handle>& get_shadow_cube_mapping_values() const
    {
        return m_transaction_state.get_light_data().get_shadow_cube_values();
    }
    const OPENGL::Ogl_extensions* get_ogl_ext() const { return m_ext; }
    HWLIB::Hw_rc* get_ogl_rc() const;
    const STLEXT::Shared_ptr<Hwshd_glsl_state_values>& get_state_values() const { return m_state_values; }
    const TRAVERSE::Leaf_id& get_current_leaf() const { return m_current_leaf; }
    const Hwshd_ogl_transaction_state& get_transaction_state() const { return m_transaction_state; }

    // For inspection: the compiled materials, the scene states and the fallback material.
    const std::map<Material_reuse_key, std::shared_ptr<Hwshd_glsl_shader>>& get_code_map() const { return m_code_map; }
    const std::map<Scene_key, std::unique_ptr<Glsl_scene_state>>& get_scene_states() const { return m_scene_states; }
    const std::shared_ptr<Hwshd_glsl_shader>& get_fallback_shader() const { return m_fallback_shader; }
    const std::shared_ptr<Hwshd_glsl_shader>& get_current_shader() const { return m_current_shader; }
    // How many material shaders this path has made; a reuse makes none.
    std::size_t get_materials_made() const { return m_materials_made; }

private:
    Glsl_scene_state& scene_state(const TRAVERSE::Access_scene& scene);
    std::shared_ptr<Hwshd_glsl_shader> make_default_surface(const TRAVERSE::Access_scene& scene, const std::string& name);

    std::map<Scene_key, std::unique_ptr<Glsl_scene_state>> m_scene_states;
    Scene_key m_last_scene_key;
    Glsl_scene_state* m_last_scene_state = nullptr;
    // The caches of the scene being activated; null outside an activation.
    Glsl_scene_state* m_active_scene_state = nullptr;
    // The material being activated, while it is.
    Glsl_scene_state::Material_entry* m_active_entry = nullptr;
    const Material_key* m_active_key = nullptr;
    std::shared_ptr<Hwshd_glsl_shader> m_current_shader;
    std::shared_ptr<Hwshd_glsl_shader> m_fallback_shader;
    std::map<Material_reuse_key, std::shared_ptr<Hwshd_glsl_shader>> m_code_map;
    STLEXT::Shared_ptr<Hwshd_glsl_state_values> m_state_values;
    TRAVERSE::Leaf_id m_current_leaf;
    Hwshd_ogl_transaction_state m_transaction_state;
    const OPENGL::Ogl_extensions* m_ext;
    std::size_t m_materials_made = 0;
};

} // namespace HWSHADER
} // namespace QV

#endif
