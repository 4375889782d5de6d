// Opening X display connections without hanging on a server that never answers, and the X
// error handlers installed around GLX calls.
#ifndef BASE_GPU_XDISPLAY_H
#define BASE_GPU_XDISPLAY_H

#include <X11/Xlib.h>

#include <string>

namespace QV {
namespace GPU {

// Opens `name`, waiting at most one second for a name not opened before. The outcome is
// remembered for the process: a name that answered is opened without a time-out from then
// on, a name that did not is refused at once. Null for a null name. The caller closes the
// connection with XCloseDisplay.
Display* fast_XOpenDisplay(const char* name);

// XOpenDisplay, one call at a time in the whole process; blocks until it returns.
Display* safe_xopendisplay(const char* name);

// Logs Xlib's default error report instead of ending the process; stays silent for the
// BadWindow and BadDrawable errors of window and drawable queries. Returns 0 for
// BadImplementation, else 1.
int glx_error_handler(Display* display, XErrorEvent* event);

// Reports nothing. Returns 0 for BadImplementation, else 1.
int glx_ignore_error_handler(Display* display, XErrorEvent* event);

// The report glx_error_handler logs, or "" for the errors it ignores.
std::string compose_x_error_report(Display* display, const XErrorEvent& event);

} // namespace GPU
} // namespace QV

#endif
