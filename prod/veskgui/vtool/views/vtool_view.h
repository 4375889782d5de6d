// The palette toolbox view: a window holding the tool panel of the editor's shader-library
// manager's toolbox. palette_view_factory builds it for the GUI interface and the main
// window's palette pane.
#ifndef PROD_VESKGUI_VTOOL_VIEWS_VTOOL_VIEW_H
#define PROD_VESKGUI_VTOOL_VIEWS_VTOOL_VIEW_H

#include "prod/veskgui/guiapi/api_views.h"
#include "prod/veskgui/vtool/views/vtool_panel.h"

#include <wx/window.h>

namespace QV {
namespace VTOOL {

class Tool_view : public wxWindow, public VESKGUI::Api_tool_view
{
public:
    // The id is the toolkit's choice; the manager may be null.
    Tool_view(wxWindow* parent, COMPILER::Graph_library_manager* manager);

    wxWindow* get_window() override { return this; }
    COMPILER::Graph_library_manager* get_library_manager() override { return m_manager; }
    // The panel goes; a new one for the manager, empty until populated, is made when the view
    // is first filled or changed.
    void set_library_manager(COMPILER::Graph_library_manager* manager) override;
    void populate_from_graph_lib() override { populate(); }
    // The panel filled from the manager's toolbox. Once only: the changes that follow reach
    // the panel one by one, and each of them fills it first when it is still empty.
    void populate();
    bool is_populated() const { return m_populated; }
    void add_shader() override;
    void node_class_added(const COMPILER::Graph_node_class* node_class);
    void node_class_removed(const char* name);
    // The class into the toolbox (the manager's class of its name when it has one), then into
    // the palette of that name, or into "All" without a name.
    void add_to_toolbox(COMPILER::Graph_node_class* node_class, const char* palette_name);
    Palette_frame* find_palette_frame(const char* name) const;
    // Null until the view was first filled or changed after its manager was set.
    Tool_panel* peek_panel() const { return m_panel; }
    void set_size(int x, int y, int width, int height);

private:
    void on_size(wxSizeEvent& event);
    void on_close(wxCloseEvent& event);
    // The panel, made on first use once a manager was set; null before.
    Tool_panel* panel();

    Tool_panel* m_panel = nullptr;
    COMPILER::Graph_library_manager* m_manager = nullptr;
    bool m_panel_wanted = false;
    bool m_populated = false;
};

VESKGUI::Tool_view_factory palette_view_factory();

} // namespace VTOOL
} // namespace QV

#endif
