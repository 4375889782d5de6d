/*
 * Builds the names under which shader instances, their parameters and lights are found as
 * uniforms. The functions are pure string work without shared state, and the results act as lookup
 * keys, so a changed character here breaks the match with the declared names.
 */
#include "opengl/glsl/hwshd_glsl_uniform_keys.h"

#include "compiler/back_gl/gl_uniform_names.h"

namespace QV {
namespace HWSHADER {

std::string remap_shader_name(const std::string& name)
{
    std::string out;
    const std::size_t n = name.size();
    std::size_t i = 0;
    while (i < n) {
        if (name[i] != '_') {
            out += name[i++];
            continue;
        }
        std::size_t end = i;
        while (end < n && name[end] == '_')
            ++end;
        // A run of underscores shrinks to one between other characters and vanishes at either end:
        // "__a__b_" becomes "a_b".
        if (i != 0 && end != n)
            out += '_';
        i = end;
    }
    return out;
}

std::string remap_light_name(const std::string& name)
{
    // "light_spot" leaves "_spot", whose leading underscore is then dropped, giving "spot".
    if (name.compare(0, 5, "light") == 0)
        return remap_shader_name(name.substr(5));
    return remap_shader_name(name);
}

std::string shader_instance_name(unsigned tag)
{
    return tag ? "_SHDB_tag_" + std::to_string(tag) : std::string("NULL_TAG_shader_inst");
}

std::string shader_parameter_uniform_key(const std::string& owner, const std::string& parameter,
                                         const Internal_name& internal)
{
    // Only the part before the first dot or bracket is mapped: "lights[2].pos" splits into
    // "lights" and "[2].pos". An empty mapping falls back to the base name.
    const std::size_t split = parameter.find_first_of(".[");
    const std::string base = parameter.substr(0, split);
    const std::string suffix = split == std::string::npos ? std::string() : parameter.substr(split);
    const std::string mapped = internal ? internal(owner, base) : base;
    return GEN_GL::parameter_uniform_name(owner + "_" + (mapped.empty() ? base : mapped) + suffix);
}

std::string light_state_prefix(int light_index)
{
    return "kvd_light" + std::to_string(light_index) + "_";
}

std::string default_light_name(int slot)
{
    return "kvd_light" + std::to_string(slot);
}

// Slot 2 with shader "_spot" gives "kvd_light2_spot_glsl_kvd_light_inst_2".
std::string default_light_parameter_prefix(const std::string& shader_name, int slot)
{
    return "kvd_light" + std::to_string(slot) + "_" + remap_shader_name(shader_name) +
           "_glsl_kvd_light_inst_" + std::to_string(slot);
}

} // namespace HWSHADER
} // namespace QV
