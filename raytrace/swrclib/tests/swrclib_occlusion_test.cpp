// Ambient occlusion rays: under a plane at height h with maximum distance d the open share is
// (h/d)^2, an open plane is wholly open with its bent normal up, points with every direction
// below the surface or no rays give no estimate at all, and the falloff and the cone's
// distributions count as they should.
#include "raytrace/swrclib/swrclib_occlusion.h"
#include "raytrace/swrclib/testing/swrclib_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace QV {
namespace SWRCLIB {
namespace {

using TESTING::Soup;
using TESTING::Soup_world;

// A ground square at z = 0 and, when given, a roof square at z = height, both 200 wide.
struct Ground {
    Soup_world world;
    Intersection_state hit;
    Occlusion_point point;
    std::unique_ptr<Intersector> isect;

    explicit Ground(float roof)
    {
        const float w = 100.0f;
        const Soup ground = {{-w, -w, 0}, {w, -w, 0}, {w, w, 0}, {-w, -w, 0}, {w, w, 0}, {-w, w, 0}};
        world.add_static({ground});
        if (roof > 0.0f) {
            const Soup top = {{-w, -w, roof}, {w, w, roof}, {w, -w, roof}, {-w, -w, roof}, {-w, w, roof}, {w, w, roof}};
            world.add_static({top});
        }
        isect.reset(new Intersector(world.sources()));
        // The shaded hit: straight down onto the ground from just below the roof.
        RDIFF::Ray_diff down;
        down.origin = Vector3f(0.25f, 0.5f, 0.5f * (roof > 0.0f ? roof : 1.0f));
        down.direction = Vector3f(0.0f, 0.0f, -1.0f);
        isect->intersect(hit, down, 0xFFFFFFFFu, 0.0f, 0.0, 1e30, false, nullptr);
        hit.finalize();
        point.ray.origin = Vector3f(0.25f, 0.5f, 0.0f);
        point.ray.direction = down.direction;
        point.hit_distance = hit.hit.distance;
        point.normal = Vector3f(0.0f, 0.0f, 1.0f);
        point.geometric_normal = Vector3f(0.0f, 0.0f, 1.0f);
        point.previous = &hit;
    }
};

TEST(Occlusion, under_a_plane_the_open_share_is_the_square_of_height_over_distance)
{
    const unsigned samples = 20000;
    for (float h : {0.5f, 1.0f, 2.0f}) {
        for (float d : {2.0f, 4.0f}) {
            SCOPED_TRACE("h " + std::to_string(h) + ", d " + std::to_string(d));
            Ground g(h);
            ASSERT_TRUE(g.hit.has_hit());
            Stratified_occlusion_samples pairs(17);
            // Every hit within reach counts whole.
            const Occlusion_estimate e = compute_occlusion(*g.isect, pairs, g.point, samples, d, d, nullptr);
            ASSERT_EQ(e.rays, samples);
            const double open = (h / d) * (h / d);
            const double sigma = std::sqrt(open * (1 - open) / samples);
            EXPECT_NEAR(1.0 - e.occlusion, open, 4 * sigma + 1e-3);
            EXPECT_NEAR(e.bent_normal.z, 1.0f, 0.01f) << "the open directions gather about the normal";
            // Hits lie between h and d, misses count at d.
            EXPECT_GE(e.mean_distance, h * 0.9999f);
            EXPECT_LE(e.mean_distance, d * 1.0001f);
        }
    }
}

TEST(Occlusion, an_open_plane_is_open_everywhere)
{
    Ground g(0.0f);
    const SOFTSHAD::Occlusion_options_struct defaults;
    for (const SOFTSHAD::Occlusion_options_struct* options : {static_cast<const SOFTSHAD::Occlusion_options_struct*>(nullptr), &defaults}) {
        Stratified_occlusion_samples pairs(5);
        const Occlusion_estimate e = compute_occlusion(*g.isect, pairs, g.point, 2000, 3.0f, 10.0f, options);
        EXPECT_EQ(e.rays, 2000u);
        EXPECT_EQ(e.occlusion, 0.0f) << "no ray comes back to the plane it leaves";
        EXPECT_FLOAT_EQ(e.mean_distance, 10.0f);
        EXPECT_NEAR(e.bent_normal.z, 1.0f, 0.01f);
    }
}

TEST(Occlusion, no_direction_above_the_surface_or_no_ray_gives_no_estimate)
{
    Ground g(1.0f);
    // The shading normal turned below the face: every direction lies under the surface.
    Occlusion_point under = g.point;
    under.normal = Vector3f(0.0f, 0.0f, -1.0f);
    for (unsigned count : {0u, 64u}) {
        const Occlusion_point& p = count ? under : g.point;
        Stratified_occlusion_samples pairs(3);
        const Occlusion_estimate e = compute_occlusion(*g.isect, pairs, p, count, 1.0f, 4.0f, nullptr);
        EXPECT_EQ(e.rays, 0u) << count;
        EXPECT_EQ(e.occlusion, 0.0f);
        EXPECT_EQ(e.mean_distance, 0.0f) << "no radius for a record that must not be made";
        EXPECT_TRUE(std::isfinite(e.mean_distance));
        EXPECT_EQ(e.bent_normal.x, 0.0f);
        EXPECT_EQ(e.bent_normal.z, 0.0f);
    }
}

TEST(Occlusion, hits_fall_off_linearly_beyond_the_falloff_start)
{
    // A cone of angle 0 sends every ray straight up to the roof at height 2.
    SOFTSHAD::Occlusion_options_struct up;
    up.cone_angle = 0.0f;
    struct Case {
        float falloff;
        float max_distance;
        float want;
    };
    const Case table[] = {{2.0f, 4.0f, 1.0f}, {0.0f, 4.0f, 0.5f}, {1.0f, 3.0f, 0.5f}, {4.0f, 4.0f, 1.0f},
                          {0.0f, 1.5f, 0.0f}};
    Ground g(2.0f);
    for (const Case& c : table) {
        Stratified_occlusion_samples pairs(9);
        const Occlusion_estimate e = compute_occlusion(*g.isect, pairs, g.point, 16, c.falloff, c.max_distance, &up);
        EXPECT_EQ(e.rays, 16u);
        EXPECT_NEAR(e.occlusion, c.want, 1e-5f) << c.falloff << " " << c.max_distance;
    }
    // Options narrow the interval: a far limit short of the roof leaves everything open.
    up.far_distance = 1.0;
    Stratified_occlusion_samples pairs(9);
    EXPECT_EQ(compute_occlusion(*g.isect, pairs, g.point, 16, 4.0f, 4.0f, &up).occlusion, 0.0f);
}

TEST(Occlusion, the_distributions_of_the_cone)
{
    struct Case {
        float angle;
        float exponent;
        // The mean cosine to the axis of the directions, in closed form.
        double mean_cos;
    };
    const double c30 = std::cos(30.0 * M_PI / 180.0);
    const Case table[] = {
        {90.0f, 1.0f, 2.0 / 3.0},      // cosine hemisphere
        {90.0f, 0.0f, 0.5},            // uniform hemisphere
        {90.0f, 3.0f, 4.0 / 5.0},      // power 3: density of cos^3
        {0.0f, 1.0f, 1.0},             // along the axis
        // The cosine cone: cos^2 uniform in [c^2, 1], so the mean of cos is 2(1 - c^3)/(3(1 - c^2)).
        {30.0f, 1.0f, 2.0 * (1 - c30 * c30 * c30) / (3 * (1 - c30 * c30))},
        // The power cone: density of cos^3 on [cos 30, 1].
        {30.0f, 3.0f, 0.8 * (1 - std::pow(c30, 5.0)) / (1 - std::pow(c30, 4.0))},
    };
    for (const Case& c : table) {
        SOFTSHAD::Occlusion_options_struct o;
        o.cone_angle = c.angle;
        o.cone_angle_exp = c.exponent;
        const Occlusion_distribution d = occlusion_distribution(&o);
        Stratified_occlusion_samples pairs(23);
        const unsigned n = 40000;
        pairs.begin(n);
        double sum = 0.0, min_cos = 1.0;
        for (unsigned i = 0; i < n; ++i) {
            float s0, s1;
            pairs.sample2(&s0, &s1);
            const Vector3f v = occlusion_direction(d, s0, s1);
            EXPECT_NEAR(v.x * v.x + v.y * v.y + v.z * v.z, 1.0f, 1e-4f);
            sum += v.y;
            min_cos = std::min(min_cos, double(v.y));
            pairs.next();
        }
        EXPECT_NEAR(sum / n, c.mean_cos, 3e-3) << c.angle << " " << c.exponent;
        if (c.angle < 90.0f) {
            EXPECT_GE(min_cos, std::cos(c.angle * M_PI / 180.0) - 1e-4);
        }
    }
}

} // namespace
} // namespace SWRCLIB
} // namespace QV

namespace QV {
namespace SWRCLIB {
namespace {

TEST(Occlusion, sample_counts_and_the_records_an_estimate_may_make)
{
    struct Count {
        unsigned rays;
        float weight;
        unsigned want;
    };
    const Count counts[] = {{64, 0.25f, 16}, {64, 1.0f, 64}, {64, 3.0f, 64}, {64, 0.001f, 1},
                            {64, 0.0f, 1},   {64, NAN, 1},    {0, 1.0f, 1},  {10, 0.26f, 3}};
    for (const Count& c : counts)
        EXPECT_EQ(direct_occlusion_samples(c.rays, c.weight), c.want) << c.rays << " " << c.weight;

    Occlusion_estimate none;
    float radius = -1.0f;
    EXPECT_FALSE(occlusion_record_radius(none, 0.5f, &radius)) << "no ray, no record";
    EXPECT_EQ(radius, -1.0f);
    Occlusion_estimate some;
    some.rays = 16;
    some.mean_distance = 0.25f;
    ASSERT_TRUE(occlusion_record_radius(some, 0.5f, &radius));
    EXPECT_EQ(radius, 0.5f);
    some.mean_distance = 2.0f;
    ASSERT_TRUE(occlusion_record_radius(some, 0.5f, &radius));
    EXPECT_EQ(radius, 2.0f);
    some.mean_distance = INFINITY;
    EXPECT_FALSE(occlusion_record_radius(some, 0.5f, &radius)) << "never a record of infinite radius";
    some.mean_distance = 0.0f;
    EXPECT_FALSE(occlusion_record_radius(some, 0.0f, &radius));
}

} // namespace
} // namespace SWRCLIB
} // namespace QV

namespace QV {
namespace SWRCLIB {
namespace {

TEST(Occlusion, a_section_plane_below_the_roof_opens_it)
{
    Ground g(1.0f);
    Stratified_occlusion_samples pairs(4);
    const Occlusion_estimate closed = compute_occlusion(*g.isect, pairs, g.point, 256, 5.0f, 5.0f, nullptr);
    EXPECT_GT(closed.occlusion, 0.9f);
    // Everything above z = 0.5 is cut away: the roof no longer counts, and the rays still count.
    const Section_clip cut(Vector3f(0.0f, 0.0f, 1.0f), 0.5f);
    const Occlusion_estimate open = compute_occlusion(*g.isect, pairs, g.point, 256, 5.0f, 5.0f, nullptr, &cut);
    EXPECT_EQ(open.occlusion, 0.0f);
    EXPECT_EQ(open.rays, 256u);
}

} // namespace
} // namespace SWRCLIB
} // namespace QV
