/*
 * Keeps the external renderers and hands one of them a view to render, at once through do_render
 * or later through the render window. For the window, show_renderer_ui parks a referenced root and
 * view, and render_frame_callback takes them once OK is pressed. Closing the window without OK
 * leaves them parked until the next opening or cleanup replaces them.
 */
#include "prod/veskgui/export/render_preview_mgr.h"

#include "prod/veskgui/export/plugin_settings.h"
#include "prod/veskgui/export/rplugin_window.h"
#include "preview/shared/vsettings/vsettings.h"
#include "qv/vesk_gui.h"

namespace QV {
namespace VESKGUI {

Render_preview_mgr* Render_preview_mgr::instance()
{
    static Render_preview_mgr manager;
    return &manager;
}

bool Render_preview_mgr::add_renderer(VSDK::IExternal_renderer* renderer)
{
    if (!renderer)
        return false;
    m_renderers.push_back(renderer);
    register_plugin_settings(*renderer, *VSETTINGS::Settings::instance());
    return true;
}

void Render_preview_mgr::update_settings()
{
    for (VSDK::IExternal_renderer* renderer : m_renderers)
        store_plugin_settings(*renderer, *VSETTINGS::Settings::instance());
}

void Render_preview_mgr::cleanup()
{
    set_pending(nullptr, nullptr);
    for (VSDK::IExternal_renderer* renderer : m_renderers) {
        renderer->shutdown();
        renderer->release();
    }
    m_renderers.clear();
}

void Render_preview_mgr::do_render(VSDK::IVesk* root, VSDK::IGraph_view* view, unsigned index)
{
    if (index >= m_renderers.size() || !m_renderers[index])
        return;
    m_renderers[index]->render(root, view);
}

void Render_preview_mgr::set_pending(VSDK::IVesk* root, VSDK::IGraph_view* view)
{
    // The new objects are referenced before the old ones are released, so parking the same view
    // twice cannot drop its last reference in between.
    if (root)
        root->reference();
    if (view)
        view->reference();
    if (m_root)
        m_root->release();
    if (m_view)
        m_view->release();
    m_root = root;
    m_view = view;
}

Rplugin_window* Render_preview_mgr::show_renderer_ui(wxWindow* parent, VSDK::IVesk* root, VSDK::IGraph_view* view,
                                                     const char* initial_name)
{
    set_pending(root, view);
    // The window destroys itself when it closes, so callers must not delete the returned pointer
    // or keep it beyond that.
    Rplugin_window* window = new Rplugin_window(parent, m_renderers, initial_name ? initial_name : "", this);
    window->make_modal(true);
    window->Centre(wxBOTH);
    window->Show(true);
    return window;
}

void Render_preview_mgr::render_frame_callback(VSDK::IExternal_renderer* renderer)
{
    if (!renderer || !m_view)
        return;
    // The view goes before the render returns control, so a render that opens the window
    // again sees no old view.
    VSDK::IVesk* root = m_root;
    // The references taken by set_pending move to these locals: they are released once, after the
    // render, and a later set_pending finds nothing left to release.
    VSDK::IGraph_view* view = m_view;
    m_root = nullptr;
    m_view = nullptr;
    renderer->render(root, view);
    view->release();
    if (root)
        root->release();
}

} // namespace VESKGUI
} // namespace QV
