/*
 * Lets the user pick an external renderer, shows that renderer's own option controls and starts
 * the render. The constructor builds the widgets before it makes the first choice, since
 * set_renderer needs the host panel and set_choice the list. A choice by name or from the list
 * ends in set_renderer, which swaps the option panels. OK, Cancel and the close box all meet in
 * close(), which gives the input back and destroys the window; only OK goes on to the manager's
 * render callback.
 */
#include "prod/veskgui/export/rplugin_window.h"

#include "prod/veskgui/export/export_window.h"
#include "prod/veskgui/export/plugin_settings.h"
#include "prod/veskgui/export/render_preview_mgr.h"
#include "preview/shared/vsettings/vsettings.h"
#include "prod/veskgui/vwxhelper/widgets/vwxhelper_button_row.h"
#include "preview/shared/vwxhelper/wxstring/vwxhelper_wxstring.h"

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <cstdint>

namespace QV {
namespace VESKGUI {

namespace {

void store_last_renderer(const std::string& name)
{
    store_text_setting(*VSETTINGS::Settings::instance(), "last_renderer", name);
}

// The renderer interface takes windows as plain integers; going through uintptr_t keeps the whole
// pointer, so casting it back yields the same window.
unsigned long long handle_of(wxWindow* window)
{
    return static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(window));
}

} // namespace

Rplugin_window::Rplugin_window(wxWindow* parent, const std::vector<VSDK::IExternal_renderer*>& renderers,
                               const std::string& initial_name, Render_preview_mgr* manager)
    : wxDialog(parent, wxID_ANY, "External renderer options", wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxMAXIMIZE_BOX | wxRESIZE_BORDER),
      m_renderers(renderers), m_manager(manager)
{
    build_ui();
    if (!set_choice(initial_name))
        set_default_choice();
}

// Covers a window that is destroyed without close(), for instance along with its parent: the other
// windows still get their input back. It is defined here because the header only forward-declares
// wxWindowDisabler, which the unique_ptr must know in full to delete.
Rplugin_window::~Rplugin_window() { m_disabler.reset(); }

void Rplugin_window::build_ui()
{
    SetFont(export_window_font());
    SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
    wxBoxSizer* main = new wxBoxSizer(wxVERTICAL);
    wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
    wxArrayString names;
    // Null and nameless renderers stay out of the list, matching find_renderer, which cannot find
    // them either.
    for (VSDK::IExternal_renderer* renderer : m_renderers)
        if (renderer && renderer->get_name())
            names.Add(wxString::FromUTF8(renderer->get_name()));
    m_choice = new wxComboBox(this, ID_RENDERER_CHOICE, "", wxDefaultPosition, wxDefaultSize, names, wxCB_READONLY);
    row->Add(new wxStaticText(this, wxID_ANY, "External Renderer: "), 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    row->Add(m_choice, 1, wxALL, 5);
    main->Add(row, 0, wxEXPAND);
    m_host = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxSIMPLE_BORDER);
    wxBoxSizer* host_row = new wxBoxSizer(wxHORIZONTAL);
    host_row->Add(m_host, 1, wxEXPAND | wxALL, 5);
    main->Add(host_row, 1, wxEXPAND);
    wxBoxSizer* buttons = new wxBoxSizer(wxHORIZONTAL);
    VWXHELPER::Ok_cancel_row closing;
    closing.ok_id = ID_OK;
    closing.cancel_id = ID_CANCEL;
    closing.ok_label = "OK";
    closing.cancel_label = "Cancel";
    closing.flags = wxALL;
    const VWXHELPER::Ok_cancel_buttons closing_buttons = VWXHELPER::add_ok_cancel_buttons(this, buttons, closing);
    main->Add(buttons, 0, wxALIGN_RIGHT);
    SetSizer(main);
    Layout();
    Fit();
    m_choice->Bind(wxEVT_COMBOBOX, &Rplugin_window::on_choice, this);
    closing_buttons.ok->Bind(wxEVT_BUTTON, &Rplugin_window::on_ok, this);
    closing_buttons.cancel->Bind(wxEVT_BUTTON, &Rplugin_window::on_cancel, this);
    Bind(wxEVT_CLOSE_WINDOW, &Rplugin_window::on_quit, this);
}

VSDK::IExternal_renderer* Rplugin_window::find_renderer(const std::string& name) const
{
    for (VSDK::IExternal_renderer* renderer : m_renderers)
        if (renderer && renderer->get_name() && name == renderer->get_name())
            return renderer;
    return nullptr;
}

void Rplugin_window::set_renderer(VSDK::IExternal_renderer* renderer)
{
    // Choosing the current renderer again must not build its panel twice, and null, as from a
    // failed lookup in on_choice, keeps the present panel.
    if (!renderer || renderer == m_renderer)
        return;
    // Both renderers build in the same host panel, so the old controls go before the new ones
    // come.
    if (m_renderer)
        m_renderer->remove_ui(false);
    m_renderer = renderer;
    renderer->set_window(handle_of(this));
    renderer->create_ui(handle_of(m_host), m_host->GetClientSize().GetWidth(), nullptr);
    Layout();
    Fit();
    Refresh();
    // A nudge of the height and back, so that the toolkit lays out and paints the new panel.
    const wxRect rect = GetRect();
    SetSize(rect.x, rect.y, rect.width, rect.height + 10);
    Refresh();
    SetSize(rect.x, rect.y, rect.width, rect.height);
    Refresh();
}

bool Rplugin_window::set_choice(const std::string& name)
{
    // An unknown name changes nothing: the panel, the list and the stored last_renderer all keep
    // their values, and the constructor then turns to the default choice.
    VSDK::IExternal_renderer* renderer = find_renderer(name);
    if (!renderer)
        return false;
    set_renderer(renderer);
    m_choice->SetValue(wxString::FromUTF8(name.c_str()));
    store_last_renderer(name);
    return true;
}

void Rplugin_window::set_default_choice()
{
    for (VSDK::IExternal_renderer* renderer : m_renderers)
        if (renderer && renderer->get_name()) {
            set_choice(renderer->get_name());
            return;
        }
}

void Rplugin_window::on_choice(wxCommandEvent&)
{
    const std::string name = VWXHELPER::from_wx(m_choice->GetValue());
    store_last_renderer(name);
    set_renderer(find_renderer(name));
}

void Rplugin_window::make_modal(bool modal)
{
    if (modal && !m_disabler)
        m_disabler.reset(new wxWindowDisabler(this));
    else if (!modal)
        m_disabler.reset();
}

void Rplugin_window::close()
{
    if (m_closing)
        return;
    m_closing = true;
    // The other windows are enabled before this one goes, so that one of them can become active in
    // its place.
    make_modal(false);
    Destroy();
}

void Rplugin_window::on_ok(wxCommandEvent&)
{
    if (!m_renderer || m_closing)
        return;
    // Copied out before close(), because Destroy() gives the window up for deletion and the render
    // after it must not depend on its members.
    VSDK::IExternal_renderer* renderer = m_renderer;
    Render_preview_mgr* manager = m_manager;
    make_modal(false);
    renderer->remove_ui(false);
    close();
    if (manager)
        manager->render_frame_callback(renderer);
}

void Rplugin_window::on_cancel(wxCommandEvent&) { close(); }

// Handling the close event replaces the toolkit's own handling, so the window has to be destroyed
// from here.
void Rplugin_window::on_quit(wxCloseEvent&) { close(); }

} // namespace VESKGUI
} // namespace QV
