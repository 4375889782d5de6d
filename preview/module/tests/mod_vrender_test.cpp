// The renderer list: the built-in renderer first, then the renderers of render plug-ins.
#include "preview/module/mod_vrender.h"
#include "preview/module/render_plugin.h"
#include "preview/renderer/default_renderer.h"

#include "base/log/testing/log_capture.h"
#include "base/plug/plug.h"
#include "base/system/module.h"

#include <gtest/gtest.h>

namespace {

using namespace QV::VRENDER;

// The renderer the plug-ins offer; never started, only listed.
QV::VSDK::IVesk_renderer* plugin_renderer()
{
    // A static object keeps one address for all plug-ins and outlives them. It is not the
    // singleton, so entry 1 can be told apart from entry 0.
    static Vesk_default_renderer renderer;
    return &renderer;
}

// Takes its type from outside, so that the factory can also offer plug-ins with a nearly matching
// type. The strings are not copied; literals are passed.
class Test_plugin : public Vesk_render_plugin {
public:
    Test_plugin(const char* name, const char* type, QV::VSDK::IVesk_renderer* renderer)
        : m_name(name), m_type(type), m_renderer(renderer)
    {
    }
    const char* get_name() const override { return m_name; }
    const char* get_type() const override { return m_type; }
    QV::VSDK::IVesk_renderer* get_renderer() override { return m_renderer; }

private:
    const char* m_name;
    const char* m_type;
    QV::VSDK::IVesk_renderer* m_renderer;
};

// Offers four plug-ins at indexes 0 to 3 and null beyond. Only "render_a" passes both tests, the
// type and the renderer.
qv::base::Plugin* factory(unsigned index, void*)
{
    // Only the exact type with a renderer counts.
    switch (index) {
    case 0: return new Test_plugin("render_a", "Vesk_render_plugin", plugin_renderer());
    case 1: return new Test_plugin("prefixed", "Vesk_render_plugin_extra", plugin_renderer());
    case 2: return new Test_plugin("other_case", "vesk_render_plugin", plugin_renderer());
    case 3: return new Test_plugin("without", "Vesk_render_plugin", nullptr);
    default: return nullptr;
    }
}

TEST(Mod_vrender, ListsTheBuiltInRendererThenRenderPlugins)
{
    QV::LOG::TESTING::Log_capture log;
    ASSERT_TRUE(Mod_vrender::init());
    Mod_vrender* module = Mod_vrender::instance();
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->get_render_plugin_count(), 1u);
    EXPECT_EQ(module->get_renderer(0), &Vesk_default_renderer::get_singleton());
    EXPECT_STREQ(module->get_render_plugin_name(0), "default");
    EXPECT_EQ(module->get_render_plugin_name(1), nullptr);
    EXPECT_EQ(module->get_renderer(1), nullptr);
    {
        // The inner scope gives up the access to the plug-in module before exit() runs.
        QV::SYSTEM::Access_module<QV::PLUG::Plug_module> plugins;
        ASSERT_TRUE(plugins.get());
        ASSERT_TRUE(plugins->load_library_from_function("render_test", factory, "test"));
        module->examine_plugins();
        // One built-in renderer and one from the four plug-ins.
        EXPECT_EQ(module->get_render_plugin_count(), 2u);
        EXPECT_EQ(module->get_renderer(1), plugin_renderer());
        module->examine_plugins();
        // The same renderer is listed again, since a repeated search does not look for duplicates:
        // 2 + 1 is 3.
        EXPECT_EQ(module->get_render_plugin_count(), 3u);
        plugins->unload_library("render_test");
    }
    Mod_vrender::exit();
    EXPECT_EQ(Mod_vrender::instance(), nullptr);
    // Stopping a module that is not running has to be harmless; exit() then deletes a null
    // pointer.
    Mod_vrender::exit();
}

} // namespace
