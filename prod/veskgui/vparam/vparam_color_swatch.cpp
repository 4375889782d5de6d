/*
 * Implements two small windows that show a colour and pass user actions to a callback: a patch
 * that can be activated by mouse or keyboard, and a gradient on which a colour is picked by
 * dragging. The picker leaves all geometry to m_model and caches the drawn gradient in m_bitmap;
 * changing the colour, mode or fixed state drops the cache, and the next paint builds it again.
 * The model's size has to match the client area before pixels are mapped, so both mouse handling
 * and bitmap building synchronise it first.
 */
#include "prod/veskgui/vparam/vparam_color_swatch.h"

#include "preview/shared/vsettings/vsettings.h"

#include <wx/dcclient.h>
#include <wx/image.h>

#include <algorithm>

namespace QV {
namespace VPARAM {

wxColour color_to_8bit(Color c)
{
    // Alpha is dropped and the result is opaque; on_paint blends it in beforehand.
    const Rgb8 rgb = color_to_rgb8(c);
    return wxColour(rgb.r, rgb.g, rgb.b, 255);
}

void read_preview_gamma(bool& enabled, float& gamma)
{
    // The defaults come first, so a setting that is not registered leaves its value at "off" or 1.
    enabled = false;
    gamma = 1.0f;
    VSETTINGS::Settings* settings = VSETTINGS::Settings::instance();
    // Registered by the graph editor's module; without it previews are drawn as stored.
    if (settings->is_setting_registered("preview_gamma_enabled"))
        settings->get("preview_gamma_enabled", enabled);
    if (settings->is_setting_registered("preview_gamma"))
        settings->get("preview_gamma", gamma);
    // Written as a negated range so that a NaN also falls back to 1, as do 0 and negative values.
    if (!(gamma > 0.01f && gamma < 100.f))
        gamma = 1.0f;
}

Color_swatch::Color_swatch(wxWindow* parent, int id, int width, int height)
    : wxWindow(parent, id, wxDefaultPosition, wxSize(width, height), wxSUNKEN_BORDER | wxCAPTION, wxPanelNameStr)
{
    Bind(wxEVT_PAINT, &Color_swatch::on_paint, this);
    Bind(wxEVT_CHAR, &Color_swatch::on_char, this);
    for (auto type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_LEFT_DCLICK, wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_UP,
                      wxEVT_MIDDLE_DCLICK, wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP, wxEVT_RIGHT_DCLICK, wxEVT_MOTION,
                      wxEVT_ENTER_WINDOW, wxEVT_LEAVE_WINDOW, wxEVT_MOUSEWHEEL})
        Bind(type, &Color_swatch::on_mouse, this);
    Bind(wxEVT_SET_FOCUS, &Color_swatch::on_set_focus, this);
    Bind(wxEVT_KILL_FOCUS, &Color_swatch::on_kill_focus, this);
}

void Color_swatch::set_color(const Color& c)
{
    m_color = c;
    Refresh(false);
}

void Color_swatch::trigger_event(Event e)
{
    if (m_callback)
        m_callback->color_swatch_event(this, e);
}

void Color_swatch::on_mouse(wxMouseEvent& event)
{
    // Consumed, so the editor's right-click menu does not open over the swatch.
    if (event.LeftUp())
        trigger_event(ACTIVATED);
}

void Color_swatch::on_char(wxKeyEvent& event)
{
    // Space and Enter act like a click; other keys are skipped so that they can be handled
    // elsewhere.
    if (event.GetKeyCode() == 32 || event.GetKeyCode() == 13)
        trigger_event(ACTIVATED);
    else
        event.Skip();
}

void Color_swatch::on_set_focus(wxFocusEvent& event)
{
    // on_paint draws the focus frame from this flag, so each change needs a repaint. Skipping the
    // event lets wxWidgets do its own focus handling.
    m_has_focus = true;
    Refresh(true);
    event.Skip();
}

void Color_swatch::on_kill_focus(wxFocusEvent& event)
{
    m_has_focus = false;
    Refresh(true);
    event.Skip();
}

void Color_swatch::on_paint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    const wxSize size = GetClientSize();
    const float a = std::max(0.f, std::min(1.f, m_color.a));
    // The colour is blended once over white and once over black, and the two results form a
    // checkerboard that reveals transparency. Pure red with alpha 0.25 gives (1, 0.75, 0.75) and
    // (0.25, 0, 0); with alpha 1 both are equal and the pattern disappears. Gamma is applied after
    // the blending.
    Color over_white(a * m_color.r + 1 - a, a * m_color.g + 1 - a, a * m_color.b + 1 - a, 1);
    Color over_black(a * m_color.r, a * m_color.g, a * m_color.b, 1);
    bool gamma_enabled = false;
    float gamma = 1;
    read_preview_gamma(gamma_enabled, gamma);
    const wxBrush white_cell(color_to_8bit(apply_preview_gamma(over_white, gamma_enabled, gamma)));
    const wxBrush black_cell(color_to_8bit(apply_preview_gamma(over_black, gamma_enabled, gamma)));
    dc.SetPen(*wxTRANSPARENT_PEN);
    for (int y = 0; y < size.y; y += 5)
        for (int x = 0; x < size.x; x += 5) {
            // Cells are 5 pixels wide and alternate by the parity of column plus row: (0, 0) is a
            // white cell, (5, 0) a black one.
            dc.SetBrush((x / 5 + y / 5) % 2 == 0 ? white_cell : black_cell);
            dc.DrawRectangle(x, y, 5, 5);
        }
    if (m_has_focus) {
        const wxPoint o = GetClientAreaOrigin();
        // The first point is repeated at the end because DrawLines does not close the figure.
        const wxPoint points[] = {wxPoint(o.x + 2, o.y + 2), wxPoint(o.x + size.x - 3, o.y + 2),
                                  wxPoint(o.x + size.x - 3, o.y + size.y - 3), wxPoint(o.x + 2, o.y + size.y - 3),
                                  wxPoint(o.x + 2, o.y + 2)};
        dc.SetPen(*wxBLACK_PEN);
        dc.DrawLines(5, points);
    }
}

Color_space_swatch::Color_space_swatch(wxWindow* parent, int id, int width, int height)
    : wxWindow(parent, id, wxDefaultPosition, wxSize(width, height), wxSUNKEN_BORDER | wxCAPTION, wxPanelNameStr)
{
    Bind(wxEVT_PAINT, &Color_space_swatch::on_paint, this);
    for (auto type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_LEFT_DCLICK, wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_UP,
                      wxEVT_MIDDLE_DCLICK, wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP, wxEVT_RIGHT_DCLICK, wxEVT_MOTION,
                      wxEVT_ENTER_WINDOW, wxEVT_LEAVE_WINDOW, wxEVT_MOUSEWHEEL})
        Bind(type, &Color_space_swatch::on_mouse, this);
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        invalidate_bitmap();
        event.Skip();
    });
    sync_size();
}

void Color_space_swatch::sync_size()
{
    // The client size leaves out the sunken border, so the model counts the same pixels that are
    // painted and that mouse positions refer to.
    const wxSize size = GetClientSize();
    m_model.set_size(size.x, size.y);
}

void Color_space_swatch::set_color(const Color& c)
{
    m_model.set_color(c);
    invalidate();
}

void Color_space_swatch::set_mode(Color_space_model::Mode mode)
{
    m_model.set_mode(mode);
    invalidate();
}

void Color_space_swatch::set_fix_dof(bool fix)
{
    m_model.set_fix_dof(fix);
    invalidate();
}

void Color_space_swatch::invalidate()
{
    // Only drops the gradient; it is rebuilt at the next paint, so several setters in a row cost
    // one rebuild.
    m_bitmap.reset();
    Refresh(false);
}

void Color_space_swatch::trigger_event(Event e)
{
    if (m_callback)
        m_callback->color_space_swatch_event(this, e);
}

void Color_space_swatch::update_bitmap()
{
    if (m_bitmap)
        return;
    sync_size();
    // A window without any area still gets an image of one pixel, since an empty bitmap could not
    // be drawn.
    const int w = std::max(1, m_model.get_width()), h = std::max(1, m_model.get_height());
    wxImage image(w, h);
    bool gamma_enabled = false;
    float gamma = 1;
    read_preview_gamma(gamma_enabled, gamma);
    unsigned char* data = image.GetData();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Rgb8 rgb = color_to_rgb8(apply_preview_gamma(m_model.gradient_color(x, y), gamma_enabled, gamma));
            // wxImage keeps three bytes per pixel, row by row from the top: in a width of 100,
            // pixel (2, 1) starts at byte 306.
            unsigned char* p = data + 3 * (size_t(y) * size_t(w) + size_t(x));
            p[0] = rgb.r;
            p[1] = rgb.g;
            p[2] = rgb.b;
        }
    m_bitmap.reset(new wxBitmap(image));
}

void Color_space_swatch::on_paint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    // Comes before the marker is placed, because building the bitmap also brings the model's size
    // up to date.
    update_bitmap();
    dc.DrawBitmap(*m_bitmap, 0, 0, false);
    int px = 0, py = 0;
    m_model.position_from_color(m_model.get_color(), px, py);
    const int w = m_model.get_width();
    if (m_model.is_1d()) {
        dc.SetPen(*wxWHITE_PEN);
        // A white line directly above a black one keeps the marker visible on light and dark
        // gradients.
        dc.DrawLine(0, py - 1, w, py - 1);
        dc.SetPen(*wxBLACK_PEN);
        dc.DrawLine(0, py, w, py);
    } else {
        dc.SetPen(*wxBLACK_PEN);
        dc.SetBrush(*wxWHITE_BRUSH);
        // Four small bars form a cross with an open centre: they start 3 pixels from the point, so
        // the picked spot itself stays visible.
        dc.DrawRectangle(px - 1, py - 8, 3, 6);
        dc.DrawRectangle(px - 8, py - 1, 6, 3);
        dc.DrawRectangle(px + 3, py - 1, 6, 3);
        dc.DrawRectangle(px - 1, py + 3, 3, 6);
    }
}

// A press takes the mouse capture and picks, motion picks while the capture is held, and the
// release ends the edit. With the capture, motion outside the window still arrives, and
// color_from_position clamps it to the edge. The callback therefore sees PRESS, any number of
// DRAGs and then RELEASE.
void Color_space_swatch::on_mouse(wxMouseEvent& event)
{
    sync_size();
    if (event.LeftDown()) {
        if (!HasCapture())
            CaptureMouse();
        // The pick writes the model's hue before set_color runs, so set_color finds it as the
        // fallback when the picked colour is black or grey.
        set_color(m_model.color_from_position(event.GetX(), event.GetY(), &m_model.hue));
        trigger_event(PRESS);
    } else if (event.Dragging() && event.LeftIsDown() && HasCapture()) {
        // Only a drag that began here picks: a press elsewhere opened no undo step.
        set_color(m_model.color_from_position(event.GetX(), event.GetY(), &m_model.hue));
        trigger_event(DRAG);
    } else if (event.LeftUp()) {
        // A release without the capture belongs to a press made elsewhere and reports nothing.
        if (HasCapture()) {
            ReleaseMouse();
            // The pick ends where the button went up: a busy program is not handed every
            // motion of a quick drag, the last one before the release among them.
            const Color before = get_color();
            set_color(m_model.color_from_position(event.GetX(), event.GetY(), &m_model.hue));
            const Color& after = get_color();
            if (after.r != before.r || after.g != before.g || after.b != before.b)
                trigger_event(DRAG);
            // Sent after the last DRAG, so the final value reaches the callback before the edit is
            // closed.
            trigger_event(RELEASE);
        }
    } else {
        event.Skip();
    }
}

} // namespace VPARAM
} // namespace QV
