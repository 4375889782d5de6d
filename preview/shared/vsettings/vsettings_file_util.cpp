#include "preview/shared/vsettings/vsettings_file_util.h"

#include "base/disk/disk.h"
#include "base/hal/ospath.h"
#include "base/util/tokenizer.h"
#include "preview/shared/vwxhelper/log/vwxhelper_log.h"

#include <wx/filename.h>

#include <unistd.h>

#include <string>

namespace QV {
namespace VSETTINGS {

namespace {

// Link targets longer than this are cut, so that text and terminator fit the buffer.
const std::size_t EXE_LINK_BUFFER = 2048;

} // namespace

bool is_directory(const std::string& path)
{
    return wxFileName::DirExists(wxString::FromUTF8(path.c_str()));
}

std::vector<std::string> get_path_list_from_string(const std::string& text)
{
    std::vector<std::string> list;
    UTIL::Tokenizer::parse(text, HAL::Ospath::get_path_set_separator(), list);
    return list;
}

std::string get_path_set_string_from_list(const std::vector<std::string>& list)
{
    std::string text;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i > 0)
            text += HAL::Ospath::get_path_set_separator();
        text += list[i];
    }
    return text;
}

std::vector<std::string> get_path_list_from_path_module(
    const std::string& kind, SYSTEM::Access_module<PATH::Path_module>& path_module)
{
    std::vector<std::string> list;
    int count = 0;
    char** folders = path_module->path_get(kind.c_str(), &count);
    for (int i = 0; folders && i < count; ++i) {
        if (folders[i])
            list.push_back(folders[i]);
        delete[] folders[i];
    }
    delete[] folders;
    return list;
}

bool check_path_exist(const std::vector<std::string>& paths, std::vector<std::string>& existing,
                      std::vector<std::string>& missing)
{
    existing.clear();
    missing.clear();
    for (const std::string& path : paths) {
        DISK::Directory directory(true);
        if (directory.open(path.c_str()))
            existing.push_back(path);
        else
            missing.push_back(path);
    }
    return missing.empty();
}

std::string executable_dir_from_link_target(const std::string& target)
{
    if (target.empty())
        return std::string();
    return HAL::Ospath::dirname(target.substr(0, EXE_LINK_BUFFER - 1));
}

namespace {

std::string get_executable_dir_linux()
{
    const std::string link = "/proc/" + std::to_string(long(getpid())) + "/exe";
    char buffer[EXE_LINK_BUFFER];
    const ssize_t length = readlink(link.c_str(), buffer, sizeof buffer - 1);
    if (length < 0) {
        VWXHELPER::Vwxhelper_log::instance()->out(
            "Warning! get_executable_dir: cannot read [" + link +
            "]; the installation directory is unknown.\n");
        return std::string();
    }
    return executable_dir_from_link_target(std::string(buffer, std::size_t(length)));
}

} // namespace

std::string get_executable_dir() { return get_executable_dir_linux(); }

std::string get_vesk_install_dir()
{
    const std::string dir = get_executable_dir();
    if (dir.empty())
        return std::string();
    return HAL::Ospath::dirname(HAL::Ospath::dirname(dir));
}

} // namespace VSETTINGS
} // namespace QV
