/*
 * Writes a traversed scene to a stream and reads it back, and names the elements it refers to.
 * serialize and deserialize mirror each other field by field, with the versions passed through one
 * shared list, so a change in one needs the same change in the other. The counts read here are
 * checked before memory is taken for them, and a refused count ends the read early. The class
 * registration at the end lets a receiving host build the elements from their class ids.
 */
#include "scene/traverse/traverse_scene_element.h"
#include "scene/traverse/traverse_jobs.h"
#include "scene/traverse/traverse_select.h"

#include "scene/traverse/traverse_inheritance.h"

#include "base/log/log.h"

#include <cstring>

namespace QV {
namespace TRAVERSE {

// Both boxes start out empty, so the first box inserted sets the bounds instead of being merged
// with the origin.
Scene::Scene() : m_bbox(SCENE::Bbox::empty()), m_bbox_m(SCENE::Bbox::empty()) {}

namespace {

template <class V>
void for_each_version(V& scene, void (*f)(Scene_version&, void*), void* context)
{
    // The order of this list is the order in the stream. Both directions run through it, so a
    // version added or moved here shifts the fields after it for both alike.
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

namespace {

// 256 for a little-endian host, plus its pointer size in bytes.
std::int32_t architecture_word()
{
    const std::uint16_t probe = 1;
    unsigned char first = 0;
    std::memcpy(&first, &probe, 1);
    return (first == 1 ? 256 : 0) + std::int32_t(sizeof(void*));
}

} // namespace

const SERIAL::Serializable* Scene::serialize(SERIAL::Serializer* serializer) const
{
    serializer->write(SERIAL::u64(m_timestamp));
    // The visitor takes a mutable version because reading shares it, which is why a const scene is
    // cast here; writing goes through the same callback type.
    for_each_version(const_cast<Scene&>(*this),
                     [](Scene_version& v, void* s) {
                         v.serialize(static_cast<SERIAL::Serializer*>(s));
                     },
                     serializer);
    serializer->write(m_bbox.min);
    serializer->write(m_bbox.max);
    serializer->write(m_bbox_m.min);
    serializer->write(m_bbox_m.max);
    serializer->write(m_valid);
    serializer->write(m_top_level);
    serializer->write(m_assembly);
    serializer->write(m_options_tag);
    serializer->write(m_camera);
    m_options.OPTIONS::Options::serialize(serializer);
    serializer->write(SERIAL::i32(architecture_word()));
    m_objects.serialize(serializer);
    m_lights.serialize(serializer);
    m_functions.serialize(serializer);
    m_assemblies.serialize(serializer);
    // The slot count goes out as 32 bits and the select choice count below as 64; the reader uses
    // the same widths.
    serializer->write(SERIAL::u32(m_assembly_slots.size()));
    for (std::uint64_t slot : m_assembly_slots)
        serializer->write(SERIAL::u64(slot));
    m_movable_groups.serialize(serializer);
    serializer->write(SERIAL::u32(m_transaction_id));
    serializer->write(SERIAL::u32(m_journal_version));
    serializer->write(m_inheritance);
    serializer->write(m_select_data);
    serializer->write(SERIAL::u64(m_select_choices.size()));
    for (std::uint32_t choice : m_select_choices)
        serializer->write(SERIAL::u32(choice));
    m_options.serialize_leaf(serializer);
    return this + 1;
}

namespace {

// A 64-bit little-endian host sends 256 + 8 = 264: the low byte gives 8 bytes, or 64 bits, and bit
// 256 the byte order. A mismatch is logged and reading goes on.
void report_foreign_architecture(std::int32_t theirs)
{
    const std::int32_t ours = architecture_word();
    if (theirs == ours || !LOG::mod_log)
        return;
    LOG::mod_log->error(SYSTEM::M_TRAV, LOG::ILogger::NET, 4,
                        "receiving scene from incompatible host: this is %d-bit %s-endian, other "
                        "is %d-bit %s-endian",
                        int(sizeof(void*) * 8), (ours & 256) ? "little" : "big",
                        int((theirs & 0xFF) * 8), (theirs & 256) ? "little" : "big");
}

} // namespace

SERIAL::Serializable* Scene::deserialize(SERIAL::Deserializer* deserializer)
{
    SERIAL::u64 timestamp = 0;
    deserializer->read(&timestamp);
    m_timestamp = timestamp;
    for_each_version(*this,
                     [](Scene_version& v, void* d) {
                         v.deserialize(static_cast<SERIAL::Deserializer*>(d));
                     },
                     deserializer);
    deserializer->read(&m_bbox.min);
    deserializer->read(&m_bbox.max);
    deserializer->read(&m_bbox_m.min);
    deserializer->read(&m_bbox_m.max);
    deserializer->read(&m_valid);
    deserializer->read(&m_top_level);
    deserializer->read(&m_assembly);
    deserializer->read(&m_options_tag);
    deserializer->read(&m_camera);
    m_options.OPTIONS::Options::deserialize(deserializer);
    SERIAL::i32 architecture = 0;
    deserializer->read(&architecture);
    // After a failed read the word says nothing about the sender, so no message is drawn from it.
    if (deserializer->is_valid())
        report_foreign_architecture(architecture);
    m_objects.deserialize(deserializer);
    m_lights.deserialize(deserializer);
    m_functions.deserialize(deserializer);
    m_assemblies.deserialize(deserializer);
    SERIAL::u32 slots = 0;
    deserializer->read(&slots);
    m_assembly_slots.clear();
    // Each slot takes 8 bytes in the stream. Checking before the resize keeps a damaged count from
    // claiming memory; the fields after it then keep their earlier values.
    if (!deserializer->check_count(slots, 8, "assembly slots"))
        return this + 1;
    m_assembly_slots.resize(slots);
    for (std::uint64_t& slot : m_assembly_slots) {
        SERIAL::u64 value = 0;
        deserializer->read(&value);
        slot = value;
    }
    m_movable_groups.deserialize(deserializer);
    SERIAL::u32 transaction_id = 0, journal_version = 0;
    deserializer->read(&transaction_id);
    deserializer->read(&journal_version);
    m_transaction_id = transaction_id;
    m_journal_version = journal_version;
    deserializer->read(&m_inheritance);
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
    m_options.deserialize_leaf(deserializer);
    return this + 1;
}

unsigned int Scene::bundle(DB::Tag* tags, unsigned int max) const
{
    std::uint32_t n = 0;
    // With room for one tag the camera wins; a scene without a camera gives that place to the
    // options.
    if (n < max && m_camera.is_valid())
        tags[n++] = m_camera;
    if (n < max && m_options_tag.is_valid())
        tags[n++] = m_options_tag;
    return n;
}

void Scene::get_references(std::set<DB::Tag>* result) const
{
    // A scene never traversed refers to nothing.
    if (m_topology.m_host == Scene_version::NONE && m_topology.m_counter == Scene_version::NONE)
        return;
    m_objects.get_references(result);
    m_lights.get_references(result);
    m_functions.get_references(result);
    m_assemblies.get_references(result);
    m_movable_groups.get_references(result);
    // A tag of 0 stands for an absent element and is left out of the set, here and for the camera
    // and the select data.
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
    PAGER::register_page_class<Function_set>(manager);
    register_select_data_class(manager);
    register_traversal_jobs(manager);
    // The check lets this run again on a manager that already knows the class.
    if (!manager->is_registered(INHERITANCE_DATA_CLASS_ID))
        manager->register_class(INHERITANCE_DATA_CLASS_ID, &Inheritance_data::factory);
    if (!manager->is_registered(SCENE_CLASS_ID))
        manager->register_class(SCENE_CLASS_ID, &Scene::factory);
}

} // namespace TRAVERSE
} // namespace QV
