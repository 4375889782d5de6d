/*
 * Turns one leaf cell of linked grid vertices into triangles appended to a shared list. A cell
 * with exactly four net corners is split directly. Otherwise its boundary is walked through the
 * links into a ring, and the ring's size picks the method: one triangle, two, a fan, or ear
 * clipping. The walk leaves its path in each vertex's trace, which the five-point case reads back.
 */
#include "geometry/ffstess/ffstess_isotree.h"

#include "geometry/ffstess/ffstess_log.h"

namespace QV {
namespace FFSTESS {

using FFSCURVE::Curve_point;

namespace {

void add_triangle(std::vector<Ffs_tri>* triangles, Grid_vert* a, Grid_vert* b, Grid_vert* c)
{
    Ffs_tri t;
    t.p[0] = a->point;
    t.p[1] = b->point;
    t.p[2] = c->point;
    // The flag goes on the shared point, not on a copy, so other holders of the point see that a
    // triangle uses it.
    for (Curve_point* p : t.p)
        p->m_flags |= PT_USED;
    triangles->push_back(t);
}

// Twice the signed area of (a, b, c) in the parameter plane: positive when counter-clockwise, 0
// when collinear.
double cross(const Curve_point* a, const Curve_point* b, const Curve_point* c)
{
    return (b->m_u - a->m_u) * (c->m_v - a->m_v) - (b->m_v - a->m_v) * (c->m_u - a->m_u);
}

// Whether p lies in the closed triangle (a, b, c), counter-clockwise.
bool in_closed_triangle(const Curve_point* p, const Curve_point* a, const Curve_point* b,
                        const Curve_point* c)
{
    return cross(a, b, p) >= 0 && cross(b, c, p) >= 0 && cross(c, a, p) >= 0;
}

// A convex counter-clockwise ring whose sides may hold many collinear points: ears of positive
// area whose closing chord passes no other point, so every ring point stays a triangle corner
// and the neighbours' edges meet no T-junction.
bool clip_convex_ring(std::vector<Ffs_tri>* triangles, std::vector<Grid_vert*> ring)
{
    while (ring.size() > 3) {
        const size_t n = ring.size();
        size_t ear = n;
        for (size_t k = 0; k < n && ear == n; ++k) {
            const Curve_point* a = ring[(k + n - 1) % n]->point;
            const Curve_point* b = ring[k]->point;
            const Curve_point* c = ring[(k + 1) % n]->point;
            // Written as a negation so that a NaN area is rejected along with flat and clockwise
            // corners.
            if (!(cross(a, b, c) > 0))
                continue;
            bool clear = true;
            // Tests the n - 3 points other than a, b and c: with n = 6 and k = 0 these are ring[2]
            // to ring[4].
            for (size_t m = 0; m + 3 < n && clear; ++m)
                clear = !in_closed_triangle(ring[(k + 2 + m) % n]->point, a, b, c);
            if (clear)
                ear = k;
        }
        if (ear == n)
            return false;
        add_triangle(triangles, ring[(ear + n - 1) % n], ring[ear], ring[(ear + 1) % n]);
        ring.erase(ring.begin() + long(ear));
    }
    if (ring.size() == 3 && cross(ring[0]->point, ring[1]->point, ring[2]->point) > 0)
        add_triangle(triangles, ring[0], ring[1], ring[2]);
    return true;
}

// Succeeds only if links 0, 1, 2, 3 lead back to c in four steps, so a side holding an extra point
// falls through to the ring walk.
bool four_pnts(std::vector<Ffs_tri>* triangles, Grid_vert* c)
{
    Grid_vert* r = c->link[0];
    Grid_vert* q = r ? r->link[1] : nullptr;
    Grid_vert* l = q ? q->link[2] : nullptr;
    if (!l || l->link[3] != c)
        return false;
    for (const Grid_vert* g : {c, r, q, l})
        if (!(g->point->m_flags & PT_NET))
            return false;
    add_triangle(triangles, c, q, c->link[1]);
    add_triangle(triangles, c, r, r->link[1]);
    return true;
}

} // namespace

void triangulate_leaf(std::vector<Ffs_tri>* triangles, Grid_vert* c, const char* name)
{
    if (!c || four_pnts(triangles, c))
        return;
    // Trace the ring counter-clockwise, turning where a side ends.
    std::vector<Grid_vert*> ring{c};
    c->trace = c->link[0];
    int d = 0;
    Grid_vert* x = c->link[0];
    while (x && x != c) {
        // Bounds a walk whose links cycle without returning to c; the null x then takes the
        // warning path below.
        if (ring.size() > 1u << 16) {
            x = nullptr;
            break;
        }
        ring.push_back(x);
        // A turn point lacking a link in the next direction is passed straight through.
        if ((x->point->m_flags & PT_TURN) && x->link[(d + 1) % 4])
            d = (d + 1) % 4;
        x->trace = x->link[d];
        x = x->link[d];
    }
    const size_t n = ring.size();
    if (!x || n < 3) {
        log_warning(8, "triangulation error in object %s: less than three vertices", name);
        return;
    }
    if (n == 3) {
        add_triangle(triangles, ring[0], ring[1], ring[2]);
    } else if (n == 4) {
        add_triangle(triangles, ring[0], ring[1], ring[2]);
        add_triangle(triangles, ring[0], ring[2], ring[3]);
    } else if (n == 5) {
        // Fan from the one point inside a side.
        size_t apex = 0;
        // Here a is the direction of arrival at ring[k], so leaving by the same link means the
        // point lies inside a side. For a ring c, m, r, q, l with m between c and r, apex is 1 and
        // the fan is (m, r, q), (m, q, l), (m, l, c); a fan from c would start with the flat (c,
        // m, r).
        for (size_t k = 1, a = 0; k < n && apex == 0; ++k) {
            Grid_vert* g = ring[k];
            if (!(g->point->m_flags & PT_TURN) || g->link[a] == g->trace)
                apex = k;
            a = k == 1 ? 1 : (a + 1) % 4;
        }
        for (size_t k = 1; k + 1 < n; ++k)
            add_triangle(triangles, ring[apex], ring[(apex + k) % n], ring[(apex + k + 1) % n]);
    } else if (!clip_convex_ring(triangles, ring)) {
        log_warning(7, "failed to triangulate surface of object %s", name);
    }
}

} // namespace FFSTESS
} // namespace QV
