// Collects the log lines of the attribute tests.
#pragma once

#include "base/log/log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace attr_test {

struct Line {
    QV::SYSTEM::Module_id module;
    int severity;
    // The last three decimal digits of the message code, so a code of 6002 is kept as 2.
    int number;
    std::string text;
};

// A log target that stores messages instead of printing them, so a test can look at them
// afterwards.
class Log_capture : public QV::LOG::ILog_target {
public:
    bool message(QV::SYSTEM::Module_id module, QV::LOG::ILogger::Category, int code,
                 int severity, const char*, const char* text, bool) override
    {
        // The text is copied into a string, so the record does not depend on the caller's buffer.
        lines.push_back({module, severity, code % 1000, text});
        return true;
    }

    // Lines of a severity whose text contains part.
    int count(int severity, const std::string& part) const
    {
        // The match is a case-sensitive substring search; an empty part matches every line of the
        // severity.
        int n = 0;
        for (const Line& line : lines)
            if (line.severity == severity && line.text.find(part) != std::string::npos)
                ++n;
        return n;
    }
    int count_severity(int severity) const
    {
        int n = 0;
        for (const Line& line : lines)
            if (line.severity == severity)
                ++n;
        return n;
    }
    // The texts come back in the order in which they were logged.
    std::vector<std::string> texts(int severity) const
    {
        std::vector<std::string> out;
        for (const Line& line : lines)
            if (line.severity == severity)
                out.push_back(line.text);
        return out;
    }

    std::vector<Line> lines;
};

// A fixture that routes every log line, of every severity, into capture.
class Logged_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QV::LOG::Vsdk_log::init());
        QV::LOG::vsdk_log->set_severity_limit(0xFFF);
        QV::LOG::vsdk_log->add_log_target(&capture);
    }
    // The logger was given the address of capture, so it must be detached before the fixture is
    // destroyed.
    void TearDown() override { QV::LOG::vsdk_log->remove_log_target(&capture); }

    Log_capture capture;
};

} // namespace attr_test
