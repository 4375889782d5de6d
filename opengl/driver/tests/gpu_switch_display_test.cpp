// Without NVIDIA screens the test display's screen is a GPU only through its direct GLX
// context; with that switched off the GPU render module has no GPU and says so.
#include <gtest/gtest.h>

#include "hwrender/gpurender/hwrc_module.h"

#include "base/log/testing/log_capture.h"
// Last: Xlib's macros (None, Status) would rename gtest's and the logger's names.
#include "base/gpu/gpu_module.h"

namespace {

using namespace QV;

TEST(Gpu_switch, without_direct_glx_screens_the_gpu_module_offers_no_gpu_and_hwrc_refuses_with_warning_2)
{
    GPU::Gpu_module_impl::set_nv_control(nullptr);
    GPU::Gpu_module_static_config::reset();
    GPU::Gpu_module_static_config::set_direct_glx_screens(false);
    LOG::TESTING::Log_capture log;
    {
        SYSTEM::Access_module<HWRC::Hwrc_module> hwrc;
        EXPECT_NE(hwrc.get_status(), SYSTEM::INITIALIZED);
    }
    GPU::Gpu_module_static_config::reset();
    EXPECT_EQ(log.count(LOG::SEV_WARNING, "No GPU available. Hardware Rendering will be disabled."), 1)
        << log.all_text();
    std::vector<LOG::TESTING::Log_line> lines = log.with_severity(LOG::SEV_WARNING);
    bool numbered = false;
    for (const LOG::TESTING::Log_line& line : lines)
        numbered = numbered || (line.module == SYSTEM::M_HWRC && line.number == 2);
    EXPECT_TRUE(numbered) << log.all_text();
}

} // namespace
