// The text a C-family back end prints and the appending both shading-language printers do
// alike: formatted runs of any length and runs of tabs.
#pragma once

#include <cstdarg>
#include <string>

namespace QV {
namespace GEN_GL {

class C_family_printer {
public:
    // Appends printf-formatted text to the output.
    void print_code(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void print_text(const std::string& text) { m_code += text; }

protected:
    C_family_printer() = default;
    ~C_family_printer() = default;
    C_family_printer(const C_family_printer&) = delete;
    C_family_printer& operator=(const C_family_printer&) = delete;

    // The body of print_code, for a printer that looks at the format first. A text longer than
    // the stack buffer is formatted again into one of its own size rather than cut.
    void print_formatted(const char* format, va_list args);
    // n tabs; none for n of 0 or less.
    void print_tab_run(int n);

    std::string m_code;
};

} // namespace GEN_GL
} // namespace QV
