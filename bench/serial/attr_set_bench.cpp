// Throughput of writing and reading attribute sets: a set like a mesh's per-vertex data (a
// long list of vectors and a list of texts) and a set of many small attributes like a
// material's parameters, against a plain memory copy of the written bytes.
#include "base/attr/attribute_set.h"
#include "base/serial/serial.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

using namespace QV::ATTR;
using namespace QV::SERIAL;

namespace {

// list_size vectors and list_size / 16 texts.
Attribute_set vertex_set(u32 list_size)
{
    // Both attributes are filled before they are attached. Vector i holds i, i / 2 and -i, so
    // element 3 is 3, 1.5, -3 and the three floats take 12 bytes.
    Attribute_set set;
    Attribute_ptr positions(new Attribute(TYPE_VECTOR3, "positions", 1, list_size));
    for (u32 i = 0; i < list_size; ++i) {
        float v[3] = {float(i), float(i) * 0.5f, -float(i)};
        memcpy(positions->set_values(i), v, sizeof v);
    }
    set.attach(positions);
    // The added 1 keeps the list from being empty when list_size is below 16. A list_size of 1024
    // gives 65 texts and 65536 gives 4097.
    Attribute_ptr names(new Attribute(TYPE_STRING, "names", 1, list_size / 16 + 1));
    for (u32 i = 0; i < names->get_listsize(); ++i)
        names->set_value_string(("vertex group " + std::to_string(i)).c_str(), i);
    set.attach(names);
    return set;
}

// count single-valued parameters of mixed types.
Attribute_set parameter_set(u32 count)
{
    // The index i % 6 below relies on exactly six entries here, so a type added or removed must
    // change it too. With 64 parameters the first four types occur 11 times and the last two 10
    // times.
    static const Type_code codes[] = {TYPE_SCALAR, TYPE_COLOR, TYPE_TAG, TYPE_BOOLEAN,
                                      TYPE_VECTOR3, TYPE_INT32};
    Attribute_set set;
    for (u32 i = 0; i < count; ++i) {
        std::string name = "param" + std::to_string(i);
        set.attach(Attribute_ptr(new Attribute(codes[i % 6], name.c_str())));
    }
    return set;
}

// The second argument picks the shape and the first gives its size, so {64, 1} makes 64 parameters
// and {1024, 0} a list of 1024 vectors.
Attribute_set make_set(benchmark::State& state)
{
    const u32 n = static_cast<u32>(state.range(0));
    return state.range(1) ? parameter_set(n) : vertex_set(n);
}

// Holds the manager that maps class ids to factories for the length of one benchmark. A set is
// read back as sets, attributes and types, so the three are registered together. In attr_set_read
// it is declared before the reader that uses its manager, and so is destroyed after it.
struct Registry {
    Registry() : manager(Deserialization_manager::create())
    {
        manager->register_class(Attribute_set::CLASS_ID, &Attribute_set::factory);
        manager->register_class(Attribute::CLASS_ID, &Attribute::factory);
        manager->register_class(Type::CLASS_ID, &Type::factory);
    }
    ~Registry() { Deserialization_manager::release(manager); }
    Deserialization_manager* manager;
};

// The set is serialised once before timing and only its finished bytes are copied, so this is the
// bound for moving the same amount of memory. ClobberMemory makes the compiler treat the copied
// bytes as read, which keeps the copy from being dropped.
void attr_set_memcpy(benchmark::State& state)
{
    Attribute_set set = make_set(state);
    Buffer_serializer s;
    s.serialize(&set, false);
    std::vector<u8> out(s.get_buffer_size());
    for (auto _ : state) {
        memcpy(out.data(), s.get_buffer(), out.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(out.size()));
}

void attr_set_write(benchmark::State& state)
{
    Attribute_set set = make_set(state);
    Buffer_serializer s;
    // Kept outside the loop because the throughput is worked out after it. Each round overwrites
    // it with the size of one written set.
    size_t bytes = 0;
    for (auto _ : state) {
        s.reset();
        s.serialize(&set, false);
        bytes = s.get_buffer_size();
        benchmark::DoNotOptimize(s.get_buffer());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

// Each round builds a whole set from the bytes and deletes it again, so the time includes freeing
// the objects as well as making them.
void attr_set_read(benchmark::State& state)
{
    Attribute_set set = make_set(state);
    Registry registry;
    Buffer_serializer s;
    s.serialize(&set, false);
    Buffer_deserializer d(registry.manager);
    for (auto _ : state) {
        Serializable* back = d.deserialize(s.get_buffer(), s.get_buffer_size());
        if (!back) {
            state.SkipWithError("attribute set did not read back");
            break;
        }
        benchmark::DoNotOptimize(back);
        delete back;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(s.get_buffer_size()));
}

// Times the copy constructor together with the destructor of the copy. The set is serialised only
// to learn its size, so that the bytes per second can be held against the write and read cases.
void attr_set_copy(benchmark::State& state)
{
    Attribute_set set = make_set(state);
    Buffer_serializer s;
    s.serialize(&set, false);
    for (auto _ : state) {
        Attribute_set copy(set);
        benchmark::DoNotOptimize(&copy);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(s.get_buffer_size()));
}

// Arguments: list size or parameter count, then 0 for the vertex set and 1 for parameters.
void shapes(benchmark::internal::Benchmark* b)
{
    b->Args({1 << 10, 0})->Args({1 << 16, 0})->Args({64, 1})->Args({1024, 1});
}

} // namespace

BENCHMARK(attr_set_memcpy)->Apply(shapes);
BENCHMARK(attr_set_write)->Apply(shapes);
BENCHMARK(attr_set_read)->Apply(shapes);
BENCHMARK(attr_set_copy)->Apply(shapes);
