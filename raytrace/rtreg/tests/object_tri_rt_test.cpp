/*
 * Tests Object_tri_rt from building through intersection to flushing, with Embree as the reference
 * for large sets of rays. Test meshes are turned into scene objects and given to set(), which
 * builds the hierarchy and puts the triangles in leaf order. A hit therefore names a triangle in
 * the new order, and the tests identify it by its plane or corner positions instead of its number
 * in the source mesh. Each intersect() call needs a context from begin() and a Ray_info already
 * set from the same ray.
 */
#include "raytrace/bvh/testing/bvh_invariants.h"
#include "raytrace/rtreg/rtreg_object_tri_rt.h"
#include "raytrace/rtreg/testing/rt_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace QV;
using RTREG::Object_tri_rt;
using RTREG::testing::Plain_mesh;

// Ties end() to the scope, so the context is released even when a failed ASSERT leaves the test
// early. It must not be copied, since both copies would end the same context.
struct Ctxt {
    RTREG::Object_tri_rt_ctxt* p = Object_tri_rt::begin();
    ~Ctxt() { Object_tri_rt::end(p); }
};

// Both overloads give the corners in the same layout, so == compares a source triangle with a
// reordered one. It is exact: positions must be bitwise unchanged apart from the sign of zero, and
// the corner order must be kept.
std::array<float, 9> corners_of(const Plain_mesh& m, std::uint32_t tri)
{
    std::array<float, 9> v;
    for (int k = 0; k < 3; ++k)
        for (int a = 0; a < 3; ++a)
            v[3 * k + a] = m.positions[3 * m.corners[3 * tri + k] + a];
    return v;
}

std::array<float, 9> corners_of(const Object_tri_rt& rt, std::uint32_t tri)
{
    RTTRI::Vector3f v[3];
    rt.get_vertices(tri, v);
    return {v[0].x, v[0].y, v[0].z, v[1].x, v[1].y, v[1].z, v[2].x, v[2].y, v[2].z};
}

TEST(Object_tri_rt, build_reorders_triangles_into_leaf_order)
{
    const Plain_mesh mesh = RTREG::testing::make_soup(3000, 0.05f, 4);
    Object_tri_rt rt;
    ASSERT_TRUE(rt.set(RTREG::testing::to_object(mesh)));
    const BVH::Bvh_t<3>& bvh = *rt.get_bvh();
    std::vector<BVH::Box<3>> boxes(mesh.triangle_count());
    for (std::uint32_t k = 0; k < bvh.item_count; ++k) {
        // Once the triangles are in leaf order the item list is the identity, so a leaf's range of
        // items is directly a range of triangles.
        EXPECT_EQ(bvh.items[k], k);
        RTTRI::Vector3f v[3];
        rt.get_vertices(k, v);
        boxes[k] = BVH::empty_box<3>();
        for (const auto& p : v)
            boxes[k].insert(p);
    }
    // The leaves' ranges name triangles that lie inside the leaves' boxes.
    EXPECT_EQ(BVH::testing::check_bvh<3>(bvh, boxes), "");
    EXPECT_EQ(rt.get_tri_count(), 3000u);
}

TEST(Object_tri_rt, triangle_boxes_have_a_margin)
{
    // A flat triangle has no thickness in z, and a box without thickness could lose hits to
    // rounding. With r = 0.01 the margin is 0.04 * 1e-6 = 4e-8 on each side, so the box is 8e-8
    // thick. At 0.01 that margin is about 43 float steps, well over the 4 that EXPECT_FLOAT_EQ
    // tolerates, so a missing margin would fail in x as well.
    const Plain_mesh flat = RTREG::testing::make_nested(1);
    const RTTRI::Mesh_view view{reinterpret_cast<const SCENE::Vector3*>(flat.positions.data()),
                                flat.corners.data(), 3, 1};
    const BVH::Box<3> b = RTREG::Triangle_bbox_functor{&view}(0);
    const float r = 0.01f;
    const float margin = (r + r + 2 * r) * 1e-6f;
    EXPECT_FLOAT_EQ(b.max.z - b.min.z, 2 * margin);
    EXPECT_FLOAT_EQ(b.max.x, r + margin);
}

TEST(Object_tri_rt, nearest_hit_names_the_reordered_triangle)
{
    // Two parallel squares; the ray meets the nearer first.
    Plain_mesh m;
    m.positions = {-1, -1, 1, 1, -1, 1, 1, 1, 1, -1, 1, 1, -1, -1, 3, 1, -1, 3, 1, 1, 3, -1, 1, 3};
    // The farther square, at z = 3, is listed first, so taking the first triangle found would give
    // the wrong answer. The ray at (0.5, -0.25) stays off the diagonal and meets one triangle of
    // each square, at distances 3 and 5.
    m.corners = {4, 5, 6, 4, 6, 7, 0, 1, 2, 0, 2, 3};
    Object_tri_rt rt;
    ASSERT_TRUE(rt.set(RTREG::testing::to_object(m)));
    Ctxt ctxt;
    RDIFF::Ray r;
    r.origin = RDIFF::Vector3f(0.5f, -0.25f, -2);
    r.direction = RDIFF::Vector3f(0, 0, 1);
    RDIFF::Ray_info info;
    info.set(r);
    double t = 1e30;
    RTTRI::Vector2d bary;
    const int hit = rt.intersect(ctxt.p, r, info, 0.0f, 0.0, 1e30, &t, &bary);
    ASSERT_GE(hit, 0);
    EXPECT_DOUBLE_EQ(t, 3.0);
    RTTRI::Vector3f normal;
    float offset;
    rt.get_plane(static_cast<std::uint32_t>(hit), &normal, &offset);
    // Dividing by normal.z cancels the length and sign of the normal and leaves the plane's
    // height, z = 1 for the nearer square.
    EXPECT_EQ(offset / normal.z, 1.0f);
    double t2 = 1e30;
    // The far limit of 2.5 ends the ray before the hit at 3.
    EXPECT_EQ(rt.intersect(ctxt.p, r, info, 0.0f, 0.0, 2.5, &t2, &bary), -1);
    EXPECT_EQ(t2, 1e30) << "a miss writes nothing";
}

TEST(Object_tri_rt, flush_reports_what_it_frees_and_empties)
{
    Object_tri_rt rt;
    EXPECT_EQ(rt.get_flushable_size(), 0u);
    ASSERT_TRUE(rt.set(RTREG::testing::to_object(RTREG::testing::make_soup(100, 0.1f, 1))));
    // Read before flush(), because afterwards it is 0.
    const std::uint64_t size = rt.get_flushable_size();
    EXPECT_GT(size, 0u);
    EXPECT_EQ(rt.flush(), size);
    EXPECT_EQ(rt.get_flushable_size(), 0u);
    EXPECT_FALSE(rt.is_built());
}

TEST(Object_tri_rt, meshes_that_do_not_hold_together_are_refused)
{
    struct Case {
        const char* name;
        std::vector<std::uint32_t> corners;
        bool accepted;
    };
    // With three positions, 3 is the first corner value out of range. All ones becomes 0 when one
    // is added in 32 bits, which a check written as corner + 1 would let through. Four corners do
    // not make whole triangles.
    const Case cases[] = {
        {"good", {0, 1, 2}, true},
        {"no triangles", {}, true},
        {"corner past the positions", {0, 1, 3}, false},
        {"corner all ones", {0, 0xFFFFFFFFu, 1}, false},
        {"a loose corner", {0, 1, 2, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Plain_mesh m;
        m.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        m.corners = c.corners;
        Object_tri_rt rt;
        std::string error;
        EXPECT_EQ(rt.set(RTREG::testing::to_object(m), &error), c.accepted);
        EXPECT_EQ(error.empty(), c.accepted);
        Ctxt ctxt;
        RDIFF::Ray r;
        r.origin = RDIFF::Vector3f(0.2f, 0.2f, 1);
        r.direction = RDIFF::Vector3f(0, 0, -1);
        RDIFF::Ray_info info;
        info.set(r);
        double t = 10;
        RTTRI::Vector2d b;
        // The ray passes through the good triangle, so a miss means there is nothing to hit.
        // Refused meshes and the empty one must still accept the call and report a miss.
        EXPECT_EQ(rt.intersect(ctxt.p, r, info, 0, 0, 10, &t, &b) >= 0,
                  c.accepted && !c.corners.empty());
    }
}

// A triangle whose vertices move by (2, 0, 0) per unit of time is met where it is at the ray's
// time; motion that does not cover every position is not used.
TEST(Object_tri_rt, moving_triangles_are_tested_at_the_ray_time)
{
    struct Case {
        float x, time;
        bool moving_hit, partial_hit;
    };
    // At y = 0.25 the triangle spans x from 0 to 0.75, shifted by twice the time. At time -0.5
    // that is -1 to -0.25, which holds -0.75; at time 1 it is 2 to 2.75, which holds 2.25 but not
    // 0.25. With partial motion the triangle stays put, so only x = 0.25 hits, at either time.
    const Case cases[] = {{0.25f, 0.0f, true, true},   {2.25f, 0.0f, false, false},
                          {2.25f, 1.0f, true, false},  {0.25f, 1.0f, false, true},
                          {-0.75f, -0.5f, true, false}, {-1.75f, -1.0f, true, false}};
    for (bool partial : {false, true}) {
        Plain_mesh m;
        m.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        m.corners = {0, 1, 2};
        std::unique_ptr<SCENE::Object_tri> mesh = RTREG::testing::to_object(m);
        // Two rows for three vertices leave one without motion, which must turn motion off for the
        // whole mesh.
        const std::uint32_t rows = partial ? 2 : 3;
        auto* motion = new SCENE::Attribute_object(SCENE::ATTR_OBJ_MOTION, ATTR::TYPE_VECTOR3, 1, rows,
                                                   SCENE::OBJ_PER_VECTOR);
        const float v[3] = {2, 0, 0};
        for (std::uint32_t r = 0; r < rows; ++r)
            motion->set_data(r, reinterpret_cast<const char*>(v));
        mesh->get_attributes().attach(ATTR::Attribute_ptr(motion));
        Object_tri_rt rt;
        ASSERT_TRUE(rt.set(std::move(mesh)));
        // The hierarchy's box holds the triangle at every time from -1 to 1.
        EXPECT_LE(rt.get_bvh()->nodes[0].bbox.min.x, partial ? 0.0f : -2.0f);
        // The extremes are 0 - 2 = -2 and 1 + 2 = 3 with motion, 0 and 1 without. Inequalities
        // leave room for the boxes' margin.
        EXPECT_GE(rt.get_bvh()->nodes[0].bbox.max.x, partial ? 1.0f : 3.0f);
        Ctxt ctxt;
        for (const Case& c : cases) {
            RDIFF::Ray r{RDIFF::Vector3f(c.x, 0.25f, 5.0f), RDIFF::Vector3f(0, 0, -1)};
            RDIFF::Ray_info info;
            info.set(r);
            double t = 10;
            RTTRI::Vector2d b;
            const int hit = rt.intersect(ctxt.p, r, info, c.time, 0, 10, &t, &b);
            EXPECT_EQ(hit >= 0, partial ? c.partial_hit : c.moving_hit)
                << c.x << " at " << c.time << (partial ? " partial" : "");
            if (hit >= 0) {
                // The motion has no z component, so the distance is 5 at every time.
                EXPECT_DOUBLE_EQ(t, 5.0);
            }
        }
    }
}

// Every hit, miss, distance and triangle agrees with Embree on the same mesh, except where the
// ray grazes an edge or a vertex of a triangle either of them reports, checked in double.
TEST(Object_tri_rt, hits_agree_with_embree)
{
    struct Fixture {
        const char* name;
        Plain_mesh mesh;
        std::uint32_t rays;
    };
    const Fixture fixtures[] = {
        {"sphere", RTREG::testing::make_sphere(200, 200), 250000},
        {"soup", RTREG::testing::make_soup(50000, 0.05f, 9), 250000},
        {"duplicates", RTREG::testing::make_duplicates(2000), 250000},
        {"nested", RTREG::testing::make_nested(4000), 250000},
    };
    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(f.name);
        Object_tri_rt rt;
        ASSERT_TRUE(rt.set(RTREG::testing::to_object(f.mesh)));
        const RTREG::testing::Embree_mesh embree(f.mesh);
        const auto rays = RTREG::testing::random_rays(f.mesh, f.rays, 77);
        Ctxt ctxt;
        std::uint32_t hits = 0, grazes = 0, faults = 0;
        for (const RDIFF::Ray& r : rays) {
            RDIFF::Ray_info info;
            info.set(r);
            double t = RTBVH::FAR_DISTANCE;
            RTTRI::Vector2d b;
            const int ours = rt.intersect(ctxt.p, r, info, 0.0f, 0.0, RTBVH::FAR_DISTANCE, &t, &b);
            const RTREG::testing::Embree_hit ref = embree.intersect(r, 0.0f, INFINITY);
            bool agree = (ours >= 0) == ref.hit;
            if (agree && ref.hit) {
                ++hits;
                // The tolerance is absolute up to distance 1 and relative beyond it: at 50 the two
                // may differ by 0.005.
                agree = std::fabs(t - ref.t) <= 1e-4 * std::max(1.0, ref.t);
                if (agree && corners_of(rt, static_cast<std::uint32_t>(ours)) !=
                                 corners_of(f.mesh, ref.triangle)) {
                    // Another triangle at the same distance (coplanar, overlapping): ours must
                    // truly hold the point, checked in double.
                    Plain_mesh ours_mesh;
                    const auto v = corners_of(rt, static_cast<std::uint32_t>(ours));
                    ours_mesh.positions.assign(v.begin(), v.end());
                    ours_mesh.corners = {0, 1, 2};
                    double w, tt;
                    agree = RTREG::testing::barycentric_in_double(ours_mesh, 0, r, &w, &tt) &&
                            w > -1e-5 && std::fabs(tt - ref.t) <= 1e-4 * std::max(1.0, ref.t);
                }
            }
            if (agree)
                continue;
            // A graze: a triangle that one of them hit is met within a hair of its border.
            bool graze = false;
            double w, tt;
            // When a ray passes this close to a border, rounding alone can decide between hit and
            // miss, so neither answer counts as a fault.
            if (ref.hit && RTREG::testing::barycentric_in_double(f.mesh, ref.triangle, r, &w, &tt))
                graze |= std::fabs(w) < 1e-5;
            if (ours >= 0) {
                Plain_mesh ours_mesh;
                const auto v = corners_of(rt, static_cast<std::uint32_t>(ours));
                ours_mesh.positions.assign(v.begin(), v.end());
                ours_mesh.corners = {0, 1, 2};
                if (RTREG::testing::barycentric_in_double(ours_mesh, 0, r, &w, &tt))
                    graze |= std::fabs(w) < 1e-5;
            }
            // Every fault is counted but only the first five are printed, which keeps a badly
            // broken build from flooding the log. The ray's index comes from its address, so the
            // loop has to take the rays by reference.
            if (graze)
                ++grazes;
            else if (++faults <= 5)
                ADD_FAILURE() << "ray " << (&r - rays.data()) << ": ours " << ours << " t " << t
                              << ", Embree " << ref.hit << " t " << ref.t;
        }
        EXPECT_EQ(faults, 0u);
        EXPECT_GT(hits, f.rays / 20) << "the rays must meet the mesh often enough to compare";
        // Of 250000 rays, more than 12500 must hit and fewer than 250 may be grazes. Without the
        // second limit, widespread disagreement near edges could pass as grazing.
        EXPECT_LT(grazes, f.rays / 1000);
    }
}

} // namespace
