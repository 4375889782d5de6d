// The newer semantic analysis on a 200-line shader and on a 5000-line generated unit, beside
// the default semantic pass on the same trees (parsing and the prepass done outside the timed
// loop: every round analyses a fresh copy of the tree). The ratio lines compare the two
// analyses. A second peer is what a user checks GLSL of the same shape with:
// glslangValidator, run as its own process on an equivalent GLSL file (process start
// included, as a user pays it); its figures are counters of the newer analysis' runs.

#include "bench/ratio_reporter.h"
#include "compiler/syntax_tree/analysis/syntax_tree_semantics.h"
#include "compiler/syntax_tree/analysis/testing/analysis_parse.h"
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/syntax_tree/syntax_tree_module_passes.h"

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

// About seven lines per function: a local, a loop, a branch and a call of the previous one.
std::string korvid_unit(int lines)
{
    std::string text = "float f0(float x) { return x; }\n";
    int functions = lines / 7;
    for (int n = 1; n < functions; ++n) {
        std::string i = std::to_string(n);
        text += "float f" + i + "(float x) {\n  float y = x * 2.0;\n"
                "  for (int k = 0; k < 4; k++) {\n    if (k == 2) y = y + 1.0; else y = y - x;\n"
                "  }\n  return f" + std::to_string(n - 1) + "(y);\n}\n";
    }
    return text;
}

std::string glsl_unit(int lines)
{
    std::string text = "#version 450\nlayout(location = 0) out vec4 color;\n"
                       "float f0(float x) { return x; }\n";
    int functions = lines / 7;
    for (int n = 1; n < functions; ++n) {
        std::string i = std::to_string(n);
        text += "float f" + i + "(float x) {\n  float y = x * 2.0;\n"
                "  for (int k = 0; k < 4; k++) {\n    if (k == 2) y = y + 1.0; else y = y - x;\n"
                "  }\n  return f" + std::to_string(n - 1) + "(y);\n}\n";
    }
    text += "void main() { color = vec4(f" + std::to_string(functions - 1) + "(1.0)); }\n";
    return text;
}

double analyse_seconds(const std::string& text, int rounds)
{
    std::vector<Compiler_error> errors;
    TESTING::Tree tree = TESTING::parse_program(text, "bench.kv", &errors);
    if (!tree)
        return -1;
    double total = 0;
    for (int round = 0; round < rounds; ++round) {
        Compilation_unit unit(tree->copy(true));
        auto start = std::chrono::steady_clock::now();
        run_semantic_analyses(&unit);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!unit.get_errors().empty())
            return -1;
    }
    return total / rounds;
}

// -1 when the validator is missing or rejects the file.
double validator_seconds(const std::string& glsl, int rounds)
{
    std::string path = "/tmp/vesk_bench_semantics_" + std::to_string(getpid()) + ".frag";
    std::ofstream(path) << glsl;
    double total = 0;
    for (int round = 0; round < rounds; ++round) {
        const char* argv[] = {"glslangValidator", path.c_str(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 1 /* O_WRONLY */, 0);
        auto start = std::chrono::steady_clock::now();
        pid_t pid;
        int spawned = posix_spawnp(&pid, "glslangValidator", &actions, nullptr,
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

void newer_analysis(benchmark::State& state)
{
    int lines = static_cast<int>(state.range(0));
    std::string text = korvid_unit(lines);
    std::vector<Compiler_error> errors;
    TESTING::Tree tree = TESTING::parse_program(text, "bench.kv", &errors);
    if (!tree) {
        state.SkipWithError("generated unit does not parse");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        Compilation_unit* unit = new Compilation_unit(tree->copy(true));
        state.ResumeTiming();
        run_semantic_analyses(unit);
        state.PauseTiming();
        if (!unit->get_errors().empty())
            state.SkipWithError("generated unit has errors");
        unit->release();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * lines);
    double ours = analyse_seconds(text, 3);
    double peer = validator_seconds(glsl_unit(lines), 3);
    state.counters["glslang_ms"] = peer * 1e3;
    if (ours > 0 && peer > 0)
        state.counters["ratio_to_glslang"] = ours / peer;
}

// What every compile runs when it does not ask for the newer analysis.
void default_pass(benchmark::State& state)
{
    int lines = static_cast<int>(state.range(0));
    std::vector<Compiler_error> errors;
    TESTING::Tree tree = TESTING::parse_program(korvid_unit(lines), "bench.kv", &errors);
    if (!tree) {
        state.SkipWithError("generated unit does not parse");
        return;
    }
    size_t messages = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Compilation_unit* unit = new Compilation_unit(tree->copy(true));
        Tree_traverser_prepass(false, unit, false).start_traverse();
        state.ResumeTiming();
        Tree_traverser_semantic_pass(unit).start_traverse();
        state.PauseTiming();
        messages = unit->get_messages().size();
        unit->release();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * lines);
    state.counters["messages"] = double(messages);
}

} // namespace

BENCHMARK(newer_analysis)->Arg(200)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(default_pass)->Arg(200)->Arg(5000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    vesk_bench::Ratio_reporter reporter({{"newer_analysis/200", "default_pass/200"},
                                         {"newer_analysis/5000", "default_pass/5000"}});
    return vesk_bench::run_specified(argc, argv, reporter, [] { Mod_syntax_tree::init(); },
                                     [] { Mod_syntax_tree::exit(); });
}
