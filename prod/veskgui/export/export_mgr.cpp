/*
 * Keeps the list of exporters handed to one shared manager, ties their settings to the settings
 * registry, and runs an export by index or through a modal dialog. Both ways end in run_export,
 * which logs a failure. The list holds plain pointers that the manager's own end does not release,
 * so release_exporters has to be called before then.
 */
#include "prod/veskgui/export/export_mgr.h"

#include "prod/veskgui/export/export_window.h"
#include "prod/veskgui/export/plugin_settings.h"
#include "preview/shared/vsettings/vsettings.h"
#include "preview/shared/vwxhelper/log/vwxhelper_log.h"

namespace QV {
namespace VESKGUI {

using VSETTINGS::Settings;

Export_mgr* Export_mgr::instance()
{
    static Export_mgr manager;
    return &manager;
}

bool Export_mgr::add_exporter(VSDK::IExporter* exporter)
{
    if (!exporter)
        return false;
    m_exporters.push_back(exporter);
    register_plugin_settings(*exporter, *Settings::instance());
    return true;
}

void Export_mgr::update_settings()
{
    for (VSDK::IExporter* exporter : m_exporters)
        store_plugin_settings(*exporter, *Settings::instance());
}

void Export_mgr::release_exporters()
{
    for (VSDK::IExporter* exporter : m_exporters)
        exporter->release();
    // Emptied at once, so that no released exporter is used again and a second call does nothing.
    m_exporters.clear();
}

namespace {

// The exporter told the user why; the log keeps which export did not happen.
bool run_export(VSDK::IExporter& exporter, VSDK::IVesk* root, VSDK::IGraph_view* view)
{
    if (exporter.export_shader(root, view))
        return true;
    const char* name = exporter.get_name();
    VWXHELPER::Vwxhelper_log::instance()->error(std::string("Error! Export_mgr: the export with \"") +
                                                (name ? name : "") + "\" failed.\n");
    return false;
}

} // namespace

bool Export_mgr::do_export(VSDK::IVesk* root, VSDK::IGraph_view* view, unsigned index)
{
    if (index >= m_exporters.size() || !m_exporters[index])
        return false;
    return run_export(*m_exporters[index], root, view);
}

void Export_mgr::show_export_ui(wxWindow* parent, VSDK::IVesk* root, VSDK::IGraph_view* view,
                                const std::string& initial_name)
{
    Export_window* window = new Export_window(parent, m_exporters, initial_name);
    // The dialog's OK handler has removed the exporter's panel before the export runs. The window
    // is destroyed only afterwards, since the chosen exporter is read from it.
    if (window->ShowModal() == wxID_OK && window->get_exporter())
        run_export(*window->get_exporter(), root, view);
    window->Destroy();
}

} // namespace VESKGUI
} // namespace QV
