/*
 * Runs ffp_light_values over a table of light types and extreme inputs and compares the returned
 * record field by field. The function hands back plain values, so neither a display nor an OpenGL
 * context is needed. A second, separate call checks how broken colour channels are handled.
 */
#include "hwrender/ffp/hwshd_ffp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace QV {
namespace HWSHADER {
namespace {

TEST(Ffp_light_values, stay_inside_what_opengl_accepts)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float white[4] = {1, 1, 1, 1};
    struct Case {
        const char* what;
        int type;
        float spread, cone, exponent;
        bool spot_values;
        float cutoff, spot_exponent, constant, linear, w;
    };
    // The cutoff is the arc cosine of the spread in degrees: 0.5 gives 60, 1.5 counts as 1 and
    // gives 0, and 1e-6 gives 89.99994. A spread of zero, below zero or NaN gives 180, OpenGL's
    // value for no cone.
    const Case cases[] = {
        {"spot of spread 0.5", 1, 0.5f, 3.0f, 0.0f, true, 60.0f, 3.0f, 1.0f, 0.0f, 1.0f},
        {"spot of spread 0", 1, 0.0f, 3.0f, 0.0f, true, 180.0f, 3.0f, 1.0f, 0.0f, 1.0f},
        {"spot of spread NaN", 1, nan, 3.0f, 0.0f, true, 180.0f, 3.0f, 1.0f, 0.0f, 1.0f},
        {"spot of spread above 1", 1, 1.5f, 3.0f, 0.0f, true, 0.0f, 3.0f, 1.0f, 0.0f, 1.0f},
        {"spot of spread -0.5 (wider than 90)", 1, -0.5f, 3.0f, 0.0f, true, 180.0f, 3.0f, 1.0f, 0.0f, 1.0f},
        {"spot of a tiny spread: near 90", 1, 1e-6f, 3.0f, 0.0f, true, 90.0f, 3.0f, 1.0f, 0.0f, 1.0f},
        {"cone exponent above 128", 1, 0.5f, 300.0f, 0.0f, true, 60.0f, 128.0f, 1.0f, 0.0f, 1.0f},
        {"negative cone exponent", 1, 0.5f, -5.0f, 0.0f, true, 60.0f, 0.0f, 1.0f, 0.0f, 1.0f},
        {"point, exponent 2", 0, 0.0f, 0.0f, 2.0f, true, 180.0f, 0.0f, 0.0f, 2.0f, 1.0f},
        {"point, exponent 0.5: never all-zero attenuation", 0, 0.0f, 0.0f, 0.5f, true, 180.0f, 0.0f, 1.0f, 0.0f, 1.0f},
        {"point, exponent NaN", 0, 0.0f, 0.0f, nan, true, 180.0f, 0.0f, 1.0f, 0.0f, 1.0f},
        {"infinite: a direction", 2, 0.0f, 0.0f, 0.0f, true, 180.0f, 0.0f, 1.0f, 0.0f, 0.0f},
        {"planar: a direction", 3, 0.0f, 0.0f, 0.0f, true, 180.0f, 0.0f, 1.0f, 0.0f, 0.0f},
        {"unknown type: no spot values", 7, 0.5f, 3.0f, 0.0f, false, 180.0f, 0.0f, 1.0f, 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Ffp_light_values v = ffp_light_values(c.type, c.spread, c.cone, c.exponent, white);
        EXPECT_EQ(v.spot_values, c.spot_values);
        EXPECT_NEAR(v.spot_cutoff, c.cutoff, 1e-3f);
        EXPECT_FLOAT_EQ(v.spot_exponent, c.spot_exponent);
        EXPECT_FLOAT_EQ(v.constant_attenuation, c.constant);
        EXPECT_FLOAT_EQ(v.linear_attenuation, c.linear);
        EXPECT_FLOAT_EQ(v.position[3], c.w);
        // OpenGL takes a cutoff from 0 to 90 or exactly 180; anything between is an error.
        EXPECT_TRUE(v.spot_cutoff == 180.0f || (v.spot_cutoff >= 0.0f && v.spot_cutoff <= 90.0f));
    }
    // Channels are treated one by one: NaN and infinity become 0 while the finite 0.5 passes
    // unchanged.
    const float broken[4] = {nan, std::numeric_limits<float>::infinity(), 0.5f, 1.0f};
    const Ffp_light_values v = ffp_light_values(0, 0, 0, 0, broken);
    EXPECT_EQ(v.diffuse[0], 0.0f);
    EXPECT_EQ(v.diffuse[1], 0.0f);
    EXPECT_EQ(v.diffuse[2], 0.5f);
}

} // namespace
} // namespace HWSHADER
} // namespace QV
