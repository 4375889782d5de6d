/*
 * Implements a text field that can undo its own edit, and a dialog that edits a value one
 * component at a time. The field ties its saved text and the shortcut switch to its focus events.
 * The dialog's constructor reduces the type to a component count and kind, and creates one window
 * per component. On OK, TransferDataFromWindow reads those windows back by the same kind and
 * replaces the stored value, which get_value then returns. The kind and the class of the field
 * windows must stay in step, since the reading code casts by kind.
 */
#include "prod/veskgui/vparam/vparam_text_control.h"

#include "prod/veskgui/vparam/vparam_number_text.h"
#include "preview/shared/vwxhelper/wxstring/vwxhelper_wxstring.h"

#include <wx/accel.h>
#include <wx/combobox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <cmath>
#include <limits>
#include <sstream>

namespace QV {
namespace VPARAM {

using COMPILER::Graph_type_kind;

namespace {

// A local static, so the font is created on first use, when the toolkit is already running.
const wxFont& ui_font()
{
    static const wxFont font(9, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL);
    return font;
}

} // namespace

Parameter_text_control::Parameter_text_control(wxWindow* parent, std::function<void(bool)> accelerators, int id,
                                               const wxString& value, const wxPoint& position, const wxSize& size,
                                               long style)
    : wxTextCtrl(parent, id, value, position, size, style, wxDefaultValidator, "text_control"),
      m_accelerators(std::move(accelerators))
{
    SetFont(ui_font());
    // Escape is turned into a menu command of this field, so it is handled here before a
    // surrounding dialog or window can take it as a plain key.
    wxAcceleratorEntry escape(wxACCEL_NORMAL, WXK_ESCAPE, ID_ESCAPE);
    SetAcceleratorTable(wxAcceleratorTable(1, &escape));
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { restore_saved_text(); }, ID_ESCAPE);
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& event) {
        SetSelection(-1, -1);
        // Saved anew at each focus gain, so Escape goes back to the text at the latest entry into
        // the field, not to the text it was created with.
        m_saved = GetValue();
        if (m_accelerators)
            m_accelerators(false);
        // Focus events have to be skipped, or the native control misses them and may not show its
        // caret or selection properly.
        event.Skip();
    });
    Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& event) {
        if (m_accelerators)
            m_accelerators(true);
        event.Skip();
    });
}

// The switch is called with true even if the field never had the focus or has already lost it, so
// it must accept repeated calls and still be callable at this point.
Parameter_text_control::~Parameter_text_control()
{
    // A field destroyed while it has the focus must not leave the shortcuts off.
    if (m_accelerators)
        m_accelerators(true);
}

void Parameter_text_control::restore_saved_text()
{
    // ChangeValue, unlike SetValue, sends no text event, so restoring does not look like typing.
    ChangeValue(m_saved);
    SetSelection(-1, -1);
}

Param_edit_dlg::Param_edit_dlg(wxWindow* parent, const char* prompt, const char* title,
                               const COMPILER::Graph_type& type, const COMPILER::Graph_value& value,
                               std::function<void(const std::string&)> report)
    : wxDialog(parent, wxID_ANY, wxString::FromUTF8(title ? title : ""), wxDefaultPosition, wxDefaultSize, style),
      m_value(value), m_report(std::move(report))
{
    int count = 0;
    Graph_type_kind element = type.kind;
    // A vector type with more than one row keeps Vector as its element kind, so the switch below
    // falls to its default and the dialog gets no fields.
    if (type.kind == Graph_type_kind::Vector && type.rows == 1) {
        count = type.columns;
        element = type.element_kind;
    } else if (type.kind == Graph_type_kind::Bool || type.kind == Graph_type_kind::Int ||
               type.kind == Graph_type_kind::Float || type.kind == Graph_type_kind::Double ||
               type.kind == Graph_type_kind::Half) {
        count = 1;
    }
    // Each component is shown and read as what it is: doubles keep their precision, ints
    // and bools are never taken for float bits.
    switch (element) {
    case Graph_type_kind::Bool: m_kind = BOOL; break;
    case Graph_type_kind::Int: m_kind = INT; break;
    case Graph_type_kind::Double: m_kind = DOUBLE; break;
    case Graph_type_kind::Float: case Graph_type_kind::Half: m_kind = FLOAT; break;
    default: count = 0; break;
    }
    // Makes the numbers match the fields: {1, 2} for a three-component type becomes {1, 2, 0}, and
    // surplus numbers are dropped. The loop below relies on this when it indexes them.
    m_value.numbers.resize(size_t(count), 0);
    SetFont(ui_font());
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    if (prompt && *prompt)
        sizer->Add(new wxStaticText(this, wxID_ANY, wxString::FromUTF8(prompt)), 0, wxALL, 4);
    for (int i = 0; i < count; ++i) {
        const double v = m_value.numbers[size_t(i)];
        wxWindow* field = nullptr;
        if (m_kind == BOOL) {
            const wxString choices[] = {"true", "false"};
            field = new wxComboBox(this, wxID_ANY, v != 0 ? "true" : "false", wxDefaultPosition, wxDefaultSize, 2,
                                   choices, wxCB_READONLY);
        } else {
            // A double is written with 17 significant digits, enough to read back the identical
            // value: 0.1 appears as 0.10000000000000001. A float uses the stream's default of six
            // digits and appears as 0.1.
            std::ostringstream text;
            text.imbue(std::locale::classic());
            if (m_kind == INT)
                text << static_cast<long long>(v);
            else if (m_kind == FLOAT)
                text << static_cast<float>(v);
            else
                text.precision(17), text << v;
            field = new wxTextCtrl(this, wxID_ANY, wxString::FromUTF8(text.str()));
        }
        field->SetFont(ui_font());
        sizer->Add(field, 5, wxEXPAND, 0);
        m_fields.push_back(field);
    }
    sizer->Add(CreateButtonSizer(wxOK | wxCANCEL), 0, 0, 0);
    SetSizerAndFit(sizer);
}

bool Param_edit_dlg::Show(bool show)
{
    const bool shown = wxDialog::Show(show);
    // The focus is set after the base call, once the window is visible, and not when the dialog is
    // being hidden.
    if (shown && show && !m_fields.empty())
        m_fields[0]->SetFocus();
    return shown;
}

// The index is not checked: i must be below get_count(). A bool field is a read-only combo box, so
// its text has to be "true" or "false".
void Param_edit_dlg::set_field_text(int i, const std::string& text)
{
    wxWindow* field = m_fields[size_t(i)];
    if (wxComboBox* combo = dynamic_cast<wxComboBox*>(field))
        combo->SetValue(wxString::FromUTF8(text));
    else if (wxTextCtrl* box = dynamic_cast<wxTextCtrl*>(field))
        box->ChangeValue(wxString::FromUTF8(text));
}

bool Param_edit_dlg::TransferDataFromWindow()
{
    // Results are collected apart from m_value, so a refusal in a later field leaves the stored
    // value as it was.
    std::vector<double> numbers(m_fields.size(), 0);
    for (size_t i = 0; i < m_fields.size(); ++i) {
        if (m_kind == BOOL) {
            numbers[i] = static_cast<wxComboBox*>(m_fields[i])->GetValue() == "true" ? 1 : 0;
            continue;
        }
        const std::string text = VWXHELPER::from_wx(static_cast<wxTextCtrl*>(m_fields[i])->GetValue());
        double v = 0;
        std::string message;
        const double limit = m_kind == DOUBLE ? std::numeric_limits<double>::max() : max_edit_magnitude;
        if (!read_number_text(text, v, message, limit)) {
            if (m_report)
                m_report(message);
            return false;
        }
        // A number can be accepted and still come with a message; it is reported and reading goes
        // on.
        if (!message.empty() && m_report)
            m_report(message);
        if (m_kind == INT) {
            // The int range, not the float one: a bigger number is clamped to it.
            const double lo = double(std::numeric_limits<int>::min()), hi = double(std::numeric_limits<int>::max());
            // 3000000000 is reported and becomes 2147483647.
            if (v < lo || v > hi) {
                if (m_report)
                    m_report("\"" + text + "\" is out of range; the value is clamped to " +
                             std::to_string(v < lo ? std::numeric_limits<int>::min() : std::numeric_limits<int>::max()) + ".");
                v = v < lo ? lo : hi;
            }
            // Cuts toward zero: 2.7 becomes 2 and -2.7 becomes -2.
            v = std::trunc(v);
        } else if (m_kind == FLOAT) {
            // Stores what a float can really hold, so 0.1 becomes about 0.100000001.
            v = double(float(v));
        }
        numbers[i] = v;
    }
    m_value.numbers = numbers;
    return true;
}

} // namespace VPARAM
} // namespace QV
