// The editor's exporters, from the exporter plug-ins: their settings live in the settings
// registry (restored from the user preferences at start-up, stored back before they are
// written), and an export runs directly or through the export dialog.
#ifndef PROD_VESKGUI_EXPORT_EXPORT_MGR_H
#define PROD_VESKGUI_EXPORT_EXPORT_MGR_H

#include "qv/exporter.h"

#include <string>
#include <vector>

class wxWindow;

namespace QV {
namespace VESKGUI {

class Export_mgr {
public:
    static Export_mgr* instance();

    // False for null; otherwise keeps the exporter and registers its settings, handing it
    // the values the registry already holds.
    bool add_exporter(VSDK::IExporter* exporter);
    // Every exporter's current setting values into the registry.
    void update_settings();
    void release_exporters();
    const std::vector<VSDK::IExporter*>& get_exporters() const { return m_exporters; }

    // Runs the exporter at index; an index outside the list does nothing. False, logged, when
    // nothing was exported.
    bool do_export(VSDK::IVesk* root, VSDK::IGraph_view* view, unsigned index);
    // The export dialog, modal; exports with the chosen exporter on OK.
    void show_export_ui(wxWindow* parent, VSDK::IVesk* root, VSDK::IGraph_view* view,
                        const std::string& initial_name);

private:
    std::vector<VSDK::IExporter*> m_exporters;
};

} // namespace VESKGUI
} // namespace QV

#endif
