#include "prod/veskgui/vparam/vparam_editor_control.h"

#include "prod/veskgui/vparam/vparam_view.h"

#include <wx/dcclient.h>
#include <wx/menu.h>
#include <wx/settings.h>

#include <algorithm>
#include <cmath>

namespace QV {
namespace VPARAM {

using COMPILER::Graph_type_kind;

namespace {

const int line_height = 22;
const int field_size = 100;

const wxFont& ui_font()
{
    static const wxFont font(9, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL);
    return font;
}

// The extra height of an expanded colour record ("color_parameter_workaround_fill").
int color_fill()
{
    const CONT::Dictionary& dict = VSETTINGS::Settings::instance()->peek_dict();
    const auto found = dict.find("veskinternal::gui::color_parameter_workaround_fill");
    const int fill = found == dict.end() ? 0 : CONT::DICTIONARY_CONVERSION::string_to_dictionary_value<int>(found->second.get_text());
    return fill >= 0 && fill < 500 ? fill : 0;
}

wxString text(const std::string& s)
{
    return wxString::FromUTF8(s);
}

float number_at(const Graph_value& v, size_t k)
{
    if (k >= v.numbers.size())
        return 0;
    const double d = v.numbers[k];
    // Beyond a float: shown at the edit limit rather than as an infinity.
    if (!std::isfinite(d))
        return 0;
    return float(std::max(-1e38, std::min(1e38, d)));
}

Graph_value one_number(double v)
{
    Graph_value out;
    out.numbers.push_back(v);
    return out;
}

} // namespace

Parameter_record::Parameter_record(Parameter_editor_control* control, const Editor_row& row, const Graph_node* reference)
    : m_control(control), m_row(row)
{
    if (m_row.state.value)
        m_value = *m_row.state.value;
    else if (const Graph_value* defaults = m_control->view() ? m_control->view()->get_class_value(m_row.name) : nullptr)
        m_value = *defaults;
    else if (m_row.state.type)
        m_value = COMPILER::make_zero_value(*m_row.state.type);
    if (m_row.kind == Record_kind::Enumeration && m_row.state.type)
        m_enums = enum_entries(reference, *m_row.state.type);
    build();
}

Parameter_record::~Parameter_record()
{
    for (wxWindow* w : m_windows)
        w->Destroy();
}

int Parameter_record::new_id()
{
    return m_control->create_control_id(this);
}

std::string Parameter_record::component(size_t k) const
{
    static const char* const xyzw[] = {".x", ".y", ".z", ".w"};
    static const char* const rgba[] = {".r", ".g", ".b", ".a"};
    return (m_row.kind == Record_kind::Color ? rgba : xyzw)[k % 4];
}

Slider_control* Parameter_record::add_slider(const wxString& label, float value)
{
    Slider_control* s = new Slider_control(m_control, new_id(), label, m_control->accelerator_switch());
    s->set_value(value);
    s->m_callback = this;
    s->report = [this](const std::string& message) {
        if (m_control->view())
            m_control->view()->report(message);
    };
    s->set_indeterminate(m_row.state.indeterminate);
    m_sliders.push_back(s);
    m_windows.push_back(s);
    return s;
}

void Parameter_record::build()
{
    const Param_state& state = m_row.state;
    const Graph_type* type = state.type.get();
    const std::string& label = m_row.label;
    if ((state.attached || state.ignore_value) && m_row.kind != Record_kind::Group) {
        // Neither a wired nor an inherited parameter is edited here until it is detached or
        // tweaked: the row says where the value comes from.
        Parameter_view* view = m_control->view();
        std::string state_text;
        if (state.attached)
            state_text = view ? view->get_attachment_name(m_row.name) : std::string();
        else if (view)
            state_text = view->get_initialization_expression(m_row.name);
        const Graph_value* inherited = view ? view->get_class_value(m_row.name) : nullptr;
        m_state_control = new State_control(m_control, new_id(), text(m_row.label), text(state_text), state.type,
                                            state.attached ? nullptr : inherited, m_enums, state.attached,
                                            !state.attached, [this] { m_control->do_popup(this, -1); });
        m_windows.push_back(m_state_control);
        return;
    }
    switch (m_row.kind) {
    case Record_kind::Scalar:
    case Record_kind::Integer: {
        Slider_control* s = add_slider(text(label), number_at(m_value, 0));
        if (m_row.kind == Record_kind::Integer)
            s->set_integer(true);
        Range limits;
        bool hard = false;
        if (merged_limits(state, limits, hard)) {
            s->set_hard_range(hard);
            s->set_limits(limits.first, limits.second);
        }
        s->update_ranges();
        break;
    }
    case Record_kind::Bool: {
        wxCheckBox* box = new wxCheckBox(m_control, new_id(), text(label), wxDefaultPosition, wxDefaultSize,
                                         state.indeterminate ? wxCHK_3STATE : wxCHK_2STATE);
        if (state.indeterminate)
            box->Set3StateValue(wxCHK_UNDETERMINED);
        else
            box->SetValue(number_at(m_value, 0) != 0);
        box->Bind(wxEVT_CHECKBOX, [this, box](wxCommandEvent&) {
            const bool on = box->Get3StateValue() == wxCHK_CHECKED;
            m_value = one_number(on ? 1 : 0);
            m_control->trigger_event(Parameter_editor_events::VALUE_CHANGED, m_row.name, m_value);
        });
        m_checks.push_back(box);
        m_windows.push_back(box);
        break;
    }
    case Record_kind::Enumeration: {
        m_label = new wxStaticText(m_control, wxID_ANY, text(label));
        m_windows.push_back(m_label);
        m_choice = new wxChoice(m_control, new_id());
        for (const Enum_record& e : m_enums)
            m_choice->Append(text(e.name));
        m_choice->SetSelection(wxNOT_FOUND);
        if (!state.indeterminate)
            for (size_t i = 0; i < m_enums.size(); ++i)
                if (double(m_enums[i].value) == (m_value.numbers.empty() ? 0 : m_value.numbers[0]))
                    m_choice->SetSelection(int(i));
        m_choice->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
            const int at = m_choice->GetSelection();
            if (at < 0 || size_t(at) >= m_enums.size())
                return;
            m_value = one_number(m_enums[size_t(at)].value);
            m_control->trigger_event(Parameter_editor_events::VALUE_CHANGED, m_row.name, m_value);
        });
        m_windows.push_back(m_choice);
        break;
    }
    case Record_kind::Vector: {
        m_label = new wxStaticText(m_control, wxID_ANY, text(label));
        m_windows.push_back(m_label);
        const int n = type ? type->columns : 0;
        if (type && type->element_kind == Graph_type_kind::Bool) {
            for (int k = 0; k < n; ++k) {
                wxCheckBox* box = new wxCheckBox(m_control, new_id(), text(component(size_t(k)).substr(1)),
                                                 wxDefaultPosition, wxDefaultSize,
                                                 state.indeterminate ? wxCHK_3STATE : wxCHK_2STATE);
                if (state.indeterminate)
                    box->Set3StateValue(wxCHK_UNDETERMINED);
                else
                    box->SetValue(number_at(m_value, size_t(k)) != 0);
                box->Bind(wxEVT_CHECKBOX, [this, box, k](wxCommandEvent&) {
                    const double on = box->Get3StateValue() == wxCHK_CHECKED ? 1 : 0;
                    if (size_t(k) < m_value.numbers.size())
                        m_value.numbers[size_t(k)] = on;
                    m_control->trigger_event(Parameter_editor_events::VALUE_CHANGED, m_row.name + component(size_t(k)),
                                             one_number(on));
                });
                m_checks.push_back(box);
                m_windows.push_back(box);
            }
            break;
        }
        for (int k = 0; k < n; ++k) {
            Slider_control* s = add_slider(text(component(size_t(k)).substr(1)), number_at(m_value, size_t(k)));
            if (type->element_kind == Graph_type_kind::Int)
                s->set_integer(true);
        }
        for (size_t k = 0; k < m_sliders.size(); ++k)
            m_sliders[k]->set_group_next(m_sliders[(k + 1) % m_sliders.size()]);
        Range limits;
        bool hard = false;
        const bool have_limits = merged_limits(state, limits, hard);
        for (Slider_control* s : m_sliders) {
            if (have_limits) {
                s->set_hard_range(hard);
                s->set_limits(limits.first, limits.second);
            }
            s->update_ranges();
        }
        break;
    }
    case Record_kind::Color: {
        m_label = new wxStaticText(m_control, wxID_ANY, text(label));
        m_windows.push_back(m_label);
        m_swatch = new Color_swatch(m_control, new_id(), 30, 18);
        m_swatch->m_callback = this;
        m_windows.push_back(m_swatch);
        m_field = new Color_space_swatch(m_control, new_id(), field_size, field_size);
        m_field->m_callback = this;
        m_field->set_mode(Color_space_model::HUE_SATURATION);
        m_windows.push_back(m_field);
        m_bar = new Color_space_swatch(m_control, new_id(), 20, field_size);
        m_bar->m_callback = this;
        m_bar->set_mode(Color_space_model::LIGHTNESS);
        m_windows.push_back(m_bar);
        for (size_t k = 0; k < 4; ++k)
            add_slider(text(component(k).substr(1)), number_at(m_value, k));
        for (size_t k = 0; k < 3; ++k)
            m_sliders[k]->set_group_next(m_sliders[(k + 1) % 3]);
        for (Slider_control* s : m_sliders)
            s->update_ranges();
        update_color_windows(nullptr);
        set_expanded(m_control->get_collapsed_state(m_row.name + "#expanded"));
        break;
    }
    case Record_kind::Texture: {
        m_label = new wxStaticText(m_control, wxID_ANY, text(label));
        m_windows.push_back(m_label);
        m_text = new Parameter_text_control(m_control, m_control->accelerator_switch(), new_id(),
                                            state.indeterminate ? wxString() : text(m_value.text), wxDefaultPosition,
                                            wxDefaultSize, wxTE_PROCESS_ENTER);
        m_text_original = m_text->GetValue().ToStdString();
        m_text->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { commit_text(); });
        m_text->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& event) {
            event.Skip();
            commit_text();
        });
        m_windows.push_back(m_text);
        m_pick = new wxButton(m_control, new_id(), "...", wxDefaultPosition, wxSize(24, line_height), wxBU_EXACTFIT);
        m_pick->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
            std::string chosen;
            if (!m_control->view() || !m_control->view()->pick_texture(m_text->GetValue().ToStdString(), chosen))
                return;
            m_text->ChangeValue(text(chosen));
            commit_text();
            if (m_row.state.type)
                m_control->view()->check_texture_type(chosen, *m_row.state.type);
        });
        m_windows.push_back(m_pick);
        break;
    }
    case Record_kind::Array_struct:
    case Record_kind::Group: {
        // The header's title bar: "- " or "+ " and the label, tinted like the band behind it.
        m_toggle = new wxButton(m_control, new_id(), text((state.open ? "- " : "+ ") + label), wxDefaultPosition,
                                wxDefaultSize, wxBU_LEFT | wxBORDER_NONE);
        const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
        auto shift = [](unsigned char c) { return static_cast<unsigned char>(c > 19 ? c - 20 : c + 20); };
        m_toggle->SetBackgroundColour(wxColour(shift(face.Red()), shift(face.Green()), shift(face.Blue())));
        m_toggle->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
            m_control->set_open_flag(m_row.name, !m_row.state.open);
            // The rebuild deletes this button: it runs once the click handler returned.
            m_control->refresh_parameters();
        });
        m_windows.push_back(m_toggle);
        if (type && type->kind == Graph_type_kind::Array && type->array_size < 0) {
            m_size = new wxButton(m_control, new_id(), "Size", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
            m_size->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
                if (m_control->view())
                    m_control->view()->show_array_size_dialog(m_row.name);
            });
            m_windows.push_back(m_size);
        }
        break;
    }
    case Record_kind::None:
        break;
    }
    for (wxWindow* w : m_windows)
        w->SetFont(ui_font());
    // Each focusable window reports under the id of the record window that holds it.
    for (wxWindow* target : focus_targets()) {
        wxWindow* top = target;
        while (top->GetParent() && top->GetParent() != m_control)
            top = top->GetParent();
        const int id = top->GetId();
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

void Parameter_record::set_expanded(bool expanded)
{
    m_expanded = expanded;
    if (m_row.kind != Record_kind::Color)
        return;
    m_field->Show(expanded);
    m_bar->Show(expanded);
    for (Slider_control* s : m_sliders)
        s->Show(expanded);
}

int Parameter_record::get_height() const
{
    if (m_state_control)
        return m_state_control->GetSize().y > 0 ? m_state_control->GetSize().y : 2 * line_height;
    switch (m_row.kind) {
    case Record_kind::Vector:
        return line_height * (1 + int(m_sliders.size()) + (m_checks.empty() ? 0 : 1));
    case Record_kind::Color:
        return m_expanded ? line_height + field_size + 6 + 4 * line_height + color_fill() : line_height;
    case Record_kind::Enumeration:
    case Record_kind::Texture:
        return line_height + 4;
    default:
        return line_height;
    }
}

void Parameter_record::set_position(int x, int y, int width)
{
    m_y = y;
    if (m_state_control) {
        m_state_control->set_position(x, y, width);
        return;
    }
    const int w = std::max(10, width);
    switch (m_row.kind) {
    case Record_kind::Scalar:
    case Record_kind::Integer:
        m_sliders[0]->SetSize(x, y, w, line_height);
        m_sliders[0]->reset_text_split();
        break;
    case Record_kind::Bool:
        m_checks[0]->SetSize(x, y, w, line_height);
        break;
    case Record_kind::Enumeration:
        m_label->SetSize(x, y + 4, w * 2 / 5, line_height);
        m_choice->SetSize(x + w * 2 / 5, y, w - w * 2 / 5, line_height + 4);
        break;
    case Record_kind::Texture:
        m_label->SetSize(x, y + 4, w * 3 / 10, line_height);
        m_text->SetSize(x + w * 3 / 10, y, w - w * 3 / 10 - 26, line_height + 4);
        m_pick->SetSize(x + w - 24, y, 24, line_height + 4);
        break;
    case Record_kind::Vector: {
        m_label->SetSize(x, y + 3, w, line_height);
        int at = y + line_height;
        for (Slider_control* s : m_sliders) {
            s->SetSize(x + 10, at, w - 10, line_height);
            s->reset_text_split();
            at += line_height;
        }
        int cx = x + 10;
        for (wxCheckBox* box : m_checks) {
            box->SetSize(cx, at, 50, line_height);
            cx += 52;
        }
        break;
    }
    case Record_kind::Color: {
        m_label->SetSize(x + 36, y + 3, w - 36, line_height);
        m_swatch->SetSize(x, y + 2, 30, 18);
        if (m_expanded) {
            m_field->SetSize(x + 10, y + line_height + 3, field_size, field_size);
            m_bar->SetSize(x + 16 + field_size, y + line_height + 3, 20, field_size);
            int at = y + line_height + field_size + 6;
            for (Slider_control* s : m_sliders) {
                s->SetSize(x + 10, at, w - 10, line_height);
                s->reset_text_split();
                at += line_height;
            }
        }
        break;
    }
    case Record_kind::Array_struct:
    case Record_kind::Group:
        m_toggle->SetSize(x, y, w - (m_size ? 50 : 0), line_height);
        if (m_size)
            m_size->SetSize(x + w - 46, y, 46, line_height);
        break;
    case Record_kind::None:
        break;
    }
}

Color Parameter_record::current_color() const
{
    return Color(number_at(m_value, 0), number_at(m_value, 1), number_at(m_value, 2), number_at(m_value, 3));
}

void Parameter_record::update_color_windows(const Slider_control* except)
{
    const Color c = current_color();
    m_swatch->set_color(c);
    if (except != nullptr || m_field->get_color().r != c.r || m_field->get_color().g != c.g ||
        m_field->get_color().b != c.b) {
        m_field->set_color(c);
        m_bar->model().hue = m_field->model().hue;
        m_bar->set_color(c);
    }
    for (size_t k = 0; k < m_sliders.size(); ++k)
        if (m_sliders[k] != except && !m_sliders[k]->is_indeterminate())
            m_sliders[k]->set_value(number_at(m_value, k));
}

void Parameter_record::slider_control_event(Slider_control* slider, Slider_control::Slider_event event)
{
    const auto at = std::find(m_sliders.begin(), m_sliders.end(), slider);
    if (at == m_sliders.end())
        return;
    const size_t k = size_t(at - m_sliders.begin());
    const bool single = m_row.kind == Record_kind::Scalar || m_row.kind == Record_kind::Integer;
    const double v = double(slider->get_value());
    if (k < m_value.numbers.size())
        m_value.numbers[k] = v;
    const std::string name = single ? m_row.name : m_row.name + component(k);
    const Graph_value member = one_number(v);
    if (m_row.kind == Record_kind::Color)
        update_color_windows(slider);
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

void Parameter_record::color_swatch_event(Color_swatch*, Color_swatch::Event)
{
    set_expanded(!m_expanded);
    m_control->set_open_flag(m_row.name + "#expanded", m_expanded);
    const wxSize size = m_control->layout_controls();
    m_control->SetSize(size);
    m_control->trigger_event(Parameter_editor_events::SIZE_CHANGED, m_row.name, Graph_value());
}

void Parameter_record::color_space_swatch_event(Color_space_swatch* swatch, Color_space_swatch::Event event)
{
    const Color picked = swatch->get_color();
    // The other picker keeps the remembered hue, so a grey does not lose it.
    Color_space_swatch* other = swatch == m_field ? m_bar : m_field;
    other->model().hue = swatch->model().hue;
    other->set_color(picked);
    m_value.numbers.resize(4, 0);
    m_value.numbers[0] = picked.r;
    m_value.numbers[1] = picked.g;
    m_value.numbers[2] = picked.b;
    m_swatch->set_color(current_color());
    for (size_t k = 0; k < 3; ++k) {
        m_sliders[k]->set_indeterminate(false);
        m_sliders[k]->set_value(number_at(m_value, k));
    }
    Graph_value rgb;
    rgb.numbers = {picked.r, picked.g, picked.b};
    const std::string name = m_row.name + ".rgb";
    switch (event) {
    case Color_space_swatch::PRESS:
        m_control->trigger_event(Parameter_editor_events::BEGIN_EDIT, name, rgb);
        m_control->trigger_event(Parameter_editor_events::VALUE_CHANGING, name, rgb);
        break;
    case Color_space_swatch::DRAG:
        m_control->trigger_event(Parameter_editor_events::VALUE_CHANGING, name, rgb);
        break;
    case Color_space_swatch::RELEASE:
        m_control->trigger_event(Parameter_editor_events::END_EDIT, name, rgb);
        break;
    }
}

void Parameter_record::commit_text()
{
    const std::string now = m_text->GetValue().ToStdString();
    // Unchanged text commits nothing: tabbing through an empty field of an indeterminate
    // selection must not erase every node's texture.
    if (now == m_text_original)
        return;
    m_text_original = now;
    m_value = Graph_value();
    m_value.text = now;
    m_control->trigger_event(Parameter_editor_events::VALUE_CHANGED, m_row.name, m_value);
}

void Parameter_record::control_focused(int id)
{
    m_focused_id = id;
    m_control->set_last_focused_id(id);
}

void Parameter_record::setting_changed(const char* key)
{
    const std::string changed = key ? key : "";
    if (changed != "preview_gamma_enabled" && changed != "preview_gamma")
        return;
    if (m_swatch)
        m_swatch->Refresh(false);
    if (m_field)
        m_field->invalidate();
    if (m_bar)
        m_bar->invalidate();
}

std::vector<wxWindow*> Parameter_record::focus_targets() const
{
    std::vector<wxWindow*> out;
    auto add = [&out](wxWindow* w) {
        if (w && w->IsShown() && w->IsEnabled())
            out.push_back(w);
    };
    add(m_toggle);
    add(m_swatch);
    for (Slider_control* s : m_sliders)
        if (s->IsShown() && s->IsEnabled())
            add(s->text());
    for (wxCheckBox* box : m_checks)
        add(box);
    add(m_choice);
    add(m_text);
    add(m_pick);
    add(m_size);
    if (m_state_control)
        add(m_state_control->button());
    return out;
}

void Parameter_record::fill_context_menu(wxMenu& menu, int slider_index)
{
    if (m_row.kind == Record_kind::Group)
        return;
    const wxString label = text(m_row.label);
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
        if (sub->GetMenuItemCount() > 0) {
            menu.Append(ID_MENU_ATTACH, s, sub, s);
        } else {
            delete sub;
            item(ID_MENU_ATTACH, s)->Enable(false);
        }
    } else {
        item(ID_MENU_DETACH, wxString::Format("Detach parameter '%s'", label));
    }
    if (!inherited || attached)
        item(ID_MENU_RESET, wxString::Format("Reset parameter '%s' to default value", label));
    item(ID_MENU_UPDATE_DEFAULT, wxString::Format("Update parameter '%s' default value", label))
        ->Enable(view && view->ambrel_selection());
    if (slider_index >= 0 && size_t(slider_index) < m_sliders.size() && slider_index < 5) {
        Slider_control* s = m_sliders[size_t(slider_index)];
        menu.AppendSeparator();
        const wxString value = s->text()->GetValue();
        menu.Append(ID_MENU_SET_MINIMUM + slider_index,
                    wxString::Format("Set %s as the minimum limit for %s", value, s->GetLabel()));
        menu.Append(ID_MENU_SET_MAXIMUM + slider_index,
                    wxString::Format("Set %s as the maximum limit for %s", value, s->GetLabel()));
        menu.Append(ID_MENU_SHRINK + slider_index, "Shrink slider range",
                    "Reduce the slider range for finer tune adjustments");
        menu.Append(ID_MENU_GROW + slider_index, "Grow slider range", "Enlarge the slider range for broader adjustments");
    }
}

void Parameter_record::command_event(int id)
{
    Parameter_view* view = m_control->view();
    if (id >= ID_MENU_SET_MINIMUM && id < ID_MENU_GROW + 5) {
        const int k = (id - ID_MENU_SET_MINIMUM) % 5;
        if (size_t(k) >= m_sliders.size())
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
    if (!view)
        return;
    const std::string name = m_row.name;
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
    m_by_id.clear();
    m_by_name.clear();
    m_next_id = Row_builder::FIRST_CONTROL_ID;
}

void Parameter_editor_control::add_rows(const std::vector<Editor_row>& rows, const Graph_node* reference)
{
    for (const Editor_row& row : rows) {
        m_records.emplace_back(new Parameter_record(this, row, reference));
        if (row.kind != Record_kind::Group)
            m_by_name[row.name] = m_records.back().get();
    }
    // Right clicks on the record windows open the record's menu, except in text fields,
    // which keep the toolkit's own menu.
    std::vector<wxWindow*> pending(GetChildren().begin(), GetChildren().end());
    while (!pending.empty()) {
        wxWindow* w = pending.back();
        pending.pop_back();
        if (w->GetName() == "text_control")
            continue;
        for (wxWindow* child : w->GetChildren())
            pending.push_back(child);
        if (w->GetId() < Row_builder::FIRST_CONTROL_ID && w->GetParent() == this)
            continue;
        w->Bind(wxEVT_RIGHT_DOWN, [this, w](wxMouseEvent& event) {
            wxWindow* at = w;
            while (at && at->GetParent() != this)
                at = at->GetParent();
            auto found = at ? m_by_id.find(at->GetId()) : m_by_id.end();
            if (found == m_by_id.end()) {
                event.Skip();
                return;
            }
            Parameter_record* record = found->second;
            int slider = -1;
            for (size_t k = 0; k < record->sliders().size(); ++k)
                if (record->sliders()[k] == at)
                    slider = int(k);
            do_popup(record, slider);
        });
    }
}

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

void Parameter_editor_control::set_open_flag(const std::string& name, bool open)
{
    if (open)
        m_open[name] = true;
    else
        m_open.erase(name);
}

bool Parameter_editor_control::get_collapsed_state(const std::string& name)
{
    return m_open.emplace(name, false).first->second;
}

Parameter_record* Parameter_editor_control::find_parameter(const std::string& name) const
{
    auto found = m_by_name.find(name);
    return found == m_by_name.end() ? nullptr : found->second;
}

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
    auto shift = [](unsigned char c) { return static_cast<unsigned char>(c > 19 ? c - 20 : c + 20); };
    const wxColour header(shift(face.Red()), shift(face.Green()), shift(face.Blue()), 255);
    for (auto& record : m_records) {
        const int t = record->get_y();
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
            dc.DrawRectangle(l + 3, t - 4, w - l - 6, b - t - 1);
        }
    }
}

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

bool Parameter_editor_control::navigate(bool forward)
{
    wxWindow* focused = wxWindow::FindFocus();
    if (!focused || m_records.empty())
        return false;
    size_t at = m_records.size();
    size_t index = 0;
    for (size_t r = 0; r < m_records.size() && at == m_records.size(); ++r) {
        const std::vector<wxWindow*> targets = m_records[r]->focus_targets();
        for (size_t i = 0; i < targets.size(); ++i)
            for (wxWindow* w = focused; w && w != this; w = w->GetParent())
                if (w == targets[i]) {
                    at = r;
                    index = i;
                }
    }
    if (at == m_records.size()) {
        // The focus is elsewhere: the record that last had it, by its window id.
        auto found = m_by_id.find(m_last_focused_id);
        if (m_last_focused_id == -1 || found == m_by_id.end())
            return false;
        for (size_t r = 0; r < m_records.size(); ++r)
            if (m_records[r].get() == found->second)
                at = r;
        if (at == m_records.size())
            return false;
        index = m_records[at]->focus_targets().size();
        if (!forward)
            index = 0;
    }
    const std::vector<wxWindow*> own = m_records[at]->focus_targets();
    if (forward && index + 1 < own.size()) {
        own[index + 1]->SetFocus();
        return true;
    }
    if (!forward && index > 0) {
        own[index - 1]->SetFocus();
        return true;
    }
    // Out of this record: the next one with a focusable window, wrapping around.
    const size_t n = m_records.size();
    for (size_t step = 1; step <= n; ++step) {
        const size_t r = forward ? (at + step) % n : (at + n - step) % n;
        const std::vector<wxWindow*> targets = m_records[r]->focus_targets();
        if (targets.empty())
            continue;
        (forward ? targets.front() : targets.back())->SetFocus();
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
    if (menu.GetMenuItemCount() == 0)
        return;
    const int chosen = GetPopupMenuSelectionFromUser(menu);
    if (chosen == wxID_NONE)
        return;
    // The command may rebuild every record; the record is not touched afterwards.
    record->command_event(chosen);
}

} // namespace VPARAM
} // namespace QV
