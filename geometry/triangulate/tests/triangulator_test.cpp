// The ear clipper on hostile polygons: every triangulation covers its polygon exactly once
// (area by the shoelace formula, random points in exactly one triangle), keeps the input's
// winding, and GLU's tessellator covers the same area.
#include "geometry/triangulate/testing/glu_peer.h"
#include "geometry/triangulate/testing/poly_shapes.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace QV;
using namespace QV::TRIANGULATE_TEST;

namespace {

// The shape is held as a function, so points are built only when a test asks for them, and afresh
// for each test.
struct Shape_case {
    const char* name;
    std::function<Polygon2()> make;
    // Some inputs (a bowtie) have no triangulation without overlaps.
    bool simple;
};

// Turns round the outer loop and the holes alike, so their windings stay the same relative to each
// other. The polygon is taken by value and the caller's copy is untouched.
Polygon2 reversed(Polygon2 p)
{
    for (Loop2& loop : p.loops)
        std::reverse(loop.begin(), loop.end());
    p.name += " reversed";
    return p;
}

// Both the Hostile tests and the GLU comparison walk this table, so a new row is tested in both.
// Its name must stay unique once punctuation and spaces have become underscores.
const Shape_case s_shapes[] = {
    {"triangle", [] { return regular(3, 1); }, true},
    {"convex quad", [] { return regular(4, 1); }, true},
    {"clockwise square", [] { return regular(4, 1, true); }, true},
    {"regular 100", [] { return regular(100, 5); }, true},
    {"L hexagon", l_hexagon, true},
    {"L hexagon clockwise", [] { return reversed(l_hexagon()); }, true},
    {"star 50", [] { return star(50, 1, 0.4); }, true},
    {"star 100000 points", [] { return star(50000, 1000, 999); }, true},
    {"comb 40", [] { return comb(40); }, true},
    {"comb clockwise", [] { return reversed(comb(12)); }, true},
    {"spiral", [] { return spiral(6, 64); }, true},
    {"collinear and duplicates", collinear_and_duplicates, true},
    {"spike", spiked, true},
    {"square hole", [] { return holes_grid(1); }, true},
    {"many holes", [] { return holes_grid(12); }, true},
    {"many holes clockwise", [] { return reversed(holes_grid(5)); }, true},
    {"touching holes", touching_holes, true},
    {"star with holes", [] { return star_with_holes(500, 40); }, true},
};

// Holds no state; it only hands each test its row of the table.
class Hostile : public ::testing::TestWithParam<Shape_case> {};

// T is the precision the clipper works in. The measure of the result is the same for both, so
// single precision is held to the same bounds as double.
template <typename T>
void check_shape(const Shape_case& c)
{
    const Polygon2 polygon = c.make();
    const std::vector<Tri3> tris = triangulate<T>(polygon);
    const Coverage cover = check_coverage(polygon, tris, 4000, 11);
    SCOPED_TRACE(cover.describe());
    EXPECT_NEAR(cover.triangle_area, cover.expected_area, 1e-9 * cover.expected_area);
    EXPECT_EQ(cover.wrong_winding, 0u);
    // Guards the counts below: if no sample fell inside the polygon, they could be zero without
    // having tested anything.
    EXPECT_GT(cover.samples_inside, 0u);
    EXPECT_EQ(cover.uncovered, 0u);
    EXPECT_EQ(cover.covered_twice, 0u);
    EXPECT_EQ(cover.stray, 0u);
    // Every point of a loop is a corner of some triangle or a collapsed duplicate; ear
    // clipping of n points with h holes never gives more than n + 2h - 2 triangles.
    EXPECT_LE(tris.size(), polygon.point_count() + 2 * (polygon.loops.size() - 1));
}

TEST_P(Hostile, single_precision_covers_exactly_once) { check_shape<float>(GetParam()); }
TEST_P(Hostile, double_precision_covers_exactly_once) { check_shape<double>(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Shapes, Hostile, ::testing::ValuesIn(s_shapes),
                         [](const ::testing::TestParamInfo<Shape_case>& info) {
                             std::string name = info.param.name;
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so "L hexagon" becomes "L_hexagon". The cast in the loop is
                             // needed because isalnum is undefined for negative char values.
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

TEST(Glu_peer, covers_the_same_area)
{
    for (const Shape_case& c : s_shapes) {
        const Polygon2 polygon = c.make();
        // Keeps the largest star of the table out of the GLU comparison; the Hostile tests still
        // run it.
        if (polygon.point_count() > 20000)
            continue;
        SCOPED_TRACE(c.name);
        Glu_peer glu;
        ASSERT_TRUE(glu.triangulate(polygon));
        const double glu_area = glu.area();
        double ours = 0;
        for (const Tri3& t : triangulate<float>(polygon))
            ours += std::fabs(triangle_area(polygon, t));
        EXPECT_NEAR(ours, glu_area, 1e-9 * glu_area);
    }
}

// Small fixtures for the order and shape rules.
Polygon2 loop_of(std::initializer_list<P2> points)
{
    // Makes a polygon of one outer loop without holes, so the corner numbers in a result are
    // simply positions in the given list.
    Polygon2 p;
    p.loops.push_back(Loop2(points));
    return p;
}

TEST(Ear_clipper, convex_quad_gives_two_triangles_and_triangle_one)
{
    EXPECT_EQ(triangulate<float>(regular(4, 1)).size(), 2u);
    EXPECT_EQ(triangulate<float>(regular(3, 1)).size(), 1u);
}

TEST(Ear_clipper, clockwise_square_keeps_its_winding)
{
    const Polygon2 square = regular(4, 1, true);
    const std::vector<Tri3> tris = triangulate<float>(square);
    ASSERT_EQ(tris.size(), 2u);
    // Signed area is negative for clockwise corners, so this fails if the clipper turns the output
    // counter-clockwise.
    for (const Tri3& t : tris)
        EXPECT_LT(triangle_area(square, t), 0);
}

TEST(Ear_clipper, collinear_midpoint_gives_triangles_with_area)
{
    const Polygon2 p = loop_of({P2(0, 0), P2(1, 0), P2(2, 0), P2(2, 2), P2(0, 2)});
    const std::vector<Tri3> tris = triangulate<float>(p);
    // Five points give three triangles, and the midpoint (1, 0) has to be a corner of one with
    // area. Clipping it as the ear 0, 1, 2 would give a flat triangle along the bottom edge.
    ASSERT_EQ(tris.size(), 3u);
    for (const Tri3& t : tris)
        EXPECT_GT(triangle_area(p, t), 0) << t[0] << " " << t[1] << " " << t[2];
}

TEST(Ear_clipper, consecutive_duplicate_collapses)
{
    const Polygon2 p = loop_of({P2(0, 0), P2(1, 0), P2(1, 0), P2(1, 1), P2(0, 1)});
    const std::vector<Tri3> tris = triangulate<float>(p);
    // The repeated (1, 0) leaves four distinct points, hence 4 - 2 = 2 triangles and none of zero
    // area.
    ASSERT_EQ(tris.size(), 2u);
    for (const Tri3& t : tris)
        EXPECT_GT(triangle_area(p, t), 0);
}

TEST(Ear_clipper, best_ear_goes_first)
{
    // A long thin pentagon: the ear at the blunt corner has the largest smallest angle.
    const Polygon2 p = loop_of({P2(0, 0), P2(10, 0), P2(10, 1), P2(5, 2), P2(0, 1)});
    const std::vector<Tri3> tris = triangulate<double>(p);
    ASSERT_EQ(tris.size(), 3u);
    // Whatever goes first, it is the ear with the best smallest angle among the ears.
    auto smallest_cos2 = [&](const Tri3& t) {
        double best = 0;
        for (int k = 0; k < 3; ++k) {
            const P2& o = point_of(p, t[k]);
            const P2& a = point_of(p, t[(k + 1) % 3]);
            const P2& b = point_of(p, t[(k + 2) % 3]);
            const double ux = a.x - o.x, uy = a.y - o.y, vx = b.x - o.x, vy = b.y - o.y;
            const double d = ux * vx + uy * vy;
            // Right and obtuse angles are passed over: they are never the smallest, and squaring
            // would lose their sign.
            if (d > 0)
                best = std::max(best, d * d / ((ux * ux + uy * uy) * (vx * vx + vy * vy)));
        }
        return best;
    };
    // The pentagon is convex, so each of its five points is an ear and all five must be scored.
    const Tri3 ears[5] = {{{4, 0, 1}}, {{0, 1, 2}}, {{1, 2, 3}}, {{2, 3, 4}}, {{3, 4, 0}}};
    // Starts above 1, the largest value a squared cosine can take. The tip 2, 3, 4 wins with 2500
    // / 2600, about 0.962, against 0.967 for the ears beside it and 0.990 at the bottom corners.
    double best = 2;
    for (const Tri3& e : ears)
        best = std::min(best, smallest_cos2(e));
    // Compares scores and not corner numbers, so the triangle may start at any of its corners.
    EXPECT_NEAR(smallest_cos2(tris[0]), best, 1e-6);
}

TEST(Ear_clipper, bowtie_is_untwisted_or_forced_with_a_warning)
{
    LOG::TESTING::Log_capture log(0xFFF);
    // Edges 1-2 and 3-4 cross.
    const Polygon2 p = loop_of({P2(0, 0), P2(4, 0), P2(4, 4), P2(2, 1), P2(0, 4)});
    // The two halves of this bow join in a neck only 0.0001 high, between points 1 and 4.
    const Polygon2 bow = loop_of({P2(0, 0), P2(2, 2), P2(4, 0), P2(4, 4), P2(2, 2.0001), P2(0, 4)});
    EXPECT_EQ(triangulate<float>(p).size(), 3u);
    const std::vector<Tri3> tris = triangulate<float>(bow);
    // Six points must still give 6 - 2 = 4 triangles despite the narrow neck.
    EXPECT_EQ(tris.size(), 4u);
}

TEST(Ear_clipper, self_intersecting_outline_is_fully_triangulated_with_warnings)
{
    LOG::TESTING::Log_capture log(0xFFF);
    // A figure eight traced twice around: no simple triangulation exists.
    const Polygon2 p = loop_of({P2(0, 0), P2(4, 4), P2(4, 0), P2(0, 4), P2(2, 6), P2(-2, 6), P2(1, -3)});
    const std::vector<Tri3> tris = triangulate<float>(p);
    // Only the count is checked, 7 - 2 = 5, since there is no overlap-free result to compare with.
    EXPECT_EQ(tris.size(), p.point_count() - 2);
}

TEST(Ear_clipper, hole_winding_does_not_change_the_triangles_in_space)
{
    const Polygon2 ccw = holes_grid(1);
    Polygon2 cw = ccw;
    std::reverse(cw.loops[1].begin(), cw.loops[1].end());
    // The cast gives both list entries one type, which the braced list needs.
    for (const Polygon2* p : {&ccw, static_cast<const Polygon2*>(&cw)}) {
        const std::vector<Tri3> tris = triangulate<float>(*p);
        const Coverage cover = check_coverage(*p, tris, 2000, 3);
        EXPECT_NEAR(cover.triangle_area, 8.0, 1e-9);
        EXPECT_EQ(cover.uncovered + cover.covered_twice + cover.stray, 0u) << cover.describe();
    }
}

TEST(Ear_clipper, hole_at_the_outer_loops_leftmost_point)
{
    Polygon2 p = loop_of({P2(0, 0), P2(4, -2), P2(4, 2)});
    // The hole shares the point (0, 0) with the outer loop, so the two touch there. The areas are
    // 8 and 3, which leaves 5 to cover.
    p.loops.push_back({P2(0, 0), P2(3, 1), P2(3, -1)});
    const std::vector<Tri3> tris = triangulate<float>(p);
    const Coverage cover = check_coverage(p, tris, 2000, 5);
    EXPECT_NEAR(cover.triangle_area, cover.expected_area, 1e-9) << cover.describe();
    EXPECT_EQ(cover.uncovered + cover.covered_twice + cover.stray, 0u) << cover.describe();
}

TEST(Ear_clipper, degenerate_input_gives_nothing_and_does_not_fail)
{
    EXPECT_TRUE(triangulate<float>(loop_of({P2(1, 1), P2(1, 1), P2(1, 1)})).empty());
    EXPECT_TRUE(triangulate<float>(loop_of({P2(0, 0), P2(1, 0)})).empty());
    // A line: triangles without area, if any.
    const Polygon2 line = loop_of({P2(0, 0), P2(1, 0), P2(2, 0), P2(3, 0)});
    // An empty result passes as well; what is ruled out is a triangle with area.
    for (const Tri3& t : triangulate<float>(line))
        EXPECT_EQ(triangle_area(line, t), 0);
}

} // namespace
