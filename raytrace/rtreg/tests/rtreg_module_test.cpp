/*
 * Starts the module under different configurations and feeds its counters, then checks the stack
 * size it settles on and the lines it logs. The fixture brings up the logger and attaches a
 * recorder for the module's lines. Each test starts the module itself, because the stack size is
 * taken at start-up and the configuration has to be filled before that. Module, logger and
 * configuration outlive a single test, so the fixture undoes its changes at the end.
 */
#include "raytrace/rtreg/rtreg.h"
#include "raytrace/rtreg/rtreg_object_tri_rt.h"
#include "raytrace/rtreg/testing/rt_fixtures.h"

#include "base/config/config.h"
#include "base/log/log.h"

#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

namespace {

using namespace QV;
using RTREG::Mod_rtreg;

// Keeps only this module's messages, so lines logged by others do not disturb the counts.
class Recorder : public LOG::ILog_target {
public:
    bool message(SYSTEM::Module_id module, LOG::ILogger::Category, int, int severity, const char*,
                 const char* text, bool) override
    {
        if (module == SYSTEM::M_RTREG)
            lines.push_back({severity, text});
        return true;
    }
    struct Line {
        int severity;
        std::string text;
    };
    std::vector<Line> lines;
};

// A running logger that records the module's lines, and a configuration the test fills.
class Rtreg_module : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(LOG::Vsdk_log::init());
        // The limit is a mask with one bit per severity; this one lets severities 0 to 11 reach
        // the recorder.
        LOG::vsdk_log->set_severity_limit(0xFFF);
        LOG::vsdk_log->add_log_target(&recorder);
        ASSERT_NE(config.get(), nullptr);
    }
    void TearDown() override
    {
        if (RTREG::mod_rtreg)
            Mod_rtreg::exit();
        // An empty value stands for an unset entry, so the last case does not carry over into the
        // next test.
        config->get_configuration()->overwrite_value("stacksize", detail::any());
        // The recorder dies with the fixture, so it is detached while the logger still runs.
        LOG::vsdk_log->remove_log_target(&recorder);
        LOG::Vsdk_log::exit();
    }
    std::size_t warnings() const
    {
        std::size_t n = 0;
        for (const auto& l : recorder.lines)
            n += l.severity == LOG::SEV_WARNING;
        return n;
    }
    SYSTEM::Access_module<CONFIG::Config_module> config;
    Recorder recorder;
};

TEST_F(Rtreg_module, stack_size_from_the_configuration)
{
    struct Case {
        const char* name;
        detail::any value;
        int stack;
        std::size_t warnings;
    };
    // Numbers are cut to whole ones and clamped to 128..1024 without a warning: 100 becomes 128,
    // 5000 becomes 1024, 200.7 becomes 200. A value that cannot be converted gives 128 and one
    // warning.
    const Case cases[] = {
        {"unset", detail::any(), 128, 0},
        {"small", detail::any(100), 128, 0},
        {"large", detail::any(5000), 1024, 0},
        {"text", detail::any(std::string("300")), 300, 0},
        {"float", detail::any(200.7f), 200, 0},
        {"not a number", detail::any(std::string("deep")), 128, 1},
        {"too large to convert", detail::any(1e30f), 128, 1},
        {"NaN", detail::any(std::nanf("")), 128, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.lines.clear();
        config->get_configuration()->overwrite_value("stacksize", c.value);
        ASSERT_TRUE(Mod_rtreg::init());
        EXPECT_EQ(RTREG::mod_rtreg->get_stack_size(), c.stack);
        EXPECT_EQ(RTREG::mod_rtreg->get_status(), 1);
        EXPECT_EQ(warnings(), c.warnings);
        Mod_rtreg::exit();
        EXPECT_EQ(RTREG::mod_rtreg, nullptr);
    }
}

TEST_F(Rtreg_module, report_lines)
{
    ASSERT_TRUE(Mod_rtreg::init());
    Mod_rtreg& m = *RTREG::mod_rtreg;
    m.add_tessellation(2);
    for (int i = 0; i < 3; ++i)
        m.add_tess_hit(2);
    m.add_tess_miss(2);
    m.add_tess_hit(5); // a level without tessellations: only the totals count it
    m.add_tess_miss(12);
    m.add_tess_miss(13); // beyond the reported levels
    m.add_tessellation(300); // beyond the table: not counted
    m.add_triangles(40);
    m.add_regions(4);
    // Level 2 has 3 hits and 1 miss, 3 / 4 = 0.75. The totals add the hit at level 5 and the miss
    // at level 12, but not the miss at 13: 4 hits and 2 misses, 4 / 6 = 0.666667.
    EXPECT_EQ(m.get_tess_hits(), 4u);
    EXPECT_EQ(m.get_tess_misses(), 2u);
    EXPECT_EQ(m.get_tessellations(300), 0u);

    {
        RTREG::Object_tri_rt rt;
        ASSERT_TRUE(rt.set(RTREG::testing::to_object(RTREG::testing::make_soup(10, 0.1f, 1))));
        rt.flush();
    }
    EXPECT_EQ(m.get_tess_flushes(), 1u);

    recorder.lines.clear();
    m.dump_stats();
    std::vector<std::string> texts;
    for (const auto& l : recorder.lines) {
        EXPECT_EQ(l.severity, LOG::SEV_STAT);
        texts.push_back(l.text);
    }
    const std::vector<std::string> expected = {
        "  L2 tessellations           : 1",
        "  L2 tess cache efficiency   : 0.750000",
        "  generated triangles        : 40",
        "  generated regions          : 4",
        "  tessellation hits          : 4",
        "  tessellation misses        : 2",
        "  tessellation flushes       : 1",
        "  tess cache efficiency      : 0.666667",
    };
    EXPECT_EQ(texts, expected);
}

TEST_F(Rtreg_module, no_report_without_triangles_or_regions)
{
    ASSERT_TRUE(Mod_rtreg::init());
    // Tessellations and hits alone do not bring out a report.
    RTREG::mod_rtreg->add_tessellation(0);
    RTREG::mod_rtreg->add_tess_hit(0);
    recorder.lines.clear();
    RTREG::mod_rtreg->dump_stats();
    EXPECT_TRUE(recorder.lines.empty());
}

} // namespace
