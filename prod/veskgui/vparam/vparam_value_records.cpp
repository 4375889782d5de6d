/*
 * Creates, places and updates the editing controls of the single-value records, and turns user
 * input into reports of a changed value. Each record builds its controls from its row and m_value
 * in build_controls, and its layout code relies on that having run. An input event first updates
 * m_value, then reports the change under the row's name, with a component suffix for vectors.
 * Going indeterminate blanks the controls but leaves m_value alone, so the old value can be shown
 * again afterwards.
 */
#include "prod/veskgui/vparam/vparam_value_records.h"

#include "prod/veskgui/vparam/vparam_editor_control.h"
#include "prod/veskgui/vparam/vparam_view.h"
#include "preview/shared/vwxhelper/wxstring/vwxhelper_wxstring.h"

#include <algorithm>

namespace QV {
namespace VPARAM {

using COMPILER::Graph_type_kind;

// ---------------------------------------------------------------------------------------
// Scalar and integer

void Scalar_parameter_record::build_controls()
{
    // Passing this makes the record the slider's callback, so slider input arrives in
    // slider_control_event.
    add_slider(record_text(m_row.label), record_number(m_value, 0), this);
    apply_limits();
}

void Int_parameter_record::build_controls()
{
    // Repeats the scalar build with whole-number mode switched on before the limits are applied.
    // Placement and event handling are inherited.
    add_slider(record_text(m_row.label), record_number(m_value, 0), this);
    set_parameter_integer(true);
    apply_limits();
}

void Scalar_parameter_record::place_controls(int x, int y, int width)
{
    m_sliders[0]->SetSize(x, y, width, RECORD_LINE_HEIGHT);
    m_sliders[0]->reset_text_split();
}

void Scalar_parameter_record::slider_control_event(Slider_control* slider, Slider_control::Slider_event event)
{
    // Events from a slider other than the record's own are ignored, as are events that come before
    // the slider is in the list.
    if (m_sliders.empty() || slider != m_sliders[0])
        return;
    const double v = double(slider->get_value());
    // A value without numbers is left empty, but the change is still reported.
    if (!m_value.numbers.empty())
        m_value.numbers[0] = v;
    report_slider(event, m_row.name, v);
}

// ---------------------------------------------------------------------------------------
// Bool

void Bool_parameter_record::build_controls()
{
    // The style is fixed here: a box built as two-state stays so, and a later switch to
    // indeterminate makes it show unchecked.
    const bool indeterminate = m_row.state.indeterminate;
    wxCheckBox* box = own(new wxCheckBox(m_control, new_id(), record_text(m_row.label), wxDefaultPosition,
                                         wxDefaultSize, indeterminate ? wxCHK_3STATE : wxCHK_2STATE));
    if (indeterminate)
        box->Set3StateValue(wxCHK_UNDETERMINED);
    else
        box->SetValue(record_number(m_value, 0) != 0);
    box->Bind(wxEVT_CHECKBOX, [this, box](wxCommandEvent&) {
        // Both unchecked and undetermined count as false.
        const bool on = box->Get3StateValue() == wxCHK_CHECKED;
        m_value = record_single(on ? 1 : 0);
        report_value_changed(m_row.name, m_value);
    });
    m_checks.push_back(box);
}

void Bool_parameter_record::place_controls(int x, int y, int width)
{
    m_checks[0]->SetSize(x, y, width, RECORD_LINE_HEIGHT);
}

namespace {

// A two-state box cannot show the third state: it shows unchecked instead.
void show_box(wxCheckBox* box, bool indeterminate, bool on)
{
    if (indeterminate && box->Is3State())
        box->Set3StateValue(wxCHK_UNDETERMINED);
    else
        box->SetValue(!indeterminate && on);
}

} // namespace

// Leaving the indeterminate state shows the value kept in m_value again. Before the controls are
// built the list is empty and nothing happens.
void Bool_parameter_record::set_parameter_indeterminate(bool indeterminate)
{
    for (wxCheckBox* box : m_checks)
        show_box(box, indeterminate, record_number(m_value, 0) != 0);
}

void Bool_parameter_record::add_focus_targets(std::vector<wxWindow*>& out) const
{
    out.insert(out.end(), m_checks.begin(), m_checks.end());
}

// ---------------------------------------------------------------------------------------
// Enumeration

void Enum_parameter_record::build_controls()
{
    add_label();
    m_choice = own(new wxChoice(m_control, new_id()));
    // Entries are appended in the order of m_enums, because the event handler uses the selected
    // position as an index into that list.
    for (const Enum_record& e : m_enums)
        m_choice->Append(record_text(e.name));
    m_choice->SetSelection(wxNOT_FOUND);
    if (!m_row.state.indeterminate)
        select_value();
    m_choice->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
        const int at = m_choice->GetSelection();
        if (at < 0 || size_t(at) >= m_enums.size())
            return;
        // The enumerator's value is stored, not its position: picking the second entry of {A = 0,
        // B = 5} reports 5.
        m_value = record_single(m_enums[size_t(at)].value);
        report_value_changed(m_row.name, m_value);
    });
}

void Enum_parameter_record::select_value()
{
    // Clearing first leaves the choice blank when no enumerator has the value. The loop does not
    // stop at a match, so of several enumerators with the same value the last one ends up
    // selected. A value without numbers counts as 0.
    m_choice->SetSelection(wxNOT_FOUND);
    for (size_t i = 0; i < m_enums.size(); ++i)
        if (double(m_enums[i].value) == (m_value.numbers.empty() ? 0 : m_value.numbers[0]))
            m_choice->SetSelection(int(i));
}

void Enum_parameter_record::set_parameter_enum_names(const std::vector<Enum_record>& names)
{
    if (!m_choice)
        return;
    // Must be read before Clear, which drops the selection. A choice that showed nothing, as in
    // the indeterminate state, stays blank with the new names.
    const bool shown = m_choice->GetSelection() != wxNOT_FOUND;
    m_enums = names;
    m_choice->Clear();
    for (const Enum_record& e : m_enums)
        m_choice->Append(record_text(e.name));
    if (shown)
        select_value();
}

void Enum_parameter_record::set_parameter_indeterminate(bool indeterminate)
{
    if (!m_choice)
        return;
    // Back from indeterminate the record's own value shows again rather than nothing.
    if (indeterminate)
        m_choice->SetSelection(wxNOT_FOUND);
    else
        select_value();
}

void Enum_parameter_record::place_controls(int x, int y, int width)
{
    m_label->SetSize(x, y + 4, width * 2 / 5, RECORD_LINE_HEIGHT);
    // The choice takes what the label leaves, so rounding loses no pixel: a width of 201 gives 80
    // to the label and 121 to the choice.
    m_choice->SetSize(x + width * 2 / 5, y, width - width * 2 / 5, RECORD_LINE_HEIGHT + 4);
}

void Enum_parameter_record::add_focus_targets(std::vector<wxWindow*>& out) const { out.push_back(m_choice); }

// ---------------------------------------------------------------------------------------
// Vector

void Vector_parameter_record::build_controls()
{
    add_label();
    const Graph_type* type = m_row.state.type.get();
    // Without a type the record has no components and shows just its label.
    const int n = type ? type->columns : 0;
    if (type && type->element_kind == Graph_type_kind::Bool) {
        const bool indeterminate = m_row.state.indeterminate;
        for (int k = 0; k < n; ++k) {
            // The control's label drops the first character of component(), while the reports
            // below append the whole text to the row's name.
            wxCheckBox* box = own(new wxCheckBox(m_control, new_id(), record_text(component(size_t(k)).substr(1)),
                                                 wxDefaultPosition, wxDefaultSize,
                                                 indeterminate ? wxCHK_3STATE : wxCHK_2STATE));
            show_box(box, indeterminate, record_number(m_value, size_t(k)) != 0);
            box->Bind(wxEVT_CHECKBOX, [this, box, k](wxCommandEvent&) {
                const double on = box->Get3StateValue() == wxCHK_CHECKED ? 1 : 0;
                // A value shorter than the type is not extended; the click is still reported.
                if (size_t(k) < m_value.numbers.size())
                    m_value.numbers[size_t(k)] = on;
                // Only the component clicked changes, on every selected node.
                report_value_changed(m_row.name + component(size_t(k)), record_single(on));
            });
            m_checks.push_back(box);
        }
        // A bool vector has no sliders, so the integer mode, slider links and limits below do not
        // concern it.
        return;
    }
    for (int k = 0; k < n; ++k)
        add_slider(record_text(component(size_t(k)).substr(1)), record_number(m_value, size_t(k)), this);
    if (type && type->element_kind == Graph_type_kind::Int)
        set_parameter_integer(true);
    // Links the sliders in a ring: with three, 0 leads to 1, 1 to 2 and 2 back to 0. A single
    // slider is linked to itself.
    for (size_t k = 0; k < m_sliders.size(); ++k)
        m_sliders[k]->set_group_next(m_sliders[(k + 1) % m_sliders.size()]);
    apply_limits();
}

int Vector_parameter_record::controls_height() const
{
    // One line for the label, one per slider, and one shared by the check boxes: three sliders
    // take four lines, three check boxes take two. Must agree with place_controls.
    return RECORD_LINE_HEIGHT * (1 + int(m_sliders.size()) + (m_checks.empty() ? 0 : 1));
}

void Vector_parameter_record::place_controls(int x, int y, int width)
{
    m_label->SetSize(x, y + 3, width, RECORD_LINE_HEIGHT);
    int at = y + RECORD_LINE_HEIGHT;
    for (Slider_control* s : m_sliders) {
        s->SetSize(x + 10, at, width - 10, RECORD_LINE_HEIGHT);
        s->reset_text_split();
        at += RECORD_LINE_HEIGHT;
    }
    // Check boxes sit side by side in fixed steps of 52, at x + 10, x + 62, x + 114 and so on,
    // whatever the width.
    int cx = x + 10;
    for (wxCheckBox* box : m_checks) {
        box->SetSize(cx, at, 50, RECORD_LINE_HEIGHT);
        cx += 52;
    }
}

void Vector_parameter_record::add_focus_targets(std::vector<wxWindow*>& out) const
{
    Parameter_record::add_focus_targets(out);
    out.insert(out.end(), m_checks.begin(), m_checks.end());
}

void Vector_parameter_record::set_parameter_indeterminate(bool indeterminate)
{
    blank_sliders(indeterminate);
    // A vector has either sliders or check boxes, so one of these two updates has nothing to do.
    for (size_t k = 0; k < m_checks.size(); ++k)
        show_box(m_checks[k], indeterminate, record_number(m_value, k) != 0);
}

void Vector_parameter_record::slider_control_event(Slider_control* slider, Slider_control::Slider_event event)
{
    const auto at = std::find(m_sliders.begin(), m_sliders.end(), slider);
    if (at == m_sliders.end())
        return;
    // The slider's position in the list is its component index, so sliders must stay in the order
    // build_controls added them.
    const size_t k = size_t(at - m_sliders.begin());
    const double v = double(slider->get_value());
    if (k < m_value.numbers.size())
        m_value.numbers[k] = v;
    // Only the component dragged changes, on every selected node.
    report_slider(event, m_row.name + component(k), v);
}

// ---------------------------------------------------------------------------------------
// Texture

void Texture_parameter_record::build_controls()
{
    add_label();
    m_text = own(new Parameter_text_control(m_control, m_control->accelerator_switch(), new_id(),
                                            m_row.state.indeterminate ? wxString() : record_text(m_value.text),
                                            wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER));
    // Taken from the field rather than from m_value, so an indeterminate record compares against
    // the empty text it really shows.
    m_text_original = VWXHELPER::from_wx(m_text->GetValue());
    // Enter and loss of focus both commit. After Enter the text equals m_text_original, so leaving
    // the field does not report it a second time.
    m_text->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { commit_text(); });
    m_text->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& event) {
        // Skipping lets the field's own focus handler, bound earlier, run as well; without it the
        // main window's shortcuts would stay off.
        event.Skip();
        commit_text();
    });
    m_pick = own(new wxButton(m_control, new_id(), "...", wxDefaultPosition, wxSize(24, RECORD_LINE_HEIGHT),
                              wxBU_EXACTFIT));
    m_pick->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        std::string chosen;
        // Without a view, or when the pick yields nothing, the field keeps its text.
        if (!m_control->view() || !m_control->view()->pick_texture(VWXHELPER::from_wx(m_text->GetValue()), chosen))
            return;
        // ChangeValue sends no event, so the commit has to be made explicitly. Picking the file
        // already shown commits nothing, but its type is still checked.
        m_text->ChangeValue(record_text(chosen));
        commit_text();
        if (m_row.state.type)
            m_control->view()->check_texture_type(chosen, *m_row.state.type);
    });
}

void Texture_parameter_record::place_controls(int x, int y, int width)
{
    m_label->SetSize(x, y + 4, width * 3 / 10, RECORD_LINE_HEIGHT);
    // For a width of 200 the label gets 60, the text 114 and the button the last 24, which leaves
    // a gap of 2 before the button.
    m_text->SetSize(x + width * 3 / 10, y, width - width * 3 / 10 - 26, RECORD_LINE_HEIGHT + 4);
    m_pick->SetSize(x + width - 24, y, 24, RECORD_LINE_HEIGHT + 4);
}

void Texture_parameter_record::add_focus_targets(std::vector<wxWindow*>& out) const
{
    out.push_back(m_text);
    out.push_back(m_pick);
}

void Texture_parameter_record::set_parameter_indeterminate(bool indeterminate)
{
    if (!m_text)
        return;
    m_text->ChangeValue(indeterminate ? wxString() : record_text(m_value.text));
    // The comparison text moves along with the field, so a change made by the program is not taken
    // for a user's edit when the focus leaves.
    m_text_original = VWXHELPER::from_wx(m_text->GetValue());
}

void Texture_parameter_record::commit_text()
{
    const std::string now = VWXHELPER::from_wx(m_text->GetValue());
    // Unchanged text commits nothing: tabbing through an empty field of an indeterminate
    // selection must not erase every node's texture.
    if (now == m_text_original)
        return;
    // Updated before the report, so a focus loss raised while reporting finds unchanged text and
    // does not commit again.
    m_text_original = now;
    // Starting from a fresh value drops whatever else the old one held, so the report carries just
    // the file name. An emptied field reports an empty name.
    m_value = Graph_value();
    m_value.text = now;
    report_value_changed(m_row.name, m_value);
}

} // namespace VPARAM
} // namespace QV
