/*
 * Stores, writes and reads the database element that holds scene versions, baking job tags per
 * region and lighting map tags. The stream carries bare values in a fixed order: three version
 * pairs, two job maps, three map tags. Writer and reader must therefore change together. Each job
 * map handles its own part of the stream and of the references, and registration gives the manager
 * the factory for the element's class id.
 */
#include "hwrender/gpurender/hw_render_data.h"

#include "base/serial/serial.h"

namespace QV {
namespace HWLIB {

// Uses find rather than the index operator, which would add an empty entry for each unknown
// region.
DB::Tag Aov_tags::get(const Region_id& id) const
{
    const auto found = m_tags.find(id);
    return found == m_tags.end() ? DB::Tag() : found->second;
}

std::size_t Aov_tags::keep_only(const std::set<Region_id>& live)
{
    std::size_t dropped = 0;
    for (auto it = m_tags.begin(); it != m_tags.end();) {
        if (live.count(it->first)) {
            ++it;
        } else {
            // Erasing invalidates the iterator, so the loop goes on from the one returned.
            it = m_tags.erase(it);
            ++dropped;
        }
    }
    return dropped;
}

void Aov_tags::get_references(std::set<DB::Tag>* result) const
{
    // Entries may hold an invalid tag, which refers to nothing and is left out.
    for (const auto& entry : m_tags)
        if (entry.second.is_valid())
            result->insert(entry.second);
}

void Aov_tags::serialize(SERIAL::Serializer* serializer) const
{
    // The count goes first because the reader has no other mark for the end of the entries.
    serializer->write_size_t(m_tags.size());
    for (const auto& entry : m_tags) {
        serializer->write(SERIAL::u32(entry.first.object.m_assembly));
        serializer->write(SERIAL::u32(entry.first.object.m_index));
        serializer->write(SERIAL::u32(entry.first.region));
        serializer->write(entry.second);
    }
}

void Aov_tags::deserialize(SERIAL::Deserializer* deserializer)
{
    m_tags.clear();
    size_t count = 0;
    deserializer->read_size_t(&count);
    // The count comes from the stream: the loop ends at the first failed read, never by
    // reserving for it.
    for (size_t i = 0; i < count && deserializer->is_valid(); ++i) {
        // Read in the order written: assembly, index, region. The entry is stored only once its
        // tag has been read too, so a stream that breaks off midway adds no half-filled entry.
        SERIAL::u32 words[3] = {0, 0, 0};
        for (SERIAL::u32& w : words)
            deserializer->read(&w);
        DB::Tag tag;
        deserializer->read(&tag);
        if (deserializer->is_valid())
            m_tags[Region_id(TRAVERSE::Leaf_id(words[0], words[1]), words[2])] = tag;
    }
}

const SERIAL::Serializable* Render_data_hwrc::serialize(SERIAL::Serializer* serializer) const
{
    for (const Version_pair* v : {&m_topology, &m_assembly_transform, &m_object_transform}) {
        serializer->write(SERIAL::u32(v->host));
        serializer->write(SERIAL::u32(v->counter));
    }
    m_ao_jobs.serialize(serializer);
    m_fg_jobs.serialize(serializer);
    serializer->write(m_occlusion_map);
    serializer->write(m_fg_map);
    serializer->write(m_ibl_part_map);
    return this + 1;
}

SERIAL::Serializable* Render_data_hwrc::deserialize(SERIAL::Deserializer* deserializer)
{
    for (Version_pair* v : {&m_topology, &m_assembly_transform, &m_object_transform}) {
        deserializer->read(&v->host);
        deserializer->read(&v->counter);
    }
    m_ao_jobs.deserialize(deserializer);
    m_fg_jobs.deserialize(deserializer);
    deserializer->read(&m_occlusion_map);
    deserializer->read(&m_fg_map);
    deserializer->read(&m_ibl_part_map);
    // Reset explicitly, or an element that is read into again would keep its old tag.
    m_fg_particle_map = DB::Tag();
    return this + 1;
}

void Render_data_hwrc::get_references(std::set<DB::Tag>* result) const
{
    m_ao_jobs.get_references(result);
    m_fg_jobs.get_references(result);
    if (m_fg_particle_map.is_valid())
        result->insert(m_fg_particle_map);
}

// A null manager or an already registered class is skipped, so repeated calls do no harm.
void register_render_data_hwrc(SERIAL::Deserialization_manager* manager)
{
    if (manager && !manager->is_registered(RENDER_DATA_HWRC_CLASS_ID))
        manager->register_class(RENDER_DATA_HWRC_CLASS_ID, &Render_data_hwrc::factory);
}

} // namespace HWLIB
} // namespace QV
