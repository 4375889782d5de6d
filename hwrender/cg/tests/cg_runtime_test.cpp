// The runtime without a display: effects read and their parameters built, limits on what an
// effect may expand to, and the process-wide handler under several threads.
#include "hwrender/cg/cg_runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// The data pointer comes back as it was given to cgSetErrorHandler, so it must be a
// std::atomic<int> that outlives the registration. The count is atomic because several threads may
// raise errors at once.
void count(CGcontext, CGerror, void* data) { ++*static_cast<std::atomic<int>*>(data); }

TEST(Cg_runtime, Parameters_keep_their_shape_defaults_and_annotations)
{
    CGcontext context = cgCreateContext();
    cgSetAutoCompile(context, CG_COMPILE_LAZY);
    CGeffect effect = cgCreateEffect(context,
                                     "struct L { float3 p; float4 c[2]; };\nL lights[2];\n"
                                     "float4 tint <string UIName = \"Tint\"; float UIMax = 2;> = {1, 2, 3, 4};\n"
                                     "float4x4 m : ModelView;\n",
                                     nullptr);
    ASSERT_NE(effect, nullptr);
    CGparameter lights = cgGetNamedEffectParameter(effect, "lights");
    EXPECT_EQ(cgGetParameterType(lights), CG_ARRAY);
    EXPECT_EQ(cgGetArraySize(lights, 0), 2);
    // Steps from the array to its element 1 and then to the member; the name that results is the
    // whole path from the global, with an index for each array passed.
    CGparameter c1 = cgGetNamedSubParameter(cgGetArrayParameter(lights, 1), "c");
    ASSERT_NE(c1, nullptr);
    EXPECT_STREQ(cgGetParameterName(cgGetArrayParameter(c1, 1)), "lights[1].c[1]");
    // Leaves in order through arrays and structs.
    std::vector<std::string> leaves;
    // Each light gives three leaves, p and the two elements of c, so two lights give six; tint and
    // m make eight, as a vector or a matrix is one leaf.
    for (CGparameter p = cgGetFirstLeafEffectParameter(effect); p; p = cgGetNextLeafParameter(p))
        leaves.push_back(cgGetParameterName(p));
    EXPECT_EQ(leaves, (std::vector<std::string>{"lights[0].p", "lights[0].c[0]", "lights[0].c[1]", "lights[1].p",
                                                "lights[1].c[0]", "lights[1].c[1]", "tint", "m"}));
    float v[4] = {0, 0, 0, 0};
    EXPECT_EQ(cgGetParameterValuefr(cgGetNamedEffectParameter(effect, "tint"), 4, v), 4);
    EXPECT_EQ(v[3], 4);
    CGannotation a = cgGetFirstParameterAnnotation(cgGetNamedEffectParameter(effect, "tint"));
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(cgGetStringAnnotationValue(a), "Tint");
    int n = 0;
    EXPECT_EQ(cgGetFloatAnnotationValues(cgGetNextAnnotation(a), &n)[0], 2.0f);
    // The source spells the semantic ModelView, so the lookup has to ignore case.
    EXPECT_EQ(cgGetEffectParameterBySemantic(effect, "modelview"), cgGetNamedEffectParameter(effect, "m"));
    // Column-by-column values land transposed.
    const float columns[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // Four numbers fill each column: the 5 at columns[4] opens the second column and lands at
    // rows[1], while the 2 at columns[1] is second in the first column and lands at rows[4].
    cgSetParameterValuefc(cgGetNamedEffectParameter(effect, "m"), 16, columns);
    float rows[16];
    cgGetParameterValuefr(cgGetNamedEffectParameter(effect, "m"), 16, rows);
    EXPECT_EQ(rows[1], 5);
    EXPECT_EQ(rows[4], 2);
    cgDestroyContext(context);
}

// A matrix given column by column lands row by row, whatever its size; a value given with too
// few numbers is an error and leaves the value as it was.
TEST(Cg_runtime, Values_by_rows_or_columns_land_in_row_order_and_too_few_change_nothing)
{
    std::atomic<int> errors{0};
    cgSetErrorHandler(count, &errors);
    CGcontext context = cgCreateContext();
    cgSetAutoCompile(context, CG_COMPILE_LAZY);
    CGeffect effect = cgCreateEffect(context, "float3x3 m;\nfloat2x2 t;\nfloat3 v;\n", nullptr);
    ASSERT_NE(effect, nullptr);
    const float given[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Each case is given the same nine numbers, and the size of rows says how many are read back.
    // By columns, the float2x2 takes 1, 2 as its first column and 3, 4 as its second, so its rows
    // read 1, 3 and 2, 4.
    const struct {
        const char* name;
        bool columns;
        std::vector<float> rows;
    } cases[] = {
        {"m", false, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"m", true, {1, 4, 7, 2, 5, 8, 3, 6, 9}},
        {"t", true, {1, 3, 2, 4}},
        {"v", true, {1, 2, 3}},
    };
    for (const auto& c : cases) {
        CGparameter p = cgGetNamedEffectParameter(effect, c.name);
        ASSERT_NE(p, nullptr) << c.name;
        if (c.columns)
            cgSetParameterValuefc(p, 9, given);
        else
            cgSetParameterValuefr(p, 9, given);
        std::vector<float> got(c.rows.size(), 0.0f);
        EXPECT_EQ(cgGetParameterValuefr(p, int(got.size()), got.data()), int(got.size())) << c.name;
        EXPECT_EQ(got, c.rows) << c.name << (c.columns ? " by columns" : " by rows");
    }
    // Numbers beyond what a parameter holds, nine for the four of t or the three of v, are not an
    // error.
    EXPECT_EQ(errors, 0);
    const float short_by_one[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    cgSetParameterValuefr(cgGetNamedEffectParameter(effect, "m"), 8, short_by_one);
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(cgGetError(), CG_NOT_ENOUGH_DATA_ERROR);
    float kept[9] = {};
    cgGetParameterValuefr(cgGetNamedEffectParameter(effect, "m"), 9, kept);
    // These are the values from the second case for m, the last one to set it, so the order of the
    // cases matters here.
    EXPECT_EQ(std::vector<float>(kept, kept + 9), (std::vector<float>{1, 4, 7, 2, 5, 8, 3, 6, 9}));
    cgDestroyContext(context);
    // The handler belongs to the process and points at a local counter, so it is taken off before
    // that counter goes.
    cgSetErrorHandler(nullptr, nullptr);
}

TEST(Cg_runtime, An_effect_that_would_expand_without_bound_is_refused)
{
    std::atomic<int> errors{0};
    cgSetErrorHandler(count, &errors);
    CGcontext context = cgCreateContext();
    cgSetAutoCompile(context, CG_COMPILE_LAZY);
    // The three arrays multiply to 4000 * 4000 * 4000 = 64,000,000,000 vectors, more than 32 bits
    // can count, so the limit has to hold without building them or wrapping round. The global b
    // stands on the third line, which the listing names.
    EXPECT_EQ(cgCreateEffect(context,
                             "struct A { float4 v[4000]; };\nstruct B { A a[4000]; };\nB b[4000];\n", nullptr),
              nullptr);
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(std::string(cgGetLastListing(context)).rfind("(3) : error C0000: the parameters from 'b'", 0), 0u);
    cgDestroyContext(context);
    cgSetErrorHandler(nullptr, nullptr);
}

TEST(Cg_runtime, Handlers_set_while_other_threads_raise_errors_never_see_stale_data)
{
    std::atomic<int> first{0}, second{0};
    cgSetErrorHandler(count, &first);
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            CGcontext context = cgCreateContext();
            while (!stop)
                cgSetArraySize(nullptr, 1);
            cgDestroyContext(context);
        });
    for (int i = 0; i < 200; ++i)
        cgSetErrorHandler(count, (i % 2) ? &first : &second);
    // The threads are still raising errors here, as stop is set only after the sum is read. For
    // that sum to be final, this call may not return while a handler call with the old data is
    // still running.
    cgSetErrorHandler(nullptr, nullptr);
    const int seen = first + second;
    stop = true;
    for (std::thread& t : threads)
        t.join();
    // Nothing reaches either counter once the handler is gone.
    EXPECT_EQ(first + second, seen);
    EXPECT_FALSE(cgIsContext(nullptr));
}

} // namespace
