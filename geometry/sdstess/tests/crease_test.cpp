// Per-level sharpness of smooth creases and the crease records the set-up builds.
#include "geometry/sdstess/sdstess_crease.h"
#include "geometry/sdstess/sdstess_surface.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace QV {
namespace SDSTESS {
namespace {

// One expected state of a crease at one level of its tree: the inputs, the sharpness of that
// level's nodes from end 0 to end 1, and the values at the level's two ends. A negative level_end0
// skips the check of both end values.
struct Level_case {
    double sharpness, end0, end1;
    unsigned level;
    std::vector<double> nodes;
    double level_end0, level_end1;
};

// Each half takes three parts of its parent and one part of the neighbour on its own side, then
// squares the result. For 0.8 with ends 1 and 0, the halves are ((3 * 0.8 + 1) / 4)^2 = 0.7225 and
// (3 * 0.8 / 4)^2 = 0.36. An end value weighs the other way round: ((0.8 + 3 * 1) / 4)^2 = 0.9025.
// At level 2 an inner node's neighbour is the other parent, so with both parents at 0.140625 it is
// simply that value squared.
TEST(Crease, levels_decay_from_parent_and_neighbour)
{
    const Level_case cases[] = {
        {0.5, 0, 0, 1, {0.140625, 0.140625}, 0.015625, 0.015625},
        {0.5, 0, 0, 2, {0.011962890625, 0.019775390625, 0.019775390625, 0.011962890625}, -1, -1},
        {0.5, 0.5, 0.5, 1, {0.25, 0.25}, 0.25, 0.25},
        {0.5, 0.5, 0.5, 2, {0.0625, 0.0625, 0.0625, 0.0625}, 0.0625, 0.0625},
        {0.8, 1, 0, 1, {0.7225, 0.36}, 0.9025, 0.04},
    };
    for (const Level_case& c : cases) {
        const Crease crease(c.end0, c.end1, c.sharpness, 2);
        // The tree is stored level by level from the root at 0, so level l begins at 2^l - 1 and
        // holds 2^l nodes: level 2 is nodes 3 to 6.
        const uint32_t first = (1u << c.level) - 1;
        for (size_t i = 0; i < c.nodes.size(); ++i)
            EXPECT_DOUBLE_EQ(crease.sharpness(first + uint32_t(i)), c.nodes[i])
                << "sharpness " << c.sharpness << " level " << c.level << " node " << i;
        if (c.level_end0 >= 0) {
            EXPECT_DOUBLE_EQ(crease.end_sharpness(c.level, 0), c.level_end0);
            EXPECT_DOUBLE_EQ(crease.end_sharpness(c.level, 1), c.level_end1);
        }
    }
}

// Full sharpness is exempt from the averaging: with both ends at 0, the ordinary rule would
// already give (3 / 4)^2 = 0.5625 at level 1.
TEST(Crease, fully_sharp_edge_stays_sharp_at_every_level)
{
    const Crease crease(0, 0, 1, 2);
    for (uint32_t n = 0; n < crease.node_count(); ++n)
        ASSERT_EQ(crease.sharpness(n), 1.0) << n;
    // Starts at 1 because level 0 holds the end values passed in, which are 0 here.
    for (uint32_t l = 1; l <= crease.depth(); ++l) {
        EXPECT_EQ(crease.end_sharpness(l, 0), 1.0);
        EXPECT_EQ(crease.end_sharpness(l, 1), 1.0);
    }
}

TEST(Crease, depth_has_a_floor_and_only_grows)
{
    Crease crease(0.2, 0.4, 0.6, 2);
    // A depth of 2 was asked for, but 6 is the least a crease gets. A tree of depth d has 2^(d +
    // 1) - 1 nodes, hence 127 here and 1023 at depth 9.
    EXPECT_EQ(crease.depth(), 6u);
    EXPECT_EQ(crease.node_count(), 127u);
    std::vector<double> before;
    for (uint32_t n = 0; n < crease.node_count(); ++n)
        before.push_back(crease.sharpness(n));
    // Asking for less than the present depth changes nothing.
    crease.set_depth(4);
    EXPECT_EQ(crease.depth(), 6u);
    crease.set_depth(9);
    EXPECT_EQ(crease.depth(), 9u);
    EXPECT_EQ(crease.node_count(), 1023u);
    // Growing must leave existing nodes at the same numbers with bit-identical values, hence the
    // exact comparison.
    for (uint32_t n = 0; n < before.size(); ++n)
        EXPECT_EQ(crease.sharpness(n), before[n]) << n;
    // The deeper levels are those of a crease built that deep at once.
    const Crease deep(0.2, 0.4, 0.6, 9);
    for (uint32_t n = 0; n < deep.node_count(); ++n)
        ASSERT_EQ(crease.sharpness(n), deep.sharpness(n)) << n;
    // Node numbers beyond the tree read as no crease instead of beyond the array.
    EXPECT_EQ(crease.sharpness(5000), 0.0);
    // An excessive request is clamped to the limit rather than refused.
    crease.set_depth(1000);
    EXPECT_EQ(crease.depth(), Crease::MAX_DEPTH);
}

// The halves of node n are 2n + 1 and 2n + 2 in the crease's own direction. An edge that runs
// against the crease swaps them, so its starting half of node 2 is 6, not 5. The crease number and
// the reversed flag pass on to both halves.
TEST(Crease_id, halves_keep_the_crease_and_follow_the_node_order)
{
    const Crease_id forward{7, 1, false};
    EXPECT_EQ(forward.half_at_start().node, 3u);
    EXPECT_EQ(forward.half_at_end().node, 4u);
    const Crease_id reversed{7, 2, true};
    EXPECT_EQ(reversed.half_at_start().node, 6u);
    EXPECT_EQ(reversed.half_at_end().node, 5u);
    EXPECT_EQ(reversed.half_at_start().crease, 7u);
    EXPECT_TRUE(reversed.half_at_end().reversed);
}

// A square grid of n x n cells, each cut into two triangles along the same diagonal, with a
// sharpness for chosen edges.
struct Grid {
    unsigned n;
    Control_mesh mesh;
    explicit Grid(unsigned cells) : n(cells)
    {
        for (unsigned j = 0; j <= n; ++j)
            for (unsigned i = 0; i <= n; ++i) {
                mesh.vertices.push_back(float(i));
                mesh.vertices.push_back(float(j));
                mesh.vertices.push_back(0.0f);
            }
        for (unsigned j = 0; j < n; ++j)
            for (unsigned i = 0; i < n; ++i) {
                // Corners run counter-clockwise from the lower left, and both triangles share the
                // diagonal a-c. With n = 4, cell (1, 1) has a = 6, b = 7, c = 12, d = 11.
                const uint32_t a = j * (n + 1) + i, b = a + 1, c = a + n + 2, d = a + n + 1;
                const uint32_t t[6] = {a, b, c, a, c, d};
                mesh.triangles.insert(mesh.triangles.end(), t, t + 6);
            }
        // Sharpness is held per triangle corner: slot 3 * t + e belongs to the edge from corner e
        // to the next one.
        mesh.edge_sharpness.assign(mesh.triangles.size(), 0.0f);
    }
    uint32_t vertex(unsigned i, unsigned j) const { return j * (n + 1) + i; }
    // Gives the edge between two vertices a sharpness on both faces that hold it.
    void set(uint32_t a, uint32_t b, float s)
    {
        for (size_t t = 0; t < mesh.triangles.size() / 3; ++t)
            for (unsigned e = 0; e < 3; ++e) {
                // Neighbouring triangles walk a shared edge in opposite directions, so both orders
                // must match. A pair of vertices that no triangle joins changes nothing.
                const uint32_t p = mesh.triangles[3 * t + e], q = mesh.triangles[3 * t + (e + 1) % 3];
                if ((p == a && q == b) || (p == b && q == a))
                    mesh.edge_sharpness[3 * t + e] = s;
            }
    }
};

// Finds the crease only where a face walks the edge from a to b, so for a boundary edge, which has
// one face, the caller may have to try the other order too. Returns null if neither a face nor a
// valid crease id is found; the result points into the surface's creases and must not outlive it.
const Crease* crease_on(const Subdiv_surface& surface, uint32_t a, uint32_t b)
{
    const Level& base = surface.base();
    for (uint32_t i = 0; i < base.faces.size(); ++i)
        for (unsigned e = 0; e < 3; ++e) {
            const Face& f = base.faces[i];
            if (f.v[e] == a && f.v[(e + 1) % 3] == b && base.crease_id(i, e).valid())
                return &surface.creases()[base.crease_id(i, e).crease];
        }
    return nullptr;
}

// Start-end value of the crease registered on edge a-b, seen from a.
double end_at(const Subdiv_surface& surface, uint32_t a, uint32_t b)
{
    const Level& base = surface.base();
    for (uint32_t i = 0; i < base.faces.size(); ++i)
        for (unsigned e = 0; e < 3; ++e) {
            const Face& f = base.faces[i];
            const Crease_id id = base.crease_id(i, e);
            const bool forward = f.v[e] == a && f.v[(e + 1) % 3] == b;
            const bool backward = f.v[e] == b && f.v[(e + 1) % 3] == a;
            // Reversed ids are skipped, so end 0 of the crease is at f.v[e]. That vertex is a when
            // the face walks a to b; otherwise a is at end 1.
            if ((forward || backward) && id.valid() && !id.reversed)
                return surface.creases()[id.crease].end_sharpness(0, forward ? 0 : 1);
        }
    // No expected value is negative, so a missing crease fails the comparison.
    return -1;
}

// A crease's end value depends on the creases meeting at that vertex: 0 if it stops there, the
// other's sharpness if exactly one continues it, and its own sharpness if there are several
// others. In "three meeting" the 0.3 crease therefore reads 0.3 at v21, not 0.7 or 0.4.
TEST(Smooth_crease, continuation_values_at_the_crease_ends)
{
    LOG::TESTING::Log_capture quiet;
    struct Case {
        const char* name;
        std::vector<std::pair<std::pair<unsigned, unsigned>, float>> edges; // grid cells of vertex pairs
        unsigned from, to;            // the crease looked at, as grid vertex numbers below
        double at_from, at_to, own;
    };
    // Serves only to number the vertices; the numbering depends on the cell count alone, so it
    // must be built with the same 4 as the grids below.
    Grid probe(4);
    const uint32_t v11 = probe.vertex(1, 1), v21 = probe.vertex(2, 1), v31 = probe.vertex(3, 1),
                   v22 = probe.vertex(2, 2), v20 = probe.vertex(2, 0);
    const Case cases[] = {
        {"lone", {{{v11, v21}, 0.5f}}, v11, v21, 0.0, 0.0, 0.5},
        {"two meeting", {{{v11, v21}, 0.3f}, {{v21, v31}, 0.7f}}, v11, v21, 0.0, 0.7, 0.3},
        {"two meeting, other", {{{v11, v21}, 0.3f}, {{v21, v31}, 0.7f}}, v21, v31, 0.3, 0.0, 0.7},
        {"three meeting", {{{v11, v21}, 0.3f}, {{v21, v31}, 0.7f}, {{v21, v22}, 0.4f}}, v11, v21, 0.0, 0.3, 0.3},
        {"sharp continues", {{{v11, v21}, 0.5f}, {{v21, v31}, 1.0f}}, v11, v21, 0.0, 1.0, 0.5},
        // The end vertex lies on the boundary: the search turns both ways about it.
        {"boundary end", {{{v21, v20}, 0.5f}, {{v21, v31}, 0.6f}}, v21, v20, 0.6, 0.0, 0.5},
        {"boundary end, continued one way", {{{v21, v20}, 0.5f}, {{v20, probe.vertex(3, 1)}, 0.8f}}, v21, v20, 0.0, 0.8, 0.5},
        {"boundary end, continued the other way", {{{v31, v20}, 0.5f}, {{v20, v21}, 0.8f}}, v31, v20, 0.0, 0.8, 0.5},
        {"boundary, one side each", {{{v11, v21}, 0.5f}, {{v21, v31}, 0.6f}, {{v21, v20}, 0.9f}}, v21, v20, 0.9, 0.0, 0.9},
    };
    for (const Case& c : cases) {
        // A fresh grid per case, since set() would leave the previous case's sharpness in place.
        Grid grid(4);
        for (auto const& edge : c.edges)
            grid.set(edge.first.first, edge.first.second, edge.second);
        const Subdiv_surface surface(grid.mesh);
        const Crease* crease = crease_on(surface, c.from, c.to);
        if (!crease)
            crease = crease_on(surface, c.to, c.from);
        ASSERT_NE(crease, nullptr) << c.name;
        // The mesh stores sharpness as float, so the expected number is rounded the same way
        // first; 0.3 as a double would not match.
        EXPECT_DOUBLE_EQ(crease->sharpness(0), double(float(c.own))) << c.name;
        EXPECT_DOUBLE_EQ(end_at(surface, c.from, c.to), double(float(c.at_from))) << c.name;
        EXPECT_DOUBLE_EQ(end_at(surface, c.to, c.from), double(float(c.at_to))) << c.name;
    }
}

} // namespace
} // namespace SDSTESS
} // namespace QV
