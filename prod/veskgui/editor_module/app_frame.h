// What the editor module needs of the main window it creates. The window itself lives in a
// library above the module (it uses the shader library, the project and the log window, which
// reach the module in turn), so the program hands the module a factory for it:
//
//   mod_veskgui->set_app_frame_factory([](const wxPoint& p, const wxSize& s, const Editor_views& views) {
//       return new Vesk_frame(p, s, views);
//   });
//   mod_veskgui->create_app_frame();
#ifndef PROD_VESKGUI_EDITOR_MODULE_APP_FRAME_H
#define PROD_VESKGUI_EDITOR_MODULE_APP_FRAME_H

#include "prod/veskgui/guiactions/veskgui_gui_actions.h"

#include <memory>

namespace QV {
namespace VESKGUI {

class Graphics_window;

class App_frame : public Gui_actions_frame {
public:
    // Everything that needs no visible window: log window, plug-ins, project, panes.
    virtual void initialize_before_show_window() = 0;
    // Binds the renderer, opens a project given on the command line, begins the undo history.
    virtual void initialize_after_show_window() = 0;
    // Lays the panes out again and repaints at once.
    virtual void refresh() = 0;
    // The frame keeps its dispatcher and destroys it before itself, since the dispatcher's
    // menus and functors refer to the frame's window.
    virtual void adopt_gui_actions(std::unique_ptr<Veskgui_gui_actions> actions) = 0;
    virtual Veskgui_gui_actions* peek_gui_actions() = 0;
    // The dispatcher has built the menu bar: the frame may add the entries only it knows.
    virtual void menus_built() {}
    // Draws a frame of a drawing surface made by the module; false leaves it grey.
    virtual bool paint_canvas(Graphics_window&, int /*width*/, int /*height*/) { return false; }
};

} // namespace VESKGUI
} // namespace QV

#endif
