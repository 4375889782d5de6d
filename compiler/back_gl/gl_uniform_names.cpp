/*
 * Builds the uniform names that generated GLSL declares and its host binds, with each run of
 * underscores reduced to one. light_uniform_name assembles a name and passes it to
 * parameter_uniform_name, which adds the prefix and collapses the result last. append_collapsed
 * does the same reduction while writing straight into an existing string.
 */
#include "compiler/back_gl/gl_uniform_names.h"

#include <cstring>

namespace QV {
namespace GEN_GL {

std::string collapse_underscores(const char* name)
{
    std::string out;
    if (!name)
        return out;
    if (!std::strstr(name, "__"))
        return name;
    for (const char* p = name; *p; ++p) {
        if (*p == '_' && p != name && p[-1] == '_')
            continue;
        out += *p;
    }
    return out;
}

void append_collapsed(std::string& out, const char* prefix, const char* name)
{
    // Carried from prefix to name, so a run across the joint collapses too: "kvd_" and "_a" append
    // "kvd_a". Text already in out is not considered.
    char previous = 0;
    for (const char* part : {prefix, name}) {
        if (!part)
            continue;
        const char* run = part;
        const char* p = part;
        for (; *p; ++p) {
            if (*p == '_' && previous == '_') {
                // Flushes the characters up to the repeated underscore and restarts the run behind
                // it.
                out.append(run, static_cast<size_t>(p - run));
                run = p + 1;
            }
            previous = *p;
        }
        out.append(run, static_cast<size_t>(p - run));
    }
}

std::string parameter_uniform_name(const std::string& input)
{
    // Collapsed after joining, so that a name that begins with "_" gives the same uniform
    // where it is declared and where the code reads it, and never a reserved "__".
    return collapse_underscores(("kvd_" + input).c_str());
}

std::string light_uniform_name(unsigned light, const char* value)
{
    std::string v = value ? value : "";
    if (v.compare(0, 6, "light_") == 0)
        v.erase(0, 6);
    return parameter_uniform_name("light" + std::to_string(light) + "_" + v);
}

const char* const LIGHT_LOOP_VALUES[4] = {"light_position", "light_direction", "light_type", "light_color"};
const char* const LIGHT_LOOP_VALUE_TYPES[4] = {"vec3", "vec3", "int", "vec3"};

const char* const LIGHT_PROGRAM_STATE_UNIFORMS[6] = {
    "kvd_light0_light_position", "kvd_light0_light_direction",    "kvd_light0_light_type",
    "kvd_light0_light_spread",   "kvd_light0_light_spread_cos", "kvd_light0_light_distance_limit",
};

} // namespace GEN_GL
} // namespace QV
