// dist_ratio surfaces trimmed through their iso trees: the chain operations one by one, and
// whole surfaces whose meshes are counter-clockwise in (u, v), cover exactly the trimmed area,
// share every inner edge between two triangles (no cracks, no T-junctions) and are hit by
// Embree's rays exactly where the trimmed area lies.
#include "geometry/ffstess/ffstess_chain.h"
#include "geometry/ffstess/ffstess_tess.h"
#include "geometry/ffstess/tests/ffstess_fixtures.h"

#include "base/log/testing/log_capture.h"
#include "scene/element/scene_object_attr.h"

#include <embree3/rtcore.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <tuple>

namespace QV {
namespace FFSTESS {
namespace {

using FFSCURVE::Curve_loop;
using FFSCURVE::Curve_point;

// Takes the corners as given, with type 0 for a trim loop and 1 for a hole. No closing point is
// added, so the last edge back to the first corner is implied; signed_area, inside and distance_to
// below wrap around the end for that reason. A case that wants a repeated closing point has to
// list it.
Curve_loop polygon(SCENE::Curve_type type, std::initializer_list<std::pair<double, double>> corners)
{
    Curve_loop loop(type);
    for (const auto& c : corners)
        loop.m_points.push_back(Curve_point(0, c.first, c.second));
    return loop;
}

// A regular polygon about (cu, cv); counter-clockwise unless cw. The closing point repeats
// the first, as the curve approximation gives it.
Curve_loop circle(SCENE::Curve_type type, double cu, double cv, double r, int sides, bool cw)
{
    Curve_loop loop(type);
    const double pi = std::acos(-1.0);
    for (int k = 0; k <= sides; ++k) {
        // Taking k % sides makes the angle of the last point exactly 0 again, so it repeats the
        // first point bit for bit instead of missing it by a rounding error. With sides = 12 the
        // loop holds 13 points, the first and the last equal.
        const double a = (cw ? -1 : 1) * 2 * pi * (k % sides) / sides;
        loop.m_points.push_back(Curve_point(k, cu + r * std::cos(a), cv + r * std::sin(a)));
    }
    return loop;
}

// Copies the positions in list order out of the points the vertices refer to, so two states of a
// chain can be compared after an operation has changed or moved its points.
std::vector<std::pair<double, double>> uv_of(const Chain& c)
{
    std::vector<std::pair<double, double>> out;
    for (const Grid_vert& g : c.vertices)
        out.emplace_back(g.point->m_u, g.point->m_v);
    return out;
}

// overlap looks at a path of three points, here (0, 0), (1, 0) and c. It holds when the second
// edge runs straight back over the first: to 0.5, exactly to the start, or past it to -1. Going on
// to (2, 0), turning off to (1, 1) and an edge of no length at (1, 0) are no folds; that last one
// is a repeat, not a spike.
TEST(Ffstess_chain, overlap_tells_a_fold_back_from_a_turn_or_a_straight_run)
{
    struct Case {
        double cx, cy;
        bool fold;
    } cases[] = {{2, 0, false}, {0.5, 0, true}, {-1, 0, true}, {1, 1, false}, {0, 0, true}, {1, 0, false}};
    for (const Case& c : cases)
        EXPECT_EQ(overlap(0, 0, 1, 0, c.cx, c.cy, 0), c.fold) << c.cx << "," << c.cy;
}

TEST(Ffstess_chain, chains_mark_their_points_and_link_around)
{
    Paged_mem<Curve_point> store;
    Chain trim(polygon(0, {{0, 0}, {1, 0}, {1, 1}}), &store);
    Chain hole(polygon(1, {{0.2, 0.2}, {0.3, 0.3}, {0.2, 0.3}}), &store);
    EXPECT_EQ(trim.count, 3u);
    for (const Grid_vert& g : trim.vertices)
        EXPECT_EQ(g.point->m_flags, PT_TRIM);
    for (const Grid_vert& g : hole.vertices)
        EXPECT_EQ(g.point->m_flags, PT_HOLE);
    EXPECT_EQ(trim.box.min.x, 0);
    EXPECT_EQ(trim.box.max.y, 1);
    // set_neighbors closes the ring: link[4] leads to the next vertex and link[5] to the one
    // before, wrapping from the last vertex to the first and back.
    trim.set_neighbors();
    EXPECT_EQ(trim.vertices.back().link[4], &trim.vertices.front());
    EXPECT_EQ(trim.vertices.front().link[5], &trim.vertices.back());
    {
        // The capture covers just this block and is compared as a whole list, so building the
        // chain must log nothing itself: the three lines come from dump alone.
        LOG::TESTING::Log_capture log(0xFFF);
        Chain two(polygon(1, {{0.25, 0.5}, {0.75, 0.5}}), &store);
        two.dump();
        EXPECT_EQ(log.texts(), (std::vector<std::string>{"new chain", "    0 0.250000 0.500000 flag 400",
                                                         "    1 0.750000 0.500000 flag 400"}));
    }
    // A chain of one vertex is its own neighbour both ways, so following link[4] or link[5] still
    // stays in the ring and meets no null.
    Chain one(polygon(0, {{0.5, 0.5}}), &store);
    one.set_neighbors();
    EXPECT_EQ(one.vertices.front().link[4], &one.vertices.front());
    EXPECT_EQ(one.vertices.front().link[5], &one.vertices.front());
}

// Removing one vertex can make the next one removable. In the spike case (2, 0) goes because the
// path folds back there, which leaves (1, 0) twice in a row, and then one of those goes too: five
// points become three. A point in the middle of a straight run stays, since the path does not turn
// back at it.
TEST(Ffstess_chain, cleanup_drops_repeats_and_spikes_but_keeps_corners)
{
    struct Case {
        const char* name;
        Curve_loop loop;
        std::vector<std::pair<double, double>> left;
    } cases[] = {
        {"closing repeat", polygon(0, {{0, 0}, {1, 0}, {1, 1}, {0, 0}}), {{0, 0}, {1, 0}, {1, 1}}},
        {"repeat inside", polygon(0, {{0, 0}, {1, 0}, {1, 0}, {1, 1}}), {{0, 0}, {1, 0}, {1, 1}}},
        {"spike", polygon(0, {{0, 0}, {1, 0}, {2, 0}, {1, 0}, {1, 1}}), {{0, 0}, {1, 0}, {1, 1}}},
        {"straight point stays", polygon(0, {{0, 0}, {0.5, 0}, {1, 0}, {1, 1}}), {{0, 0}, {0.5, 0}, {1, 0}, {1, 1}}},
        {"all on a line", polygon(0, {{0, 0}, {1, 0}, {2, 0}}), {}},
    };
    Paged_mem<Curve_point> store;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Chain chain(c.loop, &store);
        delete_dup_chain_verts(&chain);
        // An empty list stands for a loop that collapses. Which vertices survive is left open;
        // what counts is that at most two do, too few to make a triangle.
        if (c.left.empty()) {
            EXPECT_LE(chain.count, 2u);
            continue;
        }
        // Where the walk starts is free: compare from the smallest point on.
        auto left = uv_of(chain);
        // Rotating changes only the start and keeps the cyclic order, so a chain that came out
        // reversed would still fail the comparison.
        std::rotate(left.begin(), std::min_element(left.begin(), left.end()), left.end());
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(chain.count, c.left.size());
    }
}

// The same cleanup on a loop's points before a chain is built from them. Here the start is fixed
// too, so the result is compared without rotating. The closing edge counts: in the case with the
// spike at the last point, the path (0, 0), (-1, 0), (1, 0) folds back over the end of the list,
// and (-1, 0) goes.
TEST(Ffstess_chain, loop_cleanup_keeps_the_first_of_repeats_and_drops_spikes)
{
    struct Case {
        const char* name;
        Curve_loop loop;
        std::vector<std::pair<double, double>> left; // empty: degenerate
    } cases[] = {
        {"closing repeat", polygon(0, {{0, 0}, {1, 0}, {1, 1}, {0, 0}}), {{0, 0}, {1, 0}, {1, 1}}},
        {"run of repeats", polygon(0, {{0, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 1}}), {{0, 0}, {1, 0}, {1, 1}}},
        {"straight point stays", polygon(0, {{0, 0}, {0.5, 0}, {1, 0}, {1, 1}}), {{0, 0}, {0.5, 0}, {1, 0}, {1, 1}}},
        {"spike, then the repeat it leaves", polygon(0, {{0, 0}, {1, 0}, {2, 0}, {1, 0}, {1, 1}}),
         {{0, 0}, {1, 0}, {1, 1}}},
        {"spike at the last point", polygon(0, {{1, 0}, {1, 1}, {0, 0}, {-1, 0}}), {{1, 0}, {1, 1}, {0, 0}}},
        {"spike at the first point", polygon(0, {{-1, 0}, {1, 0}, {1, 1}, {0, 0}}), {{1, 0}, {1, 1}, {0, 0}}},
        {"all on a line", polygon(0, {{0, 0}, {1, 0}, {2, 0}}), {}},
        {"one point repeated", polygon(0, {{0.5, 0.5}, {0.5, 0.5}, {0.5, 0.5}, {0.5, 0.5}}), {}},
        {"two points", polygon(0, {{0, 0}, {1, 1}}), {}},
        {"one point", polygon(0, {{0, 0}}), {}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The return value tells whether a usable loop is left. After false the points are not
        // looked at, as nothing is promised about them.
        const bool ok = delete_dup_loop_verts(&c.loop);
        EXPECT_EQ(ok, !c.left.empty());
        if (!ok)
            continue;
        std::vector<std::pair<double, double>> left;
        for (const Curve_point& p : c.loop.m_points)
            left.emplace_back(p.m_u, p.m_v);
        EXPECT_EQ(left, c.left);
    }
}

TEST(Ffstess_chain, leaf_centres_on_the_trim_loop_are_inside_and_on_a_hole_outside)
{
    // The unit square's trim loop (counter-clockwise) with a clockwise square hole.
    Paged_mem<Curve_point> store;
    std::vector<Chain> chains;
    chains.emplace_back(polygon(0, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}), &store);
    chains.emplace_back(polygon(1, {{0.6, 0.6}, {0.6, 0.8}, {0.8, 0.8}, {0.8, 0.6}}), &store);
    struct Case {
        const char* name;
        double u, v;
        bool inside;
    } cases[] = {
        {"inside", 0.3, 0.3, true},
        {"on the right side", 1, 0.5, true},
        {"on the left side", 0, 0.5, true},
        {"on the bottom side", 0.5, 0, true},
        {"on the top side", 0.5, 1, true},
        {"at a corner", 1, 1, true},
        {"outside the box", 1.5, 0.5, false},
        {"in the hole", 0.7, 0.7, false},
        {"on the hole's top side", 0.7, 0.8, false},
        {"on the hole's left side", 0.6, 0.7, false},
        {"at the hole's corner", 0.8, 0.6, false},
        {"between trim loop and hole", 0.9, 0.7, true},
    };
    Ffstess_surf_subdiv sub;
    for (const Case& c : cases) {
        // Each leaf is a box about its test point, 0.01 to either side in u and 0.02 in v, so its
        // centre is the point of the case. The leaves are roots of their own with no children.
        Iso_tree* leaf = sub.take_node();
        leaf->u_min = c.u - 0.01;
        leaf->u_max = c.u + 0.01;
        leaf->v_min = c.v - 0.02;
        leaf->v_max = c.v + 0.02;
        // 7 is neither of the two answers, so a leaf that set_centers passes over fails whichever
        // result its case expects.
        leaf->inside = 7;
        sub.roots.push_back(leaf);
    }
    // One call classifies the whole set. The roots were pushed in the order of the cases, which
    // lets the loop below match them by index.
    set_centers(&sub, &chains, "test");
    for (size_t k = 0; k < sub.roots.size(); ++k)
        EXPECT_EQ(sub.roots[k]->inside, cases[k].inside ? 1 : 0) << cases[k].name;
}

// With a range given, the cleanup also merges vertices that are merely close. The cases bracket
// its two boxes: the ordinary one reaches at least 5e-6 in u and v, while between two border
// vertices 1e-7 merges and 1e-6 does not. A border vertex outlasts a close inner successor, which
// keeps the chain on the range's border, except at the start of the chain, where it is treated as
// an ordinary vertex.
TEST(Ffstess_chain, cleanup_removes_close_vertices_but_keeps_those_on_the_range_border)
{
    const Bbox2d range(Vector2d(0, 0), Vector2d(1, 1));
    struct Case {
        const char* name;
        Curve_loop loop;
        std::vector<std::pair<double, double>> left;
    } cases[] = {
        {"a vertex within the box of its successor",
         polygon(0, {{0.2, 0.2}, {0.8, 0.2}, {0.8, 0.8}, {0.2, 0.8}, {0.2, 0.2 + 1e-6}}),
         {{0.2, 0.2}, {0.8, 0.2}, {0.8, 0.8}, {0.2, 0.8}}},
        {"a border vertex keeps its place, its close successor goes",
         polygon(0, {{0.2, 0.2}, {0.5, 0.2}, {0.5, 0.5}, {0, 0.5}, {5e-6, 0.499995}}),
         {{0.2, 0.2}, {0.5, 0.2}, {0.5, 0.5}, {0, 0.5}}},
        {"two border vertices apart by more than the fine box stay",
         polygon(0, {{0.2, 0.2}, {0.5, 0.2}, {0.5, 0.5}, {0, 0.5}, {0, 0.5 - 1e-6}}),
         {{0.2, 0.2}, {0.5, 0.2}, {0.5, 0.5}, {0, 0.5}, {0, 0.5 - 1e-6}}},
        {"two border vertices within the fine box merge",
         polygon(0, {{0.2, 0.2}, {0.5, 0.2}, {0.5, 0.5}, {0, 0.5}, {0, 0.5 - 1e-7}}),
         {{0.2, 0.2}, {0.5, 0.2}, {0.5, 0.5}, {0, 0.5 - 1e-7}}},
        {"the first vertex is an ordinary one though on the border",
         polygon(0, {{0, 0.5}, {5e-6, 0.499995}, {0.2, 0.2}, {0.5, 0.2}, {0.5, 0.5}}),
         {{5e-6, 0.499995}, {0.2, 0.2}, {0.5, 0.2}, {0.5, 0.5}}},
        {"edges crossing the edges next but one", polygon(0, {{0.1, 0.1}, {0.3, 0.1}, {0.2, 0.2}, {0.2, 0.0}}),
         {}},
    };
    Paged_mem<Curve_point> store;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Chain chain(c.loop, &store);
        delete_dup_chain_verts(&chain, range);
        std::vector<std::pair<double, double>> left = uv_of(chain);
        if (c.left.empty()) {
            // The bowtie loses a vertex of its crossing and keeps a triangle.
            EXPECT_EQ(left.size(), 3u);
            continue;
        }
        EXPECT_EQ(left, c.left);
        for (const Grid_vert& g : chain.vertices)
            EXPECT_EQ(g.point->m_flags & 0x6000u, 0u) << "working marks are cleared";
    }
}

// A loop is reversed exactly when its direction does not suit its type: counter-clockwise belongs
// to type 0, clockwise to type 1. The four cases are the four combinations.
TEST(Ffstess_chain, trims_turn_counter_clockwise_and_holes_clockwise)
{
    struct Case {
        SCENE::Curve_type type;
        bool cw;
        bool reversed;
    } cases[] = {{0, false, false}, {0, true, true}, {1, true, false}, {1, false, true}};
    Paged_mem<Curve_point> store;
    for (const Case& c : cases) {
        // Gives each case its own number in a failure message: type times two plus the direction,
        // so a clockwise hole shows as 3.
        SCOPED_TRACE(int(c.type) * 2 + c.cw);
        std::vector<Chain> chains;
        chains.emplace_back(circle(c.type, 0.5, 0.5, 0.25, 12, c.cw), &store);
        // circle repeats its first point at the end, and this takes the repeat out before the loop
        // is turned: 13 points become 12.
        delete_dup_chain_verts(&chains.back());
        const auto before = uv_of(chains.back());
        ASSERT_TRUE(orient_loops(&chains, "test"));
        auto after = uv_of(chains.back());
        // Reversing the whole list must give back the old one, so the turn is expected to swap
        // both ends as well and not to keep the first vertex in front.
        if (c.reversed)
            std::reverse(after.begin(), after.end());
        EXPECT_EQ(after, before);
    }
}

TEST(Ffstess_chain, loops_without_an_orientation_fail_as_trims_and_vanish_as_holes)
{
    LOG::TESTING::Log_capture log(0xFFF);
    // The third edge passes through the middle of the first: the angles cancel.
    const auto flat = {std::make_pair(0.0, 0.0), std::make_pair(2.0, 0.0), std::make_pair(1.0, 1.0),
                       std::make_pair(1.0, -1.0)};
    Paged_mem<Curve_point> store;
    std::vector<Chain> holes;
    // Walking this loop turns by 135, 135, -135 and -135 degrees, which adds to 0, where a simple
    // loop gives 360 or -360. As a hole it is emptied with a message and the call still succeeds;
    // as a trim loop, tried below, it makes the call fail.
    holes.emplace_back(polygon(1, flat), &store);
    EXPECT_TRUE(orient_loops(&holes, "bowtie"));
    EXPECT_EQ(holes.front().count, 0u);
    EXPECT_TRUE(log.contains("Loop in object bowtie cannot be oriented."));
    std::vector<Chain> trims;
    trims.emplace_back(polygon(0, flat), &store);
    EXPECT_FALSE(orient_loops(&trims, "bowtie"));
    std::vector<Chain> small;
    small.emplace_back(polygon(0, {{0, 0}, {1, 0}}), &store);
    EXPECT_FALSE(orient_loops(&small, "two points"));
}

// In the second quadrangle corner 2 is reflex and in the third corner 1, and the cut has to start
// from that corner. Cutting the third one along 0-2 would make the triangle 0, 1, 2 clockwise and
// lay it outside the shape. The convex square takes the diagonal 0-2.
TEST(Ffstess_chain, quadrangles_are_cut_along_the_diagonal_that_stays_inside)
{
    struct Case {
        std::vector<std::pair<double, double>> p;
        int tris[2][3];
    } cases[] = {
        {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {{0, 1, 2}, {0, 2, 3}}},
        {{{0, 0}, {2, 0}, {1, 0.5}, {1, 2}}, {{0, 1, 2}, {0, 2, 3}}},
        {{{0, 0}, {1, 0.5}, {2, 0}, {1, 2}}, {{0, 1, 3}, {1, 2, 3}}},
    };
    for (const Case& c : cases) {
        std::vector<Curve_point> pts;
        for (const auto& q : c.p)
            pts.push_back(Curve_point(0, q.first, q.second));
        std::vector<Curve_point*> poly;
        for (Curve_point& q : pts)
            poly.push_back(&q);
        std::vector<Ffs_tri> out;
        triangulate_loop(poly, &out);
        ASSERT_EQ(out.size(), 2u);
        // Both the order of the triangles and the first corner of each are fixed by the
        // comparison, which is on the point pointers, so the triangles must refer to the caller's
        // points and not to copies.
        for (int t = 0; t < 2; ++t)
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(out[t].p[k], poly[c.tris[t][k]]) << t << " " << k;
        for (const Curve_point& q : pts)
            EXPECT_TRUE(q.m_flags & PT_USED);
    }
}

TEST(Ffstess_chain, polygons_give_n_minus_two_counter_clockwise_triangles)
{
    // A star with collinear runs and one repeated point.
    std::vector<Curve_point> pts;
    const double pi = std::acos(-1.0);
    // Even k lies at radius 1 and odd k at 0.4, which makes the seven inner points reflex. The 14
    // points are distinct and have to give 12 triangles.
    for (int k = 0; k < 14; ++k) {
        const double r = k % 2 ? 0.4 : 1.0, a = 2 * pi * k / 14;
        pts.push_back(Curve_point(0, r * std::cos(a), r * std::sin(a)));
    }
    std::vector<Curve_point*> poly;
    for (Curve_point& q : pts)
        poly.push_back(&q);
    std::vector<Ffs_tri> out;
    triangulate_loop(poly, &out);
    ASSERT_EQ(out.size(), pts.size() - 2);
    double area = 0;
    for (const Ffs_tri& t : out) {
        const double c = (t.p[1]->m_u - t.p[0]->m_u) * (t.p[2]->m_v - t.p[0]->m_v) -
                         (t.p[1]->m_v - t.p[0]->m_v) * (t.p[2]->m_u - t.p[0]->m_u);
        // Strictly positive, so neither a clockwise triangle nor one without area passes. The sum
        // compared below then catches triangles that cover a notch of the star.
        EXPECT_GT(c, 0);
        area += c / 2;
    }
    double expected = 0;
    for (size_t k = 0; k < pts.size(); ++k) {
        const Curve_point& a = pts[k];
        const Curve_point& b = pts[(k + 1) % pts.size()];
        // The shoelace sum with the closing edge included. Each of the 14 edges adds 1.0 * 0.4 *
        // sin(2 pi / 14) / 2, about 0.0868, so the star measures about 1.215.
        expected += (a.m_u * b.m_v - b.m_u * a.m_v) / 2;
    }
    EXPECT_NEAR(area, expected, 1e-12);
}

// Two cells split at u = 0.5 (a C1 border), the right one's tree halved in v and its lower
// half in u, with the vertex net of it all.
struct Small_tree {
    Ffstess_surf_subdiv sub;
    Paged_mem<Grid_vert> verts;
    Paged_mem<Curve_point> points;
    std::vector<std::vector<Grid_vert*>> grid;

    Small_tree()
    {
        // Three borders in u and two in v make two cells, and discon holds one mark per border.
        // Only the middle one in u is marked, so u = 0.5 is where the surface is continuous but
        // may have a kink.
        sub.iso[0] = {0, 0.5, 1};
        sub.iso[1] = {0, 1};
        sub.discon[0] = {false, true, false};
        sub.discon[1] = {false, false};
        sub.roots = {sub.take_node(), sub.take_node()};
        // dir is 1 for a split in v and 0 for one in u. The left root stays whole and the right
        // one ends in three leaves: two below v = 0.5 that meet at u = 0.75, and one undivided
        // above.
        Iso_tree* r = sub.roots[1];
        r->low = sub.take_node();
        r->high = sub.take_node();
        r->dir = 1;
        r->low->low = sub.take_node();
        r->low->high = sub.take_node();
        r->low->dir = 0;
        // The order matters: the nodes get their parameter ranges first, then the vertices at the
        // cell corners are made, and make_tree_verts builds on that grid for the splits inside the
        // cells.
        sub.make_tree_parm();
        make_grid_verts(sub, &grid, &verts, &points);
        make_tree_verts(sub, grid, &verts, &points);
    }
};

// The cases put the reach of a line between 5e-8, which moves, and 2e-7, which does not. The lines
// are cell borders, splits inside a cell, and the ends of the leaves on the other side of a split.
// In the refused case the chain comes from (0.5, 0.95) and goes on to (0.5, 0.9); with the vertex
// pulled to (0.5, 0.7) it would run down the line and straight back up.
TEST(Ffstess_chain, vertices_near_a_line_move_onto_it_unless_the_chain_would_fold)
{
    struct Case {
        const char* name;
        double u, v;         // the moved vertex, between (0.2, 0.1) and (0.2, 0.9)
        double prev_u, prev_v;
        double want_u, want_v;
        bool c1;
    } cases[] = {
        {"onto the C1 border", 0.5 + 5e-8, 0.3, 0.2, 0.1, 0.5, 0.3, true},
        {"too far to move", 0.5 + 2e-7, 0.3, 0.2, 0.1, 0.5 + 2e-7, 0.3, false},
        {"on the line already", 0.5, 0.3, 0.2, 0.1, 0.5, 0.3, true},
        {"onto a split inside the cell", 0.8, 0.5 - 3e-8, 0.2, 0.1, 0.8, 0.5, false},
        {"onto the corner of the leaf below along the split", 0.75 + 4e-8, 0.5, 0.2, 0.1, 0.75, 0.5, false},
        {"refused where it would fold back", 0.5 + 5e-8, 0.7, 0.5, 0.95, 0.5 + 5e-8, 0.7, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Small_tree t;
        std::vector<Chain> chains;
        // The vertex under test is the second of the chain, which is where std::next finds it
        // below. The two after it are the same in each case.
        chains.emplace_back(polygon(0, {{c.prev_u, c.prev_v}, {c.u, c.v}, {0.5, 0.9}, {0.05, 0.5}}), &t.points);
        chains.back().set_neighbors();
        shift_verts(t.sub, &chains);
        const Curve_point* p = std::next(chains.back().vertices.begin())->point;
        EXPECT_EQ(p->m_u, c.want_u);
        EXPECT_EQ(p->m_v, c.want_v);
        // The C1 mark follows from ending up on u = 0.5, whether the vertex was moved there or lay
        // there from the start. Lines inside a cell do not give it, and neither does a vertex left
        // beside the border.
        EXPECT_EQ((p->m_flags & PT_DISCON_U) != 0, c.c1);
    }
}

TEST(Ffstess_chain, crossings_are_linked_into_the_net_where_leaves_end)
{
    // A trim loop along the split v = 0.5 of the right cell, from the left cell into it and up:
    // it gets a vertex on the C1 border and where the two lower leaves meet below the edge.
    Small_tree t;
    std::vector<Chain> chains;
    chains.emplace_back(polygon(0, {{0.25, 0.5}, {0.9, 0.5}, {0.6, 0.8}}), &t.points);
    Chain& c = chains.back();
    ASSERT_TRUE(orient_loops(&chains, "test"));
    // Called after orient_loops, because that may reverse the list and the links have to follow
    // the final order.
    c.set_neighbors();
    ASSERT_TRUE(intersect_one_chain_tree(&t.sub, &c, &t.points, &t.grid));
    std::vector<std::pair<double, double>> found;
    for (const Grid_vert& g : c.vertices)
        found.emplace_back(g.point->m_u, g.point->m_v);
    // Three corners and three crossings. The last one lies on the closing edge from (0.6, 0.8) to
    // (0.25, 0.5), where u = 0.5 gives v of about 0.714. The edge from (0.9, 0.5) to (0.6, 0.8)
    // also passes u = 0.75 but gets no vertex there, since the leaf above v = 0.5 is not divided.
    const std::vector<std::pair<double, double>> want{{0.25, 0.5}, {0.5, 0.5}, {0.75, 0.5}, {0.9, 0.5},
                                                      {0.6, 0.8}, {0.5, 0.8 - 0.3 * 0.1 / 0.35}};
    EXPECT_EQ(found, want);
    // The vertex where the lower leaves meet took the place of their net vertex: linked along
    // the split both ways (to the loop's next vertex there) and down their common side, and a
    // turn of the walks.
    const Grid_vert& at = *std::next(c.vertices.begin(), 2);
    EXPECT_TRUE(at.point->m_flags & PT_TURN);
    ASSERT_NE(at.link[3], nullptr);
    EXPECT_EQ(at.link[3]->point->m_u, 0.75);
    // link[0] leads towards larger u. The net's own neighbour that way would be the cell border at
    // u = 1, but the loop's corner at (0.9, 0.5) comes first and takes its place.
    EXPECT_EQ(at.link[0], &*std::next(c.vertices.begin(), 3));
    // The one on the C1 border sits between net vertices of the line u = 0.5, with its copies.
    const Grid_vert& border = *std::next(c.vertices.begin(), 1);
    EXPECT_TRUE(border.point->m_flags & PT_DISCON_U);
    const Grid_vert& up = *std::next(c.vertices.begin(), 5);
    EXPECT_TRUE(up.point->m_flags & PT_ON_SIDE);
    ASSERT_NE(up.link[1], nullptr);
    ASSERT_NE(up.link[3], nullptr);
    // Links 1 and 3 run along v, so both are set on the line u = 0.5. Nothing splits the right
    // cell at this height, hence no neighbour towards larger u. link[4] is the ring's next vertex,
    // which wraps to the first.
    EXPECT_EQ(up.link[0], nullptr);
    EXPECT_EQ(up.link[4], &*c.vertices.begin());
}

// --- whole surfaces ---

struct Net {
    const char* name;
    // Height of the control point in column i and row j. A net of n spans has 3 n + 1 control
    // points each way, so i and j run up to 3 for one span and up to 6 for two.
    float (*height)(uint32_t, uint32_t);
    uint32_t spans;
};

float flat(uint32_t, uint32_t) { return 0; }
// Made for two spans, where i and j run from 0 to 6: the control heights are 0 at the four corners
// and 0.05 * (9 + 9) = 0.9 in the middle.
float dome(uint32_t i, uint32_t j) { return 0.05f * float(i * (6 - i) + j * (6 - j)); }
float wave(uint32_t i, uint32_t j) { return 0.3f * float(std::sin(1.7 * i) * std::cos(1.3 * j)); }

double signed_area(const Curve_loop& loop)
{
    double sum = 0;
    const auto& p = loop.m_points;
    for (size_t k = 0; k < p.size(); ++k) {
        const auto& a = p[k];
        const auto& b = p[(k + 1) % p.size()];
        // The index wraps, so a loop works with or without its closing point repeated: a repeat
        // adds only an edge of no length, whose term is zero. Positive for counter-clockwise.
        sum += a.m_u * b.m_v - b.m_u * a.m_v;
    }
    return sum / 2;
}

bool inside(const Curve_loop& loop, double u, double v)
{
    bool in = false;
    const auto& p = loop.m_points;
    for (size_t k = 0; k < p.size(); ++k) {
        const auto& a = p[k];
        const auto& b = p[(k + 1) % p.size()];
        // Counts the edges crossed going towards larger u. Comparing both ends with the same
        // strict test counts a vertex at height v for one of its two edges only, and it skips
        // level edges, so the division never meets b.m_v equal to a.m_v.
        if ((a.m_v > v) != (b.m_v > v) && u < a.m_u + (v - a.m_v) / (b.m_v - a.m_v) * (b.m_u - a.m_u))
            in = !in;
    }
    return in;
}

double distance_to(const Curve_loop& loop, double u, double v)
{
    double best = 1e300;
    const auto& p = loop.m_points;
    for (size_t k = 0; k < p.size(); ++k) {
        const auto& a = p[k];
        const auto& b = p[(k + 1) % p.size()];
        const double du = b.m_u - a.m_u, dv = b.m_v - a.m_v, len = du * du + dv * dv;
        // The nearest point on the edge by projection, held to the segment by the clamp on the
        // next line. An edge of no length, such as the one a repeated closing point leaves, uses
        // its own point instead of dividing by zero.
        double t = len > 0 ? ((u - a.m_u) * du + (v - a.m_v) * dv) / len : 0;
        t = std::min(1.0, std::max(0.0, t));
        best = std::min(best, std::hypot(a.m_u + t * du - u, a.m_v + t * dv - v));
    }
    return best;
}

struct Trim_case {
    const char* name;
    std::vector<Curve_loop> loops;
    // Inside the trimmed area by the even-odd rule over all loops, the unit square standing
    // in for a missing outer loop.
    bool outer_given;
};

std::vector<Trim_case> trim_cases()
{
    std::vector<Trim_case> cases;
    for (int holes : {1, 10, 100}) {
        Trim_case c{holes == 1 ? "one hole" : holes == 10 ? "ten holes" : "a hundred holes", {}, false};
        // The smallest square lattice that holds them: 1, 4 and 10 a side for 1, 10 and 100 holes,
        // the ten filling rows of 4, 4 and 2. With r at 0.3 of the pitch, neighbouring holes stay
        // 0.4 of a pitch apart, so they never touch and their areas can simply be subtracted.
        const int side = int(std::ceil(std::sqrt(double(holes))));
        const double pitch = 1.0 / side, r = pitch * 0.3;
        // Off the lattice a little, so that loop points fall inside leaves.
        for (int k = 0; k < holes; ++k)
            c.loops.push_back(circle(1, (k % side + 0.47) * pitch, (k / side + 0.52) * pitch, r, 32, true));
        cases.push_back(c);
    }
    // The second hole runs from v = 0 to v = 1 and cuts the surface into two pieces, with two of
    // its sides on the range's border. The kept area is 1 - 0.125 - 0.0625 = 0.8125.
    cases.push_back({"rectangle holes along the iso lines",
                     {polygon(1, {{0.25, 0.25}, {0.25, 0.75}, {0.5, 0.75}, {0.5, 0.25}}),
                      polygon(1, {{0.625, 0.0}, {0.625, 1.0}, {0.6875, 1.0}, {0.6875, 0.0}})},
                     false});
    cases.push_back({"outer loop and a hole across cells",
                     {circle(0, 0.5, 0.5, 0.45, 40, false), circle(1, 0.4, 0.55, 0.2, 24, true)},
                     true});
    // The order carries meaning: a hole belongs to the trim loop before it, so the small circle is
    // cut out of the first region and the rectangle starts a second one.
    cases.push_back({"two regions",
                     {circle(0, 0.3, 0.3, 0.2, 20, false), circle(1, 0.3, 0.3, 0.05, 8, true),
                      polygon(0, {{0.55, 0.55}, {0.95, 0.55}, {0.95, 0.9}, {0.55, 0.9}})},
                     true});
    cases.push_back({"a loop inside one leaf", {circle(1, 0.41, 0.43, 0.004, 9, true)}, false});
    // Both loops turn the wrong way for their type, so this passes only if they are turned round
    // before the surface is cut.
    cases.push_back({"a counter-clockwise hole and a clockwise trim",
                     {circle(0, 0.5, 0.5, 0.4, 30, true), circle(1, 0.5, 0.5, 0.1, 16, false)},
                     true});
    // The test of the meshes looks for the word "clipped" in this name to choose the expected
    // area, so renaming the case changes what is checked.
    cases.push_back({"an outer loop beyond the range is clipped",
                     {polygon(0, {{-0.5, 0.25}, {0.75, 0.25}, {0.75, 1.5}, {-0.5, 1.5}})},
                     true});
    // A reflex corner exactly on the crossing of the span borders: the chain only touches the
    // lines there.
    cases.push_back({"a trim loop touching the span borders at one vertex",
                     {polygon(0, {{0.2, 0.2}, {0.8, 0.2}, {0.8, 0.8}, {0.5, 0.5}, {0.2, 0.8}})},
                     true});
    // The same outline as the trim loop above, walked the other way round. Its area is 0.36 - 0.09
    // = 0.27, which leaves 0.73.
    cases.push_back({"a hole touching the span borders at one vertex",
                     {polygon(1, {{0.2, 0.8}, {0.5, 0.5}, {0.8, 0.8}, {0.8, 0.2}, {0.2, 0.2}})},
                     false});
    cases.push_back({"a hole through grid nodes and along a side",
                     {polygon(1, {{0.5, 0.5}, {0.5, 0.75}, {0.75, 0.75}, {0.75, 0.5}}),
                      polygon(1, {{0.0, 0.125}, {0.0, 0.2}, {0.2, 0.2}, {0.2, 0.125}})},
                     false});
    return cases;
}

bool in_trimmed(const Trim_case& c, double u, double v)
{
    // Each loop that contains the point flips the answer, whatever its type or direction. In the
    // two regions case (0.3, 0.3) starts outside, goes in with the trim circle and out again with
    // the hole. This relies on loops that nest or lie apart and do not partly overlap.
    bool in = !c.outer_given && u >= 0 && u <= 1 && v >= 0 && v <= 1;
    for (const Curve_loop& l : c.loops)
        if (inside(l, u, v))
            in = !in;
    return in && u >= 0 && u <= 1 && v >= 0 && v <= 1;
}

double near_boundary(const Trim_case& c, double u, double v)
{
    // The sides of the square count even where an outer loop keeps the area away from them. Points
    // close to any of these lines are left undecided by the callers. Outside the square the result
    // is negative.
    double d = std::min(std::min(u, 1 - u), std::min(v, 1 - v));
    for (const Curve_loop& l : c.loops)
        d = std::min(d, distance_to(l, u, v));
    return d;
}

// The area the case keeps, from the polygons clipped to the unit square by sampling: only
// for checking cases whose loops stay inside, the rest by their own expectation.
double expected_area(const Trim_case& c)
{
    double area = c.outer_given ? 0 : 1;
    for (const Curve_loop& l : c.loops) {
        const double a = std::fabs(signed_area(l));
        // The type decides the sign and fabs removes the direction, so loops given the wrong way
        // round count correctly. Nothing is clipped here: loops must lie inside the square. For
        // the single hole, a polygon of 32 sides with r = 0.3, this gives 1 - 0.281 = 0.719.
        area += (l.m_type == 0 ? 1 : -1) * a;
    }
    return area;
}

void run_adaptive(const SCENE::Object_ffs& object, const std::vector<Curve_loop>& loops, float tolerance,
                  SCENE::Object_tri* mesh)
{
    SCENE::Approx dist;
    // For this method const_u carries the tolerance; a smaller one gives more triangles.
    dist.method = SCENE::Approx::DIST_RATIO;
    dist.const_u = tolerance;
    Ffs_adaptive_tessellator t(mesh, object, nullptr, 0, DB::Tag(), GAPLIB::Approx_evaluator(dist),
                               Bbox2d(Vector2d(0, 0), Vector2d(1, 1)));
    // The loops go straight into the tessellator's state, after it is built and before run, so the
    // test decides their exact points.
    t.state().m_loops = loops;
    t.run();
}

void add_curves(SCENE::Object_ffs* object, uint32_t n)
{
    object->edit_parameters().push_back(0);
    object->edit_parameters().push_back(1);
    for (uint32_t k = 0; k < n; ++k) {
        SCENE::Curve c;
        c.type = 1;
        c.basis = SCENE::Basis(SCENE::BASIS_BEZIER, false, 1);
        // The pair 0, 1 pushed above serves all n curves as their parameters. The index comes out
        // the same each time round, because the loop adds only curve points and curves; pushing
        // more parameters inside it would break that.
        c.param_index = uint32_t(object->get_parameters().size() - 2);
        c.param_count = 2;
        c.ctl_index = uint32_t(object->get_curve_points().size());
        c.ctl_count = 2;
        c.max = 1;
        object->edit_curve_points().push_back(Vector2d(0, 0));
        object->edit_curve_points().push_back(Vector2d(1, 0));
        object->edit_curves().push_back(c);
    }
    // The object's first surface takes the n curves. Callers pass the number of loops they hand to
    // the state.
    object->edit_surfaces()[0].curve_count = n;
}

// Rays straight down onto the net (x = u, y = v) hit it exactly over the trimmed area.
void expect_rays_hit_the_trimmed_area(const SCENE::Object_tri& mesh, const Trim_case& c)
{
    RTCDevice device = rtcNewDevice("threads=1");
    RTCScene scene = rtcNewScene(device);
    // Robust mode keeps a ray that passes through an edge shared by two triangles from slipping
    // between them, which would look like a crack in the mesh.
    rtcSetSceneFlags(scene, RTC_SCENE_FLAG_ROBUST);
    RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    const uint32_t n = mesh.get_vector_count();
    // The spare vertex at the end is padding: Embree may read a 12 byte position with a 16 byte
    // load, and the last real vertex needs readable memory behind it.
    float* v = static_cast<float*>(
        rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 12, n + 1));
    for (uint32_t k = 0; k < n; ++k) {
        v[3 * k] = mesh.get_vectors()[k].x;
        v[3 * k + 1] = mesh.get_vectors()[k].y;
        v[3 * k + 2] = mesh.get_vectors()[k].z;
    }
    uint32_t* idx = static_cast<uint32_t*>(
        rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 12, mesh.get_tri_count()));
    std::copy(mesh.get_corners().begin(), mesh.get_corners().end(), idx);
    rtcCommitGeometry(geometry);
    rtcAttachGeometry(scene, geometry);
    rtcReleaseGeometry(geometry);
    rtcCommitScene(scene);
    // The fixed seed makes the same rays each time, so a failure can be repeated.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0, 1);
    int wrong = 0;
    for (int k = 0; k < 4000; ++k) {
        const double u = unit(random), w = unit(random);
        // Too close to an edge of the area, the rounding of the ray and of the mesh to floats
        // decides between hit and miss, so such points say nothing.
        if (near_boundary(c, u, w) < 1e-4)
            continue;
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        // The braces zero what is not set below, among it dir_x and dir_y, so the ray points
        // exactly along -z. It starts at 10, well above the nets, the highest of which has control
        // points at 0.9.
        RTCRayHit rh{};
        rh.ray.org_x = float(u);
        rh.ray.org_y = float(w);
        rh.ray.org_z = 10;
        rh.ray.dir_z = -1;
        rh.ray.tnear = 0;
        rh.ray.tfar = 100;
        rh.ray.mask = 0xFFFFFFFF;
        // Embree writes the hit only when it finds one, so the invalid value has to be there
        // beforehand to recognise a miss.
        rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        rtcIntersect1(scene, &context, &rh);
        const bool hit = rh.hit.geomID != RTC_INVALID_GEOMETRY_ID;
        // The counter rises only on a mismatch. The first five are reported by place, and the
        // total is checked at the end.
        if (hit != in_trimmed(c, u, w) && ++wrong <= 5)
            ADD_FAILURE() << "ray at (" << u << ", " << w << ") " << (hit ? "hits a hole" : "falls through");
    }
    EXPECT_EQ(wrong, 0);
    rtcReleaseScene(scene);
    rtcReleaseDevice(device);
}

TEST(Ffstess_trimtree, trimmed_meshes_are_closed_counter_clockwise_and_cover_the_trimmed_area)
{
    const Net nets[] = {{"plane", flat, 1}, {"dome", dome, 2}, {"wave", wave, 3}};
    for (const Net& net : nets)
        for (const Trim_case& c : trim_cases()) {
            SCOPED_TRACE(net.name);
            SCOPED_TRACE(c.name);
            auto object = TESTING::bicubic(net.spans, net.spans, net.height);
            add_curves(object.get(), uint32_t(c.loops.size()));
            SCENE::Object_tri mesh;
            run_adaptive(*object, c.loops, 0.01f, &mesh);
            ASSERT_GT(mesh.get_tri_count(), 0u);
            const auto& p = mesh.get_vectors();
            // x = u and y = v on these nets.
            double area = 0;
            std::map<std::pair<uint32_t, uint32_t>, int> edges;
            // The copies of a vertex on a C1 border stand at its place: one vertex here.
            std::map<std::tuple<float, float, float>, uint32_t> first;
            // emplace leaves an entry that is already there, so each vertex maps to the lowest
            // index at its position. If vertex 40 stands exactly where vertex 7 does, same[40] is
            // 7, and edges on either side of a C1 border meet as twins.
            std::vector<uint32_t> same(p.size());
            for (uint32_t k = 0; k < p.size(); ++k)
                same[k] = first.emplace(std::make_tuple(p[k].x, p[k].y, p[k].z), k).first->second;
            // They follow all vertices, which stand each at its own place.
            for (uint32_t k = 0; k < first.size(); ++k)
                EXPECT_EQ(same[k], k) << "two vertices at (" << p[k].x << ", " << p[k].y << ")";
            for (uint32_t t = 0; t < mesh.get_tri_count(); ++t) {
                const uint32_t* c3 = mesh.get_corners().data() + 3 * t;
                const uint32_t k[3] = {same[c3[0]], same[c3[1]], same[c3[2]]};
                const double cross = (double(p[k[1]].x) - p[k[0]].x) * (double(p[k[2]].y) - p[k[0]].y) -
                                     (double(p[k[1]].y) - p[k[0]].y) * (double(p[k[2]].x) - p[k[0]].x);
                // Positions are floats, so a thin triangle along a loop may round to no area or a
                // trace below; anything more negative is a clockwise triangle.
                EXPECT_GE(cross, -1e-12) << "triangle " << t;
                area += cross / 2;
                for (int e = 0; e < 3; ++e)
                    ++edges[std::make_pair(k[e], k[(e + 1) % 3])];
            }
            // expected_area does not clip, so the loop that leaves the square needs its own
            // number: what remains is u from 0 to 0.75 and v from 0.25 to 1.
            if (std::string(c.name).find("clipped") != std::string::npos)
                EXPECT_NEAR(area, 0.75 * 0.75, 2e-6);
            else
                EXPECT_NEAR(area, expected_area(c), 2e-6);
            // An edge without its twin lies on the border of the trimmed area; one inside it
            // is a crack or a T-junction.
            int open = 0;
            // Edges are kept by direction. In a mesh of one orientation the two triangles at an
            // inner edge walk it in opposite ways, so each direction may occur once; twice would
            // mean triangles lying over each other or turned round.
            for (const auto& e : edges) {
                EXPECT_EQ(e.second, 1);
                if (edges.count(std::make_pair(e.first.second, e.first.first)))
                    continue;
                const double u = (double(p[e.first.first].x) + p[e.first.second].x) / 2;
                const double v = (double(p[e.first.first].y) + p[e.first.second].y) / 2;
                if (near_boundary(c, u, v) > 1e-6 && ++open <= 5)
                    ADD_FAILURE() << "open edge inside at (" << u << ", " << v << ")";
            }
            EXPECT_EQ(open, 0);
            expect_rays_hit_the_trimmed_area(mesh, c);
        }
}

TEST(Ffstess_trimtree, c1_copies_on_trimmed_leaves_carry_the_normal_of_their_side)
{
    // A tent kinked along u = 0.5 and v = 0.5 with planar patches: every corner normal is its
    // triangle's own, also where a loop crosses a kink or has a corner on both.
    struct Case {
        const char* name;
        std::vector<Curve_loop> loops;
    } cases[] = {
        {"a hole across both kinks", {circle(1, 0.5, 0.5, 0.2, 24, true)}},
        {"a hole with a corner where the kinks cross",
         {polygon(1, {{0.5, 0.5}, {0.5, 0.7}, {0.7, 0.7}, {0.7, 0.5}})}},
        {"an outer loop along a kink", {polygon(0, {{0.2, 0.2}, {0.5, 0.2}, {0.5, 0.8}, {0.2, 0.8}})}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The control heights rise in a straight line to the middle point, index 3, and fall
        // again. A cubic span with evenly spaced control points on a line is that line, so the
        // four patches are planar, with slopes of 0.6 in u and 0.9 in v and the kinks on the span
        // borders.
        auto object = TESTING::bicubic(2, 2, [](uint32_t i, uint32_t j) {
            return 0.1f * (3.0f - std::fabs(float(i) - 3.0f)) + 0.15f * (3.0f - std::fabs(float(j) - 3.0f));
        });
        add_curves(object.get(), uint32_t(c.loops.size()));
        SCENE::Object_tri mesh;
        run_adaptive(*object, c.loops, 0.01f, &mesh);
        ASSERT_GT(mesh.get_tri_count(), 0u);
        const ATTR::Attribute* a = mesh.get_attributes().lookup(SCENE::ATTR_OBJ_NORMAL);
        ASSERT_NE(a, nullptr);
        // One normal per vertex, so the corner indices also address the normals. A vertex on a
        // kink therefore needs a copy for each side.
        ASSERT_EQ(a->get_listsize(), mesh.get_vector_count());
        const float* n = reinterpret_cast<const float*>(a->get_values(0));
        const std::vector<SCENE::Vector3>& p = mesh.get_vectors();
        const std::vector<uint32_t>& k = mesh.get_corners();
        int wrong = 0;
        for (size_t t = 0; t < k.size(); t += 3) {
            const SCENE::Vector3 &a0 = p[k[t]], &a1 = p[k[t + 1]], &a2 = p[k[t + 2]];
            const double e1[3] = {a1.x - a0.x, a1.y - a0.y, a1.z - a0.z};
            const double e2[3] = {a2.x - a0.x, a2.y - a0.y, a2.z - a0.z};
            double f[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
            const double len = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
            // Slivers along a loop have no normal of their own.
            if (!(len > 1e-7))
                continue;
            for (double& x : f)
                x /= len;
            for (int q = 0; q < 3; ++q) {
                const float* m = n + 3 * k[t + q];
                // For unit vectors the product is 1 only when they agree, so a wrong length fails
                // as well. A normal from across the kink u = 0.5 would give about 0.67, and one
                // averaged over the two sides about 0.91.
                if (std::fabs(m[0] * f[0] + m[1] * f[1] + m[2] * f[2] - 1.0) > 1e-3 && ++wrong <= 5)
                    ADD_FAILURE() << "triangle " << t / 3 << " corner at (" << p[k[t + q]].x << ", "
                                  << p[k[t + q]].y << ")";
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(Ffstess_trimtree, chain_points_on_a_collapsed_side_are_welded_into_one_vertex)
{
    // x = u v, y = v: the side v = 0 collapses to the origin, and the range's own loop, which
    // a leading hole brings in, runs along it. A texture space keeps the points apart. On the
    // tent, kinked along u = 0.5, one point of the welded side lies on the kink while the
    // point it is welded to does not.
    for (bool tent : {false, true})
    for (bool textured : {false, true}) {
        SCOPED_TRACE(textured ? "textured" : "texture-free");
        SCOPED_TRACE(tent ? "tent" : "plane");
        const uint32_t spans = tent ? 2 : 1, cols = 3 * spans + 1;
        auto object = TESTING::bicubic(spans, 1, flat);
        object->edit_vectors().clear();
        // Replaces the net row by row, u running fastest, with as many points as bicubic made: 4
        // rows of 4 or 7. In row j = 0 the factor v is 0, so the whole row lies exactly at the
        // origin.
        for (uint32_t j = 0; j < 4; ++j)
            for (uint32_t i = 0; i < cols; ++i) {
                const float u = float(i) / float(cols - 1), v = float(j) / 3;
                const float z = tent ? 0.3f * (0.5f - std::fabs(u - 0.5f)) * v : 0.0f;
                object->add_vector(SCENE::make_vector3(u * v, v, z));
            }
        // The identity texture gives the points on the collapsed side different coordinates at the
        // same position. Welding them would lose those, so this variant expects them to stay
        // separate.
        if (textured) {
            auto* texture = new SCENE::Attribute_object(SCENE::ATTR_TEXTURE_0, ATTR::TYPE_SCALAR, 2, 4,
                                                        SCENE::OBJ_PER_VECTOR);
            const float corners[8] = {0, 0, 1, 0, 0, 1, 1, 1};
            std::memcpy(texture->set_values(0), corners, sizeof corners);
            texture->set_word(2);
            object->get_attributes().attach(ATTR::Attribute_ptr(texture));
        }
        add_curves(object.get(), 1);
        const Curve_loop hole = circle(1, 0.5, 0.6, 0.2, 24, true);
        SCENE::Object_tri mesh;
        run_adaptive(*object, {hole}, 0.01f, &mesh);
        ASSERT_GT(mesh.get_tri_count(), 0u);
        const auto& p = mesh.get_vectors();
        uint32_t at_apex = 0;
        // Exact comparison is right here: the collapsed side is made of control points that are
        // exactly zero.
        for (const auto& v : p)
            at_apex += v.x == 0 && v.y == 0 && v.z == 0;
        // Counts triangles with two corners at the same x and y. From here on the name hides the
        // height function flat, which was used for the net above.
        uint32_t flat = 0;
        double area = 0;
        for (uint32_t t = 0; t < mesh.get_tri_count(); ++t) {
            const uint32_t* k = mesh.get_corners().data() + 3 * t;
            const auto &a = p[k[0]], &b = p[k[1]], &c = p[k[2]];
            flat += (a.x == b.x && a.y == b.y) || (b.x == c.x && b.y == c.y) || (a.x == c.x && a.y == c.y);
            area += ((double(b.x) - a.x) * (double(c.y) - a.y) - (double(b.y) - a.y) * (double(c.x) - a.x)) / 2;
        }
        // The hole's area on the surface is its parameter area times its centre's v.
        EXPECT_NEAR(area, 0.5 - 0.6 * std::fabs(signed_area(hole)), 1e-5);
        // With a texture several vertices remain at the apex, and the triangles between them have
        // no area. Without one they become a single vertex and such triangles must be gone. The
        // area is the same either way: 0.5 - 0.6 * 0.1242, about 0.425.
        if (textured) {
            EXPECT_GT(at_apex, 1u);
            EXPECT_GT(flat, 0u);
        } else {
            EXPECT_EQ(at_apex, 1u);
            EXPECT_EQ(flat, 0u);
        }
        // The welded apex takes its normal from the triangles around it; apart, the apex
        // points have only triangles of no area about them.
        const ATTR::Attribute* normals = mesh.get_attributes().lookup(SCENE::ATTR_OBJ_NORMAL);
        ASSERT_NE(normals, nullptr);
        const float* n = reinterpret_cast<const float*>(normals->get_values(0));
        // The conditions in the loop's head limit this to the plane without a texture, where the
        // surface lies in z = 0 and a normal can only point along z. fabs accepts either side.
        for (uint32_t k = 0; k < mesh.get_vector_count() && !textured && !tent; ++k)
            EXPECT_NEAR(std::fabs(n[3 * k + 2]), 1.0, 1e-4) << "normal of vertex " << k;
        // The tent's halves are the planes z = 0.3 x and z = 0.3 (y - x): away from the apex
        // every corner carries the normal of its own triangle's half, the copies on the kink
        // those of the right half, though the point on the kink is welded to one that is not.
        for (uint32_t t = 0; t < mesh.get_tri_count() && tent; ++t) {
            const uint32_t* k = mesh.get_corners().data() + 3 * t;
            const auto &a = p[k[0]], &b = p[k[1]], &c = p[k[2]];
            const double ux = double(b.x) - a.x, uy = double(b.y) - a.y, uz = double(b.z) - a.z;
            const double vx = double(c.x) - a.x, vy = double(c.y) - a.y, vz = double(c.z) - a.z;
            double f[3] = {uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx};
            const double len = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
            if (!(len > 1e-9))
                continue;
            for (double& x : f)
                x /= len;
            for (int m = 0; m < 3; ++m) {
                // The apex belongs to both halves at once and has no single right normal, so it is
                // passed over.
                const auto& q = p[k[m]];
                if (q.x == 0 && q.y == 0 && q.z == 0)
                    continue;
                const float* nk = n + 3 * k[m];
                // The planes have normals along (-0.3, 0, 1) and (0.3, -0.3, 1), whose product as
                // unit vectors is about 0.80. A vertex carrying the other half's normal is
                // therefore far from passing.
                EXPECT_GT(nk[0] * f[0] + nk[1] * f[1] + nk[2] * f[2], 0.9999)
                    << "vertex " << k[m] << " of triangle " << t;
            }
        }
        for (uint32_t c : mesh.get_corners())
            ASSERT_LT(c, mesh.get_vector_count());
    }
}

TEST(Ffstess_trimtree, a_surface_split_into_ranges_is_trimmed_once_over_them)
{
    // Two ranges side by side and the whole: the parts keep to their ranges and add up.
    auto object = TESTING::bicubic(2, 2, dome);
    add_curves(object.get(), 2);
    const std::vector<Curve_loop> loops{circle(0, 0.5, 0.5, 0.45, 40, false), circle(1, 0.45, 0.55, 0.2, 24, true)};
    const double expected = std::fabs(signed_area(loops[0])) - std::fabs(signed_area(loops[1]));
    for (bool adaptive : {false, true}) {
        SCOPED_TRACE(adaptive ? "dist_ratio" : "parametric");
        double total = 0;
        // 0.3 cuts through the middle of a span and 0.5 falls on the border between the two spans,
        // where the cut and the surface's own line coincide.
        for (double split : {0.3, 0.5}) {
            for (int side = 0; side < 2; ++side) {
                const Bbox2d range(Vector2d(side ? split : 0, 0), Vector2d(side ? 1 : split, 1));
                SCENE::Object_tri mesh;
                if (adaptive) {
                    SCENE::Approx dist;
                    dist.method = SCENE::Approx::DIST_RATIO;
                    dist.const_u = 0.01f;
                    Ffs_adaptive_tessellator t(&mesh, *object, nullptr, 0, DB::Tag(), GAPLIB::Approx_evaluator(dist), range);
                    // Both ranges get the complete loops, which cross the cut; each tessellator
                    // has to clip them to its own range.
                    t.state().m_loops = loops;
                    t.run();
                } else {
                    SCENE::Approx approx;
                    approx.const_u = approx.const_v = 8.0f / 3;
                    Ffs_parm_tessellator t(&mesh, *object, nullptr, 0, DB::Tag(), GAPLIB::Approx_evaluator(approx),
                                           range, false);
                    t.state().m_loops = loops;
                    t.run();
                }
                ASSERT_GT(mesh.get_tri_count(), 0u);
                for (const auto& v : mesh.get_vectors()) {
                    EXPECT_GE(v.x, range.min.x - 1e-6);
                    EXPECT_LE(v.x, range.max.x + 1e-6);
                }
                const auto& p = mesh.get_vectors();
                for (uint32_t t = 0; t < mesh.get_tri_count(); ++t) {
                    const uint32_t* k = mesh.get_corners().data() + 3 * t;
                    total += ((double(p[k[1]].x) - p[k[0]].x) * (double(p[k[2]].y) - p[k[0]].y) -
                              (double(p[k[1]].y) - p[k[0]].y) * (double(p[k[2]].x) - p[k[0]].x)) / 2;
                }
            }
            // Two meshes add up here, so the tolerance is twice the 2e-6 used for one. A strip
            // covered by both parts or by neither would show as a wrong sum, which should be about
            // 0.509.
            EXPECT_NEAR(total, expected, 4e-6) << "split at " << split;
            // The sum belongs to one split, so it starts again for the next.
            total = 0;
        }
    }
}

TEST(Ffstess_trimtree, a_finer_tolerance_refines_the_trimmed_surface_too)
{
    auto object = TESTING::bicubic(2, 2, wave);
    add_curves(object.get(), 1);
    const std::vector<Curve_loop> loops{circle(1, 0.5, 0.5, 0.2, 24, true)};
    SCENE::Object_tri coarse, fine;
    run_adaptive(*object, loops, 0.05f, &coarse);
    run_adaptive(*object, loops, 0.002f, &fine);
    // The tolerance is 25 times tighter. Asking for more than double leaves room for the triangles
    // that the hole alone forces at either setting.
    EXPECT_GT(fine.get_tri_count(), coarse.get_tri_count() * 2);
}

TEST(Ffstess_trimtree, trimmed_sphere_stays_on_the_sphere_and_closed_around_its_holes)
{
    auto object = TESTING::sphere(2);
    add_curves(object.get(), 3);
    const std::vector<Curve_loop> loops{circle(1, 0.5, 0.5, 0.2, 48, true), circle(1, 0.12, 0.15, 0.08, 20, true),
                                        circle(1, 0.81, 0.77, 0.01, 12, true)};
    SCENE::Object_tri mesh;
    run_adaptive(*object, loops, 0.01f, &mesh);
    ASSERT_GT(mesh.get_tri_count(), 0u);
    // The sphere has radius 2. The vertices added where loops cross the net must be evaluated on
    // the surface: one placed on the straight line between two others would lie nearer the centre.
    for (const auto& p : mesh.get_vectors())
        EXPECT_NEAR(std::sqrt(double(p.x) * p.x + double(p.y) * p.y + double(p.z) * p.z), 2.0, 1e-5);
    // No edge is used twice in one direction, so no triangle overlaps another across it.
    std::map<std::pair<uint32_t, uint32_t>, int> edges;
    for (uint32_t t = 0; t < mesh.get_tri_count(); ++t) {
        const uint32_t* k = mesh.get_corners().data() + 3 * t;
        for (int e = 0; e < 3; ++e)
            EXPECT_EQ(++edges[std::make_pair(k[e], k[(e + 1) % 3])], 1);
    }
    const ATTR::Attribute* normals = mesh.get_attributes().lookup(SCENE::ATTR_OBJ_NORMAL);
    ASSERT_NE(normals, nullptr);
    EXPECT_EQ(normals->get_listsize(), mesh.get_vector_count());
}

// A hole belongs to the latest trim loop before it; holes that come first are cut from a loop
// around the whole range. The failures differ in reach: a loop that is unusable as given loses the
// whole surface, even with a good square beside it, while one that collapses only in the chain
// cleanup loses its own region.
TEST(Ffstess_trimtree, loops_group_into_regions_and_broken_regions_are_skipped)
{
    const Curve_loop square = polygon(0, {{0.5, 0.5}, {0.9, 0.5}, {0.9, 0.9}, {0.5, 0.9}});
    const Curve_loop small_hole = polygon(1, {{0.6, 0.6}, {0.6, 0.7}, {0.7, 0.7}, {0.7, 0.6}});
    struct Case {
        const char* name;
        std::vector<Curve_loop> loops;
        // Regions are meshed separately and add up even where they cover each other. A leading
        // hole followed by the square with its hole gives 0.99 for the range's region and 0.15 for
        // the square's, 1.14 in all, more than the unit square.
        double area;
        // Null means that the case must log no warning at all, so the quiet ways of dropping a
        // loop are checked to be quiet.
        const char* warning;
    } cases[] = {
        {"a hole after a trim loop is its hole", {square, small_hole}, 0.16 - 0.01, nullptr},
        {"two leading holes share the range's loop",
         {polygon(1, {{0.1, 0.1}, {0.1, 0.2}, {0.2, 0.2}, {0.2, 0.1}}), small_hole}, 1 - 0.02, nullptr},
        {"a trim loop of two points fails the surface", {polygon(0, {{0.1, 0.1}, {0.3, 0.3}}), square}, 0,
         "Trimming failed, skipped surface of object <unnamed>."},
        {"a trim loop of one point repeated fails the surface",
         {square, polygon(0, {{0.2, 0.2}, {0.2, 0.2}, {0.2, 0.2}, {0.2, 0.2}})}, 0,
         "Degenerate trimming loop in object <unnamed>."},
        {"a hole leaving its trim loop's box is dropped",
         {square, polygon(1, {{0.6, 0.6}, {0.6, 0.7}, {0.95, 0.7}, {0.95, 0.6}})}, 0.16, nullptr},
        {"a hole touching its trim loop's box from inside stays",
         {square, polygon(1, {{0.5, 0.65}, {0.6, 0.7}, {0.7, 0.65}, {0.6, 0.6}})}, 0.16 - 0.01, nullptr},
        {"a hole before any trim loop is not held to a box",
         {polygon(1, {{0.05, 0.05}, {0.05, 0.15}, {0.15, 0.15}, {0.15, 0.05}}), square, small_hole},
         1 - 0.01 + 0.16 - 0.01, nullptr},
        {"a trim loop its chain cleanup leaves with two vertices keeps its region out",
         {polygon(0, {{0.1, 0.1}, {0.3, 0.1}, {0.3, 0.1 + 1e-7}}), square}, 0.16,
         "Trimming failed, skipped trimming region of surface of object <unnamed>."},
        {"a loop wholly outside the range is dropped", {polygon(0, {{2, 2}, {3, 2}, {3, 3}}), square}, 0.16, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case, so a warning from an earlier one can neither satisfy nor
        // spoil this check.
        LOG::TESTING::Log_capture log(0xFFF);
        auto object = TESTING::plane(1, 1);
        add_curves(object.get(), uint32_t(c.loops.size()));
        SCENE::Object_tri mesh;
        run_adaptive(*object, c.loops, 0.01f, &mesh);
        double area = 0;
        const auto& p = mesh.get_vectors();
        for (uint32_t t = 0; t < mesh.get_tri_count(); ++t) {
            const uint32_t* k = mesh.get_corners().data() + 3 * t;
            area += ((double(p[k[1]].x) - p[k[0]].x) * (double(p[k[2]].y) - p[k[0]].y) -
                     (double(p[k[1]].y) - p[k[0]].y) * (double(p[k[2]].x) - p[k[0]].x)) / 2;
        }
        // No test for a mesh with triangles comes first, because an empty mesh is the right result
        // where the surface fails: the sum then stays 0.
        EXPECT_NEAR(area, c.area, 1e-6);
        if (c.warning)
            EXPECT_TRUE(log.contains(c.warning));
        else
            EXPECT_TRUE(log.with_severity(LOG::SEV_WARNING).empty()) << log.all_text();
    }
}

TEST(Ffstess_trimtree, a_surface_of_many_regions_keeps_only_the_points_its_triangles_use)
{
    // Every region makes the whole vertex net of the surface again; a fine net times many
    // regions is more than one surface may hold at once, the points that triangles use are not.
    auto object = TESTING::bicubic(2, 2, dome);
    const int side = 12;
    // Each square is 0.3 of its lattice step wide, 0.025, so the 144 regions lie well apart.
    // Together they cover 144 * 0.000625 = 0.09 of the surface.
    const double w = 0.3 / side;
    std::vector<Curve_loop> loops;
    for (int a = 0; a < side; ++a)
        for (int b = 0; b < side; ++b) {
            const double u = (a + 0.5) / side - w / 2, v = (b + 0.5) / side - w / 2;
            loops.push_back(polygon(0, {{u, v}, {u + w, v}, {u + w, v + w}, {u, v + w}}));
        }
    add_curves(object.get(), uint32_t(loops.size()));
    LOG::TESTING::Log_capture log(0xFFF);
    SCENE::Object_tri mesh;
    // The very small tolerance is what makes the net fine. With a coarse one the vertices of 144
    // nets might fit at once, and the test would no longer show that unused points are left out.
    run_adaptive(*object, loops, 2e-5f, &mesh);
    EXPECT_TRUE(log.with_severity(LOG::SEV_WARNING).empty()) << log.all_text();
    // Each square is covered, in (u, v): the net's x and y are u and v.
    double area = 0;
    const auto& p = mesh.get_vectors();
    std::vector<char> used(mesh.get_vector_count(), 0);
    for (uint32_t t = 0; t < mesh.get_tri_count(); ++t) {
        const uint32_t* k = mesh.get_corners().data() + 3 * t;
        used[k[0]] = used[k[1]] = used[k[2]] = 1;
        area += ((double(p[k[1]].x) - p[k[0]].x) * (double(p[k[2]].y) - p[k[0]].y) -
                 (double(p[k[1]].y) - p[k[0]].y) * (double(p[k[2]].x) - p[k[0]].x)) / 2;
    }
    EXPECT_NEAR(area, side * side * w * w, 1e-6);
    // Looks for vertices no triangle refers to. Points that a region's net made outside its square
    // must not reach the mesh.
    EXPECT_EQ(std::count(used.begin(), used.end(), 0), 0) << "every vertex is a corner";
}

} // namespace
} // namespace FFSTESS
} // namespace QV
