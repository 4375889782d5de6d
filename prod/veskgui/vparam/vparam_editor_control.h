// The window inside the parameter view on which the records live: it builds one record per
// row (the kind chosen by the parameter's type), hands out control ids from 17194 on every
// rebuild, lays the records out in one column indented by depth, paints a band behind each,
// keeps the open state of every header across rebuilds and opens the records' context menus.
// Records report edits through trigger_event with the new value of their name.
#ifndef PROD_VESKGUI_VPARAM_VPARAM_EDITOR_CONTROL_H
#define PROD_VESKGUI_VPARAM_VPARAM_EDITOR_CONTROL_H

#include "prod/veskgui/vparam/vparam_color_swatch.h"
#include "prod/veskgui/vparam/vparam_edit_session.h"
#include "prod/veskgui/vparam/vparam_focus_listener.h"
#include "prod/veskgui/vparam/vparam_param_state.h"
#include "prod/veskgui/vparam/vparam_slider_control.h"
#include "prod/veskgui/vparam/vparam_state_control.h"
#include "prod/veskgui/vsettings/vsettings.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/window.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace VPARAM {

class Parameter_view;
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

// One record: the windows that edit one parameter, member or group header.
class Parameter_record final : public Focus_listener,
                               public Slider_control::Event_callback,
                         public Color_swatch::Event_callback,
                         public Color_space_swatch::Event_callback {
public:
    Parameter_record(Parameter_editor_control* control, const Editor_row& row, const Graph_node* reference);
    ~Parameter_record();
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
    // Fills the context menu; k numbers the sliders of the record for the range entries.
    void fill_context_menu(wxMenu& menu, int slider_index);
    void command_event(int id);

    // The windows, for tests and focus: sliders, check boxes, the choice, the text field.
    const std::vector<Slider_control*>& sliders() const { return m_sliders; }
    const std::vector<wxCheckBox*>& check_boxes() const { return m_checks; }
    wxChoice* choice() const { return m_choice; }
    Parameter_text_control* text_field() const { return m_text; }
    wxButton* header_button() const { return m_toggle; }
    State_control* state_control() const { return m_state_control; }
    wxButton* size_button() const { return m_size; }
    Color_swatch* swatch() const { return m_swatch; }
    Color_space_swatch* field() const { return m_field; }
    Color_space_swatch* bar() const { return m_bar; }
    bool expanded() const { return m_expanded; }
    void set_expanded(bool expanded);
    void setting_changed(const char* key);

    void control_focused(int id) override;
    int get_focused_id() const { return m_focused_id; }
    void slider_control_event(Slider_control* slider, Slider_control::Slider_event event) override;
    void color_swatch_event(Color_swatch* swatch, Color_swatch::Event event) override;
    void color_space_swatch_event(Color_space_swatch* swatch, Color_space_swatch::Event event) override;

private:
    void build();
    int new_id();
    Slider_control* add_slider(const wxString& label, float value);
    void update_color_windows(const Slider_control* except);
    Color current_color() const;
    void commit_text();
    // The component suffix of slider index k (".x" or ".r" ...).
    std::string component(size_t k) const;

    Parameter_editor_control* m_control;
    Editor_row m_row;
    Graph_value m_value;
    std::vector<wxWindow*> m_windows;   // owned by the toolkit, destroyed with the record
    wxStaticText* m_label = nullptr;
    std::vector<Slider_control*> m_sliders;
    std::vector<wxCheckBox*> m_checks;
    wxChoice* m_choice = nullptr;
    std::vector<Enum_record> m_enums;
    Parameter_text_control* m_text = nullptr;
    std::string m_text_original;
    wxButton* m_pick = nullptr;
    wxButton* m_toggle = nullptr;
    State_control* m_state_control = nullptr;
    wxButton* m_size = nullptr;
    Color_swatch* m_swatch = nullptr;
    Color_space_swatch* m_field = nullptr;
    Color_space_swatch* m_bar = nullptr;
    bool m_expanded = false;
    int m_y = 0;
    int m_focused_id = -1;
};

class Parameter_editor_control : public wxWindow, public VSETTINGS::Settings::Setting_changed_callback {
public:
    enum { GROUP_ITEM_DISPLACEMENT = 5 };

    explicit Parameter_editor_control(Parameter_view* view);
    ~Parameter_editor_control() override;

    void clear_parameters();
    // Builds the records of the rows; reference gives enumerators and class defaults.
    void add_rows(const std::vector<Editor_row>& rows, const Graph_node* reference);
    wxSize layout_controls();

    int create_control_id(Parameter_record* record);
    void trigger_event(Parameter_editor_event event, const std::string& name, const Graph_value& value);
    // The switch of the main window's shortcuts that text fields use.
    std::function<void(bool)> accelerator_switch();
    void refresh_parameters();
    void set_open_flag(const std::string& name, bool open);
    bool get_collapsed_state(const std::string& name);
    std::map<std::string, bool>& open_states() { return m_open; }
    void do_popup(Parameter_record* record, int slider_index);
    // Moves the focus to the next (or previous) focusable window of the records, from the
    // record that holds it to the next record, wrapping at both ends. False when no record
    // window holds the focus, so the toolkit's own traversal runs.
    bool navigate(bool forward);

    Parameter_record* find_parameter(const std::string& name) const;
    const std::vector<std::unique_ptr<Parameter_record>>& records() const { return m_records; }
    Parameter_view* view() const { return m_view; }
    // Every record hears of every changed setting; colours redraw for the preview gamma.
    void setting_changed(const char* key) override;
    int next_control_id() const { return m_next_id; }
    // The id of the record window that last took the focus; -1 until one did. Kept across
    // rebuilds, when it names whatever record then owns the id.
    int get_last_focused_id() const { return m_last_focused_id; }
    void set_last_focused_id(int id) { m_last_focused_id = id; }

private:
    void on_paint(wxPaintEvent& event);
    void on_right_down(wxMouseEvent& event);
    void on_navigation(wxNavigationKeyEvent& event);

    Parameter_view* m_view;
    std::vector<std::unique_ptr<Parameter_record>> m_records;
    std::map<int, Parameter_record*> m_by_id;
    std::map<std::string, Parameter_record*> m_by_name;
    std::map<std::string, bool> m_open;
    int m_next_id = Row_builder::FIRST_CONTROL_ID;
    int m_last_focused_id = -1;
    bool m_clearing = false;
};

} // namespace VPARAM
} // namespace QV

#endif
