/*
 * Fills a glyph table from XML text through Expat callbacks. The reader writes each element
 * straight into the caller's table as it arrives, which is why glyphs read before a fault survive.
 * The space and tab widths are worked out after parsing, also when it failed. Parsing does not
 * clear the table first, so entries of a table used before remain unless they are overwritten.
 */
#include "prod/veskgui/gwindow/texture_font_description.h"

#include "base/xml/xml.h"

#include <cmath>
#include <cstring>
#include <locale>
#include <sstream>

namespace QV {
namespace VESKGUI {

namespace {

float c_locale_number(const char* text)
{
    // A stream takes the global locale by default; with a decimal comma there, "0.5" would be read
    // as 0.
    std::istringstream in(text ? text : "");
    in.imbue(std::locale::classic());
    float value = 0;
    in >> value;
    // Texture coordinates lie near [0, 1]; a huge number is no coordinate, and sums of
    // such would overflow.
    return in.fail() || !std::isfinite(value) || std::fabs(value) > 1e6f ? 0.0f : value;
}

class Description_reader : public XML::Xml<Description_reader> {
public:
    explicit Description_reader(Texture_font_glyphs* glyphs) : m_glyphs(glyphs) {}

    // Elements are matched by name alone, at any depth. Attributes arrive as name and value pairs
    // ended by a null, and a repeated height or glyph replaces the earlier one.
    void on_start_element(const char* name, const char** attributes)
    {
        if (std::strcmp(name, "height") == 0) {
            if (attributes && attributes[0] && attributes[1])
                m_glyphs->height = c_locale_number(attributes[1]);
            return;
        }
        if (std::strcmp(name, "char") != 0)
            return;
        // Without a "c" attribute the entry goes to slot 0, which drawing never looks up because
        // that byte ends the text.
        unsigned char byte = 0;
        float u = 0, v = 0, w = 0;
        for (const char** a = attributes; a && a[0] && a[1]; a += 2) {
            if (std::strcmp(a[0], "c") == 0)
                byte = static_cast<unsigned char>(a[1][0]);
            else if (std::strcmp(a[0], "u") == 0)
                u = c_locale_number(a[1]);
            else if (std::strcmp(a[0], "v") == 0)
                v = c_locale_number(a[1]);
            else if (std::strcmp(a[0], "w") == 0)
                w = c_locale_number(a[1]);
        }
        // The cells are wider than the glyphs so that filtering never reaches a neighbour.
        const float trim = w * 0.35f;
        // Half the trim moves the left edge and all of it comes off the width: u 0.5 and w 0.1
        // give a trim of 0.035, so u 0.5175 and width 0.065.
        m_glyphs->glyphs[byte] = Texture_font_glyphs::Glyph{u + trim * 0.5f, v, w - trim};
    }
    void on_end_element(const char*) {}
    void on_character_data(const char*, int) {}

private:
    Texture_font_glyphs* m_glyphs;
};

} // namespace

Texture_font_glyphs::Texture_font_glyphs()
{
    // The mark for a missing glyph is negative because a width of 0 counts as a glyph.
    for (Glyph& glyph : glyphs)
        glyph = Glyph{-1, -1, -1};
}

bool parse_texture_font_description(const std::string& text, Texture_font_glyphs* glyphs,
                                    std::string* error)
{
    Description_reader reader(glyphs);
    // The final 1 says that this is the whole document, so an unclosed element is an error too.
    bool ok = reader.create_parser() &&
              XML_Parse(reader.get_parser(), text.data(), int(text.size()), 1) == XML_STATUS_OK;
    if (!ok && error) {
        XML_Parser parser = reader.get_parser();
        std::ostringstream message;
        // The classic locale keeps digit grouping out of the line number.
        message.imbue(std::locale::classic());
        message << (parser ? XML_ErrorString(XML_GetErrorCode(parser)) : "out of memory")
                << " at line " << (parser ? XML_GetCurrentLineNumber(parser) : 0);
        *error = message.str();
    }

    // A space is as wide as the average glyph: widths 0.02 and 0.04 give a space of 0.03 and a tab
    // of 0.12. Without glyphs both are 0.
    float sum = 0;
    int count = 0;
    for (const Texture_font_glyphs::Glyph& glyph : glyphs->glyphs)
        if (glyph.width >= 0) {
            sum += glyph.width;
            ++count;
        }
    glyphs->space_width = count ? sum / float(count) : 0.0f;
    glyphs->tab_width = 4.0f * glyphs->space_width;
    return ok;
}

} // namespace VESKGUI
} // namespace QV
