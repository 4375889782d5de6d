/*
 * Builds a column of parameter records from editor rows, places and frames them, and leads mouse
 * and keyboard input back to the right record. Windows are traced to their record through the ids
 * that create_control_id hands out. Edits travel the other way, through trigger_event to the view,
 * except while the records are being torn down. layout_controls, on_paint and on_right_down share
 * one vertical step (height plus spacing plus 10), so a change to it must be made in all three.
 */
#include "prod/veskgui/vparam/vparam_editor_control.h"

#include "prod/veskgui/vparam/vparam_color_record.h"
#include "prod/veskgui/vparam/vparam_header_records.h"
#include "prod/veskgui/vparam/vparam_value_records.h"
#include "prod/veskgui/vparam/vparam_view.h"

#include <wx/dcclient.h>
#include <wx/menu.h>
#include <wx/settings.h>

#include <algorithm>
#include <cmath>

namespace QV {
namespace VPARAM {

namespace {

// A row of no kind the editor edits keeps its place but shows nothing.
class Empty_parameter_record : public Parameter_record {
public:
    Empty_parameter_record(Parameter_editor_control* control, const Editor_row& row, const Graph_node* reference)
        : Parameter_record(control, row, reference)
    {
    }

    void set_focus(bool) override {}

protected:
    void build_controls() override {}
    void place_controls(int, int, int) override {}
};

} // namespace

std::unique_ptr<Parameter_record> create_parameter_record(Parameter_editor_control* control, const Editor_row& row,
                                                          const Graph_node* reference)
{
    std::unique_ptr<Parameter_record> record;
    // A kind added to Record_kind needs a case here, because the pointer is dereferenced right
    // after the switch.
    switch (row.kind) {
    case Record_kind::Scalar: record.reset(new Scalar_parameter_record(control, row, reference)); break;
    case Record_kind::Integer: record.reset(new Int_parameter_record(control, row, reference)); break;
    case Record_kind::Bool: record.reset(new Bool_parameter_record(control, row, reference)); break;
    case Record_kind::Enumeration: record.reset(new Enum_parameter_record(control, row, reference)); break;
    case Record_kind::Vector: record.reset(new Vector_parameter_record(control, row, reference)); break;
    case Record_kind::Color: record.reset(new Color_parameter_record(control, row, reference)); break;
    case Record_kind::Texture: record.reset(new Texture_parameter_record(control, row, reference)); break;
    case Record_kind::Array_struct: record.reset(new Array_struct_parameter_record(control, row, reference)); break;
    case Record_kind::Group: record.reset(new Group_param_record(control, row, reference)); break;
    case Record_kind::None: record.reset(new Empty_parameter_record(control, row, reference)); break;
    }
    // Building waits until the constructor is done: a virtual call made from the base constructor
    // would not reach the derived record's build_controls.
    record->build();
    return record;
}

Parameter_editor_control::Parameter_editor_control(Parameter_view* view)
    : wxWindow(view, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxCLIP_CHILDREN | wxCLIP_SIBLINGS,
               "parameter_editor_control"),
      m_view(view)
{
    SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
    Bind(wxEVT_PAINT, &Parameter_editor_control::on_paint, this);
    Bind(wxEVT_RIGHT_DOWN, &Parameter_editor_control::on_right_down, this);
    Bind(wxEVT_NAVIGATION_KEY, &Parameter_editor_control::on_navigation, this);
    Bind(wxEVT_SIZE, [this](wxSizeEvent&) { layout_controls(); });
    VSETTINGS::Settings::instance()->register_setting_changed_callback(this);
}

// Unregistering comes first, so no settings notice arrives while the records go. They are cleared
// explicitly, not left to the member destructors, so that m_clearing is set while their fields
// lose the focus.
Parameter_editor_control::~Parameter_editor_control()
{
    VSETTINGS::Settings::instance()->unregister_setting_changed_callback(this);
    clear_parameters();
}

void Parameter_editor_control::setting_changed(const char* key)
{
    for (auto& record : m_records)
        record->setting_changed(key);
}

void Parameter_editor_control::clear_parameters()
{
    // A focused field that goes loses the focus: what it would commit belongs to the records
    // being dropped, not to whatever the view shows next.
    m_clearing = true;
    m_records.clear();
    m_clearing = false;
    // Both maps hold plain pointers to the records just destroyed, so they have to be emptied
    // along with them.
    m_by_id.clear();
    m_by_name.clear();
    // Ids start over, so the same rows built again in the same order get the same ids.
    // m_last_focused_id is kept here, which lets navigate pick up at the matching record after a
    // rebuild.
    m_next_id = Row_builder::FIRST_CONTROL_ID;
}

void Parameter_editor_control::add_rows(const std::vector<Editor_row>& rows, const Graph_node* reference)
{
    for (const Editor_row& row : rows) {
        m_records.push_back(create_parameter_record(this, row, reference));
        // Groups stay out of the name map, so find_parameter gives null for them. Of two rows with
        // the same name the later one is found.
        if (row.kind != Record_kind::Group)
            m_by_name[row.name] = m_records.back().get();
    }
    // Right clicks on the record windows open the record's menu, except in text fields,
    // which keep the toolkit's own menu.
    std::vector<wxWindow*> pending(GetChildren().begin(), GetChildren().end());
    // Mouse events do not propagate to parent windows, so the handler has to be bound on the
    // nested windows as well; the stack walks the whole tree below this control.
    while (!pending.empty()) {
        wxWindow* w = pending.back();
        pending.pop_back();
        if (w->GetName() == "text_control")
            continue;
        for (wxWindow* child : w->GetChildren())
            pending.push_back(child);
        // Ids are handed out from FIRST_CONTROL_ID upwards, so a direct child with a lower id
        // belongs to no record. Its children were pushed before this test and are still visited.
        if (w->GetId() < Row_builder::FIRST_CONTROL_ID && w->GetParent() == this)
            continue;
        w->Bind(wxEVT_RIGHT_DOWN, [this, w](wxMouseEvent& event) {
            wxWindow* at = w;
            // Climbs from the clicked window to the direct child of this control, since that is
            // the level whose ids are looked up. The lookup happens at click time, so no record
            // pointer is kept in the handler.
            while (at && at->GetParent() != this)
                at = at->GetParent();
            auto found = at ? m_by_id.find(at->GetId()) : m_by_id.end();
            if (found == m_by_id.end()) {
                event.Skip();
                return;
            }
            Parameter_record* record = found->second;
            // -1 means that the click was not on a slider; otherwise the index tells the menu
            // which of the record's sliders was meant.
            int slider = -1;
            for (size_t k = 0; k < record->sliders().size(); ++k)
                if (record->sliders()[k] == at)
                    slider = int(k);
            do_popup(record, slider);
        });
    }
}

// A record may ask for several ids; they all lead back to it.
int Parameter_editor_control::create_control_id(Parameter_record* record)
{
    const int id = m_next_id++;
    m_by_id[id] = record;
    return id;
}

void Parameter_editor_control::trigger_event(Parameter_editor_event event, const std::string& name,
                                             const Graph_value& value)
{
    if (m_view && !m_clearing)
        m_view->parameter_editor_event(event, name, value);
}

// The view is captured by pointer instead of this control, so the function may outlive the control
// but must not be called once the view is gone.
std::function<void(bool)> Parameter_editor_control::accelerator_switch()
{
    Parameter_view* view = m_view;
    return [view](bool enabled) {
        if (view)
            view->set_accelerators_enabled(enabled);
    };
}

void Parameter_editor_control::refresh_parameters()
{
    if (m_view)
        m_view->refresh_parameters();
}

// Closing erases the entry, as a missing name already counts as closed. clear_parameters does not
// touch m_open, so the flags last through a rebuild.
void Parameter_editor_control::set_open_flag(const std::string& name, bool open)
{
    if (open)
        m_open[name] = true;
    else
        m_open.erase(name);
}

// Returns the open flag, so true means open. A name not met before is entered as false.
bool Parameter_editor_control::get_collapsed_state(const std::string& name)
{
    return m_open.emplace(name, false).first->second;
}

Parameter_record* Parameter_editor_control::find_parameter(const std::string& name) const
{
    auto found = m_by_name.find(name);
    return found == m_by_name.end() ? nullptr : found->second;
}

// Stacks the records from y = 5. One of height 20 with no spacing puts the next at 5 + 20 + 0 + 10
// = 35. The indent moves the left edge and narrows the record by the same amount, down to a width
// of 20. The size returned covers the whole column and does not resize this window.
wxSize Parameter_editor_control::layout_controls()
{
    const int width = GetClientSize().x;
    int y = 5;
    for (auto& record : m_records) {
        const int indent = GROUP_ITEM_DISPLACEMENT * int(record->row().depth);
        record->set_position(indent + 5, y, std::max(20, width - 10 - indent));
        y += record->get_height() + record->row().state.spacing + 10;
    }
    if (m_records.empty())
        return wxSize(width, 10);
    return wxSize(width, y + 5);
}

void Parameter_editor_control::on_paint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    if (m_records.empty())
        return;
    const int w = GetClientSize().x;
    wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    // Moves each channel by 20 without leaving the byte range: 240 becomes 220, while 10 would
    // fall below zero and becomes 30 instead.
    auto shift = [](unsigned char c) { return static_cast<unsigned char>(c > 19 ? c - 20 : c + 20); };
    const wxColour header(shift(face.Red()), shift(face.Green()), shift(face.Blue()), 255);
    for (auto& record : m_records) {
        const int t = record->get_y();
        // b is where the next record starts. With t = 5 and b = 35 the grey outline runs from 0 to
        // 30, and the next one begins at 30, so neighbouring frames share a line.
        const int b = t + record->row().state.spacing + 10 + record->get_height();
        const int l = GROUP_ITEM_DISPLACEMENT * int(record->row().depth);
        dc.SetPen(*wxWHITE_PEN);
        dc.DrawLine(l + 3, t - 4, l + 3, b - 5);
        dc.DrawLine(w - 4, t - 4, w - 4, b - 5);
        dc.SetPen(*wxGREY_PEN);
        dc.DrawLine(l + 2, t - 5, l + 2, b - 4);
        dc.DrawLine(w - 3, t - 5, w - 3, b - 4);
        dc.DrawLine(l + 3, t - 5, w - 3, t - 5);
        dc.SetPen(*wxWHITE_PEN);
        dc.DrawLine(l + 3, t - 4, w - 3, t - 4);
        dc.SetPen(*wxGREY_PEN);
        dc.DrawLine(l + 3, b - 5, w - 3, b - 5);
        dc.SetPen(*wxWHITE_PEN);
        dc.DrawLine(l + 3, b - 6, w - 3, b - 6);
        if (record->row().header) {
            dc.SetPen(wxPen(header, 1));
            dc.SetBrush(wxBrush(header));
            // Drawn last, the fill covers the white inner lines, from l + 3 to w - 4 and from t -
            // 4 to b - 6, and leaves the grey outline standing.
            dc.DrawRectangle(l + 3, t - 4, w - l - 6, b - t - 1);
        }
    }
}

// Handles clicks on the control's own surface, between and beside the record windows. The bands
// follow each other without gaps, and x is not tested, so the indent belongs to the record too.
void Parameter_editor_control::on_right_down(wxMouseEvent& event)
{
    int y = 5;
    for (auto& record : m_records) {
        const int end = y + record->get_height() + record->row().state.spacing + 10;
        if (event.GetY() >= y && event.GetY() < end) {
            do_popup(record.get(), -1);
            return;
        }
        y = end;
    }
}

// Returns true when the focus was dealt with here, and false when the toolkit should move it.
bool Parameter_editor_control::navigate(bool forward)
{
    wxWindow* focused = wxWindow::FindFocus();
    if (!focused || m_records.empty())
        return false;
    // The size of the list stands for "not found". The climb through the parents is needed because
    // the focus may sit in a window nested inside a focus target.
    size_t at = m_records.size();
    for (size_t r = 0; r < m_records.size() && at == m_records.size(); ++r)
        for (wxWindow* target : m_records[r]->focus_targets())
            for (wxWindow* w = focused; w && w != this; w = w->GetParent())
                if (w == target) {
                    at = r;
                    // The window may hold the focus before its report arrived.
                    m_records[r]->control_focused(m_records[r]->focus_id(target));
                }
    bool leaves = true;
    if (at < m_records.size()) {
        // False means that the record moved the focus among its own windows, so nothing is left to
        // do.
        leaves = m_records[at]->advance_focus(forward);
    } else {
        // The focus is elsewhere: it goes on from the record that last had it, by its id.
        auto found = m_by_id.find(m_last_focused_id);
        if (m_last_focused_id == -1 || found == m_by_id.end())
            return false;
        for (size_t r = 0; r < m_records.size(); ++r)
            if (m_records[r].get() == found->second)
                at = r;
        if (at == m_records.size())
            return false;
    }
    if (!leaves)
        return true;
    // Into the next record that can take the focus, wrapping around; rows without a
    // focusable window are passed over.
    const size_t n = m_records.size();
    // Adding n before subtracting keeps the unsigned index from wrapping below zero: with n = 3
    // and at = 0, going back gives 2. The last step, n, returns to the starting record, so a lone
    // record cycles within itself.
    for (size_t step = 1; step <= n; ++step) {
        const size_t r = forward ? (at + step) % n : (at + n - step) % n;
        if (m_records[r]->focus_targets().empty())
            continue;
        // The direction goes along so that the record can tell from which end it is entered.
        m_records[r]->set_focus(forward);
        return true;
    }
    return false;
}

void Parameter_editor_control::on_navigation(wxNavigationKeyEvent& event)
{
    if (!navigate(event.GetDirection()))
        event.Skip();
}

void Parameter_editor_control::do_popup(Parameter_record* record, int slider_index)
{
    wxMenu menu;
    record->fill_context_menu(menu, slider_index);
    // A record that offers no commands shows no empty menu.
    if (menu.GetMenuItemCount() == 0)
        return;
    const int chosen = GetPopupMenuSelectionFromUser(menu);
    // wxID_NONE is what the call returns when the user dismisses the menu without choosing.
    if (chosen == wxID_NONE)
        return;
    // The command may rebuild every record; the record is not touched afterwards.
    record->command_event(chosen);
}

} // namespace VPARAM
} // namespace QV
