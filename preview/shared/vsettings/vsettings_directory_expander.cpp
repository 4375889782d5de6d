#include "preview/shared/vsettings/vsettings_directory_expander.h"

#include "base/disk/disk.h"
#include "base/hal/ospath.h"
#include "base/string/string_util.h"
#include "preview/shared/vsettings/vsettings_file_util.h"
#include "preview/shared/vwxhelper/log/vwxhelper_log.h"

#include <sys/stat.h>

#include <set>
#include <utility>

namespace QV {
namespace VSETTINGS {

namespace {

const char START_PATH[] = "Vsettings_directory_expander::start_path";
const char RECURSIVE_LEVEL[] = "Vsettings_directory_expander::recursive_level";
const char RECURSIVE_LEVEL_ENABLE[] = "Vsettings_directory_expander::recursive_level_enable";
const char COUNT_LIMIT[] = "Vsettings_directory_expander::expand_count_limit";
const char COUNT_LIMIT_ENABLE[] = "Vsettings_directory_expander::expand_count_limit_enable";

typedef std::pair<dev_t, ino_t> File_id;

// The directory a path leads to, links followed; false when it cannot be examined.
bool directory_id(const std::string& path, File_id& id)
{
    struct stat status;
    if (::stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return false;
    id = File_id(status.st_dev, status.st_ino);
    return true;
}

} // namespace

Vsettings_directory_expander::Vsettings_directory_expander(const std::string& start_path)
{
    set_start_path(start_path);
}

bool Vsettings_directory_expander::set_start_path(const std::string& path)
{
    m_start_path = path;
    m_valid = false;
    return is_directory(path);
}

void Vsettings_directory_expander::set_recursive_level(int level)
{
    if (level < 0) {
        VWXHELPER::Vwxhelper_log::instance()->out(
            "Error! Vsettings_directory_expander::set_recursive_level: can not set recursive "
            "level < 0. set to 3.\n");
        level = 3;
    }
    m_recursive_level = level;
}

void Vsettings_directory_expander::set_expand_count_limit(int limit)
{
    if (limit < 0) {
        VWXHELPER::Vwxhelper_log::instance()->out(
            "Error! Vsettings_directory_expander::set_expand_count_limit: can not set expand "
            "count limit < 0. set to 50.\n");
        limit = 50;
    }
    m_expand_count_limit = limit;
}

void Vsettings_directory_expander::get_configuration(CONT::Dictionary& configuration) const
{
    configuration.insert(START_PATH, CONT::Dictionary_value(m_start_path));
    configuration.insert(RECURSIVE_LEVEL, CONT::Dictionary_value(m_recursive_level));
    configuration.insert(RECURSIVE_LEVEL_ENABLE, CONT::Dictionary_value(m_recursive_level_enable));
    configuration.insert(COUNT_LIMIT, CONT::Dictionary_value(m_expand_count_limit));
    configuration.insert(COUNT_LIMIT_ENABLE, CONT::Dictionary_value(m_expand_count_limit_enable));
}

void Vsettings_directory_expander::set_configuration(const CONT::Dictionary& configuration)
{
    if (&configuration != &m_configuration)
        m_configuration = configuration;
    const CONT::Dictionary& c = m_configuration;
    if (c.is_defined(START_PATH))
        set_start_path(c.get<std::string>(START_PATH, m_start_path));
    m_recursive_level = c.get<int>(RECURSIVE_LEVEL, m_recursive_level);
    m_recursive_level_enable = c.get<bool>(RECURSIVE_LEVEL_ENABLE, m_recursive_level_enable);
    m_expand_count_limit = c.get<int>(COUNT_LIMIT, m_expand_count_limit);
    m_expand_count_limit_enable = c.get<bool>(COUNT_LIMIT_ENABLE, m_expand_count_limit_enable);
}

void Vsettings_directory_expander::expand()
{
    m_result.clear();
    m_valid = true;
    m_error.clear();
    File_id start_id;
    if (!is_directory(m_start_path) || !directory_id(m_start_path, start_id)) {
        m_valid = false;
        m_error = "Error! Vsettings_directory_expander::expand: start path [" + m_start_path +
                  "] is not a valid directory.";
        return;
    }
    std::set<File_id> seen;
    seen.insert(start_id);

    // Each directory's sub-directories are listed together, and the first of them is walked
    // completely before the second: a stack taking the lists in reverse keeps that order
    // without recursion, however deep the tree.
    std::vector<std::pair<std::string, int>> pending;
    pending.push_back(std::make_pair(m_start_path, 0));
    while (!pending.empty() && m_valid) {
        const std::string directory = pending.back().first;
        const int depth = pending.back().second;
        pending.pop_back();

        if (m_recursive_level_enable && depth >= m_recursive_level) {
            m_valid = false;
            m_error = "\nExceeded recursive level [max depth = " +
                      STRING::itos(m_recursive_level) + "]\n";
            return;
        }
        DISK::Directory listing(true);
        if (!listing.open(directory.c_str())) {
            m_valid = false;
            m_error = "\nCan not open the directory [" + directory + "]\n";
            return;
        }
        std::vector<std::string> local;
        while (const char* name = listing.read(true)) {
            const std::string joined = HAL::Ospath::join(directory, name);
            File_id id;
            if (directory_id(joined, id) && seen.insert(id).second)
                local.push_back(joined);
        }
        listing.close();

        if (m_expand_count_limit_enable &&
            local.size() + m_result.size() > std::size_t(m_expand_count_limit < 0 ? 0 : m_expand_count_limit)) {
            m_valid = false;
            m_error = "\nExceeded number of expanding directories [> " +
                      STRING::itos(m_expand_count_limit) +
                      "]. Too many directories to add under the [" + directory + "]\n";
            return;
        }
        m_result.insert(m_result.end(), local.begin(), local.end());
        for (std::size_t i = local.size(); i-- > 0;)
            pending.push_back(std::make_pair(local[i], depth + 1));
    }
}

} // namespace VSETTINGS
} // namespace QV
