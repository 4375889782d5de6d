#include "scene/assembly/assembly_module.h"

#include "base/disk/disk.h"
#include "base/log/log.h"
#include "db/core/access.h"
#include "db/core/database.h"
#include "scene/assembly/assembly_access.h"
#include "scene/assembly/assembly_elements.h"
#include "scene/assembly/assembly_jobs.h"
#include "scene/traverse/traverse_jobs.h"
#include "scene/assembly/assembly_traverse.h"
#include "sched/data/data_module.h"

#include <atomic>
#include <cmath>

namespace QV {
namespace ASSEMBLY {

namespace {

const DB::Tag LOCK_TAG(100);
std::atomic<Assembly_module*> s_instance{nullptr};
SYSTEM::Module_registration<Assembly_module> s_registration(SYSTEM::M_ASSY, "ASSY", "ASSY");

DB::Database* database()
{
    return DATA::mod_data ? DATA::mod_data->get_database() : nullptr;
}

const char* const RESOURCE_SUFFIX = "--resource";

bool names_live_tag(DB::Transaction* transaction, const std::string& name, DB::Tag* tag)
{
    *tag = transaction->name_to_tag(name.c_str());
    return tag->is_valid() && !transaction->get_tag_is_removed(*tag);
}

bool make_sub_assembly(const std::string& caller, DB::Transaction* transaction,
                       const char* element_name, const char* file, DB::Tag context,
                       DB::Tag* reference, DB::Tag* scene)
{
    Assembly_module* module = Assembly_module::get_module_instance();
    return module && module->create_sub_assembly_job(caller, transaction, element_name, file,
                                                     context, reference, scene);
}

} // namespace

std::string sub_assembly_name(const std::string& e, const std::string& file)
{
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

Assembly_module::~Assembly_module()
{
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

bool Assembly_module::init()
{
    if (!DATA::mod_data || !DATA::mod_data->get_deserialization_manager())
        return false;
    register_assembly_classes(DATA::mod_data->get_deserialization_manager());
    return true;
}

void Assembly_module::register_external_importer_cb(External_importer_cb callback)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_importer = std::move(callback);
}

External_importer_cb Assembly_module::get_external_importer_cb() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_importer;
}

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
    tag = transaction->reserve_tag();
    const DB::Tag scene = transaction->store_for_reference_counting(
        TRAVERSE::create_empty_scene(), nullptr, DB::Tag(), 255, 0);
    std::unique_ptr<Assembly_impl> element(new Assembly_impl(name, file, tag, scene));
    element->set_context(context);
    create_assembly_resource(transaction, name);
    if (file && !element->file_load(caller, transaction, nullptr, state))
        return DB::Tag();
    const DB::Tag impl =
        transaction->store_for_reference_counting(element.release(), nullptr, DB::Tag(), 0, 255);
    transaction->store(tag, new Assembly_reference(impl, expire_interval, DB::Tag()),
                       prefixed.c_str(), DB::Tag(), 0, DB::JOURNAL_ALL, 255);
    return tag;
}

bool Assembly_module::create_sub_assembly_job(const std::string& caller,
                                              DB::Transaction* transaction,
                                              const char* element_name, const char* file,
                                              DB::Tag context, DB::Tag* reference_out,
                                              DB::Tag* scene_out)
{
    const std::string name = sub_assembly_name(element_name, file ? file : "");
    const std::string prefixed = prefix_tag_name(name);
    DB::Tag reference;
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
    reference = transaction->reserve_tag();
    const DB::Tag scene = transaction->reserve_tag();
    if (reference_out)
        *reference_out = reference;
    if (scene_out)
        *scene_out = scene;
    auto* load = new Assembly_load_job(caller, name.c_str(), file, reference, scene);
    load->set_context(context);
    const DB::Tag job = transaction->store_for_reference_counting(load, nullptr, DB::Tag(), 0, 255);
    transaction->store_for_reference_counting(scene, TRAVERSE::create_traverse_job(caller, reference),
                                              nullptr, DB::Tag(), 0, DB::JOURNAL_NONE, 255);
    transaction->store(reference, new Assembly_reference(job, 1.0, scene), prefixed.c_str(),
                       DB::Tag(), 0, DB::JOURNAL_ALL, 255);
    return true;
}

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

void Assembly_module::unload_assembly(DB::Transaction* transaction,
                                      const std::string& prefixed_name, DB::Tag tag)
{
    const std::string plain = prefixed_name.size() >= 17 ? prefixed_name.substr(17) : prefixed_name;
    if (LOG::mod_log)
        LOG::mod_log->progress(SYSTEM::M_ASSY, LOG::ILogger::DB, 2,
                               "unloading and deleting assembly \"%s\"", plain.c_str());
    const DB::Tag resource = transaction->name_to_tag((plain + RESOURCE_SUFFIX).c_str());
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

} // namespace ASSEMBLY
} // namespace QV
