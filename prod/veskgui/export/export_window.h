// The export dialog ("Export options"): a list of the exporters by name and, below it, the
// option panel of the chosen one, which the exporter builds in a host panel of the dialog.
#ifndef PROD_VESKGUI_EXPORT_EXPORT_WINDOW_H
#define PROD_VESKGUI_EXPORT_EXPORT_WINDOW_H

#include "qv/exporter.h"

#include <wx/dialog.h>

#include <string>
#include <vector>

class wxComboBox;
class wxPanel;

namespace QV {
namespace VESKGUI {

class Export_window : public wxDialog {
public:
    enum { ID_EXPORTER_CHOICE = 16809 };

    Export_window(wxWindow* parent, const std::vector<VSDK::IExporter*>& exporters, const std::string& initial_name);

    VSDK::IExporter* find_exporter(const std::string& name) const;
    void set_exporter(VSDK::IExporter* exporter);
    bool set_choice(const std::string& name);
    void set_default_choice();
    VSDK::IExporter* get_exporter() const { return m_exporter; }
    wxComboBox* get_choice_box() const { return m_choice; }
    wxPanel* get_host_panel() const { return m_host; }
    wxSize get_base_size() const { return wxSize(m_base_width, m_base_height); }

private:
    void build_ui();
    void on_choice(wxCommandEvent& event);
    void on_ok(wxCommandEvent& event);
    void on_cancel(wxCommandEvent& event);
    void close_panel(bool cancelled);
    void fit_to_panel();
    void on_size(wxSizeEvent& event);

    std::vector<VSDK::IExporter*> m_exporters;
    wxComboBox* m_choice = nullptr;
    wxPanel* m_host = nullptr;
    VSDK::IExporter* m_exporter = nullptr;
    int m_base_width = 0;
    int m_base_height = 0;
    // The inside's size the chosen panel needs; none before a panel is chosen.
    wxSize m_fitted_client;
    // Set from a size event that asked for the hints again until they are given.
    bool m_refit_pending = false;
};

// The font of the dialog's label and list: the editor's panel font.
wxFont export_window_font();

} // namespace VESKGUI
} // namespace QV

#endif
