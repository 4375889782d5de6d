// The material shader base on the test display's driver: what a deactivation leaves behind
// after textures were bound (with changed wrap modes) for several objects in a row.
#include "opengl/glsl/hwshd_glsl_shader.h"

#include "base/log/testing/log_capture.h"
#include "hwrender/hwlib/hw_texture.h"
#include "opengl/testing/ogl_test_context.h"

#include <gtest/gtest.h>

#include <vector>

namespace QV {
namespace HWSHADER {
namespace {

// A texture the test made itself, seen through the renderer's texture interface.
class Named_texture : public HWLIB::Hw_texture {
public:
    // Keeps only the OpenGL name and never deletes it: the fixture generates the textures and
    // frees them in TearDown(), so a Named_texture may end before the texture it stands for.
    Named_texture(unsigned name, HWLIB::Hw_texture_type type) : m_name(name), m_type(type) {}
    bool create(const DDS::Image_dds&, HWLIB::Hw_texture_type) override { return false; }
    bool set_properties_from(const DB::Access<TEXTURE::Texture, true>&) override { return false; }
    unsigned get_api_texture() const override { return m_name; }
    void enable() override {}
    void disable() override {}
    std::string get_name() const override { return "named"; }
    unsigned get_width() const override { return 1; }
    unsigned get_height() const override { return 1; }
    unsigned get_depth() const override { return 1; }
    unsigned get_size() const override { return 4; }
    HWLIB::Hw_pixmap_format get_hw_format() const override { return HWLIB::Hw_pixmap_format(); }
    HWLIB::Hw_texture_type get_type() const override { return m_type; }

private:
    unsigned m_name;
    HWLIB::Hw_texture_type m_type;
};

// Builds its program in the constructor from a fragment stage alone. A failed build does not stop
// the construction, so the failure test can hold a broken shader and see the problem through
// activate() returning false.
class Test_shader : public Hwshd_glsl_shader {
public:
    explicit Test_shader(const OPENGL::Ogl_extensions* ext,
                         const char* fragment = "void main() { gl_FragColor = vec4(1.0); }")
        : Hwshd_glsl_shader(ext)
    {
        // The program has to be installed first, because the next line fetches it back through
        // get_program().
        set_program(new Hwshd_glsl_prog(ext, "base test"));
        get_program()->create_program_from_string(nullptr, fragment, nullptr, true);
    }
    using Hwshd_glsl_shader::activate;
    // Sits beside the inherited overloads that the using declaration keeps visible. The result is
    // that of make_program_current(), so false means the program did not become current.
    bool activate()
    {
        // Set before the outcome is known, so it is also true after a failed activation, which is
        // the state in which the failure test calls deactivate().
        m_activated = true;
        return make_program_current();
    }
};

// Program, active unit, the 2-D and cube bindings of the first units, and the wrap modes of
// the given textures.
struct Gl_state {
    GLint program = 0;
    GLint active = 0;
    // Two entries for each unit, 2-D before cube map, so the 2-D binding of unit 3 is at index 6.
    // The wraps below hold three entries for each texture, in S, T, R order.
    std::vector<GLint> bindings;
    std::vector<GLint> wraps;
    bool operator==(const Gl_state& o) const
    {
        return program == o.program && active == o.active && bindings == o.bindings && wraps == o.wraps;
    }
    bool operator!=(const Gl_state& o) const { return !(*this == o); }
};

// Reads the state by switching units and rebinding textures, then puts both back, so taking a
// snapshot does not alter what the next one sees. The given textures must be 2-D, because each is
// bound to GL_TEXTURE_2D.
Gl_state snapshot(const OPENGL::Ogl_extensions* ext, const std::vector<GLuint>& textures)
{
    Gl_state s;
    glGetIntegerv(GL_CURRENT_PROGRAM, &s.program);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &s.active);
    for (int unit = 0; unit < 4; ++unit) {
        // Binding queries answer for the active unit only, so each unit has to be selected before
        // it is read.
        ext->glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        GLint b = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &b);
        s.bindings.push_back(b);
        glGetIntegerv(GL_TEXTURE_BINDING_CUBE_MAP, &b);
        s.bindings.push_back(b);
    }
    // The unit goes back before the binding below is read; otherwise the loop over the textures
    // would disturb unit 3 and the final rebind would restore the wrong unit.
    ext->glActiveTexture(GLenum(s.active));
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    for (GLuint t : textures) {
        glBindTexture(GL_TEXTURE_2D, t);
        for (GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R}) {
            GLint w = 0;
            glGetTexParameteriv(GL_TEXTURE_2D, wrap, &w);
            s.wraps.push_back(w);
        }
    }
    glBindTexture(GL_TEXTURE_2D, GLuint(bound));
    return s;
}

class Glsl_shader_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gl.ready()) << gl.problem();
        glGenTextures(5, names);
        const unsigned char white[4] = {255, 255, 255, 255};
        // The first four names become 2-D textures. Mirrored repeat is neither the OpenGL default
        // nor a value the repeat handlers are seen to set, so a reset to the default would not
        // pass for a real restore.
        for (int i = 0; i < 4; ++i) {
            glBindTexture(GL_TEXTURE_2D, names[i]);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_MIRRORED_REPEAT);
        }
        // The first bind to this target makes names[4] a cube map for good. It gets no image,
        // since the tests look only at its binding.
        glBindTexture(GL_TEXTURE_CUBE_MAP, names[4]);
        // The state the renderer had before the material: unit 0 holds names[0], unit 3
        // names[1].
        gl.ext()->glActiveTexture(GL_TEXTURE3);
        glBindTexture(GL_TEXTURE_2D, names[1]);
        glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
        // Unit 0 is selected last, so each test starts with it active.
        gl.ext()->glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, names[0]);
        gl.ext()->glUseProgram(0);
    }
    void TearDown() override { glDeleteTextures(5, names); }

    // gtest builds a new fixture for each test and runs TearDown() before the members are
    // destroyed, so the textures are deleted while the context still exists.
    OPENGL::TESTING::Ogl_test_context gl;
    GLuint names[5] = {};
};

TEST_F(Glsl_shader_test, deactivation_leaves_the_state_as_before)
{
    // names[4] is left out because snapshot() would bind it to GL_TEXTURE_2D, which OpenGL rejects
    // for a cube map.
    const std::vector<GLuint> textures(names, names + 4);
    const Gl_state before = snapshot(gl.ext(), textures);
    {
        Test_shader shader(gl.ext());
        // The binds below go up to unit 3, so at least four units are needed.
        EXPECT_GT(shader.get_max_texture_units(), 3);
        Named_texture already(names[0], HWLIB::TEX_2D);
        Named_texture first(names[2], HWLIB::TEX_2D);
        Named_texture second(names[3], HWLIB::TEX_2D);
        Named_texture cube(names[4], HWLIB::TEX_CUBEMAP);

        // Two objects of one material, with different textures on unit 3 that repeat once
        // along u and w.
        shader.activate();
        shader.bind_texture(&already, 0, -1, nullptr);
        shader.bind_texture(&first, 3, -1, Hwshd_glsl_shader::repeat_handler(1.0f, 2.0f, 1.0f));
        shader.bind_texture(&cube, 2, -1, nullptr);
        GLint active = 0;
        glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
        // The binds on units 3 and 2 must hand back the active unit they found, here unit 0.
        EXPECT_EQ(GL_TEXTURE0, active);
        shader.activate();
        // A repeat of 1.0001 already counts as more than once, so T is expected to be GL_REPEAT
        // while S, repeating exactly once, is clamped.
        shader.bind_texture(&second, 3, -1, Hwshd_glsl_shader::repeat_handler(1.0f, 1.0001f, 1.0f));
        // Without a texture object the OpenGL name is passed directly. names[2] was on unit 3 just
        // before, with changed wrap modes.
        shader.bind_texture(nullptr, 1, int(names[2]), nullptr);
        // The five binds used units 0, 3, 2, 3 again and 1, and four records are expected.
        ASSERT_EQ(4u, shader.get_texture_bindings().size());

        gl.ext()->glActiveTexture(GL_TEXTURE3);
        GLint wrap = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
        EXPECT_EQ(GL_CLAMP_TO_EDGE, wrap);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrap);
        EXPECT_EQ(GL_REPEAT, wrap);
        // The snapshot includes the active unit, so it goes back to 0; otherwise the next check
        // could pass for that reason alone and the one after deactivate() could fail for it.
        gl.ext()->glActiveTexture(GL_TEXTURE0);
        EXPECT_NE(before, snapshot(gl.ext(), textures));

        shader.deactivate();
        EXPECT_TRUE(shader.get_texture_bindings().empty());
        // This also covers names[2], whose wrap modes must be mirrored again in S although another
        // texture had taken its place on unit 3.
        EXPECT_EQ(before, snapshot(gl.ext(), textures));
    }
    EXPECT_TRUE(gl.drain_errors().empty());
}

TEST_F(Glsl_shader_test, parameters_saved_first_come_back_and_unchanged_ones_stay)
{
    glBindTexture(GL_TEXTURE_2D, names[2]);
    Hwshd_glsl_shader::Texture_parameter_handler handler;
    handler.add_parameter(GL_TEXTURE_WRAP_S, int(GL_CLAMP_TO_EDGE));
    handler.add_parameter(GL_TEXTURE_WRAP_T, int(GL_REPEAT)); // already so: nothing saved
    handler.add_parameter(GL_TEXTURE_MIN_LOD, -5.0f);
    handler.apply(gl.ext()); // no target yet: nothing happens
    GLint wrap = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    EXPECT_EQ(GL_MIRRORED_REPEAT, wrap);

    handler.set_texture_target(GL_TEXTURE_2D);
    handler.apply(gl.ext());
    // The second apply finds S already clamped. If it saved that as the original value, unapply
    // would leave GL_CLAMP_TO_EDGE instead of GL_MIRRORED_REPEAT.
    handler.apply(gl.ext());
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    EXPECT_EQ(GL_CLAMP_TO_EDGE, wrap);
    // T is changed from outside between apply and unapply. As nothing was saved for it, unapply
    // must leave this value alone.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_MIRRORED_REPEAT);
    handler.unapply(gl.ext());
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    EXPECT_EQ(GL_MIRRORED_REPEAT, wrap);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrap);
    EXPECT_EQ(GL_MIRRORED_REPEAT, wrap);
    GLfloat lod = 0.0f;
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_MIN_LOD, &lod);
    // -1000 is the initial minimum LOD in OpenGL, which the handler had replaced with -5.
    EXPECT_FLOAT_EQ(-1000.0f, lod);
}

TEST_F(Glsl_shader_test, a_program_that_failed_to_build_is_reported_once_and_never_current)
{
    LOG::TESTING::Log_capture quiet(0xFFF);
    Test_shader broken(gl.ext(), "void main() { nonsense }");
    // Taken after the construction, so messages from the build itself are already counted and the
    // two activations together may add just one.
    const int before = quiet.count(LOG::SEV_ERROR, "could not be built");
    EXPECT_FALSE(broken.activate());
    EXPECT_FALSE(broken.activate());
    EXPECT_EQ(before + 1, quiet.count(LOG::SEV_ERROR, "\"base test\" could not be built"));
    // Starts at -1 so that the 0 expected below can only have come from the driver.
    GLint current = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(0, current);
    broken.deactivate();

    Test_shader good(gl.ext());
    EXPECT_TRUE(good.activate());
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(GLint(good.get_program()->get_program_handle()), current);
    good.deactivate();
}

TEST(Glsl_shader_kinds, sampler_kinds_targets_and_repeat_handlers)
{
    // A shadow sampler gives the kind of its plain counterpart; a type that is no sampler gives
    // TEX_UNDEFINED, whose target is 0.
    EXPECT_EQ(HWLIB::TEX_2DRECT, Hwshd_glsl_shader::sampler_texture_kind(GL_SAMPLER_2D_RECT_SHADOW_ARB));
    EXPECT_EQ(HWLIB::TEX_1D, Hwshd_glsl_shader::sampler_texture_kind(GL_SAMPLER_1D_SHADOW));
    EXPECT_EQ(HWLIB::TEX_CUBEMAP, Hwshd_glsl_shader::sampler_texture_kind(GL_SAMPLER_CUBE));
    EXPECT_EQ(HWLIB::TEX_UNDEFINED, Hwshd_glsl_shader::sampler_texture_kind(GL_FLOAT));
    EXPECT_EQ(unsigned(GL_TEXTURE_RECTANGLE), Hwshd_glsl_shader::texture_target(HWLIB::TEX_2DRECT));
    EXPECT_EQ(0u, Hwshd_glsl_shader::texture_target(HWLIB::TEX_UNDEFINED));
    // No axis repeats exactly once here, so there is no handler. Changing only the middle value
    // from 1.0001 to 1.0 is enough to get one.
    EXPECT_EQ(nullptr, Hwshd_glsl_shader::repeat_handler(2.0f, 1.0001f, 0.0f));
    EXPECT_NE(nullptr, Hwshd_glsl_shader::repeat_handler(2.0f, 1.0f, 0.0f));
}

} // namespace
} // namespace HWSHADER
} // namespace QV
