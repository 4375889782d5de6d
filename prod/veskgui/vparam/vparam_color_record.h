// The record of a colour parameter: the label and a swatch of the colour; a click on the
// swatch opens the pickers below it (a 2-D colour-space field, a 1-D bar, one slider per
// channel and the chooser of the primary colour display with its "Dynamic" checkbox) and
// closes them again. With a hue pair displayed the sliders edit red, green and blue; with a
// red/green/blue pair they edit hue, saturation and lightness. The open state is kept by the
// editor control across rebuilds.
#ifndef PROD_VESKGUI_VPARAM_VPARAM_COLOR_RECORD_H
#define PROD_VESKGUI_VPARAM_VPARAM_COLOR_RECORD_H

#include "prod/veskgui/vparam/vparam_color_swatch.h"
#include "prod/veskgui/vparam/vparam_parameter_record.h"

class wxCheckBox;
class wxComboBox;
class wxStaticText;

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
    wxComboBox* mode_choice() const { return m_mode_choice; }
    wxCheckBox* dynamic_checkbox() const { return m_dynamic; }
    wxStaticText* mode_label() const { return m_mode_label; }
    // True when a red/green/blue pair is displayed: the first three sliders are then hue,
    // saturation and lightness.
    bool are_sliders_hsl() const;
    // The chooser's texts, in its order.
    static const char* const s_color_mode_choices[6];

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
    // The display mode of the chooser's text: the swatches' modes, the checkbox, the
    // sliders' labels and values.
    void apply_display_mode();
    void apply_dynamic();

    Color_swatch* m_swatch = nullptr;
    Color_space_swatch* m_field = nullptr;
    Color_space_swatch* m_bar = nullptr;
    wxComboBox* m_mode_choice = nullptr;
    wxCheckBox* m_dynamic = nullptr;
    wxStaticText* m_mode_label = nullptr;
    // The hue kept for greys, which have none of their own.
    float m_hue = 0;
    bool m_expanded = false;
};

} // namespace VPARAM
} // namespace QV

#endif
