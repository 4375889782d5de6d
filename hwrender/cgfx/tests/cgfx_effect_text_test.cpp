// The effect text of a CgFX material: its parts in marked blocks, and the lights after a
// surface, compiled light shaders or the default lights with the shadow-map counts.
#include "hwrender/cgfx/cgfx_effect_text.h"

#include "hwrender/hwshader/hwshader_module.h"

#include <gtest/gtest.h>

namespace QV {
namespace HWSHADER {
namespace {

// Checks how an effect's text is put together from its parts and which parts are reported as
// compiled. The expected texts are built from the same pieces the assembly uses, the marked blocks
// and the built-in light shaders, so those pieces are checked on their own first. A table of part
// sets then goes through assemble_effect, each row giving the whole text and three flags.
TEST(Cgfx_effect_text, Parts_are_blocks_in_order_and_the_lights_follow_a_surface)
{
    // The order of the two modules matters, because the rows below compare the whole text. The two
    // searches that follow show that both modules were found; with empty strings the rows would
    // hold without any light code.
    const std::string defaults = Hwshader_module::get_builtin_shader("cgfx_shadowmap_functions") +
                                 Hwshader_module::get_builtin_shader("cgfx_default_light");
    ASSERT_NE(defaults.find("struct default_light : ILight"), std::string::npos);
    ASSERT_NE(defaults.find("float cgfx_shadow_2d("), std::string::npos);
    // The shadow shaders go with compiled light shaders only; the default light reads its
    // maps itself.
    ASSERT_EQ(defaults.find("Shadowmap_soft_jittered"), std::string::npos);
    ASSERT_NE(Hwshader_module::get_builtin_shader("cgfx_shadowmap").find("struct Shadowmap_soft_jittered : IColor"),
              std::string::npos);
    const std::string surface = HWSHD_CGFX::block("surface", "S\n");
    // Spelled out in full once, since the rows use block() for their expected text and would agree
    // with whatever markers it writes.
    EXPECT_EQ(surface, "// [=begin== surface ========]\nS\n// [=end==== surface ========]\n");
    struct Case {
        const char* name;
        HWSHD_CGFX::Effect_parts parts;
        std::string text;
        bool compiled[3];
    };
    HWSHD_CGFX::Effect_parts all;
    all.main = "S\n";
    all.volume = "V\n";
    all.environment = "E\n";
    HWSHD_CGFX::Effect_parts environment_main;
    environment_main.main = "S\n";
    environment_main.main_is_surface = false;
    HWSHD_CGFX::Effect_parts compiled_lights;
    compiled_lights.main = "S\n";
    compiled_lights.light_shaders = true;
    compiled_lights.lights = "L\n";
    HWSHD_CGFX::Effect_parts no_light_text = compiled_lights;
    // Light shaders are asked for but there is no text for them: the effect comes out empty, while
    // the flag of the main part stays true.
    no_light_text.lights.clear();
    HWSHD_CGFX::Effect_parts shadowed;
    shadowed.main = "S\n";
    // The two counts become defines between the surface and the default lights. The rows that
    // leave them alone get no defines.
    shadowed.shadowed_maps = 2;
    shadowed.shadowed_cube_maps = 1;
    const Case cases[] = {
        {"nothing generated", HWSHD_CGFX::Effect_parts(), "", {false, false, false}},
        {"every part", all,
         surface + HWSHD_CGFX::block("volume", "V\n") + HWSHD_CGFX::block("environment", "E\n") + defaults,
         {true, true, true}},
        {"an environment as the main part has no lights", environment_main, surface, {true, false, false}},
        {"compiled light shaders", compiled_lights,
         surface + "// [=begin== lights ========]\nL\n// [=end==== lights ========]\n", {true, false, false}},
        {"compiled light shaders without text compile nothing", no_light_text, "", {true, false, false}},
        {"default lights with shadow maps", shadowed,
         surface + "#define NB_SHADOWMAP 2\n#define NB_SHADOWMAP_CUBE 1\n" + defaults, {true, false, false}},
    };
    for (const Case& c : cases) {
        // All three start as true, so a false expected by a row must have been written by the
        // call.
        bool compiled[3] = {true, true, true};
        EXPECT_EQ(HWSHD_CGFX::assemble_effect(c.parts, compiled), c.text) << c.name;
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(compiled[k], c.compiled[k]) << c.name << " part " << k;
    }
}

} // namespace
} // namespace HWSHADER
} // namespace QV
