/*
 * Tests for a light's shading state laid over a surface's state: which values the light keeps and
 * which it forwards, how points, vectors and normals cross into light space, and at which angles a
 * profile is read. The fixture fills the surface state first, ties the light to it and then hands
 * over a light frame that is both turned and moved, so a swapped matrix shows in the results. The
 * context records the angles of a profile lookup, which the test reads back afterwards.
 */
#include "raytrace/swrclib/swrclib_light_state.h"
#include "raytrace/swrclib/swrclib_shader_context.h"

#include <gtest/gtest.h>

#include <cmath>

namespace QV {
namespace SWRCLIB {
namespace {

using S = State_sym;

// A context that remembers the angles of the last profile lookup.
class Profile_context : public Swrclib_context {
public:
    float lookup_light_profile(Tag, float horizontal, float vertical, bool) override
    {
        phi = horizontal;
        theta = vertical;
        return 1.0f;
    }
    // Both start at -1, which none of the expected angles equals, so a first lookup that never
    // arrives here fails the comparison.
    float phi = -1, theta = -1;
};

struct Light_fixture : ::testing::Test {
    Profile_context context;
    Swrclib_state surface{&context};
    Swrclib_light_state light;
    Transform_matrix to_light, from_light;

    void SetUp() override
    {
        surface.begin_setup();
        surface.set_vector3(S::POINT, Vector3(1, 2, 3));
        surface.set_vector3(S::NORMAL, Vector3(0, 0, 1));
        surface.end_setup();
        light.set_surface(&surface);
        // The light frame: rotated a quarter turn about z (x -> y), then moved to (0, 0, 5).
        from_light = Transform_matrix::identity();
        // Points are row vectors, so row 0 is where the x axis goes, (0, 1, 0), and row 3 holds
        // the move: (1, 0, 0) ends at (0, 1, 5).
        from_light.m[0][0] = 0, from_light.m[0][1] = 1;
        from_light.m[1][0] = -1, from_light.m[1][1] = 0;
        from_light.m[3][2] = 5;
        to_light = Transform_matrix::identity();
        // The inverse is the transposed rotation with the move negated, which suffices because a
        // turn about z leaves z alone. Change both matrices together, or the round trips fail.
        to_light.m[0][0] = 0, to_light.m[0][1] = -1;
        to_light.m[1][0] = 1, to_light.m[1][1] = 0;
        to_light.m[3][2] = -5;
        light.set_matrices(&to_light, &from_light);
    }
};

void expect_vec(const Vector3& a, const Vector3& b, const char* what)
{
    EXPECT_NEAR(a.x, b.x, 1e-5f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-5f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-5f) << what;
}

TEST_F(Light_fixture, the_normal_is_the_lights_everything_else_the_surfaces)
{
    light.set_vector3(S::NORMAL, Vector3(0, -1, 0));
    expect_vec(light.get_vector3(S::NORMAL), Vector3(0, -1, 0), "light normal");
    expect_vec(light.get_vector3(S::LIGHT_NORMAL), Vector3(0, -1, 0), "LIGHT_NORMAL");
    expect_vec(surface.get_vector3(S::NORMAL), Vector3(0, 0, 1), "surface normal");
    expect_vec(light.get_vector3(S::POINT), Vector3(1, 2, 3), "forwarded point");
    EXPECT_EQ(light.get_vector3(S::Id(S::LIGHT_TEXTURE + 4)).x, 0.0f);
    light.set_scalar(S::LIGHT_SPREAD_COS, 0.5f);
    // Only the cosine was set; the angle follows from it: acos(0.5) = pi/3 = 1.0472.
    EXPECT_NEAR(light.get_scalar(S::LIGHT_SPREAD), 1.0472f, 1e-4f);
    light.set_int(S::LIGHT_TYPE, 3);
    EXPECT_EQ(light.get_int(S::LIGHT_TYPE), 3);
    EXPECT_EQ(light.get_ray_flags() & 0x4000, 0x4000);
    // Setting up the light must not leak this flag into the surface state underneath.
    EXPECT_EQ(surface.get_ray_flags() & 0x4000, 0);
    EXPECT_FALSE(light.trace(SOFTSHAD::Ray_diff_struct(), SOFTSHAD::Trace_ray_options(), 0, nullptr));
    EXPECT_EQ(light.shadowing().x, 1.0f);
    EXPECT_EQ(light.get_coordsystem("light"), 4);
    EXPECT_EQ(light.get_coordsystem("world"), 0);
}

TEST_F(Light_fixture, transforms_pass_through_light_space)
{
    const Vector3 p(1, 0, 0);
    expect_vec(light.transform_point(4, 0, p), Vector3(0, 1, 5), "light to internal");
    expect_vec(light.transform_point(0, 4, Vector3(0, 1, 5)), p, "internal to light");
    expect_vec(light.transform_vector(4, 0, p), Vector3(0, 1, 0), "vector");
    // Other spaces go by way of internal space (the surface's transforms are units here).
    expect_vec(light.transform_point(4, 1, p), Vector3(0, 1, 5), "light to object");
    expect_vec(light.transform_point(2, 4, Vector3(0, 1, 5)), p, "camera to light");
    expect_vec(light.transform_point(4, 4, p), p, "same space");
    expect_vec(light.transform_point(-1, 4, p), p, "unknown space");
    // A normal goes with the transpose of the opposite matrix: the rotation's own.
    expect_vec(light.transform_normal(4, 0, p), Vector3(0, 1, 0), "normal");
}

TEST_F(Light_fixture, profile_angles_are_taken_in_the_lights_frame)
{
    struct Case {
        Vector3 to_surface;  // internal space
        float phi, theta;
    } cases[] = {
        // Light-space +y is internal -x; light-space +x is internal +y.
        {Vector3(-2, 0, 0), 0.0f, 0.0f},
        {Vector3(3, 0, 0), 0.0f, 3.1415927f},
        {Vector3(0, 1, 0), 0.0f, 1.5707964f},
        {Vector3(0, 0, -1), 4.712389f, 1.5707964f},
    };
    for (const Case& c : cases) {
        // (-2, 0, 0) becomes (0, 2, 0) in light space, so theta is measured from +y and the length
        // does not matter. (0, 0, -1) stays as it is and gives phi = 3 pi/2: phi turns from +x
        // through +z and is not negative.
        light.light_to_surface = c.to_surface;
        light.lookup_light_profile(SOFTSHAD::Light_profile_tag(7), false);
        EXPECT_NEAR(context.phi, c.phi, 1e-5f) << c.to_surface.x << c.to_surface.y << c.to_surface.z;
        EXPECT_NEAR(context.theta, c.theta, 1e-5f);
    }
}

TEST_F(Light_fixture, no_light_leaf_evaluates_nothing)
{
    // Not zero, so that a failed evaluation that clears the result is told from one that leaves it
    // alone.
    SOFTSHAD::Spectrum result(0.25f);
    EXPECT_FALSE(eval_shader_output(&light, Swrclib_light_def(), SHADER_ID_RADIANT_EXITANCE, "result", result));
    EXPECT_EQ(result[0], 0.25f);
    EXPECT_EQ(surface.get_ray_type(), unsigned(RAY_TYPE_EYE));
}

} // namespace
} // namespace SWRCLIB
} // namespace QV
