// The database elements through which jobs reach a traversed scene: the scene record itself
// ('_Scn') and its camera leaf ('_SLC').
//
// The scene element holds the traversal's record by reference, so it is read only on the host
// that traversed; the camera leaf is a plain value element.
#ifndef SCENE_TRAVERSE_TRAVERSE_ELEMENTS_H
#define SCENE_TRAVERSE_TRAVERSE_ELEMENTS_H

#include "db/core/element.h"
#include "scene/element/scene.h"
#include "scene/traverse/traverse_scene.h"

#include <memory>

namespace QV {
namespace TRAVERSE {

class Traversed_scene_element
    : public DB::Element<Traversed_scene_element, SCENE::make_class_id('_', 'S', 'c', 'n')> {
public:
    Traversed_scene_element() : m_scene(std::make_shared<Traversed_scene>()) {}
    explicit Traversed_scene_element(std::shared_ptr<const Traversed_scene> scene)
        : m_scene(std::move(scene))
    {
    }
    // Only the camera leaf travels; the leaves stay with the host that traversed.
    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;

    std::shared_ptr<const Traversed_scene> m_scene;
};

class Scene_leaf_camera
    : public DB::Element<Scene_leaf_camera, SCENE::make_class_id('_', 'S', 'L', 'C')> {
public:
    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;

    DB::Tag m_camera;
    SCENE::Matrix4x4d m_world_to_camera = identity_matrix();
};

} // namespace TRAVERSE
} // namespace QV

#endif
