/*
 * Starts a data module with an assembly module for a test and writes a one-line file that stands
 * for its scene. The importer callback does not read that file: it lets the test's function fill a
 * root group, then stores camera, camera instance, root and options through the assembly and
 * returns their names. Loading creates the assembly, which runs the callback, and then traverses
 * it in the transaction that stays open until destruction.
 */
#include "scene/assembly/testing/loaded_world.h"

#include "db/core/database.h"
#include "db/core/scope.h"
#include "scene/assembly/assembly_traverse.h"
#include "scene/element/camera.h"
#include "scene/element/instance.h"
#include "scene/element/options.h"
#include "scene/element/testing/sample_elements.h"
#include "scene/traverse/traverse_scene_element.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace QV {
namespace ASSEMBLY {
namespace TESTING {

Loaded_world::Loaded_world(const std::string& stem, Members members, double camera_distance)
    : log(0xFFF), data(new DATA::Data_module_impl)
{
    started = data->start(nullptr);
    SCENE::TESTING::register_all(manager());
    TRAVERSE::register_traversal_classes(manager());
    module.reset(new Assembly_module);
    started = started && module->init();
    // A failed start leaves the transaction null and the file name empty; the destructor checks
    // both.
    if (!started)
        return;
    transaction = data->get_database()->get_global_scope()->start_transaction();
    const char* dir = std::getenv("TMPDIR");
    // Process id and object address keep the files of parallel processes and of several worlds
    // apart.
    file = std::string(dir && *dir ? dir : "/tmp") + "/" + stem + "_" + std::to_string(::getpid()) +
           "_" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".scene";
    std::ofstream(file) << "scene\n";
    module->register_external_importer_cb(
        [members, camera_distance](qv::ICstate*, DB::Transaction* tx, const char*,
                                   SCENE::Assembly_base* assembly, const char*, const std::string&) {
            auto* root = new GROUP::Group;
            members(tx, assembly, root);
            const DB::Tag camera = assembly->store_member(tx, "camera", new CAMERA::Camera, 0);
            TRAVERSE::Matrix4d back = TRAVERSE::Matrix4d::identity();
            back(3, 2) = camera_distance;
            root->attach(assembly->store_member(tx, "camera_instance",
                                                new INSTANCE::Instance(camera, &back), 0));
            // The root is stored last because it has to hold the tags of its members by then.
            assembly->store_member(tx, "root", root, 0);
            assembly->store_member(tx, "options", new OPTIONS::Options, 0);
            File_loading_result result;
            result.root = "root";
            result.camera_instance = "camera_instance";
            result.options = "options";
            return result;
        });
}

Loaded_world::~Loaded_world()
{
    // The transaction ends while the module and the database still run.
    if (transaction) {
        transaction->commit();
        transaction->unpin();
    }
    module.reset();
    data->stop();
    if (!file.empty())
        std::remove(file.c_str());
}

DB::Tag Loaded_world::load_and_traverse(const char* name)
{
    Assembly_database_lock lock;
    const DB::Tag assembly =
        module->assembly_create("host", transaction, DB::Tag(), name, file.c_str(), 0.0, nullptr);
    return assembly.is_valid() ? TRAVERSE::traverse("host", assembly, transaction) : DB::Tag();
}

} // namespace TESTING
} // namespace ASSEMBLY
} // namespace QV
