// Collects the log lines of the attribute tests.
#pragma once

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <optional>

namespace attr_test {

using Line = QV::LOG::TESTING::Log_line;
using Log_capture = QV::LOG::TESTING::Recording_target;

// A fixture that routes every log line, of every severity, into capture.
class Logged_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        installed.emplace(capture, 0xFFF);
        ASSERT_TRUE(installed->running());
    }
    void TearDown() override { installed.reset(); }

    Log_capture capture;
    std::optional<QV::LOG::TESTING::Installed_target> installed;
};

} // namespace attr_test
