// C++ generation of a 200-line shader in-process, beside what the software renderer does next
// with that output: g++ building it into a plug-in (its own process, as the loader runs it).
// The ratio says how much of that road generation takes; it should be well under 1/100.
#include "compiler/back_cpp/back_cpp.h"
#include "compiler/back_cpp/testing/swrc_test_support.h"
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
    QV::GEN_GL::TESTING::Compiler_session session;
    QV::GEN_GL::TESTING::Unit unit;
    std::string code;
    Fixture()
    {
        unit = session.compile(korvid_shader(200), false);
        code = QV::GEN_SWRC::TESTING::generate_swrc(unit.get(), {{"primary_output", "result"}}).code;
    }
};

Fixture& fixture()
{
    static Fixture instance;
    return instance;
}

void swrc_generation(benchmark::State& state)
{
    Fixture& f = fixture();
    if (!f.unit) {
        state.SkipWithError("the shader does not compile");
        return;
    }
    QV::GEN_SWRC::Swrc_code_generator_plugin plugin;
    QV::COMPILER::Compiler_options* options = new QV::COMPILER::Compiler_options;
    options->set("primary_output", "result");
    for (auto _ : state) {
        std::unique_ptr<QV::COMPILER::Generated_shader> code(plugin.generate_code(f.unit.get(), options));
        benchmark::DoNotOptimize(code.get());
    }
    options->release();
    state.SetItemsProcessed(state.iterations());
}

void gxx_plugin_build(benchmark::State& state)
{
    Fixture& f = fixture();
    if (f.code.empty() || !QV::GEN_SWRC::TESTING::have_gxx()) {
        state.SkipWithError("no code or no g++");
        return;
    }
    const std::string folder = QV::GEN_SWRC::TESTING::scratch_folder("bench");
    for (auto _ : state) {
        std::vector<QV::GEN_SWRC::TESTING::Build> builds(1);
        builds[0].name = "big";
        builds[0].source = f.code;
        QV::GEN_SWRC::TESTING::build_plugins(folder, builds, false, 1);
        if (!builds[0].ok) {
            state.SkipWithError(builds[0].log.c_str());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(swrc_generation)->Unit(benchmark::kMicrosecond)->UseRealTime();
// The peer runs in a child process: only wall-clock time sees it.
BENCHMARK(gxx_plugin_build)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    vesk_bench::Ratio_reporter reporter(
        std::vector<vesk_bench::Ratio_pair>{{"swrc_generation/real_time", "gxx_plugin_build/iterations:2/real_time"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
