// The header in front of the default surface: version line, the directive that enables
// rectangle textures, the feature macros, the light and shadow-slot constants, and the texture
// units; the environment code by texture kind; the colour of a light slot.
#include "opengl/glsl/hwshd_glsl_default_header.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace QV {
namespace HWSHADER {
namespace {

// find returns npos when the part is absent, so this is a plain substring test: it matches
// anywhere in the text, commented or not, and an empty part would count as present.
bool has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The rows fix the rule for the version line. A number above 120 is lowered to 120, so "4.60"
// gives "#version 120"; "1.19" falls back to 110; "1.00" gives no version line at all. An empty
// string gives 110 but with one newline less before the extension directive.
TEST(Default_surface_header, version_line_then_the_extension_directive)
{
    struct Case {
        const char* version;
        const char* start;
    };
    const Case cases[] = {
        {"", "#version 110\n#extension GL_ARB_texture_rectangle : enable\n"},
        {"1.10", "#version 110\n\n#extension GL_ARB_texture_rectangle : enable\n"},
        {"1.20", "#version 120\n\n#extension GL_ARB_texture_rectangle : enable\n"},
        {"4.60", "#version 120\n\n#extension GL_ARB_texture_rectangle : enable\n"},
        {"1.00", "#extension GL_ARB_texture_rectangle : enable\n"},
        {"1.2", "#version 120\n\n#extension GL_ARB_texture_rectangle : enable\n"},
        {"1.19", "#version 110\n\n#extension GL_ARB_texture_rectangle : enable\n"},
    };
    for (const Case& c : cases) {
        Default_surface_features f;
        f.glsl_version = c.version;
        const Default_surface_header h = default_surface_header(f);
        // A position of 0 means the header opens with this text. Merely containing it is not
        // enough, because GLSL accepts #version only before everything except comments and white
        // space.
        EXPECT_EQ(0u, h.fragment.find(c.start)) << c.version << "\n" << h.fragment;
        EXPECT_FALSE(has(h.fragment, "#extension ARB_")) << c.version;
    }
}

// The number is the major part times 100 plus a two-digit minor part, and a lone minor digit
// counts as tenths: "1.2" is 120, not 102. Trailing words are ignored, text without a number gives
// 0, and an oversized major part ends at 999900 instead of overflowing.
TEST(Default_surface_header, versions_compare_as_decimals)
{
    struct Case {
        const char* text;
        int number;
    };
    const Case cases[] = {{"1.10", 110}, {"1.2", 120}, {"1.20", 120}, {"4.60 Mesa 22", 460},
                          {"", 0},       {"x", 0},     {"3", 300},    {"99999999999.9", 999900}};
    for (const Case& c : cases)
        EXPECT_EQ(c.number, glsl_version_number(GPU::Version_string(c.text))) << c.text;
}

TEST(Default_surface_header, features_and_units)
{
    Default_surface_features all;
    all.glsl_version = "1.20";
    all.uses_environment_texture = true;
    all.map_based_ibl = true;
    all.shadowed_2d = 2;
    all.max_lights = 3;
    Default_surface_header h = default_surface_header(all);
    // texture 0, depth 1, environment 2, IBL 3 and 4 (5 reserved), jitter 6, shadows from 7.
    EXPECT_EQ(0, h.material_texture_unit);
    EXPECT_EQ(1, h.depth_unit);
    EXPECT_EQ(2, h.environment_unit);
    EXPECT_EQ(3, h.ibl_diffuse_unit);
    EXPECT_EQ(4, h.ibl_glossy_unit);
    EXPECT_EQ(-1, h.dibl_unit);
    EXPECT_EQ(6, h.jitter_unit);
    EXPECT_EQ(7, h.next_unit);
    EXPECT_TRUE(has(h.fragment, "#define _USE_IBL_ 1;"));
    EXPECT_TRUE(has(h.fragment, "const int number_of_lights = 3;\n"));
    EXPECT_TRUE(has(h.fragment, "const int number_of_2D_techniques = 2;\n"));
    EXPECT_TRUE(has(h.fragment, "#define _USE_3D_JITTER_TEXTURE_ 1;"));
    EXPECT_FALSE(has(h.fragment, "_USE_CUBE_SHADOW_MAPPING_TECHNIQUES_"));

    // An ATI context gets neither form of image-based lighting, whatever the options.
    Default_surface_features ati = all;
    // Both options are switched on here so that the vendor is the one reason left for refusing
    // them. With no image-based lighting taking units 3 to 5, the jitter unit moves down from 6 to
    // 3.
    ati.dibl_option = true;
    ati.has_texture_array = true;
    ati.vendor_is_ati = true;
    h = default_surface_header(ati);
    EXPECT_FALSE(has(h.fragment, "_USE_IBL_"));
    EXPECT_FALSE(has(h.fragment, "_USE_DIBL_"));
    EXPECT_EQ(-1, h.ibl_diffuse_unit);
    EXPECT_EQ(-1, h.dibl_unit);
    EXPECT_EQ(3, h.jitter_unit);

    // No lights still declares one slot; no shadows gives no jitter unit.
    Default_surface_features none;
    none.vertex_occlusion = true;
    none.shadowed_cube = 1;
    h = default_surface_header(none);
    EXPECT_EQ(1, h.number_of_lights);
    EXPECT_TRUE(has(h.fragment, "const int number_of_lights = 1;\n"));
    EXPECT_TRUE(has(h.fragment, "const int number_of_cube_techniques = 1;\n"));
    // The single cube slot claims no jitter unit, and next_unit stays at 2, the first number after
    // the material texture and depth units.
    EXPECT_EQ(-1, h.jitter_unit);
    EXPECT_EQ(2, h.next_unit);
    EXPECT_TRUE(has(h.vertex, "#define _USE_VAO_ 1;"));
    EXPECT_TRUE(has(h.vertex, "#define _USE_NORMAL_AND_UV_VARYING_VARIABLES_"));
    EXPECT_EQ(-1, h.occlusion_unit);

    // Occlusion from the screen takes a unit and replaces the per-vertex values, which the
    // renderer does not bake then.
    Default_surface_features screen = none;
    // The copy still has vertex_occlusion set, so both kinds are requested at once and the checks
    // below show which one wins.
    screen.screen_occlusion = true;
    h = default_surface_header(screen);
    EXPECT_TRUE(has(h.fragment, "#define _USE_SAO_ 1;"));
    EXPECT_FALSE(has(h.fragment, "_USE_VAO_"));
    EXPECT_FALSE(has(h.vertex, "_USE_VAO_"));
    EXPECT_EQ(2, h.occlusion_unit);
    EXPECT_EQ(3, h.next_unit);
}

TEST(Default_environment_code, by_texture_kind)
{
    EXPECT_EQ("CUBE\n\n", environment_code(ENV_TEXTURE_CUBE, "CUBE", "SPHERE"));
    for (int kind : {int(ENV_TEXTURE_2D), int(ENV_TEXTURE_2DRECT)})
        EXPECT_EQ("#define _LOD_TEXTURE_ACCESS_SUPPORTED_IN_FRAGMENT_SHADER_ 1\n\nSPHERE\n\n",
                  environment_code(kind, "CUBE", "SPHERE"));
    // Any other kind gets a stub that returns zero, so a surface that calls environment() still
    // has a function to call.
    for (int kind : {int(ENV_TEXTURE_NONE), 0, 6, 99})
        EXPECT_EQ("vec4 environment(vec3 dir) { \n    return vec4(0.0);\n}\n",
                  environment_code(kind, "CUBE", "SPHERE"));
}

// The type 1 rows fit 1 / (1 - spread_cos): 0.5 gives 2 and 0 gives 1. Type 2 at 0.99 gives 2
// rather than 100, so the cone plays no part there. Alpha is scaled like the other components.
TEST(Default_light_color, doubles_and_keeps_spot_cones_finite)
{
    struct Case {
        int type;
        float spread_cos;
        float expected; // per component, for a white light
    };
    const Case cases[] = {
        {1, 0.5f, 2.0f}, {0, 0.5f, 2.0f}, {2, 0.99f, 2.0f}, {1, 0.0f, 1.0f},
    };
    const qv::math::Color white(1, 1, 1, 1);
    for (const Case& c : cases) {
        const qv::math::Color got = default_light_color(c.type, white, c.spread_cos);
        EXPECT_FLOAT_EQ(c.expected, got.r) << c.type << " " << c.spread_cos;
        EXPECT_FLOAT_EQ(c.expected, got.a) << c.type << " " << c.spread_cos;
    }
    // In that formula a cosine of 1 divides by zero, 1.5 turns the colour negative, and NaN
    // spreads to the result. Each of these inputs must still give a finite colour above zero.
    for (float closed : {1.0f, 1.5f, std::nanf(""), INFINITY, -INFINITY}) {
        const qv::math::Color got = default_light_color(1, white, closed);
        EXPECT_TRUE(std::isfinite(got.r)) << closed;
        EXPECT_GT(got.r, 0.0f) << closed;
    }
}

} // namespace
} // namespace HWSHADER
} // namespace QV
