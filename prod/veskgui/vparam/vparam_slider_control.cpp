/*
 * Draws and drives one slider of the parameter editor, with the numbers kept in a Slider_model.
 * Typed text, step buttons and mouse drags change the model first; the text box and the bar are
 * then brought in line with it, and the owner is told through trigger_event. A drag sends begin,
 * changing and end events, while a step button or a committed text sends a single SLIDER_CHANGED.
 * The setters send no event, so values written by the program do not come back as edits. A drag
 * adapts the soft range only when it ends.
 */
#include "prod/veskgui/vparam/vparam_slider_control.h"

#include "preview/shared/vsettings/vsettings.h"
#include "preview/shared/vwxhelper/wxstring/vwxhelper_wxstring.h"

#include <wx/dcclient.h>
#include <wx/font.h>
#include <wx/bitmap.h>

#include <algorithm>

namespace QV {
namespace VPARAM {

namespace {

// The ground has to stay pure white: step_bitmap masks that colour out, and any other ground would
// show as a box on the button.
const char* const increment_xpm[] = {
    "8 13 2 1", "  c #FFFFFF", "X c #000000",
    "        ", " X      ", " XX     ", " XXX    ", " XXXX   ", " XXXXX  ", " XXXXXX ", " XXXXX  ",
    " XXXX   ", " XXX    ", " XX     ", " X      ", "        ",
};
const char* const decrement_xpm[] = {
    "8 13 2 1", "  c #FFFFFF", "X c #000000",
    "        ", "      X ", "     XX ", "    XXX ", "   XXXX ", "  XXXXX ", " XXXXXX ", "  XXXXX ",
    "   XXXX ", "    XXX ", "     XX ", "      X ", "        ",
};

// Made once for every slider, with white as the transparent colour.
const wxBitmap& step_bitmap(bool increment)
{
    // A local static is built on the first call, when a slider is being made and the toolkit is
    // running; a global would be built at load time, before it. Index 0 is the decrement arrow, 1
    // the increment arrow.
    static const wxBitmap bitmaps[2] = {
        [] {
            wxBitmap b(decrement_xpm);
            // The bitmap takes ownership of the mask, so nothing deletes it here.
            b.SetMask(new wxMask(b, *wxWHITE));
            return b;
        }(),
        [] {
            wxBitmap b(increment_xpm);
            b.SetMask(new wxMask(b, *wxWHITE));
            return b;
        }(),
    };
    return bitmaps[increment ? 1 : 0];
}

int text_box_height()
{
    // Read from the registry's texts: the default file gives the key without a type.
    const CONT::Dictionary& dict = VSETTINGS::Settings::instance()->peek_dict();
    const auto found = dict.find("vesk::font::Slider_control::textcontrol_height");
    // Heights from 1 to 199 are used; a missing key counts as 0 and so ends at 16 too.
    int height = found == dict.end() ? 0 : CONT::DICTIONARY_CONVERSION::string_to_dictionary_value<int>(found->second.get_text());
    // A missing or unusable setting would make the box invisible or huge.
    return height > 0 && height < 200 ? height : 16;
}

} // namespace

// Builds the window tree: a sizer stretches the splitter over the whole control, its left pane is
// a panel with the bar and both step buttons, its right pane the text box. The toolkit destroys
// these children with the control, which is why the destructor has nothing to do.
Slider_control::Slider_control(wxWindow* parent, int id, const wxString& label, std::function<void(bool)> accelerators)
    : wxWindow(parent, id, wxDefaultPosition, wxSize(200, text_box_height() + 6), wxCLIP_CHILDREN, wxPanelNameStr),
      m_label(label)
{
    SetFont(wxFont(9, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));
    m_sizer = new wxBoxSizer(wxHORIZONTAL);
    SetSizer(m_sizer);
    const wxSize client = GetClientSize();
    m_splitter = new wxSplitterWindow(this, id, wxDefaultPosition, client, 0, "splitter");
    // A positive minimum also keeps the user from dragging the sash to an edge, which would
    // unsplit the window and hide a pane.
    m_splitter->SetMinimumPaneSize(10);
    m_panel = new wxPanel(m_splitter, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER,
                          wxPanelNameStr);
    m_panel->SetFont(GetFont());
    // The panel has no sizer, so its parts are placed by hand whenever its size changes, also when
    // the user drags the sash.
    m_panel->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        layout_panel();
        event.Skip();
    });
    // The bar's parent is the panel, so it gets the control separately to reach the model and the
    // events.
    m_bar = new Slider_bar(m_panel, this);
    m_increment = new wxBitmapButton(m_panel, ID_INCREMENT, step_bitmap(true), wxDefaultPosition, wxDefaultSize,
                                     wxBU_AUTODRAW);
    m_decrement = new wxBitmapButton(m_panel, ID_DECREMENT, step_bitmap(false), wxDefaultPosition, wxDefaultSize,
                                     wxBU_AUTODRAW);
    // Without wxTE_PROCESS_ENTER the box would send no wxEVT_TEXT_ENTER and Enter would commit
    // nothing.
    m_text = new Parameter_text_control(m_splitter, std::move(accelerators), ID_TEXT, "", wxDefaultPosition,
                                        wxSize(50, text_box_height()), wxTE_PROCESS_ENTER);
    m_text->SetFont(GetFont());
    m_text->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) {
        update_value_from_text();
        trigger_event(SLIDER_CHANGED);
    });
    m_text->Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& event) {
        // The text to compare with when the focus leaves. The event is skipped so that the native
        // text box still handles its focus.
        m_original_text = get_string_value();
        event.Skip();
    });
    m_text->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& event) {
        // Leaving a changed box commits it, as Enter does; leaving it unchanged commits
        // nothing, so tabbing through an indeterminate slider leaves every node alone.
        event.Skip();
        // Texts are compared, not numbers: 0.50 typed over 0.5 counts as a change. After an
        // accepted number and Enter, update_text_from_value has already renewed m_original_text,
        // so leaving the box does not commit it twice.
        if (get_string_value() != m_original_text) {
            update_value_from_text();
            m_original_text = get_string_value();
            trigger_event(SLIDER_CHANGED);
        }
    });
    m_increment->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { step(1); });
    m_decrement->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { step(-1); });
    m_splitter->SplitVertically(m_panel, m_text, int(0.75 * client.x));
    m_sizer->Add(m_splitter, 1, wxEXPAND | wxALL, 0);
    m_sizer->SetSizeHints(this);
    update_text_from_value();
    Layout();
}

Slider_control::~Slider_control() = default;

void Slider_control::layout_panel()
{
    const wxSize size = m_panel->GetClientSize();
    // Too small for its parts (a slider just made, before its row places it): the toolkit
    // refuses buttons narrower than their borders, and a refused size keeps the whole row off
    // the screen once it is placed.
    if (size.y < 1 || size.x < 13)
        return;
    // Square buttons as long as the bar keeps more than 10 pixels; otherwise they shrink. With a
    // panel of 40 by 16, 40 - 32 = 8 is too little, so each button becomes (40 - 11) / 2 = 14 wide
    // and the bar gets 12.
    int button = size.y;
    if (size.x - 2 * button <= 10)
        button = std::max(1, (size.x - 11) / 2);
    m_decrement->SetSize(0, 0, button, size.y);
    m_bar->SetSize(button, 0, std::max(1, size.x - 2 * button), size.y);
    m_increment->SetSize(size.x - button, 0, button, size.y);
}

void Slider_control::reset_text_split()
{
    // Every layout of the records comes here: a split already in place is left alone, since
    // moving the sash lays the panes out again and so asks for another layout.
    const int sash = int(0.8 * GetClientSize().x);
    if (m_splitter->GetSashPosition() == sash && m_splitter->GetSize() == GetClientSize())
        return;
    // The sizer first gives the splitter its new size, so that the sash is set against the current
    // width and not the old one.
    Layout();
    m_splitter->SetSashPosition(sash, true);
}

// Leaves the soft range as it is, so a value beyond it shows as a full or an empty bar until
// update_ranges runs.
void Slider_control::set_value(float v)
{
    m_model.set_value(v);
    update_text_from_value();
    m_bar->Refresh(false);
}

std::string Slider_control::get_string_value() const
{
    return VWXHELPER::from_wx(m_text->GetValue());
}

void Slider_control::set_integer(bool integer)
{
    m_model.set_integer(integer);
    update_text_from_value();
    Refresh(true);
}

void Slider_control::set_hard_range(bool hard)
{
    m_model.set_hard_range(hard);
    update_text_from_value();
    Refresh(true);
}

// Clamping comes before the range update. With limits 0..1 and a value of 3.7, a hard range brings
// the value to 1 and keeps the limits, while a soft one keeps 3.7 and widens the range to 0..4.
void Slider_control::set_limits(float minimum, float maximum)
{
    m_model.m_min = minimum;
    m_model.m_max = maximum;
    m_model.clamp_value();
    m_model.update_ranges();
    update_text_from_value();
    m_bar->Refresh(true);
}

void Slider_control::set_indeterminate(bool indeterminate)
{
    if (indeterminate == m_model.is_indeterminate())
        return;
    m_model.set_indeterminate(indeterminate);
    if (indeterminate) {
        // An empty box stands for the indeterminate state. The remembered text is emptied with it,
        // or leaving the untouched box would look like an edit.
        m_text->ChangeValue("");
        m_original_text.clear();
    } else {
        update_text_from_value();
    }
    m_bar->Refresh(false);
}

void Slider_control::update_ranges()
{
    m_model.update_ranges();
    m_bar->Refresh(true);
}

// ChangeValue sends no text event, unlike SetValue. Renewing m_original_text keeps a value set by
// the program from being taken for typed text when the focus leaves.
void Slider_control::update_text_from_value()
{
    m_text->ChangeValue(wxString::FromUTF8(m_model.value_to_text(m_model.get_value())));
    m_original_text = get_string_value();
}

void Slider_control::update_value_from_text()
{
    std::string message;
    const bool accepted = m_model.set_value_from_text(get_string_value(), message);
    // A message can come with an accepted number too, when it was clamped, so it is reported
    // before the result is looked at.
    if (!message.empty() && report)
        report(message);
    // An accepted number is written back in the model's own format, which also shows any clamping
    // or rounding; an empty box stays empty.
    if (accepted && !get_string_value().empty())
        update_text_from_value();
    else if (!accepted)
        // The box shows what the value still is.
        m_text->ChangeValue(m_model.is_indeterminate() ? wxString() : wxString::FromUTF8(m_model.value_to_text(m_model.get_value())));
    m_bar->Refresh(true);
}

// A press is a complete edit, hence the single SLIDER_CHANGED with no begin or end. The model has
// already adapted its range, so the bar is redrawn in full.
void Slider_control::step(int direction)
{
    m_model.step(direction);
    m_text->ChangeValue(wxString::FromUTF8(m_model.value_to_text(m_model.get_value())));
    m_original_text = get_string_value();
    m_bar->Refresh(true);
    trigger_event(SLIDER_CHANGED);
}

void Slider_control::trigger_event(Slider_event e)
{
    if (m_callback)
        m_callback->slider_control_event(this, e);
}

// Links one way only: for a ring of three, each slider is given the next and the last is given the
// first. The redraw handler is set on the next slider, since that is the one whose range gets
// overwritten. Both links are plain pointers, so the sliders of a ring must live equally long.
void Slider_control::set_group_next(Slider_control* next)
{
    m_model.m_group_next = next ? &next->m_model : nullptr;
    if (next)
        next->m_model.on_range_copied = [next](Slider_model&) { next->m_bar->Refresh(false); };
}

// The control itself accepts no focus; the text box takes it instead.
void Slider_control::SetFocus()
{
    m_text->SetFocus();
}

Slider_bar::Slider_bar(wxWindow* parent, Slider_control* control)
    : wxWindow(parent, Slider_control::ID_BAR, wxDefaultPosition, wxDefaultSize, wxCLIP_CHILDREN, wxPanelNameStr),
      m_control(control)
{
    Bind(wxEVT_PAINT, &Slider_bar::on_paint, this);
    for (auto type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_LEFT_DCLICK, wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_UP,
                      wxEVT_MIDDLE_DCLICK, wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP, wxEVT_RIGHT_DCLICK, wxEVT_MOTION,
                      wxEVT_ENTER_WINDOW, wxEVT_LEAVE_WINDOW, wxEVT_MOUSEWHEEL})
        Bind(type, &Slider_bar::on_mouse, this);
    // The toolkit requires a window that captures the mouse to handle the loss of the capture.
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &Slider_bar::on_capture_lost, this);
}

float Slider_bar::value_from_bar_position(int x) const
{
    return m_control->m_model.value_from_bar_position(x, GetClientSize().x);
}

int Slider_bar::bar_position_from_value(float v) const
{
    return m_control->m_model.bar_position_from_value(v, GetClientSize().x);
}

void Slider_bar::on_capture_lost(wxMouseCaptureLostEvent&)
{
    // The drag ends where it was; its undo step closes with it.
    if (m_dragging) {
        m_dragging = false;
        m_control->update_ranges();
        m_control->trigger_event(Slider_control::SLIDER_END_CHANGE);
    }
}

bool Slider_bar::drag_to(const wxMouseEvent& event)
{
    Slider_model& model = m_control->m_model;
    const float before = model.get_value();
    const bool was_indeterminate = model.is_indeterminate();
    const float v = value_from_bar_position(event.GetX());
    // Shift holds the value inside the soft range by making it hard for a moment. With 0..1 on a
    // bar 200 wide, x = 250 gives 1.25: with Shift it becomes 1, without it 1.25 stays and the
    // range grows to 0..2 at the end of the drag.
    if (event.ShiftDown()) {
        const bool hard = model.has_hard_range();
        model.set_hard_range(true);
        model.set_value(v);
        model.set_hard_range(hard);
        m_control->set_value(model.get_raw_value());
    } else {
        m_control->set_value(v);
    }
    m_control->set_indeterminate(false);
    // Leaving the indeterminate state counts as a change even if the number is the same.
    return was_indeterminate || model.get_value() != before;
}

void Slider_bar::on_mouse(wxMouseEvent& event)
{
    if (event.LeftDown()) {
        // The capture keeps motions coming when the pointer leaves the bar, so x may be negative
        // or beyond the width.
        if (!HasCapture())
            CaptureMouse();
        m_dragging = true;
        // Sent before the value moves, so the owner can still read the old one.
        m_control->trigger_event(Slider_control::SLIDER_BEGIN_CHANGE);
        m_control->set_value(value_from_bar_position(event.GetX()));
        m_control->set_indeterminate(false);
        m_control->trigger_event(Slider_control::SLIDER_CHANGING);
    } else if (event.Dragging() && event.LeftIsDown()) {
        // A drag whose press happened elsewhere opened no undo step here: it moves nothing.
        if (!m_dragging)
            return;
        drag_to(event);
        m_control->trigger_event(Slider_control::SLIDER_CHANGING);
    } else if (event.LeftUp()) {
        if (HasCapture())
            ReleaseMouse();
        if (!m_dragging)
            return;
        m_dragging = false;
        // The value is where the button went up: a busy program is not handed every motion of
        // a quick drag, the last one before the release among them, and the preview must show
        // the value the edit ends with.
        if (drag_to(event))
            m_control->trigger_event(Slider_control::SLIDER_CHANGING);
        // Adapting the range earlier would change the scale under the pointer during the drag.
        m_control->update_ranges();
        m_control->trigger_event(Slider_control::SLIDER_END_CHANGE);
    } else {
        event.Skip();
    }
}

void Slider_bar::on_paint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    const Slider_model& model = m_control->m_model;
    const wxSize size = GetClientSize();
    const int w = size.x, h = size.y;
    // An indeterminate slider has no filled part.
    const int fill = model.is_indeterminate() ? 0 : bar_position_from_value(model.get_value());
    dc.SetFont(GetFont());
    wxCoord tw = 0, th = 0;
    dc.GetTextExtent(m_control->m_label, &tw, &th);
    const wxFont small(7, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL);
    const float value = model.get_value();
    // A value above the range darkens the filled part, one below it lightens the empty part; the
    // bar's length alone cannot show either.
    const wxBrush dark(value > model.m_max ? wxColour(75, 73, 79) : wxColour(125, 123, 129));
    const wxBrush light(value < model.m_min ? wxColour(240, 238, 244) : wxColour(200, 198, 204));
    const wxString min_text = wxString::FromUTF8(model.value_to_text(model.m_min));
    const wxString max_text = wxString::FromUTF8(model.value_to_text(model.m_max));
    auto range_texts = [&](const wxColour& colour) {
        dc.SetFont(small);
        dc.SetTextForeground(colour);
        wxCoord mw = 0, mh = 0, xw = 0, xh = 0;
        dc.GetTextExtent(min_text, &mw, &mh);
        dc.GetTextExtent(max_text, &xw, &xh);
        dc.DrawText(max_text, w - xw - 2, (h - xh) / 2);
        dc.DrawText(min_text, 2, (h - mh) / 2);
    };
    {
        // The label and range texts are drawn in both blocks at the same place, each clipped to
        // its own part, so a text crossing the edge changes colour there. The clipper ends with
        // its block.
        wxDCClipper clip(dc, 0, 0, fill, h);
        dc.SetBrush(dark);
        dc.DrawRectangle(0, 0, fill, h);
        dc.SetTextForeground(*wxWHITE);
        dc.DrawText(m_control->m_label, (w - tw) / 2, (h - th) / 2);
        range_texts(wxColour(200, 200, 200));
    }
    {
        // range_texts left the small font set, while the label was measured in the normal one.
        dc.SetFont(GetFont());
        wxDCClipper clip(dc, fill, 0, std::max(0, w - fill - 1), h);
        dc.SetBrush(light);
        dc.DrawRectangle(fill, 0, std::max(0, w - fill - 1), h);
        dc.SetTextForeground(*wxBLACK);
        dc.DrawText(m_control->m_label, (w - tw) / 2, (h - th) / 2);
        range_texts(wxColour(125, 125, 125));
    }
}

} // namespace VPARAM
} // namespace QV
