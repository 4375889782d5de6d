// The back-end registry module ("CB12"): keeps the directory from which code-generator
// plug-ins are loaded and loads them through the plug-in module.
#ifndef COMPILER_DRIVER_MOD_BACK12_H
#define COMPILER_DRIVER_MOD_BACK12_H

#include "base/system/module.h"
#include "qv/plugin.h"

#include <string>
#include <vector>

namespace QV {
namespace BACK12 {

class Mod_back12 : public SYSTEM::Module {
public:
    // The type string of code-generator plug-ins.
    static const char* const PLUGIN_TYPE;

    // Creates the instance (mod_back12); true. Nothing when it runs already.
    static bool init();
    // Destroys the instance.
    static void exit();

    // Replaces the plug-in directory list (separated by ":").
    void set_plugin_path(const char* text);
    const std::string& get_plugin_path() const { return m_plugin_path; }

    // Loads a code-generator plug-in library: an absolute name as it is, a relative one as
    // directory + "/" + name + ".so" for each directory of the plug-in path (without one,
    // the directory of the running program or the working directory). True when a library
    // was loaded and its back ends registered.
    bool load_library_from_file(const char* file);
    // Lets the plug-in module take the plug-ins of a factory function under `name`; false
    // with the error "No plugin module" when that module does not run.
    bool load_library_from_function(const char* name,
                                    qv::base::Plugin* (*factory)(unsigned int, void*));

    // Records every code-generator plug-in of the plug-in module as a back end.
    void register_plugin_backends();
    // The names of the plug-in back ends recorded so far, in order.
    const std::vector<std::string>& get_plugin_back_ends() const { return m_plugin_back_ends; }

private:
    Mod_back12();
    ~Mod_back12() override;

    std::string m_plugin_path;
    std::vector<std::string> m_plugin_back_ends;
};

// The running instance, or null.
extern Mod_back12* mod_back12;

} // namespace BACK12
} // namespace QV

#endif
