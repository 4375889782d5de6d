#include "scene/traverse/traverse_scene_element.h"
#include "scene/traverse/traverse_jobs.h"
#include "scene/traverse/traverse_select.h"

#include "scene/traverse/traverse_inheritance.h"

namespace QV {
namespace TRAVERSE {

Scene::Scene() : m_bbox(SCENE::Bbox::empty()), m_bbox_m(SCENE::Bbox::empty()) {}

namespace {

template <class V>
void for_each_version(V& scene, void (*f)(Scene_version&, void*), void* context)
{
    Scene_version* versions[] = {&scene.m_topology,         &scene.m_object_topology,
                                 &scene.m_assembly_transform, &scene.m_object_transform,
                                 &scene.m_static_object_transform, &scene.m_light_transform,
                                 &scene.m_light_shader,     &scene.m_shader,
                                 &scene.m_object_disable,   &scene.m_object_visible,
                                 &scene.m_object_shadow};
    for (Scene_version* v : versions)
        f(*v, context);
}

} // namespace

const SERIAL::Serializable* Scene::serialize(SERIAL::Serializer* serializer) const
{
    m_options.serialize_leaf(serializer);
    serializer->write(m_camera);
    m_objects.serialize(serializer);
    m_lights.serialize(serializer);
    m_assemblies.serialize(serializer);
    m_movable_groups.serialize(serializer);
    serializer->write(m_inheritance);
    serializer->write(m_bbox.min);
    serializer->write(m_bbox.max);
    serializer->write(m_bbox_m.min);
    serializer->write(m_bbox_m.max);
    serializer->write(m_top_level);
    for_each_version(const_cast<Scene&>(*this),
                     [](Scene_version& v, void* s) {
                         v.serialize(static_cast<SERIAL::Serializer*>(s));
                     },
                     serializer);
    serializer->write(m_select_data);
    serializer->write(SERIAL::u64(m_select_choices.size()));
    for (std::uint32_t choice : m_select_choices)
        serializer->write(SERIAL::u32(choice));
    return this + 1;
}

SERIAL::Serializable* Scene::deserialize(SERIAL::Deserializer* deserializer)
{
    m_options.deserialize_leaf(deserializer);
    deserializer->read(&m_camera);
    m_objects.deserialize(deserializer);
    m_lights.deserialize(deserializer);
    m_assemblies.deserialize(deserializer);
    m_movable_groups.deserialize(deserializer);
    deserializer->read(&m_inheritance);
    deserializer->read(&m_bbox.min);
    deserializer->read(&m_bbox.max);
    deserializer->read(&m_bbox_m.min);
    deserializer->read(&m_bbox_m.max);
    deserializer->read(&m_top_level);
    for_each_version(*this,
                     [](Scene_version& v, void* d) {
                         v.deserialize(static_cast<SERIAL::Deserializer*>(d));
                     },
                     deserializer);
    deserializer->read(&m_select_data);
    SERIAL::u64 choices = 0;
    deserializer->read(&choices);
    m_select_choices.clear();
    if (!deserializer->check_count(choices, 4, "select choices"))
        return this + 1;
    m_select_choices.resize(choices);
    for (std::uint32_t& choice : m_select_choices) {
        SERIAL::u32 value = 0;
        deserializer->read(&value);
        choice = value;
    }
    return this + 1;
}

void Scene::get_references(std::set<DB::Tag>* result) const
{
    m_objects.get_references(result);
    m_lights.get_references(result);
    m_assemblies.get_references(result);
    m_movable_groups.get_references(result);
    if (m_inheritance.is_valid())
        result->insert(m_inheritance);
    if (m_camera.is_valid())
        result->insert(m_camera);
    if (m_select_data.is_valid())
        result->insert(m_select_data);
}

void register_traversal_classes(SERIAL::Deserialization_manager* manager)
{
    register_leaf_classes(manager);
    register_select_data_class(manager);
    register_traversal_jobs(manager);
    if (!manager->is_registered(INHERITANCE_DATA_CLASS_ID))
        manager->register_class(INHERITANCE_DATA_CLASS_ID, &Inheritance_data::factory);
    if (!manager->is_registered(SCENE_CLASS_ID))
        manager->register_class(SCENE_CLASS_ID, &Scene::factory);
}

} // namespace TRAVERSE
} // namespace QV
