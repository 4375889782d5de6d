// The render module in a program that holds none of the renderer modules, the ray tracers and
// the particle maps included: it starts, registers no renderer and says why it cannot render.
#include "scene/render/render_module.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

namespace {

using namespace QV;

TEST(Render_module_alone, starts_without_any_renderer_module)
{
    LOG::TESTING::Log_capture log(0xFFF);
    for (const char* name : {"RTRT", "SWRC", "PARTICLEMAP", "HWRC", "SWNULL"})
        ASSERT_EQ(SYSTEM::Module_registration_entry::find(name), nullptr) << name;
    {
        SYSTEM::Access_module<RENDER::Render_module> render;
        ASSERT_NE(render.get(), nullptr);
        EXPECT_EQ(render.get_entry()->get_status(), SYSTEM::INITIALIZED);
        EXPECT_EQ(RENDER::mod_render, render.get());
        EXPECT_TRUE(render->get_plugins().empty());
        EXPECT_FALSE(render->select_plugin("rt").get());
        // Nothing failed to initialise: absent modules are no failures.
        EXPECT_FALSE(log.contains("failed to initialize")) << log.all_text();
    }
    EXPECT_EQ(RENDER::mod_render, nullptr);
}

} // namespace
