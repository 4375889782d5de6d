// The scene-state record: names and order, and the setters' change rule with its stamps.
#include "opengl/glsl/hwshd_glsl_state_values.h"

#include <gtest/gtest.h>

#include <cmath>

namespace QV {
namespace HWSHADER {
namespace {

typedef Hwshd_glsl_state_values V;

TEST(Glsl_state_values, names_in_record_order)
{
    EXPECT_STREQ("object_to_world", V::name(V::STATE_OBJECT_TO_WORLD));
    EXPECT_STREQ("ndc_to_raster", V::name(V::STATE_NDC_TO_RASTER));
    EXPECT_STREQ("orthographic", V::name(V::STATE_ORTHOGRAPHIC));
    // The last name and the count pin both ends of the record: adding, removing or moving an entry
    // there has to be matched here. Indices just outside the range give null.
    EXPECT_STREQ("differential_scale", V::name(V::STATE_COUNT - 1));
    EXPECT_EQ(40, int(V::STATE_COUNT));
    EXPECT_EQ(nullptr, V::name(-1));
    EXPECT_EQ(nullptr, V::name(V::STATE_COUNT));
    EXPECT_EQ(V::VEC2, V::kind(V::STATE_CAMERA_OFFSET));
    EXPECT_EQ(V::BYTE, V::kind(V::STATE_ORTHOGRAPHIC));
}

TEST(Glsl_state_values, a_setter_flags_and_stamps_only_a_change)
{
    V values;
    const float nan = std::nanf("");
    // A new record counts as modified before any setter has run.
    EXPECT_TRUE(values.is_modified(V::STATE_FLIP_NORMAL));

    struct Step {
        float value;
        bool modified;
    };
    // Zero is the initial value; NaN differs from everything, itself included.
    const Step steps[] = {{0.0f, false}, {0.5f, true}, {0.5f, false}, {nan, true}, {nan, true},
                          {1.0f, true},  {1.0f, false}};
    // The stamp is carried from step to step, so each one is compared with the step before.
    // Setting the initial 0 clears the flag and leaves the stamp, while the second NaN still gives
    // a new stamp.
    std::uint64_t stamp = values.get_stamp(V::STATE_FOCAL_LENGTH);
    for (const Step& s : steps) {
        values.set_focal_length(s.value);
        EXPECT_EQ(s.modified, values.is_modified(V::STATE_FOCAL_LENGTH)) << s.value;
        const std::uint64_t now = values.get_stamp(V::STATE_FOCAL_LENGTH);
        EXPECT_EQ(s.modified, now != stamp) << s.value;
        stamp = now;
    }

    V::Matrix4 m = V::Matrix4::identity();
    values.set_world_to_camera(m);
    EXPECT_TRUE(values.is_modified(V::STATE_WORLD_TO_CAMERA));
    values.set_world_to_camera(m);
    EXPECT_FALSE(values.is_modified(V::STATE_WORLD_TO_CAMERA));
    // Elements that differ only by NaN compare neither way.
    m(3, 2) = nan;
    // Unlike the scalar setter, the matrix setter does not take NaN against the stored 0 as a
    // change.
    values.set_world_to_camera(m);
    EXPECT_FALSE(values.is_modified(V::STATE_WORLD_TO_CAMERA));
    m(3, 2) = 2.0f;
    values.set_world_to_camera(m);
    // This also shows that the NaN was not stored, since 2 against a stored NaN would again have
    // counted as no change.
    EXPECT_TRUE(values.is_modified(V::STATE_WORLD_TO_CAMERA));
    // Element (3, 2) is float 3 * 4 + 2 = 14 in row order.
    EXPECT_FLOAT_EQ(2.0f, values.get_floats(V::STATE_WORLD_TO_CAMERA)[14]);

    values.set_orthographic(1);
    EXPECT_EQ(1, values.get_int(V::STATE_ORTHOGRAPHIC));
    V::Vector2 offset;
    offset.y = 3.0f;
    values.set_camera_offset(offset);
    EXPECT_TRUE(values.is_modified(V::STATE_CAMERA_OFFSET));
    values.set_camera_offset(offset);
    EXPECT_FALSE(values.is_modified(V::STATE_CAMERA_OFFSET));
    // The first call changes the value and the second repeats it, which is what clears the flag.
    values.set_window_right(640);
    values.set_window_right(640);
    EXPECT_FALSE(values.is_modified(V::STATE_WINDOW_RIGHT));
}

} // namespace
} // namespace HWSHADER
} // namespace QV
