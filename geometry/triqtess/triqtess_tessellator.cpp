/*
 * Splits base faces into regular grids by a level, whole or only along flagged borders. A face is
 * made current first, which gives its corners output numbers; a split then fills a grid of vector
 * numbers, the edges through a shared edge map and the interior by coordinates, and writes
 * triangles from it. The map holds an edge's split until the neighbouring face asks for it, so
 * both meet in the same vector. The free functions use neither current face nor map and compute
 * their vector numbers by arithmetic.
 */
#include "geometry/triqtess/triqtess_tessellator.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "geometry/gaplib/gaplib.h"
#include "geometry/gaplib/gaplib_gap_context.h"

#include <algorithm>
#include <cmath>

namespace QV {
namespace TRIQTESS {

namespace {

enum { WARN_LEVEL_CLAMPED = 1 };

// Slots of the split grids.
inline uint32_t tri_slot(uint32_t i, uint32_t j) { return i * (i + 1) / 2 + j; }
// A square grid has rows of n + 1 entries, so with n = 4 slot (1, 2) is 7. The triangle grid packs
// i + 1 entries into row i, so its slot (2, 1) is 3 + 1 = 4.
inline uint32_t quad_slot(uint32_t n, uint32_t i, uint32_t j) { return i * (n + 1) + j; }

// Reservations beyond this many entries are left to growth: a hostile level or count must
// not ask for all memory up front.
const uint64_t RESERVE_LIMIT = uint64_t(1) << 28;

} // namespace

// With shared base vectors the base's numbers are output numbers and no table is needed. For face
// lists the shared count is 0, so no number passes for a shared one, and the table starts with
// nothing mapped.
Tessellator::Tessellator(const SCENE::Access_object<SCENE::Object_tri>& base, bool share_base_vectors,
                         bool triquad_output)
    : Data_manager(base, share_base_vectors, triquad_output), m_faces_started(!share_base_vectors),
      m_shared_vector_count(share_base_vectors ? get_base_vector_count() : 0)
{
    if (!share_base_vectors)
        m_base_to_output.assign(get_base_vector_count(), null_index);
}

Tessellator::~Tessellator()
{
    m_edge_splits.clear();
}

void Tessellator::clear()
{
    m_edge_splits.clear();
    m_base_to_output.clear();
    Data_manager::clear();
}

void Tessellator::run_border_tessellation(const uint32_t*, uint32_t, const uint8_t*, const uint8_t*) {}

// Makes the triangle current and gives its corners output numbers. On false the former face is
// already gone and the good corners may have got new vectors, so the caller must skip to another
// face.
bool Tessellator::set_current_base_tri(uint32_t t)
{
    m_current_is_quad = false;
    m_current_face = t;
    bool ok = true;
    for (uint32_t k = 0; k < 3; ++k) {
        const uint32_t v = corner_vector(t, k);
        ok = ok && v != null_index;
        m_current_tri[k] = v == null_index ? null_index
                           : m_share_base_vectors ? v
                                                  : get_new_vector_index(v, t, false, uint8_t(k));
    }
    return ok;
}

bool Tessellator::set_current_base_quad(uint32_t q)
{
    m_current_is_quad = true;
    m_current_face = q;
    bool ok = true;
    for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t v = corner_vector(q | QUAD_FACE, k);
        ok = ok && v != null_index;
        m_current_quad[k] = v == null_index ? null_index
                            : m_share_base_vectors ? v
                                                   : get_new_vector_index(v, q, true, uint8_t(k));
    }
    return ok;
}

// For face lists the first face to use a base vector records it, and later faces get the same
// number from the table. A base vector past the table, as after clear(), gets a new vector on each
// call.
uint32_t Tessellator::get_new_vector_index(uint32_t base_index, uint32_t face, bool is_quad, uint8_t corner)
{
    if (base_index >= m_base_to_output.size())
        return add_base_refinement_vector(face, is_quad, corner);
    uint32_t& slot = m_base_to_output[base_index];
    if (slot == null_index)
        slot = add_base_refinement_vector(face, is_quad, corner);
    return slot;
}

// Pairs the two faces of an edge: the first call creates the vector and leaves it in the map, the
// second takes it and removes the entry. A third face on that edge would start a new vector. The
// key holds the weight of the lower-numbered end, so (7, 3) at 0.25 and (3, 7) at 0.75 are the
// same split.
uint32_t Tessellator::get_edge_split_vector_index(uint32_t a, uint32_t b, uint8_t corner_a, uint8_t corner_b, float t)
{
    const Edge key{std::min(a, b), std::max(a, b), a <= b ? t : 1.0f - t};
    auto it = m_edge_splits.find(key);
    if (it != m_edge_splits.end()) {
        const uint32_t v = it->second;
        m_edge_splits.erase(it);
        return v;
    }
    const uint32_t v = create_edge_split_vector(a, b, corner_a, corner_b, t);
    m_edge_splits.emplace(key, v);
    return v;
}

uint32_t Tessellator::create_edge_split_vector(uint32_t a, uint32_t b, uint8_t corner_a, uint8_t corner_b, float t)
{
    // A shared base vector has no refinement record. On a triangle the corner argument gives its
    // coordinates, so it must be right there; on a quad the argument is not read and the vector is
    // looked up among the current corners.
    auto coord_of = [this](uint32_t v, uint8_t corner) {
        Vector2d c;
        if (v < m_shared_vector_count) {
            if (m_current_is_quad) {
                for (uint32_t k = 0; k < 4; ++k)
                    if (m_current_quad[k] == v) {
                        c = base_coord[k];
                        break;
                    }
            } else {
                c = base_coord[corner & 3u];
            }
        } else {
            get_current_base_face_coord(v, &c);
        }
        return c;
    };
    const Vector2d A = coord_of(a, corner_a);
    const Vector2d B = coord_of(b, corner_b);
    const double w = double(t);
    // t weighs a, so ends at (0, 0) and (1, 0) with t = 0.25 give (0.75, 0).
    return add_refinement_vector(m_current_face, m_current_is_quad,
                                 Vector2d(w * A.x + (1 - w) * B.x, w * A.y + (1 - w) * B.y));
}

// Null means either a shared base vector, which has no record, or a number past the records;
// get_old_vector_index tells them apart by the number.
const Ref_vector* Tessellator::refinement_of(uint32_t index) const
{
    uint32_t k = index;
    if (m_share_base_vectors) {
        if (index < m_shared_vector_count)
            return nullptr;
        k = index - m_shared_vector_count;
    }
    return k < m_refinement_vectors.size() ? &m_refinement_vectors[k] : nullptr;
}

uint32_t Tessellator::mapped_corner(uint32_t face, uint32_t c) const
{
    const uint32_t v = corner_vector(face, c);
    if (v == null_index || m_share_base_vectors)
        return v;
    return v < m_base_to_output.size() ? m_base_to_output[v] : null_index;
}

// Coordinates hold only in the face they were recorded in, so a neighbour's vector has to be
// carried over: a corner copy through its output number, an edge point by finding the same edge in
// the current face. A vector that cannot be placed gives (0, 0).
void Tessellator::get_current_base_face_coord(uint32_t index, Vector2d* coord) const
{
    const uint32_t* current = m_current_is_quad ? m_current_quad : m_current_tri;
    const uint32_t current_n = m_current_is_quad ? 4 : 3;
    auto current_corner = [&](uint32_t output) {
        for (uint32_t k = 0; k < current_n; ++k)
            if (current[k] == output)
                return k;
        return null_index;
    };
    *coord = Vector2d(0, 0);
    const Ref_vector* r = refinement_of(index);
    if (!r) {
        const uint32_t k = current_corner(index);
        if (k != null_index)
            *coord = base_coord[k];
        return;
    }
    const uint32_t current_face = m_current_face | (m_current_is_quad ? QUAD_FACE : 0u);
    if (r->face == current_face) {
        *coord = r->coord;
        return;
    }
    if (r->corner != null_index) {
        const uint32_t k = current_corner(mapped_corner(r->face, r->corner));
        if (k != null_index)
            *coord = base_coord[k];
        return;
    }
    const double x = r->coord.x, y = r->coord.y;
    // An interpolated vector of another face is taken to lie on one of its edges. What the first
    // three tests leave is edge 2, which is y = 1 on a quad and the diagonal x = y on a triangle.
    // s is the coordinate that varies along the edge.
    const uint32_t e = y == 0 ? 0 : x == 1 ? 1 : x == 0 ? 3 : 2;
    float s = float(e == 0 || e == 2 ? x : y);
    const uint32_t r_n = (r->face & QUAD_FACE) ? 4 : 3;
    const uint32_t end = mapped_corner(r->face, (e + 1) % r_n);
    const uint32_t start = mapped_corner(r->face, e);
    uint32_t c = current_corner(end);
    if (c == null_index)
        return;
    // c is the neighbour's end corner in the current face. If the start corner follows it, the two
    // faces walk the edge in opposite directions and edge c is the shared one; otherwise it is the
    // edge leading up to c.
    const bool opposite = current[(c + 1) % current_n] == start;
    if (!opposite)
        c = (c + current_n - 1) % current_n;
    // s grows along edges 0 and 1 and falls along 2 and 3, which c / 2 and e / 2 tell apart. For
    // example, (0.25, 0) on the neighbour's edge 0, met as current edge 1 in the opposite
    // direction, has both edges in the first half, so s becomes 0.75 and the result is (1, 0.75).
    if ((!opposite && c / 2 != e / 2) || (opposite && c / 2 == e / 2))
        s = 1.0f - s;
    switch (c) {
    case 0: *coord = Vector2d(s, 0); break;
    case 1: *coord = Vector2d(1, s); break;
    case 2: *coord = m_current_is_quad ? Vector2d(s, 1) : Vector2d(s, s); break;
    default: *coord = Vector2d(0, s); break;
    }
}

uint32_t Tessellator::get_old_vector_index(uint32_t index) const
{
    const Ref_vector* r = refinement_of(index);
    if (!r)
        return index < m_shared_vector_count ? index : null_index;
    if (r->corner == null_index)
        return null_index;
    return corner_vector(r->face, r->corner);
}

// The sums are made in 64 bits so that they do not wrap at 32 before the test. A request over the
// limit is dropped, not cut down.
void Tessellator::reserve_more(uint64_t triangles, uint64_t vectors)
{
    if (!m_output)
        return;
    const uint64_t t = uint64_t(m_output->get_tri_count()) + triangles;
    if (t <= RESERVE_LIMIT)
        reserve_tri(uint32_t(t));
    const uint64_t v = uint64_t(m_refinement_vectors.size()) + vectors;
    if (v <= RESERVE_LIMIT)
        m_refinement_vectors.reserve(size_t(v));
}

// Fills the slots between s0 and s1 on all three edges: edge 0 is column 0, edge 1 the last row
// and edge 2 the diagonal. Each midpoint is asked for between two vectors already in the grid, so
// a neighbour halving the same edge forms the same keys. For n = 4 the middle slot 2 comes first,
// then 1 and 3.
void Tessellator::add_tri_edge_vectors_rec(std::vector<uint32_t>& grid, uint32_t n, uint32_t s0, uint32_t s1,
                                           uint32_t left)
{
    const uint32_t mid = (s0 + s1) / 2;
    grid[tri_slot(mid, 0)] = get_edge_split_vector_index(grid[tri_slot(s0, 0)], grid[tri_slot(s1, 0)], 0, 1, 0.5f);
    grid[tri_slot(mid, mid)] =
        get_edge_split_vector_index(grid[tri_slot(s0, s0)], grid[tri_slot(s1, s1)], 0, 2, 0.5f);
    grid[tri_slot(n, mid)] = get_edge_split_vector_index(grid[tri_slot(n, s0)], grid[tri_slot(n, s1)], 1, 2, 0.5f);
    if (left > 0) {
        add_tri_edge_vectors_rec(grid, n, s0, mid, left - 1);
        add_tri_edge_vectors_rec(grid, n, mid, s1, left - 1);
    }
}

// The same halving on four edges, the first index running along x and the second along y: row 0 is
// edge 3 and column 0 is edge 0.
void Tessellator::add_quad_edge_vectors_rec(std::vector<uint32_t>& grid, uint32_t n, uint32_t s0, uint32_t s1,
                                            uint32_t left)
{
    const uint32_t mid = (s0 + s1) / 2;
    grid[quad_slot(n, 0, mid)] =
        get_edge_split_vector_index(grid[quad_slot(n, 0, s0)], grid[quad_slot(n, 0, s1)], 0, 3, 0.5f);
    grid[quad_slot(n, mid, 0)] =
        get_edge_split_vector_index(grid[quad_slot(n, s0, 0)], grid[quad_slot(n, s1, 0)], 0, 1, 0.5f);
    grid[quad_slot(n, n, mid)] =
        get_edge_split_vector_index(grid[quad_slot(n, n, s0)], grid[quad_slot(n, n, s1)], 1, 2, 0.5f);
    grid[quad_slot(n, mid, n)] =
        get_edge_split_vector_index(grid[quad_slot(n, s0, n)], grid[quad_slot(n, s1, n)], 2, 3, 0.5f);
    if (left > 0) {
        add_quad_edge_vectors_rec(grid, n, s0, mid, left - 1);
        add_quad_edge_vectors_rec(grid, n, mid, s1, left - 1);
    }
}

// Makes 4^level triangles from a grid whose slot (i, j), with j <= i, is the point (i / n, j / n).
// Level 2 gives n = 4, 15 slots and 16 triangles; level 0 writes the triangle itself. A triangle
// with an equal or missing corner writes nothing.
void Tessellator::do_triangle_4_1_split(uint32_t level)
{
    level = std::min(level, MAX_SPLIT_LEVEL);
    const uint32_t n = 1u << level;
    const uint32_t slots = (n + 1) * (n + 2) / 2;
    reserve_more(uint64_t(n) * n, slots);
    const uint32_t* c = m_current_tri;
    if (c[0] == c[1] || c[1] == c[2] || c[0] == c[2] || c[0] == null_index || c[1] == null_index ||
        c[2] == null_index)
        return;
    std::vector<uint32_t> grid(slots, null_index);
    grid[tri_slot(0, 0)] = c[0];
    grid[tri_slot(n, 0)] = c[1];
    grid[tri_slot(n, n)] = c[2];
    if (level > 0)
        add_tri_edge_vectors_rec(grid, n, 0, n, level - 1);
    // Interior points belong to this face alone, so they bypass the edge map, where they would
    // wait for a neighbour that does not come.
    const double step = 1.0 / n;
    for (uint32_t i = 1; i < n; ++i)
        for (uint32_t j = 1; j < i; ++j)
            grid[tri_slot(i, j)] = add_refinement_vector(m_current_face, false, Vector2d(i * step, j * step));
    // Row r gives r + 1 triangles of the first kind and r of the second; for n = 4 that is 1 + 3 +
    // 5 + 7 = 16.
    for (uint32_t r = 0; r < n; ++r)
        for (uint32_t k = 0; k <= r; ++k) {
            add_face(SCENE::Tri{{grid[tri_slot(r, k)], grid[tri_slot(r + 1, k)], grid[tri_slot(r + 1, k + 1)]}},
                     m_current_face, m_current_is_quad);
            if (k < r)
                add_face(SCENE::Tri{{grid[tri_slot(r, k)], grid[tri_slot(r + 1, k + 1)], grid[tri_slot(r, k + 1)]}},
                         m_current_face, m_current_is_quad);
        }
}

// Makes 2 * 4^level triangles, so level 1 fills 9 slots and writes 8. Even at level 0 the quad
// comes out as two triangles, whereas add_base_faces passes it on as a quad.
void Tessellator::do_quad_4_1_split(uint32_t level)
{
    level = std::min(level, MAX_SPLIT_LEVEL);
    const uint32_t n = 1u << level;
    reserve_more(2ull * n * n, uint64_t(n + 1) * (n + 1));
    for (uint32_t k = 0; k < 4; ++k)
        if (m_current_quad[k] == null_index)
            return;
    std::vector<uint32_t> grid(size_t(n + 1) * (n + 1), null_index);
    grid[quad_slot(n, 0, 0)] = m_current_quad[0];
    grid[quad_slot(n, n, 0)] = m_current_quad[1];
    grid[quad_slot(n, n, n)] = m_current_quad[2];
    grid[quad_slot(n, 0, n)] = m_current_quad[3];
    if (level > 0)
        add_quad_edge_vectors_rec(grid, n, 0, n, level - 1);
    const double step = 1.0 / n;
    for (uint32_t i = 1; i < n; ++i)
        for (uint32_t j = 1; j < n; ++j)
            grid[quad_slot(n, i, j)] = add_refinement_vector(m_current_face, true, Vector2d(i * step, j * step));
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t j = 0; j < n; ++j) {
            const uint32_t a = grid[quad_slot(n, i, j)], b = grid[quad_slot(n, i + 1, j)];
            const uint32_t c = grid[quad_slot(n, i + 1, j + 1)], d = grid[quad_slot(n, i, j + 1)];
            add_face(SCENE::Tri{{a, b, c}}, m_current_face, true);
            add_face(SCENE::Tri{{a, c, d}}, m_current_face, true);
        }
}

// Writes the listed faces undivided and skips those with a missing corner. The reservation counts
// a quad as two triangles and its vectors as four, capped at the base's vector count: a triangle
// and a quad ask for 3 triangles and at most 7 vectors.
void Tessellator::add_base_faces(const uint32_t* faces, uint32_t count)
{
    uint32_t quads = 0;
    for (uint32_t i = 0; i < count; ++i)
        quads += (faces[i] & QUAD_FACE) ? 1 : 0;
    reserve_more(uint64_t(count) + quads, std::min<uint64_t>(3ull * count + quads, get_base_vector_count()));
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t face = faces[i];
        if (face & QUAD_FACE) {
            if (!set_current_base_quad(face & ~QUAD_FACE))
                continue;
            const uint32_t* q = m_current_quad;
            add_face(SCENE::Quad{{q[0], q[1], q[2], q[3]}}, face & ~QUAD_FACE, true);
        } else {
            if (!set_current_base_tri(face))
                continue;
            add_face(SCENE::Tri{{m_current_tri[0], m_current_tri[1], m_current_tri[2]}}, face, false);
        }
    }
}

// The free splits.

namespace {

// The free splits compute vector numbers from this start: the output's own count once it holds
// vectors, otherwise the count of refinement vectors. It must be read before the split adds its
// first vector.
uint32_t start_count(Data_manager* dm)
{
    if (dm->get_output() && dm->get_output()->get_vector_count())
        return dm->get_output()->get_vector_count();
    return uint32_t(dm->get_refinement_vectors().size());
}

} // namespace

// Splits the part of the face's domain between c0, c1 and c2. Each call writes its own (n + 1) *
// (n + 2) / 2 vectors, so neighbouring faces get separate copies along their common edge.
void do_triangle_4_1_split(Data_manager* dm, uint32_t face, const Vector2d& c0, const Vector2d& c1,
                           const Vector2d& c2, uint32_t level)
{
    if (!dm || !dm->get_output())
        return;
    level = std::min(level, MAX_SPLIT_LEVEL);
    const uint32_t n = 1u << level;
    const uint32_t d0 = start_count(dm);
    dm->reserve_vector(d0 + (n + 1) * (n + 2) / 2);
    dm->reserve_tri(dm->get_output()->get_tri_count() + n * n);
    const double inv = 1.0 / n;
    // Triangles name vectors of the next row before those are added, so the loop must add vectors
    // in exactly the order of the slots, with none in between.
    auto P = [d0](uint32_t i, uint32_t j) { return d0 + tri_slot(i, j); };
    for (uint32_t i = 0; i <= n; ++i)
        for (uint32_t j = 0; j <= i; ++j) {
            Ref_vector r;
            r.corner = null_index;
            r.face = face & ~QUAD_FACE;
            // The weights n - i, i - j and j sum to n. For n = 2 slot (2, 1) has weights 0, 1 and
            // 1, the midpoint of c1 and c2.
            r.coord = Vector2d(((n - i) * c0.x + (i - j) * c1.x + j * c2.x) * inv,
                               ((n - i) * c0.y + (i - j) * c1.y + j * c2.y) * inv);
            dm->copy_vector(r);
            if (i < n) {
                dm->add_face(SCENE::Tri{{P(i, j), P(i + 1, j), P(i + 1, j + 1)}}, face & ~QUAD_FACE, false);
                if (j < i)
                    dm->add_face(SCENE::Tri{{P(i, j), P(i + 1, j + 1), P(i, j + 1)}}, face & ~QUAD_FACE, false);
            }
        }
}

void do_quad_4_1_split(Data_manager* dm, uint32_t face, const Vector2d& c0, const Vector2d& c1, const Vector2d& c2,
                       const Vector2d& c3, uint32_t level)
{
    if (!dm || !dm->get_output())
        return;
    level = std::min(level, MAX_SPLIT_LEVEL);
    const uint32_t n = 1u << level;
    const uint32_t d0 = start_count(dm);
    dm->reserve_vector(d0 + (n + 1) * (n + 1));
    dm->reserve_tri(dm->get_output()->get_tri_count() + 2 * n * n);
    // The four bilinear weights sum to n * n. For n = 2 the middle slot (1, 1) has four weights of
    // 1 over 4, the mean of the corners.
    const double inv = 1.0 / (double(n) * n);
    auto P = [d0, n](uint32_t i, uint32_t j) { return d0 + quad_slot(n, i, j); };
    for (uint32_t i = 0; i <= n; ++i)
        for (uint32_t j = 0; j <= n; ++j) {
            const double w0 = double(n - i) * (n - j), w1 = double(i) * (n - j), w2 = double(i) * j,
                         w3 = double(n - i) * j;
            Ref_vector r;
            r.corner = null_index;
            r.face = face | QUAD_FACE;
            r.coord = Vector2d((w0 * c0.x + w1 * c1.x + w2 * c2.x + w3 * c3.x) * inv,
                               (w0 * c0.y + w1 * c1.y + w2 * c2.y + w3 * c3.y) * inv);
            dm->copy_vector(r);
            if (i < n && j < n) {
                dm->add_face(SCENE::Tri{{P(i, j), P(i + 1, j), P(i + 1, j + 1)}}, face & ~QUAD_FACE, true);
                dm->add_face(SCENE::Tri{{P(i, j), P(i + 1, j + 1), P(i, j + 1)}}, face & ~QUAD_FACE, true);
            }
        }
}

void do_face_4_1_split(Data_manager* dm, uint32_t face, uint32_t level)
{
    if (face & QUAD_FACE)
        do_quad_4_1_split(dm, face, base_coord[0], base_coord[1], base_coord[2], base_coord[3], level);
    else
        do_triangle_4_1_split(dm, face, base_coord[0], base_coord[1], base_coord[2], level);
}

void do_list_4_1_split(Data_manager* dm, const uint32_t* faces, uint32_t count, uint32_t level)
{
    if (!dm)
        return;
    const uint32_t L = GAPLIB::Gaplib_module::get_face_split_level(count, std::min(level, MAX_SPLIT_LEVEL));
    if (count == 0) {
        dm->reserve_tri(0);
        dm->reserve_vector(0);
        return;
    }
    uint64_t q = 0;
    for (uint32_t i = 0; i < count; ++i)
        q += (faces[i] & QUAD_FACE) ? 1 : 0;
    const uint64_t b = uint64_t(1) << L;
    const uint64_t T = b * b * (count + q);
    // Faces share nothing here, so the count is exact: (b + 1) * (b + 2) / 2 for a triangle and (b
    // + 1) * (b + 1) for a quad. One of each at L = 1 gives T = 4 * 3 = 12 and V = 2 + (12 + 2 *
    // 7) / 2 = 15, which is 6 + 9.
    const uint64_t V = count + (T + b * (q + 3ull * count)) / 2;
    if (T <= RESERVE_LIMIT && V <= RESERVE_LIMIT) {
        dm->reserve_tri(uint32_t(T));
        dm->reserve_vector(uint32_t(V));
    }
    for (uint32_t i = 0; i < count; ++i)
        do_face_4_1_split(dm, faces[i], L);
}

// Parametric tessellation.

uint32_t parametric_level(float const_u, bool* clamped)
{
    *clamped = false;
    // The negated comparison also catches NaN. A value such as -0.5 becomes 0 without being
    // reported, while -1, anything lower and NaN count as clamped.
    if (!(const_u >= 0)) {
        // Negative or not a number.
        *clamped = !(const_u > -1.0f);
        return 0;
    }
    // Tested before the conversion, which is undefined for a float outside the integer's range.
    if (const_u >= float(MAX_SPLIT_LEVEL + 1)) {
        *clamped = true;
        return MAX_SPLIT_LEVEL;
    }
    return uint32_t(const_u);
}

namespace {

void warn_level(float asked, uint32_t used)
{
    if (LOG::mod_log)
        LOG::mod_log->warning(SYSTEM::M_TRIQTESS, LOG::ILogger::GEO, WARN_LEVEL_CLAMPED,
                              "parametric approximation level %g is out of range; level %u is used",
                              double(asked), unsigned(used));
}

} // namespace

Parametric_tessellator::Parametric_tessellator(const SCENE::Access_object<SCENE::Object_tri>& base, uint32_t level,
                                               bool share_base_vectors)
    : Tessellator(base, share_base_vectors, false), m_level(std::min(level, MAX_SPLIT_LEVEL))
{
    if (level > MAX_SPLIT_LEVEL)
        warn_level(float(level), m_level);
}

Parametric_tessellator::Parametric_tessellator(const SCENE::Access_object<SCENE::Object_tri>& base,
                                               const GAPLIB::Gap_context& context, bool share_base_vectors)
    : Tessellator(base, share_base_vectors, false)
{
    const float asked = context.get_approx().const_u;
    bool clamped = false;
    m_level = parametric_level(asked, &clamped);
    if (clamped)
        warn_level(asked, m_level);
}

void Parametric_tessellator::split_current(bool quad)
{
    if (quad) {
        do_quad_4_1_split(m_level);
        return;
    }
    const uint32_t* c = m_current_tri;
    if (c[0] != c[1] && c[1] != c[2] && c[0] != c[2])
        do_triangle_4_1_split(m_level);
}

// Level 0 passes the listed faces on undivided. Above that the list is split, or the whole base
// when count is 0, triangles before quads. Faces that cannot be made current are skipped, and the
// result is still true.
bool Parametric_tessellator::run(const uint32_t* faces, uint32_t count)
{
    if (m_level == 0) {
        add_base_faces(faces, count);
        return true;
    }
    const uint64_t n = uint64_t(1) << m_level;
    const uint64_t existing = (m_output && m_output->get_vector_count())
                                  ? m_output->get_vector_count()
                                  : m_refinement_vectors.size() + m_shared_vector_count;
    if (count > 0) {
        uint64_t q = 0;
        for (uint32_t i = 0; i < count; ++i)
            q += (faces[i] & QUAD_FACE) ? 1 : 0;
        const uint64_t T = n * n * (count + q);
        reserve_more(T, count + (T + n * (q + 3ull * count)) / 2 + existing);
        m_faces_started = true;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t face = faces[i];
            if (face & QUAD_FACE) {
                if (set_current_base_quad(face & ~QUAD_FACE))
                    split_current(true);
            } else if (set_current_base_tri(face)) {
                split_current(false);
            }
        }
        return true;
    }
    const SCENE::Object_tri* base = m_base.get_ptr();
    if (!base)
        return true;
    const uint64_t nt = base->get_tri_count();
    const uint64_t nq = m_base_triquad ? m_base_triquad->get_quad_count() : 0;
    const uint64_t g = nt + nq;
    const uint64_t T = n * n * (nt + 2 * nq);
    reserve_more(T, g + (T + n * (3 * g + nq)) / 2 + existing);
    for (uint32_t t = 0; t < nt; ++t)
        if (set_current_base_tri(t))
            split_current(false);
    for (uint32_t q = 0; q < nq; ++q)
        if (set_current_base_quad(q))
            split_current(true);
    return true;
}

// Gives the listed faces' corners their output vectors in list order. In face-list numbering a
// corner that already has one keeps it, so repeated faces add nothing.
void Parametric_tessellator::add_base_vectors(const uint32_t* faces, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t face = faces[i];
        const bool quad = (face & QUAD_FACE) != 0;
        for (uint32_t k = 0; k < (quad ? 4u : 3u); ++k) {
            const uint32_t v = corner_vector(face, k);
            if (v != null_index)
                get_new_vector_index(v, face & ~QUAD_FACE, quad, uint8_t(k));
        }
    }
}

} // namespace TRIQTESS
} // namespace QV

namespace QV {
namespace TRIQTESS {

// The border pass.

void Tessellator::add_border_edge_vectors_rec(std::vector<uint32_t>& E, uint8_t corner_a, uint8_t corner_b,
                                              uint32_t s0, uint32_t s1, uint32_t levels_left)
{
    // Halves in the same order as the full split, so the keys match those of a neighbour that is
    // split in full. Both ends must be set beforehand; for n = 4 the entries 2, 1 and 3 are
    // filled.
    const uint32_t mid = (s0 + s1) / 2;
    E[mid] = get_edge_split_vector_index(E[s0], E[s1], corner_a, corner_b, 0.5f);
    if (levels_left == 0)
        return;
    add_border_edge_vectors_rec(E, corner_a, corner_b, s0, mid, levels_left - 1);
    add_border_edge_vectors_rec(E, corner_a, corner_b, mid, s1, levels_left - 1);
}

// Writes a strip one grid cell deep along an edge, laid out as in the full split. E holds the
// edge's vectors from start to end corner, X is the first vector on the next edge and Y the last
// on the previous one. take_start and take_end say whether the triangles at that corner are
// written here or left to the neighbouring edge's strip.
void Tessellator::tessellate_border_edge(uint32_t face, bool is_quad, uint8_t edge, const std::vector<uint32_t>& E,
                                         uint32_t X, bool take_end, uint32_t Y, bool take_start)
{
    if (E.size() < 3)
        return;
    const uint32_t d = uint32_t(E.size() - 1);
    const double delta = 1.0 / d;
    const bool kind_b = is_quad && (edge == 0 || edge == 2);
    const bool kind_c = is_quad && (edge == 1 || edge == 3);
    // Gives the row one step in from the edge, counted the way E runs. For a triangle's edge 0
    // with d = 4, inner(1) is (0.5, 0.25). Quad edges 0 and 2 begin at inner(0), because the
    // diagonal of their first cell leaves from E[0].
    auto inner = [&](uint32_t i) {
        const double id = i * delta;
        switch (edge) {
        case 0: return Vector2d((i + 1) * delta, delta);
        case 1: return Vector2d(1 - delta, id);
        case 2: return is_quad ? Vector2d(1 - id - delta, 1 - delta) : Vector2d(1 - id, 1 - id - delta);
        default: return Vector2d(delta, 1 - id);
        }
    };
    auto tri = [&](uint32_t a, uint32_t b, uint32_t c) { add_face(SCENE::Tri{{a, b, c}}, face, is_quad); };
    uint32_t prev = add_refinement_vector(face, is_quad, inner(kind_b ? 0 : 1));
    if (take_start) {
        if (kind_b) {
            tri(Y, E[0], prev);
            tri(E[0], E[1], prev);
        } else {
            tri(E[1], prev, Y);
            tri(E[0], E[1], Y);
        }
    }
    // prev is the last inner vector reached. A step adds the next one, A, and closes the strip
    // between them and the edge with two triangles; except on quad edges 0 and 2, the first step
    // has its inner vector already and writes one.
    for (uint32_t i = 1; i + 2 <= d; ++i) {
        if (i == 1 && !kind_b) {
            tri(E[1], E[2], prev);
            continue;
        }
        const uint32_t A = add_refinement_vector(face, is_quad, inner(i));
        tri(E[i], A, prev);
        prev = A;
        tri(E[i], E[i + 1], prev);
    }
    if (kind_c) {
        // Wound as the face's own split winds it, like the strip's other triangles.
        const uint32_t A = add_refinement_vector(face, is_quad, inner(d - 1));
        tri(E[d - 1], A, prev);
        prev = A;
    }
    if (take_end) {
        if (kind_c) {
            tri(X, prev, E[d]);
            tri(E[d - 1], E[d], prev);
        } else {
            tri(E[d - 1], X, prev);
            tri(E[d - 1], E[d], X);
        }
    }
}

// Flags are indexed by base face number, and a null array skips that kind of face. Edge bits win
// over corner bits: 0x31 is handled as 0x01, 0x30 as two corners, and a face with no flag writes
// no triangle.
void Parametric_tessellator::run_border_tessellation(const uint32_t* faces, uint32_t count, const uint8_t* tri_flags,
                                                     const uint8_t* quad_flags)
{
    if (m_level == 0) {
        add_base_faces(faces, count);
        return;
    }
    Parametric_split split{this};
    const uint32_t triangles = m_base.get_ptr() ? m_base->get_tri_count() : 0;
    const uint32_t quads = m_base_triquad ? m_base_triquad->get_quad_count() : 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t face = faces[i];
        if (face & QUAD_FACE) {
            const uint32_t q = face & ~QUAD_FACE;
            if (!quad_flags || q >= quads || !set_current_base_quad(q))
                continue;
            const uint8_t f = quad_flags[q];
            const uint32_t* c = m_current_quad;
            split(SCENE::Quad{{c[0], c[1], c[2], c[3]}}, uint8_t((f & 0x0F) ? (f & 0x0F) : (f & 0xF0)));
        } else {
            if (!tri_flags || face >= triangles || !set_current_base_tri(face))
                continue;
            const uint8_t f = tri_flags[face];
            const uint32_t* c = m_current_tri;
            split(SCENE::Tri{{c[0], c[1], c[2]}}, uint8_t((f & 0x0F) ? (f & 0x0F) : (f & 0xF0)));
        }
    }
}

void Parametric_tessellator::Parametric_split::operator()(const SCENE::Tri& corners, uint8_t flags) const
{
    if (flags & 0x0F)
        tessellator->border_edges(corners.v, 3, flags);
    else
        tessellator->border_corners(corners.v, 3, flags);
}

void Parametric_tessellator::Parametric_split::operator()(const SCENE::Quad& corners, uint8_t flags) const
{
    if (flags & 0x0F)
        tessellator->border_edges(corners.v, 4, flags);
    else
        tessellator->border_corners(corners.v, 4, flags);
}

void Parametric_tessellator::border_edges(const uint32_t* F, uint32_t N, uint8_t flags)
{
    const uint32_t n = 1u << m_level;
    reserve_more(uint64_t(2) * N * n, uint64_t(N) * n * (n - 1));
    if (N == 3 ? (F[0] == F[1] || F[1] == F[2] || F[0] == F[2])
               : (F[3] == F[0] || F[0] == F[1] || F[1] == F[2] || F[2] == F[3]))
        return;
    const uint32_t last = N - 1;
    auto flagged = [&](uint32_t e) { return (flags >> (e % N)) & 1u; };
    std::vector<uint32_t> lists[4];
    // Triangle edges 2, 0, 1; quad edges 3, 0, 1, 2.
    uint32_t order[4];
    order[0] = last;
    for (uint32_t k = 1; k < N; ++k)
        order[k] = k - 1;
    // All flagged edges are filled before a strip is written, because a strip takes X and Y from
    // its neighbours' lists.
    for (uint32_t k = 0; k < N; ++k) {
        const uint32_t e = order[k];
        if (!flagged(e))
            continue;
        std::vector<uint32_t>& E = lists[e];
        E.assign(n + 1, null_index);
        E[0] = F[e];
        E[n] = F[(e + 1) % N];
        add_border_edge_vectors_rec(E, uint8_t(e), uint8_t((e + 1) % N), 0, n, m_level - 1);
    }
    const float t = 1.0f / float(n);
    for (uint32_t k = 0; k < N; ++k) {
        const uint32_t e = order[k];
        if (!flagged(e))
            continue;
        const uint32_t next = (e + 1) % N, prev = (e + N - 1) % N;
        // An edge that is not flagged has no list, so its vector one step from the corner is asked
        // for with weight 1 / n on the far end: with n = 4, a quarter of F[e + 2] and three
        // quarters of the shared corner. Y mirrors this on the previous edge.
        const uint32_t X = flagged(next) ? lists[next][1]
                                         : get_edge_split_vector_index(F[(e + 2) % N], F[next], uint8_t((e + 2) % N),
                                                                       uint8_t(next), t);
        const uint32_t Y = flagged(prev) ? lists[prev][n - 1]
                                         : get_edge_split_vector_index(F[prev], F[e], uint8_t(prev), uint8_t(e), t);
        // The corner between two flagged edges must be written by just one of their strips. With
        // all three edges of a triangle flagged, edge 2 takes corners 2 and 0, edge 0 takes none,
        // and edge 1 takes corner 1 and leaves its end to edge 2.
        bool take_start, take_end;
        if (e == last) {
            take_start = take_end = true;
        } else if (e == 0) {
            take_start = !flagged(last);
            take_end = !flagged(1);
        } else {
            take_start = true;
            take_end = !flagged(next);
        }
        tessellate_border_edge(m_current_face, m_current_is_quad, uint8_t(e), lists[e], X, take_end, Y, take_start);
    }
}

// Writes only the grid triangles that touch a flagged corner, with new vectors placed by
// coordinates and not through the edge map. At level 2, a is 0.25 and a triangle's corner 0 gets
// one triangle with (0.25, 0) and (0.25, 0.25).
void Parametric_tessellator::border_corners(const uint32_t* F, uint32_t N, uint8_t flags)
{
    const double a = 1.0 / double(1u << m_level), b = 1 - a;
    const uint32_t face = m_current_face;
    const bool quad = m_current_is_quad;
    auto vec = [&](double x, double y) { return add_refinement_vector(face, quad, Vector2d(x, y)); };
    auto tri = [&](uint32_t p, uint32_t q, uint32_t r) { add_face(SCENE::Tri{{p, q, r}}, face, quad); };
    for (uint32_t c = 0; c < N; ++c) {
        if (!((flags >> (4 + c)) & 1u))
            continue;
        if (N == 3) {
            uint32_t P, Q;
            if (c == 0) {
                P = vec(a, a);
                Q = vec(a, 0);
            } else if (c == 1) {
                P = vec(b, 0);
                Q = vec(1, a);
            } else {
                P = vec(1, b);
                Q = vec(b, b);
            }
            tri(F[c], Q, P);
            continue;
        }
        // The cells' diagonals run into corners 0 and 2, which therefore need two triangles with
        // the inner point M between them; corners 1 and 3 lie off the diagonal and need one.
        if (c == 0 || c == 2) {
            const uint32_t P = c == 0 ? vec(0, a) : vec(1, b);
            const uint32_t Q = c == 0 ? vec(a, 0) : vec(b, 1);
            const uint32_t M = c == 0 ? vec(a, a) : vec(b, b);
            tri(F[c], Q, M);
            tri(F[c], M, P);
        } else {
            const uint32_t P = c == 1 ? vec(b, 0) : vec(a, 1);
            const uint32_t Q = c == 1 ? vec(1, a) : vec(0, b);
            tri(F[c], Q, P);
        }
    }
}

} // namespace TRIQTESS
} // namespace QV
