/*
 * Implements the attribute kinds that bind values to parts of an object. The plain kind finds a
 * value directly by element number, the shared kind goes through an index list, and the triquad
 * kind adds a second list for quads. Each kind streams and dumps the common part through
 * write_plain, read_plain and dump_plain, then adds its own data. The on-demand kind starts
 * without values: execute fills them under a mutex and raises a flag that readers test without
 * locking, and flush lowers it again.
 */
#include "scene/element/scene_object_attr.h"

#include "base/serial/serial.h"
#include "db/core/transaction.h"
#include "scene/element/access_object.h"

#include <cstring>

namespace QV {
namespace SCENE {

namespace {

// OBJ_PER_NONE has no name of its own and prints as the error text, like a value outside the enum.
const char* per_name(Object_per per)
{
    switch (per) {
    case OBJ_PER_OBJECT:
        return "object";
    case OBJ_PER_PRIMITIVE:
        return "primitive";
    case OBJ_PER_VERTEX:
        return "vertex";
    case OBJ_PER_VECTOR:
        return "vector";
    default:
        return "<error>";
    }
}

// format must take exactly one string argument, since text is the only one passed.
void info(const char* format, const std::string& text)
{
    if (LOG::ILogger* log = logger())
        log->info(SYSTEM::M_SCEN, LOG::ILogger::DB, format, text.c_str());
}

} // namespace

// Splits the id range in four: up to 31 is bad, 32 to 190 is looked up in the reserved table, 191
// up to RESERVED_ATTRIBUTE_END is a texture, and the rest is custom. An id in the second range
// without a row is also reported as bad.
std::string attribute_object_name(uint32_t id)
{
    if (id <= 31)
        return "<bad reserved id>";
    if (id <= 190) {
        for (const Reserved_attribute* row = get_reserved_attributes(); row->name; ++row)
            if (row->id == id)
                return row->name;
        return "<bad reserved id>";
    }
    if (id < RESERVED_ATTRIBUTE_END)
        return "texture";
    return "custom";
}

Attribute_object::Attribute_object(unsigned int id, ATTR::Type_code code, unsigned int array_size,
                                   unsigned int count, Object_per per)
    : ATTR::Attribute(id, code, array_size, count, ATTR::PROPAGATION_STANDARD, false, false),
      m_per(per)
{
}

// Not virtual, so a derived kind can write the common part first and append its own data without
// another kind's override coming between. read_plain must follow the same order.
void Attribute_object::write_plain(SERIAL::Serializer* serializer) const
{
    ATTR::Attribute::serialize(serializer);
    serializer->write(static_cast<int32_t>(m_per));
    serializer->write(m_wrapped);
    serializer->write(m_word);
}

void Attribute_object::read_plain(SERIAL::Deserializer* deserializer)
{
    ATTR::Attribute::deserialize(deserializer);
    // The binding is read into a local first, so that a number such as 7, outside the range 0 to
    // 4, never reaches m_per.
    int32_t per = OBJ_PER_NONE;
    deserializer->read(&per);
    deserializer->read(&m_wrapped);
    deserializer->read(&m_word);
    // The binding chooses how readers index the values.
    if (check_read(deserializer, per >= OBJ_PER_OBJECT && per <= OBJ_PER_NONE,
                   "attribute object binding out of range"))
        m_per = static_cast<Object_per>(per);
}

const SERIAL::Serializable* Attribute_object::serialize(SERIAL::Serializer* serializer) const
{
    write_plain(serializer);
    return this + 1;
}

SERIAL::Serializable* Attribute_object::deserialize(SERIAL::Deserializer* deserializer)
{
    read_plain(deserializer);
    return this + 1;
}

void Attribute_object::dump_plain() const
{
    ATTR::Attribute::dump();
    if (LOG::ILogger* log = logger())
        log->info(SYSTEM::M_SCEN, LOG::ILogger::DB, "is Attribute_object `%s' per %s%s, %u elems.",
                  attribute_object_name(get_id()).c_str(), per_name(m_per),
                  m_wrapped ? ", wrapped" : "", get_listsize());
}

void Attribute_object::dump() const
{
    dump_plain();
}

const char* Attribute_object::get_vertex_data(unsigned int i) const
{
    return get_values(i);
}

// data must hold a whole element, all array entries included, because sizeof_all() bytes are
// copied. An element for which set_values gives null is skipped.
void Attribute_object::set_data(unsigned int i, const char* data)
{
    if (char* target = set_values(i))
        std::memcpy(target, data, get_type().sizeof_all());
}

// ---------------------------------------------------------------------------------------------

Attribute_object_shared::Attribute_object_shared(unsigned int id, ATTR::Type_code code,
                                                 unsigned int array_size, unsigned int count,
                                                 unsigned int index_count)
    : Attribute_object(id, code, array_size, count, OBJ_PER_VERTEX),
      m_indices(index_count, UNASSIGNED)
{
}

const SERIAL::Serializable* Attribute_object_shared::serialize(SERIAL::Serializer* serializer) const
{
    write_plain(serializer);
    write_counted32(serializer, m_indices);
    return this + 1;
}

// The index list follows the common part, so read_plain has to run first.
SERIAL::Serializable* Attribute_object_shared::deserialize(SERIAL::Deserializer* deserializer)
{
    read_plain(deserializer);
    read_counted32(deserializer, &m_indices, "attribute indices");
    return this + 1;
}

void Attribute_object_shared::dump() const
{
    dump_plain();
    if (LOG::ILogger* log = logger())
        log->info(SYSTEM::M_SCEN, LOG::ILogger::DB, "is Attribute_object_shared with %d indices.",
                  static_cast<int>(m_indices.size()));
}

// Two steps lead to the value: with indices 4, 2, 7, vertex 1 reads index 2 and returns the
// address of value 2. Several vertices can share one value this way.
const char* Attribute_object_shared::get_vertex_data(unsigned int i) const
{
    if (i >= m_indices.size())
        return nullptr;
    return get_values(m_indices[i]);
}

// Returns the triangle's number, counting the index slots made by the constructor. With 6 slots
// there already, the new triangle is number 2 and takes slots 6 to 8, so preset slots are filled
// through get_indices, not here.
unsigned int Attribute_object_shared::add_tri(const Tri& tri)
{
    const unsigned int number = static_cast<unsigned int>(m_indices.size() / 3);
    grow_for(m_indices, 3);
    m_indices.insert(m_indices.end(), tri.v, tri.v + 3);
    return number;
}

// ---------------------------------------------------------------------------------------------

const SERIAL::Serializable* Attribute_object_triquad::serialize(SERIAL::Serializer* serializer) const
{
    // The inherited part already writes the common fields and the triangle indices, so only the
    // quad list remains to be added.
    Attribute_object_shared::serialize(serializer);
    write_counted32(serializer, m_quad_indices);
    return this + 1;
}

SERIAL::Serializable* Attribute_object_triquad::deserialize(SERIAL::Deserializer* deserializer)
{
    Attribute_object_shared::deserialize(deserializer);
    read_counted32(deserializer, &m_quad_indices, "attribute quad indices");
    return this + 1;
}

void Attribute_object_triquad::dump() const
{
    // Calls dump_plain and not the shared kind's dump, which would log a second line for the same
    // indices.
    dump_plain();
    if (LOG::ILogger* log = logger())
        log->info(SYSTEM::M_SCEN, LOG::ILogger::DB, "is Attribute_object_triquad with %d%s %d%s.",
                  static_cast<int>(m_indices.size() / 3), " tris ",
                  static_cast<int>(m_quad_indices.size() / 4), " quad.");
}

// Quads are numbered apart from triangles: the first quad is 0 however many triangles exist. The
// inherited get_vertex_data reads the triangle list alone, so quad corners are looked up through
// get_quad_indices.
unsigned int Attribute_object_triquad::add_quad(const Quad& quad)
{
    const unsigned int number = static_cast<unsigned int>(m_quad_indices.size() / 4);
    grow_for(m_quad_indices, 4);
    m_quad_indices.insert(m_quad_indices.end(), quad.v, quad.v + 4);
    return number;
}

// ---------------------------------------------------------------------------------------------

const SERIAL::Serializable* Attribute_object_poly::serialize(SERIAL::Serializer* serializer) const
{
    write_plain(serializer);
    m_connectivity->serialize(serializer);
    return this + 1;
}

SERIAL::Serializable* Attribute_object_poly::deserialize(SERIAL::Deserializer* deserializer)
{
    read_plain(deserializer);
    // Reads into the connectivity that the constructor made, so the pointer itself stays the same.
    m_connectivity->deserialize(deserializer);
    return this + 1;
}

void Attribute_object_poly::dump() const
{
    dump_plain();
    info("%s", "is Attribute_object_poly.");
}

// ---------------------------------------------------------------------------------------------

Attribute_object_on_demand::Attribute_object_on_demand(unsigned int id, ATTR::Type_code code,
                                                       unsigned int array_size, Object_per per)
    : Attribute_object(id, code, array_size, 0, per)
{
}

// The element count starts at 0 because compute_values sets it later. A null type falls back to a
// default Type.
Attribute_object_on_demand::Attribute_object_on_demand(unsigned int id, const ATTR::Type* type,
                                                       Object_per per)
    : Attribute_object(id, type ? *type : ATTR::Type(), 0, per)
{
}

void Attribute_object_on_demand::dump() const
{
    dump_plain();
    info("%s", "is Attribute_object_on_demand.");
}

// Returns 0 when no values have been computed, else what the base class flush returns. Readers
// hold no lock, so none may still be using the values when this is called.
size_t Attribute_object_on_demand::flush()
{
    if (!has_values())
        return 0;
    std::lock_guard<std::mutex> hold(m_mutex);
    // The flag falls before the values go, so a reader that tests it from here on turns to execute
    // instead of reading values being released.
    m_computed.store(false, std::memory_order_release);
    return ATTR::Attribute::flush();
}

// The first test spares the lock once the values exist. A thread that had to wait for the mutex
// tests again, since the one before it may have finished the work.
void Attribute_object_on_demand::execute(const Access_object<Object>& access)
{
    if (has_values())
        return;
    std::lock_guard<std::mutex> hold(m_mutex);
    if (has_values())
        return;
    DB::Transaction* transaction = access.get_transaction();
    // Returning with the flag still down lets a later call with an open transaction compute the
    // values. An accessor without a transaction goes on to compute.
    if (transaction && !transaction->is_open())
        return;
    // Runs with m_mutex held, so an implementation must not call execute on the same attribute:
    // the mutex is not recursive.
    compute_values(access);
    // The release store pairs with the acquire load in has_values, so a thread that sees the flag
    // also sees the finished values. An empty result leaves the flag down, and the next execute
    // computes again.
    if (get_listsize() != 0 && get_values(0) != nullptr)
        m_computed.store(true, std::memory_order_release);
}

} // namespace SCENE
} // namespace QV
