// The shader search path of the running compiler module, reachable without linking the
// compiler: the compiler module installs the hook when it starts and removes it when it
// stops. A scene reader adds the folder of the file it opens:
//
//   COMPILER::add_running_compiler_shader_paths(directory);
//
// This layer owns only the hook; the path itself belongs to the compiler module.
#ifndef COMPILER_SHADER_PATHS_SHADER_PATHS_H
#define COMPILER_SHADER_PATHS_SHADER_PATHS_H

namespace QV {
namespace COMPILER {

// Adds a list of directories (separated as the compiler's shader path is) to the path.
typedef void (*Shader_paths_hook)(const char* directories);

// Installs (or, with null, removes) the hook. Removing waits for a call in progress, so
// that the compiler can go once this returns.
void set_running_compiler_shader_paths_hook(Shader_paths_hook hook);

// Hands the directories to the running compiler; false, doing nothing, when none runs.
bool add_running_compiler_shader_paths(const char* directories);

} // namespace COMPILER
} // namespace QV

#endif
