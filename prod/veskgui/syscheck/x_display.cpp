/*
 * Finds a display name that works by opening each candidate and closing it at once, so callers get
 * a name and never a connection; the name is empty when no candidate opens.
 */
#include "prod/veskgui/syscheck/x_display.h"

#include "base/hal/os.h"
#include "preview/shared/vwxhelper/log/vwxhelper_log.h"

namespace QV {
namespace VESKGUI {

bool test_open_x_display(const std::string& name, GPU::Nv_control& x)
{
    VWXHELPER::Vwxhelper_log* log = VWXHELPER::Vwxhelper_log::instance();
    if (name.empty()) {
        log->debug("test_open_X_display: empty display name.\n");
        return false;
    }
    log->info("Trying to open display on " + name + "\n");
    Display* display = x.open_display(name.c_str());
    if (!display)
        return false;
    x.close_display(display);
    return true;
}

std::string get_x_display_name(GPU::Nv_control& x)
{
    std::string name = HAL::get_env("QV_HWDISPLAY");
    // Testing for empty first skips the probe, and with it the debug line about an empty name.
    if (name.empty() || !test_open_x_display(name, x)) {
        name = ":0.0";
        if (!test_open_x_display(name, x))
            name.clear();
    }
    return name;
}

} // namespace VESKGUI
} // namespace QV
