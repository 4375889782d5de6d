// The X display on which the OpenGL diagnostics open their contexts: the one named by
// QV_HWDISPLAY when it opens, else ":0.0" when that opens, else the empty name (Xlib then
// takes DISPLAY). Every probe opens and closes its own connection.
#ifndef PROD_VESKGUI_SYSCHECK_X_DISPLAY_H
#define PROD_VESKGUI_SYSCHECK_X_DISPLAY_H

#include "base/gpu/nv_control.h"

#include <string>

namespace QV {
namespace VESKGUI {

bool test_open_x_display(const std::string& name,
                         GPU::Nv_control& x = GPU::Nv_control_xlib::instance());
std::string get_x_display_name(GPU::Nv_control& x = GPU::Nv_control_xlib::instance());

} // namespace VESKGUI
} // namespace QV

#endif
