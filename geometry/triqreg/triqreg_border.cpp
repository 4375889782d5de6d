/*
 * Finds the faces outside a region that touch it, and sums texture-space derivatives for single
 * triangles. The search first marks the region's own faces in a flag byte per face, then crosses
 * their edges through the dual graph. A neighbour that is not marked gets an edge bit, and both
 * ends of that edge start a walk around the vertex, which gives corner bits to the outside faces
 * met there. Marking has to be complete before the crossing starts, because the flag decides
 * whether a neighbour is inside, new or already listed. The derivative routine is independent of
 * the search.
 */
#include "geometry/triqreg/triqreg_border.h"

#include "geometry/triqtess/triqtess_data_manager.h"

#include <cmath>
#include <unordered_set>

namespace QV {
namespace TRIQREG {

namespace {

struct Face {
    uint32_t index;
    bool quad;
    bool operator==(const Face& o) const { return index == o.index && quad == o.quad; }
};

// The dual graph as the walk reads it, each record checked against the mesh.
class Graph {
public:
    Graph(const SCENE::Object_tri& mesh, const TOPOLOGY::Dual_tri& dual) : m_mesh(mesh), m_dual(dual)
    {
        m_triangles = mesh.get_tri_count();
        // Quads take part when both the mesh and the graph are of the quad kinds; otherwise
        // m_quads stays 0 and holds() turns down every quad.
        if (mesh.is_type_of(SCENE::Object_triquad::CLASS_ID) && dual.is_type_of(TOPOLOGY::Dual_triquad::CLASS_ID)) {
            m_quads = static_cast<const SCENE::Object_triquad&>(mesh).get_quad_count();
            m_quad_dual = &static_cast<const TOPOLOGY::Dual_triquad&>(dual).m_quad_dual;
        }
    }
    uint32_t corners(const Face& f) const { return f.quad ? 4 : 3; }
    // A face needs a place in the mesh and a whole record in the graph, since record() indexes
    // without a check. The 64-bit sum keeps index + 1 from wrapping.
    bool holds(const Face& f) const
    {
        if (f.quad)
            return f.index < m_quads && m_quad_dual &&
                   (uint64_t(f.index) + 1) * TOPOLOGY::QUAD_WORDS <= m_quad_dual->size();
        return f.index < m_triangles && (uint64_t(f.index) + 1) * TOPOLOGY::TRI_WORDS <= m_dual.m_tri_dual.size();
    }
    const uint32_t* record(const Face& f) const
    {
        return f.quad ? &(*m_quad_dual)[size_t(f.index) * TOPOLOGY::QUAD_WORDS]
                      : &m_dual.m_tri_dual[size_t(f.index) * TOPOLOGY::TRI_WORDS];
    }
    // The face across edge e, false at a mesh border or a neighbour the graph does not hold;
    // *k its own number for the edge.
    bool across(const Face& f, uint32_t e, Face* g, uint32_t* k) const
    {
        const uint32_t* r = record(f);
        // A record has one neighbour word per edge, then a word with two bits per edge. The low
        // bit of a neighbour word marks a quad, so 13 is quad 6 and 12 is triangle 6; face
        // references use bit 31 for this.
        const uint32_t word = r[e];
        if (word == TOPOLOGY::NO_NEIGHBOUR)
            return false;
        *g = Face{word >> 1, (word & 1) != 0};
        *k = (r[corners(f)] >> (2 * e)) & 3u;
        // Two bits can say edge 3, which a triangle does not have, hence the second test.
        return holds(*g) && *k < corners(*g);
    }
    uint32_t vector(const Face& f, uint32_t c) const
    {
        if (f.quad)
            return static_cast<const SCENE::Object_triquad&>(m_mesh).get_quad_corners()[4 * size_t(f.index) + c];
        return m_mesh.get_corners()[3 * size_t(f.index) + c];
    }
    uint64_t face_count() const { return uint64_t(m_triangles) + m_quads; }

private:
    const SCENE::Object_tri& m_mesh;
    const TOPOLOGY::Dual_tri& m_dual;
    const std::vector<uint32_t>* m_quad_dual = nullptr;
    uint32_t m_triangles = 0;
    uint32_t m_quads = 0;
};

uint32_t reference(const Face& f) { return f.quad ? (f.index | TRIQTESS::QUAD_FACE) : f.index; }

// Sets bit 4 + corner, so a face touching at corner 2 gains 64. A face is listed when its flag is
// still 0, which keeps repeats out of the list.
struct Collect_border_vertices {
    Region_border* border;
    void operator()(const Face& g, uint32_t corner) const
    {
        uint8_t& flag = border->flag(reference(g));
        if (flag == REGION_FACE)
            return;
        if (flag == 0)
            border->faces.push_back(reference(g));
        flag = uint8_t(flag | (1u << (4 + corner)));
    }
};

// Every face around the vertex at corner c of f: forward across the edges ending at the
// vertex until the walk comes back to f, and, when it met a mesh border, backward from f
// across the edges starting there until the other border.
template <typename Action>
void for_all_one_ring_edges(const Graph& graph, const Action& visit, const Face& f, uint32_t c)
{
    // A closed fan cannot have more faces than the mesh, so a longer walk means that the graph
    // does not lead back to f.
    const uint64_t limit = graph.face_count() + 1;
    visit(f, c);
    Face current = f;
    uint32_t corner = c;
    bool border = false;
    for (uint64_t step = 0;; ++step) {
        if (step > limit)
            return;
        // Edge e runs from corner e to the next, so the edge ending at corner 0 of a triangle is
        // edge 2. The neighbour runs along the shared edge the other way, which makes the vertex
        // its corner k.
        const uint32_t n = graph.corners(current);
        Face next;
        uint32_t k;
        if (!graph.across(current, (corner + n - 1) % n, &next, &k)) {
            border = true;
            break;
        }
        if (next == f)
            break;
        visit(next, k);
        current = next;
        corner = k;
    }
    if (!border)
        return;
    current = f;
    corner = c;
    for (uint64_t step = 0; step <= limit; ++step) {
        Face next;
        uint32_t k;
        if (!graph.across(current, corner, &next, &k))
            return;
        // Backward, the shared edge ends at the vertex in the neighbour, so the vertex is one
        // corner after k.
        const uint32_t at = (k + 1) % graph.corners(next);
        visit(next, at);
        current = next;
        corner = at;
    }
}

} // namespace

uint8_t& Region_border::flag(uint32_t face)
{
    return (face & TRIQTESS::QUAD_FACE) ? flags[size_t(triangles) + (face & ~TRIQTESS::QUAD_FACE)] : flags[face];
}

void collect_base_border_faces(const SCENE::Object_tri& mesh, const TOPOLOGY::Dual_tri& dual, const uint32_t* faces,
                               uint32_t count, Region_border* border)
{
    const Graph graph(mesh, dual);
    const uint32_t triangles = mesh.get_tri_count();
    const uint32_t quads = mesh.is_type_of(SCENE::Object_triquad::CLASS_ID)
                               ? static_cast<const SCENE::Object_triquad&>(mesh).get_quad_count()
                               : 0;
    border->triangles = triangles;
    border->flags.assign(size_t(triangles) + quads, 0);
    border->faces.clear();
    std::vector<Face> region;
    region.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const Face f{faces[i] & ~TRIQTESS::QUAD_FACE, (faces[i] & TRIQTESS::QUAD_FACE) != 0};
        if (f.index >= (f.quad ? quads : triangles))
            continue;
        // Set even when the graph has no record of the face: it then counts as inside, but nothing
        // is crossed from it.
        border->flag(faces[i]) = REGION_FACE;
        if (graph.holds(f))
            region.push_back(f);
    }
    // Vector numbers come from the mesh's corners, which a hostile mesh can set anywhere.
    std::unordered_set<uint32_t> visited;
    const Collect_border_vertices collect{border};
    for (const Face& f : region) {
        const uint32_t n = graph.corners(f);
        bool border_edge[4] = {false, false, false, false};
        for (uint32_t e = 0; e < n; ++e) {
            Face g;
            uint32_t k;
            if (!graph.across(f, e, &g, &k))
                continue;
            uint8_t& flag = border->flag(reference(g));
            if (flag == REGION_FACE)
                continue;
            if (flag == 0)
                border->faces.push_back(reference(g));
            // k is the neighbour's own number for the shared edge, not e.
            flag = uint8_t(flag | (1u << k));
            border_edge[e] = true;
        }
        // Goes through the edges from the last one, 2, 0, 1 for a triangle; the order of
        // border->faces depends on it.
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t e = (i + n - 1) % n;
            if (!border_edge[e])
                continue;
            for (uint32_t c : {e, (e + 1) % n}) {
                const uint32_t v = graph.vector(f, c);
                if (visited.insert(v).second)
                    for_all_one_ring_edges(graph, collect, f, c);
            }
        }
    }
}

// values must hold two vectors per entry of counts: the u sum at 2 * target and the v sum after
// it. The sums are not divided by the counts here.
void add_face_derivatives(const uint32_t v[3], const SCENE::Vector3* positions, size_t position_count,
                          const float* texture, size_t texture_count, uint32_t stride,
                          qv::math::Vector<float, 3>* values, std::vector<unsigned int>* counts,
                          const std::vector<uint32_t>* remap)
{
    bool computed = false;
    SCENE::Vector3 du, dv;
    for (uint32_t j : {2u, 0u, 1u}) {
        uint32_t target = v[j];
        if (remap)
            target = v[j] < remap->size() ? (*remap)[v[j]] : 0xFFFFFFFFu;
        if (target == 0xFFFFFFFFu || target >= counts->size())
            continue;
        // Computed at the first corner with a target and reused for the others. All three corners
        // are range-checked, as each enters the result even if it has no target itself.
        if (!computed) {
            computed = true;
            const uint32_t a = j, b = (j + 1) % 3, c = (j + 2) % 3;
            for (uint32_t k = 0; k < 3; ++k)
                if (v[k] >= position_count || uint64_t(stride) * v[k] + 1 >= texture_count || stride < 2)
                    return;
            const SCENE::Vector3 &Pa = positions[v[a]], &Pb = positions[v[b]], &Pc = positions[v[c]];
            const float* Ta = texture + size_t(stride) * v[a];
            const float* Tb = texture + size_t(stride) * v[b];
            const float* Tc = texture + size_t(stride) * v[c];
            const float du1 = Tb[0] - Ta[0], dv1 = Tb[1] - Ta[1];
            const float du2 = Tc[0] - Ta[0], dv2 = Tc[1] - Ta[1];
            // Solves e1 = du * du1 + dv * dv1 and e2 = du * du2 + dv * dv2. Edges (2,0,0) and
            // (0,4,0) with texture steps (0.5,0) and (0,0.5) give det 0.25, du (4,0,0) and dv
            // (0,8,0).
            const float det = du1 * dv2 - du2 * dv1;
            // The negated comparison also returns for a NaN determinant.
            if (!(std::fabs(det) > 1e-6f))
                return;
            const SCENE::Vector3 e1 = SCENE::make_vector3(Pb.x - Pa.x, Pb.y - Pa.y, Pb.z - Pa.z);
            const SCENE::Vector3 e2 = SCENE::make_vector3(Pc.x - Pa.x, Pc.y - Pa.y, Pc.z - Pa.z);
            du = SCENE::make_vector3((e1.x * dv2 - e2.x * dv1) / det, (e1.y * dv2 - e2.y * dv1) / det,
                                     (e1.z * dv2 - e2.z * dv1) / det);
            dv = SCENE::make_vector3((e2.x * du1 - e1.x * du2) / det, (e2.y * du1 - e1.y * du2) / det,
                                     (e2.z * du1 - e1.z * du2) / det);
        }
        SCENE::Vector3& d0 = values[2 * size_t(target)];
        SCENE::Vector3& d1 = values[2 * size_t(target) + 1];
        d0 = SCENE::make_vector3(d0.x + du.x, d0.y + du.y, d0.z + du.z);
        d1 = SCENE::make_vector3(d1.x + dv.x, d1.y + dv.y, d1.z + dv.z);
        ++(*counts)[target];
    }
}

} // namespace TRIQREG
} // namespace QV
