/*
 * Registers the library's module and offers two independent helpers: one works out how many
 * subdivision steps remain for a mesh, the other builds an object-to-camera matrix. Neither keeps
 * state in the module, but the matrix helper moves the leaf accessor of the scene it is given.
 */
#include "geometry/gaplib/gaplib.h"

#include "geometry/gaplib/gaplib_gap_context.h"

namespace QV {
namespace GAPLIB {

namespace {
SYSTEM::Module_registration<Gaplib_module> s_registration(SYSTEM::M_GAPL, "GAPLIB", "GAPL");
}

SYSTEM::Module_registration_entry* Gaplib_module::get_instance()
{
    return SYSTEM::Module_registration_entry::init_module(s_registration.get_name());
}

unsigned Gaplib_module::get_face_split_level(unsigned count, unsigned level)
{
    if (level > 15)
        level = 15;
    // Four to the power of level; the cap at 15 keeps it at 2^30, within 32 bits.
    const unsigned faces_at_level = (1u << level) << level;
    if (faces_at_level <= count)
        return 0;
    unsigned bits = 0;
    for (unsigned c = count; c; c >>= 1)
        ++bits;
    // Half the bit count is the number of levels already covered. Six faces at level 3: 64 are
    // wanted, 6 has 3 bits, so 3 - 1 = 2 splits remain, giving 96.
    return level - bits / 2;
}

TRAVERSE::Matrix4d Gaplib_module::get_obj2cam_transform(const TRAVERSE::Access_scene& scene,
                                                        unsigned leaf,
                                                        const TRAVERSE::Matrix4d* world_to_camera)
{
    DB::Access<TRAVERSE::Scene_leaf_camera> camera_leaf;
    TRAVERSE::Matrix4d camera = TRAVERSE::Matrix4d::identity();
    if (world_to_camera) {
        camera = *world_to_camera;
    } else if (scene.get_scene().m_camera.is_valid()) {
        const TRAVERSE::Scene_leaf_camera* found = camera_leaf.set(
            DB::Typed_tag<TRAVERSE::Scene_leaf_camera>(scene.get_scene().m_camera),
            scene.get_transaction());
        if (found && !camera_leaf.is_empty_stand_in())
            camera = found->m_camera.m_world2obj;
    }
    const TRAVERSE::Access_leaf_object& object = scene.get_leaf_object(
        TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, leaf));
    // A leaf the scene does not hold is placed at the origin rather than read past the end.
    const TRAVERSE::Matrix4d object_to_world =
        object.get_record() ? object.get_obj2world() : TRAVERSE::Matrix4d::identity();
    // Points are row vectors here, so the matrix applied first stands on the left.
    return TRAVERSE::multiply(object_to_world, camera);
}

} // namespace GAPLIB
} // namespace QV
