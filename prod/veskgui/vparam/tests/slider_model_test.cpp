/*
 * Checks the slider's number model without opening a window: rounding, range and step, shared
 * ranges, typed text and the mapping between values and bar pixels. The larger tests walk a table
 * of cases, building a fresh model per row so that no state leaks between rows. m_min and m_max
 * are public and are written directly, while value, step and flags go through methods. The
 * expected numbers rest on a new model's defaults: range 0 to 1, value 0.5 and step 0.1.
 */
#include "prod/veskgui/vparam/vparam_slider_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using QV::VPARAM::Slider_model;

TEST(Slider_model, update_ranges_table)
{
    struct Case {
        bool integer;
        float min, max, value;
        float new_min, new_max, step;
    };
    const Case cases[] = {
        {false, 0, 1, 3.7f, 0, 4, 0.4f},
        {false, 0, 1, 25, 0, 30, 3},
        {false, 0, 1, -0.3f, -1, 1, 0.2f},
        {false, 0, 1, 1.4f, 0, 2, 0.2f},
        {false, 0, 0.5f, 1.5f, 0, 2, 0.2f},
        // Exactly 1 lies in the decade of 1.5, not in that of 0.5.
        {false, 0, 0.5f, 1, 0, 2, 0.2f},
        {false, 0, 0.5f, 0.99f, 0, 1, 0.1f},
        {false, 0, 1, -1, -2, 1, 0.3f},
        {false, 0, 1, -250, -300, 1, 30.1f},
        {false, 0, 1, 0.5f, 0, 1, 0.1f},          // inside: the range stays
        {false, 0, 0.0000001f, 0.00005f, 0, 0.0001f, 0.00001f},
        {true, 0, 1, 7, 0, 10, 1},
        {true, 0, 1, 150, 0, 200, 20},
        {true, 0, 1, 0, 0, 1, 1},                 // a step below one becomes one
        {true, 0, 1, -3, -10, 1, 1.1f},
        {true, 0, 1, -42, -50, 1, 5.1f},
    };
    for (const Case& c : cases) {
        Slider_model s;
        s.set_integer(c.integer);
        s.m_min = c.min;
        s.m_max = c.max;
        s.set_value(c.value);
        // Writing the bounds above does not touch the step, so this call has to come after both
        // the bounds and the value are in place.
        s.update_ranges();
        const std::string what = std::to_string(c.value) + (c.integer ? " int" : "");
        EXPECT_FLOAT_EQ(c.new_min, s.m_min) << what;
        EXPECT_FLOAT_EQ(c.new_max, s.m_max) << what;
        // The tolerance has a relative and an absolute part because the steps run from 0.00001 to
        // 30.1; one fixed margin would be too loose for the first or too tight for the last.
        EXPECT_NEAR(c.step, s.get_step(), 1e-5f * std::fabs(c.step) + 1e-9f) << what;
    }
}

TEST(Slider_model, rounding_and_hard_range)
{
    Slider_model s;
    s.set_integer(true);
    // Halves round away from zero on both sides. Adding 0.5 and taking the floor would pass for
    // 2.5 but turn -2.5 into -2.
    s.set_value(2.5f);
    EXPECT_FLOAT_EQ(3, s.get_value());
    s.set_value(-2.5f);
    EXPECT_FLOAT_EQ(-3, s.get_value());
    EXPECT_EQ("-3", s.value_to_text(s.get_value()));

    Slider_model h;
    h.set_hard_range(true);
    // The range is still the default 0..1, so 1.7 is held at 1 and -0.2 at 0.
    h.set_value(1.7f);
    EXPECT_FLOAT_EQ(1, h.get_value());
    h.set_value(-0.2f);
    EXPECT_FLOAT_EQ(0, h.get_value());
}

TEST(Slider_model, shrink_grow_and_step_leave_the_step_alone)
{
    Slider_model s;
    // Shrinking halves the width around the centre 0.5 and growing doubles it. A tenth of the new
    // widths would be 0.05 and 0.2, yet the step has to stay 0.1.
    s.shrink_range();
    EXPECT_FLOAT_EQ(0.25f, s.m_min);
    EXPECT_FLOAT_EQ(0.75f, s.m_max);
    EXPECT_FLOAT_EQ(0.1f, s.get_step());
    Slider_model g;
    g.grow_range();
    EXPECT_FLOAT_EQ(-0.5f, g.m_min);
    EXPECT_FLOAT_EQ(1.5f, g.m_max);
    EXPECT_FLOAT_EQ(0.1f, g.get_step());
    // Growing without end stops before the range becomes infinite.
    for (int i = 0; i < 300; ++i)
        g.grow_range();
    // The width is tested rather than the two bounds, since -2e38 and 2e38 are finite floats whose
    // difference is not. Unchecked doubling would pass the float limit after about 128 rounds,
    // well within the 300.
    EXPECT_TRUE(std::isfinite(g.m_max - g.m_min));
}

TEST(Slider_model, ring_shares_the_range_and_tells_each_other_slider_once)
{
    Slider_model a, b, c;
    // The links form a closed ring, a to b to c and back to a, so a walk that starts at any slider
    // reaches the other two and ends where it began.
    a.m_group_next = &b;
    b.m_group_next = &c;
    c.m_group_next = &a;
    int told_b = 0, told_c = 0, told_a = 0;
    a.on_range_copied = [&](Slider_model&) { ++told_a; };
    b.on_range_copied = [&](Slider_model&) { ++told_b; };
    c.on_range_copied = [&](Slider_model&) { ++told_c; };
    b.set_value(0.8f);
    b.set_as_maximum();
    EXPECT_FLOAT_EQ(0.8f, a.m_max);
    EXPECT_FLOAT_EQ(0.8f, c.m_max);
    EXPECT_EQ(1, told_a);
    EXPECT_EQ(1, told_c);
    // The slider that made the change is not told about it, which keeps its own handler from
    // answering its own edit.
    EXPECT_EQ(0, told_b);
}

TEST(Slider_model, typed_text_table)
{
    struct Case {
        bool integer;
        const char* text;
        bool accepted;
        float value;
        const char* message;
    };
    // Accepted means that a value was taken, not that the message is empty: 1e39 is accepted and
    // still reported as clamped. Text after a leading number is ignored, and text without a number
    // reads as 0.
    const Case cases[] = {
        {false, "0.25", true, 0.25f, ""},
        {false, "  -1.5e1xyz", true, -15, ""},
        {false, "abc", true, 0, ""},
        // The C locale's point, whatever the user's locale: a decimal comma is refused, never
        // read as the number before it.
        {false, "0,5", false, 0.5f, "\"0,5\" is read with a decimal point, as \"0.5\"; the value is unchanged."},
        {false, " -1,25e1", false, 0.5f,
         "\" -1,25e1\" is read with a decimal point, as \" -1.25e1\"; the value is unchanged."},
        {true, "2,5", false, 1, "\"2,5\" is read with a decimal point, as \"2.5\"; the value is unchanged."},
        {false, "1.5,5", true, 1.5f, ""},
        {false, "3,", true, 3, ""},
        {true, "2.5", true, 3, ""},
        {true, "-2.5", true, -3, ""},
        {false, "nan", false, 0.5f, "\"nan\" is not a finite number; the value is unchanged."},
        {false, "-INF", false, 0.5f, "\"-INF\" is not a finite number; the value is unchanged."},
        {false, " infinity", false, 0.5f, "\" infinity\" is not a finite number; the value is unchanged."},
        {false, "1e39", true, 1e38f, "\"1e39\" is out of range; the value is clamped to 1e+38."},
        {false, "-1e400", true, -1e38f, "\"-1e400\" is out of range; the value is clamped to -1e+38."},
        {false, "1e-400", true, 0, ""},
    };
    for (const Case& c : cases) {
        Slider_model s;
        s.set_integer(c.integer);
        // Refused rows must show this starting value again. For an integer slider 0.5 has already
        // been rounded to 1, hence the 1 expected for "2,5".
        s.set_value(0.5f);
        s.set_indeterminate(true);
        std::string message;
        EXPECT_EQ(c.accepted, s.set_value_from_text(c.text, message)) << c.text;
        EXPECT_FLOAT_EQ(c.value, s.get_value()) << c.text;
        EXPECT_EQ(c.message, message) << c.text;
        // Accepted text ends the indeterminate state; refused text leaves it as it was.
        EXPECT_EQ(!c.accepted, s.is_indeterminate()) << c.text;
        EXPECT_TRUE(std::isfinite(s.m_max) && std::isfinite(s.get_step())) << c.text;
    }
    // An empty box changes nothing.
    Slider_model e;
    e.set_value(0.7f);
    std::string message;
    EXPECT_TRUE(e.set_value_from_text("", message));
    EXPECT_FLOAT_EQ(0.7f, e.get_value());
}

TEST(Slider_model, bar_mapping_table)
{
    struct Case {
        float min, max, value;
        int position;
    };
    // A bar of 100 pixels has positions 0 to 99, and the fraction is cut off, so the middle gives
    // 49. Values outside the range stop at the ends.
    const Case cases[] = {
        {0, 1, 1, 99},       // at the maximum: all but one pixel filled
        {0, 1, 0.5f, 49},
        {0, 1, 2, 99},
        {0, 1, -1, 0},
        {2, 2, 2, 0},        // an empty range divides by nothing
        {3, 1, 2, 0},        // nor does a reversed one
    };
    for (const Case& c : cases) {
        Slider_model s;
        s.m_min = c.min;
        s.m_max = c.max;
        EXPECT_EQ(c.position, s.bar_position_from_value(c.value, 100)) << c.min << ".." << c.max << " " << c.value;
    }
    Slider_model s;
    // The way back divides by the full width and does not clamp: 150 / 100 gives 1.5, whereas
    // dividing by the last position, 99, would give about 1.515.
    EXPECT_FLOAT_EQ(1.5f, s.value_from_bar_position(150, 100));   // captured drags go beyond
    // With both bounds at 0 the width is zero, and the result is the minimum.
    s.m_max = 0;
    EXPECT_FLOAT_EQ(0, s.value_from_bar_position(50, 100));
}

TEST(Slider_model, step_buttons_keep_the_indeterminate_state)
{
    Slider_model s;
    s.set_indeterminate(true);
    s.step(1);
    EXPECT_FLOAT_EQ(0.6f, s.get_value());
    EXPECT_TRUE(s.is_indeterminate());
    s.step(-1);
    s.step(-1);
    // Three float additions of 0.1 may leave a small rounding error, so this check allows a
    // margin.
    EXPECT_NEAR(0.4f, s.get_value(), 1e-6f);
}

} // namespace
