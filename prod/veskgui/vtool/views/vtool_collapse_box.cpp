/*
 * Draws a titled group frame by hand and turns mouse clicks on its title into collapse and menu
 * events. The flag m_collapsed drives both the sign in the title and the visibility of the child
 * windows. Mouse handlers end in toggle_collapse or in a popup event, and both events are
 * processed synchronously, so the receiver has finished before the handler returns. Painting
 * builds the title from the flag and the label, shortens it to the frame and leaves a gap for it
 * in the top edge.
 */
#include "prod/veskgui/vtool/views/vtool_collapse_box.h"

#include <wx/dcclient.h>
#include <wx/settings.h>

namespace QV {
namespace VTOOL {

wxDEFINE_EVENT(COLLAPSE_EVENT, wxCommandEvent);
wxDEFINE_EVENT(POPUP_EVENT, wxCommandEvent);

namespace {

int dc_width(const std::string& text, void* context)
{
    wxCoord width = 0, height = 0;
    static_cast<wxDC*>(context)->GetTextExtent(wxString::FromUTF8(text.c_str()), &width, &height);
    return width;
}

} // namespace

Collapse_box::Collapse_box(wxWindow* parent, int id, const char* label, bool collapsed)
    : wxWindow(parent, id, wxDefaultPosition, wxDefaultSize, wxCLIP_CHILDREN), m_label(label ? label : ""),
      m_collapsed(collapsed)
{
    SetBackgroundColour(parent ? parent->GetBackgroundColour() : wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
    Bind(wxEVT_PAINT, &Collapse_box::on_paint, this);
    Bind(wxEVT_LEFT_UP, &Collapse_box::on_left_click, this);
    Bind(wxEVT_LEFT_DCLICK, &Collapse_box::on_double_click, this);
    Bind(wxEVT_RIGHT_UP, &Collapse_box::on_right_click, this);
}

void Collapse_box::set_label(const char* text)
{
    m_label = text ? text : "";
    Refresh();
}

std::string Collapse_box::adorned_name() const { return std::string(m_collapsed ? " +  " : " -  ") + m_label; }

void Collapse_box::toggle_collapse()
{
    const bool was_collapsed = m_collapsed;
    m_collapsed = !m_collapsed;
    // The old state is the new visibility: children of a box that was collapsed are shown, the
    // others hidden.
    for (wxWindow* child : GetChildren())
        child->Show(was_collapsed);
    // Sent after the flag and the children have changed, so a handler that calls is_collapsed()
    // sees the new state.
    wxCommandEvent event(COLLAPSE_EVENT, GetId());
    event.SetEventObject(this);
    event.SetInt(m_collapsed ? 1 : 0);
    GetEventHandler()->ProcessEvent(event);
}

// The first four bytes, the sign, are kept whole, and the rest is cut by its average width per
// byte. With 7 pixels a character, " -  Materials" is 91 wide; in a frame of 100, 91 + 18 is too
// much, so keep is (100 - 18 - 28) / 7 - 3 = 4 and the result is " -  Mate...". The 3 taken off
// makes room for the dots.
std::string Collapse_box::fitted_title(const std::string& text, int frame_width,
                                       int (*width_of)(const std::string&, void*), void* context)
{
    if (width_of(text, context) + 18 < frame_width || text.size() <= 4)
        return text;
    const std::string prefix = text.substr(0, 4);
    const std::string rest = text.substr(4);
    const int average = width_of(rest, context) / int(rest.size());
    // A name of zero-width characters cannot be measured out: it is cut whole.
    int keep = 0;
    if (average > 0)
        keep = (frame_width - 18 - width_of(prefix, context)) / average - 3;
    // A frame too narrow for even the sign gives a negative count, which would become a huge
    // length in substr; it ends as sign and dots.
    if (keep < 0 || keep >= int(rest.size()))
        keep = keep < 0 ? 0 : int(rest.size());
    return prefix + rest.substr(0, std::size_t(keep)) + "...";
}

void Collapse_box::on_paint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    const wxPoint origin = GetClientAreaOrigin();
    const wxSize size = GetClientSize();
    const int x = origin.x, y = origin.y, w = size.x, h = size.y;
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(GetBackgroundColour()));
    dc.DrawRectangle(x - 1, y - 1, w + 2, h + 2);
    const wxRect frame(x + 1, y + 8, w - 3, h - 9);
    const int right = frame.x + frame.width, bottom = frame.y + frame.height;
    // The font must be set before the title is fitted, because the measuring uses the font
    // selected in the device context.
    dc.SetFont(GetFont());
    const std::string title = fitted_title(adorned_name(), frame.width, dc_width, &dc);
    const int tw = dc_width(title, &dc);
    dc.SetPen(*wxLIGHT_GREY_PEN);
    // The top edge stops at x = 10, where the text starts, and resumes 4 pixels behind its end;
    // the second part is left out when the title reaches the right edge.
    dc.DrawLine(frame.x, frame.y, 10, frame.y);
    if (tw + 14 < right - 1)
        dc.DrawLine(tw + 14, frame.y, right - 1, frame.y);
    dc.DrawLine(right - 1, frame.y, right - 1, bottom - 1);
    dc.DrawLine(right - 1, bottom - 1, frame.x, bottom - 1);
    dc.DrawLine(frame.x, bottom - 2, frame.x, frame.y);
    // White lines one pixel beside the grey ones give the etched look.
    dc.SetPen(*wxWHITE_PEN);
    dc.DrawLine(frame.x + 1, frame.y + 1, 10, frame.y + 1);
    if (tw + 14 < right - 1)
        dc.DrawLine(tw + 14, frame.y + 1, right - 2, frame.y + 1);
    dc.DrawLine(right, frame.y, right, bottom);
    dc.DrawLine(right - 1, bottom, frame.x, bottom);
    dc.DrawLine(frame.x + 1, bottom - 2, frame.x + 1, frame.y + 1);
    dc.SetPen(wxPen(*wxBLACK, 1));
    dc.DrawText(wxString::FromUTF8(title.c_str()), 10, 0);
}

void Collapse_box::on_left_click(wxMouseEvent& event)
{
    // This rectangle surrounds the sign; other clicks are skipped so that further handlers can
    // have them.
    if (event.GetX() >= 5 && event.GetX() <= 20 && event.GetY() >= 2 && event.GetY() <= 12)
        toggle_collapse();
    else
        event.Skip();
}

void Collapse_box::on_double_click(wxMouseEvent& event)
{
    if (event.GetY() <= 13)
        toggle_collapse();
}

void Collapse_box::on_right_click(wxMouseEvent& event)
{
    wxCommandEvent popup(POPUP_EVENT, GetId());
    popup.SetEventObject(this);
    popup.SetInt(event.GetX());
    popup.SetExtraLong(event.GetY());
    GetEventHandler()->ProcessEvent(popup);
}

} // namespace VTOOL
} // namespace QV
