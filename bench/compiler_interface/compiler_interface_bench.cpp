// The compiler as a host meets it: start-up of the compiler module, and a compile of a
// 200-line shader from text through IVesk_compiler, once with the imported module compiled
// anew for every compile (cache cold) and once with it cached (warm). The peer is what a user
// checks GLSL of the same shape with: glslangValidator, run as its own process on an
// equivalent fragment shader (process start included, as a user pays it). The ratios printed
// are compile time over validator time.

#include "base/log/log.h"
#include "compiler/driver/mod_compiler.h"
#include "qv/vesk_compiler.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program; validate_glsl passes it on so that the child
// process inherits the environment.
extern char** environ;

namespace {

using QV::COMPILER::Mod_compiler;
using namespace QV::VSDK;

// The import line in korvid_shader spells this name out again, so both have to change together.
const char* const MODULE_NAME = "bench_lib.kvd";

std::string module_text()
{
    return "shader Bench_base {\ninput:\n    float base_gain = 1.0;\n"
           "    float scale(float x) { return x * base_gain; }\n};\n";
}

std::string korvid_shader()
{
    std::string text = "#import <bench_lib.kvd>\nshader Bench : Bench_base {\ninput:\n";
    for (int k = 0; k < 20; ++k)
        text += "    float in" + std::to_string(k) + " = " + std::to_string(k) + ".0;\n";
    text += "output:\n    float result;\n    float helper(float x) { return x * 2.0; }\n";
    text += "    void main() {\n        float acc = 0.0;\n";
    // 170 lines over 20 inputs: in0 to in9 are read nine times each, in10 to in19 eight times.
    // glsl_shader repeats the same loop, so a change to the count here belongs there too.
    for (int line = 0; line < 170; ++line)
        text += "        acc = acc + helper(in" + std::to_string(line % 20) + ");\n";
    text += "        result = acc;\n    }\n};\n";
    return text;
}

std::string glsl_shader()
{
    std::string text = "#version 110\n";
    for (int k = 0; k < 20; ++k)
        text += "uniform float in" + std::to_string(k) + ";\n";
    // Stands in for what the other shader gets from its imported base; as there, main does not
    // call scale.
    text += "uniform float base_gain;\nfloat scale(float x) { return x * base_gain; }\n";
    text += "float helper(float x) { return x * 2.0; }\nvoid main() {\n    float acc = 0.0;\n";
    for (int line = 0; line < 170; ++line)
        text += "    acc = acc + helper(in" + std::to_string(line % 20) + ");\n";
    text += "    gl_FragColor = vec4(acc);\n}\n";
    return text;
}

class Setting {
public:
    Setting()
    {
        // mkdtemp overwrites the X characters in place, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/vesk_compiler_bench_XXXXXX";
        if (mkdtemp(pattern))
            m_dir = pattern;
        // The unnamed stream is closed at the end of the statement, so the file is complete before
        // a compiler or validator opens it.
        std::ofstream(m_dir + "/" + MODULE_NAME) << module_text();
        std::ofstream(m_dir + "/bench.frag") << glsl_shader();
        m_text = korvid_shader();
    }
    ~Setting()
    {
        std::remove((m_dir + "/" + MODULE_NAME).c_str());
        std::remove((m_dir + "/bench.frag").c_str());
        // rmdir removes only an empty directory, hence the two files go first.
        rmdir(m_dir.c_str());
    }
    const std::string& dir() const { return m_dir; }
    const std::string& text() const { return m_text; }

private:
    std::string m_dir;
    std::string m_text;
};

Setting& setting()
{
    // Made on the first call, which comes from start_compiler, and destroyed after main returns,
    // so the files outlast every compile.
    static Setting instance;
    return instance;
}

// The path is set on the module that init has just brought up, and it names the directory holding
// the imported file. Whoever restarts the module for later compiles should come through here
// rather than call init alone.
void start_compiler()
{
    Mod_compiler::init();
    QV::COMPILER::mod_compiler->set_shader_path(setting().dir().c_str());
}

// One compile through the public interface; false when no unit came back.
bool compile(IVesk_compiler* compiler, bool cold)
{
    // Dropping the cached module is part of the timed work. Without it the import can be served
    // from an earlier compile, so the first warm compile is a true warm one only if another
    // compile went before.
    if (cold)
        QV::COMPILER::mod_compiler->invalidate_compiled_module(
            (setting().dir() + "/" + MODULE_NAME).c_str());
    ICompilation_unit* unit = compiler->compile_string(setting().text().c_str(), nullptr, nullptr);
    if (!unit)
        return false;
    unit->release();
    return true;
}

// True only when the validator was started, ended by itself and returned 0; death by a signal
// counts as failure.
bool validate_glsl()
{
    const std::string path = setting().dir() + "/bench.frag";
    const char* argv[] = {"glslangValidator", path.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 1 is standard output, so the validator's report does not mix with the
    // benchmark's; standard error stays visible.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 1 /* O_WRONLY */, 0);
    pid_t pid;
    const int spawned = posix_spawnp(&pid, "glslangValidator", &actions, nullptr,
                                     const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // The order matters: pid is set only by a successful spawn, and status holds an exit code only
    // once waitpid has returned and WIFEXITED agrees.
    return spawned == 0 && waitpid(pid, &status, 0) >= 0 && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

void BM_compiler_module_startup(benchmark::State& state)
{
    Mod_compiler::exit();
    for (auto _ : state) {
        Mod_compiler::init();
        benchmark::DoNotOptimize(Mod_compiler::get_std_cunit());
        Mod_compiler::exit();
    }
    // Not just init: the compile benchmarks that follow also need the shader path.
    start_compiler();
}

void compile_case(benchmark::State& state, bool cold)
{
    // Fetched and released outside the loop, so the timing covers only compiles.
    IVesk_compiler* compiler = get_vesk_compiler_interface();
    for (auto _ : state)
        if (!compile(compiler, cold)) {
            state.SkipWithError("the shader did not compile");
            // SkipWithError does not leave the loop by itself.
            break;
        }
    compiler->release();
}

void BM_compile_200_lines_cache_cold(benchmark::State& state)
{
    compile_case(state, true);
}

void BM_compile_200_lines_cache_warm(benchmark::State& state)
{
    compile_case(state, false);
}

void BM_peer_glslang_200_lines(benchmark::State& state)
{
    for (auto _ : state)
        if (!validate_glsl()) {
            state.SkipWithError("glslangValidator did not run");
            break;
        }
}

BENCHMARK(BM_compiler_module_startup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_compile_200_lines_cache_cold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_compile_200_lines_cache_warm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_peer_glslang_200_lines)->Unit(benchmark::kMillisecond);

// The best of `runs` timed runs: the ratios must not follow one slow turn of a shared machine.
double best_seconds(const std::function<bool()>& run, int runs)
{
    // A negative value means no measurement yet, and is also the answer when a run fails. One
    // failure discards the whole series: 0.012, 0.009 and 0.011 give 0.009, but a failed third run
    // gives -1.
    double best = -1;
    for (int k = 0; k < runs; ++k) {
        const auto start = std::chrono::steady_clock::now();
        if (!run())
            return -1;
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (best < 0 || seconds < best)
            best = seconds;
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    QV::LOG::Vsdk_log::init();
    QV::LOG::vsdk_log->set_severity_limit(0x3);
    start_compiler();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    IVesk_compiler* compiler = get_vesk_compiler_interface();
    // Cold goes first: its last compile leaves the module cached, so the warm series starts with a
    // filled cache.
    const double cold = best_seconds([&] { return compile(compiler, true); }, 5);
    const double warm = best_seconds([&] { return compile(compiler, false); }, 5);
    const double peer = best_seconds(&validate_glsl, 5);
    compiler->release();
    // A failed series is -1 and falls out here, which keeps a meaningless quotient from being
    // printed.
    if (cold > 0 && warm > 0 && peer > 0) {
        std::printf("compile of a 200-line shader, module cache cold / glslangValidator: %.2f\n",
                    cold / peer);
        std::printf("compile of a 200-line shader, module cache warm / glslangValidator: %.2f\n",
                    warm / peer);
    } else {
        std::printf("no ratio: a compile or glslangValidator failed\n");
    }
    Mod_compiler::exit();
    QV::LOG::Vsdk_log::exit();
    return 0;
}
