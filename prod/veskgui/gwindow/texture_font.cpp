/*
 * Measures and draws byte strings as textured quads with fixed-function OpenGL. The constructor
 * fills the glyph table from the description, and measure_string and draw_string then walk the
 * text with the same advance rules, so a measured width matches what is drawn without a limit. The
 * texture is fetched through texture() on first use and remembered, even when the fetch gave none.
 * All fonts share one process-wide answer about the LOD bias extension, which the constructor
 * settles before draw_string reads it.
 */
#include "prod/veskgui/gwindow/texture_font.h"

#include "base/log/log.h"
#include "opengl/ext/ogl_ext.h"
#include "opengl/ext/ogl_gl.h"

#include <atomic>

namespace QV {
namespace VESKGUI {

namespace {

// -1 means not asked yet, 0 not offered, 1 offered. The first answer holds for every later font,
// whatever context is then current.
std::atomic<int> g_lod_bias{-1};

#ifndef GL_TEXTURE_FILTER_CONTROL_EXT
#define GL_TEXTURE_FILTER_CONTROL_EXT 0x8500
#endif
#ifndef GL_TEXTURE_LOD_BIAS_EXT
#define GL_TEXTURE_LOD_BIAS_EXT 0x8501
#endif

} // namespace

int Texture_font::lod_bias_state() { return g_lod_bias.load(); }

void Texture_font::check_lod_bias()
{
    if (g_lod_bias.load() == -1)
        g_lod_bias.store(OPENGL::ogl_extension_supported("GL_EXT_texture_lod_bias") ? 1 : 0);
}

Texture_font::Texture_font(const char* texture_file, const char* description, Texture_cache& cache)
    : m_texture_file(texture_file ? texture_file : ""), m_cache(cache)
{
    check_lod_bias();
    std::string error;
    if (!parse_texture_font_description(description ? description : "", &m_glyphs, &error) &&
        LOG::mod_log)
        LOG::mod_log->warning(SYSTEM::M_VESK, LOG::ILogger::IO, 4, "%s", (error + "\n").c_str());
}

unsigned Texture_font::texture()
{
    // A texture that failed to load is not asked for again at every string.
    if (!m_texture_taken) {
        m_texture_taken = true;
        m_texture = m_cache.get_texture(m_texture_file.c_str(), HWLIB::TEX_UNDEFINED);
    }
    return m_texture;
}

float Texture_font::measure_string(const char* text, float size) const
{
    // A table without a height keeps 0, which would be a divisor below.
    if (!text || !*text || !(m_glyphs.height > 0))
        return 0;
    float width = 0;
    // The bytes index a table of 256 entries, so they must be unsigned: a plain char above 127
    // could be negative.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        // Dividing by the glyph height turns texture units into multiples of the text size: width
        // 0.03 with height 0.06 at size 20 advances by 10. Bytes without a glyph add nothing.
        if (*p == ' ')
            width += size * m_glyphs.space_width / m_glyphs.height;
        else if (*p == '\t')
            width += size * m_glyphs.tab_width / m_glyphs.height;
        else if (m_glyphs.glyphs[*p].width >= 0)
            width += m_glyphs.glyphs[*p].width / m_glyphs.height * size;
    }
    return width;
}

float Texture_font::fit_string(const char* text, float width) const
{
    // Width grows linearly with size, so one measurement at size 1 is enough: a text 2.5 wide
    // there fits a width of 50 at size 20.
    const float unit = measure_string(text, 1);
    return unit > 0 ? width / unit : 0.0f;
}

void Texture_font::draw_string(const char* text, float x, float y, float size, float max_width)
{
    if (!text || !(m_glyphs.height > 0))
        return;
    const bool bias = g_lod_bias.load() == 1;
    // Fetched before glBegin, because a first fetch may upload the image and such GL calls are not
    // allowed between glBegin and glEnd.
    const unsigned name = texture();
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, name == Texture_cache::NO_TEXTURE ? 0 : name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    // A negative bias picks finer mipmap levels, which keeps small text sharper. It belongs to the
    // texture environment and not to this texture, so it is set back to 0 after drawing.
    if (bias)
        glTexEnvf(GL_TEXTURE_FILTER_CONTROL_EXT, GL_TEXTURE_LOD_BIAS_EXT, -0.6f);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);

    const float h = m_glyphs.height;
    float pen = x;
    glBegin(GL_QUADS);
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p == ' ') {
            pen += size * m_glyphs.space_width / h;
            continue;
        }
        if (*p == '\t') {
            pen += size * m_glyphs.tab_width / h;
            continue;
        }
        const Texture_font_glyphs::Glyph& g = m_glyphs.glyphs[*p];
        if (g.width < 0)
            continue;
        const float right = pen + g.width / h * size;
        // The limit is counted from the start x, not from the pen: with x 10 and max_width 50 a
        // glyph ending at 60 is drawn and one ending at 61 ends the text.
        if (max_width > 0 && right > x + max_width)
            break;
        // v is the glyph's top edge, so v - h goes with the lower edge y and v with y + size.
        glTexCoord2f(g.u, g.v - h);
        glVertex2f(pen, y);
        glTexCoord2f(g.u, g.v);
        glVertex2f(pen, y + size);
        glTexCoord2f(g.u + g.width, g.v);
        glVertex2f(right, y + size);
        glTexCoord2f(g.u + g.width, g.v - h);
        glVertex2f(right, y);
        pen = right;
    }
    glEnd();

    if (bias)
        glTexEnvf(GL_TEXTURE_FILTER_CONTROL_EXT, GL_TEXTURE_LOD_BIAS_EXT, 0.0f);
    glDisable(GL_TEXTURE_2D);
}

} // namespace VESKGUI
} // namespace QV
