// Environment particles: the equal-area grid, the direction mapping, the value steps and the
// caches in front of the functor.
#include "raytrace/ibl/envpmap.h"
#include "raytrace/ibl/tests/ibl_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace QV;
using ENVPMAP::Envpmap_particle_functor;
using ENVPMAP::Vector3f;

TEST(Envpmap, grid_of_a_latitude_longitude_picture_and_of_a_cube_map)
{
    DB::TESTING::Map_transaction t;
    const DB::Tag lat_long = ibl_test::constant(t, 4, 2, 1, 1, 1);
    Envpmap_particle_functor f(lat_long, &t);
    EXPECT_EQ(f.get_particle_count(), 8u);
    EXPECT_FALSE(f.is_cube_map());
    const PMAP::Vec<2> p = f.get_position(5);
    // Particle 5 of a grid with 4 columns is row 1, column 1. Its centre is (1 + 0.5) / 2 = 0.75
    // down the rows and (1 + 0.5) / 4 = 0.375 along the columns.
    EXPECT_FLOAT_EQ(p[0], 0.75f);
    EXPECT_FLOAT_EQ(p[1], 0.375f);
    EXPECT_FLOAT_EQ(f.get_solid_angle(), 12.566371f / 8);

    const DB::Tag cube =
        t.store(ibl_test::picture(16, 16, 6, [](unsigned, unsigned, unsigned) { return qv::math::Color(1, 1, 1, 1); }));
    f.set(cube, &t);
    EXPECT_TRUE(f.is_cube_map());
    // Six faces of 16 by 16 are laid out as three across and two down, which keeps one particle
    // per texel: 48 * 32 = 1536.
    EXPECT_EQ(f.get_columns(), 48u);
    EXPECT_EQ(f.get_rows(), 32u);
    EXPECT_EQ(f.get_particle_count(), 1536u);
    EXPECT_FLOAT_EQ(f.get_solid_angle(), 12.566371f / 1536);

    // Nothing bound: no particles and the unit solid angle.
    for (DB::Tag tag : {DB::Tag(), DB::Tag(4711)}) {
        // The functor still holds the cube map from above, so this also shows that set() drops the
        // earlier grid when the new tag gives no picture.
        f.set(tag, &t);
        EXPECT_EQ(f.get_particle_count(), 0u);
        EXPECT_EQ(f.get_solid_angle(), 1.0f);
    }
}

TEST(Envpmap, equal_area_directions)
{
    // The height is 1 - 2u, here 0.5, which leaves a horizontal radius of sqrt(1 - 0.25) = 0.866,
    // and v = 0 points along x.
    const Vector3f d = ENVPMAP::direction_of(0.25f, 0.0f);
    EXPECT_NEAR(d.x, 0.8660254f, 1e-6f);
    EXPECT_NEAR(d.y, 0.5f, 1e-6f);
    EXPECT_NEAR(d.z, 0.0f, 1e-6f);
    // The poles, and a u past the square that would take a square root of a negative.
    EXPECT_EQ(ENVPMAP::direction_of(0.0f, 0.3f).y, 1.0f);
    EXPECT_EQ(ENVPMAP::direction_of(1.0f, 0.3f).y, -1.0f);
    const Vector3f outside = ENVPMAP::direction_of(1.5f, 0.3f);
    EXPECT_FALSE(std::isnan(outside.x));
    // Equal area: the cap z > 0.5 is a quarter of the sphere, so a quarter of the u range.
    int inside = 0;
    // Samples sit at cell centres, so i from 0 to 249 gives u below 0.25 and y above 0.5, and no
    // sample falls on the border itself.
    for (int i = 0; i < 1000; ++i)
        inside += ENVPMAP::direction_of((i + 0.5f) / 1000.0f, 0.7f).y > 0.5f;
    EXPECT_EQ(inside, 250);
}

TEST(Envpmap, value_steps)
{
    struct Case {
        const char* name;
        float desaturation, gamma;
        Vector3f max;
        float in[3];
        float out[3];
    };
    // A ceiling far above the inputs, so that the cap plays no part in a case; the mean check
    // below recognises such cases by it.
    const float big = 1e36f;
    // Half grey moves 1 halfway to the mean 2, giving 1.5. In the capped case 3 is cut to 1 before
    // averaging, which gives 1/3; averaging first would give 1 in each channel.
    const Case cases[] = {
        {"plain", 0, 1, Vector3f(big, big, big), {1, 2, 3}, {1, 2, 3}},
        // Desaturation moves towards the grey of the same brightness.
        {"grey", 1, 1, Vector3f(big, big, big), {1, 2, 3}, {2, 2, 2}},
        {"half grey", 0.5f, 1, Vector3f(big, big, big), {1, 2, 3}, {1.5f, 2, 2.5f}},
        {"desaturation past 1", 7, 1, Vector3f(big, big, big), {1, 2, 3}, {2, 2, 2}},
        {"desaturation below 0", -3, 1, Vector3f(big, big, big), {1, 2, 3}, {1, 2, 3}},
        {"capped first", 1, 1, Vector3f(1, 1, 1), {3, 0, 0}, {1.0f / 3, 1.0f / 3, 1.0f / 3}},
        {"negative clamped", 0, 1, Vector3f(big, big, big), {-1, 0.5f, 0}, {0, 0.5f, 0}},
        {"gamma 2", 0, 2, Vector3f(big, big, big), {4, 0, 0.25f}, {2, 0, 0.5f}},
    };
    for (const Case& c : cases) {
        Envpmap_particle_functor f;
        f.set_desaturation(c.desaturation);
        f.set_gamma(c.gamma);
        f.set_range_max(c.max);
        float out[3];
        f.finish_value(c.in, out);
        // The relative part allows for an approximate power function, and the absolute part covers
        // channels whose expected value is 0.
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(out[k], c.out[k], 0.02f * std::fabs(c.out[k]) + 1e-6f) << c.name << " channel " << k;
        const float mean_in = (std::min(c.in[0], c.max[0]) + std::min(c.in[1], c.max[1]) + c.in[2]) / 3;
        // Desaturation alone keeps the mean of the channels. Gamma, the cap and the clamping of
        // negatives all change it, so those cases are left out.
        if (c.gamma == 1 && c.in[0] >= 0 && c.max[0] > 1e30f) {
            EXPECT_NEAR((out[0] + out[1] + out[2]) / 3, mean_in, 1e-5f) << c.name;
        }
    }
}

TEST(Envpmap, fast_gamma_follows_pow_and_stays_in_range)
{
    for (float gamma : {0.45f, 1.0f, 2.2f, 5.0f})
        for (float x : {1e-6f, 0.01f, 0.3f, 1.0f, 2.5f, 100.0f, 1e5f}) {
            // The exponent is the reciprocal of gamma, so gamma 2 is a square root. The tolerance
            // scales with the result, which spans many orders of magnitude here.
            const float want = std::pow(x, 1.0f / gamma);
            EXPECT_NEAR(ENVPMAP::fast_gamma(x, gamma), want, 0.02f * want) << x << " ^ 1/" << gamma;
        }
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float x, gamma;
    };
    // Powers far past the float range, and inputs that are no numbers.
    const Case wild[] = {{1e30f, 0.01f}, {1e-30f, 0.01f}, {inf, 2.0f}, {nan, 2.0f}, {2.0f, nan},
                         {2.0f, 0.0f},   {3e38f, 1e-8f},  {1e-38f, -1e-8f}, {0.0f, 2.0f}, {-4.0f, 2.0f}};
    for (const Case& c : wild) {
        const float y = ENVPMAP::fast_gamma(c.x, c.gamma);
        EXPECT_TRUE(std::isfinite(y) && y >= 0.0f) << c.x << " ^ 1/" << c.gamma << " gave " << y;
    }
    // The exact power would be 1e30 to the 100th, far beyond a float, so the result must stop at
    // the largest finite value.
    EXPECT_EQ(ENVPMAP::fast_gamma(1e30f, 0.01f), std::numeric_limits<float>::max());
    EXPECT_EQ(ENVPMAP::fast_gamma(0.0f, 2.0f), 0.0f);
}

// Each particle's value is radiance times 4 pi / count, so the sum over all particles is 4 pi
// times the radiance whatever the grid. The picture and the cube map have different counts and
// must agree.
TEST(Envpmap, values_of_a_constant_environment_are_its_radiance_times_the_cell)
{
    DB::TESTING::Map_transaction t;
    const DB::Tag cube =
        t.store(ibl_test::picture(4, 4, 6, [](unsigned, unsigned, unsigned) { return qv::math::Color(0.5f, 1, 2, 1); }));
    for (DB::Tag tag : {ibl_test::constant(t, 16, 8, 0.5f, 1, 2), cube}) {
        Envpmap_particle_functor f(tag, &t);
        ASSERT_GT(f.get_particle_count(), 0u);
        double sum[3] = {0, 0, 0};
        for (std::size_t i = 0; i < f.get_particle_count(); ++i) {
            float v[3];
            f.get_value(i, v);
            for (int k = 0; k < 3; ++k)
                sum[k] += v[k];
        }
        const double four_pi = 4 * 3.14159265358979;
        EXPECT_NEAR(sum[0], 0.5 * four_pi, 1e-3);
        EXPECT_NEAR(sum[1], 1.0 * four_pi, 1e-3);
        EXPECT_NEAR(sum[2], 2.0 * four_pi, 1e-3);
    }
}

TEST(Envpmap, each_cube_face_is_seen_in_its_direction)
{
    DB::TESTING::Map_transaction t;
    const DB::Tag cube = t.store(
        ibl_test::picture(4, 4, 6, [](unsigned, unsigned, unsigned k) { return qv::math::Color(float(k + 1), 0, 0, 1); }));
    Envpmap_particle_functor f(cube, &t);
    // A step of 7 shares no factor with the grid's width, so the samples move through the columns
    // and do not stay in one.
    for (std::size_t i = 0; i < f.get_particle_count(); i += 7) {
        const PMAP::Vec<2> p = f.get_position(i);
        const Vector3f d = ENVPMAP::direction_of(p[0], p[1]);
        const float a[3] = {std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)};
        // The largest component picks the face, in the order +x, -x, +y, -y, +z, -z. A direction
        // of (0.1, -0.9, 0.4) has axis 1 and a negative sign, so it is face 3 and carries the
        // value 4.
        const int axis = a[0] >= a[1] && a[0] >= a[2] ? 0 : (a[1] >= a[2] ? 1 : 2);
        const int face = 2 * axis + (d[axis] < 0 ? 1 : 0);
        float v[3];
        f.get_value(i, v);
        // Dividing by the solid angle turns the particle's value back into the radiance stored in
        // the picture.
        EXPECT_FLOAT_EQ(v[0] / f.get_solid_angle(), float(face + 1)) << i;
    }
}

TEST(Buffered_functor, evicting_slots_keep_answers_right_and_count_misses)
{
    DB::TESTING::Map_transaction t;
    const DB::Tag tag = t.store(ibl_test::picture(
        8, 4, 1, [](unsigned x, unsigned y, unsigned) { return qv::math::Color(float(x), float(y), 1, 1); }));
    Envpmap_particle_functor f(tag, &t);
    PMAP::Buffered_particle_functor<Envpmap_particle_functor> b(f, 3, 0);
    // The requested sizes 3 and 0 become 4 and 2 slots. An index goes to the slot given by its
    // remainder.
    EXPECT_EQ(b.position_cache_size(), 4u);
    EXPECT_EQ(b.value_cache_size(), 2u);
    // 1 and 5 share a position slot, 1 and 3 a value slot.
    for (std::size_t i : {1u, 5u, 1u, 1u, 3u, 1u}) {
        const PMAP::Vec<2> want = f.get_position(i), got = b.get_position(i);
        EXPECT_EQ(got[0], want[0]);
        EXPECT_EQ(got[1], want[1]);
        float vw[3], vg[3];
        f.get_value(i, vw);
        b.get_value(i, vg);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(vg[k], vw[k]) << i;
    }
    // Positions miss on 1, 5, 1 and 3, since 3 has a slot of its own. The values of all these
    // indices share one slot, so only the repeated 1 hits, leaving 5 misses.
    EXPECT_EQ(b.position_counts(), std::make_pair(std::uint64_t(6), std::uint64_t(4)));
    EXPECT_EQ(b.value_counts(), std::make_pair(std::uint64_t(6), std::uint64_t(5)));
    EXPECT_FALSE(b.reorder(nullptr));
    // Index 1 was the last one stored in its slot, so this extra miss shows that reorder() empties
    // the cache even when it returns false.
    b.get_position(1);
    EXPECT_EQ(b.position_counts().second, 5u);
}

} // namespace
