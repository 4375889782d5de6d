/*
 * Builds and runs the window that edits the preview renderer's lights, ambient colour, environment
 * and volume shaders and scene file. The renderer holds the state: the window fills its controls
 * from it and writes each edit straight back, so there is no apply step. A row of the light list
 * is used directly as the renderer's light index, and an edit in the parameter fields goes to all
 * selected rows. invalidate_ui only marks the window stale; the next paint runs update_ui.
 * Choosers and messages go through a host object, which can be replaced.
 */
#include "preview/dialog/render_settings_dialog.h"

#include "preview/renderer/scene_settings.h"

#include "preview/shared/vsettings/vsettings.h"
#include "preview/shared/vsettings/vsettings_window_icon.h"
#include "preview/shared/vwxhelper/wxstring/vwxhelper_wxstring.h"
#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "qv/vesk_graph.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/choicdlg.h>
#include <wx/colordlg.h>
#include <wx/filedlg.h>
#include <wx/listbox.h>
#include <wx/msgdlg.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/splitter.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <locale>
#include <limits>
#include <sstream>

namespace QV {
namespace VRENDER {

namespace {

const char* const CAPTION = "zelvan vesk";
const char* const DEFAULT_ENTRY = "[default]";

// A null node and a node without a name both give "", so callers can list and compare names
// without checks of their own.
std::string name_of(VSDK::IGraph_node* node) { return node && node->get_name() ? node->get_name() : ""; }

// Gives back one reference for each entry and empties the list, so a second call on the same list
// does nothing.
void release_interfaces(std::vector<VSDK::IGraph_node*>& list)
{
    for (VSDK::IGraph_node* node : list)
        if (node)
            node->release();
    list.clear();
}

// "%g" in the C locale.
std::string number_text(float value)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    // Six significant digits hide the noise of widening a float: 0.1f is shown as 0.1, and 1234567
    // as 1.23457e+06.
    out << double(value);
    return out.str();
}

// The whole text as a number in the C locale: leading blanks allowed, nothing after it. The
// lights keep floats: a number beyond them would be stored as infinity, which the scene file
// cannot keep.
bool parse_number(const std::string& text, double* value)
{
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    in >> std::ws;
    // Read into a local first, so the caller's value is untouched when the text is refused.
    double v = 0;
    // 1e39 is finite as a double but above the largest float, about 3.4e38, and is refused here.
    if (!(in >> v) || !std::isfinite(v) || std::fabs(v) > double(std::numeric_limits<float>::max()))
        return false;
    // Anything left over refuses the whole text, a trailing blank included: "1.5" passes, "1.5 "
    // and "1.5x" do not.
    if (in.peek() != std::char_traits<char>::eof())
        return false;
    *value = v;
    return true;
}

// A channel of the colour chooser for an ambient component: components above 1 show as full,
// not wrapped into the low 8 bits.
unsigned char channel_of(float component)
{
    // 1.7 is held to 1 and gives 255, -0.2 gives 0, and 0.5 becomes 127.5 and rounds to 128.
    const float clamped = std::min(1.0f, std::max(0.0f, component));
    return static_cast<unsigned char>(std::lround(clamped * 255.0f));
}

// The host that opens real modal dialogs. Each chooser returns false when the user cancels and
// then leaves its output argument as it was.
class Standard_host : public Render_settings_host {
public:
    explicit Standard_host(Window_font_source font) : m_font(font) {}
    // Without a font source this is an invalid font, which the window's constructor tests for
    // before it uses it.
    wxFont window_font() const override { return m_font ? m_font() : wxFont(); }
    bool choose_shader(wxWindow* parent, const std::vector<std::string>& names, const std::string& message,
                       int* index) override
    {
        wxArrayString choices;
        for (const std::string& name : names)
            choices.Add(wxString::FromUTF8(name.c_str()));
        // The choices keep the order of the names, so the dialog's selection is also the index
        // into the caller's list.
        wxSingleChoiceDialog dialog(parent, wxString::FromUTF8(message.c_str()), CAPTION, choices);
        if (dialog.ShowModal() != wxID_OK)
            return false;
        *index = dialog.GetSelection();
        return true;
    }
    bool choose_colour(wxWindow* parent, const wxColour& start, wxColour* chosen) override
    {
        wxColourData data;
        data.SetColour(start);
        wxColourDialog dialog(parent, &data);
        if (dialog.ShowModal() != wxID_OK)
            return false;
        *chosen = dialog.GetColourData().GetColour();
        return true;
    }
    bool choose_open_file(wxWindow* parent, std::string* path) override
    {
        wxFileDialog dialog(parent, "Open", wxEmptyString, wxEmptyString, "Scene files (*.xml)|*.xml",
                            wxFD_OPEN | wxFD_FILE_MUST_EXIST);
        if (dialog.ShowModal() != wxID_OK)
            return false;
        *path = VWXHELPER::from_wx(dialog.GetPath());
        return true;
    }
    bool choose_save_file(wxWindow* parent, std::string* path) override
    {
        // The toolkit itself asks before an existing file is chosen, so saving under a new name
        // needs no call of confirm_overwrite.
        wxFileDialog dialog(parent, "Save", wxEmptyString, wxEmptyString, "Scene files (*.xml)|*.xml",
                            wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
        if (dialog.ShowModal() != wxID_OK)
            return false;
        *path = VWXHELPER::from_wx(dialog.GetPath());
        return true;
    }
    bool confirm_overwrite(wxWindow* parent, const std::string& path) override
    {
        // Only an explicit yes counts; any other way out of the box keeps the file.
        return wxMessageBox(wxString::FromUTF8(("Replace the scene settings in\n" + path + "?").c_str()), CAPTION,
                            wxYES_NO | wxICON_QUESTION, parent) == wxYES;
    }
    void show_error(wxWindow* parent, const std::string& text) override
    {
        wxMessageBox(wxString::FromUTF8(text.c_str()), CAPTION, wxOK | wxICON_ERROR, parent);
    }

private:
    Window_font_source m_font;
};

} // namespace

std::unique_ptr<Render_settings_host> make_standard_settings_host(Window_font_source font)
{
    return std::unique_ptr<Render_settings_host>(new Standard_host(font));
}

// Returns a function that opens the window on request. The font source is captured by value, so it
// stays usable after this call has returned.
Scene_settings_view_factory render_settings_dialog_factory(Window_font_source font)
{
    return [font](unsigned long long parent, Vesk_default_renderer* renderer,
                  VSDK::Invalidate_callback* callback) -> Scene_settings_view* {
        // The parent arrives as an integer handle and is turned back into a window. Nobody deletes
        // the dialog here: it destroys itself in on_close.
        Render_settings_dialog* dialog = new Render_settings_dialog(reinterpret_cast<wxWindow*>(parent), renderer,
                                                                    callback, make_standard_settings_host(font));
        dialog->Show();
        return dialog;
    };
}

// The renderer must not be null, as it is read during construction, and it must outlive the
// window, which calls it again when closing. A null host is replaced by the standard one before
// anything asks for its font.
Render_settings_dialog::Render_settings_dialog(wxWindow* parent, Vesk_default_renderer* renderer,
                                               VSDK::Invalidate_callback* callback,
                                               std::unique_ptr<Render_settings_host> host)
    : wxFrame(parent, wxID_ANY, "Render Scene Settings", wxDefaultPosition, wxSize(600, 420),
              wxDEFAULT_FRAME_STYLE | wxFRAME_FLOAT_ON_PARENT | wxWANTS_CHARS),
      m_renderer(renderer), m_callback(callback), m_host(host ? std::move(host) : make_standard_settings_host())
{
    VSETTINGS::set_window_icon_beside_executable(this, "gears.ico");
    // The two numbers as read (truncated, and held within an int so that no text makes the
    // conversion undefined); a number outside 256 ... 1024 is logged and replaced.
    long long width = 0, height = 0;
    std::string size_text;
    // A missing setting leaves both numbers at 0, so it is logged as out of range and ends in the
    // 400 by 420 default.
    if (VSETTINGS::Settings::instance()->get("veskinternal::gui::render_scene_min_size", size_text)) {
        std::istringstream in(size_text);
        in.imbue(std::locale::classic());
        double w = 0, h = 0;
        const auto whole = [](double v) {
            return std::isfinite(v) ? (long long)(std::max(-2147483648.0, std::min(2147483647.0, v))) : 0LL;
        };
        // Both numbers must be readable: "500" alone leaves width and height at 0.
        if (in >> w >> h)
            width = whole(w), height = whole(h);
    }
    const auto out_of_range = [](long long w, long long h) {
        if (LOG::mod_log)
            LOG::mod_log->error(SYSTEM::M_VRENDER, LOG::ILogger::MISC, 2,
                                "Error! Render_settings_dialog::Render_settings_dialog: "
                                "veskinternal::gui::render_scene_min_size is ot of range (%lld %lld), should be in "
                                "(256 1024)",
                                w, h);
    };
    // Width and height are judged one by one: "300 2000" keeps the width of 300 and replaces only
    // the height, by 420.
    if (width < 256 || width > 1024) {
        out_of_range(width, height);
        width = 400;
    }
    if (height < 256 || height > 1024) {
        out_of_range(width, height);
        height = 420;
    }
    SetMinSize(wxSize(int(width), int(height)));
    // Set before the controls are made, which take the frame's font as theirs.
    const wxFont font = m_host->window_font();
    if (font.IsOk())
        SetFont(font);
    SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
    const float* ambient = m_renderer->get_scene_ambient();
    // Keeps the ambient as the chooser shows it, in 8 bits a channel. on_ambient_color compares
    // against this to tell whether the user really picked something else.
    m_ambient = wxColour(channel_of(ambient[0]), channel_of(ambient[1]), channel_of(ambient[2]), 255);
    // The controls must exist before the window is registered as the renderer's view, since the
    // view's methods write into the list.
    build();
    m_renderer->set_settings_view(this);
    renew_light_list_view();
    update_ui();
    // renew_light_list_view has just marked the window stale. update_ui has already run, so
    // clearing that mark saves the first paint from doing the same work again.
    m_up_to_date = true;
}

Render_settings_dialog::~Render_settings_dialog() = default;

// Makes the controls from the light list on the left to the buttons at the bottom, and binds the
// events last, when every control that a handler may touch exists.
void Render_settings_dialog::build()
{
    wxBoxSizer* frame = new wxBoxSizer(wxVERTICAL);
    m_splitter = new wxSplitterWindow(this, ID_SPLITTER, wxDefaultPosition, wxDefaultSize, wxSP_3D, "splitter");
    // With a minimum of 0 the sash can be dragged right up to the edge.
    m_splitter->SetMinimumPaneSize(0);

    wxPanel* left = new wxPanel(m_splitter, ID_LEFT_PANE, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    wxBoxSizer* left_box = new wxBoxSizer(wxVERTICAL);
    wxStaticBoxSizer* lights = new wxStaticBoxSizer(wxVERTICAL, left, "Light List");
    // Extended mode lets several lights be selected, which selected_rows and all edits by row
    // count on.
    m_list = new wxListBox(left, ID_LIGHT_LIST, wxDefaultPosition, wxDefaultSize, 0, nullptr, wxLB_EXTENDED);
    lights->Add(m_list, 1, wxALL | wxEXPAND, 2);
    left_box->Add(lights, 1, wxALL | wxEXPAND, 5);
    left->SetSizer(left_box);

    wxPanel* pane = new wxPanel(m_splitter, ID_RIGHT_PANE, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    wxBoxSizer* right = new wxBoxSizer(wxVERTICAL);
    wxStaticBoxSizer* parameters = new wxStaticBoxSizer(wxVERTICAL, pane, "Selected Light Parameters");
    wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
    // The third state can be set only by the program, not by a click: update_light_parameters uses
    // it when the selected lights differ.
    m_on = new wxCheckBox(pane, ID_ON, "On", wxDefaultPosition, wxDefaultSize, wxCHK_3STATE | wxALIGN_RIGHT);
    m_on->SetValue(true);
    row->Add(m_on, 1, wxALL | wxALIGN_CENTER_VERTICAL, 2);
    row->Add(new wxStaticText(pane, wxID_ANY, "Light Type:", wxDefaultPosition, wxDefaultSize, wxALIGN_RIGHT), 1,
             wxLEFT | wxTOP | wxBOTTOM | wxALIGN_CENTER_VERTICAL, 2);
    // The order of the names is the numbering of the light types: the index chosen goes to
    // set_light_type as it is.
    const wxString types[] = {"Point", "Spot", "Infinite", "Planar"};
    m_type = new wxChoice(pane, ID_LIGHT_TYPE, wxDefaultPosition, wxDefaultSize, 4, types);
    row->Add(m_type, 2, wxRIGHT | wxALIGN_CENTER_VERTICAL, 10);
    parameters->Add(row, 0, wxALL | wxEXPAND, 2);

    row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(pane, wxID_ANY, "Coordinate System:", wxDefaultPosition, wxDefaultSize, wxALIGN_RIGHT),
             0, wxLEFT | wxTOP | wxBOTTOM | wxALIGN_CENTER_VERTICAL, 5);
    m_world = new wxRadioButton(pane, ID_WORLD, "World", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    m_camera = new wxRadioButton(pane, ID_CAMERA, "Camera");
    // Neither button is set at first: no light has been looked at yet, and both clear is also how
    // a mixed selection is shown.
    m_world->SetValue(false);
    m_camera->SetValue(false);
    row->Add(m_world, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    row->Add(m_camera, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    parameters->Add(row, 0, wxLEFT | wxRIGHT | wxTOP, 5);

    // Each label on the row of its fields, whatever height the toolkit gives a text field; the
    // spread and distance rows keep two thirds of their width empty so that their one field
    // lines up with an x field.
    wxFlexGridSizer* grid = new wxFlexGridSizer(4, 4, 2, 0);
    for (int c = 1; c < 4; ++c)
        grid->AddGrowableCol(c);
    const char* labels[4] = {"Position:", "Direction:", "Spread:", "Distance Limit:"};
    // Counts the text fields across the grid: 3 + 3 + 1 + 1 = 8. A field's id is ID_POS_X plus
    // this number, so the ids must run in the same order as the rows and columns.
    int field = 0;
    for (int r = 0; r < 4; ++r) {
        grid->Add(new wxStaticText(pane, wxID_ANY, labels[r], wxDefaultPosition, wxDefaultSize, wxALIGN_LEFT), 0,
                  wxLEFT | wxRIGHT | wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL, 5);
        for (int c = 0; c < 3; ++c) {
            // The first two rows get a field in each column and the others only in column 0: row
            // 1, column 2 is a field, row 2, column 1 a spacer.
            if (c < (r < 2 ? 3 : 1)) {
                m_fields[field] = new wxTextCtrl(pane, ID_POS_X + field);
                grid->Add(m_fields[field], 1, wxLEFT | wxRIGHT | wxEXPAND, 5);
                ++field;
            } else {
                grid->Add(5, 5, 0, wxLEFT | wxRIGHT, 5);
            }
        }
    }
    parameters->Add(grid, 0, wxALL | wxEXPAND, 5);

    row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(pane, wxID_ANY, "Light Shader:", wxDefaultPosition, wxDefaultSize, wxALIGN_RIGHT), 0,
             wxLEFT | wxTOP | wxBOTTOM | wxALIGN_CENTER_VERTICAL, 5);
    // No automatic resizing, so a long shader name set later does not change the width of the
    // label and push the button aside.
    m_shader_label = new wxStaticText(pane, wxID_ANY, "None", wxDefaultPosition, wxDefaultSize,
                                      wxSUNKEN_BORDER | wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
    row->Add(m_shader_label, 1, wxALL | wxALIGN_CENTER_VERTICAL | wxFIXED_MINSIZE, 5);
    m_choose = new wxButton(pane, ID_CHOOSE, "Choose...");
    row->Add(m_choose, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    parameters->Add(row, 0, wxALL | wxEXPAND, 5);
    right->Add(parameters, 1, wxALL | wxEXPAND, 5);

    row = new wxBoxSizer(wxHORIZONTAL);
    m_add = new wxButton(pane, ID_ADD, "Add light...");
    m_remove = new wxButton(pane, ID_REMOVE, "Remove light");
    row->Add(m_add, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    row->Add(m_remove, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    row->Add(new wxButton(pane, ID_AMBIENT, "Ambient Color"), 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    right->Add(row, 0, wxALL, 5);
    pane->SetSizer(right);

    m_splitter->SplitVertically(left, pane, 200);
    frame->Add(m_splitter, 1, wxALL | wxEXPAND, 5);
    frame->Add(new wxStaticLine(this, wxID_ANY), 0, wxALL | wxEXPAND, 5);

    row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(this, wxID_ANY, "Volume Shader:", wxDefaultPosition, wxDefaultSize, wxALIGN_RIGHT), 0,
             wxLEFT | wxTOP | wxBOTTOM | wxALIGN_CENTER_VERTICAL, 5);
    m_volume = new wxChoice(this, ID_VOLUME);
    row->Add(m_volume, 1, wxTOP | wxBOTTOM | wxRIGHT | wxALIGN_CENTER_VERTICAL, 5);
    row->Add(10, 5, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    row->Add(new wxStaticText(this, wxID_ANY, "Environment Shader:", wxDefaultPosition, wxDefaultSize, wxALIGN_RIGHT),
             0, wxLEFT | wxTOP | wxBOTTOM | wxALIGN_CENTER_VERTICAL, 5);
    m_environment = new wxChoice(this, ID_ENVIRONMENT);
    row->Add(m_environment, 1, wxTOP | wxBOTTOM | wxRIGHT | wxALIGN_CENTER_VERTICAL, 5);
    frame->Add(row, 0, wxALL | wxEXPAND, 5);

    row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxButton(this, ID_LOAD, "Load..."), 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    row->Add(new wxButton(this, ID_SAVE, "Save"), 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    row->Add(new wxButton(this, ID_SAVE_AS, "Save as..."), 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    row->Add(new wxStaticText(this, wxID_ANY, "Current scene:"), 0, wxLEFT | wxTOP | wxBOTTOM | wxALIGN_CENTER_VERTICAL, 5);
    m_scene_label = new wxStaticText(this, ID_SCENE_LABEL, "untitled", wxDefaultPosition, wxDefaultSize,
                                     wxSUNKEN_BORDER | wxALIGN_RIGHT | wxST_NO_AUTORESIZE);
    row->Add(m_scene_label, 1, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    row->Add(5, 5, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    row->Add(new wxButton(this, ID_CLOSE, "Close"), 0, wxALL | wxALIGN_BOTTOM, 10);
    frame->Add(row, 0, wxEXPAND);
    SetSizer(frame);

    // Command events climb from a control through its pane to the frame, so binding here by id
    // also reaches the controls inside the splitter. Close raises the close event, so the button
    // takes the same way out as the window's own close box.
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Close(false); }, ID_CLOSE);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_add_light(); }, ID_ADD);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_remove_light(); }, ID_REMOVE);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_ambient_color(); }, ID_AMBIENT);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_choose_shader(); }, ID_CHOOSE);
    Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { on_light_list_selected(); }, ID_LIGHT_LIST);
    Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { on_volume_selected(); }, ID_VOLUME);
    Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { on_environment_selected(); }, ID_ENVIRONMENT);
    Bind(wxEVT_CHOICE,
         [this](wxCommandEvent&) {
             for (int i : selected_rows())
                 m_renderer->set_light_type(unsigned(i), m_type->GetSelection());
         },
         ID_LIGHT_TYPE);
    Bind(wxEVT_CHECKBOX,
         [this](wxCommandEvent&) {
             for (int i : selected_rows())
                 m_renderer->set_light_on_off(unsigned(i), m_on->Get3StateValue() == wxCHK_CHECKED);
         },
         ID_ON);
    // Needs the eight ids to be consecutive. The id is captured by value, as the loop variable is
    // gone when the event comes.
    for (int id = ID_POS_X; id <= ID_DISTANCE; ++id)
        Bind(wxEVT_TEXT, [this, id](wxCommandEvent&) { on_text(id); }, id);
    // Both buttons run the same handler, which reads the world button alone: world clear means
    // camera space.
    for (int id : {int(ID_WORLD), int(ID_CAMERA)})
        Bind(wxEVT_RADIOBUTTON,
             [this](wxCommandEvent&) {
                 for (int i : selected_rows())
                     m_renderer->set_light_camera_space(unsigned(i), !m_world->GetValue());
             },
             id);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_load_scene(); }, ID_LOAD);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_save_scene(); }, ID_SAVE);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_save_scene_as(); }, ID_SAVE_AS);
    Bind(wxEVT_CLOSE_WINDOW, &Render_settings_dialog::on_close, this);
    Bind(wxEVT_PAINT, &Render_settings_dialog::on_paint, this);
    // The hook sees a key before the control with the focus gets it, so Escape also works while
    // the user is typing in a field.
    Bind(wxEVT_CHAR_HOOK, &Render_settings_dialog::on_char_hook, this);
}

// Shows the window first and measures it afterwards, because the sizes of the controls are
// reliable only then.
bool Render_settings_dialog::Show(bool show)
{
    const bool changed = wxFrame::Show(show);
    // The toolkit's controls may need more room than the window is given, and it tells their
    // sizes in the window's font only once they are shown: none may stay squeezed out of sight.
    if (show && GetSizer()) {
        wxSize size = GetSize();
        // Only grows the window, each direction by itself: 600 by 420 with a need of 580 by 500
        // becomes 600 by 500.
        size.IncTo(GetSizer()->ComputeFittingWindowSize(this));
        if (size != GetSize())
            SetSize(size);
    }
    return changed;
}

// Null for an id that is not one of the number fields.
wxTextCtrl* Render_settings_dialog::get_field(int id) const
{
    return id >= ID_POS_X && id <= ID_DISTANCE ? m_fields[id - ID_POS_X] : nullptr;
}

// The selected rows as a copy in rising order, empty when nothing is selected. Being a copy, it
// stays valid while the caller changes the list.
std::vector<int> Render_settings_dialog::selected_rows() const
{
    wxArrayInt selections;
    m_list->GetSelections(selections);
    std::vector<int> rows(selections.begin(), selections.end());
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Cheap enough to call repeatedly: the work waits for the next paint, so several calls in a row
// lead to a single update.
void Render_settings_dialog::invalidate_ui()
{
    m_up_to_date = false;
    Refresh(false);
}

// Builds the list anew from the renderer. The selection is restored from the flag kept with each
// light, so it survives the rebuild.
void Render_settings_dialog::renew_light_list_view()
{
    m_list->Clear();
    for (unsigned i = 0; i < m_renderer->get_light_count(); ++i) {
        m_list->Append(wxString::FromUTF8(m_renderer->get_light(i).shader_name.c_str()));
        if (m_renderer->get_light(i).selected)
            m_list->SetSelection(int(i));
    }
    invalidate_ui();
}

void Render_settings_dialog::clear_light_list_view()
{
    // Empties only what is shown; the renderer's lights and their selection flags stay.
    if (m_list->GetCount() > 0)
        m_list->Clear();
}

// Copies the list's selection into the renderer's flags, from which renew_light_list_view can
// restore it.
void Render_settings_dialog::on_light_list_selected()
{
    // Stops at the shorter of the two, so a list and a renderer that differ in length for a moment
    // never lead to an index out of range.
    for (unsigned i = 0; i < m_list->GetCount() && i < m_renderer->get_light_count(); ++i)
        m_renderer->set_light_selected(i, m_list->IsSelected(int(i)));
    update_light_parameters();
}

// Shows what the selected lights have in common. A value that differs between them is shown as
// blank, unset or undetermined, so the user does not take the first light's value for that of all.
void Render_settings_dialog::update_light_parameters()
{
    const std::vector<int> rows = selected_rows();
    wxWindow* controls[] = {m_on,        m_type,      m_fields[0], m_fields[1], m_fields[2], m_fields[3], m_fields[4],
                            m_fields[5], m_fields[6], m_fields[7], m_world,     m_camera,    m_choose,    m_remove};
    // With no row selected there is nothing to write to, so all parameter controls and the remove
    // button are switched off together.
    for (wxWindow* control : controls)
        control->Enable(!rows.empty());
    if (rows.empty()) {
        m_shader_label->SetLabel("");
        return;
    }
    const Vesk_default_renderer::Light_instance& first = m_renderer->get_light(unsigned(rows[0]));
    // Each flag starts true and falls at the first light that differs from the first one. With a
    // single row they all stay true.
    bool on = true, type = true, camera = true, name = true;
    bool numbers[8] = {true, true, true, true, true, true, true, true};
    // The order of the values is the order of the text fields, so the same k picks a light's
    // number and its field.
    auto values = [](const Vesk_default_renderer::Light_instance& light, int k) {
        const float all[8] = {light.position[0],  light.position[1],  light.position[2], light.direction[0],
                              light.direction[1], light.direction[2], light.spread,      light.distance_limit};
        return all[k];
    };
    for (int row : rows) {
        const Vesk_default_renderer::Light_instance& light = m_renderer->get_light(unsigned(row));
        on = on && light.on_off == first.on_off;
        type = type && light.type == first.type;
        camera = camera && light.camera_space == first.camera_space;
        name = name && light.shader_name == first.shader_name;
        for (int k = 0; k < 8; ++k)
            numbers[k] = numbers[k] && values(light, k) == values(first, k);
    }
    m_on->Set3StateValue(on ? (first.on_off ? wxCHK_CHECKED : wxCHK_UNCHECKED) : wxCHK_UNDETERMINED);
    // A type outside 0 to 3 has no entry in the list and is shown as no selection.
    m_type->SetSelection(type && first.type >= 0 && first.type < 4 ? first.type : wxNOT_FOUND);
    // Setting a text runs on_text. For differing lights the text is empty, which on_text refuses,
    // so showing a mixed selection does not overwrite the separate values.
    for (int k = 0; k < 8; ++k) {
        // The spread is kept in radians and shown in degrees: 0.785398 times 57.29578 is shown as
        // 45. on_text converts back.
        const float value = k == 6 ? 57.29578f * first.spread : values(first, k);
        // The notifying setter: a changed text is written back as the user's would be.
        m_fields[k]->SetValue(numbers[k] ? wxString(number_text(value)) : wxString());
    }
    // Lights in different spaces leave both buttons clear, since camera is false for such a
    // selection.
    m_world->SetValue(camera && !first.camera_space);
    m_camera->SetValue(camera && first.camera_space);
    m_shader_label->SetLabel(name ? wxString::FromUTF8(first.shader_name.c_str()) : wxString());
}

// Runs at each change of the text, not at the end of typing. A half typed number such as "-" is
// not a number yet, and the lights keep their last value until it is.
void Render_settings_dialog::on_text(int id)
{
    double number = 0;
    if (!parse_number(VWXHELPER::from_wx(get_field(id)->GetValue()), &number))
        return;
    // 0 to 2 are the position, 3 to 5 the direction, 6 the spread and 7 the distance limit.
    const int k = id - ID_POS_X;
    for (int row : selected_rows()) {
        const unsigned i = unsigned(row);
        const Vesk_default_renderer::Light_instance& light = m_renderer->get_light(i);
        if (k < 3) {
            // The renderer takes a whole vector, so the two other components are read from each
            // light in turn. Several lights can thus share a new x and keep their own y and z.
            float p[3] = {light.position[0], light.position[1], light.position[2]};
            p[k] = float(number);
            m_renderer->set_light_position(i, p);
        } else if (k < 6) {
            float d[3] = {light.direction[0], light.direction[1], light.direction[2]};
            // Field 4, for example, is the second direction component, d[1].
            d[k - 3] = float(number);
            m_renderer->set_light_direction(i, d);
        } else if (k == 6) {
            // Degrees to radians: 45 is stored as 0.785398.
            m_renderer->set_light_spread(i, float(number * 0.017453292519943295));
        } else {
            m_renderer->set_light_distance_limit(i, float(number));
        }
    }
}

// Returns the chosen node with a reference of its own, which the caller must release, or null when
// the user cancels or the index does not fit the list.
VSDK::IGraph_node* Render_settings_dialog::choose_shader(const std::vector<VSDK::IGraph_node*>& list,
                                                          const std::string& message)
{
    std::vector<std::string> names;
    for (VSDK::IGraph_node* node : list)
        names.push_back(name_of(node));
    int index = -1;
    if (!m_host->choose_shader(this, names, message, &index) || index < 0 || size_t(index) >= list.size())
        return nullptr;
    // Taken because the caller still releases the whole list; the chosen node must not depend on
    // the reference held there.
    list[size_t(index)]->reference();
    return list[size_t(index)];
}

// Makes the new light the only selected one, in the renderer and in the list. It relies on the
// renderer adding the light at the end, index n - 1.
bool Render_settings_dialog::append_light(VSDK::IGraph_node* node)
{
    m_renderer->add_light_instance(node);
    const unsigned n = m_renderer->get_light_count();
    for (unsigned i = 0; i < n; ++i)
        m_renderer->set_light_selected(i, false);
    m_renderer->set_light_selected(n - 1, true);
    m_list->Append(wxString::FromUTF8(m_renderer->get_light(n - 1).shader_name.c_str()));
    // Selecting a row by program sends no event, and in an extended list it adds to the selection.
    // So the old rows are deselected here by hand, and the renderer's flags were set separately
    // above.
    for (unsigned i = 0; i < n; ++i)
        m_list->Deselect(int(i));
    m_list->SetSelection(int(n - 1));
    return true;
}

void Render_settings_dialog::on_add_light()
{
    std::vector<VSDK::IGraph_node*> list = m_renderer->get_sub_shaders("light");
    if (list.empty())
        return;
    if (VSDK::IGraph_node* node = choose_shader(list, "Select Light Shader")) {
        append_light(node);
        update_light_parameters();
        // Gives back the reference taken by choose_shader; the one in the list is released
        // separately below.
        node->release();
    }
    release_interfaces(list);
}

// Removes one light and selects a neighbour, so the user can go on removing without picking a row
// again. A row outside the renderer's lights is refused.
bool Render_settings_dialog::remove_light(int row)
{
    if (row < 0 || unsigned(row) >= m_renderer->get_light_count())
        return false;
    m_renderer->remove_light_instance(unsigned(row));
    if (m_list->GetCount() > 0) {
        // The row above is next: after row 3 comes row 2. Row 0 has none above it, so the last row
        // is taken.
        const int j = row == 0 ? int(m_list->GetCount()) - 1 : row - 1;
        m_list->SetSelection(j);
        m_renderer->set_light_selected(unsigned(j), true);
    }
    return true;
}

// Goes from the highest row down. Removing a light moves the later ones up, so with rows 1 and 4
// selected, taking 1 first would turn 4 into a different light.
void Render_settings_dialog::on_remove_light()
{
    const std::vector<int> rows = selected_rows();
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        remove_light(*it);
    update_light_parameters();
}

// Sets the shader first and then exchanges the row's text, so that the list shows the name the
// renderer has stored for the light.
bool Render_settings_dialog::replace_shader(int row, VSDK::IGraph_node* node)
{
    if (row < 0 || unsigned(row) >= m_renderer->get_light_count())
        return false;
    m_renderer->set_light_shader(unsigned(row), node);
    m_list->Delete(unsigned(row));
    m_list->Insert(wxString::FromUTF8(m_renderer->get_light(unsigned(row)).shader_name.c_str()), unsigned(row));
    return true;
}

void Render_settings_dialog::on_choose_shader()
{
    std::vector<VSDK::IGraph_node*> list = m_renderer->get_sub_shaders("light");
    if (list.empty())
        return;
    if (VSDK::IGraph_node* node = choose_shader(list, "Select Light Shader")) {
        // The selected rows are fetched once, before the loop begins, so replacing list rows
        // inside it does not change which lights are visited.
        for (int row : selected_rows())
            replace_shader(row, node);
        m_shader_label->SetLabel(wxString::FromUTF8(name_of(node).c_str()));
        node->release();
    }
    release_interfaces(list);
}

// Refills a choice with the default entry followed by the shaders' names. The nodes themselves are
// not kept, so the caller may release the list right afterwards.
void Render_settings_dialog::update_shader_list(const std::vector<VSDK::IGraph_node*>& list,
                                                VSDK::IGraph_node* current, wxChoice* choice)
{
    choice->Clear();
    choice->Append(DEFAULT_ENTRY);
    // Entry 0 is the default, so shader k stands at k + 1. The 0 stays when no shader is set or
    // when the current one's name is not in the list.
    int selected = 0;
    for (size_t k = 0; k < list.size(); ++k) {
        choice->Append(wxString::FromUTF8(name_of(list[k]).c_str()));
        if (current && name_of(list[k]) == name_of(current))
            selected = int(k) + 1;
    }
    choice->SetSelection(selected);
}

void Render_settings_dialog::update_ui()
{
    // Role 0 is the environment and role 1 the volume; both go through the same steps.
    for (int role = 0; role < 2; ++role) {
        std::vector<VSDK::IGraph_node*> list = m_renderer->get_sub_shaders(role == 0 ? "environment" : "volume");
        VSDK::IGraph_node* current = role == 0 ? m_renderer->get_environment_shader() : m_renderer->get_volume_shader();
        update_shader_list(list, current, role == 0 ? m_environment : m_volume);
        release_interfaces(list);
        // The getters hand out a reference with the shader, which has to be given back once its
        // name has been compared.
        if (current)
            current->release();
    }
    std::vector<VSDK::IGraph_node*> lights = m_renderer->get_sub_shaders("light");
    // Without a light shader in the project there is nothing to add, and on_add_light would return
    // at once.
    m_add->Enable(!lights.empty());
    release_interfaces(lights);
    const std::string& file = m_renderer->get_scene_settings_file();
    m_scene_label->SetLabel(file.empty() ? wxString("untitled") : wxString::FromUTF8(file.c_str()));
    // The label's text may have changed, so the rows are arranged again.
    Layout();
}

// Finds the chosen shader by its name in a list fetched anew, since the choice holds only texts
// and the nodes that filled it were released.
void Render_settings_dialog::on_environment_selected()
{
    const std::string text = VWXHELPER::from_wx(m_environment->GetStringSelection());
    if (text == DEFAULT_ENTRY) {
        // The default entry means no shader. The cast gives the null a type, so that it selects
        // the setter that takes a node.
        m_renderer->set_environment_shader(static_cast<VSDK::IGraph_node*>(nullptr));
        return;
    }
    std::vector<VSDK::IGraph_node*> list = m_renderer->get_sub_shaders("environment");
    for (VSDK::IGraph_node* node : list)
        if (name_of(node) == text) {
            m_renderer->set_environment_shader(node);
            // Leaves the loop but not the method: the list still has to be released below.
            break;
        }
    release_interfaces(list);
}

// Works like on_environment_selected: the default entry clears the shader, and any other name is
// looked up in a fresh list.
void Render_settings_dialog::on_volume_selected()
{
    const std::string text = VWXHELPER::from_wx(m_volume->GetStringSelection());
    if (text == DEFAULT_ENTRY) {
        m_renderer->set_volume_shader(static_cast<VSDK::IGraph_node*>(nullptr));
        return;
    }
    std::vector<VSDK::IGraph_node*> list = m_renderer->get_sub_shaders("volume");
    for (VSDK::IGraph_node* node : list)
        if (name_of(node) == text) {
            m_renderer->set_volume_shader(node);
            break;
        }
    release_interfaces(list);
}

void Render_settings_dialog::on_ambient_color()
{
    wxColour chosen;
    if (!m_host->choose_colour(this, m_ambient, &chosen))
        return;
    // The same colour confirmed again changes nothing: the scene keeps its exact ambient,
    // values above 1 included, however often the chooser is opened and confirmed.
    if (chosen.Red() == m_ambient.Red() && chosen.Green() == m_ambient.Green() && chosen.Blue() == m_ambient.Blue() &&
        chosen.Alpha() == m_ambient.Alpha())
        return;
    m_ambient = chosen;
    // Back from 8 bits to the range 0 to 1: 255 becomes 1 and 128 about 0.502. A newly chosen
    // colour therefore never exceeds 1, unlike an ambient from a scene.
    const float color[4] = {chosen.Red() / 255.0f, chosen.Green() / 255.0f, chosen.Blue() / 255.0f,
                            chosen.Alpha() / 255.0f};
    m_renderer->set_scene_ambient(color);
    // The callback is optional; without one the renderer has the new colour but nobody is asked to
    // draw again here.
    if (m_callback)
        m_callback->invalidate();
}

// Reads into a local scene first, so a file that cannot be read leaves the renderer and the window
// as they were.
void Render_settings_dialog::on_load_scene()
{
    std::string path;
    if (!m_host->choose_open_file(this, &path))
        return;
    Scene_settings scene;
    std::string error;
    if (!read_scene_settings_file(path, &scene, &error)) {
        m_host->show_error(this, "Error reading file");
        return;
    }
    apply_scene_settings(scene, *m_renderer, true);
    // Done before the list is renewed below, since its rows take the shader names from the
    // renderer.
    m_renderer->resolve_deferred_shaders();
    m_renderer->set_scene_settings_file(path);
    renew_light_list_view();
    invalidate_ui();
    if (m_callback)
        m_callback->invalidate();
}

// Writes the renderer's current scene and tells the user when that fails. Callers record the path
// only on true, so a failed save does not change the current scene file.
bool Render_settings_dialog::write_scene(const std::string& path)
{
    std::string error;
    if (write_scene_settings_file(path, scene_of(*m_renderer), true, &error))
        return true;
    m_host->show_error(this, "Error: was not able to write to:\n" + path);
    return false;
}

void Render_settings_dialog::on_save_scene_as()
{
    std::string path;
    if (!m_host->choose_save_file(this, &path))
        return;
    if (write_scene(path)) {
        m_renderer->set_scene_settings_file(path);
        // The next paint puts the new file name into the scene label.
        invalidate_ui();
    }
}

// Saves to the current file without asking for a name; a scene that has no file yet goes through
// on_save_scene_as.
void Render_settings_dialog::on_save_scene()
{
    const std::string path = m_renderer->get_scene_settings_file();
    if (path.empty()) {
        on_save_scene_as();
        return;
    }
    // A file found beside the project was never chosen here: replacing it needs a yes.
    if (m_renderer->is_scene_settings_file_found() && !m_host->confirm_overwrite(this, path))
        return;
    if (write_scene(path))
        m_renderer->set_scene_settings_file(path);
}

// Tells the renderer first, while the window still exists. Destroy only queues the deletion of a
// frame, so this handler can return before the object goes.
void Render_settings_dialog::on_close(wxCloseEvent&)
{
    m_renderer->render_settings_closed();
    Destroy();
}

// The place where a stale window catches up: however many changes came before, the controls are
// read from the renderer once.
void Render_settings_dialog::on_paint(wxPaintEvent& event)
{
    if (!m_up_to_date) {
        update_ui();
        m_up_to_date = true;
    }
    // Nothing is drawn here, so the event must go on to the toolkit's own paint handling.
    event.Skip();
}

// Escape is used up here and closes the window. Other keys are passed on, or typing would never
// reach the fields.
void Render_settings_dialog::on_char_hook(wxKeyEvent& event)
{
    if (event.GetKeyCode() == WXK_ESCAPE) {
        Close(false);
        return;
    }
    event.Skip();
}

} // namespace VRENDER
} // namespace QV
