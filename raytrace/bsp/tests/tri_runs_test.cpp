/*
 * Checks the code that lays triangles out as runs of 12 words and tests rays against them. The
 * intersection tests pack their triangles with unfolded_run, send rays through
 * intersect_static_triangle_run and look at the Bsp_hit that comes back. The hit is an input as
 * well: its distance on entry is the upper limit that a new hit must stay below. One test compares
 * a whole run with its triangles tested singly, on inputs chosen to provoke rounding differences.
 * The remaining tests cover rebuilding the words from triangle keys, storing word arrays in a
 * stream and packing a list of runs.
 */
#include "raytrace/bsp/testing/bsp_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace QV {
namespace BSP {
namespace {

using TESTING::Mesh_geometry;
using TESTING::Mesh_object;

// Unfolded run words of the given triangles (object numbers 0, 1, ...).
std::vector<std::uint32_t> unfolded_run(const std::vector<std::array<Vector3f, 3>>& tris,
                                        std::vector<std::uint32_t> objects = {})
{
    // The run only points at this vector, so it has to stay alive until pack has read it.
    Static_triangle_vector triangles;
    Static_triangle_run run;
    run.triangles = &triangles;
    for (std::size_t i = 0; i < tris.size(); ++i) {
        Static_triangle t;
        // Without an object list all triangles belong to object 0. Region 7 and triangle 100 + i
        // differ from the position i on purpose, so a test can see that a hit reports the key and
        // not the place in the run.
        t.key = Triangle_key{objects.empty() ? 0u : objects[i], 7, std::uint32_t(100 + i)};
        t.v[0] = tris[i][0];
        t.v[1] = tris[i][1];
        t.v[2] = tris[i][2];
        triangles.push_back(t);
        run.indexes.push_back(std::uint32_t(i));
    }
    // pack writes through a bare pointer, so the room must exist beforehand: 12 words for each
    // triangle.
    std::vector<std::uint32_t> words(12 * tris.size());
    Static_triangle_run_packer().pack(run, words.data());
    return words;
}

// E1 is +x and E2 is +y, which makes the normal E1 x E2 point to +z and lets u and v of a hit be
// read off as its x and y.
const std::array<Vector3f, 3> unit_xy = {Vector3f{0, 0, 0}, Vector3f{1, 0, 0}, Vector3f{0, 1, 0}};

struct Ray_case {
    const char* name;
    Vector3d origin;
    Vector3d direction;
    double tmin;
    bool hit;
};

TEST(intersect_static_triangle_run, edges_and_vertices_hit_and_the_plane_misses)
{
    // Borders belong to the triangle: at (0.5, 0.5) u + v is exactly 1 and counts, at (0.6, 0.6)
    // it is 1.2 and misses. The ray in the plane crosses the triangle but has no single crossing
    // point and is refused. With tmin 1.0 the hit at distance 1 is refused too, so the lower limit
    // is exclusive.
    const Ray_case cases[] = {
        {"inside", {0.25, 0.25, 1}, {0, 0, -1}, 0, true},
        {"vertex", {0, 0, 1}, {0, 0, -1}, 0, true},
        {"far vertex", {1, 0, 1}, {0, 0, -1}, 0, true},
        {"edge u+v=1", {0.5, 0.5, 1}, {0, 0, -1}, 0, true},
        {"edge v=0", {0.5, 0, 1}, {0, 0, -1}, 0, true},
        {"outside", {0.6, 0.6, 1}, {0, 0, -1}, 0, false},
        {"in the plane", {-1, 0.25, 0}, {1, 0, 0}, 0, false},
        {"from behind", {0.25, 0.25, -1}, {0, 0, 1}, 0, true},
        {"behind the origin", {0.25, 0.25, 1}, {0, 0, 1}, 0, false},
        {"exactly at tmin", {0.25, 0.25, 1}, {0, 0, -1}, 1.0, false},
    };
    const std::vector<std::uint32_t> run = unfolded_run({unit_xy});
    RAL::Object_flags_checker checker;
    checker.ray_mask = 0xFFFFFFFFu;
    for (const Ray_case& c : cases) {
        // A hit left over from the ray before would bring its distance along as the upper limit
        // and could turn a later expected hit into a miss.
        Bsp_hit hit;
        const bool got = intersect_static_triangle_run(run.data(), 1, c.origin, c.direction,
                                                       c.tmin, 0xFFFFFFFFu, false, checker, &hit);
        EXPECT_EQ(got, c.hit) << c.name;
        EXPECT_EQ(hit.kind, c.hit ? 1 : 0) << c.name;
        if (c.hit && got) {
            EXPECT_EQ(hit.region_index, 7u) << c.name;
            EXPECT_EQ(hit.triangle_index, 100u) << c.name;
            // Float 3 reads 1 whether the second vertex or the edge to it is stored there, because
            // the first vertex is the origin.
            EXPECT_EQ(hit.triangle[3], 1.0f) << c.name;
        }
    }
}

TEST(intersect_static_triangle_run, keeps_the_nearest_and_the_first_of_equals)
{
    auto at = [](float z) {
        return std::array<Vector3f, 3>{Vector3f{0, 0, z}, Vector3f{1, 0, z}, Vector3f{0, 1, z}};
    };
    // Seen from z = 1 the distances are 1, 0.5, 0.5 and 0.8. Triangle 1 replaces triangle 0,
    // triangle 2 is only equal and triangle 3 is farther, so key 100 + 1 has to remain.
    const std::vector<std::uint32_t> run = unfolded_run({at(0.0f), at(0.5f), at(0.5f), at(0.2f)});
    RAL::Object_flags_checker checker;
    checker.ray_mask = 0xFFFFFFFFu;
    Bsp_hit hit;
    ASSERT_TRUE(intersect_static_triangle_run(run.data(), 4, {0.2, 0.3, 1}, {0, 0, -1}, 0,
                                              0xFFFFFFFFu, false, checker, &hit));
    EXPECT_EQ(hit.triangle_index, 101u);
    EXPECT_DOUBLE_EQ(hit.distance, 0.5);
    EXPECT_NEAR(hit.u, 0.2, 1e-7);
    EXPECT_NEAR(hit.v, 0.3, 1e-7);
    // A hit exactly at the current distance is not taken.
    Bsp_hit near;
    near.distance = 1.0;
    // A count of 1 limits the test to the first triangle, at z = 0 and so exactly 1.0 away,
    // although the words hold four.
    EXPECT_FALSE(intersect_static_triangle_run(run.data(), 1, {0.2, 0.3, 1}, {0, 0, -1}, 0,
                                               0xFFFFFFFFu, false, checker, &near));
    EXPECT_EQ(near.kind, 0);
}

TEST(intersect_static_triangle_run, any_hit_changes_only_the_kind)
{
    const std::vector<std::uint32_t> run = unfolded_run({unit_xy});
    RAL::Object_flags_checker checker;
    checker.ray_mask = 0xFFFFFFFFu;
    Bsp_hit hit;
    ASSERT_TRUE(intersect_static_triangle_run(run.data(), 1, {0.2, 0.2, 1}, {0, 0, -1}, 0,
                                              0xFFFFFFFFu, true, checker, &hit));
    EXPECT_EQ(hit.kind, 1);
    // After an any-hit query only kind may be read; distance and triangle index still have their
    // initial values, so they say nothing about the triangle that was struck.
    EXPECT_EQ(hit.distance, Bsp_hit().distance);
    EXPECT_EQ(hit.triangle_index, NO_INDEX);
}

// A run tests its triangles in pairs; it must accept exactly what testing them one at a time
// in the same order accepts, down to the bits of the hit, above all on shared edges and
// vertices, on triangles seen edge-on and on degenerate ones.
TEST(intersect_static_triangle_run, a_whole_run_matches_its_triangles_one_by_one)
{
    // The fixed seed repeats the same inputs in each run with a given standard library; the
    // distributions may give other numbers with another one.
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    // A fan around the origin (shared edges and a shared vertex), a sliver, a triangle
    // collapsed to a line, one in the plane of the rays and a few random ones.
    std::vector<std::array<Vector3f, 3>> tris;
    // Each step is 60 degrees, so six triangles close the circle. The end angle of one is computed
    // by the same expression as the start angle of the next, which makes their shared vertices
    // equal to the bit; only the seam between the last and the first is subject to rounding.
    for (int k = 0; k < 6; ++k) {
        const float a0 = float(k) * 1.0471976f, a1 = float(k + 1) * 1.0471976f;
        tris.push_back({Vector3f{0, 0, 0}, Vector3f{std::cos(a0), std::sin(a0), 0},
                        Vector3f{std::cos(a1), std::sin(a1), 0}});
    }
    tris.push_back({Vector3f{0, 0, 0.25f}, Vector3f{1, 1e-7f, 0.25f}, Vector3f{1, 0, 0.25f}});
    tris.push_back({Vector3f{0, 0, 0.5f}, Vector3f{0.5f, 0.5f, 0.5f}, Vector3f{1, 1, 0.5f}});
    // Upright in the plane y = 0, so rays with r == 0 to targets at y = 0 can run inside it.
    tris.push_back({Vector3f{0, 0, -1}, Vector3f{1, 0, 1}, Vector3f{0, 0, 1}});
    // These bring the total to 15, an odd number, so testing in pairs also has to deal with one
    // triangle left over.
    for (int k = 0; k < 6; ++k)
        tris.push_back({Vector3f{unit(rng), unit(rng), unit(rng)},
                        Vector3f{unit(rng), unit(rng), unit(rng)},
                        Vector3f{unit(rng), unit(rng), unit(rng)}});
    std::vector<std::uint32_t> objects(tris.size());
    const std::vector<std::uint32_t> run = unfolded_run(tris, objects);
    // Targets: every vertex and every edge midpoint, nudged by a few ulps or not at all.
    std::vector<Vector3d> targets;
    for (const auto& t : tris)
        for (int j = 0; j < 3; ++j) {
            const Vector3f& p = t[j];
            const Vector3f& q = t[(j + 1) % 3];
            targets.push_back({p[0], p[1], p[2]});
            targets.push_back({0.5 * (double(p[0]) + q[0]), 0.5 * (double(p[1]) + q[1]),
                               0.5 * (double(p[2]) + q[2])});
        }
    RAL::Object_flags_checker checker;
    checker.ray_mask = 0xFFFFFFFFu;
    std::uniform_int_distribution<int> nudge(-2, 2);
    int hits = 0;
    for (const Vector3d& target : targets)
        for (int r = 0; r < 12; ++r) {
            // Origins lie at z from 1 to 3, above or level with the triangles, whose coordinates
            // stay within -1 to 1.
            Vector3d o{unit(rng) * 3.0, unit(rng) * 3.0, 2.0 + unit(rng)};
            if (r == 0)
                o = {target[0] + 0.5, target[1], target[2]}; // in the plane of the fan
            Vector3d aim = target;
            // k counts down to zero from either side, one representable double per step. The
            // limits 10 and -10 only give the direction and lie well beyond the coordinates.
            for (int j = 0; j < 3; ++j)
                for (int k = nudge(rng); k != 0; k += k > 0 ? -1 : 1)
                    aim[j] = std::nextafter(aim[j], k > 0 ? 10.0 : -10.0);
            const Vector3d d{aim[0] - o[0], aim[1] - o[1], aim[2] - o[2]};
            for (const bool any : {false, true}) {
                // Rays 1, 4, 7 and 10 of the twelve use a nonzero lower limit, so that both ways
                // of testing must apply it alike.
                const double tmin = r % 3 == 1 ? 0.5 : 0.0;
                Bsp_hit whole, single;
                const bool got = intersect_static_triangle_run(
                    run.data(), tris.size(), o, d, tmin, 0xFFFFFFFFu, any, checker, &whole);
                bool expected = false;
                for (std::size_t i = 0; i < tris.size(); ++i) {
                    const std::vector<std::uint32_t> one = unfolded_run({tris[i]}, {0u});
                    // The copy carries the nearest distance so far into the next test, which is
                    // how a run narrows its limit, and a rejected triangle cannot disturb single.
                    Bsp_hit h = single;
                    if (intersect_static_triangle_run(one.data(), 1, o, d, tmin, 0xFFFFFFFFu,
                                                      any, checker, &h)) {
                        expected = true;
                        // A run of one always packs key 100, so the number the triangle has in the
                        // whole run is put back. An any-hit query leaves the index unset on both
                        // sides and must not be patched.
                        if (!any)
                            h.triangle_index = 100 + i;
                        single = h;
                        if (any)
                            break;
                    }
                }
                ASSERT_EQ(got, expected) << "target " << target[0] << " " << target[1];
                hits += got;
                EXPECT_EQ(whole.kind, single.kind);
                EXPECT_EQ(whole.triangle_index, single.triangle_index);
                // Bit for bit: both must be the same products.
                EXPECT_EQ(std::memcmp(&whole.distance, &single.distance, sizeof(double)), 0);
                EXPECT_EQ(std::memcmp(&whole.u, &single.u, sizeof(double)), 0);
                EXPECT_EQ(std::memcmp(&whole.v, &single.v, sizeof(double)), 0);
                EXPECT_EQ(std::memcmp(whole.triangle, single.triangle, sizeof whole.triangle), 0);
            }
        }
    // The rays must reach the triangles often enough to mean something.
    EXPECT_GT(hits, int(targets.size()) * 6);
}

TEST(intersect_static_triangle_run, object_flags_decide_sides_and_masks)
{
    // A side is open if its bit is set in the object's flags or in the checker's mask. Separately,
    // object and ray must share a bit other than these two, which is why the last case misses
    // although all three masks are equal.
    const std::uint32_t FRONT = 1u << 21, BACK = 1u << 22;
    struct {
        const char* name;
        std::uint32_t object_flags;
        std::uint32_t checker_mask;
        std::uint32_t ray_mask;
        double dz; // -1 from above (against the normal E1 x E2 = +z), +1 from below
        bool hit;
    } cases[] = {
        {"front side visible", FRONT | 1, 1, 1, -1, true},
        {"back side hidden", FRONT | 1, 1, 1, 1, false},
        {"back side visible", BACK | 1, 1, 1, 1, true},
        {"both sides asked", 1, FRONT | BACK | 1, 1, 1, true},
        {"mask shares no bit", FRONT | BACK | 2, FRONT | BACK, 1, -1, false},
        {"side bits are no mask", FRONT | BACK, FRONT | BACK, FRONT | BACK, -1, false},
    };
    Mesh_geometry scene;
    scene.objects.resize(1);
    const std::vector<std::uint32_t> run = unfolded_run({unit_xy});
    for (const auto& c : cases) {
        // The packed words carry the object number but not its flags, so one run serves all cases
        // while the checker looks the flags up in the scene.
        scene.objects[0].flags = c.object_flags;
        RAL::Object_flags_checker checker;
        checker.scene = &scene;
        checker.ray_mask = c.checker_mask;
        Bsp_hit hit;
        // The origin at -dz puts the start on the side the ray comes from: dz = -1 starts at z = 1
        // and goes down.
        EXPECT_EQ(intersect_static_triangle_run(run.data(), 1, {0.2, 0.2, -c.dz}, {0, 0, c.dz}, 0,
                                                c.ray_mask, false, checker, &hit),
                  c.hit)
            << c.name;
    }
}

TEST(unfold_static_triangle_run, rebuilds_the_plain_words_from_keys)
{
    Mesh_geometry scene;
    scene.objects.resize(2);
    scene.objects[1].regions.resize(2);
    scene.objects[1].regions[1] = {Vector3f{1, 2, 3}, Vector3f{2, 2, 3}, Vector3f{1, 4, 3}};
    scene.objects[1].has_matrix = true;
    // Translation sits in row 3 of the matrix, so this moves the object by 10 along z.
    scene.objects[1].to_world(3, 2) = 10.0;
    Rle_triangle_key_vector keys;
    keys.insert({{1, 1, 0}});
    // A folded run has one word per triangle, its index in the key vector; index 0 is the key {1,
    // 1, 0} inserted above.
    const std::uint32_t folded[] = {0};
    std::vector<std::uint32_t> out(12);
    for (bool world : {false, true}) {
        unfold_static_triangle_run(scene, 0, keys, 1, world, folded, out.data());
        float z;
        std::memcpy(&z, &out[3], 4);
        EXPECT_EQ(out[0], 1u);
        EXPECT_EQ(z, world ? 13.0f : 3.0f);
        float e2y;
        std::memcpy(&e2y, &out[8], 4);
        // E2 is the third vertex minus the first, 4 - 2 = 2 in y. An edge is a difference, so
        // moving the object to world space must leave it alone.
        EXPECT_EQ(e2y, 2.0f);
        EXPECT_EQ(out[10], 1u);
        EXPECT_EQ(out[11], 0u);
    }
}

TEST(binary_vector, an_empty_array_stores_its_count_alone)
{
    SERIAL::Buffer_serializer s;
    serialize_binary_vector(&s, nullptr, 0);
    EXPECT_EQ(s.get_buffer_size(), 8u);
    SERIAL::Buffer_deserializer d(nullptr);
    d.reset(s.get_buffer(), s.get_buffer_size());
    // Old contents, pointer and count are set to nonzero values so that the test notices if
    // reading an empty array leaves one of them behind.
    std::vector<std::uint32_t> data = {1, 2};
    std::uint32_t* first = data.data();
    std::uint64_t count = 5;
    deserialize_binary_vector(&d, &data, &first, &count);
    EXPECT_TRUE(d.is_valid());
    EXPECT_TRUE(data.empty());
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(count, 0u);
}

TEST(binary_vector, a_count_beyond_the_input_fails_without_allocating)
{
    SERIAL::Buffer_serializer s;
    // The count promises 2^40 words, but only one follows. The reader has to compare it with the
    // remaining input before it sizes the vector.
    s.write(std::uint64_t(1) << 40);
    s.write(std::uint32_t(7));
    SERIAL::Buffer_deserializer d(nullptr);
    d.reset(s.get_buffer(), s.get_buffer_size());
    std::vector<std::uint32_t> data;
    std::uint32_t* first = nullptr;
    std::uint64_t count = 0;
    deserialize_binary_vector(&d, &data, &first, &count);
    EXPECT_FALSE(d.is_valid());
    EXPECT_TRUE(data.empty());
    EXPECT_EQ(first, nullptr);
}

TEST(pack_triangle_run_vector, no_words_leave_the_leaves_at_their_run_indexes)
{
    Static_run_vector runs;
    runs.push_back(std::make_unique<Static_triangle_run>());
    std::vector<Node> nodes(1);
    nodes[0].value = 0;
    std::vector<std::uint32_t> data;
    // Size and pointer start out wrong, so the checks below prove that both are written even when
    // there is nothing to pack.
    std::uint64_t size = 9;
    std::uint32_t* first = reinterpret_cast<std::uint32_t*>(&size);
    pack_triangle_run_vector(runs, Static_triangle_run_packer(), &data, &size, &first, &nodes);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(nodes[0].value, 0u);
}

} // namespace
} // namespace BSP
} // namespace QV
