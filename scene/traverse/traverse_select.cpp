/*
 * Writes and reads the select records of a traversed scene. Each record goes out as its box, tag,
 * node and flag, then three bit lists and the start table of its children, and comes back in that
 * order. Each count is checked against the stream before anything is sized by it. A failure inside
 * a record ends the loop, and the records are then dropped together, so a reader sees the complete
 * list or none.
 */
#include "scene/traverse/traverse_select.h"

#include "base/serial/serial.h"
#include "scene/element/bbox_io.h"

namespace QV {
namespace TRAVERSE {

namespace {

void write_bits(SERIAL::Serializer* serializer, const std::vector<bool>& bits)
{
    serializer->write(SERIAL::u32(bits.size()));
    // One value per bit, not packed: read_bits checks its count against 1 byte each.
    for (bool bit : bits)
        serializer->write(bit);
}

bool read_bits(SERIAL::Deserializer* deserializer, std::vector<bool>* bits)
{
    SERIAL::u32 count = 0;
    deserializer->read(&count);
    bits->clear();
    if (!deserializer->check_count(count, 1, "select bits"))
        return false;
    bits->resize(count);
    for (SERIAL::u32 i = 0; i < count && deserializer->is_valid(); ++i) {
        // A vector<bool> has no addressable elements, so each value is read into a plain bool
        // first.
        bool bit = false;
        deserializer->read(&bit);
        (*bits)[i] = bit;
    }
    return deserializer->is_valid();
}

} // namespace

const SERIAL::Serializable* Select_data::serialize(SERIAL::Serializer* serializer) const
{
    serializer->write(SERIAL::u32(m_infos.size()));
    for (const Select_info& info : m_infos) {
        serializer->write(info.bbox.min);
        serializer->write(info.bbox.max);
        serializer->write(info.select);
        serializer->write(SERIAL::u32(info.node));
        serializer->write(info.disabled);
        write_bits(serializer, info.object_bits);
        write_bits(serializer, info.assembly_bits);
        write_bits(serializer, info.light_bits);
        serializer->write(SERIAL::u32(info.child_starts.size()));
        for (const First_index& start : info.child_starts) {
            serializer->write(SERIAL::u32(start.objects));
            serializer->write(SERIAL::u32(start.assemblies));
            serializer->write(SERIAL::u32(start.lights));
        }
    }
    return this + 1;
}

SERIAL::Serializable* Select_data::deserialize(SERIAL::Deserializer* deserializer)
{
    m_infos.clear();
    SERIAL::u32 count = 0;
    deserializer->read(&count);
    // A record takes at least 46 bytes: the box, tag, node, flag and four counts.
    if (!deserializer->check_count(count, 46, "select records"))
        return this + 1;
    m_infos.resize(count);
    for (Select_info& info : m_infos) {
        deserializer->read(&info.bbox.min);
        deserializer->read(&info.bbox.max);
        deserializer->read(&info.select);
        SERIAL::u32 node = 0;
        deserializer->read(&node);
        info.node = node;
        deserializer->read(&info.disabled);
        // The three lists must be read in the order written; the first that fails stops the others
        // from being tried.
        if (!read_bits(deserializer, &info.object_bits) ||
            !read_bits(deserializer, &info.assembly_bits) ||
            !read_bits(deserializer, &info.light_bits))
            break;
        SERIAL::u32 starts = 0;
        deserializer->read(&starts);
        // A child start is three 32-bit numbers, 12 bytes; a select of 4 children has 5 starts and
        // needs 60.
        if (!deserializer->check_count(starts, 12, "select children"))
            break;
        info.child_starts.resize(starts);
        for (First_index& start : info.child_starts) {
            SERIAL::u32 value = 0;
            deserializer->read(&value);
            start.objects = value;
            deserializer->read(&value);
            start.assemblies = value;
            deserializer->read(&value);
            start.lights = value;
        }
        if (!deserializer->is_valid())
            break;
    }
    // Half-read records would give leaf ranges that fit no table, so none are kept.
    if (!deserializer->is_valid())
        m_infos.clear();
    return this + 1;
}

void register_select_data_class(SERIAL::Deserialization_manager* manager)
{
    if (!manager->is_registered(SELECT_DATA_CLASS_ID))
        manager->register_class(SELECT_DATA_CLASS_ID, &Select_data::factory);
}

} // namespace TRAVERSE
} // namespace QV
