// The lights of a traversed scene as GPU shading sees them: which take part, which cast
// shadows and need a shadow map, the names their shaders have in generated code, and the keys
// of their generated code.
//
//   Access_leaf_light light(scene);
//   light.set(Leaf_id(Leaf_id::TOP_LEVEL, i));
//   if (is_light_active(light, scene)) keys.push_back(Light_code_key(light, scene));
#ifndef HWRENDER_HWKEYS_HWSHD_LIGHTS_H
#define HWRENDER_HWKEYS_HWSHD_LIGHTS_H

#include "scene/traverse/traverse_access.h"
#include "shaderdb/shaderdb_leaf_value.h"
#include "shaderdb/shaderdb_shader_code.h"
#include "softshader/simplight/simplify_shader_light.h"

#include <cstdint>
#include <string>
#include <vector>

namespace QV {
namespace HWSHADER {

// The light leaf's flag word as its scene (and sub-assembly) pass it on; FLAG_DISABLE alone when
// it is disabled anywhere on its path.
std::uint32_t effective_light_flags(const TRAVERSE::Access_leaf_light& light);
// The key of the light's own shader function; the invalid key when it has none.
SHADERDB::Shader_key light_shader_key(const TRAVERSE::Access_leaf_light& light,
                                      const TRAVERSE::Access_scene& scene);

// Not disabled, and it has a light shader whose function exists.
bool is_light_active(const TRAVERSE::Access_leaf_light& light, const TRAVERSE::Access_scene& scene);
// Not disabled and "shadow_cast" set.
bool light_uses_shadows(const TRAVERSE::Access_leaf_light& light);
// Shadows from a shadow map of the manager: shadows, a map mode and a map larger than 1x1.
bool light_uses_shadowmap(const TRAVERSE::Access_leaf_light& light);
// Active lights of the top-level scene.
unsigned long count_active_lights(const TRAVERSE::Access_scene& scene);

// The simplified light of the leaf; the defaults when the accessor holds none.
SSHAD::Simplify_shader_light simplify_light(const TRAVERSE::Access_leaf_light& light,
                                            const TRAVERSE::Access_scene& scene);

// The instance name of the function's material (with "_light" when asked) or of the function
// itself; "" when the function cannot be read.
std::string get_light_shader_name(DB::Tag function, DB::Transaction* transaction, bool light_suffix);
std::string get_light_shader_parameter_prefix(DB::Tag function, DB::Transaction* transaction);
std::string get_light_shader_name(const TRAVERSE::Access_leaf_light& light);

// The emitting area of a light: the software render core's answer when that core installed
// its measure, else the area of the light element's shape in the light's own frame (rectangle
// x by y, disc pi r^2, sphere 4 pi r^2, cylinder 2 pi r x); 0 without an area shape or element.
float get_light_area(const TRAVERSE::Access_leaf_light& light, const TRAVERSE::Access_scene& scene,
                     DB::Transaction* transaction);
// The render core's measure of a light's area by its light index; null removes it.
typedef float (*Light_area_measure)(DB::Tag scene, std::uint64_t light_index, DB::Transaction* transaction);
void set_light_area_measure(Light_area_measure measure);
// The area of a shape alone.
float light_shape_area(int shape, float radius, float size_x, float size_y);

// The identity of one light's generated code: its type and the code key of its shader.
class Light_code_key {
public:
    Light_code_key() = default;
    Light_code_key(const TRAVERSE::Access_leaf_light& light, const TRAVERSE::Access_scene& scene);
    // -1, 0 or 1: type, then the code key.
    int compare(const Light_code_key& other) const;
    std::int32_t get_type() const { return m_type; }
    const SHADERDB::Shader_code_key& get_code_key() const { return m_code_key; }

private:
    std::int32_t m_type = -1;
    SHADERDB::Shader_code_key m_code_key;
};

// The code keys and parameter values of every active light of the top-level scene, in leaf
// order. Never changed once made; shared by scene keys and material descriptions.
class Global_lights_code_key {
public:
    explicit Global_lights_code_key(const TRAVERSE::Access_scene& scene);
    const std::vector<Light_code_key>& get_light_keys() const { return m_keys; }
    const std::vector<SHADERDB::Leaf_parameter_value>& get_light_parameters() const { return m_parameters; }
    bool light_parameters_equal(const Global_lights_code_key& other) const;

private:
    std::vector<Light_code_key> m_keys;
    std::vector<SHADERDB::Leaf_parameter_value> m_parameters;
};

} // namespace HWSHADER
} // namespace QV

#endif
