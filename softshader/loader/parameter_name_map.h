// The parameter names of a loaded shader translated for another function of the same code.
// A shader is built for the first function of its code key, so its generated code reads the
// parameters under the node names of that function's graph; a later function stores its
// values under its own node names. The map goes from the generated code's names to the
// names of the function at hand.
//
//   std::map<std::string, std::string> names;
//   shader->create_parameter_map(function_tag, transaction, &names);   // "phong1_color" -> "phong7_color"
#ifndef SOFTSHADER_LOADER_PARAMETER_NAME_MAP_H
#define SOFTSHADER_LOADER_PARAMETER_NAME_MAP_H

#include "db/core/types.h"

#include <map>
#include <string>
#include <vector>

namespace QV {
namespace ATTR {
class Attribute_set;
}
namespace DB {
class Transaction;
}
namespace SHADERDB {
class Shader_parameter_mapping;
}
namespace SOFTSHAD {

typedef std::map<std::string, std::string> Parameter_name_map;

// What a loaded shader knows of the graph it was built for.
struct Shader_graph_names {
    std::vector<std::string> prefixes;          // node name prefixes of the built function
    std::vector<std::string> material_prefixes; // those of its material; empty without one
    bool is_shadergraph = false;
};

// `prefix` + "_" + `name`; `name` alone for a null prefix (an empty one still adds "_").
std::string make_shadergraph_parameter_name(const char* prefix, const std::string& name);

// One entry per attribute of `inputs`, in the set's order: the generated code's name under
// `internal_prefix` to the function's name under `external_prefix`; an existing key is
// overwritten.
void fill_parameter_name_map(const ATTR::Attribute_set& inputs, const SHADERDB::Shader_parameter_mapping& mapping,
                             const char* internal_prefix, const char* external_prefix, Parameter_name_map& names);

// The entries for every node of the graph rooted at `tag`, a shader function or a material;
// any other element adds nothing.
void create_parameter_map(const Shader_graph_names& built, const SHADERDB::Shader_parameter_mapping& mapping,
                          DB::Tag tag, DB::Transaction* transaction, Parameter_name_map* names);

} // namespace SOFTSHAD
} // namespace QV

#endif
