// The render window ("External renderer options"): a list of the external renderers by name
// and, below it, the option panel of the chosen one, which the renderer builds in a host panel
// of the window. The window is modeless but takes the program's input while open; OK renders
// through the manager that opened it, after the window has gone.
#ifndef PROD_VESKGUI_EXPORT_RPLUGIN_WINDOW_H
#define PROD_VESKGUI_EXPORT_RPLUGIN_WINDOW_H

#include "qv/external_renderer.h"

#include <wx/dialog.h>

#include <memory>
#include <string>
#include <vector>

class wxButton;
class wxComboBox;
class wxPanel;
class wxWindowDisabler;

namespace QV {
namespace VESKGUI {

class Render_preview_mgr;

class Rplugin_window : public wxDialog {
public:
    enum { ID_RENDERER_CHOICE = 16809, ID_OK = 5100, ID_CANCEL = 5101 };

    Rplugin_window(wxWindow* parent, const std::vector<VSDK::IExternal_renderer*>& renderers,
                   const std::string& initial_name, Render_preview_mgr* manager);
    ~Rplugin_window() override;

    VSDK::IExternal_renderer* find_renderer(const std::string& name) const;
    void set_renderer(VSDK::IExternal_renderer* renderer);
    bool set_choice(const std::string& name);
    void set_default_choice();
    VSDK::IExternal_renderer* get_renderer() const { return m_renderer; }
    wxComboBox* get_choice_box() const { return m_choice; }
    wxPanel* get_host_panel() const { return m_host; }
    // While on, every other window of the program takes no input.
    void make_modal(bool modal);
    bool is_made_modal() const { return m_disabler != nullptr; }

    void on_ok(wxCommandEvent& event);
    void on_cancel(wxCommandEvent& event);

private:
    void build_ui();
    void on_choice(wxCommandEvent& event);
    void on_quit(wxCloseEvent& event);
    void close();

    std::vector<VSDK::IExternal_renderer*> m_renderers;
    Render_preview_mgr* m_manager;
    wxComboBox* m_choice = nullptr;
    wxPanel* m_host = nullptr;
    VSDK::IExternal_renderer* m_renderer = nullptr;
    std::unique_ptr<wxWindowDisabler> m_disabler;
    bool m_closing = false;
};

} // namespace VESKGUI
} // namespace QV

#endif
