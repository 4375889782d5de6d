// What the GPU probe asks of the X server: opening and describing displays and the queries
// of the NV-CONTROL extension. Production code goes through libXNVCtrl and Xlib; a stand-in
// can describe screens that this machine does not have.
#ifndef BASE_GPU_NV_CONTROL_H
#define BASE_GPU_NV_CONTROL_H

#include <X11/Xlib.h>

#include <string>

namespace QV {
namespace GPU {

// NV-CONTROL attributes and target types the probe reads.
enum Nv_attribute {
    NV_ATTR_BUS_TYPE = 5,
    NV_ATTR_VIDEO_RAM = 6,
    NV_ATTR_SYNC_TO_VBLANK = 9,
    NV_ATTR_UBB = 13,
    NV_ATTR_CONNECTED_DISPLAYS = 19,
    NV_ATTR_ENABLED_DISPLAYS = 20,
    NV_ATTR_CORE_TEMPERATURE = 60,
    NV_ATTR_CURRENT_CLOCK_FREQS = 93,
    NV_ATTR_PCIE_LINK_WIDTH = 224
};

enum Nv_string_attribute {
    NV_STRING_PRODUCT_NAME = 0,
    NV_STRING_VBIOS_VERSION = 1,
    NV_STRING_DRIVER_VERSION = 3,
    NV_STRING_SLI_MODE = 28
};

enum Nv_target_type { NV_TARGET_X_SCREEN = 0, NV_TARGET_GPU = 1 };

class Nv_control {
public:
    virtual ~Nv_control() {}

    // A connection, or null when the name cannot be opened.
    virtual Display* open_display(const char* name) = 0;
    virtual void close_display(Display* display) = 0;

    virtual std::string display_string(Display* display) = 0;
    virtual std::string server_vendor(Display* display) = 0;
    virtual int vendor_release(Display* display) = 0;
    virtual int default_screen(Display* display) = 0;

    virtual bool query_extension(Display* display) = 0;
    virtual bool query_version(Display* display, int* major, int* minor) = 0;
    virtual bool is_nv_screen(Display* display, int screen) = 0;
    virtual bool query_attribute(Display* display, int screen, unsigned int display_mask,
                                 unsigned int attribute, int* value) = 0;
    // The text is copied and the server's copy freed.
    virtual bool query_string_attribute(Display* display, int screen, unsigned int display_mask,
                                        unsigned int attribute, std::string* value) = 0;
    virtual bool query_target_count(Display* display, int target_type, int* value) = 0;
    // Whether the screen gives a direct GLX rendering context, as a software rasteriser or a
    // GPU without NV-CONTROL does.
    virtual bool has_direct_glx(Display*, int) { return false; }
};

// Xlib and libXNVCtrl; displays are opened with fast_XOpenDisplay.
class Nv_control_xlib : public Nv_control {
public:
    Display* open_display(const char* name) override;
    void close_display(Display* display) override;
    std::string display_string(Display* display) override;
    std::string server_vendor(Display* display) override;
    int vendor_release(Display* display) override;
    int default_screen(Display* display) override;
    bool query_extension(Display* display) override;
    bool query_version(Display* display, int* major, int* minor) override;
    bool is_nv_screen(Display* display, int screen) override;
    bool query_attribute(Display* display, int screen, unsigned int display_mask,
                         unsigned int attribute, int* value) override;
    bool query_string_attribute(Display* display, int screen, unsigned int display_mask,
                                unsigned int attribute, std::string* value) override;
    bool query_target_count(Display* display, int target_type, int* value) override;
    bool has_direct_glx(Display* display, int screen) override;

    // The process's production instance.
    static Nv_control_xlib& instance();
};

} // namespace GPU
} // namespace QV

#endif
