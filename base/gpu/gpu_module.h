// The GPU module "GPU": finds the largest group of identical NVIDIA GPUs among the screens of
// the X display the process uses, records their properties through NV-CONTROL, logs a report
// and judges the driver against the driver table. It also holds the process-wide GPU options
// (display limit, GPU scheduling mode, whether GeForce boards may be used).
//
// Starting the module reads only the configuration. The screens are probed when the display
// group, the driver version or the memory is first asked for: opening every screen and a GLX
// context on each costs a program's start tens of milliseconds, and most starts never ask.
#ifndef BASE_GPU_GPU_MODULE_H
#define BASE_GPU_GPU_MODULE_H

#include "base/gpu/version.h"
#include "base/system/module.h"

#include <X11/Xlib.h>

#include <cstdint>
#include <list>
#include <mutex>
#include <string>

namespace QV {
namespace SCHED {

// How the scheduler uses GPUs.
enum Gpu_scheduling_opt : int { GPU_SCHEDULING_OFF = 0, GPU_SCHEDULING_ON = 1, GPU_SCHEDULING_LOCAL = 2 };

} // namespace SCHED

namespace CONFIG {
class Config_module;
}

namespace GPU {

class Nv_control;

class Gpu_module : public SYSTEM::IModule {
public:
    // Starts the module (running the detection on its first start) and returns its
    // registration entry.
    static SYSTEM::Module_registration_entry* get_instance();

    // The first GPU's driver version; empty without GPU records.
    virtual Video_driver_version get_driver_version() = 0;
    // The display names of the group, at most as many as the display limit.
    virtual std::list<std::string> get_display_group() = 0;
    // The first GPU's video memory in kB; 0 without GPU records.
    virtual unsigned int get_single_gpu_physical_memory() = 0;
    virtual bool get_ignore_glx_errors() = 0;
    virtual bool get_geforce_supported() = 0;
};

// The process-wide options.
class Gpu_global_config {
public:
    Gpu_global_config();

    // Takes the mode from the configuration value "gpu" ("off"/"0", "on"/"1", "local"/"2",
    // any case), unless set_scheduling was called.
    void init_scheduling(SYSTEM::Access_module<CONFIG::Config_module>& config);

    std::mutex m_lock;
    std::uint64_t m_display_limit;
    SCHED::Gpu_scheduling_opt m_scheduling;
    bool m_scheduling_set;
    bool m_geforce_supported;
    bool m_direct_glx_screens;
};

class Gpu_module_static_config {
public:
    // 0 switches detection off.
    static void set_display_limit(std::uint64_t limit);
    static std::uint64_t get_display_limit();
    // From then on the configuration no longer changes the mode.
    static void set_scheduling(SCHED::Gpu_scheduling_opt mode);
    static SCHED::Gpu_scheduling_opt get_scheduling();
    static void set_geforce_supported(bool supported);
    // Whether a screen without NV-CONTROL that gives a direct GLX context (a software
    // rasteriser, another vendor's GPU) counts as a GPU of unknown memory when no NVIDIA screen
    // does; on by default. Takes effect at the next start of the module.
    static void set_direct_glx_screens(bool counted);
    static bool get_direct_glx_screens();
    // Back to the defaults; for a process that wants to probe afresh.
    static void reset();
};

// Properties of one GPU as NV-CONTROL reports them; integers are -1 and texts "" when not
// reported.
class Single_gpu_info {
public:
    Single_gpu_info();

    // Reads every field from the display's default screen.
    void fill(Nv_control& control, Display* display);
    // The report table as text.
    std::string get_report() const;
    // Logs the report.
    void print_info() const;

    std::string m_nv_control_version;
    std::string m_display_name;
    std::string m_server_vendor;
    int m_server_release;
    Video_driver_version m_driver_version;
    int m_connected_displays;
    int m_enabled_displays;
    int m_number_of_x_screens;
    int m_video_memory_kb;
    std::string m_sli_mode;
    int m_number_of_gpus;
    int m_sync_to_vblank;
    int m_unified_back_buffer;
    std::string m_product_name;
    std::string m_vbios_version;
    int m_core_clock_mhz;
    int m_memory_clock_mhz;
    int m_bus_type;
    int m_pcie_link_width;
    int m_temperature;
};

// Screens host + ":" + display + "." + j of the name's host and display for j = 0, 1, ...
// until one does not open, grouped by the product name of their NVIDIA GPU (GeForce boards
// only when allowed); the longest group, ties going to the product name that sorts first.
// Without any NVIDIA screen and with `direct_glx`, the screens that give a direct GLX context
// instead. Empty when the name has no screen number.
std::list<std::string> get_longest_host_screen_chunk(const std::string& name, bool geforce_allowed);
std::list<std::string> get_longest_host_screen_chunk(const std::string& name, bool geforce_allowed,
                                                     Nv_control& control, bool direct_glx = false);

// The display the process uses (Xlib's choice: the DISPLAY variable), with screen 0 when the
// name gives no screen; ":0.0" when there is none.
std::string display_in_use();

class Gpu_module_impl : public Gpu_module {
public:
    Gpu_module_impl();
    ~Gpu_module_impl() override;

    bool init();
    void exit() {}

    Video_driver_version get_driver_version() override;
    std::list<std::string> get_display_group() override;
    unsigned int get_single_gpu_physical_memory() override;
    bool get_ignore_glx_errors() override { return m_ignore_glx_errors; }
    bool get_geforce_supported() override;

    // The overall report and one per GPU, then the driver report.
    void print_info();
    // The overall report table as text.
    std::string get_report() const;

    // Where the probe sends its X and NV-CONTROL queries; null restores libXNVCtrl. Takes
    // effect at the next start of the module.
    static void set_nv_control(Nv_control* control);
    // The display whose screens the probe looks at; empty restores display_in_use(). Takes
    // effect at the next start of the module.
    static void set_probed_display(const std::string& name);

    static Gpu_global_config m_gpu_global_config;
    static Gpu_module_impl* m_module_ptr;

private:
    Video_driver_version driver_version_locked() const;
    // Probes the screens and logs the report, the first time it is called after a start.
    void probe_locked();

    std::mutex m_lock;
    std::list<Single_gpu_info> m_gpu_records;
    std::list<std::string> m_display_group;
    Nv_control* m_control;       // the start's choice, used by the probe
    std::string m_probed_display;
    bool m_probe_due;
    bool m_probe_geforce;
    bool m_probe_direct_glx;
    bool m_ignore_glx_errors;
    SYSTEM::Access_module<CONFIG::Config_module>* m_config;
};

// Installs the X error handler for GLX calls for its lifetime: glx_ignore_error_handler when
// the GPU module says GLX errors are to be ignored, else glx_error_handler.
class Scoped_error_handler {
public:
    Scoped_error_handler();
    ~Scoped_error_handler();

    Scoped_error_handler(const Scoped_error_handler&) = delete;
    Scoped_error_handler& operator=(const Scoped_error_handler&) = delete;

private:
    int (*m_previous)(Display*, XErrorEvent*);
};

} // namespace GPU
} // namespace QV

#endif
