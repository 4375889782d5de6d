// Primitive kinds and the compact primitive layout of polygon meshes: while every primitive
// has one kind and vertex count the layout is "pure" and needs no per-primitive arrays; the
// first primitive that differs turns it into explicit offsets and kinds.
#ifndef SCENE_ELEMENT_SCENE_POLY_CONNECTIVITY_H
#define SCENE_ELEMENT_SCENE_POLY_CONNECTIVITY_H

#include "base/serial/serial.h"
#include "scene/element/scene.h"

#include <string>
#include <vector>

namespace QV {
namespace SCENE {

enum Object_prim_type : uint8_t {
    PRIM_TRI = 0,
    PRIM_TRI_STRIP = 1,
    PRIM_TRI_FAN = 2,
    PRIM_QUAD = 3,
    PRIM_POLY = 4,
    PRIM_POLY_CONVEX = 5,
    PRIM_POLY_HOLE = 6,
    PRIM_TRI_HIRA = 7,
    PRIM_QUAD_HIRA = 8,
    PRIM_FFS = 9,
    PRIM_LINE = 10,
    PRIM_POINT = 11,
    PRIM_NONE = 12
};

// The set of primitive kinds present, one bit per kind.
struct Object_prim_typemap {
    uint16_t bits = 0;

    void add(Object_prim_type kind) { bits = static_cast<uint16_t>(bits | (1u << kind)); }
    bool has(Object_prim_type kind) const { return (bits >> kind) & 1u; }
    // The names of the kinds present, in kind order, joined by separator.
    std::string to_string(const std::string& separator) const;
    void serialize(SERIAL::Serializer* serializer) const { serializer->write(bits); }
    void deserialize(SERIAL::Deserializer* deserializer) { deserializer->read(&bits); }
};

const uint32_t UNASSIGNED = 0xFFFFFFFFu;

class Poly_connectivity : public SERIAL::Serializable {
public:
    static const uint32_t CLASS_ID = make_class_id('_', 'P', 'c', 't');

    explicit Poly_connectivity(bool shared = true) : m_shared(shared) {}

    uint32_t get_class_id() const override { return CLASS_ID; }
    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    // Refuses layouts a reader could not walk safely (see the implementation).
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    void dump() const override;
    std::string describe() const;
    static SERIAL::Serializable* factory() { return new Poly_connectivity(true); }

    void add_prim_shared(Object_prim_type kind, int n, const uint32_t* vertices);
    bool check_consistency() const;
    void swap(Poly_connectivity& other);

    bool is_shared() const { return m_shared; }
    bool is_pure() const { return m_pure; }
    Object_prim_typemap get_kinds_present() const { return m_present; }
    Object_prim_type get_uniform_kind() const { return m_uniform_kind; }
    uint32_t get_uniform_count() const { return m_uniform_count; }
    uint32_t get_prim_count() const { return m_prim_count; }
    uint32_t get_vertex_count() const { return m_vertex_count; }
    const std::vector<uint32_t>& get_offsets() const { return m_offsets; }
    const std::vector<uint8_t>& get_kinds() const { return m_kinds; }
    const std::vector<uint32_t>& get_vertices() const { return m_vertices; }
    // Primitive p (below the primitive count): its kind, first vertex entry and entry count.
    Object_prim_type get_prim_kind(uint32_t p) const;
    void get_prim_range(uint32_t p, uint32_t* first, uint32_t* count) const;
    size_t get_size() const
    {
        return sizeof(*this) + m_offsets.capacity() * 4 + m_kinds.capacity() +
               m_vertices.capacity() * 4;
    }

private:
    bool m_shared;
    Object_prim_typemap m_present;
    Object_prim_type m_uniform_kind = PRIM_NONE;
    bool m_pure = true;
    uint32_t m_uniform_count = 0;
    std::vector<uint32_t> m_offsets;
    std::vector<uint8_t> m_kinds;
    std::vector<uint32_t> m_vertices;
    uint32_t m_prim_count = 0;
    uint32_t m_vertex_count = 0;
};

inline void swap(Poly_connectivity& a, Poly_connectivity& b)
{
    a.swap(b);
}

// Reads a u64 count and that many values; false (values empty) on failure.
template <typename T>
bool read_counted(SERIAL::Deserializer* deserializer, std::vector<T>* values, const char* what)
{
    values->clear();
    uint64_t count = 0;
    deserializer->read(&count);
    if (!deserializer->is_valid() || !deserializer->check_count(count, sizeof(T), what))
        return false;
    values->resize(static_cast<size_t>(count));
    deserializer->read_array(values->data(), values->size());
    if (!deserializer->is_valid()) {
        values->clear();
        return false;
    }
    return true;
}

// Reads a u32 count and that many values; false (values empty) on failure.
template <typename T>
bool read_counted32(SERIAL::Deserializer* deserializer, std::vector<T>* values, const char* what)
{
    values->clear();
    uint32_t count = 0;
    deserializer->read(&count);
    if (!deserializer->is_valid() || !deserializer->check_count(count, sizeof(T), what))
        return false;
    values->resize(count);
    deserializer->read_array(values->data(), values->size());
    if (!deserializer->is_valid()) {
        values->clear();
        return false;
    }
    return true;
}

template <typename T>
void write_counted32(SERIAL::Serializer* serializer, const std::vector<T>& values)
{
    serializer->write(static_cast<uint32_t>(values.size()));
    serializer->write_array(values.data(), values.size());
}

// Grows values for extra more entries: to the larger of 1.5 times the capacity and the size
// needed.
template <typename T>
void grow_for(std::vector<T>& values, size_t extra)
{
    const size_t needed = values.size() + extra;
    if (needed <= values.capacity())
        return;
    const size_t grown = values.capacity() + values.capacity() / 2;
    values.reserve(grown > needed ? grown : needed);
}

} // namespace SCENE
} // namespace QV

#endif
