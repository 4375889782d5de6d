/*
 * Runs one row of the parameter editor: it picks the value to show, creates the row's windows,
 * places them, moves keyboard focus among them and turns edits and menu choices into calls on the
 * editor control and its view. The constructor settles the value and enumerators, and build() then
 * makes either one state control, for a wired or inherited parameter, or the controls of the row's
 * kind. Layout, focus and menu code work on what build() left behind, so it has to run first.
 * Sliders are addressed by their position in m_sliders, which ties together limits, value
 * components and menu ids. Edits leave as events on the control, while menu commands act on slider
 * models or on the view.
 */
#include "prod/veskgui/vparam/vparam_parameter_record.h"

#include "prod/veskgui/vparam/vparam_editor_control.h"
#include "prod/veskgui/vparam/vparam_view.h"
#include "preview/shared/vwxhelper/wxstring/vwxhelper_wxstring.h"

#include <algorithm>
#include <cmath>

namespace QV {
namespace VPARAM {

// The font is built on the first call and then shared. That first call has to come after wxWidgets
// has started, which a font at namespace scope could not ensure.
const wxFont& record_font()
{
    static const wxFont font(9, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL);
    return font;
}

wxString record_text(const std::string& s) { return VWXHELPER::to_wx(s); }

// Component k as a float that is fit to show. A missing component, a NaN or an infinity gives 0,
// and a finite number is clamped to plus or minus 1e38, so 1e300 becomes 1e38 before the cast
// could overflow.
float record_number(const Graph_value& value, size_t k)
{
    if (k >= value.numbers.size())
        return 0;
    const double d = value.numbers[k];
    // Beyond a float: shown at the edit limit rather than as an infinity.
    if (!std::isfinite(d))
        return 0;
    return float(std::max(-1e38, std::min(1e38, d)));
}

Graph_value record_single(double v)
{
    Graph_value out;
    out.numbers.push_back(v);
    return out;
}

Parameter_record::Parameter_record(Parameter_editor_control* control, const Editor_row& row, const Graph_node* reference)
    : m_control(control), m_row(row)
{
    // The first source that exists wins: the first node's own value, then the class default from
    // the view, then a zero value of the type. With none of them m_value stays as it was
    // constructed.
    if (m_row.state.value)
        m_value = *m_row.state.value;
    else if (const Graph_value* defaults = m_control->view() ? m_control->view()->get_class_value(m_row.name) : nullptr)
        m_value = *defaults;
    else if (m_row.state.type)
        m_value = COMPILER::make_zero_value(*m_row.state.type);
    if (m_row.kind == Record_kind::Enumeration && m_row.state.type)
        m_enums = enum_entries(reference, *m_row.state.type);
}

Parameter_record::~Parameter_record()
{
    for (wxWindow* w : m_windows)
        w->Destroy();
}

int Parameter_record::new_id() { return m_control->create_control_id(this); }

// The path suffix of component k, to be appended to the row's name: k = 1 gives ".g" for a color
// and ".y" for every other kind. The index wraps at four, so it cannot run off the tables.
std::string Parameter_record::component(size_t k) const
{
    static const char* const xyzw[] = {".x", ".y", ".z", ".w"};
    static const char* const rgba[] = {".r", ".g", ".b", ".a"};
    return (m_row.kind == Record_kind::Color ? rgba : xyzw)[k % 4];
}

wxStaticText* Parameter_record::add_label()
{
    m_label = own(new wxStaticText(m_control, wxID_ANY, record_text(m_row.label)));
    return m_label;
}

Slider_control* Parameter_record::add_slider(const wxString& label, float value, Slider_control::Event_callback* callback)
{
    Slider_control* s = new Slider_control(m_control, new_id(), label, m_control->accelerator_switch());
    // The value goes in before the callback is attached, so this first setting is not reported
    // through it as an edit.
    s->set_value(value);
    s->m_callback = callback;
    s->report = [this](const std::string& message) {
        if (m_control->view())
            m_control->view()->report(message);
    };
    s->set_indeterminate(m_row.state.indeterminate);
    // The order of these calls fixes the slider's index, which the per-component limits and the
    // context menu rely on.
    m_sliders.push_back(s);
    return own(s);
}

// Brings the merged range of the selected nodes into the sliders. Without any range the sliders
// keep their limits, but update_ranges() still runs on each of them.
void Parameter_record::apply_limits()
{
    Range limits;
    bool hard = false;
    if (merged_limits(m_row.state, limits, hard)) {
        // Hard first: the limits then clamp the value into a hard range.
        set_parameter_hard_range(hard);
        set_parameter_limits(limits.first, limits.second);
        // Now the value is clamped and the ranges fitted to the limits just written.
        for (Slider_control* s : m_sliders)
            s->set_limits(s->model().m_min, s->model().m_max);
    }
    for (Slider_control* s : m_sliders)
        s->update_ranges();
}

// Writes only the model fields and leaves the shown value alone; apply_limits() clamps afterwards
// by passing the same numbers through set_limits().
void Parameter_record::limit_sliders(float minimum, float maximum)
{
    for (Slider_control* s : m_sliders) {
        s->model().m_min = minimum;
        s->model().m_max = maximum;
    }
}

// Slider k takes component k of both values. With three sliders and a two-number minimum, the
// third slider keeps the limits it had.
void Parameter_record::limit_sliders(const Graph_value& minimum, const Graph_value& maximum)
{
    for (size_t k = 0; k < m_sliders.size(); ++k)
        if (k < minimum.numbers.size() && k < maximum.numbers.size()) {
            m_sliders[k]->model().m_min = record_number(minimum, k);
            m_sliders[k]->model().m_max = record_number(maximum, k);
        }
}

void Parameter_record::harden_sliders(bool hard)
{
    for (Slider_control* s : m_sliders)
        s->set_hard_range(hard);
}

void Parameter_record::round_sliders(bool integer)
{
    for (Slider_control* s : m_sliders)
        s->set_integer(integer);
}

void Parameter_record::blank_sliders(bool indeterminate)
{
    for (Slider_control* s : m_sliders)
        s->set_indeterminate(indeterminate);
}

// Climbs from a focusable window to its ancestor directly below the editor control, so the text
// field inside a slider yields the slider's id. The target must not be null.
int Parameter_record::focus_id(const wxWindow* target) const
{
    const wxWindow* top = target;
    while (top->GetParent() && top->GetParent() != m_control)
        top = top->GetParent();
    return top->GetId();
}

void Parameter_record::focus_end(bool forward)
{
    const std::vector<wxWindow*> targets = focus_targets();
    if (!targets.empty())
        (forward ? targets.front() : targets.back())->SetFocus();
}

// Moves focus to the neighbouring target and returns false, or returns true when the focus has to
// leave this record. With three targets and the second focused, a forward step focuses the third
// and returns false; the next one returns true.
bool Parameter_record::step_focus(bool forward)
{
    const std::vector<wxWindow*> targets = focus_targets();
    for (size_t i = 0; i < targets.size(); ++i) {
        if (focus_id(targets[i]) != m_focused_id)
            continue;
        if (forward ? i + 1 >= targets.size() : i == 0)
            return true;
        targets[forward ? i + 1 : i - 1]->SetFocus();
        return false;
    }
    // The last focused id belongs to none of the present targets, for instance because nothing
    // here had focus yet, so there is no place to step from.
    return true;
}

// Wraps the slider's number as a one-component value and passes it on under the given member name,
// with one editor event for each slider event.
void Parameter_record::report_slider(Slider_control::Slider_event event, const std::string& name, double value)
{
    const Graph_value member = record_single(value);
    switch (event) {
    case Slider_control::SLIDER_BEGIN_CHANGE:
        m_control->trigger_event(Parameter_editor_events::BEGIN_EDIT, name, member);
        break;
    case Slider_control::SLIDER_CHANGING:
        m_control->trigger_event(Parameter_editor_events::VALUE_CHANGING, name, member);
        break;
    case Slider_control::SLIDER_END_CHANGE:
        m_control->trigger_event(Parameter_editor_events::END_EDIT, name, member);
        break;
    case Slider_control::SLIDER_CHANGED:
        m_control->trigger_event(Parameter_editor_events::VALUE_CHANGED, name, member);
        break;
    }
}

void Parameter_record::report_value_changed(const std::string& name, const Graph_value& value)
{
    m_control->trigger_event(Parameter_editor_events::VALUE_CHANGED, name, value);
}

void Parameter_record::build()
{
    const Param_state& state = m_row.state;
    if ((state.attached || state.ignore_value) && m_row.kind != Record_kind::Group) {
        // Neither a wired nor an inherited parameter is edited here until it is detached or
        // tweaked: the row says where the value comes from.
        Parameter_view* view = m_control->view();
        // Inherited comes first: a wired parameter that takes the class value shows that value.
        const bool inherited = state.ignore_value;
        std::string state_text;
        if (!inherited)
            state_text = view ? view->get_attachment_name(m_row.name) : std::string();
        else if (view)
            state_text = view->get_initialization_expression(m_row.name);
        // The class value is fetched only for an inherited parameter whose record kind asks for
        // it; otherwise the state control gets null.
        const Graph_value* class_value =
            inherited && view && state_shows_class_value() ? view->get_class_value(m_row.name) : nullptr;
        m_state_control = own(new State_control(m_control, new_id(), record_text(m_row.label), record_text(state_text),
                                                state.type, class_value, m_enums, !inherited, inherited,
                                                [this] { m_control->do_popup(this, -1); }));
        return;
    }
    // The controls must exist before the two loops below, which set fonts on the windows and focus
    // handlers on the targets it created.
    build_controls();
    for (wxWindow* w : m_windows)
        w->SetFont(record_font());
    // Each focusable window reports under the id of the record window that holds it.
    for (wxWindow* target : focus_targets()) {
        const int id = focus_id(target);
        // The id is captured by value because it differs for each target. Skip() lets wxWidgets go
        // on with its own focus handling, which native text fields depend on.
        target->Bind(wxEVT_SET_FOCUS, [this, id](wxFocusEvent& event) {
            control_focused(id);
            event.Skip();
        });
        target->Bind(wxEVT_KILL_FOCUS, [this, id](wxFocusEvent& event) {
            control_lost_focus(id);
            event.Skip();
        });
    }
}

int Parameter_record::controls_height() const { return RECORD_LINE_HEIGHT; }

int Parameter_record::get_height() const
{
    // Before the state control has a size, two lines are assumed so that a layout pass does not
    // collapse the row.
    if (m_state_control)
        return m_state_control->GetSize().y > 0 ? m_state_control->GetSize().y : 2 * RECORD_LINE_HEIGHT;
    return controls_height();
}

void Parameter_record::set_position(int x, int y, int width)
{
    m_y = y;
    if (m_state_control) {
        m_state_control->set_position(x, y, width);
        return;
    }
    place_controls(x, y, std::max(10, width));
}

void Parameter_record::control_focused(int id)
{
    m_focused_id = id;
    m_control->set_last_focused_id(id);
}

void Parameter_record::add_focus_targets(std::vector<wxWindow*>& out) const
{
    for (Slider_control* s : m_sliders)
        if (s->IsShown() && s->IsEnabled())
            out.push_back(s->text());
}

// The windows that can take focus now, in stepping order. A state control's button stands in for
// all other controls, and null, hidden or disabled entries are dropped whatever
// add_focus_targets() supplied.
std::vector<wxWindow*> Parameter_record::focus_targets() const
{
    std::vector<wxWindow*> all;
    if (m_state_control)
        all.push_back(m_state_control->button());
    else
        add_focus_targets(all);
    std::vector<wxWindow*> out;
    for (wxWindow* w : all)
        if (w && w->IsShown() && w->IsEnabled())
            out.push_back(w);
    return out;
}

void Parameter_record::fill_context_menu(wxMenu& menu, int slider_index)
{
    const wxString label = record_text(m_row.label);
    // A name such as "p.x" or "p[2]" differs from its base name "p" and so denotes a member. Tweak
    // and inherit apply to whole parameters, so members do not get that entry.
    const bool member = base_name(m_row.name) != m_row.name;
    const bool inherited = m_row.state.ignore_value;
    const bool attached = m_row.state.attached;
    Parameter_view* view = m_control->view();
    auto item = [&menu](int id, const wxString& s) { return menu.Append(id, s, s); };
    if (!member)
        item(inherited ? ID_MENU_TWEAK : ID_MENU_INHERIT,
             wxString::Format(inherited ? "Tweak parameter '%s'" : "Inherit parameter '%s'", label));
    if (!attached) {
        const wxString s = wxString::Format("Attach parameter '%s'", label);
        wxMenu* sub = new wxMenu;
        if (view)
            view->create_attachment_sub_menu(*sub, m_row.name);
        // Once appended, the submenu belongs to the menu. An empty one is never appended, so it is
        // deleted here and a disabled plain entry takes its place.
        if (sub->GetMenuItemCount() > 0) {
            menu.Append(ID_MENU_ATTACH, s, sub, s);
        } else {
            delete sub;
            item(ID_MENU_ATTACH, s)->Enable(false);
        }
    } else {
        item(ID_MENU_DETACH, wxString::Format("Detach parameter '%s'", label));
    }
    // Reset is left out only for a parameter that is inherited and not wired, as it already
    // follows the class default.
    if (!inherited || attached)
        item(ID_MENU_RESET, wxString::Format("Reset parameter '%s' to default value", label));
    item(ID_MENU_UPDATE_DEFAULT, wxString::Format("Update parameter '%s' default value", label))
        ->Enable(view && view->ambrel_selection());
    // Each slider action has a block of five ids, and k is the slider's place in it. With
    // m_first_slider_menu at 1, slider 2 uses offset 3 in every block. A negative slider_index
    // adds no slider entries.
    const int k = slider_index + m_first_slider_menu;
    if (slider_index >= 0 && size_t(slider_index) < m_sliders.size() && k < 5) {
        Slider_control* s = m_sliders[size_t(slider_index)];
        menu.AppendSeparator();
        const wxString value = s->text()->GetValue();
        menu.Append(ID_MENU_SET_MINIMUM + k, wxString::Format("Set %s as the minimum limit for %s", value, s->GetLabel()));
        menu.Append(ID_MENU_SET_MAXIMUM + k, wxString::Format("Set %s as the maximum limit for %s", value, s->GetLabel()));
        menu.Append(ID_MENU_SHRINK + k, "Shrink slider range", "Reduce the slider range for finer tune adjustments");
        menu.Append(ID_MENU_GROW + k, "Grow slider range", "Enlarge the slider range for broader adjustments");
    }
}

void Parameter_record::command_event(int id)
{
    Parameter_view* view = m_control->view();
    // Undoes the id arithmetic of fill_context_menu(), so the minimum, maximum, shrink and grow
    // blocks must follow each other in that order, five ids apiece. An id 13 above
    // ID_MENU_SET_MINIMUM gives action 13 / 5 = 2, shrink, and offset 13 % 5 = 3, which is slider
    // 2 when m_first_slider_menu is 1.
    if (id >= ID_MENU_SET_MINIMUM && id < ID_MENU_GROW + 5) {
        const int k = (id - ID_MENU_SET_MINIMUM) % 5 - m_first_slider_menu;
        if (k < 0 || size_t(k) >= m_sliders.size())
            return;
        Slider_model& model = m_sliders[size_t(k)]->model();
        switch ((id - ID_MENU_SET_MINIMUM) / 5) {
        case 0: model.set_as_minimum(); break;
        case 1: model.set_as_maximum(); break;
        case 2: model.shrink_range(); break;
        default: model.grow_range(); break;
        }
        for (Slider_control* s : m_sliders)
            s->Refresh(false);
        return;
    }
    // Slider commands were handled above because they need only the models; everything from here
    // on goes through the view.
    if (!view)
        return;
    // A local copy stays valid even if a view call below changes or drops this row.
    const std::string name = m_row.name;
    // Ids from FIRST_ATTACH_ID upward are choices of the attach submenu and reach the view as a
    // zero-based index. The single commands below must have smaller ids, or they would be taken
    // for such a choice.
    if (id >= Parameter_view::FIRST_ATTACH_ID) {
        view->on_attachment_chosen(id - Parameter_view::FIRST_ATTACH_ID);
        return;
    }
    switch (id) {
    case ID_MENU_UPDATE_DEFAULT: view->update_parameter_default(name); break;
    case ID_MENU_TWEAK: view->set_parameter_enable_state(name, true); break;
    case ID_MENU_INHERIT: view->set_parameter_enable_state(name, false); break;
    case ID_MENU_DETACH: view->remove_attachment(name); break;
    case ID_MENU_RESET: view->reset_to_default(name); break;
    default: break;
    }
}

} // namespace VPARAM
} // namespace QV
