// Korvid shaders through the "CgFX" back end and our runtime, against the same shaders through
// the "GL" back end: the effect the FX back end writes is made, validated and drawn over the
// whole surface, and its centre pixel is the GL program's within 2/255.
#include "hwrender/cg/cg_runtime.h"

#include "base/log/testing/log_capture.h"
#include "compiler/back_fx/testing/fx_program_check.h"
#include "compiler/back_gl/testing/gl_program_check.h"
#include "compiler/back_gl/testing/gl_test_units.h"

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glx.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using QV::GEN_GL::TESTING::Compiler_session;
using QV::GEN_GL::TESTING::Gl_program_checker;
using QV::GEN_GL::TESTING::Rgba;
using QV::GEN_GL::TESTING::Unit;
namespace T = QV::GEN_FX::TESTING;

// One shader to draw both ways: the name labels failures, the type goes to both back ends as the
// shader_type option, and the text is a whole source with a single shader in it.
struct Shader_case {
    const char* name;
    const char* type;
    const char* text;
};

// The results are known fractions, so a wrong channel is easy to trace: the loop adds 0.25 three
// times for 0.75, and the struct and array give 0.25 + 0.125 = 0.375, 0.5 and 0.75. In the matrix
// case the first row times v is 0.1 + 0.1 + 0.075 = 0.275 and the first column times v is 0.1 +
// 0.05 = 0.15, so products taken the wrong way round swap red and green by far more than the
// tolerance. Each case writes alpha 1.0.
const Shader_case CASES[] = {
    {"constant colour", "surface",
     "shader Constant { output: Color result; void main() { result = Color(0.0, 1.0, 0.0, 1.0); } };\n"},
    {"environment", "environment",
     "shader Sky { output: Color result; void main() { result = Color(0.2, 0.3, 0.9, 1.0); } };\n"},
    {"light", "light", "shader Lamp { output: Color result; void main() { result = Color(0.2, 0.6, 0.4, 1.0); } };\n"},
    {"loop", "surface",
     "shader Loop { output: Color result; void main() {\n"
     "  int n = 3; float s = 0.0; for (int i = 0; i < n; ++i) s += 0.25;\n"
     "  result = Color(s, 0.0, 0.0, 1.0); } };\n"},
    {"struct and array", "surface",
     "struct Pair { float a; float b; };\n"
     "shader Parts { output: Color result; void main() {\n"
     "  Pair p; p.a = 0.25; p.b = 0.5; float v[3]; v[0] = 0.125; v[1] = 0.25; v[2] = 0.5;\n"
     "  result = Color(p.a + v[0], p.b, v[2] + v[1], 1.0); } };\n"},
    {"matrix products", "surface",
     "shader Products { output: Color result; void main() {\n"
     "  float3x3 m = float3x3(0.1,0.2,0.3, 0.0,0.4,0.1, 0.2,0.0,0.5);\n"
     "  float3 v = float3(1.0, 0.5, 0.25); float3 a = m * v; float3 b = v * m;\n"
     "  result = Color(a.x, b.x, 0.5, 1.0); } };\n"},
    {"intrinsics", "surface",
     "shader Maths { output: Color result; void main() {\n"
     "  float a = lerp(0.0, 1.0, 0.25); float b = clamp(1.5, 0.0, 0.5); float c = max(0.125, 0.0625);\n"
     "  result = Color(a, b, c, 1.0); } };\n"},
};

// A 16 by 16 RGBA target of our own in the checker's context, so that our drawing never
// touches the checker's drawable.
class Own_target {
public:
    // Needs a current GL context, since it creates GL objects at once; the tests build the checker
    // first for this reason. The framebuffer calls are looked up by name at run time instead of
    // being linked.
    Own_target()
    {
        gen_framebuffers = reinterpret_cast<PFNGLGENFRAMEBUFFERSPROC>(glXGetProcAddress(reinterpret_cast<const GLubyte*>("glGenFramebuffers")));
        bind_framebuffer = reinterpret_cast<PFNGLBINDFRAMEBUFFERPROC>(glXGetProcAddress(reinterpret_cast<const GLubyte*>("glBindFramebuffer")));
        gen_renderbuffers = reinterpret_cast<PFNGLGENRENDERBUFFERSPROC>(glXGetProcAddress(reinterpret_cast<const GLubyte*>("glGenRenderbuffers")));
        bind_renderbuffer = reinterpret_cast<PFNGLBINDRENDERBUFFERPROC>(glXGetProcAddress(reinterpret_cast<const GLubyte*>("glBindRenderbuffer")));
        storage = reinterpret_cast<PFNGLRENDERBUFFERSTORAGEPROC>(glXGetProcAddress(reinterpret_cast<const GLubyte*>("glRenderbufferStorage")));
        attach = reinterpret_cast<PFNGLFRAMEBUFFERRENDERBUFFERPROC>(glXGetProcAddress(reinterpret_cast<const GLubyte*>("glFramebufferRenderbuffer")));
        delete_framebuffers = reinterpret_cast<PFNGLDELETEFRAMEBUFFERSPROC>(glXGetProcAddress(reinterpret_cast<const GLubyte*>("glDeleteFramebuffers")));
        delete_renderbuffers = reinterpret_cast<PFNGLDELETERENDERBUFFERSPROC>(glXGetProcAddress(reinterpret_cast<const GLubyte*>("glDeleteRenderbuffers")));
        gen_framebuffers(1, &framebuffer);
        gen_renderbuffers(1, &colour);
        // The storage call below sizes whichever renderbuffer is bound, so the binding has to come
        // first.
        bind_renderbuffer(GL_RENDERBUFFER, colour);
        storage(GL_RENDERBUFFER, GL_RGBA8, SIZE, SIZE);
    }
    // Runs while the context is still current: the tests declare the target inside the drawing
    // scope, so it goes before the checker does.
    ~Own_target()
    {
        delete_framebuffers(1, &framebuffer);
        delete_renderbuffers(1, &colour);
    }
    void bind()
    {
        // Attaching works on the framebuffer that is bound, so this comes before the attachment.
        // The colour buffer is attached at each bind, as the constructor only makes the two
        // objects.
        bind_framebuffer(GL_FRAMEBUFFER, framebuffer);
        attach(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
        // The viewport matches the buffer, so clip coordinates from -1 to 1 cover all 16 by 16
        // pixels.
        glViewport(0, 0, SIZE, SIZE);
    }
    // Framebuffer 0 is the drawable's own. Only the binding is put back; the viewport stays as
    // bind() set it.
    void unbind() { bind_framebuffer(GL_FRAMEBUFFER, 0); }
    // With an even size the centre falls on a corner between four pixels, and SIZE / 2 = 8 names
    // the one above and to the right of it.
    static const int SIZE = 16;

private:
    PFNGLGENFRAMEBUFFERSPROC gen_framebuffers;
    PFNGLBINDFRAMEBUFFERPROC bind_framebuffer;
    PFNGLGENRENDERBUFFERSPROC gen_renderbuffers;
    PFNGLBINDRENDERBUFFERPROC bind_renderbuffer;
    PFNGLRENDERBUFFERSTORAGEPROC storage;
    PFNGLFRAMEBUFFERRENDERBUFFERPROC attach;
    PFNGLDELETEFRAMEBUFFERSPROC delete_framebuffers;
    PFNGLDELETERENDERBUFFERSPROC delete_renderbuffers;
    GLuint framebuffer = 0;
    GLuint colour = 0;
};

// The listing as a string for failure messages; a null listing becomes an empty one, because a
// std::string may not be built from a null pointer.
std::string listing(CGcontext context)
{
    const char* l = cgGetLastListing(context);
    return l ? l : "";
}

TEST(Cg_same_pixels, Generated_effects_draw_the_pixel_of_the_gl_programs)
{
    QV::LOG::TESTING::Log_capture log;
    Compiler_session session;
    ASSERT_TRUE(session.running());
    // The checker brings the GL context that the rest of the test draws in, so it is made before
    // any cgGL call and outlives the effects.
    Gl_program_checker checker;
    ASSERT_TRUE(checker.ready()) << checker.problem();
    CGcontext context = cgCreateContext();
    // Pass state assignments are resolved against the registered states, so these are in place
    // before the first effect is created.
    cgGLRegisterStates(context);
    for (const Shader_case& c : CASES) {
        std::string messages;
        Unit unit = session.compile(c.text, false, &messages);
        ASSERT_TRUE(unit) << c.name << "\n" << messages;
        // The same compiled unit goes to both back ends, so a difference in the pixel comes from
        // the generated code or the runtime and not from the front end.
        auto gl = QV::GEN_GL::TESTING::generate_gl(unit.get(), {{"shader_type", c.type}, {"glsl_version", "150"}});
        ASSERT_TRUE(gl.made) << c.name;
        // The GL program is drawn first, by the checker; its centre pixel is what the effect has
        // to match.
        Rgba expected{};
        std::string problems;
        ASSERT_TRUE(checker.render_centre(gl.vertex, gl.fragment, &expected, &problems)) << c.name << "\n" << problems;

        T::Fx_code fx = T::generate_fx(unit.get(), {{"shader_type", c.type}, {"format", "CgFX"}, {"vertex_shader_profile", "vp40"}, {"fragment_shader_profile", "fp40"}});
        ASSERT_TRUE(fx.made) << c.name;
        CGeffect effect = cgCreateEffect(context, fx.text.c_str(), nullptr);
        ASSERT_NE(effect, nullptr) << c.name << "\n" << listing(context) << "\n" << fx.text;
        CGtechnique technique = cgGetFirstTechnique(effect);
        // Techniques are tried in the order of the effect and the first that validates is kept.
        // Running out leaves a null technique, which the assertion below reports with the listing
        // and the generated text.
        while (technique && !cgValidateTechnique(technique))
            technique = cgGetNextTechnique(technique);
        ASSERT_NE(technique, nullptr) << c.name << "\n" << listing(context) << "\n" << fx.text;
        // Every matrix the host sets is the identity, as the GL programs' are.
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        // Walking the leaves also reaches matrices inside structs and arrays. The identity is its
        // own transpose, so it makes no difference here whether values go in by rows or by
        // columns.
        for (CGparameter p = cgGetFirstLeafEffectParameter(effect); p; p = cgGetNextLeafParameter(p))
            if (cgGetParameterType(p) == CG_FLOAT4x4)
                cgSetParameterValuefr(p, 16, identity);
        Own_target target;
        target.bind();
        // The fixed-function matrices are made the identity as well, so the corners at -1 and 1
        // reach the edges of the viewport when a vertex program takes its transform from GL.
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_DEPTH_TEST);
        // Clears to alpha 0, while the cases write alpha 1.0, so a quad that never reached the
        // target shows up in the alpha channel even where the colour is black.
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        // Each pass sets its states, draws the quad and puts the states back before the next one
        // starts, so nothing from one pass or one case leaks into another.
        for (CGpass pass = cgGetFirstPass(technique); pass; pass = cgGetNextPass(pass)) {
            cgSetPassState(pass);
            glBegin(GL_QUADS);
            // Normal and texture coordinate are current values that hold for the vertices after
            // them, so they come first and are the same over the whole quad.
            glNormal3f(0, 0, 1);
            glTexCoord2f(0.5f, 0.5f);
            glVertex3f(-1, -1, 0);
            glVertex3f(1, -1, 0);
            glVertex3f(1, 1, 0);
            glVertex3f(-1, 1, 0);
            glEnd();
            cgResetPassState(pass);
        }
        unsigned char pixel[4] = {0, 0, 0, 0};
        // Reads from the framebuffer that is bound, so it has to happen before unbind().
        glReadPixels(Own_target::SIZE / 2, Own_target::SIZE / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        target.unbind();
        EXPECT_NEAR(pixel[0], expected.r, 2) << c.name;
        EXPECT_NEAR(pixel[1], expected.g, 2) << c.name;
        EXPECT_NEAR(pixel[2], expected.b, 2) << c.name;
        EXPECT_NEAR(pixel[3], expected.a, 2) << c.name;
        cgDestroyEffect(effect);
    }
    cgDestroyContext(context);
}

// A file that cannot be opened gives an empty string and no error here; the fault then shows up in
// the steps that use the text.
std::string read(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Draws the first technique that validates over the whole target and reads its centre.
bool draw_centre(CGcontext context, CGeffect effect, unsigned char pixel[4])
{
    CGtechnique technique = cgGetFirstTechnique(effect);
    while (technique && !cgValidateTechnique(technique))
        technique = cgGetNextTechnique(technique);
    // Leaves before any drawing, with the pixel as the caller filled it; the caller reports the
    // listing.
    if (!technique)
        return false;
    (void)context;
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (CGparameter p = cgGetFirstLeafEffectParameter(effect); p; p = cgGetNextLeafParameter(p))
        if (cgGetParameterType(p) == CG_FLOAT4x4)
            cgSetParameterValuefr(p, 16, identity);
    // Made only once a technique is found, and destroyed on return, after unbind() has put
    // framebuffer 0 back.
    Own_target target;
    target.bind();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    for (CGpass pass = cgGetFirstPass(technique); pass; pass = cgGetNextPass(pass)) {
        cgSetPassState(pass);
        glBegin(GL_QUADS);
        glNormal3f(0, 0, 1);
        glVertex3f(-1, -1, 0);
        glVertex3f(1, -1, 0);
        glVertex3f(1, 1, 0);
        glVertex3f(-1, 1, 0);
        glEnd();
        cgResetPassState(pass);
    }
    // The target is still bound at this point, so the pixel comes from it and not from the
    // checker's drawable.
    glReadPixels(Own_target::SIZE / 2, Own_target::SIZE / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    target.unbind();
    return true;
}

// The editor's sample and toolbox shaders: every one becomes an effect whose technique
// validates, and those that draw their input defaults draw them.
TEST(Cg_same_pixels, The_editors_shaders_become_effects_that_draw)
{
    QV::LOG::TESTING::Log_capture log;
    Compiler_session session;
    ASSERT_TRUE(session.running());
    Gl_program_checker checker;
    ASSERT_TRUE(checker.ready()) << checker.problem();
    CGcontext context = cgCreateContext();
    cgGLRegisterStates(context);
    // The macro has to be a string literal, as it is joined to the relative path by the compiler.
    // The file names below begin with a slash and are appended to this root.
    const std::string root = VESK_TEST_SOURCE_DIR "/../../..";
    struct Sample {
        const char* file;
        const char* shader;
        const char* type;
        // Says whether the pixel is compared. Where it is false the shader is still compiled,
        // validated and drawn, and the zeros in expected are not looked at.
        bool draws_defaults;
        int expected[4];
    } samples[] = {
        {"/prod/veskgui/data/shaders/sample_shaders.kvd", "Sample_constant_color", "surface", true, {230, 115, 26, 255}},
        {"/prod/veskgui/data/shaders/sample_shaders.kvd", "Sample_point_light", "light", true, {255, 191, 128, 255}},
        {"/prod/veskgui/data/shaders/sample_shaders.kvd", "Sample_sky", "environment", false, {}},
        {"/prod/veskgui/data/shaders/vesk_toolbox.kvd", "Color_brightness", "surface", false, {}},
        {"/prod/veskgui/data/shaders/vesk_toolbox.kvd", "Math_color_mix", "surface", false, {}},
        {"/prod/veskgui/data/shaders/vesk_toolbox.kvd", "Component_falloff", "surface", false, {}},
        {"/prod/veskgui/data/shaders/vesk_toolbox.kvd", "Illumination_phong", "surface", false, {}},
        {"/prod/veskgui/data/shaders/vesk_toolbox.kvd", "Texture_lookup_2d", "surface", false, {}},
    };
    for (const Sample& s : samples) {
        const std::string label = std::string(s.file) + " " + s.shader;
        std::string messages;
        // The file is read and compiled again for each sample, even when several samples share it,
        // so each sample starts from a unit of its own.
        Unit unit = session.compile(read(root + s.file), false, &messages);
        ASSERT_TRUE(unit) << label << "\n" << messages;
        // Files here are shared by several samples, so shader_name picks the one to generate; the
        // sources of the other test hold one shader each and need no such option.
        T::Fx_code fx = T::generate_fx(unit.get(), {{"shader_type", s.type}, {"format", "CgFX"}, {"shader_name", s.shader},
                                                    {"vertex_shader_profile", "vp40"}, {"fragment_shader_profile", "fp40"}});
        ASSERT_TRUE(fx.made) << label;
        CGeffect effect = cgCreateEffect(context, fx.text.c_str(), nullptr);
        ASSERT_NE(effect, nullptr) << label << "\n" << listing(context);
        unsigned char pixel[4] = {0, 0, 0, 0};
        // Asserted for each sample, so an effect without a technique that validates fails the test
        // even when its colours are not compared.
        ASSERT_TRUE(draw_centre(context, effect, pixel)) << label << "\n" << listing(context);
        if (s.draws_defaults) {
            for (int i = 0; i < 4; ++i)
                EXPECT_NEAR(pixel[i], s.expected[i], 2) << label << " channel " << i;
        }
        cgDestroyEffect(effect);
    }
    cgDestroyContext(context);
}

} // namespace
