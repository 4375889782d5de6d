// Glyph descriptions of texture fonts: any text gives a table whose glyphs are either absent
// or finite, and a parse that reports its fault.
#include "prod/veskgui/gwindow/texture_font_description.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QV::VESKGUI::Texture_font_glyphs glyphs;
    std::string error;
    const bool ok = QV::VESKGUI::parse_texture_font_description(
        std::string(reinterpret_cast<const char*>(data), size), &glyphs, &error);
    if (!ok && error.empty())
        std::abort();
    for (const auto& g : glyphs.glyphs)
        if (!std::isfinite(g.u) || !std::isfinite(g.v) || !std::isfinite(g.width))
            std::abort();
    if (!std::isfinite(glyphs.space_width) || !std::isfinite(glyphs.height))
        std::abort();
    return 0;
}
