/*
 * Creates, finds, exports and unloads named assemblies, and unloads idle ones once their time is
 * up. A name leads to an Assembly_reference, which leads to the Assembly_impl or, for a
 * sub-assembly, to a job that loads it when read. As an element listener the module queues an
 * expiry time for stored references, and a ticker set up by set_selector runs timer_callback to
 * work off that queue on the cluster's synchronizer. Creating and deleting expect the caller to
 * hold the assembly database lock, while the timer pass and the tag lookup take it themselves. The
 * expiry queue has a lock of its own, which must not be held during database calls.
 */
#include "scene/assembly/assembly_module.h"

#include "base/disk/disk.h"
#include "base/log/log.h"
#include "db/core/access.h"
#include "db/core/database.h"
#include "scene/assembly/assembly_access.h"
#include "scene/assembly/assembly_elements.h"
#include "scene/assembly/assembly_expiry_ticker.h"
#include "scene/assembly/assembly_jobs.h"
#include "scene/assembly/assembly_scene_files.h"
#include "scene/assembly/assembly_traverse.h"
#include "scene/traverse/traverse_jobs.h"
#include "db/core/scope.h"
#include "sched/data/data_module.h"
#include "sched/event/event.h"
#include "sched/http/handlers.h"
#include "sched/net/cluster.h"

#include <atomic>
#include <cmath>

namespace QV {
namespace ASSEMBLY {

namespace {

// The one database lock shared by all assemblies: Assembly_database_lock takes and releases it,
// and check_is_locked tests for it.
const DB::Tag LOCK_TAG(100);
std::atomic<Assembly_module*> s_instance{nullptr};
std::atomic<Scene_file_link*> s_scene_file_link{nullptr};
SYSTEM::Module_registration<Assembly_module> s_registration(SYSTEM::M_ASSY, "ASSY", "ASSY");

// The removal page stays on the server when the module goes: it reaches the module through
// the gate, which holds it while a request runs and finds it null afterwards.
Assembly_module* s_page_owner = nullptr;
HTTP::Page_gate<Assembly_module>& removal_page_gate()
{
    // Allocated once and not deleted, because the server's request handler keeps a pointer to it
    // after the module has gone.
    static auto* gate = new HTTP::Page_gate<Assembly_module>(
        &s_page_owner, &Assembly_module::expire_assembly_handler);
    return *gate;
}

DB::Database* database()
{
    return DATA::mod_data ? DATA::mod_data->get_database() : nullptr;
}

const char* const RESOURCE_SUFFIX = "--resource";

// Tells whether the name belongs to an element that has not been removed. The tag is written in
// both cases, so after false it may be that of a removed element and must not be used.
bool names_live_tag(DB::Transaction* transaction, const std::string& name, DB::Tag* tag)
{
    *tag = transaction->name_to_tag(name.c_str());
    return tag->is_valid() && !transaction->get_tag_is_removed(*tag);
}

// The factory that the constructor installs in the traversal code. It looks the module up at call
// time and returns false when there is none.
bool make_sub_assembly(const std::string& caller, DB::Transaction* transaction,
                       const char* element_name, const char* file, DB::Tag context,
                       DB::Tag* reference, DB::Tag* scene)
{
    Assembly_module* module = Assembly_module::get_module_instance();
    return module && module->create_sub_assembly_job(caller, transaction, element_name, file,
                                                     context, reference, scene);
}

} // namespace

// Builds the name of a sub-assembly from the element's name and its file. A leading scope closed
// by a second double colon is dropped: "::lib::car" with "a.x" gives "car::a.x", and
// "::lib::car::door" gives "car::door::a.x". With one double colon, as in "lib::car", the whole
// name stays: "lib::car::a.x".
std::string sub_assembly_name(const std::string& e, const std::string& file)
{
    // Just the first colon is examined as the start of a scope: in "a:b::c::d" it stands alone, so
    // the name is kept whole.
    const std::size_t i = e.find(':');
    if (i != std::string::npos && i + 1 < e.size() && e[i + 1] == ':') {
        const std::size_t j = e.find(':', i + 2);
        if (j != std::string::npos && j + 1 < e.size() && e[j + 1] == ':')
            return e.substr(j + 2) + "::" + file;
    }
    // The file stays part of a plain name too: two files behind one element name are two
    // sub-assemblies.
    return e + "::" + file;
}

// The database is looked up once and remembered, so the destructor unlocks the same one that was
// locked here. Without a data module there is no database and the lock does nothing.
Assembly_database_lock::Assembly_database_lock() : m_database(database())
{
    if (m_database)
        m_database->lock(LOCK_TAG);
}

Assembly_database_lock::~Assembly_database_lock()
{
    if (m_database)
        m_database->unlock(LOCK_TAG);
}

void Assembly_database_lock::check_is_locked()
{
    if (DB::Database* db = database())
        db->check_is_locked(LOCK_TAG);
}

Assembly_module::Assembly_module()
{
    s_instance.store(this);
    TRAVERSE::set_sub_assembly_job_factory(&make_sub_assembly);
}

// The order matters: first the callers on other threads are cut off (timer, page, listener), then
// the factory and the instance pointer are cleared.
Assembly_module::~Assembly_module()
{
    // Neither the timer nor the page may reach a module that is going away.
    m_ticker.reset();
    {
        // Taking the gate's lock waits for a request in progress; later requests find no owner.
        // Another module that has taken over the page keeps it.
        std::lock_guard<std::mutex> guard(removal_page_gate().lock());
        if (s_page_owner == this)
            s_page_owner = nullptr;
    }
    // Unregisters from the database that init registered with, even if the data module is gone or
    // has another database by now.
    if (m_listened)
        m_listened->unregister_element_listener(this);
    TRAVERSE::set_sub_assembly_job_factory(nullptr);
    s_instance.store(nullptr);
}

SYSTEM::Module_registration_entry* Assembly_module::get_instance()
{
    return SYSTEM::Module_registration_entry::init_module(s_registration.get_name());
}

Assembly_module* Assembly_module::get_module_instance()
{
    return s_instance.load();
}

// Fails when there is no data module or no deserialization manager. It may be called again: a
// remembered database keeps the listener from being registered twice, and if there was no database
// the first time, a later call registers then.
bool Assembly_module::init()
{
    if (!DATA::mod_data || !DATA::mod_data->get_deserialization_manager())
        return false;
    register_assembly_classes(DATA::mod_data->get_deserialization_manager());
    if (!m_listened && (m_listened = database()) != nullptr)
        m_listened->register_element_listener(this);
    return true;
}

// Stops the expiry clock; the element listener and the removal page stay connected until the
// destructor runs.
void Assembly_module::exit()
{
    m_ticker.reset();
}

void Assembly_module::register_external_importer_cb(External_importer_cb callback)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_importer = std::move(callback);
}

// Returns a copy taken under the lock, so the caller can run the callback without holding m_lock,
// which assembly_delete needs as well.
External_importer_cb Assembly_module::get_external_importer_cb() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_importer;
}

// The link is not owned here: whoever installs it keeps it alive until another link or null
// replaces it.
void install_scene_file_link(Scene_file_link* link)
{
    s_scene_file_link.store(link);
}

Scene_file_link* get_scene_file_link()
{
    return s_scene_file_link.load();
}

bool Assembly_module::assembly_export(DB::Transaction* transaction, const char* name,
                                      const char* file) const
{
    const DB::Tag tag = transaction->name_to_tag(prefix_tag_name(name).c_str());
    if (!tag.is_valid()) {
        if (LOG::mod_log)
            LOG::mod_log->error(SYSTEM::M_ASSY, LOG::ILogger::DB, 12,
                                "assembly \"%s\" does not exist, cannot export", name);
        return false;
    }
    // Stays invalid when the reference cannot be read, which the test after the next access turns
    // into an error. The inner scope closes the reference before the assembly is opened.
    DB::Tag assembly;
    {
        DB::Access<Assembly_reference> reference(tag, transaction);
        if (reference.get_ptr() && !reference.is_empty_stand_in())
            assembly = reference->get_assembly_impl_tag();
    }
    // For a sub-assembly this tag belongs to its load job, so opening it can be what reads the
    // scene file in the first place.
    DB::Access<Assembly_impl> element(assembly, transaction);
    if (!assembly.is_valid() || !element.get_ptr() || element.is_empty_stand_in()) {
        if (LOG::mod_log)
            LOG::mod_log->error(SYSTEM::M_ASSY, LOG::ILogger::DB, 3,
                                "assembly \"%s\" is not valid, cannot export", name);
        return false;
    }
    if (LOG::mod_log)
        LOG::mod_log->progress(SYSTEM::M_ASSY, LOG::ILogger::DB, 4,
                               "exporting assembly \"%s\" to file \"%s\"", name, file ? file : "");
    Scene_file_link* link = get_scene_file_link();
    if (!link) {
        // Nothing on this floor writes scene files.
        if (LOG::mod_log)
            LOG::mod_log->error(SYSTEM::M_ASSY, LOG::ILogger::DB, 13,
                                "assembly \"%s\" cannot be exported, no exporter is installed",
                                name);
        return false;
    }
    return link->export_scene(transaction, element->get_root(), element->get_camera_inst(),
                              element->get_options(), file, element->get_name());
}

// Exports a scene given by its tags, without an assembly behind it. With no link installed nothing
// happens, and the link's result is not passed on.
void Assembly_module::export_scene(DB::Transaction* transaction, DB::Tag root,
                                   DB::Tag camera_inst, DB::Tag options, const char* file,
                                   const char* name)
{
    if (Scene_file_link* link = get_scene_file_link())
        link->export_scene(transaction, root, camera_inst, options, file, name);
}

// Returns the tag of the reference, existing or new. An invalid tag means that the interval is not
// a number, the name belongs to another kind of element, the existing assembly cannot be opened,
// or a new assembly's file did not load.
DB::Tag Assembly_module::assembly_create(const std::string& caller, DB::Transaction* transaction,
                                         DB::Tag context, const char* name, const char* file,
                                         double expire_interval, qv::ICstate* state)
{
    Assembly_database_lock::check_is_locked();
    // An interval that is no number would make the assembly due at no time at all.
    if (std::isnan(expire_interval)) {
        if (LOG::mod_log)
            LOG::mod_log->error(SYSTEM::M_ASSY, LOG::ILogger::DB, 18,
                                "assembly \"%s\": the expiry interval is not a number", name);
        return DB::Tag();
    }
    const std::string prefixed = prefix_tag_name(name);
    DB::Tag tag;
    // An assembly that already exists is returned as it is: the context and interval of this call
    // are not applied to it.
    if (names_live_tag(transaction, prefixed, &tag)) {
        if (transaction->get_class_id(tag) != Assembly_reference::CLASS_ID) {
            if (LOG::mod_log)
                LOG::mod_log->info(SYSTEM::M_ASSY, LOG::ILogger::DB,
                                   "attempted to access the DB element named \"%s\" as an "
                                   "assembly",
                                   name);
            return DB::Tag();
        }
        Access_assembly assembly(tag, transaction);
        if (!assembly.is_valid())
            return DB::Tag();
        const char* own = assembly.get_element()->get_file();
        // The first file wins. An assembly loaded from "a.x" stays so when "b.x" is asked for,
        // with an info message; one created without a file is loaded now, in place.
        if (own) {
            if (file && std::string(own) != file && LOG::mod_log)
                LOG::mod_log->info(SYSTEM::M_ASSY, LOG::ILogger::DB,
                                   "assembly \"%s\" already loaded from file \"%s\", ignoring "
                                   "new file \"%s\"",
                                   name, own, file);
        } else if (file) {
            Edit_assembly edit(tag, transaction);
            edit.file_load(caller, transaction, file, state);
        }
        return tag;
    }
    // The element stores the tag of its reference and the reference stores the tag of the element.
    // Reserving the reference's tag first breaks that circle.
    tag = transaction->reserve_tag();
    const DB::Tag scene = transaction->store_for_reference_counting(
        TRAVERSE::create_empty_scene(), nullptr, DB::Tag(), 255, 0);
    // Held by a unique_ptr so that a failed load frees the element; release below passes it to the
    // database.
    std::unique_ptr<Assembly_impl> element(new Assembly_impl(name, file, tag, scene));
    element->set_context(context);
    // A live resource of this name is reused, so creating the assembly again after a failed load
    // does not store a second one.
    create_assembly_resource(transaction, name);
    // The null file stands for the one given to the constructor. Without a file the load is
    // skipped and the assembly is stored empty, to be filled by a later call that names one.
    if (file && !element->file_load(caller, transaction, nullptr, state))
        return DB::Tag();
    element->create_frames(transaction);
    const DB::Tag impl =
        transaction->store_for_reference_counting(element.release(), nullptr, DB::Tag(), 0, 255);
    // Stored last, since this is what makes the name findable: a load that fails above returns
    // before it, and no reference appears under the name. The reference's own scene tag stays
    // invalid here, as the scene is held by the element.
    transaction->store(tag, new Assembly_reference(impl, expire_interval, DB::Tag()),
                       prefixed.c_str(), DB::Tag(), 0, DB::JOURNAL_ALL, 255);
    return tag;
}

// Sets up a sub-assembly without loading it: two jobs and a reference are stored, and the work is
// done when their tags are read. Either out pointer may be null.
bool Assembly_module::create_sub_assembly_job(const std::string& caller,
                                              DB::Transaction* transaction,
                                              const char* element_name, const char* file,
                                              DB::Tag context, DB::Tag* reference_out,
                                              DB::Tag* scene_out)
{
    const std::string name = sub_assembly_name(element_name, file ? file : "");
    const std::string prefixed = prefix_tag_name(name);
    DB::Tag reference;
    // The same element name and file lead to the same sub-assembly, so a second request shares the
    // existing reference and scene. The reference tag is written even if the call then returns
    // false.
    if (names_live_tag(transaction, prefixed, &reference)) {
        if (reference_out)
            *reference_out = reference;
        DB::Access<Assembly_reference> existing(reference, transaction);
        if (transaction->get_class_id(reference) != Assembly_reference::CLASS_ID ||
            !existing.get_ptr()) {
            if (LOG::mod_log)
                LOG::mod_log->info(SYSTEM::M_ASSY, LOG::ILogger::DB,
                                   "attempted to access the DB element named \"%s\" as an "
                                   "assembly",
                                   element_name);
            return false;
        }
        if (scene_out)
            *scene_out = existing->get_scene_tag();
        return true;
    }
    // Both tags are reserved up front because the load job needs them before anything is stored
    // under them.
    reference = transaction->reserve_tag();
    const DB::Tag scene = transaction->reserve_tag();
    if (reference_out)
        *reference_out = reference;
    if (scene_out)
        *scene_out = scene;
    auto* load = new Assembly_load_job(caller, name.c_str(), file, reference, scene);
    load->set_context(context);
    const DB::Tag job = transaction->store_for_reference_counting(load, nullptr, DB::Tag(), 0, 255);
    // The traversal job is stored under the reserved scene tag, so reading the scene runs the
    // traversal, which opens the reference and through it the load job.
    transaction->store_for_reference_counting(scene, TRAVERSE::create_traverse_job(caller, reference),
                                              nullptr, DB::Tag(), 0, DB::JOURNAL_NONE, 255);
    // The interval is one second from the reference's time stamp: created at 50.0, the
    // sub-assembly becomes due at 51.0, and timer_callback postpones it while it is in use.
    transaction->store(reference, new Assembly_reference(job, 1.0, scene), prefixed.c_str(),
                       DB::Tag(), 0, DB::JOURNAL_ALL, 255);
    return true;
}

// Takes the database lock itself, unlike assembly_create and assembly_delete, which expect the
// caller to hold it. An unknown or removed name gives an invalid tag.
DB::Tag Assembly_module::assembly_get_tag(DB::Transaction* transaction, const char* name)
{
    Assembly_database_lock lock;
    DB::Tag tag;
    return names_live_tag(transaction, prefix_tag_name(name), &tag) ? tag : DB::Tag();
}

bool Assembly_module::assembly_delete(DB::Transaction* transaction, const char* name)
{
    Assembly_database_lock::check_is_locked();
    const std::string prefixed = prefix_tag_name(name);
    const DB::Tag tag = transaction->name_to_tag(prefixed.c_str());
    if (!tag.is_valid()) {
        if (LOG::mod_log)
            LOG::mod_log->error(SYSTEM::M_ASSY, LOG::ILogger::DB, 7,
                                "assembly \"%s\" does not exist, cannot delete", name);
        return false;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    unload_assembly(transaction, prefixed, tag);
    return true;
}

// Removes the importer directories, the resource that lists them and the reference. The
// Assembly_impl is not removed here: it was stored for reference counting and is held through the
// reference.
void Assembly_module::unload_assembly(DB::Transaction* transaction,
                                      const std::string& prefixed_name, DB::Tag tag)
{
    // The prefix has 17 characters, so "::int::assembly::car" becomes "car" and its resource is
    // "car--resource". A shorter name is used unchanged.
    const std::string plain = prefixed_name.size() >= 17 ? prefixed_name.substr(17) : prefixed_name;
    if (LOG::mod_log)
        LOG::mod_log->progress(SYSTEM::M_ASSY, LOG::ILogger::DB, 2,
                               "unloading and deleting assembly \"%s\"", plain.c_str());
    const DB::Tag resource = transaction->name_to_tag((plain + RESOURCE_SUFFIX).c_str());
    // The directories must be deleted before the resource is removed, since it holds the list of
    // them. The inner scope ends the access before the removal.
    if (resource.is_valid()) {
        {
            DB::Access<Assembly_resource> access(resource, transaction);
            if (access.get_ptr())
                for (const std::string& dir : access->get_importer_dirs())
                    DISK::rmdir(dir.c_str());
        }
        transaction->remove(resource, false);
    }
    transaction->remove(tag, false);
}

DB::Tag Assembly_module::create_assembly_resource(DB::Transaction* transaction,
                                                  const std::string& name)
{
    const std::string resource = name + RESOURCE_SUFFIX;
    DB::Tag tag;
    if (names_live_tag(transaction, resource, &tag))
        return tag;
    return transaction->store(new Assembly_resource, resource.c_str(), DB::Tag(), 0, 255);
}

namespace {

const char* const PREFIX = "::int::assembly::";
// The length of PREFIX (2 + 3 + 2 + 8 + 2). It must change together with that text, with
// ASSEMBLY_PREFIX and with the 17 in unload_assembly.
const std::size_t PREFIX_LENGTH = 17;
const char* const REMOVAL_PAGE = "/assembly/remove_assembly.html";

double synchronized_time()
{
    return DATA::mod_data ? DATA::mod_data->get_synchronized_time() : 0.0;
}

// Expiry runs on one host of a cluster, so that hosts do not unload the same assembly side by
// side. A host without a cluster manager counts as its own synchronizer.
bool is_synchronizer()
{
    CLUSTER::Cluster_manager* cluster =
        DATA::mod_data ? DATA::mod_data->get_cluster_manager() : nullptr;
    return !cluster || cluster->get_own_id() == cluster->get_global_synchronizer_id();
}

} // namespace

// Sets the expiry time of a tag in both containers: m_expiry finds the time by tag, m_queue orders
// the pairs by time. The caller must hold m_expiry_lock. With at_least the time can move later but
// not earlier: 12.0 queued and 11.0 given stays 12.0. Without it the new time replaces the old
// one, which is how an assembly is made due at once.
void Assembly_module::queue_expiry(std::uint32_t tag, double time, bool at_least)
{
    auto found = m_expiry.find(tag);
    double current = 0.0;
    if (found != m_expiry.end()) {
        current = found->second;
        // The queue entry is found by its exact pair, so the old time must come from m_expiry.
        // During a timer pass the pair may already have been taken out, and the erase then does
        // nothing.
        m_queue.erase({current, tag});
    }
    const double next = at_least ? std::max(current, time) : time;
    m_expiry[tag] = next;
    m_queue.insert({next, tag});
}

void Assembly_module::add_element(DB::Tag_version version, const char*, DB::Element_base* element)
{
    // The listener is told about other elements too; the class id must match before the cast below
    // is valid.
    if (!element || element->get_class_id() != Assembly_reference::CLASS_ID)
        return;
    const auto* reference = static_cast<const Assembly_reference*>(element);
    const double interval = reference->get_expire_interval();
    // No interval, or one that names no time (NaN, infinite): the assembly never expires.
    if (interval == 0.0 || !std::isfinite(interval))
        return;
    std::lock_guard<std::mutex> guard(m_expiry_lock);
    // A reference stamped 100.0 with an interval of 30.0 is due at 130.0. A version with an
    // earlier time cannot shorten what is already queued.
    queue_expiry(version.m_tag, reference->get_timestamp() + interval, true);
}

// Reads m_expiry rather than the queue, so an entry that a timer pass has taken but not yet
// decided is still reported. The time is written only when the result is true.
bool Assembly_module::get_expiry(DB::Tag tag, double* time) const
{
    std::lock_guard<std::mutex> guard(m_expiry_lock);
    auto found = m_expiry.find(tag.get_uint());
    if (found == m_expiry.end())
        return false;
    *time = found->second;
    return true;
}

void Assembly_module::expire_assembly(const char* name)
{
    if (name)
        expire_prefixed_assembly((PREFIX + std::string(name)).c_str());
}

// Removes nothing itself: it makes the assembly due now, and the next timer pass on the
// synchronizer unloads it unless it is in use. The name is resolved before the expiry lock is
// taken.
void Assembly_module::expire_prefixed_assembly(const char* prefixed_name)
{
    DB::Database* db = database();
    if (!prefixed_name || !db)
        return;
    DB::Transaction* transaction = db->get_global_scope()->start_transaction();
    const DB::Tag tag = transaction->name_to_tag(prefixed_name);
    if (tag.is_valid()) {
        std::lock_guard<std::mutex> guard(m_expiry_lock);
        queue_expiry(tag.get_uint(), synchronized_time(), false);
    }
    transaction->commit();
    transaction->unpin();
}

// One expiry pass in three steps: take the due entries from the queue, unload those that are
// unused, and put the others back with a later time.
void Assembly_module::timer_callback()
{
    if (!is_synchronizer())
        return;
    // Every 0.1 seconds: the database lock is taken only when an expiry is due.
    {
        std::lock_guard<std::mutex> guard(m_expiry_lock);
        if (m_queue.empty() || m_queue.begin()->first > synchronized_time())
            return;
    }
    DB::Database* db = database();
    if (!db)
        return;
    // Held for the rest of the pass, so that a create or delete made under the same lock cannot
    // come between the check for use and the unloading.
    Assembly_database_lock lock;
    // The database calls the element listener with its own locks held, and the listener takes
    // the expiry lock: the database is never called here while that lock is held.
    const double now = synchronized_time();
    std::vector<std::pair<double, std::uint32_t>> due;
    {
        std::lock_guard<std::mutex> guard(m_expiry_lock);
        // Entries leave the queue but stay in m_expiry, which lets the loop below notice a time
        // that was set in the meantime.
        while (!m_queue.empty() && m_queue.begin()->first <= now) {
            due.push_back(*m_queue.begin());
            m_queue.erase(m_queue.begin());
        }
    }
    DB::Transaction* transaction = nullptr;
    std::vector<std::pair<double, std::uint32_t>> later;
    for (const std::pair<double, std::uint32_t>& entry : due) {
        // Started with the first due entry, so a pass that finds the queue changed and nothing due
        // opens no transaction.
        if (!transaction)
            transaction = db->get_global_scope()->start_transaction();
        const DB::Tag tag(entry.second);
        // A reference count other than 1 or a load count above 0 means that somebody still uses
        // the assembly.
        bool in_use = transaction->get_tag_is_removed(tag) ||
                      transaction->get_tag_reference_count(tag) != 1;
        {
            DB::Access<Assembly_reference> reference(tag, transaction);
            in_use = in_use || !reference.get_ptr() || reference->get_load_count() != 0;
        }
        if (in_use) {
            // Tried again one second after the old time: an entry due at 51.0 comes back at 52.0.
            later.push_back({entry.first + 1.0, entry.second});
            continue;
        }
        {
            std::lock_guard<std::mutex> guard(m_expiry_lock);
            // A time queued since the entry was taken (a newer reference, the page) decides.
            const auto queued = m_expiry.find(entry.second);
            // Both values are copies of one stored double, so comparing them exactly is right. An
            // entry taken at 51.0 whose tag now has 80.0 is skipped and left to its new queue
            // entry.
            if (queued != m_expiry.end() && queued->second != entry.first)
                continue;
            m_expiry.erase(entry.second);
        }
        const char* name = transaction->tag_to_name(tag);
        unload_assembly(transaction, name ? name : "", tag);
    }
    {
        std::lock_guard<std::mutex> guard(m_expiry_lock);
        // With at_least, a later time queued during this pass is kept instead of being pulled back
        // to the retry time.
        for (const auto& entry : later)
            queue_expiry(entry.second, entry.first, true);
    }
    if (transaction) {
        transaction->commit();
        transaction->unpin();
    }
}

// Serves the removal page: it first handles a posted name, then lists the assemblies with a button
// for each. Hosts other than the synchronizer print a notice, since their timer pass does nothing.
bool Assembly_module::expire_assembly_handler(HTTP::Connection* connection)
{
    if (HTTP::Response* response = connection->get_response())
        response->set_header("Content-Type", "text/html");
    const char* head = "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">\r\n<HTML><HEAD>\r\n"
                       "<TITLE>Assembly Removal</TITLE>\r\n</HEAD><BODY>\r\n";
    if (!is_synchronizer()) {
        connection->printf("%s<H2>Assembly listing and removal only possible on the "
                           "Synchronizer.</H2>\r\n</BODY></HTML>\r\n",
                           head);
        return true;
    }
    DB::Database* db = database();
    HTTP::Request* request = connection->get_request();
    const char* name = request ? request->get_argument("name") : nullptr;
    if (name && *name && db) {
        // Removal changes state: only a post from the page's own form may ask for it.
        if (!HTTP::check_action(connection)) {
            connection->printf("%s", HTTP::REFUSED_ACTION);
        } else {
            DB::Transaction* transaction = db->get_global_scope()->start_transaction();
            const DB::Tag tag = transaction->name_to_tag(name);
            // The page sends full database names. Requiring the prefix keeps other elements out of
            // reach; a name shorter than 17 characters compares unequal and is refused as well.
            if (std::string(name).compare(0, PREFIX_LENGTH, PREFIX) != 0)
                connection->printf("Cannot remove assembly: Wrong prefix.<p>");
            else if (!tag.is_valid() || transaction->get_tag_is_removed(tag))
                connection->printf("Cannot remove assembly: No such assembly.<p>");
            else
                expire_prefixed_assembly(name);
            transaction->commit();
            transaction->unpin();
        }
    }
    connection->printf("%s<H2>Assembly Removal</H2>\r\n", head);
    std::string next = db ? db->get_next_name(PREFIX) : std::string();
    if (next.empty()) {
        connection->printf("No assemblies existing.\r\n");
    } else {
        connection->printf("<table>\r\n");
        // Walks the names that follow the prefix and stops at the first one without it. Removal is
        // only queued, so an assembly just posted can still be listed.
        while (next.size() >= PREFIX_LENGTH && next.compare(0, PREFIX_LENGTH, PREFIX) == 0) {
            connection->printf("<tr><td>");
            // The button posts back to this page with the full name as "name", the argument read
            // above.
            HTTP::print_action_button(connection, REMOVAL_PAGE,
                                      ("Remove assembly \"" + next + "\"").c_str(),
                                      {{"name", next}});
            connection->printf("</td></tr>");
            next = db->get_next_name(next.c_str());
        }
        connection->printf("</table>\r\n");
    }
    connection->printf("</BODY></HTML>\r\n");
    return true;
}

// Starts the expiry clock on the selector and puts the removal page on the admin server. A null
// selector changes nothing, and without an admin server the clock runs alone.
void Assembly_module::set_selector(MSG::Selector_impl* selector)
{
    if (!selector)
        return;
    // The old ticker must be gone before the new one is built; the next line alone would construct
    // the new one first and let two clocks run for a moment.
    m_ticker.reset();
    m_ticker.reset(new Expiry_ticker(selector, [this] { timer_callback(); }, 0.1, 0.1));
    HTTP::Server* server = DATA::mod_data ? DATA::mod_data->get_admin_http_server() : nullptr;
    if (!server)
        return;
    HTTP::Page_gate<Assembly_module>& gate = removal_page_gate();
    {
        // The owner is changed under the gate's lock because a request on the server may be using
        // it.
        std::lock_guard<std::mutex> guard(gate.lock());
        s_page_owner = this;
    }
    // A second call, or a second module on the same server, keeps the one page and entry.
    if (gate.installed_on(server))
        return;
    server->install_request_handler(new HTTP::Callback_request_handler<HTTP::Page_gate<Assembly_module>>(
        REMOVAL_PAGE, &gate, &HTTP::Page_gate<Assembly_module>::handle));
    DATA::mod_data->add_http_menu_entry("Assembly Removal", REMOVAL_PAGE);
}

} // namespace ASSEMBLY
} // namespace QV
