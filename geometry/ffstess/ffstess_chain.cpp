/*
 * Turns trimming loops in the (u, v) plane into chains that fit the lines of an iso tree. Loops
 * are first cleaned as point vectors; the Chain constructor then copies their points into a store,
 * and the later steps clean, orient and snap those copies while the tree gains splits and inside
 * flags. Vertices refer to points by pointer, so a change of coordinates or flags through one
 * function is seen by the next. Successor and predecessor links are written by set_neighbors,
 * which has to follow a removal or reversal and precede shift_verts. Most tolerances are relative,
 * so that they work at different loop sizes.
 */
#include "geometry/ffstess/ffstess_chain.h"

#include "geometry/ffstess/ffstess_log.h"

#include <algorithm>
#include <cmath>

namespace QV {
namespace FFSTESS {

using FFSCURVE::Curve_loop;
using FFSCURVE::Curve_point;

// The vertices hold pointers into store, so store has to outlive the chain. Points with an
// infinite or NaN coordinate are left out, because the box and the comparisons below would not
// survive them; count may therefore be smaller than the loop, or zero.
Chain::Chain(const FFSCURVE::Curve_loop& loop, Paged_mem<Curve_point>* store) : type(loop.m_type)
{
    const uint32_t bit = type == 0 ? PT_TRIM : PT_HOLE;
    for (const Curve_point& p : loop.m_points) {
        if (!std::isfinite(p.m_u) || !std::isfinite(p.m_v))
            continue;
        Curve_point* q = store->alloc();
        *q = Curve_point(p.m_t, p.m_u, p.m_v, 0, FFSCURVE::NO_LABEL, FFSCURVE::NO_LABEL);
        q->m_flags = bit;
        vertices.emplace_back();
        vertices.back().point = q;
    }
    count = uint32_t(vertices.size());
    set_box();
}

// Reads the points as they stand and is not called when a point moves, so the box goes stale after
// a snap. Without vertices the box stays at empty_range().
void Chain::set_box()
{
    box = empty_range();
    for (const Grid_vert& g : vertices) {
        box.min.x = std::min(box.min.x, g.point->m_u);
        box.min.y = std::min(box.min.y, g.point->m_v);
        box.max.x = std::max(box.max.x, g.point->m_u);
        box.max.y = std::max(box.max.y, g.point->m_v);
    }
}

void Chain::set_neighbors()
{
    // front() and back() are undefined on an empty list.
    if (vertices.empty())
        return;
    Grid_vert* first = &vertices.front();
    // Starting with the last vertex as predecessor closes the ring without a special case. A chain
    // of one vertex ends up linked to itself both ways.
    Grid_vert* prev = &vertices.back();
    for (Grid_vert& g : vertices) {
        g.link[5] = prev;
        prev->link[4] = &g;
        prev = &g;
    }
    prev->link[4] = first;
}

// The list nodes are relinked in place, so vertex addresses stay valid, but links 4 and 5 keep the
// old direction until set_neighbors runs again.
void Chain::reverse() { vertices.reverse(); }

void Chain::dump() const
{
    log_vdebug("new chain");
    int k = 0;
    for (const Grid_vert& g : vertices)
        log_vdebug("    %d %f %f flag %x", k++, g.point->m_u, g.point->m_v, g.point->m_flags);
}

// With A = (0, 0) and B = (2, 0), C = (1, 0) folds back and gives true, while C = (3, 0) goes on
// past B and gives false.
bool overlap(double ax, double ay, double bx, double by, double cx, double cy, double eps)
{
    // An edge of no length from B to C has no direction, so it is not a fold; this has to come
    // before the test of C against A.
    if (cx == bx && cy == by)
        return false;
    if (cx == ax && cy == ay)
        return true;
    const double cross = (cx - ax) * (by - ay) - (cy - ay) * (bx - ax);
    const double lb = (bx - ax) * (bx - ax) + (by - ay) * (by - ay);
    const double lc = (cx - ax) * (cx - ax) + (cy - ay) * (cy - ay);
    // A positive eps is a squared distance: C must lie within its root of the line AB, and B
    // within its root of the line AC. With eps zero the test is on the angle alone, whose sine
    // must stay below 1e-8.
    const double threshold = eps > 0 ? std::min(lb, lc) * eps : lb * 1e-16 * lc;
    // Equality counts as no overlap, which also sends A equal to B out here, since both sides are
    // then zero.
    if (threshold <= cross * cross)
        return false;
    // The longer axis of AB decides, since along the shorter one the difference may be lost in
    // rounding or be zero.
    if (std::fabs(bx - ax) > std::fabs(by - ay))
        return !((bx > ax && cx > bx) || (bx < ax && cx < bx));
    return !((by > ay && cy > by) || (by < ay && cy < by));
}

namespace {

bool same_point(const Curve_point& a, const Curve_point& b) { return a.m_u == b.m_u && a.m_v == b.m_v; }

// Marks repeats of the point before (and a last point repeating the first); the count of
// marks.
size_t mark_repeats(const std::vector<Curve_point>& points, std::vector<char>* marks)
{
    const size_t n = points.size();
    marks->assign(n, 0);
    size_t count = 0;
    // Each point is compared with its original predecessor, marked or not, so in a run A A A the
    // first stays and the other two are marked. The vector is left alone, which lets the caller
    // check the count before it removes anything.
    for (size_t j = 1; j < n; ++j)
        if (same_point(points[j], points[j - 1]))
            (*marks)[j] = 1, ++count;
    if (n > 1 && !(*marks)[n - 1] && same_point(points[n - 1], points[0]))
        (*marks)[n - 1] = 1, ++count;
    return count;
}

void remove_marked(std::vector<Curve_point>* points, const std::vector<char>& marks)
{
    // Compacts in place and keeps the order; out never passes k, so no unread point is
    // overwritten. The marks must cover all points.
    size_t out = 0;
    for (size_t k = 0; k < points->size(); ++k)
        if (!marks[k])
            (*points)[out++] = (*points)[k];
    points->resize(out);
}

// Whether S, between P and Q on the loop, is a spike: P and Q coincide, or S lies on the
// line through them but not strictly between them.
bool is_spike(const Curve_point& p, const Curve_point& s, const Curve_point& q)
{
    // A repeat of the next point is left to mark_repeats, not treated as a spike.
    if (same_point(s, q))
        return false;
    if (same_point(p, q))
        return true;
    const double qu = q.m_u - p.m_u, qv = q.m_v - p.m_v, su = s.m_u - p.m_u, sv = s.m_v - p.m_v;
    const double cross = qu * sv - qv * su;
    // The sine of the angle at P must be below 1e-8. The strict comparison also returns false for
    // S equal to P, where both sides are zero.
    if (!(cross * cross < 1e-16 * (qu * qu + qv * qv) * (su * su + sv * sv)))
        return false;
    const bool along_u = std::fabs(su) > std::fabs(sv);
    // Compares positions along the longer axis of PS. For P at 0, S at 3 and Q at 1, S is not
    // between the two, so the path runs out and back and S is a spike.
    const double a = along_u ? p.m_u : p.m_v, b = along_u ? s.m_u : s.m_v, c = along_u ? q.m_u : q.m_v;
    return !((a < b && b < c) || (c < b && b < a));
}

} // namespace

bool delete_dup_loop_verts(Curve_loop* loop)
{
    std::vector<Curve_point>& points = loop->m_points;
    if (points.size() < 2)
        return false;
    std::vector<char> marks;
    size_t count = mark_repeats(points, &marks);
    // Nothing has been removed yet, so a failure here leaves the loop untouched. Passing it
    // guarantees at least three points, which the indices n - 2 and 1 below depend on.
    if (points.size() - count <= 2)
        return false;
    if (count)
        remove_marked(&points, marks);
    // Spikes, each judged by its neighbours as they stand in the loop.
    const size_t n = points.size();
    marks.assign(n, 0);
    count = 0;
    for (size_t j = 1; j + 1 < n; ++j)
        if (is_spike(points[j - 1], points[j], points[j + 1]))
            marks[j] = 1, ++count;
    // The closing point is judged only if its predecessor stays, and the first point only if the
    // closing point stays, so that a removal is not based on a neighbour that goes too.
    if (!marks[n - 2] && is_spike(points[n - 2], points[n - 1], points[0]))
        marks[n - 1] = 1, ++count;
    if (!marks[n - 1] && is_spike(points[n - 1], points[0], points[1]))
        marks[0] = 1, ++count;
    // A failure here leaves the loop without its repeats but with its spikes.
    if (n - count <= 2)
        return false;
    if (count) {
        remove_marked(&points, marks);
        // Removing a spike may bring two equal points together.
        count = mark_repeats(points, &marks);
        if (points.size() - count <= 2)
            return false;
        if (count)
            remove_marked(&points, marks);
    }
    return true;
}

bool delete_dup_trim_verts(std::vector<Curve_loop>* loops, const char* name)
{
    // The latest trim loop seen so far, so the order of the loops decides which box a hole is
    // tested against. The pointer holds because the vector itself is never resized here, only the
    // points inside its loops.
    const Curve_loop* trim = nullptr;
    for (Curve_loop& loop : *loops) {
        if (loop.m_type == 4)
            continue;
        if (loop.m_type == 0) {
            if (!delete_dup_loop_verts(&loop)) {
                log_warning(9, "Degenerate trimming loop in object %s.", name);
                return false;
            }
            trim = &loop;
            continue;
        }
        const FFSCURVE::Bbox2d& b = loop.m_bbox;
        bool outside = false;
        // A hole that comes before the first trim loop skips the box test. Boxes that share a side
        // pass, since the comparisons are strict. The stored boxes are used and not recomputed
        // after cleaning.
        if (trim)
            for (int k = 0; k < 2; ++k)
                outside = outside || trim->m_bbox.min[k] > b.min[k] || b.max[k] > trim->m_bbox.max[k];
        // The loop stays in the vector with no points, so the positions of the other loops do not
        // change.
        if (loop.m_points.size() <= 2 || outside || !delete_dup_loop_verts(&loop))
            loop.m_points.clear();
    }
    return true;
}

namespace {

// (x2, y2) on the segment from (x0, y0) to (x1, y1): on its line, within its extent.
bool in_between(double x0, double y0, double x1, double y1, double x2, double y2)
{
    const double c = (x0 - x1) * (y1 - y2) - (y0 - y1) * (x1 - x2);
    // The factor applies to the product of the two lengths, so the sine may be at most 1e-16, far
    // stricter than the 1e-9 by which check_edges_intersect takes a side as 0.
    const double t = 1e-16 * std::sqrt(((x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0)) *
                                       ((x2 - x0) * (x2 - x0) + (y2 - y0) * (y2 - y0)));
    if (std::fabs(c) > t)
        return false;
    // On a segment of constant x the x extent tells nothing, so y has to decide.
    if (x0 == x1)
        return (y0 <= y2 && y2 <= y1) || (y1 <= y2 && y2 <= y0);
    return (x0 <= x2 && x2 <= x1) || (x1 <= x2 && x2 <= x0);
}

// Whether segments P1P2 and Q1Q2 meet, orientations within 1e-9 of their scale counting as 0.
bool check_edges_intersect(const Curve_point& p1, const Curve_point& p2, const Curve_point& q1,
                           const Curve_point& q2)
{
    // Disjoint boxes cannot meet, which settles most distant pairs cheaply; boxes that merely
    // touch go on to the exact test.
    if (std::max(p1.m_u, p2.m_u) < std::min(q1.m_u, q2.m_u) || std::max(q1.m_u, q2.m_u) < std::min(p1.m_u, p2.m_u) ||
        std::max(p1.m_v, p2.m_v) < std::min(q1.m_v, q2.m_v) || std::max(q1.m_v, q2.m_v) < std::min(p1.m_v, p2.m_v))
        return false;
    auto length = [](const Curve_point& a, const Curve_point& b) { return std::hypot(b.m_u - a.m_u, b.m_v - a.m_v); };
    // The sign of the orientation of c against a -> b, or 0 when it is that small.
    auto side = [&](const Curve_point& a, const Curve_point& b, const Curve_point& c) {
        const double o = (b.m_u - a.m_u) * (c.m_v - a.m_v) - (b.m_v - a.m_v) * (c.m_u - a.m_u);
        return std::fabs(o) <= 1e-9 * length(a, c) * length(a, b) ? 0 : o > 0 ? 1 : -1;
    };
    const int o1 = side(p1, p2, q1), o2 = side(p1, p2, q2), o3 = side(q1, q2, p1), o4 = side(q1, q2, p2);
    // With no orientation at 0, the segments meet if each separates the ends of the other. For (0,
    // 0)-(2, 2) and (0, 2)-(2, 0) the signs are 1, -1 and -1, 1, so they cross.
    if (o1 && o2 && o3 && o4)
        return o1 != o2 && o3 != o4;
    // An end close to the other segment's line leaves no reliable sign, so the answer depends on
    // whether such an end really lies on the other segment.
    return (!o1 && in_between(p1.m_u, p1.m_v, p2.m_u, p2.m_v, q1.m_u, q1.m_v)) ||
           (!o2 && in_between(p1.m_u, p1.m_v, p2.m_u, p2.m_v, q2.m_u, q2.m_v)) ||
           (!o3 && in_between(q1.m_u, q1.m_v, q2.m_u, q2.m_v, p1.m_u, p1.m_v)) ||
           (!o4 && in_between(q1.m_u, q1.m_v, q2.m_u, q2.m_v, p2.m_u, p2.m_v));
}

bool same(const Curve_point& a, const Curve_point& b) { return a.m_u == b.m_u && a.m_v == b.m_v; }

double distance2(const Curve_point& a, const Curve_point& b)
{
    return (a.m_u - b.m_u) * (a.m_u - b.m_u) + (a.m_v - b.m_v) * (a.m_v - b.m_v);
}

// Working marks of the chain cleanup.
const uint32_t PT_SETTLED = 0x2000, PT_BORDER = 0x4000;

} // namespace

void delete_dup_chain_verts(Chain* chain, const Bbox2d& range)
{
    typedef std::list<Grid_vert>::iterator Iter;
    std::list<Grid_vert>& l = chain->vertices;
    // Steps round the ring, so the list must not be empty.
    auto next = [&l](Iter it) {
        ++it;
        return it == l.end() ? l.begin() : it;
    };
    auto prev = [&l](Iter it) { return it == l.begin() ? std::prev(l.end()) : std::prev(it); };
    auto flags = [](Iter it) -> uint32_t& { return it->point->m_flags; };
    // Closeness is judged in the loop's own scale.
    const Bbox2d& box = chain->box;
    // The box for closeness is 3e-5 of the chain's extent, held between 3e-7 and 3e-5: an extent
    // of 0.1 gives 3e-6, one of 2 gives 3e-5, and one of 0.001 is raised to 3e-7.
    const double tu = std::min(3e-5, std::max(3e-7, 3e-5 * (box.max.x - box.min.x)));
    const double tv = std::min(3e-5, std::max(3e-7, 3e-5 * (box.max.y - box.min.y)));
    const double fu = std::max(2e-7, 0.01 * tu), fv = std::max(2e-7, 0.01 * tv);
    // Squared, as overlap expects its eps.
    const double coarse = tu * tu + tv * tv, fine = fu * fu + fv * fv;
    // The vertex the walk starts at never counts as on the border.
    for (Iter it = l.begin(); it != l.end(); ++it) {
        // The marks live in the points' own flag words, so leftovers must go before the count of
        // unsettled vertices starts at the full size.
        flags(it) &= ~(PT_SETTLED | PT_BORDER);
        const Curve_point& p = *it->point;
        if (it != l.begin() &&
            (p.m_u == range.min.x || p.m_u == range.max.x || p.m_v == range.min.y || p.m_v == range.max.y))
            flags(it) |= PT_BORDER;
    }
    // Whether C's edges fold onto or cross their next-but-one edges.
    auto adjacent_edges_intersect = [&](Iter c, double d2) {
        const Iter p = prev(c), n = next(c), nn = next(n), pp = prev(p);
        const Curve_point &C = *c->point, &P = *p->point, &N = *n->point, &NN = *nn->point, &PP = *pp->point;
        // Equal points give no edge to test. P comes next in the walk and finds C as its close
        // successor.
        if (same(C, P))
            return false;
        if (!same(N, NN) && check_edges_intersect(N, NN, C, P)) {
            // A meeting alone does not condemn C: the far ends must also lie farther apart than
            // the edge between the two is long, or the path must fold back at C.
            if (distance2(P, NN) > distance2(C, N) || overlap(N.m_u, N.m_v, C.m_u, C.m_v, P.m_u, P.m_v, d2))
                return true;
        }
        if (same(P, PP))
            return false;
        if (check_edges_intersect(P, PP, C, N))
            return distance2(N, PP) > distance2(C, P) || overlap(N.m_u, N.m_v, C.m_u, C.m_v, P.m_u, P.m_v, d2);
        return false;
    };
    size_t unsettled = l.size();
    // Keeps unsettled equal to the number of vertices without PT_SETTLED. The neighbours get new
    // edges by the removal, so their earlier verdict no longer holds. The point is not freed,
    // hence its marks are cleared before the node goes.
    auto erase = [&](Iter x) {
        if (!(flags(x) & PT_SETTLED))
            --unsettled;
        for (Iter y : {prev(x), next(x)})
            if (flags(y) & PT_SETTLED) {
                flags(y) &= ~PT_SETTLED;
                ++unsettled;
            }
        flags(x) &= ~(PT_SETTLED | PT_BORDER);
        l.erase(x);
    };
    // Backwards round the chain, lap after lap, until every vertex is settled; a removal
    // unsettles its two neighbours. Bounded for any input: each visit settles or removes a
    // vertex, or passes one between settled neighbours.
    Iter c = l.begin();
    // The limit is taken once from the starting size, so 100 vertices allow 1664 visits however
    // many are removed.
    for (size_t visits = 0, limit = 16 * l.size() + 64; l.size() > 2 && unsettled > 0 && visits < limit; ++visits) {
        const Iter p = prev(c), n = next(c);
        // A settled vertex next to an unsettled one is judged again, because its surroundings may
        // have changed.
        if ((flags(c) & PT_SETTLED) && (flags(p) & PT_SETTLED) && (flags(n) & PT_SETTLED)) {
            c = p;
            continue;
        }
        const bool guarded = (flags(c) & (PT_SETTLED | PT_BORDER)) != 0;
        const Curve_point &C = *c->point, &P = *p->point, &N = *n->point;
        const double du = std::fabs(C.m_u - N.m_u), dv = std::fabs(C.m_v - N.m_v);
        bool remove = false;
        // Two vertices that both have a reason to stay merge only within the fine box, which is
        // 2e-7 to 3e-7 wide.
        if (guarded && (flags(n) & PT_BORDER)) {
            remove = du < fu && dv < fv;
        } else if (guarded) {
            if (du < tu && dv < tv) {
                // A border vertex stays where it is; its close successor goes.
                erase(n);
                // The loop condition ensures at least three vertices at this point, so p and n
                // differ and p is still valid after the erase.
                c = p;
                continue;
            }
        } else {
            remove = du < tu && dv < tv;
        }
        // The fold tests apply to guarded vertices as well; the guard protects a vertex from the
        // closeness test, not from being a spike.
        if (!remove && !same(C, P)) {
            if (same(N, P)) {
                remove = true;
            } else {
                const double au = P.m_u - N.m_u, av = P.m_v - N.m_v, bu = C.m_u - N.m_u, bv = C.m_v - N.m_v;
                const double cross = au * bv - av * bu;
                if (cross * cross < 1e-16 * (au * au + av * av) * (bu * bu + bv * bv)) {
                    const bool along_u = std::fabs(bu) > std::fabs(bv);
                    const double a = along_u ? N.m_u : N.m_v, m = along_u ? C.m_u : C.m_v, b = along_u ? P.m_u : P.m_v;
                    // With N at 0 and P at 2, C at 1 stays and C at 5 goes, as it sticks out
                    // beyond P.
                    remove = !((a < m && m < b) || (b < m && m < a));
                }
            }
        }
        // With three vertices the next-but-one edge is the one from N to P, which shares an end
        // with both edges of C and would always seem to meet them.
        if (!remove && l.size() > 3)
            remove = adjacent_edges_intersect(c, guarded ? fine : coarse);
        if (remove) {
            erase(c);
        } else if (!(flags(c) & PT_SETTLED)) {
            flags(c) |= PT_SETTLED;
            --unsettled;
        }
        c = p;
    }
    for (Grid_vert& g : l)
        g.point->m_flags &= ~(PT_SETTLED | PT_BORDER);
    // The walk stops at two vertices, so a pair on the same spot still has to be reduced to one.
    if (l.size() == 2 && same(*l.front().point, *l.back().point))
        l.pop_back();
    chain->count = uint32_t(l.size());
    chain->set_box();
}

namespace {

// Adds the signed angle from a to b, positive when counter-clockwise. For a = (1, 0) and b = (-1,
// 1) the cross product is 1 and the dot product -1, so the arcsine of 45 degrees becomes 135.
void update_angle_sum(double au, double av, double bu, double bv, double* sum)
{
    const double c = au * bv - bu * av, d = au * bu + av * bv;
    const double len = std::sqrt((au * au + av * av) * (bu * bu + bv * bv));
    // Vectors on one line add nothing; for opposite ones the half turn would have no sign.
    if (c == 0 || !(len > 0))
        return;
    // Rounding can push the ratio just above 1, where asin gives NaN.
    const double s = std::min(1.0, std::fabs(c) / len);
    const double angle = d > 0 ? std::asin(s) : M_PI - std::asin(s);
    *sum += c > 0 ? angle : -angle;
}

} // namespace

bool orient_loops(std::vector<Chain>* chains, const char* name)
{
    for (Chain& chain : *chains) {
        // An empty chain is passed over even if it is a trim chain; one or two vertices in a trim
        // chain are a failure. Chains after a failed one are not oriented.
        if (chain.count == 0)
            continue;
        if (chain.count < 3) {
            if (chain.type == 0)
                return false;
            chain.clear();
            continue;
        }
        auto it = chain.vertices.begin();
        const Curve_point* p0 = it->point;
        const Curve_point* p1 = (++it)->point;
        // Seen from the middle of the first edge, the rest of a simple loop sweeps a half turn,
        // positive if counter-clockwise. For the square (0, 0), (2, 0), (2, 2), (0, 2) the centre
        // is (1, 0) and the sum is pi. The first edge itself has no sign from there, so the sum
        // starts at its second end.
        const double ru = (p0->m_u + p1->m_u) / 2, rv = (p0->m_v + p1->m_v) / 2;
        double sum = 0;
        const Curve_point* a = p1;
        for (++it;; ++it) {
            // The end of the list stands for the first vertex, which closes the sweep before the
            // loop breaks.
            const Curve_point* b = it == chain.vertices.end() ? p0 : it->point;
            update_angle_sum(a->m_u - ru, a->m_v - rv, b->m_u - ru, b->m_v - rv, &sum);
            if (it == chain.vertices.end())
                break;
            a = b;
        }
        if (!(sum != 0)) {
            log_warning(10, "Loop in object %s cannot be oriented.", name);
            if (chain.type == 0)
                return false;
            chain.clear();
            continue;
        }
        if ((chain.type == 0) != (sum > 0))
            chain.reverse();
    }
    return true;
}

namespace {

// The halving of the dist_ratio trees reaches depth 14; loops may split a few dozen more.
const uint32_t MAX_BISECT_DEPTH = 64;

} // namespace

void bisect_one_loop(Ffstess_surf_subdiv* sub, const Chain& chain)
{
    const std::vector<double>& us = sub->iso[0];
    const std::vector<double>& vs = sub->iso[1];
    // clear() does not reset the box, so an emptied chain must be recognised by its count before
    // the box is read.
    if (chain.count == 0 || us.size() < 2 || vs.size() < 2)
        return;
    const Bbox2d& b = chain.box;
    const uint32_t i = find_iso_grid(b.min.x, us), j = find_iso_grid(b.min.y, vs);
    // A box that reaches past the next grid line belongs to a chain that already crosses a line,
    // so no split is needed.
    if (i + 1 >= us.size() || j + 1 >= vs.size() || b.max.x > us[i + 1] || b.max.y > vs[j + 1])
        return;
    Iso_tree* root = sub->root(i, j);
    Iso_tree* leaf = find_iso_node(root, b.min.x, b.min.y);
    const bool below_top = b.max.x < us[i + 1] && b.max.y < vs[j + 1];
    // An upper box corner exactly on the leaf's upper side still counts as within; this is decided
    // by comparing sides, not by a lookup.
    const bool within = (below_top && find_iso_node(root, b.max.x, b.max.y) == leaf) ||
                        (b.max.x == leaf->u_max && b.max.y <= leaf->v_max) ||
                        (b.max.y == leaf->v_max && b.max.x <= leaf->u_max);
    if (!within)
        return;
    // Many tiny loops in one leaf would deepen its tree without end; the net is built down the
    // tree, so depth stays bounded and a loop past it is left inside its leaf.
    uint32_t depth = 0;
    // Counting stops one past the limit, so the climb is bounded too. A leaf at depth 64 can still
    // be split.
    for (const Iso_tree* n = leaf; n->parent && depth <= MAX_BISECT_DEPTH; n = n->parent)
        ++depth;
    if (depth > MAX_BISECT_DEPTH)
        return;
    // Cuts across the longer extent: a box of 0.2 to 0.4 in u and 0.1 to 0.7 in v gives direction
    // 1, a split in v at 0.4.
    uint16_t dir = b.max.y - b.min.y > b.max.x - b.min.x ? 1 : 0;
    double s = dir == 1 ? (b.min.y + b.max.y) / 2 : (b.min.x + b.max.x) / 2;
    // A split on the leaf's own side would leave an empty child: take the other direction.
    auto inner = [leaf](uint16_t d, double x) {
        return d == 1 ? x > leaf->v_min && x < leaf->v_max : x > leaf->u_min && x < leaf->u_max;
    };
    if (!inner(dir, s)) {
        dir = uint16_t(1 - dir);
        s = dir == 1 ? (b.min.y + b.max.y) / 2 : (b.min.x + b.max.x) / 2;
        if (!inner(dir, s))
            return;
    }
    Iso_tree* low = sub->take_node();
    Iso_tree* high = sub->take_node();
    *low = Iso_tree();
    *high = Iso_tree();
    // Both children begin as copies of the leaf, then the side they share moves to s: a leaf from
    // 0 to 1 split at 0.4 gives 0 to 0.4 and 0.4 to 1.
    for (Iso_tree* c : {low, high}) {
        c->u_min = leaf->u_min;
        c->u_max = leaf->u_max;
        c->v_min = leaf->v_min;
        c->v_max = leaf->v_max;
        c->parent = leaf;
    }
    if (dir == 1)
        low->v_max = high->v_min = s;
    else
        low->u_max = high->u_min = s;
    // The leaf becomes an inner node at the same address, so the pointer its parent holds stays
    // valid.
    leaf->dir = dir;
    leaf->split = s;
    leaf->low = low;
    leaf->high = high;
}

namespace {

struct Edge {
    double u0, v0, u1, v1;
    // Set for edges of chains other than the first of the region, whatever their type.
    bool hole;
};

// Whether (u, v) lies on the edge: at an end, or on its line within its extent along the
// edge's longer axis.
bool on_edge(const Edge& e, double u, double v)
{
    if ((u == e.u0 && v == e.v0) || (u == e.u1 && v == e.v1))
        return true;
    const double au = u - e.u1, av = v - e.v1, bu = e.u0 - e.u1, bv = e.v0 - e.v1;
    const double cross = au * bv - av * bu;
    // An edge of no length fails this strict test, so it holds just its own end, accepted above.
    if (!(cross * cross < 1e-16 * (au * au + av * av) * (bu * bu + bv * bv)))
        return false;
    if (std::fabs(bu) > std::fabs(bv))
        return std::min(e.u0, e.u1) <= u && u <= std::max(e.u0, e.u1);
    return std::min(e.v0, e.v1) <= v && v <= std::max(e.v0, e.v1);
}

template <class F>
void for_each_leaf(Iso_tree* root, std::vector<Iso_tree*>* stack, F f)
{
    // The stack must come in empty, and it is empty again on return, so one vector serves all
    // roots. An explicit stack avoids recursion, and pushing high first visits low first.
    stack->push_back(root);
    while (!stack->empty()) {
        Iso_tree* n = stack->back();
        stack->pop_back();
        if (n->leaf()) {
            f(n);
        } else {
            stack->push_back(n->high);
            stack->push_back(n->low);
        }
    }
}

} // namespace

void set_centers(Ffstess_surf_subdiv* sub, std::vector<Chain>* chains, const char* name)
{
    std::vector<Edge> edges;
    Bbox2d trim = empty_range();
    size_t total = 0;
    for (const Chain& c : *chains) {
        total += c.count;
        if (c.vertices.empty())
            continue;
        const bool hole = &c != &chains->front();
        const Curve_point* prev = c.vertices.back().point;
        for (const Grid_vert& g : c.vertices) {
            edges.push_back(Edge{prev->m_u, prev->m_v, g.point->m_u, g.point->m_v, hole});
            prev = g.point;
        }
    }
    // The inside flags of the leaves are left as they were in this case.
    if (total == 0) {
        log_warning(6, "Empty trimming curves in object %s.", name);
        return;
    }
    if (!chains->empty())
        trim = chains->front().box;
    // Edges bucketed by v over the region, so that a centre meets only the edges of its band.
    double vlo = trim.min.y, vhi = trim.max.y;
    for (const Edge& e : edges) {
        vlo = std::min(vlo, std::min(e.v0, e.v1));
        vhi = std::max(vhi, std::max(e.v0, e.v1));
    }
    // Aims at about four edges per band: 100 edges give 26 bands.
    const uint32_t bands = uint32_t(std::min<size_t>(1024, edges.size() / 4 + 1));
    // A region without height gets scale 0, which puts everything into band 0 and avoids a
    // division by zero.
    const double scale = vhi > vlo ? bands / (vhi - vlo) : 0;
    // With v from 0 to 2 and four bands, 1.3 falls into band 2, and 2 itself would give 4 and is
    // held at 3. Edges and centres must share this function, so that an edge reaching a centre's v
    // is listed in its band.
    auto band = [&](double v) {
        const double b = (v - vlo) * scale;
        return uint32_t(std::min<double>(bands - 1, std::max(0.0, b)));
    };
    // The first pass counts edges per band and sums the counts to offsets, the second fills the
    // list: counts of 2, 0 and 3 give starts 0, 2, 2, 5. An edge appears in each band it spans,
    // but a centre reads one band and so meets it once.
    std::vector<uint32_t> start(bands + 1, 0), list;
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<uint32_t> fill(start);
        if (pass == 1)
            list.resize(start.back());
        for (uint32_t k = 0; k < edges.size(); ++k) {
            const Edge& e = edges[k];
            for (uint32_t b = band(std::min(e.v0, e.v1)), last = band(std::max(e.v0, e.v1)); b <= last; ++b) {
                if (pass == 0)
                    ++start[b + 1];
                else
                    list[fill[b]++] = k;
            }
        }
        if (pass == 0)
            for (uint32_t b = 0; b < bands; ++b)
                start[b + 1] += start[b];
    }
    auto inside = [&](double u, double v) {
        if (u < trim.min.x || u > trim.max.x || v < trim.min.y || v > trim.max.y)
            return false;
        // A centre on the trim loop is inside, one on a hole outside.
        bool in = false, on_trim = false;
        const uint32_t b = band(v);
        for (uint32_t k = start[b]; k < start[b + 1]; ++k) {
            const Edge& e = edges[list[k]];
            if (on_edge(e, u, v)) {
                if (e.hole)
                    return false;
                // The scan goes on, because a hole edge later in the band still overrules the trim
                // edge.
                on_trim = true;
            }
            // An end exactly at v counts as below it, so a corner where the chain passes through v
            // toggles once and not twice. Edges of constant v are skipped too, which keeps the
            // divisor below from being zero.
            if ((e.v0 <= v) == (e.v1 <= v))
                continue;
            // Counts crossings to the right: the edge (2, 0)-(4, 2) meets v = 1 at u = 3, so a
            // centre at (1, 1) toggles.
            if (u < e.u0 + (v - e.v0) * (e.u1 - e.u0) / (e.v1 - e.v0))
                in = !in;
        }
        return in || on_trim;
    };
    std::vector<Iso_tree*> stack;
    for (Iso_tree* root : sub->roots)
        for_each_leaf(root, &stack, [&](Iso_tree* leaf) {
            // The centre speaks for the whole leaf only when no chain edge enters it.
            leaf->inside = inside((leaf->u_min + leaf->u_max) / 2, (leaf->v_min + leaf->v_max) / 2) ? 1 : 0;
        });
}

namespace {

const double SNAP = 1e-7;
// Step across a line to look up the leaf on its other side; it stays well below the snap distance.
const double PROBE = 1e-9;

// Moving V's point to (u, v) makes no fold at V's neighbours nor at V.
bool no_overlap(double u, double v, const Grid_vert* w)
{
    const Grid_vert* x = w->link[4];
    const Grid_vert* xx = x ? x->link[4] : nullptr;
    const Grid_vert* p = w->link[5];
    const Grid_vert* pp = p ? p->link[5] : nullptr;
    // The three tests cover the turns at the successor, at the moved vertex and at the
    // predecessor, the ones whose edges change. A missing link skips the tests that need it.
    if (x && xx && overlap(u, v, x->point->m_u, x->point->m_v, xx->point->m_u, xx->point->m_v, 0))
        return false;
    if (x && p && overlap(p->point->m_u, p->point->m_v, u, v, x->point->m_u, x->point->m_v, 0))
        return false;
    if (p && pp && overlap(pp->point->m_u, pp->point->m_v, p->point->m_u, p->point->m_v, u, v, 0))
        return false;
    return true;
}

// The candidate nearest to x within the snap distance, other than x itself; false if none.
bool nearest(double x, std::initializer_list<double> candidates, double* out)
{
    double best = SNAP;
    bool found = false;
    for (double c : candidates) {
        const double d = std::fabs(c - x);
        // The strict comparison leaves out a candidate exactly 1e-7 away and lets the earlier of
        // two equally near ones win. When nothing qualifies, out is not written.
        if (c != x && d < best) {
            best = d;
            *out = c;
            found = true;
        }
    }
    return found;
}

} // namespace

uint32_t mark_welded_verts(std::vector<Chain>* chains, uint32_t counter, const SCENE::Object_ffs& object,
                           const SCENE::Surface* surface)
{
    Ffs_surf_evaluator evaluator(object, surface);
    for (Chain& chain : *chains) {
        if (chain.count <= 2 || chain.vertices.empty())
            continue;
        std::list<Grid_vert>& l = chain.vertices;
        // The place of each vertex is carried over to the next step, so the surface is evaluated
        // once per edge. An edge can have length in (u, v) and still collapse on the surface, as
        // at the pole of a sphere.
        Vector3f p = evaluator.eval(l.front().point->m_u, l.front().point->m_v);
        for (auto it = l.begin(); it != l.end(); ++it) {
            auto next = std::next(it);
            Curve_point* a = it->point;
            Curve_point* b = (next == l.end() ? l.front() : *next).point;
            const Vector3f q = evaluator.eval(b->m_u, b->m_v);
            if (std::fabs(p.x - q.x) <= 1e-6f && std::fabs(p.y - q.y) <= 1e-6f && std::fabs(p.z - q.z) <= 1e-6f) {
                // In a run A, B, C the pair A, B takes a new index, and the pair B, C finds B
                // labelled and passes the same index on to C.
                if (weld_index(a) == FFSCURVE::NO_LABEL)
                    ++counter;
                a->m_flags |= PT_WELDED;
                b->m_flags |= PT_WELDED;
                weld_index(a) = weld_index(b) = counter;
            }
            p = q;
        }
    }
    return counter;
}

void shift_verts(const Ffstess_surf_subdiv& sub, std::vector<Chain>* chains)
{
    const std::vector<double>& us = sub.iso[0];
    const std::vector<double>& vs = sub.iso[1];
    const uint32_t nu = uint32_t(us.size()), nv = uint32_t(vs.size());
    if (nu < 2 || nv < 2)
        return;
    auto leaf_at = [&](double u, double v) {
        uint32_t i, j;
        return sub.find_iso_and_node(u, v, &i, &j);
    };
    for (Chain& chain : *chains)
        for (Grid_vert& w : chain.vertices) {
            Curve_point* p = w.point;
            // Across u: the grid lines around and the sides of the leaf holding the point.
            uint32_t i = find_iso_grid(p->m_u, us);
            const Iso_tree* leaf = leaf_at(p->m_u, p->m_v);
            double to;
            // Where a line or leaf is missing, us[i] stands in as a harmless duplicate candidate.
            // nearest must be tested first, since it is what sets the target for no_overlap.
            // Vertices moved earlier count with their new places in the fold test.
            if (nearest(p->m_u, {us[i], i + 1 < nu ? us[i + 1] : us[i], leaf ? leaf->u_min : us[i],
                                 leaf ? leaf->u_max : us[i]},
                        &to) &&
                no_overlap(to, p->m_v, &w))
                p->m_u = to;
            // Across v: the leaf's sides, and where the point lies on a line of constant u, the
            // sides of the leaf on its other side too, whose corners lie on that line as well.
            i = find_iso_grid(p->m_u, us);
            const uint32_t j = find_iso_grid(p->m_v, vs);
            // Looked up again, since the move in u may have taken the point into another cell or
            // leaf.
            leaf = leaf_at(p->m_u, p->m_v);
            const Iso_tree* left = leaf && p->m_u == leaf->u_min ? leaf_at(p->m_u - PROBE, p->m_v) : nullptr;
            if (nearest(p->m_v, {vs[j], j + 1 < nv ? vs[j + 1] : vs[j], leaf ? leaf->v_min : vs[j],
                                 leaf ? leaf->v_max : vs[j], left ? left->v_min : vs[j],
                                 left ? left->v_max : vs[j]},
                        &to) &&
                no_overlap(p->m_u, to, &w))
                p->m_v = to;
            // Along a line of constant v, onto the u sides of the leaves on both sides of it.
            leaf = leaf_at(p->m_u, p->m_v);
            const Iso_tree* below = leaf && p->m_v == leaf->v_min ? leaf_at(p->m_u, p->m_v - PROBE) : nullptr;
            if (below && nearest(p->m_u, {below->u_min, below->u_max}, &to) && no_overlap(to, p->m_v, &w))
                p->m_u = to;
            // A snap copies the line's own value, so exact equality is enough to tell that the
            // point lies on a grid line. The indices are found anew because the moves above may
            // have changed them.
            const uint32_t fi = find_iso_grid(p->m_u, us), fj = find_iso_grid(p->m_v, vs);
            if (p->m_u == us[fi] && sub.discon[0][fi])
                p->m_flags |= PT_DISCON_U;
            if (p->m_v == vs[fj] && sub.discon[1][fj])
                p->m_flags |= PT_DISCON_V;
        }
}

} // namespace FFSTESS
} // namespace QV
