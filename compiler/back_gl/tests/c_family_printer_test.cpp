#include "compiler/back_gl/c_family_printer.h"

#include <gtest/gtest.h>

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
