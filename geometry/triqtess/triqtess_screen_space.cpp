/*
 * Refines base faces by how long their edges look through the camera, and cuts a face at the near
 * plane first. Positions are kept in camera space, where the near test is a comparison of z. A
 * clip_and_split method sorts the current face by the bits of its clipped corners; the pieces in
 * front are refined before the one along the cut is fanned, because the fan picks up the splits
 * they left in the shared edge map.
 */
#include "geometry/triqtess/triqtess_screen_space.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"

#include <cmath>
#include <limits>

namespace QV {
namespace TRIQTESS {

namespace {

// Border flags hold edge k, from corner k to the next, in bit k and corner k in bit 4 + k. Here k
// wraps at 3, so E(4) is 0x02 and C(4) is 0x20.
inline uint8_t E(uint32_t k) { return uint8_t(1u << (k % 3)); }
inline uint8_t C(uint32_t k) { return uint8_t(1u << (4 + k % 3)); }

} // namespace

Screen_space_tessellator::Screen_space_tessellator(const SCENE::Access_object<SCENE::Object_tri>& base,
                                                   const GAPLIB::Default_gap_context& context,
                                                   bool share_base_vectors)
    : Adaptive_tessellator(base, context, share_base_vectors, false), m_view(&context.m_view)
{
    if (const CAMERA::Camera* camera = context.m_view.m_camera.get_ptr()) {
        m_orthographic = camera->get_orthographic();
        m_near = camera->get_clip_min();
    }
}

SCENE::Vector3 Screen_space_tessellator::base_position(uint32_t base_index) const
{
    return GAPLIB::transform_point(m_context.m_obj2cam, Adaptive_tessellator::base_position(base_index));
}

// Gives squared lengths, entry k for the edge from corner k to the next. An edge wholly out of
// view gets 0, so its length gives no cause for a split.
void Screen_space_tessellator::get_edge_lengths(const SCENE::Vector3* c, uint32_t n, float* lengths, bool*) const
{
    SCENE::Vector3 p[4];
    bool in_view[4];
    const float(&f)[2][2] = m_view->m_frustum;
    for (uint32_t k = 0; k < n; ++k) {
        // The camera looks down negative z, so (2, 0, -4) projects to (0.5, 0). Depth 0 would
        // divide by zero; it and depth 1 keep x and y unchanged.
        if (m_orthographic || c[k].z == 0 || c[k].z == 1)
            p[k] = SCENE::make_vector3(c[k].x, c[k].y, 0);
        else
            p[k] = SCENE::make_vector3(-c[k].x / c[k].z, -c[k].y / c[k].z, 0);
        in_view[k] = f[0][0] <= p[k].x && p[k].x <= f[0][1] && f[1][0] <= p[k].y && p[k].y <= f[1][1];
    }
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t j = (k + 1) % n;
        if (!in_view[k] && !in_view[j] && !m_view->does_intersect_border(GAPLIB::Edge3f(p[k], p[j]))) {
            lengths[k] = 0;
            continue;
        }
        const float dx = p[j].x - p[k].x, dy = p[j].y - p[k].y;
        lengths[k] = dx * dx + dy * dy;
    }
}

bool Screen_space_tessellator::is_clipped(uint8_t corner) const
{
    // Points in front have negative z. With a near distance of 1, z = -3 is kept, while z = -1, on
    // the plane itself, already counts as clipped.
    return m_corner_positions[corner & 3u].z + m_near >= 0;
}

void Screen_space_tessellator::refine(const SCENE::Tri& t)
{
    if (recursive_split(t, 0))
        m_refined = true;
}

void Screen_space_tessellator::refine(const SCENE::Quad& q)
{
    if (recursive_split(q, 0))
        m_refined = true;
}

void Screen_space_tessellator::border_refine(const SCENE::Tri& t, uint8_t flags)
{
    if (recursive_border_split(t, flags, 0))
        m_refined = true;
}

uint32_t Screen_space_tessellator::get_clip_vector_index(const SCENE::Quad& V, uint8_t a, uint8_t b)
{
    // Both faces of an edge must arrive at the same key, so the point is always worked out
    // from the lower-numbered end.
    if (V.v[a] > V.v[b])
        std::swap(a, b);
    // t weighs corner a and solves zb + t * (za - zb) = -near: with near 1, za = -3 and zb = 1 it
    // is -2 / -4 = 0.5. When the depths nearly agree, the end with the smaller z is taken, or b on
    // a tie.
    const float za = m_corner_positions[a].z, zb = m_corner_positions[b].z;
    const float d = za - zb;
    float t;
    if (!(std::fabs(d) < 1e-6f))
        t = float((-double(m_near) - double(zb)) / double(d));
    else
        t = zb > za ? 1.0f : 0.0f;
    // A corner that is not a number gives no point on the edge; the map of pending splits
    // cannot order such a key.
    if (!(t >= 0))
        t = std::isnan(t) ? 0.5f : 0.0f;
    else if (t > 1)
        t = 1;
    return get_edge_split_vector_index(V.v[a], V.v[b], a, b, t);
}

void Screen_space_tessellator::recursive_refine_clipped_tri(const SCENE::Tri& t, uint8_t i, uint8_t j)
{
    // Pieces still to write; each split of the edge gives two, so the stack stays as deep as
    // the neighbour's splits along it.
    std::vector<SCENE::Tri> pending(1, t);
    while (!pending.empty()) {
        const SCENE::Tri T = pending.back();
        pending.pop_back();
        const uint32_t low = std::min(T.v[i], T.v[j]), high = std::max(T.v[i], T.v[j]);
        // Minus infinity sorts before every t, so this finds the first split waiting on the edge,
        // wherever it lies. With T = (5, 8, 9), i = 1, j = 2 and vector 12 waiting on 8-9, the
        // halves are (5, 8, 12) and (5, 12, 9), whose shorter edges are looked up in turn.
        auto it = m_edge_splits.lower_bound(Edge{low, high, -std::numeric_limits<float>::infinity()});
        if (it != m_edge_splits.end() && it->first.low == low && it->first.high == high) {
            const uint32_t x = it->second;
            m_edge_splits.erase(it);
            SCENE::Tri first = T, second = T;
            first.v[j] = x;
            second.v[i] = x;
            // The first half is written first.
            pending.push_back(second);
            pending.push_back(first);
            continue;
        }
        add_face(T, m_current_face, m_current_is_quad);
    }
}

void Screen_space_tessellator::clip_and_split_current_base_triangle()
{
    const SCENE::Tri V{{m_current_tri[0], m_current_tri[1], m_current_tri[2]}};
    unsigned o = 0;
    for (uint8_t k = 0; k < 3; ++k)
        if (is_clipped(k))
            o |= 1u << k;
    if (o == 0) {
        refine(V);
        return;
    }
    if (o == 7) {
        if (m_faces_started)
            add_face(V, m_current_face, m_current_is_quad);
        return;
    }
    if (!m_faces_started)
        insert_first_base_faces();
    // c is the corner alone on its side of the plane, clipped or not. For o = 5 corners 0 and 2
    // are clipped and c is 1.
    const bool one = o == 1 || o == 2 || o == 4;
    uint8_t c = 0;
    for (uint8_t k = 0; k < 3; ++k)
        if (((o >> k) & 1u) == (one ? 1u : 0u))
            c = k;
    const uint8_t a = uint8_t((c + 1) % 3), b = uint8_t((c + 2) % 3);
    const SCENE::Quad Q{{V.v[0], V.v[1], V.v[2], null_index}};
    const uint32_t m1 = get_clip_vector_index(Q, c, a);
    const uint32_t m2 = get_clip_vector_index(Q, c, b);
    // p3 holds corner c and the cut m1-m2; p1 and p2 divide the four-sided rest along a-m2. For
    // corners (10, 11, 12) with c = 1, m1 = 20 and m2 = 21, p1 is (10, 21, 12), p2 is (21, 20, 12)
    // and p3 is (21, 11, 20).
    SCENE::Tri p1 = V, p2 = V, p3 = V;
    p1.v[c] = m2;
    p2.v[c] = m1;
    p2.v[b] = m2;
    p3.v[a] = m1;
    p3.v[b] = m2;
    if (one) {
        // Of the two front pieces only p2 has the cut as an edge, so it must be refined before p3
        // is fanned along a-b, where p3 holds the cut.
        refine(p1);
        refine(p2);
        recursive_refine_clipped_tri(p3, a, b);
    } else {
        refine(p3);
        add_face(p1, m_current_face, m_current_is_quad);
        recursive_refine_clipped_tri(p2, c, b);
    }
}

void Screen_space_tessellator::clip_and_split_current_base_quad()
{
    const SCENE::Quad V{{m_current_quad[0], m_current_quad[1], m_current_quad[2], m_current_quad[3]}};
    unsigned u = 0;
    for (uint8_t k = 0; k < 4; ++k)
        if (is_clipped(k))
            u |= 1u << k;
    if (u == 0) {
        refine(V);
        return;
    }
    if (u == 15) {
        if (m_faces_started)
            add_face(V, m_current_face, m_current_is_quad);
        return;
    }
    if (!m_faces_started)
        insert_first_base_faces();
    auto vec = [&V](unsigned k) { return V.v[k % 4]; };
    // One clipped corner, two neighbouring ones and three each have their own way to cut the quad.
    // Masks 5 and 10, two opposite corners, are what is left for the default.
    switch (u) {
    case 1:
    case 2:
    case 4:
    case 8: {
        const uint8_t c = u == 1 ? 0 : u == 2 ? 1 : u == 4 ? 2 : 3;
        const uint8_t p = uint8_t((c + 3) % 4), x = uint8_t((c + 1) % 4), o = uint8_t((c + 2) % 4);
        const uint32_t mp = get_clip_vector_index(V, c, p);
        const uint32_t mx = get_clip_vector_index(V, c, x);
        // The five-sided front is a triangle and a quad that meet along o-mp. The quad holds the
        // cut, so the corner triangle behind comes last.
        refine(SCENE::Tri{{vec(o), vec(p), mp}});
        refine(SCENE::Quad{{vec(o), mp, mx, vec(x)}});
        recursive_refine_clipped_tri(SCENE::Tri{{vec(c), mx, mp}}, 1, 2);
        break;
    }
    case 3:
    case 6:
    case 12:
    case 9: {
        const uint8_t A = u == 3 ? 0 : u == 6 ? 1 : u == 12 ? 2 : 3;
        const uint8_t B = uint8_t((A + 1) % 4), Cc = uint8_t((A + 2) % 4), D = uint8_t((A + 3) % 4);
        const uint32_t w1 = get_clip_vector_index(V, A, D);
        const uint32_t w2 = get_clip_vector_index(V, B, Cc);
        refine(SCENE::Quad{{vec(D), w1, w2, vec(Cc)}});
        add_face(SCENE::Tri{{vec(A), vec(B), w2}}, m_current_face, m_current_is_quad);
        recursive_refine_clipped_tri(SCENE::Tri{{vec(A), w2, w1}}, 1, 2);
        break;
    }
    case 14:
    case 13:
    case 11:
    case 7: {
        const uint8_t c = u == 14 ? 0 : u == 13 ? 1 : u == 11 ? 2 : 3;
        const uint8_t p = uint8_t((c + 3) % 4), x = uint8_t((c + 1) % 4), o = uint8_t((c + 2) % 4);
        const uint32_t m1 = get_clip_vector_index(V, p, c);
        const uint32_t m2 = get_clip_vector_index(V, x, c);
        refine(SCENE::Tri{{vec(c), m2, m1}});
        add_face(SCENE::Tri{{vec(o), m2, vec(x)}}, m_current_face, m_current_is_quad);
        add_face(SCENE::Tri{{vec(o), vec(p), m1}}, m_current_face, m_current_is_quad);
        recursive_refine_clipped_tri(SCENE::Tri{{vec(o), m1, m2}}, 1, 2);
        break;
    }
    default:
        if (LOG::mod_log)
            LOG::mod_log->vdebug(SYSTEM::M_TRIT, LOG::ILogger::GEO,
                                 "Two non-incident clipped vertices (clipped vertices %d).", int(u));
        add_face(V, m_current_face, m_current_is_quad);
        break;
    }
}

// Cuts the triangle into the same three pieces as the plain form, but writes a piece only where it
// touches a flagged edge or corner. The flags are first carried over to the piece's own corner
// slots.
void Screen_space_tessellator::clip_and_split_current_border_base_triangle(uint8_t f)
{
    const SCENE::Tri V{{m_current_tri[0], m_current_tri[1], m_current_tri[2]}};
    unsigned o = 0;
    for (uint8_t k = 0; k < 3; ++k)
        if (is_clipped(k))
            o |= 1u << k;
    if (o == 0) {
        if (f == 0)
            refine(V);
        else
            border_refine(V, f);
        return;
    }
    if (o == 7) {
        if (m_faces_started)
            add_face(V, m_current_face, m_current_is_quad);
        return;
    }
    if (!m_faces_started)
        insert_first_base_faces();
    const bool one = o == 1 || o == 2 || o == 4;
    uint8_t c = 0;
    for (uint8_t k = 0; k < 3; ++k)
        if (((o >> k) & 1u) == (one ? 1u : 0u))
            c = k;
    const uint8_t a = uint8_t((c + 1) % 3), b = uint8_t((c + 2) % 3);
    const SCENE::Quad Q{{V.v[0], V.v[1], V.v[2], null_index}};
    const uint32_t m1 = get_clip_vector_index(Q, c, a);
    const uint32_t m2 = get_clip_vector_index(Q, c, b);
    SCENE::Tri p1 = V, p2 = V, p3 = V;
    p1.v[c] = m2;
    p2.v[c] = m1;
    p2.v[b] = m2;
    p3.v[a] = m1;
    p3.v[b] = m2;
    if (one) {
        // p1 has m2 in slot c and holds no part of edge c. If that edge is flagged, p1 meets it
        // only at corner a and gets that corner's flag: with c = 0 and f = 0x01, d1 is 0x20 and d2
        // is 0x01.
        uint8_t d1 = uint8_t(f & ~(E(c) | C(c)));
        if (f & E(c))
            d1 |= C(a);
        if (d1)
            border_refine(p1, d1);
        // p2 keeps the part of edge c from m1 to a. It meets edge b only at m2 and edge a only at
        // corner a, so those two edges turn into corner flags.
        uint8_t d2 = uint8_t(f & (C(a) | E(c)));
        if (f & E(b))
            d2 |= C(b);
        if (f & E(a))
            d2 |= C(a);
        if (!d2)
            return;
        border_refine(p2, d2);
        if (f & E(c))
            recursive_refine_clipped_tri(p3, a, b);
        return;
    }
    // Slots a and b of p3 hold the cut points, so the flags of the original corners a and b and of
    // the edge between them have no place in it.
    const uint8_t d1 = uint8_t(f & ~(C(a) | E(a) | C(b)));
    if (!d1)
        return;
    border_refine(p3, d1);
    if (f & E(b))
        add_face(p1, m_current_face, m_current_is_quad);
    if (f & (E(b) | E(c)))
        recursive_refine_clipped_tri(p2, c, b);
}

void Screen_space_tessellator::refine_current()
{
    prepare_current();
    if (m_current_is_quad) {
        clip_and_split_current_base_quad();
        return;
    }
    const uint32_t* t = m_current_tri;
    if (t[0] != t[1] && t[1] != t[2] && t[0] != t[2])
        clip_and_split_current_base_triangle();
}

bool Screen_space_tessellator::run(const uint32_t* faces, uint32_t count)
{
    run_faces(faces, count);
    return m_refined && m_faces_started;
}

bool Screen_space_tessellator::run(uint32_t face)
{
    const bool quad = (face & QUAD_FACE) != 0;
    const uint32_t index = face & ~QUAD_FACE;
    const uint32_t n = quad ? 4 : 3;
    uint32_t corners[4];
    for (uint32_t k = 0; k < n; ++k) {
        corners[k] = corner_vector(quad ? (index | QUAD_FACE) : index, k);
        if (corners[k] == null_index)
            return m_faces_started;
    }
    m_vector_positions.reserve(m_vector_positions.size() + 50);
    m_current_is_quad = quad;
    m_current_face = index;
    for (uint32_t k = 0; k < n; ++k) {
        // Vector and position are appended in step so that position k belongs to vector k, which
        // holds only when numbering starts at 0.
        const uint32_t v = add_refinement_vector(index, quad, base_coord[k]);
        m_vector_positions.push_back(base_position(corners[k]));
        (quad ? m_current_quad : m_current_tri)[k] = v;
    }
    for (uint32_t k = 0; k < n; ++k)
        m_corner_positions[k] = position(quad ? m_current_quad[k] : m_current_tri[k]);
    m_depth_warned = false;
    if (quad)
        clip_and_split_current_base_quad();
    else
        clip_and_split_current_base_triangle();
    return m_faces_started;
}

void Screen_space_tessellator::run_border_tessellation(const uint32_t* faces, uint32_t count,
                                                       const uint8_t* tri_flags, const uint8_t*)
{
    const uint32_t triangles = m_base.get_ptr() ? m_base->get_tri_count() : 0;
    const uint32_t quads = m_base_triquad ? m_base_triquad->get_quad_count() : 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t face = faces[i];
        const bool quad = (face & QUAD_FACE) != 0;
        const uint32_t index = face & ~QUAD_FACE;
        if (index >= (quad ? quads : triangles))
            continue;
        if (!(quad ? set_current_base_quad(index) : set_current_base_tri(index)))
            continue;
        prepare_current();
        // Quads have no border form here: they are refined in full and their flags are not read.
        if (quad) {
            clip_and_split_current_base_quad();
            continue;
        }
        if (!tri_flags)
            continue;
        // Flags are found by base triangle, not by place in the list. Edge bits win over corner
        // bits: 0x21 is passed on as 0x01, and 0x20 stays 0x20.
        const uint8_t raw = tri_flags[index];
        clip_and_split_current_border_base_triangle((raw & 0x0F) ? uint8_t(raw & 0x0F) : uint8_t(raw & 0xF0));
    }
}

} // namespace TRIQTESS
} // namespace QV
