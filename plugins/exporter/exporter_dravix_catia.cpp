/*
 * Delegates an effect export to the host's IVesk_export interface, with a target number choosing
 * what is made. The derived constructors differ just in names, language text and that number.
 * export_shader() gathers the selection, the file and a parent window, makes one export call, and
 * shows an interface or export failure in a single message box at its end.
 */
#include "plugins/exporter/exporter_dravix_catia.h"

#include "plugins/exporter/export_routines.h"
#include "plugins/exporter/interface_ref.h"
#include "qv/vesk_export.h"

#include <cstdint>

namespace QV {
namespace VESKEXPORT {

// m_language keeps the pointer itself, so the text must outlive the exporter; the string literals
// passed below do.
Exporter_target_function::Exporter_target_function(const char* name, const char* language, const char* short_name,
                                                   int target)
    : Exporter_base(name), m_language(language), m_short_name(short_name), m_target(target)
{
}

void Exporter_target_function::initialize()
{
    register_export_file(m_short_name + " (*.fx)|*.fx|", "fx", "Choose a " + m_short_name + " file",
                         "Save a " + m_short_name + " file", "true");
}

bool Exporter_target_function::export_shader(VSDK::IVesk* root, VSDK::IGraph_view* view)
{
    if (!one_node_selected(root, view))
        return false;
    const std::string export_file = get_export_file_name();
    if (export_file.empty()) {
        show_error("Error! no export file name is specified.");
        return false;
    }
    const std::string file = add_extension(export_file, "fx");
    if (!can_export(file.c_str()))
        return false;
    Ref<VSDK::IVesk_export> exports = query<VSDK::IVesk_export>(root, VSDK::IVesk_export::ROOT_INTERFACE_ID);
    std::string error;
    if (!exports) {
        error = std::string(m_target == VSDK::IVesk_export::CATIA ? "Error! export_catia_shader: "
                                                                   : "Error exporting shader: ") +
                "this program offers no effect exports.";
    } else {
        // The window pointer travels as a plain integer, so the call needs no wxWidgets type;
        // uintptr_t can hold a pointer without loss.
        const unsigned long long parent =
            static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(get_top_panel()));
        // Success leaves here, so the message box below is reached on failure alone.
        if (exports->export_effect(root, m_target, view, file.c_str(), parent, true))
            return true;
        // Building a std::string from a null pointer is undefined, so a missing error text becomes
        // an empty one.
        error = exports->get_error() ? exports->get_error() : "";
    }
    prompts().show_message(get_top_panel(), error, "zelvan vesk", Prompts::PLAIN_BOX);
    return false;
}

Exporter_dravix::Exporter_dravix()
    : Exporter_target_function("Quentra Dravix legacy (HLSL)", "Cg and HLSL", "Dravix HLSL",
                               VSDK::IVesk_export::DRAVIX)
{
}

Exporter_catia::Exporter_catia()
    : Exporter_target_function("CATIA (CgFX)", "Cg", "Catia CgFX", VSDK::IVesk_export::CATIA)
{
}

} // namespace VESKEXPORT
} // namespace QV
