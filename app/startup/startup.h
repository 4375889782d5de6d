// The steps of the program's start-up that need no window: the search paths of an
// installation, the plug-in libraries of its plug-ins folder, the obsolete environment
// settings, and the order in which the modules stop again.
//
//   std::vector<std::string> libraries = plugin_library_paths("/opt/zv/bin/plugins", names);
//   if (!setup_search_paths(paths, install_dir)) ...     // no installation: no paths at all
#ifndef APP_STARTUP_STARTUP_H
#define APP_STARTUP_STARTUP_H

#include <functional>
#include <string>
#include <vector>

namespace QV {
namespace CONT {
class Dictionary;
}
namespace PATH {
class Path_module;
}
namespace VESKAPP {

// What the program reports when it cannot start, and its exit status then.
constexpr int EXIT_STARTUP_FAILED = 1;

// A plug-in library's file name: not hidden, and "so" after its last dot.
bool is_plugin_library_name(const std::string& name);
// folder + "/" + name for each qualifying name, in the order given.
std::vector<std::string> plugin_library_paths(const std::string& folder, const std::vector<std::string>& names);
// The names of a folder's entries in the order the folder yields them; false when it cannot
// be opened.
bool read_folder_names(const std::string& folder, std::vector<std::string>& names);

// The "shader", "texture" and "icon" kinds get install_dir + "/data/" + "shaders", "textures"
// or "icons", and "obj" install_dir + "/obj"; the compiler's shader path gets the shader
// folder through set_compiler_shader_path when given. An empty install_dir names no
// installation: nothing is set (a path such as "/data/shaders" would search the root of
// the file system) and the answer is false.
bool setup_search_paths(PATH::Path_module& paths, const std::string& install_dir,
                        const std::function<void(const std::string&)>& set_compiler_shader_path);

// A user's extra folders of a kind ("shader", "texture", "icon") stored under key: update_path
// adds the existing ones to the kind's search path and sorts them into found and missing
// (false when the kind has no system folder). Missing folders are shown to the user through
// show(caption, text) and kept in the stored setting, which never changes here; a kind
// without a system folder is shown as an error.
void setup_user_extension_paths(
    CONT::Dictionary& settings, const std::string& key, const std::string& kind,
    const std::function<bool(const std::string&, const std::string&, std::string&, std::string&)>& update_path,
    const std::function<void(const std::string&, const std::string&)>& show);

// The warning about environment variables the editor no longer reads; false, with text
// unchanged, when none of them is set.
bool check_obsolete_environment(const std::function<std::string(const char*)>& get_env, std::string& text);

// The checks of the installation before any plug-in code runs: the installation folder and
// the two font textures. An empty answer means the installation can start; otherwise it is
// the fatal message.
std::string check_installation(const std::string& install_dir,
                               const std::function<std::string(const std::string&)>& find_texture);

} // namespace VESKAPP
} // namespace QV

#endif
