// What an import of a text scene file keeps across its parse steps: the transaction, the
// tags the last render statement named, the readers of declaration files, the caller's
// directory list, whether the import is for an assembly, and the stack of search-path
// contexts through which files named relative to an included file are found beside it.
//
//   Import_env env(*registry);
//   env.set_transaction(transaction);
//   env.set_path_context(assembly_context);   // once per open
//   env.create_new_context("/scenes/room/");  // for every file opened
//   ... env.get_path_context() ...            // what lookups use
//   env.pop_context();                        // for every file closed
#ifndef IMPEXP_QVTEXT_IMPORT_ENV_H
#define IMPEXP_QVTEXT_IMPORT_ENV_H

#include "db/core/transaction.h"
#include "db/core/types.h"
#include "impexp/core/impexp.h"

#include <set>
#include <string>
#include <vector>

namespace QV {
namespace IMPQV {

class Import_env {
public:
    explicit Import_env(const IMPEXP::Registry& registry) : m_registry(registry) {}

    void set_ignore_verbosity(bool ignore) { m_ignore_verbosity = ignore; }
    bool get_ignore_verbosity() const { return m_ignore_verbosity; }
    void set_transaction(DB::Transaction* transaction) { m_transaction = transaction; }
    DB::Transaction* get_transaction() const { return m_transaction; }
    void set_rootgroup(DB::Tag tag) { m_rootgroup = tag; }
    DB::Tag get_rootgroup() const { return m_rootgroup; }
    void set_camera_inst(DB::Tag tag) { m_camera_inst = tag; }
    DB::Tag get_camera_inst() const { return m_camera_inst; }
    void set_options(DB::Tag tag) { m_options = tag; }
    DB::Tag get_options() const { return m_options; }
    void set_dir_list(std::set<std::string>* dirs) { m_dir_list = dirs; }
    std::set<std::string>* get_dir_list() const { return m_dir_list; }
    void set_inside_assembly(bool inside) { m_inside_assembly = inside; }
    bool is_inside_assembly() const { return m_inside_assembly; }

    IMPEXP::Reader_callback* get_parser_cb(const char* name) const
    {
        return m_registry.get_cb(name);
    }

    // The innermost context; 0 when there is none.
    DB::Tag get_path_context() const
    {
        return m_contexts.empty() ? DB::Tag() : m_contexts.back();
    }
    void set_path_context(DB::Tag tag);
    void pop_context();
    // Pushes a context for `dir` unless it is one of the directories in force already.
    void create_new_context(const std::string& dir);
    // Absolute entries become relative to the longest current directory they begin with.
    void make_paths_relative(std::vector<std::string>& paths) const;
    void get_current_dirs(std::vector<std::string>& out) const;

private:
    bool m_ignore_verbosity = false;
    DB::Transaction* m_transaction = nullptr;
    DB::Tag m_rootgroup, m_camera_inst, m_options;
    const IMPEXP::Registry& m_registry;
    std::set<std::string>* m_dir_list = nullptr;
    std::vector<DB::Tag> m_contexts;
    bool m_inside_assembly = false;
};

// The rest of `path` after the longest entry of `dirs` it begins with and the character
// after that entry; `path` itself when no entry is a shorter beginning of it.
std::string find_longest_common_part(const std::string& path, const std::vector<std::string>& dirs);

// Equal directories, ignoring one trailing '/' or '\\' on either side.
class Same_dir {
public:
    explicit Same_dir(const std::string& dir) : m_dir(dir) {}
    bool operator()(const std::string& other) const;

private:
    const std::string& m_dir;
};

} // namespace IMPQV
} // namespace QV

#endif
