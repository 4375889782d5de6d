// The software-shader runtime beside its peers, in one run:
//   - Sobol points (two dimensions each) against GSL's gsl_qrng_sobol;
//   - the time to a loaded shader plug-in (private folder, spawned compiler, checked load)
//     against bare g++ run through the shell on the same source.
#include "bench/ratio_reporter.h"
#include "softshader/loader/cpp_build.h"
#include "softshader/samp/sobol_sampler.h"

#include <gsl/gsl_qrng.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

void sobol_points(benchmark::State& state)
{
    QV::SAMP::Sobol_sampler sobol;
    std::uint32_t index = 1;
    double sum = 0;
    for (auto _ : state) {
        sum += sobol.sample(0, index) + sobol.sample(1, index);
        ++index;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(sobol_points);

void gsl_sobol_points(benchmark::State& state)
{
    gsl_qrng* sobol = gsl_qrng_alloc(gsl_qrng_sobol, 2);
    double point[2];
    double sum = 0;
    for (auto _ : state) {
        gsl_qrng_get(sobol, point);
        sum += point[0] + point[1];
    }
    benchmark::DoNotOptimize(sum);
    gsl_qrng_free(sobol);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(gsl_sobol_points);

const char* const shader_source =
    "struct Shader { virtual ~Shader() {} virtual float main(float x) { return 2 * x; } };\n"
    "extern \"C\" Shader* create_shader() { return new Shader; }\n";

std::string scratch_folder()
{
    char pattern[] = "/tmp/vesk-bench-soft-XXXXXX";
    const char* made = mkdtemp(pattern);
    return made ? made : "/tmp";
}

void loaded_plugin(benchmark::State& state)
{
    std::string folder = scratch_folder();
    QV::SOFTSHAD::Cpp_build_request request;
    request.settings.language = QV::SOFTSHAD::LANGUAGE_CPP;
    request.settings.language_set = true;
    request.settings.support_directory = folder;
    request.settings.temp_directory = folder;
    request.settings.compiler_command = "g++ -std=c++17 -O2 -fPIC -shared -I%I -o %D %C > %O 2>&1";
    request.shader_name = "_SHDB_tag_1";
    request.source = shader_source;
    request.shader_info = "bench";
    int run = 0;
    for (auto _ : state) {
        QV::SOFTSHAD::Build_directory directory;
        request.identity = std::to_string(getpid()) + "-1-" + std::to_string(run++);
        auto library = QV::SOFTSHAD::build_cpp_library(directory, request);
        if (!library || !library->symbol("create_shader")) {
            state.SkipWithError("the build failed");
            break;
        }
    }
    rmdir(folder.c_str());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(loaded_plugin)->Unit(benchmark::kMillisecond)->Iterations(8)->UseRealTime();

void bare_gpp(benchmark::State& state)
{
    std::string folder = scratch_folder();
    std::string source = folder + "/s.cpp";
    std::ofstream(source) << shader_source;
    std::string command = "g++ -std=c++17 -O2 -fPIC -shared -I" + folder + " -o " + folder +
                          "/s.so " + source + " > " + folder + "/s.log 2>&1";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("g++ failed");
            break;
        }
    }
    for (const char* name : {"/s.cpp", "/s.so", "/s.log"})
        std::remove((folder + name).c_str());
    rmdir(folder.c_str());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(bare_gpp)->Unit(benchmark::kMillisecond)->Iterations(8)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    vesk_bench::Ratio_reporter reporter({{"sobol_points", "gsl_sobol_points"},
                                         {"loaded_plugin/iterations:8/real_time", "bare_gpp/iterations:8/real_time"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}
