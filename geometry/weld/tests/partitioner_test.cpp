// The partitioner's cells against the cases worked out by hand, random point sets (every cell
// within the tolerance, nothing lost) and points that are not numbers.
#include "geometry/weld/weld_partitioner.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <vector>

using QV::WELD::Nd_Partitioner;

namespace {

typedef std::array<float, 3> Point;

struct Point_swo {
    static float coordinate(const Point& p, unsigned int i) { return p[i]; }
};

typedef Nd_Partitioner<float, Point, Point_swo> Partitioner;

// The cells as lists of points, in cell order.
std::vector<std::vector<Point>> cells_of(Partitioner& partitioner, const std::vector<Point>& points)
{
    std::vector<std::vector<Point>> cells;
    for (auto cell = partitioner.begin(); cell != partitioner.closing(); ++cell) {
        // A cell knows only where it begins; it ends where the next one begins. For the last cell
        // the next one is closing(), which is therefore dereferenced here although the loop stops
        // at it.
        auto next = cell;
        ++next;
        cells.emplace_back(points.begin() + std::ptrdiff_t(cell->first), points.begin() + std::ptrdiff_t(next->first));
    }
    return cells;
}

// Takes the points by reference because partitioning reorders them in place; the cells are then
// consecutive ranges of the reordered list.
std::vector<std::vector<Point>> partition(std::vector<Point>& points, float tolerance, unsigned int threshold = 50)
{
    Partitioner partitioner(&points, 3, tolerance, threshold);
    partitioner.build_partition();
    std::vector<std::vector<Point>> cells = cells_of(partitioner, points);
    EXPECT_EQ(partitioner.get_cell_count(), cells.size());
    return cells;
}

Point x_at(float x)
{
    return Point{{x, 0, 0}};
}

TEST(Nd_partitioner, small_cases_worked_by_hand)
{
    struct Case {
        const char* what;
        std::vector<Point> points;
        std::vector<std::vector<float>> cells; // the x of each cell's points, sorted
    };
    // No points still give one cell, an empty one. The cells are compared in the partitioner's
    // order, but the points within a cell are sorted first, as their order is not part of the
    // expectation.
    const Case cases[] = {
        {"no points", {}, {{}}},
        {"one point", {x_at(3)}, {{3}}},
        {"two points within", {x_at(0), x_at(0.5f)}, {{0, 0.5f}}},
        {"two points apart", {x_at(0), x_at(1)}, {{0}, {1}}},
        // No gap above the tolerance, so only final cuts: at the later of the equal largest
        // gaps first, then again, until {0, 0.5} spans no more than it.
        {"a chain of equal gaps", {x_at(1.5f), x_at(0), x_at(1), x_at(0.5f)}, {{0, 0.5f}, {1}, {1.5f}}},
    };
    for (const Case& c : cases) {
        std::vector<Point> points = c.points;
        // At a tolerance of 0.75 the chain first spans 1.5, then 1 once {1.5} is cut off, then 0.5
        // once {1} is cut off as well, and there the cutting ends.
        const std::vector<std::vector<Point>> cells = partition(points, 0.75f);
        std::vector<std::vector<float>> got;
        for (const auto& cell : cells) {
            std::vector<float> xs;
            for (const Point& p : cell)
                xs.push_back(p[0]);
            std::sort(xs.begin(), xs.end());
            got.push_back(xs);
        }
        EXPECT_EQ(got, c.cells) << c.what;
    }
}

TEST(Nd_partitioner, a_far_point_is_split_off_and_equal_points_stay_together)
{
    std::vector<Point> points(60, Point{{1, 2, 3}});
    points.insert(points.begin() + 17, Point{{1, 50, 3}});
    QV::LOG::TESTING::Log_capture log(0xFFF);
    Partitioner partitioner(&points, 3, 1e-3f, 50);
    partitioner.build_partition();
    const std::vector<std::vector<Point>> cells = cells_of(partitioner, points);
    ASSERT_EQ(cells.size(), 2u);
    // Together with the next check this fixes the sizes at 1 and 60: the odd point, 48 away along
    // y, is alone, and none of the equal ones is separated from the rest.
    EXPECT_EQ(cells[0].size() + cells[1].size(), 61u);
    EXPECT_TRUE(cells[0].size() == 1 || cells[1].size() == 1);
    // Three passes at least, the last three with no cut.
    std::vector<std::string> cuts;
    // Searching backwards from position 0 can match only at the very start, so this picks the
    // lines that begin with the text.
    for (const auto& line : log.snapshot())
        if (line.text.rfind("number of cuts:", 0) == 0)
            cuts.push_back(line.text);
    ASSERT_GE(cuts.size(), 3u);
    for (size_t k = cuts.size() - 3; k < cuts.size(); ++k)
        EXPECT_EQ(cuts[k], "number of cuts: 0 ") << ::testing::PrintToString(cuts);
    EXPECT_TRUE(log.contains("starting final partitioning"));
}

TEST(Nd_partitioner, random_cells_stay_within_the_tolerance_and_lose_nothing)
{
    for (unsigned int seed : {1u, 2u, 3u, 4u}) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> coordinate(-4, 4);
        // Clumps of nearly equal points, so that there is something to keep together.
        std::vector<Point> points;
        // Clumps of 1 to 7 points. The jitter of 0.02 to either side keeps a clump within about
        // 0.04 on each axis, below the tolerance of 0.05, so clumps can stay whole while most of
        // the space between them has to be cut.
        for (int c = 0; c < 40; ++c) {
            const Point centre{{coordinate(random), coordinate(random), coordinate(random)}};
            std::uniform_real_distribution<float> jitter(-0.02f, 0.02f);
            for (int k = 0; k < 1 + c % 7; ++k)
                points.push_back(Point{{centre[0] + jitter(random), centre[1] + jitter(random), centre[2] + jitter(random)}});
        }
        // Taken before the call because the points are reordered in place. Comparing multisets
        // ignores the order but notices a point that was lost, doubled or changed.
        const std::multiset<Point> before(points.begin(), points.end());
        const float tolerance = 0.05f;
        const std::vector<std::vector<Point>> cells = partition(points, tolerance, 4);
        EXPECT_EQ(std::multiset<Point>(points.begin(), points.end()), before) << "seed " << seed;
        for (const auto& cell : cells) {
            EXPECT_FALSE(cell.empty()) << "seed " << seed;
            for (unsigned int i = 0; i < 3; ++i) {
                float low = cell[0][i], high = cell[0][i];
                for (const Point& p : cell) {
                    low = std::min(low, p[i]);
                    high = std::max(high, p[i]);
                }
                EXPECT_LE(high - low, tolerance) << "seed " << seed;
            }
        }
    }
}

TEST(Nd_partitioner, tolerance_zero_groups_exactly_the_equal_positions)
{
    // Signed zeros are one position; so are two infinities of one sign.
    const float inf = std::numeric_limits<float>::infinity();
    // Nine points at six positions: the first two differ only in the sign of zero, while
    // 2.0000002f is the float next to 2 and has to be kept apart. Equal infinities are a case of
    // their own, since their difference is NaN and not 0, so a span found by subtraction does not
    // show them as equal.
    std::vector<Point> points = {{{0, 1, 2}}, {{-0.0f, 1, 2}}, {{0, 1, 2.0000002f}}, {{inf, 1, 2}},
                                 {{inf, 1, 2}}, {{-inf, 1, 2}}, {{5, 5, 5}}, {{5, 5, 5}}, {{5, -5, 5}}};
    std::vector<Point> copy = points;
    const std::vector<std::vector<Point>> cells = partition(copy, 0.0f);
    std::map<Point, size_t> cell_of;
    for (size_t c = 0; c < cells.size(); ++c)
        for (const Point& p : cells[c]) {
            const Point key{{p[0] == 0 ? 0.0f : p[0], p[1], p[2]}};
            // If the position is already known, emplace keeps the old entry, so the check compares
            // this cell with the one where the position was first seen.
            auto found = cell_of.emplace(key, c);
            EXPECT_EQ(found.first->second, c) << "equal positions in two cells";
        }
    // The other direction: if two positions shared a cell, the map would hold more entries than
    // there are cells.
    EXPECT_EQ(cells.size(), cell_of.size()) << "each cell one position";
    EXPECT_EQ(cells.size(), 6u);
}

TEST(Nd_partitioner, a_point_that_is_not_a_number_stays_alone)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN appears on each of the three axes, and twice in the same place, since even two points
    // that look alike must not be joined. The other three points span 0.1 along x, well within the
    // tolerance of 1.
    std::vector<Point> points = {{{0, 0, 0}}, {{nan, 0, 0}}, {{0.1f, 0, 0}}, {{nan, 0, 0}}, {{0, nan, 0}},
                                 {{0.05f, 0, 0}}, {{0, 0, nan}}};
    const std::vector<std::vector<Point>> cells = partition(points, 1.0f);
    size_t alone = 0, together = 0;
    for (const auto& cell : cells) {
        bool has_nan = false;
        for (const Point& p : cell)
            has_nan = has_nan || std::isnan(p[0]) || std::isnan(p[1]) || std::isnan(p[2]);
        if (has_nan) {
            EXPECT_EQ(cell.size(), 1u);
            ++alone;
        } else {
            together += cell.size();
        }
    }
    EXPECT_EQ(alone, 4u);
    EXPECT_EQ(together, 3u);
    // Four cells for the NaN points leave one for the other three. The count of 3 above would also
    // come out if those were spread over several cells.
    EXPECT_EQ(cells.size(), 5u);
}

} // namespace
