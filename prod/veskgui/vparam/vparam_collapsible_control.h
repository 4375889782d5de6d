// The title bar of a header row: a tinted panel with "- " or "+ " and the label. A release of
// the left button on the bar or its text opens or closes the header, which the editor control
// remembers by path before it rebuilds every record. An array without a fixed size also gets a
// "Size" button that opens the array-size dialog.
#ifndef PROD_VESKGUI_VPARAM_VPARAM_COLLAPSIBLE_CONTROL_H
#define PROD_VESKGUI_VPARAM_VPARAM_COLLAPSIBLE_CONTROL_H

#include <wx/button.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/window.h>

#include <string>

namespace QV {
namespace VPARAM {

class Parameter_editor_control;

class Collapsible_control : public wxWindow {
public:
    // The bar's colour: each channel of the button face 20 darker, or 20 lighter below 20.
    static wxColour tint(const wxColour& face);

    wxPanel* title_panel() const { return m_panel; }
    wxStaticText* title_text() const { return m_text; }
    bool is_collapsed() const { return m_collapsed; }
    // Lays the bar out for that width; the same width again changes nothing.
    void set_sub_ctrl_width(int width);
    void on_collapse_button_click(wxMouseEvent& event);

protected:
    Collapsible_control(Parameter_editor_control* parent, int id, const wxString& label, const std::string& path,
                        bool open);

    Parameter_editor_control* m_control;
    wxPanel* m_panel = nullptr;
    wxStaticText* m_text = nullptr;
    wxString m_label;
    std::string m_path;
    bool m_collapsed = true;
    int m_width = 0;
};

class Group_collapsible_control : public Collapsible_control {
public:
    Group_collapsible_control(Parameter_editor_control* parent, int id, const wxString& name, const std::string& path,
                              bool open)
        : Collapsible_control(parent, id, name, path, open)
    {
    }
};

class Array_collapsible_control : public Collapsible_control {
public:
    // with_size_button: the array has no fixed size.
    Array_collapsible_control(Parameter_editor_control* parent, int id, const wxString& label, const std::string& path,
                              bool with_size_button, bool open);
    wxButton* size_button() const { return m_size; }

private:
    wxButton* m_size = nullptr;
};

} // namespace VPARAM
} // namespace QV

#endif
