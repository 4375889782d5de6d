// The views the editor's windows build, handed over by whoever puts the editor together: the
// standalone program gives the palette toolbox, the parameter editor and the scene-settings
// window; a host of the editor's library gives the tree-view toolbox and the parameter
// editor. The editor module keeps the record, builds the views the GUI interface asks for
// with it and hands it to the main window it creates. A factory left empty builds a stand-in
// (for the graph view: the graph canvas; for the scene settings: no window).
//
//   Editor_views views;
//   views.parameter = VPARAM::parameter_pane_factory();
//   views.tool = VTOOL::palette_view_factory();
//   views.scene_settings = VRENDER::render_settings_dialog_factory(&font);
//   mod_veskgui->set_views(views);
#ifndef PROD_VESKGUI_EDITOR_MODULE_EDITOR_VIEWS_H
#define PROD_VESKGUI_EDITOR_MODULE_EDITOR_VIEWS_H

#include "preview/renderer/default_renderer.h"

#include <functional>

class wxWindow;

namespace QV {
namespace VESKGUI {

class Api_graph_view;
class Api_parameter_view;
class Api_tool_view;

// The view is made inside parent (which it must not outlive) and belongs to its window.
using Graph_view_factory = std::function<Api_graph_view*(int id, wxWindow* parent)>;
using Tool_view_factory = std::function<Api_tool_view*(int id, wxWindow* parent)>;
using Parameter_view_factory = std::function<Api_parameter_view*(int id, wxWindow* parent)>;

struct Editor_views {
    Graph_view_factory graph;
    Tool_view_factory tool;
    Parameter_view_factory parameter;
    VRENDER::Scene_settings_view_factory scene_settings;
};

} // namespace VESKGUI
} // namespace QV

#endif
