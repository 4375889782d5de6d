#include "scene/render/render_module.h"

#include "base/config/config.h"
#include "base/log/testing/log_capture.h"
#include "scene/render/testing/null_renderer.h"
#include "scene/traverse/traverse_module.h"
#include "softshader/runtime/softshader_module.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace {

using namespace QV;
using RENDER::Renderer_ptr;

// What each stand-in renderer module of this program does when the render module starts.
struct Stand_in {
    bool supplies = false; // else create_render_plugin answers null
    std::string short_name;
    std::map<std::string, std::string> capabilities;
};
// The table is built on first use, so it is ready whichever static object or module asks first.
std::map<std::string, Stand_in>& stand_ins()
{
    static std::map<std::string, Stand_in> table;
    return table;
}
bool g_particlemap_starts = true;

class Stand_in_renderer : public RENDER::Render_plugin {
public:
    // Keeps its own copy of the entry, so clearing the table later does not change a living
    // renderer, and the pointer from get_short_name() stays good as long as the renderer does.
    explicit Stand_in_renderer(const Stand_in& s) : m_setup(s) {}
    const char* get_short_name() const override { return m_setup.short_name.c_str(); }
    const std::map<std::string, std::string>& get_capabilities() const override
    {
        return m_setup.capabilities;
    }
    RENDER::IRender_context* create_render_context(
        DB::Transaction*, DB::Typed_tag<RENDER::Render_scene_data>) override
    {
        // These tests select renderers but never render with them, so no context is needed.
        return nullptr;
    }

private:
    Stand_in m_setup;
};

// Ties a number to a module name. The general template has no body, so a Stand_in_module with a
// number not listed below does not compile.
template <int N>
struct Module_name;
template <> struct Module_name<0> { static const char* get() { return "RTRT"; } };
template <> struct Module_name<1> { static const char* get() { return "SWRC"; } };
template <> struct Module_name<2> { static const char* get() { return "PELLAR"; } };
template <> struct Module_name<3> { static const char* get() { return "HWRC"; } };
template <> struct Module_name<4> { static const char* get() { return "CUDA_RT"; } };
template <> struct Module_name<5> { static const char* get() { return "HWCAD"; } };

template <int N>
class Stand_in_module : public RENDER::Renderer_module {
public:
    bool init() { return true; }
    void exit() {}
    RENDER::IRenderer* create_render_plugin() override
    {
        // A module that no test supplied gets a fresh entry here with supplies false, and so
        // answers null.
        const Stand_in& s = stand_ins()[Module_name<N>::get()];
        return s.supplies ? new Stand_in_renderer(s) : nullptr;
    }
};

class Particlemap_stand_in : public SYSTEM::IModule {
public:
    bool init() { return g_particlemap_starts; }
    void exit() {}
};

SYSTEM::Module_registration<Stand_in_module<0>> s_rtrt(SYSTEM::M_NONE, "RTRT", "RTRT");
SYSTEM::Module_registration<Stand_in_module<1>> s_swrc(SYSTEM::M_NONE, "SWRC", "SWRC");
SYSTEM::Module_registration<Stand_in_module<2>> s_pellar(SYSTEM::M_NONE, "PELLAR", "PELL");
SYSTEM::Module_registration<Stand_in_module<3>> s_hwrc(SYSTEM::M_NONE, "HWRC", "HWRC");
SYSTEM::Module_registration<Stand_in_module<4>> s_cuda(SYSTEM::M_NONE, "CUDA_RT", "CURT");
SYSTEM::Module_registration<Stand_in_module<5>> s_hwcad(SYSTEM::M_NONE, "HWCAD", "HWCD");
SYSTEM::Module_registration<Particlemap_stand_in> s_particlemap(SYSTEM::M_NONE, "PARTICLEMAP",
                                                                "PMAP");

class Render_module_test : public ::testing::Test {
protected:
    Render_module_test() : log(0xFFF)
    {
        stand_ins().clear();
        g_particlemap_starts = true;
        // An empty value keeps the null renderer off, even if an earlier test left one that
        // switches it on. Otherwise the counts of plugins below would be one too high.
        config->get_configuration()->overwrite_value("has_null_renderer", detail::any());
        // Keeps the null renderer's registration in this program.
        EXPECT_STREQ(SWNULL::Swnull_module::get_registration_name(), "SWNULL");
    }

    void supply(const char* module, const char* short_name,
                std::map<std::string, std::string> capabilities = {})
    {
        Stand_in& s = stand_ins()[module];
        s.supplies = true;
        s.short_name = short_name;
        s.capabilities = std::move(capabilities);
    }

    // Starts the render module; the handle stops it when it goes.
    RENDER::Render_module* start()
    {
        // The new handle is made before reset() drops the old one, so the module would still be
        // held in between. Tests that want a real restart call render.reset() first.
        render.reset(new SYSTEM::Access_module<RENDER::Render_module>);
        return render->get();
    }

    // Members go in reverse order: the render module stops first, while the configuration it reads
    // and the log it writes to are still there.
    LOG::TESTING::Log_capture log;
    SYSTEM::Access_module<CONFIG::Config_module> config;
    std::unique_ptr<SYSTEM::Access_module<RENDER::Render_module>> render;
};

TEST_F(Render_module_test, names_aliases_and_fallbacks_select_renderers)
{
    supply("RTRT", "rt_rt");
    supply("SWRC", "rt_bsp");
    supply("HWRC", "gpu");
    supply("PELLAR", "pellar");
    RENDER::Render_module* module = start();
    ASSERT_NE(module, nullptr);
    ASSERT_EQ(RENDER::mod_render, module);
    const RENDER::Renderer_map& plugins = module->get_plugins();
    ASSERT_EQ(plugins.size(), 4u);
    struct Case {
        const char* asked;
        const char* given;
    };
    // "rt" and "default" are other names for rt_bsp. "cad" has no renderer here and "unknown"
    // never has, so both fall back to rt_bsp.
    for (const Case& c : {Case{"rt", "rt_bsp"}, Case{"default", "rt_bsp"}, Case{"rt_rt", "rt_rt"},
                          Case{"gpu", "gpu"}, Case{"cad", "rt_bsp"}, Case{"unknown", "rt_bsp"},
                          Case{"pellar", "pellar"}}) {
        const Renderer_ptr renderer = module->select_plugin(c.asked);
        ASSERT_TRUE(renderer.get()) << c.asked;
        EXPECT_STREQ(renderer->get_short_name(), c.given) << c.asked;
    }
    EXPECT_TRUE(module->is_available_renderer("rt"));
    EXPECT_TRUE(module->is_available_renderer("default"));
    // Being available is stricter than being selectable: an alias counts, a fallback does not.
    // "cad" was given rt_bsp above and is still reported as missing.
    EXPECT_FALSE(module->is_available_renderer("cad"));
    EXPECT_FALSE(module->is_available_renderer("sketch"));
}

TEST_F(Render_module_test, fallback_order_with_fewer_renderers)
{
    supply("HWRC", "gpu");
    supply("HWCAD", "sketch");
    supply("PELLAR", "pellar");
    RENDER::Render_module* module = start();
    ASSERT_NE(module, nullptr);
    // Now that sketch is there, "cad" gets it instead of a fallback. "rt" has lost rt_bsp and
    // moves on to gpu, ahead of pellar.
    EXPECT_STREQ(module->select_plugin("cad")->get_short_name(), "sketch");
    EXPECT_STREQ(module->select_plugin("rt")->get_short_name(), "gpu");
    render.reset();
    // The GPU module runs but supplies no renderer: "pellar" comes after "gpu" in the order.
    stand_ins().clear();
    supply("PELLAR", "pellar");
    module = start();
    EXPECT_STREQ(module->select_plugin("unknown")->get_short_name(), "pellar");
    EXPECT_STREQ(module->select_plugin("cad")->get_short_name(), "pellar");
    // The log still holds the lines of the first start, but HWRC supplied a renderer then, so this
    // message can only come from the second.
    EXPECT_TRUE(log.has("GPU based renderer failed to initialize.")) << log.all_text();
}

TEST_F(Render_module_test, no_renderer_selects_nothing_silently_but_the_scene_road_logs)
{
    RENDER::Render_module* module = start();
    ASSERT_NE(module, nullptr);
    // Every stand-in answered null: one warning each, and no renderer.
    EXPECT_TRUE(log.has("SWRC renderer failed to initialize.")) << log.all_text();
    EXPECT_TRUE(module->get_plugins().empty());
    // Selecting by name must add no line, so the count is taken after the warnings of the start.
    const size_t lines = log.lines.size();
    EXPECT_FALSE(module->select_plugin("rt").get());
    EXPECT_EQ(log.lines.size(), lines);
    // The overload for a transaction and a scene finds no renderer either, but it writes an error.
    EXPECT_FALSE(module->select_plugin(nullptr, DB::Tag()).get());
    EXPECT_TRUE(log.has("cannot render, no render plugin available")) << log.all_text();
    // A renderer that does not exist has an empty set of capabilities; asking for it is no
    // failure.
    EXPECT_TRUE(module->get_capabilities("rt").empty());
}

TEST_F(Render_module_test, cuda_is_never_available_and_capabilities_are_filtered)
{
    supply("CUDA_RT", "cuda_rt");
    supply("SWRC", "rt_bsp", {{"raytracing", "true"}, {"korvid", "2"}, {"colour", "blue"}});
    RENDER::Render_module* module = start();
    ASSERT_NE(module, nullptr);
    // The renderer is created and kept in the map like the others, yet it is not reported as
    // available.
    EXPECT_EQ(module->get_plugins().count("cuda_rt"), 1u);
    EXPECT_FALSE(module->is_available_renderer("cuda_rt"));
    const RENDER::Capabilities caps = module->get_capabilities("rt_bsp");
    // "colour" is not among the capabilities the module knows, so it is dropped although the
    // renderer reports it. The other two pass with their values unchanged.
    EXPECT_EQ(caps, (RENDER::Capabilities{{"raytracing", "true"}, {"korvid", "2"}}));
    EXPECT_EQ(module->get_available_capabilities().size(), 14u);
    EXPECT_EQ(module->get_available_capabilities().count("nonmovable_transform"), 1u);
}

TEST_F(Render_module_test, two_renderers_with_one_short_name_keep_the_first)
{
    // The capability's value marks which renderer ended up in the map. "first" shows that SWRC is
    // taken before PELLAR and that the later one does not replace it.
    supply("SWRC", "rt_bsp", {{"raytracing", "first"}});
    supply("PELLAR", "rt_bsp", {{"raytracing", "second"}});
    RENDER::Render_module* module = start();
    ASSERT_EQ(module->get_plugins().size(), 1u);
    EXPECT_EQ(module->get_capabilities("rt_bsp").at("raytracing"), "first");
}

TEST_F(Render_module_test, null_renderer_follows_the_type_of_the_configuration_value)
{
    struct Case {
        detail::any value;
        bool opens;
        const char* what;
    };
    // The type decides how a value is read: a float opens when it is not zero, a bool when it is
    // true, and a text when it reads as true. An integer does not open, not even 1.
    const Case cases[] = {
        {detail::any(1), false, "an integer"},
        {detail::any(0.5f), true, "the float 0.5"},
        {detail::any(0.0f), false, "the float 0"},
        {detail::any(true), true, "true"},
        {detail::any(std::string("1")), true, "the text 1"},
        {detail::any(std::string("maybe")), false, "a text that is no bool"},
        {detail::any(), false, "no value"},
    };
    for (const Case& c : cases) {
        // Each round writes the value before the start and stops the module after it, since a
        // running module would not show the new value.
        config->get_configuration()->overwrite_value("has_null_renderer", c.value);
        RENDER::Render_module* module = start();
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(module->get_plugins().count("null"), c.opens ? 1u : 0u) << c.what;
        render.reset();
    }
}

TEST_F(Render_module_test, a_failed_start_leaves_no_module_behind_the_global)
{
    g_particlemap_starts = false;
    start();
    // The handle outlives the failed start and still leads to the registration entry, where the
    // failure can be read.
    SYSTEM::Module_registration_entry* entry = render->get_entry();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->get_status(), SYSTEM::FAILED);
    EXPECT_EQ(RENDER::mod_render, nullptr);
    // The failed handle has to go before the next attempt. The second start then shows that a
    // failure is not final.
    render.reset();
    g_particlemap_starts = true;
    start();
    EXPECT_NE(RENDER::mod_render, nullptr);
    render.reset();
    EXPECT_EQ(RENDER::mod_render, nullptr);
}

TEST_F(Render_module_test, tile_ordering_follows_the_set_mode)
{
    RENDER::Render_module* module = start();
    // One entry for each of the 2 x 2 tiles; the caller provides the array.
    RENDER::Tile_position out[4];
    module->get_tile_ordering(2, 2, out);
    // y counts upwards, so the top one of two rows is row 1.
    EXPECT_EQ(out[0].y, 1); // rows from the top
    module->set_tile_ordering(RENDER::TILE_ORDERING_HILBERT);
    module->get_tile_ordering(2, 2, out);
    // In row order position 1 is still in the top row, so y = 0 here tells the two orders apart. A
    // Hilbert curve steps between neighbouring tiles, and positions 1 and 3 are two steps apart:
    // opposite corners (0, 0) and (1, 1).
    EXPECT_EQ(out[1].x, 0);
    EXPECT_EQ(out[1].y, 0);
    EXPECT_EQ(out[3].x, 1);
    EXPECT_EQ(out[3].y, 1);
}

TEST_F(Render_module_test, settings_reach_the_software_shaders_and_the_traversal)
{
    RENDER::Render_module* module = start();
    // The software shader module is started along with the render module, so it can be looked up
    // only after start().
    ASSERT_NE(SOFTSHAD::Softshader_module::get_running_module(), nullptr);
    module->set_temp_directory("/tmp/render_settings");
    module->set_etc_korvid_directory("/opt/korvid/etc");
    module->set_cplusplus_compiler("c++ -shared %C");
    EXPECT_EQ(module->get_temp_directory(), "/tmp/render_settings");
    EXPECT_EQ(module->get_etc_korvid_directory(), "/opt/korvid/etc");
    // The setter keeps the command as given; %C is not replaced at this point.
    EXPECT_EQ(module->get_cplusplus_compiler(), "c++ -shared %C");
    EXPECT_FALSE(module->get_use_llvm()); // the C++ back end until asked otherwise
    module->set_use_llvm(true);
    EXPECT_TRUE(module->get_use_llvm());
    // Read from the shader module's own configuration, to show that the switch went further than
    // the render module.
    EXPECT_EQ(SOFTSHAD::Softshader_module::get_running_module()->get_config().get_shader_language(-1), 1);
    module->set_use_llvm(false);
    EXPECT_FALSE(module->get_use_llvm());
    // A null path is allowed and clears the setting to an empty text.
    module->set_etc_korvid_directory(nullptr);
    EXPECT_EQ(module->get_etc_korvid_directory(), "");

    TRAVERSE::Traverse_module* traverse = TRAVERSE::Traverse_module::get_module_instance();
    ASSERT_NE(traverse, nullptr);
    // Saving memory means folding the BSP in the traversal module. Both directions are tried, so a
    // default that happens to match cannot pass for a setting that arrived.
    module->set_reduce_memory_usage(true);
    EXPECT_TRUE(traverse->get_use_bsp_folding());
    module->set_reduce_memory_usage(false);
    EXPECT_FALSE(traverse->get_use_bsp_folding());
    module->set_simshader_rules_files(nullptr, nullptr); // both skipped: nothing to load
}

} // namespace
