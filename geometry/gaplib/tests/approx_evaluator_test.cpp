// Approximation criteria: fixed-length limits, the pixel size of a camera, and the camera
// distance measure in and out of view and behind the camera.
#include "geometry/gaplib/gaplib_approx_evaluator.h"
#include "geometry/gaplib/gaplib_settings.h"

#include "db/core/testing/map_transaction.h"

#include <gtest/gtest.h>

#include <cmath>

namespace QV {
namespace GAPLIB {
namespace {

// Sets just the method and its constant; other fields keep what the record's constructor gives
// them.
SCENE::Approx record(uint8_t method, float u)
{
    SCENE::Approx a;
    a.method = method;
    a.const_u = u;
    return a;
}

// A square camera with aperture, focal length and aspect 1, so expected values can be worked out
// by hand. The transaction is declared before the access and so is destroyed after it.
struct Camera_fixture {
    DB::TESTING::Map_transaction transaction;
    DB::Access<CAMERA::Camera> access;
    explicit Camera_fixture(int resolution = 100, float clip_min = 1.0f)
    {
        CAMERA::Camera* camera = new CAMERA::Camera;
        camera->set_aperture(1);
        camera->set_focal(1);
        camera->set_aspect(1);
        camera->set_clip_min(clip_min);
        camera->set_resolution_x(resolution);
        camera->set_resolution_y(resolution);
        camera->set_offset_x(0);
        camera->set_offset_y(0);
        access.set(DB::Typed_tag<CAMERA::Camera>(transaction.store(camera)), &transaction);
    }
};

TEST(Approx_evaluator, limit_follows_the_method)
{
    const Approx_evaluator length(record(1, 0.5f));
    // The limit is the square of the constant, 0.5 x 0.5 = 0.25, and a length exactly at the limit
    // is not refined.
    EXPECT_FLOAT_EQ(length.m_max_sq_length, 0.25f);
    EXPECT_FALSE(length.needs_refinement(Vector3f(0, 0, 0), Vector3f(0.5f, 0, 0)));
    EXPECT_TRUE(length.needs_refinement(Vector3f(0, 0, 0), Vector3f(0.51f, 0, 0)));
    // A box is measured by its diagonal: 0.09 + 0.16 = 0.25 just meets the limit, and a depth of
    // 0.1 lifts it to 0.26.
    EXPECT_FALSE(length.needs_refinement(Bbox3f(Vector3f(0, 0, 0), Vector3f(0.3f, 0.4f, 0))));
    EXPECT_TRUE(length.needs_refinement(Bbox3f(Vector3f(0, 0, 0), Vector3f(0.3f, 0.4f, 0.1f))));
    // These methods ignore the constant and get limit 0, so any edge with length is refined, but
    // one with equal ends is not.
    for (uint8_t method : {0, 3, 7}) {
        const Approx_evaluator zero(record(method, 5.0f));
        EXPECT_EQ(zero.m_max_sq_length, 0.0f);
        EXPECT_TRUE(zero.needs_refinement(Vector3f(0, 0, 0), Vector3f(1e-3f, 0, 0)));
        EXPECT_FALSE(zero.needs_refinement(Vector3f(1, 1, 1), Vector3f(1, 1, 1)));
    }
    const Approx_evaluator fallback;
    EXPECT_EQ(fallback.method, 0);
    EXPECT_EQ(fallback.sharp, 255);
}

TEST(Approx_evaluator, view_length_is_scaled_by_the_pixel_diagonal)
{
    Camera_fixture camera;
    EXPECT_NEAR(pixel_size(*camera.access), std::sqrt(2.0f) / 100, 1e-7);
    const Approx_evaluator view(camera.access, record(2, 16.0f));
    // The pixel diagonal is 1.41421 / 100 = 0.0141421; times 16 it is 0.22627, whose square is
    // 0.0512.
    EXPECT_NEAR(view.const_u, 0.22627f, 1e-5);
    EXPECT_NEAR(view.m_max_sq_length, 0.0512f, 1e-6);
    // Other methods leave the constant as given.
    const Approx_evaluator length(camera.access, record(1, 16.0f));
    EXPECT_FLOAT_EQ(length.const_u, 16.0f);
}

TEST(Approx_evaluator, pixel_size_of_a_very_wide_image_does_not_overflow)
{
    // 50000 squared is 2500000000, above the signed 32-bit maximum of 2147483647.
    Camera_fixture camera(50000);
    // Squared in 32-bit integers 50000 would wrap; the diagonal stays √2 / 50000.
    EXPECT_NEAR(pixel_size(*camera.access), std::sqrt(2.0) / 50000, 1e-9);
}

TEST(Camera_dist_approx_evaluator, edges_are_measured_against_their_distance)
{
    Camera_fixture camera;
    const Camera_dist_approx_evaluator eval(camera.access, 16.0f);
    EXPECT_FLOAT_EQ(eval.m_view_cone, 0.5f);
    // The clip distance of 1, squared; it is the smallest squared distance an edge is measured
    // against.
    EXPECT_FLOAT_EQ(eval.m_near_sq, 1.0f);
    EXPECT_EQ(eval.method, 2);
    const float outside = get_approx_settings().dynamic_region_size_outside_view_factor;
    // The measure is squared length over squared distance: 1 / 100 = 0.01 for the first edge. The
    // second lies behind the camera and is divided by 1 + outside, which is 51 with the default
    // factor. The third is so short that its bare squared length comes back and it is not reported
    // as in view. The last has squared length 4 over the squared near distance 1.
    struct Case {
        Vector3f p0, p1;
        float value;
        bool in_view;
    } cases[] = {
        {Vector3f(0, 0, -10), Vector3f(1, 0, -10), 0.01f, true},
        {Vector3f(0, 0, 10), Vector3f(1, 0, 10), 0.01f / (1 + outside), false},
        {Vector3f(0, 0, -5), Vector3f(0.0005f, 0, -5), 0.0005f * 0.0005f, false},
        // Through the eye: the near distance stands in for the distance 0.
        {Vector3f(-1, 0, 0), Vector3f(1, 0, 0), 4.0f, true},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected answer, so a call that never wrote the flag would
        // fail the check.
        bool in_view = !c.in_view;
        EXPECT_NEAR(eval.get_square_length(c.p0, c.p1, &in_view), c.value, c.value * 1e-4)
            << c.p0.z;
        EXPECT_EQ(in_view, c.in_view);
        // Swapping the ends must not change the measure, and the flag pointer may be null.
        EXPECT_NEAR(eval.get_square_length(c.p1, c.p0, nullptr), c.value, c.value * 1e-4);
    }
    // Far off to the side the measure shrinks towards 1 / (1 + O) of the in-view value.
    const float side = eval.get_square_length(Vector3f(100, 0, -1), Vector3f(101, 0, -1), nullptr);
    // The value without relaxation: squared length 1 over the squared distance 10001 of the nearer
    // end.
    const float raw = 1.0f / (100 * 100 + 1);
    EXPECT_LT(side, raw);
    EXPECT_GT(side, raw / (1 + outside) * 0.99f);
}

TEST(Camera_dist_approx_evaluator, refinement_agrees_with_the_measure)
{
    Camera_fixture camera;
    const Camera_dist_approx_evaluator eval(camera.access, 16.0f);
    const float limit = eval.m_max_sq_length;
    for (float length : {0.01f, 0.1f, 0.2f, 0.3f, 1.0f, 3.0f})
        for (float z : {-20.0f, -2.0f, 3.0f})
            for (float x : {0.0f, 5.0f, 40.0f}) {
                const Vector3f a(x, 0, z), b(x + length, 0.5f * length, z - length);
                const float value = eval.get_square_length(a, b, nullptr);
                // Values within 0.1 percent of the limit are skipped, since there rounding may tip
                // the two calculations to different sides.
                if (std::fabs(value - limit) > limit * 1e-3f) {
                    EXPECT_EQ(eval.needs_refinement(a, b), value > limit)
                        << length << " " << z << " " << x;
                }
            }
    // An evaluator made without a camera must still answer, and it asks for refinement of even a
    // short edge and a small box.
    const Camera_dist_approx_evaluator fallback;
    EXPECT_TRUE(fallback.needs_refinement(Vector3f(0, 0, -1), Vector3f(1e-2f, 0, -1)));
    EXPECT_TRUE(fallback.needs_refinement(Bbox3f(Vector3f(0, 0, -2), Vector3f(0.1f, 0, -1))));
}

TEST(Camera_dist_approx_evaluator, boxes_are_relaxed_behind_and_not_around_the_axis)
{
    Camera_fixture camera;
    Camera_dist_approx_evaluator eval(camera.access, 16.0f);
    const float outside = get_approx_settings().dynamic_region_size_outside_view_factor;
    // Around the axis: the diagonal against the nearest distance, not relaxed.
    const Bbox3f around(Vector3f(-0.1f, -0.1f, -10), Vector3f(0.1f, 0.1f, -9.9f));
    // This is the squared diagonal: 0.04 + 0.04 + 0.01 = 0.09.
    const float diag = 0.2f * 0.2f * 2 + 0.01f;
    // Limits one percent below and above the expected measure, 0.09 / 98.01 or about 0.000918, pin
    // it down through the yes-or-no answer alone.
    eval.m_max_sq_length = diag / (9.9f * 9.9f) * 0.99f;
    EXPECT_TRUE(eval.needs_refinement(around));
    eval.m_max_sq_length = diag / (9.9f * 9.9f) * 1.01f;
    EXPECT_FALSE(eval.needs_refinement(around));
    // The same box behind the camera is relaxed by the outside factor.
    const Bbox3f behind(Vector3f(-0.1f, -0.1f, 9.9f), Vector3f(0.1f, 0.1f, 10));
    // The nearest distance is again 9.9, so the only change from the box in front is the division
    // by 1 + outside.
    eval.m_max_sq_length = diag / (9.9f * 9.9f) / (1 + outside) * 0.99f;
    EXPECT_TRUE(eval.needs_refinement(behind));
    eval.m_max_sq_length = diag / (9.9f * 9.9f) / (1 + outside) * 1.01f;
    EXPECT_FALSE(eval.needs_refinement(behind));
    // Off the axis the box is reduced to the edge from its nearer to its farther values.
    const Bbox3f side(Vector3f(1, 1, -10), Vector3f(2, 2, -9));
    eval.m_max_sq_length = 0.001f;
    // Compares the two answers with each other instead of fixing which one is right, so it holds
    // for whatever outside factor is set.
    EXPECT_EQ(eval.needs_refinement(side),
              eval.needs_refinement(Vector3f(1, 1, -10), Vector3f(2, 2, -9)));
}

} // namespace
} // namespace GAPLIB
} // namespace QV
