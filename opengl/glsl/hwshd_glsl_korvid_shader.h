// A material drawn with the GLSL program that the shader database generates from its Korvid
// surface, volume and environment shaders together with one light shader per light slot. The
// program is generated and linked once; its active uniforms are then connected, once, to what
// feeds them: the parameters of the material's shader instances, the path's scene state, light
// states, shadow maps and default lights, and the renderer's special samplers. Per drawn object
// only values that changed go up.
//
//   Hwshd_glsl_korvid_shader shader(path, info, scene);
//   if (shader.build_shader_infrastructure(scene)) ... shader.activate(context, key);
//
// Several materials whose code is the same share one shader: activation takes the parameter
// values of the material drawn, and finds their uniforms under the names the generator gave
// the material the program was made for.
#ifndef OPENGL_GLSL_HWSHD_GLSL_KORVID_SHADER_H
#define OPENGL_GLSL_HWSHD_GLSL_KORVID_SHADER_H

#include "opengl/glsl/hwshd_glsl_light_values.h"
#include "opengl/glsl/hwshd_glsl_shader.h"
#include "opengl/glsl/hwshd_glsl_state_values.h"
#include "opengl/glsl/hwshd_glsl_uniform_kvd.h"
#include "hwrender/hwkeys/hwshd_material_info.h"
#include "scene/traverse/traverse_access.h"
#include "shaderdb/shaderdb_shader_key.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace QV {
namespace HWLIB {
class Hw_texture;
}
namespace HWSHADER {

class Hwshd_native_ogl;
class Glsl_shader_instance;

// What the generated code depends on besides the material's declarations: two materials that
// agree on these may share a program.
struct Korvid_baked_settings {
    int number_of_lights = 0;
    int max_object_lights = 0;
    int shadowed_non_point_lights = 0;
    int shadowed_point_lights = 0;
    bool default_lights = true;
    bool alpha_transparency = true;
    bool ambient_occlusion = false;
    bool screen_aligned_occlusion = false;
    bool image_based_lighting = false;
    bool final_gathering = false;
    bool operator==(const Korvid_baked_settings& o) const;
    bool operator!=(const Korvid_baked_settings& o) const { return !(*this == o); }
};

// The GLSL version asked of the generator for what the context reports, with the warning
// (number and text) it gives; number 0 for none.
struct Glsl_version_choice {
    const char* version;
    int warning;
    const char* text;
};
Glsl_version_choice choose_glsl_version(const std::string& reported);

// Whether the drawn object receives shadows: its inherited "shadow_recv" flag, false for an
// object that is disabled, outside the scene's ranges or without a record.
bool object_receives_shadows(const TRAVERSE::Access_scene& scene, const TRAVERSE::Leaf_id& object);

class Hwshd_glsl_korvid_shader : public Hwshd_glsl_shader {
public:
    Hwshd_glsl_korvid_shader(Hwshd_native_ogl* owner, const Material_info& info, const TRAVERSE::Access_scene& scene);
    ~Hwshd_glsl_korvid_shader() override;

    // Generates and links the program, then connects its uniforms; false when no program
    // could be made (the path then draws a default shader instead).
    bool build_shader_infrastructure(const TRAVERSE::Access_scene& scene);
    bool create_shader(const TRAVERSE::Access_scene& scene);
    static std::string remap_name(const std::string& name);

    bool activate(const HWLIB::Scene_context& context, const Material_key& key) override;

    // What the settings of the scene and manager would bake into a program made now.
    static Korvid_baked_settings current_settings(const Hwshd_native_ogl& owner, const TRAVERSE::Access_scene& scene);
    const Korvid_baked_settings& get_baked_settings() const { return m_baked; }

    // For inspection.
    const std::string& get_shader_name() const { return m_shader_name; }
    const SHADERDB::Shaderdb_options& get_request() const { return m_request; }
    const std::string& get_vertex_source() const { return m_vertex_source; }
    const std::string& get_fragment_source() const { return m_fragment_source; }
    int get_number_of_lights() const { return m_number_of_lights; }
    // The light-shader instances compiled in, in the order of the generated code's lights.
    const std::vector<std::uint32_t>& get_light_tags() const { return m_light_tags; }
    bool uses_shadow_mapping() const { return m_use_shadow_mapping; }
    bool uses_default_lights() const { return m_use_default_lights; }
    std::size_t get_light_uniform_map_count() const { return m_light_uniform_maps.size(); }
    // Every location of the program that something of this material feeds.
    std::set<int> get_connected_locations() const;
    const std::map<std::string, std::shared_ptr<Uniform_kvd_variable_base>>& get_uniform_variables() const
    {
        return m_uniform_variables;
    }
    const std::map<std::string, std::shared_ptr<Uniform_kvd_texture>>& get_uniform_textures() const
    {
        return m_uniform_textures;
    }

private:
    typedef Hwshd_glsl_prog::Uniform_map Uniform_map;

    void resolve_uniform_variable_mappings(const TRAVERSE::Access_scene& scene);
    void resolve_shader_uniforms(const Uniform_map& uniforms, const TRAVERSE::Access_scene& scene,
                                 Material_subtype part);
    void resolve_shader_uniforms(const Uniform_map& uniforms, const std::string& owner,
                                 const SHADERDB::Shadergraph_info* graph, const SHADERDB::Shader_key& key);
    void resolve_light_shader_uniforms(const Uniform_map& uniforms, const TRAVERSE::Access_scene& scene);
    void resolve_light_states(const Uniform_map& uniforms);
    bool take_unit(int* unit);
    int find_location(const Uniform_map& uniforms, const char* name) const;

    void update_shader_uniforms(const TRAVERSE::Access_scene& scene, const Material_key& key, Material_subtype part);
    // The values of a material part (`scene` given) or of a scene light's shader (`scene`
    // null). The instance's name is made only while its keys are still being found.
    void update_shader_uniforms(const TRAVERSE::Access_scene* scene, Material_subtype part,
                                const SHADERDB::Shadergraph_info* graph, const SHADERDB::Shader_key& shader_key);
    void update_light_shader_uniforms(const TRAVERSE::Access_scene& scene);
    void upload_link_arrays();
    void bind_tag(DB::Transaction* transaction, std::uint32_t tag, int unit, unsigned sampler_type);
    std::string key_of(const std::string& owner, const SHADERDB::Shadergraph_info* graph,
                       const std::string& parameter, int node_number) const;
    // The instance name the program's own material gives a part.
    std::string part_instance_name(const TRAVERSE::Access_scene& scene, Material_subtype part) const;

    Hwshd_native_ogl* m_owner;
    // Creation side.
    bool m_use_shadow_mapping = true;
    bool m_use_default_lights = true;
    Material_key m_material_key;
    Material_code_info m_material_code_info;
    std::string m_shader_name;
    int m_number_of_lights = 0;
    int m_max_object_lights = 0;
    int m_shadowed_non_point_lights = 0;
    int m_shadowed_point_lights = 0;
    Korvid_baked_settings m_baked;
    SHADERDB::Shaderdb_options m_request;
    std::string m_vertex_source;
    std::string m_fragment_source;
    std::string m_part_names[3];
    std::vector<std::uint32_t> m_light_tags; // in the order of the generated code's lights
    std::uint64_t m_program_id;

    // Uniform side.
    std::map<std::string, std::shared_ptr<Uniform_kvd_variable_base>> m_uniform_variables;
    std::map<std::string, std::shared_ptr<Uniform_kvd_texture>> m_uniform_textures;
    // Per shader instance, the uniform object each of its known keys lands on, so that an
    // activation finds them without a lookup by name. The weak reference tells a live
    // instance from a new one made at the address of an evicted one.
    struct Instance_targets {
        std::weak_ptr<Glsl_shader_instance> instance;
        unsigned parameters_version = 0;
        std::vector<std::pair<std::size_t, Uniform_kvd_variable_base*>> targets;
    };
    std::unordered_map<const Glsl_shader_instance*, Instance_targets> m_instance_targets;
    std::unique_ptr<Hwshd_glsl_scene_state_uniform_map> m_scene_state_map;
    std::vector<std::shared_ptr<Hwshd_glsl_light_uniform_map>> m_light_uniform_maps;
    std::vector<std::shared_ptr<Hwshd_glsl_default_light_variables>> m_default_light_variables;
    std::shared_ptr<Hwshd_glsl_shadow_uniform_map> m_shadow_2d_map;
    std::shared_ptr<Hwshd_glsl_shadow_uniform_map> m_shadow_cube_map;
    std::vector<int> m_shadow_units[2]; // per 2-D and cube slot, -1 past the unit limit
    int m_link_2d_array_location = -1;
    int m_link_cube_array_location = -1;
    bool m_link_arrays_whole = false;
    int m_next_texture_unit = 0;
    int m_depth_location = -1, m_depth_unit = -1, m_using_depth_location = -1;
    int m_receive_shadow_location = -1;
    int m_jitter_location = -1, m_jitter_unit = -1, m_jitter_size_location = -1, m_jitter_recipr_location = -1;
    HWLIB::Hw_texture* m_jitter_texture = nullptr;
    float m_jitter_size = 32.0f;
    float m_jitter_recipr = 0.03125f;
    int m_ibl_location = -1, m_ibl_unit = -1;
    int m_ao_location = -1, m_ao_unit = -1;
    int m_qmc_locations[4] = {0, 0, 0, 0};
    int m_qmc_units[4] = {0, 0, 0, 0};
    HWLIB::Hw_texture* m_qmc_textures[4] = {nullptr, nullptr, nullptr, nullptr};
    float m_qmc_resolution[3] = {32.0f, 32.0f, 32.0f};
    int m_qmc_resolution_location = -1;
};

} // namespace HWSHADER
} // namespace QV

#endif
