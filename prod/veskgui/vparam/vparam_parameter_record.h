// What every parameter editor record shares: its row and private copy of the value, the
// windows it owns, the inherited-or-attached form that shows only a state control, the
// common context menu with the slider-range entries, and the focus reports. Each kind of
// parameter adds its own windows, layout and edits in a class of its own; the editor control
// picks the class by the row's kind (create_parameter_record).
#ifndef PROD_VESKGUI_VPARAM_VPARAM_PARAMETER_RECORD_H
#define PROD_VESKGUI_VPARAM_VPARAM_PARAMETER_RECORD_H

#include "prod/veskgui/vparam/vparam_focus_listener.h"
#include "prod/veskgui/vparam/vparam_param_state.h"
#include "prod/veskgui/vparam/vparam_slider_control.h"
#include "prod/veskgui/vparam/vparam_state_control.h"

#include <wx/menu.h>
#include <wx/stattext.h>
#include <wx/window.h>

#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace VPARAM {

class Parameter_editor_control;

// The common context-menu entries.
enum {
    ID_MENU_TWEAK = 16851,
    ID_MENU_INHERIT = 16852,
    ID_MENU_ATTACH = 16853,
    ID_MENU_DETACH = 16854,
    ID_MENU_RESET = 16855,
    ID_MENU_UPDATE_DEFAULT = 16856,
    ID_MENU_SET_MINIMUM = 16858,
    ID_MENU_SET_MAXIMUM = 16863,
    ID_MENU_SHRINK = 16868,
    ID_MENU_GROW = 16873,
    ID_HEADER_TITLE = 16847,
    ID_HEADER_SIZE = 16848,
    ID_STATE_BUTTON = 16849
};

class Parameter_record : public Focus_listener {
public:
    virtual ~Parameter_record();
    Parameter_record(const Parameter_record&) = delete;
    Parameter_record& operator=(const Parameter_record&) = delete;

    const Editor_row& row() const { return m_row; }
    const std::string& name() const { return m_row.name; }
    void set_position(int x, int y, int width);
    int get_height() const;
    int get_y() const { return m_y; }
    // The value of the record's name as the record shows it.
    const Graph_value& value() const { return m_value; }

    // The windows that take the keyboard focus, in Tab order.
    std::vector<wxWindow*> focus_targets() const;
    // The focus enters the record: forward at its first window, backward at its last.
    virtual void set_focus(bool forward) = 0;
    // Moves the focus inside the record from the window it last reported; true when the
    // focus leaves the record instead (the editor control then enters the neighbour).
    virtual bool advance_focus(bool forward)
    {
        (void)forward;
        return true;
    }

    // What the editor control applies to a record just added; records that have no use for
    // one ignore it, and so does the inherited-or-attached form. The range of every slider
    // (a hard one once set_parameter_hard_range says so), written as it is: the caller
    // clamps and fits the ranges afterwards.
    virtual void set_parameter_limits(float minimum, float maximum)
    {
        (void)minimum;
        (void)maximum;
    }
    // Per component: slider k takes component k of minimum and of maximum.
    virtual void set_parameter_limits(const Graph_value& minimum, const Graph_value& maximum)
    {
        (void)minimum;
        (void)maximum;
    }
    virtual void set_parameter_hard_range(bool hard) { (void)hard; }
    virtual void set_parameter_integer(bool integer) { (void)integer; }
    virtual void set_parameter_enum_names(const std::vector<Enum_record>& names) { (void)names; }
    virtual void set_parameter_indeterminate(bool indeterminate) { (void)indeterminate; }
    // Fills the context menu; slider_index numbers the sliders of the record for the range
    // entries (-1: none).
    virtual void fill_context_menu(wxMenu& menu, int slider_index);
    void command_event(int id);

    // The sliders, first to last; the state control of an inherited or attached parameter.
    const std::vector<Slider_control*>& sliders() const { return m_sliders; }
    State_control* state_control() const { return m_state_control; }
    virtual void setting_changed(const char* key) { (void)key; }

    void control_focused(int id) override;
    // The id a focusable window reports under: that of the record window holding it.
    int focus_id(const wxWindow* target) const;
    int get_focused_id() const { return m_focused_id; }

protected:
    Parameter_record(Parameter_editor_control* control, const Editor_row& row, const Graph_node* reference);

    // The record's own windows; not called for the state-control form.
    virtual void build_controls() = 0;
    virtual int controls_height() const;
    virtual void place_controls(int x, int y, int width) = 0;
    // Appends the record's own focusable windows; the default takes the sliders' text fields.
    virtual void add_focus_targets(std::vector<wxWindow*>& out) const;
    // Whether the state control of an inherited parameter shows the class's value.
    virtual bool state_shows_class_value() const { return true; }

    int new_id();
    bool shows_state_control() const { return m_state_control != nullptr; }
    // The first (forward) or last of the record's focusable windows takes the focus.
    void focus_end(bool forward);
    // The next (or previous) focusable window after the one last reported takes the focus;
    // true when there is none, or the record reported none of its own.
    bool step_focus(bool forward);
    // The sliders' settings, shared by the records that carry sliders.
    void limit_sliders(float minimum, float maximum);
    void limit_sliders(const Graph_value& minimum, const Graph_value& maximum);
    void harden_sliders(bool hard);
    void round_sliders(bool integer);
    void blank_sliders(bool indeterminate);
    // Owned by the toolkit from here on and destroyed with the record.
    template <class Window> Window* own(Window* window)
    {
        m_windows.push_back(window);
        return window;
    }
    wxStaticText* add_label();
    Slider_control* add_slider(const wxString& label, float value, Slider_control::Event_callback* callback);
    // Applies the limits of the selection to every slider, then their first ranges.
    void apply_limits();
    // The component suffix of slider index k (".x" or ".r" ...).
    std::string component(size_t k) const;
    // One slider's begin, change, end or set as the matching editor event of name.
    void report_slider(Slider_control::Slider_event event, const std::string& name, double value);
    void report_value_changed(const std::string& name, const Graph_value& value);

    Parameter_editor_control* m_control;
    Editor_row m_row;
    Graph_value m_value;
    std::vector<Enum_record> m_enums;
    std::vector<wxWindow*> m_windows;   // owned by the toolkit, destroyed with the record
    wxStaticText* m_label = nullptr;
    std::vector<Slider_control*> m_sliders;
    // The range entries of slider i carry the menu ids of slider i + m_first_slider_menu: the
    // components of vectors and colours count from 1.
    int m_first_slider_menu = 0;

private:
    friend std::unique_ptr<Parameter_record> create_parameter_record(Parameter_editor_control*, const Editor_row&,
                                                                     const Graph_node*);
    void build();

    State_control* m_state_control = nullptr;
    int m_y = 0;
    int m_focused_id = -1;
};

// The record of the row's kind with its windows built; a row of no editable kind gets a
// record without windows.
std::unique_ptr<Parameter_record> create_parameter_record(Parameter_editor_control* control, const Editor_row& row,
                                                          const Graph_node* reference);

// Shared by the records' layouts.
enum { RECORD_LINE_HEIGHT = 22 };
const wxFont& record_font();
wxString record_text(const std::string& s);
// Component k of the value as a float the sliders can show: 0 when missing or not finite.
float record_number(const Graph_value& value, size_t k);
Graph_value record_single(double v);

} // namespace VPARAM
} // namespace QV

#endif
