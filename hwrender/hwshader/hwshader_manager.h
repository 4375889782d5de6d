// The per-context front of GPU shading. Every hardware rendering context owns one manager; it
// owns the shading paths (fixed function, native GLSL, CgFX), selects the one that serves the
// active shading language and forwards material activation and per-frame, per-light and
// per-object state to it. It also owns the per-object light lists, the image-based-lighting
// tables and the shadow-map records, and decides once per frame whether the compiled-shader
// caches of every path must be flushed.
//
// Per frame, the GPU renderer calls:
//   manager->set_shader_language(&options);
//   manager->update_object_light_list(context);
//   manager->update_shader_workingset(context);
//   manager->set_scene_states(context, view); manager->set_light_shaders(context);
//   per object: set_object_states(), activate_material(pass 0, 1, ... while true), draw,
//               deactivate_material()
//
// The paths are made by the makers installed for each language (set_path_maker), so that the
// manager does not depend on the graphics code of the paths; a language without a maker gets a
// path that is never supported (none for the fixed-function path). On a limited context the
// manager makes no path at all and every forwarding call does nothing.
#ifndef HWRENDER_HWSHADER_HWSHADER_MANAGER_H
#define HWRENDER_HWSHADER_HWSHADER_MANAGER_H

#include "base/system/module.h"
#include "hwrender/hwkeys/hwshd_material_keys.h"
#include "hwrender/hwlib/hw_rc.h"
#include "hwrender/hwpath/hwshd_base.h"
#include "hwrender/hwshader/hwshader_module.h"
#include "hwrender/ibltab/hwshd_ibl.h"
#include "hwrender/lightlist/hwshd_light_list.h"
#include "shaderdb/shaderdb_working_set.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace QV {
namespace SSHAD {
class Simplify_shader;
}
namespace SHADERDB {
class Shaderdb_module;
class IShader_db;
}
namespace HWLIB {
class Hw_texture;
}
namespace HWSHADER {

class Hwshader_manager;

// "CgFX", "GLSL", "FFP"; "unknown" for any other value.
const char* shader_language_display_name(int language);

typedef std::unique_ptr<Hwshd_base> (*Path_maker)(Hwshader_manager* manager);
// Which code makes the path of a language in managers created from now on; null removes it.
// Languages other than 0 to 2 are ignored.
void set_path_maker(Shader_language language, Path_maker maker);
Path_maker get_path_maker(Shader_language language);

class Hwshader_manager {
public:
    // The kind of an intermediate rendering; kind 0 is the ambient-occlusion texture.
    struct Intermediate_rendering_result {
        std::int32_t kind = 0;
    };

    // One light's shadow map, filled by the renderer's shadow-map pass.
    struct Shadowmap {
        HWLIB::Hw_texture* texture = nullptr; // null when the light casts no map
        float world_to_shadowmap[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        std::int32_t resolution = 0;
        float near_far[6][2] = {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}};
        float samples = 0.0f;
        float softness = 0.0f;
        bool cube = false; // a point light's cube map
    };

    explicit Hwshader_manager(HWLIB::Hw_rc* rc);
    ~Hwshader_manager();
    Hwshader_manager(const Hwshader_manager&) = delete;
    Hwshader_manager& operator=(const Hwshader_manager&) = delete;

    // Deletes the IBL tables, the light lists and the paths while the API context still
    // exists; afterwards only the plain accessors may be used. Safe twice.
    void cleanup_api_resources();

    // The path that serves a language, with fallback; null only when the manager has no
    // fixed-function path (a limited context).
    Hwshd_base* get_shader_system(Shader_language language);
    const Hwshd_base* get_shader_system(Shader_language language) const;
    bool is_shading_feature_supported(Shader_language language, HWLIB::Shading_feature feature) const;

    void set_light_shaders(const HWLIB::Scene_context& context);
    void set_scene_states(const HWLIB::Scene_context& context, const HWLIB::View_state& view);
    void set_object_states(const HWLIB::Scene_context& context, const TRAVERSE::Access_leaf_object& object);
    // True when another pass of the material follows this one.
    bool activate_material(const HWLIB::Scene_context& context, const Material_key& key, int pass,
                           const HWLIB::Output_names& output_names);
    void deactivate_material();
    bool get_material_vertex_attributes(const HWLIB::Scene_context& context, const Material_key& key,
                                        HWLIB::Vertex_attribute_set* attributes);
    // The simplified shader of the key's surface function leaf, else the manager's default.
    std::shared_ptr<SSHAD::Simplify_shader> get_surface_shading_info(const HWLIB::Scene_context& context,
                                                                     const Material_key& key);
    Material_reuse_key get_material_reuse_key(const Material_code_key& code, const HWLIB::Scene_context& context) const;
    // Both outputs null when the manager has no tables.
    void get_ibl(const HWLIB::Scene_context& context, const Material_key& key, HWLIB::Hw_texture** first,
                 HWLIB::Hw_texture** second) const;

    bool update_object_light_list(const HWLIB::Scene_context& context);
    Light_range get_light_list(const TRAVERSE::Leaf_id& object) const;
    // Kind 4: the longest list; kinds 0 to 3: the most lights of that type in one list.
    int get_max_nb_light(int kind, bool shadowed) const;
    const Hwshd_light_list* get_light_list_object() const { return m_light_list.get(); }

    // Language and Korvid switches from the traversed options; logs the choice.
    void set_shader_language(const TRAVERSE::Leaf_options* options);
    // Flushes every path's caches when the scene's topology or enabled sub-assemblies (or, with
    // Korvid light shaders, its light shaders) changed since the last call.
    void update_shader_workingset(const HWLIB::Scene_context& context);
    void flush_shaders();

    HWLIB::Hw_rc* get_rc() const { return m_rc; }
    Shader_language get_language() const { return m_language; }
    bool get_use_shaders() const { return m_use_shaders; }
    void set_use_shaders(bool on) { m_use_shaders = on; }
    bool get_use_korvid() const { return m_use_korvid; }
    bool get_use_light_korvid() const { return m_use_light_korvid; }
    bool get_alpha_transparency() const { return m_alpha_transparency; }
    void set_alpha_transparency(bool on) { m_alpha_transparency = on; }
    std::int32_t get_oit_level() const { return m_oit_level; }
    void set_oit_level(std::int32_t level) { m_oit_level = level; }
    void set_depth_layer(HWLIB::Hw_texture* texture) { m_depth_layer = texture; }
    HWLIB::Hw_texture* get_depth_layer() const { return m_depth_layer; }
    void set_dynamic_ibl_tex(HWLIB::Hw_texture* texture) { m_dynamic_ibl_texture = texture; }
    HWLIB::Hw_texture* get_dibl_tex() const { return m_dynamic_ibl_texture; }
    const std::vector<Shadowmap>& get_shadowmaps() const { return m_shadowmaps; }
    std::vector<Shadowmap>& access_shadowmaps() { return m_shadowmaps; }
    void set_intermediate_rendering(const Intermediate_rendering_result& kind, HWLIB::Hw_texture* texture)
    {
        m_intermediate_renderings[kind.kind] = texture;
    }
    HWLIB::Hw_texture* get_intermediate_rendering(const Intermediate_rendering_result& kind) const;
    void set_cuda_shadow_textures(HWLIB::Hw_texture* const* first, HWLIB::Hw_texture* const* last);
    std::size_t get_num_cuda_shadow_textures() const { return m_cuda_shadow_textures.size(); }
    HWLIB::Hw_texture* get_cuda_shadow_texture(std::size_t index) const
    {
        return index < m_cuda_shadow_textures.size() ? m_cuda_shadow_textures[index] : nullptr;
    }
    SHADERDB::Shaderdb_module* get_shaderdb_module() const;
    SHADERDB::IShader_db* get_shaderdb() const;
    SHADERDB::Shader_working_set& get_working_set() { return m_working_set; }

private:
    Hwshd_base* select(Shader_language language) const;

    std::map<std::int32_t, HWLIB::Hw_texture*> m_intermediate_renderings;
    bool m_use_shaders = true;
    Shader_language m_language = CGFX;
    bool m_use_korvid = true;
    bool m_use_light_korvid = false;
    bool m_alpha_transparency = true;
    std::int32_t m_oit_level = 0;

    HWLIB::Hw_texture* m_depth_layer = nullptr;
    HWLIB::Hw_texture* m_dynamic_ibl_texture = nullptr;
    HWLIB::Hw_rc* m_rc;
    std::unique_ptr<Hwshd_base> m_ffp;
    std::unique_ptr<Hwshd_base> m_native;
    std::unique_ptr<Hwshd_base> m_cgfx;
    SHADERDB::Shader_working_set m_working_set;
    TRAVERSE::Scene_version m_topology_version;
    TRAVERSE::Scene_version m_shader_version;
    TRAVERSE::Scene_version m_light_shader_version;
    std::uint32_t m_assembly_checksum = 0;
    std::unique_ptr<Hwshd_light_list> m_light_list;
    std::vector<Shadowmap> m_shadowmaps;
    std::shared_ptr<SSHAD::Simplify_shader> m_default_shading_info;
    std::unique_ptr<Hwshd_ibl> m_ibl;
    SYSTEM::Access_module<Hwshader_module> m_module;
    std::vector<HWLIB::Hw_texture*> m_cuda_shadow_textures;
    // A language outside the table is reported once per manager, not once per frame.
    mutable bool m_bad_language_reported = false;
};

} // namespace HWSHADER
} // namespace QV

#endif
