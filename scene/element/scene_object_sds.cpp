/*
 * Builds, stores and checks subdivision control meshes with hierarchies of refined faces.
 * Base-face records run parallel to the triangles and quads and point to root faces; these point
 * to up to four children in the same array. Links are plain indices with UNASSIGNED for none, so
 * arrays may grow without breaking them. Building adds a parent before its children, while
 * deserialize accepts links from the stream only after checking that walks from the base faces
 * end. check_consistency later tests indices against vectors, creases and faces.
 */
#include "scene/element/scene_object_sds.h"

#include "base/serial/serial.h"

namespace QV {
namespace SCENE {

namespace {

// Two u32 values make 8 bytes, 6 + 1 + 4 make 44 and 9 + 1 + 4 make 56. Equal sizes prove there is
// no padding, which the casts in write_records and read_records depend on.
static_assert(sizeof(Object_sds::Baseface) == 8, "records travel as packed u32 values");
static_assert(sizeof(Object_sds::Hiratri) == 44, "records travel as packed u32 values");
static_assert(sizeof(Object_sds::Hiraquad) == 56, "records travel as packed u32 values");

// Writes a 32-bit record count and then the records as one run of u32 values, so two Hiratri
// records become 22 values.
template <typename Record>
void write_records(SERIAL::Serializer* serializer, const std::vector<Record>& records)
{
    serializer->write(static_cast<uint32_t>(records.size()));
    serializer->write_array(reinterpret_cast<const uint32_t*>(records.data()),
                            records.size() * (sizeof(Record) / 4));
}

// Counterpart of write_records. Returns false and leaves the vector empty if the count is refused
// or the data cannot be read.
template <typename Record>
bool read_records(SERIAL::Deserializer* deserializer, std::vector<Record>* records, const char* what)
{
    records->clear();
    uint32_t count = 0;
    deserializer->read(&count);
    // The count must pass before the resize, so a bad one cannot trigger a large allocation.
    if (!deserializer->is_valid() || !deserializer->check_count(count, sizeof(Record), what))
        return false;
    records->resize(count);
    deserializer->read_array(reinterpret_cast<uint32_t*>(records->data()),
                             size_t(count) * (sizeof(Record) / 4));
    // The resize has already made count records, so they are dropped rather than left half filled.
    if (!deserializer->is_valid()) {
        records->clear();
        return false;
    }
    return true;
}

// Tells whether a run of crease values fits; UNASSIGNED means no creases and always fits. With 6
// values stored, a triangle's run of 3 may start at 3 (last index 5) but not at 4. values must be
// at least 1.
bool crease_fits(uint32_t index, unsigned int values, size_t count)
{
    return index == UNASSIGNED || uint64_t(index) + values - 1 < count;
}

// Counts the parents of every face (a base face's root link or another face's child link);
// a face with two parents, or one whose index is out of range, lets a walk from the base
// faces loop or leave the array.
template <typename Record>
const char* check_hierarchy(const std::vector<Object_sds::Baseface>& bases,
                            const std::vector<Record>& faces)
{
    std::vector<uint8_t> parents(faces.size(), 0);
    auto link = [&](uint32_t index) -> bool {
        if (index == UNASSIGNED)
            return true;
        // The test reads the old count and then raises it, so the first link passes and a second
        // fails. If a base links face 0, face 0 links 1 and 1 links back to 0, the last link is
        // refused. The check stops there, so a count never passes 2 and a byte is enough.
        if (index >= faces.size() || parents[index]++ != 0)
            return false;
        return true;
    };
    for (const Object_sds::Baseface& base : bases)
        if (!link(base.root))
            return "hierarchical face linked from two places or out of range";
    for (const Record& face : faces)
        for (uint32_t child : face.children)
            if (!link(child))
                return "hierarchical face linked from two places or out of range";
    return nullptr;
}

} // namespace

// Appends n crease values and returns the index of the first, which is what a face's crease field
// stores.
unsigned int Object_sds::add_crease(const float* values, unsigned int n)
{
    const unsigned int first = static_cast<unsigned int>(m_creases.size());
    grow_for(m_creases, n);
    m_creases.insert(m_creases.end(), values, values + n);
    return first;
}

// Appends a face and links it from its parent. With child UNASSIGNED, parent is a base triangle
// number; otherwise it is the index of a refined face and child picks one of its four slots. Six
// vector indices are copied from vectors.
unsigned int Object_sds::add_hiratri(unsigned int parent, unsigned int child,
                                     const unsigned int* vectors)
{
    Hiratri face;
    for (int i = 0; i < 6; ++i)
        face.vectors[i] = vectors[i];
    // Hiratri has no default values, so the crease and child links must be set here before the
    // record is stored.
    face.crease = UNASSIGNED;
    for (uint32_t& c : face.children)
        c = UNASSIGNED;
    const unsigned int index = static_cast<unsigned int>(m_hiratris.size());
    grow_for(m_hiratris, 1);
    m_hiratris.push_back(face);
    if (child == UNASSIGNED) {
        // Base records are made on demand: a first call with parent 4 creates records 0 to 4, of
        // which 0 to 3 stay unassigned.
        if (parent >= m_base_tris.size())
            m_base_tris.resize(parent + 1);
        m_base_tris[parent].root = index;
    } else if (parent < index && child < 4) {
        m_hiratris[parent].children[child] = index;
    }
    m_prim_types.add(PRIM_TRI_HIRA);
    return index;
}

// Works like add_hiratri on the quad arrays, with nine vector indices per face; quad and triangle
// hierarchies never link to each other.
unsigned int Object_sds::add_hiraquad(unsigned int parent, unsigned int child,
                                      const unsigned int* vectors)
{
    Hiraquad face;
    for (int i = 0; i < 9; ++i)
        face.vectors[i] = vectors[i];
    face.crease = UNASSIGNED;
    for (uint32_t& c : face.children)
        c = UNASSIGNED;
    const unsigned int index = static_cast<unsigned int>(m_hiraquads.size());
    grow_for(m_hiraquads, 1);
    m_hiraquads.push_back(face);
    if (child == UNASSIGNED) {
        if (parent >= m_base_quads.size())
            m_base_quads.resize(parent + 1);
        m_base_quads[parent].root = index;
    } else if (parent < index && child < 4) {
        m_hiraquads[parent].children[child] = index;
    }
    m_prim_types.add(PRIM_QUAD_HIRA);
    return index;
}

const SERIAL::Serializable* Object_sds::serialize(SERIAL::Serializer* serializer) const
{
    Object_triquad::serialize(serializer);
    // The crease count is 64 bits wide, unlike the 32-bit counts of the arrays after it.
    // deserialize mirrors this with read_counted and then read_counted32.
    serializer->write(static_cast<uint64_t>(m_creases.size()));
    serializer->write_array(m_creases.data(), m_creases.size());
    write_counted32(serializer, m_corner_flags);
    write_records(serializer, m_base_tris);
    write_records(serializer, m_base_quads);
    write_records(serializer, m_hiratris);
    write_records(serializer, m_hiraquads);
    return this + 1;
}

SERIAL::Serializable* Object_sds::deserialize(SERIAL::Deserializer* deserializer)
{
    Object_triquad::deserialize(deserializer);
    read_counted(deserializer, &m_creases, "crease values");
    read_counted32(deserializer, &m_corner_flags, "corner flags");
    read_records(deserializer, &m_base_tris, "base triangles");
    read_records(deserializer, &m_base_quads, "base quads");
    read_records(deserializer, &m_hiratris, "hierarchical triangles");
    read_records(deserializer, &m_hiraquads, "hierarchical quads");
    if (!deserializer->is_valid())
        return this + 1;
    const char* fault = nullptr;
    // Walks start from base records by face number, so there must be exactly one per triangle and
    // one per quad. Faces without creases or hierarchy still need a record.
    if (m_base_tris.size() != get_tri_count() || m_base_quads.size() != get_quad_count())
        fault = "base-face records do not match the triangles and quads";
    if (!fault)
        fault = check_hierarchy(m_base_tris, m_hiratris);
    if (!fault)
        fault = check_hierarchy(m_base_quads, m_hiraquads);
    if (fault)
        deserializer->fail("%s", fault);
    return this + 1;
}

void Object_sds::dump() const
{
    if (LOG::ILogger* log = logger())
        log->info(SYSTEM::M_SCEN, LOG::ILogger::DB,
                  "SDS object: %d tris + %d quads + %d htris + %d hquads + %d vec",
                  static_cast<int>(get_tri_count()), static_cast<int>(get_quad_count()),
                  static_cast<int>(m_hiratris.size()), static_cast<int>(m_hiraquads.size()),
                  static_cast<int>(m_vectors.size()));
}

size_t Object_sds::get_size() const
{
    // The base size already includes the fixed part of an Object_triquad; it is swapped for this
    // class's full size so that it is not counted twice.
    return Object_triquad::get_size() - sizeof(Object_triquad) + sizeof(*this) +
           m_creases.size() * 4 + m_corner_flags.size() +
           (m_base_tris.size() + m_base_quads.size()) * sizeof(Baseface) +
           m_hiratris.size() * sizeof(Hiratri) + m_hiraquads.size() * sizeof(Hiraquad);
}

bool Object_sds::check_consistency(DB::Transaction* transaction) const
{
    if (!Object_triquad::check_consistency(transaction))
        return false;
    const uint32_t vectors = root_vector_count(transaction);
    // Corner flags are indexed by vector, one for each, including vectors supplied by another
    // object.
    if (m_corner_flags.size() != vectors)
        return false;
    const size_t creases = m_creases.size();
    // A base triangle takes 3 crease values and a base quad 4, one per edge. Roots are tested
    // again here since the edit accessors can change them after loading.
    for (const Baseface& base : m_base_tris)
        if (!crease_fits(base.crease, 3, creases) ||
            (base.root != UNASSIGNED && base.root >= m_hiratris.size()))
            return false;
    for (const Baseface& base : m_base_quads)
        if (!crease_fits(base.crease, 4, creases) ||
            (base.root != UNASSIGNED && base.root >= m_hiraquads.size()))
            return false;
    for (const Hiratri& face : m_hiratris) {
        if (!crease_fits(face.crease, 3, creases))
            return false;
        for (uint32_t child : face.children)
            if (child != UNASSIGNED && child >= m_hiratris.size())
                return false;
        // Refined faces use the same vector array as the base mesh, so the limit is the resolved
        // root's count.
        for (uint32_t v : face.vectors)
            if (v >= vectors)
                return false;
    }
    for (const Hiraquad& face : m_hiraquads) {
        if (!crease_fits(face.crease, 4, creases))
            return false;
        for (uint32_t child : face.children)
            if (child != UNASSIGNED && child >= m_hiraquads.size())
                return false;
        for (uint32_t v : face.vectors)
            if (v >= vectors)
                return false;
    }
    return true;
}

} // namespace SCENE
} // namespace QV
