// Tag allocation: the database's tag manager handing out and taking back tags, beside a bare
// atomic counter (what a user would pick for unique numbers) in the same run.
#include "db/tx/tag_manager.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

void tag_manager_allocate(benchmark::State& state)
{
    QV::DBTX::Tag_manager tags(nullptr);
    for (auto _ : state)
        benchmark::DoNotOptimize(tags.allocate_tag());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(tag_manager_allocate);

// Allocation with every tag given back again at once: the pool's free ranges are used.
void tag_manager_allocate_release(benchmark::State& state)
{
    QV::DBTX::Tag_manager tags(nullptr);
    for (auto _ : state)
        tags.release_tag(tags.allocate_tag());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(tag_manager_allocate_release);

void atomic_counter_allocate(benchmark::State& state)
{
    static std::atomic<uint32_t> counter{1};
    for (auto _ : state)
        benchmark::DoNotOptimize(counter.fetch_add(1, std::memory_order_relaxed));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(atomic_counter_allocate);

class Ratio_reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            auto found = run.counters.find("items_per_second");
            if (found != run.counters.end())
                rates[run.benchmark_name()] = found->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> rates;
};

void print_ratio(const Ratio_reporter& reporter, const std::string& ours, const std::string& peer)
{
    auto a = reporter.rates.find(ours);
    auto b = reporter.rates.find(peer);
    if (a == reporter.rates.end() || b == reporter.rates.end() || b->second == 0)
        return;
    std::printf("ratio %-30s / %-24s = %.3f\n", ours.c_str(), peer.c_str(), a->second / b->second);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Ratio_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_ratio(reporter, "tag_manager_allocate", "atomic_counter_allocate");
    print_ratio(reporter, "tag_manager_allocate_release", "atomic_counter_allocate");
    benchmark::Shutdown();
    return 0;
}
