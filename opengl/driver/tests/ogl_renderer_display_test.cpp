/*
 * Brings up the driver on the test display and checks what exists afterwards: after a first init,
 * after a second init on the same object, with the vertex buffer cache limited to zero, and after
 * a display that cannot be opened. Each test calls keep_driver_loaded before it makes a renderer,
 * then init, and only then asks for components. Where a memory limit is checked, the evidence is
 * the text the driver logs, caught by a Log_capture made before the renderer.
 */
#include "opengl/driver/ogl_renderer.h"
#include "opengl/driver/ogl_dynamic_ibl.h"
#include "opengl/driver/ogl_oit.h"
#include "opengl/driver/ogl_ssao.h"
#include "opengl/driver/ogl_texture_technique.h"

#include "base/log/testing/log_capture.h"
#include "opengl/ext/ogl_ext.h"
#include "opengl/ogl_query.h"
#include "opengl/ogl_rc.h"
#include "opengl/ogl_vbo.h"
#include "opengl/ogl_vbo_cache.h"
#include "opengl/testing/ogl_test_context.h"

#include <gtest/gtest.h>

namespace QV {
namespace OPENGL {
namespace {

// A test context first keeps the display's driver loaded for the whole program, so that its
// one-time allocations are not reported as leaks of an unloaded module.
void keep_driver_loaded()
{
    TESTING::Ogl_test_context keep;
}

TEST(Ogl_renderer_display, sets_up_on_a_driver_without_vendor_extensions)
{
    keep_driver_loaded();
    // Made before the renderer, so it catches the messages of init and, destroyed in reverse
    // order, outlives the renderer.
    LOG::TESTING::Log_capture log;
    Ogl_renderer driver;
    ASSERT_TRUE(driver.init(TESTING::test_display().c_str())) << log.all_text();
    EXPECT_TRUE(driver.get_missing_extensions().empty());
    ASSERT_NE(nullptr, driver.get_context());
    EXPECT_NE(nullptr, driver.get_vbo_builder());
    EXPECT_NE(nullptr, driver.get_stream_vbo());
    EXPECT_NE(nullptr, driver.get_vbo_cache());
    EXPECT_NE(nullptr, driver.get_primitive_renderer());
    EXPECT_TRUE(driver.occlusion_query_supported());
    EXPECT_TRUE(log.contains("Setting texture cache limit to")) << log.all_text();
    EXPECT_TRUE(log.contains("Setting vbo cache limit to")) << log.all_text();
    EXPECT_EQ(0, log.count(LOG::SEV_ERROR, "")) << log.all_text();
}

TEST(Ogl_renderer_display, a_second_init_rebuilds_on_a_new_context)
{
    keep_driver_loaded();
    Ogl_renderer driver;
    ASSERT_TRUE(driver.init(TESTING::test_display().c_str()));
    // Kept only as a value and not compared with the new context: an allocator may hand out the
    // same address again, so equal pointers would prove nothing.
    Ogl_rc* first = driver.get_context();
    // Buffers made on the first context are released on it before it goes.
    ASSERT_TRUE(driver.get_stream_vbo()->bind());
    driver.get_stream_vbo()->unbind();
    ASSERT_TRUE(driver.init(TESTING::test_display().c_str()));
    EXPECT_NE(nullptr, driver.get_context());
    (void)first;
    // GL calls and glGetError act on the context current on this thread, so the new one is made
    // current before the buffer is bound again.
    ASSERT_TRUE(driver.get_context()->make_current());
    EXPECT_TRUE(driver.get_stream_vbo()->bind());
    driver.get_stream_vbo()->unbind();
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

// The driver's components exist from init on; objects they made on one context are released on
// it when a second init replaces it.
TEST(Ogl_renderer_display, components_live_with_their_context)
{
    keep_driver_loaded();
    Ogl_renderer driver;
    ASSERT_TRUE(driver.init(TESTING::test_display().c_str()));
    ASSERT_TRUE(driver.get_shadowmap() && driver.get_dynamic_ibl() && driver.get_pmap() &&
                driver.get_pmap_renderer_ao() && driver.get_blueprint_renderer() && driver.get_ssao());
    ASSERT_TRUE(driver.get_picking() && driver.get_oit());
    EXPECT_EQ(driver.get_picking(), driver.get_picking());
    // Pairs of technique number and whether a technique is expected: 0, 3 and 4 give one, while 1,
    // 2 and 5 give null.
    const int numbers[][2] = {{0, 1}, {1, 0}, {2, 0}, {3, 1}, {4, 1}, {5, 0}};
    for (const auto& n : numbers)
        EXPECT_EQ(n[1] != 0, driver.get_technique(n[0]) != nullptr) << n[0];
    Technique_frame frame;
    frame.ao_mode = true;
    frame.ao_samples = 16;
    for (int number : {0, 3, 4})
        EXPECT_FALSE(driver.get_technique(number)->can_be_used(frame)) << "no CUDA here";
    // GL objects on the first context.
    EXPECT_TRUE(driver.get_ssao()->start());
    driver.get_oit()->init();
    Ogl_dynamic_ibl::Options options;
    options.result_width = options.result_height = 16;
    options.map_width = options.map_height = 16;
    EXPECT_TRUE(driver.get_dynamic_ibl()->set_options(options));
    frame.width = frame.height = 8;
    // Technique 0 starts here although can_be_used refused the frame above, so start does not
    // depend on that answer.
    EXPECT_TRUE(driver.get_technique(0)->start(frame));
    // There is no clean-up call before this: the second init itself has to cope with the objects
    // made above.
    ASSERT_TRUE(driver.init(TESTING::test_display().c_str()));
    EXPECT_TRUE(driver.get_shadowmap() && driver.get_ssao());
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

TEST(Ogl_renderer_display, no_vertex_buffer_cache_when_its_limit_is_zero)
{
    keep_driver_loaded();
    LOG::TESTING::Log_capture log;
    Opengl_options options;
    options.vbo_cache_memory = 0;
    // The log below must say 500 MBytes, so a megabyte counts as 1,000,000 bytes; with 1,048,576
    // it would be about 476.
    options.texture_memory = 500000000;
    Ogl_renderer driver(options);
    ASSERT_TRUE(driver.init(TESTING::test_display().c_str()));
    EXPECT_EQ(nullptr, driver.get_vbo_cache());
    EXPECT_FALSE(driver.uses_vbo_cache());
    EXPECT_TRUE(log.contains("Setting texture cache limit to 500 MBytes")) << log.all_text();
    EXPECT_FALSE(log.contains("Setting vbo cache limit"));
    // The first renderer is already built and checked; the changed options go to a second one,
    // which also keeps the cache limit of zero.
    options.use_occlusion_culling = false;
    Ogl_renderer without_queries(options);
    ASSERT_TRUE(without_queries.init(TESTING::test_display().c_str()));
    EXPECT_FALSE(without_queries.occlusion_query_supported());
    EXPECT_FALSE(without_queries.get_context()->get_query_manager()->is_enabled());
}

TEST(Ogl_renderer_display, a_display_that_cannot_be_opened_leaves_no_context)
{
    keep_driver_loaded();
    Ogl_renderer driver;
    // The test relies on no X server answering at this display number.
    EXPECT_FALSE(driver.init(":97"));
    EXPECT_EQ(nullptr, driver.get_context());
    EXPECT_EQ(nullptr, driver.get_vbo_builder());
}

} // namespace
} // namespace OPENGL
} // namespace QV
