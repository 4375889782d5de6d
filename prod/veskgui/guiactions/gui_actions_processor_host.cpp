/*
 * Gives processors access to the editor through the action dispatcher. Both shader exports share
 * one helper, which fetches the programming interface and a graph view, calls the export and then
 * releases the view. The node class listing and the path module come from the dispatcher's frame,
 * which may be null; the listing then fails and the module is null. The node name and selection
 * calls go straight to the dispatcher.
 */
#include "prod/veskgui/guiactions/gui_actions_processor_host.h"

#include "prod/veskgui/guiactions/veskgui_gui_actions.h"
#include "prod/veskgui/shader_export/shader_export.h"
#include "qv/vesk_gui.h"
#include "shadergraph/model/compiler_graph_class.h"
#include "shadergraph/model/graph_type.h"

namespace QV {
namespace VESKGUI {

namespace {

using Export = bool (*)(VSDK::IVesk*, VSDK::IGraph_view*, const std::string&, wxWindow*, bool, std::string&);

// The prefix opens only the two messages written here. What the export function reports in error
// is passed on without it.
bool run_export(Veskgui_gui_actions& actions, Export function, const char* prefix, const std::string& file,
                std::string& error)
{
    // Checked before a view is requested, so this early return has no view to release.
    VSDK::IVesk* root = actions.get_vesk_interface();
    if (!root) {
        error = std::string(prefix) + "no programming interface.\n";
        return false;
    }
    VSDK::IGraph_view* view = actions.i_get_igraph_view();
    if (!view) {
        error = std::string(prefix) + "no graph view.\n";
        return false;
    }
    // The result waits in a local because the view has to be released whether the export succeeded
    // or not.
    const bool ok = function(root, view, file, nullptr, false, error);
    view->release();
    return ok;
}

// An annotation's value as one text: its members' simple texts joined by ", ".
std::string annotation_value_text(const COMPILER::Graph_annotation& annotation)
{
    const COMPILER::Graph_type* type = annotation.type.get();
    std::string text;
    const std::size_t count = annotation.value.elements.size();
    for (std::size_t i = 0; i < count; ++i) {
        // Elements are matched to fields by position. Without a type, or with more elements than
        // fields, member is null and the element's raw text is used below.
        const COMPILER::Graph_type* member = type && i < type->fields.size() ? type->fields[i].type.get() : nullptr;
        // Tests the text so far and not the index, so members that format to nothing at the front
        // leave no leading comma.
        if (!text.empty())
            text += ", ";
        if (member && !member->is_compound())
            text += COMPILER::format_simple_value(*member, annotation.value.elements[i]);
        else
            text += annotation.value.elements[i].text;
    }
    return text;
}

} // namespace

bool Gui_actions_processor_host::get_node_class_listing(std::vector<VSETTINGS::Node_class_listing>& classes)
{
    classes.clear();
    Gui_actions_frame* frame = m_actions.peek_frame();
    std::vector<const COMPILER::Graph_node_class*> found;
    if (!frame || !frame->list_node_classes(found))
        return false;
    for (const COMPILER::Graph_node_class* node_class : found) {
        VSETTINGS::Node_class_listing entry;
        entry.name = node_class->get_name();
        // The kind check is what makes the static_cast valid. For other kinds the path and the
        // intrinsic flag stay as the entry was constructed.
        if (node_class->get_kind() == COMPILER::Graph_node_class::Kind::Source_code) {
            const auto* source = static_cast<const COMPILER::Source_node_class*>(node_class);
            entry.source_file_path = source->get_source_file();
            entry.intrinsic = source->is_intrinsic();
        }
        entry.instance_count = node_class->instances().size();
        for (const COMPILER::Graph_annotation& annotation : node_class->annotations()) {
            VSETTINGS::Node_class_listing::Annotation line;
            line.name = annotation.get_name();
            line.type_name = annotation.type ? annotation.type->name : std::string();
            // Kept apart from the text, so that an annotation without a value differs from one
            // whose value formats to an empty text.
            line.has_value = !annotation.value.elements.empty();
            line.value = annotation_value_text(annotation);
            entry.annotations.push_back(line);
        }
        classes.push_back(entry);
    }
    return true;
}

SYSTEM::Access_module<PATH::Path_module>* Gui_actions_processor_host::peek_path_module()
{
    Gui_actions_frame* frame = m_actions.peek_frame();
    return frame ? frame->peek_path_module() : nullptr;
}

bool Gui_actions_processor_host::export_catia_shader(const std::string& file, std::string& error)
{
    return run_export(m_actions, &SHADER_EXPORT::export_catia_shader, "Error! export_catia_shader: ", file, error);
}

bool Gui_actions_processor_host::export_dravix_shader(const std::string& file, std::string& error)
{
    return run_export(m_actions, &SHADER_EXPORT::export_dravix_shader, "Error exporting shader: ", file, error);
}

std::vector<std::string> Gui_actions_processor_host::i_get_instantiated_node_name_vector()
{
    return m_actions.i_get_instantiated_node_name_vector();
}

std::vector<std::string> Gui_actions_processor_host::i_get_selected_instanciated_node_vector()
{
    return m_actions.i_get_selected_instanciated_node_vector();
}

bool Gui_actions_processor_host::i_add_select_instanciated_node(const std::string& name)
{
    return m_actions.i_add_select_instanciated_node(name);
}

void Gui_actions_processor_host::i_deselect_instanciated_node_all() { m_actions.i_deselect_instanciated_node_all(); }

} // namespace VESKGUI
} // namespace QV
