// Writing a triangle mesh element of a million triangles to a buffer and reading it back
// (with the checks every read makes), against memcpy of the mesh's vector and corner arrays,
// the least any transfer of the element must do.
#include "../ratio_reporter.h"

#include "base/serial/serial.h"
#include "scene/element/scene_object_tri.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

using namespace QV;
using namespace QV::SCENE;

namespace {

const uint32_t TRIANGLES = 1u << 20;

// A grid of quads split in two: about half as many vectors as triangles.
const Object_tri& mesh()
{
    static Object_tri* made = [] {
        auto* m = new Object_tri;
        const uint32_t side = 725; // 724 x 724 quads x 2 = 1048352 triangles, close to 2^20
        for (uint32_t y = 0; y < side; ++y)
            for (uint32_t x = 0; x < side; ++x)
                m->add_vector(make_vector3(float(x), float(y), 0.0f));
        for (uint32_t y = 0; y + 1 < side && m->get_tri_count() < TRIANGLES; ++y)
            for (uint32_t x = 0; x + 1 < side; ++x) {
                const uint32_t a = y * side + x;
                m->add_tri(Tri{{a, a + 1, a + side}});
                m->add_tri(Tri{{a + 1, a + side + 1, a + side}});
            }
        m->bbox_recalculate(nullptr);
        return m;
    }();
    return *made;
}

size_t array_bytes(const Object_tri& m)
{
    return m.get_vectors().size() * sizeof(Vector3) + m.get_corners().size() * 4;
}

void write_and_read_mesh(benchmark::State& state)
{
    const Object_tri& source = mesh();
    SERIAL::Buffer_serializer writer;
    for (auto _ : state) {
        writer.reset();
        source.serialize(&writer);
        Object_tri read;
        SERIAL::Buffer_deserializer reader(nullptr);
        if (!reader.deserialize(&read, writer.get_buffer(), writer.get_buffer_size()))
            state.SkipWithError("mesh did not read back");
        benchmark::DoNotOptimize(read.get_corners().data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(array_bytes(source)));
    state.counters["triangles"] = double(source.get_tri_count());
}

void memcpy_mesh_arrays(benchmark::State& state)
{
    const Object_tri& source = mesh();
    std::vector<uint8_t> buffer(array_bytes(source));
    for (auto _ : state) {
        const size_t vectors = source.get_vectors().size() * sizeof(Vector3);
        std::memcpy(buffer.data(), source.get_vectors().data(), vectors);
        std::memcpy(buffer.data() + vectors, source.get_corners().data(),
                    source.get_corners().size() * 4);
        // Reading back into arrays of their own, as the element read does.
        std::vector<Vector3> vectors_back(source.get_vectors().size());
        std::vector<uint32_t> corners_back(source.get_corners().size());
        std::memcpy(vectors_back.data(), buffer.data(), vectors);
        std::memcpy(corners_back.data(), buffer.data() + vectors, corners_back.size() * 4);
        benchmark::DoNotOptimize(corners_back.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(array_bytes(source)));
}

BENCHMARK(write_and_read_mesh)->Unit(benchmark::kMillisecond);
BENCHMARK(memcpy_mesh_arrays)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    std::vector<vesk_bench::Ratio_pair> pairs;
    pairs.push_back({"write_and_read_mesh", "memcpy_mesh_arrays"});
    vesk_bench::Ratio_reporter reporter(pairs);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
