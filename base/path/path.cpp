/*
 * Keeps named search paths in a table guarded by g_lock and finds files on them. A change goes
 * through set_level, which stores the raw text of one level, recounts it and copies it into
 * m_path_sets, a view of the same data as Path lists. A lookup splits the stored levels in the
 * order 0, 1, 2, substitutes each directory and, for a file search, tries the resulting candidates
 * in turn. DISK reaches the module through two hooks that go by s_module_ptr. init has to run
 * first, as names are neither stored nor found while g_pathsets is null.
 */
#include "base/path/path.h"

#include "base/disk/disk.h"
#include "base/hal/ospath.h"
#include "base/log/log.h"
#include "base/string/string_util.h"
#include "base/util/tokenizer.h"

#include <cstring>

namespace QV {
namespace PATH {

namespace {

SYSTEM::Module_registration<Path_module> s_registration(SYSTEM::M_PATH, "PATH", "PATH");

// Longest part of a name that goes into its configuration keys.
const size_t MAX_KEY_NAME = 100;

// The parts of a level string split at ":" and ";", empty parts left out.
std::vector<std::string> split_level(const char* level)
{
    std::vector<std::string> parts, kept;
    if (!level)
        return kept;
    UTIL::Tokenizer::parse(level, ":;", parts);
    for (std::string& part : parts)
        if (!part.empty())
            kept.push_back(part);
    return kept;
}

bool is_absolute(const std::string& name)
{
    return DISK::is_path_absolute(name.c_str());
}

bool readable(const std::string& name) { return DISK::access(name.c_str(), false, true); }

// Callers hold g_lock. The search compares a plain string with m_name, so no temporary record is
// built; its strcmp order has to match Pathset::compare, or records inserted in one order would be
// missed in the other.
Pathset* lookup(const char* name)
{
    if (!g_pathsets || !name)
        return nullptr;
    return g_pathsets->find_key(name, [](const Pathset* record, const char* key) {
        return std::strcmp(record->m_name, key);
    });
}

std::string substitution_hook(const char* path, bool log)
{
    if (!Path_module::s_module_ptr)
        return path ? path : "";
    return Path_module::s_module_ptr->substitute(path, log, nullptr);
}

std::string search_hook(const char* search_path_name, const char* file_name)
{
    if (!Path_module::s_module_ptr)
        return "";
    return Path_module::s_module_ptr->path_search(search_path_name, file_name);
}

} // namespace

Pathset_tree* g_pathsets = nullptr;
THREAD::Lock g_lock;
Path_module* Path_module::s_module_ptr = nullptr;

SYSTEM::Module_registration_entry* Path_module::get_instance()
{
    return SYSTEM::Module_registration_entry::init_module(s_registration.get_name());
}

// ---------------------------------------------------------------------------------------------
// Path and Path_set

Path::Path(const std::string& text) { insert(text); }

void Path::insert(const std::string& text)
{
    std::vector<std::string> parts;
    UTIL::Tokenizer::parse(text, ";", parts);
    for (const std::string& part : parts)
        if (!part.empty())
            m_dirs.push_back(part);
}

void Path::add_path(const std::string& text)
{
    if (!text.empty())
        insert(text);
}

void Path::overwrite_path(const std::string& text)
{
    m_dirs.clear();
    add_path(text);
}

void Path::add_path(const Path& other)
{
    m_dirs.insert(m_dirs.begin(), other.m_dirs.begin(), other.m_dirs.end());
}

std::string Path::get_path_as_string() const
{
    std::string out;
    for (size_t i = 0; i < m_dirs.size(); ++i) {
        if (i > 0)
            out += ";";
        out += m_dirs[i];
    }
    return out;
}

Path_set::Path_set() : m_paths(3) {}

Path_set::Path_set(const Path_set& other) : m_paths(other.m_paths) {}

int Path_set::compute_index(Path_flavour flavour) { return flavour == FLAVOUR_3 ? 0 : flavour; }

void Path_set::add_path(const Path& path, Path_flavour flavour)
{
    m_paths[compute_index(flavour)].add_path(path);
}

void Path_set::set_path(const Path& path, Path_flavour flavour)
{
    m_paths[compute_index(flavour)] = Path();
    add_path(path, flavour);
}

// ---------------------------------------------------------------------------------------------
// Records

Pathset::Pathset(const char* name) : m_name(STRING::dup(name)), m_count(0)
{
    // Only the keys use the shortened name; m_name stays whole. Two names that share their first
    // 100 characters therefore have separate records but read the same configuration keys.
    const std::string key_name = std::string(name).substr(0, MAX_KEY_NAME);
    for (int level = 0; level < 3; ++level) {
        const std::string key = "path_" + key_name + "_" + char('0' + level);
        m_keys[level] = STRING::dup(key.c_str());
        m_levels[level] = nullptr;
    }
}

Pathset::~Pathset()
{
    delete[] m_name;
    for (int level = 0; level < 3; ++level) {
        delete[] m_keys[level];
        delete[] m_levels[level];
    }
}

int Pathset::compare(const Pathset* a, const Pathset* b) { return std::strcmp(a->m_name, b->m_name); }

// Adds one per non-empty level plus one per separator, so "/a;;/b" gives 3 although split_level
// yields two directories. The method directories only asks whether the result is 0.
void Pathset::count_dirs()
{
    m_count = 0;
    for (const char* level : m_levels) {
        if (!level || !*level)
            continue;
        m_count += 1;
        for (const char* c = level; *c; ++c)
            if (*c == ':' || *c == ';')
                ++m_count;
    }
}

// ---------------------------------------------------------------------------------------------
// Module

Path_module::Path_module() : m_config(true)
{
    // Set first because both hooks read it; the destructor takes the hooks out before it clears
    // the pointer.
    s_module_ptr = this;
    DISK::set_path_substitution(&substitution_hook);
    DISK::set_path_search(&search_hook);
}

Path_module::~Path_module()
{
    DISK::set_path_substitution(nullptr);
    DISK::set_path_search(nullptr);
    m_path_sets.clear();
    s_module_ptr = nullptr;
}

bool Path_module::init()
{
    THREAD::Lock::Block block(&g_lock);
    if (!g_pathsets)
        g_pathsets = new Pathset_tree;
    m_config.bind();
    return true;
}

void Path_module::exit()
{
    {
        THREAD::Lock::Block block(&g_lock);
        if (g_pathsets) {
            // Each record leaves the set before it is deleted, because its link in the set is a
            // member of the record itself.
            while (Pathset* record = g_pathsets->first()) {
                g_pathsets->remove(record);
                delete record;
            }
            delete g_pathsets;
            g_pathsets = nullptr;
        }
    }
    m_config.reset();
}

// The caller holds g_lock and has checked the table and the name. The configuration is read once,
// when the record is created, so later changes to it do not reach an existing record. If m_config
// is not initialised at that moment, the levels start out null.
Pathset* Path_module::find_or_create(const char* name)
{
    Pathset* record = lookup(name);
    if (record)
        return record;
    record = new Pathset(name);
    if (m_config.get_status() == SYSTEM::INITIALIZED) {
        const CONFIG::Config_registry* registry = m_config->get_configuration();
        for (int level = 0; level < 3; ++level) {
            std::string value;
            if (registry && registry->get_value(record->m_keys[level], value))
                record->m_levels[level] = STRING::dup(value.c_str());
        }
        record->count_dirs();
    }
    g_pathsets->insert(record);
    for (int level = 0; level < 3; ++level)
        if (record->m_levels[level])
            mirror_level(record, level);
    return record;
}

// Count and view are derived from the level text, so both are renewed after each change. value
// must not point into the level being replaced, as that text is freed before value is copied.
void Path_module::set_level(int level, const char* name, const char* value)
{
    if (!g_pathsets || !name)
        return;
    Pathset* record = find_or_create(name);
    delete[] record->m_levels[level];
    record->m_levels[level] = STRING::dup(value);
    record->count_dirs();
    mirror_level(record, level);
}

// The value is compared as exact text with each directory. With "/a:/b" stored, "/b" changes
// nothing and "/c" gives "/a:/b;/c"; "/b/" would be appended too. A missing or empty level is
// simply set, which avoids a leading separator.
void Path_module::extend_level(int level, const char* name, const char* value)
{
    if (!value || !*value || !g_pathsets || !name)
        return;
    Pathset* record = lookup(name);
    const char* old = record ? record->m_levels[level] : nullptr;
    if (!old || !*old) {
        set_level(level, name, value);
        return;
    }
    for (const std::string& part : split_level(old))
        if (part == value)
            return;
    // The joined text lives in its own string because set_level frees the old level before it
    // copies its argument.
    const std::string extended = std::string(old) + ";" + value;
    set_level(level, name, extended.c_str());
}

void Path_module::set_path(const char* name, const char* value)
{
    THREAD::Lock::Block block(&g_lock);
    set_level(2, name, value);
}

void Path_module::extend_path(const char* name, const char* value)
{
    THREAD::Lock::Block block(&g_lock);
    extend_level(2, name, value);
}

// The levels keep their raw text and are substituted at each call, so changed rules also affect
// paths set earlier. Splitting comes first: a ":" or ";" that a substitution brings in stays
// inside one directory.
std::vector<std::string> Path_module::directories(const Pathset* record)
{
    std::vector<std::string> dirs;
    if (!record || record->m_count == 0)
        return dirs;
    for (const char* level : record->m_levels)
        for (const std::string& part : split_level(level))
            dirs.push_back(m_substitute.substitute(part.c_str(), false, record->m_name));
    return dirs;
}

char** Path_module::path_get(const char* name, int* count)
{
    THREAD::Lock::Block block(&g_lock);
    if (count)
        *count = 0;
    if (!g_pathsets || !name)
        return nullptr;
    const std::vector<std::string> dirs = directories(lookup(name));
    if (dirs.empty())
        return nullptr;
    // Holds exactly one pointer per directory and no closing null, so the count is needed to walk
    // the array.
    char** out = new char*[dirs.size()];
    for (size_t i = 0; i < dirs.size(); ++i)
        out[i] = STRING::dup(dirs[i].c_str());
    if (count)
        *count = static_cast<int>(dirs.size());
    return out;
}

std::string Path_module::path_search(const char* name, const char* file)
{
    if (!file)
        return std::string();
    THREAD::Lock::Block block(&g_lock);
    const std::string asked(file);
    // An absolute, readable name is answered as given, before substitution and even when name is
    // null or unknown.
    if (is_absolute(asked) && readable(asked))
        return asked;
    if (!g_pathsets || !name)
        return std::string();

    const std::vector<std::string> dirs = directories(lookup(name));
    const std::string substituted = m_substitute.substitute(file, false, nullptr);
    const bool absolute = is_absolute(substituted);
    const size_t slash = substituted.rfind('/');
    const std::string last_component =
        slash == std::string::npos ? substituted : substituted.substr(slash + 1);

    // A leading "!" means that only the file's last component is looked for: with "a/b.png",
    // directory "!/tex" gives "/tex/b.png", while "/tex" gives "/tex", the separator and
    // "a/b.png". An absolute file name is not joined to a plain directory, so it gets candidates
    // from "!" directories alone.
    std::vector<std::pair<std::string, std::string>> candidates;  // directory, candidate
    for (const std::string& dir : dirs) {
        if (!dir.empty() && dir[0] == '!')
            candidates.emplace_back(dir, dir.substr(1) + "/" + last_component);
        else if (!absolute)
            candidates.emplace_back(dir, dir + HAL::Ospath::sep() + substituted);
    }
    // This first pass is silent, so a successful search logs no misses for the directories before
    // the hit.
    for (const auto& candidate : candidates)
        if (readable(candidate.second))
            return candidate.second;
    // Reached when nothing was readable. The pass repeats the test and logs each miss, and a file
    // that has become readable in the meantime is still returned.
    for (const auto& candidate : candidates) {
        if (readable(candidate.second))
            return candidate.second;
        if (LOG::mod_log)
            LOG::mod_log->debug(SYSTEM::M_PATH, LOG::ILogger::DISK,
                                "searching for \"%s\" in path \"%s\" -> \"%s\", not found", file,
                                candidate.first.c_str(), candidate.second.c_str());
    }
    return std::string();
}

std::string Path_module::substitute(const char* text, bool verbose, const char* path_name)
{
    return m_substitute.substitute(text, verbose, path_name);
}

void Path_module::subst_rule_parse(const char* rules) { m_substitute.rule_parse(rules); }

void Path_module::subst_rule_add(const char* search, const char* replace)
{
    m_substitute.rule_add(search, replace);
}

void Path_module::set_qv_file_path(const std::string& path)
{
    THREAD::Lock::Block block(&g_lock);
    m_substitute.set_qv_file_path(path);
}

void Path_module::add_path(const std::string& name, const Path& path, Path_set::Path_flavour flavour,
                           bool replace)
{
    THREAD::Lock::Block block(&g_lock);
    add_path_locked(name, path, flavour, replace);
}

// Needs g_lock. With replace false the new directories go in front of those already in the list.
// For a name without an entry both settings give the same result.
void Path_module::add_path_locked(const std::string& name, const Path& path,
                                  Path_set::Path_flavour flavour, bool replace)
{
    auto it = m_path_sets.find(name);
    if (it == m_path_sets.end()) {
        Path_set set;
        set.set_path(path, flavour);
        m_path_sets.emplace(name, set);
    } else if (replace) {
        it->second.set_path(path, flavour);
    } else {
        it->second.add_path(path, flavour);
    }
}

void Path_module::mirror_level(const Pathset* record, int level)
{
    // The view's level always holds exactly the table's directories of that level, so the
    // two cannot drift apart through extend_path.
    Path path;
    // Path::insert does not split at ":", so the level is split here first; "/a:/b;/c" has to
    // arrive as three entries.
    for (const std::string& dir : split_level(record->m_levels[level]))
        path.insert(dir);
    add_path_locked(record->m_name, path, Path_set::Path_flavour(level), true);
}

const std::vector<Path>* Path_module::get_path_set(const std::string& name)
{
    THREAD::Lock::Block block(&g_lock);
    auto it = m_path_sets.find(name);
    return it == m_path_sets.end() ? nullptr : &it->second.get_paths();
}

} // namespace PATH
} // namespace QV
