// Fragmented tasks: the scheduler's sub-job scheduler against oneTBB parallel_for and an
// OpenMP parallel loop running the same fragments on the same number of threads. "tiny"
// fragments do almost nothing, so the rate shows the cost of handing out one fragment;
// "work" fragments do about a microsecond of arithmetic, so the rate shows throughput.
// Dispatch latency: a job advised to the workers and read back, and a job run by its reader.
// Many small jobs: N empty jobs advised, then each read back, against oneTBB's task_group
// running N tasks that make the same element, on 1, 2, 6, 8 and 15 threads (on one, the reader
// runs every job itself); advised one by one, and ("batch") in one advise batch, which wakes
// each worker once. "wide" fragments run on 2, 6, 8
// and 15 threads at growing counts, so the time per fragment shows whether handing out
// fragments contends, and at 16 fragments what one call costs; beside parallel_for with
// oneTBB's default partitioner, which is how a user of oneTBB would write the loop, calling
// the same fragments ("tbb") and with their work inlined ("tbb_inline"). "joined" counts the
// threads that take part in a call of wide fragments and when the last of them began.
// Forgetting jobs: the removal of N read jobs, a call per job against one call for all.
#include "bench/ratio_reporter.h"
#include "db/core/testing/map_transaction.h"
#include "sched/jobs/sched_impl.h"

#include <benchmark/benchmark.h>
#include <omp.h>
#include <sys/resource.h>
#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/task_group.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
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

// The wide fragments each write an element of their own, as a loop filling an array does: with
// one shared sink, two threads writing its line took 6-17 ns a fragment where one thread alone
// took 3, so the side that kept its second thread out of the loop won.
struct Wide_task : QV::SCHEDTX::Fragmented_job {
    explicit Wide_task(uint64_t count) : out(count) {}
    bool needs_gpu() override { return false; }
    void execute_fragment(QV::SCHED::Worker_thread*, QV::DB::Transaction*, uint64_t index,
                          uint64_t) override
    {
        out[index] = fragment_work(index, 1);
    }
    std::vector<uint64_t> out;
};

// Pins counted as db/tx's transaction counts them, on a line of its own: the scheduler pins
// the transaction of every job it queues and lets go of it when the job ran, on another
// thread, and a transaction whose pins cost nothing hid what that costs.
class Counting_transaction : public QV::DB::TESTING::Map_transaction {
public:
    void pin() override { m_pins.fetch_add(1, std::memory_order_relaxed); }
    void unpin() override { m_pins.fetch_sub(1, std::memory_order_acq_rel); }

private:
    // Last, and aligned, so the object's size rounds up past the line: nothing shares it.
    alignas(64) std::atomic<uint32_t> m_pins{1};
};

// One transaction for every benchmark, which outlives the workers: a worker lets go of the
// transaction of a job it ran after the reader got the job's result, so a transaction made
// for one benchmark could be gone when the last worker lets go of it.
QV::DB::TESTING::Map_transaction& bench_transaction()
{
    static QV::DB::TESTING::Map_transaction* const transaction = new Counting_transaction;
    return *transaction;
}

QV::SCHED::Sched_impl* scheduler()
{
    static std::unique_ptr<QV::SCHED::IScheduler> s(QV::SCHEDTX::factory(
        nullptr, nullptr, nullptr, nullptr, "/sched/", nullptr, THREADS, THREADS));
    return static_cast<QV::SCHED::Sched_impl*>(s.get());
}

// A scheduler of its own for each thread count the wide and many-job cases ask for; all stay
// until main shuts them down.
QV::SCHED::Sched_impl* scheduler_of(int threads)
{
    static std::map<int, std::unique_ptr<QV::SCHED::IScheduler>> schedulers;
    std::unique_ptr<QV::SCHED::IScheduler>& s = schedulers[threads];
    if (!s)
        s.reset(QV::SCHEDTX::factory(nullptr, nullptr, nullptr, nullptr, "/sched/", nullptr,
                                     threads, threads));
    return static_cast<QV::SCHED::Sched_impl*>(s.get());
}

// Threads of the wide and joined fragment cases; six fit the cores a machine shared with
// other work keeps quiet for measuring.
const std::vector<int64_t> FRAGMENT_THREADS = {2, 6, 8, 15};

void run_sched(benchmark::State& state, int rounds)
{
    QV::DB::TESTING::Map_transaction& transaction = bench_transaction();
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

void sched_fragments_wide(benchmark::State& state)
{
    QV::DB::TESTING::Map_transaction& transaction = bench_transaction();
    const uint64_t count = static_cast<uint64_t>(state.range(0));
    Wide_task task(count);
    QV::SCHED::Sched_impl* s = scheduler_of(static_cast<int>(state.range(1)));
    const uint64_t wakeups = s->get_statistics().wakeups;
    for (auto _ : state)
        s->execute_fragmented(&transaction, &task, count, true);
    benchmark::DoNotOptimize(task.out.data());
    // A sleeper woken costs tens of microseconds on an idle machine, more than a call of few
    // fragments takes.
    state.counters["wakeups_per_call"] =
        static_cast<double>(s->get_statistics().wakeups - wakeups) /
        static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(count));
}

void tbb_fragments_wide(benchmark::State& state)
{
    tbb::global_control threads(tbb::global_control::max_allowed_parallelism,
                                static_cast<size_t>(state.range(1)));
    const uint64_t count = static_cast<uint64_t>(state.range(0));
    Wide_task task(count);
    // The same fragments through the same call, so that only the hand-out differs: inlined
    // into the loop they were vectorised, which a fragmented job's call per fragment is not.
    QV::SCHEDTX::Fragmented_job* fragments = &task;
    benchmark::DoNotOptimize(fragments);
    for (auto _ : state)
        tbb::parallel_for(tbb::blocked_range<uint64_t>(0, count),
                          [&](const tbb::blocked_range<uint64_t>& range) {
                              for (uint64_t i = range.begin(); i != range.end(); ++i)
                                  fragments->execute_fragment(nullptr, nullptr, i, count);
                          });
    benchmark::DoNotOptimize(task.out.data());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(count));
}
// The loop as a user of oneTBB writes it, the fragment's work inlined into it (and
// vectorised): what a call per fragment costs beside that.
void tbb_inline_fragments_wide(benchmark::State& state)
{
    tbb::global_control threads(tbb::global_control::max_allowed_parallelism,
                                static_cast<size_t>(state.range(1)));
    const uint64_t count = static_cast<uint64_t>(state.range(0));
    std::vector<uint64_t> out(count);
    for (auto _ : state)
        tbb::parallel_for(tbb::blocked_range<uint64_t>(0, count),
                          [&](const tbb::blocked_range<uint64_t>& range) {
                              for (uint64_t i = range.begin(); i != range.end(); ++i)
                                  out[i] = fragment_work(i, 1);
                          });
    benchmark::DoNotOptimize(out.data());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(count));
}
// At 16 fragments the time is about what one call costs over its work.
BENCHMARK(sched_fragments_wide)
    ->ArgsProduct({{16, 4096, 16384, 65536}, FRAGMENT_THREADS})
    ->UseRealTime();
BENCHMARK(tbb_fragments_wide)
    ->ArgsProduct({{16, 4096, 16384, 65536}, FRAGMENT_THREADS})
    ->UseRealTime();
BENCHMARK(tbb_inline_fragments_wide)
    ->ArgsProduct({{4096, 16384, 65536}, FRAGMENT_THREADS})
    ->UseRealTime();

// How many threads take part in a call and how late the last of them comes: the wide
// fragments' rate on many threads is mostly this on a loaded machine, where the work itself
// is a few microseconds. Each thread notes the time at its first fragment of a call; the
// fragments are otherwise the wide ones, for the scheduler and for oneTBB alike.
int64_t steady_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Joined_task : Wide_task {
    explicit Joined_task(uint64_t count) : Wide_task(count) {}
    void execute_fragment(QV::SCHED::Worker_thread* worker, QV::DB::Transaction* transaction,
                          uint64_t index, uint64_t count) override
    {
        thread_local uint64_t seen = 0;
        if (seen != call) {
            seen = call;
            threads.fetch_add(1, std::memory_order_relaxed);
            const int64_t late = steady_ns() - start;
            int64_t latest = last_join.load(std::memory_order_relaxed);
            while (late > latest && !last_join.compare_exchange_weak(latest, late)) {
            }
        }
        Wide_task::execute_fragment(worker, transaction, index, count);
    }
    // Each call's number and start, written before the call hands out fragments.
    uint64_t call = 0;
    int64_t start = 0;
    std::atomic<int64_t> threads{0};
    std::atomic<int64_t> last_join{0};
};

// Calls of every case take their numbers from here, so that a thread that ran fragments of an
// earlier case (the calling thread runs them in all) takes no call for one it already saw.
uint64_t joined_calls = 0;

// With a pause, the clock stops for that long before each call, time enough for idle
// workers to fall asleep: each call then has to wake the pool.
template <class Run>
void run_joined(benchmark::State& state, Run run,
                std::chrono::microseconds pause = std::chrono::microseconds(0))
{
    const uint64_t count = static_cast<uint64_t>(state.range(0));
    Joined_task task(count);
    double threads = 0, last_join = 0;
    for (auto _ : state) {
        if (pause.count() != 0) {
            state.PauseTiming();
            std::this_thread::sleep_for(pause);
            state.ResumeTiming();
        }
        task.call = ++joined_calls;
        task.threads = 0;
        task.last_join = 0;
        task.start = steady_ns();
        run(task, count);
        threads += static_cast<double>(task.threads.load());
        last_join += static_cast<double>(task.last_join.load());
    }
    const double calls_made = static_cast<double>(state.iterations());
    state.counters["threads_in_call"] = threads / calls_made;
    state.counters["last_join_us"] = last_join / calls_made / 1000;
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(count));
}

void run_sched_joined(benchmark::State& state, std::chrono::microseconds pause)
{
    QV::DB::TESTING::Map_transaction& transaction = bench_transaction();
    QV::SCHED::Sched_impl* s = scheduler_of(static_cast<int>(state.range(1)));
    const uint64_t wakeups = s->get_statistics().wakeups;
    run_joined(
        state,
        [&](Joined_task& task, uint64_t count) {
            s->execute_fragmented(&transaction, &task, count, true);
        },
        pause);
    // Workers that joined from their sleep rather than while they looked for work.
    state.counters["wakeups_per_call"] =
        static_cast<double>(s->get_statistics().wakeups - wakeups) /
        static_cast<double>(state.iterations());
}

void run_tbb_joined(benchmark::State& state, std::chrono::microseconds pause)
{
    tbb::global_control threads(tbb::global_control::max_allowed_parallelism,
                                static_cast<size_t>(state.range(1)));
    run_joined(
        state,
        [&](Joined_task& task, uint64_t count) {
            QV::SCHEDTX::Fragmented_job* fragments = &task;
            tbb::parallel_for(tbb::blocked_range<uint64_t>(0, count),
                              [&](const tbb::blocked_range<uint64_t>& range) {
                                  for (uint64_t i = range.begin(); i != range.end(); ++i)
                                      fragments->execute_fragment(nullptr, nullptr, i, count);
                              });
        },
        pause);
}

void sched_fragments_joined(benchmark::State& state)
{
    run_sched_joined(state, std::chrono::microseconds(0));
}
void tbb_fragments_joined(benchmark::State& state)
{
    run_tbb_joined(state, std::chrono::microseconds(0));
}
BENCHMARK(sched_fragments_joined)->ArgsProduct({{4096, 65536}, FRAGMENT_THREADS})->UseRealTime();
BENCHMARK(tbb_fragments_joined)->ArgsProduct({{4096, 65536}, FRAGMENT_THREADS})->UseRealTime();

// Calls 2 ms apart, each finding the workers asleep: how soon a woken pool takes part.
const std::chrono::microseconds CALL_GAP(2000);
void sched_fragments_after_sleep(benchmark::State& state) { run_sched_joined(state, CALL_GAP); }
void tbb_fragments_after_sleep(benchmark::State& state) { run_tbb_joined(state, CALL_GAP); }
BENCHMARK(sched_fragments_after_sleep)
    ->ArgsProduct({{4096, 65536}, {6, 8, 15}})
    ->Iterations(200)
    ->UseRealTime();
BENCHMARK(tbb_fragments_after_sleep)
    ->ArgsProduct({{4096, 65536}, {6, 8, 15}})
    ->Iterations(200)
    ->UseRealTime();

class Value : public QV::DB::Element<Value, 0x5F42566Cu> { // "_BVl"
public:
    const QV::SERIAL::Serializable* serialize(QV::SERIAL::Serializer*) const override
    {
        return this + 1;
    }
    QV::SERIAL::Serializable* deserialize(QV::SERIAL::Deserializer*) override { return this + 1; }
};

// On lines of its own: the workers read the job (its class and flags) for every job they run,
// and a job on the advising thread's stack shared its line with that thread's loop counters,
// which it writes at every job. Where the compiler put those counters (gcc's frame did, for
// one stack position in two) every read of the job by a worker took the line away from the
// reading thread and the next write took it back, about 30 ns a job of its read.
class alignas(64) Empty_job : public QV::SCHED::Job_template<Empty_job, 0x2A42456Au> { // "*BEj"
public:
    QV::DB::Element_base* execute(QV::DB::Transaction*) const override { return new Value; }
};

// A job advised to the workers and read back by this thread: queueing, waking a worker,
// running, and handing the result over.
void job_dispatch_to_worker(benchmark::State& state)
{
    QV::DB::TESTING::Map_transaction& transaction = bench_transaction();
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
    QV::DB::TESTING::Map_transaction& transaction = bench_transaction();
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

// N empty jobs advised to the workers, then each read back and removed, as a host that
// stores a batch of jobs and then reads their results does; with batch, the advises are
// made in one advise batch. The results are kept and deleted after the last read, as the
// oneTBB peer deletes its after the wait, so that both pay the same for them. Besides the
// rate, the advising and reading thread's processor time per job, split into advising and
// collecting: that thread does most of the work, and its processor time says more than the
// wall clock of a loaded machine; and the share of the jobs the reader ran itself, having
// come to them before any worker.
double thread_cpu_ns()
{
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

// The times this thread gave up its core, waiting, and was put off it: the wall clock beyond
// the thread's processor time is one or the other.
struct Thread_switches {
    double slept = 0, preempted = 0;
};
Thread_switches thread_switches()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return {static_cast<double>(usage.ru_nvcsw), static_cast<double>(usage.ru_nivcsw)};
}

void run_many_jobs(benchmark::State& state, bool batch)
{
    QV::DB::TESTING::Map_transaction& transaction = bench_transaction();
    Empty_job job;
    const uint32_t count = static_cast<uint32_t>(state.range(0));
    QV::SCHED::Sched_impl* s = scheduler_of(static_cast<int>(state.range(1)));
    uint32_t first = 1u << 29;
    double advising_ns = 0, reading_ns = 0;
    std::vector<QV::DB::Element_base*> results(count, nullptr);
    const QV::SCHED::Sched_statistics before = s->get_statistics();
    const Thread_switches switched_before = thread_switches();
    for (auto _ : state) {
        const double start = thread_cpu_ns();
        {
            std::unique_ptr<QV::SCHED::Sched_impl::Advise_batch> advising(
                batch ? new QV::SCHED::Sched_impl::Advise_batch(s) : nullptr);
            for (uint32_t i = 0; i < count; ++i)
                s->job_advise(&job, nullptr, QV::DB::Tag(first + i), &transaction,
                              QV::MATH::Wrap_counter(0));
        }
        const double advised = thread_cpu_ns();
        for (uint32_t i = 0; i < count; ++i) {
            const QV::DB::Tag t(first + i);
            uint32_t host, transmit;
            while (!s->job_execute(&job, t, &transaction, QV::MATH::Wrap_counter(0), &host,
                                   &transmit, &results[i])) {
            }
            s->job_remove(t, QV::MATH::Wrap_counter(0));
        }
        for (QV::DB::Element_base*& result : results) {
            delete result;
            result = nullptr;
        }
        first += count;
        const double read = thread_cpu_ns();
        advising_ns += advised - start;
        reading_ns += read - advised;
    }
    const double jobs = static_cast<double>(state.iterations()) * count;
    state.counters["advise_cpu_ns"] = advising_ns / jobs;
    state.counters["read_cpu_ns"] = reading_ns / jobs;
    // The share of the jobs the reader met before a worker took them, and ran itself.
    const QV::SCHED::Sched_statistics after = s->get_statistics();
    state.counters["run_by_reader"] =
        static_cast<double>(after.executed_by_readers - before.executed_by_readers) / jobs;
    // Sleeping workers woken per job, by the advising thread and by workers that took a job.
    state.counters["wakeups"] = static_cast<double>(after.wakeups - before.wakeups) / jobs;
    // Per job: how often the advising and reading thread slept (waiting for a job a worker
    // ran, or for a lock) and how often it lost its core to another thread.
    const Thread_switches switched_after = thread_switches();
    state.counters["reader_slept"] = (switched_after.slept - switched_before.slept) / jobs;
    state.counters["reader_preempted"] =
        (switched_after.preempted - switched_before.preempted) / jobs;
    state.SetItemsProcessed(state.iterations() * count);
}

// What a collection step pays to make the scheduler forget N jobs that ran and were read: a
// call per job, as the database made, against one call for all (the second argument 1). Only
// the removal is timed.
void sched_forget_jobs(benchmark::State& state)
{
    QV::DB::TESTING::Map_transaction& transaction = bench_transaction();
    Empty_job job;
    const uint32_t count = static_cast<uint32_t>(state.range(0));
    const bool at_once = state.range(1) != 0;
    QV::SCHED::Sched_impl* s = scheduler_of(8);
    std::vector<QV::SCHED::Sched_impl::Job_name> names(count);
    uint32_t first = 5u << 28;
    for (auto _ : state) {
        {
            QV::SCHED::Sched_impl::Advise_batch advising(s);
            for (uint32_t i = 0; i < count; ++i) {
                names[i].tag = QV::DB::Tag(first + i);
                s->job_advise(&job, nullptr, names[i].tag, &transaction, names[i].creation_id);
            }
        }
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t host, transmit;
            QV::DB::Element_base* result = nullptr;
            while (!s->job_execute(&job, names[i].tag, &transaction, names[i].creation_id,
                                   &host, &transmit, &result)) {
            }
            delete result;
        }
        const auto start = std::chrono::steady_clock::now();
        if (at_once) {
            s->job_remove_many(names.data(), count);
        } else {
            for (uint32_t i = 0; i < count; ++i)
                s->job_remove(names[i].tag, names[i].creation_id);
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        first += count;
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(sched_forget_jobs)->ArgsProduct({{1024, 16384}, {0, 1}})->UseManualTime();

void sched_many_jobs(benchmark::State& state) { run_many_jobs(state, false); }
void sched_batch_many_jobs(benchmark::State& state) { run_many_jobs(state, true); }

void tbb_many_jobs(benchmark::State& state)
{
    tbb::global_control threads(tbb::global_control::max_allowed_parallelism,
                                static_cast<size_t>(state.range(1)));
    const Empty_job job;
    QV::DB::TESTING::Map_transaction& transaction = bench_transaction();
    const uint32_t count = static_cast<uint32_t>(state.range(0));
    std::vector<QV::DB::Element_base*> results(count, nullptr);
    for (auto _ : state) {
        tbb::task_group group;
        for (uint32_t i = 0; i < count; ++i)
            group.run([&, i] { results[i] = job.execute(&transaction); });
        group.wait();
        for (QV::DB::Element_base*& result : results) {
            delete result;
            result = nullptr;
        }
    }
    state.SetItemsProcessed(state.iterations() * count);
}
// On one thread there is no worker: the reader runs every job itself, as it runs most of
// them on a busy machine, where the workers are off their cores while it advises. Six threads
// fit the cores a machine shared with other work keeps quiet for measuring.
const std::vector<int64_t> MANY_JOB_THREADS = {1, 2, 6, 8, 15};
BENCHMARK(sched_many_jobs)->ArgsProduct({{1024, 16384}, MANY_JOB_THREADS})->UseRealTime();
BENCHMARK(sched_batch_many_jobs)->ArgsProduct({{1024, 16384}, MANY_JOB_THREADS})->UseRealTime();
BENCHMARK(tbb_many_jobs)->ArgsProduct({{1024, 16384}, MANY_JOB_THREADS})->UseRealTime();

void print_overhead(const vesk_bench::Figure_reporter& reporter, const std::string& name)
{
    const double* rate = reporter.figure(name);
    if (rate != nullptr && *rate > 0)
        std::printf("per-item time %-32s = %.1f ns\n", name.c_str(), 1e9 / *rate);
}

// The figures are rates, so the time ratio is the peer's rate over ours: above 1, ours is
// slower.
void print_time_ratio(const vesk_bench::Figure_reporter& reporter, const std::string& ours,
                      const std::string& peer)
{
    const double* a = reporter.figure(ours);
    const double* b = reporter.figure(peer);
    if (a != nullptr && b != nullptr && *a > 0)
        std::printf("time ratio %-36s / %-34s = %.3f\n", ours.c_str(), peer.c_str(), *b / *a);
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
            print_time_ratio(reporter, "sched" + k, "tbb" + k);
        }
        for (const int64_t threads : MANY_JOB_THREADS) {
            for (const char* count : {"1024", "16384"}) {
                const std::string k = std::string("_many_jobs/") + count + "/" +
                                      std::to_string(threads) + "/real_time";
                print_overhead(reporter, "sched" + k);
                print_overhead(reporter, "sched_batch" + k);
                print_overhead(reporter, "tbb" + k);
                print_time_ratio(reporter, "sched" + k, "tbb" + k);
                print_time_ratio(reporter, "sched_batch" + k, "tbb" + k);
            }
        }
        for (const int64_t thread_count : FRAGMENT_THREADS) {
            const std::string threads = std::to_string(thread_count);
            for (const char* count : {"16", "4096", "16384", "65536"}) {
                const std::string k = std::string("_fragments_wide/") + count + "/" + threads +
                                      "/real_time";
                print_overhead(reporter, "sched" + k);
                print_overhead(reporter, "tbb" + k);
                print_time_ratio(reporter, "sched" + k, "tbb" + k);
                print_time_ratio(reporter, "sched" + k, "tbb_inline" + k);
            }
            for (const char* count : {"4096", "65536"}) {
                const std::string tail = std::string("/") + count + "/" + threads;
                print_time_ratio(reporter, "sched_fragments_joined" + tail + "/real_time",
                                 "tbb_fragments_joined" + tail + "/real_time");
                print_time_ratio(
                    reporter, "sched_fragments_after_sleep" + tail + "/iterations:200/real_time",
                    "tbb_fragments_after_sleep" + tail + "/iterations:200/real_time");
            }
        }
        for (const char* count : {"1024", "16384"}) {
            const std::string k = std::string("sched_forget_jobs/") + count;
            print_overhead(reporter, k + "/0/manual_time");
            print_overhead(reporter, k + "/1/manual_time");
            print_time_ratio(reporter, k + "/1/manual_time", k + "/0/manual_time");
        }
        scheduler()->shutdown();
        for (const int64_t threads : FRAGMENT_THREADS)
            scheduler_of(static_cast<int>(threads))->shutdown();
        for (const int64_t threads : MANY_JOB_THREADS)
            scheduler_of(static_cast<int>(threads))->shutdown();
    });
}
