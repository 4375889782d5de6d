// The scene intersector over the master BSP and the master BVH: nearest hits and every
// crossing along a ray against Embree and a double-precision reference on the same world
// triangles, the guard that keeps leaving rays off their own surface (grazing, tilted by one
// degree, far from the origin), finalisation with its checks of the mesh, and the walk's cut.
#include "raytrace/swrclib/swrclib.h"
#include "raytrace/swrclib/swrclib_intersector.h"
#include "raytrace/swrclib/testing/swrclib_fixtures.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <utility>

namespace QV {
namespace SWRCLIB {
namespace {

using BSP::TESTING::Embree_reference;
using TESTING::Region_extras;
using TESTING::Soup;
using TESTING::Soup_world;

// Traces rays through small worlds and compares the hits with an independent answer: Embree on the
// world triangles, crossings computed in double, or values worked out by hand. A Soup_world holds
// top-level meshes and placed copies, gives its sources to an Intersector, and maps a hit back to
// a triangle index or an exact distance. A state is filled by intersect, completed by finalize,
// and can be passed on as the previous hit of a ray leaving that surface. Rays too near an edge to
// decide are skipped or tolerated up to a limit; GRAZE is the slack for this, in barycentric
// units.
const double GRAZE = 1e-4;

// Carries over origin and direction alone. The interval goes to intersect as separate arguments,
// and the ray differentials keep their defaults.
RDIFF::Ray_diff to_ray(const Ray_data& r)
{
    RDIFF::Ray_diff ray;
    ray.origin = r.ray.origin;
    ray.direction = r.ray.direction;
    return ray;
}

// Every crossing of the ray with the soup beyond t_min, in double; false when the ray
// grazes some triangle, so that tracers in single precision may differ.
bool crossings(const Ray_data& ray, const Soup& soup, std::vector<std::pair<double, std::size_t>>* out)
{
    // Each triangle is solved by the Moeller-Trumbore method: with T the origin relative to the
    // first corner, triple products give the barycentric coordinates u and v and the distance d.
    out->clear();
    for (std::size_t i = 0; i + 2 < soup.size(); i += 3) {
        const Vector3f* t = &soup[i];
        double e1[3], e2[3], T[3];
        const double D[3] = {ray.ray.direction.x, ray.ray.direction.y, ray.ray.direction.z};
        for (int j = 0; j < 3; ++j) {
            // The cast comes before the subtraction, so the difference is taken in double and adds
            // no single-precision rounding of its own.
            e1[j] = double(t[1][j]) - t[0][j];
            e2[j] = double(t[2][j]) - t[0][j];
            T[j] = double(ray.ray.origin[j]) - t[0][j];
        }
        const double p[3] = {D[1] * e2[2] - D[2] * e2[1], D[2] * e2[0] - D[0] * e2[2],
                             D[0] * e2[1] - D[1] * e2[0]};
        // The triple product e1 . (D x e2) is zero for a ray parallel to the triangle and for a
        // triangle without area. Neither has a single crossing point, and the divisions below need
        // a nonzero value.
        const double det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
        if (det == 0.0)
            continue;
        const double u = (T[0] * p[0] + T[1] * p[1] + T[2] * p[2]) / det;
        const double q[3] = {T[1] * e1[2] - T[2] * e1[1], T[2] * e1[0] - T[0] * e1[2],
                             T[0] * e1[1] - T[1] * e1[0]};
        const double v = (D[0] * q[0] + D[1] * q[1] + D[2] * q[2]) / det;
        // The distance counts in lengths of the ray direction, which need not be a unit vector.
        // Hit distances of the intersector use the same measure, so the two compare directly.
        const double d = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) / det;
        // The edges are widened so that a near miss still reaches the graze test: u = 1.00005 with
        // v = 0 lies outside the triangle but within 1 + 1e-4, and goes on. Triangles behind the
        // start are dropped before that test, so grazing one of them does not cost the ray.
        if (u < -GRAZE || v < -GRAZE || u + v > 1 + GRAZE || d <= ray.min_distance)
            continue;
        if (BSP::TESTING::grazes(ray, t, GRAZE))
            return false;
        // Three vertices make a triangle, so i / 3 is its index in the soup, the same numbering
        // that world_triangle gives for a hit.
        out->push_back({d, i / 3});
    }
    // The order by distance is what the walk has to reproduce, and it also lets the loop below
    // find close pairs by looking at neighbours alone.
    std::sort(out->begin(), out->end());
    // Two crossings this close are one surface met twice at an edge, or touching surfaces.
    for (std::size_t k = 1; k < out->size(); ++k)
        if ((*out)[k].first - (*out)[k - 1].first <= 1e-5 * std::max(1.0, (*out)[k].first))
            return false;
    // An empty list returns true as well: a clear miss is a firm answer, and the walk must then
    // report no hit.
    return true;
}

// Distances agree to 1e-5 relative to the scale of the ray: its length to the hit, or the
// magnitude of its origin in units of its direction, whichever is larger (far from the origin
// single-precision coordinates carry no more than that).
double tolerance(const Ray_data& ray, double t)
{
    const Vector3f& o = ray.ray.origin;
    const Vector3f& d = ray.ray.direction;
    // The largest origin coordinate divided by the length of the direction. An origin at 1e4 with
    // a unit direction gives a reach of 1e4 and so a tolerance of 0.1; with a direction of length
    // 2 it is 5e3 and 0.05. Near the origin the floor of 1 keeps the tolerance at 1e-5.
    const double reach = std::max(std::fabs(o.x), std::max(std::fabs(o.y), std::fabs(o.z))) /
                         std::sqrt(double(d.x) * d.x + double(d.y) * d.y + double(d.z) * d.z);
    return 1e-5 * std::max(1.0, std::max(t, reach));
}

// The receiver handed to intersect_all, which notes each hit in the order it is reported. The
// world must be set, since it turns hits into triangle indices; the ray is optional, and without
// it no exact distances are stored.
struct Recorder {
    const Soup_world* world = nullptr;
    std::vector<std::pair<double, std::size_t>> hits;
    std::vector<bool> finalized;
    std::vector<double> exact;
    const Ray_data* ray = nullptr;
    // Counts the set-ups, so that a test can tell how many intersect calls a walk made.
    unsigned prepared = 0;
    void prepare() { ++prepared; }
    float time() const { return 0.0f; }
    bool process_intersection(Intersection_state& state)
    {
        hits.push_back({state.hit.distance, world->world_triangle(state.hit)});
        // Noted at the moment of the call, to show that the walk finalises a state before handing
        // it over.
        finalized.push_back(state.finalized);
        if (ray)
            exact.push_back(world->exact_distance(*ray, state.hit));
        // True lets the walk go on to the next surface, so a full walk ends by itself at the first
        // miss or at its cut.
        return true;
    }
};

// A model of the assimp test set, in the top level and placed twice through the master BVH.
// Moved far from the origin it is also scaled up to a few thousand units, so that its float
// coordinates keep the precision of a mesh of that size there.
struct Model_world {
    Soup_world world;
    explicit Model_world(const std::string& model, float shift = 0.0f)
    {
        std::vector<Soup> regions = BSP::TESTING::load_obj("/usr/share/assimp/models/OBJ/" + model);
        BSP::Bbox3f box = BSP::empty_box();
        for (const Soup& s : regions)
            for (const Vector3f& p : s)
                box.insert(p);
        const double extent = std::max(box.max.x - box.min.x, std::max(box.max.y - box.min.y, box.max.z - box.min.z));
        // An extent of 5 units moved away from the origin gives a scale of 400 and a size of 2000.
        // Without a shift the model keeps its own size, and the test on the extent avoids dividing
        // by zero.
        const double scale = shift != 0.0f && extent > 0.0 ? 2000.0 / extent : 1.0;
        const double size = scale * extent;
        Matrix4d at = TESTING::rotation_z(0.0, scale);
        // Matrices act on row vectors here, so a translation stands in the last row, not in the
        // last column.
        at(3, 0) = at(3, 1) = at(3, 2) = shift;
        world.add_static(regions, at);
        world.set_placed(regions);
        // The two copies differ in angle and scale and are pushed aside by 0.9 and 1.1 model
        // sizes. Mixing up their transforms would therefore show as a wrong triangle or distance.
        Matrix4d a = TESTING::rotation_z(0.7, 0.8 * scale);
        Matrix4d b = TESTING::rotation_z(-1.9, 1.1 * scale);
        a(3, 0) = shift + 0.9 * size;
        a(3, 2) = shift;
        a(3, 1) = shift;
        b(3, 1) = shift - 1.1 * size;
        b(3, 0) = shift;
        b(3, 2) = shift + 0.3 * size;
        world.place(a);
        world.place(b);
        world.build();
    }
};

BSP::Bbox3f bounds(const Soup& soup)
{
    BSP::Bbox3f box = BSP::empty_box();
    for (const Vector3f& p : soup)
        box.insert(p);
    return box;
}

const char* const MODELS[] = {"spider.obj", "WusonOBJ.obj", "box.obj", "concave_polygon.obj"};

// Each ray goes through both tracers, and there are three outcomes: both agree on triangle and
// distance, both miss, or they differ. A difference is excused if an edge or a tie explains it and
// is a failure otherwise. Agreeing hits are then finalised and checked against the world triangle.
TEST(Intersector_against_embree, nearest_hits_and_their_finalised_geometry)
{
    for (float shift : {0.0f, 1e4f}) {
        for (const char* model : MODELS) {
            SCOPED_TRACE(std::string(model) + (shift != 0.0f ? " at 1e4" : ""));
            Model_world m(model, shift);
            const Soup& soup = m.world.world_soup();
            ASSERT_FALSE(soup.empty()) << "assimp-testmodels is not installed, or the model no longer reads";
            Intersector isect(m.world.sources());
            Embree_reference embree(soup);
            // The fixed seed makes the rays the same on each run, so a ray number in a failure
            // message can be traced again.
            std::mt19937 rng(7);
            const std::vector<Ray_data> rays = BSP::TESTING::random_rays(rng, soup, bounds(soup), 4000);
            unsigned agree = 0, grazes = 0, instance_hits = 0;
            for (std::size_t i = 0; i < rays.size(); ++i) {
                Intersection_state state;
                isect.intersect(state, to_ray(rays[i]), 0xFFFFFFFFu, 0.0f, 0.0, 1e30, false, nullptr);
                float et = 0;
                unsigned prim = 0;
                const bool eh = embree.intersect(rays[i], &et, &prim);
                // The 0 for a miss is a mere filler. It is a valid triangle index too, so the uses
                // below ask has_hit first.
                const std::size_t ours = state.has_hit() ? m.world.world_triangle(state.hit) : 0;
                // Placed copies are rounded to floats in the world soup Embree sees, while the
                // intersector meets them in their own space: their distances are checked
                // against the exactly placed triangle.
                const double exact = state.has_hit() ? m.world.exact_distance(rays[i], state.hit) : 0.0;
                const double reference =
                    state.hit_kind == Intersection_state::INSTANCE_HIT ? exact : double(et);
                // The same triangle is required, not just the same distance; two surfaces that lie
                // close together would otherwise pass for each other.
                if (state.has_hit() && eh && ours == prim &&
                    std::fabs(state.hit.distance - reference) <= tolerance(rays[i], reference)) {
                    ++agree;
                    instance_hits += state.hit_kind == Intersection_state::INSTANCE_HIT;
                    state.finalize();
                    // Embree's triangle index serves for the intersector's state as well, since
                    // both were just found equal. The bound is relative, with a floor for
                    // coordinates below 1: at 1e4 it allows 0.2.
                    for (int k = 0; k < 3; ++k)
                        for (int j = 0; j < 3; ++j)
                            ASSERT_NEAR(state.vertex_positions[k][j], soup[3 * prim + k][j],
                                        2e-5 * std::max(1.0f, std::fabs(soup[3 * prim + k][j])));
                    const Vector3f& a = soup[3 * prim];
                    const Vector3f& b = soup[3 * prim + 1];
                    const Vector3f& c = soup[3 * prim + 2];
                    double n[3] = {double(b.y - a.y) * (c.z - a.z) - double(b.z - a.z) * (c.y - a.y),
                                   double(b.z - a.z) * (c.x - a.x) - double(b.x - a.x) * (c.z - a.z),
                                   double(b.x - a.x) * (c.y - a.y) - double(b.y - a.y) * (c.x - a.x)};
                    const double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                    // The length l is twice the triangle's area. For a sliver, the rounding of its
                    // corners can turn the normal by any angle, so small triangles are left out,
                    // and more of them far away: below 1e-3 near the origin, below 10 at a shift
                    // of 1e4.
                    if (l > 1e-3 * std::max(1.0f, shift)) {
                        for (int j = 0; j < 3; ++j)
                            EXPECT_NEAR(state.geometric_normal[j], n[j] / l, 2e-2);
                    }
                    EXPECT_EQ(state.material.material_index, 0u);
                    EXPECT_EQ(state.material.object.m_index, std::uint32_t(state.hit.leaf_index));
                    continue;
                }
                if (!state.has_hit() && !eh)
                    continue;
                // Three excuses count: the ray grazes Embree's triangle, it grazes ours, or both
                // distances agree within tolerance, as where two triangles share an edge or
                // overlap. The check on the index keeps the lookup inside the soup.
                const bool graze = (eh && BSP::TESTING::grazes(rays[i], &soup[3 * prim], GRAZE)) ||
                                   (state.has_hit() && ours < soup.size() / 3 &&
                                    BSP::TESTING::grazes(rays[i], &soup[3 * ours], GRAZE)) ||
                                   (state.has_hit() && eh &&
                                    std::fabs(state.hit.distance - et) <= tolerance(rays[i], et));
                if (graze)
                    ++grazes;
                else
                    ADD_FAILURE() << "ray " << i << ": ours " << state.hit_kind << " " << ours << " at "
                                  << state.hit.distance << ", Embree " << eh << " " << prim << " at " << et;
            }
            // These floors keep the test from passing on rays that mostly miss. The 40 excused
            // rays below are one in a hundred of the 4000 traced.
            EXPECT_GT(agree, 1000u);
            EXPECT_GT(instance_hits, 100u) << "the placed copies are met through the master BVH";
            EXPECT_LE(grazes, 40u);
        }
    }
}

// The intersector is walked along each ray to the end and compared with the list from crossings,
// by count, by order and by distance. Rays for which crossings finds no firm answer are skipped,
// and the floor at the end makes sure that enough remain.
TEST(Intersector_walk, every_crossing_in_order_once)
{
    for (float shift : {0.0f, 1e4f}) {
        for (const char* model : {"spider.obj", "box.obj", "WusonOBJ.obj"}) {
            SCOPED_TRACE(std::string(model) + (shift != 0.0f ? " at 1e4" : ""));
            Model_world m(model, shift);
            const Soup& soup = m.world.world_soup();
            Intersector isect(m.world.sources());
            std::mt19937 rng(11);
            const std::vector<Ray_data> rays = BSP::TESTING::random_rays(rng, soup, bounds(soup), 1500);
            unsigned compared = 0, multiple = 0;
            for (std::size_t i = 0; i < rays.size(); ++i) {
                std::vector<std::pair<double, std::size_t>> want;
                if (!crossings(rays[i], soup, &want))
                    continue;
                Recorder recorder;
                recorder.world = &m.world;
                recorder.ray = &rays[i];
                Intersection_state state;
                const unsigned n = intersect_all(isect, recorder, state, to_ray(rays[i]), 0xFFFFFFFFu,
                                                 0.0, 1e30, nullptr);
                ++compared;
                multiple += want.size() > 1;
                // An assertion, because the loop below indexes the recorded hits by the wanted
                // ones and would run past their end if the walk had stopped early.
                ASSERT_EQ(n, want.size()) << "ray " << i;
                // The last intersect is the one that finds nothing and ends the walk, so three
                // crossings take four set-ups.
                ASSERT_EQ(recorder.prepared, n + 1) << "one set-up per intersect";
                for (std::size_t k = 0; k < want.size(); ++k) {
                    EXPECT_EQ(recorder.hits[k].second, want[k].second) << "ray " << i << " crossing " << k;
                    // Placed copies are met in their own space, one more rounding of the ray.
                    EXPECT_NEAR(recorder.hits[k].first, recorder.exact[k], 3.0 * tolerance(rays[i], want[k].first));
                    EXPECT_TRUE(recorder.finalized[k]);
                }
            }
            EXPECT_GT(compared, 1000u);
            EXPECT_GT(multiple, 300u) << "most rays cross several surfaces";
        }
    }
}

// A flat grid of many coplanar triangles: a ray leaving it upward, however flat, meets
// nothing, and one leaving it downward goes on to the floor below.
TEST(Intersector_guard, leaving_rays_never_meet_their_own_surface)
{
    for (double shift : {0.0, 1e4}) {
        for (double tilt_degrees : {1.0, 0.05, 30.0}) {
            SCOPED_TRACE("shift " + std::to_string(shift) + ", tilt " + std::to_string(tilt_degrees));
            Soup grid, floor;
            // 40 by 40 cells of two triangles make 3200 coplanar triangles. A flat ray passes over
            // many neighbours of the one it leaves, so leaving out that one triangle would not be
            // enough.
            const int cells = 40;
            for (int y = 0; y < cells; ++y)
                for (int x = 0; x < cells; ++x) {
                    const float x0 = float(x) / cells, x1 = float(x + 1) / cells;
                    const float y0 = float(y) / cells, y1 = float(y + 1) / cells;
                    grid.insert(grid.end(), {{x0, y0, 0.0f}, {x1, y0, 0.0f}, {x1, y1, 0.0f}});
                    grid.insert(grid.end(), {{x0, y0, 0.0f}, {x1, y1, 0.0f}, {x0, y1, 0.0f}});
                }
            floor = {{-1000.0f, -1000.0f, -1.0f}, {1000.0f, -1000.0f, -1.0f}, {0.0f, 1000.0f, -1.0f}};
            // Turned about x, so that neither the plane nor its vertices are exact in floats;
            // far from the origin a grid of a thousand units, whose floats hold it as well.
            const double size = shift != 0.0 ? 1000.0 : 1.0;
            // A rotation by 0.3 about x together with a uniform scale. The third row is the image
            // of the z axis, which is why the unit normal further down is (0, -sin 0.3, cos 0.3).
            Matrix4d place = Matrix4d::identity();
            place(0, 0) = size;
            place(1, 1) = size * std::cos(0.3);
            place(1, 2) = size * std::sin(0.3);
            place(2, 1) = -size * std::sin(0.3);
            place(2, 2) = size * std::cos(0.3);
            place(3, 0) = place(3, 1) = place(3, 2) = shift;
            Soup_world world;
            // Two separate calls make two leaves, the grid with index 0 and the floor with index
            // 1; the checks below tell the surfaces apart by that.
            world.add_static({grid}, place);
            world.add_static({floor}, place);
            Intersector isect(world.sources());
            std::mt19937 rng(3);
            // The margin of 0.05 keeps the rays on the grid. They start 2 units above it, and the
            // sideways part of their direction is at most 0.04 * 0.45 = 0.018, so they drift by
            // about 0.036.
            std::uniform_real_distribution<float> u(0.05f, 0.95f);
            const double tilt = tilt_degrees * M_PI / 180.0;
            const Vector3f up(0.0f, float(-std::sin(0.3)), float(std::cos(0.3)));
            Vector3f t1, t2;
            qv::math::make_basis(up, &t1, &t2);
            unsigned down_hits = 0;
            for (int i = 0; i < 300; ++i) {
                // Down onto the grid first, so that the hit is the intersector's own.
                const Vector3f local(u(rng), u(rng), 2.0f);
                RDIFF::Ray_diff in;
                in.origin = BSP::transform_point(place, local);
                in.direction = Vector3f(0.04f * (u(rng) - 0.5f) - up.x, 0.04f * (u(rng) - 0.5f) - up.y, -up.z);
                // Scaled along with the grid, the direction still reaches the surface at a
                // distance of about 2, whether the grid is one unit wide or a thousand.
                for (int j = 0; j < 3; ++j)
                    in.direction[j] *= float(size);
                Intersection_state first;
                isect.intersect(first, in, 0xFFFFFFFFu, 0.0f, 0.0, 1e30, false, nullptr);
                ASSERT_TRUE(first.has_hit());
                ASSERT_EQ(first.hit.leaf_index, 0u);
                first.finalize();
                const double phi = 2.0 * M_PI * double(u(rng));
                for (int side : {1, -1}) {
                    RDIFF::Ray_diff out;
                    for (int j = 0; j < 3; ++j) {
                        // The hit point is computed in double and then rounded to floats, so it
                        // can land on either side of the surface. That is the situation the guard
                        // has to cope with, and most of all at 1e4, where floats are coarse.
                        out.origin[j] = float(in.origin[j] + first.hit.distance * in.direction[j]);
                        // A unit direction at the given tilt to the surface and a random angle
                        // around the normal. At one degree the ray gains 0.017 of height per unit
                        // of length, at 0.05 degrees less than 0.001.
                        out.direction[j] = float(std::cos(tilt) * (std::cos(phi) * t1[j] + std::sin(phi) * t2[j]) +
                                                 side * std::sin(tilt) * up[j]);
                    }
                    Intersection_state next;
                    // The previous hit is what switches the guard on; the interval itself still
                    // starts at 0.
                    isect.intersect(next, out, 0xFFFFFFFFu, 0.0f, 0.0, 1e30, false, &first);
                    if (side > 0) {
                        EXPECT_FALSE(next.has_hit()) << "ray " << i << " came back to the grid at "
                                                     << next.hit.distance << ", triangle "
                                                     << next.hit.triangle_index;
                    } else if (next.has_hit()) {
                        // Missing the floor is allowed, but a hit must not be on the grid.
                        EXPECT_EQ(next.hit.leaf_index, 1u) << "ray " << i << " went down into the grid again";
                        ++down_hits;
                    }
                }
            }
            // The floor lies one unit below the grid. At one degree a ray gets there after some 57
            // units, but at 0.05 degrees after about 1146, where it can be past the edge of the
            // floor triangle, so no hits are demanded for that tilt.
            if (tilt_degrees >= 1.0) {
                EXPECT_GT(down_hits, 0u);
            }
        }
    }
}

// Calls guarded_start on hand-made previous hits. Each row agrees with the largest of three
// values: t_min, its mirror image 2 * plane - t_min, and the offset. With t_min 1 and the plane at
// 1.5 that is 2 * 1.5 - 1 = 2; with the plane at -1, behind the start, the mirror image is -2 and
// the offset of 0.25 decides.
TEST(Intersector_guard, start_beyond_the_previous_plane_and_the_safe_offset)
{
    struct Case {
        double t_min;
        double plane; // where the ray meets the previous triangle's plane
        float offset;
        double want;
    };
    const Case table[] = {
        {0.0, 0.0, 0.0f, 0.0},  // leaving from the plane itself
        {1.0, 1.5, 0.0f, 2.0},  // before the plane: mirrored beyond it
        {2.0, 1.5, 0.0f, 2.0},  // beyond it already
        {0.0, 0.0, 0.5f, 0.5},  // the safe offset
        {0.0, 2.0, 0.5f, 4.0},
        {0.0, -1.0, 0.25f, 0.25},
    };
    for (const Case& c : table) {
        Intersection_state previous;
        // Set as a top-level hit, so the triangle in the record is in world space and needs no
        // instance transform.
        previous.hit_kind = Intersection_state::TOP_LEVEL_HIT;
        previous.hit.kind = 1;
        // The plane z = c.plane, crossed by a ray along +z from the origin.
        const float tri[9] = {-1.0f, -1.0f, float(c.plane), 2.0f, 0.0f, 0.0f, 0.0f, 2.0f, 0.0f};
        // The nine floats are a corner followed by two edge vectors, not three corners. The edges
        // (2, 0, 0) and (0, 2, 0) have no z part, which is what puts the plane at z = c.plane.
        std::copy(tri, tri + 9, previous.hit.triangle);
        RDIFF::Ray ray;
        ray.direction = Vector3f(0.0f, 0.0f, 1.0f);
        EXPECT_DOUBLE_EQ(Intersector::guarded_start(ray, previous, c.t_min, c.offset), c.want)
            << c.t_min << " " << c.plane << " " << c.offset;
    }
    // Parallel to the plane: only the offset applies.
    Intersection_state previous;
    previous.hit_kind = Intersection_state::TOP_LEVEL_HIT;
    previous.hit.kind = 1;
    const float tri[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    std::copy(tri, tri + 9, previous.hit.triangle);
    RDIFF::Ray along;
    along.direction = Vector3f(1.0f, 0.0f, 0.0f);
    // The ray runs inside the plane and has no single meeting distance with it, so there is
    // nothing to mirror and the start must still be a finite number.
    EXPECT_DOUBLE_EQ(Intersector::guarded_start(along, previous, 0.0, 0.125f), 0.125);
}

TEST(Intersector_guard, safe_offset_applies_only_to_leaving_rays)
{
    ASSERT_TRUE(Mod_swrclib::init());
    // The offset is a setting of the module, not of an intersector, so init has to come first. At
    // 0.5 it reaches beyond the plane at 0.3 but not as far as the one at 0.9.
    mod_swrclib->min_safe_offset = 0.5f;
    const Soup lower = {{-5.0f, -5.0f, 0.0f}, {5.0f, -5.0f, 0.0f}, {0.0f, 5.0f, 0.0f}};
    const Soup upper = {{-5.0f, -5.0f, 0.3f}, {5.0f, -5.0f, 0.3f}, {0.0f, 5.0f, 0.3f}};
    const Soup high = {{-5.0f, -5.0f, 0.9f}, {5.0f, -5.0f, 0.9f}, {0.0f, 5.0f, 0.9f}};
    Soup_world world;
    world.add_static({lower});
    world.add_static({upper});
    world.add_static({high});
    Intersector isect(world.sources());
    // From below the lowest plane, 0.1 away: without a previous hit the offset is not applied.
    RDIFF::Ray_diff up;
    // The nearest plane is 0.1 away, well within the offset of 0.5. If the offset were applied to
    // this ray too, the plane would be skipped and the hit would come from a higher one.
    up.origin = Vector3f(0.0f, 0.0f, -0.1f);
    up.direction = Vector3f(0.0f, 0.0f, 1.0f);
    Intersection_state from_lower;
    isect.intersect(from_lower, up, 0xFFFFFFFFu, 0.0f, 0.0, 1e30, false, nullptr);
    ASSERT_TRUE(from_lower.has_hit());
    EXPECT_EQ(from_lower.hit.leaf_index, 0u);
    EXPECT_NEAR(from_lower.hit.distance, 0.1, 1e-6);
    // Leaving it: the plane 0.3 above lies within the offset, the one 0.9 above beyond it.
    up.origin = Vector3f(0.0f, 0.0f, 0.0f);
    from_lower.finalize();
    Intersection_state next;
    isect.intersect(next, up, 0xFFFFFFFFu, 0.0f, 0.0, 1e30, false, &from_lower);
    ASSERT_TRUE(next.has_hit());
    // One call of add_static per plane makes the leaf index the number of the plane from below: 1
    // would be the plane that lies within the offset.
    EXPECT_EQ(next.hit.leaf_index, 2u);
    EXPECT_NEAR(next.hit.distance, 0.9, 1e-6);
    Mod_swrclib::exit();
}

// The same triangle stands in the top level and, under the identity, as an instance, so both hits
// have the same distance and the tie is certain. An instance has to be strictly nearer to replace
// a top-level hit.
TEST(Intersector, a_top_level_hit_at_the_distance_of_an_instance_hit_stays)
{
    const Soup tri = {{-1.0f, -1.0f, 0.0f}, {1.0f, -1.0f, 0.0f}, {0.0f, 1.0f, 0.0f}};
    Soup_world world;
    world.add_static({tri});
    world.set_placed({tri});
    world.place(Matrix4d::identity());
    Intersector isect(world.sources());
    RDIFF::Ray_diff ray;
    ray.origin = Vector3f(0.0f, 0.0f, 1.0f);
    ray.direction = Vector3f(0.0f, 0.0f, -1.0f);
    Intersection_state state;
    isect.intersect(state, ray, 0xFFFFFFFFu, 0.0f, 0.0, 1e30, false, nullptr);
    ASSERT_TRUE(state.has_hit());
    EXPECT_EQ(state.hit_kind, unsigned(Intersection_state::TOP_LEVEL_HIT));
    // Moved a little toward the ray, the instance is nearer and wins.
    Soup_world moved;
    moved.add_static({tri});
    moved.set_placed({tri});
    moved.place(TESTING::translation(0.0, 0.0, 0.25));
    Intersector other(moved.sources());
    // The state still holds the hit from the first world, so this call also shows that a new
    // search overwrites what an earlier one left.
    other.intersect(state, ray, 0xFFFFFFFFu, 0.0f, 0.0, 1e30, false, nullptr);
    ASSERT_TRUE(state.has_hit());
    EXPECT_EQ(state.hit_kind, unsigned(Intersection_state::INSTANCE_HIT));
    // The ray starts at z = 1 and the copy lies at z = 0.25, which gives 0.75 against the 1.0 of
    // the top-level triangle.
    EXPECT_NEAR(state.hit.distance, 0.75, 1e-6);
    state.finalize();
    EXPECT_NEAR(state.vertex_positions[0].z, 0.25f, 1e-6f);
    EXPECT_EQ(state.world_to_local(3, 2), -0.25) << "the instance's own space";
}

// Three parts share one strip of five triangles, stretched by 2 along x: the choice of a material
// per triangle, the transform of vertex normals, and a corner table that points outside the mesh.
TEST(Intersector_finalisation, normals_materials_and_a_mesh_that_does_not_fit)
{
    const Soup strip = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                        {1, 0, 0}, {2, 0, 0}, {1, 1, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0},
                        {2, 0, 0}, {3, 0, 0}, {2, 1, 0}};
    // Scaled by (2, 1, 1): normals carry by the inverse transpose.
    Matrix4d scale = Matrix4d::identity();
    scale(0, 0) = 2.0;
    struct Case {
        const char* name;
        // Run k covers the triangles from the previous end up to, but not including, ends[k], and
        // gives them materials[k]. With ends {2, 4} and materials {7, 9}, triangles 0 and 1 get 7,
        // 2 and 3 get 9, and 4 falls past the last end and keeps 9.
        std::vector<std::uint32_t> ends, materials;
        // A material set here outranks the runs, as the second row shows; NO_MATERIAL leaves the
        // choice to them. Without usable runs the index is 0.
        std::uint32_t region_material;
        std::vector<std::uint32_t> want; // per triangle
    };
    const Case table[] = {
        {"no table", {}, {}, NO_MATERIAL, {0, 0, 0, 0, 0}},
        {"region material", {2, 4}, {7, 9}, 3, {3, 3, 3, 3, 3}},
        // A triangle at a stored end belongs to the next run, past every end to the last.
        {"runs", {2, 4}, {7, 9}, NO_MATERIAL, {7, 7, 9, 9, 9}},
        {"unsorted runs", {4, 2}, {7, 9}, NO_MATERIAL, {0, 0, 0, 0, 0}},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        Soup_world world;
        world.add_static({strip}, scale);
        Region_extras& extras = world.extras(0, 0);
        extras.run_ends = c.ends;
        extras.run_materials = c.materials;
        extras.region_material = c.region_material;
        Intersector isect(world.sources());
        for (std::uint32_t t = 0; t < 5; ++t) {
            RDIFF::Ray_diff ray;
            const Vector3f& a = strip[3 * t];
            const Vector3f& b = strip[3 * t + 1];
            const Vector3f& d = strip[3 * t + 2];
            // Aims at the centroid, far from the edges, so that each ray meets exactly the
            // triangle it is meant for. The x coordinate is doubled because the mesh is stretched
            // in the world: triangle 2 has its centroid at x = 4/3 and is met at 8/3.
            ray.origin = Vector3f(2.0f * (a.x + b.x + d.x) / 3.0f, (a.y + b.y + d.y) / 3.0f, 1.0f);
            ray.direction = Vector3f(0.0f, 0.0f, -1.0f);
            Intersection_state state;
            isect.intersect(state, ray, 0xFFFFFFFFu, 0.0f, 0.0, 1e30, false, nullptr);
            ASSERT_TRUE(state.has_hit());
            ASSERT_EQ(state.hit.triangle_index, t);
            state.finalize();
            EXPECT_EQ(state.material.material_index, c.want[t]) << "triangle " << t;
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(state.vertex_normals[k].z, state.geometric_normal.z) << "no normals: the face's";
                // Compared exactly, since doubling a float brings no rounding.
                EXPECT_EQ(state.vertex_positions[k].x, 2.0f * strip[3 * t + k].x);
            }
            EXPECT_NEAR(std::fabs(state.geometric_normal.z), 1.0f, 1e-6f);
        }
    }

    Soup_world world;
    world.add_static({strip}, scale);
    Region_extras& extras = world.extras(0, 0);
    extras.normals.assign(strip.size(), Vector3f(1.0f, 0.0f, 1.0f));
    Intersector isect(world.sources());
    RDIFF::Ray_diff ray;
    ray.origin = Vector3f(0.5f, 0.3f, 1.0f);
    ray.direction = Vector3f(0.0f, 0.0f, -1.0f);
    Intersection_state state;
    isect.intersect(state, ray, 0xFFFFFFFFu, 0.0f, 0.0, 1e30, false, nullptr);
    ASSERT_TRUE(state.has_hit());
    state.finalize();
    for (int k = 0; k < 3; ++k) {
        // The inverse transpose divides the x part by 2 while the positions are multiplied by 2,
        // so (1, 0, 1) becomes (0.5, 0, 1). Its length is then about 1.12, which shows that it was
        // left as it came out.
        EXPECT_FLOAT_EQ(state.vertex_normals[k].x, 0.5f) << "not renormalised";
        EXPECT_FLOAT_EQ(state.vertex_normals[k].z, 1.0f);
    }

    // Corners naming vertices the mesh does not have: the hit record's triangle stands in.
    Soup_world broken;
    broken.add_static({strip}, scale);
    // The 900 is the third corner of triangle 2, in a mesh of 15 vertices. The other triangles
    // stay in order, so the ray below has to be aimed at this one.
    broken.extras(0, 0).corners = {0, 1, 2, 3, 4, 5, 6, 7, 900, 9, 10, 11, 12, 13, 14};
    broken.extras(0, 0).normals.assign(strip.size(), Vector3f(0.0f, 0.0f, 1.0f));
    Intersector bad(broken.sources());
    ray.origin = Vector3f(2.0f * 4.0f / 3.0f, 1.0f / 3.0f, 1.0f);
    bad.intersect(state, ray, 0xFFFFFFFFu, 0.0f, 0.0, 1e30, false, nullptr);
    ASSERT_TRUE(state.has_hit());
    ASSERT_EQ(state.hit.triangle_index, 2u);
    state.finalize();
    EXPECT_FLOAT_EQ(state.vertex_positions[2].x, 2.0f);
    EXPECT_FLOAT_EQ(state.vertex_positions[2].y, 1.0f);
    EXPECT_EQ(state.vertex_normals[2].z, state.geometric_normal.z);
}

// The layer counts lie below, at and above the limit of the walk. A stack of exactly 1000 is
// walked in full without a warning; 1500 layers give 1000 hits and one warning.
TEST(Intersector_walk, stacked_surfaces_and_the_cut_at_a_thousand)
{
    LOG::TESTING::Log_capture log(0xFFF);
    for (unsigned layers : {10u, 1000u, 1500u}) {
        SCOPED_TRACE(layers);
        Soup stack;
        for (unsigned l = 0; l < layers; ++l) {
            const float z = float(l) * 0.01f;
            stack.insert(stack.end(), {{-1.0f, -1.0f, z}, {1.0f, -1.0f, z}, {0.0f, 1.0f, z}});
        }
        Soup_world world;
        world.add_static({stack});
        Intersector isect(world.sources());
        RDIFF::Ray_diff ray;
        ray.origin = Vector3f(0.0f, 0.0f, -1.0f);
        ray.direction = Vector3f(0.0f, 0.0f, 1.0f);
        Recorder recorder;
        recorder.world = &world;
        Intersection_state state;
        // The capture outlives the loop, so the messages of earlier stacks are still in it and
        // have to be subtracted.
        const int before = log.count(LOG::SEV_WARNING, "More than 1000 intersections along the ray!");
        const unsigned n = intersect_all(isect, recorder, state, ray, 0xFFFFFFFFu, 0.0, 1e30, nullptr);
        const int warned = log.count(LOG::SEV_WARNING, "More than 1000 intersections along the ray!") - before;
        EXPECT_EQ(n, std::min(layers, MAX_WALK_INTERSECTIONS));
        EXPECT_EQ(warned, layers > MAX_WALK_INTERSECTIONS ? 1 : 0);
        // The layers were added from below in the direction of the ray, so hit k must be triangle
        // k. A repeated or skipped layer would shift all that follow.
        for (std::size_t k = 0; k < recorder.hits.size(); ++k)
            ASSERT_EQ(recorder.hits[k].second, k) << "each step starts past the previous hit";
    }
}

// Both intersectors are called through the base class and have to leave a state that reads as a
// miss in each field a caller may look at, whatever the state held before.
TEST(Intersector, the_environment_and_an_empty_scene_never_hit)
{
    Environment_intersector environment;
    Intersector empty(Intersector_sources{});
    RDIFF::Ray_diff ray;
    ray.direction = Vector3f(0.0f, 0.0f, 1.0f);
    for (Intersector* i : {static_cast<Intersector*>(&environment), &empty}) {
        Intersection_state state;
        // Left as if from an earlier hit, to show that a miss resets the state and does not just
        // leave it untouched.
        state.hit_kind = 1;
        state.finalized = true;
        i->intersect(state, ray, 0xFFFFFFFFu, 0.5f, 0.0, 1e30, false, nullptr);
        EXPECT_FALSE(state.has_hit());
        EXPECT_FALSE(state.finalized);
        // The float 1e36f widened to double is not the same number as the double 1e36, so an exact
        // comparison has to go through the cast.
        EXPECT_EQ(state.hit.distance, double(1e36f));
        EXPECT_EQ(state.hit.triangle_index, 0xFFFFFFFFull);
        EXPECT_EQ(state.get_object_index().m_index, 0xFFFFFFFFu);
        EXPECT_EQ(state.get_uv()[0], 0.0);
        EXPECT_EQ(state.time, 0.5f);
    }
}

TEST(Intersector, offset_points_and_carried_rays)
{
    const Vector3f zero = offset_hit_point(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 1.0f));
    EXPECT_EQ(zero.x, 0.0f);
    // At coordinate 0 neighbouring floats are extremely close together, and a step counted in them
    // would move the point by next to nothing. A fixed distance of 1e-4 is used there instead.
    EXPECT_EQ(zero.z, 1e-4f);
    const Vector3f one = offset_hit_point(Vector3f(1.0f, 1.0f, 1.0f), Vector3f(0.0f, 0.0f, 1.0f));
    EXPECT_EQ(one.x, 1.0f);
    // One step to the next float and 63 more of the same size make 64 steps of 2^-23, so the point
    // moves from 1 to about 1.0000076.
    EXPECT_EQ(one.z, std::nextafter(1.0f, 2.0f) + 63.0f * (std::nextafter(1.0f, 2.0f) - 1.0f));
    Vector3f above, below;
    // This form gives the points on both sides at once. From -2, moving along the normal toward +x
    // makes the magnitude smaller, the reverse of what happens at a positive coordinate.
    offset_hit_point(Vector3f(-2.0f, 0.0f, 0.0f), Vector3f(1.0f, 0.0f, 0.0f), &above, &below);
    EXPECT_GT(above.x, -2.0f) << "toward the normal for a negative coordinate too";
    EXPECT_LT(below.x, -2.0f);
    // A normal far off unit length, or not a number, cannot carry the point off the floats.
    const Vector3f wild = offset_hit_point(Vector3f(1.0f, 1.0f, 1.0f), Vector3f(1e30f, NAN, -1e30f));
    EXPECT_TRUE(std::isfinite(wild.x) && std::isfinite(wild.z));
    // The normal's y is not a number, and that coordinate stays where it was.
    EXPECT_EQ(wild.y, 1.0f);

    Matrix4d m = TESTING::translation(1.0, 2.0, 3.0);
    m(0, 0) = 2.0;
    m(3, 3) = 2.0; // w of every point becomes 2
    RDIFF::Ray_diff ray;
    ray.origin = Vector3f(1.0f, 0.0f, 0.0f);
    ray.direction = Vector3f(1.0f, 1.0f, 0.0f);
    const RDIFF::Ray_diff carried = RDIFF::transform(ray, m);
    // The x coordinate becomes (1 * 2 + 1) / 2 = 1.5 and y becomes (0 + 2) / 2 = 1: the
    // translation is added first, then the point is divided by its w of 2.
    EXPECT_EQ(carried.origin.x, 1.5f);
    EXPECT_EQ(carried.origin.y, 1.0f);
    // Neither the translation nor the division by w applies to a direction, so (1, 1, 0) becomes
    // (2, 1, 0). Keeping its length keeps hit distances equal in both spaces.
    EXPECT_EQ(carried.direction.x, 2.0f) << "directions are not normalised";
    EXPECT_EQ(carried.direction.y, 1.0f);
}

} // namespace
} // namespace SWRCLIB
} // namespace QV

namespace QV {
namespace SWRCLIB {
namespace {

// The plane is z = 0 with its normal along +z, and the half below it is kept. A ray from z = 5
// going down enters that half at 5, which raises t_min; one from z = -2 going up leaves it at 2,
// which lowers t_max. A ray without any part below is refused.
TEST(Section_plane, rays_keep_only_what_lies_behind_the_plane)
{
    struct Case {
        const char* name;
        Vector3f origin, direction;
        bool kept;
        double t_min, t_max;
    };
    const Case table[] = {
        {"in front, going down", {0, 0, 5}, {0, 0, -1}, true, 5.0, 100.0},
        {"in front, going up", {0, 0, 5}, {0, 0, 1}, false, 0, 0},
        {"in front, parallel", {0, 0, 5}, {1, 0, 0}, false, 0, 0},
        {"behind, going up", {0, 0, -2}, {0, 0, 1}, true, 0.0, 2.0},
        {"behind, going down", {0, 0, -2}, {0, 0, -1}, true, 0.0, 100.0},
        {"on the plane, going up", {0, 0, 0}, {0, 0, 1}, true, 0.0, 100.0},
        {"behind, out before the interval", {0, 0, -2}, {0, 0, 4}, false, 0, 0},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        RDIFF::Ray ray;
        ray.origin = c.origin;
        ray.direction = c.direction;
        // The last row needs an interval that starts late: its ray leaves the kept half at 2 / 4 =
        // 0.5, before the start at 1, so nothing remains even though the origin lies behind the
        // plane.
        double lo = std::string(c.name) == "behind, out before the interval" ? 1.0 : 0.0, hi = 100.0;
        const bool kept = clip_to_section_plane(Vector3f(0, 0, 1), 0.0f, ray, &lo, &hi);
        EXPECT_EQ(kept, c.kept);
        // The bounds are checked for kept rays alone; for a refused one the row holds mere
        // fillers.
        if (c.kept) {
            EXPECT_DOUBLE_EQ(lo, c.t_min);
            EXPECT_DOUBLE_EQ(hi, c.t_max);
        }
    }
}

} // namespace
} // namespace SWRCLIB
} // namespace QV

namespace QV {
namespace SWRCLIB {
namespace {

// One triangle carries texture spaces of different widths and a du without a dv, so that each
// lookup meets a case that is there and one that is not. The lookups are called on a state this
// test has not finalised.
TEST(Intersector_finalisation, texture_coordinates_and_derivatives_of_the_corners)
{
    const TESTING::Soup tri = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    TESTING::Soup_world world;
    world.add_static({tri});
    TESTING::Region_extras& extras = world.extras(0, 0);
    // A component count, then the values corner by corner: two components for three corners make
    // six floats. Corner 1 therefore reads (0.3, 0.4), and the unused z and w are 0.
    extras.textures[2] = {2, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}};
    // Five components for three corners make 15 floats, one component more than the four a result
    // can hold.
    extras.textures[3] = {5, std::vector<float>(15, 7.0f)};
    extras.du = {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}};
    Intersector isect(world.sources());
    RDIFF::Ray_diff ray;
    ray.origin = Vector3f(0.25f, 0.25f, 1.0f);
    ray.direction = Vector3f(0.0f, 0.0f, -1.0f);
    Intersection_state state;
    isect.intersect(state, ray, 0xFFFFFFFFu, 0.0f, 0.0, 1e30, false, nullptr);
    ASSERT_TRUE(state.has_hit());
    Vector4f uv[3];
    isect.get_tex_coords(state, 2, uv);
    for (int k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(uv[k].x, 0.1f + 0.2f * float(k));
        EXPECT_FLOAT_EQ(uv[k].y, 0.2f + 0.2f * float(k));
        EXPECT_EQ(uv[k].z, 0.0f);
        EXPECT_EQ(uv[k].w, 0.0f);
    }
    isect.get_tex_coords(state, 3, uv);
    EXPECT_EQ(uv[2].w, 7.0f) << "the first four of five components";
    isect.get_tex_coords(state, 0, uv);
    EXPECT_EQ(uv[1].x, 0.0f) << "a missing space gives zeros";
    Vector3f d[3];
    EXPECT_TRUE(isect.get_tex_du(state, 0, d));
    EXPECT_EQ(d[2].x, 1.0f);
    EXPECT_FALSE(isect.get_tex_du(state, 1, d)) << "derivatives exist for space 0 only";
    EXPECT_FALSE(isect.get_tex_dv(state, 0, d)) << "the mesh has no dv";
    Intersection_state miss;
    // A state without a hit has no triangle to look up, so the answer is false and not a stale
    // derivative.
    EXPECT_FALSE(isect.get_tex_du(miss, 0, d));
}

} // namespace
} // namespace SWRCLIB
} // namespace QV

namespace QV {
namespace SWRCLIB {
namespace {

// Runs the same triangle at the same place through both paths, as an instance and in the top
// level, and compares the refined distance with one computed from the exactly placed triangle.
TEST(Intersector, refined_distances_meet_the_plane_from_the_hit_point)
{
    // A tilted triangle far from the origin, placed as an instance and in the top level.
    const TESTING::Soup tri = {{-3.0f, -3.0f, 0.0f}, {3.0f, -3.0f, 0.5f}, {0.0f, 3.0f, -0.25f}};
    for (int placed = 0; placed < 2; ++placed) {
        SCOPED_TRACE(placed ? "instance" : "top level");
        TESTING::Soup_world world;
        if (placed) {
            world.set_placed({tri});
            world.place(TESTING::translation(1000.0, 1000.0, 1000.0));
        } else {
            world.add_static({tri}, TESTING::translation(1000.0, 1000.0, 1000.0));
        }
        Intersector isect(world.sources());
        RDIFF::Ray_diff ray;
        ray.origin = Vector3f(1000.3f, 999.7f, 1010.0f);
        ray.direction = Vector3f(0.01f, -0.02f, -1.0f);
        Intersection_state state;
        isect.intersect_refined(state, ray, 0xFFFFFFFFu, 0.0f, 0.0, 1e30);
        ASSERT_TRUE(state.has_hit());
        // The reference takes a Ray_data, so the lambda builds one from the origin and direction
        // the intersector was given; both then measure in lengths of the same direction.
        const double exact = world.exact_distance([&] {
            Ray_data d;
            d.set(ray.origin, ray.direction);
            return d;
        }(), state.hit);
        // The hit is about 10 units away, so the bound is about 1e-4. Single floats near 1000 are
        // some 6e-5 apart, which leaves little room for further rounding.
        EXPECT_NEAR(state.hit.distance, exact, 1e-5 * exact);
        ray.direction = Vector3f(0.0f, 0.0f, 1.0f);
        isect.intersect_refined(state, ray, 0xFFFFFFFFu, 0.0f, 0.0, 1e30);
        // The state is reused and still held the first hit, so a refined search that finds nothing
        // has to clear it.
        EXPECT_FALSE(state.has_hit());
    }
}

} // namespace
} // namespace SWRCLIB
} // namespace QV

namespace QV {
namespace SWRCLIB {
namespace {

// Leaving an instance's surface works whether or not the hit was finalised: the plane of the
// hit triangle is in the instance's own space.
TEST(Intersector_guard, leaving_an_instance_before_finalisation)
{
    TESTING::Soup grid;
    const int cells = 20;
    for (int y = 0; y < cells; ++y)
        for (int x = 0; x < cells; ++x) {
            const float x0 = float(x) / cells, x1 = float(x + 1) / cells;
            const float y0 = float(y) / cells, y1 = float(y + 1) / cells;
            grid.insert(grid.end(), {{x0, y0, 0.0f}, {x1, y0, 0.0f}, {x1, y1, 0.0f}});
            grid.insert(grid.end(), {{x0, y0, 0.0f}, {x1, y1, 0.0f}, {x0, y1, 0.0f}});
        }
    // Rotation, scale, shear and translation together make the instance's own space clearly
    // different from the world. A guard that took the stored triangle for a world triangle would
    // mirror about the wrong plane.
    Matrix4d place = TESTING::rotation_z(0.3, 3.0);
    place(1, 2) = 0.4; // a shear, so that the plane is tilted in the world
    place(3, 0) = 50.0;
    place(3, 1) = -20.0;
    place(3, 2) = 7.0;
    for (int finalise = 0; finalise < 2; ++finalise) {
        SCOPED_TRACE(finalise ? "finalised" : "not finalised");
        TESTING::Soup_world world;
        world.set_placed({grid});
        world.place(place);
        Intersector isect(world.sources());
        std::mt19937 rng(8);
        std::uniform_real_distribution<float> u(0.1f, 0.9f);
        unsigned rehits = 0;
        for (int i = 0; i < 200; ++i) {
            const Vector3f target = BSP::transform_point(place, Vector3f(u(rng), u(rng), 0.0f));
            RDIFF::Ray_diff in;
            in.origin = Vector3f(target.x + 0.3f, target.y - 0.2f, target.z + 5.0f);
            // Not normalised: the direction runs from the origin right to the target, so the hit
            // comes at a distance of about 1.
            in.direction = Vector3f(target.x - in.origin.x, target.y - in.origin.y, target.z - in.origin.z);
            Intersection_state first;
            isect.intersect(first, in, 0xFFFFFFFFu, 0.0f, 0.0, 1e30, false, nullptr);
            ASSERT_TRUE(first.has_hit());
            ASSERT_EQ(first.hit_kind, unsigned(Intersection_state::INSTANCE_HIT));
            // The one difference between the two passes. The guard therefore cannot count on
            // anything that finalize fills in, such as the world positions of the corners.
            if (finalise)
                first.finalize();
            // Back the way it came, almost along the surface.
            RDIFF::Ray_diff out;
            for (int j = 0; j < 3; ++j) {
                out.origin[j] = float(in.origin[j] + first.hit.distance * in.direction[j]);
                // The ray goes back exactly the way it came, through space it has just crossed
                // without a hit. The world holds nothing but the grid, so any hit here is the
                // surface it is leaving.
                out.direction[j] = -in.direction[j];
            }
            Intersection_state next;
            isect.intersect(next, out, 0xFFFFFFFFu, 0.0f, 0.0, 1e30, false, &first);
            rehits += next.has_hit();
        }
        EXPECT_EQ(rehits, 0u);
    }
}

} // namespace
} // namespace SWRCLIB
} // namespace QV
