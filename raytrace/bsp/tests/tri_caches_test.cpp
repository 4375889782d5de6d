// The caches behind folded trees: the vertex cache's lines and slots, the run cache's
// eviction order, the pool's matching of scene states, and that runs unfolded through them
// are word for word the runs unfolded straight from the scene.
#include "raytrace/bsp/testing/bsp_fixtures.h"
#include "raytrace/bsp/tri_run_cache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace QV;
using namespace QV::BSP;
using namespace QV::BSP::TESTING;

namespace {

// A mesh scene that says which state it is in, as a traversed scene does.
class Stated_geometry : public Mesh_geometry {
public:
    Cache_set_state state;
    bool get_cache_set_state(Cache_set_state* out) override
    {
        *out = state;
        return true;
    }
};

Mesh_geometry one_triangle_per_key(std::size_t n)
{
    Mesh_geometry g;
    g.objects.resize(1);
    Soup s;
    for (std::size_t i = 0; i < n; ++i) {
        const float x = float(i);
        s.insert(s.end(), {Vector3f{x, 0, 0}, Vector3f{x + 1, 0, 0}, Vector3f{x, 1, 0}});
    }
    g.objects[0].regions.push_back(s);
    return g;
}

Triangle_key key_of(std::uint32_t t) { return Triangle_key{0, 0, t}; }

} // namespace

TEST(Triangle_vertex_cache, line_counts_round_up_to_powers_of_two)
{
    const std::pair<unsigned long, std::uint64_t> cases[] = {
        {0x20000, 131072}, {100, 128}, {1, 1}, {0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(Triangle_vertex_cache(c.first).get_line_count(), c.second) << c.first;
    // A cache without lines still answers, from the scene every time.
    Mesh_geometry g = one_triangle_per_key(2);
    Triangle_vertex_cache none(0);
    Vector3f v[3];
    none.get(g, NO_INDEX, key_of(1), 1, 0, false, v);
    none.get(g, NO_INDEX, key_of(1), 1, 0, false, v);
    EXPECT_EQ(v[1].x, 2.0f);
    EXPECT_EQ(g.triangle_reads, 2u);
}

TEST(Triangle_vertex_cache, two_slots_per_line_replace_the_less_recently_used)
{
    Mesh_geometry g = one_triangle_per_key(3 * 16384 + 1);
    Triangle_vertex_cache cache(0x20000);
    Vector3f v[3];
    struct Step {
        std::uint32_t key_index;
        bool world;
        bool read; // whether the scene is read
    };
    // Key indexes 0, 16384 and 32768 share a line of the static band.
    const Step steps[] = {
        {0, false, true},      {16384, false, true}, {0, false, false},
        {32768, false, true},  // evicts 16384, used less recently than 0
        {0, false, false},     {16384, false, true},  // back, evicting 32768
        {0, true, true},       // world space is a slot of its own; evicts object-space 0
        {16384, false, false}, {0, false, true},
    };
    std::uint64_t reads = 0;
    for (std::size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
        const Step& s = steps[i];
        cache.get(g, NO_INDEX, key_of(s.key_index), s.key_index, 0, s.world, v);
        if (s.read)
            ++reads;
        EXPECT_EQ(g.triangle_reads, reads) << "step " << i;
        EXPECT_EQ(v[0].x, float(s.key_index)) << "step " << i;
    }
    EXPECT_EQ(cache.get_num_misses(), reads);
    EXPECT_EQ(cache.get_num_hits(), sizeof steps / sizeof steps[0] - reads);
}

TEST(Triangle_vertex_cache, statistics_line_and_missing_triangles)
{
    Mesh_geometry g = one_triangle_per_key(1);
    g.objects[0].has_matrix = true;
    g.objects[0].to_world = Matrix4d::identity();
    g.objects[0].to_world(3, 0) = 5.0;
    Triangle_vertex_cache cache(128);
    EXPECT_EQ(cache.format_statistics(), "");
    Vector3f v[3];
    cache.get(g, NO_INDEX, key_of(0), 0, 0, false, v);
    for (int i = 0; i < 3; ++i)
        cache.get(g, NO_INDEX, key_of(0), 0, 0, false, v);
    char expected[128];
    std::snprintf(expected, sizeof expected,
                  "triangle vertex cache : %.2f Mb, 4 accesses, 75.0%% hits",
                  double(cache.get_mem_size()) / 1048576.0);
    EXPECT_EQ(cache.format_statistics(), expected);
    cache.reset_statistics();
    EXPECT_EQ(cache.format_statistics(), "");

    // Beyond the tessellation: zeros, carried to the placed origin in world space.
    cache.get(g, NO_INDEX, key_of(7), 7, 0, false, v);
    for (const Vector3f& p : v)
        EXPECT_TRUE(p.x == 0.0f && p.y == 0.0f && p.z == 0.0f);
    cache.get(g, NO_INDEX, key_of(7), 7, 0, true, v);
    for (const Vector3f& p : v)
        EXPECT_TRUE(p.x == 5.0f && p.y == 0.0f && p.z == 0.0f);
}

TEST(Triangle_run_cache, eviction_order_and_front_lines)
{
    Mesh_geometry g;
    Triangle_vertex_cache vertices(16);
    Triangle_run_cache cache(vertices, 512);
    const Triangle_bsp tree;
    auto key = [&](std::uint64_t node) {
        Triangle_run_key k;
        k.tree = tree.get_serial();
        k.node = node;
        return k;
    };
    for (std::uint64_t n = 0; n < 512; ++n)
        cache.get(g, &tree, key(n));
    EXPECT_EQ(cache.get_num_fills(), 512u);
    // Leaf 0 answered from its front line: that does not make it recent.
    cache.get(g, &tree, key(0));
    EXPECT_EQ(cache.get_num_hits(), 1u);
    cache.get(g, &tree, key(512)); // evicts leaf 0, and takes front line 0
    EXPECT_EQ(cache.get_num_fills(), 513u);
    cache.get(g, &tree, key(0));
    EXPECT_EQ(cache.get_num_fills(), 514u); // leaf 0 was gone; leaf 1 goes now
    // 0 and 512 share front line 0 but both stay in the index.
    cache.get(g, &tree, key(512));
    cache.get(g, &tree, key(0));
    EXPECT_EQ(cache.get_num_fills(), 514u);
    cache.get(g, &tree, key(1));
    EXPECT_EQ(cache.get_num_fills(), 515u);
    // Another tree's leaf of the same index is another run.
    const Triangle_bsp other;
    Triangle_run_key k = key(2);
    k.tree = other.get_serial();
    cache.get(g, &other, k);
    EXPECT_EQ(cache.get_num_fills(), 516u);
}

TEST(Triangle_run_cache, unfolded_runs_match_the_scene_word_for_word)
{
    std::mt19937 rng(31);
    Mesh_geometry g;
    g.objects.resize(2);
    g.objects[0].regions.push_back(random_soup(rng, 300, 0.05f));
    g.objects[1].regions.push_back(random_soup(rng, 300, 0.05f));
    g.objects[1].has_matrix = true;
    Matrix4d m = Matrix4d::identity();
    m(0, 0) = 0.7;
    m(1, 2) = 0.3;
    m(3, 0) = 0.25;
    m(3, 2) = -1.5;
    g.objects[1].to_world = m;
    for (std::uint32_t space : {0u, 1u}) {
        const Triangle_bsp tree(g, whole_arguments(g.bounds(), true, space), g.all_objects());
        Triangle_vertex_cache vertices(0x20000);
        Triangle_run_cache runs(vertices, 8); // small, so that entries get reused
        for (int pass = 0; pass < 2; ++pass) {
            const std::vector<Node>& nodes = tree.get_walk_nodes();
            std::size_t leaves = 0;
            for (std::uint64_t i = 0; i < nodes.size(); ++i) {
                const Node& n = nodes[i];
                if (n.is_inner() || n.count() == 0)
                    continue;
                ++leaves;
                std::vector<std::uint32_t> direct(12 * n.count());
                unfold_static_triangle_run(g, tree.get_arguments().assembly, tree.get_keys(),
                                           n.count(), space == 0,
                                           tree.get_static_run_data() + n.value, direct.data());
                Triangle_run_key k;
                k.tree = tree.get_serial();
                k.word0 = n.bits;
                k.word1 = n.value;
                k.node = i;
                const std::uint32_t* cached = runs.get(g, &tree, k);
                ASSERT_EQ(std::memcmp(cached, direct.data(), direct.size() * 4), 0)
                    << "space " << space << " node " << i;
            }
            EXPECT_GT(leaves, 8u);
        }
        EXPECT_GT(vertices.get_num_hits(), 0u);
    }
}

TEST(Local_cache_set_pool, sets_go_to_the_intersector_of_the_same_scene_state)
{
    Local_cache_set_pool& pool = Local_cache_set_pool::instance();
    pool.delete_cache_sets();
    Cache_set_state a, b;
    a.words[1] = 1;
    b.words[1] = 2;
    auto first = pool.take(a); // an empty pool just creates one
    Local_cache_set* const kept = first.get();
    EXPECT_EQ(pool.size(), 0u);
    pool.give_back(std::move(first));
    EXPECT_EQ(pool.size(), 1u);
    auto again = pool.take(a);
    EXPECT_EQ(again.get(), kept);
    pool.give_back(std::move(again));
    // Another state finds no match, drops the set at the back and makes a new one.
    auto other = pool.take(b);
    EXPECT_NE(other.get(), nullptr);
    EXPECT_EQ(other->state, b);
    EXPECT_EQ(pool.size(), 0u);
    pool.give_back(std::move(other));
    pool.delete_cache_sets();
    EXPECT_EQ(pool.size(), 0u);
}

TEST(Local_cache_set_pool, a_later_intersector_starts_warm_and_finds_the_same_hits)
{
    Local_cache_set_pool::instance().delete_cache_sets();
    std::mt19937 rng(8);
    Stated_geometry g;
    g.objects.resize(1);
    g.objects[0].regions.push_back(random_soup(rng, 500, 0.05f));
    g.state.words[0] = 77;
    const Triangle_bsp folded(g, whole_arguments(g.bounds(), true, 0), g.all_objects());
    const Triangle_bsp plain(g, whole_arguments(g.bounds(), false, 0), g.all_objects());
    const std::vector<SWRCLIB::Ray_data> rays = random_rays(rng, g.world_soup(), g.bounds(), 60);
    std::vector<Bsp_hit> expected(rays.size());
    {
        Bsp_intersector reference(&g);
        reference.get_flags_checker().ray_mask = 0xFFFFFFFFu;
        for (std::size_t i = 0; i < rays.size(); ++i)
            reference.intersect(plain, rays[i], false, &expected[i]);
    }
    for (int round = 0; round < 2; ++round) {
        Bsp_intersector isect(&g);
        isect.get_flags_checker().ray_mask = 0xFFFFFFFFu;
        for (std::size_t i = 0; i < rays.size(); ++i) {
            Bsp_hit h;
            isect.intersect(folded, rays[i], false, &h);
            ASSERT_EQ(h.kind, expected[i].kind) << i;
            EXPECT_EQ(h.distance, expected[i].distance) << i;
            EXPECT_EQ(h.triangle_index, expected[i].triangle_index) << i;
        }
        // The second intersector gets the first one's set: nothing left to unfold.
        if (round == 0)
            EXPECT_GT(isect.get_unfold_count(), 0u);
        else
            EXPECT_EQ(isect.get_unfold_count(), 0u);
    }
    // A scene that changed gets fresh caches.
    g.state.words[1] = 1;
    Bsp_intersector changed(&g);
    changed.get_flags_checker().ray_mask = 0xFFFFFFFFu;
    Bsp_hit h;
    changed.intersect(folded, rays[0], false, &h);
    EXPECT_EQ(h.kind, expected[0].kind);
    Local_cache_set_pool::instance().delete_cache_sets();
}

namespace {

// Step k moves every vertex by (k, k^2, 0): far from linear, so a box that mixes up its
// records shows.
class Moving_geometry : public Mesh_geometry {
public:
    bool get_triangle_at_step(std::uint64_t assembly, std::uint64_t object, std::uint64_t region,
                              std::uint64_t triangle, std::uint64_t step, Vector3f out[3]) override
    {
        const bool ok = get_triangle(assembly, object, region, triangle, out);
        for (int i = 0; i < 3; ++i)
            out[i] = Vector3f{out[i].x + float(step), out[i].y + float(step * step), out[i].z};
        return ok;
    }
};

Bbox3f box_of_records(Mesh_geometry& g, std::uint64_t first, std::uint64_t last)
{
    Bbox3f b = empty_box();
    for (std::uint64_t r = first; r <= last; ++r) {
        Vector3f v[3];
        g.get_triangle_at_step(NO_INDEX, 0, 0, 0, r, v);
        for (const Vector3f& p : v)
            b.insert(p);
    }
    return b;
}

bool same_box(const Bbox3f& a, const Bbox3f& b)
{
    for (int j = 0; j < 3; ++j)
        if (a.min[j] != b.min[j] || a.max[j] != b.max[j])
            return false;
    return true;
}

} // namespace

TEST(Bsp_triangle_vertex_cache, swept_boxes_cover_the_records_of_the_interval)
{
    Moving_geometry g;
    g.objects.resize(1);
    g.objects[0].regions.push_back(
        Soup{Vector3f{0, 0, 0}, Vector3f{1, 0, 0}, Vector3f{0, 1, 0.5f}});
    Bsp_triangle_vertex_cache cache(4096);
    cache.configure(5);
    EXPECT_EQ(cache.get_line_count(), 4096u / (36 * 5 + 8));
    struct Case {
        std::uint64_t steps;
        float start, end;
        std::uint64_t first, last; // the records whose box it is
    };
    const Case cases[] = {
        {0, 0.0f, 1.0f, 0, 0}, {4, 0.5f, 0.5f, 2, 2}, {4, 0.0f, 1.0f, 0, 4},
        {4, 0.25f, 0.75f, 1, 3}, {4, 0.5f, 1.75f, 2, 4}, // past the shutter: clamped
        {4, 1.0f, 1.0f, 4, 4},
    };
    for (const Case& c : cases) {
        const Bbox3f b = cache.compute_triangle_bbox_v(g, NO_INDEX, key_of(0), 0, c.steps, c.start,
                                                       c.end, false);
        EXPECT_TRUE(same_box(b, box_of_records(g, c.first, c.last)))
            << c.steps << " [" << c.start << ", " << c.end << "]";
    }
    // All of that read the triangle's line once.
    EXPECT_EQ(cache.get_num_misses(), 1u);
}

TEST(Bsp_triangle_vertex_cache, spaces_have_their_own_tags)
{
    Mesh_geometry g = one_triangle_per_key(4);
    g.objects[0].has_matrix = true;
    g.objects[0].to_world = Matrix4d::identity();
    g.objects[0].to_world(3, 1) = 2.0;
    Bsp_triangle_vertex_cache cache(1 << 16);
    cache.configure(1);
    Vector3f v[3];
    cache.get(g, NO_INDEX, key_of(3), 3, 0, true, v);
    EXPECT_EQ(v[0].y, 2.0f);
    cache.get(g, NO_INDEX, key_of(3), 3, 0, false, v);
    EXPECT_EQ(v[0].y, 0.0f);
    cache.get(g, NO_INDEX, key_of(3), 3, 0, false, v);
    EXPECT_EQ(v[0].y, 0.0f);
    EXPECT_EQ(cache.get_num_misses(), 2u);
    EXPECT_EQ(cache.get_num_hits(), 1u);
    // Too small for a line: every request goes to the scene, with the same answer.
    Bsp_triangle_vertex_cache tiny(16);
    tiny.configure(1);
    EXPECT_EQ(tiny.get_line_count(), 0u);
    tiny.get(g, NO_INDEX, key_of(2), 2, 0, true, v);
    EXPECT_EQ(v[0].x, 2.0f);
    EXPECT_EQ(v[0].y, 2.0f);
}
