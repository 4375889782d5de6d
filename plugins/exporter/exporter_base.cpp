/*
 * Builds an exporter's option panel inside a host window, takes it down again, and keeps the
 * settings that outlive it. Settings sit in a map sorted by key, which the host walks by index and
 * the exporter reads by key. The file settings have to be registered before a panel opens, because
 * the file row is filled from them; an uncancelled remove_ui writes the field back, and
 * get_export_file_name reads that value later without a panel. The panel can go through remove_ui
 * or through the host destroying it, and both ways end with the event handler popped and the
 * window pointers null.
 */
#include "plugins/exporter/exporter_base.h"

#include "plugins/exporter/export_routines.h"
#include "plugins/exporter/file_chooser.h"
#include "plugins/exporter/veskexport_log.h"

#include <wx/button.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace QV {
namespace VESKEXPORT {

wxBEGIN_EVENT_TABLE(Exporter_base_eventhandler, wxEvtHandler)
    EVT_BUTTON(ID_CHOOSE_FILE, Exporter_base_eventhandler::on_choose_file)
wxEND_EVENT_TABLE()

void Exporter_base_eventhandler::on_choose_file(wxCommandEvent&)
{
    // "exportfile" is the same word register_export_file puts into the setting and text keys.
    File_chooser chooser(exporter->get_window(), exporter, "exportfile");
    std::string path;
    if (chooser.get_save_file(path)) {
        // Only the text field changes here; the stored setting follows when remove_ui runs
        // uncancelled.
        if (wxTextCtrl* field = wxDynamicCast(exporter->get_top_panel()->FindWindow(ID_FILE_NAME), wxTextCtrl))
            field->SetValue(wxString::FromUTF8(path.c_str()));
    }
}

// The handler member only stores the pointer, so passing this before construction ends is fine. No
// setting can be registered here: the keys need get_language, which is pure virtual until a
// derived object exists.
Exporter_base::Exporter_base(const char* name)
    : m_eventhandler(this), m_name(name ? name : "none"), m_prompts(&toolkit_prompts())
{
}

// By now the derived part is gone, so the window_closing that remove_ui calls is the empty one of
// this class.
Exporter_base::~Exporter_base()
{
    // A panel still open goes first, so that no window keeps our handler on its chain.
    if (m_top_panel)
        remove_ui(nullptr, true);
}

VSDK::Interface* Exporter_base::get_interface(int id)
{
    if (id != INTERFACE_ID)
        return nullptr;
    reference();
    return this;
}

// The index is a position in key order, not an identity: with keys "a" and "c", adding "b" moves
// "c" from 1 to 2. Indexes should therefore not be kept across a call that may add a setting.
const Exporter_base::Setting_record* Exporter_base::record(unsigned index) const
{
    if (index >= m_settings.size())
        return nullptr;
    auto it = m_settings.begin();
    std::advance(it, index);
    return &it->second;
}

const char* Exporter_base::get_setting_name(unsigned index)
{
    const Setting_record* found = record(index);
    return found ? found->name.c_str() : nullptr;
}

const char* Exporter_base::get_setting_default(unsigned index)
{
    const Setting_record* found = record(index);
    return found ? found->default_value.c_str() : nullptr;
}

// The pointer goes into the stored string, so it holds only until that setting's value is next
// changed.
const char* Exporter_base::get_setting_value(unsigned index)
{
    const Setting_record* found = record(index);
    return found ? found->value.c_str() : nullptr;
}

// An index out of range is ignored and a null value is stored as an empty string. The default
// stays as it was.
void Exporter_base::set_setting_value(unsigned index, const char* value)
{
    if (const Setting_record* found = record(index))
        const_cast<Setting_record*>(found)->value = value ? value : "";
}

void Exporter_base::window_closing(wxWindow*, bool) {}

std::string Exporter_base::get_exporter_setting(const std::string& key) const
{
    auto it = m_exporter_settings.find(key);
    return it == m_exporter_settings.end() ? std::string("<undefined>") : it->second;
}

void Exporter_base::debug_dump_exporter_setting() const
{
    std::fprintf(stderr, "DEBUG: Exporter_base::debug_dump_exporter_setting: # of entries = %u\n",
                 static_cast<unsigned>(m_exporter_settings.size()));
    for (const auto& entry : m_exporter_settings)
        std::fprintf(stderr, "DEBUG: key = %s, val = %s\n", entry.first.c_str(), entry.second.c_str());
}

// A name "My Tool" with language "HLSL" gives "vesk_exporter_My_Tool_HLSL". Only spaces are
// replaced, and a null language leaves the key ending in "_". Stored settings are found by this
// key, so a changed name or language loses them.
std::string Exporter_base::get_base_setting_key() const
{
    std::string key = std::string("vesk_exporter_") + get_name() + "_" + (get_language() ? get_language() : "");
    for (char& c : key)
        if (c == ' ')
            c = '_';
    return key;
}

// A missing key is logged and answered with an empty string, which the caller can't tell from a
// setting that is empty.
std::string Exporter_base::get_own_setting_value(const std::string& key) const
{
    auto it = m_settings.find(key);
    if (it == m_settings.end()) {
        Veskexport_log::instance()->out("Warning: can not find the key in setting [" + key + "]\n");
        return std::string();
    }
    return it->second.value;
}

// The first call for a key fixes its default as well as its value; later calls change the value
// alone.
void Exporter_base::set_own_setting_value(const std::string& key, const std::string& value)
{
    auto it = m_settings.find(key);
    if (it != m_settings.end())
        it->second.value = value;
    else
        m_settings[key] = Setting_record{key, value, value};
}

wxFont Exporter_base::get_os_specific_font(int size_class, int weight)
{
    const int points = size_class == 1 ? 9 : size_class == 2 ? 10 : 11;
    return wxFont(points, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, static_cast<wxFontWeight>(weight), false,
                  "DejaVu LGC Sans");
}

// The setting wins over the member, which serves only while the setting isn't registered. Text
// typed into an open panel isn't seen here until the panel is closed.
std::string Exporter_base::get_export_file_name() const
{
    const std::string key = get_base_setting_key() + "_exportfile_save";
    auto it = m_settings.find(key);
    return it == m_settings.end() ? m_export_file_name : it->second.value;
}

void Exporter_base::create_new_container(unsigned long long parent_handle)
{
    // The host's handle is a wxWindow pointer carried as an integer.
    m_parent_window = reinterpret_cast<wxWindow*>(static_cast<std::uintptr_t>(parent_handle));
    m_top_panel = new wxPanel(m_parent_window, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                              wxTAB_TRAVERSAL | wxNO_BORDER);
    // Command events of the child controls travel up to the panel, which is how the browse
    // button's click reaches this handler.
    m_top_panel->PushEventHandler(&m_eventhandler);
    // A host may destroy its window with the panel still in it: the handlers come off before
    // the toolkit checks for them, and no pointer to the panel's widgets stays behind.
    m_top_panel->Bind(wxEVT_DESTROY, [this](wxWindowDestroyEvent& event) {
        // Destroy events of child widgets travel up to the panel too, so the event's object is
        // compared. After remove_ui the pointer is null and nothing is done twice.
        if (m_top_panel && event.GetEventObject() == m_top_panel)
            panel_destroyed();
        event.Skip();
    });
    wxBoxSizer* outer = new wxBoxSizer(wxVERTICAL);
    wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
    outer->Add(row, 1, wxEXPAND | wxALL, CONTAINER_BORDER);
    row->Add(m_top_panel, 1, wxEXPAND);
    m_parent_window->SetSizer(outer);
}

int Exporter_base::create_ui(unsigned long long parent_handle, int width, VSDK::IGraph_view* view)
{
    // Every panel needs a window of the host to live in; a second panel replaces the first.
    if (parent_handle == 0)
        return 0;
    // The old panel is closed as cancelled, so a file name typed in it is dropped.
    if (m_top_panel)
        remove_ui(view, true);
    create_new_container(parent_handle);
    // The host sizes its panel to the height answered: the container's border is part of it,
    // or the panel's last row is squeezed.
    const int height = create_window(m_top_panel, width, view);
    // With a border of 5, a height of 40 is answered as 50; zero or less is passed on unchanged.
    return height > 0 ? height + 2 * CONTAINER_BORDER : height;
}

bool Exporter_base::remove_ui(VSDK::IGraph_view*, bool cancelled)
{
    if (!m_top_panel)
        return false;
    if (!cancelled && m_file_name_ctrl) {
        m_export_file_name = m_file_name_ctrl->GetValue().ToStdString(wxConvUTF8);
        set_own_setting_value(get_base_setting_key() + "_exportfile_save", m_export_file_name);
    }
    // Derived exporters read their controls in this call, so it has to come before the panel is
    // destroyed.
    window_closing(m_top_panel, cancelled);
    // The toolkit refuses to destroy a window with handlers still pushed on it; ours are not
    // owned by the window, so they are popped, not deleted.
    while (m_top_panel->GetEventHandler() != m_top_panel)
        m_top_panel->PopEventHandler(false);
    // This deletes the sizers made by create_new_container, which would otherwise still refer to
    // the panel.
    if (m_parent_window)
        m_parent_window->SetSizer(nullptr);
    // The members are cleared before Destroy, so the destroy event finds no current panel and
    // panel_destroyed doesn't run as well.
    wxWindow* panel = m_top_panel;
    m_top_panel = nullptr;
    m_parent_window = nullptr;
    m_file_name_ctrl = nullptr;
    return panel->Destroy();
}

void Exporter_base::panel_destroyed()
{
    // Reported as cancelled, so the file name setting keeps its last stored value.
    window_closing(m_top_panel, true);
    while (m_top_panel->GetEventHandler() != m_top_panel)
        m_top_panel->PopEventHandler(false);
    // The host's window goes too, and its sizer with it.
    m_top_panel = nullptr;
    m_parent_window = nullptr;
    m_file_name_ctrl = nullptr;
}

void Exporter_base::set_ui_size(int width, int height)
{
    if (!m_parent_window || !m_top_panel)
        return;
    // The size is set twice, first 4 pixels larger each way, so that the second call is a real
    // change even when the panel already has the size: 300 by 100 goes through 304 by 104.
    const wxPoint at = m_top_panel->GetPosition();
    m_top_panel->SetSize(at.x, at.y, width + 4, height + 4, wxSIZE_FORCE);
    m_top_panel->SetSize(at.x, at.y, width, height, wxSIZE_FORCE);
}

void Exporter_base::create_common_ui(wxBoxSizer* sizer)
{
    const wxFont font = get_os_specific_font(1, wxFONTWEIGHT_NORMAL);
    // An unregistered setting gives an empty field and a log line.
    m_export_file_name = get_own_setting_value(get_base_setting_key() + "_exportfile_save");
    wxStaticText* label = new wxStaticText(m_top_panel, wxID_ANY, "File name:");
    label->SetFont(font);
    // on_choose_file finds the field by this id.
    m_file_name_ctrl = new wxTextCtrl(m_top_panel, ID_FILE_NAME, wxString::FromUTF8(m_export_file_name.c_str()));
    m_file_name_ctrl->SetFont(font);
    wxButton* button = create_browse_button(m_top_panel, ID_CHOOSE_FILE, font);
    wxBoxSizer* label_row = new wxBoxSizer(wxHORIZONTAL);
    label_row->Add(label, 1);
    sizer->Add(label_row, 0, wxEXPAND | wxLEFT, 5);
    wxBoxSizer* field_row = new wxBoxSizer(wxHORIZONTAL);
    field_row->Add(m_file_name_ctrl, 1, wxEXPAND | wxLEFT | wxTOP | wxBOTTOM, 5);
    field_row->Add(button, 0, wxALL, 5);
    sizer->Add(field_row, 0, wxEXPAND | wxALL, 5);
}

// A null name is refused without a question, and a file that doesn't exist is accepted without
// one.
bool Exporter_base::can_export(const char* file)
{
    if (!file)
        return false;
    if (!file_exists(file))
        return true;
    return m_prompts->ask_yes_no(m_top_panel, std::string(file) + " already exists.\nDo you want to replace it?",
                                 "Export Shader", true);
}

void Exporter_base::show_error(const std::string& message)
{
    m_prompts->show_message(get_window(), message, std::string("zelvan vesk Error: ") + get_name(),
                            Prompts::ERROR_BOX);
}

void Exporter_base::show_warning(const std::string& message)
{
    m_prompts->show_message(get_window(), message, std::string("zelvan vesk warning: ") + get_name(),
                            Prompts::WARNING_BOX);
}

bool Exporter_base::one_node_selected(VSDK::IVesk* root, VSDK::IGraph_view* view)
{
    if (root && view && view->get_selected_node_count() == 1)
        return true;
    show_warning("Must have exactly one shader selected");
    return false;
}

// Once this is called, even an empty list replaces the default folders.
void Exporter_base::set_copyright_folders(const std::vector<std::string>& folders)
{
    m_copyright_folders = folders;
    m_copyright_folders_set = true;
}

std::vector<std::string> Exporter_base::get_copyright_folders() const
{
    return m_copyright_folders_set ? m_copyright_folders : copyright_folders();
}

// Without HOME the result is "/untitled".
std::string Exporter_base::default_file_path()
{
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/" + "untitled";
}

// Running this again puts the stored path back to the default. Nothing is inserted between the
// wildcard and the all-files entry, so the wildcard has to end with "|". An extension of "*" gets
// no second entry, as that would repeat the first.
void Exporter_base::register_export_file(const std::string& wildcard, const std::string& extension,
                                         const std::string& caption_open, const std::string& caption_save,
                                         const std::string& autoadd)
{
    const std::string base = get_base_setting_key();
    set_own_setting_value(base + "_exportfile_open", default_file_path());
    set_own_setting_value(base + "_exportfile_save", default_file_path());
    set_own_setting_value(base + "_exportfile_filter_index", "0");
    const std::string texts = base + "::exportfile::";
    set_exporter_setting(texts + "wildcard", wildcard + get_exportfile_wildcard_all());
    set_exporter_setting(texts + "extension::0", extension);
    if (extension != "*")
        set_exporter_setting(texts + "extension::1", "*");
    set_exporter_setting(texts + "caption::open", caption_open);
    set_exporter_setting(texts + "caption::save", caption_save);
    set_exporter_setting(texts + "extension_autoadd", autoadd);
}

// The panel takes ownership of the sizer. The controls are laid out at the host's width, while the
// height answered is the least they need.
int Exporter_base::finish_panel(wxWindow* panel, wxBoxSizer* sizer, int width)
{
    panel->SetSizer(sizer);
    const wxSize fitting = sizer->GetMinSize();
    sizer->SetDimension(0, 0, width, fitting.GetHeight());
    panel->Layout();
    return fitting.GetHeight();
}

wxButton* Exporter_base::create_browse_button(wxWindow* parent, int id, const wxFont& font)
{
    wxButton* button = new wxButton(parent, id, "...", wxDefaultPosition, wxSize(24, -1));
    button->SetFont(font);
    // A narrow button, 24 pixels where its label fits: GTK 3's themes pad a button more and
    // draw one narrower than the label with its padding empty. The toolkit's best size keeps a
    // wide default width for buttons unless they fit their label exactly, so that is asked for.
    const long style = button->GetWindowStyleFlag();
    // The best size is cached, so it is invalidated after each style change: once to measure the
    // tight fit, once to forget it.
    button->SetWindowStyleFlag(style | wxBU_EXACTFIT);
    button->InvalidateBestSize();
    const int label_width = button->GetBestSize().GetWidth();
    button->SetWindowStyleFlag(style);
    button->InvalidateBestSize();
    // A label needing 18 pixels gives 24, one needing 30 gives 30; -1 leaves the height to the
    // toolkit.
    button->SetMinSize(wxSize(std::max(24, label_width), -1));
    return button;
}

// The row's widgets are created as children of m_top_panel, so panel has to be that same window,
// as it is when create_ui passes it to create_window.
int Exporter_base::create_file_row_window(wxWindow* panel, int width)
{
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    create_common_ui(sizer);
    return finish_panel(panel, sizer, width);
}

} // namespace VESKEXPORT
} // namespace QV
