#include "base/gpu/nv_control.h"

#include "base/gpu/xdisplay.h"

#include <GL/glx.h>
#include <NVCtrl/NVCtrlLib.h>

#include <map>
#include <mutex>
#include <string>

namespace QV {
namespace GPU {

Display* Nv_control_xlib::open_display(const char* name)
{
    return fast_XOpenDisplay(name);
}

void Nv_control_xlib::close_display(Display* display)
{
    if (display)
        XCloseDisplay(display);
}

std::string Nv_control_xlib::display_string(Display* display)
{
    const char* text = DisplayString(display);
    return text ? text : "";
}

std::string Nv_control_xlib::server_vendor(Display* display)
{
    const char* text = XServerVendor(display);
    return text ? text : "";
}

int Nv_control_xlib::vendor_release(Display* display)
{
    return XVendorRelease(display);
}

int Nv_control_xlib::default_screen(Display* display)
{
    return DefaultScreen(display);
}

bool Nv_control_xlib::query_extension(Display* display)
{
    int event_base = 0;
    int error_base = 0;
    return XNVCTRLQueryExtension(display, &event_base, &error_base);
}

bool Nv_control_xlib::query_version(Display* display, int* major, int* minor)
{
    return XNVCTRLQueryVersion(display, major, minor);
}

bool Nv_control_xlib::is_nv_screen(Display* display, int screen)
{
    return XNVCTRLIsNvScreen(display, screen);
}

bool Nv_control_xlib::query_attribute(Display* display, int screen, unsigned int display_mask,
                                      unsigned int attribute, int* value)
{
    return XNVCTRLQueryAttribute(display, screen, display_mask, attribute, value);
}

bool Nv_control_xlib::query_string_attribute(Display* display, int screen,
                                             unsigned int display_mask, unsigned int attribute,
                                             std::string* value)
{
    char* text = nullptr;
    if (!XNVCTRLQueryStringAttribute(display, screen, display_mask, attribute, &text))
        return false;
    if (value)
        *value = text ? text : "";
    if (text)
        XFree(text);
    return true;
}

bool Nv_control_xlib::query_target_count(Display* display, int target_type, int* value)
{
    return XNVCTRLQueryTargetCount(display, target_type, value);
}

bool Nv_control_xlib::has_direct_glx(Display* display, int screen)
{
    if (!display)
        return false;
    // The probe asks on a connection of its own that stays open for the process: closing the
    // last connection of a display unloads its GL driver, and the renderers load it again at
    // once; the driver's one-time allocations would otherwise be lost with each probe.
    static std::mutex lock;
    static std::map<std::string, Display*> kept;
    std::lock_guard<std::mutex> guard(lock);
    const std::string name = display_string(display);
    Display*& own = kept[name];
    if (!own)
        own = fast_XOpenDisplay(name.c_str());
    if (!own)
        return false;
    int error_base = 0;
    int event_base = 0;
    if (!glXQueryExtension(own, &error_base, &event_base))
        return false;
    // A server that refuses the context must not end the process through Xlib's default
    // handler; the probe only asks. (The module's own scoped handler would start the module
    // that is probing.)
    int (*previous)(Display*, XErrorEvent*) = XSetErrorHandler(glx_ignore_error_handler);
    bool direct = false;
    int attributes[] = {GLX_RGBA, GLX_DEPTH_SIZE, 16, None};
    if (XVisualInfo* visual = glXChooseVisual(own, screen, attributes)) {
        // An indirect context renders through the X server, which no renderer can count on.
        GLXContext context = glXCreateContext(own, visual, nullptr, True);
        XFree(visual);
        if (context) {
            direct = glXIsDirect(own, context);
            glXDestroyContext(own, context);
        }
    }
    XSync(own, False);
    XSetErrorHandler(previous);
    return direct;
}

Nv_control_xlib& Nv_control_xlib::instance()
{
    static Nv_control_xlib* control = new Nv_control_xlib;
    return *control;
}

} // namespace GPU
} // namespace QV
