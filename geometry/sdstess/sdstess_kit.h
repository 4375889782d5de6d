// Kits: the finest refinement held as the faces of the level before it, each with the points
// one refinement gave it. A triangle kit holds its three corners and the point on each edge
// (six points), a quad kit also its centre (nine); the kit's four children, the faces of the
// finest level, are read from those points through the child tables. Kits name their
// neighbours and children by number, so a store that grows moves nothing they refer to.
#pragma once

#include "geometry/sdstess/sdstess_crease.h"
#include "geometry/sdstess/sdstess_surface.h"

#include <cstdint>
#include <vector>

namespace QV {
namespace SDSTESS {

// The flag words every kit shares with the faces of a level (see `Face`) and where its crease
// ids start in the store's list, NONE when no edge of the kit is a smooth crease.
struct Kit_face {
    static constexpr uint32_t NONE = 0xffffffffu;
    uint32_t face_flags = 0;
    uint32_t crease_flags = 0;
    uint32_t crease_base = NONE;

    bool quad() const { return (face_flags & FACE_QUAD) != 0; }
    unsigned neighbor_edge(unsigned e) const { return (face_flags >> (2 * e)) & 3u; }
    bool boundary(unsigned e) const { return (face_flags >> (FACE_BOUNDARY_EDGE + e)) & 1u; }
};

// A kit neighbour: a triangle kit's number, or a quad kit's with KIT_QUAD set.
enum : uint32_t { KIT_QUAD = 1u << 31 };

// Points: corners 0..2, the point on edge e at 3 + e. Child c keeps corner c at its corner c;
// child 3 is the centre.
struct Hiratri_face : Kit_face {
    static constexpr unsigned POINTS = 6;
    static const uint8_t m_child_vtx_map[4][3];
    uint32_t children[4] = {NONE, NONE, NONE, NONE};
    uint32_t neighbors[3] = {NONE, NONE, NONE};
    uint32_t posblocks[POINTS] = {NONE, NONE, NONE, NONE, NONE, NONE};
};

// Points: corners 0..3, the point on edge e at 4 + e, the centre at 8. Child c keeps corner c
// at its corner c; its edges c and c-1 are halves of the kit's edges, edge c+1 meets child
// c+1 and edge c+2 child c-1.
struct Hiraquad_face : Kit_face {
    static constexpr unsigned POINTS = 9;
    static const uint8_t m_child_vtx_map[4][4];
    // Child c's point on the inner edge it shares with child c+1, and with child c-1.
    static const uint8_t m_hq5[4];
    static const uint8_t m_hq7[4];
    uint32_t children[4] = {NONE, NONE, NONE, NONE};
    uint32_t neighbors[4] = {NONE, NONE, NONE, NONE};
    uint32_t posblocks[POINTS] = {NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE};
};

// What the last refinement of a run leaves for its kits besides the faces it refined: per
// face the point on each edge (4 per face), per quad its centre (empty when no quad has
// children) and, when ring faces refined only their band, the number of child k of face f on
// the finest level at 4f + k (NONE where none was made; empty: child k of f is 4f + k).
struct Kit_points {
    std::vector<uint32_t> edge;
    std::vector<uint32_t> centre;
    std::vector<uint32_t> child;
};

// The kits of the finest level, triangle kits and quad kits in the order of the faces they
// come from. A kit's children are numbers of faces of the finest level, NONE for a ring kit's
// child that its band does not take; a point no child takes is NONE too. The children, in
// kit order and child order (triangle kits first, as the levels hold triangles first), are
// the finest level's faces in their order. The refiner makes the kits in place of the last
// level's faces; the faces are rebuilt from them only for the few readers that walk a level.
class Kit_store {
public:
    static constexpr uint32_t NONE = 0xffffffffu;

    // `parents` is the level the run refines last, `parent_level` levels below the base.
    static Kit_store build(Level const& parents, unsigned parent_level, Kit_points const& points);

    // The finest level's faces as refinement would have made them: corners, neighbours and
    // flag words, crease ids where the parents had any, and with `origins` each face's base
    // face. The level's points and corner flags are left as they are.
    void rebuild_faces(Level& level, bool origins) const;

    std::vector<Hiratri_face> const& triangles() const { return m_triangles; }
    std::vector<Hiraquad_face> const& quads() const { return m_quads; }
    Kit_face const& kit(uint32_t ref) const
    {
        return ref & KIT_QUAD ? static_cast<Kit_face const&>(m_quads[ref & ~KIT_QUAD]) : m_triangles[ref];
    }
    // The crease id of edge e of a kit, invalid when it has none.
    Crease_id crease_id(Kit_face const& kit, unsigned e) const;
    // The face of the parent level a kit was made from, with its corners (NONE where a ring
    // kit lacks the point), flag words and neighbours. Parent faces are numbered triangles
    // first, as every level refined from a control mesh holds them: triangle kit i is face i,
    // quad kit j face triangles().size() + j.
    Face parent_face(uint32_t ref) const;
    uint32_t parent_number(uint32_t ref) const
    {
        return ref & KIT_QUAD ? uint32_t(m_triangles.size()) + (ref & ~KIT_QUAD) : ref;
    }
    // The base face a kit descends from.
    uint32_t origin(uint32_t ref) const
    {
        if (m_origin_shift >= 0)
            return parent_number(ref) >> m_origin_shift;
        return ref & KIT_QUAD ? m_quad_origin[ref & ~KIT_QUAD] : m_triangle_origin[ref];
    }

    // The finest level's faces, read from the kits: face f is child child_of(f) of kit
    // kit_of(f), with the corners, neighbours, boundary and crease bits, refinement byte and
    // crease ids its kit hands it.
    size_t face_count() const { return m_face_count; }
    // Where every kit made four children, face f is child f & 3 of kit f >> 2 in kit order;
    // a ring band's kits make fewer, and each face's kit and child are listed.
    uint32_t kit_of(size_t f) const
    {
        if (!m_listed) {
            const size_t k = f >> 2;
            return k < m_triangles.size() ? uint32_t(k) : uint32_t(k - m_triangles.size()) | KIT_QUAD;
        }
        return m_sub_kit[f];
    }
    unsigned child_of(size_t f) const { return m_listed ? m_sub_child[f] : unsigned(f & 3u); }
    Face face(size_t f) const;
    // Corner k of face f, as face(f).v[k] without the rest.
    uint32_t vertex(size_t f, unsigned k) const
    {
        const uint32_t ref = kit_of(f);
        const unsigned c = child_of(f);
        // A fourth corner is asked only of quads, which only quad kits make; the bound keeps a
        // triangle kit's three-corner map in range whatever the caller's test.
        return ref & KIT_QUAD ? m_quads[ref & ~KIT_QUAD].posblocks[Hiraquad_face::m_child_vtx_map[c][k]]
                              : m_triangles[ref].posblocks[Hiratri_face::m_child_vtx_map[c][k < 3 ? k : 2]];
    }
    Crease_id face_crease_id(size_t f, unsigned e) const;
    // face(f).crease_flags without the rest.
    uint32_t crease_flags(size_t f) const;
    // Whether any face has a sharp edge: only a child on a kit's sharp edge has one.
    bool any_sharp() const;
    uint32_t face_origin(size_t f) const { return origin(kit_of(f)); }

private:
    uint32_t child(uint32_t ref, unsigned c) const
    {
        return ref & KIT_QUAD ? m_quads[ref & ~KIT_QUAD].children[c] : m_triangles[ref].children[c];
    }

    std::vector<Hiratri_face> m_triangles;
    std::vector<Hiraquad_face> m_quads;
    std::vector<Crease_id> m_crease_ids;
    // Where every parent face made four children and the parents hold triangles first, a
    // kit's base face is its parent number shifted by twice the parent level, and the lists
    // stay empty; else -1.
    int m_origin_shift = -1;
    std::vector<uint32_t> m_triangle_origin;
    std::vector<uint32_t> m_quad_origin;
    size_t m_face_count = 0;
    bool m_listed = false;
    bool m_creased = false;
    std::vector<uint32_t> m_sub_kit;
    std::vector<uint8_t> m_sub_child;
};

// The faces the output reads: the base level's when nothing was refined, else the kits'
// children.
class Output_faces {
public:
    Output_faces(Level const& base, Kit_store const* kits) : m_base(&base), m_kits(kits) {}
    size_t size() const { return m_kits ? m_kits->face_count() : m_base->faces.size(); }
    Face operator[](size_t f) const { return m_kits ? m_kits->face(f) : m_base->faces[f]; }
    uint32_t vertex(size_t f, unsigned k) const { return m_kits ? m_kits->vertex(f, k) : m_base->faces[f].v[k]; }
    // Whether any face has a sharp edge.
    bool any_sharp() const
    {
        if (!m_kits) {
            for (const Face& f : m_base->faces)
                if (f.crease_flags & (0xFu << CREASE_SHARP_EDGE))
                    return true;
            return false;
        }
        return m_kits->any_sharp();
    }
    // Calls fn(f, corners, n) for every face in order, the kits' children read straight from
    // their kits, as the output walks them.
    template <class Fn>
    void each(Fn&& fn) const
    {
        if (!m_kits) {
            for (size_t f = 0; f < m_base->faces.size(); ++f)
                fn(f, m_base->faces[f].v, m_base->faces[f].corners());
            return;
        }
        uint32_t v[4];
        for (const Hiratri_face& kit : m_kits->triangles())
            for (unsigned c = 0; c < 4; ++c)
                if (kit.children[c] != Kit_store::NONE) {
                    for (unsigned i = 0; i < 3; ++i)
                        v[i] = kit.posblocks[Hiratri_face::m_child_vtx_map[c][i]];
                    fn(size_t(kit.children[c]), v, 3u);
                }
        for (const Hiraquad_face& kit : m_kits->quads())
            for (unsigned c = 0; c < 4; ++c)
                if (kit.children[c] != Kit_store::NONE) {
                    for (unsigned i = 0; i < 4; ++i)
                        v[i] = kit.posblocks[Hiraquad_face::m_child_vtx_map[c][i]];
                    fn(size_t(kit.children[c]), v, 4u);
                }
    }
    bool quad(size_t f) const { return m_kits ? (m_kits->kit_of(f) & KIT_QUAD) != 0 : m_base->faces[f].quad(); }
    unsigned corners(size_t f) const { return quad(f) ? 4 : 3; }
    uint32_t origin(size_t f) const { return m_kits ? m_kits->face_origin(f) : uint32_t(base_face(*m_base, 0, f)); }

private:
    Level const* m_base;
    Kit_store const* m_kits;
};

} // namespace SDSTESS
} // namespace QV
