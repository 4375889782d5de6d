/*
 * Exercises the two checks that decide whether the CgFX path is offered. The version text is held
 * against a minimum and each refusal logs one error, while a null or limited context is turned
 * down silently. The log capture at the start of each test tells the loud refusal from the quiet
 * one.
 */
#include "hwrender/cgfx/hwshd_cgfx_support.h"

#include "base/log/testing/log_capture.h"
#include "hwrender/testing/fake_rc.h"

#include <gtest/gtest.h>

#include <clocale>

namespace QV {
namespace HWSHADER {
namespace {

TEST(Cgfx_support, Versions_from_1_5_on_are_taken_and_older_ones_refused_with_error_19)
{
    LOG::TESTING::Log_capture log(0xFFF);
    // The text counts as a decimal number, so "1.49" lies below 1.5 although 49 is more than 5.
    struct Case {
        const char* version;
        bool taken;
    } cases[] = {
        {"1.5", true},      {"1.5.0015", true}, {"2.2.0017", true}, {"nan", true},
        {"1.4", false},     {"1.49", false},    {"Cg 3.1", false},  {"", false},
        {nullptr, false},
    };
    for (const Case& c : cases) {
        // The capture keeps the messages of earlier rows, so only the difference belongs to this
        // one.
        const int before = log.count(1, "Wrong version of Cg.");
        EXPECT_EQ(cg_version_supported(c.version), c.taken) << (c.version ? c.version : "null");
        EXPECT_EQ(log.count(1, "Wrong version of Cg.") - before, c.taken ? 0 : 1) << (c.version ? c.version : "null");
    }
    EXPECT_TRUE(log.contains("Wrong version of Cg. Current version 1.4 expected better that 2.0."));
    // A locale with a decimal comma changes nothing.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
        // A reader that followed the locale would stop at the point and see just 1.
        EXPECT_TRUE(cg_version_supported("1.5"));
        EXPECT_FALSE(cg_version_supported("1.4"));
        // The locale belongs to the whole process, so later tests would inherit it.
        std::setlocale(LC_NUMERIC, "C");
    }
}

TEST(Cgfx_support, A_missing_or_limited_context_is_refused_without_a_message)
{
    LOG::TESTING::Log_capture log(0xFFF);
    EXPECT_FALSE(cgfx_supported(nullptr));
    TESTING::Fake_rc limited(true);
    EXPECT_FALSE(cgfx_supported(&limited));
    EXPECT_FALSE(log.contains("Cg"));
}

} // namespace
} // namespace HWSHADER
} // namespace QV
