// A CgFX material on the test display: made from effect text, its state and object
// parameters set from the path's records and seen by its programs, its sub-shaders connected,
// its constants matched, and what it reads of the vertex stream.
#include "hwrender/cgfx/cgfx_material.h"
#include "hwrender/cgfx/cgfx_effect_text.h"

#include "hwrender/cgfx/cg_context.h"
#include "hwrender/cgfx/cgfx_shader.h"
#include "hwrender/cgfx/cgfx_state.h"
#include "hwrender/cgfx/hwshd_cgfx_transaction_state.h"
#include "hwrender/hwlib/hw_texture.h"
#include "hwrender/hwshader/hwshader_manager.h"
#include "hwrender/lightlist/hwshd_light_list.h"
#include "softshader/simplight/simplify_shader_light.h"

#include "base/log/testing/log_capture.h"
#include "compiler/back_fx/testing/fx_program_check.h"
#include "compiler/back_gl/testing/gl_test_units.h"
#include "hwrender/hwshader/hwshader_module.h"
#include "opengl/ogl_framebuffer.h"
#include "opengl/testing/ogl_test_context.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <string>

namespace QV {
namespace HWSHADER {
namespace {

// Runs real CgFX effects on a small off-screen target and judges the material by the pixels they
// give. Most tests write a short effect whose fragment program turns the parameters under test
// into a colour, create a material from it, validate it, set the parameters through the material's
// own calls, draw one square and compare the centre pixel. Sub-shaders and light slots are
// connected before validation, since they decide what the programs are compiled from. Where a
// pixel would say too little, the Cg parameters, the log or the OpenGL errors are read instead.
const int SIZE = 8;

// Shared setup of the display tests: an OpenGL context, a bound colour target, a Cg context made
// from the same rendering context, and a captured log. It leaves the matrix mode at model-view,
// and the tests that load the model-view rely on that.
class Cgfx_material_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The steps depend on each other: the target needs the OpenGL context and the Cg context
        // needs its rendering context. An ASSERT that fails here ends the setup, and the test body
        // does not run.
        ASSERT_TRUE(gl.ready()) << gl.problem();
        target = gl.bind_rgba_target(SIZE, SIZE, "material test");
        ASSERT_TRUE(target);
        context = std::make_unique<Cg_context>(gl.rc());
        ASSERT_NE(context->get_cgcontext(), nullptr);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // A projection of its own, which no raster transform of the scene may stand for.
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // Half extent 2 gives a matrix that differs from both the identity and CAMERA_TO_RASTER,
        // so a parameter filled from the wrong matrix shows in the colour.
        glOrtho(-2, 2, -2, 2, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        // Every pass draws its square at the same depth; with the test off, none can be rejected
        // because of a pass before it.
        glDisable(GL_DEPTH_TEST);
        glClearColor(0, 0, 0, 0);
    }
    void TearDown() override
    {
        // The target is null when the setup stopped before making it, and TearDown runs even then.
        if (target)
            target->unbind();
    }

    // The full square through every pass; the centre pixel.
    std::array<unsigned char, 4> draw(Cgfx_material& material)
    {
        glClear(GL_COLOR_BUFFER_BIT);
        // Starts as true so that pass 0 is tried; after that activate() says through this flag
        // whether another pass follows.
        bool more = true;
        for (int pass = 0; more; ++pass) {
            // A pass that cannot be activated ends the loop without drawing, which leaves the
            // result of the earlier passes, or the cleared black with alpha 0 when it was the
            // first.
            if (!material.activate(pass, &more))
                break;
            glBegin(GL_QUADS);
            glVertex2f(-2, -2);
            glVertex2f(2, -2);
            glVertex2f(2, 2);
            glVertex2f(-2, 2);
            glEnd();
        }
        // The effect's state is released before the pixel is read, so that the next material or
        // update starts without its programs bound.
        material.get_fx()->deactivate();
        glFinish();
        return gl.pixel(SIZE / 2, SIZE / 2);
    }

    // Compares channel by channel with a tolerance of 2, because the wanted bytes are rounded by
    // hand: 0.25 is 63.75 of 255 and is written as 64, 0.75 is 191.25 and is written as 191.
    static void expect_near(std::array<unsigned char, 4> got, std::array<int, 4> want, const std::string& what)
    {
        for (size_t i = 0; i < 4; ++i)
            EXPECT_LE(std::abs(int(got[i]) - want[i]), 2) << what << " channel " << i << " got " << int(got[i]);
    }

    // The order of these members is also their lifetime. They are destroyed from the last to the
    // first, so the Cg context and the target go while the OpenGL context still exists, and the
    // log captures until the end.
    LOG::TESTING::Log_capture log;
    OPENGL::TESTING::Ogl_test_context gl;
    std::unique_ptr<OPENGL::Ogl_framebuffer> target;
    std::unique_ptr<Cg_context> context;
};

// Put after the text of a test, which has to define fs before it. The vertex program returns the
// position unchanged, so the square from -2 to 2 is already in clip space: it is cut to the
// viewport and covers it whatever the OpenGL matrices hold.
const char* const PASS = "float4 vs(float4 p : POSITION) : POSITION { return p; }\n"
                         "technique t { pass { VertexProgram = compile vp40 vs(); "
                         "FragmentProgram = compile fp40 fs(); } }\n";

// A camera two units back and a 640 by 480 raster: the world origin is the raster point
// (320, 240) at depth -2.
const float WORLD_TO_CAMERA[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -2, 1};
// The translation is in the last four numbers, as in OpenGL. Raster x is 320 x + 320 and raster y
// is 240 - 240 y, so y runs downwards: the camera point (1, 1) lands on (640, 0). Depth passes
// through unchanged and w stays 1, so no division is needed.
const float CAMERA_TO_RASTER[16] = {320, 0, 0, 0, 0, -240, 0, 0, 0, 0, 1, 0, 320, 240, 0, 1};

// Each channel checks something else. Red and green are 320 / 640 and 240 / 480, both 0.5. Blue is
// 2 / 4 plus two scalars of 0.125, together 0.75. Alpha is 1 less the distance of the point
// transformed back from the world origin, which is 0, less 0.5 from the clip plane.
TEST_F(Cgfx_material_test, The_world_raster_pair_reaches_the_effect_as_the_scene_gives_it)
{
    const std::string text = std::string("float4x4 __world_to_raster;\nfloat4x4 __raster_to_world;\n"
                                         "float __near_clip;\nfloat2 __camera_offset;\nfloat4 __clip_plane;\n"
                                         "float4 fs() : COLOR {\n"
                                         "  float4 r = mul(__world_to_raster, float4(0, 0, 0, 1));\n"
                                         "  float4 back = mul(__raster_to_world, float4(320, 240, -2, 1));\n"
                                         "  return float4(r.x / 640, r.y / 480, -r.z / 4 + __near_clip + __camera_offset.y,\n"
                                         "                1 - length(back.xyz) - __clip_plane.w); }\n") +
                             PASS;
    Cgfx_material material(context.get());
    ASSERT_TRUE(material.create(text.c_str()));
    ASSERT_TRUE(material.get_fx()->validate());
    // Called once the effect exists and before the first update; the other tests that set state
    // parameters keep this order.
    material.init_state_parameters();
    Cgfx_state state;
    ASSERT_TRUE(state.set_camera(WORLD_TO_CAMERA, CAMERA_TO_RASTER));
    state.near_clip = 0.125f;
    state.camera_offset[1] = 0.125f;
    state.clip_plane[3] = 0.5f;
    material.update_state_parameters(state);
    expect_near(draw(material), {128, 128, 191, 128}, "raster of the world origin, back again, and scalars");
}

// The record moves the object by 2 along x, the OpenGL model-view by 1 along y, so the sources can
// be told apart: red is 2 / 4 from the record, green is 1 / 4 from the model-view, and blue is the
// label 1 / 4. A camera matrix built from the record would leave green at 0.
TEST_F(Cgfx_material_test, Object_parameters_come_from_the_record_and_the_opengl_matrices)
{
    const std::string text = std::string("float4x4 __object_to_world;\nfloat4x4 __object_to_camera;\nint __object_label;\n"
                                         "float4 fs() : COLOR {\n"
                                         "  float4 w = mul(__object_to_world, float4(0, 0, 0, 1));\n"
                                         "  float4 c = mul(__object_to_camera, float4(0, 0, 0, 1));\n"
                                         "  return float4(w.x / 4, c.y / 4, __object_label / 4.0, 1); }\n") +
                             PASS;
    Cgfx_material material(context.get());
    ASSERT_TRUE(material.create(text.c_str()));
    ASSERT_TRUE(material.get_fx()->validate());
    material.init_state_parameters();
    Cgfx_state scene;
    // The scene gets its camera before set_transform, which takes the scene as well as the
    // object's matrix.
    ASSERT_TRUE(scene.set_camera(WORLD_TO_CAMERA, CAMERA_TO_RASTER));
    Cgfx_object_state object;
    const float moved[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 0, 0, 1};
    ASSERT_TRUE(object.set_transform(moved, scene));
    object.object_label = 1;
    glLoadIdentity();
    glTranslatef(0, 1, 0);
    material.update_object_state_parameters(object);
    // The model-view is put back before drawing, so the colour shows the matrix as it was when the
    // update was called.
    glLoadIdentity();
    expect_near(draw(material), {128, 64, 64, 255}, "object to world, object to camera, label");
}

// The model-view and projection are read at each call: every change of either, alone or
// together, reaches the four matrices made from them, and a row set again after a change is
// not the earlier value. The model-view is a translation by t and a scale by s along y under
// an orthographic projection of half extent h.
TEST_F(Cgfx_material_test, The_opengl_matrices_and_their_inverses_follow_every_change_of_the_model_view_or_projection)
{
    // Green and alpha use the inverses. The camera origin taken back to the object is -t / s along
    // y, and a point sent to normalized coordinates and back has to return to the origin, which
    // keeps alpha at 1.
    const std::string text = std::string("float4x4 __object_to_camera;\nfloat4x4 __camera_to_object;\n"
                                         "float4x4 __object_to_ndc;\nfloat4x4 __ndc_to_object;\n"
                                         "float4 fs() : COLOR {\n"
                                         "  float4 c = mul(__object_to_camera, float4(0, 0, 0, 1));\n"
                                         "  float4 o = mul(__camera_to_object, float4(0, 0, 0, 1));\n"
                                         "  float4 n = mul(__object_to_ndc, float4(0, 0, 0, 1));\n"
                                         "  float4 back = mul(__ndc_to_object, n);\n"
                                         "  return float4(c.y / 4, -o.y / 4, n.y, 1 - length(back.xyz)); }\n") +
                             PASS;
    Cgfx_material material(context.get());
    ASSERT_TRUE(material.create(text.c_str()));
    ASSERT_TRUE(material.get_fx()->validate());
    material.init_state_parameters();
    // In the row "scale changed", t = 2, s = 2 and h = 2: the object's origin lies at y = 2 in the
    // camera, 2 / 4 gives 128; the inverse gives 2 / 2 / 4 = 0.25, 64; and 2 / 2 = 1 gives 255.
    // Only h changes in the next row, so only the third channel moves, to 2 / 4.
    const struct {
        const char* name;
        float t, s, h;
        std::array<int, 4> want; // c.y / 4, t / s / 4, t / h, the ndc pair's round trip
    } rows[] = {
        {"first", 1, 1, 2, {64, 64, 128, 255}},
        {"translation changed", 2, 1, 2, {128, 128, 255, 255}},
        {"scale changed", 2, 2, 2, {128, 64, 255, 255}},
        {"projection changed", 2, 2, 4, {128, 64, 128, 255}},
        {"unchanged", 2, 2, 4, {128, 64, 128, 255}},
        {"back to the first", 1, 1, 2, {64, 64, 128, 255}},
    };
    for (const auto& row : rows) {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-row.h, row.h, -row.h, row.h, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glTranslatef(0, row.t, 0);
        glScalef(1, row.s, 1);
        // The same default record goes in each time, so any change in the colour comes from the
        // OpenGL matrices alone.
        material.update_object_state_parameters(Cgfx_object_state());
        // Drawing happens under an identity model-view in all rows; a matrix read at draw time
        // instead of at the update would give the same first channel, 0, in each of them.
        glLoadIdentity();
        expect_near(draw(material), row.want, row.name);
    }
    EXPECT_TRUE(log.with_severity(LOG::SEV_ERROR).empty());
}

// A scene state given again after another one, or with one value changed, reaches the effect.
TEST_F(Cgfx_material_test, Each_scene_state_reaches_the_effect_whatever_came_before)
{
    // Three channels for three values: near clip, animation time, and the camera's distance from
    // the world origin over 4, which is 0.5 at two units and 0.75 at three.
    const std::string text = std::string("float __near_clip;\nfloat __animation_time;\nfloat4x4 __world_to_camera;\n"
                                         "float4 fs() : COLOR {\n"
                                         "  float4 c = mul(__world_to_camera, float4(0, 0, 0, 1));\n"
                                         "  return float4(__near_clip, __animation_time, -c.z / 4, 1); }\n") +
                             PASS;
    Cgfx_material material(context.get());
    ASSERT_TRUE(material.create(text.c_str()));
    ASSERT_TRUE(material.get_fx()->validate());
    material.init_state_parameters();
    // Three units back instead of two; nothing else differs from WORLD_TO_CAMERA.
    const float far_camera[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -3, 1};
    const struct {
        const char* name;
        float near_clip, time;
        const float* world_to_camera;
        std::array<int, 4> want;
    } rows[] = {
        {"first", 0.25f, 0.5f, WORLD_TO_CAMERA, {64, 128, 128, 255}},
        {"one scalar changed", 0.25f, 0.75f, WORLD_TO_CAMERA, {64, 191, 128, 255}},
        {"the camera moved", 0.25f, 0.75f, far_camera, {64, 191, 191, 255}},
        {"the same again", 0.25f, 0.75f, far_camera, {64, 191, 191, 255}},
        {"back to the first", 0.25f, 0.5f, WORLD_TO_CAMERA, {64, 128, 128, 255}},
    };
    for (const auto& row : rows) {
        // The state is new in each row while the material stays the same, so a value left over
        // from an earlier row can only come from the material. The last row repeats the first to
        // show that returning to old values is also passed on.
        Cgfx_state state;
        ASSERT_TRUE(state.set_camera(row.world_to_camera, CAMERA_TO_RASTER));
        state.near_clip = row.near_clip;
        state.animation_time = row.time;
        material.update_state_parameters(state);
        expect_near(draw(material), row.want, row.name);
    }
}

// The effect declares none of the parameters these calls set. Each call has to pass over what it
// does not find, also with null textures, without logging an error or disturbing the constant
// colour.
TEST_F(Cgfx_material_test, An_effect_without_the_names_draws_and_every_setter_passes_over_them)
{
    const std::string text = std::string("float4 fs() : COLOR { return float4(0, 0.5, 1, 1); }\n") + PASS;
    Cgfx_material material(context.get());
    ASSERT_TRUE(material.create(text.c_str()));
    ASSERT_TRUE(material.get_fx()->validate());
    material.init_state_parameters();
    material.update_state_parameters(Cgfx_state());
    material.update_object_state_parameters(Cgfx_object_state());
    material.set_shadow_receive(true);
    material.update_ior(1.5f);
    material.set_order_independent_transparency(nullptr);
    material.set_fg_texture(nullptr);
    material.set_ao_texture(nullptr);
    material.set_ibl(nullptr);
    material.init_qmc_sample_iterator_textures();
    material.init_shadowmapping();
    expect_near(draw(material), {0, 128, 255, 255}, "plain colour");
    EXPECT_TRUE(log.with_severity(LOG::SEV_ERROR).empty());
}

TEST_F(Cgfx_material_test, The_sample_iterator_and_jitter_textures_come_from_the_rendering_context)
{
    // The resolution is divided by 128, so 32 gives 0.25, or 64. Both textures are fetched but
    // multiplied by 0: their texels do not matter to the colour, only that fetching them raises no
    // OpenGL error.
    const std::string text = std::string("float3 __qmc_sample_iterator_texture_resolution;\n"
                                         "sampler3D __qmc_sample_iterator_texture_1;\nsampler3D g_jitter_matrix;\n"
                                         "float4 fs() : COLOR { float4 a = tex3D(__qmc_sample_iterator_texture_1, float3(0.5, 0.5, 0.5));\n"
                                         "  float4 b = tex3D(g_jitter_matrix, float3(0.5, 0.5, 0.5));\n"
                                         "  return float4(__qmc_sample_iterator_texture_resolution / 128, 1) + 0 * (a + b); }\n") +
                             PASS;
    Cgfx_material material(context.get());
    ASSERT_TRUE(material.create(text.c_str()));
    ASSERT_TRUE(material.get_fx()->validate());
    material.init_qmc_sample_iterator_textures();
    material.init_shadowmapping();
    expect_near(draw(material), {64, 64, 64, 255}, "resolution 32 in each of three");
    EXPECT_TRUE(log.with_severity(LOG::SEV_ERROR).empty());
    EXPECT_TRUE(gl.drain_errors().empty()) << "each texture bound to a sampler of its kind";
}

TEST_F(Cgfx_material_test, Sub_shaders_are_the_generated_type_or_black)
{
    // Tint gives green and Black gives black, both without using their argument, so the pixel
    // names the type that was connected.
    const std::string text = std::string("interface IColor { float4 eval(float4 c); };\n"
                                         "struct Black : IColor { float4 eval(float4 c) { return float4(0, 0, 0, 1); } };\n"
                                         "struct Tint : IColor { float4 eval(float4 c) { return float4(0, 1, 0, 1); } };\n"
                                         "IColor __environment_shader;\n"
                                         "float4 fs() : COLOR { return __environment_shader.eval(float4(1, 1, 1, 1)); }\n") +
                             PASS;
    struct Case {
        const char* name;
        bool compiled;
        const char* type;
        std::array<int, 4> pixel;
    };
    // Both rows ask for Tint. The compiled flag decides: without generated code the request still
    // succeeds, but Black is connected in its place.
    const Case cases[] = {
        {"generated type", true, "Tint", {0, 255, 0, 255}},
        {"no generated code", false, "Tint", {0, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        Cgfx_material material(context.get());
        ASSERT_TRUE(material.create(text.c_str()));
        // Set before connecting, because connect_compiled_subshader chooses the type by this flag.
        material.set_is_compiled(ENVIRONMENT, c.compiled);
        EXPECT_TRUE(material.connect_compiled_subshader(ENVIRONMENT, c.type)) << c.name;
        EXPECT_NE(material.get_subshader(ENVIRONMENT), nullptr) << c.name;
        // Validated only after connecting: Cg cannot compile a program whose interface parameter
        // has no concrete type yet.
        ASSERT_TRUE(material.get_fx()->validate()) << c.name;
        expect_near(draw(material), c.pixel, c.name);
    }
    Cgfx_material material(context.get());
    ASSERT_TRUE(material.create(text.c_str()));
    // SHADERGRAPH is refused even through the call for compiled parts, and SURFACE has no
    // interface in this effect to connect to.
    EXPECT_FALSE(material.connect_compiled_subshader(SHADERGRAPH, "Tint"));
    EXPECT_FALSE(material.connect_subshader(SURFACE, "Tint"));
    EXPECT_FALSE(material.connect_subshader(VOLUME, "Tint")) << "the effect has no volume interface";
    // Without volume code the part still counts as connected, with nothing to connect to.
    EXPECT_TRUE(material.connect_compiled_subshader(VOLUME, "Tint"));
    // Cleared so that the message looked for can only come from the next call.
    log.clear();
    // A type the effect does not define makes the call fail and log both names, the parameter's
    // without its leading underscores.
    EXPECT_FALSE(material.connect_subshader(ENVIRONMENT, "No_such_type"));
    EXPECT_TRUE(log.contains("Could not connect Cgfx subshader (environment_shader, No_such_type)."));
}

TEST_F(Cgfx_material_test, The_vertex_stream_it_reads_comes_from_the_words_of_its_text)
{
    struct Case {
        const char* words;
        std::uint64_t bits;
    };
    // Each word sets one bit, and several words are joined: tex_dv alone gives bit 1 and texcoord1
    // alone gives bit 3. A text with none of the words reads nothing from the stream.
    const Case cases[] = {
        {"", 0},
        {"texcoord1", 1u << 3},
        {"tex_dv", 1u << 1},
        {"texcoord0 texcoord3 occlusion irradiance_back", (1u << 2) | (1u << 5) | (1u << 6) | (1u << 8)},
        {"irradiance_front texcoord2", (1u << 4) | (1u << 7)},
    };
    for (const Case& c : cases) {
        // The words stand in a comment of the effect, which the Cg compiler ignores, so the bits
        // can only come from a search of the text and not from the compiled parameters.
        const std::string text = std::string("// ") + c.words + "\nfloat4 fs() : COLOR { return 1; }\n" + PASS;
        Cgfx_material material(context.get());
        ASSERT_TRUE(material.create(text.c_str())) << c.words;
        EXPECT_EQ(material.get_vertex_attribute(), c.bits) << c.words;
        // Set by hand so that there is a flag to lose: the check after prepare_for_recompile shows
        // that it is kept.
        material.set_is_compiled(SURFACE, true);
        // A failed text and a recompilation keep what the material had.
        EXPECT_FALSE(material.create("float4 broken("));
        EXPECT_EQ(material.get_vertex_attribute(), c.bits) << c.words;
        material.prepare_for_recompile();
        EXPECT_EQ(material.get_vertex_attribute(), c.bits) << c.words;
        EXPECT_TRUE(material.get_is_compiled(SURFACE));
        // What survives is the knowledge about the material, not its effect. A new create() has to
        // follow before it can draw again.
        EXPECT_FALSE(material.is_fx_valid());
    }
}

TEST_F(Cgfx_material_test, Constants_match_part_by_part_within_the_values_given)
{
    const std::string text = std::string("float a;\nfloat b;\nfloat4 fs() : COLOR { return a + b; }\n") + PASS;
    Cgfx_material material(context.get());
    ASSERT_TRUE(material.create(text.c_str()));
    const float one = 1, two = 2;
    const SHADERDB::Leaf_parameter_value v1(&one, 1, 0), v2(&two, 1, 0);
    CGparameter a = cgGetNamedEffectParameter(material.get_fx()->get_effect(), "a");
    CGparameter b = cgGetNamedEffectParameter(material.get_fx()->get_effect(), "b");
    // The constant a expects the value 1 at index 1 of the surface values, and b expects 2 at
    // index 0 of the volume values.
    material.add_constant(a, v1, SURFACE, 1);
    material.add_constant(b, v2, VOLUME, 0);
    // A null parameter is not stored, neither as a constant nor as a parameter; the two counts
    // below show it.
    material.add_constant(nullptr, v2, SURFACE, 0);
    material.add_parameter(nullptr);
    material.add_parameter(a);
    EXPECT_EQ(material.get_cg_constants().size(), 2u);
    EXPECT_EQ(material.get_cg_params().size(), 1u);
    // Parts that are not compiled are left out of the match, so without this flag the surface rows
    // could not tell equal values from different ones.
    material.set_is_compiled(SURFACE, true);
    using Values = std::vector<SHADERDB::Leaf_parameter_value>;
    struct Case {
        const char* name;
        Values environment, volume, surface;
        bool volume_compiled;
        bool match;
    };
    // With {v2, v1} the surface has 1 at index 1 and matches; with {v1, v2} it has 2 there and
    // does not. With {v2} index 1 is past the end, and a constant without a value to compare with
    // does not stand against a match. The volume value 1 differs from the expected 2, which counts
    // only while the volume is compiled.
    const Case cases[] = {
        {"nothing given", {}, {}, {}, true, true},
        {"surface value at its index", {}, {}, {v2, v1}, true, true},
        {"surface value differs", {}, {}, {v1, v2}, true, false},
        {"index beyond the values", {}, {}, {v2}, true, true},
        {"volume differs", {}, {v1}, {v2, v1}, true, false},
        {"volume not compiled", {}, {v1}, {v2, v1}, false, true},
    };
    for (const Case& c : cases) {
        // Set again for each row, because the material keeps the flag from the row before.
        material.set_is_compiled(VOLUME, c.volume_compiled);
        EXPECT_EQ(material.match_constants(c.environment, c.volume, c.surface), c.match) << c.name;
    }
}

// A small stand-alone set of light code with the parameter names the material fills in. Only the
// enable switch and the colour reach the pixel; the fragment program adds up all the slots, so an
// array without elements gives black with alpha 0.
const char* const LIGHTS = "interface ILight { float4 eval(); };\n"
                           "struct default_light : ILight {\n"
                           "  int __enable; float4 __color; float __light_type; int __attenuation_type;\n"
                           "  float3 __attenuation; float __light_cone; int __shadow; int __shadow_id; float __factor;\n"
                           "  float4 eval() { return __enable != 0 ? __color : float4(0, 0, 0, 0); } };\n"
                           "ILight __light_shaders[];\n"
                           "float4 fs() : COLOR { float4 sum = float4(0, 0, 0, 0);\n"
                           "  for (int i = 0; i < __light_shaders.length; ++i) sum += __light_shaders[i].eval();\n"
                           "  return sum; }\n";

// Builds a light from its type, colour and spread; the other fields stay as the constructor left
// them. The default spread of 0.5 gives a factor of 0.5 / (1 - 0.5) = 1, so it leaves a colour as
// it is.
SSHAD::Simplify_shader_light light_of(int type, float r, float g, float b, float a, float spread = 0.5f)
{
    SSHAD::Simplify_shader_light light;
    light.light_type = type;
    light.color.r = r;
    light.color.g = g;
    light.color.b = b;
    light.color.a = a;
    light.spread = spread;
    return light;
}

// The default lights take the object's lights in the order of its light list; slots beyond
// it are off, and a list longer than the slots changes nothing.
TEST_F(Cgfx_material_test, Default_lights_follow_the_objects_light_list)
{
    const std::string text = std::string(LIGHTS) + PASS;
    Hwshader_manager manager(gl.rc());
    // A point light, a narrow spot (0.5 / (1 - 0.9) = 5 times its colour), a spot of no width.
    const std::vector<SSHAD::Simplify_shader_light> lights = {
        light_of(0, 0.2f, 0, 0, 0.5f), light_of(1, 0, 0.1f, 0, 0.1f, 0.9f), light_of(1, 0, 0, 0.25f, 0.25f, 1.0f)};
    // Runs parallel to the lights: entry i of both describes the same light, and the numbers in an
    // object's list index both.
    std::vector<Cgfx_light_state> states(3);
    for (int i = 0; i < 3; ++i)
        states[size_t(i)].type = lights[size_t(i)].light_type;
    struct Case {
        const char* name;
        int slots;
        std::vector<std::int32_t> list;
        bool taken;
        std::array<int, 4> pixel;
    };
    // In the first row the point light gives (0.2, 0, 0, 0.5) and the narrow spot five times (0,
    // 0.1, 0, 0.1), alpha included, which adds up to (0.2, 0.5, 0, 1). The spot of spread 1 would
    // divide by zero, so its colour goes in unscaled. In the row with too many lights the call
    // returns false and the slots stay off, as created.
    const Case cases[] = {
        {"both lights", 2, {1, 0}, true, {51, 128, 0, 255}},
        {"fewer lights than slots", 2, {0}, true, {51, 0, 0, 128}},
        {"a spot of no width keeps its colour", 1, {2}, true, {0, 0, 64, 64}},
        {"more lights than slots", 1, {0, 1}, false, {0, 0, 0, 0}},
        {"no lights at all", 0, {}, true, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // A new material for each row, so that no slot is still lit from the row before.
        Cgfx_material material(context.get());
        ASSERT_TRUE(material.create(text.c_str())) << c.name;
        ASSERT_TRUE(material.is_using_lights());
        // Gives the open array __light_shaders its length and its elements a type, so it has to
        // come before the validation.
        material.create_default_lights(c.slots);
        EXPECT_EQ(material.get_light_slot_count(), size_t(c.slots)) << c.name;
        ASSERT_TRUE(material.get_fx()->validate()) << c.name;
        // A pair of pointers into the row's list, the second one past the last entry. The list
        // belongs to the row and outlives the call; for an empty list both pointers are equal.
        Light_range list;
        list.first = c.list.data();
        list.last = c.list.data() + c.list.size();
        log.clear();
        EXPECT_EQ(material.update_default_light_state_parameters(manager, lights, states, list, false), c.taken) << c.name;
        EXPECT_EQ(log.contains("Number of shader/object lights error: shader=1 object=2"), !c.taken) << c.name;
        expect_near(draw(material), c.pixel, c.name);
    }
}

// A surface generated from Korvid with interfaces, put together with the built-in default
// light and shadow shaders as the path does, lit through the material's default light slots:
// an object drawn in default-light mode.
TEST_F(Cgfx_material_test, A_generated_surface_is_lit_by_the_built_in_default_light)
{
    // The session has to be running before a unit can be compiled, and it is declared first so
    // that it outlives the unit.
    GEN_GL::TESTING::Compiler_session session;
    ASSERT_TRUE(session.running());
    std::string messages;
    // The shader adds the contribution of each light to black with alpha 1, so the pixel shows the
    // light's colour as it arrives, with alpha at full.
    GEN_GL::TESTING::Unit unit = session.compile(
        "shader Lit { output: Color result;\n"
        "  void main() { Light_iterator li; Color sum = Color(0.0, 0.0, 0.0, 1.0);\n"
        "    foreach (li) { sum += li.contribution; } result = sum; } };\n",
        false, &messages);
    ASSERT_TRUE(unit) << messages;
    const GEN_FX::TESTING::Fx_code code = GEN_FX::TESTING::generate_fx(
        unit.get(), {{"interfaces", "true"}, {"shader_type", "surface"}, {"eval_volume", "false"}, {"two_sided", "true"},
                     {"vertex_shader_profile", "vp40"}, {"fragment_shader_profile", "fp40"}});
    ASSERT_TRUE(code.made);
    Hwshader_manager manager(gl.rc());
    Hwshader_manager::Shadowmap map;
    map.samples = 16;
    // The only shadow map of this manager. Its 16 samples come back as their square root at the
    // end of the test.
    manager.access_shadowmaps().push_back(map);
    struct Case {
        const char* name;
        int type;
        float position[3];
        bool shadowed;
        std::array<int, 4> pixel;
    };
    // The light's colour (0.25, 0.5, 0.75); a point light two units away falls off with the
    // square of the distance. A shadowed light fills its element of the shadow-map array.
    const Case cases[] = {
        {"infinite light", 2, {0, 0, 0}, false, {64, 128, 191, 255}},
        {"point light two units away", 0, {0, 0, 2}, false, {16, 32, 48, 255}},
        {"shadowed infinite light", 2, {0, 0, 0}, true, {64, 128, 191, 255}},
    };
    for (const Case& c : cases) {
        HWSHD_CGFX::Effect_parts parts;
        // Only the main part has text, so the assembly adds the built-in default lights after it,
        // and the shadow-map count when it is not 0.
        parts.main = code.text;
        parts.shadowed_maps = c.shadowed ? 2 : 0;
        bool compiled[MATERIAL_PART_COUNT];
        const std::string text = HWSHD_CGFX::assemble_effect(parts, compiled);
        Cgfx_material material(context.get());
        ASSERT_TRUE(material.create(text.c_str())) << c.name << (cgGetLastListing(context->get_cgcontext()) ? cgGetLastListing(context->get_cgcontext()) : "");
        material.create_default_lights(1);
        ASSERT_EQ(material.get_light_slot_count(), 1u);
        // There is no environment code here, and no type name either. Connecting the part in this
        // state gives the interface its black shader, so that the effect can be compiled.
        material.set_is_compiled(ENVIRONMENT, false);
        material.connect_compiled_subshader(ENVIRONMENT, nullptr);
        ASSERT_TRUE(material.get_fx()->validate()) << c.name << (cgGetLastListing(context->get_cgcontext()) ? cgGetLastListing(context->get_cgcontext()) : "");
        material.init_state_parameters();
        std::vector<SSHAD::Simplify_shader_light> lights = {light_of(c.type, 0.25f, 0.5f, 0.75f, 1.0f)};
        lights[0].attenuation_type = 0;
        std::vector<Cgfx_light_state> states(1);
        // The type is held both in the light and in its state, and the two have to agree.
        states[0].type = c.type;
        for (int k = 0; k < 3; ++k)
            states[0].position[k] = c.position[k];
        // The light points down the z axis, towards a square whose normal is set to +z below.
        states[0].direction[2] = -1;
        states[0].shadow = c.shadowed;
        states[0].uses_shadow_map = c.shadowed;
        const std::int32_t order[1] = {0};
        Light_range list;
        list.first = order;
        list.last = order + 1;
        // With an identity model-view the object and the camera share their coordinates, so the
        // light's position at z = 2 is two units from the middle of the square.
        glLoadIdentity();
        material.update_object_state_parameters(Cgfx_object_state());
        ASSERT_TRUE(material.update_default_light_state_parameters(manager, lights, states, list, false));
        // Sets the current normal of OpenGL, which the vertices in draw() pick up because they
        // give none of their own.
        glNormal3f(0, 0, 1);
        expect_near(draw(material), c.pixel, c.name);
        // The array is in the effect only when the text was assembled with a shadow-map count, so
        // its presence has to follow the row.
        CGparameter maps = cgGetNamedEffectParameter(material.get_fx()->get_effect(), "g_shadowmap");
        ASSERT_EQ(maps != nullptr, c.shadowed) << c.name;
        if (maps) {
            float samples = 0;
            // Element 0 belongs to the first shadow map; 4 is the square root of its 16 samples
            // and shows that the update wrote into the array.
            cgGetParameterValuefr(cgGetNamedStructParameter(cgGetArrayParameter(maps, 0), "shadowmap_samples_sqrt"), 1,
                                  &samples);
            EXPECT_EQ(samples, 4.0f) << c.name;
        }
    }
}

// What a shadow map hands its light's shadow parameters.
TEST_F(Cgfx_material_test, Shadow_map_parameters_follow_the_samples_and_the_switch)
{
    const std::string text = std::string("float2 clip; float4 faces[3]; float samples_sqrt; float softness;\n"
                                         "float adaptive; float mode;\n"
                                         "float4 fs() : COLOR { return float4(clip, samples_sqrt + softness + adaptive + mode,\n"
                                         "  faces[0].x); }\n") +
                             PASS;
    Cgfx_material material(context.get());
    ASSERT_TRUE(material.create(text.c_str()));
    CGeffect effect = material.get_fx()->get_effect();
    // The setter finds its parameters by their place in this array, here 3 to 8. The places left
    // null are passed over.
    CGparameter entries[11] = {};
    const char* const names[11] = {nullptr, nullptr, nullptr, "clip", "faces", "samples_sqrt", "softness", "adaptive", "mode",
                                   nullptr, nullptr};
    for (int k = 0; k < 11; ++k)
        entries[k] = names[k] ? cgGetNamedEffectParameter(effect, names[k]) : nullptr;
    // Reads the first n floats of an entry. The buffer holds 12, enough for the three float4 of
    // the cube faces.
    auto value = [&](int k, int n = 1) {
        float v[12] = {};
        cgGetParameterValuefr(entries[k], n, v);
        return std::vector<float>(v, v + n);
    };
    struct Case {
        const char* name;
        float samples, softness, near_distance, far_distance;
        int resolution;
        bool adaptive, on;
        float sqrt_samples, soft, adapt, mode, inverse_range;
    };
    // The softness goes in texels of a map of 1024: twice as many on a map of 512.
    const Case cases[] = {
        {"one sample", 1, 0.5f, 1, 5, 1024, true, true, 1, 0, 0, 1, 0.25f},
        {"sixteen adaptive samples on a map of 512", 16, 0.5f, 1, 3, 512, true, true, 4, 1.0f, 1, 1, 0.5f},
        {"sixteen samples on a map of 2048, adaptive sampling off", 16, 0.5f, 1, 3, 2048, false, true, 4, 0.25f, 0, 1, 0.5f},
        {"an empty clip range, a map of no size", 4, 0.5f, 2, 2, 0, false, true, 2, 0.5f, 0, 1, 0},
        {"shadows off leaves the rest", 9, 0.25f, 1, 9, 64, true, false, 2, 0.5f, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Hwshader_manager::Shadowmap map;
        map.samples = c.samples;
        map.softness = c.softness;
        map.resolution = c.resolution;
        // All pairs get the same distances, so the plain clip range and the last cube face can be
        // checked against one value.
        for (auto& pair : map.near_far) {
            pair[0] = c.near_distance;
            pair[1] = c.far_distance;
        }
        HWSHD_CGFX::set_cg_shadowmap_parameters(entries, map, c.adaptive, c.on);
        EXPECT_FLOAT_EQ(value(5)[0], c.sqrt_samples) << c.name;
        EXPECT_FLOAT_EQ(value(6)[0], c.soft) << c.name;
        EXPECT_FLOAT_EQ(value(7)[0], c.adapt) << c.name;
        EXPECT_FLOAT_EQ(value(8)[0], c.mode) << c.name;
        EXPECT_FLOAT_EQ(value(3, 2)[1], c.inverse_range) << c.name;
        // The three float4 hold two floats for each of six faces, so index 11 is the inverse range
        // of the sixth.
        EXPECT_FLOAT_EQ(value(4, 12)[11], c.inverse_range) << c.name << ": the sixth cube face";
    }
}

// A light's CUDA shadow id is texture index x 16 + channel; an id whose texture the manager
// does not have (or none) names no texture, so the light reads no other light's shadow. The
// texture array and "__cuda_shadows" take the manager's count, at least one, each element its
// texture.
TEST_F(Cgfx_material_test, Cuda_shadow_ids_name_a_texture_and_channel_the_manager_has)
{
    // The colour is there to keep the parameters in the program; its alpha carries the length of
    // the texture array, a tenth for each element.
    const std::string text = std::string("interface IColor { float4 eval(float3 p); };\n"
                                         "usamplerRECT __cuda_shadow_textures[];\nIColor __cuda_shadows[];\n"
                                         "float __shadowmap_mode; int __cuda_shadow_tex_id; int __cuda_shadow_id;\n"
                                         "float4 fs() : COLOR { return float4(__shadowmap_mode, __cuda_shadow_tex_id,\n"
                                         "  __cuda_shadow_id, __cuda_shadow_textures.length * 0.1); }\n") +
                             PASS;
    Cgfx_material material(context.get());
    ASSERT_TRUE(material.create(text.c_str())) << (cgGetLastListing(context->get_cgcontext()) ? cgGetLastListing(context->get_cgcontext()) : "");
    ASSERT_TRUE(material.get_fx()->validate());
    CGeffect effect = material.get_fx()->get_effect();
    // Only the places 8 to 10 are filled, those of the mode, the texture index and the channel.
    CGparameter entries[11] = {};
    entries[8] = cgGetNamedEffectParameter(effect, "__shadowmap_mode");
    entries[9] = cgGetNamedEffectParameter(effect, "__cuda_shadow_tex_id");
    entries[10] = cgGetNamedEffectParameter(effect, "__cuda_shadow_id");
    // The manager of the rendering context itself, unlike the local ones in the tests above, so
    // what is set here has to be taken out again at the end.
    Hwshader_manager& manager = *gl.rc()->get_shd_manager();
    HWLIB::Hw_texture_manager& textures = *gl.rc()->get_texture_manager();
    // Three different patterns, so that the elements of the array can be told apart by their
    // textures.
    HWLIB::Hw_texture* const three[3] = {textures.get_default_texture(4, HWLIB::Hw_texture_manager::PATTERN_WHITE),
                                         textures.get_default_texture(4, HWLIB::Hw_texture_manager::PATTERN_BLACK),
                                         textures.get_default_texture(4, HWLIB::Hw_texture_manager::PATTERN_CHECKER)};
    for (HWLIB::Hw_texture* t : three)
        ASSERT_NE(t, nullptr);
    manager.set_cuda_shadow_textures(three, three + 3);
    auto value = [](CGparameter p) {
        // Starts at a value no row expects, so a read that writes nothing cannot pass for the -1
        // of an unknown texture.
        float v = -7;
        cgGetParameterValuefr(p, 1, &v);
        return v;
    };
    struct Case {
        std::int32_t id;
        bool on;
        float mode, tex, channel;
    };
    // 37 is 2 x 16 + 5, texture 2 and channel 5; 47 is 2 x 16 + 15. With the switch off, id 5
    // still writes texture 0 and channel 5, only the mode goes to 0. 48 would be texture 3, one
    // more than the manager has, so the index becomes -1 and the channel keeps the 15 of the row
    // before: these rows depend on their order.
    const Case cases[] = {
        {37, true, 1, 2, 5}, {5, false, 0, 0, 5}, {47, true, 1, 2, 15},
        {48, true, 1, -1, 15}, // texture 3 is not there: the channel stays as it was
        {-1, true, 1, -1, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "id " << c.id);
        Cgfx_light_state state;
        state.cuda_shadow_index = c.id;
        material.set_cuda_shadows_cg_params(manager, state, entries, c.on);
        EXPECT_FLOAT_EQ(value(entries[8]), c.mode);
        EXPECT_FLOAT_EQ(value(entries[9]), c.tex);
        EXPECT_FLOAT_EQ(value(entries[10]), c.channel);
    }
    // The sizes shrink and grow again on one material. With no textures the array keeps one
    // element, whose texture is 0.
    for (std::size_t count : {std::size_t(3), std::size_t(0), std::size_t(2)}) {
        SCOPED_TRACE(::testing::Message() << count << " textures");
        manager.set_cuda_shadow_textures(three, three + count);
        material.set_cuda_shadows_cg_textures(manager);
        // Fetched anew after each call, which may have changed the array's size.
        CGparameter array = material.get_cuda_shadow_textures_parameter();
        ASSERT_NE(array, nullptr);
        const int size = int(std::max<std::size_t>(count, 1));
        EXPECT_EQ(cgGetArraySize(array, 0), size);
        EXPECT_EQ(cgGetArraySize(material.get_cuda_shadows_parameter(), 0), size);
        for (int k = 0; k < size; ++k)
            EXPECT_EQ(cgGLGetTextureParameter(cgGetArrayParameter(array, k)),
                      std::size_t(k) < count ? three[k]->get_api_texture() : 0u)
                << k;
        // The new size is compiled in: the length in tenths.
        const std::array<unsigned char, 4> got = draw(material);
        // A tenth of 255 is 25.5 for each element; 26 is at most 1.5 too high at three elements,
        // within the tolerance of 2.
        EXPECT_NEAR(int(got[3]), size * 26, 2);
    }
    // The manager outlives this test body, so it must not go on naming these textures.
    manager.set_cuda_shadow_textures(nullptr, nullptr);
    EXPECT_TRUE(gl.drain_errors().empty());
}

} // namespace
} // namespace HWSHADER
} // namespace QV
