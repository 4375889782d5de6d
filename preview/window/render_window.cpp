/*
 * Hosts one plug-in renderer in a floating frame and drives it through its life: init, load_scene,
 * render, shut_down. The constructor binds the events, builds the menu and canvas, and starts the
 * first plug-in; after that a menu choice goes through choose_renderer to set_renderer, and paint,
 * size and menu events end in do_render. m_renderer is the shared state: it is null while nothing
 * runs, and drawing checks it first.
 */
#include "preview/window/render_window.h"

#include "preview/module/mod_vrender.h"
#include "preview/renderer/render_options.h"
#include "preview/renderer/vesk_renderer.h"

#include <wx/dcclient.h>
#include <wx/menu.h>

#include <GL/gl.h>

#include <cstring>

namespace QV {
namespace VRENDER {

Render_window::Render_window(wxWindow* parent, VSDK::IGraph_library_manager* manager, const char* project_file)
    : wxFrame(parent, wxID_ANY, "Render", wxDefaultPosition, wxDefaultSize,
              wxDEFAULT_FRAME_STYLE | wxFRAME_TOOL_WINDOW | wxFRAME_FLOAT_ON_PARENT),
      m_manager(manager), m_project(project_file ? project_file : "")
{
    Bind(wxEVT_PAINT, &Render_window::on_paint, this);
    Bind(wxEVT_SIZE, &Render_window::on_size, this);
    Bind(wxEVT_CLOSE_WINDOW, &Render_window::on_close, this);
    Bind(wxEVT_ERASE_BACKGROUND, &Render_window::on_erase_background, this);
    Bind(wxEVT_MENU, &Render_window::on_renderer, this, FIRST_RENDERER_ID, LAST_RENDERER_ID);
    build_menus();
    build_ui();
    find_first_renderer();
}

Render_window::~Render_window() = default;

void Render_window::build_menus()
{
    m_menu_bar = new wxMenuBar;
    wxMenu* menu = new wxMenu;
    // Without the module the loop does not run and the menu stays empty.
    Mod_vrender* module = Mod_vrender::instance();
    for (unsigned i = 0; module && i < module->get_render_plugin_count(); ++i) {
        const char* name = module->get_render_plugin_name(i);
        // The id comes from the plug-in index and not from the menu position, so skipping
        // "default" leaves the other ids right: index 1 gets 6151 + 1 = 6152.
        if (name && std::strcmp(name, "default") != 0)
            menu->Append(FIRST_RENDERER_ID + int(i), wxString::FromUTF8(name), wxString());
    }
    m_menu_bar->Append(menu, "&Render");
    SetMenuBar(m_menu_bar);
}

void Render_window::build_ui()
{
    m_canvas = new wxGLCanvas(this, wxID_ANY, nullptr, wxDefaultPosition, wxDefaultSize, 0, "GLCanvas");
}

void Render_window::find_first_renderer()
{
    Mod_vrender* module = Mod_vrender::instance();
    // The search starts at index 1, so at least two entries are needed; otherwise no renderer runs
    // and m_index stays -1.
    if (!module || module->get_render_plugin_count() < 2)
        return;
    set_renderer(module->get_renderer(1));
    m_index = 1;
}

bool Render_window::set_renderer(VSDK::IVesk_renderer* renderer)
{
    // The old renderer is shut down before the new one is looked at, so passing null leaves the
    // window without a renderer.
    if (m_renderer) {
        m_renderer->shut_down();
        m_renderer = nullptr;
    }
    if (!renderer)
        return false;
    renderer->init(nullptr);
    renderer->load_scene(m_project.c_str(), m_manager, nullptr);
    m_renderer = renderer;
    return true;
}

void Render_window::choose_renderer(int index)
{
    if (index == m_index)
        return;
    Mod_vrender* module = Mod_vrender::instance();
    set_renderer(module ? module->get_renderer(unsigned(index)) : nullptr);
    m_index = index;
    do_render();
}

void Render_window::on_renderer(wxCommandEvent& event) { choose_renderer(event.GetId() - FIRST_RENDERER_ID); }

bool Render_window::focus_GL()
{
    if (!m_canvas)
        return false;
    // A context is made current only on a canvas the display shows: before it is mapped the
    // canvas has no window to draw in.
    if (!IsShown() || !m_canvas->IsShownOnScreen())
        return false;
    // Made on first use, when the canvas is on screen, and kept for later frames and renderers.
    if (!m_context)
        m_context.reset(new wxGLContext(m_canvas));
    m_canvas->SetCurrent(*m_context);
    return true;
}

void Render_window::begin_draw()
{
    focus_GL();
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDepthMask(GL_FALSE);
}

void Render_window::end_draw()
{
    glFlush();
    m_canvas->SwapBuffers();
}

void Render_window::do_render()
{
    // A hidden window leaves here, before the first GL call, as there would be no current context.
    if (!m_renderer || !m_canvas || !focus_GL())
        return;
    VSDK::Vesk_render_options_impl* options = new VSDK::Vesk_render_options_impl;
    const wxSize size = m_canvas->GetClientSize();
    options->set_image_size(unsigned(size.GetWidth()), unsigned(size.GetHeight()));
    begin_draw();
    const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    options->set_camera_transform(identity);
    options->set_projection_transform(identity);
    glViewport(0, 0, size.GetWidth(), size.GetHeight());
    // Both matrix stacks are saved and set to identity, so the renderer starts from a known state
    // and its own changes to the top matrices are discarded afterwards.
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    m_renderer->render(options, nullptr);
    end_draw();
    // Each pop acts on the stack selected by the matrix mode, so the mode is set again before each
    // one.
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    options->release();
}

void Render_window::on_paint(wxPaintEvent&)
{
    // The paint DC must be created even when GL does the drawing: it validates the damaged region,
    // without which paint events may keep coming.
    wxPaintDC dc(this);
    if (draws()) {
        if (focus_GL())
            do_render();
    } else {
        dc.SetBackground(wxBrush(GetBackgroundColour()));
        dc.Clear();
    }
}

void Render_window::on_size(wxSizeEvent& event)
{
    // The events are bound before build_ui makes the canvas, so a size event can arrive too early.
    if (!m_canvas)
        return;
    // The canvas is resized first because do_render takes the image size and the GL viewport from
    // it.
    m_canvas->SetSize(GetClientSize());
    do_render();
    event.Skip();
}

void Render_window::on_close(wxCloseEvent& event)
{
    // Clearing the pointer matters because the frame is destroyed some time after this handler,
    // and a late paint or size event must not reach a renderer that was shut down.
    if (m_renderer) {
        m_renderer->shut_down();
        m_renderer = nullptr;
    }
    // Passing the event on lets the default handler destroy the frame.
    event.Skip();
}

void Render_window::on_erase_background(wxEraseEvent& event)
{
    // While a renderer draws, the erase is swallowed to avoid flicker; otherwise the default erase
    // runs.
    if (!draws())
        event.Skip();
}

} // namespace VRENDER
} // namespace QV
