/*
 * Looks up, streams and reports the tags attached to a scene, and resets pick records. Public and
 * private entries live in one map, so lookup, references and streaming treat them alike. The
 * stream is the scene tag, an entry count and then key and tag pairs, and reading follows that
 * same order.
 */
#include "scene/render/data/render_scene_data.h"

#include "base/serial/serial.h"

namespace QV {
namespace RENDER {

DB::Tag Render_scene_data::get_data(const std::string& name) const
{
    const auto it = m_data.find(name);
    return it == m_data.end() ? DB::Tag() : it->second;
}

void Render_scene_data::get_references(std::set<DB::Tag>* result) const
{
    for (const auto& entry : m_data)
        result->insert(entry.second);
}

const SERIAL::Serializable* Render_scene_data::serialize(SERIAL::Serializer* serializer) const
{
    serializer->write(m_scene);
    serializer->write_size_t(m_data.size());
    // The map iterates in key order, so equal contents give equal bytes whatever order they were
    // attached in.
    for (const auto& entry : m_data) {
        serializer->write(entry.first.c_str());
        serializer->write(entry.second);
    }
    return this + 1;
}

SERIAL::Serializable* Render_scene_data::deserialize(SERIAL::Deserializer* deserializer)
{
    m_data.clear();
    deserializer->read(&m_scene);
    size_t count = 0;
    deserializer->read_size_t(&count);
    // The count comes from the stream: the loop ends at the first failed read, never by
    // reserving for it.
    for (size_t i = 0; i < count && deserializer->is_valid(); ++i) {
        // The key is copied into the map and then released on every pass, failed ones included. An
        // entry is stored after both key and tag have been read, so a stream cut inside the tag
        // adds nothing.
        char* key = nullptr;
        deserializer->read(&key);
        DB::Tag tag;
        deserializer->read(&tag);
        if (deserializer->is_valid())
            m_data[key ? std::string(key) : std::string()] = tag;
        deserializer->release(key);
    }
    return this + 1;
}

void register_render_scene_data(SERIAL::Deserialization_manager* manager)
{
    // Makes a repeated call do nothing.
    if (!manager->is_registered(RENDER_SCENE_DATA_CLASS_ID))
        manager->register_class(RENDER_SCENE_DATA_CLASS_ID, &Render_scene_data::factory);
}

void Pick_result::reset()
{
    m_hit = nullptr;
    m_id = 0;
    m_value = 0.0;
    m_position[0] = m_position[1] = m_position[2] = 0.0;
    m_name.clear();
    m_path.clear();
    m_flags = 0;
}

} // namespace RENDER
} // namespace QV
