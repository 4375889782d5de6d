// DXT1, DXT3 and DXT5 block decompression into rows of 8-bit pixels with 3 or 4 components,
// one block row (four pixel rows) at a time.
//
//   Dxt_decompressor d;
//   d.set_source_format(DDS_DXT5, width, height);
//   d.set_target_format(4, width);
//   d.start();
//   for (unsigned line = 0; line < d.get_block_rows(); ++line) {
//       d.decompress_blockline(data, line);
//       // rows 0..3 of the line: d.get_row(r), get_row_bytes() bytes each
//   }
//
// Partial blocks count: a surface 6 pixels wide has two block columns and one 2 by 2 has one
// block, so every pixel of every mip level is decoded. 5:6:5 end points widen with bit
// replication (white decodes to 255, 255, 255) and 4-bit DXT3 alpha to 0..255.
#ifndef IMAGE_DDS_DXT_H
#define IMAGE_DDS_DXT_H

#include "image/dds/dds_image.h"

#include <vector>

namespace QV {
namespace DDS {

class Dxt_decompressor {
public:
    // 0 colour and alpha, 1 alpha only, 2 colour only, 3 alpha as grey in R, G, B.
    enum Mode { MODE_COLOR_ALPHA = 0, MODE_ALPHA = 1, MODE_COLOR = 2, MODE_ALPHA_AS_GREY = 3 };

    Dxt_decompressor();

    void set_source_format(Dds_compress_fmt format, unsigned int width, unsigned int height);
    void set_target_format(unsigned int components, unsigned int width);
    void set_mode(Mode mode) { m_mode = mode; }
    Mode get_mode() const { return m_mode; }
    bool color_enabled() const { return m_mode == MODE_COLOR_ALPHA || m_mode == MODE_COLOR; }
    bool alpha_enabled() const { return m_mode != MODE_COLOR; }

    void start();
    // data is the start of the compressed surface (one slice).
    void decompress_blockline(const unsigned char* data, unsigned int line);
    void cleanup();

    unsigned int get_block_columns() const { return m_block_columns; }
    unsigned int get_block_rows() const { return m_block_rows; }
    // Bytes of one target row (components times the target width).
    unsigned int get_row_bytes() const { return m_row_bytes; }
    // Row r (0 to 3) of the block line just decoded; get_row_bytes() bytes hold the pixels.
    const unsigned char* get_row(unsigned int r) const { return m_buffer.data() + r * m_stride; }
    const unsigned char* get_buffer() const { return m_buffer.data(); }
    // Bytes of the block line one source block row of compressed data takes.
    unsigned int get_block_size() const;

    void decompress_dxtc1(const unsigned char* block, unsigned char* out) const;
    void decompress_dxtc3(const unsigned char* block, unsigned char* out) const;
    void decompress_dxtc5(const unsigned char* block, unsigned char* out) const;
    void decompress_none(const unsigned char*, unsigned char*) const {}

    // The 5:6:5 colour as 8-bit R, G, B.
    static void expand_565(unsigned int color, unsigned char* rgb);

private:
    void palette(const unsigned char* colors, bool four_colors, unsigned char table[4][4]) const;
    void color_pass(const unsigned char* colors, unsigned char* out, bool four_colors) const;
    // Whether a block's alpha is decoded: into the alpha channel, or as grey.
    bool alpha_wanted() const;
    // Puts alpha(x, y) for each of the block's 16 pixels where the mode wants it.
    template <class Alpha>
    void alpha_pass(unsigned char* out, Alpha alpha) const;

    Dds_compress_fmt m_format;
    unsigned int m_components;
    unsigned int m_row_bytes;
    unsigned int m_block_columns;
    unsigned int m_block_rows;
    // Row pitch of the buffer: whole blocks, wider than the target row for partial blocks.
    unsigned int m_stride;
    Mode m_mode;
    std::vector<unsigned char> m_buffer;
};

} // namespace DDS
} // namespace QV

#endif
