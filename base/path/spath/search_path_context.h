// Search-path contexts ("SPATH"): per-scene search paths kept as database elements.
//
// A context holds directories and the tag of its parent context, so that nested includes
// form a chain. Files named in a scene are searched on the directories that apply to the
// context of the file that names them:
//
//   QV::SYSTEM::Access_module<QV::SEARCH_PATH::Search_path_module> spath;
//   QV::DB::Tag outer = spath->create_context(transaction, {"/scenes"}, QV::DB::Tag());
//   QV::DB::Tag inner = spath->create_context(transaction, {"textures"}, outer);
//   std::vector<std::string> dirs;
//   spath->get_current_dirs(transaction, inner, dirs);
//
// The module also holds one process-local context, set once, whose directories are the
// bases against which the relative directories of every chain are resolved.
#ifndef BASE_PATH_SPATH_SEARCH_PATH_CONTEXT_H
#define BASE_PATH_SPATH_SEARCH_PATH_CONTEXT_H

#include "base/system/module.h"
#include "db/core/element.h"
#include "db/core/transaction.h"
#include "db/core/types.h"
#include "sched/data/data_module.h"

#include <string>
#include <vector>

namespace QV {
namespace SEARCH_PATH {

class Context : public DB::Element<Context, 0x5F537063, DB::Element_base> {
public:
    explicit Context(DB::Tag parent = DB::Tag()) : m_parent(parent) {}

    DB::Tag get_parent() const { return m_parent; }
    const std::vector<std::string>& get_dirs() const { return m_dirs; }
    // Appends each directory, normalised, in the given order.
    void add_dirs(const std::vector<std::string>& dirs);

    // The parent tag, the directory count (u32) and each directory as a string.
    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    // A count the stream cannot hold marks the reader failed and leaves the context empty.
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;

    bool operator==(const Context& other) const
    {
        return m_parent == other.m_parent && m_dirs == other.m_dirs;
    }
    bool operator!=(const Context& other) const { return !(*this == other); }

private:
    DB::Tag m_parent;
    std::vector<std::string> m_dirs;
};

class Search_path_module : public SYSTEM::IModule {
public:
    // Starts the module (reference-counted) and returns its registration entry.
    static SYSTEM::Module_registration_entry* get_instance();

    // Stores a new context with parent and dirs in transaction; its tag.
    virtual DB::Tag create_context(DB::Transaction* transaction,
                                   const std::vector<std::string>& dirs, DB::Tag parent) = 0;
    // Sets the local context while it is still empty; false otherwise.
    virtual bool create_local_context(const std::vector<std::string>& dirs) = 0;
    // Appends to dirs the local context's directories, then those of every context from the
    // outermost ancestor of context down to context itself, resolved against them.
    virtual void get_current_dirs(DB::Transaction* transaction, DB::Tag context,
                                  std::vector<std::string>& dirs) = 0;

    virtual const Context& get_local_context() const = 0;
};

class Search_path_module_impl : public Search_path_module {
public:
    Search_path_module_impl() {}
    ~Search_path_module_impl() override {}

    // Registers the context class with the data module's deserialisation manager.
    bool init();
    void exit() {}

    DB::Tag create_context(DB::Transaction* transaction, const std::vector<std::string>& dirs,
                           DB::Tag parent) override;
    bool create_local_context(const std::vector<std::string>& dirs) override;
    void get_current_dirs(DB::Transaction* transaction, DB::Tag context,
                          std::vector<std::string>& dirs) override;
    const Context& get_local_context() const override { return m_local; }

private:
    Context m_local;
    SYSTEM::Access_module<DATA::Data_module> m_data{true};
};

// For every directory of more and every directory dirs held when called: an absolute
// directory as it is, a relative one joined to the base, each appended when it is an
// existing directory. The bases stay in front.
void combine_dirs_with_dirs(std::vector<std::string>& dirs, const std::vector<std::string>& more);

} // namespace SEARCH_PATH
} // namespace QV

#endif
