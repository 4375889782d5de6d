// GLSL generation of a 200-line shader in-process, beside what the preview does next with
// that output: glslangValidator checking it (its own process, as a user would run it) and
// Mesa compiling and linking it. The ratios say how much of that road generation takes.
#include "compiler/back_gl/back_gl.h"
#include "compiler/back_gl/testing/gl_program_check.h"
#include "compiler/back_gl/testing/gl_test_units.h"
#include "prod/veskgui/generated_shader/generated_shader.h"

#include "bench/ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using namespace QV::GEN_GL;

std::string korvid_shader(int lines)
{
    std::string text = "shader Big {\n input: float k = 0.5; Color tint = Color(1.0, 0.5, 0.25, 1.0);\n"
                       " output: Color result;\n void main() {\n  float a0 = k;\n";
    int line = 5;
    int n = 1;
    for (; line < lines - 3; ++line, ++n)
        text += "  float a" + std::to_string(n) + " = a" + std::to_string(n - 1) + " * 0.5 + " +
                std::to_string(n % 7) + ".25;\n";
    text += "  result = tint * a" + std::to_string(n - 1) + ";\n }\n};\n";
    return text;
}

struct Fixture {
    TESTING::Compiler_session session;
    TESTING::Unit unit;
    TESTING::Gl_code code;
    Fixture()
    {
        unit = session.compile(korvid_shader(200), false);
        code = TESTING::generate_gl(unit.get(), {{"shader_type", "surface"}, {"glsl_version", "150"}});
    }
};

Fixture& fixture()
{
    static Fixture instance;
    return instance;
}

void gl_generation(benchmark::State& state)
{
    Fixture& f = fixture();
    if (!f.unit) {
        state.SkipWithError("the shader does not compile");
        return;
    }
    Gl_code_generator_plugin plugin;
    for (auto _ : state) {
        std::unique_ptr<QV::COMPILER::Generated_shader> code(plugin.generate_code(f.unit.get(), nullptr));
        benchmark::DoNotOptimize(code.get());
    }
    state.SetItemsProcessed(state.iterations());
}

void glslang_check(benchmark::State& state)
{
    Fixture& f = fixture();
    if (!f.code.made || !TESTING::have_glslang()) {
        state.SkipWithError("no code or no glslangValidator");
        return;
    }
    for (auto _ : state) {
        std::string log;
        if (!TESTING::glslang_accepts(f.code.vertex, "vert", &log) ||
            !TESTING::glslang_accepts(f.code.fragment, "frag", &log)) {
            state.SkipWithError("glslangValidator rejects the output");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void mesa_compile_link(benchmark::State& state)
{
    Fixture& f = fixture();
    static TESTING::Gl_program_checker checker;
    if (!f.code.made || !checker.ready()) {
        state.SkipWithError("no code or no GL context");
        return;
    }
    // A different comment each round: the driver keeps compiled programs by their text, and a
    // repeated text would measure its cache instead of its compiler.
    long round = 0;
    for (auto _ : state) {
        std::string log;
        const std::string tag = "\n// round " + std::to_string(++round) + "\n";
        if (!checker.compile_and_link(f.code.vertex + tag, f.code.fragment + tag, &log)) {
            state.SkipWithError("Mesa rejects the output");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(gl_generation)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(glslang_check)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(mesa_compile_link)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    vesk_bench::Ratio_reporter reporter(
        {{"gl_generation/real_time", "glslang_check/real_time"},
         {"gl_generation/real_time", "mesa_compile_link/real_time"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}

// The GL driver keeps allocations for the life of the process; they are not ours to free.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    return "leak:libGLX_mesa.so\n"
           "leak:libgallium\n"
           "leak:swrast_dri.so\n"
           "leak:libLLVM\n"
           "leak:libglapi.so\n"
           "leak:libX11.so\n";
}
