// Noise, direction packing and the memory module's block allocator: these sit in inner
// loops of the renderers and the database, so they must stay table lookups and one lock.
#include "base/math/math_module.h"
#include "base/mem/mem.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

void BM_snoise3(benchmark::State& state)
{
    // The input moves a little each pass so that the noise is taken at a new point every time, and
    // the result goes to DoNotOptimize so that the call cannot be dropped as unused.
    float x = 0.1f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(QV::MATH::snoise(QV::MATH::Vector3f(x, 0.37f * x, 1.3f)));
        x += 0.013f;
    }
}
BENCHMARK(BM_snoise3);

void BM_snoise4(benchmark::State& state)
{
    float x = 0.1f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(QV::MATH::snoise(QV::MATH::Vector4f(x, 0.37f * x, 1.3f, 0.5f)));
        x += 0.013f;
    }
}
BENCHMARK(BM_snoise4);

void BM_turbulence_eight_octaves(benchmark::State& state)
{
    float x = 0.1f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(QV::MATH::turbulence(QV::MATH::Vector3f(x, 0.2f, 0.3f), 1.0f, 256.0f));
        x += 0.013f;
    }
}
BENCHMARK(BM_turbulence_eight_octaves);

void BM_pack_and_decode_direction(benchmark::State& state)
{
    // The handle is taken before s_module_ptr is read and stays in scope for the whole loop,
    // because the loop itself uses only the raw pointer.
    QV::SYSTEM::Access_module<QV::MATH::Math_module> math;
    const QV::MATH::Math_module* module = QV::MATH::Math_module::s_module_ptr;
    unsigned short code = 0;
    for (auto _ : state) {
        const QV::MATH::Vector3f& d = module->decode(code);
        QV::MATH::to_packed_vector(d, &code);
        // Adding 257 raises the low and the high byte by one each: 0 becomes 0x0101, and 0x0202
        // follows if packing gives back the code that was decoded. The cast wraps the sum back
        // into 16 bits.
        code = static_cast<unsigned short>(code + 257);
        benchmark::DoNotOptimize(code);
    }
}
BENCHMARK(BM_pack_and_decode_direction);

void BM_alloc_free_block(benchmark::State& state)
{
    // Held across the loop, so that taking and releasing the module is not part of the cost of a
    // block.
    QV::SYSTEM::Access_module<QV::MEM::Mem_module> mem;
    const std::size_t size = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        void* block = QV::MEM::alloc_block(size);
        benchmark::DoNotOptimize(block);
        QV::MEM::free_block(block);
    }
}
BENCHMARK(BM_alloc_free_block)->Arg(16)->Arg(4096);

} // namespace

BENCHMARK_MAIN();
