/*
 * Checks that the shader log puts its prefix on each message, adds a shader name in quotes when
 * one is given, and passes the result to the system logger, where a capture collects it. Warnings
 * also have a switch for each kind, which the first warning_once turns off.
 */
#include "softshader/runtime/shader_log.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

namespace QV {
namespace SWSHADER {
namespace {

using LOG::TESTING::Log_capture;

TEST(Shader_log, kinds_warn_once_until_switched_on_again)
{
    Log_capture log(0xFFF);
    Shader_log shader_log;
    shader_log.warning_once(Shader_log::WARNING_INVALID_TEXTURE, nullptr);
    // Silent although it names a shader where the first call named none: the switch belongs to the
    // kind, not to the shader.
    shader_log.warning_once(Shader_log::WARNING_INVALID_TEXTURE, "phong");
    EXPECT_EQ(log.texts(LOG::SEV_WARNING),
              std::vector<std::string>{"Korvid: tried to access invalid texture!"});
    shader_log.set_warning_enabled(Shader_log::WARNING_INVALID_TEXTURE, true);
    shader_log.warning_once(Shader_log::WARNING_INVALID_TEXTURE, "phong");
    EXPECT_TRUE(log.has("Korvid: tried to access invalid texture! (\"phong\")"));
    // Kinds without a text, and numbers outside the table, which have no switch.
    shader_log.warning(Shader_log::WARNING_TYPE_MISMATCH, "d");
    EXPECT_TRUE(log.has("Korvid: unknown warning type for Shader_log! (\"d\")"));
    auto outside = static_cast<Shader_log::Warning_type>(9);
    // Without a switch there is nothing to turn off, so the kind stays enabled and warning_once
    // reports on each call. Those two and the type mismatch above make the three counted below.
    shader_log.set_warning_enabled(outside, false);
    EXPECT_TRUE(shader_log.get_warning_enabled(outside));
    shader_log.warning_once(outside, nullptr);
    shader_log.warning_once(outside, nullptr);
    EXPECT_EQ(log.count(LOG::SEV_WARNING, "unknown warning type"), 3);
    shader_log.warning(Shader_log::WARNING_MISSING_SHADER, nullptr);
    // The logger hands the two lines of this text on one by one.
    EXPECT_TRUE(log.has("Korvid: Encountered geometry without a shader! Maybe the")) << log.all_text();
    EXPECT_TRUE(log.contains("appropriate shader declaration file has not been included?"));
}

TEST(Shader_log, messages_carry_the_prefix_module_and_number)
{
    Log_capture log(0xFFF);
    Shader_log shader_log;
    shader_log.error("bad");
    shader_log.info("note");
    // Severity, module, category and number travel beside the text, so they are checked on the
    // captured line rather than in its wording.
    std::vector<LOG::TESTING::Log_line> errors = log.with_severity(LOG::SEV_ERROR);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].text, "Korvid: bad");
    EXPECT_EQ(errors[0].module, int(SYSTEM::M_SWSH));
    EXPECT_EQ(errors[0].category, int(LOG::ILogger::REND));
    EXPECT_EQ(errors[0].number, 2);
    EXPECT_TRUE(log.has("Korvid: note"));
}

} // namespace
} // namespace SWSHADER
} // namespace QV
