// Graph libraries are loaded and saved whole (projects, toolbox libraries, undo checkpoints),
// so both must stay close to what a bare XML library costs for the same text: expat alone
// parsing it (the parser the reader drives, with handlers that only count elements) and
// libxml2 building and writing a DOM of it. Saves run at 1000, 4000 and 16000 nodes, so that
// a cost per node growing with the library shows.
#include "shadergraph/model/compiler_graph_io.h"
#include "shadergraph/model/testing/graph_fixture.h"

#include "bench/ratio_reporter.h"

#include <benchmark/benchmark.h>
#include <expat.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace QV::COMPILER;

namespace {

TESTING::Fake_source_compiler& compiler()
{
    static TESTING::Fake_source_compiler instance;
    return instance;
}

// The text of a chain library of n nodes, made once per size.
const std::string& library_text(int nodes)
{
    static std::map<int, std::string> texts;
    auto found = texts.find(nodes);
    if (found == texts.end()) {
        compiler();
        found = texts.emplace(nodes, graph_library_to_string(*TESTING::make_chain_library(compiler(), nodes))).first;
    }
    return found->second;
}

void load_library(int nodes)
{
    std::vector<Korvid_error> errors;
    std::unique_ptr<Graph_library> library = graph_library_from_string(library_text(nodes).c_str(), compiler().services(), &errors);
    benchmark::DoNotOptimize(library.get());
}

void load_libxml2(int nodes)
{
    const std::string& text = library_text(nodes);
    xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "x.xkvd", nullptr, 0);
    benchmark::DoNotOptimize(doc);
    xmlFreeDoc(doc);
}

void count_start(void* data, const char*, const char**) { ++*static_cast<long*>(data); }
void count_end(void*, const char*) {}

void load_expat(int nodes)
{
    const std::string& text = library_text(nodes);
    long elements = 0;
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &elements);
    XML_SetElementHandler(parser, count_start, count_end);
    XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1);
    XML_ParserFree(parser);
    benchmark::DoNotOptimize(elements);
}

const Graph_library& loaded(int nodes)
{
    static std::map<int, std::unique_ptr<Graph_library>> libraries;
    std::unique_ptr<Graph_library>& library = libraries[nodes];
    if (!library) {
        std::vector<Korvid_error> errors;
        library = graph_library_from_string(library_text(nodes).c_str(), compiler().services(), &errors);
    }
    return *library;
}

void save_library(int nodes)
{
    std::string text = graph_library_to_string(loaded(nodes));
    benchmark::DoNotOptimize(text.data());
}

xmlDocPtr loaded_doc(int nodes)
{
    struct Free_doc {
        void operator()(xmlDocPtr doc) const { xmlFreeDoc(doc); }
    };
    static std::map<int, std::unique_ptr<xmlDoc, Free_doc>> docs;
    std::unique_ptr<xmlDoc, Free_doc>& doc = docs[nodes];
    if (!doc) {
        const std::string& text = library_text(nodes);
        doc.reset(xmlReadMemory(text.data(), static_cast<int>(text.size()), "x.xkvd", nullptr, 0));
    }
    return doc.get();
}

void save_libxml2(int nodes)
{
    xmlChar* text = nullptr;
    int size = 0;
    xmlDocDumpMemory(loaded_doc(nodes), &text, &size);
    benchmark::DoNotOptimize(text);
    xmlFree(text);
}

// Counted in nodes per second as well as bytes, so that the cost per node shows whether a
// larger library costs more per node.
void run(benchmark::State& state, void (*body)(int))
{
    const int nodes = static_cast<int>(state.range(0));
    body(nodes);
    for (auto _ : state)
        body(nodes);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(library_text(nodes).size()));
    // Seconds per node, shown with its unit prefix ("120n" is 120 ns).
    state.counters["per_node"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * nodes,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_load(benchmark::State& state) { run(state, load_library); }
void BM_load_expat_alone(benchmark::State& state) { run(state, load_expat); }
void BM_load_libxml2_dom(benchmark::State& state) { run(state, load_libxml2); }
void BM_save(benchmark::State& state) { run(state, save_library); }
void BM_save_libxml2_dom(benchmark::State& state) { run(state, save_libxml2); }

BENCHMARK(BM_load)->Arg(1000);
BENCHMARK(BM_load_expat_alone)->Arg(1000);
BENCHMARK(BM_load_libxml2_dom)->Arg(1000);
BENCHMARK(BM_save)->Arg(1000)->Arg(4000)->Arg(16000);
BENCHMARK(BM_save_libxml2_dom)->Arg(1000)->Arg(4000)->Arg(16000);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    vesk_bench::Ratio_reporter reporter({{"BM_load/1000", "BM_load_expat_alone/1000"},
                                         {"BM_load/1000", "BM_load_libxml2_dom/1000"},
                                         {"BM_save/1000", "BM_save_libxml2_dom/1000"},
                                         {"BM_save/4000", "BM_save_libxml2_dom/4000"},
                                         {"BM_save/16000", "BM_save_libxml2_dom/16000"},
                                         // Per byte (and so per node): the large library over the small one.
                                         {"BM_save/16000", "BM_save/1000"},
                                         {"BM_save_libxml2_dom/16000", "BM_save_libxml2_dom/1000"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
