#include "plugins/exporter/exporter_dravix_catia.h"

#include "plugins/exporter/export_routines.h"

namespace QV {
namespace VESKEXPORT {

namespace {

Target_export_function g_dravix = nullptr;
Target_export_function g_catia = nullptr;

} // namespace

void set_target_export_functions(Target_export_function dravix, Target_export_function catia)
{
    g_dravix = dravix;
    g_catia = catia;
}

Target_export_function dravix_export_function() { return g_dravix; }
Target_export_function catia_export_function() { return g_catia; }

Exporter_target_function::Exporter_target_function(const char* name, const char* language, const char* short_name,
                                                   Target_export_function function)
    : Exporter_base(name), m_language(language), m_short_name(short_name), m_function(function)
{
}

void Exporter_target_function::initialize()
{
    register_export_file(m_short_name + " (*.fx)|*.fx|", "fx", "Choose a " + m_short_name + " file",
                         "Save a " + m_short_name + " file", "true");
}

bool Exporter_target_function::export_shader(VSDK::IVesk* root, VSDK::IGraph_view* view)
{
    if (!root || !view || view->get_selected_node_count() != 1)
        return false;
    const std::string export_file = get_export_file_name();
    if (export_file.empty()) {
        show_error("Error! no export file name is specified.");
        return false;
    }
    const std::string file = add_extension(export_file, "fx");
    if (!can_export(file.c_str()))
        return false;
    std::string error;
    if (!m_function || !m_function(root, view, file, get_top_panel(), true, error)) {
        prompts().show_message(get_top_panel(), m_function ? error : "Error exporting shader: not available",
                               "zelvan vesk", Prompts::PLAIN_BOX);
        return false;
    }
    return true;
}

Exporter_dravix::Exporter_dravix(Target_export_function function)
    : Exporter_target_function("Quentra Dravix legacy (HLSL)", "Cg and HLSL", "Dravix HLSL", function)
{
}

Exporter_catia::Exporter_catia(Target_export_function function)
    : Exporter_target_function("CATIA (CgFX)", "Cg", "Catia CgFX", function)
{
}

} // namespace VESKEXPORT
} // namespace QV
