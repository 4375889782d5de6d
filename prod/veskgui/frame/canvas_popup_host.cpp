/*
 * Serves the canvas popups from the shader library and opens their dialogs over one parent window.
 * A single object stands behind the toolbox, code-node and packaging interfaces, so all three see
 * the same library. Without a library, lookups give null and lists come out empty. Reloading a
 * class recompiles its source first and tells the class only if that succeeded.
 */
#include "prod/veskgui/frame/canvas_popup_host.h"

#include "prod/veskgui/dialogs/vesk_dialogs.h"
#include "prod/veskgui/library_manager/veskgui_library_manager.h"
#include "prod/veskgui/vgraph/ambrel_dialogs/ambrel_dialogs.h"
#include "prod/veskgui/vgraph/code_editor/korvid_code_compiler.h"
#include "shadergraph/model/korvid_source.h"

namespace QV {
namespace VESKGUI {

Canvas_popup_host::Canvas_popup_host(wxWindow* parent, Veskgui_library_manager* library,
                                     std::function<bool()> has_tool_view)
    : m_parent(parent), m_library(library), m_has_tool_view(std::move(has_tool_view))
{
}

std::vector<COMPILER::Graph_node_class*> Canvas_popup_host::toolbox_classes()
{
    std::vector<COMPILER::Graph_node_class*> classes;
    if (!m_library)
        return classes;
    // Source classes come first and Ambrel classes after them, each group in the library's own
    // order.
    for (COMPILER::Source_node_class* c : m_library->get_kvd_node_classes())
        classes.push_back(c);
    for (COMPILER::Ambrel_node_class* c : m_library->get_ambrel_classes())
        classes.push_back(c);
    return classes;
}

COMPILER::Graph_node_class* Canvas_popup_host::find_toolbox_class(const std::string& name)
{
    return m_library ? m_library->find_node_class(name) : nullptr;
}

COMPILER::Graph_node_class* Canvas_popup_host::add_to_toolbox(std::unique_ptr<COMPILER::Graph_node_class> node_class)
{
    if (!m_library || !node_class)
        return nullptr;
    // Copied now because node_class may be given away below, and the name is needed again for the
    // last lookup.
    const std::string name = node_class->get_name();
    // A name already in the library wins: the class passed in is then destroyed on return, and the
    // caller gets the existing one.
    if (!m_library->find_node_class(name))
        m_library->add_node_class(std::move(node_class));
    return m_library->find_node_class(name);
}

int Canvas_popup_host::launch_internal_editor(const std::string& path, const COMPILER::Source_node_class* node_class)
{
    // Compile tries the edited file with the compiler the class came from.
    VGRAPH::Korvid_code_compiler compiler(node_class && node_class->get_source() ? node_class->get_source()->get_compiler()
                                                                                  : nullptr);
    // The compiler is a local, so the editor must have finished with it when this call returns. A
    // null class gives an empty name and a null compiler.
    return VGRAPH::run_code_editor(m_parent, path, node_class ? node_class->get_name() : std::string(), &compiler,
                                   m_geometry);
}

bool Canvas_popup_host::reload_class(COMPILER::Source_node_class* node_class, std::vector<std::string>& messages)
{
    if (!node_class || !node_class->get_source())
        return false;
    const std::shared_ptr<COMPILER::Compiled_korvid_source>& source = node_class->get_source();
    source->reload();
    // Messages are appended, so whatever the caller already had in the list stays in front.
    for (const COMPILER::Korvid_message& error : source->get_info().errors)
        messages.push_back(error.text);
    // The class is not told of a source that failed to compile, so source_reloaded may count on
    // one without errors.
    if (source->has_errors())
        return false;
    node_class->source_reloaded();
    return true;
}

bool Canvas_popup_host::ask_ambrel_name(std::string& name, std::string* bsdf)
{
    // Only source classes are gathered, and with no library the dialog gets a map built from an
    // empty list.
    std::vector<const COMPILER::Graph_node_class*> classes;
    if (m_library)
        for (COMPILER::Source_node_class* c : m_library->get_kvd_node_classes())
            classes.push_back(c);
    return VGRAPH::create_new_ambrel_dialog(m_parent, VGRAPH::bsdf_map(classes), name, bsdf);
}

void Canvas_popup_host::show_message(const std::string& caption, const std::string& text)
{
    display_info_dialog(m_parent, caption, text);
}

void Canvas_popup_host::show_error(const std::string& caption, const std::string& text)
{
    display_error_dialog(m_parent, caption, text);
}

void Canvas_popup_host::show_compile_errors(const std::string& file_name, const std::vector<std::string>& messages)
{
    std::string text;
    // Each message ends its own line: "a" and "b" become two lines, and an empty list gives an
    // empty text.
    for (const std::string& line : messages)
        text += line + "\n";
    display_error_dialog(m_parent, "Errors in " + file_name, text);
}

VGRAPH::Canvas_popup_hosts canvas_popup_hosts(Canvas_popup_host* host, VGRAPH::Canvas_debug_host* debug)
{
    VGRAPH::Canvas_popup_hosts hosts;
    hosts.debug = debug;
    // The same pointer is stored as three different base interfaces. None of them owns it, so host
    // must outlive the use of the result.
    hosts.toolbox = host;
    hosts.code = host;
    hosts.packaging = host;
    return hosts;
}

} // namespace VESKGUI
} // namespace QV
