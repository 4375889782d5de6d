/*
 * Checks how values stored at points with normals are blended into a value at a query position and
 * normal. Built turns points and values into an initialised element plus the functor and access
 * that lookups read through. The IC_interpolation cases then call the interpolator directly
 * through interpolate(), while the IC_map cases go through the map's eval, insert and dump_stats.
 * Expected numbers come from kernel_weight and a smooth falloff worked out again in the tests, so
 * a change to the weighting, neighbour search or value layout shows up as a mismatch.
 */
#include "raytrace/irradcache/ic_map.h"
#include "base/math/math_module.h"
#include "raytrace/irradcache/ic_map_element.h"
#include "raytrace/irradcache/tests/ic_test_support.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

using namespace QV;
using ICMAP::IC_map;
using ICMAP::IC_map_element;
using ICMAP::Vector3f;
using ic_test::point;

const Vector3f UP(0, 0, 1);

// A built element and the functor its lookups read through; the element must not move.
struct Built {
    // access keeps raw pointers to the map inside element and to the functor member, so a copied
    // or moved Built would still point into the old object.
    IC_map_element element;
    ICMAP::IC_particle_functor functor;
    ICMAP::IC_map_access access;

    // Takes both vectors by value, so callers can pass another element's arrays and keep them.
    // values holds dimension floats per point, in point order.
    Built(std::vector<ICMAP::IC_particle> points, std::vector<float> values, unsigned dimension)
    {
        element.get_particles() = std::move(points);
        element.get_values() = std::move(values);
        element.set_value_dimension(dimension);
        // Points, values and dimension are in place before init, and the functor is built from the
        // initialised element; access comes last because it points at both results.
        element.init();
        functor = element.build_part_func();
        access.data = &element.get_map();
        access.functor = &functor;
    }
};

// Reference weight e / (distance + e), where distance adds the squared position and normal gaps,
// each divided by its own squared radius. It is 1 for an exact match and falls towards 0: a gap of
// 1 with radius 1, equal normals and e = 0.1 gives 0.1 / 1.1, about 0.09.
float kernel_weight(const ICMAP::IC_particle& p, const Vector3f& q, const Vector3f& n, float e)
{
    const Vector3f& pn = QV::MATH::from_packed_vector(p.normal);
    const float dp = (p.position.x - q.x) * (p.position.x - q.x) + (p.position.y - q.y) * (p.position.y - q.y) +
                     (p.position.z - q.z) * (p.position.z - q.z);
    const float dn = (pn.x - n.x) * (pn.x - n.x) + (pn.y - n.y) * (pn.y - n.y) + (pn.z - n.z) * (pn.z - n.z);
    return e / (dp / (p.radius * p.radius) + dn / (p.normal_radius * p.normal_radius) + e);
}

// Runs one lookup with the query normal fixed to UP. range names the first and last component,
// both inclusive, so {0, 2} writes three floats and {1, 0} writes none; values must have room for
// that many.
void interpolate(const Built& b, const Vector3f& q, std::uint32_t k, std::pair<std::uint64_t, std::uint64_t> range,
                 float* values, float* sum, float* wmax, std::uint32_t* above, float max_distance, float smoothing,
                 PMAP::Interpolator<ICMAP::IC_particle_functor>& interp, float threshold = 0.5f)
{
    const float qp[3] = {q.x, q.y, q.z}, qn[3] = {UP.x, UP.y, UP.z};
    const ICMAP::IC_kernel kernel(b.access.functor, qp, qn, smoothing);
    interp.eval(kernel, k, range, values, sum, wmax, threshold, max_distance, above, 0);
}

TEST(IC_interpolation, edge_cases_of_the_blend)
{
    // Three floats per point: the point at x = 1 owns 40, 50 and 60.
    Built b({point(0, 0, 0, UP, 1.0f), point(1, 0, 0, UP, 1.0f), point(3, 0, 0, UP, 1.0f)},
            {10, 20, 30, 40, 50, 60, 70, 80, 90}, 3);
    PMAP::Interpolator<ICMAP::IC_particle_functor> interp(b.access);
    // The outputs start non-zero so that the zeros expected below prove they were written.
    float v[3] = {7, 7, 7}, sum = 1, wmax = 1;
    std::uint32_t above = 9;

    // Nothing within the bound: all zero, and no evaluation counted.
    interpolate(b, Vector3f(0, 10, 0), 4, {0, 2}, v, &sum, &wmax, &above, 1.0f, 0.1f, interp);
    EXPECT_EQ(v[0], 0.0f);
    EXPECT_EQ(sum, 0.0f);
    EXPECT_EQ(above, 0u);
    EXPECT_EQ(interp.stats().evaluations, 0u);

    // k = 0 searches nothing.
    interpolate(b, Vector3f(0, 0, 0), 0, {0, 2}, v, &sum, &wmax, &above, 1e36f, 0.1f, interp);
    EXPECT_EQ(wmax, 0.0f);

    // One neighbour: its values exactly, its kernel weight, no evaluation counted.
    interpolate(b, Vector3f(0.9f, 0, 0), 1, {0, 2}, v, &sum, &wmax, &above, 1e36f, 0.1f, interp);
    // A lone neighbour is also the farthest one found, so the falloff used for two or more would
    // cut its weight to about 0.0003 of itself. The expected sum is the plain kernel weight, 0.1 /
    // (0.01 + 0.1), about 0.91.
    const float w = kernel_weight(point(1, 0, 0, UP, 1.0f), Vector3f(0.9f, 0, 0), UP, 0.1f);
    EXPECT_EQ(v[0], 40.0f);
    EXPECT_EQ(v[2], 60.0f);
    EXPECT_FLOAT_EQ(sum, w);
    EXPECT_FLOAT_EQ(wmax, w);
    EXPECT_EQ(interp.stats().evaluations, 0u);

    // Two neighbours at distances 0 and 1: the nearer keeps all its kernel weight, the one at
    // the found radius t^2 (3 - 2t) of it with t = 1 - 1/1.01.
    interpolate(b, Vector3f(0, 0, 0), 2, {0, 2}, v, &sum, &wmax, &above, 1e36f, 0.1f, interp);
    const float w0 = kernel_weight(point(0, 0, 0, UP, 1.0f), Vector3f(0, 0, 0), UP, 0.1f);
    const float w1 = kernel_weight(point(1, 0, 0, UP, 1.0f), Vector3f(0, 0, 0), UP, 0.1f);
    const float t = 1.0f - 1.0f / 1.01f;
    const float W1 = t * t * (3 - 2 * t) * w1;
    // The falloff is about 0.00029 and w1 about 0.091, so the far point pulls the result from 10
    // to only about 10.0008. The tolerance is tight enough to notice if that share were dropped.
    EXPECT_NEAR(v[0], (w0 * 10 + W1 * 40) / (w0 + W1), 1e-4f);
    EXPECT_NEAR(sum, w0 + W1, 1e-6f);
    EXPECT_FLOAT_EQ(wmax, w0);
    EXPECT_EQ(above, 1u); // w1 = 0.1/1.1 is below the threshold 0.5
    EXPECT_EQ(interp.stats().evaluations, 1u);

    // A range starting at component 2 writes that component first; an empty range none.
    float one = -1;
    interpolate(b, Vector3f(0, 0, 0), 2, {2, 2}, &one, &sum, &wmax, &above, 1e36f, 0.1f, interp);
    EXPECT_NEAR(one, (w0 * 30 + W1 * 60) / (w0 + W1), 1e-4f);
    float untouched = -5;
    interpolate(b, Vector3f(0, 0, 0), 2, {1, 0}, &untouched, &sum, &wmax, &above, 1e36f, 0.1f, interp);
    EXPECT_EQ(untouched, -5.0f);
    // The weights do not depend on the range, so the sum is still reported when no component is
    // asked for.
    EXPECT_NEAR(sum, w0 + W1, 1e-6f);
}

TEST(IC_interpolation, neighbours_all_at_the_query_and_normals_far_off_give_nothing)
{
    // With both points at the query the largest distance found is 0, which leaves no radius to
    // scale the falloff by. The lookup must give zeros, not a NaN or the average 1.5.
    Built at({point(0, 0, 0, UP), point(0, 0, 0, UP)}, {1, 2}, 1);
    PMAP::Interpolator<ICMAP::IC_particle_functor> interp(at.access);
    float v = 9, sum = 1, wmax = 1;
    std::uint32_t above = 1;
    interpolate(at, Vector3f(0, 0, 0), 2, {0, 0}, &v, &sum, &wmax, &above, 1e36f, 0.1f, interp);
    EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(sum, 0.0f);
    EXPECT_EQ(wmax, 0.0f);

    // A normal 90 degrees off is never found within a finite bound.
    Built side({point(0.1f, 0, 0, Vector3f(1, 0, 0))}, {5}, 1);
    PMAP::Interpolator<ICMAP::IC_particle_functor> side_interp(side.access);
    interpolate(side, Vector3f(0, 0, 0), 4, {0, 0}, &v, &sum, &wmax, &above, 100.0f, 0.1f, side_interp);
    EXPECT_EQ(wmax, 0.0f);
}

TEST(IC_map, lookups_trust_enough_neighbours_or_one_that_is_all_but_there)
{
    Built b({point(0, 0, 0, UP, 0.5f), point(0.2f, 0, 0, UP, 0.5f), point(0.4f, 0, 0, UP, 0.5f)}, {1, 2, 3}, 1);
    float v = 0;
    // Minimum count 0 trusts every lookup of a map with values.
    IC_map any(b.access, nullptr, nullptr, 0, 0, 0.1f, 3);
    // The nearest point is almost 7 units away and its kernel weight is only about 0.0005, yet the
    // lookup still counts as valid.
    EXPECT_TRUE(any.eval(Vector3f(5, 5, 0), UP, 1e36f, &v));
    // Minimum count 3 with a threshold near 1: only a lookup at a point trusts it, through
    // the confidence of its best neighbour.
    IC_map strict(b.access, nullptr, nullptr, 3, 0, 0.1f, 3);
    EXPECT_TRUE(strict.eval(Vector3f(0, 0, 0), UP, 0.0f, &v));
    // At 0.1 from the nearest points with radius 0.5 the scaled distance is 0.04, so the best
    // weight is 0.1 / 0.14, about 0.71. That misses the threshold, although three points exist.
    EXPECT_FALSE(strict.eval(Vector3f(0.1f, 0, 0), UP, 0.0f, &v));
    // A value dimension of 0 answers false and leaves the values alone.
    Built none({point(0, 0, 0, UP)}, {}, 0);
    IC_map empty(none.access, nullptr, nullptr, 0, 0, 0.1f, 3);
    v = 42;
    EXPECT_FALSE(empty.eval(Vector3f(0, 0, 0), UP, 1e36f, &v));
    EXPECT_EQ(v, 42.0f);
}

TEST(IC_map, a_weak_best_neighbour_fades_the_value)
{
    // Both points hold 10, so the blend is 10 whatever the weights are, and any drop below it
    // comes from the fade alone.
    Built b({point(0, 0, 0, UP, 0.1f), point(0.05f, 0, 0, UP, 0.1f)}, {10, 10}, 1);
    IC_map map(b.access, nullptr, nullptr, 0, 0, 0.01f, 2);
    float near = 0, far = 0;
    // The bound sets the threshold e / (bound + e), about 0.01; the far query's best kernel
    // weight is about 0.0004, so its blend of 10 shrinks by that ratio.
    map.eval(Vector3f(0, 0, 0), UP, 1.0f, &near);
    map.eval(Vector3f(0.5f, 0, 0), UP, 1.0f, &far);
    EXPECT_NEAR(near, 10.0f, 1e-3f);
    EXPECT_GT(far, 0.0f);
    // The far value should land near 0.5 or a little under, well inside the limit of about 1.
    EXPECT_LT(far, 0.1f * near);
}

TEST(IC_map, inserting_maps_collect_points_values_and_data)
{
    Built b({point(0, 0, 0, UP)}, {1, 2}, 2);
    std::vector<ICMAP::IC_particle> points;
    std::vector<float> values;
    std::vector<unsigned char> data;
    IC_map map(b.access, &points, &values, 3, 0, 0.1f, 16);
    EXPECT_TRUE(map.has_insertion());
    map.set_data_dimension(2);
    map.set_data(b.element.get_data(), &data);
    const float v[2] = {7, 8};
    const unsigned char d[2] = {0xAB, 0xCD};
    map.insert(Vector3f(1, 2, 3), Vector3f(0, 0, -1), 0.3f, 0.4f, v, d);
    // Without a data argument the point and its values are still appended but data does not grow,
    // which is why data ends with two bytes and values with four floats.
    map.insert(Vector3f(4, 5, 6), UP, 0.1f, 0.2f, v);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].normal, 65280u);
    EXPECT_EQ(points[0].radius, 0.3f);
    EXPECT_EQ(values, (std::vector<float>{7, 8, 7, 8}));
    EXPECT_EQ(data, (std::vector<unsigned char>{0xAB, 0xCD}));
    IC_map read_only(b.access, nullptr, nullptr, 3, 0, 0.1f, 16);
    EXPECT_FALSE(read_only.has_insertion());
    // This map was given no vectors to append to, so the insert has to return without using the
    // null pointers.
    read_only.insert(Vector3f(1, 2, 3), UP, 1, 1, v);
}

TEST(IC_map, batch_forms_agree_with_single_lookups)
{
    IC_map_element e;
    ic_test::fill_plane(e, 400, 9);
    Built b(e.get_particles(), e.get_values(), 3);
    IC_map map(b.access, nullptr, nullptr, 4, 0, 0.1f, 8);
    const std::uint64_t w = 4, h = 3;
    std::vector<Vector3f> positions, normals(w * h, UP);
    std::vector<float> depth;
    // One 16-byte record per query: three position floats, then four bytes of which byte 14
    // carries the normal's z. The zero fill supplies x and y of the normal.
    std::vector<unsigned char> records(16 * w * h);
    for (std::uint64_t r = 0; r < h; ++r)
        for (std::uint64_t c = 0; c < w; ++c) {
            // Raster (c, r, depth) maps to world (c / 4, r / 4, 0) through the matrix below.
            positions.push_back(Vector3f(c / 4.0f, r / 4.0f, 0));
            depth.push_back(0.0f);
            const std::uint64_t j = r * w + c;
            std::memcpy(&records[16 * j], &positions.back(), 12);
            records[16 * j + 14] = 127; // normal (0, 0, 127/128), normalised on reading
        }
    std::vector<float> single(3 * w * h);
    std::vector<bool> single_valid(w * h);
    // Single lookups are the reference; index j = r * w + c is the row-by-row order the batch
    // forms must follow as well.
    for (std::uint64_t j = 0; j < w * h; ++j)
        single_valid[j] = map.eval(positions[j], UP, 1e36f, &single[3 * j]);

    std::vector<float> arrays(3 * w * h), packed(3 * w * h), image(3 * w * h);
    std::vector<bool> arrays_valid(w * h), packed_valid(w * h), image_valid(w * h);
    map.eval(w * h, positions.data(), normals.data(), arrays.data(), &arrays_valid);
    map.eval(w, h, reinterpret_cast<const float*>(records.data()), packed.data(), &packed_valid);
    // Only the diagonal is set, so the test relies on the other entries being zero. Raster (3, 2,
    // 0) then maps to (0.75, 0.5, 0).
    qv::math::Matrix<double, 4, 4> m;
    m(0, 0) = 0.25;
    m(1, 1) = 0.25;
    m(2, 2) = 1.0;
    m(3, 3) = 1.0;
    map.eval(w, h, m, depth.data(), normals.data(), image.data(), &image_valid);
    // The array form receives the same floats as the single lookups, so the results must match
    // exactly. The other two forms compute the normal or the position first, so they get a small
    // relative tolerance.
    EXPECT_EQ(arrays, single);
    EXPECT_EQ(arrays_valid, single_valid);
    for (std::size_t i = 0; i < single.size(); ++i) {
        EXPECT_NEAR(packed[i], single[i], 1e-4f * (1 + std::fabs(single[i])));
        EXPECT_NEAR(image[i], single[i], 1e-4f * (1 + std::fabs(single[i])));
    }
    EXPECT_EQ(packed_valid, single_valid);
    EXPECT_EQ(image_valid, single_valid);
}

TEST(IC_interpolation, agrees_with_a_brute_force_blend)
{
    std::mt19937 rng(21);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<ICMAP::IC_particle> points;
    std::vector<float> values;
    for (int i = 0; i < 1500; ++i) {
        // z stays between 1 and 3, so normals lean at most about 55 degrees from UP. Their squared
        // distance to UP is then at most about 0.85, inside the limit of 1 applied below.
        Vector3f n(u(rng), u(rng), 2.0f + u(rng));
        const float l = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        points.push_back(point(u(rng), u(rng), 0.1f * u(rng), Vector3f(n.x / l, n.y / l, n.z / l),
                               0.1f + 0.2f * std::fabs(u(rng)), 0.3f + 0.2f * std::fabs(u(rng))));
        values.push_back(u(rng));
        // The second component lies around 5 and the first around 0, so swapped components cannot
        // pass.
        values.push_back(5.0f + u(rng));
    }
    Built b(points, values, 2);
    // The reference reads the arrays back from the element, so point and value indices match
    // however init left them ordered.
    const auto& stored = b.element.get_particles();
    const auto& stored_values = b.element.get_values();
    PMAP::Interpolator<ICMAP::IC_particle_functor> interp(b.access);
    for (std::uint32_t k : {2u, 8u, 32u})
        for (int q = 0; q < 30; ++q) {
            const Vector3f query(u(rng), u(rng), 0);
            const float smoothing = 0.05f;
            // The k nearest by position among normals within a squared distance of 1.
            std::vector<std::pair<float, std::size_t>> near;
            for (std::size_t i = 0; i < stored.size(); ++i) {
                const Vector3f& n = QV::MATH::from_packed_vector(stored[i].normal);
                const float dn = n.x * n.x + n.y * n.y + (n.z - 1) * (n.z - 1);
                if (dn > 1.0f)
                    continue;
                const auto& p = stored[i].position;
                near.push_back({(p.x - query.x) * (p.x - query.x) + (p.y - query.y) * (p.y - query.y) + p.z * p.z, i});
            }
            // Neighbours are chosen by squared position distance alone; their radii matter only
            // later, in the weight.
            std::sort(near.begin(), near.end());
            // This needs at least k candidates. With fewer, resize would pad with zero entries and
            // the radius taken from back() would be 0.
            near.resize(k);
            // The 1.01 puts the k-th neighbour just inside the falloff radius, so it keeps a tiny
            // weight. With a farthest squared distance of 0.04, c is about 24.75, and a neighbour
            // at 0.01 gets t of about 0.75 and a falloff of about 0.85.
            const float c = 1.0f / (1.01f * near.back().first);
            double sum = 0, blend[2] = {0, 0};
            for (const auto& e : near) {
                const float w = kernel_weight(stored[e.second], query, UP, smoothing);
                const float t = 1.0f - c * e.first;
                const double W = t * t * (3 - 2 * t) * w;
                sum += W;
                blend[0] += W * stored_values[2 * e.second];
                blend[1] += W * stored_values[2 * e.second + 1];
            }
            float v[2], weight_sum, wmax;
            std::uint32_t above;
            interpolate(b, query, k, {0, 1}, v, &weight_sum, &wmax, &above, 1e36f, smoothing, interp);
            EXPECT_NEAR(weight_sum, sum, 1e-4 * sum) << "k " << k << " query " << q;
            EXPECT_NEAR(v[0], blend[0] / sum, 1e-4) << "k " << k << " query " << q;
            EXPECT_NEAR(v[1], blend[1] / sum, 1e-4) << "k " << k << " query " << q;
        }
}

TEST(IC_map, a_flat_field_interpolates_to_itself_and_statistics_are_reported)
{
    IC_map_element e;
    ic_test::fill_plane(e, 2000, 4);
    // The values are overwritten before Built copies them, so the element under test holds a
    // constant field. Dividing the weighted sum by the sum of weights then gives 0.75 back for any
    // set of neighbours.
    for (std::size_t i = 0; i < e.get_particles().size(); ++i)
        for (int c = 0; c < 3; ++c)
            e.get_values()[3 * i + c] = 0.75f;
    Built b(e.get_particles(), e.get_values(), 3);
    IC_map map(b.access, nullptr, nullptr, 1, 0, 0.1f, 16);
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> u(0.1f, 0.9f);
    for (int q = 0; q < 50; ++q) {
        float v[3];
        // A failed lookup ends the test here, before v is read.
        ASSERT_TRUE(map.eval(Vector3f(u(rng), u(rng), 0), UP, 1e36f, v));
        EXPECT_NEAR(v[0], 0.75f, 1e-5f);
    }
    LOG::TESTING::Log_capture log(0xFFF);
    map.dump_stats();
    const auto texts = log.texts();
    // Stops the test on a wrong line count, since the checks below index into texts.
    ASSERT_EQ(texts.size(), 7u);
    EXPECT_EQ(texts[0], "ic statistics:");
    // rfind with position 0 returns 0 only when the text starts with the prefix, so the measured
    // count after it is free to vary.
    EXPECT_EQ(texts[1].rfind("  visited nodes    : ", 0), 0u);
    EXPECT_EQ(texts[6].rfind("  collapsed points : 0", 0), 0u);
    IC_map fresh(b.access, nullptr, nullptr, 1, 0, 0.1f, 16);
    // Drops the first map's lines, so the final check sees only what a map with no lookups logs,
    // which must be nothing.
    log.clear();
    fresh.dump_stats();
    EXPECT_TRUE(log.empty());
}

} // namespace
