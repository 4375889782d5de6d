// Colour conversions of the parameter editor and the geometry of the colour-space pickers.
// HSV colours use qv::math::Color with hue, saturation and value in r, g, b and alpha in a;
// hue runs from 0 to 1 for a full turn, 0 being red.
//
//   Color hsv = rgb_to_hsv(Color(1, 0, 1, 1), 0.f);   // hue 5/6
//   Color_space_model field;                          // a hue/saturation field
//   field.set_size(127, 127);
//   Color picked = field.color_from_position(126, 0, &field.hue);
#ifndef PROD_VESKGUI_VPARAM_VPARAM_COLOR_CONVERSIONS_H
#define PROD_VESKGUI_VPARAM_VPARAM_COLOR_CONVERSIONS_H

#include "qv/color.h"

namespace QV {
namespace VPARAM {

using qv::math::Color;

// hue is the answer for greys, which have none.
Color rgb_to_hsv(Color rgb, float hue);
Color hsv_to_rgb(Color hsv);

struct Rgb8 {
    unsigned char r, g, b;
};
// Each channel times 255, truncated and clamped to 0..255; alpha is not used.
Rgb8 color_to_rgb8(Color c);

// The drawn form of a stored colour: with gamma enabled every red, green and blue level c
// becomes c to the power 1 / gamma. Stored values never pass through this.
Color apply_preview_gamma(Color c, bool enabled, float gamma);

// The picking and drawing geometry of a colour-space swatch, independent of any window.
class Color_space_model {
public:
    enum Mode {
        RED_GREEN = 0, RED_BLUE, GREEN_BLUE, RED, GREEN, BLUE,
        HUE_SATURATION, HUE_LIGHTNESS, SATURATION_LIGHTNESS, HUE, SATURATION, LIGHTNESS
    };

    void set_size(int width, int height) { m_width = width; m_height = height; }
    int get_width() const { return m_width; }
    int get_height() const { return m_height; }
    void set_mode(Mode mode) { m_mode = mode; }
    Mode get_mode() const { return m_mode; }
    void set_fix_dof(bool fix) { m_fix_dof = fix; }
    bool get_fix_dof() const { return m_fix_dof; }
    // Keeps the colour and remembers its hue (the remembered one for greys).
    void set_color(const Color& c);
    const Color& get_color() const { return m_color; }

    bool is_1d() const;
    bool is_hsl() const { return m_mode >= HUE_SATURATION; }
    // Component index (0..2 of the mode's model) shown across and up; -1 for none.
    int get_horizontal_component() const;
    int get_vertical_component() const;

    // In the mode's model, alpha included.
    void get_corner_colors(Color& top_left, Color& top_right, Color& bottom_left, Color& bottom_right) const;
    // The RGB colour drawn at pixel (x, y) of the gradient, before preview gamma.
    Color gradient_color(int x, int y) const;
    // The marker's pixel; not clamped to the window.
    void position_from_color(const Color& c, int& x, int& y) const;
    // The RGB colour picked at (x, y), clamped to the window; in HSV modes the picked hue is
    // written to *hue when given.
    Color color_from_position(int x, int y, float* hue) const;

    float hue = 0;   // the remembered hue; the colour record reads and writes it

private:
    Color interpolate(float u, float t) const;

    Color m_color = Color(0.5f, 0.5f, 0.5f, 1);
    Mode m_mode = HUE_SATURATION;
    bool m_fix_dof = true;
    int m_width = 2, m_height = 2;
};

} // namespace VPARAM
} // namespace QV

#endif
