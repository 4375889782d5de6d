/*
 * Shows the value of a debugged variable on a small draggable panel over the canvas and lets the
 * user change how its preview is drawn. Debug_variable_window creates a panel per kind of value up
 * front; set_variable picks the one that fits the type, fills it through update_ui and shows it.
 * Controls write straight into the shared Preview_variable_data and then ask the host to redraw,
 * after new values were read or textures dropped where the setting calls for it. A panel's
 * constructor must call create_top_level_hierarchy before it adds controls and finish after them.
 */
#include "prod/veskgui/vdebug/debug_variable_window.h"

#include "compiler/vsdk/itype.h"
#include "compiler/vsdk/types.h"
#include "preview/shared/vwxhelper/wxstring/vwxhelper_wxstring.h"

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/intl.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cmath>
#include <iomanip>
#include <limits>
#include <locale>
#include <sstream>

namespace QV {
namespace VGRAPH {

// Parallel lists, one pair per setting: entry i of the text list belongs to entry i of the value
// list. The texts are untranslated; translation happens where they are shown or compared.
std::vector<std::string> g_preview_image_string_choices;
std::vector<int> g_preview_image_enum_choices;
std::vector<std::string> g_draw_axis_string_choices;
std::vector<int> g_draw_axis_enum_choices;
std::vector<std::string> g_preview_space_string_choices;
std::vector<int> g_preview_space_enum_choices;
std::vector<std::string> g_vector_type_string_choices;
std::vector<int> g_vector_type_enum_choices;

namespace {

const wxColour PANEL_BACKGROUND(255, 250, 151);
const wxColour BAR_BACKGROUND(234, 227, 149);

// Only one panel holds the mouse at a time, so one drag is remembered for all of them.
wxPoint g_press_screen;
wxPoint g_press_origin;

wxString translated(const wxString& text)
{
    return wxGetTranslation(text);
}

// Index 0 is the colour, 1 the shader output and 2 the determinant; the panels and init_enum_lists
// rely on this order.
const char* const PREVIEW_IMAGE_TEXTS[] = {"scalar/vector color", "shader output", "matrix determinant"};

} // namespace

// The eight lists are filled together, so a look at the first tells whether that has happened, and
// callers may repeat the call.
void init_enum_lists()
{
    // Every lookup takes the first equal entry, so the lists are filled once only.
    if (!g_preview_image_string_choices.empty())
        return;
    g_preview_image_string_choices = {PREVIEW_IMAGE_TEXTS[0], PREVIEW_IMAGE_TEXTS[1], PREVIEW_IMAGE_TEXTS[2]};
    g_preview_image_enum_choices = {Preview_variable_data::IMAGE_COLOR, Preview_variable_data::IMAGE_SHADER_OUTPUT,
                                    Preview_variable_data::IMAGE_MATRIX_DETERMINANT};
    g_draw_axis_string_choices = {"row vectors", "column vectors"};
    g_draw_axis_enum_choices = {Preview_variable_data::AXIS_ROW_VECTORS, Preview_variable_data::AXIS_COLUMN_VECTORS};
    g_preview_space_string_choices = {"object", "world", "camera", "raster"};
    g_preview_space_enum_choices = {Preview_variable_data::SPACE_OBJECT, Preview_variable_data::SPACE_WORLD,
                                    Preview_variable_data::SPACE_CAMERA, Preview_variable_data::SPACE_RASTER};
    g_vector_type_string_choices = {"directional", "positional"};
    g_vector_type_enum_choices = {Preview_variable_data::VECTOR_DIRECTIONAL, Preview_variable_data::VECTOR_POSITIONAL};
}

// Expects the untranslated text; anything else counts as directional. It fills the lists itself,
// so it works before the first window exists.
int string_to_vector_type(const wxString& text)
{
    init_enum_lists();
    for (std::size_t i = 0; i < g_vector_type_string_choices.size(); ++i)
        if (text == wxString(g_vector_type_string_choices[i]))
            return g_vector_type_enum_choices[i];
    return Preview_variable_data::VECTOR_DIRECTIONAL;
}

// Finds the longest prefix that is a decimal number and converts just that, because the range
// handlers call it after each change of the text and must cope with half-typed input: "-" and
// "abc" give 0, "1e" gives 1 and " 2.5x" gives 2.5. Words such as "inf" give 0 as well.
float parse_range_number(const wxString& text)
{
    const std::string s = VWXHELPER::from_wx(text);
    std::size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
        ++i;
    const std::size_t start = i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    std::size_t digits = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
        ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
            ++i, ++digits;
    }
    if (!digits)
        return 0.0f;
    // The end moves past an "e" only when a digit follows it, so "3e+" stops after the 3 and the
    // stream is not handed a broken exponent.
    std::size_t end = i;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-'))
            ++j;
        std::size_t exponent_digits = 0;
        while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j])))
            ++j, ++exponent_digits;
        if (exponent_digits)
            end = j;
    }
    std::istringstream in(s.substr(start, end - start));
    // The decimal separator is then a point whatever locale the program runs in, as in
    // format_value.
    in.imbue(std::locale::classic());
    double value = 0.0;
    in >> value;
    // A number past the double range reads as the largest of its sign, with the stream failed.
    const bool overflow = in.fail() && std::fabs(value) == std::numeric_limits<double>::max();
    if ((in.fail() && !overflow) || !std::isfinite(value))
        return 0.0f;
    // Far past the float range the text stands for the largest float of its sign.
    const double limit = double(std::numeric_limits<float>::max());
    // Limited while still a double, since converting a value outside the float range is not
    // defined: "1e39" becomes the largest float, about 3.4e38.
    return float(std::max(-limit, std::min(limit, value)));
}

// Four decimals with a point, so 0.5 becomes "0.5000", a form that parse_range_number reads back.
std::string format_value(double value)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << std::fixed << std::setprecision(4) << value;
    return out.str();
}

// The untranslated text doubles as the window's name, which stays the same in every language. The
// parent owns the label; sizer may be null, and the label is then left unplaced.
wxStaticText* new_add_text(wxWindow* parent, wxSizer* sizer, const wxString& text, int proportion, int flags,
                           int border)
{
    wxStaticText* label = new wxStaticText(parent, wxID_ANY, translated(text), wxDefaultPosition, wxDefaultSize, 0,
                                           text);
    if (sizer)
        sizer->Add(label, proportion, flags, border);
    return label;
}

// ---------------------------------------------------------------------------------------------

Debug_variable_window_base::Debug_variable_window_base(Debug_view_host* host, Debug_variable_window* holder,
                                                       const char* class_name)
    : wxWindow(host->get_canvas_window(), wxID_ANY, wxDefaultPosition, wxDefaultSize,
               wxBORDER_SIMPLE | wxCLIP_CHILDREN, "panel"),
      owner(holder), view(host), m_classname(class_name)
{
    // Destroy events of child controls climb up to the panel as well, so the sender is compared
    // before the holder is told to forget the panel. Skip lets further handlers see the event.
    Bind(wxEVT_DESTROY, [this](wxWindowDestroyEvent& event) {
        if (event.GetEventObject() == this && owner)
            owner->panel_destroyed(this);
        event.Skip();
    });
}

Debug_variable_window_base::~Debug_variable_window_base()
{
    // A panel that still has a range field's focus gives the shortcuts back as it goes.
    if (range_from_text || range_to_text) {
        wxWindow* focus = wxWindow::FindFocus();
        if (focus && (focus == range_from_text || focus == range_to_text))
            view->enable_accelerators();
    }
}

// Null when the panel has no holder or the holder has no variable; the handlers test it before
// touching anything.
Preview_variable_data* Debug_variable_window_base::data() const
{
    return owner ? owner->get_preview_data() : nullptr;
}

// Builds the frame that the other builders add to: a title panel that stays visible and a control
// panel below it. They use these panels and sizers without a test, so this must run first. The
// title given here is a placeholder until update_ui writes the variable's name.
void Debug_variable_window_base::create_top_level_hierarchy(const wxString& title)
{
    top_sizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(top_sizer);
    SetBackgroundColour(PANEL_BACKGROUND);
    title_panel = new wxPanel(this, ID_TITLE_PANEL, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE | wxTAB_TRAVERSAL,
                              get_classname() + "::title_panel");
    title_panel->SetBackgroundColour(BAR_BACKGROUND);
    title_sizer = new wxBoxSizer(wxVERTICAL);
    title_panel->SetSizer(title_sizer);
    wxBoxSizer* title_row = new wxBoxSizer(wxHORIZONTAL);
    title_sizer->Add(title_row, 0, wxALL, 2);
    title_text = new wxStaticText(title_panel, ID_TITLE_TEXT, translated(title), wxDefaultPosition, wxDefaultSize,
                                  wxALIGN_CENTRE_HORIZONTAL, title);
    title_row->Add(title_text, 0, wxALL, 2);
    top_sizer->Add(title_panel, 0, wxALL | wxEXPAND, 2);
    control_panel = new wxPanel(this, ID_CONTROL_PANEL, wxDefaultPosition, wxDefaultSize,
                                wxBORDER_NONE | wxTAB_TRAVERSAL, get_classname() + "::control_panel");
    control_panel->SetBackgroundColour(BAR_BACKGROUND);
    // Hidden windows take no room in a sizer, so the panel starts out as its title part alone.
    control_panel->Hide();
    control_sizer = new wxBoxSizer(wxVERTICAL);
    control_panel->SetSizer(control_sizer);
    top_sizer->Add(control_panel, 0, wxALL, 2);

    // Every mouse event of the panel window itself drags it.
    Bind(wxEVT_LEFT_DOWN, &Debug_variable_window_base::on_mouse, this);
    Bind(wxEVT_LEFT_UP, &Debug_variable_window_base::on_mouse, this);
    Bind(wxEVT_MIDDLE_DOWN, &Debug_variable_window_base::on_mouse, this);
    Bind(wxEVT_MIDDLE_UP, &Debug_variable_window_base::on_mouse, this);
    Bind(wxEVT_RIGHT_DOWN, &Debug_variable_window_base::on_mouse, this);
    Bind(wxEVT_RIGHT_UP, &Debug_variable_window_base::on_mouse, this);
    Bind(wxEVT_MOTION, &Debug_variable_window_base::on_mouse, this);
    Bind(wxEVT_LEFT_DCLICK, &Debug_variable_window_base::on_mouse, this);
    Bind(wxEVT_MIDDLE_DCLICK, &Debug_variable_window_base::on_mouse, this);
    Bind(wxEVT_RIGHT_DCLICK, &Debug_variable_window_base::on_mouse, this);
    Bind(wxEVT_LEAVE_WINDOW, &Debug_variable_window_base::on_mouse, this);
    Bind(wxEVT_ENTER_WINDOW, &Debug_variable_window_base::on_mouse, this);
    Bind(wxEVT_MOUSEWHEEL, &Debug_variable_window_base::on_mouse, this);
    // wxWidgets requires a window that captures the mouse to handle the loss of the capture. There
    // is nothing to undo, as on_mouse asks HasCapture before each move.
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [](wxMouseCaptureLostEvent&) {});
}

// The button sits on the title panel, because it must stay reachable while the control panel is
// hidden. Its click climbs to this window, where the handler is bound.
void Debug_variable_window_base::add_openclose_button(wxSizer* row)
{
    openclose_button = new wxButton(title_panel, ID_OPENCLOSE, wxEmptyString, wxDefaultPosition, wxSize(20, 20), 0);
    row->Add(openclose_button, 0, wxALL | wxALIGN_CENTER_VERTICAL, 2);
    Bind(wxEVT_BUTTON, &Debug_variable_window_base::on_openclose_click, this, ID_OPENCLOSE);
}

// Adds one row, label and box, to a grid of two columns. entries may be part of a global list in
// another order, as value_of and select_text find entries by text. The id has to be the one for
// which finish binds the handler.
wxComboBox* Debug_variable_window_base::add_choice(wxSizer* grid, const wxString& label, int id,
                                                    const std::vector<std::string>& entries)
{
    grid->Add(new wxStaticText(control_panel, wxID_STATIC, translated(label), wxDefaultPosition, wxDefaultSize,
                               wxALIGN_RIGHT, label),
              0, wxLEFT | wxTOP | wxBOTTOM | wxALIGN_RIGHT, 5);
    wxArrayString shown;
    for (const std::string& e : entries)
        shown.Add(translated(e));
    wxComboBox* box = new wxComboBox(control_panel, id, wxEmptyString, wxDefaultPosition, wxDefaultSize, shown,
                                     wxCB_READONLY);
    grid->Add(box, 0, wxRIGHT | wxEXPAND, 5);
    return box;
}

// Adds two rows to the grid. The texts and the unset radio buttons are starting values that
// update_ui replaces. finish and set_focus_handler_for_textctrl attach the handlers, so they must
// run after this.
void Debug_variable_window_base::add_range_rows(wxSizer* grid)
{
    grid->Add(new wxStaticText(control_panel, wxID_STATIC, translated("range:"), wxDefaultPosition, wxDefaultSize,
                               wxALIGN_RIGHT, "range:"),
              0, wxLEFT | wxTOP | wxBOTTOM | wxALIGN_RIGHT, 5);
    wxBoxSizer* range = new wxBoxSizer(wxHORIZONTAL);
    range_from_text = new wxTextCtrl(control_panel, ID_RANGE_FROM, "0.0", wxDefaultPosition, wxSize(50, -1), 0);
    range_to_text = new wxTextCtrl(control_panel, ID_RANGE_TO, "1.0", wxDefaultPosition, wxSize(50, -1), 0);
    range->Add(range_from_text, 1, wxRIGHT | wxALIGN_CENTER_VERTICAL, 2);
    range->Add(range_to_text, 1, wxLEFT | wxRIGHT | wxALIGN_CENTER_VERTICAL, 4);
    grid->Add(range, 0, wxRIGHT | wxBOTTOM | wxEXPAND, 2);
    grid->Add(new wxStaticText(control_panel, wxID_STATIC, translated("out of range:"), wxDefaultPosition,
                               wxDefaultSize, wxALIGN_RIGHT, "out of range:"),
              0, wxLEFT | wxTOP | wxBOTTOM | wxALIGN_RIGHT, 5);
    wxBoxSizer* radios = new wxBoxSizer(wxHORIZONTAL);
    range_clamp_radio = new wxRadioButton(control_panel, ID_RANGE_CLAMP, translated("clamp"), wxDefaultPosition,
                                          wxDefaultSize, 0, wxDefaultValidator, "clamp");
    range_repeat_radio = new wxRadioButton(control_panel, ID_RANGE_REPEAT, translated("repeat"), wxDefaultPosition,
                                           wxDefaultSize, 0, wxDefaultValidator, "repeat");
    range_clamp_radio->SetValue(false);
    range_repeat_radio->SetValue(false);
    radios->Add(range_clamp_radio, 0, wxLEFT | wxRIGHT | wxALIGN_CENTER_VERTICAL, 5);
    radios->Add(range_repeat_radio, 0, wxALIGN_CENTER_VERTICAL, 5);
    grid->Add(radios, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
}

void Debug_variable_window_base::add_axis_length_row(wxSizer* grid, const wxString& label)
{
    grid->Add(new wxStaticText(control_panel, wxID_STATIC, translated(label), wxDefaultPosition, wxDefaultSize,
                               wxALIGN_RIGHT, label),
              0, wxLEFT | wxTOP | wxBOTTOM | wxALIGN_RIGHT, 5);
    // Steps of a hundredth: position 50 stands for an axis length of 0.5, converted in
    // on_axis_length_updated and back in update_ui.
    axis_length_slider = new wxSlider(control_panel, ID_AXIS_LENGTH, 0, 0, 100, wxDefaultPosition, wxDefaultSize,
                                      wxSL_HORIZONTAL);
    grid->Add(axis_length_slider, 0, wxALL | wxEXPAND, 0);
}

// Must come after the controls are made: a later one would have no handler and would not count in
// the fitted size. The handlers are bound on the panel, which the controls' command events reach
// through control_panel.
void Debug_variable_window_base::finish()
{
    // The handlers of the controls this panel has; ids it lacks never fire.
    if (preview_image_choice)
        Bind(wxEVT_COMBOBOX, &Debug_variable_window_base::on_preview_image_selected, this, ID_PREVIEW_IMAGE);
    if (draw_axis_choice)
        Bind(wxEVT_COMBOBOX, &Debug_variable_window_base::on_draw_axis_selected, this, ID_DRAW_AXIS);
    if (source_space_choice)
        Bind(wxEVT_COMBOBOX, &Debug_variable_window_base::on_source_space_selected, this, ID_SOURCE_SPACE);
    if (vector_type_choice)
        Bind(wxEVT_COMBOBOX, &Debug_variable_window_base::on_vector_type_selected, this, ID_VECTOR_TYPE);
    if (axis_length_slider)
        Bind(wxEVT_SLIDER, &Debug_variable_window_base::on_axis_length_updated, this, ID_AXIS_LENGTH);
    if (range_from_text)
        Bind(wxEVT_TEXT, &Debug_variable_window_base::on_range_from_updated, this, ID_RANGE_FROM);
    if (range_to_text)
        Bind(wxEVT_TEXT, &Debug_variable_window_base::on_range_to_updated, this, ID_RANGE_TO);
    if (range_clamp_radio)
        Bind(wxEVT_RADIOBUTTON, &Debug_variable_window_base::on_range_clamp_selected, this, ID_RANGE_CLAMP);
    if (range_repeat_radio)
        Bind(wxEVT_RADIOBUTTON, &Debug_variable_window_base::on_range_repeat_selected, this, ID_RANGE_REPEAT);
    SetAutoLayout(true);
    top_sizer->Fit(this);
    Layout();
}

void Debug_variable_window_base::show_expanded_ui(bool open)
{
    if (expanded == open)
        return;
    expanded = open;
    // Comes before Fit, as the sizer leaves out hidden windows; in the other order the panel would
    // keep the size of the previous state.
    control_panel->Show(open);
    top_sizer->Fit(this);
    Layout();
    Refresh(true);
}

void Debug_variable_window_base::on_openclose_click(wxCommandEvent&)
{
    show_expanded_ui(!expanded);
}

// Mouse events do not climb to the parent, so a press on the title or the control panel would not
// reach this window by itself; connecting those areas lets the panel be dragged by them. Buttons
// and fields are not connected and keep their own mouse behaviour.
void Debug_variable_window_base::set_mouse_handler()
{
    SetCursor(wxCursor(wxCURSOR_ARROW));
    connect_mouse_handler(control_panel);
    connect_mouse_handler(title_panel);
    connect_mouse_handler(title_text);
}

// The handler is bound on the child but runs on this panel, so on_mouse receives child coordinates
// and has to convert them through the event's source.
void Debug_variable_window_base::connect_mouse_handler(wxWindow* child)
{
    if (!child)
        return;
    child->Bind(wxEVT_LEFT_DOWN, &Debug_variable_window_base::on_mouse, this, child->GetId());
    child->Bind(wxEVT_LEFT_UP, &Debug_variable_window_base::on_mouse, this, child->GetId());
    child->Bind(wxEVT_MOTION, &Debug_variable_window_base::on_mouse, this, child->GetId());
}

void Debug_variable_window_base::on_mouse(wxMouseEvent& event)
{
    // Screen positions, so that a press on a child and the motions the panel captures
    // afterwards measure from the same place.
    wxWindow* source = dynamic_cast<wxWindow*>(event.GetEventObject());
    const wxPoint screen = source ? source->ClientToScreen(event.GetPosition()) : ClientToScreen(event.GetPosition());
    // A second button pressed during a drag is ignored, which keeps the starting point and avoids
    // capturing twice.
    if (event.ButtonDown() && !HasCapture()) {
        g_press_screen = screen;
        g_press_origin = GetPosition();
        CaptureMouse();
    } else if (event.Dragging()) {
        // Measured from the press, not from the last motion, so errors do not add up: a panel at
        // (40, 60), pressed at (500, 300) and dragged to (510, 290), moves to (50, 50).
        if (HasCapture())
            Move(g_press_origin + (screen - g_press_screen));
    } else if (event.ButtonUp() && HasCapture()) {
        ReleaseMouse();
    }
}

// Focus events do not climb to the parent, so each field gets the handlers itself. On panels
// without range fields both pointers are null and are passed over.
void Debug_variable_window_base::set_focus_handler_for_textctrl()
{
    for (wxTextCtrl* field : {range_from_text, range_to_text}) {
        if (!field)
            continue;
        field->Bind(wxEVT_SET_FOCUS, &Debug_variable_window_base::on_range_set_focus, this);
        field->Bind(wxEVT_KILL_FOCUS, &Debug_variable_window_base::on_range_kill_focus, this);
    }
}

void Debug_variable_window_base::on_range_set_focus(wxFocusEvent& event)
{
    // Shortcuts are off while a field has the focus, so that typed characters reach it. Skip then
    // passes the event on, which the native text control needs for its own focus handling.
    view->disable_accelerators();
    event.Skip();
}

void Debug_variable_window_base::on_range_kill_focus(wxFocusEvent& event)
{
    view->enable_accelerators();
    event.Skip();
}

// Goes by text, not by position, because a box may have its own order: "shader output" is position
// 0 on the scalar panel but index 1 in the global list. No box, no selection or an unknown text
// gives fallback. texts and values must be equally long.
int Debug_variable_window_base::value_of(wxComboBox* box, const std::vector<std::string>& texts,
                                         const std::vector<int>& values, int fallback) const
{
    const int selected = box ? box->GetSelection() : wxNOT_FOUND;
    // The boxes show translated entries; the position says which untranslated one it is.
    if (selected != wxNOT_FOUND) {
        const wxString shown = box->GetString(unsigned(selected));
        for (std::size_t i = 0; i < texts.size(); ++i)
            if (shown == wxString(texts[i]) || shown == translated(texts[i]))
                return values[i];
    }
    return fallback;
}

// The reverse of value_of: from the stored value to its text to its position in this box. A value
// the panel does not offer, such as the determinant on a scalar panel, shows as the box's first
// entry while the stored value stays as it is. Setting the selection raises no event, so the
// handlers are not triggered.
void Debug_variable_window_base::select_text(wxComboBox* box, const std::vector<std::string>& texts,
                                             const std::vector<int>& values, int value)
{
    if (!box)
        return;
    std::size_t index = 0;
    for (std::size_t i = 0; i < values.size(); ++i)
        if (values[i] == value) {
            index = i;
            break;
        }
    const wxString text = texts.empty() ? wxString() : translated(texts[index]);
    int position = box->FindString(text, true);
    if (position == wxNOT_FOUND && box->GetCount())
        position = 0;
    if (position != wxNOT_FOUND)
        box->SetSelection(position);
}

// Changes what the preview image shows, so the cached textures are dropped; the values at the
// pixel are not read again.
void Debug_variable_window_base::on_preview_image_selected(wxCommandEvent&)
{
    Preview_variable_data* d = data();
    if (!d || !preview_image_choice)
        return;
    d->preview_image = value_of(preview_image_choice, g_preview_image_string_choices, g_preview_image_enum_choices,
                                Preview_variable_data::IMAGE_SHADER_OUTPUT);
    d->invalidate_textures();
    view->draw();
}

// The values are read again before the redraw and the textures are kept, the opposite of
// on_preview_image_selected.
void Debug_variable_window_base::on_draw_axis_selected(wxCommandEvent&)
{
    Preview_variable_data* d = data();
    if (!d || !draw_axis_choice)
        return;
    d->draw_axis = value_of(draw_axis_choice, g_draw_axis_string_choices, g_draw_axis_enum_choices, 0);
    update_debug_values();
    view->draw();
}

void Debug_variable_window_base::on_source_space_selected(wxCommandEvent&)
{
    Preview_variable_data* d = data();
    if (!d || !source_space_choice)
        return;
    d->source_space = value_of(source_space_choice, g_preview_space_string_choices, g_preview_space_enum_choices, 0);
    update_debug_values();
    view->draw();
}

void Debug_variable_window_base::on_vector_type_selected(wxCommandEvent&)
{
    Preview_variable_data* d = data();
    if (!d || !vector_type_choice)
        return;
    d->vector_type = value_of(vector_type_choice, g_vector_type_string_choices, g_vector_type_enum_choices,
                              Preview_variable_data::VECTOR_DIRECTIONAL);
    update_debug_values();
    view->draw();
}

// Asks for a redraw alone; neither values nor textures are renewed for a new length.
void Debug_variable_window_base::on_axis_length_updated(wxCommandEvent&)
{
    Preview_variable_data* d = data();
    if (!d || !axis_length_slider)
        return;
    d->axis_length = float(axis_length_slider->GetValue()) / 100.0f;
    view->draw();
}

// Runs on each change of the text, half-typed ones included, which parse_range_number turns into
// some finite number. update_ui fills the field with ChangeValue, which does not lead here.
void Debug_variable_window_base::on_range_from_updated(wxCommandEvent&)
{
    Preview_variable_data* d = data();
    if (!d || !range_from_text)
        return;
    d->color_range_min = parse_range_number(range_from_text->GetValue());
    d->invalidate_textures();
    view->draw();
}

void Debug_variable_window_base::on_range_to_updated(wxCommandEvent&)
{
    Preview_variable_data* d = data();
    if (!d || !range_to_text)
        return;
    d->color_range_max = parse_range_number(range_to_text->GetValue());
    d->invalidate_textures();
    view->draw();
}

// The two radio buttons share one flag: this handler stores the button's own state and
// on_range_repeat_selected the negation of the other's, so color_clamp matches the chosen button
// either way.
void Debug_variable_window_base::on_range_clamp_selected(wxCommandEvent&)
{
    Preview_variable_data* d = data();
    if (!d || !range_clamp_radio)
        return;
    d->color_clamp = range_clamp_radio->GetValue();
    d->invalidate_textures();
    view->draw();
}

void Debug_variable_window_base::on_range_repeat_selected(wxCommandEvent&)
{
    Preview_variable_data* d = data();
    if (!d || !range_repeat_radio)
        return;
    d->color_clamp = !range_repeat_radio->GetValue();
    d->invalidate_textures();
    view->draw();
}

// Has the host read the variable again at the pixel last read, then shows the result. When data()
// is not null, owner is not null either.
void Debug_variable_window_base::update_debug_values()
{
    Preview_variable_data* d = data();
    if (!d)
        return;
    view->update_debug_values(d, owner->get_variable_name(), true, d->debug_position[0], d->debug_position[1]);
    update_ui();
}

// True for an integer and for a vector of integers, seen through aliases; the value labels then
// drop the decimals. A missing variable or type counts as not integer.
bool Debug_variable_window_base::is_int_type() const
{
    Preview_variable_data* d = data();
    const VSDK::IType* t = d ? VSDK::skip_type_alias(d->type.get()) : nullptr;
    if (!t)
        return false;
    if (t->is_integer())
        return true;
    const VSDK::IType_vector* v = t->as_vector();
    return v && v->get_element_type() && v->get_element_type()->is_integer();
}

// Copies the variable's settings into whichever controls this panel has, so panels with different
// sets can share it. The derived versions call it first and then add the values.
void Debug_variable_window_base::update_ui()
{
    Preview_variable_data* d = data();
    if (!d)
        return;
    if (title_text)
        title_text->SetLabel(wxString::FromUTF8(d->name.c_str()));
    select_text(preview_image_choice, g_preview_image_string_choices, g_preview_image_enum_choices, d->preview_image);
    select_text(draw_axis_choice, g_draw_axis_string_choices, g_draw_axis_enum_choices, d->draw_axis);
    select_text(source_space_choice, g_preview_space_string_choices, g_preview_space_enum_choices, d->source_space);
    select_text(vector_type_choice, g_vector_type_string_choices, g_vector_type_enum_choices, d->vector_type);
    if (axis_length_slider)
        axis_length_slider->SetValue(int(100.0f * d->axis_length));
    // Filled without raising their change events: the bounds keep every decimal they have,
    // and showing a variable redraws nothing.
    if (range_from_text)
        range_from_text->ChangeValue(format_value(d->color_range_min));
    if (range_to_text)
        range_to_text->ChangeValue(format_value(d->color_range_max));
    if (range_clamp_radio)
        range_clamp_radio->SetValue(d->color_clamp);
    if (range_repeat_radio)
        range_repeat_radio->SetValue(!d->color_clamp);
}

// ---------------------------------------------------------------------------------------------

Debug_variable_window_single::Debug_variable_window_single(Debug_view_host* host, Debug_variable_window* holder,
                                                           bool boolean, const char* class_name)
    : Debug_variable_window_base(host, holder, class_name), m_boolean(boolean)
{
    // Hidden from the start; set_variable shows the panel once it holds a variable's values.
    Hide();
    create_top_level_hierarchy("value:");
    wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
    title_sizer->Add(row, 0, wxEXPAND | wxALL, 2);
    new_add_text(title_panel, row, "value:", 0, wxALL | wxALIGN_CENTER_VERTICAL, 2);
    value_label = new_add_text(title_panel, row, "234.495", 0, wxALL | wxALIGN_CENTER_VERTICAL, 2);
    add_openclose_button(row);
    wxFlexGridSizer* grid = new wxFlexGridSizer(0, 2, 0, 0);
    control_sizer->Add(grid, 0, wxTOP | wxBOTTOM | wxALIGN_CENTER_HORIZONTAL, 6);
    // Shader output comes first, so it is also what select_text falls back to for a value this
    // panel lacks.
    preview_image_choice = add_choice(grid, "preview image:", ID_PREVIEW_IMAGE,
                                      {PREVIEW_IMAGE_TEXTS[1], PREVIEW_IMAGE_TEXTS[0]});
    if (!boolean) {
        add_range_rows(grid);
        set_mouse_handler();
        set_focus_handler_for_textctrl();
    }
    finish();
}

// Takes the first float of debug_values and shows it by type: 3.0 reads "true" on the boolean
// panel, "3" for an integer and "3.0000" otherwise. Without a variable the label keeps its text.
void Debug_variable_window_single::update_ui()
{
    Debug_variable_window_base::update_ui();
    Preview_variable_data* d = data();
    if (!d)
        return;
    const float v = d->debug_values[0];
    if (m_boolean)
        value_label->SetLabel(int(v) != 0 ? "true" : "false");
    else if (is_int_type())
        value_label->SetLabel(std::to_string(int(v)));
    else
        value_label->SetLabel(format_value(v));
}

// kind chooses the controls: COLOR gets range rows of its own and no image choice, BOOLEANS gets
// the image choice alone, and NUMBERS gets the choice and the range rows, joined from three
// components on by source space, vector type and vector size.
Debug_variable_window_components::Debug_variable_window_components(Debug_view_host* host,
                                                                   Debug_variable_window* holder, int size, Kind kind,
                                                                   const char* class_name)
    : Debug_variable_window_base(host, holder, class_name), m_size(size), m_kind(kind)
{
    Hide();
    // Indexed by size, so the first two entries are fillers for 0 and 1, and size may not exceed
    // 4. update_ui puts the variable's name in place of these titles.
    static const char* const titles[] = {"", "", "texture coordinate", "normal", "name"};
    create_top_level_hierarchy(kind == COLOR ? "diffuse" : titles[size]);
    wxBoxSizer* values = new wxBoxSizer(wxHORIZONTAL);
    title_sizer->Add(values, 0, wxEXPAND | wxALL, 2);
    static const char* const names[] = {"x:", "y:", "z:", "w:"};
    static const char* const colour_names[] = {"r:", "g:", "b:", "a:"};
    for (int i = 0; i < size; ++i) {
        new_add_text(title_panel, values, kind == COLOR ? colour_names[i] : names[i], 0, wxALL, 2);
        labels[i] = new_add_text(title_panel, values, "0.0", 0, wxALL | wxALIGN_CENTER_VERTICAL, 2);
    }
    wxBoxSizer* length = new wxBoxSizer(wxHORIZONTAL);
    title_sizer->Add(length, 0, wxEXPAND | wxALL, 2);
    new_add_text(title_panel, length, kind == COLOR ? "luminosity:" : "length:", 0, wxALL | wxALIGN_CENTER_VERTICAL, 2);
    length_label = new_add_text(title_panel, length, "0.00000", 0, wxALL | wxALIGN_CENTER_VERTICAL, 2);
    add_openclose_button(length);
    if (kind == COLOR) {
        wxBoxSizer* range = new wxBoxSizer(wxHORIZONTAL);
        range->Add(new wxStaticText(control_panel, wxID_STATIC, translated("range:"), wxDefaultPosition,
                                    wxDefaultSize, wxALIGN_RIGHT, "range:"),
                   0, wxLEFT | wxTOP | wxBOTTOM, 2);
        range_from_text = new wxTextCtrl(control_panel, ID_RANGE_FROM, "0.0", wxDefaultPosition, wxSize(50, -1), 0);
        range_to_text = new wxTextCtrl(control_panel, ID_RANGE_TO, "1.0", wxDefaultPosition, wxSize(50, -1), 0);
        range->Add(range_from_text, 1, wxRIGHT | wxEXPAND, 2);
        range->Add(range_to_text, 1, wxRIGHT | wxEXPAND, 2);
        wxBoxSizer* clamp = new wxBoxSizer(wxHORIZONTAL);
        clamp->Add(new wxStaticText(control_panel, wxID_STATIC, translated("out of range:"), wxDefaultPosition,
                                    wxDefaultSize, wxALIGN_RIGHT, "out of range:"),
                   0, wxALL | wxALIGN_CENTER_VERTICAL, 2);
        range_clamp_radio = new wxRadioButton(control_panel, ID_RANGE_CLAMP, translated("clamp"), wxDefaultPosition,
                                              wxDefaultSize, wxALIGN_RIGHT, wxDefaultValidator, "clamp");
        // Labelled "highlight" here, yet it has the id and handler of "repeat" and clears
        // color_clamp just the same.
        range_repeat_radio = new wxRadioButton(control_panel, ID_RANGE_REPEAT, translated("highlight"),
                                               wxDefaultPosition, wxDefaultSize, wxALIGN_RIGHT, wxDefaultValidator,
                                               "highlight");
        range_clamp_radio->SetValue(false);
        range_repeat_radio->SetValue(false);
        clamp->Add(range_clamp_radio, 0, wxALL | wxALIGN_CENTER_VERTICAL, 2);
        clamp->Add(range_repeat_radio, 0, wxALL | wxALIGN_CENTER_VERTICAL, 2);
        control_sizer->Add(range, 0, wxEXPAND | wxALL, 2);
        control_sizer->Add(clamp, 0, wxEXPAND | wxALL, 2);
    } else {
        wxFlexGridSizer* grid = new wxFlexGridSizer(0, 2, 0, 0);
        control_sizer->Add(grid, 0, wxTOP | wxBOTTOM | wxALIGN_CENTER_HORIZONTAL, 6);
        preview_image_choice = add_choice(grid, "preview image:", ID_PREVIEW_IMAGE,
                                          {PREVIEW_IMAGE_TEXTS[1], PREVIEW_IMAGE_TEXTS[0]});
        if (kind == NUMBERS) {
            add_range_rows(grid);
            if (size >= 3) {
                init_enum_lists();
                source_space_choice =
                    add_choice(grid, "source space:", ID_SOURCE_SPACE, g_preview_space_string_choices);
                vector_type_choice = add_choice(grid, "vector type:", ID_VECTOR_TYPE, g_vector_type_string_choices);
                add_axis_length_row(grid, "vector size:");
            }
        }
    }
    if (kind != BOOLEANS) {
        set_mouse_handler();
        set_focus_handler_for_textctrl();
    }
    finish();
}

void Debug_variable_window_components::update_ui()
{
    Debug_variable_window_base::update_ui();
    Preview_variable_data* d = data();
    if (!d)
        return;
    const bool integers = m_kind == NUMBERS && is_int_type();
    float sum = 0.0f;
    for (int i = 0; i < m_size; ++i) {
        const float v = d->debug_values[i];
        sum += v * v;
        if (m_kind == BOOLEANS)
            labels[i]->SetLabel(int(v) != 0 ? "true" : "false");
        else if (integers)
            labels[i]->SetLabel(std::to_string(int(v)));
        else
            labels[i]->SetLabel(format_value(v));
    }
    if (m_kind == COLOR) {
        // The weights add up to 1, so white (1, 1, 1) gives 1.0000, and (1, 0.5, 0) gives 0.3 +
        // 0.295 = 0.5950. A fourth component plays no part.
        const float luminosity = 0.3f * d->debug_values[0] + 0.59f * d->debug_values[1] + 0.11f * d->debug_values[2];
        length_label->SetLabel(format_value(luminosity));
    } else {
        // The components (3, 4) give 5.0000. On a boolean panel, with 1 for true, this is the
        // square root of the number of true components.
        length_label->SetLabel(format_value(std::sqrt(sum)));
    }
}

// Lays out one label per element in a grid shaped like the matrix, and offers the determinant
// where other panels offer the colour image.
Debug_variable_window_matrix::Debug_variable_window_matrix(Debug_view_host* host, Debug_variable_window* holder,
                                                           int rows, int columns, const char* class_name)
    : Debug_variable_window_base(host, holder, class_name), m_rows(rows), m_columns(columns)
{
    Hide();
    create_top_level_hierarchy("object_to_camera");
    wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
    title_sizer->Add(row, 0, wxEXPAND | wxALL, 2);
    wxGridSizer* grid = new wxGridSizer(rows, columns, 10, 4);
    row->Add(grid, 0, wxEXPAND | wxALL, 2);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j)
            value_labels[i][j] = new_add_text(title_panel, grid, "0.0", 0, wxALL | wxALIGN_CENTER_VERTICAL, 2);
    add_openclose_button(row);
    wxFlexGridSizer* controls = new wxFlexGridSizer(0, 2, 0, 0);
    control_sizer->Add(controls, 0, wxTOP | wxBOTTOM | wxALIGN_CENTER_HORIZONTAL, 6);
    preview_image_choice = add_choice(controls, "preview image:", ID_PREVIEW_IMAGE,
                                      {PREVIEW_IMAGE_TEXTS[1], PREVIEW_IMAGE_TEXTS[2]});
    // Only 3x3 and 4x4 matrices get the axis controls; on the others the pointers stay null, and
    // finish and update_ui pass over them.
    if (rows == columns && (rows == 3 || rows == 4)) {
        init_enum_lists();
        draw_axis_choice = add_choice(controls, "draw axis:", ID_DRAW_AXIS, g_draw_axis_string_choices);
        source_space_choice = add_choice(controls, "source space:", ID_SOURCE_SPACE, g_preview_space_string_choices);
        add_axis_length_row(controls, "axis size:");
    }
    set_mouse_handler();
    finish();
}

void Debug_variable_window_matrix::update_ui()
{
    Debug_variable_window_base::update_ui();
    Preview_variable_data* d = data();
    if (!d)
        return;
    // Rows start four floats apart whatever the column count, as read_values_by_row stores them:
    // element (1, 2) is debug_values[6], also in a 2x3 matrix.
    for (int i = 0; i < m_rows; ++i)
        for (int j = 0; j < m_columns; ++j)
            value_labels[i][j]->SetLabel(format_value(double(d->debug_values[4 * i + j])));
}

// ---------------------------------------------------------------------------------------------

Debug_variable_window::Debug_variable_window(Debug_view_host* view) : graph_view(view)
{
    init_enum_lists();
    // Without a window to float on there is nothing to show values in.
    if (!view || !view->get_canvas_window())
        return;
    // The panels are children of the canvas window, which destroys them with itself;
    // panel_destroyed covers that case. Their order is free, because panel_of searches by class
    // name. When the check above returns early the list stays empty and set_variable finds no
    // panel.
    panels = {new Debug_variable_window_color(view, this),     new Debug_variable_window_bool(view, this),
              new Debug_variable_window_scalar(view, this),    new Debug_variable_window_bool2(view, this),
              new Debug_variable_window_bool3(view, this),     new Debug_variable_window_bool4(view, this),
              new Debug_variable_window_vector2(view, this),   new Debug_variable_window_vector3(view, this),
              new Debug_variable_window_vector4(view, this),   new Debug_variable_window_matrix2x2(view, this),
              new Debug_variable_window_matrix2x3(view, this), new Debug_variable_window_matrix2x4(view, this),
              new Debug_variable_window_matrix3x2(view, this), new Debug_variable_window_matrix3x3(view, this),
              new Debug_variable_window_matrix3x4(view, this), new Debug_variable_window_matrix4x2(view, this),
              new Debug_variable_window_matrix4x3(view, this), new Debug_variable_window_matrix4x4(view, this)};
}

// The list is emptied and each panel's owner cleared before Destroy, so the destroy handler does
// not call back into this object while it is going away. Panels that went earlier with the canvas
// have left the list already and are not destroyed twice.
Debug_variable_window::~Debug_variable_window()
{
    std::vector<Debug_variable_window_base*> remaining;
    remaining.swap(panels);
    for (Debug_variable_window_base* p : remaining) {
        p->owner = nullptr;
        p->Destroy();
    }
}

// Forgets the pointer without deleting anything, as the panel is already being destroyed. Clearing
// current_panel keeps set_variable and set_position from using it.
void Debug_variable_window::panel_destroyed(Debug_variable_window_base* panel)
{
    panels.erase(std::remove(panels.begin(), panels.end(), panel), panels.end());
    if (current_panel == panel)
        current_panel = nullptr;
}

// Null when no remaining panel has the name, so a name built in select_window must match the
// panel's class name exactly.
Debug_variable_window_base* Debug_variable_window::panel_of(const char* class_name) const
{
    for (Debug_variable_window_base* p : panels)
        if (p->get_classname() == class_name)
            return p;
    return nullptr;
}

// Maps the variable's type to a panel by building the panel's class name. Null, for a missing
// variable or a type that no panel fits, makes set_variable hide the current one.
Debug_variable_window_base* Debug_variable_window::select_window() const
{
    if (!preview_data || !preview_data->type)
        return nullptr;
    const VSDK::IType* t = preview_data->type.get();
    // Asked of the type as given, before aliases are skipped, and ahead of the kinds, so a colour
    // gets the colour panel whatever its underlying kind.
    if (t->is_color() || t->is_spectrum())
        return panel_of("Debug_variable_window_color");
    const VSDK::IType* u = VSDK::skip_type_alias(t);
    if (!u)
        return nullptr;
    switch (u->get_kind()) {
    case VSDK::IType::KIND_ATOMIC: {
        const VSDK::IType_atomic* a = u->as_atomic();
        const int code = a ? a->get_code() : -1;
        if (code == VSDK::IType_atomic::CODE_BOOL)
            return panel_of("Debug_variable_window_bool");
        if (code == VSDK::IType_atomic::CODE_INT || code == VSDK::IType_atomic::CODE_HALF ||
            code == VSDK::IType_atomic::CODE_FLOAT || code == VSDK::IType_atomic::CODE_DOUBLE)
            return panel_of("Debug_variable_window_scalar");
        return nullptr;
    }
    case VSDK::IType::KIND_ENUM:
        return panel_of("Debug_variable_window_scalar");
    case VSDK::IType::KIND_VECTOR: {
        const VSDK::IType_vector* v = u->as_vector();
        const VSDK::IType* e = v ? v->get_element_type() : nullptr;
        const int n = v ? v->get_size() : 0;
        // Panels exist for two to four components, and the number becomes part of the name: three
        // booleans ask for Debug_variable_window_bool3.
        if (!e || n < 2 || n > 4)
            return nullptr;
        if (e->is_boolean())
            return panel_of(("Debug_variable_window_bool" + std::to_string(n)).c_str());
        if (e->is_integer() || e->is_floating())
            return panel_of(("Debug_variable_window_vector" + std::to_string(n)).c_str());
        return nullptr;
    }
    case VSDK::IType::KIND_MATRIX: {
        const VSDK::IType_matrix* m = u->as_matrix();
        const int r = m ? m->get_rows() : 0, c = m ? m->get_columns() : 0;
        if (r < 2 || r > 4 || c < 2 || c > 4)
            return nullptr;
        // Rows come first in the name: three rows of two columns ask for
        // Debug_variable_window_matrix3x2.
        return panel_of(("Debug_variable_window_matrix" + std::to_string(r) + "x" + std::to_string(c)).c_str());
    }
    default:
        return nullptr;
    }
}

// Keeps the pointer, not a copy, so data has to live until another variable or null is set. It is
// stored before select_window and update_ui run, since both read it. Variables of the same kind
// reuse the panel on screen without hiding it.
void Debug_variable_window::set_variable(const std::string& name, Preview_variable_data* data)
{
    preview_data = data;
    variable_name = name;
    Debug_variable_window_base* p = select_window();
    if (p != current_panel) {
        if (current_panel)
            current_panel->Hide();
        current_panel = p;
    }
    if (!p)
        return;
    // Filled while still hidden, so a newly shown panel does not appear with the values of an
    // earlier variable.
    p->update_ui();
    if (!p->IsShown()) {
        p->Show();
        p->GetSizer()->Fit(p);
        p->Layout();
        p->Update();
    }
    p->Raise();
}

void Debug_variable_window::set_position(int x, int y)
{
    if (current_panel)
        current_panel->Move(x, y);
}

// Places the panel beside a point of reference's client area. In an area of 800 by 600, a 200 by
// 150 panel for (700, 500) with offsets of 10 would reach 910 and 660, so it flips to the left of
// the point, x = 490, and slides up to y = 450. It uses the current panel's size, so set_variable
// comes first.
void Debug_variable_window::set_position(wxWindow* reference, int x, int y, int dx, int dy)
{
    if (!current_panel || !reference)
        return;
    const wxSize area = reference->GetClientSize();
    const wxSize size = current_panel->GetSize();
    int x0 = x + dx;
    if (x0 + size.x > area.x)
        x0 = x - dx - size.x;
    int y0 = y + dy;
    if (y0 + size.y > area.y)
        y0 = area.y - size.y;
    // No coordinate falls below 0, so the panel's top left corner stays in view even when the
    // panel is larger than the area.
    set_position(std::max(0, x0), std::max(0, y0));
}

} // namespace VGRAPH
} // namespace QV
