// The check on this machine's own display and OpenGL, with the system's Cg layer.
#include <gtest/gtest.h>

#include "opengl/testing/ogl_test_context.h"
#include "prod/veskgui/syscheck/system_check.h"
#include "preview/shared/vwxhelper/log/testing/vwxhelper_log_capture.h"

namespace {

using QV::VESKGUI::System_check;

// End-to-end run on the process-wide check instead of fakes, so a failure here can also come from
// the machine's display or OpenGL.
TEST(System_check_display, mesa_passes_the_minimum_with_the_house_cg_profiles)
{
    QV::OPENGL::TESTING::Ogl_test_context gl;
    ASSERT_TRUE(gl.ready()) << gl.problem();
    // Capture starts before the first instance() call, because the display line looked for at the
    // end is logged when the check is constructed, not when it runs.
    QV::VWXHELPER::TESTING::Facade_capture facade;
    System_check* check = System_check::instance();
    EXPECT_EQ(System_check::instance(), check);
    EXPECT_TRUE(check->perform_hardware_check()) << check->get_last_all_message();
    EXPECT_TRUE(check->has_minimum_system_requirements()) << check->get_last_all_message();
    EXPECT_TRUE(check->errors().empty());
    EXPECT_TRUE(check->warnings().empty());
    const std::string info = check->get_last_info();
    EXPECT_NE(info.find("Cg vertex profile: vp40"), std::string::npos) << info;
    EXPECT_NE(info.find("Cg fragment profile: fp40"), std::string::npos) << info;
    // A missing extension puts the same indented line among the errors, so the search covers the
    // information text alone.
    EXPECT_NE(info.find("      GL_EXT_framebuffer_object (allow rendering offline)"), std::string::npos);
    EXPECT_NE(info.find("OpenGL Version: 4.5"), std::string::npos) << info;
    EXPECT_NE(facade.take().find("Info: GLX Display : "), std::string::npos);
}

} // namespace
