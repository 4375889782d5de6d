// The parameter editor as the main window's "Parameter Editor" pane and the GUI interface's
// parameter view, and its value dialog as the canvas's value questions:
//
//   views.parameter = VPARAM::parameter_pane_factory();   // views: VESKGUI::Editor_views
//   VPARAM::install_parameter_value_dialog();
#ifndef PROD_VESKGUI_VPARAM_VPARAM_PANE_H
#define PROD_VESKGUI_VPARAM_VPARAM_PANE_H

#include "hwrender/hwlib/hw_texture.h"
#include "prod/veskgui/editor_module/editor_views.h"

namespace QV {
namespace VPARAM {

// The dimensions of a texture as the parameter editor compares them with its sampler: 1 one-,
// 2 two- (a row of one-dimensional layers counts as two), 3 layered two-, 4 three-dimensional,
// 5 cube map, 0 not loadable. A sampler refuses a texture of more dimensions than its own.
int texture_kind_of(HWLIB::Hw_texture_type type);

// Builds the parameter editor as a parameter view. The view follows the canvas's selection
// from the moment a graph view is handed to it.
VESKGUI::Parameter_view_factory parameter_pane_factory();
// The canvas's value questions use the parameter editor's value dialog.
void install_parameter_value_dialog();

} // namespace VPARAM
} // namespace QV

#endif
