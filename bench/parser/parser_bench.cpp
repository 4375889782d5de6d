// Parse time against nesting depth. Trial parses of casts and constructor calls would re-read
// their nested operands once per enclosing trial (doubling per level) without the parser's
// memoised trial results; these benchmarks show the time growing linearly with depth instead.
// Long flat lists (statements, declarations) must grow linearly with their length too.

#include "compiler/front12/testing/korvid_test_support.h"

#include <benchmark/benchmark.h>

namespace {

std::string nested(const std::string& open, const std::string& leaf, const std::string& close,
                   int depth)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += open;
    text += leaf;
    for (int i = 0; i < depth; ++i)
        text += close;
    return text;
}

void run(benchmark::State& state, const std::string& text)
{
    for (auto _ : state) {
        korvid_test::Parse p = korvid_test::parse(text);
        if (!p.messages.empty()) {
            state.SkipWithError(p.messages[0].c_str());
            return;
        }
        benchmark::DoNotOptimize(p.root.get());
    }
    state.SetComplexityN(state.range(0));
}

void constructor_calls(benchmark::State& state)
{
    int depth = static_cast<int>(state.range(0));
    run(state, "void main() { x = " + nested("float3(", "1", ")", depth) + "; }");
}

void casts(benchmark::State& state)
{
    int depth = static_cast<int>(state.range(0));
    run(state, "void main() { x = " + nested("(T)(", "y", ")", depth) + "; }");
}

void declared_constructor_calls(benchmark::State& state)
{
    // The statement is tried as a declaration first, then parsed for real.
    int depth = static_cast<int>(state.range(0));
    run(state, "void main() { T x = " + nested("S::T(", "1", ")", depth) + "; }");
}

void mixed(benchmark::State& state)
{
    int depth = static_cast<int>(state.range(0));
    run(state, "void main() { x = " + nested("(a)(float3(", "b", "))", depth) + "; }");
}

void flat_statements(benchmark::State& state)
{
    std::string text = "void main() {";
    for (int64_t i = 0; i < state.range(0); ++i)
        text += " x = 1;";
    run(state, text + " }");
}

void flat_declarations(benchmark::State& state)
{
    std::string text;
    for (int64_t i = 0; i < state.range(0); ++i)
        text += "float x" + std::to_string(i) + ";\n";
    run(state, text);
}

} // namespace

BENCHMARK(flat_statements)->RangeMultiplier(4)->Range(256, 16384)->Complexity(benchmark::oN);
BENCHMARK(flat_declarations)->RangeMultiplier(4)->Range(256, 16384)->Complexity(benchmark::oN);
BENCHMARK(constructor_calls)->DenseRange(1, 24, 1)->Complexity(benchmark::oN);
BENCHMARK(casts)->DenseRange(1, 24, 1)->Complexity(benchmark::oN);
BENCHMARK(declared_constructor_calls)->DenseRange(1, 24, 1)->Complexity(benchmark::oN);
BENCHMARK(mixed)->DenseRange(1, 24, 1)->Complexity(benchmark::oN);

BENCHMARK_MAIN();
