// A console reporter that, after the usual table, prints how the project's cases compare
// with their peers measured in the same run: project time over peer time, so above 1 means
// the project is slower. Cases are compared by their rate (bytes or items per second), so
// every compared case sets one of the two. With --benchmark_repetitions the medians are
// compared, which a noisy machine needs.
//
//   int main(int argc, char** argv)
//   {
//       benchmark::Initialize(&argc, argv);
//       Ratio_reporter reporter({{"write_floats/1048576", "memcpy_floats/1048576"}});
//       benchmark::RunSpecifiedBenchmarks(&reporter);
//   }
#ifndef BENCH_RATIO_REPORTER_H
#define BENCH_RATIO_REPORTER_H

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vesk_bench {

struct Ratio_pair {
    std::string project; // full run name, "case/arg/threads:4"
    std::string peer;
};

class Ratio_reporter : public benchmark::ConsoleReporter {
public:
    explicit Ratio_reporter(std::vector<Ratio_pair> pairs) : m_pairs(std::move(pairs)) {}
    // Pairs written in place: with the vector alone, one pair in braces could also be read as
    // a vector made from its two strings as an iterator range, which gcc refuses as ambiguous.
    explicit Ratio_reporter(std::initializer_list<Ratio_pair> pairs) : m_pairs(pairs) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")
                continue;
            const double rate = rate_of(run);
            if (rate > 0)
                m_rates[run.benchmark_name()] = rate;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        bool header = false;
        for (const Ratio_pair& pair : m_pairs) {
            auto project = find(pair.project);
            auto peer = find(pair.peer);
            if (project == m_rates.end() || peer == m_rates.end())
                continue; // filtered out of this run
            if (!header) {
                std::printf("\nproject time / peer time (below 1: the project is faster)\n");
                header = true;
            }
            std::printf("  %-44s / %-36s %6.2f\n", pair.project.c_str(), pair.peer.c_str(),
                        peer->second / project->second);
        }
        std::fflush(stdout);
    }

private:
    std::map<std::string, double>::const_iterator find(const std::string& name) const
    {
        auto median = m_rates.find(name + "_median");
        return median != m_rates.end() ? median : m_rates.find(name);
    }

    static double rate_of(const Run& run)
    {
        for (const char* name : {"bytes_per_second", "items_per_second"}) {
            auto found = run.counters.find(name);
            if (found != run.counters.end())
                return found->second.value;
        }
        return 0;
    }

    std::vector<Ratio_pair> m_pairs;
    std::map<std::string, double> m_rates;
};

// Takes a benchmark's own count option ("--name=N") out of the command line before the
// library reads the rest; a count of 0 or no number counts as 1, the last one given wins.
template <typename Count>
void take_count_option(int& argc, char** argv, const std::string& prefix, Count& count)
{
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0) {
            count = static_cast<Count>(std::strtoull(argv[i] + prefix.size(), nullptr, 10));
            if (count == 0)
                count = 1;
            continue;
        }
        argv[kept++] = argv[i];
    }
    argc = kept;
}

// The whole of a benchmark's main: reads the command line (1 on an option it does not know),
// calls `set_up`, runs the benchmarks the command line selects through `reporter`, then
// `finish` (the ratio lines, the clean-up) before the library shuts down.
inline int run_specified(int argc, char** argv, benchmark::BenchmarkReporter& reporter,
                         const std::function<void()>& set_up = {}, const std::function<void()>& finish = {})
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (set_up)
        set_up();
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (finish)
        finish();
    benchmark::Shutdown();
    return 0;
}

// Runs the benchmarks the command line selects and prints the ratios of the given pairs.
inline int run_with_ratios(int argc, char** argv, std::vector<Ratio_pair> pairs)
{
    Ratio_reporter reporter(std::move(pairs));
    return run_specified(argc, argv, reporter);
}

// A console reporter that keeps one figure of every run by its full run name, for benchmarks
// that print their own ratio lines after the table: each run's rate (items per second, runs
// without one are left out) or its CPU time in the run's own unit.
//
//   Figure_reporter reporter(Figure_reporter::Figure::items_per_second);
//   benchmark::RunSpecifiedBenchmarks(&reporter);
//   reporter.print_ratio("ours/real_time", "peer/real_time", 30, 24);
class Figure_reporter : public benchmark::ConsoleReporter {
public:
    enum class Figure { items_per_second, cpu_time };

    explicit Figure_reporter(Figure figure = Figure::items_per_second) : m_figure(figure) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (m_figure == Figure::cpu_time) {
                m_figures[run.benchmark_name()] = run.GetAdjustedCPUTime();
                continue;
            }
            auto found = run.counters.find("items_per_second");
            if (found != run.counters.end())
                m_figures[run.benchmark_name()] = found->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The figure of the named run, or null when it was filtered out of this run.
    const double* figure(const std::string& name) const
    {
        auto found = m_figures.find(name);
        return found == m_figures.end() ? nullptr : &found->second;
    }

    // Prints "ratio OURS / PEER = R", R being ours' figure over peer's, with the names padded
    // to the given widths and `note` after the ratio. A pair missing from the run (or a peer
    // figure of 0) prints nothing.
    void print_ratio(const std::string& ours, const std::string& peer, int ours_width, int peer_width,
                     const char* note = "") const
    {
        const double* a = figure(ours);
        const double* b = figure(peer);
        if (a == nullptr || b == nullptr || *b == 0)
            return;
        std::printf("ratio %-*s / %-*s = %.3f%s\n", ours_width, ours.c_str(), peer_width, peer.c_str(),
                    *a / *b, note);
    }

private:
    Figure m_figure;
    std::map<std::string, double> m_figures;
};

} // namespace vesk_bench

#endif
