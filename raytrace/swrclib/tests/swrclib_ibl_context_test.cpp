// The image-based-lighting context over a partition of the environment into a grid of
// regions: the kd-tree walks, environment samples, the light of a uniform environment on a
// white Lambert surface, the switches that turn shadow rays off or leave them no budget, and
// the share of the environment that a roof over the point lets through.

#include "raytrace/swrclib/swrclib_ibl_context.h"

#include "db/core/testing/map_transaction.h"
#include "raytrace/ibl/ibl_map_element.h"
#include "raytrace/swrclib/swrclib_direct_light.h"
#include "raytrace/swrclib/swrclib_indirect_light.h"
#include "scene/element/dbimage.h"

#include "raytrace/swrclib/testing/swrclib_fixtures.h"
#include "softshader/bsdf/lambert.h"
#include "softshader/bsdf/phong.h"
#include "softshader/bsdf/testing/bsdf_harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace QV {
namespace SWRCLIB {
namespace {

using IBL::IBL_local_kd_node;
using IBL::IBL_partition_node;

const double PI = 3.141592653589793;

// An environment of nu x nv equal cells of the square, each a region of radiance L(direction);
// the tree halves the longer side of each block of cells, the lower child first.
struct Grid_environment {
    std::vector<IBL_partition_node> regions;
    std::vector<IBL_local_kd_node> tree;

    template <class Radiance>
    Grid_environment(int nu, int nv, Radiance radiance)
    {
        for (int i = 0; i < nu; ++i)
            for (int j = 0; j < nv; ++j) {
                IBL_partition_node r;
                const Vector d = ibl_direction((i + 0.5f) / nu, (j + 0.5f) / nv);
                r.direction = Vector3f(d.x, d.y, d.z);
                const float emitted = float(radiance(d) * 4 * PI / (nu * nv));
                r.value[0] = r.value[1] = r.value[2] = emitted;
                regions.push_back(r);
            }
        struct Block {
            std::size_t node;
            int i0, i1, j0, j1;
        };
        tree.emplace_back();
        std::vector<Block> pending{{0, 0, nu, 0, nv}};
        while (!pending.empty()) {
            const Block b = pending.back();
            pending.pop_back();
            IBL_local_kd_node& n = tree[b.node];
            if (b.i1 - b.i0 == 1 && b.j1 - b.j0 == 1) {
                n.child = IBL_local_kd_node::LEAF | std::uint32_t(b.i0 * nv + b.j0);
                continue;
            }
            const bool along_u = b.i1 - b.i0 >= b.j1 - b.j0;
            const int mid = along_u ? (b.i0 + b.i1) / 2 : (b.j0 + b.j1) / 2;
            n.axis = along_u ? 0 : 1;
            n.split = along_u ? float(mid) / nu : float(mid) / nv;
            n.first_is_lower = 1;
            n.child = std::uint32_t(tree.size());
            IBL_local_kd_node child;
            child.parent = std::uint32_t(b.node);
            tree.push_back(child);
            tree.push_back(child);
            const std::size_t lower = tree[b.node].child, upper = lower + 1;
            if (along_u) {
                pending.push_back({lower, b.i0, mid, b.j0, b.j1});
                pending.push_back({upper, mid, b.i1, b.j0, b.j1});
            } else {
                pending.push_back({lower, b.i0, b.i1, b.j0, mid});
                pending.push_back({upper, b.i0, b.i1, mid, b.j1});
            }
        }
    }
};

Ibl_settings settings(int rays, float max_distance = 1e36f)
{
    Ibl_settings s;
    s.ray_count = rays;
    s.max_distance = max_distance;
    return s;
}

struct Lambert_point {
    BRDF::Lambert_bxdf bsdf{SHADER::DIFFUSE_REFLECTION};
    BRDF::Lambert_state state;
    SHADER::Brdf_geom geom = BRDF::TESTING::make_geom(Vector(0, 0, 1), Vector(0, 0, 1));
    Ibl_point point;
    Lambert_point()
    {
        state.color = Spectrum(1.0f);
        point.bsdf = &bsdf;
        point.geom = &geom;
        point.state = &state;
        point.normal = Vector(0, 0, 1);
        point.outgoing = Vector(0, 0, 1);
        point.importance = float(PI / 2); // a budget of the ray count itself
    }
};

struct Results {
    Spectrum diffuse{-1.0f}, glossy{-1.0f}, diffuse_open{-1.0f}, glossy_open{-1.0f};
    float visibility = -1.0f, distance = -1.0f;
    Ibl_outputs outputs()
    {
        Ibl_outputs o;
        o.diffuse = &diffuse, o.glossy = &glossy, o.diffuse_unshadowed = &diffuse_open;
        o.glossy_unshadowed = &glossy_open, o.visibility = &visibility, o.distance = &distance;
        return o;
    }
};

TEST(Ibl_context_test, the_tree_walks_follow_the_node_sums)
{
    std::vector<IBL_local_kd_node> tree(3);
    tree[0].split = 0.5f;
    tree[0].axis = 0;
    tree[0].first_is_lower = 1;
    tree[0].child = 1;
    tree[1].child = IBL_local_kd_node::LEAF | 0;
    tree[2].child = IBL_local_kd_node::LEAF | 1;
    tree[1].parent = tree[2].parent = 0;
    std::vector<float> sums;
    compute_sums(tree, {2.0f, 2.0f}, &sums);
    ASSERT_EQ(sums.size(), 3u);
    EXPECT_EQ(sums[0], 4.0f);

    float p[2] = {0.25f, 0.3f};
    const Ibl_warp even = warp_sample(tree, sums, p);
    EXPECT_EQ(even.region, 0);
    EXPECT_FLOAT_EQ(p[0], 0.25f);
    EXPECT_FLOAT_EQ(p[1], 0.3f);
    EXPECT_FLOAT_EQ(even.area, 0.5f);
    EXPECT_FLOAT_EQ(even.density, 1.0f);

    // One part in four below the split: the upper half is three times as dense.
    compute_sums(tree, {1.0f, 3.0f}, &sums);
    float q[2] = {0.5f, 0.7f};
    const Ibl_warp skewed = warp_sample(tree, sums, q);
    EXPECT_EQ(skewed.region, 1);
    EXPECT_FLOAT_EQ(q[0], 0.5f + 0.5f * (0.5f - 0.25f) / 0.75f);
    EXPECT_FLOAT_EQ(skewed.density, 1.5f);
    const Ibl_warp back = eval_sample(tree, sums, q);
    EXPECT_EQ(back.region, 1);
    EXPECT_FLOAT_EQ(back.density, 1.5f);
    const float low[2] = {0.1f, 0.9f};
    EXPECT_FLOAT_EQ(eval_sample(tree, sums, low).density, 0.5f);

    // No weight anywhere: the walk stops at the root, which is no region.
    compute_sums(tree, {0.0f, 0.0f}, &sums);
    float r[2] = {0.6f, 0.6f};
    EXPECT_EQ(warp_sample(tree, sums, r).region, -1);
}

TEST(Ibl_context_test, broken_trees_end_their_walks)
{
    // Trees as a damaged map could hold them: a node that is its own child, children past the
    // end, a parent chain that loops, a leaf naming a region the partition lacks.
    std::vector<std::vector<IBL_local_kd_node>> trees(4);
    trees[0].resize(1);
    trees[0][0].child = 0; // lower child 0 again
    trees[0][0].first_is_lower = 1;
    trees[1].resize(1);
    trees[1][0].child = 1000;
    trees[2].resize(2);
    trees[2][0].child = IBL_local_kd_node::LEAF | 0;
    trees[2][0].parent = 1;
    trees[2][1].child = IBL_local_kd_node::LEAF | 0;
    trees[2][1].parent = 0;
    trees[3].resize(1);
    trees[3][0].child = IBL_local_kd_node::LEAF | 7;
    std::vector<IBL_partition_node> one(1);
    one[0].value[0] = one[0].value[1] = one[0].value[2] = 1.0f;
    one[0].direction = Vector3f(0, 0, 1);
    for (std::size_t k = 0; k < trees.size(); ++k) {
        std::vector<float> sums;
        compute_sums(trees[k], {1.0f}, &sums);
        float p[2] = {0.3f, 0.6f};
        const Ibl_warp w = warp_sample(trees[k], sums, p);
        EXPECT_TRUE(std::isfinite(w.density)) << k;
        eval_sample(trees[k], sums, p);
        IBL_context ibl;
        ibl.set_regions(&one, &trees[k], settings(4));
        float density = 0;
        Spectrum radiance;
        ibl.sample_env(0.5, 0.5, &density, &radiance);
        EXPECT_TRUE(std::isfinite(density) && std::isfinite(radiance[0])) << k;
        Lambert_point lp;
        Results r;
        ibl.compute(lp.point, r.outputs());
        EXPECT_TRUE(std::isfinite(r.diffuse[0]) && std::isfinite(r.visibility)) << k;
    }
}

TEST(Ibl_context_test, environment_samples_carry_their_region_radiance_and_density)
{
    std::vector<IBL_partition_node> one(1);
    one[0].value[0] = 4.0f, one[0].value[1] = 2.0f, one[0].value[2] = 1.0f;
    std::vector<IBL_local_kd_node> leaf(1);
    leaf[0].child = IBL_local_kd_node::LEAF | 0;
    IBL_context ibl;
    ibl.set_regions(&one, &leaf, settings(0));
    for (const double u : {0.0, 0.3, 0.99}) {
        float density = 0;
        Spectrum radiance;
        const Vector d = ibl.sample_env(u, 0.7, &density, &radiance);
        EXPECT_NEAR(density, 1.0 / (4 * PI), 1e-6);
        EXPECT_NEAR(radiance[0], 4.0 / (4 * PI), 1e-6);
        EXPECT_NEAR(radiance[2], 1.0 / (4 * PI), 1e-6);
        EXPECT_NEAR(length(d), 1.0f, 1e-5f);
        EXPECT_NEAR(d.y, 1.0 - 2 * u, 1e-5);
    }
    IBL_context empty;
    float density = 0;
    Spectrum radiance(5.0f);
    empty.sample_env(0.5, 0.5, &density, &radiance);
    EXPECT_EQ(density, 1.0f);
    EXPECT_EQ(radiance[0], 0.0f);
}

TEST(Ibl_context_test, a_uniform_environment_lights_a_white_lambert_surface_with_its_radiance)
{
    const Grid_environment env(64, 64, [](const Vector&) { return 1.0; });
    Lambert_point lp;
    struct Case {
        int rays;
        float importance;
        float visibility;  // expected
        bool shut;         // the occluded light is none
    } cases[] = {
        {32, float(PI / 2), 1.0f, false}, // nothing in the way
        {0, float(PI / 2), 1.0f, false},  // no shadow rays: the light as it is
        {32, 0.0f, 0.0f, true},           // no budget: no ray shows any light getting through
    };
    for (const Case& c : cases) {
        IBL_context ibl;
        ibl.set_regions(&env.regions, &env.tree, settings(c.rays));
        lp.point.importance = c.importance;
        Results r;
        ASSERT_TRUE(ibl.compute(lp.point, r.outputs()));
        EXPECT_NEAR(r.diffuse_open[1], 1.0f, 0.01f) << c.rays;
        EXPECT_EQ(r.diffuse[1], c.shut ? 0.0f : r.diffuse_open[1]) << c.rays << " " << c.importance;
        EXPECT_EQ(r.visibility, c.visibility) << c.rays << " " << c.importance;
        EXPECT_EQ(r.distance, 1e36f);
        EXPECT_EQ(r.glossy[1], 0.0f) << "a Lambert surface has no glossy part";
    }
}

TEST(Ibl_context_test, weights_and_regions_below_the_horizon)
{
    // A glossy weight of 0 leaves a glossy surface dark.
    const Grid_environment env(16, 16, [](const Vector&) { return 1.0; });
    BRDF::Phong_brdf phong;
    BRDF::Phong_state ps;
    ps.color = Spectrum(1.0f);
    ps.exponent = 5.0f;
    Lambert_point lp;
    lp.point.bsdf = &phong;
    lp.point.state = &ps;
    Ibl_settings s = settings(8);
    s.map_options.glossy = 0.0f;
    IBL_context ibl;
    ibl.set_regions(&env.regions, &env.tree, s);
    Results r;
    ibl.compute(lp.point, r.outputs());
    EXPECT_EQ(r.glossy[1], 0.0f);
    EXPECT_EQ(r.glossy_open[1], 0.0f);
    s.map_options.glossy = 1.0f;
    ibl.set_regions(&env.regions, &env.tree, s);
    ibl.compute(lp.point, r.outputs());
    EXPECT_GT(r.glossy_open[1], 0.5f);

    // One region, under the surface: no light, and no ray can be aimed, so nothing gets through.
    std::vector<IBL_partition_node> below(1);
    below[0].direction = Vector3f(0, 0, -1);
    below[0].value[0] = below[0].value[1] = below[0].value[2] = 3.0f;
    std::vector<IBL_local_kd_node> leaf(1);
    leaf[0].child = IBL_local_kd_node::LEAF | 0;
    Lambert_point lambert;
    IBL_context dark;
    dark.set_regions(&below, &leaf, settings(8));
    Results d;
    ASSERT_TRUE(dark.compute(lambert.point, d.outputs()));
    EXPECT_EQ(d.diffuse[0], 0.0f);
    EXPECT_EQ(d.diffuse_open[0], 0.0f);
    EXPECT_EQ(d.visibility, 0.0f);

    // Without any region the outputs stay as they were.
    std::vector<IBL_partition_node> none;
    IBL_context nothing;
    nothing.set_regions(&none, &leaf, settings(8));
    Results n;
    EXPECT_FALSE(nothing.compute(lambert.point, n.outputs()));
    EXPECT_EQ(n.diffuse[0], -1.0f);
}

TEST(Ibl_context_test, a_roof_lets_through_the_square_of_height_over_reach)
{
    const float w = 100.0f;
    const Grid_environment env(64, 64, [](const Vector&) { return 1.0; });
    for (const float h : {0.5f, 1.0f}) {
        const float reach = 2.0f;
        TESTING::Soup_world world;
        world.add_static({{{-w, -w, 0}, {w, -w, 0}, {w, w, 0}, {-w, -w, 0}, {w, w, 0}, {-w, w, 0}}});
        world.add_static({{{-w, -w, h}, {w, w, h}, {w, -w, h}, {-w, -w, h}, {-w, w, h}, {w, w, h}}});
        world.build();
        Intersector isect(world.sources());
        Intersection_state hit;
        RDIFF::Ray_diff down;
        down.origin = Vector3f(0.25f, 0.5f, 0.5f * h);
        down.direction = Vector3f(0.0f, 0.0f, -1.0f);
        isect.intersect(hit, down, 0xFFFFFFFFu, 0.0f, 0.0, 1e30, false, nullptr);
        ASSERT_TRUE(hit.has_hit());

        const int rays = 4000;
        IBL_context ibl;
        ibl.set_regions(&env.regions, &env.tree, settings(rays, reach));
        Lambert_point lp;
        lp.point.hit = &hit;
        lp.point.intersector = &isect;
        Results r;
        ASSERT_TRUE(ibl.compute(lp.point, r.outputs()));
        const double open = (h / reach) * (h / reach);
        const double sigma = std::sqrt(open * (1 - open) / rays);
        EXPECT_NEAR(r.visibility, open, 4 * sigma + 0.01) << h;
        EXPECT_FLOAT_EQ(r.diffuse[1], r.diffuse_open[1] * r.visibility);
        // Occluders lie between the roof's height and the reach; open rays count as far away.
        EXPECT_GT(r.distance, h);
        EXPECT_LT(r.distance, reach / (1 - open) * 1.01f);
    }
}

// A latitude-longitude picture of one colour, stored in the transaction.
DB::Tag constant_picture(DB::TESTING::Map_transaction& t, unsigned w, unsigned h, float r, float g, float b)
{
    auto* image = new DBIMAGE::Image(ATTR::TYPE_COLOR);
    DBIMAGE::Image_impl* body = image->get_img();
    body->create_level(ATTR::TYPE_COLOR, w, h, 1, 0, 64, 64, false);
    const IMAGE::Miplevel* level = body->get_miplevel(0);
    for (unsigned y = 0; y < level->get_resolution_y(); ++y)
        for (unsigned x = 0; x < level->get_resolution_x(); ++x) {
            auto* tile = static_cast<IMAGE::Image_tile*>(body->create_tile(x, y, 0, 0, false));
            const float rgba[4] = {r, g, b, 1.0f};
            tile->set_pixel(int(x) - tile->get_origin_x(), int(y) - tile->get_origin_y(), rgba);
            tile->set_loaded(true);
        }
    body->set_miplevels_in_file(1);
    return t.store(image);
}

TEST(Ibl_context_test, a_built_map_of_a_constant_environment_gives_its_radiance)
{
    DB::TESTING::Map_transaction t;
    IBL::IBL_map_job job;
    IBL::IBL_options options;
    options.samples = 64;
    job.set(constant_picture(t, 64, 32, 0.5f, 1.0f, 2.0f), options);
    const DB::Tag map = t.store(job.build(&t));

    IBL_context ibl;
    Ibl_settings s = settings(64);
    s.map_options = options;
    EXPECT_FALSE(ibl.init(map, s)) << "no transaction yet";
    ibl.set_transaction(&t);
    ASSERT_TRUE(ibl.init(map, s));
    Lambert_point lp;
    Results r;
    ASSERT_TRUE(ibl.compute(lp.point, r.outputs()));
    // A white Lambert surface under radiance L everywhere reflects L.
    EXPECT_NEAR(r.diffuse_open[0], 0.5f, 0.02f);
    EXPECT_NEAR(r.diffuse_open[1], 1.0f, 0.04f);
    EXPECT_NEAR(r.diffuse_open[2], 2.0f, 0.08f);
    EXPECT_EQ(r.visibility, 1.0f);
    // Environment samples: the radiance they carry over their density averages to the
    // environment's power over the sphere, 4 pi L.
    double sum = 0;
    const int n = 4096;
    for (int i = 0; i < n; ++i) {
        float density = 0;
        Spectrum radiance;
        ibl.sample_env((i + 0.5) / n, std::fmod(i * 0.618034, 1.0), &density, &radiance);
        ASSERT_GT(density, 0.0f);
        sum += radiance[1] / density;
    }
    EXPECT_NEAR(sum / n, 4 * PI, 0.05 * 4 * PI);

    ibl.release_transaction();
    EXPECT_FALSE(ibl.compute(lp.point, r.outputs()));
    EXPECT_FALSE(ibl.init(map, s)) << "the transaction is forgotten";
}

// One stored value per point: the first within the limit.
class Visibility_map : public Irradiance_map {
public:
    struct Record {
        Vector position;
        float radius, weight, value;
    };
    bool eval(const Vector& position, const Vector&, float limit, Spectrum* value) override
    {
        for (const Record& r : records) {
            const Vector d = r.position - position;
            if (dot(d, d) <= limit) {
                *value = Spectrum(r.value);
                return true;
            }
        }
        return false;
    }
    void insert(const Vector& position, const Vector&, float radius, float weight, const Spectrum& value) override
    {
        records.push_back({position, radius, weight, value[0]});
    }
    bool accepts_insertions() const override { return accepting; }
    std::vector<Record> records;
    bool accepting = true;
};

TEST(Ibl_context_test, the_visibility_map_keeps_what_shadow_rays_found)
{
    const float w = 100.0f, h = 1.0f, reach = 2.0f;
    const Grid_environment env(32, 32, [](const Vector&) { return 1.0; });
    TESTING::Soup_world world;
    world.add_static({{{-w, -w, 0}, {w, -w, 0}, {w, w, 0}, {-w, -w, 0}, {w, w, 0}, {-w, w, 0}}});
    world.add_static({{{-w, -w, h}, {w, w, h}, {w, -w, h}, {-w, -w, h}, {-w, w, h}, {w, w, h}}});
    world.build();
    Intersector isect(world.sources());
    Intersection_state hit;
    RDIFF::Ray_diff down;
    down.origin = Vector3f(0.25f, 0.5f, 0.5f);
    down.direction = Vector3f(0.0f, 0.0f, -1.0f);
    isect.intersect(hit, down, 0xFFFFFFFFu, 0.0f, 0.0, 1e30, false, nullptr);
    ASSERT_TRUE(hit.has_hit());

    IBL_context ibl;
    ibl.set_regions(&env.regions, &env.tree, settings(1000, reach));
    Lambert_point lp;
    lp.point.hit = &hit;
    lp.point.intersector = &isect;
    lp.point.importance = 0.5f;
    Ibl_query q;
    q.context = &ibl;
    q.point = lp.point;
    q.position = Vector(0.25f, 0.5f, 0.0f);
    q.enabled = true;
    q.radius_factor = 4.0f;
    q.footprint = 0.1f;
    Visibility_map map;
    q.map = &map;

    // The first look finds nothing: the visibility is traced at full importance and kept.
    Spectrum d(-1.0f), g(-1.0f);
    image_based_light(q, &d, &g);
    ASSERT_EQ(map.records.size(), 1u);
    const float v = map.records[0].value;
    EXPECT_NEAR(v, 0.25f, 0.05f);
    EXPECT_FLOAT_EQ(map.records[0].weight, 0.3f);
    EXPECT_GE(map.records[0].radius, h) << "the occluders' harmonic distance";
    EXPECT_NEAR(d[1], v, 0.02f);
    // The second takes the kept visibility with fresh unshadowed light.
    Spectrum d2(-1.0f);
    image_based_light(q, &d2, nullptr);
    EXPECT_EQ(map.records.size(), 1u);
    EXPECT_NEAR(d2[1], v, 0.01f);
    // A finished map without a record near the point reads it as shut.
    Visibility_map finished;
    finished.accepting = false;
    q.map = &finished;
    Spectrum d3(-1.0f);
    image_based_light(q, &d3, nullptr);
    EXPECT_EQ(d3[1], 0.0f);

    // Where image-based light does not apply the outputs stay as they were.
    struct Off {
        bool final_gather_ray, enabled;
        int map_kind;
        bool receives;
    } offs[] = {{true, true, 0, true}, {false, false, 0, true}, {false, true, 1, true}, {false, true, 0, false}};
    for (const Off& o : offs) {
        Ibl_query off = q;
        off.final_gather_ray = o.final_gather_ray;
        off.enabled = o.enabled;
        off.map_build_kind = o.map_kind;
        off.receives_final_gather = o.receives;
        Spectrum untouched(-1.0f);
        image_based_light(off, &untouched, nullptr);
        EXPECT_EQ(untouched[0], -1.0f);
    }
}

// One light sample straight above the point, of radiance pi: a white Lambert surface reflects 1.
class Overhead_light : public Direct_light_source {
public:
    void begin(const Bsdf_sampling_request*) override { m_given = false; }
    bool next(Direct_light_sample* s) override
    {
        if (m_given)
            return false;
        m_given = true;
        s->direction = Vector(0, 0, 1);
        s->dot_nl = 1.0f;
        s->radiance = Spectrum(float(PI));
        s->delta = true;
        return true;
    }
    float light_density(const Direct_light_sample&, const Vector&, const Vector&) override { return 0.0f; }

private:
    bool m_given = false;
};

TEST(Ibl_context_test, direct_light_adds_the_environment_unless_it_is_indirect)
{
    const Grid_environment env(32, 32, [](const Vector&) { return 1.0; });
    IBL_context ibl;
    ibl.set_regions(&env.regions, &env.tree, settings(0));
    Lambert_point lp;
    Ibl_query q;
    q.context = &ibl;
    q.point = lp.point;
    q.enabled = true;
    Direct_light_query dq;
    dq.bsdf = lp.point.bsdf;
    dq.geom = lp.point.geom;
    dq.state = lp.point.state;
    dq.outgoing = lp.point.outgoing;
    dq.normal = lp.point.normal;
    dq.mask = 0x1;
    struct Case {
        unsigned ray_type;
        int map_kind;
        bool ibl_as_indirect;
        float expected;
    } cases[] = {
        {1, 0, false, 2.0f}, // the light and the environment, each 1
        {1, 0, true, 1.0f},  // the environment comes with the indirect light
        {16, 0, false, 0.0f},
        {8, 2, false, 0.0f}, // an ordinary ray while the final-gather map is built
    };
    for (const Case& c : cases) {
        Direct_light_request r;
        r.ray_type = c.ray_type;
        r.map_build_kind = c.map_kind;
        r.ibl_as_indirect = c.ibl_as_indirect;
        Overhead_light light;
        Spectrum d(-1.0f), g(-1.0f);
        direct_light_dg(r, dq, light, &q, &d, &g);
        EXPECT_NEAR(d[1], c.expected, 0.01f) << c.ray_type << " " << c.map_kind << " " << c.ibl_as_indirect;
        EXPECT_EQ(g[1], 0.0f);
    }
}

} // namespace
} // namespace SWRCLIB
} // namespace QV
