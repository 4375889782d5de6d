// Graph libraries are loaded and saved whole (projects, toolbox libraries, undo checkpoints),
// so both must stay close to what a bare XML DOM library costs for the same text.
#include "shadergraph/model/compiler_graph_io.h"
#include "shadergraph/model/testing/graph_fixture.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

using namespace QV::COMPILER;

namespace {

TESTING::Fake_source_compiler& compiler()
{
    static TESTING::Fake_source_compiler instance;
    return instance;
}

const std::string& library_text()
{
    static const std::string text = [] {
        compiler();
        return graph_library_to_string(*TESTING::make_chain_library(1000));
    }();
    return text;
}

void load_library()
{
    std::vector<Korvid_error> errors;
    std::unique_ptr<Graph_library> library = graph_library_from_string(library_text().c_str(), &errors);
    benchmark::DoNotOptimize(library.get());
}

void load_libxml2()
{
    xmlDocPtr doc = xmlReadMemory(library_text().data(), static_cast<int>(library_text().size()), "x.xkvd", nullptr, 0);
    benchmark::DoNotOptimize(doc);
    xmlFreeDoc(doc);
}

std::unique_ptr<Graph_library>& loaded()
{
    static std::unique_ptr<Graph_library> library = [] {
        std::vector<Korvid_error> errors;
        return graph_library_from_string(library_text().c_str(), &errors);
    }();
    return library;
}

void save_library()
{
    std::string text = graph_library_to_string(*loaded());
    benchmark::DoNotOptimize(text.data());
}

xmlDocPtr loaded_doc()
{
    static xmlDocPtr doc = xmlReadMemory(library_text().data(), static_cast<int>(library_text().size()), "x.xkvd", nullptr, 0);
    return doc;
}

void save_libxml2()
{
    xmlChar* text = nullptr;
    int size = 0;
    xmlDocDumpMemory(loaded_doc(), &text, &size);
    benchmark::DoNotOptimize(text);
    xmlFree(text);
}

void run(benchmark::State& state, void (*body)())
{
    for (auto _ : state)
        body();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(library_text().size()));
}

void BM_load_1000_nodes(benchmark::State& state) { run(state, load_library); }
void BM_load_1000_nodes_libxml2_dom(benchmark::State& state) { run(state, load_libxml2); }
void BM_save_1000_nodes(benchmark::State& state) { run(state, save_library); }
void BM_save_1000_nodes_libxml2_dom(benchmark::State& state) { run(state, save_libxml2); }

BENCHMARK(BM_load_1000_nodes);
BENCHMARK(BM_load_1000_nodes_libxml2_dom);
BENCHMARK(BM_save_1000_nodes);
BENCHMARK(BM_save_1000_nodes_libxml2_dom);

// The fastest of interleaved single calls, so load from other processes on the machine
// touches both sides alike.
double ratio(void (*ours)(), void (*peer)())
{
    using clock = std::chrono::steady_clock;
    double best_ours = 1e30, best_peer = 1e30;
    for (int round = 0; round < 30; ++round) {
        auto start = clock::now();
        ours();
        auto middle = clock::now();
        peer();
        auto end = clock::now();
        best_ours = std::min(best_ours, std::chrono::duration<double>(middle - start).count());
        best_peer = std::min(best_peer, std::chrono::duration<double>(end - middle).count());
    }
    return best_ours / best_peer;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("ratio load (graph library / libxml2 DOM): %.2f\n",
                ratio(load_library, load_libxml2));
    std::printf("ratio save (graph library / libxml2 DOM): %.2f\n",
                ratio(save_library, save_libxml2));
    return 0;
}
