// Any text as an effect: it is read, or it gives errors at lines of the text and nothing else;
// either way the program text keeps the length and the lines of the input.
#include "hwrender/cg/cg_fx_parse.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const QV::CGRT::Fx_source fx = QV::CGRT::parse_effect(text);
    if (fx.hlsl.size() != text.size() ||
        std::count(fx.hlsl.begin(), fx.hlsl.end(), '\n') != std::count(text.begin(), text.end(), '\n'))
        std::abort();
    const long lines = std::count(text.begin(), text.end(), '\n') + 1;
    for (const QV::CGRT::Fx_error& e : fx.errors)
        if (e.line < 1 || e.line > lines || e.message.empty())
            std::abort();
    if (!fx.errors.empty() && !fx.techniques.empty())
        std::abort();
    const std::string listing = QV::CGRT::format_listing(fx.errors);
    if (fx.errors.empty() != listing.empty())
        std::abort();
    return 0;
}
