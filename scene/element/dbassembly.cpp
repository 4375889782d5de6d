/*
 * Streams, logs and sizes a reference to a scene file with two boxes, and streams and logs a mesh
 * element that carries one box and supplies no mesh. Each serialize writes the base class first
 * and then its own fields, and the matching deserialize reads them back in that order. Both return
 * the address just past the object.
 */
#include "scene/element/dbassembly.h"

#include "base/serial/serial.h"
#include "scene/element/bbox_io.h"

namespace QV {
namespace DBASSEMBLY {

using SCENE::read_box;
using SCENE::write_box;

// The flag keeps a null file apart from an empty name: after set_file("") get_file returns "",
// after set_file(nullptr) it returns null.
void Assembly::set_file(const char* file)
{
    m_has_file = file != nullptr;
    m_file = file ? file : "";
}

const SERIAL::Serializable* Assembly::serialize(SERIAL::Serializer* serializer) const
{
    Scene_element_base::serialize(serializer);
    // Passing get_file() instead of m_file hands an unset file over as null, not as an empty
    // string.
    serializer->write(get_file());
    write_box(serializer, m_bbox);
    write_box(serializer, m_bbox_m);
    return this + 1;
}

SERIAL::Serializable* Assembly::deserialize(SERIAL::Deserializer* deserializer)
{
    Scene_element_base::deserialize(deserializer);
    char* file = nullptr;
    deserializer->read(&file);
    // set_file copies the characters into m_file, so the buffer can be released right after it,
    // but not before.
    set_file(file);
    deserializer->release(file);
    read_box(deserializer, &m_bbox);
    read_box(deserializer, &m_bbox_m);
    // Without this reset, an object that is read into again would keep the context it had before.
    m_context = DB::Tag();
    return this + 1;
}

void Assembly::dump() const
{
    LOG::ILogger* log = SCENE::logger();
    if (!log)
        return;
    log->info(SYSTEM::M_SCEN, LOG::ILogger::DB, "   Assembly: file \"%s\"",
              m_has_file ? m_file.c_str() : "<undef>");
    log->info(SYSTEM::M_SCEN, LOG::ILogger::DB, "             bbox %g %g %g - %g %g %g",
              m_bbox.min[0], m_bbox.min[1], m_bbox.min[2], m_bbox.max[0], m_bbox.max[1],
              m_bbox.max[2]);
    log->info(SYSTEM::M_SCEN, LOG::ILogger::DB, "             motion bbox %g %g %g - %g %g %g",
              m_bbox_m.min[0], m_bbox_m.min[1], m_bbox_m.min[2], m_bbox_m.max[0],
              m_bbox_m.max[1], m_bbox_m.max[2]);
}

size_t Assembly::get_size() const
{
    // sizeof already covers the string object; only the length of the name is added.
    return sizeof(*this) + (m_has_file ? m_file.size() : 0);
}

DB::Journal_type Assembly::get_journal_flags() const
{
    return SCENE::JOURNAL_CHANGE_SHADER_ATTRIBUTE | SCENE::JOURNAL_CHANGE_NON_SHADER_ATTRIBUTE |
           SCENE::JOURNAL_CHANGE_TOPOLOGY;
}

} // namespace DBASSEMBLY

namespace ANIMATED_MESH {

const SERIAL::Serializable* Animated_mesh::serialize(SERIAL::Serializer* serializer) const
{
    Scene_element_base::serialize(serializer);
    serializer->write(m_bbox.min);
    serializer->write(m_bbox.max);
    return this + 1;
}

SERIAL::Serializable* Animated_mesh::deserialize(SERIAL::Deserializer* deserializer)
{
    Scene_element_base::deserialize(deserializer);
    deserializer->read(&m_bbox.min);
    deserializer->read(&m_bbox.max);
    return this + 1;
}

void Animated_mesh::dump() const
{
    if (LOG::ILogger* log = SCENE::logger())
        log->info(SYSTEM::M_SCEN, LOG::ILogger::DB, "   Animated_mesh");
}

DB::Journal_type Animated_mesh::get_journal_flags() const
{
    return SCENE::JOURNAL_CHANGE_SHADER_ATTRIBUTE | SCENE::JOURNAL_CHANGE_NON_SHADER_ATTRIBUTE;
}

// Ignores both arguments. Callers have to handle null; a subclass overrides this to supply a mesh.
SCENE::Object_tri* Animated_mesh::get_mesh(DB::Transaction*, double) const
{
    return nullptr;
}

} // namespace ANIMATED_MESH
} // namespace QV
