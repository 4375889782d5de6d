// The runtime on the test display: effects drawn through their translated programs, values and
// textures reaching them, and the listing and handler calls of an effect that cannot be made.
#include "hwrender/cg/cg_runtime.h"
#include "hwrender/cg/cg_runtime_imp.h"

#include "opengl/ogl_framebuffer.h"
#include "opengl/ogl_pixmap_format.h"
#include "opengl/testing/ogl_test_context.h"

#include <GL/glx.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// Width and height of the target in pixels. Tests pick pixels as fractions of it, such as SIZE / 2
// = 8 for the centre, and the integer rectangles are made just as large so that a pixel's position
// is also a texel inside them.
const int SIZE = 16;

// What the error handler has collected. Both vectors grow together, one entry per call, so
// errors[i] and listings[i] belong to the same event.
struct Heard {
    std::vector<CGerror> errors;
    std::vector<std::string> listings;
};

// Registered with a pointer to the fixture's Heard, which comes back as data. The listing is
// copied while the handler runs, and a null listing becomes an empty string, since a std::string
// can't be built from null and skipping it would put the two vectors out of step.
void hear(CGcontext context, CGerror error, void* data)
{
    Heard* heard = static_cast<Heard*>(data);
    heard->errors.push_back(error);
    const char* listing = cgGetLastListing(context);
    heard->listings.push_back(listing ? listing : "");
}

// Gives each test a GL context, a bound colour target cleared to zero, identity matrices and a Cg
// context whose errors go to heard. A typical test creates an effect, sets its parameters, calls
// draw and compares single pixels with expect_near. Tests that expect no failure also check that
// heard stayed empty, as an error reported by the runtime does not fail a test by itself.
class Cg_runtime_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp skips the test's body, but TearDown still runs. That is why
        // context starts as null and TearDown asks whether there is a target.
        ASSERT_TRUE(gl.ready()) << gl.problem();
        target = gl.bind_rgba_target(SIZE, SIZE, "cg test");
        ASSERT_TRUE(target);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_DEPTH_TEST);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        context = cgCreateContext();
        ASSERT_TRUE(cgIsContext(context));
        cgSetErrorHandler(hear, &heard);
        cgSetAutoCompile(context, CG_COMPILE_MANUAL);
        // Makes the OpenGL states known to the context. It comes before the tests create effects,
        // because their passes assign such states, for example BlendFunc and DepthMask.
        cgGLRegisterStates(context);
    }
    void TearDown() override
    {
        // The handler goes before the context: it holds a pointer to this fixture's heard, which
        // ends with the test, while the handler would otherwise stay registered.
        cgSetErrorHandler(nullptr, nullptr);
        cgDestroyContext(context);
        if (target)
            target->unbind();
    }

    // Draws the square from (x0, -1) to (x0 + w, 1) with texture coordinates 0 to 1 through
    // every pass of the first validated technique.
    void draw(CGeffect effect, float x0 = -1, float w = 2)
    {
        CGtechnique t = cgGetFirstTechnique(effect);
        // A technique that fails validation is passed over, so an effect may offer several and the
        // first usable one draws. Validation is repeated in each call of draw.
        while (t && !cgValidateTechnique(t))
            t = cgGetNextTechnique(t);
        // Ends only this function, not the test that called it; the pixel checks after it still
        // run and will most likely fail too.
        ASSERT_NE(t, nullptr) << (cgGetLastListing(context) ? cgGetLastListing(context) : "");
        for (CGpass p = cgGetFirstPass(t); p; p = cgGetNextPass(p)) {
            cgSetPassState(p);
            glBegin(GL_QUADS);
            glTexCoord2f(0, 0);
            glVertex2f(x0, -1);
            glTexCoord2f(1, 0);
            glVertex2f(x0 + w, -1);
            glTexCoord2f(1, 1);
            glVertex2f(x0 + w, 1);
            glTexCoord2f(0, 1);
            glVertex2f(x0, 1);
            glEnd();
            // Undone after each pass, so that neither the next pass nor the test's own GL calls
            // inherit its states or programs.
            cgResetPassState(p);
        }
        glFinish();
    }

    // Allows a difference of 2 in each channel, because a fraction rarely falls on a whole byte:
    // 0.5 is 127.5 of 255 and may be stored as 127 or 128. The expected values are ints so that
    // the subtraction can go below zero.
    static void expect_near(std::array<unsigned char, 4> got, std::array<int, 4> want, const char* where)
    {
        for (int i = 0; i < 4; ++i)
            EXPECT_LE(std::abs(int(got[static_cast<size_t>(i)]) - want[static_cast<size_t>(i)]), 2)
                << where << " channel " << i << " got " << int(got[static_cast<size_t>(i)]);
    }

    // Declared first and so destroyed last: the target's GL objects go while their context is
    // still there.
    QV::OPENGL::TESTING::Ogl_test_context gl;
    std::unique_ptr<QV::OPENGL::Ogl_framebuffer> target;
    CGcontext context = nullptr;
    Heard heard;
};

// Both ways out of fs, the debug call and the return, yield tint, so the tests that use this text
// check the value and not which of the two wins. It also uses the Cg-only type fixed4 and a vertex
// position that depends on mvp, which has no default and must be set.
const char* const k_colour = R"(
float4 tint = {0.25, 0.5, 0.75, 1.0};
float4x4 mvp;
fixed4 scale(fixed4 c) { return c; }
float4 vs(float4 p : POSITION) : POSITION { return mul(mvp, p); }
float4 fs() : COLOR { debug(tint); return scale(tint); }
technique t { pass { VertexProgram = compile vp40 vs(); FragmentProgram = compile fp40 fs(); } }
)";

TEST_F(Cg_runtime_test, Values_set_on_the_effect_reach_its_programs_row_by_row)
{
    CGeffect effect = cgCreateEffect(context, k_colour, nullptr);
    ASSERT_NE(effect, nullptr) << heard.listings.size();
    // x + 1: the square from -1 to 0 moves to the right half.
    const float shift[16] = {1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The 1 at the end of the first row adds w to x. Read column by column it would land in the
    // last row instead, changing w and not moving the square, so the pixels below tell the two
    // orders apart.
    cgSetParameterValuefr(cgGetNamedEffectParameter(effect, "mvp"), 16, shift);
    draw(effect, -1, 1);
    // The defaults times 255 are 63.75, 127.5, 191.25 and 255. The left half is checked as well,
    // because a matrix that was ignored would draw there.
    expect_near(gl.pixel(SIZE * 3 / 4, SIZE / 2), {64, 128, 191, 255}, "right half, default value");
    expect_near(gl.pixel(SIZE / 4, SIZE / 2), {0, 0, 0, 0}, "left half");
    const float red[4] = {1, 0, 0, 1};
    cgSetParameter4fv(cgGetNamedEffectParameter(effect, "tint"), red);
    draw(effect, -1, 1);
    expect_near(gl.pixel(SIZE * 3 / 4, SIZE / 2), {255, 0, 0, 255}, "after the set");
    EXPECT_TRUE(heard.errors.empty());
}

// The GPU renderer lays the depth of opaque objects with the fixed-function pipeline and then
// shades them over it; a program whose position comes from the model-view-projection state
// must land on exactly that depth, or the shaded pass loses pixels to the depth test.
TEST_F(Cg_runtime_test, A_position_from_the_model_view_projection_state_meets_the_fixed_function_depth)
{
    // The test needs a depth buffer that it can read back, so it binds a framebuffer of its own
    // and returns to the fixture's target at the end.
    const int size = 64;
    QV::OPENGL::Ogl_framebuffer framebuffer(gl.rc(), "cg depth test");
    framebuffer.attach_render_target(
        GL_COLOR_ATTACHMENT0, std::make_shared<QV::OPENGL::Ogl_renderbuffer>(
                                  gl.rc(), QV::OPENGL::Ogl_pixmap_format(25, gl.ext(), QV::ATTR::TYPE_ILLEGAL), size, size, 1));
    framebuffer.attach_render_target(
        GL_DEPTH_ATTACHMENT,
        std::make_shared<QV::OPENGL::Ogl_renderbuffer>(
            gl.rc(), QV::OPENGL::Ogl_pixmap_format(QV::HWLIB::PIXFMT_D24, gl.ext(), QV::ATTR::TYPE_ILLEGAL), size, size, 1));
    ASSERT_TRUE(framebuffer.bind());
    glViewport(0, 0, size, size);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The lopsided frustum, the odd offsets and the tilted axis give matrices without round
    // entries, so a vertex path that multiplies in another order shows up as a different last bit
    // of depth.
    glFrustum(-0.37, 0.41, -0.33, 0.29, 0.7, 13.1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(0.13f, -0.07f, -3.3f);
    glRotatef(33.7f, 0.3f, 0.8f, 0.1f);
    // A bumpy ball of many small triangles at uneven depths.
    auto ball = [] {
        // Called once for each way of drawing. Both calls compute the same vertices in the same
        // order, which the exact comparison of depths needs. A ring is one strip that alternates
        // between its lower and upper edge, and the radius stays between 0.93 and 1.07.
        const int rings = 24, segments = 32;
        for (int r = 0; r < rings; ++r) {
            glBegin(GL_TRIANGLE_STRIP);
            for (int s = 0; s <= segments; ++s)
                for (int k = 1; k >= 0; --k) {
                    const double theta = 3.14159265358979 * (r + k) / rings, phi = 6.28318530717959 * s / segments;
                    const double radius = 1.0 + 0.07 * std::sin(5.0 * phi) * std::sin(3.0 * theta);
                    glVertex3d(radius * std::sin(theta) * std::cos(phi), radius * std::cos(theta),
                               radius * std::sin(theta) * std::sin(phi));
                }
            glEnd();
        }
    };
    glClearColor(0, 0, 0, 0);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    // The first ball leaves only its depth behind. If it wrote colour too, pixels that the shaded
    // ball loses would not stand out afterwards.
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    ball();
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // Now a fragment passes only where its depth equals the stored one exactly. Depth writes are
    // off as well, so the values read back at the end are those of the fixed-function ball.
    glDepthFunc(GL_EQUAL);
    glDepthMask(GL_FALSE);

    const char* const text = R"(
float4x4 object_to_ndc;
float4 vs(float4 p : POSITION) : POSITION { return mul(object_to_ndc, p); }
float4 fs() : COLOR { return float4(1, 1, 1, 1); }
technique t { pass { VertexProgram = compile vp40 vs(); FragmentProgram = compile fp40 fs(); } }
)";
    CGeffect effect = cgCreateEffect(context, text, nullptr);
    ASSERT_NE(effect, nullptr);
    CGtechnique technique = cgGetFirstTechnique(effect);
    ASSERT_TRUE(cgValidateTechnique(technique));
    // Takes the matrices that are current in GL at this moment, so it has to come after the
    // frustum, the translation and the rotation are loaded.
    cgGLSetStateMatrixParameter(cgGetNamedEffectParameter(effect, "object_to_ndc"),
                                CG_GL_MODELVIEW_PROJECTION_MATRIX, CG_GL_MATRIX_IDENTITY);
    CGpass pass = cgGetFirstPass(technique);
    cgSetPassState(pass);
    ball();
    cgResetPassState(pass);
    glFinish();
    // Puts the depth write mask and function back to their usual values before the fixture's
    // target is used again.
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LESS);
    glDisable(GL_DEPTH_TEST);

    std::vector<float> depth(std::size_t(size * size));
    // Read while the test's own framebuffer is still bound; after unbind the same call would read
    // from another one.
    glReadPixels(0, 0, size, size, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
    const std::vector<unsigned char> colour = gl.read_rgba(0, 0, size, size);
    int covered = 0, missed = 0;
    for (int i = 0; i < size * size; ++i) {
        // Still at the clear value, so the fixed-function ball does not cover this pixel and no
        // colour is expected in it.
        if (depth[std::size_t(i)] >= 1.0f)
            continue;
        ++covered;
        // fs writes white, so a red channel other than 255 means that the shaded ball failed the
        // depth test here. missed is raised for each such pixel, as the increment stands before
        // the comparison, but only the first five are reported one by one.
        if (colour[std::size_t(4 * i)] != 255 && missed++ < 5)
            ADD_FAILURE() << "pixel (" << i % size << ", " << i / size << ") lost to the depth test";
    }
    // Without this the test would pass on an empty picture: at least a quarter of the pixels, more
    // than 1024 of 4096, must belong to the ball.
    EXPECT_GT(covered, size * size / 4);
    EXPECT_EQ(missed, 0);
    EXPECT_TRUE(heard.errors.empty());
    framebuffer.unbind();
    target->bind();
}

// Vertex inputs of semantic ATTRn read generic attribute n, where the GPU renderer streams its
// baked values; a vertex program clips against the fixed-function clip planes through its eye
// position (CLPV) or a clip distance of its own (CLP0). The plane keeps x <= 0 in eye space;
// the model view moves the square left by an eighth of the target, so clipping in the
// object's space would cut at another column.
TEST_F(Cg_runtime_test, Generic_attributes_reach_their_inputs_and_clip_outputs_take_the_clip_planes)
{
    const struct {
        const char* name;
        // Closes the struct V and opens the vertex program up to its first statement; the common
        // text after it goes on with v and a. In the second row the distance is minus the
        // eye-space x, which is negative, and so clipped, to the right of x = 0, just like the
        // plane of the first row.
        const char* clip;
    } rows[] = {
        {"eye position", "float4 clip : CLPV; }; V vs(A a) { V v; v.clip = mul(modelview, a.p);"},
        {"clip distance", "float clip : CLP0; }; V vs(A a) { V v; v.clip = -mul(modelview, a.p).x;"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string text = std::string(R"(
float4x4 mvp;
float4x4 modelview;
struct A { float4 p : POSITION; float3 front : ATTR6; float3 back : ATTR7; };
struct V { float4 hpos : POSITION; float4 colour : TEXCOORD0; )") +
                                 row.clip + R"(
    v.hpos = mul(mvp, a.p);
    v.colour = float4(a.front.x, a.back.y, a.front.z + a.back.z, 1);
    return v;
}
float4 fs(V v) : COLOR { return v.colour; }
technique t { pass { VertexProgram = compile vp40 vs(); FragmentProgram = compile fp40 fs(); } }
)";
        CGeffect effect = cgCreateEffect(context, text.c_str(), nullptr);
        ASSERT_NE(effect, nullptr) << (cgGetLastListing(context) ? cgGetLastListing(context) : "");
        CGtechnique technique = cgGetFirstTechnique(effect);
        ASSERT_TRUE(cgValidateTechnique(technique)) << (cgGetLastListing(context) ? cgGetLastListing(context) : "");
        glClear(GL_COLOR_BUFFER_BIT);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        const double keep_left[4] = {-1, 0, 0, 0};
        // GL transforms a plane by the model-view matrix that is current at this call. It is the
        // identity here, and the shift comes only afterwards, so the plane stays at x = 0 in eye
        // space and does not move with the square.
        glClipPlane(GL_CLIP_PLANE0, keep_left);
        glEnable(GL_CLIP_PLANE0);
        glTranslatef(-0.25f, 0, 0);
        cgGLSetStateMatrixParameter(cgGetNamedEffectParameter(effect, "mvp"), CG_GL_MODELVIEW_PROJECTION_MATRIX,
                                    CG_GL_MATRIX_IDENTITY);
        cgGLSetStateMatrixParameter(cgGetNamedEffectParameter(effect, "modelview"), CG_GL_MODELVIEW_MATRIX,
                                    CG_GL_MATRIX_IDENTITY);
        CGpass pass = cgGetFirstPass(technique);
        cgSetPassState(pass);
        glBegin(GL_QUADS);
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const auto& c : corners) {
            // The attributes must be set before glVertex2f, which sends the vertex with their
            // current values. They make the colour front.x = 0.25, back.y = 0.5 and 0.25 + 0.25 =
            // 0.5, so 64, 128, 128; inputs that are swapped or read from the wrong attribute
            // change it.
            gl.ext()->glVertexAttrib3f(6, 0.25f, 0.0f, 0.25f);
            gl.ext()->glVertexAttrib3f(7, 0.0f, 0.5f, 0.25f);
            glVertex2f(c[0], c[1]);
        }
        glEnd();
        cgResetPassState(pass);
        // The plane and the shift must not reach the next row, which begins with a clear and an
        // identity matrix of its own.
        glDisable(GL_CLIP_PLANE0);
        glLoadIdentity();
        glFinish();
        expect_near(gl.pixel(SIZE / 16, SIZE / 2), {64, 128, 128, 255}, "left, kept");
        // The shifted square covers x from -1.25 to 0.75, and the cut at eye x = 0 is at column 8.
        // A cut at x = 0 of the object would lie at -0.25, column 6, and column 7 would be empty.
        expect_near(gl.pixel(SIZE * 7 / 16, SIZE / 2), {64, 128, 128, 255}, "left of the plane, kept");
        expect_near(gl.pixel(SIZE * 9 / 16, SIZE / 2), {0, 0, 0, 0}, "right of the plane, clipped");
        // Column 13 lies inside the shifted square, whose right edge is at column 14, so it is
        // empty only because of the clipping.
        expect_near(gl.pixel(SIZE * 13 / 16, SIZE / 2), {0, 0, 0, 0}, "right, clipped");
        cgDestroyEffect(effect);
    }
    EXPECT_TRUE(heard.errors.empty());
}

// A material drawn again for the next object keeps its pass set; the values set meanwhile
// reach the programs when the pass's parameters are updated.
TEST_F(Cg_runtime_test, Values_set_while_a_pass_is_set_reach_it_when_its_parameters_are_updated)
{
    CGeffect effect = cgCreateEffect(context, k_colour, nullptr);
    ASSERT_NE(effect, nullptr);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    cgSetParameterValuefr(cgGetNamedEffectParameter(effect, "mvp"), 16, identity);
    CGtechnique technique = cgGetFirstTechnique(effect);
    ASSERT_TRUE(cgValidateTechnique(technique));
    CGpass pass = cgGetFirstPass(technique);
    cgSetPassState(pass);
    const float red[4] = {1, 0, 0, 1};
    cgSetParameter4fv(cgGetNamedEffectParameter(effect, "tint"), red);
    cgUpdatePassParameters(pass);
    // Drawn by hand, because draw() would set the pass once more and take the new value along,
    // whether or not the update works.
    glBegin(GL_QUADS);
    glVertex2f(-1, -1);
    glVertex2f(1, -1);
    glVertex2f(1, 1);
    glVertex2f(-1, 1);
    glEnd();
    cgResetPassState(pass);
    glFinish();
    expect_near(gl.pixel(SIZE / 2, SIZE / 2), {255, 0, 0, 255}, "the value set after the pass");
    EXPECT_TRUE(heard.errors.empty());
}

// debug(x) ends the fragment program with x as its colour: the first call reached wins, what
// follows it (another call, a discard, the return) does not change the pixel.
TEST_F(Cg_runtime_test, The_first_debug_value_reached_is_the_fragment_colour)
{
    struct Case {
        const char* name;
        const char* body;
        std::array<int, 4> pixel;
    };
    // The parameter k is 1. In the second row probe is reached first, and its single float fills
    // all four channels, so alpha is 128 as well. In the third, j > 0 would discard the fragment,
    // but the value given to debug before it stands. In the last, k < 0 is false and the return
    // decides.
    const Case cases[] = {
        {"before the return", "debug(float4(0.25, 0.5, 0.75, 1)); return float4(1, 0, 0, 1);", {64, 128, 191, 255}},
        {"first of two, in a function", "probe(0.5); debug(float4(0, 1, 0, 1)); return float4(1, 0, 0, 1);",
         {128, 128, 128, 128}},
        {"before a discard", "float j = k; debug(float4(0, 0, 1, 1)); if (j > 0.0) discard; else j = 2.0; return j;",
         {0, 0, 255, 255}},
        {"never reached", "if (k < 0.0) debug(float4(0, 1, 0, 1)); return float4(1, 0, 0, 1);", {255, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        const std::string text = std::string("float k = 1.0;\n"
                                             "void probe(float v) { debug(v); }\n"
                                             "float4 vs(float4 p : POSITION) : POSITION { return p; }\n"
                                             "float4 fs() : COLOR { ") +
                                 c.body +
                                 " }\n"
                                 "technique t { pass { VertexProgram = compile vp40 vs(); "
                                 "FragmentProgram = compile fp40 fs(); } }\n";
        // A fragment that is wrongly discarded has to show as zeros and not as the colour left by
        // the case before.
        glClear(GL_COLOR_BUFFER_BIT);
        CGeffect effect = cgCreateEffect(context, text.c_str(), nullptr);
        ASSERT_NE(effect, nullptr) << c.name << ": " << (cgGetLastListing(context) ? cgGetLastListing(context) : "");
        draw(effect);
        expect_near(gl.pixel(SIZE / 2, SIZE / 2), c.pixel, c.name);
        cgDestroyEffect(effect);
    }
    EXPECT_TRUE(heard.errors.empty());
}

TEST_F(Cg_runtime_test, Compile_arguments_bind_entry_uniforms_and_shared_parameters_drive_effects)
{
    const char* text = R"(
float4 base = {0, 0, 0, 1};
float4 extra;
float4 vs(float4 p : POSITION) : POSITION { return p; }
float4 fs(uniform float4 a, uniform float b) : COLOR { return a * b; }
technique t { pass { VertexProgram = compile vp40 vs(); FragmentProgram = compile fp40 fs(extra, 0.5); } }
)";
    CGeffect effect = cgCreateEffect(context, text, nullptr);
    ASSERT_NE(effect, nullptr);
    // A parameter of the context and not of an effect. Once connected, it is the source of extra,
    // so setting shared is enough and extra itself is never set. The connection is then counted on
    // the source's side.
    CGparameter shared = cgCreateParameter(context, CG_FLOAT4);
    cgConnectParameter(shared, cgGetNamedEffectParameter(effect, "extra"));
    const float white[4] = {1, 1, 1, 1};
    cgSetParameter4fv(shared, white);
    draw(effect);
    // extra is bound to a and the constant 0.5 to b, so white becomes 0.5 in all four channels,
    // alpha included. base is used by no program and plays no part.
    expect_near(gl.pixel(SIZE / 2, SIZE / 2), {128, 128, 128, 128}, "a * b");
    EXPECT_EQ(cgGetNumConnectedToParameters(shared), 1);
}

TEST_F(Cg_runtime_test, A_sampler_reads_the_texture_set_on_it_and_rectangles_read_texels)
{
    const char* text = R"(
sampler2D tex = sampler_state { MinFilter = Nearest; MagFilter = Nearest; };
samplerRECT rect;
struct V { float4 p : POSITION; float2 uv : TEXCOORD0; };
V vs(float4 p : POSITION, float2 uv : TEXCOORD0) { V o; o.p = p; o.uv = uv; return o; }
float4 fs(float2 uv : TEXCOORD0) : COLOR { return tex2D(tex, uv) * texRECT(rect, uv * 2); }
technique t { pass { VertexProgram = compile vp40 vs(); FragmentProgram = compile fp40 fs(); } }
)";
    CGeffect effect = cgCreateEffect(context, text, nullptr);
    ASSERT_NE(effect, nullptr) << (heard.listings.empty() ? "" : heard.listings.back());
    GLuint textures[2];
    glGenTextures(2, textures);
    // GL takes the first row as the bottom one: red and green lie at the bottom, blue and white at
    // the top. The pixel at a quarter of the width and height therefore reads red.
    const unsigned char texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    glBindTexture(GL_TEXTURE_2D, textures[0]);
    // This texture has one level and no filter set on it. GL's default minification filter wants
    // mipmaps and would leave it incomplete, so the Nearest states of the effect's sampler have to
    // arrive through cgGLSetupSampler.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    const unsigned char grey[16] = {128, 128, 128, 255, 128, 128, 128, 255, 128, 128, 128, 255, 128, 128, 128, 255};
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, textures[1]);
    glTexImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, grey);
    // The sampler rect has no states in the effect, so the texture brings its own filters.
    glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    cgGLSetupSampler(cgGetNamedEffectParameter(effect, "tex"), textures[0]);
    cgGLSetupSampler(cgGetNamedEffectParameter(effect, "rect"), textures[1]);
    draw(effect);
    // The rectangle is addressed in texels, so uv * 2 spans its two columns and rows, and all of
    // them are grey. The product is therefore the 2D texel at about half: 255 * 128 / 255 = 128,
    // while alpha stays 255.
    expect_near(gl.pixel(SIZE / 4, SIZE / 4), {128, 0, 0, 255}, "texel 0");
    expect_near(gl.pixel(SIZE * 3 / 4, SIZE / 4), {0, 128, 0, 255}, "texel 1");
    expect_near(gl.pixel(SIZE / 4, SIZE * 3 / 4), {0, 0, 128, 255}, "texel 2");
    glDeleteTextures(2, textures);
}

// The shadow maps of the default lights are an array of structures holding a sampler and its
// values; each element's sampler and values reach the program by the element's handles.
TEST_F(Cg_runtime_test, Samplers_and_values_in_an_array_of_structures_are_set_per_element)
{
    const char* text = R"(
struct Map { float4x4 to_map; sampler2D map; float2 clip; float mode; };
Map maps[3];
int pick = 0;
struct V { float4 p : POSITION; float2 uv : TEXCOORD0; };
V vs(float4 p : POSITION, float2 uv : TEXCOORD0) { V o; o.p = p; o.uv = uv; return o; }
float4 look(sampler2D m, float2 uv, float2 clip, float mode) { return float4(tex2D(m, uv).rgb * clip.x, 1) + float4(0, 0, mode, 0); }
float4 fs(float2 uv : TEXCOORD0) : COLOR
{
    float4 c = float4(0, 0, 0, 1);
#define CASE(k) if (pick == k) c = look(maps[k].map, uv, maps[k].clip, maps[k].mode);
    CASE(0) CASE(1) CASE(2)
    return c;
}
technique t { pass { VertexProgram = compile vp40 vs(); FragmentProgram = compile fp40 fs(); } }
)";
    CGeffect effect = cgCreateEffect(context, text, nullptr);
    ASSERT_NE(effect, nullptr) << (heard.listings.empty() ? "" : heard.listings.back());
    CGparameter maps = cgGetNamedEffectParameter(effect, "maps");
    ASSERT_NE(maps, nullptr);
    GLuint textures[3];
    glGenTextures(3, textures);
    // The third texture is black on purpose: element 2 can show only through its mode, which adds
    // blue.
    const unsigned char colours[3][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 0, 255}};
    for (int k = 0; k < 3; ++k) {
        glBindTexture(GL_TEXTURE_2D, textures[k]);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, colours[k]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        // The handle of an element leads to the handles of its members. Sampler, vector and float
        // are all set through it and none through a name such as maps[1].clip.
        CGparameter element = cgGetArrayParameter(maps, k);
        ASSERT_NE(element, nullptr);
        cgGLSetTextureParameter(cgGetNamedStructParameter(element, "map"), textures[k]);
        // clip.x is 0.5, 1 and 1.5 for the three elements. It halves the red of element 0 to 128
        // and leaves the green of element 1 at 255.
        const float clip[2] = {0.5f * float(k + 1), 0.0f};
        cgSetParameter2fv(cgGetNamedStructParameter(element, "clip"), clip);
        cgSetParameter1f(cgGetNamedStructParameter(element, "mode"), k == 2 ? 1.0f : 0.0f);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    struct Case {
        int pick;
        std::array<int, 4> want;
    };
    const Case cases[] = {{0, {128, 0, 0, 255}}, {1, {0, 255, 0, 255}}, {2, {0, 0, 255, 255}}};
    // The values and textures are set only once, before the loop. Only pick changes from draw to
    // draw, so a value stored under the wrong element appears as the colour of another case.
    for (const Case& c : cases) {
        cgSetParameter1i(cgGetNamedEffectParameter(effect, "pick"), c.pick);
        draw(effect);
        expect_near(gl.pixel(SIZE / 2, SIZE / 2), c.want, ("element " + std::to_string(c.pick)).c_str());
    }
    EXPECT_TRUE(heard.errors.empty());
    // Errors of GL itself do not reach the Cg handler, so they are asked for separately.
    EXPECT_TRUE(gl.drain_errors().empty());
    glDeleteTextures(3, textures);
}

// Integer rectangles hold four unsigned words per texel, read whole by texel: an open array of
// them takes its size from cgSetArraySize, each element a texture of its own, chosen by a
// uniform. Each case draws byte `shift` of word `word` of the texture `pick` chooses.
TEST_F(Cg_runtime_test, Integer_rectangles_read_whole_words_per_element_of_a_sized_array)
{
    // The red channel carries the chosen byte and the green one the length the program sees. A
    // pick that is not below the length leaves w at zero, so no element beyond the array is
    // touched.
    const char* text = R"(
usamplerRECT words[];
int pick = 0;
int word = 0;
int shift = 0;
float4 vs(float4 p : POSITION) : POSITION { return p; }
float4 fs(float4 wpos : WPOS) : COLOR
{
    uint4 w = uint4(0, 0, 0, 0);
    if (pick < words.length)
        w = texRECTfetch(words[pick], int2(wpos.xy));
    uint v = word == 0 ? w.x : word == 1 ? w.y : word == 2 ? w.z : w.w;
    return float4(float((v >> uint(shift)) & 255u) / 255.0, float(words.length) / 255.0, 0, 1);
}
technique t { pass { VertexProgram = compile vp40 vs(); FragmentProgram = compile fp40 fs(); } }
)";
    // The array has no size yet at this point, and the effect must be created all the same.
    CGeffect effect = cgCreateEffect(context, text, nullptr);
    ASSERT_NE(effect, nullptr) << (heard.listings.empty() ? "" : heard.listings.back());
    CGparameter words = cgGetNamedEffectParameter(effect, "words");
    ASSERT_NE(words, nullptr);
    EXPECT_EQ(CG_ARRAY, cgGetParameterType(words));
    // Texture k holds in every texel the words (k+1) * 0x01020304, 0xFF00AA55, 0x80000000 + k, k.
    GLuint textures[3];
    glGenTextures(3, textures);
    for (unsigned k = 0; k < 3; ++k) {
        std::vector<GLuint> texels;
        for (int i = 0; i < SIZE * SIZE; ++i)
            texels.insert(texels.end(), {(k + 1) * 0x01020304u, 0xFF00AA55u, 0x80000000u + k, k});
        glBindTexture(GL_TEXTURE_RECTANGLE_ARB, textures[k]);
        // An integer format and GL_RGBA_INTEGER keep the words as they are; a normalized format
        // would turn them into fractions and lose their low bits.
        glTexImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, GL_RGBA32UI, SIZE, SIZE, 0, GL_RGBA_INTEGER, GL_UNSIGNED_INT,
                     texels.data());
        // Integer textures can't be filtered linearly: with any other filter the texture would be
        // incomplete and its reads undefined.
        glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
    struct Case {
        int size, pick, word, shift;
        std::array<int, 4> want;
    };
    // Worked for the fourth row: texture 2 holds 3 * 0x01020304 = 0x0306090C as its first word,
    // and shifting by 8 leaves the byte 0x09, so red is 9, with green 3 for the size. In the row
    // for shrinking, 0x80000001 shifted by 24 gives 0x80, which is 128.
    const Case cases[] = {
        {1, 0, 0, 0, {4, 1, 0, 255}},   // the lowest byte of the first word
        {1, 0, 1, 24, {255, 1, 0, 255}}, // the top byte: no bit of a word is lost
        {1, 0, 1, 8, {170, 1, 0, 255}},
        {3, 2, 0, 8, {9, 3, 0, 255}},    // element 2 reads its own texture once the array grows
        {3, 1, 2, 0, {1, 3, 0, 255}},
        {3, 0, 3, 0, {0, 3, 0, 255}},
        {2, 1, 2, 24, {128, 2, 0, 255}}, // and shrinks
        {2, 2, 0, 0, {0, 2, 0, 255}},    // beyond the size: nothing is read
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "size " << c.size << " pick " << c.pick << " word " << c.word << " shift "
                                          << c.shift);
        // The size comes first, since it decides which elements exist. The handles are then
        // fetched again and their textures set again for each case, so none is carried over from
        // another size.
        cgSetArraySize(words, c.size);
        ASSERT_EQ(c.size, cgGetArraySize(words, 0));
        for (int k = 0; k < c.size; ++k) {
            CGparameter element = cgGetArrayParameter(words, k);
            ASSERT_NE(element, nullptr);
            EXPECT_EQ(CG_USAMPLERRECT, cgGetParameterType(element));
            cgGLSetTextureParameter(element, textures[k]);
        }
        cgSetParameter1i(cgGetNamedEffectParameter(effect, "pick"), c.pick);
        cgSetParameter1i(cgGetNamedEffectParameter(effect, "word"), c.word);
        cgSetParameter1i(cgGetNamedEffectParameter(effect, "shift"), c.shift);
        draw(effect);
        // Green must equal the size of this case. It shows that the program drawn follows the new
        // length, although effect and array are the same from the first case to the last.
        expect_near(gl.pixel(SIZE / 2, SIZE / 2), c.want, "centre");
    }
    EXPECT_TRUE(heard.errors.empty()) << (heard.listings.empty() ? "" : heard.listings.back());
    EXPECT_TRUE(gl.drain_errors().empty());
    glDeleteTextures(3, textures);
}

// A rectangle sampled at three coordinates compares the third with the depth texture, as the
// depth layers of transparency peeling are read.
TEST_F(Cg_runtime_test, A_rectangle_read_at_three_coordinates_compares_depths)
{
    const char* text = R"(
samplerRECT layer;
struct V { float4 p : POSITION; float2 uv : TEXCOORD0; };
V vs(float4 p : POSITION, float2 uv : TEXCOORD0) { V o; o.p = p; o.uv = uv; return o; }
float4 fs(float2 uv : TEXCOORD0) : COLOR { float d = texRECT(layer, float3(uv.x * 2, 0.5, 0.5)).x; return float4(d, d, d, 1); }
technique t { pass { VertexProgram = compile vp40 vs(); FragmentProgram = compile fp40 fs(); } }
)";
    CGeffect effect = cgCreateEffect(context, text, nullptr);
    ASSERT_NE(effect, nullptr) << (heard.listings.empty() ? "" : heard.listings.back());
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, texture);
    const float depths[2] = {0.25f, 0.75f};
    // Two texels in one row. The effect reads it at y = 0.5, the middle of that row, and at x =
    // uv.x * 2, which runs over both texels from left to right.
    glTexImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, GL_DEPTH_COMPONENT32, 2, 1, 0, GL_DEPTH_COMPONENT, GL_FLOAT, depths);
    glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // With comparison off, the read would return the stored depth itself, a grey of about 64 on
    // the left, instead of 0 or 1.
    glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_R_TO_TEXTURE);
    // The result is 1 where the third coordinate is greater than the stored depth: 0.5 > 0.25
    // gives white on the left and 0.5 > 0.75 gives black on the right.
    glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_COMPARE_FUNC, GL_GREATER);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
    cgGLSetTextureParameter(cgGetNamedEffectParameter(effect, "layer"), texture);
    draw(effect);
    // 0.5 lies behind the left texel's 0.25 and in front of the right one's 0.75.
    expect_near(gl.pixel(SIZE / 4, SIZE / 2), {255, 255, 255, 255}, "behind the stored depth");
    expect_near(gl.pixel(SIZE * 3 / 4, SIZE / 2), {0, 0, 0, 255}, "in front of the stored depth");
    EXPECT_TRUE(heard.errors.empty());
    EXPECT_TRUE(gl.drain_errors().empty());
    glDeleteTextures(1, &texture);
}

// The position goes through untouched and tint has a default, so this effect fills the target
// without any parameter being set.
const char* const k_tinted = R"(
float4 tint = {0.25, 0.5, 0.75, 1.0};
float4 vs(float4 p : POSITION) : POSITION { return p; }
float4 fs() : COLOR { return tint; }
technique t { pass { VertexProgram = compile vp40 vs(); FragmentProgram = compile fp40 fs(); } }
)";

// Links in a context of its own that shares the drawing context's objects, as the editor's
// canvas lends one, or refuses to; counts what the runtime asks of it.
class Shared_link_context : public QV::CGRT::Link_context {
public:
    // With refuse set, enter counts the request and says no, so a test can see what the runtime
    // does without the lent context.
    explicit Shared_link_context(bool refuse) : m_refuse(refuse) {}
    ~Shared_link_context() override { release(); }
    // The object owns a GLX context, which a copy would destroy a second time.
    Shared_link_context(const Shared_link_context&) = delete;
    Shared_link_context& operator=(const Shared_link_context&) = delete;

    // Remembers what is current, so that leave can bring it back, then makes its own context
    // current on the same drawables. That context is created on the first entry and kept until
    // release. On a false return the drawing context is still the current one, so no leave is
    // needed.
    bool enter() override
    {
        ++entered;
        if (m_refuse)
            return false;
        m_display = glXGetCurrentDisplay();
        m_draw = glXGetCurrentDrawable();
        m_read = glXGetCurrentReadDrawable();
        m_drawing = glXGetCurrentContext();
        if (!m_context) {
            int id = 0;
            // Asks for the configuration of the drawing context and creates the new one from the
            // same, so that it fits the drawables it is made current on. It is created with the
            // drawing context as its share partner, which makes linked programs visible in both.
            glXQueryContext(m_display, m_drawing, GLX_FBCONFIG_ID, &id);
            const int wanted[] = {GLX_FBCONFIG_ID, id, 0};
            int count = 0;
            GLXFBConfig* configs = glXChooseFBConfig(m_display, DefaultScreen(m_display), wanted, &count);
            if (configs && count > 0)
                m_context = glXCreateNewContext(m_display, configs[0], GLX_RGBA_TYPE, m_drawing, True);
            // Xlib owns the memory of the list, so it is freed with XFree, also when it is empty
            // or the context could not be created.
            if (configs)
                XFree(configs);
            if (!m_context)
                return false;
            // Counts contexts that were really created; entries that reuse the existing one do not
            // raise it.
            ++made;
        }
        return glXMakeContextCurrent(m_display, m_draw, m_read, m_context);
    }
    // Only meaningful after an enter that returned true, since it restores the display, drawables
    // and context stored there.
    void leave() override
    {
        ++left;
        // Tells whether the runtime came back with the lent context still current. One wrong leave
        // keeps the flag false for good.
        left_from_linking = left_from_linking && glXGetCurrentContext() == m_context;
        glXMakeContextCurrent(m_display, m_draw, m_read, m_drawing);
    }
    // May be called repeatedly: the null set at the end turns a second call into nothing and makes
    // the next enter create a new context. The runtime reaches it through release_link_context,
    // and the destructor calls it too.
    void release() override
    {
        if (m_context)
            glXDestroyContext(m_display, m_context);
        m_context = nullptr;
    }
    bool holds_context() const { return m_context != nullptr; }

    int entered = 0;
    int left = 0;
    int made = 0;
    bool left_from_linking = true;

private:
    bool m_refuse;
    Display* m_display = nullptr;
    GLXDrawable m_draw = 0;
    GLXDrawable m_read = 0;
    // The drawing context is only borrowed and never destroyed here; m_context is the one this
    // object owns.
    GLXContext m_drawing = nullptr;
    GLXContext m_context = nullptr;
};

// Lends the context for one test and takes it back whatever the test's end.
struct Lent {
    explicit Lent(QV::CGRT::Link_context* context) { QV::CGRT::set_link_context(context); }
    ~Lent() { QV::CGRT::set_link_context(nullptr); }
};

TEST_F(Cg_runtime_test, Programs_linked_in_a_lent_context_draw_in_the_drawing_one_and_outlive_the_lent_one)
{
    Shared_link_context lent(false);
    // Declared after lent and so destroyed before it: the runtime has let go of the pointer by the
    // time the object behind it ends.
    Lent lending(&lent);
    const GLXContext drawing = glXGetCurrentContext();
    CGeffect effect = cgCreateEffect(context, k_tinted, nullptr);
    ASSERT_NE(effect, nullptr);
    draw(effect);
    expect_near(gl.pixel(SIZE / 2, SIZE / 2), {64, 128, 191, 255}, "linked in the lent context");
    // One entry serves both the vertex and the fragment program of the pass, and it is matched by
    // one leave.
    EXPECT_EQ(lent.entered, 1);
    EXPECT_EQ(lent.left, 1);
    EXPECT_TRUE(lent.left_from_linking);
    EXPECT_EQ(glXGetCurrentContext(), drawing);

    // The lent context goes; the program it linked stays the drawing context's.
    QV::CGRT::release_link_context();
    EXPECT_FALSE(lent.holds_context());
    // Cleared, so that the colour below has to come from the second draw and not from the first.
    glClear(GL_COLOR_BUFFER_BIT);
    draw(effect);
    expect_near(gl.pixel(SIZE / 2, SIZE / 2), {64, 128, 191, 255}, "after the lent context went");
    // Still one: drawing again uses the program already linked, which lives on in the shared
    // objects while the drawing context exists.
    EXPECT_EQ(lent.entered, 1);

    // A later effect has it made again.
    CGeffect other = cgCreateEffect(context, k_tinted, nullptr);
    ASSERT_NE(other, nullptr);
    cgSetParameter4fv(cgGetNamedEffectParameter(other, "tint"), std::array<float, 4>{0, 1, 0, 1}.data());
    draw(other);
    expect_near(gl.pixel(SIZE / 2, SIZE / 2), {0, 255, 0, 255}, "linked in the context made again");
    // One context from before the release and one from after it. The green tint also shows that
    // the picture is the second effect's and not what the first one left.
    EXPECT_EQ(lent.made, 2);
    EXPECT_EQ(lent.left, 2);
    EXPECT_EQ(glXGetCurrentContext(), drawing);
    EXPECT_TRUE(gl.drain_errors().empty());
}

TEST_F(Cg_runtime_test, Programs_are_linked_in_the_current_context_when_the_lent_one_refuses_and_fixed_passes_ask_for_none)
{
    struct Case {
        const char* name;
        bool refuse;
        const char* text;
        std::array<int, 4> colour;
        // How often enter is called. A refusal is asked for once and then accepted; a pass without
        // programs has nothing to link and does not ask.
        int entered;
    } cases[] = {
        {"refused", true, k_tinted, {64, 128, 191, 255}, 1},
        {"fixed functions", false, R"(
technique t { pass { BlendEnable = false; } }
)",
         {255, 255, 255, 255}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shared_link_context lent(c.refuse);
        Lent lending(&lent);
        const GLXContext drawing = glXGetCurrentContext();
        CGeffect effect = cgCreateEffect(context, c.text, nullptr);
        ASSERT_NE(effect, nullptr);
        glClear(GL_COLOR_BUFFER_BIT);
        // The pass with fixed functions takes its colour from here; the other effect writes tint
        // and ignores it.
        glColor4f(1, 1, 1, 1);
        draw(effect);
        expect_near(gl.pixel(SIZE / 2, SIZE / 2), c.colour, c.name);
        EXPECT_EQ(lent.entered, c.entered);
        // An enter that returned false must not be followed by leave, which would restore a
        // context that was never stored.
        EXPECT_EQ(lent.left, 0);
        EXPECT_EQ(lent.made, 0);
        EXPECT_EQ(glXGetCurrentContext(), drawing);
        cgDestroyEffect(effect);
    }
}

TEST_F(Cg_runtime_test, Render_states_of_a_pass_are_set_and_then_undone)
{
    const char* text = R"(
float4 vs(float4 p : POSITION) : POSITION { return p; }
float4 fs() : COLOR { return float4(1, 1, 1, 0.5); }
technique t { pass { BlendEnable = true; BlendFunc = int2(SrcAlpha, OneMinusSrcAlpha); DepthMask = false;
                     VertexProgram = compile vp40 vs(); FragmentProgram = compile fp40 fs(); } }
)";
    CGeffect effect = cgCreateEffect(context, text, nullptr);
    ASSERT_NE(effect, nullptr);
    // The background needs alpha 1 for the blended alpha below, unlike the zero that SetUp clears
    // to.
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    draw(effect);
    // Colour is 1 * 0.5 + 0 * 0.5 = 0.5, so 128. Alpha goes through the same factors: 0.5 * 0.5 +
    // 1 * 0.5 = 0.75, so 191.
    expect_near(gl.pixel(SIZE / 2, SIZE / 2), {128, 128, 128, 191}, "blended");
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    // Starts at the value that would fail the check, as program does with -1 below, so a query
    // that writes nothing is noticed.
    GLboolean mask = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
    EXPECT_TRUE(mask);
    GLint program = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    EXPECT_EQ(program, 0);
}

TEST_F(Cg_runtime_test, An_effect_that_cannot_be_made_is_null_with_its_listing_at_the_effect_line)
{
    struct Case {
        const char* text;
        const char* listing_start;
    } cases[] = {
        {"float4 c;\n\ntechnique t { pass { DepthTestEnable = ; } }\n", "(3) : error C0000: syntax error"},
        {"float4 c;\nfloat4 fs() : COLOR {\n  return c * nothing;\n}\n"
         "technique t { pass { FragmentProgram = compile fp40 fs(); } }\n",
         "(3) : error"},
        {"technique t { pass { FragmentProgram = compile xp99 fs(); } }\n", "(1) : error C3001"},
    };
    for (const Case& c : cases) {
        // Emptied in place for each case. The handler keeps its pointer to this object, and the
        // count of one below holds for this text alone.
        heard = Heard();
        EXPECT_EQ(cgCreateEffect(context, c.text, nullptr), nullptr) << c.text;
        ASSERT_EQ(heard.errors.size(), 1u) << c.text;
        EXPECT_EQ(heard.errors[0], CG_COMPILER_ERROR);
        EXPECT_EQ(heard.listings[0].rfind(c.listing_start, 0), 0u) << heard.listings[0];
    }
}

TEST_F(Cg_runtime_test, Unsupported_profiles_and_missing_entries_fail_only_their_technique)
{
    const char* text = R"(
float4 fs() : COLOR { return 1; }
technique old { pass { FragmentProgram = compile fp30 fs(); } }
technique good { pass { FragmentProgram = compile fp40 fs(); } pass two { FragmentProgram = compile fp40 fs(); } }
technique missing { pass { FragmentProgram = compile fp40 nowhere(); } }
)";
    // Here the effect is made, although two of its techniques can't run: one good technique is
    // enough, and the others fail only when they are validated.
    CGeffect effect = cgCreateEffect(context, text, nullptr);
    ASSERT_NE(effect, nullptr) << (heard.listings.empty() ? "" : heard.listings.back());
    std::vector<int> valid;
    for (CGtechnique t = cgGetFirstTechnique(effect); t; t = cgGetNextTechnique(t))
        valid.push_back(cgValidateTechnique(t));
    EXPECT_EQ(valid, (std::vector<int>{0, 1, 0}));
    CGtechnique good = cgGetNamedTechnique(effect, "good");
    EXPECT_TRUE(cgIsTechniqueValidated(good));
    // A pass without a name answers null here, while the parser keeps an empty string for it.
    EXPECT_EQ(cgGetPassName(cgGetFirstPass(good)), nullptr);
    EXPECT_STREQ(cgGetPassName(cgGetNextPass(cgGetFirstPass(good))), "two");
    EXPECT_TRUE(cgGLIsProfileSupported(CG_PROFILE_VP40));
    EXPECT_TRUE(cgGLIsProfileSupported(CG_PROFILE_FP40));
    EXPECT_EQ(cgGLGetLatestProfile(CG_GL_VERTEX), CG_PROFILE_VP40);
    EXPECT_STREQ(cgGetProfileString(CG_PROFILE_FP40), "fp40");
}

} // namespace

namespace {

TEST_F(Cg_runtime_test, Literal_parameters_are_compiled_in_and_a_change_recompiles)
{
    CGeffect effect = cgCreateEffect(context, R"(
float4 tint = {0, 0, 1, 1};
float4 vs(float4 p : POSITION) : POSITION { return p; }
float4 fs() : COLOR { return tint; }
technique t { pass { VertexProgram = compile vp40 vs(); FragmentProgram = compile fp40 fs(); } }
)",
                                     nullptr);
    ASSERT_NE(effect, nullptr);
    CGparameter tint = cgGetNamedEffectParameter(effect, "tint");
    // A literal's value is written into the program text when it is compiled, not uploaded, so
    // each new value needs another compilation.
    cgSetParameterVariability(tint, CG_LITERAL);
    const float red[4] = {1, 0, 0, 1};
    cgSetParameter4fv(tint, red);
    draw(effect);
    expect_near(gl.pixel(SIZE / 2, SIZE / 2), {255, 0, 0, 255}, "literal red");
    CGtechnique t = cgGetFirstTechnique(effect);
    CGpass pass = cgGetFirstPass(t);
    std::string fragment;
    // Walks the states of the pass for the one that holds the fragment program. States without a
    // program give null and are skipped, and the vertex program is sorted out by its profile.
    for (CGstateassignment a = cgGetFirstStateAssignment(pass); a; a = cgGetNextStateAssignment(a))
        if (CGprogram p = cgGetProgramStateAssignmentValue(a))
            if (cgGetProgramProfile(p) == CG_PROFILE_FP40)
                fragment = cgGetProgramString(p, CG_COMPILED_PROGRAM);
    // tint would be the only vec4 uniform of the fragment program, so its absence shows that the
    // value was compiled in.
    EXPECT_EQ(fragment.find("uniform vec4"), std::string::npos) << fragment;
    const float green[4] = {0, 1, 0, 1};
    cgSetParameter4fv(tint, green);
    draw(effect);
    expect_near(gl.pixel(SIZE / 2, SIZE / 2), {0, 255, 0, 255}, "literal green");
    // The same value set again, as every draw sets it, compiles nothing anew.
    const unsigned long translations = QV::CGRT::translations_made();
    cgSetParameter4fv(tint, green);
    draw(effect);
    expect_near(gl.pixel(SIZE / 2, SIZE / 2), {0, 255, 0, 255}, "literal green again");
    // Comparing the counter before and after catches a needless compilation, which the picture,
    // being the same, would not show.
    EXPECT_EQ(QV::CGRT::translations_made(), translations);
    // Back to a uniform: the value is uploaded again.
    cgSetParameterVariability(tint, CG_UNIFORM);
    // Set after the change of variability. Red had been compiled in before, so the check tells
    // that the literal green of the last draw no longer stands in the program.
    cgSetParameter4fv(tint, red);
    draw(effect);
    expect_near(gl.pixel(SIZE / 2, SIZE / 2), {255, 0, 0, 255}, "uniform red");
    EXPECT_TRUE(heard.errors.empty());
}

// Interfaces as the editor's surfaces use them: a light array of two user types and an
// environment handed to a function, each instance's members set after connecting.
const char* const k_interfaces = R"(
struct State { float3 normal; };
interface ILight { float3 eval(State s); };
interface IColor { float4 eval(State s); };
ILight __light_shaders[];
IColor __environment_shader;
float4 through(State s, IColor env) { return env.eval(s); }
float4 vs(float4 p : POSITION) : POSITION { return p; }
float4 fs() : COLOR
{
    State s; s.normal = float3(0, 0, 1);
    float4 c = through(s, __environment_shader);
    for (int i = 0; i < __light_shaders.length; i++)
        c.rgb += __light_shaders[i].eval(s);
    return c;
}
struct red_light : ILight { float __level; float3 eval(State s) { return float3(__level, 0, 0); } };
struct green_light : ILight { float3 colour; float3 eval(State s) { return colour * s.normal.z; } };
struct sky : IColor { float4 __base; float4 eval(State s) { return __base; } };
technique t { pass { VertexProgram = compile vp40 vs(); FragmentProgram = compile fp40 fs(); } }
)";

TEST_F(Cg_runtime_test, Interfaces_draw_the_user_types_connected_to_them_and_a_new_set_recompiles)
{
    CGeffect effect = cgCreateEffect(context, k_interfaces, nullptr);
    ASSERT_NE(effect, nullptr) << (heard.listings.empty() ? "" : heard.listings.back());
    CGparameter lights = cgGetNamedEffectParameter(effect, "__light_shaders");
    CGparameter environment = cgGetNamedEffectParameter(effect, "__environment_shader");
    ASSERT_NE(lights, nullptr);
    ASSERT_NE(environment, nullptr);
    EXPECT_EQ(cgGetParameterType(lights), CG_ARRAY);
    EXPECT_EQ(cgGetParameterClass(environment), CG_PARAMETERCLASS_OBJECT);
    // Nothing connected: the lights loop runs no time and the environment answers zeros.
    draw(effect);
    expect_near(gl.pixel(SIZE / 2, SIZE / 2), {0, 0, 0, 0}, "nothing connected");

    // User types are looked up by name in the effect that declares them, and parameters of these
    // types are then created in the context, outside the effect.
    const CGtype ilight = cgGetNamedUserType(effect, "ILight");
    CGparameter array = cgCreateParameterArray(context, ilight, 2);
    ASSERT_NE(array, nullptr);
    CGparameter red = cgCreateParameter(context, cgGetNamedUserType(effect, "red_light"));
    CGparameter green = cgCreateParameter(context, cgGetNamedUserType(effect, "green_light"));
    CGparameter base = cgCreateParameter(context, cgGetNamedUserType(effect, "sky"));
    cgConnectParameter(red, cgGetArrayParameter(array, 0));
    cgConnectParameter(green, cgGetArrayParameter(array, 1));
    // The lights reach the effect in two steps: red and green are connected to the elements of
    // array, and array as a whole to __light_shaders, which takes its length of 2 from it.
    cgConnectParameter(array, lights);
    cgConnectParameter(base, environment);
    // Values are set on the created instances and have to travel along the connections to the
    // program's uniforms.
    cgSetParameter1f(cgGetNamedStructParameter(red, "__level"), 0.5f);
    const float colour[3] = {0, 0.25f, 0}, sky_base[4] = {0, 0, 1, 1};
    cgSetParameter3fv(cgGetNamedStructParameter(green, "colour"), colour);
    cgSetParameter4fv(cgGetNamedStructParameter(base, "__base"), sky_base);
    draw(effect);
    // The sky gives (0, 0, 1, 1); the red light adds 0.5 to red and the green one 0.25 to green,
    // as its normal has z = 1.
    expect_near(gl.pixel(SIZE / 2, SIZE / 2), {128, 64, 255, 255}, "two lights and the sky");
    // A new value reaches the compiled set without a new compilation.
    cgSetParameter1f(cgGetNamedStructParameter(red, "__level"), 1.0f);
    draw(effect);
    expect_near(gl.pixel(SIZE / 2, SIZE / 2), {255, 64, 255, 255}, "a brighter red light");
    // One light fewer, and the red light gone: the set is compiled again.
    cgSetArraySize(array, 1);
    // Destroying the instance also ends its connection to element 0, which then takes the green
    // light. Element 1, where that light was before, is gone with the smaller size.
    cgDestroyParameter(red);
    cgConnectParameter(green, cgGetArrayParameter(array, 0));
    draw(effect);
    expect_near(gl.pixel(SIZE / 2, SIZE / 2), {0, 64, 255, 255}, "the green light alone");
    // Back to a red and a green light, with a new red instance: the set was compiled before.
    const unsigned long translations = QV::CGRT::translations_made();
    // Growing the array again brings back an element 1 with nothing connected, so both connections
    // are made anew, element 0 with an instance that did not exist before.
    cgSetArraySize(array, 2);
    CGparameter other_red = cgCreateParameter(context, cgGetNamedUserType(effect, "red_light"));
    cgSetParameter1f(cgGetNamedStructParameter(other_red, "__level"), 0.25f);
    cgConnectParameter(other_red, cgGetArrayParameter(array, 0));
    cgConnectParameter(green, cgGetArrayParameter(array, 1));
    draw(effect);
    expect_near(gl.pixel(SIZE / 2, SIZE / 2), {64, 64, 255, 255}, "a new red light and the green one");
    // The set of types, red then green, is the one compiled first, and a different instance of
    // red_light does not make it a new one. Only its value, 0.25, differs, which gives 64 in red.
    EXPECT_EQ(QV::CGRT::translations_made(), translations) << "the set is translated once";
    EXPECT_TRUE(heard.errors.empty()) << (heard.listings.empty() ? "" : heard.listings.back());
}

} // namespace

namespace {

// The generated surfaces declare the light and colour interfaces whether or not they read a
// light: a declaration with no parameter of it is still no interface to the translator.
const char* const k_interface_unused = R"(
interface ILight { float3 eval(float3 n); };
struct red_light : ILight { float3 eval(float3 n) { return float3(1, 0, 0); } };
float4 vs(float4 p : POSITION) : POSITION { return p; }
float4 fs() : COLOR { return float4(0, 0.5, 0, 1); }
technique t { pass { VertexProgram = compile vp40 vs(); FragmentProgram = compile fp40 fs(); } }
)";

TEST_F(Cg_runtime_test, An_interface_no_parameter_uses_is_compiled_away)
{
    // The only technique needs both programs to compile, so an interface left in the text would
    // already show here as a null effect with a listing.
    CGeffect effect = cgCreateEffect(context, k_interface_unused, nullptr);
    ASSERT_NE(effect, nullptr) << (heard.listings.empty() ? "" : heard.listings.back());
    draw(effect);
    expect_near(gl.pixel(SIZE / 2, SIZE / 2), {0, 128, 0, 255}, "the fragment colour");
    EXPECT_TRUE(heard.errors.empty()) << (heard.listings.empty() ? "" : heard.listings.back());
}

} // namespace
