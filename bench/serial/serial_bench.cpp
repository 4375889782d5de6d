// Throughput of the buffer writer and reader on floats (one call each and whole vectors) and
// on many small shared objects, against a plain memory copy of the same bytes; cereal_bench.cpp
// runs cereal on the same data.
#include "base/serial/serial.h"
#include "serial_bench_cases.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace QV::SERIAL;

namespace {

// The writer's objects report this id and read_shared_objects registers the factory under it, so
// both must use the same constant.
const u32 SAMPLE_ID = 0x62536D70; // "bSmp"

// A small object of one integer and one float, so that the cost per object outweighs the cost of
// its data. Both directions must handle index before weight, because the reads carry no field
// names that could put them right.
struct Sample : Serializable {
    u32 index = 0;
    float weight = 0;
    u32 get_class_id() const override { return SAMPLE_ID; }
    const Serializable* serialize(Serializer* s) const override
    {
        s->write(index);
        s->write(weight);
        // The result is the address just past this object, and deserialize returns the same.
        return this + 1;
    }
    Serializable* deserialize(Deserializer* d) override
    {
        d->read(&index);
        d->read(&weight);
        return this + 1;
    }
};

using vesk_serial_bench::floats;

// The target is allocated and zeroed before timing and used again each round, so this is a copy
// into memory already touched, unlike memcpy_floats_new_buffer.
void memcpy_floats(benchmark::State& state)
{
    const std::vector<float> values = floats(static_cast<size_t>(state.range(0)));
    std::vector<u8> out(values.size() * sizeof(float));
    for (auto _ : state) {
        memcpy(out.data(), values.data(), out.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(out.size()));
}

// The copy a writer into a new buffer is compared with: the buffer writer starts every
// stream in a new buffer, so the memory it writes is fresh as well.
void memcpy_floats_new_buffer(benchmark::State& state)
{
    const std::vector<float> values = floats(static_cast<size_t>(state.range(0)));
    const size_t bytes = values.size() * sizeof(float);
    for (auto _ : state) {
        // new u8[] leaves the memory unset, so the copy is the first to write it; a vector would
        // zero it first and add a second pass. For 1024 floats 4104 bytes are allocated and 4096
        // are copied, starting at offset 8.
        std::unique_ptr<u8[]> out(new u8[bytes + 8]);
        memcpy(out.get() + 8, values.data(), bytes);
        benchmark::DoNotOptimize(out.get());
        benchmark::ClobberMemory();
    }
    vesk_serial_bench::payload_bytes(state, bytes);
}

// Makes one write call per float, so the cost of the call itself shows, where write_float_vector
// passes all values in one call.
void write_floats(benchmark::State& state)
{
    const std::vector<float> values = floats(static_cast<size_t>(state.range(0)));
    Buffer_serializer s;
    for (auto _ : state) {
        s.reset();
        for (float f : values)
            s.write(f);
        benchmark::DoNotOptimize(s.get_buffer());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(values.size() * sizeof(float)));
}

void read_floats(benchmark::State& state)
{
    const std::vector<float> values = floats(static_cast<size_t>(state.range(0)));
    Buffer_serializer s;
    for (float f : values)
        s.write(f);
    // No manager is needed, since only plain floats are read and no object has to be made from a
    // class id.
    Buffer_deserializer d(nullptr);
    std::vector<float> back(values.size());
    for (auto _ : state) {
        // Points the reader at the start of the same bytes again; without it the second round
        // would go on where the first one ended.
        d.reset(s.get_buffer(), s.get_buffer_size());
        for (float& f : back)
            d.read(&f);
        benchmark::DoNotOptimize(back.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(s.get_buffer_size()));
}

void write_float_vector(benchmark::State& state)
{
    const std::vector<float> values = floats(static_cast<size_t>(state.range(0)));
    Buffer_serializer s;
    write(&s, values); // the buffer has its final size from here on
    for (auto _ : state) {
        s.reset();
        write(&s, values);
        benchmark::DoNotOptimize(s.get_buffer());
    }
    // Counts the values alone, 4096 bytes for 1024 floats, and leaves out anything else the stream
    // holds.
    vesk_serial_bench::payload_bytes(state, values.size() * sizeof(float));
}

// The target vector lives outside the loop with its room reserved, so the rounds need not pay for
// growing it. The comparison after the loop is untimed and looks at what the last round left,
// which also shows that the rounds do not add up in the vector.
void read_float_vector(benchmark::State& state)
{
    const std::vector<float> values = floats(static_cast<size_t>(state.range(0)));
    Buffer_serializer s;
    write(&s, values);
    Buffer_deserializer d(nullptr);
    std::vector<float> back;
    back.reserve(values.size());
    for (auto _ : state) {
        d.reset(s.get_buffer(), s.get_buffer_size());
        read(&d, &back);
        benchmark::DoNotOptimize(back.data());
    }
    if (back != values)
        state.SkipWithError("read different floats");
    vesk_serial_bench::payload_bytes(state, values.size() * sizeof(float));
}

// The scratch vector is passed to each call and outlives the rounds, so its memory can be used
// again. The throughput counts the bytes before compression, as zlib_compress_floats does, so the
// two compare directly.
void compressed_floats(benchmark::State& state)
{
    const std::vector<float> values = floats(static_cast<size_t>(state.range(0)));
    std::vector<u8> scratch;
    Buffer_serializer s;
    for (auto _ : state) {
        s.reset();
        compress_and_serialize(&s, values, scratch, 1);
        benchmark::DoNotOptimize(s.get_buffer());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(values.size() * sizeof(float)));
}

// zlib alone on the same bytes at the same level, into a buffer it was sized for once: what
// a compressed block costs beyond it is the writer's own share.
void zlib_compress_floats(benchmark::State& state)
{
    const std::vector<float> values = floats(static_cast<size_t>(state.range(0)));
    const uLong length = static_cast<uLong>(values.size() * sizeof(float));
    // compressBound gives the largest size the output can take, so compress2 cannot run out of
    // room even if the floats do not shrink.
    std::vector<Bytef> out(compressBound(length));
    for (auto _ : state) {
        // compress2 takes the room available through size and puts the compressed length there. It
        // must be set anew each round, or the next call would be offered only the length of the
        // last result.
        uLongf size = static_cast<uLongf>(out.size());
        if (compress2(out.data(), &size, reinterpret_cast<const Bytef*>(values.data()), length,
                      1) != Z_OK) {
            state.SkipWithError("zlib failed");
            return;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(length));
}

// Each object once in full and then twice by identity, as scene data refers to shared parts.
void write_shared_objects(benchmark::State& state)
{
    // The vector gets its full size before the first address is taken and does not grow later. The
    // objects therefore keep their addresses, by which the same object is passed three times.
    std::vector<Sample> samples(static_cast<size_t>(state.range(0)));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i].index = static_cast<u32>(i);
    Buffer_serializer s;
    for (auto _ : state) {
        s.reset();
        for (const Sample& sample : samples)
            s.serialize(&sample, true);
        for (const Sample& sample : samples) {
            s.serialize(&sample, true);
            s.serialize(&sample, true);
        }
        benchmark::DoNotOptimize(s.get_buffer());
    }
    // Three per object, one in full and two repeats, so 1024 samples count as 3072 a round.
    vesk_serial_bench::objects(state, 3 * samples.size());
}

// Reads in the order of writing: the first n calls make the objects and the next 2n yield the same
// ones again. Only the first n results are kept for deletion, since deleting the repeats as well
// would free each object three times.
void read_shared_objects(benchmark::State& state)
{
    std::vector<Sample> samples(static_cast<size_t>(state.range(0)));
    Buffer_serializer s;
    for (const Sample& sample : samples)
        s.serialize(&sample, true);
    for (const Sample& sample : samples) {
        s.serialize(&sample, true);
        s.serialize(&sample, true);
    }
    Deserialization_manager* manager = Deserialization_manager::create();
    manager->register_class(SAMPLE_ID, &factory<Sample>);
    Buffer_deserializer d(manager);
    std::vector<Serializable*> made;
    made.reserve(samples.size());
    for (auto _ : state) {
        d.reset(s.get_buffer(), s.get_buffer_size());
        for (size_t i = 0; i < samples.size(); ++i)
            made.push_back(d.deserialize(true));
        for (size_t i = 0; i < 2 * samples.size(); ++i)
            benchmark::DoNotOptimize(d.deserialize(true));
        // Freeing the objects is left out of the timing. Clearing the vector keeps its reserved
        // room, so the push_back calls of the next round do not allocate.
        state.PauseTiming();
        for (Serializable* o : made)
            delete o;
        made.clear();
        state.ResumeTiming();
    }
    vesk_serial_bench::objects(state, 3 * samples.size());
    Deserialization_manager::release(manager);
}

} // namespace

// Each argument becomes part of the reported name, as in memcpy_floats/1024, and main.cpp pairs
// the cases by these names.
BENCHMARK(memcpy_floats)->Arg(1 << 10)->Arg(1 << 16)->Arg(1 << 20);
BENCHMARK(memcpy_floats_new_buffer)->Arg(1 << 10)->Arg(1 << 16)->Arg(1 << 20);
BENCHMARK(write_floats)->Arg(1 << 10)->Arg(1 << 16)->Arg(1 << 20);
BENCHMARK(read_floats)->Arg(1 << 10)->Arg(1 << 16)->Arg(1 << 20);
BENCHMARK(write_float_vector)->Arg(1 << 10)->Arg(1 << 16)->Arg(1 << 20);
BENCHMARK(read_float_vector)->Arg(1 << 10)->Arg(1 << 16)->Arg(1 << 20);
BENCHMARK(compressed_floats)->Arg(1 << 16);
BENCHMARK(zlib_compress_floats)->Arg(1 << 16);
BENCHMARK(write_shared_objects)->Arg(1 << 10)->Arg(1 << 16);
BENCHMARK(read_shared_objects)->Arg(1 << 10)->Arg(1 << 16);
