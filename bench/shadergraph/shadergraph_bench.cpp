// Graph libraries are loaded and saved whole (projects, toolbox libraries, undo checkpoints),
// so both must stay close to what a bare XML library costs for the same text: expat alone
// parsing it (the parser the reader drives, with handlers that only count elements) and
// libxml2 building and writing a DOM of it.
#include "shadergraph/model/compiler_graph_io.h"
#include "shadergraph/model/testing/graph_fixture.h"

#include "bench/ratio_reporter.h"

#include <benchmark/benchmark.h>
#include <expat.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdio>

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

void count_start(void* data, const char*, const char**) { ++*static_cast<long*>(data); }
void count_end(void*, const char*) {}

void load_expat()
{
    long elements = 0;
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &elements);
    XML_SetElementHandler(parser, count_start, count_end);
    XML_Parse(parser, library_text().data(), static_cast<int>(library_text().size()), 1);
    XML_ParserFree(parser);
    benchmark::DoNotOptimize(elements);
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
void BM_load_1000_nodes_expat_alone(benchmark::State& state) { run(state, load_expat); }
void BM_load_1000_nodes_libxml2_dom(benchmark::State& state) { run(state, load_libxml2); }
void BM_save_1000_nodes(benchmark::State& state) { run(state, save_library); }
void BM_save_1000_nodes_libxml2_dom(benchmark::State& state) { run(state, save_libxml2); }

BENCHMARK(BM_load_1000_nodes);
BENCHMARK(BM_load_1000_nodes_expat_alone);
BENCHMARK(BM_load_1000_nodes_libxml2_dom);
BENCHMARK(BM_save_1000_nodes);
BENCHMARK(BM_save_1000_nodes_libxml2_dom);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    vesk_bench::Ratio_reporter reporter({{"BM_load_1000_nodes", "BM_load_1000_nodes_expat_alone"},
                                         {"BM_load_1000_nodes", "BM_load_1000_nodes_libxml2_dom"},
                                         {"BM_save_1000_nodes", "BM_save_1000_nodes_libxml2_dom"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
