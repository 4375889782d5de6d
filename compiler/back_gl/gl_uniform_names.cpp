#include "compiler/back_gl/gl_uniform_names.h"

namespace QV {
namespace GEN_GL {

std::string collapse_underscores(const char* name)
{
    std::string out;
    if (!name)
        return out;
    for (const char* p = name; *p; ++p) {
        if (*p == '_' && p != name && p[-1] == '_')
            continue;
        out += *p;
    }
    return out;
}

std::string parameter_uniform_name(const std::string& input)
{
    // Collapsed after joining, so that a name that begins with "_" gives the same uniform
    // where it is declared and where the code reads it, and never a reserved "__".
    return collapse_underscores(("kvd_" + input).c_str());
}

const char* const LIGHT_PROGRAM_STATE_UNIFORMS[6] = {
    "kvd_light0_light_position", "kvd_light0_light_direction",    "kvd_light0_light_type",
    "kvd_light0_light_spread",   "kvd_light0_light_spread_cos", "kvd_light0_light_distance_limit",
};

} // namespace GEN_GL
} // namespace QV
