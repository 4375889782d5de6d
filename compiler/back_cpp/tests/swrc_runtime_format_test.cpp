// The runtime's log formatting, which generated plug-ins call with the shader's own format
// text: conversions are checked against their arguments, and one too long to rewrite safely
// stays text instead of overrunning the rewrite.
#include "qv/korvid_runtime.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string formatted(const char* format, int first, int second)
{
    char out[256];
    QV::SOFTSHAD::format_log_message(out, sizeof out, format, first, second);
    return out;
}

TEST(Swrc_runtime_format, ConversionsMeetTheirArgumentsOrStayText)
{
    struct Case {
        std::string format;
        std::string expected;
    };
    const Case cases[] = {
        {"%05d|%x", "00007|8"},
        {"%hhd %ld", "7 8"},
        {"%n %d", "%n 7"},
        // 29 characters fit with the two length letters the integer rewrite adds; 30 do not.
        {"%" + std::string(26, '0') + "5d|%d", "00007|8"},
        {"%" + std::string(27, '0') + "5d|%d", "%" + std::string(27, '0') + "5d|7"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatted(c.format.c_str(), 7, 8), c.expected) << c.format;
}

} // namespace
