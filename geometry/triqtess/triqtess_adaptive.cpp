/*
 * Refines the faces of a base mesh by halving edges whose squared length exceeds a threshold, down
 * to a depth limit. run_faces makes each face current, refine_current gathers its corner
 * positions, and recursive_split measures the edges through the subclass's get_edge_lengths, picks
 * a split and recurses, emitting the pieces that need no more. Positions of new vectors are stored
 * as they are made, because the next measurement reads them. The border variants choose splits by
 * the same rules but pass edge and corner flags down to decide which pieces go on. Without a face
 * list, output begins at the first split.
 */
#include "geometry/triqtess/triqtess_adaptive.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"

#include <algorithm>
#include <cmath>

namespace QV {
namespace TRIQTESS {

namespace {

enum { WARN_NO_THRESHOLD = 2, WARN_DEPTH = 5 };

// Stands in for a position that cannot be found, so that position() can still return a reference.
const SCENE::Vector3 s_origin = SCENE::make_vector3(0, 0, 0);

double clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

} // namespace

Adaptive_tessellator::Adaptive_tessellator(const SCENE::Access_object<SCENE::Object_tri>& base,
                                           const GAPLIB::Gap_context& context, bool share_base_vectors,
                                           bool triquad_output)
    : Tessellator(base, share_base_vectors, triquad_output), m_context(context),
      m_threshold(context.get_approx().m_max_sq_length)
{
    // Without a positive finite length every edge would be split down to the depth limit.
    // A negative length squares to a positive threshold; it is no length all the same.
    const GAPLIB::Approx_evaluator& approx = context.get_approx();
    // The two length methods are checked on const_u as well; for other methods the squared
    // threshold alone decides.
    const bool length_method = approx.method == SCENE::Approx::LENGTH_3D || approx.method == SCENE::Approx::LENGTH_PIXEL;
    m_can_refine = std::isfinite(m_threshold) && m_threshold > 0 &&
                   (!length_method || (std::isfinite(approx.const_u) && approx.const_u > 0));
    // The max turns a negative or NaN threshold into 0 before the root is taken for the message.
    if (!m_can_refine && LOG::mod_log)
        LOG::mod_log->warning(SYSTEM::M_TRIQTESS, LOG::ILogger::GEO, WARN_NO_THRESHOLD,
                              "approximation length %g allows no adaptive refinement; faces are left as they are",
                              double(std::sqrt(std::max(0.0f, m_threshold))));
    // In shared mode a base vector keeps its base number, so its position is read straight from an
    // array: the mesh's own, or a camera-space copy when lengths are measured in pixels.
    // m_base_positions only points at that array and does not own it.
    if (share_base_vectors) {
        const std::vector<SCENE::Vector3>& vectors = m_base.get_vectors();
        if (context.get_approx().method == SCENE::Approx::LENGTH_PIXEL) {
            m_camera_positions.reserve(vectors.size());
            for (const SCENE::Vector3& p : vectors)
                m_camera_positions.push_back(GAPLIB::transform_point(context.m_obj2cam, p));
            m_base_positions = m_camera_positions.empty() ? nullptr : m_camera_positions.data();
        } else {
            m_base_positions = vectors.empty() ? nullptr : vectors.data();
        }
    }
}

void Adaptive_tessellator::clear()
{
    m_camera_positions.clear();
    m_vector_positions.clear();
    Tessellator::clear();
}

// Numbers below m_shared_vector_count are base vectors, the rest index m_vector_positions. The
// reference may point into that growing vector, so callers copy the result before they split
// anything; the next new vector can move the storage.
const SCENE::Vector3& Adaptive_tessellator::position(uint32_t v) const
{
    if (v < m_shared_vector_count)
        return m_base_positions ? m_base_positions[v] : s_origin;
    const size_t k = v - m_shared_vector_count;
    return k < m_vector_positions.size() ? m_vector_positions[k] : s_origin;
}

SCENE::Vector3 Adaptive_tessellator::base_position(uint32_t b) const
{
    const std::vector<SCENE::Vector3>& vectors = m_base.get_vectors();
    return b < vectors.size() ? vectors[b] : s_origin;
}

uint32_t Adaptive_tessellator::create_edge_split_vector(uint32_t a, uint32_t b, uint8_t corner_a, uint8_t corner_b,
                                                        float t)
{
    // The base class appends the new vector with its coordinate in the current base face. The
    // position is worked out from that coordinate and the base face's corners, not from the
    // positions of a and b.
    const uint32_t v = Tessellator::create_edge_split_vector(a, b, corner_a, corner_b, t);
    const Ref_vector& r = m_refinement_vectors.back();
    const double u = clamp01(r.coord.x), w = clamp01(r.coord.y);
    double weights[4];
    int n;
    // Quad corners lie at (0,0), (1,0), (1,1) and (0,1) and get bilinear weights; triangle corners
    // lie at (0,0), (1,0) and (1,1). In a triangle the coordinate (0.5, 0.25) gives the weights
    // 0.5, 0.25 and 0.25.
    if (m_current_is_quad) {
        weights[0] = (1 - u) * (1 - w);
        weights[1] = u * (1 - w);
        weights[2] = u * w;
        weights[3] = (1 - u) * w;
        n = 4;
    } else {
        weights[0] = 1 - u;
        weights[1] = clamp01(u - w);
        weights[2] = w;
        n = 3;
    }
    float p[3] = {0, 0, 0};
    for (int c = 0; c < n; ++c) {
        const SCENE::Vector3& q = m_corner_positions[c];
        p[0] += float(q.x * weights[c]);
        p[1] += float(q.y * weights[c]);
        p[2] += float(q.z * weights[c]);
    }
    // Must be appended once for each new vector and in the same order, or position() would return
    // a neighbour's place for every later number.
    m_vector_positions.push_back(SCENE::make_vector3(p[0], p[1], p[2]));
    return v;
}

// Warns once per base face, however many of its pieces reach the limit; prepare_current resets the
// flag.
void Adaptive_tessellator::warn_depth()
{
    if (m_depth_warned)
        return;
    m_depth_warned = true;
    if (LOG::mod_log)
        LOG::mod_log->warning(SYSTEM::M_TRIQTESS, LOG::ILogger::GEO, WARN_DEPTH,
                              "Adaptive_tessellator reached max number of recursive splits  in Object %d, %s %d.",
                              int(m_base.get_tag().get_uint()), m_current_is_quad ? "quad" : "tri",
                              int(m_current_face));
}

// Returns false only for a base face that was left whole. Depth rises by two with each split, once
// on the way into the split method and once on the way to its children, so a base face runs at 0,
// its children at 2 and theirs at 4.
bool Adaptive_tessellator::recursive_split(const SCENE::Tri& t, uint32_t depth)
{
    SCENE::Vector3 P[3];
    for (int k = 0; k < 3; ++k)
        P[k] = position(t.v[k]);
    float l[3];
    // Preset because a subclass may leave it alone, as the object-space one does.
    bool force_1_4 = false;
    get_edge_lengths(P, 3, l, &force_1_4);
    uint32_t m = l[1] > l[0] ? 1 : 0;
    if (l[2] > l[m])
        m = 2;
    if (m_can_refine && l[m] > m_threshold) {
        if (depth < MAX_SPLIT_DEPTH) {
            if (!m_faces_started)
                insert_first_base_faces();
            // Four children are made only if all three edges are over the threshold and the shape
            // is not too long; otherwise the longest edge alone is halved. With threshold 1,
            // squared lengths 4, 4, 3 pass (4 <= 6) and give four, while 9, 4, 4 fail (9 > 8) and
            // give two. force_1_4 waives the shape test but not the threshold.
            const float s = std::min(l[(m + 1) % 3], l[(m + 2) % 3]);
            if ((force_1_4 || l[m] <= 2 * s) && s > m_threshold)
                do_1_4_split(t, depth + 1);
            else
                do_1_2_split(t, uint8_t(m), depth + 1);
            return true;
        }
        warn_depth();
    }
    // Before the first split nothing is emitted, and insert_first_base_faces adds the faces passed
    // so far if one comes. The base face goes along with each piece, so a triangle cut from a quad
    // is still recorded under that quad.
    if (m_faces_started)
        add_face(t, m_current_face, m_current_is_quad);
    return depth != 0;
}

bool Adaptive_tessellator::recursive_split(const SCENE::Quad& q, uint32_t depth)
{
    SCENE::Vector3 P[4];
    for (int k = 0; k < 4; ++k)
        P[k] = position(q.v[k]);
    float l[4];
    bool force_1_4 = false;
    get_edge_lengths(P, 4, l, &force_1_4);
    uint32_t m = 0;
    for (uint32_t k = 1; k < 4; ++k)
        if (l[k] > l[m])
            m = k;
    if (m_can_refine && l[m] > m_threshold) {
        if (depth < MAX_SPLIT_DEPTH) {
            if (!m_faces_started)
                insert_first_base_faces();
            // As with triangles, an edge is halved only if it is over the threshold itself, so the
            // decision does not depend on the rest of the face, short of the depth limit. With
            // threshold 2, squared lengths 9, 1, 4, 1 halve edges 0 and 2 and give two quads; 9,
            // 1, 1, 1 halve edge 0 alone and give a quad and a triangle.
            bool s[4];
            for (int k = 0; k < 4; ++k)
                s[k] = l[k] > m_threshold;
            if (s[0] && s[1] && s[2] && s[3])
                do_1_4_split(q, depth + 1);
            else if (s[(m + 2) % 4])
                do_1_2_quad_split(q, uint8_t(m), depth + 1);
            else
                do_1_2_tri_quad_split(q, uint8_t(m), depth + 1);
            return true;
        }
        warn_depth();
    }
    if (m_faces_started)
        add_face(q, m_current_face, m_current_is_quad);
    return depth != 0;
}

// Each outer child keeps its parent corner in the same slot and all four keep the winding. In the
// centre child, slot k holds the midpoint of parent edge k, which border_1_4_split relies on when
// it uses the same layout.
void Adaptive_tessellator::do_1_4_split(const SCENE::Tri& t, uint32_t depth)
{
    const uint32_t* V = t.v;
    const uint32_t m20 = get_edge_split_vector_index(V[2], V[0], 2, 0, 0.5f);
    const uint32_t m01 = get_edge_split_vector_index(V[0], V[1], 0, 1, 0.5f);
    const uint32_t m12 = get_edge_split_vector_index(V[1], V[2], 1, 2, 0.5f);
    recursive_split(SCENE::Tri{{V[0], m01, m20}}, depth + 1);
    recursive_split(SCENE::Tri{{m01, V[1], m12}}, depth + 1);
    recursive_split(SCENE::Tri{{m20, m12, V[2]}}, depth + 1);
    recursive_split(SCENE::Tri{{m01, m12, m20}}, depth + 1);
}

// Cuts from the midpoint of edge i to the opposite corner. Both halves keep the parent's slots,
// with the midpoint taking the place of the corner each half loses.
void Adaptive_tessellator::do_1_2_split(const SCENE::Tri& t, uint8_t i, uint32_t depth)
{
    const uint32_t j = (i + 1) % 3, k = (i + 2) % 3;
    const uint32_t m = get_edge_split_vector_index(t.v[i], t.v[j], i, uint8_t(j), 0.5f);
    SCENE::Tri a, b;
    a.v[i] = t.v[i];
    a.v[j] = m;
    a.v[k] = t.v[k];
    b.v[i] = m;
    b.v[j] = t.v[j];
    b.v[k] = t.v[k];
    recursive_split(a, depth + 1);
    recursive_split(b, depth + 1);
}

// Used when the edge opposite i is short enough already: the cut runs from the midpoint of edge i
// to corner i + 3, so the opposite edge gets no new vector. The triangle starts its own numbering
// at corner i.
void Adaptive_tessellator::do_1_2_tri_quad_split(const SCENE::Quad& q, uint8_t i, uint32_t depth)
{
    const uint32_t i1 = (i + 1) % 4, i2 = (i + 2) % 4, i3 = (i + 3) % 4;
    const uint32_t m = get_edge_split_vector_index(q.v[i], q.v[i1], i, uint8_t(i1), 0.5f);
    SCENE::Quad a;
    a.v[i] = m;
    a.v[i1] = q.v[i1];
    a.v[i2] = q.v[i2];
    a.v[i3] = q.v[i3];
    recursive_split(a, depth + 1);
    recursive_split(SCENE::Tri{{q.v[i], m, q.v[i3]}}, depth + 1);
}

// Joins the midpoints of edge i and the edge opposite it; both halves keep the parent's slots and
// winding.
void Adaptive_tessellator::do_1_2_quad_split(const SCENE::Quad& q, uint8_t i, uint32_t depth)
{
    const uint32_t i1 = (i + 1) % 4, i2 = (i + 2) % 4, i3 = (i + 3) % 4;
    const uint32_t m1 = get_edge_split_vector_index(q.v[i], q.v[i1], i, uint8_t(i1), 0.5f);
    const uint32_t m2 = get_edge_split_vector_index(q.v[i2], q.v[i3], uint8_t(i2), uint8_t(i3), 0.5f);
    SCENE::Quad a, b;
    a.v[i] = q.v[i];
    a.v[i1] = m1;
    a.v[i2] = m2;
    a.v[i3] = q.v[i3];
    b.v[i] = m1;
    b.v[i1] = q.v[i1];
    b.v[i2] = q.v[i2];
    b.v[i3] = m2;
    recursive_split(a, depth + 1);
    recursive_split(b, depth + 1);
}

// The centre is the midpoint of m01 and m23, so those two must exist before it is made. Child k
// has parent corner k in slot k.
void Adaptive_tessellator::do_1_4_split(const SCENE::Quad& q, uint32_t depth)
{
    const uint32_t* V = q.v;
    const uint32_t m30 = get_edge_split_vector_index(V[3], V[0], 3, 0, 0.5f);
    const uint32_t m01 = get_edge_split_vector_index(V[0], V[1], 0, 1, 0.5f);
    const uint32_t m12 = get_edge_split_vector_index(V[1], V[2], 1, 2, 0.5f);
    const uint32_t m23 = get_edge_split_vector_index(V[2], V[3], 2, 3, 0.5f);
    // The centre is no edge vector: nobody else asks for it.
    const uint32_t c = create_edge_split_vector(m01, m23, 0, 0, 0.5f);
    recursive_split(SCENE::Quad{{V[0], m01, c, m30}}, depth + 1);
    recursive_split(SCENE::Quad{{m01, V[1], m12, c}}, depth + 1);
    recursive_split(SCENE::Quad{{c, m12, V[2], m23}}, depth + 1);
    recursive_split(SCENE::Quad{{m30, c, m23, V[3]}}, depth + 1);
}

// Starts the output late, at the first split of a run over the whole mesh, so a mesh that needs no
// refinement costs no copy. It counts on run_faces visiting triangles before quads, each in rising
// order: if quad 2 is the first to split, all triangles and quads 0 and 1 are added here.
void Adaptive_tessellator::insert_first_base_faces()
{
    m_faces_started = true;
    const SCENE::Object_tri* base = m_base.get_ptr();
    if (!base)
        return;
    const uint64_t tris = base->get_tri_count();
    const uint64_t quads = m_base_triquad ? m_base_triquad->get_quad_count() : 0;
    // Asks for half as much again as the base holds, a quad counting as two triangles: 100
    // triangles and 10 quads give 180.
    reserve_more(3 * (tris + 2 * quads) / 2, 0);
    // The base faces the run passed before the current one, unchanged; in shared mode the
    // base corners are the output's own vectors.
    const uint32_t tri_end = m_current_is_quad ? uint32_t(tris) : m_current_face;
    for (uint32_t t = 0; t < tri_end; ++t) {
        SCENE::Tri c;
        bool ok = true;
        for (uint32_t k = 0; k < 3; ++k) {
            c.v[k] = corner_vector(t, k);
            ok = ok && c.v[k] != null_index;
        }
        // The same test as in refine_current, so a triangle that names a vector twice is left out
        // whether it comes before or after the first split.
        if (ok && c.v[0] != c.v[1] && c.v[1] != c.v[2] && c.v[0] != c.v[2])
            add_face(c, t, false);
    }
    if (!m_current_is_quad)
        return;
    for (uint32_t q = 0; q < m_current_face; ++q) {
        SCENE::Quad c;
        bool ok = true;
        for (uint32_t k = 0; k < 4; ++k) {
            c.v[k] = corner_vector(q | QUAD_FACE, k);
            ok = ok && c.v[k] != null_index;
        }
        if (ok)
            add_face(c, q, true);
    }
}

// Has to run after a face is made current and before it is split, since both measuring and placing
// new vectors read what it sets up.
void Adaptive_tessellator::prepare_current()
{
    const uint32_t n = m_current_is_quad ? 4 : 3;
    const uint32_t* corners = m_current_is_quad ? m_current_quad : m_current_tri;
    // Without shared vectors, a corner number equal to the count of positions is new and its
    // position is appended; a lower one is already known. With 5 positions held, corners 2, 5, 6
    // append two. The corners must be taken in order, because each append moves the count on.
    if (!m_share_base_vectors)
        for (uint32_t k = 0; k < n; ++k)
            if (corners[k] == m_vector_positions.size())
                m_vector_positions.push_back(base_position(corner_vector(
                    m_current_face | (m_current_is_quad ? QUAD_FACE : 0u), k)));
    // These stay the base face's own corners through the whole recursion, as
    // create_edge_split_vector weighs them for vectors at any depth.
    for (uint32_t k = 0; k < n; ++k)
        m_corner_positions[k] = position(corners[k]);
    m_depth_warned = false;
}

void Adaptive_tessellator::refine_current()
{
    prepare_current();
    const uint32_t* corners = m_current_is_quad ? m_current_quad : m_current_tri;
    if (m_current_is_quad) {
        recursive_split(SCENE::Quad{{corners[0], corners[1], corners[2], corners[3]}}, 0);
    } else if (corners[0] != corners[1] && corners[1] != corners[2] && corners[0] != corners[2]) {
        recursive_split(SCENE::Tri{{corners[0], corners[1], corners[2]}}, 0);
    }
}

// With a list, output starts at once, so listed faces that need no split are emitted too and the
// result is true. Without one, the result tells whether anything was split; false means there is
// no output and the base can be used as it is. Faces that cannot be made current are passed over.
bool Adaptive_tessellator::run_faces(const uint32_t* faces, uint32_t count)
{
    if (count > 0) {
        m_faces_started = true;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t face = faces[i];
            const bool ok = (face & QUAD_FACE) ? set_current_base_quad(face & ~QUAD_FACE) : set_current_base_tri(face);
            if (ok)
                refine_current();
        }
        return true;
    }
    const SCENE::Object_tri* base = m_base.get_ptr();
    if (!base)
        return m_faces_started;
    // Triangles go first and in order; insert_first_base_faces works out from the current face
    // which ones have been passed.
    if (base->get_corner_count() > 2)
        for (uint32_t t = 0; t < base->get_tri_count(); ++t)
            if (set_current_base_tri(t))
                refine_current();
    if (m_base_triquad)
        for (uint32_t q = 0; q < m_base_triquad->get_quad_count(); ++q)
            if (set_current_base_quad(q))
                refine_current();
    return m_faces_started;
}

// The choice made in recursive_split, as a number: 0 for none, 1 for four children, 2 for two of
// the same kind, and 3, for quads alone, for a quad and a triangle. The longest edge is stored in
// every case, the first one on a tie.
int Adaptive_tessellator::choose_split(const float* l, uint32_t n, bool force_1_4, uint32_t* edge) const
{
    uint32_t m = 0;
    for (uint32_t k = 1; k < n; ++k)
        if (l[k] > l[m])
            m = k;
    *edge = m;
    // The negated comparison also gives no split for a NaN length.
    if (!m_can_refine || !(l[m] > m_threshold))
        return 0;
    if (n == 3) {
        const float s = std::min(l[(m + 1) % 3], l[(m + 2) % 3]);
        return (force_1_4 || l[m] <= 2 * s) && s > m_threshold ? 1 : 2;
    }
    bool s[4];
    for (int k = 0; k < 4; ++k)
        s[k] = l[k] > m_threshold;
    if (s[0] && s[1] && s[2] && s[3])
        return 1;
    return s[(m + 2) % 4] ? 2 : 3;
}

namespace {

// Flags hold edges in the low four bits and corners in the high four, with edge k running from
// corner k to the next. The index wraps at n: E(4, 3) is 0x02 and C(2, 3) is 0x40.
inline uint8_t E(uint32_t k, uint32_t n) { return uint8_t(1u << (k % n)); }
inline uint8_t C(uint32_t k, uint32_t n) { return uint8_t(1u << (4 + k % n)); }

} // namespace

// Splits like recursive_split, but the split methods hand each child the flags that still apply to
// it and can leave children out. A piece left out is not emitted, so the output covers just the
// part of the face that was followed.
bool Adaptive_tessellator::recursive_border_split(const SCENE::Tri& t, uint8_t flags, uint32_t depth)
{
    SCENE::Vector3 P[3];
    for (int k = 0; k < 3; ++k)
        P[k] = position(t.v[k]);
    float l[3];
    bool force_1_4 = false;
    get_edge_lengths(P, 3, l, &force_1_4);
    uint32_t m = 0;
    const int split = choose_split(l, 3, force_1_4, &m);
    if (split) {
        if (depth < MAX_SPLIT_DEPTH) {
            if (!m_faces_started)
                insert_first_base_faces();
            if (split == 1)
                border_1_4_split(t, flags, depth + 1);
            else
                border_1_2_split(t, flags, uint8_t(m), depth + 1);
            return true;
        }
        warn_depth();
    }
    if (m_faces_started)
        add_face(t, m_current_face, m_current_is_quad);
    return depth != 0;
}

bool Adaptive_tessellator::recursive_border_split(const SCENE::Quad& q, uint8_t flags, uint32_t depth)
{
    SCENE::Vector3 P[4];
    for (int k = 0; k < 4; ++k)
        P[k] = position(q.v[k]);
    float l[4];
    bool force_1_4 = false;
    get_edge_lengths(P, 4, l, &force_1_4);
    uint32_t m = 0;
    const int split = choose_split(l, 4, false, &m);
    if (split) {
        if (depth < MAX_SPLIT_DEPTH) {
            if (!m_faces_started)
                insert_first_base_faces();
            if (split == 1)
                border_1_4_split(q, flags, depth + 1);
            else if (split == 2)
                border_1_2_quad_split(q, flags, uint8_t(m), depth + 1);
            else
                border_1_2_tri_quad_split(q, flags, uint8_t(m), depth + 1);
            return true;
        }
        warn_depth();
    }
    if (m_faces_started)
        add_face(q, m_current_face, m_current_is_quad);
    return depth != 0;
}

void Adaptive_tessellator::border_1_2_split(const SCENE::Tri& t, uint8_t f, uint8_t i, uint32_t depth)
{
    const uint32_t j = (i + 1) % 3, k = (i + 2) % 3;
    const uint8_t g = f & 0x0F;
    const uint32_t m = get_edge_split_vector_index(t.v[i], t.v[j], i, uint8_t(j), 0.5f);
    SCENE::Tri a, b;
    a.v[i] = t.v[i];
    a.v[j] = m;
    a.v[k] = t.v[k];
    b.v[i] = m;
    b.v[j] = t.v[j];
    b.v[k] = t.v[k];
    // Half a has lost corner j and edge j, half b corner i and edge k. Where a half meets a
    // flagged edge only at corner k, it gets that corner's flag instead, unless its own outer edge
    // there is flagged already. With i = 0 and f = 0x02, a gets 0x40 and b gets 0x02.
    uint8_t fa = f & uint8_t(~(E(j, 3) | C(j, 3)));
    if ((f & E(j, 3)) && !(f & E(k, 3)))
        fa |= C(k, 3);
    uint8_t fb = f & uint8_t(~(C(i, 3) | E(k, 3)));
    if ((f & E(k, 3)) && !(f & E(j, 3)))
        fb |= C(k, 3);
    if ((g || (f & C(i, 3)) || (f & C(k, 3))) && fa)
        recursive_border_split(a, fa, depth + 1);
    if ((g || (f & C(j, 3)) || (f & C(k, 3))) && fb)
        recursive_border_split(b, fb, depth + 1);
}

void Adaptive_tessellator::border_1_4_split(const SCENE::Tri& t, uint8_t f, uint32_t depth)
{
    const uint32_t* V = t.v;
    const uint8_t g = f & 0x0F;
    const uint32_t m20 = get_edge_split_vector_index(V[2], V[0], 2, 0, 0.5f);
    const uint32_t m01 = get_edge_split_vector_index(V[0], V[1], 0, 1, 0.5f);
    const uint32_t m12 = get_edge_split_vector_index(V[1], V[2], 1, 2, 0.5f);
    const SCENE::Tri children[3] = {{{V[0], m01, m20}}, {{m01, V[1], m12}}, {{m20, m12, V[2]}}};
    // Each mask keeps the two edges the child lies on and its own corner: child 0 has edges 0 and
    // 2 and corner 0. With f = 0x01 the first two children go on and the third gets 0.
    const uint8_t masks[3] = {uint8_t(f & 0x9D), uint8_t(f & 0xAB), uint8_t(f & 0xCE)};
    const SCENE::Tri centre{{m01, m12, m20}};
    if (g) {
        for (int c = 0; c < 3; ++c)
            if (masks[c])
                recursive_border_split(children[c], masks[c], depth + 1);
        // The centre touches parent edge k only at its own corner k, so the shift turns edge flags
        // into corner flags: 0x01 becomes 0x10.
        recursive_border_split(centre, uint8_t((f << 4) & 0xFF), depth + 1);
    } else if (f) {
        for (int c = 0; c < 3; ++c)
            if (masks[c]) {
                recursive_border_split(children[c], masks[c], depth + 1);
                break;
            }
    } else {
        recursive_border_split(centre, 0, depth + 1);
    }
}

void Adaptive_tessellator::border_1_2_tri_quad_split(const SCENE::Quad& q, uint8_t f, uint8_t i, uint32_t depth)
{
    const uint32_t i1 = (i + 1) % 4, i2 = (i + 2) % 4, i3 = (i + 3) % 4;
    const uint8_t g = f & 0x0F;
    const uint32_t m = get_edge_split_vector_index(q.v[i], q.v[i1], i, uint8_t(i1), 0.5f);
    SCENE::Quad a;
    a.v[i] = m;
    a.v[i1] = q.v[i1];
    a.v[i2] = q.v[i2];
    a.v[i3] = q.v[i3];
    const uint8_t fa = f & uint8_t(~C(i, 4));
    // The triangle numbers its corners from 0, so its flags are rebuilt rather than masked: its
    // edge 0 is half of edge i, its edge 2 is edge i + 3, and its corner 2 is corner i + 3, which
    // edge i + 2 also touches. With i = 1 and f = 0x01, edge 0 is i + 3 and ft becomes 0x04.
    uint8_t ft = 0;
    if (f & E(i, 4))
        ft |= 0x01;
    if (f & E(i3, 4))
        ft |= 0x04;
    if (f & C(i, 4))
        ft |= 0x10;
    if ((f & E(i2, 4)) || (f & C(i3, 4)))
        ft |= 0x40;
    if (fa)
        recursive_border_split(a, fa, depth + 1);
    if (g || (ft & 0xF0))
        recursive_border_split(SCENE::Tri{{q.v[i], m, q.v[i3]}}, ft, depth + 1);
}

void Adaptive_tessellator::border_1_2_quad_split(const SCENE::Quad& q, uint8_t f, uint8_t i, uint32_t depth)
{
    const uint32_t i1 = (i + 1) % 4, i2 = (i + 2) % 4, i3 = (i + 3) % 4;
    const uint32_t m1 = get_edge_split_vector_index(q.v[i], q.v[i1], i, uint8_t(i1), 0.5f);
    const uint32_t m2 = get_edge_split_vector_index(q.v[i2], q.v[i3], uint8_t(i2), uint8_t(i3), 0.5f);
    SCENE::Quad a, b;
    a.v[i] = q.v[i];
    a.v[i1] = m1;
    a.v[i2] = m2;
    a.v[i3] = q.v[i3];
    b.v[i] = m1;
    b.v[i1] = q.v[i1];
    b.v[i2] = q.v[i2];
    b.v[i3] = m2;
    // Each half drops the side it does not have, the two corners beyond the cut, and keeps both
    // halved edges. With i = 0 and f = 0x08, a keeps 0x08 and b gets 0 and is left out.
    const uint8_t fa = f & uint8_t(~(E(i1, 4) | C(i1, 4) | C(i2, 4)));
    const uint8_t fb = f & uint8_t(~(C(i, 4) | E(i3, 4) | C(i3, 4)));
    if (fa)
        recursive_border_split(a, fa, depth + 1);
    if (fb)
        recursive_border_split(b, fb, depth + 1);
}

void Adaptive_tessellator::border_1_4_split(const SCENE::Quad& q, uint8_t f, uint32_t depth)
{
    const uint32_t* V = q.v;
    const uint32_t m30 = get_edge_split_vector_index(V[3], V[0], 3, 0, 0.5f);
    const uint32_t m01 = get_edge_split_vector_index(V[0], V[1], 0, 1, 0.5f);
    const uint32_t m12 = get_edge_split_vector_index(V[1], V[2], 1, 2, 0.5f);
    const uint32_t m23 = get_edge_split_vector_index(V[2], V[3], 2, 3, 0.5f);
    const uint32_t c = create_edge_split_vector(m01, m23, 0, 0, 0.5f);
    const SCENE::Quad children[4] = {
        {{V[0], m01, c, m30}}, {{m01, V[1], m12, c}}, {{c, m12, V[2], m23}}, {{m30, c, m23, V[3]}}};
    // Each mask holds the two edges that meet at the child's own corner, and that corner. With f =
    // 0x02 only children 1 and 2, which lie along edge 1, go on.
    const uint8_t masks[4] = {uint8_t(f & 0x19), uint8_t(f & 0x23), uint8_t(f & 0x46), uint8_t(f & 0x8C)};
    for (int k = 0; k < 4; ++k)
        if (masks[k])
            recursive_border_split(children[k], masks[k], depth + 1);
}

// The flag arrays are indexed by face number within the kind, not by place in the list. A null
// array skips all faces of its kind, and an index past the mesh's count is skipped before the
// flags are read.
void Object_space_tessellator::run_border_tessellation(const uint32_t* faces, uint32_t count, const uint8_t* tri_flags,
                                                       const uint8_t* quad_flags)
{
    const uint32_t triangles = m_base.get_ptr() ? m_base->get_tri_count() : 0;
    const uint32_t quads = m_base_triquad ? m_base_triquad->get_quad_count() : 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t face = faces[i];
        const bool quad = (face & QUAD_FACE) != 0;
        const uint32_t index = face & ~QUAD_FACE;
        const uint8_t* flags = quad ? quad_flags : tri_flags;
        if (!flags || index >= (quad ? quads : triangles))
            continue;
        if (!(quad ? set_current_base_quad(index) : set_current_base_tri(index)))
            continue;
        prepare_current();
        // Edge flags win over corner flags: 0x41 is reduced to 0x01, while 0x40 stays as it is.
        const uint8_t f = (flags[index] & 0x0F) ? uint8_t(flags[index] & 0x0F) : uint8_t(flags[index] & 0xF0);
        if (quad)
            recursive_border_split(SCENE::Quad{{m_current_quad[0], m_current_quad[1], m_current_quad[2], m_current_quad[3]}},
                                   f, 0);
        else
            recursive_border_split(SCENE::Tri{{m_current_tri[0], m_current_tri[1], m_current_tri[2]}}, f, 0);
    }
}

Object_space_tessellator::Object_space_tessellator(const SCENE::Access_object<SCENE::Object_tri>& base,
                                                   const GAPLIB::Gap_context& context, bool share_base_vectors)
    : Adaptive_tessellator(base, context, share_base_vectors, false)
{
}

bool Object_space_tessellator::run(const uint32_t* faces, uint32_t count)
{
    return run_faces(faces, count);
}

// Gives squared lengths, which is what the threshold is compared with, so no root is needed. Entry
// k belongs to the edge from corner k to the next, the last one closing back to corner 0; the
// split methods rely on this numbering.
void Object_space_tessellator::get_edge_lengths(const SCENE::Vector3* c, uint32_t n, float* lengths, bool*) const
{
    for (uint32_t k = 0; k < n; ++k) {
        const SCENE::Vector3& a = c[k];
        const SCENE::Vector3& b = c[(k + 1) % n];
        const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
        lengths[k] = dx * dx + dy * dy + dz * dz;
    }
}

// Base vectors are always shared here, so corner positions come from the array the base
// constructor sets up.
Camera_dist_tessellator::Camera_dist_tessellator(const SCENE::Access_object<SCENE::Object_tri>& base,
                                                 const GAPLIB::Dynamic_region_context& context)
    : Adaptive_tessellator(base, context, true, true), m_evaluator(context.m_approx)
{
}

bool Camera_dist_tessellator::run(const uint32_t* faces, uint32_t count)
{
    return run_faces(faces, count);
}

// Applies the same transform as the constructor's camera-space copy, so that positions obtained
// either way can be measured against each other.
SCENE::Vector3 Camera_dist_tessellator::base_position(uint32_t base_index) const
{
    return GAPLIB::transform_point(m_context.m_obj2cam, Adaptive_tessellator::base_position(base_index));
}

void Camera_dist_tessellator::get_edge_lengths(const SCENE::Vector3* c, uint32_t n, float* lengths,
                                               bool* force_1_4) const
{
    // A face with some edges in view and others out of it asks for the four-way split, whatever
    // its shape. If all its edges are on one side, the usual shape test decides.
    bool any_in = false, any_out = false;
    for (uint32_t k = 0; k < n; ++k) {
        bool in_view = false;
        lengths[k] = m_evaluator.get_square_length(c[k], c[(k + 1) % n], &in_view);
        (in_view ? any_in : any_out) = true;
    }
    if (force_1_4)
        *force_1_4 = any_in && any_out;
}

} // namespace TRIQTESS
} // namespace QV
