// The traversed scene element ('_Scn'): the traversed options, the tag of the camera leaf, the
// paged leaf tables, the tag of the inheritance data, the boxes and the versions of a traversal.
// The traversal and update runs fill it; readers reach it through Access_scene. Its stream form
// crosses hosts and swap files, so its field order is fixed.
#ifndef SCENE_TRAVERSE_TRAVERSE_SCENE_ELEMENT_H
#define SCENE_TRAVERSE_TRAVERSE_SCENE_ELEMENT_H

#include "scene/traverse/traverse_func.h"
#include "scene/traverse/traverse_leaves.h"
#include "scene/traverse/traverse_options.h"
#include "scene/traverse/traverse_version.h"

#include "db/core/transaction.h"

#include <string>

namespace QV {
namespace TRAVERSE {

const unsigned int SCENE_CLASS_ID = 0x5F53636Eu; // '_Scn'

class Scene : public DB::Element<Scene, SCENE_CLASS_ID> {
public:
    Scene();

    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    void get_references(std::set<DB::Tag>* result) const override;
    std::string get_class_name() const override { return "Scene"; }
    // The camera leaf, then the options, at most max of them.
    unsigned int bundle(DB::Tag* tags, unsigned int max) const override;

    // Brings the scene stored under `scene` up to date from the database journal: true when
    // it is current (patched or unchanged), false when the caller must traverse anew. `name`
    // is the caller string handed on to the jobs an update makes.
    static bool update(const std::string& name, DB::Transaction* transaction, DB::Tag scene,
                       DB::Tag root_group, DB::Tag camera_instance, DB::Tag options);

    // A top-level scene found a camera; every sub-assembly scene is valid.
    bool m_valid = false;
    // The assembly whose scene this is, for messages.
    DB::Tag m_assembly;
    std::uint64_t m_timestamp = 0;
    // The options element traversed into m_options, and the version it was read at; the
    // version does not travel, so a received scene takes its options as changed.
    DB::Tag m_options_tag;
    DB::Tag_version m_options_version;

    Leaf_options m_options;
    // The camera leaf ('_SLC'); 0 when the traversal found no camera.
    DB::Tag m_camera;
    Object_vector m_objects;
    Light_vector m_lights;
    // Function leaves; slot 0 is the default record, since index 0 names no function.
    Function_set m_functions;
    Assembly_set m_assemblies;
    // The occupied slots of m_assemblies, ascending.
    std::vector<std::uint64_t> m_assembly_slots;
    Group_vector m_movable_groups;
    // The transaction of the last traversal or update, and the version from which the next
    // update reads the journal in it.
    std::uint32_t m_transaction_id = 0;
    std::uint32_t m_journal_version = 0;
    DB::Tag m_inheritance;
    SCENE::Bbox m_bbox;
    SCENE::Bbox m_bbox_m;
    bool m_top_level = true;

    Scene_topology_version m_topology;
    Scene_object_topology_version m_object_topology;
    Scene_assembly_transform_version m_assembly_transform;
    Scene_object_transform_version m_object_transform;
    Scene_static_object_transform_version m_static_object_transform;
    Scene_light_transform_version m_light_transform;
    Scene_light_shader_version m_light_shader;
    Scene_shader_version m_shader;
    Scene_object_disable_flag_version m_object_disable;
    Scene_object_visible_flag_version m_object_visible;
    Scene_object_shadow_flag_version m_object_shadow;

    // The select data ('_SeD'); 0 when the scene has no selects. Per select of it, the chosen
    // child, all ones for none.
    DB::Tag m_select_data;
    std::vector<std::uint32_t> m_select_choices;
};

// Registers the leaf pages, '_SLC', '_IhD', '_SeD' and '_Scn'.
void register_traversal_classes(SERIAL::Deserialization_manager* manager);

} // namespace TRAVERSE
} // namespace QV

#endif
