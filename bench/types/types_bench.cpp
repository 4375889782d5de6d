// Shared scalar and vector types are found again without allocating, and equal shared types
// compare by identity; fresh composite types and structural comparisons are the baseline.
#include "compiler/vsdk/types.h"

#include <benchmark/benchmark.h>

namespace {

using namespace QV::VSDK;

// Keeps the shared instances alive, as the syntax-tree module does while it runs.
struct Holder {
    Type_vector* f3 = Type_vector::get_instance(IType_atomic::CODE_FLOAT, 3);
    Type_atomic* f = Type_atomic::get_instance(IType_atomic::CODE_FLOAT);
    ~Holder()
    {
        f3->release();
        f->release();
    }
};

void shared_vector_lookup(benchmark::State& state)
{
    Holder held;
    for (auto _ : state) {
        Type_vector* v = Type_vector::get_instance(IType_atomic::CODE_FLOAT, 3);
        benchmark::DoNotOptimize(v);
        v->release();
    }
}
BENCHMARK(shared_vector_lookup);

void fresh_array(benchmark::State& state)
{
    Holder held;
    for (auto _ : state) {
        Type_array* a = Type_array::get_instance(held.f, 4);
        benchmark::DoNotOptimize(a);
        a->release();
    }
}
BENCHMARK(fresh_array);

void equals_shared_vector(benchmark::State& state)
{
    Holder held;
    Type_vector* other = Type_vector::get_instance(IType_atomic::CODE_FLOAT, 3);
    for (auto _ : state)
        benchmark::DoNotOptimize(held.f3->equals(other));
    other->release();
}
BENCHMARK(equals_shared_vector);

void equals_structures(benchmark::State& state)
{
    Holder held;
    auto make = [&] {
        Type_struct* s = Type_struct::get_instance("Point");
        for (int k = 0; k < state.range(0); ++k)
            s->add_field(held.f3, "p");
        return s;
    };
    Type_struct* a = make();
    Type_struct* b = make();
    for (auto _ : state)
        benchmark::DoNotOptimize(a->equals(b));
    a->release();
    b->release();
}
BENCHMARK(equals_structures)->Arg(4)->Arg(64);

} // namespace

BENCHMARK_MAIN();
