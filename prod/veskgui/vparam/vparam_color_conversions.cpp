/*
 * Turns colours from RGB to HSV and back, into bytes and into their gamma-corrected drawn form,
 * and maps the pixels of a picker to colours and colours to pixels. The picker side rests on four
 * corner colours in the mode's own model: get_corner_colors builds them, interpolate blends them,
 * and both drawing and picking go through that blend before converting to RGB. The hue travels
 * beside the colour as a fallback, because a grey cannot give it back.
 */
#include "prod/veskgui/vparam/vparam_color_conversions.h"

#include <algorithm>
#include <cmath>

namespace QV {
namespace VPARAM {

// When the channels lie within 0.00001 of each other, saturation is 0 and the hue passed in comes
// back. Otherwise the largest channel picks the third of the colour circle. For (1, 0, 0.5), v is
// 1 and d is 1, so h is -0.5, then -0.083 after the division by 6, and the wrap makes it 0.917.
Color rgb_to_hsv(Color c, float hue)
{
    const float v = std::max(c.r, std::max(c.g, c.b));
    const float m = std::min(c.r, std::min(c.g, c.b));
    float s = 0;
    float h = hue;
    const float d = v - m;
    if (v != 0 && d > 0.00001f) {
        s = d / v;
        if (c.r == v)
            h = (c.g - c.b) / d;
        else if (c.g == v)
            h = 2 + (c.b - c.r) / d;
        else
            h = 4 + (c.r - c.g) / d;
        h = h / 6;
        if (h < 0)
            h = h + 1;
    }
    return Color(h, s, v, c.a);
}

// Splits the circle into six sectors and blends inside one of them. For hue 0.5 with saturation
// and value 1, scaled is 3, so i is 3, f is 0, p is 0 and q is 1, which gives (0, 1, 1). Hue 1
// lands in sector 6 and shares the case of sector 0, both being red.
Color hsv_to_rgb(Color c)
{
    const float h = c.r, s = c.g, v = c.b;
    if (s == 0)
        return Color(v, v, v, c.a);
    const float scaled = 6 * h;
    // A hue far outside 0..1 (or not a number) must not reach the integer conversion.
    const float sector = std::isfinite(scaled) ? std::floor(scaled) : 0.f;
    const int i = std::fabs(sector) < 1e6f ? int(sector) : 5;
    const float f = scaled - float(i);
    const float p = v * (1 - s);
    const float q = v * (1 - s * f);
    const float t = v * (1 - s * (1 - f));
    switch (i) {
    case 0: case 6: return Color(v, t, p, c.a);
    case 1: return Color(q, v, p, c.a);
    case 2: return Color(p, v, t, c.a);
    case 3: return Color(p, q, v, c.a);
    case 4: return Color(t, p, v, c.a);
    default: return Color(v, p, q, c.a);
    }
}

namespace {

// Truncates instead of rounding: 0.5 becomes 127.5 and then 127. The negated test also sends a NaN
// to 0, since every comparison with NaN is false.
unsigned char to_byte(float channel)
{
    const float scaled = 255 * channel;
    // Compared as floats first: a huge channel must not overflow the integer conversion.
    if (!(scaled > 0))
        return 0;
    if (scaled >= 255)
        return 255;
    return static_cast<unsigned char>(int(scaled));
}

} // namespace

Rgb8 color_to_rgb8(Color c)
{
    return Rgb8{to_byte(c.r), to_byte(c.g), to_byte(c.b)};
}

Color apply_preview_gamma(Color c, bool enabled, float gamma)
{
    if (!enabled || gamma == 0)
        return c;
    const float e = 1 / gamma;
    // Levels of 0 or less pass unchanged, because a negative base with a fractional exponent gives
    // NaN. With gamma 2 a level of 0.25 is drawn as 0.5.
    auto level = [e](float x) { return x > 0 ? std::pow(x, e) : x; };
    return Color(level(c.r), level(c.g), level(c.b), c.a);
}

void Color_space_model::set_color(const Color& c)
{
    m_color = c;
    // The old hue goes in as the fallback, so setting a grey leaves it as it was.
    hue = rgb_to_hsv(c, hue).r;
}

bool Color_space_model::is_1d() const
{
    switch (m_mode) {
    case RED: case GREEN: case BLUE: case HUE: case SATURATION: case LIGHTNESS: return true;
    default: return false;
    }
}

int Color_space_model::get_horizontal_component() const
{
    // Indexed by the numeric value of Mode, as is the table in get_vertical_component, so the
    // order of the enum and both tables must change together.
    static const int across[] = {0, 0, 1, -1, -1, -1, 0, 0, 1, -1, -1, -1};
    return across[m_mode];
}

int Color_space_model::get_vertical_component() const
{
    static const int up[] = {1, 2, 2, 0, 1, 2, 1, 2, 2, 0, 1, 2};
    return up[m_mode];
}

void Color_space_model::get_corner_colors(Color& tl, Color& tr, Color& bl, Color& br) const
{
    // Components that neither axis shows keep the values of the current colour, unless the fixed
    // gradients below replace them.
    const Color start = is_hsl() ? rgb_to_hsv(m_color, hue) : m_color;
    tl = tr = bl = br = start;
    const int across = get_horizontal_component();
    const int up = get_vertical_component();
    if (across >= 0) {
        tl.data()[across] = bl.data()[across] = 0;
        tr.data()[across] = br.data()[across] = 1;
    }
    tl.data()[up] = tr.data()[up] = 1;
    bl.data()[up] = br.data()[up] = 0;
    if (!m_fix_dof)
        return;
    // With fixed gradients the component missing from a field runs from 1 at the top to 0.5 at the
    // bottom, whatever the current colour is. These are drawing values; in the HSV modes
    // color_from_position puts the current ones back.
    auto hold_field = [&](int component) {
        tl.data()[component] = tr.data()[component] = 1;
        bl.data()[component] = br.data()[component] = 0.5f;
    };
    auto hold_bar = [&](int component) {
        tl.data()[component] = tr.data()[component] = bl.data()[component] = br.data()[component] = 1;
    };
    switch (m_mode) {
    case RED_GREEN: case HUE_SATURATION: hold_field(2); break;
    case RED_BLUE: case HUE_LIGHTNESS: hold_field(1); break;
    case RED: case HUE: hold_bar(1); hold_bar(2); break;
    case GREEN: case SATURATION: hold_bar(2); break;
    default: break;
    }
}

// Blends bilinearly, with u counted from the left and t from the top. In SATURATION_LIGHTNESS, u =
// 0.25 and t = 0.5 give saturation 0.25 and lightness 0.5.
Color Color_space_model::interpolate(float u, float t) const
{
    Color tl, tr, bl, br;
    get_corner_colors(tl, tr, bl, br);
    Color out;
    for (int k = 0; k < 4; ++k) {
        const float left = tl.data()[k] * (1 - t) + bl.data()[k] * t;
        const float right = tr.data()[k] * (1 - t) + br.data()[k] * t;
        out.data()[k] = left * (1 - u) + right * u;
    }
    return out;
}

namespace {

// Windows of one pixel have a single row or column: it stands for the start of the range.
float fraction(int position, int size)
{
    if (size < 2)
        return 0;
    // Divides by size - 1 so that the last pixel reaches the end of the range: in 100 pixels,
    // position 99 gives 1.
    return float(position) / float(size - 1);
}

} // namespace

Color Color_space_model::gradient_color(int x, int y) const
{
    const Color c = interpolate(fraction(x, m_width), fraction(y, m_height));
    return is_hsl() ? hsv_to_rgb(c) : c;
}

// Reads the axis components straight from the colour and needs no corners. In a height of 100 a
// vertical component of 0.25 gives y = 75; a bar has no horizontal component and gets the middle
// of its width.
void Color_space_model::position_from_color(const Color& c, int& x, int& y) const
{
    const Color model = is_hsl() ? rgb_to_hsv(c, hue) : c;
    const float up = model.data()[get_vertical_component()];
    const int across = get_horizontal_component();
    const float u = across >= 0 ? model.data()[across] : 0.5f;
    auto pixel = [](float value) {
        // Beyond any window; keeps the conversion defined for wild components.
        const float bounded = std::max(-1e6f, std::min(1e6f, std::isnan(value) ? 0.f : value));
        return int(bounded);
    };
    y = pixel(float(m_height) * (1 - up));
    x = pixel(float(m_width) * u);
}

Color Color_space_model::color_from_position(int x, int y, float* picked_hue) const
{
    const float u = std::max(0.f, std::min(1.f, fraction(x, m_width)));
    const float t = std::max(0.f, std::min(1.f, fraction(y, m_height)));
    Color c = interpolate(u, t);
    if (!is_hsl())
        return c;
    if (m_fix_dof) {
        const Color current = rgb_to_hsv(m_color, hue);
        switch (m_mode) {
        case HUE_SATURATION: c.b = current.b; break;
        case HUE_LIGHTNESS: c.g = current.g; break;
        case SATURATION_LIGHTNESS: c.r = current.r; break;
        case HUE: c.g = current.g; c.b = current.b; break;
        case SATURATION: c.r = current.r; c.b = current.b; break;
        case LIGHTNESS: c.r = current.r; c.g = current.g; break;
        default: break;
        }
    }
    // Taken before the conversion, since a pick with saturation 0 becomes a grey that no longer
    // holds its hue. The pointer may refer to this model's own hue, which has been read for the
    // last time by now.
    if (picked_hue)
        *picked_hue = c.r;
    return hsv_to_rgb(c);
}

} // namespace VPARAM
} // namespace QV
