// Compiler start-up (building and translating the standard unit) and the translation of a
// 200-line shader, each next to its peer: building the standard tree alone, and the front
// end's bare parse of the same shader. The ratios say what translation adds on top.

#include "base/log/log.h"
#include "compiler/driver/mod_compiler.h"
#include "compiler/front12/front12.h"
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "compiler/syntax_tree/syntax_tree_node.h"
#include "compiler/trans12/trans12.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using QV::COMPILER::Mod_compiler;
using QV::SYNTAX_TREE::St_node;

std::string shader_of_200_lines()
{
    std::string text = "shader Bench {\ninput:\n";
    for (int k = 0; k < 20; ++k)
        text += "    float in" + std::to_string(k) + " = " + std::to_string(k) + ".0;\n";
    text += "output:\n    Color result;\n    float helper(float x) { return x * 2.0; }\n";
    text += "    void main() {\n        float acc = 0.0;\n";
    // The length is steered by counting the newlines written so far. The text before this loop
    // holds 27, so the loop adds 169 lines, and the same count picks the input: the first line
    // reads in7 (27 % 20), the last in15 (195 % 20). Lines added above shorten the loop instead of
    // lengthening the shader.
    while (std::count(text.begin(), text.end(), '\n') < 196)
        text += "        acc = acc + helper(in" +
                std::to_string(std::count(text.begin(), text.end(), '\n') % 20) + ");\n";
    text += "        result = Color(acc, acc, acc);\n    }\n};\n";
    return text;
}

const std::string& shader()
{
    // Built on the first call and kept, so later timed runs pay only for a reference.
    static const std::string text = shader_of_200_lines();
    return text;
}

// Hands the tree to the caller, who has to dispose of it. It can be null, and the collected errors
// are dropped with the local vector.
St_node* parse(const std::string& text)
{
    std::vector<QV::SYNTAX_TREE::Compiler_error> errors;
    QV::FRONT12::Parser_korvid_12 parser;
    return parser.parse(text.c_str(), "bench.kvd", &errors, nullptr, nullptr);
}

// Needs the module to be down on entry and leaves it down again; shutting down is part of the
// measured time.
void startup()
{
    Mod_compiler::init();
    benchmark::DoNotOptimize(Mod_compiler::get_std_cunit());
    Mod_compiler::exit();
}

void stdlib_tree_only()
{
    St_node* tree = Mod_compiler::create_stdlib_declarations();
    benchmark::DoNotOptimize(tree);
    // Deleting the tree counts towards the time, as the shutdown does in startup.
    tree->delete_tree();
}

void compile_shader()
{
    St_node* tree = parse(shader());
    // Translation takes the standard unit from the running module, so Mod_compiler::init must have
    // come first.
    QV::SYNTAX_TREE::Compilation_unit* unit = QV::TRANS12::mod_trans12->translate(
        tree, nullptr, nullptr, Mod_compiler::get_std_cunit(), nullptr, false);
    benchmark::DoNotOptimize(unit);
    unit->release();
}

void parse_shader_only()
{
    St_node* tree = parse(shader());
    benchmark::DoNotOptimize(tree);
    if (tree)
        tree->delete_tree();
}

void BM_compiler_startup(benchmark::State& state)
{
    // main has already started the module; it goes down here so that every timed pass begins from
    // nothing.
    Mod_compiler::exit();
    for (auto _ : state)
        startup();
    // The benchmarks registered after this one expect a running module, so the state main set up
    // is restored.
    Mod_compiler::init();
}

void BM_peer_stdlib_tree_only(benchmark::State& state)
{
    for (auto _ : state)
        stdlib_tree_only();
}

void BM_compile_200_line_shader(benchmark::State& state)
{
    for (auto _ : state)
        compile_shader();
}

void BM_peer_parse_200_line_shader(benchmark::State& state)
{
    for (auto _ : state)
        parse_shader_only();
}

BENCHMARK(BM_compiler_startup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_peer_stdlib_tree_only)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_compile_200_line_shader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_peer_parse_200_line_shader)->Unit(benchmark::kMillisecond);

// Gives the mean, not the best: three runs taking 0.6 s together answer 0.2. runs must be above
// zero, as it is the divisor.
double seconds_per_run(const std::function<void()>& run, int runs)
{
    const auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < runs; ++k)
        run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / runs;
}

} // namespace

int main(int argc, char** argv)
{
    QV::LOG::Vsdk_log::init();
    QV::LOG::vsdk_log->set_severity_limit(0x3);
    Mod_compiler::init();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // startup brings the module up itself, so it must be down before this measurement.
    Mod_compiler::exit();
    const double start = seconds_per_run(&startup, 3);
    const double tree = seconds_per_run(&stdlib_tree_only, 3);
    // Up again, because compile_shader reads the standard unit.
    Mod_compiler::init();
    const double compile = seconds_per_run(&compile_shader, 5);
    const double parse_only = seconds_per_run(&parse_shader_only, 5);
    std::printf("start-up / building the standard tree alone: %.2f\n", start / tree);
    std::printf("compile of a 200-line shader / its bare parse: %.2f\n", compile / parse_only);
    Mod_compiler::exit();
    QV::LOG::Vsdk_log::exit();
    return 0;
}
