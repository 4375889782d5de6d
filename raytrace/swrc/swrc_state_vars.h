// The names by which canvases and shaders ask for values of the shading state: state
// variables with non-negative ids, renderer variables with negative ones. Array variables
// (texture spaces, light texture spaces) take an index added to their id.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace QV {
namespace SWRC {

typedef std::map<std::string, int32_t> State_var_map;

// Filled on first use, read-only afterwards.
const State_var_map& get_state_var_map();

// Ids 1000, 2000, ..., 15000 and 51000, ..., 65000.
inline bool is_array_state_var(int32_t id)
{
    return id % 1000 == 0 && ((id >= 1000 && id <= 15000) || (id >= 51000 && id <= 65000));
}

} // namespace SWRC
} // namespace QV
