// The path module ("PATH"): the process-wide named search paths and the path substitution.
//
// A path name ("shader", "texture", "include", ...) holds directories on three levels that are
// searched in the order 0, 1, 2. Levels 0 and 1 come from the configuration keys
// "path_<name>_0" and "path_<name>_1"; level 2 holds what set_path and extend_path write.
// A level is a list of directories separated by ":" or ";".
#ifndef BASE_PATH_PATH_H
#define BASE_PATH_PATH_H

#include "base/config/config.h"
#include "base/cont/set_intr.h"
#include "base/string/string_util.h"
#include "base/system/module.h"
#include "base/thread/thread.h"

#include <deque>
#include <map>
#include <string>
#include <vector>

namespace QV {
namespace PATH {

// An ordered list of directories.
class Path {
public:
    Path() {}
    // The non-empty parts of text split at ";".
    explicit Path(const std::string& text);

    // Appends the non-empty parts of text split at ";".
    void insert(const std::string& text);
    // insert() unless text is empty.
    void add_path(const std::string& text);
    // Clears, then add_path().
    void overwrite_path(const std::string& text);
    // Puts the other path's directories, in their order, in front of this one's.
    void add_path(const Path& other);

    const std::deque<std::string>& get_path() const { return m_dirs; }
    // The directories joined with ";".
    std::string get_path_as_string() const;

private:
    std::deque<std::string> m_dirs;
};

// One Path per level of a path name.
class Path_set {
public:
    enum Path_flavour { FLAVOUR_0 = 0, FLAVOUR_1 = 1, FLAVOUR_2 = 2, FLAVOUR_3 = 3 };

    Path_set();
    Path_set(const Path_set& other);
    Path_set& operator=(const Path_set& other) = default;

    // The flavour's list add_path()s the path.
    void add_path(const Path& path, Path_flavour flavour);
    // The flavour's list is emptied, then add_path()s the path.
    void set_path(const Path& path, Path_flavour flavour);
    const std::vector<Path>& get_paths() const { return m_paths; }

    // Flavour 3 shares list 0; the others have their own.
    static int compute_index(Path_flavour flavour);

private:
    std::vector<Path> m_paths;
};

// One record of the path table.
struct Pathset {
    Pathset(const char* name);
    ~Pathset();
    Pathset(const Pathset&) = delete;
    Pathset& operator=(const Pathset&) = delete;

    static int compare(const Pathset* a, const Pathset* b);
    // Recomputes the directory count from the levels.
    void count_dirs();

    CONT::Set_link<Pathset> m_link;
    char* m_name;
    char* m_keys[3];    // "path_" + name + "_" + level
    char* m_levels[3];  // null when unset
    int m_count;
};

typedef CONT::Set_intr<Pathset, &Pathset::compare, &Pathset::m_link> Pathset_tree;

// The table, created by the module's init and freed by its exit.
extern Pathset_tree* g_pathsets;
// Guards the table, the structured view and the substitution's file path.
extern THREAD::Lock g_lock;

class Path_module : public SYSTEM::IModule {
public:
    // Starts the path module (reference-counted) and returns its registration entry.
    static SYSTEM::Module_registration_entry* get_instance();
    // The one instance, null while there is none.
    static Path_module* s_module_ptr;

    Path_module();
    ~Path_module() override;
    Path_module(const Path_module&) = delete;
    Path_module& operator=(const Path_module&) = delete;

    bool init();
    void exit();

    // Sets level 2 of name to value.
    void set_path(const char* name, const char* value);
    // Appends value to level 2 of name unless it is one of its directories already.
    void extend_path(const char* name, const char* value);
    // The directories of name in search order, each substituted with name as the path name.
    // The caller owns the array and each string (array delete). Null with *count = 0 for a
    // name without a record or without directories.
    char** path_get(const char* name, int* count);
    // The first readable candidate for file on name's directories, else "".
    std::string path_search(const char* name, const char* file);

    // The substitution (environment variables, then rules) applied to text.
    std::string substitute(const char* text, bool verbose, const char* path_name);
    void subst_rule_parse(const char* rules);
    void subst_rule_add(const char* search, const char* replace);
    // What QV_FILE_PATH stands for in directories of "shader", "image" and "include".
    void set_qv_file_path(const std::string& path);

    // The structured view: one Path per level, kept equal to the table's levels.
    void add_path(const std::string& name, const Path& path, Path_set::Path_flavour flavour,
                  bool replace);
    // The name's three paths, or null for a name without any.
    const std::vector<Path>* get_path_set(const std::string& name);

private:
    Pathset* find_or_create(const char* name);
    void set_level(int level, const char* name, const char* value);
    void extend_level(int level, const char* name, const char* value);
    std::vector<std::string> directories(const Pathset* record);
    void mirror_level(const Pathset* record, int level);
    void add_path_locked(const std::string& name, const Path& path, Path_set::Path_flavour flavour,
                         bool replace);

    SYSTEM::Access_module<CONFIG::Config_module> m_config;
    std::map<std::string, Path_set> m_path_sets;
    STRING::Substitute m_substitute;
};

} // namespace PATH
} // namespace QV

#endif
