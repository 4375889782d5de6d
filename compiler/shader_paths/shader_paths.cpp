/*
 * Keeps one process-wide hook pointer behind a mutex, so that installing, removing and calling it
 * never overlap.
 */
#include "compiler/shader_paths/shader_paths.h"

#include <mutex>

namespace QV {
namespace COMPILER {

namespace {

std::mutex& hook_lock()
{
    static std::mutex lock;
    return lock;
}

Shader_paths_hook s_hook = nullptr;

} // namespace

void set_running_compiler_shader_paths_hook(Shader_paths_hook hook)
{
    std::lock_guard<std::mutex> hold(hook_lock());
    s_hook = hook;
}

bool add_running_compiler_shader_paths(const char* directories)
{
    std::lock_guard<std::mutex> hold(hook_lock());
    if (!s_hook)
        return false;
    // Runs under the lock, so the hook must not call either function here.
    s_hook(directories);
    return true;
}

} // namespace COMPILER
} // namespace QV
