// The window inside the parameter view on which the records live: it builds one record per
// row (the kind chosen by the parameter's type), hands out control ids from 17194 on every
// rebuild, lays the records out in one column indented by depth, paints a band behind each,
// keeps the open state of every header across rebuilds and opens the records' context menus.
// Records report edits through trigger_event with the new value of their name.
#ifndef PROD_VESKGUI_VPARAM_VPARAM_EDITOR_CONTROL_H
#define PROD_VESKGUI_VPARAM_VPARAM_EDITOR_CONTROL_H

#include "prod/veskgui/vparam/vparam_edit_session.h"
#include "prod/veskgui/vparam/vparam_parameter_record.h"
#include "preview/shared/vsettings/vsettings.h"

#include <wx/window.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace VPARAM {

class Parameter_view;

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
