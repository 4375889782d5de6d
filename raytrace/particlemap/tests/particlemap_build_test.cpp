// Building particle maps: clusters, levels and representatives on both hierarchy routes,
// refusal of points that are not finite, copies and value updates.
#include "raytrace/particlemap/particlemap_build.h"
#include "raytrace/particlemap/particlemap_knn.h"
#include "raytrace/particlemap/testing/particle_fixtures.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace QV::PMAP;
using QV::PMAP::TESTING::make_point;
using QV::PMAP::TESTING::Test_functor;
using Data = Particle_map_data<Test_functor>;

namespace {

// The functor is passed by reference because the build may reorder its particles. Later checks
// must use this same functor in its state after the build, as the map's positions refer to that
// order.
Data build(Test_functor& f, std::int32_t use_bih, std::uint32_t child_limit,
           std::uint32_t leaf_size, std::uint32_t vector_mode = 0, std::uint32_t value_mode = 0)
{
    Data d;
    Data::Options o;
    o.use_bih = use_bih;
    o.child_limit = child_limit;
    o.leaf_size = leaf_size;
    o.vector_rep_mode = vector_mode;
    o.value_rep_mode = value_mode;
    Particle_map_edit<Test_functor>{&d, &f}.init(o);
    return d;
}

std::vector<float> value_of(const Test_functor& f, std::uint32_t p)
{
    std::vector<float> v(f.value_dimension);
    f.get_value(p, v.data());
    return v;
}

// The representative values lie in one flat array with value_dimension floats per node. With
// dimension 3, node 2 has elements 6 to 8.
std::vector<float> rep_value(const Data& d, std::uint32_t j)
{
    // The signed wide type also makes the products below wide, so a large node index cannot
    // overflow 32 bits.
    const auto vd = static_cast<std::ptrdiff_t>(d.value_dimension);
    return std::vector<float>(d.rep_values.begin() + j * vd, d.rep_values.begin() + (j + 1) * vd);
}

// Counts, boxes, parents, levels and representatives of every node, as the build defines
// them from the particles below each node.
void check_clusters(const Data& d, const Test_functor& f)
{
    const auto& bvh = d.bvh;
    ASSERT_EQ(d.clusters.size(), bvh.node_count);
    ASSERT_EQ(d.levels.size(), bvh.node_count);
    std::vector<int> seen(f.points.size(), 0);
    std::uint8_t highest = 0;
    for (std::uint32_t j = 0; j < bvh.node_count; ++j) {
        const auto& n = bvh.nodes[j];
        const auto& cl = d.clusters[j];
        highest = std::max(highest, d.levels[j]);
        if (n.is_leaf()) {
            EXPECT_EQ(d.levels[j], 0);
            EXPECT_EQ(cl.count, n.count);
            for (std::uint32_t i = 0; i < n.count; ++i) {
                // Leaves hold positions in the map's order; particle() turns a position into the
                // functor's particle number, whether or not the map kept its item array.
                const std::uint32_t q = d.particle(n.first_item + i);
                ++seen[q];
                for (std::size_t a = 0; a < 6; ++a) {
                    // Two boxes are checked: the cluster's must enclose the points grown by their
                    // radii, the hierarchy's the bare points.
                    ASSERT_LE(cl.bbox.min[a], f.points[q][a] - f.get_radii(q)[a]);
                    ASSERT_GE(cl.bbox.max[a], f.points[q][a] + f.get_radii(q)[a]);
                    ASSERT_LE(n.bbox.min[a], f.points[q][a]);
                    ASSERT_GE(n.bbox.max[a], f.points[q][a]);
                }
                // Not less in lexicographic order means that the cluster's radii are at least
                // those of the particle, with the first differing component deciding.
                EXPECT_FALSE(lex_less<6>(cl.radii, f.get_radii(q)));
            }
            continue;
        }
        std::uint32_t count = 0;
        std::uint8_t level = 0;
        for (std::uint32_t c = 0; c < n.count; ++c) {
            const std::uint32_t ch = j + n.skip + c;
            // Children are stored next to each other from j + skip on, and their parent entry must
            // lead back to j.
            EXPECT_EQ(d.clusters[ch].parent, j);
            count += d.clusters[ch].count;
            level = std::max(level, d.levels[ch]);
            EXPECT_FALSE(lex_less<6>(cl.radii, d.clusters[ch].radii));
        }
        EXPECT_EQ(cl.count, count);
        // A node lies one level above its highest child. The sum is an int, so a child at 255
        // gives 256 and is cut to 255 instead of wrapping to 0 in the 8-bit level.
        EXPECT_EQ(d.levels[j], std::min(level + 1, 255));
    }
    for (int s : seen)
        ASSERT_EQ(s, 1);
    EXPECT_EQ(d.max_level, highest);
    if (bvh.node_count) {
        // The root's parent is node_count, one past the last node, which marks the end of the way
        // up. An empty map has no cluster 0 to look at.
        EXPECT_EQ(d.clusters[0].parent, bvh.node_count);
    }
}

struct Route {
    const char* name;
    std::int32_t use_bih;
    std::uint32_t child_limit;
    std::uint32_t leaf_size;
};
const Route routes[] = {{"direct, photon options", 0, 2, 4},
                        {"direct, four children", 0, 4, 8},
                        {"interval, irradiance options", 1, 8, 8},
                        {"interval, binary", 1, 2, 16},
                        {"interval, 64 children", 1, 64, 3}};

TEST(ParticleMapBuild, ClustersDescribeTheirParticles)
{
    for (const Route& r : routes) {
        SCOPED_TRACE(r.name);
        // The particles are made anew for each route, since the build before may have reordered
        // them.
        auto f = QV::PMAP::TESTING::mesh_particles(2000, 31);
        const Data d = build(f, r.use_bih, r.child_limit, r.leaf_size);
        EXPECT_FALSE(d.has_items()) << "a reordering functor lets the map drop its items";
        check_clusters(d, f);
        // Mode 0 is the mean of the children's representatives, not of the particles.
        for (std::uint32_t j = 0; j < d.bvh.node_count; ++j) {
            // In a leaf the children are its particles, in an inner node its child nodes, and the
            // iterator serves both. Children weigh the same whatever their size: values 0 over one
            // particle and 4 over three average to 2, not 3.
            const auto& n = d.bvh.nodes[j];
            const Cluster_iterator<Test_functor> it{j, &d, &f};
            std::vector<double> mean(3, 0.0);
            for (std::uint32_t c = 0; c < n.count; ++c) {
                std::vector<float> v(3);
                it.get_child_rep_value(c, v.data());
                for (int k = 0; k < 3; ++k)
                    mean[k] += v[k] / n.count;
            }
            const auto rep = rep_value(d, j);
            for (int k = 0; k < 3; ++k)
                ASSERT_NEAR(rep[k], mean[k], 1e-5);
        }

        // A functor that keeps its order leaves the map its item array, read by the search.
        auto g = QV::PMAP::TESTING::mesh_particles(2000, 31);
        // The seed is the same as for f, so both builds start from equal particles and differ in
        // this flag alone.
        g.can_reorder = false;
        const Data e = build(g, r.use_bih, r.child_limit, r.leaf_size);
        EXPECT_TRUE(e.has_items());
        check_clusters(e, g);
    }
}

// The chosen representative is a particle below the node, and it gives the node its value
// and its vector.
TEST(ParticleMapBuild, ChosenRepresentativesBelongToTheirNodes)
{
    for (std::uint32_t mode : {1u, 2u}) {
        for (const Route& r : routes) {
            SCOPED_TRACE(r.name);
            auto f = QV::PMAP::TESTING::random_particles(1500, 41);
            const Data d = build(f, r.use_bih, r.child_limit, r.leaf_size, mode, mode);
            // Here a range is a first position and an end position that is no longer part of it,
            // so the checks below use first <= rep < second.
            std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges(d.bvh.node_count);
            compute_index_ranges(Cluster_iterator<Test_functor>{0, &d, &f}, ranges);
            for (std::uint32_t j = 0; j < d.bvh.node_count; ++j) {
                const auto& cl = d.clusters[j];
                // Representatives are stored as positions in the map's order, which is why they
                // can be compared with the ranges and must go through particle() before the
                // functor is asked.
                ASSERT_GE(cl.value_rep, ranges[j].first);
                ASSERT_LT(cl.value_rep, ranges[j].second);
                ASSERT_GE(cl.vector_rep, ranges[j].first);
                ASSERT_LT(cl.vector_rep, ranges[j].second);
                // Exact equality is right here: a chosen particle's value is taken over as it is,
                // without averaging.
                EXPECT_EQ(rep_value(d, j), value_of(f, d.particle(cl.value_rep)));
                EXPECT_TRUE(cl.rep_vector == f.points[d.particle(cl.vector_rep)]);
            }
        }
    }
}

TEST(ParticleMapBuild, SumModeAndUpdatedValues)
{
    auto f = QV::PMAP::TESTING::random_particles(1000, 51);
    Data d = build(f, 0, 2, 4, 1, 3);
    // The total runs over the components of all particles, so it is compared with the sum of the
    // root's three components. The order of the particles does not matter, while rounding calls
    // for the tolerance.
    double total = 0.0;
    for (float v : f.values)
        total += v;
    const auto root = rep_value(d, 0);
    EXPECT_NEAR(root[0] + root[1] + root[2], total, 1e-2);

    for (float& v : f.values)
        v = 2.0f;
    // The map holds its own sums, which stay as they were until this call recomputes them from the
    // functor. With 1000 particles of value 2 each component of the root becomes 2000.
    Particle_map_edit<Test_functor>{&d, &f}.update_values();
    const auto after = rep_value(d, 0);
    for (float v : after)
        EXPECT_FLOAT_EQ(v, 2000.0f);
}

TEST(ParticleMapBuild, SmallMaps)
{
    Test_functor none;
    // Unlike the interval hierarchy, a map of no particles has no node at all, so code that reads
    // the root must check node_count first.
    const Data empty = build(none, 0, 2, 4);
    EXPECT_EQ(empty.bvh.node_count, 0u);
    EXPECT_TRUE(empty.clusters.empty());
    EXPECT_EQ(empty.max_level, 0);

    // One to four particles: one leaf; five: two leaves under one root.
    for (std::size_t n = 1; n <= 5; ++n) {
        auto f = QV::PMAP::TESTING::random_particles(n, 61);
        const Data d = build(f, 0, 2, 4);
        SCOPED_TRACE(n);
        if (n <= 4) {
            ASSERT_EQ(d.bvh.node_count, 1u);
            EXPECT_EQ(d.clusters[0].parent, 1u);
            EXPECT_EQ(d.clusters[0].count, n);
            // The default mode averages values, yet the cluster must still name a valid position
            // as its representative.
            EXPECT_LT(d.clusters[0].value_rep, n);
        } else {
            ASSERT_EQ(d.bvh.node_count, 3u);
            EXPECT_EQ(d.max_level, 1);
        }
    }

    // Radii are the lexicographic greatest, not the component-wise one.
    Test_functor two;
    two.points = {make_point(0, 0, 0, 0, 0, 1), make_point(1, 0, 0, 0, 0, 1)};
    // The first component decides, 2 against 1, so the second particle's radii win as a whole and
    // the result is (2, 0), not (2, 5).
    two.radii = {make_point(1, 5, 0, 0, 0, 0), make_point(2, 0, 0, 0, 0, 0)};
    const Data d = build(two, 0, 2, 4);
    EXPECT_EQ(d.clusters[0].radii[0], 2.0f);
    EXPECT_EQ(d.clusters[0].radii[1], 0.0f);
}

TEST(ParticleMapBuild, BuildsAreReproducibleAndCopiesEqual)
{
    // Two functors from one seed are needed because a build may reorder the one it is given.
    auto f1 = QV::PMAP::TESTING::random_particles(800, 71);
    auto f2 = QV::PMAP::TESTING::random_particles(800, 71);
    const Data a = build(f1, 1, 8, 8, 2, 2);
    const Data b = build(f2, 1, 8, 8, 2, 2);
    ASSERT_EQ(a.clusters.size(), b.clusters.size());
    for (std::size_t j = 0; j < a.clusters.size(); ++j) {
        EXPECT_EQ(a.clusters[j].value_rep, b.clusters[j].value_rep);
        EXPECT_EQ(a.clusters[j].vector_rep, b.clusters[j].vector_rep);
    }
    Data c(a);
    Data e;
    e = a;
    const Data& same = e;
    e = same; // assigning a map to itself leaves it as it was
    for (const Data* x : {&c, &e}) {
        ASSERT_EQ(x->bvh.node_count, a.bvh.node_count);
        EXPECT_EQ(x->has_items(), a.has_items());
        EXPECT_EQ(x->rep_values, a.rep_values);
        EXPECT_EQ(x->levels, a.levels);
        EXPECT_EQ(x->max_level, a.max_level);
        EXPECT_EQ(x->bih.nodes.size(), a.bih.nodes.size());
        for (std::uint32_t j = 0; j < a.bvh.node_count; ++j)
            EXPECT_EQ(x->bvh.nodes[j].skip, a.bvh.nodes[j].skip);
        // A copy must have its own node array; with a shared one, a change to one map would show
        // in the other.
        EXPECT_NE(x->bvh.nodes.get(), a.bvh.nodes.get());
    }
}

// A point that is not finite would defeat every partition; such a map is refused, empty.
TEST(ParticleMapBuild, NonFinitePointsAreRefused)
{
    // NaN fails every ordered comparison while the infinities compare like numbers, so a check by
    // a single comparison could catch one kind and miss another.
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (int route = 0; route < 2; ++route)
        for (float v : bad)
            for (std::size_t axis : {0u, 4u}) {
                // A fresh capture for each combination keeps a message from an earlier one from
                // satisfying the check.
                QV::LOG::TESTING::Log_capture log(0xFFF);
                auto f = QV::PMAP::TESTING::random_particles(300, 81);
                // The message must give the particle's number in the input, so the refusal has to
                // come before any reordering.
                f.points[123][axis] = v;
                const Data d = build(f, route, 8, 8);
                EXPECT_EQ(d.bvh.node_count, 0u);
                EXPECT_TRUE(d.clusters.empty());
                EXPECT_TRUE(log.contains("particle 123 has a position that is not finite"));
                // The empty map answers searches with nothing.
                kNN<Test_functor> s(Particle_map_access<Test_functor>{&d, &f});
                const float q[3] = {0.5f, 0.5f, 0.5f}, n[3] = {0, 0, 1};
                const Kernel_record<Test_functor> k(&f, q, n);
                EXPECT_EQ(s.eval(Normal_distance<Test_functor>{&k}, 5, 0.0f, 1.0f, 0), 0u);
            }
}

// A tree of 256 interval levels carries levels past 255: they stop there, with a warning.
TEST(ParticleMapBuild, LevelsTruncateAt255)
{
    QV::LOG::TESTING::Log_capture log(0xFFF);
    Test_functor f;
    for (int axis = 0; axis < 3; ++axis)
        for (int e = -126; e <= 127; ++e) {
            QV::PMAP::Vec<6> p;
            p[static_cast<std::size_t>(axis)] = std::ldexp(1.0f, e);
            f.points.push_back(p);
        }
    f.points.push_back(QV::PMAP::Vec<6>());
    // Two children per node and a leaf size of 1 keep the interval levels apart; a larger
    // branching factor would merge several into one. From a leaf at depth 256 the root would get
    // level 256, one more than the 8-bit level can hold.
    const Data d = build(f, 1, 2, 1);
    check_clusters(d, f);
    EXPECT_EQ(d.max_level, 255);
    EXPECT_GE(log.count(QV::LOG::SEV_WARNING, "particle map levels truncated to 255!"), 1);
}

} // namespace
