#include "raytrace/swrclib/swrclib_sampling_context.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace QV {
namespace SWRCLIB {
namespace {

// Values that name their dimension and index, and a count of every call.
class Table_sampler : public SAMP::Sampler {
public:
    double sample(unsigned dimension, std::uint32_t index) const override
    {
        ++calls;
        return std::fmod(0.1 * dimension + 0.013 * index, 1.0);
    }
    unsigned get_dimensions() const override { return 64; }
    mutable int calls = 0;
};

double frac(double v)
{
    return v - std::floor(v);
}

struct Sampling_context : ::testing::Test {
    Table_sampler sampler;
    SAMP::Sample_context ray;
    Swrclib_sampling_context context;

    void SetUp() override
    {
        ray.sampler = &sampler;
        ray.index = 5;
        ray.dimension = 2;
        context.init(ray);
    }
    // What the outer context has in dimension d.
    double outer(unsigned d) const { return sampler.sample(d, 5); }
};

TEST_F(Sampling_context, ValuesOutsideALoopContinueTheRaysSequence)
{
    EXPECT_FLOAT_EQ(context.sample(), float(outer(2)));
    EXPECT_FLOAT_EQ(context.sample(), float(outer(3)));
    EXPECT_EQ(context.get_outer().dimension, 2u);
}

TEST_F(Sampling_context, LoopSamplesAreStratifiedAndOffsetByTheOuterSample)
{
    const std::uint32_t n = 4;
    std::vector<int> seen;
    for (context.begin(n); !context.end(); context.next()) {
        const std::uint32_t i = context.get_sample_index();
        seen.push_back(int(i));
        // Dimension 0 is the stratum, shifted by the outer value of its own current dimension;
        // dimension 1 is the sampler's dimension 0 of the loop index, shifted by outer's 3.
        EXPECT_NEAR(context.sample(), frac(double(i) / n + outer(2)), 1e-6) << i;
        EXPECT_NEAR(context.sample(), frac(sampler.sample(0, i) + outer(3)), 1e-6) << i;
    }
    context.stop();
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(context.get_nesting(), 0);
    // Neither the loop nor what it drew consumed the outer sequence.
    EXPECT_FLOAT_EQ(context.sample(), float(outer(2)));
}

TEST_F(Sampling_context, LastStratumEqualsTheOuterValue)
{
    context.begin(3);
    context.next();
    context.next();
    EXPECT_NEAR(context.sample(), outer(2), 1e-6);
}

TEST_F(Sampling_context, UnboundedLoopNeverEnds)
{
    context.begin(0);
    for (std::uint32_t i = 1; i < 100; ++i) {
        ASSERT_FALSE(context.end());
        ASSERT_EQ(context.get_current().index, i);
        context.next();
    }
    context.stop();
    EXPECT_FALSE(context.end());
}

TEST_F(Sampling_context, VectorDrawsPutTheFirstValueLast)
{
    const Swrclib_sampling_context start = context;
    Swrclib_sampling_context a = start, b = start, c = start;
    const auto two = a.sample2();
    EXPECT_FLOAT_EQ(two.x, float(outer(3)));
    EXPECT_FLOAT_EQ(two.y, float(outer(2)));
    const auto three = b.sample3();
    EXPECT_FLOAT_EQ(three.x, float(outer(4)));
    EXPECT_FLOAT_EQ(three.z, float(outer(2)));
    const auto four = c.sample4();
    EXPECT_FLOAT_EQ(four.x, float(outer(5)));
    EXPECT_FLOAT_EQ(four.w, float(outer(2)));
}

TEST_F(Sampling_context, StopRestoresTheDrawsBeforeIt)
{
    const float a = context.sample(), b = context.sample();
    context.stop();
    EXPECT_FLOAT_EQ(context.sample(), a);
    EXPECT_FLOAT_EQ(context.sample(), b);
}

TEST_F(Sampling_context, HighDimensionsAreNotCachedLowOnesAre)
{
    context.begin(2);
    for (int i = 0; i < 8; ++i)
        context.sample();
    // Dimension 8 of the loop sample reaches outer's dimension 10: neither is cached.
    SAMP::Sample_context saved = context.get_current();
    const int before = sampler.calls;
    const float first = context.sample();
    context.get_current() = saved;
    EXPECT_FLOAT_EQ(context.sample(), first);
    EXPECT_EQ(sampler.calls - before, 4);
    // Dimension 0 again: both links answer from their caches.
    saved.dimension = 0;
    context.get_current() = saved;
    const int cached = sampler.calls;
    context.sample();
    EXPECT_EQ(sampler.calls, cached);
}

TEST_F(Sampling_context, ACopyInsideALoopChainsToItsOwnOuter)
{
    context.begin(4);
    Swrclib_sampling_context copy = context;
    const float expected = context.sample();
    context.stop();
    context.init(SAMP::Sample_context());  // the source's outer changes under the copy
    EXPECT_FLOAT_EQ(copy.sample(), expected);
}

} // namespace
} // namespace SWRCLIB
} // namespace QV
