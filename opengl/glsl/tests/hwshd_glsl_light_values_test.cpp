// Light and shadow values without a context: the change bits, the range checks and what a
// repeated set leaves marked.
#include "opengl/glsl/hwshd_glsl_light_values.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

namespace QV {
namespace HWSHADER {
namespace {

using LOG::TESTING::Log_capture;

// The set keeps its bits in one 64-bit word but accepts larger sizes. Indices from 64 up to the
// size are legal yet leave no trace in the word; only indices outside the size are reported.
TEST(Modified_bitset, covers_64_bits_and_warns_outside_its_size)
{
    Log_capture log(0xFFF);
    Modified_bitset set(70, true);
    EXPECT_EQ(~std::uint64_t(0), set.bits());
    // Index 65 lies inside the size of 70 but outside the word, so the call must change nothing
    // and stay silent. Shifting a 64-bit value by 65 would be undefined behaviour.
    set.set_bit(65, false);
    EXPECT_EQ(~std::uint64_t(0), set.bits());
    EXPECT_EQ(0, log.count(LOG::SEV_WARNING, "out of the range"));
    // 70 is the first index past the end and -1 the nearest below the start; both have to warn.
    set.set_bit(70, true);
    set.set_bit(-1, true);
    EXPECT_EQ(2, log.count(LOG::SEV_WARNING, "out of the range of the bitfield (size: 70)"));
    set.set_bit(3, false);
    EXPECT_FALSE(set.test(3));
    // Only bits below the size start set: three bits give binary 111, which is 7.
    Modified_bitset small(3, true);
    EXPECT_EQ(7u, small.bits());
    EXPECT_FALSE(Modified_bitset(0, true).any());
}

// An index equal to the size is already out of range. Each refused call must log one warning that
// names the quantity and the index.
TEST(Shadow_values, out_of_range_setters_name_what_they_set)
{
    Log_capture log(0xFFF);
    Hwshd_glsl_shadow_2d_map_values flat(2);
    Hwshd_glsl_shadow_cube_map_values cube(1);
    flat.set_near(2, 1.0f);
    flat.set_adaptive_sampling(-1, true);
    cube.set_clip_values_in_y_direction(1, 1, 2, 3, 4);
    flat.set_shadow_map_texture(5, nullptr);
    EXPECT_EQ(nullptr, cube.get_shadow_map_texture(3));
    for (const char* text : {"\"near clipping plane\". Index (2) out of range (2)",
                             "\"adaptive sampling\". Index (-1) out of range (2)",
                             "\"cube map y-dir clip plane information\". Index (1) out of range (1)",
                             "\"shadow map texture\". Index (5)", "\"texture\". Index (3)"})
        EXPECT_EQ(1, log.count(LOG::SEV_WARNING, text)) << text;
    // The refused set_near(2, 1.0f) must not have landed in the last valid slot.
    EXPECT_FLOAT_EQ(0.0f, flat.get_arrays()[Hwshd_glsl_shadow_2d_map_values::NEAR].floats[1]);
}

// The bit tells whether the latest set changed the element; the stamp moves only on a real change.
// Code that missed the set in between can therefore still compare stamps.
TEST(Shadow_values, a_repeated_set_clears_the_bit_and_keeps_the_stamp)
{
    typedef Hwshd_glsl_shadow_2d_map_values F;
    F values(2);
    qv::math::Matrix<double, 4, 4> m = qv::math::Matrix<double, 4, 4>::identity();
    // Values are stored as floats. Comparing the incoming double with the stored float would
    // report a change at every repeat, so the comparison has to follow the conversion.
    m(3, 0) = 0.1; // no float is exactly 0.1
    for (int array : {int(F::EYE_TO_LIGHT), int(F::EYE_TO_SHADOW_MAP)}) {
        const auto& a = values.get_arrays()[std::size_t(array)];
        if (array == F::EYE_TO_LIGHT)
            values.set_eye_to_light(1, m);
        else
            values.set_eye_to_shadow_map(1, m);
        EXPECT_TRUE(a.bits.test(1)) << array;
        // Taken by value, since a refers to the live array and its stamp would move along.
        const std::uint64_t stamp = a.stamp;
        if (array == F::EYE_TO_LIGHT)
            values.set_eye_to_light(1, m);
        else
            values.set_eye_to_shadow_map(1, m);
        EXPECT_FALSE(a.bits.test(1)) << array;
        EXPECT_EQ(stamp, a.stamp) << array;
    }
    const auto& softness = values.get_arrays()[F::SOFTNESS];
    // Zero equals the initial value, so even the first set counts as unchanged.
    values.set_softness(0, 0.0f);
    EXPECT_FALSE(softness.bits.test(0));
    const std::uint64_t stamp = softness.stamp;
    values.set_softness(0, 0.4f);
    EXPECT_TRUE(softness.bits.test(0));
    EXPECT_NE(stamp, softness.stamp);
}

TEST(Light_state_values, prefix_inverse_and_flags)
{
    Hwshd_glsl_light_state_values light(3);
    EXPECT_EQ("kvd_light3_", light.get_name_prefix());
    EXPECT_EQ(-1, light.get_type());
    qv::math::Matrix<double, 4, 4> m = qv::math::Matrix<double, 4, 4>::identity();
    // The inverse of a translation by 4 is one by -4, which the getter must return without a
    // separate setter call.
    m(3, 1) = 4.0;
    light.set_light_to_camera(m);
    EXPECT_DOUBLE_EQ(-4.0, light.get_camera_to_light()(3, 1));
    light.set_light_to_camera(m);
    EXPECT_FALSE(light.is_modified(Hwshd_glsl_light_state_values::CAMERA_TO_LIGHT));
    light.set_spread(0.5f);
    EXPECT_TRUE(light.is_modified(Hwshd_glsl_light_state_values::SPREAD));
    light.set_spread(0.5f);
    EXPECT_FALSE(light.is_modified(Hwshd_glsl_light_state_values::SPREAD));
}

} // namespace
} // namespace HWSHADER
} // namespace QV
