/*
 * Decodes DXT1, DXT3 and DXT5 surfaces one block row at a time into an internal buffer of four
 * pixel rows. The source and target setters only record sizes, and start() must follow both
 * because it derives the row pitch and allocates the buffer from them. decompress_blockline() then
 * finds the compressed row, picks the decoder for the format and lets it write each 4 by 4 block
 * at its column. The mode decides whether colour, alpha or alpha as grey reaches the pixels, and
 * the next block line overwrites the last.
 */
#include "image/dds/dxt.h"

#include <cstring>

namespace QV {
namespace DDS {

Dxt_decompressor::Dxt_decompressor()
    : m_format(DDS_NONE), m_components(3), m_row_bytes(0), m_block_columns(0), m_block_rows(0),
      m_stride(0), m_mode(MODE_COLOR_ALPHA)
{
}

void Dxt_decompressor::set_source_format(Dds_compress_fmt format, unsigned int width, unsigned int height)
{
    m_format = format;
    // Rounds up so that a partial block counts as a whole one: width 6 gives 9 / 4 = 2 columns.
    m_block_columns = (width + 3) / 4;
    m_block_rows = (height + 3) / 4;
}

void Dxt_decompressor::set_target_format(unsigned int components, unsigned int width)
{
    m_components = components;
    m_row_bytes = components * width;
}

unsigned int Dxt_decompressor::get_block_size() const
{
    return m_format == DDS_DXT1 ? 8 : (m_format == DDS_DXT3 || m_format == DDS_DXT5) ? 16 : 0;
}

void Dxt_decompressor::start()
{
    // Decoders write whole blocks, so the pitch must cover them: width 6 with 3 components needs
    // 24 bytes, though the target row has only 18.
    m_stride = m_block_columns * 4 * m_components;
    if (m_stride < m_row_bytes)
        m_stride = m_row_bytes;
    m_buffer.resize(4 * static_cast<std::size_t>(m_stride), 0);
}

void Dxt_decompressor::cleanup()
{
    // Swapping with an empty vector gives the memory back, which clear() need not do. The empty
    // buffer also makes decompress_blockline() return early until start() runs again.
    std::vector<unsigned char>().swap(m_buffer);
    m_row_bytes = 0;
    m_stride = 0;
}

void Dxt_decompressor::expand_565(unsigned int c, unsigned char* rgb)
{
    unsigned int r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    rgb[0] = static_cast<unsigned char>((r << 3) | (r >> 2));
    rgb[1] = static_cast<unsigned char>((g << 2) | (g >> 4));
    rgb[2] = static_cast<unsigned char>((b << 3) | (b >> 2));
}

void Dxt_decompressor::palette(const unsigned char* colors, bool four_colors, unsigned char table[4][4]) const
{
    // Entries 0 to 2 keep this 255 as their alpha; the code below sets only their colours.
    std::memset(table, 255, 16);
    unsigned int c0 = colors[0] | colors[1] << 8u;
    unsigned int c1 = colors[2] | colors[3] << 8u;
    expand_565(c0, table[0]);
    expand_565(c1, table[1]);
    for (int k = 0; k < 3; ++k) {
        unsigned int e0 = table[0][k], e1 = table[1][k];
        if (four_colors) {
            table[2][k] = static_cast<unsigned char>((2 * e0 + e1 + 1) / 3);
            table[3][k] = static_cast<unsigned char>((e0 + 2 * e1 + 1) / 3);
        } else {
            table[2][k] = static_cast<unsigned char>((e0 + e1) / 2);
            table[3][k] = 0;
        }
    }
    // Index 3 of a three-colour block is black and transparent, except in colour-only mode, where
    // it stays opaque.
    if (!four_colors)
        table[3][3] = m_mode == MODE_COLOR ? 255 : 0;
}

void Dxt_decompressor::decompress_dxtc1(const unsigned char* block, unsigned char* out) const
{
    unsigned int c0 = block[0] | block[1] << 8u;
    unsigned int c1 = block[2] | block[3] << 8u;
    // The order of the raw 16-bit end points selects the palette; equal values give the
    // three-colour one.
    bool four = c0 > c1;
    unsigned char table[4][4];
    if (color_enabled()) {
        palette(block, four, table);
    } else {
        // Without colour, DXT1 alpha is one bit: opaque pixels become white, and index 3 becomes
        // black, with alpha 0 unless the mode is grey.
        std::memset(table, 255, sizeof table);
        if (!four) {
            table[3][0] = table[3][1] = table[3][2] = 0;
            table[3][3] = m_mode == MODE_ALPHA_AS_GREY ? 255 : 0;
        }
    }
    for (unsigned int y = 0; y < 4; ++y) {
        // One byte holds a row, two bits per pixel with the leftmost lowest: 0xE4 gives indices 0,
        // 1, 2, 3.
        unsigned int bits = block[4 + y];
        unsigned char* row = out + y * m_stride;
        for (unsigned int x = 0; x < 4; ++x)
            std::memcpy(row + x * m_components, table[(bits >> (2 * x)) & 3], m_components);
    }
}

// Copies three bytes per pixel and not m_components, so the alpha that alpha_pass() wrote before
// it survives.
void Dxt_decompressor::color_pass(const unsigned char* colors, unsigned char* out, bool four_colors) const
{
    unsigned char table[4][4];
    palette(colors, four_colors, table);
    for (unsigned int y = 0; y < 4; ++y) {
        unsigned int bits = colors[4 + y];
        unsigned char* row = out + y * m_stride;
        for (unsigned int x = 0; x < 4; ++x)
            std::memcpy(row + x * m_components, table[(bits >> (2 * x)) & 3], 3);
    }
}

bool Dxt_decompressor::alpha_wanted() const
{
    return (m_components == 4 && alpha_enabled()) || m_mode == MODE_ALPHA_AS_GREY;
}

template <class Alpha>
inline void Dxt_decompressor::alpha_pass(unsigned char* out, Alpha alpha) const
{
    for (unsigned int y = 0; y < 4; ++y) {
        unsigned char* row = out + y * m_stride;
        for (unsigned int x = 0; x < 4; ++x) {
            unsigned char a = alpha(x, y);
            unsigned char* px = row + x * m_components;
            if (m_mode == MODE_ALPHA_AS_GREY)
                px[0] = px[1] = px[2] = a;
            else
                px[3] = a;
        }
    }
}

void Dxt_decompressor::decompress_dxtc3(const unsigned char* block, unsigned char* out) const
{
    if (alpha_wanted()) {
        alpha_pass(out, [block](unsigned int x, unsigned int y) {
            // Two bytes per row, with even x in the low nibble. Times 17 maps 0..15 onto 0..255
            // exactly.
            unsigned int byte = block[2 * y + x / 2];
            unsigned int v = (x % 2) ? byte >> 4 : byte & 15;
            return static_cast<unsigned char>(v * 17);
        });
    }
    if (color_enabled())
        color_pass(block + 8, out, true);
}

void Dxt_decompressor::decompress_dxtc5(const unsigned char* block, unsigned char* out) const
{
    if (alpha_wanted()) {
        unsigned int a0 = block[0], a1 = block[1];
        unsigned char values[8];
        values[0] = static_cast<unsigned char>(a0);
        values[1] = static_cast<unsigned char>(a1);
        // The end point order selects six interpolated values, or four plus fixed 0 and 255. With
        // 255 and 0, index 2 is (6 * 255 + 3) / 7 = 219.
        if (a0 > a1) {
            for (unsigned int i = 1; i <= 6; ++i)
                values[1 + i] = static_cast<unsigned char>(((7 - i) * a0 + i * a1 + 3) / 7);
        } else {
            for (unsigned int i = 1; i <= 4; ++i)
                values[1 + i] = static_cast<unsigned char>(((5 - i) * a0 + i * a1 + 2) / 5);
            values[6] = 0;
            values[7] = 255;
        }
        // The 16 three-bit indices straddle byte boundaries, so the six bytes are first joined,
        // lowest first, into one 48-bit number.
        std::uint64_t t = 0;
        for (int i = 0; i < 6; ++i)
            t |= static_cast<std::uint64_t>(block[2 + i]) << (8 * i);
        alpha_pass(out, [&values, t](unsigned int x, unsigned int y) {
            return values[(t >> (3 * (4 * y + x))) & 7];
        });
    }
    if (color_enabled())
        color_pass(block + 8, out, true);
}

void Dxt_decompressor::decompress_blockline(const unsigned char* data, unsigned int line)
{
    unsigned int size = get_block_size();
    // An unknown format has block size 0, and the buffer is empty before start(); either way
    // nothing is written.
    if (m_block_columns == 0 || size == 0 || m_buffer.empty())
        return;
    const unsigned char* blocks = data + static_cast<std::size_t>(line) * m_block_columns * size;
    for (unsigned int i = 0; i < m_block_columns; ++i) {
        unsigned char* out = m_buffer.data() + i * 4 * m_components;
        if (m_format == DDS_DXT1)
            decompress_dxtc1(blocks + i * size, out);
        else if (m_format == DDS_DXT3)
            decompress_dxtc3(blocks + i * size, out);
        else
            decompress_dxtc5(blocks + i * size, out);
    }
}

} // namespace DDS
} // namespace QV
