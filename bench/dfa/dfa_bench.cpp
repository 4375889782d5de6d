// The optimiser on a 200-line shader with dead code in it: uncalled functions, overwritten
// and unread values, branches that compute nothing used. The peer is what a user removes dead
// code from a GLSL shader of the same shape with: spirv-opt's aggressive dead-code
// elimination, run as its own process on the SPIR-V of the equivalent GLSL (compiled once,
// outside the timing, by glslangValidator; process start included, as a user pays it).
// The project's case is timed in-process per optimisation, rounds of re-translation
// included; a second project case times the compile of the same text (parse, translate,
// name resolution) to set the optimiser's cost beside it.

#include "base/log/testing/log_capture.h"
#include "bench/ratio_reporter.h"
#include "compiler/dfa/dfa.h"
#include "compiler/dfa/testing/dfa_testing.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

extern char** environ;

namespace {

using namespace QV::DFA;

// Seven lines per helper; every third helper is never called, and each one computes a
// value it overwrites before use.
std::string helpers(int count, bool glsl)
{
    std::string text;
    for (int n = 0; n < count; ++n) {
        const std::string i = std::to_string(n);
        text += "float h" + i + "(float x) {\n  float y = x * 2.0;\n  float z;\n"
                "  z = y + 1.0;\n  z = y - x;\n  if (z > 1.0) { y = y + z; }\n  return y;\n}\n";
    }
    (void)glsl;
    return text;
}

std::string calls(int count)
{
    std::string text;
    for (int n = 0; n < count; ++n)
        if (n % 3 != 2)
            text += "  acc = acc + h" + std::to_string(n) + "(acc);\n  unused = acc * 3.0;\n";
    return text;
}

const int HELPERS = 22;

std::string korvid_shader()
{
    return helpers(HELPERS, false) + "shader Bench {\n input: float k;\n output: float r;\n"
           " void main() {\n  float acc = k;\n  float unused;\n" + calls(HELPERS) +
           "  r = acc;\n }\n};\n";
}

std::string glsl_shader()
{
    return "#version 450\nlayout(location = 0) in float k;\nlayout(location = 0) out vec4 color;\n" +
           helpers(HELPERS, true) + "void main() {\n  float acc = k;\n  float unused;\n" +
           calls(HELPERS) + "  color = vec4(acc);\n}\n";
}

int run(const char* const* argv)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 1 /* O_WRONLY */, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 1 /* O_WRONLY */, 0);
    pid_t pid;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr,
                                     const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) < 0 || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

void optimise(benchmark::State& state)
{
    TESTING::Modules modules;
    TESTING::Unit unit = TESTING::compile(korvid_shader());
    if (!unit) {
        state.SkipWithError("the shader does not compile");
        return;
    }
    int removed = 0;
    for (auto _ : state) {
        QV::SYNTAX_TREE::Compilation_unit* result = optimise_unit(unit.get(), nullptr);
        if (!result) {
            state.SkipWithError("nothing was removed");
            return;
        }
        removed = TESTING::count_nodes(unit->get_root(), QV::VSDK::ISyntax_tree::ASSIGNMENT_EXPRESSION) -
                  TESTING::count_nodes(result->get_root(), QV::VSDK::ISyntax_tree::ASSIGNMENT_EXPRESSION);
        result->release();
    }
    state.counters["assignments_removed"] = removed;
    state.SetItemsProcessed(state.iterations());
}

void compile_only(benchmark::State& state)
{
    TESTING::Modules modules;
    const std::string text = korvid_shader();
    for (auto _ : state) {
        TESTING::Unit unit = TESTING::compile(text);
        benchmark::DoNotOptimize(unit.get());
    }
    state.SetItemsProcessed(state.iterations());
}

void spirv_opt_adce(benchmark::State& state)
{
    const std::string base = "/tmp/vesk_bench_dfa_" + std::to_string(getpid());
    const std::string glsl = base + ".frag";
    const std::string spv = base + ".spv";
    const std::string out = base + "_opt.spv";
    std::ofstream(glsl) << glsl_shader();
    const char* compile[] = {"glslangValidator", "-V", glsl.c_str(), "-o", spv.c_str(), nullptr};
    if (run(compile) != 0) {
        std::remove(glsl.c_str());
        state.SkipWithError("glslangValidator is missing or refuses the shader");
        return;
    }
    const char* optimise_args[] = {"spirv-opt", "--eliminate-dead-functions",
                                   "--eliminate-dead-code-aggressive", spv.c_str(), "-o",
                                   out.c_str(), nullptr};
    for (auto _ : state) {
        if (run(optimise_args) != 0) {
            state.SkipWithError("spirv-opt is missing or fails");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    for (const std::string& path : {glsl, spv, out})
        std::remove(path.c_str());
}

} // namespace

// Wall time throughout: the peer's work happens in another process.
BENCHMARK(optimise)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(compile_only)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(spirv_opt_adce)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // The optimiser's dumps are info lines: measured is the analysis, not the logging.
    QV::LOG::TESTING::start_quiet_logger(QV::LOG::TESTING::Quiet::FATAL_ONLY);
    vesk_bench::Ratio_reporter reporter(
        {{"optimise/real_time", "spirv_opt_adce/real_time"},
         {"optimise/real_time", "compile_only/real_time"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}
