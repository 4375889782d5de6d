// The main window's part of the external renderers: filing the render plug-ins' renderers and
// opening the render window over the canvas's view.
#include "prod/veskgui/frame/vesk_frame.h"

#include "prod/veskgui/editor_module/mod_veskgui.h"
#include "prod/veskgui/export/render_preview_mgr.h"
#include "qv/external_renderer.h"
#include "qv/vesk_gui.h"

namespace QV {
namespace VESKGUI {

void Vesk_frame::file_external_renderers(VSDK::IExternal_renderer_plugin* plugin)
{
    if (!plugin)
        return;
    for (int index = 0; index < plugin->get_num_renderers(); ++index)
        Render_preview_mgr::instance()->add_renderer(plugin->get_renderer(index));
}

bool Vesk_frame::open_external_renderer_window()
{
    Render_preview_mgr* renderers = Render_preview_mgr::instance();
    if (renderers->get_renderers().empty())
        return false;
    VSDK::IGraph_view* view = new_graph_view_interface();
    renderers->show_renderer_ui(this, mod_veskgui ? mod_veskgui->get_vesk_interface() : nullptr, view, nullptr);
    // The manager holds its own reference until the render.
    if (view)
        view->release();
    return true;
}

} // namespace VESKGUI
} // namespace QV
