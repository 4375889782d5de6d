// A floating window that shows the current project through one of the renderers of render
// plug-ins (the built-in renderer is not offered): its "&Render" menu lists them, the chosen
// one is started and loads the project, and the window draws it into a GL canvas whenever it
// is painted or resized. Closing the window shuts the renderer down.
//
//   Render_window* window = new Render_window(parent, manager, "/path/project.xkvd");
//   window->Show();
#ifndef PREVIEW_WINDOW_RENDER_WINDOW_H
#define PREVIEW_WINDOW_RENDER_WINDOW_H

#include <wx/frame.h>
#include <wx/glcanvas.h>

#include <memory>
#include <string>

namespace QV {
namespace VSDK {
class IGraph_library_manager;
class IVesk_renderer;
} // namespace VSDK
namespace VRENDER {

class Render_window : public wxFrame {
public:
    static const int FIRST_RENDERER_ID = 6151;
    static const int LAST_RENDERER_ID = 6251;

    // The manager is not owned; a null project file name is an empty one.
    Render_window(wxWindow* parent, VSDK::IGraph_library_manager* manager, const char* project_file);
    ~Render_window() override;

    // Shuts the current renderer down, then starts `renderer` and has it load the project.
    bool set_renderer(VSDK::IVesk_renderer* renderer);
    // Chooses the renderer of that list index, as the menu does; the current one again does
    // nothing.
    void choose_renderer(int index);
    void do_render();

    VSDK::IVesk_renderer* get_renderer() const { return m_renderer; }
    int get_renderer_index() const { return m_index; }
    wxGLCanvas* get_canvas() const { return m_canvas; }

private:
    void build_menus();
    void build_ui();
    void find_first_renderer();
    bool focus_GL();
    void begin_draw();
    void end_draw();
    void on_paint(wxPaintEvent& event);
    void on_size(wxSizeEvent& event);
    void on_close(wxCloseEvent& event);
    void on_erase_background(wxEraseEvent& event);
    void on_renderer(wxCommandEvent& event);
    bool draws() const { return m_renderer && !m_project.empty(); }

    wxMenuBar* m_menu_bar = nullptr;
    wxGLCanvas* m_canvas = nullptr;
    std::unique_ptr<wxGLContext> m_context;
    VSDK::IVesk_renderer* m_renderer = nullptr;
    int m_index = -1;
    VSDK::IGraph_library_manager* m_manager;
    std::string m_project;
};

} // namespace VRENDER
} // namespace QV

#endif
