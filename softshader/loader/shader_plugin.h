// The plug-in of one built shader, taken from its checked library: the library's entry
// function "qv_plugin_factory" (or "initializer") hands out its plug-ins, the one of the
// expected name is kept if it is a software-shader plug-in of exactly this runtime's version,
// and the others are given back at once.
//
//   auto taken = Shader_plugin_library::take(std::move(library), "softshader__SHDB_tag_42",
//                                            library_path, shader_info);
//   if (taken) taken->plugin()->new_instance(system, inputs);
#ifndef SOFTSHADER_LOADER_SHADER_PLUGIN_H
#define SOFTSHADER_LOADER_SHADER_PLUGIN_H

#include "softshader/loader/checked_library.h"

#include <qv/korvid_runtime.h>

#include <memory>
#include <string>

namespace QV {
namespace SOFTSHAD {

// The runtime version this system accepts, all six characters and the end compared.
extern const char* const RUNTIME_VERSION;
// False for null.
bool is_runtime_version(const char* version);

class Shader_plugin_library {
public:
    Shader_plugin_library(const Shader_plugin_library&) = delete;
    Shader_plugin_library& operator=(const Shader_plugin_library&) = delete;
    // Releases the plug-in, then unloads the library.
    ~Shader_plugin_library();

    // Null when the library offers no software-shader plug-in of that name (error 7) or the
    // plug-in was built for another runtime (error 8); the library is unloaded then.
    static std::unique_ptr<Shader_plugin_library> take(std::unique_ptr<Checked_library> library,
                                                       const std::string& plugin_name,
                                                       const std::string& library_path,
                                                       const std::string& shader_info);

    Software_shader_plugin* plugin() const { return m_plugin; }

private:
    Shader_plugin_library(std::unique_ptr<Checked_library> library, Software_shader_plugin* plugin)
        : m_library(std::move(library)), m_plugin(plugin)
    {
    }
    std::unique_ptr<Checked_library> m_library;
    Software_shader_plugin* m_plugin;
};

} // namespace SOFTSHAD
} // namespace QV

#endif
