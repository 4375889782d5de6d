/*
 * Reads and writes Radiance pictures as a single tile of RGBE pixels. To read, initialize() parses
 * the header and notes where the pixels start, and read() seeks there and decodes one scanline
 * after another through a Byte_reader. To write, write() puts the header and then the rows through
 * write_scanline(), while Image_stream_hdr queues the same format as chunks in memory; both build
 * on header_text() and rle_encode_scanline(). Tile rows run from the bottom up and files written
 * here from the top down, so write() turns the rows over and read() turns them back.
 */
#include "image/hdr/hdr_plugin.h"

#include "base/disk/file.h"
#include "base/system/module.h"
#include "image/core/image.h"
#include "image/core/log_macro.h"
#include "image/core/single_image_file.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace HDR {

using ATTR::Type_code;
using IMAGE::Chunk;
using IMAGE::Tile;

namespace {

const SYSTEM::Module_id M = static_cast<SYSTEM::Module_id>(47);
const LOG::ILogger::Category IO = LOG::ILogger::IO;

// Ends with the blank line that closes the header and the resolution line, which names the height
// first: width 4 and height 2 give "-Y 2 +X 4". The -Y says that the top row comes first, so
// callers must supply rows in that order.
std::string header_text(int width, int height)
{
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\nSOFTWARE=truvex version %s %s\n\n-Y %d +X %d\n",
                  SYSTEM::Module::get_platform_version(), SYSTEM::Module::get_platform_date(), height, width);
    return buffer;
}

// Buffered byte input over the file; -1 at the end.
class Byte_reader {
public:
    // The file is borrowed. The reader takes up to 65536 bytes ahead, so the file's own position
    // does not tell what has been consumed; one reader has to serve all scanlines of a picture.
    explicit Byte_reader(DISK::File* file) : m_file(file), m_buffer(65536), m_pos(0), m_end(0) {}
    int get()
    {
        if (m_pos == m_end && !refill())
            return -1;
        return m_buffer[m_pos++];
    }
    // n bytes; false when the file ends first.
    bool get(unsigned char* out, std::size_t n)
    {
        while (n) {
            if (m_pos == m_end && !refill())
                return false;
            std::size_t take = std::min(n, m_end - m_pos);
            std::memcpy(out, m_buffer.data() + m_pos, take);
            m_pos += take;
            out += take;
            n -= take;
        }
        return true;
    }

private:
    // Overwrites the buffer from its start, so it may be called only when m_pos has reached m_end.
    // A read result of 0 or less counts as the end and leaves both positions as they were.
    bool refill()
    {
        std::int64_t got = m_file->read(m_buffer.data(), m_buffer.size());
        if (got <= 0)
            return false;
        m_pos = 0;
        m_end = static_cast<std::size_t>(got);
        return true;
    }

    DISK::File* m_file;
    std::vector<unsigned char> m_buffer;
    std::size_t m_pos;
    std::size_t m_end;
};

class Image_file_hdr : public IMAGE::Image_file {
public:
    // The sizes given here are enough for write(); when reading, initialize() replaces them and
    // sets the tile size, format and data offset.
    Image_file_hdr(DISK::File* file, int res_x, int res_y, int res_z, int levels, bool cubemap)
        : m_file(file), m_format(ATTR::TYPE_ILLEGAL), m_res_x(res_x), m_res_y(res_y), m_res_z(res_z),
          m_tile_x(0), m_tile_y(0), m_tile_z(0), m_levels(levels), m_topdown(false), m_cubemap(cubemap),
          m_x_reversed(true), m_column_major(false), m_data_offset(0)
    {
    }

    bool initialize();
    // Gives up the file without destroying it, so that it can outlive this object.
    void release_file() { (void)m_file.release(); }

    Type_code get_format() const override { return m_format; }
    int get_resolution_x(int) const override { return m_res_x; }
    int get_resolution_y(int) const override { return m_res_y; }
    int get_resolution_z(int) const override { return m_res_z; }
    int get_tilesize_x(int) const override { return m_tile_x; }
    int get_tilesize_y(int) const override { return m_tile_y; }
    int get_tilesize_z(int) const override { return m_tile_z; }
    int get_miplevels() const override { return m_levels; }
    bool get_is_cubemap() const override { return m_cubemap; }
    bool read(Tile* tile, int x, int y, int layer, int level) const override;
    bool write(const Tile* tile, int x, int y, int layer, int level) override;

    bool read_scanline(Byte_reader& in, unsigned char* row) const;
    bool write_scanline(const unsigned char* row) const;

private:
    std::unique_ptr<DISK::File> m_file;
    Type_code m_format;
    int m_res_x, m_res_y, m_res_z;
    int m_tile_x, m_tile_y, m_tile_z;
    int m_levels;
    bool m_topdown;
    bool m_cubemap;
    bool m_x_reversed;
    bool m_column_major;
    // Where the first scanline starts, so that a tile can be read again.
    std::int64_t m_data_offset;
};

bool Image_file_hdr::initialize()
{
    // Reads single bytes up to the blank line, so that the file position is exactly at the
    // resolution line for readline(). Starting at -1 keeps the first byte from completing a pair.
    int previous = -1;
    for (;;) {
        unsigned char c;
        if (m_file->read(&c, 1) != 1) {
            QV_IMAGE_LOG(error(M, IO, 1, "Unexpected end of file while reading hdr file.\n"));
            return false;
        }
        if (c == '\n' && previous == '\n')
            break;
        previous = c;
    }
    char line[128];
    m_file->readline(line, sizeof line);
    if (line[0] == '\0') {
        QV_IMAGE_LOG(error(M, IO, 2, "Error while reading hdr file header.\n"));
        return false;
    }
    m_x_reversed = true;
    m_column_major = false;
    long long rx = 0, ry = 0;
    if (line[0] != '\n') {
        char sign = '+';
        char axis = 'X';
        // Works through "-Y 512 +X 768" like this: the minus sets sign, Y sets axis, 512 goes to
        // ry with m_topdown true, then plus and X send 768 to rx with m_x_reversed false. Spaces
        // and unknown characters are skipped.
        for (const char* p = line; *p && *p != '\n';) {
            char c = *p;
            if (c == '+' || c == '-') {
                if (p[1] == '\n')
                    break;
                sign = c;
                ++p;
            } else if (c == 'x' || c == 'y' || c == 'X' || c == 'Y') {
                axis = static_cast<char>(c & ~0x20);
                // X named before a height has been stored means that the file runs column by
                // column.
                if (axis == 'X' && ry <= 0)
                    m_column_major = true;
                ++p;
            } else if (c >= '0' && c <= '9') {
                long long v = 0;
                while (*p >= '0' && *p <= '9') {
                    // Further digits are dropped once v reaches 100000000, so v stays below
                    // 1000000000 and the product of two such sizes fits in a long long.
                    if (v < 100000000)
                        v = v * 10 + (*p - '0');
                    ++p;
                }
                // Each number flips the axis, so without letters "768 512" reads as width 768 and
                // height 512.
                if (axis == 'Y') {
                    ry = v;
                    m_topdown = sign == '-';
                    axis = 'X';
                } else {
                    rx = v;
                    m_x_reversed = sign == '-';
                    axis = 'Y';
                }
            } else {
                ++p;
            }
        }
    }
    // Has to come before the column-major check: "-Y 0 +X 768" sets that flag as well, its height
    // being 0 when X is met, and is to be reported as a bad size. A blank line ends here too, with
    // both sizes 0.
    if (rx < 1 || ry < 1 || rx > IMAGE::MAX_IMAGE_DIMENSION || ry > IMAGE::MAX_IMAGE_DIMENSION ||
        rx * ry > IMAGE::MAX_LEVEL_PIXELS) {
        QV_IMAGE_LOG(debug(M, IO, "Opening hdr file: bad resolution line"));
        return false;
    }
    if (m_column_major) {
        QV_IMAGE_LOG(debug(M, IO, "Opening hdr file: column-major format"));
        return false;
    }
    m_res_x = m_tile_x = static_cast<int>(rx);
    m_res_y = m_tile_y = static_cast<int>(ry);
    m_tile_z = m_res_z = 1;
    m_levels = 1;
    m_cubemap = false;
    m_format = ATTR::TYPE_RGBE;
    // Must follow readline(), which has moved the position past the resolution line.
    m_data_offset = m_file->tell();
    return true;
}

bool Image_file_hdr::read_scanline(Byte_reader& in, unsigned char* row) const
{
    const int width = m_res_x;
    unsigned char head[4];
    if (!in.get(head, 4)) {
        QV_IMAGE_LOG(debug(M, IO, "img_read_hdr: EOF"));
        return false;
    }
    // Two bytes of 2 and a third below 128 mark a run-length encoded scanline, whose width is in
    // the last two bytes: 0 and 10 stand for 10, and 127 and 255 for the largest, 32767. Anything
    // else is the first pixel of a flat scanline.
    if (head[0] == 2 && head[1] == 2 && head[2] < 128) {
        if (head[2] * 256 + head[3] != width) {
            QV_IMAGE_LOG(debug(M, IO, "Reading hdr file: wrong line header length"));
            return false;
        }
        // Each channel is stored on its own for the full width, so value i of channel k goes to
        // row[i * 4 + k].
        for (int k = 0; k < 4; ++k) {
            int filled = 0;
            while (filled < width) {
                int count = in.get();
                if (count < 0) {
                    QV_IMAGE_LOG(debug(M, IO, "Reading hdr file: EOF"));
                    return false;
                }
                // Counts above 128 repeat one value, 131 giving three copies; the others announce
                // that many single values. A count of 0 fills nothing, but each turn uses up at
                // least a byte, so the loop ends with the file at the latest.
                bool run = count > 128;
                int n = run ? count - 128 : count;
                // Checked before anything is stored, as this is what keeps a packet inside the
                // row.
                if (n > width - filled) {
                    QV_IMAGE_LOG(debug(M, IO, "Reading hdr file: scanline too long"));
                    return false;
                }
                if (run) {
                    int v = in.get();
                    if (v < 0) {
                        QV_IMAGE_LOG(debug(M, IO, "Reading hdr file: EOF"));
                        return false;
                    }
                    for (int i = 0; i < n; ++i)
                        row[(filled + i) * 4 + k] = static_cast<unsigned char>(v);
                } else {
                    for (int i = 0; i < n; ++i) {
                        int v = in.get();
                        if (v < 0) {
                            QV_IMAGE_LOG(debug(M, IO, "Reading hdr file: EOF"));
                            return false;
                        }
                        row[(filled + i) * 4 + k] = static_cast<unsigned char>(v);
                    }
                }
                filled += n;
            }
            if (m_x_reversed)
                for (int i = 0; i < width / 2; ++i)
                    std::swap(row[i * 4 + k], row[(width - 1 - i) * 4 + k]);
        }
        return true;
    }
    // In a flat scanline the four bytes already read are the first pixel, so width - 1 pixels
    // remain.
    std::memcpy(row, head, 4);
    if (width > 1 && !in.get(row + 4, static_cast<std::size_t>(width - 1) * 4)) {
        QV_IMAGE_LOG(debug(M, IO, "Reading hdr file: EOF"));
        return false;
    }
    if (m_x_reversed)
        for (int i = 0; i < width / 2; ++i)
            for (int k = 0; k < 4; ++k)
                std::swap(row[i * 4 + k], row[(width - 1 - i) * 4 + k]);
    return true;
}

bool Image_file_hdr::read(Tile* tile, int, int, int, int) const
{
    Type_code type = ATTR::TYPE_ILLEGAL;
    int components = 0;
    tile->get_format(&type, &components);
    if (type != ATTR::TYPE_RGBE) {
        QV_IMAGE_LOG(error(M, IO, 3, "Only rgbe supported by the HDR image format."));
        return false;
    }
    // The tile must match the picture exactly, since rows are placed below with the picture's
    // width as the stride.
    if (tile->get_tilesize_x() != m_res_x || tile->get_tilesize_y() != m_res_y || m_res_x <= 0)
        return false;
    if (!m_file->seek(m_data_offset, SEEK_SET))
        return false;
    Byte_reader in(m_file.get());
    std::size_t row_bytes = static_cast<std::size_t>(m_res_x) * 4;
    unsigned char* data = static_cast<unsigned char*>(tile->get_data());
    for (int i = 0; i < m_res_y; ++i) {
        // Tile row 0 is the bottom one: in a top-down picture of 3 rows the first scanline goes to
        // row 2.
        int row = m_topdown ? m_res_y - 1 - i : i;
        // On failure the rows decoded so far stay in the tile.
        if (!read_scanline(in, data + static_cast<std::size_t>(row) * row_bytes)) {
            QV_IMAGE_LOG(error(M, IO, 4, "Error reading scanline from hdr file"));
            return false;
        }
    }
    return true;
}

bool Image_file_hdr::write_scanline(const unsigned char* row) const
{
    const int width = m_res_x;
    bool ok;
    // Widths outside 8 to 32767 are stored flat. The upper limit is the largest width whose high
    // byte stays below 128, which read_scanline() requires of an encoded line.
    if (width < 8 || width > 32767) {
        std::int64_t n = static_cast<std::int64_t>(width) * 4;
        ok = m_file->write(row, static_cast<std::uint64_t>(n)) == n;
    } else {
        // The worst case is a packet of one value, which takes two bytes: 2 * width for each of
        // four channels, plus the 4-byte line header.
        std::vector<unsigned char> out(8 * static_cast<std::size_t>(width) + 4);
        long n = rle_encode_scanline(row, out.data(), width);
        ok = m_file->write(out.data(), static_cast<std::uint64_t>(n)) == n;
    }
    if (!ok)
        QV_IMAGE_LOG(debug(M, IO, "Error while writing hdr scanline"));
    return ok;
}

bool Image_file_hdr::write(const Tile* tile, int, int, int, int)
{
    Type_code type = ATTR::TYPE_ILLEGAL;
    int components = 0;
    tile->get_format(&type, &components);
    // Unlike in read(), the tile may be larger than the picture; the stride then steps over the
    // surplus columns. A tile that is too small is reported with the same message as a wrong type.
    if (type != ATTR::TYPE_RGBE || tile->get_tilesize_x() < m_res_x || tile->get_tilesize_y() < m_res_y ||
        m_res_x <= 0 || m_res_y <= 0) {
        QV_IMAGE_LOG(error(M, IO, 3, "Only rgbe supported by the HDR image format."));
        return false;
    }
    std::string header = header_text(m_res_x, m_res_y);
    m_file->write(header.data(), header.size());
    std::size_t stride = static_cast<std::size_t>(tile->get_tilesize_x()) * 4;
    const unsigned char* data = static_cast<const unsigned char*>(tile->get_data());
    // Goes from the top row of the picture down to tile row 0, as the -Y in the header promises.
    for (int i = m_res_y - 1; i >= 0; --i)
        if (!write_scanline(data + static_cast<std::size_t>(i) * stride)) {
            QV_IMAGE_LOG(error(M, IO, 4, "Error writing scanline to hdr file"));
            return false;
        }
    return true;
}

// --- stream ---------------------------------------------------------------------------

class Image_stream_hdr : public IMAGE::Chunk_queue_stream {
public:
    Image_stream_hdr(unsigned int width, unsigned int height, Type_code type)
        : m_width(width), m_height(height), m_type(type)
    {
        std::string header = header_text(static_cast<int>(width), static_cast<int>(height));
        queue(IMAGE::make_chunk(header.data(), header.size()));
    }
    bool write_data(unsigned char* rows, unsigned int row_count) override
    {
        // Rows are rgbe, whatever type the stream was asked for.
        std::size_t width = m_width;
        std::vector<unsigned char> out;
        std::vector<unsigned char> encoded(8 * width + 4);
        for (unsigned int r = 0; r < row_count; ++r) {
            // Rows lie without gaps and are taken in the order given, which get_topdown() declares
            // to be top first, so nothing is turned over as in write().
            const unsigned char* row = rows + r * width * 4;
            if (width < 8 || width > 32767) {
                out.insert(out.end(), row, row + width * 4);
            } else {
                long n = rle_encode_scanline(row, encoded.data(), static_cast<int>(width));
                out.insert(out.end(), encoded.data(), encoded.data() + n);
            }
        }
        queue(IMAGE::make_chunk(out.data(), out.size()));
        return true;
    }
    bool get_topdown() const override { return true; }
    Type_code get_image_type() const override { return ATTR::TYPE_RGBE; }
    Type_code get_requested_type() const { return m_type; }
    unsigned int get_height() const { return m_height; }

private:
    void queue(Chunk* chunk) { Chunk_queue_stream::queue(chunk, chunk->total_size()); }

    unsigned int m_width;
    unsigned int m_height;
    Type_code m_type;
};

// --- plug-in --------------------------------------------------------------------------

class Image_plugin_hdr : public IMAGE::Image_plugin {
public:
    Image_plugin_hdr() { m_extensions = {"hdr", "HDR"}; }

    bool test(const char* buffer, long long size) const override
    {
        // Looks at no more than 512 bytes and treats a negative size as empty. The extra byte in
        // line holds the terminator, which readln() does not add.
        int left = size < 512 ? static_cast<int>(size < 0 ? 0 : size) : 512;
        char line[513];
        int n = readln(buffer, left, line);
        line[n] = '\0';
        static const char* const magic[] = {"#?RADIANCE", "#?ZELVANRAY - HDR image created by zelvan ray"};
        bool known = false;
        for (const char* m : magic)
            if (std::strncmp(line, m, std::strlen(m)) == 0)
                known = true;
        if (!known)
            return false;
        const char* p = buffer + n;
        left -= n;
        while (left > 0) {
            n = readln(p, left, line);
            line[n] = '\0';
            // A blank line ends the header, so a FORMAT line after it does not count.
            if (n == 0 || std::strcmp(line, "\n") == 0)
                return false;
            const char* q = line;
            while (*q == ' ' || *q == '\t')
                ++q;
            if (std::strncmp(q, "FORMAT=32-bit_rle_rgbe", 22) == 0)
                return true;
            p += n;
            left -= n;
        }
        return false;
    }
    IMAGE::Image_file* create(DISK::File* file, int res_x, int res_y, int layers, int levels,
                              bool cubemap, int) const override
    {
        return new Image_file_hdr(file, res_x, res_y, layers, levels, cubemap);
    }
    IMAGE::Image_file* get_image_file(DISK::File* file) const override
    {
        return IMAGE::open_image_file(std::unique_ptr<Image_file_hdr>(new Image_file_hdr(file, 0, 0, 0, 0, false)));
    }
    const char* get_name() const override { return "hdr"; }
    bool get_supported_types(int index, Type_code* type) const override
    {
        if (index != 0)
            return false;
        *type = ATTR::TYPE_RGBE;
        return true;
    }
    int get_priority() const override { return 2; }
    IMAGE::Image_stream* create_image_stream(unsigned int res_x, unsigned int res_y, Type_code type,
                                             unsigned int, int) const override
    {
        return new Image_stream_hdr(res_x, res_y, type);
    }
};

} // namespace

// No terminator is added, so a caller that wants one needs room for length + 1 bytes. Given "ab",
// a newline and "cd" with length 5, it copies three bytes and returns 3.
int readln(const char* source, int length, char* line)
{
    int n = 0;
    while (n < length) {
        char c = source[n];
        line[n++] = c;
        if (c == '\n')
            break;
    }
    return n;
}

long rle_encode_scanline(const unsigned char* row, unsigned char* out, int width)
{
    long o = 0;
    out[o++] = 2;
    out[o++] = 2;
    // The width goes high byte first: 300 is written as 1 and 44, since 1 * 256 + 44 = 300.
    out[o++] = static_cast<unsigned char>((width >> 8) & 0xff);
    out[o++] = static_cast<unsigned char>(width & 0xff);
    for (int k = 0; k < 4; ++k) {
        int i = 0;
        while (i < width) {
            unsigned char v = row[i * 4 + k];
            if (i + 1 < width && row[(i + 1) * 4 + k] == v) {
                int count = 1;
                // At most 127 copies, so that 128 + count fits in a byte: 200 equal values v
                // become 255, v, 201, v, for 127 and 73.
                while (i + count < width && count < 127 && row[(i + count) * 4 + k] == v)
                    ++count;
                out[o++] = static_cast<unsigned char>(128 + count);
                out[o++] = v;
                i += count;
            } else {
                // Keeps a place for the count, which is known once the single values have been
                // copied.
                long count_at = o++;
                int taken = 0;
                int j = i;
                for (;;) {
                    out[o++] = row[j * 4 + k];
                    ++taken;
                    // Stops at 127 values, before a pair that can start a run, or when j + 2 would
                    // leave the row. The last limit can leave the row's final value to a packet of
                    // its own: 9, 8, 7 at the end become 2, 9, 8, 1, 7.
                    if (taken == 127 || j + 2 >= width || row[(j + 1) * 4 + k] == row[(j + 2) * 4 + k])
                        break;
                    ++j;
                }
                out[count_at] = static_cast<unsigned char>(taken);
                i = j + 1;
            }
        }
    }
    return o;
}

IMAGE::Image_plugin* plugin_factory()
{
    return new Image_plugin_hdr();
}

} // namespace HDR
} // namespace QV
