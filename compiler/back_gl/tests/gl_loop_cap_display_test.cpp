// Loops under an iteration cap: a loop that never ends gives one defined colour instead of
// whatever the driver makes of a runaway fragment, a loop that ends keeps its value, and code
// asked for without a cap carries none of it.
#include "compiler/back_gl/testing/gl_program_check.h"
#include "compiler/back_gl/testing/gl_test_units.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using QV::GEN_GL::TESTING::Compiler_session;
using QV::GEN_GL::TESTING::Gl_program_checker;
using QV::GEN_GL::TESTING::Rgba;
using QV::GEN_GL::TESTING::Unit;

const Rgba magenta{255, 0, 255, 255};

struct Loop_case {
    const char* name;
    const char* body; // the main method's statements; `s` is the red channel
    Rgba expected;
    bool reported; // the generator can tell that the loop never ends
};

const Loop_case CASES[] = {
    {"while true", "while (true) {}", magenta, true},
    {"for without condition", "for (;;) { s += 0.001; }", magenta, true},
    {"do while true", "do { s = s * 0.5; } while (true);", magenta, true},
    // Each loop alone stays under the cap; together they do not, and the budget is shared.
    {"nested loops exhaust the shared budget",
     "for (int i = 0; i < 200; ++i) for (int j = 0; j < 200; ++j) s += 0.00001;", magenta, false},
    {"endless loop inside a condition that holds", "if (s < 1.0) { while (true) { s += 0.1; } }", magenta, true},
    {"bounded loop", "for (int i = 0; i < 3; ++i) s += 0.25;", {191, 0, 0, 255}, false},
    {"loop left by break", "while (true) { s += 0.25; if (s > 0.6) break; }", {191, 0, 0, 255}, false},
    {"continue still counts towards the end",
     "for (int i = 0; i < 4; ++i) { if (i == 1) continue; s += 0.25; }", {191, 0, 0, 255}, false},
    {"loop at the cap's edge", "for (int i = 0; i < 10000; ++i) s += 0.0001;", {255, 0, 0, 255}, false},
    {"one past the cap", "for (int i = 0; i < 10001; ++i) s += 0.0001;", magenta, false},
};

std::string shader_text(const char* body)
{
    return std::string("shader Looping { output: Color result; void main() {\n  float s = 0.0;\n  ") + body +
           "\n  result = Color(s, 0.0, 0.0, 1.0); } };\n";
}

class Gl_loop_cap_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_session.running());
        ASSERT_TRUE(m_checker.ready()) << m_checker.problem();
    }
    QV::LOG::TESTING::Log_capture m_log;
    Compiler_session m_session;
    Gl_program_checker m_checker;
};

TEST_F(Gl_loop_cap_test, CappedLoopsRenderTheirValueOrMagenta)
{
    for (const Loop_case& c : CASES) {
        std::string messages;
        Unit unit = m_session.compile(shader_text(c.body), false, &messages);
        ASSERT_TRUE(unit) << c.name << "\n" << messages;
        ASSERT_FALSE(unit->has_errors()) << c.name << "\n" << messages;
        for (const char* version : {"110", "150"}) {
            const std::string label = std::string(c.name) + " @" + version;
            m_log.clear();
            auto code = QV::GEN_GL::TESTING::generate_gl(
                unit.get(), {{"shader_type", "surface"}, {"glsl_version", version}, {"loop_iteration_cap", "10000"}});
            ASSERT_TRUE(code.made) << label;
            EXPECT_EQ(m_log.contains("never ends"), c.reported) << label;
            Rgba pixel{};
            std::string log;
            ASSERT_TRUE(m_checker.render_centre(code.vertex, code.fragment, &pixel, &log))
                << label << "\n" << log << "\n" << code.fragment;
            EXPECT_NEAR(pixel.r, c.expected.r, 1) << label << "\n" << code.fragment;
            EXPECT_NEAR(pixel.g, c.expected.g, 1) << label;
            EXPECT_NEAR(pixel.b, c.expected.b, 1) << label;
            EXPECT_NEAR(pixel.a, c.expected.a, 1) << label;
        }
    }
}

TEST_F(Gl_loop_cap_test, ReportNamesTheLoopsLineAndTheCap)
{
    Unit unit = m_session.compile(shader_text("while (true) {}"), false);
    ASSERT_TRUE(unit);
    m_log.clear();
    auto code = QV::GEN_GL::TESTING::generate_gl(unit.get(), {{"shader_type", "surface"}, {"loop_iteration_cap", "77"}});
    ASSERT_TRUE(code.made);
    EXPECT_TRUE(m_log.contains(":3 never ends; the preview stops it after 77 iterations")) << code.fragment;
}

// Without the option, or with a cap that is no positive count, the code is the one every
// other consumer (the exporter among them) gets: byte for byte, and without the budget.
TEST_F(Gl_loop_cap_test, NoPositiveCapLeavesTheCodeAsWritten)
{
    Unit unit = m_session.compile(shader_text("while (true) { s += 0.25; if (s > 0.6) break; }"), false);
    ASSERT_TRUE(unit);
    auto plain = QV::GEN_GL::TESTING::generate_gl(unit.get(), {{"shader_type", "surface"}});
    ASSERT_TRUE(plain.made);
    EXPECT_EQ(plain.fragment.find("kvd_loop_budget"), std::string::npos) << plain.fragment;
    EXPECT_EQ(plain.fragment.find("kvd_loop_bound_reached"), std::string::npos);
    for (const char* cap : {"0", "-5", "none"}) {
        auto code = QV::GEN_GL::TESTING::generate_gl(unit.get(), {{"shader_type", "surface"}, {"loop_iteration_cap", cap}});
        ASSERT_TRUE(code.made) << cap;
        EXPECT_EQ(code.fragment.find("kvd_loop_budget"), std::string::npos) << cap;
        EXPECT_EQ(code.vertex.find("kvd_loop_budget"), std::string::npos) << cap;
    }
    auto capped = QV::GEN_GL::TESTING::generate_gl(unit.get(), {{"shader_type", "surface"}, {"loop_iteration_cap", "5"}});
    ASSERT_TRUE(capped.made);
    EXPECT_EQ(capped.vertex.find("kvd_loop_budget"), std::string::npos) << "the vertex program runs no loop of the shader";
}

} // namespace
