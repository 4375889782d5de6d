// A titled, etched group frame whose title carries a plus (collapsed) or a minus (expanded);
// a click on the sign hides or shows the box's children and tells the parent with a
// COLLAPSE_EVENT, a right click asks the parent for a menu with a POPUP_EVENT.
#ifndef PROD_VESKGUI_VTOOL_VIEWS_VTOOL_COLLAPSE_BOX_H
#define PROD_VESKGUI_VTOOL_VIEWS_VTOOL_COLLAPSE_BOX_H

#include <wx/event.h>
#include <wx/window.h>

#include <string>

namespace QV {
namespace VTOOL {

// Integer value: 1 collapsed, 0 expanded.
wxDECLARE_EVENT(COLLAPSE_EVENT, wxCommandEvent);
// Integer value and extra long: the mouse position in the box.
wxDECLARE_EVENT(POPUP_EVENT, wxCommandEvent);

class Collapse_box : public wxWindow
{
public:
    Collapse_box(wxWindow* parent, int id, const char* label, bool collapsed);

    void set_label(const char* text);
    const std::string& get_label() const { return m_label; }
    bool is_collapsed() const { return m_collapsed; }
    // " +  " or " -  " and the label.
    std::string adorned_name() const;
    void toggle_collapse();
    bool HasTransparentBackground() override { return true; }

    // The title text that fits a frame width, measured by width_of: cut and ended by "..."
    // behind the sign when it is too wide.
    static std::string fitted_title(const std::string& text, int frame_width,
                                    int (*width_of)(const std::string&, void*), void* context);

    void on_paint(wxPaintEvent& event);
    void on_left_click(wxMouseEvent& event);
    void on_double_click(wxMouseEvent& event);
    void on_right_click(wxMouseEvent& event);

private:
    std::string m_label;
    bool m_collapsed;
};

} // namespace VTOOL
} // namespace QV

#endif
