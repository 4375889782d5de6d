/*
 * Produces the traversed scene of an assembly and stores it under the scene tag the assembly
 * already holds. traverse first tries to bring an existing scene up to date; when that is not
 * possible it adds default options or a default camera where they are lacking, reads the assembly
 * again and builds the scene anew. The check and the repair share one camera test, so they agree
 * on what counts as lacking. Separately, update_leaf_inh_assembly resets a leaf's inherited state
 * to what the assembly's options give.
 */
#include "scene/assembly/assembly_traverse.h"

#include "base/log/log.h"
#include "db/core/access.h"
#include "scene/assembly/assembly_access.h"
#include "scene/assembly/assembly_module.h"
#include "scene/element/camera.h"
#include "scene/element/group.h"
#include "scene/element/instance.h"
#include "scene/element/options.h"
#include "scene/traverse/traverse_module.h"

namespace QV {
namespace TRAVERSE {

namespace {

const unsigned int ID_CAMERA = SCENE::make_class_id('_', 'C', 'a', 'm');
const unsigned int ID_GROUP = SCENE::make_class_id('_', 'G', 'r', 'p');
// Lies within the ids 0 to 25 that update_leaf_inh_assembly detaches before it inherits from the
// options.
const unsigned int ATTR_FACE_FRONT = 21;

// False only when the tag leads to a readable instance whose item has the camera class; an
// instance of a group, for example, still gives true.
bool needs_camera(DB::Transaction* transaction, DB::Tag camera_instance)
{
    if (!camera_instance.is_valid())
        return true;
    DB::Access<INSTANCE::Instance> instance(camera_instance, transaction);
    if (!instance.get_ptr() || instance.is_empty_stand_in() || !instance->get_item().is_valid())
        return true;
    return transaction->get_class_id(instance->get_item()) != ID_CAMERA;
}

} // namespace

namespace DETAIL {

bool camera_needs_correction(DB::Transaction* transaction,
                             const ASSEMBLY::Access_assembly& assembly)
{
    return needs_camera(transaction, assembly.get_camera_inst());
}

// Edits the assembly in place; the options and the camera are repaired independently, so either
// may be added alone.
void correct_root_scene(DB::Transaction* transaction, DB::Tag tag)
{
    ASSEMBLY::Edit_assembly assembly(tag, transaction);
    if (!assembly.is_valid())
        return;
    // Names the system makes are kept as written.
    const std::string name = assembly.get_name() ? assembly.get_name() : "";
    // For an assembly "a" the new options are named "a::defaultOptions"; with no name the prefix
    // is empty, giving "::defaultOptions".
    if (!assembly.get_options().is_valid()) {
        const std::string options_name = name + "::defaultOptions";
        if (LOG::mod_log)
            LOG::mod_log->warning(SYSTEM::M_TRAV, LOG::ILogger::DB, 37,
                                  "assembly \"%s\" doesn't provide options - default \"%s\" are "
                                  "added.",
                                  name.c_str(), options_name.c_str());
        auto* options = new OPTIONS::Options;
        options->get_attributes().set_bool_attrib(ATTR_FACE_FRONT, true, true);
        assembly.set_options(
            assembly.store_member(transaction, options_name.c_str(), options, 0));
    }
    if (needs_camera(transaction, assembly.get_camera_inst())) {
        const std::string instance_name = name + "::defaultCameraInstance";
        if (LOG::mod_log)
            LOG::mod_log->warning(SYSTEM::M_TRAV, LOG::ILogger::DB, 38,
                                  "assembly \"%s\" doesn't provide a correct camera instance - "
                                  "a default  \"%s\" is added.",
                                  name.c_str(), instance_name.c_str());
        // The camera is stored first because the instance is built from its tag.
        const DB::Tag camera = assembly.store_member(
            transaction, (name + "::defaultCamera").c_str(), new CAMERA::Camera, 0);
        const DB::Tag instance = assembly.store_member(
            transaction, instance_name.c_str(), new INSTANCE::Instance(camera), 0);
        assembly.set_camera_inst(instance);
        const DB::Tag root = assembly.get_root();
        // With no root, or a root that is not a group, the instance is still recorded in the
        // assembly but attached to nothing.
        if (root.is_valid() && transaction->get_class_id(root) == ID_GROUP) {
            DB::Edit<GROUP::Group> group(root, transaction, DB::JOURNAL_ALL);
            if (group.get_ptr())
                group->attach(instance);
        }
    }
}

} // namespace DETAIL

void update_leaf_inh_assembly(Leaf_inh* inh, DB::Transaction* transaction,
                              const std::string& assembly_name)
{
    const Matrix4d identity = Matrix4d::identity();
    inh->set_world2obj(identity);
    inh->m_obj2world = identity;
    inh->m_transform_motion = identity;
    inh->m_mirrored = false;
    // Both ends are included, so 26 ids are cleared; higher ids keep their values.
    for (std::uint32_t id = 0; id <= 25; ++id)
        inh->m_attributes.detach(id);
    ASSEMBLY::Access_assembly assembly(assembly_name, transaction);
    // The resets above still stand when the assembly or its options are lacking.
    if (!assembly.is_valid() || !assembly.get_options().is_valid())
        return;
    DB::Access<OPTIONS::Options> options(assembly.get_options(), transaction);
    if (options.get_ptr() && !options.is_empty_stand_in())
        inh->m_attributes.inherit(&options->get_attributes(), false);
}

// Returns the scene tag, or an invalid tag when the assembly cannot be accessed.
DB::Tag traverse(const std::string& name, DB::Tag tag, DB::Transaction* transaction)
{
    DB::Tag scene_tag;
    {
        ASSEMBLY::Access_assembly assembly(tag, transaction);
        if (!assembly.is_valid())
            return DB::Tag();
        scene_tag = assembly.get_scene();
        bool traversed = false;
        {
            // A readable scene counts as untraversed only while host and counter are both NONE.
            // The inner block ends this access before Scene::update is given the same tag.
            DB::Access<Scene> scene(scene_tag, transaction);
            traversed = scene.get_ptr() && !scene.is_empty_stand_in() &&
                        !(scene->m_topology.m_host == Scene_version::NONE &&
                          scene->m_topology.m_counter == Scene_version::NONE);
        }
        const Traverse_module* module = Traverse_module::get_module_instance();
        const bool rebuild = module && module->get_force_scene_rebuild();
        // A first traversal expects the caller to hold the assembly lock; a scene traversed before
        // skips this check. When the update returns false, or a rebuild is forced, control falls
        // through to the full traversal.
        if (!traversed)
            ASSEMBLY::Assembly_database_lock::check_is_locked();
        else if (!rebuild && Scene::update(name, transaction, scene_tag, assembly.get_root(),
                               assembly.get_camera_inst(), assembly.get_options()))
            return scene_tag;
        // Spares an assembly that already has options and a usable camera from being opened for
        // editing.
        const bool correct = !assembly.get_options().is_valid() ||
                             DETAIL::camera_needs_correction(transaction, assembly);
        if (correct)
            DETAIL::correct_root_scene(transaction, tag);
    }
    // Re-read: the corrections changed the options and the camera instance.
    ASSEMBLY::Access_assembly assembly(tag, transaction);
    if (!assembly.is_valid())
        return DB::Tag();
    Scene* scene = create_empty_scene();
    do_traverse(scene, name, transaction, tag, scene_tag, true, assembly.get_root(),
                assembly.get_camera_inst(), assembly.get_options());
    // Reusing the tag lets elements that refer to the scene keep their references.
    transaction->store(scene_tag, scene, nullptr, DB::Tag(), 255, DB::JOURNAL_ALL, 255);
    return scene_tag;
}

} // namespace TRAVERSE
} // namespace QV
