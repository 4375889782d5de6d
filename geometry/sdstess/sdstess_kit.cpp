/*
 * Keeps one refinement step as kits: per parent face its points, its neighbour kits and the
 * numbers of its four children, from which a finer face is derived on demand. Kit_store::build
 * makes the kits from a parent level and its new points; face, crease_flags and face_crease_id
 * work out one child, rebuild_faces writes out the whole finer level, and parent_face goes back to
 * the coarser one. A kit is named by a ref, its index among the triangle or quad kits with
 * KIT_QUAD set for quads. NONE stands for an absent point, child or neighbour.
 */
#include "geometry/sdstess/sdstess_kit.h"

#include <algorithm>

namespace QV {
namespace SDSTESS {

// Points 0 to 2 are the corners and 3 + e is the point on edge e. Child c keeps corner c in its
// own slot c, which makes its outer edges carry the kit's edge numbers; face and face_crease_id
// depend on that. Child 3 is the centre, with slot j opposite corner j.
const uint8_t Hiratri_face::m_child_vtx_map[4][3] = {{0, 3, 5}, {3, 1, 4}, {5, 4, 2}, {4, 5, 3}};
// The same layout for quads: corners 0 to 3, edge points 4 to 7 and the centre at 8. Child c has
// corner c in slot c and the centre in the slot opposite.
const uint8_t Hiraquad_face::m_child_vtx_map[4][4] = {{0, 4, 8, 7}, {4, 1, 5, 8}, {8, 5, 2, 6}, {7, 8, 6, 3}};
// Entry c is the point on the edge after edge c, 4 + (c + 1) % 4; the table below gives the one
// before it, 4 + (c + 3) % 4.
const uint8_t Hiraquad_face::m_hq5[4] = {5, 6, 7, 4};
const uint8_t Hiraquad_face::m_hq7[4] = {7, 4, 5, 6};

namespace {

// A kit's flag words as a face's, for the rules that give its children theirs.
Face flags_of(Kit_face const& kit)
{
    // Only the two flag words are set; corners and neighbours keep their defaults, so the result
    // is no use for reading points.
    Face f;
    f.face_flags = kit.face_flags;
    f.crease_flags = kit.crease_flags;
    return f;
}

// Fills a kit of either kind from face f of the level refined last.
template <class Kit, unsigned N>
void fill_kit(Kit& kit, Face const& parent, size_t f, Kit_points const& points,
              const uint8_t (&map)[4][N])
{
    kit.face_flags = parent.face_flags;
    kit.crease_flags = parent.crease_flags;
    const unsigned n = parent.corners();
    // Collects all points the face could give, corners first and then edge points. The edge list
    // has four entries per face for triangles too, hence the stride of 4.
    uint32_t at[Kit::POINTS];
    for (unsigned c = 0; c < n; ++c) {
        at[c] = parent.v[c];
        at[n + c] = points.edge[4 * f + c];
    }
    if constexpr (Kit::POINTS == 9)
        at[8] = points.centre.empty() ? Kit_store::NONE : points.centre[f];
    if (points.child.empty()) {
        // Every face made its four children, which take every point.
        for (unsigned c = 0; c < 4; ++c)
            kit.children[c] = uint32_t(4 * f + c);
        std::copy(at, at + Kit::POINTS, kit.posblocks);
        return;
    }
    // Only the points a made child takes are the kit's: a ring kit lacks the rest.
    bool taken[Kit::POINTS] = {};
    // A triangle whose only made child is child 0 keeps points 0, 3 and 5 and has NONE in 1, 2 and
    // 4.
    for (unsigned c = 0; c < 4; ++c) {
        kit.children[c] = points.child[4 * f + c];
        if (kit.children[c] != Kit_store::NONE)
            for (unsigned i = 0; i < N; ++i)
                taken[map[c][i]] = true;
    }
    for (unsigned i = 0; i < Kit::POINTS; ++i)
        kit.posblocks[i] = taken[i] ? at[i] : Kit_store::NONE;
}

} // namespace

Kit_store Kit_store::build(Level const& parents, unsigned parent_level, Kit_points const& points)
{
    Kit_store s;
    const size_t nf = parents.faces.size();
    std::vector<uint32_t> ref(nf);
    size_t triangles = 0;
    for (const Face& p : parents.faces)
        triangles += p.quad() ? 0 : 1;
    s.m_triangles.reserve(triangles);
    s.m_quads.reserve(nf - triangles);
    // With no child list every face has four children. Otherwise the count is the highest child
    // number plus one: 0, 1, NONE, 2 gives 3.
    size_t children = 4 * nf;
    if (!points.child.empty()) {
        children = 0;
        for (uint32_t c : points.child)
            if (c != NONE)
                children = std::max<size_t>(children, size_t(c) + 1);
    }
    // Faces follow their kits, triangle kits first; only a band, or a level whose triangles
    // do not all come first, needs each face's kit listed.
    bool ordered = true;
    // Triangles all come first exactly when the first `triangles` faces hold no quad, so the rest
    // need no look.
    for (size_t f = 0; f < triangles && ordered; ++f)
        ordered = !parents.faces[f].quad();
    s.m_face_count = children;
    s.m_creased = !parents.crease_ids.empty();
    // With every face making four children in order, a face's base face is its number shifted down
    // by two bits per level: at parent level 2, face 37 comes from base face 37 >> 4 = 2.
    // Otherwise the origin is stored for each kit.
    if (parents.origin.empty() && ordered) {
        s.m_origin_shift = int(2 * parent_level);
    } else {
        s.m_triangle_origin.reserve(triangles);
        s.m_quad_origin.reserve(nf - triangles);
    }
    s.m_listed = !points.child.empty() || !ordered;
    if (s.m_listed) {
        s.m_sub_kit.resize(children, NONE);
        s.m_sub_child.resize(children, 0);
    }
    // With triangles first a face's kit follows from its number alone, so each kit takes its
    // neighbours as it is made; else once every kit has its number.
    auto ref_of = [triangles](uint32_t g) {
        // With 3 triangles, face 2 is triangle kit 2 and face 4 is quad kit 1 with KIT_QUAD set.
        return g < triangles ? g : uint32_t(g - triangles) | KIT_QUAD;
    };
    for (size_t f = 0; f < nf; ++f) {
        const Face& p = parents.faces[f];
        const uint32_t origin = uint32_t(base_face(parents, parent_level, f));
        Kit_face* kit;
        if (p.quad()) {
            ref[f] = uint32_t(s.m_quads.size()) | KIT_QUAD;
            s.m_quads.emplace_back();
            fill_kit(s.m_quads.back(), p, f, points, Hiraquad_face::m_child_vtx_map);
            if (s.m_origin_shift < 0)
                s.m_quad_origin.push_back(origin);
            kit = &s.m_quads.back();
        } else {
            ref[f] = uint32_t(s.m_triangles.size());
            s.m_triangles.emplace_back();
            fill_kit(s.m_triangles.back(), p, f, points, Hiratri_face::m_child_vtx_map);
            if (s.m_origin_shift < 0)
                s.m_triangle_origin.push_back(origin);
            kit = &s.m_triangles.back();
        }
        for (unsigned e = 0; e < p.corners() && s.m_creased; ++e) {
            const Crease_id id = parents.crease_id(uint32_t(f), e);
            if (!id.valid())
                continue;
            // A kit gets its block of ids at its first valid one, so kits without creases cost
            // nothing here. If the first creased kit is a quad with edge 2 creased, its base is 0
            // and slot 2 is set; a triangle creased next starts at 4.
            if (kit->crease_base == NONE) {
                kit->crease_base = uint32_t(s.m_crease_ids.size());
                s.m_crease_ids.resize(s.m_crease_ids.size() + p.corners());
            }
            s.m_crease_ids[kit->crease_base + e] = id;
        }
        for (unsigned c = 0; c < 4; ++c) {
            const uint32_t g = s.child(ref[f], c);
            // Fills the way back from a child to its kit and its place there, needed only when the
            // child's number does not give them.
            if (s.m_listed && g != NONE && g < children) {
                s.m_sub_kit[g] = ref[f];
                s.m_sub_child[g] = uint8_t(c);
            }
        }
        if (ordered) {
            uint32_t* neighbors = p.quad() ? s.m_quads.back().neighbors : s.m_triangles.back().neighbors;
            for (unsigned e = 0; e < p.corners(); ++e)
                neighbors[e] = p.boundary(e) || p.neighbor[e] >= nf ? NONE : ref_of(p.neighbor[e]);
        }
    }
    // A neighbour may come later in the level, and its ref is not known until the loop above has
    // numbered all kits; hence the separate pass.
    for (size_t f = 0; f < nf && !ordered; ++f) {
        const Face& p = parents.faces[f];
        uint32_t* neighbors = p.quad() ? s.m_quads[ref[f] & ~KIT_QUAD].neighbors : s.m_triangles[ref[f]].neighbors;
        for (unsigned e = 0; e < p.corners(); ++e)
            neighbors[e] = p.boundary(e) || p.neighbor[e] >= nf ? NONE : ref[p.neighbor[e]];
    }
    return s;
}

void Kit_store::rebuild_faces(Level& level, bool origins) const
{
    const size_t n = m_face_count;
    level.faces.resize(n);
    for (size_t f = 0; f < n; ++f)
        level.faces[f] = face(f);
    // Cleared even when there are no creases, because build reads an empty list as a level without
    // them. An empty origin list likewise lets build derive base faces by shifting.
    level.crease_ids.clear();
    if (m_creased) {
        level.crease_ids.resize(4 * n);
        for (size_t f = 0; f < n; ++f)
            for (unsigned e = 0; e < level.faces[f].corners(); ++e)
                level.crease_ids[4 * f + e] = face_crease_id(f, e);
    }
    level.origin.clear();
    if (origins) {
        level.origin.resize(n);
        for (size_t f = 0; f < n; ++f)
            level.origin[f] = face_origin(f);
    }
}

Face Kit_store::parent_face(uint32_t ref) const
{
    const Kit_face& kit = this->kit(ref);
    const uint32_t* posblocks = kit.quad() ? m_quads[ref & ~KIT_QUAD].posblocks : m_triangles[ref].posblocks;
    const uint32_t* neighbors = kit.quad() ? m_quads[ref & ~KIT_QUAD].neighbors : m_triangles[ref].neighbors;
    Face p = flags_of(kit);
    for (unsigned e = 0; e < p.corners(); ++e) {
        // The first points of a kit are the parent's corners in order, so they copy straight over;
        // in a kit with children left out, some may be NONE.
        p.v[e] = posblocks[e];
        p.neighbor[e] = neighbors[e] == NONE ? NONE : parent_number(neighbors[e]);
    }
    return p;
}

Crease_id Kit_store::crease_id(Kit_face const& kit, unsigned e) const
{
    // A kit without a block of ids answers with an invalid id, which callers test for before
    // halving it.
    return kit.crease_base == NONE ? Crease_id() : m_crease_ids[kit.crease_base + e];
}

Face Kit_store::face(size_t f) const
{
    const uint32_t ref = kit_of(f);
    const unsigned c = child_of(f);
    const Kit_face& kit = this->kit(ref);
    const Face parent = flags_of(kit);
    const unsigned n = parent.corners();
    const uint32_t* posblocks;
    const uint32_t* neighbors;
    if (kit.quad()) {
        const Hiraquad_face& q = m_quads[ref & ~KIT_QUAD];
        posblocks = q.posblocks;
        neighbors = q.neighbors;
    } else {
        const Hiratri_face& t = m_triangles[ref];
        posblocks = t.posblocks;
        neighbors = t.neighbors;
    }
    Face s;
    // Starts from what the parent's flags give child c; outer then adds the crease bits of the kit
    // edges the child lies on.
    s.crease_flags = parent.child_refine_byte(c);
    if (kit.quad())
        s.face_flags = FACE_QUAD;
    for (unsigned i = 0; i < n; ++i)
        s.v[i] = posblocks[kit.quad() ? Hiraquad_face::m_child_vtx_map[c][i] : Hiratri_face::m_child_vtx_map[c][i]];
    // Edge `e` of the child meets child `g` of the same kit at its edge `ge`, or the boundary
    // where that child was not made.
    auto inner = [&](unsigned e, uint32_t g, unsigned ge) {
        if (g == NONE) {
            s.face_flags |= 1u << (FACE_BOUNDARY_EDGE + e);
            return;
        }
        s.neighbor[e] = g;
        // Two bits per edge hold the neighbour's edge number: edge 2 meeting edge 3 adds 3 << 4 =
        // 48. The bits are only OR-ed in, so each edge may be set once.
        s.face_flags |= ge << (2 * e);
    };
    // Child edge e is the half of kit edge e at the kit's corner e (`first`) or at its corner
    // e+1; across it lies the neighbour kit's child at the same point.
    auto outer = [&](unsigned e, bool first) {
        s.crease_flags |= kit.crease_flags & ((1u << (CREASE_SHARP_EDGE + e)) | (1u << (CREASE_SMOOTH_EDGE + e)));
        const uint32_t nb = neighbors[e];
        uint32_t g = NONE;
        const unsigned h = kit.neighbor_edge(e);
        if (!kit.boundary(e) && nb != NONE) {
            const unsigned nn = this->kit(nb).quad() ? 4 : 3;
            // The neighbour runs along the shared edge the other way, so this kit's corner e is
            // the neighbour's corner h + 1. For h = 3 in a quad, the half at corner e meets child
            // 0 and the other half child 3. Either of those children has the shared half as its
            // edge h.
            g = child(nb, first ? (h + 1) % nn : h);
        }
        inner(e, g, h);
    };
    if (!kit.quad() && c == 3) {
        // The centre child's edge j meets child j-1's edge j.
        for (unsigned j = 0; j < 3; ++j)
            inner(j, child(ref, (j + 2) % 3), j);
        return s;
    }
    // Child c touches the kit's outline at two edges: the start half of edge c and the end half of
    // the edge before it.
    outer(c, true);
    outer(parent.prev(c), false);
    if (kit.quad()) {
        // For child 0, edge 1 runs from point 4 to the centre and meets edge 3 of child 1; edge 2
        // runs from the centre to point 7 and meets edge 0 of child 3.
        inner((c + 1) % 4, child(ref, (c + 1) % 4), (c + 3) % 4);
        inner((c + 2) % 4, child(ref, (c + 3) % 4), c);
    } else {
        inner((c + 1) % 3, child(ref, 3), (c + 1) % 3);
    }
    return s;
}

// Gives the same crease word as face(f) without working out points and neighbours, so a change to
// the crease rules in face has to be made here as well.
uint32_t Kit_store::crease_flags(size_t f) const
{
    const Kit_face& kit = this->kit(kit_of(f));
    const unsigned c = child_of(f);
    const Face parent = flags_of(kit);
    uint32_t flags = parent.child_refine_byte(c);
    if (!kit.quad() && c == 3)
        return flags;
    for (unsigned e : {c, parent.prev(c)})
        flags |= kit.crease_flags & ((1u << (CREASE_SHARP_EDGE + e)) | (1u << (CREASE_SMOOTH_EDGE + e)));
    return flags;
}

bool Kit_store::any_sharp() const
{
    auto sharp = [this](Kit_face const& kit, const uint32_t* children) {
        if (!(kit.crease_flags & (0xFu << CREASE_SHARP_EDGE)))
            return false;
        // A sharp kit edge alone is not enough: in a kit with children left out, the children
        // lying on that edge may not exist, so each made child is asked.
        for (unsigned c = 0; c < 4; ++c)
            if (children[c] != NONE && (crease_flags(children[c]) & (0xFu << CREASE_SHARP_EDGE)))
                return true;
        return false;
    };
    for (const Hiratri_face& kit : m_triangles)
        if (sharp(kit, kit.children))
            return true;
    for (const Hiraquad_face& kit : m_quads)
        if (sharp(kit, kit.children))
            return true;
    return false;
}

Crease_id Kit_store::face_crease_id(size_t f, unsigned e) const
{
    const uint32_t ref = kit_of(f);
    const unsigned c = child_of(f);
    const Kit_face& kit = this->kit(ref);
    const unsigned n = kit.quad() ? 4 : 3;
    // All edges of the centre child are new and lie on no parent edge, so they have no id.
    if (!kit.quad() && c == 3)
        return Crease_id();
    // For child 0 of a triangle, edge 0 is the start half of kit edge 0, edge 2 the end half of
    // kit edge 2, and edge 1 is inside the kit and gets an invalid id.
    if (e == c)
        return crease_id(kit, e).valid() ? crease_id(kit, e).half_at_start() : Crease_id();
    if (e == (c + n - 1) % n)
        return crease_id(kit, e).valid() ? crease_id(kit, e).half_at_end() : Crease_id();
    return Crease_id();
}

} // namespace SDSTESS
} // namespace QV
