/*
 * Keeps one colour value in step across a swatch, a two-dimensional field, a bar and four sliders,
 * and reports edits to the editor control. An edit arrives from a slider or from one of the two
 * pickers; its handler writes m_value, refreshes the other controls and then triggers the matching
 * editor event. The hue is carried separately in m_hue and in both picker models, and is set there
 * before a colour is pushed, so that greys keep it. The chooser decides which modes the pickers
 * show and whether the first three sliders stand for RGB or HSV.
 */
#include "prod/veskgui/vparam/vparam_color_record.h"

#include "prod/veskgui/vparam/vparam_color_conversions.h"
#include "prod/veskgui/vparam/vparam_editor_control.h"
#include "preview/shared/vsettings/vsettings.h"

#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/stattext.h>

#include <algorithm>
#include <cstring>

namespace QV {
namespace VPARAM {

namespace {

// Side of the square field and height of the bar, in pixels; controls_height and place_controls
// both build on it.
const int field_size = 100;

// The extra height of an expanded colour record ("color_parameter_workaround_fill").
int color_fill()
{
    const CONT::Dictionary& dict = VSETTINGS::Settings::instance()->peek_dict();
    const auto found = dict.find("veskinternal::gui::color_parameter_workaround_fill");
    const int fill =
        found == dict.end() ? 0 : CONT::DICTIONARY_CONVERSION::string_to_dictionary_value<int>(found->second.get_text());
    // A value outside 0 to 499 counts as 0 and is not clamped, so 600 adds no height.
    return fill >= 0 && fill < 500 ? fill : 0;
}

// The display modes in the chooser's order: the field's and the bar's modes, and the end of
// the checkbox label (null: no checkbox, the sliders edit hue, saturation and lightness).
struct Display_mode {
    const char* text;
    Color_space_model::Mode field;
    Color_space_model::Mode bar;
    const char* dynamic;
};
// In each row the bar shows the one component that the field leaves out. The texts must equal
// those of s_color_mode_choices, because find_mode looks a row up by the chooser's text; a text
// without a row would leave the modes unchanged.
const Display_mode display_modes[] = {
    {"Hue/Saturation", Color_space_model::HUE_SATURATION, Color_space_model::LIGHTNESS, "Dynamic Hue/Saturation"},
    {"Saturation/Lightness", Color_space_model::SATURATION_LIGHTNESS, Color_space_model::HUE, "Dynamic Hue"},
    {"Hue/Lightness", Color_space_model::HUE_LIGHTNESS, Color_space_model::SATURATION, "Dynamic Hue/Saturation"},
    {"Red/Green", Color_space_model::RED_GREEN, Color_space_model::BLUE, nullptr},
    {"Red/Blue", Color_space_model::RED_BLUE, Color_space_model::GREEN, nullptr},
    {"Green/Blue", Color_space_model::GREEN_BLUE, Color_space_model::RED, nullptr},
};
// Used as an index into display_modes and as the chooser's selection, so both lists need the same
// entry at this position.
const int initial_mode = 1;

// Returns null when no row has this text, for instance when nothing is selected; callers test for
// it.
const Display_mode* find_mode(const wxString& text)
{
    for (const Display_mode& mode : display_modes)
        if (text == mode.text)
            return &mode;
    return nullptr;
}

} // namespace

const char* const Color_parameter_record::s_color_mode_choices[6] = {
    "Hue/Saturation", "Saturation/Lightness", "Hue/Lightness", "Red/Green", "Red/Blue", "Green/Blue"};

// The order matters: the pickers, sliders and chooser must exist before update_color_windows fills
// them, and set_expanded comes last because it shows or hides them all.
void Color_parameter_record::build_controls()
{
    add_label();
    m_swatch = own(new Color_swatch(m_control, new_id(), 30, 18));
    m_swatch->m_callback = this;
    m_field = own(new Color_space_swatch(m_control, new_id(), field_size, field_size));
    m_field->m_callback = this;
    m_field->set_mode(display_modes[initial_mode].field);
    m_bar = own(new Color_space_swatch(m_control, new_id(), 20, field_size));
    m_bar->m_callback = this;
    m_bar->set_mode(display_modes[initial_mode].bar);
    const char* const names[4] = {"Red", "Green", "Blue", "Alpha"};
    for (size_t k = 0; k < 4; ++k)
        add_slider(names[k], record_number(m_value, k), this);
    // Links red to green, green to blue and blue back to red, since (2 + 1) % 3 is 0. Alpha stays
    // outside the ring.
    for (size_t k = 0; k < 3; ++k)
        m_sliders[k]->set_group_next(m_sliders[(k + 1) % 3]);
    for (Slider_control* s : m_sliders)
        s->update_ranges();
    m_mode_label = own(new wxStaticText(m_control, wxID_ANY, "Primary color display:"));
    wxArrayString choices;
    for (const char* text : s_color_mode_choices)
        choices.Add(text);
    m_mode_choice = own(new wxComboBox(m_control, new_id(), wxEmptyString, wxDefaultPosition, wxDefaultSize, choices,
                                       wxCB_DROPDOWN | wxCB_READONLY));
    // Selecting from code sends no combobox event, so apply_display_mode does not run here; the
    // modes and the checkbox label are therefore set directly from the same row.
    m_mode_choice->SetSelection(initial_mode);
    m_mode_choice->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent&) { apply_display_mode(); });
    m_dynamic = own(new wxCheckBox(m_control, new_id(), display_modes[initial_mode].dynamic));
    m_dynamic->SetValue(false);
    m_dynamic->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { apply_dynamic(); });
    apply_dynamic();
    update_color_windows(nullptr);
    // The flag is taken as "open" in spite of the method's name: color_swatch_event stores
    // m_expanded under this same key.
    set_expanded(m_control->get_collapsed_state(m_row.name + "#expanded"));
}

bool Color_parameter_record::are_sliders_hsl() const
{
    // The sliders are created before the chooser, so a call during the build finds none and
    // answers for RGB sliders.
    if (!m_mode_choice)
        return false;
    const Display_mode* mode = find_mode(m_mode_choice->GetStringSelection());
    return mode && !mode->dynamic;
}

void Color_parameter_record::apply_display_mode()
{
    if (const Display_mode* mode = find_mode(m_mode_choice->GetStringSelection())) {
        m_field->set_mode(mode->field);
        m_bar->set_mode(mode->bar);
        if (mode->dynamic) {
            m_dynamic->SetLabel(mode->dynamic);
            // A red/green/blue pair switches both pickers to free gradients; going back to a hue
            // pair has to restore what the checkbox says.
            apply_dynamic();
        } else {
            // Colour pairs need free gradients. color_from_position restores held components in
            // the HSV modes only, so a fixed Red/Green field would set blue to something between
            // 0.5 and 1 with every pick.
            m_field->set_fix_dof(false);
            m_bar->set_fix_dof(false);
        }
        m_dynamic->Show(m_expanded && mode->dynamic);
    }
    const bool hsl = are_sliders_hsl();
    const char* const labels[2][3] = {{"Red", "Green", "Blue"}, {"Hue", "Saturation", "Lightness"}};
    for (size_t k = 0; k < 3 && k < m_sliders.size(); ++k) {
        m_sliders[k]->SetLabel(labels[hsl ? 1 : 0][k]);
        m_sliders[k]->Refresh(false);
    }
    // The labels may now name another colour model, so the sliders need their values converted to
    // it. The colour itself has not changed.
    update_color_windows(nullptr);
}

void Color_parameter_record::apply_dynamic()
{
    // Dynamic gradients follow the colour's other components; fixed ones show them at full.
    m_field->set_fix_dof(!m_dynamic->GetValue());
    m_bar->set_fix_dof(!m_dynamic->GetValue());
}

// Shows or hides everything below the first line; the label and the swatch stay visible. It does
// not move anything, so a caller that changes the state afterwards has to lay the records out
// again, as color_swatch_event does. Before the controls exist only the flag is set.
void Color_parameter_record::set_expanded(bool expanded)
{
    m_expanded = expanded;
    if (!m_field)
        return;
    m_field->Show(expanded);
    m_bar->Show(expanded);
    for (Slider_control* s : m_sliders)
        s->Show(expanded);
    m_mode_label->Show(expanded);
    m_mode_choice->Show(expanded);
    const Display_mode* mode = find_mode(m_mode_choice->GetStringSelection());
    m_dynamic->Show(expanded && mode && mode->dynamic);
}

// Must agree with the steps in place_controls. The 6 is the gap of 3 above and 3 below the field,
// and the 8 in the chooser's height is the two gaps of 4 around the label and the combobox. The
// checkbox's height counts even while it is hidden, so changing the display mode does not change
// the record's height.
int Color_parameter_record::controls_height() const
{
    if (!m_expanded)
        return RECORD_LINE_HEIGHT;
    const int chooser = m_mode_label->GetBestSize().y + m_mode_choice->GetBestSize().y + m_dynamic->GetBestSize().y + 8;
    return RECORD_LINE_HEIGHT + field_size + 6 + 4 * RECORD_LINE_HEIGHT + chooser + color_fill();
}

void Color_parameter_record::place_controls(int x, int y, int width)
{
    m_label->SetSize(x + 36, y + 3, width - 36, RECORD_LINE_HEIGHT);
    m_swatch->SetSize(x, y + 2, 30, 18);
    if (!m_expanded)
        return;
    m_field->SetSize(x + 10, y + RECORD_LINE_HEIGHT + 3, field_size, field_size);
    // The field ends at x + 110 and the bar starts at x + 116, which leaves 6 pixels between them.
    m_bar->SetSize(x + 16 + field_size, y + RECORD_LINE_HEIGHT + 3, 20, field_size);
    int at = y + RECORD_LINE_HEIGHT + field_size + 6;
    for (Slider_control* s : m_sliders) {
        s->SetSize(x + 10, at, width - 10, RECORD_LINE_HEIGHT);
        s->reset_text_split();
        at += RECORD_LINE_HEIGHT;
    }
    at += 4;
    // Keeps a usable width of 40 for the chooser's controls when the record is very narrow.
    const int inner = std::max(width - 10, 40);
    m_mode_label->SetSize(x + 10, at, inner, m_mode_label->GetBestSize().y);
    at += m_mode_label->GetBestSize().y;
    m_mode_choice->SetSize(x + 10, at, inner, m_mode_choice->GetBestSize().y);
    at += m_mode_choice->GetBestSize().y + 4;
    m_dynamic->SetSize(x + 10, at, inner, m_dynamic->GetBestSize().y);
}

void Color_parameter_record::add_focus_targets(std::vector<wxWindow*>& out) const
{
    // Added before the base class's targets, so that the swatch is first in the list.
    out.push_back(m_swatch);
    Parameter_record::add_focus_targets(out);
}

Color Color_parameter_record::current_color() const
{
    return Color(record_number(m_value, 0), record_number(m_value, 1), record_number(m_value, 2),
                 record_number(m_value, 3));
}

// Pushes m_value to the controls. A null argument means that no slider caused the change; the
// pickers are then left alone if their red, green and blue already match, which spares them a new
// gradient. With a slider given they are always updated.
void Color_parameter_record::update_color_windows(const Slider_control* except)
{
    const Color c = current_color();
    m_swatch->set_color(c);
    if (except != nullptr || m_field->get_color().r != c.r || m_field->get_color().g != c.g ||
        m_field->get_color().b != c.b) {
        m_field->set_color(c);
        // The bar takes the field's hue before its colour, so that both fall back on the same hue
        // for a grey.
        m_bar->model().hue = m_field->model().hue;
        m_bar->set_color(c);
    }
    // The sliders show the other colour model than the field: hue, saturation and lightness
    // while a red/green/blue pair is displayed.
    const bool hsl = are_sliders_hsl();
    const Color hsv = hsl ? rgb_to_hsv(c, m_hue) : c;
    const float shown[4] = {hsv.r, hsv.g, hsv.b, c.a};
    // The slider that caused the change keeps its own value, and an indeterminate one is not given
    // a number. Alpha is the fourth slider and is never converted.
    for (size_t k = 0; k < m_sliders.size(); ++k)
        if (m_sliders[k] != except && !m_sliders[k]->is_indeterminate())
            m_sliders[k]->set_value(k < 3 && hsl ? shown[k] : record_number(m_value, k));
}

// In HSV mode the first three sliders are read together and converted, and the result goes out as
// one ".rgb" edit without alpha. Hue 0.5 with saturation and lightness 1, for example, reports 0,
// 1, 1. In the other cases the slider's own channel is reported alone.
void Color_parameter_record::slider_control_event(Slider_control* slider, Slider_control::Slider_event event)
{
    const auto at = std::find(m_sliders.begin(), m_sliders.end(), slider);
    if (at == m_sliders.end())
        return;
    const size_t k = size_t(at - m_sliders.begin());
    const double v = double(slider->get_value());
    if (k < 3 && are_sliders_hsl()) {
        // A hue, saturation or lightness slider moves all three channels.
        const Color hsv(m_sliders[0]->get_value(), m_sliders[1]->get_value(), m_sliders[2]->get_value(), 1.0f);
        // Kept from the slider and not worked out from the result: at saturation 0 the result is
        // grey, and update_color_windows then needs m_hue to leave the hue slider where it is.
        m_hue = hsv.r;
        const Color rgb = hsv_to_rgb(hsv);
        // Makes indices 0 to 2 valid for a short value, filling with 0, and keeps the numbers of a
        // longer one.
        m_value.numbers.resize(std::max<size_t>(m_value.numbers.size(), 4), 0);
        m_value.numbers[0] = rgb.r;
        m_value.numbers[1] = rgb.g;
        m_value.numbers[2] = rgb.b;
        m_field->model().hue = m_hue;
        m_bar->model().hue = m_hue;
        update_color_windows(slider);
        Graph_value channels;
        channels.numbers = {rgb.r, rgb.g, rgb.b};
        const std::string name = m_row.name + ".rgb";
        switch (event) {
        case Slider_control::SLIDER_BEGIN_CHANGE:
            m_control->trigger_event(Parameter_editor_events::BEGIN_EDIT, name, channels);
            break;
        case Slider_control::SLIDER_CHANGING:
            m_control->trigger_event(Parameter_editor_events::VALUE_CHANGING, name, channels);
            break;
        case Slider_control::SLIDER_END_CHANGE:
            m_control->trigger_event(Parameter_editor_events::END_EDIT, name, channels);
            break;
        case Slider_control::SLIDER_CHANGED:
            m_control->trigger_event(Parameter_editor_events::VALUE_CHANGED, name, channels);
            break;
        }
        return;
    }
    if (k < m_value.numbers.size())
        m_value.numbers[k] = v;
    update_color_windows(slider);
    // Only the channel dragged changes, on every selected node.
    report_slider(event, m_row.name + component(k), v);
}

void Color_parameter_record::color_swatch_event(Color_swatch*, Color_swatch::Event)
{
    // The state is switched before layout_controls, since controls_height and place_controls
    // depend on it. The flag is stored under the record's name so that build_controls can reopen
    // the record, and SIZE_CHANGED goes out once the control has its new size.
    set_expanded(!m_expanded);
    m_control->set_open_flag(m_row.name + "#expanded", m_expanded);
    const wxSize size = m_control->layout_controls();
    m_control->SetSize(size);
    m_control->trigger_event(Parameter_editor_events::SIZE_CHANGED, m_row.name, Graph_value());
}

void Color_parameter_record::color_space_swatch_event(Color_space_swatch* swatch, Color_space_swatch::Event event)
{
    const Color picked = swatch->get_color();
    // The other picker keeps the remembered hue, so a grey does not lose it.
    Color_space_swatch* other = swatch == m_field ? m_bar : m_field;
    other->model().hue = swatch->model().hue;
    m_hue = swatch->model().hue;
    other->set_color(picked);
    m_value.numbers.resize(4, 0);
    m_value.numbers[0] = picked.r;
    m_value.numbers[1] = picked.g;
    m_value.numbers[2] = picked.b;
    // Uses the stored value and not the picked colour, because alpha comes from m_value and a pick
    // does not change it.
    m_swatch->set_color(current_color());
    const bool hsl = are_sliders_hsl();
    const Color hsv = rgb_to_hsv(current_color(), m_hue);
    const float shown[3] = {hsv.r, hsv.g, hsv.b};
    for (size_t k = 0; k < 3; ++k) {
        // A pick gives red, green and blue one definite value, so these three sliders show numbers
        // again. Alpha was not picked and keeps its state.
        m_sliders[k]->set_indeterminate(false);
        m_sliders[k]->set_value(hsl ? shown[k] : record_number(m_value, k));
    }
    Graph_value rgb;
    rgb.numbers = {picked.r, picked.g, picked.b};
    const std::string name = m_row.name + ".rgb";
    switch (event) {
    case Color_space_swatch::PRESS:
        // A press has already picked a colour, so the edit is opened first and the new value
        // follows at once.
        m_control->trigger_event(Parameter_editor_events::BEGIN_EDIT, name, rgb);
        m_control->trigger_event(Parameter_editor_events::VALUE_CHANGING, name, rgb);
        break;
    case Color_space_swatch::DRAG:
        m_control->trigger_event(Parameter_editor_events::VALUE_CHANGING, name, rgb);
        break;
    case Color_space_swatch::RELEASE:
        // No value is sent here: if the release changed the colour, on_mouse has already sent a
        // DRAG for it.
        m_control->trigger_event(Parameter_editor_events::END_EDIT, name, rgb);
        break;
    }
}

// Changes the display only. m_value keeps its numbers, so switching back shows the stored colour
// again.
void Color_parameter_record::set_parameter_indeterminate(bool indeterminate)
{
    if (!m_swatch)
        return;
    blank_sliders(indeterminate);
    const Color grey(0.5f, 0.5f, 0.5f, 1.0f);
    const Color shown = indeterminate ? grey : current_color();
    m_swatch->set_color(shown);
    m_field->set_color(shown);
    m_bar->model().hue = m_field->model().hue;
    m_bar->set_color(shown);
}

void Color_parameter_record::setting_changed(const char* key)
{
    const std::string changed = key ? key : "";
    if (changed != "preview_gamma_enabled" && changed != "preview_gamma")
        return;
    // The swatch reads the gamma at each paint, so a repaint is enough. The field and the bar hold
    // a bitmap with the gamma worked into it, which has to be dropped.
    if (m_swatch)
        m_swatch->Refresh(false);
    if (m_field)
        m_field->invalidate();
    if (m_bar)
        m_bar->invalidate();
}

} // namespace VPARAM
} // namespace QV
