// The parameter editor as the main window's "Parameter Editor" pane and the GUI interface's
// parameter view: installed once before either builds its views.
//
//   VPARAM::install_parameter_pane();
#ifndef PROD_VESKGUI_VPARAM_VPARAM_PANE_H
#define PROD_VESKGUI_VPARAM_VPARAM_PANE_H

#include "hwrender/hwlib/hw_texture.h"

namespace QV {
namespace VPARAM {

// The dimensions of a texture as the parameter editor compares them with its sampler: 1 one-,
// 2 two- (a row of one-dimensional layers counts as two), 3 layered two-, 4 three-dimensional,
// 5 cube map, 0 not loadable. A sampler refuses a texture of more dimensions than its own.
int texture_kind_of(HWLIB::Hw_texture_type type);

// Makes the parameter editor the view the panes build (set_parameter_view_factory). The view
// follows the canvas's selection from the moment a graph view is handed to it.
void install_parameter_pane();

} // namespace VPARAM
} // namespace QV

#endif
