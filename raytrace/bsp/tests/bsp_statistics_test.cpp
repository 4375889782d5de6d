// The builders' statistics: the running distribution and the exact lines they print.
#include "raytrace/bsp/bsp_statistics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace QV::BSP;

namespace {

// Compares whole lines, so spacing and plural endings count as well.
bool has_line(const std::vector<std::string>& lines, const std::string& line)
{
    for (const std::string& l : lines)
        if (l == line)
            return true;
    return false;
}

// Serves the checks for absent lines, where the label must not appear whatever figure would follow
// it. A line shorter than the prefix doesn't match.
bool has_prefix(const std::vector<std::string>& lines, const std::string& prefix)
{
    for (const std::string& l : lines)
        if (l.compare(0, prefix.size(), prefix) == 0)
            return true;
    return false;
}

} // namespace

TEST(Distrib, running_figures_match_the_stored_values)
{
    struct Case {
        std::vector<unsigned long> values;
        std::string line;
    };
    // The deviation divides by n - 1. For 2 and 4 the squares sum to 2, and sqrt(2 / 1) = 1.4; for
    // the last row they sum to 500, and sqrt(500 / 3) = 12.9. A single value gives 0 instead of
    // dividing by zero. With no values, the minimum still shows its start value, the largest
    // 64-bit number.
    const Case cases[] = {
        {{}, "  leaf size         : avg 0.0, min 18446744073709551615, max 0, dev 0.0"},
        {{7}, "  leaf size         : avg 7.0, min 7, max 7, dev 0.0"},
        {{2, 4}, "  leaf size         : avg 3.0, min 2, max 4, dev 1.4"},
        {{0, 10, 20, 30}, "  leaf size         : avg 15.0, min 0, max 30, dev 12.9"},
    };
    for (const Case& c : cases) {
        Distrib d;
        for (unsigned long v : c.values)
            d.insert(v);
        EXPECT_EQ(d.format("leaf size"), c.line);
        EXPECT_EQ(d.get_count(), c.values.size());
    }
    // The printed line rounds to one decimal, so the deviation is also checked as a number.
    Distrib d;
    d.insert(2);
    d.insert(4);
    EXPECT_FLOAT_EQ(d.get_dev(), 1.41421356f);
    // After a reset the minimum must be back at the largest value; at 0, no later insert could
    // lower it.
    d.reset();
    EXPECT_EQ(d.get_min(), ~0ull);
    EXPECT_EQ(d.get_count(), 0u);
}

TEST(Tree_statistics, lines_follow_the_figures)
{
    struct Case {
        double time;
        unsigned long memory;
        unsigned long entries; // in one leaf, 0 for no leaf
        // The entity count before any splitting. With 0 there is nothing to divide by, and the
        // duplication line is left out.
        unsigned long initial;
        std::vector<std::string> present;
        std::vector<std::string> absent_prefixes;
    };
    // Efficiency is memory divided by leaf entries: 1000 / 3000 prints as 0.3, and 10 / 1000 =
    // 0.01 as "< 0.1", while exactly 0.1 is printed as it is. Duplication is entries over the
    // initial count, 3000 / 1500 = 2.0. Units turn plural above 1, so 0 and 1 take "byte" and 1.5
    // takes "seconds".
    const Case cases[] = {
        {1.0, 0, 0, 0,
         {"  construction time : 1.0000 second", "  memory size       : 0 byte",
          "  leaf nodes        : 0", "  nodes             : 0", "  split nodes       : 0"},
         {"  memory efficiency", "  duplication rate"}},
        {1.5, 1, 0, 0, {"  construction time : 1.5000 seconds", "  memory size       : 1 byte"}, {}},
        {0.0, 2, 0, 0, {"  memory size       : 2 bytes"}, {}},
        {0.0, 1000, 3000, 1500,
         {"  memory efficiency : 0.3 byte / entity", "  duplication rate  : 2.0",
          "  leaf nodes        : 1 (0.0% empty)"},
         {}},
        {0.0, 10, 1000, 0, {"  memory efficiency : < 0.1 byte / entity"}, {"  duplication rate"}},
        {0.0, 5000, 1000, 0, {"  memory efficiency : 5.0 bytes / entity"}, {}},
        {0.0, 100, 1000, 0, {"  memory efficiency : 0.1 byte / entity"}, {}},
    };
    for (const Case& c : cases) {
        Tree_statistics s;
        s.set_build_time(c.time);
        s.set_memory_size(c.memory);
        s.set_initial_count(c.initial);
        // Inserting a leaf with 0 entries would still count as one empty leaf, so rows without
        // entries must skip the call to get "leaf nodes : 0".
        if (c.entries)
            s.insert_leaf_node(3, c.entries);
        const std::vector<std::string> lines = s.format();
        for (const std::string& l : c.present)
            EXPECT_TRUE(has_line(lines, l)) << l;
        for (const std::string& p : c.absent_prefixes)
            EXPECT_FALSE(has_prefix(lines, p)) << p;
    }
}

TEST(Tree_statistics, nodes_leaves_and_empty_share_are_counted)
{
    Tree_statistics s;
    s.insert_split_node();
    s.insert_split_node();
    // Each call passes the depth, then the entry count. Two splits and three leaves make 5 nodes,
    // and one leaf of three is empty, hence 33.3%. Depths 1, 2, 2 average 1.67, with a deviation
    // of sqrt(0.667 / 2) = 0.58, printed as 0.6.
    s.insert_leaf_node(1, 0);
    s.insert_leaf_node(2, 4);
    s.insert_leaf_node(2, 6);
    EXPECT_EQ(s.get_node_count(), 5u);
    EXPECT_EQ(s.get_total_leaf_entries(), 10u);
    const std::vector<std::string> lines = s.format();
    EXPECT_TRUE(has_line(lines, "  nodes             : 5"));
    EXPECT_TRUE(has_line(lines, "  split nodes       : 2"));
    EXPECT_TRUE(has_line(lines, "  leaf nodes        : 3 (33.3% empty)"));
    EXPECT_TRUE(has_line(lines, "  leaf depth        : avg 1.7, min 1, max 2, dev 0.6"));
    // The build time survives a reset; the counts do not.
    s.set_build_time(2.0);
    s.reset();
    EXPECT_EQ(s.get_build_time(), 2.0);
    EXPECT_EQ(s.get_node_count(), 0u);
    EXPECT_EQ(s.get_leaf_sizes().get_max(), 0u);
}

TEST(Split_statistics, every_limit_prints_its_reason)
{
    struct Case {
        Split_statistics::Split_limit limit;
        const char* line;
    };
    // The table pairs each limit with its text, and the loop reads front(), so the reason must
    // stay the first line of the output.
    const Case cases[] = {
        {Split_statistics::UNKNOWN_REASON, "  split limit       : unknown reason"},
        {Split_statistics::MEMORY_BUDGET, "  split limit       : memory budget"},
        {Split_statistics::NODE_QUEUE_EMPTY, "  split limit       : node queue empty"},
        {Split_statistics::OTHER_REASON, "  split limit       : other reason"},
    };
    for (const Case& c : cases) {
        Split_statistics s;
        s.set_split_limit(c.limit);
        EXPECT_EQ(s.format().front(), c.line);
    }
    // No limit is set here, so the reason is the unknown one. The three event lines appear even at
    // a count of 0.
    Split_statistics s;
    s.reached_max_depth();
    s.reached_min_size();
    s.reached_min_size();
    EXPECT_EQ(s.format(), (std::vector<std::string>{"  split limit       : unknown reason",
                                                     "  max depth events  : 1",
                                                     "  min size events   : 2",
                                                     "  min extent events : 0"}));
}

TEST(Trav_statistics, only_leaves_with_triangles_count)
{
    Trav_statistics t;
    // Counts gather per traversal and enter the distributions at validate_traversal(). The first
    // ray adds 1 leaf, since the visit with 0 triangles is ignored, and 2 triangles. The second
    // adds 0 and 0, which still counts as a sample, so the averages are 0.5 and 1.0 and the
    // deviations sqrt(0.5) = 0.7 and sqrt(2) = 1.4.
    t.start_traversal();
    t.visit_tri_leaf(0);
    t.visit_tri_leaf(3);
    t.intersect_triangle();
    t.intersect_triangle();
    t.validate_traversal();
    t.start_traversal();
    t.validate_traversal();
    EXPECT_EQ(t.format(),
              (std::vector<std::string>{"  visited leaves    : avg 0.5, min 0, max 1, dev 0.7",
                                        "  intersected tris  : avg 1.0, min 0, max 2, dev 1.4"}));
}
