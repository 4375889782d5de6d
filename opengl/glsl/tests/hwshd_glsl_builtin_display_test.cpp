// The built-in default surface, environment and shadow texts as the default shaders assemble
// them: every header variant accepted by glslang and linked by Mesa, a lit sphere against
// the closed form of Lambert's law, a six-colour cube map and a lat-long image by direction,
// and the default Korvid light generated as a light program with the shadow library.
#include "opengl/glsl/hwshd_glsl_default_header.h"
#include "opengl/glsl/hwshd_glsl_default_surface_uniforms.h"
#include "opengl/glsl/hwshd_glsl_prog.h"
#include "opengl/glsl/hwshd_glsl_uniform_keys.h"
#include "hwrender/hwshader/builtin_glsl_sources.h"

#include "base/log/testing/log_capture.h"
#include "compiler/back_gl/testing/gl_program_check.h"
#include "compiler/back_gl/testing/gl_test_units.h"
#include "opengl/ogl_framebuffer.h"
#include "opengl/testing/ogl_test_context.h"
#include "softshader/simplify/simplify_shader.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace HWSHADER {
namespace {

using OPENGL::TESTING::draw_front_hemisphere;

// The pixel checks depend on this size. At 64, with a half-width of 1.1, a pixel is 2.2 / 64 =
// 0.034375 units, and about 2220 of the 4096 pixels lie within the compared radius, just above the
// required SIZE * SIZE / 2 = 2048. At 32 about 456 would remain against a required 512, so those
// tests would fail.
const int SIZE = 64;

// Mesa reads a stage without #version as GLSL 1.10; glslang would take it for ES 1.00.
std::string for_glslang(const std::string& text)
{
    // The directive is looked for at the very start only. A text shorter than eight characters, an
    // empty one included, compares unequal and gets the 1.10 line. A text with a blank line before
    // its #version would get a second directive.
    return text.compare(0, 8, "#version") == 0 ? text : "#version 110\n" + text;
}

std::string surface_fragment(const Default_surface_header& h, int env_kind)
{
    // The header comes first because a #version line it carries may have nothing but comments and
    // white space before it, and because declarations must precede their use. The environment code
    // is appended for every kind, ENV_TEXTURE_NONE included; environment_code chooses between the
    // two sources.
    return h.fragment + glsl_default_source +
           environment_code(env_kind, glsl_default_env_cube_source, glsl_default_env_sphere_source);
}

std::string surface_vertex(const Default_surface_header& h)
{
    return h.vertex + glsl_default_vertex_source;
}

std::string environment_fragment(const GPU::Version_string& version, int env_kind)
{
    // GLSL wants #version before anything else and #extension lines before the first ordinary
    // token, so both are put ahead of the source. The blank lines keep the last line of the source
    // from running into the first line of the environment code.
    return glsl_version_line(version) + glsl_extension_lines() + glsl_default_env_source + "\n\n" +
           environment_code(env_kind, glsl_default_env_cube_source, glsl_default_env_sphere_source);
}

// Gives each test its own context and a bound, cleared target of SIZE by SIZE pixels, so no
// program, texture or matrix outlives the test that made it. The tests draw into the target and
// read their pixels back through gl.
class Builtin_glsl_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here skips the test body, but gtest still calls TearDown, which
        // therefore has to cope with a target that was never made.
        ASSERT_TRUE(gl.ready()) << gl.problem();
        framebuffer = gl.bind_rgba_target(SIZE, SIZE, "built-in shader test");
        ASSERT_TRUE(framebuffer);
        // Without a depth test each draw simply overwrites what is there. The clear to zero is
        // what the sphere tests rely on when they expect black outside the silhouette.
        glDisable(GL_DEPTH_TEST);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    void TearDown() override
    {
        if (framebuffer)
            framebuffer->unbind();
        // The target is released here, while the context that owns its GL objects is still alive.
        framebuffer.reset();
    }
    const OPENGL::Ogl_extensions* ext() const { return gl.ext(); }

    // Declared before the framebuffer, so it is destroyed after it; GL objects need their context
    // when they are deleted.
    OPENGL::TESTING::Ogl_test_context gl;
    std::unique_ptr<OPENGL::Ogl_framebuffer> framebuffer;
};

// Goes through 3 versions, 3 environment kinds, 4 shadow pairs and 2 feature settings, 72 surface
// programs in all, then 9 environment programs. Nothing is drawn: a variant passes when glslang
// accepts both stages and the driver links them. The label in each message names the failing
// variant.
TEST_F(Builtin_glsl_test, every_header_variant_compiles_in_glslang_and_links_in_mesa)
{
    ASSERT_TRUE(GEN_GL::TESTING::have_glslang()) << "glslangValidator is not installed";
    struct Shadows {
        int two_d, cube;
    };
    const char* const versions[] = {"", "1.10", "1.20"};
    const int env_kinds[] = {ENV_TEXTURE_NONE, ENV_TEXTURE_CUBE, ENV_TEXTURE_2D};
    const Shadows shadows[] = {{0, 0}, {2, 0}, {0, 1}, {3, 2}};
    for (const char* version : versions)
        for (int env : env_kinds)
            for (const Shadows& s : shadows)
                for (bool features : {false, true}) {
                    // The optional features are switched on and off together, which keeps the grid
                    // at 72 programs. The shadow counts vary independently of them, so headers
                    // with shadow techniques but a light maximum of 0 are built as well.
                    Default_surface_features f;
                    f.glsl_version = version;
                    f.order_independent_transparency = features;
                    f.uses_environment_texture = env != ENV_TEXTURE_NONE;
                    f.vertex_occlusion = f.vertex_finalgather = features;
                    f.dibl_option = f.has_texture_array = features;
                    f.map_based_ibl = features;
                    f.max_lights = features ? 3 : 0;
                    f.shadowed_2d = s.two_d;
                    f.shadowed_cube = s.cube;
                    const Default_surface_header h = default_surface_header(f);
                    const std::string fragment = surface_fragment(h, env);
                    const std::string vertex = surface_vertex(h);
                    const std::string label = std::string("version '") + version + "' env " +
                                              std::to_string(env) + " shadows " +
                                              std::to_string(s.two_d) + "/" +
                                              std::to_string(s.cube) +
                                              (features ? " all features" : " no features");
                    std::string log;
                    EXPECT_TRUE(GEN_GL::TESTING::glslang_accepts(fragment, "frag", &log))
                        << label << "\n" << log << "\n" << fragment;
                    // Only the glslang call gets the added version line; the driver below is given
                    // the vertex text unchanged. The fragment text goes to both as it is.
                    EXPECT_TRUE(GEN_GL::TESTING::glslang_accepts(for_glslang(vertex), "vert", &log))
                        << label << "\n" << log;
                    // Made anew for each variant and before the program, so it holds the messages
                    // of this one program alone and outlives it. Its text is shown only if the
                    // link fails.
                    LOG::TESTING::Log_capture quiet(0xFFF);
                    Hwshd_glsl_prog program(ext(), label.c_str());
                    EXPECT_TRUE(program.create_program_from_string(vertex.c_str(),
                                                                   fragment.c_str(), nullptr, true))
                        << label << "\n" << quiet.all_text();
                }
    // The environment program depends on nothing but the version and the environment kind, so the
    // shadow and feature loops are not repeated. Its vertex stage is the bare default source,
    // without a surface header.
    for (const char* version : versions)
        for (int env : env_kinds) {
            const std::string fragment = environment_fragment(version, env);
            std::string log;
            EXPECT_TRUE(GEN_GL::TESTING::glslang_accepts(fragment, "frag", &log))
                << version << " " << env << "\n" << log;
            EXPECT_TRUE(GEN_GL::TESTING::glslang_accepts(for_glslang(glsl_default_vertex_source),
                                                         "vert", &log))
                << log;
            LOG::TESTING::Log_capture quiet(0xFFF);
            Hwshd_glsl_prog program(ext(), "environment");
            EXPECT_TRUE(program.create_program_from_string(glsl_default_vertex_source,
                                                           fragment.c_str(), nullptr, true))
                << version << " " << env << "\n" << quiet.all_text();
        }
}

// Sets the uniforms by hand, without the upload class, and compares each inner pixel with ambient
// * diffuse + diffuse * max(0, n . l). The specular colour is black and reflectivity and
// transparency are 0, so no other term contributes.
TEST_F(Builtin_glsl_test, a_sphere_under_one_infinite_light_is_lamberts_closed_form)
{
    Default_surface_features f;
    f.glsl_version = ext()->get_glsl_version();
    f.max_lights = 1;
    const Default_surface_header h = default_surface_header(f);
    const std::string fragment = surface_fragment(h, ENV_TEXTURE_NONE);
    const std::string vertex = surface_vertex(h);
    Hwshd_glsl_prog program(ext(), "lambert");
    ASSERT_TRUE(program.create_program_from_string(vertex.c_str(), fragment.c_str(), nullptr, true));

    // Leaves a margin of 0.1 units, nearly three pixels, around the unit sphere, so the background
    // is tested on all four sides.
    const float extent = 1.1f;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-extent, extent, -extent, extent, -10, 10);
    glMatrixMode(GL_MODELVIEW);
    // With an identity model-view matrix here and an identity camera_to_world below, object, eye
    // and world coordinates coincide. That lets the light direction be compared directly with
    // normals computed from pixel positions.
    glLoadIdentity();

    // The light travels along `direction`; surfaces face it where n . (-direction) > 0.
    const double lx = -0.4, ly = -0.5, lz = -0.77;
    // The raw vector is about 1.0014 long. It is normalised because the closed form takes the dot
    // product with the normal as a cosine.
    const double len = std::sqrt(lx * lx + ly * ly + lz * lz);
    const float dir[3] = {float(lx / len), float(ly / len), float(lz / len)};
    const float diffuse[3] = {0.9f, 0.6f, 0.3f};
    const float ambient = 0.1f;

    // GL uniform uploads go to the program in use, so activation comes before them.
    program.activate();
    auto at = [&](const char* name) { return program.get_uniform_location(name); };
    program.set_uniform(at("kvd_Light_source[0].enabled"), true);
    // Type 2 is the infinite light, which is why a direction is set and no position.
    program.set_uniform(at("kvd_Light_source[0].type"), 2);
    program.set_uniform(at("kvd_Light_source[0].direction"), dir[0], dir[1], dir[2]);
    program.set_uniform(at("kvd_Light_source[0].color"), qv::math::Color(1, 1, 1, 1));
    program.set_uniform(at("kvd_Light_source[0].shadow"), false);
    program.set_uniform(at("diffuse"), qv::math::Color(diffuse[0], diffuse[1], diffuse[2], 1));
    program.set_uniform(at("ambient"), qv::math::Color(ambient, ambient, ambient, 1));
    program.set_uniform(at("specular"), qv::math::Color(0, 0, 0, 1));
    program.set_uniform(at("shininess"), 10.0f);
    program.set_uniform(at("transp"), 0.0f);
    program.set_uniform(at("reflectivity"), 0.0f);
    program.set_uniform(at("use_tex"), false);
    program.set_uniform(at("repuv"), 1.0f, 1.0f);
    program.set_uniform(at("texture"), 0);
    // The depth sampler gets its own unit although _using_depth is off. Unset samplers point at
    // unit 0, and GL rejects a draw in which samplers of different types share a unit.
    program.set_uniform(at("_depth_texture"), h.depth_unit);
    program.set_uniform(at("_using_depth"), false);
    program.set_uniform(at("camera_to_world"), qv::math::Matrix<double, 4, 4>::identity(), false);
    draw_front_hemisphere(64, 32);
    program.deactivate();
    EXPECT_TRUE(gl.drain_errors().empty());

    const std::vector<unsigned char> pixels = gl.read_rgba(0, 0, SIZE, SIZE);
    const double pixel = 2.0 * extent / SIZE;
    int compared = 0;
    int worst = 0;
    for (int py = 0; py < SIZE; ++py)
        for (int px = 0; px < SIZE; ++px) {
            // The sample lies at the pixel's centre: px = 0 gives x = -1.1 + 0.0171875 = -1.0828,
            // and px = 32 gives +0.0172. Row 0 of the data is the bottom of the image, so y grows
            // with py.
            const double x = -extent + (px + 0.5) * pixel;
            const double y = -extent + (py + 0.5) * pixel;
            const double r = std::sqrt(x * x + y * y);
            const unsigned char* p = &pixels[std::size_t(py * SIZE + px) * 4];
            // Pixels fall into three zones. Beyond 1 + 1.5 * 0.034375, about 1.052, they must be
            // background; within 1 - 2.5 * 0.034375, about 0.914, they are compared; the ring
            // between is not judged.
            if (r > 1.0 + 1.5 * pixel) {
                EXPECT_EQ(0, p[0] + p[1] + p[2]) << px << "," << py;
                continue;
            }
            // The silhouette may be off by a pixel; the facets' depth error grows there too.
            if (r > 1.0 - 2.5 * pixel)
                continue;
            // On a unit sphere the surface point is also its normal, so (x, y, z) with the
            // positive root serves as n for the half that faces the viewer.
            const double z = std::sqrt(1.0 - r * r);
            const double nl = std::max(0.0, -(x * dir[0] + y * dir[1] + z * dir[2]));
            for (int c = 0; c < 3; ++c) {
                // No clamp is needed with these values: the brightest red, where nl = 1, is 255 *
                // (0.09 + 0.9) = 252.45.
                const double expected = 255.0 * (ambient * diffuse[c] + diffuse[c] * nl);
                // The difference is rounded before it is compared with 2, so anything below 2.5
                // passes. expect_lambert compares the unrounded difference and is stricter by half
                // a step.
                const int error = int(std::lround(std::fabs(expected - p[c])));
                worst = std::max(worst, error);
                EXPECT_LE(error, 2) << "pixel " << px << "," << py << " channel " << c;
            }
            EXPECT_EQ(255, p[3]);
            ++compared;
        }
    // Guards against passing without having compared anything, for instance if the radius test
    // were changed so that it skipped every pixel.
    EXPECT_GT(compared, SIZE * SIZE / 2);
}

// Pixels of the front half of the unit sphere against ambient plus Lambert under one
// infinite light travelling along `dir`; the silhouette may be off by a pixel.
void expect_lambert(const std::vector<unsigned char>& pixels, float extent, const float dir[3],
                    const float diffuse[3], float ambient, float light_scale)
{
    // The zones are those of the test above, derived from the extent passed in, which must equal
    // the half-width of the projection used for drawing. dir must have unit length, since its dot
    // product with the normal is taken as a cosine.
    const double pixel = 2.0 * extent / SIZE;
    int compared = 0;
    for (int py = 0; py < SIZE; ++py)
        for (int px = 0; px < SIZE; ++px) {
            const double x = -extent + (px + 0.5) * pixel;
            const double y = -extent + (py + 0.5) * pixel;
            const double r = std::sqrt(x * x + y * y);
            const unsigned char* p = &pixels[std::size_t(py * SIZE + px) * 4];
            if (r > 1.0 + 1.5 * pixel) {
                EXPECT_EQ(0, p[0] + p[1] + p[2]) << px << "," << py;
                continue;
            }
            if (r > 1.0 - 2.5 * pixel)
                continue;
            const double z = std::sqrt(1.0 - r * r);
            const double nl = std::max(0.0, -(x * dir[0] + y * dir[1] + z * dir[2]));
            for (int c = 0; c < 3; ++c) {
                // light_scale is the light's brightness as the shader sees it, after any scaling
                // during upload. The clamp models the 8-bit target: a sum of 1.1 is stored as 255,
                // not 280.5.
                const double expected =
                    255.0 * std::min(1.0, ambient * diffuse[c] + light_scale * diffuse[c] * nl);
                EXPECT_LE(std::fabs(expected - p[c]), 2.0) << "pixel " << px << "," << py << " channel " << c;
            }
            ++compared;
        }
    EXPECT_GT(compared, SIZE * SIZE / 2);
}

// Draws the same picture as the test above, but material and light go through
// Hwshd_glsl_default_surface_uniforms. A wrong uniform name, scale or direction in the uploads
// therefore shows up as a wrong colour.
TEST_F(Builtin_glsl_test, the_default_surface_uploads_light_a_sphere_by_lamberts_law)
{
    Default_surface_features f;
    f.glsl_version = ext()->get_glsl_version();
    // There are two slots but only one light is uploaded, so the unused slot must add nothing to
    // the result.
    f.max_lights = 2;
    const Default_surface_header h = default_surface_header(f);
    const std::string fragment = surface_fragment(h, ENV_TEXTURE_NONE);
    const std::string vertex = surface_vertex(h);
    Hwshd_glsl_prog program(ext(), "default surface");
    ASSERT_TRUE(program.create_program_from_string(vertex.c_str(), fragment.c_str(), nullptr, true));
    // The shadow counts repeat the zeros of the header, and 16 is the limit on texture units.
    // Locations exist only once a program is linked, so locate comes after the creation and before
    // the first upload.
    Hwshd_glsl_default_surface_uniforms uniforms(h, 0, 0, false, 16);
    uniforms.locate(program);

    const float extent = 1.1f;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-extent, extent, -extent, extent, -10, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    SSHAD::Simplify_shader material;
    material.diffuse = qv::math::Color(0.8f, 0.5f, 0.25f, 1.0f);
    material.diffuse_coeff = 1.0f;
    material.ambient = qv::math::Color(0.1f, 0.1f, 0.1f, 1.0f);
    material.specular = qv::math::Color(0, 0, 0, 1);
    material.transparency = 0.0f;
    material.transparency_color = qv::math::Color(0, 0, 0, 0);
    material.is_transparent = false;
    material.reflectivity = 0.0f;

    // An infinite light whose -z axis points along dir; the slot gets twice its colour.
    const float dir[3] = {0.48f, -0.6f, -0.64f};
    // dir needs no normalising: 0.48, -0.6 and -0.64 have squares 0.2304, 0.36 and 0.4096, which
    // add up to 1.
    Default_light_slot_input light;
    light.active = true;
    light.type = 2;
    light.color = qv::math::Color(0.5f, 0.5f, 0.5f, 1.0f);
    // Row 2 of the matrix holds the light's z axis in camera space. The light shines along -z, so
    // the row is the negated direction.
    light.light_to_camera(2, 0) = -dir[0];
    light.light_to_camera(2, 1) = -dir[1];
    light.light_to_camera(2, 2) = -dir[2];

    program.activate();
    program.set_uniform(program.get_uniform_location("_depth_texture"), h.depth_unit);
    program.set_uniform(program.get_uniform_location("_using_depth"), false);
    program.set_uniform(program.get_uniform_location("camera_to_world"),
                        qv::math::Matrix<double, 4, 4>::identity(), false);
    uniforms.upload_material(program, material);
    // There are no shadow maps, hence the empty list and the null bind callback. The colour 0.5 is
    // doubled on its way into the slot, which is why the expected light scale below is 1.
    uniforms.upload_lights(program, {light}, {}, true, qv::math::Matrix<double, 4, 4>::identity(), nullptr);
    draw_front_hemisphere(64, 32);
    program.deactivate();
    EXPECT_TRUE(gl.drain_errors().empty());
    const float diffuse[3] = {0.8f, 0.5f, 0.25f};
    expect_lambert(gl.read_rgba(0, 0, SIZE, SIZE), extent, dir, diffuse, 0.1f, 1.0f);
}

// Draws nothing: it uploads lights and reads the uniforms back from the program. The rule under
// test is that a light whose shadow cannot be had is still drawn, unshadowed, while a slot with an
// unknown type or no light is switched off.
TEST_F(Builtin_glsl_test, light_slots_switch_off_what_cannot_be_drawn_or_shadowed)
{
    Default_surface_features f;
    f.glsl_version = ext()->get_glsl_version();
    f.max_lights = 5;
    f.shadowed_cube = 1;
    f.shadowed_2d = 1;
    const Default_surface_header h = default_surface_header(f);
    const std::string fragment = surface_fragment(h, ENV_TEXTURE_NONE);
    const std::string vertex = surface_vertex(h);
    Hwshd_glsl_prog program(ext(), "slots");
    ASSERT_TRUE(program.create_program_from_string(vertex.c_str(), fragment.c_str(), nullptr, true));
    // Units: texture 0, depth 1, jitter 2, shadow map of slot i at 3 + i; the limit is 6.
    ASSERT_EQ(3, h.next_unit);
    // With the first shadow unit at 3 and a limit of 6, the maps of slots 0 to 2 fit on units 3 to
    // 5, and that of slot 3 would need unit 6. The two counts of 1 match the single cube and
    // single 2D technique in the header.
    Hwshd_glsl_default_surface_uniforms uniforms(h, 1, 1, false, 6);
    uniforms.locate(program);

    // The address of h serves as a non-null texture pointer. The callback below records it without
    // reading through it, and the checks look at the unit alone.
    const HWLIB::Hw_texture* texture = reinterpret_cast<const HWLIB::Hw_texture*>(&h);
    std::vector<Default_shadow_map_input> maps(1);
    maps[0].texture = texture;
    maps[0].resolution = 512;
    // Makes an active light that asks for a shadow and names map record 0, the only one in maps.
    // Each case below then differs in the type or in the one field it changes.
    auto lit = [&](int type) {
        Default_light_slot_input l;
        l.active = true;
        l.type = type;
        l.shadow = true;
        l.shadow_map = 0;
        return l;
    };
    // Two shadowed point lights for one cube slot, a type no light has, and a spot whose
    // slot's unit would be past the limit.
    std::vector<Default_light_slot_input> lights = {lit(0), lit(0), lit(9), lit(1)};
    lights[3].shadow_map = 5; // no such record either
    std::vector<Default_light_slot_input> far_spot = {lit(3), lit(3), lit(3), lit(1)};
    std::vector<std::pair<int, const HWLIB::Hw_texture*>> bound;
    // Records each binding in order instead of making it, so the test can tell how many maps were
    // bound and to which units.
    auto bind = [&](int unit, const HWLIB::Hw_texture* t) { bound.push_back({unit, t}); };

    LOG::TESTING::Log_capture log(0xFFF);
    program.activate();
    uniforms.upload_lights(program, lights, maps, true, qv::math::Matrix<double, 4, 4>::identity(), bind);
    auto get = [&](int slot, Hwshd_glsl_default_surface_uniforms::Light_member m) {
        // The initial -7 is none of the values expected below, so a query that writes nothing
        // fails the check instead of passing as 0 or -1.
        GLint v = -7;
        ext()->glGetUniformiv(program.get_program_handle(), uniforms.get_light_location(slot, m), &v);
        return v;
    };
    typedef Hwshd_glsl_default_surface_uniforms U;
    EXPECT_EQ(1, get(0, U::ENABLED));
    EXPECT_EQ(0, get(0, U::SHADOW_CUBE_TECHNIQUE));
    EXPECT_EQ(1, get(0, U::SHADOW));
    EXPECT_EQ(1, get(1, U::ENABLED));
    // Slot 0 has taken the only cube technique, number 0. The second point light gets -1 and loses
    // its shadow but stays enabled.
    EXPECT_EQ(-1, get(1, U::SHADOW_CUBE_TECHNIQUE));
    EXPECT_EQ(0, get(1, U::SHADOW));
    EXPECT_EQ(0, get(2, U::ENABLED));
    // The unknown type must be reported exactly once for the upload, which is why the log is
    // captured before it.
    EXPECT_EQ(1, log.count(LOG::SEV_WARNING, "unknown type 9"));
    EXPECT_EQ(1, get(3, U::ENABLED));
    EXPECT_EQ(-1, get(3, U::SHADOW_2D_TECHNIQUE));
    // Five slots were declared and four lights given, so the last slot has to read as off.
    EXPECT_EQ(0, get(4, U::ENABLED));
    // Of the four lights only the one in slot 0 got a shadow, so a single map is bound, on unit 3
    // + 0.
    ASSERT_EQ(1u, bound.size());
    EXPECT_EQ(3, bound[0].first);

    // Slot 3's map would go to unit 6, past the limit: drawn unshadowed, nothing bound.
    bound.clear();
    // With the first three shadows off, slot 3 alone asks for a map. Its record 0 exists and the
    // 2D technique is free, so the unit limit is the one thing that can refuse it.
    far_spot[0].shadow = false;
    far_spot[1].shadow = false;
    far_spot[2].shadow = false;
    uniforms.upload_lights(program, far_spot, maps, true, qv::math::Matrix<double, 4, 4>::identity(), bind);
    EXPECT_EQ(-1, get(3, U::SHADOW_2D_TECHNIQUE));
    EXPECT_TRUE(bound.empty());

    // No lights at all: slot 0 is switched off.
    uniforms.upload_lights(program, {}, maps, true, qv::math::Matrix<double, 4, 4>::identity(), bind);
    // Uniforms keep their values between uploads, and the first upload had switched this slot on.
    // An empty list must therefore write the slot off explicitly.
    EXPECT_EQ(0, get(0, U::ENABLED));
    program.deactivate();
    EXPECT_TRUE(gl.drain_errors().empty());
}

// The angle and axis go to glRotatef and turn the world, not the camera, so the viewed direction
// is the inverse rotation of -z. Turning by 90 degrees about y carries world +x to eye -z, so that
// case looks along +x.
struct Direction_case {
    const char* what;
    float angle; // rotation of the view, degrees
    float ax, ay, az;
    std::array<unsigned char, 3> expected;
};

// The eye-space quad at z = -5 in front of the camera, taken back to world space by the
// current model-view rotation, so the environment reads the world direction the view faces.
void draw_view_quad()
{
    // GL returns the matrix column by column, so m[i * 4 + j] is row j of column i. The sum below
    // multiplies by the transpose, which is the inverse only for a pure rotation; a translation in
    // the model-view matrix would be ignored, and the quad would miss its place.
    float m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    // The quad overfills the view: the frustum of look reaches 0.1 at distance 1, hence 0.5 at
    // distance 5, while the corners lie at 3. Every pixel is therefore drawn by the environment
    // program.
    const float corners[4][3] = {{-3, -3, -5}, {3, -3, -5}, {3, 3, -5}, {-3, 3, -5}};
    glBegin(GL_QUADS);
    for (const auto& e : corners) {
        float v[3];
        for (int i = 0; i < 3; ++i)
            v[i] = m[i * 4 + 0] * e[0] + m[i * 4 + 1] * e[1] + m[i * 4 + 2] * e[2];
        glVertex3fv(v);
    }
    glEnd();
}

void look(const Direction_case& c)
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The narrow opening, under 6 degrees to each side, keeps all viewed directions close to the
    // axis of the case and well inside one cube face.
    glFrustum(-0.1, 0.1, -0.1, 0.1, 1, 20);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // The rotation is the whole model-view matrix, as draw_view_quad and the transposed
    // camera_to_world upload need. Matrix mode stays at GL_MODELVIEW on return.
    if (c.angle != 0.0f)
        glRotatef(c.angle, c.ax, c.ay, c.az);
}

TEST_F(Builtin_glsl_test, a_six_colour_cube_map_shows_the_face_of_each_direction)
{
    const std::string fragment = environment_fragment(ext()->get_glsl_version(), ENV_TEXTURE_CUBE);
    Hwshd_glsl_prog program(ext(), "cube environment");
    ASSERT_TRUE(program.create_program_from_string(glsl_default_vertex_source, fragment.c_str(),
                                                   nullptr, true));
    // Called for its effect: the uniform table is read just below. Finding env_texture there with
    // a cube sampler type shows that the cube variant of the environment code was linked in.
    program.get_active_uniform_variables();
    ASSERT_EQ(1u, program.get_uniforms().count("env_texture"));
    EXPECT_EQ(unsigned(GL_SAMPLER_CUBE), program.get_uniforms().at("env_texture").type);

    // The order is that of GL's face constants: +x red, -x cyan, +y green, -y magenta, +z blue, -z
    // yellow. Opposite faces have complementary colours, so a flipped axis changes all three
    // channels.
    const unsigned char faces[6][4] = {{255, 0, 0, 255}, {0, 255, 255, 255}, {0, 255, 0, 255},
                                       {255, 0, 255, 255}, {0, 0, 255, 255}, {255, 255, 0, 255}};
    GLuint cube = 0;
    glGenTextures(1, &cube);
    glBindTexture(GL_TEXTURE_CUBE_MAP, cube);
    for (int f = 0; f < 6; ++f) {
        unsigned char texels[4 * 4 * 4];
        for (int t = 0; t < 16; ++t)
            for (int c = 0; c < 4; ++c)
                texels[t * 4 + c] = faces[f][c];
        glTexImage2D(GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f), 0, GL_RGBA, 4, 4, 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, texels);
    }
    // The default minifying filter expects mipmaps. Only level 0 is supplied, so without this line
    // the texture would be incomplete and would not be sampled as intended.
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

    // The lookup turns z around: looking along world +z reads the -z face.
    const Direction_case cases[] = {
        {"+x", 90, 0, 1, 0, {255, 0, 0}},    {"-x", -90, 0, 1, 0, {0, 255, 255}},
        {"+y", -90, 1, 0, 0, {0, 255, 0}},   {"-y", 90, 1, 0, 0, {255, 0, 255}},
        {"+z", 180, 0, 1, 0, {255, 255, 0}}, {"-z", 0, 0, 1, 0, {0, 0, 255}},
    };
    for (const Direction_case& c : cases) {
        glClear(GL_COLOR_BUFFER_BIT);
        look(c);
        // Read after look, so m holds the rotation of this case; draw_view_quad reads the same
        // matrix again for its corners.
        float m[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, m);
        program.activate();
        program.set_uniform(program.get_uniform_location("env_texture"), 0);
        // Camera to world is the inverse of the view rotation: its transpose.
        ext()->glUniformMatrix4fv(program.get_uniform_location("camera_to_world"), 1, GL_TRUE, m);
        draw_view_quad();
        program.deactivate();
        const auto p = gl.pixel(SIZE / 2, SIZE / 2);
        EXPECT_EQ(c.expected[0], p[0]) << c.what;
        EXPECT_EQ(c.expected[1], p[1]) << c.what;
        EXPECT_EQ(c.expected[2], p[2]) << c.what;
    }
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    glDeleteTextures(1, &cube);
    EXPECT_TRUE(gl.drain_errors().empty());
}

// A mirror square turned 30 degrees about y by its own transform, seen straight on: the eye
// ray leaves it along world (0.87, 0, 0.5), which reads the +x face. Turned back by the
// object's transform as well, the direction would read a z face.
TEST_F(Builtin_glsl_test, a_turned_mirror_reads_the_cube_face_of_the_world_direction_it_reflects)
{
    // The normal turned by 30 degrees is (0.5, 0, 0.866). Reflecting the ray (0, 0, -1) gives (0,
    // 0, -1) + 2 * 0.866 * (0.5, 0, 0.866) = (0.866, 0, 0.5), where x is largest: the red face.
    // Undoing the turn once more would give (0.5, 0, 0.866) and a z face.
    Default_surface_features f;
    f.glsl_version = ext()->get_glsl_version();
    f.max_lights = 1;
    f.uses_environment_texture = true;
    const Default_surface_header h = default_surface_header(f);
    const std::string fragment = surface_fragment(h, ENV_TEXTURE_CUBE);
    Hwshd_glsl_prog program(ext(), "turned mirror");
    ASSERT_TRUE(program.create_program_from_string(surface_vertex(h).c_str(), fragment.c_str(), nullptr, true));
    const unsigned char faces[6][4] = {{255, 0, 0, 255}, {0, 255, 255, 255}, {0, 255, 0, 255},
                                       {255, 0, 255, 255}, {0, 0, 255, 255}, {255, 255, 0, 255}};
    GLuint cube = 0;
    glGenTextures(1, &cube);
    // Binding affects the active unit only, so the environment's unit is selected for the set-up
    // and unit 0 restored afterwards.
    ext()->glActiveTexture(GLenum(GL_TEXTURE0 + h.environment_unit));
    glBindTexture(GL_TEXTURE_CUBE_MAP, cube);
    for (int face = 0; face < 6; ++face) {
        unsigned char texels[4 * 4 * 4];
        for (int t = 0; t < 16; ++t)
            for (int c = 0; c < 4; ++c)
                texels[t * 4 + c] = faces[face][c];
        glTexImage2D(GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     texels);
    }
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    ext()->glActiveTexture(GL_TEXTURE0);

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1, 1, -1, 1, 0, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(0, 0, -5);
    glRotatef(30, 0, 1, 0);
    program.activate();
    auto at = [&](const char* name) { return program.get_uniform_location(name); };
    // With the light off and the diffuse, ambient and specular colours black, the pixel shows the
    // reflection alone. The index of 1 keeps a Fresnel part out of it.
    program.set_uniform(at("kvd_Light_source[0].enabled"), false);
    program.set_uniform(at("diffuse"), qv::math::Color(0, 0, 0, 1));
    program.set_uniform(at("ambient"), qv::math::Color(0, 0, 0, 1));
    program.set_uniform(at("specular"), qv::math::Color(0, 0, 0, 1));
    program.set_uniform(at("transp"), 0.0f);
    program.set_uniform(at("reflectivity"), 1.0f);
    program.set_uniform(at("reflectivity_color"), qv::math::Color(1, 1, 1, 1));
    program.set_uniform(at("ior_ratio"), 1.0f);
    program.set_uniform(at("mat_fresnel"), 1.0f);
    program.set_uniform(at("use_tex"), false);
    program.set_uniform(at("repuv"), 1.0f, 1.0f);
    program.set_uniform(at("texture"), 0);
    program.set_uniform(at("env_texture"), h.environment_unit);
    program.set_uniform(at("_depth_texture"), h.depth_unit);
    program.set_uniform(at("_using_depth"), false);
    // The camera is the world's frame.
    program.set_uniform(at("camera_to_world"), qv::math::Matrix<double, 4, 4>::identity(), false);
    glBegin(GL_QUADS);
    // The normal is given in the object's own frame and turned by the model-view matrix in the
    // vertex stage, which is the step this test exercises.
    glNormal3f(0, 0, 1);
    glVertex3f(-0.5f, -0.5f, 0);
    glVertex3f(0.5f, -0.5f, 0);
    glVertex3f(0.5f, 0.5f, 0);
    glVertex3f(-0.5f, 0.5f, 0);
    glEnd();
    program.deactivate();
    const auto p = gl.pixel(SIZE / 2, SIZE / 2);
    EXPECT_EQ(255, p[0]);
    EXPECT_EQ(0, p[1]);
    EXPECT_EQ(0, p[2]);
    ext()->glActiveTexture(GLenum(GL_TEXTURE0 + h.environment_unit));
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    ext()->glActiveTexture(GL_TEXTURE0);
    glDeleteTextures(1, &cube);
    EXPECT_TRUE(gl.drain_errors().empty());
}

// Looks up, down and sideways through the same set-up as the cube test. The horizon falls at v =
// 0.5, in the middle row, which covers v from 1/3 to 2/3.
TEST_F(Builtin_glsl_test, a_lat_long_image_reads_v_one_straight_up)
{
    const std::string fragment = environment_fragment(ext()->get_glsl_version(), ENV_TEXTURE_2D);
    Hwshd_glsl_prog program(ext(), "lat-long environment");
    ASSERT_TRUE(program.create_program_from_string(glsl_default_vertex_source, fragment.c_str(),
                                                   nullptr, true));
    // Three rows: v = 0 blue, the horizon green, v = 1 red.
    const unsigned char texels[3][4] = {{0, 0, 255, 255}, {0, 255, 0, 255}, {255, 0, 0, 255}};
    GLuint image = 0;
    glGenTextures(1, &image);
    glBindTexture(GL_TEXTURE_2D, image);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 3, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // Under the default GL_REPEAT a v of exactly 1 would wrap to 0 and read the blue row straight
    // up. The s axis needs no such care, as the image is one texel wide.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

    const Direction_case cases[] = {
        {"straight up", -90, 1, 0, 0, {255, 0, 0}},
        {"straight down", 90, 1, 0, 0, {0, 0, 255}},
        {"the horizon", 90, 0, 1, 0, {0, 255, 0}},
    };
    for (const Direction_case& c : cases) {
        glClear(GL_COLOR_BUFFER_BIT);
        look(c);
        float m[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, m);
        program.activate();
        program.set_uniform(program.get_uniform_location("env_texture"), 0);
        // Camera to world is the inverse of the view rotation: its transpose.
        ext()->glUniformMatrix4fv(program.get_uniform_location("camera_to_world"), 1, GL_TRUE, m);
        draw_view_quad();
        program.deactivate();
        const auto p = gl.pixel(SIZE / 2, SIZE / 2);
        EXPECT_EQ(c.expected[0], p[0]) << c.what;
        EXPECT_EQ(c.expected[1], p[1]) << c.what;
        EXPECT_EQ(c.expected[2], p[2]) << c.what;
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &image);
    EXPECT_TRUE(gl.drain_errors().empty());
}

// The unpolarised reflectance of a dielectric of relative index eta at cosine c.
double dielectric_fresnel(double eta, double c)
{
    // k is the squared cosine of the refracted ray. Near or below zero there is no refracted ray,
    // so everything is reflected and the result is 1; this also keeps the square root below off
    // negative values.
    const double a = std::fabs(c), k = 1.0 - eta * eta * (1.0 - a * a);
    if (k < 1e-4)
        return 1.0;
    // r1 and r2 are the amplitudes of the two polarisations, and the result is the mean of their
    // squares. For eta = 1 / 1.5 and c = 1, t is 1 and both are -0.2, giving 0.04.
    const double t = std::sqrt(k), r1 = (eta * t - a) / (eta * t + a), r2 = (eta * a - t) / (eta * a + t);
    return 0.5 * (r1 * r1 + r2 * r2);
}

// A sphere five units before the eye, unlit and black, under a lat-long environment of one
// colour: every pixel reflects the environment by the reflectivity colour plus, for an index
// other than 1, the Fresnel reflectance at the pixel's angle times the Fresnel factor. A
// mirror of index 1 shows the environment at its middle, where it faces the eye.
TEST_F(Builtin_glsl_test, the_default_surface_reflects_its_environment_by_the_reflectivity_colour_and_fresnel)
{
    Default_surface_features f;
    f.glsl_version = ext()->get_glsl_version();
    f.max_lights = 1;
    f.uses_environment_texture = true;
    const Default_surface_header h = default_surface_header(f);
    // The unit is added to GL_TEXTURE0 below, so a negative one must stop the test here.
    ASSERT_GE(h.environment_unit, 0);
    const std::string fragment = surface_fragment(h, ENV_TEXTURE_2D);
    Hwshd_glsl_prog program(ext(), "reflecting");
    ASSERT_TRUE(program.create_program_from_string(surface_vertex(h).c_str(), fragment.c_str(), nullptr, true));
    // A single colour makes the direction of the reflected ray irrelevant, so each pixel measures
    // only how strongly the environment is reflected.
    const unsigned char sky[4] = {200, 100, 50, 255};
    std::vector<unsigned char> texels;
    for (int i = 0; i < 8 * 4; ++i)
        texels.insert(texels.end(), sky, sky + 4);
    GLuint image = 0;
    glGenTextures(1, &image);
    ext()->glActiveTexture(GLenum(GL_TEXTURE0 + h.environment_unit));
    glBindTexture(GL_TEXTURE_2D, image);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 8, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    ext()->glActiveTexture(GL_TEXTURE0);

    // At the sphere's middle the half mirror gives 0.5 * (200, 100, 50) = (100, 50, 25). The glass
    // with Fresnel gives 0.25 + 0.04 = 0.29, so about (58, 29, 14.5), and without it 0.25, so (50,
    // 25, 12.5).
    struct Case {
        const char* what;
        float reflectivity, colour, ior, fresnel;
    } cases[] = {
        {"a mirror of index 1", 1, 1, 1, 1},
        {"half a mirror of index 1", 1, 0.5f, 1, 1},
        {"glass of index 1.5 with Fresnel", 1, 0.25f, 1.5f, 1},
        {"glass of index 1.5 without Fresnel", 1, 0.25f, 1.5f, 0},
        {"no reflection", 0, 1, 1.5f, 1},
    };
    const float extent = 1.1f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-extent, extent, -extent, extent, 0, 10);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glTranslatef(0, 0, -5);
        program.activate();
        auto at = [&](const char* name) { return program.get_uniform_location(name); };
        program.set_uniform(at("kvd_Light_source[0].enabled"), false);
        program.set_uniform(at("diffuse"), qv::math::Color(0, 0, 0, 1));
        program.set_uniform(at("ambient"), qv::math::Color(0, 0, 0, 1));
        program.set_uniform(at("specular"), qv::math::Color(0, 0, 0, 1));
        program.set_uniform(at("shininess"), 10.0f);
        program.set_uniform(at("transp"), 0.0f);
        program.set_uniform(at("reflectivity"), c.reflectivity);
        program.set_uniform(at("reflectivity_color"), qv::math::Color(c.colour, c.colour, c.colour, 1));
        program.set_uniform(at("ior_ratio"), c.ior);
        program.set_uniform(at("mat_fresnel"), c.fresnel);
        program.set_uniform(at("use_tex"), false);
        program.set_uniform(at("repuv"), 1.0f, 1.0f);
        program.set_uniform(at("texture"), 0);
        program.set_uniform(at("env_texture"), h.environment_unit);
        program.set_uniform(at("_depth_texture"), h.depth_unit);
        program.set_uniform(at("_using_depth"), false);
        program.set_uniform(at("camera_to_world"), qv::math::Matrix<double, 4, 4>::identity(), false);
        draw_front_hemisphere(64, 32);
        program.deactivate();
        EXPECT_TRUE(gl.drain_errors().empty());
        const std::vector<unsigned char> pixels = gl.read_rgba(0, 0, SIZE, SIZE);
        const double pixel = 2.0 * extent / SIZE;
        int compared = 0;
        for (int py = 0; py < SIZE; ++py)
            for (int px = 0; px < SIZE; ++px) {
                const double x = -extent + (px + 0.5) * pixel, y = -extent + (py + 0.5) * pixel;
                const double r = std::sqrt(x * x + y * y);
                if (r > 1.0 - 2.5 * pixel)
                    continue;
                // The shader looks from the eye at the origin to the point (x, y, z - 5).
                const double z = std::sqrt(1.0 - r * r), to_eye[3] = {-x, -y, 5 - z};
                const double length = std::sqrt(x * x + y * y + (5 - z) * (5 - z));
                // The normal's dot product with the direction to the eye, which simplifies to (5z
                // - 1) / length: 4 / 4 = 1 at the middle. It stays positive over the compared
                // pixels, where z is above 0.4. The projection is orthographic, but the shader's
                // view ray still starts at the origin.
                const double cosine = (x * to_eye[0] + y * to_eye[1] + z * to_eye[2]) / length;
                // Reflectivity acts as a switch here: at 0 both the colour and the Fresnel part
                // vanish, which the last case checks with colour and Fresnel factor at 1.
                double weight = c.reflectivity > 0 ? c.colour : 0.0;
                if (c.reflectivity > 0 && c.ior != 1.0f)
                    weight += c.fresnel * dielectric_fresnel(1.0 / c.ior, cosine);
                weight = std::min(1.0, weight);
                const unsigned char* p = &pixels[std::size_t(py * SIZE + px) * 4];
                for (int k = 0; k < 3; ++k)
                    EXPECT_LE(std::fabs(weight * sky[k] - p[k]), 2.0) << "pixel " << px << "," << py << " channel " << k;
                ++compared;
            }
        EXPECT_GT(compared, SIZE * SIZE / 2);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &image);
    EXPECT_TRUE(gl.drain_errors().empty());
}

// Compiles the light source, generates GLSL from it and appends the shadow library under four
// pairs of technique counts. Each result must pass glslang and link in the driver together with
// the generated vertex stage.
TEST_F(Builtin_glsl_test, the_default_korvid_light_links_with_the_shadow_library)
{
    ASSERT_TRUE(GEN_GL::TESTING::have_glslang()) << "glslangValidator is not installed";
    GEN_GL::TESTING::Compiler_session session;
    ASSERT_TRUE(session.running());
    std::string messages;
    GEN_GL::TESTING::Unit unit = session.compile(korvid_default_light_source, false, &messages);
    ASSERT_TRUE(unit) << messages;
    EXPECT_EQ(std::string::npos, messages.find("error")) << messages;
    struct Shadows {
        int two_d, cube;
    };
    for (const Shadows& s : {Shadows{0, 0}, Shadows{2, 0}, Shadows{0, 1}, Shadows{1, 2}}) {
        GEN_GL::TESTING::Gl_code code = GEN_GL::TESTING::generate_gl(
            unit.get(), {{"shader_type", "light"}, {"use_shadow_mapping", "true"}});
        ASSERT_TRUE(code.made);
        // The settings stand between the generated code and the library, so the library's text
        // sees them. A technique kind with a count of 0 gets neither its define nor its constant,
        // and the jitter define comes only with the 2D techniques.
        std::string block = "\nconst int number_of_lights = 2;\n\n";
        if (s.two_d > 0)
            block += "#define _USE_2D_SHADOW_MAPPING_TECHNIQUES_ 1;\n\nconst int number_of_2D_techniques = " +
                     std::to_string(s.two_d) + ";\n\n#define _USE_3D_JITTER_TEXTURE_ 1;\n\n";
        if (s.cube > 0)
            block += "#define _USE_CUBE_SHADOW_MAPPING_TECHNIQUES_ 1;\n\nconst int number_of_cube_techniques = " +
                     std::to_string(s.cube) + ";\n\n";
        block += "#define _DATA_DEPENDENT_LOOPS_ENABLED_ 1;\n\n";
        const std::string fragment = code.fragment + block + glsl_shadowmap_source + "\n\n";
        std::string log;
        EXPECT_TRUE(GEN_GL::TESTING::glslang_accepts(fragment, "frag", &log))
            << s.two_d << "/" << s.cube << "\n" << log << "\n" << fragment;
        LOG::TESTING::Log_capture quiet(0xFFF);
        Hwshd_glsl_prog program(ext(), "default light");
        EXPECT_TRUE(program.create_program_from_string(code.vertex.c_str(), fragment.c_str(),
                                                       nullptr, true))
            << quiet.all_text();
        // The inputs are declared under the keys the material looks them up by.
        const auto& active = program.get_active_uniform_variables();
        // A linker drops uniforms that do not affect the output, so finding these also shows that
        // the generated light really uses its colour, switch and cone.
        for (const char* input : {"color", "enabled", "cone"})
            EXPECT_EQ(1u, active.count(shader_parameter_uniform_key("", input))) << input;
    }
}

} // namespace
} // namespace HWSHADER
} // namespace QV
