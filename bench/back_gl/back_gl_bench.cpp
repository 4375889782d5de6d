// GLSL generation of a 200-line shader in-process, beside what the preview does next with
// that output: glslangValidator checking it (its own process, as a user would run it) and
// Mesa compiling and linking it. The ratios say how much of that road generation takes.
#include "compiler/back_gl/back_gl.h"
#include "compiler/back_gl/testing/gl_program_check.h"
#include "compiler/back_gl/testing/gl_test_units.h"
#include "compiler/driver/compiler_options.h"
#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/generated_shader/generated_shader.h"

#include "bench/ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

namespace {

using namespace QV::GEN_GL;

// A shader body of about `lines` lines that mixes what users write: scalar arithmetic,
// conditionals, vectors and colours, and small loops.
std::string korvid_shader(int lines)
{
    std::string text = "shader Big {\n input: float k = 0.5; Color tint = Color(1.0, 0.5, 0.25, 1.0);\n"
                       " output: Color result;\n void main() {\n  float a0 = k;\n  float3 v = float3(0.0);\n";
    int line = 6;
    int n = 1;
    for (; line < lines - 3; ++line, ++n) {
        const std::string a = "a" + std::to_string(n);
        const std::string before = "a" + std::to_string(n - 1);
        switch (n % 4) {
        case 0:
            text += "  float " + a + " = " + before + " * 0.5 + " + std::to_string(n % 7) + ".25;\n";
            break;
        case 1:
            text += "  float " + a + " = " + before + " > 1.0 ? " + before + " - 1.0 : " + before + ";\n";
            break;
        case 2:
            text += "  float " + a + " = " + before + "; v = v + float3(" + a + ", " + a + " * 0.5, k);\n";
            break;
        default:
            text += "  float " + a + " = " + before + "; for (int i" + std::to_string(n) + " = 0; i" +
                    std::to_string(n) + " < 2; ++i" + std::to_string(n) + ") " + a + " += 0.125;\n";
            break;
        }
    }
    text += "  result = tint * a" + std::to_string(n - 1) + " + Color(v.x, v.y, v.z, 0.0);\n }\n};\n";
    return text;
}

struct Fixture {
    TESTING::Compiler_session session;
    TESTING::Unit unit;
    TESTING::Gl_code code;
    const std::map<std::string, std::string> options{{"shader_type", "surface"}, {"glsl_version", "150"}};
    Fixture()
    {
        unit = session.compile(korvid_shader(200), false);
        code = TESTING::generate_gl(unit.get(), options);
    }
};

Fixture& fixture()
{
    static Fixture instance;
    return instance;
}

// The options of the code the peers check, so that all see the same program; one reference
// for the caller.
QV::COMPILER::Compiler_options* plugin_options(const Fixture& f)
{
    QV::COMPILER::Compiler_options* options = new QV::COMPILER::Compiler_options;
    for (const auto& option : f.options)
        options->set(option.first.c_str(), option.second.c_str());
    return options;
}

void gl_generation(benchmark::State& state)
{
    Fixture& f = fixture();
    if (!f.unit) {
        state.SkipWithError("the shader does not compile");
        return;
    }
    Gl_code_generator_plugin plugin;
    QV::COMPILER::Compiler_options* options = plugin_options(f);
    for (auto _ : state) {
        std::unique_ptr<QV::COMPILER::Generated_shader> code(plugin.generate_code(f.unit.get(), options));
        benchmark::DoNotOptimize(code.get());
    }
    options->release();
    state.SetItemsProcessed(state.iterations());
}

// The same request in debug mode, with a line of the body selected: the capture block and
// the debug declarations come on top.
void gl_generation_debug(benchmark::State& state)
{
    Fixture& f = fixture();
    if (!f.unit) {
        state.SkipWithError("the shader does not compile");
        return;
    }
    Gl_code_generator_plugin plugin;
    QV::COMPILER::Compiler_options* options = plugin_options(f);
    f.unit->set_debug_line(100);
    f.unit->set_debug_variable_name("v");
    f.unit->set_debug_variable_type(QV::SYNTAX_TREE::mod_syntax_tree->lookup_builtin_type("float3"));
    for (auto _ : state) {
        std::unique_ptr<QV::COMPILER::Generated_shader> code(plugin.generate_code(f.unit.get(), options));
        benchmark::DoNotOptimize(code.get());
    }
    f.unit->set_debug_line(-1);
    f.unit->set_debug_variable_name("");
    f.unit->set_debug_variable_type(nullptr);
    options->release();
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
BENCHMARK(gl_generation_debug)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(glslang_check)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(mesa_compile_link)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    vesk_bench::Ratio_reporter reporter(
        {{"gl_generation/real_time", "glslang_check/real_time"},
         {"gl_generation/real_time", "mesa_compile_link/real_time"},
         {"gl_generation_debug/real_time", "glslang_check/real_time"}});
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
