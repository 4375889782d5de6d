// Effect generation of a 200-line shader in-process, beside what a user does next with that
// effect: glslangValidator compiling its vertex and fragment programs (its own processes). The
// ratio says how much of that road generation takes.
#include "compiler/back_fx/back_fx.h"
#include "compiler/back_fx/testing/fx_program_check.h"
#include "compiler/back_gl/testing/gl_test_units.h"
#include "compiler/driver/compiler_options.h"
#include "compiler/generated_shader/generated_shader.h"

#include "bench/ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace QV::GEN_FX;

// A shader of about `lines` lines: arithmetic, conditionals, vectors, a structure, a function,
// loops and switches.
std::string korvid_shader(int lines)
{
    // Declares the structure, function and inputs that the generated statements use; a0 starts the
    // chain of values.
    std::string text = "struct Pair { float a; float3 b; };\n"
                       "float scaled(float x, float s) { return x * s; }\n"
                       "shader Big {\n input: float k = 0.5; Color tint = Color(1.0, 0.5, 0.25, 1.0); int mode = 2;\n"
                       " output: Color result;\n void main() {\n  float a0 = k;\n  float3 v = float3(0.0, 0.0, 0.0);\n"
                       "  Pair p; p.a = k; p.b = normal;\n";
    // The text above has 9 lines and the closing text 3. For 200 lines the loop therefore adds 188
    // statements, a1 to a188.
    int line = 9;
    int n = 1;
    for (; line < lines - 3; ++line, ++n) {
        const std::string a = "a" + std::to_string(n);
        const std::string before = "a" + std::to_string(n - 1);
        const std::string i = "i" + std::to_string(n);
        // Each statement declares its own variable from the one before, so names stay unique and
        // the kinds alternate along one dependent chain.
        switch (n % 5) {
        case 0:
            // The remainder varies the constant: n = 5 gives "float a5 = scaled(a4, 0.5) + 5.25;".
            text += "  float " + a + " = scaled(" + before + ", 0.5) + " + std::to_string(n % 7) + ".25;\n";
            break;
        case 1:
            text += "  float " + a + " = " + before + " > 1.0 ? " + before + " - 1.0 : " + before + ";\n";
            break;
        case 2:
            text += "  float " + a + " = " + before + "; v = v + float3(" + a + ", " + a + " * 0.5, p.a);\n";
            break;
        case 3:
            text += "  float " + a + " = " + before + "; switch (mode) { case 1: " + a + " += 0.5; break; case 2: " +
                    a + " *= 0.5; break; default: " + a + " = 0.0; }\n";
            break;
        default:
            text += "  float " + a + " = " + before + "; for (int " + i + " = 0; " + i + " < 2; ++" + i + ") " + a +
                    " += 0.125;\n";
            break;
        }
    }
    // n is already one past the last declared variable, hence n - 1. Using it together with v
    // makes the result depend on the generated statements.
    text += "  result = tint * a" + std::to_string(n - 1) + " + Color(v.x, v.y, v.z, 0.0);\n }\n};\n";
    return text;
}

// Holds the input of both benchmarks. The session is declared before the unit and so outlives it
// on destruction; the options are initialized before the constructor body passes them to
// generate_fx.
struct Fixture {
    QV::GEN_GL::TESTING::Compiler_session session;
    QV::GEN_GL::TESTING::Unit unit;
    std::string programs;
    const std::map<std::string, std::string> options{{"shader_type", "surface"}, {"format", "HLSL"}};
    Fixture()
    {
        unit = session.compile(korvid_shader(200), false);
        programs = TESTING::effect_programs(TESTING::generate_fx(unit.get(), options).text);
    }
};

Fixture& fixture()
{
    // Built on the first call and then shared. Both benchmarks call this before their timed loop,
    // so compiling the shader isn't measured.
    static Fixture instance;
    return instance;
}

void fx_generation(benchmark::State& state)
{
    Fixture& f = fixture();
    if (!f.unit) {
        state.SkipWithError("the shader does not compile");
        return;
    }
    Fx_code_generator_plugin plugin;
    QV::COMPILER::Compiler_options* options = new QV::COMPILER::Compiler_options;
    // Uses the fixture's options, so the timed generation gets the same request as the one that
    // produced the programs for the peer.
    for (const auto& option : f.options)
        options->set(option.first.c_str(), option.second.c_str());
    for (auto _ : state) {
        // The result is freed at the end of each round, so its destruction counts towards the
        // measured time.
        std::unique_ptr<QV::COMPILER::Generated_shader> code(plugin.generate_code(f.unit.get(), options));
        benchmark::DoNotOptimize(code.get());
    }
    // Released only after the loop, since every round passes the same options object.
    options->release();
    state.SetItemsProcessed(state.iterations());
}

void glslang_compiles_programs(benchmark::State& state)
{
    Fixture& f = fixture();
    if (!f.unit || !TESTING::have_hlsl_tools()) {
        state.SkipWithError("no shader or no glslangValidator");
        return;
    }
    for (auto _ : state) {
        std::string log;
        // Both stages run before either result is tested, so a round covers the vertex and the
        // fragment program.
        const bool vertex = TESTING::hlsl_compiles(f.programs, "vertex_main", "vert", &log);
        const bool fragment = TESTING::hlsl_compiles(f.programs, "fragment_main", "frag", &log);
        if (!vertex || !fragment) {
            state.SkipWithError(("glslang refuses the programs: " + log).c_str());
            // SkipWithError only marks the run as failed; the loop has to be left explicitly.
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

// UseRealTime also adds "/real_time" to the benchmark's reported name, which the ratio pair in
// main relies on.
BENCHMARK(fx_generation)->UseRealTime();
// The compiler runs in processes of its own: wall time is what it costs.
BENCHMARK(glslang_compiles_programs)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // The pair must spell the full reported names, suffix included: generation first, then the
    // peer it is compared with.
    vesk_bench::Ratio_reporter reporter(
        std::vector<vesk_bench::Ratio_pair>{{"fx_generation/real_time", "glslang_compiles_programs/real_time"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
