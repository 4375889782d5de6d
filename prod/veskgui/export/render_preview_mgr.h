// The editor's external renderers, from the render plug-ins: their settings live in the
// settings registry like the exporters', and a render runs directly or from the render window,
// which stays open (the rest of the program taking no input) until OK renders with the chosen
// renderer or the window is closed.
#ifndef PROD_VESKGUI_EXPORT_RENDER_PREVIEW_MGR_H
#define PROD_VESKGUI_EXPORT_RENDER_PREVIEW_MGR_H

#include "qv/external_renderer.h"

#include <string>
#include <vector>

class wxWindow;

namespace QV {
namespace VESKGUI {

class Rplugin_window;

class Render_preview_mgr {
public:
    static Render_preview_mgr* instance();

    // False for null; otherwise keeps the renderer and registers its settings, handing it the
    // values the registry already holds.
    bool add_renderer(VSDK::IExternal_renderer* renderer);
    // Every renderer's current setting values into the registry.
    void update_settings();
    // Every renderer shut down and released, the list emptied and a waiting view let go.
    void cleanup();
    const std::vector<VSDK::IExternal_renderer*>& get_renderers() const { return m_renderers; }

    // Renders with the renderer at index; an index outside the list does nothing.
    void do_render(VSDK::IVesk* root, VSDK::IGraph_view* view, unsigned index);
    // Opens the render window over parent and returns at once; the view (and root) wait,
    // referenced, for the render that OK starts. Returns the window.
    Rplugin_window* show_renderer_ui(wxWindow* parent, VSDK::IVesk* root, VSDK::IGraph_view* view,
                                     const char* initial_name);
    // Renders the waiting view with the renderer and lets the view go; nothing when either is
    // missing.
    void render_frame_callback(VSDK::IExternal_renderer* renderer);
    bool has_pending_view() const { return m_view != nullptr; }

private:
    void set_pending(VSDK::IVesk* root, VSDK::IGraph_view* view);

    std::vector<VSDK::IExternal_renderer*> m_renderers;
    VSDK::IVesk* m_root = nullptr;
    VSDK::IGraph_view* m_view = nullptr;
};

} // namespace VESKGUI
} // namespace QV

#endif
