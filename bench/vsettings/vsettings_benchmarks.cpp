// The settings code's hot paths against what a user would pick instead: typed reads of the
// registry against a bare hash map of texts, the XML element tree against bare expat, and the
// resource tokenizer against splitting at blanks. Each pair's ratio is printed at the end.
#include "preview/shared/vsettings/vsettings.h"
#include "preview/shared/vsettings/vsettings_xml_importer.h"
#include "preview/shared/vwxhelper/core/vwxhelper_lex.h"
#include "preview/shared/vwxhelper/log/vwxhelper_log.h"

#include <benchmark/benchmark.h>
#include <expat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using QV::VSETTINGS::Settings;

// Both stores, the key list and the item counts use this number, so the two read benchmarks cover
// the same 256 keys and their rates can be compared directly.
const int KEYS = 256;

std::string key(int i) { return "vesk::bench::setting_" + std::to_string(i); }

// Built on the first call and then shared by every read. The object is created with new and never
// deleted, so no destructor runs for it at exit. Key i holds the integer i.
Settings& registry()
{
    static Settings* settings = [] {
        Settings* s = new Settings();
        for (int i = 0; i < KEYS; ++i)
            s->register_setting(key(i).c_str(), Settings::INT, i);
        return s;
    }();
    return *settings;
}

// Holds the same keys and values as registry(), but as decimal text, so a reader has to convert
// each value itself.
std::unordered_map<std::string, std::string>& peer_map()
{
    static std::unordered_map<std::string, std::string> map = [] {
        std::unordered_map<std::string, std::string> m;
        for (int i = 0; i < KEYS; ++i)
            m[key(i)] = std::to_string(i);
        return m;
    }();
    return map;
}

// The key texts are made once and kept, so the timed passes measure lookups and not the joining of
// strings.
std::vector<std::string>& key_texts()
{
    static std::vector<std::string> keys = [] {
        std::vector<std::string> k;
        for (int i = 0; i < KEYS; ++i)
            k.push_back(key(i));
        return k;
    }();
    return keys;
}

// One pass over all the keys. When every key is found the sum is 0 + 1 + ... + 255 = 32640.
// Returning it gives DoNotOptimize a result that depends on each read.
long long registry_reads()
{
    long long sum = 0;
    for (const std::string& k : key_texts()) {
        int value = 0;
        registry().get(k.c_str(), value);
        sum += value;
    }
    return sum;
}

// The result of find is used without comparing it to end(), so every text in key_texts() must also
// be in peer_map(). Both are filled from key(i) over the same range, which keeps this true.
long long map_reads()
{
    long long sum = 0;
    for (const std::string& k : key_texts())
        sum += std::atoi(peer_map().find(k)->second.c_str());
    return sum;
}

// One root with 500 widgets of one property each, so 1 + 500 * 2 = 1001 start tags.
const std::string& document()
{
    static std::string text = [] {
        std::string t = "<veskmenu version=\"1\">\n";
        for (int i = 0; i < 500; ++i)
            t += " <widget class=\"GVMenuItem\" id=\"item-" + std::to_string(i) +
                 "\" action=\"add\" value=\"Item\"><property name=\"HELP\" value=\"help text\"/></widget>\n";
        return t + "</veskmenu>\n";
    }();
    return text;
}

// The importer is local, so each call pays for setting it up, parsing, building the tree and
// destroying it again.
size_t tree_import()
{
    QV::VSETTINGS::Vsettings_xml_importer importer(false);
    importer.import_xml_string(document());
    return importer.peek_root_node()->children_size();
}

size_t bare_expat()
{
    size_t elements = 0;
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &elements);
    // The lambda captures nothing, because expat takes a plain function pointer. The counter
    // reaches it through the user data set above and ends at 1001 for document().
    XML_SetStartElementHandler(parser, [](void* data, const char*, const char**) {
        ++*static_cast<size_t*>(data);
    });
    // The final 1 tells expat that this buffer is the whole document, so an element left open
    // would be an error.
    XML_Parse(parser, document().data(), int(document().size()), 1);
    XML_ParserFree(parser);
    return elements;
}

// The help text contains a blank inside its quotes, which matters to split_words(): it cuts at
// every blank, quoted or not.
const std::string& resource()
{
    static std::string text = [] {
        std::string t = "# zever 1\nmodify file-popup {\n";
        for (int i = 0; i < 500; ++i)
            t += "  add GVMenuItem item-" + std::to_string(i) +
                 " = \"Item\" with { HELP = \"help text\"; ACCELKEY = \"Control+k\"; };\n";
        return t + "};\n";
    }();
    return text;
}

size_t lex_tokens()
{
    QV::VWXHELPER::Vwxhelper_repository_lex lex;
    lex.set_input_string(resource());
    std::string token;
    size_t count = 0;
    // Any code at or below TOKEN_EOS ends the loop, not just the end-of-input code itself.
    while (lex.get_next_token(token) > QV::VWXHELPER::Vwxhelper_lex::TOKEN_EOS)
        ++count;
    return count;
}

// Each of the 500 add lines splits into 15 words and the other lines give 7, so the count is 7507.
// The stream copies the text first, and that copy is part of the measured time.
size_t split_words()
{
    std::istringstream in(resource());
    std::string word;
    size_t count = 0;
    while (in >> word)
        ++count;
    return count;
}

void Registry_typed_reads(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(registry_reads());
    state.SetItemsProcessed(state.iterations() * KEYS);
}
BENCHMARK(Registry_typed_reads);

void Peer_hash_map_reads(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(map_reads());
    state.SetItemsProcessed(state.iterations() * KEYS);
}
BENCHMARK(Peer_hash_map_reads);

void Xml_element_tree(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(tree_import());
    // Both XML cases report bytes of the same document, so their throughputs compare directly.
    state.SetBytesProcessed(state.iterations() * int64_t(document().size()));
}
BENCHMARK(Xml_element_tree);

void Peer_bare_expat(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(bare_expat());
    state.SetBytesProcessed(state.iterations() * int64_t(document().size()));
}
BENCHMARK(Peer_bare_expat);

void Resource_tokenizer(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(lex_tokens());
    state.SetBytesProcessed(state.iterations() * int64_t(resource().size()));
}
BENCHMARK(Resource_tokenizer);

void Peer_stream_words(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(split_words());
    state.SetBytesProcessed(state.iterations() * int64_t(resource().size()));
}
BENCHMARK(Peer_stream_words);

// Returns the time of all rounds together; print_ratio divides by the number of rounds. The steady
// clock is not moved by changes to the system time.
double seconds_for(const std::function<void()>& run, int rounds)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i)
        run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A ratio above 1 means that ours is slower. With 20 rounds taking 0.006 s for ours and 0.002 s
// for the peer, it prints 3.00, 0.300 ms and 0.100 ms.
void print_ratio(const char* name, const std::function<void()>& ours,
                 const std::function<void()>& peer, int rounds)
{
    // The best of several turns, taken in alternation, so that a busy machine slows both
    // sides alike.
    double a = 1e300, b = 1e300;
    for (int turn = 0; turn < 7; ++turn) {
        a = std::min(a, seconds_for(ours, rounds));
        b = std::min(b, seconds_for(peer, rounds));
    }
    // A peer time too short for the clock to see would be 0, so the ratio is then printed as 0.00
    // instead of dividing by it.
    std::printf("ratio %s: %.2f (ours %.3f ms, peer %.3f ms per round)\n", name, b > 0 ? a / b : 0.0,
                1e3 * a / rounds, 1e3 * b / rounds);
}

} // namespace

int main(int argc, char** argv)
{
    QV::VWXHELPER::Vwxhelper_log::instance()->set_output_device("null:");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // These ratios are timed apart from the registered benchmarks, so a filter on the command line
    // does not skip them. If it did skip the benchmarks, the shared data is first built inside
    // turn one, and taking the minimum drops that cost.
    print_ratio("registry get / hash map", [] { benchmark::DoNotOptimize(registry_reads()); },
                [] { benchmark::DoNotOptimize(map_reads()); }, 200);
    print_ratio("element tree / bare expat", [] { benchmark::DoNotOptimize(tree_import()); },
                [] { benchmark::DoNotOptimize(bare_expat()); }, 20);
    print_ratio("resource tokenizer / stream words", [] { benchmark::DoNotOptimize(lex_tokens()); },
                [] { benchmark::DoNotOptimize(split_words()); }, 20);
    return 0;
}
