// The one-line number editor of the parameter editor: a bar that shows the value as a
// filled part with the label across it, a step button at each end and a text box for typed
// numbers. The numbers live in a Slider_model; the owner hears of edits through four events,
// so that a drag becomes one undo step with live values in between:
//
//   Slider_control* s = new Slider_control(parent, listener, id, "gain");
//   s->set_value(0.5f);
//   s->m_callback = record;           // SLIDER_BEGIN_CHANGE ... SLIDER_END_CHANGE, SLIDER_CHANGED
#ifndef PROD_VESKGUI_VPARAM_VPARAM_SLIDER_CONTROL_H
#define PROD_VESKGUI_VPARAM_VPARAM_SLIDER_CONTROL_H

#include "prod/veskgui/vparam/vparam_slider_model.h"

#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/splitter.h>
#include <wx/textctrl.h>

#include "prod/veskgui/vparam/vparam_text_control.h"
#include <wx/window.h>

#include <functional>
#include <string>

namespace QV {
namespace VPARAM {

class Slider_bar;

class Slider_control : public wxWindow {
public:
    enum Slider_event { SLIDER_BEGIN_CHANGE = 0, SLIDER_CHANGING = 1, SLIDER_END_CHANGE = 2, SLIDER_CHANGED = 3 };
    enum { ID_BAR = 16843, ID_TEXT = 16844, ID_INCREMENT = 16845, ID_DECREMENT = 16846 };
    class Event_callback {
    public:
        virtual void slider_control_event(Slider_control* slider, Slider_event event) = 0;

    protected:
        ~Event_callback() = default;
    };

    // accelerators switches the main window's shortcuts while the text box has the focus.
    Slider_control(wxWindow* parent, int id, const wxString& label, std::function<void(bool)> accelerators = nullptr);
    ~Slider_control() override;

    float get_value() const { return m_model.get_value(); }
    void set_value(float v);
    std::string get_string_value() const;
    void set_integer(bool integer);
    void set_hard_range(bool hard);
    void set_indeterminate(bool indeterminate);
    bool is_indeterminate() const { return m_model.is_indeterminate(); }
    void set_limits(float minimum, float maximum);
    void update_ranges();
    // Reads the text box; a refused text is reported through report and changes nothing.
    void update_value_from_text();
    void step(int direction);
    void trigger_event(Slider_event e);
    // Links this slider to the next of a ring that shares one soft range.
    void set_group_next(Slider_control* next);
    // Gives the text box the last fifth of the slider again, after the record moved or
    // resized the slider (the user may have dragged the split).
    void reset_text_split();

    Slider_model& model() { return m_model; }
    Parameter_text_control* text() const { return m_text; }
    Slider_bar* bar() const { return m_bar; }
    wxSplitterWindow* splitter() const { return m_splitter; }
    wxPanel* panel() const { return m_panel; }
    void SetLabel(const wxString& label) override { m_label = label; }
    wxString GetLabel() const override { return m_label; }
    bool AcceptsFocus() const override { return false; }
    void SetFocus() override;

    Event_callback* m_callback = nullptr;
    // Where refused or clamped numbers are reported.
    std::function<void(const std::string&)> report;

private:
    friend class Slider_bar;
    void update_text_from_value();
    // Places the step buttons at the ends of the panel and the bar between them.
    void layout_panel();

    Slider_model m_model;
    wxBoxSizer* m_sizer = nullptr;       // owned by the window
    wxPanel* m_panel = nullptr;          // left of the split: the bar and the step buttons
    wxSplitterWindow* m_splitter = nullptr;
    Slider_bar* m_bar = nullptr;
    Parameter_text_control* m_text = nullptr;
    wxBitmapButton* m_increment = nullptr;
    wxBitmapButton* m_decrement = nullptr;
    wxString m_label;
    std::string m_original_text;   // the text box's text when it took the focus
};

class Slider_bar : public wxWindow {
public:
    Slider_bar(wxWindow* parent, Slider_control* control);
    float value_from_bar_position(int x) const;
    int bar_position_from_value(float v) const;
    bool dragging() const { return m_dragging; }

private:
    void on_paint(wxPaintEvent& event);
    void on_mouse(wxMouseEvent& event);
    // Moves the value to the event's place on the bar; whether the value changed.
    bool drag_to(const wxMouseEvent& event);
    void on_capture_lost(wxMouseCaptureLostEvent& event);

    Slider_control* m_control;
    bool m_dragging = false;
};

} // namespace VPARAM
} // namespace QV

#endif
