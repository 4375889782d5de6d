// Environment building and the checking rules of the default semantic pass on a 200-line
// shader and a 5000-line unit (parsing, collecting and typing done outside the timed part:
// every round works on a freshly typed unit). The peer is what a user checks GLSL of the
// same shape with: glslangValidator, run as its own process on an equivalent GLSL file
// (process start included, as a user pays it). The ratio printed is our time over the
// validator's.

#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "compiler/syntax_tree/testing/checked_unit.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using namespace QV::SYNTAX_TREE;

// About seven lines per function: a local, a loop, a branch and a call of the previous one,
// then a shader whose main method calls the last.
std::string body(int lines, bool glsl)
{
    std::string text = "float f0(float x) { return x; }\n";
    const int functions = lines / 7;
    for (int n = 1; n < functions; ++n) {
        const std::string i = std::to_string(n);
        text += "float f" + i + "(float x) {\n  float y = x * 2.0;\n"
                "  for (int k = 0; k < 4; k++) {\n    if (k == 2) y = y + 1.0; else y = y - x;\n"
                "  }\n  return f" + std::to_string(n - 1) + "(y);\n}\n";
    }
    const std::string last = "f" + std::to_string(functions - 1);
    if (glsl)
        return "#version 450\nlayout(location = 0) out vec4 color;\n" + text +
               "void main() { color = vec4(" + last + "(1.0)); }\n";
    return text + "shader S { input: float k; output: Color c;\n"
                  "  void main() { float v = " + last + "(k); c = Color(v, v, v, 1.0); } };\n";
}

TESTING::Checked_units& units()
{
    static TESTING::Checked_units* made = new TESTING::Checked_units;
    return *made;
}

// Seconds of one environment build and check, or -1 when the unit is not clean.
double check_seconds(const std::string& text)
{
    TESTING::Unit unit = units().collect(text);
    if (!unit || unit->has_errors())
        return -1;
    const auto start = std::chrono::steady_clock::now();
    unit->build_env();
    unit->set_has_environment(true);
    unit->check_unit();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return unit->has_errors() ? -1 : seconds;
}

// -1 when the validator is missing or rejects the file.
double validator_seconds(const std::string& glsl, int rounds)
{
    const std::string path = "/tmp/vesk_bench_rules_" + std::to_string(getpid()) + ".frag";
    std::ofstream(path) << glsl;
    double total = 0;
    for (int round = 0; round < rounds; ++round) {
        const char* argv[] = {"glslangValidator", path.c_str(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 1 /* O_WRONLY */, 0);
        const auto start = std::chrono::steady_clock::now();
        pid_t pid;
        const int spawned = posix_spawnp(&pid, "glslangValidator", &actions, nullptr,
                                         const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        if (spawned != 0 || waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            std::remove(path.c_str());
            return -1;
        }
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    std::remove(path.c_str());
    return total / rounds;
}

void environment_and_rules(benchmark::State& state)
{
    const int lines = static_cast<int>(state.range(0));
    const std::string text = body(lines, false);
    double total = 0;
    int rounds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TESTING::Unit unit = units().collect(text);
        if (!unit || unit->has_errors()) {
            state.SkipWithError("generated unit does not compile");
            break;
        }
        state.ResumeTiming();
        unit->build_env();
        unit->set_has_environment(true);
        unit->check_unit();
        state.PauseTiming();
        if (unit->has_errors())
            state.SkipWithError("generated unit has errors");
        unit.reset();
        state.ResumeTiming();
    }
    for (int k = 0; k < 3; ++k) {
        const double seconds = check_seconds(text);
        if (seconds < 0)
            return;
        total += seconds;
        ++rounds;
    }
    const double ours = total / rounds;
    const double peer = validator_seconds(body(lines, true), 3);
    state.counters["lines"] = lines;
    state.counters["check_ms"] = ours * 1e3;
    state.counters["glslang_ms"] = peer * 1e3;
    if (ours > 0 && peer > 0)
        state.counters["ratio_to_glslang"] = ours / peer;
}

} // namespace

BENCHMARK(environment_and_rules)->Arg(200)->Arg(5000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
