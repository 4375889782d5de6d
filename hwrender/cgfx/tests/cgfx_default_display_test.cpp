// The CgFX default surface material: the defines ahead of its source, its technique, and the
// values it takes per draw from an object's simplified shader.
#include "hwrender/cgfx/cgfx_default.h"

#include "hwrender/cgfx/cg_context.h"
#include "hwrender/cgfx/cgfx_shader.h"
#include "hwrender/cgfx/cgfx_state.h"

#include "base/log/testing/log_capture.h"
#include "opengl/ogl_framebuffer.h"
#include "opengl/testing/ogl_test_context.h"
#include "softshader/simplify/simplify_shader.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace HWSHADER {
namespace {

// Spot and infinite lights share the flat maps and point lights take cube maps. With 2 point, 1
// spot and 1 infinite light, NB_SHADOWMAP is 1 + 1 = 2 and NB_SHADOWMAP_CUBE is 2. The comparison
// is on the exact text, so the order of the defines and the trailing spaces and blank lines count
// too.
TEST(Cgfx_default_defines, Shadow_map_counts_and_features_come_before_the_source)
{
    struct Case {
        const char* name;
        HWSHD_CGFX::Default_surface_setup setup;
        std::string text;
    };
    HWSHD_CGFX::Default_surface_setup counts;
    counts.shadowed_point = 2;
    counts.shadowed_spot = 1;
    counts.shadowed_infinite = 1;
    HWSHD_CGFX::Default_surface_setup cuda = counts;
    // The light counts stay as they were, yet both map defines disappear from the expected text.
    cuda.cuda_shadows = true;
    HWSHD_CGFX::Default_surface_setup ao;
    // Both flags together give the AO and the VAO define. The frame case below shows what is left
    // when ao_enable is off.
    ao.ao_enable = true;
    ao.ao = true;
    HWSHD_CGFX::Default_surface_setup ibl;
    // Image-based lighting brings the VAO define with it, even though neither occlusion flag is
    // set.
    ibl.ibl = true;
    HWSHD_CGFX::Default_surface_setup gather;
    gather.finalgather = true;
    // Copied from ao, so ao itself stays true. Turning ao_enable off drops the AO define but keeps
    // VAO, and the two frame features add SAO and DIBL.
    HWSHD_CGFX::Default_surface_setup frame = ao;
    frame.ao_enable = false;
    frame.screen_occlusion = true;
    frame.dibl = true;
    const Case cases[] = {
        {"shadowed maps of both kinds", counts,
         "#define NB_SHADOWMAP 2\n#define NB_SHADOWMAP_CUBE 2\n#define CGFX_BUILTIN_USE_OIT\n\n\n"},
        {"nothing shadowed", HWSHD_CGFX::Default_surface_setup(), "#define CGFX_BUILTIN_USE_OIT\n\n\n"},
        {"CUDA shadows take no maps", cuda, "#define CGFX_BUILTIN_USE_OIT\n\n\n"},
        {"ambient occlusion", ao, "#define CGFX_BUILTIN_USE_OIT\n#define CGFX_BUILTIN_USE_AO \n#define CGFX_BUILTIN_USE_VAO \n\n\n"},
        {"image-based lighting alone", ibl,
         "#define CGFX_BUILTIN_USE_OIT\n#define CGFX_BUILTIN_USE_VAO \n#define CGFX_BUILTIN_USE_IBL \n\n\n"},
        {"final gathering baked per vertex", gather, "#define CGFX_BUILTIN_USE_OIT\n#define CGFX_BUILTIN_USE_VFG \n\n\n"},
        {"the frame's screen-space occlusion and sky visibility", frame,
         "#define CGFX_BUILTIN_USE_OIT\n#define CGFX_BUILTIN_USE_VAO \n#define CGFX_BUILTIN_USE_SAO \n"
         "#define CGFX_BUILTIN_USE_DIBL \n\n\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HWSHD_CGFX::default_surface_defines(c.setup), c.text) << c.name;
}

class Cgfx_default_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so a machine without a
        // usable GL context reports its problem instead of running the draws.
        ASSERT_TRUE(gl.ready()) << gl.problem();
        context = std::make_unique<Cg_context>(gl.rc());
    }
    float value(Cgfx_default& material, const char* name, int index = 0)
    {
        // Filled with -1 so that a component Cg does not write shows up as -1 and not as a
        // plausible 0.
        float v[4] = {-1, -1, -1, -1};
        cgGetParameterValuefr(cgGetNamedEffectParameter(material.get_fx()->get_effect(), name), 4, v);
        return v[index];
    }

    LOG::TESTING::Log_capture log;
    OPENGL::TESTING::Ogl_test_context gl;
    // Declared after gl, so it is destroyed first, while the GL context it was made from still
    // exists.
    std::unique_ptr<Cg_context> context;
};

// The profile names in the text come from the context, so vp40 and fp40 are what the test context
// is expected to provide.
TEST_F(Cgfx_default_test, The_technique_compiles_the_two_mains_with_the_contexts_profiles)
{
    EXPECT_EQ(HWSHD_CGFX::default_technique(*context),
              "technique T0\n{\n   pass P0\n   {\n      VertexShader = compile vp40 vertex_main();\n"
              "      PixelShader = compile fp40 fragment_main();\n   }\n}\n");
}

TEST_F(Cgfx_default_test, Surface_values_follow_the_simplified_shader)
{
    // A small effect that declares the parameters by the names the material looks up. Its
    // technique comes from default_technique, so that it compiles with the same profiles as the
    // real one.
    const std::string text = "float4 __ambient; float4 __diffuse; float4 __specular; float __shininess;\n"
                             "float __transparency; float __reflectivity; float4 __reflectivity_color;\n"
                             "float __mat_fresnel; float __ior_ratio; float __use_tex; float2 __repuv;\n"
                             "float4 vertex_main(float4 p : POSITION) : POSITION { return p; }\n"
                             "float4 fragment_main() : COLOR { return __ambient + __diffuse + __specular + __shininess\n"
                             "  + __transparency + __reflectivity + __reflectivity_color + __mat_fresnel + __ior_ratio\n"
                             "  + __use_tex + __repuv.x; }\n" +
                             HWSHD_CGFX::default_technique(*context);
    struct Case {
        const char* name;
        float transparency;
        // The diffuse colour is scaled by one minus this, component by component. For 0.3, 0.3,
        // 0.3, 0 that turns (1, 0.5, 0.25, 1) into (0.7, 0.35, 0.175, 1).
        float transparency_colour[4];
        bool is_transparent;
        float reflectivity;
        bool textured;
        float diffuse[4];
        // A shader flagged transparent with a transparency of 0 is shown at 0.5, which also halves
        // its diffuse colour, alpha included: (0.5, 0.25, 0.125, 0.5).
        float shown_transparency;
        // The shader's index of 1.5 arrives here just in the reflective case. The other two cases
        // keep the 9 written beforehand.
        float ior_ratio;
        float use_tex;
    };
    // Diffuse (1, 0.5, 0.25, 1); index of refraction 1.5; the effect's own ratio is 9.
    const Case cases[] = {
        {"transparent without a value", 0, {0, 0, 0, 0}, true, 0, false, {0.5f, 0.25f, 0.125f, 0.5f}, 0.5f, 9, 0},
        {"transparency from its colour", 0.3f, {0.3f, 0.3f, 0.3f, 0}, false, 0, false, {0.7f, 0.35f, 0.175f, 1}, 0.3f, 9, 0},
        {"reflective and textured", 0, {0, 0, 0, 0}, false, 0.5f, true, {1, 0.5f, 0.25f, 1}, 0, 1.5f, 1},
    };
    for (const Case& c : cases) {
        Cgfx_default material(context.get());
        ASSERT_TRUE(material.create(text.c_str())) << c.name;
        // A marker value written before the update: reading 9 back means that the update left the
        // parameter alone.
        cgSetParameter1f(cgGetNamedEffectParameter(material.get_fx()->get_effect(), "__ior_ratio"), 9);
        material.init_default_shader_parameters();
        SSHAD::Simplify_shader shader;
        shader.diffuse = qv::math::Color(1, 0.5f, 0.25f, 1);
        // A coefficient of 1 leaves the diffuse colour as given, so the expected numbers depend on
        // transparency alone.
        shader.diffuse_coeff = 1;
        shader.transparency = c.transparency;
        shader.transparency_color = qv::math::Color(c.transparency_colour[0], c.transparency_colour[1],
                                                    c.transparency_colour[2], c.transparency_colour[3]);
        shader.is_transparent = c.is_transparent;
        shader.reflectivity = c.reflectivity;
        shader.ior = 1.5f;
        shader.repu = 3;
        // The tag only has to differ from 0 here, since the test looks at the flag __use_tex and
        // not at a bound texture.
        shader.texture = c.textured ? DB::Tag(7) : DB::Tag();
        material.update_default_shader_parameters(&shader, 0);
        for (int k = 0; k < 4; ++k)
            EXPECT_FLOAT_EQ(value(material, "__diffuse", k), c.diffuse[k]) << c.name << " component " << k;
        EXPECT_FLOAT_EQ(value(material, "__transparency"), c.shown_transparency) << c.name;
        EXPECT_FLOAT_EQ(value(material, "__ior_ratio"), c.ior_ratio) << c.name;
        EXPECT_FLOAT_EQ(value(material, "__use_tex"), c.use_tex) << c.name;
        if (c.textured) {
            EXPECT_FLOAT_EQ(value(material, "__repuv"), 3) << c.name;
        }
    }
    // Without a simplified shader, nothing is set.
    Cgfx_default material(context.get());
    ASSERT_TRUE(material.create(text.c_str()));
    material.init_default_shader_parameters();
    // A null shader must be accepted, and __transparency keeps the 0 it has without an initial
    // value in the source.
    material.update_default_shader_parameters(nullptr, 0);
    EXPECT_FLOAT_EQ(value(material, "__transparency"), 0);
}

} // namespace
} // namespace HWSHADER
} // namespace QV

namespace QV {
namespace HWSHADER {
namespace {

// Every set-up of the default surface makes a valid effect with the light array, the
// environment interface and the default parameters; the default environment too.
TEST_F(Cgfx_default_test, The_built_in_effects_are_valid_for_every_set_up)
{
    struct Case {
        const char* name;
        HWSHD_CGFX::Default_surface_setup setup;
    };
    HWSHD_CGFX::Default_surface_setup shadowed;
    shadowed.shadowed_spot = 1;
    shadowed.shadowed_point = 2;
    HWSHD_CGFX::Default_surface_setup lit;
    // Image-based lighting together with baked occlusion, so that their defines are compiled in
    // one effect.
    lit.ao = lit.ibl = lit.ao_enable = true;
    const Case cases[] = {{"plain", HWSHD_CGFX::Default_surface_setup()}, {"shadow maps", shadowed}, {"ibl", lit}};
    for (const Case& c : cases) {
        Cgfx_default material(context.get());
        const std::string text = HWSHD_CGFX::default_surface_text(c.setup, *context);
        // The captured log is added to the failure text because it holds the Cg compiler's
        // messages.
        ASSERT_TRUE(material.create(text.c_str())) << c.name << "\n" << log.all_text();
        // Cg can compile a program only when its arrays have a size and its interface parameters a
        // concrete type, so the lights and the environment are set up before validate.
        material.create_default_lights(2);
        EXPECT_EQ(material.get_light_slot_count(), 2u) << c.name;
        material.connect_compiled_subshader(ENVIRONMENT, nullptr);
        EXPECT_TRUE(material.get_fx()->validate()) << c.name << "\n" << log.all_text();
        CGeffect effect = material.get_fx()->get_effect();
        for (const char* name : {"__diffuse", "__specular", "__shininess", "__texture", "__environment_shader"})
            EXPECT_NE(cgGetNamedEffectParameter(effect, name), nullptr) << c.name << " " << name;
        // The texture for image-based lighting must be present with ibl and absent without it, so
        // the check works in both directions.
        EXPECT_EQ(cgGetNamedEffectParameter(effect, "_ibl_diff_texture") != nullptr, c.setup.ibl) << c.name;
    }
    Cgfx_material environment(context.get());
    const std::string text = HWSHD_CGFX::default_environment_text(*context);
    ASSERT_TRUE(environment.create(text.c_str())) << log.all_text();
    environment.get_builtin_environment();
    // This is the type name that the built-in environment chooses for 2D and rectangle textures.
    EXPECT_TRUE(environment.connect_subshader(ENVIRONMENT, "default_env_sphere"));
    EXPECT_TRUE(environment.get_fx()->validate()) << log.all_text();
}

} // namespace
} // namespace HWSHADER
} // namespace QV

namespace QV {
namespace HWSHADER {
namespace {

// The default environment through the built-in lat-long type: a one-colour texture fills the
// view, read through the sampler member of the connected instance.
TEST_F(Cgfx_default_test, The_default_environment_shows_its_texture)
{
    std::unique_ptr<OPENGL::Ogl_framebuffer> target = gl.bind_rgba_target(8, 8, "environment");
    ASSERT_TRUE(target);
    // With both matrices at identity, the quad's corners from -1 to 1 are already clip coordinates
    // and cover the whole target.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Four equal texels, so the result does not depend on which direction the lat-long lookup
    // computes for a pixel.
    const unsigned char texels[4 * 4] = {0, 128, 255, 255, 0, 128, 255, 255, 0, 128, 255, 255, 0, 128, 255, 255};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    // The default minification filter reads mipmaps. With only level 0 uploaded, the texture would
    // be incomplete and not sample as intended.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // Unbound again, so the colour can reach the shader only through set_texture below.
    glBindTexture(GL_TEXTURE_2D, 0);
    Cgfx_material environment(context.get());
    const std::string text = HWSHD_CGFX::default_environment_text(*context);
    ASSERT_TRUE(environment.create(text.c_str())) << log.all_text();
    // Connecting comes first because the sampler is a member of the connected instance, which
    // get_subshader returns on the next line.
    ASSERT_TRUE(environment.connect_subshader(ENVIRONMENT, "default_env_sphere"));
    CGparameter member = cgGetNamedStructParameter(environment.get_subshader(ENVIRONMENT), "Env_texture");
    ASSERT_NE(member, nullptr);
    context->set_texture(member, texture);
    ASSERT_TRUE(environment.get_fx()->validate()) << log.all_text();
    // The state parameters are set after validate and before activate, so the pass draws with them
    // in place.
    environment.init_state_parameters();
    environment.update_object_state_parameters(Cgfx_object_state());
    bool more = false;
    // Cleared to black, so a draw that produces nothing fails on green and blue, which should read
    // 128 and 255.
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    ASSERT_TRUE(environment.activate(0, &more));
    glBegin(GL_QUADS);
    glVertex3f(-1, -1, 0.5f);
    glVertex3f(1, -1, 0.5f);
    glVertex3f(1, 1, 0.5f);
    glVertex3f(-1, 1, 0.5f);
    glEnd();
    environment.get_fx()->deactivate();
    glFinish();
    // A pixel near the middle of the 8 x 8 target, away from the quad's edges. The tolerance of 2
    // allows for rounding on the way through the shader.
    const std::array<unsigned char, 4> centre = gl.pixel(4, 4);
    EXPECT_NEAR(centre[0], 0, 2);
    EXPECT_NEAR(centre[1], 128, 2);
    EXPECT_NEAR(centre[2], 255, 2);
    EXPECT_TRUE(gl.drain_errors().empty());
    glDeleteTextures(1, &texture);
    target->unbind();
}

// Occlusion baked per vertex (generic attribute 1, its first value the share closed) closes
// the ambient part as the GLSL default surface does, by 1 - occlusion clamped to [0, 1]; a
// frame that draws its screen's occlusion reads that instead, and a frame without occlusion
// reads neither.
TEST_F(Cgfx_default_test, Occlusion_baked_per_vertex_closes_the_ambient_part)
{
    struct Case {
        const char* name;
        HWSHD_CGFX::Default_surface_setup setup;
        float occlusion;
        // The colour channel value from 0 to 255, which is 255 times the open share. Occlusion
        // 0.25 gives 255 * 0.75 = 191.25, so 191, and 0.75 gives 63.75, so 64. At 1.5 the share is
        // clamped to 0, and at -0.5 it is clamped to 1, which gives 255.
        int expected;
    };
    HWSHD_CGFX::Default_surface_setup baked;
    baked.ao_enable = baked.ao = true;
    HWSHD_CGFX::Default_surface_setup lit = baked;
    // ao_enable stays on from the copy, but ao is off, so it is image-based lighting that brings
    // in the per-vertex occlusion.
    lit.ao = false;
    lit.ibl = true;
    HWSHD_CGFX::Default_surface_setup screen = baked;
    // The baked value of 0.75 is still sent with the vertices. A result of 255 instead of 64 shows
    // that the white screen texture was read in its place.
    screen.screen_occlusion = true;
    const Case cases[] = {
        {"baked occlusion", baked, 0.25f, 191},
        {"baked occlusion beyond one", baked, 1.5f, 0},
        {"baked occlusion below zero", baked, -0.5f, 255},
        {"image-based lighting's occlusion", lit, 0.75f, 64},
        {"no occlusion asked for", HWSHD_CGFX::Default_surface_setup(), 0.75f, 255},
        {"the screen's occlusion instead", screen, 0.75f, 255},
    };
    std::unique_ptr<OPENGL::Ogl_framebuffer> target = gl.bind_rgba_target(8, 8, "occlusion");
    ASSERT_TRUE(target);
    // A white rectangle texture where the screen's occlusion is read: all open.
    GLuint open = 0;
    glGenTextures(1, &open);
    glBindTexture(GL_TEXTURE_RECTANGLE, open);
    std::vector<unsigned char> white(4 * 8 * 8, 255);
    // Rectangle textures have no mipmaps and their default filter is linear, so no filter has to
    // be set as for the 2D texture above. Their size matches the target, since they are addressed
    // in pixels.
    glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, white.data());
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    for (const Case& c : cases) {
        // Adds the case name to failures inside the loop, including the assertions that carry no
        // name of their own.
        SCOPED_TRACE(c.name);
        Cgfx_default material(context.get());
        const std::string text = HWSHD_CGFX::default_surface_text(c.setup, *context);
        ASSERT_TRUE(material.create(text.c_str())) << log.all_text();
        // Without lights, only the ambient part is left to colour the pixel.
        material.create_default_lights(0);
        material.connect_compiled_subshader(ENVIRONMENT, nullptr);
        ASSERT_TRUE(material.get_fx()->validate()) << log.all_text();
        material.init_state_parameters();
        material.update_object_state_parameters(Cgfx_object_state());
        CGeffect effect = material.get_fx()->get_effect();
        const float one[4] = {1, 1, 1, 1};
        // White ambient and white diffuse make the unoccluded result 255, so the pixel reads
        // directly as the open share.
        cgSetParameter4fv(cgGetNamedEffectParameter(effect, "__ambient"), one);
        cgSetParameter4fv(cgGetNamedEffectParameter(effect, "__diffuse"), one);
        // The texture is looked up first because a set-up without screen occlusion may not declare
        // it, and a null parameter must not be given a texture.
        if (CGparameter sao = cgGetNamedEffectParameter(effect, "__ambient_occlusion_texture"))
            context->set_texture(sao, open);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        bool more = false;
        ASSERT_TRUE(material.activate(0, &more));
        glBegin(GL_QUADS);
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const auto& corner : corners) {
            // glVertex sends a vertex with the attribute values current at that moment, so the
            // occlusion has to be set before it. The value is the same at the four corners, so
            // interpolation leaves it constant across the quad.
            gl.ext()->glVertexAttrib2f(1, c.occlusion, 0.0f);
            glVertex3f(corner[0], corner[1], 0.5f);
        }
        glEnd();
        material.get_fx()->deactivate();
        glFinish();
        const std::array<unsigned char, 4> centre = gl.pixel(4, 4);
        // Red, green and blue are compared. Alpha is left out because occlusion is expected to act
        // on the colour.
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(centre[std::size_t(k)], c.expected, 2) << "channel " << k;
    }
    // A current attribute value is GL state that outlives the draw, so it is put back to zero for
    // whatever uses the context next.
    gl.ext()->glVertexAttrib2f(1, 0.0f, 0.0f);
    // Checked after the loop and the reset, so an error raised by a draw or by the attribute calls
    // is caught here.
    EXPECT_TRUE(gl.drain_errors().empty());
    glDeleteTextures(1, &open);
    target->unbind();
}

} // namespace
} // namespace HWSHADER
} // namespace QV
