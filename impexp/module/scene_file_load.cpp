/*
 * Loads a scene file into an assembly and connects assemblies to the import/export module.
 * load_scene_file() gets an importer from the module, lets it store elements through a counting
 * wrapper round the assembly, and returns the root group, camera instance and options it found. A
 * static link object offers this load, and the export, to the assembly code; the module installs
 * it after a full start and removes it on exit.
 */
#include "impexp/module/scene_file_load.h"

#include "base/log/log.h"
#include "scene/assembly/assembly_scene_files.h"
#include "scene/element/dbassembly.h"

namespace QV {
namespace IMPEXP {

using LOG::ILogger;
using LOG::mod_log;

namespace {

// Hands every call on to the assembly and counts what is stored.
class Counting_assembly : public SCENE::Assembly_base {
public:
    explicit Counting_assembly(SCENE::Assembly_base& target) : m_target(target) {}
    DB::Tag get_tag() const override { return m_target.get_tag(); }
    DB::Tag store_member(DB::Transaction* transaction, const char* name,
                         SCENE::Scene_element_base* element, uint8_t privacy_level) override
    {
        // Counts calls, not distinct members: storing the same name twice adds 2. The other
        // overload counts too, while changes and deletions do not.
        ++count;
        return m_target.store_member(transaction, name, element, privacy_level);
    }
    void store_member(DB::Transaction* transaction, const char* name,
                      SCENE::Scene_element_base* element, DB::Tag tag,
                      uint8_t privacy_level) override
    {
        ++count;
        m_target.store_member(transaction, name, element, tag, privacy_level);
    }
    void modify_member(DB::Transaction* transaction, DB::Tag tag) override
    {
        m_target.modify_member(transaction, tag);
    }
    void delete_member(DB::Transaction* transaction, DB::Tag tag) override
    {
        m_target.delete_member(transaction, tag);
    }
    DB::Tag get_context() const override { return m_target.get_context(); }

    size_t count = 0;

private:
    SCENE::Assembly_base& m_target;
};

std::string name_of(DB::Transaction* transaction, DB::Tag tag)
{
    const char* name = tag.is_valid() ? transaction->tag_to_name(tag) : nullptr;
    return name ? name : "";
}

// Tells a missing tag from a tag without a name, for the log. The result may point into `name`, so
// that string must outlive its use.
const char* shown(DB::Tag tag, const std::string& name)
{
    if (!tag.is_valid())
        return "<none>";
    return name.empty() ? "<unnamed>" : name.c_str();
}

} // namespace

// Each early return logs an error first, and `loaded` is set to true only after a valid root group
// was found.
Scene_file_load load_scene_file(DB::Transaction* transaction, const char* file,
                                SCENE::Assembly_base* assembly, const char* assembly_name)
{
    Scene_file_load load;
    const char* name = assembly_name ? assembly_name : "";
    const char* file_text = file ? file : "";
    Impexp_module* module = Impexp_module::s_module_ptr;
    if (module)
        load.importer = module->scene_importer(file);
    // Also reached with a null or empty file name, for which scene_importer() has logged its own
    // error.
    if (!load.importer) {
        mod_log->error(SYSTEM::M_ASSY, ILogger::DB, 8,
                       "There seems to be no handler installed for reading the file \"%s\". The "
                       "assembly \"%s\" cannot be loaded.",
                       file_text, name);
        return load;
    }
    if (!transaction || !assembly) {
        mod_log->error(SYSTEM::M_ASSY, ILogger::DB, 9,
                       "The loading of assembly \"%s\" from file \"%s\" failed.", name, file_text);
        return load;
    }
    // The importer is given a pointer to this local object, which is valid only until this
    // function returns.
    Counting_assembly members(*assembly);
    Importer& importer = *load.importer;
    if (!importer.open(transaction, file, assembly->get_context(), &members, assembly_name,
                       nullptr)) {
        mod_log->error(SYSTEM::M_ASSY, ILogger::DB, 9,
                       "The loading of assembly \"%s\" from file \"%s\" failed.", name, file_text);
        return load;
    }
    // read() does the work in the condition, so the body is empty. The loop stops at the first
    // false result or once parsing is complete; success is then judged by the root group, not by
    // the last read().
    while (importer.read(transaction) && !importer.is_parsing_complete()) {
    }
    load.member_count = members.count;
    load.root_group = importer.get_rootgroup();
    load.camera_inst = importer.get_camera_inst();
    load.options = importer.get_options();
    if (!load.root_group.is_valid()) {
        mod_log->error(SYSTEM::M_ASSY, ILogger::DB, 10,
                       "assembly \"%s\" in file \"%s\" is empty (no geometry root or no render "
                       "statement)",
                       name, file_text);
        importer.close();
        return load;
    }
    // Reached when the loop ended on a false read() with parsing still incomplete. The load counts
    // as a success all the same.
    if (!importer.is_parsing_complete())
        mod_log->warning(SYSTEM::M_ASSY, ILogger::DB, 6,
                         "ignoring extra frames in assembly \"%s\" in file \"%s\"", name, file_text);
    importer.close();
    load.root_group_name = name_of(transaction, load.root_group);
    load.camera_inst_name = name_of(transaction, load.camera_inst);
    load.options_name = name_of(transaction, load.options);
    load.loaded = true;
    mod_log->progress(SYSTEM::M_ASSY, ILogger::DB, 1,
                      "loaded assembly \"%s\" from file \"%s\", %d elements", name, file_text,
                      int(load.member_count));
    mod_log->info(SYSTEM::M_ASSY, ILogger::DB,
                  "assembly \"%s\": root \"%s\", camera instance \"%s\", options \"%s\"", name,
                  shown(load.root_group, load.root_group_name),
                  shown(load.camera_inst, load.camera_inst_name),
                  shown(load.options, load.options_name));
    return load;
}

namespace {

class Assembly_scene_files : public ASSEMBLY::Scene_file_link {
public:
    // Writes to `loaded` only on success; after a failure the caller's values are as they were.
    bool load(DB::Transaction* transaction, const char* file, SCENE::Assembly_base* assembly,
              const char* assembly_name, Loaded* loaded) override
    {
        Scene_file_load load = load_scene_file(transaction, file, assembly, assembly_name);
        if (!load.loaded)
            return false;
        loaded->root = load.root_group;
        loaded->camera_inst = load.camera_inst;
        loaded->options = load.options;
        // Shared ownership keeps the importer alive after the local result is gone, for as long as
        // a holder keeps the pointer.
        loaded->importer = std::shared_ptr<Importer>(std::move(load.importer));
        return true;
    }
    bool export_scene(DB::Transaction* transaction, DB::Tag root, DB::Tag camera_inst,
                      DB::Tag options, const char* file, const char* scope_name) override
    {
        Impexp_module* module = Impexp_module::s_module_ptr;
        return module &&
               module->export_scene(transaction, root, camera_inst, options, file, scope_name);
    }
};

Assembly_scene_files s_assembly_scene_files;

} // namespace

void install_assembly_scene_files()
{
    ASSEMBLY::install_scene_file_link(&s_assembly_scene_files);
}

// The comparison leaves a link installed by other code in place, and makes the call harmless when
// init() did not get as far as installing this one.
void remove_assembly_scene_files()
{
    if (ASSEMBLY::get_scene_file_link() == &s_assembly_scene_files)
        ASSEMBLY::install_scene_file_link(nullptr);
}

} // namespace IMPEXP
} // namespace QV
