// Points of 16 dimensions from the scrambled Halton sampler and from GSL's (unscrambled)
// Halton generator, which walks its sequence in order; ours is asked per index, as renderers
// ask it. The ratio printed is ours over GSL's time per point.
#include "bench/ratio_reporter.h"
#include "opengl/samp/samp_halton.h"

#include <benchmark/benchmark.h>
#include <gsl/gsl_qrng.h>

#include <cstdint>

namespace {

const unsigned DIMENSIONS = 16;

void BM_halton_sampler(benchmark::State& state)
{
    const QV::SAMP::Halton_sampler sampler;
    std::uint32_t index = 1;
    double point[DIMENSIONS];
    for (auto _ : state) {
        for (unsigned d = 0; d < DIMENSIONS; ++d)
            point[d] = sampler.sample(d, index);
        ++index;
        benchmark::DoNotOptimize(point);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_halton_sampler);

void BM_gsl_halton(benchmark::State& state)
{
    gsl_qrng* generator = gsl_qrng_alloc(gsl_qrng_halton, DIMENSIONS);
    double point[DIMENSIONS];
    for (auto _ : state) {
        gsl_qrng_get(generator, point);
        benchmark::DoNotOptimize(point);
    }
    gsl_qrng_free(generator);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_gsl_halton);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    vesk_bench::Ratio_reporter reporter({{"BM_halton_sampler", "BM_gsl_halton"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}
