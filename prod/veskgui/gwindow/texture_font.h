// Text drawn as textured quads: a texture holding a grid of glyph images and the description
// of where each glyph lies in it. Used with the owner's GL context current.
#ifndef PROD_VESKGUI_GWINDOW_TEXTURE_FONT_H
#define PROD_VESKGUI_GWINDOW_TEXTURE_FONT_H

#include "preview/shared/texture_cache/texture_cache.h"
#include "prod/veskgui/gwindow/texture_font_description.h"

#include <string>

namespace QV {
namespace VESKGUI {

class Texture_font {
public:
    // Reads the description (a fault is logged as a warning, the glyphs before it are kept).
    // The texture is taken from the cache when text is first drawn: uploading it (and the
    // driver building its mipmaps) is the largest cost of a canvas's start, and a canvas
    // without nodes draws no text.
    Texture_font(const char* texture_file, const char* description, Texture_cache& cache);
    virtual ~Texture_font() = default;

    // Glyph boxes from y to y + size, starting at x; with max_width > 0 it stops before the
    // first glyph that would end beyond x + max_width.
    virtual void draw_string(const char* text, float x, float y, float size, float max_width);
    float measure_string(const char* text, float size) const;
    // The size at which the text is exactly `width` wide; 0 for a text that measures 0.
    float fit_string(const char* text, float width) const;

    // Takes the texture from the cache when it was not yet taken; the owner's context must be
    // current.
    bool has_texture() { return texture() != Texture_cache::NO_TEXTURE; }
    // Whether the texture was taken from the cache yet.
    bool texture_taken() const { return m_texture_taken; }
    const Texture_font_glyphs& glyphs() const { return m_glyphs; }

    // Whether the context offers "GL_EXT_texture_lod_bias"; tested by the first font.
    static int lod_bias_state();

private:
    void check_lod_bias();
    unsigned texture();

    Texture_font_glyphs m_glyphs;
    std::string m_texture_file;
    Texture_cache& m_cache;
    unsigned m_texture = Texture_cache::NO_TEXTURE;
    bool m_texture_taken = false;
};

} // namespace VESKGUI
} // namespace QV

#endif
