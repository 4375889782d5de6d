// The k-nearest search against brute force over the same entries and distances.
#include "raytrace/particlemap/particlemap_build.h"
#include "raytrace/particlemap/particlemap_knn.h"
#include "raytrace/particlemap/testing/particle_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

using namespace QV::PMAP;
using QV::PMAP::TESTING::Test_functor;

namespace {

struct Map {
    Test_functor functor;
    Particle_map_data<Test_functor> data;

    Map(Test_functor f, std::int32_t use_bih, std::uint32_t child_limit, std::uint32_t leaf_size,
        bool reorder = true, std::uint32_t vector_mode = 0)
        : functor(std::move(f))
    {
        functor.can_reorder = reorder;
        Particle_map_data<Test_functor>::Options o;
        o.vector_rep_mode = vector_mode;
        o.use_bih = use_bih;
        o.child_limit = child_limit;
        o.leaf_size = leaf_size;
        Particle_map_edit<Test_functor>{&data, &functor}.init(o);
    }
    Particle_map_access<Test_functor> access() const { return {&data, &functor}; }
};

// The entries a search at the level stands for: particles at level 0, else the topmost
// nodes whose level is at most the search's.
std::vector<std::uint32_t> frontier(const Particle_map_data<Test_functor>& d, std::uint32_t level)
{
    std::vector<std::uint32_t> out, stack;
    if (d.bvh.node_count)
        stack.push_back(0);
    while (!stack.empty()) {
        const std::uint32_t j = stack.back();
        stack.pop_back();
        const auto& n = d.bvh.nodes[j];
        if (d.levels[j] <= level) {
            out.push_back(j);
            continue;
        }
        for (std::uint32_t c = 0; c < n.count; ++c)
            stack.push_back(j + n.skip + c);
    }
    return out;
}

template <typename Dist>
std::vector<float> brute_force(const Map& m, const Dist& dist, std::size_t k, float rmin2,
                               float rmax2, std::uint32_t level)
{
    std::vector<float> all;
    if (level == 0) {
        for (std::uint32_t i = 0; i < m.functor.points.size(); ++i)
            all.push_back(dist.particle(i));
    } else {
        for (std::uint32_t j : frontier(m.data, level))
            all.push_back(dist.entry(m.data.clusters[j].rep_vector));
    }
    std::vector<float> in;
    for (float d : all)
        if (rmin2 <= d && d <= rmax2)
            in.push_back(d);
    std::sort(in.begin(), in.end());
    if (in.size() > k)
        in.resize(k);
    return in;
}

std::vector<float> found(const kNN<Test_functor>& s)
{
    std::vector<float> out;
    for (const auto& e : s.result())
        out.push_back(e.second);
    std::sort(out.begin(), out.end());
    return out;
}

template <template <typename> class Dist>
void compare_with_brute_force(const Map& m, std::uint32_t seed, const char* what)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-0.2f, 1.2f);
    kNN<Test_functor> search(m.access());
    const std::size_t ks[] = {1, 2, 7, 16, 50, 100};
    const float radii[][2] = {{0.0f, 1e30f}, {0.0f, 0.05f}, {0.001f, 0.2f}, {0.0f, 0.0004f}, {0.0f, 1e37f}};
    for (int q = 0; q < 12; ++q) {
        float p[3] = {u(rng), u(rng), u(rng)};
        float n[3];
        QV::PMAP::TESTING::unit_normal(rng, n);
        const Kernel_record<Test_functor> kernel(&m.functor, p, n);
        const Dist<Test_functor> dist{&kernel};
        for (std::size_t k : ks)
            for (const auto& r : radii)
                for (std::uint32_t level : {0u, 1u}) {
                    const std::uint64_t got = search.eval(dist, k, r[0], r[1], level);
                    const std::vector<float> want = brute_force(m, dist, k, r[0], r[1], level);
                    ASSERT_EQ(got, want.size()) << what << " k " << k << " rmax2 " << r[1]
                                                << " level " << level << " query " << q;
                    ASSERT_EQ(found(search), want) << what << " k " << k << " rmax2 " << r[1]
                                                   << " level " << level << " query " << q;
                    const float largest = want.empty() ? 0.0f : want.back();
                    EXPECT_EQ(search.last_max_distance(), largest);
                }
    }
}

struct Case {
    const char* name;
    bool mesh;
    std::int32_t use_bih;
    std::uint32_t child_limit;
    std::uint32_t leaf_size;
    bool reorder = true;
    std::uint32_t vector_mode = 0;
};

const Case cases[] = {
    {"random, direct, binary", false, 0, 2, 4},
    {"random, interval, 8 children", false, 1, 8, 8},
    {"mesh, direct, binary", true, 0, 2, 4},
    {"mesh, interval, 8 children", true, 1, 8, 8},
    {"mesh, interval, 3 children", true, 1, 3, 5},
    {"random, direct, items kept, one child's vector", false, 0, 2, 4, false, 1},
    {"mesh, interval, items kept, weighted vector", true, 1, 8, 8, false, 2},
};

TEST(ParticleMapKnn, FacingKernelAgreesWithBruteForce)
{
    for (const Case& c : cases) {
        auto f = c.mesh ? QV::PMAP::TESTING::mesh_particles(3000, 11)
                        : QV::PMAP::TESTING::random_particles(3000, 12);
        const Map m(std::move(f), c.use_bih, c.child_limit, c.leaf_size, c.reorder, c.vector_mode);
        compare_with_brute_force<Facing_distance>(m, 5, c.name);
    }
}

TEST(ParticleMapKnn, NormalKernelAgreesWithBruteForce)
{
    for (const Case& c : cases) {
        auto f = c.mesh ? QV::PMAP::TESTING::mesh_particles(3000, 21)
                        : QV::PMAP::TESTING::random_particles(3000, 22);
        const Map m(std::move(f), c.use_bih, c.child_limit, c.leaf_size, c.reorder, c.vector_mode);
        compare_with_brute_force<Normal_distance>(m, 6, c.name);
    }
}

// A node whose direction box lies between sqrt(2) and 2 from the query normal may still hold
// a facing particle: against the query normal (0, 1, 0), a leaf with normals (0, -0.6, 0.8)
// and (0, 0.05, 0.99875) has a direction gap of about 1.54, yet the second one faces it.
TEST(ParticleMapKnn, FacingBoundKeepsNodesWithFacingNormals)
{
    Test_functor f;
    using QV::PMAP::TESTING::make_point;
    // Two leaves: one with normals far from the query, one tilted just enough to face it.
    for (int i = 0; i < 4; ++i)
        f.points.push_back(make_point(0.1f * i, 0, 0, 0.0f, -0.6f, 0.8f));
    for (int i = 0; i < 4; ++i)
        f.points.push_back(make_point(5 + 0.1f * i, 0, 0, 0.0f, -0.6f, 0.8f));
    f.points.push_back(make_point(5.5f, 0, 0, 0.0f, 0.05f, 0.99875f));
    const Map m(std::move(f), 0, 2, 4);
    const float q[3] = {5.5f, 0, 0}, n[3] = {0, 1, 0};
    const Kernel_record<Test_functor> kernel(&m.functor, q, n);
    const Facing_distance<Test_functor> dist{&kernel};
    kNN<Test_functor> search(m.access());
    ASSERT_EQ(search.eval(dist, 1, 0.0f, 100.0f, 0), 1u);
    EXPECT_EQ(m.functor.points[search.result()[0].first][4], 0.05f);
    EXPECT_EQ(search.result()[0].second, 0.0f);
}

// With a radius beyond the distance of unsuited entries, they are found like any other, even
// when the first estimate meets them: three suited particles among ten, eight asked for.
TEST(ParticleMapKnn, UnsuitedEntriesWithinAHugeRadius)
{
    Test_functor f;
    using QV::PMAP::TESTING::make_point;
    for (int i = 0; i < 10; ++i) {
        const float z = i % 3 == 0 ? 1.0f : -1.0f;
        f.points.push_back(make_point(0.1f * static_cast<float>(i), 0, 0, 0, 0, z));
    }
    const Map m(std::move(f), 0, 2, 4);
    const float q[3] = {0, 0, 0}, n[3] = {0, 0, 1};
    const Kernel_record<Test_functor> kernel(&m.functor, q, n);
    kNN<Test_functor> search(m.access());
    const Normal_distance<Test_functor> normal{&kernel};
    EXPECT_EQ(search.eval(normal, 8, 0.0f, 1e37f, 0), 8u);
    EXPECT_EQ(found(search), brute_force(m, normal, 8, 0.0f, 1e37f, 0));
    const Facing_distance<Test_functor> facing{&kernel};
    EXPECT_EQ(search.eval(facing, 8, 0.0f, 1e37f, 0), 8u);
    EXPECT_EQ(search.last_max_distance(), NO_DISTANCE);
    // Up to the distance of unsuited entries only the suited ones are in range.
    EXPECT_EQ(search.eval(facing, 8, 0.0f, 1e30f, 0), 4u);
}

// At a level above 0 a node of that level stands once for its subtree, however many
// children it has.
TEST(ParticleMapKnn, RepresentativeEntersOnce)
{
    auto f = QV::PMAP::TESTING::random_particles(64, 3);
    for (auto& p : f.points) {
        p[3] = 0;
        p[4] = 0;
        p[5] = 1;
    }
    const Map m(std::move(f), 1, 8, 8);
    ASSERT_GE(m.data.max_level, 1u);
    const float q[3] = {0.5f, 0.5f, 0.5f}, n[3] = {0, 0, 1};
    const Kernel_record<Test_functor> kernel(&m.functor, q, n);
    const Normal_distance<Test_functor> dist{&kernel};
    kNN<Test_functor> search(m.access());
    const std::uint64_t got = search.eval(dist, 1000, 0.0f, 1e30f, 1);
    EXPECT_EQ(got, frontier(m.data, 1).size());
    std::vector<std::uint32_t> ids;
    for (const auto& e : search.result())
        ids.push_back(e.first);
    std::sort(ids.begin(), ids.end());
    EXPECT_TRUE(std::adjacent_find(ids.begin(), ids.end()) == ids.end());
}

TEST(ParticleMapKnn, EdgeCases)
{
    auto f = QV::PMAP::TESTING::random_particles(500, 9);
    const Map m(std::move(f), 0, 2, 4);
    const float q[3] = {0.5f, 0.5f, 0.5f}, n[3] = {0, 0, 1};
    const Kernel_record<Test_functor> kernel(&m.functor, q, n);
    const Normal_distance<Test_functor> dist{&kernel};
    kNN<Test_functor> search(m.access());
    ASSERT_EQ(search.eval(dist, 5, 0.0f, 1e30f, 0), 5u);
    const auto before = search.result();
    // k = 0 keeps the last result.
    EXPECT_EQ(search.eval(dist, 0, 0.0f, 1e30f, 0), 0u);
    EXPECT_EQ(search.result(), before);
    // A huge k gives every suitable particle, without sizing a list for k.
    const std::uint64_t all = search.eval(dist, ~0ull, 0.0f, 1e30f, 0);
    EXPECT_EQ(all, brute_force(m, dist, 1000, 0.0f, 1e30f, 0).size());
    // A particle exactly at the query is excluded by a positive rmin2.
    Test_functor g;
    g.points.push_back(QV::PMAP::TESTING::make_point(0.5f, 0.5f, 0.5f, 0, 0, 1));
    g.points.push_back(QV::PMAP::TESTING::make_point(0.6f, 0.5f, 0.5f, 0, 0, 1));
    const Map two(std::move(g), 0, 2, 4);
    const Kernel_record<Test_functor> k2(&two.functor, q, n);
    kNN<Test_functor> s2(two.access());
    ASSERT_EQ(s2.eval(Normal_distance<Test_functor>{&k2}, 2, 1e-6f, 1.0f, 0), 1u);
    const float dx = 0.6f - 0.5f;
    EXPECT_EQ(s2.result()[0].second, dx * dx);
    // An empty map finds nothing.
    const Map none(Test_functor(), 0, 2, 4);
    kNN<Test_functor> s3(none.access());
    const Kernel_record<Test_functor> k3(&none.functor, q, n);
    EXPECT_EQ(s3.eval(Normal_distance<Test_functor>{&k3}, 4, 0.0f, 1.0f, 0), 0u);
    EXPECT_EQ(s3.last_max_distance(), 0.0f);
}

} // namespace

namespace {

// The direction tests at their boundaries: a facing normal must have a strictly positive
// dot product; a normal exactly 1 away (squared) is still near enough.
TEST(ParticleMapKnn, DirectionTestsAtTheirBoundaries)
{
    struct Case {
        float m[3];
        bool facing;
        bool near;
    };
    const Case cases[] = {
        {{0, 0, 1}, true, true},
        {{1, 0, 0}, false, false}, // perpendicular: dot 0, squared distance 2
        {{0, 0, -1}, false, false},
        {{0.5f, 0, 0.8660254f}, true, true},
        {{0, 0.8660254f, 0.5f}, true, true}, // squared distance 1: on the boundary
        {{0, 0.9f, 0.43588989f}, true, false},
    };
    const float q[3] = {0, 0, 0}, n[3] = {0, 0, 1};
    for (const Case& c : cases) {
        Test_functor f;
        f.points.push_back(QV::PMAP::TESTING::make_point(0.25f, 0, 0, c.m[0], c.m[1], c.m[2]));
        const Kernel_record<Test_functor> kernel(&f, q, n);
        const Facing_distance<Test_functor> facing{&kernel};
        const Normal_distance<Test_functor> normal{&kernel};
        EXPECT_EQ(facing.particle(0) < NO_DISTANCE, c.facing) << c.m[0] << " " << c.m[1];
        EXPECT_EQ(normal.particle(0) < NO_DISTANCE, c.near) << c.m[0] << " " << c.m[1];
        // The search agrees with the test through a built map.
        const Map m(f, 0, 2, 4);
        const Kernel_record<Test_functor> mk(&m.functor, q, n);
        kNN<Test_functor> s(m.access());
        EXPECT_EQ(s.eval(Facing_distance<Test_functor>{&mk}, 1, 0.0f, 1.0f, 0), c.facing ? 1u : 0u);
        EXPECT_EQ(s.eval(Normal_distance<Test_functor>{&mk}, 1, 0.0f, 1.0f, 0), c.near ? 1u : 0u);
    }
}

} // namespace
