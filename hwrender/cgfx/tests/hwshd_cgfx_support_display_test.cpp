// On the test display the context takes GLSL 1.30, so vp40 draws and the runtime's version
// passes: the path is supported and says nothing.
#include "hwrender/cgfx/hwshd_cgfx_support.h"

#include "base/log/testing/log_capture.h"
#include "hwrender/testing/fake_rc.h"
#include "opengl/testing/ogl_test_context.h"

#include <gtest/gtest.h>

namespace QV {
namespace HWSHADER {
namespace {

TEST(Cgfx_support_display, A_context_that_takes_glsl_130_supports_the_path)
{
    OPENGL::TESTING::Ogl_test_context gl;
    ASSERT_TRUE(gl.ready()) << gl.problem();
    LOG::TESTING::Log_capture log(0xFFF);
    TESTING::Fake_rc rc;
    EXPECT_TRUE(cgfx_supported(&rc));
    EXPECT_FALSE(log.contains("Disabling CgFX support"));
    EXPECT_FALSE(log.contains("Wrong version of Cg"));
}

} // namespace
} // namespace HWSHADER
} // namespace QV
