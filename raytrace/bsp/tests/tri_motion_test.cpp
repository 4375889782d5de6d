// Moving triangles: where a triangle is at a time, what it sweeps, which node boxes its swept
// solid meets, and how moving runs are packed, unfolded and hit at a ray's time.
#include "raytrace/bsp/testing/bsp_fixtures.h"
#include "raytrace/bsp/tri_motion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>

namespace QV {
namespace BSP {
namespace {

using namespace TESTING;

Bbox3f box(float x0, float y0, float z0, float x1, float y1, float z1)
{
    return Bbox3f(Vector3f{x0, y0, z0}, Vector3f{x1, y1, z1});
}

// One triangle (0, 0, 0), (1, 0, 0), (0, 1, 0) moved by step(k) at key k, for k = 0 to s.
Mesh_geometry moving_triangle(std::uint32_t s, const std::function<Vector3f(std::uint32_t)>& step)
{
    auto at = [&](std::uint32_t k) {
        const Vector3f d = step(k);
        return Soup{Vector3f{d.x, d.y, d.z}, Vector3f{d.x + 1, d.y, d.z}, Vector3f{d.x, d.y + 1, d.z}};
    };
    // Key 0 is the region's own soup and the motion list holds only the later keys, so s samples
    // make s + 1 keys. A count of 0 gives a triangle without motion.
    Mesh_geometry g;
    g.objects.resize(1);
    g.objects[0].regions.push_back(at(0));
    for (std::uint32_t k = 1; k <= s; ++k)
        g.objects[0].motion.push_back({at(k)});
    return g;
}

// The first vertex's x equals the key number, so an expected position can be read off as time
// times steps.
Vector3f along_x(std::uint32_t k)
{
    return Vector3f{float(k), 0, 0};
}

void expect_box(const Bbox3f& got, const Bbox3f& want, const char* what)
{
    for (int o = 0; o < 3; ++o) {
        EXPECT_NEAR(got.min[o], want.min[o], 1e-6) << what << " min " << o;
        EXPECT_NEAR(got.max[o], want.max[o], 1e-6) << what << " max " << o;
    }
}

TEST(Triangle_motion, vertices_and_swept_boxes_follow_the_keys_linearly)
{
    Mesh_geometry g = moving_triangle(4, along_x);
    Bsp_triangle_vertex_cache cache(1 << 16);
    // The argument counts keys, not steps: 4 steps have 5 keys, and a cache line has to hold them
    // all.
    cache.configure(5);
    Moving_triangle t;
    struct Row {
        float time;
        float x; // first vertex
    };
    // Key 2 itself at 0.5, keys 2 and 3 weighted 0.4 at 0.6; past the shutter the last key.
    const Row rows[] = {{0.0f, 0.0f}, {0.5f, 2.0f}, {0.6f, 2.4f}, {1.0f, 4.0f},
                        {1.5f, 4.0f}, {-0.5f, 0.0f}};
    // The cached and the direct road must give the same float exactly, while the expected
    // positions are met within a tolerance, since 0.6 x 4 is not exactly 2.4 in floats.
    for (const Row& r : rows) {
        Vector3f v[3], w[3];
        get_triangle_vertices(g, NO_INDEX, cache, t, 4, r.time, false, v);
        get_triangle_vertices_direct(g, NO_INDEX, t, 4, r.time, false, w);
        EXPECT_NEAR(v[0].x, r.x, 1e-6) << r.time;
        EXPECT_NEAR(v[1].x, r.x + 1, 1e-6) << r.time;
        EXPECT_NEAR(v[2].y, 1.0, 1e-6) << r.time;
        EXPECT_EQ(v[0].x, w[0].x) << r.time;
    }
    struct Sweep {
        std::uint32_t steps;
        float t0, t1;
        Bbox3f want;
    };
    // A sweep takes the triangle at both ends of the interval and the keys between them. From 0.6
    // on it starts at x = 2.4 and ends with key 4, whose right corner is at 5. Equal times shrink
    // it to one triangle: 0.3 x 4 = 1.2 gives x from 1.2 to 2.2.
    const Sweep sweeps[] = {
        {4, 0.0f, 1.0f, box(0, 0, 0, 5, 1, 0)},     // all five keys
        {4, 0.3f, 0.3f, box(1.2f, 0, 0, 2.2f, 1, 0)}, // one interpolated triangle
        {4, 0.5f, 0.5f, box(2, 0, 0, 3, 1, 0)},     // key 2
        {4, 0.6f, 2.0f, box(2.4f, 0, 0, 5, 1, 0)},  // clamped at the shutter's end
        {0, 0.0f, 1.0f, box(0, 0, 0, 1, 1, 0)},     // standing still
    };
    for (const Sweep& s : sweeps) {
        expect_box(compute_triangle_bbox_direct(g, NO_INDEX, t, s.steps, s.t0, s.t1, false),
                   s.want, "direct");
        expect_box(compute_triangle_bbox(g, NO_INDEX, cache, t, s.steps, s.t0, s.t1, false),
                   s.want, "cached");
    }
}

TEST(Triangle_motion, the_overlap_tests_follow_the_swept_solid)
{
    // From x in [-3, -2] at time 0 to [2, 3] at time 1.
    Mesh_geometry g = moving_triangle(1, [](std::uint32_t k) {
        return Vector3f{k == 0 ? -3.0f : 2.0f, 0, 0};
    });
    Bsp_triangle_vertex_cache cache(1 << 16);
    cache.configure(2);
    struct Row {
        const char* name;
        Bbox3f node;
        bool subdividing; // tri_vs_aabb at depth limit 3
        bool clipping;    // tri_vs_aabb_2
    };
    // The two tests differ on contact without overlap. The solid ends at x = 3, where the last
    // node begins: the subdividing test accepts that node and the clipping test refuses it.
    const Row rows[] = {
        // Both keys lie outside; the triangle passes through between them.
        {"passed through between the keys", box(-0.5f, -1, -1, 0.5f, 2, 1), true, true},
        {"beside the path", box(-0.5f, 5, -1, 0.5f, 6, 1), false, false},
        // Touching the last key's face only.
        {"touching a face", box(3, -1, -1, 4, 2, 1), true, false},
    };
    for (const Row& r : rows) {
        Moving_triangle t;
        EXPECT_EQ(is_moving_triangle_intersects_bb(g, NO_INDEX, cache, t, 1, 0.0f, 1.0f, false,
                                                   r.node, 0, 0.0f, true, 3),
                  r.subdividing)
            << r.name;
        EXPECT_EQ(is_moving_triangle_intersects_bb_ext(g, NO_INDEX, cache, t, 1, 0.0f, 1.0f,
                                                       false, r.node, 0, 0.0f, true, 3),
                  r.clipping)
            << r.name;
        // This is an implication: where the subdividing test reports a hit, the direct one must do
        // so too. The direct test may also accept a node that the other refuses.
        EXPECT_TRUE(intersects_direct(g, NO_INDEX, r.node, t, 1, 0.0f, 1.0f, false) ||
                    !r.subdividing)
            << r.name;
    }
    // Depth limit 0: whatever piece's box meets the node.
    float piece[18];
    // The 18 floats are the three corners at the start of one motion segment and the three at its
    // end, 9 floats each.
    Moving_triangle t;
    get_triangle_vertices(g, NO_INDEX, cache, t, 1, 0.0f, 1.0f, 0, false, piece);
    // At depth 0 only the piece's box counts, x from -3 to 3 and y from 0 to 1. The corner (2.9,
    // 0.9) lies inside that box although the triangle does not reach it at the last key, where its
    // long edge runs from (3, 0) to (2, 1). At 3.1 the boxes are apart.
    EXPECT_TRUE(Obbox(0).tri_vs_aabb(piece, box(2.9f, 0.9f, -1, 10, 10, 1), 0));
    EXPECT_FALSE(Obbox(0).tri_vs_aabb(piece, box(3.1f, 0, -1, 10, 10, 1), 0));
    // Only the part over the first half of the solid lies in x <= 0.
    Moving_triangle kept;
    ASSERT_TRUE(is_moving_triangle_intersects_bb_ext(g, NO_INDEX, cache, kept, 1, 0.0f, 1.0f,
                                                     false, box(-10, -10, -1, 0, 10, 1), 0,
                                                     0.0f, true, 3));
    // Besides its answer the test leaves the box of the clipped part in the triangle it was given.
    // The start at -3 is kept and the far end is cut at the node's face.
    EXPECT_EQ(kept.bbox.min.x, -3.0f);
    EXPECT_NEAR(kept.bbox.max.x, 0.0f, 1e-6);
}

TEST(Triangle_motion, the_clipping_test_keeps_only_the_overlapping_segments)
{
    // Keys at x = 0, 2, 4: the node takes part of the first segment only.
    Mesh_geometry g = moving_triangle(2, [](std::uint32_t k) { return Vector3f{2.0f * k, 0, 0}; });
    Bsp_triangle_vertex_cache cache(1 << 16);
    cache.configure(3);
    Moving_triangle t;
    // The first segment sweeps x from 0 to 3 and the second from 2 to 5. The node ends at 1.5, so
    // the second segment adds nothing and the box stops at 1.5 instead of 5.
    ASSERT_TRUE(is_moving_triangle_intersects_bb_ext(g, NO_INDEX, cache, t, 2, 0.0f, 1.0f, false,
                                                     box(-1, -1, -1, 1.5f, 2, 1), 0, 0.0f,
                                                     true, 3));
    EXPECT_EQ(t.bbox.min.x, 0.0f);
    EXPECT_NEAR(t.bbox.max.x, 1.5f, 1e-6);
    // A triangle without motion keeps its own box, hit or not.
    Moving_triangle still;
    // The return value and the box are independent here: the node is missed, yet the triangle's
    // box is filled in.
    EXPECT_FALSE(is_moving_triangle_intersects_bb_ext(g, NO_INDEX, cache, still, 0, 0.0f, 1.0f,
                                                      false, box(5, 5, 5, 6, 6, 6), 0, 0.0f,
                                                      true, 3));
    expect_box(still.bbox, box(0, 0, 0, 1, 1, 0), "static");
}

// Three objects of 4, 3 and 0 motion samples, one standing triangle each, at x = 10 k.
Mesh_geometry three_objects()
{
    // The samples repeat the same soup, so nothing moves and each position is known at all times.
    // What differs is the number of samples, which decides how many keys a run has to carry.
    Mesh_geometry g;
    const std::uint32_t steps[] = {4, 3, 0};
    for (std::uint32_t o = 0; o < 3; ++o) {
        Mesh_object m;
        const float x = 10.0f * float(o);
        const Soup tri = {Vector3f{x, 0, 0}, Vector3f{x + 1, 0, 0}, Vector3f{x, 1, 0}};
        m.regions.push_back(tri);
        for (std::uint32_t k = 0; k < steps[o]; ++k)
            m.motion.push_back({tri});
        g.objects.push_back(m);
    }
    return g;
}

TEST(Moving_runs, a_run_packs_its_interval_and_the_keys_it_needs)
{
    Mesh_geometry g = three_objects();
    Moving_triangle_run run;
    run.t0 = 0.25f;
    run.t1 = 0.5f;
    for (std::uint32_t o = 0; o < 3; ++o) {
        Moving_triangle t;
        t.key = Triangle_key{o, 0, 0};
        // The index is the triangle's place in the key list filled further down. That list is in
        // object order, so the place equals the object number.
        t.key_index = o;
        run.triangles.push_back(t);
    }
    const std::vector<std::uint32_t> steps = {4, 3, 0};
    const Moving_triangle_run_packer_fold packer;
    // Folded, the run is its unfolded size, its interval and one key index for each triangle: 2 +
    // 3 words.
    EXPECT_EQ(packer.compute_packed_size(run), 5u);
    // Keys 1 to 2 (25 words), 0 to 2 (34), the standing triangle (16).
    EXPECT_EQ(packer.compute_unfolded_size(run, steps, 0.0f, 1.0f), 1u + 25 + 34 + 16);
    // Unfolded, a triangle takes 7 words plus 9 for each key it needs. With 4 steps, times 0.25 to
    // 0.5 are exactly keys 1 to 2. With 3 steps they are 0.75 to 1.5, widened to keys 0 to 2. The
    // sum with the leading word is 76.
    std::uint32_t folded[5] = {};
    EXPECT_EQ(packer.pack(run, 0.0f, 1.0f, steps, folded), folded + 5);
    // Each end of the interval takes 16 bits, the start in the low half, with 32768 standing for
    // the whole shutter: 0.25 becomes 8192 and 0.5 becomes 16384.
    EXPECT_EQ(folded[1], 8192u + 16384u * 65536u);
    EXPECT_EQ(folded[2], 0u);
    EXPECT_EQ(folded[4], 2u);
    // A shutter without length has no fractions to express, and the encoding gives 0.
    EXPECT_EQ(encode_moving_interval(0.25f, 0.5f, 0.5f, 0.5f), 0u);

    Rle_triangle_key_vector keys;
    keys.insert({Triangle_key{0, 0, 0}, Triangle_key{1, 0, 0}, Triangle_key{2, 0, 0}});
    Triangle_vertex_cache vertices(1024);
    std::vector<std::uint32_t> steps_now;
    // Works out the size the run would have with the scene's present sample counts. Only while
    // that equals the first folded word does the buffer sized from it fit the run.
    ASSERT_EQ(moving_run_steps(g, NO_INDEX, 0.0f, 1.0f, keys, 3, folded, &steps_now), folded[0]);
    std::vector<std::uint32_t> words(folded[0]);
    unfold_moving_triangle_run(vertices, g, NO_INDEX, 0.0f, 1.0f, keys, 3, false, folded,
                               words.data(), words.size());
    RAL::Object_flags_checker checker;
    checker.ray_mask = 0xFFFFFFFFu;
    struct Row {
        std::uint32_t object;
        float time;
        bool hit;
    };
    // Each triangle is there from its first key to its last and not just outside; the
    // standing one over the run's interval.
    const Row rows[] = {{0, 0.25f, true},  {0, 0.5f, true},  {0, 0.2499f, false},
                        {0, 0.5001f, false}, {1, 0.0f, true},  {1, 2.0f / 3.0f, true},
                        {1, 0.67f, false}, {2, 0.25f, true},  {2, 0.375f, true},
                        {2, 0.2f, false}};
    for (const Row& r : rows) {
        SWRCLIB::Ray_data ray;
        // The ray starts 5 above the triangle at a quarter along both of its edges, which gives
        // the expected distance 5 and u = v = 0.25.
        ray.set(Vector3f{10.0f * float(r.object) + 0.25f, 0.25f, 5.0f}, Vector3f{0, 0, -1});
        Bsp_hit hit;
        EXPECT_EQ(intersect_moving_triangle_run(words.data(), 3, Vector3d{ray.ray.origin.x, 0.25, 5.0},
                                                Vector3d{0, 0, -1}, 0.0, r.time, 0xFFFFFFFFu,
                                                false, checker, &hit),
                  r.hit)
            << r.object << " at " << r.time;
        if (!r.hit)
            continue;
        EXPECT_EQ(hit.kind, 2);
        EXPECT_EQ(hit.leaf_index, r.object);
        EXPECT_EQ(hit.region_index, 0u);
        EXPECT_EQ(hit.triangle_index, 0u);
        EXPECT_NEAR(hit.distance, 5.0, 1e-9);
        EXPECT_NEAR(hit.u, 0.25, 1e-6);
        EXPECT_NEAR(hit.v, 0.25, 1e-6);
    }
    // Motion that changed under the tree (another sample count) unfolds to a run no ray meets.
    g.objects[0].motion.pop_back();
    // With 3 samples left, object 0 needs keys 0 to 2, 34 words instead of 25, so the size no
    // longer agrees with the folded word. The buffer keeps its old length, and unfolding has to
    // stay within it.
    ASSERT_NE(moving_run_steps(g, NO_INDEX, 0.0f, 1.0f, keys, 3, folded, &steps_now), folded[0]);
    unfold_moving_triangle_run(vertices, g, NO_INDEX, 0.0f, 1.0f, keys, 3, false, folded,
                               words.data(), words.size());
    Bsp_hit hit;
    // Time 0.3 lies inside the run's interval and this spot was covered before, so the miss comes
    // from the changed motion alone.
    EXPECT_FALSE(intersect_moving_triangle_run(words.data(), 3, Vector3d{0.25, 0.25, 5.0},
                                               Vector3d{0, 0, -1}, 0.0, 0.3f, 0xFFFFFFFFu, false,
                                               checker, &hit));
}

Triangle_bsp::Arguments motion_arguments(const Bbox3f& cell, float t0, float t1, bool fold)
{
    Triangle_bsp::Arguments a = whole_arguments(cell, fold, 0);
    a.motion = true;
    a.time_begin = t0;
    a.time_end = t1;
    return a;
}

struct Shape {
    std::size_t time_splits = 0;
    std::size_t moving_leaves = 0;
    std::size_t static_leaves = 0;
};

// Counts the inner nodes that split time, which have axis 3, and the leaves of either kind. Empty
// leaves are left out, as they hold no run that could be moving or static.
Shape shape_of(const Triangle_bsp& tree)
{
    Shape s;
    for (const Node& n : tree.get_nodes()) {
        if (n.is_inner())
            s.time_splits += n.axis() == 3;
        else if (n.count() > 0)
            ++(n.is_moving() ? s.moving_leaves : s.static_leaves);
    }
    return s;
}

TEST(Triangle_bsp_motion, a_square_crossing_a_pixel_covers_it_for_its_share_of_the_shutter)
{
    // A unit square from x in [-2, -1] at time 0 to [2, 3] at time 1 covers a point of the
    // pixel [0, 0.1]^2 while -2 + 4 t <= x <= -1 + 4 t: a quarter of the shutter, wherever
    // the point. Standing clutter around it keeps the tree from being one leaf.
    Mesh_geometry g;
    Mesh_object square;
    auto quad = [](float x) {
        return Soup{Vector3f{x, -1, 0}, Vector3f{x + 1, -1, 0}, Vector3f{x + 1, 1, 0},
                    Vector3f{x, -1, 0}, Vector3f{x + 1, 1, 0},  Vector3f{x, 1, 0}};
    };
    square.regions.push_back(quad(-2));
    square.motion.push_back({quad(2)});
    g.objects.push_back(square);
    std::mt19937 rng(3);
    Mesh_object clutter;
    Soup far = random_soup(rng, 300, 0.05f);
    // The shift by 3 in y takes the clutter away from the pixel, whose rays stay below y = 0.1.
    // Each hit must therefore name object 0, the square.
    for (Vector3f& p : far)
        p = Vector3f{p.x * 4 - 2, p.y + 3, p.z - 2};
    clutter.regions.push_back(far);
    g.objects.push_back(clutter);
    const Bbox3f cell = box(-2.5f, -1.5f, -2.5f, 3.5f, 4.5f, 0.5f);
    struct Row {
        float t0, t1; // the tree's shutter
        bool fold;
        double coverage; // of ray times spread over [0, 1]
    };
    const Row rows[] = {{0.0f, 1.0f, false, 0.25}, {0.0f, 1.0f, true, 0.25}};
    for (const Row& r : rows) {
        Triangle_bsp tree(g, motion_arguments(cell, r.t0, r.t1, r.fold), g.all_objects_moving());
        EXPECT_GT(shape_of(tree).moving_leaves, 0u);
        Bsp_intersector isect(&g);
        isect.get_flags_checker().ray_mask = 0xFFFFFFFFu;
        const int times = 400, side = 4;
        std::size_t covered = 0;
        for (int t = 0; t < times; ++t)
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x) {
                    SWRCLIB::Ray_data ray;
                    ray.set(Vector3f{0.1f * (x + 0.5f) / side, 0.1f * (y + 0.5f) / side, 1.0f},
                            Vector3f{0, 0, -1});
                    // Times sit at the centres of 400 equal slices. For the first column, x =
                    // 0.0125, the square covers the point from time 0.253 to 0.503, which is about
                    // 100 of the 400.
                    ray.time = (float(t) + 0.5f) / float(times);
                    Bsp_hit hit;
                    isect.intersect(tree, ray, false, &hit);
                    if (hit.kind == 0)
                        continue;
                    ++covered;
                    EXPECT_EQ(hit.kind, 2);
                    EXPECT_EQ(hit.leaf_index, 0u);
                    EXPECT_NEAR(hit.distance, 1.0, 1e-6);
                    EXPECT_TRUE(hit.time_dependent);
                }
        // Each point is covered over one closed quarter: one sample more or less at its ends.
        const double share = double(covered) / double(times * side * side);
        EXPECT_NEAR(share, r.coverage, 1.0 / times) << r.t0 << " " << r.fold;
    }
}

// Keys of random soups: a moving one of one sample, one of three samples in a placed object,
// and one standing still.
struct Moving_scene {
    Mesh_geometry scene;
    // Each object's world-space keys, for Embree.
    std::vector<std::vector<Soup>> keys;
    Bbox3f bounds = empty_box();
};

Moving_scene moving_scene(std::size_t per_object)
{
    Moving_scene m;
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> u(-0.15f, 0.15f);
    const std::uint32_t samples[] = {1, 3, 0};
    // The first index is the input coordinate and row 3 the translation, so this is a quarter turn
    // about z with a shift: (x, y, z) goes to (0.5 - y, x, z - 0.25).
    Matrix4d placed = Matrix4d::identity();
    placed(0, 0) = placed(1, 1) = 0.0;
    placed(0, 1) = 1.0;
    placed(1, 0) = -1.0;
    placed(3, 0) = 0.5;
    placed(3, 2) = -0.25;
    for (std::uint32_t o = 0; o < 3; ++o) {
        Mesh_object obj;
        const Soup base = random_soup(rng, per_object, 0.08f);
        obj.regions.push_back(base);
        Soup prev = base;
        for (std::uint32_t k = 0; k < samples[o]; ++k) {
            Soup next = prev;
            for (std::size_t i = 0; i < next.size(); i += 3) {
                // One offset serves all three corners, so a triangle moves without changing shape.
                // Each sample builds on the one before, so offsets add up along the path.
                const Vector3f d{u(rng), u(rng), u(rng)};
                for (std::size_t j = i; j < i + 3; ++j)
                    next[j] = Vector3f{next[j].x + d.x, next[j].y + d.y, next[j].z + d.z};
            }
            obj.motion.push_back({next});
            prev = next;
        }
        if (o == 1) {
            obj.has_matrix = true;
            obj.to_world = placed;
        }
        std::vector<Soup> keys;
        keys.push_back(base);
        for (const auto& k : obj.motion)
            keys.push_back(k[0]);
        // Only these copies are carried to world space; the scene object keeps its own coordinates
        // together with the matrix.
        for (Soup& k : keys)
            for (Vector3f& p : k) {
                if (obj.has_matrix)
                    p = transform_point(obj.to_world, p);
                // Motion between keys is linear, so a box around all keys also holds every
                // position in between.
                m.bounds.insert(p);
            }
        m.keys.push_back(keys);
        m.scene.objects.push_back(obj);
    }
    return m;
}

// Rays whose hits differ from Embree's at their times other than by a graze of one of the two
// triangles; hits and accepted grazes are counted on the side.
template <typename Trace>
std::size_t differences(Trace trace, const Moving_scene& m, const Embree_motion_reference& embree,
                        const std::vector<SWRCLIB::Ray_data>& rays, std::size_t* hits,
                        std::size_t* grazes_allowed)
{
    // Each ray is traced twice, for the nearest hit and for any hit, and the two must agree on
    // whether there is one. A mismatch with Embree counts as unexplained unless the ray passes
    // within a small tolerance of an edge of either triangle.
    std::size_t unexplained = 0;
    for (const SWRCLIB::Ray_data& ray : rays) {
        float et = 0.0f;
        unsigned prim = 0;
        const bool eh = embree.intersect(ray, &et, &prim);
        Bsp_hit hit;
        trace(ray, false, &hit);
        Bsp_hit any;
        trace(ray, true, &any);
        EXPECT_EQ(any.kind != 0, hit.kind != 0);
        EXPECT_EQ(embree.occluded(ray), eh);
        std::size_t ours = 0;
        if (hit.kind != 0) {
            // Embree numbers the triangles through all objects in order, while a hit names an
            // object and a triangle within it. If the first object has 700 triangles, triangle 5
            // of the second is number 705.
            std::size_t first = 0;
            for (std::size_t o = 0; o < hit.leaf_index; ++o)
                first += m.keys[o][0].size() / 3;
            ours = first + hit.triangle_index;
        }
        // Two misses agree. Two hits agree if they name the same triangle and their distances
        // differ by at most 1e-4, scaled up with the distance once it exceeds 1.
        const bool same = (hit.kind != 0) == eh &&
                          (!eh || (std::fabs(hit.distance - et) <= 1e-4 * std::max(1.0, double(et)) &&
                                   ours == prim));
        if (same) {
            *hits += eh;
            continue;
        }
        // The triangles are placed at this ray's time and joined in object order, so 3 times the
        // running number finds a triangle's first corner.
        Soup now;
        for (const auto& keys : m.keys) {
            const Soup s = soup_at_time(keys, ray.time);
            now.insert(now.end(), s.begin(), s.end());
        }
        const bool graze = (eh && grazes(ray, &now[3 * prim], 1e-4)) ||
                           (hit.kind != 0 && grazes(ray, &now[3 * ours], 1e-4));
        *grazes_allowed += graze;
        if (!graze) {
            ++unexplained;
            ADD_FAILURE() << "time " << ray.time << " ours " << hit.kind << " at " << hit.distance
                          << " embree " << eh << " at " << et;
        }
    }
    return unexplained;
}

TEST(Triangle_bsp_motion, hits_at_the_ray_time_agree_with_embree_motion_blur)
{
    Moving_scene m = moving_scene(700);
    Embree_motion_reference embree(m.keys);
    // One tree (plain, folded), read back from its stored form; then a master BSP whose cells
    // get moving trees of their own, the estimates standing for a scene large enough to cut.
    for (int road = 0; road < 3; ++road) {
        // Road 0 is the plain tree, 1 the folded one and 2 the master BSP. On road 2 the single
        // tree is built without regions and no ray is traced through it.
        const bool fold = road == 1;
        const bool two_level = road == 2;
        Triangle_bsp built(m.scene, motion_arguments(m.bounds, 0.0f, 1.0f, fold),
                           two_level ? std::vector<Region>() : m.scene.all_objects());
        Triangle_bsp tree;
        ASSERT_TRUE(read_back(stored(built), &tree));
        Immediate_jobs jobs(m.scene);
        std::unique_ptr<Master_bsp> master;
        if (two_level) {
            m.scene.estimate_scale = 4000;
            Master_bsp::Arguments ma;
            ma.name = "Master.TopLevel";
            ma.motion = true;
            ma.scene_params.shutter_open = 0.0f;
            ma.scene_params.shutter_close = 1.0f;
            master = std::make_unique<Master_bsp>(m.scene, ma, std::vector<std::uint64_t>(), &jobs);
            // The inflated estimate is only wanted while the master decides on its cuts; it is put
            // back before any ray is traced.
            m.scene.estimate_scale = 1;
            EXPECT_GT(master->get_leaves().size(), 1u);
        } else {
            const Shape shape = shape_of(built);
            EXPECT_GT(shape.time_splits, 0u);
            EXPECT_GT(shape.moving_leaves, 0u);
            EXPECT_TRUE(built.has_time_splits());
        }
        Bsp_intersector isect(&m.scene);
        isect.get_flags_checker().ray_mask = 0xFFFFFFFFu;
        isect.set_triangle_bsp_source(&jobs);
        auto trace = [&](const SWRCLIB::Ray_data& ray, bool any, Bsp_hit* hit) {
            if (master)
                isect.intersect(master.get(), ray, any, hit);
            else
                isect.intersect(tree, ray, any, hit);
        };
        std::mt19937 rng(41);
        std::uniform_real_distribution<float> when(0.0f, 1.0f);
        std::vector<SWRCLIB::Ray_data> rays =
            random_rays(rng, soup_at_time(m.keys[0], 0.5f), m.bounds, 5000);
        for (SWRCLIB::Ray_data& ray : rays)
            ray.time = when(rng);
        std::size_t hits = 0, grazes_allowed = 0;
        EXPECT_EQ(differences(trace, m, embree, rays, &hits, &grazes_allowed), 0u) << road;
        // Without these bounds, agreement could come from rays that miss everything or from
        // mismatches excused as grazes. For 5000 rays they ask for more than 1250 hits and fewer
        // than 50 grazes.
        EXPECT_GT(hits, rays.size() / 4) << road;
        EXPECT_LT(grazes_allowed, rays.size() / 100) << road;
    }
}

TEST(Triangle_bsp_motion, time_splits_halve_a_moving_leaf_interval_every_sixth_level)
{
    Moving_scene m = moving_scene(700);
    Triangle_bsp tree(m.scene, motion_arguments(m.bounds, 0.0f, 1.0f, false),
                      m.scene.all_objects());
    struct Open {
        std::uint64_t node;
        std::uint32_t depth;
        float t0, t1;
    };
    // Walks the tree from its root, carrying the depth and the time interval each node is
    // responsible for, since a node itself stores neither.
    std::vector<Open> open{{tree.get_root_offset(), 0, 0.0f, 1.0f}};
    std::size_t splits = 0, misplaced = 0;
    while (!open.empty()) {
        const Open o = open.back();
        open.pop_back();
        const Node& n = tree.get_nodes()[o.node];
        if (!n.is_inner())
            continue;
        // Child indexes count from the root's offset, and the two children lie side by side.
        const std::uint64_t c = tree.get_root_offset() + n.child();
        // A split in space leaves time alone, so both children inherit the whole interval.
        if (n.axis() != 3) {
            open.push_back({c, o.depth + 1, o.t0, o.t1});
            open.push_back({c + 1, o.depth + 1, o.t0, o.t1});
            continue;
        }
        ++splits;
        // With the root at depth 0, time splits may stand at depths 5, 11 and so on. The first one
        // on a path lies at 0.5, the next at 0.25 or 0.75. These halves are exact in floats, so
        // the positions are compared without a tolerance.
        misplaced += o.depth % 6 != 5 || n.position() != (o.t0 + o.t1) * 0.5f;
        // The first child holds the earlier half.
        open.push_back({c, o.depth + 1, o.t0, n.position()});
        open.push_back({c + 1, o.depth + 1, n.position(), o.t1});
    }
    EXPECT_GT(splits, 0u);
    EXPECT_EQ(misplaced, 0u);
}

TEST(Triangle_bsp_motion, equal_shutter_times_build_without_time_splits_and_zero_without_motion)
{
    Moving_scene m = moving_scene(60);
    struct Row {
        float t0, t1;
        bool moving_leaves;
    };
    // At a shutter fixed at 0 the triangles stand at their first key and the leaves are static.
    // Fixed at 0.5 they lie between keys and still need moving leaves, but with no interval to
    // halve there is no time split.
    const Row rows[] = {{0.0f, 0.0f, false}, {0.5f, 0.5f, true}, {0.0f, 1.0f, true}};
    Embree_motion_reference embree(m.keys);
    for (const Row& r : rows) {
        Triangle_bsp tree(m.scene, motion_arguments(m.bounds, r.t0, r.t1, false),
                          m.scene.all_objects_moving());
        // Rays at the shutter's one time (or its start) meet the triangles where they are then.
        Bsp_intersector isect(&m.scene);
        isect.get_flags_checker().ray_mask = 0xFFFFFFFFu;
        std::mt19937 rng(8);
        std::vector<SWRCLIB::Ray_data> rays = random_rays(rng, soup_at_time(m.keys[0], r.t0), m.bounds, 600);
        for (SWRCLIB::Ray_data& ray : rays)
            ray.time = r.t0;
        std::size_t hits = 0, grazes_allowed = 0;
        auto trace = [&](const SWRCLIB::Ray_data& ray, bool any, Bsp_hit* hit) {
            isect.intersect(tree, ray, any, hit);
        };
        EXPECT_EQ(differences(trace, m, embree, rays, &hits, &grazes_allowed), 0u) << r.t0;
        EXPECT_GT(hits, rays.size() / 4);
        const Shape shape = shape_of(tree);
        EXPECT_EQ(shape.moving_leaves > 0, r.moving_leaves) << r.t0 << " " << r.t1;
        EXPECT_EQ(tree.has_time_splits(), r.t0 != r.t1);
        if (r.t0 == r.t1) {
            EXPECT_EQ(shape.time_splits, 0u);
        }
    }
}

TEST(Triangle_bsp_motion, a_damaged_moving_run_is_refused)
{
    Moving_scene m = moving_scene(60);
    Triangle_bsp tree(m.scene, motion_arguments(m.bounds, 0.0f, 1.0f, false),
                      m.scene.all_objects_moving());
    const std::vector<std::uint8_t> good = stored(tree);
    ASSERT_GT(tree.get_moving_run_data_size(), 0u);
    // The moving words are the last of the stored form, in host order after their count.
    const std::size_t words_at = good.size() - 4 * tree.get_moving_run_data_size();
    std::size_t leaf = 0;
    // Finds the first moving leaf that holds triangles. The assertion above, that there is moving
    // run data, is what lets this loop count on meeting one.
    while (!(tree.get_nodes()[leaf].is_moving() && !tree.get_nodes()[leaf].is_inner() &&
             tree.get_nodes()[leaf].count() > 0))
        ++leaf;
    // A moving leaf's value is the word at which its run starts within the moving data.
    const std::size_t run_at = words_at + 4 * tree.get_nodes()[leaf].value;
    // Copies bytes because the position need not be aligned for a 32-bit store.
    auto put_host = [](std::vector<std::uint8_t>* b, std::size_t at, std::uint32_t v) {
        std::memcpy(b->data() + at, &v, 4);
    };
    struct Damage {
        const char* name;
        std::function<void(std::vector<std::uint8_t>*)> apply;
    };
    // The offsets follow the folded layout: the unfolded size at byte 0, the interval at 4, the
    // first key index at 8. In 0x00010002 the low half is the start, 2, and the high half the end,
    // 1, so the interval runs backwards.
    const Damage damages[] = {
        {"unfolded size too small", [&](std::vector<std::uint8_t>* b) { put_host(b, run_at, 1); }},
        {"unfolded size beyond any motion",
         [&](std::vector<std::uint8_t>* b) { put_host(b, run_at, 0xFFFFFFF0u); }},
        {"interval ending before it starts",
         [&](std::vector<std::uint8_t>* b) { put_host(b, run_at + 4, 0x00010002u); }},
        {"key index beyond the keys",
         [&](std::vector<std::uint8_t>* b) { put_host(b, run_at + 8, 0x7FFFFFFFu); }},
    };
    for (const Damage& d : damages) {
        std::vector<std::uint8_t> bytes = good;
        d.apply(&bytes);
        Triangle_bsp back;
        EXPECT_FALSE(read_back(bytes, &back)) << d.name;
        EXPECT_EQ(back.get_moving_run_data_size(), 0u) << d.name;
    }
    // The untouched bytes must still be accepted, which shows that the refusals above come from
    // the damage and not from the stored form.
    Triangle_bsp back;
    EXPECT_TRUE(read_back(good, &back));
}

} // namespace
} // namespace BSP
} // namespace QV
