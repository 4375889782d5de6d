/*
 * Writes and reads traversed-scene elements, each reader taking the fields in the order its writer
 * put them. A received scene element gets a new record in which nothing but the camera leaf is
 * filled in.
 */
#include "scene/traverse/traverse_elements.h"

namespace QV {
namespace TRAVERSE {

const SERIAL::Serializable* Traversed_scene_element::serialize(SERIAL::Serializer* serializer) const
{
    // A missing record goes as a default tag, so the stream keeps its shape.
    serializer->write(m_scene ? m_scene->m_camera_leaf : DB::Tag());
    return this + 1;
}

SERIAL::Serializable* Traversed_scene_element::deserialize(SERIAL::Deserializer* deserializer)
{
    auto scene = std::make_shared<Traversed_scene>();
    deserializer->read(&scene->m_camera_leaf);
    m_scene = scene;
    return this + 1;
}

const SERIAL::Serializable* Scene_leaf_camera::serialize(SERIAL::Serializer* serializer) const
{
    serializer->write(m_camera);
    serializer->write(m_world_to_camera);
    return this + 1;
}

SERIAL::Serializable* Scene_leaf_camera::deserialize(SERIAL::Deserializer* deserializer)
{
    deserializer->read(&m_camera);
    deserializer->read(&m_world_to_camera);
    return this + 1;
}

} // namespace TRAVERSE
} // namespace QV
