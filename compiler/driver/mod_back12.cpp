// The back-end registry module: plug-in directory and plug-in loading.
#include "compiler/driver/mod_back12.h"

#include "base/hal/ospath.h"
#include "base/log/log.h"
#include "base/plug/plug.h"
#include "compiler/driver/mod_compiler.h"

#include <cstring>
#include <unistd.h>

namespace QV {
namespace BACK12 {

Mod_back12* mod_back12 = nullptr;

const char* const Mod_back12::PLUGIN_TYPE = "Code_generator12_plugin";

namespace {

void log_no_plugin_module()
{
    if (LOG::mod_log)
        LOG::mod_log->error(SYSTEM::M_COMP, LOG::ILogger::COMP, 12, "No plugin module");
}

// The directory of the running program, else the working directory, else ".".
std::string program_directory()
{
    char buffer[2048];
    const std::string link = "/proc/" + std::to_string(getpid()) + "/exe";
    const ssize_t length = readlink(link.c_str(), buffer, sizeof buffer - 1);
    if (length > 0) {
        buffer[length] = '\0';
        return HAL::Ospath::dirname(buffer);
    }
    if (getcwd(buffer, sizeof buffer) && buffer[0] != '\0')
        return buffer;
    return ".";
}

} // namespace

Mod_back12::Mod_back12() : SYSTEM::Module(SYSTEM::M_CB12, "CB12") {}

Mod_back12::~Mod_back12()
{
    if (mod_back12 == this)
        mod_back12 = nullptr;
}

bool Mod_back12::init()
{
    if (!mod_back12) {
        mod_back12 = new Mod_back12;
        mod_back12->set_status(1);
    }
    return true;
}

void Mod_back12::exit()
{
    delete mod_back12;
    mod_back12 = nullptr;
}

void Mod_back12::set_plugin_path(const char* text)
{
    m_plugin_path = text ? text : "";
}

bool Mod_back12::load_library_from_file(const char* file)
{
    if (!file || !*file)
        return false;
    SYSTEM::Access_module<PLUG::Plug_module> plug;
    if (plug.get_status() != SYSTEM::INITIALIZED || !plug.get()) {
        log_no_plugin_module();
        return false;
    }

    std::vector<std::string> candidates;
    const std::string name(file);
    if (name[0] == '/') {
        candidates.push_back(name);
    } else {
        const std::string directories = m_plugin_path.empty() ? program_directory() : m_plugin_path;
        const std::string library = PLUG::Is_end_of(name, ".so") ? name : name + ".so";
        for (const std::string& directory : COMPILER::split_path_list(directories))
            candidates.push_back(directory + "/" + library);
    }
    for (const std::string& candidate : candidates)
        if (plug->load_library(candidate.c_str(), false, "", true)) {
            register_plugin_backends();
            return true;
        }
    return false;
}

bool Mod_back12::load_library_from_function(const char* name,
                                            qv::base::Plugin* (*factory)(unsigned int, void*))
{
    SYSTEM::Access_module<PLUG::Plug_module> plug;
    if (plug.get_status() != SYSTEM::INITIALIZED || !plug.get()) {
        log_no_plugin_module();
        return false;
    }
    const bool loaded = plug->load_library_from_function(name ? name : "", factory, "");
    if (loaded)
        register_plugin_backends();
    return loaded;
}

void Mod_back12::register_plugin_backends()
{
    SYSTEM::Access_module<PLUG::Plug_module> plug;
    if (plug.get_status() != SYSTEM::INITIALIZED || !plug.get()) {
        log_no_plugin_module();
        return;
    }
    for (unsigned int index = 0; index < plug->get_plugin_count(); ++index) {
        qv::base::Plugin* plugin = plug->get_plugin(index);
        if (!plugin) {
            if (LOG::mod_log)
                LOG::mod_log->error(SYSTEM::M_CB12, LOG::ILogger::COMP, 2,
                                    "get_plugin returned zero");
            continue;
        }
        const char* type = plugin->get_type();
        if (type && std::strcmp(type, PLUGIN_TYPE) == 0) {
            const char* plugin_name = plugin->get_name();
            m_plugin_back_ends.push_back(plugin_name ? plugin_name : "");
            if (LOG::mod_log)
                LOG::mod_log->info(SYSTEM::M_CB12, LOG::ILogger::COMP, "loaded plugin %s",
                                   plugin_name ? plugin_name : "");
        }
        plug->release_plugin(plugin);
    }
}

} // namespace BACK12
} // namespace QV
