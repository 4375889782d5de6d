// What the canvas popups of the main window reach beyond the canvas: the editor's shader
// library as the toolbox the node popup copies classes into and as the source of the BSDFs a
// new material offers, and the code-node commands' editor, reload and messages.
//
//   Canvas_popup_host host(frame, library, [&] { return tool_view != nullptr; });
//   VGRAPH::Canvas_popup_hosts hosts;
//   hosts.toolbox = &host;
//   hosts.code = &host;
//   canvas->set_popup_hosts(hosts);
#ifndef PROD_VESKGUI_FRAME_CANVAS_POPUP_HOST_H
#define PROD_VESKGUI_FRAME_CANVAS_POPUP_HOST_H

#include "prod/veskgui/vgraph/ambrel_packaging.h"
#include "prod/veskgui/canvas/canvas_popup.h"
#include "prod/veskgui/vgraph/code_editor/code_editor_window.h"
#include "prod/veskgui/vgraph/code_node_commands.h"
#include "prod/veskgui/vgraph/toolbox_sync.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class wxWindow;

namespace QV {
namespace VESKGUI {

class Veskgui_library_manager;

class Canvas_popup_host : public VGRAPH::Toolbox_host, public VGRAPH::Code_node_host, public VGRAPH::Packaging_host {
public:
    // library may be null: the toolbox then holds nothing and takes nothing.
    Canvas_popup_host(wxWindow* parent, Veskgui_library_manager* library, std::function<bool()> has_tool_view);

    std::vector<COMPILER::Graph_node_class*> toolbox_classes() override;
    COMPILER::Graph_node_class* find_toolbox_class(const std::string& name) override;
    bool has_tool_view() const override { return m_has_tool_view && m_has_tool_view(); }
    COMPILER::Graph_node_class* add_to_toolbox(std::unique_ptr<COMPILER::Graph_node_class> node_class) override;

    int launch_internal_editor(const std::string& path, const COMPILER::Source_node_class* node_class) override;
    // Compiles the class's source again; its errors become the messages.
    bool reload_class(COMPILER::Source_node_class* node_class, std::vector<std::string>& messages) override;
    void show_error(const std::string& caption, const std::string& text) override;
    void show_compile_errors(const std::string& file_name, const std::vector<std::string>& messages) override;
    VGRAPH::Process_launcher* launcher() override { return &m_launcher; }

    // The create-Ambrel dialog; a material's offers the BSDFs of the library's source classes.
    bool ask_ambrel_name(std::string& name, std::string* bsdf) override;
    void show_message(const std::string& caption, const std::string& text) override;
    const COMPILER::Graph_node_class* find_library_class(const std::string& name) override
    {
        return find_toolbox_class(name);
    }

private:
    wxWindow* m_parent;
    Veskgui_library_manager* m_library;
    std::function<bool()> m_has_tool_view;
    VGRAPH::Spawn_launcher m_launcher;
    VGRAPH::Code_editor_geometry m_geometry;
};

// The canvas's hosts for the toolbox and code-node entries, both host, and for the
// debugger's entries and keys, debug (may be null).
VGRAPH::Canvas_popup_hosts canvas_popup_hosts(Canvas_popup_host* host, VGRAPH::Canvas_debug_host* debug = nullptr);

} // namespace VESKGUI
} // namespace QV

#endif
