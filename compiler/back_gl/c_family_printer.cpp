#include "compiler/back_gl/c_family_printer.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>

namespace QV {
namespace GEN_GL {

void C_family_printer::print_code(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    print_formatted(format, args);
    va_end(args);
}

namespace {

// Whether every conversion in the format is a bare %s, %d, %i, %u, %c or %%: those are spelt
// here without the stream machinery of vsnprintf (and none of them depends on the locale).
// Anything with flags, a width, a precision, a length or another conversion goes to vsnprintf.
bool plain_conversions_only(const char* format)
{
    for (const char* at = format; (at = std::strchr(at, '%')); at += 2)
        switch (at[1]) {
        case 's': case 'd': case 'i': case 'u': case 'c': case '%':
            break;
        default:
            return false;
        }
    return true;
}

template <typename Integer> void append_decimal(std::string& out, Integer value)
{
    char digits[24];
    const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, end.ptr);
}

} // namespace

void C_family_printer::print_formatted(const char* format, va_list args)
{
    // Most formats are bare text ("(", ", "): one search finds that out.
    const char* first = std::strchr(format, '%');
    if (!first) {
        m_code += format;
        return;
    }
    if (plain_conversions_only(first)) {
        const char* at = format;
        for (const char* mark = first; mark; mark = std::strchr(at, '%')) {
            m_code.append(at, static_cast<size_t>(mark - at));
            switch (mark[1]) {
            case 's': {
                const char* text = va_arg(args, const char*);
                // glibc's spelling of a null string, kept so that no output changes.
                m_code += text ? text : "(null)";
                break;
            }
            case 'd':
            case 'i': {
                append_decimal(m_code, va_arg(args, int));
                break;
            }
            case 'u':
                append_decimal(m_code, va_arg(args, unsigned));
                break;
            case 'c':
                m_code += static_cast<char>(static_cast<unsigned char>(va_arg(args, int)));
                break;
            default:
                m_code += '%';
                break;
            }
            at = mark + 2;
        }
        m_code += at;
        return;
    }
    char buffer[2048];
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
    if (length < 0) {
        va_end(again);
        return;
    }
    if (length < static_cast<int>(sizeof buffer)) {
        m_code.append(buffer, static_cast<size_t>(length));
    } else {
        std::unique_ptr<char[]> big(new char[static_cast<size_t>(length) + 1]);
        std::vsnprintf(big.get(), static_cast<size_t>(length) + 1, format, again);
        m_code.append(big.get(), static_cast<size_t>(length));
    }
    va_end(again);
}

void C_family_printer::print_tab_run(int n)
{
    if (n > 0)
        m_code.append(static_cast<size_t>(n), '\t');
}

} // namespace GEN_GL
} // namespace QV
