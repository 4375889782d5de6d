// Start-up costs: initialize_vesk as a host application calls it (the library loaded once),
// the same first call in a fresh process, a fresh process that loads and starts the library
// beside one that does nothing (and one that also takes the GUI interface, which opens the
// editor part), the math module's start through the registry, and a
// restart of the module with a read of its direction tables (built once per process, when
// first read) beside the same tables computed one sine and cosine per entry.
#include "base/math/math_module.h"
#include "base/math/testing/direction_reference.h"
#include "base/system/root/root.h"
#include "bench/ratio_reporter.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using QV::MATH::Math_module;
using QV::MATH::Vector3f;

// Only the interface headers: the code comes from the library at run time.
typedef QV::VSDK::IVesk* (*Entry)();

void* g_library = nullptr;
Entry g_entry = nullptr;

void initialize_vesk(benchmark::State& state)
{
    if (!g_entry) {
        state.SkipWithError("veskcore did not load");
        return;
    }
    for (auto _ : state) {
        QV::VSDK::IVesk* root = g_entry();
        if (!root) {
            state.SkipWithError("initialize_vesk failed");
            break;
        }
        state.PauseTiming();
        root->release(); // the last release stops the base modules again
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(initialize_vesk)->Unit(benchmark::kMicrosecond);

// The first call in a fresh process, as an editor starting pays it: each iteration runs this
// program again with --first-start, which loads the library and times one call.
void initialize_vesk_first_in_process(benchmark::State& state)
{
    for (auto _ : state) {
        const std::string command = "/proc/" + std::to_string(getpid()) + "/exe --first-start";
        FILE* child = popen(command.c_str(), "r");
        double seconds = -1;
        if (!child || std::fscanf(child, "%lf", &seconds) != 1)
            seconds = -1;
        if (child && pclose(child) != 0)
            seconds = -1;
        if (seconds < 0) {
            state.SkipWithError("the first start failed");
            break;
        }
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(initialize_vesk_first_in_process)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(20);

// A whole fresh process that loads the library and starts it, as a host pays it, beside the
// same program started to do nothing: the difference is what loading costs.
double run_child(const char* mode)
{
    const auto start = std::chrono::steady_clock::now();
    const std::string command = "/proc/" + std::to_string(getpid()) + "/exe " + mode;
    FILE* child = popen(command.c_str(), "r");
    if (!child)
        return -1;
    char ignored[64];
    while (std::fgets(ignored, sizeof ignored, child)) {
    }
    if (pclose(child) != 0)
        return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void fresh_process(benchmark::State& state, const char* mode)
{
    for (auto _ : state) {
        const double seconds = run_child(mode);
        if (seconds < 0) {
            state.SkipWithError("the child process failed");
            break;
        }
        state.SetIterationTime(seconds);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
void load_and_start_in_fresh_process(benchmark::State& state) { fresh_process(state, "--load-and-start"); }
// The same host taking the GUI interface too, which opens the editor part (the GUI toolkit,
// GTK and OpenGL): what a host that embeds the views pays before its first view.
void load_start_and_take_gui_in_fresh_process(benchmark::State& state)
{
    fresh_process(state, "--load-start-and-gui");
}
BENCHMARK(load_start_and_take_gui_in_fresh_process)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);
void empty_fresh_process(benchmark::State& state) { fresh_process(state, "--empty"); }
BENCHMARK(load_and_start_in_fresh_process)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);
BENCHMARK(empty_fresh_process)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);

int load_and_start(bool take_gui)
{
    void* library = dlopen(VESKCORE_PATH, RTLD_NOW | RTLD_LOCAL);
    Entry entry = library ? reinterpret_cast<Entry>(dlsym(library, "initialize_vesk")) : nullptr;
    QV::VSDK::IVesk* root = entry ? entry() : nullptr;
    if (!root)
        return 1;
    if (take_gui) {
        QV::VSDK::Interface* gui = root->get_interface(QV::VSDK::GUI_INTERFACE_ID);
        if (!gui)
            return 1;
        gui->release();
    }
    root->release();
    return 0;
}

int first_start()
{
    if (!g_entry)
        return 1;
    const auto start = std::chrono::steady_clock::now();
    QV::VSDK::IVesk* root = g_entry();
    const auto end = std::chrono::steady_clock::now();
    if (!root)
        return 1;
    std::printf("%.9f\n", std::chrono::duration<double>(end - start).count());
    root->release();
    return 0;
}

void math_module_start(benchmark::State& state)
{
    for (auto _ : state) {
        QV::SYSTEM::Access_module<Math_module> handle(true);
        handle.bind();
        benchmark::DoNotOptimize(Math_module::s_module_ptr);
        state.PauseTiming();
        handle.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(math_module_start)->Unit(benchmark::kMicrosecond);

void math_tables(benchmark::State& state)
{
    std::unique_ptr<Math_module> module(new Math_module);
    for (auto _ : state) {
        module->init();
        benchmark::DoNotOptimize(module->get_direction_table());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(math_tables)->Unit(benchmark::kMicrosecond);

// The same tables with a sine and a cosine of both angles taken for every entry.
void math_tables_per_entry(benchmark::State& state)
{
    using namespace QV::MATH::TESTING;
    std::vector<Vector3f> directions(Math_module::DIRECTION_COUNT);
    std::vector<Vector3f> small(Math_module::SMALL_DIRECTION_COUNT);
    std::vector<std::vector<Vector3f>> levels;
    for (auto _ : state) {
        for (unsigned int i = 0; i < Math_module::DIRECTION_COUNT; ++i)
            directions[i] = reference_direction(i);
        for (unsigned int j = 0; j < Math_module::SMALL_DIRECTION_COUNT; ++j)
            small[j] = reference_small_direction(j);
        levels.clear();
        for (unsigned int level = 2; level <= Math_module::MAX_LEVEL; ++level)
            levels.push_back(reference_level_table(level));
        benchmark::DoNotOptimize(directions.data());
        benchmark::DoNotOptimize(levels.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(math_tables_per_entry)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // The children: nothing before the work they stand for.
    if (argc == 2 && std::string(argv[1]) == "--empty")
        return 0;
    if (argc == 2 && std::string(argv[1]) == "--load-and-start")
        return load_and_start(false);
    if (argc == 2 && std::string(argv[1]) == "--load-start-and-gui")
        return load_and_start(true);
    // No initrc of the user's may change what the library does here (the children inherit
    // the home).
    char home[] = "/tmp/vesk_startup_bench_XXXXXX";
    // Removed with what the children wrote into it when the benchmark ends.
    static struct Scratch_home {
        std::string path;
        ~Scratch_home()
        {
            std::error_code ignored;
            if (!path.empty())
                std::filesystem::remove_all(path, ignored);
        }
    } scratch;
    if (mkdtemp(home)) {
        scratch.path = home;
        setenv("HOME", home, 1);
    }
    g_library = dlopen(VESKCORE_PATH, RTLD_NOW | RTLD_LOCAL);
    if (g_library)
        g_entry = reinterpret_cast<Entry>(dlsym(g_library, "initialize_vesk"));
    else
        std::fprintf(stderr, "%s\n", dlerror());
    if (argc == 2 && std::string(argv[1]) == "--first-start")
        return first_start();
    return vesk_bench::run_with_ratios(argc, argv, {{"math_tables", "math_tables_per_entry"},
                                             {"load_and_start_in_fresh_process/iterations:20/manual_time",
                                              "empty_fresh_process/iterations:20/manual_time"},
                                             {"load_start_and_take_gui_in_fresh_process/iterations:20/manual_time",
                                              "empty_fresh_process/iterations:20/manual_time"}});
}
