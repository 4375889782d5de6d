// The typed-value field of the parameter editor's records, and the dialog that edits one
// value component by component.
//
// The field selects its whole text when it takes the focus and remembers it; Escape puts the
// remembered text back. While it has the focus the main window's keyboard shortcuts are off
// (through the switch it is given), so the keys typed reach the field.
//
// The dialog shows one field per component of a colour, a vector or a bool, int or float
// value, each read back in the C locale by the component's own type:
//
//   Param_edit_dlg dialog(parent, "Enter a new value for gain", "gain", type, value);
//   if (dialog.ShowModal() == wxID_OK) use(dialog.get_value());
#ifndef PROD_VESKGUI_VPARAM_VPARAM_TEXT_CONTROL_H
#define PROD_VESKGUI_VPARAM_VPARAM_TEXT_CONTROL_H

#include "shadergraph/model/graph_type.h"

#include <wx/dialog.h>
#include <wx/textctrl.h>

#include <functional>
#include <string>
#include <vector>

namespace QV {
namespace VPARAM {

const long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER;

class Parameter_text_control : public wxTextCtrl {
public:
    enum { ID_ESCAPE = 16878 };
    // accelerators(false) when the field takes the focus, accelerators(true) when it loses
    // it and when it is destroyed; may be empty.
    Parameter_text_control(wxWindow* parent, std::function<void(bool)> accelerators, int id, const wxString& value,
                           const wxPoint& position, const wxSize& size, long style);
    ~Parameter_text_control() override;

    const wxString& get_saved_text() const { return m_saved; }
    // What Escape does.
    void restore_saved_text();

private:
    std::function<void(bool)> m_accelerators;
    wxString m_saved;
};

class Param_edit_dlg : public wxDialog {
public:
    enum Value_kind { FLOAT, DOUBLE, INT, BOOL };

    // type: a colour, a vector, or a bool, int, float or double; any other type shows only
    // the buttons. report hears why a field was refused.
    Param_edit_dlg(wxWindow* parent, const char* prompt, const char* title, const COMPILER::Graph_type& type,
                   const COMPILER::Graph_value& value, std::function<void(const std::string&)> report = nullptr);

    bool Show(bool show = true) override;
    // Reads every field; false (the dialog stays open) when a field holds a number no
    // component can take, such as "nan".
    bool TransferDataFromWindow() override;
    // The edited value in the shape of the type; meaningful after OK.
    const COMPILER::Graph_value& get_value() const { return m_value; }
    int get_count() const { return int(m_fields.size()); }
    Value_kind get_value_kind() const { return m_kind; }
    wxWindow* get_field(int i) const { return m_fields[size_t(i)]; }
    // The field's text (a choice for bool components).
    void set_field_text(int i, const std::string& text);

private:
    Value_kind m_kind = FLOAT;
    std::vector<wxWindow*> m_fields;
    COMPILER::Graph_value m_value;
    std::function<void(const std::string&)> m_report;
};

} // namespace VPARAM
} // namespace QV

#endif
