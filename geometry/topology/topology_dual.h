// The dual graph of a mesh: for every edge of every face, the face across it and the local
// edge of that face, plus flags for singular corners.
//
// Face codes are face index * 2, plus 1 for a quad; NO_NEIGHBOUR marks an open, collapsed,
// non-manifold or non-oriented edge. A triangle record is four words (three neighbour codes,
// then a packed word: two bits per edge for the neighbour's local edge, bits 6..8 for singular
// corners); a quad record five (four codes; packed word with bits 8..11 for singular corners).
#ifndef GEOMETRY_TOPOLOGY_TOPOLOGY_DUAL_H
#define GEOMETRY_TOPOLOGY_TOPOLOGY_DUAL_H

#include "db/core/element.h"
#include "scene/element/access_object.h"
#include "scene/element/scene.h"
#include "scene/element/scene_object_tri.h"

#include <cstdint>
#include <vector>

namespace QV {
namespace TOPOLOGY {

const uint32_t NO_NEIGHBOUR = 0xFFFFFFFFu;
const uint32_t TRI_WORDS = 4;
const uint32_t QUAD_WORDS = 5;

class Dual_tri : public DB::Element<Dual_tri, SCENE::make_class_id('_', 'T', 'D', 't')> {
public:
    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    size_t get_size() const override { return 4 * m_tri_dual.size(); }

    std::vector<uint32_t> m_tri_dual;

protected:
    static void write_words(SERIAL::Serializer* serializer, const std::vector<uint32_t>& words);
    static void read_words(SERIAL::Deserializer* deserializer, std::vector<uint32_t>* words);
};

class Dual_triquad
    : public DB::Element<Dual_triquad, SCENE::make_class_id('_', 'T', 'D', 'q'), Dual_tri> {
public:
    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    size_t get_size() const override { return 4 * (m_tri_dual.size() + m_quad_dual.size()); }

    std::vector<uint32_t> m_quad_dual;
};

// What one build found; open edges are counted but not reported.
struct Dual_counters {
    uint32_t open_edges = 0;
    uint32_t non_manifold_edges = 0;
    uint32_t collapsed_edges = 0;
    uint32_t non_oriented_edges = 0;
    uint32_t singular_corners = 0;
};

namespace INTERNAL {
struct Edge {
    uint32_t m_vertex_hi;
    uint32_t m_vertex_lo;
    uint32_t m_face_code;
    uint8_t m_flags; // local edge (bits 0-1), end >= start (4), quad (8)
};
} // namespace INTERNAL

// One build, done by the constructor. Quads are read only into a Dual_triquad.
class Dualizer {
public:
    Dualizer(Dual_tri* dual, const SCENE::Access_object<SCENE::Object_tri>& object,
             bool singularity_check);
    bool is_manifold() const { return m_counters.singular_corners == 0; }
    const Dual_counters& get_counters() const { return m_counters; }
    // Faces in the fan around the vertex at corner `corner` of a face.
    uint32_t get_vertex_valence(bool is_quad, uint32_t face, uint8_t corner) const;

private:
    void sort_edges();
    void connect();
    void detect_singularities();
    uint32_t* slot_of(const INTERNAL::Edge& edge);
    uint32_t* packed_of(const INTERNAL::Edge& edge);
    uint32_t vertex_of(bool is_quad, uint32_t face, uint32_t corner) const;

    uint32_t m_tri_count = 0;
    uint32_t m_quad_count = 0;
    uint32_t m_vertex_count = 0;
    bool m_singularity_check;
    const SCENE::Object_tri* m_object = nullptr;
    const SCENE::Object_triquad* m_triquad = nullptr;
    std::vector<uint32_t>* m_tri_words;
    std::vector<uint32_t>* m_quad_words = nullptr;
    std::vector<INTERNAL::Edge> m_edges;
    Dual_counters m_counters;
};

// Builds into dual (which must be a Dual_triquad for the quads of a triangle/quad mesh to
// count); true when no singular corner was found, always true without the check.
bool build_dual(Dual_tri* dual, const SCENE::Access_object<SCENE::Object_tri>& object,
                bool singularity_check, Dual_counters* counters = nullptr);

// Distinct undirected edges of the object's triangles.
uint32_t get_nedge(const SCENE::Object_tri& object);

} // namespace TOPOLOGY
} // namespace QV

#endif
