// Folders and search-path texts: directory tests, splitting and joining path lists at the
// platform's separator (":"), the folders of a named search path, and the directories of
// the running executable and of the installation.
#ifndef PREVIEW_SHARED_VSETTINGS_VSETTINGS_FILE_UTIL_H
#define PREVIEW_SHARED_VSETTINGS_VSETTINGS_FILE_UTIL_H

#include "base/path/path.h"
#include "base/system/module.h"

#include <string>
#include <vector>

namespace QV {
namespace VSETTINGS {

bool is_directory(const std::string& path);

// "a::b" gives a, "" and b; a trailing separator adds nothing; "" gives no piece.
std::vector<std::string> get_path_list_from_string(const std::string& text);
std::string get_path_set_string_from_list(const std::vector<std::string>& list);

std::vector<std::string> get_path_list_from_path_module(
    const std::string& kind, SYSTEM::Access_module<PATH::Path_module>& path_module);

// Sorts the folders into those that open as directories and the others (both lists are
// emptied first); true when none is missing.
bool check_path_exist(const std::vector<std::string>& paths, std::vector<std::string>& existing,
                      std::vector<std::string>& missing);

// The directory of the running executable, "" when the system does not tell it (the
// working directory is not a stand-in: it says nothing about where the program lives).
std::string get_executable_dir();
// Two levels above the executable's directory; "" when that is unknown.
std::string get_vesk_install_dir();

// The directory part of the executable path the system reported (what get_executable_dir
// does with the link target, exposed for its tests): cut to 2047 bytes, then dirname.
std::string executable_dir_from_link_target(const std::string& target);

} // namespace VSETTINGS
} // namespace QV

#endif
