// What the scene traversal asks of the shader database while it makes function leaves: shader
// names, the names generated code gives to parameters, and the walk over shader graphs. The
// module installs one while it runs.
#ifndef SHADERDB_SHADERDB_TRAVERSE_LINK_H
#define SHADERDB_SHADERDB_TRAVERSE_LINK_H

#include "scene/traverse/traverse_func.h"

#include <memory>

namespace QV {
namespace SHADERDB {

class Shaderdb_module;

// Answers with the database the traversal hands over, else the module's own.
std::unique_ptr<TRAVERSE::Shader_db_link> create_traverse_link(Shaderdb_module* module);

} // namespace SHADERDB
} // namespace QV

#endif
