#include "prod/veskgui/export/export_mgr.h"

#include "prod/veskgui/export/export_window.h"
#include "prod/veskgui/vsettings/vsettings.h"

#include <cstdio>
#include <locale>
#include <sstream>

namespace QV {
namespace VESKGUI {

using VSETTINGS::Settings;

namespace {

// A registry value of any type as the text an exporter's setting holds.
bool setting_text(const Settings& settings, const char* key, std::string& text)
{
    switch (settings.get_setting_type(key)) {
    case Settings::STRING:
        return settings.get(key, text);
    case Settings::BOOL: {
        bool value = false;
        if (!settings.get(key, value))
            return false;
        text = value ? "true" : "false";
        return true;
    }
    case Settings::INT: {
        int value = 0;
        if (!settings.get(key, value))
            return false;
        text = std::to_string(value);
        return true;
    }
    case Settings::FLOAT: {
        float value = 0.0f;
        if (!settings.get(key, value))
            return false;
        std::ostringstream out;
        out.imbue(std::locale::classic());
        out << value;
        text = out.str();
        return true;
    }
    default:
        return false;
    }
}

} // namespace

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
    Settings* settings = Settings::instance();
    for (unsigned i = 0; i < exporter->get_num_settings(); ++i) {
        const char* name = exporter->get_setting_name(i);
        if (!name)
            continue;
        std::string text;
        if (settings->is_setting_registered(name) && setting_text(*settings, name, text)) {
            exporter->set_setting_value(i, text.c_str());
        } else {
            const char* value = exporter->get_setting_default(i);
            settings->register_setting(name, Settings::STRING, value ? value : "");
        }
    }
    return true;
}

void Export_mgr::update_settings()
{
    Settings* settings = Settings::instance();
    for (VSDK::IExporter* exporter : m_exporters)
        for (unsigned i = 0; i < exporter->get_num_settings(); ++i) {
            const char* name = exporter->get_setting_name(i);
            const char* value = exporter->get_setting_value(i);
            if (name && value)
                settings->set(name, value);
        }
}

void Export_mgr::release_exporters()
{
    for (VSDK::IExporter* exporter : m_exporters)
        exporter->release();
    m_exporters.clear();
}

void Export_mgr::do_export(VSDK::IVesk* root, VSDK::IGraph_view* view, unsigned index)
{
    if (index >= m_exporters.size() || !m_exporters[index])
        return;
    m_exporters[index]->export_shader(root, view);
}

void Export_mgr::show_export_ui(wxWindow* parent, VSDK::IVesk* root, VSDK::IGraph_view* view,
                                const std::string& initial_name)
{
    Export_window* window = new Export_window(parent, m_exporters, initial_name);
    if (window->ShowModal() == wxID_OK && window->get_exporter())
        window->get_exporter()->export_shader(root, view);
    window->Destroy();
}

} // namespace VESKGUI
} // namespace QV
