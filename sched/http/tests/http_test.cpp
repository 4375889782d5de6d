/*
 * Checks how URL escapes are decoded in place and how single hex digits are converted.
 */
#include "sched/http/http.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Http_url_decode, cases)
{
    // An incomplete escape is kept as it stands. In "%zz!" both letters count 0, so a NUL is
    // written and ends the text before the '!'.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"a+b", "a b"},         {"%41%62", "Ab"},     {"%4a%4A", "JJ"},
        {"100%", "100%"},       {"x%4", "x%4"},       {"%zz!", ""},
        {"", ""},               {"/db/tag.html?t=%31", "/db/tag.html?t=1"},
    };
    for (const auto& c : cases) {
        // Decoding overwrites its input, so each case gets a writable copy, terminator included.
        std::vector<char> text(c.in, c.in + std::string(c.in).size() + 1);
        QV::HTTP::Connection::url_decode(text.data());
        EXPECT_STREQ(text.data(), c.out) << c.in;
    }
    QV::HTTP::Connection::url_decode(nullptr);
}

TEST(Http_url_decode, hex_digits)
{
    EXPECT_EQ(QV::HTTP::Connection::hex('0'), 0);
    EXPECT_EQ(QV::HTTP::Connection::hex('9'), 9);
    EXPECT_EQ(QV::HTTP::Connection::hex('a'), 10);
    EXPECT_EQ(QV::HTTP::Connection::hex('F'), 15);
    EXPECT_EQ(QV::HTTP::Connection::hex('g'), 0);
}

} // namespace
