/*
 * Checks the colour arithmetic of the parameter editor and the model behind its colour window. The
 * conversion tests are tables: each row goes through one conversion and is compared with a result
 * worked out by hand. The model tests set a size, a mode and a colour, then go both ways between
 * pixel positions and colours. Hue needs the most care: grey has none, so the model remembers the
 * last one, and 0 and 1 are the same red.
 */
#include "prod/veskgui/vparam/vparam_color_conversions.h"

#include <gtest/gtest.h>

namespace {

using namespace QV::VPARAM;

// Compares channel by channel with an absolute tolerance, since the conversions divide and
// multiply floats; the text identifies the table row or corner when a check fails.
void expect_color(const Color& expected, const Color& actual, const std::string& what)
{
    EXPECT_NEAR(expected.r, actual.r, 1e-6f) << what;
    EXPECT_NEAR(expected.g, actual.g, 1e-6f) << what;
    EXPECT_NEAR(expected.b, actual.b, 1e-6f) << what;
    EXPECT_NEAR(expected.a, actual.a, 1e-6f) << what;
}

TEST(Color_conversions, rgb_to_hsv_table)
{
    struct Case {
        Color rgb;
        float fallback;
        Color hsv;
    };
    // Magenta shows the wrap: red is the largest channel, (g - b) / delta = (0 - 1) / 1 = -1, and
    // -1/6 plus 1 gives 5/6. In the last row delta is 0.2 and the maximum 0.4, so saturation is
    // 0.2 / 0.4 = 0.5. The fallback hue must come back when there is no measurable delta.
    const Case cases[] = {
        {Color(0.5f, 0.5f, 0.5f, 1), 0.3f, Color(0.3f, 0, 0.5f, 1)},       // grey keeps the hue
        {Color(0, 0, 0, 1), 0.7f, Color(0.7f, 0, 0, 1)},                   // black too
        {Color(1, 0, 0, 1), 0.4f, Color(0, 1, 1, 1)},
        {Color(1, 0, 1, 1), 0, Color(5.f / 6, 1, 1, 1)},                   // negative hue wraps
        {Color(0, 1, 0, 0.25f), 0, Color(1.f / 3, 1, 1, 0.25f)},
        {Color(0, 0, 1, 1), 0, Color(2.f / 3, 1, 1, 1)},
        {Color(0.5f, 0.500005f, 0.5f, 1), 0.2f, Color(0.2f, 0, 0.500005f, 1)},   // within 0.00001
        {Color(0.2f, 0.4f, 0.4f, 1), 0, Color(0.5f, 0.5f, 0.4f, 1)},       // g and b tie: g wins
    };
    for (const Case& c : cases)
        expect_color(c.hsv, rgb_to_hsv(c.rgb, c.fallback),
                     std::to_string(c.rgb.r) + "," + std::to_string(c.rgb.g) + "," + std::to_string(c.rgb.b));
}

TEST(Color_conversions, hsv_to_rgb_table)
{
    struct Case {
        Color hsv;
        Color rgb;
    };
    // Traced for the last row: 0.1 * 6 = 0.6 lies in sector 0, so red is the value 0.8, green is
    // 0.8 * (1 - 0.5 * (1 - 0.6)) = 0.64 and blue is 0.8 * (1 - 0.5) = 0.4.
    const Case cases[] = {
        {Color(1, 1, 1, 1), Color(1, 0, 0, 1)},          // hue 1 is hue 0
        {Color(0, 1, 1, 1), Color(1, 0, 0, 1)},
        {Color(0.5f, 1, 1, 1), Color(0, 1, 1, 1)},
        {Color(0.3f, 0, 0.6f, 0.5f), Color(0.6f, 0.6f, 0.6f, 0.5f)},
        {Color(1.f / 6, 1, 1, 1), Color(1, 1, 0, 1)},
        {Color(2.f / 3, 1, 1, 1), Color(0, 0, 1, 1)},
        {Color(5.f / 6, 1, 1, 1), Color(1, 0, 1, 1)},
        {Color(0.75f, 0.5f, 1, 1), Color(0.75f, 0.5f, 1, 1)},   // sector 4
        {Color(0.1f, 0.5f, 0.8f, 1), Color(0.8f, 0.64f, 0.4f, 1)},
    };
    for (const Case& c : cases)
        expect_color(c.rgb, hsv_to_rgb(c.hsv), "hue " + std::to_string(c.hsv.r));
}

TEST(Color_conversions, eight_bit_table)
{
    struct Case {
        Color c;
        int r, g, b;
    };
    // Levels are cut, not rounded: 0.999 * 255 = 254.7 gives 254 and 0.5 * 255 = 127.5 gives 127.
    // The huge values must be clamped before the conversion to int, which is undefined for a float
    // out of range.
    const Case cases[] = {
        {Color(1.0f, 0.999f, -0.2f, 0), 255, 254, 0},
        {Color(2, 0.5f, 0.0039f, 1), 255, 127, 0},
        {Color(1e30f, -1e30f, 0.1f, 1), 255, 0, 25},
    };
    for (const Case& c : cases) {
        const Rgb8 out = color_to_rgb8(c.c);
        EXPECT_EQ(c.r, out.r);
        EXPECT_EQ(c.g, out.g);
        EXPECT_EQ(c.b, out.b);
    }
}

TEST(Color_conversions, preview_gamma_draws_a_quarter_as_a_half)
{
    // Gamma 2 takes the square root: 0.25 becomes 0.5, drawn as 127. With the flag off, 0.25 * 255
    // = 63.75 is drawn as 63.
    const Color drawn = apply_preview_gamma(Color(0.25f, 1, 0, 0.25f), true, 2);
    EXPECT_EQ(127, color_to_rgb8(drawn).r);
    EXPECT_FLOAT_EQ(0.25f, drawn.a);   // alpha is no level
    EXPECT_EQ(63, color_to_rgb8(apply_preview_gamma(Color(0.25f, 1, 0, 1), false, 2)).r);
}

TEST(Color_space_model, modes_name_their_components)
{
    struct Case {
        Color_space_model::Mode mode;
        int across, up;
        bool one_d, hsl;
    };
    // Component indices count r, g, b in the RGB modes and hue, saturation, lightness in the
    // others. A bar has no horizontal component, which reads as -1.
    const Case cases[] = {
        {Color_space_model::RED_GREEN, 0, 1, false, false}, {Color_space_model::RED_BLUE, 0, 2, false, false},
        {Color_space_model::GREEN_BLUE, 1, 2, false, false}, {Color_space_model::RED, -1, 0, true, false},
        {Color_space_model::GREEN, -1, 1, true, false}, {Color_space_model::BLUE, -1, 2, true, false},
        {Color_space_model::HUE_SATURATION, 0, 1, false, true}, {Color_space_model::HUE_LIGHTNESS, 0, 2, false, true},
        {Color_space_model::SATURATION_LIGHTNESS, 1, 2, false, true}, {Color_space_model::HUE, -1, 0, true, true},
        {Color_space_model::SATURATION, -1, 1, true, true}, {Color_space_model::LIGHTNESS, -1, 2, true, true},
    };
    for (const Case& c : cases) {
        Color_space_model m;
        m.set_mode(c.mode);
        EXPECT_EQ(c.across, m.get_horizontal_component()) << c.mode;
        EXPECT_EQ(c.up, m.get_vertical_component()) << c.mode;
        EXPECT_EQ(c.one_d, m.is_1d()) << c.mode;
        EXPECT_EQ(c.hsl, m.is_hsl()) << c.mode;
    }
}

TEST(Color_space_model, corners_hold_the_fixed_component)
{
    // Hue runs from left to right and saturation from bottom to top. With the third component
    // fixed, the value is 1 along the top and 0.5 along the bottom, whatever the colour's own
    // value is; alpha still comes from the colour.
    Color_space_model m;   // hue/saturation, fixed
    m.set_color(Color(0.2f, 0.4f, 0.1f, 0.5f));
    Color tl, tr, bl, br;
    m.get_corner_colors(tl, tr, bl, br);
    expect_color(Color(0, 1, 1, 0.5f), tl, "top left");
    expect_color(Color(1, 1, 1, 0.5f), tr, "top right");
    expect_color(Color(0, 0, 0.5f, 0.5f), bl, "bottom left");
    expect_color(Color(1, 0, 0.5f, 0.5f), br, "bottom right");

    // The value of (0.2, 0.4, 0.1) is its largest channel, 0.4, and now holds at top and bottom
    // alike.
    m.set_fix_dof(false);   // the value follows the colour
    m.get_corner_colors(tl, tr, bl, br);
    EXPECT_FLOAT_EQ(0.4f, tl.b);
    EXPECT_FLOAT_EQ(0.4f, br.b);

    // On the green bar red stays at the colour's 0.2, while blue is held at 1 instead of the
    // colour's 0.1.
    m.set_mode(Color_space_model::GREEN);
    m.set_fix_dof(true);
    m.get_corner_colors(tl, tr, bl, br);
    expect_color(Color(0.2f, 1, 1, 0.5f), tl, "green bar top");
    expect_color(Color(0.2f, 0, 1, 0.5f), br, "green bar bottom");
}

TEST(Color_space_model, pick_at_the_right_edge_is_red_and_the_marker_wraps_left)
{
    Color_space_model m;
    // Positions are divided by the size less one, so pixel 126 of 127 is exactly 1. The pick
    // writes that hue straight into the model; setting the picked colour then derives the hue
    // again from pure red, which is 0, and the marker jumps to the left edge.
    m.set_size(127, 127);
    m.set_color(Color(0.5f, 0.25f, 0.25f, 1));
    const Color picked = m.color_from_position(126, 0, &m.hue);
    EXPECT_FLOAT_EQ(1, m.hue);
    // Value kept from the colour (0.5), saturation 1 at the top.
    expect_color(Color(0.5f, 0, 0, 1), picked, "picked");
    m.set_color(picked);
    EXPECT_FLOAT_EQ(0, m.hue);
    int x = -1, y = -1;
    m.position_from_color(m.get_color(), x, y);
    EXPECT_EQ(0, x);
    EXPECT_EQ(0, y);
    // Outside the window: the nearest edge.
    expect_color(m.color_from_position(126, 0, nullptr), m.color_from_position(500, -40, nullptr), "clamped");
}

TEST(Color_space_model, grey_keeps_the_remembered_hue)
{
    // The colour is grey, so its own hue is undefined and the 0.5 set beforehand must survive
    // set_color. The pick at the top right then turns that remembered hue into cyan.
    Color_space_model m;
    m.set_size(50, 50);
    m.set_mode(Color_space_model::SATURATION_LIGHTNESS);
    m.hue = 0.5f;
    m.set_color(Color(0.3f, 0.3f, 0.3f, 1));
    EXPECT_FLOAT_EQ(0.5f, m.hue);
    float hue = -1;
    const Color picked = m.color_from_position(49, 0, &hue);   // saturation 1, value 1
    EXPECT_FLOAT_EQ(0.5f, hue);
    expect_color(Color(0, 1, 1, 1), picked, "cyan");
}

TEST(Color_space_model, bar_marker_and_gradient)
{
    // A bar has no horizontal component, so the marker sits at half the width, 10 of 20. Red 0.25
    // lies a quarter of the way up from the bottom, at row 75 of 100.
    Color_space_model m;
    m.set_size(20, 100);
    m.set_mode(Color_space_model::RED);
    m.set_color(Color(0.25f, 0.5f, 0.5f, 1));
    int x = 0, y = 0;
    m.position_from_color(m.get_color(), x, y);
    EXPECT_EQ(10, x);
    EXPECT_EQ(75, y);
    // Top row full red, green and blue held at 1.
    expect_color(Color(1, 1, 1, 1), m.gradient_color(0, 0), "top");
    expect_color(Color(0, 1, 1, 1), m.gradient_color(0, 99), "bottom");
    // An RGB pick keeps the held components as the gradient shows them.
    expect_color(Color(0, 1, 1, 1), m.color_from_position(5, 99, nullptr), "pick");
}

TEST(Color_space_model, one_pixel_windows_do_not_divide_by_zero)
{
    // With a size of 1 the divisor, size less one, is 0, and 0 / 0 would give NaN. NaN differs
    // from itself, which is what the self-comparisons look for.
    Color_space_model m;
    m.set_size(1, 1);
    const Color c = m.color_from_position(0, 0, nullptr);
    EXPECT_TRUE(c.r == c.r && c.g == c.g && c.b == c.b);
    const Color g = m.gradient_color(0, 0);
    EXPECT_TRUE(g.r == g.r);
}

} // namespace
