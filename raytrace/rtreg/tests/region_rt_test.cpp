// Ray-traced base regions on a small database: a mesh stored as a scene object, its regions in
// a dynamic region list, a traversed scene whose leaf places the mesh two units along x.
#include "raytrace/rtreg/rtreg.h"
#include "raytrace/rtreg/rtreg_ctxt.h"
#include "raytrace/rtreg/testing/rt_region_fixtures.h"

#include "geometry/gap/testing/gap_fixtures.h"
#include "sched/cache/cache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

namespace {

using namespace QV;
using RTREG::Base_region_rt;
using RTREG::Bbox3f;
using RTREG::testing::Mesh_region;

// An n x n grid of square cells over [0, 1]^2, two triangles each, on the plane z = (x + y) / 2,
// so that its box is the unit cube; with layers > 1 further copies lie `gap` higher up.
SCENE::Object_tri* tilted_grid(int n, int layers = 1, float gap = 0.0f)
{
    // Ownership goes to the caller; Region_world stores the mesh in its transaction.
    auto* mesh = new SCENE::Object_tri;
    for (int l = 0; l < layers; ++l) {
        // Vertices already in the mesh, so each layer's triangles index their own copy: with n = 4
        // a layer has 25 vertices and the second starts at 25.
        const uint32_t base = static_cast<uint32_t>(mesh->get_vectors().size());
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i) {
                const float x = float(i) / float(n), y = float(j) / float(n);
                // A single layer is tilted, so the hit distance tells where on the sheet a ray met
                // it; several layers are flat, at heights 0, gap, 2 * gap and so on.
                mesh->add_vector(SCENE::make_vector3(x, y, layers > 1 ? gap * float(l) : (x + y) * 0.5f));
            }
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                // Corners of cell (i, j), with n + 1 vertices to a row: for n = 4, cell (1, 2)
                // gives a = 2 * 5 + 1 = 11, b = 12, c = 16 and d = 17.
                const uint32_t a = base + uint32_t(j * (n + 1) + i), b = a + 1, c = a + uint32_t(n + 1),
                               d = c + 1;
                // Both halves share the diagonal a-d and are added one after the other, so in the
                // first layer cell (i, j) owns triangle 2 * (j * n + i) and the next one.
                mesh->add_tri(SCENE::Tri{{a, b, d}});
                mesh->add_tri(SCENE::Tri{{a, d, c}});
            }
    }
    return mesh;
}

std::vector<uint32_t> all_triangles(const SCENE::Object_tri& mesh)
{
    std::vector<uint32_t> t(mesh.get_tri_count());
    for (uint32_t i = 0; i < t.size(); ++i)
        t[i] = i;
    return t;
}

// The mesh, one list of regions made by `make`, and a scene with the mesh's leaf at x + 2.
struct Region_world {
    // The order follows the tags: the regions need the mesh's tag, the leaf needs both the mesh's
    // and the list's, and the scene is stored once its leaf is complete.
    template <typename Make>
    Region_world(SCENE::Object_tri* mesh, Make make)
    {
        object = transaction.store(mesh, "mesh");
        GAP::Dynamic_region_list* regions = make(*mesh, object);
        region_count = regions->size();
        list = transaction.store(regions, "regions");
        TRAVERSE::Leaf_object& leaf = builder.add_leaf(object);
        // Row 3 holds the translation. The inverse below is set by hand and has to undo it
        // exactly: x = 2.5 in the world is x = 0.5 in the mesh.
        leaf.m_obj2world(3, 0) = 2.0;
        TRAVERSE::Matrix4d inverse = TRAVERSE::Matrix4d::identity();
        inverse(3, 0) = -2.0;
        leaf.set_world2obj(inverse);
        leaf.m_dynamic_region_list = list;
        scene = builder.store(&transaction);
    }
    // Region r of the list, bound.
    std::unique_ptr<Base_region_rt> bind(uint32_t r)
    {
        // Leaf 0 is the one leaf the constructor added. The region gets the list's tag and r as
        // well as the list entry, and the access to the list ends with this call.
        std::unique_ptr<Base_region_rt> region(new Base_region_rt);
        DB::Access<GAP::Dynamic_region_list> regions(list, &transaction);
        region->set_region(TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, 0), list, r, (*regions)[r],
                           &transaction, scene);
        return region;
    }

    GAP::TESTING::Job_transaction transaction;
    GAP::TESTING::Scene_builder builder;
    DB::Tag object, list, scene;
    uint32_t region_count = 0;
};

GAP::Dynamic_region_list* one_region(const SCENE::Object_tri& mesh, DB::Tag object)
{
    auto* list = new GAP::Dynamic_region_list;
    list->append(new Mesh_region(object, all_triangles(mesh)));
    return list;
}

// A ray straight down from height `h` at (x, y) whose neighbours run parallel at distance d.
RDIFF::Ray_diff down(float x, float y, float h, float d)
{
    RDIFF::Ray_diff r;
    r.origin = RDIFF::Vector3f(x, y, h);
    r.direction = RDIFF::Vector3f(0, 0, -1);
    // Only the neighbours' origins are offset, so the footprint is as wide at the surface as at
    // the origin, and d sets it whatever the hit distance.
    r.dx.origin = RDIFF::Vector3f(d, 0, 0);
    r.dy.origin = RDIFF::Vector3f(0, d, 0);
    return r;
}

RDIFF::Ray_info info_of(const RDIFF::Ray& r)
{
    RDIFF::Ray_info info;
    info.set(r);
    return info;
}

// The module and the call counters are global, so each test starts the module with cleared call
// counters and shuts it down afterwards.
class Region_rt : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(RTREG::Mod_rtreg::init());
        RTREG::testing::mesh_region_calls().reset();
    }
    void TearDown() override { RTREG::Mod_rtreg::exit(); }

    // A snapshot of the module's running totals; the tests compare two of them, since the totals
    // also hold what earlier rays did.
    struct Counts {
        uint64_t tessellations[13];
        uint64_t hits, misses, regions;
    };
    static Counts counts()
    {
        Counts c{};
        for (unsigned l = 0; l < 13; ++l)
            c.tessellations[l] = RTREG::mod_rtreg->get_tessellations(l);
        c.hits = RTREG::mod_rtreg->get_tess_hits();
        c.misses = RTREG::mod_rtreg->get_tess_misses();
        c.regions = RTREG::mod_rtreg->get_regions();
        return c;
    }
};

TEST(Bbox_motion, a_moving_box_at_a_time)
{
    // The motion box holds the least and greatest shift per unit of time. A negative time swaps
    // their roles: at t = -1 the low side moves by -1 * 2 to -2 and the high side by -1 * -1 to 2.
    const Bbox3f unit(RDIFF::Vector3f(0, 0, 0), RDIFF::Vector3f(1, 1, 1));
    const Bbox3f motion(RDIFF::Vector3f(-1, 0, 0), RDIFF::Vector3f(2, 0, 0));
    struct Case {
        float t;
        float min_x, max_x;
    };
    const Case cases[] = {{0.0f, 0, 1}, {-1.0f, -2, 2}, {0.5f, -0.5f, 2}, {1.0f, -1, 3}, {-0.5f, -1, 1.5f}};
    for (const Case& c : cases) {
        const Bbox3f b = unit.add_motionbox(motion, c.t);
        EXPECT_EQ(b.min.x, c.min_x) << c.t;
        EXPECT_EQ(b.max.x, c.max_x) << c.t;
        EXPECT_EQ(b.min.y, 0.0f);
        EXPECT_EQ(b.max.z, 1.0f);
    }
}

TEST_F(Region_rt, binding_places_the_region_in_world_space)
{
    Region_world world(tilted_grid(4), [](const SCENE::Object_tri& mesh, DB::Tag object) {
        auto* list = new GAP::Dynamic_region_list;
        list->append(new Mesh_region(object, all_triangles(mesh)));
        list->append(new Mesh_region(object, all_triangles(mesh), GAPLIB::Vector3f(0, 0, -1)));
        return list;
    });
    const auto still = world.bind(0);
    // The object box is the unit cube and the leaf adds 2 along x. A motion box is a displacement,
    // so the leaf's translation does not enter it.
    EXPECT_EQ(still->get_bbox().min, RDIFF::Vector3f(2, 0, 0));
    EXPECT_EQ(still->get_bbox().max, RDIFF::Vector3f(3, 1, 1));
    EXPECT_EQ(still->get_motion_box().min, RDIFF::Vector3f(0, 0, 0));
    EXPECT_EQ(still->get_motion_box().max, RDIFF::Vector3f(0, 0, 0));
    const auto moving = world.bind(1);
    // The motion box spans from no motion to the full vector, so zero stays inside it whichever
    // way the region moves.
    EXPECT_EQ(moving->get_motion_box().min, RDIFF::Vector3f(0, 0, -1));
    EXPECT_EQ(moving->get_motion_box().max, RDIFF::Vector3f(0, 0, 0));

    // A leaf the scene does not hold leaves the boxes empty, and every ray misses.
    Base_region_rt unplaced;
    DB::Access<GAP::Dynamic_region_list> regions(world.list, &world.transaction);
    unplaced.set_region(TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, 5), world.list, 0, (*regions)[0],
                        &world.transaction, world.scene);
    // An empty box is inverted, its minimum above its maximum. The ray below is aimed at the
    // middle of where leaf 0 would have put the region and still misses.
    EXPECT_GT(unplaced.get_bbox().min.x, unplaced.get_bbox().max.x);
    RTREG::Base_region_rt_ctxt* ctxt = Base_region_rt::begin(&world.transaction, 1.0f, world.scene);
    Base_region_rt::Rt_result result;
    const RDIFF::Ray_diff r = down(2.5f, 0.5f, 5.0f, 0.25f);
    EXPECT_FALSE(unplaced.intersect(ctxt, r, info_of(r), 0.0f, 0.0, 1e30, &result));
    Base_region_rt::end(ctxt);
}

// With rate 1 the size threshold U is 3, and the unit-cube region's squared diagonal is 3, so a
// footprint of width d gives W = U / d^2: powers of two land exactly on the level bounds.
TEST_F(Region_rt, the_footprint_picks_the_base_level_with_strict_bounds)
{
    struct Case {
        float d;
        int level; // -1: the envelope path
    };
    // Level l takes W up to and including 4^l * U. For d = 0.5, W = 3 / 0.25 = 12 = 4 * 3 stays at
    // level 1; d = 0.75 gives 5.33, above 3, and leaves level 0; d = 0.03125 gives 3072, above 256
    // * 3 = 768, and goes to the envelopes. A zero footprint takes level 0, not the finest.
    const Case cases[] = {{1.0f, 0},    {0.75f, 1},   {0.5f, 1},     {0.25f, 2},
                          {0.125f, 3},  {0.0625f, 4}, {0.03125f, -1}, {0.0f, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.d);
        // A fresh world for each case, so no level built for an earlier footprint is there to be
        // found.
        Region_world world(tilted_grid(4), one_region);
        auto region = world.bind(0);
        RTREG::Base_region_rt_ctxt* ctxt = Base_region_rt::begin(&world.transaction, 1.0f, world.scene);
        const Counts before = counts();
        Base_region_rt::Rt_result result;
        const RDIFF::Ray_diff r = down(2.5f, 0.5f, 5.0f, c.d);
        ASSERT_TRUE(region->intersect(ctxt, r, info_of(r), 0.0f, 0.0, 1e30, &result));
        // The plane z = (x - 2 + y) / 2 lies at height 0.5 below the origin's (2.5, 0.5).
        EXPECT_NEAR(result.dist, 4.5, 1e-6);
        ASSERT_NE(result.tri_rt, nullptr);
        const Counts after = counts();
        for (int l = 0; l < 5; ++l)
            EXPECT_EQ(region->get_level(l).is_built(), l == c.level) << l;
        if (c.level >= 0) {
            EXPECT_EQ(after.tessellations[c.level] - before.tessellations[c.level], 1u);
            EXPECT_EQ(RTREG::testing::mesh_region_calls().tessellations[c.level].load(), 1u);
            EXPECT_EQ(ctxt->level, c.level);
            EXPECT_EQ(region->get_envelope().get_children(), nullptr);
        } else {
            // No level of the whole region is built here; splitting the root makes the pieces that
            // the region total counts.
            EXPECT_NE(region->get_envelope().get_children(), nullptr);
            EXPECT_GT(after.regions, before.regions);
        }
        // The result is given back before the context it was traced with ends.
        Base_region_rt::release(&result);
        Base_region_rt::end(ctxt);
        // Cases 0.75 and 0.5 both land on level 1; without the reset the second would read 2
        // tessellations.
        RTREG::testing::mesh_region_calls().reset();
    }
}

TEST_F(Region_rt, a_second_ray_hits_the_tessellation_and_a_flushed_one_is_made_again)
{
    Region_world world(tilted_grid(4), one_region);
    auto region = world.bind(0);
    const RDIFF::Ray_diff r = down(2.5f, 0.5f, 5.0f, 0.25f);
    const Counts start = counts();
    {
        RTREG::Base_region_rt_ctxt* ctxt = Base_region_rt::begin(&world.transaction, 1.0f, world.scene);
        // The first ray finds no level 2 and makes it, one miss; the second finds it built, one
        // hit.
        for (int ray = 0; ray < 2; ++ray) {
            Base_region_rt::Rt_result result;
            ASSERT_TRUE(region->intersect(ctxt, r, info_of(r), 0.0f, 0.0, 1e30, &result));
            Base_region_rt::release(&result);
        }
        Base_region_rt::end(ctxt);
    }
    Counts now = counts();
    EXPECT_EQ(now.tessellations[2] - start.tessellations[2], 1u);
    EXPECT_EQ(now.misses - start.misses, 1u);
    EXPECT_EQ(now.hits - start.hits, 1u);

    // Nobody holds the hierarchy any more: the cache module may take it.
    CACHE::Cache_module* cache = RTREG::Mod_rtreg::get_cache_module();
    ASSERT_NE(cache, nullptr);
    // Asks for the largest amount the argument can express, so that the one hierarchy built here
    // is sure to be wanted. It has to follow the end of the context, which would otherwise still
    // hold it.
    cache->flush(~0ull);
    EXPECT_FALSE(region->get_level(2).is_built());
    EXPECT_GE(RTREG::mod_rtreg->get_tess_flushes(), 1u);
    {
        RTREG::Base_region_rt_ctxt* ctxt = Base_region_rt::begin(&world.transaction, 1.0f, world.scene);
        Base_region_rt::Rt_result result;
        ASSERT_TRUE(region->intersect(ctxt, r, info_of(r), 0.0f, 0.0, 1e30, &result));
        EXPECT_NEAR(result.dist, 4.5, 1e-6);
        Base_region_rt::release(&result);
        Base_region_rt::end(ctxt);
    }
    now = counts();
    // Counted from the start of the test, so the remade tessellation and its miss bring both to 2.
    EXPECT_EQ(now.tessellations[2] - start.tessellations[2], 2u);
    EXPECT_EQ(now.misses - start.misses, 2u);
}

TEST_F(Region_rt, a_moving_region_is_met_where_it_is_at_the_ray_time)
{
    Region_world world(tilted_grid(4), [](const SCENE::Object_tri& mesh, DB::Tag object) {
        auto* list = new GAP::Dynamic_region_list;
        list->append(new Mesh_region(object, all_triangles(mesh), GAPLIB::Vector3f(2, 0, 0)));
        return list;
    });
    auto region = world.bind(0);
    RTREG::Base_region_rt_ctxt* ctxt = Base_region_rt::begin(&world.transaction, 1.0f, world.scene);
    // At x = 4.5 only the box moved forward by at least 0.75 of its motion reaches the ray.
    const RDIFF::Ray_diff r = down(4.5f, 0.5f, 5.0f, 0.25f);
    struct Case {
        float time;
        bool reaches;
    };
    // At rest the box spans x from 2 to 3, and the region moves by 2. At time 0.5 the far side is
    // at 3 + 1 = 4, short of 4.5; at time 1 it is at 5, and the ray meets the mesh at 4.5 - 2 - 2
    // = 0.5.
    const Case cases[] = {{0.0f, false}, {-1.0f, false}, {0.5f, false}, {1.0f, true}};
    for (const Case& c : cases) {
        const Counts before = counts();
        Base_region_rt::Rt_result result;
        const bool hit = region->intersect(ctxt, r, info_of(r), c.time, 0.0, 1e30, &result);
        const Counts after = counts();
        // A ray beside the time box looks nothing up and counts nothing.
        EXPECT_EQ(after.misses + after.hits > before.misses + before.hits, c.reaches) << c.time;
        EXPECT_EQ(hit, c.reaches) << c.time;
        if (hit) {
            EXPECT_NEAR(result.dist, 4.5, 1e-6);
        }
        Base_region_rt::release(&result);
    }
    Base_region_rt::end(ctxt);
}

// Rays with a fine footprint walk the envelopes; every hit is where the plane is.
TEST_F(Region_rt, envelope_hits_agree_with_the_plane)
{
    Region_world world(tilted_grid(16), one_region);
    auto region = world.bind(0);
    RTREG::Base_region_rt_ctxt* ctxt = Base_region_rt::begin(&world.transaction, 1.0f, world.scene);
    // The fixed seed makes a failing ray repeatable. About (1 / 1.5)^2 of the rays, some 178 of
    // 400, fall inside, well over the 100 asked for below.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> across(-0.25f, 1.25f);
    int hits = 0;
    for (int i = 0; i < 400; ++i) {
        const float x = across(random), y = across(random);
        const RDIFF::Ray_diff r = down(2.0f + x, y, 5.0f, 1e-3f);
        Base_region_rt::Rt_result result;
        // Rays within 1e-4 of the border are held to neither outcome, since rounding 2.0f + x may
        // put them on either side.
        const bool inside = x > 1e-4f && x < 1 - 1e-4f && y > 1e-4f && y < 1 - 1e-4f;
        const bool outside = x < -1e-4f || x > 1 + 1e-4f || y < -1e-4f || y > 1 + 1e-4f;
        const bool hit = region->intersect(ctxt, r, info_of(r), 0.0f, 0.0, 1e30, &result);
        if (inside) {
            ASSERT_TRUE(hit) << x << " " << y;
            // Uses the x the ray really has: 2.0f + x is rounded to float first and the 2 is taken
            // off in double, so that rounding does not count as an error.
            const double z = (double(2.0f + x) - 2.0 + double(y)) * 0.5;
            EXPECT_NEAR(result.dist, 5.0 - z, 1e-5);
            ++hits;
        } else if (outside) {
            EXPECT_FALSE(hit) << x << " " << y;
        }
        Base_region_rt::release(&result);
    }
    EXPECT_GT(hits, 100);
    // Only the envelopes' pieces were tessellated, each at level 4.
    for (int l = 0; l < 16; ++l)
        EXPECT_EQ(RTREG::testing::mesh_region_calls().tessellations[l].load() > 0, l == 4) << l;
    for (int l = 0; l < 5; ++l)
        EXPECT_FALSE(region->get_level(l).is_built());
    Base_region_rt::end(ctxt);
}

// Two layers ten apart: the root splits once along z, the ray meets the upper pieces first,
// and the lower ones, entered beyond the hit, are never tessellated.
TEST_F(Region_rt, pieces_beyond_a_nearer_hit_are_not_tessellated)
{
    Region_world world(tilted_grid(2, 2, 10.0f), one_region);
    auto region = world.bind(0);
    RTREG::Base_region_rt_ctxt* ctxt = Base_region_rt::begin(&world.transaction, 1.0f, world.scene);
    // Q = 16 against V = 102 and 256 U = 768: one split, then pieces.
    const RDIFF::Ray_diff r = down(2.3f, 0.3f, 20.0f, 0.25f);
    // Q is 1 / 0.25^2, and Q * V = 1632 is above 768, so the root splits. A flat piece is at most
    // 1 by 1, so its V is at most 2, and 16 * 2 = 32 is far below: pieces are tessellated whole.
    Base_region_rt::Rt_result result;
    ASSERT_TRUE(region->intersect(ctxt, r, info_of(r), 0.0f, 0.0, 1e30, &result));
    EXPECT_NEAR(result.dist, 10.0, 1e-6);
    const RTREG::Region_children* c = region->get_envelope().get_children();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->count(), 4u);
    // The pieces are ordered along z: 0 and 1 hold the lower sheet, 2 and 3 the upper.
    EXPECT_EQ(c->bbox[0].max.z, 0.0f);
    EXPECT_EQ(c->bbox[3].min.z, 10.0f);
    EXPECT_EQ(c->child[0].get_tri_rt(), nullptr);
    EXPECT_EQ(c->child[1].get_tri_rt(), nullptr);
    // In the mesh the ray is at (0.3, 0.3), on the diagonal shared by two triangles of a cell, so
    // either upper piece may be the one that gets tessellated.
    EXPECT_TRUE((c->child[2].get_tri_rt() && c->child[2].get_tri_rt()->is_built()) ||
                (c->child[3].get_tri_rt() && c->child[3].get_tri_rt()->is_built()));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(c->child[i].get_children(), nullptr);
    Base_region_rt::release(&result);
    Base_region_rt::end(ctxt);
}

// Envelope pieces are cacheable like whole regions: once no context pins them the cache module
// takes them, and the next ray that needs one tessellates it again.
TEST_F(Region_rt, flushed_envelope_pieces_are_made_again)
{
    Region_world world(tilted_grid(2, 2, 10.0f), one_region);
    auto region = world.bind(0);
    const RDIFF::Ray_diff r = down(2.3f, 0.3f, 20.0f, 0.25f);
    // One complete trace with its own context, closed before returning so that it pins nothing
    // when the flush comes. A miss returns -1, which cannot be mistaken for a distance.
    auto trace = [&] {
        RTREG::Base_region_rt_ctxt* ctxt = Base_region_rt::begin(&world.transaction, 1.0f, world.scene);
        Base_region_rt::Rt_result result;
        const bool hit = region->intersect(ctxt, r, info_of(r), 0.0f, 0.0, 1e30, &result);
        const double dist = result.dist;
        Base_region_rt::release(&result);
        Base_region_rt::end(ctxt);
        return hit ? dist : -1.0;
    };
    // Counts the root's pieces that hold triangles now; a root not yet split gives 0.
    auto built_pieces = [&] {
        int n = 0;
        const RTREG::Region_children* c = region->get_envelope().get_children();
        for (int i = 0; c && i < 4; ++i)
            n += c->child[i].get_tri_rt() && c->child[i].get_tri_rt()->is_built();
        return n;
    };
    EXPECT_NEAR(trace(), 10.0, 1e-6);
    const int pieces = built_pieces();
    ASSERT_GE(pieces, 1);
    const uint64_t misses = RTREG::mod_rtreg->get_tess_misses();
    RTREG::Mod_rtreg::get_cache_module()->flush(~0ull);
    EXPECT_EQ(built_pieces(), 0);
    // The split is kept; only the pieces' triangles went.
    EXPECT_NE(region->get_envelope().get_children(), nullptr);
    EXPECT_NEAR(trace(), 10.0, 1e-6);
    EXPECT_EQ(built_pieces(), pieces);
    // One miss for each piece made again, so the second trace rebuilt just as many as the first
    // had left.
    EXPECT_EQ(RTREG::mod_rtreg->get_tess_misses() - misses, uint64_t(pieces));
}

TEST_F(Region_rt, kits_with_fewer_children_and_regions_that_do_not_split)
{
    struct Case {
        uint32_t triangles;
        bool splits;
    };
    // Three triangles fill fewer children than the four slots there are; eight in a region that
    // refuses to split have to stay together.
    const Case cases[] = {{3, true}, {8, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.triangles);
        Region_world world(tilted_grid(2), [&k](const SCENE::Object_tri&, DB::Tag object) {
            auto* list = new GAP::Dynamic_region_list;
            std::vector<uint32_t> some;
            for (uint32_t i = 0; i < k.triangles; ++i)
                some.push_back(i);
            auto* region = new Mesh_region(object, some);
            region->m_splits = k.splits;
            list->append(region);
            return list;
        });
        auto region = world.bind(0);
        RTREG::Base_region_rt_ctxt* ctxt = Base_region_rt::begin(&world.transaction, 1.0f, world.scene);
        // Cell (0, 0) holds triangles 0 and 1 in every case.
        const RDIFF::Ray_diff r = down(2.3f, 0.1f, 5.0f, 1e-4f);
        Base_region_rt::Rt_result result;
        ASSERT_TRUE(region->intersect(ctxt, r, info_of(r), 0.0f, 0.0, 1e30, &result));
        EXPECT_NEAR(result.dist, 5.0 - 0.2, 1e-6);
        const RTREG::Region_envelope_rt& root = region->get_envelope();
        if (k.splits) {
            const RTREG::Region_children* c = root.get_children();
            ASSERT_NE(c, nullptr);
            EXPECT_EQ(c->count(), 3u);
            // The unused fourth slot has a zero box.
            EXPECT_EQ(c->bbox[3].min, RDIFF::Vector3f(0, 0, 0));
            EXPECT_EQ(c->bbox[3].max, RDIFF::Vector3f(0, 0, 0));
        } else {
            EXPECT_EQ(root.get_children(), nullptr);
            // After the refused split the root is marked as not splittable and takes all 8
            // triangles itself.
            EXPECT_FALSE(root.is_splittable());
            ASSERT_NE(root.get_tri_rt(), nullptr);
            EXPECT_EQ(root.get_tri_rt()->get_tri_count(), 8u);
        }
        Base_region_rt::release(&result);
        Base_region_rt::end(ctxt);
    }
}

TEST_F(Region_rt, a_region_whose_list_is_gone_gives_no_hit)
{
    Region_world world(tilted_grid(2), one_region);
    Base_region_rt region;
    DB::Access<GAP::Dynamic_region_list> regions(world.list, &world.transaction);
    // Bound to region 3 of a list of one.
    region.set_region(TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, 0), world.list, 3, (*regions)[0],
                      &world.transaction, world.scene);
    RTREG::Base_region_rt_ctxt* ctxt = Base_region_rt::begin(&world.transaction, 1.0f, world.scene);
    // The ray goes through the middle of where the leaf puts the mesh, so the miss comes from the
    // index, which names an entry past the end of the list.
    const RDIFF::Ray_diff r = down(2.5f, 0.5f, 5.0f, 0.25f);
    Base_region_rt::Rt_result result;
    EXPECT_FALSE(region.intersect(ctxt, r, info_of(r), 0.0f, 0.0, 1e30, &result));
    // The result still reads as no hit: no triangles, and a triangle index of all ones.
    EXPECT_EQ(result.tri_rt, nullptr);
    EXPECT_EQ(result.triangle, 0xFFFFFFFFu);
    Base_region_rt::end(ctxt);
}

} // namespace
