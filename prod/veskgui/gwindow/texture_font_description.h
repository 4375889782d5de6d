// The glyph table of a texture font, read from its XML description: root element
// "texture_font_coords", one "height" element whose first attribute is the glyph height and
// one "char" element per glyph with the attributes "c" (its first byte is the glyph), "u",
// "v" and "w" (texture coordinates, C-locale decimals; missing ones count as 0).
#ifndef PROD_VESKGUI_GWINDOW_TEXTURE_FONT_DESCRIPTION_H
#define PROD_VESKGUI_GWINDOW_TEXTURE_FONT_DESCRIPTION_H

#include <string>

namespace QV {
namespace VESKGUI {

struct Texture_font_glyphs {
    struct Glyph {
        float u;     // left texture coordinate of what is drawn
        float v;     // texture coordinate of the glyph's top edge
        float width; // drawn width in texture coordinates; -1 for a byte without a glyph
    };
    Glyph glyphs[256];
    float height = 0;
    float space_width = 0;
    float tab_width = 0;

    Texture_font_glyphs();
};

// Fills the table from the description. Each cell loses 17.5 % of its width on either side.
// A malformed description keeps the glyphs read before the fault and gives false with the
// parser's text and line in `error` ("%s at line %d").
bool parse_texture_font_description(const std::string& text, Texture_font_glyphs* glyphs,
                                    std::string* error);

// The compiled-in descriptions of the two font textures.
extern const char* const xml_font_sans_serif;
extern const char* const xml_font_courier;

} // namespace VESKGUI
} // namespace QV

#endif
