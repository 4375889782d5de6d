// The header rows: a parameter group's title bar, and the title bar of an array or struct
// parameter whose members follow it while it is open (with a "Size" button for an array
// without a fixed size). A click on the bar opens or closes the header; the editor control
// keeps the open flag by name and rebuilds its rows.
#ifndef PROD_VESKGUI_VPARAM_VPARAM_HEADER_RECORDS_H
#define PROD_VESKGUI_VPARAM_VPARAM_HEADER_RECORDS_H

#include "prod/veskgui/vparam/vparam_collapsible_control.h"
#include "prod/veskgui/vparam/vparam_parameter_record.h"

namespace QV {
namespace VPARAM {

// The height a header's title control asks of its sizer; a line before it has one.
int header_height(const Collapsible_control* title);

class Group_param_record : public Parameter_record {
public:
    Group_param_record(Parameter_editor_control* control, const Editor_row& row, const Graph_node* reference)
        : Parameter_record(control, row, reference)
    {
    }
    Group_collapsible_control* title() const { return m_title; }
    void set_focus(bool forward) override
    {
        (void)forward;
        focus_end(true);
    }
    // A group has no value and so no menu.
    void fill_context_menu(wxMenu& menu, int slider_index) override
    {
        (void)menu;
        (void)slider_index;
    }

protected:
    void build_controls() override;
    // As tall as its title bar needs (taller with a size button).
    int controls_height() const override { return header_height(m_title); }
    void place_controls(int x, int y, int width) override;
    void add_focus_targets(std::vector<wxWindow*>& out) const override;

private:
    Group_collapsible_control* m_title = nullptr;
};

class Array_struct_parameter_record : public Parameter_record {
public:
    Array_struct_parameter_record(Parameter_editor_control* control, const Editor_row& row,
                                  const Graph_node* reference)
        : Parameter_record(control, row, reference)
    {
    }
    Array_collapsible_control* title() const { return m_title; }
    wxButton* size_button() const { return m_title ? m_title->size_button() : nullptr; }
    // Entered from either side at its bar; Tab leaves the row from there (the size button
    // is for the mouse).
    void set_focus(bool forward) override
    {
        (void)forward;
        focus_end(true);
    }

protected:
    void build_controls() override;
    // As tall as its title bar needs (taller with a size button).
    int controls_height() const override { return header_height(m_title); }
    void place_controls(int x, int y, int width) override;
    void add_focus_targets(std::vector<wxWindow*>& out) const override;
    // An inherited array or struct shows where its value comes from, not the value.
    bool state_shows_class_value() const override { return false; }

private:
    Array_collapsible_control* m_title = nullptr;
};

} // namespace VPARAM
} // namespace QV

#endif
