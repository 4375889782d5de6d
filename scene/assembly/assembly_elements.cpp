/*
 * Keeps in the database what loading a scene file produced: an assembly holds the tags of its
 * root, camera instance, options and members, and a separate reference object holds the tag of the
 * assembly. file_load hands the assembly to an importer, elements stored through store_member are
 * recorded in m_members, and names an importer returns are looked up there first. A non-empty
 * m_members also marks the assembly as loaded, so failed loads clear it. Each serialize and
 * deserialize pair has to keep the same field order, because fields are written without names.
 */
#include "scene/assembly/assembly_elements.h"

#include "base/disk/disk.h"
#include "base/log/log.h"
#include "db/core/transaction.h"
#include "scene/assembly/assembly_jobs.h"
#include "scene/assembly/assembly_module.h"
#include "scene/assembly/assembly_scene_files.h"
#include "scene/render/data/render_scene_data.h"
#include "sched/data/data_module.h"

#include <cstring>

namespace QV {
namespace ASSEMBLY {

namespace {

const unsigned int ID_DECLARATION = SCENE::make_class_id('_', 'D', 'c', 'l');
const unsigned int ID_SOURCE = SCENE::make_class_id('_', 'S', 'r', 'c');

// Names from the database or a caller can be null, which must not reach a %s in the log calls.
const char* or_unnamed(const char* text) { return text ? text : "<unnamed>"; }


// The tag of a named element the load stored. Members are stored for reference counting, and
// the database finds no such tag by its name, so the members are asked first.
DB::Tag find_named(DB::Transaction* transaction, const std::set<DB::Tag>& members,
                   const std::string& name)
{
    for (DB::Tag tag : members) {
        const char* own = transaction->tag_to_name(tag);
        // Members without a name are skipped, and if two share a name the first in set order wins.
        if (own && name == own)
            return tag;
    }
    // Reached for names that belong to no member, such as a declaration, which store_member leaves
    // out of the set.
    return transaction->name_to_tag(name.c_str());
}

} // namespace

// Cuts the text at its first null character, so five characters "ab\0cd" become "ab". The length
// then agrees with what code using c_str() sees, for example the file check in file_load. The
// resize can only shrink the string.
void read_text(SERIAL::Deserializer* deserializer, std::string* text)
{
    deserializer->read(text);
    text->resize(std::strlen(text->c_str()));
}

// The handle constructors that take a plain name look up this form, so a reference is found by
// name only if it was stored under it.
std::string prefix_tag_name(const std::string& name)
{
    return ASSEMBLY_PREFIX + name;
}

// Building a std::string from a null pointer is undefined, so null becomes empty text. An empty
// m_file means that no file is known yet, and file_load may then fill it in.
Assembly_impl::Assembly_impl(const char* name, const char* file, DB::Tag reference, DB::Tag scene)
    : m_reference(reference), m_name(name ? name : ""), m_file(file ? file : ""), m_scene(scene)
{
}

// The fields are copied by hand: one added to the class must be added here too, or copies silently
// start with its default value.
Assembly_impl::Assembly_impl(const Assembly_impl& other)
    : SCENE::Assembly_base(),
      SCENE::Scene_element<Assembly_impl, SCENE::make_class_id('_', 'A', 's', 'I')>(other),
      m_reference(other.m_reference), m_name(other.m_name), m_file(other.m_file),
      m_format(other.m_format), m_root(other.m_root), m_camera_instance(other.m_camera_instance),
      m_options(other.m_options), m_scene(other.m_scene), m_members(other.m_members),
      m_render_scene_data(other.m_render_scene_data), m_context(other.m_context),
      m_importer(other.m_importer)
{
}

void Assembly_impl::store_member(DB::Transaction* transaction, const char* name,
                                 SCENE::Scene_element_base* element, DB::Tag tag,
                                 uint8_t privacy_level)
{
    // The insert tests and records in one step: .second is false if the tag was already in the
    // set. Storing a second element under tag 12, say, is refused and the first one stays.
    if (!m_members.insert(tag).second) {
        if (LOG::mod_log) {
            if (m_file.empty())
                LOG::mod_log->error(SYSTEM::M_ASSY, LOG::ILogger::DB, 17,
                                    "not adding tag \"%s\" to assembly \"%s\" because it was "
                                    "added previously",
                                    or_unnamed(name), m_name.c_str());
            else
                LOG::mod_log->error(SYSTEM::M_ASSY, LOG::ILogger::DB, 17,
                                    "not adding tag \"%s\" to assembly \"%s\" (file \"%s\") "
                                    "because it was added previously",
                                    or_unnamed(name), m_name.c_str(), m_file.c_str());
        }
        // The caller handed the element over; it is not stored, so it goes here.
        delete element;
        return;
    }
    transaction->store_for_reference_counting(tag, element, name, m_reference, privacy_level,
                                              DB::JOURNAL_NONE, 255);
}

// Reserves a new tag itself, so it needs no duplicate check like the overload that takes a tag.
// The element is handed over to the database, and the caller continues with the returned tag.
DB::Tag Assembly_impl::store_member(DB::Transaction* transaction, const char* name,
                                    SCENE::Scene_element_base* element, uint8_t privacy_level)
{
    const DB::Tag tag = transaction->reserve_tag();
    const unsigned int class_id = element->get_class_id();
    // Declarations and their source code outlive the assembly that brought them.
    if (class_id == ID_DECLARATION || class_id == ID_SOURCE) {
        // Stored the plain way and not entered in m_members, so get_scene_element_references does
        // not report it as a member.
        transaction->store(tag, element, name, m_reference, privacy_level, DB::JOURNAL_NONE,
                           255);
        return tag;
    }
    m_members.insert(tag);
    transaction->store_for_reference_counting(tag, element, name, m_reference, privacy_level,
                                              DB::JOURNAL_NONE, 255);
    return tag;
}

// Only takes the tag out of the set; the element in the database is not touched here. erase
// returns 0 for a tag that is no member, which leads to the log message.
void Assembly_impl::delete_member(DB::Transaction* transaction, DB::Tag tag)
{
    if (m_members.erase(tag))
        return;
    if (LOG::mod_log)
        LOG::mod_log->error(SYSTEM::M_ASSY, LOG::ILogger::DB, 5,
                            "not removing tag \"%s\" from assembly \"%s\" (file \"%s\"), not a "
                            "member",
                            or_unnamed(transaction->tag_to_name(tag)), m_name.c_str(),
                            m_file.empty() ? "<none>" : m_file.c_str());
}

// An estimate: 12 bytes are charged per member, so 1000 members add 12000, and strings count by
// length, not by capacity.
size_t Assembly_impl::get_size() const
{
    return sizeof(*this) + m_name.size() + m_file.size() + 12 * m_members.size();
}

// Writes at most one tag and returns how many were written. Zero means that there was no room in
// results or that no root is set, and results is then left untouched.
unsigned int Assembly_impl::bundle(DB::Tag* results, unsigned int size) const
{
    if (size == 0 || !m_root.is_valid())
        return 0;
    results[0] = m_root;
    return 1;
}

// The root, camera instance and options are not inserted on their own account; they are reported
// when they are members. The result is a set, so a tag that is already in it does no harm.
void Assembly_impl::get_scene_element_references(std::set<DB::Tag>* result) const
{
    if (m_render_scene_data.is_valid())
        result->insert(m_render_scene_data);
    result->insert(m_scene);
    result->insert(m_members.begin(), m_members.end());
    if (m_context.is_valid())
        result->insert(m_context);
}

// The importer held in m_importer is not written, so it does not travel with the assembly.
const SERIAL::Serializable* Assembly_impl::serialize(SERIAL::Serializer* serializer) const
{
    serializer->write(SERIAL::u32(m_reference.get_uint()));
    serializer->write(m_name);
    serializer->write(m_file);
    serializer->write(SERIAL::u32(m_format));
    for (DB::Tag tag : {m_root, m_camera_instance, m_options, m_scene, m_render_scene_data,
                        m_context})
        serializer->write(SERIAL::u32(tag.get_uint()));
    // The count goes ahead of the tags so that the reader knows where the list ends: three members
    // give four values.
    serializer->write(SERIAL::u32(m_members.size()));
    for (DB::Tag tag : m_members)
        serializer->write(SERIAL::u32(tag.get_uint()));
    return this + 1;
}

SERIAL::Serializable* Assembly_impl::deserialize(SERIAL::Deserializer* deserializer)
{
    SERIAL::u32 value = 0;
    deserializer->read(&value);
    m_reference = DB::Tag(value);
    read_text(deserializer, &m_name);
    read_text(deserializer, &m_file);
    deserializer->read(&value);
    m_format = value;
    // Must list the same six fields in the same order as the loop in serialize. Each is a bare
    // number in the stream, so swapping two would exchange, say, root and camera instance without
    // any error.
    DB::Tag* tags[] = {&m_root, &m_camera_instance, &m_options, &m_scene, &m_render_scene_data,
                       &m_context};
    for (DB::Tag* tag : tags) {
        // Cleared so that a read which fails without storing anything gives tag 0, not a repeat of
        // the preceding field.
        value = 0;
        deserializer->read(&value);
        *tag = DB::Tag(value);
    }
    m_members.clear();
    SERIAL::u32 count = 0;
    deserializer->read(&count);
    // The count comes from the stream, so it is checked before the loop relies on it; 4 is the
    // size in bytes of one written tag. When the check fails the member set stays empty.
    if (!deserializer->check_count(count, 4, "assembly members"))
        return this + 1;
    for (SERIAL::u32 i = 0; i < count && deserializer->is_valid(); ++i) {
        value = 0;
        deserializer->read(&value);
        // A failed read would otherwise put a tag into the set that was not in the stream.
        if (deserializer->is_valid())
            m_members.insert(DB::Tag(value));
    }
    return this + 1;
}

void Assembly_impl::dump() const
{
    if (LOG::mod_log)
        LOG::mod_log->info(SYSTEM::M_ASSY, LOG::ILogger::DB,
                           "   Assembly \"%s\": %d member elements from file \"%s\"",
                           m_name.c_str(), int(m_members.size()),
                           m_file.empty() ? "<unknown>" : m_file.c_str());
}

// Needs m_scene, which the new object is built on. The tag is kept in m_render_scene_data, from
// where get_scene_element_references reports it; another call replaces it with the tag of a new
// object.
void Assembly_impl::create_frames(DB::Transaction* transaction)
{
    m_render_scene_data = transaction->store_for_reference_counting(
        new RENDER::Render_scene_data(m_scene), nullptr, DB::Tag(), 0, 255);
}

// Settles the file name, refuses an assembly that already has members, checks that the file
// exists, and then loads by one of two routes: the importer callback of the module if one is set,
// otherwise the scene file link. A null file means the name already held. Once loading has
// started, the failure paths clear m_members before returning false, so that another attempt is
// possible.
bool Assembly_impl::file_load(const std::string& caller, DB::Transaction* transaction,
                              const char* file, qv::ICstate* state)
{
    LOG::ILogger* log = LOG::mod_log;
    const char* name = m_name.c_str();
    if (file) {
        if (m_file.empty()) {
            // The name is kept even if the load fails later. After a failed load of "a.scn", a
            // retry has to pass "a.scn" or null, since "b.scn" is refused below.
            m_file = file;
        } else if (m_file != file) {
            if (log)
                log->error(SYSTEM::M_ASSY, LOG::ILogger::DB, 14,
                           "assembly \"%s\" lives in file \"%s\", can't switch to file \"%s\"",
                           name, m_file.c_str(), file);
            return false;
        }
    }
    if (m_file.empty()) {
        if (log)
            log->error(SYSTEM::M_ASSY, LOG::ILogger::DB, 15,
                       "assembly \"%s\" cannot be loaded, no filename", name);
        return false;
    }
    // Members left over from a failed load would block a retry here, which is why the failure
    // paths below empty the set.
    if (!m_members.empty()) {
        if (log)
            log->error(SYSTEM::M_ASSY, LOG::ILogger::DB, 11,
                       "assembly \"%s\" already loaded from file \"%s\"", name, m_file.c_str());
        return false;
    }
    if (!DISK::is_file(m_file.c_str(), true)) {
        if (log)
            log->error(SYSTEM::M_ASSY, LOG::ILogger::DB, 1,
                       "assembly \"%s\" cannot be loaded, no file %s can be found", name,
                       m_file.c_str());
        return false;
    }
    if (log)
        log->progress(SYSTEM::M_ASSY, LOG::ILogger::DB, 3,
                      "loading assembly \"%s\" from file \"%s\"...", name, m_file.c_str());
    // A missing module and a module without a callback both end in an empty importer, which
    // selects the scene file link.
    Assembly_module* module = Assembly_module::get_module_instance();
    const External_importer_cb importer =
        module ? module->get_external_importer_cb() : External_importer_cb();
    if (!importer) {
        // The importer of the last load goes with the next attempt, whatever it gives.
        m_importer.reset();
        Scene_file_link* link = get_scene_file_link();
        Scene_file_link::Loaded loaded;
        if (!link) {
            if (log)
                log->error(SYSTEM::M_ASSY, LOG::ILogger::DB, 8,
                           "There seems to be no handler installed for reading the file \"%s\". "
                           "The assembly \"%s\" cannot be loaded.",
                           m_file.c_str(), name);
            return false;
        }
        // The link receives this assembly along with the file and returns tags in loaded, so no
        // names need resolving on this route.
        if (!link->load(transaction, m_file.c_str(), this, name, &loaded)) {
            // What the failed load stored is no scene: a later load starts from nothing.
            m_members.clear();
            return false;
        }
        // Moved into the assembly so that the importer outlives the local variable loaded.
        m_importer = std::move(loaded.importer);
        m_root = loaded.root;
        // A file without a camera instance leaves the present one in place, for example one set
        // through Edit_assembly; the options below are treated the same way.
        if (loaded.camera_inst.is_valid())
            m_camera_instance = loaded.camera_inst;
        if (loaded.options.is_valid())
            m_options = loaded.options;
        return true;
    }
    // This route returns names, not tags, so the root, camera instance and options are resolved
    // afterwards with find_named.
    const File_loading_result result =
        importer(state, transaction, m_file.c_str(), this, name, caller);
    if (!result.is_valid()) {
        // What the failed load stored is no scene: a later load starts from nothing.
        m_members.clear();
        if (log)
            log->error(SYSTEM::M_ASSY, LOG::ILogger::DB, 6,
                       "There seems to be no handler installed for reading the file \"%s\". The "
                       "assembly \"%s\" cannot be loaded.",
                       m_file.c_str(), name);
        return false;
    }
    m_root = find_named(transaction, m_members, result.root);
    if (!m_root.is_valid()) {
        // A root that names nothing leaves no scene to traverse, and nothing to keep.
        m_members.clear();
        if (log)
            log->error(SYSTEM::M_ASSY, LOG::ILogger::DB, 10,
                       "assembly \"%s\" in file \"%s\" is empty (no geometry root or no render "
                       "statement)",
                       name, m_file.c_str());
        return false;
    }
    // An empty name leaves the present camera instance alone. A name that matches nothing does not
    // fail the load, unlike the root, but it does overwrite the tag with the result of the failed
    // lookup.
    if (!result.camera_instance.empty())
        m_camera_instance = find_named(transaction, m_members, result.camera_instance);
    if (!result.options.empty())
        m_options = find_named(transaction, m_members, result.options);
    if (log)
        log->info(SYSTEM::M_ASSY, LOG::ILogger::DB,
                  "assembly \"%s\": root \"%s\", camera instance \"%s\", options \"%s\"", name,
                  result.root.c_str(), result.camera_instance.c_str(), result.options.c_str());
    return true;
}

Assembly_reference::Assembly_reference(DB::Tag assembly, double expire_interval, DB::Tag scene)
    : m_assembly(assembly), m_scene(scene), m_expire_interval(expire_interval)
{
    touch();
}

// Without the data module there is no clock to ask, and the timestamp becomes 0.0.
void Assembly_reference::touch()
{
    m_timestamp = DATA::mod_data ? DATA::mod_data->get_synchronized_time() : 0.0;
}

const SERIAL::Serializable* Assembly_reference::serialize(SERIAL::Serializer* serializer) const
{
    serializer->write(SERIAL::u32(m_assembly.get_uint()));
    serializer->write(SERIAL::u32(m_scene.get_uint()));
    serializer->write(SERIAL::u32(m_load_count));
    serializer->write(m_timestamp);
    serializer->write(m_expire_interval);
    return this + 1;
}

// Tags and the count pass through 32-bit locals, matching the widths serialize writes. The
// timestamp is restored as it was written, and touch() is not called, so arriving here does not
// count as a use.
SERIAL::Serializable* Assembly_reference::deserialize(SERIAL::Deserializer* deserializer)
{
    SERIAL::u32 assembly = 0, scene = 0, count = 0;
    deserializer->read(&assembly);
    deserializer->read(&scene);
    deserializer->read(&count);
    deserializer->read(&m_timestamp);
    deserializer->read(&m_expire_interval);
    m_assembly = DB::Tag(assembly);
    m_scene = DB::Tag(scene);
    m_load_count = count;
    return this + 1;
}

void Assembly_reference::dump() const
{
    if (LOG::mod_log)
        LOG::mod_log->info(SYSTEM::M_ASSY, LOG::ILogger::DB,
                           "   Assembly reference for assembly with tag %d, reference count %d, "
                           "last touched at %f",
                           int(m_assembly.get_uint()), int(m_load_count), m_timestamp);
}

// The counterpart of the bundle of the assembly: this one leads from the reference to the
// assembly, that one from the assembly to its root.
unsigned int Assembly_reference::bundle(DB::Tag* results, unsigned int size) const
{
    if (size == 0 || !m_assembly.is_valid())
        return 0;
    results[0] = m_assembly;
    return 1;
}

// Unset tags are left out, so a reference without an assembly or scene adds nothing for it.
void Assembly_reference::get_references(std::set<DB::Tag>* result) const
{
    if (m_assembly.is_valid())
        result->insert(m_assembly);
    if (m_scene.is_valid())
        result->insert(m_scene);
}

const SERIAL::Serializable* Assembly_resource::serialize(SERIAL::Serializer* serializer) const
{
    serializer->write(SERIAL::u32(m_dirs.size()));
    for (const std::string& dir : m_dirs)
        serializer->write(dir);
    return this + 1;
}

SERIAL::Serializable* Assembly_resource::deserialize(SERIAL::Deserializer* deserializer)
{
    // Emptied before the count is checked, so a rejected stream leaves no directories from earlier
    // content behind.
    m_dirs.clear();
    SERIAL::u32 count = 0;
    deserializer->read(&count);
    // Every string takes at least its eight-byte length.
    if (!deserializer->check_count(count, 8, "importer directories"))
        return this + 1;
    for (SERIAL::u32 i = 0; i < count && deserializer->is_valid(); ++i) {
        std::string dir;
        read_text(deserializer, &dir);
        // Keeps the text of a failed read, which may be empty or cut short, from being added as a
        // directory.
        if (deserializer->is_valid())
            m_dirs.insert(dir);
    }
    return this + 1;
}

// The checks allow repeated calls with the same manager, and a class that is already registered
// keeps the factory it has. A new serializable class of this module needs its own pair of lines
// here.
void register_assembly_classes(SERIAL::Deserialization_manager* manager)
{
    if (!manager->is_registered(Assembly_impl::CLASS_ID))
        manager->register_class(Assembly_impl::CLASS_ID, &Assembly_impl::factory);
    if (!manager->is_registered(Assembly_reference::CLASS_ID))
        manager->register_class(Assembly_reference::CLASS_ID, &Assembly_reference::factory);
    if (!manager->is_registered(Assembly_resource::CLASS_ID))
        manager->register_class(Assembly_resource::CLASS_ID, &Assembly_resource::factory);
    if (!manager->is_registered(Assembly_load_job::CLASS_ID))
        manager->register_class(Assembly_load_job::CLASS_ID, &Assembly_load_job::factory);
    if (!manager->is_registered(TRAVERSE::Traverse_job::CLASS_ID))
        manager->register_class(TRAVERSE::Traverse_job::CLASS_ID, &TRAVERSE::Traverse_job::factory);
}

} // namespace ASSEMBLY
} // namespace QV
