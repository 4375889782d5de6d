/*
 * Prepares search paths, finds plug-in libraries by name, and words the messages about a faulty
 * installation or outdated settings. The functions keep no state between calls, and the
 * environment, the texture lookup and the message display come in as callables, so they can be
 * replaced. setup_search_paths empties a kind before setting it, so setup_user_extension_paths has
 * to come after it or the user's folders would be lost.
 */
#include "app/startup/startup.h"

#include "base/attr/dict/dictionary.h"
#include "base/path/path.h"

#include <dirent.h>

namespace QV {
namespace VESKAPP {

bool is_plugin_library_name(const std::string& name)
{
    // This also drops "." and "..", which a folder listing contains.
    if (name.empty() || name[0] == '.')
        return false;
    // The last dot decides: "b.so.2" ends in "2" and is refused, and "so" has no dot at all. For a
    // name ending in a dot, the comparison starts at the end of the string, which is allowed, and
    // finds an empty suffix.
    const std::string::size_type dot = name.rfind('.');
    return dot != std::string::npos && name.compare(dot + 1, std::string::npos, "so") == 0;
}

std::vector<std::string> plugin_library_paths(const std::string& folder, const std::vector<std::string>& names)
{
    std::vector<std::string> paths;
    for (const std::string& name : names)
        if (is_plugin_library_name(name))
            paths.push_back(folder + "/" + name);
    return paths;
}

// Names are appended to what the vector already holds, unsorted and unfiltered;
// plugin_library_paths does the choosing.
bool read_folder_names(const std::string& folder, std::vector<std::string>& names)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return false;
    while (const dirent* entry = ::readdir(dir))
        names.push_back(entry->d_name);
    ::closedir(dir);
    return true;
}

bool setup_search_paths(PATH::Path_module& paths, const std::string& install_dir,
                        const std::function<void(const std::string&)>& set_compiler_shader_path)
{
    // Checked before the first set_path, so a refused call leaves the existing paths alone.
    if (install_dir.empty())
        return false;
    const std::string data = install_dir + "/data";
    const struct {
        const char* kind;
        const char* folder;
    } kinds[] = {{"shader", "/shaders"}, {"texture", "/textures"}, {"icon", "/icons"}};
    for (const auto& kind : kinds) {
        const std::string folder = data + kind.folder;
        // The empty path clears the kind, so that folders from an earlier setup are not searched
        // as well.
        paths.set_path(kind.kind, "");
        paths.set_path(kind.kind, folder.c_str());
        // Made a std::string because comparing two char pointers would compare addresses. The
        // callback may be empty, and then the step is skipped.
        if (std::string(kind.kind) == "shader" && set_compiler_shader_path)
            set_compiler_shader_path(folder);
    }
    paths.set_path("obj", (install_dir + "/obj").c_str());
    return true;
}

void setup_user_extension_paths(
    CONT::Dictionary& settings, const std::string& key, const std::string& kind,
    const std::function<bool(const std::string&, const std::string&, std::string&, std::string&)>& update_path,
    const std::function<void(const std::string&, const std::string&)>& show)
{
    // Without a stored setting the update still runs, with an empty list, so a kind that has no
    // system folder is reported in that case too.
    const std::string paths = settings.is_defined(key) ? settings.get<std::string>(key, "") : std::string();
    std::string valid, invalid;
    if (!update_path(kind, paths, valid, invalid)) {
        show("Error", "User extension path [" + kind + "] has no system path.\n");
        return;
    }
    // A folder missing now (an unmounted disk, a renamed folder) is not searched this run but
    // stays the user's choice: the setting keeps it for the next start.
    if (!invalid.empty())
        show("Warning", "User extension path [" + kind + "] includes invalid path.\nignored path = [" + invalid +
                            "].\n");
}

bool check_obsolete_environment(const std::function<std::string(const char*)>& get_env, std::string& text)
{
    static const char* const names[] = {"QV_VESK_USE_QV_ROOT", "QV_VESK_SHADER_PATH", "QV_VESK_TEXTURE_PATH",
                                        "QV_VESK_ICON_PATH"};
    std::string list;
    for (const char* name : names)
        if (!get_env(name).empty())
            list += std::string("   - ") + name + "\n";
    // QV_ROOT alone brings no warning; it is listed, in last place, when QV_VESK_USE_QV_ROOT is
    // set as well. A variable with an empty value counts as not set.
    if (!get_env("QV_ROOT").empty() && !get_env("QV_VESK_USE_QV_ROOT").empty())
        list += "   - QV_ROOT\n";
    if (list.empty())
        return false;
    text = "Warning. The following environment variables are obsolete.\n\n" + list +
           "\nIt is recommended to remove these environment variables.\nYou can find Path setting "
           "preference in Edit--Prefenece--Path.\n";
    return true;
}

std::string check_installation(const std::string& install_dir,
                               const std::function<std::string(const std::string&)>& find_texture)
{
    // The checks stop at the first failure, so one problem is named at a time and no texture is
    // looked up without an installation folder.
    if (install_dir.empty())
        return "can not find vesk installed directory.\nCheck installation.";
    if (find_texture("font_sans_serif.dds").empty())
        return "font_sans_serif.dds cannot be found\nCheck installation";
    if (find_texture("font_courier.dds").empty())
        return "font_courier.dds cannot be found\nCheck installation";
    return std::string();
}

} // namespace VESKAPP
} // namespace QV
