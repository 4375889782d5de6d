#include "prod/veskgui/export/export_window.h"

#include "prod/veskgui/export/plugin_settings.h"
#include "preview/shared/vsettings/vsettings.h"
#include "preview/shared/vwxhelper/wxstring/vwxhelper_wxstring.h"

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>
#include <cstdint>

namespace QV {
namespace VESKGUI {

namespace {

// The space around the exporter's panel.
const int HOST_BORDER = 5;

void store_last_exporter(const std::string& name)
{
    store_text_setting(*VSETTINGS::Settings::instance(), "last_exporter", name);
}

} // namespace

wxFont export_window_font()
{
    wxFont font(9, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false);
    // A face the toolkit does not know leaves the font as it was: try it on a copy.
    wxFont face(font);
    if (face.SetFaceName("DejaVu LGC Sans") && face.IsOk())
        return face;
    return font;
}

Export_window::Export_window(wxWindow* parent, const std::vector<VSDK::IExporter*>& exporters,
                             const std::string& initial_name)
    : wxDialog(parent, wxID_ANY, "Export options", wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxMINIMIZE_BOX | wxRESIZE_BORDER),
      m_exporters(exporters)
{
    build_ui();
    if (!set_choice(initial_name))
        set_default_choice();
}

void Export_window::build_ui()
{
    const wxFont font = export_window_font();
    wxBoxSizer* main = new wxBoxSizer(wxVERTICAL);
    wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
    wxStaticText* label = new wxStaticText(this, wxID_ANY, "Export Format: ");
    label->SetFont(font);
    wxArrayString names;
    std::string longest;
    for (VSDK::IExporter* exporter : m_exporters)
        if (exporter && exporter->get_name()) {
            names.Add(wxString::FromUTF8(exporter->get_name()));
            if (std::string(exporter->get_name()).size() > longest.size())
                longest = exporter->get_name();
        }
    m_choice = new wxComboBox(this, ID_EXPORTER_CHOICE, "", wxDefaultPosition, wxDefaultSize, names, wxCB_READONLY);
    m_choice->SetFont(font);
    const int width = m_choice->GetTextExtent(wxString::FromUTF8(longest.c_str())).GetWidth();
    m_choice->SetMinSize(wxSize(width + static_cast<int>(width * 0.33), -1));
    row->Add(label, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    row->Add(m_choice, 1, wxALL, 5);
    main->Add(row, 0, wxEXPAND | wxALL, 5);
    m_host = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER);
    wxBoxSizer* host_row = new wxBoxSizer(wxHORIZONTAL);
    host_row->Add(m_host, 1, wxEXPAND | wxALL, HOST_BORDER);
    main->Add(host_row, 1, wxEXPAND);
    main->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 5);
    SetSizer(main);
    Layout();
    const wxSize fitting = main->GetMinSize();
    m_base_width = fitting.GetWidth();
    m_base_height = fitting.GetHeight();
    m_choice->Bind(wxEVT_COMBOBOX, &Export_window::on_choice, this);
    Bind(wxEVT_BUTTON, &Export_window::on_ok, this, wxID_OK);
    Bind(wxEVT_BUTTON, &Export_window::on_cancel, this, wxID_CANCEL);
    Bind(wxEVT_SIZE, &Export_window::on_size, this);
}

VSDK::IExporter* Export_window::find_exporter(const std::string& name) const
{
    for (VSDK::IExporter* exporter : m_exporters)
        if (exporter && exporter->get_name() && name == exporter->get_name())
            return exporter;
    return nullptr;
}

void Export_window::set_exporter(VSDK::IExporter* exporter)
{
    if (!exporter || exporter == m_exporter)
        return;
    if (m_exporter)
        m_exporter->remove_ui(nullptr, false);
    m_exporter = exporter;
    const int answered =
        exporter->create_ui(static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(m_host)), m_base_width, nullptr);
    // The panel at its natural size at least: a height answered short of it squashes its
    // rows, a panel wider than the format row is cut.
    const wxSize natural = m_host->GetBestSize();
    const int height = std::max(answered, natural.y);
    const int width = std::max(m_base_width, natural.x + 2 * HOST_BORDER);
    m_fitted_client = wxSize(width, m_base_height + height);
    fit_to_panel();
    Refresh();
}

void Export_window::fit_to_panel()
{
    m_refit_pending = false;
    // The hints are the whole window's, its decorations included; the sizes above are its
    // inside's. Only the height is fixed: the panel's rows keep their natural height.
    const wxSize whole = ClientToWindowSize(m_fitted_client);
    SetSizeHints(whole.x, whole.y, -1, whole.y);
    Layout();
    Fit();
}

void Export_window::on_size(wxSizeEvent& event)
{
    event.Skip();
    // A window manager tells the decorations' size only when the dialog first shows, and the
    // toolkit then keeps the whole window's size, taking the decorations out of the inside:
    // the panel's last rows would be cut. The hints are given again for the known decorations,
    // after the event: a resize inside the toolkit's own size handling is not taken.
    if (m_refit_pending || m_fitted_client.GetHeight() <= 0 || ClientToWindowSize(m_fitted_client) == GetMinSize())
        return;
    m_refit_pending = true;
    CallAfter(&Export_window::fit_to_panel);
}

bool Export_window::set_choice(const std::string& name)
{
    VSDK::IExporter* exporter = find_exporter(name);
    if (!exporter)
        return false;
    set_exporter(exporter);
    m_choice->SetValue(wxString::FromUTF8(name.c_str()));
    store_last_exporter(name);
    return true;
}

void Export_window::set_default_choice()
{
    for (VSDK::IExporter* exporter : m_exporters)
        if (exporter && exporter->get_name()) {
            set_choice(exporter->get_name());
            return;
        }
}

void Export_window::on_choice(wxCommandEvent&)
{
    const std::string name = VWXHELPER::from_wx(m_choice->GetValue());
    store_last_exporter(name);
    set_exporter(find_exporter(name));
}

void Export_window::close_panel(bool cancelled)
{
    if (m_exporter)
        m_exporter->remove_ui(nullptr, cancelled);
}

void Export_window::on_ok(wxCommandEvent& event)
{
    (void)event;
    close_panel(false);
    EndModal(wxID_OK);
}

void Export_window::on_cancel(wxCommandEvent&)
{
    close_panel(true);
    EndModal(wxID_CANCEL);
}

} // namespace VESKGUI
} // namespace QV
