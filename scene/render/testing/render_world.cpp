/*
 * Plays the host for render tests. The constructor starts the data module and opens the one
 * transaction that all later work uses; start brings up the render, shader and traversal modules;
 * load and load_file then create an assembly, traverse it and return the tag of the traversed
 * scene. Both loads also leave the scene's camera instance in m_camera_instance, so it belongs to
 * the latest load. The destructor takes things down in an order that keeps the database's contents
 * destructible.
 */
#include "scene/render/testing/render_world.h"

#include "base/config/config.h"
#include "base/log/log.h"
#include "db/core/access.h"
#include "db/core/database.h"
#include "db/core/scope.h"
#include "scene/assembly/assembly_access.h"
#include "scene/assembly/assembly_module.h"
#include "scene/assembly/assembly_traverse.h"
#include "scene/element/camera.h"
#include "scene/element/group.h"
#include "scene/element/instance.h"
#include "scene/element/options.h"
#include "scene/element/testing/sample_elements.h"
#include "scene/traverse/traverse_leaves.h"
#include "scene/traverse/traverse_module.h"
#include "scene/traverse/traverse_scene_element.h"
#include "sched/data/data_module.h"
#include "sched/msg/selector.h"

#include <cstdio>
#include <fstream>
#include <unistd.h>

namespace QV {
namespace RENDER {
namespace TESTING {

// When the data module is missing or does not start, the constructor returns early with
// m_transaction still null: is_running is then false, and the loads return an empty tag.
Render_world::Render_world(const DATA::Data_parameters* parameters)
    : m_data(new SYSTEM::Access_module<DATA::Data_module>),
      m_config(new SYSTEM::Access_module<CONFIG::Config_module>)
{
    // The registered data module, which the readers of scene files reach by its name too.
    if (!m_data->get() || !(*m_data)->start(parameters))
        return;
    SCENE::TESTING::register_all((*m_data)->get_deserialization_manager());
    TRAVERSE::register_traversal_classes((*m_data)->get_deserialization_manager());
    m_transaction = (*m_data)->get_database()->get_global_scope()->start_transaction();
    const char* dir = std::getenv("TMPDIR");
    // Process id and object address together keep the files of parallel test processes, and of
    // several worlds in one process, apart.
    m_file = std::string(dir && *dir ? dir : "/tmp") + "/render_world_" + std::to_string(::getpid()) +
             "_" + std::to_string(reinterpret_cast<std::uintptr_t>(this));
    // Gives assembly_create a real path to name. The text does not matter to load, whose callback
    // ignores the file and builds the scene itself.
    std::ofstream(m_file + ".scene") << "scene\n";
}

Render_world::~Render_world()
{
    // The render module goes first, while the database and the modules it works with are still up.
    // m_config is not reset here: it is released with the members, after this body.
    m_render.reset();
    if (m_impexp)
        SYSTEM::Module_registration_entry::exit_module("IMPEXP");
    // The transaction belongs to the database, so it has to end before m_data is released.
    if (m_transaction) {
        m_transaction->commit();
        m_transaction->unpin();
    }
    // Before the traversal and shader modules, because the closing database still gives shaders
    // back through them.
    m_data.reset();
    m_traverse.reset();
    if (m_softshader)
        SYSTEM::Module_registration_entry::exit_module("SOFT");
    // Removing a file that no test wrote just fails, and the result is ignored.
    for (const char* ext : {".scene", ".png", ".exr"})
        std::remove((m_file + ext).c_str());
}

Render_module* Render_world::start(bool null_renderer)
{
    // The old handle goes before the key changes. If it was the last one, the module shuts down
    // here and the new handle below initialises it with the new value.
    m_render.reset();
    // The empty value takes back the 1.0 that an earlier start(true) may have left.
    if (CONFIG::Config_module* config = m_config->get())
        config->get_configuration()->overwrite_value(
            "has_null_renderer", null_renderer ? detail::any(1.0f) : detail::any());
    m_render.reset(new SYSTEM::Access_module<Render_module>);
    // As a host does before it traverses: without a call the simplifier knows no rules, not
    // even its own, and every material simplifies to the defaults. No rule files: the built-in
    // rules alone.
    if (Render_module* render = m_render->get())
        render->set_simshader_rules_files(nullptr, nullptr);
    // The shader and traversal modules are started once and kept over later calls; a restart
    // renews the render module alone.
    if (!m_softshader && m_render->get())
        m_softshader = SYSTEM::Module_registration_entry::init_module("SOFT");
    if (!m_traverse && m_render->get())
        m_traverse.reset(new SYSTEM::Access_module<TRAVERSE::Traverse_module>);
    // As a host does: without it no assembly would ever expire. The pass runs on the data
    // module's system thread.
    ASSEMBLY::Assembly_module* assembly = ASSEMBLY::Assembly_module::get_module_instance();
    // With a selector of another type the step is skipped and the start goes on.
    if (assembly && m_data->get())
        if (auto* loop = dynamic_cast<MSG::Selector_impl*>((*m_data)->get_system_thread_selector()))
            assembly->set_selector(loop);
    return m_render->get();
}

DB::Tag Render_world::load(const Scene_setup& setup)
{
    ASSEMBLY::Assembly_module* assembly = ASSEMBLY::Assembly_module::get_module_instance();
    if (!assembly || !m_transaction)
        return DB::Tag();
    // The callback holds its own copy of setup, since it stays registered after load has returned.
    assembly->register_external_importer_cb([setup](qv::ICstate*, DB::Transaction* tx,
                                                    const char*, SCENE::Assembly_base* into,
                                                    const char*, const std::string&) {
        auto* camera = new CAMERA::Camera;
        camera->set_resolution_x(640);
        camera->set_resolution_y(480);
        // The window's bounds are inclusive: 0 to 639 is the full width, and window_xl = 320
        // leaves the 320 columns of the right half.
        camera->set_window_xl(setup.window_xl);
        camera->set_window_xh(639);
        camera->set_window_yl(0);
        camera->set_window_yh(479);
        // Members are stored from the leaf up, since a parent is built from its child's tag:
        // camera, instance, then root group.
        const DB::Tag camera_tag = into->store_member(tx, "camera", camera, 0);
        TRAVERSE::Matrix4d back = TRAVERSE::Matrix4d::identity();
        back(3, 2) = -10;
        auto* root = new GROUP::Group;
        root->attach(into->store_member(tx, "camera_instance",
                                        new INSTANCE::Instance(camera_tag, &back), 0));
        into->store_member(tx, "root", root, 0);
        auto* options = new OPTIONS::Options;
        options->set_renderer(setup.renderer);
        into->store_member(tx, "options", options, 0);
        // These are names, not tags, and must match the ones given to store_member above.
        ASSEMBLY::File_loading_result result;
        result.root = "root";
        result.camera_instance = "camera_instance";
        result.options = "options";
        return result;
    });
    DB::Tag reference;
    {
        ASSEMBLY::Assembly_database_lock lock;
        reference = assembly->assembly_create("host", m_transaction, DB::Tag(), "s",
                                              (m_file + ".scene").c_str(), 0.0, nullptr);
    }
    if (!reference.is_valid())
        return DB::Tag();
    const DB::Tag scene = TRAVERSE::traverse("host", reference, m_transaction);
    const ASSEMBLY::Access_assembly access(reference, m_transaction);
    m_camera_instance = access.is_valid() ? access.get_camera_inst() : DB::Tag();
    return scene;
}

DB::Tag Render_world::load_file(const std::string& name, const std::string& file,
                                const std::string& renderer)
{
    ASSEMBLY::Assembly_module* assembly = ASSEMBLY::Assembly_module::get_module_instance();
    if (!assembly || !m_transaction)
        return DB::Tag();
    if (!m_impexp) {
        // The keys are written before init_module, so they are in place when the module starts.
        if (CONFIG::Config_module* config = m_config->get()) {
            // The OBJ and COLLADA readers of this project, not a host's.
            for (const char* key : {"internal_obj_importer", "internal_dae_importer"})
                config->get_configuration()->overwrite_value(key, detail::any(std::string("on")));
            config->set_initialization_complete(true);
        }
        m_impexp = SYSTEM::Module_registration_entry::init_module("IMPEXP");
        if (!m_impexp || m_impexp->get_status() != SYSTEM::INITIALIZED) {
            if (LOG::mod_log)
                LOG::mod_log->error(SYSTEM::M_REND, LOG::ILogger::MAIN, 0,
                                    "the import/export module \"IMPEXP\" %s",
                                    m_impexp ? "did not start" : "is not in this program");
            return DB::Tag();
        }
    }
    // A file goes through the importers only while no host callback takes it.
    assembly->register_external_importer_cb(ASSEMBLY::External_importer_cb());
    DB::Tag reference;
    {
        ASSEMBLY::Assembly_database_lock lock;
        reference = assembly->assembly_create("host", m_transaction, DB::Tag(), name.c_str(),
                                              file.c_str(), 0.0, nullptr);
    }
    if (!reference.is_valid())
        return DB::Tag();
    const ASSEMBLY::Access_assembly access(reference, m_transaction);
    if (!access.is_valid())
        return DB::Tag();
    // The edit lives in this block, so it has ended before the traversal below reads the options.
    if (!renderer.empty()) {
        DB::Edit<OPTIONS::Options> options(access.get_options(), m_transaction);
        if (!options.get_ptr())
            return DB::Tag();
        options->set_renderer(renderer);
    }
    m_camera_instance = access.get_camera_inst();
    // Remembered for traverse_again. Loading another file under the same name replaces the entry.
    m_references[name] = reference;
    // The lock taken for the creation ended with its block, so the traversal takes it anew.
    ASSEMBLY::Assembly_database_lock lock;
    return TRAVERSE::traverse("host", reference, m_transaction);
}

DB::Tag Render_world::traverse_again(const std::string& name)
{
    // Only load_file fills this map, so the assembly "s" made by load is not found and gives an
    // empty tag.
    const auto found = m_references.find(name);
    if (found == m_references.end() || !m_transaction)
        return DB::Tag();
    ASSEMBLY::Assembly_database_lock lock;
    return TRAVERSE::traverse("host", found->second, m_transaction);
}

DB::Tag Render_world::camera_leaf(DB::Tag scene) const
{
    // Expects the tag that a load or traverse_again returned, not the assembly's reference.
    const DB::Access<TRAVERSE::Scene> traversed(scene, m_transaction);
    return traversed.get_ptr() ? traversed->m_camera : DB::Tag();
}

} // namespace TESTING
} // namespace RENDER
} // namespace QV
