// The parameter editor as the main window's "Parameter Editor" pane and the GUI interface's
// parameter view: installed once before either builds its views.
//
//   VPARAM::install_parameter_pane();
#ifndef PROD_VESKGUI_VPARAM_VPARAM_PANE_H
#define PROD_VESKGUI_VPARAM_VPARAM_PANE_H

namespace QV {
namespace VPARAM {

// Makes the parameter editor the view the panes build (set_parameter_view_factory). The view
// follows the canvas's selection from the moment a graph view is handed to it.
void install_parameter_pane();

} // namespace VPARAM
} // namespace QV

#endif
