/*
 * Exercises the reference counts of type objects from several threads, through the Interface root,
 * and through composite types that hold other types. Each get_instance call here hands over one
 * reference, which the test gives to a Held or releases by hand. Workers are joined before the
 * final count is read, since a count taken while they run would be a passing value.
 */
#include "compiler/vsdk/tests/type_test_util.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using namespace QV::VSDK;
using QV::VSDK::TEST::Held;
using QV::VSDK::TEST::count_of;

TEST(Type_references, taken_and_dropped_on_several_threads)
{
    Held<Type_vector> shared(Type_vector::get_instance(IType_atomic::CODE_FLOAT, 3));
    const int threads = 4;
    const int rounds = 20000;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            // Each pass adds and drops one reference, so 4 threads of 20000 passes must cancel out
            // to the one held by shared.
            for (int k = 0; k < rounds; ++k) {
                shared->reference();
                shared->release();
            }
        });
    for (std::thread& w : workers)
        w.join();
    EXPECT_EQ(count_of(shared.get()), 1);
}

TEST(Type_references, reference_answers_the_new_count)
{
    Held<Type_struct> s(Type_struct::get_instance("S"));
    EXPECT_EQ(s->reference(), 2);
    EXPECT_EQ(s->reference(), 3);
    s->release();
    s->release();
    EXPECT_EQ(count_of(s.get()), 1);
    // Through the interface root as well.
    Interface* root = s.get();
    EXPECT_EQ(root->reference(), 2);
    s->release();
}

TEST(Type_references, the_last_of_many_holders_destroys_the_object)
{
    Type_struct* s = Type_struct::get_instance("S");
    const int threads = 4;
    for (int t = 0; t < threads; ++t)
        s->reference();
    EXPECT_EQ(count_of(s), threads + 1);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([s] { s->release(); });
    for (std::thread& w : workers)
        w.join();
    EXPECT_EQ(count_of(s), 1);
    // The four workers brought the count from 5 to 1, so this call drops the last reference and s
    // must not be used afterwards.
    s->release();
}

TEST(Type_references, members_hold_their_types_for_their_lifetime)
{
    Held<Type_atomic> f(Type_atomic::get_instance(IType_atomic::CODE_FLOAT));
    Type_array* array = Type_array::get_instance(f, 2);
    IType* alias = Type_alias::get_instance(array, "Pair", 0);
    Type_struct* s = Type_struct::get_instance("S");
    s->add_field(alias, "p");
    Type_function* fn = Type_function::get_instance(alias, "make");
    fn->add_parameter(f, "x", IType_function::MODE_IN, true);
    s->add_method(fn);
    // From here only s keeps these alive; f counts 3 for its Held, the array element and the
    // parameter x.
    array->release();
    alias->release();
    fn->release();
    // The structure keeps the whole chain alive: field alias, array, element, method.
    EXPECT_EQ(count_of(f.get()), 3);
    EXPECT_STREQ(s->to_string(0), "struct S {\n\tPair p;\n\tPair make(float x);\n}");
    s->release();
    EXPECT_EQ(count_of(f.get()), 1);
}

} // namespace
