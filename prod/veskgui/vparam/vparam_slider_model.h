// The numbers behind a slider of the parameter editor: the value, its soft range (widened
// by itself when the value leaves it), an optional hard range, the step of the step buttons,
// the integer rounding and the ring of sliders that share one soft range (the components of
// a vector or a colour). The slider window draws and drives it.
//
//   Slider_model s;              // 0.5 in 0..1, step 0.1
//   s.set_value(3.7f);
//   s.update_ranges();           // range 0..4, step 0.4
#ifndef PROD_VESKGUI_VPARAM_VPARAM_SLIDER_MODEL_H
#define PROD_VESKGUI_VPARAM_VPARAM_SLIDER_MODEL_H

#include <functional>
#include <string>

namespace QV {
namespace VPARAM {

// Round half away from zero, in single precision.
float round_half_away(float v);

class Slider_model {
public:
    // The rounded value for integer sliders.
    float get_value() const;
    float get_raw_value() const { return m_value; }
    // Stores and clamps; the soft range is not adapted.
    void set_value(float v);
    void clamp_value();
    void update_ranges();
    void set_as_minimum();
    void set_as_maximum();
    void shrink_range();
    void grow_range();
    void synchronize_group_range();

    void set_integer(bool integer);
    bool is_integer() const { return m_integer; }
    void set_hard_range(bool hard);
    bool has_hard_range() const { return m_hard_range; }
    bool is_indeterminate() const { return m_indeterminate; }
    void set_indeterminate(bool indeterminate) { m_indeterminate = indeterminate; }
    float get_step() const { return m_step; }
    void step(int direction);   // +1 increment, -1 decrement; clamped and ranges adapted

    std::string value_to_text(float v) const;
    // The text box's text into the value. Empty: nothing, true. A text a float cannot hold
    // ("nan", "inf") changes nothing and gives false with message; one beyond the edit limit
    // is clamped with message. The value is clamped, the range adapted and the indeterminate
    // state ends.
    bool set_value_from_text(const std::string& text, std::string& message);

    // Bar geometry for a bar of width pixels; an empty or reversed soft range maps every
    // value to the left end and every position to the minimum.
    float value_from_bar_position(int x, int width) const;
    int bar_position_from_value(float v, int width) const;

    float m_min = 0;
    float m_max = 1;
    Slider_model* m_group_next = nullptr;
    // Called on every slider of a ring whose range another one copied into it.
    std::function<void(Slider_model&)> on_range_copied;

private:
    float m_value = 0.5f;
    float m_step = 0.1f;
    bool m_hard_range = false;
    bool m_integer = false;
    bool m_indeterminate = false;
};

} // namespace VPARAM
} // namespace QV

#endif
