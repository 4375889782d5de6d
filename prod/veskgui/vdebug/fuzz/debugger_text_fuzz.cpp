// The texts the debugger reads from outside: a code node's source as the code view lays it
// out (line breaks, carriage returns, tabs) and what the user types into a range field.
#include "prod/veskgui/vdebug/code_view.h"
#include "prod/veskgui/vdebug/debug_variable_window.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int tab = data[0] % 17;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::vector<std::string> lines = QV::VGRAPH::code_view_lines(text.c_str(), tab);
    std::size_t breaks = 0;
    for (char c : text) {
        if (c == '\0')
            break;
        breaks += c == '\n';
    }
    // One line per break, and one more for text after the last.
    if (lines.size() != breaks && lines.size() != breaks + 1)
        std::abort();
    for (const std::string& line : lines)
        if (line.find_first_of("\r\t\n") != std::string::npos)
            std::abort();
    const float number = QV::VGRAPH::parse_range_number(wxString::FromUTF8(text.c_str()));
    if (!std::isfinite(number))
        std::abort();
    return 0;
}
