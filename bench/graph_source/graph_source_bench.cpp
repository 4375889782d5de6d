// What deriving node-class descriptions adds to compiling a source file: twenty shaders of
// twelve inputs, each with a literal default and an annotation, compiled for the graph model,
// next to the compile driver's plain compile of the same file.

#include "bench/ratio_reporter.h"
#include "base/log/log.h"
#include "compiler/driver/graph_source_compiler.h"
#include "compiler/driver/mod_compiler.h"
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using QV::COMPILER::Mod_compiler;

// Both globals are set by main before the benchmarks run, since the registered functions take only
// the state; g_bytes is the length of the generated text and scales the throughput figures.
std::string g_path;
int64_t g_bytes = 0;

std::string library_source()
{
    // The annotation is declared ahead of the shaders because every input below uses it.
    std::string text = "annotation range(float low, float high, String label);\n";
    for (int s = 0; s < 20; ++s) {
        text += "shader Node" + std::to_string(s) + " {\n  input:\n";
        // For k = 3 this appends: float3 in3 = float3(3.0, 0.5, 0.25) { range(0.0, 1.0, "input");
        // };
        for (int k = 0; k < 12; ++k)
            text += "    float3 in" + std::to_string(k) + " = float3(" + std::to_string(k) +
                    ".0, 0.5, 0.25) { range(0.0, 1.0, \"input\"); };\n";
        // The body names in0 and in11, so the loop above must keep producing at least twelve
        // inputs.
        text += "  output:\n    float3 result;\n  void main() { result = in0 + in11; }\n};\n";
    }
    return text;
}

void BM_graph_source_compile(benchmark::State& state)
{
    QV::COMPILER::Graph_source_compiler compiler;
    for (auto _ : state) {
        QV::COMPILER::Korvid_source_info info;
        compiler.compile_file(g_path, info);
        // The count must stay equal to the number of shaders written by library_source().
        if (info.shaders.size() != 20)
            state.SkipWithError("the file did not compile");
        benchmark::DoNotOptimize(info);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * g_bytes);
}

void BM_peer_pre_compile(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<QV::SYNTAX_TREE::Compiler_error> messages;
        QV::SYNTAX_TREE::Compilation_unit* unit =
            QV::COMPILER::mod_compiler->pre_compile(g_path.c_str(), &messages, nullptr);
        // Each successful pass gives its unit back, so units do not pile up over the iterations.
        if (!unit)
            state.SkipWithError("the file did not compile");
        else
            unit->release();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * g_bytes);
}

BENCHMARK(BM_graph_source_compile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_peer_pre_compile)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QV::LOG::Vsdk_log::init();
    QV::LOG::vsdk_log->set_severity_limit(0x3);
    Mod_compiler::init();
    // mkdtemp writes the chosen name over the X characters, which is why this is a writable array.
    char pattern[] = "/tmp/vesk_graph_source_bench_XXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    g_path = std::string(pattern) + "/nodes.kvd";
    const std::string text = library_source();
    g_bytes = static_cast<int64_t>(text.size());
    // The temporary stream closes at the end of this statement, so the whole text is in the file
    // before a benchmark opens it.
    std::ofstream(g_path) << text;

    benchmark::Initialize(&argc, argv);
    vesk_bench::Ratio_reporter reporter({{"BM_graph_source_compile", "BM_peer_pre_compile"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // rmdir removes only empty directories, so the file goes first.
    std::remove(g_path.c_str());
    rmdir(pattern);
    Mod_compiler::exit();
    QV::LOG::Vsdk_log::exit();
    return 0;
}
