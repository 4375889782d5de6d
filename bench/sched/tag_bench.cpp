// Tag allocation: the database's tag manager handing out and taking back tags, beside a bare
// atomic counter (what a user would pick for unique numbers) in the same run.
#include "bench/ratio_reporter.h"
#include "db/tx/tag_manager.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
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

} // namespace

int main(int argc, char** argv)
{
    vesk_bench::Figure_reporter reporter;
    return vesk_bench::run_specified(argc, argv, reporter, {}, [&] {
        reporter.print_ratio("tag_manager_allocate", "atomic_counter_allocate", 30, 24);
        reporter.print_ratio("tag_manager_allocate_release", "atomic_counter_allocate", 30, 24);
    });
}
