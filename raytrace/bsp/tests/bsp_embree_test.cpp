// The triangle BSP and its intersector against Embree on the same triangles: random rays and
// eye rays, nearest and any hit. A disagreement is accepted only where the ray grazes an edge
// or vertex of the triangle one of the two found, judged in double precision.
#include "raytrace/bsp/testing/bsp_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace QV {
namespace BSP {
namespace {

using namespace TESTING;

// Barycentric distance to an edge, or sine of the angle to the plane, within which single
// precision tracers legitimately differ.
const double GRAZE = 1e-4;

struct Fixture {
    std::string name;
    Mesh_geometry scene;
    // Random rays only. compare adds 64 * 64 = 4096 eye rays, so 60000 here means 64096 rays
    // traced.
    std::size_t rays;
};

// Brute force in double: whether some triangle is crossed well inside its edges at a
// distance in (tmin, tmax).
bool robust_hit_exists(const SWRCLIB::Ray_data& ray, const Soup& world)
{
    // Written as i + 2 < size so that an empty soup ends the loop at once, where size - 2 would
    // wrap around.
    for (std::size_t i = 0; i + 2 < world.size(); i += 3) {
        const Vector3f* t = &world[i];
        // Grazed triangles go first. Those left are crossed clear of their edges and not nearly
        // parallel to the ray, so the divisions by det below are well conditioned.
        if (grazes(ray, t, GRAZE))
            continue;
        double e1[3], e2[3], T[3];
        const double D[3] = {ray.ray.direction.x, ray.ray.direction.y, ray.ray.direction.z};
        for (int j = 0; j < 3; ++j) {
            e1[j] = double(t[1][j]) - t[0][j];
            e2[j] = double(t[2][j]) - t[0][j];
            T[j] = double(ray.ray.origin[j]) - t[0][j];
        }
        // The Moller-Trumbore test: p = D x e2, q = T x e1, and det = e1 . p. Then u, v and the
        // distance d are the dot products T . p, D . q and e2 . q, each divided by det.
        const double p[3] = {D[1] * e2[2] - D[2] * e2[1], D[2] * e2[0] - D[0] * e2[2],
                             D[0] * e2[1] - D[1] * e2[0]};
        const double det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
        const double u = (T[0] * p[0] + T[1] * p[1] + T[2] * p[2]) / det;
        const double q[3] = {T[1] * e1[2] - T[2] * e1[1], T[2] * e1[0] - T[0] * e1[2],
                             T[0] * e1[1] - T[1] * e1[0]};
        const double v = (D[0] * q[0] + D[1] * q[1] + D[2] * q[2]) / det;
        const double d = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) / det;
        // The 1e-9 keeps a margin when min_distance is 0, where the relative factor alone would
        // give none.
        if (u > 0 && v > 0 && u + v < 1 && d > ray.min_distance * (1 + 1e-6) + 1e-9)
            return true;
    }
    return false;
}

// Gives side * side rays from one eye point through a square grid in the plane z = c.z. Unlike the
// random rays they share their origin and change direction in small steps.
std::vector<SWRCLIB::Ray_data> eye_rays(const Bbox3f& box, int side)
{
    std::vector<SWRCLIB::Ray_data> rays;
    Vector3f c, e;
    for (int j = 0; j < 3; ++j) {
        c[j] = 0.5f * (box.min[j] + box.max[j]);
        e[j] = box.max[j] - box.min[j];
    }
    // The largest extent serves both grid axes and the eye offset, so a long or flat box is still
    // covered and the eye stands 1.6 extents above its centre in z.
    const float r = std::max(e.x, std::max(e.y, e.z));
    const Vector3f eye{c.x + 0.7f * r, c.y + 0.5f * r, c.z + 1.6f * r};
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            // With side = 64 the offsets run from -0.5 to 63/64 - 0.5 = 0.484375 of the extent, so
            // the far edge itself is not sampled.
            const Vector3f target{c.x + r * (float(x) / float(side) - 0.5f),
                                  c.y + r * (float(y) / float(side) - 0.5f), c.z};
            SWRCLIB::Ray_data ray;
            ray.set(eye, Vector3f{target.x - eye.x, target.y - eye.y, target.z - eye.z});
            rays.push_back(ray);
        }
    return rays;
}

// Through one triangle BSP over everything, or (two_level) through a master BSP whose cells
// have trees of their own.
void compare(Fixture& f, bool fold, std::uint32_t space, bool two_level = false)
{
    const Soup world = f.scene.world_soup();
    ASSERT_FALSE(world.empty()) << f.name;
    // Soup index of each (object, region) start, for naming Embree's primitive.
    std::vector<std::vector<std::size_t>> first(f.scene.objects.size());
    // Counts triangles, not points, and relies on world_soup listing regions in this same object
    // and region order. Regions of 4000 and 1000 triangles in object 0 give the first region of
    // object 1 the start 5000.
    std::size_t at = 0;
    for (std::size_t o = 0; o < f.scene.objects.size(); ++o)
        for (const Soup& s : f.scene.objects[o].regions) {
            first[o].push_back(at);
            at += s.size() / 3;
        }
    const Bbox3f bounds = f.scene.bounds();
    // With two_level this tree gets no regions, so a hit can then come only through the master
    // BSP.
    Triangle_bsp tree(f.scene, whole_arguments(bounds, fold, space),
                      two_level ? std::vector<Region>() : f.scene.all_objects());
    Immediate_jobs jobs(f.scene);
    Master_bsp::Arguments ma;
    ma.name = "Master.TopLevel";
    ma.category = space == 1 ? 1 : 0;
    ma.folding = fold;
    std::unique_ptr<Master_bsp> master;
    if (two_level) {
        master = std::make_unique<Master_bsp>(f.scene, ma, std::vector<std::uint64_t>(), &jobs);
        // With a single leaf the two-level run would not exercise the walk from cell to cell.
        EXPECT_GT(master->get_leaves().size(), 1u) << f.name;
    }
    Embree_reference embree(world);
    Bsp_intersector isect(&f.scene);
    isect.get_flags_checker().ray_mask = 0xFFFFFFFFu;
    isect.set_triangle_bsp_source(&jobs);
    auto trace = [&](const SWRCLIB::Ray_data& ray, bool any, Bsp_hit* hit) {
        if (master)
            isect.intersect(master.get(), ray, any, hit);
        else
            isect.intersect(tree, ray, any, hit);
    };
    // The fixed seed repeats the same rays in each run, so a ray index in a failure message can be
    // traced again.
    std::mt19937 rng(17);
    std::vector<SWRCLIB::Ray_data> rays = random_rays(rng, world, bounds, f.rays);
    const std::vector<SWRCLIB::Ray_data> eyes = eye_rays(bounds, 64);
    rays.insert(rays.end(), eyes.begin(), eyes.end());
    std::size_t hits = 0, grazes_allowed = 0;
    for (std::size_t i = 0; i < rays.size(); ++i) {
        const SWRCLIB::Ray_data& ray = rays[i];
        Bsp_hit hit;
        trace(ray, false, &hit);
        float et = 0;
        unsigned prim = 0;
        const bool eh = embree.intersect(ray, &et, &prim);
        const bool oh = hit.kind != 0;
        std::size_t ours = 0;
        // Turns object, region and triangle within the region into one soup index, the numbering
        // Embree uses for prim.
        if (oh)
            ours = first[hit.leaf_index][hit.region_index] + hit.triangle_index;
        if (oh && eh) {
            ++hits;
            const Vector3f* tri = &world[3 * prim];
            bool same = true;
            // hit.triangle holds one corner and the two edges from it. Exact float comparison
            // works because the same subtractions are done here on the soup. Comparing corners and
            // not indices lets a triangle that occurs twice count as the same one.
            for (int j = 0; j < 3; ++j)
                same = same && hit.triangle[j] == tri[0][j] &&
                       hit.triangle[3 + j] == tri[1][j] - tri[0][j] &&
                       hit.triangle[6 + j] == tri[2][j] - tri[0][j];
            // Relative beyond distance 1 and absolute below it: 0.025 at distance 250, 0.0001 at
            // distance 0.3.
            const double tol = 1e-4 * std::max(1.0, double(et));
            if (same) {
                // Along a nearly parallel triangle the distance is ill-conditioned.
                if (std::fabs(hit.distance - double(et)) > tol && !grazes(ray, tri, GRAZE))
                    ADD_FAILURE() << f.name << " ray " << i << ": distance " << hit.distance
                                  << ", Embree " << et;
                continue;
            }
            // Different triangles: the same surface point on a shared edge, or the nearer
            // one grazed and only one tracer saw it.
            const bool either_grazes = grazes(ray, tri, GRAZE) || grazes(ray, &world[3 * ours], GRAZE);
            if (std::fabs(hit.distance - double(et)) <= tol || either_grazes) {
                ++grazes_allowed;
                continue;
            }
            ADD_FAILURE() << f.name << " ray " << i << ": triangle " << ours << " at "
                          << hit.distance << ", Embree " << prim << " at " << et;
        } else if (oh != eh) {
            // Only one tracer hit, so the graze is judged on the triangle which that one reported.
            const std::size_t t = oh ? ours : prim;
            if (grazes(ray, &world[3 * t], GRAZE)) {
                ++grazes_allowed;
                continue;
            }
            ADD_FAILURE() << f.name << " ray " << i << ": " << (oh ? "only we hit " : "only Embree hits ")
                          << t;
        }
        // Any hit against rtcOccluded1.
        Bsp_hit any;
        trace(ray, true, &any);
        const bool eo = embree.occluded(ray);
        EXPECT_EQ(any.kind != 0, oh) << f.name << " ray " << i;
        if ((any.kind != 0) != eo) {
            EXPECT_FALSE(robust_hit_exists(ray, world)) << f.name << " ray " << i;
            ++grazes_allowed;
        }
    }
    // A run in which nearly all rays miss would prove little. With 64096 rays more than 12819 must
    // hit in both tracers.
    EXPECT_GT(hits, rays.size() / 5) << f.name;
    // Accepted disagreements are capped at about one in a hundred, 640 for 64096 rays, so a
    // systematic error cannot hide behind the graze rule.
    EXPECT_LT(grazes_allowed, rays.size() / 100 + 1) << f.name;
}

const char* const models[] = {"WusonOBJ.obj", "spider.obj", "regr01.obj", "box.obj",
                              "concave_polygon.obj", "testmixed.obj"};

TEST(Triangle_bsp_against_embree, obj_models_plain_and_folded)
{
    for (const char* model : models) {
        Fixture f{model, {}, 60000};
        f.scene.objects.resize(1);
        f.scene.objects[0].regions = load_obj(std::string("/usr/share/assimp/models/OBJ/") + model);
        // Ends the whole test at the first model without regions; the models after it are not
        // tried.
        ASSERT_FALSE(f.scene.objects[0].regions.empty())
            << model << ": assimp-testmodels is not installed, or the model no longer reads";
        compare(f, false, 1);
        compare(f, true, 1);
    }
}

TEST(Triangle_bsp_against_embree, placed_objects_in_parent_space)
{
    std::mt19937 rng(23);
    Fixture f{"two placed objects", {}, 150000};
    f.scene.objects.resize(2);
    f.scene.objects[0].regions = {random_soup(rng, 4000, 0.04f), random_soup(rng, 1000, 0.1f)};
    f.scene.objects[1].regions = {height_field(40)};
    Matrix4d m = Matrix4d::identity();
    // As row vectors, the matrix takes (x, y, z) to (2x + 0.5, -z, y - 0.25): a stretch in x, a
    // quarter turn about x and a move. The point (0.25, 0.5, 0.1) lands on (1, -0.1, 0.25).
    m(0, 0) = 2.0;
    m(1, 1) = 0.0;
    m(1, 2) = 1.0;
    m(2, 1) = -1.0;
    m(2, 2) = 0.0;
    m(3, 0) = 0.5;
    m(3, 2) = -0.25;
    f.scene.objects[1].to_world = m;
    f.scene.objects[1].has_matrix = true;
    compare(f, false, 0);
    compare(f, true, 0);
}

TEST(Triangle_bsp_against_embree, through_a_master_bsp_of_many_cells)
{
    std::mt19937 rng(29);
    Fixture f{"master cells", {}, 150000};
    f.scene.objects.resize(3);
    f.scene.objects[0].regions = {random_soup(rng, 3000, 0.05f), random_soup(rng, 3000, 0.02f)};
    f.scene.objects[1].regions = {height_field(30), random_soup(rng, 500, 0.2f)};
    f.scene.objects[2].regions = {random_soup(rng, 2000, 0.01f)};
    Matrix4d m = Matrix4d::identity();
    m(3, 0) = 0.6;
    m(3, 1) = -0.3;
    f.scene.objects[2].to_world = m;
    f.scene.objects[2].has_matrix = true;
    // Each region stands for far more triangles than it has, so the master BSP cuts.
    f.scene.estimate_scale = 5000;
    // The last argument selects the two-level path, where compare also checks that the master BSP
    // has more than one leaf.
    compare(f, false, 0, true);
    compare(f, true, 0, true);
}

TEST(Triangle_bsp_against_embree, a_million_triangle_mesh)
{
    Fixture f{"height field", {}, 300000};
    f.scene.objects.resize(1);
    f.scene.objects[0].regions = {height_field(708)};
    compare(f, false, 1);
}

} // namespace
} // namespace BSP
} // namespace QV
