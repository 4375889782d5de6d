/*
 * Builds and lays out a read-only row: a label on top and, below it, either a given state text
 * with an arrow beside it or the value itself as text or a colour swatch. The constructor makes
 * that choice once and creates just the child windows it needs; layout and painting then go by
 * which pointers are set and by m_value_mode. Value text comes from state_value_text, which
 * formats numbers independently of the user's locale. Children get their places in set_position,
 * so it has to run after construction and again when the width changes.
 */
#include "prod/veskgui/vparam/vparam_state_control.h"

#include <wx/dcclient.h>
#include <wx/gdicmn.h>

#include <cstdio>
#include <locale>
#include <sstream>

namespace QV {
namespace VPARAM {

using COMPILER::Graph_type_kind;

namespace {

const char* const attached_xpm[] = {
    "12 12 2 1", "  c #FFFFFF", "X c #000000",
    "        XX  ", "        XX  ", "        XX  ", "        XX  ", "        XX  ", "XXXXXXXXXX  ",
    "XXXXXXXXXX  ", "        XX  ", "        XX  ", "        XX  ", "        XX  ", "        XX  ",
};
const char* const inherited_xpm[] = {
    "13 12 2 1", "  c #FFFFFF", "X c #000000",
    "             ", "             ", "      X      ", "     XXX     ", "    XXXXX    ", "   XXXXXXX   ",
    "  XXXXXXXXX  ", " XXXXXXXXXXX ", "XXXXXXXXXXXXX", "             ", "             ", "             ",
};
const char* const arrow_xpm[] = {
    "8 11 2 1", "  c #FFFFFF", "X c #000000",
    "        ", "        ", "        ", "   X    ", "   XX   ", "   XXX  ", "   XXXX ", "   XXX  ",
    "   XX   ", "   X    ", "        ",
};

// White pixels become transparent, so the background shows through around the black shape. The
// bitmap takes ownership of the mask, so nothing here deletes it.
wxBitmap masked(const char* const* xpm)
{
    wxBitmap bitmap(xpm);
    bitmap.SetMask(new wxMask(bitmap, *wxWHITE));
    return bitmap;
}

// Built on the first call rather than at program start, because wxWidgets bitmaps need the toolkit
// to be running.
const wxBitmap& arrow_bitmap()
{
    static const wxBitmap bitmap = masked(arrow_xpm);
    return bitmap;
}

// printf's %f and %d in the C locale.
std::string format(const char* conversion, double v)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    // The letter after the percent sign decides. For 'd' the fraction is cut, so -2.7 gives -2;
    // otherwise the value is narrowed to float first, so 16777217 prints as 16777216.000000.
    if (conversion[1] == 'd')
        out << static_cast<long long>(v);
    else
        out << std::fixed << static_cast<double>(static_cast<float>(v));
    return out.str();
}

std::string element_text(Graph_type_kind kind, double v)
{
    switch (kind) {
    case Graph_type_kind::Bool: return v != 0 ? "true" : "false";
    case Graph_type_kind::Int: return format("%d", v);
    default: return format("%f", v);
    }
}

} // namespace

std::string state_value_text(const Graph_type& type, const Graph_value* value, const std::vector<Enum_record>& enums)
{
    switch (type.kind) {
    case Graph_type_kind::Vector: {
        if (!value)
            return std::string();
        std::string out = "(";
        // A float vector holding 1 and 0.5 becomes "(1.000000, 0.500000)"; a value without numbers
        // becomes "()".
        for (size_t i = 0; i < value->numbers.size(); ++i)
            out += (i ? ", " : "") + element_text(type.element_kind, value->numbers[i]);
        return out + ")";
    }
    case Graph_type_kind::Enum:
        // The first enumerator with the value wins when several share it; a value that matches
        // none gives an empty text.
        if (value && !value->numbers.empty())
            for (const Enum_record& e : enums)
                if (double(e.value) == value->numbers[0])
                    return e.name;
        return std::string();
    case Graph_type_kind::Bool:
        return value && !value->numbers.empty() && value->numbers[0] != 0 ? "true" : "false";
    case Graph_type_kind::Int:
    case Graph_type_kind::Float:
        return element_text(type.kind, value && !value->numbers.empty() ? value->numbers[0] : 0);
    case Graph_type_kind::Texture:
        return value ? value->text : std::string();
    default:
        return std::string();
    }
}

State_control::State_control(wxWindow* parent, int id, const wxString& label, const wxString& state_text,
                             const Graph_type_ptr& type, const Graph_value* value,
                             const std::vector<Enum_record>& enums, bool attached, bool inherited,
                             std::function<void()> on_button)
    : wxWindow(parent, id, wxDefaultPosition, wxDefaultSize, 0, wxPanelNameStr)
{
    const wxFont font(9, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL);
    const wxFont light(9, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_LIGHT);
    const wxColour dim_grey(105, 105, 105);
    // An attached row stays in state mode even when its state text is empty.
    m_value_mode = !attached && state_text.empty();
    m_label_text = new wxStaticText(this, id, label);
    m_label_text->SetFont(font);
    if (m_value_mode) {
        // The swatch depends on the type's name as well as its kind: a vector under another name
        // is written out as numbers.
        if (type && type->kind == Graph_type_kind::Vector && type->name == "Color") {
            m_value_swatch = new Color_swatch(this, id, 20, 20);
            m_value_swatch->SetSizeHints(10, 10, -1, -1, -1, -1);
            // With fewer than four numbers the swatch keeps the colour it was created with.
            if (value && value->numbers.size() >= 4)
                m_value_swatch->set_color(Color(float(value->numbers[0]), float(value->numbers[1]),
                                                float(value->numbers[2]), float(value->numbers[3])));
        } else {
            m_value_text = new wxStaticText(this, id, type ? wxString::FromUTF8(state_value_text(*type, value, enums))
                                                            : wxString());
            m_value_text->SetFont(font);
            m_value_text->SetForegroundColour(dim_grey);
        }
    } else {
        m_state_text = new wxStaticText(this, id, state_text);
        m_state_text->SetFont(light);
        m_state_text->SetForegroundColour(dim_grey);
    }
    if (attached || inherited) {
        // Shared by all rows and built when the first row with a button is created.
        static const wxBitmap attached_bitmap = masked(attached_xpm);
        static const wxBitmap inherited_bitmap = masked(inherited_xpm);
        m_button = new wxBitmapButton(this, attached ? ID_ATTACHED_BUTTON : ID_INHERITED_BUTTON,
                                      attached ? attached_bitmap : inherited_bitmap);
        // The handler holds its own copy of on_button, so the caller's function object may go
        // away; an empty one makes the click do nothing.
        m_button->Bind(wxEVT_BUTTON, [on_button](wxCommandEvent&) {
            if (on_button)
                on_button();
        });
    }
    Bind(wxEVT_PAINT, &State_control::on_paint, this);
}

void State_control::set_position(int x, int y, int width)
{
    const wxSize button = m_button ? m_button->GetSize() : wxSize(0, 0);
    // The second row starts just below the middle of the button. A button 24 high gives a second
    // row at 17 and a height of max(39, 34) = 39; one 40 high gives 25 and max(47, 50) = 50, so a
    // tall button still fits.
    const int second_row = button.y / 2 + 5;
    const int height = std::max(second_row + 22, button.y + 10);
    SetSize(x, y, width, height, wxSIZE_AUTO);
    m_label_text->Move(5, 0);
    if (m_button)
        m_button->Move(width - 10 - button.x, 5);
    // The constructor creates exactly one of these three. The state text is moved further right by
    // the arrow's width, leaving room for the arrow that on_paint draws at x = 10.
    if (m_value_swatch)
        m_value_swatch->Move(20, second_row);
    else if (m_value_text)
        m_value_text->Move(20, second_row);
    else if (m_state_text)
        m_state_text->Move(arrow_bitmap().GetWidth() + 20, second_row);
}

void State_control::on_paint(wxPaintEvent&)
{
    // The paint DC must be created even when nothing is drawn: on Windows the area would otherwise
    // stay invalid and paint events would keep coming.
    wxPaintDC dc(this);
    if (m_value_mode)
        return;
    const int bh = m_button ? m_button->GetSize().y : 0;
    dc.DrawBitmap(arrow_bitmap(), 10, int(bh / 1.5 + 5), true);
}

} // namespace VPARAM
} // namespace QV
