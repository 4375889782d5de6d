// What the serialisation benchmarks share: their input and how they count their work.
#ifndef BENCH_SERIAL_SERIAL_BENCH_CASES_H
#define BENCH_SERIAL_SERIAL_BENCH_CASES_H

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vesk_serial_bench {

inline std::vector<float> floats(size_t n)
{
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<float>(i) * 0.5f;
    return v;
}

// Array cases count the bytes of the values, so that every writer and memcpy compare alike.
inline void payload_bytes(benchmark::State& state, size_t bytes)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

// Shared-object cases count the objects written or read, in full or by reference.
inline void objects(benchmark::State& state, size_t count)
{
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(count));
}

} // namespace vesk_serial_bench

#endif
