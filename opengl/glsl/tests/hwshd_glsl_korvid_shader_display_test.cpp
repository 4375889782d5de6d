// Korvid materials through the native GLSL path on the test display, with the shader database
// generating their programs: a Lambert material against the fixed-function path, every uniform
// of a two-light program fed by the path, one program shared by two materials that still
// receive their own values, a program made again for a scene with more lights, and the OpenGL
// state left as it was found after deactivation.
#include "opengl/glsl/hwshd_glsl_korvid_shader.h"
#include "opengl/glsl/hwshd_glsl_uniform_keys.h"
#include "opengl/glsl/hwshd_native_ogl.h"

#include "base/config/config.h"
#include "base/log/testing/log_capture.h"
#include "compiler/back_gl/testing/gl_program_check.h"
#include "hwrender/hwlib/hw_texture.h"
#include "hwrender/hwshader/hwshader_manager.h"
#include "hwrender/testing/hw_scene.h"
#include "opengl/ext/ogl_ext.h"
#include "opengl/ext/ogl_gl.h"
#include "opengl/ogl_framebuffer.h"
#include "opengl/ogl_vbo.h"
#include "opengl/testing/ogl_test_context.h"
#include "scene/element/function.h"
#include "scene/element/material.h"
#include "shaderdb/shaderdb.h"
#include "softshader/simplify/simplify_shader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace QV {
namespace HWSHADER {
namespace {

using TESTING::Hw_scene;
using TESTING::Matrix4d;
using TESTING::shining_along;
using OPENGL::TESTING::draw_front_hemisphere;
using TESTING::color;
using TRAVERSE::Leaf_id;

// The target is a square of this many pixels. The viewport in activate() and the pixel arithmetic
// of the tests use the same constant, so they change together.
const int SIZE = 64;

// Each light adds its contribution times the cosine, clamped so that a light behind the surface
// subtracts nothing. Reading both the light values and diffuse keeps their uniforms active in the
// linked program, which the tests depend on when they look them up by name. The output alpha is
// fixed at 1.
const char* const LAMBERT = R"(
shader Lambert_gl {
    input:
        Color diffuse = Color(1.0, 1.0, 1.0, 1.0);
    output:
        Color result;
    void main() {
        Color sum = Color(0.0, 0.0, 0.0, 1.0);
        Light_iterator li;
        foreach (li) {
            sum += li.contribution * max(li.dot_nl, 0.0);
        }
        result = Color(diffuse.r * sum.r, diffuse.g * sum.g, diffuse.b * sum.b, 1.0);
    }
};
)";

// The lookup position is a constant, so the mesh needs no texture coordinates. The image input has
// no default, which lets a material leave it unset.
const char* const LOOKUP = R"(
shader Lookup_gl {
    input:
        texture2D image;
        Color tint = Color(1.0, 1.0, 1.0, 1.0);
    output:
        Color result;
    void main() { result = tex2D(image, float2(0.5, 0.5)) * tint; }
};
)";

// The result is the input unchanged, so when this is used as a light shader the tint uniform alone
// tells whether the light's parameters arrived.
const char* const BULB = R"(
shader Bulb_gl {
    input:
        Color tint = Color(1.0, 1.0, 1.0, 1.0);
    output:
        Color result;
    void main() { result = tint; }
};
)";

// A GPU texture that is only a name, for shadow-map records.
class Named_texture : public HWLIB::Hw_texture {
public:
    // The GL name is borrowed: nothing here deletes it. Whoever generated it deletes it, and the
    // manager's records that point to this object must be cleared before it goes out of scope.
    explicit Named_texture(unsigned name) : m_name(name) {}
    bool create(const DDS::Image_dds&, HWLIB::Hw_texture_type) override { return true; }
    bool set_properties_from(const DB::Access<TEXTURE::Texture, true>&) override { return true; }
    unsigned get_api_texture() const override { return m_name; }
    void enable() override {}
    void disable() override {}
    std::string get_name() const override { return "named"; }
    unsigned get_width() const override { return 1; }
    unsigned get_height() const override { return 1; }
    unsigned get_depth() const override { return 1; }
    // Four bytes agree with the 1 x 1 x 1 size reported above for one RGBA texel.
    unsigned get_size() const override { return 4; }
    HWLIB::Hw_pixmap_format get_hw_format() const override { return HWLIB::Hw_pixmap_format(); }
    HWLIB::Hw_texture_type get_type() const override { return HWLIB::TEX_2D; }

private:
    unsigned m_name;
};

// Each test gets its own context, target and log. The helpers build on one another:
// korvid_declaration() makes the shader's declaration, activate() runs the frame set-up and
// returns the program's shader, and uniform_values() reads back what the program then holds.
class Korvid_shader_test : public ::testing::Test {
protected:
    // A failed ASSERT here skips the test body, but TearDown still runs, so the pointers filled in
    // below may still be null there.
    void SetUp() override
    {
        ASSERT_TRUE(gl.ready()) << gl.problem();
        ASSERT_TRUE(shaderdb.get());
        framebuffer = gl.bind_rgba_target(SIZE, SIZE, "Korvid GLSL material test");
        ASSERT_TRUE(framebuffer);
        // Just the colour buffer is cleared between draws. With the depth test on, a second draw
        // of the same shape could be rejected against depths left by the first.
        glDisable(GL_DEPTH_TEST);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        manager = gl.rc()->get_shd_manager();
        ASSERT_NE(manager, nullptr);
        // The tests need calls such as get_current_shader() and get_materials_made(), which they
        // reach through the native class, so the cast must succeed before anything else can be
        // checked.
        path = dynamic_cast<Hwshd_native_ogl*>(manager->get_shader_system(NATIVE));
        ASSERT_NE(path, nullptr);
        // The context's manager draws through CgFX unless the options ask for GLSL.
        TRAVERSE::Leaf_options glsl;
        glsl.korvid_target = NATIVE;
        // With Korvid lights disabled the default lights are used. The test for scene light
        // shaders sets this back to false through the scene's own options.
        glsl.korvid_disable_light = true;
        manager->set_shader_language(&glsl);
        // Confirms that the switch took effect. Otherwise activate_material() on the manager would
        // go to another shader system and the tests would inspect a path that drew nothing.
        ASSERT_EQ(manager->get_shader_system(manager->get_language()), path);
        // Starting from empty caches means that each program a test receives was generated for
        // that test's scene.
        path->flush_shader_caches();
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // The range of 1.1 leaves a margin around the unit sphere and makes one pixel 2.2 / 64,
        // about 0.034 units, wide. Together with the identity modelview matrix it places the
        // centre of the sphere in the centre of the image.
        glOrtho(-1.1, 1.1, -1.1, 1.1, -10, 10);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }
    void TearDown() override
    {
        // The material is deactivated before the caches are flushed, so that no shader is still in
        // use when the cache lets go of it. The path is null if SetUp stopped early.
        if (path) {
            path->deactivate_material();
            path->flush_shader_caches();
        }
        if (framebuffer)
            framebuffer->unbind();
        // The framebuffer is released while the context still exists, since its GL objects belong
        // to that context.
        framebuffer.reset();
    }
    // A declaration with Korvid source, as an imported shader file gives one.
    static DB::Tag korvid_declaration(Hw_scene& s, const char* name, const char* text,
                                      std::vector<ATTR::Attribute*> inputs)
    {
        // The source is stored first because the declaration refers to it by tag. Both objects are
        // made with new and handed over as raw pointers; nothing in this helper deletes them.
        auto* source = new FUNCSOURCE::Function_source_code;
        source->set_source_code(text);
        source->set_source_type(".kvd");
        const DB::Tag source_tag = s.transaction().store(source);
        auto* decl = new FUNCDECL::Function_decl;
        decl->set_name(name);
        decl->set_source_code(DB::Typed_tag<FUNCSOURCE::Function_source_code>(source_tag));
        for (ATTR::Attribute* input : inputs)
            decl->add_input(input);
        // The output must carry the name used in the shader text, and each shader in these tests
        // calls it "result". The inputs come from the caller and have to match the text in the
        // same way.
        decl->add_output(new ATTR::Attribute(ATTR::TYPE_COLOR, "result"));
        return s.transaction().store(decl, name);
    }
    // Just the first of the three shader keys is filled, with the surface leaf; the other two stay
    // empty. Tests that activate a shader system directly use the same key as activate(), so both
    // refer to the same material.
    static Material_key surface_key(const TRAVERSE::Access_scene& scene, std::uint32_t leaf)
    {
        return Material_key(SHADERDB::make_shader_key(Leaf_id(Leaf_id::TOP_LEVEL, leaf), scene),
                            SHADERDB::Shader_key(), SHADERDB::Shader_key(), 0);
    }
    // The frame's set-up and one object's activation, as the GPU renderer calls them.
    Hwshd_glsl_korvid_shader* activate(const HWLIB::Scene_context& context, std::uint32_t object,
                                       std::uint32_t leaf)
    {
        const TRAVERSE::Access_scene& scene = context.get_access_scene();
        // These calls set state that the activation at the end reads, going from the scene through
        // the lights to the object. activate_material() has to come last, because it chooses and
        // feeds the program from what is set by then.
        manager->update_object_light_list(context);
        HWLIB::View_state view;
        view.w = view.h = SIZE;
        manager->set_scene_states(context, view);
        manager->set_light_shaders(context);
        TRAVERSE::Access_leaf_object leaf_object(scene);
        leaf_object.set(Leaf_id(Leaf_id::TOP_LEVEL, object));
        manager->set_object_states(context, leaf_object);
        manager->activate_material(context, surface_key(scene, leaf), 0, HWLIB::Output_names());
        // The cast gives null when the current shader is of another kind, as when the default
        // surface takes over, so null here does not mean that nothing is active. The raw pointer
        // does not keep the shader alive; it must not be used after the caches are flushed.
        return dynamic_cast<Hwshd_glsl_korvid_shader*>(path->get_current_shader().get());
    }
    // The description is what the fixed-function path and the default surface draw from. Ambient
    // and specular are black and transparency and reflectivity are zero, which leaves the diffuse
    // term alone and makes the result comparable with the Lambert shader. The array must hold
    // three values.
    static std::shared_ptr<SSHAD::Simplify_shader> lambert_description(const float diffuse[3])
    {
        auto simplified = std::make_shared<SSHAD::Simplify_shader>();
        simplified->diffuse = qv::math::Color(diffuse[0], diffuse[1], diffuse[2], 1);
        simplified->diffuse_coeff = 1.0f;
        simplified->ambient = qv::math::Color(0, 0, 0, 1);
        simplified->specular = qv::math::Color(0, 0, 0, 1);
        simplified->transparency = 0.0f;
        simplified->reflectivity = 0.0f;
        return simplified;
    }
    static std::vector<float> uniform_values(const Hwshd_glsl_prog& program, const char* name)
    {
        // Sixteen floats are enough for a 4 x 4 matrix, the largest uniform read here. A smaller
        // uniform fills the front and leaves -1 behind it, so callers compare just the components
        // they know: three for a colour, not the whole vector.
        std::vector<float> values(16, -1.0f);
        const int location = program.get_uniform_location(name);
        // GL reports -1 for a name that is not an active uniform, including one the linker removed
        // as unused. The empty vector lets a test tell this from a uniform that holds zeros.
        if (location == -1)
            return {};
        program.get_ogl_ext()->glGetUniformfv(program.get_program(), location, values.data());
        return values;
    }

    // Members are built in this order and destroyed in reverse. The log therefore exists before
    // the modules and the context, and still takes their messages while they shut down; the
    // framebuffer goes before the context that it belongs to.
    LOG::TESTING::Log_capture log{0xFFF};
    SYSTEM::Access_module<SHADERDB::Shaderdb_module> shaderdb;
    OPENGL::TESTING::Ogl_test_context gl;
    std::unique_ptr<OPENGL::Ogl_framebuffer> framebuffer;
    // These two are borrowed from the context and are never deleted here. They are null until
    // SetUp reaches them.
    Hwshader_manager* manager = nullptr;
    Hwshd_native_ogl* path = nullptr;
};

// The same hemisphere is drawn twice into one target, first by the generated program and then by
// fixed-function lighting, and the two images are compared pixel by pixel. Light and colour differ
// per axis and per channel, so a swapped axis or channel would show.
TEST_F(Korvid_shader_test, a_lambert_material_draws_what_the_fixed_function_path_draws)
{
    // The vector has unit length: 0.2304 + 0.36 + 0.4096 = 1.
    const double dir[3] = {0.48, -0.6, -0.64};
    const float diffuse[3] = {0.8f, 0.5f, 0.25f};
    Hw_scene s;
    s.add_light(LIGHT::INFINITE, shining_along(dir), {color("color", 0.5f, 0.5f, 0.5f)});
    const DB::Tag decl = korvid_declaration(s, "Lambert_gl", LAMBERT, {color("diffuse", 1, 1, 1)});
    // The leaf carries the colour twice: as a parameter for the Korvid program and as a simplified
    // description for the fixed-function path. The two have to agree for the comparison to mean
    // anything.
    const std::uint32_t leaf = s.add_function(s.instance(decl, {color("diffuse", diffuse[0], diffuse[1], diffuse[2])}),
                                              lambert_description(diffuse));
    const std::uint32_t object = s.add_object(leaf, TESTING::box(-1, -1, -1, 1, 1, 1));
    const TRAVERSE::Access_scene scene = s.access();
    const HWLIB::Scene_context context(scene, &s.transaction());

    Hwshd_glsl_korvid_shader* shader = activate(context, object, leaf);
    ASSERT_NE(shader, nullptr) << log.all_text();
    draw_front_hemisphere(64, 32);
    manager->deactivate_material();
    // The pixels are copied out now because the second draw reuses the target.
    const std::vector<unsigned char> generated = gl.read_rgba(0, 0, SIZE, SIZE);

    glClear(GL_COLOR_BUFFER_BIT);
    Hwshd_base* ffp = manager->get_shader_system(FFP);
    ASSERT_NE(ffp, nullptr);
    const float no_ambient[4] = {0, 0, 0, 1};
    // GL starts with a global ambient of 0.2 per component. Left in place, it would brighten the
    // second image, while the Korvid shader adds no such term.
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, no_ambient);
    ffp->set_light_shaders(context);
    // This goes to the shader system itself, not through the manager, because the manager's
    // language is set to the native path.
    ASSERT_TRUE(ffp->activate_material(context, surface_key(scene, leaf), 0, HWLIB::Output_names(), nullptr));
    draw_front_hemisphere(64, 32);
    ffp->deactivate_material();
    glDisable(GL_LIGHTING);
    const std::vector<unsigned char> fixed = gl.read_rgba(0, 0, SIZE, SIZE);
    EXPECT_TRUE(gl.drain_errors().empty());

    // Per-vertex lighting interpolates over a cell of the sphere; per-pixel lighting does not.
    const double tolerance = 255.0 * (1.0 - std::cos(3.14159265358979 / 32)) + 2.5;
    // With the tolerance above at 255 * 0.0048 + 2.5, about 3.7 steps, the image is walked by
    // pixel centres: column 0 lies at -1.1 + 0.5 * 0.034, about -1.083.
    const double pixel = 2.2 / SIZE;
    int compared = 0;
    int lit = 0;
    for (int py = 0; py < SIZE; ++py)
        for (int px = 0; px < SIZE; ++px) {
            const double x = -1.1 + (px + 0.5) * pixel, y = -1.1 + (py + 0.5) * pixel;
            const double r = std::sqrt(x * x + y * y);
            const std::size_t at = std::size_t(py * SIZE + px) * 4;
            // A ring around the outline is left out, from about 0.914 to 1.052 in radius, since
            // the shading there changes fastest and the edge falls within pixels. Pixels further
            // out are still compared: both images must be black there.
            if (r > 1.0 - 2.5 * pixel && r < 1.0 + 1.5 * pixel)
                continue;
            for (int c = 0; c < 3; ++c)
                ASSERT_LE(std::abs(int(generated[at + c]) - int(fixed[at + c])), tolerance)
                    << "pixel " << px << "," << py << " channel " << c << "\n"
                    << shader->get_fragment_source();
            lit += generated[at] > 40;
            ++compared;
        }
    // Without these two counts, a pair of black images or a ring that swallowed everything would
    // pass. More than 2048 pixels must be compared and more than 512 must be clearly lit in red.
    EXPECT_GT(compared, SIZE * SIZE / 2);
    EXPECT_GT(lit, SIZE * SIZE / 8);
}

TEST_F(Korvid_shader_test, every_uniform_of_a_two_light_program_is_fed_by_the_path)
{
    Hw_scene s;
    const double dir[3] = {0.0, 0.0, -1.0};
    // Blue is three times red in this light, while the next one is grey. The ratios checked
    // further down tell the two apart.
    s.add_light(LIGHT::INFINITE, shining_along(dir), {color("color", 0.25f, 0.5f, 0.75f)});
    s.add_light(LIGHT::POINT, TESTING::translation(0, 0, 4), {color("color", 0.5f, 0.5f, 0.5f)});
    const DB::Tag decl = korvid_declaration(s, "Lambert_gl", LAMBERT, {color("diffuse", 1, 1, 1)});
    const std::uint32_t leaf = s.add_function(s.instance(decl, {color("diffuse", 0.5f, 0.5f, 0.5f)}));
    const std::uint32_t object = s.add_object(leaf, TESTING::box(-1, -1, -1, 1, 1, 1));
    const TRAVERSE::Access_scene scene = s.access();
    const HWLIB::Scene_context context(scene, &s.transaction());

    Hwshd_glsl_korvid_shader* shader = activate(context, object, leaf);
    ASSERT_NE(shader, nullptr) << log.all_text();
    EXPECT_EQ(shader->get_number_of_lights(), 2);
    const SHADERDB::Shaderdb_options::Tag_range lights = shader->get_request().get_opt_light_tags();
    // The range is a pair of iterators, so the difference is the number of lights the request was
    // made for.
    EXPECT_EQ(lights.second - lights.first, 2);
    EXPECT_FALSE(shader->uses_shadow_mapping());

    Hwshd_glsl_prog& program = *shader->get_program();
    const Hwshd_glsl_prog::Uniform_map active = program.get_active_uniform_variables();
    const std::set<int> fed = shader->get_connected_locations();
    for (const auto& entry : active) {
        // Names starting with gl_ are built-in state that GL supplies itself, so the path has
        // nothing to connect for them. Any other active uniform missing from the set would keep
        // whatever it held after linking, with no GL error to reveal it.
        if (entry.first.compare(0, 3, "gl_") == 0)
            continue;
        EXPECT_TRUE(fed.count(entry.second.location)) << entry.first << " is never set\n"
                                                      << shader->get_fragment_source();
    }
    // Both lights are looped over, each from its own uniforms.
    ASSERT_EQ(shader->get_light_tags().size(), 2u);
    // Two naming schemes meet here. Position, direction and type go by the slot number, as in
    // "kvd_light0_position", while the colour is named after the remapped name of the light shader
    // instance. The names are kept for the value checks below.
    std::string colour[2];
    for (int i = 0; i < 2; ++i) {
        colour[i] = "kvd_" + remap_shader_name(shader_instance_name(shader->get_light_tags()[i])) + "_color";
        const std::string light = "kvd_light" + std::to_string(i);
        for (const std::string& name : {light + "_position", light + "_direction", light + "_type", colour[i]})
            EXPECT_TRUE(active.count(name)) << name << "\n" << shader->get_fragment_source();
    }
    EXPECT_EQ(shader->get_light_uniform_map_count(), 2u);

    // The values reach the program: the material's colour and each light's own colour.
    const std::string diffuse = "kvd_" + remap_shader_name(shader->get_shader_name()) + "_diffuse";
    std::vector<float> v = uniform_values(program, diffuse.c_str());
    ASSERT_FALSE(v.empty()) << diffuse;
    // An exact comparison works because 0.5 has an exact float form. Only the first three entries
    // are compared, which leaves out alpha and the filler after it.
    EXPECT_EQ(std::vector<float>(v.begin(), v.begin() + 3), std::vector<float>({0.5f, 0.5f, 0.5f}));
    const std::vector<float> c0 = uniform_values(program, colour[0].c_str());
    const std::vector<float> c1 = uniform_values(program, colour[1].c_str());
    ASSERT_FALSE(c0.empty());
    ASSERT_FALSE(c1.empty());
    // The ratio of blue to red is compared because a light's colour may be scaled by one common
    // factor on its way: 0.75 / 0.25 stays 3 whatever the factor, and the grey light stays at 1.
    EXPECT_NEAR(c0[2] / c0[0], 3.0, 1e-4);
    EXPECT_NEAR(c1[2] / c1[0], 1.0, 1e-4);
    manager->deactivate_material();

    // This second opinion is taken just where glslang is installed; the driver's own compiler has
    // already accepted the sources by now.
    if (GEN_GL::TESTING::have_glslang()) {
        std::string problems;
        EXPECT_TRUE(GEN_GL::TESTING::glslang_accepts(shader->get_vertex_source(), "vert", &problems)) << problems;
        EXPECT_TRUE(GEN_GL::TESTING::glslang_accepts(shader->get_fragment_source(), "frag", &problems)) << problems;
    }
    EXPECT_TRUE(gl.drain_errors().empty());
}

// Lights with shadow maps compile the shadow-map library into the program; its uniforms are
// fed like every other.
TEST_F(Korvid_shader_test, a_program_with_shadow_maps_links_and_every_uniform_is_fed)
{
    Hw_scene s;
    const double dir[3] = {0.0, 0.0, -1.0};
    // This light gets no shadow map. It takes light index 0, so the mapped lights sit at 1 and 2
    // and a program that packed its slots to the front would be noticed.
    s.add_light(LIGHT::INFINITE, shining_along(dir), {color("color", 1, 1, 1)});
    const std::uint32_t sun = s.add_light(LIGHT::INFINITE, shining_along(dir), {color("color", 1, 1, 1)});
    const std::uint32_t bulb = s.add_light(LIGHT::POINT, TESTING::translation(0, 0, 4), {color("color", 1, 1, 1)});
    for (std::uint32_t light : {sun, bulb}) {
        s.light(light).m_flags |= 1u << 8;
        s.light(light).m_flags_present |= 1u << 8;
        s.light(light).m_shmap_mode = 1;
        s.light(light).m_shmap_resolution_x = s.light(light).m_shmap_resolution_y = 256;
    }
    const DB::Tag decl = korvid_declaration(s, "Lambert_gl", LAMBERT, {color("diffuse", 1, 1, 1)});
    const std::uint32_t leaf = s.add_function(s.instance(decl, {color("diffuse", 1, 1, 1)}));
    const std::uint32_t object = s.add_object(leaf, TESTING::box(-1, -1, -1, 1, 1, 1));
    const TRAVERSE::Access_scene scene = s.access();
    const HWLIB::Scene_context context(scene, &s.transaction());

    // The renderer's shadow-map pass leaves one record per light index.
    GLuint names[2] = {0, 0};
    glGenTextures(2, names);
    // The names have no image behind them. That is enough here, as the test links a program and
    // inspects its uniforms but draws nothing.
    Named_texture sun_map(names[0]), bulb_map(names[1]);
    // One record per light, three in all. Record 0 keeps its defaults, which leaves the first
    // light without a texture; the point light's record is marked as a cube.
    manager->access_shadowmaps().assign(3, Hwshader_manager::Shadowmap());
    manager->access_shadowmaps()[1].texture = &sun_map;
    manager->access_shadowmaps()[2].texture = &bulb_map;
    manager->access_shadowmaps()[2].cube = true;
    // The destructor also runs when an ASSERT leaves the test early. Being declared after the two
    // textures, this object is destroyed before them, so the manager's records are emptied while
    // the textures they point to still exist.
    struct Clear {
        Hwshader_manager* manager;
        GLuint* names;
        ~Clear()
        {
            manager->access_shadowmaps().clear();
            glDeleteTextures(2, names);
        }
    } clear{manager, names};

    Hwshd_glsl_korvid_shader* shader = activate(context, object, leaf);
    ASSERT_NE(shader, nullptr) << log.all_text();
    ASSERT_TRUE(shader->uses_shadow_mapping());
    // Each light's slots sit at its light index, not packed to the front: the first light has
    // none. (The generated code reads the first element only.)
    {
        Hwshd_glsl_prog& p = *shader->get_program();
        for (const char* name : {"link_light_to_shadow_map_2D[0]", "link_light_to_shadow_map_cube[0]"}) {
            // The start value of -7 shows whether the query wrote anything. If the name had no
            // location, the call would fail and leave -7, which must not pass for an uploaded -1.
            GLint v = -7;
            p.get_ogl_ext()->glGetUniformiv(p.get_program(), p.get_uniform_location(name), &v);
            EXPECT_EQ(v, -1) << name;
        }
    }
    // One light of each sort has a map, so each count is 1, and the generated constants below
    // repeat these counts next to the total of three lights.
    EXPECT_EQ(shader->get_baked_settings().shadowed_non_point_lights, 1);
    EXPECT_EQ(shader->get_baked_settings().shadowed_point_lights, 1);
    const std::string& fragment = shader->get_fragment_source();
    for (const char* text : {"#define _USE_2D_SHADOW_MAPPING_TECHNIQUES_ 1;", "const int number_of_2D_techniques = 1;",
                             "#define _USE_CUBE_SHADOW_MAPPING_TECHNIQUES_ 1;",
                             "const int number_of_cube_techniques = 1;", "const int number_of_lights = 3;"})
        EXPECT_NE(fragment.find(text), std::string::npos) << text;
    Hwshd_glsl_prog& program = *shader->get_program();
    const Hwshd_glsl_prog::Uniform_map active = program.get_active_uniform_variables();
    const std::set<int> fed = shader->get_connected_locations();
    for (const auto& entry : active) {
        if (entry.first.compare(0, 3, "gl_") != 0) {
            EXPECT_TRUE(fed.count(entry.second.location)) << entry.first << " is never set";
        }
    }
    manager->deactivate_material();
    if (GEN_GL::TESTING::have_glslang()) {
        std::string problems;
        EXPECT_TRUE(GEN_GL::TESTING::glslang_accepts(fragment, "frag", &problems)) << problems;
    }
}

// Light shaders share one body, so each light's shadowing() must read its own light's map:
// a red and a green light shine alike, one map leaves everything lit and the other shadows
// everything, and only the light with the clear map may show.
TEST_F(Korvid_shader_test, each_light_reads_its_shadow_from_its_own_map)
{
    Hw_scene s;
    const double dir[3] = {0.0, 0.0, -1.0};
    // Red and green lights shine from the same direction, so each colour channel of the image
    // belongs to one light and shows directly whether that light was shadowed.
    const std::uint32_t lights[2] = {s.add_light(LIGHT::INFINITE, shining_along(dir), {color("color", 1, 0, 0)}),
                                     s.add_light(LIGHT::INFINITE, shining_along(dir), {color("color", 0, 1, 0)})};
    for (std::uint32_t light : lights) {
        s.light(light).m_flags |= 1u << 8;
        s.light(light).m_flags_present |= 1u << 8;
        s.light(light).m_shmap_mode = 1;
        s.light(light).m_shmap_resolution_x = s.light(light).m_shmap_resolution_y = 1;
    }
    const DB::Tag decl = korvid_declaration(s, "Lambert_gl", LAMBERT, {color("diffuse", 1, 1, 1)});
    const std::uint32_t leaf = s.add_function(s.instance(decl, {color("diffuse", 1, 1, 1)}));
    const std::uint32_t object = s.add_object(leaf, TESTING::box(-1, -1, -1, 1, 1, 1));
    s.object(object).m_flags = 0x200u; // receives shadows
    s.object(object).m_flags_present = 0x200u;
    const TRAVERSE::Access_scene scene = s.access();
    const HWLIB::Scene_context context(scene, &s.transaction());

    GLuint names[2] = {0, 0};
    glGenTextures(2, names);
    Named_texture maps[2] = {Named_texture(names[0]), Named_texture(names[1])};
    manager->access_shadowmaps().assign(2, Hwshader_manager::Shadowmap());
    for (int i = 0; i < 2; ++i) {
        manager->access_shadowmaps()[i].texture = &maps[i];
        // The record repeats the resolution of 1 given to the light above, and the single texel
        // then answers for the whole surface.
        manager->access_shadowmaps()[i].resolution = 1;
        manager->access_shadowmaps()[i].near_far[0][0] = 0.0f;
        manager->access_shadowmaps()[i].near_far[0][1] = 10.0f;
    }
    // Declared after the maps so that it is destroyed first and the records never point to dead
    // objects, even when an ASSERT in the loop returns early.
    struct Clear {
        Hwshader_manager* manager;
        GLuint* names;
        ~Clear()
        {
            manager->access_shadowmaps().clear();
            glDeleteTextures(2, names);
        }
    } clear{manager, names};

    // One-texel depth maps: a depth of 1 is behind every surface, 0 in front of it.
    const struct {
        const char* name;
        // The bytes are the map depths of the two lights: 255 reads as 1.0 and 0 as 0.0. The
        // second case swaps them, so a program that read one map for both lights would fail at
        // least one case.
        unsigned char map_depth[2];
        int lit_channel;
    } cases[] = {{"the first light lit, the second shadowed", {255, 0}, 0},
                 {"the first light shadowed, the second lit", {0, 255}, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < 2; ++i) {
            // The depth is written to red, green and blue alike, so the result does not depend on
            // which of them the shader reads. Nearest filtering returns the stored value
            // unblended.
            const unsigned char texel[4] = {c.map_depth[i], c.map_depth[i], c.map_depth[i], 255};
            glBindTexture(GL_TEXTURE_2D, names[i]);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        Hwshd_glsl_korvid_shader* shader = activate(context, object, leaf);
        ASSERT_NE(shader, nullptr) << log.all_text();
        ASSERT_TRUE(shader->uses_shadow_mapping());
        ASSERT_EQ(shader->get_baked_settings().shadowed_non_point_lights, 2);
        draw_front_hemisphere(64, 32);
        manager->deactivate_material();
        const std::vector<unsigned char> image = gl.read_rgba(0, 0, SIZE, SIZE);

        // For the middle pixel this is (32 * 64 + 32) * 4 = 8320. The sphere faces the light
        // there, so the lit channel has to be near its maximum.
        const std::size_t centre = std::size_t((SIZE / 2) * SIZE + SIZE / 2) * 4;
        EXPECT_GT(int(image[centre + c.lit_channel]), 200) << shader->get_fragment_source();
        int stray = 0;
        // 1 - lit_channel picks the other light's channel, green for 0 and red for 1. The whole
        // image is searched, since one right pixel in the centre would not exclude leaks
        // elsewhere; values up to 2 count as dark.
        for (std::size_t at = 0; at < image.size(); at += 4)
            stray += image[at + (1 - c.lit_channel)] > 2;
        EXPECT_EQ(stray, 0) << "pixels lit by the shadowed light\n" << shader->get_fragment_source();
        if (GEN_GL::TESTING::have_glslang()) {
            std::string problems;
            EXPECT_TRUE(GEN_GL::TESTING::glslang_accepts(shader->get_vertex_source(), "vert", &problems)) << problems;
            EXPECT_TRUE(GEN_GL::TESTING::glslang_accepts(shader->get_fragment_source(), "frag", &problems))
                << problems;
        }
        EXPECT_TRUE(gl.drain_errors().empty());
    }
}

// With Korvid light shaders on, the scene's own light shaders are compiled in and their
// inputs reach the program under the names the generator gave them.
TEST_F(Korvid_shader_test, scene_light_shaders_are_compiled_in_and_fed)
{
    Hw_scene s;
    const double dir[3] = {0.0, 0.0, -1.0};
    const std::uint32_t sun = s.add_light(LIGHT::INFINITE, shining_along(dir), {color("color", 1, 1, 1)});
    const std::uint32_t bulb = s.add_light(LIGHT::POINT, TESTING::translation(0, 0, 4), {color("color", 1, 1, 1)});
    const DB::Tag bulb_decl = korvid_declaration(s, "Bulb_gl", BULB, {color("tint", 1, 1, 1)});
    const float tints[2][3] = {{0.25f, 0.5f, 0.75f}, {0.5f, 0.25f, 0.125f}};
    const std::uint32_t lights[2] = {sun, bulb};
    // Each light gets its own instance of the one bulb declaration, with its own tint. The tints
    // are sums of powers of two, so they can be compared exactly later.
    for (int i = 0; i < 2; ++i)
        s.light(lights[i]).m_materials.m_functions[MATERIAL::SHADER_LIGHT][0] =
            s.add_function(s.instance(bulb_decl, {color("tint", tints[i][0], tints[i][1], tints[i][2])}));
    const DB::Tag decl = korvid_declaration(s, "Lambert_gl", LAMBERT, {color("diffuse", 1, 1, 1)});
    const std::uint32_t leaf = s.add_function(s.instance(decl, {color("diffuse", 1, 1, 1)}));
    const std::uint32_t object = s.add_object(leaf, TESTING::box(-1, -1, -1, 1, 1, 1));
    // The options have to be in the header before s.access() is called, since the scene handed to
    // the manager below is made from it.
    s.header().m_options.korvid_disable_light = false;
    s.header().m_options.light_max_count = 0;
    s.header().m_options.korvid_target = NATIVE;
    const TRAVERSE::Access_scene scene = s.access();
    const HWLIB::Scene_context context(scene, &s.transaction());
    // SetUp gave the manager options with Korvid lights disabled, so the scene's options must
    // replace them here. The target is repeated in those options to keep the manager on the native
    // path.
    manager->set_shader_language(&scene.get_scene().m_options);
    ASSERT_TRUE(manager->get_use_light_korvid());

    Hwshd_glsl_korvid_shader* shader = activate(context, object, leaf);
    ASSERT_NE(shader, nullptr) << log.all_text();
    EXPECT_FALSE(shader->uses_default_lights());
    ASSERT_EQ(shader->get_light_tags().size(), 2u);
    Hwshd_glsl_prog& program = *shader->get_program();
    for (int i = 0; i < 2; ++i) {
        // The name contains the light shader instance, so the two tints are separate uniforms
        // though both come from one declaration. The test expects the tags in the order in which
        // the lights were added.
        const std::string tint = "kvd_" + remap_shader_name(shader_instance_name(shader->get_light_tags()[i])) + "_tint";
        const std::vector<float> v = uniform_values(program, tint.c_str());
        ASSERT_FALSE(v.empty()) << tint << "\n" << shader->get_fragment_source();
        EXPECT_EQ(std::vector<float>(v.begin(), v.begin() + 3),
                  std::vector<float>(tints[i], tints[i] + 3)) << tint;
    }
    const Hwshd_glsl_prog::Uniform_map active = program.get_active_uniform_variables();
    const std::set<int> fed = shader->get_connected_locations();
    for (const auto& entry : active) {
        if (entry.first.compare(0, 3, "gl_") != 0) {
            EXPECT_TRUE(fed.count(entry.second.location)) << entry.first << " is never set";
        }
    }
    manager->deactivate_material();
}

// Both materials use one declaration and differ in their parameter alone, so the parameter must
// not be part of what selects a program. The price is that the values have to be sent again at
// each change of material.
TEST_F(Korvid_shader_test, two_materials_of_one_declaration_share_a_program_and_keep_their_own_values)
{
    Hw_scene s;
    const double dir[3] = {0.0, 0.0, -1.0};
    s.add_light(LIGHT::INFINITE, shining_along(dir), {color("color", 1, 1, 1)});
    const DB::Tag decl = korvid_declaration(s, "Lambert_gl", LAMBERT, {color("diffuse", 1, 1, 1)});
    const std::uint32_t red = s.add_function(s.instance(decl, {color("diffuse", 1, 0, 0)}));
    const std::uint32_t blue = s.add_function(s.instance(decl, {color("diffuse", 0, 0, 1)}));
    const std::uint32_t a = s.add_object(red, TESTING::box(-1, -1, -1, 1, 1, 1));
    const std::uint32_t b = s.add_object(blue, TESTING::box(-1, -1, -1, 1, 1, 1));
    const TRAVERSE::Access_scene scene = s.access();
    const HWLIB::Scene_context context(scene, &s.transaction());

    Hwshd_glsl_korvid_shader* first = activate(context, a, red);
    ASSERT_NE(first, nullptr) << log.all_text();
    const std::string diffuse = "kvd_" + remap_shader_name(first->get_shader_name()) + "_diffuse";
    // Red and blue alternate, and each comes round twice. A path that sent the values just on a
    // material's first use would pass the first two rows and fail the third, where red must
    // replace blue again.
    const struct {
        std::uint32_t object, leaf;
        float r, b;
    } draws[] = {{a, red, 1, 0}, {b, blue, 0, 1}, {a, red, 1, 0}, {b, blue, 0, 1}};
    for (const auto& d : draws) {
        SCOPED_TRACE("leaf " + std::to_string(d.leaf));
        Hwshd_glsl_korvid_shader* shader = activate(context, d.object, d.leaf);
        ASSERT_EQ(shader, first);
        const std::vector<float> v = uniform_values(*shader->get_program(), diffuse.c_str());
        ASSERT_FALSE(v.empty());
        EXPECT_EQ(v[0], d.r);
        EXPECT_EQ(v[2], d.b);
    }
    // Five activations have taken place by now, one before the loop and four in it, and a single
    // program was made.
    EXPECT_EQ(path->get_materials_made(), 1u);

    // Drawing the same material again sends nothing that did not change.
    Hwshd_glsl_prog& program = *first->get_program();
    // Blue is made current first, as glUniform4f writes to the program in use. The 9 is then
    // written without the path knowing: it survives a second activation of blue, which shows that
    // nothing was sent, and gives way to 1 when red follows.
    activate(context, b, blue);
    program.get_ogl_ext()->glUniform4f(program.get_uniform_location(diffuse.c_str()), 9, 9, 9, 9);
    activate(context, b, blue);
    EXPECT_EQ(uniform_values(program, diffuse.c_str())[0], 9.0f);
    activate(context, a, red);
    EXPECT_EQ(uniform_values(program, diffuse.c_str())[0], 1.0f);
    manager->deactivate_material();
}

// The number of light slots is compiled into the program, so a second light cannot be served by
// uploading more values. The material is the same in both halves and must still receive another
// program.
TEST_F(Korvid_shader_test, a_scene_with_more_lights_gets_a_program_with_more_light_slots)
{
    Hw_scene s;
    const double dir[3] = {0.0, 0.0, -1.0};
    s.add_light(LIGHT::INFINITE, shining_along(dir), {color("color", 1, 1, 1)});
    const DB::Tag decl = korvid_declaration(s, "Lambert_gl", LAMBERT, {color("diffuse", 1, 1, 1)});
    const std::uint32_t leaf = s.add_function(s.instance(decl, {color("diffuse", 1, 1, 1)}));
    const std::uint32_t object = s.add_object(leaf, TESTING::box(-1, -1, -1, 1, 1, 1));
    const TRAVERSE::Access_scene one = s.access();
    const HWLIB::Scene_context one_context(one, &s.transaction());
    Hwshd_glsl_korvid_shader* shader = activate(one_context, object, leaf);
    ASSERT_NE(shader, nullptr) << log.all_text();
    EXPECT_EQ(shader->get_number_of_lights(), 1);
    manager->deactivate_material();

    s.add_light(LIGHT::POINT, TESTING::translation(0, 0, 4), {color("color", 1, 1, 1)});
    // The test edits the scene by hand, so it also raises the topology counter by hand to mark the
    // change. It comes before s.access(), so that the new scene carries it.
    ++s.header().m_topology.m_counter;
    const TRAVERSE::Access_scene two = s.access();
    const HWLIB::Scene_context two_context(two, &s.transaction());
    shader = activate(two_context, object, leaf);
    ASSERT_NE(shader, nullptr) << log.all_text();
    EXPECT_EQ(shader->get_number_of_lights(), 2);
    EXPECT_TRUE(shader->get_program()->get_active_uniform_variables().count("kvd_light1_position"));
    // The count rises from one to two: the program for one light was not taken from the cache for
    // the scene with two.
    EXPECT_EQ(path->get_materials_made(), 2u);
    manager->deactivate_material();
}

// A caller may have textures bound while a material is drawn. The test sets up four units of its
// own, lets a material use one of them, and then requires program, active unit, bindings and wrap
// modes to be as before.
TEST_F(Korvid_shader_test, deactivation_leaves_no_program_unit_zero_and_every_binding_and_wrap_mode)
{
    Hw_scene s;
    const DB::Tag decl =
        korvid_declaration(s, "Lookup_gl", LOOKUP, {new ATTR::Attribute(ATTR::TYPE_TEXTURE2D, "image")});
    const std::uint32_t leaf = s.add_function(s.instance(decl, {}));
    const std::uint32_t object = s.add_object(leaf, TESTING::box(-1, -1, -1, 1, 1, 1));
    const TRAVERSE::Access_scene scene = s.access();
    const HWLIB::Scene_context context(scene, &s.transaction());

    GLuint mine[4] = {0, 0, 0, 0};
    glGenTextures(4, mine);
    for (int unit = 0; unit < 4; ++unit) {
        gl.ext()->glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        glBindTexture(GL_TEXTURE_2D, mine[unit]);
        // GL's default here is GL_REPEAT, so a mode that was lost or reset to the default can be
        // told from one that was kept.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_MIRRORED_REPEAT);
    }
    gl.ext()->glActiveTexture(GL_TEXTURE0);

    Hwshd_glsl_korvid_shader* shader = activate(context, object, leaf);
    ASSERT_NE(shader, nullptr) << log.all_text();
    ASSERT_FALSE(shader->get_uniform_textures().empty()) << shader->get_fragment_source();
    // The unit indexes the array of four names below, so the test relies on the sampler getting
    // one of the units 0 to 3.
    const int unit = shader->get_uniform_textures().begin()->second->get_texture_unit();
    GLint bound = 0;
    // The binding query answers for the active unit, so the sampler's unit is selected first and
    // unit 0 put back afterwards, leaving the state as the path set it.
    gl.ext()->glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    gl.ext()->glActiveTexture(GL_TEXTURE0);
    EXPECT_NE(GLuint(bound), mine[unit]) << "the sampler's unit holds its own texture while drawing";

    manager->deactivate_material();
    // The start values differ from the expected ones, 0 for the program and GL_TEXTURE0 for the
    // unit, so a query that wrote nothing could not pass.
    GLint program = -1, active = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(program, 0);
    EXPECT_EQ(active, GL_TEXTURE0);
    for (int u = 0; u < 4; ++u) {
        gl.ext()->glActiveTexture(GLenum(GL_TEXTURE0 + u));
        GLint name = 0, wrap = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
        EXPECT_EQ(GLuint(name), mine[u]) << "unit " << u;
        EXPECT_EQ(wrap, GL_MIRRORED_REPEAT) << "unit " << u;
    }
    gl.ext()->glActiveTexture(GL_TEXTURE0);
    glDeleteTextures(4, mine);
    EXPECT_TRUE(gl.drain_errors().empty());
}

// A file that cannot be opened gives an empty string instead of an error; the comparison with the
// shader's source then fails. Binary mode keeps the bytes as they were written.
std::string read_text(const std::string& file)
{
    std::ifstream in(file.c_str(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// In trace mode both generated sources go to files named after the shader instance, and what
// is dumped is what the driver compiled.
TEST_F(Korvid_shader_test, trace_mode_dumps_the_sources_that_were_compiled)
{
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char directory[] = "/tmp/korvid_trace_XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    SYSTEM::Access_module<CONFIG::Config_module> config;
    ASSERT_TRUE(config.get());
    shaderdb->set_temp_directory(directory);
    config->set_korvid_trace_mode(true);
    // The setting lives in the configuration module, not in the fixture. The destructor turns it
    // off again even if an ASSERT ends the test early.
    struct Restore {
        SYSTEM::Access_module<CONFIG::Config_module>& config;
        ~Restore() { config->set_korvid_trace_mode(false); }
    } restore{config};

    Hw_scene s;
    const double dir[3] = {0.0, 0.0, -1.0};
    s.add_light(LIGHT::INFINITE, shining_along(dir), {color("color", 1, 1, 1)});
    const DB::Tag decl = korvid_declaration(s, "Lambert_gl", LAMBERT, {color("diffuse", 1, 1, 1)});
    const std::uint32_t leaf = s.add_function(s.instance(decl, {color("diffuse", 1, 1, 1)}));
    const std::uint32_t object = s.add_object(leaf, TESTING::box(-1, -1, -1, 1, 1, 1));
    const TRAVERSE::Access_scene scene = s.access();
    const HWLIB::Scene_context context(scene, &s.transaction());
    Hwshd_glsl_korvid_shader* shader = activate(context, object, leaf);
    ASSERT_NE(shader, nullptr) << log.all_text();
    manager->deactivate_material();

    const std::string prefix = shaderdb->get_temp_path_prefix();
    // This comes before the files are read: the prefix must lie in the test's own directory, or
    // the text compared below could come from somewhere else.
    EXPECT_EQ(prefix.compare(0, std::strlen(directory), directory), 0) << prefix;
    const std::string vertex = read_text(prefix + shader->get_shader_name() + "_vertex.glsl");
    const std::string fragment = read_text(prefix + shader->get_shader_name() + "_fragment.glsl");
    EXPECT_EQ(vertex, shader->get_vertex_source());
    EXPECT_EQ(fragment, shader->get_fragment_source());
    EXPECT_NE(log.all_text().find("Writing generated source code to file " + prefix + shader->get_shader_name() +
                                  "_fragment.glsl"),
              std::string::npos);
    if (GEN_GL::TESTING::have_glslang()) {
        std::string problems;
        EXPECT_TRUE(GEN_GL::TESTING::glslang_accepts(vertex, "vert", &problems)) << problems;
        EXPECT_TRUE(GEN_GL::TESTING::glslang_accepts(fragment, "frag", &problems)) << problems;
    }
    std::system((std::string("rm -rf '") + directory + "'").c_str());
}

// A declaration without Korvid code gives no program: error 30, and the default surface
// draws the material.
TEST_F(Korvid_shader_test, a_material_without_code_is_drawn_by_the_default_surface)
{
    Hw_scene s;
    const std::uint32_t leaf = s.add_function(s.instance(s.declare("no_code", {}), {}));
    const std::uint32_t object = s.add_object(leaf, TESTING::box(-1, -1, -1, 1, 1, 1));
    const TRAVERSE::Access_scene scene = s.access();
    const HWLIB::Scene_context context(scene, &s.transaction());
    // Null here means that the current shader is not a Korvid one. The next line shows that there
    // is a current shader all the same.
    EXPECT_EQ(activate(context, object, leaf), nullptr);
    ASSERT_NE(path->get_current_shader(), nullptr);
    EXPECT_NE(log.all_text().find("Cannot compile Korvid shader \"_SHDB_tag_"), std::string::npos) << log.all_text();
    EXPECT_NE(log.all_text().find("to GLSL source code."), std::string::npos);
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    EXPECT_NE(program, 0) << "the default surface is current";
    manager->deactivate_material();
}

// Each frame's scene states follow the camera: a light's camera-space position in a Korvid
// program and the default surface's camera transform are those of the camera drawn, whether
// the moved camera comes as a new scene or as the same scene stored again.
TEST_F(Korvid_shader_test, a_moved_camera_reaches_the_next_frames_light_and_camera_uniforms)
{
    Hw_scene s;
    s.add_light(LIGHT::POINT, TESTING::translation(0, 0, 4), {color("color", 0.5f, 0.5f, 0.5f)});
    const DB::Tag decl = korvid_declaration(s, "Lambert_gl", LAMBERT, {color("diffuse", 1, 1, 1)});
    const std::uint32_t leaf = s.add_function(s.instance(decl, {color("diffuse", 0.5f, 0.5f, 0.5f)}));
    const std::uint32_t object = s.add_object(leaf, TESTING::box(-1, -1, -1, 1, 1, 1));
    const float white[3] = {1, 1, 1};
    const std::uint32_t plain = s.add_function(s.instance(s.declare("plain", {}), {}), lambert_description(white));
    const std::uint32_t plain_object = s.add_object(plain, TESTING::box(-1, -1, -1, 1, 1, 1));
    // The tag of a first stored scene is kept so that the last two frames can store over it. A
    // cache that recognises a scene by its tag alone would then keep serving the old camera.
    const DB::Tag tag = s.access().get_scene_tag();

    const struct {
        const char* name;
        double camera[3];
        bool same_tag;
    } frames[] = {{"first frame", {0, 0, 0}, false},
                  {"camera moved, a new scene", {0, 0, 3}, false},
                  {"camera moved, the scene stored again", {1, -2, 0}, true},
                  {"camera back, the scene stored again", {0, 0, 0}, true}};
    for (const auto& f : frames) {
        SCOPED_TRACE(f.name);
        // The camera is only moved, not turned, so camera space is world space minus the camera
        // position. For the light at (0, 0, 4), the second frame expects (0, 0, 1) and the third
        // (-1, 2, 4).
        s.camera_to_world() = TESTING::translation(f.camera[0], f.camera[1], f.camera[2]);
        const TRAVERSE::Access_scene scene = f.same_tag ? s.access(tag) : s.access();
        const HWLIB::Scene_context context(scene, &s.transaction());

        Hwshd_glsl_korvid_shader* shader = activate(context, object, leaf);
        ASSERT_NE(shader, nullptr) << log.all_text();
        const std::vector<float> position = uniform_values(*shader->get_program(), "kvd_light0_position");
        ASSERT_FALSE(position.empty()) << shader->get_fragment_source();
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(position[std::size_t(k)], (k == 2 ? 4.0 : 0.0) - f.camera[k], 1e-5) << "axis " << k;
        manager->deactivate_material();

        // Only the object state and the material are set for the default surface. The scene and
        // light states are those that activate() set a few lines earlier for the same context, so
        // this part depends on that call.
        TRAVERSE::Access_leaf_object leaf_object(scene);
        leaf_object.set(Leaf_id(Leaf_id::TOP_LEVEL, plain_object));
        manager->set_object_states(context, leaf_object);
        manager->activate_material(context, surface_key(scene, plain), 0, HWLIB::Output_names());
        // The shared pointer keeps the surface alive while its uniforms are read.
        const std::shared_ptr<Hwshd_glsl_shader> surface = path->get_current_shader();
        ASSERT_TRUE(surface && surface->get_program());
        const std::vector<float> camera_to_world = uniform_values(*surface->get_program(), "camera_to_world");
        const std::vector<float> light = uniform_values(*surface->get_program(), "kvd_Light_source[0].position");
        manager->deactivate_material();
        // A uniform that was found gives sixteen values whatever its type, so this check, like the
        // one after it, means that the name is active.
        ASSERT_EQ(camera_to_world.size(), 16u);
        ASSERT_FALSE(light.empty());
        for (int k = 0; k < 3; ++k) {
            // GL hands a matrix back column by column: the translation is the last column.
            EXPECT_NEAR(camera_to_world[std::size_t(12 + k)], f.camera[k], 1e-5) << "axis " << k;
            EXPECT_NEAR(light[std::size_t(k)], (k == 2 ? 4.0 : 0.0) - f.camera[k], 1e-5) << "axis " << k;
        }
    }
    EXPECT_TRUE(gl.drain_errors().empty());
}

// No light loop is used, so the colour is purely diffuse times irradiance and any light in the
// image must come from the gathered values.
const char* const GATHERED = R"(
shader Gathered_gl {
    input:
        Color diffuse = Color(1.0, 1.0, 1.0, 1.0);
    output:
        Color result;
    void main() {
        Color e = irradiance();
        result = Color(diffuse.r * e.r, diffuse.g * e.g, diffuse.b * e.b, 1.0);
    }
};
)";

// With final gathering on, a Korvid material's irradiance is the value baked at its
// vertices, streamed by the vertex buffer where the program reads it; a mesh drawn without
// the baked values gathers nothing.
TEST_F(Korvid_shader_test, irradiance_reads_the_final_gather_baked_per_vertex)
{
    const float diffuse[3] = {0.5f, 1.0f, 0.75f};
    const float gathered[3] = {0.8f, 0.4f, 0.2f};
    Hw_scene s;
    // The mode is set in the header before s.access(), so that the program is generated for a
    // scene with final gathering on.
    s.header().m_options.fg.mode = 1;
    const DB::Tag decl = korvid_declaration(s, "Gathered_gl", GATHERED, {color("diffuse", 1, 1, 1)});
    const std::uint32_t leaf = s.add_function(s.instance(decl, {color("diffuse", diffuse[0], diffuse[1], diffuse[2])}));
    const std::uint32_t object = s.add_object(leaf, TESTING::box(-1, -1, -1, 1, 1, 1));
    const TRAVERSE::Access_scene scene = s.access();
    const HWLIB::Scene_context context(scene, &s.transaction());

    const std::vector<float> positions = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
    const std::vector<float> normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    // All four vertices carry the same value, so interpolation changes nothing and every pixel of
    // the square has one expected colour.
    std::vector<float> values;
    for (int v = 0; v < 4; ++v)
        values.insert(values.end(), gathered, gathered + 3);
    const std::vector<std::uint32_t> indices = {0, 1, 2, 0, 2, 3};
    // The structure holds plain pointers into the vectors above, which must stay alive and
    // unchanged in size while buffers are filled from it. Both gather streams point to the same
    // values.
    HWLIB::Prim_arrays arrays;
    arrays.index_count = 6;
    arrays.indices = indices.data();
    arrays.vertex_count = 4;
    arrays.positions = positions.data();
    arrays.normals = normals.data();
    arrays.final_gather_2 = values.data();
    arrays.final_gather_1 = values.data();

    for (bool streams : {true, false}) {
        SCOPED_TRACE(streams ? "baked values streamed" : "no baked values");
        Hwshd_glsl_korvid_shader* shader = activate(context, object, leaf);
        ASSERT_NE(shader, nullptr) << log.all_text();
        // The shader reports which vertex streams its program reads, and it does so in both
        // passes: the request depends on the program, not on what the mesh delivers.
        const HWLIB::Vertex_attribute_set wanted = shader->get_vertex_attribute_flags();
        EXPECT_TRUE(wanted.test(HWLIB::VERTEX_FINAL_GATHER_FRONT)) << shader->get_vertex_source();
        manager->deactivate_material();

        OPENGL::Vbo_builder builder(gl.rc());
        builder.configure_extensions();
        OPENGL::Vertex_buffer_object vbo(gl.rc());
        // In the second pass the arrays still hold the values, but the flags leave both gather
        // streams out of the buffer.
        builder.configure_streams(vbo, arrays,
                                  OPENGL::VBO_NORMALS | (streams ? OPENGL::VBO_FG2 | OPENGL::VBO_FG1 : 0u));
        // The order counts: the streams define the buffer's size, the buffer must be bound before
        // it is allocated, and it needs storage before it can be mapped and filled.
        ASSERT_TRUE(vbo.bind());
        ASSERT_TRUE(vbo.allocate(GL_STATIC_DRAW));
        ASSERT_TRUE(builder.map_and_fill_buffers(vbo, arrays));
        glClear(GL_COLOR_BUFFER_BIT);
        // The program is made current again before the pointers are set up and the mesh is drawn.
        // It was deactivated above, ahead of the buffer work.
        ASSERT_NE(activate(context, object, leaf), nullptr);
        vbo.setup_GL_pointers();
        // With an index buffer bound, the last argument is an offset into it, so a null pointer
        // means the first index.
        glDrawElements(GL_TRIANGLES, GLsizei(vbo.get_index_count()), vbo.index_type(), nullptr);
        vbo.disable_GL_client_states();
        manager->deactivate_material();
        vbo.unbind();
        vbo.deallocate();
        EXPECT_TRUE(gl.drain_errors().empty());

        // The pixel at (32, 21) lies well inside the square. With the streams the channels should
        // be 255 * 0.5 * 0.8 = 102, 255 * 1 * 0.4 = 102 and 255 * 0.75 * 0.2, about 38; without
        // them all three should be 0.
        const std::vector<unsigned char> pixel = gl.read_rgba(SIZE / 2, SIZE / 3, 1, 1);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(pixel[std::size_t(k)], streams ? 255.0 * diffuse[k] * gathered[k] : 0.0, 2.0)
                << "channel " << k << "\n" << shader->get_fragment_source();
    }
}

// From 1.40 upwards the choice stays at "140", and "1.30 Mesa" shows that trailing words do no
// harm. 1.20 and 1.10 are kept but each brings its own warning. An empty string, an unreadable one
// or "1.00" gives "130", with 39 for the empty string and 38 for the others; 0 stands for no
// warning.
TEST(Glsl_version_choice, follows_what_the_context_reports)
{
    const struct {
        const char* reported;
        const char* version;
        int warning;
    } cases[] = {{"", "130", 39},        {"1.50", "140", 0},  {"4.60", "140", 0}, {"1.40", "140", 0},
                 {"1.30 Mesa", "130", 0}, {"1.20", "120", 40}, {"1.10", "110", 41}, {"1.00", "130", 38},
                 {"unknown", "130", 38}};
    for (const auto& c : cases) {
        const Glsl_version_choice choice = choose_glsl_version(c.reported);
        EXPECT_STREQ(choice.version, c.version) << c.reported;
        EXPECT_EQ(choice.warning, c.warning) << c.reported;
    }
}

} // namespace
} // namespace HWSHADER
} // namespace QV
