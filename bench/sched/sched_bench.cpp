// Fragmented tasks: the scheduler's sub-job scheduler against oneTBB parallel_for and an
// OpenMP parallel loop running the same fragments on the same number of threads. "tiny"
// fragments do almost nothing, so the rate shows the cost of handing out one fragment;
// "work" fragments do about a microsecond of arithmetic, so the rate shows throughput.
// Dispatch latency: a job advised to the workers and read back, and a job run by its reader.
#include "bench/ratio_reporter.h"
#include "db/core/testing/map_transaction.h"
#include "sched/jobs/sched_impl.h"

#include <benchmark/benchmark.h>
#include <omp.h>
#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

const int THREADS = 4;
const uint64_t FRAGMENTS = 4096;

inline uint64_t fragment_work(uint64_t index, int rounds)
{
    uint64_t x = index * 0x9E3779B97F4A7C15ull + 1;
    for (int i = 0; i < rounds; ++i)
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    return x;
}

struct Task : QV::SCHEDTX::Fragmented_job {
    explicit Task(int rounds) : rounds(rounds) {}
    bool needs_gpu() override { return false; }
    void execute_fragment(QV::SCHED::Worker_thread*, QV::DB::Transaction*, uint64_t index,
                          uint64_t) override
    {
        sink.fetch_xor(fragment_work(index, rounds), std::memory_order_relaxed);
    }
    int rounds;
    std::atomic<uint64_t> sink{0};
};

QV::SCHED::Sched_impl* scheduler()
{
    static std::unique_ptr<QV::SCHED::IScheduler> s(QV::SCHEDTX::factory(
        nullptr, nullptr, nullptr, nullptr, "/sched/", nullptr, THREADS, THREADS));
    return static_cast<QV::SCHED::Sched_impl*>(s.get());
}

void run_sched(benchmark::State& state, int rounds)
{
    QV::DB::TESTING::Map_transaction transaction;
    Task task(rounds);
    for (auto _ : state)
        scheduler()->execute_fragmented(&transaction, &task, FRAGMENTS, true);
    benchmark::DoNotOptimize(task.sink.load());
    state.SetItemsProcessed(state.iterations() * FRAGMENTS);
}

void run_tbb(benchmark::State& state, int rounds)
{
    tbb::global_control threads(tbb::global_control::max_allowed_parallelism, THREADS);
    std::atomic<uint64_t> sink{0};
    for (auto _ : state)
        tbb::parallel_for(tbb::blocked_range<uint64_t>(0, FRAGMENTS, 1),
                          [&](const tbb::blocked_range<uint64_t>& range) {
                              for (uint64_t i = range.begin(); i != range.end(); ++i)
                                  sink.fetch_xor(fragment_work(i, rounds),
                                                 std::memory_order_relaxed);
                          },
                          tbb::simple_partitioner());
    benchmark::DoNotOptimize(sink.load());
    state.SetItemsProcessed(state.iterations() * FRAGMENTS);
}

void run_omp(benchmark::State& state, int rounds)
{
    std::atomic<uint64_t> sink{0};
    const long count = static_cast<long>(FRAGMENTS);
    for (auto _ : state) {
#pragma omp parallel for num_threads(THREADS) schedule(dynamic, 1)
        for (long i = 0; i < count; ++i)
            sink.fetch_xor(fragment_work(static_cast<uint64_t>(i), rounds),
                           std::memory_order_relaxed);
    }
    benchmark::DoNotOptimize(sink.load());
    state.SetItemsProcessed(state.iterations() * FRAGMENTS);
}

void sched_fragments_tiny(benchmark::State& state) { run_sched(state, 1); }
void tbb_fragments_tiny(benchmark::State& state) { run_tbb(state, 1); }
void omp_fragments_tiny(benchmark::State& state) { run_omp(state, 1); }
void sched_fragments_work(benchmark::State& state) { run_sched(state, 400); }
void tbb_fragments_work(benchmark::State& state) { run_tbb(state, 400); }
void omp_fragments_work(benchmark::State& state) { run_omp(state, 400); }
BENCHMARK(sched_fragments_tiny)->UseRealTime();
BENCHMARK(tbb_fragments_tiny)->UseRealTime();
BENCHMARK(omp_fragments_tiny)->UseRealTime();
BENCHMARK(sched_fragments_work)->UseRealTime();
BENCHMARK(tbb_fragments_work)->UseRealTime();
BENCHMARK(omp_fragments_work)->UseRealTime();

class Value : public QV::DB::Element<Value, 0x5F42566Cu> { // "_BVl"
public:
    const QV::SERIAL::Serializable* serialize(QV::SERIAL::Serializer*) const override
    {
        return this + 1;
    }
    QV::SERIAL::Serializable* deserialize(QV::SERIAL::Deserializer*) override { return this + 1; }
};

class Empty_job : public QV::SCHED::Job_template<Empty_job, 0x2A42456Au> { // "*BEj"
public:
    QV::DB::Element_base* execute(QV::DB::Transaction*) const override { return new Value; }
};

// A job advised to the workers and read back by this thread: queueing, waking a worker,
// running, and handing the result over.
void job_dispatch_to_worker(benchmark::State& state)
{
    QV::DB::TESTING::Map_transaction transaction;
    Empty_job job;
    uint32_t tag = 1;
    for (auto _ : state) {
        const QV::DB::Tag t(tag++);
        scheduler()->job_advise(&job, nullptr, t, &transaction, QV::MATH::Wrap_counter(0));
        uint32_t host, transmit;
        QV::DB::Element_base* result = nullptr;
        while (!scheduler()->job_execute(&job, t, &transaction, QV::MATH::Wrap_counter(0), &host,
                                         &transmit, &result)) {
        }
        delete result;
        scheduler()->job_remove(t, QV::MATH::Wrap_counter(0));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(job_dispatch_to_worker)->UseRealTime();

// A dormant job run by its reader: record creation, status changes, the job context.
void job_run_by_reader(benchmark::State& state)
{
    QV::DB::TESTING::Map_transaction transaction;
    Empty_job job;
    uint32_t tag = 1u << 30;
    for (auto _ : state) {
        const QV::DB::Tag t(tag++);
        uint32_t host, transmit;
        QV::DB::Element_base* result = nullptr;
        scheduler()->job_execute(&job, t, &transaction, QV::MATH::Wrap_counter(0), &host,
                                 &transmit, &result);
        delete result;
        scheduler()->job_remove(t, QV::MATH::Wrap_counter(0));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(job_run_by_reader)->UseRealTime();

void print_overhead(const vesk_bench::Figure_reporter& reporter, const std::string& name)
{
    const double* rate = reporter.figure(name);
    if (rate != nullptr && *rate > 0)
        std::printf("per-fragment time %-28s = %.1f ns\n", name.c_str(), 1e9 / *rate);
}

} // namespace

int main(int argc, char** argv)
{
    vesk_bench::Figure_reporter reporter;
    return vesk_bench::run_specified(argc, argv, reporter, {}, [&] {
        for (const char* kind : {"tiny", "work"}) {
            const std::string k = std::string("_fragments_") + kind + "/real_time";
            reporter.print_ratio("sched" + k, "tbb" + k, 36, 32);
            reporter.print_ratio("sched" + k, "omp" + k, 36, 32);
            print_overhead(reporter, "sched" + k);
            print_overhead(reporter, "tbb" + k);
            print_overhead(reporter, "omp" + k);
        }
        scheduler()->shutdown();
    });
}
