// The peer of the buffer writer and reader: cereal writing and reading the same float vectors
// (its portable archive, big-endian like the buffer form, and its host-order binary archive) and the same shared objects (its
// binary archive, its fastest), through a stream over preallocated memory.
#include "serial_bench_cases.h"

#include <benchmark/benchmark.h>
#include <cereal/archives/binary.hpp>
#include <cereal/archives/portable_binary.hpp>
#include <cereal/types/memory.hpp>
#include <cereal/types/vector.hpp>

#include <istream>
#include <memory>
#include <ostream>
#include <streambuf>
#include <vector>

namespace {

// Reads and writes a fixed range of memory.
class Memory_buffer : public std::streambuf {
public:
    Memory_buffer(char* data, size_t size)
    {
        setp(data, data + size);
        setg(data, data, data + size);
    }
    size_t written() const { return static_cast<size_t>(pptr() - pbase()); }
};

struct Cereal_sample {
    uint32_t index = 0;
    float weight = 0;
    template <class Archive>
    void serialize(Archive& archive)
    {
        archive(index, weight);
    }
};

const cereal::PortableBinaryOutputArchive::Options BIG_ENDIAN_OUT(
    cereal::PortableBinaryOutputArchive::Options::Endianness::big);

// Writes the vector through a fresh `Out` archive each round; `options` go to its constructor.
template <class Out, class... Options>
void write_float_vector_with(benchmark::State& state, const Options&... options)
{
    const std::vector<float> values = vesk_serial_bench::floats(static_cast<size_t>(state.range(0)));
    std::vector<char> memory(values.size() * sizeof(float) + 64);
    for (auto _ : state) {
        Memory_buffer buffer(memory.data(), memory.size());
        std::ostream out(&buffer);
        Out archive(out, options...);
        archive(values);
        benchmark::DoNotOptimize(memory.data());
        benchmark::ClobberMemory();
    }
    vesk_serial_bench::payload_bytes(state, values.size() * sizeof(float));
}

// Reads back with an `In` archive what one `Out` archive (given `options`) wrote before timing.
template <class Out, class In, class... Options>
void read_float_vector_with(benchmark::State& state, const Options&... options)
{
    const std::vector<float> values = vesk_serial_bench::floats(static_cast<size_t>(state.range(0)));
    std::vector<char> memory(values.size() * sizeof(float) + 64);
    {
        Memory_buffer buffer(memory.data(), memory.size());
        std::ostream out(&buffer);
        Out archive(out, options...);
        archive(values);
    }
    std::vector<float> back;
    back.reserve(values.size());
    for (auto _ : state) {
        Memory_buffer buffer(memory.data(), memory.size());
        std::istream in(&buffer);
        In archive(in);
        archive(back);
        benchmark::DoNotOptimize(back.data());
    }
    if (back != values)
        state.SkipWithError("cereal read different floats");
    vesk_serial_bench::payload_bytes(state, values.size() * sizeof(float));
}

void cereal_write_float_vector(benchmark::State& state)
{
    write_float_vector_with<cereal::PortableBinaryOutputArchive>(state, BIG_ENDIAN_OUT);
}

// The stream names its byte order; the reader converts to the host's.
void cereal_read_float_vector(benchmark::State& state)
{
    read_float_vector_with<cereal::PortableBinaryOutputArchive, cereal::PortableBinaryInputArchive>(
        state, BIG_ENDIAN_OUT);
}

// cereal's own fastest form for arrays: host order, the vector's memory as it is.
void cereal_binary_write_float_vector(benchmark::State& state)
{
    write_float_vector_with<cereal::BinaryOutputArchive>(state);
}

void cereal_binary_read_float_vector(benchmark::State& state)
{
    read_float_vector_with<cereal::BinaryOutputArchive, cereal::BinaryInputArchive>(state);
}

// Each object once in full and then twice by reference, as serial_bench.cpp does.
void write_samples(cereal::BinaryOutputArchive& archive,
                   const std::vector<std::shared_ptr<Cereal_sample>>& samples)
{
    for (const auto& sample : samples)
        archive(sample);
    for (const auto& sample : samples) {
        archive(sample);
        archive(sample);
    }
}

void cereal_write_shared_objects(benchmark::State& state)
{
    std::vector<std::shared_ptr<Cereal_sample>> samples;
    for (int64_t i = 0; i < state.range(0); ++i) {
        samples.push_back(std::make_shared<Cereal_sample>());
        samples.back()->index = static_cast<uint32_t>(i);
    }
    std::vector<char> memory(samples.size() * 64 + 64);
    for (auto _ : state) {
        Memory_buffer buffer(memory.data(), memory.size());
        std::ostream out(&buffer);
        cereal::BinaryOutputArchive archive(out);
        write_samples(archive, samples);
        benchmark::DoNotOptimize(memory.data());
    }
    vesk_serial_bench::objects(state, 3 * samples.size());
}

void cereal_read_shared_objects(benchmark::State& state)
{
    const size_t count = static_cast<size_t>(state.range(0));
    std::vector<char> memory(count * 64 + 64);
    {
        std::vector<std::shared_ptr<Cereal_sample>> samples;
        for (size_t i = 0; i < count; ++i)
            samples.push_back(std::make_shared<Cereal_sample>());
        Memory_buffer buffer(memory.data(), memory.size());
        std::ostream out(&buffer);
        cereal::BinaryOutputArchive archive(out);
        write_samples(archive, samples);
    }
    std::vector<std::shared_ptr<Cereal_sample>> made(3 * count);
    for (auto _ : state) {
        {
            Memory_buffer buffer(memory.data(), memory.size());
            std::istream in(&buffer);
            cereal::BinaryInputArchive archive(in);
            for (auto& object : made)
                archive(object);
            benchmark::DoNotOptimize(made.data());
            state.PauseTiming(); // the archive and the objects go outside the timing
        }
        for (auto& object : made)
            object.reset();
        state.ResumeTiming();
    }
    vesk_serial_bench::objects(state, 3 * count);
}

} // namespace

BENCHMARK(cereal_write_float_vector)->Arg(1 << 10)->Arg(1 << 16)->Arg(1 << 20);
BENCHMARK(cereal_read_float_vector)->Arg(1 << 10)->Arg(1 << 16)->Arg(1 << 20);
BENCHMARK(cereal_binary_write_float_vector)->Arg(1 << 10)->Arg(1 << 16)->Arg(1 << 20);
BENCHMARK(cereal_binary_read_float_vector)->Arg(1 << 10)->Arg(1 << 16)->Arg(1 << 20);
BENCHMARK(cereal_write_shared_objects)->Arg(1 << 10)->Arg(1 << 16);
BENCHMARK(cereal_read_shared_objects)->Arg(1 << 10)->Arg(1 << 16);
