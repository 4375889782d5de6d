// The names under which a generated material program declares what the material feeds. The
// parameter keys come from the GL generator's own naming function, so resolving a program's
// uniforms and refreshing their values per activation use one rule, the one the code was
// generated with.
#ifndef OPENGL_GLSL_HWSHD_GLSL_UNIFORM_KEYS_H
#define OPENGL_GLSL_HWSHD_GLSL_UNIFORM_KEYS_H

#include <functional>
#include <string>

namespace QV {
namespace HWSHADER {

// Runs of underscores become one; a run at the start or the end of the name is dropped:
// "_SHDB_tag_12" gives "SHDB_tag_12", "a__b" "a_b", "a__" "a".
std::string remap_shader_name(const std::string& name);
// A leading "light" is removed first.
std::string remap_light_name(const std::string& name);

// The shader database's name of the shader instance with a tag ("NULL_TAG_shader_inst" for 0).
std::string shader_instance_name(unsigned tag);

// Maps a parameter's base name to the name the generated code uses; the base name itself
// when there is no mapping.
typedef std::function<std::string(const std::string& owner, const std::string& base)> Internal_name;

// The uniform of parameter `parameter` ("base_color", "colors[2]", "s.field") of the shader
// instance `owner`: the generator's parameter name of owner + "_" + internal base name, with
// the element or member suffix kept.
std::string shader_parameter_uniform_key(const std::string& owner, const std::string& parameter,
                                         const Internal_name& internal = Internal_name());

// "kvd_light" + index + "_": the light state uniforms follow it.
std::string light_state_prefix(int light_index);

// The default light of slot i: the light name L and its instance's parameter prefix P.
std::string default_light_name(int slot);
std::string default_light_parameter_prefix(const std::string& shader_name, int slot);

} // namespace HWSHADER
} // namespace QV

#endif
