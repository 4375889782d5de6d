/*
 * Runs the real probe through Xlib and libXNVCtrl against a live X server that has no NVIDIA
 * screen, so the library calls themselves are exercised. The module tests ask the same
 * process-wide probe twice, with direct GLX screens refused and then counted, and expect an empty
 * group and then a group of unknown memory. The others call the grouping function, the query
 * object and the scoped X error handler directly. A server must answer as display 0, and options
 * have to be set before the module handle is created.
 */
#include <gtest/gtest.h>

#include "base/gpu/gpu_module.h"

#include "base/config/config.h"
#include "base/gpu/nv_control.h"
#include "base/gpu/xdisplay.h"
#include "base/log/testing/log_capture.h"
#include "x_server_keeper.h"

namespace {

using QV::GPU::Gpu_module;
using QV::LOG::TESTING::Log_capture;

// This machine's X server has no NVIDIA screen: the real probe must say so cleanly.
TEST(GpuProbeOnXvfb, NoNvidiaScreenIsReportedAsEmptyGroup)
{
    QV::GPU::Gpu_module_impl::set_nv_control(nullptr);
    QV::GPU::Gpu_module_static_config::set_direct_glx_screens(false);
    Log_capture log;
    QV::SYSTEM::Access_module<Gpu_module> gpu;
    // The start has already taken its copy of the options, so this restores the defaults for later
    // tests while the probe below still refuses direct GLX screens.
    QV::GPU::Gpu_module_static_config::reset();
    ASSERT_EQ(gpu.get_status(), QV::SYSTEM::INITIALIZED);
    EXPECT_TRUE(gpu->get_display_group().empty());
    EXPECT_EQ(gpu->get_single_gpu_physical_memory(), 0u);
    EXPECT_EQ(gpu->get_driver_version().get_status(), 0);
    for (const QV::LOG::TESTING::Log_line& line : log.snapshot())
        EXPECT_NE(line.module, QV::SYSTEM::M_GPU) << line.text;
}

// This overload takes no direct-GLX option, so a screen that gives direct contexts is not counted
// here.
TEST(GpuProbeOnXvfb, ScreenChunkOfRealServerIsEmpty)
{
    EXPECT_TRUE(QV::GPU::get_longest_host_screen_chunk(":0.0", true).empty());
}

// Mesa under Xvfb gives direct contexts: its screen counts as a GPU of unknown memory.
TEST(GpuProbeOnXvfb, TheSoftwareRasteriserScreenIsAGpuOfUnknownMemory)
{
    QV::GPU::Gpu_module_impl::set_nv_control(nullptr);
    QV::GPU::Gpu_module_static_config::reset();
    QV::SYSTEM::Access_module<Gpu_module> gpu;
    ASSERT_EQ(gpu.get_status(), QV::SYSTEM::INITIALIZED);
    const std::list<std::string> group = gpu->get_display_group();
    ASSERT_FALSE(group.empty());
    // The scan begins at screen 0, so the first member equals the display in use as long as
    // DISPLAY names no other screen.
    EXPECT_EQ(group.front(), QV::GPU::display_in_use());
    EXPECT_EQ(gpu->get_single_gpu_physical_memory(), 0u);
}

TEST(GpuProbeOnXvfb, RealQueriesOnScreenWithoutExtension)
{
    QV::GPU::Nv_control& control = QV::GPU::Nv_control_xlib::instance();
    Display* display = XOpenDisplay(":0.0");
    ASSERT_NE(display, nullptr);
    EXPECT_FALSE(control.query_extension(display));
    int major = -1, minor = -1;
    EXPECT_FALSE(control.query_version(display, &major, &minor));
    EXPECT_FALSE(control.is_nv_screen(display, 0));
    EXPECT_EQ(control.display_string(display), ":0.0");
    EXPECT_FALSE(control.server_vendor(display).empty());
    EXPECT_GT(control.vendor_release(display), 0);
    EXPECT_EQ(control.default_screen(display), 0);
    control.close_display(display);
}

TEST(GpuProbeOnXvfb, ScopedErrorHandlerCatchesXErrors)
{
    Display* display = XOpenDisplay(":0");
    ASSERT_NE(display, nullptr);
    Log_capture log;
    {
        QV::GPU::Scoped_error_handler handler;
        // The id is allocated but no pixmap was created under it, so the server answers with
        // BadPixmap.
        XFreePixmap(display, XAllocID(display));
        // Xlib buffers requests and errors arrive later; the sync brings the error in while the
        // scoped handler is still installed.
        XSync(display, False);
    }
    EXPECT_TRUE(log.contains("BadPixmap")) << log.all_text();
    XCloseDisplay(display);
}

} // namespace
