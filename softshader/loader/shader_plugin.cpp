/*
 * Picks the plug-in of an expected name out of a shader library and ties the two lifetimes
 * together. take looks up the entry function, asks it for plug-ins by rising index until it
 * returns null, releases those it does not want and checks the runtime version of the one it
 * keeps. On success the returned object owns both library and plug-in; on failure an error is
 * logged and the library goes with the parameter that held it.
 */
#include "softshader/loader/shader_plugin.h"

#include "base/log/log.h"

#include <cstring>

namespace QV {
namespace SOFTSHAD {

const char* const RUNTIME_VERSION = "101011";

bool is_runtime_version(const char* version)
{
    return version && std::strcmp(version, RUNTIME_VERSION) == 0;
}

namespace {

// A library that keeps handing out plug-ins is cut off: no shader library holds this many.
const unsigned plugin_limit = 4096;

void log_error(int number, const std::string& text)
{
    if (LOG::mod_log)
        LOG::mod_log->error(SYSTEM::M_SOFT, LOG::ILogger::PLUG, number, "%s", text.c_str());
}

} // namespace

Shader_plugin_library::~Shader_plugin_library()
{
    // release runs code that lives in the library, so it has to come before the reset that lets
    // the library go.
    if (m_plugin)
        m_plugin->release();
    m_library.reset();
}

std::unique_ptr<Shader_plugin_library> Shader_plugin_library::take(
    std::unique_ptr<Checked_library> library, const std::string& plugin_name,
    const std::string& library_path, const std::string& shader_info)
{
    const std::string not_found = "Cannot load shader plugin '" + plugin_name + "' from library '" +
                                  library_path + "' " + shader_info + ".";
    if (!library) {
        log_error(7, not_found);
        return nullptr;
    }
    auto factory = reinterpret_cast<Plugin_factory>(library->symbol("qv_plugin_factory"));
    if (!factory)
        factory = reinterpret_cast<Plugin_factory>(library->symbol("initializer"));
    if (!factory) {
        log_error(7, not_found);
        return nullptr;
    }
    Software_shader_plugin* chosen = nullptr;
    for (unsigned index = 0; index < plugin_limit; ++index) {
        qv::base::Plugin* plugin = factory(index, nullptr);
        if (!plugin)
            break;
        const char* name = plugin->get_name();
        const char* type = plugin->get_type();
        // The first match wins: once chosen is set, a later plug-in of the same name is released
        // like the others. The cast below relies on this test of system version and type.
        bool ours = !chosen && plugin->get_plugin_system_version() ==
                                   qv::base::Plugin::PLUGIN_SYSTEM_VERSION &&
                    name && plugin_name == name && type && std::strcmp(type, "softshader") == 0;
        if (ours)
            chosen = static_cast<Software_shader_plugin*>(plugin);
        else
            plugin->release();
    }
    if (!chosen) {
        log_error(7, not_found);
        return nullptr;
    }
    const char* version = chosen->get_runtime_version();
    if (!is_runtime_version(version)) {
        log_error(8, "Shader plugin " + plugin_name + " compiled with runtime version " +
                         (version ? std::string(version) : std::string("(none)")) +
                         ", while the internal version is " + RUNTIME_VERSION + "  " + shader_info +
                         ".");
        // No owner object exists yet, so the plug-in is released by hand while the library is
        // still held by the parameter.
        chosen->release();
        return nullptr;
    }
    return std::unique_ptr<Shader_plugin_library>(
        new Shader_plugin_library(std::move(library), chosen));
}

} // namespace SOFTSHAD
} // namespace QV
