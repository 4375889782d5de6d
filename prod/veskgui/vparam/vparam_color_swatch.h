// The two small colour windows of the parameter editor: Color_swatch shows one colour with its
// alpha over a checkerboard and reports activation (left release, Space or Return);
// Color_space_swatch draws a gradient through a colour model and lets the user pick in it.
// Both draw through the graph editor's preview gamma; stored colours are never corrected.
#ifndef PROD_VESKGUI_VPARAM_VPARAM_COLOR_SWATCH_H
#define PROD_VESKGUI_VPARAM_VPARAM_COLOR_SWATCH_H

#include "prod/veskgui/vparam/vparam_color_conversions.h"

#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/window.h>

#include <memory>

namespace QV {
namespace VPARAM {

wxColour color_to_8bit(Color c);
// The graph editor's "preview_gamma_enabled" and "preview_gamma" settings.
void read_preview_gamma(bool& enabled, float& gamma);

class Color_swatch : public wxWindow {
public:
    enum Event { ACTIVATED = 0 };
    class Event_callback {
    public:
        virtual void color_swatch_event(Color_swatch* swatch, Event event) = 0;

    protected:
        ~Event_callback() = default;
    };

    Color_swatch(wxWindow* parent, int id, int width, int height);
    void set_color(const Color& c);
    const Color& get_color() const { return m_color; }
    void trigger_event(Event e);

    Event_callback* m_callback = nullptr;

private:
    void on_paint(wxPaintEvent& event);
    void on_char(wxKeyEvent& event);
    void on_mouse(wxMouseEvent& event);
    void on_set_focus(wxFocusEvent& event);
    void on_kill_focus(wxFocusEvent& event);

    Color m_color;
    bool m_has_focus = false;
};

class Color_space_swatch : public wxWindow {
public:
    enum Event { PRESS = 0, DRAG = 1, RELEASE = 2 };
    class Event_callback {
    public:
        virtual void color_space_swatch_event(Color_space_swatch* swatch, Event event) = 0;

    protected:
        ~Event_callback() = default;
    };

    Color_space_swatch(wxWindow* parent, int id, int width, int height);
    void set_color(const Color& c);
    const Color& get_color() const { return m_model.get_color(); }
    void set_mode(Color_space_model::Mode mode);
    void set_fix_dof(bool fix);
    void invalidate();
    void invalidate_bitmap() { m_bitmap.reset(); }
    void trigger_event(Event e);
    Color_space_model& model() { return m_model; }
    bool has_bitmap() const { return m_bitmap != nullptr; }

    Event_callback* m_callback = nullptr;

private:
    void update_bitmap();
    void on_paint(wxPaintEvent& event);
    void on_mouse(wxMouseEvent& event);
    void sync_size();

    Color_space_model m_model;
    std::unique_ptr<wxBitmap> m_bitmap;
};

} // namespace VPARAM
} // namespace QV

#endif
