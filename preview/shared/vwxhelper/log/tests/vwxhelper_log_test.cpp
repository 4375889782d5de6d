/*
 * Drives the shared log facade through its public calls and compares what comes out. In each test
 * a Facade_capture is set up before the first call, and its take() yields the text printed since
 * the previous take. The expectations rely on starting with standard output, an empty header and
 * verbose mode off, because the facade is one object for the whole process.
 */
#include "preview/shared/vwxhelper/log/vwxhelper_log.h"

#include "base/log/testing/log_capture.h"
#include "preview/shared/vwxhelper/log/testing/vwxhelper_log_capture.h"

#include <gtest/gtest.h>

namespace {

using QV::VWXHELPER::Vwxhelper_log;
using QV::VWXHELPER::TESTING::Facade_capture;

TEST(Vwxhelper_log, device_names_are_exact_and_unknown_ones_select_stdout)
{
    Facade_capture capture;
    Vwxhelper_log* log = Vwxhelper_log::instance();
    struct Case {
        const char* name;
        // "STDOUT:" fails on case and "stderr" on the missing colon, so both read back as
        // "stdout:".
        const char* read_back;
    } cases[] = {
        {"stdout:", "stdout:"},   {"stderr:", "stderr:"},     {"log_gui:", "log_gui:"},
        {"Mod_log:", "Mod_log:"}, {"null:", "null:"},         {"STDOUT:", "stdout:"},
        {"stderr", "stdout:"},    {"/tmp/log.txt", "stdout:"}, {"", "stdout:"},
    };
    for (const Case& c : cases) {
        // Starting from "null:" shows that a "stdout:" result comes from the call under test and
        // is not left over from the previous case.
        log->set_output_device("null:");
        EXPECT_TRUE(log->set_output_device(c.name));
        EXPECT_EQ(log->get_output_device(), c.read_back) << c.name;
    }
}

TEST(Vwxhelper_log, stream_devices_print_header_prefix_and_text)
{
    Facade_capture capture;
    Vwxhelper_log* log = Vwxhelper_log::instance();
    log->set_header("log: ");
    log->warning("x\n");
    EXPECT_EQ(capture.take(), "log: Warn: x\n");

    log->set_header("");
    log->error("a");
    log->vstat("b");
    log->info("c");
    log->debug("d 100%s\n");
    // The length 8 counts 'e', the NUL and the six letters of "hidden", so the NUL really is
    // inside the string; the one-argument out must cut there.
    log->out(std::string("e\0hidden", 8));
    // No newline is added, so texts run on; per-cent signs are printed as they are.
    EXPECT_EQ(capture.take(), "Error: aVstat: bInfo: cDebug: d 100%s\nInfo: e");
}

TEST(Vwxhelper_log, vout_prints_only_in_verbose_mode)
{
    Facade_capture capture;
    Vwxhelper_log* log = Vwxhelper_log::instance();
    log->vout("quiet\n");
    EXPECT_EQ(capture.take(), "");
    log->set_verbose_mode(true);
    log->vout("loud\n");
    EXPECT_EQ(capture.take(), "Debug: loud\n");
}

TEST(Vwxhelper_log, null_device_prints_nothing)
{
    Facade_capture capture(true);
    Vwxhelper_log* log = Vwxhelper_log::instance();
    log->set_output_device("null:");
    log->error("e");
    log->warning("w");
    log->info("i");
    log->debug("d");
    log->vout("v");
    EXPECT_EQ(capture.take(), "");
    EXPECT_EQ(log->get_output_device(), "null:");
}

TEST(Vwxhelper_log, mod_log_device_passes_header_and_text_to_the_logger)
{
    Facade_capture capture(true);
    QV::LOG::TESTING::Log_capture logged(0xFFF);
    logged.only_modules({QV::SYSTEM::M_VWXHELPER});
    Vwxhelper_log* log = Vwxhelper_log::instance();
    log->set_output_device("Mod_log:");
    log->set_header("log: ");
    log->error("broken\n");
    log->warning("careful\n");
    log->vstat("counted\n");
    log->info("told\n");
    log->debug("dropped\n");
    log->vout("dropped too\n");
    EXPECT_EQ(capture.take(), "");
    // Six calls leave four records: the device drops debug texts, and vout either returns early or
    // passes on a debug text.
    ASSERT_EQ(logged.size(), 4u);
    // The level travels as the severity, so no "Error: " appears here, and the final newline is
    // gone from the captured record.
    EXPECT_EQ(logged.lines[0].text, "log: broken");
    EXPECT_EQ(logged.lines[0].severity, QV::LOG::SEV_ERROR);
    EXPECT_EQ(logged.lines[0].category, 0);
    EXPECT_EQ(logged.lines[1].severity, QV::LOG::SEV_WARNING);
    EXPECT_EQ(logged.lines[2].severity, QV::LOG::SEV_VSTAT);
    EXPECT_EQ(logged.lines[3].text, "log: told");
    EXPECT_EQ(logged.lines[3].severity, QV::LOG::SEV_INFO);
}

} // namespace
