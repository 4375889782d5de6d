// The message text is exactly what snprintf makes of the format and its arguments, whichever
// way the logger formats it.
#include "log_test_support.h"

#include <climits>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

using log_test::Logger_test;
using log_test::Recording_target;
using QV::LOG::ILogger;
using QV::LOG::mod_log;

namespace {

std::string printf_text(const char* format, ...) QV_LOG_PRINTF(1, 2);
std::string printf_text(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    char text[256];
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

#define LOGGED_AS_PRINTF(...)                                                     \
    do {                                                                          \
        target.lines.clear();                                                     \
        mod_log->info(QV::SYSTEM::M_MEM, ILogger::MAIN, __VA_ARGS__);             \
        ASSERT_EQ(target.lines.size(), 1u) << #__VA_ARGS__;                       \
        EXPECT_EQ(target.lines[0].text, printf_text(__VA_ARGS__)) << #__VA_ARGS__; \
    } while (0)

TEST_F(Logger_test, text_is_what_printf_writes)
{
    Recording_target target(true);
    logger->add_log_target(&target);
    // Read through a volatile so that the optimiser does not see the null and warn of the
    // very case this checks: the C library writes "(null)".
    static const char* volatile const hidden_null = nullptr;
    const char* null_text = hidden_null;
    LOGGED_AS_PRINTF("plain text without conversions");
    LOGGED_AS_PRINTF("%s and %s", "one", "");
    LOGGED_AS_PRINTF("%d %d %d %i", 0, -1, INT_MIN, INT_MAX);
    LOGGED_AS_PRINTF("%u %u %x %X", 0u, UINT_MAX, 0xBEEFu, 0xBEEFu);
    LOGGED_AS_PRINTF("%ld %lu %lld %llu", LONG_MIN, ULONG_MAX, LLONG_MIN, ULLONG_MAX);
    LOGGED_AS_PRINTF("%lx %llX %zu %zd %zx", 0xABCDEFul, 0x123456789ABCDEFull, SIZE_MAX,
                     static_cast<ptrdiff_t>(-5), static_cast<size_t>(255));
    LOGGED_AS_PRINTF("100%% of %c%c", 'i', 't');
    LOGGED_AS_PRINTF("%s", null_text);
    // Flags, widths, precisions and other conversions.
    LOGGED_AS_PRINTF("[%5d] [%-5d] [%05d] [%+d] [% d]", 42, 42, 42, 42, 42);
    LOGGED_AS_PRINTF("[%.2s] [%8s] [%-8s] [%*d]", "abcdef", "ab", "ab", 4, 7);
    LOGGED_AS_PRINTF("%f %g %e %.3f", 1.5, 0.1, 12345.678, -2.0 / 3.0);
    LOGGED_AS_PRINTF("%hd %hhu %o %#x %p", static_cast<short>(-7), static_cast<unsigned char>(200),
                     8u, 255u, static_cast<void*>(nullptr));
    LOGGED_AS_PRINTF("%lc %ls", static_cast<wint_t>('w'), L"wide");
    logger->remove_log_target(&target);
}

TEST_F(Logger_test, plain_conversions_that_overflow_the_buffer_are_cut_like_printf_output)
{
    Recording_target target(true);
    logger->add_log_target(&target);
    const std::string half(40000, 'h');
    mod_log->info(QV::SYSTEM::M_MEM, ILogger::MAIN, "%s%s", half.c_str(), half.c_str());
    std::string joined;
    for (const auto& line : target.lines)
        joined += line.text;
    EXPECT_EQ(joined.size(), 65535u);
    EXPECT_EQ(joined.substr(joined.size() - 4), "h...");
    logger->remove_log_target(&target);
}

// A formatted message is split wherever its break comes from: the format, a string argument
// or a character argument.
TEST_F(Logger_test, breaks_from_the_format_or_its_arguments_split_the_formatted_text)
{
    Recording_target target(true);
    logger->add_log_target(&target);
    const struct {
        const char* format;
        const char* text;
        char c;
        std::vector<std::string> lines;
    } cases[] = {
        {"a\nb %s", "c", 'x', {"a", "b c"}},
        {"%s!", "a\r\nb", 'x', {"a", "b!"}},
        {"a%cb", "", '\n', {"a", "b"}},
        {"a%cb%s", "\n", '\r', {"a", "b"}},
        {"%s %c", "one line", 'z', {"one line z"}},
        {"%s", "trailing\n", 'x', {"trailing"}},
    };
    for (const auto& c : cases) {
        target.lines.clear();
        // Every format above reads a string and a character, in its own order.
        if (std::string(c.format).find("%c") < std::string(c.format).find("%s"))
            mod_log->info(QV::SYSTEM::M_DB, ILogger::DB, c.format, c.c, c.text);
        else
            mod_log->info(QV::SYSTEM::M_DB, ILogger::DB, c.format, c.text, c.c);
        EXPECT_EQ(target.texts(), c.lines) << c.format;
        for (const auto& line : target.lines)
            EXPECT_EQ(line.header, "DB   db   info :");
    }
    logger->remove_log_target(&target);
}

} // namespace
