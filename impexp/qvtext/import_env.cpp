/*
 * Keeps the stack of search-path contexts of an import, whose top is the one that directory
 * queries and path rewriting use. A new directory is first made relative to the directories in
 * force, then gets a context on top of the stack unless it is in force already. Without a running
 * search-path module no directory context is made, paths stay as they are and directory queries
 * add nothing.
 */
#include "impexp/qvtext/import_env.h"

#include "base/log/log.h"
#include "base/path/spath/search_path_context.h"
#include "base/system/module_ids.h"

#include <algorithm>

namespace QV {
namespace IMPQV {

using LOG::ILogger;
using LOG::mod_log;

namespace {

// The search-path module when it is registered and running; it is not started for this.
SEARCH_PATH::Search_path_module* available()
{
    SYSTEM::Module_registration_entry* entry = SYSTEM::Module_registration_entry::find("SPATH");
    if (!entry || entry->get_status() != SYSTEM::INITIALIZED)
        return nullptr;
    return dynamic_cast<SEARCH_PATH::Search_path_module*>(entry->get_module());
}

std::string without_trailing_separator(const std::string& dir)
{
    if (!dir.empty() && (dir.back() == '/' || dir.back() == '\\'))
        return dir.substr(0, dir.size() - 1);
    return dir;
}

bool is_absolute(const std::string& path)
{
    return !path.empty() && (path[0] == '/' || path[0] == '\\');
}

} // namespace

void Import_env::set_path_context(DB::Tag tag)
{
    if (!m_contexts.empty() && m_contexts.back().is_valid() && mod_log)
        mod_log->info(SYSTEM::M_IQV, ILogger::IO, "Resetting a valid local search path context");
    // The earlier context stays beneath the new one and is in force again after the next pop.
    m_contexts.push_back(tag);
}

void Import_env::pop_context()
{
    if (!m_contexts.empty())
        m_contexts.pop_back();
}

void Import_env::create_new_context(const std::string& dir)
{
    SEARCH_PATH::Search_path_module* module = available();
    if (!module)
        return;
    std::vector<std::string> list{without_trailing_separator(dir)};
    // A directory equal to a current one comes back unchanged from this call, so the comparison
    // below can still recognise it.
    make_paths_relative(list);
    if (!m_contexts.empty()) {
        std::vector<std::string> current;
        module->get_current_dirs(m_transaction, m_contexts.back(), current);
        if (std::any_of(current.begin(), current.end(), Same_dir(list.front())))
            list.clear();
    }
    // The current top is handed over before the push, so the new context is built upon the one in
    // force until now.
    if (!list.empty())
        m_contexts.push_back(module->create_context(m_transaction, list, get_path_context()));
}

void Import_env::make_paths_relative(std::vector<std::string>& paths) const
{
    SEARCH_PATH::Search_path_module* module = available();
    if (!module)
        return;
    std::vector<std::string> current;
    module->get_current_dirs(m_transaction, get_path_context(), current);
    for (std::string& path : paths)
        if (is_absolute(path))
            path = find_longest_common_part(path, current);
}

void Import_env::get_current_dirs(std::vector<std::string>& out) const
{
    if (SEARCH_PATH::Search_path_module* module = available())
        module->get_current_dirs(m_transaction, get_path_context(), out);
}

std::string find_longest_common_part(const std::string& path, const std::vector<std::string>& dirs)
{
    size_t longest = 0;
    // With "/scenes" and "/scenes/room" in force, "/scenes/room/a.qv" matches both; the longer, 12
    // characters, wins, and the text from position 13, "a.qv", is returned.
    for (const std::string& dir : dirs)
        if (!dir.empty() && dir.size() <= path.size() && path.compare(0, dir.size(), dir) == 0)
            longest = std::max(longest, dir.size());
    // A path that is itself one of the directories has nothing left after the match, so it is
    // returned whole.
    if (longest > 0 && longest < path.size())
        return path.substr(longest + 1);
    if (mod_log)
        mod_log->debug(SYSTEM::M_IQV, ILogger::IO,
                       "No currently set path has the same root as the absolute path %s",
                       path.c_str());
    return path;
}

bool Same_dir::operator()(const std::string& other) const
{
    return without_trailing_separator(m_dir) == without_trailing_separator(other);
}

} // namespace IMPQV
} // namespace QV
