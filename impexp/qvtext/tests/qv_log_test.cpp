// The repeat limit and the file-and-line prefix of the text importer's messages.
#include "impexp/qvtext/qv_log.h"

#include "base/log/testing/log_capture.h"
#include "impexp/qvtext/qv_context.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

namespace IMPQV = QV::IMPQV;
using QV::LOG::TESTING::Log_capture;

// Issues one message eight times in each case and counts the lines that come through. The limit
// goes by level and number together: 86 stops at six as a warning, yet as an error it is logged
// eight times.
TEST(Qv_log, whitelisted_warnings_stop_after_six_and_others_do_not)
{
    struct Case {
        IMPQV::Log_level level;
        int number;
        int logged; // of eight issues
        bool last_time_warning;
    };
    const Case cases[] = {{IMPQV::LOG_WARNING, 86, 6, true},
                          {IMPQV::LOG_WARNING, 148, 6, true},
                          {IMPQV::LOG_WARNING, 87, 8, false},
                          {IMPQV::LOG_ERROR, 86, 8, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        // Registry, environment and context are built anew for each case, so repeats counted in
        // one case cannot use up the limit of another; 86 is issued in two of them.
        std::unique_ptr<QV::IMPEXP::Registry> registry = QV::IMPEXP::Registry::create();
        IMPQV::Import_env env(*registry);
        IMPQV::Context context(env);
        Log_capture log(0xFFF);
        for (int i = 0; i < 8; ++i)
            IMPQV::qv_log(context, c.level, c.number, "repeated %d", c.number);
        EXPECT_EQ(log.count(c.level == IMPQV::LOG_ERROR ? QV::LOG::SEV_ERROR : QV::LOG::SEV_WARNING,
                            "repeated"),
                  c.logged);
        EXPECT_EQ(log.contains("will now be issued for the last time"), c.last_time_warning);
    }
}

TEST(Qv_log, messages_name_the_file_and_the_line_read)
{
    // The process id keeps test runs that go on at the same time from sharing the file.
    const std::string path = ::testing::TempDir() + "qvlog_" + std::to_string(getpid()) + ".qv";
    std::ofstream(path) << "a\nb\n";
    std::unique_ptr<QV::IMPEXP::Registry> registry = QV::IMPEXP::Registry::create();
    IMPQV::Import_env env(*registry);
    IMPQV::Context context(env);
    ASSERT_TRUE(context.push_file(path.c_str()));
    // The counter stands one past the line named in messages, so 3 has to come out as ", 2:".
    context.top_file()->line = 3;
    Log_capture log(0xFFF);
    IMPQV::qv_log(context, IMPQV::LOG_ERROR, 7, "bad %s", "thing");
    EXPECT_TRUE(log.has(path + ", 2: bad thing")) << log.all_text();
    context.clean_up();
    std::remove(path.c_str());
}

TEST(Qv_log, float_equality_within_a_ten_thousandth)
{
    EXPECT_TRUE(IMPQV::equal(1.0f, 1.00005f));
    EXPECT_FALSE(IMPQV::equal(1.0f, 1.0002f));
    // Ordered comparisons with NaN are false, so an equality written as "not greater than the
    // limit" would wrongly hold here.
    EXPECT_FALSE(IMPQV::equal(0.0f, std::nanf("")));
}
