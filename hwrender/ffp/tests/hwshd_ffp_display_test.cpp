// The fixed-function path on the test display: the manager the OpenGL context makes, the
// OpenGL material and lights it sets from a traversed scene, and the image of a lit sphere
// against the closed form of Lambert's law.
#include "hwrender/ffp/hwshd_ffp.h"

#include "base/log/testing/log_capture.h"
#include "hwrender/hwshader/hwshader_manager.h"
#include "hwrender/testing/fake_rc.h"
#include "hwrender/testing/hw_scene.h"
#include "opengl/ogl_framebuffer.h"
#include "opengl/ogl_pixmap_format.h"
#include "opengl/testing/ogl_test_context.h"
#include "scene/traverse/traverse_scene.h"
#include "softshader/simplify/simplify_shader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace HWSHADER {
namespace {

using TESTING::Hw_scene;
using TESTING::box;
using TESTING::color;
using TESTING::scalar;
using TESTING::translation;
using TRAVERSE::Leaf_id;

// Side of the square target in pixels. The projection spans -1 to 1, so a pixel is 2 / 64 =
// 0.03125 wide.
const int SIZE = 64;

// Each test gets a context of its own, an RGBA framebuffer to draw into and the fixed-function
// path that the context's manager holds. manager and ffp are borrowed and count on gl staying
// alive.
class Ffp_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gl.ready()) << gl.problem();
        framebuffer = gl.bind_rgba_target(SIZE, SIZE, "ffp test");
        ASSERT_TRUE(framebuffer);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // The viewer looks down the negative z axis, so the half of a sphere with positive z faces
        // the viewer.
        glOrtho(-1, 1, -1, 1, -10, 10);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_DEPTH_TEST);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        manager = gl.rc()->get_shd_manager();
        ASSERT_NE(manager, nullptr);
        ffp = dynamic_cast<Hwshd_ffp_ogl*>(manager->get_shader_system(FFP));
        ASSERT_NE(ffp, nullptr);
    }
    void TearDown() override
    {
        // TearDown runs even when an ASSERT in SetUp failed, so the target may still be null.
        if (framebuffer)
            framebuffer->unbind();
        framebuffer.reset();
        glDisable(GL_LIGHTING);
    }
    // Fills only the first shader key, from a top-level leaf of the scene; the other two stay
    // default.
    Material_key surface_key(const TRAVERSE::Access_scene& scene, std::uint32_t leaf)
    {
        return Material_key(SHADERDB::make_shader_key(Leaf_id(Leaf_id::TOP_LEVEL, leaf), scene), SHADERDB::Shader_key(),
                            SHADERDB::Shader_key(), 0);
    }
    // Asks OpenGL instead of the path's own count, so a light left on by an earlier set-up shows.
    // Entry i is GL_LIGHT0 + i, as OpenGL numbers its lights consecutively.
    std::vector<bool> enabled_lights()
    {
        std::vector<bool> on;
        for (int i = 0; i < ffp->get_max_lights(); ++i)
            on.push_back(glIsEnabled(GL_LIGHT0 + GLenum(i)) == GL_TRUE);
        return on;
    }

    // Declared first and so destroyed last: the framebuffer needs its context when it is deleted.
    OPENGL::TESTING::Ogl_test_context gl;
    std::unique_ptr<OPENGL::Ogl_framebuffer> framebuffer;
    Hwshader_manager* manager = nullptr;
    Hwshd_ffp_ogl* ffp = nullptr;
};

TEST_F(Ffp_test, the_context_holds_a_manager_that_draws_ffp_with_the_fixed_function_path)
{
    EXPECT_TRUE(ffp->is_supported());
    // Without a CgFX path the context's GLSL path serves CgFX and GLSL.
    for (int language : {0, 1, 2})
        EXPECT_EQ(manager->get_shader_system(Shader_language(language)) == ffp, language == FFP) << language;
    for (int feature : {0, 1})
        EXPECT_FALSE(manager->is_shading_feature_supported(FFP, HWLIB::Shading_feature(feature)));

    LOG::TESTING::Log_capture log(0xFFF);
    struct Case {
        float quality;
        const char* line;
    };
    // The quality picks the language: 0.9 and 1.0 give CgFX, 0.5 GLSL and 0.2 FFP. The line names
    // the language and not the path that serves it, so CgFX appears although the GLSL path stands
    // behind it.
    const Case cases[] = {{0.9f, "Rendering using : CgFX"},
                          {1.0f, "Rendering using : CgFX"},
                          {0.5f, "Rendering using : GLSL"},
                          {0.2f, "Rendering using : FFP"}};
    for (const Case& c : cases) {
        TRAVERSE::Leaf_options options;
        options.get_attributes().attach(ATTR::Attribute_ptr(scalar("ext_shader_quality", c.quality)));
        // 0.9 and 1.0 expect the same text, so without clearing, the second could pass on the
        // first one's line.
        log.lines.clear();
        manager->set_shader_language(&options);
        EXPECT_TRUE(log.contains(c.line)) << c.quality;
        EXPECT_EQ(manager->get_shader_system(manager->get_language()) == ffp, manager->get_language() == FFP);
    }
}

TEST_F(Ffp_test, materials_become_opengl_materials)
{
    struct Case {
        const char* what;
        float transparency, shininess;
        float diffuse[4];
        float gl_shininess;
    };
    // Transparency scales colour and alpha alike: red and alpha both become 1 * (1 - 0.25) = 0.75.
    // A shininess of 300 ends at 128, the largest OpenGL accepts; above that glMaterial raises an
    // error and keeps the old value.
    const Case cases[] = {
        {"transparency 0.25 of red", 0.25f, 20.0f, {0.75f, 0, 0, 0.75f}, 20.0f},
        {"shininess above the limit", 0.0f, 300.0f, {1, 0, 0, 1}, 128.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Hw_scene s;
        auto simplified = std::make_shared<SSHAD::Simplify_shader>();
        simplified->diffuse = qv::math::Color(1, 0, 0, 1);
        // The alpha of 0.5, here and in the specular colour, must not come through: the checks
        // below want 1 for both.
        simplified->ambient = qv::math::Color(0.1f, 0.2f, 0.3f, 0.5f);
        simplified->specular = qv::math::Color(0.4f, 0.4f, 0.4f, 0.5f);
        simplified->transparency = c.transparency;
        simplified->shininess = c.shininess;
        const std::uint32_t leaf = s.add_function(s.instance(s.declare("plastic", {}), {}), simplified);
        const TRAVERSE::Access_scene scene = s.access();
        const HWLIB::Scene_context context(scene, &s.transaction());
        EXPECT_TRUE(manager->get_shader_system(FFP)->activate_material(context, surface_key(scene, leaf), 0,
                                                                      HWLIB::Output_names(), nullptr));
        float diffuse[4], ambient[4], specular[4], shininess = 0;
        // Ambient is read from the back face and the rest from the front, so a material set on one
        // face only would be noticed.
        glGetMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
        glGetMaterialfv(GL_BACK, GL_AMBIENT, ambient);
        glGetMaterialfv(GL_FRONT, GL_SPECULAR, specular);
        glGetMaterialfv(GL_FRONT, GL_SHININESS, &shininess);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(diffuse[k], c.diffuse[k], 1e-6f) << k;
        EXPECT_NEAR(ambient[2], 0.3f, 1e-6f);
        EXPECT_NEAR(ambient[3], 1.0f, 1e-6f);
        EXPECT_NEAR(specular[3], 1.0f, 1e-6f);
        EXPECT_NEAR(shininess, c.gl_shininess, 1e-4f);
        EXPECT_TRUE(glIsEnabled(GL_LIGHTING));

        // A second pass is refused and sets nothing.
        glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 7.0f);
        // Starts as true so that the check below proves the refusal wrote false.
        bool more = true;
        EXPECT_FALSE(manager->get_shader_system(FFP)->activate_material(context, surface_key(scene, leaf), 1,
                                                                       HWLIB::Output_names(), &more));
        EXPECT_FALSE(more);
        glGetMaterialfv(GL_FRONT, GL_SHININESS, &shininess);
        // Still the 7 set by hand; an applied material would have put 20 or 128 here.
        EXPECT_FLOAT_EQ(shininess, 7.0f);
    }
    // OpenGL holds an error until it is asked for, so one check at the end covers the calls of
    // both cases.
    EXPECT_TRUE(gl.drain_errors().empty());
}

TEST_F(Ffp_test, scene_lights_and_object_lists_become_opengl_lights)
{
    ASSERT_GE(ffp->get_max_lights(), 8);
    const int max = ffp->get_max_lights();
    Hw_scene s;
    // The lights stand at x = 5 to 14, so their distance from the box at the origin grows with
    // their index, and a position read back tells which light it is.
    for (int i = 0; i < 10; ++i)
        s.add_light(LIGHT::POINT, translation(5 + i, 0, 0), {color("color", 1, 1, 1)});
    s.add_object(0, box(-1, -1, -1, 1, 1, 1));
    {
        // No per-object lists: the first max - 1 lights.
        const TRAVERSE::Access_scene scene = s.access();
        const HWLIB::Scene_context context(scene, &s.transaction());
        ffp->set_light_shaders(context);
        // With eight OpenGL lights, entries 0 to 6 are on and 7 is off, although the scene has ten
        // lights.
        std::vector<bool> expected(max, false);
        for (int i = 0; i < max - 1; ++i)
            expected[i] = true;
        EXPECT_EQ(enabled_lights(), expected);
        // OpenGL returns the position in eye coordinates, transformed by the model-view matrix
        // that was current when the light was set.
        float position[4];
        glGetLightfv(GL_LIGHT3, GL_POSITION, position);
        EXPECT_FLOAT_EQ(position[0], 8.0f); // light 3 sits at x = 8 and the model-view is the identity
    }
    {
        // Per-object lists of two lights: the rest are switched off.
        s.header().m_options.light_max_count = 2;
        s.header().m_topology.m_counter += 1;
        const TRAVERSE::Access_scene scene = s.access();
        const HWLIB::Scene_context context(scene, &s.transaction());
        // The object's list must exist before set_object_states can choose lights from it.
        ASSERT_TRUE(manager->update_object_light_list(context));
        ffp->set_light_shaders(context);
        TRAVERSE::Access_leaf_object object(scene);
        object.set(Leaf_id(Leaf_id::TOP_LEVEL, 0));
        ffp->set_object_states(context, object);
        std::vector<bool> expected(max, false);
        // The block above left more lights on than these two, so the comparison also shows that
        // the surplus was switched off.
        expected[0] = expected[1] = true;
        EXPECT_EQ(enabled_lights(), expected);
        float position[4];
        glGetLightfv(GL_LIGHT1, GL_POSITION, position);
        EXPECT_FLOAT_EQ(position[0], 6.0f); // the two nearest lights, nearest first
    }
    EXPECT_TRUE(gl.drain_errors().empty());
}

TEST_F(Ffp_test, light_values_reach_opengl)
{
    Hw_scene s;
    s.add_light(LIGHT::POINT, translation(0, 0, 5), {color("color", 1, 0.5f, 0.25f), scalar("decayRate", 2.0f)});
    // The last argument is the spread, the cosine of the half angle: 0.5 gives the 60 degrees
    // checked below.
    s.add_light(LIGHT::SPOT, translation(0, 0, 5), {color("color", 1, 1, 1)}, 0.5f);
    s.add_light(LIGHT::INFINITE, translation(0, 0, 5), {color("color", 1, 1, 1)});
    const TRAVERSE::Access_scene scene = s.access();
    ffp->set_light_shaders(HWLIB::Scene_context(scene, &s.transaction()));
    // Position and diffuse fill all four floats; the attenuation and cutoff queries write v[0]
    // alone and leave the rest as it was.
    float v[4];
    glGetLightfv(GL_LIGHT0, GL_CONSTANT_ATTENUATION, v);
    // A decay rate of 2 replaces the constant factor by a linear one: at distance 5 the light is
    // divided by 0 + 2 * 5 = 10.
    EXPECT_FLOAT_EQ(v[0], 0.0f);
    glGetLightfv(GL_LIGHT0, GL_LINEAR_ATTENUATION, v);
    EXPECT_FLOAT_EQ(v[0], 2.0f);
    glGetLightfv(GL_LIGHT0, GL_DIFFUSE, v);
    EXPECT_FLOAT_EQ(v[1], 0.5f);
    glGetLightfv(GL_LIGHT1, GL_SPOT_CUTOFF, v);
    EXPECT_NEAR(v[0], 60.0f, 1e-3f);
    glGetLightfv(GL_LIGHT1, GL_CONSTANT_ATTENUATION, v);
    EXPECT_FLOAT_EQ(v[0], 1.0f);
    // An infinite light is a direction: with w = 0 the translation by 5 has no effect, and z is 1
    // instead of a position along the axis.
    glGetLightfv(GL_LIGHT2, GL_POSITION, v);
    EXPECT_FLOAT_EQ(v[2], 1.0f);
    EXPECT_FLOAT_EQ(v[3], 0.0f);
    EXPECT_TRUE(gl.drain_errors().empty());
}

TEST_F(Ffp_test, a_lambert_sphere_matches_the_closed_form_within_the_per_vertex_error)
{
    // An infinite light shining along the view axis onto a sphere of radius 0.8 drawn with
    // unit normals: Lambert gives 0.8 * n.z per pixel, which Gouraud shading interpolates
    // between the vertices of a 64 x 32 sphere.
    Hw_scene s;
    s.add_light(LIGHT::INFINITE, TESTING::Matrix4d::identity(), {color("color", 1, 1, 1)});
    auto simplified = std::make_shared<SSHAD::Simplify_shader>();
    simplified->diffuse = qv::math::Color(0.8f, 0.8f, 0.8f, 1);
    simplified->ambient = qv::math::Color(0, 0, 0, 1);
    simplified->specular = qv::math::Color(0, 0, 0, 1);
    simplified->transparency = 0.0f;
    const std::uint32_t leaf = s.add_function(s.instance(s.declare("lambert", {}), {}), simplified);
    const TRAVERSE::Access_scene scene = s.access();
    const HWLIB::Scene_context context(scene, &s.transaction());
    // OpenGL's global ambient light is 0.2 grey by default. With it at zero, and black ambient and
    // specular colours, the diffuse term alone makes the image.
    const float no_ambient[4] = {0, 0, 0, 1};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, no_ambient);
    ffp->set_light_shaders(context);
    ASSERT_TRUE(ffp->activate_material(context, surface_key(scene, leaf), 0, HWLIB::Output_names(), nullptr));

    const double r = 0.8;
    const int slices = 64, stacks = 32;
    // Theta runs from the pole at +z, phi around the axis. The normal is the unit-sphere point
    // itself, and it is set first because glVertex takes the normal current at that moment.
    auto vertex = [&](int i, int j) {
        const double theta = M_PI * j / stacks, phi = 2 * M_PI * i / slices;
        const double n[3] = {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
        glNormal3d(n[0], n[1], n[2]);
        glVertex3d(r * n[0], r * n[1], r * n[2]);
    };
    // The half facing the viewer covers the disc; without a depth buffer the far half would
    // draw over it.
    for (int j = 0; j < stacks / 2; ++j) {
        // Rows 0 to 15 of 32 run from the pole at theta 0 to the equator at pi / 2, the half where
        // z is not negative.
        glBegin(GL_QUAD_STRIP);
        // Runs to i = 64 inclusive: phi = 2 * pi repeats the first column and closes the strip.
        for (int i = 0; i <= slices; ++i) {
            vertex(i, j);
            vertex(i, j + 1);
        }
        glEnd();
    }
    ffp->deactivate_material();
    glDisable(GL_LIGHTING);
    const std::vector<unsigned char> pixels = gl.read_rgba(0, 0, SIZE, SIZE);
    // The largest error of interpolating n.z linearly over a cell of the sphere, with a
    // margin of one step of the 8-bit channels.
    const double step = M_PI / stacks;
    // With a step of pi / 32 the first term is 0.8 * 0.0048 = 0.0039 and the second 0.0059, so
    // about 0.0097 is allowed, or two and a half steps of 1 / 255.
    const double tolerance = 0.8 * (1.0 - std::cos(step)) + 1.5 / 255.0;
    int compared = 0;
    double worst = 0.0;
    for (int y = 0; y < SIZE; ++y)
        for (int x = 0; x < SIZE; ++x) {
            // The centre of the pixel in projection units: column 0 lies at 0.5 / 64 * 2 - 1 =
            // -0.984.
            const double px = (x + 0.5) / SIZE * 2 - 1, py = (y + 0.5) / SIZE * 2 - 1;
            const double d2 = (px * px + py * py) / (r * r);
            const double value = pixels[(size_t(y) * SIZE + x) * 4] / 255.0;
            // Between d2 = 0.9 and 1.1, radius 0.759 to 0.839, a pixel may be partly covered and
            // n.z falls steeply, so nothing is compared there.
            if (d2 > 0.9) { // the silhouette: only outside must stay black
                if (d2 > 1.1) {
                    EXPECT_EQ(value, 0.0) << x << "," << y;
                }
                continue;
            }
            // On the unit sphere n.z is sqrt(1 - d2), which gives 0.8 at the centre and 0.4 at d2
            // = 0.75.
            const double expected = 0.8 * std::sqrt(1.0 - d2);
            worst = std::max(worst, std::fabs(value - expected));
            ++compared;
        }
    // The disc up to d2 = 0.9 covers about pi * 0.64 * 0.9 / 4 = 45% of the 4096 pixels, roughly
    // 1850. The bound catches a loop that compared too few for the worst error to mean anything.
    EXPECT_GT(compared, 1500);
    EXPECT_LE(worst, tolerance);
    EXPECT_TRUE(gl.drain_errors().empty());
}

// A texture that counts how it is switched.
class Counting_texture : public HWLIB::Hw_texture {
public:
    // The fixed answers describe one 2D texel of four bytes. No method calls OpenGL, so the counts
    // are the only trace of a switch.
    bool create(const DDS::Image_dds&, HWLIB::Hw_texture_type) override { return true; }
    bool set_properties_from(const DB::Access<TEXTURE::Texture, true>&) override { return true; }
    unsigned get_api_texture() const override { return 0; }
    void enable() override { ++enables; }
    void disable() override { ++disables; }
    std::string get_name() const override { return "counting"; }
    unsigned get_width() const override { return 1; }
    unsigned get_height() const override { return 1; }
    unsigned get_depth() const override { return 1; }
    unsigned get_size() const override { return 4; }
    HWLIB::Hw_pixmap_format get_hw_format() const override { return HWLIB::Hw_pixmap_format(); }
    HWLIB::Hw_texture_type get_type() const override { return HWLIB::TEX_2D; }
    int enables = 0, disables = 0;
};

// Provides the texture for tag 1 only.
class One_texture_manager : public TESTING::Counting_texture_manager {
public:
    HWLIB::Hw_texture* get_hwtexture_from_texture(DB::Tag tag, DB::Transaction*, int) override
    {
        return tag == DB::Tag(1) ? &texture : nullptr;
    }
    Counting_texture texture;
};

class Textured_rc : public TESTING::Fake_rc {
public:
    HWLIB::Hw_texture_manager* get_texture_manager() const override { return &one; }
    // Mutable because the getter is const yet returns a pointer to non-const.
    mutable One_texture_manager one;
};

TEST_F(Ffp_test, a_material_texture_is_switched_with_its_material)
{
    // Declared before the manager that is given its address, so it outlives the manager.
    Textured_rc rc;
    Hwshader_manager textured_manager(&rc); // its paths come from the makers the context installed
    Hwshd_ffp* path = dynamic_cast<Hwshd_ffp*>(textured_manager.get_shader_system(FFP));
    ASSERT_NE(path, nullptr);
    Hwshd_ffp::Material_ffp with_texture;
    with_texture.texture = DB::Tag(1);
    with_texture.texture_scale_u = 2.0f;
    with_texture.texture_scale_v = 3.0f;
    Hwshd_ffp::Material_ffp unavailable;
    unavailable.texture = DB::Tag(2);
    Counting_texture& texture = rc.one.texture;

    EXPECT_TRUE(path->set_material(with_texture, nullptr));
    EXPECT_EQ(texture.enables, 1);
    float matrix[16];
    glGetFloatv(GL_TEXTURE_MATRIX, matrix);
    // OpenGL stores matrices by column, so elements 0 and 5 are the x and y scales.
    EXPECT_FLOAT_EQ(matrix[0], 2.0f);
    EXPECT_FLOAT_EQ(matrix[5], 3.0f);
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    // The scales go into the texture matrix; if that mode stayed on, later model-view calls would
    // change the wrong matrix.
    EXPECT_EQ(mode, GL_MODELVIEW);
    path->deactivate_material();
    EXPECT_EQ(texture.disables, 1);
    // Each material switches the previous one's texture off before its own.
    EXPECT_TRUE(path->set_material(with_texture, nullptr));
    // deactivate_material switched the texture off but the path still remembers it, so the next
    // material switches it off once more: 1 + 1 = 2.
    EXPECT_EQ(texture.disables, 2);
    EXPECT_EQ(texture.enables, 2);
    // A texture the manager cannot give: the earlier one does not stay on.
    EXPECT_TRUE(path->set_material(unavailable, nullptr));
    EXPECT_EQ(texture.disables, 3);
    path->deactivate_material();
    // The unavailable texture left nothing remembered, so there is nothing to switch off.
    EXPECT_EQ(texture.disables, 3);
    // A flush forgets the texture without switching it.
    EXPECT_TRUE(path->set_material(with_texture, nullptr));
    EXPECT_EQ(texture.disables, 3);
    path->flush_shader_caches();
    path->deactivate_material();
    // Without the flush, deactivate_material would have made this 4.
    EXPECT_EQ(texture.disables, 3);
    // The last material left its scales of 2 and 3 in the texture matrix, so the identity is put
    // back.
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    EXPECT_TRUE(gl.drain_errors().empty());
}

} // namespace
} // namespace HWSHADER
} // namespace QV
