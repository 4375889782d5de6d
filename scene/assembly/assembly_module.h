// The assembly module ("ASSY"): creates named top-level assemblies from scene files, finds
// and deletes them by name, and keeps the host's importer callback through which files are
// read (the scene side has no importer of its own).
//
//   Assembly_database_lock lock;
//   Tag assembly = module->assembly_create("host", transaction, Tag(), "a", "a.scene", 0.0,
//                                          nullptr);
//   Tag scene = TRAVERSE::traverse("host", assembly, transaction);
#ifndef SCENE_ASSEMBLY_ASSEMBLY_MODULE_H
#define SCENE_ASSEMBLY_ASSEMBLY_MODULE_H

#include "base/system/module.h"
#include "db/core/database.h"
#include "db/core/transaction.h"
#include "db/core/types.h"
#include "sched/http/http.h"
#include "sched/msg/selector.h"
#include "scene/element/dbassembly.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <string>

namespace qv {
class ICstate;
}

namespace QV {
namespace ASSEMBLY {

class Expiry_ticker;

// The name of the sub-assembly a scene element of a file names: a name of the form
// "::scope::rest" gives "rest::file", any other name "name::file".
std::string sub_assembly_name(const std::string& element_name, const std::string& file);

// The names of what a callback load found; valid when a root group was named.
struct File_loading_result {
    std::string root;
    std::string camera_instance;
    std::string options;
    bool is_valid() const { return !root.empty(); }
};

// Reads `file` into the assembly through its store operations.
typedef std::function<File_loading_result(qv::ICstate* state, DB::Transaction* transaction,
                                          const char* file, SCENE::Assembly_base* assembly,
                                          const char* name, const std::string& caller)>
    External_importer_cb;

// Holds the database lock on tag 100 for its lifetime: assemblies are created and deleted
// under it, cluster-wide.
class Assembly_database_lock {
public:
    Assembly_database_lock();
    ~Assembly_database_lock();
    Assembly_database_lock(const Assembly_database_lock&) = delete;
    Assembly_database_lock& operator=(const Assembly_database_lock&) = delete;
    // Logs an internal error when the calling thread does not hold the lock.
    static void check_is_locked();

private:
    DB::Database* m_database;
};

// Assemblies whose references carry an expiry interval are unloaded by a timer on the
// synchronizer host once they are due and no longer in use; the administration page
// "/assembly/remove_assembly.html" makes one due at once.
class Assembly_module : public SYSTEM::IModule, public DB::IElement_listener {
public:
    Assembly_module();
    ~Assembly_module() override;

    static SYSTEM::Module_registration_entry* get_instance();
    // The module object while one exists, else null.
    static Assembly_module* get_module_instance();

    bool init();
    // Stops the expiry timer; the page stays installed but answers nothing once the module
    // has gone.
    void exit();

    void register_external_importer_cb(External_importer_cb callback);
    // The callback, empty when none is registered.
    External_importer_cb get_external_importer_cb() const;

    // The tag of the assembly's reference, 0 on failure. An existing assembly of the name is
    // reused (and loaded when it has no file yet); a new one gets an empty traversed scene.
    DB::Tag assembly_create(const std::string& caller, DB::Transaction* transaction,
                            DB::Tag context, const char* name, const char* file,
                            double expire_interval, qv::ICstate* state);
    // The reference and scene tags of the sub-assembly a scene element names: found by name,
    // else made as a reference to a load job and a traversal job, neither run yet.
    bool create_sub_assembly_job(const std::string& caller, DB::Transaction* transaction,
                                 const char* element_name, const char* file, DB::Tag context,
                                 DB::Tag* reference, DB::Tag* scene);
    DB::Tag assembly_get_tag(DB::Transaction* transaction, const char* name);
    bool assembly_delete(DB::Transaction* transaction, const char* name);
    // Removes the resource's directories, the resource and the reference of an assembly.
    void unload_assembly(DB::Transaction* transaction, const std::string& prefixed_name,
                         DB::Tag tag);
    DB::Tag create_assembly_resource(DB::Transaction* transaction, const std::string& name);
    // Writes the named assembly's scene to the file with the exporter its extension chooses;
    // false, with a message, for an unknown or unreadable assembly or a failed write.
    bool assembly_export(DB::Transaction* transaction, const char* name, const char* file) const;
    // Writes a scene through the import/export module when it runs; the result is dropped.
    static void export_scene(DB::Transaction* transaction, DB::Tag root, DB::Tag camera_inst,
                             DB::Tag options, const char* file, const char* name);

    // Starts the expiry timer (every 0.1 seconds) on the selector's thread, in place of one
    // started before, and registers the administration page with the data module's server,
    // when there is one, once per server. Any thread may call it.
    void set_selector(MSG::Selector_impl* selector);
    // Makes the assembly of the name due now; nothing for a null or unknown name.
    void expire_assembly(const char* name);
    void expire_prefixed_assembly(const char* prefixed_name);
    // One expiry pass: due assemblies that nobody uses are unloaded, the others are looked at
    // again a second later. Only the cluster's synchronizer expires.
    void timer_callback();
    // The administration page: the assemblies, each with a button that makes it due.
    bool expire_assembly_handler(HTTP::Connection* connection);
    // Keeps the expiry time of every stored assembly reference.
    void add_element(DB::Tag_version version, const char* name, DB::Element_base* element) override;
    // The expiry time queued for the reference tag; false when none is queued.
    bool get_expiry(DB::Tag tag, double* time) const;

private:
    void queue_expiry(std::uint32_t tag, double time, bool at_least);

    mutable std::mutex m_lock;
    External_importer_cb m_importer;
    // Guards the expiry queue only: the database calls add_element with its own locks held.
    mutable std::mutex m_expiry_lock;
    std::map<std::uint32_t, double> m_expiry;
    std::set<std::pair<double, std::uint32_t>> m_queue;
    std::unique_ptr<Expiry_ticker> m_ticker;
    DB::Database* m_listened = nullptr;
};

} // namespace ASSEMBLY
} // namespace QV

#endif
