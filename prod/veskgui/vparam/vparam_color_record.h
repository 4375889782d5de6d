// The record of a colour parameter: the label and a swatch of the colour; a click on the
// swatch opens the pickers below it (a hue-saturation field and a lightness bar) and one
// slider per channel, and closes them again. The open state is kept by the editor control
// across rebuilds.
#ifndef PROD_VESKGUI_VPARAM_VPARAM_COLOR_RECORD_H
#define PROD_VESKGUI_VPARAM_VPARAM_COLOR_RECORD_H

#include "prod/veskgui/vparam/vparam_color_swatch.h"
#include "prod/veskgui/vparam/vparam_parameter_record.h"

namespace QV {
namespace VPARAM {

class Color_parameter_record : public Parameter_record,
                               public Slider_control::Event_callback,
                               public Color_swatch::Event_callback,
                               public Color_space_swatch::Event_callback {
public:
    Color_parameter_record(Parameter_editor_control* control, const Editor_row& row, const Graph_node* reference)
        : Parameter_record(control, row, reference)
    {
        m_first_slider_menu = 1;
    }

    Color_swatch* swatch() const { return m_swatch; }
    Color_space_swatch* field() const { return m_field; }
    Color_space_swatch* bar() const { return m_bar; }
    bool expanded() const { return m_expanded; }
    void set_expanded(bool expanded);

    void setting_changed(const char* key) override;
    void set_parameter_limits(float minimum, float maximum) override { limit_sliders(minimum, maximum); }
    void set_parameter_limits(const Graph_value& minimum, const Graph_value& maximum) override
    {
        limit_sliders(minimum, maximum);
    }
    void set_parameter_hard_range(bool hard) override { harden_sliders(hard); }
    void set_parameter_integer(bool integer) override { round_sliders(integer); }
    // The sliders show no number and the swatches a neutral grey.
    void set_parameter_indeterminate(bool indeterminate) override;
    // Closed, the swatch is the record's only stop; open, the pickers' sliders follow it.
    void set_focus(bool forward) override { focus_end(forward); }
    bool advance_focus(bool forward) override { return step_focus(forward); }
    void slider_control_event(Slider_control* slider, Slider_control::Slider_event event) override;
    void color_swatch_event(Color_swatch* swatch, Color_swatch::Event event) override;
    void color_space_swatch_event(Color_space_swatch* swatch, Color_space_swatch::Event event) override;

protected:
    void build_controls() override;
    int controls_height() const override;
    void place_controls(int x, int y, int width) override;
    void add_focus_targets(std::vector<wxWindow*>& out) const override;

private:
    void update_color_windows(const Slider_control* except);
    Color current_color() const;

    Color_swatch* m_swatch = nullptr;
    Color_space_swatch* m_field = nullptr;
    Color_space_swatch* m_bar = nullptr;
    bool m_expanded = false;
};

} // namespace VPARAM
} // namespace QV

#endif
