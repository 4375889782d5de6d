/*
 * Builds, checks, streams and describes the primitive layout of a polygon mesh. Primitives are
 * appended one at a time to a single vertex list, and offsets and kinds are recorded only once the
 * primitives stop being uniform. The accessors hide which of the two forms is in use. Streamed
 * data is checked as a whole after reading, and a layout that fails is replaced by an empty one,
 * because the accessors index without checks of their own.
 */
#include "scene/element/scene_poly_connectivity.h"

#include <algorithm>

namespace QV {
namespace SCENE {

namespace {

// Indexed by the numeric value of Object_prim_type, so the order has to follow the enum.
const char* const s_prim_names[PRIM_NONE] = {"tri",       "tri_strip", "tri_fan",  "quad",
                                             "poly",      "poly_convex", "poly_hole", "tri_hira",
                                             "quad_hira", "ffs",       "line",     " point"};

} // namespace

// Walks the bits from the lowest up: with bits 0 and 3 set and ", " as separator the result is
// "tri, quad". An empty set gives an empty string.
std::string Object_prim_typemap::to_string(const std::string& separator) const
{
    std::string out;
    bool first = true;
    for (unsigned kind = 0; kind < PRIM_NONE; ++kind) {
        if (!((bits >> kind) & 1u))
            continue;
        if (!first)
            out += separator;
        out += s_prim_names[kind];
        first = false;
    }
    return out;
}

// Appends one primitive. Two triangles stay pure with no arrays; a quad after them first writes
// out offsets 0 and 3 for the triangles, then adds its own offset 6. The vertices must not point
// into this object's own list, which may be reallocated here.
void Poly_connectivity::add_prim_shared(Object_prim_type kind, int n, const uint32_t* vertices)
{
    // A negative n counts as zero, so the conversion to unsigned cannot produce a huge count.
    const uint32_t count = n > 0 ? static_cast<uint32_t>(n) : 0;
    // Taken before the vertices are appended, so it is where this primitive starts.
    const uint32_t offset = static_cast<uint32_t>(m_vertices.size());
    bool append_entry = !m_pure;
    if (m_pure) {
        // An empty kind set marks the first primitive, whose kind and count become the uniform
        // ones.
        if (m_present.bits == 0) {
            m_uniform_kind = kind;
            m_uniform_count = count;
        } else if (kind != m_uniform_kind || count != m_uniform_count) {
            // The one extra place is for the primitive being added, which is appended after the
            // earlier ones are written out.
            m_offsets.reserve(m_prim_count + 1);
            m_kinds.reserve(m_prim_count + 1);
            for (uint32_t p = 0; p < m_prim_count; ++p) {
                // Must run before the uniform count is reset below, as the earlier offsets are
                // multiples of it.
                m_offsets.push_back(p * m_uniform_count);
                m_kinds.push_back(m_uniform_kind);
            }
            m_uniform_kind = PRIM_NONE;
            m_pure = false;
            m_uniform_count = 0;
            append_entry = true;
        }
    }
    if (append_entry) {
        m_offsets.push_back(offset);
        m_kinds.push_back(kind);
    }
    m_present.add(kind);
    ++m_prim_count;
    m_vertex_count += count;
    // Growing by half the capacity keeps a long run of small appends from reallocating each time.
    grow_for(m_vertices, count);
    m_vertices.insert(m_vertices.end(), vertices, vertices + count);
}

// Tests whether the recorded layout accounts for exactly the stored vertices, and whether a shared
// layout has all of them assigned.
bool Poly_connectivity::check_consistency() const
{
    // Nothing to measure: there are no primitives, or the uniform ones have no vertices.
    if ((m_pure && m_uniform_count == 0) || m_prim_count == 0)
        return true;
    uint64_t end = 0;
    if (m_pure) {
        // Multiplied in 64 bits, since 65536 vertices times 65536 primitives would wrap to 0 in
        // 32.
        end = uint64_t(m_uniform_count) * m_prim_count;
    } else if (m_offsets.size() == m_prim_count) {
        // With one offset per primitive the last one runs to the end of the list by definition.
        end = m_vertices.size();
    } else if (m_offsets.size() == uint64_t(m_prim_count) + 1) {
        // One offset more than primitives means the last entry is an explicit end mark.
        end = m_offsets[m_prim_count];
    } else {
        return false;
    }
    if (end != m_vertices.size())
        return false;
    if (m_shared &&
        std::find(m_vertices.begin(), m_vertices.end(), UNASSIGNED) != m_vertices.end())
        return false;
    return true;
}

// Exchanges each data member, so a new member has to be added here too; deserialize() relies on
// this to reset the object.
void Poly_connectivity::swap(Poly_connectivity& other)
{
    std::swap(m_shared, other.m_shared);
    std::swap(m_present, other.m_present);
    std::swap(m_uniform_kind, other.m_uniform_kind);
    std::swap(m_pure, other.m_pure);
    std::swap(m_uniform_count, other.m_uniform_count);
    m_offsets.swap(other.m_offsets);
    m_kinds.swap(other.m_kinds);
    m_vertices.swap(other.m_vertices);
    std::swap(m_prim_count, other.m_prim_count);
    std::swap(m_vertex_count, other.m_vertex_count);
}

// The index is not checked and must be below the primitive count.
Object_prim_type Poly_connectivity::get_prim_kind(uint32_t p) const
{
    return m_pure ? m_uniform_kind : static_cast<Object_prim_type>(m_kinds[p]);
}

void Poly_connectivity::get_prim_range(uint32_t p, uint32_t* first, uint32_t* count) const
{
    if (m_pure) {
        *first = p * m_uniform_count;
        *count = m_uniform_count;
        return;
    }
    *first = m_offsets[p];
    // The next offset ends this primitive, and the last one may have none. With offsets 0, 3, 6
    // and 10 vertices, primitive 1 covers 3 entries from 3 and primitive 2 covers 4 from 6.
    const uint32_t end = p + 1 < m_offsets.size() ? m_offsets[p + 1]
                                                  : static_cast<uint32_t>(m_vertices.size());
    *count = end - *first;
}

// The order and widths written here have to match deserialize(); the arrays carry 64-bit counts.
const SERIAL::Serializable* Poly_connectivity::serialize(SERIAL::Serializer* serializer) const
{
    serializer->write(m_shared);
    m_present.serialize(serializer);
    serializer->write(static_cast<uint8_t>(m_uniform_kind));
    serializer->write(m_pure);
    serializer->write(m_uniform_count);
    serializer->write(static_cast<uint64_t>(m_offsets.size()));
    serializer->write_array(m_offsets.data(), m_offsets.size());
    serializer->write(static_cast<uint64_t>(m_kinds.size()));
    serializer->write_array(m_kinds.data(), m_kinds.size());
    serializer->write(static_cast<uint64_t>(m_vertices.size()));
    serializer->write_array(m_vertices.data(), m_vertices.size());
    serializer->write(m_prim_count);
    serializer->write(m_vertex_count);
    return this + 1;
}

SERIAL::Serializable* Poly_connectivity::deserialize(SERIAL::Deserializer* deserializer)
{
    deserializer->read(&m_shared);
    m_present.deserialize(deserializer);
    uint8_t kind = PRIM_NONE;
    deserializer->read(&kind);
    deserializer->read(&m_pure);
    deserializer->read(&m_uniform_count);
    read_counted(deserializer, &m_offsets, "primitive offsets");
    read_counted(deserializer, &m_kinds, "primitive kinds");
    read_counted(deserializer, &m_vertices, "primitive vertices");
    deserializer->read(&m_prim_count);
    deserializer->read(&m_vertex_count);
    // The member gets a value clamped to the enum's range, while the raw byte is kept for the
    // range test below.
    m_uniform_kind = static_cast<Object_prim_type>(kind <= uint8_t(PRIM_NONE) ? kind : uint8_t(PRIM_NONE));
    // After a failed read the values mean nothing, so the layout checks are skipped.
    if (!deserializer->is_valid())
        return this + 1;

    // Readers walk primitives by these numbers without checking them again.
    const uint64_t length = m_vertices.size();
    const char* fault = nullptr;
    if (kind > PRIM_NONE)
        fault = "primitive kind out of range";
    else if (m_present.bits >> PRIM_NONE)
        fault = "primitive kind set names unknown kinds";
    else if (m_vertex_count != length)
        fault = "vertex count differs from the vertex list";
    else if (m_pure) {
        // Per-primitive arrays would contradict the pure flag, and the accessors would ignore
        // them.
        if (!m_offsets.empty() || !m_kinds.empty())
            fault = "pure primitive layout with per-primitive arrays";
        else if (uint64_t(m_uniform_count) * m_prim_count != length)
            fault = "uniform vertex count times primitive count differs from the vertex list";
        else if (m_prim_count != 0 && kind == PRIM_NONE)
            fault = "pure primitives without a kind";
        // Nothing in the stream would back their number, which readers loop over.
        else if (m_prim_count != 0 && m_uniform_count == 0)
            fault = "pure primitives without vertices";
    } else {
        // Both forms accepted by check_consistency() are allowed: one offset per primitive, or one
        // more as end mark.
        if (m_kinds.size() != m_prim_count ||
            (m_offsets.size() != m_prim_count && m_offsets.size() != uint64_t(m_prim_count) + 1))
            fault = "offset and kind arrays do not match the primitive count";
        for (size_t i = 0; !fault && i < m_kinds.size(); ++i)
            if (m_kinds[i] >= PRIM_NONE)
                fault = "primitive kind out of range";
        uint32_t previous = 0;
        for (size_t i = 0; !fault && i < m_offsets.size(); ++i) {
            // Equal neighbours are fine and mean an empty primitive. A decreasing pair such as 6,
            // 3 would make the unsigned count in get_prim_range() wrap to a huge number.
            if (m_offsets[i] < previous || m_offsets[i] > length)
                fault = "primitive offsets out of order or out of range";
            previous = m_offsets[i];
        }
        if (!fault && !m_offsets.empty() && m_offsets[0] != 0)
            fault = "first primitive does not start the vertex list";
    }
    if (fault) {
        // The stream is marked as failed and the object becomes an empty layout that keeps only
        // its shared flag.
        deserializer->fail("%s", fault);
        Poly_connectivity empty(m_shared);
        swap(empty);
    }
    return this + 1;
}

std::string Poly_connectivity::describe() const
{
    std::string text = "   poly object with";
    text += m_present.to_string(", ");
    text += ": ";
    if (m_shared)
        text += "shared, ";
    if (m_pure)
        text += "pure, ";
    text += std::to_string(static_cast<int>(m_prim_count)) + " primitives, " +
            std::to_string(static_cast<int>(m_vertex_count)) + " vertices";
    return text;
}

void Poly_connectivity::dump() const
{
    // The text is built only when there is a logger to take it.
    if (LOG::ILogger* log = logger())
        log->info(SYSTEM::M_SCEN, LOG::ILogger::DB, "%s", describe().c_str());
}

} // namespace SCENE
} // namespace QV
