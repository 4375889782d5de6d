// The master BVH and its intersector over placed instances of one object's master BSP, against
// Embree with one instance geometry per placement.
#include "raytrace/bsp/master_bvh.h"
#include "raytrace/bsp/testing/bsp_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace QV {
namespace BSP {
namespace {

using namespace TESTING;

// Inverse of a 4x4 matrix by Gauss-Jordan elimination with partial pivoting.
Matrix4d inverse(const Matrix4d& m)
{
    // Holds m on the left and the identity on the right. Row operations that turn the left half
    // into the identity turn the right half into the inverse.
    double a[4][8];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 8; ++j)
            a[i][j] = j < 4 ? m(i, j) : (j - 4 == i ? 1.0 : 0.0);
    for (int c = 0; c < 4; ++c) {
        // Takes the row with the largest entry in this column, which avoids dividing by a zero or
        // tiny pivot when another row offers a better one.
        int p = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[p][c]))
                p = r;
        for (int j = 0; j < 8; ++j)
            std::swap(a[c][j], a[p][j]);
        // Not zero as long as m is invertible, which callers must ensure.
        const double d = a[c][c];
        for (int j = 0; j < 8; ++j)
            a[c][j] /= d;
        // Clears the column above the pivot as well as below it, so no back substitution is needed
        // afterwards.
        for (int r = 0; r < 4; ++r)
            if (r != c) {
                const double f = a[r][c];
                for (int j = 0; j < 8; ++j)
                    a[r][j] -= f * a[c][j];
            }
    }
    Matrix4d out;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out(i, j) = a[i][j + 4];
    return out;
}

// Rotates about z, scales evenly and then moves. Points are row vectors, so the translation is in
// row 3: at a quarter turn and scale 1, (1, 0, 0) goes to (0, 1, 0) plus the translation.
Matrix4d placement(float angle, float scale, float tx, float ty, float tz)
{
    Matrix4d m = Matrix4d::identity();
    m(0, 0) = scale * std::cos(angle);
    m(0, 1) = scale * std::sin(angle);
    m(1, 0) = -scale * std::sin(angle);
    m(1, 1) = scale * std::cos(angle);
    m(2, 2) = scale;
    m(3, 0) = tx;
    m(3, 1) = ty;
    m(3, 2) = tz;
    return m;
}

// The ray parameter where the world ray meets the plane of a placed triangle, all in double.
double exact_distance(const SWRCLIB::Ray_data& ray, const Vector3f* local, const Matrix4d& m)
{
    // Moves the corners to world space. There is no division by w, because the matrices from
    // placement() leave w at 1.
    double v[3][3];
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 3; ++j)
            v[k][j] = double(local[k].x) * m(0, j) + double(local[k].y) * m(1, j) +
                      double(local[k].z) * m(2, j) + m(3, j);
    double e1[3], e2[3], n[3];
    for (int j = 0; j < 3; ++j) {
        e1[j] = v[1][j] - v[0][j];
        e2[j] = v[2][j] - v[0][j];
    }
    // The normal is left unnormalized, since its length cancels in the quotient below.
    n[0] = e1[1] * e2[2] - e1[2] * e2[1];
    n[1] = e1[2] * e2[0] - e1[0] * e2[2];
    n[2] = e1[0] * e2[1] - e1[1] * e2[0];
    const double o[3] = {ray.ray.origin.x, ray.ray.origin.y, ray.ray.origin.z};
    const double d[3] = {ray.ray.direction.x, ray.ray.direction.y, ray.ray.direction.z};
    double num = 0, den = 0;
    for (int j = 0; j < 3; ++j) {
        num += (v[0][j] - o[j]) * n[j];
        den += d[j] * n[j];
    }
    // Solves (o + t * d - v0) . n = 0 for t. A ray parallel to the plane would make the divisor 0;
    // the caller asks only about triangles that both tracers hit.
    return num / den;
}

class One_master : public Master_bsp_source {
public:
    const Master_bsp* master = nullptr;
    std::uint32_t hidden_leaf = 0xFFFFFFFFu;
    // Tag 1 is the one that Placed_scene::place() writes into its instances. Other tags have no
    // master tree.
    const Master_bsp* get_master_bsp(DB::Tag tag) override { return tag.m_tag == 1 ? master : nullptr; }
};

// The object's triangles, placed as instances whose leaf index is their number.
struct Placed_scene {
    Mesh_geometry object;
    // Runs parallel to instances: entry k of both describes placement k, and k is also its leaf
    // index.
    std::vector<Matrix4d> to_world;
    std::vector<Bsp_instance> instances;

    Placed_scene() { object.other_leaf_flags = 0xFFFFFFFFu; }

    // The object must have its triangles before the first call, because the box is computed from
    // them here.
    void place(const Matrix4d& m)
    {
        Bsp_instance i;
        // Read before the push below, so the first placement gets 0.
        i.leaf_index = to_world.size();
        // Queries carry the ray into the object's space, so the instance keeps the inverse, while
        // the box stays in world space.
        i.world_to_instance = inverse(m);
        Bbox3f box = empty_box();
        for (const Vector3f& p : object.world_soup())
            box.insert(transform_point(m, p));
        // The margin covers float rounding in the transformed corners, which could otherwise let a
        // ray at the rim miss the box.
        enlarge_box(&box, 1e-5f);
        i.bbox = box;
        i.master_bsp = DB::Tag(1);
        to_world.push_back(m);
        instances.push_back(i);
    }
};

class Hiding_geometry : public Mesh_geometry {
public:
    // Leaf index of the placement to disable; NO_INDEX disables none.
    std::uint64_t hidden = NO_INDEX;
    // The two results differ in bit 0 alone, and the placement that has it set is the one rays
    // must pass through.
    std::uint32_t get_instance_flags(const Bsp_instance& i) override
    {
        return i.leaf_index == hidden ? 0xFFFFFFFFu : 0xFFFFFFFEu;
    }
};

TEST(Master_bvh_against_embree, placed_instances_of_one_object)
{
    std::mt19937 rng(41);
    Placed_scene scene;
    scene.object.objects.resize(1);
    // Two regions, so that a hit's region index has to be taken into account when triangles are
    // numbered.
    scene.object.objects[0].regions = {height_field(60), random_soup(rng, 2000, 0.03f)};
    // Lays out a grid of four columns and three rows with varying turn, size and height. For k = 5
    // the angle is 2.5, the scale 0.6 and the offset (1.2, 1.3, 0.4).
    for (int k = 0; k < 12; ++k)
        scene.place(placement(0.5f * float(k), 0.5f + 0.1f * float(k % 4), float(k % 4) * 1.2f,
                              float(k / 4) * 1.3f, 0.2f * float(k % 3)));
    Immediate_jobs jobs(scene.object);
    Master_bsp::Arguments a;
    a.name = "Master.Object";
    a.category = 1;
    const Master_bsp master(scene.object, a, {}, &jobs);
    One_master masters;
    masters.master = &master;
    const Master_bvh bvh("Master.Instances", scene.instances);
    ASSERT_EQ(bvh.get_instances().size(), scene.instances.size());
    Master_bvh_intersector isect(&scene.object, &masters, &jobs);
    isect.get_bsp_intersector().get_flags_checker().ray_mask = 0xFFFFFFFFu;

    const Soup local = scene.object.world_soup();
    // Gets the matrices in placement order, so Embree's instance number can be compared with our
    // leaf index.
    const Embree_instances embree(local, scene.to_world);
    // Placement k fills one consecutive block, so triangle t of placement k has number k *
    // per_instance + t and starts at three times that number.
    Soup world;
    for (const Matrix4d& m : scene.to_world)
        for (const Vector3f& p : local)
            world.push_back(transform_point(m, p));
    Bbox3f bounds = empty_box();
    for (const Vector3f& p : world)
        bounds.insert(p);
    const std::vector<SWRCLIB::Ray_data> rays = random_rays(rng, world, bounds, 60000);
    const std::size_t per_instance = local.size() / 3;
    std::size_t hits = 0;
    for (std::size_t r = 0; r < rays.size(); ++r) {
        const SWRCLIB::Ray_data& ray = rays[r];
        Bsp_hit hit;
        isect.intersect(&bvh, ray, false, &hit);
        float et = 0.0f;
        unsigned einst = 0, eprim = 0;
        const bool eh = embree.intersect(ray, &et, &einst, &eprim);
        const bool oh = hit.kind != 0;
        // Any hit agrees with the nearest.
        Bsp_hit any;
        isect.intersect(&bvh, ray, true, &any);
        EXPECT_EQ(any.kind != 0, oh) << "ray " << r;
        // Where rtcOccluded1 disagrees, the nearest hits disagreed too (a graze, judged below).
        if ((any.kind != 0) != embree.occluded(ray)) {
            EXPECT_NE(oh, eh) << "ray " << r;
        }
        std::size_t ours = 0, theirs = 0;
        if (oh) {
            // The triangle index counts within its region, while Embree numbers the whole object.
            // The sizes of the earlier regions are added: triangle 10 of region 1 becomes 10 plus
            // the triangle count of region 0.
            std::size_t first = 0;
            for (std::uint64_t k = 0; k < hit.region_index; ++k)
                first += scene.object.objects[0].regions[k].size() / 3;
            ours = hit.leaf_index * per_instance + first + hit.triangle_index;
        }
        if (eh)
            theirs = einst * per_instance + eprim;
        if (oh && eh && ours == theirs) {
            ++hits;
            // Where the two differ, ours must agree with the distance computed in double.
            const double tol = 1e-4 * std::max(1.0, double(et));
            if (std::fabs(hit.distance - et) > tol) {
                // The remainder removes the placement from the number and leaves the triangle
                // within the object, whose three corners are then read in object space.
                const double exact = exact_distance(ray, &local[3 * (ours % per_instance)],
                                                    scene.to_world[hit.leaf_index]);
                EXPECT_NEAR(hit.distance, exact, tol) << "ray " << r;
            }
            continue;
        }
        // Different triangles at the same distance are a tie, as on a shared edge, and either
        // answer is accepted.
        if (oh && eh && std::fabs(hit.distance - et) <= 1e-4 * std::max(1.0, double(et)))
            continue;
        if (oh != eh || ours != theirs) {
            // A side that missed still has number 0, so each test is guarded by its own hit flag;
            // otherwise triangle 0 would be judged for it.
            const bool graze = (oh && grazes(ray, &world[3 * ours], 1e-4)) ||
                               (eh && grazes(ray, &world[3 * theirs], 1e-4));
            EXPECT_TRUE(graze) << "ray " << r << ": ours " << (oh ? long(ours) : -1) << ", Embree "
                               << (eh ? long(theirs) : -1);
        }
    }
    // More than 12000 of the 60000 rays must agree on the very same triangle, so the case can't
    // pass on misses and grazes alone.
    EXPECT_GT(hits, rays.size() / 5);
}

TEST(Master_bvh, disabled_placements_and_empty_boxes_are_never_hit)
{
    Hiding_geometry object;
    object.other_leaf_flags = 0xFFFFFFFFu;
    object.objects.resize(1);
    object.objects[0].regions = {{Vector3f{0, 0, 0}, Vector3f{1, 0, 0}, Vector3f{0, 1, 0}}};
    Immediate_jobs jobs(object);
    Master_bsp::Arguments a;
    a.category = 1;
    const Master_bsp master(object, a, {}, &jobs);
    One_master masters;
    masters.master = &master;
    Bsp_instance near, far, empty;
    near.leaf_index = 0;
    near.bbox = Bbox3f(Vector3f{0, 0, 0}, Vector3f{1, 1, 0});
    enlarge_box(&near.bbox, 1e-5f);
    near.master_bsp = DB::Tag(1);
    // Takes over the tag and the padded box of the first placement, so just the index, the depth
    // and the box's z range change.
    far = near;
    far.leaf_index = 1;
    far.world_to_instance(3, 2) = 1.0; // world z = -1 maps to the object's plane
    far.bbox.min.z -= 1.0f;
    far.bbox.max.z -= 1.0f;
    // The box is left as constructed. This one and the two boxes with an infinite or NaN bound
    // must be dropped, which leaves 2 of the 5 instances.
    empty.leaf_index = 2;
    empty.master_bsp = DB::Tag(1);
    Bsp_instance endless = near;
    endless.leaf_index = 3;
    endless.bbox.max.x = INFINITY;
    Bsp_instance not_a_box = near;
    not_a_box.leaf_index = 4;
    not_a_box.bbox.min.y = NAN;
    const Master_bvh bvh("Master.Instances", {near, far, empty, endless, not_a_box});
    EXPECT_EQ(bvh.get_instances().size(), 2u);
    Master_bvh_intersector isect(&object, &masters, &jobs);
    isect.get_bsp_intersector().get_flags_checker().ray_mask = 0xFFFFFFFFu;
    SWRCLIB::Ray_data ray;
    // Passes through (0.2, 0.2), inside the triangle, and meets the plane z = 0 at distance 3 and
    // the plane z = -1 at distance 4.
    ray.set(Vector3f{0.2f, 0.2f, 3}, Vector3f{0, 0, -1});
    // With none hidden the nearer placement wins. Hiding 0 lets the ray go on to placement 1 at
    // distance 4, and hiding 1 changes nothing.
    struct {
        std::uint64_t hidden;
        std::uint64_t leaf;
        double distance;
    } cases[] = {{NO_INDEX, 0, 3.0}, {0, 1, 4.0}, {1, 0, 3.0}};
    for (const auto& c : cases) {
        // Changed between queries on the same hierarchy, so the flags have to be read while the
        // ray is traced and not when the hierarchy is built.
        object.hidden = c.hidden;
        Bsp_hit hit;
        isect.intersect(&bvh, ray, false, &hit);
        ASSERT_NE(hit.kind, 0) << c.hidden;
        EXPECT_EQ(hit.leaf_index, c.leaf) << c.hidden;
        EXPECT_NEAR(hit.distance, c.distance, 1e-6) << c.hidden;
    }
    // A miss keeps the caller's lowered distance.
    SWRCLIB::Ray_data away = ray;
    away.set(Vector3f{5, 5, 3}, Vector3f{0, 0, -1});
    // The limit replaces the hit's far starting distance, so a miss reports 10.
    away.max_distance = 10.0;
    Bsp_hit none;
    isect.intersect(&bvh, away, false, &none);
    EXPECT_EQ(none.kind, 0);
    EXPECT_EQ(none.distance, 10.0);
}

TEST(to_instance_space, keeps_distances_and_divides_the_origin_by_w)
{
    Matrix4d m = Matrix4d::identity();
    m(0, 0) = 2.0;
    m(3, 1) = 1.0;
    SWRCLIB::Ray_data ray;
    ray.set(Vector3f{1, 1, 1}, Vector3f{-1, 0, 0});
    ray.ray_mask = 6;
    // The point (1, 1, 1) goes to (2, 2, 1). The direction becomes (-2, 0, 0) and isn't
    // normalized, so a given ray parameter means the same point in both spaces and distances need
    // no conversion.
    const SWRCLIB::Ray_data local = to_instance_space(ray, m);
    EXPECT_EQ(local.ray.origin.x, 2.0f);
    EXPECT_EQ(local.ray.origin.y, 2.0f);
    EXPECT_EQ(local.ray.direction.x, -2.0f);
    EXPECT_EQ(local.info.dir_sign[0], 0u);
    EXPECT_EQ(local.ray_mask, 6u);
    // The origin's x is now 2 / 2 = 1.
    m(3, 3) = 2.0;
    EXPECT_EQ(to_instance_space(ray, m).ray.origin.x, 1.0f);
}

} // namespace
} // namespace BSP
} // namespace QV
