// The records of single values: a float or an int with one slider, a bool with a check box,
// an enumeration with a label and a choice of its enumerators, a vector with a slider (or a
// check box for bool elements) per component, and a texture with its file name and a button
// that picks one.
#ifndef PROD_VESKGUI_VPARAM_VPARAM_VALUE_RECORDS_H
#define PROD_VESKGUI_VPARAM_VPARAM_VALUE_RECORDS_H

#include "prod/veskgui/vparam/vparam_parameter_record.h"
#include "prod/veskgui/vparam/vparam_text_control.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>

namespace QV {
namespace VPARAM {

// Serves both floats and ints: the derived record changes just the build step. The record is its
// slider's callback, so it has to live as long as the slider can send events.
class Scalar_parameter_record : public Parameter_record, public Slider_control::Event_callback {
public:
    Scalar_parameter_record(Parameter_editor_control* control, const Editor_row& row, const Graph_node* reference)
        : Parameter_record(control, row, reference)
    {
    }
    // Stores the slider's number in m_value and passes the event on, so the receiver can tell its
    // kind.
    void slider_control_event(Slider_control* slider, Slider_control::Slider_event event) override;
    void set_parameter_limits(float minimum, float maximum) override { limit_sliders(minimum, maximum); }
    // The limits come as whole values here, where the overload above takes one pair of numbers for
    // the record.
    void set_parameter_limits(const Graph_value& minimum, const Graph_value& maximum) override
    {
        limit_sliders(minimum, maximum);
    }
    void set_parameter_hard_range(bool hard) override { harden_sliders(hard); }
    void set_parameter_integer(bool integer) override { round_sliders(integer); }
    void set_parameter_indeterminate(bool indeterminate) override { blank_sliders(indeterminate); }
    // There is one slider to enter, so the direction makes no difference and is ignored.
    void set_focus(bool forward) override
    {
        (void)forward;
        focus_end(true);
    }

protected:
    void build_controls() override;
    void place_controls(int x, int y, int width) override;
};

// The scalar record's twin: its slider steps and shows whole numbers.
class Int_parameter_record : public Scalar_parameter_record {
public:
    using Scalar_parameter_record::Scalar_parameter_record;

protected:
    void build_controls() override;
};

// Keeps its box in a list like the vector record, though build_controls adds just one; the list is
// empty until then.
class Bool_parameter_record : public Parameter_record {
public:
    Bool_parameter_record(Parameter_editor_control* control, const Editor_row& row, const Graph_node* reference)
        : Parameter_record(control, row, reference)
    {
    }
    const std::vector<wxCheckBox*>& check_boxes() const { return m_checks; }
    // Can be switched at any time, but the third state is visible just on a box that was built
    // while the row was indeterminate.
    void set_parameter_indeterminate(bool indeterminate) override;
    void set_focus(bool forward) override
    {
        (void)forward;
        focus_end(true);
    }

protected:
    void build_controls() override;
    void place_controls(int x, int y, int width) override;
    // Offers the check box as the place where the keyboard focus can land; focus_end is called
    // without regard to direction because there is just one.
    void add_focus_targets(std::vector<wxWindow*>& out) const override;

private:
    std::vector<wxCheckBox*> m_checks;
};

// The value is kept as the enumerator's number in m_value, while the choice works by position;
// m_enums translates between the two and must list the same entries in the same order as the
// choice.
class Enum_parameter_record : public Parameter_record {
public:
    Enum_parameter_record(Parameter_editor_control* control, const Editor_row& row, const Graph_node* reference)
        : Parameter_record(control, row, reference)
    {
    }
    wxChoice* choice() const { return m_choice; }
    const std::vector<Enum_record>& enum_names() const { return m_enums; }
    // Replaces the entries and selects by value again, so a value keeps its enumerator even if the
    // new list has another order. Before the choice exists the call is ignored, and the names are
    // not stored.
    void set_parameter_enum_names(const std::vector<Enum_record>& names) override;
    void set_parameter_indeterminate(bool indeterminate) override;
    void set_focus(bool forward) override
    {
        (void)forward;
        focus_end(true);
    }

protected:
    void build_controls() override;
    // Four more than a plain line, the height place_controls gives the choice.
    int controls_height() const override { return RECORD_LINE_HEIGHT + 4; }
    void place_controls(int x, int y, int width) override;
    void add_focus_targets(std::vector<wxWindow*>& out) const override;

private:
    // Shows the enumerator for the number in m_value. Changing the selection from code sends no
    // choice event, so nothing is reported.
    void select_value();

    // Null until build_controls runs, which the two setters check for; placing the controls does
    // not check.
    wxChoice* m_choice = nullptr;
};

// Holds sliders or check boxes, never both, depending on the element kind. Changes are reported
// per component, so editing one leaves the others of each selected node as they are.
class Vector_parameter_record : public Parameter_record, public Slider_control::Event_callback {
public:
    Vector_parameter_record(Parameter_editor_control* control, const Editor_row& row, const Graph_node* reference)
        : Parameter_record(control, row, reference)
    {
        m_first_slider_menu = 1;
    }
    // The check boxes of a bool vector, one per component.
    const std::vector<wxCheckBox*>& check_boxes() const { return m_checks; }
    void slider_control_event(Slider_control* slider, Slider_control::Slider_event event) override;
    void set_parameter_limits(float minimum, float maximum) override { limit_sliders(minimum, maximum); }
    void set_parameter_limits(const Graph_value& minimum, const Graph_value& maximum) override
    {
        limit_sliders(minimum, maximum);
    }
    void set_parameter_hard_range(bool hard) override { harden_sliders(hard); }
    void set_parameter_integer(bool integer) override { round_sliders(integer); }
    void set_parameter_indeterminate(bool indeterminate) override;
    // With several controls the direction matters, so it is passed on, unlike in the records with
    // a single control.
    void set_focus(bool forward) override { focus_end(forward); }
    bool advance_focus(bool forward) override { return step_focus(forward); }

protected:
    void build_controls() override;
    // Depends on the controls created, so the result is right once build_controls has run.
    int controls_height() const override;
    void place_controls(int x, int y, int width) override;
    void add_focus_targets(std::vector<wxWindow*>& out) const override;

private:
    // Position in the list is the component index; the list stays empty for vectors with other
    // elements.
    std::vector<wxCheckBox*> m_checks;
};

// Text typed into the field becomes a value when Enter is pressed or the focus leaves; a picked
// file is committed at once. Both ways go through commit_text, which filters out unchanged text.
class Texture_parameter_record : public Parameter_record {
public:
    Texture_parameter_record(Parameter_editor_control* control, const Editor_row& row, const Graph_node* reference)
        : Parameter_record(control, row, reference)
    {
    }
    Parameter_text_control* text_field() const { return m_text; }
    wxButton* pick_button() const { return m_pick; }
    // Indeterminate, the field shows nothing; and leaving it so commits nothing.
    void set_parameter_indeterminate(bool indeterminate) override;
    void set_focus(bool forward) override { focus_end(forward); }
    bool advance_focus(bool forward) override { return step_focus(forward); }

protected:
    void build_controls() override;
    int controls_height() const override { return RECORD_LINE_HEIGHT + 4; }
    void place_controls(int x, int y, int width) override;
    // The text field comes before the button, which gives the order for moving the focus through
    // the record.
    void add_focus_targets(std::vector<wxWindow*>& out) const override;

private:
    // The one place where the record changes m_value and reports it. Needs the text field to
    // exist.
    void commit_text();

    Parameter_text_control* m_text = nullptr;
    // The text last committed or put in by the program. It is separate from the field's own saved
    // text, which is taken on focus: after Enter, Escape brings back the older text, and leaving
    // the field then commits that.
    std::string m_text_original;
    wxButton* m_pick = nullptr;
};

} // namespace VPARAM
} // namespace QV

#endif
