#include "compiler/back_gl/c_family_printer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

namespace {

struct Printer : QV::GEN_GL::C_family_printer {
    using C_family_printer::print_tab_run;
    const std::string& text() const { return m_code; }
};

// Both back ends print whole functions through one call: a run longer than the stack buffer
// must arrive whole, and the sizes around the buffer's edge must neither cut nor pad.
TEST(C_family_printer, formatted_runs_of_any_length_arrive_whole)
{
    // The frame "<|7>" adds four characters: 2043 fills the 2048-byte buffer with its end mark,
    // 2044 is the first run that needs a buffer of its own.
    for (const size_t size : {size_t(0), size_t(1), size_t(2043), size_t(2044), size_t(2045), size_t(9000)}) {
        SCOPED_TRACE(size);
        const std::string body(size, 'x');
        Printer printer;
        printer.print_code("<%s|%d>", body.c_str(), 7);
        EXPECT_EQ(printer.text(), "<" + body + "|7>");
        printer.print_text("tail");
        EXPECT_EQ(printer.text(), "<" + body + "|7>tail");
    }
}

// The common conversions are spelt without vsnprintf; every one of them, and the ones left to
// vsnprintf, must give what vsnprintf gives.
TEST(C_family_printer, formats_give_what_vsnprintf_gives)
{
    char expected[256];
    Printer printer;
    size_t before = 0;
    const auto check = [&](int written, const char* what) {
        SCOPED_TRACE(what);
        ASSERT_GE(written, 0);
        EXPECT_EQ(printer.text().substr(before), std::string(expected, static_cast<size_t>(written)));
        before = printer.text().size();
    };
#define SAME(...)                                                                                        \
    do {                                                                                                 \
        printer.print_code(__VA_ARGS__);                                                                 \
        check(std::snprintf(expected, sizeof expected, __VA_ARGS__), #__VA_ARGS__);                      \
    } while (0)
    SAME("plain text, no conversion");
    SAME("%s", "");
    SAME("%s(%s, %s);\n", "mix", "a", "b");
    SAME("%d %i %d %d %d", 0, -7, INT_MIN, INT_MAX, 1234567);
    SAME("%u %u", 0u, UINT_MAX);
    SAME("%c%c%c", 'v', '[', ']');
    SAME("100%% of %s", "it");
    SAME("%%%d%%", 5);
    SAME("%5d|%-4s|%02d", 3, "ab", 7);
    SAME("%f %g %e", 3.4028234663852886e38, 0.1, 2.5);
    SAME("%ld %lu %x", -5L, 6UL, 255u);
    SAME("%.3s", "abcdef");
#undef SAME
    // A zero character is part of the text, as vsnprintf counts it.
    printer.print_code("a%cb", 0);
    EXPECT_EQ(printer.text().substr(before), std::string("a\0b", 3));
}

TEST(C_family_printer, tab_runs_are_never_negative)
{
    const struct {
        int n;
        const char* tabs;
    } table[] = {{-3, ""}, {0, ""}, {1, "\t"}, {4, "\t\t\t\t"}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.n);
        Printer printer;
        printer.print_tab_run(row.n);
        EXPECT_EQ(printer.text(), row.tabs);
    }
}

} // namespace
