/*
 * Cuts one leaf rectangle of the parameter plane into triangles where trim chains cross it. The
 * walk round the leaf's boundary starts a trace at each chain entry; a trace alternates between
 * chain and boundary until it is back at its start, and the closed polygon is then triangulated.
 * Flags on the points carry state between these steps: PT_TRACED stops an entry from being traced
 * twice, and PT_USED marks the points that triangles take. A leaf that no chain enters is filled
 * whole or left empty.
 */
#include "geometry/ffstess/ffstess_chain.h"

#include "geometry/ffstess/ffstess_log.h"
#include "geometry/triangulate/triangulate_triangulator.h"

#include <cmath>

namespace QV {
namespace FFSTESS {

using FFSCURVE::Curve_point;

namespace {

// Twice the signed area of the triangle, positive when a, b, c turn counter-clockwise: (0,0),
// (1,0), (0,1) gives 1.
double cross(const Curve_point* a, const Curve_point* b, const Curve_point* c)
{
    return (b->m_u - a->m_u) * (c->m_v - a->m_v) - (b->m_v - a->m_v) * (c->m_u - a->m_u);
}

void add_tri(std::vector<Ffs_tri>* triangles, const std::vector<Curve_point*>& poly, uint32_t a,
             uint32_t b, uint32_t c)
{
    // Only a repeated index is dropped. A triangle of zero area between three different indices is
    // kept, and its points count as used.
    if (a == b || b == c || a == c)
        return;
    Ffs_tri t;
    t.p[0] = poly[a];
    t.p[1] = poly[b];
    t.p[2] = poly[c];
    // The polygon turns counter-clockwise; so does every triangle of area.
    if (cross(t.p[0], t.p[1], t.p[2]) < 0)
        std::swap(t.p[1], t.p[2]);
    for (Curve_point* p : t.p)
        p->m_flags |= PT_USED;
    triangles->push_back(t);
}

void dissect_quadrangle(const std::vector<Curve_point*>& p, std::vector<Ffs_tri>* triangles)
{
    // The turn at corner k is also twice the signed area of the triangle that k forms with its two
    // neighbours, so its sign tells whether a diagonal may cut that corner off.
    auto turn = [&](int k) {
        const Curve_point* a = p[(k + 3) % 4];
        const Curve_point* b = p[k];
        const Curve_point* c = p[(k + 1) % 4];
        return (b->m_u - a->m_u) * (c->m_v - b->m_v) - (b->m_v - a->m_v) * (c->m_u - b->m_u);
    };
    const double c0 = turn(0), c1 = turn(1), c2 = turn(2), c3 = turn(3);
    // Diagonal 0-2 cuts off corners 1 and 3, so it fits when these turn the same way. For (0,0),
    // (2,1), (4,0), (2,4) the turns are 6, -4, 6, 16: corners 1 and 3 disagree, and diagonal 1-3
    // is taken instead.
    if ((c1 >= 0 && c3 >= 0) || (c1 <= 0 && c3 <= 0)) {
        add_tri(triangles, p, 0, 1, 2);
        add_tri(triangles, p, 0, 2, 3);
    } else if ((c0 > 0 && c2 > 0) || (c0 < 0 && c2 < 0)) {
        add_tri(triangles, p, 0, 1, 3);
        add_tri(triangles, p, 1, 2, 3);
    } else if ((c0 > 0 && c1 > 0) || (c0 < 0 && c1 < 0)) {
        // Neither diagonal fits, as when two sides cross. (0,0), (1,0), (0,1), (1,1) has the turns
        // 1, 1, -1, -1, and the two triangles share side 1-2 and cover the unit square.
        add_tri(triangles, p, 0, 1, 2);
        add_tri(triangles, p, 1, 3, 2);
    } else {
        add_tri(triangles, p, 0, 1, 2);
        add_tri(triangles, p, 0, 3, 1);
    }
}

// Whether p lies in the closed triangle (a, b, c), counter-clockwise.
bool in_closed_triangle(const Curve_point* p, const Curve_point* a, const Curve_point* b, const Curve_point* c)
{
    // The border counts as inside, so a point lying right on an ear's chord blocks that ear.
    return cross(a, b, p) >= 0 && cross(b, c, p) >= 0 && cross(c, a, p) >= 0;
}

// Most traced polygons are a cell with a corner cut off: convex, their sides holding the
// neighbours' vertices in collinear runs. Ears of area whose chord passes no other point keep
// every point a corner; false when the polygon is not such a ring.
bool clip_convex(const std::vector<Curve_point*>& polygon, std::vector<Ffs_tri>* triangles)
{
    const size_t n = polygon.size();
    for (size_t k = 0; k < n; ++k)
        if (cross(polygon[(k + n - 1) % n], polygon[k], polygon[(k + 1) % n]) < 0)
            return false;
    std::vector<uint32_t> ring(n);
    for (size_t k = 0; k < n; ++k)
        ring[k] = uint32_t(k);
    // Triangles are collected here first, so that a false return leaves the caller's list and the
    // point flags untouched for the general triangulator.
    std::vector<Ffs_tri> out;
    while (ring.size() > 3) {
        const size_t m = ring.size();
        size_t ear = m;
        for (size_t k = 0; k < m && ear == m; ++k) {
            const Curve_point* a = polygon[ring[(k + m - 1) % m]];
            const Curve_point* b = polygon[ring[k]];
            const Curve_point* c = polygon[ring[(k + 1) % m]];
            // A straight corner is no ear: cutting it would give a triangle without area and take
            // the point out of the ring.
            if (!(cross(a, b, c) > 0))
                continue;
            bool clear = true;
            // Tests the m - 3 ring points other than a, b and c, beginning just after c.
            for (size_t q = 0; q + 3 < m && clear; ++q)
                clear = !in_closed_triangle(polygon[ring[(k + 2 + q) % m]], a, b, c);
            if (clear)
                ear = k;
        }
        if (ear == m)
            return false;
        Ffs_tri t;
        t.p[0] = polygon[ring[(ear + m - 1) % m]];
        t.p[1] = polygon[ring[ear]];
        t.p[2] = polygon[ring[(ear + 1) % m]];
        out.push_back(t);
        ring.erase(ring.begin() + long(ear));
    }
    Ffs_tri t;
    for (int k = 0; k < 3; ++k)
        t.p[k] = polygon[ring[size_t(k)]];
    // The last three points can be collinear even though every ear had area; the whole attempt is
    // then given up.
    if (!(cross(t.p[0], t.p[1], t.p[2]) > 0))
        return false;
    out.push_back(t);
    for (Ffs_tri& e : out) {
        for (Curve_point* p : e.p)
            p->m_flags |= PT_USED;
        triangles->push_back(e);
    }
    return true;
}

} // namespace

void triangulate_loop(const std::vector<Curve_point*>& polygon, std::vector<Ffs_tri>* triangles)
{
    const size_t n = polygon.size();
    if (n < 3)
        return;
    if (n == 3) {
        add_tri(triangles, polygon, 0, 1, 2);
        return;
    }
    if (n == 4) {
        dissect_quadrangle(polygon, triangles);
        return;
    }
    // The ear search can grow with the cube of the point count, hence the limit. Larger polygons,
    // and those refused here, go to the general triangulator.
    if (n <= 24 && clip_convex(polygon, triangles))
        return;
    struct Sink {
        std::vector<Ffs_tri>* triangles;
        const std::vector<Curve_point*>* polygon;
        void operator()(uint32_t a, uint32_t b, uint32_t c) const { add_tri(triangles, *polygon, a, b, c); }
    };
    Sink sink{triangles, &polygon};
    TRIANGULATE::Poly_triangulator<Vector2d, Sink> t(&sink, 0, uint32_t(n), false);
    // The sink uses the indices it receives as positions in polygon, so the points must be added
    // in that order.
    for (const Curve_point* p : polygon)
        t.add_point(Vector2d(p->m_u, p->m_v));
    t.set_loop_starts({uint32_t(n), uint32_t(n)});
    t.triangulate();
}

// m_sides follows the boundary counter-clockwise: 0 is vmin, 1 umax, 2 vmax, 3 umin. Even sides
// thus hold a v and odd ones a u, and the neighbours of side e are e + 1 and e + 3 modulo 4.
Ffs_trirect::Ffs_trirect(std::vector<Ffs_tri>* triangles, Grid_vert* corner, bool inside, double umin,
                         double vmin, double umax, double vmax, const char* name)
    : m_triangles(triangles), m_corner(corner), m_inside(inside), m_sides{vmin, umax, vmax, umin}, m_name(name)
{
}

// Tells whether the chain through p, a vertex on side e, goes into the leaf from there.
// Coordinates are compared exactly, so vertices on a side must carry the side's own value.
bool Ffs_trirect::is_entry(const Grid_vert* p, int e) const
{
    const Curve_point* a = p->point;
    const Grid_vert* n = p->link[4];
    if ((a->m_flags & (PT_NET | PT_TRACED)) || !n || !(a->m_flags & (PT_TRIM | PT_HOLE)))
        return false;
    const Curve_point* b = n->point;
    const bool across_v = e == 0 || e == 2;
    // A chain that runs on along side e does not enter.
    if ((across_v ? b->m_v : b->m_u) == m_sides[e])
        return false;
    const double pa = across_v ? a->m_u : a->m_v, na = across_v ? b->m_u : b->m_v;
    // Nor does one that leaves a corner along the neighbouring side: in the unit leaf with e = 0,
    // a step from (1,0) to (1,0.5) is refused.
    if ((pa == m_sides[(e + 1) % 4] && na == m_sides[(e + 1) % 4]) ||
        (pa == m_sides[(e + 3) % 4] && na == m_sides[(e + 3) % 4]))
        return false;
    return b->m_u >= m_sides[3] && b->m_u <= m_sides[1] && b->m_v >= m_sides[0] && b->m_v <= m_sides[2];
}

namespace {

// The boundary direction a trace takes from the chain vertex x that lies on the cell's side.
int side_of(const Grid_vert* x, const double (&sides)[4])
{
    const Curve_point* p = x->point;
    // Two sides meet at a corner, and the one to leave by is wanted. At (umin, vmax) that is side
    // 3, so umin is tested before vmax, where link 2 could lead away along the neighbouring leaf.
    if (p->m_flags & PT_TURN) {
        if (p->m_u == sides[3] && p->m_v == sides[0])
            return 0;
        if (p->m_u == sides[3] && x->link[3])
            return 3;
        if (p->m_v == sides[2] && x->link[2])
            return 2;
        if (x->link[1] && p->m_u == sides[1])
            return 1;
    }
    if (p->m_v == sides[0])
        return 0;
    if (p->m_u == sides[1])
        return 1;
    if (p->m_v == sides[2])
        return 2;
    return 3;
}

// Traces of one leaf never get longer than this; a longer one is a broken net.
const uint32_t MAX_TRACE = 1u << 22;

} // namespace

void Ffs_trirect::tri_simple_poly(Grid_vert* s)
{
    std::vector<Curve_point*> points{s->point};
    for (Grid_vert* x = s->trace; x && x != s && points.size() < MAX_TRACE; x = x->trace) {
        const Curve_point* b = points.back();
        // Chain and net vertices can share a place; only one of such a run becomes a polygon
        // corner.
        if (std::fabs(x->point->m_u - b->m_u) < 1e-16 && std::fabs(x->point->m_v - b->m_v) < 1e-16)
            continue;
        points.push_back(x->point);
    }
    if (points.size() >= 3)
        triangulate_loop(points, m_triangles);
}

void Ffs_trirect::trace(Grid_vert* s)
{
    // Along a chain (side < 0) until it meets the boundary, along the boundary until the next
    // chain entry, and so on until the trace is back at s.
    Grid_vert* v = s;
    // A negative side means that the trace is on a chain; 0 to 3 is the side it follows.
    int side = -1;
    uint32_t turns = 0;
    // Also keeps tri from starting this loop again.
    v->point->m_flags |= PT_TRACED;
    for (uint32_t steps = 0; steps < MAX_TRACE; ++steps) {
        if (side < 0) {
            Grid_vert* x = v->link[4];
            v->trace = x;
            if (x == s) {
                tri_simple_poly(s);
                return;
            }
            if (!x)
                break;
            if (!(x->point->m_flags & (PT_TURN | PT_ON_SIDE))) {
                v = x;
                continue;
            }
            const int b = side_of(x, m_sides);
            const Grid_vert* n = x->link[4];
            // A trim vertex on the boundary ends the chain stretch unless the next one lies
            // strictly inside side b and within the leaf.
            if (n && (x->point->m_flags & PT_TRIM) && (n->point->m_flags & PT_TRIM)) {
                const Curve_point* q = n->point;
                const bool inner = b == 0 ? q->m_v > m_sides[0]
                                   : b == 1 ? q->m_u < m_sides[1]
                                   : b == 2 ? q->m_v < m_sides[2]
                                            : q->m_u > m_sides[3];
                if (inner && q->m_u >= m_sides[3] && q->m_u <= m_sides[1] && q->m_v >= m_sides[0] &&
                    q->m_v <= m_sides[2]) {
                    // The chain only touches the boundary here.
                    x->point->m_flags |= PT_TRACED;
                    v = x;
                    continue;
                }
            }
            v = x;
            side = b;
            turns = 0;
        } else {
            Grid_vert* x = v->link[side];
            v->trace = x;
            // A missing link or endless turning means that the net is broken; the loop gets no
            // triangles, only the warning below.
            if (!x || turns > 1000)
                break;
            if (x == s) {
                tri_simple_poly(s);
                return;
            }
            // A turn vertex without a link in the next direction is a corner of other leaves only,
            // and the trace goes straight on.
            if ((x->point->m_flags & PT_TURN) && x->link[(side + 1) % 4]) {
                side = (side + 1) % 4;
                ++turns;
            }
            // Tested after the turn, so a corner is judged by the side that begins there. In a
            // unit leaf whose chain runs from (0.5,0) to (1,0.5), the trace passes (1,1), (0,1)
            // and (0,0) and closes without meeting another entry.
            if (is_entry(x, side)) {
                x->point->m_flags |= PT_TRACED;
                side = -1;
            }
            v = x;
        }
    }
    log_warning(7, "failed to triangulate surface of object %s", m_name);
}

void Ffs_trirect::tri()
{
    Grid_vert* c = m_corner;
    if (!c)
        return;
    bool crossed = false;
    Grid_vert* x = c;
    uint32_t steps = 0;
    for (int e = 0; e < 4; ++e) {
        Grid_vert* first = x;
        while (steps++ < MAX_TRACE) {
            // The vertex a side starts from is a turn itself, so it must not end that side at
            // once.
            if (x != first && (x->point->m_flags & PT_TURN) && x->link[(e + 1) % 4])
                break;
            if (!x->link[e])
                break;
            if (is_entry(x, e)) {
                trace(x);
                crossed = true;
            }
            x = x->link[e];
        }
    }
    // Once a chain has entered, m_inside no longer decides anything, even if the trace failed.
    if (!crossed && m_inside)
        triangulate_leaf(m_triangles, c, m_name);
}

} // namespace FFSTESS
} // namespace QV
