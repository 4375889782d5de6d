#include "compiler/back_gl/c_family_printer.h"

#include <cstdio>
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

void C_family_printer::print_formatted(const char* format, va_list args)
{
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
