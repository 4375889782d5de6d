// The read-only row a record shows instead of its editing windows while its parameter is
// wired (the source's name) or inherited (the class's initialisation expression, or else the
// inherited value as text or as a colour swatch). Its one button opens the row's context
// menu, through which the user detaches, tweaks or resets the parameter.
#ifndef PROD_VESKGUI_VPARAM_VPARAM_STATE_CONTROL_H
#define PROD_VESKGUI_VPARAM_VPARAM_STATE_CONTROL_H

#include "prod/veskgui/vparam/vparam_color_swatch.h"
#include "prod/veskgui/vparam/vparam_param_state.h"

#include <wx/bmpbuttn.h>
#include <wx/stattext.h>
#include <wx/window.h>

#include <functional>
#include <string>
#include <vector>

namespace QV {
namespace VPARAM {

// The inherited value as the row shows it: "(a, b)" for vectors (true/false, %d or %f per
// element), the enumerator's name, true/false, %d, %f, the texture's file; empty otherwise
// or without a value (int and float then show 0, bool false).
std::string state_value_text(const Graph_type& type, const Graph_value* value, const std::vector<Enum_record>& enums);

class State_control : public wxWindow {
public:
    enum { ID_INHERITED_BUTTON = 16849, ID_ATTACHED_BUTTON = 16850 };

    // Exactly one of attached and inherited is set. on_button opens the context menu.
    State_control(wxWindow* parent, int id, const wxString& label, const wxString& state_text,
                  const Graph_type_ptr& type, const Graph_value* value, const std::vector<Enum_record>& enums,
                  bool attached, bool inherited, std::function<void()> on_button);

    void set_position(int x, int y, int width);
    bool value_mode() const { return m_value_mode; }
    wxBitmapButton* button() const { return m_button; }
    wxStaticText* state_text() const { return m_state_text; }
    wxStaticText* value_text() const { return m_value_text; }
    Color_swatch* value_swatch() const { return m_value_swatch; }

private:
    void on_paint(wxPaintEvent& event);

    wxBitmapButton* m_button = nullptr;
    wxStaticText* m_label_text = nullptr;
    wxStaticText* m_state_text = nullptr;
    bool m_value_mode = false;
    Color_swatch* m_value_swatch = nullptr;
    wxStaticText* m_value_text = nullptr;
};

} // namespace VPARAM
} // namespace QV

#endif
