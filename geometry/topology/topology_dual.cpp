/*
 * Builds the dual graph of a triangle or triangle/quad mesh by sorting its edges and pairing equal
 * ones, and reads and writes the resulting word lists. A Dualizer does its work in the
 * constructor: it sizes the lists, collects one record per face edge, sorts them so that shared
 * edges become adjacent, and links the two faces of each proper pair. The optional singularity
 * check comes last because it walks those links around the vertices. The lists belong to the dual
 * object, which the Dualizer only points into, so the dual must outlive it.
 */
#include "geometry/topology/topology_dual.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"

#include <algorithm>
#include <chrono>
#include <unordered_set>

namespace QV {
namespace TOPOLOGY {

using INTERNAL::Edge;

void Dual_tri::write_words(SERIAL::Serializer* serializer, const std::vector<uint32_t>& words)
{
    // The count goes first because read_words needs it to size the list; an empty list is written
    // as a zero count.
    serializer->write(static_cast<SERIAL::u32>(words.size()));
    serializer->write_array(words.data(), words.size());
}

void Dual_tri::read_words(SERIAL::Deserializer* deserializer, std::vector<uint32_t>* words)
{
    SERIAL::u32 count = 0;
    deserializer->read(&count);
    // A count the rest of the input cannot hold is refused before anything is allocated.
    if (!deserializer->check_count(count, 4, "dual graph words")) {
        words->clear();
        return;
    }
    words->assign(count, 0);
    deserializer->read_array(words->data(), count);
    // Zero is a valid face code, that of triangle 0, so words left at zero by a failed read would
    // pass for real links. An empty list cannot be mistaken that way.
    if (!deserializer->is_valid())
        words->clear();
}

const SERIAL::Serializable* Dual_tri::serialize(SERIAL::Serializer* serializer) const
{
    write_words(serializer, m_tri_dual);
    return this + 1;
}

SERIAL::Serializable* Dual_tri::deserialize(SERIAL::Deserializer* deserializer)
{
    read_words(deserializer, &m_tri_dual);
    return this + 1;
}

const SERIAL::Serializable* Dual_triquad::serialize(SERIAL::Serializer* serializer) const
{
    // Triangle words come before quad words, and deserialize must read them in the same order,
    // since nothing in the data tells the two lists apart.
    write_words(serializer, m_tri_dual);
    write_words(serializer, m_quad_dual);
    return this + 1;
}

SERIAL::Serializable* Dual_triquad::deserialize(SERIAL::Deserializer* deserializer)
{
    read_words(deserializer, &m_tri_dual);
    read_words(deserializer, &m_quad_dual);
    return this + 1;
}

Dualizer::Dualizer(Dual_tri* dual, const SCENE::Access_object<SCENE::Object_tri>& object,
                   bool singularity_check)
    : m_singularity_check(singularity_check), m_tri_words(&dual->m_tri_dual)
{
    m_object = object.get_ptr();
    if (m_object) {
        m_tri_count = m_object->get_tri_count();
        if (m_object->get_class_id() == SCENE::Object_triquad::CLASS_ID) {
            m_triquad = static_cast<const SCENE::Object_triquad*>(m_object);
            // Quads take part only when the mesh has them and the dual can store them. Otherwise
            // m_quad_count stays 0, the loops over quads do nothing, and a triangle edge shared
            // only with a quad ends up open.
            if (auto* triquad = dynamic_cast<Dual_triquad*>(dual)) {
                m_quad_words = &triquad->m_quad_dual;
                m_quad_count = m_triquad->get_quad_count();
            }
        }
        m_vertex_count = object.get_root() ? object.get_root()->get_vector_count() : 0;
    }
    // connect ORs bits into the packed words, so they have to start at zero. With a null object
    // the counts are 0 and the lists end up empty, dropping whatever they held before.
    m_tri_words->assign(size_t(TRI_WORDS) * m_tri_count, 0);
    if (m_quad_words)
        m_quad_words->assign(size_t(QUAD_WORDS) * m_quad_count, 0);

    const auto start = std::chrono::steady_clock::now();
    sort_edges();
    connect();
    if (m_singularity_check)
        detect_singularities();
    const double ms =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() * 1000.0;

    // The graph and counters are complete by now, so a missing logger costs only the statistics.
    LOG::ILogger* log = LOG::mod_log;
    if (!log)
        return;
    log->vstat(SYSTEM::M_TOPO, LOG::ILogger::GEO, "dual      :  tris/quads         ... %d/%d in %3.1f ms",
               int(m_tri_count), int(m_quad_count), ms);
    if (m_counters.singular_corners)
        log->vstat(SYSTEM::M_TOPO, LOG::ILogger::GEO, "             non 2-mn verts     ... %d",
                   int(m_counters.singular_corners));
    if (m_counters.non_manifold_edges)
        log->vstat(SYSTEM::M_TOPO, LOG::ILogger::GEO, "             non 2-mn edges     ... %d",
                   int(m_counters.non_manifold_edges));
    if (m_counters.non_oriented_edges)
        log->vstat(SYSTEM::M_TOPO, LOG::ILogger::GEO, "             non oriented edges ... %d",
                   int(m_counters.non_oriented_edges));
    if (m_counters.collapsed_edges)
        log->vstat(SYSTEM::M_TOPO, LOG::ILogger::GEO, "             collapsed edges    ... %d",
                   int(m_counters.collapsed_edges));
}

uint32_t Dualizer::vertex_of(bool is_quad, uint32_t face, uint32_t corner) const
{
    return is_quad ? m_triquad->get_quad_corners()[size_t(face) * 4 + corner]
                   : m_object->get_corners()[size_t(face) * 3 + corner];
}

void Dualizer::sort_edges()
{
    m_edges.clear();
    m_edges.reserve(size_t(3) * m_tri_count + size_t(4) * m_quad_count);
    for (int kind = 0; kind < 2; ++kind) {
        const bool quad = kind == 1;
        const uint32_t faces = quad ? m_quad_count : m_tri_count;
        const uint32_t n = quad ? 4 : 3;
        for (uint32_t f = 0; f < faces; ++f)
            for (uint32_t k = 0; k < n; ++k) {
                const uint32_t a = vertex_of(quad, f, k);
                const uint32_t b = vertex_of(quad, f, (k + 1) % n);
                // Ordering the two ends gives both faces of an edge the same key, while flag 4
                // keeps the direction. For triangle 5 with corners 7, 2, 9, edge 0 runs from 7 to
                // 2 and gets hi 7, lo 2, face code 10, flags 0; edge 1 runs from 2 to 9 and gets
                // hi 9, lo 2, flags 1 | 4 = 5.
                Edge e;
                e.m_vertex_hi = std::max(a, b);
                e.m_vertex_lo = std::min(a, b);
                e.m_face_code = f * 2 + (quad ? 1 : 0);
                e.m_flags = uint8_t(k | (b >= a ? 4 : 0) | (quad ? 8 : 0));
                m_edges.push_back(e);
            }
    }
    // Only the vertex pair is compared, so faces sharing an edge come in no fixed order within
    // their run.
    std::sort(m_edges.begin(), m_edges.end(), [](const Edge& x, const Edge& y) {
        return x.m_vertex_hi != y.m_vertex_hi ? x.m_vertex_hi < y.m_vertex_hi
                                              : x.m_vertex_lo < y.m_vertex_lo;
    });
}

// Finds the word for the neighbour across this edge: edge 1 of triangle 2 is word 2 * 4 + 1 = 9 of
// the triangle list.
uint32_t* Dualizer::slot_of(const Edge& e)
{
    const uint32_t face = e.m_face_code >> 1;
    if (e.m_flags & 8)
        return &(*m_quad_words)[size_t(face) * QUAD_WORDS + (e.m_flags & 3)];
    return &(*m_tri_words)[size_t(face) * TRI_WORDS + (e.m_flags & 3)];
}

// The packed word follows the neighbour codes and is shared by all edges of the face, so it must
// be changed with OR, not assigned.
uint32_t* Dualizer::packed_of(const Edge& e)
{
    const uint32_t face = e.m_face_code >> 1;
    if (e.m_flags & 8)
        return &(*m_quad_words)[size_t(face) * QUAD_WORDS + 4];
    return &(*m_tri_words)[size_t(face) * TRI_WORDS + 3];
}

void Dualizer::connect()
{
    const size_t count = m_edges.size();
    size_t i = 0;
    while (i < count) {
        const Edge& a = m_edges[i];
        // Tested before runs are measured, so that two collapsed edges at the same vertex are
        // never taken for a pair.
        if (a.m_vertex_hi == a.m_vertex_lo) {
            *slot_of(a) = NO_NEIGHBOUR;
            ++m_counters.collapsed_edges;
            ++m_counters.open_edges;
            ++i;
            continue;
        }
        size_t run = 1;
        while (i + run < count && m_edges[i + run].m_vertex_hi == a.m_vertex_hi &&
               m_edges[i + run].m_vertex_lo == a.m_vertex_lo)
            ++run;
        if (run == 1) {
            *slot_of(a) = NO_NEIGHBOUR;
            ++m_counters.open_edges;
            ++i;
        } else if (run == 2) {
            const Edge& b = m_edges[i + 1];
            // Faces with matching winding run along a shared edge in opposite directions, so equal
            // direction flags mean that the two disagree. Two edges of one face on the same vertex
            // pair are refused as well, which keeps a face from becoming its own neighbour.
            if (a.m_face_code == b.m_face_code || (a.m_flags & 4) == (b.m_flags & 4)) {
                *slot_of(a) = NO_NEIGHBOUR;
                ++m_counters.non_oriented_edges;
                ++m_counters.open_edges;
                // b is left alone and becomes open on the next step.
                ++i;
            } else {
                *slot_of(a) = b.m_face_code;
                *slot_of(b) = a.m_face_code;
                *packed_of(a) |= uint32_t(b.m_flags & 3) << (2 * (a.m_flags & 3));
                *packed_of(b) |= uint32_t(a.m_flags & 3) << (2 * (b.m_flags & 3));
                // If a is local edge 2 and b is local edge 1, a's packed word gains 1 << 4 and b's
                // gains 2 << 2, so each side can find the matching edge of the other.
                i += 2;
            }
        } else {
            // With three or more faces there is no single partner, so every one of them stays
            // open. Three triangles on one edge add 3 to open_edges but 1 to non_manifold_edges.
            for (size_t r = 0; r < run; ++r) {
                *slot_of(m_edges[i + r]) = NO_NEIGHBOUR;
                ++m_counters.open_edges;
            }
            ++m_counters.non_manifold_edges;
            i += run;
        }
    }
    m_edges.clear();
    m_edges.shrink_to_fit();
}

// Crosses from face to face over edges that touch the vertex: first over the edge ending at the
// corner, then, if that way meets an open edge, over the edge starting there. It needs the links
// made by connect. A closed ring of six triangles returns 6 from the first walk; an open fan of
// three entered at its middle face has 2 after the first walk and 3 after the second.
uint32_t Dualizer::get_vertex_valence(bool is_quad, uint32_t face, uint8_t corner) const
{
    const uint32_t start_code = face * 2 + (is_quad ? 1 : 0);
    auto record = [this](uint32_t code) -> const uint32_t* {
        if (code & 1)
            return &(*m_quad_words)[size_t(code >> 1) * QUAD_WORDS];
        return &(*m_tri_words)[size_t(code >> 1) * TRI_WORDS];
    };
    auto corners = [](uint32_t code) -> uint32_t { return (code & 1) ? 4 : 3; };
    // Joins pair half-edges one to one, so a walk either closes on the start face or meets
    // an open edge; the bound only guards against records that were not built here.
    const uint64_t limit = uint64_t(m_tri_count) + m_quad_count + 1;
    uint32_t count = 1;
    uint32_t code = start_code;
    uint32_t c = corner;
    for (;;) {
        const uint32_t n = corners(code);
        const uint32_t* rec = record(code);
        const uint32_t edge = (c + n - 1) % n;
        const uint32_t next = rec[edge];
        if (next == NO_NEIGHBOUR)
            break;
        if (next == start_code)
            return count;
        // The neighbour runs along the shared edge the other way, so there the edge starts at the
        // vertex, and its local edge number is also the vertex's corner number.
        c = (rec[n] >> (2 * edge)) & 3;
        code = next;
        if (++count > limit)
            return count;
    }
    // The count carries over from the first walk, so the start face is not counted twice.
    code = start_code;
    uint32_t edge = corner;
    for (;;) {
        const uint32_t* rec = record(code);
        const uint32_t n = corners(code);
        const uint32_t next = rec[edge];
        if (next == NO_NEIGHBOUR)
            return count;
        const uint32_t l = (rec[n] >> (2 * edge)) & 3;
        ++count;
        code = next;
        // In this direction the shared edge ends at the vertex in the neighbour, which puts the
        // vertex at corner l + 1. The edge leaving that corner is crossed next; for l = 2 in a
        // triangle that is edge 0.
        edge = (l + 1) % corners(code);
        if (count > limit)
            return count;
    }
}

// Compares the number of corners that name a vertex with the size of the one fan found from its
// first corner. They differ when the faces at the vertex do not form a single linked fan: if fans
// of 2 and 3 triangles touch only at a point, incidence is 5 and valence is 2 or 3, so all 5
// corners are marked.
void Dualizer::detect_singularities()
{
    std::vector<uint32_t> incidence(m_vertex_count, 0);
    std::vector<uint32_t> valence(m_vertex_count, 0);
    // Corners naming a vector the mesh does not have take no part in the count.
    for (int kind = 0; kind < 2; ++kind) {
        const bool quad = kind == 1;
        const uint32_t faces = quad ? m_quad_count : m_tri_count;
        const uint32_t n = quad ? 4 : 3;
        for (uint32_t f = 0; f < faces; ++f)
            for (uint32_t k = 0; k < n; ++k) {
                const uint32_t v = vertex_of(quad, f, k);
                if (v >= m_vertex_count)
                    continue;
                ++incidence[v];
                // Zero can stand for "not walked yet" because a fan has at least its start face.
                if (valence[v] == 0)
                    valence[v] = get_vertex_valence(quad, f, uint8_t(k));
            }
    }
    // Marking needs a second pass, as incidence is final only after every face has been counted.
    for (int kind = 0; kind < 2; ++kind) {
        const bool quad = kind == 1;
        const uint32_t faces = quad ? m_quad_count : m_tri_count;
        const uint32_t n = quad ? 4 : 3;
        for (uint32_t f = 0; f < faces; ++f)
            for (uint32_t k = 0; k < n; ++k) {
                const uint32_t v = vertex_of(quad, f, k);
                if (v >= m_vertex_count || incidence[v] == valence[v])
                    continue;
                // The marks sit above the two bits per edge: six bits for a triangle, so corner 2
                // sets bit 8, and eight for a quad, so corner 2 sets bit 10.
                if (quad)
                    (*m_quad_words)[size_t(f) * QUAD_WORDS + 4] |= 1u << (8 + k);
                else
                    (*m_tri_words)[size_t(f) * TRI_WORDS + 3] |= 1u << (6 + k);
                ++m_counters.singular_corners;
            }
    }
}

bool build_dual(Dual_tri* dual, const SCENE::Access_object<SCENE::Object_tri>& object,
                bool singularity_check, Dual_counters* counters)
{
    Dualizer dualizer(dual, object, singularity_check);
    // The constructor has already finished the build, so the counters are final. Open and
    // non-manifold edges do not by themselves change the return value; a caller that cares about
    // them has to ask for the counters.
    if (counters)
        *counters = dualizer.get_counters();
    return dualizer.is_manifold();
}

uint32_t get_nedge(const SCENE::Object_tri& object)
{
    struct Hash {
        // Multiplying by an odd constant keeps distinct keys distinct and spreads them out, which
        // helps where std::hash returns an integer unchanged.
        size_t operator()(uint64_t key) const { return std::hash<uint64_t>()(key * 0x9E3779B97F4A7C15ull); }
    };
    std::unordered_set<uint64_t, Hash> edges;
    const std::vector<uint32_t>& corners = object.get_corners();
    const size_t tris = corners.size() / 3;
    edges.reserve(tris * 2);
    for (size_t t = 0; t < tris; ++t)
        for (size_t k = 0; k < 3; ++k) {
            const uint32_t a = corners[t * 3 + k];
            const uint32_t b = corners[t * 3 + (k + 1) % 3];
            // The larger index fills the upper half of the key, so both directions of an edge
            // collapse into one entry. Triangles 0, 1, 2 and 2, 1, 3 insert six keys and leave
            // five.
            edges.insert((uint64_t(std::max(a, b)) << 32) | std::min(a, b));
        }
    return static_cast<uint32_t>(edges.size());
}

} // namespace TOPOLOGY
} // namespace QV
