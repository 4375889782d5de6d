/*
 * Runs the triangle test, both leaf intersectors, the box, the normals and the module's start and
 * stop on small inputs whose answers can be worked out by hand. Each geometry test fills a Mesh,
 * takes a Mesh_view of it and shoots rays built by ray(). A view holds raw pointers into the Mesh,
 * so the Mesh must outlive it and keep its vectors unchanged meanwhile. The full and the short
 * form of intersect get the same rays, and the nearest-hit and any-hit leaves the same item lists,
 * so a disagreement between the two of a pair shows up.
 */
#include "raytrace/rttri/rttri.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using namespace QV;
using RTTRI::Mesh_view;
using RTTRI::Triangle;

struct Mesh {
    std::vector<SCENE::Vector3> positions;
    std::vector<std::uint32_t> corners;
    Mesh_view view() const
    {
        // Motion is left out and stays null, so the mesh is still and the time the tests pass has
        // no effect.
        return Mesh_view{positions.data(), corners.data(),
                         static_cast<std::uint32_t>(positions.size()),
                         static_cast<std::uint32_t>(corners.size() / 3)};
    }
};

// The unit right triangle (0,0,z) (1,0,z) (0,1,z) for each z given.
Mesh right_triangles(std::vector<float> zs)
{
    Mesh m;
    for (float z : zs) {
        // Index of this triangle's first position. Nothing is shared, so the second triangle gets
        // corners 3, 4, 5, and triangle k of the mesh is the one for zs[k].
        const std::uint32_t b = static_cast<std::uint32_t>(m.positions.size());
        m.positions.push_back(SCENE::make_vector3(0, 0, z));
        m.positions.push_back(SCENE::make_vector3(1, 0, z));
        m.positions.push_back(SCENE::make_vector3(0, 1, z));
        m.corners.insert(m.corners.end(), {b, b + 1, b + 2});
    }
    return m;
}

RDIFF::Ray ray(float ox, float oy, float oz, float dx, float dy, float dz)
{
    RDIFF::Ray r;
    r.origin = RDIFF::Vector3f(ox, oy, oz);
    r.direction = RDIFF::Vector3f(dx, dy, dz);
    return r;
}

TEST(Ray_triangle, table_of_rays)
{
    const Mesh m = right_triangles({0.0f});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        RDIFF::Ray r;
        double t_min, t_max;
        bool hit;
        double t, b1, b2;
    };
    // t counts in lengths of the direction as given: from z = 2 with direction -4 the plane is
    // reached at 2 / 4 = 0.5. b1 and b2 weigh the second and third corner, so the point (0.25,
    // 0.5) gives exactly those two numbers. The parallel ray runs within the plane and straight
    // across the triangle, with an interval that reaches below 0, so it is not the interval that
    // turns it away.
    const Case cases[] = {
        {"inside, from above", ray(0.25f, 0.25f, 2, 0, 0, -1), 0, 10, true, 2, 0.25, 0.25},
        {"back face, from below", ray(0.25f, 0.25f, -3, 0, 0, 1), 0, 10, true, 3, 0.25, 0.25},
        {"unnormalised direction", ray(0.25f, 0.5f, 2, 0, 0, -4), 0, 10, true, 0.5, 0.25, 0.5},
        {"on an edge", ray(0.5f, 0, 1, 0, 0, -1), 0, 10, true, 1, 0.5, 0},
        {"on the hypotenuse", ray(0.5f, 0.5f, 1, 0, 0, -1), 0, 10, true, 1, 0.5, 0.5},
        {"on a vertex", ray(0, 0, 1, 0, 0, -1), 0, 10, true, 1, 0, 0},
        {"outside", ray(0.75f, 0.75f, 1, 0, 0, -1), 0, 10, false, 0, 0, 0},
        {"exactly at t_max", ray(0.25f, 0.25f, 2, 0, 0, -1), 0, 2, false, 0, 0, 0},
        {"exactly at t_min", ray(0.25f, 0.25f, 2, 0, 0, -1), 2, 10, false, 0, 0, 0},
        {"behind the origin", ray(0.25f, 0.25f, 2, 0, 0, 1), 0, 10, false, 0, 0, 0},
        {"parallel to the plane", ray(0.25f, 0.25f, 0, 1, 0, 0), -10, 10, false, 0, 0, 0},
        {"NaN origin", ray(nan, 0.25f, 2, 0, 0, -1), 0, 10, false, 0, 0, 0},
        {"NaN direction", ray(0.25f, 0.25f, 2, nan, 0, -1), 0, 10, false, 0, 0, 0},
        {"NaN interval", ray(0.25f, 0.25f, 2, 0, 0, -1), 0, std::nan(""), false, 0, 0, 0},
    };
    const Mesh_view v = m.view();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Marks t as untouched. No hit in the table has a negative distance, so -1 can't be
        // mistaken for a result.
        double t = -1;
        RTTRI::Vector2d b;
        const bool full = Triangle::of(v, 0).intersect(v, c.r, 0.0f, c.t_min, c.t_max, &t, &b);
        const bool test = Triangle::of(v, 0).intersect(v, c.r, 0.0f, c.t_min, c.t_max);
        EXPECT_EQ(full, c.hit);
        EXPECT_EQ(test, c.hit);
        if (c.hit) {
            EXPECT_DOUBLE_EQ(t, c.t);
            EXPECT_DOUBLE_EQ(b.x, c.b1);
            EXPECT_DOUBLE_EQ(b.y, c.b2);
        } else {
            EXPECT_EQ(t, -1) << "a miss writes nothing";
        }
    }
}

TEST(Ray_triangle, degenerate_triangle_is_missed)
{
    Mesh m;
    // The three corners lie on one line, so E1 x E2 is zero. The ray passes right through the
    // middle corner (1, 1, 0), where a triangle with an area would count as hit.
    m.positions = {SCENE::make_vector3(0, 0, 0), SCENE::make_vector3(1, 1, 0),
                   SCENE::make_vector3(2, 2, 0)};
    m.corners = {0, 1, 2};
    const Mesh_view v = m.view();
    EXPECT_FALSE(Triangle::of(v, 0).intersect(v, ray(1, 1, 1, 0, 0, -1), 0, 0, 10));
}

TEST(Ray_triangle, nearest_leaf_records_only_true_nearer_hits)
{
    // Triangles at z = 1, 3, 3 (a tie) and 0.5 (behind t_min); the ray comes down from z = 5.
    const Mesh m = right_triangles({1.0f, 3.0f, 3.0f, 4.9f});
    // From z = 5 the distances are 4 for triangle 0, 2 for triangles 1 and 2, and about 0.1 for
    // triangle 3, which is below the t_min of 0.5.
    const Mesh_view v = m.view();
    const RDIFF::Ray r = ray(0.2f, 0.2f, 5, 0, 0, -1);
    RDIFF::Ray_info info;
    info.set(r);
    struct Case {
        std::vector<std::uint32_t> items;
        double t_min;
        std::uint32_t hit;
        double t;
    };
    // In {0, 1, 2} triangle 0 is recorded at 4, triangle 1 replaces it at 2, and triangle 2, also
    // at 2, is not strictly nearer and changes nothing. Reversing the list therefore reverses the
    // winner. The empty list must leave the starting id and distance alone.
    const Case cases[] = {
        {{0, 1, 2}, 0.5, 1, 2.0},   // the tie keeps the earlier triangle
        {{2, 1, 0}, 0.5, 2, 2.0},
        {{0}, 0.5, 0, 4.0},
        {{3, 0}, 0.5, 0, 4.0},      // triangle 3 lies before t_min
        {{}, 0.0, 0xFFFFFFFFu, 100.0},
    };
    for (const Case& c : cases) {
        double best = 100.0;
        RTTRI::Vector2d bary;
        RTTRI::Triangle_intersector leaf{&v, 0.0f, 0xFFFFFFFFu, &best, &bary};
        // Starts equal to best, as the leaf requires a t_max no greater than its recorded
        // distance. It is passed by reference and must come back shortened to the same value as
        // best.
        double t_max = best;
        leaf.intersect(r, info, c.t_min, t_max, c.items.data(),
                       static_cast<std::uint32_t>(c.items.size()));
        EXPECT_EQ(leaf.hit, c.hit);
        EXPECT_DOUBLE_EQ(best, c.t);
        EXPECT_DOUBLE_EQ(t_max, c.t);

        RTTRI::Triangle_test_intersector any{&v, 0.0f, 0xFFFFFFFFu};
        // Each non-empty list holds triangle 0, whose distance of 4 lies within the interval, so
        // only the empty list may report no hit.
        EXPECT_EQ(any.intersect(r, info, c.t_min, 100.0, c.items.data(),
                                static_cast<std::uint32_t>(c.items.size())),
                  !c.items.empty());
    }
}

TEST(Ray_triangle, box_and_geometric_normals)
{
    Mesh m;
    m.positions = {SCENE::make_vector3(1, 5, -2), SCENE::make_vector3(-3, 2, 0),
                   SCENE::make_vector3(0, 7, 4)};
    m.corners = {0, 1, 2};
    const Mesh_view v = m.view();
    // The extremes come from different corners: the second gives the lowest x and y, the first the
    // highest x and lowest z, the third the highest y and z. A box built from fewer than three
    // corners would fail.
    const RTTRI::Bbox3f b = Triangle::of(v, 0).get_bbox(v);
    EXPECT_EQ(b.min.x, -3);
    EXPECT_EQ(b.max.x, 1);
    EXPECT_EQ(b.min.y, 2);
    EXPECT_EQ(b.max.y, 7);
    EXPECT_EQ(b.min.z, -2);
    EXPECT_EQ(b.max.z, 4);
    const Mesh flat = right_triangles({0.0f});
    const Mesh_view fv = flat.view();
    RTTRI::Vector3f n[3];
    // E1 = (1, 0, 0) and E2 = (0, 1, 0), so E1 x E2 = (0, 0, 1). Swapping two corners would flip
    // the sign.
    Triangle::of(fv, 0).get_normals(fv, n);
    for (const auto& normal : n) {
        EXPECT_EQ(normal.x, 0);
        EXPECT_EQ(normal.y, 0);
        EXPECT_EQ(normal.z, 1) << "counter-clockwise seen from +z";
    }
}

TEST(Ray_triangle, module_enters_and_leaves_the_table)
{
    EXPECT_TRUE(RTTRI::Mod_rttri::init());
    // ASSERT rather than EXPECT, because the next line dereferences the instance.
    ASSERT_NE(RTTRI::Mod_rttri::get_instance(), nullptr);
    EXPECT_EQ(RTTRI::Mod_rttri::get_instance()->get_status(), 1);
    EXPECT_STREQ(SYSTEM::Module::id_to_name(172), "RTTR");
    RTTRI::Mod_rttri::exit();
    EXPECT_EQ(RTTRI::Mod_rttri::get_instance(), nullptr);
}

} // namespace
