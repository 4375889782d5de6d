// A lit, tinted material through our Cg runtime against the same material written as GLSL on
// the same context. First activation: the effect is made, its technique validated (programs
// translated through glslang and spirv-cross, then compiled and linked by the driver) and its
// pass set and reset once; the peer compiles and links the GLSL pair, looks its uniforms up
// and makes the program current with its values. Each text is one neither side has seen (a
// numbered comment changes it, so neither our translations nor the driver's shader cache
// answer); "again" makes the same text each time, as a material compiled again does (after a
// flush, a recompilation or on another context), on both sides. Cached activation: one pass
// set (program, render states and every value) and reset; the peer makes the program current,
// sends the same values and makes no program current again.
#include "bench/ratio_reporter.h"
#include "hwrender/cg/cg_runtime.h"
#include "opengl/ext/ogl_ext.h"
#include "opengl/testing/ogl_test_context.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace {

// SCALE is a placeholder, not Cg: numbered() must replace it before the text is compiled. The
// light and the two colours take their values from the initialisers here, so the benchmarks set
// only the two matrices. These initialisers have to stay equal to LIGHT, DIFFUSE and AMBIENT, or
// the two sides no longer shade alike.
const char* const EFFECT = R"(
float4x4 mvp;
float4x4 object_to_world;
float3 light_direction = {0.3, 0.5, 0.8};
float4 diffuse = {0.8, 0.6, 0.4, 1.0};
float4 ambient = {0.1, 0.1, 0.1, 1.0};
struct V { float4 p : POSITION; float3 n : TEXCOORD0; };
V vs(float4 p : POSITION, float3 n : NORMAL)
{
    V o;
    o.p = mul(mvp, p);
    o.n = mul((float3x3)object_to_world, n);
    return o;
}
float4 fs(float3 n : TEXCOORD0) : COLOR
{
    float d = saturate(dot(normalize(n), normalize(light_direction)));
    return ambient + diffuse * (d * SCALE);
}
technique t { pass { DepthTestEnable = true;
                     VertexProgram = compile vp40 vs(); FragmentProgram = compile fp40 fs(); } }
)";

// The vector stands on the left because activate() uploads without transposing: the first four
// floats of the array become column 0, and gl_Vertex * mvp takes its x from the dot product with
// that column. That is what mul(mvp, p) does in the effect with the same array read by rows.
const char* const VERTEX = "#version 130\n"
                           "uniform mat4 mvp;\nuniform mat4 object_to_world;\nout vec3 n;\n"
                           "void main() { gl_Position = gl_Vertex * mvp; n = gl_Normal * mat3(object_to_world); }\n";
// The same formula as fs() in the effect, with clamp to 0..1 for saturate. It needs numbered() for
// SCALE too, and a change to the arithmetic on one side belongs on the other.
const char* const FRAGMENT = "#version 130\n"
                             "uniform vec3 light_direction;\nuniform vec4 diffuse;\nuniform vec4 ambient;\nin vec3 n;\n"
                             "void main() { float d = clamp(dot(normalize(n), normalize(light_direction)), 0.0, 1.0);\n"
                             "  gl_FragColor = ambient + diffuse * (d * SCALE); }\n";

// It equals its own transpose, so it reads the same by rows or by columns. Any other matrix would
// depend on the order each side expects.
const float IDENTITY[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
const float LIGHT[3] = {0.3f, 0.5f, 0.8f};
const float DIFFUSE[4] = {0.8f, 0.6f, 0.4f, 1.0f};
const float AMBIENT[4] = {0.1f, 0.1f, 0.1f, 1.0f};

// One context serves the whole process. It is made on the first call, and each benchmark checks
// ready() before its first GL or Cg call.
QV::OPENGL::TESTING::Ogl_test_context& gl()
{
    static QV::OPENGL::TESTING::Ogl_test_context context;
    return context;
}

// The text with a scale of its own in the fragment code, so that neither our translations nor
// the driver's shader cache have seen the program before.
std::string numbered(const char* text, std::uint64_t n)
{
    std::string out = text;
    // Digits past float precision: the value stays 1, the text is new.
    const std::string scale = "1.00000000" + std::to_string(n);
    // Resuming the search at the replaced spot ends the loop because the scale holds no "SCALE"
    // itself. For n = 7 it is 1.000000007; whatever the digits, they add less than 0.00000001,
    // while the next float above 1 is about 0.00000012 away, so rounding gives exactly 1.
    for (std::size_t at = out.find("SCALE"); at != std::string::npos; at = out.find("SCALE", at))
        out.replace(at, 5, scale);
    return out;
}

// Holds only GL names and has no destructor: whoever makes one calls glDeleteProgram on program
// while the context is current. A copy would share the same program.
struct Glsl_material {
    GLuint program = 0;
    GLint locations[5] = {-1, -1, -1, -1, -1};

    Glsl_material(const QV::OPENGL::Ogl_extensions* ext, const char* vertex, const char* fragment)
    {
        GLuint shaders[2] = {ext->glCreateShader(GL_VERTEX_SHADER), ext->glCreateShader(GL_FRAGMENT_SHADER)};
        const char* texts[2] = {vertex, fragment};
        program = ext->glCreateProgram();
        for (int i = 0; i < 2; ++i) {
            // The null length array tells GL that the text ends at its null character.
            ext->glShaderSource(shaders[i], 1, &texts[i], nullptr);
            ext->glCompileShader(shaders[i]);
            ext->glAttachShader(program, shaders[i]);
        }
        ext->glLinkProgram(program);
        // A shader still attached is only marked for deletion, so deleting the program later frees
        // both shaders with it.
        for (GLuint s : shaders)
            ext->glDeleteShader(s);
        // The order fixes what each index of locations means, and activate() relies on it: 0 and 1
        // are the matrices, 2 the light, 3 and 4 the colours. The lookup has to follow the link,
        // which assigns the locations. A name that is not an active uniform gives -1, and GL
        // ignores values sent there.
        const char* names[5] = {"mvp", "object_to_world", "light_direction", "diffuse", "ambient"};
        for (int i = 0; i < 5; ++i)
            locations[i] = ext->glGetUniformLocation(program, names[i]);
    }
    void activate(const QV::OPENGL::Ogl_extensions* ext) const
    {
        // glUniform calls write to the current program, so this has to come before them.
        ext->glUseProgram(program);
        ext->glUniformMatrix4fv(locations[0], 1, GL_FALSE, IDENTITY);
        ext->glUniformMatrix4fv(locations[1], 1, GL_FALSE, IDENTITY);
        ext->glUniform3fv(locations[2], 1, LIGHT);
        ext->glUniform4fv(locations[3], 1, DIFFUSE);
        ext->glUniform4fv(locations[4], 1, AMBIENT);
    }
};

// A counter over the whole run, so that no text repeats between runs of one benchmark; it
// starts from the clock, since the driver keeps its compiled programs across processes.
std::uint64_t& text_number()
{
    // The remainder is below 10^12 and the product below 10^15, which fits easily in 64 bits. The
    // factor leaves 1000 numbers for each clock tick: a start at tick 5 counts 5001, 5002 and so
    // on, and one at tick 6 begins from 6000. Callers increment through the reference, so both
    // first-activation benchmarks draw from one sequence.
    static std::uint64_t n =
        std::uint64_t(std::chrono::system_clock::now().time_since_epoch().count()) % 1000000000000ull * 1000;
    return n;
}

// The work of one first activation, shared by the numbered and the repeated benchmark so that they
// differ only in the text they pass. The context is the caller's, with the states already
// registered; the effect is destroyed here so that the next call has to build it anew.
void cgfx_activate_once(benchmark::State& state, CGcontext context, const char* text)
{
    CGeffect effect = cgCreateEffect(context, text, nullptr);
    CGtechnique technique = cgGetFirstTechnique(effect);
    if (!effect || !cgValidateTechnique(technique)) {
        state.SkipWithError("the effect does not validate");
        return;
    }
    // The value is read in row order, and the count is 16 for a 4x4 matrix.
    cgSetParameterValuefr(cgGetNamedEffectParameter(effect, "mvp"), 16, IDENTITY);
    cgSetParameterValuefr(cgGetNamedEffectParameter(effect, "object_to_world"), 16, IDENTITY);
    CGpass pass = cgGetFirstPass(technique);
    cgSetPassState(pass);
    cgResetPassState(pass);
    // Waits for the driver to finish, so that work it put off counts in this iteration. The GLSL
    // side does the same before it deletes its program.
    glFinish();
    cgDestroyEffect(effect);
}

void cgfx_first_activation(benchmark::State& state)
{
    if (!gl().ready()) {
        state.SkipWithError(gl().problem().c_str());
        return;
    }
    CGcontext context = cgCreateContext();
    // The states have to be registered before the effect is made, so that assignments such as
    // DepthTestEnable and VertexProgram in its pass are known. Like making the context, this stays
    // outside the timed loop.
    cgGLRegisterStates(context);
    for (auto _ : state) {
        const std::string text = numbered(EFFECT, ++text_number());
        cgfx_activate_once(state, context, text.c_str());
    }
    cgDestroyContext(context);
    state.SetItemsProcessed(state.iterations());
}

void glsl_first_activation(benchmark::State& state)
{
    if (!gl().ready()) {
        state.SkipWithError(gl().problem().c_str());
        return;
    }
    const QV::OPENGL::Ogl_extensions* ext = gl().ext();
    for (auto _ : state) {
        const std::uint64_t n = ++text_number();
        // Both texts take the one number n. Building them is timed, as building the effect's text
        // is on the other side.
        const std::string vertex = numbered(VERTEX, n), fragment = numbered(FRAGMENT, n);
        Glsl_material material(ext, vertex.c_str(), fragment.c_str());
        material.activate(ext);
        // A program that is still current is only marked by glDeleteProgram, so it is released
        // first and the deletion takes effect within the iteration.
        ext->glUseProgram(0);
        glFinish();
        ext->glDeleteProgram(material.program);
    }
    state.SetItemsProcessed(state.iterations());
}

void cgfx_first_activation_again(benchmark::State& state)
{
    if (!gl().ready()) {
        state.SkipWithError(gl().problem().c_str());
        return;
    }
    CGcontext context = cgCreateContext();
    cgGLRegisterStates(context);
    // Number 0 is used for the repeated text, which still has to pass through numbered() to lose
    // its placeholder. It is built once, outside the timing.
    const std::string text = numbered(EFFECT, 0);
    for (auto _ : state)
        cgfx_activate_once(state, context, text.c_str());
    cgDestroyContext(context);
    state.SetItemsProcessed(state.iterations());
}

void glsl_first_activation_again(benchmark::State& state)
{
    if (!gl().ready()) {
        state.SkipWithError(gl().problem().c_str());
        return;
    }
    const QV::OPENGL::Ogl_extensions* ext = gl().ext();
    // The same fixed number as the Cg side, so each iteration hands the driver identical texts.
    const std::string vertex = numbered(VERTEX, 0), fragment = numbered(FRAGMENT, 0);
    for (auto _ : state) {
        Glsl_material material(ext, vertex.c_str(), fragment.c_str());
        material.activate(ext);
        ext->glUseProgram(0);
        glFinish();
        ext->glDeleteProgram(material.program);
    }
    state.SetItemsProcessed(state.iterations());
}

// Making the effect, validating it and setting the matrices all happen before the loop, so the
// timing covers only setting and resetting the pass.
void cgfx_cached_activation(benchmark::State& state)
{
    if (!gl().ready()) {
        state.SkipWithError(gl().problem().c_str());
        return;
    }
    CGcontext context = cgCreateContext();
    cgGLRegisterStates(context);
    const std::string text = numbered(EFFECT, 0);
    CGeffect effect = cgCreateEffect(context, text.c_str(), nullptr);
    CGtechnique technique = cgGetFirstTechnique(effect);
    if (!effect || !cgValidateTechnique(technique)) {
        state.SkipWithError("the effect does not validate");
        cgDestroyContext(context);
        return;
    }
    cgSetParameterValuefr(cgGetNamedEffectParameter(effect, "mvp"), 16, IDENTITY);
    cgSetParameterValuefr(cgGetNamedEffectParameter(effect, "object_to_world"), 16, IDENTITY);
    CGpass pass = cgGetFirstPass(technique);
    for (auto _ : state) {
        cgSetPassState(pass);
        cgResetPassState(pass);
    }
    // The timing has already stopped when the loop ends. This drains the queued commands so that
    // they do not run into the next benchmark.
    glFinish();
    cgDestroyContext(context);
    state.SetItemsProcessed(state.iterations());
}

void glsl_cached_activation(benchmark::State& state)
{
    if (!gl().ready()) {
        state.SkipWithError(gl().problem().c_str());
        return;
    }
    const QV::OPENGL::Ogl_extensions* ext = gl().ext();
    const std::string vertex = numbered(VERTEX, 0), fragment = numbered(FRAGMENT, 0);
    Glsl_material material(ext, vertex.c_str(), fragment.c_str());
    for (auto _ : state) {
        // Matches the pass's DepthTestEnable and its reset: GL_ENABLE_BIT saves the depth test
        // flag and glPopAttrib brings it back. The current program is not part of that group,
        // hence the separate glUseProgram(0).
        glPushAttrib(GL_ENABLE_BIT);
        glEnable(GL_DEPTH_TEST);
        material.activate(ext);
        ext->glUseProgram(0);
        glPopAttrib();
    }
    glFinish();
    ext->glDeleteProgram(material.program);
    state.SetItemsProcessed(state.iterations());
}

// The same cached activation with a light loop through an interface array of four connected
// instances; the peer sums the same four colours from a uniform array.
const char* const LIGHTS_EFFECT = R"(
float4x4 mvp;
interface ILight { float3 eval(float3 n); };
ILight lights[];
struct coloured : ILight { float3 colour; float3 eval(float3 n) { return colour * saturate(n.z); } };
float4 vs(float4 p : POSITION) : POSITION { return mul(mvp, p); }
float4 fs() : COLOR
{
    float3 c = 0;
    for (int i = 0; i < lights.length; i++)
        c += lights[i].eval(float3(0, 0, 1));
    return float4(c, 1);
}
technique t { pass { VertexProgram = compile vp40 vs(); FragmentProgram = compile fp40 fs(); } }
)";

const char* const LIGHTS_VERTEX = "#version 130\nuniform mat4 mvp;\nvoid main() { gl_Position = gl_Vertex * mvp; }\n";
// The effect evaluates each light with the normal (0, 0, 1), where saturate(n.z) is 1, so a light
// adds its whole colour and a plain sum gives the same result.
const char* const LIGHTS_FRAGMENT = "#version 130\nuniform vec3 colours[4];\n"
                                    "void main() { vec3 c = vec3(0.0);\n"
                                    "  for (int i = 0; i < 4; i++) c += colours[i];\n"
                                    "  gl_FragColor = vec4(c, 1.0); }\n";
// Four RGB triples, light i starting at index 3 * i. Their sum, and so the colour both fragment
// programs return, is (0.55, 0.85, 0.65).
const float COLOURS[12] = {0.1f, 0.2f, 0.3f, 0.2f, 0.1f, 0.0f, 0.0f, 0.3f, 0.1f, 0.25f, 0.25f, 0.25f};

void cgfx_cached_activation_lights(benchmark::State& state)
{
    if (!gl().ready()) {
        state.SkipWithError(gl().problem().c_str());
        return;
    }
    CGcontext context = cgCreateContext();
    cgGLRegisterStates(context);
    CGeffect effect = cgCreateEffect(context, LIGHTS_EFFECT, nullptr);
    if (!effect) {
        state.SkipWithError("the effect cannot be made");
        cgDestroyContext(context);
        return;
    }
    // The effect declares lights without a size and through an interface. The connected array
    // supplies the length 4 and its elements the struct that implements eval, so the connections
    // are made before the technique is validated and its programs compiled.
    CGparameter array = cgCreateParameterArray(context, cgGetNamedUserType(effect, "ILight"), 4);
    for (int i = 0; i < 4; ++i) {
        CGparameter light = cgCreateParameter(context, cgGetNamedUserType(effect, "coloured"));
        cgSetParameter3fv(cgGetNamedStructParameter(light, "colour"), COLOURS + 3 * i);
        // Each element is connected to a "coloured" instance of its own, whose colour was set just
        // before.
        cgConnectParameter(light, cgGetArrayParameter(array, i));
    }
    cgConnectParameter(array, cgGetNamedEffectParameter(effect, "lights"));
    cgSetParameterValuefr(cgGetNamedEffectParameter(effect, "mvp"), 16, IDENTITY);
    CGtechnique technique = cgGetFirstTechnique(effect);
    if (!cgValidateTechnique(technique)) {
        state.SkipWithError("the effect does not validate");
        cgDestroyContext(context);
        return;
    }
    CGpass pass = cgGetFirstPass(technique);
    for (auto _ : state) {
        cgSetPassState(pass);
        cgResetPassState(pass);
    }
    glFinish();
    cgDestroyContext(context);
    state.SetItemsProcessed(state.iterations());
}

void glsl_cached_activation_lights(benchmark::State& state)
{
    if (!gl().ready()) {
        state.SkipWithError(gl().problem().c_str());
        return;
    }
    const QV::OPENGL::Ogl_extensions* ext = gl().ext();
    GLuint shaders[2] = {ext->glCreateShader(GL_VERTEX_SHADER), ext->glCreateShader(GL_FRAGMENT_SHADER)};
    const char* texts[2] = {LIGHTS_VERTEX, LIGHTS_FRAGMENT};
    const GLuint program = ext->glCreateProgram();
    for (int i = 0; i < 2; ++i) {
        ext->glShaderSource(shaders[i], 1, &texts[i], nullptr);
        ext->glCompileShader(shaders[i]);
        ext->glAttachShader(program, shaders[i]);
    }
    ext->glLinkProgram(program);
    for (GLuint shader : shaders)
        ext->glDeleteShader(shader);
    const GLint mvp = ext->glGetUniformLocation(program, "mvp");
    const GLint colours = ext->glGetUniformLocation(program, "colours");
    for (auto _ : state) {
        // No attributes are pushed here, unlike in glsl_cached_activation, because the pass of the
        // lights effect sets only its programs and no render state.
        ext->glUseProgram(program);
        ext->glUniformMatrix4fv(mvp, 1, GL_FALSE, IDENTITY);
        // The location of "colours" is that of its first element, and the count of 4 fills the
        // whole array from the 12 floats.
        ext->glUniform3fv(colours, 4, COLOURS);
        ext->glUseProgram(0);
    }
    glFinish();
    ext->glDeleteProgram(program);
    state.SetItemsProcessed(state.iterations());
}

// The first activations compile programs, so they are shown in milliseconds; the cached ones keep
// the default of nanoseconds.
BENCHMARK(cgfx_first_activation)->Unit(benchmark::kMillisecond);
BENCHMARK(glsl_first_activation)->Unit(benchmark::kMillisecond);
BENCHMARK(cgfx_first_activation_again)->Unit(benchmark::kMillisecond);
BENCHMARK(glsl_first_activation_again)->Unit(benchmark::kMillisecond);
BENCHMARK(cgfx_cached_activation);
BENCHMARK(glsl_cached_activation);
BENCHMARK(cgfx_cached_activation_lights);
BENCHMARK(glsl_cached_activation_lights);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // The pairs name benchmarks by the text they are reported under. Renaming one, or registering
    // it with arguments or UseRealTime, which add to its name, means changing the pair as well.
    vesk_bench::Ratio_reporter reporter(
        {{"cgfx_first_activation", "glsl_first_activation"},
         {"cgfx_first_activation_again", "glsl_first_activation_again"},
         {"cgfx_cached_activation", "glsl_cached_activation"},
         {"cgfx_cached_activation_lights", "glsl_cached_activation_lights"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}
