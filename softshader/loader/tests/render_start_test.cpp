// A program that renders and links the loader: starting the render module installs the loader
// as the builder of the software-shader module, with no call of the program's own.
#include "softshader/loader/software_shader_loader.h"

#include "base/log/testing/log_capture.h"
#include "scene/render/render_module.h"

#include <gtest/gtest.h>

namespace QV {
namespace SOFTSHAD {
namespace {

TEST(Render_start, the_render_module_installs_the_linked_loader)
{
    LOG::TESTING::Log_capture log(0xFFF);
    // Undo what other tests of this program installed: the module builds nothing now.
    set_software_shader_builder_factory(nullptr);
    {
        SYSTEM::Access_module<Softshader_module> soft;
        ASSERT_NE(soft.get(), nullptr);
        EXPECT_EQ(soft->get_system(), nullptr);
        EXPECT_EQ(soft->get_shaderdb(), nullptr);
    }
    SYSTEM::Access_module<RENDER::Render_module> render;
    ASSERT_NE(render.get(), nullptr) << log.all_text();
    ASSERT_EQ(render.get_entry()->get_status(), SYSTEM::INITIALIZED) << log.all_text();
    SYSTEM::Access_module<Softshader_module> soft;
    EXPECT_NE(dynamic_cast<Shader_system_impl*>(soft->get_system()), nullptr)
        << "the loader's shader system";
    EXPECT_NE(soft->get_shaderdb(), nullptr);
}

} // namespace
} // namespace SOFTSHAD
} // namespace QV
