/*
 * Checks that the module pointer is set while a handle holds the module and null before and after,
 * and that the sampler reached through it gives Halton points: the digits of the index in the
 * dimension's base, mirrored about the radix point.
 */
#include "scene/render/samp/samp_module.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace QV;

TEST(Samp_module, the_running_module_serves_the_halton_sampler)
{
    EXPECT_EQ(SAMP::Samp_module::s_module_ptr, nullptr);
    {
        SYSTEM::Access_module<SAMP::Samp_module> samp;
        ASSERT_NE(SAMP::Samp_module::s_module_ptr, nullptr);
        EXPECT_EQ(SAMP::Samp_module::s_module_ptr, samp.get());
        const SAMP::Sampler* sampler = SAMP::Samp_module::s_module_ptr->get_sampler();
        ASSERT_NE(sampler, nullptr);
        // Dimension 0 is base 2 and dimension 1 base 3.
        struct Case {
            unsigned index;
            double base2, base3;
        };
        // Index 9 is 1001 in base 2, mirrored 0.1001 = 0.5625, and 100 in base 3, mirrored 0.001 =
        // 1/27.
        for (const Case& c : {Case{0, 0.0, 0.0}, Case{1, 0.5, 1.0 / 3}, Case{2, 0.25, 2.0 / 3},
                              Case{3, 0.75, 1.0 / 9}, Case{9, 0.5625, 1.0 / 27}}) {
            EXPECT_DOUBLE_EQ(sampler->sample(0, c.index), c.base2) << c.index;
            EXPECT_DOUBLE_EQ(sampler->sample(1, c.index), c.base3) << c.index;
            EXPECT_DOUBLE_EQ(SAMP::radinv3(c.index), c.base3) << c.index;
        }
        // A second user shares the module.
        SYSTEM::Access_module<SAMP::Samp_module> second;
        EXPECT_EQ(second.get(), samp.get());
    }
    // Both handles ended with the block.
    EXPECT_EQ(SAMP::Samp_module::s_module_ptr, nullptr);
}

} // namespace
